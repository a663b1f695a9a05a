// Printer font matching: a request (PrFont) is resolved against the fonts of
// the loaded printer description (pd_fonts, newest first). Depths 0 to 6 list
// what the printer offers at one level of the request (names, symbol sets,
// sizes, then the width-mode, posture, weight and decoration bits); depths 7
// and 8 choose a font, relaxing what is not offered one level at a time, and
// fill the request with its device data. The job keeps the fonts it prints
// with in the 256 slots of the description (prSlotSetFont).
#pragma once
#include <cstdint>

#include "print/base/fontid.h"

extern int16_t prFontChanged;      // the last match had to change the request
extern int16_t prFontAllocFailed;  // an allocation of the last run failed
// Bits that exclude fonts: a font whose kind mask shares a bit is unusable;
// 0x40 fonts with a width table; 0x400 no slanted italic of kinds 5 and 6;
// 0x2000 no font map.
extern uint16_t prFontOptions;
enum : uint16_t { PR_OPT_NO_WIDTHS = 0x40, PR_OPT_NO_SLANT = 0x400, PR_OPT_NO_MAP = 0x2000 };
enum : int { PR_MSG_NO_ATTR = 34907 };  // an attribute group offers nothing

// The font map: the mapped fonts of slots 1 to 4 (index 0 to 3) and the mask
// of the slots that hold one (bit n - 1 for slot n). The hardware settings
// load and edit them (print/setup/fontmap.h); a match of the default font
// applies them unless PR_OPT_NO_MAP is set.
enum : int { PR_FONT_MAP_SLOTS = 4 };
extern PrFont prFontMap[PR_FONT_MAP_SLOTS];
extern uint16_t prFontMapMask;
// Replaces a request for the default font by the mapped font of its width
// mode (keeping its slot): 1 when it did.
int prFontMapApply(PrFont* request);

// Tests: the next n allocations of matching runs fail.
extern int prFontFailAllocs;

// The printer's resolution across in dots per inch; 0 when none is loaded.
int prFontResolution();
// Depth 0: the face names offered (an array of name pointers, *count of
// them); 1: symbol-set names; 2: sizes (an array of u16); 3 to 6: the width
// mode, posture, weight and decoration bits offered (one u16); the caller
// frees what these return with std::free. 7: chooses a font and fills the
// request (with a width table of its own when the font scales one); 8: the
// same without a table. For 7 and 8 the result is the request, or null when
// no font qualifies. Null with *count 1: memory ran out.
void* prFontFind(PrFont* request, int depth, int* count);
// Frees the width table of a matched request of kind 2, 6, 7 or 8 (its own
// then); returns the kind (0 for null).
int prFontRelease(PrFont* request);
// The face name to show: the name, or word 0 for the built-in family.
const char* prFontDisplayName(const char* name);
// Installs a copy of the request, matched at depth 7, in slot pf_slot (the
// slot's old font released first; a failed match leaves the slot empty). Only
// the first colour number is kept.
void prSlotSetFont(const PrFont* request);
