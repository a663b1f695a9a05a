// The thesaurus word forms on a language table of our own: the query's case
// pattern and normal form, its codes, the accent variants of a first letter
// and the display spelling by case marker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "lingo/thes.h"

namespace thforms_test {

// Alphabet: ". - # '" (code 3, '#', is a marker no word holds), A to Z, '$',
// then the accent characters 1 to 3 (X = 31).
struct ThFormsTable {
  // A character's code is its place in the alphabet counted from 1: the full stop is 1, A is 5, Z
  // is 30, '$' is 31 and accent 1 is 32.
  uint8_t alphabet[TH_ALPHABET_SIZE] = {};
  uint8_t lang[TH_LANG_TABLE_SIZE] = {};
  int spellings = 0;
  // Appends a 30-byte entry: the capital spelling at 0, the small one at 14, both zero-terminated,
  // then the code and the accent's code at 28 and 29. The count in the table is brought up to date
  // each time.
  void spelling(const char* upper, const char* lower, int code, int accent) {
    uint8_t* e = lang + TL_SPELLINGS + 30 * spellings++;
    std::strcpy(reinterpret_cast<char*>(e), upper);
    std::strcpy(reinterpret_cast<char*>(e + 14), lower);
    e[28] = static_cast<uint8_t>(code);
    e[29] = static_cast<uint8_t>(accent);
    memPutShort(lang + TL_SPELL_COUNT, spellings);
  }
  ThFormsTable() {
    const std::string a = ".-#'ABCDEFGHIJKLMNOPQRSTUVWXYZ$123";
    std::memcpy(alphabet, a.data(), a.size());
    // 31 is the four marks, the 26 letters and '$'; the accent characters begin right after it.
    memPutShort(lang + TL_SEARCH_COUNT, 31);
    memPutShort(lang + TL_ACCENT_AFTER, 31);
    memPutShort(lang + TL_ACCENT_COUNT, 3);
    spelling(" ", " ", 1, 0);
    spelling("-", "-", 2, 0);
    spelling("'", "'", 4, 0);
    // E is code 9 (5 + 4) and accent 1 is code 32 (31 + 1); together they display as one
    // character.
    spelling("\x90", "\x82", 9, 32);  // E with accent 1
    for (int c = 0; c < 26; ++c) {
      const char u[2] = {static_cast<char>('A' + c), 0}, l[2] = {static_cast<char>('a' + c), 0};
      spelling(u, l, 5 + c, 0);
    }
    // Accented input: e acute, small and capital.
    lang[TL_ACCENTED] = 0x82;
    // Parallel arrays under one index: 0x82 at index 0 stands for E, accent 1, small; 0x90 at
    // index 1 is the same letter as a capital.
    lang[TL_ACCENT_BASE] = 'E';
    lang[TL_ACCENT_CHAR] = '1';
    lang[TL_ACCENT_CASE] = 'L';
    lang[TL_ACCENTED + 1] = 0x90;
    lang[TL_ACCENT_BASE + 1] = 'E';
    lang[TL_ACCENT_CHAR + 1] = '1';
    lang[TL_ACCENT_CASE + 1] = 'U';
    lang[TL_ACCENTED_COUNT] = 2;
    std::memcpy(lang + TL_PATTERNS, "UU", 2);  // tag 1
  }
  // The result points into this table's arrays, so the table must outlive it.
  ThForms forms() { return ThForms{alphabet, lang, 1, 0}; }
};

// Pattern 0 is lower case, 1 a leading capital, 2 all capitals. In a query of several parts the
// last one settles it here: NEW-york gives 0, new York gives 1. A refused query stays as typed.
TEST(ThesaurusForms, NormalFormAndCasePattern) {
  ThFormsTable t;
  struct Case {
    const char* query;
    const char* normal;
    int pattern;
  } cases[] = {
      {"house", "HOUSE", 0},
      {"House", "HOUSE", 1},
      {"HOUSE", "HOUSE", 2},
      {"jack-in-the-Box", "JACK-IN-THE-BOX", 1},
      {"NEW-york", "NEW-YORK", 0},
      {"new York", "NEW YORK", 1},
      {"McDonald", "MCDONALD", 0},  // no part decides: lower case
      {"caf\x82", "CAFE1", 0},
      {"\x90t\x82", "E1TE1", 1},
      {"abc1", "abc1", TH_PATTERN_BAD},  // a digit among letters
      {"a,b", "a,b", TH_PATTERN_BAD},
      {"1990", "1990", 0},               // only digits: accepted
      {"ab$c", "ab$c", TH_PATTERN_BAD},  // '$' is not among the accepted
      {"na\xefve", "na\xefve", TH_PATTERN_BAD},
  };
  for (const Case& c : cases) {
    ThForms tf = t.forms();
    // The normal form can be longer than the query, since an accented letter becomes two
    // characters: four bytes turn into CAFE1. The returned length is that of the new text.
    char q[TH_WORD_MAX];
    std::strcpy(q, c.query);
    const int n = thNormalize(&tf, q, sizeof q);
    EXPECT_STREQ(q, c.normal) << c.query;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.normal))) << c.query;
    EXPECT_EQ(tf.casePattern, c.pattern) << c.query;
  }
}

TEST(ThesaurusForms, Codes) {
  ThFormsTable t;
  ThForms tf = t.forms();
  char q[TH_WORD_MAX] = "NEW YORK/E1'S.";
  EXPECT_EQ(thEncode(&tf, q), 0);
  // Space and full stop share code 1, and the slash takes the hyphen's code 2. N is 5 + 13 = 18,
  // and E1 gives the pair 9, 32.
  const std::vector<int> want = {18, 9, 27, 1, 29, 19, 22, 15, 2, 9, 32, 4, 23, 1};
  ASSERT_EQ(std::strlen(q), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(q[i]), want[i]) << i;
  char r[TH_WORD_MAX] = "A&B9";
  EXPECT_EQ(thEncode(&tf, r), -2) << "characters without a code stay";
  EXPECT_EQ(r[1], '&');
  EXPECT_EQ(r[3], '9');
}

TEST(ThesaurusForms, AccentVariantsOfTheFirstLetter) {
  struct Case {
    const char* word;
    std::vector<std::string> variants;
  } cases[] = {
      {"ECOLE", {"E1COLE", "E2COLE", "E3COLE"}},
      {"AGE", {"A2GE", "A3GE"}},
      {"OTE", {"O3TE"}},
      {"ICI", {}},
  };
  // Numbers start at 1 and each call returns the next one to ask for, or 0 after the last. The
  // call writes into the word, so it is copied afresh every time; a word left unchanged, as with
  // ICI, means there is no variant.
  for (const Case& c : cases) {
    std::vector<std::string> got;
    int v = 1;
    while (v) {
      char w[TH_WORD_MAX];
      std::strcpy(w, c.word);
      const int next = thAccentVariant(w, sizeof w, v);
      if (std::strcmp(w, c.word) == 0) break;  // no variant
      got.push_back(w);
      v = next;
    }
    EXPECT_EQ(got, c.variants) << c.word;
  }
}

TEST(ThesaurusForms, DisplaySpellingByCaseMarker) {
  ThFormsTable t;
  ThForms tf = t.forms();
  // "NEW.YORK" and "E1TE" in code form.
  const uint8_t newYork[] = {18, 9, 27, 1, 29, 19, 22, 15, 0};
  const uint8_t ete[] = {9, 32, 24, 9, 0};
  // Marker 0 gives small letters, -1 a capital on the first letter only, TH_CASE_UPPER capitals
  // throughout. Marker 1 picks the stored pattern UU, a capital for each of two words. Code 1 is
  // shown as a space, and the pair 9, 32 as a single accented letter.
  struct Case {
    const uint8_t* word;
    int marker;
    const char* want;
  } cases[] = {
      {newYork, 0, "new york"},     {newYork, -1, "New york"}, {newYork, TH_CASE_UPPER, "NEW YORK"},
      {newYork, 1, "New York"},     {ete, 0, "\x82te"},         {ete, -1, "\x90te"},
      {ete, TH_CASE_UPPER, "\x90TE"},
  };
  for (const Case& c : cases) {
    char out[64];
    thSpell(&tf, out, sizeof out, c.word, c.marker);
    EXPECT_STREQ(out, c.want) << c.marker;
  }
  // Four bytes hold three characters and the closing zero.
  char small[4];
  thSpell(&tf, small, sizeof small, newYork, 0);
  EXPECT_STREQ(small, "new") << "cut at the buffer";
}

}  // namespace thforms_test
