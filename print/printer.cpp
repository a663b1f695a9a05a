// The printer description: releasing it with everything it owns (shared
// width and translation tables by use count), the generic printer, the
// platform printer's stand-in description, the summary, and the start-up
// wiring of slot 9. A description is built whole or not at all: a failed
// allocation frees what was built and leaves the no-printer hook in slot 9.
#include "print/printer.h"

#include <cstring>
#include <initializer_list>

#include "core/mem.h"
#include "print/driver.h"
#include "print/fontmatch.h"
#include "print/hook.h"
#include "print/job.h"
#include "print/output.h"
#include "supervisor/hooks.h"
#include "supervisor/msgshow.h"
#include "supervisor/paper.h"

PrinterDesc* prDesc;
int16_t pvwActive;
int16_t customPaperAllowed;
int16_t prTextOnly, prGraphicsOk, prColourPrinter;

// ---------------------------------------------------------------------------
// Counted strings

CStr* cstrNew(const void* bytes, int n) {
  if (n < 0 || n > 255) return nullptr;
  CStr* s = static_cast<CStr*>(memAlloc(static_cast<size_t>(n) + 2));
  if (!s) return nullptr;
  s[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(s + 1, bytes, static_cast<size_t>(n));
  s[n + 1] = 0;
  return s;
}

CStr* cstrFromText(const char* text) { return cstrNew(text, text ? static_cast<int>(std::strlen(text)) : 0); }

uint8_t* prXlatSelf() { return reinterpret_cast<uint8_t*>(uintptr_t{1}); }

// ---------------------------------------------------------------------------
// Releasing

void prWidthTableDrop(PrWidthTable* t) {
  if (t && --t->wt_uses <= 0) memFree(&t);
}

void prXlatTableDrop(PrXlatTable* t) {
  if (!t || --t->xt_uses > 0) return;
  for (uint8_t*& code : t->xt_codes)
    if (code && !prXlatIsSelf(code)) memFree(&code);
  memFree(&t);
}

void prCommandFree(PrCommand* c) {
  if (!c) return;
  memFree(&c->pc_prefix);
  memFree(&c->pc_suffix);
  memFree(&c);
}

void prStrPairFree(PrStrPair* p) {
  if (!p) return;
  memFree(&p->ps_on);
  memFree(&p->ps_off);
  memFree(&p);
}

void prFontDescFree(PrFontDesc* f, int freeRecord) {
  if (!f) return;
  prWidthTableDrop(f->fd_widths);
  f->fd_widths = nullptr;
  prXlatTableDrop(f->fd_xlat);
  f->fd_xlat = nullptr;
  memFree(&f->fd_size_list);
  prStrPairFree(f->fd_select);
  f->fd_select = nullptr;
  memFree(&f->fd_file);
  if (freeRecord) memFree(&f);
}

void prPaperListFree(PrPaperEntry* e) {
  while (e) {
    PrPaperEntry* next = e->pe_next;
    memFree(&e->pe_cmd);
    memFree(&e->pe_cmd_land);
    memFree(&e->pe_bins);
    memFree(&e);
    e = next;
  }
}

void prBinListFree(PrBinEntry* e) {
  while (e) {
    PrBinEntry* next = e->be_next;
    memFree(&e->be_cmd);
    memFree(&e->be_cmd_after);
    memFree(&e);
    e = next;
  }
}

void prSlotsRelease() {
  if (!prDesc) return;
  for (PrFont*& f : prDesc->pd_slots) {
    if (!f) continue;
    prFontRelease(f);
    memFree(&f);
  }
}

intptr_t prDescFree(intptr_t value) {
  PrinterDesc* d = prDesc;
  if (!d) return value;
  memFree(&d->pd_name);
  while (PrFontDesc* f = d->pd_fonts) {
    d->pd_fonts = f->fd_next;
    prFontDescFree(f, 1);
  }
  prPaperListFree(d->pd_papers);
  prBinListFree(d->pd_bins);
  memFree(&d->pd_init);
  memFree(&d->pd_eject);
  prStrPairFree(d->pd_orient_cmds);
  memFree(&d->pd_title);
  for (PrCommand* c : {d->pd_cmd_formlen, d->pd_cmd_vabs, d->pd_cmd_vrel, d->pd_cmd_pitch, d->pd_cmd_habs,
                       d->pd_cmd_hrel, d->pd_cmd_graphics, d->pd_cmd_grend})
    prCommandFree(c);
  for (PrStrPair* p : {d->pd_pair_item9, d->pd_underline, d->pd_dblunderline, d->pd_decor8000, d->pd_bold,
                       d->pd_weight800, d->pd_weight200, d->pd_pair_item27, d->pd_strike, d->pd_italic,
                       d->pd_pair_item29, d->pd_scale_cmd, d->pd_width1, d->pd_width2, d->pd_width4, d->pd_width8,
                       d->pd_duplex, d->pd_duplex_land, d->pd_altchar})
    prStrPairFree(p);
  if (d->pd_pens) {
    memFree(&d->pd_pens->pt_pens);
    memFree(&d->pd_pens);
  }
  if (d->pd_colour_cmds) {
    for (int i = 0; i < PR_COLOUR_PLANES; ++i) prStrPairFree(d->pd_colour_cmds[i]);
    memFree(&d->pd_colour_cmds);
  }
  memFree(&d->pd_gr_prefix);
  prSlotsRelease();
  memFree(&prDesc);
  paperPrinter = PaperPrinter{};
  customPaperAllowed = 0;
  return value;
}

// ---------------------------------------------------------------------------
// Building

namespace {

// One paper entry of the given code with the same margins on all four sides
// in portrait, fed by one bin.
PrPaperEntry* prPaperOne(int code, int bin, double margin) {
  PrPaperEntry* e = static_cast<PrPaperEntry*>(memAllocZero(sizeof(PrPaperEntry)));
  if (!e) return nullptr;
  e->pe_bins = static_cast<uint16_t*>(memAllocZero(sizeof(uint16_t)));
  if (!e->pe_bins) {
    memFree(&e);
    return nullptr;
  }
  e->pe_code = static_cast<int16_t>(code);
  e->pe_nbins = 1;
  e->pe_bins[0] = static_cast<uint16_t>(bin);
  e->pe_portrait.topIn = e->pe_portrait.leftIn = e->pe_portrait.bottomIn = e->pe_portrait.rightIn = margin;
  return e;
}

PrBinEntry* prBinOne(int code) {
  PrBinEntry* b = static_cast<PrBinEntry*>(memAllocZero(sizeof(PrBinEntry)));
  if (b) b->be_code = static_cast<int16_t>(code);
  return b;
}

// A new, zeroed description with the fields every description starts from.
PrinterDesc* prDescNew(const char* name, uint16_t dpi) {
  PrinterDesc* d = static_cast<PrinterDesc*>(memAllocZero(sizeof(PrinterDesc)));
  if (!d) return nullptr;
  if (!(d->pd_name = memStrDup(name))) {
    memFree(&d);
    return nullptr;
  }
  d->pd_kind = 10;
  d->pd_state = PRS_IDLE;
  d->pd_orient = -1;
  d->pd_vres = d->pd_hres = dpi;
  d->pd_hrule_dots = d->pd_vrule_dots = 2;
  d->pd_rast_vcell = d->pd_rast_vdot = d->pd_rast_hcell = d->pd_rast_hdot = 1;
  d->pd_cond_num = d->pd_cond_den = d->pd_exp_num = d->pd_exp_den = 1;
  return d;
}

// Makes d current with its papers in dots and the paper defaults known to
// the paper services; then binds the driver, or the no-printer hook with
// message 34878 when the driver table lacks it.
void prDescMakeCurrent(PrinterDesc* d, const char* driver) {
  prDesc = d;
  prPaperDots();
  paperPrinter = PaperPrinter{1, d->pd_def_bin, d->pd_def_paper};
  customPaperAllowed = d->pd_cmd_formlen != nullptr;
  if (!prDriverSelect(driver)) {
    msgError(PR_MSG_NO_DRIVER);
    moduleHooks.printer = prNoPrinterHook;
  }
}

// A build that ran out of memory: nothing is left and slot 9 answers "no
// printer".
int prDescFailed(PrinterDesc* d) {
  prDesc = d;
  prDescFree(0);
  moduleHooks.printer = prNoPrinterHook;
  return 0;
}

}  // namespace

int prGenericDesc() {
  prDescFree(0);
  prTextOnly = 1;
  prGraphicsOk = 0;
  prColourPrinter = 0;
  PrinterDesc* d = prDescNew("Plain text printer", 300);
  if (!d) return prDescFailed(nullptr);
  d->pd_yrel_margin = d->pd_xrel_margin = 1;
  if (!(d->pd_papers = prPaperOne(1, 4, 0.5))) return prDescFailed(d);
  d->pd_def_paper = 1;
  if (!(d->pd_bins = prBinOne(4))) return prDescFailed(d);
  d->pd_def_bin = 4;
  PrFontDesc* f = static_cast<PrFontDesc*>(memAllocZero(sizeof(PrFontDesc) + sizeof(uint16_t)));
  if (!f) return prDescFailed(d);
  d->pd_fonts = f;
  f->fd_kind = 1;
  f->fd_name[0] = 1;  // the built-in family
  f->fd_orient = 1;
  f->fd_size_rule = PR_SIZE_ONE;
  f->fd_sizes[0] = 120;
  f->fd_cell = f->fd_advance = 30;  // ten characters an inch
  f->fd_vmetrics[2] = 30;           // the character's height
  f->fd_xlate_kind = 8;
  f->fd_symset = 1;
  f->fd_attr1 = PrAttrList{1, 1, 1};
  f->fd_nwords = 1;
  f->fd_words[0] = FI_DEFAULT;
  static const uint8_t eject[] = {13, 12};
  if (!(d->pd_eject = cstrNew(eject, 2))) return prDescFailed(d);
  prDescMakeCurrent(d, "ascii_pr.pdv");
  return 1;
}

const char* prnPlatformName() { return "CEPrint"; }

// The platform's bin list holds one bin, code 8; its paper list takes that
// bin for one paper (letter, code 1) with margins of a quarter inch.
int prnPlatformDesc(const char* name) {
  prDescFree(0);
  PrinterDesc* d = prDescNew(name ? name : prnPlatformName(), 600);
  if (!d) return prDescFailed(nullptr);
  d->pd_orient = 3;
  d->pd_cr_resets_x = 1;
  d->pd_formlen_units = 1;
  d->pd_gr_pins = 8;
  d->pd_gr_interlace = 1;
  if (!(d->pd_pens = static_cast<PrPenTable*>(memAllocZero(sizeof(PrPenTable))))) return prDescFailed(d);
  d->pd_pens->pt_kind = 1;
  d->pd_pens->pt_count = PR_PENS;
  if (!(d->pd_pens->pt_pens = static_cast<uint16_t(*)[4]>(memAllocZero(PR_PENS * sizeof(uint16_t[4])))))
    return prDescFailed(d);
  for (int i = 0; i < PR_PENS; ++i) d->pd_pens->pt_pens[i][0] = 1;
  if (!(d->pd_papers = prPaperOne(1, 8, 0.25))) return prDescFailed(d);
  d->pd_papers->pe_landscape = d->pd_papers->pe_portrait;
  d->pd_def_paper = 1;
  if (!(d->pd_bins = prBinOne(8))) return prDescFailed(d);
  d->pd_def_bin = 8;
  prTextOnly = 0;
  prGraphicsOk = 1;
  prColourPrinter = 0;
  prDescMakeCurrent(d, "windows");
  return 1;
}

// ---------------------------------------------------------------------------
// The hook and the summary

int prHook(int request, void* record) {
  return moduleHooks.printer ? moduleHooks.printer(request, record) : PR_NO_PRINTER;
}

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

// ---------------------------------------------------------------------------
// Start-up

void prPrinterSetUp() {
  if (!prnPlatformDesc(prnPlatformName())) moduleHooks.printer = prNoPrinterHook;
}

void prPrintingInstall() {
  prDriverUnbind();  // slot 9: the no-printer hook until a printer is described
  superPrint = SuperPrintCalls{prJobOpen, prJobOpenText, prJobClose, prTextOut, prCharOut, prGetInfo, prPortControl};
}
