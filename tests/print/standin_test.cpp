// The printing stand-in: the platform printer's summary, the no-printer hook
// in slot 9 that makes every job answer "no printer", the port control, and
// plain-text printing over a hook that records what a driver would be sent
// (line ends and their pairs, page ends, tabs, the right limit, the commands).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../common/shared_overlay.h"
#include "core/mem.h"
#include "core/msg.h"
#include "print/job.h"
#include "print/printer.h"
#include "supervisor/hooks.h"
#include "supervisor/msgshow.h"
#include "supervisor/overlay.h"
#include "supervisor/paper.h"
#include "widgets/syspref.h"

namespace {

// What a driver was sent: the request and, for text runs, where and what.
struct Sent {
  int request;
  int x, y;
  std::string text;
  bool operator==(const Sent& o) const {
    return request == o.request && x == o.x && y == o.y && text == o.text;
  }
};
std::vector<Sent> sent;

// A driver that takes every request: the paper goes through the paper
// geometry, a font into its slot, text runs are noted.
int recordingHook(int request, void* record) {
  Sent s{request, 0, 0, ""};
  if (request == PRQ_PAPER) prSetPaper(static_cast<PaperRec*>(record));
  if (request == PRQ_FONT) {
    const PrFont* f = static_cast<const PrFont*>(record);
    PrFont*& slot = prDesc->pd_slots[f->pf_slot];
    if (!slot) slot = static_cast<PrFont*>(memAllocZero(sizeof(PrFont)));
    *slot = *f;
  }
  if (request == PRQ_TEXT) {
    const PrTextRun* r = static_cast<const PrTextRun*>(record);
    s = Sent{request, r->x, r->y, r->text};
  }
  sent.push_back(s);
  return 0;
}

std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.request << " " << s.x << "," << s.y << " \"" << s.text << "\"}";
}

class StandIn : public testing::Test {
 protected:
  Overlay* shared = nullptr;
  void SetUp() override {
    ASSERT_NE(shared = testSharedOverlayOpen(), nullptr);
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrefFromHardware("Letter", 0, 0);  // the preference paper: letter, automatic feed
    msgEnabled = 0;  // messages are only counted and kept as the last text
    msgErrorCount = 0;
    msgLastText[0] = 0;
    sent.clear();
    prJobReset();
    sysPrefEdTabWidth = 5;
  }
  void TearDown() override {
    prDescFree(0);
    prJobReset();
    superHooksInit();
    superPrintReset();
    msgEnabled = 1;
    testSharedOverlayClose(&shared);
    paperReset();
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
  }
};

}  // namespace

TEST_F(StandIn, ThePlatformPrintersSummary) {
  PrInfo info{};
  info.pi_hres = 9;
  EXPECT_EQ(prGetInfo(&info), 0);  // nothing described yet: a zeroed summary
  EXPECT_EQ(info.pi_hres, 0);
  prStandInInstall();
  prPrinterSetUp();
  ASSERT_EQ(superPrint.getInfo(&info), 1);
  EXPECT_EQ(info.pi_hres, 600);
  EXPECT_EQ(info.pi_vres, 600);
  EXPECT_EQ(info.pi_hrule, 2);
  EXPECT_EQ(info.pi_vrule, 2);
  EXPECT_EQ(info.pi_paper, 1);
  EXPECT_EQ(info.pi_bin, 8);
  EXPECT_STREQ(info.pi_name, "CEPrint");
  EXPECT_EQ(paperPrinter.loaded, 1);
  EXPECT_EQ(paperPrinter.bin, 8);
  // The paper in dots: letter at 600 dots per inch, quarter-inch margins.
  ASSERT_NE(prDesc->pd_papers, nullptr);
  EXPECT_EQ(prDesc->pd_papers->pe_width_dots, 5100);
  EXPECT_EQ(prDesc->pd_papers->pe_height_dots, 6600);
  EXPECT_EQ(prDesc->pd_papers->pe_portrait.left, 150);
}

// Every job answers "no printer": the opens show message 34917 and answer -1,
// text output answers 0, the close is harmless; slot 9 stays callable.
TEST_F(StandIn, EveryJobAnswersNoPrinter) {
  prStandInInstall();
  prPrinterSetUp();
  EXPECT_EQ(moduleHooks.printer, prNoPrinterHook);
  struct Case {
    const char* what;
    int (*open)(const char*);
  } opens[] = {{"open", superPrint.jobOpen}, {"open for text", superPrint.jobOpenText}};
  for (const Case& c : opens) {
    SCOPED_TRACE(c.what);
    msgErrorCount = 0;
    EXPECT_EQ(c.open(nullptr), -1);
    EXPECT_EQ(msgErrorCount, 1);
    EXPECT_STREQ(msgLastText, msgGetText(PR_MSG_NO_PRINTER, nullptr));
    EXPECT_EQ(prAbortFlag, 1);
    EXPECT_EQ(superPrint.textOut("a line\r\n"), 0);
    EXPECT_EQ(superPrint.charOut('x'), 0);
    superPrint.jobClose();
  }
  EXPECT_EQ(prDesc->pd_state, PRS_IDLE);
  // Without any description the opens fail silently.
  prDescFree(0);
  msgErrorCount = 0;
  EXPECT_EQ(prJobOpen(nullptr), -1);
  EXPECT_EQ(msgErrorCount, 0);
}

TEST_F(StandIn, PortControlBracketsAJob) {
  struct Case {
    int op;
    int16_t abortAfter, stopAfter;
    uint32_t busy;
  } cases[] = {{0, 0, 0, PR_MSG_BUSY}, {1, 1, 1, PR_MSG_BUSY_PLOT}, {2, 0, 0, PR_MSG_BUSY_PLOT},
               {3, 1, 1, PR_MSG_BUSY}, {7, 1, 1, PR_MSG_BUSY_PLOT}};
  for (const Case& c : cases) {
    prAbortFlag = prStopFlag = 1;
    prBusyMessage = PR_MSG_BUSY_PLOT;
    msgErrorCount = 0;
    prPortControl(c.op);
    EXPECT_EQ(prAbortFlag, c.abortAfter) << c.op;
    EXPECT_EQ(prStopFlag, c.stopAfter) << c.op;
    EXPECT_EQ(prBusyMessage, c.busy) << c.op;
    EXPECT_EQ(msgErrorCount, c.op == 7 ? 1 : 0) << c.op;
  }
}

// Plain-text printing over a driver that takes everything: letter at 600 dots
// per inch with quarter-inch margins, ten characters an inch (60 dots), six
// lines an inch (100 dots); the first baseline 4/3 of 12 points below the top.
TEST_F(StandIn, PlainTextLinesPagesAndTabs) {
  prPrinterSetUp();
  moduleHooks.printer = recordingHook;
  ASSERT_EQ(prJobOpenText(nullptr), 0);
  EXPECT_EQ(prTextCharWidth, 60);
  EXPECT_EQ(prTextLineHeight, 100);
  EXPECT_EQ(prTextColumns, 80);
  EXPECT_EQ(prCurPaper.pp_left, 150);
  EXPECT_EQ(prCurPaper.pp_right, 4950);
  const int top = 150, first = top + 120 * 600 / 540, left = 150;
  struct Case {
    std::vector<const char*> calls;
    std::vector<Sent> runs;  // requests 2 (text), 3 and 4 (page), 6 (font)
  } cases[] = {
      {{"a\r\nb"}, {{2, left, first, "a"}, {2, left, first + 100, "b"}}},
      {{"a\n\rb"}, {{2, left, first, "a"}, {2, left, first + 100, "b"}}},
      {{"a\r\n\r\nb"}, {{2, left, first, "a"}, {2, left, first + 200, "b"}}},
      {{"a\r\rb"}, {{2, left, first, "a"}, {2, left, first + 200, "b"}}},
      {{"a\r", "\nb"}, {{2, left, first, "a"}, {2, left, first + 100, "b"}}},  // a pair across two calls
      {{"ab\tc"}, {{2, left, first, "ab   c"}}},                                // column 2: three blanks
      {{"abcde\tc"}, {{2, left, first, "abcde     c"}}},                        // column 5: five
      {{":FONT"}, {{2, left, first, ":FONT"}}},                                 // too short for a command
      {{":Font:x"}, {{2, left, first, ":Font:x"}}},                             // not a command spelling
      {{":font:rest"}, {{6, 0, 0, ""}}},                                        // the default font, nothing printed
      {{"a\fb"}, {{2, left, first, "a"}, {4, 0, 0, ""}, {3, 0, 0, ""}, {2, left, first, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls[0]);
    prTextHome(prDesc->pd_slots[0]);
    prTextLastChar = 0;
    sent.clear();
    for (const char* t : c.calls) EXPECT_EQ(prTextOut(t), 1);
    EXPECT_EQ(sent, c.runs);
  }
  // Past the right limit characters are dropped until the line ends.
  prTextHome(prDesc->pd_slots[0]);
  sent.clear();
  std::string line(81, 'x');
  EXPECT_EQ(prTextOut((line + "\ry").c_str()), 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, std::string(80, 'x'));
  EXPECT_EQ(sent[1].text, "y");
  // A driver that fails a run fails the call.
  moduleHooks.printer = [](int request, void*) { return request == PRQ_TEXT ? -7 : 0; };
  EXPECT_EQ(prTextOut("lost"), 0);
  EXPECT_EQ(prTextLastChar, 0);
}
