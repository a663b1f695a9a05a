// The later steps of first-time initialisation with the built shared overlay:
// the date names (and the calendar that writes and reads dates with them), the
// fixed texts, the trace stream, the start-up procedure and the two screen
// scroll bars, on a headless 80 x 25 screen.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "../common/scratch.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/strtab.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "platform/window.h"
#include "supervisor/keys/ask.h"
#include "supervisor/fti.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "ui_support.h"

namespace {

// Runs the later start-up steps against the built overlay on the headless screen. SetUp resets the
// supervisor state, loads the overlay, publishes it through ovSetShared and binds its string
// tables. The tests then call one step each and compare the globals it fills. TearDown has to undo
// this in order, because the tables point into the overlay's memory.
class FtiStart : public UiScreen {
 protected:
  void SetUp() override {
    UiScreen::SetUp();
    superStateReset();
    superLayoutFromScreen(80, 25);
    ftiReset();
    Overlay* shared = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
    // An ASSERT here leaves SetUp at once, before ovSetShared, so ovShared is set only when the
    // overlay was both opened and loaded.
    ASSERT_TRUE(ovOpen(shared, (std::string(KORVE_BUILD_ROOT) + "/zqsys/korve.qif").c_str()));
    ASSERT_TRUE(ovLoad(shared, 1));
    ovSetShared(shared);
    ASSERT_GE(ovBindStringTables(shared), 1);
  }
  void TearDown() override {
    ftiTraceClose();
    unsetenv("ZQDEBUGPF");
    // The tables are emptied before ftiDateNamesLoad runs again, since that call fills the date
    // lists from them; both must happen before ovFree.
    for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
    ftiDateNamesLoad();  // the lists empty again: nothing points at freed tables
    // The pointer is kept and ovShared cleared first, so the global does not refer to the overlay
    // while it is being freed. It is null when SetUp stopped early, hence the test before ovFree.
    Overlay* shared = ovShared;
    ovSetShared(nullptr);
    if (shared) ovFree(shared);
    memFree(&shared);
    // Still set only if a test stopped before ftiStartProcedure took the name and cleared the
    // pointer.
    memFree(&superStartProc);
    ftiReset();
    superUpcallsReset();
    superStateReset();
    sbScreenH = sbScreenV = nullptr;  // freed with every bar by the fixture
    UiScreen::TearDown();
  }
};

TEST_F(FtiStart, DateNamesComeFromTheTableAndTheCalendarUsesThem) {
  ftiDateNamesLoad();
  ASSERT_EQ(sysDateNamesLoaded, 1);
  EXPECT_STREQ(sysMonthNames[0], "");
  // Months count from 1, so entry 0 of the list stays empty. In the date table the full names sit
  // at 1 to 12, the weekdays at 13 to 19 and the short names at 21 to 32: March is entry 3 and its
  // short form entry 23.
  for (int m = 1; m <= 12; ++m) {
    EXPECT_STREQ(sysMonthNames[m], strTabName(&strTabDateNames, m)) << m;
    EXPECT_STREQ(sysShortMonthNames[m], strTabName(&strTabDateNames, 20 + m)) << m;
  }
  for (int d = 0; d < 7; ++d) EXPECT_STREQ(sysWeekdayNames[d], strTabName(&strTabDateNames, 13 + d)) << d;

  // The calendar writes and reads with the loaded lists ...
  std::strcpy(sysMonthNames[3], "Marzo");
  std::strcpy(sysShortMonthNames[3], "Mrz");
  // 12 March 2026 is a Thursday and its name is taken from index 4, so the weekday list starts
  // with Sunday at 0.
  std::strcpy(sysWeekdayNames[4], "Donnerstag");
  calcDt = CalcDateTime{2026, 3, 12, 0, 0, 0, 0};  // a Thursday
  char out[CALC_DATE_TEXT_MAX];
  calcFormatDate(out, "weekday d month yyyy");
  EXPECT_STREQ(out, "Donnerstag 12 Marzo 2026");
  // The text has "mrz" where the list has "Mrz": month names are matched without regard to case.
  ASSERT_TRUE(calcParseDateNamed("12 mrz 98"));
  EXPECT_EQ(calcDt.month, 3);
  // ... and its own English names only while the table is absent.
  for (const StrTabSlot& s : strTabSlots) *s.table = StrTable{};
  // Loading from an empty table also clears the lists, so the "Marzo" written above is gone and
  // the calendar falls back to "March".
  ftiDateNamesLoad();
  EXPECT_EQ(sysDateNamesLoaded, 0);
  EXPECT_STREQ(sysMonthNames[3], "");
  calcDt = CalcDateTime{2026, 3, 12, 0, 0, 0, 0};
  calcFormatDate(out, "month");
  EXPECT_STREQ(out, "March");
}

TEST_F(FtiStart, FixedTextsOfTheSharedOverlay) {
  // A value the overlay is not expected to hold, so the comparison below shows that ftiFixedTexts
  // wrote the letters. The expected texts are read from the same messages, which keeps the test
  // independent of the overlay's language.
  std::strcpy(askStdLetters, "??");
  ftiFixedTexts();
  EXPECT_STREQ(sysLangCode, msgGetText(FTI_MSG_LANG_CODE, nullptr));
  EXPECT_STREQ(askStdLetters, msgGetText(FTI_MSG_REPLY_LETTERS, nullptr));
  const char* ref = msgGetText(FTI_MSG_REF_LETTERS, nullptr);
  // One message carries both letters, the row letter first and the column letter second; the
  // length is checked before ref[1] is read.
  ASSERT_GE(std::strlen(ref), 2u);
  EXPECT_EQ(sysRefRowLetter, ref[0]);
  EXPECT_EQ(sysRefColLetter, ref[1]);
}

TEST_F(FtiStart, TheTraceStreamAppendsCreatesOrUsesStandardError) {
  Scratch dir;
  ftiTraceOpen();
  EXPECT_EQ(pfTraceStream, nullptr);  // no variable, no stream

  setenv("ZQDEBUGPF", "-", 1);
  ftiTraceOpen();
  EXPECT_EQ(pfTraceStream, stderr);
  ftiTraceClose();

  put(dir / "trace.txt", "kept\n");
  setenv("ZQDEBUGPF", (dir / "trace.txt").c_str(), 1);
  ftiTraceOpen();
  ASSERT_NE(pfTraceStream, nullptr);
  // The line may wait in the stream's buffer, so the stream is closed before the file is read
  // back.
  std::fputs("added\n", pfTraceStream);
  ftiTraceClose();
  EXPECT_EQ(get(dir / "trace.txt"), "kept\nadded\n");

  setenv("ZQDEBUGPF", (dir / "new.txt").c_str(), 1);
  ftiTraceOpen();
  ASSERT_NE(pfTraceStream, nullptr);
  ftiTraceClose();
  EXPECT_TRUE(exists(dir / "new.txt"));

  // The parent folder does not exist, so the file cannot be created. The stream then stays null;
  // standard error is used only when asked for with "-".
  setenv("ZQDEBUGPF", (dir / "no/such/folder.txt").c_str(), 1);
  ftiTraceOpen();
  EXPECT_EQ(pfTraceStream, nullptr);
}

// The start-up procedure's stand-in: records its call, sets the exit code.
int procExitCode;
std::string procName;
int procFlags = -1;
int menuStarts;
int fakeRun(const char* name, int flags) {
  procName = name ? name : "";
  procFlags = flags;
  superExitCode = static_cast<int16_t>(procExitCode);
  return 1;
}
// Counts only calls with 1, the value that starts the menu; a call with another value leaves
// menuStarts alone.
void fakeMainMenu(int start) {
  if (start == 1) ++menuStarts;
}

// ftiStartProcedure uses up superStartProc in each case, even a blank one. When a name is given,
// the main menu is started once and the procedure runs with ftiOpts.procFlag. Exit code 2 then
// switches superModule from 1 to 2 and drops the start texts meant for the first module; 0 keeps
// both. In the blank case the exit code 2 never reaches superExitCode, because fakeRun is not
// called.
TEST_F(FtiStart, TheStartProcedureMayChooseTheModule) {
  superUp.pfRunProcedure = fakeRun;
  superUp.mainMenuStart = fakeMainMenu;
  struct Case {
    const char* proc;
    int exitCode;
    int ran;
    int module;      // superModule afterwards
    bool textsKept;  // the command line's start texts
  } cases[] = {
      {"begin.rf0", 2, 1, 2, false},  // the word processor instead of the spreadsheet
      {"begin.rf0", 0, 1, 1, true},
      {"   ", 2, 0, 1, true},         // blank: nothing runs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.proc) + " " + std::to_string(c.exitCode));
    procName.clear();
    procFlags = -1;
    menuStarts = 0;
    procExitCode = c.exitCode;
    superModule = 1;
    ftiOpts.procFlag = 1;
    // Heap copies, since ftiStartProcedure may free them; those it keeps are freed at the end of
    // the loop.
    sysStartCommand = ftiStrDup("file load x");
    sysStartProcFile = ftiStrDup("p.rf1");
    superStartProc = ftiStrDup(c.proc);
    ftiStartProcedure();
    EXPECT_EQ(superStartProc, nullptr);
    EXPECT_EQ(menuStarts, c.ran);
    EXPECT_EQ(procName, c.ran ? c.proc : "");
    if (c.ran) {
      EXPECT_EQ(procFlags, 1);
    }
    EXPECT_EQ(superModule, c.module);
    if (c.textsKept) {
      ASSERT_NE(sysStartCommand, nullptr);
      EXPECT_STREQ(sysStartCommand, "file load x");
      ASSERT_NE(sysStartProcFile, nullptr);
      EXPECT_STREQ(sysStartProcFile, "p.rf1");
    } else {
      EXPECT_EQ(sysStartCommand, nullptr);
      EXPECT_EQ(sysStartProcFile, nullptr);
    }
    memFree(&sysStartCommand);
    memFree(&sysStartProcFile);
  }
}

TEST_F(FtiStart, AStartProcedureEndingWith9999EndsTheProgram) {
  // The threadsafe style starts the test program anew for the child, which goes through SetUp
  // itself instead of continuing from a fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in the child, so its changes to superUp do not reach this process. If
  // ftiStartProcedure returned, the status would be 5 and the expected 0 would not match.
  EXPECT_EXIT(
      {
        superUp.pfRunProcedure = fakeRun;
        procExitCode = SUPER_EXIT_END;
        superStartProc = ftiStrDup("bye.rf0");
        ftiStartProcedure();
        std::exit(5);  // not reached
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FtiStart, ScreenScrollBarsPanTheScreen) {
  ASSERT_TRUE(scrMouse.present);
  // The bars cover a visible part of 60 columns and 20 lines of the 80 x 25 screen. Their lengths
  // are that part times the cell size. The ranges differ by one in their rule: 80 - 60 + 1 = 21
  // across, but 25 - 20 = 5 down.
  ftiScreenBars(60, 20);
  ASSERT_NE(sbScreenH, nullptr);
  ASSERT_NE(sbScreenV, nullptr);
  EXPECT_EQ(sbScreenH->horizontal, 1);
  EXPECT_EQ(sbScreenH->maximum, 80 - 60 + 1);
  EXPECT_EQ(sbScreenH->position, 0);
  EXPECT_EQ(sbScreenH->width, 60 * gioCurrent->cellwidth);
  EXPECT_EQ(sbScreenH->colour, scrColorRoles[ROLE_EDITING]);
  EXPECT_EQ(sbScreenV->horizontal, 0);
  EXPECT_EQ(sbScreenV->maximum, 25 - 20);
  EXPECT_EQ(sbScreenV->height, 20 * gioCurrent->cellheight);
  EXPECT_EQ(sbScreenV->colour, scrColorRoles[ROLE_EDITING]);
}

}  // namespace
