// The control keys of the document screen (the menu-key router's default
// branch): shortcut keys that queue a command text for the command menu, the
// command prompt, the alignment question, the insert-mode keys, the window
// cycle and the typing font's style keys; and the position numbers that the
// editing loop keeps up to date on the status row between two keys.
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/ui/editloop.h"
#include "wp/files/files.h"
#include "wp/edit/find.h"
#include "wp/model/fonts.h"
#include "wp/edit/status.h"

// Shortcut keys and the messages whose command texts they queue, in the
// order the first ten (the block keys) are told apart by.
const WpCtlKey wpCtlKeyTable[WP_CTL_KEYS] = {
    {362, 16},  {363, 17},  {364, 18},  {365, 19},  {752, 1},   {755, 9},   {759, 165}, {761, 173},
    {345, 169}, {279, 27},  {317, 2},   {318, 3},   {319, 4},   {320, 5},   {321, 6},   {360, 8},
    {361, 15},  {286, 20},  {302, 21},  {288, 22},  {274, 23},  {289, 24},  {290, 25},  {291, 26},
    {293, 29},  {294, 30},  {306, 31},  {305, 32},  {280, 33},  {281, 34},  {272, 35},  {287, 36},
    {278, 38},  {303, 39},  {273, 40},  {356, 13},  {357, 14},  {342, 166}, {343, 167}, {344, 168},
    {346, 170}, {347, 171}, {741, 174}, {322, 175}, {750, 199}, {751, 84},  {340, 211}, {348, 212},
};

// ---- status numbers --------------------------------------------------------------

namespace {
// What the status row shows now; -1 forces a write.
int wpShown[5] = {-1, -1, -1, -1, -1};

// Five blanks in the background role, then the value in the editing role.
void wpStatusField(int col, const char* text) {
  const int row = wpStatusRow();
  if (!row || col > ScreenLayout[LAY_COLUMNS]) return;
  scrPutString("     ", scrColorRoles[ROLE_BACKGROUND], row, col);
  char cut[8];
  strCopyN(cut, text, sizeof cut - 1);
  scrPutString(cut, scrColorRoles[ROLE_EDITING], row, col);
}
}  // namespace

void wpStatusNumbersForget() {
  for (int& v : wpShown) v = -1;
}

void wpStatusNumbers() {
  if (!wpStatusRow()) return;
  const WpCursor& cu = wpCtx.cx_cur;
  const int values[4] = {cu.cu_sectNum, cu.cu_pageNum, cu.cu_pageLine, cu.cu_col};
  static const int cols[4] = {WP_COL_SECT, WP_COL_PAGE, WP_COL_LINE, WP_COL_COL};
  char text[24];
  for (int i = 0; i < 4; ++i) {
    if (values[i] == wpShown[i]) continue;
    wpShown[i] = values[i];
    std::snprintf(text, sizeof text, "%-u", static_cast<unsigned>(values[i] < 0 ? 0 : values[i]));
    wpStatusField(cols[i], text);
  }
  if (cu.cu_font != wpShown[4]) {
    wpShown[4] = cu.cu_font;
    const int style = (cu.cu_font >> 5) & 3;
    std::snprintf(text, sizeof text, "%-d%s", cu.cu_font & 0x1F, style ? msgGetText(WP_MSG_MODES + style, nullptr) : "");
    wpStatusField(WP_COL_FONT, text);
  }
}

// ---- the window cycle --------------------------------------------------------------

int wpWindowCycle() {
  const int current = wpCtx.cx_win ? wpCtx.cx_win->wr_number : wpCtx.cx_winCopy.wr_number;
  uint8_t used[WP_WINDOWS_MAX + 2] = {};  // 0 and 51 are the ends
  for (const WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if (w->wr_number >= 1 && w->wr_number <= WP_WINDOWS_MAX) used[w->wr_number] = 1;
  if (current < 1 || current > WP_WINDOWS_MAX) return current;
  const int step = keyCurrent == WP_KEY_WINDOW_PREV ? -1 : 1;
  int n = current;
  for (int i = 0; i < WP_WINDOWS_MAX; ++i) {
    n += step;
    if (n < 1) n = WP_WINDOWS_MAX;
    if (n > WP_WINDOWS_MAX) n = 1;
    if (used[n]) return n;
  }
  return current;
}

// ---- the command prompt --------------------------------------------------------------

int wpPromptKeyHook(EdField*) {
  if (keyCurrent != WP_KEY_INSERT) return 0;
  const int mode = uiUp.setting(UI_SET_INSERT) ? 0 : 1;
  uiUp.settingSet(UI_SET_INSERT, mode);
  scrCursorShape(2 - mode);
  wpShowModes();
  return 1;
}

// The line typed at the prompt becomes the command line: 2; Escape 6.
static int wpCommandPrompt() {
  msgInfoBelow(WP_MSG_PROMPT_HELP);
  msgInfo(WP_MSG_PROMPT);
  const int row = ScreenLayout[LAY_PROMPT_ROW];
  if (!edLineRun("", row, 1, ED_TEXT_MAX, scrColorRoles[ROLE_STANDARD], wpPromptKeyHook, nullptr, 0)) {
    if (wpInEditLoop) wpMenuLine();
    return 6;
  }
  strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, edSharedText);
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  msgPromptLine(cmdLineBuffer);
  return 2;
}

// ---- queued command texts ------------------------------------------------------------

int wpKeyCodeAppend(uint8_t* text, int cap, int key) {
  // A code that the zero-ended text cannot hold (0 or beyond 16 bits, or a
  // zero low byte, which would end the text) is refused.
  if (!text || key <= 0 || key > 0xFFFF || (key & 0xFF) == 0) return 0;
  const size_t used = std::strlen(reinterpret_cast<const char*>(text));
  const size_t need = key < 256 ? 2 : 3;
  if (cap < 0 || used + need + 1 > static_cast<size_t>(cap)) return 0;
  uint8_t* p = text + used;
  if (key < 256) {
    *p++ = WP_KEYCODE_BYTE;
    *p++ = static_cast<uint8_t>(key);
  } else {
    *p++ = WP_KEYCODE_WORD;
    *p++ = static_cast<uint8_t>(key & 0xFF);
    *p++ = static_cast<uint8_t>(key >> 8);
  }
  *p = 0;
  return 1;
}

// Queues text as typeahead: 1 with the loop's word cleared; 0 when the
// typeahead entry cannot take it (a beep: nothing happens).
static int wpQueue(const char* text) {
  if (!keyStuffText(text)) {
    noiseNotify();
    return 0;
  }
  wpInEditLoop = 0;
  keyPeek();
  return 1;
}

int wpShortcutText(int message, char* out, int cap) {
  if (cap < 4) return 0;
  out[0] = static_cast<char>(WP_QUEUE_PAGE1);
  out[1] = static_cast<char>(WP_QUEUE_CMDKEY);
  out[2] = static_cast<char>(WP_QUEUE_PAGE0);
  out[3] = '\0';
  const char* text = msgGetText(message, nullptr);
  const int n = std::snprintf(out + 3, static_cast<size_t>(cap - 3), "%s", text ? text : "");
  return n >= 0 && n < cap - 3;
}

int wpWindowCycleText(int number, char* out, int cap) {
  const int n = std::snprintf(out, static_cast<size_t>(cap), "%s%d", msgGetText(WP_MSG_WINDOW_CMD, nullptr), number);
  if (n < 0 || n >= cap) return 0;
  return wpKeyCodeAppend(reinterpret_cast<uint8_t*>(out), cap, WP_KEY_ENTER);
}

static int wpCtlTableRow(int key) {
  for (int i = 0; i < WP_CTL_KEYS; ++i)
    if (wpCtlKeyTable[i].key == key) return i;
  return -1;
}

// The mode result of a queued text: 1 when queued; 6 (a beep, the loop goes
// on) when the text could not be made or queued.
static int wpQueued(const char* text, int made) {
  if (!made) {
    noiseNotify();
    return 6;
  }
  return wpQueue(text) ? 1 : 6;
}

// ---- the keys --------------------------------------------------------------------------

static int wpAlignKey() {
  const int n = askReplyMsgs(WP_MSG_ALIGN_ASK, WP_MSG_ALIGN_REPLIES);
  const char* letters = msgGetText(WP_MSG_ALIGN_REPLIES, nullptr);
  if (n >= 1 && letters && n <= static_cast<int>(std::strlen(letters))) {
    std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, msgGetText(WP_MSG_ALIGN_CMD, nullptr), letters[n - 1]);
    return 2;
  }
  return wpInEditLoop ? 6 : 1;
}

static int wpStyleKey(int bit) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 6;
  const int code = doc->dc_fontDefault ^ bit;
  if (wpFontVariant(code) == 1) {
    doc->dc_fontDefault = static_cast<uint8_t>(code);
    wpStatusLine();
  } else {
    msgError(WP_MSG_NO_PRINTER_FONT);
  }
  return 6;
}

int wpControlKeys() {
  const int key = keyCurrent;
  char text[WP_QUEUE_CAP];
  switch (key) {
    case WP_KEY_REPEAT_SEARCH: return wpRepeatSearch();
    case WP_KEY_ALIGN: return wpAlignKey();
    case WP_KEY_PROMPT: return wpCommandPrompt();
    case WP_KEY_RULER_EDIT: {
      wpCtx.cx_ctlWord = 1;
      const int n = std::snprintf(text, sizeof text, "%s", msgGetText(WP_MSG_RULER_CMD, nullptr));
      return wpQueued(text, n >= 0 && n < static_cast<int>(sizeof text));
    }
    case WP_KEY_LAST_LINE:
      strCopyBounded(cmdLineBuffer, sizeof cmdLineBuffer, CmdHistory.last);
      scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
      msgPromptLine(cmdLineBuffer);
      return 2;
    case WP_KEY_INSERT_ON:
    case WP_KEY_INSERT_OFF: {
      const int mode = key == WP_KEY_INSERT_ON ? 1 : 0;
      uiUp.settingSet(UI_SET_INSERT, mode);
      if (wpInEditLoop) wpCursorShape(2 - mode);
      wpShowModes();
      return 6;
    }
    case WP_KEY_WINDOW_PREV:
    case WP_KEY_WINDOW_NEXT: {
      return wpQueued(text, wpWindowCycleText(wpWindowCycle(), text, sizeof text));
    }
    case WP_KEY_SPEECH_CLEAR:
      scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
      // No speech engine reads the document yet: the question is asked and
      // there is no text buffer to empty.
      askMsg(WP_MSG_SPEECH_CLEAR);
      return wpInEditLoop ? 6 : 3;
    case WP_KEY_BOLD: return wpStyleKey(0x20);
    case WP_KEY_UNDERLINE: return wpStyleKey(0x40);
    case WP_KEY_NEXT_DOC: {
      const MacroNode* before = keyPlayList;
      const uint16_t pos = before ? before->pos : 0;
      wpDocNextKey();
      if (keyPlayList == before && (!before || before->pos == pos)) return 6;
      wpCtx.cx_pickDoc = 1;
      return 1;
    }
    default: break;
  }
  const int row = wpCtlTableRow(key);
  if (row < 0) return 6;
  if (key == WP_KEY_MARK_NOFLAG1 || key == WP_KEY_MARK_NOFLAG2) wpSel.sl_noFlag = 1;
  if (row < WP_CTL_BLOCK_ROWS) {
    wpSel.sl_noRepaint = 1;
    wpSel.sl_silent = 1;
  }
  return wpQueued(text, wpShortcutText(wpCtlKeyTable[row].message, text, sizeof text));
}
