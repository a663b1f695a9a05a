// Helpers every view-designer command shares: placements kept in canvas order
// (top row, then left column, ties in insertion order) with the item and table
// references that point into them, searches for free room and for the parts at
// the cursor, item copies, the jump references inside conditions (item names
// while designing, indexes when stored), colour pairs and the check of the
// links between the view's files. An allocation failure changes nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbunparse.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwfile.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

namespace {

// Shows message number with an argument in its "%s".
void showWith(int number, const char* arg) { dbUp.message(number, DB_MSG_ERROR, arg ? arg : ""); }

}  // namespace

// ---- Placements and room -------------------------------------------------------

int vwPosInsert(DbView* view, const DbViewPos* pos) {
  // A missing array or a count of zero or less is treated as an empty list, so the first placement
  // of a view takes the same path as later ones.
  const int n = view->vw_npos > 0 && view->vw_pos ? view->vw_npos : 0;
  int at = n;
  // The search stops at the first placement that sorts strictly after the new one. With placements
  // at (2,5), (2,20) and (4,1), a new one at (2,5) passes its equal and gets index 1.
  for (int i = 0; i < n; ++i) {
    const DbViewPos& p = view->vw_pos[i];
    if ((p.vp_top == pos->vp_top && p.vp_left > pos->vp_left) || p.vp_top > pos->vp_top) {
      at = i;
      break;
    }
  }
  // The new block is filled completely before the old one is freed. A failed allocation therefore
  // returns -1 with the view untouched, and pos may even point into the old array.
  DbViewPos* block = static_cast<DbViewPos*>(vwAllocHook(sizeof(DbViewPos) * static_cast<size_t>(n + 1)));
  if (!block) return -1;
  if (at) std::memcpy(block, view->vw_pos, sizeof(DbViewPos) * static_cast<size_t>(at));
  block[at] = *pos;
  if (n > at) std::memcpy(block + at + 1, view->vw_pos + at, sizeof(DbViewPos) * static_cast<size_t>(n - at));
  memFree(&view->vw_pos);
  view->vw_pos = block;
  view->vw_npos = static_cast<int16_t>(n + 1);
  // Placements from at onwards have moved up by one, so item and table references to them must
  // follow. An append moves nothing and skips this. The caller still has to point the new item or
  // table at the returned index.
  if (at != n) {
    vwItemPosShift(view, at, 1);
    for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t)
      if (view->vw_tables[t].vt_pos >= at) ++view->vw_tables[t].vt_pos;
  }
  return at;
}

// Moves the placement references of items by one, up when up is nonzero and down when it is zero.
// Column items are skipped because their vi_pos is an index into vw_tables, not into vw_pos. When
// moving down, an item still at from itself would end up on the preceding placement.
void vwItemPosShift(DbView* view, int from, int up) {
  for (int i = 0; view->vw_items && i < view->vw_nitems; ++i) {
    DbViewItem& it = view->vw_items[i];
    if (!isColumn(it) && it.vi_pos >= from) it.vi_pos = static_cast<int16_t>(it.vi_pos + (up ? 1 : -1));
  }
}

// Adjusts the item indexes held by placements and tables after the item array has changed. The two
// limits differ: a placement moves when its index is greater than from, a table already when its
// first column equals from. With from 3 and delta 1, a placement of item 3 stays, one of item 4
// becomes 5, and a table starting at 3 starts at 4.
void vwItemIndexShift(DbView* view, int from, int delta, int exceptTable) {
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    DbViewPos& p = view->vw_pos[i];
    if (posKind(p) == DB_POS_ITEM) {
      if (p.vp_index > from) p.vp_index = static_cast<int16_t>(p.vp_index + delta);
    } else if (posKind(p) == DB_POS_TABLE && p.vp_index != exceptTable && view->vw_tables &&
               p.vp_index >= 0 && p.vp_index < view->vw_ntables) {
      DbViewTable& t = view->vw_tables[p.vp_index];
      // A table that begins before from is left as it is even if its columns reach past it, so its
      // own column range is the caller's business. The test for first column 0 keeps a negative
      // delta from pushing the index below zero.
      if (delta == 0 || t.vt_firstcol < from || (delta < 0 && t.vt_firstcol == 0)) continue;
      // All five values are item indexes and move by the same amount, which keeps the differences
      // between them, such as the offset into vt_colx, unchanged.
      t.vt_firstcol = static_cast<int16_t>(t.vt_firstcol + delta);
      t.vt_lastcol = static_cast<int16_t>(t.vt_lastcol + delta);
      t.vt_scrfirst = static_cast<int16_t>(t.vt_scrfirst + delta);
      t.vt_lastvis = static_cast<int16_t>(t.vt_lastvis + delta);
      t.vt_curcol = static_cast<int16_t>(t.vt_curcol + delta);
    }
  }
}

// Finds how far the reference placement, or the cursor cell when posIndex is out of range, can
// extend, and gives the last free row and column. Boxes do not limit the room, nor does anything
// that ends above the reference. The result is 1 only in mode 1, when a placement to the right set
// the column.
int vwFreeSpace(DbView* view, int* lastRow, int* lastCol, int posIndex, int mode) {
  DbViewPos ref{};
  if (posIndex >= 0 && posIndex < view->vw_npos) {
    ref = view->vw_pos[posIndex];
  } else {
    // No placement has index -1, so the loop excludes nothing when the cursor cell is the
    // reference.
    posIndex = -1;
    ref.vp_top = ref.vp_bottom = view->vw_currow;
    ref.vp_left = ref.vp_right = view->vw_curcol;
  }
  int row = VW_CANVAS_ROWS;
  // In mode 1 a column of 0 means that the right limit is not settled yet. Mode 0 starts from the
  // right edge and only narrows it.
  int col = mode == 0 ? view->vw_rightcol : 0;
  int result = 0;
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    const DbViewPos& p = view->vw_pos[i];
    if (i == posIndex || posKind(p) == DB_POS_BOX || p.vp_bottom < ref.vp_top) continue;
    // Mode 0 takes the nearest obstacle to the right and the nearest one below. For a reference on
    // row 3, columns 10 to 20, a placement at row 3, column 30 gives last column 29, and one on
    // row 6, columns 15 to 25, gives last row 5.
    if (mode == 0) {
      const bool sharesRow = p.vp_top <= ref.vp_bottom && p.vp_bottom >= ref.vp_top;
      if (sharesRow && p.vp_left > ref.vp_right && p.vp_left - 1 < col) col = p.vp_left - 1;
      const bool sharesCol = p.vp_left <= ref.vp_right && p.vp_right >= ref.vp_left;
      // Stopping here relies on the order by top row: the first overlapping placement below is the
      // nearest, and whatever follows starts too low to share a row with the reference.
      if (p.vp_top > ref.vp_bottom && sharesCol) {
        row = p.vp_top - 1;
        break;
      }
      continue;
    }
    // Mode 1: rightwards from the reference cell, then down.
    const int rr = ref.vp_top, rc = ref.vp_left;
    // The right limit has to be known before rows below can be tested, since it decides which
    // columns must be free. Reaching a placement below the row with no limit found opens the span
    // to the right edge.
    if (col == 0) {
      if (p.vp_top <= rr && p.vp_bottom >= rr && p.vp_left > rc) {
        col = p.vp_left - 1;
        result = 1;
        continue;
      }
      if (p.vp_top > rr) col = view->vw_rightcol;
    }
    // The span from the reference column to col has to stay free all the way down, so the first
    // lower placement that touches it ends the area one row above itself.
    if (col != 0 && p.vp_top > rr && p.vp_left <= col && p.vp_right >= rc) {
      row = p.vp_top - 1;
      break;
    }
  }
  if (row < 0) row = 0;
  // In mode 1 the column is still unsettled when nothing stood to the right and nothing followed
  // below, so the room reaches the right edge.
  if (col == 0)
    col = view->vw_rightcol;
  else if (col < 0)
    col = 0;
  *lastRow = row;
  *lastCol = col;
  return result;
}

// Returns 1 when a placement on the same row bounds the room on the right, 0 when the right edge
// does.
int vwFreeSpaceRight(DbView* view, int* lastRow, int* lastCol, int posIndex) {
  return vwFreeSpace(view, lastRow, lastCol, posIndex, 1);
}

// Tests the rectangle against the current view, not one passed in, and counts it as free when
// there is none. Edges are inclusive: a rectangle ending at column 9 does not collide with a
// placement starting at column 10. Pass -1 as exceptPos to leave nothing out, or a placement's own
// index when it is being moved.
int vwAreaFree(const DbViewPos* rect, int exceptPos) {
  const DbView* view = dbCurView;
  if (!view) return 1;
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    const DbViewPos& p = view->vw_pos[i];
    if (i == exceptPos || posKind(p) == DB_POS_BOX) continue;
    if (p.vp_top <= rect->vp_bottom && p.vp_bottom >= rect->vp_top && p.vp_left <= rect->vp_right &&
        p.vp_right >= rect->vp_left)
      return 0;
  }
  return 1;
}

// Has two kinds of result. With rows and cols both 0 it returns the index of the first placement
// hit at the cursor, or -1. Otherwise it marks each hit and returns how many there were, so 0 then
// means none.
int vwPosAtCursor(DbView* view, int rows, int cols, int filter) {
  const int r1 = view->vw_currow, c1 = view->vw_curcol;
  // rows and cols are distances to the far corner, not sizes: from row 4, rows 2 covers rows 4 to
  // 6.
  const int r2 = r1 + rows, c2 = c1 + cols;
  const bool single = rows == 0 && cols == 0;
  int count = 0;
  for (int i = 0; view->vw_pos && i < view->vw_npos; ++i) {
    DbViewPos& p = view->vw_pos[i];
    const bool box = posKind(p) == DB_POS_BOX;
    if (box && filter == 1) continue;
    bool hit;
    // Filter 1 ignores boxes. Filter 2 takes a box only if the area encloses it or touches its
    // border, so pointing inside a large box does not pick it up.
    if (box && filter == 2) {
      const bool inside = p.vp_top >= r1 && p.vp_bottom <= r2 && p.vp_left >= c1 && p.vp_right <= c2;
      hit = inside || vwBoxBorderHit(&p, r1, c1, r2, c2);
    } else {
      hit = vwPosHits(view, i, r1, c1, r2, c2) != 0;
    }
    if (!hit) continue;
    if (single) return i;
    // Marks from an earlier call are not cleared here, so a caller that wants a fresh selection
    // has to remove the 0x08 bit first.
    p.vp_kind |= 0x08;
    ++count;
  }
  return single ? -1 : count;
}

int vwTextAdd(DbView* view, const DbViewText* text) {
  const size_t n = view->vw_ntexts > 0 ? static_cast<size_t>(view->vw_ntexts) : 0;
  // The count is raised only after the array has grown, so a failure returns 0 with the list as it
  // was.
  if (!vwPartGrow(&view->vw_texts, sizeof(DbViewText) * (n + 1), sizeof(DbViewText) * n)) return 0;
  view->vw_texts[n] = *text;
  view->vw_ntexts = static_cast<int16_t>(n + 1);
  return 1;
}

// Puts the canvas cursor on an item. Every reference on the way is checked first, and a bad one
// returns with the cursor unmoved, since both coordinates are stored together at the end.
void vwCursorToItem(DbView* view, int item) {
  if (!view->vw_items || item < 0 || item >= view->vw_nitems) return;
  const DbViewItem& it = view->vw_items[item];
  int row, col;
  if (!isColumn(it)) {
    if (!view->vw_pos || it.vi_pos < 0 || it.vi_pos >= view->vw_npos) return;
    const DbViewPos& p = view->vw_pos[it.vi_pos];
    row = p.vp_top;
    col = p.vp_left;
    // These flags shift the cursor past the text at offset 0, either one row down or to its right
    // with one blank between. A text of 5 characters placed at column 10 puts the cursor at column
    // 16.
    if (it.vi_flags & 0x0020) ++row;
    if (it.vi_flags & 0x0040) col += static_cast<int>(std::strlen(vwItemText(&it, 0))) + 1;
  } else {
    if (!view->vw_tables || it.vi_pos < 0 || it.vi_pos >= view->vw_ntables) return;
    // For a column, the item only leads to its table. The position comes from the table's current
    // row and column, so vt_curcol must already be set to the wanted column.
    const DbViewTable& t = view->vw_tables[it.vi_pos];
    if (!view->vw_pos || t.vt_pos < 0 || t.vt_pos >= view->vw_npos || !t.vt_colx) return;
    // The row count starts from different places: an inset table counts from its own placement
    // with one more row above the data, any other from the window top, where current row 1 is the
    // top row itself.
    if (view->vw_flags & DB_VIEW_TABLE_INSET)
      row = view->vw_pos[t.vt_pos].vp_top + t.vt_currow + 1;
    else
      row = (view->vw_window ? view->vw_window->ww_top : 1) + t.vt_currow - 1;
    // vt_colx is indexed by position on the screen, so the first column shown and the fixed ones
    // are subtracted. A negative result has no entry there.
    const int at = t.vt_curcol - t.vt_scrfirst - t.vt_nfixed;
    if (at < 0) return;
    col = t.vt_colx[at];
  }
  view->vw_currow = static_cast<int16_t>(row);
  view->vw_curcol = static_cast<int16_t>(col);
}

void vwCursorStatus() {
  DbView* view = dbCurView;
  // Inside a table, or without a view, neither the cursor nor the status line is touched.
  if (dbCurTable || !view) return;
  scrCursorSet(vwScreenRow(view, view->vw_currow), vwScreenCol(view, view->vw_curcol));
  const int row = uiMenuRow();
  const int back = uiColour(ROLE_BACKGROUND), edit = uiColour(ROLE_EDITING);
  char number[16];
  int col = 40;
  const char* label = msgGetText(VDM_ROW_LABEL, nullptr);
  scrPutString(label, back, row, col);
  col += static_cast<int>(std::strlen(label));
  // The blanks after the number wipe digits left from a longer one, as when row 10 becomes row 9.
  // They also count in the column for the next label, which therefore moves with the width of the
  // row number.
  std::snprintf(number, sizeof number, "%d   ", view->vw_currow);
  scrPutString(number, edit, row, col);
  col += static_cast<int>(std::strlen(number));
  label = msgGetText(VDM_COL_LABEL, nullptr);
  scrPutString(label, back, row, col);
  col += static_cast<int>(std::strlen(label));
  std::snprintf(number, sizeof number, "%d    ", view->vw_curcol);
  scrPutString(number, edit, row, col);
}

// ---- Items ---------------------------------------------------------------------

int vwItemTextSize(const DbViewItem* item) { return vwItemTextLength(item); }

// vi_text packs several strings into one block, found by offsets. This removes the first one by
// sliding the rest down, so the field name then starts at offset 0. The block keeps its allocated
// size.
void vwItemNameDrop(DbViewItem* item) {
  const int drop = item->vi_offfield;
  if (!drop || !item->vi_text) return;
  const int size = vwItemTextSize(item);
  // Source and destination lie in the same block and can overlap, which rules out memcpy.
  if (size > drop) std::memmove(item->vi_text, item->vi_text + drop, static_cast<size_t>(size - drop));
  item->vi_offfield = 0;
  // An offset of 0 means the part is absent and must stay 0. If 6 bytes are dropped, a format at
  // 12 moves to 6 while a missing mask remains missing.
  if (item->vi_offformat) item->vi_offformat = static_cast<uint8_t>(item->vi_offformat - drop);
  if (item->vi_offmask) item->vi_offmask = static_cast<int16_t>(item->vi_offmask - drop);
  if (item->vi_offhelp) item->vi_offhelp = static_cast<int16_t>(item->vi_offhelp - drop);
  if (item->vi_offvalid) item->vi_offvalid = static_cast<int16_t>(item->vi_offvalid - drop);
}

namespace {

void* dupBlock(const void* from, size_t n) {
  // At least one byte is requested even for empty input, so a null result can be read as a failed
  // allocation.
  void* p = vwAllocHook(n ? n : 1);
  if (p && from && n) std::memcpy(p, from, n);
  return p;
}

char* dupText(const char* text) {
  // The length includes the terminator. A null text still yields a one-byte block, not null.
  return static_cast<char*>(dupBlock(text, text ? std::strlen(text) + 1 : 1));
}

// Frees what vwItemCopy made for a copy (never the source's blocks).
void itemCopyFree(DbViewItem* it) {
  memFree(&it->vi_text);
  if (DbItemCalc* c = it->vi_calc) {
    if (DbItemExpr* e = c->ic_expr) {
      memFree(&e->ie_source);
      memFree(&e->ie_code);
      memFree(&c->ic_expr);
    }
    // ic_ncond counts the conditions whose copying has begun, which lets this loop clean up a copy
    // that stopped halfway.
    for (int i = 0; c->ic_conds && i < c->ic_ncond; ++i) {
      if (c->ic_conds[i].ic_kind == 1 || c->ic_conds[i].ic_kind == 2) {
        if (c->ic_conds[i].ic_kind == 1 || c->ic_conds[i].ic_arg.text) memFree(&c->ic_conds[i].ic_arg.text);
      }
      memFree(&c->ic_conds[i].ic_code);
    }
    memFree(&c->ic_conds);
    memFree(&it->vi_calc);
  }
}

}  // namespace

// Builds the copy in a local item and assigns it to target only when everything succeeded.
// Whatever target held is overwritten without being freed, so it must own nothing beforehand. With
// keepRefs the jump references in the source are already names; without it they are indexes into
// view.
int vwItemCopy(DbView* view, const DbViewItem* source, DbViewItem* target, int keepRefs) {
  DbViewItem it = *source;
  // The struct copy still shares the source's blocks. Clearing the pointers at once keeps a
  // failure further down from freeing memory that belongs to the source.
  it.vi_text = nullptr;
  it.vi_calc = nullptr;
  // Outside a table the copy becomes a free-standing item, so it must not keep the flag that makes
  // vi_pos a table index.
  if (!dbCurTable) it.vi_flags = static_cast<uint16_t>(it.vi_flags & ~DB_ITEM_COLUMN);
  bool ok = true;
  if (source->vi_text) {
    const size_t n = static_cast<size_t>(vwItemTextSize(source));
    it.vi_text = static_cast<char*>(dupBlock(source->vi_text, n));
    ok = it.vi_text != nullptr;
  }
  if (ok && source->vi_calc) {
    const DbItemCalc* sc = source->vi_calc;
    it.vi_calc = static_cast<DbItemCalc*>(vwAllocHook(sizeof(DbItemCalc)));
    ok = it.vi_calc != nullptr;
    if (ok && sc->ic_expr) {
      const DbItemExpr* se = sc->ic_expr;
      DbItemExpr* e = static_cast<DbItemExpr*>(vwAllocHook(sizeof(DbItemExpr)));
      it.vi_calc->ic_expr = e;
      ok = e != nullptr;
      if (ok) {
        std::memcpy(e->ie_words, se->ie_words, sizeof e->ie_words);
        // What ie_code holds depends on the item. For a calculated item it is binary with its
        // length in ie_words[4], so it is copied by size; in the other two cases it is a text and
        // is copied up to its terminator.
        if (source->vi_flags & DB_ITEM_CALC) {
          if (se->ie_code) ok = (e->ie_code = static_cast<uint8_t*>(dupBlock(se->ie_code, se->ie_words[4]))) != nullptr;
          if (ok && se->ie_source) ok = (e->ie_source = dupText(se->ie_source)) != nullptr;
        } else if (se->ie_words[0] & 0x0020) {
          if (se->ie_source) ok = (e->ie_source = dupText(se->ie_source)) != nullptr;
          if (ok && se->ie_code)
            ok = (e->ie_code = reinterpret_cast<uint8_t*>(dupText(reinterpret_cast<const char*>(se->ie_code)))) != nullptr;
        } else if (se->ie_code) {
          ok = (e->ie_code = reinterpret_cast<uint8_t*>(dupText(reinterpret_cast<const char*>(se->ie_code)))) != nullptr;
        }
      }
    }
    if (ok && sc->ic_ncond > 0 && sc->ic_conds) {
      DbItemCond* conds = static_cast<DbItemCond*>(vwAllocHook(sizeof(DbItemCond) * static_cast<size_t>(sc->ic_ncond)));
      it.vi_calc->ic_conds = conds;
      ok = conds != nullptr;
      for (int i = 0; ok && i < sc->ic_ncond; ++i) {
        const DbItemCond& s = sc->ic_conds[i];
        DbItemCond& d = conds[i];
        d = s;
        // These pointers are cleared before the count includes this condition. If one of the next
        // allocations fails, itemCopyFree then meets null or owned blocks, not the source's.
        d.ic_code = nullptr;
        if (s.ic_kind == 1 || s.ic_kind == 2) d.ic_arg.text = nullptr;
        it.vi_calc->ic_ncond = static_cast<int16_t>(i + 1);
        if (s.ic_code && s.ic_codelen > 0)
          ok = (d.ic_code = static_cast<uint8_t*>(dupBlock(s.ic_code, static_cast<size_t>(s.ic_codelen)))) != nullptr;
        if (!ok) break;
        if (s.ic_kind == 1) {
          ok = (d.ic_arg.text = dupText(s.ic_arg.text)) != nullptr;
        } else if (s.ic_kind == 2 && keepRefs) {
          ok = (d.ic_arg.text = dupText(s.ic_arg.text)) != nullptr;
        } else if (s.ic_kind == 2) {
          // The source holds an item index, which would mean nothing in another view or after
          // items move, so the copy gets the name in brackets instead.
          char name[64];
          const char* n = vwItemName(view, s.ic_arg.item);
          std::snprintf(name, sizeof name, "[%s]", n ? n : "");
          ok = (d.ic_arg.text = dupText(name)) != nullptr;
        }
      }
    }
  }
  if (!ok) {
    itemCopyFree(&it);
    dbUp.message(VDM_ITEM_COPY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  *target = it;
  return 1;
}

// ---- Conditions ------------------------------------------------------------------

namespace {

// The item a "[name]" text names in the view, -1 none.
int refItem(DbView* view, const char* text) {
  // Leading blanks and the brackets are optional: "  [Total]" and "Total" both look up Total. A
  // null text names nothing.
  if (!text) return -1;
  while (*text == ' ') ++text;
  char name[256];
  std::snprintf(name, sizeof name, "%s", *text == '[' ? text + 1 : text);
  if (char* end = std::strchr(name, ']')) *end = '\0';
  return vwFindItem(view, name);
}

// Frees the argument of kinds 1 and 2 as text, so jump references must be in name form when this
// runs. The last condition to go takes the array with it. Later conditions move down one place,
// which a caller looping over them has to allow for.
void condRemove(DbItemCalc* c, int i) {
  DbItemCond& d = c->ic_conds[i];
  if (d.ic_kind == 1 || d.ic_kind == 2) memFree(&d.ic_arg.text);
  memFree(&d.ic_code);
  for (int k = i; k + 1 < c->ic_ncond; ++k) c->ic_conds[k] = c->ic_conds[k + 1];
  --c->ic_ncond;
  if (c->ic_ncond == 0) memFree(&c->ic_conds);
}

// Compiles text as the condition's code with view current: 1 with the new
// code in place, 0 when it does not compile (the old code kept).
int condCompile(DbView* view, DbItemCond* d, const char* text, int item) {
  // The expression is compiled with view as the current one, and the previous view is put back
  // before any return.
  DbView* saved = dbCurView;
  dbCurView = view;
  const int len = vwDsgUp.compileExpr(text, item);
  dbCurView = saved;
  if (len <= 0) return 0;
  // The code is copied out of the shared buffer into its own block before the old code is freed,
  // so running out of memory also returns 0 with the old code in place.
  uint8_t* code = static_cast<uint8_t*>(vwAllocHook(static_cast<size_t>(len)));
  if (!code) return 0;
  std::memcpy(code, calcCodeBuf, static_cast<size_t>(len));
  memFree(&d->ic_code);
  d->ic_code = code;
  d->ic_codelen = static_cast<int16_t>(len);
  return 1;
}

// Rewrites the first "[name]" of text that names an item of the designed
// view shown from the source view's file into that item's field name: 1 when
// a reference was rewritten.
int refRewrite(DbView* source, char* text, size_t size) {
  DbView* cur = dbCurView;
  // File states are compared, not handles, so a match is found even if the two views opened the
  // same file separately.
  DbHandle* file = dbViewHandle(source, 0);
  for (char* open = std::strchr(text, '['); open; open = std::strchr(open + 1, '[')) {
    char* close = std::strchr(open, ']');
    if (!close) return 0;
    char name[256];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(close - open - 1), open + 1);
    const int n = vwFindItem(cur, name);
    if (n < 0) continue;
    const DbViewItem& it = cur->vw_items[n];
    if (!(it.vi_flags & DB_ITEM_FIELD) || !it.vi_offfield || dbViewHandle(cur, it.vi_fileslot) == nullptr ||
        !file || dbViewHandle(cur, it.vi_fileslot)->fileState != file->fileState)
      continue;
    const char* field = vwItemText(&it, it.vi_offfield);
    // Replacing a name with itself would report a rewrite without changing the text, and the
    // caller's loop would repeat it without end.
    if (std::strcmp(field, name) == 0) continue;
    // The new text is put together in a separate buffer because its parts are read from text
    // itself. If item Cost shows field Price, "[Cost] > 10" becomes "[Price] > 10".
    char out[DB_UNPARSE_MAX + 1];
    std::snprintf(out, sizeof out, "%.*s[%s]%s", static_cast<int>(open - text), text, field, close + 1);
    std::snprintf(text, size, "%s", out);
    return 1;
  }
  return 0;
}

}  // namespace

// Mode 0 turns jump indexes into names, mode 1 turns names into indexes, and mode 2 recompiles the
// condition codes and checks that the names resolve, leaving them as text. Returns 0 after a
// message when a target is not found or memory runs out. Modes 1 and 2 expect names, so they must
// follow mode 0 or a copy that made names.
int vwCondRefs(DbView* view, int mode) {
  for (int n = 0; view->vw_items && n < view->vw_nitems; ++n) {
    DbViewItem& it = view->vw_items[n];
    DbItemCalc* c = it.vi_calc;
    if (!c || !c->ic_conds) continue;
    for (int i = 0; i < c->ic_ncond; ++i) {
      DbItemCond* d = &c->ic_conds[i];
      // The stored code is turned back into text and compiled again, so that it matches the items
      // as they are now.
      if (mode == 2 && d->ic_code && d->ic_codelen > 0 &&
          dbUnparseExpr(d->ic_code, static_cast<size_t>(d->ic_codelen))) {
        static char text[DB_UNPARSE_MAX + 1];
        std::snprintf(text, sizeof text, "%s", dbUnparseBuf);
        if (!condCompile(view, d, text, n)) {
          // In the designed view a condition that no longer compiles is reported and kept with its
          // old code. In another view its names may be those of the designed view, so they are
          // translated one at a time until it compiles or nothing is left to translate.
          if (view == dbCurView) {
            showWith(VDM_COND_COMPILE, vwItemText(&it, 0));
          } else {
            bool done = false;
            while (!done && refRewrite(view, text, sizeof text)) done = condCompile(view, d, text, n);
            if (!done) {
              condRemove(c, i);
              if (!c->ic_ncond && !c->ic_expr && !c->ic_value) memFree(&it.vi_calc);
              showWith(VDM_COND_DROPPED, vwItemText(&it, 0));
              // The next condition has moved into this slot, so the index steps back to visit it.
              // If the whole calculation block was freed, the loop must end here, because its own
              // test would read that block.
              --i;
              if (!it.vi_calc) break;
              continue;
            }
          }
        }
      }
      if (d->ic_kind != 2) continue;
      if (mode == 0) {
        char name[64] = "";
        // The name is read before ic_arg is overwritten with the text. An index outside the item
        // array gives an empty name.
        if (d->ic_arg.item >= 0 && d->ic_arg.item < view->vw_nitems)
          std::snprintf(name, sizeof name, "[%s]", vwItemText(&view->vw_items[d->ic_arg.item], 0));
        char* text = dupText(name);
        if (!text) {
          dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
          return 0;
        }
        d->ic_arg.text = text;
        continue;
      }
      const int target = refItem(view, d->ic_arg.text);
      if (target < 0) {
        showWith(VDM_JUMP_TARGET, vwItemText(&it, 0));
        return 0;
      }
      if (mode == 1) {
        // The text is released while the argument still points to it; once the index is stored,
        // the pointer is gone.
        memFree(&d->ic_arg.text);
        d->ic_arg.item = target;
      }
    }
  }
  return 1;
}

// Reads "foreground,background" style pairs into first + 16 * second, so "4,1" gives 20. Other
// characters are ignored, a missing number counts as 0, and a number above 15 gives 0x8000, which
// lies outside the valid results 0 to 255.
int vwColourPair(const char* text) {
  int first = 0, second = 0;
  bool comma = false;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == ',') {
      comma = true;
    } else if (*p >= '0' && *p <= '9') {
      int& n = comma ? second : first;
      n = n * 10 + (*p - '0');
      if (n > 255) n = 255;  // out of range either way
    }
  }
  if (first > 15 || second > 15) return 0x8000;
  return first + 16 * second;
}

// ---- Links -----------------------------------------------------------------------

namespace {

// The two text types count as the same when link fields are compared.
bool typeIsText(int type) { return type == DB_T_NAME || type == DB_T_TEXT; }

// Parses a field-list text against view (current while it runs): the number
// of references into refs (at most limit), 0 when none.
int parseFields(DbView* view, const char* text, DbFieldRef* refs, int limit) {
  DbFieldRef* list = refs;
  if (!text || !*text || !dbScanFieldName(text)) return 0;
  return dbParseFieldList(&view, &list, 1, limit, 1, 0);
}

}  // namespace

// Returns 0 when the links hold, -1 for a damaged view or lack of memory, and otherwise a positive
// number locating the trouble: 5 * q plus 2, 5 or 6 for relation q, so a size mismatch in relation
// 1 gives 10. The key step at the end returns 1, which none of those can be.
int vwLinkCheck(DbView* view, DbViewRelation* rels, int ensureKeys) {
  if (!rels) {
    dbUp.message(VDM_VIEW_DAMAGED, DB_MSG_ERROR, nullptr);
    return -1;
  }
  const int files = view->vw_nfiles;
  uint8_t* inTable = static_cast<uint8_t*>(vwAllocHook(static_cast<size_t>(files) + 1));
  if (!inTable) {
    dbUp.message(VDM_NO_MEMORY, DB_MSG_ERROR, nullptr);
    return -1;
  }
  for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t) {
    const int slot = view->vw_tables[t].vt_fileslot;
    if (slot == 128) continue;
    if (slot < 0 || slot >= files) {
      memFree(&inTable);
      dbUp.message(VDM_VIEW_DAMAGED, DB_MSG_ERROR, nullptr);
      return -1;
    }
    // Marks the files shown in tables, whose items may not feed a link. Slots without a table are
    // not written, so the code counts on the hook returning zeroed memory.
    inTable[slot] = 1;
  }
  auto fail = [&](int message, int result) {
    memFree(&inTable);
    if (message) dbUp.message(message, DB_MSG_ERROR, nullptr);
    return result;
  };
  // There is one relation fewer than files, and those without flag 1 are passed over.
  for (int q = 0; q + 1 < files; ++q) {
    DbViewRelation& r = rels[q];
    if (!(r.vr_flags & 1)) continue;
    DbFieldRef links[VW_LINK_FIELDS_MAX];
    const int nlinks = parseFields(view, r.vr_linklabel, links, VW_LINK_FIELDS_MAX);
    if (nlinks <= 0) return fail(VDM_NO_LINK_FIELDS, 5 * q + 5);
    for (int i = 0; i < nlinks; ++i)
      if (links[i].item < 0 || !(view->vw_items[links[i].item].vi_flags & DB_ITEM_FIELD))
        return fail(VDM_LINK_NOT_FIELD, 5 * q + 5);
    int16_t* items = static_cast<int16_t*>(vwAllocHook(sizeof(int16_t) * static_cast<size_t>(nlinks + 1)));
    if (!items) return fail(VDM_NO_MEMORY, -1);
    for (int i = 0; i < nlinks; ++i) items[i] = links[i].item;
    // The list ends with -1 in place of a stored length. It replaces the old list before the
    // remaining checks, so it stays in the relation even if one of them fails.
    items[nlinks] = -1;
    memFree(&r.vr_linkitems);
    r.vr_linkitems = items;
    // The target file's key fields.
    const int target = r.vr_targetfile;
    DbHandle* th = dbViewHandle(view, target);
    DbView* src = vwDsg.sources && target >= 0 && target < vwDsg.tableCap ? vwDsg.sources[target] : nullptr;
    int16_t fields[VW_LINK_FIELDS_MAX];
    uint8_t lengths[VW_LINK_FIELDS_MAX] = {};
    int nfields = 0;
    DbKeyDef* key = nullptr;
    if (src) {
      DbFieldRef refs[VW_LINK_FIELDS_MAX];
      nfields = parseFields(src, r.vr_targetlabel, refs, VW_LINK_FIELDS_MAX);
      if (nfields <= 0) return fail(VDM_NO_LINK_FIELDS, 5 * q + 5);
      for (int i = 0; i < nfields; ++i)
        fields[i] = refs[i].item >= 0 && src->vw_items ? src->vw_items[refs[i].item].vi_fieldno : -1;
      key = th ? dbKeySelect(th, fields[0]) : nullptr;
      if (key) {
        // The named fields must be the leading part of the key in the same order. A key on fields
        // 3, 5, 7 accepts 3, 5 but not 3, 7.
        for (int i = 0; i < nfields; ++i)
          if (i >= key->segCount || key->segFields[i] != fields[i]) return fail(VDM_KEY_ORDER, 5 * q + 5);
      }
    } else {
      // Without a source view there is no field list to build a key from, so the target needs both
      // a field and an existing key on it.
      if (r.vr_targetfield < 0 || !th) return fail(VDM_NO_TARGET_FIELD, 5 * q + 2);
      key = dbKeySelect(th, r.vr_targetfield);
      if (!key) return fail(VDM_TARGET_NO_KEY, 5 * q + 5);
    }
    if (key) {
      // With a key, its segments replace the field list and supply the lengths. Without one, the
      // named fields remain with length 0, and the key can be added in the second pass.
      nfields = std::min<int>(key->segCount, VW_LINK_FIELDS_MAX);
      for (int i = 0; i < nfields; ++i) {
        fields[i] = key->segFields[i];
        lengths[i] = key->segLengths[i];
      }
    }
    for (int i = 0; i < nlinks; ++i) {
      // Fewer link items than key fields are accepted, but each link item needs a counterpart.
      if (i >= nfields) return fail(VDM_LINK_FIELDS_FEW, 5 * q + 5);
      const DbViewItem& it = view->vw_items[links[i].item];
      if (it.vi_fileslot < files && inTable[it.vi_fileslot]) return fail(VDM_LINK_TABLE, 5 * q + 6);
      if (it.vi_fileslot == target) return fail(VDM_LINK_TARGET, 5 * q + 6);
      if (!th || !th->fields || fields[i] < 0 || fields[i] >= th->fileState->fieldCount)
        return fail(VDM_LINK_TYPE, 5 * q + 5);
      const DbFieldDef& f = th->fields[fields[i]];
      const int itemType = (it.vi_flags & DB_ITEM_TYPE) >> 10;
      if (typeIsText(itemType) != typeIsText(f.type)) return fail(VDM_LINK_TYPE, 5 * q + 5);
      // A segment length of 0 stands for the whole field. The sizes must be equal, not merely fit.
      const int want = lengths[i] ? lengths[i] : f.length;
      if (vwItemSize(view, links[i].item) != want) return fail(VDM_LINK_SIZE, 5 * q + 5);
    }
  }
  memFree(&inTable);
  if (!ensureKeys) return 0;
  // Keys are added only after every relation has passed, so a faulty link later in the list cannot
  // leave a new key behind.
  for (int q = 0; q + 1 < files; ++q) {
    DbViewRelation& r = rels[q];
    if (!(r.vr_flags & 1)) continue;
    if (!r.vr_linklabel || !r.vr_linklabel[0] || !r.vr_targetlabel || !r.vr_targetlabel[0]) {
      vwDesignStatus(0, 0);
      dbUp.message(VDM_LINK_TEXTS, DB_MSG_ERROR, nullptr);
      return 1;
    }
    const int target = r.vr_targetfile;
    DbHandle* th = dbViewHandle(view, target);
    DbView* src = vwDsg.sources && target >= 0 && target < vwDsg.tableCap ? vwDsg.sources[target] : nullptr;
    if (!th || !src) continue;
    // The slot and handle stay on the target file after the return, unlike dbCurView, which is
    // restored after the key is added.
    vwDsg.curSlot = static_cast<int16_t>(target);
    dbCurHandle = th;
    DbFieldRef refs[VW_LINK_FIELDS_MAX];
    const int n = parseFields(src, r.vr_targetlabel, refs, VW_LINK_FIELDS_MAX);
    const int first = n > 0 && refs[0].item >= 0 ? src->vw_items[refs[0].item].vi_fieldno : -1;
    // A key starting with this field is enough, since the first pass has already compared the
    // order of the rest.
    if (first >= 0 && dbKeySelect(th, first)) continue;
    char format[256];
    std::snprintf(format, sizeof format, "%s", msgGetText(VDM_ADD_KEY, nullptr));
    char line[300];
    std::snprintf(line, sizeof line, format, th->fileState->stem);
    scrPutStringEol(line, uiColour(ROLE_STANDARD), uiMenuRow(), 1);
    DbView* saved = dbCurView;
    dbCurView = src;
    const int ok = vwDsgUp.keyAdd(r.vr_targetlabel);
    dbCurView = saved;
    if (!ok) {
      dbUp.message(VDM_KEY_ADD, DB_MSG_ERROR, nullptr);
      return 1;
    }
  }
  return 0;
}

int vwRelationAdd(DbView* view) {
  // Call this after vw_nfiles has been raised. Three files need two relations, so the new one goes
  // to index 1, while the first file needs none and succeeds at once.
  const size_t n = view->vw_nfiles > 1 ? static_cast<size_t>(view->vw_nfiles - 1) : 0;
  if (!n) return 1;
  if (!vwPartGrow(&view->vw_rels, sizeof(DbViewRelation) * n, sizeof(DbViewRelation) * (n - 1))) return 0;
  view->vw_rels[n - 1] = DbViewRelation{};
  // This is the flag vwLinkCheck tests, so the new relation is checked from now on.
  view->vw_rels[n - 1].vr_flags = 1;
  return 1;
}
