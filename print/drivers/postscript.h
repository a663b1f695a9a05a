// The PostScript printer: the page hook of the system printer ("windows") and
// of compiled PostScript descriptions, a graphics device that turns pictures
// into PostScript paths, fills and hatches, text objects as image masks, and
// the job's fonts, each defined once per file. Every byte goes through the
// send routines; the procedures the output calls live in the library members
// "prologue.ps" and "graphic.ps".
#pragma once
#include <cstdint>

#include "platform/gd.h"
#include "print/drivers/graphic.h"
#include "print/base/printer.h"

enum : int {
  PS_PICTURE_FAILED = 10,  // a picture was not played to its end
  PS_LINE_MAX = 80,        // a formatted line
};

// The graphics device of a picture being printed. Its rotation slot is the
// one of the device current before, filled each time a picture starts.
extern GdDriver psDriver;

// Draws the picture of the current request (prCurRecord, request 9): 0, 10
// when it was not played to its end, or prFitToPage's non-zero answer.
int psDrawPicture();
// The driver state a picture starts with: black on white, solid fill, no
// clip, the picture's box and quarter turns.
void psPictureState(int width, int height, int turns);
// The device polygon fill while a picture is drawn: n, the contours (a
// point whose x is GD_BREAK ends one), then a solid fill or the hatch of the
// mapped fill index.
void psFillPolygon(int count, const GdPoint* points);
// A page object drawn as dots (a text object), band by band as image masks:
// 0, or the first error (-1 when the user stops).
int psRasterObject(PrGraphic* gr);
int psRasterBand(PrGraphic* gr);
// Clears the head state (and the last text colour) and forgets the font.
void psReset();
// Makes the font of a slot current: defined on its first use in the file,
// selected again by name afterwards; then its text colour.
void psSelectFont(int slot);
// The text colour of a pen (colour printers only, and only when it changes).
void psSetTextColour(int index);
// One text character inside a string: "(", ")" and the backslash escaped,
// codes from 128 up as three octal digits.
void psPutChar(int c);
void psInstallCharOut();
// "%%DocumentFonts:" with the listed device fonts, each name once, and every
// font slot released; nothing at all when the job was cancelled.
void psDocumentFonts();
// pd_orient 4 for landscape (4), else 3.
void psSetOrientation(int o);
// Copies "graphic.ps": 0, or -6 after message 33870 (not there) or 35092.
int psSendGraphicProlog();
// A formatted line (at most 79 characters).
void psPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The defined and the listed font sets (bit 7 - n % 8 of byte n / 8).
int psFontDefined(int slot);
int psFontListed(int slot);
void psFontListedSet(int slot);
// Empties both sets (each job starts afresh).
void psFontSetsClear();

// The hook of "windows" and "pstscrpt.pdv".
int psPageHook(int request, void* record);
