// Helpers of the menu tests (see menu_support.h).
#include "menu_support.h"

#include <gtest/gtest.h>


// These wrap the menu library's get and set calls and report a failure with the attribute's name.
// They use EXPECT, so the calling test goes on after one. A negative item is passed on as 0.
int attrNum(MnuMenu* m, int item, int id, int userMode, int lang) {
  MnuValue v;
  int rc = mnuAttrGet(m, item < 0 ? 0 : item, userMode, lang, id, &v);
  EXPECT_EQ(rc, MNU_OK) << "reading " << mnuAttrName(mnuAttrOrdinal(id));
  return rc == MNU_OK ? v.num : -99999;
}

// A null text comes back as "", so the result does not tell an unset text from an empty one.
std::string attrText(MnuMenu* m, int item, int id, int userMode, int lang) {
  MnuValue v;
  int rc = mnuAttrGet(m, item < 0 ? 0 : item, userMode, lang, id, &v);
  EXPECT_EQ(rc, MNU_OK) << "reading " << mnuAttrName(mnuAttrOrdinal(id));
  return v.text ? v.text : "";
}

void setNum(MnuMenu* m, int item, int id, int value, int userMode, int lang) {
  MnuValue v;
  v.num = value;
  EXPECT_EQ(mnuAttrSet(m, item < 0 ? 0 : item, userMode, lang, id, &v), MNU_OK)
      << "writing " << mnuAttrName(mnuAttrOrdinal(id));
}

void setText(MnuMenu* m, int item, int id, const char* text, int userMode, int lang) {
  MnuValue v;
  v.text = text;
  EXPECT_EQ(mnuAttrSet(m, item < 0 ? 0 : item, userMode, lang, id, &v), MNU_OK)
      << "writing " << mnuAttrName(mnuAttrOrdinal(id));
}

MnuMenu* exampleTree() {
  MnuMenu* root = mnuCreate(1, nullptr);
  MnuMenu* tools = mnuCreate(0, root);
  EXPECT_EQ(mnuItemInsert(root, 0, "&Open", 0, 315, nullptr), MNU_OK);
  // The submenu already has root as its parent; this item, of kind 1, is what links it into the
  // menu.
  EXPECT_EQ(mnuItemInsert(root, 1, "Tools", 1, 0, tools), MNU_OK);
  EXPECT_EQ(mnuItemInsert(tools, 0, "Sort", 0, 0, nullptr), MNU_OK);
  return root;
}
