// The designer's replicate command: an item made like another (the create
// command with that item as its pattern), or a database of the view given to
// a new, empty database under a new name and storage, which takes its place
// in the view. The new database's files are made here; its definition, the
// indexes of its keys and its standard view are written when the definition
// ends. A refusal leaves the view and its files as they were and removes what
// was made.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"

namespace {

// name without its extension (folder kept), then ext.
void swapExt(char* out, size_t size, const char* path, const char* ext) {
  std::snprintf(out, size, "%s", path);
  char* slash = std::strrchr(out, '/');
  char* dot = std::strrchr(out, '.');
  if (dot && (!slash || dot > slash)) *dot = '\0';
  const size_t n = std::strlen(out);
  std::snprintf(out + n, size - n, "%s", ext);
}

struct Made {
  DbHandle* h = nullptr;
  bool data = false;
  bool key = false;
  FileRec* vws = nullptr;
  bool vwsMade = false;
};

// Takes back what a refused replicate made; message 0 shows nothing.
int undo(Made& m, int message, const char* arg = nullptr) {
  if (message > 0) error(message, arg);
  if (m.h) {
    DbFileState* fs = m.h->fileState;
    fs->defChanged = 0;
    fileClose(&fs->dataFile);
    if (m.data) fileDelete(&fs->dataFile);
    fileClose(&fs->keyFile);
    if (m.key) fileDelete(&fs->keyFile);
    dbHandleClose(m.h);
    memFree(&m.h);
  }
  if (m.vws) {
    fileClose(m.vws);
    if (m.vwsMade) fileDelete(m.vws);
    memFree(&m.vws);
  }
  return 0;
}

// The key list of old given to h with the record-address length of h's
// storage, at most min(fields, 15) keys. false when memory runs out.
bool keysTake(const DbHandle* old, DbHandle* h) {
  const int fields = old->fileState->fieldCount;
  const int most = fields < 15 ? fields : 15;
  const int suffix = h->fileState->storageKind == DB_STORE_KIT ? 8 : 4;
  DbKeyDef** tail = &h->keyDefs;
  int n = 0;
  for (const DbKeyDef* k = old->keyDefs; k && n < most; k = k->next, ++n) {
    if (k->segFields[0] < 0) continue;
    auto* copy = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    if (!copy) return false;
    *copy = *k;
    copy->next = nullptr;
    copy->suffixLength = static_cast<int16_t>(suffix);
    *tail = copy;
    tail = &copy->next;
    ++h->fileState->keyCount;
  }
  return true;
}

int replicateFile() {
  DbView* view = dbCurView;
  char oldName[CMD_TEXT_BUF], newName[CMD_TEXT_BUF];
  nstrncpy(oldName, prmText(), sizeof oldName - 1);
  nstrncpy(newName, prmText(), sizeof newName - 1);
  const int noPix = nextByte();
  const int storage = nextByte();
  char server[255] = "", user[255] = "", password[255] = "";
  if (storage == 2) {
    nstrncpy(server, prmText(), sizeof server - 1);
    nstrncpy(user, prmText(), sizeof user - 1);
    nstrncpy(password, prmText(), sizeof password - 1);
    std::memset(prmTextBuf, 0, sizeof prmTextBuf);
  }
  struct Wipe {
    char* p;
    ~Wipe() { std::memset(p, 0, 255); }
  } wipe{password};
  if (!view) return 0;
  // 1.
  int slot = -1;
  for (int i = 0; view->vw_files && i < view->vw_nfiles && slot < 0; ++i)
    if (view->vw_files[i] && std::strcmp(view->vw_files[i]->fileState->stem, oldName) == 0) slot = i;
  if (slot < 0) {
    error(VDM_REPL_UNKNOWN);
    return 0;
  }
  DbHandle* old = view->vw_files[slot];
  DbFileState* ofs = old->fileState;
  // Handles of the designer (the view's and its source view's) aside, no
  // other may hold the database.
  DbView* src = vwDsg.sources && slot < vwDsg.tableCap ? vwDsg.sources[slot] : nullptr;
  DbHandle* srcHandle = src && src->vw_nfiles && src->vw_files ? src->vw_files[0] : nullptr;
  int holders = 0;
  for (DbHandle* o = dbHandleList; o; o = o->next)
    if (o->fileState == ofs && o != old && o != srcHandle) ++holders;
  if (holders) {
    error(VDM_DB_IN_USE);
    return 0;
  }
  FileRec* slotRec = vwDsg.viewFiles && slot < vwDsg.tableCap ? vwDsg.viewFiles[slot] : nullptr;
  // 2.
  char path[FILE_PATH_MAX];
  if (ofs->storageKind == DB_STORE_KIT && ofs->onServer)
    swapExt(path, sizeof path, fileBaseName(ofs->kitDataFile.path), ".vws");
  else
    swapExt(path, sizeof path, ofs->storageKind == DB_STORE_KIT ? ofs->kitDataFile.path : ofs->dataPath, ".vws");
  if (!vwDsg.stdView && !slotRec) {
    FileRec probe{};
    probe.handle = -1;
    if (fileBuildName(path, 0, "", &probe) && fileExistsPlain(&probe)) {
      error(VDM_REPL_VWS_EXISTS, path);
      return 0;
    }
  }
  // 3.
  FileRec named{};
  named.handle = -1;
  char stem[FILE_PATH_MAX] = "";
  if (!newName[0] || !fileBuildName(newName, 0, "", &named)) {
    error(VDM_BAD_NAME);
    return 0;
  }
  fileGetStem(stem, &named);
  for (int i = 0; view->vw_files && i < view->vw_nfiles; ++i)
    if (i != slot && view->vw_files[i] && strCompareNoCase(view->vw_files[i]->fileState->stem, stem) == 0) {
      error(VDM_DB_OPEN_ELSEWHERE, stem);
      return 0;
    }
  // 4.
  const int kind = storage == 0 ? DB_STORE_OWN : DB_STORE_KIT;
  Made m;
  m.h = dbHandleCreate(newName, kind, storage == 2);
  if (!m.h) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  DbHandle* h = m.h;
  DbFileState* fs = h->fileState;
  fs->logonQuiet = 1;
  if (storage == 2) {
    std::memcpy(fs->serverName, server, sizeof fs->serverName);
    std::memcpy(fs->userName, user, sizeof fs->userName);
    std::memcpy(fs->password, password, sizeof fs->password);
  }
  // 5.
  if (kind == DB_STORE_OWN) {
    if (fileExistsPlain(&fs->dataFile)) return undo(m, VDM_DATA_EXISTS);
    if (!fileCreate(&fs->dataFile)) return undo(m, VDM_NO_HANDLE);
    m.data = true;
  }
  const char* newPath = kind == DB_STORE_KIT ? (fs->onServer ? fileBaseName(fs->kitDataFile.path) : fs->kitDataFile.path)
                                             : fs->dataPath;
  // 6.
  char vwsPath[FILE_PATH_MAX];
  swapExt(vwsPath, sizeof vwsPath, newPath, ".vws");
  if (vwDsg.stdView || slotRec) {
    m.vws = fileNew();
    if (!m.vws || !fileBuildName(vwsPath, 0, "", m.vws) || fileExistsPlain(m.vws) || !fileCreate(m.vws))
      return undo(m, VDM_VIEW_NOT_MADE);
    m.vwsMade = true;
  }
  // 7. The definition: fields and switches, the counters zero.
  const int n = ofs->fieldCount;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(n > 0 ? n : 1)));
  if (!h->fields) return undo(m, VDM_NO_MEMORY);
  std::memcpy(h->fields, old->fields, sizeof(DbFieldDef) * static_cast<size_t>(n));
  fs->fieldCount = static_cast<int16_t>(n);
  fs->fixedRecords = static_cast<int16_t>(noPix ? 1 : 0);
  fs->protection = DB_PROT_NONE;
  h->recLength = old->recLength;
  if (kind == DB_STORE_OWN && nextByte()) {
    const int strong = nextByte();
    if (!vwDsgUp.passwordNew(h->cipher)) return undo(m, 0);
    if (!pwCheckFromKey(h->cipher->key, h->cipher->salt, fs->checkBlock, DB_CHECK_SIZE)) return undo(m, VDM_NO_MEMORY);
    fs->protection = strong ? DB_PROT_CIPHER : DB_PROT_CHECK;
    if (strong) {
      h->cipher->routine = dbDoc.cipher;
      if (!h->cipher->routine || !dbDoc.cipherOpen(h->cipher)) {
        fs->protection = DB_PROT_NONE;
        return undo(m, VDM_NO_MEMORY);
      }
    } else {
      h->cipher->work = nullptr;
    }
  }
  // 8. The keys, with the record-address length of the new storage. Own
  // files get their key file now, under the new name (one that exists is
  // refused); its indexes are built into it with the definition when the
  // definition ends, as they are built from the definition on disk.
  if (old->keyDefs && kind == DB_STORE_OWN) {
    if (!fileBuildName(fs->dataPath, 0, "=key", &fs->keyFile) || fileExistsPlain(&fs->keyFile) ||
        !fileCreate(&fs->keyFile))
      return undo(m, VDM_KEY_FILE);
    m.key = true;
    fileClose(&fs->keyFile);
  }
  if (old->keyDefs && !keysTake(old, h)) return undo(m, VDM_KEYS_NOT_MADE);
  // 9. The old database leaves the view.
  if (slotRec) fileClose(slotRec);
  if (srcHandle && srcHandle != old) {
    // The source view's own handle on the old database goes first.
    dbHandleClose(srcHandle);
    memFree(&srcHandle);
    src->vw_files[0] = nullptr;
  }
  if (view->vw_filemarks && (view->vw_filemarks[slot] & VW_FM_CREATED)) {
    vwMadeForget(ofs);
    dbHandleDiscard(old);
    if (slotRec) fileDelete(slotRec);
  } else {
    dbHandleClose(old);
  }
  memFree(&old);
  view->vw_files[slot] = h;
  // 10.
  if (src) {
    if (src->vw_files && src->vw_nfiles) src->vw_files[0] = h;
    std::snprintf(src->vw_name, sizeof src->vw_name, "%s", vwsPath);
    if (fs->protection != DB_PROT_NONE) {
      if (!src->vw_cipher) src->vw_cipher = static_cast<CipherCtx*>(memAllocZero(sizeof(CipherCtx)));
      if (src->vw_cipher) {
        *src->vw_cipher = *h->cipher;
        src->vw_cipher->work = nullptr;
        std::memcpy(src->vw_pwcheck, fs->checkBlock, sizeof src->vw_pwcheck);
        src->vw_flags |= DB_VIEW_PROTECTED;
      }
    } else {
      if (src->vw_cipher) src->vw_cipher->method = 0;
      src->vw_flags = static_cast<uint16_t>(src->vw_flags & ~DB_VIEW_PROTECTED);
    }
  }
  // 11.
  if (slotRec) {
    memFree(&vwDsg.viewFiles[slot]);
    vwDsg.viewFiles[slot] = m.vws;
  } else if (vwDsg.stdView && m.vws) {
    // The standard view being designed is the new database's.
    fileClose(&vwDsg.file);
    if (vwDsg.created) fileDelete(&vwDsg.file);
    vwDsg.file = *m.vws;
    vwDsg.created = 1;
    memFree(&m.vws);
  }
  m.vws = nullptr;
  // 12.
  fs->defChanged = 1;
  if (view->vw_filemarks)
    view->vw_filemarks[slot] = static_cast<uint8_t>(view->vw_filemarks[slot] | VW_FM_CREATED | VW_FM_REPLICATED);
  vwMarkChanged();
  return 1;
}

}  // namespace

int vwReplicate(int subChoice, int item) {
  switch (subChoice) {
    case 1: return item >= 0 ? vwCreateField(item) : 0;
    case 2:
      prmText();
      prmText();
      return 0;
    default: return replicateFile();
  }
}
