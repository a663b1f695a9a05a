// The page text list of the byte printers and their numeric commands. A
// printer that cannot move its head back queues every text run and rule of a
// page in the description's text list (pd_text_first .. pd_text_last), sorted
// by row, then column, and prints the list top-down when the page ends. The
// command builder turns a PrCommand and a number into bytes; the orientation
// command and the two fill-pattern helpers of shaded bars sit beside it.
#pragma once
#include <cstdint>

#include "print/base/printer.h"

struct PrTextItem {
  PrTextItem* ti_next;  // the next greater position
  PrTextItem* ti_prev;  // the next smaller position
  uint16_t ti_kind;     // 7 text run, 8 justified run, 10 rule
  uint16_t ti_slot;
  uint16_t ti_x, ti_y;  // dots
  uint16_t ti_space;    // blank width of a justified run
  uint16_t ti_reserved;
  int16_t ti_extra;     // remaining extra dots of a justified run
  uint16_t ti_length;   // text bytes; a rule's length in dots
  uint8_t ti_text[];
};

enum : int { PR_TI_TEXT = 7, PR_TI_JUST = 8, PR_TI_RULE = 10, PR_TI_NO_MEMORY = 13 };

// Queues an item of that kind in the font's slot; the position (and a
// justified run's words) come from the record in prCurRecord. A justified run
// keeps its position, blank width, reserved word and extra dots on every
// family. 0, or 13 when memory ran out (nothing queued).
int prTextAdd(int kind, const PrFont* font, const uint8_t* text, int length);
// Prints and frees the items in order until the list is empty or a flag is
// set: 0; -1 stopped; -2 cancelled (the rest stays queued).
int prTextFlush();
// Links an item into the list after the last one at or before its position.
void prTextInsert(PrTextItem* item);
void prTextItemPrint(PrTextItem* item);
// The current font's underline, double underline and strike-out texts: side
// 1 the on texts, 0 the off texts.
void prTextAttrs(int side);
void prTextItemFree(PrTextItem* item);
void prTextListClear();

// Builds the command for *number into out (size bytes): the count written, 0
// for a null command, -1 when it does not fit. The command carries at most
// pc_maxstep (when set) and *number keeps the rest; callers repeat until it is 0.
int prCmdBuild(uint8_t* out, long* number, const PrCommand* command, int size);
// The orientation command: 4 landscape, anything else portrait. Sent only on
// a change. 0, or -3 when landscape is asked and the printer has no text for it.
int prOrientSet(int orient);
// The first pattern byte and row period of a fill: type 1 by density, type 2
// solid, any other type solid. The period is never 0.
void prFillPattern(int type, int density, int* period, uint8_t* byte);
// The pattern byte of the next period: type 1 turns it left by period / 2 bits.
void prFillPatternNext(int type, int period, uint8_t* byte);
