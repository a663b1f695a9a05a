// The VT100 emulation with its VT52 mode: scrolling region, origin mode,
// character sets, saved cursor, identification, printing modes and the key
// tables that follow the mode. Counts from the line are held to the screen by
// the shared escape functions.
#include <cstdio>
#include <cstring>
#include <utility>

#include "comm/ansi.h"
#include "comm/keys.h"
#include "comm/module.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "supervisor/keys/msgshow.h"

namespace {

char vtEscBuf[50];
int vtEscLen = 0;
int vtEscThreshold = 0;
int directAddress = 0;   // VT52: 2 row to come, 1 column to come

// Special graphics for 0x5F..0x7E as character-screen codes: the box lines,
// the diamond and the checker board are the screen's line-graphics codes
// (drawn as box glyphs in every display and in the screen text), degree,
// plus-minus, pound and the centred dot their Windows-1252 letters. The
// four that have no code in the character set (less or equal, greater or
// equal, pi, not equal) show their nearest letters; the scan lines and the
// control pictures show blank as on a terminal without them.
enum : uint8_t {
  GR_VLINE = 0x01, GR_HLINE = 0x02, GR_CROSS = 0x03, GR_DIAMOND = 0x04, GR_DOWNRIGHT = 0x05, GR_DOWNLEFT = 0x06,
  GR_UPRIGHT = 0x07, GR_UPLEFT = 0x08, GR_TEE_UP = 0x09, GR_TEE_DOWN = 0x0A, GR_TEE_RIGHT = 0x0B, GR_TEE_LEFT = 0x0C,
  GR_CHECKER = 0x17, GR_DEGREE = 0xB0, GR_PLUSMINUS = 0xB1, GR_POUND = 0xA3, GR_MIDDOT = 0xB7,
};
const uint8_t kGraphics[32] = {
    ' ',          // _ blank
    GR_DIAMOND,   // ` diamond
    GR_CHECKER,   // a checker board
    ' ', ' ', ' ', ' ',  // b..e HT FF CR LF pictures
    GR_DEGREE,    // f degree
    GR_PLUSMINUS, // g plus or minus
    ' ', ' ',     // h, i NL VT pictures
    GR_UPLEFT,    // j lower right corner
    GR_DOWNLEFT,  // k upper right corner
    GR_DOWNRIGHT, // l upper left corner
    GR_UPRIGHT,   // m lower left corner
    GR_CROSS,     // n crossing lines
    ' ', ' ',     // o, p scan lines 1 and 3
    GR_HLINE,     // q horizontal line (scan line 5)
    ' ',          // r scan line 7
    '_',          // s scan line 9
    GR_TEE_RIGHT, // t left tee
    GR_TEE_LEFT,  // u right tee
    GR_TEE_UP,    // v bottom tee
    GR_TEE_DOWN,  // w top tee
    GR_VLINE,     // x vertical bar
    '<', '>',     // y, z less or equal, greater or equal
    'n', '#',     // {, | pi, not equal
    GR_POUND,     // } pound sign
    GR_MIDDOT,    // ~ centred dot
};

int lastRow() { return CmScreen.rows - 1; }

void vtClearParams() {
  CmParams.count = 0;
  for (int16_t& p : CmParams.p) p = 0;
}

void vtEscStart() {
  cmInEscape = 1;
  vtEscThreshold = 0;
  vtEscLen = 0;
  memset(vtEscBuf, 0, sizeof vtEscBuf);
}

void setRegionFlag() { cmVtRegionSet = cmVt && cmVt->regionTop ? 1 : 0; }

// In origin mode a row past the region's end stops on its last row.
void cursorPos() {
  int r = CmParams.p[1] <= 0 ? 1 : CmParams.p[1];
  if (cmVt->originMode && CmScreen.top > 1) r += CmScreen.top - 1;
  if (cmVt->originMode && r > CmScreen.bottom) r = CmScreen.bottom;
  CmParams.p[1] = static_cast<int16_t>(r > 32767 ? 32767 : r);
  cmEmuCursorPos();
}

// A cursor outside the region moves and scrolls over the whole terminal.
void clampRegion() {
  if (!cmVt->regionTop) return;
  CmScreen.bottom = static_cast<int16_t>(CmSettings.curRow > cmVt->regionBottom ? lastRow() : cmVt->regionBottom);
  CmScreen.top = static_cast<int16_t>(CmSettings.curRow < cmVt->regionTop ? 1 : cmVt->regionTop);
}

void setRegion() {
  int p1 = CmParams.p[1] <= 0 ? 1 : CmParams.p[1];
  int p2 = CmParams.p[2];
  if (p2 <= 0 || p2 > lastRow()) p2 = lastRow();
  if (p1 >= p2) return;
  CmScreen.top = static_cast<int16_t>(p1);
  CmScreen.bottom = static_cast<int16_t>(p2);
  bool whole = p1 == 1 && p2 == lastRow();
  cmVt->regionTop = static_cast<int16_t>(whole ? 0 : p1);
  cmVt->regionBottom = static_cast<int16_t>(whole ? 0 : p2);
  setRegionFlag();
  CmParams.p[1] = CmParams.p[2] = 1;
  cursorPos();
}

void identify(bool vt52) {
  if (cmTerm.printFlags & 2) return;
  cmSendRaw(vt52 ? "\033/Z" : "\033[?6c");
}

void printRow() { cmPrintLine(CmScreen.rowText[CmSettings.curRow]); }

// Printing starts a job when none is open; 0 when there is no printer.
int jobReady() {
  if (cmTerm.printFlags & 0x13) return 1;
  return cmPrintUp.jobOpenText() >= 0 ? 1 : 0;
}

void printCursorRow() {
  if (!jobReady()) return;
  printRow();
}

void autoPrint(int on) {
  if (on) {
    if (jobReady()) cmTerm.printFlags = static_cast<int16_t>(cmTerm.printFlags | 1);
  } else {
    cmTerm.printFlags = static_cast<int16_t>(cmTerm.printFlags & ~1);
    if (!(cmTerm.printFlags & 0x13)) cmPrintClose();
  }
}

void controller(int on) {
  CmParams.count = 1;
  CmParams.p[1] = static_cast<int16_t>(on ? 5 : 4);
  cmEmuMediaCopy();
}

// Screen print: the region only when the print-extent flag is set.
void printScreen() {
  bool opened = !(cmTerm.printFlags & 0x13);
  if (opened && cmPrintUp.jobOpenText() < 0) return;
  if ((cmTerm.printFlags & 4) && cmVt->regionTop) cmPrintRows(cmVt->regionTop, cmVt->regionBottom);
  else cmPrintRows(1, lastRow());
  if (opened) cmPrintClose();
}

// The whole terminal as a VT100 has it after its alignment fill and its
// column switch: no region, the cursor home.
void wholeScreenHome() {
  cmVt->regionTop = cmVt->regionBottom = 0;
  setRegionFlag();
  CmScreen.top = 1;
  CmScreen.bottom = static_cast<int16_t>(lastRow());
  CmSettings.curRow = CmSettings.curCol = 1;
  cmCurSync();
  cmScrPlaceCursor();
}

void alignmentFill() {
  for (int r = 1; r <= lastRow(); r++) {
    char* text = CmScreen.rowText[r];
    CmCell* cells = CmScreen.rowCells[r];
    memset(text, 0, static_cast<size_t>(CmScreen.cols) + 3);
    memset(text, 'E', static_cast<size_t>(CmScreen.cols));
    for (int i = 0; i < CmScreen.cols; i++) cells[i] = CmCell{CmScreen.termColour, 0, 0};
    if (!CmSettings.displayOff) cmScrPaintRow(text, cells, r, 1);
  }
  wholeScreenHome();
}

// Switching between 80 and 132 columns clears the screen, as a VT100 does;
// 80 columns are shown either way.
void columnMode() {
  CmParamsRec saved = CmParams;
  CmParams.count = 1;
  CmParams.p[1] = 2;
  cmEmuEraseDisplay();
  CmParams = saved;
  wholeScreenHome();
}

void privateMode(int v) {
  for (int i = CmParams.count > 26 ? 26 : CmParams.count; i >= 1; i--) {
    switch (CmParams.p[i]) {
      case 1:
        if (v != cmVt->cursorKeyMode) cmVtCursorKeys(v);
        break;
      case 2:
        if (!v && cmVt->ansiMode) {
          cmVt->ansiMode = 0;
          CmSettings.emulation = 4;
          cmVtSwapKeys();
        }
        break;
      case 3: columnMode(); break;
      case 6:
        cmVt->originMode = static_cast<int16_t>(v);
        CmParams.p[1] = CmParams.p[2] = 1;
        if (cmVt->regionTop) {
          CmScreen.top = cmVt->regionTop;
          CmScreen.bottom = cmVt->regionBottom;
        }
        cursorPos();
        break;
      case 7: CmSettings.autoWrap = static_cast<int16_t>(v); break;
      case 18:
        cmTerm.printFlags = static_cast<int16_t>(v ? cmTerm.printFlags & ~8 : cmTerm.printFlags | 8);
        break;
      case 19:
        cmTerm.printFlags = static_cast<int16_t>(v ? cmTerm.printFlags & ~4 : cmTerm.printFlags | 4);
        break;
      default: break;
    }
  }
}

void privateFinal(int final) {
  switch (final) {
    case 'h': privateMode(1); break;
    case 'l': privateMode(0); break;
    case 'i':
      switch (CmParams.p[1]) {
        case 1: printCursorRow(); break;
        case 4: autoPrint(0); break;
        case 5: autoPrint(1); break;
        default: break;
      }
      break;
    case 'n':
      if (CmParams.p[1] == 15) cmSendRaw("\033[?10n");
      break;
    default: break;
  }
}

void csiFinal(int final) {
  bool printing = (cmTerm.printFlags & 2) != 0;
  switch (final) {
    case 'H':
    case 'f':
      cursorPos();
      clampRegion();
      break;
    case 'A':
    case 'B':
      cmEmuCsiFinal(final);
      clampRegion();
      break;
    case 'C': case 'D': case 'J': case 'K': case 'L': case 'M': case 'P': case 'g': case 'h': case 'l': case 'm':
      cmEmuCsiFinal(final);
      break;
    case 'i':
      if (CmParams.p[1] == 0) printScreen();
      else cmEmuMediaCopy();
      break;
    case 'c':
      if (!printing) identify(false);
      break;
    case 'n':
      if (!printing) cmEmuDeviceStatus();
      break;
    case 'r':
      setRegion();
      clampRegion();
      break;
    default: break;
  }
}

void escFinal(int final) {
  switch (final) {
    case '7': cmEmuSaveCursor(); break;
    case '8':
      cmEmuRestoreCursor();
      clampRegion();
      break;
    case '=': cmVt->keypadMode = 1; break;
    case '>':
      cmVt->keypadMode = 0;
      if (cmVt->cursorKeyMode) cmVtCursorKeys(0);
      break;
    case 'D':
      cmEmuIndex();
      clampRegion();
      break;
    case 'E':
      cmEmuNextLine();
      clampRegion();
      break;
    case 'M':
      cmEmuReverseIndex();
      clampRegion();
      break;
    case 'H': cmEmuTabSet(); break;
    case 'Z': identify(false); break;
    case 'c': cmVtReset(); break;
    default: break;
  }
}

void dispatch() {
  char first = vtEscBuf[0];
  CmScreen.wrapPending = 0;  // any sequence settles an owed wrap
  if (first == '#') {
    // ESC # 8 fills the screen with E; the line sizes (3 to 6) are taken and
    // not shown, every line staying single width.
    if (vtEscBuf[1] == '8') alignmentFill();
  } else if (first == '(' || first == ')') {
    int set = vtEscBuf[1] == '0' ? 2 : vtEscBuf[1] == 'A' ? 1 : vtEscBuf[1] == 'B' ? 0 : -1;
    if (set >= 0) {
      if (first == '(') cmVt->g0 = static_cast<uint8_t>(set);
      else cmVt->g1 = static_cast<uint8_t>(set);
    }
    cmVt->charset = cmVt->shiftOut ? cmVt->g1 : cmVt->g0;
  } else if (first == '[') {
    if (vtEscBuf[1] == '?') privateFinal(static_cast<unsigned char>(*cmEmuParseParams(vtEscBuf + 2)));
    else csiFinal(static_cast<unsigned char>(*cmEmuParseParams(vtEscBuf + 1)));
  } else {
    escFinal(static_cast<unsigned char>(first));
  }
  vtClearParams();
}

void control(uint8_t c);
void vtPrintControl(uint8_t c);

// A control character on the screen (or to the printer while printing),
// recorded as far as it shows.
void vtPerformControl(uint8_t c) {
  cmRecordControl(c);
  if (cmTerm.printFlags & 3) vtPrintControl(c);
  else control(c);
}

// A control character inside a sequence is performed at once and the
// sequence goes on; CAN and SUB cancel it and show the checker cell, ESC
// starts it afresh.
void collect(uint8_t c) {
  if (c == 27) {
    vtEscStart();
    return;
  }
  if (c == 24 || c == 26) {
    cmInEscape = 0;
    cmScrPutChar(GR_CHECKER);
    return;
  }
  if (c < 32) {
    vtPerformControl(c);
    return;
  }
  if (vtEscLen >= 49) {
    cmInEscape = 0;
    return;
  }
  vtEscBuf[vtEscLen++] = static_cast<char>(c);
  if (vtEscThreshold == 0) {
    if (c == '[') {
      vtEscThreshold = 0x40;
      return;
    }
    vtEscThreshold = 0x30;
  }
  if (c >= vtEscThreshold && c <= '~') {
    cmInEscape = 0;
    vtEscThreshold = 0;
    dispatch();
  }
}

void vt52Escape(uint8_t c) {
  if (c == 27) {
    if (directAddress) {
      directAddress = 0;
      CmParams.p[1] = CmParams.p[2] = 0;
    }
    return;
  }
  if (directAddress == 2) {
    CmParams.p[1] = static_cast<int16_t>(c - 31);
    directAddress = 1;
    return;
  }
  if (directAddress == 1) {
    CmParams.p[2] = static_cast<int16_t>(c - 31);
    directAddress = 0;
    cmInEscape = 0;
    cmEmuCursorPos();
    vtClearParams();
    return;
  }
  cmInEscape = 0;
  switch (c) {
    case '<':
      if (!cmVt->ansiMode) {
        cmVt->ansiMode = 1;
        CmSettings.emulation = 3;
        cmVtSwapKeys();
      }
      break;
    case '=': cmVt->keypadMode = 1; break;
    case '>':
      cmVt->keypadMode = 0;
      if (cmVt->cursorKeyMode) cmVtCursorKeys(0);
      break;
    case 'A': cmCurVertical(1, 1); break;
    case 'B': cmCurVertical(0, 1); break;
    case 'C': cmCurRight(); break;
    case 'D': cmCurLeft(); break;
    case 'F': cmVt->charset = 2; break;
    case 'G': cmVt->charset = 0; break;
    case 'H':
      vtClearParams();
      cmEmuCursorPos();
      break;
    case 'I': cmEmuReverseIndex(); break;
    case 'J':
      vtClearParams();
      cmEmuEraseDisplay();
      break;
    case 'K':
      vtClearParams();
      cmEmuEraseLine();
      break;
    case 'V': printCursorRow(); break;
    case 'W': controller(1); break;
    case 'X': controller(0); break;
    case 'Y':
      directAddress = 2;
      cmInEscape = 1;
      break;
    case 'Z': identify(true); break;
    case ']': printScreen(); break;
    case '^': autoPrint(1); break;
    case '_': autoPrint(0); break;
    default: break;
  }
  cmScrPlaceCursor();
}

void control(uint8_t c) {
  switch (c) {
    case 7: noiseBeep(1); break;
    case 8:
      cmCurLeft();
      cmScrPlaceCursor();
      break;
    case 9: cmEmuTab(); break;
    case 11:
    case 12:
      if (cmTerm.newLineMode) cmEmuCarriageReturn();
      cmEmuLineFeed();
      clampRegion();
      break;
    case 10:
      cmEmuLineFeed();
      clampRegion();
      break;
    case 13: cmEmuCarriageReturn(); break;
    case 14:
      if (cmVt->ansiMode) {
        cmVt->charset = cmVt->g1;
        cmVt->shiftOut = 1;
      }
      break;
    case 15:
      if (cmVt->ansiMode) {
        cmVt->charset = cmVt->g0;
        cmVt->shiftOut = 0;
      }
      break;
    case 27: vtEscStart(); break;
    default: break;
  }
}

// A control character while auto print or the printer controller is on.
void vtPrintControl(uint8_t c) {
  if (cmTerm.printFlags & 2) {
    switch (c) {
      case 13: cmPrintText(cmTerm.crNewLine ? "\r\n" : "\n"); return;
      case 10:
        if (!cmTerm.crNewLine) cmPrintText("\r");
        else if (!cmTerm.lfLatch) cmPrintText("\r\n");
        return;
      case 8: case 9: case 11: case 12: cmPrintChar(c); return;
      default: control(c); return;
    }
  }
  if (c == 10 || c == 11 || c == 12) {
    if (!(c == 10 && cmTerm.crNewLine && cmTerm.lfLatch)) {
      cmPrintText(CmScreen.rowText[CmSettings.curRow]);
      cmPrintText("\n");
      cmPrintChar(c);
    }
  } else if (c == 13 && cmTerm.crNewLine) {
    printRow();
  }
  control(c);
}

void autoPrintChar(uint8_t c) {
  if (cmTerm.printFlags & 2) {
    cmPrintChar(c);
    return;
  }
  bool wraps = CmScreen.wrapPending && CmSettings.autoWrap;
  cmScrPutChar(c);
  if (wraps && CmSettings.curRow > 1) cmPrintLine(CmScreen.rowText[CmSettings.curRow - 1]);
}

}  // namespace

void cmEmuSaveCursor() {
  if (!cmVt) return;
  cmVt->saveFlags = static_cast<int16_t>(CmScreen.attrFlags);
  cmVt->saveCharset = cmVt->charset;
  cmVt->saveRow = CmSettings.curRow;
  cmVt->saveCol = CmSettings.curCol;
  cmVt->saveColour = CmScreen.textColour;
}

void cmEmuRestoreCursor() {
  if (!cmVt) return;
  CmScreen.attrFlags = static_cast<uint16_t>(cmVt->saveFlags);
  cmVt->charset = cmVt->saveCharset;
  CmScreen.textColour = cmVt->saveColour;
  CmParams.p[1] = cmVt->saveRow;
  CmParams.p[2] = cmVt->saveCol;
  cmEmuCursorPos();
  vtClearParams();
}

void cmEmuIdentify() { identify(cmVt && !cmVt->ansiMode); }

void cmVtSwapKeys() {
  if (!cmVt || !cmKeysActive) return;
  for (int i = 1; i <= CM_KEYS; i++) {
    CmKeyEntry t = cmKeysActive->kd_entries[i];
    cmKeysActive->kd_entries[i] = cmVt->otherKeys.kd_entries[i];
    cmVt->otherKeys.kd_entries[i] = t;
  }
  // The special keys come from the table now in use.
  CmKeyDefs& a = *cmKeysActive;
  CmKeyDefs& o = cmVt->otherKeys;
  std::swap(a.kd_cmdkey, o.kd_cmdkey);
  std::swap(a.kd_menukey, o.kd_menukey);
  std::swap(a.kd_breakkey, o.kd_breakkey);
  std::swap(a.kd_cmdidx, o.kd_cmdidx);
  std::swap(a.kd_menuidx, o.kd_menuidx);
  std::swap(a.kd_breakidx, o.kd_breakidx);
  cmKeysTakeSpecial();
}

void cmVtReset() {
  if (!cmVt) return;
  cmTabsSet(CmSettings.tabWidth);
  CmSettings.autoWrap = cmVt->defAutoWrap;
  cmTerm.newLineMode = cmVt->defNewLine;
  cmTerm.localEcho = cmVt->defLocalEcho;
  vtClearParams();
  cmEmuSetAttr();
  if (cmVt->cursorKeyMode) cmVtCursorKeys(0);
  cmVt->charset = cmVt->saveCharset = cmVt->g0 = cmVt->g1 = cmVt->shiftOut = 0;
  cmVt->cursorKeyMode = cmVt->keypadMode = cmVt->originMode = 0;
  cmVt->regionTop = cmVt->regionBottom = cmVt->saveFlags = 0;
  cmVt->ansiMode = 1;
  cmVt->saveCol = cmVt->saveRow = 1;
  setRegionFlag();
  CmScreen.top = 1;
  CmScreen.bottom = static_cast<int16_t>(lastRow());
  cmCurHome();
  CmSettings.curRow = CmSettings.curCol = 1;
  cmCurSync();
  CmParams.count = 1;
  CmParams.p[1] = 2;
  cmEmuEraseDisplay();
  vtClearParams();
}

void cmEmuVt100Reset() {
  vtEscLen = vtEscThreshold = directAddress = 0;
}

void cmEmuVt100(uint8_t b) {
  if (!cmVt) {
    cmEmuTty(b);
    return;
  }
  uint8_t c = b & 0x7F;
  if (c != 10) cmTerm.lfLatch = 0;  // the latch swallows only the LF right after its CR
  // Memory, capture and the printer log get what is shown: never the ESC
  // that opens a sequence nor the sequence's bytes.
  if (cmInEscape) {
    int row = CmSettings.curRow;
    if (cmVt->ansiMode) collect(c);
    else vt52Escape(c);
    if (!cmInEscape && CmSettings.curRow != row) cmRecordNewRow();
    return;
  }
  if (c == 27) {
    vtEscStart();
    return;
  }
  if (c == 127) return;
  if (c < 32) {
    vtPerformControl(c);
    return;
  }
  if (cmTerm.rxFilterOn && cmFilterHas(cmTerm.rxFilter, c)) return;
  const uint8_t received = c;
  if (cmVt->charset == 1 && c == '#') c = GR_POUND;
  else if (cmVt->charset == 2 && c >= 0x5F && c <= 0x7E) c = kGraphics[c - 0x5F];
  // What is recorded is what shows: a box corner, not the letter l.
  if (c == received) cmRecordChar(c);
  else cmRecordShown(c);
  if (cmTerm.printFlags & 3) autoPrintChar(c);
  else cmScrPutChar(c);
}

void cmEmuVt100Run(const uint8_t* text, int n) {
  // The rest of a sequence goes byte by byte; so does text that another
  // character set draws, a filter thins or the printer takes.
  for (; n > 0 && cmInEscape; text++, n--) cmEmuVt100(*text);
  if (n == 0) return;
  if (!cmVt || cmTerm.rxFilterOn || (cmTerm.printFlags & 3) == 1 || (cmVt->charset != 0 && (cmTerm.printFlags & 2))) {
    for (int i = 0; i < n; i++) cmEmuVt100(text[i]);
    return;
  }
  cmTerm.lfLatch = 0;
  if (cmVt->charset == 0) {
    cmRecordRun(text, n);
    if (cmTerm.printFlags & 2) cmPrintRun(text, n);
    else cmScrPutRun(text, n);
    return;
  }
  // Another character set draws some letters as other signs: those are
  // recorded as shown, the letters between them as a run.
  uint8_t shown[256];
  while (n > 0) {
    const int k = n < static_cast<int>(sizeof shown) ? n : static_cast<int>(sizeof shown);
    int from = 0;
    for (int i = 0; i < k; i++) {
      uint8_t c = text[i];
      if (cmVt->charset == 1 && c == '#') c = GR_POUND;
      else if (cmVt->charset == 2 && c >= 0x5F && c <= 0x7E) c = kGraphics[c - 0x5F];
      shown[i] = c;
      if (c != text[i]) {
        cmRecordRun(text + from, i - from);
        cmRecordShown(c);
        from = i + 1;
      }
    }
    cmRecordRun(text + from, k - from);
    cmScrPutRun(shown, k);
    text += k;
    n -= k;
  }
}
