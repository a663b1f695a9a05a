// The metafile player on hand-made metafiles, with the live slots it calls
// recorded: partitions, pads, precisions (values of every width read at their
// value), real VDC, producer kinds and what each honours, text pieces and the
// pending text, the scan and the play modes, files that are not metafiles, and
// damaged files made by changing bytes of a written one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/linereader.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"

namespace {
using B = CgmBytes;
// Each value is an element's header word with the low five bits left zero, where the length goes;
// or-ing in 31 there selects the long form, as the partition test does.
enum : int {
  VDC_TYPE = 0x1060, INTEGER_PRECISION = 0x1080, REAL_PRECISION = 0x10A0, COLOUR_PRECISION = 0x10E0,
  COLOUR_VALUE_EXTENT = 0x1140, FONT_LIST = 0x11A0, VDC_INTEGER_PRECISION = 0x3020,
};

std::vector<SlotCall> bodies;
// Stands in the begin-body slot: it records the paint flag as the call's one argument and answers
// 1, so that a play goes on into the body.
int spyBody(int paint) {
  slotCalls.push_back(SlotCall{"body", {paint}, {}});
  return 1;
}

class Player : public GraphicsTest {
 protected:
  // The spies go in after the session is opened, and the record is cleared last, so a test starts
  // with no calls left over from the set-up.
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("player");
    openSession();
    spyPrimitives();
    spyText();
    spyFontSelect();
    cgiLive.cgiBeginBody = spyBody;
    slotCalls.clear();
  }
  // The base class is torn down first, while the library scope and the scratch directory still
  // exist; the two then go in the reverse order of their making.
  void TearDown() override {
    GraphicsTest::TearDown();
    scratch.reset();
    lib.reset();
    slotCalls.clear();
  }
  // Writes the bytes to a scratch file, then opens, plays and closes it. A failed open answers -1,
  // which no test expects, so it can't pass for a play that ended with 0. The recorded calls are
  // not cleared here: a test that plays several files clears them itself or counts over all of
  // them.
  int play(const std::vector<uint8_t>& bytes, int mode = CGM_PLAY, CgiRect* extent = nullptr,
           ColourRec* background = nullptr, const std::string& name = "p.cgm") {
    std::string file = scratch->path(name);
    writeBytes(file, bytes);
    BfReader rd{};
    if (!cgiLive.cgmOpen(&rd, file.c_str())) return -1;
    int r = cgiLive.cgmPlay(&rd, mode, extent, background);
    cgiLive.cgmClose(&rd);
    return r;
  }
  static std::vector<std::string> slotsCalled() {
    std::vector<std::string> out;
    for (const SlotCall& c : slotCalls) out.push_back(c.slot);
    return out;
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
};

// The 31 in the low bits announces a length word. 0x8008 is eight bytes with the top bit set,
// meaning another partition follows; 0x0008 is the last one. The polygon is expected with 5 to 8
// only: the partitions are not joined, and 1 to 4 are dropped.
TEST_F(Player, APartitionedElementTakesItsLastPartition) {
  B f;
  f.begin("Korvelune test").raw(B::w({CGM_POLYGON | 31, 0x8008, 1, 2, 3, 4, 0x0008, 5, 6, 7, 8})).end();
  EXPECT_EQ(play(f.b), 1);
  ASSERT_EQ(callsOf("polygon").size(), 1u);
  EXPECT_EQ(callsOf("polygon")[0].args, (std::vector<int>{5, 6, 7, 8}));
}

// The 0x7020 element has five parameter bytes, so the rectangle's header starts after a sixth. A
// player that missed the pad would read that header, and all after it, one byte off.
TEST_F(Player, AnOddLengthIsFollowedByOnePadByte) {
  B f;
  f.begin("Korvelune test").el(CGM_BEGIN_PICTURE, B::str("ab")).el(0x7020, {1, 2, 3, 4, 5});
  f.el(CGM_RECTANGLE, B::w({10, 20, 30, 40})).end();
  EXPECT_EQ(play(f.b), 1);
  ASSERT_EQ(callsOf("rectangle").size(), 1u);
  EXPECT_EQ(callsOf("rectangle")[0].args, (std::vector<int>{10, 20, 30, 40}));
}

// Declaring real VDC is not an error in itself: the hatch index, which holds no coordinate, is
// still carried out. The polyline then stops the play, so the rectangle behind it never reaches
// its slot.
TEST_F(Player, RealVdcFailsAtTheFirstCoordinate) {
  B f;
  f.begin("Korvelune test").el(VDC_TYPE, B::w({1})).el(CGM_HATCH_INDEX, B::w({3}));
  f.el(CGM_POLYLINE, B::w({0, 0, 10, 10})).el(CGM_RECTANGLE, B::w({1, 2, 3, 4})).end();
  EXPECT_EQ(play(f.b), 0);
  EXPECT_EQ(cgiError, 35062);
  EXPECT_EQ(slotsCalled(), (std::vector<std::string>{"hatch"}));
}

// Values of every width are read at their value: 32-bit integers and VDC,
// 32-bit colours scaled by their extent, fixed-point reals.
TEST_F(Player, WideAndFixedPointValuesKeepTheirValue) {
  // Some values worked out: words 1 and 0x1170 are 65536 + 4464 = 70000, and FF FF FE in 24 bits
  // is -2. Colours map their extent onto 0 to 255: 500 of 0..1000 gives 127, and with 100..200,
  // 150 gives 127 while 50, below the minimum, gives 0. Expansions are recorded in thousandths:
  // fixed 1 + 0x8000/65536 is 1500, and 2 + 0x40000000/2^32 is 2250.
  struct Case {
    const char* what;
    B file;
    SlotCall expect;
  } cases[] = {
      {"32-bit integer", B().el(INTEGER_PRECISION, B::w({32})).el(CGM_HATCH_INDEX, B::w({1, 0x1170})),
       {"hatch", {70000}, {}}},
      {"24-bit integer", B().el(INTEGER_PRECISION, B::w({24})).el(CGM_HATCH_INDEX, {0xFF, 0xFF, 0xFE}),
       {"hatch", {-2}, {}}},
      {"32-bit VDC", B().el(VDC_INTEGER_PRECISION, B::w({32})).el(CGM_POLYLINE, B::w({1, 0x86A0, 0xFFFF, 0xFFFB})),
       {"polyline", {100000, -5}, {}}},
      {"24-bit VDC", B().el(VDC_INTEGER_PRECISION, B::w({24})).el(CGM_CIRCLE, {0, 1, 0, 0, 0, 2, 0, 0, 9}),
       {"circle", {256, 2, 9}, {}}},
      {"32-bit colour", B().el(COLOUR_PRECISION, B::w({32}))
                            .el(COLOUR_VALUE_EXTENT, B::w({0, 0, 0, 0, 0, 0, 0, 1000, 0, 1000, 0, 1000}))
                            .el(CGM_COLOUR_SELECTION_MODE, B::w({1}))
                            .el(CGM_FILL_COLOUR, B::w({0, 1000, 0, 500, 0, 0})),
       {"fill", {255, 127, 0, 0, 0}, {}}},
      {"16-bit colour scaled by its extent", B().el(COLOUR_PRECISION, B::w({16}))
                                                 .el(COLOUR_VALUE_EXTENT, B::w({100, 100, 100, 200, 200, 200}))
                                                 .el(CGM_COLOUR_SELECTION_MODE, B::w({1}))
                                                 .el(CGM_FILL_COLOUR, B::w({200, 150, 50})),
       {"fill", {255, 127, 0, 0, 0}, {}}},
      {"fixed 32 real", B().el(REAL_PRECISION, B::w({1, 16, 16})).el(CGM_CHARACTER_EXPANSION, B::w({1, 0x8000})),
       {"expansion", {1500}, {}}},
      {"fixed 64 real", B().el(REAL_PRECISION, B::w({1, 32, 32}))
                            .el(CGM_CHARACTER_EXPANSION, B::w({0, 2, 0x4000, 0})),
       {"expansion", {2250}, {}}},
      {"floating 64 real", B().el(REAL_PRECISION, B::w({0, 12, 52}))
                               .el(CGM_CHARACTER_EXPANSION, B::w({0x3FF4, 0, 0, 0})),
       {"expansion", {1250}, {}}},
  };
  // The order matters too: the 32-bit VDC case gives its precision in two bytes right after a file
  // that set integers to 24 bits, so it holds only if each play starts again from the default
  // precisions.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    B f;
    f.begin("Korvelune test").raw(c.file.b).end();
    slotCalls.clear();
    EXPECT_EQ(play(f.b), 1);
    std::vector<SlotCall> got = callsOf(c.expect.slot);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, c.expect.args);
  }
}

std::vector<int> ellipseArgs;
// Records the centre and the two half-diameters as the slot receives them, the latter as offsets
// from the centre and not as end points.
int spyEllipseHalves(const CgiPoint* c, const CgiPoint* a, const CgiPoint* b) {
  ellipseArgs = {c->x, c->y, a->x, a->y, b->x, b->y};
  return 1;
}

// Radii, half-diameters and line widths are held to four times the larger
// side of the picture's extent (32767 when the file gives none) as they are
// read; sizes inside that bound keep their value. 32-bit VDC throughout.
TEST_F(Player, SizesAreHeldToFourTimesThePicture) {
  // As pairs of 16-bit words, high word first: 2^31 - 1, -2^31 and 300.
  const std::vector<uint8_t> big = B::w({0x7FFF, 0xFFFF}), least = B::w({0x8000, 0}), some = B::w({0, 300});
  // From (0, 0) to (100, 50): the larger side is 100, so the bound is 400. Without an extent it is
  // 4 * 32767 = 131068. A negative size is held on its own side, at -400.
  const std::vector<uint8_t> extent = B::cat({B::w({0, 0, 0, 0}), B::w({0, 100, 0, 50})});
  const std::vector<uint8_t> centre = B::w({0, 10, 0, 10});
  struct Case {
    const char* what;
    bool withExtent;
    int word;
    std::vector<uint8_t> params;
    SlotCall expect;
  } cases[] = {
      {"a radius of 2^31 - 1", true, CGM_CIRCLE, B::cat({centre, big}), {"circle", {10, 10, 400}, {}}},
      {"a radius of -2^31", true, CGM_CIRCLE, B::cat({centre, least}), {"circle", {10, 10, -400}, {}}},
      {"a radius inside the bound", true, CGM_CIRCLE, B::cat({centre, some}), {"circle", {10, 10, 300}, {}}},
      {"a radius with no extent given", false, CGM_CIRCLE, B::cat({centre, big}), {"circle", {10, 10, 131068}, {}}},
      {"a line width of 2^31 - 1", true, CGM_LINE_WIDTH, big, {"linewidth", {400}, {}}},
      {"a line width inside the bound", true, CGM_LINE_WIDTH, some, {"linewidth", {300}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    B f;
    // The VDC precision has to come before the extent, whose four corners are themselves written
    // as 32-bit coordinates.
    f.begin("Korvelune test").el(VDC_INTEGER_PRECISION, B::w({32}));
    if (c.withExtent) f.el(CGM_VDC_EXTENT, extent);
    f.el(c.word, c.params).end();
    slotCalls.clear();
    EXPECT_EQ(play(f.b), 1);
    const std::vector<SlotCall> got = callsOf(c.expect.slot);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, c.expect.args);
  }
  // An ellipse centred at one corner of the 32-bit range with its diameters'
  // ends at the other: the half-diameters are held without overflowing.
  cgiLive.cgiEllipse = spyEllipseHalves;
  ellipseArgs.clear();
  B f;
  f.begin("Korvelune test").el(VDC_INTEGER_PRECISION, B::w({32})).el(CGM_VDC_EXTENT, extent);
  // The centre is (-2^31, -2^31) and the ends are (2^31 - 1, -2^31) and (-2^31, 2^31 - 1). Each
  // half-diameter is then 2^32 - 1 along one axis, more than an int holds, so the difference must
  // be bounded before it is stored: 400 and 0, then 0 and 400.
  f.el(CGM_ELLIPSE, B::cat({least, least, big, least, least, big})).end();
  EXPECT_EQ(play(f.b), 1);
  EXPECT_EQ(ellipseArgs, (std::vector<int>{INT32_MIN, INT32_MIN, 400, 0, 0, 400}));
}

// What each producer kind honours: its font list and font indexes (ours
// only), the private escapes (ours and the relative's).
TEST_F(Player, OnlyOurOwnMetafilesUseTheirFontsAndEscapes) {
  // The two flags are separate because the third producer has its private escapes carried out
  // while its font list and font index are ignored.
  struct Case {
    const char* producer;
    bool fonts, escapes;
  } cases[] = {{"Other producer", false, false}, {"Korvelune test", true, true}, {"KorveExt picture", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.producer);
    B f;
    f.begin(c.producer).el(FONT_LIST, B::cat({B::str("FONT5551.003"), B::str("FONT5571.003")}));
    f.el(CGM_BEGIN_PICTURE_BODY, {}).el(CGM_TEXT_FONT_INDEX, B::w({2}));
    // Escape -2 (0xFFFE) is not drawn by itself: it becomes the three bytes 1B 15 01 in front of
    // the next text. For another producer it is dropped and the text arrives as plain "ab".
    f.el(CGM_ESCAPE, {0xFF, 0xFE, 3, 0, 0, 1}).el(CGM_TEXT, B::cat({B::w({10, 20, 1}), B::str("ab")}));
    f.el(CGM_ESCAPE, {0x80, 0x06}).el(CGM_ESCAPE, {0x80, 0x07, 0, 0}).end();
    slotCalls.clear();
    EXPECT_EQ(play(f.b), 1);
    EXPECT_EQ(callsOf("fonttable").size(), c.fonts ? 1u : 0u);
    ASSERT_EQ(callsOf("font").size(), 1u);
    // A producer whose fonts are not honoured still gets a font selected, but it is font 1
    // whatever index the file asks for.
    EXPECT_EQ(callsOf("font")[0].args[0], c.fonts ? 2 : 1);
    ASSERT_EQ(callsOf("text").size(), 1u);
    // The literal is split before "ab" because a and b are hex digits and would otherwise be taken
    // into the \x01 escape.
    EXPECT_EQ(callsOf("text")[0].text, c.escapes ? std::string("\x1b\x15\x01" "ab") : "ab");
    EXPECT_EQ(callsOf("beginfigure").size(), c.escapes ? 1u : 0u);
    EXPECT_EQ(callsOf("endfigure").size(), c.escapes ? 1u : 0u);
  }
}

TEST_F(Player, AShortProducerNameAfterOneOfOursIsStillAnOtherProducer) {
  B ours, other;
  ours.begin("Korvelune test").el(FONT_LIST, B::str("FONT5551.003")).end();
  other.begin("ABCDEFGH").el(FONT_LIST, B::str("FONT5551.003")).end();
  // Our own file is played first so that the producer kind stands at 1; the second play must set
  // it back to 0 and not keep what the first one found.
  EXPECT_EQ(play(ours.b, CGM_PLAY, nullptr, nullptr, "ours.cgm"), 1);
  EXPECT_EQ(cgmProducerKind, 1);
  EXPECT_EQ(callsOf("fonttable").size(), 1u);
  slotCalls.clear();
  EXPECT_EQ(play(other.b, CGM_PLAY, nullptr, nullptr, "other.cgm"), 1);
  EXPECT_EQ(cgmProducerKind, 0);
  EXPECT_TRUE(callsOf("fonttable").empty());
}

// A piece with final flag 0 only starts or extends the pending text. Until the final piece, a text
// colour or font index is put into the text as an escape, its index low byte first (04 00, 07 00),
// and calls no slot of its own. The line width is no text attribute and acts at once, which is why
// it is recorded ahead of the text begun before it.
TEST_F(Player, TextPiecesDrawOnceAtTheFinalPieceWithTheEscapesBetweenThem) {
  B f;
  f.begin("Korvelune test").el(CGM_ESCAPE, {0xFF, 0xFF, 5, 0, 0, 1});  // waits for the next text
  f.el(CGM_TEXT, B::cat({B::w({5, 6, 0}), B::str("ab")})).el(CGM_TEXT_COLOUR, {4});
  f.el(CGM_APPEND_TEXT, B::cat({B::w({0}), B::str("cd")})).el(CGM_LINE_WIDTH, B::w({3}));
  f.el(CGM_TEXT_FONT_INDEX, B::w({7})).el(CGM_APPEND_TEXT, B::cat({B::w({1}), B::str("ef")}));
  f.el(CGM_RESTRICTED_TEXT, B::cat({B::w({300, 50, 7, 8, 1}), B::str("xy")})).end();
  EXPECT_EQ(play(f.b), 1);
  EXPECT_EQ(slotsCalled(), (std::vector<std::string>{"linewidth", "text", "text"}));
  std::vector<SlotCall> t = callsOf("text");
  // The lengths are given because these pieces contain zero bytes, at which a string built from
  // the bare literal would end.
  EXPECT_EQ(t[0].text, std::string("\x1b\x16\x01" "ab", 5) + std::string("\x1b\x0e\x00\x00\x00\x00\x04\x00", 8) +
                           "cd" + std::string("\x1b\x0a\x07\x00", 4) + "ef");
  EXPECT_EQ(t[0].args, (std::vector<int>{5, 6, 0, 0, 0}));
  EXPECT_EQ(t[1].text, "xy");
  EXPECT_EQ(t[1].args, (std::vector<int>{7, 8, 300, 50, 1}));  // restricted, stretched to its deltas
}

// 200 + 54 leaves room for one byte of the 255. Characters are cut to what fits, so "cdef" gives
// only its "c", whereas an escape goes in whole or not at all. The final piece still draws the
// text, full or not.
TEST_F(Player, APendingTextStopsGrowingAt255BytesAndWholeEscapesOnly) {
  B f;
  f.begin("Korvelune test").el(CGM_TEXT, B::cat({B::w({0, 0, 0}), B::str(std::string(200, 'a'))}));
  f.el(CGM_APPEND_TEXT, B::cat({B::w({0}), B::str(std::string(54, 'b'))}));
  f.el(CGM_TEXT_COLOUR, {4});  // 8 bytes do not fit in the one left
  f.el(CGM_APPEND_TEXT, B::cat({B::w({1}), B::str("cdef")})).end();
  EXPECT_EQ(play(f.b), 1);
  ASSERT_EQ(callsOf("text").size(), 1u);
  EXPECT_EQ(callsOf("text")[0].text, std::string(200, 'a') + std::string(54, 'b') + "c");
}

TEST_F(Player, TheScanFindsExtentAndBackgroundAndDrawsNothing) {
  // Before the picture body: elements a scan must not hand to the drawing layer.
  B plain;
  plain.begin("Korvelune test").el(FONT_LIST, B::str("FONT5551.003")).el(CGM_BEGIN_PICTURE, B::str("p"));
  plain.el(CGM_COLOUR_SELECTION_MODE, B::w({1})).el(CGM_VDC_EXTENT, B::w({-5, 0, 1999, 999}));
  plain.el(CGM_CLIP_RECTANGLE, B::w({0, 0, 5, 5})).el(CGM_BEGIN_PICTURE_BODY, {});
  plain.el(CGM_POLYLINE, B::w({0, 0, 1, 1})).end();
  // A background colour: 8-bit components by default, so three bytes and a pad.
  B coloured;
  coloured.begin("Korvelune test").el(CGM_VDC_EXTENT, B::w({-5, 0, 1999, 999}));
  coloured.el(CGM_BACKGROUND_COLOUR, {255, 0, 0}).el(CGM_BEGIN_PICTURE_BODY, {}).end();
  struct Case {
    const std::vector<uint8_t>& bytes;
    int spare, red;
  } cases[] = {{plain.b, 0, 9}, {coloured.b, 1, 255}};
  for (const Case& c : cases) {
    CgiRect extent{};
    // The starting values show what the scan writes: spare goes from 7 to 0 when the file has no
    // background colour and to 1 when it has one, and red keeps its 9 unless a colour was found.
    ColourRec back{9, 9, 9, 7, 0};
    slotCalls.clear();
    EXPECT_EQ(play(c.bytes, CGM_SCAN, &extent, &back), 1);
    EXPECT_TRUE(slotCalls.empty());
    EXPECT_EQ(extent.x0, -5);
    EXPECT_EQ(extent.x1, 1999);
    EXPECT_EQ(back.spare, c.spare);
    EXPECT_EQ(back.red, c.red);
  }
}

// Only CGM_PLAY_EXTENT sends the file's extent to its slot, and does so before the body begins;
// only CGM_PLAY_PAINT begins the body with paint set.
TEST_F(Player, TheModesMapTheExtentAndPaintTheBody) {
  B f;
  f.begin("Korvelune test").el(CGM_VDC_EXTENT, B::w({0, 0, 99, 49})).el(CGM_BEGIN_PICTURE_BODY, {}).end();
  struct Case {
    int mode;
    std::vector<std::string> slots;
    int paint;
  } cases[] = {{CGM_PLAY_EXTENT, {"extent", "body"}, 0}, {CGM_PLAY, {"body"}, 0}, {CGM_PLAY_PAINT, {"body"}, 1},
               {CGM_PLAY_4, {"body"}, 0}};
  for (const Case& c : cases) {
    slotCalls.clear();
    EXPECT_EQ(play(f.b, c.mode), 1) << c.mode;
    EXPECT_EQ(slotsCalled(), c.slots) << c.mode;
    EXPECT_EQ(callsOf("body")[0].args[0], c.paint) << c.mode;
    if (c.mode == CGM_PLAY_EXTENT) {
      EXPECT_EQ(callsOf("extent")[0].args, (std::vector<int>{0, 0, 99, 49, 1, 0}));
    }
  }
}

TEST_F(Player, WhatIsNotAMetafileFailsInEveryModeAndTouchesNothing) {
  B poly;
  // BEGIN METAFILE does occur here, but after another element; it has to be the first one, so the
  // polyline before it must not be drawn.
  poly.el(CGM_POLYLINE, B::w({0, 0, 10, 10})).el(CGM_BEGIN_METAFILE, B::str("late")).end();
  B cut;
  cut.begin("Korvelune test").el(CGM_RECTANGLE, B::w({0, 0, 5, 5}));
  // Takes three of the rectangle's eight parameter bytes, so the file ends in the middle of its
  // coordinates.
  cut.b.resize(cut.b.size() - 3);
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  for (const auto& bytes : {poly.b, text, std::vector<uint8_t>{}}) {
    for (int mode : {CGM_SCAN, CGM_PLAY_EXTENT, CGM_PLAY, CGM_PLAY_PAINT, CGM_PLAY_4}) {
      slotCalls.clear();
      // Cleared each time so that the error seen must come from this play and not from the one
      // before.
      cgiError = 0;
      EXPECT_EQ(play(bytes, mode), 0) << mode;
      EXPECT_EQ(cgiError, 35062) << mode;
      EXPECT_TRUE(slotCalls.empty()) << mode;
    }
  }
  // A metafile cut short fails where it ends; what came before was drawn.
  EXPECT_EQ(play(cut.b), 0);
  EXPECT_EQ(cgiError, 35062);
  // One without END METAFILE ends without success.
  B open;
  open.begin("Korvelune test").el(CGM_RECTANGLE, B::w({0, 0, 5, 5}));
  EXPECT_EQ(play(open.b), 0);
  // The record has not been cleared since the loop, so the count covers the cut file as well: its
  // incomplete rectangle was not drawn, and the one in the file without an end was.
  EXPECT_EQ(callsOf("rectangle").size(), 1u);
}

// A written metafile with bytes changed or cut at many places: every play
// ends, inside the file and the point buffer (the sanitizers watch).
void drawSmall() {
  const CgiPoint pts[4] = {{10, 10}, {200, 40}, {120, 180}, {30, 90}};
  cgiLive.cgiPolygon(4, pts);
  cgiLive.cgiPolyline(4, pts);
  CgiPoint c{100, 100};
  cgiLive.cgiCircle(&c, 30);
  // Five counted bytes: "A", a three-byte escape and "b". The count stands apart from "A", which
  // as a hex digit would otherwise become part of it.
  std::string s = std::string("\x05" "A", 2) + std::string("\x1b\x15\x01", 3) + "b";
  CgiPoint p{20, 20}, e{};
  cgiLive.cgiText(&p, &e, 0, reinterpret_cast<const uint8_t*>(s.data()));
}

// Built on the plain fixture without the recording slots, so damaged values go on into real
// drawing on a bitmap.
class PlayerDamage : public GraphicsTest {};

TEST_F(PlayerDamage, ChangedAndCutFilesEndInsideTheirBytes) {
  LibraryScope lib;
  ScratchDir dir("damage");
  std::string good = dir.path("good.cgm");
  ASSERT_EQ(writeMetafile(good, CgiRect{0, 0, 255, 255}, drawSmall), 1);
  std::vector<uint8_t> bytes = readBytes(good);
  // A fixed, nonzero seed: the same damage comes in each run, so a failing round can be repeated.
  // The xorshift steps below would give nothing but zeros from a zero seed.
  uint32_t x = 0x9E3779B9;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::string bad = dir.path("bad.cgm");
  for (int round = 0; round < 120; ++round) {
    std::vector<uint8_t> b = bytes;
    // Every fourth round, 30 of the 120, cuts the file to a length from 0 to one byte less than it
    // had, so an empty file is possible and must still open. The others overwrite one to five
    // bytes; a place can be hit twice or get its old value back.
    if (round % 4 == 3) {
      b.resize(next() % b.size());
    } else {
      for (int k = 0; k < 1 + round % 5; ++k) b[next() % b.size()] = static_cast<uint8_t>(next());
    }
    writeBytes(bad, b);
    GioDib* dib = startBitmap(256, 256, CgiRect{0, 0, 255, 255});
    ASSERT_NE(dib, nullptr);
    BfReader rd{};
    ASSERT_EQ(cgiLive.cgmOpen(&rd, bad.c_str()), 1);
    CgiRect extent{};
    ColourRec back{};
    int scan = cgiLive.cgmPlay(&rd, CGM_SCAN, &extent, &back);
    // Plays through the same open reader, which the scan has left wherever the damage stopped it.
    int played = cgiLive.cgmPlay(&rd, CGM_PLAY, nullptr, nullptr);
    // Either answer is right, since a changed byte may leave a file that still plays to its end;
    // what counts is that both calls return.
    EXPECT_TRUE(scan == 0 || scan == 1);
    EXPECT_TRUE(played == 0 || played == 1);
    cgiLive.cgmClose(&rd);
    finishBitmap();
    dibFree(dib);
  }
}
}  // namespace
