// Printer font matching as the printing stand-in answers it: the generic
// printer offers two scalable fonts, the built-in family (a fixed pitch of 10
// characters per inch at 12 points, no width table) and a proportional face
// with a width table. A request is matched to one of them, relaxing what the
// printer does not offer, and filled with device widths at the printer's
// resolution. Printer description files replace the two fonts later.
#pragma once
#include <cstdint>

#include "print/fontid.h"

extern int16_t prFontChanged;      // the last match had to change the request
extern int16_t prFontAllocFailed;  // an allocation of the last run failed
extern uint16_t prFontOptions;     // bits that exclude fonts (0x40: fonts with a width table)

// The printer's resolution across in dots per inch; 0 when there is none.
int prFontResolution();
// Depth 0: the face names offered (an array of name pointers, *count of
// them); 1: symbol-set names; 2: sizes (an array of u16); 3 to 6: the width
// mode, posture, weight and decoration bits offered (one u16); the caller
// frees what these return. 7: chooses a font and fills the request with its
// widths (its own table when it has one); 8: the same without the table. For
// 7 and 8 the result is the request, or null when no font qualifies.
void* prFontFind(PrFont* request, int depth, int* count);
// Frees the width table a match attached to the request; its data kind.
int prFontRelease(PrFont* request);
// The face name to show: the name, or word 0 for the built-in family.
const char* prFontDisplayName(const char* name);

enum : uint16_t { PR_KIND_SCALED = 2 };  // data kind of the stand-in's fonts
