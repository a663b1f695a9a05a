// The terminal emulation: the input is what a remote system sends. Its first
// byte picks the flags (CR-newline, seven bits, auto-wrap, display off,
// insert mode) and the tab width (including 0 and negative ones); the rest
// goes through the ANSI emulation onto the terminal screen, with the display
// layer's output switched off: the emulation's own screen work (cells,
// scrolls, the rows it would show) runs for every byte, but no pixel is
// drawn, since drawing costs a hundred times the emulation. Afterwards the
// cursor must lie inside the rows, point at its own cell, and no row string
// may be longer than the screen.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/ansi.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "fuzz.h"
#include "platform/scr.h"

KORVE_FUZZ_TARGET(ansi) {
  fuzzEvalReady();
  if (size == 0) return 0;
  CmDefaults saved = CmSettings;
  CmScreenRec savedScreen = CmScreen;
  if (!cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols)) std::abort();
  uint8_t pick = data[0];
  cmTerm = CmTermFlags{};
  cmTerm.crNewLine = pick & 1;
  cmTerm.sevenBit = (pick >> 1) & 1;
  CmSettings.autoWrap = (pick >> 2) & 1;
  CmSettings.displayOff = (pick >> 3) & 1;
  CmScreen.insertMode = 0;
  CmScreen.termColour = 0x07;
  CmScreen.textColour = 0x07;
  cmTabsSet((pick >> 4) - 4);
  cmEmuAnsiReset();
  const int16_t keepOutput = scrOutputOff;
  scrOutputOff = 1;
  for (size_t i = 1; i < size; i++) {
    cmEmuAnsi(data[i]);
    int row = CmSettings.curRow, col = CmSettings.curCol;
    if (row < 1 || row > CmScreen.rows || col < 1 || col > CmScreen.cols ||
        CmScreen.curText != CmScreen.rowText[row] + col - 1 || CmScreen.curCell != CmScreen.rowCells[row] + col - 1) {
      std::fprintf(stderr, "fuzz: the terminal cursor left its screen (%d, %d)\n", row, col);
      std::abort();
    }
  }
  scrOutputOff = keepOutput;
  for (int r = 1; r <= CmScreen.rows + 1; r++)
    if (std::strlen(CmScreen.rowText[r]) > static_cast<size_t>(CmScreen.cols)) {
      std::fprintf(stderr, "fuzz: row %d is longer than the screen\n", r);
      std::abort();
    }
  cmScrFree();
  cmEmuAnsiReset();
  cmTerm = CmTermFlags{};
  savedRow = savedCol = 1;
  CmSettings = saved;
  CmScreen = savedScreen;
  return 0;
}
