// The gp printer family: a character printer without graphics. Its page is
// queued as text items and printed in row order by its own flush: relative
// moves down ending in a line feed, repeated horizontal position commands,
// bold by striking a run twice, underline by the description's strings, rules
// as underlined blank runs, and accented characters built by overprinting an
// accent mark. Graphic objects queued for its page are dropped unprinted.
#pragma once
#include <cstdint>

#include "print/drivers/family.h"
#include "print/drivers/graphic.h"
#include "print/base/textlist.h"

enum : int { PR_TI_ACCENT = 101 };

// Queues a run (7, 8), an underlined blank run (10: length is its width in
// dots) or an accent (101) of the current request in the font's slot. A run
// also queues an accent item at the column of each character that the
// accent table knows. 0, or 13 when memory ran out (nothing queued).
int gpAddText(int kind, const PrFont* font, const uint8_t* text, int length);
int gpFlush();
void gpPrintText(PrTextItem* item);
void gpPutText(const PrTextItem* item);
void gpPutJustified(const PrTextItem* item);
void gpAttrOn(int kind);
void gpAttrOff();
void gpBlankRun(const PrTextItem* item);
void gpAccent(const PrTextItem* item);
int gpDropGraphic(PrGraphic* gr);
int gpMoveAcross(int column);
int gpMoveDown(int row);
// The bytes that overprint a character of the printer's code page (null
// when it has no accent) and their count.
const uint8_t* gpAccentBytes(uint8_t code, int* count);

extern const PrFamilyOps prGpOps;
