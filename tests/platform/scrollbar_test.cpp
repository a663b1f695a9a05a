// Scroll bars over the character screen: sizes, positions, levels and the
// scroll events of a bar.
#include "platform/scrollbar.h"

#include "cells_fixture.h"
#include "host/host.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"

namespace {
// Exercises scroll bars by making them on the character screen and pushing host scroll messages
// through their event hook by hand, so no real window input is needed. The fixture's make builds a
// bar from a fixed place record, and scroll returns the event as the hook left it, with code
// 0xFFFF when the bar did not take it. The bars share one linked list and one current level, so
// each test starts with a mouse present and ends by freeing whatever is left.
class ScrollBars : public CellsScreen {
 protected:
  void SetUp() override {
    CellsScreen::SetUp();
    // sbInit returns null without a mouse, so this must be set before a test calls make.
    scrMouse.present = 1;
  }
  void TearDown() override {
    sbFreeAll();
    CellsScreen::TearDown();
  }
  static GioScrollBar* make(int length, int horizontal = 0) {
    ScrollBarPlace s{horizontal, length, 2, 10, -1, 0, 10, 0x07};
    return sbInit(&s);
  }
  // Offers a scroll message of a kind to the bar's event hook.
  static GioEvent scroll(GioScrollBar* bar, int kind, int pos) {
    GioEvent ev{};
    ev.code = bar->horizontal ? HOST_MSG_HSCROLL : HOST_MSG_VSCROLL;
    ev.y = kind;
    ev.x = pos;
    sbEventHook(&ev, bar);
    return ev;
  }
};
}  // namespace

TEST_F(ScrollBars, TooShortOrWithoutAMouseGivesNone) {
  EXPECT_EQ(make(3), nullptr);
  // Length counts cells: 4 is the shortest bar accepted and gives a height of 4 * ch.
  GioScrollBar* b = make(4);
  ASSERT_NE(b, nullptr);
  int cw = gioCurrent->cellwidth, ch = gioCurrent->cellheight;
  EXPECT_EQ(b->track[1], ch);
  EXPECT_EQ(b->track[3], 2 * ch);
  EXPECT_EQ(b->width, cw);
  EXPECT_EQ(b->height, 4 * ch);
  EXPECT_EQ(b->flags, SB_DRAWN);
  scrMouse.present = 0;
  EXPECT_EQ(make(10), nullptr);
}

TEST_F(ScrollBars, PositionsAreKeptInsideTheRange) {
  GioScrollBar* b = make(6);
  ASSERT_NE(b, nullptr);
  sbSetPos(b, 50, 10);
  EXPECT_EQ(b->position, 10);
  EXPECT_EQ(b->maximum, 10);
  // A maximum of 0 is raised to 1, and the negative position becomes 0.
  sbSetPos(b, -5, 0);
  EXPECT_EQ(b->position, 0);
  EXPECT_EQ(b->maximum, 1);
  EXPECT_EQ(sbSetPos(nullptr, 1, 1), nullptr);
  EXPECT_EQ(sbGetTrackPos(nullptr), 0);
}

TEST_F(ScrollBars, ScrollMessagesBecomeEventsOnlyAtTheBarsLevel) {
  GioScrollBar* v = make(6);
  GioScrollBar* h = make(6, 1);
  ASSERT_TRUE(v && h);
  struct Case {
    GioScrollBar* bar;
    int kind;
    int32_t code;
  } cases[] = {{v, 0, EV_VSCROLL_LINE_UP}, {v, 3, EV_VSCROLL_PAGE_DOWN}, {v, 5, EV_VTHUMB_DRAG},
               {h, 1, EV_HSCROLL_LINE_RIGHT}, {h, 4, EV_HTHUMB_SET}, {h, 8, 0xFFFF}};
  for (const Case& c : cases) {
    GioEvent ev = scroll(c.bar, c.kind, 7);
    EXPECT_EQ(ev.code, c.code) << c.kind;
    if (c.code != 0xFFFF) {
      EXPECT_EQ(ev.window, c.bar);
    }
  }
  EXPECT_EQ(sbGetTrackPos(h), 7);
  // The bars were made one level down, so v's messages are refused until sbPop.
  sbPush();
  EXPECT_EQ(scroll(v, 1, 3).code, 0xFFFF);
  sbScreenV = v;  // the screen bars take events at any level
  EXPECT_EQ(scroll(v, 1, 3).code, EV_VSCROLL_LINE_DOWN);
  sbScreenV = nullptr;
  sbPop();
  EXPECT_EQ(scroll(v, 1, 3).code, EV_VSCROLL_LINE_DOWN);
  sbDisable(v);
  EXPECT_EQ(scroll(v, 1, 3).code, 0xFFFF);
  // Enabled again first, so that the next refusal comes from hiding alone.
  sbEnable(v);
  sbHide(v);
  EXPECT_EQ(scroll(v, 1, 3).code, 0xFFFF);
}

TEST_F(ScrollBars, HideShowAndFreeKeepTheListRight) {
  GioScrollBar* a = make(5);
  GioScrollBar* b = make(5);
  ASSERT_TRUE(a && b);
  // New bars go in at the head, so the oldest one is the tail.
  EXPECT_EQ(sbHead, b);
  EXPECT_EQ(sbTail, a);
  sbShow(a);  // not hidden: nothing
  EXPECT_EQ(a->flags, SB_DRAWN);
  sbHide(a);
  EXPECT_EQ(a->flags, SB_HIDDEN);
  sbHide(a);
  EXPECT_EQ(a->flags, SB_HIDDEN);
  sbShow(a);
  EXPECT_EQ(a->flags, SB_DRAWN);
  // The id is copied first because the bar must not be read after sbFree.
  int window = a->window;
  sbFree(a);
  EXPECT_EQ(gioWindowById(window), nullptr);
  EXPECT_EQ(sbHead, b);
  EXPECT_EQ(sbTail, b);
  sbFree(b);
  EXPECT_EQ(sbHead, nullptr);
  EXPECT_EQ(sbTail, nullptr);
  sbFree(nullptr);
}
