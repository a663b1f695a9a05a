// The platform printer's summary, the no-printer hook it binds when the
// driver table lacks "windows" (every job answers "no printer"), and plain-text printing through the
// recording driver (line ends and their pairs, page ends, tabs, lines that
// go on past the right limit, the commands).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "print/base/driver.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "prrec_support.h"
#include "print/base/printer.h"
#include "print/printing.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/tables/paper.h"
#include "widgets/syspref.h"

namespace {

class TextJob : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(paperNamesLoad(), 1);
    paperPrefFromHardware("Letter", 0, 0);  // the preference paper: letter, automatic feed
    sysPrefEdTabWidth = 5;
  }
  void TearDown() override {
    PrintTest::TearDown();
    superPrintReset();
    prefPaper = PaperRec{};
    prefPaper.pp_bin = PAPER_NONE;
  }
};

}  // namespace

TEST_F(TextJob, ThePlatformPrintersSummary) {
  PrInfo info{};
  info.pi_hres = 9;
  EXPECT_EQ(prGetInfo(&info), 0);  // nothing described yet: a zeroed summary
  EXPECT_EQ(info.pi_hres, 0);
  prPrintingInstall();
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

// Without "windows" in the driver table the description says so (34878) and
// every job answers "no printer": the opens show message 34917 and answer -1,
// text output answers 0, the close is harmless; slot 9 stays callable.
TEST_F(TextJob, WithoutItsDriverEveryJobAnswersNoPrinter) {
  prPrintingInstall();
  prDriverRemove(PR_DRV_WINDOWS);
  struct TableBack {
    ~TableBack() { prDriverTableReset(); }
  } back;
  msgErrorCount = 0;
  prPrinterSetUp();
  EXPECT_EQ(msgErrorCount, 1);
  EXPECT_STREQ(msgLastText, msgGetText(PR_MSG_NO_DRIVER, nullptr));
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

// The driver table holds only what the start-up hands in: a table given
// other entries selects those and no longer the program's own, the reset puts
// back what was handed in, and the start-up's entries bind each family's
// word (the byte printers through one family hook, the preview its own).
TEST_F(TextJob, TheDriverTableHoldsTheEntriesTheStartUpHandsIn) {
  struct TableBack {
    ~TableBack() {
      prDriversInstall();
      prDriverUnbind();
    }
  } back;
  static const PrDriverEntry mine[] = {{"mine.pdv", prNoPrinterHook, nullptr, nullptr, PR_FAM_GP}};
  prDriverOwnSet(mine, 1);
  EXPECT_EQ(prDriverSelect("screen.pdv"), 0);
  EXPECT_EQ(prDriverEntry(PR_DRV_WINDOWS), nullptr);
  ASSERT_EQ(prDriverSelect("MINE.PDV"), 1);
  EXPECT_EQ(prFamily, PR_FAM_GP);
  prDriverRemove(0);
  EXPECT_EQ(prDriverSelect("mine.pdv"), 0);
  prDriverTableReset();
  EXPECT_EQ(prDriverSelect("mine.pdv"), 1);

  prPrintingInstall();
  EXPECT_EQ(prDriverSelect("mine.pdv"), 0);
  // Handed in again, the same entries leave what was entered meanwhile.
  ASSERT_EQ(prDriverEnter(12, "extra.pdv", prNoPrinterHook, nullptr, nullptr), 1);
  prPrintingInstall();
  EXPECT_EQ(prDriverSelect("extra.pdv"), 1);
  prDriverRemove(12);
  struct Own {
    const char* name;
    uint16_t family;
  } own[] = {{"screen.pdv", PR_FAM_PREVIEW},        {"windows", PR_FAM_POSTSCRIPT},   {"pcl_lasr.pdv", PR_FAM_PCL},
             {"ascii_pr.pdv", PR_FAM_PLAIN_TEXT},   {"bx_laser.pdv", PR_FAM_BX},      {"ink_mono.pdv", PR_FAM_DESKJET},
             {"ink_colr.pdv", PR_FAM_PAINTJET},     {"dot_matr.pdv", PR_FAM_DOT_MATRIX}, {"gp_print.pdv", PR_FAM_GP},
             {"pstscrpt.pdv", PR_FAM_POSTSCRIPT},   {"d_wheel.pdv", PR_FAM_DAISY}};
  const PrDriverEntry* byteFamily = prDriverEntry(3);
  ASSERT_NE(byteFamily, nullptr);
  for (const Own& o : own) {
    SCOPED_TRACE(o.name);
    ASSERT_EQ(prDriverSelect(o.name), 1);
    EXPECT_EQ(prFamily, o.family);
    EXPECT_NE(moduleHooks.printer, prNoPrinterHook);
    if (o.family & (PR_FAM_PREVIEW | PR_FAM_POSTSCRIPT)) EXPECT_NE(moduleHooks.printer, byteFamily->dr_hook);
    else EXPECT_EQ(moduleHooks.printer, byteFamily->dr_hook);
  }
  EXPECT_EQ(prDriverEntry(static_cast<int>(sizeof own / sizeof own[0])), nullptr);
}

// Plain-text printing over a driver that takes everything: letter at 600 dots
// per inch with quarter-inch margins, ten characters an inch (60 dots), six
// lines an inch (100 dots); the first baseline 4/3 of 12 points below the top.
TEST_F(TextJob, PlainTextLinesPagesAndTabs) {
  prPrinterSetUp();
  PrRecorder rec;
  ASSERT_EQ(prJobOpenText(nullptr), 0);
  EXPECT_EQ(rec.carried(), (std::vector<std::string>{"open", "font slot=0 size=120 flags=289",
                                                      "paper size=1 bin=8 orient=3", "page"}));
  EXPECT_EQ(prTextCharWidth, 60);
  EXPECT_EQ(prTextLineHeight, 100);
  EXPECT_EQ(prTextColumns, 80);
  EXPECT_EQ(prCurPaper.pp_left, 150);
  EXPECT_EQ(prCurPaper.pp_right, 4950);
  const int top = 150, first = top + 120 * 600 / 540;
  auto run = [&](int y, const char* text) {
    return "text 2 x=150 y=" + std::to_string(y) + " slot=0 \"" + text + "\"";
  };
  struct Case {
    std::vector<const char*> calls;
    std::vector<std::string> sent;
  } cases[] = {
      {{"a\r\nb"}, {run(first, "a"), run(first + 100, "b")}},
      {{"a\n\rb"}, {run(first, "a"), run(first + 100, "b")}},
      {{"a\r\n\r\nb"}, {run(first, "a"), run(first + 200, "b")}},
      {{"a\r\rb"}, {run(first, "a"), run(first + 200, "b")}},
      {{"a\r", "\nb"}, {run(first, "a"), run(first + 100, "b")}},  // a pair across two calls
      {{"ab\tc"}, {run(first, "ab   c")}},                        // column 2: three blanks
      {{"abcde\tc"}, {run(first, "abcde     c")}},                // column 5: five
      {{":FONT"}, {run(first, ":FONT")}},                         // too short for a command
      {{":Font:x"}, {run(first, ":Font:x")}},                     // not a command spelling
      {{":font:rest"}, {"font slot=0 size=120 flags=289"}},        // the default font, nothing printed
      {{"a\fb"}, {run(first, "a"), "end page", "page", run(first, "b")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calls[0]);
    prTextHome(prDesc->pd_slots[0]);
    prTextLastChar = 0;
    rec.clear();
    for (const char* t : c.calls) EXPECT_EQ(prTextOut(t), 1);
    EXPECT_EQ(rec.carried(), c.sent);
  }
  // Past the right limit a line goes on at the left margin of the next one
  // (a tab's blanks only fill it); the line end after it is a line end.
  struct Wrap {
    std::string text;
    std::vector<std::string> sent;
  } wraps[] = {
      {std::string(81, 'x') + "\ry",
       {run(first, std::string(80, 'x').c_str()), run(first + 100, "x"), run(first + 200, "y")}},
      {std::string(80, 'x') + "\ry", {run(first, std::string(80, 'x').c_str()), run(first + 100, "y")}},
      {std::string(78, 'x') + "\tab",
       {run(first, (std::string(78, 'x') + "  ").c_str()), run(first + 100, "ab")}},
      {std::string(170, 'x'),
       {run(first, std::string(80, 'x').c_str()), run(first + 100, std::string(80, 'x').c_str()),
        run(first + 200, std::string(10, 'x').c_str())}},
  };
  for (const Wrap& w : wraps) {
    SCOPED_TRACE(w.text);
    prTextHome(prDesc->pd_slots[0]);
    prTextLastChar = 0;
    rec.clear();
    EXPECT_EQ(prTextOut(w.text.c_str()), 1);
    EXPECT_EQ(rec.carried(), w.sent);
  }
  // Narrower characters: a line holds every character that starts before
  // the right limit (69 of 70 dots' width, the last one past the limit's
  // 4,950), and a run holds at most 300 (480 of 10 dots to a line).
  struct Narrow {
    uint16_t width;
    size_t length;
    std::vector<std::string> sent;
  } narrow[] = {
      {70, 70, {run(first, std::string(69, 'x').c_str()), run(first + 100, "x")}},
      {10, 700,
       {run(first, std::string(300, 'x').c_str()),
        "text 2 x=3150 y=" + std::to_string(first) + " slot=0 \"" + std::string(180, 'x') + "\"",
        run(first + 100, std::string(220, 'x').c_str())}},
  };
  for (const Narrow& w : narrow) {
    SCOPED_TRACE(w.width);
    prTextHome(prDesc->pd_slots[0]);
    prTextLastChar = 0;
    rec.clear();
    const uint16_t usual = prTextCharWidth;
    prTextCharWidth = w.width;
    EXPECT_EQ(prTextOut(std::string(w.length, 'x').c_str()), 1);
    prTextCharWidth = usual;
    EXPECT_EQ(rec.carried(), w.sent);
  }
  // A driver that fails a run fails the call.
  rec.answer(PRQ_TEXT, -7);
  EXPECT_EQ(prTextOut("lost"), 0);
  EXPECT_EQ(prTextLastChar, 0);
}

// A page break waits until the next page gets something: a form feed or a
// full page at the end of the text opens no empty last page; a form feed
// right after a full page's break is that same break. Letter at 600 dots per
// inch holds 62 lines of 80 characters.
TEST_F(TextJob, PageBreaksOpenNoEmptyLastPage) {
  prPrinterSetUp();
  PrRecorder rec;
  std::string fullPage;
  for (int i = 0; i < 62; ++i) fullPage += "x\n";
  struct Case {
    const char* name;
    std::vector<std::string> calls;
    int pages;
  } cases[] = {
      {"no form feed", {"a\n", "b\n"}, 1},
      {"a closing form feed", {"a\n", "\f\n"}, 1},
      {"a form feed between", {"a\f", "b\f"}, 2},
      {"two form feeds: an empty page between", {"a\f\fb"}, 3},
      {"two closing form feeds", {"a\f\f"}, 2},
      {"a full page", {fullPage}, 1},
      {"a full page and a form feed", {fullPage, "\f\n"}, 1},
      {"a full page, a form feed and text", {fullPage, "\fy\n"}, 2},
      {"a full page, a blank line, a form feed and text", {fullPage, "\n\fy"}, 3},
      {"a form feed before the font command", {"a\f", ":font:"}, 2},
      // A line past the right limit counts each of its printed lines.
      {"a line that wraps to a full page", {std::string(62 * 80, 'x') + "\n"}, 1},
      {"a line that wraps one character past a page", {std::string(62 * 80 + 1, 'x') + "\n"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(prJobOpenText(nullptr), 0);
    rec.clear();
    for (const std::string& t : c.calls) EXPECT_EQ(prTextOut(t.c_str()), 1);
    prJobClose();
    const std::vector<std::string> sent = rec.carried();
    int begun = 1, ended = 0;  // the job's open began the first page
    for (const std::string& line : sent) {
      begun += line == "page";
      ended += line == "end page";
      if (line.rfind("text", 0) == 0 || line.rfind("font", 0) == 0) {
        EXPECT_EQ(begun, ended + 1) << line;
      }
    }
    EXPECT_EQ(begun, c.pages);
    EXPECT_EQ(ended, c.pages - 1);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "close");
  }
}
