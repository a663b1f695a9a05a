// The module's two faces: the status screen that sums up the session in
// framed panels, and the terminal. The connect clock in the status row, the
// key source that keeps it running, the menu-mode handler that hands the
// screen to the terminal loop, and the keys of command mode.
#include <cstdio>
#include <cstring>

#include "comm/ansi.h"
#include "comm/helpers.h"
#include "comm/lineio.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/base/box.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/info.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "platform/dirs.h"

// Moves the screen between three layouts kept in CmSettings.screenMode: 1 the terminal on the
// whole screen, 2 the status screen, 3 the terminal with the command rows below it. cmInteract,
// cmPauseScreen and cmCommandModeKeys decide on a change; cmScrMenuMode and cmScrStatusMode carry
// it out, setting the mode, the message row, the cursor shape and CmScreen.screenBottom together.
// The clock and the status line take their row from screenBottom, so it has to be right before
// either is drawn. cmStatusDraw picks the table items that match the current settings and scales
// them from a design grid of 21 rows by 80 columns.
int16_t cmKeyMenu = CM_KEY_MENU, cmKeyCommand = CM_KEY_COMMAND, cmKeyBreak = CM_KEY_BREAK;
int16_t cmCommandRan = 0;
// What cmClockShow drew last: 0 for the running time, otherwise a message number. -1 equals no
// choice and so forces the next draw.
int16_t cmClockLast = -1;

namespace {

// Time of day at the connect, set by cmClockStart; no date is kept, so cmClockElapsed has to allow
// for midnight.
int clockH = 0, clockM = 0, clockS = 0;

// An item of the status screen: drawn when variable var holds value.
struct StatusItem {
  // Looked up through variable(). Variable 0 is always 1, so items beginning {0, 1, ...} are drawn
  // every time; items sharing a position are alternatives told apart by value.
  uint8_t var;
  uint8_t value;
  uint16_t text;   // message; 1002 the port label; 8000.. key names; 9000.. session texts
  uint8_t row, col;
  // A choice, not a colour: nonzero takes CmScreen.valueColour, 0 the panel colour.
  uint8_t valueColour;
};

// The first nine items move with the upper panel: labels at +2, values at +11.
const StatusItem items[] = {
    {0, 1, 21, 4, 26, 0},   {0, 1, 40, 5, 26, 0},   {1, 1, 50, 6, 26, 0},    {1, 0, 30, 6, 26, 0},
    {1, 0, 31, 7, 26, 0},   {0, 1, 9004, 4, 35, 1}, {0, 1, 9003, 5, 35, 1},  {0, 1, 9002, 6, 35, 1},
    {1, 0, 9000, 7, 35, 1},
    // The left panel: the line.
    {0, 1, 32, 11, 6, 0},   {0, 1, 33, 12, 6, 0},   {0, 1, 34, 13, 6, 0},    {0, 1, 35, 14, 6, 0},
    {0, 1, 36, 15, 6, 0},   {0, 1, 37, 16, 6, 0},   {0, 1, 38, 17, 6, 0},    {0, 1, 1002, 12, 19, 1},
    {2, 0, 1034, 13, 19, 1}, {2, 1, 1035, 13, 19, 1}, {2, 2, 1036, 13, 19, 1}, {2, 3, 1037, 13, 19, 1},
    {2, 4, 1038, 13, 19, 1}, {2, 5, 1039, 13, 19, 1}, {2, 6, 1040, 13, 19, 1}, {2, 7, 1048, 13, 19, 1},
    {2, 8, 1049, 13, 19, 1}, {3, 5, 1041, 14, 19, 1}, {3, 6, 1042, 14, 19, 1}, {3, 7, 1043, 14, 19, 1},
    {3, 8, 1044, 14, 19, 1}, {4, 0, 44, 15, 19, 1},  {4, 1, 45, 15, 19, 1},   {4, 3, 46, 15, 19, 1},
    {4, 5, 48, 15, 19, 1},  {4, 7, 47, 15, 19, 1},  {5, 0, 1045, 16, 19, 1}, {5, 1, 1046, 16, 19, 1},
    {5, 2, 1047, 16, 19, 1}, {6, 1, 51, 17, 19, 1},  {6, 0, 52, 17, 19, 1},
    // The right panel: the terminal.
    {0, 1, 86, 11, 46, 0},  {0, 1, 41, 12, 46, 0},  {0, 1, 49, 13, 46, 0},   {0, 1, 89, 14, 46, 0},
    {0, 1, 88, 15, 46, 0},  {0, 1, 92, 16, 46, 0},  {0, 1, 91, 17, 46, 0},   {0, 1, 87, 18, 46, 0},
    {8, 1, 24, 12, 66, 1},  {8, 0, 25, 12, 66, 1},  {7, 1, 24, 13, 66, 1},   {7, 0, 25, 13, 66, 1},
    {11, 0, 152, 14, 66, 1}, {11, 1, 9001, 14, 66, 1}, {9, 2, 90, 15, 66, 1}, {9, 3, 153, 15, 66, 1},
    {9, 4, 154, 15, 66, 1}, {9, 1, 44, 15, 66, 1},  {0, 1, 8000, 16, 66, 1}, {0, 1, 8001, 17, 66, 1},
    {0, 1, 8002, 18, 66, 1},
};
// cmStatusDraw shifts items by their index, so the moving ones must stay in front and this count
// must change with them.
constexpr int kMovingItems = 9;

// Returns the present value an item is compared with. The -1 for an unknown number can never equal
// the unsigned value field, so such an item stays hidden.
int variable(int var) {
  switch (var) {
    case 0: return 1;
    case 1: return cmMode;
    case 2: return cmSpeedIndex;
    case 3: return cmDataBits;
    case 4: return cmParityCode;
    case 5: return cmStopCode;
    case 6: return cmEcho;
    case 7: return cmCapFilterOn;
    case 8: return cmTerm.rxFilterOn;
    case 9: {
      // Each emulation other than 2, 3 and 4 becomes 1, so the single item {9, 1, ...} covers them
      // all.
      int e = CmSettings.emulation;
      return e == 2 || e == 3 || e == 4 ? e : 1;
    }
    case 10: return cmSession ? cmSession->portNumber : 0;
    case 11: return cmKeyFileName[0] ? 1 : 0;
    default: return -1;
  }
}

// The name of a key: message 154 + its key number.
const char* keyName(int key) {
  int i = cmKeyIndex(key);
  return i ? textOf(154 + i) : "";
}

// The file name without its folder and extension.
void bareName(const char* path, char* out, size_t size) {
  const char* slash = strrchr(path, '/');
  strCopyBounded(out, size, slash ? slash + 1 : path);
  // Only the last extension goes, and a name that merely begins with a dot is kept: "/a/b.c.txt"
  // gives "b.c", while ".cfg" stays ".cfg".
  char* dot = strrchr(out, '.');
  if (dot && dot != out) *dot = 0;
}

// Maps design rows 1 to 21 onto the screen's rows, rounding down. With bottom - top = 40, row 11
// becomes 10 * 40 / 20 + 1 = 21.
int designRow(int r) {
  int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  return ((r - 1) * (bottom - top)) / 20 + 1;
}
// The same for design columns 1 to 80. With right - left = 131, column 80 becomes 132 and column
// 40 becomes 39 * 131 / 79 + 1 = 65.
int designCol(int c) {
  int left = ScreenLayout[LAY_FIRST_COL], right = ScreenLayout[LAY_LAST_COL];
  return ((c - 1) * (right - left)) / 79 + 1;
}

// Before a screen mode has set screenBottom it is not above 0, and the layout's menu row serves
// instead.
int statusRow() { return CmScreen.screenBottom > 0 ? CmScreen.screenBottom : ScreenLayout[LAY_MENU_ROW]; }

int repaintTerminal() {
  cmScrRepaint();
  return 0;
}

}  // namespace

// ---- The status screen -------------------------------------------------------------

int cmStatusDraw() {
  char title[264], modem[564], keyFile[264];
  if (cmSettingsPath[0]) bareName(cmSettingsPath, title, sizeof title);
  else strCopyBounded(title, sizeof title, textOf(CM_MSG_NO_TITLE));
  strCopyBounded(modem, sizeof modem, cmModemName ? cmModemName : "");
  strSqueeze(modem);
  // Except on a direct line, the first word of the modem name is dropped. The move includes the
  // closing zero, and memmove is needed because source and target overlap.
  if (!(cmSession && cmSession->direct)) {
    const char* blank = strchr(modem, ' ');
    if (blank) memmove(modem, blank + 1, strlen(blank + 1) + 1);
  }
  bareName(cmKeyFileName, keyFile, sizeof keyFile);
  size_t w = strlen(modem);
  size_t t = strlen(title) > strlen(cmTitle) ? strlen(title) : strlen(cmTitle);
  if (t > w) w = t;
  // The phone text widens the panel only in mode 0, the one mode in which its item is drawn.
  if (cmMode == 0 && strlen(cmPhone) > w) w = strlen(cmPhone);
  // Values start 11 columns into the panel, so 13 leaves two columns after the longest. A longest
  // text of 20 gives width 33, panelCol 24 and shift 0, the position the table is written for; one
  // of 30 gives 43, 19 and -5.
  int width = static_cast<uint8_t>(w + 13);
  int panelCol = 40 - width / 2;
  int shift = panelCol - 24;

  // The boxes, scaled from the design grid.
  struct Box { int row, col, width, height; };
  // The upper panel is one row lower in mode 1, where the items on row 7 are not shown.
  Box boxes[4] = {{1, 1, 80, 21}, {10, 4, 34, 11}, {10, 44, 34, 11}, {3, panelCol, width, cmMode == 1 ? 5 : 6}};
  // Five bytes a box: 1, row, column, width, height. The extra byte stays 0 after the last box.
  uint8_t rec[4 * 5 + 1] = {};
  for (int i = 0; i < 4; i++) {
    // Both corners are scaled and the size is taken from their difference. Scaling the size by
    // itself would round differently and let edges that meet in the design drift apart.
    int r0 = designRow(boxes[i].row), c0 = designCol(boxes[i].col);
    int r1 = designRow(boxes[i].row + boxes[i].height - 1), c1 = designCol(boxes[i].col + boxes[i].width - 1);
    rec[i * 5] = 1;
    rec[i * 5 + 1] = static_cast<uint8_t>(r0);
    rec[i * 5 + 2] = static_cast<uint8_t>(c0);
    rec[i * 5 + 3] = static_cast<uint8_t>(c1 - c0 + 1);
    rec[i * 5 + 4] = static_cast<uint8_t>(r1 - r0 + 1);
  }
  scrUpdateBegin(0);
  for (int r = ScreenLayout[LAY_FIRST_ROW]; r <= ScreenLayout[LAY_LAST_ROW]; r++) scrFillRow(r, CmScreen.panelColour);
  boxDrawJoined(rec, CmScreen.frameColour, 0);

  const char* top = textOf(cmMode == 1 ? 39 : 29);
  scrPutString(top, CmScreen.panelColour, designRow(2), designCol(panelCol + width / 2 - (cmMode == 1 ? 3 : 4)));
  int n = static_cast<int>(sizeof items / sizeof items[0]);
  for (int i = 0; i < n; i++) {
    const StatusItem& it = items[i];
    if (variable(it.var) != it.value) continue;
    char buf[600];
    const char* text = "";
    if (it.text == 1002) {
      // One formatted text names every port: "COM%d" of the number + 1.
      int port = cmSession ? cmSession->portNumber : 0;
      snprintf(buf, sizeof buf, textOf(1002), port + 1);
      text = buf;
    } else if (it.text >= 9000) {
      switch (it.text) {
        case 9000: text = cmPhone; break;
        case 9001: text = keyFile; break;
        case 9002: text = cmTitle; break;
        case 9003: text = modem; break;
        default: text = title; break;
      }
    } else if (it.text >= 8000) {
      text = keyName(it.text == 8000 ? cmKeyCommand : it.text == 8001 ? cmKeyMenu : cmKeyBreak);
    } else {
      text = textOf(it.text);
    }
    strCopyBounded(buf, sizeof buf, text);
    int col = it.col + (i < kMovingItems ? shift : 0);
    scrPutString(buf, it.valueColour ? CmScreen.valueColour : CmScreen.panelColour, designRow(it.row), designCol(col));
  }
  msgDescLineDraw();
  // Without this cmClockShow would return early whenever the clock's text had not changed since
  // the last draw.
  cmClockLast = -1;
  cmClockShow();
  // The whole screen has just been drawn, which settles any repaint asked for earlier.
  superRepaint = 0;
  scrUpdateEnd(0);
  return 0;
}

void cmStatusLine() {
  int row = statusRow();
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  char line[132];
  char outputs[120];
  cmOutputsText(outputs, sizeof outputs);
  // Message 44 stands in when no output is active; a long list is cut to fit the line.
  snprintf(line, sizeof line, "%s%s", textOf(93), outputs[0] ? outputs : textOf(44));
  scrPutString(line, scrColorRoles[ROLE_STANDARD], row, 1);
}

// ---- The connect clock --------------------------------------------------------------

void cmClockStart() {
  gettime();
  clockH = sysDateTime.hour;
  clockM = sysDateTime.minute;
  clockS = sysDateTime.second;
}

// Borrows from minutes and hours as in written subtraction. From 23:59:50 to 0:00:05 the end hour
// becomes 24, the seconds -45 become 15, the minutes -60 become 0 and the hours 0, giving "
// 0:00:15".
void cmClockElapsed(int h0, int m0, int s0, int h1, int m1, int s1, char* out, int size) {
  if (h1 < h0) h1 += 24;
  int s = s1 - s0, m = m1 - m0, h = h1 - h0;
  if (s < 0) {
    s += 60;
    m--;
  }
  if (m < 0) {
    m += 60;
    h--;
  }
  snprintf(out, static_cast<size_t>(size), "%2d:%02d:%02d", h, m, s);
}

void cmClockNow(char* out, int size) {
  gettime();
  cmClockElapsed(clockH, clockM, clockS, sysDateTime.hour, sysDateTime.minute, sysDateTime.second, out, size);
}

void cmClockShow() {
  int choice;
  char text[64];
  // The order of the tests matters: a direct line is settled before cmCarrier is asked, and the
  // clock flag counts only once a carrier is known.
  if (cmPortHungUp()) {
    choice = CM_MSG_NO_CARRIER;  // the line is gone, a direct one too
  } else if (cmSession && cmSession->direct) {
    choice = CM_MSG_DIRECT_CLOCK;
  } else if (!cmCarrier()) {
    choice = CM_MSG_NO_CARRIER;
  } else if (CmSettings.clockFlag) {
    choice = 0;
  } else {
    choice = CM_MSG_ON_LINE;
  }
  // A fixed text is drawn only when it changes; the running time is drawn on every call.
  if (choice == cmClockLast && choice != 0) return;
  if (choice == 0) {
    cmClockNow(text, sizeof text);
  } else {
    strCopyBounded(text, sizeof text, textOf(choice));
  }
  int row = statusRow();
  int attr = scrColorRoles[ROLE_STANDARD];
  // Blanks the old text first, since the new one may be shorter.
  for (int c = 73; c <= ScreenLayout[LAY_COLUMNS]; c++) scrPutString(" ", attr, row, c);
  scrPutString(text, attr, row, 73);
  cmClockLast = static_cast<int16_t>(choice);
}

// ---- Keys ------------------------------------------------------------------------------

int cmKeySource() {
  // A running clock is brought up to date every second while the key waits.
  if (CmSettings.clockFlag && cmSession && !cmSession->direct && cmCarrier()) {
    while (timerKeyWaitHook(1000) == 0xFFFF) cmClockShow();
  } else if (!keyEventsPending()) {
    // With no running time to keep up, the text is refreshed once, and not at all while input is
    // already waiting.
    cmClockShow();
  }
  return keySourceDefault();
}

// Switches between the status screen and the full terminal. Layout, mode and repaint hook are all
// set before the hook is called at the end, because the drawing reads them.
void cmScrMenuMode(int on) {
  if (on) {
    CmSettings.displayOff = 1;
    helpContext = 1;
    if (cmMsgRow) ScreenLayout[LAY_MSG_ROW] = cmMsgRow;
    CmScreen.screenBottom = static_cast<int16_t>(ScreenLayout[LAY_MENU_ROW]);
    CmSettings.screenMode = 2;
    moduleHooks.repaint = cmStatusDraw;
    for (int r = ScreenLayout[LAY_MSG_ROW]; r <= ScreenLayout[LAY_DESC_ROW]; r++)
      scrFillRow(r, scrColorRoles[ROLE_STANDARD]);
    scrCursorShape(0);
  } else {
    CmSettings.displayOff = 0;
    helpContext = 0;
    CmScreen.screenBottom = static_cast<int16_t>(ScreenLayout[LAY_ROWS]);
    // The terminal takes over the usual message rows, so messages move to the last row; cmMsgRow
    // brings them back on the way in.
    ScreenLayout[LAY_MSG_ROW] = ScreenLayout[LAY_ROWS];
    CmSettings.screenMode = 1;
    moduleHooks.repaint = repaintTerminal;
    scrCursorShape(1);
  }
  moduleHooks.repaint();
}

// Switches only the command rows under the terminal. Unlike cmScrMenuMode it leaves displayOff and
// the repaint hook alone and redraws just the rows that were covered.
void cmScrStatusMode(int on) {
  if (on) {
    helpContext = 1;
    if (cmMsgRow) ScreenLayout[LAY_MSG_ROW] = cmMsgRow;
    CmScreen.screenBottom = static_cast<int16_t>(ScreenLayout[LAY_MENU_ROW]);
    CmSettings.screenMode = 3;
    for (int r = ScreenLayout[LAY_MSG_ROW]; r <= ScreenLayout[LAY_DESC_ROW]; r++)
      scrFillRow(r, scrColorRoles[ROLE_STANDARD]);
    scrCursorShape(0);
  } else {
    helpContext = 0;
    int rows = ScreenLayout[LAY_ROWS];
    // With 25 rows this clears 22 to 24; row 25 is left as it is.
    for (int r = rows - 3; r < rows; r++) scrFillRow(r, CmScreen.termColour);
    CmScreen.screenBottom = static_cast<int16_t>(rows);
    ScreenLayout[LAY_MSG_ROW] = rows;
    CmSettings.screenMode = 1;
    scrCursorShape(1);
    // The terminal's text under the command rows is still in rowText and is painted back from
    // there, unless the display is off or no text exists.
    if (!CmSettings.displayOff && CmScreen.rowText)
      for (int r = ScreenLayout[LAY_LAST_ROW] + 1; r < rows; r++)
        cmScrPaintRow(CmScreen.rowText[r], CmScreen.rowCells[r], r, 1);
  }
}

// A procedure's pause loop takes input from the command line (on) or from
// the module's own loop: the command line gets the message, prompt, menu and
// description rows of command mode under the terminal; the module's loop
// gets the terminal layout again. Nothing while the terminal is not running.
void cmPauseScreen(int on) {
  if (!cmSession || !CmScreen.rowText) return;
  if (on) {
    // Going off looks at the mode then in force, not the one set here, since the user may have
    // opened the status screen meanwhile.
    if (CmSettings.screenMode == 1) cmScrStatusMode(1);
  } else if (CmSettings.screenMode == 2) {
    cmScrMenuMode(0);
  } else if (CmSettings.screenMode == 3) {
    cmScrStatusMode(0);
  }
}

int cmInteract() {
  int key = keyCurrent;
  // The menu key opens the status screen from command mode; from the status screen it falls
  // through to the terminal. Other keys do nothing on the status screen and lead to the terminal
  // elsewhere.
  if (key == cmKeyMenu) {
    if (CmSettings.screenMode == 3) {
      cmScrMenuMode(1);
      return 3;
    }
  } else if (CmSettings.screenMode == 2) {
    return 3;
  }
  // The terminal takes the whole screen for the session.
  int mode = CmSettings.screenMode;
  // cmKeySource can stay in its clock loop until a key arrives, so the plain source is used while
  // cmTerminalLoop runs and cmKeySource is put back after it.
  moduleHooks.keySource = keySourceDefault;
  // A pending repaint or the status screen calls for the full redraw; from command mode the
  // covered rows are enough.
  if (superRepaint || mode == 2) cmScrMenuMode(0);
  else if (mode != 1) cmScrStatusMode(0);
  cmScrPlaceCursor();
  int r = cmTerminalLoop();
  if (r == 2) cmScrMenuMode(1);
  else cmScrStatusMode(1);
  moduleHooks.keySource = cmKeySource;
  return 3;
}

// Acts on a key and returns a code for the caller. 2 means cmdLineBuffer now holds a command; 6 is
// given where the key was dealt with here or refused with a beep.
int cmCommandModeKeys(int key) {
  if (key == cmKeyMenu) {
    cmScrMenuMode(CmSettings.displayOff ? 0 : 1);
    return CmSettings.screenMode == 2 ? 3 : 4;
  }
  if (key == cmKeyCommand) {
    if (CmSettings.screenMode == 2) return 3;
    if (CmSettings.screenMode == 1) cmScrStatusMode(1);
    else if (CmSettings.screenMode == 3) cmScrStatusMode(0);
    return 0;
  }
  if (key == cmKeyBreak) {
    cmSendBreak();
    return 6;
  }
  switch (key) {
    case 350:
      infoBoxShow();
      if (superRepaint) moduleHooks.repaint();
      return 6;
    case 751:
      sysShellEscape();
      moduleHooks.repaint();
      return cmCommandRan ? 6 : 3;
    case 323:
      strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, CmdHistory.last);
      return 2;
    case 301:
      cmdLineBuffer[0] = 0;
      // An abandoned prompt and an empty line both count as no command.
      if (superCommandPrompt(CM_MSG_COMMAND_PROMPT, cmdLineBuffer, 255) && cmdLineBuffer[0]) return 2;
      return 6;
    case 316: {
      msgStatus(textOf(CM_MSG_HELP_DESC));
      int pair = 0;
      do {
        msgPromptLine(textOf(79 + 2 * pair));
        msgInfof("%s", textOf(78 + 2 * pair));
        pair = (pair + 1) % 3;
      } while (keyGet() == 316);
      // The key that ended the help is used up. With the terminal showing, the command key is put
      // back for the next read.
      if (CmSettings.displayOff) msgDescLineClear();
      else keyUnget(cmKeyCommand);
      return 6;
    }
    default: break;
  }
  if ((key >> 8) == 242) return 5;
  int i = cmKeyIndex(key);
  // Bit 0x100 marks a command key, 0x200 a toggle, and the low byte is a message number or, for a
  // toggle, which output: 0x302 is the toggle for capture. Index 0 means an unknown key and gives
  // no flags.
  uint16_t flags = i ? cmKeyFlags(i) : 0;
  if (flags & 0x100) {
    // A key that types a command: its text is queued as keystrokes for the
    // command menu. A toggle types the command that switches its output over.
    // A key whose command the module does not have yet has no text and beeps.
    int n = flags & 0xFF;
    if (flags & 0x200) {
      if (n == 0) n = cmMemOnFlag ? CM_MSG_MEM_ON : CM_MSG_MEM_OFF;
      else if (n == 2) n = cmCapOn ? CM_MSG_CAP_ON : CM_MSG_CAP_OFF;
      else n = 0;
    }
    const char* text = n && msgPresent(n) ? msgGetText(n, nullptr) : nullptr;
    // A missing message, an empty text and a failed queueing all end in the beep below.
    if (text && *text && keyStuffText(text)) return 3;
    noiseError();
    return 6;
  }
  noiseError();
  if (!CmSettings.displayOff) keyUnget(cmKeyCommand);
  return 6;
}

// Gives other files the grid scaling, which is local to this one.
int cmDesignRow(int r) { return designRow(r); }
int cmDesignCol(int c) { return designCol(c); }
