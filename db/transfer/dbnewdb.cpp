// A new database made by an import: handle, files, definition and standard
// view, made in that order and taken back in the reverse order on failure.
#include "db/transfer/dbnewdb.h"

#include <cstring>

#include "core/cipher.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int { DBM_NEW_EXISTS = 2002, DBM_NEW_CREATE = 2004 };

}  // namespace

int dbNewDbBegin(DbNewDb* n, const char* name, int kind, int onServer, const char* server, const char* user,
                 const char* password) {
  n->cur = dbCurView;
  n->viewFile.handle = -1;
  if (!name || !name[0] || !fileBuildName(name, FOLDER_DATA, "=vws", &n->viewFile)) return DBM_NEW_CREATE;
  n->h = dbHandleCreate(name, kind, onServer);
  if (!n->h) return DBM_NO_MEMORY;
  DbFileState* fs = n->h->fileState;
  fs->logonQuiet = 1;
  if (onServer) {
    nstrncpy(fs->serverName, server ? server : "", sizeof fs->serverName - 1);
    nstrncpy(fs->userName, user ? user : "", sizeof fs->userName - 1);
    nstrncpy(fs->password, password ? password : "", sizeof fs->password - 1);
  }
  if (kind == DB_STORE_OWN) {
    FileRec probe = fs->dataFile;
    FileRec vprobe = n->viewFile;
    if (fileExistsPlain(&probe) || fileExistsPlain(&vprobe)) return DBM_NEW_EXISTS;
    if (!fileCreate(&fs->dataFile)) return DBM_NEW_CREATE;
    n->dataMade = 1;
  }
  return 0;
}

int dbNewDbOpen(DbNewDb* n, const uint8_t* key) {
  DbHandle* h = n->h;
  const int ok = dbDefReread(h, FM_RW_SHARED, key);
  std::memset(h->fileState->password, 0, sizeof h->fileState->password);
  if (!ok) return -1;
  if (h->fileState->storageKind == DB_STORE_KIT) n->dataMade = 1;
  return 0;
}

int dbNewDbView(DbNewDb* n) {
  DbHandle* h = n->h;
  n->view = vwAlloc(n->cur);
  if (!n->view) return DBM_NO_MEMORY;
  // The view file of a protected database is enciphered under its password,
  // whether its records are enciphered or only checked.
  CipherCtx cipher = *h->cipher;
  cipher.routine = nullptr;
  cipher.work = nullptr;
  cipher.method = h->fileState->protection != DB_PROT_NONE ? 1 : 0;
  const int built = vwBuildStandard(n->view, h, &n->viewFile, &cipher);
  pwWipe(&cipher, sizeof cipher);
  if (!built) return -1;
  if (!vwWriteFile(n->view, nullptr, 0)) return -1;
  n->viewMade = 1;
  return 0;
}

namespace {

// The new view freed, its window back with the view that was current.
void viewDrop(DbNewDb* n) {
  if (!n->view) return;
  if (dbCurView == n->view && n->cur) vwSetCurrent(n->cur);
  DbViewWindow* w = n->view->vw_window;
  vwSetWindow(n->view, nullptr);
  if (w) {
    if (n->cur && !n->cur->vw_window)
      n->cur->vw_window = w;
    else
      windowFree(w);
  }
  vwFree(n->view);
  n->view = nullptr;
}

}  // namespace

void dbNewDbClose(DbNewDb* n) {
  viewDrop(n);
  if (n->h) {
    dbHandleClose(n->h);
    memFree(&n->h);
  }
  if (n->cur) dbRepaintWindows(n->cur, 1, 1);
}

void dbNewDbFail(DbNewDb* n, int message) {
  if (message > 0) msgError(message);
  viewDrop(n);
  if (n->h) {
    if (n->dataMade)
      dbHandleDiscard(n->h);
    else
      dbHandleClose(n->h);
    memFree(&n->h);
  }
  if (n->viewMade) fileDelete(&n->viewFile);
}

void dbNewDbShow(DbNewDb* n, int32_t count) {
  if (n->h) {
    // The view keeps its own handle on the new database.
    dbHandleClose(n->h);
    memFree(&n->h);
  }
  DbView* v = n->view;
  if (!v || !vwSetCurrent(v)) return;
  v->vw_order.count = count;
  dbRecRefresh(v, 1);
  dbRepaintWindows(v, 1, 1);
}
