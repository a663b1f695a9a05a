// The printer hook's protocol through the recording driver: the layout of the
// request records, the job-state table, the fitting of items into the
// printable area, and the stop and cancel questions with scripted keys on a
// headless screen (message row 22, prompt row 23 of 25).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "core/msg.h"
#include "platform/cells.h"
#include "print/base/job.h"
#include "print/base/output.h"
#include "prrec_support.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "widgets/fbtn.h"

namespace {

// ---------------------------------------------------------------------------
// The records: field order and widths, and the bytes of a filled record.

#define FIELD(T, f) {#f, offsetof(T, f), sizeof(T::f)}
struct Field {
  const char* name;
  size_t at, width;
};

TEST(PrintRecords, FieldOrderAndWidths) {
  struct Case {
    const char* record;
    std::vector<Field> fields;
    size_t size;  // header size: text records end in their text
  } cases[] = {
      {"PrTextRun",
       {FIELD(PrTextRun, length), FIELD(PrTextRun, x), FIELD(PrTextRun, y), FIELD(PrTextRun, slot)},
       8},
      {"PrJustRun",
       {FIELD(PrJustRun, length), FIELD(PrJustRun, x), FIELD(PrJustRun, y), FIELD(PrJustRun, slot),
        FIELD(PrJustRun, blank), FIELD(PrJustRun, reserved), FIELD(PrJustRun, extra)},
       14},
      {"PrPictureItem",
       {FIELD(PrPictureItem, height), FIELD(PrPictureItem, width), FIELD(PrPictureItem, x), FIELD(PrPictureItem, y),
        FIELD(PrPictureItem, one), FIELD(PrPictureItem, rotation), FIELD(PrPictureItem, keepAspect)},
       14},
      {"PrRule",
       {FIELD(PrRule, y0), FIELD(PrRule, x0), FIELD(PrRule, y1), FIELD(PrRule, x1), FIELD(PrRule, colour)},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    size_t at = 0;
    for (const Field& f : c.fields) {
      EXPECT_EQ(f.at, at) << f.name;
      EXPECT_EQ(f.width, 2u) << f.name;
      at += 2;
    }
    EXPECT_EQ(at, c.size);
  }
  EXPECT_EQ(sizeof(PrTextRun), 8u);
  EXPECT_EQ(offsetof(PrTextRun, text), 8u);
  EXPECT_EQ(offsetof(PrJustRun, text), 14u);
  EXPECT_EQ(offsetof(PrPictureItem, name), 14u);
  EXPECT_EQ(sizeof(PrRule), 10u);
  // The box: four words, then three 32-bit words (fill, shade, depth).
  const Field box[] = {FIELD(PrBox, y0),   FIELD(PrBox, x0),    FIELD(PrBox, y1),   FIELD(PrBox, x1),
                       FIELD(PrBox, fill), FIELD(PrBox, shade), FIELD(PrBox, depth)};
  const size_t boxAt[] = {0, 2, 4, 6, 8, 12, 16}, boxWidth[] = {2, 2, 2, 2, 4, 4, 4};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(box[i].at, boxAt[i]) << box[i].name;
    EXPECT_EQ(box[i].width, boxWidth[i]) << box[i].name;
  }
  EXPECT_EQ(sizeof(PrBox), 20u);
  // The summary: the horizontal rule before the vertical one.
  EXPECT_EQ(offsetof(PrInfo, pi_vrule), offsetof(PrInfo, pi_hrule) + 2);
  EXPECT_LT(offsetof(PrInfo, pi_hres), offsetof(PrInfo, pi_hrule));
  // The font request's raise and lower: two 16-bit words, shift then its size.
  EXPECT_EQ(sizeof(PrFont::pf_shift), 2u);
  EXPECT_EQ(sizeof(PrFont::pf_shift_size), 2u);
  EXPECT_EQ(offsetof(PrFont, pf_shift_size), offsetof(PrFont, pf_shift) + 2);
  EXPECT_GT(offsetof(PrFont, pf_shift), offsetof(PrFont, pf_file));
}

// Filled records and the bytes a driver receives, low byte first.
TEST(PrintRecords, TheBytesOfFilledRecords) {
  PrRule rule{0x0102, 0x0304, 0x0506, 0x0708, 0x090A};
  PrBox boxRec{1, 2, 3, 4, 1, 2, -1};
  PrRecordBuf text = prMakeTextRun(0x0A0B, 0x0C0D, 3, "hi", true);
  PrRecordBuf just = prMakeJustRun(5, 6, 7, 30, -2, "a b");
  PrRecordBuf pic = prMakePicture(10, 20, 300, 400, "p.cgm");
  struct Case {
    int request;
    const void* record;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {PRQ_RULE, &rule, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9}},
      {PRQ_BOX, &boxRec, {1, 0, 2, 0, 3, 0, 4, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {PRQ_TEXT_AT, text.bytes.data(), {2, 0, 0x0B, 0x0A, 0x0D, 0x0C, 3, 0, 'h', 'i', 0}},
      {PRQ_TEXT_JUST, just.bytes.data(), {0, 0, 5, 0, 6, 0, 7, 0, 30, 0, 0, 0, 0xFE, 0xFF, 'a', ' ', 'b', 0}},
      {PRQ_PICTURE, pic.bytes.data(), {144, 1, 44, 1, 10, 0, 20, 0, 1, 0, 0, 0, 1, 0, 'p', '.', 'c', 'g', 'm', 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(prRecordBytes(c.request, c.record), c.bytes) << c.request;
}

// ---------------------------------------------------------------------------
// A job on the generic printer through the recording driver.

class HookTest : public PrintTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PrintTest::SetUp());
    ASSERT_EQ(prGenericDesc(), 1);
    rec.bind();
  }
  int send(int request, void* record = nullptr) { return prHook(request, record); }
  // Open, paper, first page: the job in state 3.
  void onPage() {
    ASSERT_EQ(send(PRQ_OPEN), 0);
    PaperRec p{};
    p.pp_size = 1;
    p.pp_bin = 4;
    p.pp_orient = PAPER_PORTRAIT;
    ASSERT_EQ(send(PRQ_PAPER, &p), 0);
    ASSERT_EQ(send(PRQ_BEGIN_PAGE), 0);
    ASSERT_EQ(prDesc->pd_state, PRS_PAGE);
  }
  PrRecorder rec;
};

// Which requests each state allows (no flag set): 0, or 15.
TEST_F(HookTest, TheStateTable) {
  const std::vector<int> allowed[6] = {
      {PRQ_OPEN},
      {PRQ_PAPER, PRQ_CLOSE, PRQ_FONT},
      {PRQ_PAPER, PRQ_BEGIN_PAGE, PRQ_CLOSE, PRQ_FONT},
      {PRQ_TEXT, 4, 5, 6, 7, 8, 9, 10, 11},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13},  // stopped or cancelled: the flags decide
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13},
  };
  for (int16_t state = 0; state < 6; ++state) {
    for (int q = 0; q <= 13; ++q) {
      prDesc->pd_state = state;
      prCurRequest = static_cast<uint16_t>(q);
      const bool ok = q == PRQ_ANY || std::find(allowed[state].begin(), allowed[state].end(), q) != allowed[state].end();
      EXPECT_EQ(prHookCheck(), ok ? 0 : PR_NOT_NOW) << "state " << state << " request " << q;
    }
  }
}

TEST_F(HookTest, FlagsAndStatesOfAJob) {
  // A cancelled job: a page answers -2, the close 0 and the state goes to 0.
  onPage();
  prAbortFlag = 1;
  EXPECT_EQ(send(PRQ_BEGIN_PAGE), PR_CANCELLED);
  EXPECT_EQ(prDesc->pd_state, PRS_ABORTED);
  EXPECT_EQ(send(PRQ_CLOSE), 0);
  EXPECT_EQ(prDesc->pd_state, PRS_IDLE);
  prAbortFlag = 0;
  // A stopped job: text answers -1 and the state stays 4 until the close.
  onPage();
  prStopFlag = 1;
  PrRecordBuf run = prMakeTextRun(200, 200, 0, "x");
  EXPECT_EQ(send(PRQ_TEXT_AT, run.bytes.data()), PR_STOPPED);
  EXPECT_EQ(prDesc->pd_state, PRS_STOPPED);
  EXPECT_EQ(send(PRQ_END_PAGE), PR_STOPPED);
  EXPECT_EQ(prDesc->pd_state, PRS_STOPPED);
  EXPECT_EQ(send(PRQ_CLOSE), 0);
  EXPECT_EQ(prDesc->pd_state, PRS_IDLE);
  prStopFlag = 0;
  // Paper inside a page is refused and the page goes on; a font between
  // pages is taken.
  onPage();
  PaperRec p{};
  EXPECT_EQ(send(PRQ_PAPER, &p), PR_NOT_NOW);
  EXPECT_EQ(prDesc->pd_state, PRS_PAGE);
  EXPECT_EQ(send(PRQ_END_PAGE), 0);
  EXPECT_EQ(prDesc->pd_state, PRS_READY);
  PrFont font{};
  font.pf_slot = 2;
  EXPECT_EQ(send(PRQ_FONT, &font), 0);
  ASSERT_NE(prDesc->pd_slots[2], nullptr);
  EXPECT_EQ(send(PRQ_CLOSE), 0);
  // Request 12 answers the flags' result in every state.
  for (int16_t state = 0; state < 6; ++state) {
    const int16_t flags[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    const int want[3] = {0, PR_STOPPED, PR_CANCELLED};
    for (int f = 0; f < 3; ++f) {
      prDesc->pd_state = state;
      prAbortFlag = flags[f][0];
      prStopFlag = flags[f][1];
      EXPECT_EQ(send(PRQ_ANY), want[f]) << "state " << state << " flags " << f;
    }
  }
  prAbortFlag = prStopFlag = 0;
}

TEST_F(HookTest, AFailedOpenDoesNotBlockTheNext) {
  rec.answer(PRQ_OPEN, -5, 1);
  EXPECT_EQ(send(PRQ_OPEN), -5);
  EXPECT_EQ(prDesc->pd_state, PRS_OPEN);
  EXPECT_EQ(prJobOpen(nullptr), 0);
  EXPECT_EQ(prDesc->pd_state, PRS_OPEN);
  EXPECT_EQ(rec.carried(), (std::vector<std::string>{"open", "open", "font slot=0 size=120 flags=289"}));
  prJobClose();
  EXPECT_EQ(prDesc->pd_state, PRS_IDLE);
}

// The open resets the head: position and driver state cleared, no current
// font, the orientation not yet set.
TEST_F(HookTest, TheOpenResetsTheHead) {
  PrFont font{};
  prCurFont = &font;
  prHeadCol = 120;
  prHeadRow = 340;
  prDesc->pd_orient = PAPER_LANDSCAPE;
  ASSERT_EQ(send(PRQ_OPEN), 0);
  EXPECT_EQ(prCurFont, nullptr);
  EXPECT_EQ(prHeadCol, 0);
  EXPECT_EQ(prHeadRow, 0);
  EXPECT_EQ(prDesc->pd_orient, -1);
  EXPECT_EQ(prHeadReset(), prDesc);
  EXPECT_EQ(send(PRQ_CLOSE), 0);
}

TEST_F(HookTest, WithoutADescriptionEveryRequestAnswersNoPrinter) {
  prDescFree(0);
  for (int q = 0; q <= 13; ++q) EXPECT_EQ(send(q), PR_NO_PRINTER) << q;
  EXPECT_EQ(rec.carried(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Fitting: a page whose printable area starts 100 dots down and 50 across and
// ends at 2000 across.

TEST_F(HookTest, ItemsAreFittedIntoThePrintableArea) {
  onPage();
  struct Case {
    const char* what;
    int16_t yrel, xrel;
    uint16_t grTop;
    int request;
    PrRecordBuf record;
    int result;        // the hook's answer
    std::string sent;  // what the driver was given ("" when not passed on)
  };
  auto rule = [](uint16_t y0, uint16_t x0, uint16_t y1, uint16_t x1) { return prMakeRecord(PrRule{y0, x0, y1, x1, 7}); };
  auto boxOf = [](uint16_t y0, uint16_t x0, uint16_t y1, uint16_t x1) {
    return prMakeRecord(PrBox{y0, x0, y1, x1, 1, 2, 1});
  };
  Case cases[] = {
      {"a run above the top", 1, 0, 0, PRQ_TEXT_AT, prMakeTextRun(300, 99, 0, "a"), PR_OUTSIDE, ""},
      {"a run at the top", 1, 0, 0, PRQ_TEXT_AT, prMakeTextRun(300, 100, 0, "a"), 0,
       "text 7 x=300 y=0 slot=0 \"a\""},
      {"plain text, both margins", 1, 1, 0, PRQ_TEXT, prMakeTextRun(60, 150, 0, "b"), 0,
       "text 2 x=10 y=50 slot=0 \"b\""},
      {"a run left of the margin", 1, 1, 0, PRQ_TEXT, prMakeTextRun(49, 150, 0, "b"), PR_OUTSIDE, ""},
      {"no margins measured", 0, 0, 0, PRQ_TEXT_AT, prMakeTextRun(0, 0, 0, "c"), 0, "text 7 x=0 y=0 slot=0 \"c\""},
      {"a justified run", 1, 1, 0, PRQ_TEXT_JUST, prMakeJustRun(50, 100, 1, 30, -1, "d e"), 0,
       "just x=0 y=0 slot=1 blank=30 extra=-1 \"d e\""},
      {"a picture", 1, 1, 0, PRQ_PICTURE, prMakePicture(80, 130, 200, 100, "p.cgm"), 0,
       "picture x=30 y=30 w=200 h=100 rot=0 \"p.cgm\""},
      {"a rule past the right limit", 0, 0, 0, PRQ_RULE, rule(300, 0, 300, 5000), 0,
       "rule y0=300 x0=50 y1=300 x1=2000 colour=7"},
      {"the same rule measured from the margin", 0, 1, 0, PRQ_RULE, rule(300, 0, 300, 5000), 0,
       "rule y0=300 x0=0 y1=300 x1=1950 colour=7"},
      {"ends equal after clamping", 0, 1, 0, PRQ_RULE, rule(300, 0, 300, 50), 0,
       "rule y0=300 x0=0 y1=300 x1=0 colour=7"},
      {"ends crossed after clamping", 0, 1, 0, PRQ_RULE, rule(300, 2500, 300, 2600), PR_PARTLY_OUTSIDE, ""},
      {"a rule starting above the top", 1, 0, 0, PRQ_RULE, rule(90, 60, 200, 60), PR_PARTLY_OUTSIDE, ""},
      {"a rule ending above the top", 1, 0, 0, PRQ_RULE, rule(120, 60, 90, 60), PR_PARTLY_OUTSIDE, ""},
      {"graphics origin 10 rows down", 0, 0, 10, PRQ_RULE, rule(5, 60, 50, 60), PR_PARTLY_OUTSIDE, ""},
      {"graphics origin and the top", 1, 0, 10, PRQ_RULE, rule(150, 60, 210, 60), 0,
       "rule y0=40 x0=60 y1=100 x1=60 colour=7"},
      {"a shaded box", 1, 1, 0, PRQ_BOX, boxOf(100, 40, 400, 2100), 0,
       "box y0=0 x0=0 y1=300 x1=1950 fill=1 shade=2 depth=1"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    prDesc->pd_yrel_margin = c.yrel;
    prDesc->pd_xrel_margin = c.xrel;
    prDesc->pd_gr_top = c.grTop;
    prCurPaper.pp_top = 100;
    prCurPaper.pp_left = 50;
    prCurPaper.pp_right = 2000;
    rec.clear();
    EXPECT_EQ(send(c.request, c.record.bytes.data()), c.result);
    EXPECT_EQ(rec.carried(), c.sent.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.sent});
    EXPECT_EQ(prDesc->pd_state, PRS_PAGE);
  }
}

// ---------------------------------------------------------------------------
// The questions, on a headless screen with keys posted into the event ring.

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

int (*eventSource)(int wait);
std::string askedOn;  // the rows 22 and 23 when the question read its key
int watchedSource(int wait) {
  int k = eventSource(wait);
  if (k != 0xFFFF) {
    char row[81] = {};
    int n = gioCellsRead(0, 21, row, 80);
    std::string msg = trimmed(std::string(row, n > 0 ? n : 0));
    n = gioCellsRead(0, 22, row, 80);
    askedOn = msg + "|" + trimmed(std::string(row, n > 0 ? n : 0));
  }
  return k;
}

class Questions : public HookTest {
 protected:
  void SetUp() override {
    static const HeadlessLook plain = {[](const char*, int d) { return d; }, [](const char*) { return ""; },
                                       [] { return "-ob"; }};
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(&plain, true));
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
    keyUpcallsReset();
    keyUp.nap = [](int) {};
    keyReset();
    eventSource = keySource;
    keySource = watchedSource;
    uiUpcallsReset();
    msgShowReset();
    bstackReset();
    btnWidgetReset();
    fbtnInstall();
    msgShowInstall();
    noiseSound = [](int) {};
    HookTest::SetUp();
    msgEnabled = 1;
    askedOn.clear();
  }
  void TearDown() override {
    HookTest::TearDown();
    bstackReset();
    keyReset();
    keyUpcallsReset();
    uiUpcallsReset();
    msgShowReset();
    headlessScreenClose();
  }
  static void post(int code) { headlessTypeKey(code); }
  static std::string row(int r) {
    char buf[81] = {};
    int n = gioCellsRead(0, r - 1, buf, 80);
    return trimmed(std::string(buf, n > 0 ? n : 0));
  }
};

TEST_F(Questions, EscapeAndTheSecondReplyStopTheJob) {
  onPage();
  prPortControl(0);
  post(763);
  post('s');
  EXPECT_EQ(msgAskAbort(), 1);
  EXPECT_EQ(prStopFlag, 1);
  EXPECT_NE(askedOn.find("Stop the output now?"), std::string::npos) << askedOn;
  EXPECT_EQ(askedOn.find("|Stop"), std::string::npos) << "asked on the message row: " << askedOn;
  PrRecordBuf run = prMakeTextRun(200, 200, 0, "x");
  EXPECT_EQ(send(PRQ_TEXT_AT, run.bytes.data()), PR_STOPPED);
  EXPECT_EQ(send(PRQ_CLOSE), 0);
  EXPECT_EQ(msgAskAbort(), 1);  // until the next start of output
  prPortControl(0);
  EXPECT_EQ(msgAskAbort(), 0);
}

TEST_F(Questions, TheFirstReplyGoesOnWithTheBusyMessage) {
  onPage();
  prPortControl(0);
  post(763);
  post('g');
  EXPECT_EQ(msgAskAbort(), 0);
  EXPECT_EQ(prStopFlag, 0);
  EXPECT_EQ(row(22), trimmed(msgGetText(PR_MSG_BUSY, nullptr)));
  PrRecordBuf run = prMakeTextRun(200, 200, 0, "x");
  EXPECT_EQ(send(PRQ_TEXT_AT, run.bytes.data()), 0);
  // The plotter's busy message after its start.
  prPortControl(2);
  post(763);
  post('g');
  EXPECT_EQ(msgAskAbort(), 0);
  EXPECT_EQ(row(22), trimmed(msgGetText(PR_MSG_BUSY_PLOT, nullptr)));
  // No key pending: nothing is asked.
  EXPECT_EQ(msgAskAbort(), 0);
}

TEST_F(Questions, TheCancelAndStopQuestionsOnThePromptRow) {
  scrPutString("what the prompt row held", 0x07, 23, 1);
  struct Case {
    int which;
    int key;
    int16_t abortAfter, stopAfter;
    const char* text;
  } cases[] = {
      {1, 'c', 1, 0, "Cancel this printout?"},  // the second reply cancels
      {1, 'g', 0, 0, "Cancel this printout?"},
      {0, 's', 0, 1, "Stop the output now?"},
      {0, 763, 0, 0, "Stop the output now?"},  // Escape is no reply: go on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    prAbortFlag = prStopFlag = 0;
    askedOn.clear();
    post(c.key);
    prAskStop(c.which);
    EXPECT_EQ(prAbortFlag, c.abortAfter);
    EXPECT_EQ(prStopFlag, c.stopAfter);
    EXPECT_NE(askedOn.find(std::string("|") + c.text), std::string::npos) << askedOn;
    EXPECT_EQ(row(23), "what the prompt row held");
    EXPECT_EQ(uiMessageRow(), 22);
  }
  // With the flag already set nothing is asked: the key stays unread.
  prAbortFlag = 1;
  post('g');
  askedOn.clear();
  prAskStop(1);
  EXPECT_EQ(askedOn, "");
  EXPECT_EQ(keyPeek(), 'g');
  EXPECT_EQ(prAbortFlag, 1);
  prAbortFlag = 0;
}

}  // namespace
