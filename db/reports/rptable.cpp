// The table part of a report copy: one row a record over up to four row
// lines, group bands when a break field changes (innermost first) with the
// group's summaries, the total bands at the end, and the page frame around
// them (headings, footings, page number; a row or a band never split over a
// page). Geometry: W is the table width; a column at logical position p lies
// on row line p / W and prints at page column table left + p mod W.
// The variance of summary kinds 5 and 7 is never below 0: rounding can make
// the formula a tiny negative number, whose root would print as NaN.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpshared.h"
#include "db/reports/rpstate.h"
#include "db/reports/rptable.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int { RP_NUM_FIELD = 10 };

// The table printer's state: one report prints at a time.
struct RpTableState {
  RpBand* groups;      // outermost group band first
  RpBand* inner;       // the innermost group band
  RpBand* totals;
  RpColumn* columns;
  int skipBlanks;      // leading blanks of a text cell are passed over
  int pendingStep;
  int finalBands;      // the total bands are printing
  int outerGroups;     // outermost groups ended on this page
  int groupPage;       // page where the current outermost group or row began
  int contLayout;      // a continuation page starts at the form's top
  int titlesBack;      // titles show the record of the page just ended
  int titlesMode;      // 1 headings, 2 footings
};
RpTableState rt;

// At least 1, because rpColOffset and rpColRowLine divide by it.
int rpW() { return std::max(1, static_cast<int>(rpRun.tableWidth)); }
int rpColWidth(const RpColumn* c) { return std::clamp(c->lastCol - c->firstCol + 1, 0, static_cast<int>(RP_LINE_MAX)); }
int rpColOffset(const RpColumn* c) { return c->firstCol % rpW(); }
int rpColRowLine(const RpColumn* c) { return c->firstCol / rpW(); }
int rpTableFont() { return rpRun.table ? rpRun.table->font : 0; }

void rpPrintFlagsOn() {
  for (RpColumn* c = rt.columns; c; c = c->next) c->run[RP_COL_PRINT] = 1;
}

bool rpLive(DbView* v) {
  if (!v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0]) return false;
  DbHandle* h = v->vw_files[0];
  return !h->noRecord && h->curBuf && h->curBuf->recNumber > 0 && h->curBuf->live;
}

// Steps the view back to the previous live record.
void rpStepBack() {
  DbView* v = dbCurView;
  if (!v) return;
  while (dbRecSkipSync(v, -1, 0, 0)) {
    dbProgressCount(--rpRun.records);
    if (rpLive(v)) break;
  }
}

// Whether the band's break field is a field of the view's first file.
bool rpBreakOnFirstFile(const RpBand* b) {
  DbView* v = dbCurView;
  DbHandle* h = nullptr;
  int field = -1;
  return v && b->breakItem >= 0 && v->vw_nfiles && dbItemFileField(v, b->breakItem, &h, &field) &&
         h == v->vw_files[0];
}

// A text word-wrapped to width; width 0 leaves it as it is (its '~' still
// divide it), which vwWrapText would wrap at every character.
std::string rpWrap(const char* text, int width) {
  if (!text) return "";
  if (width <= 0) return text;
  const char* w = vwWrapText(text, width);
  return w ? w : "";
}

// A group of one row, with no fixed page line and optSwitch off. rpBandPrint leaves out the text
// and totals of such a band and does just its spacing, unless only summaries print.
bool rpBandSingle(const RpBand* b) { return b->runCount == 1 && !b->pageLine && !b->optSwitch; }

// The text of a special value kind (2, 3) into buffer; kind 9 and others empty.
const char* rpSpecialOf(int kind, int code, char* buffer, int size) {
  const int16_t was = rpRun.value.kind;
  const uint8_t wasCode = rpRun.value.code;
  rpRun.value.kind = static_cast<int16_t>(kind);
  rpRun.value.code = static_cast<uint8_t>(code);
  const char* t = kind == 2 || kind == 3 ? rpSpecialText("", buffer, size) : "";
  rpRun.value.kind = was;
  rpRun.value.code = wasCode;
  return t;
}

// ---- Break values ---------------------------------------------------------------
// A band's value buffer: kind byte, code byte, then the double or the text.

int rpBreakSize(const RpBand* b) {
  DbView* v = dbCurView;
  return b->breakItem >= 0 && v ? std::max(8, vwItemSize(v, b->breakItem) + 1) : 8;
}

void rpBreakStore(RpBand* b) {
  if (!b->valueBuf || b->breakItem < 0 || !dbCurView) return;
  const int size = rpBreakSize(b);
  // Clearing the whole buffer gives a stored text its closing null, as at most size - 1 bytes are
  // copied behind the kind and code bytes.
  std::memset(b->valueBuf, 0, static_cast<size_t>(size) + 2);
  const int r = rpFormatItemValue(b->breakItem, 0);
  b->valueBuf[0] = static_cast<char>(r == 2 ? static_cast<int>(DB_V_EMPTY) : static_cast<int>(rpRun.value.kind));
  b->valueBuf[1] = static_cast<char>(rpRun.value.code);
  if (r == 1) {
    const size_t n = strnlen(rpRun.valueBuf, static_cast<size_t>(size - 1));
    std::memcpy(b->valueBuf + 2, rpRun.valueBuf, n);
  } else if (r == 0) {
    std::memcpy(b->valueBuf + 2, &rpRun.value.num, sizeof(double));
  }
}

// Compares the break field's current value with the saved one: 0 when equal.
int rpBreakCompare(RpBand* b) {
  if (!b->valueBuf || b->breakItem < 0 || !dbCurView) return 0;
  const int r = rpFormatItemValue(b->breakItem, 0);
  const int kind = r == 2 ? static_cast<int>(DB_V_EMPTY) : static_cast<int>(rpRun.value.kind);
  const int saved = static_cast<uint8_t>(b->valueBuf[0]);
  // Both texts are cut to the same length: at breakLen 3, "Smith" and "Smile" are both "Smi", and
  // the group goes on.
  const int cut = b->breakLen > 0 ? std::min(static_cast<int>(b->breakLen), static_cast<int>(RP_LINE_MAX)) : RP_LINE_MAX;
  if (kind == DB_V_TEXT && saved == DB_V_TEXT) {
    std::string a(rpRun.valueBuf, strnlen(rpRun.valueBuf, static_cast<size_t>(cut)));
    std::string s(b->valueBuf + 2, strnlen(b->valueBuf + 2, static_cast<size_t>(cut)));
    return dbCompareValues(0, DB_V_TEXT, a.c_str(), DB_V_TEXT, s.c_str(), 0);
  }
  if (kind == DB_V_NUMBER && saved == DB_V_NUMBER) {
    double n = 0;
    std::memcpy(&n, b->valueBuf + 2, sizeof n);
    const double cur = rpRun.value.num;
    return dbCompareValues(0, DB_V_NUMBER, &cur, DB_V_NUMBER, &n, 0);
  }
  // Two errors are equal when their codes are. Below, any change of kind is a break, and two
  // values that are both not available, or both blank, are equal.
  if (kind == DB_V_ERROR && saved == DB_V_ERROR) return rpRun.value.code != static_cast<uint8_t>(b->valueBuf[1]);
  return kind != saved;
}

RpBand* rpBreakFind() {
  // Outermost first: a change in an outer field ends the groups inside it too, even where their
  // own values stayed the same.
  for (RpBand* b = rt.groups; b; b = b->next)
    if (rpBreakCompare(b)) return b;
  return nullptr;
}

// Places a saved break value of band b in its column's width into the work
// buffer; the count rpCellFormat gave.
int rpBreakText(RpBand* b) {
  RpColumn* c = b->column;
  const int kind = static_cast<uint8_t>(b->valueBuf[0]);
  char special[256];
  switch (kind) {
    case DB_V_NA:
    case DB_V_ERROR: {
      const char* t = rpSpecialOf(kind, static_cast<uint8_t>(b->valueBuf[1]), special, sizeof special);
      return rpCellFormat(t, rpRun.workBuf, rpColWidth(c), c->style, c->format, 0);
    }
    case DB_V_NUMBER: {
      const double was = rpRun.value.num;
      std::memcpy(&rpRun.value.num, b->valueBuf + 2, sizeof(double));
      const int n = rpCellFormat(nullptr, rpRun.workBuf, rpColWidth(c), c->style, c->format, 1);
      rpRun.value.num = was;
      return n;
    }
    case DB_V_TEXT: return rpCellFormat(b->valueBuf + 2, rpRun.workBuf, rpColWidth(c), c->style, c->format, 0);
    default: return 0;
  }
}

void rpBreakValuesLine(RpBand* band) {
  // Prints the saved values of the groups from the outermost down to band, so that a band on a new
  // page, or one without rows above it, shows which group it belongs to. They come from the
  // buffers because the view may already stand on the next group's record.
  rpTableOverflow();
  for (int i = 0; i < rpRun.rowLines && !rpRun.errors; ++i)
    for (RpBand* b = rt.groups; b && !rpRun.errors; b = b->next) {
      if (b->column && b->valueBuf && rpColRowLine(b->column) == i && rpBreakText(b) > 0)
        rpPutText(rpRun.workBuf, static_cast<int>(std::strlen(rpRun.workBuf)),
                  rpRun.tableLeft + rpColOffset(b->column), b->column->font, RPM_BAD_COLUMN);
      if (b == band) break;
    }
  rpTableEndLine(1, 0);
}

// ---- Cells --------------------------------------------------------------------------

void rpCellDone(RpColumn* c) {
  // -1 marks the cell as finished until rpTableRow sets 0 for the next row. A field column with
  // groupSwitch 1 is also switched off, so its value shows once; rpBandsReset turns it on for a
  // new group and rpPrintFlagsOn for a new page.
  c->run[RP_COL_WRAP] = -1;
  if (c->kind != 0 || !c->run[RP_COL_PRINT]) return;
  for (RpBand* b = rt.groups; b; b = b->next)
    if (b->column == c && b->groupSwitch == 1) c->run[RP_COL_PRINT] = 0;
}

// Prints the column's cell for the current record; 1 when text remains.
int rpTableCell(RpColumn* c) {
  if (c->run[RP_COL_WRAP] == -1 || !c->run[RP_COL_PRINT]) return 0;
  const int width = rpColWidth(c);
  int mode = 0;
  const char* text = "";
  bool field = false;
  switch (c->kind) {
    case 0: {
      if (c->item < 0 || !dbCurView) {
        rpCellDone(c);
        return 0;
      }
      const int r = rpFormatItemValue(c->item, width);
      if (r == 2) {
        rpCellDone(c);
        return 0;
      }
      if (r == 1) text = rpRun.valueBuf, field = true;
      else mode = 1;
      break;
    }
    case 2: {
      const int r = rpEvalExpr(c->text ? c->text : "");
      if (rpRun.errors) return 0;
      if (r == 2) text = calcTextBuf;
      else mode = 2;
      break;
    }
    default: text = c->text ? c->text : ""; break;
  }
  bool finished = false;
  // Numbers and columns without style bit 1 take one line, so they are marked done before they
  // print. Text beyond the width is then cut, not carried on.
  if (mode != 0 || !(c->style & 1)) {
    rpCellDone(c);
    finished = true;
  }
  std::string shown;
  char special[256];
  if (mode != 0) {
    const int kind = rpRun.value.kind;
    if (kind == DB_V_EMPTY || kind == 4) {
      rpCellDone(c);
      return 0;
    }
    if (kind == DB_V_NA || kind == DB_V_ERROR) {
      shown = rpSpecialText("", special, sizeof special);
      mode = 0;
    }
  } else if (field && width == vwItemDisplayWidth(&dbCurView->vw_items[c->item])) {
    // A field whose column has exactly its display width prints unwrapped and keeps its leading
    // blanks. skipBlanks goes back to 1 as soon as the cell is placed.
    shown = text;
    rt.skipBlanks = 0;
  } else {
    shown = rpWrap(text, (c->style & 1) ? width : 0);
  }
  // The text is built anew for each output line, and run[RP_COL_WRAP] is the offset where this
  // line goes on. The clamp keeps it inside a text that came back shorter.
  const int at = std::clamp(static_cast<int>(c->run[RP_COL_WRAP]), 0, static_cast<int>(shown.size()));
  const int count = rpCellFormat(shown.c_str() + at, rpRun.workBuf, width, c->style, c->format, mode);
  rt.skipBlanks = 1;
  // Nothing was taken, so nothing is left; answering 1 here would make rpTableRow repeat the line
  // without end.
  if (count == 0) {
    rpCellDone(c);
    return 0;
  }
  if (rpRun.textOut) rpRun.textOut(rpRun.workBuf, rpRun.tableLeft + rpColOffset(c), c->font);
  if (finished) return 0;
  // count includes skipped blanks and the '~': "ab~cd" goes on at 3 after the first line and
  // reaches its end, 5, after the second.
  c->run[RP_COL_WRAP] = at + count;
  if (at + count < static_cast<int>(shown.size())) return 1;
  rpCellDone(c);
  return 0;
}

int rpTableRowLine(int i) {
  const int w = rpW();
  int more = 0;
  // Prints one output line from the columns that start on row line i. The answer 1 means a wrapped
  // cell has text left, and rpTableRow then calls again for the same row line.
  for (RpColumn* c = rt.columns; c && !rpRun.errors; c = c->next) {
    if (c->firstCol < i * w || c->firstCol >= (i + 1) * w) continue;
    rpTableOverflow();
    if (rpTableCell(c)) more = 1;
  }
  if (!rpRun.summaryOnly && !rpRun.errors) rpTableEndLine(i == rpRun.rowLines - 1 && !more ? 1 : 0, 1);
  return more;
}

void rpTableRow() {
  for (RpColumn* c = rt.columns; c; c = c->next) c->run[RP_COL_WRAP] = 0;
  if (rpRun.line + rpRun.rowLines - 1 >= rpRun.bodyBottom) rpTablePageBreak(0);
  for (int i = 0; i < rpRun.rowLines && !rpRun.errors; ++i)
    while (rpTableRowLine(i) && !rpRun.errors) {
    }
}

// ---- Totals ---------------------------------------------------------------------------

void rpTotalsAccumulate() {
  // Adds the record to the total bands and to the group bands directly, so an outer sum does not
  // depend on inner ones. rpTablePrint looks for a break first; adding earlier would put the new
  // group's first record into the old group's sums.
  for (RpBand* list : {rt.totals, rt.groups})
    for (RpBand* b = list; b && !rpRun.errors; b = b->next) {
      ++b->runCount;
      for (RpBandItem* it = b->items; it && !rpRun.errors; it = it->next) {
        RpColumn* c = it->col;
        if (!c) continue;
        double v = 0;
        int kind;
        if (c->kind == 2) {
          const int r = rpEvalExpr(c->text ? c->text : "");
          if (rpRun.errors) return;
          if (r != 1) {
            msgError(RPM_NOT_NUMBER);
            ++rpRun.errors;
            return;
          }
          kind = rpRun.value.kind;
          v = rpRun.value.num2;
        } else {
          if (c->item < 0 || !dbCurView) continue;
          const int r = rpFormatItemValue(c->item, 0);
          kind = r == 2 ? static_cast<int>(DB_V_EMPTY) : static_cast<int>(rpRun.value.kind);
          v = r == 0 ? rpRun.value.num : 0;
        }
        // Empty, not available and error values are left out of count and sum. A text field stays
        // in with the value 0, so it lowers an average.
        if (kind != DB_V_NUMBER && kind != DB_V_TEXT) continue;
        if ((c->style & 4) && v < 0) continue;
        ++it->count;
        switch (it->summary) {
          case 3:
            // The first value is taken as it is: starting from 0, a column of -5 and -3 would give
            // 0 as its largest value instead of -3.
            if (it->count == 1 || v > it->sum) it->sum = v;
            break;
          case 4:
            if (it->count == 1 || v < it->sum) it->sum = v;
            break;
          case 5:
          case 6:
          case 7:
            // The sum and the sum of squares let rpSummaryValue form the variance without a second
            // pass over the records.
            it->sum += v;
            it->sumSq += v * v;
            break;
          case 1:
          case 2: it->sum += v; break;
          default: break;
        }
      }
    }
}

// ---- Bands ------------------------------------------------------------------------------

void rpBandsReset(RpBand* first) {
  // Starts the groups from first inwards. Text and break value are taken from the record the view
  // stands on now, although the band prints when the group ends, so the view should already be on
  // the new group's first record.
  for (RpBand* b = first; b && !rpRun.errors; b = b->next) {
    b->runCount = 0;
    memFree(&b->expanded);
    const char* text = b->text ? rpEvalText(b->text) : "";
    b->expanded = memStrDup(text ? text : "");
    if (!b->expanded) {
      memFail();
      ++rpRun.errors;
      return;
    }
    if (b->breakItem >= 0) {
      if (b->column) b->column->run[RP_COL_PRINT] = 1;
      rpBreakStore(b);
    }
    for (RpBandItem* it = b->items; it; it = it->next) {
      it->count = 0;
      it->sum = it->sumSq = 0;
    }
  }
}

// The band's item whose column lies leftmost on its row line.
RpColumn* rpBandFirstTotal(const RpBand* b) {
  RpColumn* q = nullptr;
  for (const RpBandItem* it = b->items; it; it = it->next)
    if (it->col && (!q || rpColOffset(it->col) < rpColOffset(q))) q = it->col;
  return q;
}

// The next line of the band's text at *pos, wrapped to w.
void rpBandTextLine(RpBand* band, int* pos, int w) {
  // The text is wrapped anew at each call and *pos is an offset into the result, so the calls for
  // one band must pass the same w.
  const std::string text = rpWrap(band->expanded, w);
  const int n = static_cast<int>(text.size());
  if (*pos >= n) return;
  int p = *pos;
  if (rt.skipBlanks)
    while (p < n && text[p] == ' ') ++p;
  size_t e = text.find('~', static_cast<size_t>(p));
  const int end = e == std::string::npos ? n : static_cast<int>(e);
  const int seg = end - p;
  if (seg > 0) {
    rpTableOverflow();
    int column;
    // A text of one line is set right against the totals: with w = 20, "Total" starts at offset 20
    // - 5 = 15. A text of several lines starts at the table's left edge.
    if (band->items) column = rpRun.tableLeft + ((end < n || *pos != 0) ? 0 : std::max(w - seg, 0));
    else column = rpRun.tableLeft + (band->pageCol > 0 ? band->pageCol - 1 : 0);
    rpPutText(text.c_str() + p, seg, column, band->font, RPM_BAD_COLUMN);
  }
  *pos = end < n ? end + 1 : n;
}

// A totals line (code 4) or a rule line (2 single, 3 double) of the band.
void rpBandTotalsLine(RpBand* band, int w, int code, int* pos, int totalsMark, int t) {
  // The wrap field serves here as a mark for columns already ruled, so a column with several
  // summaries gets one rule. rpTableRow clears it before the next row.
  for (RpColumn* c = rt.columns; c; c = c->next) c->run[RP_COL_WRAP] = 0;
  RpBandItem* it = band->items;
  while (it && !rpRun.errors) {
    const int rowLine = it->col ? rpColRowLine(it->col) : 0;
    // Gathers the neighbours that share one output line: the same row line, and for totals the
    // same summary. Summaries 1, 1, 2 on one row line give two totals lines but one rule line.
    RpBandItem* last = it;
    while (last->next && last->next->col && rpColRowLine(last->next->col) == rowLine &&
           (code != 4 || last->next->summary == it->summary))
      last = last->next;
    const char* label = code == 4 && band->labelWidth ? rpKeyword(it->summary) : nullptr;
    for (RpBandItem* g = it;; g = g->next) {
      RpColumn* c = g->col;
      if (c && !rpRun.errors) {
        const int column = rpRun.tableLeft + rpColOffset(c) + t;
        if (code == 2 || code == 3) {
          if (!c->run[RP_COL_WRAP]) {
            rpTableOverflow();
            c->run[RP_COL_WRAP] = 1;
            if (rpRun.ruleOut) rpRun.ruleOut(code - 1, column, rpColWidth(c), rpTableFont());
          }
        } else {
          rpTableOverflow();
          double v = 0;
          // An answer of 0, as for the average of no values, leaves the column blank.
          if (rpSummaryValue(g->summary, g->count, g->sum, g->sumSq, &v)) {
            int width = rpColWidth(c);
            unsigned format = c->format;
            if (g->summary == 8) {
              const int places = format & FMT_PLACES;
              // A count has no decimals, so its field ends where the whole part of the column's
              // numbers ends: width 10 with 2 places becomes 7.
              if (places) width -= places + 1;
              format = (format & (FMT_ALIGN | FMT_THOUSANDS)) | ((format & FMT_KIND) == 0x10 ? 0x10u : 0u);
            }
            rpRun.value.num = v;
            if (rpCellFormat(nullptr, rpRun.workBuf, std::max(width, 0), c->style, format, 1) > 0)
              rpPutText(rpRun.workBuf, static_cast<int>(std::strlen(rpRun.workBuf)), column, g->font, RPM_BAD_COLUMN);
          }
        }
      }
      if (g == last) break;
    }
    // The label stands before the first total: with qc = 30, t = 0 and labelWidth 8, w is 21 and
    // the label starts at offset 22. It is left out while the line is still empty.
    if (rpRun.extent > 0 && label && *label && !rpRun.errors)
      rpPutText(label, static_cast<int>(std::strlen(label)), rpRun.tableLeft + w + 1, rpTableFont(), RPM_BAD_COLUMN);
    if (w > 0 && totalsMark && !rpRun.errors) rpBandTextLine(band, pos, w);
    rpTableEndLine(0, 1);
    it = last->next;
  }
}

void rpBandSpacing(RpBand* band, int single);

void rpBandPosition(RpBand* band) {
  if (band->pageLine > 0) {
    // When the page is already past the fixed line, the band goes to that line on the next page.
    if (band->pageLine < rpRun.line) rpTablePageBreak(1);
    if (!rpRun.errors && band->pageLine > rpRun.line) rpGotoLine(band->pageLine);
    return;
  }
  if (rpRun.line + band->lineCount + (rpRun.summaryOnly ? rpRun.rowLines : 0) > rpRun.bodyBottom) {
    if (!band->items) rt.pendingStep = 0;
    rpTablePageBreak(band == rt.groups ? 1 : 0);
    if (!rpRun.summaryOnly && !rt.finalBands && !rpRun.errors) rpBreakValuesLine(band);
  }
}

void rpBandCountLine(RpBand* band, RpColumn* q, int t) {
  rpTableOverflow();
  const char* label = msgGetText(RPM_COUNT_LABEL, nullptr);
  if (!label) label = "";
  const int len = static_cast<int>(std::strlen(label));
  const int font = rpTableFont();
  rpRun.value.num = band->runCount;
  if (q) {
    const int qc = rpColOffset(q);
    const unsigned format = 0x4000u | (q->format & FMT_THOUSANDS);
    // One blank stays between label and number: a label of 6 before a total at offset 30 starts at
    // 23. If it would start left of the table, it is left out and the number still prints.
    const int at = qc + t - len - 1;
    if (at >= 0) rpPutText(label, len, rpRun.tableLeft + at, font, RPM_BAD_COLUMN);
    if (rpCellFormat(nullptr, rpRun.workBuf, rpColWidth(q), 0, format, 1) > 0)
      rpPutText(rpRun.workBuf, static_cast<int>(std::strlen(rpRun.workBuf)), rpRun.tableLeft + qc + t, font,
                RPM_BAD_COLUMN);
  } else {
    // The label at t: t already holds the page column.
    int at = t;
    if (band->pageCol <= 0) at = band->column ? rpColOffset(band->column) : 0;
    if (at >= 0) {
      rpPutText(label, len, rpRun.tableLeft + at, font, RPM_BAD_COLUMN);
      if (rpCellFormat(nullptr, rpRun.workBuf, RP_NUM_FIELD, 0, 0x4000u, 1) > 0)
        rpPutText(rpRun.workBuf, static_cast<int>(std::strlen(rpRun.workBuf)), rpRun.tableLeft + at + len + 1, font,
                  RPM_BAD_COLUMN);
    }
  }
  rpTableEndLine(0, 0);
}

void rpBandPrint(RpBand* band, int single) {
  if (!single || rpRun.summaryOnly) {
    if (!band->expanded) {
      msgError(RPM_NO_TEXT);
      ++rpRun.errors;
      return;
    }
    if (rt.finalBands) rpBandSpacing(band, 0);
    if (!rpRun.errors) rpBandPosition(band);
    RpColumn* q = rpBandFirstTotal(band);
    const int qc = q ? rpColOffset(q) : 0;
    int t, w;
    if (q) {
      // t shifts the totals so that the first lands on the band's page column, and w is the room
      // to the left of it and its label. With pageCol 41, qc 30 and labelWidth 8, t = 10 and w =
      // 31.
      t = band->pageCol > 0 ? band->pageCol - qc - 1 : 0;
      w = qc + t - band->labelWidth - 1;
    } else {
      t = band->pageCol > 0 ? band->pageCol - 1 : 0;
      w = rpRun.tableWidth - t;
    }
    if (rpRun.summaryOnly && band->breakItem >= 0 && !rpRun.errors) {
      // Of neighbouring bands on the same break field the innermost prints the values.
      // rpBandsPrint begins with the innermost band, so they come once, above the totals.
      const RpBand* next = band->next;
      if ((!next || next->breakItem != band->breakItem) && (band->items || band->countLine == 1))
        rpBreakValuesLine(band);
    }
    int pos = 0, totalsMark = 0;
    for (int i = 0; i < 5 && !rpRun.errors; ++i) {
      switch (band->lines[i]) {
        case 1:
          // After the first totals line a code 1 line carries on the band's text; before it the
          // line stays blank, which lets the text start beside the totals.
          if (totalsMark) rpBandTextLine(band, &pos, w);
          rpTableEndLine(0, 0);
          break;
        case 2:
        case 3:
          if (band->items) rpBandTotalsLine(band, w, band->lines[i], &pos, 0, t);
          break;
        case 4:
          if (band->items) {
            totalsMark = 1;
            rpBandTotalsLine(band, w, 4, &pos, 1, t);
          }
          break;
        default: break;
      }
    }
    const int textLen = static_cast<int>(rpWrap(band->expanded, w).size());
    // Text that the band's lines did not use up follows on lines of its own. pos is the same
    // offset the calls above moved on, so nothing prints twice.
    for (int guard = 0; pos < textLen && !rpRun.errors && guard <= textLen; ++guard) {
      rpBandTextLine(band, &pos, w);
      rpTableEndLine(0, 1);
    }
    if (band->countLine == 1 && !rpRun.errors) rpBandCountLine(band, q, t);
  }
  if (!rt.finalBands && !rpRun.errors) rpBandSpacing(band, single && !rpRun.summaryOnly ? 1 : 0);
}

void rpBandsPrint(RpBand* b) {
  if (!b) return;
  if (!rt.finalBands) {
    bool allSingle = true;
    // From the innermost group out to the broken one. A band counts as single only while the ones
    // inside it did, so once an inner band has printed, the outer ones print too.
    for (RpBand* band = rt.inner; band && !rpRun.errors; band = band->prev) {
      const bool single = allSingle && rpBandSingle(band);
      if (!single) allSingle = false;
      rpBandPrint(band, single ? 1 : 0);
      if (band == b) break;
    }
  } else {
    for (RpBand* band = b; band && !rpRun.errors; band = band->next) {
      rpBandPrint(band, 0);
      rt.outerGroups = 0;
      rpRun.continued = 1;
    }
  }
  // Clears the broken group and those inside it; groups further out keep their sums.
  if (!rpRun.errors) rpBandsReset(b);
}

void rpBandSpacing(RpBand* band, int single) {
  const int m = band->pageMode;
  if (m != 6 && rpRun.line + m < rpRun.bodyBottom) {
    if (rpRun.line >= rpRun.tableTop || (rpRun.continued && rt.contLayout)) {
      for (int i = 0; i < m && !rpRun.errors; ++i) rpTableEndLine(0, 0);
    } else {
      // Above the table's top the headings are still to come, so they print in place of the blank
      // lines.
      rpTablePageHead(1);
    }
    return;
  }
  if (band == rt.groups) {
    // If the outermost break is no longer found, the view was stepped back into the ended group.
    // It moves on here, before rpTablePageEnd fills the form again, which it does because
    // outerGroups is raised below.
    if (rpRun.items && rpBreakOnFirstFile(band) && !single && rpBreakFind() != rt.groups) rpNextRecord(-1);
    ++rt.outerGroups;
  }
  // Tested before a new page begins, so data that ends with this group leaves no page of bare
  // headings.
  rpRun.stop = static_cast<int16_t>(rpRun.stop || rpViewAtEnd());
  rpTablePageEnd(0);
  if (!rpRun.stop && !rpRun.errors) rpTablePageHead(0);
}

void rpTotalBandsPrint() {
  rpRun.continued = 1;
  // Turns the band methods to totals: first to last, spacing in front of the band, and no break
  // values repeated after a page break.
  rt.finalBands = 1;
  rpBandsPrint(rt.totals);
  if (rpRun.output == RP_OUT_SCREEN && !rpRun.errors) {
    msgInfo(RPM_SCREEN_END);
    keyGet();
  }
  rt.finalBands = 0;
}

// ---- Titles around the pages ----------------------------------------------------------------

void rpHeadingTitles() {
  const RpTitles* ti = rpRun.titles;
  if (ti) {
    for (int i = 0; i < rpRun.headCount && !rpRun.errors; ++i)
      if (ti->headings[i] && ti->headings[i][0]) rpTitleText(ti->headAlign, ti->headings[i], ti->headFont);
    for (int i = 0; i < ti->headGap && !rpRun.errors; ++i) rpNextLine();
    if (ti->ruleLines && !rpRun.errors) rpRuleLine();
  }
  if (!rpRun.errors) rpColumnHeadings();
}

void rpTitlesPrint(int stepBack) {
  DbView* v = dbCurView;
  // back remembers whether the step worked, so the view goes forward again only if it really went
  // back.
  const bool back = stepBack && v && !rpViewAtEnd() && dbRecSkip(v, -1, 0, 0);
  if (rt.titlesMode == 1) rpHeadingTitles();
  else rpTitleFootings();
  if (back) dbRecSkip(v, 1, 0, 0);
}

}  // namespace

// ---- Placing a cell ----------------------------------------------------------------------

int rpCellFormat(const char* text, char* line, int width, int style, unsigned format, int mode) {
  // Places one line of text or one number and answers how many characters were taken; 0 means
  // there was nothing to place. With skipBlanks set, "  ab~cd" places "ab" and answers 5: two
  // blanks, two letters and the '~'.
  width = std::clamp(width, 0, static_cast<int>(RP_LINE_MAX));
  if (mode == 0) {
    const char* s = text ? text : "";
    const char* p = s;
    if (rt.skipBlanks)
      while (*p == ' ') ++p;
    const char* end = std::strchr(p, '~');
    if (!end) end = p + std::strlen(p);
    int len = static_cast<int>(end - p);
    int consumed = static_cast<int>(end - s);
    if (*end == '~') ++consumed;
    if (!(style & 1)) len = std::min(len, width);
    fmtJustify(line, p, len, format, width);
    return consumed;
  }
  char num[FMT_BUF_SIZE + 1];
  rpFormatNumber(num, mode == 1 ? rpRun.value.num : rpRun.value.num2, style, format, 0);
  const int n = static_cast<int>(std::strlen(num));
  fmtJustify(line, num, n, format, width);
  return n;
}

int rpSummaryValue(int kind, int count, double sum, double sumSq, double* out) {
  double variance = 0;
  // The sample variance from the running sums: 2, 4 and 6 give sum 12 and sumSq 56, so (56 - 4 *
  // 12) / 2 = 4, and a deviation of 2.
  if (count > 1) variance = std::max(0.0, (sumSq - (sum / count) * sum) / (count - 1));
  switch (kind) {
    case 1: *out = sum; return 1;
    case 2:
      if (count < 1) return 0;
      *out = sum / count;
      return 1;
    case 3:
    // For these two kinds sum holds the largest or smallest value that rpTotalsAccumulate met.
    case 4: *out = sum; return 1;
    case 5:
      if (count < 2) return 0;
      *out = std::sqrt(variance);
      return 1;
    case 6: *out = sumSq; return 1;
    case 7:
      if (count < 2) return 0;
      *out = variance;
      return 1;
    case 8: *out = count; return 1;
    default: return 0;
  }
}

// ---- The page frame ------------------------------------------------------------------------

void rpTablePageHead(int flag) {
  if (rpRun.items) {
    rpFormOp(RP_FORM_RELEASE);
    rpFormOp(RP_FORM_FILL);
  }
  int target = rpRun.tableTop;
  if (flag) target = rpRun.items ? std::min(rpRun.formTop, rpRun.tableTop) : 1;
  if (rpRun.line != target && !rpRun.errors) rpGotoLine(std::max(target, 1));
  rt.titlesMode = 1;
  if (!rpRun.errors) rpTitlesPrint(rt.titlesBack);
  rt.titlesBack = 0;
}

void rpTablePageEnd(int flag) {
  // This method leaves the line at linesPerPage when called with flag 0, so a second call on the
  // same page prints no second footing.
  if (rpRun.line != rpRun.linesPerPage && !rpRun.errors) {
    if (rpRun.bodyBottom >= rpRun.line) {
      rpGotoLine(rpRun.bodyBottom);
      rt.titlesMode = 2;
      if (!rpRun.errors) rpTitlesPrint(rt.titlesBack);
    }
    if (!rpRun.errors) rpPageNumber(flag ? 2 : 1);
    if (rpRun.line < rpRun.linesPerPage && !rpRun.errors) rpGotoLine(rpRun.linesPerPage);
  }
  if (rt.outerGroups && rpRun.items) {
    rpFormOp(RP_FORM_RELEASE);
    rpFormOp(RP_FORM_FILL);
  }
  // Cleared here, so a caller that wants the next page treated as a continuation sets it after
  // this call.
  rpRun.continued = 0;
  rt.outerGroups = 0;
  if (flag && !rpRun.errors) rpGotoLine(1);
}

void rpTablePageBreak(int flag) {
  rpTablePageEnd(1);
  // The step back falls between the two pages: the old one is closed, and the new one's form and
  // titles then show the ended group's record.
  if (rt.pendingStep && rpRun.tableSource != -1) rpStepBack();
  if (!rt.finalBands) rpRun.continued = 1;
  rt.titlesBack = flag;
  if (!rpRun.errors) rpTablePageHead(rt.contLayout && rpRun.continued ? 1 : 0);
  rpPrintFlagsOn();
}

int rpTableOverflow() {
  int r = 0;
  if (rpRun.errors) return 0;
  if (rpRun.line >= rpRun.bodyBottom && rpRun.line < rpRun.linesPerPage) {
    rpTablePageEnd(0);
    r = 1;
  }
  if (rpRun.line >= rpRun.linesPerPage && !rpRun.errors) {
    rpRun.continued = 1;
    rpGotoLine(1);
    r = 2;
  }
  if (r && rpRun.line == 1 && !rpRun.errors) {
    rpTablePageHead(rpRun.continued && rt.contLayout ? 1 : 0);
    rpPrintFlagsOn();
  }
  return r;
}

void rpTableEndLine(int count, int onlyIfWritten) {
  // With onlyIfWritten set, a line without text is not ended, so empty row lines leave no gap.
  if (rpRun.errors || (onlyIfWritten && rpRun.extent == 0)) return;
  rpNextLine();
  const int layoutB = rpPage ? rpPage->layoutB : 0;
  for (; count > 0 && rpRun.line < rpRun.bodyBottom && layoutB == 1 && !rpRun.errors; --count) rpNextLine();
  // Ends the full page but leaves the start of the next one to rpTableOverflow, so a last row that
  // fills its page is not followed by bare headings.
  if (rpRun.line >= rpRun.bodyBottom && rpRun.line < rpRun.linesPerPage && !rpRun.errors) {
    rpTablePageEnd(0);
    rpRun.continued = 1;
    rpPrintFlagsOn();
  }
}

// ---- The table of one copy -------------------------------------------------------------------

int rpTablePrint() {
  RpTable* t = rpRun.table;
  if (!t) return 0;
  rt = RpTableState{};
  rt.skipBlanks = 1;
  rt.groups = t->groups;
  rt.inner = t->groups;
  while (rt.inner && rt.inner->next) rt.inner = rt.inner->next;
  rt.totals = t->totals;
  rt.columns = t->columns;
  rt.contLayout = rpRun.items && rpPage && rpPage->layoutA == 1 && rpPage->formRepeat != 1;
  // A break field without a column takes the table's column for the same item; rpBreakValuesLine
  // prints its value there.
  for (RpBand* b = rt.groups; b; b = b->next)
    if (b->breakItem >= 0 && !b->column) b->column = rpColumnFind(t->columns, b->breakItem);
  for (RpColumn* c = rt.columns; c; c = c->next) {
    c->run[RP_COL_WRAP] = 0;
    c->run[RP_COL_PRINT] = 1;
  }
  if (rpRun.items) rpFormOp(RP_FORM_FILL);
  else if (rpCur && rpCur->picture) rpPrintPicture();
  rpPageRangeCheck();
  rpTablePageHead(0);
  // Stores the first record's break values; without them the first comparison would find a break
  // and print bands for an empty group.
  rpBandsReset(rt.groups);
  rpBandsReset(rt.totals);
  // A view without records skips the loop: no rows or group bands print, but the headings and the
  // total bands do.
  rpRun.stop = static_cast<int16_t>(rpRun.stop || rpViewAtEnd());
  rt.groupPage = rpRun.page;
  while (!rpRun.errors && !rpRun.stop) {
    // The break is looked for before the record is added or printed, so the bands close with the
    // sums of the records before it. rpBandsPrint then stores the new values, and the same record
    // opens the new group.
    if (RpBand* b = rpBreakFind()) {
      if (rpRun.items && b == rt.groups && rpBreakOnFirstFile(b) && !rpBandSingle(b) &&
          (b->pageMode == 6 || rpRun.line + b->pageMode >= rpRun.bodyBottom)) {
        // The band is about to close the page while the view already stands on the next group's
        // record. If groupPage is an earlier page the view goes back now; otherwise pendingStep
        // leaves the step to a page break.
        if (rt.groupPage < rpRun.page) rpStepBack();
        else rt.pendingStep = 1;
      }
      if (b == rt.groups) rt.groupPage = rpRun.page;
      rpBandsPrint(b);
    }
    if (rpRun.errors || rpRun.stop) break;
    rpTotalsAccumulate();
    if (rpRun.errors) break;
    if (!rpRun.summaryOnly) {
      const int page = rpRun.page;
      rpTableRow();
      if (rpRun.page != page) rt.groupPage = rpRun.page;
      if (rpRun.errors) break;
    }
    rt.pendingStep = 0;
    int reached = rpNextRecord(rpRun.tableSource);
    // The repeating table is stepped until it is used up, and then the view moves to its next
    // record.
    if (!reached && rpRun.tableSource != -1) reached = rpNextRecord(-1);
    if (reached && !rpViewAtEnd()) continue;
    // The end of the data ends the outermost group and with it the groups inside.
    if (rt.groups) rpBandsPrint(rt.groups);
    break;
  }
  if (!rpRun.errors) {
    if (rt.totals) rpTotalBandsPrint();
    if (!rpRun.errors && rpRun.line >= 2 && rpRun.line < rpRun.linesPerPage) rpTablePageEnd(0);
  }
  return rpRun.errors == 0;
}
