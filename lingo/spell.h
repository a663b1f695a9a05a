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
  LT_TRIED = 5324,
  LT_ACCENT_CHARS = 8989,
  LT_ACCENT_BASE = 9015,
  LT_ACCENT_DIGIT = 9041,
  LT_ACCENT_CASE = 9067,
  LT_ACCENT_COUNT = 9093,
  LT_JOINTS = 9094,
  LT_FINALS = 10128,
  LT_SPECIAL = 10223,         // eight class bytes
  LT_CLASS_FREE = 10227,      // accepted without case checks
  LT_CLASS_CAPITALS = 10229,  // needs all capitals
  LT_PREFIX_COUNT = 10244,
  LT_TRIED_COUNT = 10245,
  LT_SHIFT_COUNT = 10258,
  LT_JOINT_COUNT = 10260,
};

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
int veResultCheck(int result, const uint8_t* coded, int foldedLen);

// ---- user word lists ----
int saScOpenWorkFile();
int veUserFind(const char* word, int len, int number);
