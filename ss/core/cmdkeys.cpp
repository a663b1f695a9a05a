// The spreadsheet's command-mode keys (module hook slot 6) and command-menu
// values (slot 11). A shortcut key either types the letters of a menu path
// into the command menu (a message of the overlay), builds a complete command
// line from pinned menu words, or opens a prompt. Built lines always compile:
// texts in them are quoted with inner quotes doubled. Also the frame switch
// (34) and the default label alignment (29).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/chartab.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "print/base/fontid.h"
#include "ss/core/commands.h"
#include "ss/core/corelocal.h"
#include "ss/core/rangecmds.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/info.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

namespace {

enum : int {
  K_F5 = 319, K_F7 = 321, K_F8 = 322, K_F10 = 324,
  K_GRAPH = 743, K_LOCK = 748, K_FULL_EDIT = 289, K_FIND_AGAIN = 275, K_COMMAND = 301, K_INFO = 350,
  K_REORDER = 344, K_PREV_WINDOW = 366, K_NEXT_WINDOW = 367, K_BOLD = 738, K_UNDERLINE = 757,
  // Menu words of the built lines.
  W_LOCK = 2, W_CELL = 3, W_UNLOCK = 4, W_FIND_GROUP = 23, W_FIND = 24, W_RANGE = 25,
  W_WINDOW = 26, W_SHEET = 27, W_KINDS = 28, W_EMPTY = 33, W_RECALC = 34, W_FONT_SET = 37, W_FONT_TEXT = 38,
  W_FONTS = 40,
  CODE_KEYS = 14,       // the command code while a key-bound procedure runs
  LINE_MAX = 255,
  FONT_TEXT_MAX = 240,
};

// Key -> the message whose text is typed into the command menu.
struct Accelerator {
  int key, message;
};
constexpr Accelerator accelerators[] = {
    {272, 33}, {273, 38}, {274, 21}, {276, 35}, {278, 36}, {279, 24}, {280, 31}, {281, 32}, {286, 17}, {287, 34},
    {288, 20}, {290, 22}, {291, 23}, {292, 25}, {293, 26}, {294, 27}, {302, 19}, {303, 37}, {304, 18}, {305, 30},
    {306, 28}, {K_F3, 12}, {K_F4, 13}, {K_F6, 14}, {K_F7, 15}, {K_F8, 16}, {K_F10, 10}, {751, 40},
};

std::string word(int n) {
  char w[64] = "";
  strMenuWord(n, w, sizeof w);
  return w;
}

// A built line into the command-line text and onto the prompt row: 2, or 6
// with a beep when it does not fit.
int lineReady(const std::string& line) {
  if (line.size() > LINE_MAX || !strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, line.c_str())) {
    noiseError();
    return 6;
  }
  ssEntryPrompt(cmdLineBuffer, 1);
  return 2;
}

// The repeat-find line: "FIND-GROUP FIND RANGE-KIND [RANGE] KIND [TEXT] ".
int repeatFind() {
  if (ssFindKind < 0) {
    noiseError();
    return 6;
  }
  std::string line = word(W_FIND_GROUP) + " " + word(W_FIND) + " ";
  if (ssFindRangeKind == 3) {
    line += word(W_SHEET) + " ";
  } else {
    line += word(W_RANGE) + " " + ssFindRangeText + " ";
  }
  line += word(W_KINDS + ssFindKind) + " ";
  if (ssFindKind == 3 || ssFindKind == 4) {
    char text[LINE_MAX + 1];
    strCopyN(text, ssFindText, LINE_MAX);
    int room = LINE_MAX - static_cast<int>(line.size());
    if (ssFindKind == 3) {
      // Quoted whole or not at all: a search text that does not fit is not cut.
      if (room < 3 || (strQuoteInPlace(text, room + 1), strQuoteCut)) {
        noiseError();
        return 6;
      }
    } else if (static_cast<int>(std::strlen(text)) > room) {
      noiseError();
      return 6;
    }
    line += text;
  }
  return lineReady(line);
}

// 366, 367: the window of the next lower or higher number, round the list.
int windowCycle(int key) {
  int current = ssFirstWindow.windowNo;
  int best = -1, wrap = -1;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    int n = w->windowNo;
    if (key == K_PREV_WINDOW) {
      if (n < current && n > best) best = n;
      if (n > wrap) wrap = n;
    } else {
      if (n > current && (best < 0 || n < best)) best = n;
      if (wrap < 0 || n < wrap) wrap = n;
    }
  }
  int n = best >= 0 ? best : wrap;
  char num[16];
  std::snprintf(num, sizeof num, "%d", n);
  return lineReady(word(W_JUMP) + " " + word(W_TO) + " " + word(W_WINDOW) + " " + num);
}

// 738, 757: the current font with its weight or its underline switched, as
// a fonts command.
int fontStyle(int key) {
  SheetRec* s = ssCurSheet;
  int n = ssFontShown;
  FontId f{};
  if (!s || n < 0 || n >= SS_FONTS || !s->fonts[n] || !fidUnpack(&f, s->fonts[n]->fontId, SS_FONT_ID_BYTES)) {
    noiseError();
    return 6;
  }
  if (key == K_UNDERLINE) {
    if (f.fi_flags & 0x6000) f.fi_flags = static_cast<uint16_t>(f.fi_flags & ~0x6000);
    else f.fi_flags = static_cast<uint16_t>(f.fi_flags | 0x2000);
  } else if (f.fi_flags & 0x0C00) {
    f.fi_flags = static_cast<uint16_t>((f.fi_flags & ~0x0C00) | 0x0100);
  } else {
    f.fi_flags = static_cast<uint16_t>((f.fi_flags & ~0x0700) | 0x0400);
  }
  char text[FONT_TEXT_MAX + 3];
  strCopyN(text, fidFormat(&f), FONT_TEXT_MAX);
  strQuoteInPlace(text, sizeof text);
  return lineReady(word(W_FONTS) + " " + word(W_FONT_SET) + " " + word(W_FONT_TEXT) + " " + text);
}

// 748: lock or unlock the current cell (or the empty cells).
int lockKey() {
  SheetRec* s = ssCurSheet;
  if (!s) return 6;
  ssCellFetch(s, ssCurRow, ssCurCol);
  CellRec* c = ssFetchCell;
  bool locked = c ? (c->kind & SK_LOCKED) != 0 : s->protectEmpty != 0;
  return lineReady(word(locked ? W_UNLOCK : W_LOCK) + " " + word(c ? W_CELL : W_EMPTY));
}

// Types the text of an accelerator message into the command menu: 1, or 6
// with a beep when it cannot be queued.
int accelerate(int message) {
  if (!keyStuffMsg(message)) {
    noiseError();
    return 6;
  }
  return 1;
}

}  // namespace

int ssCommandKeys(int key) {
  keyCurrent = key;
  int16_t code = ssCommandCode;
  ssCommandCode = CODE_KEYS;
  int bound = keyBindRun(key);
  ssCommandCode = code;
  if (bound) return 6;
  keyCurrent = key;
  if (ssCursorKey()) return 6;
  for (const Accelerator& a : accelerators)
    if (a.key == key) return accelerate(a.message);
  switch (key) {
    case '"':
    case '#':
    case '$':
    case ':':
    case ';':
    case '=':
    case '@':
      if (superMenuMode) return 5;
      keyUnget(key);
      return 4;
    case K_FIND_AGAIN: return repeatFind();
    case 277: return 4;
    case 300: return 3;
    case K_FULL_EDIT:
      ssFormulaEdit(nullptr);
      if (!superMenuMode) return 3;
      return ssEntrySlash ? 4 : 6;
    case K_COMMAND: {
      scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
      char line[SUPER_LINE];
      strCopyN(line, CmdHistory.last, SUPER_LINE - 1);
      if (!superCommandPrompt(SS_MSG_COMMAND, line, LINE_MAX)) return 6;
      strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, line);
      return 2;
    }
    case K_F2:
      ssKeyHelp();
      return 6;
    case K_F5: return lineReady(word(W_RECALC));
    case K_REORDER:
      if (ssCurSheet) ssCurSheet->orderStale = 1;
      return lineReady(word(W_RECALC));
    case K_F9:
      if (!CmdHistory.last[0]) {
        noiseError();
        return 6;
      }
      return lineReady(CmdHistory.last);
    case K_INFO:
      superRepaint = 0;
      infoBoxShow();
      if (superRepaint) {
        superRepaint = 0;
        ssRepaintAll();
      }
      return 6;
    case K_PREV_WINDOW:
    case K_NEXT_WINDOW: return windowCycle(key);
    case K_BOLD:
    case K_UNDERLINE: return fontStyle(key);
    case K_GRAPH:
      if (!ssGraphLine || !ssGraphLine[0]) {
        noiseError();
        return 6;
      }
      return lineReady(ssGraphLine);
    case K_LOCK: return lockKey();
    default:
      if ((key & 0xFF00) == 0xF200) return 5;
      noiseError();
      return 6;
  }
}

// ---- Command-menu values ----------------------------------------------------------------

namespace {

// The prompt with its first "%d" replaced by a number (the prompt is never
// used as a format).
std::string withNumber(const char* text, int n) {
  std::string t = text ? text : "";
  size_t at = t.find("%d");
  if (at != std::string::npos) t.replace(at, 2, std::to_string(n));
  return t;
}

// A one-line answer after the prompt on the message row.
int typedValue(const std::string& prompt, const char* empty) {
  int len = msgInfof("%s", prompt.c_str());
  int width = scrScreenCols - len - 1;
  if (width < 1) width = 1;
  if (width > ED_TEXT_MAX) width = ED_TEXT_MAX;
  int ok = edLineInput("", uiMessageRow(), len + 1, width, uiColour(ROLE_STANDARD), nullptr);
  if (!ok) return 0;
  if (empty && !superReplyText()[0]) superReplySet(empty);
  return 1;
}

// The save command's file name (chooser text "ext:prompt"). A worksheet
// with a file of its own is asked on the message row, where Enter alone
// keeps that file (an empty answer) and F6 opens the chooser in the
// worksheet's folder; Escape there comes back to the row. A worksheet
// without a file gets the chooser at once, in the data folder.
bool savePicked;
int savePickKey(EdField*) {
  if (keyCurrent != K_F6) return 3;
  savePicked = true;
  return 4;
}

int saveNameValue(const char* text) {
  SheetRec* s = ssCurSheet;
  const int room = SUPER_LINE - 3;
  if (!s || !strcasecmp(s->name, ssDefaultName) || !s->file.path[0]) return filePrompt(text, room);
  FilePromptParts parts;
  filePromptParse(text, &parts);
  char folder[FILE_DIR_MAX];
  strCopyN(folder, s->file.path, FILE_DIR_MAX - 1);
  char* slash = std::strrchr(folder, '/');
  if (slash) slash[1] = 0;
  else filePromptFolder(folder, FILE_DIR_MAX);
  for (;;) {
    scrFillRow(uiDescRow(), uiColour(ROLE_BACKGROUND));
    BtnRow* row = mbtnBarNewMsg(SS_MSG_SAVE_BUTTONS, 0, uiDescRow(), uiColour(ROLE_BACKGROUND), nullptr);
    if (row) mbtnBarPush(row);
    int len = msgInfof("%s", parts.prompt);
    int width = scrScreenCols - len - 1;
    if (width < 1) width = 1;
    if (width > room) width = room;
    savePicked = false;
    int ok = edLineInput("", uiMessageRow(), len + 1, width, uiColour(ROLE_STANDARD), savePickKey);
    if (row) {
      mbtnBarPop();
      mbtnBarFree(row);
    }
    ssStatusLineAll();
    if (!ok) return 0;
    if (!savePicked) {
      strSqueeze(superReplyText());
      return 1;
    }
    // A name chosen inside the folder comes without it: the room left for it.
    int left = room - static_cast<int>(std::strlen(folder));
    if (left < 2 || !filePromptIn(text, left, folder)) continue;
    std::string name = superReplyText();
    if (name[0] != '/') name = folder + name;
    superReplySet(name.c_str());
    return 1;
  }
}

int colourValue(int mode, const char* text) {
  if (!colorPick(mode, text ? text : "")) return 0;
  superReplySet(colorPickText);
  ssStatusLineAll();
  return 1;
}

}  // namespace

int ssMenuValue(int code, char* text) {
  int ok = 1;
  superReplyText()[0] = 0;
  if (!(code & 1)) {
    ssBlockPrompt(code, text);
    ok = keyCurrent != KEY_ESCAPE;
  } else {
    switch (code) {
      case 1: ok = typedValue(text ? text : "", "1"); break;
      case 3: {
        int others = 0;
        for (SheetRec* s = ssSheetList; s; s = s->next)
          if (s != ssCurSheet) ++others;
        if (others) ok = typedValue(withNumber(text, others), nullptr);
        break;
      }
      case 5:
      case 13: ok = ssAskWidth(text ? text : "", code == 13) != 0; break;
      case 7:
        ssSheetPrompt(text ? text : "");
        ok = keyCurrent != KEY_ESCAPE;
        break;
      case 9: ok = colourValue(0, text); break;
      case 11: ok = colourValue(1, text); break;
      case 15:
        ssEndKeyPrompt(text ? text : "");
        ok = keyCurrent != KEY_ESCAPE;
        break;
      case 17: case 19: case 21: case 23: case 25: case 27: case 29:
        ok = ssModuleCalls.fontPrompt(code);
        break;
      case 35: ok = saveNameValue(text ? text : ""); break;
      case 31:
      case 33:
        ssBlockPrompt(code == 31 ? SS_BP_ANCHORED : 0, text);
        ok = keyCurrent != KEY_ESCAPE;
        break;
      default: break;  // others answer nothing
    }
  }
  if (!ok) {
    superReplyText()[0] = 0;
    superReplyCancel = 1;
  }
  return ok;
}

// ---- Two view commands -----------------------------------------------------------------

int ssFrameCommand() {
  SsWindow& w = ssFirstWindow;
  int delta;
  if (!w.v.framed) {
    if (w.lastRow - w.v.topRow <= 1 || w.lastScreenCol - w.firstCellCol <= 1) return ssFail(SS_MSG_FRAME_ROOM);
    w.v.framed = 1;
    w.lastRow = static_cast<int16_t>(w.lastRow - 2);
    delta = 1;
  } else {
    w.v.framed = 0;
    if (w.lastRow > SS_ROWS - 2) w.v.topRow = static_cast<int16_t>(w.v.topRow - 2);
    else w.lastRow = static_cast<int16_t>(w.lastRow + 2);
    delta = -1;
  }
  w.firstCellCol = static_cast<int16_t>(w.firstCellCol + delta);
  w.firstScreenCol = static_cast<int16_t>(w.firstScreenCol + delta);
  w.firstScreenRow = static_cast<int16_t>(w.firstScreenRow + delta);
  w.lastScreenCol = static_cast<int16_t>(w.lastScreenCol - delta);
  w.lastScreenRow = static_cast<int16_t>(w.lastScreenRow - delta);
  ssWindowFitColumns(&w);
  if (ssCurCol > w.lastCol) ssCurCol = w.lastCol;
  if (ssCurRow > w.lastRow) ssCurRow = w.lastRow;
  if (w.sheet) w.sheet->changed = 1;
  ssRepaintAll();
  return 1;
}

int ssLabelAlignCommand() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  int b = ssParamByte();
  s->labelKind = static_cast<uint16_t>((s->labelKind & ~SK_ALIGN) | (b & SK_ALIGN));
  s->changed = 1;
  ssRepaintAll();
  return 1;
}

// ---- The full-screen editor's key hook ------------------------------------------------------

int ssFormulaEditKey(EdWork* ed) {
  if (keyCurrent != K_F6) return 3;
  CellRect all{1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  int size = scrSaveSize(&all);
  if (size <= 0) return 3;
  std::string saved(static_cast<size_t>(size), '\0');
  scrSave(saved.data(), &all);
  ssRepaintAll();
  char answer[256] = "";
  ssAskRange(SS_MSG_POINT_PROMPT, answer, 0);
  int k = keyCurrent;
  if (k > 0 && k < 256 && (!chrClassTable || (chrClassTable[k] & 0x4001))) keyUnget(k);
  scrRestore(saved.data(), &all);
  strCopyN(ed->insbuf, answer, 255);
  return 2;
}

void ssCommandsReset() {
  ssPointReset();
  ssFindReset();
  ssRangeCmdsReset();
}
