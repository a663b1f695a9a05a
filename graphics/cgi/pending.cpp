// The slots not drawn yet (see pending.h): each answers 0 and touches nothing.
#include "graphics/cgi/pending.h"

// The bar callback is never called. cgiLoadHandlers copies these entries from cgiDefaults into
// cgiLive, so each signature has to match its slot.
int cgiTextEscape(const uint8_t*, int, int, CgiBarFn) { return 0; }
int cgiFontHeightNow() { return 0; }
int cgiFontDescent() { return 0; }
int cgiFontAscent() { return 0; }
int cgiCharWidthOf(const uint8_t*) { return 0; }
int cgiTextRun(const uint8_t*, int) { return 0; }
int cgiCharExpansion(double) { return 0; }
int cgiCharHeight(int) { return 0; }
int cgiCharOrientation(const CgiPoint*, const CgiPoint*) { return 0; }
int cgiOutlineDraw(int, const CgiPoint*) { return 0; }
int cgiBodyHeightSet(int) { return 0; }
int cgiCharSpacing(double) { return 0; }
// The table is left unwritten, so its entries hold whatever the caller put there.
int cgiFontTable(int, FontTableEntry*) { return 0; }
int cgiKernAdjust(int) { return 0; }
// Neither position nor extent is updated; a caller must check the 0 before using them.
int cgiText(CgiPoint*, CgiPoint*, int, const uint8_t*) { return 0; }
int cgiTextAlignment(int, int, double, double) { return 0; }
int cgiFontSelect(int) { return 0; }

int cgmClose(BfReader*) { return 0; }
int cgmOpen(BfReader*, const char*) { return 0; }
// On this 0, extent and background keep their earlier contents.
int cgmPlay(BfReader*, int, CgiRect*, ColourRec*) { return 0; }
