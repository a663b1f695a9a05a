// The start-up text display: line placement, command lines, the window and
// the row, stopping on a key, files that are missing; and the added-word file
// with its slots and the clearing after a bad line. On a headless 80 x 25 screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../common/scratch.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/dispfile.h"
#include "supervisor/fti.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "ui_support.h"

namespace {

std::vector<std::pair<int, std::string>> shownErrors;
void noteError(int n, const char* arg) { shownErrors.emplace_back(n, arg ? arg : ""); }
int introCalls;
void noteIntro(int) { ++introCalls; }

class DispFile : public UiScreen {
 protected:
  void SetUp() override {
    UiScreen::SetUp();
    superLayoutFromScreen(80, 25);
    superUp.msgError = noteError;
    ftiUp.introShow = noteIntro;
    shownErrors.clear();
    introCalls = 0;
    cmdAddedClear();
    evClear();
  }
  void TearDown() override {
    cmdAddedClear();
    evClear();
    superUpcallsReset();
    ftiUpcallsReset();
    UiScreen::TearDown();
  }
  static void show(std::vector<const char*> lines, int flags = DISP_TEXTS) {
    lines.push_back(nullptr);
    dispFileShow(flags, nullptr, lines.data());
  }
  // 1-based column of text on a row, 0 when absent.
  static size_t colOf(int r, const std::string& text) {
    size_t at = row(r).find(text);
    return at == std::string::npos ? 0 : at + 1;
  }
};

TEST_F(DispFile, LinesArePlacedByTheirFirstCharacter) {
  show({"^Title", ">end", "<left", "'a comment takes no row", "plain", ".<over", "%c", "after"});
  EXPECT_EQ(introCalls, 0);  // texts never show the picture
  // After the clear nothing of the lines before stays; "after" takes row 5.
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(row(r), "") << r;
  EXPECT_EQ(row(5), "after");

  show({"^Title", ">end", "<left", "'a comment takes no row", "plain", ".<over"});
  EXPECT_EQ(colOf(1, "Title"), 38u);  // (80 - 1 - 5 + 1) / 2 + 1
  EXPECT_EQ(colOf(2, "end"), 78u);    // 80 - 1 - 3 + 2
  EXPECT_EQ(row(3), "left");
  EXPECT_EQ(row(4), "overn");         // "." wrote over the line before it
}

TEST_F(DispFile, CommandLinesMoveTheWindowAndTheRow) {
  struct Case {
    const char* command;
    int row;  // where "x" lands after it
  } cases[] = {
      {"%mt5 l1", 5},        // the window's top, and the row clamped to it
      {"%mt5 mb-2 l99", 23}, // bottom = screen rows - 2
      {"%mt99 l1", 1},       // out of range: the top stays 1
      {"%l7 u", 6},
      {"%v3", 12},           // (25 - 1 - 3 + 1) / 2 + 1
      {"%ml10", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    GioCellRect all = {0, 0, 80, 25};
    gioCellsClear(&all, scrCellAttr(0, 0x07));
    show({c.command, "x"});
    int found = 0;
    for (int r = 1; r <= 25; ++r)
      if (row(r).find('x') != std::string::npos) found = r;
    EXPECT_EQ(found, c.row);
  }
  // The left margin moves where lines start.
  show({"%ml10", "<x"});
  EXPECT_EQ(colOf(1, "x"), 10u);
}

TEST_F(DispFile, AnUnknownLetterWritesTheWholeLine) {
  show({"%c f15 b1", "%x", "%", "% f2 z"});
  EXPECT_EQ(row(1), "%x");
  EXPECT_EQ(row(2), "%");
  EXPECT_EQ(row(3), "% f2 z");
  // f15 b1 gave white on blue: the cell's colours say so.
  uint32_t cell = gioCurrent->cells[0];
  EXPECT_EQ((cell >> 8) & 0x0F, 1u);
  EXPECT_EQ((cell >> 16) & 0x0F, 15u);
}

TEST_F(DispFile, AKeyStopsTheDisplayUnlessItWasMadeUninterruptible) {
  GioEvent key{};
  key.code = 'q';
  key.source = 1;
  evPost(&key);
  show({"one", "two", "three"});
  EXPECT_EQ(row(1), "one");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(evCount(), 0);  // the key was taken

  GioCellRect all = {0, 0, 80, 25};
  gioCellsClear(&all, scrCellAttr(0, 0x07));
  evPost(&key);
  show({"%a0", "one", "two"});
  EXPECT_EQ(row(2), "two");
  evClear();
}

TEST_F(DispFile, FilesAreShownAndMissingOnesReported) {
  Scratch dir;
  put(dir / "hello.msg", "'greeting\r\n^Hello\r\n>right\n");
  dispFileShow(DISP_SHOW_FILE, nullptr, (dir / "hello.msg").c_str());
  EXPECT_EQ(introCalls, 1);
  EXPECT_EQ(colOf(1, "Hello"), 38u);
  EXPECT_EQ(colOf(2, "right"), 76u);
  EXPECT_TRUE(shownErrors.empty());

  dispFileShow(DISP_SHOW_FILE | DISP_NO_PICTURE, nullptr, (dir / "absent.msg").c_str());
  ASSERT_EQ(shownErrors.size(), 1u);
  EXPECT_EQ(shownErrors[0].first, DISP_MSG_UNREADABLE);
  EXPECT_EQ(introCalls, 1);
  // The default file may be missing without a word.
  dispFileShow(DISP_SHOW_FILE | DISP_NO_PICTURE, nullptr, "");
  EXPECT_EQ(shownErrors.size(), 1u);
  // Without flag 1 only the picture is shown.
  dispFileShow(0, nullptr, (dir / "hello.msg").c_str());
  EXPECT_EQ(introCalls, 2);
}

// The command menu line sees the active module's words; asking for one makes
// its target the menu entry's procedure.
TEST_F(DispFile, TheMenuLineAsksForTheActiveModulesWords) {
  Scratch dir;
  put(dir / "words.mnu", "2,3,report,=rep.prg,Print the report\n1,1,sum,=s.prg\n");
  ASSERT_EQ(cmdAddedLoad((dir / "words.mnu").c_str()), 1);
  cmdAddedInstall();
  superModule = 2;
  EXPECT_EQ(cmdMenuUp.addedMask(), 0x2000);
  EXPECT_STREQ(cmdMenuUp.addedWord(3), "report");
  EXPECT_STREQ(cmdMenuEntryProc, "=rep.prg");
  EXPECT_STREQ(cmdMenuUp.addedDescription(), "Print the report");
  superModule = 1;
  EXPECT_EQ(cmdMenuUp.addedMask(), 0x8000);
  EXPECT_STREQ(cmdMenuUp.addedWord(3), "?");  // not this module's slot
  EXPECT_EQ(cmdMenuEntryProc, nullptr);
  EXPECT_STREQ(cmdMenuUp.addedDescription(), "");
  superModule = 0;
  cmdMenuUpcallsReset();
}

TEST_F(DispFile, AddedWordsTakeTheirSlots) {
  Scratch dir;
  put(dir / "words.mnu",
      "' module, slot, word, target, description\n"
      "2,3,Report ,=rep.prg,Print the report\n"
      "  0 , 16 ,tally-up,=t.prg\n");
  EXPECT_EQ(cmdAddedLoad((dir / "words.mnu").c_str()), 1);
  const DispAddedWord* w = cmdAddedFind(2, 3);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->word, "report");
  EXPECT_STREQ(w->target, "=rep.prg");
  EXPECT_STREQ(w->description, "Print the report");
  EXPECT_EQ(cmdAddedMasks[2], 0x2000);  // bit 15 - (3 - 1)
  w = cmdAddedFind(0, 16);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->word, "tally-up");
  EXPECT_STREQ(w->description, "");
  EXPECT_EQ(cmdAddedMasks[0], 0x0001);
  EXPECT_EQ(cmdAddedFind(2, 4), nullptr);

  // A second file adds to the list; a bad line anywhere clears it all.
  struct Case {
    const char* line;
  } bad[] = {{"2,3,again,=a.prg,x"}, {"2,0,zero,=z.prg"}, {"2,17,high,=h.prg"},
             {"8,1,module,=m.prg"},  {"2,4,,=e.prg"},      {"2,4 report"}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.line);
    cmdAddedClear();
    ASSERT_EQ(cmdAddedLoad((dir / "words.mnu").c_str()), 1);
    ASSERT_NE(cmdAddedList, nullptr);
    put(dir / "bad.mnu", "1,1,fine,=f.prg\n" + std::string(c.line) + "\n");
    shownErrors.clear();
    EXPECT_EQ(cmdAddedLoad((dir / "bad.mnu").c_str()), 1);
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_EQ(shownErrors[0].first, DISP_MSG_BAD_ADDED);
    EXPECT_EQ(cmdAddedList, nullptr);
    for (uint16_t m : cmdAddedMasks) EXPECT_EQ(m, 0);
  }

  // Flag 2 of the display loads the file; a missing named file is reported,
  // the missing default is not.
  cmdAddedClear();
  dispFileShow(DISP_ADDED | DISP_NO_PICTURE, (dir / "words.mnu").c_str(), nullptr);
  EXPECT_NE(cmdAddedFind(2, 3), nullptr);
  shownErrors.clear();
  EXPECT_EQ(cmdAddedLoad((dir / "none.mnu").c_str()), 0);
  EXPECT_EQ(shownErrors.size(), 1u);
  EXPECT_EQ(cmdAddedLoad(""), 0);
  EXPECT_EQ(shownErrors.size(), 1u);
}

}  // namespace
