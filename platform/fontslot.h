// Style font slots: the low four bits of a cell's style byte pick a slot. So
// far the display opens slot 0 (the base font) and shutdown releases every
// slot; the text painter adds the other slots on first use.
// Several slot pointers may share one record; each pointer holds a reference.
#pragma once
#include <cstdint>

#include "host/host.h"

struct FontSlot {
  HostFont* font;
  int32_t ascent, descent, avgwidth, height;
  int32_t charset;
  int32_t refs;
  int32_t shared;   // the font belongs to someone else: never deleted through the slot
};

enum { FONT_SLOTS = 16 };
extern FontSlot* gioFontSlots[FONT_SLOTS];

// Output character table: a run's characters pass through it when the style
// font is not of the OEM character set. Display open fills it with the identity.
extern uint8_t gioOutCharTable[256];

// Drops one reference of every slot pointer; at zero the font is deleted
// (unless shared) and the record freed. Every pointer is cleared.
void gioFontSlotsRelease();
