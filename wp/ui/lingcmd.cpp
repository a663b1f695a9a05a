// The linguistics command of the word processor and its spelling check: the
// engines' start and stop, the error table, the word walk through the text,
// the list file, the replacement of a word and the progress and summary.
// What a reader must not get wrong: the check leaves the cursor where it
// started and removes both cursor markers on every path, and a replacement
// is built in a bounded buffer: one that would not fit is refused with a
// beep, the text unchanged.
#include "wp/model/ctxref.h"
#include "wp/ui/ling.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/textcodec.h"
#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/edit/motion.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"

// Runs the linguistics command from its byte stream and carries out the spelling check over a
// selected range. wpLingCommand picks the sub-operation; for spelling, wpSpellCmd brackets the
// range with cursor markers, then alternates wpSpellNextWord, which gathers a word from the text
// codes, with wpSpellCheckWord, which asks the engine and lists, replaces or opens the dialog. The
// steps talk through wpSpell: wordStart and length say what a replacement covers, stop says the
// end marker was passed, and highlighted with counted tells the loop how to go on. The engines
// must be started and wpSpellReady must succeed before a word is checked.
WpLingCalls wpLingCalls;
WpSpellState wpSpell;
// wpLingEnginesStart sets this when asked for spelling, and wpLingCommand demands it beside
// lingState.spellReady. An engine that runs for hyphenation alone therefore does not open the
// spelling check to the user.
int16_t wpSpellRequested;

void wpLingCallsReset() {
  // The initialiser is positional, so its order must match the members of WpLingCalls. Neighbours
  // of one type, such as scOpen and scClose, could be swapped without an error from the compiler.
  wpLingCalls = WpLingCalls{saSetLanguage, saScInit, saScTerm, saScOpen, saScClose, saScVerify, saScSuggest,
                            saScForgetWord, saScIgnore, saScAddReplacement, saScFindReplacement, saScSaveUserDict,
                            saScAddUserDict, saScCreateUserDict, saScFindUserDict, saScRemoveUserDict, saScAddWord,
                            saHyInit, saHyTerm, saHyOpen, saHyClose, saThInit, saThTerm, saThOpen, saThClose,
                            saThLookup};
}

namespace {

// Peeks at the command stream without moving; lingSkip does the moving. Without a stream the byte
// reads as 0.
int lingByte() { return cmdCursor ? *cmdCursor : 0; }
void lingSkip() {
  if (cmdCursor) ++cmdCursor;
}

// ---- the error table: codes 0 to -24, columns hyphenation, thesaurus, spelling ----
struct LingErrRow {
  int8_t first, last;  // codes, first >= last
  int16_t msg[3];
};
const LingErrRow kLingErrors[] = {
    {0, -4, {2024, 2023, 2022}},     {-5, -5, {2110, 2095, 2110}},    {-6, -6, {2111, 2096, 2111}},
    {-7, -8, {2112, 2023, 2112}},    {-9, -10, {2109, 2023, 2109}},   {-11, -17, {2024, 2023, 2022}},
    {-18, -18, {2105, 2023, 2022}},  {-19, -21, {2024, 2023, 2022}},  {-22, -23, {2108, 2023, 2022}},
    {-24, -24, {2024, 2023, 2022}},
};

// One step right; passing the stop marker sets the stop flag.
int stepRight() {
  // The word walk moves through this function and not through wpCharRight directly, because
  // wpSpell.stop is how it learns that the end of the range lies behind it. The result still tells
  // whether the cursor moved, which is a separate matter: a step can move and set stop at once.
  const int moved = wpCharRight(0);
  if (wpMarkPassedFwd) wpSpell.stop = 1;
  return moved;
}

}  // namespace

// ---- errors and language names ------------------------------------------------------------
int wpLingErrorMsg(int code, int column) {
  // Codes outside the table count as 0 and unknown columns as spelling, so a message always comes
  // back. For example, code -9 gives 2109 in column 2 but 2023 in column 1, and code 5 in column 2
  // gives 2022.
  if (code > 0 || code < -24) code = 0;
  if (column < 0 || column > 2) column = 2;
  for (const LingErrRow& r : kLingErrors)
    if (code <= r.first && code >= r.last) return r.msg[column];
  return kLingErrors[0].msg[column];
}

const char* wpLingLanguageName(int n, char* buffer, int size) {
  if (n >= 1 && n <= LING_LANGUAGES) std::snprintf(buffer, static_cast<size_t>(size), "%s", msgGetText(WP_MSG_LING_LANG_BASE + n, nullptr));
  else std::snprintf(buffer, static_cast<size_t>(size), "%d", n);
  return buffer;
}

static void wpLingShowNamed(int number, int language) {
  char name[64], format[200];
  // The name and the format are copied into local buffers before the message is shown, so the two
  // message texts do not depend on each other.
  wpLingLanguageName(language, name, sizeof name);
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, name);
}

void wpLingError(int code, int column) { wpLingShowNamed(wpLingErrorMsg(code, column), lingState.language); }

void wpLingInitError(int number) {
  // A failed start names the language the document asks for, since lingState.language tells only
  // what the engines were last set to. Without a document the language is 0, which is shown as a
  // digit.
  wpLingShowNamed(number, wpCtx.cx_doc ? wpCtx.cx_doc->dc_lingWordA : 0);
}

// ---- the engines ----------------------------------------------------------------------------
int wpLingOpenBits() { return wpLingOpen(); }

void wpLingEnginesStop(int bits) {
  // One empty slot stands for the whole table being unset, because wpLingCallsReset fills all
  // slots together.
  if (!wpLingCalls.scClose) wpLingCallsReset();  // before the module's first command table
  if (bits & 0x1) {
    wpLingCalls.scClose();
    wpLingCalls.scTerm();
    // Forgetting the document makes the next wpSpellReady miss its short path, so the user
    // dictionaries are loaded again after a restart.
    wpSpell.dictDoc = nullptr;
  }
  if (bits & 0x2) {
    wpLingCalls.hyClose();
    wpLingCalls.hyTerm();
  }
  // Here bit 2 is hyphenation and bit 4 the thesaurus, the reverse of wpLingOpenBits. Do not pass
  // one set of bits for the other.
  if (bits & 0x4) {
    wpLingCalls.thClose();
    wpLingCalls.thTerm();
  }
}

// The start bits are the stop bits moved up by four: 0x10 spelling, 0x20 hyphenation, 0x40
// thesaurus. wpLingEnginesRestart hands one value to both functions, so 0x33 stops and starts
// spelling and hyphenation and leaves the thesaurus alone.
void wpLingEnginesStart(int bits) {
  if (!wpLingCalls.scInit) wpLingCallsReset();
  WpDocRec* d = wpCtx.cx_doc;
  const int16_t* language = d ? &d->dc_lingWordA : nullptr;
  if (bits & 0x10) {
    if (!wpLingCalls.scInit(language)) wpLingInitError(WP_MSG_LING_SC_START);
    wpSpellRequested = 1;
  }
  if (bits & 0x20) {
    if (wpLingCalls.hyInit()) {
      wpCtx.cx_hyphenate = 1;
      if (!wpLingSetLanguage()) {
        msgError(WP_MSG_LING_LANG_FAILED);
        // A refused language is reported but is not left standing as an abort, and the thesaurus
        // still gets its turn below.
        wpCtx.cx_abort = 0;
      }
    } else {
      wpLingInitError(WP_MSG_LING_HY_START);
    }
  } else {
    // When hyphenation is not asked for, the context's switch follows the engine's real state, so
    // it stays on for an engine that was left running.
    wpCtx.cx_hyphenate = lingState.hyReady ? 1 : 0;
  }
  if (bits & 0x40) {
    if (!wpLingCalls.thInit()) wpLingInitError(WP_MSG_LING_TH_START);
  }
}

void wpLingEnginesRestart(int bits) {
  if (!bits) return;
  wpLingEnginesStop(bits);
  wpLingEnginesStart(bits);
}

void wpLingEnginesStopAll() {
  const int open = wpLingOpenBits();
  // Translates the open bits into stop bits by swapping thesaurus and hyphenation. With spelling
  // and hyphenation open the value is 5, and the engines are stopped with 3.
  wpLingEnginesStop((open & 1) | (open & 4 ? 2 : 0) | (open & 2 ? 4 : 0));
}

void wpLingDocFreed(WpDocRec* doc) {
  if (!doc || doc != wpSpell.dictDoc) return;
  if (lingState.spellReady) wpLingCalls.scSaveUserDict(0);
  // wpSpellReady compares document addresses. A pointer kept here could match a new document
  // placed at the same address, which would then be checked with the old one's dictionaries.
  wpSpell.dictDoc = nullptr;
}

// ---- the command ----------------------------------------------------------------------------
void wpLingCommand() {
  // The whole control word is put back at the end, so bits that a sub-operation sets or clears do
  // not outlive the command.
  const uint16_t keepFlags = static_cast<uint16_t>(wpCtx.cx_ctlWord);
  wpCtx.cx_ctlWord = static_cast<int16_t>(wpCtx.cx_ctlWord | 0x84);
  wpSpell.spellMode = wpSpell.listMode = 0;
  const int sub = lingByte();
  if (sub == 3 && (!lingState.spellReady || !wpSpellRequested)) {
    msgError(WP_MSG_LING_NO_SPELL);
  } else if (sub == 2 && !lingState.thReady) {
    msgError(WP_MSG_LING_NO_THES);
  } else {
    switch (sub) {
      case 0: wpLingDictDelete(); break;
      case 1: wpHyphenateCmd(); break;
      case 2: wpThesaurusCmd(); break;
      case 3:
        // spellMode makes the period part of a word in wpSpellIsDelimiter. It is cleared above for
        // each command, so the other sub-operations split words at periods by the character class
        // alone.
        wpSpell.spellMode = 1;
        lingSkip();
        // The byte after the sub-operation selects the mode: 0 writes the unknown words to a list
        // file, anything else corrects them on screen. wpSpellCmd skips this byte itself and, in
        // list mode, reads the file name that follows.
        if (lingByte() == 0) wpSpell.listMode = 1;
        wpSpellCmd();
        break;
      default: break;  // the stream carries 0 to 3; anything else does nothing
    }
  }
  wpCtx.cx_ctlWord = static_cast<int16_t>(keepFlags);
  wpSel.sl_noFlag = wpSel.sl_targetTyped = 0;
}

void wpLingInstall() {
  wpCmdTable[67 - WP_CMD_FIRST] = wpLingCommand;
  wpCmdTable[86 - WP_CMD_FIRST] = wpUdcConvertCmd;
}

// ---- readiness and user dictionaries -------------------------------------------------------
void wpSpellLoadUserDicts() {
  WpDocRec* d = wpCtx.cx_doc;
  // Slots start as not usable, so an empty name and a dictionary the engine refuses both stay at
  // 2. A name without a file becomes 1, and an engine result of zero turns the slot to 0. Without
  // a document the loop does not run and dictDoc becomes null.
  std::memset(wpSpell.slots, 2, sizeof wpSpell.slots);
  for (int i = 0; d && i < WP_LING_DICTS; ++i) {
    const char* name = d->dc_opts.op_texts[i];
    if (!name || !*name) continue;
    FileRec f{};
    if (!fileFindExt(name, 0, msgGetText(WP_MSG_LING_DICT_EXT_RULE, nullptr), &f)) {
      wpSpell.slots[i] = 1;
      continue;
    }
    if (wpLingCalls.scAddUserDict(name)) {
      char format[200];
      std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_LING_DICT_REFUSED, nullptr));
      msgErrorf(format, name);
    } else {
      wpSpell.slots[i] = 0;
    }
  }
  wpSpell.dictDoc = d;
}

// Brings engine, lexicon and user dictionaries in line with the current document and returns 1
// when words can be checked. If language, lexicon and dictionary owner already match, nothing is
// reopened. Otherwise the language is set first, and then either the lexicon is opened or, if it
// fits already, the dictionaries alone are changed.
int wpSpellReady() {
  LingState& ls = lingState;
  WpDocRec* d = wpCtx.cx_doc;
  if (!ls.spellReady || !d) return 0;
  const int lang = d->dc_lingWordA;
  if (lang == ls.language && lang == ls.lexLanguage && wpSpell.dictDoc == d) {
    wpLingCalls.scSaveUserDict(6);
    return 1;
  }
  if (!wpLingCalls.setLanguage(lang)) return 0;
  // ls refers to the live engine state, so this compares the values as they stand after
  // setLanguage.
  if (ls.lexLanguage != ls.language) {
    const int r = wpLingCalls.scOpen();
    if (r) {
      wpLingError(r, 2);
      return 0;
    }
    wpSpellLoadUserDicts();
    return 1;
  }
  // The dictionaries still open may belong to another document, so they are saved before the new
  // ones are loaded. If saving fails nothing is loaded, and dictDoc keeps its old value.
  const int r = wpLingCalls.scSaveUserDict(0);
  if (r == 0) {
    wpSpellLoadUserDicts();
    return 1;
  }
  msgError(r == -9 || r == -10 ? WP_MSG_LING_SAVE_DICTS : WP_MSG_LING_SAVE_OTHER);
  return 0;
}

// ---- the character rules of the walk ---------------------------------------------------------
static int wpSpellLen;  // characters in the word so far

int wpSpellIsDelimiter(int ch) {
  // At 60 characters anything counts as a delimiter. This is what keeps the walk inside s.word,
  // which has room for 60 characters and the zero; a longer run of letters is cut there and the
  // next walk takes up the rest.
  if (wpSpellLen >= WP_SPELL_WORD_MAX) return 1;
  if (ch == '\'' || ch == '-') return 0;
  if (wpSpell.spellMode && ch == '.') return 0;
  const unsigned cls = langClass(static_cast<unsigned char>(ch));
  return (cls & 0x40) || !(cls & 0x606);
}

// Tells whether the code at the cursor, though a word break by wpAtWordBreak, may stand inside a
// word: hidden text, contents and index codes do not split it.
int wpSpellIsTransparent() {
  switch (wpCodeValue(cur().cu_pos)) {
    case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END:
    case 0xF100 + C1_TOC_ON: case 0xF100 + C1_TOC_OFF:
    case 0xF300 + MK_INDEX: case 0xF300 + MK_HIDREF:
      return 1;
    default: return 0;
  }
}

// The character the code at the cursor stands for: the code, a literal
// token's character, a character mark's second payload byte; 0 for others.
static int wpSpellCharAt(const uint8_t* p) {
  if (*p < TK_FIRST) return *p;
  // This reads back the token that wpSpellBuildCodes writes. A bare 233 in the text is a soft
  // hyphen, while TK_CODE, C1_LITERAL, 233, TK_CODE is the character 233.
  if (*p == TK_CODE && p[1] == C1_LITERAL) return p[2];
  // The length test makes sure the second payload byte belongs to this mark before it is read.
  if (*p == TK_MARK && p[2] == MK_LITERAL && p[1] >= 2) return p[4];
  return 0;
}

// A code that a word's return looks back over: filler and what the view hides.
static int wpSpellBackPassable(const uint8_t* p) {
  switch (*p) {
    case TK_FILL: case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END: case TK_HYPH_POS: return 1;
    case TK_CODE: return p[1] == C1_MARKER || p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF || p[1] == C1_ANCHOR;
    case TK_MARK: return p[2] == MK_INDEX || p[2] == MK_HIDREF;
    default: return 0;
  }
}

// ---- the word walk ----------------------------------------------------------------------------
int wpSpellNextWord() {
  WpSpellState& s = wpSpell;
  std::memset(s.word, 0, sizeof s.word);
  wpSpellLen = 0;
  // In spelling mode a period would start a word. After "wait..." the first walk returns "wait."
  // and stops at the second period, and this loop drops the periods left over.
  if (!s.stop)
    while (*cur().cu_pos == '.' && stepRight()) {
    }
  // On to the start of a word.
  for (;;) {
    if (s.stop || wpCtx.cx_abort) return 0;
    const uint8_t* p = cur().cu_pos;
    // Hyphen codes are passed here because they join the parts of a word but cannot begin one.
    if (!wpAtWordBreak() && *p != TK_HYPHEN && *p != TK_SOFTHYPHEN) {
      const int ch = wpSpellCharAt(p);
      if (ch && !wpSpellIsDelimiter(ch)) break;
    }
    if (!stepRight()) return 0;
  }
  s.wordStart = cur();
  s.length = 0;
  // Transparent codes wait here until another word character proves that they lie inside the word.
  // With two letters, a hide code and a letter, the length goes 2, then 3 with the code, then 4; a
  // code after the last letter is not added.
  int passed = 0;
  int numeric = (langClass(static_cast<unsigned char>(wpSpellCharAt(cur().cu_pos))) & 0x600) != 0;
  int n = 0;
  for (;;) {
    if (wpCtx.cx_abort || s.stop) break;
    const uint8_t* p = cur().cu_pos;
    const int c = *p;
    if (c == TK_HYPHEN || c == TK_SOFTHYPHEN) {
      // A word broken at the line end goes on on the next line; every cursor
      // step over the hyphen and the line end counts in the word's length.
      const WpLineNode* line = cur().cu_line;
      if (!stepRight()) break;
      ++s.length;
      while (cur().cu_line == line && !s.stop && stepRight()) ++s.length;
      s.length = static_cast<int16_t>(s.length + passed);
      passed = 0;
      numeric = 0;
      // Still on the same line means that the end marker or the end of the text came first, so the
      // word ends here.
      if (cur().cu_line == line) break;
      continue;
    }
    if (c == 0 || c == TK_EOL || c == TK_SOFT_END) {
      // At a line end the word goes on on the next line when the line ends
      // in a hyphen code, or, at a return, in a forced break.
      const WpCursor at = cur();
      int joined = 0, hyphen = 0;
      while (wpCursorBackCode()) {
        const uint8_t* q = cur().cu_pos;
        if (*q == TK_HYPHEN || *q == TK_SOFTHYPHEN) {
          joined = hyphen = 1;
          break;
        }
        if (*q == TK_SOFT_END) {
          if (c == TK_EOL) {
            joined = 1;
            break;
          }
          continue;
        }
        if (!wpSpellBackPassable(q)) break;
      }
      wpPosRestore(&at);
      if (joined && stepRight()) {
        ++s.length;
        s.length = static_cast<int16_t>(s.length + passed);
        passed = 0;
        if (hyphen) numeric = 0;
        // On a new line the word goes on. If the step stayed on the old line, control falls
        // through and the word ends.
        if (cur().cu_line != at.cu_line) continue;
      }
      // Only noted here, because the word still has to be checked. wpSpellCmd has the engine
      // forget its last word afterwards, so words on either side of a paragraph end are not
      // compared.
      if (c == TK_EOL && (cur().cu_line->ln_flags & LN_PARA_END)) s.paraMark = 1;
      break;
    }
    if (wpAtWordBreak()) {
      if (!wpSpellIsTransparent()) break;
      ++passed;
      if (!stepRight()) break;
      continue;
    }
    s.length = static_cast<int16_t>(s.length + passed);
    passed = 0;
    const int ch = wpSpellCharAt(p);
    if (ch == 0) {
      if (!stepRight()) break;
      continue;
    }
    if (ch == '.' && n > 0 && s.word[n - 1] == '.') break;
    if (wpSpellIsDelimiter(ch)) {
      // A comma or period inside a number does not end it, so "1,250" stays one word while "a,b"
      // stops at "a". The length test is needed again because this rule overrides
      // wpSpellIsDelimiter, which guards the buffer.
      const int keepsNumber = (ch == ',' || ch == '.') && numeric && n < WP_SPELL_WORD_MAX;
      if (!keepsNumber) break;
    }
    // One character that is neither of the numeric classes nor a comma or period ends the number
    // rule for the rest of the word.
    if (!(langClass(static_cast<unsigned char>(ch)) & 0x600) && ch != ',' && ch != '.') numeric = 0;
    s.word[n++] = static_cast<char>(ch);
    wpSpellLen = n;
    ++s.length;
    if (!stepRight()) break;
  }
  s.word[n] = '\0';
  // An abort empties the word, so a part of a word is never handed to the engine.
  if (wpCtx.cx_abort) s.word[0] = '\0';
  return s.word[0] != '\0';
}

// ---- list lines, progress and summaries --------------------------------------------------------
// A line of the list file: a new text file for people to read, so UTF-8
// with LF line ends.
static int wpSpellListPut(const char* line, FileRec* f) {
  std::string out;
  tcToUtf8(line, std::strlen(line), out);
  out += '\n';
  return fileWrite(static_cast<long>(out.size()), out.data(), f);
}

void wpSpellListLine(char* out, int size, int a, int b, int c, int d, const char* word) {
  char pos[48];
  std::snprintf(pos, sizeof pos, "s%d.%d.%d.%d", a, b, c, d);
  std::snprintf(out, static_cast<size_t>(size), "%-11.11s %s", pos, word);
}

void wpSpellProgressShow() {
  char format[160], text[200];
  std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_LING_PROGRESS, nullptr));
  // The total is the sum of both counters, so it is right whether or not wpSpellCmd has already
  // moved sinceShown into checked.
  std::snprintf(text, sizeof text, format, static_cast<int>(wpSpell.checked + wpSpell.sinceShown),
                static_cast<int>(wpSpell.replaced));
  const int col = wpSpell.listMode ? 1 : ScreenLayout[LAY_LAST_COL] - 36;
  scrPutStringEol(text, scrColorRoles[ROLE_STANDARD], ScreenLayout[LAY_DESC_ROW], col < 1 ? 1 : col);
}

static void wpSpellFormatLine(int number, int value, char* out, int size) {
  char format[160];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  std::snprintf(out, static_cast<size_t>(size), format, value);
}

int wpSpellSummaryWrite() {
  FileRec* f = &wpSpell.listFile;
  char line[200];
  // The chained conditions stop the writing at the first failure and carry that failure to the
  // caller, which shows the message.
  int ok = wpSpellListPut("", f) && wpSpellListPut("", f);
  ok = ok && wpSpellListPut(msgGetText(WP_MSG_LING_SUM_TITLE, nullptr), f) && wpSpellListPut("", f);
  wpSpellFormatLine(WP_MSG_LING_SUM_CHECKED, static_cast<int>(wpSpell.checked), line, sizeof line);
  ok = ok && wpSpellListPut(line, f);
  wpSpellFormatLine(WP_MSG_LING_SUM_LISTED, wpSpell.listed, line, sizeof line);
  ok = ok && wpSpellListPut(line, f);
  return ok;
}

void wpSpellSummaryBox() {
  // Seven rows: the top border, the title, a rule, three numbers and the bottom border. A change
  // in the number of lines must change this offset as well.
  const int bottom = ScreenLayout[LAY_LAST_ROW], top = bottom - 6;
  const int left = ScreenLayout[LAY_FIRST_COL], right = ScreenLayout[LAY_LAST_COL];
  const int attr = scrColorRoles[ROLE_PLEASING];
  CellRect r{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
             static_cast<int16_t>(right)};
  void* saved = memAlloc(static_cast<size_t>(scrSaveSize(&r)));
  if (saved) scrSave(saved, &r);
  boxDraw(top, left, bottom, right, attr, 0, 1);
  scrPutString(msgGetText(WP_MSG_LING_SUM_TITLE, nullptr), attr, top + 1, left + 31);
  char line[200];
  line[0] = static_cast<char>(scrGraphChars[GCH_TEE_LEFT]);
  int i = 1;
  // The rule spans the box from border to border. With right - left at 79, cells 1 to 78 are
  // horizontal and cell 79 is the right tee. The second limit leaves room for the tee and the zero
  // in line.
  for (; i < right - left && i < static_cast<int>(sizeof line) - 2; ++i) line[i] = static_cast<char>(scrGraphChars[GCH_HORZ]);
  line[i++] = static_cast<char>(scrGraphChars[GCH_TEE_RIGHT]);
  line[i] = '\0';
  scrPutString(line, attr, top + 2, left);
  const int nums[3] = {WP_MSG_LING_SUM_CHECKED, WP_MSG_LING_SUM_REPLACED, WP_MSG_LING_SUM_ADDED};
  const int vals[3] = {static_cast<int>(wpSpell.checked), wpSpell.replaced, wpSpell.added};
  for (int k = 0; k < 3; ++k) {
    wpSpellFormatLine(nums[k], vals[k], line, sizeof line);
    scrPutString(line, attr, top + 3 + k, left + 7);
  }
  msgInfo(WP_MSG_LING_SUM_KEY);
  keyGet();
  if (saved) {
    scrRestore(saved, &r);
    memFree(&saved);
  } else {
    // Without memory for the cells under the box, the whole display is drawn again instead.
    wpCoreUp.redisplay(1, 1);
  }
}

// ---- highlighting -------------------------------------------------------------------------------
void wpSpellMarkWord(int mode) {
  WpSpellState& s = wpSpell;
  const int keepStop = s.stop;
  const WpWinRec& w = wpCtx.cx_winCopy;
  // Kept between calls, so that the call that removes the mark repaints the same rows that the
  // marking call painted.
  static int rowsKept;
  if (mode == 1 || mode == 2) {
    s.highlighted = 1;
    wpPosRestore(&s.wordStart);
    for (int i = 0; i < s.lead; ++i) wpCharRight(0);
    // Drops the characters outside the checked part: a length of 5 with lead 1 and trail 1 becomes
    // 3. The moves below and a later replacement then cover that part alone.
    s.length = static_cast<int16_t>(s.length - s.lead - s.trail);
    const int middle = w.wr_top + ((w.wr_bottom - w.wr_top) >> 1);
    if (cur().cu_row != middle) wpCursorSetRow(middle);
    // The cursor goes to the end first and then back, so the window is synchronised for both ends
    // of the word and finally rests on its start.
    for (int i = 0; i < s.length; ++i) wpCharRight(0);
    wpWinSyncShow();
    if (mode == 1) {
      wpSelKind = WP_SEL_CHAR;
      wpSel.sl_end = cur().cu_line;
      wpSel.sl_endCol = cur().cu_col;
    }
    const int endRow = cur().cu_row;
    for (int i = 0; i < s.length; ++i) wpCharLeft(0);
    const int moved = wpWinSyncShow();
    if (mode == 1) {
      wpSel.sl_start = cur().cu_line;
      wpSel.sl_startCol = cur().cu_col;
    }
    rowsKept = endRow - cur().cu_row;
    if (rowsKept < 0) rowsKept = 0;
    if (!moved) wpCoreUp.redisplay(0, 0);
    s.wordStart = cur();
    if (mode == 1) wpBlockFlag();
  } else if (wpSel.sl_start) {
    wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  }
  int last = cur().cu_row + rowsKept;
  if (last > w.wr_bottom) last = w.wr_bottom;
  wpCoreUp.redisplayArea(cur().cu_row, last, w.wr_left, w.wr_right, 0);
  s.stop = static_cast<int16_t>(keepStop);
}

// Clears the record of the selection but not the flags on its lines. Those must be removed first,
// since wpSpellMarkWord needs sl_start to find them.
void wpSelectionReset() {
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = wpSel.sl_noRepaint = wpSel.sl_silent = 0;
  wpSelKind = WP_SEL_CHAR;
}

// ---- replacing a word ---------------------------------------------------------------------------
// The codes of a replacement text: font codes around it when the font at its
// end differs, literal tokens for characters of 224 and above, 228 for
// blanks. The length, or -1 when they would not fit the buffer.
static int wpSpellBuildCodes(const char* text, int startFont, int curFont, uint8_t* out) {
  int n = 0;
  const int fonts = startFont != curFont;
  const int need = static_cast<int>(std::strlen(text));
  // The space is added up before a byte is written: 16 for the four font codes, 4 for a literal
  // token, 1 for other characters. Sixty literals take 240 bytes, and with the font codes exactly
  // the 256 that the buffer holds.
  int size = fonts ? 16 : 0;
  for (int i = 0; i < need; ++i) size += static_cast<uint8_t>(text[i]) >= TK_FIRST ? 4 : 1;
  if (size > WP_SPELL_BUILD_MAX) return -1;
  if (fonts) {
    // The pair before the text leads from the font at the word's end to the one at its start, and
    // the pair after it leads back. The new text thus looks like the start of the old word, and
    // the text behind it keeps its font.
    n = wpPutFontCode(out, n, curFont);
    n = wpPutFontCode(out, n, startFont);
  }
  for (const char* t = text; *t; ++t) {
    const uint8_t ch = static_cast<uint8_t>(*t);
    if (ch >= TK_FIRST) {
      out[n++] = TK_CODE;
      out[n++] = C1_LITERAL;
      out[n++] = ch;
      out[n++] = TK_CODE;
    } else {
      out[n++] = ch == ' ' ? static_cast<uint8_t>(TK_BLANK) : ch;
    }
  }
  if (fonts) {
    n = wpPutFontCode(out, n, startFont);
    n = wpPutFontCode(out, n, curFont);
  }
  return n;
}

// Blanks the codes of the old word in place over s.length cursor steps, then inserts the new codes
// behind them; an empty text deletes the word. It works from wordStart, so wpSpellMarkWord must
// have trimmed the word first if only a part of it is to go.
int wpSpellReplaceWord(const char* text) {
  WpSpellState& s = wpSpell;
  WpCursor& cu = cur();
  const uint16_t view = wpCtx.cx_view;
  // The codes are built first: a text that does not fit leaves everything as it was.
  uint8_t codes[WP_SPELL_BUILD_MAX];
  {
    wpPosRestore(&s.wordStart);
    if (*text && wpSpellBuildCodes(text, cu.cu_font, cu.cu_font, codes) < 0) {
      noiseError();
      return 0;
    }
  }
  ++s.replaced;
  wpPosRestore(&s.wordStart);
  WpLineNode* lastLine = cu.cu_line;
  const int startFont = cu.cu_font;
  int font = startFont;
  cu.cu_codeLen = 0;
  wpCursorStep();
  cu.cu_line->ln_flags |= LN_REFORMAT;
  // The length was counted in cursor steps, so the loop must count as the cursor does. Codes that
  // take no step in the current view are passed with counts at 0; counting them would end the loop
  // before the word's last characters.
  int left = s.length;
  while (!wpCtx.cx_abort && left > 0) {
    uint8_t* p = cu.cu_pos;
    const int c = *p;
    int counts = 1;
    if (c < TK_FIRST || c == TK_TAB || c == TK_BLANK || c == TK_JUSTBLANK) {
      wpCodeBlank(p);
    } else if (c == TK_HYPHEN || c == TK_SOFTHYPHEN) {
      *p = TK_SOFT_END;
    } else if (c == TK_FIELD_OPEN || c == TK_FIELD_CLOSE) {
    } else if (c == TK_EOL) {
      if (!wpCursorDown()) break;
      wpLineLoad();
      lastLine = cu.cu_line;
      lastLine->ln_flags |= LN_REFORMAT;
      --left;
      continue;
    } else if (c == TK_CODE) {
      if (p[1] == C1_LITERAL) {
        wpCodeBlank(p);
      } else if (p[1] == C1_FONT) {
        // Font codes stay in the text, since what follows the word depends on them. The last one
        // seen is the font that the new text must lead back to.
        font = p[2];
        counts = 0;
      } else if (p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF) {
        counts = (view & WP_VIEW_TOC) != 0;
      } else {
        counts = 0;
      }
    } else if (c == TK_MARK) {
      if (p[2] == MK_POSITION) {
        counts = !(p[1] >= 5 && p[7] == 251);
        wpCodeBlank(p);
      } else if (p[2] == MK_NOTE) {
        wpCodeBlank(p);
      } else if (p[2] == MK_INDEX) {
        // Index, contents and hidden-text codes take a cursor step only in a view that shows them,
        // so the view flag decides whether they count.
        counts = (view & WP_VIEW_INDEX) != 0;
      } else if (p[2] == MK_HIDREF) {
        counts = (view & WP_VIEW_HIDDEN) != 0;
      } else if (p[2] == MK_LITERAL) {
        wpCodeBlank(p);
      } else {
        counts = 0;
      }
    } else if (c == TK_SOFTHYPHEN_IN) {
      wpCodeBlank(p);
      counts = 0;
    } else if (c == TK_HIDE_ON || c == TK_HIDE_OFF) {
      counts = (view & WP_VIEW_HIDDEN) != 0;
    } else if (c == TK_IDX_END) {
      counts = (view & WP_VIEW_INDEX) != 0;
    } else {
      counts = 0;
    }
    if (c == 0 || c == TK_EOD) break;
    left -= counts;
    wpCursorStep();
  }
  if (!wpCtx.cx_abort && *text) {
    const int n = wpSpellBuildCodes(text, startFont, font, codes);
    // The cursor stays on the code after the word: the text goes in before it.
    if (n > 0 && !wpInsertAtCursor(codes, n)) wpCtx.cx_abort = 1;
  } else if (!wpCtx.cx_abort) {
    // A deleted word takes the blanks and tabs after it along.
    wpPosRestore(&s.wordStart);
    while (cu.cu_line != lastLine && wpCursorDown()) wpLineLoad();
    // Passes filler and font codes and blanks the spaces and tabs between them, so that deleting a
    // word does not leave a double gap. The first other code ends it.
    for (;;) {
      const int c = *cu.cu_pos;
      if (c == TK_FILL || (c == TK_CODE && cu.cu_pos[1] == C1_FONT)) {
        if (!wpCursorStep()) break;
        continue;
      }
      if (c != TK_TAB && c != TK_BLANK && c != TK_JUSTBLANK && c != ' ') break;
      wpCodeBlank(cu.cu_pos);
      if (!wpCursorStep()) break;
    }
    wpPosRestore(&s.wordStart);
    wpCursorNextChar();
  }
  if (!wpCtx.cx_abort) {
    wpCtx.cx_ctlWord = static_cast<int16_t>(wpCtx.cx_ctlWord | 0x80);
    wpCoreUp.reformatAtCursor(1);
    wpCtx.cx_ctlWord = static_cast<int16_t>(wpCtx.cx_ctlWord & ~0x80);
  }
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
  // Both at 0 is the signal to wpSpellCmd that the text was changed: it then neither steps over
  // the word nor counts it.
  s.highlighted = s.counted = 0;
  return 1;
}

// ---- checking one word -----------------------------------------------------------------------------
int wpSpellCheckWord(const char* word) {
  WpSpellState& s = wpSpell;
  s.result = wpLingCalls.scVerify(word);
  if (!s.result || s.result->code == 0) return 1;
  s.lead = s.result->offset;
  s.trail = static_cast<int16_t>(s.result->trailing);
  const int len = static_cast<int>(std::strlen(word));
  // The offsets are limited to the word, so the length computed below cannot be negative and the
  // start stays inside the text. For "'teh'" with lead 1 and trail 1, five characters leave "teh".
  if (s.lead < 0 || s.lead > len) s.lead = 0;
  if (s.trail < 0 || s.lead + s.trail > len) s.trail = 0;
  // A separate buffer is needed because word is s.word itself when wpSpellCmd calls, and s.word is
  // overwritten with the part further down.
  char part[WP_SPELL_WORD_MAX + 1];
  std::snprintf(part, sizeof part, "%.*s", len - s.lead - s.trail, word + s.lead);
  if (s.listMode) {
    // The list shows the position of the checked part, so the cursor goes there for a moment. It
    // must return behind the word, where the next walk begins.
    const WpCursor at = cur();
    wpPosRestore(&s.wordStart);
    for (int i = 0; i < s.lead; ++i) wpCharRight(0);
    const WpCursor& c = cur();
    char line[128];
    wpSpellListLine(line, sizeof line, c.cu_sectNum, c.cu_pageNum, c.cu_pageLine, c.cu_col, part);
    wpPosRestore(&at);
    if (!wpSpellListPut(line, &s.listFile)) {
      char stem[FILE_PATH_MAX], format[200];
      fileGetStem(stem, &s.listFile);
      std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_LING_LIST_WRITE, nullptr));
      msgErrorf(format, stem);
      return 0;
    }
    ++s.listed;
    return 1;
  }
  char repl[VE_REPL_SIZE];
  // A replacement the engine already knows is put in without asking. If it is refused, highlighted
  // is set so that the loop steps over the word and does not stop at it again.
  if (wpLingCalls.scFindReplacement(repl)) {
    wpSpellMarkWord(2);
    if (!wpSpellReplaceWord(repl)) s.highlighted = 1;
    if (wpCtx.cx_abort) return 0;
    wpSpellProgressShow();
    return 1;
  }
  std::snprintf(s.word, sizeof s.word, "%s", part);
  wpSpellDialog();
  return wpCtx.cx_abort ? 0 : 1;
}

// ---- the spelling sub-operation ----------------------------------------------------------------------
void wpSpellCmd() {
  WpSpellState& s = wpSpell;
  WpCursor& cu = cur();
  s.paraMark = 0;
  lingSkip();
  s.listFile = FileRec{};
  s.listFile.handle = -1;
  // The exit for paths before the markers and the screen cursor are set up. Later paths must run
  // through the clean-up at the end of the function.
  auto endEarly = [] {
    wpSelectionReset();
    wpWinSyncShow();
  };
  if (!wpRangeResolve(WP_RANGE_CHARS, 0)) return endEarly();
  if (s.listMode) {
    const char* name = prmString();
    if (!name || !fileBuildName(name, 0, nullptr, &s.listFile)) {
      fileCreateError();
      return endEarly();
    }
    if (fileExists(&s.listFile) && askReplyDefault(msgGetText(WP_MSG_LING_EXISTS, nullptr)) != 1) return endEarly();
    superUp.msgClear();
  }
  if (!wpSpellReady()) return endEarly();
  if (wpSelKind != WP_SEL_CHAR) {
    msgError(WP_MSG_KIND_REFUSED);
    return endEarly();
  }
  if ((!wpSel.sl_end || wpSel.sl_end == wpSel.sl_start) && wpSel.sl_startCol == wpSel.sl_endCol) return endEarly();
  // The list file is created after the other checks, so a refused or empty range does not
  // overwrite an existing file.
  if (s.listMode && !fileCreate(&s.listFile)) {
    msgError(WP_MSG_LING_LIST_CREATE);
    return endEarly();
  }
  // The range is copied because wpSelectionReset clears it before the walk starts.
  WpLineNode* startLine = wpSel.sl_start;
  WpLineNode* endLine = wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start;
  const int startCol = wpSel.sl_startCol, endCol = wpSel.sl_endCol;
  auto closeList = [&] {
    if (s.listFile.flags & FILE_OPEN) fileClose(&s.listFile);
  };
  const int row = cu.cu_row;
  const int first = wpMarkSave();
  if (!first) {
    closeList();
    return endEarly();
  }
  // Moves the cursor to the range's end just to set the second marker there, then returns through
  // the first. A marker moves with the text, so replacements that change the length do not shift
  // the end of the check.
  cu.cu_line = endLine;
  wpPosRecount();
  wpCursorToColumn(endCol);
  const int endMark = wpMarkSave();
  wpMarkRestore(first);
  wpCursorSetRow(row);
  if (!endMark) {
    closeList();
    return endEarly();
  }
  wpCtx.cx_findMarker = static_cast<int16_t>(endMark);
  const int16_t autoPage = wpAutoPaginate;
  s.firstChanged = nullptr;
  cu.cu_line = startLine;
  wpPosRecount();
  wpCursorSetRow(row);
  wpCursorToColumn(startCol);
  wpWinHScroll();
  wpSelectionReset();
  wpStatusPosition();
  s.checked = 0;
  s.sinceShown = s.replaced = s.listed = s.added = 0;
  s.quit = s.stop = 0;
  // The moves made while setting up may have raised these flags; left standing, they would end the
  // walk at its first step.
  wpMarkPassedFwd = wpMarkPassedBack = 0;
  scrCursorPush(0);
  scrClearRows(ScreenLayout[LAY_PROMPT_ROW], ScreenLayout[LAY_PROMPT_ROW]);
  scrClearRows(ScreenLayout[LAY_DESC_ROW], ScreenLayout[LAY_DESC_ROW]);
  wpSpellProgressShow();
  while (!wpCtx.cx_abort && !s.quit && !s.stop) {
    // Looks at the current key and at the keys waiting. A reply other than 1 continues the check,
    // and clearing keyCurrent keeps the same key from asking again.
    if (keyCurrent == WP_KEY_ESC || keyCurrent == KEY_BREAK || keyTake(WP_KEY_ESC) || keyTake(KEY_BREAK)) {
      keyCurrent = 0;
      if (askReplyDefault(msgGetText(WP_MSG_LING_STOP, nullptr)) == 1) break;
    }
    if (s.sinceShown && s.sinceShown % 100 == 0) {
      wpSpellProgressShow();
      s.checked += 100;
      s.sinceShown = 0;
    }
    s.highlighted = s.counted = 0;
    if (!wpSpellNextWord()) break;
    s.counted = 1;
    if (!wpSpellCheckWord(s.word)) break;
    if (s.paraMark) {
      wpLingCalls.scForgetWord();
      s.paraMark = 0;
    }
    // Marking put the cursor back on the word's start, so a word that was left unchanged must be
    // stepped over. A word that was not marked needs no steps, since the walk already ended behind
    // it.
    if (s.highlighted)
      for (int i = 0; i < s.length; ++i) stepRight();
    s.sinceShown = static_cast<int16_t>(s.sinceShown + s.counted);
    if (!s.highlighted && !s.counted) {
      // The moves of an edit can raise the stop flags without the check having reached its end, so
      // they are cleared and the walk decides anew.
      s.stop = 0;
      wpMarkPassedFwd = 0;
      wpLingCalls.scForgetWord();
      if (!s.firstChanged) {
        s.firstChanged = cu.cu_line;
        // Automatic pagination rests while the text is changing. After the loop, one call
        // paginates from the first changed line, and the user's setting is put back before it.
        wpAutoPaginate = 0;
      }
    }
  }
  wpLingCalls.scForgetWord();
  wpSpellProgressShow();
  s.checked += s.sinceShown;
  s.sinceShown = 0;
  wpAutoPaginate = autoPage;
  if (autoPage && s.firstChanged) wpCoreUp.paginate(s.firstChanged);
  const int here = wpMarkSave();
  const int here_row = cu.cu_row;
  // The end marker is released by going to it, so the present place is marked first and restored
  // afterwards, with its screen row. If that marker could not be set, the cursor stays at the end
  // of the range.
  wpMarkRestore(endMark);
  if (here) {
    wpMarkRestore(here);
    wpCursorSetRow(here_row);
  }
  wpCtx.cx_findMarker = 0;
  s.stop = 0;
  wpMarkPassedFwd = 0;
  wpWinSync();
  wpStatusLine();
  scrClearRows(ScreenLayout[LAY_DESC_ROW], ScreenLayout[LAY_DESC_ROW]);
  if (!wpCtx.cx_abort) {
    if (s.listMode) {
      if (!wpSpellSummaryWrite()) {
        char stem[FILE_PATH_MAX], format[200];
        fileGetStem(stem, &s.listFile);
        std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_LING_LIST_WRITE, nullptr));
        msgErrorf(format, stem);
      }
    } else if (s.checked > 1) {
      wpSpellSummaryBox();
    }
  }
  closeList();
  scrCursorPop();
  wpCoreUp.redisplay(0, 0);
  msgDescLineDraw();
}
