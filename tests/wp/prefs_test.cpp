// The preferences of "wppref.def" applied at start: margins, line spacing,
// tab stops, the first-line indent, the pitch and the automatic-save kind,
// each with its refusal and the default that takes its place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/timer.h"
#include "supervisor/keys/msgshow.h"
#include "tests/wp/wp_support.h"
#include "widgets/optlist.h"
#include "wp/model/prefs.h"

namespace {

struct Opt {
  int key;
  int choice;
  const char* text;
};

// An option list as the option reader leaves it: a title, then the options.
OptRec* optList(const std::vector<Opt>& opts) {
  auto* head = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
  head->opt_type = 'h';
  head->opt_label = memStrDup("prefs");
  OptRec* last = head;
  for (const Opt& o : opts) {
    auto* r = static_cast<OptRec*>(memAllocZero(sizeof(OptRec)));
    r->opt_type = o.text ? 'p' : 'm';
    r->opt_sub = o.text ? 'c' : 0;
    r->opt_key = static_cast<uint16_t>(o.key);
    r->opt_value = static_cast<int16_t>(o.choice);
    r->opt_label = memStrDup("label");
    r->opt_text = memStrDup(o.text ? o.text : "Yes No");
    r->opt_prev = last;
    last->opt_next = r;
    last = r;
  }
  return head;
}

class Prefs : public WpTest {
 protected:
  WpPrefs* pf = nullptr;
  void SetUp() override {
    WpTest::SetUp();
    for (int n : {2025, 2026, 2124, 2237, 2238, 2248}) wpTestMessageSet(n, ("m" + std::to_string(n)).c_str());
    wpTestMessageSet(2237, "m2237 %d %d");
    wpTestMessageSet(2238, "m2238 %s");
    wpTestMessageSet(2248, "m2248 %s");
    wpTestMessageSet(131, "=asv");
    pf = wpCtx.cx_prefs;
    pf->pf_left = 1440;
    pf->pf_right = 10080;
    pf->pf_pitch = 10;
  }
  void TearDown() override {
    wpPrefsReset();
    WpTest::TearDown();
  }
  // Applies the options at start; the last message shown ("" none).
  std::string apply(const std::vector<Opt>& opts) {
    msgLastText[0] = '\0';
    OptRec* list = optList(opts);
    wpPrefsApply(1, list);
    optListFree(list, nullptr);
    return msgLastText;
  }
};

TEST_F(Prefs, MarginsThatDoNotFitAreReset) {
  struct Case {
    const char* left;
    const char* right;
    int wantLeft, wantRight;
    const char* message;
  } cases[] = {
      {"9", "8", 720, 9360, "m2025"},      // left past right
      {"1", "1.5", 720, 9360, "m2025"},    // less than an inch apart
      {"1", "31", 720, 9360, "m2025"},     // 30 inches or more
      {"1", "7", 1440, 10080, ""},
      {"0.5", "6.5", 720, 9360, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " " + c.right);
    EXPECT_EQ(apply({{15, 0, c.left}, {16, 0, c.right}}), c.message);
    EXPECT_EQ(pf->pf_left, c.wantLeft);
    EXPECT_EQ(pf->pf_right, c.wantRight);
  }
}

TEST_F(Prefs, LineSpacingTexts) {
  struct Case {
    const char* text;
    int halfLines;
    const char* message;
  } cases[] = {
      {"1.5", 3, ""},  {"2+", 5, ""},  {"+", 1, ""},  {"0", 2, "m2237 1 0"},  {"2", 4, ""},
      {" 1", 2, ""},   {".5", 1, ""},  {"1.3", 2, "m2237 1 0"},  {"1.0", 2, ""},  {"", 2, "m2237 1 0"},
      {"1x", 2, "m2237 1 0"},  {"x", 2, "m2237 1 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(apply({{17, 0, c.text}}), c.message);
    EXPECT_EQ(pf->pf_spacing, c.halfLines);
  }
}

TEST_F(Prefs, TabStopsAreSortedWithoutRepeats) {
  EXPECT_EQ(apply({{18, 0, "1 2 2 1.5"}}), "");
  ASSERT_NE(pf->pf_ruler, nullptr);
  ASSERT_EQ(pf->pf_ruler->rl_count, 3);
  EXPECT_EQ(pf->pf_ruler->rl_stops[0].rs_pos, 1440);
  EXPECT_EQ(pf->pf_ruler->rl_stops[1].rs_pos, 2160);
  EXPECT_EQ(pf->pf_ruler->rl_stops[2].rs_pos, 2880);
  EXPECT_EQ(pf->pf_ruler->rl_stops[3].rs_pos, 0);  // the end entry

  // Kind 2 stops join in order; a position given twice keeps the first kind.
  EXPECT_EQ(apply({{18, 0, "2;1"}, {19, 0, "1, 3"}}), "");
  ASSERT_NE(pf->pf_ruler, nullptr);
  ASSERT_EQ(pf->pf_ruler->rl_count, 3);
  EXPECT_EQ(pf->pf_ruler->rl_stops[0].rs_kind, 1);
  EXPECT_EQ(pf->pf_ruler->rl_stops[2].rs_kind, 2);

  // A character that is no number drops the whole ruler.
  EXPECT_EQ(apply({{18, 0, "1 x 2"}}), "m2238 x");
  EXPECT_EQ(pf->pf_ruler, nullptr);
  // Out of range: left out with its message, the rest kept.
  EXPECT_EQ(apply({{18, 0, "1 31"}}), "m2248 31");
  ASSERT_NE(pf->pf_ruler, nullptr);
  EXPECT_EQ(pf->pf_ruler->rl_count, 1);
}

TEST_F(Prefs, TheLargestTabPositionFollowsThePitch) {
  // At 24 cells an inch: 1,035,360 / 24 = 43,140 twips.
  struct Case {
    const char* tab;
    int kept;
  } cases[] = {{"29.9583", 1}, {"29.96", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    apply({{46, 24, nullptr}, {18, 0, c.tab}});
    ASSERT_NE(pf->pf_ruler, nullptr);
    ASSERT_EQ(pf->pf_ruler->rl_count, c.kept);
    if (c.kept) {
      EXPECT_EQ(pf->pf_ruler->rl_stops[0].rs_pos, 43140);
    }
  }
  // At pitch 10 the limit is 30 inches (43,200 twips), so the second fits.
  apply({{46, 10, nullptr}, {18, 0, "29.96"}});
  ASSERT_NE(pf->pf_ruler, nullptr);
  EXPECT_EQ(pf->pf_ruler->rl_count, 1);
}

TEST_F(Prefs, FirstLineIndent) {
  struct Case {
    const char* left;
    const char* indent;
    int want;
    const char* message;
  } cases[] = {
      {"1", "-2", 0, "m2026"},     // a hanging indent past the left margin
      {"1", "-1", -1440, ""},
      {"1", "0.5", 720, ""},
      {"1", "6", 0, "m2026"},      // past the right margin (7 inches)
      {"1", "12", 0, "m2026"},     // 10 inches or more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.indent);
    EXPECT_EQ(apply({{15, 0, c.left}, {16, 0, "7"}, {32, 0, c.indent}}), c.message);
    EXPECT_EQ(pf->pf_indent, c.want);
  }
}

TEST_F(Prefs, PitchAndSwitches) {
  // A hand-edited choice 0 is the default pitch: nothing divides by it.
  apply({{46, 0, nullptr}, {18, 0, "1"}});
  EXPECT_EQ(pf->pf_pitch, 10);
  ASSERT_NE(pf->pf_ruler, nullptr);
  apply({{14, 1, nullptr}, {21, 1, nullptr}, {35, 1, nullptr}, {37, 1, nullptr}, {39, 1, nullptr}, {34, 1, nullptr}});
  EXPECT_EQ(pf->pf_align, 0);
  EXPECT_EQ(wpCtx.cx_fontSwitch, 1);
  EXPECT_EQ(wpCtx.cx_view, WP_VIEW_HIDDEN | WP_VIEW_KEEP);
  EXPECT_EQ(wpHiddenCollapsed, 0);
  EXPECT_EQ(wpAutoPaginatePref, 1);
  EXPECT_EQ(wpAutoPaginate, 1);  // follows the option
}

TEST_F(Prefs, AutomaticSaveNeverTakesADocumentKind) {
  struct Case {
    const char* kind;
    const char* want;
    const char* message;
  } cases[] = {
      {"doc", "=asv", "m2124"}, {"TXT", "=asv", "m2124"}, {"bdc", "=asv", "m2124"}, {"btx", "=asv", "m2124"},
      {"bak", "=bak", ""},      {"", "=asv", "m2124"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(apply({{2, 0, c.kind}}), c.message);
    EXPECT_STREQ(wpAutosaveKind, c.want);
  }
  // The timer: armed while automatic save is on, with the interval in minutes.
  apply({{1, 1, nullptr}, {3, 5, nullptr}});
  EXPECT_EQ(wpAutosaveTimerRec.interval, 30000);
  EXPECT_EQ(timerList, &wpAutosaveTimerRec);
  apply({{1, 2, nullptr}});
  EXPECT_EQ(timerList, nullptr);
}

TEST_F(Prefs, LinguisticRequestsAtStart) {
  OptRec* list = optList({{22, 1, nullptr}, {25, 1, nullptr}, {26, 2, nullptr}});
  EXPECT_EQ(wpPrefsApply(1, list), 0x10 | 0x40);
  EXPECT_EQ(wpLingAuto, 1);
  optListFree(list, nullptr);
}

}  // namespace
