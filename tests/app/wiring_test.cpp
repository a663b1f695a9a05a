// The wiring of the running program: a child process starts the real program
// (its own start-up path, headless, a key script that reaches the main menu
// and stops there); as it ends it checks every slot of every upcall table and
// writes what it found. The check itself is tried once per slot, by putting
// that slot back to its fallback.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "child_support.h"
#include "core/file.h"
#include "core/timer.h"
#include "lang/cmd.h"
#include "lang/eval.h"
#include "lang/fn_env.h"
#include "lang/parse.h"
#include "lang/value.h"
#include "platform/event.h"
#include "platform/window.h"
#include "supervisor/key.h"
#include "supervisor/keyhooks.h"
#include "supervisor/speech/voice.h"
#include "supervisor/state.h"
#include "wp/core/ctx.h"

namespace {

std::string wireReportPath;
std::string wireDir;

// What the started program does through some of its connections, one line
// each: key names in braces from the key layer's table, a file name built by
// the file services, the line end of the setting, a file's date left in the
// shared date record, the voice key's toggle.
void wireProbes(std::ostream& out) {
  for (const char* text : {"{f1}", "{ctrl-home}"}) {
    int len = parseExprCompile(text);
    double v = -1;
    if (len > 0) {
      CalcValue* r = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
      if (r->type == CV_NUMBER) v = r->v.num;
      calcPop();
    }
    out << "key " << text << " " << v << "\n";
  }
  FileRec rec{};
  out << "name " << (cmdHooks.buildFileName("report", 0, "rf0", &rec) ? rec.path : "(none)") << "\n";

  std::string path = wireDir + "/lines.txt";
  FileRec f{};
  f.handle = -1;
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  std::memcpy(superLineEnd, "\n\0", 3);
  long size = -1;
  if (fileCreate(&f) && fileWriteLine("ab", &f)) size = fileSeekEnd(&f);
  fileClose(&f);
  out << "line " << size << "\n";

  struct tm tm{};
  tm.tm_year = 2001 - 1900, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 4, tm.tm_min = 5, tm.tm_isdst = -1;
  struct timeval tv[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  utimes(path.c_str(), tv);
  calcDt = CalcDateTime{};
  fileInfo(path.c_str(), 1);
  out << "date " << calcDt.year << "-" << calcDt.month << "-" << calcDt.day << " " << calcDt.hour << ":" << calcDt.minute << "\n";

  int before = voiceSettings[VS_MODE];
  keyUp.voiceEntry(2);
  out << "voice " << before << " " << voiceSettings[VS_MODE] << "\n";
}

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
  wireProbes(out);
  out.close();
  _exit(0);
}

struct WireRun {
  int status = -1;
  std::string report;
};

WireRun wireRunProgram(const std::string& keys, const char* arg, void (*atEnd)() = wireCheckAtExit,
                       const char* arg2 = nullptr) {
  char dir[] = "/tmp/korve-wire-XXXXXX";
  WireRun r;
  if (!mkdtemp(dir)) return r;
  std::string base = dir;
  wireDir = base;
  wireReportPath = base + "/report.txt";
  std::ofstream(base + "/keys.txt") << keys;
  pid_t pid = fork();
  if (pid == 0) {
    appChildEnv(base);
    std::atexit(atEnd);
    char name[] = "korvelune";
    char* argv[4] = {name, const_cast<char*>(arg), const_cast<char*>(arg2), nullptr};
    appMain(arg ? (arg2 ? 3 : 2) : 1, argv);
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
  // Key names in braces come from the key layer's table (the language's own
  // stand-in knows neither name).
  EXPECT_NE(r.report.find("key {f1} 315\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("key {ctrl-home} 375\n"), std::string::npos) << r.report;
  // A parameter's file name gets its extension from the file services.
  EXPECT_NE(r.report.find("report.rf0\n"), std::string::npos) << r.report;
  // A line ends as the setting says: one byte after "ab".
  EXPECT_NE(r.report.find("line 3\n"), std::string::npos) << r.report;
  // A file's date is left in the shared record the calendar reads.
  EXPECT_NE(r.report.find("date 2001-2-3 4:5\n"), std::string::npos) << r.report;
  // The voice key toggles the voice mode.
  EXPECT_TRUE(r.report.find("voice 0 1\n") != std::string::npos || r.report.find("voice 1 0\n") != std::string::npos)
      << r.report;
}

// Runs in the word processor's child as it ends: a click on the first text
// row and column is read by the language's key function, which hands it to
// the module's mouse placement; the cursor's row and the code under it before
// and after.
void wireMouseAtExit() {
  std::ofstream out(wireReportPath);
  const WpCursor& cu = wpCtx.cx_cur;
  out << "before " << cu.cu_row << " " << (cu.cu_pos ? static_cast<int>(*cu.cu_pos) : -1) << "\n";
  GioEvent click{};
  click.code = 0xF200;
  click.source = EV_SRC_POINTER;
  click.row = wpCtx.cx_winCopy.wr_top;
  click.col = wpCtx.cx_winCopy.wr_left;
  click.window = gioCurrent;
  evPost(&click);
  double key = -1;
  int len = parseExprCompile("getkey");
  if (len > 0) {
    CalcValue* r = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
    if (r->type == CV_NUMBER) key = r->v.num;
    calcPop();
  }
  out << "key " << key << "\n";
  out << "after " << cu.cu_row << " " << (cu.cu_pos ? static_cast<int>(*cu.cu_pos) : -1) << " top "
      << wpCtx.cx_winCopy.wr_top << "\n";
  out.close();
  _exit(0);
}

// The language's mouse-cursor function in the running word processor moves
// the document cursor to the click.
TEST(Wiring, TheMouseCursorFunctionMovesTheDocumentCursor) {
  const std::string text = "/tmp/korve-wire-mouse-" + std::to_string(getpid()) + ".txt";
  std::ofstream(text) << "ab\ncd\n";
  const std::string load = "-aload \"" + text + "\"";
  WireRun r = wireRunProgram("{idle}\n{Down}\n{End}\n{idle}\n{quit}\n", "word", wireMouseAtExit, load.c_str());
  std::remove(text.c_str());
  ASSERT_EQ(r.status, 0) << r.report;
  EXPECT_NE(r.report.find("before 3 "), std::string::npos) << r.report;  // at the end of "cd", on the second row
  EXPECT_NE(r.report.find("key 61696\n"), std::string::npos) << r.report;   // a press reads as 0xF100
  EXPECT_NE(r.report.find("after 2 97 top 2\n"), std::string::npos) << r.report;  // on the "a"
}

}  // namespace
