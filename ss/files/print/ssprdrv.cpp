// Printing a range in the cells' own fonts through the printer driver: the
// font entries the range uses are matched and loaded (id = entry + 1), the
// range is cut into pages of whole columns and rows that fit the printable
// area, the shapes are drawn under each page, and every visible cell's text
// goes out at its place, aligned in its column on a baseline three quarters
// down its row. Positions are worked in 1/720 inch and turned into dots
// last. The worksheet itself is never changed by a print.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "print/base/fontid.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "ss/core/display.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssprshared.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

namespace {

enum : int { FONT_ENTRIES = 64, MSG_NO_FONT = 2089 };

PrFont* fontTable[FONT_ENTRIES];  // kept between jobs
uint8_t fontUsed[FONT_ENTRIES];
uint8_t fontLoaded[FONT_ENTRIES];

struct Job {
  long y;                 // the current row's top, 1/720 inch
  int nextRow;            // the next row expected (rows without a record keep their height)
  long width, height;     // printable, 1/720 inch
  long left, top;
  int vres, hres;
  int abort;
  int bandCol1, bandCol2;
  long baseline;          // 1/720 inch
  double charPoints;      // points of one character cell (sheets that keep widths in characters)
} job;

alignas(PrTextRun) unsigned char runBuf[sizeof(PrTextRun) + TEXT_MAX + 2];

long dots(long v720, int res) { return static_cast<long>(v720 * static_cast<double>(res) / 720.0 + 0.5); }

// A column's width in 1/720 inch.
long colWidth(const SheetRec* s, int col) {
  int w = (s->widths && col >= 0 && col < s->widthCount) ? s->widths[col] : s->defaultWidth;
  if (w <= 0) return 0;
  if (s->widthUnit) return w * 10L;
  return std::lround(w * job.charPoints * 10);
}

// A row's height in points.
int rowPoints(SheetRec* s, int row) {
  ssCellFetch(s, row, 1);
  if (ssFetchRow && ssFetchRow->height) return ssFetchRow->height;
  if (!s->rowHeightInches && fontTable[0]) return fontTable[0]->pf_size / 10;
  return s->rowHeight;
}

void markFont(int n) {
  if (n >= 0 && n < FONT_ENTRIES) fontUsed[n] = 1;
}

void fontUseCell() {
  if (ssWalkCell) markFont(ssKindFont(ssWalkCell->kind));
}

// Row start of the font walk: entry 0, and the font of a text running on
// into the range from the nearest cell at or left of its first column.
void fontUseRow() {
  markFont(0);
  SheetRec* s = ssRangeSheet;
  for (int c = ssRangeCol1; c >= 1; --c) {
    ssCellFetch(s, ssWalkRowNo, c);
    if (ssFetchCell) {
      markFont(ssKindFont(ssFetchCell->kind));
      break;
    }
  }
}

const PrFont* fontOf(uint16_t kind) {
  int n = ssKindFont(kind);
  if (n < 0 || n >= FONT_ENTRIES || !fontLoaded[n]) n = 0;
  return fontTable[n];
}

unsigned drvWidthOf(const PrFont* f, const char* text, int n) {
  return prStringWidth(7, reinterpret_cast<const uint8_t*>(text), n, f, 0, 0);
}

bool showsSomething(SheetRec* s, int row, int col) {
  ssCellFetch(s, row, col);
  CellRec* c = ssFetchCell;
  if (!c || (c->kind & SK_HIDDEN)) return false;
  if (c->kind & (SK_NUMBER | SK_FORMULA)) return !(ssNumber(c)->attr & SA_FORMAT_ONLY);
  return true;
}

void rowStart() {
  SheetRec* s = ssRangeSheet;
  for (int r = job.nextRow; r < ssWalkRowNo; ++r) job.y += rowPoints(s, r) * 10L;
  job.nextRow = ssWalkRowNo;
  job.baseline = job.y + static_cast<long>(7.5 * rowPoints(s, ssWalkRowNo));
}

void rowEnd() {
  job.y += rowPoints(ssRangeSheet, ssWalkRowNo) * 10L;
  job.nextRow = ssWalkRowNo + 1;
}

int sendText(const char* text, long x720, long y720, int font) {
  PrTextRun* r = reinterpret_cast<PrTextRun*>(runBuf);
  r->length = 0;
  r->x = static_cast<uint16_t>(dots(x720, job.hres));
  r->y = static_cast<uint16_t>(dots(y720, job.vres));
  r->slot = static_cast<uint16_t>(font);
  strCopyN(r->text, text, TEXT_MAX);
  return moduleHooks.printer(PRQ_TEXT_AT, r);
}

void printCell() {
  if (job.abort) {
    ssWalkStop = 1;
    return;
  }
  SheetRec* s = ssRangeSheet;
  const int row = ssWalkRowNo, col = ssWalkColNo;
  CellRec* c = ssWalkCell;
  long width = colWidth(s, col);
  if (!c || width == 0 || (c->kind & SK_HIDDEN)) return;
  bool number = (c->kind & (SK_NUMBER | SK_FORMULA)) != 0;
  if (number && (ssNumber(c)->attr & SA_FORMAT_ONLY)) return;
  long x = job.left;
  for (int k = job.bandCol1; k < col; ++k) x += colWidth(s, k);
  ssCellDisplay(s, row, col);
  const PrFont* f = fontOf(c->kind);
  if (!f) return;
  const int font = static_cast<int>(f->pf_slot);
  int align = c->kind & SK_ALIGN;
  static char text[TEXT_MAX + 1];
  long hres = job.hres;
  auto w720 = [&](const char* t, int n) { return static_cast<long>(drvWidthOf(f, t, n) * 720.0 / hres + 0.5); };
  if (ssDispForm == SS_DISP_TEXT) {
    if (!align) align = s->labelKind & SK_ALIGN;
    // A text runs on over the empty cells to its right, inside the band.
    long fillWidth = width;
    for (int k = col + 1; k <= job.bandCol2 && !showsSomething(s, row, k); ++k) fillWidth += colWidth(s, k);
    const char* src = ssDispText;
    bool repeat = (c->kind & SK_LABEL) && src[0] == '\\';
    if (repeat) {
      src = ssLabel(c)->text + 1;
      if (!*src) src = "-";
      fillWidth = width;
    }
    int n = 0, i = 0;
    long used = 0;
    const int srcLen = static_cast<int>(std::strlen(src));
    while (n < TEXT_MAX && srcLen) {
      char ch = ssShownChar(src[i]);
      long cw = w720(&ch, 1);
      if (used + cw > fillWidth) break;
      text[n++] = ch;
      used += cw;
      if (++i >= srcLen) {
        if (!repeat) break;
        i = 0;
      }
    }
    text[n] = 0;
    if (align != SK_LEFT && !repeat) {
      long blank = w720(" ", 1);
      long rest = width - used - blank;
      if (rest > 0) x += align == SK_RIGHT ? rest : align == SK_CENTRE ? rest / 2 : 0;
    }
  } else if (ssDispForm == SS_DISP_NUMBER) {
    if (!align) align = s->valueKind & SK_ALIGN;
    if (!align) align = SK_RIGHT;
    ssValueTextForColumn(s, col);
    strCopyN(text, ssDispText, TEXT_MAX);
    long used = w720(text, static_cast<int>(std::strlen(text)));
    if (used > width) {
      // Too wide in the print font: "*" signs, with a blank's room after
      // them, as the window shows them.
      long star = w720("*", 1);
      int n = star > 0 ? static_cast<int>((width - w720(" ", 1)) / star) : 0;
      if (n < 1 && star > 0 && width >= star) n = 1;  // a column of one sign
      if (n > TEXT_MAX) n = TEXT_MAX;
      std::memset(text, '*', static_cast<size_t>(n));
      text[n] = 0;
    } else if (align == SK_RIGHT) {
      // A sign after the digits ("%", ")", "cr") stands a blank's room off
      // the column's edge, where a rule may run, when the column has it.
      const long blank = text[0] && text[std::strlen(text) - 1] != ' ' ? w720(" ", 1) : 0;
      x += width - used - (used + blank <= width ? blank : 0);
    } else if (align == SK_CENTRE) {
      x += (width - used) / 2;
    }
  } else {
    return;
  }
  if (!text[0]) return;
  // Raised and lowered fonts move off the baseline by their own shift, or a
  // quarter of their size (tenths of a point are 1/720 inch).
  long y = job.baseline;
  if (f->pf_shift == 1 || f->pf_shift == 2) {
    long by = f->pf_shift_size ? f->pf_shift_size : f->pf_size / 4;
    y += f->pf_shift == 1 ? -by : by;
  }
  if (sendText(text, x, y, font) < 0) {
    ssCoreCalls.error(SSP_MSG_PAGE);
    job.abort = -1;
  }
  if (!job.abort && msgAskAbort()) job.abort = -1;
  if (job.abort) ssWalkStop = 1;
}

void releaseFonts() {
  for (int i = 0; i < FONT_ENTRIES; ++i) {
    if (fontLoaded[i] && fontTable[i]) superPrint.fontRelease(fontTable[i]);
    fontLoaded[i] = 0;
    memFree(&fontTable[i]);
  }
}

// The printer font of an entry: the worksheet's description, or 12 points of
// the built-in family for an entry it does not define.
void entryFont(SheetRec* s, int n, PrFont* pf) {
  FontId id{};
  if (s->fonts[n] && fidUnpack(&id, s->fonts[n]->fontId, SS_FONT_ID_BYTES)) {
    fidToPrFont(&id, pf);
  } else {
    id.fi_size = 120;
    id.fi_flags = FI_DEFAULT;
    id.fi_name[0] = 1;
    fidToPrFont(&id, pf);
  }
  pf->pf_slot = static_cast<uint16_t>(n + 1);
}

int loadFonts(SheetRec* s) {
  fontUsed[0] = 1;
  for (int n = 0; n < FONT_ENTRIES; ++n) {
    if (!fontUsed[n]) continue;
    fontTable[n] = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    if (!fontTable[n]) {
      ssCoreCalls.error(SSP_MSG_NO_MEMORY);
      return 0;
    }
    entryFont(s, n, fontTable[n]);
    int count = 0;
    if (!superPrint.fontFind(fontTable[n], 7, &count)) {
      if (count == 0) ssCoreCalls.error(MSG_NO_FONT);
      return 0;
    }
    fontLoaded[n] = 1;
    if (moduleHooks.printer(PRQ_FONT, fontTable[n]) < 0) {
      ssCoreCalls.error(SSP_MSG_NO_JOB);
      return 0;
    }
  }
  return 1;
}

}  // namespace

void ssPrintPages() {
  SheetRec* s = ssCurSheet;
  const int copies = ssCopiesRead();
  static char dest[CMD_PARAM_BUF];
  const char* destination = nullptr;
  if (cmdCursor && *cmdCursor++ == 0) {
    strCopyN(dest, prmString(), sizeof dest - 1);
    destination = dest;
  }
  if (!s) return;
  releaseFonts();
  std::memset(fontUsed, 0, sizeof fontUsed);
  job = Job{};
  const int r1 = ssRangeRow1, r2 = ssRangeRow2, c1 = ssRangeCol1, c2 = ssRangeCol2;
  SheetRec* rangeSheet = ssRangeSheet ? ssRangeSheet : s;
  ssRangeSheet = rangeSheet;
  ssWalkCellFn = fontUseCell;
  ssWalkRowStartFn = fontUseRow;
  ssRangeWalk(1);
  ssRangeRow1 = static_cast<int16_t>(r1);
  ssRangeRow2 = static_cast<int16_t>(r2);
  ssRangeCol1 = static_cast<int16_t>(c1);
  ssRangeCol2 = static_cast<int16_t>(c2);
  if (superPrint.jobOpen(destination) < 0) {
    ssCoreCalls.error(SSP_MSG_NO_JOB);
    return;
  }
  // The font search takes every font for the job (width tables included).
  const uint16_t fontOptions = prFontOptions;
  prFontOptions = 0;
  PaperRec p{};
  ssSheetPaper(s, &p);
  prPaperToDots(&p);
  int16_t rotate = 0;  // no turned text here: the page must turn itself
  bool ok = ssPrintPaper(&rotate, &p) != 0;
  if (ok) {
    PrInfo info{};
    superPrint.getInfo(&info);
    job.vres = info.pi_vres ? info.pi_vres : 300;
    job.hres = info.pi_hres ? info.pi_hres : 300;
    long W = std::lround(p.pp_width * 720), H = std::lround(p.pp_height * 720);
    if (p.pp_orient == PAPER_LANDSCAPE) std::swap(W, H);
    auto back = [](int d, int res) { return static_cast<long>(d * 720.0 / res + 0.5); };
    auto atLeast = [](long a, int b) { return a > b ? a : static_cast<long>(b); };
    long T = atLeast(back(p.pp_top, job.vres), s->printSet[SSP_TOP]);
    long B = atLeast(back(p.pp_bottom, job.vres), s->printSet[SSP_BOTTOM]);
    long L = atLeast(back(p.pp_left, job.hres), s->printSet[SSP_LEFT]);
    long R = atLeast(back(p.pp_right, job.hres), s->printSet[SSP_RIGHT]);
    job.width = W - L - R;
    job.height = H - T - B;
    job.left = L;
    job.top = T;
    ok = loadFonts(s) != 0;
  }
  if (ok) {
    const PrFont* f0 = fontTable[0];
    int cell = f0->pf_advance ? f0->pf_advance : f0->pf_cellwidth;
    job.charPoints = cell > 0 ? cell * 72.0 / job.hres : 7.2;
    for (int copy = 0; copy < copies && ok; ++copy) {
      msgInfo(SSP_MSG_PRINTING);
      for (int band = c1; band <= c2 && ok;) {
        long used = 0;
        int bandEnd = band;
        for (int c = band; c <= SS_COLS; ++c) {
          if (ssPrintJob.rangeExplicit && c > c2) break;
          long w = colWidth(s, c);
          if (c != band && used + w > job.width) break;
          used += w;
          bandEnd = c;
        }
        for (int top = r1; top <= r2 && ok;) {
          long h = 0;
          int bottom = top;
          for (int r = top; r <= r2; ++r) {
            long rh = rowPoints(s, r) * 10L;
            if (r != top && h + rh > job.height) break;
            h += rh;
            bottom = r;
          }
          if (moduleHooks.printer(PRQ_BEGIN_PAGE, nullptr) < 0) {
            ssCoreCalls.error(SSP_MSG_PAGE);
            ok = false;
            break;
          }
          ssPrintShapes(p.pp_orient, 0, static_cast<int>(dots(std::lround(job.charPoints * 10), job.hres)), job.vres,
                        job.hres, static_cast<int>(dots(job.top, job.vres)), bottom - top + 1,
                        static_cast<int>(dots(job.left, job.hres)), bandEnd - band + 1, top, bottom, band, bandEnd);
          job.y = job.top;
          job.nextRow = top;
          job.bandCol1 = band;
          job.bandCol2 = bandEnd;
          ssRangeSheet = rangeSheet;
          ssRangeRow1 = static_cast<int16_t>(top);
          ssRangeRow2 = static_cast<int16_t>(bottom);
          ssRangeCol1 = static_cast<int16_t>(band);
          ssRangeCol2 = static_cast<int16_t>(bandEnd);
          ssWalkRowStartFn = rowStart;
          ssWalkCellFn = printCell;
          ssWalkRowEndFn = rowEnd;
          if (!job.abort) ssRangeWalk(1);
          ssWalkRowStartFn = nullptr;
          ssWalkRowEndFn = nullptr;
          if (moduleHooks.printer(PRQ_END_PAGE, nullptr) < 0) ok = false;
          // After an abort the job ends at once.
          if (job.abort) ok = false;
          top = bottom + 1;
        }
        band = bandEnd + 1;
      }
    }
  }
  superPrint.jobClose();
  releaseFonts();
  prFontOptions = fontOptions;
  ssRangeRow1 = static_cast<int16_t>(r1);
  ssRangeRow2 = static_cast<int16_t>(r2);
  ssRangeCol1 = static_cast<int16_t>(c1);
  ssRangeCol2 = static_cast<int16_t>(c2);
}
