// The built-in scroll-bar control: what its parent is told for clicks on the
// arrows and the track, held arrows and thumb drags, and that it draws itself.
#include "host_fixture.h"

namespace {
struct Told {
  uint32_t msg;
  int request, pos;
  HostWnd bar;
};

std::vector<Told> told() {
  std::vector<Told> t;
  for (auto& r : hostTestLog)
    if (r.msg == HOST_MSG_VSCROLL || r.msg == HOST_MSG_HSCROLL)
      t.push_back(Told{r.msg, static_cast<int>(r.wparam & 0xFFFF), static_cast<int>(r.wparam >> 16),
                       static_cast<HostWnd>(r.lparam)});
  return t;
}
}  // namespace

TEST_F(HostTest, ScrollBarTellsItsParentAboutClicksAndDrags) {
  HostWnd t = top();
  // Vertical, 16 x 100: arrows of 16, a track of 68, a thumb of 16.
  HostWnd bar = hostCreateWindow(HOST_CLASS_SCROLLBAR, "", HOST_WS_VISIBLE | HOST_SBS_VERT, 0, 0, 16, 100, t);
  ASSERT_NE(bar, 0u);
  ASSERT_TRUE(hostScrollSetRange(bar, 0, 10, 1));
  EXPECT_EQ(hostScrollSetPos(bar, 5, 1), 0);   // thumb at 16 + 52 * 5 / 10 = 42
  drain();
  hostTestLog.clear();
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 8, 4, 0);    // upper arrow
  hostInjectMouse(HOST_MSG_LBUTTONUP, 8, 4, 0);
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 8, 80, 0);   // track below the thumb
  hostInjectMouse(HOST_MSG_LBUTTONUP, 8, 80, 0);
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 8, 50, 0);   // the thumb, dragged to the bottom
  hostInjectMouse(HOST_MSG_MOUSEMOVE, 8, 95, 0);
  hostInjectMouse(HOST_MSG_LBUTTONUP, 8, 95, 0);
  drain();
  std::vector<Told> got = told();
  const int want[][2] = {{HOST_SB_LINEUP, 5},        {HOST_SB_ENDSCROLL, 5},  {HOST_SB_PAGEDOWN, 5},
                         {HOST_SB_ENDSCROLL, 5},     {HOST_SB_THUMBTRACK, 10}, {HOST_SB_THUMBPOSITION, 10},
                         {HOST_SB_ENDSCROLL, 5}};
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].msg, uint32_t{HOST_MSG_VSCROLL}) << i;
    EXPECT_EQ(got[i].request, want[i][0]) << i;
    EXPECT_EQ(got[i].pos, want[i][1]) << i;
    EXPECT_EQ(got[i].bar, bar) << i;
  }
  int pos, mn, mx;
  ASSERT_TRUE(hostScrollGet(bar, &pos, &mn, &mx));
  EXPECT_EQ(pos, 5);   // only the parent moves it
  EXPECT_EQ(hostScrollSetPos(bar, 50, 0), 5);
  hostScrollGet(bar, &pos, nullptr, nullptr);
  EXPECT_EQ(pos, 10);  // kept inside the range
  EXPECT_EQ(hostScrollSetPos(t, 1, 0), 0);   // not a scroll bar
}

TEST_F(HostTest, HeldScrollArrowRepeatsAndTheBarDrawsItself) {
  HostWnd t = top();
  HostWnd bar = hostCreateWindow(HOST_CLASS_SCROLLBAR, "", HOST_WS_VISIBLE, 20, 0, 100, 16, t);   // horizontal
  drain();
  const uint32_t* px;
  int w, h;
  hostFramebuffer(&px, &w, &h);
  EXPECT_EQ(px[8 * w + 20 + 8], hostSysColour(HOST_COLOUR_BUTTON_TEXT));   // the left arrow's ink
  hostTestLog.clear();
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 120 - 4, 8, 0);   // right arrow, held
  uint64_t end = hostTicks() + 650;
  while (hostTicks() < end) {
    hostWaitMessage(static_cast<int>(end - hostTicks()), HOST_WAKE_ALL);
    drain();
  }
  hostInjectMouse(HOST_MSG_LBUTTONUP, 120 - 4, 8, 0);
  drain();
  std::vector<Told> got = told();
  ASSERT_GE(got.size(), 3u);   // the click, repeats at 400 and 500 ms (and maybe 600), the end
  EXPECT_LE(got.size(), 5u);
  for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].request, HOST_SB_LINEDOWN);
  EXPECT_EQ(got.back().request, HOST_SB_ENDSCROLL);
  EXPECT_EQ(got[0].msg, uint32_t{HOST_MSG_HSCROLL});
  (void)bar;
}
