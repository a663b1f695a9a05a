// The VT100 emulation and the receive memory: the input is what a remote
// system sends. Its first byte picks the flags (CR-newline, auto-wrap, VT52
// mode at the start, the memory on) and the rest goes through the VT100
// routine onto the terminal screen with the display layer's output off, and
// into the receive memory. Afterwards the cursor must lie inside the rows and
// point at its own cell, the region inside the terminal rows, and the
// memory's lines read back within their sizes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/ansi.h"
#include "comm/keys.h"
#include "comm/lineio.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "fuzz.h"
#include "platform/scr.h"

KORVE_FUZZ_TARGET(vt100) {
  fuzzEvalReady();
  if (size == 0) return 0;
  CmDefaults saved = CmSettings;
  CmScreenRec savedScreen = CmScreen;
  if (!cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols)) std::abort();
  if (!cmKeysAlloc()) std::abort();
  cmKeysDefaults(cmKeysActive);
  uint8_t pick = data[0];
  cmTerm = CmTermFlags{};
  cmTerm.crNewLine = pick & 1;
  CmSettings.autoWrap = (pick >> 1) & 1;
  CmSettings.emulation = (pick & 4) ? 4 : 3;
  CmScreen.termColour = CmScreen.textColour = 0x07;
  cmTabsSet(8);
  if (!cmVtSetUp(CmSettings.emulation)) std::abort();
  cmKeysDefaults(&cmVt->otherKeys);
  cmEmuAnsiReset();
  cmEmuVt100Reset();
  if (pick & 8) cmMemOn();
  const int16_t keepOutput = scrOutputOff;
  scrOutputOff = 1;
  for (size_t i = 1; i < size; i++) {
    cmEmuVt100(data[i]);
    int row = CmSettings.curRow, col = CmSettings.curCol;
    if (row < 1 || row > CmScreen.rows || col < 1 || col > CmScreen.cols ||
        CmScreen.curText != CmScreen.rowText[row] + col - 1 || CmScreen.curCell != CmScreen.rowCells[row] + col - 1 ||
        CmScreen.top < 1 || CmScreen.bottom > CmScreen.rows - 1 || CmScreen.top > CmScreen.bottom) {
      std::fprintf(stderr, "fuzz: the terminal cursor or region left the screen (%d, %d)\n", row, col);
      std::abort();
    }
  }
  scrOutputOff = keepOutput;
  cmMemFlush();
  cmMemReadStart();
  char line[CM_MEM_LINE + 8];
  while (cmMemNextLine(line, sizeof line))
    if (std::strlen(line) > CM_MEM_LINE + 2) std::abort();
  cmMemFree();
  cmVtRegionSet = 0;
  cmVtRelease();
  cmKeysRelease();
  cmScrFree();
  cmEmuAnsiReset();
  cmEmuVt100Reset();
  cmTerm = CmTermFlags{};
  CmSettings = saved;
  CmScreen = savedScreen;
  return 0;
}
