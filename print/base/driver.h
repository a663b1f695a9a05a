// The printer driver table and the binding it makes: a driver name (from a
// description, or "screen.pdv" for the preview) selects an entry, whose hook
// goes into slot 9 of the module hooks, whose two head moves become
// prMoveDown and prMoveAcross, and whose family word becomes prFamily, the
// bit that printer code tests. Slot 9 always holds a callable hook: an entry
// without routines binds the no-printer hook and head moves that do nothing.
// The preview saves the binding, binds its own and restores it.
#pragma once
#include <cstdint>

#include "print/base/printer.h"

using PrHookFn = int (*)(int request, void* record);
using PrMoveFn = int (*)(int position);  // an absolute position in dots; non-zero when moved

// Family bits (prFamily).
enum : uint16_t {
  PR_FAM_PREVIEW = 0x1, PR_FAM_SYSTEM = 0x2, PR_FAM_PCL = 0x4, PR_FAM_BX = 0x10, PR_FAM_DESKJET = 0x20,
  PR_FAM_PAINTJET = 0x40, PR_FAM_DOT_MATRIX = 0x80, PR_FAM_POSTSCRIPT = 0x200, PR_FAM_PLAIN_TEXT = 0x8,
  PR_FAM_GP = 0x100, PR_FAM_DAISY = 0x400,
};

// Entries of the table: room for 16, each with its own family word.
enum : int { PR_DRIVERS = 16, PR_DRV_PREVIEW = 0, PR_DRV_WINDOWS = 1 };

struct PrDriverEntry {
  const char* dr_name;   // null: an empty entry
  PrHookFn dr_hook;      // null: the no-printer hook
  PrMoveFn dr_down;      // null: a move that does nothing
  PrMoveFn dr_across;
  uint16_t dr_family;    // 1 << index, except "windows" (the PostScript bit)
};

extern uint16_t prFamily;
extern PrMoveFn prMoveDown;
extern PrMoveFn prMoveAcross;

// The saved binding, fields in order.
struct PrDriverBinding {
  uint16_t db_family;
  PrHookFn db_hook;
  PrMoveFn db_down;
  PrMoveFn db_across;
};

// Binds the entry of that name (case ignored): 1; 0 when the table has no
// such entry, nothing changed.
int prDriverSelect(const char* name);
// The current binding in a new record; null (after the out-of-memory
// message) when memory ran out.
PrDriverBinding* prDriverSave();
// Puts the binding back and frees the record; null does nothing, and a null
// hook is bound as the no-printer hook.
void prDriverRestore(PrDriverBinding* binding);

// The table. An entry goes in at its index (0 to 15) with the family word
// given, or 1 << index when family is 0: 1, or 0 for an index out of range or
// a null name. Removing empties the entry; the reset puts back the program's
// own entries: "screen.pdv", "windows" and the printer families 2 to 10, as
// the printing start-up handed them in.
// prDriverOwnSet: the program's own entries, from index 0 (the drivers live
// above this folder, so the start-up gives them; the array stays the
// caller's); the table is reset to them. The same entries handed in again
// change nothing, so entries entered meanwhile stay. Until the first call the
// table is empty.
void prDriverOwnSet(const PrDriverEntry* entries, int count);
int prDriverEnter(int index, const char* name, PrHookFn hook, PrMoveFn down, PrMoveFn across, uint16_t family = 0);
void prDriverRemove(int index);
const PrDriverEntry* prDriverEntry(int index);
void prDriverTableReset();
// The binding of no driver: slot 9 the no-printer hook, moves that do
// nothing, family 0 (start-up and tests).
void prDriverUnbind();

// The font to print with for a font slot: the slot's font, or slot 0's when
// the slot is above 255, empty, or its font does not suit the job's
// orientation (or, in landscape, is a font-file font on a DeskJet or
// PaintJet).
PrFont* prSlotFont(int slot);
// Sends the duplex command of the job's paper (on or off as pp_duplex says),
// the landscape pair in landscape when there is one; prSendPair's result.
int prSendDuplex();
