// Masked input fields: compile errors, acceptance and folding, the section
// rule, and the one-row editor with its automatic end, literal skipping, key
// hook and the bound of the caller's buffer. The syntax characters are the
// installed ones: A letter, N digit, X letter or digit, ? any, \ escape,
// [ ] set, { } section, < > fold, ^ exclude, * repeat, - range.
#include <cstring>
#include <string>

#include "../common/built_names.h"
#include "btn_fixture.h"
#include "platform/scr.h"
#include "supervisor/prompts/mask.h"
#include "supervisor/loop/super.h"

namespace {

class Masks : public BtnScreen {
 protected:
  InpElement block[INP_MAX_ELEMENTS + 1]{};
  char text[300]{};

  void SetUp() override {
    BtnScreen::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
  }
  void TearDown() override {
    inpField.elements = nullptr;
    inpField.text = nullptr;
    builtNamesUnbind();
    BtnScreen::TearDown();
  }
  // Compiles into a field of the test's own and gives it the text, without
  // the editor.
  int bind(const char* mask, const char* value) {
    inpField.elements = block;
    inpField.text = text;
    inpField.size = sizeof text;
    int err = inpMaskCompile(mask, 1);
    std::memset(text, 0, sizeof text);
    std::snprintf(text, sizeof text, "%s", value);
    return err;
  }
  static void keys(const char* typed) {
    for (const char* p = typed; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
};

TEST_F(Masks, CompileErrorsAndGoodMasks) {
  std::string deep16 = std::string(16, '{') + "N" + std::string(16, '}');
  std::string deep17 = std::string(17, '{') + "N" + std::string(17, '}');
  const struct {
    std::string mask;
    int err;
  } cases[] = {
      {"*0N", INP_ERR_REPEAT_ZERO},   {"[abc", INP_ERR_SET_OPEN},       {deep17, INP_ERR_DEEP},
      {"N}", INP_ERR_SECTION_END},    {"N\\", INP_ERR_ESCAPE_END},      {"{NN", INP_ERR_OPEN_END},
      {"N*3", INP_ERR_OPEN_END},      {"*200N*56N", INP_ERR_TOO_MANY},  {"ab-cd", INP_ERR_NO_INPUT},
      {"\\N\\A", INP_ERR_NO_INPUT},   {"*256N", INP_ERR_REPEAT_BIG},    {"", INP_ERR_NO_INPUT},
      {"NN-NN", 0},                   {"*255N", 0},                     {deep16, 0},
      {"[a-z^q]>*2{-N}", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bind(c.mask.c_str(), ""), c.err) << c.mask;
  ASSERT_EQ(bind("*2{-N}", ""), 0);
  EXPECT_EQ(inpField.count, 4);  // the repeated section is read twice
  EXPECT_TRUE(block[0].flags & INP_F_FIRST);
  EXPECT_TRUE(block[2].flags & INP_F_FIRST);
  EXPECT_EQ(block[3].depth, 1);
  // Repetitions of empty sections nested four deep (255 to the fourth reads
  // if each were read out) compile at once to the one input after them.
  ASSERT_EQ(bind("*255{*255{*255{*255{}}}}*9{}N", ""), 0);
  EXPECT_EQ(inpField.count, 1);
  EXPECT_EQ(block[0].kind, INP_DIGIT);
}

TEST_F(Masks, AcceptanceBySetsClassesAndFolding) {
  const struct {
    const char* mask;
    int ch, want;
  } cases[] = {
      {"A", 'q', 'q'},      {"A", '4', 0},        {"N", '4', '4'},       {"N", 'x', 0},
      {"X", 'x', 'x'},      {"X", '-', 0},        {"?", '-', '-'},       {"A>", 'b', 'B'},
      {"A<", 'Q', 'q'},     {"[a-f^c]", 'a', 'a'}, {"[a-f^c]", 'c', 0},   {"[a-f^c]", 'g', 0},
      {"[^0-9]", 'x', 'x'}, {"[^0-9]", '5', 0},   {"[\\]x]", ']', ']'},  {"[xyz]>", 'y', 'Y'},
      {"\\N", 'N', 'N'},    {"\\N", '4', 0},
  };
  for (const auto& c : cases) {
    // A literal-only mask does not compile; the literal is checked behind an input.
    std::string mask = std::string(c.mask) + "N";
    ASSERT_EQ(bind(mask.c_str(), ""), 0) << c.mask;
    EXPECT_EQ(inpMaskAccept(c.ch, 1), c.want) << c.mask << " " << static_cast<char>(c.ch);
  }
}

TEST_F(Masks, SectionsAreFilledCompletelyOrLeftBlank) {
  const struct {
    const char* value;
    int valid, validWithBlanks;
  } cases[] = {
      {"12-34", 1, 1},  // all filled
      {"12   ", 1, 1},  // the section blank
      {"12-3 ", 0, 1},  // half a section
      {"1 -34", 0, 1},  // a blank outside any section
      {"1x-34", 0, 0},  // not a digit
  };
  for (const auto& c : cases) {
    ASSERT_EQ(bind("NN{-NN}", c.value), 0);
    EXPECT_EQ(inpMaskValid(0), c.valid) << c.value;
    EXPECT_EQ(inpMaskValid(1), c.validWithBlanks) << c.value;
  }
  // Two sibling sections are judged each on its own.
  ASSERT_EQ(bind("N{NN}{NN}", "1  34"), 0);
  EXPECT_EQ(inpMaskValid(0), 1);
  ASSERT_EQ(bind("N{NN}{NN}", "1 234"), 0);
  EXPECT_EQ(inpMaskValid(0), 0);
}

TEST_F(Masks, CheckingOnlyLeavesTheBufferAndTheScreen) {
  std::string before = screenDump();
  char buf[16] = "12-34";
  EXPECT_EQ(inpMaskEdit(0, 0, 0, 0, 0, "NN-NN", buf, sizeof buf, 0, nullptr), 1);
  std::strcpy(buf, "1x-34");
  EXPECT_EQ(inpMaskEdit(0, 0, 0, 0, 0, "NN-NN", buf, sizeof buf, 0, nullptr), 0);
  EXPECT_STREQ(buf, "1x-34");
  EXPECT_EQ(screenDump(), before);
}

TEST_F(Masks, AutomaticEndOnlyWhenTheWholeTextIsValid) {
  char buf[16] = "";
  keys("1234");
  EXPECT_EQ(inpMaskEdit(5, 10, 8, 0x70, 0x07, "NN-NN", buf, sizeof buf, INP_AUTO_END, nullptr), 1);
  EXPECT_STREQ(buf, "12-34");
  EXPECT_EQ(rowText(5), std::string(9, ' ') + "12-34");

  // Second position skipped: typing the last one does not end the edit.
  buf[0] = '\0';
  keys("1");
  feed(333);
  keys("34");
  feed(749);  // Enter refuses the half text (a beep) ...
  feed(763);  // ... and Escape leaves
  EXPECT_EQ(inpMaskEdit(5, 10, 8, 0x70, 0x07, "NN-NN", buf, sizeof buf, INP_AUTO_END, nullptr), 0);
  EXPECT_STREQ(buf, "1 -34");
  EXPECT_FALSE(beeps.empty());
}

TEST_F(Masks, TheCursorSkipsLiteralsBothWays) {
  char buf[16] = "";
  keys("12");
  feed(331);  // left from position 4 lands on 2, not on the literal at 3
  keys("9");
  feed(333);  // right from 2 (after typing the cursor stands on 4) goes to 5
  keys("7");
  feed(763);
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, 0, nullptr), 0);
  EXPECT_STREQ(buf, "19- 7");
  // Backspace goes back over the literal too, and blanks what it reaches.
  std::strcpy(buf, "12-34");
  feed(335);  // End: the last position
  feed(331);
  feed(744);  // from 4 back to 2, which becomes blank
  feed(763);
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, 0, nullptr), 0);
  EXPECT_STREQ(buf, "1 -34");
}

TEST_F(Masks, BlankTextIsAcceptedOnlyWithItsFlag) {
  char buf[16] = "";
  feed(749);
  feed(763);
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, 0, nullptr), 0);
  feed(749);
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, INP_BLANK_OK, nullptr), 1);
  EXPECT_STREQ(buf, "  -");  // trailing blanks cut
}

TEST_F(Masks, ABufferTooSmallForTheMaskIsRefused) {
  std::string before = screenDump();
  char buf[5] = "12";  // "NN-NN" needs six bytes
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, 0, nullptr), 0);
  EXPECT_STREQ(buf, "12");
  EXPECT_EQ(screenDump(), before);
  char bad[8] = "12";
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "N}", bad, sizeof bad, 0, nullptr), 0);
  EXPECT_EQ(screenDump(), before);
}

TEST_F(Masks, TheKeyHookCanReplaceTheTextOrEndTheEdit) {
  static int calls;
  calls = 0;
  InpKeyHook fill = [](int key) {
    ++calls;
    if (key != 316) return 3;
    std::strcpy(superWorkBuffer(), "56-78");
    return 2;
  };
  char buf[16] = "";
  feed(316);
  feed(749);
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, 0, fill), 1);
  EXPECT_STREQ(buf, "56-78");
  EXPECT_EQ(calls, 2);
  InpKeyHook stop = [](int) { return 4; };
  keys("1");
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x07, "NN-NN", buf, sizeof buf, 0, stop), 0);
  EXPECT_STREQ(buf, "56-78");
}

TEST_F(Masks, ALongFieldScrollsToKeepTheCursorInView) {
  char buf[40] = "";
  keys("abcdefghij");
  feed(749);
  EXPECT_EQ(inpMaskEdit(5, 1, 6, 0x70, 0x07, "*10A", buf, sizeof buf, 0, nullptr), 1);
  EXPECT_STREQ(buf, "abcdefghij");
  EXPECT_GT(inpField.first, 1);
  EXPECT_EQ(rowText(5).substr(0, 1), std::string(1, buf[inpField.first - 1]));
}

}  // namespace

namespace {

class MasksModern : public BtnModern {
 protected:
  void SetUp() override {
    BtnModern::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
  }
  void TearDown() override {
    builtNamesUnbind();
    BtnModern::TearDown();
  }
};

// Grey, dark grey and white backgrounds give way to the modern field colour.
TEST_F(MasksModern, LightBackgroundsBecomeTheModernFieldColour) {
  char buf[16] = "12-34";
  feed(749);
  EXPECT_EQ(inpMaskEdit(5, 1, 10, 0x70, 0x8F, "NN-NN", buf, sizeof buf, 0, nullptr), 1);
  EXPECT_EQ(cellAttr(5, 1), 0xF0);  // an input position
  EXPECT_EQ(cellAttr(5, 3), 0xF0);  // the literal
  feed(749);
  EXPECT_EQ(inpMaskEdit(6, 1, 10, 0x17, 0x17, "NN-NN", buf, sizeof buf, 0, nullptr), 1);
  EXPECT_EQ(cellAttr(6, 1), 0x17);
}

}  // namespace
