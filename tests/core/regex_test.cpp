// Search patterns: where a match starts and ends (leftmost, then longest
// first with backtracking), marked groups filling their buffers, the
// patterns that must not compile, and a runaway match that gives up cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/regex.h"
#include "core/upcall.h"

namespace {

// Start and end offsets of the match, or {-1, -1}.
std::pair<int, int> find(const char* pattern, const char* subject) {
  char* prog = regcmp(pattern, nullptr);
  EXPECT_NE(prog, nullptr) << pattern;
  if (!prog) return {-2, -2};
  regexLoc1 = nullptr;
  char* end = regex(prog, subject, nullptr);
  memFree(&prog);
  if (!end) return {-1, -1};
  return {static_cast<int>(regexLoc1 - subject), static_cast<int>(end - subject)};
}

}  // namespace

TEST(Regex, MatchesStartLeftmostAndTakeTheLongestFirst) {
  struct Case {
    const char* pattern;
    const char* subject;
    int start, end;
  } cases[] = {
      {"a*b", "xaaab", 1, 5},
      {"^ab", "xab", -1, -1},
      {"^ab", "abc", 0, 2},
      {"ab$", "abab", 2, 4},
      {"a$b", "xa$b", 1, 4},         // "$" inside the pattern is literal
      {"a^b", "a^b", 0, 3},          // so is "^" after the start
      {"^$", "", 0, 0},
      {"^$", "x", -1, -1},
      {"a*", "", 0, 0},              // the end of the subject is a position too
      {"x*$", "ab", 2, 2},
      {".", "", -1, -1},
      {"a.c", "abxc ac abc", 8, 11},
      {"\\.\\*", "a.*b", 1, 3},
      {"[]x]", "]", 0, 1},
      {"[]x]", "x", 0, 1},
      {"[]x]", "a", -1, -1},
      {"[^a-c]", "b", -1, -1},
      {"[^a-c]", "bd", 1, 2},
      {"[a-c]+", "xxbcad", 2, 5},
      {"[a-]", "x-", 1, 2},          // "-" last is literal
      {"[-a]", "-", 0, 1},
      {"b+c", "abbbc", 1, 5},
      {"a{2,3}", "aaaa", 0, 3},
      {"a{2,}", "xaaaaa", 1, 6},
      {"a{2}", "a", -1, -1},
      {"a{0}b", "b", 0, 1},
      {"x{0,1}y", "xy", 0, 2},
      {"(ab)+", "ababx", 0, 4},
      {"(ab){2}", "ab", -1, -1},
      {"(ab){2}", "xababab", 1, 5},
      {"(ab)*abc", "abababc", 0, 7},  // the group gives back an iteration
      {"((ab)+c)+", "ababcabcx", 0, 8},
      {"(a*)*b", "aaab", 0, 4},       // empty iterations do not loop
      {"(a*)+", "b", 0, 0},
      {"a(bc)d", "abcd", 0, 4},
      {"[a-c]*c", "abcabc", 0, 6},
  };
  for (const Case& c : cases) {
    auto got = find(c.pattern, c.subject);
    EXPECT_EQ(got.first, c.start) << c.pattern << " on " << c.subject;
    EXPECT_EQ(got.second, c.end) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, TheTextsAreJoinedIntoOnePattern) {
  char* prog = regcmp("a", "*", "b", nullptr);
  ASSERT_NE(prog, nullptr);
  const char* s = "xaab";
  EXPECT_EQ(regex(prog, s, nullptr), s + 4);
  EXPECT_EQ(regexLoc1, s + 1);
  memFree(&prog);
}

TEST(Regex, MarkedGroupsFillTheBuffersTheyName) {
  char b0[32] = "untouched", b1[32] = "untouched";
  char* prog = regcmp("(a+)$0b", nullptr);
  ASSERT_NE(prog, nullptr);
  const char* s = "aab";
  EXPECT_EQ(regex(prog, s, b0, nullptr), s + 3);
  EXPECT_STREQ(b0, "aa");
  memFree(&prog);

  prog = regcmp("(a+)$1(b+)$0", nullptr);
  ASSERT_NE(prog, nullptr);
  EXPECT_NE(regex(prog, "xaabbb", b0, b1, nullptr), nullptr);
  EXPECT_STREQ(b1, "aa");
  EXPECT_STREQ(b0, "bbb");
  std::strcpy(b0, "untouched");
  EXPECT_NE(regex(prog, "ab", b0, nullptr), nullptr);  // argument 1 has no buffer
  EXPECT_STREQ(b0, "untouched");
  memFree(&prog);

  prog = regcmp("((ab)$0)+", nullptr);
  ASSERT_NE(prog, nullptr);
  EXPECT_NE(regex(prog, "ababx", b0, nullptr), nullptr);
  EXPECT_STREQ(b0, "ab");  // the last iteration
  memFree(&prog);

  prog = regcmp("x((y)$0)*", nullptr);
  ASSERT_NE(prog, nullptr);
  std::strcpy(b0, "untouched");
  EXPECT_NE(regex(prog, "xz", b0, nullptr), nullptr);
  EXPECT_STREQ(b0, "untouched");  // the group took no part in the match
  memFree(&prog);
}

TEST(Regex, BadPatternsFailToCompile) {
  const std::string deep12 = std::string(12, '(') + "a" + std::string(12, ')');
  const std::string deep13 = std::string(13, '(') + "a" + std::string(13, ')');
  std::string marked11, marked12;
  for (int i = 0; i < 12; ++i) (i < 11 ? marked11 : marked12) += "(a)$" + std::to_string(i % 10);
  marked12 = marked11 + marked12;
  // A repeated group's body is limited to 1023 bytes of two-byte literals.
  const std::string body511 = "(" + std::string(511, 'a') + ")*";
  const std::string body512 = "(" + std::string(512, 'a') + ")*";
  const std::string plain512 = "(" + std::string(512, 'a') + ")";
  struct Case {
    std::string pattern;
    bool ok;
  } cases[] = {
      {"x{2,1}", false}, {"*a", false},   {"^*a", false},  {"+a", false},   {"{2}a", false},
      {"a(*b)", false},  {"(a)$0*", false}, {"(a)$0+", false}, {"[abc", false}, {"a)", false},
      {"(a", false},     {"a{x}", false}, {"a{256}", false}, {"a{1,256}", false}, {"a{2", false},
      {"a\\", false},    {"a**", false},  {"a{1,255}", true}, {"a\\\\", true},
      {deep12, true},    {deep13, false}, {marked11, true}, {marked12, false},
      {body511, true},   {body512, false}, {plain512, true},
  };
  for (const Case& c : cases) {
    char* prog = regcmp(c.pattern.c_str(), nullptr);
    EXPECT_EQ(prog != nullptr, c.ok) << c.pattern;
    memFree(&prog);
  }
}

namespace {
std::string regexLastError;
void regexCaptureError(const char* t) { regexLastError = t; }
}  // namespace

TEST(Regex, ARunawayMatchGivesUpInsteadOfEndingTheProgram) {
  std::string subject;
  for (int i = 0; i < 20000; ++i) subject += "ab";
  char* prog = regcmp("(ab)+c", nullptr);
  ASSERT_NE(prog, nullptr);
  coreUp.errorText = regexCaptureError;
  regexLastError.clear();
  EXPECT_EQ(regex(prog, subject.c_str(), nullptr), nullptr);
  EXPECT_EQ(regexOverflow, 1);
  EXPECT_EQ(regexLastError, "stack overflow");
  coreUpcallsReset();
  EXPECT_NE(regex(prog, "ababc", nullptr), nullptr);
  EXPECT_EQ(regexOverflow, 0);
  memFree(&prog);
}

// Backtracking over several ".*" grows with the power of their number: without
// a bound on the work, this search of 40 letters ran for many seconds. It ends
// at once and reports, and a search that needs little work still succeeds.
TEST(Regex, AnExplosiveSearchEndsAtTheWorkLimitAndIsReported) {
  std::string letters(40, 'a');
  char* prog = regcmp(".*.*.*.*.*.*.*.*.*.*x", nullptr);
  ASSERT_NE(prog, nullptr);
  coreUp.errorText = regexCaptureError;
  regexLastError.clear();
  EXPECT_EQ(regex(prog, letters.c_str(), nullptr), nullptr);
  EXPECT_EQ(regexOverflow, 1);
  EXPECT_EQ(regexLastError, "stack overflow");
  coreUpcallsReset();
  std::string found = letters + "x";
  EXPECT_EQ(regex(prog, found.c_str(), nullptr), found.c_str() + found.size());
  EXPECT_EQ(regexOverflow, 0);
  memFree(&prog);
}
