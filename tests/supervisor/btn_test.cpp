// Button rows on the bottom stack, their layout texts and keys, and the
// procedure button groups, on a headless plain-look screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "btn_fixture.h"
#include "platform/scr.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/mtrack.h"
#include "supervisor/tables/overlay.h"
#include "widgets/fbtn.h"

namespace {
class BtnRows : public BtnScreen {};

int noop(void*) { return 1; }
const BstackOps noOps = {noop, noop, noop, noop};
}  // namespace

TEST_F(BtnRows, KindsRunOutAfterFive) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bstackKindNew(), i);
  EXPECT_EQ(bstackKindNew(), -1);
  EXPECT_EQ(bstackKindSetOps(5, &noOps), 0);
  EXPECT_EQ(bstackKindInvalid(4), 1);  // handed out, but no operations yet
  EXPECT_EQ(bstackKindSetOps(4, &noOps), 1);
  EXPECT_EQ(bstackKindInvalid(4), 0);
  int object = 0;
  EXPECT_EQ(bstackPush(&object, 3), 0);  // a kind without operations
}

TEST_F(BtnRows, SecondRowHidesTheFirstAndPopShowsItAgain) {
  BtnRow* a = mbtnBarNew("[[F2],First]", nullptr, 24, 0x07, nullptr);
  BtnRow* b = mbtnBarNew("[[F3],Second]", nullptr, 24, 0x07, nullptr);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(mbtnBarPush(a), 1);
  EXPECT_EQ(rowText(24), "First");
  EXPECT_EQ(regions(), 1);
  ASSERT_EQ(mbtnBarPush(b), 1);
  EXPECT_EQ(rowText(24), "Second");
  EXPECT_EQ(regions(), 1);
  EXPECT_EQ(mtrackList->data, b->line1->main);
  EXPECT_EQ(mbtnBarPop(), b);
  EXPECT_EQ(rowText(24), "First");
  EXPECT_EQ(mtrackList->data, a->line1->main);

  // Hidden on purpose: a push and pop above it leave it hidden.
  EXPECT_EQ(mbtnBarHide(), a);
  EXPECT_EQ(rowText(24), "");
  ASSERT_EQ(mbtnBarPush(b), 1);
  EXPECT_EQ(mbtnBarPop(), b);
  EXPECT_EQ(rowText(24), "");
  EXPECT_EQ(regions(), 0);
  mbtnBarFree(b);
  mbtnBarFree(a);  // still on the stack: taken off first
  EXPECT_EQ(bstackTopEntry, nullptr);
}

TEST_F(BtnRows, LayoutTextPlacesButtonsByWidth) {
  struct Case {
    const char* layout;
    const char* shown;
    int regions;
  } cases[] = {
      {"[[F2],Name] [[F3],\"Two words\"/-1]", "Name Two words", 2},
      {"[[F2],'Go'/3]  ,  [Label/-1] Bare", "Go  LabelBare", 1},
      {"[[ENTER],\"Wide\"/-2] [[F2],After]", "Wide", 1},
      {"[[F2],Open", "Open", 1},  // a missing bracket ends at the text's end
      // A bracket inside a caption: the stray closing bracket shows as text.
      {"[[Up],[Down] Field]", "[Down Field ]", 0},
      {"]]", "]]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    BtnRow* r = mbtnBarNew(c.layout, nullptr, 24, 0x07, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(mbtnBarPush(r), 1);
    EXPECT_EQ(rowText(24), c.shown);
    int active = 0;
    for (MouseRegion* m = mtrackList; m; m = m->next) active += m->left <= 80;
    EXPECT_EQ(active, c.regions);
    mbtnBarFree(r);
  }
  // Width -2 reaches the last column; the next button starts beyond it.
  BtnRow* r = mbtnBarNew("[[ENTER],\"Wide\"/-2] [[F2],After]", nullptr, 24, 0x07, nullptr);
  EXPECT_EQ(r->line1->main->tb_wantWidth, 80);
  EXPECT_EQ(r->line1->next->main->tb_col, 81);
  mbtnBarFree(r);
}

// The captions a layout text's author wrote, one blank between them: each
// bracketed item's text after its key with its quotes taken off, read to the
// item's closing bracket (not by the reader's grammar, which stops a bare word
// at a blank), and the bare words between items. Empty for a text that gives
// a width, whose row is not its captions side by side.
std::string writtenCaptions(const std::string& text) {
  std::string out;
  size_t at = 0;
  auto add = [&out](const std::string& caption) { out += (out.empty() ? "" : " ") + caption; };
  while ((at = text.find_first_not_of(" ,", at)) != std::string::npos) {
    if (text[at] != '[') {
      const size_t end = std::min(text.find_first_of(" [", at), text.size());
      add(text.substr(at, end - at));
      at = end;
      continue;
    }
    size_t from = text.compare(at, 2, "[[") == 0 ? text.find("],", at) + 2 : at + 1;
    const bool quoted = text[from] == '\'' || text[from] == '"';
    const size_t end = quoted ? text.find(text[from], from + 1) + 1 : text.find(']', from);
    std::string caption = text.substr(from, end - from);
    if (quoted) caption = caption.substr(1, caption.size() - 2);
    at = text.find(']', end);
    if (at == std::string::npos || at != end) return "";  // a width or a second caption follows
    add(caption);
    ++at;
  }
  return out;
}

// Every layout text the program ships (the shared overlay's and the modules')
// shows each caption whole: a caption of several words is quoted, else the
// row would show its first word only.
TEST_F(BtnRows, ShippedLayoutTextsShowEveryCaptionWhole) {
  msgReportHook = [](const char*) {};  // most numbers have no text: nothing to report
  ASSERT_GE(ovBindStringTables(ovShared), 1);
  Overlay modules[4]{};
  for (int m = 1; m <= 4; ++m) {
    const char* name = strTabName(&strTabModuleLibs, (m - 1) * 2);
    ASSERT_NE(name, nullptr) << m;
    ASSERT_TRUE(ovOpen(&modules[m - 1], (std::string(KORVE_BUILD_ROOT "/zqsys/") + name).c_str())) << name;
    ASSERT_EQ(ovLoad(&modules[m - 1], 1), 1) << name;
  }
  int checked = 0;
  auto check = [&](int n) {
    if (msgTextLength(n) <= 0) return;
    const std::string text = msgGetText(n, nullptr);
    if (text.find("[[") == std::string::npos || text.find('%') != std::string::npos) return;
    const std::string written = writtenCaptions(text);
    if (written.empty()) return;
    SCOPED_TRACE(std::to_string(n) + ": " + text);
    BtnRow* r = mbtnBarNew(text.c_str(), nullptr, 24, 0x07, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(mbtnBarPush(r), 1);
    EXPECT_EQ(rowText(24), written.substr(0, 80));
    mbtnBarFree(r);
    ++checked;
  };
  for (Overlay& o : modules) {
    ovSetModule(&o);
    for (int n = 1; n < 3000; ++n) check(n);
  }
  ovSetModule(nullptr);
  for (int n = 32769; n < 35768; ++n) check(n);  // the shared overlay's numbers
  // The word processor's menu line and the shared overlay's rows are among them.
  EXPECT_GT(checked, 20);
  for (Overlay& o : modules) ovFree(&o);
  for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
}

TEST_F(BtnRows, ClickOnAButtonDeliversItsKeyButACaptionGivesNothing) {
  BtnRow* r = mbtnBarNew("[[F2],Name] [Label]", nullptr, 24, 0x07, nullptr);
  ASSERT_EQ(mbtnBarPush(r), 1);
  post(0xF200, 2, 24);
  post(0xF204, 2, 24);
  post(0xF200, 8, 24);
  post(0xF204, 8, 24);
  post('x');
  EXPECT_EQ(keyGet(), 316);
  EXPECT_EQ(keyGet(), 0xF200);  // the caption's cells are no region
  EXPECT_EQ(keyGet(), 0xF204);
  EXPECT_EQ(keyGet(), 'x');
  mbtnBarPop();
  mbtnBarFree(r);
}

TEST_F(BtnRows, KeyInBothLinesIsSwitchedOnlyInTheFirst) {
  BtnRow* r = mbtnBarNew("[[F2],Top]", "[[F2],Low] [[F3],Other]", 23, 0x07, nullptr);
  ASSERT_EQ(mbtnBarPush(r), 1);
  EXPECT_EQ(mbtnDisable(r, 316), 1);
  EXPECT_EQ(r->line1->enabled, 0);
  EXPECT_EQ(r->line2->enabled, 1);
  EXPECT_EQ(rowText(23), "");
  EXPECT_EQ(rowText(24), "Low Other");
  EXPECT_EQ(mbtnDisable(r, 317), 1);
  EXPECT_EQ(rowText(24), "Low");
  EXPECT_EQ(mbtnEnable(r, 317), 1);
  EXPECT_EQ(rowText(24), "Low Other");
  EXPECT_EQ(mbtnEnable(r, 999), 0);
  mbtnBarFree(r);
}

TEST_F(BtnRows, PagesOfARingShowInTurn) {
  BtnRow* ring = mbtnBarNew("[[F2],One]", nullptr, 24, 0x07, nullptr);
  mbtnBarNew("[[F2],Two]", nullptr, 24, 0x07, ring);
  mbtnBarNew("[[F2],Three]", nullptr, 24, 0x07, ring);
  ASSERT_EQ(mbtnBarPush(ring), 1);
  EXPECT_EQ(rowText(24), "One");
  mbtnBarNextPage();
  EXPECT_EQ(rowText(24), "Two");
  EXPECT_EQ(mbtnBarPageNo(ring), 2);
  mbtnBarPrevPage();
  mbtnBarPrevPage();
  EXPECT_EQ(mbtnBarPageNo(ring), 3);
  EXPECT_EQ(rowText(24).substr(0, 5), "Three");
  EXPECT_EQ(regions(), 1);
  mbtnBarFree(ring);
  EXPECT_EQ(regions(), 0);
}

// Turning to a page with fewer or shorter captions leaves nothing of the old
// page on either line, forwards and back.
TEST_F(BtnRows, ATurnedPageLeavesNothingOfTheOldOne) {
  BtnRow* ring = mbtnBarNew("[[F2],Scrolling] [[F3],Top] [[F4],Bottom]", "[[F5],Leftwards] [[F6],Rightwards]", 23, 0x07, nullptr);
  mbtnBarNew("[[F2],Leave]", nullptr, 23, 0x07, ring);
  ASSERT_EQ(mbtnBarPush(ring), 1);
  EXPECT_EQ(rowText(23), "Scrolling Top Bottom");
  mbtnBarNextPage();
  EXPECT_EQ(rowText(23), "Leave");
  EXPECT_EQ(rowText(24), "");
  mbtnBarPrevPage();
  EXPECT_EQ(rowText(23), "Scrolling Top Bottom");
  EXPECT_EQ(rowText(24), "Leftwards Rightwards");
  mbtnBarPop();
  EXPECT_EQ(rowText(23), "");
  EXPECT_EQ(rowText(24), "");
  mbtnBarFree(ring);
}

TEST_F(BtnRows, ProcedureButtons) {
  feed(KEY_ESCAPE);  // the error waits for one key
  EXPECT_EQ(pbtnAdd(65, "A", 1, 1, 0, 0), 0);
  EXPECT_STREQ(msgLastText, "There is no procedure button row");

  ASSERT_EQ(pbtnGroupPush(0x1F), 1);
  EXPECT_EQ(pbtnDelete(-1), 0);
  EXPECT_EQ(pbtnAdd(65, "Go", 3, 10, 0, 0), 1);
  EXPECT_EQ(pbtnAdd(66, "Stop", 4, 10, 0, 0), 1);
  EXPECT_EQ(pbtnAdd(67, "Edge", 5, 77, 4, 1), 1);
  EXPECT_EQ(regions(), 3);
  EXPECT_EQ(rowText(3), "");  // added, not drawn
  EXPECT_EQ(pbtnRedraw(-1), 1);
  EXPECT_EQ(rowText(3), "         Go");
  EXPECT_EQ(cellAttr(3, 10), 0x1F);

  feed(KEY_ESCAPE);
  EXPECT_EQ(pbtnAdd(68, "Past", 5, 78, 4, 1), 0);  // ends one column beyond the screen
  EXPECT_STREQ(msgLastText, "That does not fit: it is too wide for the screen or too long for a line");
  EXPECT_EQ(regions(), 3);

  EXPECT_EQ(pbtnDelete(65), 1);
  EXPECT_EQ(rowText(3), "");
  EXPECT_EQ(pbtnDelete(-1), 1);
  EXPECT_EQ(regions(), 0);
  EXPECT_EQ(pbtnDelete(-1), 0);
  EXPECT_EQ(pbtnGroupPop(), 1);
  EXPECT_EQ(pbtnGroupPop(), 0);
}

TEST_F(BtnRows, RegionButtonCatchesClicksOnly) {
  ASSERT_EQ(pbtnGroupPush(0x07), 1);
  ASSERT_EQ(pbtnAddRegion(90, 5, 2, 8, 3), 1);
  ASSERT_NE(mtrackList, nullptr);
  EXPECT_EQ(mtrackList->pixels, 1);
  EXPECT_EQ(mtrackList->mask, MTRACK_RELEASE);
  pbtnRedraw(-1);
  EXPECT_EQ(rowText(2), "");
  pbtnGroupPop();
  EXPECT_EQ(regions(), 0);
}
