// Pictures stored as binary CGM metafiles: the element encoding the program
// writes and reads, the metafile writer (a drawing device that turns the live
// drawing slots into element writers), the player that replays a file through
// the live slots (or scans it for its extent and background), and a metafile
// rendered into a new 16-colour bitmap. Every value in a file is big-endian.
// The reader bounds every parameter by its element's length and every length
// by the file: a damaged or foreign file ends the play with 35062, never a
// read outside the element.
#pragma once
#include <cstdint>

#include "graphics/cgi/cgi.h"
#include "platform/dib.h"

struct BfReader;

// Header words: class << 12 | id << 5 (the parameter length goes in bits
// 0-4, or 31 and a length word follows).
enum : uint16_t {
  CGM_BEGIN_METAFILE = 0x0020,
  CGM_END_METAFILE = 0x0040,
  CGM_BEGIN_PICTURE = 0x0060,
  CGM_BEGIN_PICTURE_BODY = 0x0080,
  CGM_END_PICTURE = 0x00A0,
  CGM_COLOUR_SELECTION_MODE = 0x2040,
  CGM_VDC_EXTENT = 0x20C0,
  CGM_BACKGROUND_COLOUR = 0x20E0,
  CGM_COLOUR_TABLE = 0x5440,
  CGM_AUXILIARY_COLOUR = 0x3060,
  CGM_TRANSPARENCY = 0x3080,
  CGM_CLIP_RECTANGLE = 0x30A0,
  CGM_CLIP_INDICATOR = 0x30C0,
  CGM_POLYLINE = 0x4020,
  CGM_DISJOINT_POLYLINE = 0x4040,
  CGM_TEXT = 0x4080,
  CGM_RESTRICTED_TEXT = 0x40A0,
  CGM_APPEND_TEXT = 0x40C0,
  CGM_POLYGON = 0x40E0,
  CGM_RECTANGLE = 0x4160,
  CGM_CIRCLE = 0x4180,
  CGM_ELLIPSE = 0x4220,
  CGM_LINE_TYPE = 0x5040,
  CGM_LINE_WIDTH = 0x5060,
  CGM_LINE_COLOUR = 0x5080,
  CGM_TEXT_FONT_INDEX = 0x5140,
  CGM_CHARACTER_EXPANSION = 0x5180,
  CGM_CHARACTER_SPACING = 0x51A0,
  CGM_TEXT_COLOUR = 0x51C0,
  CGM_CHARACTER_HEIGHT = 0x51E0,
  CGM_CHARACTER_ORIENTATION = 0x5200,
  CGM_TEXT_ALIGNMENT = 0x5240,
  CGM_INTERIOR_STYLE = 0x52C0,
  CGM_FILL_COLOUR = 0x52E0,
  CGM_HATCH_INDEX = 0x5300,
  CGM_PATTERN_INDEX = 0x5320,
  CGM_EDGE_TYPE = 0x5360,
  CGM_EDGE_WIDTH = 0x5380,
  CGM_EDGE_COLOUR = 0x53A0,
  CGM_EDGE_VISIBILITY = 0x53C0,
  CGM_FILL_REFERENCE_POINT = 0x53E0,
  CGM_ESCAPE = 0x6020,
};

enum : int {
  CGM_SHORT_MAX = 30,      // parameter bytes that fit the header word
  CGM_LONG = 31,           // the header's length when a length word follows
  CGM_LENGTH_MAX = 32767,  // parameter bytes of one element or partition
  CGM_BUFFER = 1024,       // the writer's output buffer and the reader's
  CGM_PRODUCER = 8,        // characters of the producer name that tell its kind
  CGM_FONT_NAMES = 21,     // names of the standard font list
  CGM_TEMPLATE_TYPE = 15,  // member type of the metafile templates (FNTTBL.MET and the others)
};

// The metafile's first eight characters of BEGIN METAFILE that the reader
// knows: the first two are this program's own family (kind 1, whose font list
// and text escapes count), the third a relative whose escapes count (kind 2).
extern const char cgmProducers[3][CGM_PRODUCER + 1];

// Messages of the metafile routines (the name goes to msgArgText where it
// says "%s").
enum : int {
  CGM_MSG_NO_MEMORY = 34826,
  CGM_MSG_READER_MEMORY = 34920,
  CGM_MSG_OPEN = 35061,      // the file (or template) could not be opened or created
  CGM_MSG_READ = 35062,      // the file could not be read: damaged, cut short or not a metafile
  CGM_MSG_TEMPLATE = 35092,  // a template could not be read
  CGM_MSG_WRITE = 35114,     // the metafile could not be written
  CGM_MSG_WRITER_MEMORY = 35121,
  CGM_MSG_NO_DEVICE = 35162,
};

// ---- the writer

// The colour table entry that holds black when entry 0 holds the page.
constexpr int MET_PAGE_BLACK = 16;
// For the next picture begun with a background, in indexed colour: colour
// table entry 0 holds the page's colour (readers paint the background in it)
// and colour 0 is written as entry MET_PAGE_BLACK.
void metPageAtIndexZero(int on);

// What the writer's begin (live slot 47) is handed.
struct MetBeginRec {
  int32_t x1, y1, x2, y2;       // the VDC extent
  uint8_t red, green, blue;     // background colour
  uint8_t background;           // non-zero: write BACKGROUND COLOUR
  uint8_t outlines;             // non-zero: text as glyph outlines, no TEXT elements
  const char* name;             // the file to write ("cgm" when it has no extension)
};

// The driver that accepts every call and draws nothing: its colour table is
// the program's 16 colours, its colour model direct while the direct-colour
// drawing preference is set.
extern const GdDriver metDevice;

// Puts the begin and end of a metafile into live slots 47 and 46 (after
// cgiLoadHandlers, which keeps them).
void metDriverInstall();
// Slot 47: starts the file (through the safe update: nothing replaces the
// file until the end succeeds), writes its head from the templates, makes
// metDevice current and the live slots element writers. 1, or 0 with cgiError.
int metBegin(const MetBeginRec* picture);
// Slot 46: writes the tail and puts the file in place of the old one. 1, or 0
// (35114) after any failed write, the old file then kept as it was.
int metEnd();
// Gives up the file being written instead of ending it: an old file of the
// name stays as it was, a new one is not left behind.
void metAbandon();

// Writer primitives; each answers 1, or 0 once a write has failed.
int cgmPutBytes(int count, const uint8_t* bytes);
int cgmPutWord(int value);
int cgmPutHeader(int word, int length);
int cgmPutReal(double value);
int cgmPutPoint(const CgiPoint* point);
int cgmPutPoints(int count, const CgiPoint* points);
// A colour element: the packed colour as the metafile device takes it (three
// words direct, one word indexed).
int cgmPutColour(int word, CgiColour colour);
// One piece of a text (first: TEXT or RESTRICTED TEXT, else APPEND TEXT).
int cgmPutText(int first, int restricted, const CgiPoint* position, const CgiPoint* extent, const uint8_t* chars,
               int n, int final);
// Device points as one POLYGON element.
int cgmPutPolygonRun(int count, const GdPoint* points);

// ---- the player (slots 48, 55, 24; declared with the drawing slots)

enum : int { CGM_SCAN = 0, CGM_PLAY_EXTENT = 1, CGM_PLAY = 2, CGM_PLAY_PAINT = 3, CGM_PLAY_4 = 4 };

// The producer kind of the file being played (0 other programs, 1 ours, 2 a
// relative); it starts at 0 for every file opened.
extern int cgmProducerKind;

// ---- metafiles into bitmaps

// Installs the standard font list of "FNTTBL.MET" (21 names) as the font
// table; 1, or 0 with cgiError (35063 when the template is missing).
int gfxFontTableLoad();
// Draws the metafile into a new 16-colour bitmap of width w and height h (h 0:
// the height that keeps the picture's proportions). Null after the user was
// told why; nothing stays open.
GioDib* cgmToDib(const char* name, int w, int h);
