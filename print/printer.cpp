// The printer hook's no-printer answer, the job flags, the summary, the port
// control and the platform printer's description. The description is made in
// memory from fixed values; its driver is the no-printer hook, which every
// request reaches through slot 9, so a print command ends at once with the
// "no printer" message instead of calling through an empty slot.
#include "print/printer.h"

#include <cstring>

#include "core/mem.h"
#include "print/job.h"
#include "supervisor/hooks.h"
#include "supervisor/msgshow.h"
#include "supervisor/paper.h"

PrinterDesc* prDesc;
int16_t prAbortFlag;
int16_t prStopFlag;
uint32_t prBusyMessage = PR_MSG_BUSY;
int16_t pvwActive;
int16_t customPaperAllowed;
int16_t prTextOnly, prGraphicsOk, prColourPrinter;

// ---------------------------------------------------------------------------
// The hook

int prNoPrinterHook(int, void*) {
  prAbortFlag = 1;
  return PR_NO_PRINTER;
}

int prHook(int request, void* record) {
  return moduleHooks.printer ? moduleHooks.printer(request, record) : PR_NO_PRINTER;
}

// ---------------------------------------------------------------------------
// Summary and port control

int prGetInfo(PrInfo* info) {
  if (!info) return 0;
  *info = PrInfo{};
  if (!prDesc) return 0;
  info->pi_paper = prDesc->pd_def_paper;
  info->pi_bin = prDesc->pd_def_bin;
  info->pi_vres = prDesc->pd_vres;
  info->pi_hres = prDesc->pd_hres;
  info->pi_hrule = prDesc->pd_hrule_dots;
  info->pi_vrule = prDesc->pd_vrule_dots;
  info->pi_name = prDesc->pd_name;
  return 1;
}

int prPortControl(int op) {
  switch (op) {
    case 0:
    case 2:
      prAbortFlag = prStopFlag = 0;
      prBusyMessage = op == 0 ? PR_MSG_BUSY : PR_MSG_BUSY_PLOT;
      return pvwActive;
    case 1: return pvwActive;
    case 3:
      prBusyMessage = PR_MSG_BUSY;
      return pvwActive;
    default:
      prAbortFlag = prStopFlag = 1;
      return msgError(PR_MSG_BAD_PORT_OP);
  }
}

// ---------------------------------------------------------------------------
// The description

static void prPaperListFree(PrPaperEntry* e) {
  while (e) {
    PrPaperEntry* next = e->pe_next;
    memFree(&e->pe_cmd);
    memFree(&e->pe_cmd_land);
    memFree(&e->pe_bins);
    memFree(&e);
    e = next;
  }
}

static void prBinListFree(PrBinEntry* e) {
  while (e) {
    PrBinEntry* next = e->be_next;
    memFree(&e->be_cmd);
    memFree(&e->be_cmd_after);
    memFree(&e);
    e = next;
  }
}

intptr_t prDescFree(intptr_t value) {
  if (!prDesc) return value;
  memFree(&prDesc->pd_name);
  prPaperListFree(prDesc->pd_papers);
  prBinListFree(prDesc->pd_bins);
  for (PrFont*& f : prDesc->pd_slots) memFree(&f);
  memFree(&prDesc);
  paperPrinter = PaperPrinter{};
  customPaperAllowed = 0;
  return value;
}

const char* prnPlatformName() { return "CEPrint"; }

// The platform's paper list holds one paper code, 8; the format list takes
// the paper codes of that list as the bins of one paper (letter, code 1) with
// margins of a quarter inch.
int prnPlatformDesc(const char* name) {
  prDescFree(0);
  PrinterDesc* d = static_cast<PrinterDesc*>(memAllocZero(sizeof(PrinterDesc)));
  PrPaperEntry* paper = static_cast<PrPaperEntry*>(memAllocZero(sizeof(PrPaperEntry)));
  PrBinEntry* bin = static_cast<PrBinEntry*>(memAllocZero(sizeof(PrBinEntry)));
  uint16_t* bins = static_cast<uint16_t*>(memAllocZero(sizeof(uint16_t)));
  char* copy = memStrDup(name ? name : prnPlatformName());
  if (!d || !paper || !bin || !bins || !copy) {
    memFree(&d);
    memFree(&paper);
    memFree(&bin);
    memFree(&bins);
    memFree(&copy);
    return 0;
  }
  prTextOnly = 0;
  prGraphicsOk = 1;
  prColourPrinter = 0;
  d->pd_name = copy;
  d->pd_orient = -1;
  d->pd_state = PRS_IDLE;
  d->pd_vres = d->pd_hres = 600;
  d->pd_hrule_dots = d->pd_vrule_dots = 2;
  d->pd_rast_vcell = d->pd_rast_vdot = d->pd_rast_hcell = d->pd_rast_hdot = 1;
  d->pd_cond_num = d->pd_cond_den = d->pd_exp_num = d->pd_exp_den = 1;
  bin->be_code = 8;
  bins[0] = 8;
  paper->pe_code = 1;
  paper->pe_nbins = 1;
  paper->pe_bins = bins;
  paper->pe_portrait.topIn = paper->pe_portrait.leftIn = 0.25;
  paper->pe_portrait.bottomIn = paper->pe_portrait.rightIn = 0.25;
  paper->pe_landscape = paper->pe_portrait;
  d->pd_papers = paper;
  d->pd_bins = bin;
  d->pd_def_bin = 8;
  d->pd_def_paper = 1;
  prDesc = d;
  prPaperDots();
  paperPrinter = PaperPrinter{1, d->pd_def_bin, d->pd_def_paper};
  customPaperAllowed = 0;
  // The platform printer has no driver here: the no-printer hook serves it.
  moduleHooks.printer = prNoPrinterHook;
  return 1;
}

// ---------------------------------------------------------------------------
// Start-up

void prPrinterSetUp() {
  if (!prnPlatformDesc(prnPlatformName())) moduleHooks.printer = prNoPrinterHook;
}

void prStandInInstall() {
  moduleHooks.printer = prNoPrinterHook;
  superPrint = SuperPrintCalls{prJobOpen, prJobOpenText, prJobClose, prTextOut, prCharOut, prGetInfo, prPortControl};
}
