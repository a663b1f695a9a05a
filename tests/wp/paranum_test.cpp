// Paragraph numbers: the text of a mark in each numbering style, damaged
// marks read within their payload, the counters a renumbering walk gives a
// run of levels, a number whose width grows, the level taken from leading
// tabs, and the line of a paragraph where its number is counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "tests/wp/wp_support.h"
#include "wp/model/walk.h"
#include "wp/output/paranum.h"

namespace {

// A whole mark (243, length, 3, then kind 0, level, room, reserved and the
// counters); its payload starts at index 3.
std::vector<uint8_t> payload(int level, const std::vector<int>& counters, int room = -1) {
  std::vector<uint8_t> p = {243, static_cast<uint8_t>(4 + 2 * counters.size()), 3, 0, static_cast<uint8_t>(level),
                            static_cast<uint8_t>(room < 0 ? static_cast<int>(counters.size()) : room), 0};
  for (int c : counters) {
    p.push_back(static_cast<uint8_t>(c & 0xFF));
    p.push_back(static_cast<uint8_t>(c >> 8));
  }
  return p;
}

class ParaNum : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  std::vector<std::string> reformatted;
  void SetUp() override {
    WpTest::SetUp();
    wpCoreUp.paraNumText = wpParaNumText;
    static ParaNum* self;
    self = this;
    wpReformatFromHook = [](WpLineNode* line) {
      self->reformatted.push_back(wpTestDumpCodes(self->d, line));
      line->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
    };
  }
  void TearDown() override {
    wpReformatFromHookReset();
    WpTest::TearDown();
  }
  std::string text(int style, int level, std::vector<int> counters, int room = -1) {
    d->dc_opts.op_paraNumStyle = static_cast<uint8_t>(style);
    std::vector<uint8_t> p = payload(level, counters, room);
    char out[WP_PARANUM_TEXT];
    return wpParaNumText(p.data() + 3, out);
  }
  // The first paragraph-number mark's level and counters of a line.
  std::vector<int> mark(WpLineNode* line) {
    wpWalkStart(line);
    uint8_t font = 0;
    const uint8_t* m = wpWalkFindMark(MK_PARANUM, &font);
    if (!m) return {};
    std::vector<int> v = {m[PN_LEVEL]};
    for (int i = 0; i < m[PN_LEVEL] && i < m[PN_ROOM]; ++i) v.push_back(memGetUShort(m + PN_COUNTERS + 2 * i));
    return v;
  }
};

const char* kFormats =
    "format 1: ruler=1 indent=0 right=10080 left=1440 pitch=10 align=1 spacing=2\n"
    "ruler 1: 1@2880\n";

}  // namespace

TEST_F(ParaNum, TextByStyle) {
  d = use(build(std::string(kFormats) + "pf pe fmt=1 : x<eod>\n"));
  struct Case {
    int style, level;
    std::vector<int> counters;
    int room;
    const char* text;
  } cases[] = {
      {3, 1, {1}, -1, "1."},
      {3, 2, {1, 2}, -1, "1.2"},
      {4, 1, {1}, -1, "1"},
      {4, 3, {2, 1, 7}, -1, "2.1.7"},
      {1, 1, {4}, -1, "4."},
      {1, 2, {1, 27}, -1, "a."},
      {1, 3, {1, 1, 14}, -1, "xiv"},
      {1, 5, {1, 1, 1, 1, 2}, -1, "(b)"},
      {2, 1, {4}, -1, "IV."},
      {2, 2, {1, 28}, -1, "B."},
      {2, 4, {1, 1, 1, 3}, -1, "c)"},
      {2, 10, {1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, -1, "\t"},
      {2, 12, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5}, -1, "-"},
      {1, 3, {1, 1, 4000}, -1, "*"},
      // Damaged marks: a level beyond the counters held, or above 15.
      {4, 20, {3, 4}, -1, "3.4"},
      {4, 3, {3, 4}, 9, "3.4"},
      {4, 2, {}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + "/" + std::to_string(c.level));
    EXPECT_EQ(text(c.style, c.level, c.counters, c.room), c.text);
  }
}

TEST_F(ParaNum, RenumberingARunOfLevels) {
  d = use(build(std::string(kFormats) +
                "paranum pf pe fmt=1 : <mark 3 0 1 1 0 0 0>a<eol>\n"
                "paranum pf pe fmt=1 : <mark 3 0 2 2 0 0 0 0 0>b<eol>\n"
                "paranum pf pe fmt=1 : <mark 3 0 2 2 0 0 0 0 0>c<eol>\n"
                "paranum pf pe fmt=1 : <mark 3 0 1 1 0 0 0>d<eol>\n"
                "paranum pf pe fmt=1 : <mark 3 0 3 3 0 0 0 0 0 0 0>e<eol>\n"
                "paranum pf pe fmt=1 : plain<eod>\n"));
  d->dc_opts.op_paraNumStyle = 3;
  uint8_t level = 0;
  uint16_t c[WP_PARANUM_LEVELS + 1] = {};
  const std::vector<std::vector<int>> expected = {{1, 1}, {2, 1, 1}, {2, 1, 2}, {1, 2}, {3, 2, 1, 1}};
  for (int i = 0; i < 5; ++i) {
    int noMark = 0;
    EXPECT_EQ(wpParaNumLine(wpTestLine(d, 1 + i), &level, c, &noMark), 0) << i;
    EXPECT_EQ(noMark, 0);
    EXPECT_EQ(mark(wpTestLine(d, 1 + i)), expected[static_cast<size_t>(i)]) << i;
  }
  // The line without a mark loses its flag; a second walk finds every mark right.
  int noMark = 0;
  EXPECT_EQ(wpParaNumLine(wpTestLine(d, 6), &level, c, &noMark), 0);
  EXPECT_EQ(noMark, 1);
  EXPECT_EQ(wpTestLine(d, 6)->ln_kind & LK_PARANUM, 0);
  level = 0;
  std::fill(std::begin(c), std::end(c), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wpParaNumLine(wpTestLine(d, 1 + i), &level, c, &noMark), 1) << i;
  EXPECT_TRUE(reformatted.empty());
}

TEST_F(ParaNum, AWiderNumberReformatsTheLineAndCountsAgain) {
  d = use(build(std::string(kFormats) + "paranum pf pe fmt=1 : <mark 3 0 1 1 0 9 0>a<eod>\n"));
  d->dc_opts.op_paraNumStyle = 1;
  uint8_t level = 0;
  uint16_t c[WP_PARANUM_LEVELS + 1] = {0, 9};
  int noMark = 0;
  EXPECT_EQ(wpParaNumLine(wpTestLine(d, 1), &level, c, &noMark), 0);
  ASSERT_EQ(reformatted.size(), 1u);
  // Counted again from the saved state: 9 + 1 once, not twice.
  EXPECT_EQ(c[1], 10);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(mark(wpTestLine(d, 1)), (std::vector<int>{1, 10}));
  EXPECT_EQ(wpTestLine(d, 1)->ln_flags & LN_REFORMAT, 0);
}

TEST_F(ParaNum, LevelFromLeadingTabs) {
  d = use(build(std::string(kFormats) +
                "paranum pf pe fmt=1 : <itab><itab><itab><mark 3 1 1 1 0 0 0>x<eol>\n"
                "paranum pf pe fmt=1 : <itab><mark 3 0 5 5 0 0 0 0 0 0 0 0 0 0 0>y<eod>\n"));
  wpParaNumLevelFix(wpTestLine(d, 1));
  EXPECT_EQ(mark(wpTestLine(d, 1)), (std::vector<int>{4, 0, 0, 0, 0}));
  EXPECT_NE(wpTestLine(d, 1)->ln_flags & LN_REFORMAT, 0);
  // A level given directly stays.
  wpParaNumLevelFix(wpTestLine(d, 2));
  EXPECT_EQ(mark(wpTestLine(d, 2))[0], 5);
  EXPECT_EQ(wpTestLine(d, 2)->ln_flags & LN_REFORMAT, 0);
}

// On the cursor's line the cursor is kept in a marker, and without a free
// marker the mark stays; a renumbering walk holds the cursor itself, so there
// the mark is rewritten all the same.
TEST_F(ParaNum, LevelFixOnTheCursorLineWithoutAFreeMarker) {
  d = use(build(std::string(kFormats) + "paranum pf pe fmt=1 : <itab><itab><mark 3 1 1 1 0 0 0>x<eod>\n"));
  wpCtx.cx_cur.cu_line = wpTestLine(d, 1);
  WpLineNode* saved[WP_MARK_SLOTS];
  std::copy(std::begin(wpMarkSlots), std::end(wpMarkSlots), saved);
  for (int i = 1; i < WP_MARK_SLOTS; ++i) wpMarkSlots[i] = d->dc_head;
  const uint16_t state = wpCtx.cx_state;
  wpParaNumLevelFix(wpTestLine(d, 1));
  EXPECT_EQ(mark(wpTestLine(d, 1))[0], 1);
  wpCtx.cx_state |= WP_ST_RENUMBERING;
  wpParaNumLevelFix(wpTestLine(d, 1));
  EXPECT_EQ(mark(wpTestLine(d, 1))[0], 3);
  wpCtx.cx_state = state;
  std::copy(std::begin(saved), std::end(saved), wpMarkSlots);
}

TEST_F(ParaNum, CountedOnceAParagraph) {
  d = use(build(std::string(kFormats) +
                "paranum pf fmt=1 : <mark 3 0 1 1 0 0 0>a<softend>\n"
                "paranum fmt=1 : <mark 3 0 1 1 0 0 0>b<softend>\n"
                "pe fmt=1 : c<eol>\n"
                "paranum pf pe fmt=1 : <mark 3 0 1 1 0 0 0>d<eod>\n"));
  EXPECT_EQ(wpParaNumCounts(wpTestLine(d, 1)), 1);
  EXPECT_EQ(wpParaNumCounts(wpTestLine(d, 2)), 0);
  EXPECT_EQ(wpParaNumCounts(wpTestLine(d, 3)), 0);
  EXPECT_EQ(wpParaNumCounts(wpTestLine(d, 4)), 1);
}

TEST_F(ParaNum, PuttingAMark) {
  d = use(build(std::string(kFormats) + "pf pe fmt=1 : text<eod>\n"));
  WpLineNode* line = wpTestLine(d, 1);
  wpWalkStart(line);
  const uint8_t codes[] = {TK_TAB};
  ASSERT_EQ(wpParaNumMarkPut(2, line, codes, 1, 0), 1);
  EXPECT_EQ(wpTestDumpCodes(d, line), "<tab><mark 3 0 2 2 0 0 0 0 0>text<eod>");
  EXPECT_NE(line->ln_kind & LK_PARANUM, 0);
  EXPECT_NE(d->dc_optBits & WP_OPT_PARANUM, 0);
  // A mark too small for the new level is replaced by filler and a new mark.
  wpWalkStart(line);
  wpWalkNext();
  ASSERT_EQ(wpParaNumMarkPut(3, line, nullptr, 0, 1), 1);
  EXPECT_EQ(mark(line), (std::vector<int>{3, 0, 0, 0}));
}
