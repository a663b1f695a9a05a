// The selection output of a query that only selects: the passing records'
// positions go into a selection file in the order the scan reads them, and
// the view then shows that selection. A run that passes nothing, fails or is
// stopped leaves no file and the view as it was.
#include "db/query/dbqout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/query/dbqrun.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbsel.h"
#include "db/storage/dbview.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

namespace {

DbSelHeader header;
FileRec selFile;
bool selOpen;
// Positions gather here and go to the file a block at a time.
uint8_t pending[4096];
size_t pendingUsed;

int flushPending() {
  const size_t n = pendingUsed;
  pendingUsed = 0;
  return n == 0 || fileWrite(static_cast<long>(n), pending, &selFile);
}

DbView* outView() { return dbqRunState.qr_view ? dbqRunState.qr_view : dbCurView; }

// Tries to create the selection file named name: 0 made, 1 the file exists
// (try another name), else the message number of the failure.
int tryName(const char* name, char* path) {
  FileRec f{};
  if (!fileBuildName(name, 0, dbqResultRules[0][0] ? dbqResultRules[0] : "=idx", &f)) return DBQ_BAD_DEST;
  if (fileExistsPlain(&f)) return 1;
  std::snprintf(path, FILE_PATH_MAX, "%s", name);
  const int r = dbSelCreate(1, path, &header, &f);
  if (r == DBM_SEL_IN_USE) return 1;
  if (r != 0) return r;
  selFile = f;
  selOpen = true;
  return 0;
}

bool shownByView(const char* name) {
  char stem[FILE_PATH_MAX];
  FileRec f{};
  if (!fileBuildName(name, 0, "=idx", &f)) return false;
  fileGetStem(stem, &f);
  return dbFindViewSelection(stem) != nullptr;
}

std::string lower(const char* s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The numbered name this session made last, and the file of the unnumbered
// name it belongs to: the next search in that folder starts after it, so a
// run of queries tries one name each, not every name made before.
int lastNumber;
char lastNumberOf[FILE_PATH_MAX];

// The numbered name of a run right after its definition. The search goes
// once around the numbers and then gives up.
int numberedName(char* path) {
  char base[FILE_PATH_MAX];
  if (!dbqDefaultName[0]) msgGetText(DBQ_DEFAULT_NAME, dbqDefaultName, sizeof dbqDefaultName);
  const std::string def = lower(dbqDefaultName);
  int number = 0;
  DbView* v = outView();
  if (v && v->vw_order.kind == DB_ORDER_SELECTION) {
    const std::string shown = lower(v->vw_order.selName);
    if (shown.compare(0, def.size(), def) == 0) number = std::atoi(shown.c_str() + def.size());
    if (number < 0 || number > DBQ_NAME_NUMBERS) number = 0;
  }
  FileRec plain{};
  if (!fileBuildName(dbqDefaultName, 0, dbqResultRules[0][0] ? dbqResultRules[0] : "=idx", &plain))
    return DBQ_BAD_DEST;
  if (std::strcmp(plain.path, lastNumberOf) != 0) lastNumber = 0;
  if (number == 0 && !shownByView(dbqDefaultName)) {
    const int r = tryName(dbqDefaultName, path);
    if (r != 1) return r;
  }
  if (number == 0) number = lastNumber;
  for (int tries = 0; tries < DBQ_NAME_NUMBERS; ++tries) {
    number = number >= DBQ_NAME_NUMBERS ? 1 : number + 1;
    std::snprintf(base, sizeof base, "%s%d", dbqDefaultName, number);
    if (shownByView(base)) continue;
    const int r = tryName(base, path);
    if (r == 0) {
      lastNumber = number;
      std::memcpy(lastNumberOf, plain.path, sizeof lastNumberOf);
    }
    if (r != 1) return r;
  }
  return DBM_SEL_OPEN;
}

}  // namespace

int dbqSelStart() {
  DbView* v = outView();
  DbHandle* h = v && v->vw_nfiles ? v->vw_files[0] : nullptr;
  if (!h) return 0;
  std::memset(&header, 0, sizeof header);
  // The stem the reader compares with: a kit database has no own data file.
  std::snprintf(header.sh_dbname, sizeof header.sh_dbname, "%.14s", h->fileState->stem);
  std::snprintf(header.sh_creator, sizeof header.sh_creator, "%s", dbqRunState.qr_mode ? "querynow" : "queryexe");
  char path[FILE_PATH_MAX];
  selOpen = false;
  pendingUsed = 0;
  int r;
  if (dbqRunState.qr_mode == 0 && dbqDest.dd_set && dbqDest.dd_byte == DBQ_DEST_SELECTION) {
    // A stored query's run: the file at its destination, replaced when it exists.
    FileRec f{};
    f.handle = -1;
    std::snprintf(path, sizeof path, "%s", dbqPath);
    r = fileBuildName(path, 0, dbqResultRules[0][0] ? dbqResultRules[0] : "=idx", &f) ? dbSelCreate(1, path, &header, &f)
                                                                                   : DBQ_BAD_DEST;
    if (r == 0) {
      selFile = f;
      selOpen = true;
    }
  } else {
    r = numberedName(path);
  }
  if (r != 0) {
    msgError(r);
    return 0;
  }
  std::snprintf(dbqPath, sizeof dbqPath, "%s", path);
  return 1;
}

int dbqSelAppend() {
  DbView* v = outView();
  DbHandle* h = v && v->vw_nfiles ? v->vw_files[0] : nullptr;
  if (!h || !h->curBuf) return 0;
  return dbqSelAppendAt(h->curBuf->recNumber);
}

int dbqSelAppendAt(int32_t position) {
  if (!selOpen) return 0;
  if (pendingUsed + 4 > sizeof pending && !flushPending()) return 0;
  memPutLong(pending + pendingUsed, position);
  pendingUsed += 4;
  ++header.sh_count;
  return 1;
}

int dbqSelFinish() {
  if (!selOpen) {
    dbqRestore();
    return 0;
  }
  selOpen = false;
  const int flushed = flushPending();
  if (!flushed) msgError(DBM_SEL_QUERY_WRITE);
  if (!dbqRunState.qr_abort && flushed && dbSelFinish(&header, &selFile) && header.sh_count != 0) {
    char name[FILE_PATH_MAX];
    fileGetPathStem(name, &selFile);
    DbView* v = dbCurView;
    dbOrderSet(v, DB_ORDER_SELECTION, 0, name);
    if (v->vw_order.kind == DB_ORDER_SELECTION) {
      if (dbViewOps.freePos) dbViewOps.freePos(&dbqViewSave);
      return 1;
    }
  }
  if (selFile.flags & FILE_OPEN) fileClose(&selFile);
  fileDelete(&selFile);
  dbqRestore();
  return 0;
}

// ---- Result database: chosen fields of the selected records in a new
// database, shown through its standard view.

namespace {

DbHandle* newDb;   // the database being filled
DbView* newView;   // its standard view, without a window until the finish
FileRec newViewFile;
int newMade;       // its files were made (a kit database: by its definition)
void* newTx;       // a kit database's transaction over the records

// Gives the window the new view borrowed back to the queried view.
void windowBack(DbView* from, DbView* to) {
  if (!from || !to) return;
  to->vw_window = from->vw_window;
  if (to->vw_twin) to->vw_twin->vw_window = from->vw_window;
  from->vw_window = nullptr;
}

void dropNew(int deleteFiles) {
  if (newView && dbViewOps.free) dbViewOps.free(newView);
  newView = nullptr;
  if (newDb) {
    dbKitBulkEnd(newDb, newTx, 0);
    newTx = nullptr;
    if (deleteFiles) {
      DbFileState* fs = newDb->fileState;
      if (newMade) {
        dbHandleDiscard(newDb);
      } else {
        // A kit definition that failed half-way: its local files were not
        // there before the start.
        const int localKit = fs->storageKind == DB_STORE_KIT && !fs->onServer;
        FileRec data = fs->kitDataFile, index = fs->kitIndexFile;
        dbHandleClose(newDb);
        if (localKit) {
          fileDelete(&data);
          fileDelete(&index);
        }
      }
      if (newViewFile.flags & FILE_OPEN) fileClose(&newViewFile);
      fileDelete(&newViewFile);
    } else {
      dbHandleClose(newDb);
    }
    memFree(&newDb);
  }
  newMade = 0;
}

}  // namespace

int dbqDbStart() {
  newDb = nullptr;
  newView = nullptr;
  newMade = 0;
  newTx = nullptr;
  std::memset(&newViewFile, 0, sizeof newViewFile);
  newViewFile.handle = -1;
  DbView* v = outView();
  DbHandle* src = v && v->vw_nfiles ? v->vw_files[0] : nullptr;
  if (!src || dbqOutCount <= 0) return 0;
  // An own database, or one of the keyed-file kit (local or on a server).
  const int kit = dbqDest.dd_kind == 2;
  const int onServer = kit && dbqDest.dd_server;
  DbHandle* h = dbHandleCreate(dbqPath, kit ? DB_STORE_KIT : DB_STORE_OWN, onServer);
  if (!h) {
    msgError(DBQ_NO_MEMORY);
    return 0;
  }
  DbFileState* fs = h->fileState;
  // A file that is there is never replaced (a server's database is the
  // server's to judge).
  FileRec probe = kit ? fs->kitDataFile : fs->dataFile;
  if (!onServer && fileExistsPlain(&probe)) {
    dbHandleClose(h);
    memFree(&h);
    msgError(DBQ_DATA_EXISTS);
    return 0;
  }
  if (onServer) {
    nstrncpy(fs->serverName, dbqDest.dd_names[0], sizeof fs->serverName - 1);
    nstrncpy(fs->userName, dbqDest.dd_names[1], sizeof fs->userName - 1);
    nstrncpy(fs->password, dbqDest.dd_names[2], sizeof fs->password - 1);
  }
  newDb = h;
  int remembered = 0;
  if (!kit) {
    if (!fileCreate(&fs->dataFile))
      remembered = DBQ_DATA_CREATE;
    else
      newMade = 1;
  }
  fs->fieldCount = static_cast<int16_t>(dbqOutCount);
  fs->fixedRecords = src->fileState->fixedRecords;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(dbqOutCount)));
  if (!h->fields && !remembered) remembered = DBQ_NO_MEMORY;
  // The view file lies beside a local database; a database on a server gets
  // its view here, in the data folder, under its file name alone (its
  // server path names no folder of this machine).
  char viewName[FILE_PATH_MAX];
  if (onServer)
    fileGetName(viewName, &fs->kitDataFile);
  else
    nstrncpy(viewName, dbqPath, sizeof viewName - 1);
  if (!remembered && !fileBuildName(viewName, FOLDER_DATA, "=vws", &newViewFile)) remembered = DBQ_BAD_DEST;
  if (!remembered && fileExistsPlain(&newViewFile)) {
    remembered = DBQ_VIEW_EXISTS;
    std::memset(&newViewFile, 0, sizeof newViewFile);  // not ours: never deleted
    newViewFile.handle = -1;
  }
  if (!remembered && !fileCreate(&newViewFile)) remembered = DBQ_VIEW_CREATE;
  for (int i = 0; !remembered && i < dbqOutCount; ++i) {
    DbFieldDef& fd = h->fields[i];
    const DbFieldRef& r = dbqOutList[i];
    fd.length = static_cast<int16_t>(dbViewOps.itemSize ? dbViewOps.itemSize(r.view, r.item) : 0);
    fd.type = static_cast<uint8_t>(dbViewOps.itemType ? dbViewOps.itemType(r.view, r.item) : 0);
    const char* name = dbViewOps.itemName ? dbViewOps.itemName(r.view, r.item) : nullptr;
    std::snprintf(fd.name, sizeof fd.name, "%s", name ? name : "");
  }
  if (!remembered) {
    if (!dbDefReread(h, 0xA002, nullptr))
      remembered = -1;  // the storage said why
    else
      newMade = 1;
  }
  std::memset(fs->password, 0, sizeof fs->password);
  // A kit database takes the records in one kit transaction.
  if (!remembered && kit) newTx = dbKitBulkBegin(h);
  if (!remembered) {
    DbView* cur = dbCurView;
    newView = dbViewOps.alloc ? dbViewOps.alloc(cur) : nullptr;
    if (!newView) {
      remembered = DBQ_NO_MEMORY;
    } else {
      const int built = dbViewOps.buildStandard && dbViewOps.buildStandard(newView, h, &newViewFile, h->cipher) > 0;
      windowBack(newView, cur);
      if (!built) remembered = -1;  // the builder said why
    }
  }
  if (!remembered) return 1;
  // Nothing of a failed start stays: the data file did not exist before, and
  // the view file is deleted only when it was made here.
  dropNew(1);
  if (remembered > 0) {
    char text[200];
    msgGetText(remembered, text, sizeof text);
    if (remembered == DBQ_VIEW_CREATE) msgErrorf(text, dbqPath);  // the text names the file itself
    else msgErrorf("%s %s", text, dbqPath);
  }
  return 0;
}

int dbqDbAppend() {
  DbHandle* h = newDb;
  if (!h || !dbRecBufClear(h) || !h->curBuf) return 0;
  DbRecBuf* b = h->curBuf;
  for (int i = 0; i < dbqOutCount && i < h->fileState->fieldCount; ++i) {
    const DbFieldRef& r = dbqOutList[i];
    const DbFieldDef& fd = h->fields[i];
    if (dbViewOps.getItemValue) dbViewOps.getItemValue(r.view, r.item, 1);
    uint8_t* to = b->data + fd.offset;
    const size_t room = static_cast<size_t>(fd.length > 0 ? fd.length : 0);
    std::memset(to, 0, room);
    if (vwFetchText) {
      // At most the value's own bytes: a text ends at its terminator.
      size_t n = room;
      if (dbTypeIsText(fd.type)) n = strnlen(static_cast<const char*>(vwFetchText), room);
      else if (n > 8) n = 8;
      std::memcpy(to, vwFetchText, n);
    }
    b->states[i] = vwFetchState ? *vwFetchState : 0;
  }
  b->live = 1;
  return dbRecWrite(h, 1) ? 1 : 0;
}

int dbqDbFinish() {
  int result = 0;
  if (newDb && newTx && !dbqRunState.qr_abort && newDb->fileState->recCount > 0) {
    const int m = dbKitBulkEnd(newDb, newTx, 1);
    newTx = nullptr;
    if (m) msgError(m);
  }
  if (dbqRunState.qr_abort || !newDb || newDb->fileState->recCount <= 0) {
    dropNew(1);
    dbqRestore();
  } else {
    DbView* cur = dbCurView;
    if (cur && dbViewOps.restorePos) dbViewOps.restorePos(cur, &dbqViewSave);
    dbHandleClose(newDb);
    memFree(&newDb);
    DbView* nv = newView;
    newView = nullptr;
    if (nv && dbViewOps.showInWindow && dbViewOps.showInWindow(nv)) {
      dbOrderSet(dbCurView, DB_ORDER_NATURAL, 0, nullptr);
      if (dbViewOps.redraw) dbViewOps.redraw(dbCurView, 1);
      superRepaint = 1;  // the window's frame and status after the command
    } else if (nv && dbViewOps.free) {
      dbViewOps.free(nv);
    }
    result = 1;
  }
  newDb = nullptr;
  return result;
}
