// Commands 44 and 48: the current window's frame on or off (the canvas gains
// or loses a cell on every side, the zoomed window's saved rectangle with
// it), and the colours of the view's colour words and of the focused
// repeating table. The stored words keep 0 for "the default colour".
#include "db/commands/dbborder.h"

#include <cmath>
#include <initializer_list>

#include "db/commands/dbcmdshared.h"
#include "db/commands/dbsetup.h"
#include "db/services/dbpaint.h"
#include "db/views/view.h"
#include "db/views/vwdraw.h"
#include "db/views/vwfocus.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"

namespace {

// One colour 0..15 from the stream; 0 after its message (the evaluation
// error's when the expression failed, else 2031).
int colourNext(int* out) {
  calcLastError = 0;
  char buf[CMD_PARAM_BUF];
  const int kind = prmNext(buf, sizeof buf, 0);
  if (calcLastError) return 0;  // the fetch showed the evaluation error
  const double n = prmNumberValue;
  if (kind != PK_NUMBER || !(n >= 0 && n <= 15) || n != std::floor(n)) {
    msgError(DBM_NOT_COLOUR);
    return 0;
  }
  *out = static_cast<int>(n);
  return 1;
}

uint16_t withForeground(uint16_t word, int c) { return static_cast<uint16_t>((word & 0xFFF0) | c); }

}  // namespace

void dbRectInset(DbViewWindow* r, int delta) {
  r->ww_top = static_cast<int16_t>(r->ww_top + delta);
  r->ww_bottom = static_cast<int16_t>(r->ww_bottom - delta);
  r->ww_left = static_cast<int16_t>(r->ww_left + delta);
  r->ww_right = static_cast<int16_t>(r->ww_right - delta);
}

void dbBorderAdjust(int delta) {
  DbView* v = dbCurView;
  if (v && v->vw_window) dbRectInset(v->vw_window, delta);
  if (dbZoomSave) dbRectInset(dbZoomSave, delta);
}

int dbBorderCmd(int) {
  const int how = byteNext();
  DbView* v = dbCurView;
  if (!v || !v->vw_window) return 0;
  const bool framed = v->vw_flags & DB_VIEW_FRAMED;
  const bool on = how == 0 ? !framed : how == 1;
  if (on == framed) return 1;
  if (on) {
    const DbViewWindow* r = dbZoomSave ? dbZoomSave : v->vw_window;
    if (r->ww_bottom - r->ww_top < 3) {
      msgError(DBM_WINDOW_LOW);
      return 0;
    }
    v->vw_flags |= DB_VIEW_FRAMED;
    if (v->vw_twin) v->vw_twin->vw_flags |= DB_VIEW_FRAMED;
    dbBorderAdjust(1);
  } else {
    v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_FRAMED);
    DbViewWindow* w = v->vw_window;
    sbFree(w->ww_hscroll);
    sbFree(w->ww_vscroll);
    w->ww_hscroll = w->ww_vscroll = nullptr;
    if (dbCurTable && dbCurTable->vt_scroll) {
      sbFree(dbCurTable->vt_scroll);
      dbCurTable->vt_scroll = nullptr;
    }
    if (v->vw_twin) v->vw_twin->vw_flags &= static_cast<uint16_t>(~DB_VIEW_FRAMED);
    dbBorderAdjust(-1);
  }
  vwFitWindow(v);
  dbTableFocusRedraw();
  dbRepaintWindows(v, 1, 1);
  return 1;
}

int dbColorCmd(int) {
  const int s = static_cast<int8_t>(byteNext());
  DbView* v = dbCurView;
  int c1 = 0, c2 = 0;
  if (!colourNext(&c1)) return 0;
  if (!v) return 0;
  switch (s) {
    case 0:
      v->vw_colback = withForeground(v->vw_colback, c1);
      v->vw_setcol[3] = withForeground(v->vw_setcol[3], c1);
      break;
    case 1:
      v->vw_colitem = withForeground(v->vw_colitem, c1);
      v->vw_setcol[0] = withForeground(v->vw_setcol[0], c1);
      break;
    case 2:
      v->vw_coltext = withForeground(v->vw_coltext, c1);
      v->vw_setcol[2] = withForeground(v->vw_setcol[2], c1);
      break;
    case 3:
      if (!colourNext(&c2)) return 0;
      if (c1 || c2) {
        v->vw_colcur = v->vw_setcol[1] = static_cast<uint16_t>(c1 * 16 + c2);
      } else {
        v->vw_colcur = scrColorRoles[ROLE_INV_STANDARD];
        v->vw_setcol[1] = 0;
      }
      break;
    case 4: {
      auto background = [c1](uint16_t word) { return static_cast<uint16_t>((word & 0xFF0F) | c1 << 4); };
      v->vw_colitem = background(v->vw_colitem);
      v->vw_setcol[0] = background(v->vw_setcol[0]);
      v->vw_coltext = background(v->vw_coltext);
      v->vw_setcol[2] = background(v->vw_setcol[2]);
      // The last word never gets one colour on itself: its old background
      // becomes its foreground when the new background equals the foreground.
      const bool swap = (v->vw_colback & 0x0F) == c1;
      for (uint16_t* word : {&v->vw_colback, &v->vw_setcol[3]}) {
        if (swap) *word = static_cast<uint16_t>((*word & 0xFF00) | c1 << 4 | ((*word >> 4) & 0x0F));
        else *word = background(*word);
      }
      break;
    }
    case 5:
      if (!colourNext(&c2)) return 0;
      if (!dbCurTable) return 1;
      dbCurTable->vt_colrows = static_cast<uint16_t>(c1 * 16 + c2);
      vwDrawTableCols(v, dbCurTable, dbCurTable->vt_currow);
      return 1;
    default: break;
  }
  dbRepaintWindows(v, 1, 1);
  return 1;
}
