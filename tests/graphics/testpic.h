// The pictures of the metafile tests and of the test driver: writing a
// picture through the metafile writer, drawing one straight into a bitmap with
// the set-up cgmToDib uses, and the round-trip test picture itself. No test
// framework here: the driver program shares this file.
#pragma once
#include <string>

#include "graphics/cgi/cgi.h"
#include "platform/dib.h"

// Writes a metafile through the writer: begins it over the extent (with a
// white background colour unless told otherwise), opens a session, sets it up
// as cgmToDib does, runs draw, closes and ends. Answers slot 46's
// result (or 0 when the begin failed).
int writeMetafile(const std::string& path, const CgiRect& extent, void (*draw)(), bool outlines = false,
                  bool background = true);

// Opens the bitmap device on a fresh w x h bitmap with a session set up as
// cgmToDib sets it (viewport, limit, body reset, transparency off, the
// standard font table, the extent). The caller draws and then calls
// finishBitmap.
GioDib* startBitmap(int w, int h, const CgiRect& extent);
void finishBitmap();
// The colour index of pixel (x, y) counted from the top row.
int dibPixel(const GioDib* d, int x, int y);
// Pixels whose colour is not white (15).
int dibInked(const GioDib* d);

// The round-trip test picture: every primitive, texts in several fonts with
// colour, script and decoration escapes. With arcs false the arcs, pies and
// chords are left out. The picture's extent is (0, 0)-(639, 479).
void drawTestPicture(bool arcs);
void drawTestPictureWithArcs();
void drawTestPictureWithoutArcs();
extern const CgiRect testPictureExtent;
