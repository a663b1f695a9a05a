// Stopping a print job and the questions the printer's paper raises, with the
// user's answers typed: Escape between two requests asks the stop question
// (its second reply closes the printer and nothing else goes out), a paper
// fed by hand is asked for by name, and a page the printer cannot turn is
// asked about once a job and printed upright.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../print/prrec_support.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "print/base/job.h"
#include "print/base/printer.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/output/print.h"
#include "wp_support.h"

namespace print_abandon_test {

WpFontSlot* slotOf(int size) {
  WpFontSlot* s = static_cast<WpFontSlot*>(std::calloc(1, sizeof(WpFontSlot)));
  s->fs_fixed = 144;
  s->fs_desc.fi_size = static_cast<uint16_t>(size);
  s->fs_desc.fi_flags = FI_DEFAULT;
  s->fs_desc.fi_name[0] = 1;
  return s;
}

const char* const kFormats =
    "format 1: ruler=1 indent=0 right=8640 left=0 pitch=10 align=0 spacing=2\n"
    "ruler 1: 1@4320\n";

// A note reference (key 40000) on page 1, a second page after it.
const char* const kNoteAndTwoPages =
    "head : <page 1 1 4 1 1>\n"
    "pf pe note fmt=1 right=8640 : a<mark 2 1 0 0 0 64 156><eol>\n"
    "pf pe fmt=1 right=8640 : b<eol>\n"
    "soft : <page 1 1 0 2 1>\n"
    "pf pe fmt=1 right=8640 : c<eod>\n";

// What the printer hook does besides recording: after its n-th call of a
// request it puts Escape in front of the keys, or it rewrites the paper it
// answers 4 to.
struct Interpose {
  const char* escapeAfterText = nullptr;  // Escape after the text run holding it
  int escapeAtCall = -1;                  // the recorder's call that saw the Escape put
  const WpNoteRec* watched = nullptr;
  int pendingAtEscape = -1;               // the watched note's pending flag then
  uint16_t manualSize = 0;  // the size the driver writes back (0: the one asked)
  uint16_t manualBin = 0;   // the bin it writes back (0: the one asked)
  int manualAnswer = 4;     // what it answers
  int manualTimes = 0;
};
Interpose tap;
int questions;  // keys read by waiting: one for each question answered
int (*sourceBefore)(int wait);

int watchedSource(int wait) {
  if (wait) ++questions;
  return sourceBefore(wait);
}

std::string asked;  // the text of the last question, as it is spoken
void hearQuestion(const char* text, int kind) {
  if (kind == 1 && text) asked = text;
}

int tappedHook(int request, void* record) {
  int r;
  if (request == PRQ_PAPER && tap.manualTimes > 0) {
    --tap.manualTimes;
    r = PrRecorder::hook(request, record);
    // The driver takes another paper or bin and says so (4), or takes the
    // paper as asked (0).
    PaperRec* p = static_cast<PaperRec*>(record);
    if (tap.manualSize) p->pp_size = tap.manualSize;
    if (tap.manualBin) p->pp_bin = tap.manualBin;
    return tap.manualAnswer;
  }
  r = PrRecorder::hook(request, record);
  if (tap.escapeAfterText && tap.escapeAtCall < 0 && request == PRQ_TEXT_AT &&
      PrRecorder::current->calls.back().describe().find(tap.escapeAfterText) != std::string::npos) {
    keyUnget(KEY_ESCAPE);
    tap.escapeAtCall = static_cast<int>(PrRecorder::current->calls.size()) - 1;
    if (tap.watched) tap.pendingAtEscape = tap.watched->nr_pending;
  }
  return r;
}

class WpPrintStop : public WpScreenTest {
 protected:
  PrRecorder* rec = nullptr;
  WpDocRec* d = nullptr;
  int (*hookBefore)(int, void*) = nullptr;
  void SetUp() override {
    WpScreenTest::SetUp();
    wpTestWindow(1, 20);
    ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
    prJobReset();
    rec = new PrRecorder(PrRecorder::kIndex, "prrec.pdv", PRREC_SET_PAPER | PRREC_KEEP_FONTS);
    ASSERT_EQ(prGenericDesc(), 1);
    rec->bind();
    prTextOnly = 0;
    wpTestMessageSet(80, "PDTNLRCFS;");
    wpTestMessageSet(142, ".splc-,");
    wpTestMessageSet(148, "[]");
    wpTestMessageSet(1200, "m1200 %d %d %d");
    wpTestMessageSet(1156, "m1156 %d %s (Y/N)");
    wpTestMessageSet(0x8000 | 33844, "m33844 (G/S)");
    wpTestMessageSet(0x8000 | 33842, "m33842");
    wpTestMessageSet(0x8000 | 35108, "m35108 (Y/N)");
    // The names of the bins and sizes, as the paper is described by them.
    static std::deque<std::string> names;
    for (int code = 1; code <= 11; ++code)
      wpTestMessageSet(PAPER_MSG_BIN_BASE + code, names.emplace_back("bin" + std::to_string(code)).c_str());
    for (int n = 34036; n <= 34056; ++n) wpTestMessageSet(n, names.emplace_back("size" + std::to_string(n)).c_str());
    for (int n = 34247; n <= 34249; ++n) wpTestMessageSet(n, names.emplace_back("size" + std::to_string(n)).c_str());
    ASSERT_EQ(paperNamesLoad(), 1);
    wpPrintKind = 1;
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    tap = Interpose{};
    questions = 0;
    hookBefore = moduleHooks.printer;
    moduleHooks.printer = tappedHook;
    sourceBefore = keySource;
    keySource = watchedSource;
  }
  void TearDown() override {
    keySource = sourceBefore;
    moduleHooks.printer = hookBefore;
    delete rec;
    prDescFree(0);
    prJobReset();
    cmdCursor = nullptr;
    prAbortFlag = prStopFlag = 0;
    WpScreenTest::TearDown();
  }

  void doc(const std::string& body) {
    d = use(build(std::string(kFormats) + body));
    d->dc_fonts[0] = slotOf(120);
    WpPageFmt f = wpCtx.cx_prefs->pf_pageFmt;
    f.paper.pp_bin = 4;  // the generic printer's one bin and its letter paper
    f.paper.pp_size = 1;
    for (char*& t : f.texts) t = nullptr;
    EXPECT_EQ(wpPageFmtAdd(&f, d), 1);
    wpCtx.cx_cur.cu_cwStale = 1;
  }
  WpNoteRec* note(uint16_t key, const char* text) {
    WpNoteRec* n = static_cast<WpNoteRec*>(std::calloc(1, sizeof(WpNoteRec)));
    n->nr_key = key;
    n->nr_count = 1;
    n->nr_texts = static_cast<char*>(std::calloc(1, std::strlen(text) + 2));
    std::memcpy(n->nr_texts, text, std::strlen(text));
    n->nr_next = d->dc_notes;
    d->dc_notes = n;
    return n;
  }
  std::vector<std::string> kinds(size_t from = 0) const {
    std::vector<std::string> out;
    for (size_t i = from; i < rec->calls.size(); ++i)
      if (rec->calls[i].carried()) {
        const std::string s = rec->calls[i].describe();
        out.push_back(s.substr(0, s.find(' ')));
      }
    return out;
  }
  size_t count(const char* kind) const {
    size_t n = 0;
    for (const std::string& k : kinds()) n += k == kind;
    return n;
  }
  int print() {
    rec->calls.clear();
    return wpPrintDocument(1, nullptr, nullptr, nullptr);
  }
};

// The command stream of sub-operation 0 for the current document: one copy,
// the whole document, to the printer.
std::vector<uint8_t> printCurrentStream() {
  std::vector<uint8_t> s{0};
  auto text = [&](const std::string& t) {
    std::vector<uint8_t> p{1, 0, 0, 0x14};
    p.insert(p.end(), t.begin(), t.end());
    p.push_back(0);
    p.push_back(0);
    const uint16_t len = static_cast<uint16_t>(p.size() - 1);
    p[1] = static_cast<uint8_t>(len & 0xFF);
    p[2] = static_cast<uint8_t>(len >> 8);
    s.insert(s.end(), p.begin(), p.end());
  };
  text("[]");
  s.push_back(1);
  for (const char* t : {"1", ".", "."}) text(t);
  s.push_back(0);
  return s;
}

// Escape after the line under the note's reference went out, while the note
// waits for the page foot: the stop question comes before the next request.
// Its second reply stops the job: only the close follows, the note is no
// longer pending and keeps its key, and the command comes back with the
// document, the cursor and no error. The first reply goes on as if nothing
// had been pressed.
TEST_F(WpPrintStop, EscapeBetweenRequestsAsksAndTheSecondReplyStops) {
  doc(kNoteAndTwoPages);
  d->dc_pageWordA = 1;
  WpNoteRec* n = note(40000, "far");
  wpTestCursorTo(d, 3, 0);
  const WpCursor before = wpCtx.cx_cur;
  const std::vector<uint8_t> s = printCurrentStream();
  // The job untouched, to compare with.
  cmdCursor = s.data();
  wpPrintCommand();
  const std::vector<PrRecCall> clean = rec->calls;
  std::string all;
  for (const PrRecCall& call : clean)
    if (call.carried()) all += call.describe() + "\n";
  ASSERT_NE(all.find("far\""), std::string::npos) << all;
  for (int reply : {'s', 'g'}) {
    SCOPED_TRACE(static_cast<char>(reply));
    tap = Interpose{};
    tap.escapeAfterText = "\"b\"";
    tap.watched = n;
    questions = 0;
    wpTestKeys({reply});
    msgErrorCount = 0;
    rec->calls.clear();
    cmdCursor = s.data();
    wpPrintCommand();
    ASSERT_GE(tap.escapeAtCall, 0);
    EXPECT_EQ(tap.pendingAtEscape, 1);
    std::vector<std::string> want{"close"};
    if (reply == 'g') {
      want.clear();
      for (size_t i = static_cast<size_t>(tap.escapeAtCall) + 1; i < clean.size(); ++i)
        if (clean[i].carried()) want.push_back(clean[i].describe());
    }
    std::vector<std::string> got;
    for (size_t i = static_cast<size_t>(tap.escapeAtCall) + 1; i < rec->calls.size(); ++i)
      if (rec->calls[i].carried()) got.push_back(rec->calls[i].describe());
    if (reply == 's') {
      ASSERT_EQ(got.size(), 1u);
      got[0] = got[0].substr(0, got[0].find(' '));
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(wpTestKeysLeft(), 0);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(msgErrorCount, 0);
    EXPECT_EQ(n->nr_pending, 0);
    EXPECT_EQ(n->nr_key, 40000);
    EXPECT_EQ(wpCtx.cx_doc, d);
    EXPECT_EQ(wpCtx.cx_cur.cu_line, before.cu_line);
    EXPECT_EQ(wpCtx.cx_cur.cu_pos, before.cu_pos);
    prAbortFlag = prStopFlag = 0;
  }
}

// The paper the printer takes, as it wrote it back: one fed by hand is
// asked for with the section's number, whether asked or put there by a
// default bin; another size than the one asked is asked about by name; a
// bin the printer lacks that its default bin stands in for prints on the
// same paper without a question. The first reply prints, any other closes
// the job with nothing on it.
TEST_F(WpPrintStop, APaperIsAskedForOnlyWhenItIsFedByHandOrAnotherSize) {
  doc(kNoteAndTwoPages);
  const PaperSize* a4 = paperSizeLookup(9);
  ASSERT_NE(a4, nullptr);
  ASSERT_NE(a4->name, nullptr);
  wpTestMessageSet(WP_MSG_PRINT_OTHER_PAPER, "m34051 %s (Y/N)");
  auto binName = [](int code) {
    for (const PaperBin& b : paperBins)
      if (b.code == code && b.name) return std::string(b.name);
    return std::string("?");
  };
  const std::string manual = binName(PAPER_BIN_MANUAL), envelope = binName(PAPER_BIN_MANUAL_ENVELOPE);
  struct Case {
    const char* what;
    uint16_t size, bin;
    int answer;
    const char* question;  // the start of the question asked, or null
    const char* named;     // what the question names
    int reply;
    int result;
    size_t pages;
  } cases[] = {
      {"another size, printed", 9, 0, 4, "m34051 ", a4->name, 'y', 0, 2},
      {"another size, refused", 9, 0, 4, "m34051 ", a4->name, 'n', 1, 0},
      {"a default bin fed by hand", 0, PAPER_BIN_MANUAL, 4, "m1156 1 ", manual.c_str(), 'y', 0, 2},
      {"a bin fed by hand as asked", 0, PAPER_BIN_MANUAL_ENVELOPE, 0, "m1156 1 ", envelope.c_str(), 'y', 0, 2},
      {"another bin, not by hand", 0, 1, 4, nullptr, nullptr, 0, 0, 2},
  };
  void (*speakBefore)(const char*, int) = uiUp.speak;
  uiUp.speak = hearQuestion;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tap = Interpose{};
    tap.manualSize = c.size;
    tap.manualBin = c.bin;
    tap.manualAnswer = c.answer;
    tap.manualTimes = 1;
    questions = 0;
    asked.clear();
    if (c.reply) wpTestKeys({c.reply});
    EXPECT_EQ(print(), c.result);
    EXPECT_EQ(count("page"), c.pages);
    EXPECT_EQ(kinds().back(), "close");
    EXPECT_EQ(wpTestKeysLeft(), 0);
    EXPECT_EQ(questions, c.question ? 1 : 0);
    if (c.question) {
      EXPECT_EQ(asked.rfind(c.question, 0), 0u) << asked;
      EXPECT_NE(asked.find(c.named), std::string::npos) << asked;
    }
    prAbortFlag = prStopFlag = 0;
  }
  uiUp.speak = speakBefore;
}

// Two landscape sections on different papers, both refused in landscape: the
// question comes once in the job, and both print upright.
TEST_F(WpPrintStop, AnUnturnablePageIsAskedAboutOnceAJob) {
  doc("head : <page 1 1 4 1 1>\n"
      "pf pe fmt=1 right=8640 : One<eol>\n"
      "hard : <page 2 2 4 1 1>\n"
      "pf pe fmt=1 right=8640 : Two<eod>\n");
  WpSectRec* s1 = wpSectGet(d, 1);
  s1->paper.pp_orient = PAPER_LANDSCAPE;
  WpPageFmt f = *s1;
  for (char*& t : f.texts) t = nullptr;
  f.paper.pp_duplex = 1;  // another paper key: request 1 again
  ASSERT_EQ(wpPageFmtAdd(&f, d), 2);
  rec->answer(PRQ_PAPER, -3, 1);
  rec->answer(PRQ_PAPER, 0, 1);
  rec->answer(PRQ_PAPER, -3, 1);
  wpTestKeys({'y'});
  EXPECT_EQ(print(), 0);
  std::vector<std::string> papers;
  for (const PrRecCall& call : rec->calls)
    if (call.request == PRQ_PAPER) papers.push_back(call.describe());
  ASSERT_EQ(papers.size(), 4u);
  EXPECT_NE(papers[1].find("orient=3"), std::string::npos) << papers[1];
  EXPECT_NE(papers[3].find("orient=3"), std::string::npos) << papers[3];
  EXPECT_EQ(count("page"), 2u);
  EXPECT_EQ(wpTestKeysLeft(), 0);
  EXPECT_EQ(questions, 1);
}

}  // namespace print_abandon_test
