// The graphic objects of a page: the sorted list and its ends, band buffers
// under the 65000-byte rule, text runs queued as objects, and sideways text
// going on from one host band to the next (recording renderers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/base/fontmatch.h"
#include "print/drivers/graphic.h"
#include "print/base/hook.h"
#include "prrec_support.h"

namespace prgraphic_test {

class GraphicList : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    ASSERT_EQ(prGenericDesc(), 1);
  }
  void TearDown() override {
    prGraphicsClear();
    prRasterReset();
    PrintTest::TearDown();
  }
  static PrGraphic* make(int row, int col, int type = PR_GR_BAR) {
    auto* g = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
    g->gr_row = static_cast<uint16_t>(row);
    g->gr_col = static_cast<int16_t>(col);
    g->gr_type = static_cast<uint16_t>(type);
    return g;
  }
  // The list first to last, each object by its tag (gr_font), checking the back links.
  static std::vector<int> order() {
    std::vector<int> tags;
    PrGraphic* prev = nullptr;
    for (PrGraphic* g = prDesc->pd_gr_list; g; prev = g, g = g->gr_next) {
      EXPECT_EQ(g->gr_prev, prev);
      tags.push_back(g->gr_font);
    }
    EXPECT_EQ(prDesc->pd_gr_list2, prev);
    return tags;
  }
};

TEST_F(GraphicList, InsertKeepsRowThenUnsignedColumnOrder) {
  // Tags: 1 (10,5), 2 (10,5) after it, 3 (5,0) before both, 4 (10,-1) last of
  // row 10 (columns compare unsigned), 5 (10,5) inserted from the front: before 1.
  struct Step {
    int row, col, fromTail;
  } steps[] = {{10, 5, 1}, {10, 5, 1}, {5, 0, 1}, {10, -1, 1}, {10, 5, 0}};
  int tag = 0;
  for (const Step& s : steps) {
    PrGraphic* g = make(s.row, s.col);
    g->gr_font = static_cast<uint16_t>(++tag);
    if (tag <= 2) prStripInsert(g);
    else prGraphicInsert(g, s.fromTail);
  }
  EXPECT_EQ(order(), (std::vector<int>{3, 5, 1, 2, 4}));
  // A negative column from the front also goes after the row's others.
  PrGraphic* g = make(10, -3);
  g->gr_font = 6;
  prGraphicInsert(g, 0);
  EXPECT_EQ(order(), (std::vector<int>{3, 5, 1, 2, 6, 4}));
}

TEST_F(GraphicList, UnlinkFixesTheListEnds) {
  PrGraphic* only = make(1, 1);
  prStripInsert(only);
  EXPECT_EQ(prGraphicUnlink(only), only);
  EXPECT_EQ(prDesc->pd_gr_list, nullptr);
  EXPECT_EQ(prDesc->pd_gr_list2, nullptr);
  prGraphicDelete(only);
  EXPECT_EQ(prGraphicUnlink(nullptr), nullptr);
  prGraphicDelete(nullptr);

  PrGraphic* g[3];
  for (int i = 0; i < 3; ++i) {
    g[i] = make(i, 0);
    g[i]->gr_font = static_cast<uint16_t>(i + 1);
    prStripInsert(g[i]);
  }
  prGraphicUnlink(g[0]);  // the first
  EXPECT_EQ(g[0]->gr_next, nullptr);
  EXPECT_EQ(order(), (std::vector<int>{2, 3}));
  prGraphicUnlink(g[2]);  // the last
  EXPECT_EQ(order(), (std::vector<int>{2}));
  prGraphicDelete(g[0]);
  prGraphicDelete(g[2]);
  prGraphicsClear();
  EXPECT_EQ(prDesc->pd_gr_list, nullptr);
}

TEST_F(GraphicList, BandBuffersFollowThe65000ByteRule) {
  struct Case {
    int height, width, pins, interlace, planes;
    int result, bandRows, planeSize;
  } cases[] = {
      {300, 1600, 24, 1, 1, 0, 300, 60000},       // 60000 bytes: the whole object
      {300, 2000, 24, 1, 1, 0, 240, 60000},       // 250 a row: 10 head heights of 24 rows
      {300, 2000, 24, 2, 1, 0, 240, 60000},       // 48-row passes: 5 of them
      {300, 1600, 24, 1, 4, 0, 72, 14400},        // four planes: a pass is 19200 bytes, 3 fit
      {300, 24000, 24, 1, 1, PR_GR_NO_MEMORY, 0, 0},  // one pass of 72000 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << "x" << c.width << " pins " << c.pins << " planes " << c.planes);
    prDesc->pd_gr_pins = static_cast<uint16_t>(c.pins);
    prDesc->pd_gr_interlace = static_cast<uint16_t>(c.interlace);
    PrGraphic* g = make(0, 0, PR_GR_PICTURE);
    g->gr_height = static_cast<uint16_t>(c.height);
    g->gr_width = static_cast<uint16_t>(c.width);
    EXPECT_EQ(prBandBufferGet(g, c.planes), c.result);
    if (c.result == 0) {
      EXPECT_NE(g->gr_buf, nullptr);
      EXPECT_EQ(g->gr_band_rows, c.bandRows);
      EXPECT_EQ(g->gr_band_last, c.bandRows - 1);
      EXPECT_EQ(g->gr_plane_size, c.planeSize);
    } else {
      EXPECT_EQ(g->gr_buf, nullptr);
    }
    prGraphicDelete(g);
  }
}

TEST_F(GraphicList, TextRunsBecomeObjects) {
  PrFont f{};
  f.pf_slot = 3;
  f.pf_kind = 5;
  f.pf_baseline = 40;
  f.pf_measures[1] = 50;  // cell height
  f.pf_measures[4] = 12;  // descent
  f.pf_colour = 2;
  f.pf_flags = FI_UNDERLINE;
  f.pf_ul_thick = 6;
  f.pf_ul_pos = 2;  // 3 rows below the cell
  PrRecordBuf run = prMakeTextRun(100, 300, 3, "abc");
  prCurRequest = PRQ_TEXT_AT;
  prCurRecord = run.as<PrTextRun>();
  ASSERT_EQ(dmTextGraphic("abcdef", 3, 90, &f), 0);
  PrGraphic* g = prDesc->pd_gr_list;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->gr_type, PR_GR_TEXT_BITMAP);
  EXPECT_EQ(g->gr_row, 260);
  EXPECT_EQ(g->gr_col, 100);
  EXPECT_EQ(g->gr_height, 53);
  EXPECT_EQ(g->gr_width, 90);
  EXPECT_STREQ(g->gr_text, "abc");
  EXPECT_EQ(g->gr_font, 3);
  EXPECT_EQ(g->gr_colour, 2);

  // A justified run in an outline font turned sideways: the justification
  // words copied, the descent taken from the column, width and height swapped.
  f.pf_kind = 6;
  f.pf_rotation = 270;
  f.pf_flags = 0;
  PrRecordBuf just = prMakeJustRun(30, 500, 3, 17, -2, "a b");
  prCurRequest = PRQ_TEXT_JUST;
  prCurRecord = just.as<PrJustRun>();
  ASSERT_EQ(dmTextGraphic("a b", 3, 70, &f), 0);
  PrGraphic* s = prDesc->pd_gr_list2;
  EXPECT_EQ(s->gr_type, PR_GR_JUST_OUTLINE);
  EXPECT_EQ(s->gr_row, 500);
  EXPECT_EQ(s->gr_col, 18);
  EXPECT_EQ(s->gr_width, 50);
  EXPECT_EQ(s->gr_height, 70);
  EXPECT_EQ(s->gr_space, 17);
  EXPECT_EQ(s->gr_just, -2);
  EXPECT_EQ(s->gr_sideways, 270);
  prCurRecord = nullptr;
}

// Recording renderers: each call notes the member's band and where it draws.
struct RenderCall {
  int font, first, last, offset, aux;
};
std::vector<RenderCall> renderCalls;
const uint8_t* renderHostBuf;
int renderFails;
int renderRecord(PrGraphic* g) {
  renderCalls.push_back({g->gr_font, g->gr_band_first, g->gr_band_last, static_cast<int>(g->gr_buf - renderHostBuf),
                         g->gr_aux});
  return g->gr_font == renderFails ? 9 : 0;
}

TEST_F(GraphicList, SidewaysTextGoesOnInTheNextBand) {
  prRaster.textRaster = renderRecord;
  prRaster.fillText = renderRecord;
  renderCalls.clear();
  renderFails = 0;
  // A host band of 16 dots across, rows 100 to 109 in its first band.
  PrGraphic* host = make(100, 40, PR_GR_SIDEWAYS_HOST);
  host->gr_width = 16;
  host->gr_height = 40;
  host->gr_band_first = 0;
  host->gr_band_last = 9;
  host->gr_buf = static_cast<uint8_t*>(memAllocZero(2 * 40));
  renderHostBuf = host->gr_buf;
  prStripInsert(host);
  PrGraphic* tall = make(102, 44, PR_GR_TEXT_BITMAP);  // 25 rows: goes on twice
  tall->gr_font = 1;
  tall->gr_height = 25;
  prStripInsert(tall);
  PrGraphic* small = make(105, 48, PR_GR_TEXT_OUTLINE);  // 3 rows: done in this band
  small->gr_font = 2;
  small->gr_height = 3;
  prStripInsert(small);
  PrGraphic* later = make(130, 40, PR_GR_TEXT_BITMAP);  // below the band: untouched
  later->gr_font = 3;
  later->gr_height = 5;
  prStripInsert(later);

  ASSERT_EQ(prSidewaysRender(host), 0);
  ASSERT_EQ(renderCalls.size(), 2u);
  EXPECT_EQ(renderCalls[0].first, 0);
  EXPECT_EQ(renderCalls[0].last, 7);    // rows 102 to 109
  EXPECT_EQ(renderCalls[0].offset, 4);  // two rows of two bytes below the host's top
  EXPECT_EQ(renderCalls[0].aux, 4);
  EXPECT_EQ(renderCalls[1].font, 2);
  EXPECT_EQ(renderCalls[1].last, 2);
  EXPECT_EQ(tall->gr_row, 110);
  EXPECT_EQ(tall->gr_cur, 8);
  EXPECT_EQ(order(), (std::vector<int>{0, 1, 3}));  // the small one was deleted

  // The host's next band: rows 110 to 119.
  host->gr_row = 110;
  renderCalls.clear();
  ASSERT_EQ(prSidewaysRender(host), 0);
  ASSERT_EQ(renderCalls.size(), 1u);
  EXPECT_EQ(renderCalls[0].first, 8);
  EXPECT_EQ(renderCalls[0].last, 17);
  EXPECT_EQ(renderCalls[0].offset, 0);
  host->gr_row = 120;
  renderCalls.clear();
  ASSERT_EQ(prSidewaysRender(host), 0);
  ASSERT_EQ(renderCalls.size(), 1u);
  EXPECT_EQ(renderCalls[0].first, 18);
  EXPECT_EQ(renderCalls[0].last, 24);  // its own last row
  EXPECT_EQ(order(), (std::vector<int>{0, 3}));

  // A member that fails stops the fill with its code.
  host->gr_row = 128;
  renderFails = 3;
  EXPECT_EQ(prSidewaysRender(host), 9);
}

// Each member of a host band goes to the rasteriser of its font file: the
// bitmap one for plain and justified bitmap text, the outline one for the rest.
std::string renderKinds;
int renderBitmap(PrGraphic*) { return renderKinds += 'b', 0; }
int renderOutline(PrGraphic*) { return renderKinds += 'o', 0; }

TEST_F(GraphicList, SidewaysMembersGoToTheRasteriserOfTheirFontFile) {
  prRaster.textRaster = renderBitmap;
  prRaster.fillText = renderOutline;
  renderKinds.clear();
  PrGraphic* host = make(100, 40, PR_GR_SIDEWAYS_HOST);
  host->gr_width = 16;
  host->gr_height = 10;
  host->gr_band_last = 9;
  host->gr_buf = static_cast<uint8_t*>(memAllocZero(2 * 10));
  prStripInsert(host);
  int col = 40;
  for (int type : {PR_GR_TEXT_BITMAP, PR_GR_JUST_BITMAP, PR_GR_TEXT_OUTLINE, PR_GR_JUST_OUTLINE}) {
    PrGraphic* m = make(100, col++, type);
    m->gr_height = 3;
    prStripInsert(m);
  }
  ASSERT_EQ(prSidewaysRender(host), 0);
  EXPECT_EQ(renderKinds, "bboo");
}

TEST_F(GraphicList, PageResetFreesEverything) {
  prDesc->pd_gr_pins = 8;
  PrGraphic* g = make(0, 0, PR_GR_PICTURE);
  g->gr_height = 10;
  g->gr_width = 10;
  ASSERT_EQ(prBandBufferGet(g, 1), 0);
  prStripInsert(g);
  prColumnBuf = static_cast<uint8_t*>(memAlloc(64));
  prColumnBufSize = 64;
  PrFont f{};
  f.pf_slot = 2;
  prSlotSetFont(&f);
  prPageReset();
  EXPECT_EQ(prDesc->pd_gr_list, nullptr);
  EXPECT_EQ(prColumnBuf, nullptr);
  EXPECT_EQ(prColumnBufSize, 0u);
  EXPECT_EQ(prDesc->pd_slots[2], nullptr);
  prHeadCol = 5;
  prHeadRow = 6;
  prHeadHome();
  EXPECT_EQ(prHeadCol, 0);
  EXPECT_EQ(prHeadRow, 0);
}

}  // namespace prgraphic_test
