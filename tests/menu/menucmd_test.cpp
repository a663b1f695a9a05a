// The menu-bar, toolbar and status-line statements, run on command lines
// compiled from the system tree: the trees they show, the user mode and the
// language they pick, what they refuse, and the status line's defaults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/bitmap/bitmap.h"
#include "lang/commands/cmd.h"
#include "lang/menu/menulang.h"
#include "lang/values/value.h"
#include "menu_support.h"
#include "host/menu.h"
#include "platform/app.h"
#include "platform/image.h"
#include "platform/pump.h"
#include "platform/shims.h"
#include "platform/statusline.h"
#include "platform/window.h"
#include "show_support.h"
#include "supervisor/menu/show.h"
#include "tools/resbuild/tree.h"

namespace {

// Runs menu-bar, toolbar and status-line statements from their text form and checks what they
// leave on screen and in the message list. SetUp builds and binds the system tree and then
// publishes it through globals. Each run() compiles one line against that tree and hands the bytes
// to the handler of its opcode through cmdCursor. TearDown withdraws the globals before the base
// fixture closes the screen.
class MenuStatements : public MenuScreen {
 protected:
  // The tree below is bound to these bytes, so both are members and last for the whole test.
  TreeBuilt built;
  CmdTree tree{};
  void SetUp() override {
    MenuScreen::SetUp();
    std::vector<std::string> errors;
    ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/system.tree", built, errors));
    ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
    // The stacks are created only while calcStack is null; every test then starts from a reset.
    if (!calcStack) calcStacksInit(100, 2048);
    calcStacksReset();
    cmdHooksReset();
    cmdSystemTree = &tree;
    cmdSystemMode = 1;
  }
  void TearDown() override {
    cmdSystemMode = 0;
    // The global points into this fixture object, which is destroyed after the test.
    cmdSystemTree = nullptr;
    MenuScreen::TearDown();
  }
  // Compiles a command line and runs the statement of its opcode.
  void run(const std::string& line) {
    SCOPED_TRACE(line);
    uint8_t out[CMD_OUT_MAX];
    int n = cmdCompile(line.c_str(), out, sizeof out);
    // A failed ASSERT leaves only run(), not the test that called it.
    ASSERT_GE(n, 3);
    ASSERT_EQ(out[0], 1);  // the system byte
    // Skips the system byte and the opcode, so the handler starts at its first argument byte.
    cmdCursor = out + 2;
    switch (out[1]) {
      case 73: mnuPfBarCommand(); break;
      case 74: mnuPfToolbarCommand(); break;
      case 75: mnuPfStatusCommand(); break;
      default: FAIL() << "opcode " << int{out[1]};
    }
    // A handler may stop early but must not read past the compiled bytes.
    EXPECT_LE(cmdCursor, out + n);
  }
  // Command lines number menus one above their handle: handle 0 is written "1".
  static std::string h(MnuMenu* m) { return std::to_string(mnuHandleOf(m) + 1); }
};

TEST_F(MenuStatements, MenuBarShowsARootInTheModeAndLanguageAsked) {
  MnuMenu* root = exampleTree();
  ASSERT_EQ(mnuLangAdd(root, 1, "FR"), MNU_OK);
  ASSERT_EQ(mnuUserModeAdd(root, 1, "GUEST"), MNU_OK);
  setText(root, 0, MNU_DESC, "&Ouvrir", 0, 1);
  setText(root, 1, MNU_DESC, "Outils", 0, 1);
  // The names match although they were added in capitals.
  run("menu-bar show " + h(root) + " \"guest\" \"fr\"");
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(gioMenuShown(), root);
  EXPECT_EQ(mnuRefResolve(mnuBarMenu, nullptr), root);
  char text[64];
  gioMenuItemText(sysMenuBarOf(gioFirstWindow->hwnd), 0, text, sizeof text, 1024);
  EXPECT_STREQ(text, "&Ouvrir");
  // A language the tree lacks falls back to "DEFAULT"; numbers count from 1.
  run("menu-bar show " + h(root) + " 1 \"xx\"");
  gioMenuItemText(sysMenuBarOf(gioFirstWindow->hwnd), 0, text, sizeof text, 1024);
  EXPECT_STREQ(text, "&Open");
  // The second mode and second language are index 1 in the tree, GUEST and FR, so the French label
  // returns.
  run("menu-bar show " + h(root) + " 2 2");
  gioMenuItemText(sysMenuBarOf(gioFirstWindow->hwnd), 0, text, sizeof text, 1024);
  EXPECT_STREQ(text, "&Ouvrir");
  EXPECT_TRUE(messages.empty());
  run("menu-bar remove");
  EXPECT_EQ(gioMenuShown(), nullptr);
  EXPECT_EQ(mnuRefResolve(mnuBarMenu, nullptr), nullptr);
  // Shown again so that the reset has a bar to take away.
  run("menu-bar show " + h(root));
  run("menu-bar reset");
  EXPECT_EQ(gioMenuShown(), nullptr);
  EXPECT_EQ(hostCmdBarOf(gioFirstWindow->hwnd), 0u);
}

// Refusals change nothing: the tree shown stays shown.
TEST_F(MenuStatements, MenuBarRefusesWhatIsNoRootOrNoSuchMode) {
  // The example tree adds no mode or language of its own, so mode 2 and language 3 below do not
  // exist.
  MnuMenu* root = exampleTree();
  MnuMenu* sub = mnuCreate(0, root);
  run("menu-bar show " + h(root));
  struct Case {
    std::string line;
    int message;
  };
  const Case cases[] = {
      {"menu-bar show " + h(sub), MNU_MSG_REFUSED},
      {"menu-bar show " + h(root) + " \"nobody\"", MNU_MSG_REFUSED},
      {"menu-bar show " + h(root) + " 2", MNU_MSG_REFUSED},
      {"menu-bar show " + h(root) + " 1 3", MNU_MSG_REFUSED},
      {"menu-bar show 99", MNU_MSG_NOMENU},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the comparison also proves that exactly one message was given.
    messages.clear();
    run(c.line);
    EXPECT_EQ(messages, std::vector<int>{c.message}) << c.line;
    EXPECT_EQ(gioMenuShown(), root) << c.line;
    EXPECT_EQ(mnuRefResolve(mnuBarMenu, nullptr), root) << c.line;
  }
}

TEST_F(MenuStatements, ToolbarShowHideAndCloseAll) {
  MnuMenu* root = exampleTree();
  // Only this item gets an icon; "Tools" has none, which is why one button is expected.
  setText(root, 0, MNU_ICON, "redopen");
  run("toolbar show " + h(root));
  ASSERT_NE(gioToolbar, nullptr);
  EXPECT_EQ(gioToolbar->visible, 1);
  EXPECT_EQ(gioToolbar->left.size(), 1u);
  EXPECT_EQ(mnuRefResolve(mnuToolbarMenu, nullptr), root);
  run("toolbar hide");
  // Hiding keeps the toolbar object but drops the menu reference, while close-all below removes
  // the object too.
  EXPECT_EQ(gioToolbar->visible, 0);
  EXPECT_EQ(mnuRefResolve(mnuToolbarMenu, nullptr), nullptr);
  run("toolbar show " + h(root) + " \"dev\"");
  EXPECT_EQ(gioToolbar->visible, 1);
  run("toolbar close-all");
  EXPECT_EQ(gioToolbar, nullptr);
  MnuMenu* sub = mnuCreate(0, root);
  run("toolbar show " + h(sub));
  // The list was not cleared before, so this also shows that the earlier statements gave no
  // message.
  EXPECT_EQ(messages, std::vector<int>{MNU_MSG_REFUSED});
  EXPECT_EQ(gioToolbar, nullptr);
}

// Toolbar pictures come from the bitmap library the root names, by the
// icon's base name, as the program wires the toolbar's image hook.
TEST_F(MenuStatements, ToolbarPicturesComeFromABitmapLibrary) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::path(testing::TempDir()) / ("toolbar_lib_" + std::to_string(getpid()));
  fs::create_directories(dir);
  GioDib* d = dibCreate16(5, 3);
  ASSERT_EQ(dibSave(d, (dir / "redopen.bmp").c_str()), PIC_OK);
  dibFree(d);
  int library = bmlibRegister(dir.c_str(), 0);
  // The hook is global, so the old one is put back at the end.
  auto saved = gioToolbarImage;
  gioToolbarImage = [](int lib, const char* name) { return bmlibLoad(lib, name, 0); };
  MnuMenu* root = exampleTree();
  setText(root, 0, MNU_ICON, "redopen");
  setText(root, 1, MNU_ICON, "nosuchpicture");
  setNum(root, 0, MNU_BMPLIB, library);
  run("toolbar show " + h(root));
  ASSERT_NE(gioToolbar, nullptr);
  ASSERT_EQ(gioToolbar->left.size(), 1u);  // a picture the library lacks gives no button
  EXPECT_EQ(gioToolbar->left[0].width, 5);
  EXPECT_EQ(gioToolbar->left[0].height, 3);
  EXPECT_EQ(gioToolbar->left[0].image->obj.refcount, 2);  // the button's and the cache's
  // Closed before the library is released, while the button still holds a reference to the
  // picture.
  run("toolbar close-all");
  gioToolbarImage = saved;
  bmlibRelease(library);
  fs::remove_all(dir);
}

TEST_F(MenuStatements, StatusLineOpensWithItsDefaults) {
  run("status-line open");
  // Lets the pending window events run before the pixels are read.
  gioPumpDrain();
  ASSERT_EQ(gioStatusIsOpen(), 1);
  GioWindow* w = gioWindowById(gioStatusId);
  ASSERT_NE(w, nullptr);
  HostPoint p{5, 1};
  // The framebuffer is indexed by screen position, row times width plus column, so the client
  // point is converted first.
  hostClientToScreen(w->hwnd, &p);
  const uint32_t* px = nullptr;
  int width = 0, height = 0;
  hostFramebuffer(&px, &width, &height);
  EXPECT_EQ(px[p.y * width + p.x], gioColours[7]);  // background 7
  run("status-line text \"Ready\"");
  EXPECT_STREQ(gioStatusText(), "Ready");
  // The second value, "1", is the background: the same pixel changes from colour 7 to colour 1.
  run("status-line open 14 \"1\"");  // a text is read as a number
  gioPumpDrain();
  hostFramebuffer(&px, &width, &height);
  EXPECT_EQ(px[p.y * width + p.x], gioColours[1]);
  run("status-line close");
  EXPECT_EQ(gioStatusIsOpen(), 0);
}

}  // namespace
