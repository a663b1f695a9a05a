// The ANSI emulation and the escape-sequence functions it shares with VT100.
// Every count and position from the line is held to the screen before it is
// used: a negative or huge number never loops long, wraps a counter or moves
// outside the rows that exist.
#include "comm/ansi.h"

#include <algorithm>

#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/chartab.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"

#include <cstdio>
#include <cstring>

CmParamsRec CmParams = {};
int16_t cmInEscape = 0;
int16_t savedRow = 1, savedCol = 1;
CmTermFlags cmTerm = {};

namespace {

// The escape collector: the bytes after ESC, and the lowest final byte
// (0 undecided, 0x40 in a control sequence, 0x30 after other escapes).
char escBuf[50];
int escLen = 0;
int escThreshold = 0;

// ANSI colour number to the screen's colour nibble.
const uint8_t kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool isLetter(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & CHR_LETTER) != 0;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A count from the line: 0 (or less) means 1, and no more than limit.
int countOf(int p, int limit) {
  if (p < 1) return 1;
  return p > limit ? limit : p;
}

void clearParams() {
  CmParams.count = 0;
  for (int i = 0; i <= 13; i++) CmParams.p[i] = 0;
}

// Blanks in the terminal colour on the display, columns c1..c2 of a row.
void showBlanks(int row, int c1, int c2) {
  if (CmSettings.displayOff || c1 > c2) return;
  char blanks[256];
  int n = c2 - c1 + 1;
  if (n > 255) n = 255;
  memset(blanks, ' ', static_cast<size_t>(n));
  blanks[n] = 0;
  scrPutString(blanks, CmScreen.termColour, row, c1);
}

void escStart() {
  cmInEscape = 1;
  escThreshold = 0;
  escLen = 0;
  memset(escBuf, 0, sizeof escBuf);
}

void ansiCsiFinal(int final) {
  int p = CmParams.p[1];
  int rows = CmScreen.rows, cols = CmScreen.cols;
  switch (final) {
    case 'A':  // CUU cursor up
      cmCurVertical(1, countOf(p, rows));
      break;
    case 'B':  // CUD cursor down
      cmCurVertical(0, countOf(p, rows));
      break;
    case 'C':  // CUF cursor forward, stopped by the margin
      for (int n = countOf(p, cols); n > 0 && cmCurRight(); n--) {
      }
      break;
    case 'D':  // CUB cursor back
      for (int n = countOf(p, cols); n > 0 && cmCurLeft(); n--) {
      }
      break;
    case 'H':  // CUP cursor position
    case 'f':  // HVP the same
      cmEmuCursorPos();
      break;
    case 'J': cmEmuEraseDisplay(); break;   // ED erase in display
    case 'K': cmEmuEraseLine(); break;      // EL erase in line
    case 'L':  // IL insert lines, inside the region only
      if (CmSettings.curRow >= CmScreen.top && CmSettings.curRow <= CmScreen.bottom) cmEmuInsertLines();
      break;
    case 'M':  // DL delete lines, inside the region only
      if (CmSettings.curRow >= CmScreen.top && CmSettings.curRow <= CmScreen.bottom) cmEmuDeleteLines();
      break;
    case 'P': cmEmuDeleteChars(); break;    // DCH delete characters
    case 'g': cmEmuTabClear(); break;       // TBC tab clear
    case 'h': cmEmuSetMode(1); break;       // SM set mode
    case 'l': cmEmuSetMode(0); break;       // RM reset mode
    case 'm': cmEmuSetAttr(); break;        // SGR attributes and colours
    case 'n': cmEmuDeviceStatus(); break;   // DSR device status report
    case 'i': cmEmuMediaCopy(); break;      // MC media copy
    case 's':  // save the cursor
      savedRow = CmSettings.curRow;
      savedCol = CmSettings.curCol;
      break;
    case 'u':  // restore the saved cursor, once
      if (savedRow != 0) {
        cmCurHome();
        CmSettings.curCol = savedCol;
        cmCurVertical(0, savedRow - 1);
        savedRow = 0;
      }
      break;
    default: break;
  }
}

void ansiEscFinal(int final) {
  switch (final) {
    case 'D': cmEmuIndex(); break;          // IND index
    case 'E': cmEmuNextLine(); break;       // NEL next line
    case 'H': cmEmuTabSet(); break;         // HTS tab set
    case 'M': cmEmuReverseIndex(); break;   // RI reverse index
    default: break;
  }
}

void escDispatch() {
  CmScreen.wrapPending = 0;  // any sequence settles an owed wrap
  if (escBuf[0] == '[') {
    const char* end = cmEmuParseParams(escBuf + 1);
    ansiCsiFinal(static_cast<unsigned char>(*end));
  } else {
    ansiEscFinal(static_cast<unsigned char>(escBuf[0]));
  }
  clearParams();
}

void ansiControl(uint8_t c);
void printControl(uint8_t c);

// A control character on the screen (or, with the printer controller, to
// the printer), recorded as far as it shows.
void performControl(uint8_t c) {
  cmRecordControl(c);
  if (cmTerm.printFlags & 2) printControl(c);
  else ansiControl(c);
}

// One byte of an escape sequence. A control character inside one is
// performed at once and the sequence goes on; CAN and SUB cancel it, ESC
// starts it afresh.
void escCollect(uint8_t c) {
  if (c == 27) {
    escStart();
    return;
  }
  if (c == 24 || c == 26) {
    cmInEscape = 0;
    return;
  }
  if (c < 32) {
    performControl(c);
    return;
  }
  if (escLen >= 49) {  // abandoned
    cmInEscape = 0;
    return;
  }
  escBuf[escLen++] = static_cast<char>(c);
  if (escThreshold == 0) {
    if (c == '[') {
      escThreshold = 0x40;
      return;
    }
    escThreshold = 0x30;
  }
  if (c >= escThreshold && c <= '~') {
    cmInEscape = 0;
    escThreshold = 0;
    escDispatch();
  }
}

// A control character while the printer controller is on: line ends and
// the layout characters go to the printer, the rest acts as on the screen.
void printControl(uint8_t c) {
  switch (c) {
    case 10: cmPrintText(cmTerm.crNewLine ? "\r\n" : "\n"); break;
    case 13:
      if (!cmTerm.crNewLine) cmPrintText("\r");
      else if (!cmTerm.lfLatch) cmPrintText("\r\n");
      break;
    case 8: case 9: case 11: case 12: cmPrintChar(c); break;
    default: ansiControl(c); break;
  }
}

void ansiControl(uint8_t c) {
  switch (c) {
    case 7: noiseBeep(1); break;                    // BEL
    case 8: cmCurLeft(); cmScrPlaceCursor(); break;      // BS
    case 9: cmEmuTab(); break;                      // HT
    case 11:                                        // VT
    case 12:                                        // FF
      if (cmTerm.newLineMode) cmEmuCarriageReturn();
      cmEmuLineFeed();
      break;
    case 10: cmEmuLineFeed(); break;                // LF
    case 13: cmEmuCarriageReturn(); break;          // CR
    case 27: escStart(); break;                     // ESC
    default: break;
  }
}

}  // namespace

void cmEmuCsiFinal(int final) { ansiCsiFinal(final); }

int cmFilterHas(const uint16_t* set, uint8_t c) {
  return (set[c / 16] & (0x8000u >> (c % 16))) ? 1 : 0;
}

void cmTabsSet(int width) {
  if (!tabStops) return;
  memset(tabStops, 0, static_cast<size_t>(CmScreen.cols) + 2);
  if (width <= 0) return;
  for (int c = width + 1; c <= CmScreen.cols + 1; c++)
    if (c % width == 1) tabStops[c] = 1;
}

void cmEmuAnsiReset() {
  cmInEscape = 0;
  escLen = 0;
  escThreshold = 0;
  clearParams();
}

void cmEmuAnsi(uint8_t c) {
  if (cmTerm.sevenBit) c &= 0x7F;
  // The latch of a CR in CR-newline mode swallows only the LF right after it.
  if (c != 10) cmTerm.lfLatch = 0;
  // Memory, capture and the printer log get what is shown: never the ESC
  // that opens a sequence nor the sequence's bytes.
  if (cmInEscape) {
    int row = CmSettings.curRow;
    escCollect(c);
    if (!cmInEscape && CmSettings.curRow != row) cmRecordNewRow();
    return;
  }
  if (c == 27) {
    escStart();
    return;
  }
  if (c < 32) {
    performControl(c);
    return;
  }
  if (cmTerm.rxFilterOn && cmFilterHas(cmTerm.rxFilter, c)) return;
  cmRecordChar(c);
  if (cmTerm.printFlags & 2) cmPrintChar(c);
  else cmScrPutChar(c);
}

void cmEmuAnsiRun(const uint8_t* text, int n) {
  // The rest of a sequence goes byte by byte; the text after it as a run.
  for (; n > 0 && cmInEscape; text++, n--) cmEmuAnsi(*text);
  if (n == 0) return;
  if (cmTerm.rxFilterOn) {
    for (int i = 0; i < n; i++) cmEmuAnsi(text[i]);
    return;
  }
  cmTerm.lfLatch = 0;
  cmRecordRun(text, n);
  if (cmTerm.printFlags & 2) cmPrintRun(text, n);
  else cmScrPutRun(text, n);
}

void cmEmuMediaCopy() {
  switch (CmParams.p[1]) {
    case 0: {
      bool opened = false;
      if ((cmTerm.printFlags & 0x13) == 0) {
        if (cmPrintUp.jobOpenText() < 0) return;
        opened = true;
      }
      cmPrintRows(1, CmScreen.rows - 1);
      if (opened) cmPrintClose();
      break;
    }
    case 4:
      if (!(cmTerm.printFlags & 2)) return;
      cmTerm.printFlags = static_cast<int16_t>(cmTerm.printFlags & ~2);
      cmPrintText("\n");
      if ((cmTerm.printFlags & 0x13) == 0) cmPrintClose();
      break;
    case 5:
      if ((cmTerm.printFlags & 0x13) == 0 && cmPrintUp.jobOpenText() < 0) return;
      cmTerm.printFlags = static_cast<int16_t>(cmTerm.printFlags | 2);
      break;
    default: break;
  }
}

namespace {
int noPrinter() { return -1; }
void noClose() {}
int noText(const char*) { return 0; }
int noChar(int) { return 0; }
}  // namespace

CmPrintUpcalls cmPrintUp = {noPrinter, noClose, noText, noChar};

namespace {
char printRun[256];
size_t printRunLen = 0;
}  // namespace

void cmPrintUpcallsReset() {
  cmPrintUp = CmPrintUpcalls{noPrinter, noClose, noText, noChar};
  printRunLen = 0;
}

void cmPrintFlush() {
  if (!printRunLen) return;
  printRun[printRunLen] = 0;
  printRunLen = 0;
  // The job reads a text that opens with ":FONT:" or ":MOVE:" as its own
  // word: received colons at a run's start go one at a time, as they came.
  const char* p = printRun;
  for (; *p == ':'; p++) cmPrintUp.charOut(':');
  if (*p) cmPrintUp.textOut(p);
}

int cmPrintText(const char* text) {
  cmPrintFlush();
  return cmPrintUp.textOut(text);
}

int cmPrintChar(int c) {
  if (c < 32 || c > 255) {
    cmPrintFlush();
    return cmPrintUp.charOut(c);
  }
  printRun[printRunLen++] = static_cast<char>(c);
  if (printRunLen == sizeof printRun - 1) cmPrintFlush();
  return 1;
}

void cmPrintRun(const uint8_t* text, int n) {
  while (n > 0) {
    size_t k = std::min(static_cast<size_t>(n), sizeof printRun - 1 - printRunLen);
    memcpy(printRun + printRunLen, text, k);
    printRunLen += k;
    text += k;
    n -= static_cast<int>(k);
    if (printRunLen == sizeof printRun - 1) cmPrintFlush();
  }
}

void cmPrintClose() {
  cmPrintFlush();
  cmPrintUp.jobClose();
}

// The screen's line-graphics codes sit below 32, where a printer reads
// controls: a printed row shows them as the nearest plain signs.
void cmPrintLine(const char* text) {
  char line[256];
  size_t n = 0;
  for (; text[n] && n < sizeof line - 1; n++) {
    auto c = static_cast<uint8_t>(text[n]);
    line[n] = c >= 32 ? static_cast<char>(c) : c == 0x01 ? '|' : c == 0x02 ? '-' : c == 0x04 ? '*' : c == 0x17 ? '#' : '+';
  }
  line[n] = 0;
  cmPrintText(line);
  cmPrintText("\r\n");
}

void cmPrintRows(int a, int b) {
  if (!CmScreen.rowText) return;
  for (int r = a; r <= b && r <= CmScreen.rows; r++) cmPrintLine(CmScreen.rowText[r]);
  cmPrintText("\f");
}

// Reads the parameters from text; answers where it stopped (the final).
const char* cmEmuParseParams(const char* text) {
  clearParams();
  const char* at = text;
  int count = 0;
  while (*at && !isLetter(static_cast<unsigned char>(*at))) {
    int value = 0;
    if (*at != ';') {
      strScanCursor = at;
      value = strScanInt();
      at = strScanCursor;
    }
    count++;
    CmParams.count = static_cast<int16_t>(count);
    if (count <= 26) CmParams.p[count] = static_cast<int16_t>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
    if (*at != ';' || count >= 26) break;
    at++;
  }
  return at;
}

// CUP: an absolute place inside the terminal rows, else the cursor stays.
// A position past the screen's edge goes to the edge, as on a terminal: a
// far-end program learns the screen's size by asking for row and column 999.
void cmEmuCursorPos() {
  int row = CmParams.p[1] <= 0 ? 1 : CmParams.p[1];
  int col = CmParams.p[2] <= 0 ? 1 : CmParams.p[2];
  row = std::min(row, CmScreen.rows - 1);
  col = std::min(col, static_cast<int>(CmScreen.cols));
  CmSettings.curRow = static_cast<int16_t>(row);
  CmSettings.curCol = static_cast<int16_t>(col);
  cmCurSync();
}

void cmEmuDeviceStatus() {
  char reply[32];
  switch (CmParams.p[1]) {
    case 5: cmSendRaw("\033[0n"); break;
    case 6:
      snprintf(reply, sizeof reply, "\033[%d;%dR", CmSettings.curRow, CmSettings.curCol);
      cmSendRaw(reply);
      break;
    default: break;
  }
}

void cmEmuEraseDisplay() {
  int rows = CmScreen.rows;
  int row = CmSettings.curRow;
  switch (CmParams.p[1]) {
    case 0:
      showBlanks(row, CmSettings.curCol, CmScreen.cols);
      cmScrEraseInLine(0);
      for (int r = row + 1; r <= rows - 1; r++) {
        cmScrClearRow(r);
        showBlanks(r, CmScreen.left, CmScreen.right);
      }
      break;
    case 1:
      for (int r = 1; r < row; r++) {
        cmScrClearRow(r);
        showBlanks(r, CmScreen.left, CmScreen.right);
      }
      cmScrEraseInLine(1);
      showBlanks(row, CmScreen.left, CmSettings.curCol);
      break;
    case 2:
      cmScrBatchDefer();  // the whole screen is new: inside a batch, one repaint shows it
      for (int r = 1; r <= rows - 1; r++) {
        showBlanks(r, 1, CmScreen.cols);
        cmScrClearRow(r);
      }
      cmScrPadToCursor();
      break;
    default: break;
  }
}

void cmEmuEraseLine() {
  int row = CmSettings.curRow;
  switch (CmParams.p[1]) {
    case 0:
      cmScrEraseInLine(0);
      showBlanks(row, CmSettings.curCol, CmScreen.cols);
      break;
    case 1:
      cmScrEraseInLine(1);
      if (!CmSettings.displayOff) cmScrPaintRow(CmScreen.rowText[row], CmScreen.rowCells[row], row, 1);
      break;
    case 2:
      cmScrClearRow(row);
      showBlanks(row, 1, CmScreen.cols);
      break;
    default: break;
  }
}

// SGR: styles and colours; bold shows as a bright foreground.
void cmEmuSetAttr() {
  uint16_t from = CmParams.count == 0 ? CmScreen.termColour : CmScreen.textColour;
  if (CmParams.count == 0) CmScreen.attrFlags = 0;
  int fg = from & 15, bg = (from >> 4) & 15;
  int n = CmParams.count > 26 ? 26 : CmParams.count;
  for (int i = 1; i <= n; i++) {
    int p = CmParams.p[i];
    if (p == 0) {
      CmScreen.attrFlags = 0;
      fg = CmScreen.termColour & 15;
      bg = (CmScreen.termColour >> 4) & 15;
    } else if (p == 1) {
      CmScreen.attrFlags |= CM_BOLD;
    } else if (p == 4) {
      CmScreen.attrFlags |= CM_UNDERLINE;
    } else if (p == 5) {
      CmScreen.attrFlags |= CM_BLINK;
    } else if (p == 7) {
      int t = fg;
      fg = bg;
      bg = t;
    } else if (p == 8) {
      fg = bg;
    } else if (p >= 30 && p <= 37) {
      fg = kColourMap[p - 30];
    } else if (p >= 40 && p <= 47) {
      bg = kColourMap[p - 40];
    }
  }
  if (CmScreen.attrFlags & CM_BOLD) fg |= 8;
  CmScreen.textColour = static_cast<uint16_t>(fg | bg << 4);
}

void cmEmuTabSet() {
  if (tabStops && CmSettings.curCol >= 0 && CmSettings.curCol <= CmScreen.cols + 1) tabStops[CmSettings.curCol] = 1;
}

void cmEmuTabClear() {
  if (!tabStops) return;
  if (CmParams.p[1] == 0) {
    if (CmSettings.curCol >= 0 && CmSettings.curCol <= CmScreen.cols + 1) tabStops[CmSettings.curCol] = 0;
  } else if (CmParams.p[1] == 3) {
    memset(tabStops, 0, static_cast<size_t>(CmScreen.cols) + 2);
  }
}

void cmEmuTab() {
  int target = CmScreen.right;
  if (tabStops)
    for (int c = CmSettings.curCol + 1; c <= CmScreen.cols + 1; c++)
      if (tabStops[c]) {
        target = c;
        break;
      }
  while (CmSettings.curCol < target && cmCurRight()) {
  }
}

void cmEmuIndex() { cmScrLineFeedShow(); }

void cmEmuNextLine() {
  cmScrLineFeedShow();
  cmScrCarriageReturn();
}

void cmEmuReverseIndex() {
  if (CmSettings.curRow == CmScreen.top) cmScrShowScrollDown(1);
  cmScrReverseIndex();
}

void cmEmuLineFeed() {
  if (cmTerm.crNewLine) {
    if (cmTerm.lfLatch) {
      cmTerm.lfLatch = 0;
      return;
    }
    cmScrCarriageReturn();
  }
  cmScrLineFeedShow();
}

void cmEmuCarriageReturn() {
  cmScrCarriageReturn();
  if (cmTerm.crNewLine) {
    cmTerm.lfLatch = 1;
    cmScrLineFeedShow();
  }
}

// IL and DL: rows from the cursor row to the region's bottom move down
// (inserting blank rows) or up (deleting rows), n at most those rows.
static void moveLines(bool down) {
  int n = countOf(CmParams.p[1], CmScreen.bottom - CmSettings.curRow + 1);
  if (!CmSettings.displayOff) {
    CellRect r{CmSettings.curRow, CmScreen.left, CmScreen.bottom, CmScreen.right};
    (down ? scrScrollDown : scrScrollUp)(n, &r, CmScreen.termColour);
  }
  for (int i = 0; i < n; i++) {
    if (down)
      cmScrShiftDown(CmSettings.curRow, CmScreen.bottom);
    else
      cmScrShiftUp(CmSettings.curRow, CmScreen.bottom);
  }
  cmCurSync();
}

void cmEmuInsertLines() { moveLines(true); }

void cmEmuDeleteLines() { moveLines(false); }

void cmEmuDeleteChars() { cmScrDeleteChars(countOf(CmParams.p[1], CmScreen.cols)); }

void cmEmuSetMode(int value) {
  for (int i = CmParams.count > 26 ? 26 : CmParams.count; i >= 1; i--) {
    switch (CmParams.p[i]) {
      case 4: CmScreen.insertMode = static_cast<int16_t>(value); break;    // IRM insert mode
      case 12: cmTerm.localEcho = static_cast<int16_t>(!value); break;    // SRM send-receive
      case 20: cmTerm.newLineMode = static_cast<int16_t>(value); break;   // LNM new-line mode
      default: break;
    }
  }
  CmParams.count = 0;
}
