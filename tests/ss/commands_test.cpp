// Commands that move about the worksheet, run as compiled command lines of
// the spreadsheet's tree through the dispatcher: go-to, find, highlight,
// widths and heights, the window commands, the index; and the prompts behind
// them fed with keys: pointing out ranges, the width field, the End key, the
// command-mode keys and the command-menu values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "print/base/fontid.h"
#include "ss/core/commands.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "ss_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/prompts/popup.h"
#include "widgets/fileprompt_ui.h"
#include "tools/resbuild/tree.h"

namespace {

int beeps;
void countBeep(int) { ++beeps; }

std::deque<int> fedKeys;
// Screen positions (row, column) of the mouse codes fed, in order.
std::deque<std::pair<int, int>> fedMouse;
// Keys come one by one as the program waits for them: a look without
// waiting finds nothing typed ahead, so the flush after an error beep keeps
// the keys that follow.
int fedKeySource(int wait) {
  if (!wait) return KEY_NONE;
  if (fedKeys.empty()) return KEY_ESCAPE;
  int k = fedKeys.front();
  fedKeys.pop_front();
  keyEvent = GioEvent{};
  keyEvent.code = k;
  keyEvent.source = EV_SRC_KEYBOARD;
  if (k >= KEY_MOUSE_FIRST && k <= KEY_MOUSE_LAST && !fedMouse.empty()) {
    keyEvent.source = EV_SRC_POINTER;
    keyEvent.row = fedMouse.front().first;
    keyEvent.col = fedMouse.front().second;
    fedMouse.pop_front();
  }
  return k;
}

enum : int {
  K_UP = 328, K_DOWN = 336, K_LEFT = 331, K_RIGHT = 333, K_PGDN = 337, K_HOME = 327, K_CHOME = 375,
  K_F2 = 316, K_F3 = 317, K_F4 = 318, K_F9 = 323,
};

class SsCommands : public SsTreeTest {
 protected:
  void (*savedSound)(int) = nullptr;
  int (*savedKeySource)(int) = nullptr;

  void SetUp() override {
    SsTreeTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
    superLayoutFromScreen(scrScreenCols, scrScreenRows);
    savedSound = noiseSound;
    noiseSound = countBeep;
    beeps = 0;
    std::strcpy(ssDefaultName, "Untitled");
    std::strcpy(ssDefaultFile, "untitled.bws");
    ssCommandsReset();
    ssWindowFirstInit();
    ssFirstWindow.lastScreenRow = static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW]);
    ssFirstWindow.lastScreenCol = static_cast<int16_t>(ScreenLayout[LAY_COLUMNS]);
    ssWindowAttach(&ssFirstWindow, sheet, 0);
    filePromptUiInstall();  // the edit field's buffer is the reply buffer, as in the program
    keyReset();
    savedKeySource = keySource;
    keySource = fedKeySource;
    fedKeys.clear();
    CmdHistory.last[0] = 0;
    cmdLineBuffer[0] = 0;
  }
  void TearDown() override {
    keySource = savedKeySource;
    fedKeys.clear();
    fedMouse.clear();
    keyReset();
    ssModuleReset();
    noiseSound = savedSound;
    superStateReset();
    superHooksInit();
    filePromptUpcallsReset();
    popupUpcallsReset();
    superUpcallsReset();
    superHistoryField = SuperHistoryField{};
    headlessScreenClose();
    SsTreeTest::TearDown();
  }

  void number(int row, int col, double v, SheetRec* s = nullptr) {
    ASSERT_EQ(ssCellStore(s ? s : sheet, row, col, v, nullptr, SK_NUMBER, 0, 0), 1);
  }
  void label(int row, int col, const char* text, SheetRec* s = nullptr) {
    ASSERT_EQ(ssCellStore(s ? s : sheet, row, col, 0, text, SK_LABEL, 0, 0), 1);
  }
  // A cell the format command made: a number record without a value (the
  // store takes the format-only bit from no caller).
  void formatOnly(int row, int col) {
    ASSERT_EQ(ssCellStore(sheet, row, col, 0.1, nullptr, SK_NUMBER, 0, 0), 1);
    ssNumber(ssTestCell(sheet, row, col))->attr |= SA_FORMAT_ONLY;
  }
  void formula(int row, int col, const char* text) {
    ASSERT_EQ(ssCellStore(sheet, row, col, 0, text, SK_FORMULA, 0, 0), 1) << text;
  }
  void at(int row, int col) {
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
  }
  bool marked(int row, int col, SheetRec* s = nullptr) {
    CellRec* c = ssTestCell(s ? s : sheet, row, col);
    return c && (c->kind & SK_MARK);
  }
  std::string reply() { return superReplyText(); }
  void feed(std::initializer_list<int> keys) {
    fedKeys.clear();
    for (int k : keys) fedKeys.push_back(k);
  }
  void type(const char* text) {
    for (const char* p = text; *p; ++p) fedKeys.push_back(static_cast<unsigned char>(*p));
  }
};

}  // namespace

// ---- Go-to ---------------------------------------------------------------------

TEST_F(SsCommands, GoToBlockEdgesAndEnds) {
  for (int c = 2; c <= 6; ++c) number(3, c, 5);
  at(3, 2);
  ASSERT_EQ(run("jump to right"), 1);
  EXPECT_EQ(ssCurRow, 3);
  EXPECT_EQ(ssCurCol, 6);
  number(3, 9, 1);
  ASSERT_EQ(run("jump to right"), 1);
  EXPECT_EQ(ssCurCol, 9);
  // Back over the gap to the block's end, then its start, then column 1.
  ASSERT_EQ(run("jump to left"), 1);
  EXPECT_EQ(ssCurCol, 6);
  ASSERT_EQ(run("jump to left"), 1);
  EXPECT_EQ(ssCurCol, 2);
  ASSERT_EQ(run("jump to left"), 1);
  EXPECT_EQ(ssCurCol, 1);
  // Down a column to the last used row, and up again to row 1.
  number(7, 1, 1);
  at(1, 1);
  ASSERT_EQ(run("jump to down"), 1);
  EXPECT_EQ(ssCurRow, 7);
  ASSERT_EQ(run("jump to up"), 1);
  EXPECT_EQ(ssCurRow, 1);
  ASSERT_EQ(run("jump to bottom"), 1);
  EXPECT_EQ(ssCurRow, 7);
  ASSERT_EQ(run("jump to top"), 1);
  EXPECT_EQ(ssCurRow, 1);
  // The first column in use of the rows on screen, and the last.
  ASSERT_EQ(run("jump to far-right"), 1);
  EXPECT_EQ(ssCurCol, 9);
  ASSERT_EQ(run("jump to edge-left"), 1);
  EXPECT_EQ(ssCurCol, 1);
  // A cell shown at the top left.
  ASSERT_EQ(run("jump to cell R40C5"), 1);
  EXPECT_EQ(ssCurRow, 40);
  EXPECT_EQ(ssCurCol, 5);
  EXPECT_EQ(ssFirstWindow.v.topRow, 40);
  EXPECT_EQ(ssFirstWindow.v.leftCol, 5);
}

TEST_F(SsCommands, BottomOfAnEmptyWorksheetIsRowOne) {
  at(12, 3);
  ASSERT_EQ(run("jump to bottom"), 1);
  EXPECT_EQ(ssCurRow, 1);
  EXPECT_EQ(ssCurCol, 3);
}

TEST_F(SsCommands, AFailedGoToMovesNothing) {
  struct Case {
    const char* line;
    int error;      // message, or 0 for the bad-command message
  } cases[] = {
      {"jump to cell \"nowhere\"", SS_MSG_BAD_REF},
      {"jump to window 0", SS_MSG_BAD_WINDOW},
      {"jump to window 7", SS_MSG_BAD_WINDOW},
      {"jump to sheet \"nosuch\"", 0},
      {"jump to key", 0},  // the End-key prompt's word: typed, it moves nothing
  };
  for (const Case& c : cases) {
    errors.clear();
    badCommands = 0;
    at(4, 4);
    SsWindow before = ssFirstWindow;
    EXPECT_EQ(run(c.line), 0) << c.line;
    if (c.error) EXPECT_EQ(errors, std::vector<int>{c.error}) << c.line;
    else EXPECT_EQ(badCommands, 1) << c.line;
    EXPECT_EQ(ssCurRow, 4) << c.line;
    EXPECT_EQ(ssCurCol, 4) << c.line;
    EXPECT_EQ(ssFirstWindow.v.topRow, before.v.topRow) << c.line;
    EXPECT_EQ(ssCurSheet, sheet) << c.line;
  }
  // Bad-command sub-operations.
  badCommands = 0;
  EXPECT_EQ(ssTestCommand(30, {11}), 0);
  EXPECT_EQ(badCommands, 1);
}

TEST_F(SsCommands, GoingByNameDropsAnEmptyUntitledWorksheet) {
  // The default name when none is open makes a new worksheet.
  ASSERT_EQ(run("jump to sheet \"untitled\""), 1);
  SheetRec* fresh = ssCurSheet;
  ASSERT_NE(fresh, sheet);
  EXPECT_STREQ(fresh->name, "Untitled");
  EXPECT_EQ(ssFirstWindow.sheet, fresh);
  // Leaving it empty for "main" removes it.
  ASSERT_EQ(run("jump to sheet \"main\""), 1);
  EXPECT_EQ(ssCurSheet, sheet);
  SheetRec* found = nullptr;
  EXPECT_EQ(ssSheetFind("Untitled", &found), 0);
  // One with a cell stays.
  ASSERT_EQ(run("jump to sheet \"untitled\""), 1);
  number(1, 1, 3, ssCurSheet);
  ASSERT_EQ(run("jump to sheet \"main\""), 1);
  EXPECT_EQ(ssSheetFind("Untitled", &found), 1);
}

TEST_F(SsCommands, ALinkedWindowFollowsMovesButNotAWorksheetChange) {
  at(10, 1);
  ASSERT_EQ(ssTestCommand(41, {0}), 1);
  SsWindow* other = ssFirstWindow.listNext;
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(run("window link 1 2"), 1);
  int otherTop = other->v.topRow;
  at(5, 1);
  ASSERT_EQ(run("jump to cell R50C1"), 1);
  int moved = ssFirstWindow.v.topRow - 1;
  EXPECT_GT(moved, 0);
  EXPECT_EQ(other->v.topRow, otherTop + moved);
  ssTestSheet("second");
  int before = other->v.topRow;
  ASSERT_EQ(run("jump to sheet \"second\""), 1);
  EXPECT_EQ(other->v.topRow, before);
}

TEST_F(SsCommands, TheEndKeyPromptWritesAGoToLine) {
  struct Case {
    int key;
    int word;
  } cases[] = {{K_UP, 6}, {K_DOWN, 7}, {K_RIGHT, 8}, {K_LEFT, 9}, {K_HOME, 10}, {K_CHOME, 10}, {335, 11},
               {373, 11}, {372, 12}, {371, 13}};
  for (const Case& c : cases) {
    cmdLineBuffer[0] = 0;
    beeps = 0;
    feed({'x', c.key});
    ssEndKeyPrompt("Key:");
    EXPECT_EQ(beeps, 1) << c.key;  // the letter was waited past
    EXPECT_EQ(std::string(cmdLineBuffer), menuWord(1) + " " + menuWord(5) + " " + menuWord(c.word)) << c.key;
    int opcode = 0;
    EXPECT_GE(run(cmdLineBuffer, &opcode), 0) << cmdLineBuffer;
    EXPECT_EQ(opcode, 30);
  }
  // Escape: nothing written.
  cmdLineBuffer[0] = 0;
  feed({KEY_ESCAPE});
  ssEndKeyPrompt("Key:");
  EXPECT_EQ(keyCurrent, KEY_ESCAPE);
  EXPECT_EQ(cmdLineBuffer[0], 0);
}

TEST_F(SsCommands, TheWorksheetPromptListsOpenSheetsAndTheDefaultName) {
  ssTestSheet("budget");
  feed({K_RIGHT, KEY_ENTER});
  ssSheetPrompt("Worksheet:");
  // In list order: budget (newest first), main, then the default name.
  EXPECT_EQ(reply(), "main");
  feed({'n', 'e', 'w', KEY_ENTER});
  ssSheetPrompt("Worksheet:");
  EXPECT_EQ(reply(), "new");
  feed({KEY_ESCAPE});
  ssSheetPrompt("Worksheet:");
  EXPECT_EQ(reply(), "");
  EXPECT_EQ(keyCurrent, KEY_ESCAPE);
}

// ---- Find -----------------------------------------------------------------------

TEST_F(SsCommands, FindTextAndNumbers) {
  number(2, 2, 12);
  label(4, 2, "xAbc");
  at(1, 1);
  ASSERT_EQ(run("inspect find sheet text \"ab\""), 1);
  EXPECT_EQ(ssCurRow, 4);
  EXPECT_EQ(ssCurCol, 2);

  // On the cursor's row only what lies right of it counts.
  label(5, 2, "ab");
  at(5, 3);
  errors.clear();
  EXPECT_EQ(run("inspect find range R5C1:R5C9 text \"ab\""), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NOT_FOUND + 3});
  label(5, 4, "ab");
  ASSERT_EQ(run("inspect find range R5C1:R5C9 text \"ab\""), 1);
  EXPECT_EQ(ssCurCol, 4);
}

TEST_F(SsCommands, TheFirstCellIsLookedAtOnlyForANewSearch) {
  label(1, 1, "abc");
  at(1, 1);
  ssFindKind = 3;
  std::strcpy(ssFindText, "ab");
  errors.clear();
  EXPECT_EQ(run("inspect find sheet text \"ab\""), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NOT_FOUND + 3});
  ASSERT_EQ(run("inspect find sheet text \"abc\""), 1);
  EXPECT_EQ(ssCurRow, 1);
  EXPECT_EQ(ssCurCol, 1);
}

TEST_F(SsCommands, FindANumberWithinItsLastPlaces) {
  number(1, 2, 0.1000000000000001);
  formula(2, 2, "1/10");
  formatOnly(3, 2);
  number(4, 2, 0.1001);
  at(1, 1);
  ASSERT_EQ(run("inspect find sheet number 0.1"), 1);
  EXPECT_EQ(ssCurRow, 1);
  EXPECT_EQ(ssCurCol, 2);
  ASSERT_EQ(run("inspect find sheet number 0.1"), 1);
  EXPECT_EQ(ssCurRow, 2);
  errors.clear();
  EXPECT_EQ(run("inspect find sheet number 0.1"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NOT_FOUND + 4});
  EXPECT_EQ(ssCurRow, 2);
  // The format-only cell is what a search for formats finds.
  at(1, 1);
  ASSERT_EQ(run("inspect find sheet formats"), 1);
  EXPECT_EQ(ssCurRow, 3);
  EXPECT_EQ(ssCurCol, 2);
}

TEST_F(SsCommands, AnErrorSearchGoesOnWithF9AndPassesErrorSeven) {
  formula(2, 1, "sqrt(-1)");
  formula(3, 1, "sqrt(-1)");
  formula(4, 1, "sqrt(-1)");
  sheet->recalcNeeded = 1;
  sheet->calcPhase = 1;
  ssRecalc(1);
  // The middle one holds error 7, which find never stops at.
  SsFormulaCell* f = ssFormula(ssTestCell(sheet, 3, 1));
  ASSERT_EQ(f->attr & SA_RESULT, 3);
  f->result.num = 7;
  at(1, 1);
  feed({K_F9, KEY_ESCAPE});
  ASSERT_EQ(run("inspect find sheet errors"), 1);
  EXPECT_EQ(ssCurRow, 4);
  EXPECT_TRUE(fedKeys.empty());
}

TEST_F(SsCommands, NothingFoundNamesTheKindAndOtherSheetsAreRefused) {
  const char* kinds[] = {"formats", "errors", "marked", "text \"q\"", "number 3"};
  for (int k = 0; k < 5; ++k) {
    errors.clear();
    at(2, 2);
    EXPECT_EQ(run(std::string("inspect find sheet ") + kinds[k]), 0) << kinds[k];
    EXPECT_EQ(errors, std::vector<int>{SS_MSG_NOT_FOUND + k}) << kinds[k];
    EXPECT_EQ(ssCurRow, 2);
  }
  ssTestSheet("other");
  errors.clear();
  EXPECT_EQ(run("inspect find range other.R1C1:R5C5 formats"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_OTHER_SHEET});
}

// ---- Highlight --------------------------------------------------------------------

TEST_F(SsCommands, HighlightModesMarkByWhatFormulasRead) {
  struct Case {
    const char* line;
    int curRow, curCol;
    std::vector<const char*> cells;            // "RrCc=formula", "RrCc:number", "RrCc'label", "RrCc#" format only
    std::vector<std::pair<int, int>> marked;   // cells left marked
  } cases[] = {
      {"inspect highlight unread", 1, 1, {"R1C1:1", "R2C1=R1C1+1", "R3C1=R2C1*2"}, {{3, 1}}},
      {"inspect highlight empty", 1, 1, {"R1C1:1", "R2C1=R1C1+R1C2"}, {{2, 1}}},
      {"inspect highlight dependents", 1, 1, {"R1C1:1", "R2C1=R1C1", "R1C2=sum(R1C1:R5C1)", "R3C2=R2C1"},
       {{2, 1}, {1, 2}}},
      {"inspect highlight sources", 3, 3, {"R1C1:5", "R3C3=sum(R1C1:R2C2)"}, {{1, 1}}},
      {"inspect highlight labels", 1, 1, {"R1C1'a", "R2C1'b", "R3C1=R1C1"}, {{2, 1}}},
      {"inspect highlight values", 1, 1, {"R1C1:1", "R2C1:2", "R3C1'c", "R4C1=R1C1"}, {{2, 1}}},
      {"inspect highlight format-only", 1, 1, {"R1C1#", "R2C1=R1C1+1", "R1C2:1", "R3C1=R1C2"}, {{2, 1}}},
      {"inspect highlight number-formats", 1, 1, {"R1C1#", "R1C2:1", "R2C1=R1C1"}, {{1, 1}}},
  };
  for (const Case& c : cases) {
    ssSheetFreeContents(sheet);
    for (const char* cell : c.cells) {
      int row = 0, col = 0, n = 0;
      std::sscanf(cell, "R%dC%d%n", &row, &col, &n);
      char kind = cell[n];
      const char* rest = cell + n + 1;
      if (kind == '=') formula(row, col, rest);
      else if (kind == ':') number(row, col, std::atof(rest));
      else if (kind == '#') formatOnly(row, col);
      else label(row, col, rest);
    }
    at(c.curRow, c.curCol);
    ASSERT_EQ(run(c.line), 1) << c.line;
    for (int r = 1; r <= 5; ++r)
      for (int q = 1; q <= 5; ++q) {
        bool want = false;
        for (auto& m : c.marked) want |= m.first == r && m.second == q;
        EXPECT_EQ(marked(r, q), want) << c.line << " R" << r << "C" << q;
      }
    EXPECT_EQ(ssMarksShown, 1);
  }
}

TEST_F(SsCommands, ClearingRemovesMarksOnEveryWorksheet) {
  SheetRec* other = ssTestSheet("other");
  number(1, 1, 1);
  number(2, 2, 2, other);
  ssTestCell(sheet, 1, 1)->kind |= SK_MARK;
  ssTestCell(other, 2, 2)->kind |= SK_MARK;
  ASSERT_EQ(run("inspect highlight remove"), 1);
  EXPECT_FALSE(marked(1, 1));
  EXPECT_FALSE(marked(2, 2, other));
}

TEST_F(SsCommands, CircularReferencesOneAfterTheOther) {
  formula(1, 1, "R2C1+1");
  formula(2, 1, "R1C1+1");
  formula(5, 5, "R6C5+1");
  formula(6, 5, "R5C5+1");
  sheet->recalcNeeded = 1;
  sheet->calcPhase = 1;
  ssRecalc(1);
  auto first = [&] { return marked(1, 1) || marked(2, 1); };
  auto second = [&] { return marked(5, 5) || marked(6, 5); };
  ASSERT_EQ(run("inspect highlight circular"), 1);
  EXPECT_TRUE(first() != second()) << "one circle at a time";
  bool firstWasFirst = first();
  ASSERT_EQ(run("inspect highlight circular"), 1);
  EXPECT_TRUE(first() != second());
  EXPECT_EQ(first(), !firstWasFirst);
  errors.clear();
  ASSERT_EQ(run("inspect highlight circular"), 1);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_CIRC});
  EXPECT_FALSE(first() || second());
  ASSERT_EQ(run("inspect highlight circular"), 1);
  EXPECT_EQ(first(), firstWasFirst);
  EXPECT_TRUE(first() != second());
  // The search bits are gone again.
  for (auto p : {std::pair<int, int>{1, 1}, {2, 1}, {5, 5}, {6, 5}})
    EXPECT_EQ(ssTestCell(sheet, p.first, p.second)->kind & 0x8002, 0);
  // Only in natural order.
  sheet->calcOrder = 2;
  errors.clear();
  EXPECT_EQ(run("inspect highlight circular"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NOT_NATURAL});
}

// ---- Widths and heights ----------------------------------------------------------------

TEST_F(SsCommands, WidthsAndHeights) {
  at(1, 997);
  ASSERT_EQ(run("design width 4 columns 5"), 1);
  EXPECT_EQ(ssColChars(sheet, 999), 4);
  EXPECT_EQ(ssColChars(sheet, 996), sheet->defaultWidth);
  EXPECT_LE(sheet->widthCount, 1000);
  for (const char* line : {"design height 0 rows 1", "design height 301 default"}) {
    errors.clear();
    EXPECT_EQ(run(line), 0) << line;
    EXPECT_EQ(errors, std::vector<int>{SS_MSG_HEIGHT}) << line;
  }
  errors.clear();
  EXPECT_EQ(run("design width 0 default"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_WIDTH});
}

TEST_F(SsCommands, HidingEveryVisibleColumnIsRefused) {
  // Default width 0: only the table's columns are visible.
  int16_t table[4] = {0, 10, 10, 10};
  sheet->defaultWidth = 0;
  ASSERT_EQ(ssColWidthsSet(table, 3), 1);
  at(1, 1);
  errors.clear();
  EXPECT_EQ(run("design width 0 columns 3"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_WIDTH});
  EXPECT_EQ(ssColChars(sheet, 1), 10);
  // With a default width the rest stay visible.
  sheet->defaultWidth = 10;
  memFree(&sheet->widths);
  sheet->widthCount = 0;
  ASSERT_EQ(run("design width 0 columns 3"), 1);
  EXPECT_EQ(ssColChars(sheet, 3), 0);
  EXPECT_EQ(ssColChars(sheet, 4), 10);
}

TEST_F(SsCommands, ADefaultHeightFreesEmptyRowRecords) {
  number(2, 1, 1);
  at(1, 1);
  ASSERT_EQ(run("design height 20 rows 3"), 1);
  ssCellFetch(sheet, 3, 1);
  ASSERT_NE(ssFetchRow, nullptr);
  EXPECT_EQ(ssFetchRow->height, 20);
  ASSERT_EQ(run("design height 15 default"), 1);
  EXPECT_EQ(sheet->rowHeight, 15);
  ssCellFetch(sheet, 1, 1);
  EXPECT_EQ(ssFetchRow, nullptr);
  ssCellFetch(sheet, 3, 1);
  EXPECT_EQ(ssFetchRow, nullptr);
  ssCellFetch(sheet, 2, 1);
  ASSERT_NE(ssFetchRow, nullptr);
  EXPECT_EQ(ssFetchRow->height, 0);
  EXPECT_NE(ssFetchCell, nullptr);
}

TEST_F(SsCommands, InchesAreSeventyPointsAndTheFieldTakesDigitsOnly) {
  sheet->widthUnit = 2;
  at(1, 2);
  ASSERT_EQ(run("design width 1 columns 1"), 1);
  EXPECT_EQ(sheet->widths[2], 70);
  EXPECT_EQ(ssColChars(sheet, 2), 10);
  // The field offers the width; a digit replaces it, a letter beeps.
  sheet->widthUnit = 0;
  at(1, 3);
  beeps = 0;
  feed({'x', '7', KEY_ENTER});
  EXPECT_NE(ssAskWidth("Width in %s:", 0), 0);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(reply(), "7");
  // Keys that move keep the offered value for editing.
  feed({K_RIGHT, '5', KEY_ENTER});
  EXPECT_NE(ssAskWidth("Width in %s:", 0), 0);
  EXPECT_EQ(reply(), std::to_string(sheet->defaultWidth) + "5");
}

// ---- Window commands -----------------------------------------------------------------

TEST_F(SsCommands, ClosingTheLowerWindowGivesItsRowsToTheUpper) {
  at(10, 1);
  ASSERT_EQ(ssTestCommand(41, {0}), 1);
  SsWindow* lower = ssFirstWindow.listNext;
  int bottom = lower->lastScreenRow;
  int upperRows = ssFirstWindow.lastRow - ssFirstWindow.v.topRow;
  ssWindowMakeCurrent(lower);
  ASSERT_EQ(run("window close"), 1);
  EXPECT_EQ(ssWindowCount(), 1);
  EXPECT_EQ(ssFirstWindow.lastScreenRow, bottom);
  EXPECT_GT(ssFirstWindow.lastRow - ssFirstWindow.v.topRow, upperRows);
  EXPECT_EQ(ssFirstWindow.windowNo, 1);
  // The only window left.
  errors.clear();
  EXPECT_EQ(run("window close"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_NEIGHBOUR});
}

TEST_F(SsCommands, ClosingTheMiddleOfThreeGivesItToTheFirstNeighbour) {
  at(1, 5);
  ASSERT_EQ(ssTestCommand(41, {1}), 1);
  at(1, 2);
  ASSERT_EQ(ssTestCommand(41, {1}), 1);
  ASSERT_EQ(ssWindowCount(), 3);
  // Find the window in the middle of the screen.
  SsWindow* middle = nullptr;
  for (SsWindow* w = &ssFirstWindow; w; w = w->listNext) {
    bool left = false, right = false;
    for (SsWindow* o = &ssFirstWindow; o; o = o->listNext) {
      if (o->lastScreenCol < w->firstScreenCol) left = true;
      if (o->firstScreenCol > w->lastScreenCol) right = true;
    }
    if (left && right) middle = w;
  }
  ASSERT_NE(middle, nullptr);
  int number = middle->windowNo;
  int from = middle->firstScreenCol, to = middle->lastScreenCol;
  ssWindowMakeCurrent(middle);
  // The first in list order of the two neighbours takes the area.
  SsWindow* first = ssFirstWindow.listNext;
  int takerNo = first->windowNo;
  ASSERT_EQ(run("window close"), 1);
  EXPECT_EQ(ssWindowCount(), 2);
  EXPECT_EQ(ssFirstWindow.windowNo, takerNo);
  EXPECT_NE(ssFirstWindow.windowNo, number);
  EXPECT_TRUE(ssFirstWindow.firstScreenCol <= from || ssFirstWindow.lastScreenCol >= to);
}

TEST_F(SsCommands, ClosingWhileZoomedAndTheUntitledWorksheet) {
  at(10, 1);
  ASSERT_EQ(ssTestCommand(41, {0}), 1);
  ASSERT_EQ(ssTestCommand(43, {}), 1);
  errors.clear();
  EXPECT_EQ(run("window close"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_ZOOMED});
  ASSERT_EQ(ssTestCommand(43, {}), 1);
  // The lower window shows an empty untitled worksheet only there.
  SsWindow* lower = ssFirstWindow.listNext;
  ssWindowMakeCurrent(lower);
  ASSERT_EQ(run("jump to sheet \"untitled\""), 1);
  ASSERT_EQ(run("window close"), 1);
  SheetRec* found = nullptr;
  EXPECT_EQ(ssSheetFind("Untitled", &found), 0);
  // A named one stays.
  at(10, 1);
  ASSERT_EQ(ssTestCommand(41, {0}), 1);
  SheetRec* named = ssTestSheet("named");
  ssWindowMakeCurrent(ssFirstWindow.listNext);
  ASSERT_EQ(run("jump to sheet \"named\""), 1);
  ASSERT_EQ(run("window close"), 1);
  EXPECT_EQ(ssSheetFind("named", &found), 1);
  EXPECT_EQ(found, named);
}

TEST_F(SsCommands, HeadingsFrameColoursAndAlignment) {
  SsWindow& w = ssFirstWindow;
  // Headings off and on again.
  int header = w.v.colHeader;
  ASSERT_EQ(run("window headings"), 1);
  EXPECT_NE(w.v.colHeader, header);
  ASSERT_EQ(run("window headings"), 1);
  EXPECT_EQ(w.v.colHeader, header);
  // Switched on, the row they take pulls the cursor up from the last row;
  // its column stays.
  ASSERT_EQ(run("window headings"), 1);
  ASSERT_EQ(w.v.colHeader, 0);
  int last = w.lastRow;
  at(last, 3);
  ASSERT_EQ(run("window headings"), 1);
  EXPECT_EQ(w.lastRow, last - 1);
  EXPECT_EQ(ssCurRow, last - 1);
  EXPECT_EQ(ssCurCol, 3);
  // A window of one row has no room for them.
  w.v.colHeader = 0;
  w.lastScreenRow = w.firstScreenRow;
  ssWindowAttach(&w, nullptr, 0);
  ASSERT_EQ(w.lastRow, w.v.topRow);
  errors.clear();
  EXPECT_EQ(run("window headings"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_ROOM});
  // Nor for a frame in two rows.
  w.lastScreenRow = static_cast<int16_t>(w.firstScreenRow + 1);
  w.v.framed = 0;
  ssWindowAttach(&w, nullptr, 0);
  errors.clear();
  EXPECT_EQ(run("window frame"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_FRAME_ROOM});
  EXPECT_EQ(w.v.framed, 0);
  // Colours: 0 and 0 is the normal colour; 16 and slot 9 are refused.
  ASSERT_EQ(run("window paint cursor 1 14"), 1);
  EXPECT_EQ(w.v.cursorColor, 0x1E);
  ASSERT_EQ(run("window paint frame 0 0"), 1);
  EXPECT_EQ(w.v.frameColor, w.v.normColor);
  errors.clear();
  EXPECT_EQ(run("window paint cursor 16 1"), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_COLOUR});
  EXPECT_EQ(w.v.cursorColor, 0x1E);
  errors.clear();
  EXPECT_EQ(ssTestCommand(39, {9, CP_SMALL | 1, CP_SMALL | 2}), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_COLOUR});
  // The default label alignment.
  ASSERT_EQ(run("design align right"), 1);
  EXPECT_EQ(sheet->labelKind & SK_ALIGN, SK_RIGHT);
}

TEST_F(SsCommands, TheFrameComesAndGoes) {
  SsWindow& w = ssFirstWindow;
  int framed = w.v.framed;
  int rows = w.lastRow - w.v.topRow;
  ASSERT_EQ(run("window frame"), 1);
  EXPECT_NE(w.v.framed, framed);
  ASSERT_EQ(run("window frame"), 1);
  EXPECT_EQ(w.v.framed, framed);
  EXPECT_EQ(w.lastRow - w.v.topRow, rows);
}

// ---- The index ----------------------------------------------------------------------

TEST_F(SsCommands, TheIndexListsWorksheetsByPathIgnoringCase) {
  std::strcpy(sheet->file.path, "/data/Middle.bws");
  SheetRec* a = ssTestSheet("a");
  std::strcpy(a->file.path, "/data/zeta.bws");
  SheetRec* b = ssTestSheet("b");
  std::strcpy(b->file.path, "/data/alpha.bws");
  b->readOnly = 1;
  a->changed = 1;
  feed({KEY_ESCAPE});
  ASSERT_EQ(run("inspect overview"), 1);
  std::vector<char> buf(64 * 1024);
  size_t n = scrScreenText(buf.data(), buf.size());
  std::string text(buf.data(), n);
  size_t pa = text.find("alpha"), pm = text.find("Middle"), pz = text.find("zeta");
  ASSERT_NE(pa, std::string::npos) << text;
  EXPECT_LT(pa, pm);
  EXPECT_LT(pm, pz);
  std::string rw = msgGetText(SS_MSG_INDEX_WRITABLE, nullptr), changed = msgGetText(SS_MSG_INDEX_CHANGED, nullptr);
  std::string alphaLine = text.substr(pa, text.find('\n', pa) - pa);
  std::string zetaLine = text.substr(pz, text.find('\n', pz) - pz);
  EXPECT_EQ(alphaLine.find(rw), std::string::npos) << alphaLine;
  EXPECT_NE(zetaLine.find(rw + changed), std::string::npos) << zetaLine;
}

TEST_F(SsCommands, ALongPathIsShortenedToItsTail) {
  // 60 characters on a screen of 70 columns: the name column is 35 wide.
  std::string path = "/home/someone/projects/budgets/two-thousand-five/final.bws";
  path.insert(1, std::string(60 - path.size(), 'x'));
  ASSERT_EQ(path.size(), 60u);
  std::strcpy(sheet->file.path, path.c_str());
  int savedCols = scrScreenCols;
  scrScreenCols = 70;
  feed({KEY_ESCAPE});
  int r = run("inspect overview");
  scrScreenCols = savedCols;
  ASSERT_EQ(r, 1);
  std::vector<char> buf(64 * 1024);
  size_t n = scrScreenText(buf.data(), buf.size());
  std::string text(buf.data(), n);
  // "..." and the tail from the first "/" that lets it fit in 35.
  EXPECT_NE(text.find(" .../two-thousand-five/final.bws "), std::string::npos) << text;
}

TEST_F(SsCommands, AWorksheetFileIsFoundInAnyCase) {
  char dir[] = "/tmp/korve-open-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/Budget.BWS";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::strcpy(sheet->file.path, path.c_str());
  sheet->file.flags |= FILE_OPEN;
  EXPECT_EQ(ssFileIsOpen((std::string(dir) + "/budget.bws").c_str()), 1);
  EXPECT_EQ(ssFileIsOpen((std::string(dir) + "/BUDGET.bws").c_str()), 1);
  EXPECT_EQ(ssFileIsOpen((std::string(dir) + "/other.bws").c_str()), 0);
  sheet->file.flags &= static_cast<uint8_t>(~FILE_OPEN);
  // Closed, it is not in use.
  EXPECT_EQ(ssFileIsOpen((std::string(dir) + "/budget.bws").c_str()), 0);
  std::remove(path.c_str());
  rmdir(dir);
}

// ---- Command-mode keys ------------------------------------------------------------------

TEST_F(SsCommands, TheWindowKeysGoRoundByNumber) {
  at(10, 1);
  ASSERT_EQ(ssTestCommand(41, {0}), 1);
  at(5, 1);
  ASSERT_EQ(ssTestCommand(41, {0}), 1);
  ASSERT_EQ(ssWindowCount(), 3);
  ssWindowMakeCurrent(ssWindowByNumber(3));
  ASSERT_EQ(ssFirstWindow.windowNo, 3);
  std::string jump = menuWord(1) + " " + menuWord(5) + " " + menuWord(26) + " ";
  EXPECT_EQ(ssCommandKeys(367), 2);
  EXPECT_EQ(std::string(cmdLineBuffer), jump + "1");
  ASSERT_EQ(run(cmdLineBuffer), 1);
  EXPECT_EQ(ssFirstWindow.windowNo, 1);
  EXPECT_EQ(ssCommandKeys(366), 2);
  EXPECT_EQ(std::string(cmdLineBuffer), jump + "3");
}

TEST_F(SsCommands, KeysThatBuildLinesOrStartEntries) {
  // A formula key in command mode goes back to menu mode with the key kept.
  superMenuMode = 0;
  EXPECT_EQ(ssCommandKeys('='), 4);
  EXPECT_EQ(keyPushedBack(), '=');
  keyUngetTake();
  superMenuMode = 1;
  EXPECT_EQ(ssCommandKeys('='), 5);
  // The lock key on an empty cell that counts as locked.
  sheet->protectEmpty = 1;
  at(2, 2);
  EXPECT_EQ(ssCommandKeys(748), 2);
  EXPECT_EQ(std::string(cmdLineBuffer), menuWord(4) + " " + menuWord(33));
  int opcode = 0;
  run(cmdLineBuffer, &opcode);
  EXPECT_EQ(opcode, 31);
  number(2, 2, 1);
  EXPECT_EQ(ssCommandKeys(748), 2);
  EXPECT_EQ(std::string(cmdLineBuffer), menuWord(2) + " " + menuWord(3));
  // F5 and Shift+F5 recalculate.
  EXPECT_EQ(ssCommandKeys(319), 2);
  run(cmdLineBuffer, &opcode);
  EXPECT_EQ(opcode, 203);
  EXPECT_EQ(ssCommandKeys(344), 2);
  // F9: the last line again; none yet beeps.
  beeps = 0;
  cmdLineBuffer[0] = 0;
  EXPECT_EQ(ssCommandKeys(K_F9), 6);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(cmdLineBuffer[0], 0);
  std::strcpy(CmdHistory.last, "jump to top");
  EXPECT_EQ(ssCommandKeys(K_F9), 2);
  EXPECT_STREQ(cmdLineBuffer, "jump to top");
  // A key of no use beeps.
  beeps = 0;
  EXPECT_EQ(ssCommandKeys(700), 6);
  EXPECT_EQ(beeps, 1);
}

TEST_F(SsCommands, TheRepeatFindLineAlwaysCompiles) {
  beeps = 0;
  EXPECT_EQ(ssCommandKeys(275), 6);
  EXPECT_EQ(beeps, 1);
  label(3, 3, "say \"hi\" now");
  ASSERT_EQ(run("inspect find range R1C1:R9C9 text \"\"\"hi\"\"\""), 1);
  EXPECT_EQ(ssCurRow, 3);
  at(1, 1);
  EXPECT_EQ(ssCommandKeys(275), 2);
  int opcode = 0;
  EXPECT_EQ(run(cmdLineBuffer, &opcode), 1) << cmdLineBuffer;
  EXPECT_EQ(opcode, 21);
  EXPECT_EQ(ssCurRow, 3);
  // Counts are kept as the range they gave; the whole sheet as its word.
  at(1, 1);
  ASSERT_EQ(run("inspect find lines 5 text \"hi\""), 1);
  at(1, 1);
  EXPECT_EQ(ssCommandKeys(275), 2);
  EXPECT_EQ(run(cmdLineBuffer), 1) << cmdLineBuffer;
  ASSERT_EQ(run("inspect find sheet number 4"), 0);
  EXPECT_EQ(ssCommandKeys(275), 2);
  EXPECT_GE(run(cmdLineBuffer, &opcode), 0) << cmdLineBuffer;
  EXPECT_EQ(opcode, 21);
  // A search text too long for a line beeps.
  ssFindKind = 3;
  ssFindRangeKind = 3;
  std::memset(ssFindText, 'a', 250);
  ssFindText[250] = 0;
  beeps = 0;
  EXPECT_EQ(ssCommandKeys(275), 6);
  EXPECT_EQ(beeps, 1);
}

TEST_F(SsCommands, TheFontKeysBuildAFontsLine) {
  SsFontEntry* f = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
  ASSERT_NE(f, nullptr);
  FontId id{};
  ASSERT_EQ(fidParse("Courier 10pt", &id), 1) << "the font words are loaded";
  fidPack(&id, f->fontId);
  sheet->fonts[0] = f;
  ssFontShown = 0;
  for (int key : {738, 757}) {
    EXPECT_EQ(ssCommandKeys(key), 2);
    std::string line = cmdLineBuffer;
    EXPECT_EQ(line.rfind(menuWord(40) + " " + menuWord(37) + " " + menuWord(38) + " \"", 0), 0u) << line;
    int opcode = 0;
    run(line, &opcode);
    EXPECT_EQ(opcode, 27) << line;
  }
}

TEST_F(SsCommands, EveryShortcutTextWalksTheTree) {
  int messages[] = {10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30,
                    31, 32, 33, 34, 35, 36, 37, 38, 40};
  for (int m : messages) {
    const char* text = msgGetText(m, nullptr);
    ASSERT_TRUE(text && *text) << m;
    EXPECT_LT(std::strlen(text), static_cast<size_t>(KEY_TYPEAHEAD_ROOM)) << m;
    // One letter a level: the first visible word with that letter; a level
    // of a single word is passed by itself.
    unsigned first = 0, count = tree.roots;
    for (const char* p = text;;) {
      std::vector<unsigned> visible;
      for (unsigned i = 0; i < count; ++i)
        if ((cmdNodeFlags(&tree, first + i) & 0x80) && !(cmdNodeFlags(&tree, first + i) & 0x40))
          visible.push_back(first + i);
      if (!*p && visible.size() != 1) break;  // the menu opens at this level
      ASSERT_FALSE(visible.empty()) << m << " at " << p;
      unsigned chosen = visible[0];
      if (visible.size() > 1) {
        bool hit = false;
        for (unsigned node : visible)
          if (cmdTreeWord(&tree, cmdNodeWordField(&tree, node) & 0x1FF)[0] == *p) {
            chosen = node;
            hit = true;
            break;
          }
        ASSERT_TRUE(hit) << m << ": no word for '" << *p << "' (" << text << ")";
        ++p;
      }
      // Down to the next level of words, past emitted bytes and parameters.
      unsigned n = chosen;
      bool terminal = false;
      for (int steps = 0; steps < 16; ++steps) {
        if (cmdNodeFlags(&tree, n) & 0x10) {
          terminal = true;
          break;
        }
        n = cmdNodeLink(&tree, n) & 0xFFF;
        if (cmdNodeFlags(&tree, n) & 0x80) break;
      }
      if (terminal) {
        EXPECT_EQ(*p, 0) << m << ": letters left after a command's end (" << text << ")";
        break;
      }
      first = n;
      count = cmdLevelSize(&tree, n);
    }
  }
}

// Every level of the tree's words fits the command menu's two rows: a level
// that does not fit cannot be shown, and the menu gives up at once.
TEST_F(SsCommands, EveryLevelOfWordsFitsTheMenuRows) {
  auto escape = []() { return 0; };  // the menu is left at once, as by Escape
  std::vector<unsigned> levels{0};
  std::vector<bool> seen(tree.nodes, false);
  int shown = 0;
  while (!levels.empty()) {
    unsigned first = levels.back();
    levels.pop_back();
    if (first >= tree.nodes || seen[first]) continue;
    seen[first] = true;
    unsigned count = first == 0 ? tree.roots : cmdLevelSize(&tree, first);
    std::string line;
    int words = 0;
    for (unsigned i = 0; i < count; ++i) {
      unsigned n = first + i;
      uint8_t f = cmdNodeFlags(&tree, n);
      if (!(f & 0x80)) continue;
      if (!(f & 0x40)) {
        line += std::string(words ? " " : "") + cmdTreeWord(&tree, cmdNodeWordField(&tree, n) & 0x1FF);
        ++words;
      }
      // Down to the next level of words, past emitted bytes and parameters.
      for (unsigned c = n, steps = 0; steps < 16 && !(cmdNodeFlags(&tree, c) & 0x10); ++steps) {
        c = cmdNodeLink(&tree, c) & 0xFFF;
        if (cmdNodeFlags(&tree, c) & 0x80) {
          levels.push_back(c);
          break;
        }
      }
    }
    if (words < 2) continue;
    ++shown;
    // The rows of the menu, after the longer of its two headings.
    int r = menuRun(line.c_str(), 0, 7, 0x70, ScreenLayout[LAY_MSG_ROW], 10, ScreenLayout[LAY_PROMPT_ROW],
                    ScreenLayout[LAY_COLUMNS], nullptr, escape, 0);
    EXPECT_NE(r, MENU_NO_FIT) << line;
  }
  EXPECT_GT(shown, 10);
}

// ---- Command-menu values -------------------------------------------------------------------

TEST_F(SsCommands, MenuValuesByPromptCode) {
  feed({KEY_ENTER});
  EXPECT_EQ(ssMenuValue(1, const_cast<char*>("Count:")), 1);
  EXPECT_EQ(reply(), "1");
  feed({'4', '2', KEY_ENTER});
  ssMenuValue(1, const_cast<char*>("Count:"));
  EXPECT_EQ(reply(), "42");
  // No other worksheet: nothing asked.
  feed({'x', KEY_ENTER});
  ssMenuValue(3, const_cast<char*>("Name (%d others):"));
  EXPECT_EQ(reply(), "");
  EXPECT_EQ(fedKeys.size(), 2u);
  // Escape cancels.
  superReplyCancel = 0;
  feed({KEY_ESCAPE});
  EXPECT_EQ(ssMenuValue(33, const_cast<char*>("Range:")), 0);
  EXPECT_EQ(superReplyCancel, 1);
  superReplyCancel = 0;
  // Without the worksheet files the font prompts answer nothing.
  feed({});
  EXPECT_EQ(ssMenuValue(17, const_cast<char*>("Font:")), 1);
  EXPECT_EQ(reply(), "");
  // The slots while the module runs, and after it.
  moduleHooks.commandKeys = ssCommandKeys;
  moduleHooks.request = ssMenuValue;
}

// ---- Pointing -------------------------------------------------------------------------------

TEST_F(SsCommands, EmptyAnswersOfBlockPrompts) {
  at(7, 3);
  feed({KEY_ENTER});
  ssBlockPrompt(SS_BP_ROWS, "Rows:");
  EXPECT_EQ(reply(), "7");
  feed({KEY_ENTER});
  ssBlockPrompt(SS_BP_COLS, "Columns:");
  EXPECT_EQ(reply(), "3");
  feed({KEY_ENTER});
  ssBlockPrompt(0, "Range:");
  EXPECT_EQ(reply(), msgGetText(SS_MSG_EMPTY_RANGE, nullptr));
  feed({KEY_ENTER});
  ssBlockPrompt(SS_BP_ROWS | SS_BP_ANCHORED, "Rows:");
  EXPECT_EQ(reply(), "1");
}

TEST_F(SsCommands, PointingWritesTheRangeIntoTheField) {
  struct Case {
    std::vector<int> keys;
    const char* answer;
  } cases[] = {
      {{K_DOWN, KEY_ENTER, KEY_ENTER}, "R2C1"},
      {{K_DOWN, K_F3, KEY_ENTER, KEY_ENTER}, "R[2]C[1]"},
      {{K_DOWN, K_F3, K_F3, KEY_ENTER, KEY_ENTER}, "R[2]C1"},
      {{K_DOWN, K_F3, K_F3, K_F3, K_F3, KEY_ENTER, KEY_ENTER}, "R2C1"},
      {{K_DOWN, K_F2, K_DOWN, K_DOWN, K_RIGHT, KEY_ENTER, KEY_ENTER}, "R2:4C1:2"},
      {{K_DOWN, 'x', KEY_ENTER}, "R2C1x"},
      {{'a', K_RIGHT, KEY_ENTER, KEY_ENTER}, "aR1C2"},
      {{K_DOWN, KEY_ESCAPE, KEY_ENTER}, ""},
  };
  for (const Case& c : cases) {
    at(1, 1);
    fedKeys.assign(c.keys.begin(), c.keys.end());
    ssBlockPrompt(0, "Range:");
    std::string want = c.answer;
    if (want.empty()) want = msgGetText(SS_MSG_EMPTY_RANGE, nullptr);
    EXPECT_EQ(reply(), want);
    EXPECT_EQ(ssCurRow, 1);
    EXPECT_EQ(ssCurCol, 1);
    EXPECT_EQ(ssPointAnchored, 0);
  }
}

TEST_F(SsCommands, CountsPointedOutAndTheViewPutBack) {
  // Unanchored, the count is the row reached; anchored, the rows pointed.
  at(1, 1);
  feed({K_DOWN, K_DOWN, K_DOWN, KEY_ENTER, KEY_ENTER});
  ssBlockPrompt(SS_BP_ROWS, "Rows:");
  EXPECT_EQ(reply(), "4");
  feed({K_DOWN, K_DOWN, KEY_ENTER, KEY_ENTER});
  ssBlockPrompt(SS_BP_ROWS | SS_BP_ANCHORED, "Rows:");
  EXPECT_EQ(reply(), "3");
  // Scrolling while pointing leaves the window where it was.
  int top = ssFirstWindow.v.topRow;
  feed({K_PGDN, K_PGDN, KEY_ENTER, KEY_ENTER});
  ssBlockPrompt(0, "Range:");
  EXPECT_NE(reply(), "R1C1");
  EXPECT_EQ(ssFirstWindow.v.topRow, top);
  EXPECT_EQ(ssCurRow, 1);
}

TEST_F(SsCommands, PointingWithTheMouse) {
  enum : int { PRESS = 0xF200, RELEASE = 0xF204, HELD = 0xF210, DRAGGED = 0xF21F };
  const SsWindow& w = ssFirstWindow;
  // The screen position of a cell's first character.
  auto screen = [&](int row, int col) {
    int x = w.firstCellCol;
    for (int c = w.v.leftCol; c < col; ++c) x += ssColWidth(&w, c);
    return std::pair<int, int>{w.firstScreenRow + w.v.colHeader + w.v.titleRows + row - w.v.topRow, x};
  };
  // Pressed on R3C2 and dragged to R5C3: the block between them.
  at(1, 1);
  feed({PRESS, DRAGGED, RELEASE, KEY_ENTER, KEY_ENTER});
  fedMouse = {screen(3, 2), screen(5, 3), screen(5, 3)};
  ssBlockPrompt(0, "Range:");
  EXPECT_EQ(reply(), "R3:5C2:3");
  EXPECT_EQ(ssCurRow, 1);
  EXPECT_EQ(ssCurCol, 1);
  // Held below the window, the block grows one row an event.
  feed({PRESS, HELD, HELD, HELD, RELEASE, KEY_ENTER, KEY_ENTER});
  std::pair<int, int> below{w.lastScreenRow + 1, screen(2, 1).second};
  fedMouse = {screen(2, 1), below, below, below, below};
  ssBlockPrompt(0, "Range:");
  EXPECT_EQ(reply(), "R2:5C1");
  // A click off the cells does not point.
  feed({PRESS, RELEASE, KEY_ENTER, KEY_ENTER});
  fedMouse = {{ScreenLayout[LAY_PROMPT_ROW], 1}, {ScreenLayout[LAY_PROMPT_ROW], 1}};
  ssBlockPrompt(0, "Range:");
  EXPECT_EQ(reply(), "R1C1");
  fedMouse.clear();
}

TEST_F(SsCommands, RangeNamesWithF4) {
  at(1, 1);
  errors.clear();
  feed({K_DOWN, K_F4, KEY_ENTER, KEY_ENTER});
  ssBlockPrompt(0, "Range:");
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_NAMES});
  EXPECT_EQ(reply(), "R2C1");
  ASSERT_GT(ssTestName("totals", "R1C1:R3C3"), 0);
  feed({K_F4, KEY_ENTER, KEY_ENTER});
  ssBlockPrompt(0, "Range:");
  EXPECT_EQ(reply(), "totals");
  EXPECT_STREQ(ssPointNameDefinition, "R1:3C1:3");
}
