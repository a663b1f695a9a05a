// The linguistic tools of the word processor: the linguistics command (code
// 67) with its four sub-operations (delete a user dictionary, hyphenate a
// range, the thesaurus, the spelling check), the start and stop of the
// engines, the speech hook and the word-list conversion (code 86).
// What a reader must not get wrong: the engines are reached only through
// wpLingCalls (tests put a fake engine there), and every text that goes into
// the document passes wpSpellReplaceWord, which turns characters of 224 and
// above into literal tokens so that no typed text can become a control code.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "lingo/hyph.h"
#include "lingo/spell.h"
#include "lingo/thes.h"
#include "wp/model/ctx.h"

// ---- the engines, as the word processor calls them -------------------------------------
// Every slot starts at the linguistic adapter's own routine.
struct WpLingCalls {
  int (*setLanguage)(int language);
  int (*scInit)(const int16_t* docLanguage);
  void (*scTerm)();
  int (*scOpen)();
  int (*scClose)();
  SpellCheckResult* (*scVerify)(const char* text);
  char** (*scSuggest)(int16_t* count);
  void (*scForgetWord)();
  int (*scIgnore)();
  int (*scAddReplacement)(const char* replacement);
  char* (*scFindReplacement)(char* buffer);
  int (*scSaveUserDict)(int flags);
  int (*scAddUserDict)(const char* name);
  int (*scCreateUserDict)(const char* name);
  int (*scFindUserDict)(const char* name);
  int (*scRemoveUserDict)(const char* name);
  int (*scAddWord)(const char* name, const char* word);
  int (*hyInit)();
  void (*hyTerm)();
  int (*hyOpen)(int16_t* flag, const int16_t* docLanguage);
  void (*hyClose)();
  int (*thInit)();
  void (*thTerm)();
  int (*thOpen)();
  void (*thClose)();
  ThRow* (*thLookup)(const char* word, int16_t* count);
};
extern WpLingCalls wpLingCalls;
void wpLingCallsReset();

// ---- the spelling check's state ----------------------------------------------------------
enum {
  WP_SPELL_WORD_MAX = 60,
  WP_SPELL_BUILD_MAX = 256,   // the replacement's code buffer
  WP_LING_DICTS = 5,
};
struct WpSpellState {
  WpCursor wordStart;           // cursor at the word (later at its checked part)
  char word[WP_SPELL_WORD_MAX + 1];
  FileRec listFile;
  SpellCheckResult* result;
  int16_t lead, trail;          // characters outside the checked part
  int16_t length;               // cursor steps the word covers
  int16_t listMode, spellMode;
  int16_t stop, quit, highlighted, counted, paraMark;
  int32_t checked;
  int16_t sinceShown;
  int16_t replaced, listed, added;
  int16_t suggestOn;
  WpLineNode* firstChanged;
  WpDocRec* dictDoc;            // the document whose user dictionaries are open
  uint8_t slots[WP_LING_DICTS]; // 0 open, 1 missing, 2 not usable
};
extern WpSpellState wpSpell;
// The spelling-requested flag (the hyphenation adapter clears it when it had
// to start spelling for itself).
extern int16_t wpSpellRequested;

// ---- the command and the engines ---------------------------------------------------------
void wpLingCommand();
void wpLingInstall();
// Message of the error table for an engine code (column 0 hyphenation, 1
// thesaurus, 2 spelling): the number shown.
int wpLingErrorMsg(int code, int column);
void wpLingError(int code, int column);
void wpLingInitError(int number);
// The name of language n (message 1173 + n for 1..13, else its digits).
const char* wpLingLanguageName(int n, char* buffer, int size);
void wpLingEnginesRestart(int bits);
void wpLingEnginesStop(int bits);
void wpLingEnginesStart(int bits);
// The engines' open bits: 1 spelling, 2 thesaurus, 4 hyphenation.
int wpLingOpenBits();
// Stops every engine that is initialised (module exit, failed start).
void wpLingEnginesStopAll();
// The document is freed: when it holds the open user dictionaries they are
// saved and forgotten.
void wpLingDocFreed(WpDocRec* doc);

// ---- the spelling check -------------------------------------------------------------------
int wpSpellReady();
void wpSpellLoadUserDicts();
void wpSpellCmd();
int wpSpellCheckWord(const char* word);
int wpSpellNextWord();
int wpSpellIsDelimiter(int ch);
int wpSpellIsTransparent();
// 1 done; 0 refused (the codes would not fit the build buffer: a beep).
int wpSpellReplaceWord(const char* text);
void wpSpellMarkWord(int mode);
void wpSelectionReset();
void wpSpellProgressShow();
void wpSpellSummaryBox();
int wpSpellSummaryWrite();
// The list line of a word at a position: "%-11.11s %s" of "s%d.%d.%d.%d".
void wpSpellListLine(char* out, int size, int a, int b, int c, int d, const char* word);

// ---- the correction dialog and the user dictionaries --------------------------------------
void wpSpellDialog();
void wpSpellShowProblem(char** list, int code);
// The problem line's text into out.
void wpSpellProblemText(char* out, int size, int code, int suggestOn, int count);
int wpSpellAddToUserDict(const char* word);
void wpLingDictDelete();

// ---- hyphenation ---------------------------------------------------------------------------
int wpLingSetLanguage();
// After the current document or window changed: while hyphenation is on,
// the engines take the current document's language (2002 when they cannot).
void wpLingFollowDocument();
void wpHyphenateCmd();
int wpTblFindFlaggedLine(int mask, int down, int fromRowStart, int useFirstWord);

// ---- the thesaurus ------------------------------------------------------------------------
void wpThesaurusCmd();
int wpThesReady();

// ---- reading aloud and word lists ---------------------------------------------------------
int wpSpeakRange();
void wpSpeakText();
void wpSpeakPutChar(int ch);
int wpSpeakFlush(int kind);
void wpUdcConvertCmd();
// The conversion of a text (zero-ended, changed in place): the sorted words
// without duplicates in order; *longDropped the words over 50 characters.
int wpUdcSplitWords(char* text);
int wpUdcCollectWords(char* text, char** words, int count, int* kept);

// Messages.
enum {
  WP_MSG_LING_CHECKING = 104,
  WP_MSG_LING_REPLACE = 105,
  WP_MSG_LING_STOP = 106,
  WP_MSG_LING_BUTTONS_A = 107,
  WP_MSG_LING_BUTTONS_B = 108,
  WP_MSG_LING_DICT_NAME = 109,
  WP_MSG_LING_UNKNOWN = 111,
  WP_MSG_LING_SUM_TITLE = 122,
  WP_MSG_LING_SUM_CHECKED = 123,
  WP_MSG_LING_SUM_REPLACED = 124,
  WP_MSG_LING_SUM_ADDED = 125,
  WP_MSG_LING_SUM_KEY = 126,
  WP_MSG_LING_PROGRESS = 127,
  WP_MSG_LING_BUTTONS_C = 145,
  WP_MSG_LING_EXISTS = 1004,
  WP_MSG_UDC_LONG = 1018,
  WP_MSG_LING_CREATE_DICT = 1036,
  WP_MSG_LING_CAPS = 1038,
  WP_MSG_LING_REPEAT = 1039,
  WP_MSG_LING_SPLIT = 1040,
  WP_MSG_LING_NO_SUGGEST = 1041,
  WP_MSG_LING_SUM_LISTED = 1042,
  WP_MSG_THES_CLOSE_TITLE = 1051,
  WP_MSG_THES_CLOSE_PROMPT = 1052,
  WP_MSG_THES_CLOSE_LIST = 1053,
  WP_MSG_THES_MEANINGS_OF = 1054,
  WP_MSG_THES_BUTTONS_M = 1055,
  WP_MSG_THES_MEANINGS = 1056,
  WP_MSG_THES_SYN_OF = 1057,
  WP_MSG_THES_POS = 1058,
  WP_MSG_THES_EXTRA_OF = 1059,
  WP_MSG_THES_BUTTONS_S = 1060,
  WP_MSG_THES_EXTRA = 1061,
  WP_MSG_THES_SYNONYMS = 1062,
  WP_MSG_THES_ADJ = 1063,
  WP_MSG_THES_NOUN = 1064,
  WP_MSG_THES_VERB = 1065,
  WP_MSG_THES_OTHER = 1066,
  WP_MSG_LING_DICT_EXT_RULE = 1067,
  WP_MSG_LING_DICT_EXT = 1142,
  WP_MSG_LING_LANG_BASE = 1173,
  WP_MSG_LING_LANG_FAILED = 2002,
  WP_MSG_UDC_MISSING = 2004,
  WP_MSG_UDC_KIND = 2951,  // a word-list name of another kind of file
  WP_MSG_UDC_OPEN_DOC = 2006,
  WP_MSG_UDC_WRITE = 2007,
  WP_MSG_LING_SC_START = 2022,
  WP_MSG_LING_TH_START = 2023,
  WP_MSG_LING_HY_START = 2024,
  WP_MSG_LING_CHANGE_FULL = 2078,
  WP_MSG_LING_IGNORE_FULL = 2079,
  WP_MSG_LING_BAD_DICT = 2080,
  WP_MSG_LING_DICTS_FULL = 2081,
  WP_MSG_LING_DICT_OPEN = 2082,
  WP_MSG_LING_WORD_ADD = 2083,
  WP_MSG_LING_NO_SPELL = 2086,
  WP_MSG_LING_NO_THES = 2087,
  WP_MSG_THES_NOT_FOUND = 2093,
  WP_MSG_THES_NO_EXTRA = 2094,
  WP_MSG_LING_DICT_REFUSED = 2097,
  WP_MSG_LING_SAVE_DICTS = 2109,
  WP_MSG_LING_SAVE_OTHER = 2113,
  WP_MSG_LING_LIST_WRITE = 2117,
  WP_MSG_LING_SAME_WORD = 2159,
  WP_MSG_UDC_TOO_BIG = 2254,
  WP_MSG_LING_LIST_CREATE = 34882,
  WP_MSG_UDC_NO_OPEN = 34889,
  WP_MSG_UDC_NO_MEMORY = 34826,
  WP_MSG_UDC_READ = 34892,
  WP_MSG_LING_DICT_MISSING = 35026,
};
