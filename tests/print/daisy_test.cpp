// The daisy-wheel family through a capture port: rules as fillers, moves
// across by commands or fillers (the last step by the pitch command), moves
// down, justified runs with their extra dots, the decoration strings, colour
// planes, the centred characters of pitch mode, the page flush, and the
// family's entry of the driver table; byte goldens written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "print/base/driver.h"
#include "print/drivers/daisy.h"
#include "print/drivers/family.h"
#include "print/base/fontchange.h"
#include "print/drivers/graphic.h"
#include "print/base/hook.h"
#include "print/base/job.h"
#include "print/base/textlist.h"
#include "print/base/output.h"
#include "prrec_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

namespace {

CStr* dwCs(const std::string& s) { return cstrNew(s.data(), static_cast<int>(s.size())); }

PrStrPair* dwPair(const std::string& on, const std::string& off) {
  auto* p = static_cast<PrStrPair*>(memAllocZero(sizeof(PrStrPair)));
  p->ps_on = dwCs(on);
  p->ps_off = dwCs(off);
  return p;
}

// A command "<" letter number ">" with the number in decimal text; maxstep
// 0 carries any number at once.
PrCommand* dwCommand(const std::string& prefix, int maxstep = 0) {
  auto* c = static_cast<PrCommand*>(memAllocZero(sizeof(PrCommand)));
  c->pc_prefix = dwCs(prefix);
  c->pc_suffix = dwCs(">");
  c->pc_encoding = 3;
  c->pc_maxstep = static_cast<uint16_t>(maxstep);
  return c;
}

void dwCommandFree(PrCommand** c) {
  if (!*c) return;
  memFree(&(*c)->pc_prefix);
  memFree(&(*c)->pc_suffix);
  memFree(c);
}

class DaisyFamily : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(prGenericDesc(), 1);
    d = prDesc;
    d->pd_xrel_margin = 0;
    prFontChangeReset();
    prCurPaper = PaperRec{};
    prHeadState = PrHeadState{};
    prCurFont = nullptr;
    port = new PrCapturePort;
    prFamily = PR_FAM_DAISY;
    prMoveDown = dwMoveDown;
    prMoveAcross = dwMoveAcross;
    prCharWidth = 10;
    dwPitchMode = 0;
  }
  void TearDown() override {
    prTextListClear();
    delete port;
    prFamily = 0;
    dwPitchMode = 0;
    for (int16_t* w : widths) memFree(&w);
    PrintTest::TearDown();
  }
  std::string take() {
    std::string s = port->bytes;
    port->bytes.clear();
    return s;
  }
  // A font in the slot with its select strings "<Fn>" and "</Fn>"; each
  // character cell wide, unless a width table is given (every code cell
  // wide but those named).
  PrFont* font(int slot, uint16_t flags, int cell, std::initializer_list<std::pair<char, int>> table = {},
               bool withTable = false) {
    auto* f = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    f->pf_slot = static_cast<uint16_t>(slot);
    f->pf_flags = flags;
    f->pf_size = 120;
    f->pf_advance = f->pf_cellwidth = static_cast<uint16_t>(cell);
    f->pf_kind = 1;
    seqs.push_back(dwPair("<F" + std::to_string(slot) + ">", "</F" + std::to_string(slot) + ">"));
    f->pf_seq = seqs.back();
    if (withTable || table.size()) {
      auto* w = static_cast<int16_t*>(memAllocZero(256 * sizeof(int16_t)));
      for (int i = 0; i < 256; ++i) w[i] = static_cast<int16_t>(cell);
      for (const auto& e : table) w[static_cast<uint8_t>(e.first)] = static_cast<int16_t>(e.second);
      widths.push_back(w);
      f->pf_widths = w;
    }
    if (d->pd_slots[slot]) memFree(&d->pd_slots[slot]);
    d->pd_slots[slot] = f;
    return f;
  }
  // Makes the slot's font current and forgets its select bytes.
  void select(int slot) {
    prFontChange(slot);
    take();
  }
  PrTextItem* item(int kind, int slot, int x, int y, const std::string& text, int space = 0, int extra = 0) {
    auto* it = static_cast<PrTextItem*>(memAllocZero(sizeof(PrTextItem) + text.size()));
    it->ti_kind = static_cast<uint16_t>(kind);
    it->ti_slot = static_cast<uint16_t>(slot);
    it->ti_x = static_cast<uint16_t>(x);
    it->ti_y = static_cast<uint16_t>(y);
    it->ti_space = static_cast<uint16_t>(space);
    it->ti_extra = static_cast<int16_t>(extra);
    it->ti_length = static_cast<uint16_t>(text.size());
    std::memcpy(it->ti_text, text.data(), text.size());
    prTextInsert(it);
    return it;
  }
  PrTextItem* rule(int slot, int x, int y, int length) {
    PrTextItem* it = item(PR_TI_RULE, slot, x, y, "");
    it->ti_length = static_cast<uint16_t>(length);
    return it;
  }
  // The pitch command "<Pn>" (largest step maxstep), in pitch mode.
  void pitch(int maxstep = 0) {
    dwCommandFree(&d->pd_cmd_pitch);
    d->pd_cmd_pitch = dwCommand("<P", maxstep);
    dwPitchMode = 1;
  }
  PrinterDesc* d = nullptr;
  PrCapturePort* port = nullptr;
  std::vector<PrStrPair*> seqs;
  std::vector<int16_t*> widths;

 public:
  ~DaisyFamily() override {
    for (PrStrPair* p : seqs) prStrPairFree(p);
  }
};

// ---------------------------------------------------------------------------
// Rules

TEST_F(DaisyFamily, RulesAreRunsOfFillersEnoughToCoverTheLength) {
  struct Case {
    const char* what;
    int length;
    int filler;  // the width of "_" (no underline strings) or " " (with them)
    bool underlineStrings;
    std::string bytes;
  } cases[] = {
      {"95 dots of 30-dot underscores: four", 95, 30, false, "____"},
      {"90 dots: three", 90, 30, false, "___"},
      {"underline strings: underlined blanks", 95, 30, true, "<U>    </U>"},
      // A filler without width covers nothing: no rule and no strings.
      {"an underscore of no width", 95, 0, false, ""},
      {"a blank of no width", 95, 0, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (d->pd_underline) prStrPairFree(d->pd_underline);
    d->pd_underline = c.underlineStrings ? dwPair("<U>", "</U>") : nullptr;
    font(0, 0x121, 12, {{c.underlineStrings ? ' ' : '_', c.filler}});
    prCurFont = nullptr;
    select(0);
    prHeadState = PrHeadState{};
    prCharWidth = 12;
    dwPrintText(rule(0, 0, 0, c.length));
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(d->pd_text_first, nullptr);
    EXPECT_EQ(prCharWidth, 12);  // the advance is given back
  }
  // In pitch mode the filler's advance goes to the printer and back.
  prStrPairFree(d->pd_underline);
  d->pd_underline = nullptr;
  font(0, 0x121, 12, {{'_', 30}});
  prCurFont = nullptr;
  select(0);
  pitch();
  dwPrintText(rule(0, 0, 0, 60));
  EXPECT_EQ(take(), "<P30>__<P12>");
}

// ---------------------------------------------------------------------------
// Moves across

TEST_F(DaisyFamily, MovesAcrossByFillersAndThePitchCommand) {
  struct Case {
    const char* what;
    int from, to, maxstep;
    bool pitchCommand;
    int result, head;
    std::string bytes;
  } cases[] = {
      // Whole fillers stop short of the column: the rest needs the pitch command.
      {"no pitch command", 0, 30, 0, false, 1, 20, "  "},
      {"the last step at the filler's own advance", 0, 30, 0, true, 1, 30, "   "},
      {"a rest of 5 dots by the pitch command", 0, 25, 0, true, 1, 25, "  <P5> <P10>"},
      {"no move needed", 30, 30, 0, true, 1, 30, ""},
      // A move left without an absolute command: a carriage return first.
      {"left: a carriage return first", 50, 30, 0, false, 1, 20, "\r  "},
  };
  font(0, 0x121, 10);
  select(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dwCommandFree(&d->pd_cmd_pitch);
    dwPitchMode = 0;
    if (c.pitchCommand) pitch(c.maxstep);
    prHeadCol = static_cast<uint16_t>(c.from);
    prCharWidth = 10;
    EXPECT_EQ(dwMoveAcross(c.to), c.result);
    EXPECT_EQ(prHeadCol, c.head);
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(prCharWidth, 10);
    EXPECT_EQ(prHeadMoving, 0);
  }
}

TEST_F(DaisyFamily, MovesAcrossThatCannotBeMade) {
  font(0, 0x121, 10);
  // No font anywhere: no filler can be printed.
  memFree(&d->pd_slots[0]);
  EXPECT_EQ(dwMoveAcross(30), 0);
  EXPECT_EQ(prHeadCol, 0);
  // A blank of no width fails the move and sends nothing.
  font(0, 0x121, 10, {{' ', 0}});
  select(0);
  EXPECT_EQ(dwMoveAcross(30), 0);
  EXPECT_EQ(take(), "");
  EXPECT_EQ(prHeadCol, 0);
  // A pitch command too long for 80 bytes ends the last step: the head stays
  // after the whole fillers, the move fails, the advance is given back.
  font(0, 0x121, 10);
  prCurFont = nullptr;
  select(0);
  pitch();
  memFree(&d->pd_cmd_pitch->pc_prefix);
  d->pd_cmd_pitch->pc_prefix = dwCs(std::string(81, 'p'));
  EXPECT_EQ(dwMoveAcross(25), 0);
  EXPECT_EQ(take(), "  ");
  EXPECT_EQ(prHeadCol, 20);
  EXPECT_EQ(prCharWidth, 10);
  EXPECT_EQ(prHeadMoving, 0);
  // Left of the paper's margin, unless positions count from the margin.
  dwCommandFree(&d->pd_cmd_pitch);
  dwPitchMode = 0;
  prHeadCol = 0;
  prCurPaper.pp_left = 10;
  EXPECT_EQ(dwMoveAcross(5), 0);
  d->pd_xrel_margin = 1;
  EXPECT_EQ(dwMoveAcross(5), 1);
  EXPECT_EQ(take(), "");
}

TEST_F(DaisyFamily, MovesAcrossByCommandsAndFontsSelectedAgain) {
  font(0, 0x121, 10);
  font(1, 0x121, 10);
  select(1);
  struct Case {
    const char* what;
    bool absolute, afterCr, aroundH;
    int from, to;
    std::string bytes;
  } cases[] = {
      {"absolute", true, false, false, 50, 20, "<H20>"},
      {"relative, right", false, false, false, 20, 50, "<R30>"},
      // The carriage return first; the printer forgot its font, so it is
      // selected again (from slot 0's font).
      {"relative, left", false, true, false, 50, 30, "\r<R30></F0><F1>"},
      {"back to the carriage return's column", false, true, false, 50, 0, "\r</F0><F1>"},
      // Slot 0 around the move, then the slot again.
      {"slot 0 around the move", true, false, true, 0, 20, "</F1><F0><H20></F0><F1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dwCommandFree(&d->pd_cmd_habs);
    dwCommandFree(&d->pd_cmd_hrel);
    if (c.absolute) d->pd_cmd_habs = dwCommand("<H");
    else d->pd_cmd_hrel = dwCommand("<R");
    d->pd_font_after_cr = c.afterCr;
    d->pd_font_around_h = c.aroundH;
    prHeadCol = static_cast<uint16_t>(c.from);
    EXPECT_EQ(dwMoveAcross(c.to), 1);
    EXPECT_EQ(prHeadCol, c.to);
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(prCurFont, d->pd_slots[1]);
  }
}

// ---------------------------------------------------------------------------
// Moves down

TEST_F(DaisyFamily, MovesDown) {
  font(0, 0x121, 10);
  font(1, 0x121, 10);
  select(1);
  struct Case {
    const char* what;
    bool absolute, relative, fontAgain;
    int maxstep, from, to, result, row;
    std::string bytes;
  } cases[] = {
      {"absolute", true, false, false, 0, 10, 40, 1, 40, "<V40>"},
      {"relative in steps", false, true, false, 20, 10, 55, 1, 55, "<D20><D20><D5>"},
      {"relative, the font again", false, true, true, 0, 10, 40, 1, 40, "<D30></F0><F1>"},
      {"never up", true, false, false, 0, 40, 10, 0, 40, ""},
      {"no move", true, false, false, 0, 40, 40, 1, 40, ""},
      {"no command: the row stays", false, false, false, 0, 10, 40, 1, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dwCommandFree(&d->pd_cmd_vabs);
    dwCommandFree(&d->pd_cmd_vrel);
    if (c.absolute) d->pd_cmd_vabs = dwCommand("<V", c.maxstep);
    if (c.relative) d->pd_cmd_vrel = dwCommand("<D", c.maxstep);
    d->pd_font_after_lf = c.fontAgain;
    prHeadRow = static_cast<uint16_t>(c.from);
    EXPECT_EQ(dwMoveDown(c.to), c.result);
    EXPECT_EQ(prHeadRow, c.row);
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(prHeadMoving, 0);
  }
  // A carriage return with every line feed puts the head at column 0.
  d->pd_cmd_vabs = dwCommand("<V");
  d->pd_cr_resets_x = 1;
  prHeadCol = 70;
  EXPECT_EQ(dwMoveDown(60), 1);
  EXPECT_EQ(prHeadCol, 0);
  // A command too long for 80 bytes moves nothing.
  dwCommandFree(&d->pd_cmd_vabs);
  d->pd_cmd_vabs = dwCommand(std::string(81, 'v'));
  EXPECT_EQ(dwMoveDown(90), 0);
  EXPECT_EQ(prHeadRow, 60);
  take();
}

// ---------------------------------------------------------------------------
// Justified runs, decorations, planes, pitch mode

TEST_F(DaisyFamily, JustifiedBlanksTakeTheExtraDotsFirst) {
  font(0, 0x121, 10);
  select(0);
  d->pd_cmd_hrel = dwCommand("<R");
  struct Case {
    int extra;
    std::string bytes;
  } cases[] = {
      {2, "a<R11>b<R11>c<R10>d"},
      {-1, "a<R9>b<R10>c<R10>d"},
      {0, "a<R10>b<R10>c<R10>d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    prHeadCol = 0;
    dwPutJustified(item(PR_TI_JUST, 0, 0, 0, "a b c d", 10, c.extra));
    EXPECT_EQ(take(), c.bytes);
    EXPECT_EQ(prHeadCol, 10 * 4 + 10 * 3 + c.extra);
    prTextListClear();
  }
  // An underlined font on a printer without underline strings fills its
  // blanks with underscores (the last one by the pitch command).
  dwCommandFree(&d->pd_cmd_hrel);
  font(0, 0x121 | 0x2000, 10);
  prCurFont = nullptr;
  select(0);
  pitch();
  prHeadCol = 0;
  dwPutJustified(item(PR_TI_JUST, 0, 0, 0, "a b", 20, 0));
  EXPECT_EQ(take(), "a__b");
  EXPECT_EQ(dwUnderlineFill, 0);
}

TEST_F(DaisyFamily, DecorationStringsAroundRuns) {
  d->pd_bold = dwPair("<B>", "</B>");
  d->pd_underline = dwPair("<U>", "</U>");
  d->pd_dblunderline = dwPair("<W>", "</W>");
  d->pd_strike = dwPair("<S>", "</S>");
  d->pd_cmd_hrel = dwCommand("<R");
  font(0, 0x121 | 0x400 | 0x2000 | 0x4000 | 0x1000, 10);
  select(0);
  dwPrintText(item(PR_TI_TEXT, 0, 0, 0, "ab"));
  EXPECT_EQ(take(), "<B><U><W><S>ab</B></U></W></S>");
  // Double underline and strike-through are left out around justified runs.
  prHeadCol = 0;
  dwPrintText(item(PR_TI_JUST, 0, 0, 0, "a b", 10, 0));
  EXPECT_EQ(take(), "<B><U>a<R10>b</B></U>");
}

TEST_F(DaisyFamily, OneStrikePerColourPlane) {
  d->pd_pens = static_cast<PrPenTable*>(memAllocZero(sizeof(PrPenTable)));
  d->pd_pens->pt_kind = 4;
  d->pd_pens->pt_count = PR_PENS;
  d->pd_pens->pt_pens = static_cast<uint16_t(*)[4]>(memAllocZero(PR_PENS * sizeof(uint16_t[4])));
  d->pd_pens->pt_pens[1][0] = 0x5;
  d->pd_colour_cmds = static_cast<PrStrPair**>(memAllocZero(PR_COLOUR_PLANES * sizeof(PrStrPair*)));
  for (int k = 0; k < PR_COLOUR_PLANES; ++k)
    d->pd_colour_cmds[k] = dwPair("<" + std::to_string(k) + ">", "</" + std::to_string(k) + ">");
  d->pd_cmd_habs = dwCommand("<H");
  PrFont* f = font(0, 0x121, 10);
  f->pf_colour = 1;  // planes 0 and 2
  select(0);
  dwPrintText(item(PR_TI_TEXT, 0, 30, 0, "ab"));
  EXPECT_EQ(take(), "<H30><0>ab</0><H30><2>ab</2>");
  // A plane whose move fails is skipped.
  prHeadCol = 0;
  prCurPaper.pp_left = 40;
  dwPrintText(item(PR_TI_TEXT, 0, 30, 0, "ab"));
  EXPECT_EQ(take(), "");
  EXPECT_EQ(d->pd_text_first, nullptr);
}

TEST_F(DaisyFamily, PitchModeCentresProportionalCharacters) {
  font(0, 0x121, 12, {{'W', 20}, {'i', 7}});
  select(0);
  pitch();
  prCharWidth = 12;
  // A 20-dot character after a blank of 10 advances 10 more; a 7-dot one
  // after a blank of 3 advances 4, so the head ends where the widths add up.
  prHeadCol = 0;
  dwPutText(item(PR_TI_TEXT, 0, 0, 0, "Wi"));
  EXPECT_EQ(take(), "<P10> W<P3> <P4>i");
  EXPECT_EQ(prHeadCol, 27);
  // Outside pitch mode the characters go at their widths, nothing else sent.
  dwPitchMode = 0;
  prHeadCol = 0;
  dwPutText(item(PR_TI_TEXT, 0, 0, 0, "Wi"));
  EXPECT_EQ(take(), "Wi");
  EXPECT_EQ(prHeadCol, 27);
  // A font without a width table is never centred.
  font(1, 0x121, 12);
  select(1);
  dwPitchMode = 1;
  prHeadCol = 0;
  dwPutText(item(PR_TI_TEXT, 1, 0, 0, "Wi"));
  EXPECT_EQ(take(), "<P12>Wi");
  EXPECT_EQ(prHeadCol, 24);
  prTextListClear();
}

TEST_F(DaisyFamily, SetPitchAnswers) {
  struct Case {
    const char* what;
    bool mode;
    int maxstep, prefix, from, to, result;
    std::string bytes;
  } cases[] = {
      {"unchanged", true, 0, 2, 10, 10, 0, ""},
      {"outside pitch mode", false, 0, 2, 10, 7, 7, ""},
      {"carried whole", true, 0, 2, 10, 7, 0, "<P7>"},
      {"the rest past the largest step", true, 5, 2, 10, 7, 2, "<P5>"},
      {"a command too long for 80 bytes", true, 0, 81, 10, 7, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pitch(c.maxstep);
    memFree(&d->pd_cmd_pitch->pc_prefix);
    d->pd_cmd_pitch->pc_prefix = dwCs(c.prefix == 2 ? std::string("<P") : std::string(static_cast<size_t>(c.prefix), 'p'));
    dwPitchMode = c.mode;
    prCharWidth = static_cast<uint16_t>(c.from);
    EXPECT_EQ(dwSetPitch(c.to), c.result);
    EXPECT_EQ(prCharWidth, c.to);
    EXPECT_EQ(take(), c.bytes);
  }
}

// ---------------------------------------------------------------------------
// The page flush and the family's entry

TEST_F(DaisyFamily, FlushPrintsTopDownAndStopsOnAFlag) {
  d->pd_cmd_vabs = dwCommand("<V");
  d->pd_cmd_habs = dwCommand("<H");
  font(0, 0x121, 10);
  item(PR_TI_TEXT, 0, 40, 50, "b");
  item(PR_TI_TEXT, 0, 10, 20, "a");
  rule(0, 50, 50, 10);
  EXPECT_EQ(dwFlush(), 0);
  // The rule starts where "b" ended: no move before it.
  EXPECT_EQ(take(), "<F0><V20><H10>a<V50><H40>b_");
  EXPECT_EQ(d->pd_text_first, nullptr);
  // The pitch mode follows the description.
  EXPECT_EQ(dwPitchMode, 0);
  d->pd_cmd_pitch = dwCommand("<P");
  EXPECT_EQ(dwFlush(), 0);
  EXPECT_EQ(dwPitchMode, 1);
  // A stop is seen after the item being printed; the rest stays queued.
  item(PR_TI_TEXT, 0, 0, 60, "c");
  item(PR_TI_TEXT, 0, 0, 70, "d");
  prStopFlag = 1;
  EXPECT_EQ(dwFlush(), PR_STOPPED);
  ASSERT_NE(d->pd_text_first, nullptr);
  EXPECT_EQ(d->pd_text_first->ti_y, 70);
  prStopFlag = 0;
  prAbortFlag = 1;
  EXPECT_EQ(dwFlush(), PR_CANCELLED);
  prAbortFlag = 0;
  take();
}

TEST_F(DaisyFamily, TheDriverEntryBindsTheFamily) {
  ASSERT_EQ(prDriverSelect("d_wheel.pdv"), 1);
  EXPECT_EQ(prFamily, PR_FAM_DAISY);
  EXPECT_EQ(moduleHooks.printer, prFamilyHook);
  EXPECT_EQ(prMoveAcross, dwMoveAcross);
  EXPECT_EQ(prMoveDown, dwMoveDown);
  const PrFamilyOps* row = prFamilyRow(PR_FAM_DAISY);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->fo_flush, dwFlush);
  // Text runs, justified runs and rules are queued; pictures, boxes and
  // text in font-file fonts are not.
  EXPECT_EQ(row->fo_text, prTextAdd);
  EXPECT_EQ(row->fo_rule, nullptr);
  EXPECT_EQ(row->fo_picture, nullptr);
  EXPECT_EQ(row->fo_box, nullptr);
  EXPECT_EQ(row->fo_text_graphic, nullptr);
}

}  // namespace
