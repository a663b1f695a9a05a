// The lowest layer of a report run: texts put on the current line by column,
// lines and pages ended, and finished lines sent to a text file (CR LF, no
// blank after the last text), the printer (text runs and rules through slot
// 9, placed in dots) or the screen (a framed area that wraps, scrolls by 7
// rows and is paced by the user). Output callbacks write only while the page
// lies in the requested range; pages before it are composed all the same.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dbpace.h"
#include "db/reports/report.h"
#include "db/reports/rprun.h"
#include "db/reports/rpstate.h"
#include "lang/expr/eval.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/base/state.h"

namespace {
constexpr int kScrollRows = 7;

// Screen line width inside the frame.
int rpScreenWidth() { return std::max(1, static_cast<int>(ScreenLayout[LAY_LAST_COL] - ScreenLayout[LAY_FIRST_COL] - 1)); }

int rpPrinterSend(int request, void* record) { return moduleHooks.printer(request, record); }

// The FontId of a report font, or null when the table lacks it.
const FontId* rpFontOf(int number) {
  const int i = rpFontFind(number);
  return i >= 0 && rpCur ? &rpCur->fonts[i].font : nullptr;
}

int rpLinesPerInchFor(int resolution) {
  const int lpi = rpLinesPerInch();
  return resolution < lpi ? 6 : lpi;
}

// Finished text-file lines are held here and written a block at a time: one
// write for many lines rather than two for each (its text and its end).
constexpr size_t kFileBlock = 64 * 1024;
char rpFileBytes[kFileBlock];
size_t rpFileHeld = 0;
FileRec* rpFileTo = nullptr;  // the file the held lines belong to

// Holds n bytes for the run's text file, writing out what is held first when
// they would not fit (or when the file changed). 0 after a failed write.
int rpFileHold(const char* bytes, size_t n) {
  if (rpFileTo != rpRun.outFile && !rpFileFlush()) return 0;
  rpFileTo = rpRun.outFile;
  if (rpFileHeld + n > kFileBlock && !rpFileFlush()) return 0;
  if (n > kFileBlock) return fileWrite(static_cast<long>(n), bytes, rpRun.outFile);
  std::memcpy(rpFileBytes + rpFileHeld, bytes, n);
  rpFileHeld += n;
  return 1;
}
}  // namespace

int rpFileFlush() {
  const size_t n = rpFileHeld;
  rpFileHeld = 0;
  if (n == 0) return 1;
  if (rpFileTo && fileWrite(static_cast<long>(n), rpFileBytes, rpFileTo)) return 1;
  msgError(RPM_WRITE_FAILED);
  ++rpRun.errors;
  return 0;
}

int rpLineWidth() {
  if (!rpPage) return 0;
  return std::max(rpPage->formRight, rpPage->tableRight);
}

void rpClearLine() {
  if (!rpRun.lineBuf) return;
  const int w = std::clamp(static_cast<int>(rpRun.lineWidth), 0, static_cast<int>(RP_LINE_MAX));
  std::memset(rpRun.lineBuf, ' ', static_cast<size_t>(w));
  rpRun.lineBuf[w] = 0;
}

// ---- Putting texts on the line ----------------------------------------------

void rpPutText(const char* text, int n, int column, int font, int message) {
  if (column + n - 1 > RP_LINE_MAX) {
    if (message) msgError(message);
    n = RP_LINE_MAX - column;
  }
  if (n < 0) n = 0;
  rpPutSpan(text, n, column, font);
}

int rpPutSpan(const char* text, int n, int column, int font) {
  char piece[RP_LINE_MAX + 1];
  n = std::clamp(n, 0, static_cast<int>(RP_LINE_MAX));
  const size_t len = text ? strnlen(text, static_cast<size_t>(n)) : 0;
  std::memcpy(piece, text ? text : "", len);
  piece[len] = 0;
  return rpRun.textOut ? rpRun.textOut(piece, column, font) : 0;
}

// ---- The page-range gate --------------------------------------------------------

int rpPageRangeCheck() {
  if (rpRun.lastPage) {
    rpRun.stop = static_cast<int16_t>(rpRun.lastPage < rpRun.page);
    if (rpRun.stop) rpRun.outputOn = 0;
  }
  if (rpRun.outputOn) return rpRun.outputOn;
  if (rpRun.stop) return rpRun.stop;
  rpRun.outputOn = static_cast<int16_t>(rpRun.page >= rpRun.firstPage);
  return rpRun.outputOn;
}

// ---- Ending lines and pages -------------------------------------------------------

int rpEmitLine() {
  if (rpRun.errors) return 0;
  int result = 1;
  if (rpRun.outputOn) {
    switch (rpRun.output) {
      case RP_OUT_FILE: {
        // Nothing after the last text: blanks that only fill up to a text
        // that turned out empty are not written.
        int n = std::min(static_cast<int>(rpRun.extent), static_cast<int>(rpRun.lineWidth));
        if (rpRun.lineBuf)
          while (n > 0 && rpRun.lineBuf[n - 1] == ' ') --n;
        const char* end = superLineEnd[0] ? superLineEnd : "\r\n";
        if (!rpRun.outFile) {
          msgError(RPM_WRITE_FAILED);
          ++rpRun.errors;
        } else if ((n > 0 && rpRun.lineBuf && !rpFileHold(rpRun.lineBuf, static_cast<size_t>(n))) ||
                   !rpFileHold(end, std::strlen(end))) {
          result = 0;  // the flush has given the message
        }
        rpClearLine();
        break;
      }
      case RP_OUT_SCREEN:
        if (rpRun.extent > 0) {
          if (!dbPrintPace()) ++rpRun.errors;
          rpRun.screenRow = static_cast<int16_t>(rpRun.screenRow + (rpRun.extent - 1) / rpScreenWidth());
        }
        ++rpRun.screenRow;
        break;
      default:
        break;  // the printer took each text as it came
    }
  }
  rpRun.extent = 0;
  if (++rpRun.line > rpRun.linesPerPage) {
    const int wasOn = rpRun.outputOn;
    ++rpRun.page;
    if (rpRun.output == RP_OUT_PRINTER && wasOn) {
      if (!rpRun.lastPage || rpRun.page <= rpRun.lastPage || rpRun.copies > 0) {
        int r = rpPrinterSend(PRQ_END_PAGE, nullptr);
        rpRun.pageOpen = 0;
        if (r == 0) {
          r = rpPrinterSend(PRQ_BEGIN_PAGE, nullptr);
          rpRun.pageOpen = static_cast<int16_t>(r == 0);
        }
        if (r != 0) {
          ++rpRun.errors;
          result = 0;
        }
      }
      if (msgAskAbort()) {
        ++rpRun.errors;
        result = 0;
      }
    }
    rpRun.line = 1;
    rpPageRangeCheck();
  }
  return result && !rpRun.errors;
}

// ---- Text file ------------------------------------------------------------------

int rpOutFile(const char* text, int column, int font) {
  (void)font;
  if (column < 1) {
    msgError(RPM_BAD_COLUMN);
    return rpRun.errors == 0;
  }
  const int room = rpRun.lineWidth - (column - 1);
  const int len = static_cast<int>(std::strlen(text ? text : ""));
  const int fit = room > 0 ? std::min(len, room) : 0;
  if (rpRun.outputOn && fit > 0 && rpRun.lineBuf) std::memcpy(rpRun.lineBuf + column - 1, text, static_cast<size_t>(fit));
  rpRun.extent = static_cast<int16_t>(std::max(static_cast<int>(rpRun.extent), column - 1 + std::max(fit, 0)));
  if (dbCheckAbort()) ++rpRun.errors;
  return rpRun.errors == 0;
}

// ---- Printer ---------------------------------------------------------------------

int rpOutPrinter(const char* text, int column, int font) {
  int len = static_cast<int>(strnlen(text ? text : "", RP_LINE_MAX));
  while (len > 0 && text[len - 1] == ' ') --len;
  if (len > 0) {
    const int vres = rpRun.info.pi_vres;
    const int y = (rpRun.line - 1) * vres / rpLinesPerInchFor(vres) + rpRun.font.pf_baseline;
    const int x = (column - 1) * rpRun.charWidth + rpRun.paper.pp_left;
    if (rpRun.outputOn) {
      std::vector<unsigned char> bytes(sizeof(PrTextRun) + static_cast<size_t>(len) + 1, 0);
      auto* run = reinterpret_cast<PrTextRun*>(bytes.data());
      run->length = static_cast<uint16_t>(len);
      run->x = static_cast<uint16_t>(std::max(x, 0));
      run->y = static_cast<uint16_t>(std::max(y, 0));
      run->slot = static_cast<uint16_t>(font >= 0 && font < 256 && rpFontSlots ? rpFontSlots[font] : 0);
      std::memcpy(run->text, text, static_cast<size_t>(len));
      rpPrinterSend(PRQ_TEXT_AT, run);
    }
    rpRun.extent = static_cast<int16_t>(std::max(static_cast<int>(rpRun.extent), column - 1 + len));
  }
  if (msgAskAbort()) ++rpRun.errors;
  return rpRun.errors == 0;
}

int rpPrinterRect(int top, int left, int bottom, int right, int shade) {
  PrRule rule{};
  rule.y0 = static_cast<uint16_t>(std::max(top, 0));
  rule.x0 = static_cast<uint16_t>(std::max(left, 0));
  rule.y1 = static_cast<uint16_t>(std::max(bottom, 0));
  rule.x1 = static_cast<uint16_t>(std::max(right, 0));
  rule.colour = static_cast<uint16_t>(shade);
  rpPrinterSend(PRQ_RULE, &rule);
  if (msgAskAbort()) ++rpRun.errors;
  return rpRun.errors == 0;
}

int rpRulePrinter(int style, int column, int width, int font) {
  if (column + width - 1 >= rpRun.extent) rpRun.extent = static_cast<int16_t>(column + width);
  if (rpRun.outputOn) {
    const FontId* f = rpFontOf(font);
    const int shade = f ? f->fi_colour : 0;
    const int lpi = rpLinesPerInch();
    const int res = rpRun.info.pi_vres;
    int y = ((rpRun.line - 1) * res) / (res < lpi ? 6 : lpi);
    const int thick = rpRun.info.pi_vrule * (style == 0 ? 2 : 1);
    int gap = 0;
    if (style == 2) {
      gap = rpRun.lineHeight / 6;
      if (thick / 2 >= gap) gap = thick / 2 + 1;
    }
    y += rpRun.font.pf_baseline / 2 + thick / 2 - gap / 2;
    const int x1 = (column - 1) * rpRun.charWidth + rpRun.paper.pp_left;
    const int x2 = (column + width - 1) * rpRun.charWidth + rpRun.paper.pp_left - 1;
    rpPrinterRect(y, x1, y + thick - 1, x2, shade);
    if (style == 2) rpPrinterRect(y + gap, x1, y + gap + thick - 1, x2, shade);
  }
  if (msgAskAbort()) ++rpRun.errors;
  return rpRun.errors == 0;
}

// ---- Text file and screen rules ------------------------------------------------------

int rpRuleFile(int style, int column, int width, int font) {
  width = std::clamp(width, 0, static_cast<int>(RP_LINE_MAX));
  if (rpRun.outputOn && width > 0) {
    char bar[RP_LINE_MAX + 1];
    std::memset(bar, style == 2 ? '=' : '-', static_cast<size_t>(width));
    bar[width] = 0;
    if (rpRun.textOut) rpRun.textOut(bar, column, font);
  }
  rpRun.extent = static_cast<int16_t>(column + width - 1);
  return rpRun.errors == 0;
}

// ---- Screen ---------------------------------------------------------------------------

int rpScreenScroll(int rowOffset) {
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  const int missing = rpRun.screenRow + rowOffset - (bottom - 1);
  CellRect inside{};
  inside.top = top + 1;
  inside.left = ScreenLayout[LAY_FIRST_COL] + 1;
  inside.bottom = bottom - 1;
  inside.right = ScreenLayout[LAY_LAST_COL] - 1;
  for (int scrolled = 0; scrolled < missing;) {
    scrScrollUp(kScrollRows, &inside, uiColour(ROLE_STANDARD));
    if (!dbPrintPace()) {
      ++rpRun.errors;
      break;
    }
    scrolled += kScrollRows;
    if (scrolled > bottom - top - 2) {
      rpRun.screenRow = static_cast<int16_t>(bottom - 8);
      break;
    }
    rpRun.screenRow = static_cast<int16_t>(rpRun.screenRow - kScrollRows);
  }
  return rpRun.errors;
}

int rpOutScreen(const char* text, int column, int font) {
  int attr = uiColour(ROLE_STANDARD);
  if (const FontId* f = rpFontOf(font); f && f->fi_colour) {
    attr = f->fi_colour;
    if (!(attr & 0xF0)) attr |= uiColour(ROLE_STANDARD) & 0xF0;
  }
  const int w = rpScreenWidth();
  if (column < 1) column = 1;
  int off = (column - 1) / w, pos = (column - 1) % w;
  const char* rest = text ? text : "";
  const int len = static_cast<int>(std::strlen(rest));
  scrUpdateBegin(0);
  while (*rest) {
    if (rpScreenScroll(off)) break;
    const int n = std::min(static_cast<int>(std::strlen(rest)), w - pos);
    if (rpRun.outputOn) {
      char piece[RP_LINE_MAX + 1];
      std::memcpy(piece, rest, static_cast<size_t>(n));
      piece[n] = 0;
      scrPutStyled(piece, attr, rpRun.screenRow + off, ScreenLayout[LAY_FIRST_COL] + 1 + pos, 0);
    }
    rest += n;
    ++off;
    pos = 0;
  }
  scrUpdateEnd(0);
  rpRun.extent = static_cast<int16_t>(std::max(static_cast<int>(rpRun.extent), column - 1 + len));
  return 1;
}

// ---- Clean-up -----------------------------------------------------------------------------

void rpRunFree() {
  rpFileFlush();
  calcLastError = 0;
  memFree(&rpRun.valueBuf);
  memFree(&rpRun.textBuf[0]);
  memFree(&rpRun.textBuf[1]);
  if (RpTable* t = rpPage ? rpPage->table : nullptr) {
    for (RpBand* list : {t->groups, t->totals})
      for (RpBand* b = list; b; b = b->next) {
        memFree(&b->valueBuf);
        memFree(&b->expanded);
      }
  }
}
