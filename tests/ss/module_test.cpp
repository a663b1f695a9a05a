// The spreadsheet as a module, driven from inside: the dispatcher's table,
// the window commands, what windows paint on the headless screen, the status
// line, leaving with changed worksheets, and the layout and parameter sets
// applied from small option files.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "../common/headless_screen.h"
#include "../common/scratch.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pfdebug.h"
#include "lang/values/value.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "ss_support.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/optlist.h"

namespace {

int moduleBeeps;
void moduleCountBeep(int) { ++moduleBeeps; }

// The screen as rows of characters (UTF-8 decoded), 1-based.
struct Screen {
  std::vector<std::u32string> rows;
  Screen() {
    std::vector<char> buf(64 * 1024);
    size_t n = scrScreenText(buf.data(), buf.size());
    std::u32string row;
    for (size_t i = 0; i < n;) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      char32_t cp = c;
      int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (len > 1) {
        cp = c & (0x3F >> (len - 1));
        for (int k = 1; k < len && i + static_cast<size_t>(k) < n; ++k) cp = (cp << 6) | (buf[i + k] & 0x3F);
      }
      i += static_cast<size_t>(len);
      if (cp == '\n') {
        rows.push_back(row);
        row.clear();
      } else {
        row.push_back(cp);
      }
    }
    rows.push_back(row);
  }
  char32_t at(int row, int col) const {
    if (row < 1 || row > static_cast<int>(rows.size())) return U' ';
    const std::u32string& r = rows[static_cast<size_t>(row - 1)];
    return col >= 1 && col <= static_cast<int>(r.size()) ? r[static_cast<size_t>(col - 1)] : U' ';
  }
  // Columns from..to of a row as text (other than ASCII shows as '?').
  std::string text(int row, int from, int to) const {
    std::string s;
    for (int c = from; c <= to; ++c) {
      char32_t ch = at(row, c);
      s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
    }
    return s;
  }
};

class SsModuleTest : public SsTest {
 protected:
  void (*savedSound)(int) = nullptr;
  char savedSearch[FILE_DIR_MAX];
  void SetUp() override {
    SsTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, false));
    superLayoutFromScreen(scrScreenCols, scrScreenRows);
    savedSound = noiseSound;
    noiseSound = moduleCountBeep;
    moduleBeeps = 0;
    superQuit = 0;
    superExitCode = SUPER_EXIT_END;
    std::strcpy(ssDefaultName, "Untitled");
    // The installed option files are found through the search folder.
    std::memcpy(savedSearch, fileFolderTable[4], sizeof savedSearch);
    std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s", KORVE_BUILD_ROOT "/zqsys/");
    ssWindowFirstInit();
    ssWindowAttach(&ssFirstWindow, sheet, 0);
  }
  void TearDown() override {
    std::memcpy(fileFolderTable[4], savedSearch, sizeof savedSearch);
    ssModuleReset();
    noiseSound = savedSound;
    superStateReset();
    superHooksInit();
    headlessScreenClose();
    SsTest::TearDown();
  }
  // Runs a command with its compiled parameters.
  int run(int code, std::vector<uint8_t> params) { return ssTestCommand(code, params); }
  // A window list parameter: each number after a byte 1, then 0.
  static std::vector<uint8_t> windows(const std::vector<int>& numbers) {
    std::vector<uint8_t> p;
    for (int n : numbers) {
      p.push_back(1);
      p.push_back(static_cast<uint8_t>(CP_SMALL | n));
    }
    p.push_back(0);
    return p;
  }
};

// ---- The dispatcher ------------------------------------------------------------

TEST_F(SsModuleTest, CodesWithoutACommandBeepAndAnswerZero) {
  std::vector<int> codes = {0, 13, 17, 44, 45, 46, 47, 52, 61, 63, 67, 242, 255};
  for (int c = 73; c <= 91; ++c) codes.push_back(c);
  for (int c = 94; c <= 199; ++c) codes.push_back(c);
  for (int c = 209; c <= 239; ++c) codes.push_back(c);
  for (int code : codes) {
    moduleBeeps = 0;
    EXPECT_EQ(run(code, {}), 0) << code;
    EXPECT_EQ(moduleBeeps, 1) << code;
    EXPECT_EQ(ssCommandCode, 0) << code;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(SsModuleTest, EveryCommandStartsOnTheWholeWorksheetWithTheViewSaved) {
  ssRangeRow1 = 5;
  ssRangeRow2 = 6;
  ssRangeCol1 = 7;
  ssRangeCol2 = 8;
  ssRangeSheet = nullptr;
  ssCurRow = 4;
  ssCurCol = 3;
  EXPECT_EQ(run(43, {}), 0);  // zoom with one window: refused, reads no range
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_ZOOM_ONE});
  EXPECT_EQ(ssRangeRow1, 1);
  EXPECT_EQ(ssRangeRow2, SS_ROWS);
  EXPECT_EQ(ssRangeCol1, 1);
  EXPECT_EQ(ssRangeCol2, SS_COLS);
  EXPECT_EQ(ssRangeSheet, sheet);
  EXPECT_EQ(sheet->view.curRow, 4);
  EXPECT_EQ(sheet->view.curCol, 3);
}

TEST_F(SsModuleTest, LeaveSetsTheExitCodeOfItsByte) {
  const struct {
    int byte, code;
  } cases[] = {{255, SUPER_EXIT_END}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  for (const auto& c : cases) {
    if (!ssCurSheet) {
      ssCurSheet = ssSheetNew("main", "");
      ssWindowFirstInit();
      ssWindowAttach(&ssFirstWindow, ssCurSheet, 0);
    }
    superQuit = 0;
    EXPECT_EQ(run(2, {static_cast<uint8_t>(c.byte), 0}), 1) << c.byte;
    EXPECT_EQ(superExitCode, c.code) << c.byte;
    EXPECT_EQ(superQuit, 1) << c.byte;
    EXPECT_EQ(moduleHooks.repaint, superStubZero) << c.byte;
  }
}

// ---- Windows ----------------------------------------------------------------------

TEST_F(SsModuleTest, SplitNeedsRoomAndAFreeNumberAndNoZoom) {
  // The cursor on the window's top row: no room above it.
  EXPECT_EQ(run(41, {0}), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_ROOM});
  EXPECT_EQ(ssWindowCount(), 1);

  // Two windows: zoom, then a split is refused until the zoom ends.
  errors.clear();
  ssCurRow = 10;
  ASSERT_EQ(run(41, {0}), 1);
  ASSERT_EQ(ssWindowCount(), 2);
  SsWindow before = ssFirstWindow;
  ASSERT_EQ(run(43, {}), 1);
  EXPECT_EQ(ssFirstWindow.firstScreenRow, 2);
  EXPECT_EQ(ssFirstWindow.lastScreenRow, ScreenLayout[LAY_LAST_ROW] - 1);
  EXPECT_EQ(run(41, {0}), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_ZOOMED});
  ASSERT_EQ(run(43, {}), 1);
  EXPECT_EQ(ssFirstWindow.lastScreenRow, before.lastScreenRow);

  // Window numbers 1..50 all in use.
  errors.clear();
  SsWindow* last = ssFirstWindow.listNext;
  while (last->listNext) last = last->listNext;
  for (int n = 3; n <= SS_WINDOWS; ++n) {
    SsWindow* w = static_cast<SsWindow*>(memAllocZero(sizeof(SsWindow)));
    *w = *last;
    w->listNext = nullptr;
    w->windowNo = static_cast<int16_t>(n);
    w->ringNext = w->ringPrev = w;
    w->vScroll = w->hScroll = nullptr;
    last->listNext = w;
    last = w;
  }
  ssCurRow = 5;
  EXPECT_EQ(run(41, {0}), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_NO_WINDOW_NO});
  // Closing one frees its number for the next split.
  SsWindow* third = ssWindowByNumber(2);
  SsWindow* prev = &ssFirstWindow;
  while (prev->listNext != third) prev = prev->listNext;
  prev->listNext = third->listNext;
  memFree(&third);
  ASSERT_EQ(run(41, {0}), 1);
  EXPECT_EQ(ssFirstWindow.listNext->windowNo, 2);
}

TEST_F(SsModuleTest, ASplitAboveShowsBothWindowsWithTheirMarks) {
  ssCurRow = 10;
  ASSERT_EQ(run(41, {0}), 1);
  SsWindow* second = ssFirstWindow.listNext;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ssFirstWindow.windowNo, 1);
  EXPECT_EQ(second->windowNo, 2);
  EXPECT_EQ(second->v.topRow, ssFirstWindow.lastRow + 1);
  ssRepaintAll();
  Screen s;
  EXPECT_EQ(s.text(ssFirstWindow.firstScreenRow, 2, 3), "#1");
  EXPECT_EQ(s.text(second->firstScreenRow, 2, 3), "#2");
  // Side by side at the cursor's column.
  ssCurCol = 3;
  ASSERT_EQ(run(41, {1}), 1);
  EXPECT_EQ(ssWindowCount(), 3);
  EXPECT_EQ(ssFirstWindow.lastScreenCol, ssFirstWindow.firstCellCol + 2 * sheet->defaultWidth);
}

TEST_F(SsModuleTest, TitlesFreezeRowsFromTheViewAndClearAgain) {
  ssFirstWindow.v.topRow = 10;
  ssWindowAttach(&ssFirstWindow, nullptr, 0);
  ssCurRow = 10;
  int lastRow = ssFirstWindow.lastRow;
  ASSERT_EQ(run(40, {1, CP_SMALL | 3}), 1);
  EXPECT_EQ(ssFirstWindow.v.titleRow1, 10);
  EXPECT_EQ(ssFirstWindow.v.titleRows, 3);
  EXPECT_EQ(ssFirstWindow.v.topRow, 13);
  EXPECT_EQ(ssCurRow, 13);
  Screen s;
  int first = ssFirstWindow.firstScreenRow + 1;
  EXPECT_EQ(s.text(first, 2, 3), "10");
  EXPECT_EQ(s.text(first + 2, 2, 3), "12");
  EXPECT_EQ(s.text(first + 3, 2, 3), "13");
  EXPECT_EQ(ssFirstWindow.lastRow, lastRow);
  // Too many rows for the window.
  EXPECT_EQ(run(40, {1, CP_SMALL | 60}), 0);
  EXPECT_EQ(errors, std::vector<int>{SS_MSG_TITLES});
  ASSERT_EQ(run(40, {16}), 1);
  EXPECT_EQ(ssFirstWindow.v.titleRows, 0);
  EXPECT_EQ(ssFirstWindow.lastRow, lastRow + 3);
}

TEST_F(SsModuleTest, LinkListsAreChecked) {
  ssCurRow = 10;
  ASSERT_EQ(run(41, {0}), 1);
  std::vector<int> many(51, 1);
  for (int i = 0; i < 51; ++i) many[static_cast<size_t>(i)] = 1 + i % 2;
  const struct {
    std::vector<int> list;
    int error;
  } cases[] = {{{1}, SS_MSG_LINK_ONE}, {{1, 1}, SS_MSG_WINDOW_TWICE}, {{1, 7}, SS_MSG_BAD_WINDOW},
               {many, SS_MSG_BAD_WINDOW}, {{1, 2}, 0}};
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_EQ(run(36, windows(c.list)), c.error ? 0 : 1) << c.list.size();
    EXPECT_EQ(errors, c.error ? std::vector<int>{c.error} : std::vector<int>{}) << c.list.size();
  }
  SsWindow* second = ssFirstWindow.listNext;
  EXPECT_EQ(ssFirstWindow.ringNext, second);
  EXPECT_EQ(second->ringNext, &ssFirstWindow);
  // Unlinking with a list, then without one.
  ASSERT_EQ(run(42, windows({2})), 1);
  EXPECT_EQ(second->ringNext, second);
  EXPECT_EQ(ssFirstWindow.ringNext, &ssFirstWindow);
}

TEST_F(SsModuleTest, RowNumbersToggleTheMargin) {
  int cellCol = ssFirstWindow.firstCellCol;
  ASSERT_EQ(run(38, {}), 1);
  EXPECT_EQ(ssFirstWindow.v.rowNumWidth, 0);
  EXPECT_EQ(ssFirstWindow.firstCellCol, cellCol - SS_MARGIN);
  ASSERT_EQ(run(38, {}), 1);
  EXPECT_EQ(ssFirstWindow.v.rowNumWidth, SS_MARGIN);
  EXPECT_EQ(ssFirstWindow.firstCellCol, cellCol);
  EXPECT_TRUE(sheet->changed);
}

// ---- Painting ------------------------------------------------------------------

TEST_F(SsModuleTest, ALongTextRunsOnUntilACellOfItsOwn) {
  sheet->defaultWidth = 10;
  ssWindowAttach(&ssFirstWindow, sheet, 0);
  const char* text = "abcdefghijklmnopqrstuvwxyz0123";
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, text, SK_LABEL, 0, 0), 1);
  ssCurRow = 5;
  ssPaintWindow(&ssFirstWindow);
  int row = ssFirstWindow.firstScreenRow + 1, col = ssFirstWindow.firstCellCol;
  {
    Screen s;
    EXPECT_EQ(s.text(row, col, col + 29), text);
  }
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 5, nullptr, SK_NUMBER, 0, 0), 1);
  ssPaintWindow(&ssFirstWindow);
  Screen s;
  // The number keeps its formatter's blank at the right of its column; the
  // third column is empty again.
  EXPECT_EQ(s.text(row, col, col + 29), "abcdefghij        5           ");
}

// A row rendered into text as a window shows it, for printing and exports.
TEST_F(SsModuleTest, RowTextStopsWhereTheWidthRunsOut) {
  ASSERT_EQ(ssCellStore(sheet, 2, 1, 0, "a long label here", SK_LABEL, 0, 0), 1);
  ASSERT_EQ(ssCellStore(sheet, 2, 3, 0, "x", SK_LABEL, 0, 0), 1);
  char text[1001];
  uint16_t styled[1001];
  const struct {
    int width, first, last;
    const char* want;
    int next;
  } cases[] = {
      {30, 1, 3, "a long label here x        ", 0},  // three columns of 9, the run-on included
      {12, 1, 3, "a long la", 2},                    // the second column does not fit
      {4, 1, 3, "a lo", 2},                          // the first column always, cut to the width
      {30, 5, 7, "                           ", 8},  // nothing there: go on after the last column
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ssRowText(sheet, 2, c.first, c.last, 20, text, c.width), c.next) << c.width;
    EXPECT_STREQ(text, c.want) << c.width;
    EXPECT_EQ(ssRowTextStyled(sheet, 2, c.first, c.last, 20, styled, c.width), c.next);
    std::string low;
    for (const uint16_t* p = styled; *p; ++p) low.push_back(static_cast<char>(*p & 0xFF));
    EXPECT_EQ(low, text);
  }
}

TEST_F(SsModuleTest, MapViewShowsTwoLettersAColumn) {
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, "left", SK_LABEL | SK_LEFT, 0, 0), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 0, "1+2", SK_FORMULA, 0, 0), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 3, 7, nullptr, SK_NUMBER, 1 << 6, 0), 1);
  ssFirstWindow.v.viewMode = 2;
  ssWindowAttach(&ssFirstWindow, nullptr, 0);
  EXPECT_EQ(ssColWidth(&ssFirstWindow, 1), 2);
  ssCurRow = 5;
  ssPaintWindow(&ssFirstWindow);
  Screen s;
  int row = ssFirstWindow.firstScreenRow + 1, col = ssFirstWindow.firstCellCol;
  std::string want = {' ', ssMapLetters[5], ssMapLetters[8], ssMapLetters[0], ' ', ssMapLetters[1]};
  EXPECT_EQ(s.text(row, col, col + 5), want);
}

TEST_F(SsModuleTest, ColumnWidthsOnScreen) {
  // Widths in points: 8 shows 2 wide, 7 one; the stored width by -col.
  int16_t widths[3] = {0, 8, 7};
  ASSERT_EQ(ssColWidthsSet(widths, 2), 1);
  sheet->widthUnit = 1;
  ssWindowAttach(&ssFirstWindow, sheet, 0);
  EXPECT_EQ(ssColWidth(&ssFirstWindow, 1), 2);
  EXPECT_EQ(ssColWidth(&ssFirstWindow, 2), 1);
  EXPECT_EQ(ssColWidth(&ssFirstWindow, -1), 8);
  EXPECT_EQ(ssColScreenPos(&ssFirstWindow, 3), ssFirstWindow.firstCellCol + 3);
  // A first column wider than the window: stars in the column-number row.
  sheet->widthUnit = 0;
  int16_t wide[2] = {0, 120};
  ASSERT_EQ(ssColWidthsSet(wide, 1), 1);
  ssWindowAttach(&ssFirstWindow, sheet, 0);
  ssPaintWindow(&ssFirstWindow);
  Screen s;
  int head = ssFirstWindow.firstScreenRow;
  EXPECT_EQ(s.text(head, ssFirstWindow.firstCellCol, ssFirstWindow.firstCellCol + 3), "****");
}

TEST_F(SsModuleTest, ScreenPositionLookups) {
  ssCurRow = 5;
  ssPaintWindow(&ssFirstWindow);
  const SsWindow& w = ssFirstWindow;
  int firstRow = w.firstScreenRow + w.v.colHeader;
  EXPECT_EQ(ssScreenRow(firstRow + 2, w.firstCellCol), 3);
  EXPECT_EQ(ssScreenCol(firstRow, w.firstCellCol + sheet->defaultWidth), 2);
  EXPECT_EQ(ssScreenCol(firstRow, w.firstScreenCol), 0);  // the row-number margin
  EXPECT_STREQ(ssScreenSheetName(firstRow, w.firstCellCol), "main");
  EXPECT_EQ(ssScreenRow(ScreenLayout[LAY_ROWS], 1), 0);  // outside every window
}

// ---- The status line ----------------------------------------------------------------

TEST_F(SsModuleTest, StatusIndicatorsNeedFormulas) {
  sheet->recalcNeeded = 1;
  sheet->circularShown = 1;
  ssStatusLineAll();
  int row = uiDescRow();
  {
    Screen s;
    EXPECT_EQ(s.text(row, 5, 8), "main");
    EXPECT_EQ(s.text(row, 19, 22), "R1C1");
    EXPECT_EQ(s.text(row, 70, 78), std::string(9, ' '));
  }
  sheet->formulaCount = 1;
  ssStatusLineAll();
  Screen s;
  EXPECT_NE(s.text(row, 70, 73), "    ");
  EXPECT_NE(s.text(row, 75, 78), "    ");
}

// ---- Leaving ------------------------------------------------------------------------

TEST_F(SsModuleTest, LeavingAsksForEachChangedWorksheet) {
  SheetRec* alpha = ssTestSheet("alpha");
  SheetRec* beta = ssTestSheet("beta");
  alpha->changed = beta->changed = 1;
  replies = {2, 0};  // not alpha; Escape at beta
  superExitCode = 0;
  EXPECT_EQ(ssModuleLeave(), 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"1069:beta", "1069:alpha"}));
  EXPECT_EQ(superQuit, 0);
  EXPECT_EQ(ssCurSheet, alpha);
  EXPECT_EQ(ssFirstWindow.sheet, alpha);

  // The unnamed worksheet is asked about once, after the named ones.
  asked.clear();
  beta->changed = 0;
  SheetRec* unnamed = ssTestSheet("untitled");
  unnamed->changed = 1;
  replies = {2, 2};
  EXPECT_EQ(ssModuleLeave(), 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"1069:alpha", std::to_string(SS_MSG_SAVE_UNNAMED) + ":"}));
  EXPECT_EQ(superQuit, 1);
}

// The program ends (a signal) with changed worksheets: each goes to a
// recovery copy through the worksheet files' writer, a named one beside its
// file and the unnamed one into the data folder; the files stay. Without the
// writer nothing is left and stderr says so; after the leave questions were
// answered nothing more is kept.
TEST_F(SsModuleTest, EndingOnASignalKeepsChangedWorksheets) {
  Scratch dir;
  std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", dir.path.c_str());
  SheetRec* named = ssTestSheet("alpha");
  std::snprintf(named->file.path, sizeof named->file.path, "%s", (dir / "alpha.ws").c_str());
  put(dir / "alpha.ws", "old");
  SheetRec* unnamed = ssTestSheet("Untitled");
  std::snprintf(unnamed->file.path, sizeof unnamed->file.path, "%s", "sheet.ws");
  SheetRec* same = ssTestSheet("beta");
  named->changed = unnamed->changed = 1;
  ssModuleCalls.writeCopy = [](SheetRec* s, FileRec* out) {
    std::string text = std::string("cells of ") + s->name;
    return fileWrite(static_cast<long>(text.size()), text.data(), out);
  };
  testing::internal::CaptureStderr();
  ssShutdownStep(1);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(get(dir / "alpha.ws.save"), "cells of alpha");
  EXPECT_EQ(get(dir / "sheet.ws.save"), "cells of Untitled");
  EXPECT_EQ(get(dir / "alpha.ws"), "old");
  EXPECT_FALSE(exists(dir / "beta.save"));
  EXPECT_NE(said.find(dir / "alpha.ws.save"), std::string::npos) << said;
  (void)same;
  // No writer yet: the copy is refused and nothing half made stays.
  ssModuleCallsReset();
  testing::internal::CaptureStderr();
  ssShutdownStep(1);
  said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(exists(dir / "alpha.ws.save1"));
  EXPECT_NE(said.find("could not be kept"), std::string::npos) << said;
  // Leaving answered the questions (No for both): nothing is kept after it.
  replies = {2, 2};
  EXPECT_EQ(ssModuleLeave(), 1);
  testing::internal::CaptureStderr();
  ssShutdownStep(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  fileFolderTable[FOLDER_DATA][0] = '\0';
}

TEST_F(SsModuleTest, TheInformationQuery) {
  char out[600];
  std::strcpy(out, "kept");
  EXPECT_EQ(ssModuleInfo(3, out), 3);
  EXPECT_STREQ(out, "main");
  std::strcpy(out, "kept");
  EXPECT_EQ(ssModuleInfo(7, out), 7);
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(ssModuleInfo(2, out), 1);
  EXPECT_EQ(ssModuleInfo(1, out), 1);
}

// ---- Start ---------------------------------------------------------------------------

TEST_F(SsModuleTest, StartMakesOneEmptyWorksheetAndLeaveUndoesTheHooks) {
  ssModuleReset();
  ssModuleStart();
  ASSERT_EQ(superQuit, 0) << (errors.empty() ? 0 : errors[0]);
  ASSERT_NE(ssCurSheet, nullptr);
  EXPECT_STREQ(ssCurSheet->name, "Untitled");
  EXPECT_EQ(ssCurSheet->next, nullptr);
  EXPECT_EQ(ssCurRow, 1);
  EXPECT_EQ(ssCurCol, 1);
  EXPECT_EQ(ssWindowCount(), 1);
  EXPECT_EQ(moduleHooks.repaint, ssRepaintAll);
  EXPECT_EQ(calcHooks.cellFetch, ssCalcFetch);
  EXPECT_EQ(run(2, {0, 0}), 1);
  EXPECT_EQ(superQuit, 1);
  EXPECT_EQ(superExitCode, 0);
  EXPECT_EQ(moduleHooks.repaint, superStubZero);
  EXPECT_EQ(superMenuHandler, superStubZero);
  EXPECT_EQ(calcHooks.cellFetch, calcHooksDefaults.cellFetch);
  EXPECT_EQ(ssSheetList, nullptr);
}

TEST_F(SsModuleTest, AFailedStartLeavesTheDefaultHooks) {
  ssModuleReset();
  ssModuleCalls.printSettingsLoad = [] { return 0; };
  ssModuleStart();
  EXPECT_EQ(superQuit, 1);
  EXPECT_EQ(superExitCode, 0);
  EXPECT_EQ(moduleHooks.repaint, superStubZero);
  EXPECT_EQ(superMenuHandler, superStubZero);
  EXPECT_EQ(superCommandHandler, nullptr);
  EXPECT_EQ(calcHooks.cellFetch, calcHooksDefaults.cellFetch);
  EXPECT_EQ(ssSheetList, nullptr);
}

// What the module before hands over: a procedure name too long to take whole
// is refused, not cut; a file is given to the foreign-file reader and stays
// where it is while that reader cannot load it.
TEST_F(SsModuleTest, HandedOverProceduresAndFiles) {
  static std::vector<std::string> ran, read;
  ran.clear();
  read.clear();
  superUp.pfRunProcedure = [](const char* name, int) {
    ran.push_back(name);
    return 1;
  };
  Scratch dir;
  std::string file = dir / "sent.dif";
  put(file, "data");
  const struct {
    size_t length;
    bool runs;
  } cases[] = {{522, false}, {521, true}, {20, true}};
  for (const auto& c : cases) {
    ssModuleReset();
    ssModuleCalls.readForeign = [] {
      read.push_back(cmdLineBuffer);
      return 0;
    };
    errors.clear();
    ran.clear();
    read.clear();
    std::string proc(c.length, 'p');
    ASSERT_EQ(superHandSet(HAND_PROC, proc.c_str()), 1);
    ASSERT_EQ(superHandSet(HAND_FILE, file.c_str()), 1);
    superQuit = 0;
    ssModuleStart();
    ASSERT_EQ(superQuit, 0) << c.length;
    EXPECT_EQ(ran, c.runs ? std::vector<std::string>{proc} : std::vector<std::string>{}) << c.length;
    EXPECT_EQ(errors, c.runs ? std::vector<int>{} : std::vector<int>{SS_MSG_PROC_TOO_LONG}) << c.length;
    EXPECT_EQ(read, std::vector<std::string>{file}) << c.length;
    EXPECT_TRUE(exists(file)) << c.length;
  }
  superUpcallsReset();
}

// ---- Layout and parameters --------------------------------------------------------

class SsOptionsTest : public SsModuleTest {
 protected:
  Scratch dir;
  // Loads an option list from text written to a file.
  OptRec* list(const std::string& text, FileRec* file) {
    std::string path = dir / "opts.def";
    put(path, text + "$\n");
    std::memset(file, 0, sizeof *file);
    file->handle = -1;
    return optListLoad(path.c_str(), file, 1, FM_READ_SHARED);
  }
};

const char* const kLayoutHead =
    "hLayout\nm[2]Kind\n3\nA B C D E F G H\nm[12]Unit\n1\nC I P\np[11]Width\nc 12\n9\np[13]Height\nc 12\n12\n";

TEST_F(SsOptionsTest, WidthsInInchesArePointsAndUnitsConvertTheTable) {
  FileRec f;
  std::string inches = kLayoutHead;
  inches.replace(inches.find("1\nC I P"), 1, "2");
  inches.replace(inches.find("c 12\n9"), 6, "c 12\n2");
  OptRec* l = list(inches, &f);
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(ssLayoutApply(1, l, &f), 1);
  EXPECT_EQ(ssDefaults.defaultWidth, 140);
  EXPECT_EQ(ssDefaults.widthUnit, 2);

  int16_t widths[3] = {0, 10, 12};
  ASSERT_EQ(ssColWidthsSet(widths, 2), 1);
  sheet->defaultWidth = 9;
  std::string points = kLayoutHead;
  points.replace(points.find("1\nC I P"), 1, "3");
  ASSERT_NE(l = list(points, &f), nullptr);
  ASSERT_EQ(ssLayoutApply(0, l, &f), 1);
  EXPECT_EQ(sheet->widthUnit, 1);
  EXPECT_EQ(sheet->defaultWidth, 63);
  EXPECT_EQ(sheet->widths[1], 70);
  EXPECT_EQ(sheet->widths[2], 84);
  sheet->widths[2] = 80;
  ASSERT_NE(l = list(kLayoutHead, &f), nullptr);
  ASSERT_EQ(ssLayoutApply(0, l, &f), 1);
  EXPECT_EQ(sheet->widthUnit, 0);
  EXPECT_EQ(sheet->defaultWidth, 9);
  EXPECT_EQ(sheet->widths[1], 10);
  EXPECT_EQ(sheet->widths[2], 12);  // (80 + 6) / 7
}

TEST_F(SsOptionsTest, TheDefaultsAreChecked) {
  const struct {
    const char* width;
    const char* height;
    int error;
  } cases[] = {{"9", "12", 0}, {"9", "301", SS_MSG_HEIGHT}, {"9", "0", SS_MSG_HEIGHT},
               {"0", "12", SS_MSG_WIDTH}, {"500", "12", SS_MSG_WIDTH}};
  for (const auto& c : cases) {
    std::string text = kLayoutHead;
    text.replace(text.find("c 12\n9"), 6, std::string("c 12\n") + c.width);
    text.replace(text.find("c 12\n12"), 7, std::string("c 12\n") + c.height);
    FileRec f;
    OptRec* l = list(text, &f);
    ASSERT_NE(l, nullptr);
    errors.clear();
    EXPECT_EQ(ssLayoutCheck(l, 1), c.error ? 0 : 1) << c.width << " " << c.height;
    EXPECT_EQ(errors, c.error ? std::vector<int>{c.error} : std::vector<int>{});
    EXPECT_EQ(ssLayoutCheck(l, 0), 1);  // a worksheet's own layout is not checked
    optListFree(l, &f);
  }
}

TEST_F(SsOptionsTest, MapLettersAndTheStartUpWorksheet) {
  std::string longName(521, 'w');
  FileRec f;
  OptRec* l = list("hP\np[1]One\nc 1\n\np[2]Two\nc 1\nZ\np[21]Start\nc 600\n" + longName + "\n", &f);
  ASSERT_NE(l, nullptr);
  std::strcpy(cmdLineBuffer, "kept");
  ASSERT_EQ(ssParamApply(0, l, &f), 1);
  const char* builtin = msgGetText(SS_MSG_MAP_LETTERS, nullptr);
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(ssMapLetters[0], builtin[0]);
  EXPECT_EQ(ssMapLetters[1], 'Z');
  EXPECT_STREQ(cmdLineBuffer, "kept");  // an edit does not name a start-up worksheet

  // At start: a name of 521 characters is ignored, a shorter one is taken.
  std::snprintf(fileFolderTable[4], FILE_DIR_MAX, "%s", dir.path.c_str());
  for (size_t n : {size_t{521}, size_t{20}}) {
    put(dir / "ssparam.def", "hP\np[21]Start\nc 600\n" + std::string(n, 'w') + "\n$\n");
    cmdLineBuffer[0] = 0;
    ASSERT_EQ(ssParamApply(1, nullptr, nullptr), 1);
    EXPECT_EQ(std::strlen(cmdLineBuffer), n == 521 ? 0u : n);
  }
}

}  // namespace

namespace {

// The layout sheet of the worksheet left with Escape: nothing changes, and
// the sheet asks for a repaint.
TEST_F(SsModuleTest, EscapeLeavesTheLayoutAsItWas) {
  int16_t widths[2] = {0, 12};
  ASSERT_EQ(ssColWidthsSet(widths, 1), 1);
  sheet->valueAttr = 3 << 6;
  SheetRec before = *sheet;
  keyUnget(KEY_ESCAPE);
  EXPECT_EQ(run(66, {0}), 0);
  EXPECT_EQ(superRepaint, 1);
  EXPECT_EQ(sheet->valueAttr, before.valueAttr);
  EXPECT_EQ(sheet->widthUnit, before.widthUnit);
  EXPECT_EQ(sheet->defaultWidth, before.defaultWidth);
  EXPECT_EQ(sheet->widths[1], 12);
  EXPECT_EQ(sheet->changed, 0);
}

}  // namespace

// ---- The cursor --------------------------------------------------------------------

namespace {
int cursorKey(int key) {
  int32_t saved = keyCurrent;
  keyCurrent = key;
  int r = ssCursorKey();
  keyCurrent = saved;
  return r;
}
}  // namespace

TEST_F(SsModuleTest, CursorKeysStopAtTheEdgesWithABeep) {
  struct Case {
    int key;
    int row, col;     // before
    int toRow, toCol; // after
    int beeps;
  } cases[] = {
      {328, 1, 1, 1, 1, 1},        // Up on row 1
      {331, 1, 1, 1, 1, 1},        // Left on column 1
      {336, 1, 1, 2, 1, 0},        // Down
      {333, 1, 1, 1, 2, 0},        // Right
      {336, 9999, 1, 9999, 1, 1},  // Down on the last row
      {375, 50, 7, 1, 1, 0},       // Ctrl+Home
  };
  for (const Case& c : cases) {
    ssFirstWindow.v.topRow = static_cast<int16_t>(c.row);
    ssFirstWindow.v.leftCol = 1;
    ssWindowAttach(&ssFirstWindow, nullptr, 0);
    ssCurRow = static_cast<int16_t>(c.row);
    ssCurCol = static_cast<int16_t>(c.col);
    moduleBeeps = 0;
    EXPECT_EQ(cursorKey(c.key), 1) << c.key;
    EXPECT_EQ(ssCurRow, c.toRow) << c.key;
    EXPECT_EQ(ssCurCol, c.toCol) << c.key;
    EXPECT_EQ(moduleBeeps, c.beeps) << c.key;
    EXPECT_GE(ssCurRow, ssFirstWindow.v.topRow) << c.key;
    EXPECT_LE(ssCurRow, ssFirstWindow.lastRow) << c.key;
  }
  EXPECT_EQ(cursorKey('a'), 0);
}

TEST_F(SsModuleTest, RightFromTheLastVisibleColumnScrollsJustEnough) {
  // A wide column after the view needs several columns to make room.
  int last = ssFirstWindow.lastCol;
  std::vector<int16_t> widths(static_cast<size_t>(last + 2), 0);
  widths[0] = 0;
  for (int c = 1; c <= last + 1; ++c) widths[static_cast<size_t>(c)] = static_cast<int16_t>(ssColChars(sheet, c));
  widths[static_cast<size_t>(last + 1)] = 30;
  ASSERT_EQ(ssColWidthsSet(widths.data(), last + 1), 1);
  ssWindowAttach(&ssFirstWindow, nullptr, 0);
  last = ssFirstWindow.lastCol;
  ssCurCol = static_cast<int16_t>(last);
  ASSERT_EQ(cursorKey(333), 1);
  EXPECT_EQ(ssCurCol, last + 1);
  EXPECT_EQ(ssFirstWindow.lastCol, last + 1);
  // Exactly enough: one column less scrolled would not show the new one.
  EXPECT_EQ(ssFirstWindow.v.leftCol, ssLeftColumnFor(last + 1));
  EXPECT_GT(ssFirstWindow.v.leftCol, 2);
}

TEST_F(SsModuleTest, LeftStopsAtTheFirstColumnAfterFrozenTitles) {
  ssFirstWindow.v.titleCol1 = 2;
  ssFirstWindow.v.titleCols = 2;
  ssFirstWindow.v.leftCol = 10;
  ssWindowAttach(&ssFirstWindow, nullptr, 0);
  ssCurCol = 10;
  for (int i = 0; i < 20; ++i) cursorKey(331);
  EXPECT_EQ(ssCurCol, 4);
  EXPECT_EQ(ssFirstWindow.v.leftCol, 4);
}

TEST_F(SsModuleTest, TheKeyFunctionOnlyInAProcedureOutsideEntry) {
  calcPush();
  calcCellZero();
  EXPECT_EQ(ssCursorKeyFunction(), 0);
  EXPECT_EQ(calcTop->type, static_cast<uint32_t>(CV_ERROR));
  EXPECT_EQ(calcTop->v.err, 13);
  calcPop();
}

// ---- Windows picked by a click, scroll bars, repeated keys, the keys help ----------

namespace {

// Keys the reader hands out whether it waits or only looks ahead; the screen
// is kept as it was when the last one went out.
std::deque<int> moduleFedKeys;
int (*savedKeySource)(int);
Screen* lastKeyScreen;
int moduleFedKeySource(int wait) {
  if (moduleFedKeys.empty()) return wait ? KEY_ESCAPE : KEY_NONE;
  int k = moduleFedKeys.front();
  moduleFedKeys.pop_front();
  if (moduleFedKeys.empty() && lastKeyScreen) *lastKeyScreen = Screen();
  keyEvent = GioEvent{};
  keyEvent.code = k;
  keyEvent.source = EV_SRC_KEYBOARD;
  return k;
}

int displayChecks;
int countDisplayCheck() {
  ++displayChecks;
  return 1;
}

class SsCursorTest : public SsModuleTest {
 protected:
  int (*savedDisplayOn)() = nullptr;
  void SetUp() override {
    SsModuleTest::SetUp();
    keyReset();
    savedKeySource = keySource;
    keySource = moduleFedKeySource;
    moduleFedKeys.clear();
    lastKeyScreen = nullptr;
    savedDisplayOn = sbDisplayOn;
  }
  void TearDown() override {
    sbDisplayOn = savedDisplayOn;
    keySource = savedKeySource;
    moduleFedKeys.clear();
    lastKeyScreen = nullptr;
    keyReset();
    ssWindowsFree();
    scrMouse.present = 0;
    popupUpcallsReset();
    SsModuleTest::TearDown();
  }
  void view(int top, int left, int row, int col) {
    ssFirstWindow.v.topRow = static_cast<int16_t>(top);
    ssFirstWindow.v.leftCol = static_cast<int16_t>(left);
    ssWindowAttach(&ssFirstWindow, nullptr, 0);
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
  }
};

}  // namespace

TEST_F(SsCursorTest, HeldPageDownScrollsManyPagesWithOneRepaint) {
  int page = ssFirstWindow.lastRow - ssFirstWindow.v.topRow + 1;
  sbDisplayOn = countDisplayCheck;
  displayChecks = 0;
  ASSERT_EQ(cursorKey(337), 1);
  int once = displayChecks;
  EXPECT_EQ(ssCurRow, 1 + page);

  view(1, 1, 1, 1);
  moduleFedKeys = {337, 337, 337, 337, 'x'};
  displayChecks = 0;
  ASSERT_EQ(cursorKey(337), 1);
  EXPECT_EQ(ssCurRow, 1 + 5 * page);
  EXPECT_EQ(ssFirstWindow.v.topRow, 1 + 5 * page);
  EXPECT_EQ(displayChecks, once);
  // The different key after them is left for the next read.
  EXPECT_EQ(keyGet(), 'x');

  // A move that does not scroll takes no key ahead.
  moduleFedKeys = {336, 'y'};
  ASSERT_EQ(cursorKey(336), 1);
  EXPECT_EQ(ssCurRow, 2 + 5 * page);
  EXPECT_EQ(keyGet(), 336);
}

TEST_F(SsCursorTest, ARowScrolledInAtTheEdgeShowsWhatAWholeRepaintShows) {
  // Numbers down the first two columns, so every row on the screen differs.
  for (int r = 1; r <= 80; ++r) {
    ASSERT_EQ(ssCellStore(sheet, r, 1, r, nullptr, SK_NUMBER, 0, 0), 1);
    ASSERT_EQ(ssCellStore(sheet, r, 2, r * 10, nullptr, SK_NUMBER, 0, 0), 1);
  }
  auto window = [] {
    Screen s;
    std::vector<std::string> rows;
    for (int r = ssFirstWindow.firstScreenRow; r <= ssFirstWindow.lastScreenRow; ++r)
      rows.push_back(s.text(r, ssFirstWindow.firstScreenCol, ssFirstWindow.lastScreenCol));
    return rows;
  };
  int page = ssFirstWindow.lastRow - ssFirstWindow.v.topRow;
  struct Case {
    int key, top, row, repeats, toTop;
  } cases[] = {
      {336, 1, 1 + page, 0, 2},         // Down on the last row shown
      {336, 1, 1 + page, 3, 5},         // held: three more rows, one at a time
      {328, 20, 20, 0, 19},             // Up on the first row shown
  };
  for (const Case& c : cases) {
    view(c.top, 1, c.row, 2);
    ssRepaintAll();
    moduleFedKeys.assign(static_cast<size_t>(c.repeats), c.key);
    moduleFedKeys.push_back('x');
    ASSERT_EQ(cursorKey(c.key), 1);
    EXPECT_EQ(ssFirstWindow.v.topRow, c.toTop) << c.key;
    EXPECT_EQ(ssCurRow, c.row + c.toTop - c.top) << c.key;
    std::vector<std::string> scrolled = window();
    ssRepaintAll();
    EXPECT_EQ(scrolled, window()) << c.key << " " << c.repeats;
    EXPECT_EQ(keyGet(), 'x');
  }
}

TEST_F(SsCursorTest, ScrollBarEventsMoveTheViewAndKeepTheCursorOnTheScreen) {
  scrMouse.present = 1;
  sheet->view.framed = 1;
  ssWindowAttach(&ssFirstWindow, sheet, 0);
  ssPaintWindow(&ssFirstWindow);
  ASSERT_NE(ssFirstWindow.vScroll, nullptr);
  ASSERT_NE(ssFirstWindow.hScroll, nullptr);
  ssFirstWindow.hScroll->trackpos = 40;
  ssFirstWindow.vScroll->trackpos = 500;
  int page = ssFirstWindow.lastRow - ssFirstWindow.v.topRow + 1;
  int lastRow = ssFirstWindow.lastRow;
  int lastCol = ssFirstWindow.lastCol;
  struct Case {
    int event;
    int top, left, row, col;      // before
    int toTop, toLeft, toRow, toCol;
  } cases[] = {
      {0xF223, 1, 1, 5, 2, 2, 1, 6, 2},                          // a row down: the cursor stays on its screen row
      {0xF223, 1, 1, lastRow, 2, 2, 1, lastRow + 1, 2},          // on the bottom edge it steps on
      {0xF222, 10, 1, 15, 2, 9, 1, 14, 2},                        // a row up
      {0xF222, 1, 1, 1, 2, 1, 1, 1, 2},                           // at the top of the sheet: nothing
      {0xF221, 1, 1, 2, 2, 1, 2, 2, 3},                           // a column right
      {0xF220, 1, 5, 2, 5, 1, 4, 2, 4},                           // a column left from the left edge
      {0xF225, 1, 1, 2, 1, 1, 6, 2, 6},                           // five columns right
      {0xF227, 1, 1, 3, 2, 1 + page, 1, 3 + page, 2},             // a page down
      {0xF229, 1, 1, 3, 2, 1, 40, 3, 40},                         // the horizontal thumb
      {0xF22B, 1, 1, 3, 2, 1 + (500 - 3), 1, 500, 2},             // the vertical thumb: the view moves as far
  };
  for (const Case& c : cases) {
    view(c.top, c.left, c.row, c.col);
    int event = c.event - 0xF220;
    bool vertical = event == 2 || event == 3 || event == 6 || event == 7 || event >= 10;
    moduleBeeps = 0;
    int32_t saved = keyCurrent;
    keyCurrent = c.event;
    keyEvent = GioEvent{};
    keyEvent.code = c.event;
    keyEvent.window = vertical ? ssFirstWindow.vScroll : ssFirstWindow.hScroll;
    EXPECT_EQ(ssCursorKey(), 1) << std::hex << c.event;
    keyCurrent = saved;
    EXPECT_EQ(ssFirstWindow.v.topRow, c.toTop) << std::hex << c.event << std::dec << " " << c.row;
    EXPECT_EQ(ssFirstWindow.v.leftCol, c.toLeft) << std::hex << c.event << std::dec << " " << c.col;
    EXPECT_EQ(ssCurRow, c.toRow) << std::hex << c.event;
    EXPECT_EQ(ssCurCol, c.toCol) << std::hex << c.event;
    EXPECT_EQ(moduleBeeps, 0) << std::hex << c.event;
  }
  EXPECT_GT(lastCol, 6);
  // Another window's bar, or none: not this window's event.
  view(1, 1, 3, 2);
  keyEvent = GioEvent{};
  keyEvent.window = nullptr;
  EXPECT_EQ(cursorKey(0xF223), 0);
  EXPECT_EQ(ssCurRow, 3);
}

TEST_F(SsCursorTest, LinkedWindowsScrollByTheSameRowsAndColumns) {
  ssCurRow = 10;
  ASSERT_EQ(run(41, {0}), 1);
  SsWindow* second = ssFirstWindow.listNext;
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(run(36, windows({1, 2})), 1);
  int page = ssFirstWindow.lastRow - ssFirstWindow.v.topRow + 1;
  int top2 = second->v.topRow;
  ASSERT_GT(top2, 1);

  // Down a page: both move by it.
  view(1, 1, 1, 1);
  ASSERT_EQ(cursorKey(337), 1);
  EXPECT_EQ(ssFirstWindow.v.topRow, 1 + page);
  EXPECT_EQ(second->v.topRow, top2 + page);
  // A screenful of columns right: the same columns.
  ASSERT_EQ(cursorKey(372), 1);
  int cols = ssFirstWindow.v.leftCol - 1;
  EXPECT_GT(cols, 0);
  EXPECT_EQ(second->v.leftCol, 1 + cols);
  // A move inside the view scrolls nothing.
  ASSERT_EQ(cursorKey(336), 1);
  EXPECT_EQ(second->v.topRow, top2 + page);
  // Back to the first cell: the other window is held at row 1 and column 1.
  second->v.topRow = 3;
  ssWindowAttach(second, nullptr, 0);
  ASSERT_EQ(cursorKey(375), 1);
  EXPECT_EQ(ssFirstWindow.v.topRow, 1);
  EXPECT_EQ(second->v.topRow, 1);
  EXPECT_EQ(second->v.leftCol, 1);
  // Unlinked, it stays where it is.
  ASSERT_EQ(run(42, windows({2})), 1);
  ASSERT_EQ(cursorKey(337), 1);
  EXPECT_EQ(second->v.topRow, 1);
}

TEST_F(SsCursorTest, AClickInAnotherWindowMakesItCurrent) {
  // Windows 1 (top left), 3 (top right) and 2 (below); 2 and 3 linked; 2
  // shows another worksheet.
  ssCurRow = 10;
  ASSERT_EQ(run(41, {0}), 1);
  ssCurRow = 2;
  ssCurCol = 3;
  ASSERT_EQ(run(41, {1}), 1);
  ASSERT_EQ(run(36, windows({2, 3})), 1);
  SheetRec* other = ssTestSheet("other");
  SsWindow* second = ssWindowByNumber(2);
  ASSERT_NE(second, nullptr);
  ssWindowAttach(second, other, 0);
  second->v.curRow = 1;  // above its view: held inside it
  second->v.curCol = 2;
  int top2 = second->v.topRow;
  int bottom2 = second->lastScreenRow;

  // Below every window without a frame: none; in the current one: nothing
  // changes.
  second->v.framed = 0;
  struct Case {
    int row, col;
    int result;
  } misses[] = {{bottom2 + 1, 5, 0}, {1, 1, 1}};
  for (const auto& c : misses) {
    keyCurrent = 0xF200;
    keyEvent = GioEvent{};
    keyEvent.row = c.row;
    keyEvent.col = c.col;
    EXPECT_EQ(ssWindowPick(), c.result) << c.row;
    EXPECT_EQ(ssFirstWindow.windowNo, 1);
  }

  // A click on its frame picks it.
  second->v.framed = 1;
  ssCurRow = 4;
  ssCurCol = 2;
  ssLastGotoRow = 7;
  keyCurrent = 0xF200;
  keyEvent.row = bottom2 + 1;
  keyEvent.col = 5;
  ASSERT_EQ(ssWindowPick(), 1);
  EXPECT_EQ(ssFirstWindow.windowNo, 2);
  EXPECT_EQ(ssFirstWindow.sheet, other);
  EXPECT_EQ(ssCurSheet, other);
  EXPECT_EQ(ssCurRow, top2);
  EXPECT_EQ(ssCurCol, 2);
  EXPECT_EQ(ssLastGotoRow, -1);
  // The window left keeps its cursor; the list keeps its order of records.
  SsWindow* one = ssWindowByNumber(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one, second);
  EXPECT_EQ(one->v.curRow, 4);
  EXPECT_EQ(one->v.curCol, 2);
  EXPECT_EQ(ssWindowCount(), 3);
  // The ring of 2 and 3 follows the contents; window 1 is alone.
  SsWindow* three = ssWindowByNumber(3);
  EXPECT_EQ(ssFirstWindow.ringNext, three);
  EXPECT_EQ(three->ringNext, &ssFirstWindow);
  EXPECT_EQ(three->ringPrev, &ssFirstWindow);
  EXPECT_EQ(one->ringNext, one);
  EXPECT_EQ(one->ringPrev, one);

  // A click on a cell of window 1 through the cursor key: picked, and the
  // cursor goes to the clicked cell.
  one->v.framed = 0;
  int cellRow = one->firstScreenRow + one->v.colHeader + 2;
  keyEvent = GioEvent{};
  keyEvent.row = cellRow;
  keyEvent.col = one->firstCellCol;
  ASSERT_EQ(cursorKey(0xF200), 1);
  EXPECT_EQ(ssFirstWindow.windowNo, 1);
  EXPECT_EQ(ssCurSheet, sheet);
  EXPECT_EQ(ssCurRow, ssFirstWindow.v.topRow + 2);
  EXPECT_EQ(ssCurCol, ssFirstWindow.v.leftCol);

  // No window changes while one is zoomed.
  ssZoomed = 1;
  keyEvent.row = ssWindowByNumber(2)->firstScreenRow;
  keyEvent.col = ssWindowByNumber(2)->firstScreenCol;
  keyCurrent = 0xF200;
  EXPECT_EQ(ssWindowPick(), 0);
  EXPECT_EQ(ssFirstWindow.windowNo, 1);
  ssZoomed = 0;
}

TEST_F(SsCursorTest, KeysHelpTurnsItsPagesWithF2) {
  const int below = ScreenLayout[LAY_LAST_ROW];
  auto shown = [&](int row) {
    std::string t = lastKeyScreen->text(row, 1, ScreenLayout[LAY_COLUMNS]);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  auto text = [](int n) {
    const char* t = msgGetText(n, nullptr);
    return std::string(t ? t : "");
  };
  struct Case {
    int voice;
    int f2;      // F2 presses before the key that ends the help
    int title, first;
  } cases[] = {
      {0, 0, 1090, 1091}, {0, 1, 1090, 1093}, {0, 3, 1090, 1097}, {0, 4, 1090, 1091},
      {1, 6, 1356, 1369}, {1, 7, 1356, 1357},
  };
  for (const Case& c : cases) {
    popupUp.voiceOn = c.voice ? +[] { return 1; } : +[] { return 0; };
    Screen seen;
    lastKeyScreen = &seen;
    moduleFedKeys.assign(static_cast<size_t>(c.f2), 316);
    moduleFedKeys.push_back('q');
    ssKeyHelp();
    EXPECT_EQ(keyCurrent, 'q') << c.f2;
    ASSERT_FALSE(text(c.first).empty());
    EXPECT_EQ(shown(below + 1), text(c.first)) << c.voice << " " << c.f2;
    EXPECT_EQ(shown(below + 2), text(c.first + 1)) << c.voice << " " << c.f2;
    EXPECT_EQ(shown(below + 3), text(c.title)) << c.voice << " " << c.f2;
  }
}

// ---- What the windows show of the cursor and of run-on texts -------------------------

namespace {

// The colour attribute (background high, foreground low) of a screen cell,
// 1-based, as the cell grid holds it.
int cellColour(int row, int col) {
  GioCell cell = 0;
  GioCellRect r{col - 1, row - 1, col, row};
  gioCellsCopyOut(&cell, &r);
  return static_cast<int>(((cell >> 4) & 0xF0) | ((cell >> 16) & 0x0F));
}
int wantColour(int attr) {
  uint32_t cell = scrCellAttr(0, attr);
  return static_cast<int>(((cell >> 4) & 0xF0) | ((cell >> 16) & 0x0F));
}

// The screen row and column where a cell of the current window starts.
int screenRowOf(int row) {
  const SsWindow& w = ssFirstWindow;
  return w.firstScreenRow + w.v.colHeader + w.v.titleRows + row - w.v.topRow;
}

}  // namespace

// The current window draws its cursor cell in the cursor colour, and the
// status row shows the font entry of the cell under it; another window shows
// no cursor.
TEST_F(SsModuleTest, TheCursorCellShowsAndTheStatusRowNamesItsFont) {
  ASSERT_EQ(ssCellStore(sheet, 3, 2, 0, "abc", ssKindWithFont(SK_LABEL, 5), 0, 0), 1);
  ssCurRow = 3;
  ssCurCol = 2;
  ssRepaintAll();
  const SsWindow& w = ssFirstWindow;
  int row = screenRowOf(3), col = ssColScreenPos(&w, 2);
  ASSERT_NE(w.v.cursorColor, w.v.normColor);
  EXPECT_EQ(cellColour(row, col), wantColour(w.v.cursorColor));
  EXPECT_EQ(cellColour(row, col + ssColWidth(&w, 2) - 1), wantColour(w.v.cursorColor));
  EXPECT_NE(cellColour(row, ssColScreenPos(&w, 3)), wantColour(w.v.cursorColor));
  {
    Screen s;
    EXPECT_EQ(s.text(uiDescRow(), 33, 35), "5  ");
  }
  // On an empty cell the field is blank.
  ssCurCol = 4;
  ssRepaintAll();
  {
    Screen s;
    EXPECT_EQ(cellColour(row, ssColScreenPos(&w, 4)), wantColour(w.v.cursorColor));
    EXPECT_EQ(s.text(uiDescRow(), 33, 35), "   ");
  }
  // Split in two, both windows showing row 5: only the current window has
  // the cursor.
  ssCurRow = 10;
  ASSERT_EQ(run(41, {0}), 1);
  SsWindow* other = w.listNext;
  ASSERT_NE(other, nullptr);
  other->v.topRow = 5;
  ssWindowAttach(other, nullptr, 0);
  ssCurRow = 5;
  ssRepaintAll();
  int otherRow = other->firstScreenRow + other->v.colHeader;
  EXPECT_EQ(cellColour(screenRowOf(5), ssColScreenPos(&w, 4)), wantColour(w.v.cursorColor));
  EXPECT_NE(cellColour(otherRow, ssColScreenPos(other, 4)), wantColour(w.v.cursorColor));
}

// A label typed into a cell runs on into its empty neighbours at once; a
// number stored in the next column cuts it there and leaves nothing of it in
// the columns after.
TEST_F(SsModuleTest, AStoredLabelRunsOnAtOnceAndACellBesideItCutsIt) {
  const char* label = "twenty-four characters!!";
  ASSERT_EQ(std::strlen(label), 24u);
  ssRepaintAll();
  ssCurRow = 1;
  ssCurCol = 1;
  ASSERT_EQ(ssTestSetCell(SS_SET_LABEL, label), 1);
  const SsWindow& w = ssFirstWindow;
  int row = screenRowOf(1), col = w.firstCellCol;
  ASSERT_EQ(ssColWidth(&w, 1), 9);
  {
    Screen s;
    EXPECT_EQ(s.text(row, col, col + 26), std::string(label) + "   ");
  }
  ssCurCol = 2;
  ASSERT_EQ(ssTestSetCell(SS_SET_NUMBER, "7"), 1);
  Screen s;
  EXPECT_EQ(s.text(row, col, col + 8), "twenty-fo");
  EXPECT_EQ(s.text(row, col + 9, col + 17), "       7 ");  // the formatter's blank after it
  EXPECT_EQ(s.text(row, col + 18, col + 35), std::string(18, ' '));
}

// Erasing the run-on right of a cell blanks what a text further left showed
// there, up to the first cell with contents of its own, and paints nothing
// else.
TEST_F(SsModuleTest, EraseOverflowBlanksRunOnUpToACellOfItsOwn) {
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, "a label long enough for four columns", SK_LABEL, 0, 0), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 5, 9, nullptr, SK_NUMBER, 0, 0), 1);
  ssRepaintAll();
  const SsWindow& w = ssFirstWindow;
  int row = screenRowOf(1);
  std::string before;
  {
    Screen s;
    before = s.text(row, 1, 80);
  }
  ssEraseOverflow(sheet, 1, 2);
  Screen s;
  std::string after = s.text(row, 1, 80);
  int from = ssColScreenPos(&w, 3), upto = ssColScreenPos(&w, 5) - 1;
  EXPECT_EQ(after.substr(0, static_cast<size_t>(from - 1)), before.substr(0, static_cast<size_t>(from - 1)));
  EXPECT_EQ(after.substr(static_cast<size_t>(from - 1), static_cast<size_t>(upto - from + 1)),
            std::string(static_cast<size_t>(upto - from + 1), ' '));
  EXPECT_EQ(after.substr(static_cast<size_t>(upto)), before.substr(static_cast<size_t>(upto)));
  EXPECT_NE(before.substr(static_cast<size_t>(from - 1), 3), "   ");
}

// The frame's cells belong to the window: what another screen left there is
// blanked when the window is drawn with its frame, in the default look too.
TEST_F(SsModuleTest, TheFrameRowKeepsNothingOfAnotherScreen) {
  const SsWindow& w = ssFirstWindow;
  ASSERT_EQ(w.v.framed, 1);
  ASSERT_GE(w.firstScreenRow, 2);
  int top = w.firstScreenRow - 1;
  scrPutString("LEFT OVER TITLE", 0x07, top, 20);
  ssRepaintAll();
  Screen s;
  EXPECT_EQ(s.text(top, 20, 34).find("LEFT OVER"), std::string::npos) << s.text(top, 1, 80);
}

// ---- Dispatcher gaps ------------------------------------------------------------------

// Go to a cell right of the view: it becomes the first column shown; left of
// the view, the last column shown.
TEST_F(SsModuleTest, GoToMakesACellRightOfTheViewTheFirstColumn) {
  auto go = [this](const char* ref) {
    std::vector<uint8_t> p{CP_TEXT};
    p.insert(p.end(), ref, ref + std::strlen(ref) + 1);
    return run(200, p);
  };
  ASSERT_EQ(go("R40C30"), 1);
  EXPECT_EQ(ssCurRow, 40);
  EXPECT_EQ(ssCurCol, 30);
  EXPECT_EQ(ssFirstWindow.v.leftCol, 30);
  ASSERT_EQ(go("R40C20"), 1);
  EXPECT_EQ(ssCurCol, 20);
  EXPECT_EQ(ssFirstWindow.lastCol, 20);
  int left = ssFirstWindow.v.leftCol;
  ASSERT_EQ(go("R40C19"), 1);  // inside the view: the view stays
  EXPECT_EQ(ssFirstWindow.v.leftCol, left);
  EXPECT_EQ(ssCurCol, 19);
  EXPECT_EQ(go("nowhere"), 0);
  EXPECT_EQ(errors, std::vector<int>{2005});
}

// Commands that need current values recalculate a worksheet marked for it,
// also when no recalculation is under way yet.
TEST_F(SsModuleTest, CommandsThatNeedValuesRecalculateAMarkedWorksheet) {
  sheet->autoRecalc = 0;
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 2, nullptr, SK_NUMBER, 0, 0), 1);
  ASSERT_EQ(ssCellStore(sheet, 1, 2, 0, "R1C1*3", SK_FORMULA, 0, 0), 1);
  ASSERT_EQ(sheet->recalcNeeded, 1);
  ASSERT_EQ(sheet->calcPhase, 0);
  ssRecalcIfNeeded();
  EXPECT_EQ(sheet->calcPhase, 0);
  EXPECT_EQ(sheet->recalcNeeded, 0);
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 2))->result.num, 6);
  EXPECT_EQ(ssRangeSheet, sheet);
  EXPECT_EQ(ssRangeCol2, SS_COLS);
}

namespace {
int ranMenuProc, menuProcFlag;
}  // namespace

// A procedure that waits for the user in its pause loop: code 14 lets it go
// on and runs nothing, the tutorial is refused, and a recalculation runs to
// its end without looking at the keyboard.
TEST_F(SsModuleTest, APausedProcedureIsResumedNotRunAgain) {
  static std::vector<std::string> ran;
  ran.clear();
  superUp.pfRunProcedure = [](const char* name, int) {
    ran.push_back(name);
    return 1;
  };
  std::vector<uint8_t> file{CP_TEXT, 'x', 0, 0};
  pfPaused = 1;
  EXPECT_EQ(run(14, file), 1);
  EXPECT_EQ(pfPaused, 0);
  EXPECT_TRUE(ran.empty());
  pfPaused = 1;
  EXPECT_EQ(run(205, {}), 0);
  EXPECT_EQ(errors, std::vector<int>{35133});
  EXPECT_TRUE(ran.empty());
  // 203 while paused: a waiting key does not stop the recalculation.
  sheet->autoRecalc = 0;
  ASSERT_EQ(ssCellStore(sheet, 1, 1, 0, "2+2", SK_FORMULA, 0, 0), 1);
  keyUnget('k');
  EXPECT_EQ(run(203, {}), 1);
  EXPECT_EQ(sheet->calcPhase, 0);
  EXPECT_EQ(ssFormula(ssTestCell(sheet, 1, 1))->result.num, 4);
  keyUngetTake();
  pfPaused = 0;
  superUpcallsReset();
}

// 207 runs the procedure of the menu word just chosen, with the run mode of
// the start-up options, and asks for a repaint.
TEST_F(SsModuleTest, TheChosenMenuWordsProcedureRuns) {
  ranMenuProc = 0;
  ftiOpts.procFlag = 3;
  mnuUp.runMenuEntryProc = [](int flag) {
    ++ranMenuProc;
    menuProcFlag = flag;
  };
  superRepaint = 0;
  EXPECT_EQ(run(207, {}), 1);
  EXPECT_EQ(ranMenuProc, 1);
  EXPECT_EQ(menuProcFlag, 3);
  EXPECT_EQ(superRepaint, 1);
  EXPECT_EQ(moduleBeeps, 0);
  mnuUpcallsReset();
  ftiOpts.procFlag = 0;
}

// The message of a handed-over name too long to take has a number of its
// own: 2097 is the export commands' "cannot be created".
TEST_F(SsModuleTest, TheLongNameMessageKeepsOffTheExportsNumber) {
  EXPECT_NE(SS_MSG_PROC_TOO_LONG, 2097);
  const char* t = msgGetText(SS_MSG_PROC_TOO_LONG, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(std::string(t).find("too long"), std::string::npos);
  const char* at2097 = msgGetText(2097, nullptr);
  EXPECT_TRUE(!at2097 || std::string(at2097).find("procedure") == std::string::npos);
}

// While a procedure runs, its questions answer themselves the same way every
// time: a save on leaving that fails leaves the module running instead of
// asking again without end.
TEST_F(SsModuleTest, AFailedSaveInAProcedureCancelsTheLeave) {
  sheet->changed = 1;
  std::strcpy(sheet->name, "Untitled");
  static int saves;
  saves = 0;
  ssModuleCalls.save = [] {
    ++saves;
    return 0;
  };
  superUp.pfRunning = [] { return 1; };
  replies = {1, 1, 1, 1, 1};
  EXPECT_EQ(ssModuleLeave(), 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(superQuit, 0);
  EXPECT_EQ(ssCurSheet, sheet);
  superUpcallsReset();
}
