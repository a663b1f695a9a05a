// The byte printers' layer through a capture port: the page text list and its
// order, numeric commands, orientation and fill patterns; font change and the
// character routines with their translation tables and the code page; the
// form-length command; blank and line-feed head moves; sideways host bands;
// and the plain-text printer's hook, from the job calls to the bytes of its
// output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "lang/values/value.h"
#include "print/base/driver.h"
#include "print/drivers/family.h"
#include "print/drivers/headmove.h"
#include "print/base/fontchange.h"
#include "print/drivers/graphic.h"
#include "print/setup/hdwpref.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/textlist.h"
#include "print/base/output.h"
#include "print/base/port.h"
#include "print/drivers/hosts.h"
#include "prrec_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

namespace {

CStr* cs(const std::string& s) { return cstrNew(s.data(), static_cast<int>(s.size())); }

PrStrPair* pairOf(const std::string& on, const std::string& off) {
  auto* p = static_cast<PrStrPair*>(memAllocZero(sizeof(PrStrPair)));
  p->ps_on = on.empty() ? nullptr : cs(on);
  p->ps_off = off.empty() ? nullptr : cs(off);
  return p;
}

PrCommand* commandOf(const std::string& prefix, const std::string& suffix, int encoding, int width, int bias = 0,
                     int maxstep = 0) {
  auto* c = static_cast<PrCommand*>(memAllocZero(sizeof(PrCommand)));
  c->pc_prefix = prefix.empty() ? nullptr : cs(prefix);
  c->pc_suffix = suffix.empty() ? nullptr : cs(suffix);
  c->pc_encoding = static_cast<uint16_t>(encoding);
  c->pc_width = static_cast<uint16_t>(width);
  c->pc_bias = static_cast<uint16_t>(bias);
  c->pc_maxstep = static_cast<uint16_t>(maxstep);
  return c;
}

// A description of its own on the generic printer, fonts put straight into
// slots, the byte hooks on a capture port, moves that are recorded.
class BytePrinter : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(prGenericDesc(), 1);
    prFontChangeReset();
    prCurPaper = PaperRec{};
    prHeadState = PrHeadState{};
    prCurFont = nullptr;
    port = new PrCapturePort;
  }
  void TearDown() override {
    delete port;
    for (PrStrPair* p : seqs) prStrPairFree(p);
    seqs.clear();
    prAltCharLow = prAltCharHigh = 0;
    prUnitsJob = nullptr;
    prFamily = 0;
    PrintTest::TearDown();
  }
  // A font in its slot: fixed advance, attributes, translation kind and its
  // own select pair (owned by the test).
  PrFont* font(int slot, uint16_t flags, int advance = 30, int xlate = 0, const std::string& on = "",
               const std::string& off = "", uint16_t size = 120) {
    auto* f = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    f->pf_slot = static_cast<uint16_t>(slot);
    f->pf_flags = flags;
    f->pf_size = size;
    f->pf_advance = f->pf_cellwidth = static_cast<uint16_t>(advance);
    f->pf_xlate = static_cast<int16_t>(xlate);
    f->pf_kind = 1;
    f->pf_orient = 0;
    if (!on.empty() || !off.empty()) {
      seqs.push_back(pairOf(on, off));
      f->pf_seq = seqs.back();
    }
    if (prDesc->pd_slots[slot]) memFree(&prDesc->pd_slots[slot]);
    prDesc->pd_slots[slot] = f;
    return f;
  }
  std::string take() {
    std::string s = port->bytes;
    port->bytes.clear();
    return s;
  }
  PrCapturePort* port = nullptr;
  std::vector<PrStrPair*> seqs;
};

// Moves that record where they were asked to go and always succeed.
std::vector<std::string> movesSeen;
int moveDownRec(int y) {
  movesSeen.push_back("down " + std::to_string(y));
  prHeadRow = static_cast<uint16_t>(y);
  return 1;
}
int moveAcrossRec(int x) {
  movesSeen.push_back("across " + std::to_string(x));
  prHeadCol = static_cast<uint16_t>(x);
  return 1;
}

// ---------------------------------------------------------------------------
// The page text list

class TextList : public BytePrinter {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BytePrinter::SetUp());
    font(0, 0);
    prMoveDown = moveDownRec;
    prMoveAcross = moveAcrossRec;
    movesSeen.clear();
  }
  void queueText(uint16_t x, uint16_t y, const std::string& text) {
    PrRecordBuf rec = prMakeTextRun(x, y, 0, text, true);
    prCurRecord = rec.as<PrTextRun>();
    ASSERT_EQ(prTextAdd(PR_TI_TEXT, prDesc->pd_slots[0], reinterpret_cast<const uint8_t*>(text.data()),
                        static_cast<int>(text.size())),
              0);
  }
};

TEST_F(TextList, ItemsPrintByRowThenColumnAndEqualPositionsInArrivalOrder) {
  queueText(100, 50, "C");
  queueText(20, 50, "B");
  queueText(500, 10, "A");
  queueText(20, 50, "b");  // the same position as "B": after it
  EXPECT_EQ(prTextFlush(), 0);
  EXPECT_EQ(take(), "ABbC");
  EXPECT_EQ(movesSeen, (std::vector<std::string>{"down 10", "across 500", "down 50", "across 20", "down 50",
                                                 "across 20", "down 50", "across 100"}));
  EXPECT_EQ(prDesc->pd_text_first, nullptr);
  EXPECT_EQ(prDesc->pd_text_last, nullptr);
}

TEST_F(TextList, RulesPrintAsDashesCoveringTheirLength) {
  for (auto [length, dashes] : {std::pair{95, "----"}, std::pair{90, "---"}, std::pair{1, "-"}}) {
    PrRule r{7, 40, 7, static_cast<uint16_t>(40 + length), 0};
    prCurRecord = &r;
    ASSERT_EQ(prTextAdd(PR_TI_RULE, prDesc->pd_slots[0], nullptr, length), 0);
    EXPECT_EQ(prTextFlush(), 0);
    EXPECT_EQ(take(), dashes) << length;
  }
}

TEST_F(TextList, AJustifiedRunKeepsItsPositionWordsAndText) {
  for (uint16_t family : {uint16_t{0}, uint16_t{PR_FAM_SYSTEM}, uint16_t{PR_FAM_PLAIN_TEXT}}) {
    prFamily = family;
    PrRecordBuf rec = prMakeJustRun(60, 70, 0, 45, -3, "a b");
    prCurRecord = rec.as<PrJustRun>();
    ASSERT_EQ(prTextAdd(PR_TI_JUST, prDesc->pd_slots[0], reinterpret_cast<const uint8_t*>("a b"), 3), 0);
    const PrTextItem* t = prDesc->pd_text_first;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ti_x, 60);
    EXPECT_EQ(t->ti_y, 70);
    EXPECT_EQ(t->ti_space, 45);
    EXPECT_EQ(t->ti_extra, -3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->ti_text), t->ti_length), "a b");
    movesSeen.clear();
    EXPECT_EQ(prTextFlush(), 0);
    EXPECT_EQ(take(), "a b") << family;
    EXPECT_EQ(movesSeen, (std::vector<std::string>{"down 70", "across 60"})) << family;
  }
}

TEST_F(TextList, AStopLeavesTheRestQueuedAndDecorationsBracketARun) {
  prDesc->pd_underline = pairOf("<u>", "</u>");
  prDesc->pd_strike = pairOf("<s>", "</s>");
  prDesc->pd_slots[0]->pf_flags = 0x2000 | 0x1000;
  queueText(0, 10, "one");
  queueText(0, 20, "two");
  // The move down of the first item stops the job: its text still prints,
  // the flush ends before the second.
  prMoveDown = [](int y) {
    prStopFlag = 1;
    return moveDownRec(y);
  };
  EXPECT_EQ(prTextFlush(), -1);
  EXPECT_EQ(take(), "<u><s>one</u></s>");
  ASSERT_NE(prDesc->pd_text_first, nullptr);
  EXPECT_EQ(prDesc->pd_text_first, prDesc->pd_text_last);
  prStopFlag = 0;
  prAbortFlag = 1;
  EXPECT_EQ(prTextFlush(), -2);
  prAbortFlag = 0;
  prTextListClear();
  EXPECT_EQ(prDesc->pd_text_first, nullptr);
}

// ---------------------------------------------------------------------------
// Commands, orientation and fill patterns

TEST_F(BytePrinter, CommandsCarryTheirNumberInEveryEncoding) {
  struct Case {
    int encoding, width, bias;
    long number;
    std::string prefix, suffix, bytes;
  } cases[] = {
      {3, 4, 0, 42, "\x1B[", "H", std::string("\x1B[0042H")},
      {3, 1, 0, 1234, "", "", "1234"},  // a width below the digits cuts nothing
      {7, 0, 0, 300, "", "", "\x41\x42\x4C"},
      {1, 2, 0, 300, "", "", std::string("\x2C\x01", 2)},
      {1, 1, 0, 300, "", "", std::string("\x2C", 1)},
      {2, 2, 0, 300, "", "", std::string("\x01\x2C", 2)},
      {6, 2, 1, 300, "", "", std::string("\x2E\x02", 2)},  // the bias twice: 302
      {4, 2, 0, 300, "K", "", "K"},
      {5, 2, 0, 300, "", "Z", "Z"},
      {9, 2, 0, 300, "a", "b", "ab"},
      {1, 1, 32, 10, "", "", "*"},
  };
  for (const Case& c : cases) {
    PrCommand* cmd = commandOf(c.prefix, c.suffix, c.encoding, c.width, c.bias);
    uint8_t buf[40];
    long n = c.number;
    const int len = prCmdBuild(buf, &n, cmd, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len > 0 ? len : 0), c.bytes) << c.encoding;
    EXPECT_EQ(n, 0);
    prCommandFree(cmd);
  }
  uint8_t buf[8];
  long n = 5;
  EXPECT_EQ(prCmdBuild(buf, &n, nullptr, sizeof buf), 0);
}

TEST_F(BytePrinter, AMaximumStepSplitsANumberAndACommandThatDoesNotFitFails) {
  PrCommand* step = commandOf("", "", 1, 1, 0, 255);
  uint8_t buf[8];
  long n = 600;
  std::vector<int> carried;
  while (n != 0) {
    ASSERT_EQ(prCmdBuild(buf, &n, step, sizeof buf), 1);
    carried.push_back(buf[0]);
  }
  EXPECT_EQ(carried, (std::vector<int>{255, 255, 90}));
  prCommandFree(step);
  // Binary numbers must leave the total below the size, digits may fill it.
  struct Case {
    int encoding, width, size, result;
    std::string prefix, suffix;
  } cases[] = {{3, 4, 6, 6, "ab", ""}, {3, 4, 5, -1, "ab", ""}, {1, 2, 4, -1, "ab", ""}, {1, 2, 5, 4, "ab", ""},
               {7, 0, 5, 5, "ab", ""}, {7, 0, 4, -1, "ab", ""}, {4, 0, 1, -1, "ab", ""}, {4, 0, 3, 3, "a", "bc"}, {4, 0, 2, -1, "a", "bc"}};
  for (const Case& c : cases) {
    PrCommand* cmd = commandOf(c.prefix, c.suffix, c.encoding, c.width);
    uint8_t out[16];
    long v = 42;
    EXPECT_EQ(prCmdBuild(out, &v, cmd, c.size), c.result) << c.encoding << " " << c.size;
    prCommandFree(cmd);
  }
}

TEST_F(BytePrinter, OrientationIsSentOnlyOnAChange) {
  prDesc->pd_orient = -1;
  EXPECT_EQ(prOrientSet(PAPER_LANDSCAPE), -3);  // no landscape text
  EXPECT_EQ(take(), "");
  prDesc->pd_orient_cmds = pairOf("<P>", "<L>");
  EXPECT_EQ(prOrientSet(PAPER_LANDSCAPE), 0);
  EXPECT_EQ(prOrientSet(PAPER_LANDSCAPE), 0);
  EXPECT_EQ(prOrientSet(PAPER_PORTRAIT), 0);
  EXPECT_EQ(prOrientSet(PAPER_PORTRAIT), 0);
  EXPECT_EQ(take(), "<L><P>");
  EXPECT_EQ(prDesc->pd_orient, PAPER_PORTRAIT);
}

TEST(FillPattern, DensitiesPeriodsAndTheNextRow) {
  struct Case {
    int type, density, period;
    uint8_t byte;
  } cases[] = {{1, 0, 8, 0x80}, {1, 1, 4, 0x88}, {1, 2, 2, 0xAA}, {1, 3, 1, 0xFF},
               {1, -1, 1, 0xFF}, {2, 0, 1, 0xFF}, {2, 2, 1, 0xFF}, {5, 0, 1, 0xFF}};
  for (const Case& c : cases) {
    int period = 0;
    uint8_t byte = 0;
    prFillPattern(c.type, c.density, &period, &byte);
    EXPECT_EQ(period, c.period) << c.type << " " << c.density;
    EXPECT_EQ(byte, c.byte) << c.type << " " << c.density;
  }
  uint8_t b = 0x80;
  prFillPatternNext(1, 8, &b);
  EXPECT_EQ(b, 0x08);
  b = 0x88;
  prFillPatternNext(1, 4, &b);
  EXPECT_EQ(b, 0x22);
  b = 0x81;
  prFillPatternNext(2, 8, &b);  // other types keep the byte
  EXPECT_EQ(b, 0x81);
}

// ---------------------------------------------------------------------------
// Font change and characters

TEST_F(BytePrinter, FontChangeSendsOffThenOnTextsInOrder) {
  prDesc->pd_width2 = pairOf("<elite>", "</elite>");
  prDesc->pd_bold = pairOf("<b>", "</b>");
  prDesc->pd_italic = pairOf("<i>", "</i>");
  font(1, 0x0121, 30, 0, "<F1>", "</F1>");
  font(2, 0x0422, 30, 0, "<F2>", "</F2>");
  font(3, 0x0040, 30, 0, "<F3>", "</F3>");
  prFontChange(1);
  EXPECT_EQ(take(), "<F1>");  // the first font of a job: nothing to switch off
  prFontChange(1);
  EXPECT_EQ(take(), "");
  prFontChange(2);
  EXPECT_EQ(take(), "</F1><F2><elite><b>");
  prFontChange(3);
  EXPECT_EQ(take(), "</b></elite></F2><F3><i>");
  EXPECT_EQ(prCurFont, prDesc->pd_slots[3]);
}

class ByteKeys : public PrintKeysTest {};

TEST_F(ByteKeys, TheSystemFamilyLeavesOutBoldAndAsksForAHandChange) {
  ASSERT_EQ(prGenericDesc(), 1);
  PrCapturePort port;
  prCurFont = nullptr;
  prFamily = PR_FAM_SYSTEM;
  prDesc->pd_bold = pairOf("<b>", "</b>");
  auto make = [](int slot, uint16_t size) {
    auto* f = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    f->pf_slot = static_cast<uint16_t>(slot);
    f->pf_flags = 0x400;
    f->pf_size = size;
    f->pf_name[0] = 1;
    prDesc->pd_slots[slot] = f;
  };
  make(0, 120);
  make(1, 100);
  keys({' ', ' '});  // one hand change for each font
  prFontChange(0);
  prFontChange(1);
  EXPECT_EQ(port.bytes, "");
  prFamily = 0;
}

TEST_F(BytePrinter, TranslationKindsPrintTheirTables) {
  struct Case {
    int xlate;
    int code;
    std::string bytes;
  } cases[] = {
      {5, 0x85, "\xE0"}, {5, 0x9E, " "},  {5, 0x41, "A"},   {5, 0x07, " "},  {6, 0x82, "\xC5"},
      {2, 0x9F, " "},    {2, 0x80, "\x80"}, {3, 0x9D, "\xED"}, {4, 0x85, " "},  {7, 0x80, " "},
      {7, 0xFF, " "},    {7, 0x7E, "~"},  {1, 0x05, " "},   {1, 0xC8, "\xC8"}, {0, 0x05, "\x05"},
      {9, 0x1B, "\x1B"},
  };
  for (const Case& c : cases) {
    prCurFont = nullptr;
    font(0, 0, 30, c.xlate);
    prFontChange(0);
    take();
    prCharWidth = 30;
    prHeadCol = 0;
    prPutChar(c.code);
    EXPECT_EQ(take(), c.bytes) << c.xlate << " " << c.code;
    EXPECT_EQ(prHeadCol, 30);
  }
}

TEST_F(BytePrinter, ACharacterStringMovesBackForItsAccent) {
  prMoveAcross = moveAcrossRec;
  movesSeen.clear();
  auto* table = static_cast<PrXlatTable*>(memAllocZero(sizeof(PrXlatTable)));
  static uint8_t entry[] = {5, 'e', '\\', '-', '\\', '\''};
  static uint8_t plus[] = {4, 'o', '\\', '+', '"'};
  table->xt_codes[0x82] = entry;
  table->xt_codes[0x94] = plus;
  table->xt_codes[0x99] = prXlatSelf();
  PrFont* f = font(0, 0, 30, 8);
  f->pf_charstr = table;
  prFontChange(0);
  prCharWidth = 30;
  prHeadCol = 100;
  prPutChar(0x82);
  EXPECT_EQ(take(), "e'");
  EXPECT_EQ(movesSeen, (std::vector<std::string>{"across 100"}));
  EXPECT_EQ(prHeadCol, 130);
  movesSeen.clear();
  prPutChar(0x94);
  EXPECT_EQ(take(), "o\"");
  EXPECT_EQ(movesSeen, (std::vector<std::string>{"across 131"}));
  EXPECT_EQ(prHeadCol, 160);
  prPutChar(0x99);  // an entry of 1: a blank
  prPutChar(0x41);  // no string: the code itself
  EXPECT_EQ(take(), " A");
  f->pf_charstr = nullptr;
  memFree(&table);
}

TEST_F(BytePrinter, TheAlternateRangeBracketsItsCodes) {
  prDesc->pd_altchar = pairOf("<", ">");
  prAltCharLow = 0xB0;
  prAltCharHigh = 0xBF;
  font(0, 0, 30, 0);
  prFontChange(0);
  prCharWidth = 30;
  for (int c : {0xAF, 0xB0, 0xBF, 0xC0}) prPutChar(c);
  EXPECT_EQ(take(), "\xAF<\xB0><\xBF>\xC0");
}

TEST_F(BytePrinter, TextIsConvertedFromTheProgramsCodePage) {
  // "é" and "ü" of Windows-1252, the euro sign the printer side's page lacks
  // and a letter, through each kind of character set: a character the set
  // cannot show goes out as its plain letters, never as a blank, and the
  // head moves on by the characters printed.
  const uint8_t text[] = {0xE9, 0xFC, 0x80, 'a'};
  const struct {
    int xlate;
    std::string bytes;
    int columns;
  } cases[] = {
      {5, "\xE9\xFC" "EURa", 6},                            // ISO 8859-1 through the kind-5 table
      {6, "\xC5\xCF" "EURa", 6},                            // HP Roman-8 through the kind-6 table
      {7, "euEURa", 6},                                     // seven bits
      {10, "\xE9\xFC\x80" "a", 4},                          // Windows-1252 byte for byte
      {11, "\xE9\xFC" "EURa", 6},                           // ISO 8859-1 with the signs spelled out
      {12, "\xC3\xA9\xC3\xBC\xE2\x82\xAC" "a", 4},          // UTF-8: one column a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xlate);
    prCurFont = nullptr;
    font(0, 0, 30, c.xlate);
    prFontChange(0);
    prHeadCol = 0;
    prSendText(text, 4);
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(prHeadCol, 30 * c.columns);
  }
  // Every code from 128 up has a stand-in of printable ASCII.
  for (int b = 128; b < 256; ++b) {
    const std::string t = prFallbackText(static_cast<uint8_t>(b));
    EXPECT_FALSE(t.empty()) << b;
    for (char ch : t) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << b;
  }
}

// The program's letters printed in a kind-6 font against the reference HP
// Roman-8 codec: each prints as the codec's byte, or as its plain letters where the
// printer side's page or the kind-6 table has no such letter. Three entries
// of the kind-6 table choose otherwise (the diaeresis, Y acute and y acute)
// and are kept as the table gives them.
TEST_F(BytePrinter, KindSixPrintsWhatTheRoman8CodecSays) {
  const std::string script =
      "out=[]\n"
      "for b in range(160,256):\n"
      "  try: out.append('%d %d' % (b, bytes([b]).decode('cp1252').encode('hp_roman8')[0]))\n"
      "  except Exception: out.append('%d 0' % b)\n"
      "print(' '.join(out))\n";
  FILE* p = popen(("python3 -c \"" + script + "\"").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) all.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << all;
  int roman[256] = {};
  std::istringstream in(all);
  for (int b, r; in >> b >> r;) roman[b] = r;
  font(0, 0, 30, 6);
  prFontChange(0);
  int matched = 0;
  for (int b = 0xA0; b <= 0xFF; ++b) {
    const uint8_t ch = static_cast<uint8_t>(b);
    prSendText(&ch, 1);
    if (b == 0xA8 || b == 0xDD || b == 0xFD) {
      take();
      continue;
    }
    // The plain-letter stand-in where the page or the table has no such
    // letter; never another letter than the codec's.
    const std::string out = take();
    if (out == prFallbackText(ch)) continue;
    ASSERT_EQ(out.size(), 1u) << std::hex << b;
    EXPECT_EQ(static_cast<uint8_t>(out[0]), roman[b]) << std::hex << b;
    ++matched;
  }
  EXPECT_GT(matched, 60);
  EXPECT_EQ(prXlatKind(1), nullptr);
  EXPECT_EQ(prXlatKind(7), nullptr);
}

TEST_F(BytePrinter, PageLengthIsBuiltForTheJobsPaper) {
  EXPECT_EQ(prSendPageLength(), 0);  // no command: nothing
  prCurPaper.pp_height = 11.0;
  prDesc->pd_formlen_units = 6;
  prDesc->pd_cmd_formlen = commandOf("\x1B" "C", "", 3, 0);
  EXPECT_EQ(prSendPageLength(), 0);
  EXPECT_EQ(take(), "\x1B" "C66");
  prDesc->pd_formlen_units = 0;  // 0 counts as one unit an inch: 11 (halves up from 10.5)
  prCurPaper.pp_height = 10.5;
  EXPECT_EQ(prSendPageLength(), 0);
  EXPECT_EQ(take(), "\x1B" "C11");
  prCommandFree(prDesc->pd_cmd_formlen);
  prDesc->pd_cmd_formlen = commandOf(std::string(49, 'x'), "", 3, 2);
  EXPECT_EQ(prSendPageLength(), PR_PAGELEN_FAILED);
  EXPECT_EQ(take(), "");
}

// ---------------------------------------------------------------------------
// Head moves

TEST_F(BytePrinter, MovingAcrossWithBlanksAndEmptyGraphicsColumns) {
  struct Case {
    uint16_t family;
    int16_t graphics;
    int to;
    std::string bytes;
    int col;
  } cases[] = {
      {PR_FAM_DOT_MATRIX, 1, 100, std::string("   \x1BK\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                              "\x00\x00\x00\x00\x00|E",
                                              3 + 3 + 20 + 2),
       100},
      {PR_FAM_PLAIN_TEXT, 1, 100, "   ", 90},
      {PR_FAM_DOT_MATRIX, 0, 100, "   ", 90},
      {PR_FAM_DOT_MATRIX, 1, 90, "   ", 90},
  };
  font(0, 0, 30);
  prDesc->pd_cmd_graphics = commandOf("\x1BK", "", 1, 1);
  prDesc->pd_cmd_grend = commandOf("|", "E", 0, 0);
  prDesc->pd_gr_bytes = 2;
  prDesc->pd_xrel_margin = 0;
  for (const Case& c : cases) {
    prFamily = c.family;
    prGraphicsOk = c.graphics;
    prHeadCol = 0;
    EXPECT_EQ(daMoveAcross(c.to), 1);
    EXPECT_EQ(take(), c.bytes) << c.family << " " << c.to;
    EXPECT_EQ(prHeadCol, c.col) << c.family << " " << c.to;
  }
  // Back to the left: a carriage return first.
  prFamily = PR_FAM_PLAIN_TEXT;
  prHeadCol = 90;
  EXPECT_EQ(daMoveAcross(60), 1);
  EXPECT_EQ(take(), "\r  ");
  // Left of the margin of a description that measures from the paper's edge.
  prCurPaper.pp_left = 50;
  EXPECT_EQ(daMoveAcross(20), 0);
  EXPECT_EQ(take(), "");
}

TEST_F(BytePrinter, EmptyGraphicsColumnsOfEncodingFiveAndBlanksOfNoWidth) {
  font(0, 0, 0);  // a blank of no width: no blanks at all
  prFamily = PR_FAM_DOT_MATRIX;
  prGraphicsOk = 1;
  prDesc->pd_xrel_margin = 0;
  prDesc->pd_gr_bytes = 1;
  for (auto [width, filler] : {std::pair{3, '\x04'}, std::pair{1, '\x01'}, std::pair{9, '\x00'}}) {
    prDesc->pd_cmd_graphics = commandOf("G", "", 5, width);
    prHeadCol = 0;
    EXPECT_EQ(daMoveAcross(3), 1);
    EXPECT_EQ(take(), "G" + std::string(3, filler)) << width;
    EXPECT_EQ(prHeadCol, 3);
    prCommandFree(prDesc->pd_cmd_graphics);
    prDesc->pd_cmd_graphics = nullptr;
  }
}

TEST_F(BytePrinter, MovingAcrossAndDownWithCommands) {
  font(0, 0, 30);
  prDesc->pd_xrel_margin = 1;
  prDesc->pd_cmd_habs = commandOf("H", ";", 3, 0);
  prDesc->pd_cmd_vrel = commandOf("V", ";", 3, 0, 0, 99);
  EXPECT_EQ(daMoveAcross(250), 1);
  EXPECT_EQ(daMoveAcross(40), 1);  // an absolute command needs no carriage return
  EXPECT_EQ(daMoveDown(250), 1);
  EXPECT_EQ(take(), "H250;H40;V99;V99;V52;");
  EXPECT_EQ(prHeadRow, 250);
  EXPECT_EQ(daMoveDown(100), 0);  // the head does not go up
  // Movement units: 300 dots an inch to 48 units, rounded; a relative move
  // of less than half a unit sends nothing and is carried over.
  PrUnits units{300, 300, 48, 48};
  prUnitsJob = &units;
  prDesc->pd_vmove_units = 48;
  EXPECT_EQ(daMoveDown(253), 1);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(prHeadRow, 250);
  EXPECT_EQ(daMoveDown(256), 1);
  EXPECT_EQ(take(), "V1;");
  EXPECT_EQ(prHeadRow, 256);
  // A command too long for the 80-byte buffer.
  prCommandFree(prDesc->pd_cmd_vrel);
  prDesc->pd_cmd_vrel = commandOf(std::string(79, 'v'), "", 3, 2);
  EXPECT_EQ(daMoveDown(400), 0);
  EXPECT_EQ(prHeadRow, 256);
}

TEST_F(BytePrinter, MovingDownWithLineFeeds) {
  font(0, 0, 30);
  prFamily = PR_FAM_PLAIN_TEXT;
  struct Case {
    int vres, from, to;
    std::string bytes;
  } cases[] = {{300, 0, 120, "\r\n\n"}, {300, 0, 49, "\r"}, {4, 2, 7, "\r\n\n\n\n\n"}, {60, 10, 30, "\r\n\n"}};
  for (const Case& c : cases) {
    prDesc->pd_vres = static_cast<uint16_t>(c.vres);
    prHeadRow = static_cast<uint16_t>(c.from);
    prHeadCol = 77;
    EXPECT_EQ(daMoveDown(c.to), 1);
    EXPECT_EQ(take(), c.bytes) << c.vres << " " << c.to;
    EXPECT_EQ(prHeadRow, c.to);
    EXPECT_EQ(prHeadCol, 0);
  }
  // The font is selected again after a line feed when the printer forgets it.
  prDesc->pd_font_after_lf = 1;
  prDesc->pd_vres = 300;
  font(2, 0, 30, 0, "<F2>", "</F2>");
  prCurFont = nullptr;
  prFontChange(2);
  take();
  prHeadRow = 0;
  EXPECT_EQ(daMoveDown(50), 1);
  EXPECT_EQ(take(), "\r\n<F2>");
}

// ---------------------------------------------------------------------------
// Sideways host bands

class Hosts : public BytePrinter {
 protected:
  PrGraphic* object(uint16_t row, int16_t col, uint16_t height, uint16_t width, int16_t sideways, uint16_t type = 3) {
    auto* g = static_cast<PrGraphic*>(memAllocZero(sizeof(PrGraphic)));
    g->gr_row = row;
    g->gr_col = col;
    g->gr_height = height;
    g->gr_width = width;
    g->gr_sideways = sideways;
    g->gr_type = type;
    g->gr_colour = 2;
    prStripInsert(g);
    return g;
  }
  std::vector<std::string> hosts() {
    std::vector<std::string> out;
    for (PrGraphic* g = prDesc->pd_gr_list; g; g = g->gr_next)
      out.push_back(std::to_string(g->gr_type) + "@" + std::to_string(g->gr_row) + "," + std::to_string(g->gr_col) +
                    " " + std::to_string(g->gr_height) + "x" + std::to_string(g->gr_width));
    return out;
  }
};

TEST_F(Hosts, OverlappingAndTouchingRowsShareOneHost) {
  object(0, 10, 100, 20, 270);
  object(50, 5, 100, 20, 270);
  object(150, 40, 50, 20, 270);  // starts at the box's bottom: joins it
  object(201, 0, 10, 10, 270);   // one row below: a host of its own
  EXPECT_EQ(prGraphicsMerge(), 0);
  EXPECT_EQ(hosts(), (std::vector<std::string>{"7@0,5 200x55", "3@0,10 100x20", "3@50,5 100x20", "3@150,40 50x20",
                                               "7@201,0 10x10", "3@201,0 10x10"}));
  EXPECT_EQ(prDesc->pd_gr_list->gr_colour, 2);
  prGraphicsClear();
}

TEST_F(Hosts, AnUprightFirstObjectOrAStoppedJobGetsNone) {
  object(0, 0, 10, 10, 0);
  object(5, 0, 10, 10, 270);
  EXPECT_EQ(prGraphicsMerge(), 0);
  EXPECT_EQ(hosts().size(), 2u);
  prGraphicsClear();
  object(0, 0, 10, 10, 270, PR_GR_PICTURE);  // a sideways picture is no text
  EXPECT_EQ(prGraphicsMerge(), 0);
  EXPECT_EQ(hosts().size(), 1u);
  prAbortFlag = 1;
  EXPECT_EQ(prGraphicsMerge(), -2);
  prAbortFlag = 0;
  prGraphicsClear();
  EXPECT_EQ(prGraphicsMerge(), 0);  // an empty page
}

// ---------------------------------------------------------------------------
// The plain-text printer's hook

class PlainText : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrefFromHardware("Letter", 0, 0);
    dir = testing::TempDir() + "plaintext_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    devices = "tprn=ascii_pr," + dir + "/out.txt\n";
    hdwDevicesOverride = devices.c_str();
    hdwPrinterChoose("tprn");
  }
  void TearDown() override {
    if (prOutIsOpen()) prOutClose(0);
    hdwDevicesOverride = nullptr;
    hdwPrinterChoose("");
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
    std::filesystem::remove_all(dir);
    PrintTest::TearDown();
  }
  std::string output() {
    std::ifstream in(dir + "/out.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir, devices;
};

TEST_F(PlainText, TheGenericPrinterPrintsPlainTextToItsPort) {
  ASSERT_EQ(prGenericDesc(), 1);
  EXPECT_EQ(moduleHooks.printer, prFamilyHook);
  EXPECT_EQ(prFamily, PR_FAM_PLAIN_TEXT);
  ASSERT_EQ(prJobOpenText(nullptr), 0);
  EXPECT_EQ(prTextOut("ab\r\n  cd\r\n\r\ne"), 1);
  EXPECT_EQ(prTextOut("\fsecond"), 1);
  prJobClose();
  // The generic printer measures from its margins: lines of 50 dots at 300
  // dots an inch, one line feed each; the first baseline one line down; the
  // last page, left open by the job, is printed at the close.
  const std::string page1 = "\r\nab\r\n  cd\r\n\ne\r\x0C";
  const std::string page2 = "\r\nsecond\r\x0C";
  EXPECT_EQ(output(), page1 + page2);
}

TEST_F(PlainText, HookRequestsOutsideTheJobAndAPortThatDoesNotOpen) {
  ASSERT_EQ(prGenericDesc(), 1);
  // A box and a vertical rule have no form on a text printer; a picture is
  // refused as one the printer has no graphics for; a horizontal rule prints
  // as dashes.
  ASSERT_EQ(prJobOpen(nullptr), 0);
  PaperRec paper = prefPaper;
  paper.pp_orient = PAPER_PORTRAIT;
  ASSERT_EQ(prPaperToDots(&paper), 0);
  EXPECT_GE(prHook(PRQ_PAPER, &paper), 0);  // 4 when a default stood in for part of it
  EXPECT_EQ(prHook(PRQ_BEGIN_PAGE, nullptr), 0);
  PrRule vertical{150, 150, 600, 150, 0}, horizontal{150, 150, 150, 240, 0};
  PrBox box{150, 150, 300, 300, 1, 1, 0};
  PrRecordBuf pic = prMakePicture(150, 150, 100, 100, "x.cgm");
  EXPECT_EQ(prHook(PRQ_RULE, &vertical), 0);
  EXPECT_EQ(prHook(PRQ_RULE, &horizontal), 0);
  EXPECT_EQ(prHook(PRQ_BOX, &box), 0);
  EXPECT_EQ(prHook(PRQ_PICTURE, pic.as<PrPictureItem>()), 6);
  EXPECT_EQ(prHook(PRQ_END_PAGE, nullptr), 0);
  EXPECT_EQ(prHook(PRQ_CLOSE, nullptr), 0);
  // Positions count from the margins: the rule stands at the top left.
  EXPECT_EQ(output(), "---\r\x0C");
  // Landscape asked of a printer without landscape text.
  ASSERT_EQ(prJobOpen(nullptr), 0);
  paper.pp_orient = PAPER_LANDSCAPE;
  EXPECT_EQ(prHook(PRQ_PAPER, &paper), -3);
  EXPECT_FALSE(prOutIsOpen());  // the job's port is given up at once
  prJobClose();
  // A device without a port: no printer.
  devices = "tprn=ascii_pr\n";
  hdwDevicesOverride = devices.c_str();
  msgEnabled = 0;
  EXPECT_EQ(prHook(PRQ_OPEN, nullptr), PR_NO_PRINTER);
  EXPECT_FALSE(prOutIsOpen());
}

}  // namespace
