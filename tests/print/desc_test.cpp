// The printer description record and the driver table: the generic printer,
// releasing a description with everything it owns (shared width and
// translation tables, a whole record filled in every field, under the
// sanitizers), the binding of slot 9, the head moves and the family word,
// saving and restoring it, the font of a slot and the duplex command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "print/drivers/family.h"
#include "print/drivers/postscript.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/preview/preview.h"
#include "prrec_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

namespace {

class Descriptions : public PrintTest {
 protected:
  static std::string lastMessageIs(int n) { return msgGetText(n, nullptr); }
};

CStr* cs(const char* text) { return cstrFromText(text); }
PrStrPair* pair(const char* on, const char* off) {
  PrStrPair* p = static_cast<PrStrPair*>(memAllocZero(sizeof(PrStrPair)));
  p->ps_on = on ? cs(on) : nullptr;
  p->ps_off = off ? cs(off) : nullptr;
  return p;
}
PrCommand* command(const char* prefix, const char* suffix) {
  PrCommand* c = static_cast<PrCommand*>(memAllocZero(sizeof(PrCommand)));
  c->pc_prefix = cs(prefix);
  c->pc_suffix = cs(suffix);
  c->pc_encoding = 1;
  return c;
}
PrFontDesc* fontDesc(uint16_t id) {
  PrFontDesc* f = static_cast<PrFontDesc*>(memAllocZero(sizeof(PrFontDesc) + 2 * sizeof(uint16_t)));
  f->fd_id = id;
  f->fd_nwords = 2;
  return f;
}

TEST_F(Descriptions, TheGenericPrinter) {
  moduleHooks.printer = nullptr;
  ASSERT_EQ(prGenericDesc(), 1);
  ASSERT_NE(prDesc, nullptr);
  const PrinterDesc& d = *prDesc;
  EXPECT_EQ(d.pd_hres, 300);
  EXPECT_EQ(d.pd_vres, 300);
  EXPECT_EQ(d.pd_kind, 10);
  EXPECT_EQ(d.pd_orient, -1);
  EXPECT_EQ(d.pd_state, PRS_IDLE);
  EXPECT_EQ(d.pd_yrel_margin, 1);
  EXPECT_EQ(d.pd_xrel_margin, 1);
  EXPECT_STRNE(d.pd_name, "");
  // Paper 1 (letter) fed by bin 4, half-inch margins: 150 dots on every side.
  ASSERT_NE(d.pd_papers, nullptr);
  EXPECT_EQ(d.pd_papers->pe_next, nullptr);
  EXPECT_EQ(d.pd_papers->pe_code, 1);
  EXPECT_EQ(d.pd_papers->pe_width_dots, 2550);
  EXPECT_EQ(d.pd_papers->pe_height_dots, 3300);
  const PrMargins& m = d.pd_papers->pe_portrait;
  EXPECT_EQ(std::vector<int>({m.top, m.left, m.bottom, m.right}), std::vector<int>({150, 150, 150, 150}));
  ASSERT_EQ(d.pd_papers->pe_nbins, 1);
  EXPECT_EQ(d.pd_papers->pe_bins[0], 4);
  ASSERT_NE(d.pd_bins, nullptr);
  EXPECT_EQ(d.pd_bins->be_code, 4);
  EXPECT_EQ(d.pd_def_paper, 1);
  EXPECT_EQ(d.pd_def_bin, 4);
  EXPECT_EQ(std::vector<int>({d.pd_cond_num, d.pd_cond_den, d.pd_exp_num, d.pd_exp_den}),
            std::vector<int>({1, 1, 1, 1}));
  // One font: the built-in family at 12 points, 30 dots a character.
  ASSERT_NE(d.pd_fonts, nullptr);
  const PrFontDesc& f = *d.pd_fonts;
  EXPECT_EQ(f.fd_next, nullptr);
  EXPECT_EQ(f.fd_kind, 1);
  EXPECT_EQ(f.fd_name[0], 1);
  EXPECT_EQ(f.fd_orient, 1);
  EXPECT_EQ(f.fd_size_rule, PR_SIZE_ONE);
  EXPECT_EQ(f.fd_sizes[0], 120);
  EXPECT_EQ(f.fd_cell, 30);
  EXPECT_EQ(f.fd_xlate_kind, 8);
  EXPECT_EQ(f.fd_symset, 1);
  ASSERT_EQ(f.fd_attr1.al_count, 1);
  EXPECT_EQ(f.fd_words[f.fd_attr1.al_first - 1], 289);
  // The eject text carriage return, form feed; plain text only.
  ASSERT_NE(d.pd_eject, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.pd_eject), 4), std::string("\x02\r\f\0", 4));
  EXPECT_EQ(prTextOnly, 1);
  EXPECT_EQ(prGraphicsOk, 0);
  EXPECT_EQ(prColourPrinter, 0);
  // Its driver is the plain-text family's entry, bound to the byte
  // printers' hook: no message.
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(prFamily, 0x8);
  EXPECT_EQ(moduleHooks.printer, prFamilyHook);
  PrInfo info{};
  ASSERT_EQ(prGetInfo(&info), 1);
  EXPECT_EQ(info.pi_paper, 1);
  EXPECT_EQ(info.pi_bin, 4);
  EXPECT_EQ(paperPrinter.bin, 4);
  // With the driver in the table it is bound.
  PrRecorder rec(3, "ascii_pr.pdv");
  msgErrorCount = 0;
  ASSERT_EQ(prGenericDesc(), 1);
  EXPECT_EQ(msgErrorCount, 0);
  EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
  EXPECT_EQ(prFamily, 0x8);
}

TEST_F(Descriptions, ReleasingWithNoneLoadedReturnsItsArgument) {
  ASSERT_EQ(prDesc, nullptr);
  EXPECT_EQ(prDescFree(4711), 4711);
  ASSERT_EQ(prGenericDesc(), 1);
  EXPECT_EQ(prDescFree(-3), -3);
  EXPECT_EQ(prDesc, nullptr);
  EXPECT_EQ(paperPrinter.loaded, 0);
}

TEST_F(Descriptions, SharedWidthAndTranslationTables) {
  PrWidthTable* widths = static_cast<PrWidthTable*>(memAllocZero(sizeof(PrWidthTable)));
  PrXlatTable* xlat = static_cast<PrXlatTable*>(memAllocZero(sizeof(PrXlatTable)));
  widths->wt_uses = 2;
  xlat->xt_uses = 2;
  xlat->xt_codes[int{'a'}] = prXlatSelf();  // stands for itself: never freed
  static const uint8_t e[] = {2, 27, 'e'};
  xlat->xt_codes[int{'e'}] = static_cast<uint8_t*>(memAlloc(sizeof e));
  std::memcpy(xlat->xt_codes[int{'e'}], e, sizeof e);
  PrFontDesc* first = fontDesc(1);
  PrFontDesc* second = fontDesc(2);
  for (PrFontDesc* f : {first, second}) {
    f->fd_widths = widths;
    f->fd_xlat = xlat;
  }
  prFontDescFree(first, 1);
  EXPECT_EQ(widths->wt_uses, 1);
  EXPECT_EQ(xlat->xt_uses, 1);
  EXPECT_TRUE(prXlatIsSelf(xlat->xt_codes[int{'a'}]));
  // The second frees both (the sanitizers see a double free or a leak).
  prFontDescFree(second, 0);
  EXPECT_EQ(second->fd_widths, nullptr);
  EXPECT_EQ(second->fd_xlat, nullptr);
  memFree(&second);
}

// Every field that owns memory filled: the release leaves nothing behind.
TEST_F(Descriptions, AFullRecordFreesClean) {
  ASSERT_EQ(prGenericDesc(), 1);
  PrinterDesc* d = prDesc;
  d->pd_init = cs("init");
  d->pd_title = cs("title");
  d->pd_gr_prefix = cs("\x1b*");
  d->pd_orient_cmds = pair("port", "land");
  PrCommand** commands[] = {&d->pd_cmd_formlen, &d->pd_cmd_vabs, &d->pd_cmd_vrel, &d->pd_cmd_pitch,
                            &d->pd_cmd_habs,    &d->pd_cmd_hrel, &d->pd_cmd_graphics, &d->pd_cmd_grend};
  for (PrCommand** c : commands) *c = command("\x1b[", "H");
  PrStrPair** pairs[] = {&d->pd_pair_item9, &d->pd_underline, &d->pd_dblunderline, &d->pd_decor8000,
                         &d->pd_bold,       &d->pd_weight800, &d->pd_weight200,    &d->pd_pair_item27,
                         &d->pd_strike,     &d->pd_italic,    &d->pd_pair_item29,  &d->pd_scale_cmd,
                         &d->pd_width1,     &d->pd_width2,    &d->pd_width4,       &d->pd_width8,
                         &d->pd_duplex,     &d->pd_duplex_land, &d->pd_altchar};
  for (PrStrPair** p : pairs) *p = pair("on", nullptr);
  d->pd_pens = static_cast<PrPenTable*>(memAllocZero(sizeof(PrPenTable)));
  d->pd_pens->pt_pens = static_cast<uint16_t(*)[4]>(memAllocZero(PR_PENS * sizeof(uint16_t[4])));
  d->pd_colour_cmds = static_cast<PrStrPair**>(memAllocZero(PR_COLOUR_PLANES * sizeof(PrStrPair*)));
  d->pd_colour_cmds[0] = pair("cyan", "black");
  d->pd_colour_cmds[3] = pair(nullptr, "off");
  PrPaperEntry* paper = static_cast<PrPaperEntry*>(memAllocZero(sizeof(PrPaperEntry)));
  paper->pe_cmd = cs("A4");
  paper->pe_cmd_land = cs("A4L");
  paper->pe_bins = static_cast<uint16_t*>(memAllocZero(2 * sizeof(uint16_t)));
  paper->pe_nbins = 2;
  paper->pe_next = d->pd_papers;
  d->pd_papers = paper;
  PrBinEntry* bin = static_cast<PrBinEntry*>(memAllocZero(sizeof(PrBinEntry)));
  bin->be_cmd = cs("tray");
  bin->be_cmd_after = cs("after");
  bin->be_next = d->pd_bins;
  d->pd_bins = bin;
  PrFontDesc* f = fontDesc(7);
  f->fd_size_rule = PR_SIZE_LIST;
  f->fd_size_list = static_cast<uint16_t*>(memAllocZero(3 * sizeof(uint16_t)));
  f->fd_sizes[2] = 3;
  f->fd_select = pair("sel", "desel");
  f->fd_file = cs("font.fnt");
  f->fd_widths = static_cast<PrWidthTable*>(memAllocZero(sizeof(PrWidthTable)));
  f->fd_widths->wt_uses = 1;
  f->fd_xlat = static_cast<PrXlatTable*>(memAllocZero(sizeof(PrXlatTable)));
  f->fd_xlat->xt_uses = 1;
  f->fd_xlat->xt_codes[200] = static_cast<uint8_t*>(memAllocZero(3));
  f->fd_next = d->pd_fonts;
  d->pd_fonts = f;
  for (int slot : {0, 9, 255}) {
    d->pd_slots[slot] = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    d->pd_slots[slot]->pf_kind = 2;
    d->pd_slots[slot]->pf_widths = static_cast<int16_t*>(std::calloc(256, sizeof(int16_t)));  // owned by kind 2
  }
  EXPECT_EQ(prDescFree(1), 1);
  EXPECT_EQ(prDesc, nullptr);
}

// ---------------------------------------------------------------------------
// The driver table

int moveDown(int) { return 7; }
int moveAcross(int) { return 8; }

TEST_F(Descriptions, SelectingADriverBindsHookMovesAndFamily) {
  PrRecorder rec(4, "mine.pdv");
  EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
  EXPECT_EQ(prFamily, 0x10);
  EXPECT_EQ(prMoveDown(300), 1);
  EXPECT_EQ(rec.moves, std::vector<std::string>{"down 300"});
  // The name is compared without regard to case.
  ASSERT_EQ(prDriverSelect("SCREEN.PDV"), 1);
  EXPECT_EQ(prFamily, PR_FAM_PREVIEW);
  EXPECT_EQ(moduleHooks.printer, pvwPrinterHook);
  EXPECT_EQ(prMoveDown(300), 0);  // the preview's head moves do nothing
  EXPECT_EQ(prMoveAcross(300), 0);
  // An unknown name answers 0 and changes nothing.
  rec.bind();
  EXPECT_EQ(prDriverSelect("nothere.pdv"), 0);
  EXPECT_EQ(prDriverSelect(nullptr), 0);
  EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
  EXPECT_EQ(prFamily, 0x10);
  // "windows": the PostScript family's bit and page hook; with no device
  // and port to print to, a job answers "no printer".
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  EXPECT_EQ(prFamily, PR_FAM_POSTSCRIPT);
  EXPECT_EQ(moduleHooks.printer, psPageHook);
  EXPECT_EQ(prHook(PRQ_OPEN, nullptr), PR_NO_PRINTER);
  msgErrorCount = 0;
  EXPECT_EQ(prJobOpen(nullptr), -1);
  EXPECT_EQ(msgErrorCount, 1);
  EXPECT_EQ(msgLastText, lastMessageIs(PR_MSG_NO_PRINTER));
  // The table's bounds; an entry's own family word.
  EXPECT_EQ(prDriverEnter(16, "x.pdv", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prDriverEnter(-1, "x.pdv", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prDriverEnter(2, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(prDriverEnter(9, "pstscrpt.pdv", nullptr, moveDown, moveAcross), 1);
  ASSERT_EQ(prDriverSelect("pstscrpt.pdv"), 1);
  EXPECT_EQ(prFamily, 0x200);
  EXPECT_EQ(moduleHooks.printer, prNoPrinterHook);
  EXPECT_EQ(prMoveAcross(1), 8);
  // Without the "windows" entry the platform printer binds the no-printer hook.
  prDriverRemove(PR_DRV_WINDOWS);
  moduleHooks.printer = PrRecorder::hook;
  msgErrorCount = 0;
  ASSERT_EQ(prnPlatformDesc(nullptr), 1);
  EXPECT_EQ(msgLastText, lastMessageIs(PR_MSG_NO_DRIVER));
  EXPECT_EQ(moduleHooks.printer, prNoPrinterHook);
}

TEST_F(Descriptions, SaveSelectRestore) {
  PrRecorder rec(6, "ink.pdv");
  PrDriverBinding* saved = prDriverSave();
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(prDriverSelect("screen.pdv"), 1);
  EXPECT_EQ(prFamily, 1);
  prDriverRestore(saved);
  EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
  EXPECT_EQ(prFamily, 0x40);
  EXPECT_EQ(prMoveAcross(42), 1);
  EXPECT_EQ(rec.moves, std::vector<std::string>{"across 42"});
  // Restoring null is harmless; a binding whose hook is null binds the
  // no-printer hook, never an empty slot.
  prDriverRestore(nullptr);
  EXPECT_EQ(moduleHooks.printer, PrRecorder::hook);
  PrDriverBinding* empty = static_cast<PrDriverBinding*>(memAllocZero(sizeof(PrDriverBinding)));
  prDriverRestore(empty);
  EXPECT_EQ(moduleHooks.printer, prNoPrinterHook);
  EXPECT_EQ(prMoveDown(1), 0);
  EXPECT_EQ(prFamily, 0);
}

TEST_F(Descriptions, TheFontOfASlot) {
  ASSERT_EQ(prGenericDesc(), 1);
  PrFont* fonts[4] = {};
  const int16_t orient[4] = {3, 1, 2, 3};  // slot 0 any, 1 portrait only, 2 landscape only, 3 any
  const uint16_t kind[4] = {1, 1, 1, 5};   // slot 3 a font-file font
  for (int i = 0; i < 4; ++i) {
    fonts[i] = prDesc->pd_slots[i] = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    fonts[i]->pf_slot = static_cast<uint16_t>(i);
    fonts[i]->pf_orient = orient[i];
    fonts[i]->pf_kind = kind[i];
  }
  struct Case {
    int16_t jobOrient;
    uint16_t family;
    int slot;
    int want;  // the slot whose font answers
  } cases[] = {
      {3, 0x8000, 1, 1}, {3, 0x8000, 2, 0}, {4, 0x8000, 1, 0}, {4, 0x8000, 2, 2},
      {-1, 0x8000, 2, 0},  // not yet set counts as portrait
      {3, 0x8000, 200, 0}, {3, 0x8000, 256, 0}, {3, 0x8000, -1, 0},
      {4, 0x8000, 3, 3},   {4, PR_FAM_DESKJET, 3, 0}, {4, PR_FAM_PAINTJET, 3, 0}, {3, PR_FAM_DESKJET, 3, 3},
  };
  for (const Case& c : cases) {
    prDesc->pd_orient = c.jobOrient;
    prFamily = c.family;
    EXPECT_EQ(prSlotFont(c.slot), fonts[c.want]) << c.jobOrient << " " << c.family << " slot " << c.slot;
  }
  prDesc->pd_slots[0] = nullptr;
  EXPECT_EQ(prSlotFont(200), nullptr);
  prDesc->pd_slots[0] = fonts[0];
}

TEST_F(Descriptions, TheDuplexCommand) {
  ASSERT_EQ(prGenericDesc(), 1);
  PrCapturePort port;
  struct Case {
    bool landPair;
    int16_t orient, duplex;
    std::string sent;
  } cases[] = {
      {true, PAPER_LANDSCAPE, 1, "LON"}, {true, PAPER_LANDSCAPE, 0, "LOFF"}, {true, PAPER_PORTRAIT, 1, "ON"},
      {false, PAPER_LANDSCAPE, 1, "ON"}, {false, PAPER_PORTRAIT, 0, "OFF"},
  };
  for (const Case& c : cases) {
    prStrPairFree(prDesc->pd_duplex);
    prStrPairFree(prDesc->pd_duplex_land);
    prDesc->pd_duplex = pair("ON", "OFF");
    prDesc->pd_duplex_land = c.landPair ? pair("LON", "LOFF") : nullptr;
    prDesc->pd_orient = c.orient;
    prCurPaper.pp_duplex = c.duplex;
    port.bytes.clear();
    EXPECT_EQ(prSendDuplex(), 1);
    EXPECT_EQ(port.bytes, c.sent) << c.landPair << " " << c.orient << " " << c.duplex;
  }
  // A printer without duplex strings sends nothing.
  prStrPairFree(prDesc->pd_duplex);
  prDesc->pd_duplex = nullptr;
  prDesc->pd_orient = PAPER_PORTRAIT;
  port.bytes.clear();
  EXPECT_EQ(prSendDuplex(), 1);
  EXPECT_EQ(port.bytes, "");
}

}  // namespace
