// Compiled printer descriptions: reading a stream into the printer record
// (item effects, fonts and shared tables, the order rules and every refusal),
// the graphics set-up, the directories over the installed descriptions, the
// compiler's item lists and its writer (round trips of every installed
// description), code notation, and the road from the hardware preferences'
// device list to a described printer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "print/base/driver.h"
#include "print/setup/dsccomp.h"
#include "print/setup/dscedit.h"
#include "print/base/dscread.h"
#include "print/setup/hdwpref.h"
#include "print/setup/picture.h"
#include "prrec_support.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "../common/user_library.h"

namespace {

// A description stream made by hand, value by value.
struct DscBytes {
  std::vector<uint8_t> b{1};
  DscBytes& w(int v) {
    uint8_t x[2];
    memPutShort(x, v);
    b.insert(b.end(), x, x + 2);
    return *this;
  }
  DscBytes& t(const std::string& s) {
    w(static_cast<int>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  DscBytes& d(double v) {
    uint8_t x[8];
    memPutDouble(x, v);
    b.insert(b.end(), x, x + 8);
    return *this;
  }
  // A numeric command run at base: prefix, encoding, width, suffix, bias, step.
  DscBytes& cmd(int base, const std::string& prefix) {
    return w(base).t(prefix).w(base + 1).w(1).w(base + 2).w(0).w(base + 5).t("").w(base + 6).w(0).w(base + 7).w(0);
  }
  DscBytes& end() { return w(9999); }
};

// The smallest loadable printer: a driver, a resolution and one font.
DscBytes dscBase(const char* driver = "ascii_pr.pdv") {
  DscBytes s;
  s.w(7).w(0).t(driver).w(50).w(300).w(51).w(300).w(201).w(1).w(202).w(1).w(5299);
  return s;
}

std::string dscMsg(int n) { return msgGetText(n, nullptr); }
std::string dscMsgWith(int n, int value) {
  char out[256];
  std::snprintf(out, sizeof out, msgGetText(n, nullptr), value);
  return out;
}

int dscLoadStream(const DscBytes& s) { return prDescLoadBytes(s.b.data(), s.b.size()); }

class DscRead : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    dscResPath = KORVE_BUILD_ROOT "/resource/kp_res.qrf";
    for (auto& n : prSuppNames) n[0] = '\0';
  }
  void TearDown() override {
    for (auto& n : prSuppNames) n[0] = '\0';
    prPrefDescName[0] = '\0';
    dscFreeAll();
    PrintTest::TearDown();
  }
};

std::vector<uint8_t> dscMemberBytes(const char* name, int type) {
  FileRec f;
  std::vector<uint8_t> bytes;
  if (!prDescOpen(name, type, &f)) return bytes;
  bytes.resize(static_cast<size_t>(f.size));
  fileRead(f.size, bytes.data(), &f);
  fileClose(&f);
  return bytes;
}

TEST_F(DscRead, PrinterClassFromItem3) {
  struct Case {
    std::vector<int> words;
    int kind;
  } cases[] = {{{3, 0}, 5}, {{3, 1}, 4}, {{3, 2}, 5}, {{3, 3}, 6}, {{3, 4}, 7}, {{3, 5}, 8}, {{3, 6}, 5},
               {{3, 7}, 9}, {{3, 9}, 5}, {{3, -1}, 5}, {{1}, 1},    {{2}, 3},    {{7}, 10},   {{0}, 10}};
  for (const Case& c : cases) {
    DscBytes s = dscBase("pcl_lasr.pdv");
    s.w(3);
    for (int v : c.words) s.w(v);
    ASSERT_EQ(dscLoadStream(s.end()), 1) << c.words[0];
    EXPECT_EQ(prDesc->pd_kind, c.kind) << c.words[0] << " " << (c.words.size() > 1 ? c.words[1] : -99);
  }
}

TEST_F(DscRead, WordsPairsCommandsAndDefaults) {
  DscBytes s = dscBase("pcl_lasr.pdv");
  s.w(13).w(0).w(33).w(0).w(32).w(3).w(64).w(0).w(66).w(4).w(5).w(0).w(6).w(4).w(82).w(3).w(53).w(-1);
  s.w(24).t("\x1b" "B").t("").w(26).t("").t("").w(2).t("Laser").w(1).t("A laser").w(2001).t("\f");
  s.cmd(1071, "\x1b&l").cmd(1001, "\x1b&a");
  ASSERT_EQ(dscLoadStream(s.end()), 1);
  const PrinterDesc* d = prDesc;
  EXPECT_EQ(d->pd_cond_num, 1);  // a zero keeps the default
  EXPECT_EQ(d->pd_cond_den, 1);
  EXPECT_EQ(d->pd_exp_num, 1);   // set, but its denominator was not: both become 1
  EXPECT_EQ(d->pd_exp_den, 1);
  EXPECT_EQ(d->pd_rast_vcell, 1);
  EXPECT_EQ(d->pd_rast_hcell, 4);
  EXPECT_EQ(d->pd_def_paper, prSysDefaultPaper);
  EXPECT_EQ(d->pd_def_bin, 4);
  EXPECT_EQ(d->pd_hrule_dots, 3);
  EXPECT_EQ(d->pd_yrel_margin, -1);
  ASSERT_NE(d->pd_bold, nullptr);
  EXPECT_EQ(cstrLen(d->pd_bold->ps_on), 2);
  EXPECT_EQ(d->pd_bold->ps_off, nullptr);
  EXPECT_EQ(d->pd_strike, nullptr);  // both texts empty: no pair
  EXPECT_STREQ(d->pd_name, "Laser");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cstrBytes(d->pd_title)), 7), "A laser");
  ASSERT_NE(d->pd_cmd_formlen, nullptr);
  EXPECT_EQ(d->pd_cmd_formlen->pc_encoding, 1);
  EXPECT_EQ(customPaperAllowed, 1);
  EXPECT_EQ(prTextOnly, 0);
  EXPECT_EQ(prFamily, PR_FAM_PCL);
}

// A width table that gives every printable code (32 to 255) one width is a
// fixed font described with a table: the load drops it and the font takes
// that width as its advance when it has none; any other table stays.
TEST_F(DscRead, AWidthTableOfOneWidthMakesAFixedFont) {
  struct Case {
    const char* what;
    int advance;     // item 231 (and 230)
    int odd;         // a code whose width differs from 30 (0: none)
    int width;       // every other printable width
    bool fixed;      // the table is dropped
    int advanceAfter;
  } cases[] = {
      {"one width, no advance", 0, 0, 30, true, 30},
      {"one width, an advance of its own", 25, 0, 30, true, 25},
      {"a wider character", 0, 200, 30, false, 0},
      {"a control code's width is not looked at", 0, 31, 30, true, 30},
      {"no widths at all", 0, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DscBytes s;
    s.w(7).w(0).t("pcl_lasr.pdv").w(50).w(300).w(51).w(300);
    for (int id : {1, 2}) s.w(201).w(id).w(230).w(c.advance).w(231).w(c.advance).w(212).w(10).w(5299);
    s.w(301).w(2).w(1).w(2).w(302);  // both fonts share the table
    for (int code = 0; code < 256; ++code) s.w(code == c.odd ? 31 : code < 32 ? 0 : c.width);
    ASSERT_EQ(dscLoadStream(s.end()), 1) << msgLastError;
    for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) {
      EXPECT_EQ(f->fd_widths == nullptr, c.fixed) << f->fd_id;
      EXPECT_EQ(f->fd_advance, c.advanceAfter) << f->fd_id;
    }
    prDescFree(0);
  }
}

TEST_F(DscRead, FontsNumbersSizesAndSharedTables) {
  DscBytes s;
  s.w(7).w(0).t("pcl_lasr.pdv").w(50).w(300).w(51).w(300);
  s.w(201).w(7).w(203).t("First").w(5299);
  s.w(201).w(7).w(203).t("A face name longer than thirty-one").w(212).w(5).w(252).w(2).w(289).w(290).w(5299);
  s.w(201).w(-1).w(206).t("x").t("y").w(5299);  // dropped, its pair with it
  s.w(201).w(3).w(202).w(1).w(204).w(1).w(1).w(-1).w(212).w(5).w(5299);
  s.w(201).w(5).w(204).w(1).w(3).w(100).w(120).w(140).w(5299);
  s.w(201).w(6).w(204).w(2).w(40).w(720).w(10).w(212).w(7).w(5299);
  s.w(301).w(2).w(3).w(4).w(302);
  for (int c = 0; c < 256; ++c) s.w(c == 0xC7 ? 77 : c == 32 ? 5 : c);
  s.w(301).w(1).w(6).w(302);
  for (int c = 0; c < 256; ++c) s.w(c == 32 ? 9 : 1);
  s.w(401).w(1).w(7).w(402);
  for (int c = 0; c < 256; ++c) s.t(c == 65 ? std::string("\x1b" "A") : c == 66 ? std::string("\x01") : std::string());
  msgErrorCount = 0;
  ASSERT_EQ(dscLoadStream(s.end()), 1) << msgLastError;
  EXPECT_EQ(msgErrorCount, 1);
  EXPECT_EQ(msgLastError, dscMsgWith(PR_MSG_NO_FONT_NUMBER, 4));
  std::vector<int> ids;
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) ids.push_back(f->fd_id);
  EXPECT_EQ(ids, (std::vector<int>{6, 5, 3, 7}));
  const PrFontDesc* f6 = prDesc->pd_fonts;
  const PrFontDesc* f5 = f6->fd_next;
  const PrFontDesc* f3 = f5->fd_next;
  const PrFontDesc* f7 = f3->fd_next;
  // The later font 7 replaced the earlier; the name keeps 31 characters.
  EXPECT_EQ(std::string(f7->fd_name), std::string("A face name longer than thirty-one").substr(0, 31));
  ASSERT_EQ(f7->fd_nwords, 2);
  EXPECT_EQ(f7->fd_attr1.al_count, 2);
  EXPECT_EQ(f7->fd_attr1.al_first, 1);
  EXPECT_EQ(f7->fd_words[1], 290);
  ASSERT_NE(f7->fd_xlat, nullptr);
  EXPECT_EQ(f7->fd_xlat->xt_uses, 1);
  EXPECT_EQ(f7->fd_xlat->xt_codes[64], nullptr);
  EXPECT_TRUE(prXlatIsSelf(f7->fd_xlat->xt_codes[66]));
  EXPECT_EQ(f7->fd_xlat->xt_codes[65][0], 2);
  EXPECT_EQ(f7->fd_xlat->xt_codes[65][2], 'A');
  // A single size 0xFFFF of a kind-1 font: scalable from 10 to 1000.
  EXPECT_EQ(f3->fd_size_rule, PR_SIZE_RANGE);
  EXPECT_EQ(f3->fd_kind, 8);
  EXPECT_EQ(f3->fd_sizes[0], 10);
  EXPECT_EQ(f3->fd_sizes[1], 1000);
  EXPECT_EQ(f3->fd_sizes[2], 1);
  ASSERT_EQ(f5->fd_size_rule, PR_SIZE_LIST);
  EXPECT_EQ(f5->fd_sizes[2], 3);
  EXPECT_EQ(f5->fd_size_list[2], 140);
  EXPECT_EQ(f6->fd_size_rule, 2);
  EXPECT_EQ(f6->fd_sizes[1], 720);
  // Fonts 3 and 4 share a table, font 4 is missing: font 3 holds it alone.
  ASSERT_NE(f3->fd_widths, nullptr);
  EXPECT_EQ(f3->fd_widths->wt_uses, 1);
  // Translation kind 5: code 0x80 stands for 0xC7; a code kind 5 prints as a
  // blank takes the blank's width; kind 7: every upper code the blank's.
  EXPECT_EQ(f3->fd_widths->wt_widths[0x80], 77);
  EXPECT_EQ(f3->fd_widths->wt_widths[0x9E], 5);
  EXPECT_EQ(f3->fd_widths->wt_widths[0x7F], 0x7F);
  EXPECT_EQ(f6->fd_widths->wt_widths[0xFF], 9);
  EXPECT_EQ(f6->fd_widths->wt_widths[0x41], 1);
}

TEST_F(DscRead, PapersBinsAndPens) {
  DscBytes s = dscBase("ink_colr.pdv");
  s.w(500).w(1).w(501).w(1).w(502).t("a").t("b").w(500).w(4);
  s.w(550).w(9).w(551).w(2).w(1).w(4).w(552).d(0.5).d(0.25).d(0.5).d(0.25).w(554).t("\x1b" "&l26A");
  s.w(70).w(1).w(71);
  for (int i = 0; i < 16; ++i) s.w(i);
  s.w(76).t("c").t("");
  ASSERT_EQ(dscLoadStream(s.end()), 1) << msgLastError;
  const PrinterDesc* d = prDesc;
  ASSERT_NE(d->pd_bins, nullptr);
  EXPECT_EQ(d->pd_bins->be_code, 4);
  EXPECT_EQ(d->pd_bins->be_next->be_paper_cmd, 1);
  EXPECT_EQ(cstrLen(d->pd_bins->be_next->be_cmd_after), 1);
  ASSERT_NE(d->pd_papers, nullptr);
  EXPECT_EQ(d->pd_papers->pe_nbins, 2);
  EXPECT_EQ(d->pd_papers->pe_bins[1], 4);
  EXPECT_DOUBLE_EQ(d->pd_papers->pe_portrait.leftIn, 0.25);
  EXPECT_EQ(d->pd_papers->pe_portrait.left, 75);  // worked out in dots at load
  EXPECT_EQ(d->pd_pens->pt_kind, 4);
  EXPECT_EQ(d->pd_pens->pt_pens[5][0], 5);
  EXPECT_EQ(d->pd_pens->pt_pens[5][1], 0);
  EXPECT_EQ(prColourPrinter, 1);
  ASSERT_NE(d->pd_colour_cmds[1], nullptr);
  EXPECT_EQ(d->pd_colour_cmds[0], nullptr);
  // The colour ink-jet driver sets graphics up without a graphics command.
  EXPECT_EQ(prGraphicsOk, 1);
  EXPECT_EQ(prFamily, PR_FAM_PAINTJET);
}

TEST_F(DscRead, UnreadableStreamsLeaveNoDescription) {
  struct Case {
    const char* what;
    DscBytes s;
  };
  std::vector<Case> cases;
  cases.push_back({"a driver name of 261 bytes", DscBytes()});
  cases.back().s.w(7).w(0).t(std::string(261, 'd')).w(50).w(300).w(51).w(300).w(201).w(1).w(5299).end();
  cases.push_back({"no end item", dscBase()});
  cases.push_back({"a text of 256 bytes", dscBase()});
  cases.back().s.w(1).t(std::string(256, 't')).end();
  cases.push_back({"301 not followed by 302", dscBase()});
  cases.back().s.w(301).w(1).w(1).w(303).end();
  cases.push_back({"552 before any 551", dscBase()});
  cases.back().s.w(550).w(1).w(552).d(0).d(0).d(0).d(0).end();
  cases.push_back({"554 before any 551", dscBase()});
  cases.back().s.w(554).t("x").end();
  cases.push_back({"501 before any 500", dscBase()});
  cases.back().s.w(501).w(1).end();
  cases.push_back({"502 before any 500", dscBase()});
  cases.back().s.w(502).t("").t("").end();
  cases.push_back({"71 before 70", dscBase()});
  cases.back().s.w(71);
  for (int i = 0; i < 16; ++i) cases.back().s.w(1);
  cases.back().s.end();
  cases.push_back({"75 before 70", dscBase()});
  cases.back().s.w(75).t("").t("").end();
  cases.push_back({"an unknown item", dscBase()});
  cases.back().s.w(8).w(0).end();
  cases.push_back({"no font", DscBytes()});
  cases.back().s.w(7).w(0).t("ascii_pr.pdv").w(50).w(300).w(51).w(300).end();
  cases.push_back({"no resolution", DscBytes()});
  cases.back().s.w(7).w(0).t("ascii_pr.pdv").w(50).w(300).w(201).w(1).w(5299).end();
  cases.push_back({"a driver the table lacks", dscBase("lsr_2700.pdv")});
  cases.back().s.end();
  cases.push_back({"a paper counting more bins than the stream holds", dscBase()});
  cases.back().s.w(550).w(1).w(551).w(30000).w(1).end();
  cases.push_back({"empty", DscBytes()});
  cases.back().s.b.clear();
  for (const Case& c : cases) {
    msgLastError[0] = '\0';
    EXPECT_EQ(dscLoadStream(c.s), 0) << c.what;
    EXPECT_EQ(prDesc, nullptr) << c.what;
    EXPECT_EQ(msgLastError, dscMsg(PR_MSG_BAD_DESC)) << c.what;
    EXPECT_EQ(moduleHooks.printer, prNoPrinterHook) << c.what;
  }
}

TEST_F(DscRead, GraphicsSetUp) {
  // A graphics command with no data bits: loaded, 34909, no byte count.
  DscBytes s = dscBase("dot_matr.pdv");
  s.w(3).w(2).w(54).w(24).w(52).w(1).w(56).w(0).w(0).cmd(1051, "\x1b*");
  msgErrorCount = 0;
  ASSERT_EQ(dscLoadStream(s.end()), 1);
  EXPECT_EQ(msgLastError, dscMsg(PR_MSG_BAD_GRAPHICS));
  EXPECT_EQ(prDesc->pd_gr_bytes, 0);
  EXPECT_EQ(prDesc->pd_gr_band, 24);
  // 24 pins, interlace 1, 8 bits: a band of 24 rows, 3 bytes a column;
  // alternate dots make the masks 0x55 and 0xAA.
  for (int alt : {0, 1}) {
    DscBytes g = dscBase("dot_matr.pdv");
    g.w(3).w(1).w(54).w(24).w(52).w(1).w(56).w(8).w(59).w(alt).cmd(1051, "\x1b*");
    ASSERT_EQ(dscLoadStream(g.end()), 1);
    EXPECT_EQ(prGraphicsOk, 1);
    EXPECT_EQ(prDesc->pd_gr_band, 24);
    EXPECT_EQ(prDesc->pd_gr_bytes, 3);
    EXPECT_EQ(prDesc->pd_gr_mask1, alt ? 0x55 : 0xFF);
    EXPECT_EQ(prDesc->pd_gr_mask2, alt ? 0xAA : 0xFF);
  }
  // A pin printer without pins: 34909, no graphics.
  DscBytes p = dscBase("dot_matr.pdv");
  p.w(3).w(1).w(56).w(8).cmd(1051, "\x1b*");
  ASSERT_EQ(dscLoadStream(p.end()), 1);
  EXPECT_EQ(msgLastError, dscMsg(PR_MSG_BAD_GRAPHICS));
  EXPECT_EQ(prGraphicsOk, 0);
  // The plain-text driver never sets graphics up.
  DscBytes t = dscBase();
  ASSERT_EQ(dscLoadStream(t.cmd(1051, "x").end()), 1);
  EXPECT_EQ(prTextOnly, 1);
  EXPECT_EQ(prGraphicsOk, 0);
}

TEST_F(DscRead, SupplementsMergeOrFailTheLoad) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  std::vector<uint8_t> pcl = dscMemberBytes("pcl300.cpd", 8);
  ASSERT_FALSE(pcl.empty());
  std::snprintf(prSuppNames[1], sizeof prSuppNames[1], "extra.ccd");
  ASSERT_EQ(prDescLoadBytes(pcl.data(), pcl.size()), 1) << msgLastError;
  std::set<int> ids;  // the description's fonts (the font files add theirs)
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next)
    if (f->fd_id) ids.insert(f->fd_id);
  EXPECT_EQ(ids, (std::set<int>{1, 2, 20, 21}));
  EXPECT_EQ(prFamily, PR_FAM_PCL);
  // A missing set: 34916, then the load fails with 34918.
  std::snprintf(prSuppNames[2], sizeof prSuppNames[2], "nosuch.ccd");
  msgErrorCount = 0;
  EXPECT_EQ(prDescLoadBytes(pcl.data(), pcl.size()), 0);
  EXPECT_EQ(msgErrorCount, 2);
  EXPECT_EQ(msgLastError, dscMsg(PR_MSG_BAD_DESC));
  EXPECT_EQ(prDesc, nullptr);
}

TEST_F(DscRead, EveryInstalledDescriptionLoadsAndRoundTrips) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  ResLibEntry* list = resLibFind("*.*", 8, 2);
  int printers = 0;
  for (ResLibEntry* m = list; m; m = m->next, ++printers) {
    std::vector<uint8_t> bytes = dscMemberBytes(m->name, 8);
    FileRec f;
    ASSERT_EQ(prDescOpen(m->name, 8, &f), 1) << m->name;
    EXPECT_EQ(prDescLoad(&f), 1) << m->name << ": " << msgLastError;
    ASSERT_EQ(dscLoadBytes(bytes.data(), bytes.size()), 1) << m->name << ": " << msgLastError;
    std::vector<uint8_t> again;
    ASSERT_EQ(dscStreamBytes(dscLists, dscForms(), dscFormatByte, again), 0) << m->name;
    EXPECT_EQ(again, bytes) << m->name;
  }
  resLibFreeList(list);
  EXPECT_EQ(printers, 13);
  std::vector<uint8_t> extra = dscMemberBytes("extra.ccd", 9);
  ASSERT_EQ(dscLoadBytes(extra.data(), extra.size()), 1);
  std::vector<uint8_t> again;
  ASSERT_EQ(dscStreamBytes(dscLists, dscForms(), dscFormatByte, again), 0);
  EXPECT_EQ(again, extra);
  // The PCL laser: the main list plus two fonts, two bins, three papers and
  // the width table of its proportional font (the fixed one has none).
  std::vector<uint8_t> pcl = dscMemberBytes("pcl300.cpd", 8);
  ASSERT_EQ(dscLoad("pcl300.cpd"), 1);
  EXPECT_EQ(dscIsPrinter, 1);
  EXPECT_STREQ(dscName, "pcl300");
  EXPECT_EQ(dscLists.groups[DSC_G_FONTS].size(), 2u);
  EXPECT_EQ(dscLists.groups[DSC_G_BINS].size(), 2u);
  EXPECT_EQ(dscLists.groups[DSC_G_PAPERS].size(), 3u);
  EXPECT_EQ(dscLists.groups[DSC_G_WIDTHS].size(), 1u);
  EXPECT_TRUE(dscSlotFind(dscLists.main, 50)->ds_set);
  EXPECT_EQ(dscLoad("extra.ccd"), 1);
  EXPECT_EQ(dscIsPrinter, 0);
}

TEST_F(DscRead, CompilerReadingAndWritingRefusals) {
  // An id the form table lacks reads with its first row: 35074 and the id.
  DscBytes s;
  s.w(2).t("x").w(8).w(0).end();
  EXPECT_EQ(dscLoadBytes(s.b.data(), s.b.size()), 0);
  EXPECT_EQ(msgLastError, dscMsgWith(DSC_MSG_UNKNOWN, 8));
  EXPECT_TRUE(dscLists.main.empty());
  // A stream that ends early.
  DscBytes cut;
  cut.w(2).t("x");
  EXPECT_EQ(dscLoadBytes(cut.b.data(), cut.b.size()), 0);
  EXPECT_EQ(msgLastError, dscMsg(PR_MSG_BAD_DESC));
  // A value over 1995 bytes: 35076 with the id, the value keeps its shorter form.
  std::vector<uint8_t> value(1990, 'a');
  const uint8_t more[10] = {};
  EXPECT_EQ(dscValueAppend(value, 2000, more, 5), 1);
  EXPECT_EQ(dscValueAppend(value, 2000, more, 1), 0);
  EXPECT_EQ(value.size(), 1995u);
  EXPECT_EQ(msgLastError, dscMsgWith(DSC_MSG_TOO_LONG, 2000));
  // Texts no reader takes are never written: a counted text of 256 bytes,
  // a driver name over 260.
  DscBytes ok;
  ok.w(2).t("ok").end();
  ASSERT_EQ(dscLoadBytes(ok.b.data(), ok.b.size()), 1);
  DscSlot* title = dscSlotFind(dscLists.main, 1);
  title->ds_set = true;
  title->ds_value.assign(2, 0);
  memPutShort(title->ds_value.data(), 256);
  title->ds_value.resize(258, 'x');
  std::vector<uint8_t> out{9};
  EXPECT_EQ(dscStreamBytes(dscLists, dscForms(), 1, out), 1);
  EXPECT_TRUE(out.empty());
  int asked = 0;
  auto savedAsk = resLibUp.ask;
  static int* askedAt = nullptr;
  askedAt = &asked;
  resLibUp.ask = [](int, const char*) { return ++*askedAt, 0; };
  EXPECT_EQ(dscWriteCompiled(1), 0);
  EXPECT_EQ(msgLastError, dscMsgWith(DSC_MSG_TOO_LONG, 1));
  EXPECT_EQ(asked, 0);
  title->ds_value.resize(2 + 255);
  memPutShort(title->ds_value.data(), 255);
  EXPECT_EQ(dscStreamBytes(dscLists, dscForms(), 1, out), 0);
  DscSlot* driver = dscSlotFind(dscLists.main, 7);
  driver->ds_set = true;
  driver->ds_value.assign(4, 0);
  memPutShort(driver->ds_value.data() + 2, 261);
  driver->ds_value.resize(4 + 261, 'd');
  EXPECT_EQ(dscStreamBytes(dscLists, dscForms(), 1, out), 7);
  resLibUp.ask = savedAsk;
}

TEST_F(DscRead, StoredDescriptionLoadsWithTheChange) {
  // A user library of its own (the store rewrites it).
  LibraryScope lib({{"keep.txt", 15, memberText("a member of the user library for the store test\n")}});
  ASSERT_TRUE(lib.ok());
  ASSERT_EQ(dscLoad("pcl300.cpd"), 1);
  DscSlot* title = dscSlotFind(dscLists.main, 2);
  const std::string name = "Stored laser";
  title->ds_value.assign(2, 0);
  memPutShort(title->ds_value.data(), static_cast<int>(name.size()));
  title->ds_value.insert(title->ds_value.end(), name.begin(), name.end());
  auto savedAsk = resLibUp.ask;
  resLibUp.ask = [](int number, const char*) { return number == RESLIB_MSG_WHERE ? int('l') : int('y'); };
  EXPECT_EQ(dscWriteCompiled(1), 1);
  resLibUp.ask = savedAsk;
  FileRec f;
  ASSERT_EQ(prDescOpen("pcl300.cpd", 8, &f), 1);
  ASSERT_EQ(prDescLoad(&f), 1) << msgLastError;
  EXPECT_STREQ(prDesc->pd_name, "Stored laser");
  EXPECT_EQ(prDesc->pd_vres, 300);
}

TEST_F(DscRead, Directories) {
  LibraryScope lib({{"odd.cpd", 8, DscBytes().w(2).t("Odd").w(3).w(1).w(9020).w(0).end().b},
                    {"head.cpd", 8, DscBytes().w(9010).w(2).t("one").t("two").w(2).t("Head").w(9020).w(5).end().b},
                    {"mine.ccd", 9, DscBytes().w(9008).t("note").w(9002).t("My fonts").end().b},
                    {"bare.ccd", 9, DscBytes().w(201).w(1).w(5299).end().b}});
  ASSERT_TRUE(lib.ok());
  PrDescDirEntry* dir = nullptr;
  ASSERT_EQ(prDescDirectory(&dir, 0), 1);
  std::map<std::string, const PrDescDirEntry*> byName;
  for (const PrDescDirEntry* e = dir; e; e = e->dd_next) byName[e->dd_name] = e;
  EXPECT_EQ(byName.size(), 14u);  // the thirteen installed ones and head.cpd; odd.cpd is left out
  ASSERT_TRUE(byName.count("text.cpd"));
  EXPECT_EQ(byName["text.cpd"]->dd_flag, 0);
  EXPECT_STREQ(byName["text.cpd"]->dd_title, "Plain text printer");
  ASSERT_TRUE(byName.count("text7.cpd"));
  EXPECT_STREQ(byName["text7.cpd"]->dd_title, "Plain text printer, seven bits");
  EXPECT_EQ(byName["pcl300.cpd"]->dd_flag, 1);
  EXPECT_STREQ(byName["pcl300.cpd"]->dd_title, "Laser printer, PCL, 300 dpi");
  ASSERT_TRUE(byName.count("head.cpd"));
  EXPECT_EQ(byName["head.cpd"]->dd_word, 5);
  ASSERT_NE(byName["head.cpd"]->dd_texts, nullptr);
  EXPECT_STREQ(byName["head.cpd"]->dd_texts->tn_text, "two");
  EXPECT_FALSE(byName.count("odd.cpd"));
  prDescDirFree(&dir);
  EXPECT_EQ(dir, nullptr);

  PrSuppEntry* supp = nullptr;
  const char* patterns[] = {"*.ccd", nullptr};
  ASSERT_EQ(prSuppDirectory(&supp, patterns), 1);
  std::map<std::string, std::string> titles;
  for (const PrSuppEntry* e = supp; e; e = e->se_next) titles[e->se_name] = e->se_title;
  EXPECT_EQ(titles, (std::map<std::string, std::string>{{"extra.ccd", "Extra fixed fonts for PCL lasers"},
                                                         {"mine.ccd", "My fonts"}}));
  prSuppListFree(&supp);

  // Mode 1: the paper lists of the preference printer's description.
  std::snprintf(prPrefDescName, sizeof prPrefDescName, "pcl300.cpd");
  const PaperRec saved = prefPaper;
  const PaperPrinter savedPrinter = paperPrefPrinter;
  ASSERT_EQ(prDescDirectory(nullptr, 1), 1);
  int papers = 0, bins = 0;
  for (PrPaperEntry* p = prefPaper.pp_paperEntry; p; p = p->pe_next) ++papers;
  for (PrBinEntry* b = prefPaper.pp_binEntry; b; b = b->be_next) ++bins;
  EXPECT_EQ(papers, 3);
  EXPECT_EQ(bins, 2);
  EXPECT_EQ(prefPaper.pp_paperEntry->pe_code, 5);
  EXPECT_EQ(customPaperAllowed, 1);
  EXPECT_EQ(paperPrefPrinter.size, 1);
  EXPECT_EQ(paperPrefPrinter.bin, 1);
  prPaperListFree(prefPaper.pp_paperEntry);
  prBinListFree(prefPaper.pp_binEntry);
  prefPaper = saved;
  paperPrefPrinter = savedPrinter;
  std::snprintf(prPrefDescName, sizeof prPrefDescName, "text.cpd");
  ASSERT_EQ(prDescDirectory(nullptr, 1), 1);
  EXPECT_EQ(customPaperAllowed, 0);
  prPaperListFree(prefPaper.pp_paperEntry);
  prBinListFree(prefPaper.pp_binEntry);
  prefPaper = saved;
  paperPrefPrinter = savedPrinter;
  std::snprintf(prPrefDescName, sizeof prPrefDescName, "nosuch.cpd");
  EXPECT_EQ(prDescDirectory(nullptr, 1), 0);
}

TEST(DscKeys, HalvingSearch) {
  const int16_t rows[] = {-5, 1, 0, 2, 7, 3, 300, 4};
  const int16_t def[2] = {99, 99};
  for (int key : {-5, 0, 7, 300}) EXPECT_EQ(prKeySearch(key, rows, 4, def)[0], key);
  for (int key : {-6, 1, 8, 301}) EXPECT_EQ(prKeySearch(key, rows, 4, def), def);
  EXPECT_EQ(prKeySearch(1, rows, 0, def), def);
}

TEST(DscCodes, ParsedAndShown) {
  struct Case {
    const char* text;
    std::vector<int> bytes;  // empty with valid false: refused
    bool valid;
    const char* rest;        // where parsing stopped
  } cases[] = {
      {"27 \"E\"", {27, 69}, true, ""},
      {"0x1B \"E\"", {27, 69}, true, ""},
      {"0X1b \"E\"", {27, 69}, true, ""},
      {"033 \"E\"", {27, 69}, true, ""},
      {"300", {44}, true, ""},
      {"0", {0}, true, ""},
      {"27,\"E\"", {}, false, ""},
      {"27 ,\"E\"", {27}, true, ",\"E\""},
      {"\"open", {'o', 'p', 'e', 'n'}, true, ""},
      {"  ", {}, true, ""},
      {"08", {}, false, ""},
      {"x", {}, false, ""},
      {"0x", {}, false, ""},
  };
  for (const Case& c : cases) {
    uint8_t buf[16];
    int len = -1;
    const char* p = c.text;
    uint8_t* r = dscParseCodes(&p, buf, sizeof buf, &len);
    EXPECT_EQ(r != nullptr, c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(std::vector<int>(buf, buf + len), c.bytes) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
  uint8_t small[2];
  int len;
  const char* p = "1 2 3";
  EXPECT_EQ(dscParseCodes(&p, small, 2, &len), nullptr);  // does not fit
  const uint8_t shown[] = {27, 34, 65};
  EXPECT_EQ(dscShowCodes(shown, 3), "27 34 \"A\"");
  const uint8_t run[] = {27, '&', 'l', '1', 'H', 92, 200};
  EXPECT_EQ(dscShowCodes(run, 7), "27 \"&l1H\" 92 200");
  // Shown then parsed gives the bytes back.
  std::string text = dscShowCodes(run, 7);
  const char* q = text.c_str();
  uint8_t back[16];
  ASSERT_NE(dscParseCodes(&q, back, sizeof back, &len), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(back, back + len), std::vector<uint8_t>(run, run + 7));
  const uint8_t two[] = {1, 0, 'a', 2, 0, 27, 'b'};
  size_t at = 0;
  EXPECT_EQ(dscShowCodesN(two, sizeof two, &at, 2), "\"a\", 27 \"b\"");
  EXPECT_EQ(at, sizeof two);
}

TEST_F(DscRead, PreferredDeviceWithADescription) {
  LibraryScope lib;
  ASSERT_TRUE(lib.ok());
  std::string devices = "laser=pcl300,lp\nghost=nosuch,lp\nsys=windows,lp\n";
  std::string supplements = "laser=extra.ccd\n";
  hdwDevicesOverride = devices.c_str();
  hdwSupplementsOverride = supplements.c_str();
  hdwPrinterChoose("laser[lp]");
  uint8_t* const lowerBefore = chrLowerMap;  // the font map loads it from the installed files
  prLoadPreferred(0);
  ASSERT_NE(prDesc, nullptr);
  PrInfo info;
  ASSERT_EQ(prGetInfo(&info), 1);
  EXPECT_EQ(info.pi_vres, 300);
  EXPECT_EQ(info.pi_hres, 300);
  EXPECT_EQ(info.pi_hrule, 3);
  EXPECT_EQ(info.pi_vrule, 3);
  EXPECT_EQ(prFamily, PR_FAM_PCL);
  EXPECT_STREQ(prPrefDescName, "pcl300.cpd");
  int fonts = 0;  // its two and the two of its supplementary set (font files add theirs)
  for (const PrFontDesc* f = prDesc->pd_fonts; f; f = f->fd_next) fonts += f->fd_id != 0;
  EXPECT_EQ(fonts, 4);
  // A device naming a missing member, and one whose driver is "windows":
  // the system printer.
  for (const char* name : {"ghost[lp]", "sys[lp]"}) {
    hdwPrinterChoose(name);
    prLoadPreferred(0);
    ASSERT_NE(prDesc, nullptr) << name;
    EXPECT_EQ(prDesc->pd_vres, 600) << name;
    EXPECT_EQ(prFamily, PR_FAM_POSTSCRIPT) << name;
    EXPECT_STREQ(prPrefDescName, "") << name;
  }
  hdwDevicesOverride = nullptr;
  hdwSupplementsOverride = nullptr;
  hdwPrinterChoose("");
  if (!lowerBefore) memFree(&chrLowerMap);
}

}  // namespace
