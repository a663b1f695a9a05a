// The driver table and the binding of slot 9, the head moves and the family
// word; the font of a slot and the duplex command of the selected driver.
// The table's own entries: "screen.pdv" binds the print preview's hook;
// the plain-text printer binds the byte printers' hook; "windows" and
// "pstscrpt.pdv" bind the PostScript page hook; a family without routines
// binds the no-printer hook, never an empty slot.
#include "print/driver.h"

#include "core/mem.h"
#include "core/str.h"
#include "print/drivers/daisy.h"
#include "print/drivers/family.h"
#include "print/drivers/gp.h"
#include "print/drivers/headmove.h"
#include "print/drivers/postscript.h"
#include "print/hook.h"
#include "print/job.h"
#include "print/output.h"
#include "print/preview.h"
#include "print/raster/raster.h"
#include "supervisor/hooks.h"
#include "supervisor/paper.h"

uint16_t prFamily;

namespace {

int prMoveNothing(int) { return 0; }

// The program's own entries: the preview, the system printer and, where
// their family bits place them, the printer families a compiled description
// names. A family entry binds the no-printer hook until its driver enters
// its hook and head moves at the same index.
const PrDriverEntry kOwnEntries[] = {
    // Print preview: its head moves do nothing and answer 0.
    {"screen.pdv", pvwPrinterHook, pvwHeadMove, pvwHeadMove, PR_FAM_PREVIEW},
    // The system printer prints PostScript pages: family code treats it so.
    {"windows", psPageHook, nullptr, nullptr, PR_FAM_POSTSCRIPT},
    {"pcl_lasr.pdv", prFamilyHook, hpMoveDown, hpMoveAcross, PR_FAM_PCL},  // 2: PCL laser
    // 3: plain text, through the byte printers' hook with blank and line-feed moves
    {"ascii_pr.pdv", prFamilyHook, daMoveDown, daMoveAcross, PR_FAM_PLAIN_TEXT},
    {"bx_laser.pdv", prFamilyHook, hpMoveDown, hpMoveAcross, PR_FAM_BX},             // 4
    {"ink_mono.pdv", prFamilyHook, hpMoveDown, hpMoveAcross, PR_FAM_DESKJET},        // 5: monochrome ink jet
    {"ink_colr.pdv", prFamilyHook, hpMoveDown, hpMoveAcross, PR_FAM_PAINTJET},       // 6: colour ink jet
    {"dot_matr.pdv", prFamilyHook, daMoveDown, daMoveAcross, PR_FAM_DOT_MATRIX},     // 7
    {"gp_print.pdv", prFamilyHook, gpMoveDown, gpMoveAcross, PR_FAM_GP},             // 8
    {"pstscrpt.pdv", psPageHook, nullptr, nullptr, PR_FAM_POSTSCRIPT},               // 9
    {"d_wheel.pdv", prFamilyHook, dwMoveDown, dwMoveAcross, PR_FAM_DAISY},           // 10: daisy wheel
};
constexpr int kOwnCount = static_cast<int>(sizeof kOwnEntries / sizeof kOwnEntries[0]);

PrDriverEntry prDrivers[PR_DRIVERS] = {kOwnEntries[0], kOwnEntries[1], kOwnEntries[2], kOwnEntries[3],
                                       kOwnEntries[4], kOwnEntries[5], kOwnEntries[6], kOwnEntries[7],
                                       kOwnEntries[8], kOwnEntries[9], kOwnEntries[10]};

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
  for (int i = 0; i < kOwnCount; ++i) prDrivers[i] = kOwnEntries[i];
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
