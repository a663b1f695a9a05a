// The worksheet's print command: the page print (the range painted by the
// sheet painter as a window shows it, line by line, each line sent as text
// runs in up to four fonts) and the formula listing, on paper or in the
// preview; the paper negotiation and the preview wrapper that the reports
// share. The painter's output hooks, its display switch and the font-search
// options are bent for the job and always put back; a job once opened is
// closed on every path.
#include "ss/files/print/ssprint.h"

#include <cmath>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/unparse.h"
#include "ss/core/window.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"
#include "ss/files/print/ssprshared.h"

// Decodes the print command, settles the range and prints it as pages or as a formula listing.
// ssPrintCommand clears the job record, peeks at the destination byte and rewinds cmdCursor, so
// that ssPrintText, called directly or through ssPrintView, reads the same parameters again.
// ssPrintText opens the job, lets jobSetUp fill in the metrics and hands over to pagePrint or
// formulaList. Both gather characters in lineBuf through lineText and send them with lineEnd,
// which places each line from lineCount. A failure or interruption sets printAbort, which the
// loops test, and cleanUp then undoes the set-up.
SsPrintJob ssPrintJob;

namespace {

SsPrintJob& J = ssPrintJob;

enum : int { LINE_CELLS = 1024, PREFIX_LEN = 19, TITLE_MAX = 255 };

// The line buffer: a character in the low byte, the style index in bits 13-15.
uint16_t lineBuf[LINE_CELLS + 1];
// Cells in use in lineBuf. It carries over between calls, so several appends build one line until
// lineEnd sends it and sets this back to 0.
int lineLen;

// The text run record, with room for the longest line.
alignas(PrTextRun) unsigned char prtRunBuf[sizeof(PrTextRun) + LINE_CELLS + 1];
PrTextRun* run() { return reinterpret_cast<PrTextRun*>(prtRunBuf); }

PrFont jobFonts[4];
// Marks which jobFonts entries cleanUp must release. It is cleared there, so when the next set-up
// stops at the first font the other three still read as not found.
int jobFontFound[4];
char destBuf[CMD_PARAM_BUF];

// Turns 1/720 inch into dots, rounded to the nearest: 500 at 300 dots per inch gives 208.33, so
// 208.
int round720(long v, long res) { return static_cast<int>((static_cast<double>(v) * res) / 720.0 + 0.5); }

// ---- Line output ------------------------------------------------------------------

// The painter's text output: every character into the line buffer, its
// style index (bits 13-15 of the style word) above it.
int lineText(const char* text, int, int, int col, int style) {
  int n = 0;
  for (; text[n]; ++n) {
    // Characters past the buffer's end are dropped but still counted, so the returned column moves
    // on by the full text length.
    if (lineLen >= LINE_CELLS) continue;
    lineBuf[lineLen++] = static_cast<uint16_t>(static_cast<uint8_t>(text[n]) | (style & 0xE000));
  }
  lineBuf[lineLen] = 0;
  return col + n;
}

void lineAppend(const char* text) { lineText(text, 0, 0, 0, 0); }

// Sends one run of the line buffer (cells from..to-1) in the style's font;
// the position moves along the line by its length. 0 when the driver failed.
int sendRun(int from, int to, int* x, int* y) {
  // Only bits 13 and 14 choose the font. Bit 15 is stored by lineText but neither splits a run nor
  // changes the slot.
  int style = (lineBuf[from] >> 13) & 3;
  int font = J.fontSlot[style];
  int moved = 0;
  // Blanks at either end of a run in the regular font are not sent; the position just moves over
  // them. With cells 20 dots wide, two blanks, "AB" and two blanks move 40, send "AB", then move
  // 80. Runs in other fonts keep their blanks, and an all-blank regular run sends nothing.
  if (font == 1) {
    while (from < to && ((lineBuf[from] & 0xFF) == ' ' || (lineBuf[from] & 0xFF) == '\t')) {
      ++from;
      ++moved;
    }
  }
  int advance = J.charWidth;
  auto step = [&](int count) {
    if (J.softRotate)
      *y += count * advance;
    else
      *x += count * advance;
  };
  step(moved);
  int end = to;
  if (font == 1)
    while (end > from && (lineBuf[end - 1] & 0xFF) == ' ') --end;
  int ok = 1;
  if (end > from) {
    PrTextRun* r = run();
    int n = end - from;
    for (int i = 0; i < n; ++i) r->text[i] = static_cast<char>(lineBuf[from + i] & 0xFF);
    r->text[n] = 0;
    r->length = static_cast<uint16_t>(n);
    r->x = static_cast<uint16_t>(*x);
    r->y = static_cast<uint16_t>(*y);
    r->slot = static_cast<uint16_t>(font);
    if (moduleHooks.printer(PRQ_TEXT_AT, r) < 0) ok = 0;
    r->x = static_cast<uint16_t>(*x);
    r->y = static_cast<uint16_t>(*y);
  }
  // Counts the trimmed trailing blanks too, so the next run starts in its proper column whatever
  // was left out.
  step(to - from);
  return ok;
}

// The end of a painted line: the buffer goes out as runs at the line's
// position. 0 stops the painter (a failure or the user's interruption).
int lineEnd() {
  int x, y;
  if (!J.softRotate) {
    x = J.lineStartX;
    y = J.lineStartY + (J.lineCount * J.vertRes) / J.linesPerInch;
  } else {
    // On turned output the lines follow one another leftwards across the paper, while the text of
    // each runs down it.
    x = J.lineStartX - (J.lineCount * J.horzRes) / J.linesPerInch;
    y = J.lineStartY;
  }
  if (!J.printAbort) {
    int from = 0;
    while (from < lineLen) {
      int to = from + 1;
      while (to < lineLen && ((lineBuf[to] ^ lineBuf[from]) & 0x6000) == 0) ++to;
      if (!sendRun(from, to, &x, &y)) {
        J.printAbort = 1;
        break;
      }
      from = to;
    }
  }
  // The buffer is emptied even after a failure, so no leftover text gets into a later line.
  lineLen = 0;
  lineBuf[0] = 0;
  // Once printAbort is set the user is not asked again, and lineCount stays at the failed line.
  if (J.printAbort || msgAskAbort()) {
    J.printAbort = 1;
    return 0;
  }
  ++J.lineCount;
  return 1;
}

// ---- Paper and preview ------------------------------------------------------------

int ssPrintPaperStep(int16_t* rotate, PaperRec* paper, int* turned) {
  // Asks the printer for the paper once. Returns 0 to give up, 1 when it is settled and 2 when the
  // record was changed to portrait and must be asked for again.
  int r = moduleHooks.printer(PRQ_PAPER, paper);
  if (r == -3) {
    // A portrait request refused as well cannot be settled by asking again.
    if (paper->pp_orient == PAPER_PORTRAIT) {
      ssCoreCalls.error(SSP_MSG_PAPER_FAILED);
      return 0;
    }
    // A caller that can turn its own output passes rotate nonzero and is switched to portrait
    // without a question, with turned telling it to do so. Otherwise the user must agree, and the
    // output then stays unturned on portrait paper.
    if (*rotate) {
      *turned = 1;
    } else if (ssCoreCalls.ask(SSP_MSG_TURN, nullptr) != 1) {
      return 0;
    }
    paper->pp_orient = PAPER_PORTRAIT;
    prPaperToDots(paper);
    return 2;
  }
  // The paper found is put to the user by name, and only a yes (1) goes on.
  if (r == 4) {
    if (!paperDispatch(4, paper, nullptr)) return 0;
    char text[256];
    strCopyN(text, superReplyText(), sizeof text - 1);
    return ssCoreCalls.ask(SSP_MSG_CONFIRM_PAPER, text) == 1 ? 1 : 0;
  }
  if (r < 0) {
    // A reply of -1 ends the print without a message; other negative replies show one.
    if (r != -1) ssCoreCalls.error(SSP_MSG_PAPER_FAILED);
    return 0;
  }
  return 1;
}

}  // namespace

// Reads the copies parameter as a number or as text and never returns less than 1. The text "2.7"
// gives 2, while "abc", "0" or a text value above 32767 gives 1.
int ssCopiesRead() {
  char text[32];
  int n = 0;
  const int kind = prmNext(text, sizeof text, 1);
  if (kind == PK_NUMBER) {
    n = prmInteger;
  } else if (kind == PK_TEXT) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    n = end != text && v >= 1 && v <= 32767 ? static_cast<int>(v) : 0;
  }
  return n < 1 ? 1 : n;
}

// On entry rotate says whether the caller can turn its output; on return it says whether it must.
// It is 0 after a failure. The loop ends because a second request is already portrait, which a
// refusal cannot turn again.
int ssPrintPaper(int16_t* rotate, PaperRec* paper) {
  int turned = 0;
  int r;
  while ((r = ssPrintPaperStep(rotate, paper, &turned)) == 2) {
  }
  *rotate = s16(r ? turned : 0);
  return r;
}

namespace {

// The preview's callbacks receive only the request, so the routine to run is passed to viewProduce
// here. It is set just for the length of previewRun.
void (*viewRoutine)();
char* viewTitle;
int viewAdvance(PvwRequest* req) {
  ++req->pvq_page;
  return 1;
}
int viewNothing(PvwRequest*) { return 0; }
int viewProduce(PvwRequest*) {
  if (viewRoutine) viewRoutine();
  return 0;
}
const char* viewLabel(PvwRequest* req) {
  if (!viewTitle) {
    // Allocated at the first label and kept for later ones. Without memory the label is an empty
    // string and the next call tries again.
    viewTitle = static_cast<char*>(memAlloc(TITLE_MAX + 1));
    if (!viewTitle) {
      msgError(SSP_MSG_NO_MEMORY);
      return "";
    }
  }
  const char* f = msgGetText(SSP_MSG_VIEW_TITLE, nullptr);
  std::snprintf(viewTitle, TITLE_MAX + 1, f ? f : "%d", req->pvq_page);
  return viewTitle;
}

}  // namespace

int ssPrintView(void (*routine)()) {
  PvwRequest* req = static_cast<PvwRequest*>(memAllocZero(sizeof(PvwRequest)));
  if (!req) {
    ssCoreCalls.error(SSP_MSG_VIEW_MEMORY);
    return 0;
  }
  req->pvq_next = viewAdvance;
  req->pvq_option = viewAdvance;
  req->pvq_spare = viewNothing;
  req->pvq_produce = viewProduce;
  req->pvq_label = viewLabel;
  req->pvq_once = 1;
  req->pvq_page = 1;
  viewRoutine = routine;
  superPrint.previewRun(req);
  viewRoutine = nullptr;
  memFree(&req);
  return 1;
}

void ssSheetPaper(const SheetRec* s, PaperRec* p) {
  p->pp_bin = static_cast<uint16_t>(s->paperSet[SSP_BIN]);
  p->pp_size = static_cast<uint16_t>(s->paperSet[SSP_CODE]);
  p->pp_custom = s->paperSet[SSP_CUSTOM];
  // The sheet's own width and height, kept in 1/720 inch and wanted here in inches, are filled in
  // only for a custom size.
  if (p->pp_custom) {
    p->pp_width = s->printSet[SSP_PAPER_WIDTH] / 720.0;
    p->pp_height = s->printSet[SSP_PAPER_HEIGHT] / 720.0;
  }
  // A bin of 0 counts as the printer's default, so it also goes through the paperDispatch call
  // below.
  if (p->pp_bin == 0) p->pp_bin = PAPER_PRINTER_DEFAULT;
  if (p->pp_bin == PAPER_PREF_DEFAULT || p->pp_bin == PAPER_PRINTER_DEFAULT) paperDispatch(6, p, nullptr);
  p->pp_orient = s->paperSet[SSP_LANDSCAPE] == 1 ? PAPER_LANDSCAPE : PAPER_PORTRAIT;
  p->pp_duplex = 0;
}

namespace {

// ---- The job -------------------------------------------------------------------

struct Bent {
  ScrPutTextFn text;
  int (*capture)();
  int (*display)();
  int16_t zoomed, marks;
  uint16_t fontOptions;
  // Set only while the painter's hooks are replaced. Without it, cleanUp after a failed set-up
  // would put back hooks that were never saved.
  bool painter;
};
Bent bent;

int displayOn() { return 1; }

void painterBend() {
  bent.text = scrHookText;
  bent.capture = ssPaintCapture;
  bent.display = sbDisplayOn;
  bent.zoomed = ssZoomed;
  bent.marks = ssMarksShown;
  bent.painter = true;
  sbDisplayOn = displayOn;
  ssZoomed = 0;
  ssMarksShown = 0;
  scrHookPutText(lineText);
  ssPaintCapture = lineEnd;
}

// Fit for a set-up that stopped at any step once the job was open: hooks go back only if they were
// replaced, and only fonts marked as found are released, after the job has closed.
void cleanUp() {
  if (bent.painter) {
    scrHookPutText(bent.text);
    ssPaintCapture = bent.capture;
    sbDisplayOn = bent.display;
    ssZoomed = bent.zoomed;
    ssMarksShown = bent.marks;
    bent.painter = false;
  }
  superPrint.jobClose();
  for (int i = 0; i < 4; ++i)
    if (jobFontFound[i]) {
      superPrint.fontRelease(&jobFonts[i]);
      jobFontFound[i] = 0;
    }
  prFontOptions = bent.fontOptions;
  lineLen = 0;
}

int pageBegin(int message) {
  if (moduleHooks.printer(PRQ_BEGIN_PAGE, nullptr) < 0) {
    ssCoreCalls.error(message);
    return 0;
  }
  return 1;
}

// The painting window of one page: the band's columns, the block's rows.
SsWindow pageWindow(int row1, int row2, int col1, int col2) {
  SheetRec* s = ssCurSheet;
  SsWindow w{};
  w.sheet = s;
  w.v.viewMode = J.printMode;
  w.v.colHeader = s->printSet[SSP_COL_HEADINGS] == 1 ? 1 : 0;
  w.v.rowNumWidth = J.rowHeadWidth;
  w.v.leftCol = s16(col1);
  w.v.topRow = s16(row1);
  w.firstScreenRow = 1;
  w.firstScreenCol = 1;
  w.firstCellCol = s16(1 + J.rowHeadWidth);
  int width = 0;
  for (int c = col1; c <= col2; ++c) width += ssColWidth(&w, c);
  // With 4 columns of row numbers and two sheet columns 9 wide, cells start at screen column 5 and
  // end at 22.
  w.cellEndCol = s16(w.firstCellCol + width - 1);
  w.lastScreenCol = w.cellEndCol;
  w.lastCol = s16(col2);
  w.lastScreenRow = s16(w.v.colHeader + (row2 - row1 + 1));
  return w;
}

void pagePrint(int copies) {
  SheetRec* s = ssCurSheet;
  const int r1 = ssRangeRow1, r2 = ssRangeRow2, c1 = ssRangeCol1, c2 = ssRangeCol2;
  // Used only to ask for column widths while the bands are worked out.
  SsWindow probe = pageWindow(r1, r1, c1, c1);
  int lastRow = r2, lastCol = c2;
  // Each copy is printed whole before the next one starts. Within a copy, a band of columns goes
  // down through all its rows before the next band to the right.
  for (int copy = 0; copy < copies && !J.printAbort; ++copy) {
    msgInfo(SSP_MSG_PRINTING);
    J.lineCount = 0;
    for (int band = c1; band <= lastCol && band <= SS_COLS && !J.printAbort;) {
      int room = J.charsPerLine - J.rowHeadWidth;
      int bandEnd = band - 1;
      for (int c = band; c <= SS_COLS; ++c) {
        // An explicit range stops at its last column. A whole-sheet print fills the rest of the
        // band with the empty columns after it, as far as they fit.
        if (J.rangeExplicit && c > lastCol) break;
        int cw = ssColWidth(&probe, c);
        // Columns are not split: with 80 characters per line, 4 for row numbers and columns 9
        // wide, 8 columns fit and 4 characters stay unused.
        if (cw > room) break;
        room -= cw;
        bandEnd = c;
      }
      // Not even the first column fits. Without this exit band would never move on and the loop
      // would not end.
      if (bandEnd < band) {
        ssCoreCalls.error(SSP_MSG_TOO_WIDE);
        J.printAbort = 1;
        return;
      }
      // The heading line takes one line of each page: with 66 lines and headings on, rows 1 to 100
      // print as 1 to 65 and 66 to 100.
      int perPage = J.linesPerPage - (s->printSet[SSP_COL_HEADINGS] == 1 ? 1 : 0);
      if (perPage < 1) perPage = 1;
      for (int top = r1; top <= lastRow && !J.printAbort; top += perPage) {
        int bottom = top + perPage - 1;
        if (bottom > lastRow) bottom = lastRow;
        if (!pageBegin(SSP_MSG_NO_JOB)) {
          J.printAbort = 1;
          return;
        }
        J.lineCount = 0;
        SsWindow w = pageWindow(top, bottom, band, bandEnd);
        // The painter calls lineText for text and lineEnd after each line; a 0 from lineEnd stops
        // it and leaves printAbort set.
        ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
        if (J.printAbort) {
          lastRow = bottom;
          lastCol = bandEnd;
          copies = 1;
        }
        // Sent even after an interruption, so a page that was begun is also ended before the job
        // closes.
        if (moduleHooks.printer(PRQ_END_PAGE, nullptr) < 0) {
          J.printAbort = 1;
          return;
        }
        if (J.printAbort) return;
      }
      band = bandEnd + 1;
    }
  }
}

// ---- The formula listing -----------------------------------------------------------

char prefix[PREFIX_LEN + 1];
int prefixBlank;

int listPageCheck() {
  if (J.lineCount > J.linesPerPage) {
    moduleHooks.printer(PRQ_END_PAGE, nullptr);
    J.lineCount = 0;
  }
  if (J.lineCount == 0) {
    pageBegin(SSP_MSG_PAGE);
    const char* head = msgGetText(SSP_MSG_LIST_HEAD, nullptr);
    char text[600];
    std::snprintf(text, sizeof text, head ? head : "%s", ssCurSheet->name);
    lineAppend(text);
    lineEnd();
    lineEnd();
    const char* cols = msgGetText(SSP_MSG_LIST_COLS, nullptr);
    lineAppend(cols ? cols : "");
    lineEnd();
    lineEnd();
  }
  return !J.printAbort;
}

// Puts the row number in positions 0 to 3 at the start of a row; listCell adds the column number
// when it meets a formula.
void listRow() { std::snprintf(prefix, sizeof prefix, "%4d       ", ssWalkRowNo); }

void listCell() {
  if (J.printAbort) {
    ssWalkStop = 1;
    return;
  }
  CellRec* c = ssWalkCell;
  if (!c || !(c->kind & SK_FORMULA)) return;
  if (!listPageCheck()) {
    ssWalkStop = 1;
    return;
  }
  char col[12];
  std::snprintf(col, sizeof col, "%4d    ", ssWalkColNo);
  // The column number goes to positions 6 to 9 with four blanks after it, and the cut at 14 ends
  // the prefix there.
  std::memcpy(prefix + 6, col, 8);
  prefix[14] = 0;
  // The formula is unparsed with its own cell as the current one; formulaList puts the user's
  // position back after the walk.
  ssCurRow = ssWalkRowNo;
  ssCurCol = ssWalkColNo;
  SsFormulaCell* f = ssFormula(c);
  ssUnparse(f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0));
  static char text[SS_EXPR_TEXT];
  strCopyN(text, ssExprText, sizeof text - 1);
  lineAppend(prefix);
  int a = static_cast<int>(std::strlen(prefix)) + 1;
  // Blanking the prefix means that only the first formula of a row shows the row number, and that
  // continuation lines are indented by 19.
  std::memset(prefix, ' ', PREFIX_LEN);
  prefix[PREFIX_LEN] = 0;
  const char* rest = text;
  for (;;) {
    // What is left of the line after the prefix: with 80 characters per line, 66 on the first line
    // and 61 on continuation lines. The minimum of 1 keeps the text moving forward on very narrow
    // paper.
    int room = J.charsPerLine + 1 - a;
    if (room < 1) room = 1;
    int len = static_cast<int>(std::strlen(rest));
    const char* tilde = std::strchr(rest, '~');
    int chunk, skip;
    // A tilde within reach ends the line there and is itself not printed; otherwise the text is
    // cut where the line is full.
    if (tilde && tilde - rest + 1 <= room) {
      chunk = static_cast<int>(tilde - rest);
      skip = 1;
    } else {
      chunk = len < room ? len : room;
      skip = 0;
    }
    char piece[LINE_CELLS + 1];
    if (chunk > LINE_CELLS) chunk = LINE_CELLS;
    std::memcpy(piece, rest, static_cast<size_t>(chunk));
    piece[chunk] = 0;
    lineAppend(piece);
    if (!lineEnd()) break;
    rest += chunk + skip;
    if (!*rest) break;
    if (!listPageCheck()) break;
    lineAppend(prefix);
    a = PREFIX_LEN + 1;
  }
  if (J.printAbort) ssWalkStop = 1;
}

void formulaList() {
  const int16_t row = ssCurRow, col = ssCurCol;
  J.lineCount = 0;
  prefixBlank = 0;
  ssWalkRowStartFn = listRow;
  ssWalkCellFn = listCell;
  ssRangeWalk(1);
  ssCurRow = row;
  ssCurCol = col;
}

// Steps 4 to 16 of the set-up: paper, metrics, fonts, the painter bent.
// 0 when the job is to end (messages shown).
int jobSetUp() {
  SheetRec* s = ssCurSheet;
  PaperRec p{};
  ssSheetPaper(s, &p);
  prPaperToDots(&p);
  // Tells ssPrintPaper that this print can turn its own output; afterwards it holds whether it has
  // to.
  J.softRotate = 1;
  if (!ssPrintPaper(&J.softRotate, &p)) return 0;
  PrInfo info{};
  superPrint.getInfo(&info);
  J.vertRes = info.pi_vres ? info.pi_vres : 300;
  J.horzRes = info.pi_hres ? info.pi_hres : 300;
  // Page sizes and margins are in 1/720 inch from here on, so 8.5 by 11 inches is 6120 by 7920.
  // The two are swapped when the printer itself prints landscape.
  long W = std::lround(p.pp_width * 720), H = std::lround(p.pp_height * 720);
  if (p.pp_orient == PAPER_LANDSCAPE) std::swap(W, H);
  auto back = [](int dots, long res) { return static_cast<long>(dots * 720.0 / res + 0.5); };
  long T = back(p.pp_top, J.vertRes), B = back(p.pp_bottom, J.vertRes);
  long L = back(p.pp_left, J.horzRes), R = back(p.pp_right, J.horzRes);
  auto atLeast = [](long a, int b) { return a > b ? a : b; };
  // Each margin is the larger of the printer's own and the sheet's: 75 dots at 300 per inch is
  // 180, so a sheet margin of 720 wins.
  T = atLeast(T, s->printSet[SSP_TOP]);
  B = atLeast(B, s->printSet[SSP_BOTTOM]);
  L = atLeast(L, s->printSet[SSP_LEFT]);
  R = atLeast(R, s->printSet[SSP_RIGHT]);
  J.linesPerInch = s->printSet[SSP_LINE_SPACING] == 1 ? 6 : 8;
  if (J.linesPerInch == 8 && J.vertRes < 8) {
    ssCoreCalls.error(SSP_MSG_LPI);
    return 0;
  }
  int pitch = s->printSet[SSP_PITCH] == 1 ? 1 : s->printSet[SSP_PITCH] == 2 ? 2 : 4;
  static const uint16_t flags[4] = {0x120, 0x420, 0x2120, 0x2420};
  // Fonts with width tables are left out of the search (and turned ones
  // allowed) while the job runs.
  bent.fontOptions = prFontOptions;
  prFontOptions = J.softRotate ? 0x40 : 0x70;
  int count = 0;
  bool found = true;
  for (int i = 0; i < 4; ++i) {
    PrFont& f = jobFonts[i];
    f = PrFont{};
    prTextFont(&f);
    f.pf_slot = static_cast<uint16_t>(i + 1);
    f.pf_flags = static_cast<uint16_t>(pitch | flags[i]);
    f.pf_size = 120;
    f.pf_rotation = J.softRotate ? 270 : 0;
    int n = 0;
    jobFontFound[i] = superPrint.fontFind(&f, 7, &n) != nullptr;
    // Only the regular font is needed: a style the printer lacks prints
    // in the regular font, as one whose characters are wider does.
    if (i == 0 && !jobFontFound[0]) {
      found = false;
      count = n;
      break;
    }
  }
  // The regular font must have one width for all characters, since sendRun moves by count times
  // charWidth.
  if (!found || jobFonts[0].pf_widths) {
    if (count == 0) ssCoreCalls.error(SSP_MSG_FONTS);
    return 0;
  }
  auto widthOf = [](const PrFont& f) { return f.pf_advance ? f.pf_advance : f.pf_cellwidth; };
  J.charWidth = s16(widthOf(jobFonts[0]));
  if (J.charWidth < 1) J.charWidth = 1;
  J.fontSlot[0] = 1;
  // A style keeps its own slot only if its font has the same fixed width as the regular one;
  // otherwise the columns would drift after a styled run.
  for (int i = 1; i < 4; ++i)
    J.fontSlot[i] = s16(jobFontFound[i] && !jobFonts[i].pf_widths && widthOf(jobFonts[i]) == widthOf(jobFonts[0])
                            ? i + 1
                            : 1);
  for (int i = 0; i < 4; ++i)
    if (jobFontFound[i] && moduleHooks.printer(PRQ_FONT, &jobFonts[i]) < 0) {
      ssCoreCalls.error(SSP_MSG_NO_JOB);
      return 0;
    }
  int PH = static_cast<uint16_t>(std::lround((H - T - B) * J.vertRes / 720.0));
  int PW = static_cast<uint16_t>(std::lround((W - L - R) * J.horzRes / 720.0));
  // A turned line runs along the paper's length and may span k further whole forms. With FH 3300,
  // PH 3000 and characters 30 dots wide, k is 8 and the line holds 980 characters.
  if (J.softRotate && (p.pp_top || p.pp_bottom)) {
    long C0 = J.charWidth > 32 ? 32000 / J.charWidth : 1000;
    long FH = std::lround(H * J.vertRes / 720.0);
    long k = FH ? (C0 * J.charWidth - PH) / FH : 0;
    J.charsPerLine = static_cast<int32_t>(static_cast<double>(k * FH + PH) / J.charWidth);
  } else {
    J.charsPerLine = (J.softRotate ? PH : PW) / J.charWidth;
    if (J.charsPerLine > 1000) J.charsPerLine = 1000;
  }
  int baseline = jobFonts[0].pf_baseline;
  if (J.softRotate) {
    J.lineStartY = round720(T, J.vertRes);
    // The first turned line starts at the right margin, less the baseline, and lineEnd steps left
    // from there.
    J.lineStartX = round720(W - R, J.horzRes) - baseline;
    J.linesPerPage = (J.linesPerInch * PW) / J.horzRes;
  } else {
    J.lineStartY = round720(T, J.vertRes) + baseline;
    J.lineStartX = round720(L, J.horzRes);
    J.linesPerPage = (J.linesPerInch * PH) / J.vertRes;
  }
  if (J.linesPerPage < 1) J.linesPerPage = 1;
  J.rowHeadWidth = s16(s->printSet[SSP_ROW_HEADINGS] == 1 ? 4 : 0);
  // Comes last, after every step that can fail, so the painter is changed only for a job that will
  // print.
  painterBend();
  return 1;
}

}  // namespace

void ssPrintText() {
  SheetRec* s = ssCurSheet;
  int copies = 1;
  if (J.printKind != 0) {
    copies = ssCopiesRead();
  }
  destBuf[0] = 0;
  const char* dest = nullptr;
  // The copies and destination are read before any early return, so cmdCursor is left past them. A
  // byte of 0 means that a destination name follows.
  int destByte = cmdCursor ? *cmdCursor++ : 1;
  if (destByte == 0) {
    strCopyN(destBuf, prmString(), sizeof destBuf - 1);
    dest = destBuf;
  }
  if (!s) return;
  if (J.printKind == 0) {
    if (s->formulasSealed) {
      ssCoreCalls.error(SSP_MSG_SEALED);
      return;
    }
    if (s->cellCount == 0) return;
  }
  J.printAbort = 0;
  lineLen = 0;
  // Clears the painter mark and keeps the font options, so cleanUp restores the right values even
  // if jobSetUp stops before changing them.
  bent = Bent{};
  bent.fontOptions = prFontOptions;
  if (superPrint.jobOpen(dest) < 0) {
    ssCoreCalls.error(SSP_MSG_NO_JOB);
    return;
  }
  if (!jobSetUp()) {
    J.printAbort = 1;
    cleanUp();
    return;
  }
  if (J.printKind == 0)
    formulaList();
  else
    pagePrint(copies);
  cleanUp();
}

namespace {

int usedMaxCol, usedLastRow;
void usedCell() {
  if (ssWalkColNo > usedMaxCol) usedMaxCol = ssWalkColNo;
  // Takes the last row visited, so it counts on the walk going down the sheet.
  usedLastRow = ssWalkRowNo;
}

}  // namespace

int ssPrintCommand() {
  ssRecordGoto();
  if (!cmdCursor || !ssCurSheet) return 0;
  int flag = *cmdCursor++;
  // Every command starts from a cleared job record; only the kind, the mode and the range mark are
  // set here, the rest by jobSetUp.
  J = SsPrintJob{};
  J.printKind = s16(flag & 3);
  J.printMode = s16(flag & 2 ? 2 : 0);
  if (flag & 4) {
    ssRangeAll(ssCurSheet);
    usedMaxCol = 1;
    usedLastRow = 0;
    ssWalkCellFn = usedCell;
    ssRangeWalk(1);
    // No cell was visited, so there is nothing to print.
    if (usedLastRow == 0) return 0;
    ssRangeAll(ssCurSheet);
    ssRangeRow2 = s16(usedLastRow);
    ssRangeCol2 = s16(usedMaxCol);
    J.rangeExplicit = 0;
  } else {
    if (!ssParamRange(0)) return 0;
    J.rangeExplicit = 1;
  }
  if (J.printKind == 1) {
    int option = *cmdCursor++;
    if (option & 1) {
      // The print in the cells' own fonts reads its own parameters: the
      // copies, then the destination byte (bit 1: the preview).
      const uint8_t* at = cmdCursor;
      // Steps over the copies only to reach the destination byte; the cursor then goes back so
      // that ssPrintPages reads both itself.
      prmInt();
      int destByte = *cmdCursor;
      cmdCursor = at;
      if (destByte & 2)
        ssPrintView(ssPrintPages);
      else
        ssPrintPages();
      return 1;
    }
  }
  const uint8_t* resume = cmdCursor;
  if (J.printKind != 0) {
    uint8_t* at = const_cast<uint8_t*>(cmdCursor);
    if (*at == 0) {
      ++cmdCursor;
      // Reading resumes after the 0 byte, at the copies expression, which prmInt steps over here
      // just to find the destination byte.
      resume = cmdCursor;
      prmInt();
    } else {
      *at = 47;  // read as an empty parameter: one copy, the same when run again
      ++cmdCursor;
    }
  }
  int destByte = *cmdCursor;
  // Put back because ssPrintText reads the copies and destination itself, also when the preview
  // calls it.
  cmdCursor = resume;
  if (destByte & 2)
    ssPrintView(ssPrintText);
  else
    ssPrintText();
  return 1;
}
