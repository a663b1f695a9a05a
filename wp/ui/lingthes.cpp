// The thesaurus of the word processor: the word at the start of a character
// range is looked up; its meanings, their synonyms, the extra row and the
// close words of an unknown word are browsed in lists, other words looked up
// from there, and the word in the text replaced by a meaning, a synonym or a
// typed word (through the spelling check's replacement, which keeps typed
// text from becoming control codes).
// What a reader must not get wrong: the engine owns the result rows, and
// every look-up replaces them, so nothing keeps a row across a look-up.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/cursor.h"
#include "wp/ui/ling.h"
#include "wp/edit/range.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/ui/linglocal.h"

namespace {

// The command runs in nested stages that share one state record: it marks the range and finds its
// first word, a loop asks the engine, and the first row's mark decides between the close words and
// the meanings, from which a synonym list opens. In the last two lists a hook lets a replacement
// be typed while the list is on screen; the typed text is left in edSharedText and the closing key
// in keyCurrent, and the stage reads both after the list returns. Stages report by number whether
// to look up again, so the new word must be set before they return.
struct ThesState {
  char word[WP_SPELL_WORD_MAX + 1];
  char start[WP_SPELL_WORD_MAX + 1];
  ThRow* rows;
  int count;
  // Points into the engine's rows, so it is good only until the next look-up; there is room for a
  // closing null.
  char* meanings[TH_ROWS + 2];
  int selection;
  int listTop, listBottom;
  int promptCol;
  const char* pos;
  const char* const* listWords;  // words of the list on screen (synonym hook)
};
ThesState th;

int promptRow() { return ScreenLayout[LAY_PROMPT_ROW]; }
int editAttr() { return scrColorRoles[ROLE_EDITING]; }

// The copy matters: the text may lie in an engine row that the next look-up replaces. It must not
// be th.word itself, as snprintf does not allow overlap.
void setWord(const char* text) { std::snprintf(th.word, sizeof th.word, "%s", text ? text : ""); }

void thesShowPrompt() {
  th.promptCol = msgInfo(WP_MSG_LING_REPLACE);
  // A result below 1 gives no usable column, so it is worked out from the text: 10 characters give
  // column 12.
  if (th.promptCol < 1) th.promptCol = static_cast<int>(std::strlen(msgGetText(WP_MSG_LING_REPLACE, nullptr))) + 2;
  edSharedText[0] = '\0';
}

void putFormatted(int number, int row, int col, const char* a, const char* b) {
  char format[200], text[300];
  // The message is itself the format and may hold at most two %s, since only two strings are
  // passed; a null one prints as nothing.
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  std::snprintf(text, sizeof text, format, a ? a : "", b ? b : "");
  scrPutStringEol(text, editAttr(), row, col);
}

void replaceBy(const char* text) {
  // Cleared first, so that wpThesaurusCmd does not take the mark off a second time after the word
  // is replaced.
  wpSpell.highlighted = 0;
  wpSpellMarkWord(0);
  wpSpellReplaceWord(text);
}

void thesListWindow() {
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  // The eight-row list goes to the end of the screen away from the cursor: with last row 24, a
  // cursor on row 16 puts it on rows 17 to 24, a cursor on row 17 puts it at the top.
  if (wpCtx.cx_cur.cu_row < bottom - 7) {
    th.listTop = bottom - 7;
    th.listBottom = bottom;
  } else {
    th.listTop = top;
    th.listBottom = top + 7;
  }
}

int listRun(char** entries, int n, const char* title, ListKeySource hook) {
  return promptList(entries, 0, scrColorRoles[ROLE_PLEASING], th.listTop, ScreenLayout[LAY_FIRST_COL], th.listBottom,
                    rightCol(), hook, n, title, 0);
}

// ---- line hooks ----
int meaningEditHook(EdField*) {
  const int k = keyCurrent;
  // 3 keeps the key for the line being typed, 4 ends the line and leaves the key to the list hook.
  // A space counts as text only after something was typed; before that it goes to the list.
  if (k == K_BACKSPACE || (k == ' ' && edSharedText[0]) || typeable(k)) return 3;
  return 4;
}
int synonymEditHook(EdField*) { return meaningEditHook(nullptr); }
int synonymWordHook(EdField*) {
  const int k = keyCurrent;
  return k == K_F2 || k == K_F3 || k == K_F4 || k == K_F6 ? 4 : 3;
}

void posText(const ThRow& row) {
  switch (row.mark) {
    case 'V': th.pos = msgGetText(WP_MSG_THES_VERB, nullptr); break;
    case 'A': th.pos = msgGetText(WP_MSG_THES_ADJ, nullptr); break;
    case 'N': th.pos = msgGetText(WP_MSG_THES_NOUN, nullptr); break;
    case 'Z': th.pos = msgGetText(WP_MSG_THES_OTHER, nullptr); break;
    default: break;
  }
}

// ---- list hooks ----
int closeWordsHook() {
  keyCurrent = keyGet();
  return 1;
}

int meaningHook() {
  // Function keys end the list without choosing an entry, so the highlighted one is remembered
  // here for meanings().
  if (promptListCurrent >= 0) th.selection = promptListCurrent;
  if (th.selection >= 0 && th.selection < th.count) posText(th.rows[th.selection]);
  const int wl = static_cast<int>(std::strlen(th.word));
  // The part of speech stands at a fixed column unless the word is too long for it: with right
  // column 79, a 10-letter word gives column 55, a 40-letter word column 41. Beyond column 62 it
  // is left out.
  const int col = rightCol() - 25 < wl + 17 ? wl + 1 : rightCol() - 24;
  if (col <= rightCol() - 17 && th.pos) putFormatted(WP_MSG_THES_POS, promptRow(), col, th.pos, nullptr);
  for (;;) {
    edLineScratch(msgRow(), th.promptCol, rightCol() - th.promptCol, meaningEditHook);
    const int k = keyCurrent;
    if (k == K_ENTER || k == K_F10) {
      keyCurrent = K_ENTER;
      // 1 hands the key on to the list, 0 ends the list with the key in keyCurrent. Enter chooses
      // the highlighted meaning only when nothing was typed.
      if (!edSharedText[0]) return 1;
      th.selection = -1;
      return 0;
    }
    if (k == K_ESC) {
      edSharedText[0] = '\0';
      return 0;
    }
    if (k == ' ' && !edSharedText[0]) return 1;
    if (k >= K_F2 && k <= K_F6) return 0;
    if (k >= 256 || !typeable(k)) return 1;
  }
}

int synonymHook() {
  for (;;) {
    edLineScratch(msgRow(), th.promptCol, rightCol() - th.promptCol, synonymEditHook);
    int k = keyCurrent;
    if (k == K_F2 || k == K_F3 || k == K_F4 || k == K_F6) return 0;
    if (k == K_F10) k = keyCurrent = K_ENTER;
    if (k == K_ENTER) {
      if (edSharedText[0]) return 0;
      // Enter on an empty line opens the highlighted synonym for editing, and a second Enter
      // accepts it. Escape goes back to the list with the text cleared, so an abandoned edit is
      // not used as a replacement.
      const int at = promptListCurrent;
      const char* w = th.listWords && at >= 0 ? th.listWords[at] : "";
      const int ok = edLineInput(w, msgRow(), th.promptCol, rightCol() - th.promptCol, editAttr(), synonymWordHook);
      if (keyCurrent == K_ESC || !ok) {
        edSharedText[0] = '\0';
        continue;
      }
      // A function key that ended the edit stays in keyCurrent, and synonyms() applies it to the
      // edited text.
      if (keyCurrent != K_ENTER && keyCurrent != K_F10) return 0;
      keyCurrent = K_ENTER;
      return 0;
    }
    if (k == K_ESC) {
      edSharedText[0] = '\0';
      return 0;
    }
    if (k == ' ' && !edSharedText[0]) return 1;
    if (k >= 256 || !typeable(k)) return 1;
  }
}

// ---- stages ----
// 1 back to the meanings, 2 look the word up again, 0 done.
int synonyms(const ThRow& row, int extra) {
  BtnRow* bar = mbtnBarNewMsg(WP_MSG_THES_BUTTONS_S, 0, ScreenLayout[LAY_MENU_ROW], editAttr(), nullptr);
  const int pushed = bar && mbtnBarPush(bar);
  thesShowPrompt();
  char* words[TH_ROW_WORDS + 2] = {};
  int n = 0;
  // At most TH_ROW_WORDS + 1 entries are filled, so the last slot keeps its null.
  for (; n < row.count && n <= TH_ROW_WORDS && row.words[n]; ++n) words[n] = const_cast<char*>(row.words[n]);
  th.listWords = words;
  const int chosen = listRun(words, n, msgGetText(extra ? WP_MSG_THES_EXTRA : WP_MSG_THES_SYNONYMS, nullptr),
                             synonymHook);
  const int highlighted = promptListCurrent >= 0 ? promptListCurrent : 0;
  // The chosen word is put where typed text would be, so the Enter case below serves both.
  if (keyCurrent == K_ENTER && chosen >= 0 && !edSharedText[0] && promptListCurrent >= 0)
    strCopyBounded(edSharedText, sizeof edSharedText, words[promptListCurrent]);
  // It points to a local array, so it must not outlive this call.
  th.listWords = nullptr;
  if (pushed) mbtnBarPop();
  if (bar) mbtnBarFree(bar);
  const char* pick = n ? words[highlighted < n ? highlighted : 0] : "";
  switch (keyCurrent) {
    case K_F2: return 1;
    case K_F3: replaceBy(edSharedText[0] ? edSharedText : pick); return 0;
    case K_F4: setWord(edSharedText[0] ? edSharedText : pick); return 2;
    case K_F6: setWord(th.start); return 2;
    case K_ENTER: case K_F10:
      if (edSharedText[0]) replaceBy(edSharedText);
      return 0;
    default: return 0;
  }
}

int meanings() {
  BtnRow* bar = mbtnBarNewMsg(WP_MSG_THES_BUTTONS_M, 0, ScreenLayout[LAY_MENU_ROW], editAttr(), nullptr);
  const int pushed = bar && mbtnBarPush(bar);
  int result = 0;
  th.selection = 0;
  for (;;) {
    thesShowPrompt();
    putFormatted(WP_MSG_THES_MEANINGS_OF, promptRow(), 1, th.word, nullptr);
    if (pushed) mbtnBarRedraw();
    const int chosen = listRun(th.meanings, th.count, msgGetText(WP_MSG_THES_MEANINGS, nullptr), meaningHook);
    if (chosen >= 0 && keyCurrent == K_ENTER && promptListCurrent >= 0) {
      th.selection = promptListCurrent;
      edSharedText[0] = '\0';
    }
    // Typed text (-1) and the extra row (count) fall back to the first meaning, which keeps the
    // index in range.
    const int sel = th.selection >= 0 && th.selection < th.count ? th.selection : 0;
    const int k = keyCurrent;
    int showSyn = 0, extra = 0;
    if (k == K_ENTER) {
      if (edSharedText[0]) {
        replaceBy(edSharedText);
        result = 0;
        break;
      }
      showSyn = 1;
    } else if (k == K_F2) {
      showSyn = 1;
    } else if (k == K_F3) {
      replaceBy(edSharedText[0] ? edSharedText : th.meanings[sel]);
      result = 0;
      break;
    } else if (k == K_F4) {
      setWord(edSharedText[0] ? edSharedText : th.meanings[sel]);
      result = 1;
      break;
    } else if (k == K_F5) {
      if (th.rows[th.count].count <= 0) {
        msgError(WP_MSG_THES_NO_EXTRA);
        continue;
      }
      putFormatted(WP_MSG_THES_EXTRA_OF, promptRow(), 1, th.word, nullptr);
      th.selection = th.count;
      const int r = synonyms(th.rows[th.count], 1);
      if (r == 1) continue;
      // The synonym stage's 2 is this stage's 1; both mean another look-up.
      result = r == 2 ? 1 : 0;
      break;
    } else if (k == K_F6) {
      setWord(th.start);
      result = 1;
      break;
    } else {
      result = 0;
      break;
    }
    if (showSyn) {
      th.selection = sel;
      const int n = static_cast<int>(std::strlen(th.word) + std::strlen(th.meanings[sel])) + 28;
      const int col = n <= rightCol() - 25 ? rightCol() - 24 : n + 1;
      putFormatted(WP_MSG_THES_SYN_OF, promptRow(), 1, th.word, th.meanings[sel]);
      posText(th.rows[sel]);
      if (col <= rightCol() - 17 && th.pos) putFormatted(WP_MSG_THES_POS, promptRow(), col, th.pos, nullptr);
      const int r = synonyms(th.rows[sel], extra);
      if (r == 1) continue;
      result = r == 2 ? 1 : 0;
      break;
    }
  }
  if (pushed) mbtnBarPop();
  if (bar) mbtnBarFree(bar);
  return result;
}

int closeWords() {
  putFormatted(WP_MSG_THES_CLOSE_TITLE, msgRow(), 1, th.word, nullptr);
  putFormatted(WP_MSG_THES_CLOSE_PROMPT, promptRow(), 1, nullptr, nullptr);
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  char* words[TH_ROW_WORDS + 2] = {};
  const ThRow& row = th.rows[0];
  int n = 0;
  for (; n < row.count && n <= TH_ROW_WORDS && row.words[n]; ++n) words[n] = const_cast<char*>(row.words[n]);
  if (!n) {
    msgError(WP_MSG_THES_NOT_FOUND);
    return 0;
  }
  const int chosen = listRun(words, n, msgGetText(WP_MSG_THES_CLOSE_LIST, nullptr), closeWordsHook);
  if (keyCurrent == K_ENTER && promptListCurrent >= 0) {
    setWord(words[promptListCurrent]);
    return 1;
  }
  if (chosen >= 0 && chosen < n) setWord(words[chosen]);
  return 0;
}

void lookupLoop() {
  thesListWindow();
  const int voice = voiceStateCall(6, 1, 1);
  for (;;) {
    int16_t count = 0;
    th.rows = wpLingCalls.thLookup(th.word, &count);
    th.count = count;
    if (!th.rows || th.count <= 0) {
      msgError(WP_MSG_THES_NOT_FOUND);
      break;
    }
    int again;
    // A first row marked 'C' holds close words for an unknown word instead of a meaning.
    if (th.rows[0].mark == 'C') {
      again = closeWords();
    } else {
      // The last row is the extra one: 4 rows give 3 meanings, and rows[3] is what F5 shows.
      --th.count;
      for (int i = 0; i < th.count && i <= TH_ROWS; ++i) th.meanings[i] = const_cast<char*>(th.rows[i].heading);
      th.meanings[th.count] = nullptr;
      again = meanings();
    }
    if (again != 1) break;
  }
  if (voice) voiceStateReturn();
}

}  // namespace

int wpThesReady() {
  LingState& ls = lingState;
  WpDocRec* d = wpCtx.cx_doc;
  if (!ls.thReady || !d) return 0;
  const int lang = d->dc_lingWordA;
  // Nothing is loaded when the document's, the current and the thesaurus's language agree; a
  // thLanguage of 0 does not count as one.
  if (ls.thLanguage && lang == ls.language && lang == ls.thLanguage) return 1;
  if (!wpLingCalls.setLanguage(lang)) return 0;
  if (ls.thLanguage == ls.language) return 1;
  const int r = wpLingCalls.thOpen();
  if (r == 0) return 1;
  wpLingError(r, 1);
  return 0;
}

void wpThesaurusCmd() {
  WpCursor& cu = wpCtx.cx_cur;
  if (cmdCursor) ++cmdCursor;
  auto endEarly = [] {
    wpSelectionReset();
    wpWinSyncRedraw();
  };
  if (!wpRangeResolve(WP_RANGE_CHARS, 0) || !wpThesReady()) return endEarly();
  if (wpSelKind != WP_SEL_CHAR) {
    msgError(WP_MSG_KIND_REFUSED);
    return endEarly();
  }
  if ((!wpSel.sl_end || wpSel.sl_end == wpSel.sl_start) && wpSel.sl_startCol == wpSel.sl_endCol) return endEarly();
  WpLineNode* startLine = wpSel.sl_start;
  WpLineNode* endLine = wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start;
  const int startCol = wpSel.sl_startCol, endCol = wpSel.sl_endCol;
  const int row = cu.cu_row;
  const int first = wpMarkSave();
  if (!first) return endEarly();
  cu.cu_line = endLine;
  wpPosRecount();
  wpCursorToColumn(endCol);
  const int endMark = wpMarkSave();
  // Done before endMark is tested, so a failed second mark still leaves the cursor where it was.
  wpMarkRestore(first);
  wpCursorSetRow(row);
  if (!endMark) return endEarly();
  wpCtx.cx_findMarker = static_cast<int16_t>(endMark);
  cu.cu_line = startLine;
  wpPosRecount();
  wpCursorToColumn(startCol);
  wpSelectionReset();
  wpSpell.stop = 0;
  wpMarkPassedFwd = wpMarkPassedBack = 0;
  scrClearRows(promptRow(), promptRow());
  scrCursorPush(0);
  wpSpell.lead = wpSpell.trail = 0;
  wpSpell.spellMode = 0;
  // One word is sought, starting from the beginning of the range; when none is found, only the
  // clean-up below runs.
  if (wpSpellNextWord()) {
    wpSpell.highlighted = 1;
    wpSpellMarkWord(1);
    setWord(wpSpell.word);
    std::snprintf(th.start, sizeof th.start, "%s", wpSpell.word);
    lookupLoop();
    // Still set when nothing was replaced, so the mark in the text has to come off here.
    if (wpSpell.highlighted) {
      wpSpellMarkWord(0);
      wpSpell.highlighted = 0;
    }
  }
  // Restoring the end mark moves the cursor, so the present place is marked first and gone back to
  // last. Without that mark the cursor stays at the range's end.
  const int here = wpMarkSave();
  const int hereRow = cu.cu_row;
  wpMarkRestore(endMark);
  if (here) {
    wpMarkRestore(here);
    wpCursorSetRow(hereRow);
  }
  wpCtx.cx_findMarker = 0;
  wpSpell.stop = 0;
  wpMarkPassedFwd = 0;
  scrCursorPop();
  for (int r : {LAY_MSG_ROW, LAY_PROMPT_ROW, LAY_MENU_ROW}) scrFillRow(ScreenLayout[r], scrColorRoles[ROLE_STANDARD]);
  if (!wpWinSyncShow()) wpCoreUp.redisplay(0, 0);
  wpStatusLine();
  msgDescLineDraw();
}
