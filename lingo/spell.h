// The linguistic adapter layer and the spelling service behind it: the one
// linguistic state of the program, the choice of language, the spelling
// lexicon (its file, loader and word lookup), the verifier and the spelling
// adapter the word processor calls. Words reach the engines in code page 850;
// the adapters take the program's Windows-1252 text and convert at the edge.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "lingo/packed.h"

enum {
  LING_LANGUAGES = 13,
  LING_MSG_BASE_NAME = 1156,  // + language: the dictionary base name
  LING_MSG_BAD_LANGUAGE = 2084,
  LING_MSG_USER_DICT_EXT = 1067,
  LING_DICT_FOLDER = 4,       // the program's sub-folder of dictionaries
  LING_WORK_NAME_SIZE = 521,
  LEX_HEADER_SIZE = 196,
  LEX_LANG_TABLE_SIZE = 10264,
  LEX_BIGRAM_MAX = 2450,
  LEX_SUFFIX_MAX = 600,
  LEX_PAIR_MAX = 50,
  LEX_POOL_MAX = 8000,
  LEX_TAGS_MAX = 1000,
  LEX_OFFSETS_MAX = 2000,
  LEX_LINKS_MAX = 2202,
  LEX_ALPHA_MAX = 35,
  VE_WORD_SIZE = 82,          // the verifier's word buffers
  VE_IGNORE_SIZE = 500,
  VE_REPL_SIZE = 1000,
  VE_USER_AREA_MAX = 500,
  VE_TRIED_MAX = 20,
  VE_TRIED_SIZE = 65,
  LING_CANDIDATES = 20,
  LING_CANDIDATE_SIZE = 84,
  LING_USER_DICTS = 5,
  LING_USER_NAME_SIZE = 260,
};

// Offsets in the language table.
enum : int {
  LT_TAIL_COUNT = 34,
  LT_TAILS = 4924,            // 10-byte tail endings of language 7
  LT_TRIED = 5324,
  LT_ACCENT_CHARS = 8989,
  LT_ACCENT_BASE = 9015,
  LT_ACCENT_DIGIT = 9041,
  LT_ACCENT_CASE = 9067,
  LT_ACCENT_COUNT = 9093,
  LT_JOINTS = 9094,
  LT_RULES = 42,              // 21-byte ending rules
  LT_VARIANTS = 1722,         // 21-byte ending variants, numbered from 1
  LT_REWRITES = 2877,         // 12-byte rewrite entries, numbered from 1
  LT_FINAL_RULES = 3201,      // first and last rule of each final code
  LT_BARRED = 3222,           // 6-byte barred-ending records
  LT_RANGES = 3288,           // 4-byte class ranges
  LT_SHIFTS = 3688,           // 4-byte class shifts
  LT_FIXED = 3908,            // 8-byte fixed endings
  LT_ENDING_SETS = 4644,      // 40-byte ending sets
  LT_BARRED_TEXT = 9518,
  LT_FINALS = 10128,
  LT_STEM_CHANGE = 10250,
  LT_ENDING_STATE = 10252,
  LT_EXTRA_STATE = 10254,
  LT_SPECIAL = 10223,         // eight class bytes
  LT_CLASS_FREE = 10227,      // accepted without case checks
  LT_CLASS_CAPITALS = 10229,  // needs all capitals
  LT_PREFIXES = 3996,         // 10-byte prefix texts (language 7)
  LT_PREFIX_COUNT = 10244,
  LT_GE_POSITION = 10248,     // the place of the removed 0D 0B (language 7)
  LT_TRIED_COUNT = 10245,
  LT_SHIFT_COUNT = 10258,
  LT_JOINT_COUNT = 10260,
  LT_STEM_RECORDS = 4476,     // 4-byte stem-change records (language 7)
  LT_STEM_TEXTS = 9728,       // stem texts bounded by code 03 (language 7)
  LT_STEM_REPL = 9927,        // replacement texts, addressed from here plus 1 and up
  LT_ELISION = 10233,         // language 5: letters after an elided form
  LT_ELISION_TRIED = 10234,   // language 5: the four letters tried after an elided word
};
constexpr int LT_STEM_RECORDS_MAX = (4644 - 4476) / 4;
constexpr int LT_STEM_TEXT_ROOM = 200;
constexpr int LT_STEM_REPL_ROOM = 200;

// Entries of the language table's ending sections.
constexpr int LT_RULES_MAX = 80;
constexpr int LT_VARIANTS_MAX = 55;
constexpr int LT_REWRITES_MAX = 27;
constexpr int LT_FINALS_MAX = 10;
constexpr int LT_BARRED_MAX = 11;
constexpr int LT_RANGES_MAX = 100;
constexpr int LT_FIXED_MAX = 11;
constexpr int LT_ENDING_SETS_MAX = 7;

// The frequent-word table: words found in the lexicon, kept sorted in a
// linked chain with a skip index; word 0 starts the chain and word 1 ends it.
struct FrequentWords {
  uint16_t* links;    // K + K/S entries: next word; then the skip index
  uint16_t* offsets;  // K entries: start of each word in the pool
  int16_t capacity;   // K
  int16_t linkCount;  // K + K/S
  int16_t step;       // S
  int16_t lastSkip;   // last index of the skip index
  int16_t before;     // insertion point: the word before and after
  int16_t after;
  int16_t count;      // E
  int16_t used;       // P, pool bytes used
  uint8_t* tags;      // K entries
};

struct TriedForm {
  uint8_t kind;     // 'A' looked up, 'B' derived by a fixed ending
  uint8_t text[61];
  uint8_t group;    // ending-rule group, 99 none
  uint8_t state;
  uint8_t result;
};
static_assert(sizeof(TriedForm) == VE_TRIED_SIZE);

struct VerifierState {
  int16_t language;
  // The lexicon.
  FileRec lexFile;
  int16_t lexOpen;
  int16_t alpha, blocks, blockSize, firstFinal, prefixWidth;
  int16_t maxWord, maxUserWord, userArea, freqBytes, blockWindow, capsThreshold, extraBits;
  char corrText[10];
  char infoText[40];
  uint16_t* bigrams;     // A x A entries and one more: the number after the last word
  uint16_t* blockKeys;   // N x 2
  uint16_t* blockNums;   // N
  int32_t blockArrays;   // entries the two block arrays hold
  uint8_t* suffixPool;
  int16_t suffixLen;
  int16_t suffixCount;
  uint8_t* pairs;
  int16_t pairLen;
  uint8_t* freqPool;
  uint8_t* blockBuf;     // 516 bytes: the block read from the file
  // The word being checked.
  char trimmed[VE_WORD_SIZE];
  char lastWord[VE_WORD_SIZE];
  char pattern[VE_WORD_SIZE];
  int16_t caseClass;
  int16_t wordOffset;
  int16_t wordLength;
  int16_t following;     // 0 period, 1 '?', 2 '!', negative other
  int16_t hyphenMarks;
  int16_t hyphenPos;
  int16_t apostrophePos;
  int16_t lastResult;
  int16_t hyphenMode;
  int16_t foundLength;
  int16_t matchLength;
  // French texts (languages 3 and 4): the elision kind of the part (-1 none),
  // its inversion state, and the last form looked up among the frequent words.
  int16_t elisionKind;
  int16_t inversion;
  uint8_t lastForm[VE_WORD_SIZE];
  int16_t lastFormLen;
  // Options fixed by saScInit.
  int16_t reportRepeats;
  int16_t splitParts;
  int16_t corrSet;
  int16_t corrSwitch;
  int16_t userLimit;
  int16_t prevFollowing;
  // The user's word lists.
  char* ignore;          // VE_IGNORE_SIZE bytes
  char* repl;            // VE_REPL_SIZE bytes
  int16_t replUsed;
  uint8_t* userMem;      // user-word area (VE_USER_AREA_MAX + 1)
  FileRec workFile;
  int32_t workLength;    // data length up to and including the end byte
};

// One correction candidate: value x 10 + capitalisation class, and the
// display spelling (code page 850).
struct CorrCandidate {
  int16_t score;
  char text[82];
};
static_assert(sizeof(CorrCandidate) == LING_CANDIDATE_SIZE);

struct SpellCheckResult {
  int16_t code;
  int16_t offset;
  uint16_t trailing;
};

struct LingState {
  int16_t language;         // current language, 0 none
  int16_t lexLanguage;      // language whose lexicon is open
  int16_t thLanguage;
  int16_t spellReady;
  int16_t thReady;
  int16_t defaultLanguage;
  int32_t sizedBlocks;      // block count the spare arrays are sized for
  uint16_t* spareKeys;      // count x 4 bytes
  uint16_t* spareNums;      // count x 2 bytes
  VerifierState* ver;
  FrequentWords* freq;
  ExpandedBlock* block;
  uint8_t* langTable;       // LEX_LANG_TABLE_SIZE bytes
  uint8_t* candidates;      // 20 x 84
  char** candidateList;     // 21 pointers
  char** userNames;         // 5 pointers
  char* userSlots;          // 5 x 260
  SpellCheckResult* result;
  char* workName;           // 521 bytes, the word processor's
  char baseName[64];
  int32_t hyReady;
  int32_t hyLanguage;
};

extern LingState lingState;

// ---- the adapter layer ----
// The word processor's start hands over its 521-byte work-file name buffer
// and the preset language.
void lingSetWorkName(char* buffer);
void lingSetDefaultLanguage(int language);
int saSetLanguage(int language);

// ---- the spelling adapter ----
// doc: the document's language field, or null for the default language.
int saScInit(const int16_t* docLanguage);
void saScTerm();
int saScOpen();
int saScClose();
// text in Windows-1252.
SpellCheckResult* saScVerify(const char* text);
char** saScSuggest(int16_t* count);
void saScForgetWord();
int saScIgnore();
void saScIgnoreClear();
void saScReplClear();
int saScAddReplacement(const char* replacement);
char* saScFindReplacement(char* buffer);
int saScSaveUserDict(int flags);
// The last checked word, in Windows-1252 (buffer of VE_WORD_SIZE bytes).
char* saScLastWord(char* buffer);

// ---- the lexicon ----
int saScOpenLexicon();
int lexLoadResident(FileRec* f);
int lexSizeBlockArrays(int count);
int veLexFind(uint8_t* word, int len);
int veFreqFind(const uint8_t* word, int len);
int veFreqAdd(const uint8_t* word, int len, int tag);
// Reads of lexicon blocks since the lexicon opened (for tests and tuning).
extern long lexBlockReads;

// ---- the verifier (texts in code page 850) ----
int veVerify(const char* text);
int veTrimWord(const char* text);
int veFoldWord(char* buffer);
int veEncodeWord(uint8_t* buffer);
int veLookup(const char* typed, int typedLen, char* folded, int* foldedLen);
int veFindForm(const uint8_t* form, int len, int group, int mode);
// The case and class checks of a found result; folded is the folded word
// (capitals and accent digits) or null.
int veResultCheck(int result, const uint8_t* folded, int foldedLen);

// Languages 7 and above: marks the first compound joint of the language
// table that stands well inside the word (the word is changed: the joint's
// last letter becomes '-', the next a capital); 1 when one was marked.
int veCompoundMark(char* word, int len);

// The tried forms of the current word.
int veTriedCount();
TriedForm* veTriedAt(int i);
// Empties the tried forms.
void veTriedClear();
// Appends a tried form (kind 'A' or 'B') with the current ending state; 0
// when the list is full or the form too long.
int veTriedAppend(int kind, const uint8_t* form, int len, int group, int result);

// ---- rules of particular languages (folded words) ----
// Languages 3 and 4: an inverted pronoun after the word's first hyphen. 0 with
// the word cut before the hyphen when a pronoun was taken off (*inversion -1
// or -2), the first final code for a form accepted whole, or a refusal.
int veFrenchInversion(char* folded, int* flen, int16_t* inversion);
// Languages 3 and 4: an elided word before the apostrophe. *decided 1 with
// the result; else the rest replaces the word (offset and length moved).
int veFrenchElision(char* folded, int* flen, int* decided);
// Language 3: the next attempt (numbered from 0) at a part typed with
// capitals (case class 1 or 2) in small letters with an accented e or vowel:
// 1 with the text (code page 850) in out, 0 when no attempt is left.
int veFrenchAccentAttempt(const char* typed, int len, int caseCls, int attempt, char* out);
// Languages 3 and 4: the form check of a found result r on the coded word
// (its length n): r, or a refusal by the elision kind and inversion state.
int veFrenchFormCheck(int r, const uint8_t* coded, int n);
// The next accent attempt (numbered from 0) of languages 6, 7 and 8 on a folded
// word that was not found: 1 when the word was changed for another look-up.
int veAccentAttempt(char* folded, int flen, int attempt, const char* typed);

// Language 5: an elided form (a word with an apostrophe; typed as typed,
// folded and coded its folded and coded forms). *decided 1 with the result;
// else the word after the apostrophe replaces the part (folded, *flen, the
// word offset and length moved).
int veItalianElision(const char* typed, int typedLen, char* folded, int* flen, const uint8_t* coded, int* decided);
// Language 5: the trailing-code rules on a coded word not found otherwise:
// a found tag or -500.
int veItalianTrailing(const uint8_t* w, int n);

// Language 8: the stem adjustment that the rule flags 1, 2 and 4 allow on a
// coded stem: its state (1, 2 or 4) with the adjusted stem in out, or 0.
int veStemAdjust(const uint8_t* stem, int len, int flags, uint8_t* out, int* outLen);

// Language 7: 1 when a found class needs a capital in a word typed in small
// letters (not after a hyphen); lastCode is the word's last code.
int veGermanNeedsCapital(int cls, int lastCode);
// Language 7: the capitalisation pattern p (1 to 10) checked on the case
// pattern of the word, which the check leaves changed: 1 shown, 0 not.
int veCasePatternCheck(int p, char* pattern);
// Language 7: the case letters (one a code) of a candidate by pattern p; a
// pattern outside 1 to 10 leaves out as it was.
void veSetCasePattern(int p, const uint8_t* coded, int len, char* out);

// Language 7: the 0D 0B prefix of a coded word (zero-terminated at *len) in
// lookup mode 0: removed at the word's start or after a text of the prefix
// list, its place (from 1) kept as the 0D 0B position; in mode 1 nothing
// changes. Returns the position.
int veGePrefix(uint8_t* w, int* len, int mode);

// Language 7: the stem-change position of a coded word (from 1; 0 none):
// the umlaut code 04 of its last run of vowel codes.
int veStemChangePosition(const uint8_t* w, int n);

// Language 7: ELEN and EREN lose their second E, LEN and REN after another
// consonant become ELN and ERN; returns the new length of the coded form.
int veShortenEnding(uint8_t* w, int n);
// Language 7, lookup mode 0: ZU (20 1B) after a text of the prefix list
// taken out and the form looked up with group 16; a tag of class 2 or 5.
int vePrefixInfix(const uint8_t* w, int n, int mode);

// Language 7, lookup mode 0: the stem change of the word's last vowel run
// (the stem texts and their records) with 0B 14 appended, looked up with
// group 11: a tag of class 4 to 8, or -1.
int veStemChangeRule(const uint8_t* w, int n, int mode);

// Language 7: the tail-ending rule on a coded word: a found tag (F + its
// class) or -1.
int veTailEnding(const uint8_t* w, int n, int mode);

// ---- ending rules ----
// Rules first to last (numbers from 0) over a coded word: a found tag or -1.
int veSuffixAnalyse(const uint8_t* word, int len, int first, int last, int mode);
// One rule on a stem: a found tag, -1, or 0 with *rule set to continue from.
int veSuffixRule(uint8_t* stem, int* len, int group, int endingLen, int mode, int* rule);
int veClassAllowed(int group, int tag);
// Language 7, rules with flag 8: the infix 0F 0D taken out of the word (at its
// start, or after a text of the prefix list) and the rule applied to the
// rest: a found tag, or -1 with the states reset. A failed rule may have moved
// *rule to the rule the analysis goes on with.
int veInfixRule(uint8_t* w, int* len, int group, int endingLen, int mode, int* rule);
int veAddBaseForms(const uint8_t* stem, int len, int key);
// 1 when every number and offset of the language table's ending sections
// points inside the table.
int veEndingTablesFit(const uint8_t* lt);

// ---- user word lists ----
int saScOpenWorkFile();
int veUserFind(const char* word, int len, int number);
// User dictionaries by name (the user-dictionary extension rule applies);
// words in Windows-1252. Results as the spelling adapter's.
int saScCreateUserDict(const char* name);
int saScFindUserDict(const char* name);
int saScUserDictCount();
void saScClearUserDicts(int k);
int saScAddUserDict(const char* name);
int saScRemoveUserDict(const char* name);
int saScAddWord(const char* name, const char* word);
// Engine operations (words in code page 850).
int veUserAdd(const char* word, int len, int number);
int veUserFlush();
int veUserSave();
// Merges two sorted lists (second may be empty) into target; mode 0 gives
// each line of that list the tag 0x10, mode 1 keeps the lines as they are.
// 0, -1/-2 a list not opened, -3 no output, -4 not written, -5 a list that
// cannot be read (a line longer than the merge buffer).
int userListMerge(const char* first, const char* second, const char* target, int mode1, int mode2);

// ---- block access for the correction engine ----
// The block where a coded word would stand.
int veBlockSearch(const uint8_t* word, int len);
// Running numbers on their circle: a after b.
bool veAfter(long a, long b);
// Makes block n the expanded block, positioned on the word's group: -1 when
// it cannot be read (the block is then not loaded), else saExpandBlock's
// result.
int coLoadBlock(const uint8_t* word, int n);

// ---- the correction engine (texts in code page 850) ----
// Candidates for the word the verifier checked last; their number (0 to 20).
int coSuggest(CorrCandidate* list);
int coInsert(CorrCandidate* list, int value, int* count, const char* text, int cls);
int coAdmit(CorrCandidate* list, int value, int* count, const uint8_t* word, int len, int code);
int coSpell(char* out, const uint8_t* word, int len, int caseMode);
int coClassOf(int r);
int coReplaceFirst(uint8_t* out, const uint8_t* word, const uint8_t* pattern, const uint8_t* repl, int wordLen,
                   int patternLen, int replLen);
int coSimilarSearch(const uint8_t* word, int len, int mode, int* count, CorrCandidate* list);
int coUserWords(const uint8_t* word, int len, int* count, CorrCandidate* list, const char* typed);
int coCollapse(const uint8_t* s, int n, uint8_t* out);
// Applies the skeleton rules to a collapsed form (at most 64 applications).
int coSkeleton(const uint8_t* collapsed, int n, uint8_t* out);
int coSkeletonDistance(const uint8_t* s, int sl, const uint8_t* t, int tl);
// -1 rejected, 0 dissimilar, else twice the matched letters.
int coSimilarity(const uint8_t* word, int wordLen, const uint8_t* cand, int candLen, int* twiceH, int* aligned,
                 int* weak);
