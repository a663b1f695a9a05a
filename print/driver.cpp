// The driver table and the binding of slot 9, the head moves and the family
// word; the font of a slot and the duplex command of the selected driver.
// The table's own entries: "screen.pdv" binds the print preview's hook;
// "windows" has no routines until the PostScript page driver and binds the
// no-printer hook, never an empty slot.
#include "print/driver.h"

#include "core/mem.h"
#include "core/str.h"
#include "print/hook.h"
#include "print/job.h"
#include "print/output.h"
#include "print/preview.h"
#include "supervisor/hooks.h"
#include "supervisor/paper.h"

uint16_t prFamily;

namespace {

int prMoveNothing(int) { return 0; }

const PrDriverEntry kOwnEntries[2] = {
    // Print preview: its head moves do nothing and answer 0.
    {"screen.pdv", pvwPrinterHook, pvwHeadMove, pvwHeadMove, PR_FAM_PREVIEW},
    // The system printer prints PostScript pages: family code treats it so.
    {"windows", nullptr, nullptr, nullptr, PR_FAM_POSTSCRIPT},
};

PrDriverEntry prDrivers[PR_DRIVERS] = {kOwnEntries[0], kOwnEntries[1]};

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

void prDriverTableReset() {
  for (PrDriverEntry& e : prDrivers) e = PrDriverEntry{};
  prDrivers[PR_DRV_PREVIEW] = kOwnEntries[0];
  prDrivers[PR_DRV_WINDOWS] = kOwnEntries[1];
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
