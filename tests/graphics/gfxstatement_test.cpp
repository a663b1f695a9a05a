// The graphics statement as its compiled bytes run it: outputs, the user
// window, attributes reaching the CGI layer once and only when a drawing needs
// them, saved sets, the figures and the cells they mark, placed pictures, and
// the graphics functions of expressions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "graphics/bitmap/bitmap.h"
#include "graphics/cgm/cgm.h"
#include "graphics/statements/gfx.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"

namespace gfxstatement_test {
// Compiled parameters of one statement.
struct Cmd {
  // Holds the parameters without the closing zero, which run adds to its own copy.
  std::vector<uint8_t> b;
  Cmd& op(int byte) {
    b.push_back(static_cast<uint8_t>(byte));
    return *this;
  }
  // Nine bytes: the CP_DOUBLE tag, then the value as memPutDouble lays it out.
  Cmd& num(double v) {
    b.push_back(CP_DOUBLE);
    uint8_t d[8];
    memPutDouble(d, v);
    b.insert(b.end(), d, d + 8);
    return *this;
  }
  // The tag, the characters and a closing zero.
  Cmd& text(const std::string& s) {
    b.push_back(CP_TEXT);
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
};

// Runs one statement from a copy of its bytes, so the same Cmd could be run again. cmdCursor
// points into that local copy and is meant for this call only.
void run(const Cmd& c) {
  std::vector<uint8_t> bytes = c.b;
  bytes.push_back(0);
  cmdCursor = bytes.data();
  gfxStatement();
}

// Calls of the live slots a test watches, with their arguments.
std::vector<std::string> calls;
// Puts a logging function in front of each slot listed and passes the call on to cgiDefaults, so
// drawing still happens. Tests call it after opening their output, which keeps the opening's own
// calls out of the list. The lambdas capture nothing, hence the namespace-level list.
void watch() {
  calls.clear();
  cgiLive.cgiRectangle = [](const CgiRect* r) {
    calls.push_back("rect " + std::to_string(r->x0) + " " + std::to_string(r->y0) + " " + std::to_string(r->x1) +
                    " " + std::to_string(r->y1));
    return cgiDefaults.cgiRectangle(r);
  };
  cgiLive.cgiHatchIndex = [](int i) {
    calls.push_back("hatch " + std::to_string(i));
    return cgiDefaults.cgiHatchIndex(i);
  };
  cgiLive.cgiInteriorStyle = [](int s) {
    calls.push_back("interior " + std::to_string(s));
    return cgiDefaults.cgiInteriorStyle(s);
  };
  cgiLive.cgiLineColour = [](const ColourRec* c) {
    calls.push_back("line colour " + std::to_string(c->index));
    return cgiDefaults.cgiLineColour(c);
  };
  cgiLive.cgiFillColour = [](const ColourRec* c) {
    calls.push_back("fill colour " + std::to_string(c->index));
    return cgiDefaults.cgiFillColour(c);
  };
  cgiLive.cgiEllipse = [](const CgiPoint* c, const CgiPoint* a, const CgiPoint* b) {
    calls.push_back("ellipse");
    return cgiDefaults.cgiEllipse(c, a, b);
  };
  cgiLive.cgiText = [](CgiPoint* p, CgiPoint* e, int r, const uint8_t* s) {
    // The first byte of the string is its length, so this logs the length and not a character.
    calls.push_back("text " + std::to_string(s[0]));
    return cgiDefaults.cgiText(p, e, r, s);
  };
  cgiLive.cgiVdcExtent = [](CgiRect* r, int k, int t) {
    // Logged before the call, because the extent slot puts swapped corners of the caller's
    // rectangle in order.
    calls.push_back("extent " + std::to_string(r->x0) + " " + std::to_string(r->y0) + " " + std::to_string(r->x1) +
                    " " + std::to_string(r->y1));
    return cgiDefaults.cgiVdcExtent(r, k, t);
  };
}
// Counts by prefix, so "hatch" takes in every index, and "interior 1" would also count an
// "interior 10".
int count(const std::string& prefix) {
  int n = 0;
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

// The rectangles handed to gfxMarkCells, oldest first; SetUp empties the list.
std::vector<std::vector<int>> marks;

class GfxStatement : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("gfx");
    shared = Overlay{};
    ASSERT_TRUE(ovOpen(&shared, KORVE_BUILD_ROOT "/zqsys/korve.qif"));
    ASSERT_EQ(ovLoad(&shared, 1), 1);
    ovSetShared(&shared);
    msgShowReset();
    // Messages still reach msgLastText with this at 0, and that is where shown looks for them.
    msgEnabled = 0;
    cmdHooks.buildFileName = [](const char* t, int folder, const char* rule, void* rec) {
      return fileBuildName(t, folder, rule, static_cast<FileRec*>(rec)) ? 1 : 0;
    };
    marks.clear();
    gfxMarkCells = [](int a, int b, int c, int d) { marks.push_back({a, b, c, d}); };
    // The evaluator stacks are made once and then serve the later tests of the process.
    if (!calcStack) calcStacksInit(100, 2048);
  }
  void TearDown() override {
    // Closing comes first because a bitmap is written at close, and its scratch folder must still
    // exist.
    gfxClose();
    gfxPointsClear();
    gfxMarkCells = gioInvalidateCells;
    cmdHooksReset();
    cgiLoadHandlers();
    msgShowReset();
    msgEnabled = 1;
    // The shared pointer refers to a member of this fixture, so it is withdrawn before the overlay
    // is freed.
    ovSetShared(nullptr);
    ovFree(&shared);
    scratch.reset();
    lib.reset();
  }
  // Compares with the raw message text, so it fits only messages without filled-in fields. The
  // last text stays until another replaces it; tests clear msgLastText where an old one could
  // mislead.
  bool shown(int number) { return std::strcmp(msgLastText, msgGetText(number, nullptr)) == 0; }
  void openBmp(const std::string& name, int w, int h) {
    // Parameter 0 opens an output and 2 makes it a BMP, followed by name, width and height.
    run(Cmd().op(0).op(2).text(scratch->path(name)).num(w).num(h));
    ASSERT_EQ(gfxOut.state, GFX_BMP);
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
  Overlay shared;
};

TEST_F(GfxStatement, UserCoordinatesFlipIntoTheWindow) {
  openBmp("w.bmp", 101, 51);
  run(Cmd().op(2).op(0).num(0).num(0).num(100).num(50));
  watch();
  run(Cmd().op(4).op(1).num(10).num(10).num(20).num(20));
  // The window's y runs from 0 to 50, so user rows 10 and 20 become 40 and 30. The corners then
  // arrive in ascending order, as 30 and 40.
  EXPECT_EQ(calls.back(), "rect 10 30 20 40");
  gfxClose();
  // A metafile output opened without an area: (0, 0, 16383, 16383), and the
  // user's (0, 0) is the top-left corner.
  run(Cmd().op(0).op(0).text(scratch->path("m.cgm")).op(0));
  ASSERT_EQ(gfxOut.state, GFX_CGM);
  EXPECT_EQ(std::vector<int>(gfxOut.window, gfxOut.window + 4), (std::vector<int>{0, 0, 16383, 16383}));
  EXPECT_EQ(gfxFlipY(0), 16383);
}

TEST_F(GfxStatement, AttributesAndTheirChecks) {
  run(Cmd().op(2).op(1).num(3));
  EXPECT_TRUE(shown(35148));  // no output yet
  openBmp("a.bmp", 10, 10);
  // The top two bits hold the kind, here 1 for a direct colour, and the low ten bits its blue
  // part, here 5.
  const uint32_t rgb = (1u << 30) | 5u;
  // A message of 0 means the value is accepted. Code 99 stands for an attribute that does not
  // exist.
  struct Case {
    int code;
    double value;
    int message;
  } cases[] = {{1, 21, 0},   {3, 0, 35152}, {3, 7, 35152}, {4, 0, 35153}, {5, 14, 35154},
               {6, 22, 35155}, {6, 0, 35155}, {6, 1024, 35155}, {7, 0, 35156}, {9 + 90, 0, 34824}};
  for (const Case& c : cases) {
    // Without this, a value accepted in silence could pass on the message of the case before.
    msgLastText[0] = 0;
    run(Cmd().op(2).op(c.code).num(c.value));
    if (c.message)
      EXPECT_TRUE(shown(c.message)) << c.code << " " << c.value << ": " << msgLastText;
    else
      EXPECT_EQ(msgLastText[0], 0) << c.code;
  }
  EXPECT_EQ(gfxOut.colour1, 5u);  // colour 21 keeps its low four bits
  // The refused values have left line type and font at 1.
  EXPECT_EQ(gfxOut.lineType, 1);
  EXPECT_EQ(gfxOut.font, 1);
  // A direct colour is kept whole, unlike 21, which was cut to 5.
  run(Cmd().op(2).op(1).num(rgb));
  EXPECT_EQ(gfxOut.colour1, rgb);
  run(Cmd().op(2).op(1).num(static_cast<double>(0xC0000000u)));  // kind 3 passes its 32 bits
  EXPECT_EQ(gfxOut.colour1, 0xC0000000u);
  // A window from x 5 to x 5 has no width and is refused, although a rectangle figure may have
  // equal x values.
  run(Cmd().op(2).op(0).num(5).num(0).num(5).num(9));
  EXPECT_TRUE(shown(35151));
}

// Hatched fill styles send their index, solid sends none; a colour set twice
// reaches the CGI layer once, at the first drawing that uses it.
TEST_F(GfxStatement, AttributesReachTheCgiOnceWhenNeeded) {
  openBmp("a.bmp", 40, 40);
  watch();
  run(Cmd().op(2).op(5).num(5));
  run(Cmd().op(2).op(1).num(3));
  run(Cmd().op(2).op(1).num(3));
  // Setting attributes only stores them; nothing goes to the CGI before a figure needs it.
  EXPECT_EQ(count("fill colour"), 0);
  run(Cmd().op(5).op(1).num(1).num(1).num(5).num(5));
  // A second figure with the same attributes must send nothing again, so the counts below stay at
  // 1.
  run(Cmd().op(5).op(1).num(2).num(2).num(6).num(6));
  EXPECT_EQ(count("hatch -1"), 1);
  EXPECT_EQ(count("interior 3"), 1);
  EXPECT_EQ(count("fill colour 3"), 1);
  // From here only the style changes, so the fill colour, which the CGI already has, must not be
  // sent again.
  calls.clear();
  run(Cmd().op(2).op(5).num(1));
  run(Cmd().op(5).op(1).num(1).num(1).num(5).num(5));
  EXPECT_EQ(count("interior 1"), 1);
  EXPECT_EQ(count("hatch"), 0);
  EXPECT_EQ(count("fill colour"), 0);
  // These figures use the line colour, which is tracked apart from the fill colour. The same 3 is
  // therefore sent once more, for lines, and only by the first of the two.
  run(Cmd().op(4).op(0).num(1).num(1).num(5).num(5));
  run(Cmd().op(4).op(0).num(1).num(1).num(5).num(5));
  EXPECT_EQ(count("line colour 3"), 1);
}

TEST_F(GfxStatement, ASavedSetBringsBackWindowAndClip) {
  openBmp("a.bmp", 50, 50);
  run(Cmd().op(2).op(0).num(0).num(0).num(100).num(100));
  run(Cmd().op(2).op(8).num(10).num(10).num(20).num(20));
  run(Cmd().op(2).op(3).num(4));
  VarCell saved{};
  ASSERT_EQ(gfxAttrSave(&saved), 1);
  EXPECT_EQ(saved.len, 60);
  // Window, clip and line type all change after the save, so the checks below can pass only if the
  // restore really brings them back.
  run(Cmd().op(2).op(0).num(0).num(0).num(10).num(10));
  run(Cmd().op(2).op(8).num(1).num(1).num(2).num(2));
  run(Cmd().op(2).op(3).num(2));
  ASSERT_EQ(gfxAttrRestore(&saved), 1);
  EXPECT_EQ(std::vector<int>(gfxOut.window, gfxOut.window + 4), (std::vector<int>{0, 0, 100, 100}));
  EXPECT_EQ(std::vector<int>(gfxOut.clip, gfxOut.clip + 4), (std::vector<int>{10, 10, 20, 20}));
  EXPECT_EQ(gfxOut.lineType, 4);
  // A zeroed cell is not a saved set, and restoring from it must answer 0.
  VarCell number{};
  msgLastText[0] = 0;
  EXPECT_EQ(gfxAttrRestore(&number), 0);
  varCellRelease(&saved);
}

TEST_F(GfxStatement, OutputsNeverNestAndABitmapIsWrittenAtClose) {
  openBmp("small.bmp", 2, 2);
  run(Cmd().op(0).op(0).text(scratch->path("second.cgm")).op(0));
  EXPECT_TRUE(shown(35150));
  EXPECT_EQ(gfxOut.state, GFX_BMP);
  // The refusal comes before the file is made, so no empty metafile is left behind.
  EXPECT_FALSE(fs::exists(scratch->path("second.cgm")));
  run(Cmd().op(1));
  EXPECT_EQ(gfxOut.state, GFX_NONE);
  // The parts are the file header, the info header, 16 palette entries of 4 bytes, and two rows.
  // Two 4-bit pixels need one byte, padded to 4, so the rows take 8.
  EXPECT_EQ(fs::file_size(scratch->path("small.bmp")), 126u);  // 14 + 40 + 64 + 8
  run(Cmd().op(0).op(2).text(scratch->path("zero.bmp")).num(0).num(5));
  EXPECT_TRUE(shown(35151));
  EXPECT_EQ(gfxOut.state, GFX_NONE);
  // The area runs from x 5 back to x 4, and a reversed area is refused.
  run(Cmd().op(0).op(0).text(scratch->path("m.cgm")).op(1).num(5).num(0).num(4).num(9));
  EXPECT_TRUE(shown(35151));
  run(Cmd().op(12));
  EXPECT_TRUE(shown(34824));
}

TEST_F(GfxStatement, FiguresDrawAndMarkTheirCells) {
  openBmp("f.bmp", 64, 64);
  run(Cmd().op(2).op(4).num(3));
  watch();
  run(Cmd().op(4).op(0).num(10).num(10).num(20).num(20));
  // The marked area reaches past the ends of the line from (10, 10) to (20, 20) on every side.
  EXPECT_EQ(marks.back(), (std::vector<int>{9, 9, 21, 23}));
  run(Cmd().op(4).op(1).num(5).num(5).num(5).num(9));  // x1 = x2 draws
  EXPECT_EQ(count("rect"), 1);
  // Taken before the reversed rectangle, to show that the refusal adds no mark.
  size_t before = marks.size();
  run(Cmd().op(4).op(1).num(6).num(5).num(5).num(9));
  EXPECT_TRUE(shown(35151));
  EXPECT_EQ(count("rect"), 1);
  EXPECT_EQ(marks.size(), before);  // a refused figure marks nothing
  run(Cmd().op(4).op(3).num(10).num(10).num(11).num(20));  // 1 unit wide: no ellipse
  EXPECT_EQ(count("ellipse"), 0);
  // The box is marked although no ellipse was sent.
  EXPECT_EQ(marks.back(), (std::vector<int>{10, 10, 11, 20}));
  run(Cmd().op(4).op(3).num(10).num(10).num(30).num(20));
  EXPECT_EQ(count("ellipse"), 1);
  run(Cmd().op(4).op(6).num(1).num(30).text(std::string(300, 'A')));
  // The 300 letters are cut to 255, the most that the length byte can hold.
  EXPECT_EQ(calls.back(), "text 255");
  // The point list: checks, and a polygon drawn twice from the same points.
  run(Cmd().op(3).op(2));
  EXPECT_TRUE(shown(35163));
  run(Cmd().op(3).op(1).num(1).num(1));
  run(Cmd().op(3).op(1).num(9).num(1));
  run(Cmd().op(3).op(2));
  EXPECT_TRUE(shown(35157));
  run(Cmd().op(3).op(1).num(5).num(9));
  EXPECT_EQ(gfxPointCount(), 3);
  run(Cmd().op(5).op(2));
  // Drawing leaves the points in place, so the second polygon needs no new list; parameter 0 below
  // empties it.
  run(Cmd().op(5).op(2));
  // The smallest box around (1, 1), (9, 1) and (5, 9).
  EXPECT_EQ(marks.back(), (std::vector<int>{1, 1, 9, 9}));
  run(Cmd().op(3).op(0));
  EXPECT_EQ(gfxPointCount(), 0);
  gfxClose();
  run(Cmd().op(4).op(0).num(1).num(1).num(2).num(2));
  EXPECT_TRUE(shown(35148));
}

// A metafile of extent (0, 0, 99, 49) in the box (0, 0, 199, 99) of the
// window (0, 0, 399, 199) plays with the extent (0, -50, 199, 49).
TEST_F(GfxStatement, APlacedMetafileFillsItsBox) {
  std::string pic = scratch->path("pic.cgm");
  ASSERT_EQ(writeMetafile(pic, CgiRect{0, 0, 99, 49}, [] {
              CgiRect r{0, 0, 99, 49};
              cgiLive.cgiRectangle(&r);
            }),
            1);
  openBmp("place.bmp", 400, 200);
  watch();
  run(Cmd().op(4).op(7).text(pic).num(0).num(0).num(199).num(99));
  ASSERT_GE(calls.size(), 2u);
  // The box is 200 pixels wide for 100 units, so the 400 x 200 window spans 200 x 100 units. User
  // rows 0 to 99 are the upper half of the window, so the picture's y from 0 to 49 must lie there,
  // and 50 more units fit below it, down to -50.
  EXPECT_EQ(count("extent 0 -50 199 49"), 1);
  EXPECT_EQ(calls.back(), "extent 0 0 399 199");  // back to the window
  run(Cmd().op(4).op(7).text(scratch->path("none.cgm")).num(0).num(0).num(9).num(9));
  char want[300];
  // This message carries the file name, so the expected text is built here instead of using shown.
  std::snprintf(want, sizeof want, msgGetText(35061, nullptr), scratch->path("none.cgm").c_str());
  EXPECT_STREQ(msgLastText, want);
}

// A BMP placed without a size covers exactly its own pixels.
TEST_F(GfxStatement, APlacedBitmapCoversItsPixels) {
  GioDib* src = dibCreate16(3, 2);
  // Each byte holds two 4-bit pixels, so 0xCC is colour 12 twice; rowBytes takes in the padding of
  // both rows.
  std::memset(src->pixels, 0xCC, static_cast<size_t>(src->rowBytes) * 2);  // bright red
  std::string bmp = scratch->path("red.bmp");
  ASSERT_EQ(dibSave(src, bmp.c_str()), PIC_OK);
  dibFree(src);
  openBmp("canvas.bmp", 10, 8);
  run(Cmd().op(4).op(9).text(bmp).num(2).num(1).op(0));
  // Borrowed from the open output, so the test does not free it.
  GioDib* canvas = gfxOut.bitmap;
  int red = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      // Three columns from x = 2 and two rows from y = 1, six pixels in all; each other pixel must
      // differ from 12.
      bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 2;
      int c = dibPixel(canvas, x, y);  // rows from the top, as the user's y
      EXPECT_EQ(c == 12, inside) << x << "," << y;
      red += c == 12;
    }
  EXPECT_EQ(red, 6);
  run(Cmd().op(4).op(9).text(scratch->path("missing.bmp")).num(0).num(0).op(0));
  EXPECT_TRUE(shown(34889));
}

// ---- functions

double callFn(int (*fn)(int, CalcCursor*), int code, std::vector<double> args, int countByte = -1) {
  // The first argument is pushed first and so lies deepest on the stack.
  for (double a : args) calcPushNumber(a);
  uint8_t code_[2] = {static_cast<uint8_t>(countByte < 0 ? 0 : countByte), 0};
  // With the default countByte, start and end are equal and the function has no byte to read.
  CalcCursor cur{code_, code_ + (countByte < 0 ? 0 : 1)};
  fn(code, &cur);
  // A result that is not a number comes back as -1, so error cells have to be checked without this
  // helper.
  double v = calcTop->type == CV_NUMBER ? calcTop->v.num : -1;
  calcPop();
  return v;
}

TEST_F(GfxStatement, ColourFunctions) {
  uint32_t rgb = static_cast<uint32_t>(callFn(gfxCalcImageFunction, 209, {1, 0.5, 0}));
  EXPECT_EQ(rgb >> 30, 1u);
  EXPECT_EQ((rgb >> 20) & 1023, 1023u);
  // 0.5 x 1023 is 511.5, and the fraction is dropped.
  EXPECT_EQ((rgb >> 10) & 1023, 511u);
  EXPECT_EQ(rgb & 1023, 0u);
  // Parts outside 0 to 1 are clamped: 2 counts as 1, and -1 as 0.
  EXPECT_EQ(callFn(gfxCalcImageFunction, 209, {2, -1, 0.5}), callFn(gfxCalcImageFunction, 209, {1, 0, 0.5}));
  // Hue wraps into one turn. The reference: colorsys.rgb_to_hsv of these
  // colours gives the hue fraction, saturation and value that the packed
  // colour's three 10-bit fields hold, within one step.
  struct Case {
    double r, g, b;  // the colour
    double h, s, v;  // colorsys.rgb_to_hsv(r, g, b)
    double degrees;  // the hue handed to the function (another turn on top)
  } cases[] = {{1, 0, 0, 0, 1, 1, 720},          {0.5, 0, 1, 0.75, 1, 1, -90},
               {0.4, 0.8, 0.4, 1.0 / 3, 0.5, 0.8, 480}, {0.45, 0.55, 0.6, 0.5555556, 0.25, 0.6, 200},
               {0.5, 0, 0.00833, 0.9972233, 1, 0.5, 359}};
  // The hues are reduced to one turn first: 720 becomes 0, -90 becomes 270 or 0.75 of a turn, and
  // 480 becomes 120 or a third.
  for (const Case& c : cases) {
    uint32_t hsv = static_cast<uint32_t>(callFn(gfxCalcImageFunction, 210, {c.degrees, c.s, c.v}));
    EXPECT_EQ(hsv >> 30, 2u);
    EXPECT_NEAR((hsv >> 20) & 1023, c.h * 1023, 1.0) << c.degrees;
    EXPECT_NEAR((hsv >> 10) & 1023, c.s * 1023, 1.0) << c.degrees;
    EXPECT_NEAR(hsv & 1023, c.v * 1023, 1.0) << c.degrees;
  }
  uint32_t h720 = static_cast<uint32_t>(callFn(gfxCalcImageFunction, 210, {720, 1, 1}));
  EXPECT_EQ((h720 >> 20) & 1023, 0u);
  uint32_t red = static_cast<uint32_t>(callFn(gfxCalcImageFunction, 209, {1, 0, 0}));
  // Pure red as a direct colour maps to palette entry 12, the bright red of the bitmap test.
  EXPECT_EQ(callFn(gfxCalcImageFunction, 208, {static_cast<double>(red)}), 12);
}

TEST_F(GfxStatement, StateAndTextFunctions) {
  EXPECT_EQ(callFn(gfxCalcFunction, 121, {}), 0);
  EXPECT_TRUE(shown(35148));
  openBmp("s.bmp", 30, 20);
  EXPECT_EQ(callFn(gfxCalcFunction, 172, {}), GFX_BMP);
  // The bitmap is 30 wide, so its last x is 29.
  EXPECT_EQ(callFn(gfxCalcFunction, 105, {}), 29);
  EXPECT_EQ(callFn(gfxCalcFunction, 107, {}), 15);
  EXPECT_GT(callFn(gfxCalcFunction, 121, {}), 0);
  msgLastText[0] = 0;
  // Pushed by hand, because callFn takes numbers only and this function wants a string first.
  calcPushString("DejaVu Sans");
  calcPushNumber(0.05);
  calcPushNumber(0);
  CalcCursor none{nullptr, nullptr};
  gfxCalcFunction(152, &none);
  EXPECT_EQ(calcTop->v.num, 0);
  EXPECT_TRUE(shown(35183));
  calcPop();
  // Grid geometry: a selector outside 0..9 is evaluator error 18.
  calcPushNumber(12);
  // One byte, the argument count, with the cursor's end right behind it.
  uint8_t one[1] = {1};
  CalcCursor c1{one, one + 1};
  gfxCalcFunction(143, &c1);
  // Read from the cell itself, since the kind of error would be lost in callFn's -1.
  EXPECT_EQ(calcTop->type, static_cast<uint32_t>(CV_ERROR));
  EXPECT_EQ(calcTop->v.err, CE_DOMAIN);
  calcPop();
}
}  // namespace gfxstatement_test
