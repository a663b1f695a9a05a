// The main menu's title row, its keys and commands, the opening screen's
// lines and picture placement, and the information dialog's lines, with the
// real shared overlay's texts on a headless 80 x 25 screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/fti.h"
#include "supervisor/hooks.h"
#include "supervisor/info.h"
#include "supervisor/mainmenu.h"
#include "supervisor/overlay.h"
#include "supervisor/state.h"
#include "supervisor/super.h"
#include "ui_support.h"

namespace {

int todayFixed(char* out, int cap) { return std::snprintf(out, static_cast<size_t>(cap), "%s", "31 December 2026"); }

class MainMenu : public UiScreen {
 protected:
  void SetUp() override {
    UiScreen::SetUp();
    superStateReset();
    superLayoutFromScreen(80, 25);
    Overlay* shared = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
    ASSERT_TRUE(ovOpen(shared, (std::string(KORVE_BUILD_ROOT) + "/zqsys/korve.qif").c_str()));
    ASSERT_TRUE(ovLoad(shared, 1));
    ovSetShared(shared);
    mnuUp.formatToday = todayFixed;
  }
  void TearDown() override {
    Overlay* shared = ovShared;
    ovSetShared(nullptr);
    if (shared) ovFree(shared);
    memFree(&shared);
    mnuUpcallsReset();
    superHooksInit();
    superStateReset();
    UiScreen::TearDown();
  }
};

TEST_F(MainMenu, TitleRowHasTheTitleTheWeekdayAndTheDate) {
  mnuRepaint();
  std::string title = msgGetText(MNU_MSG_TITLE, nullptr);
  std::string r = row(ScreenLayout[LAY_FIRST_ROW]);
  ASSERT_GE(r.size(), 79u);
  EXPECT_EQ(r.substr((80 - title.size()) / 2, title.size()), title);
  EXPECT_EQ(r[0], ' ');
  EXPECT_NE(r[1], ' ');  // the weekday from column 2
  EXPECT_EQ(r.substr(79 - 16, 16), "31 December 2026");  // ends in column 79
}

TEST_F(MainMenu, KeysOfTheCommandMode) {
  CmdHistory.last[0] = '\0';
  EXPECT_EQ(mnuKeys(MNU_KEY_F9), 6);  // nothing typed yet: nothing happens
  std::strcpy(CmdHistory.last, "spreadsheet");
  cmdLineBuffer[0] = '\0';
  EXPECT_EQ(mnuKeys(MNU_KEY_F9), 2);
  EXPECT_STREQ(cmdLineBuffer, "spreadsheet");
  EXPECT_EQ(mnuKeys(0xF205), 5);
  EXPECT_EQ(mnuKeys('x'), 6);
}

TEST_F(MainMenu, CommandsStartModulesAndLeave) {
  mnuMainMenu(1);
  EXPECT_EQ(superCommandHandler, mnuCommand);
  EXPECT_EQ(moduleHooks.commandKeys, mnuKeys);
  struct Case {
    int command;
    uint8_t bytes[2];
    int exitCode;
  } cases[] = {{18, {0, 0}, 1}, {21, {0, 0}, 4}, {2, {255, 0}, SUPER_EXIT_END}, {2, {3, 0}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    superQuit = 0;
    superExitCode = 0;
    const uint8_t* at = c.bytes;
    *superUp.cmdCursor() = at;
    mnuCommand(c.command);
    EXPECT_EQ(superQuit, 1);
    EXPECT_EQ(superExitCode, c.exitCode);
  }
  *superUp.cmdCursor() = nullptr;
  superQuit = 0;
  mnuCommand(7);  // not built: a beep, nothing else
  EXPECT_EQ(superQuit, 0);
}

TEST_F(MainMenu, OpeningScreenLinesAndPicture) {
  introDraw();
  for (int i = 0; i < MNU_INTRO_LINES; ++i) {
    std::string text = introLines(i);
    ASSERT_FALSE(text.empty());
    std::string r = row(21 + i);
    size_t col = (80 - text.size()) / 2;
    ASSERT_GE(r.size(), col + text.size()) << i;
    EXPECT_EQ(r.substr(col, text.size()), text) << i;
    EXPECT_EQ(r.find_first_not_of(' '), col) << i;
  }
  // Work rows 1..21: 21 - 1 - 5 = 15, even 14 rows; 14 * 20 / 8 = 35, even 34.
  EXPECT_EQ(introLast.rows, 14);
  EXPECT_EQ(introLast.cols, 34);
  EXPECT_EQ(introLast.top, 4);
  EXPECT_EQ(introLast.left, 24);
  EXPECT_EQ(introLast.builtIn, 1);  // no configured picture
  introShow(0);
  for (int r = 21; r <= 25; ++r) EXPECT_EQ(row(r), "") << r;
}

TEST_F(MainMenu, InformationDialogLines) {
  infoBuild();
  const char* texts[INFO_LINES];
  int n = infoListTexts(texts, INFO_LINES);
  // Lines 0, 2, 3, 7, 8, 9, 10 and 12..16 have text, then the 88-line block.
  EXPECT_EQ(n, 12 + 88);
  EXPECT_NE(std::string(infoLines[2].text).find("4.5 Release Windows"), std::string::npos);
  EXPECT_NE(std::string(infoLines[3].text).find("4.5.0(218)"), std::string::npos);
  EXPECT_STREQ(texts[12], msgGetText(34511, nullptr));
  for (int blank : {11, 36, 46, 80, 83, 86}) EXPECT_STREQ(texts[12 + blank], "") << blank;
  EXPECT_STREQ(texts[12 + 87], msgGetText(34598, nullptr));
}

TEST_F(MainMenu, InformationLineFormsAndBounds) {
  size_t pos = infoLine(0, 5, nullptr, 999999, "x");  // absent message: empty
  EXPECT_STREQ(infoLines[5].text, "");
  pos = infoLine(pos, 6, " [%s]", 34172, "v");
  EXPECT_EQ(std::string(infoLines[6].text), std::string(msgGetText(34172, nullptr)) + " [v]");
  std::string big(3000, 'q');
  for (int i = 0; i < 5; ++i) pos = infoLine(pos, 7 + i, "%s", 34172, big.c_str());
  EXPECT_LE(pos, static_cast<size_t>(INFO_TEXT));
  EXPECT_EQ(infoLine(INFO_TEXT, 20, "", 34172, nullptr), static_cast<size_t>(INFO_TEXT));
}

}  // namespace
