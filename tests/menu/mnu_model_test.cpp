// The menu object model: a fresh root, languages and user modes, items and
// submenus, the attribute table read and written for every attribute, tree
// ordinals, the registry's limit, and the refusals that keep a tree whole
// (one submenu under two items, loops, menus of another tree, freed menus).
#include <gtest/gtest.h>

#include <string>

#include "menu_support.h"
#include "supervisor/menu/mnu.h"

namespace {

class MenuModel : public ::testing::Test {
 protected:
  void TearDown() override { mnuFreeAll(); }
};

TEST_F(MenuModel, NewRootHasDefaultLanguageAndDevModeOnly) {
  MnuMenu* root = mnuCreate(1, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_LANGS), 1);
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_USERMODES), 1);
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_ITEMS), 0);
  EXPECT_EQ(attrNum(root, -1, MNU_TOT_NUM_ITEMS), 0);
  EXPECT_EQ(attrNum(root, -1, MNU_ISROOT), 1);
  EXPECT_EQ(attrText(root, -1, MNU_LANG_ID), "DEFAULT");
  EXPECT_EQ(attrText(root, -1, MNU_UM_ID), "DEV");
  EXPECT_EQ(mnuLangFind(root, "DEFAULT"), 0);
  EXPECT_EQ(mnuUserModeFind(root, "DEV"), 0);
  EXPECT_EQ(mnuLangFind(root, "default"), -1);  // case matters
}

TEST_F(MenuModel, LanguagesAndUserModesBelongToTheRoot) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* sub = mnuCreate(0, root);
  EXPECT_EQ(mnuLangAdd(sub, 0, "FR"), MNU_BAD);
  EXPECT_EQ(mnuUserModeAdd(sub, 0, "USER"), MNU_BAD);
  EXPECT_EQ(mnuLangAdd(root, 2, "FR"), MNU_BAD);  // past the end
  EXPECT_EQ(mnuLangAdd(root, 1, "DEFAULT"), MNU_OK);
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_LANGS), 1);
  // A name keeps eight letters; the ten letters are then not found.
  EXPECT_EQ(mnuLangAdd(root, 1, "LANGUAGE10"), MNU_OK);
  EXPECT_EQ(mnuLangFind(root, "LANGUAGE10"), -1);
  EXPECT_EQ(mnuLangFind(root, "LANGUAGE"), 1);
  EXPECT_EQ(mnuLangDelete(root, 5), MNU_BAD);
  EXPECT_EQ(mnuLangDelete(sub, 0), MNU_BAD);
  EXPECT_EQ(mnuUserModeDelete(root, 0), MNU_OK);
  EXPECT_EQ(root->tree->umCount, 0);
  // A tree without a user mode fails every attribute read and write.
  MnuValue v;
  EXPECT_EQ(mnuAttrGet(root, 0, 0, 0, MNU_NUM_LANGS, &v), MNU_BAD);
  EXPECT_EQ(mnuAttrSet(root, 0, 0, 0, MNU_MODULE, &v), MNU_BAD);
}

// Every item of every menu of the tree, attached or not, follows a language
// inserted in front of the others: its texts move up by one language.
TEST_F(MenuModel, LanguageAddedInFrontMovesEveryItemsTexts) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* attached = mnuCreate(0, root);
  MnuMenu* detached = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 0, "Open", 0, 315, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "Tools", 1, 0, attached), MNU_OK);
  ASSERT_EQ(mnuItemInsert(attached, 0, "Sort", 0, 0, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(detached, 0, "Later", 0, 0, nullptr), MNU_OK);
  setText(root, 0, MNU_LINEHELP, "Opens a file");
  ASSERT_EQ(mnuLangAdd(root, 0, "FR"), MNU_OK);
  EXPECT_EQ(attrText(root, 0, MNU_DESC, 0, 1), "Open");
  EXPECT_EQ(attrText(root, 0, MNU_LINEHELP, 0, 1), "Opens a file");
  EXPECT_EQ(attrText(root, 0, MNU_DESC, 0, 0), "");
  EXPECT_EQ(attrText(attached, 0, MNU_DESC, 0, 1), "Sort");
  EXPECT_EQ(attrText(detached, 0, MNU_DESC, 0, 1), "Later");
  // The detached menu's item still has a text for each language once attached.
  ASSERT_EQ(mnuItemInsert(root, 2, "More", 1, 0, detached), MNU_OK);
  EXPECT_EQ(mnuLangAdd(root, 2, "DE"), MNU_OK);
  EXPECT_EQ(attrText(detached, 0, MNU_DESC, 0, 1), "Later");
  EXPECT_EQ(attrText(detached, 0, MNU_DESC, 0, 2), "");
  ASSERT_EQ(mnuLangDelete(root, 1), MNU_OK);
  EXPECT_EQ(attrText(root, 0, MNU_LINEHELP, 0, 0), "");
  EXPECT_EQ(attrText(root, 0, MNU_DESC, 0, 1), "");
  EXPECT_EQ(mnuLangFind(root, "DE"), 1);
}

TEST_F(MenuModel, ItemsGrowAndShrinkKeepingTheirValues) {
  MnuMenu* root = mnuCreate(1, nullptr);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(mnuItemInsert(root, i, ("Item" + std::to_string(i)).c_str(), 0, 100 + i, nullptr), MNU_OK);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(attrText(root, i, MNU_DESC), "Item" + std::to_string(i));
    EXPECT_EQ(attrNum(root, i, MNU_CH_KEY), 100 + i);
  }
  EXPECT_EQ(attrNum(root, -1, MNU_TOT_NUM_ITEMS), 7);
  ASSERT_EQ(mnuItemInsert(root, 0, "First", 0, 1, nullptr), MNU_OK);
  EXPECT_EQ(attrText(root, 1, MNU_DESC), "Item0");
  ASSERT_EQ(mnuItemDelete(root, 3), MNU_OK);
  EXPECT_EQ(attrText(root, 3, MNU_DESC), "Item3");
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_ITEMS), 7);
  EXPECT_EQ(attrNum(root, -1, MNU_TOT_NUM_ITEMS), 7);
  EXPECT_EQ(mnuItemDelete(root, 7), MNU_BAD);
  EXPECT_EQ(mnuItemInsert(root, 9, "x", 0, 0, nullptr), MNU_BAD);
  EXPECT_EQ(mnuItemInsert(root, 0, "x", 2, 0, nullptr), MNU_BAD);
  // A label keeps forty characters.
  std::string longLabel(50, 'L');
  ASSERT_EQ(mnuItemInsert(root, 0, longLabel.c_str(), 0, 0, nullptr), MNU_OK);
  EXPECT_EQ(attrText(root, 0, MNU_DESC), std::string(40, 'L'));
}

TEST_F(MenuModel, IntegerAndFlagValuesReadAsStored) {
  MnuMenu* root = mnuCreate(1, nullptr);
  ASSERT_EQ(mnuItemInsert(root, 0, "Go", 0, 0xF200, nullptr), MNU_OK);
  EXPECT_EQ(attrNum(root, 0, MNU_CH_KEY), 61952);  // unsigned, not negative
  setNum(root, 0, MNU_CH_CHECKED, 5);
  EXPECT_EQ(attrNum(root, 0, MNU_CH_CHECKED), 2);
  EXPECT_EQ(attrNum(root, 0, MNU_CH_BITS), 2);
  setNum(root, 0, MNU_CH_JUSTIFY, 1);
  EXPECT_EQ(attrNum(root, 0, MNU_CH_BITS), 6);
  setNum(root, 0, MNU_CH_CHECKED, 0);
  EXPECT_EQ(attrNum(root, 0, MNU_CH_BITS), 4);
  setNum(root, -1, MNU_MODULE, 0x12345);  // the low 16 bits, sign-extended
  EXPECT_EQ(attrNum(root, -1, MNU_MODULE), 0x2345);
  setNum(root, -1, MNU_MODULE, 0xFFFF);
  EXPECT_EQ(attrNum(root, -1, MNU_MODULE), -1);
  setNum(root, -1, MNU_MNU_MISCVAL, 0x12345678);  // all 32 bits
  EXPECT_EQ(attrNum(root, -1, MNU_MNU_MISCVAL), 0x12345678);
  EXPECT_EQ(attrNum(root, 0, MNU_HIER_CH), 0);
}

// Each of the 66 attributes: read on a menu with an item, and written when
// its table row says it may be, each kind the way it stores.
TEST_F(MenuModel, EveryAttributeReadsAndOnlySettableOnesWrite) {
  MnuMenu* root = mnuCreate(1, nullptr);
  ASSERT_EQ(mnuItemInsert(root, 0, "Go", 0, 7, nullptr), MNU_OK);
  const int notSettable[] = {MNU_NUM_ITEMS, MNU_NUM_USERMODES, MNU_NUM_LANGS, MNU_ISROOT, MNU_TOT_NUM_ITEMS,
                             MNU_ROOT_MNU, MNU_CH_TYPE, MNU_CH_MENU, MNU_GET_ORDREF, MNU_PARENT,
                             MNU_HIER_MNU, MNU_HIER_CH};
  for (int ord = 0; ord < MNU_ATTRS; ++ord) {
    int id = mnuAttrIdOf(ord);
    SCOPED_TRACE(mnuAttrName(ord));
    EXPECT_EQ(mnuAttrByName(mnuAttrName(ord)), id);
    EXPECT_EQ(mnuAttrOrdinal(id), ord);
    MnuValue v;
    ASSERT_EQ(mnuAttrGet(root, 0, 0, 0, id, &v), MNU_OK);
    bool settable = true;
    for (int n : notSettable) settable = settable && n != id;
    MnuValue w;
    w.num = 3;
    w.text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(mnuAttrSet(root, 0, 0, 0, id, &w), settable ? MNU_OK : MNU_BAD);
    if (!settable) continue;
    ASSERT_EQ(mnuAttrGet(root, 0, 0, 0, id, &v), MNU_OK);
    switch (mnuAttrKind(id)) {
      case MNU_K_NAME: EXPECT_STREQ(v.text, "ABCDEFGH"); break;
      case MNU_K_TITLE: EXPECT_EQ(std::string(v.text), std::string(w.text, 40)); break;
      case MNU_K_PASSWORD: EXPECT_EQ(std::string(v.text), std::string(w.text, 20)); break;
      case MNU_K_OWNED: EXPECT_STREQ(v.text, w.text); break;
      default: EXPECT_NE(v.num, 0); break;
    }
  }
  EXPECT_EQ(mnuAttrByName("MNU_NOTHING"), -1);
  EXPECT_EQ(mnuAttrOrdinal(0x1234), -1);
  EXPECT_EQ(mnuAttrIdOf(66), -1);
  MnuValue v;
  EXPECT_EQ(mnuAttrGet(root, 1, 0, 0, MNU_DESC, &v), MNU_BAD);   // no item 1
  EXPECT_EQ(mnuAttrGet(root, 0, 1, 0, MNU_MODULE, &v), MNU_BAD); // no user mode 1
  EXPECT_EQ(mnuAttrGet(root, 0, 0, 0, 0x1234, &v), MNU_BAD);
}

TEST_F(MenuModel, OrdinalsCountCommandItemsDepthFirst) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* sub = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 0, "One", 0, 1, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "Two", 0, 2, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 2, "Sub", 1, 0, sub), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 3, "Four", 0, 4, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(sub, 0, "Three", 0, 3, nullptr), MNU_OK);
  EXPECT_EQ(attrNum(sub, 0, MNU_GET_ORDREF), 2);
  EXPECT_EQ(attrNum(root, 3, MNU_GET_ORDREF), 3);
  MnuValue v;
  EXPECT_EQ(mnuAttrGet(root, 2, 0, 0, MNU_GET_ORDREF, &v), MNU_BAD);  // a submenu item
  // Without the flag item numbers stay as given; with it they are ordinals.
  MnuMenu* m = root;
  int item = 2;
  mnuOrdinalResolve(&m, &item, MNU_DESC);
  EXPECT_EQ(m, root);
  setNum(root, -1, MNU_ORDINAL_REF, 1);
  mnuOrdinalResolve(&m, &item, MNU_DESC);
  EXPECT_EQ(m, sub);
  EXPECT_EQ(item, 0);
  m = root;
  item = 2;
  mnuOrdinalResolve(&m, &item, MNU_GET_ORDREF);
  EXPECT_EQ(m, root);
  item = 9;
  mnuOrdinalResolve(&m, &item, MNU_DESC);
  EXPECT_EQ(m, root);
  EXPECT_EQ(item, 9);
  MnuValue p;
  ASSERT_EQ(mnuAttrGet(sub, 0, 0, 0, MNU_PARENT, &p), MNU_OK);
  EXPECT_EQ(p.menu, root);
  ASSERT_EQ(mnuAttrGet(sub, 0, 0, 0, MNU_ROOT_MNU, &p), MNU_OK);
  EXPECT_EQ(p.menu, root);
  ASSERT_EQ(mnuAttrGet(root, 2, 0, 0, MNU_CH_MENU, &p), MNU_OK);
  EXPECT_EQ(p.menu, sub);
}

// Submenus hang from exactly one item of their own tree, never above
// themselves; a root is never a submenu.
TEST_F(MenuModel, SubmenusThatWouldBreakTheTreeAreRefused) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* other = mnuCreate(1, nullptr);
  MnuMenu* a = mnuCreate(0, root);
  MnuMenu* b = mnuCreate(0, root);
  MnuMenu* foreign = mnuCreate(0, other);
  EXPECT_EQ(mnuItemInsert(root, 0, "Root", 1, 0, other), MNU_BAD);
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_ITEMS), 0);
  ASSERT_EQ(mnuItemInsert(root, 0, "A", 1, 0, a), MNU_OK);
  EXPECT_EQ(mnuItemInsert(root, 1, "A again", 1, 0, a), MNU_BAD);
  EXPECT_EQ(mnuItemInsert(root, 1, "Foreign", 1, 0, foreign), MNU_BAD);
  EXPECT_EQ(mnuItemInsert(a, 0, "Self", 1, 0, a), MNU_BAD);
  ASSERT_EQ(mnuItemInsert(b, 0, "Below b", 0, 0, nullptr), MNU_OK);
  MnuMenu* c = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(b, 1, "C", 1, 0, c), MNU_OK);
  EXPECT_EQ(mnuItemInsert(c, 0, "Loop", 1, 0, b), MNU_BAD);  // b holds c
  EXPECT_EQ(mnuItemInsert(a, 0, "B", 1, 0, b), MNU_OK);
  EXPECT_EQ(attrNum(root, -1, MNU_NUM_ITEMS), 1);
  EXPECT_EQ(mnuFree(a), MNU_BAD);  // hangs from an item
  EXPECT_EQ(mnuFree(nullptr), MNU_BAD);
}

TEST_F(MenuModel, FreeingARootTakesItsDetachedSubmenusAlong) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* kept = mnuCreate(1, nullptr);
  MnuMenu* attached = mnuCreate(0, root);
  MnuMenu* detached = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 0, "A", 1, 0, attached), MNU_OK);
  ASSERT_EQ(mnuItemInsert(detached, 0, "D", 0, 0, nullptr), MNU_OK);
  EXPECT_EQ(attrNum(root, -1, MNU_TOT_NUM_ITEMS), 1);
  EXPECT_EQ(mnuCount(), 4);
  ASSERT_EQ(mnuFree(root), MNU_OK);
  EXPECT_EQ(mnuCount(), 1);
  EXPECT_EQ(mnuFromHandle(0), nullptr);
  EXPECT_EQ(mnuFromHandle(1), kept);
  // Handles are reused from the lowest free entry.
  MnuMenu* again = mnuCreate(1, nullptr);
  EXPECT_EQ(mnuHandleOf(again), 0);
  // A detached submenu freed alone lowers the tree's command total.
  MnuMenu* d2 = mnuCreate(0, again);
  ASSERT_EQ(mnuItemInsert(d2, 0, "x", 0, 0, nullptr), MNU_OK);
  EXPECT_EQ(attrNum(again, -1, MNU_TOT_NUM_ITEMS), 1);
  ASSERT_EQ(mnuFree(d2), MNU_OK);
  EXPECT_EQ(attrNum(again, -1, MNU_TOT_NUM_ITEMS), 0);
}

TEST_F(MenuModel, TheRegistryHoldsTwoHundredMenus) {
  MnuMenu* root = mnuCreate(1, nullptr);
  for (int i = 1; i < MNU_REGISTRY; ++i) ASSERT_NE(mnuCreate(0, root), nullptr) << i;
  EXPECT_EQ(mnuCreate(0, root), nullptr);
  EXPECT_EQ(mnuCreate(1, nullptr), nullptr);
  EXPECT_EQ(mnuCount(), MNU_REGISTRY);
  EXPECT_EQ(mnuHandleOf(root), 0);
  EXPECT_EQ(mnuFromHandle(200), nullptr);
  EXPECT_EQ(mnuFromHandle(-1), nullptr);
}

// References find the item where it is now, and nothing once it (or its
// menu) is gone, even when a new one takes the old place.
TEST_F(MenuModel, ReferencesNeverReachADeletedItemOrAFreedMenu) {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* sub = mnuCreate(0, root);
  ASSERT_EQ(mnuItemInsert(root, 0, "A", 0, 1, nullptr), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "Sub", 1, 0, sub), MNU_OK);
  ASSERT_EQ(mnuItemInsert(sub, 0, "S", 0, 2, nullptr), MNU_OK);
  MnuRef a = mnuRefOf(root, 0), s = mnuRefOf(sub, 0), r = mnuRefOf(root, -1);
  ASSERT_EQ(mnuItemInsert(root, 0, "Before", 0, 9, nullptr), MNU_OK);
  int item = -1;
  EXPECT_EQ(mnuRefResolve(a, &item), root);
  EXPECT_EQ(item, 1);
  ASSERT_EQ(mnuItemDelete(root, 1), MNU_OK);
  ASSERT_EQ(mnuItemInsert(root, 1, "A", 0, 1, nullptr), MNU_OK);
  EXPECT_EQ(mnuRefResolve(a, &item), nullptr);
  EXPECT_EQ(mnuRefResolve(s, &item), sub);
  ASSERT_EQ(mnuItemDelete(root, 2), MNU_OK);  // the submenu goes with its item
  EXPECT_EQ(mnuRefResolve(s, &item), nullptr);
  MnuMenu* newSub = mnuCreate(0, root);  // takes the freed registry entry
  EXPECT_EQ(mnuHandleOf(newSub), s.handle);
  EXPECT_EQ(mnuRefResolve(s, nullptr), nullptr);
  EXPECT_EQ(mnuRefResolve(r, &item), root);
  EXPECT_EQ(item, -1);
  mnuFree(root);
  EXPECT_EQ(mnuRefResolve(r, nullptr), nullptr);
  EXPECT_EQ(mnuHandleOf(reinterpret_cast<void*>(&item)), -1);
}

}  // namespace
