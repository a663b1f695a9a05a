// The worksheet file commands through the dispatcher: names and refusals of
// open, save and load, combining a loaded worksheet into the one on screen,
// close and rename, a save that fails half way, leaving the module, the
// start-up worksheet, recovery copies and the paper matched on a first load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "lang/expr/eval.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/sheet/files.h"
#include "ss/files/sheet/wsformat.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "ws_support.h"

namespace {


// ---- Names and refusals ---------------------------------------------------------

TEST_F(WsFileTest, BackupExtensionsAreRefusedBeforeAnyFileIsTouched) {
  number(1, 1, 1);
  for (const char* name : {"x.bws", "x.bsp"}) {
    SCOPED_TRACE(name);
    errors.clear();
    EXPECT_EQ(save(name), 0);
    EXPECT_EQ(errors, std::vector<int>{WS_MSG_BACKUP_NAME});
    EXPECT_FALSE(exists(at(name)));
    EXPECT_STREQ(ssCurSheet->name, "Untitled");
  }
  // The extension is told in its own case.
  errors.clear();
  EXPECT_EQ(save("x.BWS"), 1);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(exists(at("x.BWS")));
}

TEST_F(WsFileTest, OpenRefusesWhatTheTableSays) {
  fixture("plain.ws");
  put(at("notes.txt"), "just some text\n");
  struct Case {
    const char* what;
    const char* name;
    int message;
  } cases[] = {
      {"a name already open", "plain", WS_MSG_OPEN_ALREADY},
      {"a missing file", "missing", WS_MSG_NOT_FOUND},
      {"a text file", "notes.txt", WS_MSG_NOT_WORKSHEET},
      {"an empty name", "  ", WS_MSG_BAD_NAME},
  };
  ASSERT_EQ(load("plain"), 1);
  SheetRec* shown = ssCurSheet;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    EXPECT_EQ(load(c.name), 0);
    EXPECT_EQ(errors, std::vector<int>{c.message});
    EXPECT_EQ(ssCurSheet, shown);
    EXPECT_EQ(wsOpenSheets(), 1);
  }
}

TEST_F(WsFileTest, SavingUnderItsOwnNameAsksNothing) {
  number(1, 1, 4);
  ASSERT_EQ(save("own"), 1);
  EXPECT_TRUE(asked.empty());
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(ssSheetOpen(s->file.path, 0x32, nullptr), SO_OWN_FILE);
  number(1, 1, 5);
  ASSERT_EQ(save(), 1);
  ASSERT_EQ(save("own"), 1);  // the name typed is its own file
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(s->changed, 0);
}

TEST_F(WsFileTest, AReadOnlyFileLoadsWithANoticeAndIsNotSavedOver) {
  fixture("plain.ws");
  readOnlyPath = at("plain.ws");
  ASSERT_EQ(load("plain"), 1);
  EXPECT_EQ(notices, std::vector<int>{WS_MSG_READ_ONLY_LOADED});
  EXPECT_EQ(ssCurSheet->readOnly, 1);
  EXPECT_EQ(save(), 0);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_READ_ONLY_SAVE});
  EXPECT_EQ(prompts, std::vector<int>{WS_MSG_SAVE_OTHER});  // then another name is asked for
  EXPECT_EQ(get(at("plain.ws")), get(KORVE_TEST_DATA "/plain.ws"));
  // Without bit 0 of the mode a read-only file is not taken.
  ASSERT_EQ(run(53, {}), 1);
  errors.clear();
  EXPECT_EQ(load("plain", 0), 0);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_READ_ONLY});
}

TEST_F(WsFileTest, SavingOverAnotherFileAsksFirst) {
  fixture("plain.ws");
  const std::string old = get(at("plain.ws"));
  number(1, 1, 9);
  // Any reply but the first changes nothing.
  replies = {2};
  EXPECT_EQ(save("plain"), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"1080:plain.ws"});
  EXPECT_EQ(get(at("plain.ws")), old);
  EXPECT_STREQ(ssCurSheet->name, "Untitled");
  EXPECT_TRUE(errors.empty());
  // A file that opens only for reading: 2077 once the question is answered Yes.
  readOnlyPath = at("plain.ws");
  asked.clear();
  replies = {1};
  EXPECT_EQ(save("plain"), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"1080:plain.ws"});
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_READ_ONLY});
  EXPECT_EQ(get(at("plain.ws")), old);
  // Writable and answered Yes: replaced.
  readOnlyPath.clear();
  replies = {1};
  EXPECT_EQ(save("plain"), 1);
  EXPECT_STREQ(ssCurSheet->name, "plain");
  EXPECT_NE(get(at("plain.ws")), old);
}

// ---- Combining ------------------------------------------------------------------

class WsCombine : public WsFileTest {
 protected:
  SheetRec* target = nullptr;
  void SetUp() override {
    WsFileTest::SetUp();
    // The source file: 5, a text, a formula over the 5, saved and closed.
    number(1, 1, 5);
    label(1, 2, "t");
    formula(2, 1, "R1C1*2");
    ssCurSheet->calcPhase = 1;
    ssRecalc(1);
    ASSERT_EQ(save("src"), 1);
    ASSERT_EQ(run(53, {}), 1);
    target = ssCurSheet;
    ASSERT_STREQ(target->name, "Untitled");
    number(1, 1, 10);
    ssCurRow = ssCurCol = 1;
  }
  int combine(int op, const std::string& range, int row, int col, int mode = 0x0D) {
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
    return load("src", mode | op << 5, range);
  }
};

TEST_F(WsCombine, AddSubtractAndCopy) {
  ASSERT_EQ(combine(1, "R1C1", 1, 1), 1);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 1, 1), 15);  // 10 + 5
  ASSERT_EQ(combine(2, "R1C1", 3, 3), 1);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 3, 3), -5);  // into an empty cell
  ASSERT_EQ(combine(1, "R1C2", 4, 4), 1);
  EXPECT_EQ(ssTestCell(target, 4, 4), nullptr);  // a text takes no part in adding
  ASSERT_EQ(combine(0, "R1C2", 4, 4), 1);
  ASSERT_NE(ssTestCell(target, 4, 4), nullptr);
  EXPECT_STREQ(ssLabel(ssTestCell(target, 4, 4))->text, "t");
  // A formula copied moves its relative references with it.
  ASSERT_EQ(combine(0, "R2C1", 5, 3), 1);
  CellRec* f = ssTestCell(target, 5, 3);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->kind & SK_CONTENT, SK_FORMULA);
  EXPECT_EQ(ssTestUnparse(std::vector<uint8_t>(ssFormula(f)->tokens, ssFormula(f)->tokens + ssFormula(f)->tokenLength)),
            "R4C3*2");
  // A formula with a number adds its value.
  ASSERT_EQ(combine(1, "R2C1", 1, 1), 1);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 1, 1), 25);
  // Each time the source is closed again and the target stays current.
  EXPECT_EQ(wsOpenSheets(), 1);
  EXPECT_EQ(ssCurSheet, target);
  EXPECT_EQ(target->changed, 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WsCombine, ARangeTooBigForTheRoomIsCut) {
  int32_t before = target->cellCount;
  ASSERT_EQ(combine(0, "R1:2C1:2", 9999, 999), 1);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 9999, 999), 5);
  EXPECT_EQ(target->cellCount, before + 1);
  // The whole source without a range (bit 4).
  ASSERT_EQ(combine(0, "", 20, 1, 0x1D), 1);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 20, 1), 5);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 21, 1), 10);
}

TEST_F(WsCombine, IntoItselfAndIntoAProtectedWorksheet) {
  ASSERT_EQ(save("tgt"), 1);
  EXPECT_EQ(load("tgt", 0x0D, "R1C1"), 0);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_INTO_ITSELF});
  EXPECT_EQ(wsOpenSheets(), 1);
  errors.clear();
  target->protectOn = 1;
  replies = {2};
  EXPECT_EQ(combine(1, "R1C1", 1, 1), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"1265:"});
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 1, 1), 10);
  // Without bits 0, 2 and 3 all set nothing is asked.
  asked.clear();
  ASSERT_EQ(combine(1, "R1C1", 1, 1, 0x0C), 1);
  EXPECT_TRUE(asked.empty());
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 1, 1), 15);
  // A locked cell of a protected target is left alone.
  ssCellFetch(target, 1, 1);
  ssFetchCell->kind |= SK_LOCKED;
  replies = {1};
  ASSERT_EQ(combine(1, "R1C1", 1, 1), 1);
  EXPECT_DOUBLE_EQ(wsNumberAt(target, 1, 1), 15);
}

// ---- Close and rename ----------------------------------------------------------------

TEST_F(WsFileTest, ClosingAChangedWorksheetOffersToSaveIt) {
  number(1, 1, 1);
  ASSERT_EQ(save("alpha"), 1);
  const std::string saved = get(at("alpha.ws"));
  number(1, 1, 2);
  // The second reply closes it without saving.
  replies = {2};
  ASSERT_EQ(run(53, {}), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"1072:alpha"});
  EXPECT_EQ(get(at("alpha.ws")), saved);
  ASSERT_EQ(wsOpenSheets(), 1);
  EXPECT_STREQ(ssCurSheet->name, "Untitled");

  // The first saves it first; when that fails the worksheet stays open.
  ASSERT_EQ(load("alpha"), 1);
  number(1, 1, 3);
  wsEmitLimit = 1;
  replies = {1};
  ASSERT_EQ(run(53, {}), 1);
  EXPECT_STREQ(ssCurSheet->name, "alpha");
  EXPECT_EQ(get(at("alpha.ws")), saved);
  wsEmitLimit = 0;
  replies = {1};
  ASSERT_EQ(run(53, {}), 1);
  EXPECT_STREQ(ssCurSheet->name, "Untitled");
  EXPECT_NE(get(at("alpha.ws")), saved);
  // A worksheet named that is not open.
  errors.clear();
  std::vector<uint8_t> p{1};
  std::vector<uint8_t> t = text("gamma");
  p.insert(p.end(), t.begin(), t.end());
  EXPECT_EQ(run(53, p), 1);
  EXPECT_EQ(errors, std::vector<int>{WS_MSG_NOT_OPEN});
}

TEST_F(WsFileTest, ClosingAllLeavesOneEmptyDefaultNamedWorksheet) {
  number(1, 1, 1);
  ASSERT_EQ(save("one"), 1);
  SheetRec* two = ssTestSheet("two");
  SheetRec* three = ssTestSheet("three");
  two->changed = three->changed = 1;
  number(2, 2, 2);  // the current one changed too
  // Escape at the question changes nothing.
  std::vector<uint8_t> p{1};
  std::vector<uint8_t> t = text("ALL");
  p.insert(p.end(), t.begin(), t.end());
  ASSERT_EQ(run(53, p), 1);
  EXPECT_EQ(wsOpenSheets(), 3);
  replies = {1};
  ASSERT_EQ(run(53, p), 1);
  EXPECT_EQ(asked.back(), "1270:");
  ASSERT_EQ(wsOpenSheets(), 1);
  EXPECT_STREQ(ssSheetList->name, "Untitled");
  EXPECT_EQ(ssSheetList->cellCount, 0);
  EXPECT_EQ(ssCurSheet, ssSheetList);
  EXPECT_EQ(ssFirstWindow.sheet, ssSheetList);
  EXPECT_EQ(ssCurRow, 1);
  EXPECT_EQ(calcSheet, ssCurSheet);
}

TEST_F(WsFileTest, RenameBindsTheWorksheetToAnotherFile) {
  number(1, 1, 6);
  ASSERT_EQ(save("alpha"), 1);
  fixture("plain.ws");
  // An existing file: asked, and the worksheet marked to be saved there.
  replies = {1};
  ASSERT_EQ(run(69, text("plain")), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"1080:plain.ws"});
  EXPECT_STREQ(ssCurSheet->name, "plain");
  EXPECT_EQ(ssCurSheet->changed, 1);
  EXPECT_EQ(get(at("plain.ws")), get(KORVE_TEST_DATA "/plain.ws"));
  ASSERT_EQ(save(), 1);
  EXPECT_NE(get(at("plain.ws")), get(KORVE_TEST_DATA "/plain.ws"));
  // A new name: no question; the file is made by the next save.
  asked.clear();
  ASSERT_EQ(run(69, text("beta")), 1);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(exists(at("beta.ws")));
  ASSERT_EQ(save(), 1);
  EXPECT_TRUE(exists(at("beta.ws")));
  EXPECT_TRUE(exists(at("alpha.ws")));
}

// ---- A save that fails half way -----------------------------------------------------

TEST_F(WsFileTest, ASaveThatFailsLeavesTheOldFileAndAsksForAnotherName) {
  for (int r = 1; r <= 600; ++r) {
    number(r, 1, r);
    label(r, 2, "row");
  }
  ASSERT_EQ(save("big"), 1);
  const std::string old = get(at("big.ws"));
  number(1, 1, -1);
  wsEmitLimit = 1000;
  prompts.clear();
  EXPECT_EQ(save(), 0);
  EXPECT_EQ(get(at("big.ws")), old);
  EXPECT_EQ(ssCurSheet->changed, 1);
  EXPECT_EQ(prompts, std::vector<int>{WS_MSG_SAVE_OTHER});
  EXPECT_FALSE(exists(at("big.%ws")));
}

// ---- Leaving, start-up, recovery copies ------------------------------------------------

TEST_F(WsFileTest, LeavingSavesTheWorksheetsTheUserAgreesTo) {
  number(1, 1, 1);
  ASSERT_EQ(save("alpha"), 1);
  number(1, 1, 11);
  SheetRec* unnamed = ssSheetNew("Untitled", "untitled.bws");
  unnamed->changed = 1;
  std::strcpy(ssSaveName, "stale");  // nothing typed for another worksheet carries over
  replies = {1, 1};
  answers = {"alpha", "fresh"};
  superExitCode = 0;
  ASSERT_EQ(ssModuleLeave(), 1);
  EXPECT_EQ(prompts, (std::vector<int>{SS_MSG_SAVE_AS, WS_MSG_SAVE_NAME}));
  EXPECT_TRUE(exists(at("fresh.ws")));
  std::string alpha = get(at("alpha.ws"));
  std::vector<WsRec> recs = wsRecords(alpha);
  bool found = false;
  for (const WsRec& r : recs)
    if (r.kind == WS_NUMBER) found = memGetDouble(alpha.data() + r.at + 8) == 11.0;
  EXPECT_TRUE(found);
  EXPECT_FALSE(exists(at("stale.ws")));
}

TEST_F(WsFileTest, TheStartUpWorksheetLoadsFromTheCommandLineText) {
  fixture("plain.ws");
  std::strcpy(cmdLineBuffer, "plain");
  ASSERT_EQ(ssModuleCalls.load(), 1);
  EXPECT_EQ(cmdLineBuffer[0], 0);
  EXPECT_STREQ(ssCurSheet->name, "plain");
  EXPECT_EQ(ssFirstWindow.sheet, ssCurSheet);
  EXPECT_DOUBLE_EQ(wsNumberAt(ssCurSheet, 1, 1), 1.5);
}

TEST_F(WsFileTest, ARecoveryCopyHoldsTheChangesAndLeavesTheFile) {
  number(1, 1, 1);
  ASSERT_EQ(save("alpha"), 1);
  const std::string saved = get(at("alpha.ws"));
  number(1, 1, 77);
  testing::internal::CaptureStderr();
  ssShutdownStep(1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(get(at("alpha.ws")), saved);
  EXPECT_EQ(ssCurSheet->changed, 1);
  ASSERT_TRUE(exists(at("alpha.ws.save")));
  ASSERT_EQ(load("alpha.ws.save", 5), 1) << (errors.empty() ? 0 : errors[0]);
  EXPECT_DOUBLE_EQ(wsNumberAt(ssCurSheet, 1, 1), 77);
}

// The copy of a worksheet with a password is enciphered as its file is: the
// changed cells are not in it in clear, and the password opens it.
TEST_F(WsFileTest, ARecoveryCopyKeepsThePassword) {
  label(1, 1, "Hidden-words");
  keys("Blue42x\rBlue42x\r");
  ASSERT_EQ(run(70, {0}), 1);
  ASSERT_EQ(save("locked"), 1);
  label(1, 2, "Later-words");
  testing::internal::CaptureStderr();
  ssShutdownStep(1);
  testing::internal::GetCapturedStderr();
  std::string copy = get(at("locked.ws.save"));
  ASSERT_GT(wsHeaderLength(copy), 0u);
  EXPECT_EQ(copy.find("Hidden-words"), std::string::npos);
  EXPECT_EQ(copy.find("Later-words"), std::string::npos);
  EXPECT_EQ(copy.find("Blue42x"), std::string::npos);
  keys("Blue42x\r");
  ASSERT_EQ(load("locked.ws.save", 5), 1) << (errors.empty() ? 0 : errors[0]);
  CellRec* later = ssTestCell(ssCurSheet, 1, 2);
  ASSERT_NE(later, nullptr);
  EXPECT_STREQ(ssLabel(later)->text, "Later-words");
}

// ---- Paper ------------------------------------------------------------------------------

TEST_F(WsFileTest, AFirstLoadMatchesThePageSizeAgainstThePaperTable) {
  ASSERT_EQ(paperTableLoad(KORVE_BUILD_ROOT "/resource/kp_res.qrf"), 1);
  std::string f = get(KORVE_TEST_DATA "/plain.ws");
  size_t image = wsHeaderLength(f) + WS_IMAGE_AT;
  auto field = [&](int n, int v) {
    f[image + 2 * n] = static_cast<char>(v & 0xFF);
    f[image + 2 * n + 1] = static_cast<char>(v >> 8);
  };
  field(51, 11 * 720);  // a landscape Letter page
  field(52, 8 * 720 + 360);
  field(76, 0);
  put(at("paper.ws"), f);
  ASSERT_EQ(load("paper"), 1);
  SheetRec* s = ssCurSheet;
  EXPECT_EQ(s->newSheetMark, 1);     // field 76
  EXPECT_EQ(s->paperSet[0], 1);      // field 72: turned
  EXPECT_EQ(s->paperSet[2], 1);      // Letter
  EXPECT_EQ(s->paperSet[3], 0);      // not a custom size
  EXPECT_EQ(s->changed, 1);
  paperReset();
}

}  // namespace
