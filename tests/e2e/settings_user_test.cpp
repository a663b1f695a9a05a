// Preference and default sheets kept by an unprivileged user on an installation owned by
// root (folders 0755, files 0644): each sheet, changed from the main menu and
// kept with F10, is written only as the user's own copy in the settings
// folder (mode 0600) and holds the change; the installation's file stays byte
// for byte as it was. A second run opens the sheet and keeps it unchanged:
// the copy still holds the change, so the new run read the user's copy and
// not the installation's. The program runs as "nobody" (tests run as root in
// CI) through setpriv, headless, in a window and in a tmux pane (the tmux
// server runs as the tester, the program in its pane as "nobody").
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace settings_user_test {

namespace fs = std::filesystem;

std::string plain(const std::string& path) {
  std::string out;
  for (char c : e2eSlurp(path))
    if (c != '\r') out += c;
  return out;
}

std::string downs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "{Down}";
  return s + "\n{idle}\n";
}

const char* const kToComm = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";

struct Writer {
  const char* what;
  const char* file;   // in zqsys/ and in the user's settings folder
  std::string open;   // from the main menu to the sheet
  std::string change; // on the sheet, before F10
  const char* held;   // the changed item and its value in the kept file
};

const Writer kWriters[] = {
    {"screen preferences", "korveprf.def", "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\n{Down}{Enter}\n{idle}\n",
     "{Right}\n{idle}\n", "m[1]Description line\n2\n"},
    {"word processor preferences", "wppref.def", "{idle}\nw\n{idle}\n{Esc}\n{idle}\ns\n{idle}\nw\n{idle}\nc\n{idle}\n",
     downs(17) + "1.5\n{Enter}\n{idle}\n", "p[17]Line spacing in lines (1, 1.5, 2 ...)\nc 4\n1.5\n"},
    {"spreadsheet parameters", "ssparam.def", "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\ne\n{idle}\n",
     downs(16) + "{Right}\n{idle}\n", "m[18]Recalculate new worksheets automatically\n2\n"},
    {"communications preferences", "cmprefs.def", "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{F8}\n{idle}\n",
     "{Right}\n{idle}\n", "m[8]Show the connect clock on the status row\n2\n"},
    {"document presets", "wpdoc.def", "{idle}\nw\n{idle}\n{Esc}\n{idle}\ns\n{idle}\nn\n{idle}\n", "{Right}\n{idle}\n",
     "m[1]Footnotes\n2\n"},
    {"print options of new documents", "wpprint.def",
     "{idle}\nw\n{idle}\n{Esc}\n{idle}\nd\n{idle}\nh\n{idle}\ng\n{idle}\n", "Korve header\n{Enter}\n{idle}\n",
     "p[2]Header line 1\nc 80\nKorve header\n"},
    {"layout of new worksheets", "sslayout.def", "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\nd\n{idle}\n",
     "{Right}\n{idle}\n", "m[1]Calculation order\n2\n"},
    {"print settings of new worksheets", "ssprint.def",
     "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\ns\n{idle}\no\n{idle}\ns\n{idle}\nd\n{idle}\n", "{Right}\n{idle}\n",
     "m[14]Lines per inch\n2\n"},
    {"database parameters", "dbparam.def", "{idle}\nd\n{idle}\no\n{idle}\ns\n{idle}\n", "{Down}\n{idle}\n{Right}\n{idle}\n",
     "m[2]Buffers of the key index\n8\n"},
    {"key definitions", "vt100.key", std::string(kToComm) + "{Alt+x}\n{idle}\nkeys edit \"vt100\"\n{Enter}\n{idle}\n",
     "{Down}{Down}{Down}{Down}\n\"korve\"\n{Enter}\n{idle}\n", "\x05korve"},
    {"hardware preferences", "hdwpref.def", "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n",
     "{F6}\n{idle}\n{Enter}\n{idle}\n", "p[302]Printer key\nc 79\nCEPrint[lp]\n"},
};

// One run of the program as "nobody" in user's folder with keys; the exit status.
int runAsNobody(const E2eDir& inst, const E2eDir& user, const std::string& keys, E2eDisplay display, int xDisplay,
                const std::string& end = "{F10}\n{idle}\n{quit}\n") {
  return e2eRunAsNobody(inst, user, keys + end, display, xDisplay);
}

void keepEachSheet(E2eDisplay display, int xDisplay = 0) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.what);
    E2eDir inst, user;
    e2eCopyInstallation(inst);
    const std::string installedPath = inst.file(std::string("zqsys/") + w.file);
    const std::string installed = e2eSlurp(installedPath);
    ASSERT_FALSE(installed.empty());
    ASSERT_EQ(plain(installedPath).find(w.held), std::string::npos) << "already set in the installation";
    fs::permissions(inst.path, fs::perms(0755));
    fs::permissions(user.path, fs::perms(0777));
    EXPECT_EQ(runAsNobody(inst, user, w.open + w.change, display, xDisplay), 0) << e2eSlurp(user.file("err.txt"));
    const std::string own = user.file(std::string("config/korvelune/") + w.file);
    EXPECT_NE(plain(own).find(w.held), std::string::npos) << plain(own);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms(0600));
    EXPECT_EQ(e2eSlurp(installedPath), installed);
    EXPECT_FALSE(fs::exists(user.file(w.file))) << "written into the working folder";
    // A new run reads the user's copy: kept again unchanged, it still holds the change.
    EXPECT_EQ(runAsNobody(inst, user, w.open, display, xDisplay), 0) << e2eSlurp(user.file("err.txt"));
    EXPECT_NE(plain(own).find(w.held), std::string::npos) << plain(own);
    EXPECT_EQ(e2eSlurp(installedPath), installed);
  }
}

// The installation's key file named by its path: edited, the user's copy
// holds the change and the installation's file is as it was; deleted, the
// user's copy goes and the installation's stays.
TEST(SettingsUserRun, AKeyFileOfTheInstallationIsEditedAndDeletedAsTheUsersCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  E2eDir inst, user;
  e2eCopyInstallation(inst);
  const std::string installedPath = inst.file("zqsys/vt100.key"), own = user.file("config/korvelune/vt100.key");
  const std::string installed = e2eSlurp(installedPath);
  ASSERT_FALSE(installed.empty());
  fs::permissions(inst.path, fs::perms(0755));
  fs::permissions(user.path, fs::perms(0777));
  const std::string edit = std::string(kToComm) + "{Alt+x}\n{idle}\nkeys edit \"" + installedPath + "\"\n{Enter}\n{idle}\n" +
                           "{Down}{Down}{Down}{Down}\n\"korve\"\n{Enter}\n{idle}\n";
  EXPECT_EQ(runAsNobody(inst, user, edit, HEADLESS, 0), 0) << e2eSlurp(user.file("err.txt"));
  EXPECT_NE(e2eSlurp(own).find("\x05korve"), std::string::npos);
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms(0600));
  // The copy began as the installation's file: its texts are still there.
  EXPECT_NE(e2eSlurp(own).find("\x03\x1b[A"), std::string::npos);
  EXPECT_EQ(e2eSlurp(installedPath), installed);
  const std::string erase = std::string(kToComm) + "{Alt+x}\n{idle}\nkeys delete \"" + installedPath + "\"\n{Enter}\n{idle}\n";
  EXPECT_EQ(runAsNobody(inst, user, erase, HEADLESS, 0, "{quit}\n"), 0) << e2eSlurp(user.file("err.txt"));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(e2eSlurp(installedPath), installed);
}

// A modem of the installation's library changed and kept as a description
// file or in the user's library: the file lands in the working folder, the
// library in the home folder; the installation's library is as it was.
TEST(SettingsUserRun, AModemDefinitionIsKeptInTheUsersOwnPlaces) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  E2eDir inst, user;
  e2eCopyInstallation(inst);
  const std::string libraryPath = inst.file("resource/resource.srl");
  const std::string library = e2eSlurp(libraryPath);
  ASSERT_FALSE(library.empty());
  fs::permissions(inst.path, fs::perms(0755));
  fs::permissions(user.path, fs::perms(0777));
  const std::string change = std::string(kToComm) + "{Alt+x}\n{idle}\ndialup models\n{Enter}\n{idle}\ngeneric\n{idle}\n{Enter}\n{idle}\n"
                             "{Enter}\n{idle}\n{Down}\n{Down}\n{idle}\n\"KORVEOK\" 13\n{Enter}\n{idle}\n{F10}\n{idle}\n";
  EXPECT_EQ(runAsNobody(inst, user, change, HEADLESS, 0, "d\n{idle}\n{quit}\n"), 0)
      << e2eSlurp(user.file("err.txt"));
  EXPECT_NE(e2eSlurp(user.file("generic.mdv")).find("KORVEOK\r"), std::string::npos);
  fs::remove(user.file("generic.mdv"));
  EXPECT_EQ(runAsNobody(inst, user, change, HEADLESS, 0, "l\n{idle}\n{quit}\n"), 0)
      << e2eSlurp(user.file("err.txt"));
  EXPECT_NE(e2eSlurp(user.file("resource.lrl")).find("KORVEOK\r"), std::string::npos);
  EXPECT_EQ(e2eSlurp(libraryPath), library);
  EXPECT_FALSE(fs::exists(user.file("generic.mdv")));
}

TEST(SettingsUserRun, EachSheetIsKeptOnlyInTheUsersCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  keepEachSheet(HEADLESS);
}

TEST(SettingsUserRun, EachSheetIsKeptOnlyInTheUsersCopyInATerminal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  keepEachSheet(TMUX);
}

TEST(SettingsUserRun, EachSheetIsKeptOnlyInTheUsersCopyInAWindow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  keepEachSheet(WINDOW, x.display);
}

}  // namespace settings_user_test
