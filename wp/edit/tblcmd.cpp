// The table command. Every sub-command reads its bytes and parameters from
// the command stream, works from a saved cursor (a whole cursor block when a
// new table is defined, a cursor marker when one is changed) and ends the
// same way: renumbering or pagination after a change, the cursor row, a
// repaint and the status line.
#include "wp/edit/tblcmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "supervisor/keys/ask.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/edit/tblops.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

// Runs one table command from its first byte to the final repaint. Definitions meet in one shared
// list: typed text, the column screen or the even split fill wpColList and wpColCount, and
// wpTblCreate turns them into a first row that is built apart from the document and then spliced
// in before the cursor line. Width and column edits use the same list, applied cell by cell to a
// table that already exists. The sub-commands leave flags in tcRun, and tcFinish reads them to
// choose between a full repaint and the status line alone.
WpColDef wpColList[WP_COL_MAX];
int wpColCount;
WpTblGeom wpTblGeom;
std::string wpTblEcho;

namespace {

WpCursor& tc() { return wpCtx.cx_cur; }
// Each call uses up one byte, so the calls must follow the order of the stream. With no stream the
// answer is 0, which the callers take as the first choice.
int tcByte() { return cmdCursor ? *cmdCursor++ : 0; }

// Cleared at the start of each command, filled by the sub-commands and read by tcFinish, so a flag
// has to be set before the sub-command returns.
struct TcRun {
  int changed = 0;   // the table changed
  int screen = 0;    // the column screen was used
  int rowsGone = 0;  // rows were deleted
  int rowSet = 0;    // the cursor's row was counted by its moves
  int steppedUp = 0; // the cursor went up a line before the deletion's tidy-ups
};
TcRun tcRun;

void tcMsgNum(int number, int value) {
  // The message text serves as the format and must take one int; if it is missing or empty, the
  // bare number is shown.
  const char* f = msgGetText(number, nullptr);
  msgErrorf(f && *f ? f : "%d", value);
}

int tcInTable() { return tc().cu_line && (tc().cu_line->ln_kind & LK_TABLE); }

// Reads a number in inches at p: its value in *inches and the first character
// after it (digits, the decimal separator and its digits); null when p holds
// no number.
const char* tcNumber(const char* p, double* inches) {
  const char sep = mathDecimalSep ? mathDecimalSep : '.';
  const char* e = p;
  while (*e >= '0' && *e <= '9') ++e;
  if (*e == sep) {
    ++e;
    while (*e >= '0' && *e <= '9') ++e;
  }
  // Digits are needed on at least one side of the separator: "5." and ".5" pass, while an empty
  // run or a lone "." is no number.
  if (e == p || (e == p + 1 && *p == sep)) return nullptr;
  char buf[64];
  // An overlong number is cut to 63 characters for parsing, but the answer still points past the
  // whole run, so the caller does not read the rest as something new.
  const size_t n = std::min(static_cast<size_t>(e - p), sizeof buf - 1);
  std::memcpy(buf, p, n);
  buf[n] = '\0';
  *inches = mathParseNumber(buf);
  return e;
}

const char* tcBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Rounds to the nearest twip, for values from zero up: 1.25 inches gives 1800, and 0.33 gives
// 475.2 and so 475.
int tcTwips(double inches) { return static_cast<int>(inches * 1440.0 + 0.5); }

// The end of every sub-command.
void tcFinish(int row) {
  WpCursor& cu = tc();
  // Skipped after an abort. Pagination or renumbering comes before the row is set and the screen
  // drawn, so the repaint shows the final page and line numbers.
  if (tcRun.changed && !wpCtx.cx_abort && cu.cu_line) {
    if (wpAutoPaginate) wpCoreUp.paginate(cu.cu_line);
    else wpRenumber(cu.cu_line, 15);
  }
  // Takes back the step up made after a row deletion, and only if that step really moved the
  // cursor.
  if (tcRun.steppedUp) wpCursorDown();
  if (tcRun.changed || tcRun.screen) {
    // The row on entry is put back unless the sub-command moved the cursor by counted steps; then
    // cu_row is already right and the old row would be stale.
    wpCursorSetRow(tcRun.rowSet ? cu.cu_row : row);
    wpWinSyncShow();
    wpCoreUp.redisplay(1, 0);
  }
  wpStatusLine();
}

int tcRestoreBlock(const WpCursor& saved) {
  wpPosRestore(&saved);
  return 0;
}

}  // namespace

// ---- geometry and echo -------------------------------------------------------------------------

void wpTblGeomLoad() {
  const int pitch = tc().cu_fmtPitch ? tc().cu_fmtPitch : 10;
  // Pitch 10 gives 301; from pitch 24 on the result stays at 721, the same figure as WP_COL_MAX.
  wpTblGeom.limit = std::min(pitch * 30, 720) + 1;
  wpTblGeom.perInch = wpTwipsToCol(1440);
  wpTblGeom.half = wpTblGeom.perInch / 2;
  wpTblGeom.offset = wpCtx.cx_rulerInText ? 3 : 0;
}

// The form must hold exactly one conversion for a double. The decimal point is made local
// afterwards, so the recorded text can be read back by wpColListParse.
void wpTblEchoAdd(double inches, const char* form) {
  char piece[48];
  std::snprintf(piece, sizeof piece, form, inches);
  mathLocalDecimal(piece);
  wpTblEcho += piece;
}

void wpTblEchoRecord() {
  if (superUp.pfRunning()) return;
  std::string line = wpTblEcho;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The last column leaves its own separator behind: "1.00-2.00, " loses the blank, then the
  // comma, and then gets the closing quote.
  if (!line.empty() && line.back() == ',') line.pop_back();
  line += '"';
  // The extra 1 is room for the terminating zero, which the memset below supplies.
  if (line.size() + 1 > sizeof cmdLineBuffer) {
    // A cut line would replay another table: nothing is recorded instead.
    if (superUp.pfRecording()) msgError(WP_MSG_LINE_TOO_LONG);
    cmdLineBuffer[0] = '\0';
    return;
  }
  std::memset(cmdLineBuffer, 0, sizeof cmdLineBuffer);
  std::memcpy(cmdLineBuffer, line.data(), line.size());
}

// ---- typed lists ---------------------------------------------------------------------------------

int wpColListParse(const char* text) {
  // The limit is needed by the edge tests below, so the geometry is loaded afresh even when the
  // caller has done so.
  wpTblGeomLoad();
  const char sep = mathDecimalSep ? mathDecimalSep : '.';
  int count = 0;
  // Starting at -1 lets the first column begin at position 0, since a start must lie strictly
  // beyond the previous end.
  int prevEnd = -1;
  const char* p = tcBlanks(text ? text : "");
  while (*p) {
    if (count >= WP_COL_MAX) {
      tcMsgNum(WP_MSG_TBL_BAD_START, count + 1);
      return 0;
    }
    double a = 0, b = 0;
    const char* e = tcNumber(p, &a);
    // The 30-inch test comes before the conversion and keeps the edges within 16 bits: 30 inches
    // are 43200 twips.
    const int start = e && a <= 30.0 ? tcTwips(a) : 0;  // beyond 30 inches: refused below
    // Columns may not touch: in "1-2, 2-3" the second start, 2880, equals the previous end and is
    // refused. A start must also stay one screen column further from the limit than an end; with
    // limit 301 the last start is column 299 and the last end column 300.
    if (!e || a > 30.0 || start <= prevEnd || wpTwipsToCol(start) >= wpTblGeom.limit - 1) {
      tcMsgNum(WP_MSG_TBL_BAD_START, count + 1);
      return 0;
    }
    p = tcBlanks(e);
    if (*p != '-') {
      msgError(WP_MSG_TBL_NO_DASH);
      return 0;
    }
    p = tcBlanks(p + 1);
    e = tcNumber(p, &b);
    const int end = e && b <= 30.0 ? tcTwips(b) : 0;
    if (!e || b > 30.0 || end <= start || wpTwipsToCol(end) >= wpTblGeom.limit) {
      tcMsgNum(WP_MSG_TBL_BAD_END, count + 1);
      return 0;
    }
    p = tcBlanks(e);
    // The comma is optional, and it is skipped here only when it is not the decimal separator;
    // otherwise blanks part the columns.
    if (sep != ',' && *p == ',') p = tcBlanks(p + 1);
    wpColList[count] = WpColDef{static_cast<uint16_t>(start), static_cast<uint16_t>(end), 1};
    ++count;
    prevEnd = end;
  }
  // Set only once the whole text has passed. A refused list has already overwritten the entries
  // before the bad one, so callers must stop at a 0 answer.
  wpColCount = count;
  return count > 0 ? 1 : (msgError(WP_MSG_TBL_NO_DASH), 0);
}

// ---- placing and creating --------------------------------------------------------------------------

int wpTblPlaceCursor(int checkAbove) {
  WpCursor& cu = tc();
  if (!cu.cu_line) return 0;
  if (!(cu.cu_line->ln_kind & LK_TABLE)) {
    // A table cannot split a paragraph, so the cursor climbs to the paragraph's first line. The
    // loop also ends when a step up no longer changes the line.
    for (int guard = 0; !(cu.cu_line->ln_flags & LN_PARA_FIRST) && guard < 100000; ++guard) {
      const WpLineNode* was = cu.cu_line;
      wpCursorUp();
      if (cu.cu_line == was) break;
    }
    WpLineNode* l = cu.cu_line;
    // The length test covers the 16-bit read at offset 5, which needs seven bytes.
    if ((l->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) && l->ln_text && l->ln_text->ck_len >= 7 &&
        memGetUShort(l->ln_text->ck_text + 5) > 1) {
      msgError(WP_MSG_TBL_GRAPH);
      return 0;
    }
  } else {
    // Inside a table the new one goes in front of the whole table. The line is assigned directly,
    // so the position has to be recounted.
    WpLineNode* first = wpTblFirstLine(cu.cu_line);
    if (!first) return 0;
    cu.cu_line = first;
    wpPosRecount();
  }
  wpCursorLineStart();
  if (checkAbove) {
    // The step is tried on a copy of the pointer, so the cursor stays where it is.
    WpLineNode* q = cu.cu_line;
    if (!wpLineStep(&q, 1)) {
      msgError(WP_MSG_TBL_FIRST_LINE);
      return 0;
    }
  }
  return 1;
}

int wpTblCreate(int kind) {
  WpCursor& cu = tc();
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || wpColCount < 1) return 0;
  const WpFmtRec* cf = wpFmtGet(cu.cu_fmtIndex);
  if (!cf) cf = wpFmtGet(cu.cu_line->ln_fmt);
  if (!cf) return 0;
  const WpFmtRec base = *cf;
  // The raised count becomes the new table's number in the cell headers; the fail path takes it
  // back.
  ++doc->dc_tableCount;
  // The lines hang on a local ring until all of them exist. A failure can then free them without
  // the document's line chain having been touched.
  WpLineNode ring{};
  ring.ln_prev = ring.ln_next = &ring;
  auto fail = [&]() {
    for (WpLineNode* p = ring.ln_next; p != &ring;) {
      WpLineNode* next = p->ln_next;
      wpNodeFree(p);
      p = next;
    }
    --doc->dc_tableCount;
    return 0;
  };
  int spacing = 2;
  for (int i = 0; i < wpColCount; ++i) {
    WpFmtRec f = base;
    f.fm_indent = 0;
    f.fm_right = wpColList[i].cd_end;
    f.fm_left = wpColList[i].cd_start;
    // An equal format already in the document is reused, so columns add a record only when their
    // edges are new.
    int fi = wpFmtFind(&f, doc);
    if (!fi) fi = wpFmtAdd(&f, doc);
    if (!fi || wpCtx.cx_abort) return fail();
    spacing = f.fm_spacing;
    WpLineNode* n = wpNodeNewAfter(ring.ln_prev);
    if (!n) return fail();
    n->ln_font = cu.cu_font;
    n->ln_fmt = static_cast<uint16_t>(fi);
    n->ln_left = wpColList[i].cd_start;
    n->ln_right = wpColList[i].cd_end;
    n->ln_kind = LK_TABLE;
    n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
    uint8_t* payload = wpMarkChunkNew(n, WP_TBL_MARK_SIZE, MK_TABLE);
    if (!payload) return fail();
    // Every cell starts in row 1, with columns counted from 1 while the list counts from 0.
    const WpTblHeader h{doc->dc_tableCount, 1, static_cast<uint16_t>(i + 1), static_cast<uint8_t>(kind),
                        static_cast<uint8_t>(kind)};
    wpTblHeaderPut(payload, &h);
    WpTextChunk* text = wpTblCellText(n, 0);
    if (!text) return fail();
    n->ln_text->ck_next = text;
  }
  // The spacing bands of the cells' line spacing.
  WpLineNode* firstBand = ring.ln_next;
  // The number of extra bands is (spacing + 1) / 2 - 1 in whole numbers: spacing 2 gives none, 3
  // and 4 give one, 6 gives two.
  for (int i = 1; i <= (spacing + 1) / 2 - 1 && !wpCtx.cx_abort; ++i) {
    // Each extra band is copied from the first one, whose cells are the first wpColCount lines of
    // the ring. Copies are added at the ring's end, so the walk does not run into them.
    WpLineNode* src = firstBand;
    for (int c = 0; c < wpColCount; ++c, src = src->ln_next) {
      if (!wpTblBandLineCopy(src, ring.ln_prev, 0)) return fail();
      WpLineNode* s = ring.ln_prev;
      WpTblHeader h;
      wpTblHeaderGet(s, &h);
      h.th_band = 1;
      wpTblHeaderPut(s->ln_text->ck_text + 3, &h);
    }
  }
  if (wpCtx.cx_abort) return fail();
  // Spliced in front of the cursor line.
  WpLineNode* a = ring.ln_next;
  WpLineNode* b = ring.ln_prev;
  WpLineNode* at = cu.cu_line;
  WpLineNode* before = at->ln_prev;
  before->ln_next = a;
  a->ln_prev = before;
  b->ln_next = at;
  at->ln_prev = b;
  cu.cu_line = a;
  wpPosRecount();
  wpCursorLineStart();
  doc->dc_changed = 3;
  tcRun.changed = 1;
  return 1;
}

// ---- rows -----------------------------------------------------------------------------------------

int wpTblRowInsert() {
  WpCursor& cu = tc();
  if (!tcInTable()) {
    msgError(WP_MSG_TABLE_ONLY);
    return 6;
  }
  WpTblHeader h;
  wpTblHeaderGet(cu.cu_line, &h);
  // Tables with a nonzero kind take no new rows.
  if (h.th_kind) {
    msgError(WP_MSG_TBL_KIND1_ROW);
    return 6;
  }
  const int t = h.th_table, row = h.th_row;
  WpLineNode* first = wpTblFirstLine(cu.cu_line);
  WpLineNode* rowFirst = nullptr;
  WpLineNode* rowLast = nullptr;
  // A row can span several bands, so its first cell comes from the first matching band and its
  // last cell from the last.
  for (const auto& band : wpTblBands(first))
    if (wpTblRow(band[0]) == row) {
      if (!rowFirst) rowFirst = band[0];
      rowLast = band.back();
    }
  if (!rowFirst) return 6;
  WpLineNode* chain = wpTblRowCopy(rowFirst);
  if (!chain) return 6;
  WpLineNode* chainEnd = chain;
  while (chainEnd->ln_next) chainEnd = chainEnd->ln_next;
  // Later rows count one on; then the new row goes in after the old one.
  for (WpLineNode* q = rowLast->ln_next; !(q->ln_kind & LK_HEAD); q = q->ln_next) {
    if (q->ln_kind & LK_PAGE_ANY) continue;
    if (wpTblNumber(q) != t) break;
    wpTblSetRow(q, wpTblRow(q) + 1);
  }
  WpLineNode* after = rowLast->ln_next;
  rowLast->ln_next = chain;
  chain->ln_prev = rowLast;
  chainEnd->ln_next = after;
  after->ln_prev = chainEnd;
  if (wpAutoPaginate) wpCoreUp.paginate(cu.cu_line);
  // Down to the new row (the cursor's rows counted on the way), then to its
  // first column.
  for (int guard = 0; wpTblRow(cu.cu_line) != row + 1 && guard < 100000; ++guard) {
    const WpLineNode* was = cu.cu_line;
    wpCursorDown();
    if (cu.cu_line == was || wpTblNumber(cu.cu_line) != t) break;
  }
  // If the steps did not reach the new row, the cursor is put on its first line directly.
  if (wpTblNumber(cu.cu_line) != t || wpTblRow(cu.cu_line) != row + 1) {
    cu.cu_line = chain;
    wpPosRecount();
  }
  while (wpTblColNum(cu.cu_line) > 1 && wpCursorTblCol(1)) {
  }
  wpCursorLineStart();
  // Tells tcFinish to keep the row counted by the moves above and not the row on entry.
  tcRun.rowSet = 1;
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = 3;
  tcRun.changed = 1;
  return 6;
}

int wpTblRangeArg(const char* text, int* rows, int* n, int* m, const int* p) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", text ? text : "");
  for (char* c = buf; *c; ++c)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  // On a match *rest points behind the keyword, an optional ':' and blanks; without a match it is
  // left alone, so the next keyword can be tried on the same text.
  auto keyword = [&](int msg, const char** rest) {
    // The keyword as the resources give it, its closing ':' optional.
    char kw[64];
    std::snprintf(kw, sizeof kw, "%s", msgGetText(msg, nullptr) ? msgGetText(msg, nullptr) : "");
    size_t len = std::strlen(kw);
    if (len && kw[len - 1] == ':') kw[--len] = '\0';
    if (!len || !wpPrefixEqual(buf, kw, static_cast<int>(len))) return 0;
    const char* r = buf + len;
    if (*r == ':') ++r;
    *rest = tcBlanks(r);
    return 1;
  };
  const char* r = nullptr;
  int isRows;
  if (keyword(143, &r)) isRows = 1;
  else if (keyword(138, &r)) isRows = 0;
  else return msgError(WP_MSG_TBL_BAD_RANGE), 0;
  // Reading stops once the value reaches 100000, so it cannot overflow. Of "1234567" it takes
  // 123456, and the leftover 7 makes the whole argument fail.
  auto number = [](const char** q, int* v) {
    const char* s = *q;
    long x = 0;
    while (*s >= '0' && *s <= '9' && x < 100000) x = x * 10 + (*s++ - '0');
    if (s == *q) return 0;
    *v = static_cast<int>(x);
    *q = s;
    return 1;
  };
  int a = 0, b = 0;
  if (!number(&r, &a)) return msgError(WP_MSG_TBL_BAD_RANGE), 0;
  // A single number stands for a range of one.
  b = a;
  const char* msg142 = msgGetText(142, nullptr);
  const char rangeSep = msg142 && std::strlen(msg142) > 5 ? msg142[5] : ':';
  r = tcBlanks(r);
  if (*r == ':' || *r == rangeSep) {
    r = tcBlanks(r + 1);
    if (!number(&r, &b)) return msgError(WP_MSG_TBL_BAD_RANGE), 0;
  }
  if (*tcBlanks(r)) return msgError(WP_MSG_TBL_BAD_RANGE), 0;
  const int c = isRows ? wpTblLastRow(tc().cu_line) : wpTblColCount(tc().cu_line);
  // For a move the whole block must fit at its new place. With 5 rows, moving 2 to 3 to place 4
  // ends at 3 + 4 - 2 = 5 and passes; place 5 would end at 6 and is refused. The results are
  // written only after this test.
  if (a < 1 || a > b || b > c || (p && (*p < 1 || b + *p - a > c))) return msgError(WP_MSG_TBL_BAD_RANGE), 0;
  *rows = isRows;
  *n = a;
  *m = b;
  return 1;
}

// Answers nonzero when the rows must not be deleted, which includes a range that is not found and
// an abort, so callers stop on a true answer.
int wpTblRowsCheck(int a, int b) {
  WpLineNode* first = wpTblFirstLine(tc().cu_line);
  if (!first) return 1;
  WpLineNode* top = nullptr;
  WpLineNode* bottom = nullptr;
  for (const auto& band : wpTblBands(first)) {
    const int r = wpTblRow(band[0]);
    if (r >= a && !top) top = band[0];
    if (r <= b) bottom = band.back();
  }
  if (!top || !bottom) return 1;
  return wpLineDeleteCheck(top, bottom) || wpCtx.cx_abort;
}

// ---- even columns -------------------------------------------------------------------------------------

int wpTblEvenColumns(int n, int ask) {
  WpCursor& cu = tc();
  if (n < 1) {
    msgError(WP_MSG_TBL_NO_COLUMNS);
    return 0;
  }
  // In a table the right edge is that of the last column, so the new columns span the whole table
  // and not just the cursor's cell.
  int right = cu.cu_fmtRight;
  if (tcInTable() && !wpCtx.cx_abort) {
    WpLineNode* p = cu.cu_line;
    wpTblLastCol(&p);
    const WpFmtRec* f = wpFmtGet(p->ln_fmt);
    if (f) right = f->fm_right;
  }
  const int left = cu.cu_fmtLeft;
  const int pitch = cu.cu_fmtPitch ? cu.cu_fmtPitch : 10;
  int g = wpTwipsToCol(wpCtx.cx_doc ? wpCtx.cx_doc->dc_tableGap : 0);
  const int colL = wpTwipsToCol(left);
  // Works in screen columns. With left 10, right 70, gap 2 and n 3, 56 cells remain, so w is 18
  // and r is 2; the gap grows to 3 and the columns become 10-27, 31-48 and 52-69.
  const int a = wpTwipsToCol(right) - colL - g * (n - 1);
  const int w = a / n;
  // Refuses columns under two cells wide and counts that would overrun wpColList.
  if (w < 2 || n > WP_COL_MAX) {
    tcMsgNum(WP_MSG_TBL_NARROW, n);
    return 0;
  }
  const int r = a % n;
  // The remainder is at most n - 1, so the gap grows by one cell only when every gap can have one;
  // a smaller remainder stays free at the right.
  if (r && n > 1) g += r / (n - 1);
  int endCol = colL + w - 1;
  // The first start keeps its exact twips; the other edges are converted back from whole screen
  // columns.
  wpColList[0] = WpColDef{static_cast<uint16_t>(left), static_cast<uint16_t>(wpUnitsToTwips(endCol, pitch)), 1};
  for (int i = 1; i < n; ++i) {
    const int s = endCol + g + 1;
    endCol = s + w - 1;
    wpColList[i] = WpColDef{static_cast<uint16_t>(wpUnitsToTwips(s, pitch)),
                            static_cast<uint16_t>(wpUnitsToTwips(endCol, pitch)), 1};
  }
  wpColCount = n;
  if (ask) {
    tcRun.screen = 1;
    const int ok = wpColConfirm();
    wpColScreenClose();
    return ok;
  }
  return 1;
}

// ---- the command ----------------------------------------------------------------------------------------

namespace {

void tcDefine(int kind, int source, const WpCursor& saved) {
  wpColCount = 0;
  if (source) {
    const char* text = prmText();
    // The text is checked before the cursor moves, so a refused list needs no restore.
    if (!wpColListParse(text)) return;
    if (!wpTblPlaceCursor(1)) {
      tcRestoreBlock(saved);
      return;
    }
    if (!wpTblCreate(kind)) tcRestoreBlock(saved);
    return;
  }
  if (!wpTblPlaceCursor(1)) {
    tcRestoreBlock(saved);
    return;
  }
  tcRun.screen = 1;
  const int ok = wpColScreenDefine(kind);
  // Closed whether or not the columns were accepted, and before the table is created. The echo is
  // recorded only once the table exists.
  wpColScreenClose();
  if (!ok || wpColCount < 1 || !wpTblCreate(kind)) {
    tcRestoreBlock(saved);
    return;
  }
  wpTblEchoRecord();
}

void tcEven(int kind, int n, const WpCursor& saved) {
  if (n < 1) {
    msgError(WP_MSG_TBL_NO_COLUMNS);
    return;
  }
  if (!wpTblPlaceCursor(1)) {
    tcRestoreBlock(saved);
    return;
  }
  // The confirmation is left out while pfRunning answers true. The table is created only if the
  // list is ready, and a failure of either step puts the cursor back.
  if (!wpTblEvenColumns(n, !superUp.pfRunning()) || !wpTblCreate(kind)) tcRestoreBlock(saved);
}

// Sets new edges on every line of column j (entry j of the list).
void tcSetColumn(WpLineNode* first, int j) {
  const WpColDef& d = wpColList[j];
  // Holds the format of the paragraph being changed, 0 until one is found. Each paragraph start
  // derives a new one from its own record, so only the edges change; the lines that follow share
  // it.
  int fmt = 0;
  for (const auto& band : wpTblBands(first))
    for (WpLineNode* l : band) {
      if (wpTblColNum(l) != j + 1) continue;
      if ((l->ln_flags & LN_PARA_FIRST) || !fmt) {
        const WpFmtRec* f = wpFmtGet(l->ln_fmt);
        if (!f) continue;
        WpFmtRec g = *f;
        g.fm_left = d.cd_start;
        g.fm_right = d.cd_end;
        int n = wpFmtFind(&g, wpCtx.cx_doc);
        if (!n) n = wpFmtAdd(&g, wpCtx.cx_doc);
        if (!n) continue;
        fmt = n;
      }
      const WpFmtRec* f = wpFmtGet(fmt);
      l->ln_fmt = static_cast<uint16_t>(fmt);
      int left = d.cd_start;
      // Only a paragraph's first line is moved in by a positive indent: start 1440 with indent 360
      // gives 1800 there and 1440 on the lines below.
      if (f && f->fm_indent > 0 && (l->ln_flags & LN_PARA_FIRST)) left += f->fm_indent;
      l->ln_left = static_cast<uint16_t>(left);
      l->ln_right = d.cd_end;
      l->ln_flags |= LN_REFORMAT;
    }
}

// The columns of the cursor's band into the list, unchanged.
int tcListLoad(WpLineNode* first) {
  wpColCount = 0;
  for (const auto& band : wpTblBands(first)) {
    for (WpLineNode* l : band) {
      const WpFmtRec* f = wpFmtGet(l->ln_fmt);
      if (wpColCount >= WP_COL_MAX) break;
      // The edges come from the format because a line's own left edge may include the paragraph
      // indent. State 0 marks the entry as untouched, and only the first band is read.
      wpColList[wpColCount++] = WpColDef{static_cast<uint16_t>(f ? f->fm_left : l->ln_left),
                                         static_cast<uint16_t>(f ? f->fm_right : l->ln_right), 0};
    }
    break;
  }
  return wpColCount;
}

void tcSetWidths() {
  WpCursor& cu = tc();
  const int source = tcByte();
  const char* text = source ? prmText() : nullptr;
  if (!tcInTable()) {
    msgError(WP_MSG_TABLE_ONLY);
    return;
  }
  if (source && !wpColListParse(text)) return;
  // Taken after the list has been parsed, so a refused list returns without holding a marker. Each
  // path below gives the slot back through wpMarkRestore.
  const int slot = wpMarkSave();
  if (!slot) return;
  WpLineNode* first = wpTblFirstLine(cu.cu_line);
  if (!source) {
    // On the scale: the table's own columns moved; only F10 applies them.
    tcListLoad(first);
    tcRun.screen = 1;
    const int ok = wpColScreenAdjust(0);
    wpColScreenClose();
    if (!ok) {
      wpMarkRestore(slot);
      return;
    }
  } else if (wpColCount != wpTblColCount(first)) {
    // Entries are matched to columns by position, so a list that is longer or shorter than the
    // table cannot be applied.
    msgError(WP_MSG_TBL_COUNT);
    wpMarkRestore(slot);
    return;
  }
  // Automatic pagination is held off during the reformat. The setting must be back before the end,
  // since tcFinish reads it to choose between paginating and renumbering.
  const int16_t auto0 = wpAutoPaginate;
  wpAutoPaginate = 0;
  // Typed lists set every column; from the scale only the entries that were changed are applied.
  for (int j = 0; j < wpColCount; ++j)
    if (source || wpColList[j].cd_state != 0) tcSetColumn(first, j);
  wpMarkRestore(slot);
  wpCtx.cx_state |= WP_ST_REFORMAT_ALL;
  wpReformatAtCursor(0);
  wpCtx.cx_state &= static_cast<uint16_t>(~WP_ST_REFORMAT_ALL);
  wpAutoPaginate = auto0;
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = 3;
  tcRun.changed = 1;
  if (!source) {
    // The scale's result recorded as the typed list that gives the same edges.
    // Columns are parted by ", " unless the comma is the decimal separator.
    const char* head = msgGetText(WP_MSG_TBL_HEAD_WIDTHS, nullptr);
    wpTblEcho = head ? head : "";
    const char* form = mathDecimalSep == ',' ? "%.2f " : "%.2f, ";
    for (int j = 0; j < wpColCount; ++j) {
      // A column from 1440 to 2880 twips is recorded as "1.00-2.00, ".
      wpTblEchoAdd(wpColList[j].cd_start / 1440.0, "%.2f-");
      wpTblEchoAdd(wpColList[j].cd_end / 1440.0, form);
    }
    wpTblEchoRecord();
  }
}


void tcEditColumns() {
  WpCursor& cu = tc();
  if (!tcInTable()) {
    msgError(WP_MSG_TABLE_ONLY);
    return;
  }
  const int slot = wpMarkSave();
  if (!slot) return;
  WpLineNode* first = wpTblFirstLine(cu.cu_line);
  tcListLoad(first);
  tcRun.screen = 1;
  const int ok = wpColScreenAdjust(1);
  wpColScreenClose();
  if (ok) {
    for (int j = 0; j < wpColCount; ++j) {
      // Looked up again on each pass, because an added column 1 puts a new line in front of the
      // old first one. Going from left to right keeps entry j matched to column j + 1: with states
      // 0, 2, 1 the second entry adds column 2, and the third then changes what has become column
      // 3.
      first = wpTblFirstLine(first);
      if (wpColList[j].cd_state == 1) {
        tcSetColumn(first, j);
      } else if (wpColList[j].cd_state == 2 &&
                 !wpTblColAdd(first, j + 1, wpColList[j].cd_start, wpColList[j].cd_end)) {
        const char* f = msgGetText(WP_MSG_TBL_ADD_FAILED, nullptr);
        msgErrorf(f && *f ? f : "%d", j + 1);
      }
    }
    tcRun.changed = 1;
    if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = 3;
  }
  // Restored on both paths, and before the reformat, which works from the cursor.
  wpMarkRestore(slot);
  if (ok) {
    wpCtx.cx_state |= WP_ST_REFORMAT_ALL;
    wpReformatAtCursor(0);
    wpCtx.cx_state &= static_cast<uint16_t>(~WP_ST_REFORMAT_ALL);
  }
}

void tcDeleteOrMove(int move) {
  WpCursor& cu = tc();
  const char* text = prmText();
  // Copied before the next parameter is read, so the range does not depend on what prmText's
  // buffer holds later.
  char range[256];
  std::snprintf(range, sizeof range, "%s", text ? text : "");
  // Read as a signed 16-bit value, so 65535 becomes -1 and is refused by the range test.
  int p = move ? static_cast<int16_t>(prmInt()) : 0;
  if (!tcInTable()) {
    msgError(WP_MSG_TABLE_ONLY);
    return;
  }
  int rows = 0, n = 0, m = 0;
  if (!wpTblRangeArg(range, &rows, &n, &m, move ? &p : nullptr)) return;
  if (move) {
    const int slot = wpMarkSave();
    if (!slot) return;
    WpLineNode* first = wpTblFirstLine(cu.cu_line);
    const int ok = rows ? wpTblRowMove(n, m, p, first) : wpTblColMove(n, m, p, first);
    wpMarkRestore(slot);
    // Moving a block to the place where it already starts counts as no change, so nothing is
    // renumbered or redrawn.
    if (ok && p != n) tcRun.changed = 1;
    return;
  }
  if (rows) {
    if (wpTblRowsCheck(n, m)) return;
    if (wpTblRowDelete(n, m)) tcRun.changed = tcRun.rowsGone = 1;
    // The tidy-ups look from the line above the rows' place, so that the
    // line which now follows the table is looked at too.
    if (tcRun.rowsGone) tcRun.steppedUp = wpCursorUp() != 0;
  } else {
    // Deleting columns 1 to the last removes the whole table, so it needs the same row check and
    // tidy-ups as deleted rows. A partial deletion leaves the rows in place and returns early.
    const int whole = n == 1 && m == wpTblColCount(cu.cu_line);
    if (whole && wpTblRowsCheck(1, wpTblLastRow(cu.cu_line))) return;
    if (wpTblColDelete(n, m)) tcRun.changed = 1;
    if (!whole) return;
  }
  wpDropEmptyKeepAreas();
  wpMergePageBreaks();
}

void tcDeleteTable() {
  WpCursor& cu = tc();
  if (!tcInTable()) {
    msgError(WP_MSG_TABLE_ONLY);
    return;
  }
  // Checked before the question is asked, so the user is not asked about a deletion that would be
  // refused.
  if (wpTblRowsCheck(1, wpTblLastRow(cu.cu_line))) return;
  msgPromptLine("");
  if (askMsg(WP_MSG_TBL_DELETE_Q) != 1) return;
  // The table is deleted by deleting all its columns.
  if (wpTblColDelete(1, wpTblColCount(cu.cu_line))) tcRun.changed = 1;
  wpDropEmptyKeepAreas();
  wpMergePageBreaks();
}

}  // namespace

void wpTableCommand() {
  WpCursor& cu = tc();
  tcRun = TcRun{};
  if (!cu.cu_line) return;
  wpTblGeomLoad();
  const int row = cu.cu_row;
  // A full copy taken before any sub-command moves the cursor; tcDefine and tcEven return to it
  // when no table is made.
  const WpCursor saved = cu;
  const int b0 = tcByte();
  switch (b0) {
    case 0: {
      const int kind = tcByte() ? 1 : 0;
      const int source = tcByte();
      // The echo starts with the command head for this kind; the column positions are added to it
      // later.
      wpTblEcho = msgGetText(kind ? WP_MSG_TBL_HEAD_COLUMNS : WP_MSG_TBL_HEAD_ROWS, nullptr)
                      ? msgGetText(kind ? WP_MSG_TBL_HEAD_COLUMNS : WP_MSG_TBL_HEAD_ROWS, nullptr)
                      : "";
      tcDefine(kind, source, saved);
      break;
    }
    case 1:
      switch (tcByte()) {
        case 0: tcEditColumns(); break;
        case 1: wpTblRowInsert(); break;
        case 2: tcSetWidths(); break;
        case 3: tcDeleteOrMove(0); break;
        case 4: tcDeleteOrMove(1); break;
        default: break;
      }
      break;
    case 2: {
      const int kind = tcByte() ? 1 : 0;
      tcEven(kind, static_cast<int16_t>(prmInt()), saved);
      break;
    }
    case 3: tcDeleteTable(); break;
    default: break;
  }
  // Refused and unknown sub-commands end here too; with no flags set, only the status line is
  // redrawn.
  tcFinish(row);
}

void wpTableInstall() {
  // The table starts at WP_CMD_FIRST, so the command code is shifted by it to give the slot.
  wpCmdTable[40 - WP_CMD_FIRST] = wpTableCommand;
  wpRequests.tablePick = wpTblPickRange;
}
