// The spelling correction dialog and the user dictionaries: the replacement
// line with the engine's suggestions, change-all, ignore-all, delete, adding
// a word to one of the document's five user dictionaries (made on request)
// and the deletion of a user dictionary file.
// What a reader must not get wrong: only files carrying the user-dictionary
// extension are ever deleted, and a slot taken for a new name is given back
// whenever the dictionary is not made or not opened.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <initializer_list>

#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "wp/ui/ling.h"
#include "wp/ui/linglocal.h"

namespace {

// The hooks below test key ranges such as K_F2 to K_F8, so these codes must keep the function keys
// in ascending order.
enum {
  K_F7 = 321, K_F8 = 322,
  K_DELETE_WORD = 759,
};

// The dialog's own state beside WpSpellState.
struct SpellDialog {
  // The array scSuggest returned, null while suggestions are off; nothing here frees it.
  char** list;
  // Zero whenever list is null, so the other functions test count alone.
  int count;
  // Index into list, or -1 when no entry stands for the replacement and only typed text counts.
  int highlighted;
  int promptCol;
  int listTop, listBottom;
  int dictCol;
  int dictNames;  // names listed in the dictionary list
};
// The hooks and key sources are handed no dialog data, so they reach it through this object;
// wpSpellDialog resets it on entry.
SpellDialog dlg;

void clearRow(int row) { scrFillRow(row, scrColorRoles[ROLE_STANDARD]); }

// Message 105 as information; the replacement line starts after it.
void showPrompt() {
  // A result below 1 is replaced by a column worked out from the text: a message of 20 characters
  // gives column 22.
  dlg.promptCol = msgInfo(WP_MSG_LING_REPLACE);
  if (dlg.promptCol < 1) dlg.promptCol = static_cast<int>(std::strlen(msgGetText(WP_MSG_LING_REPLACE, nullptr))) + 2;
}

// Shows the button page that matches the suggestion switch, then the progress line.
int buttonPage;
int buttonsPushed;
void buttonsShow() {
  if (buttonsPushed) {
    // Page 1 belongs to suggestions on, page 0 to suggestions off; with two pages in the ring, one
    // step reaches the other.
    const int want = wpSpell.suggestOn ? 1 : 0;
    if (want != buttonPage) {
      // The pages' rows differ in length: both rows are cleared first, so no
      // letters of the other page are left at their ends.
      clearRow(ScreenLayout[LAY_MENU_ROW]);
      clearRow(ScreenLayout[LAY_DESC_ROW]);
      mbtnBarNextPage();
      buttonPage = want;
    } else {
      mbtnBarRedraw();
    }
  }
  wpSpellProgressShow();
}

// Answers 3 for keys that belong to the typed text and 4 for keys that replaceInput has to judge.
// A space goes to the list only while suggestions exist and nothing is typed yet.
int replaceHook(EdField*) {
  const int k = keyCurrent;
  if (k == K_BACKSPACE) return 3;
  if ((k >= K_F2 && k <= K_F8) || k == K_DELETE_WORD) return 4;
  if (k == ' ') return dlg.count && !edSharedText[0] ? 4 : 3;
  return k < 256 && typeable(k) ? 3 : 4;
}

int wordEditHook(EdField*) {
  const int k = keyCurrent;
  if ((k >= K_F2 && k <= K_F6) || k == K_F8 || k == K_DELETE_WORD) return 4;
  return 3;
}

// The replacement line; also the suggestion list's key source (1: the list
// handles the key, 0: the list ends).
int replaceInput() {
  // Kept on each call, because F2 ends the list and wpSpellDialog then still needs the entry that
  // was highlighted.
  if (dlg.count && promptListCurrent >= 0) dlg.highlighted = promptListCurrent;
  for (;;) {
    edLineScratch(msgRow(), dlg.promptCol, rightCol() - dlg.promptCol, replaceHook);
    int k = keyCurrent;
    if (k == K_F7) {
      // F7 starts the line with the problem word instead of an empty one. A failed edit clears the
      // text and starts over; Escape, Enter, F10 and F8 run on into the tests below.
      const int ok = edLineInput(wpSpell.word, msgRow(), dlg.promptCol, rightCol() - dlg.promptCol,
                                 scrColorRoles[ROLE_STANDARD], wordEditHook);
      k = keyCurrent;
      if (k == K_ESC) {
        // as Escape below
      } else if (!ok) {
        edSharedText[0] = '\0';
        continue;
      } else if (k != K_ENTER && k != K_F10 && k != K_F8) {
        return 0;
      }
    }
    if (k == K_ENTER || k == K_F10) {
      // F10 becomes Enter, so the list and wpSpellDialog have one key to recognise.
      keyCurrent = K_ENTER;
      if (!edSharedText[0]) {
        // Enter on an empty line picks the highlighted suggestion, which is left to the list;
        // without suggestions there is nothing to pick.
        if (dlg.count) return 1;
        noiseError();
        continue;
      }
      dlg.highlighted = -1;
      return 0;
    }
    if ((k >= K_F2 && k <= K_F6) || k == K_DELETE_WORD) return 0;
    if (k == K_F8) {
      if (wpSpell.suggestOn) {
        noiseNotify();
        continue;
      }
      // Only the switch is set here; the K_F8 case of wpSpellDialog changes the button page and
      // fetches the suggestions.
      wpSpell.suggestOn = 1;
      return 0;
    }
    if (k == K_ESC) {
      edSharedText[0] = '\0';
      if (askReplyDefault(msgGetText(WP_MSG_LING_STOP, nullptr)) == 1) {
        wpSpell.quit = 1;
        // With this at 0, the last step of wpSpellDialog leaves out its wpSpellMarkWord call.
        wpSpell.highlighted = 0;
        keyCurrent = K_ESC;
        return 0;
      }
      showPrompt();
      continue;
    }
    // The same split as in replaceHook: whatever is not text goes to the list if there is one, and
    // is refused with a sound otherwise.
    if (dlg.count && (k >= 256 || !typeable(k) || (k == ' ' && !edSharedText[0]))) return 1;
    if (!typeable(k)) noiseNotify();
  }
}

// Takes eight rows at the bottom if they lie wholly below the cursor row, otherwise eight at the
// top. With a last row of 24 and the cursor on row 10, 24 - 7 = 17 exceeds 10 and the list gets
// rows 17 to 24; with the cursor on row 20 it moves to the top.
void listWindow() {
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  if (bottom - 7 > wpCtx.cx_cur.cu_row) {
    dlg.listTop = bottom - 7;
    dlg.listBottom = bottom;
  } else {
    dlg.listTop = top;
    dlg.listBottom = top + 7;
  }
}

}  // namespace

// ---- the problem line ---------------------------------------------------------------------------
void wpSpellProblemText(char* out, int size, int code, int suggestOn, int count) {
  // Codes without a message of their own, 0 included, keep this one.
  int number = WP_MSG_LING_UNKNOWN;
  if (code == -30 || code == -31 || code == -41) number = WP_MSG_LING_CAPS;
  else if (code == -19) number = WP_MSG_LING_REPEAT;
  else if (code == -50) number = WP_MSG_LING_SPLIT;
  std::snprintf(out, static_cast<size_t>(size), "%s", msgGetText(number, nullptr));
  if (suggestOn && count == 0) {
    const char* more = msgGetText(WP_MSG_LING_NO_SUGGEST, nullptr);
    // The addition is joined whole or left out: lengths 40 and 35 make 75 and pass, 40 and 36 make
    // 76 and do not.
    if (std::strlen(out) + std::strlen(more) < 76) std::snprintf(out + std::strlen(out), static_cast<size_t>(size) - std::strlen(out), "%s", more);
  }
}

// Reads dlg.count, so the suggestions must have been fetched before the call.
void wpSpellShowProblem(char** /*list*/, int code) {
  char text[200];
  wpSpellProblemText(text, sizeof text, code, wpSpell.suggestOn, dlg.count);
  scrPutStringEol(text, scrColorRoles[ROLE_STANDARD], ScreenLayout[LAY_PROMPT_ROW], 1);
}

// ---- the dialog -----------------------------------------------------------------------------------
void wpSpellDialog() {
  WpSpellState& s = wpSpell;
  const int attr = scrColorRoles[ROLE_EDITING];
  // The bar is optional: if a page cannot be made or the push fails, pushed is 0 and the dialog
  // runs without buttons.
  BtnRow* page0 = mbtnBarNewMsg(WP_MSG_LING_BUTTONS_A, WP_MSG_LING_BUTTONS_C, ScreenLayout[LAY_MENU_ROW], attr, nullptr);
  BtnRow* page1 = page0 ? mbtnBarNewMsg(WP_MSG_LING_BUTTONS_A, WP_MSG_LING_BUTTONS_B, ScreenLayout[LAY_MENU_ROW], attr, page0) : nullptr;
  const int pushed = page1 && mbtnBarPush(page1);
  const int voice = voiceStateCall(19, 1, 1);
  char word[WP_SPELL_WORD_MAX + 1];
  // F2 compares with this copy and F5 adds it, so neither depends on what happens to s.word
  // meanwhile.
  std::snprintf(word, sizeof word, "%.*s", static_cast<int>(sizeof word - 1), s.word);
  wpSpellMarkWord(1);
  // Read afresh on each call, so suggestions turned on with F8 last for this dialog only.
  s.suggestOn = wpCtx.cx_pref24;
  keyFlush();
  dlg = SpellDialog{};
  dlg.highlighted = -1;
  buttonsPushed = pushed;
  // page1 is the page that was pushed, so buttonsShow steps to the other one if suggestions are
  // off.
  buttonPage = 1;
  buttonsShow();
  listWindow();
  int done = 0, changed = 0;
  // Suggestions are fetched in the first round and after F8; a round that follows an error or a
  // cancelled question reuses the list.
  int lookup = 1;
  while (!done) {
    if (lookup) {
      dlg.count = 0;
      dlg.list = nullptr;
      if (s.suggestOn) {
        msgInfo(WP_MSG_LING_CHECKING);
        int16_t n = 0;
        dlg.list = wpLingCalls.scSuggest(&n);
        dlg.count = dlg.list ? n : 0;
      }
      wpSpellShowProblem(dlg.list, s.result ? s.result->code : 0);
      lookup = 0;
    }
    showPrompt();
    edSharedText[0] = '\0';
    if (s.suggestOn && dlg.count) {
      // promptList draws its keys from replaceInput. Starting at the kept entry brings the user
      // back to it after a refused F2 or a cancelled F5.
      const int chosen = promptList(dlg.list, dlg.highlighted < 0 ? 0 : dlg.highlighted, scrColorRoles[ROLE_PLEASING],
                                    dlg.listTop, ScreenLayout[LAY_FIRST_COL], dlg.listBottom, rightCol(),
                                    replaceInput, dlg.count, nullptr, 0);
      // A suggestion picked with Enter is copied into the edit text, so the switch below handles
      // it like typed text.
      if (keyCurrent == K_ENTER && chosen >= 0 && promptListCurrent >= 0 && !edSharedText[0]) {
        strCopyBounded(edSharedText, sizeof edSharedText, dlg.list[promptListCurrent]);
        dlg.highlighted = -1;
      }
    } else {
      // With no suggestions replaceInput can only return 0, so its result is not tested.
      replaceInput();
      dlg.highlighted = -1;
    }
    if (s.quit) break;
    const int k = keyCurrent;
    switch (k) {
      case K_ENTER: case K_F2: case K_F10: {
        if (dlg.highlighted < 0 && !edSharedText[0]) {
          // The break leaves only the switch; the loop then prompts again, as it does wherever
          // done stays 0.
          noiseError();
          break;
        }
        char text[ED_SHARED_SIZE];
        if (edSharedText[0]) strCopyBounded(text, sizeof text, edSharedText);
        else strCopyBounded(text, sizeof text, dlg.list[dlg.highlighted]);
        int message = 0;
        // F2 also registers the replacement for later occurrences. If that is refused, this
        // occurrence is still replaced, and the message waits until the text has changed.
        if (k == K_F2) {
          if (std::strcmp(text, word) == 0) message = WP_MSG_LING_SAME_WORD;
          else if (wpLingCalls.scAddReplacement(text)) message = WP_MSG_LING_CHANGE_FULL;
        }
        wpSpellMarkWord(0);
        if (!wpSpellReplaceWord(text)) {
          wpSpellMarkWord(1);
          break;  // too long for the text: refused with a beep, the dialog stays
        }
        if (message) msgError(message);
        changed = 1;
        done = 1;
        break;
      }
      case K_F4:
        // Zero means success here; when the engine refuses, the dialog stays open for another
        // choice.
        if (wpLingCalls.scIgnore() == 0) {
          done = 1;
        } else {
          msgError(WP_MSG_LING_IGNORE_FULL);
          buttonsShow();
        }
        break;
      case K_F5:
        // A cancelled or failed addition returns 0, which keeps the dialog open and the count
        // unchanged.
        if (wpSpellAddToUserDict(word)) {
          ++s.added;
          done = 1;
        }
        break;
      case K_F6: case K_DELETE_WORD:
        wpSpellMarkWord(0);
        wpSpellReplaceWord("");
        changed = 1;
        done = 1;
        break;
      case K_F8:
        buttonsShow();
        lookup = 1;
        break;
      default:
        // Other keys that replaceInput lets through, such as F3, close the dialog and leave the
        // text as it is.
        done = 1;
        break;
    }
  }
  buttonsPushed = 0;
  if (voice) voiceStateReturn();
  if (pushed) mbtnBarPop();
  // The two pages are one ring: freeing one frees both.
  if (page1) mbtnBarFree(page1);
  else if (page0) mbtnBarFree(page0);
  for (int r : {LAY_MSG_ROW, LAY_PROMPT_ROW, LAY_MENU_ROW, LAY_DESC_ROW}) clearRow(ScreenLayout[r]);
  wpSpellProgressShow();
  if (superRepaint) wpCoreUp.redisplay(1, 1);
  // After a change the mark is already off, because both changing cases remove it before they
  // touch the text.
  if (!changed && s.highlighted) wpSpellMarkWord(0);
}

// ---- user dictionaries ---------------------------------------------------------------------------
namespace {

// The full path of a dictionary name (default extension of message 1067); 0
// when it does not build.
int dictPath(const char* name, char* path) {
  FileRec f{};
  // A null or empty name yields 0, so callers can pass unused dictionary slots without testing
  // them first.
  if (!name || !*name || !fileBuildName(name, 0, msgGetText(WP_MSG_LING_DICT_EXT_RULE, nullptr), &f)) return 0;
  fileGetPath(path, &f);
  return 1;
}

// 1 when the name builds a file name whose extension is the text of message 1142.
int dictNameOk(const char* name, FileRec* f) {
  if (!name || !*name || !fileBuildName(name, 0, msgGetText(WP_MSG_LING_DICT_EXT, nullptr), f)) return 0;
  char ext[FILE_PATH_MAX];
  fileGetExt(ext, f);
  const char* e = ext[0] == '.' ? ext + 1 : ext;
  return strcasecmp(e, msgGetText(WP_MSG_LING_DICT_EXT, nullptr)) == 0;
}

// Works like replaceHook: an opening space goes to the name list if there is one, text keys stay
// in the line, and the rest return to dictNameInput.
int dictNameHook(EdField*) {
  const int k = keyCurrent;
  if (k == ' ' && !edSharedText[0] && dlg.dictNames) return 4;
  if (k == K_BACKSPACE || typeable(k)) return 3;
  return 4;
}

// Key source for the dictionary list with the meaning replaceInput has: 1 hands the key to the
// list, 0 ends the input. It is also called directly when no names can be listed.
int dictNameInput() {
  for (;;) {
    edLineScratch(msgRow(), dlg.dictCol, rightCol() - dlg.dictCol, dictNameHook);
    const int k = keyCurrent;
    if (k == K_ESC) {
      edSharedText[0] = '\0';
      return 0;
    }
    if (k == K_ENTER || k == K_F10) {
      keyCurrent = K_ENTER;
      if (edSharedText[0]) return 0;
      if (dlg.dictNames) return 1;
      noiseError();
      continue;
    }
    if (dlg.dictNames && (k >= 256 || !typeable(k) || (k == ' ' && !edSharedText[0]))) return 1;
    if (!typeable(k)) noiseNotify();
  }
}

}  // namespace

// Returns 1 only when the word was added. Slot state 0 means the dictionary is open, 1 that it is
// named but must be created first, and 2 that it cannot be used.
int wpSpellAddToUserDict(const char* word) {
  WpSpellState& s = wpSpell;
  WpDocRec* d = wpCtx.cx_doc;
  if (!d) return 0;
  dlg.dictCol = msgInfo(WP_MSG_LING_DICT_NAME) + 1;
  if (dlg.dictCol < 2) dlg.dictCol = static_cast<int>(std::strlen(msgGetText(WP_MSG_LING_DICT_NAME, nullptr))) + 2;
  edSharedText[0] = '\0';
  char names[WP_LING_DICTS][FILE_PATH_MAX];
  char* entries[WP_LING_DICTS + 1] = {};
  // Skipped slots shift the list against the slots: if only slots 1 and 3 are usable, list entries
  // 0 and 1 map to them.
  int slotOf[WP_LING_DICTS] = {};
  int n = 0;
  for (int i = 0; i < WP_LING_DICTS; ++i) {
    const char* name = d->dc_opts.op_texts[i];
    FileRec f{};
    if (s.slots[i] == 2 || !name || !*name) continue;
    if (!fileBuildName(name, 0, msgGetText(WP_MSG_LING_DICT_EXT_RULE, nullptr), &f)) continue;
    char stem[FILE_PATH_MAX];
    fileGetStem(stem, &f);
    std::snprintf(names[n], sizeof names[n], "%s", stem);
    entries[n] = names[n];
    slotOf[n] = i;
    ++n;
  }
  dlg.dictNames = n;
  int chosen = -1;
  if (n) {
    const int bottom = ScreenLayout[LAY_LAST_ROW];
    chosen = promptList(entries, 0, scrColorRoles[ROLE_PLEASING], bottom - 3, ScreenLayout[LAY_FIRST_COL], bottom,
                        rightCol(), dictNameInput, n, nullptr, 0);
    // Typed text overrides the highlighted name, so an entry counts only when Enter came with an
    // empty line.
    if (keyCurrent == K_ENTER && !edSharedText[0] && promptListCurrent >= 0) chosen = promptListCurrent;
    else chosen = -1;
  } else {
    dictNameInput();
  }
  if (keyCurrent == K_ESC) return 0;
  clearRow(msgRow());
  char name[ED_SHARED_SIZE];
  if (chosen >= 0) {
    std::snprintf(name, sizeof name, "%s", d->dc_opts.op_texts[slotOf[chosen]]);
  } else {
    std::snprintf(name, sizeof name, "%s", edSharedText);
    // The list shows bare stems; typing one of them selects that dictionary under its full stored
    // name.
    for (int k = 0; k < n; ++k)
      if (strcasecmp(name, names[k]) == 0) std::snprintf(name, sizeof name, "%s", d->dc_opts.op_texts[slotOf[k]]);
  }
  // A name must build and carry only the user-dictionary extension.
  FileRec typed{};
  if (!dictNameOk(name, &typed)) {
    msgError(WP_MSG_LING_BAD_DICT);
    return 0;
  }
  char want[FILE_PATH_MAX], path[FILE_PATH_MAX];
  if (!dictPath(name, want)) {
    msgError(WP_MSG_LING_BAD_DICT);
    return 0;
  }
  int slot = -1;
  // Full paths are compared without regard to case, so different spellings of one file find the
  // same slot instead of taking a second one.
  for (int i = 0; i < WP_LING_DICTS && slot < 0; ++i)
    if (dictPath(d->dc_opts.op_texts[i], path) && strcasecmp(path, want) == 0) slot = i;
  // Set only when the document had no slot for the name; giveBack therefore leaves dictionaries
  // that were already listed alone.
  int taken = -1;
  auto giveBack = [&] {
    if (taken >= 0) memFree(&d->dc_opts.op_texts[taken]);
  };
  FileRec file{};
  fileBuildName(name, 0, msgGetText(WP_MSG_LING_DICT_EXT_RULE, nullptr), &file);
  const int exists = fileExists(&file);
  if (slot < 0) {
    for (int i = 0; i < WP_LING_DICTS && taken < 0; ++i)
      if (!d->dc_opts.op_texts[i] || !d->dc_opts.op_texts[i][0]) taken = i;
    // No empty slot and a failed copy both end here, before the document has been altered.
    char* copy = taken >= 0 ? memStrDup(name) : nullptr;
    if (!copy) {
      msgError(WP_MSG_LING_DICTS_FULL);
      return 0;
    }
    memFree(&d->dc_opts.op_texts[taken]);
    d->dc_opts.op_texts[taken] = copy;
    slot = taken;
    d->dc_changed = WP_CHANGED;
  } else if (s.slots[slot] == 2) {
    msgError(WP_MSG_LING_WORD_ADD);
    return 0;
  }
  int result = 0;
  // For a slot just taken, its state says nothing about the new name, so taken is tested too.
  if (s.slots[slot] == 0 && taken < 0) {
    result = wpLingCalls.scAddWord(d->dc_opts.op_texts[slot], word) == 0;
    if (!result) msgError(WP_MSG_LING_WORD_ADD);
    return result;
  }
  // A new name whose file already exists skips the question and is only opened.
  if ((s.slots[slot] == 1 && taken < 0) || (taken >= 0 && !exists)) {
    if (askReplyDefault(msgGetText(WP_MSG_LING_CREATE_DICT, nullptr)) != 1) {
      giveBack();
      return 0;
    }
    // The engine calls differ in sense: nonzero is success here, but failure for scAddUserDict and
    // scAddWord.
    if (!wpLingCalls.scCreateUserDict(d->dc_opts.op_texts[slot])) {
      msgError(WP_MSG_LING_DICT_OPEN);
      giveBack();
      return 0;
    }
    clearRow(msgRow());
  }
  if (wpLingCalls.scAddUserDict(d->dc_opts.op_texts[slot])) {
    msgError(WP_MSG_LING_DICT_OPEN);
    giveBack();
    return 0;
  }
  // Marked open only after scAddUserDict succeeded; the slot stays open even if adding the word
  // then fails.
  s.slots[slot] = 0;
  result = wpLingCalls.scAddWord(d->dc_opts.op_texts[slot], word) == 0;
  if (!result) msgError(WP_MSG_LING_WORD_ADD);
  return result;
}

void wpLingDictDelete() {
  if (cmdCursor) ++cmdCursor;
  const char* param = prmString();
  FileRec f{};
  // The extension test must stay ahead of fileDelete, since the name comes straight from the
  // command's parameter.
  if (!param || !dictNameOk(param, &f)) {
    msgError(WP_MSG_LING_BAD_DICT);
    return;
  }
  if (!fileExists(&f)) {
    char upper[FILE_PATH_MAX], format[200];
    std::snprintf(upper, sizeof upper, "%s", param);
    for (char* p = upper; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_LING_DICT_MISSING, nullptr));
    msgErrorf(format, upper);
    return;
  }
  char path[FILE_PATH_MAX], other[FILE_PATH_MAX];
  fileGetPath(path, &f);
  // The engine lets go of the dictionary before its file is deleted.
  if (lingState.spellReady && wpSpellRequested && wpLingCalls.scFindUserDict(path)) wpLingCalls.scRemoveUserDict(path);
  if (WpDocRec* d = wpSpell.dictDoc) {
    for (int i = 0; i < WP_LING_DICTS; ++i)
      if (dictPath(d->dc_opts.op_texts[i], other) && strcasecmp(other, path) == 0) {
        // The name stays in the document; state 1 makes the next addition offer to create the file
        // again.
        wpSpell.slots[i] = 1;
        break;
      }
  }
  fileDelete(&f);
}
