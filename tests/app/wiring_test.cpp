// The wiring of the running program: a child process starts the real program
// (its own start-up path, headless, a key script that reaches the main menu
// and stops there); as it ends it checks every slot of every upcall table and
// writes what it found. The check itself is tried once per slot, by putting
// that slot back to its fallback.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/wiring.h"

namespace {

std::string wireReportPath;

// Runs in the child as it ends: the check, then every slot put back to its
// fallback in turn, which the check must name alone.
void wireCheckAtExit() {
  std::string report;
  int faults = appWiringFaults(&report);
  std::string missed;
  int tried = 0;
  for (int i = 0; i < appSlotCount(); ++i) {
    const AppSlot* s = appSlot(i);
    if (s->own || appSlotWaitsFor(s->table, s->name) || appSlotAtStart(i)) continue;
    unsigned char kept[sizeof(void*)];
    std::memcpy(kept, s->at, sizeof kept);
    appSlotStartValue(i, s->at);
    std::string one;
    int n = appWiringFaults(&one);
    std::memcpy(s->at, kept, sizeof kept);
    std::string name = std::string(s->table) + "." + s->name + ":";
    if (n != 1 || one.compare(0, name.size(), name) != 0) missed += name + " not seen alone\n";
    ++tried;
  }
  std::ofstream out(wireReportPath);
  out << "faults " << faults << "\ntried " << tried << "\n" << report << missed;
  out.close();
  _exit(0);
}

struct WireRun {
  int status = -1;
  std::string report;
};

WireRun wireRunProgram(const std::string& keys, const char* arg) {
  char dir[] = "/tmp/korve-wire-XXXXXX";
  WireRun r;
  if (!mkdtemp(dir)) return r;
  std::string base = dir;
  wireReportPath = base + "/report.txt";
  std::ofstream(base + "/keys.txt") << keys;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("KORVE_DISPLAY", "headless", 1);
    setenv("KORVE_INPUT", (base + "/keys.txt").c_str(), 1);
    setenv("HOME", dir, 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    unsetenv("KORVE_SCREEN");
    std::atexit(wireCheckAtExit);
    char name[] = "korvelune";
    char* argv[3] = {name, const_cast<char*>(arg), nullptr};
    appMain(arg ? 2 : 1, argv);
    _exit(99);  // the program could not start
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(wireReportPath);
  std::stringstream ss;
  ss << in.rdbuf();
  r.report = ss.str();
  std::string cleanup = "rm -rf " + base;
  if (std::system(cleanup.c_str()) != 0) r.report += "(temporary folder left)";
  return r;
}

TEST(Wiring, EverySlotOfTheRunningProgramHoldsItsHandler) {
  WireRun r = wireRunProgram("{idle}\n{quit}\n", nullptr);
  ASSERT_EQ(r.status, 0) << r.report;
  EXPECT_NE(r.report.find("faults 0\n"), std::string::npos) << r.report;
  // Every filled slot was tried once at its fallback and seen alone.
  EXPECT_EQ(r.report.find("not seen alone"), std::string::npos) << r.report;
  EXPECT_EQ(r.report.find("tried 0\n"), std::string::npos) << r.report;
}

}  // namespace
