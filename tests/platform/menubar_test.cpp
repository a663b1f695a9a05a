// The frame's command bar built from the language library's soft-key menu,
// its choices reaching the window procedure as key codes, the menu queries
// the window layer makes, and dialog check boxes through the layer's calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/dialog.h"
#include "host/host.h"
#include "host/menu.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/shims.h"
#include "platform/window.h"

namespace {

class CommandBar : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KORVE_INPUT");
    ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
    gioLaterReset();
    ASSERT_EQ(gioRegisterClasses(nullptr), 1);
    GioExitPoint exitPoint{};
    ASSERT_EQ(gioAppCreate(nullptr, 1, &exitPoint), 1);
    ASSERT_EQ(evQueueInit(), 1);
    char setting[] = "";
    gioLoadLanguage(setting, KORVE_BUILD_ROOT);
    ASSERT_NE(gioResInstance(), gioInstance()) << "bin/kleng.dll is not built";
    gioDisplayOpen("Korvelune", 80, 25);
    ASSERT_NE(gioCurrent, nullptr);
  }
  void TearDown() override {
    gioDisplayReset();
    evQueueFree();
    gioAppFree();
    hostShutdown();
  }
  // Framebuffer point of row i of an open drop-down.
  static std::string row(int i) {
    int y = hostCmdBarHeight() + 2 + i * 18 + 9;
    return "{Click @10," + std::to_string(y) + "}";
  }
  static int takeCode() {
    GioEvent ev{};
    evGet(&ev);
    return ev.code;
  }
};

TEST_F(CommandBar, FrameGetsTheSoftKeyBarAboveTheGrid) {
  HostWnd frame = gioCurrentTop->hwnd;
  ASSERT_EQ(hostCmdBarOf(frame), menuBarWindow);
  ASSERT_EQ(hostCmdBarCount(menuBarWindow), 2);
  char text[32];
  hostCmdBarText(menuBarWindow, 1, text, sizeof text);
  EXPECT_STREQ(text, "Menus");
  EXPECT_EQ(sysMenuBarOf(frame), nullptr);  // no program menu yet
  // The grid lies below the band, and script cells follow it.
  HostPoint p{0, 0};
  hostClientToScreen(gioCurrent->hwnd, &p);
  EXPECT_GE(p.y, hostCmdBarHeight());
}

TEST_F(CommandBar, ChoicesArriveAsTheirKeyCodes) {
  // "F" then the nested "F" then "F4"; "F" then "Escape"; "F" then "Enter".
  std::string s = "{Click @6,10}" + row(0) + row(3) + "{Click @6,10}" + row(1) + "{Click @6,10}" + row(2) + "\n";
  ASSERT_EQ(hostScriptLoad(s.c_str(), "."), 1);
  EXPECT_EQ(takeCode(), 318);  // F4
  EXPECT_EQ(takeCode(), 763);  // Escape
  EXPECT_EQ(takeCode(), 749);  // Enter
}

TEST_F(CommandBar, AltChoiceLatchesTheNextLetter) {
  std::string s = "{Click @6,10}" + row(5) + "a\n";
  ASSERT_EQ(hostScriptLoad(s.c_str(), "."), 1);
  EXPECT_EQ(takeCode(), 286);  // Alt+A
}

TEST_F(CommandBar, ProgramMenuBecomesDropDownButtons) {
  HostMenu* file = hostMenuCreate();
  hostMenuAppendItem(file, 501, "&Open", 0);
  HostMenu* recent = hostMenuCreate();
  hostMenuAppendItem(recent, 502, "One", HOST_MENU_GRAYED);
  hostMenuAppendPopup(file, recent, "&Recent");
  HostMenu* program = hostMenuCreate();
  hostMenuAppendPopup(program, file, "&File");
  hostMenuAppendItem(program, 600, "Plain", 0);  // not a drop-down: ends the buttons

  HostWnd frame = gioCurrentTop->hwnd;
  ASSERT_EQ(gioMenuBarCreate(frame, program), 1);
  EXPECT_EQ(sysMenuBarOf(frame), program);
  HostWnd bar = menuBarWindow;
  ASSERT_EQ(hostCmdBarCount(bar), 3);
  char text[32];
  hostCmdBarText(bar, 2, text, sizeof text);
  EXPECT_STREQ(text, "File");
  // The button's menu holds one drop-down under the item's own text, a copy.
  HostMenu* button = hostCmdBarMenu(bar, 2);
  ASSERT_EQ(gioMenuItemCount(button), 1);
  EXPECT_EQ(gioMenuItemText(button, 0, text, sizeof text, 1024), 5);
  EXPECT_STREQ(text, "&File");
  HostMenu* copy = nullptr;
  hostMenuItem(button, 0, nullptr, nullptr, 0, nullptr, &copy);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, file);
  ASSERT_EQ(gioMenuItemCount(copy), 2);
  HostMenu* recentCopy = nullptr;
  int flags = 0;
  hostMenuItem(copy, 1, nullptr, nullptr, 0, nullptr, &recentCopy);
  ASSERT_EQ(hostMenuItem(recentCopy, 0, nullptr, text, sizeof text, &flags, nullptr), 1);
  EXPECT_EQ(flags, HOST_MENU_GRAYED);

  // Item text by command searches the drop-downs; past the end gives 0.
  EXPECT_EQ(gioMenuItemText(program, 502, text, sizeof text, 0), 3);
  EXPECT_STREQ(text, "One");
  EXPECT_EQ(gioMenuItemText(program, 9, text, sizeof text, 1024), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(gioMenuItemText(nullptr, 0, text, sizeof text, 1024), 0);
  EXPECT_EQ(gioMenuCopy(nullptr, button, "x"), 0);

  gioMenuBarReset();
  hostMenuDestroy(program);
}

TEST(MenuQueries, CountStopsAt256) {
  HostMenu* m = hostMenuCreate();
  for (int i = 0; i < 256; ++i) hostMenuAppendItem(m, i, "x", 0);
  EXPECT_EQ(gioMenuItemCount(m), 256);
  EXPECT_EQ(gioMenuItemCount(nullptr), 0);
  hostMenuDestroy(m);
}

TEST(DialogChecks, ReadAndSetThroughTheLayer) {
  HostDlgTemplate t{};
  t.count = 2;
  t.items[0] = {HOST_DLG_CHECK, 101, 0, 0, 40, 8, 0, "&Own"};
  t.items[1] = {HOST_DLG_EDIT, 102, 0, 10, 40, 8, 0, ""};
  HostDlg* dlg = hostDlgCreate(&t);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(sysDlgIsChecked(dlg, 101), 0);
  EXPECT_EQ(sysDlgSetCheck(dlg, 101, 5), 1);
  EXPECT_EQ(sysDlgIsChecked(dlg, 101), 1);
  EXPECT_EQ(hostDlgCheck(dlg, 101), 1);
  EXPECT_EQ(sysDlgSetCheck(dlg, 102, 1), 0);  // not a check box
  EXPECT_EQ(sysDlgIsChecked(dlg, 102), 0);
  EXPECT_EQ(sysDlgSetCheck(nullptr, 101, 1), 0);
  hostDlgFree(dlg);
}

}  // namespace
