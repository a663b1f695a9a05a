// The main menu: the hooks a module would supply (command dispatcher, keys,
// repaint, information query) and the opening screen. Commands come compiled
// from the words of table 0x8001; a command byte reads its further parameters
// from the supervisor's parameter cursor, never past what the tree emitted.
#include "supervisor/mainmenu.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "core/timer.h"
#include "platform/cells.h"
#include "platform/clipboard.h"
#include "platform/config.h"
#include "platform/image.h"
#include "platform/scr.h"
#include "supervisor/fti.h"
#include "supervisor/hooks.h"
#include "supervisor/info.h"
#include "supervisor/key.h"
#include "supervisor/macro.h"
#include "supervisor/msgshow.h"
#include "supervisor/state.h"
#include "supervisor/super.h"

IntroRect introLast;

// ---------------------------------------------------------------------------
// Upcalls

static int mnuTodayPlain(char* out, int cap) {
  DateTime* d = dateToday();
  return std::snprintf(out, static_cast<size_t>(cap), "%02d/%02d/%04d", d->day, d->month, d->year);
}
static const char* mnuParamNone() { return nullptr; }
static constexpr MnuUpcalls mnuFallbacks{mnuTodayPlain, mnuParamNone};
MnuUpcalls mnuUp = mnuFallbacks;
void mnuUpcallsReset() { mnuUp = mnuFallbacks; }

// ---------------------------------------------------------------------------
// Start

void mnuMainMenu(int start) {
  superCommandHandler = mnuCommand;
  moduleHooks.commandKeys = mnuKeys;
  moduleHooks.repaint = mnuRepaint;
  moduleHooks.info = mnuInfo;
  if (start) return;
  memFree(&sysInitialFile);
  if (sysStartProcFile) {
    mnuRepaint();
    char name[SUPER_LINE];
    std::snprintf(name, sizeof name, "%s", sysStartProcFile);
    memFree(&sysStartProcFile);
    superUp.pfRunProcedure(name, ftiOpts.procFlag);
  }
  if (sysStartCommand && !superQuit) {
    uint8_t code[SUPER_LINE];
    int len = superUp.cmdCompile(sysStartCommand, code, sizeof code);
    if (len > 0) {
      *superUp.cmdCursor() = code;
      execCommandStep();
      *superUp.cmdCursor() = nullptr;  // the compiled bytes lived on this stack
    }
  }
  memFree(&sysStartCommand);
}

// ---------------------------------------------------------------------------
// Commands

// The next byte of the compiled command (0 past its end).
static int mnuByte() {
  const uint8_t** cursor = superUp.cmdCursor();
  if (!cursor || !*cursor) return 0;
  return *(*cursor)++;
}

static void mnuLeave() {
  superQuit = 1;
  if (superUp.pfRecording()) superUp.recRecord(0);
  if (superExitCode == 255) superExitCode = SUPER_EXIT_END;
}

// Runs the procedure named by the next text parameter ("rf0" when it has no
// extension) with the flags.
static void mnuRunProcedure(int flags) {
  const char* name = mnuUp.paramText();
  if (!name || !*name) return;
  char file[SUPER_LINE];
  const char* slash = std::strrchr(name, '/');
  const char* dot = std::strrchr(name, '.');
  int n = (dot && (!slash || dot > slash)) ? std::snprintf(file, sizeof file, "%s", name)
                                           : std::snprintf(file, sizeof file, "%s.rf0", name);
  if (n < 0 || n >= static_cast<int>(sizeof file)) {
    noiseError();
    return;
  }
  superUp.pfRunProcedure(file, flags);
}

void mnuCommand(int command) {
  switch (command) {
    case 2: {  // leave with an exit code, perhaps naming a closing procedure
      superExitCode = static_cast<int16_t>(mnuByte());
      if (mnuByte()) {
        const char* proc = mnuUp.paramText();
        if (proc) {
          memFree(&sysStartProcFile);
          sysStartProcFile = ftiStrDup(proc);
        }
      }
      mnuLeave();
      return;
    }
    case 3:  // hardware preferences
      if (!hdwPrefsEdit(0)) msgError(FTI_MSG_HDWPREF);
      return;
    case 4:  // system preferences
      ftiUp.sysPrefEdit(0);
      return;
    case 15:
    case 16: {
      int flags = command == 16 ? 4 : 2 + (mnuByte() ? 1 : 0);
      mnuRunProcedure(flags);
      return;
    }
    case 7: macCommand(0, nullptr); return;
    case 18: case 19: case 20: case 21:  // start a module
      superExitCode = static_cast<int16_t>(command - 17);
      mnuLeave();
      return;
    default:  // help, preferences, files, macros, editor, calculator, shell,
              // procedure files and forms are not part of this program yet
      noiseError();
      return;
  }
}

// ---------------------------------------------------------------------------
// Keys

static int mnuQueueMessage(int number) {
  const char* text = msgGetText(number, nullptr);
  if (text && *text) keyPasteText(text);
  return 3;
}

int mnuKeys(int key) {
  switch (key) {
    case 280: return mnuQueueMessage(32888);
    case 293: return mnuQueueMessage(32887);
    case MNU_KEY_F8: return mnuQueueMessage(32886);
    case MNU_KEY_F10: return mnuQueueMessage(32885);
    case MNU_KEY_EDIT_LAST: {
      scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
      char line[SUPER_LINE];
      std::memcpy(line, CmdHistory.last, sizeof line);
      line[SUPER_LINE - 1] = '\0';
      if (!superCommandPrompt(MNU_MSG_EDIT_PROMPT, line, SUPER_LINE - 1)) return 6;
      std::memcpy(cmdLineBuffer, line, sizeof cmdLineBuffer);
      return 2;
    }
    case MNU_KEY_F9:
      if (!CmdHistory.last[0]) return 6;
      std::memcpy(cmdLineBuffer, CmdHistory.last, SUPER_LINE);
      return 2;
    case MNU_KEY_INFO:
      infoBoxShow();
      mnuRepaint();
      return 3;
    case MNU_KEY_SHELL:
      noiseError();  // no shell escape on this platform yet
      return 3;
    default:
      return key >= KEY_MOUSE_FIRST && key <= KEY_MOUSE_LAST ? 5 : 6;
  }
}

// ---------------------------------------------------------------------------
// Repaint and information

// The weekday's name: the date-name table's weekday list (entries 13..19,
// Sunday first), or the built-in English names when the table is absent.
static const char* mnuWeekday(int wday) {
  static const char* const plain[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  if (wday < 0 || wday > 6) wday = 0;
  const char* name = strTabName(&strTabDateNames, 13 + wday);
  return name && *name ? name : plain[wday];
}

int mnuRepaint() {
  int cols = ScreenLayout[LAY_COLUMNS];
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  for (int r = ScreenLayout[LAY_FIRST_ROW]; r <= ScreenLayout[LAY_LAST_ROW]; ++r)
    scrFillRow(r, scrColorRoles[ROLE_EDITING]);
  int row = ScreenLayout[LAY_FIRST_ROW];
  int attr = scrColorRoles[ROLE_INV_STANDARD];
  scrFillRow(row, attr);
  const char* title = msgGetText(MNU_MSG_TITLE, nullptr);
  int len = title ? static_cast<int>(std::strlen(title)) : 0;
  scrPutString(title ? title : "", attr, row, (cols - len) / 2 + 1);
  BrokenTime* t = sysLocalTime(0);
  scrPutString(mnuWeekday(t ? t->wday : 0), attr, row, 2);
  char date[64];
  int n = mnuUp.formatToday(date, sizeof date);
  if (n > 0 && n < cols) scrPutString(date, attr, row, cols - n);
  superUp.descLineDraw();
  return 0;
}

int mnuInfo(int query, char* buffer) {
  if (query == 1 || query == 2) return 1;
  if (query == 6 && buffer) buffer[0] = '\0';  // no paper set-up text yet
  return 0;
}

// ---------------------------------------------------------------------------
// The opening screen

const char* introLines(int i) {
  if (i < 0 || i >= MNU_INTRO_LINES) return "";
  const char* text = msgGetText(MNU_MSG_INTRO_FIRST + i, nullptr);
  return text ? text : "";
}

// Draws the picture into the rectangle: a configured bitmap stretched, or
// the built-in frame with the product name.
static void introPicture(const IntroRect& r) {
  int status = 0;
  const char* file = cfgString("OpeningBitmap", "", nullptr);
  GioDib* dib = file && *file ? dibLoadBmp(file, &status) : nullptr;
  introLast.builtIn = dib ? 0 : 1;
  if (dib) dibFree(dib);
  // The cell screen shows the built-in picture as its frame and name.
  int attr = scrColorRoles[ROLE_EDITING];
  if (introLast.builtIn && r.rows >= 2 && r.cols >= 12) {
    const char* name = "Korvelune";
    int len = static_cast<int>(std::strlen(name));
    scrPutString(name, attr, r.top + r.rows * 5 / 100, r.left + (r.cols * 8 / 100 < r.cols - len ? r.cols * 8 / 100 : 0));
  }
}

void introDraw() {
  int rows = ScreenLayout[LAY_ROWS], cols = ScreenLayout[LAY_COLUMNS];
  int attr = scrColorRoles[ROLE_EDITING];
  for (int i = 0; i < MNU_INTRO_LINES; ++i) {
    const char* text = introLines(i);
    int len = static_cast<int>(std::strlen(text));
    int row = rows - MNU_INTRO_LINES + 1 + i;
    scrFillRow(row, attr);
    scrPutString(text, attr, row, (cols - len) / 2 + 1);
  }
  int first = ScreenLayout[LAY_FIRST_ROW], last = ScreenLayout[LAY_LAST_ROW];
  IntroRect r{};
  r.rows = (last - first - 5) & ~1;
  if (r.rows < 0) r.rows = 0;
  int down = rows / 3 > 0 ? rows / 3 : 1;
  r.cols = (r.rows * (cols / 4) / down) & ~1;
  r.top = first + 3;
  r.left = (cols - r.cols) / 2 + 1;
  introLast = r;
  introPicture(r);
}

void introShow(int) {
  introDraw();
  scrClearRows(ScreenLayout[LAY_ROWS] - 4, ScreenLayout[LAY_ROWS]);
}

void mnuInstall() {
  superUp.mainMenuStart = mnuMainMenu;
  ftiUp.introShow = introShow;
}
