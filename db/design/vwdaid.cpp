// Entry aids of view items in the designer: choices laid out on the menu line
// over the item's own rectangle, choices offered in a list, and lookups that
// take the value from another database file of the view. A refusal or Escape
// leaves the item as it was (records made for the command are freed again);
// every change sets the changed mark.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "db/design/vwdband.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdshared.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbup.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwentry.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/textedit.h"

namespace {

// Height in rows of the window first proposed for a new lookup. vwLookupDefine takes half of it on
// each side of the middle row, so 9 / 2 = 4 gives four rows above, the middle one and four below.
enum : int { LOOKUP_ROWS = 9 };

// The command's state: whether the stream's kind byte was 3 (the present kind kept).
int kindKept;

int labelKind(const DbViewItem* it) { return (it->vi_flags & DB_ITEM_LABEL) >> 5; }  // 1 above, 2 left
int nameLength(const DbViewItem* it) { return static_cast<int>(std::strlen(vwItemText(it, 0))); }
// Null for a column and for a position index outside the view's table. Callers take null to mean
// that the item has no rectangle to resize, not that something failed.
DbViewPos* posOf(DbView* view, const DbViewItem* it) {
  return !isColumn(it) && view->vw_pos && it->vi_pos >= 0 && it->vi_pos < view->vw_npos ? &view->vw_pos[it->vi_pos]
                                                                                          : nullptr;
}

// The choice text of an aid that is no lookup, "" when there is none.
const char* choiceText(const DbItemExpr* e) {
  // For a lookup the same ie_code bytes hold the names of the shown fields, so they must not be
  // read as choices.
  return e && e->ie_code && !(e->ie_words[0] & VW_AID_LOOKUP) ? reinterpret_cast<const char*>(e->ie_code) : "";
}

// A typed text without the blanks the editor leaves at the ends of lines and
// without empty lines at its end.
std::string trimLines(const std::string& text) {
  // '~' separates the lines. "Yes  ~No ~~" first becomes "Yes~No~~", and the closing loop then
  // cuts it to "Yes~No". The scan runs one step past the end so that the last line is trimmed and
  // added too.
  std::string out, line;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '~') {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line;
      if (i < text.size()) out += '~';
      line.clear();
    } else {
      line += text[i];
    }
  }
  while (!out.empty() && out.back() == '~') out.pop_back();
  return out;
}

// Sets the item's rectangle for a menu-line choice of rows x cols (each less
// one) from the value origin: 1, or 0 when the free room does not reach.
int menuRectangle(DbView* view, DbViewItem* it, int originRow, int originCol, int rows, int cols) {
  DbViewPos* p = posOf(view, it);
  // A column has no rectangle of its own; this counts as success and its width stays as it is.
  if (!p) return 1;
  int lastRow = 0, lastCol = 0;
  // The free room is measured from the view's cursor, so the caller has to place it on the value
  // origin first. Nothing is changed before the test below, so a 0 leaves rectangle and width as
  // they were.
  vwFreeSpace(view, &lastRow, &lastCol, it->vi_pos, 0);
  if (lastRow < originRow + rows || lastCol < originCol + cols) return 0;
  // The rectangle covers the label as well as the choices, while vi_width counts the value cells
  // alone. With vp_left 10, a label of 4 characters on the left and cols 8, the value starts at
  // column 15, vp_right becomes 10 + 8 + 5 = 23 and the width 23 - 15 + 1 = 9.
  p->vp_bottom = static_cast<int16_t>(p->vp_top + rows + (labelKind(it) == 1 ? 1 : 0));
  p->vp_right = static_cast<int16_t>(p->vp_left + cols + (labelKind(it) == 2 ? nameLength(it) + 1 : 0));
  it->vi_width = static_cast<int16_t>(p->vp_right - originCol + 1);
  return 1;
}

// Edits a list's choices in the multi-line editor over the view's window.
char* listEdit(DbView* view, const char* start) {
  // The text that comes back belongs to the caller, who frees it with memFree. Null means the edit
  // was abandoned, which vwEntryAid keeps apart from an empty text.
  scrPutStringEol(msgGetText(VDM_CHOICE_PROMPT, nullptr), uiColour(ROLE_BACKGROUND), uiMenuRow(), 1);
  const DbViewWindow* w = view->vw_window;
  EdParams p{};
  p.ed_title = msgGetText(VDM_CHOICE_TITLE, nullptr);
  p.ed_frame = 1;
  // Without a window on the view the editor takes the area given by the screen layout.
  p.ed_row = w ? w->ww_top : static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW]);
  p.ed_col = w ? w->ww_left : static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL]);
  p.ed_row2 = w ? w->ww_bottom : static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW]);
  p.ed_col2 = w ? w->ww_right : static_cast<int16_t>(ScreenLayout[LAY_LAST_COL]);
  p.ed_attr = static_cast<int16_t>(uiColour(ROLE_STANDARD));
  p.ed_maxlines = 14000;
  p.ed_maxlen = 255;
  p.ed_text = start;
  p.ed_keyhook = edModuleKeyHook;
  p.ed_interactive = 1;
  char* r = vwDsgUp.editText(&p);
  if (r) repaintStatus();
  return r;
}

// The field length of a database field in its file's definition.
int fieldLength(DbView* view, int item) {
  DbHandle* h = nullptr;
  int f = -1;
  // When the item can't be traced to a field of an open file, its present width stands in for the
  // length.
  if (dbItemFileField(view, item, &h, &f) && h && f >= 0 && f < h->fileState->fieldCount) return h->fields[f].length;
  return view->vw_items[item].vi_width;
}

// Removes the aid with its texts and gives a menu-line item its plain field rectangle back.
// Returns 0, with nothing changed, when the item has no aid.
int aidDelete(DbView* view, int item) {
  DbViewItem* it = itemOf(view, item);
  DbItemCalc* c = it->vi_calc;
  if (!(it->vi_flags & DB_ITEM_AID) || !c || !c->ic_expr) return 0;
  // Kept aside because the expression is freed below, yet the kind of aid still decides what has
  // to be put right afterwards.
  const uint16_t flags = c->ic_expr->ie_words[0];
  memFree(&c->ic_expr->ie_code);
  memFree(&c->ic_expr->ie_source);
  memFree(&c->ic_expr);
  it->vi_flags = static_cast<uint16_t>(it->vi_flags & ~DB_ITEM_AID);
  calcDropIfEmpty(it);
  // Runs after the item has lost its aid, so that the lookup just removed no longer counts for the
  // file marks.
  if (flags & VW_AID_LOOKUP) vwMarkCalcFiles(view);
  // Lookups carry VW_AID_LIST too, so this holds for menu-line choices alone, the one kind that
  // reshaped the item's rectangle.
  if (!(flags & VW_AID_LIST) && (it->vi_flags & DB_ITEM_FIELD)) {
    if (DbViewPos* p = posOf(view, it)) {
      // Back to one row of the field's length (the label row kept).
      it->vi_width = static_cast<int16_t>(fieldLength(view, item));
      p->vp_bottom = static_cast<int16_t>(p->vp_top + (labelKind(it) == 1 ? 1 : 0));
      // The last column is inclusive: vp_left 5 and a field of length 8 end at 12, or at 17 with a
      // label of 4 characters on the left.
      p->vp_right = static_cast<int16_t>(p->vp_left + it->vi_width + (labelKind(it) == 2 ? nameLength(it) + 1 : 0) - 1);
      vwRedraw(view, 1);
    }
  }
  vwCursorStatus();
  vwMarkChanged();
  return 1;
}

}  // namespace

// Measures a choice text whose lines are separated by '~'. Choices are separated by ';' in list
// mode and by a blank on the menu line, so a list choice may contain blanks. Both results are one
// less than the real size, and they are left unset when 0 is returned. An empty text gives 0
// without a message.
int vwChoiceLayout(const char* text, int* rows, int* cols, int listMode) {
  if (!text || !*text) return 0;
  const char sep = listMode ? ';' : ' ';
  int lines = 1, widest = 0, sum = 0, choices = 0;
  int chars = 0, words = 1;
  for (const char* p = text;; ++p) {
    if (*p == '~' || *p == 0) {
      // Each choice takes two cells besides its characters. The menu text "Yes No~Maybe" has lines
      // of 5 + 4 = 9 and 5 + 2 = 7 cells, which gives rows 1 and cols 8.
      const int width = chars + 2 * words;
      widest = std::max(widest, width);
      sum += width;
      choices += words;
      if (*p == 0) break;
      ++lines;
      chars = 0;
      words = 1;
      continue;
    }
    if (*p == sep) {
      ++words;
      while (p[1] == ' ') ++p;  // blanks after a separator
      continue;
    }
    ++chars;
  }
  // The two modes have different limits: a list is bounded by its number of choices, where an
  // empty line counts as one, and a menu line by the summed width of all its lines.
  if (listMode && choices > VW_CHOICE_MAX) {
    error(VDM_AID_MANY);
    return 0;
  }
  if (!listMode && sum >= VW_CHOICE_TEXT) {
    error(VDM_AID_LONG);
    return 0;
  }
  *rows = lines - 1;
  *cols = widest - 1;
  return 1;
}

// Fits a proposed rectangle to the item's menu-line choices. Items without such choices return 1
// with the rectangle untouched; 0 means that there is no usable text or too little room, and then
// neither rectangle nor width has changed.
int vwChoiceResize(DbView* view, DbViewItem* it, DbViewPos* rect) {
  if (!it || !rect || !(it->vi_flags & DB_ITEM_AID) || (it->vi_flags & DB_ITEM_CALC)) return 1;
  const DbItemExpr* e = it->vi_calc ? it->vi_calc->ic_expr : nullptr;
  if (e && (e->ie_words[0] & VW_AID_LIST)) return 1;
  const char* text = choiceText(e);
  int rows = 0, cols = 0;
  if (!*text || !vwChoiceLayout(text, &rows, &cols, 0)) return 0;
  // The room is measured from the rectangle's first cell; the choices start
  // at the value's first cell, after a label on the left or below one above.
  const int16_t row = view->vw_currow, col = view->vw_curcol;
  // The cursor is lent to vwFreeSpace as its starting cell and put back straight after the call.
  view->vw_currow = rect->vp_top;
  view->vw_curcol = rect->vp_left;
  int lastRow = 0, lastCol = 0;
  vwFreeSpace(view, &lastRow, &lastCol, -1, 0);
  view->vw_currow = row;
  view->vw_curcol = col;
  const int above = labelKind(it) == 1 ? 1 : 0, left = labelKind(it) == 2 ? nameLength(it) + 1 : 0;
  const int originRow = rect->vp_top + above, originCol = rect->vp_left + left;
  if (lastRow < originRow + rows || lastCol < originCol + cols) return 0;
  rect->vp_bottom = static_cast<int16_t>(rect->vp_top + rows + above);
  rect->vp_right = static_cast<int16_t>(rect->vp_left + cols + left);
  it->vi_width = static_cast<int16_t>(rect->vp_right - originCol + 1);
  return 1;
}

// Asks for the file, the shown fields, the field whose value is taken and the window, in that
// order. The item must already have its expression record. The record is written only after the
// window has been accepted, so each earlier return leaves the old lookup whole. Setting the
// lasting aid flags is left to vwEntryAid.
int vwLookupDefine(int item, int keepFile) {
  DbView* view = dbCurView;
  DbViewItem* it = itemOf(view, item);
  DbItemExpr* e = it && it->vi_calc ? it->vi_calc->ic_expr : nullptr;
  if (!e) return 0;
  // 1. The file.
  const char* name = prmText();
  int slot = 128;
  // The old file is kept only if the kind was kept as well and no file name was given; a name that
  // is given wins.
  if (keepFile && kindKept && (!name || !*name))
    slot = e->ie_words[5];
  else if (name && *name)
    slot = dbViewFileIndex(name);
  if (slot < 0 || slot >= view->vw_nfiles || !vwDsg.sources || slot >= vwDsg.tableCap) {
    error(VDM_NO_STD_VIEW);
    return 0;
  }
  DbView* src = vwDsg.sources[slot];
  if (!src) {
    error(VDM_LOOKUP_NO_SOURCE);
    return 0;
  }
  // The old field texts name fields of the old file, so they are offered again only while the file
  // stays the same.
  const bool sameFile = keepFile && e->ie_words[5] == slot;
  // 2, 3. The fields the lookup shows.
  const bool desc = uiUp.descLineOn && uiUp.descLineOn();
  DbView* designed = view;
  // The field pickers work on the current view, so the lookup's source view takes that place for a
  // while. Each return before the switch back has to restore dbCurView itself.
  dbCurView = src;
  if (desc) scrPutStringEol(msgGetText(VDM_LOOKUP_FIELDS_DESC, nullptr), uiColour(ROLE_INV_STANDARD), uiDescRow(), 1);
  scrPutStringEol(msgGetText(VDM_LOOKUP_FIELDS, nullptr), uiColour(ROLE_BACKGROUND), uiMenuRow(), 1);
  char shown[256] = "";
  if (sameFile && e->ie_code) std::snprintf(shown, sizeof shown, "%s", reinterpret_cast<const char*>(e->ie_code));
  // The picker answers the text and how many fields it names; the fields
  // themselves are read from the text against the lookup's view.
  int nshown = vwDsgUp.pickField(nullptr, shown, nullptr, 0, 0, 0, 0);
  // Escape cancels the command, while an empty answer without Escape is allowed and later falls
  // back to the field whose value is taken.
  if (nshown <= 0 && keyCurrent == KEY_ESC) {
    dbCurView = designed;
    error(VDM_NO_FIELD_PICKED);
    return 0;
  }
  if (nshown <= 0) shown[0] = 0;  // none: the list shows the field whose value is taken
  // 4. The field whose value is taken.
  if (desc) scrPutStringEol(msgGetText(VDM_LOOKUP_KEY_DESC, nullptr), uiColour(ROLE_INV_STANDARD), uiDescRow(), 1);
  scrPutStringEol(msgGetText(VDM_LOOKUP_KEY, nullptr), uiColour(ROLE_BACKGROUND), uiMenuRow(), 1);
  char key[256] = "";
  if (sameFile && e->ie_source) std::snprintf(key, sizeof key, "%s", e->ie_source);
  const int nkey = vwDsgUp.pickField(nullptr, key, nullptr, 1, 0, 0, 0);
  if (nkey <= 0 || !key[0]) {
    dbCurView = designed;
    if (!shown[0]) error(VDM_NO_FIELD_PICKED);
    return 0;
  }
  if (!shown[0]) std::snprintf(shown, sizeof shown, "%s", key);
  // The window holds every shown field and a blank after each, inside its frame.
  DbFieldRef refs[VW_LINK_FIELDS_MAX] = {};
  DbFieldRef* into = refs;
  DbView* lookIn[1] = {src};
  nshown = dbScanFieldName(shown) ? dbParseFieldList(lookIn, &into, 1, VW_LINK_FIELDS_MAX, 1, 0) : 0;
  // Starts at 1 and adds each field's width plus one blank: fields of 10 and 8 cells need 1 + 11 +
  // 9 = 21. No field counts for more than the columns of the source view.
  int width = 1;
  for (int i = 0; i < nshown && i < VW_LINK_FIELDS_MAX; ++i) {
    const int n = refs[i].item;
    if (n < 0 || n >= src->vw_nitems) continue;
    const DbViewItem& f = src->vw_items[n];
    const int type = (f.vi_flags & DB_ITEM_TYPE) >> 10;
    int w = type == DB_T_DATE || type == DB_T_TIME ? vwItemDisplayWidth(&f) : vwItemSize(src, n);
    if (src->vw_cols > 0) w = std::min(w, int{src->vw_cols});
    width += std::max(w, 0) + 1;
  }
  // 5. The lookup window.
  dbCurView = designed;
  DbViewPos band{};
  if (keepFile) {
    band = DbViewPos{static_cast<int16_t>(e->ie_words[2]), static_cast<int16_t>(e->ie_words[3]),
                     static_cast<int16_t>(e->ie_words[7]), static_cast<int16_t>(e->ie_words[8]), 0, 0, 0};
  } else {
    // A new window is centred in the visible part of the view. With columns 0 to 79 and a width of
    // 21 the centre is 39, so it runs from 29 to 49. A width that fills the view or exceeds it
    // takes all the visible columns.
    const int middle = (view->vw_toprow + view->vw_botrow) / 2;
    const int centre = (view->vw_leftcol + view->vw_rightcol) / 2;
    const int visible = view->vw_rightcol - view->vw_leftcol + 1;
    int left = view->vw_leftcol, right = view->vw_rightcol;
    if (width < visible) {
      left = std::max<int>(centre - width / 2, view->vw_leftcol);
      right = left + width - 1;
      if (right > view->vw_rightcol) {
        right = view->vw_rightcol;
        left = right - width + 1;
      }
    }
    band = DbViewPos{static_cast<int16_t>(middle - LOOKUP_ROWS / 2), static_cast<int16_t>(left),
                     static_cast<int16_t>(middle + LOOKUP_ROWS / 2), static_cast<int16_t>(right), 0, 0, 0};
  }
  // While the window is being placed the item is flagged as a lookup and the cursor sits on the
  // band's lower right corner. Cursor and both flag words are restored before the answer is looked
  // at, so a cancelled placement leaves no trace.
  const int16_t row = view->vw_currow, col = view->vw_curcol;
  const uint16_t itemFlags = it->vi_flags, exprFlags = e->ie_words[0];
  view->vw_currow = band.vp_bottom;
  view->vw_curcol = band.vp_right;
  it->vi_flags |= DB_ITEM_AID;
  e->ie_words[0] = static_cast<uint16_t>(e->ie_words[0] | VW_AID_LOOKUP | VW_AID_LIST);
  repaintStatus();
  if (!dbCurTable && desc)
    scrPutStringEol(msgGetText(VDM_LOOKUP_PLACE, nullptr), uiColour(ROLE_INV_STANDARD), uiDescRow(), 1);
  band.vp_index = VW_BAND_MOVESIZE;
  const int taken = vwBand(view, &band, uiColour(ROLE_STANDARD), 0);
  view->vw_currow = row;
  view->vw_curcol = col;
  it->vi_flags = itemFlags;
  e->ie_words[0] = exprFlags;
  if (!taken) return 0;
  // 6.
  char* code = memStrDup(shown);
  // Both copies are made before the old texts are freed, so running out of memory keeps the old
  // lookup intact.
  char* source = memStrDup(key);
  if (!code || !source) {
    memFree(&code);
    memFree(&source);
    error(VDM_NO_MEMORY);
    return 0;
  }
  // Words 2, 3, 7 and 8 hold the window's top, left, bottom and right, and word 5 the file slot. A
  // later edit reads them back as its starting values.
  e->ie_words[2] = static_cast<uint16_t>(band.vp_top);
  e->ie_words[3] = static_cast<uint16_t>(band.vp_left);
  e->ie_words[7] = static_cast<uint16_t>(band.vp_bottom);
  e->ie_words[8] = static_cast<uint16_t>(band.vp_right);
  e->ie_words[5] = static_cast<uint16_t>(slot);
  if (view->vw_filemarks) view->vw_filemarks[slot] |= 0x40;
  memFree(&e->ie_code);
  memFree(&e->ie_source);
  e->ie_code = reinterpret_cast<uint8_t*>(code);
  e->ie_source = source;
  // The first file has no relation, so that of slot 3 is entry 2. Where no link item is set, the
  // relation's lowest flag bit is cleared.
  if (slot > 0 && view->vw_rels && slot - 1 < view->vw_nfiles - 1) {
    DbViewRelation& r = view->vw_rels[slot - 1];
    if (!r.vr_linkitems || r.vr_linkitems[0] < 0) r.vr_flags = static_cast<uint16_t>(r.vr_flags & ~1u);
  }
  return 1;
}

// Adds, edits or deletes the aid of an item in the current view. Adding and editing share one
// path: make the records that are lacking, read the kind from the command stream, let the user
// define the aid, then either keep it or undo everything at the end. Returns 1 when the item was
// changed.
int vwEntryAid(int item, int mode) {
  DbView* view = dbCurView;
  DbViewItem* it = itemOf(view, item);
  if (!it) return 0;
  if (mode == VW_PROP_DELETE) return aidDelete(view, item);
  const bool editing = mode == VW_PROP_EDIT;
  // 1.
  if (it->vi_flags & DB_ITEM_CALC) {
    error(VDM_CALC_HAS_AID);
    return 0;
  }
  if (!editing && (it->vi_flags & DB_ITEM_AID)) {
    error(VDM_AID_EXISTS);
    return 0;
  }
  // 2.
  const int16_t cursorRow = view->vw_currow, cursorCol = view->vw_curcol;
  // The cursor is moved to the item to learn the cell where its value starts; for a column the
  // present cursor cell serves instead. The old position is saved first for the ways out that
  // change nothing.
  vwCheckPos(view, item);
  if (!isColumn(it)) vwCursorToItem(view, item);
  const int originRow = view->vw_currow, originCol = view->vw_curcol;
  // 3.
  if (editing && (!(it->vi_flags & DB_ITEM_AID) || !it->vi_calc || !it->vi_calc->ic_expr)) {
    view->vw_currow = cursorRow;
    view->vw_curcol = cursorCol;
    error(VDM_AID_NONE);
    return 0;
  }
  // These two marks record what was allocated for this command, so that a failure frees those
  // records and not ones the item already had.
  const bool newCalc = !it->vi_calc;
  if (newCalc && !vwItemCalcAlloc(view, it)) {
    error(VDM_NO_MEMORY);
    return 0;
  }
  const bool newExpr = !it->vi_calc->ic_expr;
  if (newExpr) it->vi_calc->ic_expr = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
  DbItemExpr* e = it->vi_calc->ic_expr;
  if (!e) {
    calcDropIfEmpty(it);
    error(VDM_NO_MEMORY);
    return 0;
  }
  // 4.
  const uint16_t savedFlags = e->ie_words[0];
  const bool wasLookup = (it->vi_flags & DB_ITEM_AID) && (savedFlags & VW_AID_LOOKUP);
  // Lookup is tested first because a lookup has the list bit set as well.
  const int present = (savedFlags & VW_AID_LOOKUP) ? 2 : (savedFlags & VW_AID_LIST) ? 1 : 0;
  e->ie_words[0] = static_cast<uint16_t>(e->ie_words[0] & ~VW_AID_LIST);
  kindKept = 0;
  int kind = nextByte();
  // Kind 3 keeps the present kind, and only while editing. Otherwise it matches no branch below,
  // ok stays false and the command is undone.
  if (editing && kind == 3) {
    kind = present;
    kindKept = 1;
  }
  e->ie_words[0] = static_cast<uint16_t>(e->ie_words[0] & ~VW_AID_LOOKUP);
  bool ok = false;
  bool listMode = false;
  if (kind == 2) {
    // 5.
    ok = vwLookupDefine(item, editing && present == 2) != 0;
    if (ok) {
      it->vi_flags |= DB_ITEM_AID;
      e->ie_words[0] = static_cast<uint16_t>(e->ie_words[0] | VW_AID_LOOKUP | VW_AID_LIST);
      e->ie_words[0] = static_cast<uint16_t>(e->ie_words[0] & ~VW_AID_TYPED);
      // A lookup moved to another file leaves no mark on the old one.
      vwMarkCalcFiles(view);
      view->vw_currow = static_cast<int16_t>(originRow);
      view->vw_curcol = static_cast<int16_t>(originCol);
      vwRedraw(view, 1);
    }
  } else if (kind == 0 || kind == 1) {
    // 6.
    listMode = kind != 0 || isColumn(it);
    // A former list or menu-line text is offered for editing, even when changing between the two.
    // A lookup's text is not, because it names fields.
    const bool hadText = (it->vi_flags & DB_ITEM_AID) && !(savedFlags & VW_AID_LOOKUP) && e->ie_code;
    const std::string start = hadText ? reinterpret_cast<const char*>(e->ie_code) : "";
    std::string typed;
    bool escaped = true;
    if (listMode) {
      char* r = listEdit(view, start.c_str());
      if (r) {
        typed = r;
        escaped = false;
      }
      memFree(&r);
    } else {
      char buffer[2 * (VW_TEXT_MAX + 5)];
      std::snprintf(buffer, sizeof buffer, "%s", start.c_str());
      vwFreeText(view, buffer, it->vi_pos);
      if (keyCurrent != KEY_ESC) {
        typed = buffer;
        escaped = false;
      }
    }
    // 7.
    if (!escaped) {
      // Set again after the editor has run, because menuRectangle measures the free room from this
      // cell.
      view->vw_currow = static_cast<int16_t>(originRow);
      view->vw_curcol = static_cast<int16_t>(originCol);
      typed = trimLines(typed);
      int rows = 0, cols = 0;
      ok = vwChoiceLayout(typed.c_str(), &rows, &cols, listMode) != 0;
      DbViewPos before{};
      const DbViewPos* p = posOf(view, it);
      // A copy of the rectangle, needed if memory runs out after menuRectangle has already resized
      // the item.
      if (p) before = *p;
      const int16_t widthBefore = it->vi_width;
      if (ok && !listMode && !menuRectangle(view, it, originRow, originCol, rows, cols)) {
        error(VDM_AID_NO_ROOM);
        ok = false;
      }
      // 8.
      char* text = ok ? memStrDup(typed.c_str()) : nullptr;
      if (ok && !text) {
        error(VDM_NO_MEMORY);
        ok = false;
        if (p) *posOf(view, it) = before;
        it->vi_width = widthBefore;
      }
      if (ok) {
        memFree(&e->ie_code);
        memFree(&e->ie_source);
        e->ie_code = reinterpret_cast<uint8_t*>(text);
        e->ie_words[4] = 0;
        e->ie_words[9] = static_cast<uint16_t>(uiColour(ROLE_INV_STANDARD));
        it->vi_flags |= DB_ITEM_AID;
        e->ie_words[0] = static_cast<uint16_t>(e->ie_words[0] | VW_AID_TYPED | (listMode ? VW_AID_LIST : 0));
        // The item no longer looks anything up, so the file marks have to be worked out afresh.
        if (wasLookup) vwMarkCalcFiles(view);
        vwRedraw(view, 1);
      }
    }
  }
  // 9.
  if (!ok) {
    // Brings back the list and lookup bits that were cleared before the kind was known. An aid
    // that existed before thus keeps its flags as well as its texts.
    e->ie_words[0] = savedFlags;
    if (newExpr) {
      memFree(&it->vi_calc->ic_expr->ie_code);
      memFree(&it->vi_calc->ic_expr->ie_source);
      memFree(&it->vi_calc->ic_expr);
    }
    if (newCalc) calcDropIfEmpty(it);
    view->vw_currow = cursorRow;
    view->vw_curcol = cursorCol;
    vwRedraw(view, 1);
    return 0;
  }
  // Takes away the prompt that listEdit wrote on the menu row.
  if (listMode) scrClearRow(uiMenuRow());
  vwCursorStatus();
  vwMarkChanged();
  return 1;
}
