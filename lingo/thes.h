// The thesaurus word forms: a query's normalisation with its case pattern,
// its letter codes, the accent variants of its first letter, and the display
// spelling of a headword in code form. All of it is driven by the
// thesaurus file's alphabet and its language table (code page 850 texts).
#pragma once
#include <cstdint>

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
