// The graphic objects of a printed page: pictures, text runs drawn in font
// files, solid and patterned bars and the host bands that gather sideways
// text. They live in the description's graphic list (pd_gr_list, pd_gr_list2)
// sorted by row, then by column compared as unsigned 16-bit numbers; the page
// flush of a raster printer takes them band by band. Each object owns its text
// and its band buffer. A host band owns no members: they draw into its buffer.
#pragma once
#include <cstdint>

#include "print/base/printer.h"

struct PrGraphic {
  PrGraphic* gr_next;
  PrGraphic* gr_prev;
  uint16_t gr_row;          // page row (dots) of the object's next output row
  int16_t gr_col;           // page column of the left edge
  char* gr_text;            // text (NUL-terminated) or a picture's metafile name
  uint16_t gr_type;         // PR_GR_*
  uint16_t gr_aux;          // interleave pass; in a host band the column offset from its left edge
  uint16_t gr_flags;        // bit 0: finished
  uint16_t gr_band_rows;    // rows one band holds
  uint16_t gr_cur;          // object row to print next
  uint16_t gr_band_last;    // last object row in the buffer; 0 until the first band
  uint16_t gr_band_first;   // first object row in the buffer
  uint16_t gr_colour;       // pen number, then the pen's plane mask
  uint16_t gr_font;         // font slot of a text object
  uint16_t gr_space;        // width of a blank of a justified run
  uint16_t gr_extra;        // dots added to every advance
  int16_t gr_just;          // justification count (one dot more or less per blank)
  uint16_t gr_text_pos;     // where a sideways text goes on in its next band
  uint32_t gr_fill_type;    // patterned bar
  uint32_t gr_fill_density;
  uint16_t gr_height;       // dots
  uint16_t gr_width;
  int16_t gr_sideways;      // text: turned a quarter; picture: the turn in degrees
  int16_t gr_resume;        // sideways text: glyph row of the next band; picture: keep the aspect
  PrPenTable* gr_pens;
  uint8_t* gr_buf;          // planes one after the other, rows top-down, 8 dots a byte, MSB first
  uint16_t gr_plane_size;   // bytes of one plane; in a host band, the host's bytes per row
};

enum : uint16_t {
  PR_GR_PICTURE = 1, PR_GR_TEXT_BITMAP = 3, PR_GR_JUST_BITMAP = 4, PR_GR_TEXT_OUTLINE = 5, PR_GR_JUST_OUTLINE = 6,
  PR_GR_SIDEWAYS_HOST = 7, PR_GR_BAR = 30, PR_GR_PATTERN_BAR = 31,
};
enum : int { PR_BAND_LIMIT = 65000, PR_GR_NO_MEMORY = 7 };

// Links the object by walking back from the last: after the objects at its
// position (arrival order kept).
void prStripInsert(PrGraphic* gr);
// Clears the links, then as prStripInsert when fromTail is set; else walks
// forward from the first and links it before the objects at its position.
void prGraphicInsert(PrGraphic* gr, int fromTail);
// Takes an object of the list out and clears its links; null gives null.
PrGraphic* prGraphicUnlink(PrGraphic* gr);
// Unlinks it and frees its buffer, its text and the record; null does nothing.
void prGraphicDelete(PrGraphic* gr);
void prGraphicsClear();
// Gives a non-text object its band buffer: the whole object when it takes at
// most 65000 bytes, else as many head passes (pins x interlace rows) as fit
// in 65000 bytes and in memory. 0, or 7.
int prBandBufferGet(PrGraphic* gr, int planes);
// Queues a text run (the request in prCurRecord gives the position and, for
// request 8, the justification words) as a text object in the font. 0 or 7.
int dmTextGraphic(const char* text, int length, int width, const PrFont* font);
// Fills a text object's position, size, kind, font and pen from the request
// in prCurRecord as dmTextGraphic does (the PaintJet shift only when asked);
// its text and links are left alone.
void prTextObjectFill(PrGraphic* gr, int width, const PrFont* font, int paintJetShift);
// Renders the members of a sideways host band into its buffer: 0 or the
// first failing member's code.
int prSidewaysRender(PrGraphic* host);
// Ends a page or a job: the text list, every graphic object, the job's font
// slots and the column buffer go.
void prPageReset();
void prHeadHome();

// The column buffer of the raster passes and its recorded size.
extern uint8_t* prColumnBuf;
extern uint32_t prColumnBufSize;

// The renderers and the page text list of the raster printers' text: the
// bitmap and outline font rasterisers of print/raster and the page text
// list. Tests put recording renderers in; prRasterReset puts these back.
struct PrRasterCalls {
  int (*textRaster)(PrGraphic* gr);  // text in a bitmap font file into gr_buf
  int (*fillText)(PrGraphic* gr);    // text in an outline font file into gr_buf
  void (*textListClear)();           // frees the page text list
};
extern PrRasterCalls prRaster;
void prRasterReset();
