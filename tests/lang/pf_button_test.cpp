// The procedure button statements run as compiled system commands on a
// headless screen: groups, adding, removing, drawing and colours.
#include <gtest/gtest.h>

#include <string>

#include "../common/headless_screen.h"
#include "lang/proc/pfcmd.h"
#include "pf_cmd_support.h"
#include "platform/cells.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/mtrack.h"
#include "widgets/fbtn.h"

namespace {

// Runs compiled button lines and checks three results: the characters on the screen, the cell
// colours and the list of mouse regions. Groups, regions and screen are global, so SetUp and
// TearDown both reset them.
class PfButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    pfCmdFresh();
    // Set after pfCmdFresh, which resets the command upcalls and would undo it.
    pfCmdUp.buttons = pfButtonCommand;
    bstackReset();
    mtrackReset();
    btnWidgetReset();
    fbtnInstall();
    clearRows();
    pfMessages.clear();
  }
  void TearDown() override {
    // pbtnGroupPop returns 0 once no group is left, which ends the loop.
    while (pbtnGroupPop()) {}
    bstackReset();
    mtrackReset();
    btnWidgetReset();
    pfCmdDone();
    headlessScreenClose();
  }
  // Rows count from 1 here, as in the commands, and from 0 in the cell layer. Blanks at the end
  // are cut but those in front stay, so a label at column 10 shows after nine blanks.
  static std::string rowText(int row) {
    char buf[81] = {};
    int n = gioCellsRead(0, row - 1, buf, 80);
    std::string s(buf, n > 0 ? n : 0);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static int cellAttr(int row, int col) {
    GioCell cell = 0;
    // The right and bottom edges are exclusive, so this covers the single cell that the variable
    // can hold.
    GioCellRect r = {col - 1, row - 1, col, row};
    gioCellsCopyOut(&cell, &r);
    // Packs background over foreground: 15 on 1 gives 1 << 4 | 15 = 0x1F.
    return static_cast<int>(((cell >> 8) & 15) << 4 | ((cell >> 16) & 15));
  }
  static int regions() {
    int n = 0;
    for (MouseRegion* r = mtrackList; r; r = r->next) ++n;
    return n;
  }
  static void clearRows() {
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
  }
};

TEST_F(PfButtons, AddsAndDrawsAllOrOneId) {
  pfSysRun("button group-push 15 1");
  pfSysRun("button add 3 10 65 \"Go\"");
  pfSysRun("button add-sized 4 10 4 17 66 \"Stop\"");
  pfSysRun("button add 5 10 66 \"Also\"");
  // Adding a button makes its mouse region at once, before it is drawn.
  EXPECT_EQ(regions(), 3);
  EXPECT_EQ(rowText(3), "");  // added, not drawn

  // Only the buttons with the id, with screen output off for the procedure.
  scrOutputOff = 1;
  pfSysRun("button draw 66");
  scrOutputOff = 0;
  EXPECT_EQ(rowText(3), "");
  EXPECT_EQ(rowText(4), "         Stop");
  EXPECT_EQ(rowText(5), "         Also");
  EXPECT_EQ(cellAttr(4, 10), 0x1F);

  // Cleared so that the next texts can come only from "draw all", not from the earlier draw.
  clearRows();
  pfSysRun("button draw all");
  EXPECT_EQ(rowText(3), "         Go");
  EXPECT_EQ(rowText(4), "         Stop");
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfButtons, RemovesFromTheTopGroupOnly) {
  pfSysRun("button group-push 7 0");
  pfSysRun("button add 2 1 70 \"Low\"");
  pfSysRun("button group-push 7 0");
  pfSysRun("button add 3 1 65 \"A\"");
  pfSysRun("button add 4 1 66 \"B\"");
  pfSysRun("button add 5 1 65 \"C\"");
  EXPECT_EQ(regions(), 3);  // the lower group is hidden

  // A and C share id 65, so one command removes both and leaves B.
  pfSysRun("button remove 65");
  EXPECT_EQ(regions(), 1);
  pfSysRun("button remove all");
  EXPECT_EQ(regions(), 0);

  // The lower group kept its button.
  pfSysRun("button group-pop");
  EXPECT_EQ(regions(), 1);
  pfSysRun("button draw all");
  EXPECT_EQ(rowText(2), "Low");
}

TEST_F(PfButtons, ClearPopsEveryGroupAndRecolours) {
  pfSysRun("button clear");  // no group: nothing at all
  EXPECT_TRUE(pfMessages.empty());

  pfSysRun("button group-push 7 0");
  pfSysRun("button group-push 7 0");
  pfSysRun("button add 3 1 65 \"A\"");
  pfSysRun("button add 4 1 66 \"B\"");
  // Foreground 14 on background 4 for id 66 alone: B becomes 0x4E while A keeps the group's 0x07.
  pfSysRun("button recolour 14 4 66");
  pfSysRun("button draw all");
  EXPECT_EQ(cellAttr(3, 1), 0x07);
  EXPECT_EQ(cellAttr(4, 1), 0x4E);
  // A group colour applies to the buttons added after it.
  pfSysRun("button group-colour 2 3");
  pfSysRun("button add 5 1 67 \"C\"");
  pfSysRun("button draw all");
  EXPECT_EQ(cellAttr(3, 1), 0x07);
  EXPECT_EQ(cellAttr(5, 1), 0x32);

  pfSysRun("button clear");
  EXPECT_EQ(regions(), 0);
  // 0 means that clear popped both groups, not just their buttons.
  EXPECT_EQ(pbtnGroupPop(), 0);
  EXPECT_TRUE(pfMessages.empty());
}

TEST_F(PfButtons, UnknownFormsAndSubCommandsAreRefused) {
  // 72 is the button command and the next byte its sub-command. The streams run without the zero
  // padding of pfSysRun, so each must be refused from these bytes alone.
  const uint8_t badForm[] = {72, 0, 3};
  const uint8_t badSub[] = {72, 10};
  for (const uint8_t* stream : {badForm, badSub}) {
    pfMessages.clear();
    pfCommandExec(stream);
    ASSERT_EQ(pfMessages.size(), 1u);
    EXPECT_EQ(pfMessages[0], 34824);
  }
  EXPECT_EQ(regions(), 0);
}

}  // namespace
