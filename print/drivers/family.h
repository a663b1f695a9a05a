// The hook of the byte-printer families. One hook, prFamilyHook, serves every
// family entry of the driver table: it keeps the request protocol, the port,
// the paper and orientation commands, the font slots and the page eject
// itself, and hands what differs between families (text, pictures, rules,
// boxes, the page flush, the head moves) to the family's row of operations.
// The plain-text printer ("ascii_pr.pdv") is the first row; a family without
// a row prints nothing (its items are dropped with 0).
#pragma once
#include <cstdint>

#include "print/base/driver.h"
#include "supervisor/base/printcalls.h"

struct PrFamilyOps {
  uint16_t fo_family;  // the family bit the row serves
  // A text run (7, 8) or a rule printed as dashes (10), queued for the flush.
  int (*fo_text)(int kind, const PrFont* font, const uint8_t* text, int length);
  // Text in a font-file font (pf_kind 5 or 6), drawn as dots; null: dropped.
  int (*fo_text_graphic)(const char* text, int length, int width, const PrFont* font);
  int (*fo_picture)(const PrPictureItem* item);  // null: dropped
  int (*fo_rule)(const PrRule* rule);            // null: a horizontal rule queued as dashes
  int (*fo_box)(const PrBox* box);               // null: dropped
  int (*fo_flush)();                             // the page, at its end
  PrMoveFn fo_down;
  PrMoveFn fo_across;
};

// Opens the job's port and makes it the byte hook: the destination asked
// for, else the port the hardware preferences chose ("device[port]"), else
// the printer device's first port. raw asks the spooler to pass the bytes
// through unchanged. 1, or 0 (message shown).
int prFamilyOpenPort(const char* dest, int raw);

// The row of a family bit; null when the family has none yet.
const PrFamilyOps* prFamilyRow(uint16_t family);
int prFamilyHook(int request, void* record);

// The plain-text printer's row.
extern const PrFamilyOps prPlainTextOps;
