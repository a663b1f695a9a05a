// The set-up of one copy of a report run (rpRunInit): the page geometry from
// the page setup, the check that the table's headings, footings and bands fit
// its area, the lines and labels of the bands, the break buffers and widths,
// and the output callbacks; and the step to the next record. A failed set-up
// shows its message and answers 0; the caller's clean-up frees what it made.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/views/dbfield.h"
#include "db/reports/report.h"
#include "db/reports/rphelp.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/views/vwaccess.h"
#include "lang/expr/eval.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

namespace {
int rpTablePrintMissing() { return 0; }
const RpUpcalls rpUpFallbacks = {rpTablePrintMissing};

// The text of a heading line after its leading blanks.
bool rpHasText(const char* text) {
  if (!text) return false;
  while (*text == ' ') ++text;
  return *text != 0;
}

// The index + 1 of the last non-empty text of three, 0 when all are empty.
int rpLastText(char* const* texts) {
  int last = 0;
  // Gaps count: "A", "", "C" give 3 here, while rpTextCount stops at the gap and gives 1.
  for (int i = 0; i < 3; ++i)
    if (texts[i] && texts[i][0]) last = i + 1;
  return last;
}

// The number of texts before the first empty or missing one.
int rpTextCount(char* const* texts) {
  int n = 0;
  while (n < 3 && texts[n] && texts[n][0]) ++n;
  return n;
}

// The 0-based row line of a position on the table's logical line.
bool rpOnRowLine(const RpColumn* c, int r, int width) {
  return c && width > 0 && c->firstCol >= r * width && c->lastCol < (r + 1) * width;
}

bool rpStartsOnRowLine(const RpColumn* c, int r, int width) {
  return c && width > 0 && c->firstCol >= r * width && c->firstCol < (r + 1) * width;
}

// Whether the first file's current buffer holds a stored, live record.
bool rpLiveRecord(DbView* v) {
  if (!v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0]) return false;
  DbHandle* h = v->vw_files[0];
  return !h->noRecord && h->curBuf && h->curBuf->recNumber > 0 && h->curBuf->live;
}

bool rpAtEnd(DbView* v) {
  return !v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0] || v->vw_files[0]->noRecord;
}
}  // namespace

RpUpcalls rpUp = rpUpFallbacks;
void rpUpcallsReset() { rpUp = rpUpFallbacks; }

int rpLinesPerInch() { return rpPage && rpPage->spacing == 1 ? 6 : 8; }

// ---- Stepping ---------------------------------------------------------------

int rpNextRecord(int source) {
  DbView* v = dbCurView;
  if (!v) return 0;
  if (source >= 0) {
    if (source >= v->vw_ntables || !v->vw_tables) return 0;
    return dbTableStepSync(v, &v->vw_tables[source], 1, 0);
  }
  int r;
  for (;;) {
    r = dbRecSkipSync(v, 1, 0, 0);
    if (!r || rpLiveRecord(v)) break;
    dbProgressCount(++rpRun.records);
  }
  if (rpAtEnd(v)) dbViewBlank(v);
  dbProgressCount(++rpRun.records);
  return r;
}

// ---- Bands --------------------------------------------------------------------

void rpBandLines(RpBand* band) {
  // Works out how many lines the band takes on the page; rpBandPosition uses the count to decide
  // whether the band still fits. Without items the line codes count for nothing, and the text and
  // the count line alone add to it.
  if (!band) return;
  int fours = 0, n = 0;
  if (band->items) {
    for (uint8_t s : band->lines) {
      if (s == 4) ++fours;
      else if (s) ++n;
    }
  }
  int lines = n;
  if (fours) {
    lines = 0;
    const int w = rpRun.tableWidth;
    for (int r = 0; r < rpRun.rowLines; ++r) {
      int groups = 0;
      const RpBandItem* prev = nullptr;
      for (const RpBandItem* it = band->items; it; it = it->next) {
        const bool on = rpStartsOnRowLine(it->col, r, w);
        // An item opens a new group unless the one directly before it is on the same row line with
        // the same summary: 1, 1, 2 make two groups.
        if (on && !(prev && prev->summary == it->summary)) ++groups;
        prev = on ? it : nullptr;
      }
      if (groups > 0) lines += n + groups;
    }
  }
  if (lines == 0 && band->text && band->text[0]) lines = 1;
  if (band->countLine == 1) ++lines;
  band->lineCount = static_cast<uint8_t>(std::clamp(lines, 0, 255));
}

void rpBandLabels(RpBand* band) {
  // longest carries on over the bands that follow, but rpRunInit calls this with each band in turn
  // as the head, so the last value written to a band comes from its own items alone.
  int longest = 0;
  const int w = rpRun.tableWidth;
  for (RpBand* b = band; b; b = b->next) {
    for (int r = 0; r < rpRun.rowLines; ++r) {
      for (RpBandItem* it = b->items; it; it = it->next) {
        if (!rpOnRowLine(it->col, r, w)) continue;
        longest = std::max(longest, static_cast<int>(std::strlen(rpKeyword(it->summary))));
        // The next item of this kind on this row line moves directly behind it.
        RpBandItem* before = it;
        while (before->next && !(before->next->summary == it->summary && rpOnRowLine(before->next->col, r, w)))
          before = before->next;
        // If before is still it, the like item is next already; if before->next is null, there is
        // none. Otherwise relinking turns summaries 1, 2, 1 into 1, 1, 2, and the loop goes on
        // from the moved item.
        if (before != it && before->next) {
          RpBandItem* moved = before->next;
          before->next = moved->next;
          moved->next = it->next;
          it->next = moved;
        }
      }
    }
    b->labelWidth = static_cast<int16_t>(b->itemLabels ? longest + 1 : 0);
  }
}

int rpMaxBandLines() {
  int most = 0;
  if (!rpRun.table) return 0;
  for (const RpBand* b = rpRun.table->groups; b; b = b->next) most = std::max(most, static_cast<int>(b->lineCount));
  if (rpRun.table->totals) most = std::max(most, static_cast<int>(rpRun.table->totals->lineCount));
  return most;
}

void rpBandPlace(RpBand* band, int first, int last) {
  if (!band) return;
  int nonZero = 0, ones = 0;
  bool other = false;
  // Runs from the last code to the first to find the closing lines of code 1, which may hang over
  // the end of the area.
  for (int i = 4; i >= 0; --i) {
    const uint8_t s = band->lines[i];
    if (!s) continue;
    ++nonZero;
    if (s == 1 && !other) ++ones;
    else if (s != 1) other = true;
  }
  // Codes 4, 1, 1, 0, 0 with one row line and a count line need 3 * 1 - 2 + 1 = 2 lines.
  const int need = nonZero * rpRun.rowLines - ones + (band->countLine == 1 ? 1 : 0);
  if (band->pageLine < first) {
    msgError(RPM_BAND_MOVED);
    msgShowWaitNum(RPM_BAND_DOWN);
    band->pageLine = static_cast<int16_t>(first);
  }
  if (last < band->pageLine + need) {
    msgError(RPM_BAND_MOVED);
    msgShowWaitNum(RPM_BAND_UP);
    band->pageLine = static_cast<int16_t>(last - need);
  }
}

// ---- Table area ---------------------------------------------------------------

int rpLayoutCheck() {
  // Answers 1 when the table does not fit, the reverse of rpRunInit.
  RpTable* t = rpRun.table;
  const int h = rpRun.headEnd >= rpRun.headStart ? rpRun.headEnd - rpRun.headStart + 1 : 0;
  int c = rpRun.rowLines * h;
  if (c) ++c;  // the rule below the column headings
  int top = 0, bottom = 0;
  if (const RpTitles* ti = rpRun.titles) {
    top = rpLastText(ti->headings);
    if (!top && ti->headRule) top = 1;
    top += ti->headGap;
    bottom = rpLastText(ti->footings) + ti->footGap;
    if (ti->ruleLines) ++top, ++bottom;
  }
  rpRun.firstBody = static_cast<int16_t>(rpRun.tableTop + top + c);
  const int lastBody = rpRun.tableBottom - bottom;
  int needed = top + c + bottom;
  if (t && (t->groups || t->totals)) needed += rpMaxBandLines() + 1;
  needed = std::max(needed, 2);
  if (rpRun.tableBottom - rpRun.tableTop + 1 < needed) {
    msgError(RPM_TABLE_SHORT);
    char text[160];
    // The message text is the format itself and has to keep its one %d.
    std::snprintf(text, sizeof text, msgGetText(RPM_LINES_NEEDED, nullptr), needed);
    msgShowWait(text);
    return 1;
  }
  if (t) {
    for (RpBand* b = t->groups; b; b = b->next)
      if (b->pageLine) rpBandPlace(b, rpRun.firstBody, lastBody);
    if (t->totals && t->totals->pageLine) rpBandPlace(t->totals, rpRun.firstBody, lastBody);
  }
  return 0;
}

void rpLayoutTitles() {
  const RpTitles* ti = rpRun.titles;
  rpRun.headCount = static_cast<int16_t>(ti ? rpTextCount(ti->headings) : 0);
  rpRun.footCount = static_cast<int16_t>(ti ? rpTextCount(ti->footings) : 0);
  rpRun.titleCol = rpRun.tableLeft;
  rpRun.footGap = static_cast<int16_t>(ti ? ti->footGap : 0);
  rpRun.ruleLines = static_cast<int16_t>(ti ? ti->ruleLines : 0);
  // The table printer ends a page once the line reaches bodyBottom. Table bottom 60, two footings,
  // a gap of 1 and ruleLines 1 give 56.
  rpRun.bodyBottom = static_cast<int16_t>(rpRun.tableBottom - rpRun.footCount - rpRun.footGap - rpRun.ruleLines);
}

// ---- Break buffers --------------------------------------------------------------

int rpRunBuffers() {
  if (!rpRun.table) return 1;
  for (RpBand* b = rpRun.table->groups; b; b = b->next) {
    memFree(&b->valueBuf);
    // The kind and code bytes, then the double or the text and its end.
    long size = 8;
    // rpBreakSize in the table printer works out the same size and clears size + 2 bytes of this
    // buffer, so the two must change together. An item size of 30 gives 31 + 2 = 33 bytes, one of
    // 4 gives 8 + 2 = 10.
    if (b->breakItem >= 0 && dbCurView) size = std::max(size, static_cast<long>(vwItemSize(dbCurView, b->breakItem)) + 1);
    if (!rpAllocT(&b->valueBuf, size + 2)) return 0;
    b->runCount = 0;
  }
  for (RpBand* b = rpRun.table->totals; b; b = b->next) b->runCount = 0;
  return 1;
}

void rpRunKeyWidths() {
  if (!rpRun.table) return;
  DbView* v = dbCurView;
  DbKeyDef* key = nullptr;
  DbHandle* keyHandle = nullptr;
  // Sets how much of a break text rpBreakCompare looks at. Normally that is the whole item; in a
  // view ordered by key, a break field that is a segment of the key found here is cut to the
  // segment's length. A field of 30 characters with a segment of 10 breaks on its first 10.
  if (v && v->vw_order.kind == DB_ORDER_KEY) {
    for (RpBand* b = rpRun.table->groups; b && !key; b = b->next) {
      DbHandle* h = nullptr;
      int field = -1;
      if (b->breakItem < 0 || !dbItemFileField(v, b->breakItem, &h, &field) || !h || field < 0) continue;
      if (!(h->fields[field].flags & DB_FIELD_KEYED)) continue;
      key = dbFindKeyDef(field, h);
      keyHandle = h;
      break;
    }
  }
  for (RpBand* b = rpRun.table->groups; b; b = b->next) {
    int len = b->breakItem >= 0 && v ? vwItemSize(v, b->breakItem) : 0;
    if (key) {
      DbHandle* h = nullptr;
      int field = -1;
      // Field numbers count within one file, so the handle has to match too: field 3 of another
      // file is not the key's field 3.
      if (b->breakItem >= 0 && dbItemFileField(v, b->breakItem, &h, &field) && h == keyHandle) {
        for (int s = 0; s < key->segCount && s < DB_KEY_SEGMENTS; ++s)
          if (key->segFields[s] == field) {
            len = key->segLengths[s];
            break;
          }
      }
    }
    // A breakLen of 0 does not mean an empty comparison: rpBreakCompare reads it as RP_LINE_MAX.
    b->breakLen = static_cast<int16_t>(std::clamp(len, 0, static_cast<int>(RP_LINE_MAX)));
  }
}

// ---- One copy's set-up ---------------------------------------------------------

int rpRunInit() {
  // The order of the steps matters: the bands need tableWidth and rowLines, the layout check needs
  // the bands' line counts, and the output is opened after the checks, so a table that does not
  // fit begins no printer page.
  calcLastError = 0;
  rpRun.errors = 0;
  rpRun.stop = rpRun.screenFlag = rpRun.outputOn = rpRun.continued = 0;
  rpRun.page = 1;
  rpRun.line = 1;
  rpRun.extent = 0;
  rpRun.formSource = rpRun.tableSource = -1;
  RpPageSetup* ps = rpPage;
  if (!ps) {
    msgError(RPM_NO_PAGE);
    return 0;
  }
  // A height of 11 at 6 lines per inch gives 66. The clamp keeps at least one line and stays
  // within int16_t.
  rpRun.linesPerPage = static_cast<int16_t>(std::clamp(static_cast<int>(ps->height) * rpLinesPerInch(), 1, 32767));
  rpRun.formTop = ps->formTop;
  rpRun.formBottom = ps->formBottom;
  rpRun.formLeft = ps->formLeft;
  rpRun.formRight = ps->formRight;
  rpRun.tableTop = ps->tableTop;
  rpRun.tableBottom = ps->tableBottom;
  rpRun.tableLeft = ps->tableLeft;
  rpRun.tableRight = ps->tableRight;
  rpRun.page = ps->firstPage > 0 ? ps->firstPage : 1;
  rpRun.items = ps->items;
  rpRun.table = ps->table;
  rpRun.formRepeat = ps->formRepeat;
  rpRun.lineWidth = static_cast<int16_t>(std::min(rpLineWidth(), static_cast<int>(RP_LINE_MAX)));
  // The range gate once the page number is the first one: a form-only report
  // checks it nowhere else before its first page.
  rpPageRangeCheck();

  for (char*& b : rpRun.textBuf)
    if (!b && !rpAllocT(&b, RP_LINE_MAX + 1)) return 0;
  if (!rpRun.valueBuf) {
    rpRun.valueSize = std::max<int32_t>(dbFieldCap, 256) + 1;
    if (!rpAllocT(&rpRun.valueBuf, rpRun.valueSize)) return 0;
  }
  if (!rpRun.table && !rpRun.items) {
    msgError(RPM_NO_PAGE);
    return 0;
  }
  RpTable* t = rpRun.table;
  if (t) {
    if (!t->columns && !t->titles) {
      msgError(RPM_NO_COLUMNS);
      return 0;
    }
    rpRun.headStart = static_cast<int16_t>(rpHasText(t->heading1) ? 0 : 1);
    rpRun.headEnd = static_cast<int16_t>(rpHasText(t->heading2) ? 1 : 0);
    rpRun.tableWidth = static_cast<int16_t>(rpRun.tableRight - rpRun.tableLeft + 1);
    rpRun.rowLines = t->rowLines;
    rpRun.logicalWidth = static_cast<int16_t>(rpRun.rowLines * rpRun.tableWidth);
    rpRun.titles = t->titles;
    for (RpBand* list : {t->groups, t->totals})
      for (RpBand* b = list; b; b = b->next) {
        // Labels come first: rpBandLabels puts like summaries side by side, and rpBandLines counts
        // runs of neighbours, so the other order could count too many lines.
        rpBandLabels(b);
        rpBandLines(b);
      }
    if (rpLayoutCheck()) return 0;
    rpLayoutTitles();
  }
  if (rpRun.items && !rpRun.items->first) {
    // A form left empty beside a table prints nothing: the table prints alone.
    if (!t) {
      msgError(RPM_NO_ITEMS);
      return 0;
    }
    rpRun.items = nullptr;
  }
  if (t) {
    int index = -1;
    if (!rpFindTable(ps->repTable, &index)) {
      char text[200];
      std::snprintf(text, sizeof text, "%s \"%s\" %s", msgGetText(RPM_NO_TABLE, nullptr), ps->repTable,
                    msgGetText(RPM_NO_TABLE_END, nullptr));
      // Passed through "%s" so that a percent sign in the table's name is not read as a format.
      msgErrorf("%s", text);
      return 0;
    }
    // An index of -1 keeps the table on the view's own records; 0 and up is the repeating table
    // that rpNextRecord steps.
    rpRun.tableSource = static_cast<int16_t>(index);
  }
  if (rpRun.items && t) rpRun.layout = rpRun.tableSource == -1 ? RP_LAYOUT_BOTH : RP_LAYOUT_REPEAT;
  else rpRun.layout = rpRun.items ? RP_LAYOUT_FORM : RP_LAYOUT_TABLE;

  switch (rpRun.output) {
    case RP_OUT_PRINTER:
      rpRun.textOut = rpOutPrinter;
      rpRun.ruleOut = rpRulePrinter;
      // Between copies the page end has begun the next page already.
      if (!rpRun.pageOpen) {
        if (moduleHooks.printer(PRQ_BEGIN_PAGE, nullptr) != 0) {
          ++rpRun.errors;
          return 0;
        }
        rpRun.pageOpen = 1;
      }
      break;
    case RP_OUT_SCREEN: {
      const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
      boxDraw(top, ScreenLayout[LAY_FIRST_COL], bottom, ScreenLayout[LAY_LAST_COL], uiColour(ROLE_STANDARD), 0, 1);
      rpRun.screenRow = static_cast<int16_t>(top + 1);
      rpRun.textOut = rpOutScreen;
      rpRun.ruleOut = rpRuleFile;
      rpRun.screenFlag = 2;
      break;
    }
    default:
      rpRun.textOut = rpOutFile;
      rpRun.ruleOut = rpRuleFile;
      if (!rpRun.lineBuf && !rpAllocT(&rpRun.lineBuf, RP_LINE_MAX + 1)) return 0;
      rpClearLine();
      break;
  }
  DbView* v = dbCurView;
  if (v) {
    // The run starts where the view stands, not at its first record; if the record there is not
    // live, it moves on to the next live one.
    dbRecRefresh(v, 0);
    if (!rpLiveRecord(v)) rpNextRecord(-1);
  }
  if (t && (t->groups || t->totals)) {
    if (!rpRunBuffers()) return 0;
    rpRunKeyWidths();
  }
  if (!rpRun.preview) {
    const int row = uiPromptRow();
    scrClearRows(row, row);
    scrPutString(msgGetText(RPM_PRINTING, nullptr), uiColour(ROLE_STANDARD), row, ScreenLayout[LAY_FIRST_COL]);
  }
  return 1;
}
