// The column editor of the table layout screen: new field, text and
// expression columns placed at the cursor, the column option sheet (sections
// 8 and 13 of the database option file), change, move, delete and fonts.
// Every change goes at once into the three edit lines of the layout screen
// and into the table's column list; a deleted column takes its totals and
// the band lines that break on it along.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/views/dbpick.h"
#include "db/reports/nfmt.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

// Edits the columns of a report table as spans of character cells in the three strings of
// rpLay.lines, which are cut into segments of rpLay.pw cells. rpColumnEdit runs the command loop,
// and rpColumnCommand sends a choice to the new, change, move, delete or font routine. New and
// changed columns pass through rpColumnSheet, which loads an option list, lets rpColumnSheetCheck
// judge it and stores it when accepted. Headings are not kept in the column: they live in the
// lines and pass through rpCol.heads, which must be filled before rpColumnPaint. The column list
// is ordered by position, and the search and shift helpers depend on that order.
RpColumnEditor rpCol;

namespace {

enum : int {
  CE_WIDTH = 1, CE_HEAD1 = 2, CE_HEAD2 = 3, CE_ALIGN = 4, CE_FLAG = 5, CE_FORMAT = 6, CE_TEXT = 16,
  CE_KEY_F10 = 324, CE_KEY_ESC = 763, CE_KEY_ENTER = 13,
  CE_OPEN_MODE = 0x5000,
  CE_TEXT_WIDTH_MIN = 1000,
  CE_PROMPT_EXPR = 60,
};

// Indexed by the low two bits of a column's align value, so align 2 gives 0xC000 and align 3 gives
// 0x8000.
const unsigned kAlignWords[4] = {0, 0x4000, 0xC000, 0x8000};

RpTable* ceTable() { return rpCur && rpCur->page ? rpCur->page->table : nullptr; }

const char* ceText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

// 1 when the column's values are of the text class.
int ceIsText(const RpColumn* c) {
  // Text columns count as text without a look at their contents; fields go by the data type of
  // their view item.
  if (c->kind == 1) return 1;
  if (c->kind == 0) return vwTypeIsText(c->dataType);
  if (!c->text || !*c->text) return 0;
  // An expression shows its class only by its value, so it is compiled and evaluated once here.
  // One that is empty or does not compile counts as not text.
  calcLastError = 0;
  const int len = parseExprCompile(c->text);
  if (len <= 0 || parseResult == 0) return 0;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
  // The type is read before calcPop, while the value is still on the evaluation stack.
  const int text = v && (v->type == CV_STRING || v->type == CV_SHORTSTR);
  calcPop();
  return text;
}

// Both ends belong to the column: cells 10 to 14 make a width of 5.
int ceWidth(const RpColumn* c) { return c->lastCol - c->firstCol + 1; }

// Gives back the column's font reference and its text as well. The column must already be out of
// the list, as no links are mended here.
void ceFreeColumn(RpColumn** c) {
  if (!*c) return;
  rpFontRelease((*c)->font);
  memFree(&(*c)->text);
  memFree(c);
}

void ceCopyName(char* out, const char* in) {
  std::snprintf(out, RP_HEAD_BUF, "%.255s", in ? in : "");
}

}  // namespace

// ---- Row-line helpers ------------------------------------------------------------------------

int rpSegmentEnd(int p) {
  // Gives the last cell of the segment that holds p: with pw 80, cell 95 lies in the second
  // segment and gives 159. The lower bound of 1 keeps a zero pw from dividing by zero.
  const int pw = std::max<int>(1, rpLay.pw);
  return (p / pw + 1) * pw - 1;
}

// Expects e to be a segment end as given by rpSegmentEnd. The walk stops at the first column
// starting beyond e, which is right only because the list is in order of position.
RpColumn* rpColumnLastInSegment(int e) {
  RpTable* t = ceTable();
  const int start = e - rpLay.pw + 1;
  RpColumn* last = nullptr;
  for (RpColumn* c = t ? t->columns : nullptr; c && c->firstCol <= e; c = c->next)
    if (c->firstCol >= start) last = c;
  return last;
}

// Clips the span to the lines, so callers may pass ends that lie outside; an empty span changes
// nothing.
void rpTableBlankSpan(int a, int b) {
  a = std::max(a, 0);
  b = std::min(b, rpLay.lw - 1);
  for (int i = 0; i < 3 && a <= b; ++i)
    if (rpLay.lines[i]) std::memset(rpLay.lines[i] + a, ' ', static_cast<size_t>(b - a + 1));
}

// Moves c and the columns after it in the same segment as one block, so that c starts at the cell
// given by to. Returns 0 with nothing changed if the block would leave the segment. A move to the
// left writes over the cells there, so the caller must have freed them.
int rpColumnShift(RpColumn* c, int to) {
  const int from = c->firstCol, e = rpSegmentEnd(from), d = to - from;
  if (d == 0) return 1;
  RpColumn* z = rpColumnLastInSegment(e);
  if (!z) {
    msgError(RPM_CANNOT_NOW);
    return 0;
  }
  // The block runs from c's first cell to the end of the segment's last column, gaps included.
  // With c at 10 and the last column ending at 30, it is 21 cells long.
  const int span = z->lastCol - from + 1;
  if (d > 0) {
    if (z->lastCol + d > e) return 0;
  } else if (to < e - rpLay.pw + 1) {
    return 0;
  }
  for (int i = 0; i < 3; ++i) {
    char* l = rpLay.lines[i];
    if (!l) continue;
    // Source and target overlap when the shift is shorter than the block, hence memmove.
    std::memmove(l + from + d, l + from, static_cast<size_t>(span));
    if (d > 0) std::memset(l + from, ' ', static_cast<size_t>(d));
  }
  // Clears what the block left behind on its right: for an end at 30 and a shift of -3, that is
  // from 28 on. It must run before the loop below changes z->lastCol.
  if (d < 0) rpTableBlankSpan(z->lastCol + d + 1, e);
  RpTable* t = ceTable();
  for (RpColumn* k = t ? t->columns : nullptr; k; k = k->next)
    if (k->firstCol >= from && k->firstCol <= e) {
      k->firstCol = static_cast<int16_t>(k->firstCol + d);
      k->lastCol = static_cast<int16_t>(k->lastCol + d);
    }
  return 1;
}

// Takes the headings from rpCol.heads, not from the column, so these must belong to c at the time
// of the call. The third line is left to rpColumnSample.
void rpColumnPaint(RpColumn* c) {
  if (!rpLay.lines[0] || c->lastCol >= rpLay.lw) return;
  for (int i = 0; i < 2; ++i) {
    std::memset(rpLay.lines[i] + c->firstCol, ' ', static_cast<size_t>(ceWidth(c)));
    rpPlaceAligned(c, kAlignWords[(c->align & 0xFF) & 3], rpLay.lines[i], rpCol.heads[i]);
  }
  rpColumnSample(c);
}

// Reads the two headings back out of the layout lines, and so has to run before the column's cells
// are blanked or moved.
void rpColumnHeadingGet(RpColumn* c) {
  for (int i = 0; i < 2; ++i) {
    char* out = rpCol.heads[i];
    out[0] = 0;
    const char* l = rpLay.lines[i];
    if (!l || c->lastCol >= rpLay.lw) continue;
    int a = c->firstCol;
    const int b = c->lastCol;
    // Leading blanks are dropped as padding when an alignment is set. With align 0 they are part
    // of the heading: "  Name  " gives "  Name" there and "Name" otherwise.
    if ((c->align & 0xFF) != 0)
      while (a <= b && l[a] == ' ') ++a;
    int n = std::min(b - a + 1, RP_HEAD_BUF - 1);
    while (n > 0 && l[a + n - 1] == ' ') --n;
    if (n > 0) std::memcpy(out, l + a, static_cast<size_t>(n));
    out[std::max(n, 0)] = 0;
  }
}

// Links n in by position and pushes the following columns of the segment to the right where
// needed. Returns 0 with list and lines unchanged when there is no room; n then still belongs to
// the caller.
int rpColumnInsert(RpColumn* n) {
  RpTable* t = ceTable();
  if (!t) return 0;
  const int a = n->firstCol;
  RpColumn* p = nullptr;
  RpColumn* c = t->columns;
  while (c && c->lastCol < a) {
    p = c;
    c = c->next;
  }
  const int e = rpSegmentEnd(a);
  if (n->lastCol > e) return 0;
  // One blank is wanted between neighbours, with touching columns as the second choice. If n ends
  // at 14 and c starts at 12, c is shifted to 16, or else to 15. A column in a later segment is
  // not disturbed.
  if (c && c->firstCol <= e && c->firstCol < n->lastCol + 2) {
    // The shift comes before n is linked, because rpColumnShift walks the list and would move n
    // along if c starts at or before n.
    if (!rpColumnShift(c, n->lastCol + 2) && !rpColumnShift(c, n->lastCol + 1)) return 0;
  }
  n->prev = p;
  n->next = c;
  if (p) p->next = n;
  else t->columns = n;
  if (c) c->prev = n;
  rpColumnPaint(n);
  rpLay.current = n;
  return 1;
}

// Unlinks c, blanks its cells and closes the gap by pulling the rest of the segment to the left.
// The column is not freed and keeps its position numbers, so the caller can insert it again or
// free it.
void rpColumnTakeOut(RpColumn* c) {
  RpTable* t = ceTable();
  if (!t) return;
  if (c->prev) c->prev->next = c->next;
  else t->columns = c->next;
  if (c->next) c->next->prev = c->prev;
  RpColumn* next = c->next;
  c->next = c->prev = nullptr;
  rpTableBlankSpan(c->firstCol, c->lastCol);
  // With c at 10 and the next column at 18, all that follows in the segment moves 8 cells to the
  // left. Columns of later segments stay.
  if (next && rpSegmentEnd(next->firstCol) == rpSegmentEnd(c->firstCol)) rpColumnShift(next, c->firstCol);
}

// ---- The sheet ---------------------------------------------------------------------------------

int rpColumnSheetCheck(void* arg) {
  // Calls with another argument leave the accepted flag as it is. Of the calls that pass here,
  // those for a key other than F10 just clear it.
  if (arg != static_cast<void*>(edSharedText)) return 3;
  if (keyCurrent != CE_KEY_F10) {
    rpCol.accepted = 0;
    return 3;
  }
  rpCol.accepted = 0;
  OptRec* list = rpCol.list;
  RpColumn* c = rpCol.column;
  OptRec* w = optFind(list, CE_WIDTH);
  int width = w ? w->opt_value : ceWidth(c);
  if (c->kind == 1) {
    OptRec* t = optFind(list, CE_TEXT);
    // A text column is never narrower than its text: width 5 with an 8-letter text becomes 8.
    if (t && t->opt_text) width = std::max(width, static_cast<int>(std::strlen(t->opt_text)));
  }
  for (int key : {CE_HEAD1, CE_HEAD2}) {
    OptRec* h = optFind(list, key);
    // Measured against the width after that widening. On a heading that is too long, optCurKey is
    // set to the line at fault.
    if (h && h->opt_text && static_cast<int>(std::strlen(h->opt_text)) > width) {
      msgError(RPM_HEAD_LONG);
      msgShowWaitNum(RPM_HEAD_LONG_HINT);
      optCurKey = static_cast<uint16_t>(key);
      return 1;
    }
  }
  // Room is checked here for a change in place that makes the column wider. For a new column
  // rpColumnInsert finds out whether it fits.
  if (rpCol.mode == 2 && width > rpCol.oldWidth) {
    const int grow = width - rpCol.oldWidth;
    RpColumn* n = c->next;
    const int e = rpSegmentEnd(c->firstCol);
    bool ok = false;
    // Enough room if the wider column still ends before its neighbour in the segment starts.
    if (n && rpSegmentEnd(n->firstCol) == e && c->firstCol + width - 1 < n->firstCol) {
      ok = true;
    } else {
      RpColumn* z = rpColumnLastInSegment(e);
      // Otherwise the columns to the right have to give way, so the last one needs room for the
      // growth. Growing by 4 with pw 80, a last column ending at 75 just reaches 79 and passes;
      // one ending at 76 is refused.
      ok = !z || z == c ? c->firstCol + width - 1 <= e : z->lastCol + grow <= e;
    }
    if (!ok) {
      msgError(RPM_NO_ROOM_WIDER);
      optCurKey = CE_WIDTH;
      return 1;
    }
  }
  // rpColumnSheetStore uses this figure and not the one typed in, which may be smaller than the
  // text.
  rpCol.newWidth = width;
  rpCol.accepted = 1;
  return 3;
}

// Builds the option list for c, or returns null; the caller frees the list. Mode 0 is the first
// showing of a new column and fills in defaults, mode 1 shows the sheet again with the earlier
// entries, and mode 2 changes a placed column and reads its headings from the lines.
OptRec* rpColumnSheetLoad(RpColumn* c, int mode) {
  FileRec f{};
  f.handle = -1;
  const char* name = msgGetText(RP_OPTION_FILE, nullptr);
  const int section = c->kind == 1 ? RP_OPT_SECTION_TEXT_COLUMN : RP_OPT_SECTION_COLUMN;
  OptRec* list = optListLoad(name ? name : "", &f, section, CE_OPEN_MODE);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) return nullptr;
  const int text = ceIsText(c);
  uint16_t word = c->format;
  if (mode == 2) rpColumnHeadingGet(c);
  if (mode == 0) {
    word = 0;
    // A new field starts with the format of its view item. If that cannot be parsed the word falls
    // back to 0, and text left over after the format puts 0xB into bits 4 to 7.
    if (c->kind == 0 && dbCurView && c->item >= 0 && c->item < dbCurView->vw_nitems) {
      const char* rest = nullptr;
      if (fmtParseSpec(vwItemFormat(&dbCurView->vw_items[c->item]), &word, &rest) < 0) word = 0;
      else if (rest) word = static_cast<uint16_t>((word & ~0xF0u) | 0xB0u);
    }
    rpCol.heads[0][0] = 0;
    // The second heading line starts as the field's name; other kinds start with both headings
    // empty.
    ceCopyName(rpCol.heads[1], c->kind == 0 ? c->name : "");
    // Both top bits set give align 2, a word of exactly 0x8000 gives 3, and anything else gives 1.
    c->align = (word & 0xC000) == 0xC000 ? 2 : word == 0x8000 ? 3 : 1;
    c->style = 1;
    c->format = word;
  }
  rpCol.oldWidth = ceWidth(c);
  if (OptRec* r = optFind(list, CE_WIDTH)) {
    r->opt_value = static_cast<int16_t>(rpCol.oldWidth);
    // Text fields may be set as wide as the field itself, and up to 1000 where the field is
    // shorter.
    if (c->kind == 0 && text && dbCurView)
      r->opt_max = static_cast<int16_t>(std::max(vwItemSize(dbCurView, c->item), static_cast<int>(CE_TEXT_WIDTH_MIN)));
  }
  if (!rpOptSetText(optFind(list, CE_HEAD1), rpCol.heads[0]) ||
      !rpOptSetText(optFind(list, CE_HEAD2), rpCol.heads[1])) {
    msgError(RPM_SHEET_COPY);
    optListFree(list, nullptr);
    return nullptr;
  }
  // Align 0 is shown as choice 4; rpColumnSheetStore turns 4 back into 0.
  if (OptRec* r = optFind(list, CE_ALIGN)) r->opt_value = static_cast<int16_t>((c->align & 0xFF) ? (c->align & 0xFF) : 4);
  if (OptRec* r = optFind(list, CE_FLAG)) r->opt_value = static_cast<int16_t>((c->style & 1) ? 1 : 2);
  if (OptRec* r = optFind(list, CE_FORMAT)) {
    OptRec* at = r;
    OptRec* kind = nfmtToOptions(text, word, (c->style & 4) ? 1 : 0, &at);
    if (kind) nfmtKindShow(kind, kind->opt_value);
  }
  if (OptRec* r = optFind(list, CE_TEXT)) {
    // A field has no text of its own, so its text line is given type 'u', which rpColumnSheetStore
    // passes over.
    if (c->kind == 0) r->opt_type = 'u';
    else if (!rpOptSetText(r, c->text ? c->text : "")) {
      msgError(RPM_SHEET_COPY);
      optListFree(list, nullptr);
      return nullptr;
    }
  }
  const int labelMsg = c->kind == 0 ? RPM_SHEET_FIELD : c->kind == 1 ? RPM_SHEET_TEXT : RPM_SHEET_EXPR;
  optSetLabel(&list->opt_label, ceText(labelMsg));
  return list;
}

// Style and format are rebuilt from zero, since the option lines below only set bits and never
// clear them.
void rpColumnSheetStore(RpColumn* c, OptRec* list) {
  c->style = 0;
  c->format = 0;
  for (OptRec* r = list; r; r = r->opt_next) {
    if (optKind(r->opt_type) == 'u' && r->opt_key != CE_FORMAT) continue;
    switch (r->opt_key) {
      // With a first cell of 10 and a width of 5, the last cell becomes 14.
      case CE_WIDTH: c->lastCol = static_cast<int16_t>(c->firstCol + rpCol.newWidth - 1); break;
      // The headings go to rpCol.heads and reach the layout lines when the caller paints or
      // inserts the column.
      case CE_HEAD1: ceCopyName(rpCol.heads[0], r->opt_text); break;
      case CE_HEAD2: ceCopyName(rpCol.heads[1], r->opt_text); break;
      case CE_ALIGN: c->align = static_cast<int16_t>(r->opt_value == 4 ? 0 : r->opt_value); break;
      case CE_FLAG: if (r->opt_value == 1) c->style |= 1; break;
      case CE_FORMAT: {
        uint16_t word = 0;
        int blanks = 0;
        OptRec* at = r;
        nfmtFromOptions(&word, &blanks, &at);
        c->format = word;
        if (blanks) c->style |= 4;
        // The format takes up several option lines. nfmtFromOptions moves at along as it reads
        // them, and the loop goes on from there.
        r = at;
        break;
      }
      case CE_TEXT:
        if (!rpSetText(&c->text, r->opt_text ? r->opt_text : "")) {
          msgError(RPM_COLUMN_MEMORY);
          return;
        }
        break;
      default: break;
    }
  }
}

// Runs the sheet for c and returns 1 when it was accepted and stored. In mode 2, c itself is
// untouched until then, so leaving the sheet keeps the column as it was.
int rpColumnSheet(RpColumn* c, int mode) {
  rpCol.mode = mode;
  rpCol.column = c;
  OptRec* list = rpColumnSheetLoad(c, mode);
  if (!list) return 0;
  char prompt[400];
  prompt[0] = 0;
  if (c->kind == 0) std::snprintf(prompt, sizeof prompt, "%s %s", ceText(RPM_KIND_FIELD), c->name);
  else if (c->kind == 2) std::snprintf(prompt, sizeof prompt, "%s %.*s", ceText(RPM_PROMPT_EXPR), CE_PROMPT_EXPR, c->text ? c->text : "");
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  if (prompt[0]) scrPutString(prompt, uiColour(ROLE_STANDARD), uiPromptRow(), 0);
  const PopupLayout L = popupLayout();
  int16_t rect[4] = {static_cast<int16_t>(L.workBottom - 10), static_cast<int16_t>(L.workLeft + 1),
                     static_cast<int16_t>(L.workBottom - 1), static_cast<int16_t>(L.workRight - 1)};
  const CellRect area{rect[0], rect[1], rect[2], rect[3]};
  void* under = nullptr;
  const int saved = popupSave(&area, &under);
  // The check routine finds the list, column and mode through rpCol, so these must be set before
  // the edit starts.
  rpCol.list = list;
  rpCol.accepted = 0;
  optListEdit(list, rect, rpColumnSheetCheck, rpFormatStep, 0);
  // When the cells under the sheet could not be saved, the whole table screen is drawn again
  // instead.
  if (saved) popupRestore(&area, &under);
  else rpTableDrawScreen(0);
  // Both conditions count: leaving with Esc rejects the sheet even if an earlier check had
  // accepted it.
  const int ok = keyCurrent != CE_KEY_ESC && rpCol.accepted;
  if (ok) rpColumnSheetStore(c, list);
  rpCol.list = nullptr;
  optListFree(list, nullptr);
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  return ok;
}

// ---- Commands ----------------------------------------------------------------------------------

RpColumn* rpColumnAlloc() {
  RpColumn* c = nullptr;
  if (!rpAllocT(&c)) return nullptr;
  // The column holds a reference to its font, given back by ceFreeColumn, so the two calls must
  // stay in balance.
  c->font = static_cast<uint8_t>(rpFontLastPicked);
  rpFontRetain(c->font);
  // Marks a column without a view item; 0 would be a valid index.
  c->item = -1;
  return c;
}

// Makes a column of the given kind at the cursor: 0 for a field, 2 for an expression, anything
// else for text. It belongs to this routine until rpColumnInsert succeeds and is freed on the
// other ways out. Returns 1 when the column was placed.
int rpColumnNew(int kind) {
  const int cur = rpLay.cursor;
  RpColumn* c = nullptr;
  if (kind == 2) {
    char* text = nullptr;
    if (!rpEditExpr(&text) || !text || !*text) {
      memFree(&text);
      return 0;
    }
    if (!(c = rpColumnAlloc())) {
      memFree(&text);
      return 0;
    }
    c->text = text;
    // An expression column starts 15 cells wide, before the sheet sets its real width.
    c->lastCol = static_cast<int16_t>(cur + 14);
  } else if (kind == 0) {
    char picked[DB_PICK_TEXT_MAX + 3] = "";
    if (dbPickField(nullptr, picked, nullptr, 1, 0, 0, 0) <= 0 || !picked[0]) return 0;
    char* name = rpTrim(picked);
    // The picked name may come in brackets, so "[City]" is cut down to "City" before it is looked
    // up in the view.
    if (*name == '[') ++name;
    if (char* e = std::strchr(name, ']')) *e = 0;
    const int item = dbCurView ? vwFindItem(dbCurView, name) : -1;
    if (item < 0) return 0;
    if (!(c = rpColumnAlloc())) return 0;
    const DbViewItem* vi = &dbCurView->vw_items[item];
    c->dataType = static_cast<int16_t>(vwItemType(dbCurView, item));
    ceCopyName(c->name, vwItemName(dbCurView, item));
    c->name[RP_NAME_SIZE - 1] = 0;
    c->item = static_cast<int16_t>(item);
    // Wide enough for both the name, which is the default heading, and the values: a 6-letter name
    // over values 10 wide gives 10.
    const int width = std::max(static_cast<int>(std::strlen(c->name)), vwItemDisplayWidth(vi));
    c->lastCol = static_cast<int16_t>(cur + std::max(width, 1) - 1);
  } else {
    if (!(c = rpColumnAlloc())) return 0;
    if (!rpSetText(&c->text, "")) {
      ceFreeColumn(&c);
      return 0;
    }
    // Starts one cell wide; rpColumnSheetCheck widens it to the length of the text entered.
    c->lastCol = static_cast<int16_t>(cur);
  }
  c->kind = static_cast<uint8_t>(kind == 2 ? 2 : kind == 0 ? 0 : 1);
  c->firstCol = static_cast<int16_t>(cur);
  int mode = 0;
  for (;;) {
    if (!rpColumnSheet(c, mode)) break;
    // From here the table's list owns the column, so this way out does not free it.
    if (rpColumnInsert(c)) {
      rpLay.cursor = c->lastCol;
      rpEdit.changed = 1;
      return 1;
    }
    c->lastCol = static_cast<int16_t>(c->firstCol + rpCol.newWidth - 1);
    if (askMsgParen(RPM_NO_FIT_ASK) != 2) break;
    // Mode 1 keeps the defaults from being filled in again, so the entries made so far appear when
    // the sheet reopens.
    mode = 1;
  }
  ceFreeColumn(&c);
  return 0;
}

int rpColumnChange() {
  RpColumn* c = rpLay.current;
  if (!c) {
    msgError(RPM_NO_COLUMN);
    return 0;
  }
  rpLay.marked = c;
  rpTableRedraw();
  if (c->kind == 2) {
    char* text = nullptr;
    // The expression is edited in a copy, and the column's own text is replaced only by a result
    // that is not empty.
    if (rpSetText(&text, c->text ? c->text : "") && rpEditExpr(&text) && text && *text) {
      memFree(&c->text);
      c->text = text;
      // The column now owns the text, so the free below must not reach it.
      text = nullptr;
    }
    memFree(&text);
  }
  const int oldFirst = c->firstCol, oldLast = c->lastCol;
  if (rpColumnSheet(c, 2)) {
    // The old cells are blanked first, because a column that became narrower would leave its
    // former right end behind.
    rpTableBlankSpan(oldFirst, oldLast);
    if (c->lastCol > oldLast && c->next) {
      if (!rpColumnShift(c->next, c->lastCol + 2) && !rpColumnShift(c->next, c->lastCol + 1)) msgError(RPM_CANNOT_NOW);
    }
    rpColumnPaint(c);
    rpEdit.changed = 1;
  }
  rpLay.marked = nullptr;
  rpTableRedraw();
  return 1;
}

// The cursor picks the target cell while the column is marked. Returns 1 once a target was
// confirmed, even if the move was then refused, and 0 when there was no column or the user left.
int rpColumnMove() {
  RpColumn* c = rpLay.current;
  if (!c) {
    msgError(RPM_NO_COLUMN);
    return 0;
  }
  rpLay.marked = c;
  rpTableRedraw();
  msgInfo(RPM_MOVE_PROMPT);
  scrCursorShape(2);
  for (;;) {
    keyGet();
    // Keys that the table screen handles itself, such as those moving the cursor, do not end the
    // loop.
    if (rpTableKey()) continue;
    if (keyCurrent == CE_KEY_ESC || superQuit) {
      rpLay.marked = nullptr;
      return 0;
    }
    if (keyCurrent == CE_KEY_F10 || keyCurrent == CE_KEY_ENTER) break;
    noiseError();
  }
  // The headings are taken now because both ways below blank the cells they stand in.
  rpColumnHeadingGet(c);
  // w is one less than the width, so that t + w is the new last cell.
  const int f = c->firstCol, l = c->lastCol, w = l - f, t = rpLay.cursor;
  // The whole column must fit in the target's segment: with pw 80, a column of 5 cells aimed at 78
  // would end at 82, beyond 79, and is refused.
  if (rpSegmentEnd(t) < t + w) {
    // If the target lies in the gap between its own neighbours, the column just slides and nothing
    // else moves. Its order in the list stays right without relinking.
    msgError(RPM_MOVE_NO_ROOM);
  } else if (rpSegmentEnd(t) == rpSegmentEnd(f) && (!c->next || t + w < c->next->firstCol) &&
             (!c->prev || c->prev->lastCol < t)) {
    rpTableBlankSpan(f, l);
    c->firstCol = static_cast<int16_t>(t);
    c->lastCol = static_cast<int16_t>(t + w);
    rpColumnPaint(c);
    rpEdit.changed = 1;
  } else {
    // Elsewhere the column is taken out, which closes its gap, and put in again by position.
    rpColumnTakeOut(c);
    c->firstCol = static_cast<int16_t>(t);
    c->lastCol = static_cast<int16_t>(t + w);
    if (rpColumnInsert(c)) {
      rpEdit.changed = 1;
    } else {
      msgError(RPM_MOVE_NO_ROOM);
      // The old position is restored before the second insert. The take-out may have pulled the
      // right neighbours over those cells, so they have to be pushed away again.
      c->firstCol = static_cast<int16_t>(f);
      c->lastCol = static_cast<int16_t>(l);
      if (!rpColumnInsert(c)) msgError(RPM_CANNOT_NOW);
    }
  }
  rpLay.marked = nullptr;
  return 1;
}

// Removes the totals under column c from a band list, and lines left
// without totals (and, in the group list, the lines that break on c).
void rpColumnBandsDrop(RpBand** head, RpColumn* c, int groups) {
  for (RpBand* b = *head; b;) {
    RpBand* next = b->next;
    // Remembers whether the line had totals at all, so that a line which never had any is not
    // mistaken for one just emptied.
    bool had = b->items != nullptr;
    // Walks by the address of the link, so the first total is removed in the same way as a later
    // one.
    for (RpBandItem** at = &b->items; *at;) {
      if ((*at)->col == c) {
        RpBandItem* gone = *at;
        *at = gone->next;
        rpFontRelease(gone->font);
        memFree(&gone);
      } else {
        at = &(*at)->next;
      }
    }
    if ((groups && b->column == c) || (had && !b->items)) {
      if (b->prev) b->prev->next = b->next;
      else *head = b->next;
      if (b->next) b->next->prev = b->prev;
      b->next = b->prev = nullptr;
      rpFontRelease(b->font);
      // A group line dropped because it breaks on c may still hold totals under other columns, and
      // these go with their font references.
      for (RpBandItem* it = b->items; it;) {
        RpBandItem* n = it->next;
        rpFontRelease(it->font);
        memFree(&it);
        it = n;
      }
      memFree(&b->text);
      memFree(&b->valueBuf);
      memFree(&b->expanded);
      memFree(&b);
      if (rpLay.band == b) rpLay.band = nullptr;
    }
    b = next;
  }
  // The remaining lines are numbered again so that no line keeps a place in
  // a run it no longer belongs to.
  if (*head) rpBandRenumber(*head);
}

int rpColumnDelete() {
  RpColumn* c = rpLay.current;
  RpTable* t = ceTable();
  if (!c || !t) {
    msgError(RPM_NO_COLUMN);
    return 0;
  }
  // The column is freed last, because the band clean-up compares pointers against it. Groups are
  // told to drop lines that break on it; the totals list has no such lines.
  rpColumnTakeOut(c);
  rpColumnBandsDrop(&t->groups, c, 1);
  rpColumnBandsDrop(&t->totals, c, 0);
  ceFreeColumn(&c);
  rpLay.current = nullptr;
  rpLay.marked = nullptr;
  rpEdit.changed = 1;
  return 1;
}

int rpColumnFontCommand() {
  RpColumn* c = rpLay.current;
  RpTable* t = ceTable();
  if (!c || !t) {
    msgError(RPM_NO_COLUMN);
    return 0;
  }
  rpLay.marked = c;
  rpTableRedraw();
  RpFontEntry chosen{};
  const int n = rpFontPick(&chosen, c->font);
  // A negative result means no font was chosen, and the column keeps its own.
  if (n >= 0) {
    const int old = c->font;
    rpFontRelease(old);
    rpFontRetain(n);
    c->font = static_cast<uint8_t>(n);
    // Totals under the column follow if they still used its old font. If the column changes from
    // font 2 to 7, a total in font 2 becomes 7, while one set to font 5 stays.
    for (RpBand* list : {t->groups, t->totals})
      for (RpBand* b = list; b; b = b->next)
        for (RpBandItem* it = b->items; it; it = it->next)
          if (it->col == c && it->font == old) {
            rpFontRelease(it->font);
            rpFontRetain(n);
            it->font = static_cast<uint8_t>(n);
          }
    rpEdit.changed = 1;
  }
  rpLay.marked = nullptr;
  rpTableRedraw();
  return 1;
}

// Sends the menu choice to its routine; choices 0, 1 and 2 create an expression, a field and a
// text column. If nothing was created, the screen is merely refreshed, otherwise the table is
// redrawn.
void rpColumnCommand(int code) {
  int placed = 1;
  switch (code) {
    case 0: placed = rpColumnNew(2); break;
    case 1: placed = rpColumnNew(0); break;
    case 2: placed = rpColumnNew(1); break;
    case 3: rpColumnChange(); break;
    case 4: rpColumnMove(); break;
    case 5: rpColumnDelete(); break;
    case 6: {
      // A second byte follows the font choice. With 0 the current column is left alone; any other
      // value changes its font and that of matching totals.
      const int sub = cmdCursor ? *cmdCursor++ : 0;
      if (sub == 0) {
        RpFontEntry e{};
        rpFontPickLast(&e);
      } else {
        rpColumnFontCommand();
      }
      break;
    }
    default: msgError(RPM_BAD_CHOICE); break;
  }
  if (placed) rpTableRedraw();
  else rpTableRefresh();
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
}

// Hands rpColumnCommand to the screen as its command routine and reads commands until the command
// line ends or the program quits. The push and the pop use the same save record and must stay
// paired.
void rpColumnEdit() {
  RpScreenSave save{};
  scrCursorShape(2);
  rpScreenPush(&save, RP_COLUMN_TABLE, rpTableKeyFilter, rpColumnCommand, nullptr, nullptr);
  while (!superQuit && rpCmdLine()) rpTableRefresh();
  scrCursorShape(0);
  rpScreenPop(&save);
}
