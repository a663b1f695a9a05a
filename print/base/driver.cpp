// The driver table and the binding of slot 9, the head moves and the family
// word; the font of a slot and the duplex command of the selected driver.
// The table's own entries belong to the drivers above this folder, so the
// printing start-up hands them in (prDriverOwnSet); a family without
// routines binds the no-printer hook, never an empty slot.
#include "print/base/driver.h"

#include "core/mem.h"
#include "core/str.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/paper.h"

uint16_t prFamily;

namespace {

int prMoveNothing(int) { return 0; }

// The program's own entries as the start-up handed them in, and the table.
const PrDriverEntry* ownEntries;
int ownCount;
PrDriverEntry prDrivers[PR_DRIVERS];

// Binds the routines given, putting the safe ones in place of null.
void prBind(uint16_t family, PrHookFn hook, PrMoveFn down, PrMoveFn across) {
  prFamily = family;
  moduleHooks.printer = hook ? hook : prNoPrinterHook;
  prMoveDown = down ? down : prMoveNothing;
  prMoveAcross = across ? across : prMoveNothing;
}

}  // namespace

PrMoveFn prMoveDown = prMoveNothing;
PrMoveFn prMoveAcross = prMoveNothing;

int prDriverSelect(const char* name) {
  if (!name) return 0;
  for (const PrDriverEntry& e : prDrivers) {
    if (!e.dr_name || strCompareNoCase(e.dr_name, name) != 0) continue;
    prBind(e.dr_family, e.dr_hook, e.dr_down, e.dr_across);
    return 1;
  }
  return 0;
}

PrDriverBinding* prDriverSave() {
  PrDriverBinding* b = static_cast<PrDriverBinding*>(memAlloc(sizeof(PrDriverBinding)));
  if (b) *b = PrDriverBinding{prFamily, moduleHooks.printer, prMoveDown, prMoveAcross};
  return b;
}

void prDriverRestore(PrDriverBinding* b) {
  if (!b) return;
  prBind(b->db_family, b->db_hook, b->db_down, b->db_across);
  memFree(&b);
}

int prDriverEnter(int index, const char* name, PrHookFn hook, PrMoveFn down, PrMoveFn across, uint16_t family) {
  if (index < 0 || index >= PR_DRIVERS || !name) return 0;
  prDrivers[index] = PrDriverEntry{name, hook, down, across, family ? family : static_cast<uint16_t>(1u << index)};
  return 1;
}

void prDriverRemove(int index) {
  if (index >= 0 && index < PR_DRIVERS) prDrivers[index] = PrDriverEntry{};
}

const PrDriverEntry* prDriverEntry(int index) {
  return index >= 0 && index < PR_DRIVERS && prDrivers[index].dr_name ? &prDrivers[index] : nullptr;
}

void prDriverOwnSet(const PrDriverEntry* entries, int count) {
  const int n = entries && count > 0 ? (count < PR_DRIVERS ? count : PR_DRIVERS) : 0;
  if (entries == ownEntries && n == ownCount) return;  // handed in already: what was entered since stays
  ownEntries = entries;
  ownCount = n;
  prDriverTableReset();
}

void prDriverTableReset() {
  for (PrDriverEntry& e : prDrivers) e = PrDriverEntry{};
  for (int i = 0; i < ownCount; ++i) prDrivers[i] = ownEntries[i];
}

void prDriverUnbind() { prBind(0, nullptr, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// Services of the selected driver

PrFont* prSlotFont(int slot) {
  if (!prDesc) return nullptr;
  PrFont* f = slot >= 0 && slot < PR_SLOTS ? prDesc->pd_slots[slot] : nullptr;
  if (f) {
    const bool landscape = prDesc->pd_orient == PAPER_LANDSCAPE;
    if (landscape ? f->pf_orient == 1 : f->pf_orient == 2) f = nullptr;
    else if (landscape && (f->pf_kind == 5 || f->pf_kind == 6) && (prFamily & (PR_FAM_DESKJET | PR_FAM_PAINTJET)))
      f = nullptr;
  }
  return f ? f : prDesc->pd_slots[0];
}

int prSendDuplex() {
  if (!prDesc) return prSendPair(0, nullptr);
  const PrStrPair* pair = prDesc->pd_orient == PAPER_LANDSCAPE && prDesc->pd_duplex_land ? prDesc->pd_duplex_land
                                                                                        : prDesc->pd_duplex;
  return prSendPair(prCurPaper.pp_duplex ? 1 : 0, pair);
}
