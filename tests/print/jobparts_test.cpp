// The job's paper and bins, font matching over fixture fonts and the font
// slots, the font map, plain-text stops, picture boxes and results, the
// preferred printer's fall-backs and the hardware preferences' value checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "print/setup/fontmap.h"
#include "print/base/fontmatch.h"
#include "print/setup/hdwpref.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "print/setup/picture.h"
#include "../common/sans_standin.h"
#include "prrec_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"

namespace {

class JobParts : public PrintTest {
 protected:
  void SetUp() override {
    // A fatal assertion inside the base SetUp only leaves that function; the wrapper makes this
    // one return as well instead of going on without its groundwork.
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(paperNamesLoad(), 1);
    ASSERT_EQ(prnPlatformDesc(nullptr), 1);
    ASSERT_EQ(prTestSansInstall(), 1);  // measured with the stand-in face
  }
  void TearDown() override {
    prFontMapMask = 0;
    prFontOptions = 0;
    prFontFailAllocs = 0;
    prLoadUpReset();
    hdwPrefsReset();
    prefPaper = PaperRec{};
    // Zeroing the record leaves a bin of 0, so the "none" value has to be set separately.
    prefPaper.pp_bin = PAPER_NONE;
    PrintTest::TearDown();
  }
  // This is a substring search in the last message only. Text from an earlier step stays there
  // until overwritten, so a test that expects no message clears msgLastText first.
  static bool shown(int number) { return std::string(msgLastText).find(msgGetText(number, nullptr)) != std::string::npos; }
  static void resolution(int h, int v) {
    prDesc->pd_hres = static_cast<uint16_t>(h);
    prDesc->pd_vres = static_cast<uint16_t>(v);
    // The dot figures are derived from the resolution and have to be worked out again after it
    // changes.
    prPaperDots();
  }
};

PaperRec paperOf(int bin, int size, int orient) {
  PaperRec p{};
  p.pp_bin = static_cast<uint16_t>(bin);
  p.pp_size = static_cast<uint16_t>(size);
  p.pp_orient = static_cast<uint16_t>(orient);
  return p;
}

}  // namespace

TEST_F(JobParts, PaperInDotsAndTheJobsPaper) {
  // Unequal resolutions make a mixed-up axis show in the results.
  resolution(300, 150);
  // A landscape custom paper turns its inches and dots.
  PaperRec c = paperOf(8, PAPER_SIZE_CUSTOM, PAPER_LANDSCAPE);
  c.pp_custom = 1;
  c.pp_width = 8.5;
  c.pp_height = 11;
  ASSERT_EQ(prPaperToDots(&c), 0);
  EXPECT_EQ(c.pp_width, 11);
  EXPECT_EQ(c.pp_height, 8.5);
  // The inches are turned before they are multiplied: 11 x 300 = 3300 and 8.5 x 150 = 1275.
  // Without the turn the width would be 8.5 x 300 = 2550.
  EXPECT_EQ(c.pp_dotsWide, 3300);
  EXPECT_EQ(c.pp_dotsHigh, 1275);
  // A size the printer lacks (tabloid): 9 from the conversion, -1 as the job's.
  PaperRec tabloid = paperOf(8, 3, PAPER_PORTRAIT);
  EXPECT_EQ(prPaperToDots(&tabloid), 9);
  // The dots are filled in even though the answer is 9: 17 inches at 150 dots.
  EXPECT_EQ(tabloid.pp_dotsHigh, 17 * 150);
  EXPECT_EQ(prSetPaper(&tabloid), -1);
  // A bin the printer has that does not feed letter: -3; no such bin: -2.
  PrBinEntry* upper = static_cast<PrBinEntry*>(std::calloc(1, sizeof(PrBinEntry)));
  upper->be_code = 1;
  upper->be_next = prDesc->pd_bins;
  prDesc->pd_bins = upper;
  PaperRec fed = paperOf(1, 1, PAPER_PORTRAIT);
  EXPECT_EQ(prSetPaper(&fed), -3);
  // The paper's own list now names bin 3, but the chain of bins has no entry with that code, which
  // is a different failure from the one above.
  prDesc->pd_papers->pe_bins[0] = 3;
  fed.pp_bin = 3;
  EXPECT_EQ(prSetPaper(&fed), -2);
  // The later steps ask for bin 8 again, so the list must name it.
  prDesc->pd_papers->pe_bins[0] = 8;
  // A half-inch right margin at 300 dots per inch: the right limit 2400.
  resolution(300, 300);
  prDesc->pd_papers->pe_portrait.rightIn = 0.5;
  // The margin is given in inches and reaches the limits only through this call: 8.5 x 300 = 2550,
  // less 0.5 x 300 = 150, leaves 2400.
  prPaperDots();
  PaperRec letter = paperOf(8, 1, PAPER_PORTRAIT);
  ASSERT_EQ(prSetPaper(&letter), 0);
  EXPECT_EQ(prCurPaper.pp_right, 2400);
  // A bin the printer does not offer for the size ends on the default bin.
  PaperRec asked = paperOf(1, 1, PAPER_PORTRAIT);
  // The same request gets -3 from prSetPaper; here it still sets a paper, and the 4 tells the
  // caller that the bin was replaced.
  EXPECT_EQ(paperSetForJob(&asked), 4);
  EXPECT_EQ(prCurPaper.pp_bin, 8);
  PaperRec plain = paperOf(PAPER_PRINTER_DEFAULT, 0, PAPER_PORTRAIT);
  // Size 0 with the printer's default bin counts as no special wish: the job gets size 1 and the
  // answer is 0.
  EXPECT_EQ(paperSetForJob(&plain), 0);
  EXPECT_EQ(prCurPaper.pp_size, 1);
}

TEST_F(JobParts, TheBinsTextsGoOutAroundThePapersText) {
  PrBinEntry* bin = prDesc->pd_bins;
  bin->be_cmd = cstrFromText("<bin>");
  bin->be_cmd_after = cstrFromText("<after>");
  bin->be_paper_cmd = 1;
  prDesc->pd_papers->pe_cmd = cstrFromText("<letter>");
  prDesc->pd_papers->pe_cmd_land = cstrFromText("<letter turned>");
  PaperRec letter = paperOf(8, 1, PAPER_PORTRAIT);
  // Bin selection works from the bin entry that this call leaves in prCurPaper, so the paper must
  // be set first.
  ASSERT_EQ(prSetPaper(&letter), 0);
  PrCapturePort port;
  EXPECT_EQ(prBinSelect(7), 1);
  // The orientation in the description picks the paper's text, so the turned one goes out without
  // setting the paper again.
  prDesc->pd_orient = PAPER_LANDSCAPE;
  prBinSelect(7);
  EXPECT_EQ(port.bytes, "<bin><letter><after><bin><letter turned><after>");
  prCurPaper.pp_binEntry = nullptr;
  EXPECT_EQ(prBinSelect(7), 7) << "no bin: the argument";
}

namespace {

// A fixture font of the description, put in front (the newest).
PrFontDesc* addFont(const char* name, int kind, uint16_t word, int rule, std::initializer_list<uint16_t> sizes) {
  // Zeroed memory keeps the name terminated after strncpy and leaves the unset fields null or 0.
  PrFontDesc* f = static_cast<PrFontDesc*>(std::calloc(1, sizeof(PrFontDesc) + sizeof(uint16_t)));
  std::strncpy(f->fd_name, name, sizeof f->fd_name - 1);
  f->fd_kind = static_cast<uint16_t>(kind);
  f->fd_size_rule = static_cast<uint16_t>(rule);
  if (rule == PR_SIZE_LIST) {
    f->fd_size_list = static_cast<uint16_t*>(std::calloc(sizes.size(), sizeof(uint16_t)));
    int i = 0;
    for (uint16_t s : sizes) f->fd_size_list[i++] = s;
    f->fd_sizes[2] = static_cast<uint16_t>(sizes.size());
  } else {
    int i = 0;
    for (uint16_t s : sizes) f->fd_sizes[i++] = s;
  }
  f->fd_nwords = 1;
  f->fd_words[0] = word;
  f->fd_attr1 = PrAttrList{1, 1, 1};
  f->fd_cell = f->fd_advance = 600;
  f->fd_next = prDesc->pd_fonts;
  prDesc->pd_fonts = f;
  return f;
}

PrFont request(const char* name, int size, int flags) {
  PrFont r{};
  std::strncpy(r.pf_name, name, sizeof r.pf_name - 1);
  r.pf_size = static_cast<uint16_t>(size);
  r.pf_flags = static_cast<uint16_t>(flags);
  return r;
}

}  // namespace

TEST_F(JobParts, MatchingRelaxesToWhatThePrinterOffers) {
  resolution(300, 300);
  addFont("Roman", 1, 0x0421, PR_SIZE_LIST, {100, 120});  // bold only
  int count = 0;
  struct Case {
    int size, flags, gotSize, gotFlags;
  } cases[] = {{110, 0x0421, 120, 0x0421}, {140, 0x0421, 120, 0x0421}, {120, 0x0821, 120, 0x0421}};
  for (const Case& c : cases) {
    // The search writes its findings into the request, so each case needs a fresh one.
    PrFont r = request("Roman", c.size, c.flags);
    ASSERT_EQ(prFontFind(&r, 8, &count), &r) << c.size;
    EXPECT_EQ(r.pf_size, c.gotSize);
    EXPECT_EQ(r.pf_flags, c.gotFlags);
    EXPECT_EQ(prFontChanged, 1);
  }
  // No name at depth 8: the newest usable font matching every group.
  PrFont any = request("", 120, 0x0121);
  ASSERT_EQ(prFontFind(&any, 8, &count), &any);
  EXPECT_EQ(any.pf_name[0], 1) << "Roman is bold only: the built-in family matches";
  // A group with nothing offered: 34907 and no font.
  addFont("Upright", 1, 0x0101, PR_SIZE_ONE, {120});
  PrFont slanted = request("Upright", 120, 0x0141);
  EXPECT_EQ(prFontFind(&slanted, 8, &count), nullptr);
  EXPECT_TRUE(shown(PR_MSG_NO_ATTR));
}

TEST_F(JobParts, SlantingScalingAndScalableSelectTexts) {
  resolution(300, 300);
  int count = 0;
  addFont("Slant", 5, 0x0121, PR_SIZE_ONE, {120});
  PrFont r = request("Slant", 120, 0x0121);
  // At depth 4 the answer is an allocated list of words instead of the request, and the caller
  // frees it.
  uint16_t* posture = static_cast<uint16_t*>(prFontFind(&r, 4, &count));
  ASSERT_NE(posture, nullptr);
  // The font's word has only 0x20 in this group, so the 0x40 was added by the search; with
  // PR_OPT_NO_SLANT it is missing.
  EXPECT_EQ(*posture & 0x40, 0x40);
  std::free(posture);
  prFontOptions = PR_OPT_NO_SLANT;
  posture = static_cast<uint16_t*>(prFontFind(&r, 4, &count));
  ASSERT_NE(posture, nullptr);
  EXPECT_EQ(*posture & 0x40, 0);
  std::free(posture);
  prFontOptions = 0;
  // A scalable kind-2 cell of 600 at 12 points and 300 dots per inch: 30 dots.
  addFont("Scale", 2, 0x0121, PR_SIZE_RANGE, {10, 1000, 10});
  PrFont s = request("Scale", 120, 0x0121);
  ASSERT_NE(prFontFind(&s, 8, &count), nullptr);
  // 12 points at 300 dots per inch are 50 dots, and 600 thousandths of that are 30.
  EXPECT_EQ(s.pf_cellwidth, 30);
  // A kind-8 font selects with its text, the scale texts and the size.
  PrFontDesc* k8 = addFont("Outline", 8, 0x0121, PR_SIZE_RANGE, {10, 1000, 10});
  k8->fd_select = static_cast<PrStrPair*>(std::calloc(1, sizeof(PrStrPair)));
  k8->fd_select->ps_on = cstrFromText("SEL");
  k8->fd_select->ps_off = cstrFromText("DESEL");
  prDesc->pd_scale_cmd = static_cast<PrStrPair*>(std::calloc(1, sizeof(PrStrPair)));
  prDesc->pd_scale_cmd->ps_on = cstrFromText("<");
  prDesc->pd_scale_cmd->ps_off = cstrFromText(">");
  PrFont o = request("Outline", 120, 0x0121);
  ASSERT_NE(prFontFind(&o, 8, &count), nullptr);
  const PrStrPair* seq = static_cast<const PrStrPair*>(o.pf_seq);
  ASSERT_NE(seq, nullptr);
  // The first byte of each text is its length and the characters start behind it. The size 120 is
  // in tenths of a point and goes out as 12.0.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seq->ps_on + 1), seq->ps_on[0]), "SEL<12.0>");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seq->ps_off + 1), seq->ps_off[0]), "DESEL");
  EXPECT_EQ(prFontRelease(&o), 8);
  // A failed allocation: null with the count 1.
  PrFont sans = request("Sans", 120, 0x0121);
  prFontFailAllocs = 1;
  EXPECT_EQ(prFontFind(&sans, 7, &count), nullptr);
  EXPECT_EQ(count, 1);
  // A slot keeps the first colour number only, with a table of its own.
  PrFont coloured = request("Sans", 120, 0x0121);
  coloured.pf_colour = 0x35;
  coloured.pf_slot = 3;
  prSlotSetFont(&coloured);
  ASSERT_NE(prDesc->pd_slots[3], nullptr);
  // Of 0x35 only the low hex digit, 5, is kept.
  EXPECT_EQ(prDesc->pd_slots[3]->pf_colour, 5);
  EXPECT_NE(prDesc->pd_slots[3]->pf_widths, nullptr);
  prSlotSetFont(&coloured);  // again: the old one released first
}

TEST_F(JobParts, TheFontMapStandsInForTheDefaultFont) {
  char normal[] = "Sans 10pt";
  char* fields[FMAP_SLOTS] = {normal, nullptr, nullptr, nullptr};
  fmapSetFonts(fields);
  // The mask has one bit per slot, and only the first field was filled.
  EXPECT_EQ(prFontMapMask, 1);
  PrFont condensed = request("\x01", 120, 0x0124);
  EXPECT_EQ(prFontMapApply(&condensed), 0) << "slot 3 is empty";
  // This request differs from the mapped one below only in its size, so the size takes part in the
  // choice.
  PrFont ten = request("\x01", 100, 0x0121);
  EXPECT_EQ(prFontMapApply(&ten), 0);
  PrFont plain = request("\x01", 120, 0x0121);
  // The slot belongs to the request and must survive when the mapped font is copied over it.
  plain.pf_slot = 7;
  EXPECT_EQ(prFontMapApply(&plain), 1);
  EXPECT_EQ(plain.pf_slot, 7);
  EXPECT_EQ(plain.pf_size, prFontMap[0].pf_size);
  EXPECT_EQ(std::memcmp(plain.pf_name, prFontMap[0].pf_name, sizeof plain.pf_name), 0);
  // The record: a new one of five quoted fields; one over 255 characters is refused.
  OptRec* list = nullptr;
  char two[] = "Sans 9pt";
  char* four[FMAP_SLOTS] = {nullptr, two, nullptr, nullptr};
  ASSERT_EQ(fmapStoreLine(&list, nullptr, "CEPrint", four), 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->opt_type, 'u');
  EXPECT_EQ(list->opt_key, FMAP_KEY);
  EXPECT_STREQ(list->opt_label, " \"CEPrint\" \"\" \"Sans 9pt\" \"\" \"\"");
  EXPECT_EQ(fmapFindLine(list, "CEPrint"), list);
  // Field 0 would be the printer's name, so field 2 is the second font. The text is allocated for
  // the caller.
  char* field = fmapField(list, 2);
  EXPECT_STREQ(field, "Sans 9pt");
  std::free(field);
  // With the name, quotes and blanks the record would be 10 + 253 + 9 = 272 characters long.
  std::string longName(250, 'x');
  char* big[FMAP_SLOTS] = {longName.data(), nullptr, nullptr, nullptr};
  EXPECT_EQ(fmapStoreLine(&list, list, "CEPrint", big), 0);
  EXPECT_TRUE(shown(FMAP_MSG_TOO_LONG));
  EXPECT_STREQ(list->opt_label, " \"CEPrint\" \"\" \"Sans 9pt\" \"\" \"\"") << "left as it was";
  optListFree(list, nullptr);
  const char* text = "  \"a b\"\t\"\" \"open";
  EXPECT_STREQ(fmapNextQuoted(&text), "a b");
  EXPECT_STREQ(fmapNextQuoted(&text), "");
  // A missing closing quote ends the field at the end of the text. After that the answer is an
  // empty string, the same as for an empty field, so callers can't tell the two apart by it.
  EXPECT_STREQ(fmapNextQuoted(&text), "open");
  EXPECT_STREQ(fmapNextQuoted(&text), "");
}

TEST_F(JobParts, AStoppedTextJobAnswersZero) {
  prefPaper = paperOf(8, 1, PAPER_PORTRAIT);
  PrRecorder rec;
  rec.bind();
  // Opening answers 0 for success, while prTextOut answers 1 to go on and 0 to stop.
  ASSERT_EQ(prJobOpenText(nullptr), 0);
  EXPECT_EQ(prTextOut("abc"), 1);
  prStopFlag = 1;
  EXPECT_EQ(prTextOut("more"), 0) << "a stop ends the caller's loop";
  prJobClose();
}

TEST_F(JobParts, PictureBoxesAndResults) {
  resolution(300, 300);
  PaperRec p{};
  p.pp_dotsWide = 2400;
  p.pp_dotsHigh = 3200;
  p.pp_left = 50;
  p.pp_right = 60;
  unsigned w = 0, h = 0;
  prCgmBox(&p, 0, 0, &w, &h);
  // At 300 dots per inch, 2250 by 3000 dots are 7.5 by 10 inches.
  EXPECT_EQ(w, 2250u);
  EXPECT_EQ(h, 3000u);
  p.pp_right = 100;
  prCgmBox(&p, 0, 0, &w, &h);
  EXPECT_EQ(w, 2198u);
  p.pp_right = 60;
  prCgmBox(&p, 0, 1, &w, &h);
  EXPECT_EQ(w, 2250u);
  // Three quarters of 2250 are 1687.5, and the fraction is dropped.
  EXPECT_EQ(h, 1687u);
  prCgmBox(&p, 1, 1, &w, &h);
  EXPECT_EQ(w, 2250u);
  EXPECT_EQ(h, 3000u);
  struct Case {
    int result, goes;
    bool message;
  } cases[] = {{0, 1, false}, {4, 1, false}, {7, 1, false}, {12, 1, false}, {-9, 1, false}, {6, 0, true},
               {9, 0, true},  {-3, 0, true}, {-5, 0, true}, {-1, 0, false}, {-2, 0, false}};
  // The sign alone does not decide: -9 goes on like 0, while -1 and -2 stop silently and -3 and -5
  // stop with the message.
  for (const Case& c : cases) {
    // Otherwise the message of an earlier case would still be found.
    msgLastText[0] = 0;
    EXPECT_EQ(prCgmResult(c.result), c.goes) << c.result;
    EXPECT_EQ(shown(PR_MSG_PICTURE), c.message) << c.result;
  }
  // A picture refused with 6: 35600, and the end of the page and the close still go.
  prefPaper = paperOf(8, 1, PAPER_PORTRAIT);
  PrRecorder rec;
  rec.bind();
  rec.answer(PRQ_PICTURE, 6);
  msgLastText[0] = 0;
  prPrintCgm("chart.cgm", 0, 1);
  EXPECT_TRUE(shown(PR_MSG_PICTURE));
  // The index size() - 2 below would wrap around with fewer than two calls.
  ASSERT_GE(rec.calls.size(), 3u);
  EXPECT_EQ(rec.calls[rec.calls.size() - 2].request, PRQ_END_PAGE);
  EXPECT_EQ(rec.calls.back().request, PRQ_CLOSE);
}

TEST_F(JobParts, ThePreferredPrinterFallsBack) {
  prLoadPreferred(0);
  ASSERT_NE(prDesc, nullptr);
  EXPECT_STREQ(prDesc->pd_name, prDefaultName()) << "an empty name takes the default";
  // The default name is also written back into the preference.
  EXPECT_STREQ(prefPrinterName, prDefaultName());
  // Each replaced function answers 0 for failure, pushing the load one step further: system
  // description, plain text printer, then none. TearDown restores them.
  prLoadUp.systemDesc = [](const char*) { return 0; };
  int errors = msgErrorCount;
  prLoadPreferred(0);
  EXPECT_GT(msgErrorCount, errors);
  ASSERT_NE(prDesc, nullptr);
  EXPECT_STREQ(prDesc->pd_name, "Plain text printer");
  prLoadUp.genericDesc = [] { return 0; };
  errors = msgErrorCount;
  prLoadPreferred(0);
  EXPECT_GE(msgErrorCount, errors + 2) << "34879, then 34880";
  EXPECT_EQ(prDesc, nullptr);
  // With no description left, requests still get an answer, a code of their own.
  EXPECT_EQ(prHook(PRQ_OPEN, nullptr), PR_NO_PRINTER);
}

TEST_F(JobParts, PenWidthsAndPlotterModels) {
  struct Case {
    const char* text;
    // Null means refused. The bounds 0.1 and 2 are accepted themselves, surrounding blanks and
    // trailing zeros are dropped, and a stray character refuses the whole text.
    const char* shown;
  } cases[] = {{"2", "2"}, {"1.50", "1.5"}, {" 0.1 ", "0.1"}, {"2.001", nullptr}, {"0.09", nullptr}, {"", nullptr},
               {"1x", nullptr}};
  for (const Case& c : cases) {
    char out[16] = "";
    EXPECT_EQ(hdwPenWidthText(c.text, out), c.shown ? 1 : 0) << c.text;
    if (c.shown) {
      EXPECT_STREQ(out, c.shown) << c.text;
    }
  }
  char out[16];
  ASSERT_EQ(hdwPenWidthText("1.50", out), 1);
  EXPECT_STREQ(out, "1.5");
  // The index is the distance from the first model message, and a text matching none gives -1.
  EXPECT_EQ(hdwModelIndex(msgGetText(HDW_MSG_MODEL_FIRST + 4, nullptr)), 4);
  EXPECT_EQ(hdwModelIndex("Nothing"), -1);
}
