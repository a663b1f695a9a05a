// The database files of a view in the designer. Each file slot has a source
// view: the file's own standard view (".vws") read into a view without a
// window, which lists the placeable fields. Loading at start, adding an
// existing database and creating a new one all keep the slot numbering of
// the designed view; a refusal leaves vw_nfiles, vw_files, the designer's
// tables and the current slot as they were. A source view that shares the
// designed view's handle is freed with its file count set to 0 first.
#include <cstdio>
#include <cstring>

#include "core/dochdr.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

namespace {

// A source view of no window of its own: allocated on the designed view's
// window, which goes straight back.
DbView* sourceAlloc(DbView* view) {
  const bool lend = view && view->vw_window;
  DbView* src = vwAlloc(lend ? view : nullptr);
  if (!src) return nullptr;
  if (lend)
    view->vw_window = src->vw_window;
  else
    memFree(&src->vw_window);
  src->vw_window = nullptr;
  return src;
}

// Frees a source view; shared: its file slots belong to the designed view.
void sourceFree(DbView* src, bool shared) {
  if (!src) return;
  if (shared) src->vw_nfiles = 0;
  src->vw_window = nullptr;
  vwFree(src);
}

void recordFree(FileRec** rec) {
  if (!*rec) return;
  fileClose(*rec);
  memFree(rec);
}

// stem followed by ext into out: 0 when it does not fit.
int withExt(char* out, size_t size, const char* stem, const char* ext) {
  const size_t a = std::strlen(stem), b = std::strlen(ext);
  if (a + b + 1 > size) return 0;
  std::memcpy(out, stem, a);
  std::memcpy(out + a, ext, b + 1);
  return 1;
}

// name without its extension (folder kept).
void pathStem(char* out, size_t size, const char* path) {
  std::snprintf(out, size, "%s", path);
  char* slash = std::strrchr(out, '/');
  char* dot = std::strrchr(out, '.');
  if (dot && (!slash || dot > slash)) *dot = '\0';
}

// Steps 3 to 10 of loading and adding: the source view of folderStem into
// slot. add: the Add-file form. 1, -1 no standard view (loading), 0 failure.
int sourceRead(DbView* view, int slot, const char* folderStem, bool add) {
  DbView* src = sourceAlloc(view);
  if (!src) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  if (!withExt(src->vw_name, sizeof src->vw_name, folderStem, ".vws")) {
    sourceFree(src, false);
    dbUp.message(VDM_BAD_NAME, DB_MSG_ERROR, nullptr);
    return 0;
  }
  FileRec*& rec = vwDsg.viewFiles[slot];
  recordFree(&rec);
  rec = fileNew();
  int message = 0, result = 0;
  bool shared = false;
  if (!rec) {
    message = VDM_NO_MEMORY;
  } else if (!fileFindExt(src->vw_name, 0, "", rec)) {
    if (add) message = VDM_NO_STD_VIEW;
    else result = -1;
  } else if (!vwReadFile(src, rec, 0)) {
    // the reader showed its message
  } else {
    fileClose(rec);
    src->vw_window = nullptr;
    if (src->vw_nfiles >= 2) {
      message = VDM_STD_FILES;
    } else if (add) {
      if (!src->vw_nfiles || !vwAddFileSlot(view, src->vw_files[0])) {
        message = VDM_NO_MEMORY;
      } else if (!vwRelationAdd(view)) {
        DbHandle* h = view->vw_files[view->vw_nfiles - 1];
        dbHandleClose(h);
        memFree(&h);
        --view->vw_nfiles;
        message = VDM_NO_MEMORY;
      } else {
        result = 1;
      }
    } else if (src->vw_nfiles && view->vw_files && view->vw_files[slot]) {
      // The source view shares the designed view's handle of the slot.
      DbHandle* own = src->vw_files[0];
      dbHandleClose(own);
      memFree(&own);
      src->vw_files[0] = view->vw_files[slot];
      shared = true;
      result = 1;
    } else {
      message = VDM_STD_FILES;
    }
  }
  if (result == 1) {
    vwDsg.curSlot = static_cast<int16_t>(slot);
    vwDsg.sources[slot] = src;
    vwCondRefs(src, 0);
    view->vw_flags |= DB_VIEW_CHANGED;
    return 1;
  }
  if (message) dbUp.message(message, DB_MSG_ERROR, nullptr);
  recordFree(&rec);
  vwDsg.sources[slot] = nullptr;
  sourceFree(src, shared);
  return result;
}

}  // namespace

int vwDesignTablesGrow(int n) {
  if (n <= vwDsg.tableCap) return 1;
  const size_t old = vwDsg.tableCap > 0 ? static_cast<size_t>(vwDsg.tableCap) : 0;
  DbView** sources = static_cast<DbView**>(vwAllocHook(sizeof(DbView*) * static_cast<size_t>(n)));
  FileRec** files = static_cast<FileRec**>(vwAllocHook(sizeof(FileRec*) * static_cast<size_t>(n)));
  if (!sources || !files) {
    memFree(&sources);
    memFree(&files);
    return 0;
  }
  if (old) {
    std::memcpy(sources, vwDsg.sources, sizeof(DbView*) * old);
    std::memcpy(files, vwDsg.viewFiles, sizeof(FileRec*) * old);
  }
  memFree(&vwDsg.sources);
  memFree(&vwDsg.viewFiles);
  vwDsg.sources = sources;
  vwDsg.viewFiles = files;
  vwDsg.tableCap = static_cast<int16_t>(n);
  return 1;
}

int vwSourceLoad(DbView* view, int slot) {
  scrClearRow(uiPromptRow());
  if (!vwDesignTablesGrow(slot + 1)) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  DbHandle* h = view->vw_files ? view->vw_files[slot] : nullptr;
  if (!h || !h->fileState) return -1;
  const DbFileState* fs = h->fileState;
  char name[FILE_PATH_MAX];
  if (fs->storageKind == DB_STORE_KIT && fs->onServer)
    std::snprintf(name, sizeof name, "%s", fileBaseName(fs->kitDataFile.path));
  else if (fs->storageKind == DB_STORE_KIT)
    std::snprintf(name, sizeof name, "%s", fs->kitDataFile.path);
  else
    std::snprintf(name, sizeof name, "%s", fs->dataPath);
  char stem[FILE_PATH_MAX];
  pathStem(stem, sizeof stem, name);
  return sourceRead(view, slot, stem, false);
}

int vwFileAdd() {
  DbView* view = dbCurView;
  scrClearRow(uiPromptRow());
  if (vwDsg.stdView) {
    dbUp.message(VDM_STD_NO_FILES, DB_MSG_ERROR, nullptr);
    return 0;
  }
  const char* text = prmText();
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", text ? text : "");
  if (!view || !name[0]) {
    dbUp.message(VDM_BAD_NAME, DB_MSG_ERROR, nullptr);
    return 0;
  }
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(name, 0, "", &f)) {
    dbUp.message(VDM_BAD_NAME, DB_MSG_ERROR, nullptr);
    return 0;
  }
  char path[FILE_PATH_MAX], stem[FILE_PATH_MAX], folderStem[FILE_PATH_MAX];
  fileGetPath(path, &f);
  fileGetStem(stem, &f);
  pathStem(folderStem, sizeof folderStem, path);
  for (int i = 0; view->vw_files && i < view->vw_nfiles; ++i) {
    const DbHandle* h = view->vw_files[i];
    if (h && h->fileState && strCompareNoCase(h->fileState->stem, stem) == 0) {
      dbUp.message(VDM_FILE_IN_VIEW, DB_MSG_ERROR, nullptr);
      return 0;
    }
  }
  const int slot = view->vw_nfiles;
  if (!vwDesignTablesGrow(slot + 1)) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  const int16_t savedSlot = vwDsg.curSlot;
  if (sourceRead(view, slot, folderStem, true) != 1) {
    vwDsg.curSlot = savedSlot;
    return 0;
  }
  return 1;
}

// ---- Create file -------------------------------------------------------------------

namespace {

struct CreateState {
  DbView* view;
  int slot;
  bool dataMade = false;
  bool pixMade = false;
  DbView* src = nullptr;
  FileRec* vws = nullptr;
  bool vwsMade = false;
};

// Sub-steps of step 3 for own files: 0, a message number, or -1 (a cancelled
// password: no message).
int ownFiles(CreateState& s, DbHandle* h, const char* name, int noPix) {
  DbFileState* fs = h->fileState;
  if (!dbHandleName(h, name, DB_STORE_OWN, 0)) return VDM_BAD_NAME;
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o != h && o->fileState != fs && strCompareNoCase(o->fileState->stem, fs->stem) == 0) return VDM_DB_OPEN;
  if (fileExistsHook(&fs->dataFile)) return VDM_DATA_EXISTS;
  if (!fileCreate(&fs->dataFile)) return VDM_NO_HANDLE;
  s.dataMade = true;
  if (!noPix) {
    if (fileExistsHook(&fs->posFile) || !fileCreate(&fs->posFile)) {
      fs->fixedRecords = 1;
      return VDM_PIX_EXISTS;
    }
    s.pixMade = true;
  } else {
    fs->fixedRecords = 1;
  }
  if (nextByte()) {
    const int strong = nextByte();
    if (!h->cipher) {
      h->cipher = static_cast<CipherCtx*>(memAllocZero(sizeof(CipherCtx)));
      if (!h->cipher) return VDM_NO_MEMORY;
    }
    if (!vwDsgUp.passwordNew(h->cipher)) return -1;
    if (!pwCheckFromKey(h->cipher->key, h->cipher->salt, fs->checkBlock, DB_CHECK_SIZE)) return VDM_NO_MEMORY;
    fs->protection = strong ? DB_PROT_CIPHER : DB_PROT_CHECK;
    if (strong) {
      h->cipher->routine = dbDoc.cipher;
      if (!h->cipher->routine || !dbDoc.cipherOpen(h->cipher)) return VDM_NO_MEMORY;
    } else {
      h->cipher->work = nullptr;
    }
  }
  return 0;
}

// The server, user and password of a kit database on a server, read from
// the stream (the password is wiped from the parameter buffer and, when this
// goes, from here).
struct KitLogon {
  char server[255] = "", user[255] = "", password[255] = "";
  void read() {
    char* texts[3] = {server, user, password};
    for (char* t : texts) {
      const char* p = prmString();
      std::snprintf(t, 255, "%s", p ? p : "");
    }
    std::memset(prmTextBuf, 0, sizeof prmTextBuf);
  }
  ~KitLogon() { std::memset(password, 0, sizeof password); }
};

// A kit database: named, with its log-on for a server; its files are made
// with its definition when the definition ends. 0 or a message number.
int kitFiles(DbHandle* h, const char* name, bool onServer, const KitLogon& logon) {
  DbFileState* fs = h->fileState;
  if (!dbHandleName(h, name, DB_STORE_KIT, onServer ? 1 : 0)) return VDM_BAD_NAME;
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o != h && o->fileState != fs && strCompareNoCase(o->fileState->stem, fs->stem) == 0) return VDM_DB_OPEN;
  if (!onServer && fileExistsHook(&fs->kitDataFile)) return VDM_DATA_EXISTS;
  fs->logonQuiet = 1;
  if (onServer) {
    std::memcpy(fs->serverName, logon.server, sizeof fs->serverName);
    std::memcpy(fs->userName, logon.user, sizeof fs->userName);
    std::memcpy(fs->password, logon.password, sizeof fs->password);
    // Whether the database logs on with these texts from now on or asks for
    // the user name and password at each log-on; the password is only ever
    // held in memory either way.
    const char* question = msgGetText(VDM_SERVER_LOGON_KEEP, nullptr);
    fs->logonQuiet = static_cast<int16_t>(vwDsgUp.ask(question ? question : "") == 1 ? 1 : 0);
  }
  return 0;
}

void createUndo(CreateState& s, int message, int16_t savedSlot) {
  DbView* view = s.view;
  if (message > 0) dbUp.message(message, DB_MSG_ERROR, nullptr);
  DbHandle* h = view->vw_files && view->vw_nfiles > s.slot ? view->vw_files[s.slot] : nullptr;
  if (h) {
    DbFileState* fs = h->fileState;
    fileClose(&fs->dataFile);
    fileClose(&fs->posFile);
    if (s.dataMade) fileDelete(&fs->dataFile);
    if (s.pixMade) fileDelete(&fs->posFile);
    dbHandleClose(h);
    memFree(&h);
    view->vw_files[s.slot] = nullptr;
    view->vw_nfiles = static_cast<uint8_t>(s.slot);
    if (!view->vw_nfiles) {
      memFree(&view->vw_files);
      memFree(&view->vw_filemarks);
    }
  }
  vwDsg.curSlot = savedSlot;
  if (s.src) sourceFree(s.src, true);
  if (s.vws) {
    fileClose(s.vws);
    if (s.vwsMade) fileDelete(s.vws);
    memFree(&s.vws);
  }
  if (s.slot < vwDsg.tableCap) {
    vwDsg.sources[s.slot] = nullptr;
    vwDsg.viewFiles[s.slot] = nullptr;
  }
}

}  // namespace

int vwFileCreate() {
  DbView* view = dbCurView;
  if (!view) return 0;
  CreateState s{view, view->vw_nfiles};
  const int16_t savedSlot = vwDsg.curSlot;
  const char* text = prmString();
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", text ? text : "");
  const int noPix = nextByte();
  const int storage = nextByte();
  KitLogon logon;
  if (storage == 2) logon.read();
  if (!vwDesignTablesGrow(s.slot + 1)) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  if (!vwAddFileSlot(view, nullptr)) {
    dbUp.message(VDM_NO_HANDLE, DB_MSG_ERROR, nullptr);
    return 0;
  }
  DbHandle* h = view->vw_files[s.slot];
  int r = storage ? kitFiles(h, name, storage == 2, logon) : ownFiles(s, h, name, noPix);
  if (r) {
    // The pending bytes of a refused password are not left in the stream.
    createUndo(s, r, savedSlot);
    return 0;
  }
  h->fileState->defChanged = 1;
  // The source view: no window, the handle's cipher and password check.
  s.src = sourceAlloc(nullptr);
  if (!s.src) {
    createUndo(s, VDM_NO_MEMORY, savedSlot);
    return 0;
  }
  if (h->cipher && h->fileState->protection != DB_PROT_NONE) {
    s.src->vw_cipher = static_cast<CipherCtx*>(memAllocZero(sizeof(CipherCtx)));
    if (!s.src->vw_cipher) {
      createUndo(s, VDM_NO_MEMORY, savedSlot);
      return 0;
    }
    *s.src->vw_cipher = *h->cipher;
    s.src->vw_cipher->work = nullptr;
    std::memcpy(s.src->vw_pwcheck, h->fileState->checkBlock, sizeof s.src->vw_pwcheck);
    s.src->vw_flags |= DB_VIEW_PROTECTED;
  }
  char stem[FILE_PATH_MAX];
  pathStem(stem, sizeof stem, h->fileState->storageKind == DB_STORE_KIT && h->fileState->onServer
                                  ? fileBaseName(h->fileState->dataPath)
                                  : h->fileState->dataPath);
  s.vws = fileNew();
  if (!withExt(s.src->vw_name, sizeof s.src->vw_name, stem, ".vws") || !s.vws || !fileBuildName(s.src->vw_name, 0, "", s.vws) || fileExistsHook(s.vws) || !fileCreate(s.vws)) {
    createUndo(s, VDM_VIEW_NOT_MADE, savedSlot);
    return 0;
  }
  s.vwsMade = true;
  // The source view shows its one file as one repeating table.
  s.src->vw_files = static_cast<DbHandle**>(memAllocZero(sizeof(DbHandle*)));
  s.src->vw_filemarks = static_cast<uint8_t*>(memAllocZero(1));
  s.src->vw_tables = static_cast<DbViewTable*>(memAllocZero(sizeof(DbViewTable)));
  if (!s.src->vw_files || !s.src->vw_filemarks || !s.src->vw_tables) {
    createUndo(s, VDM_NO_MEMORY, savedSlot);
    return 0;
  }
  s.src->vw_files[0] = h;
  s.src->vw_nfiles = 1;
  s.src->vw_ntables = 1;
  if (view->vw_nfiles >= 2 && !vwRelationAdd(view)) {
    createUndo(s, VDM_NO_MEMORY, savedSlot);
    return 0;
  }
  vwDsg.viewFiles[s.slot] = s.vws;
  vwDsg.sources[s.slot] = s.src;
  vwDsg.curSlot = static_cast<int16_t>(s.slot);
  view->vw_filemarks[s.slot] = VW_FM_CREATED;
  if (!ctGlobalContext) ctContextCreate(15, 16, &ctGlobalContext);
  vwMarkChanged();
  vwCursorStatus();
  return 1;
}
