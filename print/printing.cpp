// Printing's start-up: the driver table's own entries and the modules'
// printing table, filled from the folders below.
#include "print/printing.h"

#include "print/base/driver.h"
#include "print/base/fontmatch.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/base/printer.h"
#include "print/drivers/daisy.h"
#include "print/drivers/family.h"
#include "print/drivers/gp.h"
#include "print/drivers/headmove.h"
#include "print/drivers/postscript.h"
#include "print/drivers/raster.h"
#include "print/preview/preview.h"
#include "print/setup/dscedit.h"
#include "print/setup/fontmap.h"
#include "print/setup/fontpick.h"
#include "print/setup/mkfont.h"
#include "print/setup/picture.h"
#include "supervisor/base/printcalls.h"

namespace {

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

}  // namespace

void prPrinterSetUp() { prLoadPreferred(0); }

void prDriversInstall() { prDriverOwnSet(kOwnEntries, kOwnCount); }

void prPrintingInstall() {
  prDriversInstall();
  // The plot entry is the plotter's (print/plotter), which the wiring puts in.
  prDriverUnbind();  // slot 9: the no-printer hook until a printer is described
  superPrint = SuperPrintCalls{prJobOpen,     prJobOpenText, prJobClose,     prTextOut,  prCharOut,     prGetInfo,
                               prPortControl, prFontFind,    prFontRelease, prPrintCgm, prFontMapEdit,
                               pvwRun,        superPrint.plotCgm, prFontPick, prMakeFontCommand, dscEdit};
}
