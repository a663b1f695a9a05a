// Writing a database's standard view file, and loading a view file into the
// current window.
#include "db/commands/dbviewcmd.h"

#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/commands/dbcmdshared.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/ask.h"

namespace {

constexpr unsigned DB_OPEN_READ_ONLY = 32770;
constexpr int REPLY_FIRST = 1;

// Frees a window record and its scroll bars.
void windowFree(DbViewWindow* w) {
  if (!w) return;
  if (w->ww_hscroll) sbFree(w->ww_hscroll);
  if (w->ww_vscroll) sbFree(w->ww_vscroll);
  w->ww_hscroll = w->ww_vscroll = nullptr;
  memFree(&w);
}

// The name's stem: without folder and extension.
void viewStemOf(const char* path, char* out, size_t cap) {
  const char* slash = std::strrchr(path, '/');
  const char* s = slash ? slash + 1 : path;
  nstrncpy(out, s, cap - 1);
  if (char* dot = std::strrchr(out, '.')) *dot = 0;
}

}  // namespace

int dbStdViewFile(const uint8_t* at, int localName, FileRec* out) {
  cmdCursor = at;
  FileRec f{};
  f.handle = -1;
  if (!prmFileName("=vws", &f)) return VWM_BAD_NAME;
  if (localName) {
    // A server database's view lies in the current folder under its name.
    char name[FILE_PATH_MAX];
    fileGetName(name, &f);
    FileRec local{};
    local.handle = -1;
    if (!fileBuildName(name, 0, "=vws", &local)) return VWM_BAD_NAME;
    f = local;
  }
  if (fileExistsPlain(&f) && askMsg(DBV_REPLACE) != REPLY_FIRST) return -1;
  *out = f;
  return 0;
}

void dbStdViewRelease(DbHandle* h, DbView* view) {
  if (view) {
    DbViewWindow* w = view->vw_window;
    vwSetWindow(view, nullptr);
    windowFree(w);
    vwFree(view);
  }
  if (h) {
    dbHandleClose(h);
    memFree(&h);
  }
}

int dbStdViewCmd(int kind, const char* server, const char* user, const char* password, const char* instance,
                 int onServer) {
  const uint8_t* nameAt = cmdCursor;
  FileRec dbf{};
  dbf.handle = -1;
  int msg = 0;
  DbView* view = nullptr;
  DbHandle* h = nullptr;
  char path[FILE_PATH_MAX], stem[FILE_PATH_MAX];
  if (!prmFileName(kind == DB_STORE_KIT ? "=fdb" : "=db", &dbf)) {
    msg = VWM_BAD_NAME;
  } else {
    fileGetPath(path, &dbf);
    viewStemOf(path, stem, sizeof stem);
    if (dbViewFindByName(stem) || dbHandleFind(path)) msg = DBV_OPEN;
  }
  if (!msg) {
    view = vwAlloc(nullptr);
    h = view ? dbHandleCreate(path, kind, onServer) : nullptr;
    if (!h) {
      msg = DBM_NO_MEMORY;
    } else {
      DbFileState* fs = h->fileState;
      nstrncpy(fs->serverName, server ? server : "", sizeof fs->serverName - 1);
      nstrncpy(fs->userName, user ? user : "", sizeof fs->userName - 1);
      nstrncpy(fs->password, password ? password : "", sizeof fs->password - 1);
      nstrncpy(fs->instanceName, instance ? instance : "", sizeof fs->instanceName - 1);
      fs->onServer = static_cast<int16_t>(onServer);
      fs->logonQuiet = 1;
      msg = dbDefRead(h, DB_OPEN_READ_ONLY, nullptr);
    }
  }
  if (!msg) {
    FileRec vf{};
    msg = dbStdViewFile(nameAt, kind == DB_STORE_KIT && onServer, &vf);
    // The view file is written (or replaced) through the safe update, so a
    // failed write leaves an older view file as it was; the view builder
    // reports the failure itself.
    if (!msg && !vwBuildStandard(view, h, &vf, h->cipher)) msg = -1;
  }
  // A password typed for a server log-on is not kept once the command ends.
  if (h) std::memset(h->fileState->password, 0, sizeof h->fileState->password);
  show(msg);
  if (view && !h) {
    DbViewWindow* w = view->vw_window;
    vwSetWindow(view, nullptr);
    windowFree(w);
    vwFree(view);
  } else {
    dbStdViewRelease(h, view);
  }
  return dbUp.statusLine(0, 0);
}

int dbLoadViewCmd(int) {
  const int subOp = cmdCursor ? *cmdCursor++ : 0;
  const int extByte = cmdCursor ? *cmdCursor++ : 0;
  FileRec f{};
  f.handle = -1;
  if (!prmFileName(extByte ? "vws" : "vw", &f)) {
    show(VWM_BAD_NAME);
    return 0;
  }
  // The procedure-run byte stays in the stream for the caller; the reader's
  // third argument is its lock switch, and views load shared.
  char path[FILE_PATH_MAX];
  fileGetPath(path, &f);
  for (DbView* v = dbViewList; v; v = v->vw_next)
    if (strCompareNoCase(v->vw_name, path) == 0) {
      show(DBV_ALREADY_OPEN);
      return 0;
    }
  DbView* cur = dbCurView;
  DbView* view = vwAlloc(cur);
  if (!view) {
    show(DBM_NO_MEMORY);
    return 0;
  }
  // The window goes straight back: the new view has none until it is shown.
  if (cur) {
    cur->vw_window = view->vw_window;
    view->vw_window = nullptr;
    vwFitWindow(view);
  }
  const bool curEmpty = !cur || (!cur->vw_npos && !cur->vw_ntexts);
  const bool showIt = subOp != 0 || curEmpty;
  nstrncpy(view->vw_name, path, sizeof view->vw_name - 1);
  if (!vwReadFile(view, nullptr, 0)) {
    if (!cur) {
      DbViewWindow* w = view->vw_window;
      vwSetWindow(view, nullptr);
      windowFree(w);
    }
    vwFree(view);
    return 0;
  }
  if (showIt) {
    if (!vwShowInWindow(view)) return 0;
    view = dbCurView;
    if (DbViewWindow* w = view->vw_window) {
      if (w->ww_hscroll) sbFree(w->ww_hscroll);
      if (w->ww_vscroll) sbFree(w->ww_vscroll);
      w->ww_hscroll = w->ww_vscroll = nullptr;
    }
  }
  if (view->vw_nfiles)
    dbRecRefresh(view, 0);
  else
    view->vw_order.count = 1;
  if (showIt) dbRepaintWindows(dbCurView, 1, 1);
  int entry = 0;
  for (int i = 0; i < view->vw_nitems && !entry; ++i) {
    const DbViewItem& it = view->vw_items[i];
    const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
    entry = type != DB_T_AUTONUM && !(it.vi_flags & 0x0001) && !(it.vi_flags & 0x0008);
  }
  view->vw_hasentry = static_cast<int16_t>(entry);
  return 1;
}
