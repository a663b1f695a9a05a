// The raster printer families: the dot-matrix, DeskJet and PaintJet families
// collect a page (text items and graphic objects) and print it top to bottom
// in one walk at its end; the PCL and bx laser families place everything at
// once with absolute moves. Graphic objects are printed band by band: the
// band is filled (picture, text drawn from a font file, bar), sent in the
// family's raster language, and the object steps on to its next band.
#pragma once
#include <cstdint>
#include <vector>

#include "print/drivers/family.h"
#include "print/drivers/graphic.h"
#include "print/base/textlist.h"

// Results of the graphic passes besides 0.
enum : int {
  PR_GR_NO_GRAPHICS = 6,      // the printer cannot print graphics
  PR_GR_PICTURE_FAILED = 10,  // a picture could not be played
  PR_GR_NO_WIDTH = 12,        // an object of width 0
  PR_GR_NO_BAND = 13,         // no memory for the band device record
  PR_GR_TEXT_TOO_LONG = 8,    // a laser text run over 1000 bytes
  PR_GR_BAD_KIND = -100,      // an object of an unknown kind
  PR_GR_CMD_TOO_LONG = -103,  // a raster command longer than its buffer
  PR_CMD_BUF = 100,
  PR_MSG_MEMORY = 34826,
  PR_MSG_BAD_OBJECT = 35601,  // an object of unknown kind, with the kind
  DJ_PLANE_BYTES = 525,       // one plane of the DeskJet row: 4200 dots
};

// The bits of a byte's first n dots (all eight for n 0), for the last byte
// of a row that ends inside it.
inline constexpr uint8_t kLeftMask[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// The raster command being built.
extern uint8_t prCmdBuf[PR_CMD_BUF];

// A rectangle of the laser families: the corners (inclusive, dots), then the
// fill type and density of a shaded one.
struct PrRect {
  uint16_t top, left, bottom, right;
  uint32_t fill_type, density;
};

// The plane mask of a pen (1 without a pen table) and the pen table's plane
// count (1 without one).
uint16_t prPenMask(int pen);
int prPlaneCount();

// The band fill of both roads: pictures, text objects and, on the
// page-collecting road, host bands and bars. 0, or the object's code.
int prRasterFill(PrGraphic* gr, bool laser);

// ---- Output pass (dot matrix, and the scheme the ink printers share)
int dmFlush();
int dmPrintBand(PrGraphic* gr);
int dmPrintGraphic(PrGraphic* gr);
int dmGraphicPrepare(PrGraphic* gr);
int dmRasterLines(PrGraphic* gr);
int dmOutputPass(PrGraphic* gr);
int dmNextBand(PrGraphic* gr);
// The family rows' graphic requests: a picture queued as an object of kind
// 1, a rule as a solid bar of the rule widths, a box as a patterned bar
// (filled) or four solid bars (outline).
int dmPicture(const PrPictureItem* item);
int dmRule(const PrRule* rule);
int dmBox(const PrBox* box);
// The fill density of a filled box: depth for shade 1, 2 for shade 2, else 1.
int prBoxDensity(const PrBox* box);

// ---- Page text of the raster families
int dmAddText(int kind, const PrFont* font, const uint8_t* text, int length);
void dmPrintText(PrTextItem* item);
void dmPutText(const PrTextItem* item);
void dmPutJustified(const PrTextItem* item);
// Sends a justified run in the current font: a blank as wide as the font's
// own prints, any other width moves the head.
void prSendJustified(const uint8_t* text, int length, int space, int extra);
void dmAttrOn(int kind);
void dmAttrOff(int kind);
void dmDecorBars(const PrTextItem* item);
void dmBarAdd(const PrTextItem* item, int row, int height);
void dmUnderscore(int column, int width, int row);

// ---- PCL laser family
int hpMoveAcross(int column);
int hpMoveDown(int row);
int hpMoveTo(int column, int row);
int hpPrintGraphic(PrGraphic* gr);
int hpGraphicPrepare(PrGraphic* gr);
int hpRasterLines(PrGraphic* gr);
int hpNextBand(PrGraphic* gr);
int hpOutputPass(PrGraphic* gr);
int hpTextGraphic(const char* text, int length, int width, const PrFont* font);
int hpFillRect(const PrRect* rect);
int hpDrawRule(const PrRect* rect);
// The rows' requests: text at once, a picture printed at once, rules and
// boxes drawn with the family's rectangles.
int hpText(int kind, const PrFont* font, const uint8_t* text, int length);
int hpPicture(const PrPictureItem* item);
int hpRule(const PrRule* rule);
int hpBox(const PrBox* box);
// Frees the laser road's kept records (the text object, its buffer).
void hpRelease();

// ---- DeskJet and PaintJet
int djOutputPass(PrGraphic* gr);
int djRowMerge(PrGraphic* gr, const uint8_t* row, int bpr);
int djRowFlush(int planes);
void djRowClear(int planes);
void djPlaneOr(const uint8_t* bytes, int plane, int column, int count);
int djPlaneSend(const uint8_t* plane, int k, int width);
char djPlaneLetter(int k);
int pjOutputPass(PrGraphic* gr);
// The DeskJet page end: the page's flush, then the pending colour row.
int djFlush();
// Frees the kept row buffer and forgets the pending row.
void djRelease();
// The pending row (0: none) and the used width in bytes, for tests.
uint16_t djPendingRow();

// ---- bx laser family
int bxOutputPass(PrGraphic* gr);
int bxDrawRule(const PrRect* rect);
int bxFillRect(const PrRect* rect);

// ---- Text drawn from printer font files into a text object's buffer
// 0, 7 (no memory, or a bitmap-font object over 65000 bytes) or 11 (the font
// file, its size or a glyph cannot be read).
int textRaster(PrGraphic* gr);
// 0, or 7 after message 34913 (the outline font cannot be read) or when the
// glyph rasteriser fails (the job is then stopped).
int fillText(PrGraphic* gr);
// The same on the font file's bytes already read (the font is the object's
// slot's; its file name is not used).
int textRasterBytes(PrGraphic* gr, const std::vector<uint8_t>& file);
int fillTextBytes(PrGraphic* gr, const std::vector<uint8_t>& file);
// The size of a bitmap font file's directory (its first 544 bytes) for the
// font: its index, or -1. An italic the file lacks takes the upright style.
int textFaceFind(const PrFont* font, const uint8_t* header);

// The family rows of the driver table.
extern const PrFamilyOps prDotMatrixOps, prDeskJetOps, prPaintJetOps, prPclOps, prBxOps;
