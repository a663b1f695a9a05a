// The main menu's title row, its keys and commands, the opening screen's
// lines and picture placement, and the information dialog's lines, with the
// real shared overlay's texts on a headless 80 x 25 screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../common/scratch.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "host/host.h"
#include "platform/config.h"
#include "platform/image.h"
#include "platform/window.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/info.h"
#include "supervisor/mainmenu.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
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

int streamBytes, helpErrors;
int menuStreamByte() {
  ++streamBytes;
  return 1;  // a help number follows ...
}
int badHelpNumber() { return -1; }  // ... and names no topic
void noteHelpError(int) { ++helpErrors; }

TEST_F(MainMenu, HelpContext7FFDIsReadFromTheCommandStream) {
  helpUp.cmdByte = menuStreamByte;
  helpUp.prmInt = badHelpNumber;
  helpUp.error = noteHelpError;
  streamBytes = helpErrors = 0;
  const uint8_t bytes[] = {0xFD, 0x7F};  // low byte first
  *superUp.cmdCursor() = bytes;
  mnuCommand(1);
  EXPECT_EQ(streamBytes, 1);
  EXPECT_EQ(helpErrors, 1);
  EXPECT_EQ(helpShowing, 0);
  *superUp.cmdCursor() = nullptr;
  helpUpcallsReset();
}

int entryProcFlag = -1;
void entryProc(int flag) { entryProcFlag = flag; }

TEST_F(MainMenu, TheUsersMenuEntryRunsItsProcedure) {
  superRepaint = 0;
  mnuCommand(22);  // no procedure language: a beep, nothing else
  EXPECT_EQ(superRepaint, 0);
  mnuUp.runMenuEntryProc = entryProc;
  ftiOpts.procFlag = 1;
  mnuCommand(22);
  EXPECT_EQ(entryProcFlag, 1);
  EXPECT_EQ(superRepaint, 1);  // repainted after the command
  ftiOpts.procFlag = 0;
}

// Pixels of the opening picture's rectangle in the main window, as the
// window and its off-screen copy hold them.
struct PictureScan {
  int pixels = 0, black = 0, grey = 0, red = 0, differ = 0;
};
PictureScan scanPicture() {
  PictureScan s;
  GioWindow* w = gioCurrent;
  int cw = w->cellwidth, ch = w->cellheight;
  int x0 = (introLast.left - 1) * cw + w->gridx, y0 = (introLast.top - 1) * ch + w->gridy;
  for (int y = y0; y < y0 + introLast.rows * ch; ++y)
    for (int x = x0; x < x0 + introLast.cols * cw; ++x) {
      HostColour c = hostGetPixel(w->shadowdc, x, y);
      ++s.pixels;
      s.black += (c & 0xFFFFFF) == 0;
      s.grey += (c & 0xFFFFFF) == hostRgb(127, 127, 127);
      s.red += (c & 0xFFFFFF) == hostRgb(255, 0, 0);
      s.differ += c != hostGetPixel(w->windc, x + w->areax, y + w->areay);
    }
  return s;
}

// Points the configuration key at a file for one test.
struct OpeningBitmapKey {
  IniKey* key = nullptr;
  char* old = nullptr;
  std::string value;
  explicit OpeningBitmapKey(const std::string& v) : value(v) {
    for (IniKey& k : IniKeyTable)
      if (k.name && !std::strcmp(k.name, "OpeningBitmap")) key = &k;
    if (key) old = key->text, key->text = value.data();
  }
  ~OpeningBitmapKey() {
    if (key) key->text = old;
  }
};

TEST_F(MainMenu, TheOpeningPictureFillsItsRectangle) {
  sysInstallPath = KORVE_BUILD_ROOT;
  introDraw();
  ASSERT_EQ(introLast.builtIn, 1);
  PictureScan s = scanPicture();
  ASSERT_EQ(s.pixels, 14 * 34 * gioCurrent->cellwidth * gioCurrent->cellheight);
  EXPECT_EQ(s.black, 0);   // the cleared screen is black; the picture has no black
  EXPECT_GT(s.grey, 20);   // the product name over it
  EXPECT_EQ(s.differ, 0);  // copied to the window
  // Just above the rectangle the screen stays as it was.
  int above = (introLast.top - 2) * gioCurrent->cellheight + gioCurrent->gridy;
  EXPECT_EQ(hostGetPixel(gioCurrent->shadowdc, (introLast.left + 2) * gioCurrent->cellwidth, above) & 0xFFFFFF, 0u);

  // A picture file that cannot be loaded: the built-in one again.
  {
    OpeningBitmapKey key("/no/such/picture.bmp");
    ASSERT_NE(key.key, nullptr);
    introDraw();
    EXPECT_EQ(introLast.builtIn, 1);
    EXPECT_GT(scanPicture().grey, 20);
  }
  // A configured picture is stretched over the whole rectangle, without the name.
  Scratch dir;
  GioDib* dib = dibCreate(3, 2, 24);
  ASSERT_NE(dib, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) dib->pixels[y * dib->rowBytes + 3 * x + 2] = 255;  // red
  ASSERT_EQ(dibSave(dib, (dir / "red.bmp").c_str()), 0);
  dibFree(dib);
  OpeningBitmapKey key(dir / "red.bmp");
  introDraw();
  EXPECT_EQ(introLast.builtIn, 0);
  s = scanPicture();
  EXPECT_EQ(s.red, s.pixels);
}

TEST(IntroPicture, DamagedSourcesGiveNoPicture) {
  const char* good = "# c\npicture 3 2\ncolour a 102030\ncolour b FFFFFF\naba\nbbb\n";
  GioDib* dib = introPictureParse(good);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->width, 3);
  EXPECT_EQ(dib->height, 2);
  // Top row first in the source, bottom-up in the picture: pixel (0, top) is 'a'.
  const uint8_t* top = dib->pixels + dib->rowBytes;
  EXPECT_EQ(top[0], 0x30);
  EXPECT_EQ(top[1], 0x20);
  EXPECT_EQ(top[2], 0x10);
  dibFree(dib);
  const char* bad[] = {
      "picture 3 2\ncolour a 102030\naaa\n",                   // a row missing
      "picture 3 2\ncolour a 102030\naaa\naa\n",              // a short row
      "picture 3 2\ncolour a 102030\naaa\naax\n",             // an unknown colour
      "picture 3 1\ncolour a 10203G\naaa\n",                   // a bad colour
      "colour a 102030\naaa\n",                                 // no size
      "picture 0 2\n",
      "picture 9999 2\n",
      "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    GioDib* d = introPictureParse(text);
    EXPECT_EQ(d, nullptr);
    if (d) dibFree(d);
  }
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
