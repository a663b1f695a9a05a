// Text through the recording driver, with a fixture font of known numbers in
// a user library in front of the installed one: measuring (glyphs outside the
// font, lead-ins and kerning after the first glyph, escapes), drawing (glyph
// outlines, colour escapes, alignment, restricted text, turned text), font
// selection (device fonts, italics made by slanting, font requests, missing
// and damaged fonts) and the metric slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "graphics/cgi/cgidraw.h"
#include "graphics/cgi/cgitext.h"
#include "supervisor/base/state.h"

namespace {

// Fixture font "FONT9991.003" as index 1 (and its italic, which has no file,
// as index 2), on the recorder, one VDC unit a device unit.
class Text : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>(std::vector<Member>{{"FONT9991.003", 12, fixtureFontAbcd()}});
    ASSERT_TRUE(lib->ok());
    openSession();
    installFontTable({"FONT9991.003", "FONT9992.003"});
    ASSERT_EQ(cgiLive.cgiFontSelect(1), 1);
    cgiLive.cgiCharHeight(100);  // a glyph unit is one VDC unit at full size
    gdRecFillWatch(false);
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    lib.reset();
    cgiTextState.height = 0;
  }
  int measure(const std::string& s) {
    std::string c = cgmCounted(s);
    return cgiLive.cgiTextRun(cgmU8(c), CGI_MEASURE);
  }
  int draw(int x, int y, const std::string& s, CgiPoint* after = nullptr) {
    CgiPoint p{x, y}, e{0, 0};
    std::string c = cgmCounted(s);
    int r = cgiLive.cgiText(&p, &e, 0, cgmU8(c));
    if (after) *after = p;
    return r;
  }
  std::unique_ptr<LibraryScope> lib;
};

TEST_F(Text, RunsMeasureGlyphsLeadInsKerningAndEscapes) {
  // In doubled font units: A advances 2 x (40 + 10), B 2 x 30; after A, B
  // moves by 2 x (kerning -7 + lead-in 5); after B, A by its lead-in 0.
  const std::string colour = std::string("\x1b\x0e", 2) + std::string("\xff\x00\x00\x00\x0c\x00", 6);
  struct Case {
    const char* what;
    std::string text;
    int width;
  } cases[] = {
      {"one glyph", "A", 100},
      {"the first glyph takes no lead-in", "B", 60},
      {"kerning and lead-in after the first", "AB", 100 - 4 + 60},
      {"no kerning pair: the lead-in alone", "BA", 60 + 100},
      {"a positive pair", "AD", 100 + 6 + 120},
      {"an empty glyph still advances", "AC", 100 + 40},
      {"a code outside the font neither draws nor advances", std::string("A\x10", 2) + "B", 156},
      {"another outside code", "AZB", 156},
      {"a colour escape takes eight bytes", "A" + colour + "B", 156},
      {"an escape with another code draws the code", "\x1b" "A", 100},
      {"superscript glyphs are half size", cgmEsc(21, 1) + "A", 50},
      {"an escape cut short by the end", "A\x1b\x0e\xff", 100},
      {"an empty string", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(measure(c.text), c.width) << c.what;
}

TEST_F(Text, GlyphsFillTheirOutlinesAtThePen) {
  CgiPoint after{};
  ASSERT_EQ(draw(100, 100, "AB", &after), 1);
  // Height 100 on a cap of 100: a glyph unit is a VDC unit; the base line
  // (20) sits on the position.
  ASSERT_EQ(gdRecFills.size(), 2u);
  EXPECT_EQ(gdRecFills[0], (std::vector<GdPoint>{{100, 100}, {140, 100}, {140, 200}, {100, 200}, {GD_BREAK, 0}}));
  // B: pen 50, then kerning and lead-in -2.
  EXPECT_EQ(gdRecFills[1], (std::vector<GdPoint>{{148, 100}, {178, 100}, {178, 140}, {148, 140}, {GD_BREAK, 0}}));
  EXPECT_EQ(after.x, 100 + 78);
  EXPECT_EQ(after.y, 100);
  // A hole is a second contour of the same fill.
  gdRecFills.clear();
  ASSERT_EQ(draw(0, 0, "D"), 1);
  ASSERT_EQ(gdRecFills.size(), 1u);
  EXPECT_EQ(gdRecFills[0].size(), 10u);
}

TEST_F(Text, AlignmentMovesThePenAndTheAdvance) {
  struct Case {
    int horizontal, vertical;
    int firstX, firstY;  // the first corner of A
    int advance;
  } cases[] = {
      {0, 0, 100, 100, 78},       // normal: on the base line
      {2, 0, 100 - 39, 100, 39},  // centred: half the width back, half forward
      {3, 0, 100 - 78, 100, 0},   // right: the whole width back, no advance
      {0, 1, 100, 100 - 120, 78}, // top line on the position
      {0, 5, 100, 120, 78},       // bottom row on the position
  };
  for (const Case& c : cases) {
    cgiLive.cgiTextAlignment(c.horizontal, c.vertical, 0, 0);
    gdRecFills.clear();
    CgiPoint after{};
    ASSERT_EQ(draw(100, 100, "AB", &after), 1);
    ASSERT_FALSE(gdRecFills.empty());
    EXPECT_EQ(gdRecFills[0][0], (GdPoint{static_cast<int16_t>(c.firstX), static_cast<int16_t>(c.firstY)}))
        << c.horizontal << "/" << c.vertical;
    EXPECT_EQ(after.x - 100, c.advance) << c.horizontal << "/" << c.vertical;
  }
}

TEST_F(Text, RestrictedTextStretchesToItsExtentAndNothingHasNothingToStretch) {
  CgiPoint p{0, 0}, e{156, 200};
  std::string ab = cgmCounted("AB");
  ASSERT_EQ(cgiLive.cgiText(&p, &e, 1, cgmU8(ab)), 1);
  ASSERT_EQ(gdRecFills.size(), 2u);
  EXPECT_EQ(gdRecFills[0][1], (GdPoint{80, 0}));   // A twice as wide (156 doubled units onto 156)
  EXPECT_EQ(gdRecFills[0][2], (GdPoint{80, 200}));  // and twice as high
  // Natural width 0 (a code outside the font): nothing drawn, success.
  gdRecFills.clear();
  std::string none = cgmCounted("Z");
  p = CgiPoint{0, 0};
  EXPECT_EQ(cgiLive.cgiText(&p, &e, 1, cgmU8(none)), 1);
  EXPECT_TRUE(gdRecFills.empty());
}

TEST_F(Text, ColourEscapesColourTheGlyphsAfterThem) {
  ASSERT_EQ(draw(0, 0, "A" + std::string("\x1b\x0e\xff\x00\x00\x00\x0c\x00", 8) + "B"), 1);
  std::vector<GdCall> fills = gdRecCalls(GD_SET_FILL_COLOUR);
  ASSERT_GE(fills.size(), 2u);
  EXPECT_EQ(fills.front().args, (std::vector<int>{0, 0, 128}));  // the session's first text colour
  EXPECT_EQ(fills.back().args, (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(gdRecFills.size(), 2u);
}

TEST_F(Text, DecorationsDrawBarsUnderTheirGlyphs) {
  // Underline level 10, thickness 4, from A's start to the pen after B.
  ASSERT_EQ(draw(0, 100, cgmEsc(22, 1) + "AB" + cgmEsc(22, 0)), 1);
  ASSERT_EQ(gdRecFills.size(), 3u);
  EXPECT_EQ(gdRecFills[2], (std::vector<GdPoint>{{0, 90}, {78, 90}, {78, 94}, {0, 94}, {GD_BREAK, 0}}));
  // A decoration still open at the end is closed there.
  gdRecFills.clear();
  ASSERT_EQ(draw(0, 100, cgmEsc(22, 1) + "A"), 1);
  EXPECT_EQ(gdRecFills.size(), 2u);
}

TEST_F(Text, TheMatrixTurnsExpandsAndSlantsGlyphs) {
  const CgiPoint up{-1, 0}, base{0, 1};  // turned a quarter to the left
  cgiLive.cgiCharOrientation(&up, &base);
  ASSERT_EQ(draw(200, 200, "A"), 1);
  ASSERT_EQ(gdRecFills.size(), 1u);
  EXPECT_EQ(gdRecFills[0][1], (GdPoint{200, 240}));  // A's lower right corner
  EXPECT_EQ(gdRecFills[0][2], (GdPoint{100, 240}));
  const CgiPoint up0{0, 1}, base0{1, 0};
  cgiLive.cgiCharOrientation(&up0, &base0);
  EXPECT_EQ(cgiTextState.matrixOn, 0);
  cgiLive.cgiCharExpansion(2.0);
  gdRecFills.clear();
  CgiPoint after{};
  ASSERT_EQ(draw(0, 0, "A", &after), 1);
  EXPECT_EQ(gdRecFills[0][1], (GdPoint{80, 0}));
  EXPECT_EQ(after.x, 100);
}

TEST_F(Text, AFontAboveTheTableDrawsInFontZeroWithoutDeviceText) {
  gdRec.table.gd_text = nullptr;
  ASSERT_EQ(cgiLive.cgiFontSelect(25), 1);
  EXPECT_EQ(cgiTextState.font, 0);
  EXPECT_STREQ(cgiTextState.file->path + std::strlen(cgiTextState.file->path) - 12, "FONT5551.003");
  ASSERT_EQ(draw(0, 0, "AB"), 1);
  EXPECT_EQ(gdRecFills.size(), 2u);
  EXPECT_TRUE(gdRecCalls(GD_TEXT).empty());
}

TEST_F(Text, AFontAboveTheTableGoesToTheDriversTextWhenItHasOne) {
  ASSERT_EQ(cgiLive.cgiFontSelect(25), 1);
  EXPECT_EQ(cgiTextState.font, 25);
  gdRec.textWidth = 33;
  CgiPoint after{};
  ASSERT_EQ(draw(10, 20, "AB", &after), 1);
  EXPECT_TRUE(gdRecFills.empty());
  ASSERT_EQ(gdRec.texts, (std::vector<std::string>{"AB"}));
  EXPECT_EQ(gdRecCalls(GD_TEXT)[0].args, (std::vector<int>{2, 10, 20}));
  EXPECT_EQ(after.x, 10 + 33);
  EXPECT_EQ(cgiLive.cgiCharWidthOf(cgmU8(cgmCounted("AB"))), 33);
}

TEST_F(Text, AMissingItalicIsItsUprightFaceSlantedUntilItEnds) {
  ASSERT_EQ(cgiLive.cgiFontSelect(2), 1);
  EXPECT_EQ(cgiTextState.font, 2);
  EXPECT_EQ(cgiTextState.italic, 1);
  EXPECT_EQ(cgiTextState.slantAngle, 140);
  EXPECT_EQ(cgiTextState.matrixOn, 1);
  EXPECT_EQ(cgiError, 0);
  // An orientation set meanwhile keeps the slant.
  const CgiPoint up{0, 1}, base{1, 0};
  cgiLive.cgiCharOrientation(&up, &base);
  EXPECT_EQ(cgiTextState.slantAngle, 140);
  ASSERT_EQ(draw(0, 0, "A"), 1);
  EXPECT_GT(gdRecFills[0][2].x, 40);  // the top of A leans right
  ASSERT_EQ(cgiLive.cgiFontSelect(1), 1);
  EXPECT_EQ(cgiTextState.italic, 0);
  EXPECT_EQ(cgiTextState.slantAngle, 0);
  EXPECT_EQ(cgiTextState.matrixOn, 0);
}

TEST_F(Text, AFontEscapeChangesTheFontOnlyUnderARequest) {
  spyFontSelect();
  const std::string s = "A" + std::string("\x1b\x0a\x02\x00", 4) + "B";
  slotCalls.clear();
  ASSERT_EQ(draw(0, 0, s), 1);
  EXPECT_TRUE(callsOf("font").empty());
  EXPECT_EQ(gdRecFills.size(), 2u);

  cgiTextFontRequest(1);
  slotCalls.clear();
  ASSERT_EQ(draw(0, 0, s), 1);
  std::vector<int> fonts;
  for (const SlotCall& c : callsOf("font")) fonts.push_back(c.args[0]);
  // Measuring: the escape, back; drawing: the request, the escape, back.
  EXPECT_EQ(fonts, (std::vector<int>{2, 1, 1, 2, 1}));
  EXPECT_EQ(gdRec.texts, (std::vector<std::string>{"A", "B"}));  // one character at a time
  cgiTextFontRequest(-1);
}

TEST_F(Text, TheMetricSlotsScaleTheFontsLines) {
  EXPECT_EQ(cgiLive.cgiFontHeightNow(), 100);
  EXPECT_EQ(cgiLive.cgiFontDescent(), 20);
  EXPECT_EQ(cgiLive.cgiFontAscent(), 140);
  EXPECT_EQ(cgiLive.cgiCharWidthOf(cgmU8(cgmCounted("AB"))), 78);
  cgiLive.cgiBodyHeightSet(70);
  EXPECT_EQ(cgiTextState.height, 50);  // so that the top line (140) measures 70
}

TEST_F(Text, EdgesOfOutlinesFollowTheDrawingPreferences) {
  SysSettings[SET_GRAPHICS] = GFX_DRAW_EDGES;
  ASSERT_EQ(draw(0, 0, "A"), 1);
  EXPECT_EQ(gdRecFills.size(), 1u);
  EXPECT_EQ(gdRecCalls(GD_LINE).size(), 4u);
  gdRecClear();
  gdRecFills.clear();
  SysSettings[SET_GRAPHICS] = GFX_OUTLINE_ONLY;
  ASSERT_EQ(draw(0, 0, "D"), 1);
  EXPECT_TRUE(gdRecFills.empty());
  EXPECT_EQ(gdRecCalls(GD_LINE).size(), 8u);  // the outer contour and the hole
}

// Missing and damaged fonts: the message, its file name, and the fall-back to
// the built-in font for any other index.
TEST_F(Text, MissingAndDamagedFontsSayWhichAndFallBack) {
  std::vector<uint8_t> damaged = fixtureFontAbcd();
  memPutLong(damaged.data() + 396, 1 << 20);  // metrics far outside the file
  struct Case {
    const char* what;
    std::vector<Member> user;
    std::vector<std::string> table;
    int result, message;
    const char* name;
    int font;
  } cases[] = {
      {"missing font", {}, {"FONT9993.003"}, 1, 35065, "FONT9993.003", 0},
      {"damaged font", {{"FONT9994.003", 12, damaged}}, {"FONT9994.003"}, 1, 35066, "FONT9994.003", 0},
      {"damaged built-in font", {{"FONT5551.003", 12, damaged}}, {"FONT9994.003"}, 0, 35064, "FONT5551.003",
       CGI_FONT_BUFFERS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (cgiCurrent) cgiSessionClose();
    LibraryScope scope(c.user);
    ASSERT_TRUE(scope.ok());
    ASSERT_EQ(cgiOpen(), 1);
    installFontTable(c.table);
    msgArgText[0] = 0;
    EXPECT_EQ(cgiLive.cgiFontSelect(1), c.result);
    EXPECT_EQ(cgiError, c.message);
    EXPECT_STREQ(msgArgText, c.name);
    EXPECT_EQ(cgiTextState.font, c.font);
  }
  // No library at all: the built-in font itself is missing.
  while (cgiCurrent) cgiSessionClose();
  librariesClose();
  ASSERT_EQ(cgiOpen(), 1);
  EXPECT_EQ(cgiLive.cgiFontSelect(1), 0);
  EXPECT_EQ(cgiError, 35063);
  EXPECT_STREQ(msgArgText, "FONT5551.003");
  EXPECT_EQ(draw(0, 0, "A"), 0);  // no font: no text
}

// A font whose glyph or kerning offsets point outside the file: 35064 and no
// read outside it.
TEST_F(Text, DamagedGlyphOffsetsStopTheRunInsideTheFile) {
  std::vector<uint8_t> font = fixtureFontAbcd();
  const int rec = CGI_FONT_HEADER + 20;
  std::vector<uint8_t> outline = font, kerning = font, count = font;
  memPutLong(outline.data() + rec + 8, 1 << 20);      // A's outline runs past the end
  memPutLong(kerning.data() + rec + 8, 0x7FFFFFF0);   // ... and far past it
  memPutShort(count.data() + 124, 300);               // more codes than records
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result, message;
  } cases[] = {{"outline past the end", outline, 0, 35064},
               {"offset near the top of the range", kerning, 0, 35064},
               {"count past the records", count, 1, 35066}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (cgiCurrent) cgiSessionClose();
    LibraryScope scope({{"FONT9995.003", 12, c.bytes}});
    ASSERT_EQ(cgiOpen(), 1);
    installFontTable({"FONT9995.003"});
    cgiLive.cgiCharHeight(100);
    cgiError = 0;
    cgiLive.cgiFontSelect(1);
    EXPECT_EQ(draw(0, 0, "AB"), c.result);
    EXPECT_EQ(cgiError, c.message);
  }
}
}  // namespace
