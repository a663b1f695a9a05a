// Graphics device drivers: the 34-slot table through which the drawing layer
// reaches one output device (screen, bitmap, printer band, plotter, PostScript,
// metafile), the pointer naming the current one and the idle table it names
// until a device is chosen. Device y grows upward from the bottom-left corner:
// a driver whose memory grows downward flips y itself (height - y - 1).
#pragma once
#include <cstddef>
#include <cstdint>

// A colour record: red, green, blue, a spare byte and a 16-bit colour index.
// Device colour tables hand out these records (6 bytes each).
struct ColourRec {
  uint8_t red, green, blue, spare;
  uint16_t index;
};
static_assert(sizeof(ColourRec) == 6, "colour records are 6 bytes");

// A device point; x = GD_BREAK in a point list ends one closed contour.
struct GdPoint {
  int16_t x, y;
};
enum : int { GD_BREAK = -32768 };

// The driver table. Colours arrive as three integers: (index, 0, 0) on an
// indexed device, (red, green, blue) 0..255 on a direct-colour one. Rectangles
// are x0, y0, x1, y1 with inclusive corners. Results are ignored unless said.
// The drawing layer calls gd_line, the colour, clip, fill, rotation and
// transparency setters (and gd_span when it fills by spans) without testing
// them, so every driver that draws fills those; it tests every other slot.
struct GdDriver {
  int (*gd_clear)(int mode, int ignored, int colourGiven, int c1, int c2, int c3);  // 0
  int (*gd_open)();                                                            // 1
  int (*gd_line)(int x0, int y0, int x1, int y1);                              // 2
  int (*gd_point)(int x, int y, const ColourRec* colour);                      // 3 null: line colour
  int (*gd_polygon)(int count, GdPoint* points);                               // 4 one contour
  int (*gd_get_colours)(int first, int count, ColourRec* table);               // 5
  int (*gd_get_caps)(int16_t* caps);                                           // 6 six words
  int (*gd_get_colour_caps)(int16_t* caps);                                    // 7 eight words
  int (*gd_get_colours_spare)(int first, int count, ColourRec* table);         // 8
  int (*gd_get_description)(int16_t* description);                             // 9 eleven words
  int (*gd_reset)();                                                           // 10
  int (*gd_set_aux_colour)(int c1, int c2, int c3);                            // 11 pattern gaps
  int (*gd_set_clip_mode)(int on);                                             // 12
  int (*gd_set_clip_rect)(int x0, int y0, int x1, int y1);                     // 13
  int (*gd_spare14)();                                                         // 14
  int (*gd_set_fill_colour)(int c1, int c2, int c3);                           // 15
  int (*gd_set_fill_index)(int index);                                         // 16 hatch or pattern
  int (*gd_set_fill_style)(int style);                                         // 17 1 solid
  int (*gd_set_fill_ref)(int x, int y);                                        // 18
  int (*gd_span)(int y, int x0, int x1);                                       // 19
  int (*gd_set_line_colour)(int c1, int c2, int c3);                           // 20
  int (*gd_spare21)(int width);                                                // 21
  int (*gd_set_rotation)(int quarterTurns);                                    // 22
  int (*gd_set_transparency)(int flag);                                        // 23 1 gaps untouched
  int (*gd_close)();                                                           // 24
  int (*gd_spare25)();                                                         // 25
  int (*gd_fill_rect)(int x0, int y0, int x1, int y1);                         // 26
  int32_t (*gd_read_pixel)(int x, int y);                                      // 27
  int (*gd_text)(const char* text, int length, int x, int y);                  // 28
  int (*gd_text_width)(const char* text, int length);                          // 29
  int (*gd_font_metrics)(int* size, int* height, int* descent);                // 30
  int (*gd_font_open)(const char* name, int size, int width, int style);       // 31 <= 0 failed
  int (*gd_font_release)(int handle);                                          // 32
  int (*gd_font_select)(int font);                                             // 33
};

// Slot numbers, part of the interface (tests and recorders name slots by them).
enum GdSlot : int {
  GD_CLEAR, GD_OPEN, GD_LINE, GD_POINT, GD_POLYGON, GD_GET_COLOURS, GD_GET_CAPS, GD_GET_COLOUR_CAPS,
  GD_GET_COLOURS_SPARE, GD_GET_DESCRIPTION, GD_RESET, GD_SET_AUX_COLOUR, GD_SET_CLIP_MODE, GD_SET_CLIP_RECT,
  GD_SPARE14, GD_SET_FILL_COLOUR, GD_SET_FILL_INDEX, GD_SET_FILL_STYLE, GD_SET_FILL_REF, GD_SPAN,
  GD_SET_LINE_COLOUR, GD_SPARE21, GD_SET_ROTATION, GD_SET_TRANSPARENCY, GD_CLOSE, GD_SPARE25, GD_FILL_RECT,
  GD_READ_PIXEL, GD_TEXT, GD_TEXT_WIDTH, GD_FONT_METRICS, GD_FONT_OPEN, GD_FONT_RELEASE, GD_FONT_SELECT,
  GD_SLOTS
};
static_assert(sizeof(GdDriver) == GD_SLOTS * sizeof(void (*)()), "34 slots");
static_assert(offsetof(GdDriver, gd_span) == GD_SPAN * sizeof(void (*)()), "slot order");
static_assert(offsetof(GdDriver, gd_font_select) == GD_FONT_SELECT * sizeof(void (*)()), "slot order");

// Words of the capability block (gd_get_caps), the colour capability block
// (gd_get_colour_caps) and the device description (gd_get_description).
enum : int {
  GD_CAP_UNITS_X = 0, GD_CAP_UNITS_Y = 1, GD_CAP_FILL_LOW = 3, GD_CAP_FILL_HIGH = 4, GD_CAPS = 6,
  GD_CC_COLOURS = 0, GD_CC_ENTRIES = 1, GD_CC_LEVELS = 2, GD_CC_MODEL = 3, GD_CC_GREY = 7, GD_COLOUR_CAPS = 8,
  GD_DESC_X0 = 4, GD_DESC_Y0 = 5, GD_DESC_X1 = 6, GD_DESC_Y1 = 7, GD_DESC_WIDTH = 8, GD_DESC_HEIGHT = 9,
  GD_DESCRIPTION = 11,
  GD_MODEL_INDEXED = 0, GD_MODEL_DIRECT = 2,
};

// Copies one of a driver's fixed blocks (capabilities, colour capabilities,
// description) into the caller's words; answers 1.
inline int gdBlockCopy(int16_t* out, const int16_t* block, int words) {
  for (int i = 0; i < words; ++i) out[i] = block[i];
  return 1;
}

// The current driver: read by the drawing layer at every call, written only by
// the device selections. Starts at the idle table, and keeps naming the last
// driver after a drawing ends.
extern const GdDriver* gdCurrent;
// Slots 4 and 26-33 empty; every other slot does nothing and answers 0.
extern const GdDriver gdIdle;

// Print preview's opening flag: set while print preview opens its drawing
// session, so the screen device takes the page's size and the session clears
// to white. Printing sets it; the screen driver and the session read it.
extern int16_t pvwOpening;
