// System preferences: what applying each option does to the program, the
// collation table and the work folder, the installed korveprf.def, and the
// sheet: saving into the user's copy, Escape, a held copy, a failed save, and
// the collation-table list of both libraries.
#include "tests/common/keys.h"
#include "widgets/syspref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/bytes.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/reslib.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "lang/functions/prefs.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "syspref_support.h"

namespace {

namespace fs = std::filesystem;


std::string choice(int key, int value, const char* words = "Yes No") {
  return "m[" + std::to_string(key) + "]Option " + std::to_string(key) + "\n" + std::to_string(value) + "\n" + words +
         "\n";
}
std::string text(int key, const std::string& t) {
  return "p[" + std::to_string(key) + "]Option " + std::to_string(key) + "\nc 60\n" + t + "\n";
}
std::string sheet(const std::string& body) { return "hPreferences\n" + body + "$\n"; }

class SysPref : public PrefScreen {
 protected:
  // Builds the list from text and applies it; the list stays for TearDown.
  void apply(const std::string& body, int first) {
    optListFree(list, nullptr);
    list = build(sheet(body));
    ASSERT_NE(list, nullptr);
    sysPrefApply(list, first);
  }
};

TEST_F(SysPref, ChoicesSetTheSeparators) {
  struct Case {
    int option, value;
    char decimal, thousands;
  } cases[] = {
      {14, 1, '.', ','}, {14, 2, ',', ','}, {15, 1, '.', ','}, {15, 2, '.', '.'}, {15, 3, '.', ' '}, {15, 7, '.', ' '},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + "=" + std::to_string(c.value));
    fmtPrefsReset();
    apply(choice(c.option, c.value, "A B C"), 1);
    EXPECT_EQ(fmtPrefs.decimalSep, c.decimal);
    EXPECT_EQ(fmtPrefs.thousandsSep, c.thousands);
  }
}

TEST_F(SysPref, YesNoOptionsSetAndClearTheirFlagBits) {
  struct Case {
    int option;
    uint16_t bit;
  } cases[] = {{3, 0x4000}, {4, 0x8000}, {21, 0x20}, {22, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    sysPrefFlags = 0x0101;
    apply(choice(c.option, 1), 1);
    EXPECT_EQ(sysPrefFlags, 0x0101 | c.bit);
    sysPrefFlags = 0xFFFF;
    apply(choice(c.option, 2), 0);
    EXPECT_EQ(sysPrefFlags, 0xFFFF & ~c.bit);
  }
}

TEST_F(SysPref, FormatsSoundAndSwitches) {
  uiUpcallsReset();
  apply(choice(1, 2, "Shown Hidden") + choice(2, 2) + choice(7, 1, "12h 24h") + choice(8, 3, "a b c") +
            text(9, "dd.mm.yy") + text(12, "EUR") + choice(13, 1) + choice(16, 2, "Zero Error") + choice(23, 1) +
            choice(27, 2) + choice(29, 1) + choice(30, 2) + "u[31]0\n",
        1);
  EXPECT_EQ(prefDescLine, 0);
  EXPECT_EQ(SysSettings[SET_SOUND], 0);
  EXPECT_EQ(uiUp.setting(UI_SET_SOUND), 0);
  EXPECT_EQ(prefClock12, 1);
  EXPECT_EQ(prefDateOrder, 3);
  EXPECT_STREQ(fmtPrefs.datePattern[0], "dd.mm.yy");
  EXPECT_STREQ(fmtPrefs.currency, "EUR");
  EXPECT_EQ(fmtPrefs.currencyAfter, 1);
  EXPECT_EQ(sysPrefDivZeroError, 1);
  EXPECT_EQ(sysPrefCloseDocs, 1);
  EXPECT_EQ(sysPrefEdTabExpand, 0);
  EXPECT_EQ(sysPrefEdScrollMinimal, 1);
  EXPECT_EQ(sysPrefPrinterValue, 4);
  EXPECT_EQ(helpDisplayPref, 0);
  EXPECT_EQ(sysPrefHelpNoSave, 0);
  sysPrefInstall();
  EXPECT_EQ(fileCloseDocsPref(), 1);
  EXPECT_EQ(uiUp.descLineOn(), 0);
  uiUpcallsReset();
  fileUpcallsReset();
  ftiUpcallsReset();
}

// The expression language takes its date, currency and number settings from
// each application.
TEST_F(SysPref, TheLanguageFollowsEveryApplication) {
  langPrefsInstall();
  apply(choice(7, 1, "12h 24h") + choice(8, 1, "a b c") + text(10, "mm/dd/yy") + text(12, "kr") + choice(13, 1) +
            choice(14, 2, "Point Comma") + choice(16, 2, "Zero Error"),
        1);
  EXPECT_EQ(calcFnPrefs.timeForm, 1);
  EXPECT_EQ(calcFnPrefs.dateOrder, 1);
  EXPECT_STREQ(calcFnPrefs.datePattern[1], "mm/dd/yy");
  EXPECT_STREQ(calcFnPrefs.currency, "kr");
  EXPECT_EQ(calcFnPrefs.currencyPrefix, 0);
  EXPECT_EQ(mathDecimalSep, ',');
  EXPECT_EQ(calcDivZeroError, 1);
  apply(choice(14, 1, "Point Comma") + choice(16, 1, "Zero Error") + choice(13, 2), 0);
  EXPECT_EQ(mathDecimalSep, '.');
  EXPECT_EQ(calcDivZeroError, 0);
  EXPECT_EQ(calcFnPrefs.currencyPrefix, 1);
  calcFnEnvReset();
  fmtPrefsReset();
}

TEST_F(SysPref, TabWidthOnlyWithinTheEditorsRange) {
  struct Case {
    int value, width;
  } cases[] = {{8, 8}, {1, 1}, {0, 5}, {255, 255}, {256, 5}, {-3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    sysPrefEdTabWidth = 5;
    apply("p[28]Tab width\nn -10,300\n" + std::to_string(c.value) + "\n", 1);
    EXPECT_EQ(sysPrefEdTabWidth, c.width);
  }
}

TEST_F(SysPref, ProceduresFromTheirOptions) {
  superExitProc = static_cast<char*>(std::malloc(4));
  std::strcpy(superExitProc, "old");
  apply(text(20, "   ") + text(19, "startup"), 0);
  EXPECT_EQ(superExitProc, nullptr);
  EXPECT_EQ(superStartProc, nullptr);  // only at start-up
  apply(text(20, "closing") + text(19, "startup"), 1);
  ASSERT_NE(superExitProc, nullptr);
  EXPECT_STREQ(superExitProc, "closing");
  ASSERT_NE(superStartProc, nullptr);
  EXPECT_STREQ(superStartProc, "startup");
}

TEST_F(SysPref, CollationTableFromTheLibraries) {
  apply(text(24, ""), 1);
  EXPECT_STREQ(sysCollateName, "default.cct");
  EXPECT_TRUE(shown.empty());
  ASSERT_NE(strCollateTable, nullptr);

  // A later application reloads only a changed option.
  std::memset(strCollateTable, 0xAB, COLL_SIZE);
  apply(text(24, "  gone   table.cct "), 0);
  EXPECT_STREQ(sysCollateName, "default.cct");
  EXPECT_EQ(strCollateTable[COLL_RANK], 0xAB);
  list->opt_next->opt_changed = 1;
  sysPrefApply(list, 0);
  EXPECT_STREQ(sysCollateName, "gone table.cct");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, SYSPREF_MSG_COLLATE);
  EXPECT_EQ(shown[0].second, "gone table.cct");
  EXPECT_EQ(memGetShort(strCollateTable + COLL_DICT_SWITCH), 0);
  EXPECT_EQ(memGetShort(strCollateTable + COLL_COLLATE_SWITCH), 0);

  shown.clear();
  std::memset(strCollateTable, 0xAB, COLL_SIZE);
  apply(text(24, "DEFAULT.CCT"), 1);  // member names ignore case
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(strCollateTable[COLL_RANK], 0);
  EXPECT_EQ(memGetShort(strCollateTable + COLL_COLLATE_SWITCH), 0);
}

TEST_F(SysPref, WorkFolder) {
  fs::create_directories(dir / "mine");
  apply(text(18, (dir / "mine").string()), 1);
  std::string want = (dir / "mine").string() + "/";
  EXPECT_EQ(std::string(fileFolderTable[5]), want);
  EXPECT_EQ(std::string(fileFolderTable[0]), want);
  ASSERT_NE(sysFolders[5], nullptr);
  EXPECT_EQ(std::string(sysFolders[5]), want);
  EXPECT_TRUE(shown.empty());

  // Rejected at start-up: reported once the walk is done.
  apply(text(18, (dir / "missing").string()), 1);
  EXPECT_EQ(std::string(fileFolderTable[5]), want);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, SYSPREF_MSG_FOLDER);

  // Unchanged in a later application: not looked at again.
  shown.clear();
  apply(text(18, (dir / "missing").string()), 0);
  EXPECT_TRUE(shown.empty());
}

// The preferences the program installs: every option read, the program's
// defaults kept, the help display flag cleared.
TEST_F(SysPref, TheInstalledPreferences) {
  FileRec f{};
  f.handle = -1;
  list = optListLoad(KORVE_SOURCE_ROOT "/resources/startup/korveprf.def", &f, 1, FM_READ);
  fileClose(&f);
  ASSERT_NE(list, nullptr);
  for (int n = 1; n <= 31; ++n) {
    if (n == 17 || n == 25 || n == 26) continue;
    EXPECT_NE(optFind(list, n), nullptr) << n;
  }
  fmtPrefsReset();
  sysPrefApply(list, 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(helpDisplayPref, 0);
  EXPECT_STREQ(sysCollateName, "default.cct");
  EXPECT_EQ(prefDescLine, 1);
  EXPECT_EQ(SysSettings[SET_SOUND], 1);
  EXPECT_EQ(sysPrefFlags, 0);
  EXPECT_EQ(fmtPrefs.decimalSep, '.');
  EXPECT_EQ(fmtPrefs.thousandsSep, ',');
  EXPECT_STREQ(fmtPrefs.currency, "$");
  EXPECT_EQ(fmtPrefs.currencyAfter, 0);
  EXPECT_STREQ(fmtPrefs.datePattern[0], "d month yyyy");
  EXPECT_STREQ(fmtPrefs.datePattern[1], "dd/mm/yyyy");
  EXPECT_STREQ(fmtPrefs.datePattern[2], "yyyy-mm-dd");
  EXPECT_EQ(prefDateOrder, 2);
  EXPECT_EQ(prefClock12, 0);
  EXPECT_EQ(superExitProc, nullptr);
  EXPECT_EQ(superStartProc, nullptr);
  EXPECT_EQ(sysPrefEdTabWidth, 5);
  EXPECT_EQ(sysPrefDivZeroError, 0);
}

TEST_F(SysPref, ApplyingNeedsTheFile) {
  EXPECT_EQ(sysPrefEdit(1), 0);
  EXPECT_EQ(sysPrefEdit(0), 0);
  write(work() / "korveprf.def", sheet(choice(22, 1)));
  EXPECT_EQ(sysPrefEdit(1), 1);
  EXPECT_EQ(sysPrefFlags, 0x10);
}

// ---- The sheet ----

TEST_F(SysPref, F10SavesAndApplies) {
  const std::string installed = sheet(choice(2, 1) + text(20, ""));
  write(work() / "korveprf.def", installed);
  keys = {{SPACE, {}}, {F10, {}}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  EXPECT_EQ(SysSettings[SET_SOUND], 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(shown.empty());
  // Kept as the user's copy, closed to others; the file found is not written.
  std::string saved = read(own());
  EXPECT_NE(saved.find("m[2]Option 2\n2\nYes No\n"), std::string::npos) << saved;
  EXPECT_EQ(fs::status(own()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read(work() / "korveprf.def"), installed);
  EXPECT_EQ(sysPrefSheetActive, 0);
  SysSettings[SET_SOUND] = 1;
  // The next edit starts from the user's copy.
  keys = {{F10, {}}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  EXPECT_EQ(SysSettings[SET_SOUND], 0);
  SysSettings[SET_SOUND] = 1;
}

// The installation's file is the only one: Escape leaves no copy of the
// user's and applies nothing; F10 makes the user's copy and leaves the
// installation's file as it was; a user's copy another session holds is
// applied for this session only and stays as it was; a copy that cannot be
// written is reported.
class SysPrefOwn : public SysPref {
 protected:
  void SetUp() override {
    SysPref::SetUp();
    write(install() / "zqsys/korveprf.def", sheet(choice(2, 1)));
  }
};

TEST_F(SysPrefOwn, EscapeLeavesNoFileBehind) {
  keys = {{SPACE, {}}, {ESC, {}}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(fs::exists(own()));
  EXPECT_FALSE(fs::exists(data() / "korveprf.def"));
  EXPECT_EQ(SysSettings[SET_SOUND], 1);  // nothing applied
}

TEST_F(SysPrefOwn, F10WritesTheUsersCopy) {
  keys = {{SPACE, {}}, {F10, {}}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(asked.empty());
  std::string saved = read(own());
  EXPECT_NE(saved.find("m[2]Option 2\n2\nYes No\n$"), std::string::npos) << saved;
  EXPECT_EQ(read(install() / "zqsys/korveprf.def"), sheet(choice(2, 1)));
  EXPECT_FALSE(fs::exists(data() / "korveprf.def"));
  SysSettings[SET_SOUND] = 1;
}

TEST_F(SysPrefOwn, AHeldCopyAppliesForThisSessionOnly) {
  fs::create_directories(own().parent_path());
  write(own(), sheet(choice(2, 1)));
  multiUserMode = 1;
  fileUp.setting = [](int word) { return word == 0 ? 20 : word == 3 ? 5 : 0; };  // a short lock wait
  FileRec holder{};
  holder.handle = -1;
  std::snprintf(holder.path, sizeof holder.path, "%s", own().c_str());
  ASSERT_EQ(fileOpen(&holder, FM_READ), 1);
  keys = {{SPACE, {}}, {F10, {}}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  EXPECT_EQ(notices, (std::vector<int>{SYSPREF_MSG_NOT_KEPT}));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(SysSettings[SET_SOUND], 0);  // applied
  fileClose(&holder);
  fileUpcallsReset();
  EXPECT_EQ(read(own()), sheet(choice(2, 1)));
  SysSettings[SET_SOUND] = 1;
}

TEST_F(SysPrefOwn, AFailedSaveIsReported) {
  // A file where the settings folder should be: the copy cannot be made.
  keys = {{SPACE, {}}, {F10, [this] { write(config() / "korvelune", "not a folder"); }}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().first, SYSPREF_MSG_NOT_SAVED);
  EXPECT_EQ(read(install() / "zqsys/korveprf.def"), sheet(choice(2, 1)));
  SysSettings[SET_SOUND] = 1;
}

// F6 on the collation option lists the tables of both libraries by their
// descriptions; the one picked goes into the option and is loaded.
TEST_F(SysPref, F6ListsTheCollationTablesOfBothLibraries) {
  write(user() / "mine.txt", "collation on\nrank 65 3\ndescribe * \"Our own order\"\n");
  write(user() / "lib.txt", "mine.cct 15 collation mine.txt\n");
  ASSERT_TRUE(buildLibrary((user() / "lib.txt").string(), (user() / "resource.lrl").string()));
  resLibOpen();
  write(work() / "korveprf.def", sheet(text(24, "")));
  std::string screen;
  auto snap = [&screen] {
    for (int r = 1; r <= 25; ++r) screen += row(r) + "\n";
  };
  keys = {{F6, {}}, {ENTER, snap}, {F10, {}}};
  EXPECT_EQ(sysPrefEdit(0), 1);
  EXPECT_NE(screen.find("Our own order"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Plain character order"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Option 24"), std::string::npos) << screen;  // the list's title
  EXPECT_TRUE(shown.empty());
  std::string saved = read(own());
  EXPECT_NE(saved.find("p[24]Option 24\nc 60\nmine.cct\n"), std::string::npos) << saved;
  EXPECT_STREQ(sysCollateName, "mine.cct");
  EXPECT_EQ(memGetShort(strCollateTable + COLL_COLLATE_SWITCH), 1);
  EXPECT_EQ(strCollateTable[COLL_RANK + 65], 3);
}

TEST_F(SysPref, CollationTitles) {
  write(user() / "t.txt",
        "describe xx \"Other language\"\ndescribe en \"English words\"\ndescribe * \"Any language\"\n");
  write(user() / "n.txt", "collation off\n");
  write(user() / "lib.txt", "titled.cct 15 collation t.txt\nbare.cct 15 collation n.txt\n");
  ASSERT_TRUE(buildLibrary((user() / "lib.txt").string(), (user() / "resource.lrl").string()));
  resLibOpen();
  char out[80];
  sysPrefCollateTitle("bare.cct", out, sizeof out);
  EXPECT_STREQ(out, "bare.cct");
  sysPrefCollateTitle("titled.cct", out, sizeof out);
  // The first record for any language or ours (the language text's code).
  std::string got = out;
  EXPECT_TRUE(got == "English words" || got == "Any language") << got;
  sysPrefCollateTitle("nothing.cct", out, sizeof out);
  EXPECT_STREQ(out, "nothing.cct");
}

}  // namespace
