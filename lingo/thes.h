// The thesaurus word forms: a query's normalisation with its case pattern,
// its letter codes, the accent variants of its first letter, and the display
// spelling of a headword in code form. All of it is driven by the
// thesaurus file's alphabet and its language table (code page 850 texts).
#pragma once
#include <cstdint>

#include "core/file.h"
#include "lingo/packed.h"

enum {
  TH_ALPHABET_SIZE = 110,
  TH_LANG_TABLE_SIZE = 5160,
  TH_PATTERN_BAD = -40,  // the query holds a character that is not accepted
  TH_CASE_UPPER = 99,    // case marker: every letter upper case
  TH_WORD_MAX = 82,
};

// Offsets in the thesaurus language table.
enum : int {
  TL_RULE_COUNT = 0,
  TL_RULES = 10,          // 16-byte close-key rules
  TL_SEARCH_COUNT = 2930, // alphabet characters searched for letters and '$'
  TL_ACCENT_AFTER = 2932, // X: the accent codes are X+1 to X+n
  TL_ACCENT_COUNT = 2934, // n
  TL_SPELL_COUNT = 2940,
  TL_SPELLINGS = 2942,    // 30-byte spelling entries
  TL_SPELL_MAX = 60,
  TL_ACCENTED = 4742,     // 20 accented input characters
  TL_ACCENT_BASE = 4762,
  TL_ACCENT_CHAR = 4782,
  TL_ACCENT_CASE = 4802,
  TL_ACCENTED_COUNT = 4822,
  TL_PATTERNS = 4823,     // 8-byte case patterns of tags 1 and up
};

// What the word forms read of the open thesaurus, and the query's case
// pattern they set.
struct ThForms {
  const uint8_t* alphabet;  // TH_ALPHABET_SIZE characters, code c at c-1
  const uint8_t* lang;      // TH_LANG_TABLE_SIZE bytes
  int language;             // the file's language number
  int casePattern;          // 0 lower, 1 capitalised, 2 upper, -40 not accepted
};

// Rewrites the query (zero-terminated, code page 850) upper case with each
// accented letter as its base letter and accent character; returns the new
// length and sets the case pattern (the query stays as it was with -40).
int thNormalize(ThForms* tf, char* query, int size);
// Rewrites the normalised query as codes: 0 when every character got one,
// else minus the number without (they stay as they were).
int thEncode(const ThForms* tf, char* query);
// Puts accent variant v (from 1) of the first letter into the normalised
// word; the next variant number, 0 after the last. 0 without change when the
// first letter has no variants (not A, E or O).
int thAccentVariant(char* word, int size, int variant);
// The display spelling of a word in code form (zero-terminated) with case
// marker t (0 lower, -1 first word capitalised, 99 upper, else the table's
// pattern of tag t).
void thSpell(const ThForms* tf, char* out, int size, const uint8_t* word, int t);

// ---- the thesaurus file and its lookup ----
enum {
  TH_HEADER = 168,
  TH_GROUPS = 16,
  TH_RESULT_SIZE = 24576,   // the largest entry's words (255 references) and the close keys
  TH_XREF_CHAIN = 16,       // cross-references followed at most
  TH_MSG_OTHER = 128,       // the row that asks for another word
  TH_ROW_WORDS = 16,
  TH_ROWS = 17,
};

struct ThState {
  FileRec file;
  int16_t open;
  uint8_t header[TH_HEADER];
  int alpha, blocks, blockSize, firstFinal, itemBits, refBits, language;
  int32_t meaningAt, meaningLen, refLen;
  uint8_t alphabet[TH_ALPHABET_SIZE];
  uint16_t* keys;          // 2 a block
  uint16_t* firstNum;      // first headword of each block, from 1
  uint32_t* firstMeaning;  // in items
  uint32_t* firstRef;      // in references
  uint8_t* suffixPool;
  uint16_t* suffixOffs;
  int16_t suffixLen, suffixCount;
  uint8_t* pairs;
  int16_t pairLen;
  uint8_t* lang;           // TH_LANG_TABLE_SIZE
  PackCoding coding;
  uint8_t word[PACK_WORD_MAX];
  uint8_t keyText[8];
  uint8_t block[PACK_BLOCK_MAX + 2];
  int curBlock;
  int loaded;  // the block whose bytes are in block (-1 none)
  ThForms forms;
  // The result summary.
  int groupCount, total;
  char marks[TH_GROUPS + 1];
  int counts[TH_GROUPS + 1];
};

// A row of the meaning table.
struct ThRow {
  const char* heading;
  char mark;
  int16_t count;
  const char* words[TH_ROW_WORDS + 1];
};

// Loads the open file's header and tables: 0, or -11 to -18 for a file that
// cannot be read or lies outside the format's limits.
int saThOpenFile(ThState* ts);
void thClose(ThState* ts);
// Results: see the thesaurus Parts; out holds zero-terminated strings.
int thLookup(ThState* ts, const char* word, char* out, int size, char* xref);
int thFindWord(ThState* ts, const uint8_t* codes, int len);
int thWordByNumber(ThState* ts, uint8_t* out, int n);
int thLocateNumber(ThState* ts, int x);
int thCloseKeys(ThState* ts, const uint8_t* coded, char* out, int size, int* used);

// ---- the thesaurus adapter (texts in Windows-1252 at this edge) ----
int saThInit();
void saThTerm();
int saThOpen();
void saThClose();
ThRow* saThLookup(const char* word, int16_t* count);
ThState* thState();
