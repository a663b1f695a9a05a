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
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/wiring.h"
#include "child_support.h"
#include "core/file.h"
#include "core/timer.h"
#include "db/commands/dbprecom.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_external.h"
#include "lang/system/fn_system.h"
#include "lang/functions/fn_text.h"
#include "lang/expr/fnmap.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "platform/event.h"
#include "platform/window.h"
#include "print/base/driver.h"
#include "print/drivers/postscript.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"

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

  // The name function's service reorders as key files do (the function
  // itself belongs to the modules that list it).
  for (const char* name : {"a\\b", "Ann Lee"}) {
    char inverted[64];
    calcFmtHooks.invertName(name, inverted, sizeof inverted);
    out << "invert " << inverted << "\n";
  }
  // The mouse query's item 18 clears the evaluator's event-pending byte.
  calcEventPending = 1;
  fnOwners.mouseQuery(18, 0, 0);
  out << "pending " << static_cast<int>(calcEventPending) << "\n";

  int before = voiceSettings[VS_MODE];
  keyUp.voiceEntry(2);
  out << "voice " << before << " " << voiceSettings[VS_MODE] << "\n";

  // Slot 9 holds the platform printer's binding ("windows": the PostScript
  // family's bit and page hook).
  out << "printer " << (moduleHooks.printer != nullptr) << " " << prFamily << " ";
  out << (moduleHooks.printer == psPageHook) << "\n";
  out << "db commands";
  for (int n = 0; n <= 255; ++n)
    if (dbCommandHandler(n)) out << " " << n;
  out << "\n";
  out << "seed " << (calcRandomSeed == 367293 ? "unchanged" : "mixed") << "\n";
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
  // The database commands that exist have their handlers in the table.
  EXPECT_NE(r.report.find("db commands 1 2 3 4 5 6 7 8 9 10 11 12 14 15 16 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 55 58 59 60 61 62 63 64 65 67 68 240 243\n"),
            std::string::npos)
      << r.report;
  // Every command the database's menu offers has one: none of them beeps.
  {
    std::ifstream tree(std::string(KORVE_SOURCE_ROOT) + "/resources/trees/data.tree");
    const std::string text((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
    const size_t at = r.report.find("db commands");
    ASSERT_NE(at, std::string::npos);
    const std::string have = r.report.substr(at + 11, r.report.find('\n', at) - at - 11) + " ";
    const std::regex command("!([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), command); it != std::sregex_iterator(); ++it)
      EXPECT_NE(have.find(" " + (*it)[1].str() + " "), std::string::npos) << "command " << (*it)[1] << " of data.tree";
  }
  // The random generator starts from the clock and the process.
  EXPECT_NE(r.report.find("seed mixed\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("invert b\\a\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("invert Lee Ann\n"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("pending 0\n"), std::string::npos) << r.report;
  // The voice key toggles the voice mode.
  EXPECT_TRUE(r.report.find("voice 0 1\n") != std::string::npos || r.report.find("voice 1 0\n") != std::string::npos)
      << r.report;
  EXPECT_NE(r.report.find("printer 1 512 1\n"), std::string::npos) << r.report;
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

// Every upcall table that a lower folder declares (a global whose type is a
// record of function pointers only) is in the check's list, or named here
// with the reason it is not an upcall table. A new table left out of the
// list would escape the check of its slots.
TEST(Wiring, EveryUpcallTableOfTheLowerFoldersIsInTheList) {
  static const std::map<std::string, const char*> notUpcalls = {
      {"calcHooks", "module hooks: each module fills them when it starts"},
      {"cgiLive", "the drawing session's operations, filled by the driver in use"},
      {"cgiDefaults", "the operations a driver starts from"},
      {"gdIdle", "a device driver, not calls up"},
      {"gioScreenDriver", "a device driver, not calls up"},
      {"dibDeviceDriver", "a device driver, not calls up"},
      {"metDevice", "a device driver, not calls up"},
      {"psDriver", "a device driver, not calls up"},
      {"ctIndexCalls", "the key-file engine's own calls, copied into dbIndex"},
      {"superHistoryField", "filled by the edit field while it runs a prompt"},
      {"prLoadUp", "the printer loader's two builders, replaced by tests only"},
      {"prRaster", "the raster printers' renderers and page text list, filled inside the printing layer"},
      {"vwDsgUp", "the view designer's prompts and compilers, filled in the views and replaced by tests only"},
      {"rpEditors", "the report editors' entries, filled by those editors inside the reports; an empty one beeps"},
      {"vwRebuildUp", "the rebuild's renames, record copy and kit rename, filled in the views and replaced by tests only"},
  };
  namespace fs = std::filesystem;
  const std::regex structRe(R"(struct\s+(\w+)\s*\{)");
  const std::regex externRe(R"((^|\n)extern\s+(\w+)\s+(\w+)\s*;)");
  std::map<std::string, std::string> tableTypes;           // type -> header
  std::vector<std::pair<std::string, std::string>> globals;  // (type, name)
  for (const char* folder : {"core", "host", "platform", "supervisor", "widgets", "lang", "db", "wp", "ss", "comm",
                             "print", "graphics", "lingo", "graph", "isam"}) {
    fs::path dir = fs::path(KORVE_SOURCE_ROOT) / folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->path().extension() != ".h") continue;
      std::ifstream in(it->path());
      std::stringstream all;
      all << in.rdbuf();
      // Comments out, so a word in them is never read as code.
      std::string text, raw = all.str();
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 2, "//") == 0) {
          while (i < raw.size() && raw[i] != '\n') ++i;
        }
        if (i < raw.size()) text += raw[i];
      }
      for (auto m = std::sregex_iterator(text.begin(), text.end(), structRe); m != std::sregex_iterator(); ++m) {
        size_t open = static_cast<size_t>(m->position(0) + m->length(0));
        size_t close = text.find("\n};", open);
        if (close == std::string::npos) continue;
        std::string body = text.substr(open, close - open);
        int members = 0, pointers = 0;
        std::stringstream parts(body);
        for (std::string part; std::getline(parts, part, ';');) {
          if (part.find_first_not_of(" \t\r\n") == std::string::npos) continue;
          ++members;
          pointers += part.find("(*") != std::string::npos;
        }
        if (members > 0 && members == pointers) tableTypes[(*m)[1]] = it->path().string();
      }
      for (auto m = std::sregex_iterator(text.begin(), text.end(), externRe); m != std::sregex_iterator(); ++m)
        globals.emplace_back((*m)[2], (*m)[3]);
    }
  }
  int tables = 0;
  std::string missing;
  for (const auto& [type, name] : globals) {
    if (!tableTypes.count(type)) continue;
    ++tables;
    if (!appTableListed(name.c_str()) && !notUpcalls.count(name))
      missing += name + " (" + type + ", " + tableTypes[type] + ")\n";
  }
  EXPECT_GT(tables, 40);  // the scan found the tables at all
  EXPECT_EQ(missing, "") << "upcall tables missing from APP_TABLES (app/slots.cpp)";
  for (const auto& entry : notUpcalls) EXPECT_FALSE(appTableListed(entry.first.c_str())) << entry.first;
}

}  // namespace
