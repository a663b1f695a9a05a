// Windows and messages of the host layer: the window tree, the order in which
// a reader gets messages, the wait's time-out, key translation and the
// focus, paint and timer messages.
#include <algorithm>

#include "host/internal.h"
#include "host_fixture.h"

// Each test drives the host layer by its calls and checks two streams: the messages a reader takes
// from the queue, and hostTestLog, which fills while the host calls themselves run. Where
// leftovers would disturb a count or an order, a test first drains the queue, which holds at least
// the new window's paint, or clears the log, so that only the step under test shows. Handles,
// return values and message fields are compared as plain numbers.
static std::vector<uint32_t> kinds(const std::vector<HostMsg>& ms) {
  std::vector<uint32_t> k;
  for (auto& m : ms) k.push_back(m.msg);
  return k;
}

TEST_F(HostTest, WindowTreeDestroysChildrenFirstAndFindsTheDeepestWindow) {
  HostWnd t = top();
  HostWnd a = hostCreateWindow("test", "", HOST_WS_VISIBLE, 10, 10, 100, 100, t);
  HostWnd b = hostCreateWindow("test", "", HOST_WS_VISIBLE, 20, 20, 30, 30, a);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(hostParent(b), a);
  HostWnd kids[4];
  // Direct children only: b is a grandchild of t and is not counted, though the array has room for
  // it.
  EXPECT_EQ(hostChildren(t, kids, 4), 1);
  EXPECT_EQ(kids[0], a);
  EXPECT_EQ(hostWindowAt(35, 35), b);   // 10+20 .. 10+20+30
  // Inside a, which starts at 10, but short of b, which starts at 30 on the screen.
  EXPECT_EQ(hostWindowAt(15, 15), a);
  EXPECT_EQ(hostWindowAt(200, 150), t);
  HostPoint p{0, 0};
  // Positions are relative to the parent, so b's client origin is the sum of the offsets on the
  // way up: 10 + 20 = 30 on both axes.
  hostClientToScreen(b, &p);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 30);
  hostShowWindow(a, 0);
  EXPECT_FALSE(hostIsVisible(b));       // hidden with its parent
  EXPECT_EQ(hostWindowAt(35, 35), t);

  hostTestLog.clear();
  hostDestroyWindow(a);
  std::vector<HostWnd> destroyed;
  for (auto& r : hostTestLog)
    if (r.msg == HOST_MSG_DESTROY) destroyed.push_back(r.wnd);
  // The order matters here: b must get its message before its parent a.
  EXPECT_EQ(destroyed, (std::vector<HostWnd>{b, a}));
  EXPECT_FALSE(hostIsWindow(a));
  EXPECT_FALSE(hostIsWindow(b));
  EXPECT_EQ(hostCreateWindow("test", "", 0, 0, 0, 10, 10, a), 0u);     // dead parent
  EXPECT_EQ(hostCreateWindow("nosuch", "", 0, 0, 0, 10, 10, 0), 0u);   // unknown class
}

TEST_F(HostTest, TopLevelWindowSizesTheFramebufferAndMoveSendsSize) {
  HostWnd t = top(400, 300);
  int w, h;
  hostFramebuffer(nullptr, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  hostTestLog.clear();
  hostMoveWindow(t, 0, 0, 500, 320, 1);
  hostFramebuffer(nullptr, &w, &h);
  EXPECT_EQ(w, 500);
  ASSERT_FALSE(hostTestLog.empty());
  EXPECT_EQ(hostTestLog.back().msg, HOST_MSG_SIZE);
  // The new size is packed into one number, width in the low 16 bits and height above it: 500 +
  // 320 * 65536 = 20972020.
  EXPECT_EQ(hostTestLog.back().lparam, 500 | (320 << 16));
  hostTestLog.clear();
  hostMoveWindow(t, 0, 0, 500, 320, 1);   // no change, no message
  EXPECT_TRUE(hostTestLog.empty());
  // Absurd sizes are refused and change nothing.
  EXPECT_EQ(hostMoveWindow(t, 0, 0, 100000, 50, 1), 0);
  hostFramebuffer(nullptr, &w, &h);
  EXPECT_EQ(w, 500);
  // The size limit holds at creation as well, and for a child window: the answer is the null
  // handle.
  EXPECT_EQ(hostCreateWindow("test", "", 0, 0, 0, 20000, 10, t), 0u);
}

TEST_F(HostTest, QueueGivesPostedThenPaintThenTimers) {
  HostWnd t = top();
  drain();   // the first paint
  // The timer and the paint are requested before the two posts, the reverse of the expected
  // reading order, so the result shows priority and not order of arrival.
  hostSetTimer(t, 7, 1);
  hostInvalidate(t, nullptr, 0);
  hostPostMessage(t, HOST_MSG_USER + 1, 1, 0);
  hostPostMessage(t, HOST_MSG_USER + 2, 2, 0);
  ASSERT_EQ(hostWaitMessage(100, HOST_WAKE_ALL), 1);
  while (hostTicks() < 5) {}
  HostMsg a, b, c, d;
  ASSERT_TRUE(hostGetMessage(&a));
  ASSERT_TRUE(hostGetMessage(&b));
  ASSERT_TRUE(hostGetMessage(&c));
  // Dispatching lets the window answer the paint. An area left invalid would keep a paint ahead of
  // the timer, and d would not be the timer message.
  hostDispatchMessage(&c);
  // The paint was answered: the next is the timer.
  uint64_t before = hostTicks();
  // Two ticks go by, so the timer with a period of 1 is due again at the read below.
  while (hostTicks() < before + 2) {}
  ASSERT_TRUE(hostGetMessage(&d));
  EXPECT_EQ(kinds({a, b, c, d}),
            (std::vector<uint32_t>{HOST_MSG_USER + 1, HOST_MSG_USER + 2, HOST_MSG_PAINT, HOST_MSG_TIMER}));
  EXPECT_EQ(d.wparam, 7u);
  EXPECT_TRUE(hostKillTimer(t, 7));
  EXPECT_FALSE(hostKillTimer(t, 7));
}

TEST_F(HostTest, QuitEndsGetWithZeroAndCarriesTheCode) {
  hostPostQuit(4);
  HostMsg m;
  // The 0 is what ends a reader's loop, yet the message is still filled in, so the exit code can
  // be read from it.
  EXPECT_EQ(hostGetMessage(&m), 0);
  EXPECT_EQ(m.msg, HOST_MSG_QUIT);
  EXPECT_EQ(m.wparam, 4u);
}

TEST_F(HostTest, WaitTimesOutWithoutMessagesAndMaskFilters) {
  HostWnd t = top();
  drain();
  uint64_t start = hostTicks();
  EXPECT_EQ(hostWaitMessage(60, HOST_WAKE_ALL), 0);
  EXPECT_GE(hostTicks() - start, 60u);
  // A posted message does not wake a wait for keys only.
  hostPostMessage(t, HOST_MSG_USER, 0, 0);
  EXPECT_EQ(hostWaitMessage(20, HOST_WAKE_KEY), 0);
  // The filtered wait left the message in the queue, so this one finds it at once. A wait only
  // reports messages; the drain below removes this one.
  EXPECT_EQ(hostWaitMessage(20, HOST_WAKE_POSTED), 1);
  drain();
  // A timer ends the wait when it falls due.
  hostSetTimer(t, 1, 30);
  start = hostTicks();
  EXPECT_EQ(hostWaitMessage(1000, HOST_WAKE_ALL), 1);
  // The bound lies far above the timer's 30 and well below the time-out of 1000, so a slow machine
  // passes but a wait that ran to its time-out does not.
  EXPECT_LT(hostTicks() - start, 500u);
}

// One key press and what a reader must see for it. When charMsg is 0, ch is not compared and the
// key-down must be followed directly by the key-up.
struct TranslateCase {
  uint32_t vk, mods;
  uint32_t downMsg;   // key-down kind
  uint32_t charMsg;   // 0: no character
  uint32_t ch;
};

TEST_F(HostTest, TranslateTurnsKeyDownsIntoWindows1252Characters) {
  const TranslateCase cases[] = {
      {'A', 0, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 'a'},
      {'A', HOST_MOD_SHIFT, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 'A'},
      {'A', HOST_MOD_CTRL, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 1},
      {'A', HOST_MOD_ALT, HOST_MSG_SYSKEYDOWN, HOST_MSG_SYSCHAR, 'a'},
      {'0', HOST_MOD_ALT, HOST_MSG_SYSKEYDOWN, HOST_MSG_SYSCHAR, '0'},
      {'2', HOST_MOD_SHIFT, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, '@'},
      {HOST_KEY_RETURN, 0, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 13},
      {HOST_KEY_RETURN, HOST_MOD_CTRL, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 10},
      {HOST_KEY_TAB, HOST_MOD_SHIFT, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 9},
      {HOST_KEY_ESCAPE, 0, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 27},
      {HOST_KEY_BACK, 0, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 8},
      {HOST_KEY_F1 + 3, 0, HOST_MSG_KEYDOWN, 0, 0},                 // F4
      {HOST_KEY_F1, HOST_MOD_SHIFT, HOST_MSG_KEYDOWN, 0, 0},        // Shift+F1
      {HOST_KEY_HOME, HOST_MOD_CTRL, HOST_MSG_KEYDOWN, 0, 0},       // Ctrl+Home
      {HOST_KEY_UP, HOST_MOD_SHIFT, HOST_MSG_KEYDOWN, 0, 0},
      {HOST_KEY_PACKET, 0, HOST_MSG_KEYDOWN, HOST_MSG_CHAR, 0xE9},  // typed é
  };
  HostWnd t = top();
  // Injected keys go to the focus window, so the focus is set first; the drain then removes what
  // that and the creation left in the queue.
  hostSetFocus(t);
  drain();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << " mods " << c.mods);
    // What the backends attach to a key-down: the character it types.
    hostInjectKey(c.vk, c.mods, c.vk == HOST_KEY_PACKET ? 0xE9 : hostKeyChar(c.vk, c.mods));
    std::vector<HostMsg> got = drain();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].msg, c.downMsg);
    EXPECT_EQ(got[0].wparam, c.vk);
    EXPECT_EQ(got[0].mods, c.mods);
    if (c.charMsg) {
      // One injection gives the key-down, the character if there is one, and the key-up: three
      // messages here, two in the other branch. The assertion also stops the test before a missing
      // entry is read.
      ASSERT_EQ(got.size(), 3u);
      EXPECT_EQ(got[1].msg, c.charMsg);
      EXPECT_EQ(got[1].wparam, c.ch);
      EXPECT_EQ(got[1].mods, c.mods);
    } else {
      EXPECT_EQ(got.size(), 2u);
    }
    EXPECT_TRUE(got.back().msg == HOST_MSG_KEYUP || got.back().msg == HOST_MSG_SYSKEYUP);
  }
}

TEST_F(HostTest, FocusMovesWithMessagesAndKeysGoToTheFocusWindow) {
  // The first top-level window shown is activated and takes the focus.
  HostWnd t = hostCreateWindow("test", "t", 0, 0, 0, 320, 200, 0);
  // Created without the visible flag, the window does not take the focus yet.
  EXPECT_EQ(hostFocus(), 0u);
  hostTestLog.clear();
  hostShowWindow(t, 1);
  EXPECT_EQ(hostFocus(), t);
  ASSERT_EQ(hostTestLog.size(), 2u);
  EXPECT_EQ(hostTestLog[0].msg, HOST_MSG_ACTIVATE);
  EXPECT_EQ(hostTestLog[1].msg, HOST_MSG_SETFOCUS);
  HostWnd a = hostCreateWindow("test", "", HOST_WS_VISIBLE, 0, 0, 50, 50, t);
  drain();
  hostTestLog.clear();
  // The call answers the window that held the focus before, and the old holder is told before the
  // new one.
  EXPECT_EQ(hostSetFocus(a), t);
  ASSERT_EQ(hostTestLog.size(), 2u);
  EXPECT_EQ(hostTestLog[0].msg, HOST_MSG_KILLFOCUS);
  EXPECT_EQ(hostTestLog[0].wnd, t);
  EXPECT_EQ(hostTestLog[1].msg, HOST_MSG_SETFOCUS);
  EXPECT_EQ(hostTestLog[1].wnd, a);
  hostInjectKey(HOST_KEY_F1, 0, 0);
  std::vector<HostMsg> got = drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].wnd, a);
  hostDestroyWindow(a);
  // The focus does not fall back to the parent t; it is simply empty.
  EXPECT_EQ(hostFocus(), 0u);
}

TEST_F(HostTest, PaintCarriesTheUnionOfInvalidAreasAndErasesWhenAsked) {
  HostWnd t = top();
  drain();
  HostRect r1{10, 10, 20, 20}, r2{30, 5, 40, 15};
  hostInvalidate(t, &r1, 0);
  // Only this second call asks for erasing; one such request is enough for the whole combined
  // area.
  hostInvalidate(t, &r2, 1);
  HostMsg m;
  ASSERT_TRUE(hostPeekMessage(&m, 1));
  ASSERT_EQ(m.msg, HOST_MSG_PAINT);
  hostTestLog.clear();
  HostPaint ps;
  ASSERT_TRUE(hostBeginPaint(t, &ps));
  // The smallest rectangle around both areas: left min(10, 30) = 10, top min(10, 5) = 5, right
  // max(20, 40) = 40, bottom max(20, 15) = 20.
  EXPECT_EQ(ps.update.left, 10);
  EXPECT_EQ(ps.update.top, 5);
  EXPECT_EQ(ps.update.right, 40);
  EXPECT_EQ(ps.update.bottom, 20);
  // The log was cleared just before hostBeginPaint, so the erase message was sent from inside that
  // call.
  ASSERT_EQ(hostTestLog.size(), 1u);
  EXPECT_EQ(hostTestLog[0].msg, HOST_MSG_ERASEBKGND);
  hostEndPaint(t, &ps);
  EXPECT_FALSE(hostPeekMessage(&m, 0));   // answered: nothing left
}

TEST_F(HostTest, PointerGoesToTheWindowUnderItOrTheCaptureWithClientPositions) {
  HostWnd t = top();
  HostWnd a = hostCreateWindow("test", "", HOST_WS_VISIBLE, 100, 50, 50, 50, t);
  drain();
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 110, 60, HOST_MOD_SHIFT);
  std::vector<HostMsg> got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wnd, a);
  // Screen position less the window's origin: 110 - 100 = 10 and 60 - 50 = 10, x in the low 16
  // bits and y above.
  EXPECT_EQ(got[0].lparam, 10 | (10 << 16));
  EXPECT_EQ(got[0].wparam, uint64_t{HOST_MK_LBUTTON | HOST_MK_SHIFT});
  hostSetCapture(a);
  // The point lies over t, but the capture sends it to a, so the client position turns negative:
  // 90 - 100 = -10 and 40 - 50 = -10.
  hostInjectMouse(HOST_MSG_MOUSEMOVE, 90, 40, 0);   // left of and above a
  hostInjectMouse(HOST_MSG_LBUTTONUP, 90, 40, 0);
  got = drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].wnd, a);
  // The LL is needed: 65526 shifted by 16 is 4294311936, too large for a 32-bit int.
  EXPECT_EQ(got[0].lparam, 65526 | (65526LL << 16));   // -10 as unsigned 16 bits
  EXPECT_EQ(got[1].wparam, 0u);                        // nothing held after the release
}
