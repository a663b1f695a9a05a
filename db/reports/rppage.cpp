// The page sheet of the report definition: paper, orientation, page numbers,
// line spacing, the form and table areas, the repeating table, the layout
// settings and a page picture, as an option sheet read from section 5 of the
// database option file (message 1241) with the picture options added. The
// sheet edits a work copy; F10 checks it against the items, columns and
// bands already defined and stores it, moving columns and headings when the
// table's width changed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rpedit.h"
#include "db/reports/rphelp.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbview.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

// The option keys tie list records to fields of the page setup. The picture keys must stay the
// highest, because rpPageSwitchLayout stops at the first key from PG_PICTURE upwards.
enum : int {
  PG_PAPER = 1, PG_ORIENT = 2, PG_NUMBER = 4, PG_FIRST = 5, PG_SPACING = 6,
  PG_FORM = 7, PG_FORM_TOP = 8, PG_FORM_LEFT = 9, PG_FORM_BOTTOM = 10, PG_FORM_RIGHT = 11,
  PG_TABLE = 15, PG_TABLE_TOP = 16, PG_TABLE_LEFT = 17, PG_TABLE_BOTTOM = 18, PG_TABLE_RIGHT = 19,
  PG_REPEAT_TABLE = 20, PG_LAYOUT_B = 23, PG_LAYOUT_A = 24, PG_FORM_REPEAT = 25,
  PG_PICTURE = 26, PG_PICTURE_FILE = 27, PG_PICTURE_LINE = 28, PG_PICTURE_COLUMN = 29, PG_PICTURE_SIZE = 30,
  PG_PICTURE_TEXT = 520,   // characters of the picture option
  PG_NUMBER_NONE = 6,      // the last page-number choice stores 0
  PG_VIEW_NO_TABLES = 0x20,
  PG_BOX_MAX = 14,
  PG_KEY_F6 = 320, PG_KEY_F10 = 324, PG_KEY_ESC = 763,
  PG_KEY_LEFT = 331, PG_KEY_RIGHT = 333, PG_KEY_BKSP = 744,
  PG_OPEN_MODE = 0x5000,
  PG_OPTION_FILE = 1241,
  PG_MSG_MEMORY = 2001,
};

// The sheet's work: a copy of the page setup and of the picture fields, the
// two switches, the table's width before and after, and whether this sheet
// made the page setup.
struct PgState {
  RpPageSetup work;
  // Both switches hold the choice number: 1 is on, and any other value counts as off.
  int formSw, tableSw;
  // oldWidth is 0 when the page had no table on entry, which turns off all width handling in
  // rpPageValidate and rpPageStore.
  int oldWidth, newWidth, widthChanged;
  int boxRow;
  int created;
  // Set by rpPageFieldHook only after F10 passed rpPageValidate; rpPageDefine stores nothing
  // without it.
  int accepted;
  // Lent to the field hook while the editor runs; rpPageDefine owns the list and frees it.
  OptRec* list;
  int picture, pictureLine, pictureCol, pictureSize;
  char pictureFile[RP_PICTURE_MAX + 1];
};
// One shared record, because the editor's hooks get no pointer to the sheet's state. rpPageBegin
// resets it, so it must run before any other step of the sheet.
PgState pg;

// A missing message becomes an empty text, so the result can go straight into a %s format or a
// string search.
const char* pgText(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

OptRec* pgFirst(OptRec* r) {
  while (r && r->opt_prev) r = r->opt_prev;
  return r;
}

// A new option after `at`: kind 'm' with its words, or 'p' of sub-kind 'c'
// (max characters) or 'n' (min..max). The label (and the words after a "|")
// come from message number.
OptRec* pgAddOption(OptRec* at, int type, int key, int number, int sub, int min, int max) {
  // The record starts zeroed, so fields that a kind does not use stay 0 and the two text pointers
  // can be tested on the failure path below.
  auto* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  if (!r) return nullptr;
  r->opt_type = static_cast<uint8_t>(type);
  r->opt_key = static_cast<uint16_t>(key);
  char label[256];
  std::snprintf(label, sizeof label, "%s", number ? pgText(number) : "");
  // Cutting at the first bar leaves the label in front and the choice words behind it:
  // "Size|Small|Large" gives the label "Size" and the words "Small|Large".
  char* bar = std::strchr(label, '|');
  if (bar) *bar = 0;
  // Label and text are heap copies of the record's own, since rpOptRemove frees both with it.
  r->opt_label = memStrDup(label);
  if (type == 'm') {
    r->opt_text = memStrDup(bar ? bar + 1 : "");
    r->opt_value = 1;
  } else if (type == 'p') {
    r->opt_sub = static_cast<uint8_t>(sub);
    r->opt_min = static_cast<int16_t>(min);
    r->opt_max = static_cast<int16_t>(max);
    if (sub == 'c') r->opt_text = memStrDup("");
    else r->opt_value = static_cast<int16_t>(min);
  }
  // Checked before the record is linked, so a failed allocation leaves the list as it was. A
  // number option has no text and is not tested for one.
  if (!r->opt_label || ((type == 'm' || sub == 'c') && !r->opt_text)) {
    memFree(&r->opt_label);
    memFree(&r->opt_text);
    memFree(&r);
    return nullptr;
  }
  // Passing each returned record as the next `at` numbers the lines consecutively.
  r->opt_line = at->opt_line + 1;
  optInsertAfter(r, at);
  return r;
}

// A key the list does not hold is ignored, so the option file may leave options out.
void pgSetValue(OptRec* list, int key, int value) {
  if (OptRec* r = optFind(list, key)) r->opt_value = static_cast<int16_t>(value);
}

int pgValue(OptRec* list, int key, int fallback) {
  OptRec* r = optFind(list, key);
  return r ? r->opt_value : fallback;
}

// The paper of the page setup as the record the paper operations take.
PaperRec pgPaperOf(const RpPageSetup* p) {
  // Record fields not copied here, such as the margins, stay 0.
  PaperRec pr{};
  pr.pp_bin = static_cast<uint16_t>(p->bin);
  pr.pp_size = static_cast<uint16_t>(p->paperCode);
  pr.pp_custom = p->custom;
  pr.pp_width = p->width;
  pr.pp_height = p->height;
  pr.pp_orient = static_cast<uint16_t>(p->orient);
  return pr;
}

// A paper text read into pr; a default keyword stands for the paper it names.
int pgPaperParse(const char* text, PaperRec* pr) {
  // Operation 3 fills the record from the text; a 0 means the text is no paper, and a null text is
  // read as empty.
  if (!paperDispatch(3, pr, text ? text : "")) return 0;
  if (pr->pp_bin == PAPER_PREF_DEFAULT || pr->pp_bin == PAPER_PRINTER_DEFAULT) {
    // The default is resolved in a copy so that pr keeps the keyword in pp_bin and only gains the
    // measurements. If it cannot be resolved, the parse still succeeds with the sizes it had.
    PaperRec resolved = *pr;
    if (paperDispatch(6, &resolved, nullptr) && resolved.pp_height > 0) {
      pr->pp_width = resolved.pp_width;
      pr->pp_height = resolved.pp_height;
      if (!pr->pp_size) pr->pp_size = resolved.pp_size;
    }
  }
  return 1;
}

// An 11-inch page therefore has 66 lines with spacing 1 and 88 with any other spacing.
int pgLinesPerInch(int spacing) { return spacing == 1 ? 6 : 8; }

bool pgViewHasTables() {
  const DbView* v = dbCurView;
  return v && v->vw_ntables > 0 && v->vw_tables && !(v->vw_flags & PG_VIEW_NO_TABLES);
}

// The first and last line of a new page's areas on a paper.
void pgDefaultLines(PaperRec pr, int orient, int lpi, int* first, int* last) {
  // pr is passed by value, so setting the orientation and converting to dots does not touch the
  // caller's paper.
  pr.pp_orient = static_cast<uint16_t>(orient);
  PrInfo info{};
  if (prPaperToDots(&pr) == 0 && prGetInfo(&info) && info.pi_vres) {
    // Margins are in dots and the length in inches. With 300 dots per inch, margins of 75 and 11
    // inches at 6 lines, a margin is 1.5 lines: first is ceil(1.5) + 1 = 3, last is 66 - 3 - 1.5,
    // cut to 61.
    const double r = info.pi_vres;
    const double length = orient == PAPER_PORTRAIT ? pr.pp_height : pr.pp_width;
    *first = static_cast<int>(std::ceil(pr.pp_top / r * lpi)) + 1;
    *last = static_cast<int>(length * lpi - 3 - pr.pp_bottom / r * lpi);
  } else {
    *first = 4;
    *last = static_cast<int>(pr.pp_height * lpi - 3);
  }
}

// Releases the fonts a form's items and a table's records hold.
void pgReleaseItems(RpItemList* list) {
  // Only the font references are given up here; the items themselves are freed by rpFree
  // afterwards, so this must run first.
  for (RpFormItem* it = list ? list->first : nullptr; it; it = it->next) rpFontRelease(it->font);
}

void pgReleaseTable(RpTable* t) {
  if (!t) return;
  // Visits each place a table can hold a font: the table, its titles, the columns, and the bands
  // of both lists with their items. Like pgReleaseItems it must run before rpFree, while the
  // chains can still be walked.
  rpFontRelease(t->font);
  if (t->titles) {
    rpFontRelease(t->titles->headFont);
    rpFontRelease(t->titles->footFont);
  }
  for (RpColumn* c = t->columns; c; c = c->next) rpFontRelease(c->font);
  for (RpBand* lists[2] = {t->groups, t->totals}; RpBand* first : lists)
    for (RpBand* b = first; b; b = b->next) {
      rpFontRelease(b->font);
      for (RpBandItem* i = b->items; i; i = i->next) rpFontRelease(i->font);
    }
}

// The heading text resized: wider pads each segment but the last with
// blanks; narrower cuts each segment but the last to the new width.
int pgHeadingResize(char** heading, int segments, int oldWidth, int newWidth) {
  // A heading is one string of consecutive segments, each as wide as the table, with no
  // separators. A single segment needs no moving, whatever the width.
  if (!*heading || segments < 2) return 1;
  char* h = *heading;
  // Narrowing works in place from the front. Going from 10 to 8 with three segments, the text at
  // 10 moves to 8, which brings the third segment to 18; the next pass moves it to 16.
  if (newWidth < oldWidth) {
    for (int k = 0; k < segments - 1; ++k) {
      const size_t len = std::strlen(h);
      const size_t from = static_cast<size_t>(k * newWidth + oldWidth);
      const size_t to = static_cast<size_t>(k * newWidth + newWidth);
      if (to >= len) break;
      // The extra byte carries the terminator. When the text ends inside the part being cut, only
      // the terminator moves, which shortens the text to `to`.
      std::memmove(h + to, from < len ? h + from : h + len, (from < len ? len - from : 0) + 1);
    }
    return 1;
  }
  char* grown = nullptr;
  // The new buffer has room for four segments of the new width plus the terminator. If it cannot
  // be had, the old heading stays untouched.
  if (!rpAllocT(&grown, 4L * newWidth + 1)) return 0;
  std::snprintf(grown, static_cast<size_t>(4 * newWidth + 1), "%s", h);
  const int gap = newWidth - oldWidth;
  // Widening goes from the last segment to the first, so the offsets still to be used are not
  // shifted. From 8 to 10 with three segments, two blanks go in at 16 and then at 8, and the
  // segments start at 0, 10 and 20.
  for (int i = segments - 1; i >= 1; --i) {
    const size_t len = std::strlen(grown);
    const size_t at = static_cast<size_t>(i * oldWidth);
    // Nothing is inserted where the text ends before this segment, or where the blanks would run
    // past the new buffer.
    if (at >= len || len + static_cast<size_t>(gap) > static_cast<size_t>(4 * newWidth)) continue;
    std::memmove(grown + at + gap, grown + at, len - at + 1);
    std::memset(grown + at, ' ', static_cast<size_t>(gap));
  }
  memFree(heading);
  *heading = grown;
  return 1;
}

}  // namespace

// ---- Options --------------------------------------------------------------------------------

int rpOptSetText(OptRec* opt, const char* text) {
  if (!opt) return 0;
  // The copy is made before the old text is freed, so a failure keeps the old text and `text` may
  // even point into it.
  char* copy = memStrDup(text ? text : "");
  if (!copy) return 0;
  memFree(&opt->opt_text);
  opt->opt_text = copy;
  return 1;
}

void rpOptRemove(OptRec** cursor) {
  // The record leaves the chain before it is freed, and the cursor is moved on to a neighbour by
  // the unlinking.
  OptRec* r = optUnlink(cursor);
  if (!r) return;
  memFree(&r->opt_label);
  memFree(&r->opt_text);
  memFree(&r);
}

// Turns the options that belong to a switch on or off by rewriting their kinds. It works by
// position, six records after the form switch and eight after the table switch, so the order in
// the option file must match the letters.
int rpPageSwitchLayout(OptRec* sw, int value) {
  if (!sw) return value;
  const bool form = sw->opt_key == PG_FORM;
  const char* letters = form ? (value == 1 ? "hpphpp" : "uuuuuu") : (value == 1 ? "hpphpphm" : "uuuuuuuu");
  OptRec* r = sw->opt_next;
  for (const char* l = letters; *l && r; ++l, r = r->opt_next) r->opt_type = static_cast<uint8_t>(*l);
  OptRec* list = pgFirst(sw);
  // A missing switch counts as off.
  const int other = pgValue(list, form ? PG_TABLE : PG_FORM, 2);
  // The four records from the one before PG_LAYOUT_A concern form and table together: they get
  // live kinds only when both switches are on, and go off as soon as this one does. Turning one on
  // while the other is off leaves them alone.
  if (other == 1 || value == 2) {
    OptRec* a = optFind(list, PG_LAYOUT_A);
    r = a ? a->opt_prev : nullptr;
    for (const char* l = value == 1 ? "hmmh" : "uuuu"; *l && r; ++l, r = r->opt_next) {
      if (r->opt_key >= PG_PICTURE) break;  // the picture options never change kind
      r->opt_type = static_cast<uint8_t>(*l);
    }
  }
  // Puts the current option back on the switch; rpPageOptionsBuild clears this again when it has
  // finished its own calls.
  optCurKey = sw->opt_key;
  return value;
}

void rpPageTableOptDrop(OptRec** cursor) {
  OptRec* r = cursor ? *cursor : nullptr;
  // The option stays if it already names a table, even when the view offers none, so an existing
  // entry can still be seen and changed.
  if (!r || (r->opt_text && r->opt_text[0]) || pgViewHasTables()) return;
  OptRec* before = r->opt_prev;  // the heading of the option
  // A record must stand before the heading: the cursor ends there, and the caller's pointer to the
  // first record remains valid.
  if (!before || !before->opt_prev) return;
  OptRec* prev = before->opt_prev;
  OptRec* at = before;
  rpOptRemove(&at);  // at is the option now
  rpOptRemove(&at);
  *cursor = prev;
}

// Draws the names of the view's tables at the bottom of the work area and returns the last row
// above the box. Without tables nothing is drawn and the whole area down to workBottom is reported
// free.
int rpPageTablesBox(int first) {
  (void)first;
  const PopupLayout L = popupLayout();
  if (!pgViewHasTables()) return L.workBottom;
  const DbView* v = dbCurView;
  const int count = std::min<int>(v->vw_ntables, PG_BOX_MAX);
  // Two names share a row, so 5 tables take 3 rows and the limit of 14 takes 7; the box never has
  // fewer than 2.
  int rows = (count + 1) / 2;
  if (rows < 2) rows = 2;
  if ((L.workBottom - L.workTop + 1) / 2 - 3 < rows) {
    msgError(RPM_BOX_FITS);
    rows = 7;
  }
  const int bottom = L.workBottom;
  const int top = bottom - rows - 1;
  const int attr = uiColour(ROLE_STANDARD);
  for (int row = top; row <= bottom; ++row) scrFillRow(row, attr);
  boxDraw(top, L.workLeft, bottom, L.workRight, attr, 0, 1);
  scrPutString(pgText(RPM_TABLES_TITLE), attr, top, L.workLeft + 2);
  char stem[FILE_PATH_MAX];
  dbNameStem(stem, v->vw_name);
  for (int i = 0; i < count && i / 2 < rows; ++i) {
    // The name field may fill its array without a terminator, so the precision limits the read to
    // the field's size.
    char tname[sizeof v->vw_tables[i].vt_name + 1];
    std::snprintf(tname, sizeof tname, "%.*s", static_cast<int>(sizeof v->vw_tables[i].vt_name),
                  v->vw_tables[i].vt_name);
    char entry[FILE_PATH_MAX + 40];
    std::snprintf(entry, sizeof entry, "%.20s %s", stem, tname);
    // Even indexes go to the left column and odd ones to the right: entry 3 lands on the second
    // row at offset 49.
    scrPutString(entry, uiColour(ROLE_BACKGROUND), top + 1 + i / 2, L.workLeft + (i % 2 ? 49 : 6));
  }
  return top - 1;
}

OptRec* rpPageOptionsBuild(OptRec** out) {
  FileRec f{};
  f.handle = -1;
  const char* name = msgGetText(PG_OPTION_FILE, nullptr);
  OptRec* list = optListLoad(name ? name : "", &f, RP_OPT_SECTION_PAGE, PG_OPEN_MODE);
  // The loader can leave the option file open, so it is closed here, whether or not a list came
  // back.
  if (f.flags & FILE_OPEN) fileClose(&f);
  // Handed out before the steps that can fail. On a null return the caller still gets the partial
  // list through `out` and has to free it.
  if (out) *out = list;
  if (!list) return nullptr;
  OptRec* at = optLast(list);
  // A blank line parts the picture options from the page's.
  if (!(at = pgAddOption(at, 'h', 0, 0, 0, 0, 0))) return nullptr;
  if (!(at = pgAddOption(at, 'm', PG_PICTURE, RPM_PICTURE_SWITCH, 0, 0, 0))) return nullptr;
  if (!(at = pgAddOption(at, 'p', PG_PICTURE_FILE, RPM_PICTURE_FILE, 'c', 0, PG_PICTURE_TEXT))) return nullptr;
  if (!(at = pgAddOption(at, 'p', PG_PICTURE_COLUMN, RPM_PICTURE_COLUMN, 'n', 1, 254))) return nullptr;
  if (!(at = pgAddOption(at, 'p', PG_PICTURE_LINE, RPM_PICTURE_LINE, 'n', 1, 254))) return nullptr;
  if (!(at = pgAddOption(at, 'm', PG_PICTURE_SIZE, RPM_PICTURE_SIZE, 0, 0, 0))) return nullptr;
  // The first record's line is brought up to that of the last option, so it takes in the records
  // just added.
  list->opt_line = at->opt_line;

  const RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  OptRec* paper = optFind(list, PG_PAPER);
  // Static because optPromptText keeps pointing at it after the return, until rpPageDefine puts
  // the former prompt back.
  static char hint[256];
  std::snprintf(hint, sizeof hint, "%s", pgText(RPM_PAPER_HINT));
  if (paper) optPromptText = hint;
  // A page made by rpPageBegin holds only zeros, so it takes the path for new pages instead of
  // showing them.
  if (p && !pg.created) {
    PaperRec pr = pgPaperOf(p);
    // Operation 4 writes the paper as text, which superReplyText then returns.
    if (paper && !rpOptSetText(paper, paperDispatch(4, &pr, nullptr) ? superReplyText() : "")) return nullptr;
    pgSetValue(list, PG_ORIENT, p->orient == PAPER_PORTRAIT ? 1 : 2);
    // The stored 0 is shown as the last choice, 6; rpPageValidate turns it back.
    pgSetValue(list, PG_NUMBER, p->pageNumPos == 0 ? static_cast<int>(PG_NUMBER_NONE) : p->pageNumPos);
    pgSetValue(list, PG_FIRST, p->firstPage);
    pgSetValue(list, PG_SPACING, p->spacing == 1 ? 1 : 2);
    const int16_t values[][2] = {{PG_FORM_TOP, p->formTop},     {PG_FORM_LEFT, p->formLeft},
                                 {PG_FORM_BOTTOM, p->formBottom}, {PG_FORM_RIGHT, p->formRight},
                                 {PG_TABLE_TOP, p->tableTop},   {PG_TABLE_LEFT, p->tableLeft},
                                 {PG_TABLE_BOTTOM, p->tableBottom}, {PG_TABLE_RIGHT, p->tableRight},
                                 {PG_LAYOUT_A, p->layoutA},     {PG_LAYOUT_B, p->layoutB}};
    for (const auto& kv : values) pgSetValue(list, kv[0], kv[1]);
    pgSetValue(list, PG_FORM_REPEAT, p->formRepeat == 1 ? 1 : 2);
    // Whether the areas are on is not stored as a flag: it follows from the items and the table
    // being there.
    pgSetValue(list, PG_FORM, p->items ? 1 : 2);
    pgSetValue(list, PG_TABLE, p->table ? 1 : 2);
    // Both switch values must already be in the list, because each call looks up the other switch
    // to decide on the shared layout options.
    rpPageSwitchLayout(optFind(list, PG_FORM), p->items ? 1 : 2);
    rpPageSwitchLayout(optFind(list, PG_TABLE), p->table ? 1 : 2);
    OptRec* rep = optFind(list, PG_REPEAT_TABLE);
    if (rep) {
      // The stored name goes in first, since the drop below only removes an option whose text is
      // empty.
      if (!rpOptSetText(rep, p->repTable)) return nullptr;
      rpPageTableOptDrop(&rep);
    }
    pgSetValue(list, PG_PICTURE, rpCur->picture ? 1 : 2);
    if (!rpOptSetText(optFind(list, PG_PICTURE_FILE), rpCur->pictureFile)) return nullptr;
    // An unset 0 is raised to 1, the lowest value the option accepts.
    pgSetValue(list, PG_PICTURE_LINE, rpCur->pictureLine < 1 ? 1 : rpCur->pictureLine);
    pgSetValue(list, PG_PICTURE_COLUMN, rpCur->pictureCol < 1 ? 1 : rpCur->pictureCol);
    pgSetValue(list, PG_PICTURE_SIZE, rpCur->pictureSize < 1 ? 1 : rpCur->pictureSize);
    // The switch calls above left their own key here; 0 removes it.
    optCurKey = 0;
    return list;
  }
  // A new page: the preference paper, the file's other defaults, the areas
  // from the paper's printable lines.
  PaperRec pr{};
  pr.pp_bin = PAPER_PREF_DEFAULT;
  paperDispatch(6, &pr, nullptr);
  if (paper) {
    // If the resolved paper cannot be written as text, the bare default keyword is tried instead.
    const int ok = paperDispatch(4, &pr, nullptr);
    if (!ok) {
      pr = PaperRec{};
      pr.pp_bin = PAPER_PREF_DEFAULT;
    }
    if (!rpOptSetText(paper, ok || paperDispatch(4, &pr, nullptr) ? superReplyText() : "")) return nullptr;
  }
  // The file's own values decide; the fallbacks, form on and table off, apply only when a switch
  // is missing.
  rpPageSwitchLayout(optFind(list, PG_FORM), pgValue(list, PG_FORM, 1));
  rpPageSwitchLayout(optFind(list, PG_TABLE), pgValue(list, PG_TABLE, 2));
  if (OptRec* rep = optFind(list, PG_REPEAT_TABLE)) rpPageTableOptDrop(&rep);
  pgSetValue(list, PG_PICTURE, 2);
  PaperRec parsed{};
  // The text is read back through the same parser that F10 uses, so the suggested lines fit the
  // paper the sheet will store.
  if (paper && pgPaperParse(paper->opt_text, &parsed)) {
    const int orient = pgValue(list, PG_ORIENT, 1) == 1 ? PAPER_PORTRAIT : PAPER_LANDSCAPE;
    int first = 4, last = 4;
    pgDefaultLines(parsed, orient, pgLinesPerInch(pgValue(list, PG_SPACING, 1)), &first, &last);
    // Form and table start with the same lines; their columns keep the file's defaults.
    pgSetValue(list, PG_FORM_TOP, first);
    pgSetValue(list, PG_TABLE_TOP, first);
    pgSetValue(list, PG_FORM_BOTTOM, last);
    pgSetValue(list, PG_TABLE_BOTTOM, last);
  }
  optCurKey = 0;
  return list;
}

// ---- Checks ---------------------------------------------------------------------------------

int rpBandPosCheck(const RpBand* b) {
  // Tests against the work copy, so it is only meaningful once rpPageValidate has read the list. A
  // pageLine or pageCol of 0 is skipped as not set.
  const RpPageSetup& w = pg.work;
  if ((b->pageLine && (b->pageLine < w.tableTop || b->pageLine > w.tableBottom)) ||
      (b->pageCol && (b->pageCol < w.tableLeft || b->pageCol > w.tableRight))) {
    msgError(RPM_BAND_PLACE);
    return 0;
  }
  return 1;
}

int rpPageOverlapCheck(int repeat) {
  const RpPageSetup& w = pg.work;
  const int msg = repeat ? RPM_COVERS_REPEAT : RPM_COVERS;
  const int top = repeat ? 0 : w.tableTop - w.formTop;
  const int left = w.tableLeft - w.formLeft;
  const int bottom = w.tableBottom - w.formTop;
  const int right = w.tableRight - w.formLeft;
  // A table that hides the whole form area is refused even when the form has no items yet.
  if (top <= 0 && left <= 0 && bottom >= w.formBottom - w.formTop && right >= w.formRight - w.formLeft) {
    msgError(msg);
    return 0;
  }
  const RpPageSetup* p = rpCur->page;
  // The message number is handed to the item test, so no message is shown here.
  if (p && p->items && rpItemOverlap(p->items->first, top, left, bottom, right, nullptr, msg)) return 0;
  // This is only a notice; the sheet is still accepted.
  if (repeat && w.tableTop > 1) msgShowWaitNum(RPM_REPEAT_NOTE);
  return 1;
}

// Reads the list into pg.work and checks it without changing the report's page. A 0 comes after a
// message or a declined question; rpPageStore may only follow a 1.
int rpPageValidate(OptRec* list) {
  RpPageSetup* page = rpCur ? rpCur->page : nullptr;
  if (!page) return 0;
  RpPageSetup& w = pg.work;
  // The copy starts empty. What the sheet does not show is carried over by hand, because
  // rpPageStore assigns the whole structure and would otherwise wipe it.
  w = RpPageSetup{};
  std::memcpy(w.carried, page->carried, sizeof w.carried);
  std::memcpy(w.carriedA, page->carriedA, sizeof w.carriedA);
  std::memcpy(w.carriedB, page->carriedB, sizeof w.carriedB);
  std::memcpy(w.carriedC, page->carriedC, sizeof w.carriedC);
  w.titleFont = page->titleFont;
  pg.picture = 0;
  pg.pictureFile[0] = 0;
  for (OptRec* r = list; r; r = r->opt_next) {
    const int v = r->opt_value;
    switch (r->opt_key) {
      case PG_PAPER: {
        PaperRec pr{};
        if (!pgPaperParse(r->opt_text, &pr)) {
          msgError(RPM_PAPER_TEXT);
          return 0;
        }
        w.bin = static_cast<int16_t>(pr.pp_bin);
        w.paperCode = static_cast<int16_t>(pr.pp_size);
        w.custom = pr.pp_custom;
        w.height = pr.pp_height;
        w.width = pr.pp_width;
        break;
      }
      case PG_ORIENT: w.orient = v == 1 ? PAPER_PORTRAIT : PAPER_LANDSCAPE; break;
      case PG_NUMBER: w.pageNumPos = static_cast<int16_t>(v == PG_NUMBER_NONE ? 0 : v); break;
      case PG_FIRST: w.firstPage = static_cast<int16_t>(v); break;
      case PG_SPACING: w.spacing = static_cast<int16_t>(v); break;
      case PG_FORM: pg.formSw = v; break;
      case PG_FORM_TOP: w.formTop = static_cast<int16_t>(v); break;
      case PG_FORM_LEFT: w.formLeft = static_cast<int16_t>(v); break;
      case PG_FORM_BOTTOM: w.formBottom = static_cast<int16_t>(v); break;
      case PG_FORM_RIGHT: w.formRight = static_cast<int16_t>(v); break;
      case PG_TABLE: pg.tableSw = v; break;
      case PG_TABLE_TOP: w.tableTop = static_cast<int16_t>(v); break;
      case PG_TABLE_LEFT: w.tableLeft = static_cast<int16_t>(v); break;
      case PG_TABLE_BOTTOM: w.tableBottom = static_cast<int16_t>(v); break;
      case PG_TABLE_RIGHT: w.tableRight = static_cast<int16_t>(v); break;
      case PG_REPEAT_TABLE: {
        // Leading blanks are dropped, so an entry of blanks alone means no repeating table.
        const char* t = r->opt_text ? r->opt_text : "";
        while (*t == ' ') ++t;
        std::snprintf(w.repTable, sizeof w.repTable, "%s", t);
        break;
      }
      case PG_LAYOUT_B: w.layoutB = static_cast<int16_t>(v); break;
      case PG_LAYOUT_A: w.layoutA = static_cast<int16_t>(v); break;
      case PG_FORM_REPEAT: w.formRepeat = v == 1 ? 1 : 0; break;
      case PG_PICTURE: pg.picture = v == 1; break;
      case PG_PICTURE_FILE:
        std::snprintf(pg.pictureFile, sizeof pg.pictureFile, "%s", r->opt_text ? r->opt_text : "");
        break;
      case PG_PICTURE_LINE: pg.pictureLine = v; break;
      case PG_PICTURE_COLUMN: pg.pictureCol = v; break;
      case PG_PICTURE_SIZE: pg.pictureSize = v; break;
      default: break;
    }
  }
  // The page length in lines: 11 inches at 6 per inch give 66, and the same paper turned to
  // landscape, 8.5 inches long, gives 51.
  const int lines =
      static_cast<int>(pgLinesPerInch(w.spacing) * (w.orient == PAPER_PORTRAIT ? w.height : w.width));
  const bool form = pg.formSw == 1, table = pg.tableSw == 1;
  if (form) {
    if (w.formBottom < w.formTop) return msgError(RPM_FORM_LINES), 0;
    if (w.formRight < w.formLeft) return msgError(RPM_FORM_COLUMNS), 0;
    if (lines < w.formBottom) return msgError(RPM_FORM_PAGE), 0;
    for (RpFormItem* it = page->items ? page->items->first : nullptr; it; it = it->next)
      if (it->bottom > w.formBottom - w.formTop || it->right > w.formRight - w.formLeft)
        return msgError(RPM_FORM_ITEMS), 0;
  }
  if (table) {
    if (w.tableBottom < w.tableTop) return msgError(RPM_TABLE_LINES), 0;
    if (w.tableRight < w.tableLeft) return msgError(RPM_TABLE_COLUMNS), 0;
    if (lines < w.tableBottom) return msgError(RPM_TABLE_PAGE), 0;
    // Band places matter only once the table has columns.
    if (RpTable* t = page->table; t && t->columns) {
      for (RpBand* b = t->groups; b; b = b->next)
        if (!rpBandPosCheck(b)) return 0;
      if (t->totals && !rpBandPosCheck(t->totals)) return 0;
    }
  }
  // The stricter test, with the lines above the table included, needs both the form repeat and the
  // first layout choice.
  if (form && table && !rpPageOverlapCheck(w.formRepeat == 1 && w.layoutA == 1)) return 0;
  if (w.repTable[0] && !rpFindTable(w.repTable, nullptr)) {
    const char* text = msgGetText(RPM_TABLE_MISSING, nullptr);
    msgErrorf(text ? text : "%s", w.repTable);
    return 0;
  }
  // A page number needs free lines below the areas: on 66 lines, an area ending on 63 passes and
  // one ending on 64 fails.
  if (w.pageNumPos != 0) {
    if (form && w.formBottom + 2 >= lines) return msgError(RPM_FORM_NUMBER), 0;
    if (table && w.tableBottom + 2 >= lines) return msgError(RPM_TABLE_NUMBER), 0;
  }
  // Storing with a switch off discards that area's contents, so the user has to agree, and is
  // asked only after the range checks have passed.
  if (!form && page->items && page->items->first && askMsg(RPM_FORM_OFF_ASK) != 1) return 0;
  if (!table && page->table && page->table->columns && askMsg(RPM_TABLE_OFF_ASK) != 1) return 0;
  pg.newWidth = w.tableRight - w.tableLeft + 1;
  pg.widthChanged = 0;
  // Columns and headings need no moving for a new table, a table switched off or an unchanged
  // width.
  if (pg.oldWidth == 0 || !table || pg.newWidth == pg.oldWidth) return 1;
  pg.widthChanged = 1;
  if (pg.newWidth > pg.oldWidth) return 1;
  for (RpColumn* c = page->table ? page->table->columns : nullptr; c; c = c->next) {
    // Column positions run on through the row lines, so the division finds the line. With an old
    // width of 80, a column from 90 to 99 starts from 80 and ends at 19, and needs a new width of
    // at least 20.
    const int start = c->firstCol / pg.oldWidth * pg.oldWidth;
    if (c->lastCol - start >= pg.newWidth) return msgError(RPM_COLUMN_FITS), 0;
  }
  return 1;
}

// Commits what rpPageValidate left in pg; it repeats no checks and must follow a successful one.
int rpPageStore() {
  RpPageSetup* p = rpCur ? rpCur->page : nullptr;
  if (!p) return 0;
  // These pointers are not in the work copy and would be lost in the assignment, so they are kept
  // aside and put back.
  RpItemList* items = p->items;
  RpTable* table = p->table;
  void* reserved = p->reserved;
  *p = pg.work;
  p->items = items;
  p->table = table;
  p->reserved = reserved;
  rpCur->picture = pg.picture;
  std::snprintf(rpCur->pictureFile, sizeof rpCur->pictureFile, "%s", pg.pictureFile);
  rpCur->pictureLine = pg.pictureLine;
  rpCur->pictureCol = pg.pictureCol;
  rpCur->pictureSize = pg.pictureSize;
  // Fonts are released before the items are freed, as the walk needs the chain. A form switched on
  // for the first time gets an empty item list.
  if (pg.formSw != 1) {
    pgReleaseItems(p->items);
    rpFree(RP_FREE_ITEMS, p->items);
    p->items = nullptr;
  } else if (!p->items && !rpAllocT(&p->items)) {
    return 0;
  }
  if (pg.tableSw != 1) {
    pgReleaseTable(p->table);
    rpFree(RP_FREE_TABLE, p->table);
    // Cleared so that the width step below sees there is no table left to adjust.
    p->table = nullptr;
  } else if (!p->table && !rpAllocT(&p->table)) {
    return 0;
  }
  rpPage = p;
  if (!pg.widthChanged || !p->table) return 1;
  const int ow = pg.oldWidth, nw = pg.newWidth;
  for (RpColumn* c = p->table->columns; c; c = c->next) {
    const int b = c->firstCol / ow;
    const int s = b * ow;
    c->firstCol = static_cast<int16_t>(c->firstCol + b * nw - s);
    c->lastCol = static_cast<int16_t>(b * nw + c->lastCol - s);
  }
  // Each row line of the table has its own segment in both headings.
  const int segments = p->table->rowLines;
  return pgHeadingResize(&p->table->heading1, segments, ow, nw) &&
         pgHeadingResize(&p->table->heading2, segments, ow, nw);
}

// ---- The editor's hooks ------------------------------------------------------------------------

int rpPageFieldHook(void* arg) {
  // Calls for anything but the shared edit text pass through without touching the acceptance.
  if (arg != static_cast<void*>(edSharedText)) return 3;
  // Leaving by any other key withdraws an earlier acceptance, so values changed since then are not
  // stored unchecked.
  if (keyCurrent != PG_KEY_F10) {
    pg.accepted = 0;
    return 3;
  }
  if (!rpPageValidate(pg.list)) {
    pg.accepted = 0;
    return 1;
  }
  pg.accepted = 1;
  return 3;
}

// Handles the paper picker and the two area switches itself; a 0 leaves the key to the editor.
int rpPageKeyHook(OptRec** current) {
  OptRec* r = current ? *current : nullptr;
  if (!r) return 0;
  const int k = keyCurrent;
  if (k == PG_KEY_F6 && r->opt_key == PG_PAPER) {
    PaperRec pr{};
    // The result is not tested: the picker also gets the raw text and may start from one that does
    // not parse.
    pgPaperParse(r->opt_text, &pr);
    const int picked = paperDispatch(2, &pr, r->opt_text ? r->opt_text : "");
    if (picked) rpOptSetText(r, superReplyText());
    // Drawn again once the picker has finished with the screen.
    rpPageTablesBox(1);
    optCurKey = PG_PAPER;
    if (picked) return 4;
    return 2;
  }
  const bool steps = k == ' ' || k == '+' || k == '-' || k == PG_KEY_LEFT || k == PG_KEY_RIGHT || k == PG_KEY_BKSP;
  if (steps && r->opt_type == 'm' && (r->opt_key == PG_FORM || r->opt_key == PG_TABLE)) {
    int value = r->opt_value, counted = 0;
    if (!optChoiceStep(r, &value, &counted)) return 0;
    // A step that ends on the same choice is used up without rewriting the layout.
    if (value == r->opt_value) return 1;
    // The hook takes over the key, so it has to store the value and mark the change itself before
    // the dependent options are switched.
    r->opt_value = static_cast<int16_t>(value);
    r->opt_changed = 1;
    rpPageSwitchLayout(r, value);
    return 2;
  }
  return 0;
}

// ---- The page entry -----------------------------------------------------------------------------

int rpPageBegin() {
  if (!rpCur) return 0;
  pg = PgState{};
  RpPageSetup* p = rpCur->page;
  if (p) {
    // Taken before editing, as the later width change is measured against it. Columns 1 to 80 give
    // 80.
    pg.oldWidth = p->table ? p->tableRight - p->tableLeft + 1 : 0;
  } else {
    if (!rpAllocT(&rpCur->page)) {
      msgError(PG_MSG_MEMORY);
      superRepaint = 1;
      return 0;
    }
    p = rpCur->page;
    // Remembered so that rpPageDefine can take the empty page away again if the sheet is
    // abandoned.
    pg.created = 1;
  }
  rpPage = p;
  return 1;
}

int rpPageDefine() {
  if (!rpPageBegin()) return 0;
  rpDefineFrame();
  const PopupLayout L = popupLayout();
  // The box is drawn first because the row it returns limits the height of the option area.
  const int above = rpPageTablesBox(1);
  int16_t rect[4] = {static_cast<int16_t>(L.workTop + 1), static_cast<int16_t>(L.workLeft + 1),
                     static_cast<int16_t>(above - 1), static_cast<int16_t>(L.workRight - 1)};
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  const char* savedPrompt = optPromptText;
  OptRec* list = nullptr;
  if (!rpPageOptionsBuild(&list)) {
    // The build may have stopped halfway; what it made so far is released, and a page created for
    // this sheet goes too.
    optListFree(list, nullptr);
    optPromptText = savedPrompt;
    msgError(RPM_NO_OPTIONS);
    if (pg.created) {
      memFree(&rpCur->page);
      rpPage = nullptr;
    }
    superRepaint = 1;
    return 0;
  }
  pg.list = list;
  optListEdit(list, rect, rpPageFieldHook, rpPageKeyHook, 0);
  // Leaving without storing still counts as success; past this point only a failed store returns
  // 0.
  int result = 1;
  if (keyCurrent != PG_KEY_ESC && pg.accepted) {
    if (rpPageStore()) {
      rpEdit.changed = 1;
    } else {
      msgError(RPM_STORE_FAILED);
      result = 0;
    }
  } else if (pg.created && !rpEdit.changed) {
    // A page made for this sheet is dropped when nothing was stored, but it is kept if the
    // definition has other changes.
    memFree(&rpCur->page);
    rpPage = nullptr;
  }
  pg.list = nullptr;
  optListFree(list, nullptr);
  optPromptText = savedPrompt;
  superRepaint = 1;
  return result;
}
