// Document fonts against a test printer (300 dots per inch): slots made from
// the printer's widths, styled slots, redefinition that puts everything back
// when it fails, font codes in header texts, setting the font of a block,
// slots nothing uses and their removal, and the font command read from
// compiled command streams. The description texts use the built font words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/scratch.h"
#include "tests/common/built_names.h"
#include "tests/common/sans_standin.h"
#include "tests/wp/wp_support.h"
#include "print/base/driver.h"
#include "print/base/printer.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/model/tables.h"

namespace {

class Fonts : public WpTest {
 protected:
  WpDocRec* d = nullptr;
  WpCursor& cu = wpCtx.cx_cur;
  void SetUp() override {
    WpTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(builtNamesBind());
    std::vector<int16_t> sans(256, 0);
    sans[uint8_t{'a'}] = 30;
    sans[uint8_t{'i'}] = 12;
    sans[uint8_t{'W'}] = 50;
    wpTestPrinter.fonts = {{"\x01", 30, {}}, {"Sans", 0, sans}};
  }
  void TearDown() override {
    builtNamesUnbind();
    WpTest::TearDown();
  }
  static FontId desc(const char* name, int size = 120, int flags = FI_DEFAULT) {
    FontId f{};
    std::strncpy(f.fi_name, name, 31);
    f.fi_size = static_cast<uint16_t>(size);
    f.fi_flags = static_cast<uint16_t>(flags);
    return f;
  }
  void doc(const std::string& notation) { d = use(build(notation)); }
  int make(const char* name, int n, int flags = FI_DEFAULT) {
    FontId f = desc(name, 120, flags);
    return wpFontSlotMake(&f, d, n, 0);
  }
  void shown() { msgLastText[0] = 0; }
};

const char* kOneLine =
    "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
    "pf pe fmt=1 : x<eod>\n";

// A compiled command stream for the font command.
struct FontStream {
  std::vector<uint8_t> bytes;
  FontStream& byte(int b) {
    bytes.push_back(static_cast<uint8_t>(b));
    return *this;
  }
  FontStream& number(int n) { return byte(CP_SMALL | n); }
  FontStream& text(const char* t) {
    byte(CP_TEXT);
    for (const char* p = t; *p; ++p) byte(*p);
    return byte(0);
  }
  void run() {
    bytes.push_back(0);
    cmdCursor = bytes.data();
    wpFontCommand();
    cmdCursor = nullptr;
  }
};

}  // namespace

TEST_F(Fonts, SlotsTakeThePrintersWidthsInTwips) {
  struct Conv {
    int dots, dpi, twips;
  } conv[] = {{30, 300, 144}, {60, 600, 144}, {1, 300, 5}, {12, 300, 58}, {0, 300, 0}, {30, 0, 0}, {-4, 300, 0}};
  for (const Conv& c : conv) EXPECT_EQ(wpDotsToTwips(c.dots, c.dpi), c.twips) << c.dots << " at " << c.dpi;
  doc(kOneLine);
  // A fixed-pitch printer font: no width table, measured through fs_fixed.
  ASSERT_EQ(make("\x01", 0), 0);
  WpFontSlot* fixed = d->dc_fonts[0];
  EXPECT_EQ(fixed->fs_widths, nullptr);
  EXPECT_EQ(fixed->fs_fixed, 144);
  EXPECT_EQ(fixed->fs_exact, 1);
  EXPECT_EQ(fixed->fs_slot, 1);
  EXPECT_EQ(wpCharWidth('W', 0), 144);
  // A proportional one: its table.
  ASSERT_EQ(make("Sans", 3), 3);
  EXPECT_EQ(d->dc_fonts[3]->fs_widths[uint8_t{'a'}], 144);
  EXPECT_EQ(d->dc_fonts[3]->fs_widths[uint8_t{'i'}], 58);
  EXPECT_EQ(d->dc_fonts[3]->fs_widths[uint8_t{'W'}], 240);
  EXPECT_EQ(wpCharWidth('i', 3), 58);
  // A face the printer lacks stands in substituted.
  ASSERT_EQ(make("Roman", 4), 4);
  EXPECT_EQ(d->dc_fonts[4]->fs_exact, 0);
  // No printer: a slot with neither widths nor fixed width measures 10.
  FontId f = desc("Anything");
  ASSERT_EQ(wpFontSlotMake(&f, d, 7, 1), 7);
  EXPECT_EQ(wpCharWidth('a', 7), 10);
  EXPECT_EQ(wpTestPrinter.releases, wpTestPrinter.matches) << "every request is released";
}

TEST_F(Fonts, SlotMakingFailures) {
  doc(kOneLine);
  EXPECT_EQ(make("Sans", 128), -4);
  ASSERT_EQ(make("Sans", 5), 5);
  EXPECT_EQ(make("Sans", 5), -3) << "a taken slot";
  for (int n = 0; n < 32; ++n) {
    if (n != 5) {
      ASSERT_EQ(make("Sans", -1), n);
    }
  }
  EXPECT_EQ(make("Sans", -1), -3) << "no free base slot";
  EXPECT_EQ(make("Sans", 40), 40) << "styled slots lie beyond the base slots";
  // A printer summary of 0 dots per inch makes no printer font and is never divided by.
  WpDocRec* e = use(build(kOneLine));
  wpTestPrinter.resolution = 0;
  int before = wpTestPrinter.matches;
  FontId s = desc("Sans");
  EXPECT_EQ(wpFontSlotMake(&s, e, 0, 0), -1);
  EXPECT_EQ(wpTestPrinter.matches, before);
  EXPECT_EQ(e->dc_fonts[0], nullptr);
  // No printer font at all: -1, the request released.
  wpTestPrinter.resolution = 300;
  wpTestPrinter.fonts.clear();
  EXPECT_EQ(wpFontSlotMake(&s, e, 0, 0), -1);
  EXPECT_EQ(wpTestPrinter.releases, wpTestPrinter.matches);
  // Out of memory: -2, nothing left in the slot.
  wpTestPrinter.fonts = {{"Sans", 30, {}}};
  wpTestAllocInstall();
  wpTestAllocFailAt(1);
  EXPECT_EQ(wpFontSlotMake(&s, e, 0, 0), -2);
  EXPECT_EQ(e->dc_fonts[0], nullptr);
  wpCtx.cx_abort = 0;
}

TEST_F(Fonts, StyledSlotsComeFromTheirBase) {
  doc(kOneLine);
  ASSERT_EQ(make("Sans", 1), 1);
  EXPECT_EQ(wpFontVariant(0x21), 1);
  ASSERT_NE(d->dc_fonts[0x21], nullptr);
  EXPECT_EQ(d->dc_fonts[0x21]->fs_desc.fi_flags, (FI_DEFAULT & ~FI_WEIGHT_NORMAL) | FI_BOLD);
  EXPECT_EQ(wpFontVariant(0x61), 1);
  EXPECT_EQ(d->dc_fonts[0x61]->fs_desc.fi_flags, (FI_DEFAULT & ~FI_WEIGHT_NORMAL) | FI_BOLD | FI_UNDERLINE);
  EXPECT_EQ(wpFontVariant(0x21), 1) << "an existing slot";
  EXPECT_EQ(wpFontVariant(0x22), -1) << "no base slot";
  EXPECT_EQ(wpFontVariant(0x81), -1) << "a number above 31";
  wpTestPrinter.fonts.clear();
  EXPECT_EQ(wpFontVariant(0x41), -2) << "no printer font";
  wpTestPrinter.fonts = {{"Sans", 30, {}}};
  EXPECT_EQ(wpFontStyled(0x21, 0x40), 0x41);
  EXPECT_EQ(wpFontStyled(0x02, 0x20), 0) << "no base: 0";
  // Screen classes by face and attributes.
  struct Class {
    const char* name;
    int flags, pitchmode, style;
  } classes[] = {{"Sans", FI_DEFAULT, 0, 0},
                 {"Greek", FI_DEFAULT, 0, 1280},
                 {"SmallCaps", FI_DEFAULT, 0, 1280 + 5 * 256},
                 {"Sans", FI_UPRIGHT | FI_ITALIC, 0, 256},
                 {"Sans", FI_DEFAULT, 2, 512},
                 {"Sans", FI_DEFAULT, 1, 768},
                 {"Sans", FI_DEFAULT | FI_STRIKE, 1, 1024},
                 {"Sans", FI_BOLD | FI_UNDERLINE, 0, 0x6000},
                 {"Greek", FI_BLACK | FI_DUNDERLINE, 0, 0x6000 + 1280}};
  for (const Class& c : classes) {
    FontId f = desc(c.name, 120, c.flags);
    f.fi_pitchmode = static_cast<uint16_t>(c.pitchmode);
    EXPECT_EQ(wpFontClass(&f), c.style) << c.name << " " << c.flags;
  }
  // Across documents: a styled slot finds or makes its base in another document.
  WpDocRec* e = use(build(kOneLine));
  EXPECT_EQ(wpFontSlotMatch(d->dc_fonts[0x21], e, 0x20), -1);
  EXPECT_EQ(wpFontSlotAddStyled(d->dc_fonts[0x21], 0x20, e, 0), 0x20);
  ASSERT_NE(e->dc_fonts[0], nullptr);
  EXPECT_TRUE(wpFontSame(e->dc_fonts[0], d->dc_fonts[1]));
  EXPECT_TRUE(wpFontSame(e->dc_fonts[0x20], d->dc_fonts[0x21]));
  EXPECT_EQ(wpFontSlotMatch(d->dc_fonts[0x61], e, 0x60), 0x60);
  EXPECT_NE(e->dc_fonts[0x60], nullptr);
}

TEST_F(Fonts, CodesInHeaderTexts) {
  struct Case {
    const char* text;
    int code, used;
  } cases[] = {{"F3;", 3, 3},     {"f12;", 12, 4},    {"F3B;", 0x23, 4},  {"F3bu;", 0x63, 5},
               {"F3UB;", 0x63, 5}, {"F7U;", 0x47, 4}, {"%", -1, 1},       {"F3X;", -1, 4},
               {"F200;", -1, 5},   {"Fx;", -1, 1},    {"P3;", -1, 0},     {"F3", -1, 2}};
  for (const Case& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(wpFontCodeParse(&p), c.code) << c.text;
    EXPECT_EQ(p - c.text, c.used) << c.text;
  }
  char out[32];
  EXPECT_STREQ(wpFontToText(out, 0x45), "5u");
  EXPECT_STREQ(wpFontToText(out, 0x7F), "31bu");
  EXPECT_STREQ(wpFontToText(out, 2), "2");
}

TEST_F(Fonts, RedefinitionKeepsOrRestoresEverySlot) {
  doc(kOneLine);
  ASSERT_EQ(make("Sans", 2), 2);
  ASSERT_EQ(wpFontVariant(0x22), 1);
  // The same widths: 0, and the slots are new ones.
  wpFontCur = desc("Sans");
  EXPECT_EQ(wpFontSlotRedefine(2), 0);
  ASSERT_NE(d->dc_fonts[0x22], nullptr);
  // Other widths: 1, the styled slot follows.
  wpFontCur = desc("\x01");
  EXPECT_EQ(wpFontSlotRedefine(2), 1);
  EXPECT_EQ(d->dc_fonts[2]->fs_fixed, 144);
  EXPECT_EQ(d->dc_fonts[0x22]->fs_fixed, 144);
  EXPECT_EQ(d->dc_fonts[0x42], nullptr);
  // A failure puts the very slots back.
  WpFontSlot* base = d->dc_fonts[2];
  WpFontSlot* bold = d->dc_fonts[0x22];
  wpTestPrinter.fonts.clear();
  wpFontCur = desc("Sans");
  EXPECT_EQ(wpFontSlotRedefine(2), -1);
  EXPECT_EQ(d->dc_fonts[2], base);
  EXPECT_EQ(d->dc_fonts[0x22], bold);
}

TEST_F(Fonts, BlockTakesTheNewNumberKeepingEachStyle) {
  doc(
      "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
      "pf pe fmt=1 : <font 33>Hello world<eol>\n"
      "pf pe fmt=1 : ab<font 1>cd<eol>\n"
      "pf pe fmt=1 font=1 : ef<font 33>gh<eod>\n");
  ASSERT_EQ(make("Sans", 1), 1);
  ASSERT_EQ(make("\x01", 3), 3);
  ASSERT_EQ(wpFontVariant(33), 1);
  cu.cu_line = wpTestLine(d, 1);
  wpCursorLineStart();
  // "Hello" in font 1 bold becomes font 3 bold: code 0x23, slot 35 made.
  wpSel.sl_start = wpSel.sl_end = wpTestLine(d, 1);
  wpSel.sl_startCol = 0;
  wpSel.sl_endCol = 5;
  wpSelKind = WP_SEL_CHAR;
  wpFontApply(3);
  EXPECT_NE(d->dc_fonts[35], nullptr);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "<font 33><font 33><font 35>Hello<font 35><font 33> world<eol>");
  EXPECT_EQ(*cu.cu_pos, 'H') << "the cursor is back where it was";
  EXPECT_EQ(cu.cu_font, 35);
  EXPECT_EQ(wpTestCalls, (std::vector<std::string>{"reformat 0", "modes"}));
  // Across lines: the font changes inside and the start fonts of the lines
  // after the first take the new number.
  wpSel.sl_start = wpTestLine(d, 2);
  wpSel.sl_end = wpTestLine(d, 3);
  wpSel.sl_startCol = 1;
  wpSel.sl_endCol = 3;
  wpFontApply(3);
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 2)), "a<font 0><font 3>b<font 3>cd<eol>");
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 3)), "ef<font 35>g<font 35><font 33>h<eod>");
  EXPECT_EQ(wpTestLine(d, 3)->ln_font, 3);
  EXPECT_TRUE(wpTestLine(d, 3)->ln_flags & LN_REFORMAT);
  // A column block: columns 1 to 2 of each line.
  WpDocRec* e = use(build(
      "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
      "pf pe fmt=1 : abcd<eol>\n"
      "pf pe fmt=1 : efgh<eod>\n"));
  FontId f = desc("Sans");
  ASSERT_EQ(wpFontSlotMake(&f, e, 4, 0), 4);
  cu.cu_line = wpTestLine(e, 1);
  wpCursorLineStart();
  wpSel.sl_start = wpTestLine(e, 1);
  wpSel.sl_end = wpTestLine(e, 2);
  wpSel.sl_startCol = 2;
  wpSel.sl_endCol = 1;
  wpSelKind = WP_SEL_COLUMN;
  wpFontApply(4);
  EXPECT_EQ(wpTestDumpCodes(e, wpTestLine(e, 1)), "a<font 0><font 4>bc<font 4><font 0>d<eol>");
  EXPECT_EQ(wpTestDumpCodes(e, wpTestLine(e, 2)), "e<font 0><font 4>fg<font 4><font 0>h<eod>");
}

// The font of a block through the command: its range argument first (a
// unit, coordinates, or a block marked before), then the font; a line block
// is refused with 2035, and the block is gone afterwards in every case.
TEST_F(Fonts, TheBlockCommandTakesARangeThenTheFont) {
  for (const auto& [n, t] : {std::pair<int, const char*>{133, "word"}, {137, "chars:"}, {140, "lines:"},
                              {142, ".splc-,"}, {2035, "m2035"}, {2127, "m2127"}})
    wpTestMessageSet(n, t);
  const std::string text =
      "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
      "head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 : ab<blank>cd<blank>ef<eod>\n";
  struct Case {
    const char* range;
    const char* codes;
    const char* message;
  } cases[] = {
      {"word", "ab<blank><font 0><font 3>cd<blank><font 3><font 0>ef<eod>", ""},
      {"chars:l1,0-l1,2", "<font 0><font 3>ab<font 3><font 0><blank>cd<blank>ef<eod>", ""},
      {"lines:l1,0", "ab<blank>cd<blank>ef<eod>", "m2035"},
      {"chars:q", "ab<blank>cd<blank>ef<eod>", "m2127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    doc(text);
    ASSERT_EQ(make("Sans", 3), 3);
    cu.cu_line = wpTestLine(d, 1);
    wpCursorLineStart();
    for (int i = 0; i < 4; ++i) wpCursorNextChar();  // on "cd"
    shown();
    FontStream().byte(0).text(c.range).number(3).run();
    EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), c.codes);
    EXPECT_STREQ(msgLastText, c.message);
    EXPECT_EQ(wpSel.sl_start, nullptr);
    EXPECT_FALSE(wpTestLine(d, 1)->ln_kind & LK_BLOCK);
    EXPECT_EQ(wpSelKind, WP_SEL_CHAR);
  }
}

TEST_F(Fonts, SlotsNothingUsesAndTheirRemoval) {
  doc(
      "format 1: ruler=0 indent=0 right=10080 left=0 pitch=10 align=1 spacing=2\n"
      "pf pe fmt=1 : a<font 1><font 2><fill><font 1>b<eol>\n"
      "pf pe fmt=1 : c<eod>\n");
  for (int n : {0, 1, 2, 3, 4, 5}) ASSERT_EQ(make("Sans", n), n);
  ASSERT_EQ(wpFontVariant(34), 1);
  d->dc_fontDefault = 5;
  // A footnote whose text names font 3 in use; the footnote font 4 with it.
  WpNoteRec* note = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
  const char texts[] = "see %F3; here\0second line";
  note->nr_count = 2;
  note->nr_texts = static_cast<char*>(std::malloc(sizeof texts));
  std::memcpy(note->nr_texts, texts, sizeof texts);
  d->dc_notes = note;
  d->dc_noteFont = 4;
  // A section whose header names font 2 bold.
  WpPageFmt page{};
  char header[] = "%F2B;Title";
  page.hdrLines()[0] = header;
  ASSERT_EQ(wpPageFmtAdd(&page, d), 1);
  ASSERT_EQ(wpFontsNotInUse(0), 1);
  std::vector<int> marked;
  for (int i = 0; i < WP_FONT_SLOTS; ++i)
    if (wpFontMarks[i]) marked.push_back(i);
  EXPECT_EQ(marked, (std::vector<int>{2})) << "0 by the first line's start, 1 twice, 34 in the header, "
                                              "3 in the footnote, 4 the footnote font, 5 the base font";
  // The font change between two others is cut out.
  EXPECT_EQ(wpTestDumpCodes(d, wpTestLine(d, 1)), "a<font 1><fill><fill><fill><fill><fill><font 1>b<eol>");
  // Removing base slot 2 while slot 34 exists: 1154, both stay; a slot in use: 1153.
  uint8_t flags[WP_FONT_SLOTS] = {};
  flags[2] = 1;
  shown();
  wpFontsRemove(flags);
  EXPECT_STREQ(msgLastText, "m1154 2");
  EXPECT_NE(d->dc_fonts[2], nullptr);
  EXPECT_NE(d->dc_fonts[34], nullptr);
  flags[2] = 0;
  flags[3] = 1;
  wpFontsRemove(flags);
  EXPECT_STREQ(msgLastText, "m1153 3");
  EXPECT_NE(d->dc_fonts[3], nullptr);
  // Without the header, 34 is free too: removed first, then its base.
  wpSectDrop(1, d);
  d->dc_changed = 0;
  wpFontsNotInUse(0);
  std::memset(flags, 0, sizeof flags);
  flags[2] = flags[34] = flags[0] = 1;
  wpFontsRemove(flags);
  EXPECT_EQ(d->dc_fonts[2], nullptr);
  EXPECT_EQ(d->dc_fonts[34], nullptr);
  EXPECT_NE(d->dc_fonts[0], nullptr) << "slot 0 is never removed";
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
}

TEST_F(Fonts, TheBaseFontIsNeverOffered) {
  doc(kOneLine);
  for (int n : {0, 6}) ASSERT_EQ(make("Sans", n), n);
  d->dc_fontDefault = 6;
  wpFontsNotInUse(0);
  EXPECT_EQ(wpFontMarks[6], 0);
  uint8_t flags[WP_FONT_SLOTS] = {};
  flags[6] = 1;
  shown();
  wpFontsRemove(flags);
  EXPECT_STREQ(msgLastText, "m1153 6");
  EXPECT_NE(d->dc_fonts[6], nullptr);
}

TEST_F(Fonts, CommandSetsTheBaseFont) {
  doc(kOneLine);
  ASSERT_EQ(make("Sans", 3), 3);
  wpCtx.cx_fontSwitch = 1;
  FontStream().byte(1).number(3).run();
  EXPECT_EQ(d->dc_fontDefault, 3);
  EXPECT_EQ(wpCtx.cx_fontSwitch, 0);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(wpTestCalls.back(), "font");
  shown();
  FontStream().byte(1).number(9).run();
  EXPECT_STREQ(msgLastText, "m34968 9");
  EXPECT_EQ(d->dc_fontDefault, 3);
  // A description equal to a base slot takes that slot and makes none.
  d->dc_fontDefault = 0;
  FontStream().byte(1).text("Sans 12PT").run();
  EXPECT_EQ(d->dc_fontDefault, 3);
  EXPECT_EQ(d->dc_fonts[0], nullptr);
  EXPECT_STREQ(wpFontCur.fi_name, "Sans");
  // Another makes the first free base slot.
  FontStream().byte(1).text("typewriter 12pt bold").run();
  EXPECT_EQ(d->dc_fontDefault, 0);
  ASSERT_NE(d->dc_fonts[0], nullptr);
  EXPECT_EQ(d->dc_fonts[0]->fs_desc.fi_name[0], 1) << "the built-in face";
  EXPECT_EQ(d->dc_fonts[0]->fs_desc.fi_flags, 0x421);
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {{"Sans", "m2192"}, {"Sans 12pt wobbly", "m2192"}};
  for (const Bad& b : bad) {
    shown();
    FontStream().byte(1).text(b.text).run();
    EXPECT_STREQ(msgLastText, b.message) << b.text;
  }
  wpTestPrinter.fonts.clear();
  shown();
  FontStream().byte(1).text("Sans 10pt").run();
  EXPECT_STREQ(msgLastText, "m2170");
  wpTestPrinter.fonts = {{"Sans", 30, {}}};
  for (int n = 0; n < 32; ++n) {
    if (!d->dc_fonts[n]) {
      ASSERT_EQ(make("Sans", n), n);
    }
  }
  shown();
  FontStream().byte(1).text("Sans 9pt").run();
  EXPECT_STREQ(msgLastText, "m34969");
}

TEST_F(Fonts, CommandDefinesAndRemoves) {
  doc(kOneLine);
  ASSERT_EQ(make("Sans", 0), 0);
  ASSERT_EQ(make("Sans", 2), 2);
  // Define without saving: the slot is made again from the text.
  FontStream().byte(2).byte(0).number(2).text("Typewriter 12pt").run();
  EXPECT_EQ(d->dc_fonts[2]->fs_fixed, 144);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  EXPECT_EQ(wpTestCalls.back(), "font");
  shown();
  FontStream().byte(2).byte(0).number(40).text("Sans 12pt").run();
  EXPECT_STREQ(msgLastText, "m2191");
  FontStream().byte(2).byte(0).number(2).text("no size").run();
  EXPECT_STREQ(msgLastText, "m2192");
  wpTestPrinter.fonts.clear();
  FontStream().byte(2).byte(0).number(2).text("Sans 12pt").run();
  EXPECT_STREQ(msgLastText, "m2164");
  EXPECT_EQ(d->dc_fonts[2]->fs_fixed, 144);
  // Remove the numbers given: slot 0 is never removed, 9 goes.
  wpTestPrinter.fonts = {{"Sans", 30, {}}};
  ASSERT_EQ(make("Sans", 9), 9);
  d->dc_changed = 0;
  shown();
  FontStream().byte(3).byte(0).byte(1).number(0).byte(1).number(9).byte(0).run();
  EXPECT_EQ(d->dc_fonts[9], nullptr);
  EXPECT_NE(d->dc_fonts[2], nullptr);
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  // Without numbers the unused slots go.
  FontStream().byte(3).byte(0).byte(0).run();
  EXPECT_EQ(d->dc_fonts[2], nullptr);
  EXPECT_NE(d->dc_fonts[0], nullptr);
  shown();
  FontStream().byte(3).byte(0).byte(1).number(127).byte(1).byte(CP_INT).byte(200).byte(0).byte(0).run();
  EXPECT_STREQ(msgLastText, "m2191");
  // The switch.
  FontStream().byte(4).byte(1).run();
  EXPECT_EQ(wpCtx.cx_fontSwitch, 1);
  FontStream().byte(4).byte(2).run();
  EXPECT_EQ(wpCtx.cx_fontSwitch, 0);
}

// The preference fonts live in "wppref.def" as options 100 to 131; what is
// kept goes into the user's copy of it, and the file found stays as it was.
TEST_F(Fonts, PreferenceFontsAreKeptInTheirFile) {
  Scratch dir;
  const char* settings = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(settings, nullptr);
  const std::string own = std::string(settings) + "/korvelune/wppref.def";
  std::remove(own.c_str());
  const char* pref =
      "hWord processor preferences\n"
      "p[101]Font 1\nc 60\nSans 10pt\n"
      "p[102]Font 2\nc 60\n\n"
      "p[103]Font 3\nc 60\nTypewriter 12pt\n"
      "$\n";
  put(dir / "wppref.def", pref);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  doc(kOneLine);
  ASSERT_EQ(wpPrefFontSet(1, "Sans 10pt"), 1);
  ASSERT_EQ(wpPrefFontSet(3, "Typewriter 12pt"), 1);
  FontStream().byte(2).byte(1).number(2).text("Sans 14pt italic").run();
  EXPECT_STREQ(wpPrefFonts[2], "Sans 14pt italic");
  auto file = [&own]() {
    std::string text = get(own);
    std::erase(text, '\r');
    return text;
  };
  EXPECT_NE(file().find("p[102]Font 2\nc 60\nSans 14pt italic\n"), std::string::npos) << file();
  EXPECT_EQ(d->dc_fonts[2], nullptr) << "saving defines no slot";
  // An option the file lacks: 2050.
  shown();
  FontStream().byte(2).byte(1).number(7).text("Sans 9pt").run();
  EXPECT_STREQ(msgLastText, "m2050");
  // Clearing names and options.
  FontStream().byte(3).byte(1).byte(1).number(1).byte(1).number(3).byte(0).run();
  EXPECT_EQ(wpPrefFonts[1], nullptr);
  EXPECT_EQ(wpPrefFonts[3], nullptr);
  EXPECT_STREQ(wpPrefFonts[2], "Sans 14pt italic");
  EXPECT_NE(file().find("p[101]Font 1\nc 60\n\n"), std::string::npos) << file();
  EXPECT_NE(file().find("p[103]Font 3\nc 60\n\n"), std::string::npos) << file();
  shown();
  FontStream().byte(3).byte(1).byte(0).run();
  EXPECT_STREQ(msgLastText, "m34851");
  EXPECT_EQ(get(dir / "wppref.def"), pref);
  std::remove(own.c_str());
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Fonts, UntitledDocumentTakesThePreferenceFonts) {
  ASSERT_EQ(wpPrefFontSet(0, "Sans 12pt"), 1);
  ASSERT_EQ(wpPrefFontSet(2, "Typewriter 10pt bold"), 1);
  ASSERT_EQ(wpPrefFontSet(3, "not a font"), 1);
  // The footnote numbers' font is one it has: no base is made for it.
  wpCtx.cx_prefs->pf_noteFont = 0;
  WpDocRec* u = wpDocNewUntitled();
  ASSERT_NE(u, nullptr);
  docs.push_back(u);
  EXPECT_NE(u->dc_fonts[0], nullptr);
  EXPECT_EQ(u->dc_fonts[1], nullptr);
  ASSERT_NE(u->dc_fonts[2], nullptr);
  EXPECT_EQ(u->dc_fonts[2]->fs_desc.fi_flags & FI_BOLD, FI_BOLD);
  EXPECT_EQ(u->dc_fonts[3], nullptr) << "a name that is no description makes nothing";
  // Footnote numbers in bold font 1, which the preferences leave empty: the
  // document defines it in the first font's face, with its bold form, so a
  // new footnote finds its font.
  wpCtx.cx_prefs->pf_noteFont = 1 + WP_FONT_BOLD;
  WpDocRec* n = wpDocNewUntitled();
  ASSERT_NE(n, nullptr);
  EXPECT_NE(n->dc_fonts[1], nullptr);
  if (n->dc_fonts[1]) {
    EXPECT_STREQ(n->dc_fonts[1]->fs_desc.fi_name, n->dc_fonts[0]->fs_desc.fi_name);
  }
  EXPECT_NE(n->dc_fonts[1 + WP_FONT_BOLD], nullptr);
  wpDocFree(n);
  wpCtx.cx_prefs->pf_noteFont = 0;
  // Without a printer the untitled document cannot be made.
  docs.pop_back();
  wpDocFree(u);
  wpTestPrinter.resolution = 0;
  EXPECT_EQ(wpDocNewUntitled(), nullptr);
  EXPECT_EQ(wpDocMade, nullptr);
}

// The platform printer itself behind the slots: the built-in family is 10
// characters per inch at 12 points, the proportional face has its table.
TEST_F(Fonts, TheGenericPrinterBehindTheSlots) {
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  ASSERT_EQ(prTestSansInstall(), 1);  // measured with the stand-in face
  struct Unload {
    ~Unload() {
      prDescFree(0);
      prDriverUnbind();
    }
  } unload;
  wpPrintUpcallsReset();
  doc(kOneLine);
  ASSERT_EQ(make("\x01", 0), 0);
  EXPECT_EQ(d->dc_fonts[0]->fs_fixed, 144);
  EXPECT_EQ(d->dc_fonts[0]->fs_exact, 1);
  ASSERT_EQ(make("Sans", 1), 1);
  ASSERT_NE(d->dc_fonts[1]->fs_widths, nullptr);
  EXPECT_EQ(d->dc_fonts[1]->fs_widths[uint8_t{'W'}], wpDotsToTwips((989 * 120 * 600 + 360000) / 720000, 600));
  ASSERT_EQ(make("Roman", 2), 2);
  EXPECT_EQ(d->dc_fonts[2]->fs_exact, 0) << "stands in for a face the printer lacks";
}
