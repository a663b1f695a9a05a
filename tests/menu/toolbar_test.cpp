// The toolbar in the headless display: the layout of the strip, the buttons
// collected from a tree, pressing, moving and releasing with the pointer as a
// key script drives it (the looks read back from {png} shots), hiding, and
// releases over buttons whose item is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/scratch.h"
#include "menu_support.h"
#include "platform/event.h"
#include "platform/statusline.h"
#include "../common/png_shot.h"
#include "platform/window.h"
#include "show_support.h"
#include "supervisor/menu/show.h"

namespace {

class Toolbar : public MenuScreen {
 protected:
  Scratch dir;
  // A tree of command items with images: left ones "red<i>", right ones "blue<i>",
  // key 1000 + i and line help "help <i>" in item order.
  MnuMenu* tree(int left, int right) {
    MnuMenu* root = mnuCreate(1, nullptr);
    for (int i = 0; i < left + right; ++i) {
      EXPECT_EQ(mnuItemInsert(root, i, ("B" + std::to_string(i)).c_str(), 0, 1000 + i, nullptr), MNU_OK);
      setText(root, i, MNU_ICON, ((i < left ? "red" : "blue") + std::to_string(i)).c_str());
      setText(root, i, MNU_LINEHELP, ("help " + std::to_string(i)).c_str());
      if (i >= left) setNum(root, i, MNU_CH_JUSTIFY, 1);
    }
    return root;
  }
  // The framebuffer point at the centre of a button, moved by (dx, dy).
  std::string at(const GioToolbarButton& b, int dx = 0, int dy = 0) {
    HostPoint p{(b.x1 + b.x2) / 2 + dx, (b.y1 + b.y2) / 2 + dy};
    hostClientToScreen(gioWindowHandle(gioToolbar->window), &p);
    return "@" + std::to_string(p.x) + "," + std::to_string(p.y);
  }
  // Whether two shots agree over a button and its edges.
  bool sameButton(const Shot& a, const Shot& b, const GioToolbarButton& btn) {
    HostPoint o{0, 0};
    hostClientToScreen(gioWindowHandle(gioToolbar->window), &o);
    for (int y = btn.y1 - 1; y <= btn.y2; ++y)
      for (int x = btn.x1 - 1; x <= btn.x2; ++x)
        if (a.at(o.x + x, o.y + y) != b.at(o.x + x, o.y + y)) return false;
    return true;
  }
};

TEST_F(Toolbar, StripLayout) {
  struct Case {
    int left, right, side, room;
    int size;                     // height of a row strip, width of a column strip
    int left0, right0, right0end; // along the line: first left image, first right image
  };
  const Case cases[] = {
      {5, 2, 0, 200, 28, 2, 174, 198},
      {9, 2, 0, 200, 56, 2, 174, 198},
      {5, 2, 1, 200, 28, 2, 174, 198},
      {5, 2, 3, 200, 28, 2, 174, 198},
      {7, 0, 2, 200, 28, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " + " + std::to_string(c.right) + " side " + std::to_string(c.side));
    MnuMenu* root = tree(c.left, c.right);
    ASSERT_EQ(gioToolbarOpen(root, 0, 0), 1);
    GioToolbar* tb = gioToolbar;
    ASSERT_EQ(static_cast<int>(tb->left.size()), c.left);
    ASSERT_EQ(static_cast<int>(tb->right.size()), c.right);
    EXPECT_EQ(tb->cellWidth, 26);
    int w = 0, h = 0;
    bool rows = (c.side & 1) == 0;
    gioToolbarLayout(tb, c.side, rows ? c.room : 500, rows ? 500 : c.room, 1, &w, &h);
    EXPECT_EQ(rows ? h : w, c.size);
    EXPECT_EQ(rows ? w : h, c.room);
    EXPECT_EQ(rows ? tb->left[0].x1 : tb->left[0].y1, c.left0);
    EXPECT_EQ(rows ? tb->left[0].y1 : tb->left[0].x1, 2);
    if (c.right) {
      EXPECT_EQ(rows ? tb->right[0].x1 : tb->right[0].y1, c.right0);
      EXPECT_EQ(rows ? tb->right[0].x2 : tb->right[0].y2, c.right0end);
    }
    gioToolbarCloseAll();
    mnuFree(root);
  }
  // Nine on the left wrap after five; the right group fills from the bottom
  // right corner upwards.
  MnuMenu* root = tree(9, 2);
  ASSERT_EQ(gioToolbarOpen(root, 0, 0), 1);
  int w = 0, h = 0;
  gioToolbarLayout(gioToolbar, 0, 200, 500, 1, &w, &h);
  EXPECT_EQ(gioToolbar->left[4].x1, 2 + 4 * 28);
  EXPECT_EQ(gioToolbar->left[5].x1, 2);
  EXPECT_EQ(gioToolbar->left[5].y1, 30);
  EXPECT_EQ(gioToolbar->right[0].y1, 30);
  EXPECT_EQ(gioToolbar->right[1].y1, 2);
  EXPECT_EQ(gioToolbar->right[1].x1, 174);
}

// Command items of submenus count too; an item without an image, or whose
// image the library does not have, makes no button. The strip docks above
// the character grid.
TEST_F(Toolbar, ButtonsComeFromEveryCommandItemWithAnImage) {
  HostPoint gridBefore{0, 0};
  hostClientToScreen(gioCurrent->hwnd, &gridBefore);
  MnuMenu* root = tree(2, 1);
  MnuMenu* sub = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 3, "Sub", 1, 0, sub), MNU_OK);
  ASSERT_EQ(mnuItemInsert(sub, 0, "Deep", 0, 2000, nullptr), MNU_OK);
  setText(sub, 0, MNU_ICON, "red9");
  ASSERT_EQ(mnuItemInsert(root, 4, "Missing", 0, 2001, nullptr), MNU_OK);
  setText(root, 4, MNU_ICON, "none");
  ASSERT_EQ(mnuItemInsert(root, 5, "Plain", 0, 2002, nullptr), MNU_OK);
  setNum(root, -1, MNU_BMPLIB, 7);
  ASSERT_EQ(gioToolbarOpen(root, 0, 0), 1);
  EXPECT_EQ(imageNames, (std::vector<std::string>{"7:red0", "7:red1", "7:blue2", "7:red9", "7:none"}));
  ASSERT_EQ(gioToolbar->left.size(), 3u);
  EXPECT_EQ(gioToolbar->left[2].key, 2000);
  ASSERT_EQ(gioToolbar->right.size(), 1u);
  GioWindow* w = gioWindowById(gioToolbar->window);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kind, GIO_KIND_TOOLBAR);
  EXPECT_EQ(w->clientheight, 28);
  HostPoint gridAfter{0, 0};
  hostClientToScreen(gioCurrent->hwnd, &gridAfter);
  EXPECT_EQ(gridAfter.y, gridBefore.y + 28 + 2 * w->bordery);
  // Shown again with another tree, the window is kept and the buttons rebuilt.
  int window = gioToolbar->window;
  MnuMenu* other = tree(1, 0);
  ASSERT_EQ(gioToolbarOpen(other, 0, 0), 1);
  EXPECT_EQ(gioToolbar->window, window);
  EXPECT_EQ(gioToolbar->left.size(), 1u);
  EXPECT_TRUE(gioToolbar->right.empty());
}

TEST_F(Toolbar, PressMoveOffAndReleaseElsewhere) {
  MnuMenu* root = tree(3, 1);
  ASSERT_EQ(gioToolbarOpen(root, 0, 0), 1);
  GioToolbarButton first = gioToolbar->left[0];
  std::vector<int> keys = runScript("{png up.png}{Press " + at(first) + "}{png down.png}", dir.path);
  EXPECT_TRUE(keys.empty());
  EXPECT_STREQ(gioStatusText(), "help 0");
  EXPECT_EQ(gioToolbar->pressed, &gioToolbar->left[0]);
  keys = runScript("{Move " + at(first, 0, 40) + "}{png off.png}{Release " + at(first, 0, 40) + "}", dir.path);
  EXPECT_TRUE(keys.empty());  // released outside every button: nothing
  EXPECT_STREQ(gioStatusText(), "");
  EXPECT_EQ(gioToolbar->pressed, nullptr);
  Shot up = readPng(dir / "up.png"), down = readPng(dir / "down.png"), off = readPng(dir / "off.png");
  ASSERT_GT(up.width, 0);
  EXPECT_FALSE(sameButton(up, down, first));
  EXPECT_TRUE(sameButton(up, off, first));
  // The pressed image sits one pixel down and right, its top-left edge dark.
  HostPoint o{0, 0};
  hostClientToScreen(gioWindowHandle(gioToolbar->window), &o);
  EXPECT_EQ(up.at(o.x + first.x1, o.y + first.y1), 0xFF0000u);
  EXPECT_NE(down.at(o.x + first.x1, o.y + first.y1), 0xFF0000u);
  EXPECT_EQ(down.at(o.x + first.x1 + 1, o.y + first.y1 + 1), 0xFF0000u);
  EXPECT_EQ(down.at(o.x + first.x1 - 1, o.y + first.y1 - 1), up.at(o.x + first.x2, o.y + first.y2));
}

TEST_F(Toolbar, ReleaseOverAnyButtonDeliversItsKey) {
  MnuMenu* root = tree(3, 1);
  ASSERT_EQ(gioToolbarOpen(root, 0, 0), 1);
  GioToolbarButton a = gioToolbar->left[0], c = gioToolbar->right[0];
  std::vector<int> keys = runScript("{Press " + at(a) + "}{Move " + at(c) + "}{Release " + at(c) + "}", dir.path);
  EXPECT_EQ(keys, std::vector<int>{1003});
  EXPECT_EQ(attrNum(root, -1, MNU_USER_SELECT), 3);
  EXPECT_STREQ(gioStatusText(), "");
  keys = runScript("{Click " + at(a) + "}", dir.path);
  EXPECT_EQ(keys, std::vector<int>{1000});
  EXPECT_EQ(attrNum(root, -1, MNU_USER_SELECT), 0);
  // Its item deleted, the button delivers nothing; the others still do.
  ASSERT_EQ(mnuItemDelete(root, 0), MNU_OK);
  EXPECT_TRUE(runScript("{Click " + at(a) + "}", dir.path).empty());
  EXPECT_EQ(runScript("{Click " + at(c) + "}", dir.path), std::vector<int>{1003});
  EXPECT_EQ(attrNum(root, -1, MNU_USER_SELECT), 2);
}

TEST_F(Toolbar, AHiddenToolbarLetsClicksThrough) {
  MnuMenu* root = tree(2, 0);
  ASSERT_EQ(gioToolbarOpen(root, 0, 0), 1);
  GioToolbarButton a = gioToolbar->left[0];
  ASSERT_EQ(gioToolbarOpen(nullptr, 0, 0), 1);
  EXPECT_NE(gioWindowById(gioToolbar->window), nullptr);  // keeps its place
  std::vector<int> codes = runScript("{Click " + at(a) + "}", dir.path);
  EXPECT_EQ(codes, (std::vector<int>{EV_LEFT_DOWN, EV_LEFT_UP}));
  EXPECT_STREQ(gioStatusText(), "");
  // Closed: no record, hiding again is refused.
  gioToolbarCloseAll();
  EXPECT_EQ(gioToolbar, nullptr);
  EXPECT_EQ(gioToolbarOpen(nullptr, 0, 0), 0);
}

}  // namespace
