// Printers as the system's spooler and the user's settings give them: every
// queue name lpstat lists is chosen and printed to with lp as it is (the
// system printer always first in the list, a name with a control character
// refused by its escaped name); the system printer stays there beside a
// device of the user's own; a spooler that does not answer holds nothing up;
// a damaged settings file of the user's is set aside instead of stopping
// the start. The spooler is a fake pair first on the PATH: lpstat answers
// from a script, lp records its arguments and keeps the job.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace print_queues_test {

namespace fs = std::filesystem;

// From the main menu to the system menu, and from there to the files menu.
const char kToSystem[] = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\n";

// A spooler in dir/spool that anyone may run: lpstat lists the queues
// given (the first the default; lpstat -e first touches dir/lpstat.ran),
// and lp adds its arguments to dir/lp.args, one a line, and keeps each job
// as dir/lpN.ps. lpstatBody, when given, is the whole of lpstat instead.
std::string pqSpooler(const E2eDir& dir, const std::vector<std::string>& queues, const std::string& lpstatBody = "") {
  fs::create_directories(dir.file("spool"));
  std::string list;
  for (const std::string& q : queues) {
    for (unsigned char c : q) {
      char oct[8];
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      list += oct;
    }
    list += "\\n";
  }
  std::ofstream(dir.file("spool/lpstat"))
      << "#!/bin/sh\n"
      << (lpstatBody.empty() ? "case \"$1\" in\n-e) touch '" + dir.file("lpstat.ran") + "'; printf '" + list +
                                   "' ;;\n-d) echo 'system default destination: " + (queues.empty() ? "" : queues[0]) +
                                   "' ;;\n*) exit 1 ;;\nesac\n"
                             : lpstatBody);
  std::ofstream(dir.file("spool/lp")) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << dir.file("lp.args") << "'\n"
                                      << "for a; do last=$a; done\nn=1\nwhile [ -e '" << dir.path
                                      << "/lp'$n.ps ]; do n=$((n+1)); done\ncat \"$last\" > '" << dir.path << "/lp'$n.ps\n";
  for (const char* f : {"spool/lpstat", "spool/lp"}) fs::permissions(dir.file(f), fs::perms(0755));
  fs::permissions(dir.file("spool"), fs::perms(0755));
  return dir.file("spool");
}

// The recorded calls of lp: each its arguments before the job's file.
std::vector<std::vector<std::string>> pqCalls(const E2eDir& dir) {
  std::vector<std::vector<std::string>> calls(1);
  const std::vector<std::string> lines = e2eLines(e2eSlurp(dir.file("lp.args")));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "--" && i + 1 < lines.size()) {
      calls.back().push_back("--");
      calls.emplace_back();
      ++i;  // the job's file
    } else {
      calls.back().push_back(lines[i]);
    }
  }
  calls.pop_back();
  return calls;
}

// The entries of the printer list on a screen, in order: the text between
// the list window's frame (inside the sheet's, so the third bar of a row
// ends it), without the pointer before the current one.
std::vector<std::string> pqEntries(const std::string& screen) {
  const std::string bar = "\u2551", pointer = "\u2550\u2550\u25ba";
  std::vector<std::string> entries;
  for (const std::string& row : e2eLines(screen)) {
    size_t a = row.find(bar);
    if (a != std::string::npos) a = row.find(bar, a + bar.size());
    if (a == std::string::npos) continue;
    std::string entry = row.substr(a + bar.size());
    const size_t end = entry.find(bar);
    if (end == std::string::npos) continue;
    entry = entry.substr(0, end);
    const size_t p = entry.find(pointer);
    if (p != std::string::npos) entry = entry.substr(p + pointer.size());
    const size_t from = entry.find_first_not_of(' '), to = entry.find_last_not_of(' ');
    if (from != std::string::npos) entries.push_back(entry.substr(from, to - from + 1));
  }
  return entries;
}

// A queue name longer than the sheet's printer field.
const std::string kPqLong = "long-" + std::string(95, 'q');

// The queue names of the first acceptance: the default, names holding the
// characters a list or a key once split at, a UTF-8 one, one longer than the
// sheet's field, and one with an escape sequence, which is listed but never
// printed to.
const std::vector<std::string> kPqQueues = {"office", "q[br]acket", "q,comma", "q.dot", "caf\xC3\xA9", kPqLong,
                                            "bad\x1B[31mred"};

// Choosing each queue in turn from the list and printing a text file from
// the files menu, as "nobody" on an installation owned by root, in the
// display given; the checks of what lp was given and what was left.
void pqEveryQueueAsNobody(E2eDisplay display, int xDisplay) {
  E2eDir inst, user;
  e2eCopyInstallation(inst);
  fs::permissions(inst.path, fs::perms(0755));
  fs::permissions(user.path, fs::perms(0777));
  const std::string spool = pqSpooler(user, kPqQueues);
  fs::create_directories(user.file("work"));
  fs::permissions(user.file("work"), fs::perms(0777));
  user.write("a.txt", "a line to print\n");
  const std::string installed = e2eSlurp(inst.file("zqsys/hdwpref.def"));
  // The list is shown once; then each queue (the list's entries after the
  // system printer) is chosen, kept with F10 and printed to, back to the
  // sheet each time.
  std::string keys = std::string(kToSystem) + "h\n{idle}\n{F6}\n{idle}\n{dump " + user.file("list.txt") + "}\n";
  for (size_t i = 1; i <= kPqQueues.size(); ++i) {
    if (i > 1) keys += "{F6}\n{idle}\n";
    keys += "{Home}" + e2eRepeat("{Down}", static_cast<int>(i)) + "{Enter}\n{idle}\n{F10}\n{idle}\n{Down}{Enter}\n{idle}\np\n{idle}\n" +
            user.file("a.txt") + "\n{Enter}\n{idle}\n";
    if (i < kPqQueues.size()) keys += "{Esc}\n{idle}\n{Up}{Enter}\n{idle}\nh\n{idle}\n";
  }
  keys += "{dump " + user.file("refused.txt") + "}\n{quit}\n";
  EXPECT_EQ(e2eRunAsNobody(inst, user, keys, display, xDisplay, {user.file("work"), spool, {}}), 0)
      << e2eSlurp(user.file("err.txt"));
  // The list: the system printer first, then each queue once.
  std::vector<std::string> entries = pqEntries(e2eSlurp(user.file("list.txt")));
  const std::vector<std::string> want = {"CEPrint Connected to lp",
                                         "office Connected to lp:office",
                                         "q[br]acket Connected to lp:q[br]acket",
                                         "q,comma Connected to lp:q,comma",
                                         "q.dot Connected to lp:q.dot",
                                         "caf\xC3\xA9 Connected to lp:caf\xC3\xA9",
                                         kPqLong + " Connected to lp:" + kPqLong,
                                         "bad\\x1B[31mred Connected to lp:bad\\x1B[31mred"};
  // The long entry is as wide as the list's window: its start is shown.
  ASSERT_EQ(entries.size(), want.size()) << e2eSlurp(user.file("list.txt"));
  EXPECT_EQ(want[6].compare(0, entries[6].size(), entries[6]), 0) << entries[6];
  entries[6] = want[6];
  EXPECT_EQ(entries, want) << e2eSlurp(user.file("list.txt"));
  // lp got every sound name as its own argument, byte for byte.
  std::vector<std::vector<std::string>> calls;
  for (size_t i = 0; i + 1 < kPqQueues.size(); ++i) calls.push_back({"-d", kPqQueues[i], "--"});
  EXPECT_EQ(pqCalls(user), calls) << e2eSlurp(user.file("lp.args"));
  EXPECT_NE(e2eSlurp(user.file("lp1.ps")).find("(a line to print) s"), std::string::npos);
  // The escape sequence's name: refused by its escaped name, nothing spooled.
  EXPECT_NE(e2eSlurp(user.file("refused.txt")).find("The printer file lp:bad\\x1B[31mred could not be opened"),
            std::string::npos)
      << e2eSlurp(user.file("refused.txt"));
  // No job was written into a file named after a queue, anywhere the
  // program could write; the installation is as it was.
  EXPECT_TRUE(fs::is_empty(user.file("work")));
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/hdwpref.def")), installed);
}

TEST(PrintQueues, EveryQueueNameIsPrintedToAsTheSpoolerGaveIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) KORVE_MISSING("util-linux");
  {
    SCOPED_TRACE("headless");
    pqEveryQueueAsNobody(HEADLESS, 0);
  }
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  {
    SCOPED_TRACE("tmux");
    pqEveryQueueAsNobody(TMUX, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  SCOPED_TRACE("window");
  pqEveryQueueAsNobody(WINDOW, x.display);
}

// The environment of a run in a fresh home: the installation, the user's
// settings folder beside it, the spooler first on the PATH.
std::map<std::string, std::string> pqEnv(const E2eDir& dir, const std::string& spool) {
  const char* path = std::getenv("PATH");
  return {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}, {"HOME", dir.path},
          {"PATH", spool + ":" + (path ? path : "/usr/bin:/bin")}};
}

// Files Print of a.txt from the main menu.
std::string pqPrintKeys(const E2eDir& dir) {
  return "{idle}\n" + e2eRepeat("{Down}", 5) + "{Enter}\n{idle}\np\n{idle}\n" + dir.file("a.txt") + "\n{Enter}\n{idle}\n";
}

// A printer of the user's own in korve.ini does not take the system
// printer's place: without a choice, Files Print goes to the spooler's
// default queue; the list holds both, the system printer first.
TEST(PrintQueues, TheSystemPrinterStaysBesideADeviceOfTheUsersOwn) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  const std::string spool = pqSpooler(dir, {});
  fs::create_directories(dir.file("config/korvelune"));
  std::ofstream(dir.file("config/korvelune/korve.ini")) << "[devices]\nLaser=pcl300," << dir.file("laser.prn") << "\n";
  dir.write("a.txt", "a line to print\n");
  const std::string keys = pqPrintKeys(dir) + "{Esc}\n{idle}\n{Up}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{dump " +
                           dir.file("list.txt") + "}\n{quit}\n";
  const E2eResult run = e2eRun({}, pqEnv(dir, spool), keys, 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(pqCalls(dir), (std::vector<std::vector<std::string>>{{"--"}})) << e2eSlurp(dir.file("lp.args"));
  EXPECT_NE(e2eSlurp(dir.file("lp1.ps")).find("(a line to print) s"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("laser.prn")));
  EXPECT_EQ(pqEntries(e2eSlurp(dir.file("list.txt"))),
            (std::vector<std::string>{"CEPrint Connected to lp", "Laser Connected to " + dir.file("laser.prn")}))
      << e2eSlurp(dir.file("list.txt"));
}

// A settings file of the user's that is cut short inside a record (the
// hardware preferences in the middle of the paper option, the font map
// inside its printer's record): the program starts, names the file, goes
// on with the installation's settings (printing to the system printer) and
// keeps the damaged copy beside as NAME.bad.
TEST(PrintQueues, ADamagedSettingsFileIsSetAsideAndTheStartGoesOn) {
  for (const char* name : {"hdwpref.def", "fontmap.def"}) {
    SCOPED_TRACE(name);
    E2eDir dir;
    e2eCopyInstallation(dir);
    const std::string spool = pqSpooler(dir, {});
    fs::create_directories(dir.file("config/korvelune"));
    const std::string whole = e2eSlurp(dir.file("zqsys/hdwpref.def"));
    const std::string cut = std::string(name) == "hdwpref.def" ? whole.substr(0, whole.find("p[317]") + 10)
                                                               : "u[999] \"CEPrint\" \"Courier 12\"\nx[5]Printer fo";
    dir.write(std::string("config/korvelune/") + name, cut);
    dir.write("a.txt", "a line to print\n");
    // The message waits for a key before the main menu takes the keys.
    const std::string keys = "{idle}\n{dump " + dir.file("start.txt") + "}\n{Enter}\n" + pqPrintKeys(dir) + "{quit}\n";
    const E2eResult run = e2eRun({}, pqEnv(dir, spool), keys, 60);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(e2eSlurp(dir.file("start.txt")).find(std::string("Unreadable ") + name + " renamed " + name + ".bad"),
              std::string::npos)
        << e2eSlurp(dir.file("start.txt"));
    EXPECT_EQ(pqCalls(dir), (std::vector<std::vector<std::string>>{{"--"}})) << e2eSlurp(dir.file("lp.args"));
    EXPECT_EQ(e2eSlurp(dir.file(std::string("config/korvelune/") + name + ".bad")), cut);
    EXPECT_FALSE(fs::exists(dir.file(std::string("config/korvelune/") + name)));
  }
}

// A queue chosen, then a spooler that does not answer: the start loads the
// queue from the kept choice without asking the spooler, and prints to it;
// the printer list gives the spooler a few seconds, says it did not answer,
// and still holds the system printer and the configured devices.
TEST(PrintQueues, ASpoolerThatDoesNotAnswerHoldsNothingUp) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::string spool = pqSpooler(dir, {"office", "Office 2"});
  dir.write("korve.ini", "[devices]\nLaser=pcl300," + dir.file("laser.prn") + "\n");
  dir.write("a.txt", "a line to print\n");
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  // "Office 2": the system printer, the device, then the two queues.
  E2eResult run = e2eRun({}, pqEnv(dir, spool),
                         std::string(kToSystem) + "h\n{idle}\n{F6}\n{idle}\n{Home}{Down}{Down}{Down}{Enter}\n{idle}\n{F10}\n{idle}\n{quit}\n",
                         60);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_NE(e2eSlurp(dir.file("config/korvelune/hdwpref.def")).find("Office 2[lp:Office 2]"), std::string::npos);
  // From now on lpstat never answers.
  fs::remove(dir.file("lpstat.ran"));
  pqSpooler(dir, {}, "#!/bin/sh\ntouch '" + dir.file("lpstat.ran") + "'\nsleep 60\n");
  run = e2eRun({}, pqEnv(dir, spool), pqPrintKeys(dir) + "{quit}\n", 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir.file("lpstat.ran"))) << "the start asked the spooler";
  EXPECT_EQ(pqCalls(dir), (std::vector<std::vector<std::string>>{{"-d", "Office 2", "--"}}));
  const auto start = std::chrono::steady_clock::now();
  run = e2eRun({}, pqEnv(dir, spool),
               std::string(kToSystem) + "h\n{idle}\n{F6}\n{idle}\n{dump " + dir.file("list.txt") + "}\n{quit}\n", 60);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.file("lpstat.ran")));
  EXPECT_LT(took, 30.0) << "the list waited for the spooler";
  const std::string list = e2eSlurp(dir.file("list.txt"));
  EXPECT_NE(list.find("The print spooler does not answer"), std::string::npos) << list;
  EXPECT_EQ(pqEntries(list), (std::vector<std::string>{"CEPrint Connected to lp", "Laser Connected to " + dir.file("laser.prn")}))
      << list;
}

}  // namespace print_queues_test
