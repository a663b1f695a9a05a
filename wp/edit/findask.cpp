// The find and replace commands as the command menu reaches them: the
// prompts for the pattern, the replacement and the option letters (request
// types 3, 4, 11 and 13), the repeat key of the editing loop, and the one
// place that puts find, replace, marking and the range keyword into the
// dispatcher's tables. A prompt shows the current text on the menu row and
// edits a new one there; the button bars sit on the message row.
// What a reader must not get wrong: the repeat key's line quotes every text
// it carries and runs directly, so a pattern with a quote or blanks, or a
// line longer than the typeahead holds, repeats exactly the same search.
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "core/str.h"
#include "lang/values/lchars.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/edit/find.h"
#include "wp/edit/mark.h"
#include "wp/edit/range.h"
#include "wp/edit/status.h"
#include "wp/model/wpup.h"

namespace {

enum { FA_KEY_F2 = 316, FA_PROMPT_MAX = 200 };

int faPrintable(int key) { return key >= 32 && key < 256 && key != 127; }

// The prompt with the current text: in place of its first "%s" (no other
// conversion is read), else after it.
void faPromptShow(const char* prompt, const char* current) {
  char line[FA_PROMPT_MAX + 64];
  const char* at = prompt ? std::strstr(prompt, "%s") : nullptr;
  if (at) {
    std::snprintf(line, sizeof line, "%.*s%s%s", static_cast<int>(at - prompt), prompt, current, at + 2);
  } else {
    std::snprintf(line, sizeof line, "%s%s%s", prompt ? prompt : "", prompt && *prompt ? " " : "", current);
  }
  const int row = ScreenLayout[LAY_MENU_ROW];
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  scrPutString(line, scrColorRoles[ROLE_STANDARD], row, 1);
}

// A button bar of the message row; null when it cannot be made.
BtnRow* faBar(int message) {
  const int row = ScreenLayout[LAY_MSG_ROW];
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  BtnRow* bar = mbtnBarNewMsg(message, 0, row, scrColorRoles[ROLE_STANDARD], nullptr);
  if (bar && !mbtnBarPush(bar)) {
    mbtnBarFree(bar);
    bar = nullptr;
  }
  return bar;
}

void faBarDrop(BtnRow* bar) {
  if (!bar) return;
  mbtnBarPop();
  mbtnBarFree(bar);
  scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
}

int faEscape() {
  superReplyText()[0] = '\0';
  superReplyCancel = 1;
  return 0;
}

// Edits a new text that starts with `first` (0: empty) after the label of
// message `label` on the menu row, with bar `bar` shown: 1 with the text in
// the shared reply, 0 when not accepted.
int faEditNew(int first, int label, int bar, int max) {
  BtnRow* b = faBar(bar);
  const char* text = msgGetText(label, nullptr);
  const int row = ScreenLayout[LAY_MENU_ROW];
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  scrPutString(text ? text : "", scrColorRoles[ROLE_STANDARD], row, 1);
  char start[2] = {static_cast<char>(first), 0};
  superReplySet(start);
  if (superReplyText() != edSharedText) strCopyBounded(edSharedText, sizeof edSharedText, start);
  const int col = 1 + static_cast<int>(std::strlen(text ? text : "")) + 1;
  const int ok = edLineScratch(row, col, max, nullptr);
  faBarDrop(b);
  scrFillRow(row, scrColorRoles[ROLE_STANDARD]);
  if (!ok) return 0;
  if (superReplyText() != edSharedText && !superReplySet(edSharedText)) return 0;
  return 1;
}

// The keys of a prompt that shows the current text: Escape 0; Enter 1 with
// the current text as the answer (an empty one only with empty); F2 (with
// f2) or a printable character -1, *first the new text's first character
// (0 for F2). Other keys beep.
int faKeys(const char* current, int empty, int f2, int* first) {
  for (;;) {
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ESC) return 0;
    if (key == WP_KEY_ENTER) {
      if (!current[0] && !empty) return 0;
      superReplySet(current);
      return 1;
    }
    if ((f2 && key == FA_KEY_F2) || faPrintable(key)) {
      *first = key == FA_KEY_F2 ? 0 : key;
      return -1;
    }
    noiseError();
  }
}

}  // namespace

// ---- the pattern and the replacement (requests 3 and 11) -----------------------------------------

int wpPromptSearchText(int type, char* format) {
  const int replacement = type == 11;
  char* current = replacement ? wpCtx.cx_replText : wpCtx.cx_findText;
  superReplyCancel = 0;
  superReplyText()[0] = '\0';
  faPromptShow(format, current);
  BtnRow* bar = faBar(WP_BAR_TEXT);
  int first = -1;  // a new text starts with this (0: empty)
  int result = faKeys(current, replacement, 1, &first);
  faBarDrop(bar);
  if (first >= 0) {
    const int label = replacement ? WP_MSG_NEW_REPLACEMENT : WP_MSG_NEW_PATTERN;
    result = faEditNew(first, label, WP_BAR_TEXT_EDIT, WP_PAT_MAX);
    if (result && !replacement && !superReplyText()[0]) result = 0;  // an empty pattern is no answer
    if (result) std::snprintf(current, WP_PAT_MAX + 1, "%s", superReplyText());
  }
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  if (!result) {
    faEscape();
    keyCurrent = WP_KEY_ESC;
    wpStatusLine();
  }
  return 0;
}

// ---- the option letters (requests 4 and 13) ---------------------------------------------------------

int wpPromptSearchOptions(int type, char* format) {
  const int replace = type == 13;
  char* current = replace ? wpCtx.cx_replOpts : wpCtx.cx_findOpts;
  wpCtx.cx_optBlock = 0;
  superReplyCancel = 0;
  superReplyText()[0] = '\0';
  faPromptShow(format, current);
  msgDescLineClear();
  BtnRow* bar = faBar(replace ? WP_BAR_REPL_OPTS : WP_BAR_FIND_OPTS);
  const int voice = voiceStateCall(35, 0, 1);
  int first = 0;
  int result = faKeys(current, 1, 0, &first);
  faBarDrop(bar);
  if (first > 0) {
    result = faEditNew(first, WP_MSG_NEW_OPTIONS, replace ? WP_BAR_REPL_OPTS : WP_BAR_FIND_OPTS, WP_OPT_MAX);
    if (result) std::snprintf(current, WP_OPT_MAX + 1, "%s", superReplyText());
  }
  if (voice) voiceStateReturn();
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  if (!result) {
    faEscape();
    keyCurrent = WP_KEY_ESC;
    return 0;
  }
  // The in-block letter asks the prompter for a range next.
  const char* letters = msgGetText(WP_MSG_OPT_LETTERS, nullptr);
  const int block = letters && std::strlen(letters) > WP_SO_BLOCK ? static_cast<unsigned char>(letters[WP_SO_BLOCK]) : 0;
  for (const char* p = current; block && *p; ++p)
    if (langLower(static_cast<unsigned char>(*p)) == langLower(static_cast<unsigned char>(block))) wpCtx.cx_optBlock = 1;
  return 0;
}

// ---- the repeat key ------------------------------------------------------------------------------------------

int wpRepeatSearch() {
  if (wpCtx.cx_lastSearch == 0) return 6;
  // Each text quoted by the command language's rule; the longest (50
  // characters, every one a quote) doubles and gains its two quotes.
  char pattern[2 * WP_PAT_MAX + 3], repl[2 * WP_PAT_MAX + 3], opts[2 * WP_OPT_MAX + 3];
  char range[2 * sizeof wpFindLastRange + 3];
  std::snprintf(pattern, sizeof pattern, "%s", wpCtx.cx_findText);
  strQuoteInPlace(pattern, sizeof pattern);
  std::snprintf(range, sizeof range, "%s", wpFindLastRange);
  if (range[0]) strQuoteInPlace(range, sizeof range);
  const int replace = wpCtx.cx_lastSearch != 1;
  std::snprintf(opts, sizeof opts, "%s", replace ? wpCtx.cx_replOpts : wpCtx.cx_findOpts);
  strQuoteInPlace(opts, sizeof opts);
  char line[SUPER_LINE + 64];
  int n;
  if (!replace) {
    n = std::snprintf(line, sizeof line, msgGetText(WP_MSG_REPEAT_FIND, nullptr), pattern, opts, range);
  } else {
    std::snprintf(repl, sizeof repl, "%s", wpCtx.cx_replText);
    strQuoteInPlace(repl, sizeof repl);
    n = std::snprintf(line, sizeof line, msgGetText(WP_MSG_REPEAT_REPLACE, nullptr), pattern, repl, opts, range);
  }
  if (n < 0 || n >= SUPER_LINE) {
    noiseError();
    return 6;
  }
  wpCtx.cx_lastSearch = 2;
  wpUp.runCmdText(line);
  if (wpCtx.cx_lastSearch == 2) wpCtx.cx_lastSearch = static_cast<int16_t>(replace ? -1 : 1);
  return 6;
}

// ---- installing ----------------------------------------------------------------------------------------------

void wpSearchInstall() {
  wpCmdTable[static_cast<int>(WP_CMD_FIND) - WP_CMD_FIRST] = wpFindCmd;
  wpCmdTable[static_cast<int>(WP_CMD_REPLACE) - WP_CMD_FIRST] = wpReplaceCmd;
  wpRequestTable[3] = wpPromptSearchText;
  wpRequestTable[4] = wpPromptSearchOptions;
  wpRequests.searchText = wpPromptSearchText;
  wpRequests.searchOptions = wpPromptSearchOptions;
  wpRequests.markByKeys = wpMarkByKeys;
  wpRequests.rangeKeyword = wpRangeKeywordText;
}
