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

// Character sets through which the host shows the letters of a face as Greek,
// script, Fraktur or small-capital letters (host/README.md): the style slots
// of those names ask for them when their font is not the program's own.
enum : uint8_t {
  FONT_CHARSET_GREEK = HOST_CHARSET_SYMBOL,
  FONT_CHARSET_SCRIPT = 0xF1,
  FONT_CHARSET_FRAKTUR = 0xF2,
  FONT_CHARSET_SMALLCAPS = 0xF3,
};
// The character set of a configured slot font: its letter mapping, or ANSI.
uint8_t gioSlotCharset(int slot);
extern FontSlot* gioFontSlots[FONT_SLOTS];

// Output character table: a run's characters pass through it when the style
// font is not of the OEM character set. Display open fills it with the identity.
extern uint8_t gioOutCharTable[256];

// Drops one reference of every slot pointer; at zero the font is deleted
// (unless shared) and the record freed. Every pointer is cleared.
void gioFontSlotsRelease();
