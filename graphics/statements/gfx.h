// The graphics statement of procedures (command opcode 70) and the graphics
// functions of expressions: one process-wide drawing output (a CGM file, the
// screen or a 16-colour BMP file), a user window with y growing downward, the
// drawing attributes sent to the CGI layer only when a drawing needs them, the
// figures, images in variables, picture files and bitmap libraries.
#pragma once
#include <cstdint>

#include "graphics/cgi/cgi.h"
#include "platform/dib.h"

struct CalcCursor;
struct VarCell;
struct GioImage;

enum : int { GFX_NONE = 0, GFX_CGM = 1, GFX_SCREEN = 2, GFX_BMP = 3 };

// The twelve values last handed to the CGI layer (-1: not yet sent).
enum : int {
  GS_LINE_COLOUR, GS_LINE_TYPE, GS_LINE_WIDTH, GS_EDGE_COLOUR, GS_EDGE_TYPE, GS_EDGE_WIDTH,
  GS_FILL_STYLE, GS_FILL_COLOUR, GS_AUX_COLOUR, GS_TEXT_COLOUR, GS_TEXT_FONT, GS_TEXT_SIZE, GS_SENT
};

struct GfxOutput {
  int32_t state;
  char* metafileName;
  char* bitmapName;
  GioDib* bitmap;
  int32_t window[4];
  int32_t clip[4];
  uint32_t colour1, colour2;
  int32_t lineType, lineWidth, fillStyle, font, textSize;
  int64_t sent[GS_SENT];
};
extern GfxOutput gfxOut;

// Messages of the statement and the functions.
enum : int {
  GFX_MSG_CODE = 34824,
  GFX_MSG_NO_SCREEN = 34837,
  GFX_MSG_NAME = 34884,
  GFX_MSG_NO_OUTPUT = 35148,
  GFX_MSG_NOT_SCREEN = 35149,
  GFX_MSG_OPEN_ALREADY = 35150,
  GFX_MSG_RECT = 35151,
  GFX_MSG_LINE_TYPE = 35152,
  GFX_MSG_LINE_WIDTH = 35153,
  GFX_MSG_FILL_STYLE = 35154,
  GFX_MSG_FONT = 35155,
  GFX_MSG_TEXT_SIZE = 35156,
  GFX_MSG_POLYGON = 35157,
  GFX_MSG_NO_DEVICE = 35162,
  GFX_MSG_NO_POINTS = 35163,
  GFX_MSG_WIDTH = 35168,
  GFX_MSG_HEIGHT = 35169,
  GFX_MSG_FONT_ID = 35181,
  GFX_MSG_FONT_NAME = 35182,
  GFX_MSG_FONT_SIZE = 35183,
  GFX_MSG_FONT_MAKE = 35184,
  GFX_MSG_FONT_MEMORY = 35185,
  GFX_MSG_REPLACE = 35220,  // question: replace the file there with the converted picture?
};

// Opcode 70: reads the sub-command byte at cmdCursor and carries it out.
void gfxStatement();
// Closes the open output (the end of every procedure run does this too).
void gfxClose();

int gfxOpenMetafile(const char* name, const int32_t* rect);
int gfxOpenScreen();
int gfxOpenBitmap(const char* name, int width, int height);
// Attribute code 0..8 with its values (codes 0 and 8 take four); 1, or 0
// after the message.
int gfxSetAttribute(int code, const double* v);
int gfxSetFont(int font);
// Attribute codes 9 and 10: the attributes kept in a variable as a 60-byte
// buffer (window, colours, line type and width, fill style, font, text size,
// clip), and taken back from one, each value with its own checks.
int gfxAttrSave(VarCell* cell);
int gfxAttrRestore(const VarCell* cell);

// The user point's VDC y and the sending of the attributes before a drawing.
int32_t gfxFlipY(int32_t y);
void gfxSendLine();
void gfxSendArea(int filled);
void gfxSendText();
void gfxForgetSent();

// The figures (user coordinates); 1 drawn or refused quietly, 0 after a message.
int gfxLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gfxPoint(int32_t x, int32_t y);
int gfxRectangle(int filled, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gfxPolygon(int filled);
int gfxEllipse(int filled, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gfxArc(int pie, int filled, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int start, int sweep);
int gfxText(int32_t x, int32_t y, const char* text);
int gfxPlaceCgm(const char* name, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int gfxPlaceBmp(const char* name, int32_t x, int32_t y, int sized, int32_t x2, int32_t y2);
// Where figures mark the character cells under them for repaint (user
// coordinates; the cells' own routine, which a test may watch).
extern void (*gfxMarkCells)(int x0, int y0, int x1, int y1);
// The polygon point list.
void gfxPointsClear();
int gfxPointAdd(int32_t x, int32_t y);
int gfxPointCount();

// Sub-commands 3 to 11 (the byte after the sub-command at cmdCursor).
void gfxPointsCommand();
void gfxFigureCommand(int filled);
void gfxImageCommand();
void gfxConvertPicture();
void gfxPrintCommand();
void gfxPaletteCommand();
void gfxWindowCommand();
void gfxLibraryCommand();
// Prints a BMP file through a temporary metafile that is removed afterwards.
void gfxPrintBmp(const char* name, int turned);

// A variable's image (its cell holds an object of the image class) or null,
// and a cell set to hold an object (one reference taken over).
GioImage* gfxVarImage(const VarCell* cell);
void gfxVarSetObject(VarCell* cell, void* object);

// The expression functions: codes 102-113, 121, 122, 138-143, 152-156, 158,
// 159, 172, 173 and codes 146, 205-211. They leave one cell for their
// arguments.
int gfxCalcFunction(int code, CalcCursor* cursor);
int gfxCalcImageFunction(int code, CalcCursor* cursor);

