// The menu functions of the project language, compiled from their names and
// run on the real evaluator: handles, loading and saving, reading and writing
// attributes, inserting and deleting, freeing, the messages of their failures
// and the evaluation error of a wrong argument type.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "core/file.h"
#include "core_support.h"
#include "lang/expr/eval.h"
#include "lang/menu/menulang.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/menu/mnufile.h"
#include "supervisor/menu/show.h"

namespace {

struct MenuShown {
  int number;
  std::string name;
};
std::vector<MenuShown> menuShown;
void recordError(int number, const char* name) { menuShown.push_back({number, name ? name : ""}); }

class MenuFunctions : public ::testing::Test {
 protected:
  Scratch dir;
  void SetUp() override {
    coreFresh();
    mnuLangReset();
    mnuShowError = recordError;
    menuShown.clear();
  }
  void TearDown() override {
    gioMenuFreeAll();
    mnuFreeAll();
    mnuLangReset();
    coreFresh();
  }
  static double num(const std::string& text) {
    EvalOut o = evalText(text.c_str());
    EXPECT_EQ(o.type, CV_NUMBER) << text << ": type " << o.type << " error " << o.err;
    EXPECT_EQ(o.cellsLeft, 1) << text;
    EXPECT_EQ(o.strBytesLeft, 0) << text;
    return o.num;
  }
  static std::string str(const std::string& text) {
    EvalOut o = evalText(text.c_str());
    EXPECT_TRUE(o.type == CV_STRING || o.type == CV_SHORTSTR) << text << ": type " << o.type << " error " << o.err;
    EXPECT_EQ(o.strBytesLeft, 0) << text;
    return o.str;
  }
  static int error(const std::string& text) {
    EvalOut o = evalText(text.c_str());
    EXPECT_EQ(o.type, CV_ERROR) << text;
    return o.err;
  }
  static std::vector<int> numbers() {
    std::vector<int> n;
    for (const MenuShown& s : menuShown) n.push_back(s.number);
    return n;
  }
  // A root with items "One" (key 301), "Two" (302) and "Three" (303).
  static double threeItems() {
    double h = num("menunew(\"\")");
    EXPECT_EQ(num("menuinsert(" + std::to_string(int(h)) + ",1,\"One\",0,301)"), 1);
    EXPECT_EQ(num("menuinsert(" + std::to_string(int(h)) + ",2,\"Two\",0,302)"), 1);
    EXPECT_EQ(num("menuinsert(" + std::to_string(int(h)) + ",3,\"Three\",0,303)"), 1);
    return h;
  }
};

TEST_F(MenuFunctions, NewMenusTakeTheLowestFreeHandle) {
  scrColorRoles[ROLE_STANDARD] = 0x17;
  scrColorRoles[ROLE_INV_STANDARD] = 0x71;
  EXPECT_EQ(num("menunew(\"\")"), 1);
  EXPECT_EQ(num("menunew(\"\")"), 2);
  EXPECT_EQ(num("menunew(1)"), 3);  // a submenu of menu 1's tree
  EXPECT_EQ(num("menuattr(3,1,1,1,22)"), 0);  // not a root
  EXPECT_EQ(num("menufree(1)"), 1);
  EXPECT_EQ(mnuCount(), 1);  // its detached submenu went with it
  EXPECT_EQ(num("menunew(\"\")"), 1);
  // The screen's colours: text foreground 7 on 1, highlight 1 on 7.
  EXPECT_EQ(num("menuattr(1,1,1,1,8)"), 7);
  EXPECT_EQ(num("menuattr(1,1,1,1,7)"), 1);
  EXPECT_EQ(num("menuattr(1,1,1,1,9)"), 1);
  EXPECT_EQ(num("menuattr(1,1,1,1,10)"), 7);
  EXPECT_TRUE(menuShown.empty());
  EXPECT_EQ(num("menunew(9)"), 9);  // no such menu: the argument stays
  EXPECT_EQ(numbers(), std::vector<int>{MNU_MSG_NOMENU});
  EXPECT_EQ(error("menunew(\"\",1)"), CE_DOMAIN);
  EXPECT_EQ(error("menunew(\"\",\"dev\",1)"), CE_DOMAIN);
  EXPECT_EQ(numbers(), std::vector<int>{MNU_MSG_NOMENU});  // no message with error 18
}

TEST_F(MenuFunctions, LoadingAndSavingMenuFiles) {
  EXPECT_EQ(str("menunew(\"" + dir.path + "absent\")"), dir.path + "absent");
  ASSERT_EQ(menuShown.size(), 1u);
  EXPECT_EQ(menuShown[0].number, MNU_MSG_OPEN);
  EXPECT_EQ(menuShown[0].name, dir.path + "absent.mnu");
  EXPECT_EQ(mnuCount(), 0);  // nothing left behind
  menuShown.clear();
  put(dir / "bad.mnu", "mnuascii\n[ITEM]\n");
  put(dir / "other.mnu", "some text\n");
  put(dir / "cut.bin", "mnubinar");
  struct Case {
    const char* file;
    int message;
  };
  for (const Case& c : {Case{"bad", MNU_MSG_REFUSED}, Case{"other", MNU_MSG_NOTMENU}, Case{"cut.bin", MNU_MSG_UNREADABLE}}) {
    menuShown.clear();
    str(std::string("menunew(\"") + dir.path + c.file + "\")");
    EXPECT_EQ(numbers(), std::vector<int>{c.message}) << c.file;
    EXPECT_EQ(mnuCount(), 0);
  }
  menuShown.clear();
  double h = threeItems();
  EXPECT_EQ(num("menuaddlang(1,2,\"fr\")"), 1);
  EXPECT_EQ(str("menuattr(1,1,1,\"fr\",27,\"Un\")"), "");
  std::string text = dir / "saved.mnu", binary = dir / "saved.bin";
  EXPECT_EQ(num("menusave(1,\"" + text + "\",0)"), 1);
  EXPECT_EQ(num("menusave(1,\"" + binary + "\",1)"), 1);
  EXPECT_EQ(mnuFileKind(text.c_str()), 0);
  EXPECT_EQ(mnuFileKind(binary.c_str()), 1);
  EXPECT_EQ(num("menunew(\"" + dir.path + "saved\")"), 2);  // the extension "mnu" is added
  EXPECT_EQ(str("menuattr(2,3,1,1,27)"), "Three");
  EXPECT_EQ(num("menuattr(2,3,1,1,44)"), 303);
  EXPECT_EQ(num("menunew(\"" + binary + "\",\"dev\",\"fr\")"), 3);
  EXPECT_EQ(str("menuattr(3,1,1,\"fr\",27)"), "Un");
  EXPECT_TRUE(menuShown.empty());
  EXPECT_EQ(num("menusave(1,\"" + dir.path + "no/folder/x.mnu\",0)"), 0);
  ASSERT_EQ(menuShown.size(), 1u);
  EXPECT_EQ(menuShown[0].number, MNU_MSG_OPEN);
  EXPECT_EQ(menuShown[0].name, dir.path + "no/folder/x.mnu");
  EXPECT_EQ(num("menusave(1,\"" + text + "\",2)"), 0);
  EXPECT_EQ(numbers(), (std::vector<int>{MNU_MSG_OPEN, MNU_MSG_REFUSED}));
  EXPECT_EQ(num("menusave(9,\"" + text + "\",0)"), 0);
  (void)h;
}

// The program runs with the shared-file services on: the writer holds the
// file it rewrites, a new one and an existing one alike.
TEST_F(MenuFunctions, SavingWithTheSharedFileServicesOn) {
  ndvInstall();
  threeItems();
  std::string text = dir / "shared.mnu";
  EXPECT_EQ(num("menusave(1,\"" + text + "\",0)"), 1);  // a new file
  EXPECT_EQ(str("menuattr(1,1,1,1,27,\"Uno\")"), "One");
  EXPECT_EQ(num("menusave(1,\"" + text + "\",1)"), 1);  // over the existing one, now binary
  EXPECT_EQ(mnuFileKind(text.c_str()), 1);
  EXPECT_EQ(num("menunew(\"" + text + "\")"), 2);
  EXPECT_EQ(str("menuattr(2,1,1,1,27)"), "Uno");
  EXPECT_EQ(str("menuattr(2,3,1,1,27)"), "Three");
  // A failed save leaves no file of its own behind.
  EXPECT_EQ(num("menusave(1,\"" + text + "x\",2)"), 0);
  EXPECT_FALSE(std::filesystem::exists(text + "x"));
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += !e.path().empty();
  EXPECT_EQ(files, 1);  // no work file either
  EXPECT_EQ(numbers(), std::vector<int>{MNU_MSG_REFUSED});
  fileHooksReset();
  multiUserMode = 0;
}

TEST_F(MenuFunctions, ReadingAndWritingAttributes) {
  threeItems();
  // Attribute 1000 is the menu bar's menu, 1001 the toolbar's: none yet.
  EXPECT_EQ(num("menuattr(1,1,1,1,1000)"), 0);
  EXPECT_EQ(num("menuattr(1,1,1,1,1001)"), 0);
  mnuBarMenu = mnuRefOf(mnuFromHandle(0), -1);
  EXPECT_EQ(num("menuattr(7,1,1,1,1000)"), 1);
  EXPECT_EQ(error("menuattr(1,1,1,1,1000,5)"), CE_DOMAIN);
  for (const char* bad : {"menuattr(1,1,1,1,66)", "menuattr(1,1,1,1,-1)", "menuattr(1,1,1,1,\"27\")",
                          "menuattr(1,1,1,1,27,5)", "menuattr(1,1,1,1,44,\"5\")", "menuattr(1,\"1\",1,1,44)",
                          "menuattr(\"1\",1,1,1,44)"}) {
    EXPECT_EQ(error(bad), CE_DOMAIN) << bad;
  }
  EXPECT_TRUE(menuShown.empty());
  // Texts, with "XX" falling back to the default language.
  EXPECT_EQ(str("menuattr(1,2,1,\"XX\",27)"), "Two");
  EXPECT_EQ(str("menuattr(1,2,\"dev\",\"default\",27,\"Deux\")"), "Two");
  EXPECT_EQ(str("menuattr(1,2,1,1,27)"), "Deux");
  EXPECT_EQ(str("menuattr(1,2,1,1,33)"), "");  // no line help: empty
  // Numbers count from 1 where procedures count: the last choice, ordinals.
  EXPECT_EQ(num("menuattr(1,1,1,1,25,3)"), 1);
  EXPECT_EQ(num("menuattr(1,1,1,1,25)"), 3);
  EXPECT_EQ(mnuFromHandle(0)->userSelect, 2);
  EXPECT_EQ(num("menuattr(1,3,1,1,45)"), 3);
  EXPECT_EQ(num("menuattr(1,2,1,1,53)"), 2);
  EXPECT_EQ(num("menuattr(1,1,1,1,26)"), 1);   // the root, as its handle
  EXPECT_EQ(num("menuattr(1,1,1,1,29)"), 0);   // no submenu
  EXPECT_EQ(num("menuattr(1,1,1,1,44,61952)"), 301);
  EXPECT_EQ(num("menuattr(1,1,1,1,44)"), 61952);
  // Refusals and missing names.
  EXPECT_EQ(num("menuattr(1,9,1,1,27)"), 0);
  EXPECT_EQ(num("menuattr(1,1,1,1,12,5)"), 3);  // read, then refused
  EXPECT_EQ(num("menuattr(1,1,\"guest\",1,27)"), 1);  // no such user mode: the first argument
  EXPECT_EQ(num("menuattr(5,1,1,1,27)"), 5);
  EXPECT_EQ(numbers(), (std::vector<int>{MNU_MSG_REFUSED, MNU_MSG_REFUSED, MNU_MSG_NOMODE, MNU_MSG_NOMENU}));
  menuShown.clear();
  EXPECT_EQ(num("menudellang(1,\"default\")"), 1);
  EXPECT_EQ(num("menuattr(1,1,1,\"XX\",27)"), 0);  // neither "XX" nor "DEFAULT"
  EXPECT_EQ(numbers(), std::vector<int>{MNU_MSG_REFUSED});
}

// With the ordinal flag, item numbers count command items through the tree.
TEST_F(MenuFunctions, ItemsLanguagesAndUserModes) {
  threeItems();
  EXPECT_EQ(num("menunew(1)"), 2);
  EXPECT_EQ(num("menuinsert(1,3,\"Sub\",1,2)"), 1);
  EXPECT_EQ(num("menuinsert(2,1,\"Inner\",0,401)"), 1);
  EXPECT_EQ(num("menuattr(2,1,1,1,45)"), 3);
  EXPECT_EQ(num("menuinsert(1,9,\"Far\",0,1)"), 0);
  EXPECT_EQ(num("menuinsert(1,1,\"Sub2\",1,7)"), 0);
  EXPECT_EQ(num("menuinsert(1,1,\"Again\",1,2)"), 0);  // hangs from an item already
  EXPECT_EQ(numbers(), (std::vector<int>{MNU_MSG_REFUSED, MNU_MSG_NOMENU, MNU_MSG_REFUSED}));
  menuShown.clear();
  EXPECT_EQ(num("menuattr(1,1,1,1,24,1)"), 0);   // ordinal references on
  EXPECT_EQ(str("menuattr(1,3,1,1,27)"), "Inner");
  EXPECT_EQ(num("menudelete(1,3)"), 1);          // deletes "Inner" in the submenu
  EXPECT_EQ(num("menuattr(1,1,1,1,24,0)"), 1);
  EXPECT_EQ(num("menuattr(2,1,1,1,12)"), 0);
  EXPECT_EQ(error("menudelete(1,\"1\")"), CE_DOMAIN);
  // Languages and user modes, by name (upper-cased) or number.
  EXPECT_EQ(num("menuaddlang(1,2,\"fr\")"), 1);
  EXPECT_EQ(num("menuaddlang(2,1,\"de\")"), 0);  // only a root
  EXPECT_EQ(num("menuaddmode(1,2,\"guest\")"), 1);
  EXPECT_EQ(num("menuattr(1,1,1,1,16)"), 2);
  EXPECT_EQ(num("menudellang(1,\"it\")"), 0);
  EXPECT_EQ(num("menuattr(1,1,1,1,16)"), 2);  // nothing deleted
  EXPECT_EQ(numbers(), (std::vector<int>{MNU_MSG_REFUSED, MNU_MSG_REFUSED}));
  EXPECT_EQ(num("menudellang(1,\"fr\")"), 1);
  EXPECT_EQ(num("menudelmode(1,2)"), 1);
  EXPECT_EQ(num("menuattr(1,1,1,1,13)"), 1);
  EXPECT_EQ(num("menudelmode(1,\"guest\")"), 0);
  // A not-available argument is the result, without a message.
  menuShown.clear();
  EvalOut o = evalText("menudelete(1,na)");
  EXPECT_EQ(o.type, CV_NA);
  EXPECT_TRUE(menuShown.empty());
}

TEST_F(MenuFunctions, FreeingMenus) {
  threeItems();
  EXPECT_EQ(num("menunew(1)"), 2);
  EXPECT_EQ(num("menuinsert(1,1,\"Sub\",1,2)"), 1);
  EXPECT_EQ(num("menufree(2)"), 0);  // hangs from an item
  EXPECT_EQ(num("menufree(9)"), 0);
  EXPECT_EQ(numbers(), (std::vector<int>{MNU_MSG_REFUSED, MNU_MSG_NOMENU}));
  EXPECT_EQ(mnuCount(), 2);
  // The menu bar's menu leaves the bar first.
  ASSERT_EQ(gioMenuOpen(mnuFromHandle(0), 0, 0), 1);
  mnuBarMenu = mnuRefOf(mnuFromHandle(0), -1);
  EXPECT_EQ(num("menufree(1)"), 1);
  EXPECT_EQ(gioMenuShown(), nullptr);
  EXPECT_EQ(num("menuattr(1,1,1,1,1000)"), 0);
  EXPECT_EQ(mnuCount(), 0);
}

// A menu command as the window procedure offers it: the function then reads
// the item's number as the menu's last choice.
TEST_F(MenuFunctions, TheLastChoiceOfAMenuBarMenu) {
  threeItems();
  ASSERT_EQ(gioMenuOpen(mnuFromHandle(0), 0, 0), 1);
  GioEvent ev{};
  ev.source = EV_SRC_MENU;
  ev.code = 3;
  ASSERT_EQ(gioMenuEvent(&ev, 0), 1);
  EXPECT_EQ(ev.code, 303);
  EXPECT_EQ(num("menuattr(1,1,1,1,25)"), 3);
}

}  // namespace
