// The raster printer families through a capture port: the dot-matrix output
// pass and page flush, the raster families' page text, the PCL laser family's
// rasters and rectangles, the DeskJet row merge and the PaintJet pass, the bx
// laser framing and the gp family; byte goldens written out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "lang/values/value.h"
#include "print/base/driver.h"
#include "print/drivers/gp.h"
#include "print/base/fontchange.h"
#include "print/drivers/graphic.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/textlist.h"
#include "print/base/output.h"
#include "print/drivers/raster.h"
#include "print/base/dscread.h"
#include "print/printing.h"
#include "print/setup/hdwpref.h"
#include "print/preview/preview.h"
#include "print/base/printer.h"
#include "prrec_support.h"
#include "pvwjob_support.h"
#include "../common/user_library.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

// A byte string from a literal that may hold NULs.
#define RF_BYTES(s) std::string(s, sizeof(s) - 1)

namespace {

CStr* rfCs(const std::string& s) { return cstrNew(s.data(), static_cast<int>(s.size())); }

PrStrPair* rfPair(const std::string& on, const std::string& off) {
  auto* p = static_cast<PrStrPair*>(memAllocZero(sizeof(PrStrPair)));
  p->ps_on = on.empty() ? nullptr : rfCs(on);
  p->ps_off = off.empty() ? nullptr : rfCs(off);
  return p;
}

// A numeric command: prefix, the number in decimal text (encoding 3) or as
// bytes (1 low first), suffix.
PrCommand* rfCommand(const std::string& prefix, const std::string& suffix, int encoding, int width = 1) {
  auto* c = static_cast<PrCommand*>(memAllocZero(sizeof(PrCommand)));
  c->pc_prefix = prefix.empty() ? nullptr : rfCs(prefix);
  c->pc_suffix = suffix.empty() ? nullptr : rfCs(suffix);
  c->pc_encoding = static_cast<uint16_t>(encoding);
  c->pc_width = static_cast<uint16_t>(width);
  return c;
}

std::vector<std::string> rfMoves;
int rfDown(int y) {
  rfMoves.push_back("down " + std::to_string(y));
  prHeadRow = static_cast<uint16_t>(y);
  return 1;
}
int rfAcross(int x) {
  rfMoves.push_back("across " + std::to_string(x));
  prHeadCol = static_cast<uint16_t>(x);
  return 1;
}

std::string rfHex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(b, sizeof b, "\\%02X", c);
      out += b;
    }
  }
  return out;
}

// The test renderer of text objects: rows of '#' and '.' (rfGlyph) drawn
// into a buffer it sizes as one band on first use.
std::vector<std::string> rfGlyph;
int rfRender(PrGraphic* gr) {
  const int bpr = (gr->gr_width + 7) / 8;
  if (!gr->gr_buf) {
    gr->gr_buf = static_cast<uint8_t*>(memAllocZero(static_cast<size_t>(gr->gr_height) * bpr + 1));
    gr->gr_band_rows = gr->gr_height;
    gr->gr_band_first = 0;
    gr->gr_band_last = static_cast<uint16_t>(gr->gr_height - 1);
  }
  for (int r = gr->gr_band_first; r <= gr->gr_band_last && r < static_cast<int>(rfGlyph.size()); ++r)
    for (int x = 0; x < gr->gr_width && x < static_cast<int>(rfGlyph[r].size()); ++x)
      if (rfGlyph[r][x] == '#') gr->gr_buf[(r - gr->gr_band_first) * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return 0;
}

class RasterFamily : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(prGenericDesc(), 1);
    d = prDesc;
    prFontChangeReset();
    prCurPaper = PaperRec{};
    prHeadState = PrHeadState{};
    prCurFont = nullptr;
    prGraphicsOk = 1;
    prColourPrinter = 0;
    port = new PrCapturePort;
    rfMoves.clear();
    prMoveDown = rfDown;
    prMoveAcross = rfAcross;
    d->pd_gr_pins = 8;
    d->pd_gr_interlace = 1;
    d->pd_gr_bits = 8;
    d->pd_gr_bytes = 1;
    d->pd_gr_band = 8;
    d->pd_gr_mask1 = d->pd_gr_mask2 = 0xFF;
    d->pd_gr_shift = 1;
    d->pd_cmd_graphics = rfCommand("<G", ">", 3);
  }
  void TearDown() override {
    prPageReset();
    delete port;
    djRelease();
    hpRelease();
    prRasterReset();
    prGraphicsOk = 0;
    prColourPrinter = 0;
    prFamily = 0;
    prUnitsJob = nullptr;
    PrintTest::TearDown();
  }
  std::string take() {
    std::string s = port->bytes;
    port->bytes.clear();
    return s;
  }
  // An object already holding its band: rows of '#' and '.'.
  PrGraphic* object(int type, int col, int row, const std::vector<std::string>& rows, int width = -1) {
    auto* gr = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
    gr->gr_type = static_cast<uint16_t>(type);
    gr->gr_col = static_cast<int16_t>(col);
    gr->gr_row = static_cast<uint16_t>(row);
    gr->gr_width = static_cast<uint16_t>(width >= 0 ? width : static_cast<int>(rows[0].size()));
    gr->gr_height = static_cast<uint16_t>(rows.size());
    const int bpr = (gr->gr_width + 7) / 8;
    gr->gr_buf = static_cast<uint8_t*>(memAllocZero(rows.size() * bpr + 1));
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t x = 0; x < rows[r].size(); ++x)
        if (rows[r][x] == '#') gr->gr_buf[r * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    gr->gr_plane_size = static_cast<uint16_t>(rows.size() * bpr);
    gr->gr_band_rows = gr->gr_height;
    gr->gr_band_last = static_cast<uint16_t>(gr->gr_height - 1);
    gr->gr_colour = 1;
    prStripInsert(gr);
    return gr;
  }
  PrFont* font(int slot, uint16_t flags, int advance = 10, const std::string& on = "", const std::string& off = "") {
    auto* f = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    f->pf_slot = static_cast<uint16_t>(slot);
    f->pf_flags = flags;
    f->pf_size = 120;
    f->pf_advance = f->pf_cellwidth = static_cast<uint16_t>(advance);
    f->pf_kind = 1;
    if (!on.empty() || !off.empty()) {
      seqs.push_back(rfPair(on, off));
      f->pf_seq = seqs.back();
    }
    if (d->pd_slots[slot]) memFree(&d->pd_slots[slot]);
    d->pd_slots[slot] = f;
    return f;
  }
  // A text item of the page list.
  PrTextItem* item(int kind, int slot, int x, int y, const std::string& text, int space = 0, int extra = 0) {
    auto* it = static_cast<PrTextItem*>(memAllocZero(sizeof(PrTextItem) + text.size()));
    it->ti_kind = static_cast<uint16_t>(kind);
    it->ti_slot = static_cast<uint16_t>(slot);
    it->ti_x = static_cast<uint16_t>(x);
    it->ti_y = static_cast<uint16_t>(y);
    it->ti_space = static_cast<uint16_t>(space);
    it->ti_extra = static_cast<int16_t>(extra);
    it->ti_length = static_cast<uint16_t>(text.size());
    std::memcpy(it->ti_text, text.data(), text.size());
    prTextInsert(it);
    return it;
  }
  // Four-plane pens: pen i's plane mask.
  void pens(int planes, std::initializer_list<uint16_t> masks) {
    if (!d->pd_pens) {
      d->pd_pens = static_cast<PrPenTable*>(memAllocZero(sizeof(PrPenTable)));
      d->pd_pens->pt_count = PR_PENS;
      d->pd_pens->pt_pens = static_cast<uint16_t(*)[4]>(memAllocZero(PR_PENS * sizeof(uint16_t[4])));
    }
    d->pd_pens->pt_kind = static_cast<uint16_t>(planes);
    int i = 0;
    for (uint16_t m : masks) d->pd_pens->pt_pens[i++][0] = m;
    if (d->pd_colour_cmds) {
      for (int k = 0; k < PR_COLOUR_PLANES; ++k) prStrPairFree(d->pd_colour_cmds[k]);
      memFree(&d->pd_colour_cmds);
    }
    d->pd_colour_cmds = static_cast<PrStrPair**>(memAllocZero(PR_COLOUR_PLANES * sizeof(PrStrPair*)));
    for (int k = 0; k < PR_COLOUR_PLANES; ++k)
      d->pd_colour_cmds[k] = rfPair("<" + std::to_string(k) + ">", "</" + std::to_string(k) + ">");
  }
  int count() const {
    int n = 0;
    for (PrGraphic* g = d->pd_gr_list; g; g = g->gr_next) ++n;
    return n;
  }
  PrinterDesc* d = nullptr;
  PrCapturePort* port = nullptr;
  std::vector<PrStrPair*> seqs;

 public:
  ~RasterFamily() override {
    for (PrStrPair* p : seqs) prStrPairFree(p);
  }
};

// ---------------------------------------------------------------------------
// The dot-matrix output pass

TEST_F(RasterFamily, DotMatrixHeadPassColumnBytes) {
  prFamily = PR_FAM_DOT_MATRIX;
  struct Case {
    const char* what;
    int pins, bits, shift, reverse;
    std::vector<std::string> rows;
    std::string bytes;
  } cases[] = {
      // Pin 0 is the top data bit; a column without dots is a filler 0.
      {"eight pins", 8, 8, 1, 0, {"#..", "...", "...", "...", "...", "...", "...", "..#"}, RF_BYTES("<G3>\x80\x00\x01")},
      // Seven data bits shifted to the top: pin 0 in bit 7, pin 6 in bit 1.
      {"seven bits shifted", 7, 7, 0, 0, {"#.", "..", "..", "..", "..", "..", ".#"}, RF_BYTES("<G2>\x80\x02")},
      // Reversed: the first pin row in the lowest data bit (then shifted).
      {"seven bits reversed", 7, 7, 0, 1, {"#.", "..", "..", "..", "..", "..", ".#"}, RF_BYTES("<G2>\x02\x80")},
      // Seven bits, not shifted: the data stay in bits 6-0.
      {"seven bits low", 7, 7, 1, 0, {"#.", "..", "..", "..", "..", "..", ".#"}, RF_BYTES("<G2>\x40\x01")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d->pd_gr_pins = static_cast<uint16_t>(c.pins);
    d->pd_gr_bits = static_cast<uint16_t>(c.bits);
    d->pd_gr_shift = static_cast<uint16_t>(c.shift);
    d->pd_gr_reverse = static_cast<uint16_t>(c.reverse);
    PrGraphic* g = object(PR_GR_BAR, 40, 100, c.rows);
    rfMoves.clear();
    EXPECT_EQ(dmOutputPass(g), 0);
    EXPECT_EQ(rfHex(take()), rfHex(std::string(c.bytes.data(), c.bytes.size())));
    EXPECT_EQ(rfMoves, std::vector<std::string>{"across 40"});
    prGraphicsClear();
  }
}

TEST_F(RasterFamily, DotMatrixBlankPassesAndAlternateDots) {
  prFamily = PR_FAM_DOT_MATRIX;
  d->pd_gr_pins = 4;
  d->pd_gr_band = 4;
  // Rows 0-3 white, rows 4-7 inked in the columns 0, 1 and 3.
  PrGraphic* g = object(PR_GR_BAR, 0, 10, {"....", "....", "....", "....", "##.#", "##.#", "##.#", "##.#"});
  EXPECT_EQ(dmOutputPass(g), 0);
  EXPECT_EQ(take(), "");  // a white head pass: no bytes, not even a move
  EXPECT_TRUE(rfMoves.empty());
  EXPECT_EQ(g->gr_cur, 4);
  EXPECT_EQ(g->gr_row, 14);
  // Alternate dots: two sub-passes with complementary masks, the parity
  // changing only at inked columns (the blank column 2 keeps it).
  d->pd_gr_mask1 = 0x55;
  d->pd_gr_mask2 = 0xAA;
  d->pd_gr_shift = 0;
  EXPECT_EQ(dmOutputPass(g), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<G4>\x50\xA0\x00\x50<G4>\xA0\x50\x00\xA0")));
  EXPECT_EQ(rfMoves, (std::vector<std::string>{"across 0", "across 0"}));
  EXPECT_EQ(g->gr_flags & 1, 1);  // its last row printed
}

TEST_F(RasterFamily, DotMatrixEncodingFourDoublesByteThree) {
  prFamily = PR_FAM_DOT_MATRIX;
  memFree(&d->pd_cmd_graphics->pc_suffix);
  d->pd_cmd_graphics->pc_encoding = 4;
  PrGraphic* g = object(PR_GR_BAR, 0, 0, {"..", "..", "..", "..", "..", "..", "##", "#."});
  uint8_t cmd[PR_CMD_BUF];
  long two = 2;
  const int len = prCmdBuild(cmd, &two, d->pd_cmd_graphics, PR_CMD_BUF);
  ASSERT_GT(len, 0);
  EXPECT_EQ(dmOutputPass(g), 0);
  EXPECT_EQ(rfHex(take()), rfHex(std::string(reinterpret_cast<char*>(cmd), len) + "\x03\x03\x02"));
}

TEST_F(RasterFamily, DotMatrixFlushOrderAndFailedObjects) {
  prFamily = PR_FAM_DOT_MATRIX;
  font(0, 0x121, 10, "<F0>", "</F0>");
  // A text item and a bar on the same row: the bar's band goes first; an
  // object of width 0 gives 12, is deleted and the page goes on.
  item(PR_TI_TEXT, 0, 5, 20, "ab");
  PrGraphic* bar = object(PR_GR_BAR, 0, 20, {"#"});
  memFree(&bar->gr_buf);  // the flush prepares it
  bar->gr_band_last = 0;
  PrGraphic* empty = object(PR_GR_BAR, 0, 30, {"#"}, 0);
  memFree(&empty->gr_buf);
  empty->gr_band_last = 0;
  item(PR_TI_TEXT, 0, 5, 40, "c");
  EXPECT_EQ(dmFlush(), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<G1>\x80<F0>abc")));
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(d->pd_text_first, nullptr);
  // A stop ends the flush with -1, what is left stays for the page reset.
  item(PR_TI_TEXT, 0, 5, 50, "d");
  prStopFlag = 1;
  EXPECT_EQ(dmFlush(), PR_STOPPED);
  prStopFlag = 0;
}

TEST_F(RasterFamily, FlushAfterAFailedObject) {
  prFamily = PR_FAM_DOT_MATRIX;
  font(0, 0x121, 10, "<F0>", "</F0>");
  // An object that fails with a positive code is deleted and the page goes
  // on; an unknown kind (-100, with message 35601) and a graphics command
  // that does not fit its buffer (-103) end the flush, the object deleted,
  // the rest of the page left for the page reset.
  struct Case {
    const char* what;
    int type;
    const char* picture;  // a picture's file
    int prefix;           // the graphics command's prefix length
    int result, errors;
    const char* bytes;
  } cases[] = {
      {"a picture that cannot be read", PR_GR_PICTURE, "/nonexistent/chart.cgm", 2, 0, 1, "<F0>t"},
      {"an unknown kind", 44, nullptr, 2, PR_GR_BAD_KIND, 1, ""},
      {"a command too long", PR_GR_BAR, nullptr, 120, PR_GR_CMD_TOO_LONG, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memFree(&d->pd_cmd_graphics->pc_prefix);
    d->pd_cmd_graphics->pc_prefix = rfCs(std::string(static_cast<size_t>(c.prefix), 'G'));
    PrGraphic* g = object(c.type, 0, 10, {"#"});
    memFree(&g->gr_buf);  // the flush prepares it
    g->gr_band_last = 0;
    if (c.picture) {  // the object owns its file name
      g->gr_text = static_cast<char*>(memAlloc(std::strlen(c.picture) + 1));
      std::memcpy(g->gr_text, c.picture, std::strlen(c.picture) + 1);
    }
    item(PR_TI_TEXT, 0, 5, 20, "t");
    msgErrorCount = 0;
    EXPECT_EQ(dmFlush(), c.result);
    EXPECT_EQ(msgErrorCount, c.errors);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(d->pd_text_first != nullptr, c.result < 0);
    prTextListClear();
    prFontChangeReset();
    prCurFont = nullptr;
  }
}

TEST_F(RasterFamily, DotMatrixFontAfterGraphics) {
  prFamily = PR_FAM_DOT_MATRIX;
  font(0, 0x121, 10, "<F0>", "</F0>");
  font(1, 0x121, 10, "<F1>", "</F1>");
  prFontChange(1);
  take();
  PrGraphic* g = object(PR_GR_BAR, 0, 0, {"#"});
  d->pd_font_after_gr = 1;
  EXPECT_EQ(dmPrintGraphic(g), 0);
  // The band, then the font's select codes again (from slot 0's font).
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<G1>\x80</F0><F1>")));
  d->pd_font_after_gr = 0;
}

TEST_F(RasterFamily, PatternedBarsAndBoxes) {
  prFamily = PR_FAM_DOT_MATRIX;
  d->pd_hrule_dots = 2;
  d->pd_vrule_dots = 3;
  struct Case {
    int fill, shade, depth, density;
  } cases[] = {{1, 1, 2, 2}, {1, 1, 0, 0}, {1, 2, 0, 2}, {1, 7, 0, 1}};
  for (const Case& c : cases) {
    PrBox box{10, 20, 50, 60, c.fill, c.shade, c.depth};
    EXPECT_EQ(prBoxDensity(&box), c.density);
    ASSERT_EQ(dmBox(&box), 0);
    ASSERT_NE(d->pd_gr_list, nullptr);
    EXPECT_EQ(d->pd_gr_list->gr_type, PR_GR_PATTERN_BAR);
    EXPECT_EQ(d->pd_gr_list->gr_fill_density, static_cast<uint32_t>(c.density));
    prGraphicsClear();
  }
  // An outline box: four solid bars of the rule widths.
  PrBox outline{10, 20, 50, 60, 0, 1, 0};
  dmBox(&outline);
  EXPECT_EQ(count(), 4);
  prGraphicsClear();
  // A patterned bar of density 0: one row in eight, each turned by four.
  PrGraphic* g = object(PR_GR_PATTERN_BAR, 0, 0, std::vector<std::string>(16, "........"));
  g->gr_fill_type = 1;
  g->gr_fill_density = 0;
  std::memset(g->gr_buf, 0, 16);
  EXPECT_EQ(dmRasterLines(g), 0);
  for (int r = 0; r < 16; ++r) EXPECT_EQ(g->gr_buf[r], r == 7 ? 0x08 : r == 15 ? 0x80 : 0) << r;
  // Fill type 2 prints solid.
  g->gr_fill_type = 2;
  EXPECT_EQ(dmRasterLines(g), 0);
  EXPECT_EQ(g->gr_buf[0], 0xFF);
  // An unknown kind: message 35601, -100.
  g->gr_type = 44;
  msgErrorCount = 0;
  EXPECT_EQ(dmRasterLines(g), PR_GR_BAD_KIND);
  EXPECT_EQ(msgErrorCount, 1);
}

// ---------------------------------------------------------------------------
// Page text of the raster families

TEST_F(RasterFamily, JustifiedBlanksPrintOrMove) {
  prFamily = PR_FAM_DOT_MATRIX;
  font(0, 0x121, 10);
  prFontChange(0);
  take();
  prHeadCol = 100;
  // Blanks of 10 + 1 while the extra dot lasts, then 10: the font's own
  // blank prints, the wider one moves the head.
  prSendJustified(reinterpret_cast<const uint8_t*>("a b c"), 5, 10, 1);
  EXPECT_EQ(take(), "ab c");
  EXPECT_EQ(rfMoves, std::vector<std::string>{"across 121"});
}

TEST_F(RasterFamily, ColourTextStruckOncePerPlane) {
  prFamily = PR_FAM_DOT_MATRIX;
  pens(4, {1, 5});
  PrFont* f = font(0, 0x121, 10);
  f->pf_colour = 1;  // planes 0 and 2
  item(PR_TI_TEXT, 0, 30, 40, "ab");
  dmPrintText(d->pd_text_first);
  EXPECT_EQ(take(), "<0>ab</0><2>ab</2>");
  EXPECT_EQ(rfMoves, (std::vector<std::string>{"down 40", "across 30", "across 30"}));
}

TEST_F(RasterFamily, PaintJetPenCommandOnlyOnChange) {
  prFamily = PR_FAM_PAINTJET;
  prColourPrinter = 1;
  pens(4, {1, 5, 6});
  d->pd_cmd_habs = rfCommand("<H", ">", 3);
  d->pd_cmd_vabs = rfCommand("<V", ">", 3);
  PrFont* f = font(0, 0x121, 10);
  struct Step {
    int pen;
    std::string bytes;
  } steps[] = {{1, "\033&v5S<V0><H0>a"}, {1, "<V0><H0>a"}, {2, "\033&v6S<V0><H0>a"}, {16, "<V0><H0>a"}};
  for (const Step& s : steps) {
    f->pf_colour = static_cast<uint16_t>(s.pen);
    prHeadState = PrHeadState{0, 0, prLastPen, 0};
    item(PR_TI_TEXT, 0, 0, 0, "a");
    dmPrintText(d->pd_text_first);
    EXPECT_EQ(take(), s.bytes) << s.pen;
  }
}

TEST_F(RasterFamily, AttributesAsStringsOrBars) {
  prFamily = PR_FAM_DOT_MATRIX;
  d->pd_underline = rfPair("<U>", "</U>");
  PrFont* f = font(0, 0x2000, 10);
  f->pf_ul_pos = 3;
  f->pf_ul_thick = 2;
  // A plain run uses the strings; a justified one gets a bar instead.
  item(PR_TI_TEXT, 0, 0, 20, "ab");
  dmPrintText(d->pd_text_first);
  EXPECT_EQ(take(), "<U>ab</U>");
  EXPECT_EQ(count(), 0);
  item(PR_TI_JUST, 0, 0, 20, "ab", 10, 0);
  dmPrintText(d->pd_text_first);
  EXPECT_EQ(take(), "ab");
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(d->pd_gr_list->gr_row, 23);
  EXPECT_EQ(d->pd_gr_list->gr_height, 2);
  EXPECT_EQ(d->pd_gr_list->gr_width, 20);
  prGraphicsClear();
  // A dot-matrix strike-through: at the baseline when the row is nearer the
  // top than the offset, else the offset above it.
  f->pf_flags = 0x1000;
  f->pf_baseline = 20;
  f->pf_strike_pos = 30;
  f->pf_strike_thick = 2;
  struct Case {
    int row, bar;
  } cases[] = {{5, 25}, {40, 30}};
  for (const Case& c : cases) {
    item(PR_TI_TEXT, 0, 0, c.row, "a");
    dmPrintText(d->pd_text_first);
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(d->pd_gr_list->gr_row, c.bar);
    prGraphicsClear();
  }
  take();
}

TEST_F(RasterFamily, DotMatrixRowsAreCharacterTops) {
  prFamily = PR_FAM_DOT_MATRIX;
  PrFont* f = font(0, 0x121, 10);
  f->pf_baseline = 25;
  PrRecordBuf run = prMakeTextRun(10, 20, 0, "x");
  prCurRecord = run.bytes.data();
  EXPECT_EQ(dmAddText(PR_TI_TEXT, f, reinterpret_cast<const uint8_t*>("x"), 1), PR_OUTSIDE);
  EXPECT_EQ(d->pd_text_first, nullptr);
  PrRecordBuf lower = prMakeTextRun(10, 100, 0, "x");
  prCurRecord = lower.bytes.data();
  EXPECT_EQ(dmAddText(PR_TI_TEXT, f, reinterpret_cast<const uint8_t*>("x"), 1), 0);
  ASSERT_NE(d->pd_text_first, nullptr);
  EXPECT_EQ(d->pd_text_first->ti_y, 75);
  prCurRecord = nullptr;
}

// ---------------------------------------------------------------------------
// The PCL laser family

class PclFamily : public RasterFamily {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RasterFamily::SetUp());
    prFamily = PR_FAM_PCL;
    prMoveDown = hpMoveDown;
    prMoveAcross = hpMoveAcross;
    d->pd_cmd_habs = rfCommand("<H", ">", 3);
    d->pd_cmd_vabs = rfCommand("<V", ">", 3);
    d->pd_cmd_grend = rfCommand("<E>", "", 0);
    d->pd_gr_prefix = rfCs("<S>");
    d->pd_orient = 3;
    d->pd_hres = d->pd_vres = 300;
    prRaster.textRaster = rfRender;
    prRaster.fillText = rfRender;
  }
  // A text object of the test renderer, not in the list.
  PrGraphic text(int col, int row, const std::vector<std::string>& rows) {
    rfGlyph = rows;
    PrGraphic g{};
    g.gr_type = PR_GR_TEXT_BITMAP;
    g.gr_col = static_cast<int16_t>(col);
    g.gr_row = static_cast<uint16_t>(row);
    g.gr_width = static_cast<uint16_t>(rows[0].size());
    g.gr_height = static_cast<uint16_t>(rows.size());
    return g;
  }
};

TEST_F(PclFamily, PortraitBandsAndOffsets) {
  // A band of 3 rows of a 20-dot object: 3 commands of 3 bytes, the block
  // ended once; the raster starts at the cursor, at the object's own column,
  // at every resolution.
  PrGraphic g = text(100, 50, {"#...................", "...................#", "........#..........."});
  EXPECT_EQ(hpPrintGraphic(&g), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V50><H100><S>\033*r1A<G3>\x80\x00\x00<G3>\x00\x00\x10<G3>\x00\x80\x00<E>")));
  memFree(&g.gr_buf);
  d->pd_hres = 150;
  PrGraphic h = text(100, 50, {"#"});
  EXPECT_EQ(hpPrintGraphic(&h), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V50><H100><S>\033*r1A<G1>\x80<E>")));
  memFree(&h.gr_buf);
  // The bx laser has no offset.
  prFamily = PR_FAM_BX;
  d->pd_hres = 300;
  PrGraphic b = text(100, 50, {"#"});
  d->pd_kind = 8;
  EXPECT_EQ(hpPrintGraphic(&b), 0);
  EXPECT_EQ(take().substr(0, 11), "<V50><H100>");
  memFree(&b.gr_buf);
}

TEST_F(PclFamily, ABlockOfManyBandsIsOpenedAndEndedOnce) {
  // Six rows of 20 dots drawn in two bands of three: one move, one start
  // string, six rows of three bytes, one end.
  PrGraphic g = text(100, 50, std::vector<std::string>(6, std::string(20, '.')));
  prRaster.textRaster = [](PrGraphic* gr) {
    if (!gr->gr_buf) {
      gr->gr_buf = static_cast<uint8_t*>(memAllocZero(3 * 3));
      gr->gr_band_rows = 3;
      gr->gr_band_first = 0;
      gr->gr_band_last = 2;
      gr->gr_plane_size = 9;
    }
    gr->gr_buf[0] = static_cast<uint8_t>(gr->gr_band_first + 1);  // marks the band's first row
    return 0;
  };
  EXPECT_EQ(hpPrintGraphic(&g), 0);
  std::string rows;
  for (int r = 0; r < 6; ++r) rows += "<G3>" + std::string(1, static_cast<char>(r == 0 ? 1 : r == 3 ? 4 : 0)) + std::string(2, '\0');
  EXPECT_EQ(rfHex(take()), rfHex("<V50><H100><S>\033*r1A" + rows + "<E>"));
  memFree(&g.gr_buf);
}

TEST_F(PclFamily, PicturesTakeNoLandscapeOffset) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  const std::string chart = testing::TempDir() + "pclpic_" + std::to_string(getpid()) + ".cgm";
  ASSERT_EQ(pvwjobWriteChart(chart, 3), 1);
  // Portrait rasters of every object start at their own column; in
  // landscape a picture starts at its right end and its own row, where a
  // text object would go 12 (7) lower.
  struct Case {
    int orient, hres;
    const char* head;
  } cases[] = {{3, 300, "<V50><H100><S>\033*r1A"}, {3, 150, "<V50><H100><S>\033*r1A"}, {4, 300, "<V50><H139><S>\033*r1A"}, {4, 150, "<V50><H139><S>\033*r1A"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    d->pd_orient = static_cast<uint16_t>(c.orient);
    d->pd_hres = d->pd_vres = static_cast<uint16_t>(c.hres);
    PrGraphic g{};
    g.gr_type = PR_GR_PICTURE;
    g.gr_text = const_cast<char*>(chart.c_str());
    g.gr_col = 100;
    g.gr_row = 50;
    g.gr_width = 40;
    g.gr_height = 30;
    EXPECT_EQ(hpPrintGraphic(&g), 0);
    const std::string out = take();
    EXPECT_EQ(out.substr(0, std::strlen(c.head)), c.head);
    EXPECT_EQ(out.substr(out.size() - 3), "<E>");
    // Rows of "<Gn>" and n bytes (bands ended by "<E>", the next one placed
    // again), and the chart left ink in them.
    bool inked = false;
    size_t i = std::strlen(c.head);
    while (i < out.size()) {
      if (out.compare(i, 3, "<E>") == 0) {
        i += 3;
        const size_t start = out.find("<S>\033*r1A", i);
        if (i == out.size() || start == std::string::npos) break;
        i = start + 8;
        continue;
      }
      ASSERT_EQ(out.compare(i, 2, "<G"), 0) << rfHex(out.substr(i, 20));
      const size_t close = out.find('>', i);
      const int n = std::atoi(out.c_str() + i + 2);
      for (int k = 0; k < n; ++k) inked = inked || out[close + 1 + k] != 0;
      i = close + 1 + n;
    }
    EXPECT_EQ(i, out.size());
    EXPECT_TRUE(inked);
    memFree(&g.gr_buf);
  }
  std::remove(chart.c_str());
}

TEST_F(PclFamily, LandscapeTurnsTheColumnsIntoRows) {
  d->pd_orient = 4;
  // 20 dots wide, 2 rows: dot 19 of row 0, dot 16 of row 1, dot 15 of row 0.
  PrGraphic g = text(100, 50, {"...............#...#", "................#..."});
  EXPECT_EQ(hpPrintGraphic(&g), 0);
  std::string out = take();
  // Moved to the object's right end, 12 dots lower for text at 300 dots per inch.
  const std::string head = "<V62><H119><S>\033*r1A";
  ASSERT_EQ(out.substr(0, head.size()), head);
  out = out.substr(head.size());
  // 20 output rows of one byte each: dots 19, 18, ..., 0.
  std::vector<int> rows;
  for (size_t i = 0; i + 5 <= out.size() && out.compare(i, 4, "<G1>") == 0; i += 5) rows.push_back(static_cast<uint8_t>(out[i + 4]));
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0], 0x80);   // dot 19: row 0
  EXPECT_EQ(rows[3], 0x40);   // dot 16: row 1
  EXPECT_EQ(rows[4], 0x80);   // dot 15: row 0, the second byte's bit 0
  EXPECT_EQ(rows[1] | rows[2] | rows[5] | rows[19], 0);
  EXPECT_EQ(out.substr(100), "<E>");
  memFree(&g.gr_buf);
  // At another resolution text goes 7 lower.
  d->pd_hres = 150;
  PrGraphic h = text(100, 50, {"#"});
  EXPECT_EQ(hpPrintGraphic(&h), 0);
  EXPECT_EQ(take().substr(0, 11), "<V57><H100>");
  memFree(&h.gr_buf);
}

TEST_F(PclFamily, ShadedAndSolidRectangles) {
  // Density 0: one row in eight (page rows that are multiples of 8), each
  // such row turned by four.
  PrRect shaded{0, 0, 16, 7, 1, 0};
  EXPECT_EQ(hpFillRect(&shaded), 0);
  std::string rows = take();
  const std::string head = "<V0><H0><S>\033*r1A";
  ASSERT_EQ(rows.substr(0, head.size()), head);
  std::string expect;
  for (int y = 0; y <= 16; ++y) expect += std::string("<G1>") + static_cast<char>(y == 0 ? 0x80 : y == 8 ? 0x08 : y == 16 ? 0x80 : 0);
  EXPECT_EQ(rfHex(rows.substr(head.size())), rfHex(expect + "<E>"));
  // A one-row solid rectangle of 10 dots: one row, a whole byte and the left mask.
  PrRect rule{5, 0, 5, 9, 0, 0};
  EXPECT_EQ(hpDrawRule(&rule), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V5><H0><S>\033*r1A<G2>\xFF\xC0<E>")));
  // A box of shade 1, depth 2: density 2 (period 2, 0xAA first).
  PrBox box{0, 0, 2, 7, 1, 1, 2};
  EXPECT_EQ(hpBox(&box), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V0><H0><S>\033*r1A<G1>\xAA<G1>\x00<G1>\x55<E>")));
  // Filled boxes by shade and depth (five rows of one byte): depth 0 of
  // shade 1 is density 0 (0x80 every eighth row), shade 2 is density 2 (0xAA
  // every second row, turned by one), any other shade density 1 (0x88 every
  // fourth row, turned by two). An outline box: four solid sides.
  d->pd_hrule_dots = d->pd_vrule_dots = 1;
  struct BoxCase {
    int fill, shade, depth;
    std::string rows;
  } boxes[] = {
      {1, 1, 0, RF_BYTES("<G1>\x80<G1>\x00<G1>\x00<G1>\x00<G1>\x00")},
      {1, 1, 2, RF_BYTES("<G1>\xAA<G1>\x00<G1>\x55<G1>\x00<G1>\xAA")},
      {1, 2, 0, RF_BYTES("<G1>\xAA<G1>\x00<G1>\x55<G1>\x00<G1>\xAA")},
      {1, 5, 2, RF_BYTES("<G1>\x88<G1>\x00<G1>\x00<G1>\x00<G1>\x22")},
      {0, 1, 0, RF_BYTES("<G1>\xFF<E><V4><H0><S>\033*r1A<G1>\xFF<E><V0><H0><S>\033*r1A<G1>\x80<G1>\x80<G1>\x80<G1>\x80<G1>\x80<E>"
                         "<V0><H7><S>\033*r1A<G1>\x80<G1>\x80<G1>\x80<G1>\x80<G1>\x80")},
  };
  for (const BoxCase& c : boxes) {
    PrBox b{0, 0, 4, 7, c.fill, c.shade, c.depth};
    EXPECT_EQ(hpBox(&b), 0);
    EXPECT_EQ(rfHex(take()), rfHex("<V0><H0><S>\033*r1A" + c.rows + "<E>")) << c.fill << " " << c.shade << " " << c.depth;
  }
  // Landscape: strips of 8 rows from the right end, no offset.
  d->pd_orient = 4;
  PrRect land{0, 0, 9, 1, 0, 0};
  EXPECT_EQ(hpDrawRule(&land), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V0><H1><S>\033*r1A<G1>\xFF<G1>\xFF<E><V8><H1><S>\033*r1A<G1>\xC0<G1>\xC0<E>")));
  // Without graphics: 6.
  prGraphicsOk = 0;
  EXPECT_EQ(hpFillRect(&shaded), PR_GR_NO_GRAPHICS);
}

TEST_F(PclFamily, TheRowsRequestsAtOnce) {
  d->pd_underline = rfPair("<U>", "</U>");
  d->pd_hrule_dots = 2;
  PrFont* f = font(0, 0x121 | 0x2000, 10, "<F0>", "</F0>");
  // A text run: placed, its font, the attribute strings around the text.
  PrRecordBuf run = prMakeTextRun(30, 40, 0, "ab");
  prCurRecord = run.bytes.data();
  EXPECT_EQ(hpText(PR_TI_TEXT, f, reinterpret_cast<const uint8_t*>("ab"), 2), 0);
  prCurRecord = nullptr;
  EXPECT_EQ(take(), "<V40><H30><F0><U>ab</U>");
  // A horizontal rule: a solid rectangle pd_hrule_dots high.
  PrRule rule{7, 0, 7, 9, 0};
  EXPECT_EQ(hpRule(&rule), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V7><H0><S>\033*r1A<G2>\xFF\xC0<G2>\xFF\xC0<E>")));
  // Pictures: one of no width or one that cannot be read is dropped and the
  // page goes on (0); a raster command that does not fit ends it (-103).
  struct Case {
    const char* what;
    int width, prefix, result;
  } cases[] = {{"no width", 0, 2, 0}, {"no file", 40, 2, 0}, {"a command too long", 40, 120, PR_GR_CMD_TOO_LONG}};
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  const std::string chart = testing::TempDir() + "pclrow_" + std::to_string(getpid()) + ".cgm";
  ASSERT_EQ(pvwjobWriteChart(chart, 3), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memFree(&d->pd_cmd_graphics->pc_prefix);
    d->pd_cmd_graphics->pc_prefix = rfCs(std::string(static_cast<size_t>(c.prefix), 'G'));
    PrRecordBuf pic = prMakePicture(100, 50, static_cast<uint16_t>(c.width), 30,
                                    std::string(c.what) == "no file" ? "/nonexistent/chart.cgm" : chart);
    EXPECT_EQ(hpPicture(pic.as<PrPictureItem>()), c.result);
    EXPECT_EQ(take().find("GG"), std::string::npos);  // no raster row went out
  }
  std::remove(chart.c_str());
}

TEST_F(PclFamily, MovesInUnitsAndFailures) {
  PrUnits units{300, 300, 720, 720};
  prUnitsJob = &units;
  d->pd_hmove_units = d->pd_vmove_units = 720;
  EXPECT_EQ(hpMoveTo(30, 60), 1);
  EXPECT_EQ(take(), "<V144><H72>");
  EXPECT_EQ(prHeadCol, 30);
  EXPECT_EQ(prHeadRow, 60);
  prCommandFree(d->pd_cmd_vabs);
  d->pd_cmd_vabs = nullptr;
  EXPECT_EQ(hpMoveTo(1, 1), 0);  // no vertical command: the move across is not tried
  EXPECT_EQ(take(), "");
  // A text run over 1000 bytes is refused.
  PrFont* f = font(0, 0x121);
  f->pf_kind = 5;
  EXPECT_EQ(hpTextGraphic(std::string(1001, 'a').c_str(), 1001, 10, f), PR_GR_TEXT_TOO_LONG);
}

// ---------------------------------------------------------------------------
// DeskJet and PaintJet

class InkFamily : public PclFamily {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PclFamily::SetUp());
    prFamily = PR_FAM_DESKJET;
    prColourPrinter = 1;
    pens(4, {8, 4, 2, 1});
    memFree(&d->pd_cmd_graphics->pc_suffix);
    d->pd_cmd_graphics->pc_suffix = rfCs("W");
    prCommandFree(d->pd_cmd_grend);
    d->pd_cmd_grend = rfCommand("<E>", "", 0);
  }
  // A one-row bar of pen p at (col, row), prepared.
  PrGraphic* bar(int col, int row, const std::string& dots, int pen) {
    PrGraphic* g = object(PR_GR_BAR, col, row, {dots});
    g->gr_colour = prPenMask(pen);
    return g;
  }
};

TEST_F(InkFamily, DeskJetRowsMergeAndWait) {
  // Two objects on row 5: one printed row, when row 9 arrives.
  PrGraphic* a = bar(0, 5, "#", 0);   // mask 8: plane 0
  PrGraphic* b = bar(3, 5, "#", 3);   // mask 1: plane 3, at byte 1 (dot 8)
  EXPECT_EQ(djOutputPass(a), 0);
  EXPECT_EQ(djOutputPass(b), 0);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(djPendingRow(), 5);
  PrGraphic* c = bar(0, 9, "#", 1);
  EXPECT_EQ(djOutputPass(c), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V5><H0><S><G2V\x80\x00\033*b0V\033*b0V<G2W\x00\x80<E>")));
  // The page's end prints the pending row.
  EXPECT_EQ(djOutputPass(nullptr), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V9><H0><S>\033*b0V<G1V\x80\033*b0V\033*b0W<E>")));
  // An all-blank pending row sends nothing and stays.
  bar(0, 12, ".", 0);
  EXPECT_EQ(djOutputPass(d->pd_gr_list2), 0);
  EXPECT_EQ(djOutputPass(nullptr), 0);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(djPendingRow(), 12);
  prGraphicsClear();
}

TEST_F(InkFamily, DeskJetObjectsLandOnTheNextByte) {
  // A one-dot object of plane 0 at a column lands at the first whole byte
  // at or right of it: column 3 at byte 1 (dot 8).
  struct Case {
    int col, at;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {8, 1}, {9, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(djOutputPass(bar(c.col, 5, "#", 0)), 0);
    EXPECT_EQ(djOutputPass(nullptr), 0);
    const std::string plane = "<G" + std::to_string(c.at + 1) + "V" + std::string(static_cast<size_t>(c.at), '\0') + "\x80";
    EXPECT_EQ(rfHex(take()), rfHex("<V5><H0><S>" + plane + "\033*b0V\033*b0V\033*b0W<E>")) << c.col;
    prGraphicsClear();
  }
}

TEST_F(InkFamily, DeskJetRowZeroThreePlanesAndTheRowEnd) {
  pens(3, {4, 2, 1});
  // Row 0 is no pending row: a row-0 object merges with the next row's data.
  PrGraphic* a = bar(0, 0, "#", 0);   // mask 4: bit 3-1 -> plane 1
  PrGraphic* b = bar(8, 7, "#", 2);   // mask 1: plane 3, not among three planes
  EXPECT_EQ(djOutputPass(a), 0);
  EXPECT_EQ(djOutputPass(b), 0);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(djOutputPass(nullptr), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V7><H0><S>\033*b0V<G2V\x80\x00\033*b0V<E>")));
  // An object reaching past 4200 dots prints its first 4200.
  std::string wide(6000, '#');
  PrGraphic* w = bar(0, 20, wide, 1);
  EXPECT_EQ(djOutputPass(w), 0);
  EXPECT_EQ(djOutputPass(nullptr), 0);
  const std::string out = take();
  EXPECT_NE(out.find("<G525V"), std::string::npos);
  EXPECT_EQ(out.find("<G750"), std::string::npos);
  prGraphicsClear();
}

TEST_F(InkFamily, PaintJetPlanes) {
  prFamily = PR_FAM_PAINTJET;
  struct Case {
    int hres;
    std::string planes;
  } cases[] = {{180, "<G1W\x80\033*b0V<G1W\x80"}, {300, "<G1W\x80\033*b0V<G1W\x80\033*b0V"}};
  for (const Case& c : cases) {
    d->pd_hres = static_cast<uint16_t>(c.hres);
    // Pen 1's mask is 4, and pen 4 (0b101 after the AND with 7) gives planes 0 and 2.
    pens(4, {1, 4, 2, 1, 5});
    PrGraphic* g = bar(16, 3, "#", 1);
    EXPECT_EQ(pjOutputPass(g), 0);
    EXPECT_EQ(rfHex(take()), rfHex("<H16>\033*r8S<S>" + c.planes + "\033*b0W<E>")) << c.hres;
    prGraphicsClear();
  }
}

// ---------------------------------------------------------------------------
// The bx laser family

TEST_F(PclFamily, BxFramings) {
  prFamily = PR_FAM_BX;
  memFree(&d->pd_cmd_graphics->pc_prefix);
  memFree(&d->pd_cmd_graphics->pc_suffix);
  d->pd_cmd_graphics->pc_prefix = rfCs("<P>");
  d->pd_cmd_graphics->pc_suffix = rfCs("<X>");
  // Kind 7: one block of the object's size, a header before every row.
  d->pd_kind = 7;
  std::vector<std::string> rows(100, std::string(20, '.'));
  PrGraphic g = text(5, 6, rows);
  EXPECT_EQ(hpPrintGraphic(&g), 0);
  std::string out = take();
  const std::string head = RF_BYTES("<V6><H5><P>\x00\x64\x00\x14\x00\x07\xD0");
  ASSERT_EQ(rfHex(out.substr(0, head.size())), rfHex(head));
  const std::string row = RF_BYTES("\x1B[C\x00\x03\x00\x00\x00");
  for (int r = 0; r < 100; ++r) ASSERT_EQ(out.compare(head.size() + r * 8, 8, row), 0) << r;
  EXPECT_EQ(out.substr(head.size() + 800), "<E>");
  memFree(&g.gr_buf);
  // Kind 8 in two bands of 50 rows: each band its own block.
  d->pd_kind = 8;
  rfGlyph = rows;
  PrGraphic h = text(5, 6, rows);
  h.gr_type = PR_GR_TEXT_BITMAP;
  prRaster.textRaster = [](PrGraphic* gr) {
    if (!gr->gr_buf) {
      gr->gr_buf = static_cast<uint8_t*>(memAllocZero(50 * 3));
      gr->gr_band_rows = 50;
      gr->gr_band_first = 0;
      gr->gr_band_last = 49;
      gr->gr_plane_size = 150;
    }
    return 0;
  };
  EXPECT_EQ(hpPrintGraphic(&h), 0);
  out = take();
  const std::string band = "<P>150;3<X>" + std::string(150, '\0') + "<E>";
  EXPECT_EQ(out, "<V6><H5>" + band + "<V56><H5>" + band);
  memFree(&h.gr_buf);
  // A shaded rectangle prints nothing; a solid one of kind 8 is one block.
  PrRect shaded{0, 0, 9, 9, 1, 0};
  EXPECT_EQ(bxFillRect(&shaded), 0);
  EXPECT_EQ(take(), "");
  PrRect solid{1, 2, 2, 11, 0, 0};
  EXPECT_EQ(bxDrawRule(&solid), 0);
  EXPECT_EQ(rfHex(take()), rfHex(RF_BYTES("<V1><H2><P>4;2<X>\xFF\xC0\xFF\xC0<E>")));
}

// ---------------------------------------------------------------------------
// The gp family

class GpFamily : public RasterFamily {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RasterFamily::SetUp());
    prFamily = PR_FAM_GP;
    prMoveDown = gpMoveDown;
    prMoveAcross = gpMoveAcross;
    d->pd_cmd_habs = rfCommand("<H", ">", 3);
    d->pd_cmd_vrel = rfCommand("<D", ">", 3);
    d->pd_underline = rfPair("<U>", "</U>");
    d->pd_cr_resets_x = 0;
  }
};

TEST_F(GpFamily, MovesBoldAndBlankRuns) {
  PrFont* f = font(0, 0x121, 6);
  prFontChange(0);
  // One dot down: the line feed alone; more: the rest by the command.
  EXPECT_EQ(gpMoveDown(1), 1);
  EXPECT_EQ(take(), "\n");
  EXPECT_EQ(gpMoveDown(5), 1);
  EXPECT_EQ(take(), "<D3>\n");
  EXPECT_EQ(gpMoveDown(4), 0);  // never up
  // Bold: the run twice at the same column.
  f->pf_flags = 0x121 | 0x400;
  item(PR_TI_TEXT, 0, 30, 5, "ab");
  gpPrintText(d->pd_text_first);
  EXPECT_EQ(take(), "<H30>ab<H30>ab");
  // A bold justified run repeats its moves.
  item(PR_TI_JUST, 0, 30, 5, "a b", 9, 0);
  gpPrintText(d->pd_text_first);
  EXPECT_EQ(take(), "<H30>a<H45>b<H30>a<H45>b");
  // An underlined blank run of 20 dots at an advance of 6: four blanks.
  f->pf_flags = 0x121 | 0x2000;
  PrRule rule{5, 0, 5, 20, 0};
  prCurRecord = &rule;
  EXPECT_EQ(gpAddText(PR_TI_RULE, f, nullptr, 20), 0);
  prCurRecord = nullptr;
  gpPrintText(d->pd_text_first);
  EXPECT_EQ(take(), "<H0><U>    </U></U>");
}

TEST_F(GpFamily, AccentsAndDroppedPictures) {
  PrFont* f = font(0, 0x121 | 0x2000, 6);
  // An accent item: the table's bytes between the underline strings; a code
  // outside the table sends only the strings.
  struct Case {
    uint8_t code;
    std::string bytes;
  } cases[] = {{0xB6, "</U>^<U>"}, {0xCE, RF_BYTES("</U>\x9B\x30\x33\x77\xE1\x9B\x30\x31\x77<U>")}, {0x41, "</U><U>"}};
  for (const Case& c : cases) {
    PrTextItem* it = item(PR_TI_ACCENT, 0, 0, 0, std::string(1, static_cast<char>(c.code)));
    prFontChange(0);
    take();
    gpAccent(it);
    EXPECT_EQ(rfHex(take()), rfHex(c.bytes)) << static_cast<int>(c.code);
    prTextItemFree(it);
  }
  // A run with a character the table knows queues an accent at its column.
  f->pf_flags = 0x121;
  // (the first Windows-1252 character whose printer code the table knows)
  int known = 0;
  for (int b = 0x80; b < 0x100 && !known; ++b) {
    int n;
    if (gpAccentBytes(prCodeFromAnsi(static_cast<uint8_t>(b)), &n)) known = b;
  }
  ASSERT_NE(known, 0);
  const std::string accented = std::string("a") + static_cast<char>(known);
  PrRecordBuf run = prMakeTextRun(12, 30, 0, accented);
  prCurRecord = run.bytes.data();
  EXPECT_EQ(gpAddText(PR_TI_TEXT, f, reinterpret_cast<const uint8_t*>(accented.data()), 2), 0);
  prCurRecord = nullptr;
  int accentCol = -1;
  for (PrTextItem* it = d->pd_text_first; it; it = it->ti_next)
    if (it->ti_kind == PR_TI_ACCENT) accentCol = it->ti_x;
  EXPECT_EQ(accentCol, 18);
  prTextListClear();
  // A page with a picture prints its text and drops the picture.
  object(PR_GR_BAR, 0, 0, {"#"});
  item(PR_TI_TEXT, 0, 0, 10, "t");
  EXPECT_EQ(gpFlush(), 0);
  EXPECT_EQ(count(), 0);
  EXPECT_NE(take().find('t'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Text drawn from a bitmap font file

// A bitmap font file of one size (12 points, style 0x21) holding 'A' (lead-in
// -3, 4 dots wide, rows "#..#" "####" "#..#" "#..#") and 'B' (2 dots, two
// full rows then two empty), first character 'A'.
std::vector<uint8_t> rfBitmapFont() {
  std::vector<uint8_t> f(416 + 3092, 0);
  auto put16 = [&](size_t at, int v) { f[at] = static_cast<uint8_t>(v), f[at + 1] = static_cast<uint8_t>(v >> 8); };
  auto put32 = [&](size_t at, long v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put16(0, 1);
  put16(2, 1);
  put16(122, 'A');
  put16(124, 2);
  put16(126, 1);
  put16(384, 120);
  put16(386, 0x21);
  put16(394, 8);
  put32(396, 416);
  const std::vector<uint8_t> a = {0x90, 0xF0, 0x90, 0x90}, b = {0xC0, 0xC0, 0x00, 0x00};
  const size_t block = 416;
  f[block + 20] = static_cast<uint8_t>(-3);
  f[block + 21] = 4;
  put32(block + 24, 3092);
  put32(block + 28, 3096);
  f[block + 33] = 2;
  put32(block + 36, 3096);
  put32(block + 40, 3100);
  f.insert(f.end(), a.begin(), a.end());
  f.insert(f.end(), b.begin(), b.end());
  put32(400 + 12, static_cast<long>(f.size()));
  return f;
}

TEST_F(RasterFamily, BitmapFontTextObjects) {
  LibraryScope lib({{"f300h300.tst", 14, rfBitmapFont()}});
  ASSERT_TRUE(lib.ok());
  PrFont* f = font(1, 0x21, 6);
  f->pf_file = static_cast<char*>(memAlloc(13));
  std::memcpy(f->pf_file, "f300h300.tst", 13);
  f->pf_kind = 5;
  f->pf_baseline = 3;
  f->pf_measures[1] = 4;
  auto make = [&](int col, const char* text, int height, int width) {
    auto* g = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
    g->gr_type = PR_GR_TEXT_BITMAP;
    g->gr_font = 1;
    g->gr_col = static_cast<int16_t>(col);
    g->gr_width = static_cast<uint16_t>(width);
    g->gr_height = static_cast<uint16_t>(height);
    g->gr_text = static_cast<char*>(memAlloc(std::strlen(text) + 1));
    std::memcpy(g->gr_text, text, std::strlen(text) + 1);
    prStripInsert(g);
    return g;
  };
  auto row = [](const PrGraphic* g, int r) {
    std::string s;
    const int bpr = (g->gr_width + 7) / 8;
    for (int x = 0; x < g->gr_width; ++x) s += (g->gr_buf[r * bpr + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
    return s;
  };
  // The first character's lead-in of -3 moves the object 3 left and widens
  // it by 3; 'A' is drawn at the pen, 'B' one advance on; a character outside
  // the font ('C') leaves the gap of its advance.
  PrGraphic* g = make(20, "ACB", 4, 18);
  ASSERT_EQ(textRaster(g), 0);
  EXPECT_EQ(g->gr_col, 17);
  EXPECT_EQ(g->gr_width, 21);
  EXPECT_EQ(row(g, 0), "#..#...........##....");
  EXPECT_EQ(row(g, 1), "####...........##....");
  EXPECT_EQ(row(g, 2), "#..#.................");
  // An italic the file lacks takes the upright size and slants it: 40 rows
  // widen by 2 x 9 dots (40 x 0.2125 = 8.5, rounded) and move 9 left.
  f->pf_flags = 0x41;
  PrGraphic* i = make(50, "B", 40, 6);
  ASSERT_EQ(textRaster(i), 0);
  EXPECT_EQ(i->gr_col, 41);
  EXPECT_EQ(i->gr_width, 24);
  // A size the file lacks: 11.
  f->pf_size = 100;
  PrGraphic* none = make(50, "A", 4, 6);
  EXPECT_EQ(textRaster(none), 11);
  // Underlined: a bar across the object at the cell height less the offset.
  f->pf_size = 120;
  f->pf_flags = 0x21 | 0x2000;
  f->pf_ul_pos = 1;
  f->pf_ul_thick = 1;
  PrGraphic* u = make(20, "B", 4, 6);
  ASSERT_EQ(textRaster(u), 0);
  EXPECT_EQ(row(u, 0), "##....");
  EXPECT_EQ(row(u, 3), "######");
  prGraphicsClear();
  memFree(&f->pf_file);
}

// An outline font file of one character, 'A': a rectangle from glyph (0, 0)
// to (32, 128). Its body runs from 0 to 127 and its top is 127, so the
// rectangle covers every row of the font's vertical size.
std::vector<uint8_t> rfStrokeFont() {
  std::vector<uint8_t> f(544 + 3092, 0);
  auto put16 = [&](size_t at, int v) { f[at] = static_cast<uint8_t>(v), f[at + 1] = static_cast<uint8_t>(v >> 8); };
  auto put32 = [&](size_t at, long v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put16(122, 'A');
  put16(124, 1);
  put16(126, 1);
  put16(384, 100);
  put16(386, 0x21);
  const size_t block = 544;
  put32(384 + 12, static_cast<long>(block));
  f[block + 0] = 127;  // top
  f[block + 1] = 127;  // body top
  f[block + 4] = 20;   // baseline
  f[block + 6] = 0;    // body bottom
  f[block + 12] = 127; // widest advance
  f[block + 21] = 32;
  put32(block + 24, 3092);
  put32(block + 28, 3092 + 8);
  const std::vector<uint8_t> points = {0, 0, 32, 0, 32, 128, 0, 128};
  f.insert(f.end(), points.begin(), points.end());
  return f;
}

// Text objects of one font and their rows as '#' and '.': one band for the
// whole object, or sideways objects drawn band by band as a host band would
// give them their rows.
class TextObjects : public RasterFamily {
 protected:
  PrGraphic* make(uint16_t type, const char* text, int height, int width, int16_t sideways = 0) {
    auto* g = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
    g->gr_type = type;
    g->gr_font = 1;
    g->gr_col = 20;
    g->gr_width = static_cast<uint16_t>(width);
    g->gr_height = static_cast<uint16_t>(height);
    g->gr_sideways = sideways;
    g->gr_text = static_cast<char*>(memAlloc(std::strlen(text) + 1));
    std::memcpy(g->gr_text, text, std::strlen(text) + 1);
    prStripInsert(g);
    return g;
  }
  static std::vector<std::string> rows(const uint8_t* buf, int count, int width) {
    std::vector<std::string> out;
    const int bpr = (width + 7) / 8;
    for (int r = 0; r < count; ++r) {
      std::string s;
      for (int x = 0; x < width; ++x) s += (buf[r * bpr + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
      out.push_back(s);
    }
    return out;
  }
  // A sideways object of `total` rows drawn in bands of `band` rows, each
  // band a fresh buffer; the rows of all bands one after the other.
  std::vector<std::string> sidewaysBands(int (*draw)(PrGraphic*, const std::vector<uint8_t>&),
                                         const std::vector<uint8_t>& file, const char* text, int width, int total,
                                         int band, int* wentOn, int16_t just = 0) {
    PrGraphic* g = make(just ? PR_GR_JUST_BITMAP : PR_GR_TEXT_BITMAP, text, width, width, 270);
    g->gr_space = 6;
    g->gr_just = just;
    const int bpr = (width + 7) / 8;
    std::vector<std::string> out;
    *wentOn = 0;
    for (int top = 0; top < total; top += band) {
      const int last = std::min(total, top + band) - 1;
      std::vector<uint8_t> buf(static_cast<size_t>((last - top + 1) * bpr));
      g->gr_buf = buf.data();
      g->gr_plane_size = static_cast<uint16_t>(bpr);
      g->gr_band_first = static_cast<uint16_t>(top);
      g->gr_band_last = static_cast<uint16_t>(last);
      EXPECT_EQ(draw(g, file), 0) << top;
      if (g->gr_text_pos > 0 || g->gr_resume != 0) ++*wentOn;
      for (const std::string& r : rows(buf.data(), last - top + 1, width)) out.push_back(r);
    }
    g->gr_buf = nullptr;
    prGraphicsClear();
    return out;
  }
  PrFont* textFont() {
    PrFont* f = font(1, 0x21, 14);
    f->pf_size = 100;
    f->pf_baseline = 3;
    f->pf_measures[1] = 4;
    return f;
  }
};

// The vertical size of an outline font is its resolution times its size in
// tenths of a point, div 720: a 10-point font at 300 dots an inch is 41 dots
// high, 12 points 50, 10 points at 600 dots an inch 83.
TEST_F(TextObjects, AnOutlineFontIsAsHighAsItsSizeAtTheResolution) {
  const std::vector<uint8_t> file = rfStrokeFont();
  PrFont* f = textFont();
  struct Case {
    int vres, size, high;
  } cases[] = {{300, 100, 41}, {300, 120, 50}, {600, 100, 83}};
  for (const Case& c : cases) {
    d->pd_vres = static_cast<uint16_t>(c.vres);
    d->pd_hres = 300;
    f->pf_size = static_cast<uint16_t>(c.size);
    PrGraphic* g = make(PR_GR_TEXT_OUTLINE, "A", 100, 24);
    ASSERT_EQ(fillTextBytes(g, file), 0) << c.vres << " " << c.size;
    const std::vector<std::string> all = rows(g->gr_buf, g->gr_height, g->gr_width);
    int top = -1, bottom = -1;
    for (int r = 0; r < static_cast<int>(all.size()); ++r)
      if (all[r].find('#') != std::string::npos) {
        if (top < 0) top = r;
        bottom = r;
      }
    EXPECT_EQ(top, 0) << c.vres << " " << c.size;
    EXPECT_EQ(bottom - top + 1, c.high) << c.vres << " " << c.size;
    prGraphicsClear();
  }
}

// An upright outline object larger than one band buffer (a 72-point run 300
// rows high across 2000 dots) takes its buffer by the band rule and is drawn
// band by band as the output passes give the bands: every row of the glyphs
// comes out once, in the columns the first band drew them.
TEST_F(TextObjects, ALongOutlineRunIsDrawnBandByBand) {
  const std::vector<uint8_t> file = rfStrokeFont();
  d->pd_hres = d->pd_vres = 300;
  PrFont* f = textFont();
  f->pf_size = 720;
  f->pf_advance = 100;
  PrGraphic* g = make(PR_GR_TEXT_OUTLINE, "AAAAAAAAAAAAAAAAAAAA", 300, 2000);
  ASSERT_EQ(fillTextBytes(g, file), 0);
  ASSERT_LT(g->gr_band_last, 299);  // more than one band
  std::vector<std::string> page;
  for (;;) {
    for (const std::string& r : rows(g->gr_buf, g->gr_band_last - g->gr_band_first + 1, g->gr_width))
      page.push_back(r);
    if (g->gr_band_last >= g->gr_height - 1) break;
    // The next band, as the passes move on: the rows after, the buffer cleared.
    const int n = g->gr_band_last - g->gr_band_first + 1;
    g->gr_band_first = static_cast<uint16_t>(g->gr_band_last + 1);
    g->gr_band_last = static_cast<uint16_t>(std::min(g->gr_height - 1, g->gr_band_first + n - 1));
    std::memset(g->gr_buf, 0, g->gr_plane_size);
    ASSERT_EQ(fillTextBytes(g, file), 0) << g->gr_band_first;
  }
  ASSERT_EQ(page.size(), 300u);
  // Each glyph is 76 columns wide at the pen, a pen every 100 dots.
  const std::string first = page[0];
  for (int r = 0; r < 300; ++r) EXPECT_EQ(page[static_cast<size_t>(r)], first) << r;
  EXPECT_EQ(first.substr(0, 76), std::string(76, '#'));
  EXPECT_EQ(first.substr(76, 24), std::string(24, '.'));
  EXPECT_EQ(first.substr(1900, 76), std::string(76, '#'));
  prGraphicsClear();
}

// A sideways object longer than its band goes on in the next band from the
// character and the glyph row where it stopped: drawn in bands of any height
// it gives the same rows as drawn whole, for both kinds of font file, and a
// justified run widens the same blanks whichever band they fall in. The
// object ends with the advance after its last glyph: the bands there stay
// empty.
TEST_F(TextObjects, SidewaysTextGoesOnFromTheCharacterAndRowWhereItStopped) {
  d->pd_hres = d->pd_vres = 300;
  PrFont* f = textFont();
  struct Case {
    const char* name;
    int (*draw)(PrGraphic*, const std::vector<uint8_t>&);
    std::vector<uint8_t> file;
    const char* text;
    int width, total;
    int16_t just;
  } cases[] = {
      {"bitmap", textRasterBytes, rfBitmapFont(), "ABAB", 16, 56, 0},
      {"outline", fillTextBytes, rfStrokeFont(), "AAA", 48, 42, 0},
      {"justified bitmap", textRasterBytes, rfBitmapFont(), "A A A A", 16, 80, 2},
      {"justified outline", fillTextBytes, rfStrokeFont(), "A A A A", 48, 80, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f->pf_size = static_cast<uint16_t>(c.draw == textRasterBytes ? 120 : 100);
    f->pf_flags = 0x21;
    int wentOn = 0;
    const std::vector<std::string> whole = sidewaysBands(c.draw, c.file, c.text, c.width, c.total, c.total, &wentOn, c.just);
    int inked = 0;
    for (const std::string& r : whole) inked += r.find('#') != std::string::npos;
    EXPECT_GE(inked, 8);
    for (int band : {1, 3, 4, 7}) {
      const std::vector<std::string> banded = sidewaysBands(c.draw, c.file, c.text, c.width, c.total, band, &wentOn, c.just);
      ASSERT_EQ(banded.size(), whole.size());
      for (size_t r = 0; r < whole.size(); ++r) EXPECT_EQ(banded[r], whole[r]) << "band " << band << " row " << r;
      EXPECT_GT(wentOn, 0) << band;
    }
  }
}

// A damaged font file ends the object with its failure (11 for a bitmap
// file; message 34913 and 7 for an outline file) and writes nothing outside
// the object's buffer (the sanitizers watch).
TEST_F(TextObjects, DamagedFontFilesEndTheObject) {
  d->pd_hres = d->pd_vres = 300;
  PrFont* f = textFont();
  auto put32 = [](std::vector<uint8_t>& v, size_t at, long x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  };
  struct Case {
    const char* name;
    bool outline;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  std::vector<uint8_t> b = rfBitmapFont();
  cases.push_back({"bitmap header cut", false, std::vector<uint8_t>(b.begin(), b.begin() + 400)});
  cases.push_back({"bitmap metrics cut", false, std::vector<uint8_t>(b.begin(), b.begin() + 3000)});
  std::vector<uint8_t> bGlyph = b;
  put32(bGlyph, 416 + 28, 100000);  // 'A' ends past the file
  cases.push_back({"bitmap glyph past the end", false, bGlyph});
  std::vector<uint8_t> bBlock = b;
  put32(bBlock, 396, 0x7FFFFFF0);  // the size's block past the file
  cases.push_back({"bitmap block past the end", false, bBlock});
  std::vector<uint8_t> o = rfStrokeFont();
  cases.push_back({"outline header cut", true, std::vector<uint8_t>(o.begin(), o.begin() + 300)});
  std::vector<uint8_t> oGlyph = o;
  put32(oGlyph, 544 + 28, 100000);
  cases.push_back({"outline glyph past the end", true, oGlyph});
  std::vector<uint8_t> oBody = o;
  oBody[544 + 1] = 0;  // a body of no height
  cases.push_back({"outline body of no height", true, oBody});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f->pf_size = static_cast<uint16_t>(c.outline ? 100 : 120);
    msgLastText[0] = '\0';
    PrGraphic* g = make(c.outline ? PR_GR_TEXT_OUTLINE : PR_GR_TEXT_BITMAP, "AA", 60, 40);
    if (c.outline) {
      EXPECT_EQ(fillTextBytes(g, c.file), PR_GR_NO_MEMORY);
      EXPECT_NE(msgLastText[0], '\0');
      EXPECT_EQ(std::string(msgLastText), std::string(msgGetText(34913, nullptr)));
    } else {
      EXPECT_EQ(textRasterBytes(g, c.file), 11);
    }
    prGraphicsClear();
  }
}

// ---------------------------------------------------------------------------
// Whole jobs through the families' authored descriptions

class FamilyJobs : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrefFromHardware("Letter", 0, 0);
    dir = testing::TempDir() + "rasterjobs_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    devices = "tprn=family," + dir + "/out.prn\n";
    // The jobs' temporary files go to a folder of this test's own, out of
    // the way of other tests that look into the shared one.
    for (const char* v : {"TMPDIR", "XDG_RUNTIME_DIR"}) {
      const char* old = std::getenv(v);
      savedEnv.emplace_back(v, old ? old : "");
      hadEnv.push_back(old != nullptr);
    }
    setenv("TMPDIR", dir.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    hdwDevicesOverride = devices.c_str();
    hdwPrinterChoose("tprn");
  }
  void TearDown() override {
    if (prOutIsOpen()) prOutClose(0);
    hdwDevicesOverride = nullptr;
    hdwPrinterChoose("");
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
    for (size_t i = 0; i < savedEnv.size(); ++i) {
      if (hadEnv[i]) setenv(savedEnv[i].first.c_str(), savedEnv[i].second.c_str(), 1);
      else unsetenv(savedEnv[i].first.c_str());
    }
    std::filesystem::remove_all(dir);
    PrintTest::TearDown();
  }
  std::vector<std::pair<std::string, std::string>> savedEnv;
  std::vector<bool> hadEnv;
  std::string output() {
    std::ifstream in(dir + "/out.prn", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir, devices;
};

// Reads a file of the laser and ink printers' escape language: ESC and one
// character, or ESC, a parameter character, a group character and values
// (optional sign, decimal digits, optional decimals) each ended by a letter,
// the last by a capital; text between them. Raster rows and planes
// ("*b<n>W", "*b<n>V") and font data ("(s<n>W") carry n bytes after them.
// "" when the whole file reads so (raster transfers counted, and of them the
// row ends "W", and the raster widths "*r<n>S"), else the first place where
// it does not.
std::string rfPclWalk(const std::string& s, int* transfers, int* rowEnds = nullptr, int* widths = nullptr) {
  int ends = 0, starts = 0;
  if (!rowEnds) rowEnds = &ends;
  if (!widths) widths = &starts;
  *transfers = *rowEnds = *widths = 0;
  auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1B') {
      ++i;
      continue;
    }
    const size_t at = i;
    const std::string where = " at " + std::to_string(at) + ": " + rfHex(s.substr(at, 16));
    if (at + 2 >= s.size()) return "a cut escape" + where;
    const unsigned char p = static_cast<unsigned char>(s[at + 1]);
    if (p >= 0x30 && p <= 0x7E) {
      i = at + 2;
      continue;
    }
    const unsigned char g = static_cast<unsigned char>(s[at + 2]);
    // A symbol set ("ESC(19U", "ESC(0N") has a value and no group character.
    const bool symbolSet = (p == '(' || p == ')') && digit(at + 2);
    if (p < 0x21 || p > 0x2F || (!symbolSet && (g < 0x60 || g > 0x7E))) return "not an escape sequence" + where;
    i = symbolSet ? at + 2 : at + 3;
    for (;;) {
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
      long v = 0;
      for (; digit(i); ++i) v = v * 10 + (s[i] - '0');
      if (i < s.size() && s[i] == '.')
        for (++i; digit(i); ++i) {
        }
      if (i >= s.size()) return "an unended command" + where;
      const unsigned char t = static_cast<unsigned char>(s[i++]);
      if (t >= 0x60 && t <= 0x7E) continue;
      if (t < 0x40 || t > 0x5E) return "a value that is not a decimal number" + where;
      if ((p == '*' && g == 'b' && (t == 'W' || t == 'V')) || ((p == '(' || p == ')') && g == 's' && t == 'W')) {
        if (i + static_cast<size_t>(v) > s.size()) return "data past the end" + where;
        i += static_cast<size_t>(v);
        if (p == '*') ++*transfers;
        if (p == '*' && t == 'W') ++*rowEnds;
      }
      if (p == '*' && g == 'r' && t == 'S') ++*widths;
      break;
    }
  }
  return "";
}

// The same for the 24-pin dot-matrix language: ESC and a command letter,
// then its fixed parameter bytes; bit images ("*", mode, count low and high)
// carry count columns of 3 bytes (24-pin modes) or 1.
std::string rfEscpWalk(const std::string& s, int* images) {
  *images = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1B') {
      ++i;
      continue;
    }
    const size_t at = i;
    const std::string where = " at " + std::to_string(at) + ": " + rfHex(s.substr(at, 16));
    if (at + 1 >= s.size()) return "a cut escape" + where;
    const char c = s[at + 1];
    size_t args = 0;
    switch (c) {
      case '@': case 'E': case 'F': case '4': case '5': args = 0; break;
      case '-': case 'k': case 'J': case 't': args = 1; break;
      case '(': {  // a command letter, a count low and high, that many bytes
        if (at + 5 > s.size()) return "a cut command" + where;
        args = 3 + static_cast<unsigned char>(s[at + 3]) + 256u * static_cast<unsigned char>(s[at + 4]);
        break;
      }
      case 'C': args = at + 2 < s.size() && s[at + 2] == 0 ? 2 : 1; break;
      case '$': args = 2; break;
      case '*': {
        if (at + 5 > s.size()) return "a cut image" + where;
        const int mode = static_cast<unsigned char>(s[at + 2]);
        const size_t n = static_cast<unsigned char>(s[at + 3]) + 256u * static_cast<unsigned char>(s[at + 4]);
        const size_t per = mode >= 32 ? 3 : 1;
        args = 3 + n * per;
        ++*images;
        break;
      }
      default: return "an unknown command" + where;
    }
    if (at + 2 + args > s.size()) return "parameters past the end" + where;
    i = at + 2 + args;
  }
  return "";
}

// The preview's test job (two pages: texts, a justified run, a rule, shaded
// boxes and the chart) through each family's authored description, to a file
// port: the file equals its golden, kept as its size and digest in
// data/families.txt (KORVE_UPDATE_GOLDENS=1 writes them).
TEST_F(FamilyJobs, EachDescriptionPrintsTheTestJobToItsGolden) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  const std::string chart = dir + "/chart.cgm";
  ASSERT_EQ(pvwjobWriteChart(chart, 12), 1);
  const char* names[] = {"dot24", "inkmono", "ink4", "inkc180", "inkc300", "pcl300", "bx7", "bx8", "gp", "daisy"};
  const bool update = std::getenv("KORVE_UPDATE_GOLDENS") != nullptr;
  const std::string goldenPath = std::string(KORVE_TEST_DATA) + "/families.txt";
  std::string goldens, made;
  {
    std::ifstream in(goldenPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    goldens = s.str();
  }
  for (const char* name : names) {
    SCOPED_TRACE(name);
    FileRec f;
    const std::string member = std::string(name) + ".cpd";
    ASSERT_EQ(prDescOpen(member.c_str(), 8, &f), 1);
    ASSERT_EQ(prDescLoad(&f), 1) << msgLastError;
    EXPECT_EQ(moduleHooks.printer, prFamilyHook);
    PvwJob job;
    job.chart = chart;
    PvwRequest req = pvwjobRequest(&job);
    EXPECT_EQ(pvwjobProduce(&req), 0);
    const std::string out = output();
    EXPECT_GT(out.size(), 100u);
    // Every command reads as the printer's language: numbers of moves and
    // raster counts in decimal text for the laser and ink printers, in bytes
    // for the dot matrix, and the data of each transfer as long as it says.
    const std::string family = name;
    int transfers = 0;
    if (family == "pcl300" || family.compare(0, 3, "ink") == 0) {
      int rowEnds = 0, widths = 0;
      EXPECT_EQ(rfPclWalk(out, &transfers, &rowEnds, &widths), "");
      EXPECT_GT(transfers, 100);
      // The colour ink jet's rows: planes, then one row end, each row once.
      if (family.compare(0, 4, "inkc") == 0) {
        EXPECT_EQ(rowEnds, widths);
        EXPECT_EQ(transfers % rowEnds, 0);
      }
    } else if (family == "dot24") {
      EXPECT_EQ(rfEscpWalk(out, &transfers), "");
      EXPECT_GT(transfers, 10);
      // After the reset, code page 850 as the table of the upper half, then
      // the Letter page's length: 66 lines of a sixth of an inch.
      const std::string start = RF_BYTES("\x1B@\x1B(t\x03\x00\x01\x03\x00\x1Bt\x01\x1B" "C\x42");
      EXPECT_EQ(rfHex(out.substr(0, start.size())), rfHex(start));
    } else if (family == "gp") {
      // Column positions (GS "H", two bytes low first), downward moves (GS
      // "V" and a byte), the font (GS "F" and a byte), text: the words of the
      // justified line stand at growing columns, past the first 256 dots.
      std::vector<int> justified;
      bool inLine = false;
      int col = -1;
      for (size_t i = 0; i < out.size();) {
        if (out[i] == '\x1D') {
          ASSERT_LT(i + 2, out.size());
          const char c = out[i + 1];
          ASSERT_TRUE(c == 'H' || c == 'V' || c == 'F') << i;
          if (c == 'H') {
            ASSERT_LT(i + 3, out.size());
            col = static_cast<uint8_t>(out[i + 2]) + 256 * static_cast<uint8_t>(out[i + 3]);
            if (inLine) justified.push_back(col);
          }
          i += c == 'H' ? 4 : 3;
        } else {
          if (out[i] == '\n') inLine = false;
          if (out.compare(i, 9, "justified") == 0) inLine = true, justified.push_back(col);
          ++i;
        }
      }
      ASSERT_GE(justified.size(), 4u);
      for (size_t k = 1; k < justified.size(); ++k) EXPECT_GT(justified[k], justified[k - 1]) << k;
      EXPECT_GT(justified.back(), 255);
    } else if (family.compare(0, 2, "bx") == 0) {
      // Row and column moves: "ESC [", decimal digits, "d" or "`".
      int moves = 0;
      for (size_t at = out.find("\x1B["); at != std::string::npos; at = out.find("\x1B[", at + 1)) {
        size_t e = at + 2;
        while (e < out.size() && out[e] >= '0' && out[e] <= '9') ++e;
        if (e > at + 2 && e < out.size() && (out[e] == 'd' || out[e] == '`')) ++moves;
      }
      EXPECT_GT(moves, 10);
    }
    // The golden: the file's size and its 64-bit FNV-1a digest.
    uint64_t digest = 1469598103934665603ull;
    for (unsigned char c : out) digest = (digest ^ c) * 1099511628211ull;
    char line[96];
    std::snprintf(line, sizeof line, "%s %zu %016llx", name, out.size(), static_cast<unsigned long long>(digest));
    made += std::string(line) + "\n";
    EXPECT_NE(goldens.find(std::string(line) + "\n"), std::string::npos) << "not in " << goldenPath << ": " << line;
    std::filesystem::remove(dir + "/out.prn");
    // Cancelled at the stop question: no file is left.
    PvwJob cancelled;
    cancelled.chart = chart;
    cancelled.watch = [](int request, int) {
      if (request == PRQ_TEXT_AT) prAbortFlag = 1;
    };
    PvwRequest cq = pvwjobRequest(&cancelled);
    EXPECT_LT(pvwjobProduce(&cq), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.prn"));
    prAbortFlag = prStopFlag = 0;
  }
  if (update) std::ofstream(goldenPath, std::ios::binary) << made;
}

// The leftmost inked column of a PCL page at its resolution, read from the
// file as the PCL 5 reference describes raster graphics: the cursor set by
// "ESC&a#H" (decipoints, "+" relative) and "ESC*p#X" (dots), a block started
// at the cursor by "ESC*r1A" (at column 0 by "ESC*r0A"), rows sent by
// "ESC*b#W" with # bytes as they stand (compression mode 0) or packed
// (mode 2, set by "ESC*b2M": a count byte n, then n + 1 literal bytes for
// n < 128, or one byte repeated 257 - n times for n > 128). -1 when nothing
// was inked or the file does not read so.
int pclLeftInk(const std::string& s, int dpi) {
  auto digit = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  long curX = 0, rasterX = 0;
  int mode = 0, left = -1;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\x1B') {
      ++i;
      continue;
    }
    if (i + 2 >= s.size()) return -1;
    const char p = s[i + 1];
    if (p >= 0x30 && p <= 0x7E) {
      i += 2;
      continue;
    }
    const bool symbolSet = (p == '(' || p == ')') && digit(i + 2);
    const char g = symbolSet ? 0 : s[i + 2];
    i += symbolSet ? 2 : 3;
    for (;;) {
      bool relative = false, negative = false;
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) relative = true, negative = s[i++] == '-';
      long v = 0;
      for (; digit(i); ++i) v = v * 10 + (s[i] - '0');
      if (i < s.size() && s[i] == '.')
        for (++i; digit(i); ++i) {
        }
      if (i >= s.size()) return -1;
      const char t = s[i++];
      const char T = static_cast<char>(t & ~0x20);
      if (negative) v = -v;
      if (p == '&' && g == 'a' && T == 'H') curX = (relative ? curX : 0) + v * dpi / 720;
      if (p == '*' && g == 'p' && T == 'X') curX = (relative ? curX : 0) + v;
      if (p == '*' && g == 'r' && T == 'A') rasterX = v == 1 ? curX : 0;
      if (p == '*' && g == 'b' && T == 'M') mode = static_cast<int>(v);
      if (p == '*' && g == 'b' && (T == 'W' || T == 'V')) {
        if (v < 0 || i + static_cast<size_t>(v) > s.size()) return -1;
        std::string row;
        if (mode == 2) {
          for (size_t k = i; k < i + static_cast<size_t>(v);) {
            const int n = static_cast<unsigned char>(s[k++]);
            if (n < 128) {
              row.append(s, k, static_cast<size_t>(n + 1));
              k += static_cast<size_t>(n + 1);
            } else if (n > 128 && k < i + static_cast<size_t>(v)) {
              row.append(static_cast<size_t>(257 - n), s[k++]);
            }
          }
        } else {
          row = s.substr(i, static_cast<size_t>(v));
        }
        for (size_t b = 0; b < row.size(); ++b)
          for (int bit = 0; bit < 8; ++bit)
            if (static_cast<unsigned char>(row[b]) & (0x80 >> bit)) {
              const int x = static_cast<int>(rasterX + static_cast<long>(b) * 8 + bit);
              if (left < 0 || x < left) left = x;
            }
        i += static_cast<size_t>(v);
      }
      if (t >= 0x40 && t <= 0x5E) break;
    }
  }
  return left;
}

// The leftmost inked column of a PostScript page rendered by Ghostscript at
// the resolution (a raw PBM); -1 when nothing was inked.
int psLeftInk(const std::string& ps, int dpi, const std::string& dir) {
  const std::string pbm = dir + "/page.pbm";
  const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r" + std::to_string(dpi) + " -sOutputFile=" +
                          pbm + " " + ps + " > " + dir + "/gs.txt 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::ifstream in(pbm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  in >> magic;
  while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
  in >> w >> h;
  in.get();
  if (magic != "P4" || w <= 0 || h <= 0) return -1;
  const int bpr = (w + 7) / 8;
  std::vector<unsigned char> row(static_cast<size_t>(bpr));
  int left = -1;
  for (int y = 0; y < h && in.read(reinterpret_cast<char*>(row.data()), bpr); ++y)
    for (int x = 0; x < w && (left < 0 || x < left); ++x)
      if (row[static_cast<size_t>(x / 8)] & (0x80 >> (x % 8))) left = x;
  return left;
}

// The chart printed through the PCL laser lies where the PostScript page of
// the same chart puts it: its left edge as far from the column where it was
// placed, within 2 dots at 300 dots per inch, the PostScript page rendered
// by Ghostscript and the PCL file read by the raster reader above.
TEST_F(FamilyJobs, ThePclChartLiesWhereThePostScriptPagePutsIt) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) KORVE_MISSING("ghostscript");
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  const std::string chart = dir + "/chart.cgm";
  ASSERT_EQ(pvwjobWriteChart(chart, 5), 1);
  // One picture on a Letter page at (x, y) of the printer's dots.
  auto printChart = [&](int dpi) {
    ASSERT_EQ(prJobOpen(nullptr), 0);
    PaperRec paper{};
    paper.pp_size = 1;
    paper.pp_bin = PAPER_PRINTER_DEFAULT;
    paper.pp_orient = PAPER_PORTRAIT;
    prPaperToDots(&paper);
    ASSERT_EQ(prHook(PRQ_PAPER, &paper), 0);
    ASSERT_EQ(prHook(PRQ_BEGIN_PAGE, nullptr), 0);
    const int k = 600 / dpi;
    PrRecordBuf pic = prMakePicture(static_cast<uint16_t>(PVWJOB_CHART_X / k), static_cast<uint16_t>(PVWJOB_CHART_Y / k),
                                    static_cast<uint16_t>(PVWJOB_CHART_W / k), static_cast<uint16_t>(PVWJOB_CHART_H / k),
                                    chart);
    ASSERT_EQ(prHook(PRQ_PICTURE, pic.bytes.data()), 0);
    ASSERT_EQ(prHook(PRQ_END_PAGE, nullptr), 0);
    prJobClose();
  };
  FileRec f;
  ASSERT_EQ(prDescOpen("pcl300.cpd", 8, &f), 1);
  ASSERT_EQ(prDescLoad(&f), 1) << msgLastError;
  printChart(300);
  const std::string pcl = output();
  ASSERT_NE(pcl.find("\x1B*r1A"), std::string::npos);
  const int pclLeft = pclLeftInk(pcl, 300);
  ASSERT_GE(pclLeft, 0);
  // The platform printer's PostScript page of the same chart.
  const std::string ps = dir + "/chart.ps";
  hdwDevicesOverride = nullptr;
  hdwPrinterChoose(("CEPrint[" + ps + "]").c_str());
  prPrinterSetUp();
  printChart(prDesc->pd_hres);
  const int psLeft = psLeftInk(ps, 300, dir);
  ASSERT_GE(psLeft, 0);
  const int placed = PVWJOB_CHART_X / 2;  // at 300 dots per inch
  EXPECT_NEAR(pclLeft - placed, psLeft - placed, 2) << "PCL " << pclLeft << ", PostScript " << psLeft;
}

}  // namespace
