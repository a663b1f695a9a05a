// Small helpers that several of the database transfers share: the next byte
// of the command's parameters, messages, the option sheets' codes, a record
// stored without asking, and freeing the views and windows a transfer made
// for itself.
#pragma once
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/storage/db.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbxtab.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

enum : int {
  OPEN_NEW_DB = 0xA002,  // the open mode of a database file made anew
  PROGRESS_EVERY = 64,   // records between two progress messages
  // The option sheets: their messages, and what their hooks answer.
  MSG_OPTION_FILE = 1241,
  MSG_TOO_LONG = 34976,
  PICK_OPEN_VIEW = 190,
  HOOK_PASS = 0, HOOK_DROP = 1, HOOK_JUMP = 2,
  FIELD_USED = 1, FIELD_PASS = 3, FIELD_END = 4,
};

// The cross table run's state.
inline XtabRunState& S = xtabRunState;

inline int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

inline char* dupText(const char* s) { return memStrDup(s ? s : ""); }

// Shows message number with one text argument.
inline void errorWith(int number, const char* arg) {
  char format[256];
  msgGetText(number, format, sizeof format);
  if (std::strstr(format, "%s"))
    msgErrorf(format, arg ? arg : "");
  else
    msgError(number);
}

// Stores t's buffer as a new record without showing a failure: 0, or the
// storage's message number.
inline int storeQuiet(DbHandle* t) {
  DbHdrAccess a;
  dbHdrCtxInit(t, &a);
  int r = 0;
  if (a.lockNeeded) r = dbHdrRead(t, &a);
  if (r == 0) r = dbRecStore(t, &a, 1);
  dbHdrRelease(&a);
  return r;
}

inline void windowFree(DbViewWindow* w) {
  if (!w) return;
  if (w->ww_hscroll) sbFree(w->ww_hscroll);
  if (w->ww_vscroll) sbFree(w->ww_vscroll);
  memFree(&w);
}

// Frees a view that was never shown, with its window.
inline void releaseView(DbView* v) {
  if (!v) return;
  DbViewWindow* w = v->vw_window;
  vwSetWindow(v, nullptr);
  if (w) {
    if (w->ww_hscroll) sbFree(w->ww_hscroll);
    if (w->ww_vscroll) sbFree(w->ww_vscroll);
    memFree(&w);
  }
  vwFree(v);
}

}  // namespace
