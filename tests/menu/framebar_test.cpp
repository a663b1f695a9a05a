// The frame's menu bar in the headless display: labels with their access
// letters, command ids, choices arriving as the host delivers them and
// turning into the item's current key, stale choices that deliver nothing,
// the placeholder and the reset that leaves the frame without a bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/menu.h"
#include "menu_support.h"
#include "platform/event.h"
#include "platform/pump.h"
#include "platform/shims.h"
#include "platform/window.h"
#include "show_support.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/menu/show.h"

namespace {

class FrameBar : public MenuScreen {
 protected:
  // The program menu the frame's bar was built from.
  HostMenu* shown() { return static_cast<HostMenu*>(sysMenuBarOf(frame())); }
  static std::vector<std::string> labels(HostMenu* m, std::vector<int>* ids = nullptr) {
    std::vector<std::string> out;
    for (int i = 0; i < hostMenuCount(m); ++i) {
      char text[128];
      int id = 0;
      hostMenuItem(m, i, &id, text, sizeof text, nullptr, nullptr);
      out.push_back(text);
      if (ids) ids->push_back(id);
    }
    return out;
  }
  // Sends a menu command to the frame as the command bar does; the event
  // codes that reach the ring.
  std::vector<int> choose(int id) {
    hostPostMessage(frame(), HOST_MSG_COMMAND, static_cast<uint64_t>(id), 0);
    gioPumpDrain();
    std::vector<int> codes;
    GioEvent ev{};
    while (evTake(&ev)) {
      codes.push_back(ev.code);
      lastWindow = ev.window;
    }
    return codes;
  }
  void* lastWindow = nullptr;
};

TEST_F(FrameBar, AccessLettersAfterTheCommonBeginning) {
  struct Case {
    std::vector<const char*> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{"&File", "Edit", "Exit"}, {"&File", "&Edit", "E&xit"}},
      {{"Print setup", "Print preview"}, {"Print &setup", "Print &preview"}},
      // An unlabelled item is left out and takes no part in the beginning,
      // which never passes the shortest label.
      {{"", "Print", "Print all"}, {"Print", "Print &all"}},
      {{"Same", "Same"}, {"Same", "Same"}},
      {{"1st", "2nd", "&Second"}, {"1s&t", "2&nd", "&Second"}},
      {{"Open\\aCtrl+O"}, {"&Open\x07" "Ctrl+O"}},
  };
  for (const Case& c : cases) {
    MnuMenu* root = mnuCreate(1, nullptr);
    for (size_t i = 0; i < c.in.size(); ++i)
      ASSERT_EQ(mnuItemInsert(root, static_cast<int>(i), c.in[i], 0, 500 + static_cast<int>(i), nullptr), MNU_OK);
    ASSERT_EQ(gioMenuOpen(root, 0, 0), 1);
    std::vector<int> ids;
    EXPECT_EQ(labels(shown(), &ids), c.out);
    std::vector<int> expectIds;
    for (size_t i = 1; i <= c.out.size(); ++i) expectIds.push_back(static_cast<int>(i));
    EXPECT_EQ(ids, expectIds);  // consecutive from 1: the empty label took none
    gioMenuOpen(nullptr, 0, 0);
    mnuFree(root);
  }
}

// Each level has its own beginning and letters; drop-downs become the
// command bar's buttons after its own.
TEST_F(FrameBar, SubmenusBecomeDropDownsWithTheirOwnLetters) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* file = mnuCreate(0, root);
  MnuMenu* edit = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 0, "&File", 1, 0, file), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "Edit", 1, 0, edit), MNU_OK);
  ASSERT_EQ(mnuItemInsert(file, 0, "Print setup", 0, 601, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(file, 1, "Print preview", 0, 602, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(edit, 0, "Find", 0, 603, nullptr), MNU_OK);
  int before = hostCmdBarCount(hostCmdBarOf(frame()));
  ASSERT_EQ(gioMenuOpen(root, 0, 0), 1);
  EXPECT_EQ(labels(shown()), (std::vector<std::string>{"&File", "&Edit"}));
  HostMenu* drop = nullptr;
  hostMenuItem(shown(), 0, nullptr, nullptr, 0, nullptr, &drop);
  std::vector<int> ids;
  EXPECT_EQ(labels(drop, &ids), (std::vector<std::string>{"Print &setup", "Print &preview"}));
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  HostWnd bar = hostCmdBarOf(frame());
  ASSERT_EQ(hostCmdBarCount(bar), before + 2);
  char text[32];
  hostCmdBarText(bar, before + 1, text, sizeof text);
  EXPECT_STREQ(text, "Edit");
  // Choosing "Find" (id 3) gives its key, the submenu as the event's window
  // and the item as the submenu's last choice.
  EXPECT_EQ(choose(3), std::vector<int>{603});
  EXPECT_EQ(lastWindow, edit);
  EXPECT_EQ(attrNum(edit, -1, MNU_USER_SELECT), 0);
  EXPECT_EQ(keyUp.menuHandleOf(edit), mnuHandleOf(edit) + 1);  // the event query's menu
  EXPECT_EQ(keyUp.menuHandleOf(gioCurrent), 0);
}

TEST_F(FrameBar, AChoiceDeliversTheKeyTheItemHasNow) {
  MnuMenu* root = mnuCreate(1, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(mnuItemInsert(root, i, ("Item" + std::to_string(i)).c_str(), 0, 700 + i, nullptr), MNU_OK);
  ASSERT_EQ(gioMenuOpen(root, 0, 0), 1);
  EXPECT_EQ(choose(2), std::vector<int>{701});
  setNum(root, 2, MNU_CH_KEY, 0xF200);
  EXPECT_EQ(choose(3), std::vector<int>{0xF200});
  EXPECT_EQ(attrNum(root, -1, MNU_USER_SELECT), 2);
  // An id outside the bar's table is left as the host gave it.
  EXPECT_EQ(choose(9), std::vector<int>{9});
}

// A command whose item was deleted, or whose submenu went with its item,
// after the bar was built delivers nothing at all.
TEST_F(FrameBar, StaleChoicesDeliverNothing) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* sub = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 0, "One", 0, 801, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "Sub", 1, 0, sub), MNU_OK);
  ASSERT_EQ(mnuItemInsert(sub, 0, "Inner", 0, 802, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 2, "Three", 0, 803, nullptr), MNU_OK);
  ASSERT_EQ(gioMenuOpen(root, 0, 0), 1);
  ASSERT_EQ(mnuItemDelete(root, 0), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 0, "One again", 0, 901, nullptr), MNU_OK);
  EXPECT_TRUE(choose(1).empty());
  ASSERT_EQ(mnuItemDelete(root, 1), MNU_OK);  // the submenu goes with it
  EXPECT_TRUE(choose(2).empty());
  EXPECT_EQ(choose(3), std::vector<int>{803});  // moved, still there
  EXPECT_EQ(attrNum(root, -1, MNU_USER_SELECT), 1);
  mnuFree(root);
  EXPECT_TRUE(choose(3).empty());
}

TEST_F(FrameBar, PlaceholderAndResetWithoutABar) {
  const uint32_t* px = nullptr;
  int width = 0, height = 0;
  hostFramebuffer(&px, &width, &height);
  const int withBar = height;
  HostRect client{};
  hostClientRect(gioCurrent->hwnd, &client);
  MnuMenu* root = exampleTree();
  ASSERT_EQ(gioMenuOpen(root, 0, 0), 1);
  EXPECT_EQ(gioMenuShown(), root);
  // Taken off: the placeholder, one greyed empty entry, becomes the menu.
  ASSERT_EQ(gioMenuOpen(nullptr, 0, 0), 1);
  EXPECT_EQ(gioMenuShown(), nullptr);
  HostMenu* placeholder = shown();
  ASSERT_NE(placeholder, nullptr);
  std::vector<int> ids;
  EXPECT_EQ(labels(placeholder, &ids), std::vector<std::string>{""});
  EXPECT_EQ(ids, std::vector<int>{0});
  int flags = 0;
  hostMenuItem(placeholder, 0, nullptr, nullptr, 0, &flags, nullptr);
  EXPECT_EQ(flags, HOST_MENU_GRAYED);
  hostFramebuffer(&px, &width, &height);
  EXPECT_EQ(height, withBar);
  // Reset: no menu bar at all, the frame one bar shorter, the grid as it was.
  gioMenuReset();
  EXPECT_EQ(shown(), nullptr);
  EXPECT_EQ(hostCmdBarOf(frame()), 0u);
  hostFramebuffer(&px, &width, &height);
  EXPECT_EQ(height, withBar - hostCmdBarHeight());
  HostRect after{};
  hostClientRect(gioCurrent->hwnd, &after);
  EXPECT_EQ(after.bottom - after.top, client.bottom - client.top);
  // The next tree brings a bar back.
  ASSERT_EQ(gioMenuOpen(root, 0, 0), 1);
  EXPECT_NE(hostCmdBarOf(frame()), 0u);
  hostFramebuffer(&px, &width, &height);
  EXPECT_EQ(height, withBar);
}

TEST_F(FrameBar, ATreeThatCannotBeBuiltShowsNothing) {
  MnuMenu* root = mnuCreate(1, nullptr);
  for (int i = 0; i <= HOST_MENU_MAX_ITEMS; ++i) ASSERT_EQ(mnuItemInsert(root, i, "x", 0, i, nullptr), MNU_OK);
  EXPECT_EQ(gioMenuOpen(root, 0, 0), 0);
  EXPECT_EQ(gioMenuShown(), nullptr);
  EXPECT_EQ(gioMenuOpen(root, 0, 5), 0);  // no such language
}

}  // namespace
