// The metafile writer, read back element by element: the head from the
// templates and the colour mode, the short and long header forms, the text
// pieces with their lengths and pads, the text attribute switch and the glyph
// outlines, and the safe update that keeps the old file whenever a begin, a
// write or the end fails.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "cgm_support.h"
#include "core/file.h"
#include "core/linereader.h"
#include "core/msg.h"
#include "platform/colour.h"
#include "graphics/cgi/cgitext.h"
#include "graphics/cgm/cgm.h"
#include "supervisor/base/state.h"

namespace {

// What a test draws into the metafile (set before each write).
std::vector<std::string> gTexts;
bool gRestricted;
const ColourRec kCgmGreen{0, 255, 0, 0, 10};
void drawTexts() {
  cgiLive.cgiTextColour(&kCgmGreen);
  cgiLive.cgiLineType(7);  // marks where the texts start
  for (const std::string& s : gTexts) {
    CgiPoint p{100, 200}, e{50, 20};
    std::string c = cgmCounted(s);
    cgiLive.cgiText(&p, &e, gRestricted ? 1 : 0, cgmU8(c));
  }
}

class MetWriter : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    lib = std::make_unique<LibraryScope>();
    ASSERT_TRUE(lib->ok());
    scratch = std::make_unique<ScratchDir>("metwrite");
    gTexts.clear();
    gRestricted = false;
  }
  void TearDown() override {
    GraphicsTest::TearDown();
    scratch.reset();
    lib.reset();
  }
  // Writes the picture and answers its elements after BEGIN PICTURE BODY and
  // the colour table, before the tail.
  std::vector<CgmElement> body(void (*draw)(), bool outlines = false) {
    std::string file = scratch->path("pic.cgm");
    EXPECT_EQ(writeMetafile(file, CgiRect{0, 0, 999, 999}, draw, outlines), 1);
    all = cgmElements(readBytes(file));
    std::vector<CgmElement> out;
    bool in = false;
    for (const CgmElement& e : all) {
      if (e.word == CGM_END_PICTURE) break;
      if (in && e.word != 0x5440) out.push_back(e);
      if (e.word == CGM_BEGIN_PICTURE_BODY) in = true;
    }
    return out;
  }
  // The elements the texts draw: those after the marking line type.
  std::vector<CgmElement> textElements(bool outlines = false) {
    std::vector<CgmElement> b = body(drawTexts, outlines);
    size_t at = 0;
    for (size_t i = 0; i < b.size(); ++i)
      if (b[i].word == CGM_LINE_TYPE && b[i].params == CgmBytes::w({7})) at = i + 1;
    return std::vector<CgmElement>(b.begin() + static_cast<long>(at), b.end());
  }
  std::unique_ptr<LibraryScope> lib;
  std::unique_ptr<ScratchDir> scratch;
  std::vector<CgmElement> all;
};

TEST_F(MetWriter, TheHeadComesFromTheTemplatesAndTheColourMode) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "indexed");
    SysSettings[SET_GRAPHICS] = direct ? GFX_DIRECT_METAFILE : 0;
    std::string file = scratch->path("head.cgm");
    ASSERT_EQ(writeMetafile(file, CgiRect{-10, 0, 1999, 999}, nullptr, false, true), 1);
    std::vector<CgmElement> e = cgmElements(readBytes(file));
    ASSERT_GT(e.size(), 10u);
    EXPECT_EQ(e[0].word, CGM_BEGIN_METAFILE);
    EXPECT_EQ(std::string(e[0].params.begin() + 1, e[0].params.begin() + 9), cgmProducers[0]);
    auto find = [&e](int word) {
      for (size_t i = 0; i < e.size(); ++i)
        if (e[i].word == word) return static_cast<int>(i);
      return -1;
    };
    int fonts = find(0x11A0), picture = find(CGM_BEGIN_PICTURE), mode = find(CGM_COLOUR_SELECTION_MODE);
    int extent = find(CGM_VDC_EXTENT), back = find(CGM_BACKGROUND_COLOUR), body = find(CGM_BEGIN_PICTURE_BODY);
    int table = find(0x5440);
    ASSERT_GT(fonts, 0);
    EXPECT_EQ(e[fonts].params.size(), 273u);
    EXPECT_TRUE(e[fonts].longForm);
    EXPECT_TRUE(fonts < picture && picture < mode && mode < extent && extent < back && back < body);
    EXPECT_EQ(e[mode].params, CgmBytes::w({direct ? 1 : 0}));
    EXPECT_EQ(e[extent].params, CgmBytes::w({-10, 0, 1999, 999}));
    EXPECT_EQ(e[back].params, CgmBytes::w({255, 255, 255}));
    if (direct) {
      EXPECT_EQ(table, -1);
    } else {
      EXPECT_EQ(table, body + 1);
      EXPECT_EQ(e[table].params.size(), 2u + 16 * 6);
    }
    EXPECT_EQ(e[e.size() - 2].word, CGM_END_PICTURE);
    EXPECT_EQ(e.back().word, CGM_END_METAFILE);
  }
}

std::vector<uint8_t> templateBytes(const char* name) {
  FileRec rec{};
  rec.handle = -1;
  std::snprintf(rec.path, sizeof rec.path, "%s", name);
  if (!fileOpenMember(&rec, 15, 0)) return {};
  std::vector<uint8_t> out(static_cast<size_t>(rec.size));
  if (!out.empty() && !fileRead(rec.size, out.data(), &rec)) return {};
  return out;
}

TEST_F(MetWriter, TheInstalledTemplatesDeclareTheWritersEncodings) {
  std::vector<CgmElement> m = cgmElements(templateBytes("METDSC.MET"));
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0].word, CGM_BEGIN_METAFILE);
  ASSERT_GT(m[0].params[0], CGM_PRODUCER);  // long enough to tell its producer
  EXPECT_EQ(std::string(m[0].params.begin() + 1, m[0].params.begin() + 9), cgmProducers[0]);
  const struct {
    int word;
    std::vector<uint8_t> params;
  } declared[] = {
      {0x1060, CgmBytes::w({0})},             // VDC TYPE integer
      {0x1080, CgmBytes::w({16})},            // INTEGER PRECISION
      {0x10A0, CgmBytes::w({0, 9, 23})},      // REAL PRECISION: 32-bit floating
      {0x10C0, CgmBytes::w({16})},            // INDEX PRECISION
      {0x10E0, CgmBytes::w({16})},            // COLOUR PRECISION
      {0x1100, CgmBytes::w({16})},            // COLOUR INDEX PRECISION
      {0x1140, CgmBytes::w({0, 0, 0, 255, 255, 255})},  // COLOUR VALUE EXTENT
  };
  for (const auto& d : declared) {
    bool found = false;
    for (const CgmElement& e : m) found = found || (e.word == d.word && e.params == d.params);
    EXPECT_TRUE(found) << std::hex << d.word;
  }
  std::vector<CgmElement> f = cgmElements(templateBytes("FNTTBL.MET"));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].word, 0x11A0);
  EXPECT_TRUE(f[0].longForm);
  ASSERT_EQ(f[0].params.size(), 273u);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(f[0].params[static_cast<size_t>(13 * i)], 12) << i;
  EXPECT_EQ(cgmWords(cgmElements(templateBytes("PICDSC.MET"))),
            (std::vector<int>{CGM_BEGIN_PICTURE, 0x2020, 0x2060, 0x20A0}));
  std::vector<CgmElement> p = cgmElements(templateBytes("PICDSC.MET"));
  EXPECT_EQ(p[1].params, (std::vector<uint8_t>{0, 0, 0x3F, 0x80, 0, 0}));  // abstract scaling
  EXPECT_EQ(p[2].params, CgmBytes::w({0}));  // line widths in VDC
  EXPECT_EQ(p[3].params, CgmBytes::w({0}));  // edge widths in VDC
  std::vector<CgmElement> c = cgmElements(templateBytes("CLRTBL.MET"));
  ASSERT_EQ(c.size(), 1u);
  std::vector<uint8_t> table = CgmBytes::w({0});
  for (const auto& rgb : gioReferenceColours) {
    std::vector<uint8_t> w = CgmBytes::w({rgb[0], rgb[1], rgb[2]});
    table.insert(table.end(), w.begin(), w.end());
  }
  EXPECT_EQ(c[0].params, table);
}

// Header bytes as they stand in the file: up to 30 parameter bytes in the
// header word, from 31 a length word; TEXT takes n + 7 bytes, RESTRICTED
// TEXT n + 11, APPEND TEXT n + 3, and a pad byte follows when n is even.
TEST_F(MetWriter, TextPiecesTakeTheirLengthsFormsAndPads) {
  struct Case {
    std::string text;
    bool restricted;
    std::vector<std::pair<int, int>> pieces;  // header word, parameter length
  } cases[] = {
      {std::string(23, 'x'), false, {{CGM_TEXT, 30}}},
      {std::string(24, 'x'), false, {{CGM_TEXT, 31}}},
      {"abc", true, {{CGM_RESTRICTED_TEXT, 14}}},
      {"ab" + cgmEsc(21, 1) + "cd", false, {{CGM_TEXT, 9}, {CGM_ESCAPE, 6}, {CGM_APPEND_TEXT, 5}}},
      {std::string(255, 'y'), false, {{CGM_TEXT, 262}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    gTexts = {c.text};
    gRestricted = c.restricted;
    std::vector<CgmElement> t = textElements();
    ASSERT_EQ(t.size(), c.pieces.size());
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].word, c.pieces[i].first);
      EXPECT_EQ(t[i].params.size(), static_cast<size_t>(c.pieces[i].second));
      EXPECT_EQ(t[i].longForm, c.pieces[i].second > 30);
    }
  }
  // The bytes themselves: the pad of an even count, and the long form.
  gTexts = {"ab"};
  textElements();
  std::vector<uint8_t> file = readBytes(scratch->path("pic.cgm"));
  const std::vector<uint8_t> text = {0x40, 0x89, 0, 100, 0, 200, 0, 1, 2, 'a', 'b', 0};
  EXPECT_NE(std::search(file.begin(), file.end(), text.begin(), text.end()), file.end());
  gTexts = {std::string(24, 'z')};
  textElements();
  file = readBytes(scratch->path("pic.cgm"));
  const std::vector<uint8_t> longText = {0x40, 0x9F, 0, 31, 0, 100, 0, 200, 0, 1, 24, 'z'};
  EXPECT_NE(std::search(file.begin(), file.end(), longText.begin(), longText.end()), file.end());
}

TEST_F(MetWriter, EscapesBecomeElementsBetweenThePieces) {
  const std::string red = std::string("\x1b\x0e\xff\x00\x00\x00\x0c\x00", 8);
  gTexts = {"ab" + red, cgmEsc(22, 1) + "u" + cgmEsc(22, 0), "a\x1b" "b", std::string("\x1b\x0a\x05\x00", 4) + "f"};
  std::vector<CgmElement> t = textElements();
  std::vector<int> words = cgmWords(t);
  EXPECT_EQ(words, (std::vector<int>{
                       // a colour escape after characters: TEXT COLOUR, the glyph fill, an empty final piece,
                       // then the fill colour back
                       CGM_TEXT, CGM_TEXT_COLOUR, CGM_FILL_COLOUR, CGM_APPEND_TEXT, CGM_FILL_COLOUR,
                       // decorations around a character
                       CGM_ESCAPE, CGM_TEXT, CGM_ESCAPE, CGM_APPEND_TEXT,
                       // another code is a character of the next piece
                       CGM_TEXT, CGM_APPEND_TEXT,
                       // a font escape is written as it stands
                       CGM_TEXT_FONT_INDEX, CGM_TEXT}));
  ASSERT_EQ(t.size(), words.size());
  EXPECT_EQ(t[3].params, (std::vector<uint8_t>{0, 1, 0}));  // final flag, no characters
  EXPECT_EQ(t[1].params, CgmBytes::w({12}));                    // indexed: the colour's index
  EXPECT_EQ(t[5].params, (std::vector<uint8_t>{0xFF, 0xFF, 5, 0, 0, 1}));
  EXPECT_EQ(t[9].params, (std::vector<uint8_t>{0, 100, 0, 200, 0, 0, 1, 'a'}));
  EXPECT_EQ(t[10].params, (std::vector<uint8_t>{0, 1, 1, 'b'}));
  EXPECT_EQ(t[11].params, CgmBytes::w({5}));
}

TEST_F(MetWriter, AttributesAreWrittenOnceAndFontsOnlyWhenTheyChange) {
  std::vector<CgmElement> b = body([] {
    const CgiOpTable& t = cgiLive;
    t.cgiFontSelect(3);
    t.cgiFontSelect(3);  // the current font: nothing
    t.cgiLineWidth(7);
    const CgiPoint line[3] = {{0, 0}, {10, 10}, {20, 0}};
    t.cgiPolyline(3, line);
    CgiPoint c{500, 500};
    t.cgiCircle(&c, 40);
    const CgiPoint up{0, 1}, base{1, 0};
    t.cgiCharOrientation(&up, &base);
    t.cgiCharExpansion(1.5);
  });
  std::vector<int> words = cgmWords(b);
  ASSERT_GE(words.size(), 6u);
  std::vector<int> tail(words.end() - 6, words.end());
  EXPECT_EQ(tail, (std::vector<int>{CGM_TEXT_FONT_INDEX, CGM_LINE_WIDTH, CGM_POLYLINE, CGM_CIRCLE,
                                    CGM_CHARACTER_ORIENTATION, CGM_CHARACTER_EXPANSION}));
  const std::vector<CgmElement> t(b.end() - 6, b.end());
  EXPECT_EQ(t[0].params, CgmBytes::w({3}));
  EXPECT_EQ(t[1].params, CgmBytes::w({7}));
  EXPECT_EQ(t[2].params, CgmBytes::w({0, 0, 10, 10, 20, 0}));
  EXPECT_EQ(t[3].params, CgmBytes::w({500, 500, 40}));
  EXPECT_EQ(t[4].params, CgmBytes::w({0, 1, 1, 0}));
  EXPECT_EQ(t[5].params, (std::vector<uint8_t>{0x3F, 0xC0, 0, 0}));  // 1.5 as a single
}

TEST_F(MetWriter, TextAsOutlinesWritesPolygonsInTheTextColour) {
  gTexts = {"Ab" + std::string("\x1b\x0e\xff\x00\x00\x00\x0c\x00", 8) + "o"};
  std::vector<CgmElement> t = textElements(true);
  std::vector<int> words = cgmWords(t);
  for (int w : words) {
    EXPECT_NE(w, CGM_TEXT);
    EXPECT_NE(w, CGM_APPEND_TEXT);
  }
  // Before: the glyph fill colour and a solid interior; "A", "b" (with its
  // hole in one polygon); the colour escape's fill; "o"; then back.
  ASSERT_GE(words.size(), 8u);
  EXPECT_EQ(words[0], CGM_FILL_COLOUR);
  EXPECT_EQ(words[1], CGM_INTERIOR_STYLE);
  EXPECT_EQ(t[1].params, CgmBytes::w({1}));
  EXPECT_EQ(std::count(words.begin(), words.end(), CGM_POLYGON), 3);
  EXPECT_EQ(words[words.size() - 2], CGM_FILL_COLOUR);
  EXPECT_EQ(words.back(), CGM_INTERIOR_STYLE);
  EXPECT_EQ(t.back().params, CgmBytes::w({0}));  // hollow again
  // "b": its two contours closed on themselves, the hole joined back to the
  // outer contour's first point.
  const CgmElement* b = nullptr;
  int seen = 0;
  for (const CgmElement& e : t)
    if (e.word == CGM_POLYGON && ++seen == 2) b = &e;
  ASSERT_NE(b, nullptr);
  std::vector<uint8_t> first(b->params.begin(), b->params.begin() + 4);
  std::vector<uint8_t> last(b->params.end() - 4, b->params.end());
  EXPECT_EQ(first, last);
  EXPECT_EQ(std::count(words.begin(), words.end(), CGM_FILL_COLOUR), 3);
}

TEST_F(MetWriter, OutlinesAndEdgesAsLinesWithBothPreferences) {
  SysSettings[SET_GRAPHICS] = GFX_OUTLINE_ONLY | GFX_DRAW_EDGES;
  gTexts = {"o"};
  std::vector<int> words = cgmWords(textElements(true));
  EXPECT_EQ(std::count(words.begin(), words.end(), CGM_POLYGON), 0);
  EXPECT_EQ(std::count(words.begin(), words.end(), CGM_POLYLINE), 2);  // the outer contour and the hole
  EXPECT_EQ(std::count(words.begin(), words.end(), CGM_LINE_COLOUR), 2);
}

// ---- the safe update

void drawMany() {
  std::vector<CgiPoint> pts;
  for (int i = 0; i < 3000; ++i) pts.push_back(CgiPoint{i % 997, (i * 7) % 991});
  cgiLive.cgiPolyline(static_cast<int>(pts.size()), pts.data());
}

TEST_F(MetWriter, AFailedBeginWriteOrEndKeepsTheOldFileAndLeavesNoWorkFile) {
  std::string file = scratch->path("keep.cgm");
  writeBytes(file, {'o', 'l', 'd'});
  auto leftovers = [this] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(scratch->dir)) n += e.path().filename() != "keep.cgm";
    return n;
  };
  // A template that cannot be opened: the begin fails.
  librariesClose();
  cgiLoadHandlers();
  metDriverInstall();
  MetBeginRec rec{0, 0, 99, 99, 0, 0, 0, 0, 0, file.c_str()};
  EXPECT_EQ(cgiLive.cgiDeviceOpen(&rec), 0);
  EXPECT_EQ(cgiError, 35061);
  EXPECT_STREQ(msgArgText, "METDSC.MET");
  EXPECT_EQ(readBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(leftovers(), 0);
  lib.reset();
  lib = std::make_unique<LibraryScope>();
  ASSERT_TRUE(lib->ok());

  // A write that fails half-way: the rest is refused, the end reports it.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int written = writeMetafile(file, CgiRect{0, 0, 999, 999}, drawMany);
  int error = cgiError;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(error, 35114);
  EXPECT_EQ(readBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(leftovers(), 0);

  // A write that succeeds replaces the file.
  EXPECT_EQ(writeMetafile(file, CgiRect{0, 0, 999, 999}, drawMany), 1);
  EXPECT_GT(readBytes(file).size(), 12000u);
  EXPECT_EQ(leftovers(), 0);
}

// The program runs with the shared-file services on: the writer holds the
// picture's file while it rewrites it, a new one and an existing one alike,
// and a new one that fails is not left behind.
TEST_F(MetWriter, WithTheSharedFileServicesOnNewAndOldPicturesAreWritten) {
  ndvInstall();
  std::string file = scratch->path("shared.cgm");
  EXPECT_EQ(writeMetafile(file, CgiRect{0, 0, 999, 999}, drawMany), 1);
  std::vector<uint8_t> first = readBytes(file);
  EXPECT_GT(first.size(), 12000u);
  EXPECT_EQ(writeMetafile(file, CgiRect{0, 0, 99, 99}, nullptr), 1);
  std::vector<uint8_t> second = readBytes(file);
  EXPECT_LT(second.size(), first.size());
  BfReader rd{};  // read back to its end: the second picture
  ASSERT_EQ(cgiLive.cgmOpen(&rd, file.c_str()), 1);
  CgiRect extent{0, 0, 32767, 32767};
  ColourRec back{};
  EXPECT_EQ(cgiLive.cgmPlay(&rd, CGM_SCAN, &extent, &back), 1);
  EXPECT_EQ(extent.x1, 99);
  cgiLive.cgmClose(&rd);

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string fresh = scratch->path("fresh.cgm");
  int written = writeMetafile(fresh, CgiRect{0, 0, 999, 999}, drawMany);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(fs::exists(fresh));
  int files = 0;
  for (const auto& e : fs::directory_iterator(scratch->dir)) files += !e.path().empty();
  EXPECT_EQ(files, 1);
  fileHooksReset();
  multiUserMode = 0;
}
}  // namespace
