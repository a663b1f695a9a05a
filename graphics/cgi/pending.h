// Default handlers of the slots whose drawing comes with the text and the
// metafile playing: until each is written it draws nothing and answers 0, so
// a caller sees a failure rather than a silent success.
#pragma once

#include "graphics/cgi/cgi.h"

// Text (slots 1-6, 12-17, 39, 54, 59, 60, 62).
int cgiTextEscape(const uint8_t* text, int at, int draw, CgiBarFn bar);
int cgiFontHeightNow();
int cgiFontDescent();
int cgiFontAscent();
int cgiCharWidthOf(const uint8_t* text);
int cgiTextRun(const uint8_t* text, int mode);
int cgiCharExpansion(double factor);
int cgiCharHeight(int height);
int cgiCharOrientation(const CgiPoint* up, const CgiPoint* base);
int cgiOutlineDraw(int count, const CgiPoint* points);
int cgiBodyHeightSet(int height);
int cgiCharSpacing(double spacing);
int cgiFontTable(int highest, FontTableEntry* table);
int cgiKernAdjust(int character);
int cgiText(CgiPoint* position, CgiPoint* extent, int restricted, const uint8_t* text);
int cgiTextAlignment(int horizontal, int vertical, double contH, double contV);
int cgiFontSelect(int font);

// Metafile playing (slots 24, 48, 55).
int cgmClose(BfReader* reader);
int cgmOpen(BfReader* reader, const char* name);
int cgmPlay(BfReader* reader, int mode, CgiRect* extent, ColourRec* background);
