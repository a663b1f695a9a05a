// Key bindings: one binding per key, name bounds, and what running one does.
#include <string>

#include "key_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"

namespace {
int listLength() {
  int n = 0;
  for (KeyBinding* b = keyBindings; b; b = b->next) ++n;
  return n;
}
}  // namespace

using KeyBind = KeyTest;

TEST_F(KeyBind, RebindingReplacesTheNameAndNamesAreBounded) {
  EXPECT_EQ(keyBindDefine("first", 315), 1);
  EXPECT_EQ(keyBindDefine("second", 315), 1);
  EXPECT_EQ(listLength(), 1);
  EXPECT_STREQ(keyBindFind(315)->name, "second");
  std::string name31(31, 'p'), name32(32, 'p');
  EXPECT_EQ(keyBindDefine(name31.c_str(), 316), 1);
  EXPECT_STREQ(keyBindFind(316)->name, name31.c_str());
  EXPECT_EQ(keyBindDefine(name32.c_str(), 317), 0);
  EXPECT_EQ(shown.back().num, 35210);
  EXPECT_EQ(keyBindFind(317), nullptr);
  // Long names replacing short ones leave no tail of the old name.
  EXPECT_EQ(keyBindDefine("x", 316), 1);
  EXPECT_STREQ(keyBindFind(316)->name, "x");
  // Codes above 32767 bind and match as signed 16-bit values.
  EXPECT_EQ(keyBindDefine("mouse", 0xF200), 1);
  ASSERT_NE(keyBindFind(0xF200), nullptr);
  EXPECT_EQ(keyBindFind(0xF200)->key, static_cast<int16_t>(0xF200));
  EXPECT_EQ(keyBindRemove(316), 1);
  EXPECT_EQ(keyBindRemove(316), 0);
  EXPECT_EQ(shown.back().num, 35211);
  EXPECT_EQ(listLength(), 2);
  keyBindFreeAll();
  EXPECT_EQ(keyBindings, nullptr);
}

TEST_F(KeyBind, RunningABinding) {
  static int ranIndex, ranKey, depthInside;
  static int found;  // 0 none, 1 procedure, 2 another kind of name
  ranIndex = ranKey = depthInside = 0;
  keyBindUp.procFind = [](const char* name, int* type) {
    if (found == 0 || std::string(name) != "proc") return 0;
    *type = found == 1 ? 1 : 4;
    return 7;
  };
  keyBindUp.procRun = [](int index, int key) {
    ranIndex = index;
    ranKey = key;
    depthInside = keyBindDepth;
  };
  EXPECT_EQ(keyBindRun(318), 0);  // not bound: the key is the caller's
  ASSERT_EQ(keyBindDefine("proc", 318), 1);
  found = 0;
  EXPECT_EQ(keyBindRun(318), 1);  // bound but missing: still handled
  EXPECT_EQ(shown.back().num, 35012);
  found = 2;
  EXPECT_EQ(keyBindRun(318), 1);
  EXPECT_EQ(shown.back().num, 35212);
  EXPECT_EQ(ranKey, 0);
  found = 1;
  keyEvent.code = 318;
  keyEvent.x = 44;
  EXPECT_EQ(keyBindRun(318), 1);
  EXPECT_EQ(ranIndex, 7);
  EXPECT_EQ(ranKey, 318);
  EXPECT_EQ(depthInside, 1);
  EXPECT_EQ(keyBindDepth, 0);
  EXPECT_EQ(keyTriggerEvent.x, 44);
}
