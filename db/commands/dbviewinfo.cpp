// View information of the expression language. Every function answers about
// the view the evaluation runs on (else the current view); numbers and texts
// replace the argument cells; out-of-range selectors, items and elements are
// error 18. Joined name lists never pass their buffer: they end before the
// name that does not fit, with a message.
#include "db/commands/dbviewinfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/str.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbunparse.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwscroll.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "supervisor/base/state.h"

namespace {

// Slot numbers 0 to 128 are accepted in the view selectors from 1000 up.
enum : int { DBI_SLOTS = 129 };

// The view under evaluation goes first, so an expression run for a view in the background does not
// answer about the one on screen.
DbView* dbiView() { return dbEvalView ? dbEvalView : dbCurView; }

// The cell is released before the text is set, so text must not point into the top cell's own
// string. Null gives an empty text.
void dbiText(const char* text) {
  calcCellRelease();
  calcSetString(text ? text : "");
}
void dbiNumber(double x) {
  calcCellRelease();
  calcSetNumber(x);
}
void dbiError(int code) {
  calcCellRelease();
  calcTop->type = CV_ERROR;
  calcTop->v.err = static_cast<int16_t>(code);
}

// The parts of a stored name: after the last folder separator, and that
// without its extension.
std::string dbiBase(const char* path) {
  // Stored names use "/" as separator; a name without one is returned whole.
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}
std::string dbiStem(const char* path) {
  std::string b = dbiBase(path);
  const size_t dot = b.rfind('.');
  // Only the last extension goes, and a dot in first place does not count as one: "a.b.vw" gives
  // "a.b", while ".vw" stays as it is.
  return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}
std::string dbiFolder(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // The folder comes without its closing separator, and is empty when the name has none.
  return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
}

// Adds name to a list joined by sep, within most characters: false (and
// message 2372) when it does not fit.
bool dbiJoin(std::string& list, const std::string& name, const char* sep, size_t most) {
  // The separator counts only when something is already in the list. With most at 10, "abc" takes
  // "defghi" after a one-character separator (3 + 1 + 6 = 10), but not a longer name.
  const size_t add = (list.empty() ? 0 : std::strlen(sep)) + name.size();
  if (list.size() + add > most) {
    dbUp.message(DBM_LIST_CUT, DB_MSG_ERROR, nullptr);
    return false;
  }
  if (!list.empty()) list += sep;
  list += name;
  return true;
}

// ---- Functions on one field reference --------------------------------------------

bool dbiOneRef(DbFieldRef* out) {
  // The count is checked before the copy, so exactly one reference is read. On a false answer *out
  // may be partly usable at best and must be ignored.
  if (calcTop->type != CV_BUFFER || dbRefListCount(calcTop) != 1) return false;
  std::memcpy(out, calcTop->v.buf.ptr, sizeof *out);
  return out->view && out->item >= 0 && out->item < out->view->vw_nitems;
}

// Nonzero while dbiTableRow is counting. The walk's callbacks get only the cursor, so the wanted
// position and the running count are kept here beside it; the guard keeps a nested call from
// overwriting them.
int dbiRowGuard = 0;
int32_t dbiRowWanted = 0;
int32_t dbiRowCount = 0;

int dbiRowStep(DbTableCursor* c) {
  // Counted before the comparison, so the answer starts at 1: a match on the third record leaves
  // 3. The -1 stops the walk and cannot be mistaken for a positive error code.
  ++dbiRowCount;
  return c->position == dbiRowWanted ? -1 : 0;
}
int dbiRowEnd() { return DBI_E_LOST_ROW; }

// Finds the row number by walking the table's records until the one at the current row's position
// comes up, counting on the way. In table mode the view's own order already holds the number and
// no walk is needed.
void dbiTableRow(const DbFieldRef& r) {
  DbView* v = r.view;
  if (v->vw_flags & DB_VIEW_TABLE_MODE) return dbiNumber(v->vw_order.ordinal);
  // Reached when evaluating something during the count asks for a row number again; the cell is
  // left as it was.
  if (dbiRowGuard) return;
  DbViewTable* t = dbItemTable(v, r.item);
  if (!t) return dbiError(DBI_E_NOT_TABLE);
  const int row = t->vt_currow;
  // Without row positions or a current row the wanted position is 0.
  dbiRowWanted = t->vt_rowpos && row >= 0 ? t->vt_rowpos[row] : 0;
  dbiRowCount = 0;
  ++dbiRowGuard;
  const int ok = vwForEachTableRecord(v, t, dbiRowStep, dbiRowEnd);
  --dbiRowGuard;
  // An early stop is reported by the walk as a failure with the callback's answer in the top cell,
  // so "not ok" with -1 is the success case here.
  if (!ok && calcTop->type == CV_ERROR && calcTop->v.err == -1) return dbiNumber(dbiRowCount);
  // A real error of the walk is passed on with its own code; without a positive code it becomes
  // DBI_E_WALK.
  if (!ok) return dbiError(calcTop->type == CV_ERROR && calcTop->v.err > 0 ? static_cast<int>(calcTop->v.err) : static_cast<int>(DBI_E_WALK));
  dbiError(DBI_E_LOST_ROW);
}

// Fetches the field from the file at the current record's number instead of taking the item's
// value from the view, so the answer is what is stored.
void dbiStored(const DbFieldRef& r) {
  DbHandle* h = nullptr;
  int field = -1;
  if (!dbItemFileField(r.view, r.item, &h, &field) || !h || field < 0) return dbiError(DBI_E_NOT_REF);
  uint8_t state = DB_V_NA;
  // A record number of 0 or less means there is no stored record to read, and the answer is then
  // CV_NA, as it is when the fetch fails.
  const int32_t pos = h->curBuf ? h->curBuf->recNumber : 0;
  if (pos <= 0 || !dbFieldBuf || !dbFieldFetch(h, pos, field, dbFieldBuf, &state)) {
    calcCellRelease();
    calcTop->type = CV_NA;
    return;
  }
  if (state == DB_V_EMPTY) {
    calcCellRelease();
    calcTop->type = CV_BLANK;
  } else if (state == DB_V_NA) {
    calcCellRelease();
    calcTop->type = CV_NA;
  } else if (state == DB_V_ERROR) {
    // An error is stored as its code in the first byte; the unsigned cast keeps codes above 127
    // from turning negative.
    dbiError(static_cast<uint8_t>(dbFieldBuf[0]));
  } else if (dbTypeIsText(h->fields[field].type)) {
    // Ends a text that fills the whole buffer; this needs one byte beyond dbFieldCap.
    dbFieldBuf[dbFieldCap] = 0;
    dbiText(dbFieldBuf);
  } else {
    double x;
    // Copied bytewise because the character buffer need not be aligned for a double.
    std::memcpy(&x, dbFieldBuf, 8);
    dbiNumber(x);
  }
}

// ---- Item information -----------------------------------------------------------------

int dbiLabelPlace(const DbViewItem& it) { return (it.vi_flags & DB_ITEM_LABEL) >> 5; }

// Canvas top, left, bottom, right of an item; false when no table holds a
// column item.
bool dbiItemBox(DbView* v, int n, int box[4]) {
  // A column item has no position entry of its own: its box is worked out from its table's entry.
  // Other items take their own entry, less the room their label uses.
  const DbViewItem& it = v->vw_items[n];
  if (it.vi_flags & DB_ITEM_COLUMN) {
    if (it.vi_pos < 0 || it.vi_pos >= v->vw_ntables || !v->vw_pos) return false;
    const DbViewTable& t = v->vw_tables[it.vi_pos];
    if (t.vt_pos < 0 || t.vt_pos >= v->vw_npos) return false;
    const DbViewPos& p = v->vw_pos[t.vt_pos];
    const int sep = (t.vt_flags & 0x04) ? 1 : 0;
    // Starts one column inside the table's left edge and adds the widths of the earlier columns of
    // the same table, each with its separator. With the table at 10, a separator and earlier
    // widths 8 and 5, left is 11 + 9 + 6 = 26; a width of 4 then ends at 29. This relies on the
    // columns standing in vw_items in their order on screen.
    int left = p.vp_left + 1;
    for (int i = 0; i < n; ++i) {
      const DbViewItem& c = v->vw_items[i];
      if ((c.vi_flags & DB_ITEM_COLUMN) && c.vi_pos == it.vi_pos) left += c.vi_width + sep;
    }
    box[0] = p.vp_top + 1 + ((t.vt_flags & DB_TABLE_FRAMED) ? 1 : 0);
    box[1] = left;
    box[2] = p.vp_bottom;
    box[3] = left + it.vi_width - 1;
    return true;
  }
  if (it.vi_pos < 0 || it.vi_pos >= v->vw_npos || !v->vw_pos) return false;
  const DbViewPos& p = v->vw_pos[it.vi_pos];
  const int place = dbiLabelPlace(it);
  // Label place 1 takes the top row; place 2 takes the label's length and one blank on the left.
  // An item at column 5 labelled "Name" has its value at 5 + 4 + 1 = 10.
  box[0] = p.vp_top + (place == 1 ? 1 : 0);
  box[1] = p.vp_left + (place == 2 ? static_cast<int>(std::strlen(vwItemText(&it, 0))) + 1 : 0);
  box[2] = p.vp_bottom;
  box[3] = p.vp_right;
  return true;
}

// Selectors 7 to 10: the canvas value mapped to the screen; -1 outside the
// window (column items are mapped without the test).
int dbiScreen(DbView* v, int n, int which) {
  // which is an index into the box: 0 top, 1 left, 2 bottom, 3 right. Even ones are measured
  // against the visible rows, odd ones against the visible columns.
  int box[4];
  if (!dbiItemBox(v, n, box)) return -1;
  const bool row = which == 0 || which == 2;
  const int first = row ? v->vw_toprow : v->vw_leftcol;
  const int last = row ? v->vw_botrow : v->vw_rightcol;
  const int origin = v->vw_window ? (row ? v->vw_window->ww_top : v->vw_window->ww_left) : 0;
  const int x = box[which];
  if (v->vw_items[n].vi_flags & DB_ITEM_COLUMN) return x - first + origin - (which == 2 ? 1 : 0);
  if (x < first || x > last) return -1;
  // Canvas column 45 with the window scrolled to column 40 and placed at column 2 is screen column
  // 45 - 40 + 2 = 7.
  return x - first + origin;
}

// The item's texts lie one after another in vi_text, and an offset of 0 means that the text is not
// set.
std::string dbiOffsetText(const DbViewItem& it, int offset) {
  return offset > 0 && it.vi_text ? vwItemText(&it, offset) : "";
}

std::string dbiUnparse(const uint8_t* code, int len) {
  // The returned string is a copy, since the next unparse overwrites the shared buffer. Code that
  // cannot be written as text gives an empty string.
  if (!code || len <= 0 || !dbUnparseExpr(code, static_cast<size_t>(len))) return "";
  return dbUnparseBuf;
}

// The item argument: its index in *view, or -1 (error 18).
int dbiItemArg(const CalcValue* cell, DbView** view) {
  // Accepts an item number or a name. *view starts as the evaluation's view and changes only when
  // a name is resolved to an item of another view, so callers must go on with *view and not with
  // dbiView().
  DbView* v = dbiView();
  *view = v;
  if (cell->type == CV_NUMBER) {
    if (!v || !std::isfinite(cell->v.num)) return -1;
    // Item numbers start at 1 and fractions are dropped, so 3.9 means index 2. The range is tested
    // while the value is still a double, because converting a huge one to int is undefined.
    const double i = std::trunc(cell->v.num) - 1;
    return i >= 0 && i < v->vw_nitems ? static_cast<int>(i) : -1;
  }
  if (!calcIsText(cell) || !cell->v.str.ptr) return -1;
  const char* name = cell->v.str.ptr;
  if (std::strlen(name) >= DBI_NAME_MAX) return -1;  // longer than the name buffer: refused
  if (v) {
    // The view's own items take precedence; only a name not found there goes to the field-name
    // parser.
    const int i = vwFindItem(v, name);
    if (i >= 0) return i;
  }
  if (!dbScanFieldName(name)) return -1;
  DbFieldRef found[1]{};
  DbFieldRef* into = found;
  if (dbParseFieldList(nullptr, &into, -1, 1, 1, 0) < 1 || !found[0].view) return -1;
  *view = found[0].view;
  return found[0].item >= 0 && found[0].item < found[0].view->vw_nitems ? found[0].item : -1;
}

void dbiItemInfo(DbView* v, int n, int sel) {
  const DbViewItem& it = v->vw_items[n];
  DbHandle* h = nullptr;
  int field = -1;
  // True only for an item backed by a field that exists in an opened file; selectors 4 and 13 must
  // not touch h->fields without it.
  const bool isField = dbItemFileField(v, n, &h, &field) && h && field >= 0 && h->fileState &&
                       field < h->fileState->fieldCount;
  const DbItemExpr* expr = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
  const DbItemCalc* calc = it.vi_calc;
  int box[4] = {-1, -1, -1, -1};
  // Missing parts answer 0, -1 or an empty text according to the selector's kind; only an unknown
  // selector is an error.
  switch (sel) {
    case 0: return dbiText(vwItemText(&it, 0));
    case 1: return dbiNumber(vwItemType(v, n));
    case 2: return dbiNumber(vwItemSize(v, n));
    case 3: return dbiNumber(it.vi_width);
    case 4: return dbiNumber(isField && (h->fields[field].flags & 1) ? 1 : 0);
    case 5: return dbiNumber((it.vi_flags & DB_ITEM_COLUMN) ? 1 : 0);
    case 6:
      return dbiText((it.vi_flags & DB_ITEM_COLUMN) && it.vi_pos >= 0 && it.vi_pos < v->vw_ntables
                         ? v->vw_tables[it.vi_pos].vt_name
                         : "");
    // Subtracting 7 gives the box index, so 7 to 10 are top, left, bottom and right on the screen.
    // Selectors 14 to 17 give the same edges on the canvas, whether or not they are in view.
    case 7: case 8: case 9: case 10: return dbiNumber(dbiScreen(v, n, sel - 7));
    case 11: return dbiNumber(it.vi_fileslot);
    case 12: return dbiNumber((it.vi_flags >> 3) & 3);
    case 13: return dbiText(isField ? h->fields[field].name : "");
    case 14: case 15: case 16: case 17:
      if (!dbiItemBox(v, n, box)) return dbiNumber(-1);
      return dbiNumber(box[sel - 14]);
    case 18: return dbiText(dbiOffsetText(it, it.vi_offfield).c_str());
    case 19: return dbiText(dbiOffsetText(it, it.vi_offformat).c_str());
    case 20: return dbiText(dbiOffsetText(it, it.vi_offmask).c_str());
    case 21:
      // The validation is compiled code kept inside vi_text, not a text, so it has a length of its
      // own and is turned back to its typed form.
      return dbiText(it.vi_offvalid > 0 && it.vi_text
                         ? dbiUnparse(reinterpret_cast<const uint8_t*>(it.vi_text) + it.vi_offvalid, it.vi_validlen)
                               .c_str()
                         : "");
    case 22:
      if (!expr) return dbiNumber(0);
      // Both bits must be tested first, since a value with both set would also pass the test for
      // 0x08 alone. An item without an expression gives 0.
      return dbiNumber((expr->ie_words[0] & 0x28) == 0x28 ? 3 : (expr->ie_words[0] & 0x08) ? 2 : 1);
    case 23: return dbiText(expr && expr->ie_source ? expr->ie_source : "");
    case 24:
      // Only the first condition is reported. Its kind is raised by one so that 0 can mean no
      // condition.
      return dbiNumber(calc && calc->ic_ncond > 0 && calc->ic_conds ? (calc->ic_conds[0].ic_kind & 3) + 1 : 0);
    case 25:
      return dbiText(calc && calc->ic_ncond > 0 && calc->ic_conds
                         ? dbiUnparse(calc->ic_conds[0].ic_code, calc->ic_conds[0].ic_codelen).c_str()
                         : "");
    case 26: return dbiNumber((it.vi_flags & DB_ITEM_OPTION8) ? 1 : 0);
    case 27: return dbiNumber(dbiLabelPlace(it));
    // A colour byte holds two values of four bits: 0x17 answers 7 here and 1 for the next
    // selector. The current colour is split the same way.
    case 28: return dbiNumber(it.vi_colour & 0x0F);
    case 29: return dbiNumber(it.vi_colour >> 4);
    case 30: return dbiNumber(it.vi_curcolour & 0x0F);
    case 31: return dbiNumber(it.vi_curcolour >> 4);
    case 32:
    case 33: {
      // A calculated value looked up in another file: its file and second text.
      if (!expr || !(expr->ie_words[0] & 0x20)) return dbiText("");
      if (sel == 33) return dbiText(dbiOffsetText(it, it.vi_offfield).c_str());
      const int slot = it.vi_fileslot;
      DbHandle* other = slot < v->vw_nfiles && v->vw_files ? v->vw_files[slot] : nullptr;
      return dbiText(other && other->fileState ? other->fileState->stem : "");
    }
    default: return dbiError(DBI_E_RANGE);
  }
}

// ---- Texts and boxes ---------------------------------------------------------------------

void dbiElementInfo(DbView* v, const CalcValue* elem, int sel) {
  // elem is the top cell, which the answer overwrites, so the element number is taken out of it
  // before anything is written.
  if (!v || elem->type != CV_NUMBER || !std::isfinite(elem->v.num)) return dbiError(DBI_E_RANGE);
  // Elements are numbered from 1, as items are.
  const double i = std::trunc(elem->v.num) - 1;
  if (i < 0 || i >= v->vw_ntexts || !v->vw_texts) return dbiError(DBI_E_RANGE);
  const int e = static_cast<int>(i);
  const DbViewText& t = v->vw_texts[e];
  const bool text = t.vx_flags & 0x01;
  switch (sel) {
    // The text bit decides first; without it, either of the bits in 0x06 gives 0 and neither gives
    // 2.
    case 0: return dbiNumber(text ? 1 : (t.vx_flags & 0x06) ? 0 : 2);
    case 1: return dbiText(text && t.vx_text ? t.vx_text : "");
    case 2: case 3: case 4: case 5: {
      const int kind = text ? DB_POS_TEXT : DB_POS_BOX;
      // An element does not know its position entry, so the entries are searched for one of its
      // kind that points back to its index. None found gives 0.
      for (int p = 0; v->vw_pos && p < v->vw_npos; ++p) {
        const DbViewPos& pos = v->vw_pos[p];
        if ((pos.vp_kind & 7) != kind || pos.vp_index != e) continue;
        const int part[4] = {pos.vp_top, pos.vp_left, pos.vp_bottom, pos.vp_right};
        return dbiNumber(part[sel - 2]);
      }
      return dbiNumber(0);
    }
    case 6: return dbiNumber(t.vx_colour & 0x0F);
    case 7: return dbiNumber((t.vx_colour >> 4) & 0x0F);
    default: return dbiError(DBI_E_RANGE);
  }
}

// ---- View information ---------------------------------------------------------------------

// The relation of file slot n (1..files-1) when it is active; null otherwise.
DbViewRelation* dbiRelation(DbView* v, int n) {
  if (n < 1 || n >= v->vw_nfiles || !v->vw_rels) return nullptr;
  // Slot 0 has no relation, so the array starts with slot 1: file slot 3 uses vw_rels[2].
  DbViewRelation* r = &v->vw_rels[n - 1];
  return (r->vr_flags & DB_REL_KEYED) ? r : nullptr;
}

// The link items (fields false) or the key fields they link to, joined by ";".
void dbiLinks(DbView* v, int n, bool fields) {
  DbViewRelation* r = dbiRelation(v, n);
  if (!r || !r->vr_linkitems) return dbiText("");
  DbKeyCtxSave saved;
  // Selecting the link's key may change the key context, so the context is saved around it and the
  // caller's key work goes on undisturbed.
  dbKeyCtxSave(&saved);
  DbKeyDef* k = dbLinkKeySelect(v, r);
  dbKeyCtxRestore(&saved);
  if (!k) return dbiText("");
  std::string list;
  DbHandle* h = dbViewHandle(v, n);
  const int count = dbLinkItemCount(r->vr_linkitems);
  for (int i = 0; i < count; ++i) {
    std::string name;
    if (fields) {
      // Link item i pairs with key segment i, so the list ends where the key has no further
      // segment. Any index out of range also ends it, keeping the names gathered so far.
      if (i >= k->segCount || !h || !h->fileState) break;
      const int f = k->segFields[i];
      if (f < 0 || f >= h->fileState->fieldCount) break;
      name = h->fields[f].name;
    } else {
      const int item = r->vr_linkitems[i];
      if (item < 0 || item >= v->vw_nitems) break;
      name = vwItemText(&v->vw_items[item], 0);
    }
    if (!dbiJoin(list, name, ";", DBI_LIST_MAX)) break;
  }
  dbiText(list.c_str());
}

// Selectors up to 20 are about the view itself; from 1000 up, the thousands choose the question
// and the rest the file slot.
void dbiViewInfo(DbView* v, const CalcValue* selCell) {
  // The limit keeps the conversion to int below within range.
  if (selCell->type != CV_NUMBER || !std::isfinite(selCell->v.num) || std::fabs(selCell->v.num) > 1e6)
    return dbiError(DBI_E_RANGE);
  const int sel = static_cast<int>(std::trunc(selCell->v.num));
  // Without a view, selectors up to 20 answer 0, even those that otherwise give a text, and larger
  // ones an empty text.
  if (!v) return sel <= 20 ? dbiNumber(0) : dbiText("");
  const DbViewWindow* w = v->vw_window;
  switch (sel) {
    case 0: return dbiNumber(v->vw_twin ? 1 : 0);
    case 1: return dbiNumber(v->vw_nitems);
    case 2: return dbiNumber(v->vw_order.kind);
    case 3: {
      const char* name = v->vw_order.kind == DB_ORDER_KEY ? vwFileFieldName(v, v->vw_order.keyField) : nullptr;
      return dbiText(name ? name : "");
    }
    case 4: return dbiText(v->vw_order.kind == DB_ORDER_SELECTION ? v->vw_order.selName : "");
    case 5: {
      if (v->vw_flags & DB_VIEW_TABLE_MODE) return dbiText("");
      std::string list;
      for (int i = 0; i < v->vw_ntables; ++i) {
        std::string piece = "<";
        // Reads at most 16 characters, so a name that fills its field without an end byte is not
        // overrun. Tables "Lines" and "Notes" give "<Lines> <Notes>".
        piece.append(v->vw_tables[i].vt_name, strnlen(v->vw_tables[i].vt_name, 16)).push_back('>');
        if (!dbiJoin(list, piece, " ", DBI_TEXT_BUF - 1)) break;
      }
      return dbiText(list.c_str());
    }
    case 6:
      return dbiText(dbCurTable && !(v->vw_flags & DB_VIEW_TABLE_MODE) && v == dbCurView ? dbCurTable->vt_name : "");
    case 7: return dbiNumber((v->vw_flags & DB_VIEW_ENTRY) ? 1 : 0);
    case 8: return dbiNumber(v->vw_flags2 & 1);
    case 9:
      return dbiText(v->vw_order.kind == DB_ORDER_SELECTION && v->vw_order.selFile ? v->vw_order.selFile->path : "");
    case 10: return dbiNumber(v->vw_toprow);
    case 11: return dbiNumber(v->vw_leftcol);
    case 12: return dbiNumber(v->vw_botrow);
    case 13: return dbiNumber(v->vw_rightcol);
    case 14: return dbiNumber(v->vw_rows);
    case 15: return dbiNumber(v->vw_cols);
    case 16: return dbiNumber(w ? w->ww_top : 0);
    case 17: return dbiNumber(w ? w->ww_left : 0);
    case 18: return dbiNumber(v->vw_nfiles);
    case 19: return dbiNumber(v->vw_ntexts);
    case 20: return dbiNumber(v->vw_ntables);
    default: break;
  }
  // 4002 asks question 4 about slot 2. Groups 4 and 5 concern relations, which slot 0 does not
  // have.
  const int group = sel / 1000, n = sel % 1000;
  if (sel < 1000 || group > 11 || n >= DBI_SLOTS || ((group == 4 || group == 5) && n == 0))
    return dbiError(DBI_E_RANGE);
  DbHandle* h = n < v->vw_nfiles && v->vw_files ? v->vw_files[n] : nullptr;
  const DbFileState* fs = h ? h->fileState : nullptr;
  // An unused slot within the range is no error: groups 2 to 6 answer 0 for it and the others an
  // empty text.
  const bool numberWhenMissing = group >= 2 && group <= 6;
  if (!fs) return numberWhenMissing ? dbiNumber(0) : dbiText("");
  // Only a kit database with a server name counts as lying on a server; for the rest, groups 7 and
  // 8 are empty and the kind is not raised.
  const bool server = fs->storageKind == DB_STORE_KIT && fs->serverName[0];
  switch (group) {
    case 1: return dbiText(fs->stem);
    case 2: {
      const std::string mine = dbiFolder(fs->dataFile.path), view = dbiFolder(v->vw_name);
      // Empty when the database lies in the same folder as the view file; otherwise its folder,
      // without the closing separator.
      return dbiText(mine == view ? "" : mine.c_str());
    }
    case 4: return dbiLinks(v, n, false);
    case 5: return dbiLinks(v, n, true);
    // A kit database on a server reports its storage kind plus one, which tells it from a local
    // one.
    case 6: return dbiNumber(fs->storageKind + (server ? 1 : 0));
    case 7: return dbiText(server ? fs->serverName : "");
    case 8: return dbiText(server ? fs->userName : "");
    // Groups 3 and 9 to 11 end here.
    default:
      // The file descriptions the record printing stores; none is stored.
      return dbiText("");
  }
}

}  // namespace

// Works in place on the calculation stack: the argument's cell becomes the answer. Codes 80 and
// 221 also take an argument count from the code stream; the others read nothing from it.
// Out-of-range arguments still return 1, with the error in the cell.
int dbFieldInfoFunc(int code, CalcCursor* cursor) {
  if (superModule != 3) {
    dbiError(4);
    return 0;
  }
  if (code == 80 || code == 221) {
    // The count byte must be there and be 1 or 2; otherwise 0 is returned and the argument cells
    // stay as they were.
    if (cursor->cur >= cursor->end) return 0;
    const int count = *cursor->cur++;
    if (count < 1 || count > 2) return 0;
    // With one argument the selector is 0, which for an item means its name.
    int sel = 0;
    if (count == 2) {
      // The selector was pushed last, so it is read and popped first, which brings the item or
      // element to the top. An unusable one becomes -1, which no case accepts, and so ends as a
      // range error.
      sel = calcTop->type == CV_NUMBER && std::isfinite(calcTop->v.num) && std::fabs(calcTop->v.num) < 1e6
                ? static_cast<int>(std::trunc(calcTop->v.num))
                : -1;
      calcPop();
    }
    if (code == 221) {
      dbiElementInfo(dbiView(), calcTop, sel);
      return 1;
    }
    DbView* v = nullptr;
    // v may come back as another view than the one evaluated, so the item index is only valid
    // together with it.
    const int n = dbiItemArg(calcTop, &v);
    if (n < 0 || !v) {
      dbiError(DBI_E_RANGE);
      return 1;
    }
    dbiItemInfo(v, n, sel);
    return 1;
  }
  if (code == 78) {
    dbiViewInfo(dbiView(), calcTop);
    return 1;
  }
  DbFieldRef r{};
  // Tested before the argument, so an unknown code is reported as such even when the reference is
  // bad too.
  if (code != 66 && code != 67 && code != 69) {
    dbiError(DBI_E_BAD_CODE);
    return 1;
  }
  if (!dbiOneRef(&r)) {
    dbiError(DBI_E_NOT_REF);
    return 1;
  }
  // 66 gives the row number in the table, 67 the value stored in the file, and 69 the item as the
  // view formats it.
  if (code == 66)
    dbiTableRow(r);
  else if (code == 67)
    dbiStored(r);
  else
    dbiText(vwFormatItem(r.view, r.item, 0));
  return 1;
}

const char* dbScreenItemName(int row, int col) {
  DbView* v = dbCurView;
  if (!v) return "";
  const int n = vwItemAt(v, row, col, 0, 0);
  // The pointer is passed on as vwItemText gives it, not copied, so it should be used before the
  // view changes.
  return n >= 0 && n < v->vw_nitems ? vwItemText(&v->vw_items[n], 0) : "";
}

// buffer must hold DBI_LIST_MAX characters and the end byte.
int dbModuleText(char* buffer, int k) {
  std::string list;
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    // Views with neither positions nor objects have nothing in them and are left out.
    if (v->vw_npos <= 0 && v->vw_nobjects == 0) continue;
    const std::string name = k == 1 ? dbiBase(v->vw_name) : k == 2 ? std::string(v->vw_name) : dbiStem(v->vw_name);
    if (name.empty()) continue;
    // Whole names compared, ignoring case: a name inside a longer one is no repeat.
    bool seen = false;
    // The list is taken apart at its blanks and each piece compared with the new name.
    for (size_t at = 0; at < list.size();) {
      size_t end = list.find(' ', at);
      if (end == std::string::npos) end = list.size();
      if (strCompareNoCase(list.substr(at, end - at).c_str(), name.c_str()) == 0) seen = true;
      at = end + 1;
    }
    if (seen) continue;
    // The first name that does not fit ends the list, even if a shorter one further on would still
    // have fitted.
    if (!dbiJoin(list, name, " ", DBI_LIST_MAX)) break;
  }
  std::memcpy(buffer, list.c_str(), list.size() + 1);
  return 1;
}

// Yes-or-no answers are returned; names go into buffer and return 0. The buffer is emptied first,
// so it holds a valid text after each call, and it needs room for 1024 bytes.
int dbModuleInfo(int n, char* buffer) {
  buffer[0] = 0;
  DbView* v = dbCurView;
  if (!v) return 0;
  auto put = [&](const std::string& s) {
    // Longer names are cut to 1023 characters, leaving room for the end byte.
    const size_t len = s.size() < 1023 ? s.size() : 1023;
    std::memcpy(buffer, s.c_str(), len);
    buffer[len] = 0;
  };
  switch (n) {
    case 0: return 0;  // one window at a time on this platform: never split
    case 1: return (v->vw_flags & DB_VIEW_FRAMED) ? 1 : 0;
    case 2: return v->vw_window ? 1 : 0;
    case 3: put(dbiStem(v->vw_name)); return 0;
    case 4: put(dbiBase(v->vw_name)); return 0;
    case 5: put(v->vw_name); return 0;
    default: return 0;
  }
}
