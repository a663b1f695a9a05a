// The printer description: releasing it with everything it owns (shared
// width and translation tables by use count), the generic printer, the
// platform printer's stand-in description and the summary; the start-up
// wiring of slot 9 is print/printing.cpp's. A description is built whole or
// not at all: a failed allocation frees what was built and leaves the
// no-printer hook in slot 9.
#include "print/base/printer.h"

#include <cstring>
#include <initializer_list>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/base/fontfile.h"
#include "print/base/fontmatch.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/psfaces.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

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
    if (prCurFont == f) prCurFont = nullptr;
    prFontRelease(f);  // its own width table, and a scaled font's select pair
    memFree(&f);
  }
}

uint32_t prDescChanges;

intptr_t prDescFree(intptr_t value) {
  ++prDescChanges;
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

// A select pair whose on string is the text given; null when memory ran out.
static PrStrPair* prSelectPair(const char* text) {
  PrStrPair* p = static_cast<PrStrPair*>(memAllocZero(sizeof(PrStrPair)));
  if (p && !(p->ps_on = cstrFromText(text))) memFree(&p);
  return p;
}

// A scalable font of the platform printer (kind 2, 1 to 100 points) in
// design units of a thousandth of an em, offering the attribute word given:
// whole and tenth points in the normal width mode, or whole points in every
// width mode when the word names them all. Its select text is the PostScript
// name it prints in. Decorations count from
// the baseline: underlines below it, the strike-through above it.
PrFontDesc* prnPlatformFont(const char* name, const char* psName, uint16_t word, const PrPlatformMetrics& m,
                            const int16_t* widths) {
  PrFontDesc* f = static_cast<PrFontDesc*>(memAllocZero(sizeof(PrFontDesc) + sizeof(uint16_t)));
  if (!f) return nullptr;
  f->fd_kind = 2;
  std::strncpy(f->fd_name, name, sizeof f->fd_name - 1);
  f->fd_orient = 1;
  f->fd_size_rule = PR_SIZE_RANGE;
  f->fd_sizes[0] = 10;
  f->fd_sizes[1] = 1000;
  const bool everyWidth = (word & 0x000F) == 0x000F;
  f->fd_sizes[2] = everyWidth ? 10 : 1;
  f->fd_cell = f->fd_advance = m.cell;
  std::memcpy(f->fd_vmetrics, m.vm, sizeof f->fd_vmetrics);
  f->fd_ul_thick = f->fd_dul_thick = f->fd_strike_thick = m.ul_thick;
  f->fd_ul_pos = f->fd_dul_pos1 = m.ul_pos;
  f->fd_dul_pos2 = m.dul_pos2;
  f->fd_strike_pos = m.strike_pos;
  f->fd_nwords = 1;
  f->fd_words[0] = word;
  f->fd_attr1 = PrAttrList{1, 1, 1};
  if (everyWidth) f->fd_attr2 = f->fd_attr4 = f->fd_attr8 = PrAttrList{1, 1, 1};
  if (!(f->fd_select = prSelectPair(psName))) {
    prFontDescFree(f, 1);
    return nullptr;
  }
  if (widths) {
    f->fd_widths = static_cast<PrWidthTable*>(memAllocZero(sizeof(PrWidthTable)));
    if (!f->fd_widths) {
      prFontDescFree(f, 1);
      return nullptr;
    }
    f->fd_widths->wt_uses = 1;
    for (int c = 0; c < 256; ++c) f->fd_widths->wt_widths[c] = widths[c];
  }
  return f;
}

const PrPlatformFace prnPlatformFaces[4] = {
    {0xFC4F, "Helvetica-BoldOblique", "Courier-BoldOblique"},
    {0xF34F, "Helvetica-Oblique", "Courier-Oblique"},
    {0xFC2F, "Helvetica-Bold", "Courier-Bold"},
    {0xF32F, "Helvetica", "Courier"},
};

// The platform printer's fonts, newest first: the PostScript base faces,
// then the built-in family, which prints in Courier.
static PrFontDesc* prPlatformFonts() {
  PrFontDesc* list = nullptr;
  auto push = [&](PrFontDesc* f) {
    if (!f) return false;
    f->fd_next = list;
    list = f;
    return true;
  };
  auto failed = [&]() {
    while (PrFontDesc* f = list) {
      list = f->fd_next;
      prFontDescFree(f, 1);
    }
    return nullptr;
  };
  for (int i = PS_BASE_FACES - 1; i >= 0; --i) {
    const PsBaseFace& b = psBaseFaces[i];
    // base line, em, cell height, descent, 0, descent
    const uint16_t height = static_cast<uint16_t>(b.bf_ascent + b.bf_descent);
    const PrPlatformMetrics m{b.bf_cell, {b.bf_ascent, 1000, height, b.bf_descent, 0, b.bf_descent}, b.bf_ul_pos,
                              b.bf_ul_thick, static_cast<uint16_t>(b.bf_ul_pos + 2 * b.bf_ul_thick), 300};
    if (!push(prnPlatformFont(b.bf_family, b.bf_psname, b.bf_word, m, b.bf_widths))) return failed();
  }
  // The default face under the built-in family's name (byte 1): Courier,
  // a fixed pitch of 10 characters an inch at 12 points, in whole points
  // and every width mode, each posture and weight in its own Courier.
  const PrPlatformMetrics builtinMetrics{600, {800, 1000, 800, 200, 0, 0}, 100, 50, 180, 300};
  for (const PrPlatformFace& face : prnPlatformFaces)
    if (!push(prnPlatformFont("\x01", face.pf_courier, face.pf_word, builtinMetrics, nullptr))) return failed();
  return list;
}

const char* prnPlatformName() { return "CEPrint"; }

// The system printer's pages are PostScript handed to the spooler, which
// takes any page size: its one bin (code 8) feeds the usual sizes, each with
// margins of a quarter inch in both orientations, and any custom size. The
// codes are those of the paper size table.
const int16_t prnPlatformSizes[PRN_PLATFORM_SIZES] = {
    1,   // Letter
    5,   // Legal
    9,   // A4
    11,  // A5
    8,   // A3
    13,  // B5
    7,   // Executive
    20,  // Envelope 10
    27,  // Envelope DL
    28,  // Envelope C5
    37,  // Envelope Monarch
    34,  // Envelope B5
};

int prnPlatformPapers(PrPaperEntry** papers, PrBinEntry** bins, uint16_t* defPaper, uint16_t* defBin,
                      int16_t* custom) {
  *papers = nullptr;
  *bins = prBinOne(8);
  bool ok = *bins != nullptr;
  // Newest first: the list ends up in the table's order above.
  for (int i = PRN_PLATFORM_SIZES - 1; i >= 0 && ok; --i) {
    PrPaperEntry* e = prPaperOne(prnPlatformSizes[i], 8, 0.25);
    if (!(ok = e != nullptr)) break;
    e->pe_landscape = e->pe_portrait;
    e->pe_next = *papers;
    *papers = e;
  }
  if (!ok) {
    prPaperListFree(*papers);
    prBinListFree(*bins);
    *papers = nullptr;
    *bins = nullptr;
    return 0;
  }
  *defPaper = 1;
  *defBin = 8;
  *custom = 1;  // the system printer takes any size
  return 1;
}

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
  int16_t custom = 0;
  if (!prnPlatformPapers(&d->pd_papers, &d->pd_bins, &d->pd_def_paper, &d->pd_def_bin, &custom))
    return prDescFailed(d);
  if (!(d->pd_fonts = prPlatformFonts())) return prDescFailed(d);
  d->pd_cond_num = 3;  // condensed three fifths, expanded double
  d->pd_cond_den = 5;
  d->pd_exp_num = 2;
  d->pd_exp_den = 1;
  prTextOnly = 0;
  prGraphicsOk = 1;
  prColourPrinter = 0;
  prDescMakeCurrent(d, "windows");
  customPaperAllowed = custom;
  prFontFilesLoad();  // the outline fonts, and bitmap fonts made for this resolution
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
