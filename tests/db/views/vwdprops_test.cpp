// The view designer's item properties: the colour-pair picker, calculations,
// conditions on their five-line sheet and entry aids (menu-line and list
// choices, lookups), each run from a command stream the way the designer's
// rows run them. The whole path from the menu runs in
// tests/e2e/view_calc_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/views/vwdesign.h"
#include "platform/scr.h"
#include "supervisor/msgshow.h"
#include "supervisor/popup.h"
#include "view_support.h"

namespace {

// The whole screen, cell for cell.
std::vector<uint8_t> propsScreenCells() {
  CellRect all{1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  std::vector<uint8_t> out(static_cast<size_t>(scrSaveSize(&all)));
  scrSave(out.data(), &all);
  return out;
}

// The chooser's answers in order ("ESC" leaves it) and the prompts it showed.
std::vector<std::string> propsPickTyped;
std::vector<std::string> propsPickPrompts;
int propsPickInput(char* buf, int cap, int row, int, int, int (*)()) {
  propsPickPrompts.push_back(DbScreenTest::rowText(row));
  if (propsPickTyped.empty()) return 0;
  const std::string t = propsPickTyped.front();
  propsPickTyped.erase(propsPickTyped.begin());
  if (t == "ESC") return 0;
  std::snprintf(buf, static_cast<size_t>(cap), "%s", t.c_str());
  return 1;
}

class ItemProps : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    popupUpcallsReset();
    propsPickTyped.clear();
    propsPickPrompts.clear();
  }
  void TearDown() override {
    popupUpcallsReset();
    ViewTest::TearDown();
  }
};

// ---- The colour-pair picker ----------------------------------------------------

TEST_F(ItemProps, TheColourPairPickerAsksHighThenLowAndPutsTheRowsBack) {
  popupUp.lineInput = propsPickInput;
  DbScreenTest::fill();
  const std::vector<uint8_t> before = propsScreenCells();
  const struct {
    int flags;
    std::vector<std::string> typed;
    int want;
    std::vector<int> prompts;  // messages shown, in order
  } cases[] = {
      {VW_PICK_HIGH | VW_PICK_LOW, {"1", "15"}, 0x1F, {VDM_PICK_BACKGROUND, VDM_PICK_FOREGROUND}},
      {VW_PICK_LOW, {"7"}, 0x07, {VDM_PICK_FOREGROUND}},
      {VW_PICK_HIGH, {"4"}, 0x40, {VDM_PICK_BACKGROUND}},
      {VW_PICK_HIGH | VW_PICK_LOW, {"ESC"}, 0, {VDM_PICK_BACKGROUND}},
      {VW_PICK_HIGH | VW_PICK_LOW, {"3", "ESC"}, 0, {VDM_PICK_BACKGROUND, VDM_PICK_FOREGROUND}},
  };
  for (const auto& c : cases) {
    propsPickTyped = c.typed;
    propsPickPrompts.clear();
    EXPECT_EQ(vwColourPairPick(c.flags), c.want) << c.flags << " " << c.typed[0];
    ASSERT_EQ(propsPickPrompts.size(), c.prompts.size());
    for (size_t i = 0; i < c.prompts.size(); ++i)
      EXPECT_NE(propsPickPrompts[i].find(text(c.prompts[i])), std::string::npos) << propsPickPrompts[i];
    EXPECT_TRUE(propsScreenCells() == before) << "the rows under the chooser were not put back";
  }
}

}  // namespace
