// Menus, the command bar and its drop-downs, and the clipboard picture, on
// the headless backend.
#include "host/menu.h"

#include <cstring>

#include "host_fixture.h"

namespace {
// Each entry gives its depth, its id and its text. An entry with HOST_MENU_POPUP as id opens a
// drop-down, and the deeper entries after it go inside: "F1" at depth 2 belongs to the nested "F"
// at depth 1, which sits in the outer "F" at depth 0.
HostMenu* frameMenu() {
  // Two drop-downs: "F" holding a nested "F" with two keys and a plain item,
  // and "Menus" with one greyed and one plain item.
  const HostMenuItem items[] = {
      {0, HOST_MENU_POPUP, "F"},  {1, HOST_MENU_POPUP, "F"}, {2, 40004, "F1"}, {2, 40005, "F2"},
      {1, 40032, "Escape"},       {0, HOST_MENU_POPUP, "&Menus"}, {1, 40031, "About..."}, {1, 40034, "Configure..."},
  };
  return hostMenuFromItems(items, 8);
}

// Keeps the ids of the commands sent to one window, in the order they were taken, so a test can
// compare the whole list and also notice an extra command.
std::vector<uint64_t> commands(const std::vector<HostMsg>& msgs, HostWnd to) {
  std::vector<uint64_t> out;
  for (auto& m : msgs)
    if (m.msg == HOST_MSG_COMMAND && m.wnd == to) out.push_back(m.wparam);
  return out;
}
}  // namespace

TEST_F(HostTest, MenuBuildsFromResourceItemsAndReadsByPosition) {
  HostMenu* m = frameMenu();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(hostMenuCount(m), 2);
  int id = 0;
  char text[64];
  HostMenu* sub = nullptr;
  // Positions count one level only: of the eight entries two have depth 0, so position 1 is
  // "&Menus", not the nested "F".
  ASSERT_EQ(hostMenuItem(m, 1, &id, text, sizeof text, nullptr, &sub), 1);
  EXPECT_EQ(id, HOST_MENU_POPUP);
  EXPECT_STREQ(text, "&Menus");
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(hostMenuItem(sub, 1, &id, text, 5, nullptr, nullptr), 1);
  EXPECT_EQ(id, 40034);
  // A size of 5 leaves room for four characters and the ending zero.
  EXPECT_STREQ(text, "Conf");  // cut to the buffer
  EXPECT_EQ(hostMenuItem(sub, 2, &id, text, sizeof text, nullptr, nullptr), 0);
  EXPECT_EQ(hostMenuItem(m, -1, &id, text, sizeof text, nullptr, nullptr), 0);
  HostMenu* f = nullptr;
  // Results the caller does not want may be passed as null.
  hostMenuItem(m, 0, nullptr, nullptr, 0, nullptr, &f);
  HostMenu* keys = nullptr;
  hostMenuItem(f, 0, nullptr, nullptr, 0, nullptr, &keys);
  EXPECT_EQ(hostMenuCount(keys), 2);
  EXPECT_EQ(hostMenuCount(f), 2);
  hostMenuDestroy(m);

  // A level that skips one is refused; a menu takes at most 256 items.
  const HostMenuItem bad[] = {{0, 1, "a"}, {2, 2, "b"}};
  EXPECT_EQ(hostMenuFromItems(bad, 2), nullptr);
  HostMenu* big = hostMenuCreate();
  int added = 0;
  // An append answers 1 when it takes the item and 0 when it refuses, so the sum counts the
  // accepted ones.
  for (int i = 0; i < 300; ++i) added += hostMenuAppendItem(big, i, "x", 0);
  EXPECT_EQ(added, HOST_MENU_MAX_ITEMS);
  EXPECT_EQ(hostMenuAppendPopup(big, big, "self"), 0);
  hostMenuDestroy(big);
}

TEST_F(HostTest, CommandBarSitsAboveTheClientAreaAndDeliversChoices) {
  HostWnd owner = top(320, 200);
  HostWnd child = hostCreateWindow("test", "c", HOST_WS_VISIBLE, 0, 0, 320, 200, owner);
  HostWnd bar = hostCmdBarCreate(owner, frameMenu());
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(hostCmdBarOf(owner), bar);
  int band = hostCmdBarHeight();
  const uint32_t* px;
  int w, h;
  hostFramebuffer(&px, &w, &h);
  // The band is added to the framebuffer's height instead of being taken from the client area, so
  // the child keeps its 200 rows and only starts lower.
  EXPECT_EQ(h, 200 + band);
  HostPoint p{0, 0};
  hostClientToScreen(child, &p);
  EXPECT_EQ(p.y, band);
  EXPECT_EQ(hostWindowAt(5, band / 2), bar);
  EXPECT_EQ(hostWindowAt(5, band + 1), child);
  // Empties the queue of what creating the windows left there, so the later drains show what the
  // clicks caused.
  drain();

  // Buttons: inserted after the menu's two, removed by position.
  ASSERT_EQ(hostCmdBarCount(bar), 2);
  ASSERT_EQ(hostCmdBarInsert(bar, 2, "File"), 1);
  char text[16];
  ASSERT_EQ(hostCmdBarText(bar, 2, text, sizeof text), 1);
  EXPECT_STREQ(text, "File");
  // The new button has a menu of its own although the insert was given only a text.
  ASSERT_NE(hostCmdBarMenu(bar, 2), nullptr);
  EXPECT_EQ(hostCmdBarRemove(bar, 2), 1);
  EXPECT_EQ(hostCmdBarRemove(bar, 2), 0);
  EXPECT_EQ(hostCmdBarMenu(bar, 2), nullptr);

  // "F" opens its drop-down; the nested "F" opens the keys; "F2" is chosen.
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 8, band / 2, 0);
  hostInjectMouse(HOST_MSG_LBUTTONUP, 8, band / 2, 0);
  drain();
  // An open drop-down holds the mouse capture, which is how the test gets its handle.
  HostWnd drop = hostCapture();
  ASSERT_NE(drop, 0u);
  EXPECT_EQ(hostParent(drop), owner);
  HostRect dr{};
  hostWindowRect(drop, &dr);
  EXPECT_EQ(hostWindowAt(dr.left + 4, dr.top + 4), drop);  // lies over the child
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, dr.left + 4, dr.top + 4, 0);
  hostInjectMouse(HOST_MSG_LBUTTONUP, dr.left + 4, dr.top + 4, 0);
  drain();
  // The nested drop-down now has the capture, so the handle and the rectangle must be read again
  // before the next click.
  drop = hostCapture();
  ASSERT_NE(drop, 0u);
  hostWindowRect(drop, &dr);
  // A point 4 below the top hits the first row; 24 below it hits the second, "F2", hence command
  // 40005.
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, dr.left + 4, dr.top + 2 + 18 + 4, 0);
  hostInjectMouse(HOST_MSG_LBUTTONUP, dr.left + 4, dr.top + 2 + 18 + 4, 0);
  std::vector<HostMsg> got = drain();
  EXPECT_EQ(commands(got, owner), std::vector<uint64_t>{40005});
  EXPECT_EQ(hostCapture(), 0u);
  EXPECT_FALSE(hostIsWindow(drop));

  // A press outside an open drop-down closes it and chooses nothing.
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 8, band / 2, 0);
  hostInjectMouse(HOST_MSG_LBUTTONUP, 8, band / 2, 0);
  drain();
  ASSERT_NE(hostCapture(), 0u);
  // This point lies over the child, away from the bar and the drop-down.
  hostInjectMouse(HOST_MSG_LBUTTONDOWN, 300, 190, 0);
  hostInjectMouse(HOST_MSG_LBUTTONUP, 300, 190, 0);
  EXPECT_TRUE(commands(drain(), owner).empty());
  EXPECT_EQ(hostCapture(), 0u);

  // The bar goes with its owner, and the band with the bar.
  hostDestroyWindow(owner);
  EXPECT_FALSE(hostIsWindow(bar));
  EXPECT_EQ(hostCmdBarOf(owner), 0u);
}

TEST_F(HostTest, CommandBarNeedsATopLevelOwnerAndAMenu) {
  HostWnd owner = top();
  HostWnd child = hostCreateWindow("test", "c", HOST_WS_VISIBLE, 0, 0, 10, 10, owner);
  EXPECT_EQ(hostCmdBarCreate(child, frameMenu()), 0u);
  EXPECT_EQ(hostCmdBarCreate(owner, nullptr), 0u);
  HostWnd first = hostCmdBarCreate(owner, frameMenu());
  HostWnd second = hostCmdBarCreate(owner, frameMenu());
  ASSERT_NE(second, 0u);
  // An owner has one bar at a time: creating the second destroys the first.
  EXPECT_FALSE(hostIsWindow(first));
  EXPECT_EQ(hostCmdBarDestroy(second), 1);
  const uint32_t* px;
  int w, h;
  hostFramebuffer(&px, &w, &h);
  EXPECT_EQ(h, 200);
  HostPoint p{0, 0};
  hostClientToScreen(owner, &p);
  EXPECT_EQ(p.y, 0);
}

TEST_F(HostTest, ClipboardPictureRoundTripAndTextReplacesIt) {
  EXPECT_EQ(hostClipHasPicture(), 0);
  // Starts at a value other than zero, so the check below proves that the call sets the size even
  // when it returns null.
  size_t n = 99;
  EXPECT_EQ(hostClipGetPicture(&n), nullptr);
  EXPECT_EQ(n, 0u);
  uint8_t packed[48] = {40};
  for (int i = 40; i < 48; ++i) packed[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(hostClipSetText("words", 5), 1);
  ASSERT_EQ(hostClipSetPicture(packed, sizeof packed), 1);
  EXPECT_EQ(hostClipHasText(), 0);  // the picture replaced the text
  uint8_t* got = hostClipGetPicture(&n);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(n, sizeof packed);
  EXPECT_EQ(std::memcmp(got, packed, n), 0);
  hostFree(got);
  // A refused picture leaves the one already on the clipboard in place.
  EXPECT_EQ(hostClipSetPicture(nullptr, 4), 0);
  EXPECT_EQ(hostClipHasPicture(), 1);
  ASSERT_EQ(hostClipSetText("x", 1), 1);
  EXPECT_EQ(hostClipHasPicture(), 0);
}
