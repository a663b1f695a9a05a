// The lower layers connected in the running program, seen from outside: the
// command language's and the evaluator's messages on the message row, the
// wait for a file that another process holds, and a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run_support.h"
#include "tests/common/need_tool.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The row of the screen text that holds what, or "" (rows are lines).
std::string rowWith(const std::string& screen, const std::string& what) {
  size_t at = screen.find(what);
  if (at == std::string::npos) return "";
  size_t from = screen.rfind('\n', at);
  size_t to = screen.find('\n', at);
  return screen.substr(from == std::string::npos ? 0 : from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

// A copy of the build tree's installed data files, to change or lock.
void copyInstallation(const E2eDir& inst) {
  e2eCopyInstallation(inst);
}

// The user's own copy of the preferences file (the one the sheet opens for
// writing) in a settings folder under inst: its path.
std::string userPreferences(const E2eDir& inst) {
  fs::create_directories(inst.file("config/korvelune"));
  inst.write("config/korvelune/korveprf.def", slurp(inst.file("zqsys/korveprf.def")));
  return inst.file("config/korvelune/korveprf.def");
}

// Main menu, then System, then Preferences: the preferences sheet.
const char* const kToPreferences = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\n{Down}{Enter}\n";

TEST(WiringRun, AnUnknownStartCommandIsNamedAndTheMainMenuFollows) {
  E2eDir dir;
  std::string shown = dir.file("shown.txt");
  E2eResult r = e2eRun({"-anosuch"}, {}, "{idle}\n{dump " + shown + "}\n{Esc}\n{idle}\n{quit}\n", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = slurp(shown);
  // The message row (three rows above the last) carries the compiler's text.
  EXPECT_NE(rowWith(s, "That command is not known here"), "") << s;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
  EXPECT_EQ((s + r.err).find("Text missing"), std::string::npos) << s << r.err;
}

// An expression parameter is evaluated when the command reads it; a text that
// is no expression gives the evaluator's error, whose text is shown.
TEST(WiringRun, AnExpressionThatDoesNotCompileShowsItsError) {
  E2eDir dir;
  std::string shown = dir.file("shown.txt");
  E2eResult r = e2eRun({"-arun", "eval(\"1+\")", "in-memory"}, {},
                       "{idle}\n{dump " + shown + "}\n{Esc}\n{idle}\n{quit}\n", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = slurp(shown);
  EXPECT_NE(s.find("Invalid argument"), std::string::npos) << s;
  EXPECT_EQ((s + r.err + r.screen).find("Text missing"), std::string::npos) << s << r.err;
}

// Another process reads the user's preferences file: opening it for writing waits
// for its lock with message 32788 on the message row, and Escape ends the
// wait at once (the sheet then goes on without the file open for writing).
TEST(WiringRun, ALockedFileIsWaitedForAndEscapeEndsTheWait) {
  E2eDir inst;
  copyInstallation(inst);
  std::string waiting = inst.file("waiting.txt"), after = inst.file("after.txt");
  std::string keys = std::string(kToPreferences) + "{dump " + waiting + "}\n{Esc}\n{idle}\n{dump " + after + "}\n{quit}\n";
  const std::string own = userPreferences(inst);

  auto run = [&](bool locked) {
    int fd = -1;
    if (locked) {
      fd = open(own.c_str(), O_RDONLY);
      struct flock fl;
      std::memset(&fl, 0, sizeof fl);
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    }
    E2eResult r = e2eRun({}, {{"KORVE", inst.path}, {"XDG_CONFIG_HOME", inst.file("config")}}, keys, 30);
    if (fd >= 0) close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run(false);
  EXPECT_EQ(slurp(waiting).find("Waiting for the file"), std::string::npos);
  run(true);
  std::string w = slurp(waiting), a = slurp(after);
  EXPECT_NE(rowWith(w, "Waiting for the file to become free"), "") << w;
  EXPECT_EQ(a.find("Waiting for the file"), std::string::npos) << a;
  EXPECT_NE(a.find("Changes apply to this session only"), std::string::npos) << a;
  // The lock time-out is 5 seconds; Escape ends the wait long before. The two
  // screen dumps bracket the wait, so their write times measure it alone,
  // whatever the start-up of a busy machine costs.
  double waited = std::chrono::duration<double>(fs::last_write_time(after) - fs::last_write_time(waiting)).count();
  EXPECT_LT(waited, 4.0) << waited << " s from the waiting notice to the sheet";
}

// Another process holds the user's preferences file for itself: the open is refused
// and the program asks whether to try again (message 32786 with 32787);
// "c" cancels and the sheet goes on without the file open for writing.
TEST(WiringRun, ARefusedOpenAsksToTryAgain) {
  E2eDir inst;
  copyInstallation(inst);
  int fd = open(userPreferences(inst).c_str(), O_RDWR);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  std::string asked = inst.file("asked.txt"), after = inst.file("after.txt");
  std::string keys = std::string(kToPreferences) + "{idle}\n{dump " + asked + "}\nr\n{idle}\nc\n{idle}\n{dump " + after +
                     "}\n{quit}\n";
  E2eResult r = e2eRun({}, {{"KORVE", inst.path}, {"XDG_CONFIG_HOME", inst.file("config")}}, keys, 30);
  close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string a = slurp(asked), b = slurp(after);
  EXPECT_NE(rowWith(a, "The system refused opening korveprf.def. Retry or cancel?"), "") << a;
  EXPECT_EQ(b.find("Retry or cancel"), std::string::npos) << b;
  EXPECT_NE(b.find("Changes apply to this session only"), std::string::npos) << b;
}

// A disk that fills while the preferences are saved: with the program's files
// limited in size (the limit reaches it as a full disk, not as a signal) the
// save shows message 32786 with the full-disk reason.
TEST(WiringRun, AFullDiskIsReportedWhenSaving) {
  E2eDir inst;
  copyInstallation(inst);
  // Headings make the preferences file bigger than the limit; a screen
  // dump stays below it.
  std::string prefs = slurp(inst.file("zqsys/korveprf.def"));
  std::string pad;
  for (int i = 0; i < 80; ++i) pad += "hMore settings " + std::string(50, '-') + "\n";
  std::ofstream(inst.file("zqsys/korveprf.def"), std::ios::binary) << pad << prefs;
  std::string full = inst.file("full.txt");
  std::string keys = std::string(kToPreferences) + "{idle}\n{F10}\n{idle}\n{dump " + full + "}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{quit}\n";
  bool ran = false;
  E2eResult r = e2eRunLimited({}, {{"KORVE", inst.path}}, keys, 30, 4500, &ran);
  if (!ran) KORVE_MISSING("prlimit is not installed (package util-linux)");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string f = slurp(full);
  EXPECT_NE(rowWith(f, "The disk is full while writing"), "") << f;
  EXPECT_NE(f.find("Press any key to go on"), std::string::npos) << f;
}

// A system with no font the display can use: the base font cannot be
// selected, which is a critical error and ends the start with status 1.
TEST(WiringRun, NoUsableFontEndsTheStart) {
  E2eDir dir;
  dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir.path + "</cachedir></fontconfig>\n");
  E2eResult r = e2eRun({}, {{"FONTCONFIG_FILE", dir.file("fonts.conf")}}, "{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Critical Error: Unable to select default font"), std::string::npos) << r.err;
}

}  // namespace
