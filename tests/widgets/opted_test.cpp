// The option-list editor on a headless screen: paging with its scroll marks,
// headings the cursor skips, number bounds, masked values, leaving with and
// without changes, and the key hook.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "opted_support.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/key.h"
#include "widgets/editfield.h"

namespace {

const int16_t kRect[4] = {3, 10, 12, 60};  // ten rows

std::string thirtyOptions() {
  std::string t = "hThirty\n";
  char buf[64];
  for (int i = 1; i <= 30; ++i) {
    std::snprintf(buf, sizeof buf, "p[%d]Option %02d\nn 0,99\n%d\n", i, i, i);
    t += buf;
  }
  return t;
}

char markAt() { return OptEdScreen::row(kRect[2] + 1)[kRect[1] + 1]; }

std::vector<int> seenKeys;
int recordCurrent(OptRec** current) {
  seenKeys.push_back((*current)->opt_key);
  return 3;
}
int dropSpace(OptRec** current) {
  seenKeys.push_back((*current)->opt_key);
  return keyCurrent == ' ' ? 1 : 3;
}

using OptEdit = OptEdScreen;

TEST_F(OptEdit, PageDownShowsTheNextWindowAndTheMarksFollow) {
  list = build(thirtyOptions());
  ASSERT_NE(list, nullptr);
  struct Step {
    int key;
    int firstShown;  // option on the top row after the key
    int mark;        // graphic character of the scroll mark
  };
  // Each run replays the keys before it, then checks the screen when the
  // script runs dry (Escape without a change leaves at once).
  std::vector<Step> steps = {{0, 1, 48}, {337, 11, 49}, {373, 21, 47}, {375, 1, 48}};
  std::vector<OptKey> keys;
  for (auto& s : steps) {
    SCOPED_TRACE(s.key);
    if (s.key) keys.push_back({s.key});
    script = keys;
    seenKeys.clear();
    optListEdit(list, kRect, nullptr, recordCurrent, 0);
    EXPECT_EQ(keyCurrent, 763);
    char want[16];
    for (int r = 0; r < 10; ++r) {
      std::snprintf(want, sizeof want, "Option %02d", s.firstShown + r);
      EXPECT_NE(row(kRect[0] + r).find(want), std::string::npos) << row(kRect[0] + r);
    }
    EXPECT_EQ(markAt(), static_cast<char>(scrGraphChars[s.mark]));
  }
  // Page Down keeps the cursor on its row: option 11 from option 1.
  script = {{337}};
  seenKeys.clear();
  optListEdit(list, kRect, nullptr, recordCurrent, 0);
  ASSERT_EQ(seenKeys.size(), 2u);
  EXPECT_EQ(seenKeys[1], 11);
  EXPECT_TRUE(asked.empty());
}

TEST_F(OptEdit, TheCursorSkipsHeadingsAndStopsAtTheEnds) {
  list = build(
      "hSheet\nhGroup one\np[1]First\nn 0,9\n1\nP[2]Fixed\nn 0,9\n2\nhGroup two\np[3]Last\nn 0,9\n3\nhTrailer\n");
  ASSERT_NE(list, nullptr);
  struct {
    std::vector<int> keys;
    int at;  // key of the current option when the script runs dry
  } cases[] = {
      {{}, 1},             // opens on the first selectable line below the heading
      {{328}, 1},          // Up with only a heading above stays
      {{336}, 3},          // Down skips the fixed option and the heading
      {{373}, 3},          // Ctrl+End ends on the last selectable line, not the heading
      {{373, 375}, 1},
  };
  for (auto& c : cases) {
    script.clear();
    for (int k : c.keys) script.push_back({k});
    seenKeys.clear();
    optListEdit(list, kRect, nullptr, recordCurrent, 0);
    ASSERT_FALSE(seenKeys.empty());
    EXPECT_EQ(seenKeys.back(), c.at) << c.keys.size();
  }
}

TEST_F(OptEdit, NumbersOutsideTheirBoundsAreRejected) {
  list = build("hSheet\np[6]Copies\nn 1,99\n5\n");
  ASSERT_NE(list, nullptr);
  OptRec* copies = optFind(list, 6);
  struct {
    std::vector<int> keys;
    int value;
    bool error;
  } cases[] = {
      {{'0', 749}, 5, true},        {{'1', '0', '0', 749}, 5, true}, {{'9', '9', 749}, 99, false},
      {{'a', 'b', 749}, 5, true},   {{317}, 5, true},                 {{'4', 749, 316, 335, '2', 749}, 42, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.keys.size());
    copies->opt_value = 5;
    errors.clear();
    script.clear();
    for (int k : c.keys) script.push_back({k});
    script.push_back({324});
    optListEdit(list, kRect, nullptr, nullptr, 0);
    EXPECT_EQ(keyCurrent, 324);
    EXPECT_EQ(copies->opt_value, c.value);
    EXPECT_EQ(copies->opt_changed, c.error ? 0 : 1);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].number, OPT_MSG_BOUNDS);
      EXPECT_EQ(errors[0].a, 1);
      EXPECT_EQ(errors[0].b, 99);
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
  EXPECT_TRUE(asked.empty());  // F10 never asks
}

// F10 pressed while a value is being typed takes the value and leaves the
// sheet, as F10 after Enter does; a hook that ends the field by setting F10
// itself (a pick made) keeps the sheet open, as Up and Down do. The script
// running dry reads as Escape, which asks after a change.
int endWithPick(void* arg) {
  if (!arg || keyCurrent != 320) return 3;
  keyCurrent = 324;
  return 4;
}

TEST_F(OptEdit, FTenInATypedFieldTakesTheValueAndLeaves) {
  list = build("hSheet\np[6]Copies\nn 1,99\n5\np[7]Title\nc 20\nold\n");
  ASSERT_NE(list, nullptr);
  struct {
    std::vector<int> keys;
    OptFieldHook hook;
    int copies;
    const char* title;
    int last;  // keyCurrent at the end
    bool asks;
  } cases[] = {
      {{'7', 324}, nullptr, 7, "old", 324, false},             // a number typed, F10 without Enter
      {{336, 'n', 'e', 'w', 324}, nullptr, 5, "new", 324, false},  // a text
      {{'7', 324}, endWithPick, 7, "old", 324, false},         // with a field hook going on
      {{'8', 320}, endWithPick, 8, "old", 763, true},          // the hook ends the field with F10: stays
      {{'7', 336}, nullptr, 7, "old", 763, true},              // Down only moves: the sheet stays
      {{'0', 324}, nullptr, 5, "old", 763, false},             // out of bounds: refused, the sheet stays
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.keys.size() * 100 + c.keys.back());
    OptRec* copies = optFind(list, 6);
    OptRec* title = optFind(list, 7);
    copies->opt_value = 5;
    optEdSetEditText("");
    memFree(&title->opt_text);
    title->opt_text = memStrDup("old");
    asked.clear();
    errors.clear();
    script.clear();
    for (int k : c.keys) script.push_back({k});
    optListEdit(list, kRect, c.hook, nullptr, 0);
    EXPECT_EQ(keyCurrent, c.last);
    EXPECT_EQ(copies->opt_value, c.copies);
    EXPECT_STREQ(title->opt_text, c.title);
    EXPECT_EQ(!asked.empty(), c.asks);
  }
}

TEST_F(OptEdit, EscapeAfterAChangeAsksBeforeLeaving) {
  list = build("hSheet\nm[5]Paper\n2\nLetter A4 Legal\n");
  ASSERT_NE(list, nullptr);
  OptRec* paper = optFind(list, 5);
  // No change: Escape leaves at once.
  script = {{763}};
  optListEdit(list, kRect, nullptr, nullptr, 0);
  EXPECT_TRUE(asked.empty());
  // A change: the first Escape is answered "no" and the sheet stays.
  script = {{' '}, {763}, {763}};
  replies = {2, 1};
  optListEdit(list, kRect, nullptr, nullptr, 0);
  EXPECT_EQ(asked, (std::vector<int>{OPT_MSG_LEAVE, OPT_MSG_LEAVE}));
  EXPECT_EQ(keyCurrent, 763) << "the caller sees the cancel, not the reply's key";
  EXPECT_EQ(paper->opt_value, 3);
  EXPECT_EQ(paper->opt_changed, 1);
  // Keys a choice does not take beep; a key hook can drop a key.
  asked.clear();
  script = {{'z'}, {' '}, {324}};
  optListEdit(list, kRect, nullptr, dropSpace, 0);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(paper->opt_value, 3);
  EXPECT_EQ(paper->opt_changed, 0);
  EXPECT_TRUE(asked.empty());
}

TEST_F(OptEdit, MaskedTextsNeverShowInClear) {
  list = build(
      "hSheet\nx[1]Password\nc 20\n=secret\nX[2]Code\nc 10\nabc\np[3]Formula\nc 10\n=sum\n");
  ASSERT_NE(list, nullptr);
  script = {};
  optListEdit(list, kRect, nullptr, nullptr, 0);
  EXPECT_NE(row(kRect[0]).find("*******"), std::string::npos) << row(kRect[0]);
  EXPECT_EQ(row(kRect[0]).find("secret"), std::string::npos);
  EXPECT_NE(row(kRect[0] + 1).find("***"), std::string::npos);
  EXPECT_EQ(row(kRect[0] + 1).find("abc"), std::string::npos);
  EXPECT_NE(row(kRect[0] + 2).find("=sum"), std::string::npos);

  // Typing replaces a text; F2 edits the real value, not its asterisks.
  OptRec* pw = optFind(list, 1);
  script = {{316}, {335}, {'!'}, {749}, {324}};
  optListEdit(list, kRect, nullptr, nullptr, 0);
  EXPECT_STREQ(pw->opt_text, "=secret!");
  script = {{'n'}, {'e'}, {'w'}, {749}, {324}};
  optListEdit(list, kRect, nullptr, nullptr, 0);
  EXPECT_STREQ(pw->opt_text, "new");
  script = {{317}, {324}};  // F3 empties a text at once
  optListEdit(list, kRect, nullptr, nullptr, 0);
  EXPECT_STREQ(pw->opt_text, "");
}

class OptEditModern : public OptEdScreen {
 protected:
  void SetUp() override {
    modern = true;
    OptEdScreen::SetUp();
  }
  void TearDown() override {
    OptEdScreen::TearDown();
    modern = false;
  }
};

// The modern look marks each word of a choice with a check box: the chosen
// word's alone is ticked, whichever word is chosen.
TEST_F(OptEditModern, OnlyTheChosenWordIsTicked) {
  ASSERT_EQ(gioModernLook, 1);
  list = build(
      "hSheet\nm[1]Plain text only\n1\nNo Yes\nm[2]Date order\n2\nMDY DMY YMD\n"
      "m[3]Sound\n3\nOff Low High\n");
  ASSERT_NE(list, nullptr);
  script = {};
  optListEdit(list, kRect, nullptr, nullptr, 0);
  struct Case {
    const char* label;
    std::vector<std::string> words;
    int chosen;  // 1-based
  } cases[] = {
      {"Plain text only", {"No", "Yes"}, 1},
      {"Date order", {"MDY", "DMY", "YMD"}, 2},
      {"Sound", {"Off", "Low", "High"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int r = kRect[0];
    while (r <= kRect[2] && row(r).find(c.label) == std::string::npos) ++r;
    ASSERT_LE(r, kRect[2]);
    std::string text = row(r);
    size_t from = text.find(c.label) + std::strlen(c.label);
    for (size_t k = 0; k < c.words.size(); ++k) {
      // The word stands one cell right of its box.
      size_t at = text.find(" " + c.words[k], from);
      ASSERT_NE(at, std::string::npos) << text;
      from = at + 1 + c.words[k].size();
      int ink = checkBoxInk(r, static_cast<int>(at) + 1);
      ASSERT_GE(ink, 0);
      if (static_cast<int>(k) + 1 == c.chosen) EXPECT_GT(ink, 4) << c.words[k] << " should be ticked";
      else EXPECT_EQ(ink, 0) << c.words[k] << " should show an empty box";
    }
  }
}

}  // namespace
