// The font picker on a headless screen, driven by keys posted into the event
// ring, over a supplier of numbered fonts; the selection sheet is a scripted
// stand-in that records the font it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "core/msg.h"
#include "platform/event.h"
#include "print/setup/fontmap.h"
#include "print/setup/fontpick.h"
#include "prrec_support.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/fbtn.h"

namespace fontpick_test {

std::map<int, FontId> fpkFonts;
int fpkSupplied = 0;

const FontId* fpkSupply(int* number) {
  ++fpkSupplied;
  auto it = fpkFonts.lower_bound(*number);
  if (it == fpkFonts.end()) return nullptr;
  *number = it->first;
  return &it->second;
}

// The sheet: answers from a script (1 accept, 0 leave), putting the
// description given for an accept into the font.
std::vector<std::pair<int, std::string>> fpkSheetScript;
std::vector<std::string> fpkSheetGot;
int fpkSheet(FontId* font) {
  fpkSheetGot.push_back(fidFormat(font));
  if (fpkSheetScript.empty()) return 0;
  auto [answer, text] = fpkSheetScript.front();
  fpkSheetScript.erase(fpkSheetScript.begin());
  if (answer && !text.empty()) fidParse(text.c_str(), font);
  return answer;
}

FontId fpkFont(const char* text) {
  FontId f;
  fidParse(text, &f);
  return f;
}

std::string fpkError(int number, int value) {
  char format[256], text[300];
  msgGetText(number, format, sizeof format);
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const int kF6 = 320, kF8 = 322, kDown = 336;

class FontPicker : public PrintKeysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintKeysTest::SetUp());
    savedSheet = prFontSelectUp;
    prFontSelectUp = fpkSheet;
    fpkSheetScript.clear();
    fpkSheetGot.clear();
    fpkFonts.clear();
    for (int n : {0, 1, 3, 4}) {
      char text[40];
      std::snprintf(text, sizeof text, "Sans %dpt", 8 + n);
      fpkFonts[n] = fpkFont(text);
    }
    msgErrorCount = 0;
  }
  void TearDown() override {
    prFontSelectUp = savedSheet;
    PrintKeysTest::TearDown();
  }
  int (*savedSheet)(FontId*) = nullptr;
  FontId buffer{};
};

TEST_F(FontPicker, ChoosingANumberOrANewFont) {
  // Enter on the entry under the cursor, the current font first.
  keys({KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_NUMBER, 10, 3, fpkSupply, &buffer, nullptr), 3);
  EXPECT_STREQ(fidFormat(&buffer), fidFormat(&fpkFonts[3]));
  keys({kDown, KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_NUMBER, 10, 0, fpkSupply, &buffer, nullptr), 1);
  typed("4");
  keys({KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 0, fpkSupply, &buffer, nullptr), 4);
  keys({KEY_ESCAPE});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 0, fpkSupply, &buffer, nullptr), PR_PICK_ESCAPE);
  EXPECT_EQ(msgErrorCount, 0);
  EXPECT_TRUE(fpkSheetGot.empty());

  // F6: the first free number is 2; the sheet starts from the font under the
  // cursor; leaving the sheet shows the list again.
  fpkSheetScript = {{0, ""}, {1, "Serif 20pt bold"}};
  keys({kF6, kF6});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 1, fpkSupply, &buffer, nullptr), 2);
  EXPECT_STREQ(fidFormat(&buffer), fidFormat(&(fpkFonts[9] = fpkFont("Serif 20pt bold"))));
  fpkFonts.erase(9);
  ASSERT_EQ(fpkSheetGot.size(), 2u);
  EXPECT_EQ(fpkSheetGot[0], fidFormat(&fpkFonts[1]));

  // A new description equal to font 5's answers 5: no duplicate.
  fpkFonts[5] = fpkFont("Mono 10pt italic");
  fpkSheetScript = {{1, "Mono 10pt italic"}};
  keys({kF6});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 0, fpkSupply, &buffer, nullptr), 5);

  // Every number in use: 34969, the list again.
  for (int n = 0; n < 10; ++n) fpkFonts[n] = fpkFont("Sans 10pt");
  keys({kF6, ' ', KEY_ESCAPE});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 0, fpkSupply, &buffer, nullptr), PR_PICK_ESCAPE);
  EXPECT_EQ(msgErrorCount, 1);
}

TEST_F(FontPicker, TypedNumbersAreChecked) {
  struct {
    int type;
    const char* typed;
    int message, value;
  } cases[] = {
      {PR_PICK_CHOOSE, "10", PR_MSG_PICK_RANGE, 9},   // the count itself
      {PR_PICK_CHOOSE, "2", PR_MSG_PICK_NO_FONT, 2},  // a number without a font
      {PR_PICK_NUMBER, "7", PR_MSG_PICK_NO_FONT, 7},
      {PR_PICK_MARK_ANY, "1 12", PR_MSG_PICK_RANGE, 9},
      {PR_PICK_MARK_SOME, "3", PR_MSG_PICK_UNMARKABLE, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    uint8_t marks[10] = {0, 1, 0, 0, 1};
    msgErrorCount = 0;
    typed(c.typed);
    keys({KEY_ENTER, ' ', KEY_ESCAPE});  // the blank answers the error
    EXPECT_EQ(prFontPick(c.type, 10, 0, fpkSupply, &buffer, marks), PR_PICK_ESCAPE);
    EXPECT_EQ(msgErrorCount, 1);
    EXPECT_EQ(std::string(msgLastError), fpkError(c.message, c.value));
  }
  // Letters are refused on the entry line; Backspace takes a digit back.
  typed("1x");
  keys({KEY_BACKSPACE});
  typed("3");
  keys({KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 0, fpkSupply, &buffer, nullptr), 3);
}

TEST_F(FontPicker, MarkingSeveralFonts) {
  fpkFonts[7] = fpkFont("Sans 15pt");
  // Typed numbers in type 3 mark exactly those.
  uint8_t marks[10] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  typed("3 7");
  keys({KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_MARK_ANY, 10, 0, fpkSupply, &buffer, marks), PR_PICK_MARKED);
  EXPECT_EQ(std::vector<uint8_t>(marks, marks + 10), (std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));

  // F6 toggles the entry under the cursor, but only a markable one in type 2;
  // Space moves the cursor while entries are selected.
  uint8_t some[10] = {1, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  keys({kF6, ' ', kF6, ' ', kF6, ' ', kF6, KEY_ENTER});  // 0 on, 1 refused, 3 on, 4 on
  EXPECT_EQ(prFontPick(PR_PICK_MARK_SOME, 10, 0, fpkSupply, &buffer, some), PR_PICK_MARKED);
  EXPECT_EQ(std::vector<uint8_t>(some, some + 10), (std::vector<uint8_t>{1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));

  // F8 selects every markable font.
  uint8_t all[10] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0};
  keys({kF8, KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_MARK_SOME, 10, 0, fpkSupply, &buffer, all), PR_PICK_MARKED);
  EXPECT_EQ(std::vector<uint8_t>(all, all + 10), (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0, 0, 0, 0}));

  // Nothing selected and nothing typed: the entry under the cursor alone, or
  // 34971 when it may not be marked.
  uint8_t one[10] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 0};
  keys({KEY_ENTER, ' ', kDown, KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_MARK_SOME, 10, 0, fpkSupply, &buffer, one), PR_PICK_MARKED);
  EXPECT_EQ(std::string(msgLastError), fpkError(PR_MSG_PICK_UNMARKABLE, 0));
  EXPECT_EQ(std::vector<uint8_t>(one, one + 10), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FontPicker, EditingAndTheEmptyList) {
  // Type 1: the chosen font goes through the sheet; leaving it shows the list.
  fpkSheetScript = {{0, ""}, {1, "Sans 30pt"}};
  keys({kDown, KEY_ENTER, KEY_ENTER});
  EXPECT_EQ(prFontPick(PR_PICK_EDIT, 10, 0, fpkSupply, &buffer, nullptr), 1);
  EXPECT_EQ(fpkSheetGot, (std::vector<std::string>{fidFormat(&fpkFonts[1]), fidFormat(&fpkFonts[1])}));
  EXPECT_STREQ(fidFormat(&buffer), fidFormat(&(fpkFonts[8] = fpkFont("Sans 30pt"))));

  // No fonts: 34970; the marking types end, the others wait on the entry line.
  fpkFonts.clear();
  uint8_t marks[10] = {};
  for (int type : {PR_PICK_MARK_SOME, PR_PICK_MARK_ANY}) {
    msgErrorCount = 0;
    keys({' '});
    EXPECT_EQ(prFontPick(type, 10, 0, fpkSupply, &buffer, marks), PR_PICK_ESCAPE);
    EXPECT_EQ(msgErrorCount, 1);
    EXPECT_EQ(std::string(msgLastError), msgGetText(PR_MSG_PICK_NONE, nullptr));
  }
  fpkSheetScript = {{1, "Sans 11pt"}};
  keys({' ', kF6});
  EXPECT_EQ(prFontPick(PR_PICK_CHOOSE, 10, 0, fpkSupply, &buffer, nullptr), 0);
  keys({' ', KEY_ESCAPE});
  EXPECT_EQ(prFontPick(PR_PICK_NUMBER, 10, 0, fpkSupply, &buffer, nullptr), PR_PICK_ESCAPE);
}

}  // namespace fontpick_test
