// The number-format option block: a list of a leading option (key 5), the ten
// options of the block (keys 6 to 15) and a trailing one (key 16), as the
// report sheets hold them. Word to options, options to word, and the options
// each kind shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/reports/nfmt.h"
#include "db/reports/rphelp.h"
#include "supervisor/keys/key.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace nfmt_test {

class NumberFormat : public ::testing::Test {
 protected:
  std::vector<OptRec*> recs;  // keys 5 to 16
  void SetUp() override {
    OptRec* prev = nullptr;
    for (int key = 5; key <= 16; ++key) {
      auto* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
      r->opt_type = key == 8 ? 'p' : 'm';
      r->opt_sub = key == 8 ? 'n' : 0;
      r->opt_max = 15;
      r->opt_key = static_cast<uint16_t>(key);
      r->opt_value = 1;
      r->opt_text = memStrDup("a b c d e");
      r->opt_prev = prev;
      if (prev) prev->opt_next = r;
      prev = r;
      recs.push_back(r);
    }
  }
  void TearDown() override {
    for (OptRec* r : recs) {
      memFree(&r->opt_text);
      memFree(&r);
    }
  }
  OptRec* at(int offset) { return recs[static_cast<size_t>(offset) + 1]; }
  // "m", "p" or "u" per option of the block, and the values of the shown ones.
  std::string shown() {
    std::string s;
    for (int d = 0; d < NFMT_OPTIONS; ++d) {
      OptRec* r = at(d);
      s += static_cast<char>(r->opt_type);
      if (r->opt_type != 'u') s += std::to_string(r->opt_value);
      s += ' ';
    }
    return s;
  }
  OptRec* fill(int noKind, unsigned word, int blankNeg) {
    OptRec* cursor = at(0);
    OptRec* kind = nfmtToOptions(noKind, word, blankNeg, &cursor);
    EXPECT_EQ(cursor, at(9));
    return kind;
  }
  uint16_t build(int* blanks) {
    OptRec* cursor = at(0);
    uint16_t w = 0;
    EXPECT_EQ(nfmtFromOptions(&w, blanks, &cursor), at(1));
    EXPECT_EQ(cursor, at(9));
    return w;
  }
};

TEST_F(NumberFormat, WordsBecomeOptionsAndBuildBack) {
  struct Case {
    unsigned word;
    int noKind, blankNeg;
    const char* options;
    unsigned back;
    int blanks;
  } cases[] = {
      // general, left: only alignment and kind; left comes back as its own bit
      {0x0000, 0, 0, "m1 m1 u u u u u u u u ", 0x4000, 0},
      // fixed, 2 decimals, thousands, parentheses, right
      {0x9912, 0, 0, "m3 m2 p2 m2 m1 m2 m1 m2 u u ", 0x9912, 0},
      // currency, 5 decimals, fill, zero empty, "cr", centred
      {0xCE35, 0, 0, "m2 m2 p5 m1 m2 m3 m2 m1 u u ", 0xCE35, 0},
      {0x1020, 0, 0, "m1 m2 p0 m2 m4 m4 m2 m2 u u ", 0x5020, 0},
      {0x0040, 0, 0, "m1 m2 p0 m2 m3 m1 m2 m2 u u ", 0x4040, 0},
      {0x00D0, 0, 0, "m1 m5 u u u u u u u u ", 0x40D0, 0},
      {0x00B0, 0, 0, "m1 m3 u u u u u u m2 u ", 0x40B0, 0},
      {0x80F0, 0, 0, "m3 m4 u u u u u u u m2 ", 0x80F0, 0},
      {0x00E0, 0, 0, "m1 m4 u u u u u u u m1 ", 0x40E0, 0},
      // blank negatives over general: a number with sign choice 5
      {0x0000, 0, 1, "m1 m2 p0 m2 m1 m5 m2 m2 u u ", 0x4010, 1},
      // no kind choice: the alignment alone
      {0x9912, 1, 0, "m3 u u u u u u u u u ", 0x8000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(fill(c.noKind, c.word, c.blankNeg), at(1));
    EXPECT_EQ(shown(), c.options);
    int blanks = -1;
    EXPECT_EQ(build(&blanks), c.back);
    EXPECT_EQ(blanks, c.blanks);
  }
  // The options outside the block are left alone.
  EXPECT_EQ(recs.front()->opt_type, 'm');
  EXPECT_EQ(recs.back()->opt_type, 'm');
}

TEST_F(NumberFormat, HiddenOptionsKeepTheirValues) {
  fill(0, 0x9912, 0);
  fill(0, 0x0000, 0);
  EXPECT_EQ(at(NFMT_DECIMALS)->opt_value, 2);
  EXPECT_EQ(at(NFMT_SIGN)->opt_value, 2);
}

TEST_F(NumberFormat, ChangingTheKindShowsItsOptions) {
  OptRec* kind = fill(0, 0x0000, 0);
  EXPECT_EQ(nfmtKindShow(kind, NFMT_K_NUMBER), NFMT_K_NUMBER);
  EXPECT_EQ(shown().substr(0, 6), "m1 m1 ");
  EXPECT_EQ(at(NFMT_DECIMALS)->opt_type, 'p');
  for (int d = NFMT_FILL; d <= NFMT_ZERO; ++d) EXPECT_EQ(at(d)->opt_type, 'm');
  EXPECT_EQ(at(NFMT_DATE)->opt_type, 'u');
  nfmtKindShow(kind, NFMT_K_DATE);
  EXPECT_EQ(at(NFMT_DECIMALS)->opt_type, 'u');
  EXPECT_EQ(at(NFMT_DATE)->opt_type, 'm');
  EXPECT_EQ(at(NFMT_TIME)->opt_type, 'u');
  nfmtKindShow(kind, NFMT_K_TIME);
  EXPECT_EQ(at(NFMT_DATE)->opt_type, 'u');
  EXPECT_EQ(at(NFMT_TIME)->opt_type, 'm');
  EXPECT_EQ(recs.back()->opt_type, 'm');  // key 16 is not the block's
  EXPECT_EQ(optCurKey, 0);
}

TEST_F(NumberFormat, TheSheetsStepHookShowsTheOptionsOfTheSteppedKind) {
  OptRec* kind = fill(0, 0x0000, 0);
  OptRec* cur = kind;
  const int32_t savedKey = keyCurrent;
  keyCurrent = ' ';
  EXPECT_EQ(rpFormatStep(&cur), 2);  // general -> number
  EXPECT_EQ(kind->opt_value, 2);
  EXPECT_EQ(at(NFMT_DECIMALS)->opt_type, 'p');
  cur = at(NFMT_FILL);
  EXPECT_EQ(rpFormatStep(&cur), 1);  // another choice: stepped alone
  EXPECT_EQ(at(NFMT_FILL)->opt_value, 2);
  keyCurrent = 'x';
  EXPECT_EQ(rpFormatStep(&cur), 3);
  keyCurrent = savedKey;
}

}  // namespace nfmt_test
