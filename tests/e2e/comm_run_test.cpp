// Communications from outside, over a pseudo-terminal the test holds as the
// far end of COM1: the status screen from the main menu, the terminal showing
// what the line sends, typed keys going out on the line, the way back to the
// status screen and the main menu, leaving the program, the line settings of
// a settings file, and a start without the preferences definition.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/xvfb.h"
#include "ps_pages_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

namespace fs = std::filesystem;

// The far end of the line and a registry that names its slave as COM1.
struct FarEnd {
  int master = -1;
  std::string slave;
  E2eDir config;

  FarEnd() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    fcntl(master, F_SETFD, FD_CLOEXEC);  // the program must not hold the far end open
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return;  // ptsname's buffer is shared between threads
    slave = name;
    fs::create_directories(config.path + "/korvelune");
    std::ofstream reg(config.path + "/korvelune/registry");
    reg << "# korvelune registry 1\n[Serial]\ns COM1=" << slave << "\n";
  }
  ~FarEnd() {
    if (master >= 0) close(master);
  }
  // True once the program has taken the line (it puts it in raw mode, which
  // the master's termios shows), within the limit.
  bool waitHeld(int limitMs) const {
    for (int waited = 0; waited < limitMs; waited += 20) {
      termios t{};
      if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void send(const std::string& text) const {
    if (write(master, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "short write";
  }
  // Everything the program sent within limitMs.
  std::string received(int limitMs) const {
    std::string got;
    for (int waited = 0; waited < limitMs; waited += 20) {
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return got + available();
  }
  // What the program has sent and nobody read yet.
  std::string available() const {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  // What the program sends until it holds want (at most limitMs).
  std::string receivedUntil(const std::string& want, int limitMs = 30000) const {
    std::string got;
    e2eWaitUntil([&] { return (got += available()).find(want) != std::string::npos; }, limitMs);
    return got;
  }
  // Whether the line is set to two stop bits by the time done() holds (the
  // program has finished what could set it): watched until then, then read
  // once more. seen gets the last settings read.
  bool twoStopsBy(const std::function<bool()>& done, termios* seen) const {
    bool two = false;
    e2eWaitUntil([&] { return (two = tcgetattr(master, seen) == 0 && (seen->c_cflag & CSTOPB)) || done(); });
    return two || (tcgetattr(master, seen) == 0 && (seen->c_cflag & CSTOPB));
  }
  // True once the line is set to two stop bits (what a pseudo-terminal keeps
  // of the line settings besides the speed), within the limit; seen gets the
  // last settings read.
  bool twoStopsWithin(int limitMs, termios* seen) const {
    for (int waited = 0; waited < limitMs; waited += 50) {
      if (tcgetattr(master, seen) == 0 && (seen->c_cflag & CSTOPB)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::map<std::string, std::string> env() const { return {{"KORVE", ""}, {"XDG_CONFIG_HOME", config.path}}; }
};

// Lets a key script's {gate} step go on: the far end has seen what it checks.
void openGate(const std::string& path) { std::ofstream(path) << ""; }

std::vector<std::string> rowsOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Columns from..to (1-based) of a row (1-based); the screen dump is UTF-8,
// so the frame characters are counted as one column each.
std::string cellsOf(const std::string& row, int from, int to) {
  std::u32string cps;
  for (size_t i = 0; i < row.size();) {
    unsigned char c = static_cast<unsigned char>(row[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cps.push_back(len == 1 ? c : U'?');
    i += static_cast<size_t>(len);
  }
  std::string s;
  for (int col = from; col <= to; col++)
    s.push_back(col <= static_cast<int>(cps.size()) ? static_cast<char>(cps[static_cast<size_t>(col - 1)]) : ' ');
  return s;
}

std::string row(const std::string& dump, int r) {
  std::vector<std::string> rows = rowsOf(dump);
  return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(r - 1)] : "";
}

TEST(CommRun, StatusScreenTerminalAndBack) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir out;
  std::string status = out.file("status.txt"), term = out.file("term.txt"), back = out.file("back.txt");
  // What the line sends shows in the terminal; what is typed there goes out
  // before the terminal is left.
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{dump " + status + "}\n{F3}\n{idle}\n{until hello}\n{dump " +
                     term + "}\nabc\n{Enter}\n{idle}\n{gate " + out.file("sent") + "}\n{F3}\n{idle}\n{dump " + back +
                     "}\n{Esc}\n{idle}\nl\n{idle}\nm\n{idle}\n{quit}\n";
  std::string sent;
  E2eResult r = e2eRunWith({}, line.env(), keys, 60, [&](int) {
    ASSERT_TRUE(line.waitHeld(30000));
    line.send("hello\x1b[2;5Hx");
    sent = line.receivedUntil("abc\r");
    openGate(out.file("sent"));
  });
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string s = e2eSlurp(status);
  EXPECT_EQ(cellsOf(row(s, 13), 19, 22), "9600") << s;
  std::string t = e2eSlurp(term);
  EXPECT_EQ(cellsOf(row(t, 1), 1, 5), "hello") << t;
  EXPECT_EQ(cellsOf(row(t, 2), 5, 5), "x") << t;
  EXPECT_EQ(sent, "abc\r");
  std::string b = e2eSlurp(back);
  EXPECT_EQ(cellsOf(row(b, 13), 19, 22), "9600") << b;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

TEST(CommRun, LeavingTheProgramFromTheTerminalEndsIt) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eResult r = e2eRun({}, line.env(), "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{Esc}\n{idle}\nl\n{idle}\np\n", 30);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
}

TEST(CommRun, TheDirectLineShowsItsClockText) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir out;
  std::string status = out.file("status.txt");
  E2eResult r = e2eRun({}, line.env(), "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{dump " + status + "}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string s = e2eSlurp(status);
  bool found = false;
  for (const std::string& l : rowsOf(s))
    if (cellsOf(l, 73, 78) == "Direct") found = true;
  EXPECT_TRUE(found) << s;
}

// A settings file loaded by command: 9600 baud with two stop bits reach the
// line (a pseudo-terminal keeps 8 bits without parity whatever is asked).
TEST(CommRun, ASettingsFileSetsTheLine) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data;
  std::string defs = e2eSlurp(e2eBuildRoot() + "/zqsys/cmsetup.def");
  ASSERT_FALSE(defs.empty());
  // The sheet's own values with 7 data bits, even parity and two stop bits.
  auto choose = [&](const std::string& label, const std::string& value) {
    size_t at = defs.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    size_t lineEnd = defs.find('\n', at);
    size_t valueEnd = defs.find('\n', lineEnd + 1);
    defs.replace(lineEnd + 1, valueEnd - lineEnd - 1, value);
  };
  choose("m[7]", "3");
  choose("m[8]", "2");
  choose("m[9]", "3");
  data.write("line.ucp", defs);
  termios seen{};
  bool twoStops = false;
  const std::string loaded = data.file("loaded.txt"), checked = data.file("checked");
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{Alt+x}\n{idle}\nadjust load \"" + data.file("line.ucp") +
                     "\"\n{Enter}\n{idle}\n{dump " + loaded + "}\n{gate " + checked + "}\n{quit}\n";
  E2eResult r = e2eRunWith({}, line.env(), keys, 60, [&](int) {
    if (line.waitHeld(30000)) twoStops = line.twoStopsBy([&] { return fs::exists(loaded); }, &seen);
    openGate(checked);
  });
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_TRUE(twoStops);
  EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B9600));
}

// Keys that type a command in command mode: each one's command menu or
// command line shows; a key of a command the module has not got changes
// nothing. The preferences key opens the module's preferences sheet.
TEST(CommRun, KeysTypeTheirCommands) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir out;
  struct Case {
    const char* key;
    const char* shows;  // on the screen after the key, "" for nothing new
  } cases[] = {
      {"{Alt+e}", "On  None"},
      {"{Alt+q}", "Menu  Spreadsheet  Words"},
      {"{Alt+c}", "Terminal  Panels  Frames  Values"},
      {"{Alt+f}", "Copy  List  Erase"},
      {"{Alt+l}", "adjust load"},
      {"{F8}", "Show the connect clock on the status row"},
      {"{Alt+d}", "dialup dial"},
      {"{Alt+t}", "Text  Xmodem"},
      {"{Alt+r}", "Text  After-Text  Xmodem"},
      {"{Alt+k}", ""},
  };
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
  for (size_t i = 0; i < std::size(cases); i++)
    keys += "{dump " + out.file("b" + std::to_string(i) + ".txt") + "}\n" + cases[i].key + "\n{idle}\n{dump " +
            out.file("k" + std::to_string(i) + ".txt") + "}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n";
  keys += "{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 30);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_EQ(r.err.find("no text for message"), std::string::npos) << r.err;
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].key);
    std::string shown = e2eSlurp(out.file("k" + std::to_string(i) + ".txt"));
    if (*cases[i].shows) EXPECT_NE(shown.find(cases[i].shows), std::string::npos) << shown;
    else EXPECT_EQ(shown, e2eSlurp(out.file("b" + std::to_string(i) + ".txt")));
  }
}

// The status screen and the terminal showing what the line sends, alike in
// a text terminal and a window (on a private X server, when Xvfb is there)
// and headless.
TEST(CommRun, StatusAndTerminalAlikeInEveryDisplay) {
  Xvfb x;
  bool window = xvfbOnPath("Xvfb") && x.start();
  if (!window) needLeftOut("Xvfb (package xvfb)", "the window run");
  auto play = [&](E2eDisplay d, std::string* status, std::string* term) {
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir out;
    std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{dump " + out.file("status.txt") +
                       "}\n{F3}\n{idle}\n{until hello}\n{dump " + out.file("term.txt") + "}\n{quit}\n";
    std::map<std::string, std::string> env = line.env();
    // Sent at once: what the line brings while the status screen shows is
    // shown in the terminal after F3.
    std::thread far([&] {
      if (!line.waitHeld(30000)) return;
      line.send("hello\x1b[2;5Hx");
    });
    E2eResult r;
    if (d == TERMINAL) {
      r = e2eRunTerminal({}, env, keys, 60);
    } else {
      if (d == WINDOW) {
        env["KORVE_DISPLAY"] = "window";
        env["DISPLAY"] = ":" + std::to_string(x.display);
        env["SDL_VIDEODRIVER"] = "x11";
      }
      r = e2eRun({}, env, keys, 60);
    }
    far.join();
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    *status = e2eSlurp(out.file("status.txt"));
    *term = e2eSlurp(out.file("term.txt"));
  };
  std::string status, term;
  ASSERT_NO_FATAL_FAILURE(play(HEADLESS, &status, &term));
  ASSERT_EQ(cellsOf(row(status, 13), 19, 22), "9600") << status;
  ASSERT_EQ(cellsOf(row(term, 1), 1, 5), "hello") << term;
  ASSERT_EQ(cellsOf(row(term, 2), 5, 5), "x") << term;
  for (E2eDisplay d : {TERMINAL, WINDOW}) {
    if (d == WINDOW && !window) continue;
    SCOPED_TRACE(d == TERMINAL ? "terminal" : "window");
    std::string s2, t2;
    ASSERT_NO_FATAL_FAILURE(play(d, &s2, &t2));
    EXPECT_EQ(s2, status);
    EXPECT_EQ(t2, term);
  }
}

// The status screen's command menu, whole, at the message row (22) of a
// 26-row pane.
const char* const kCommMenuRow = "SYSTEM:  Send  Break  Wait  Echo  Colours  Adjust  Keys  Leave  Options  Files";

// The program in tmux, from the main menu into the status screen: the panels
// are drawn and the command menu waits for a key.
void tmuxIntoComm(TmuxRun& t) {
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.pressRow("Down Down Down Enter", 22, kCommMenuRow)) << t.text();
}

// Types a command line after Alt+X, as a user gives one, and waits until the
// screen shows what the command shows.
bool tmuxCommand(TmuxRun& t, const std::string& line, const std::string& shows) {
  return t.pressRow("M-x", 22, "Command:") && t.pressRow("-l '" + line + "'", 22, "Command: " + line) &&
         t.press("Enter", shows);
}

// The status screen in the default look: the whole frame and the two lower
// panels, single lines joined where they meet, in the screen text and in a
// text terminal (tmux).
TEST(CommRun, TheStatusScreenShowsItsPanelsFramed) {
  auto expectPanels = [](const std::vector<std::string>& rows, const std::string& all) {
    ASSERT_GE(rows.size(), 21u) << all;
    EXPECT_EQ(tmuxCells(rows[0], 1, 1), U"┌") << all;
    EXPECT_EQ(tmuxCells(rows[0], 80, 1), U"┐") << all;
    EXPECT_EQ(tmuxCells(rows[20], 1, 1), U"└") << all;
    EXPECT_EQ(tmuxCells(rows[20], 80, 1), U"┘") << all;
    EXPECT_EQ(tmuxCells(rows[9], 4, 1), U"┌") << all;     // the lower left panel
    EXPECT_EQ(tmuxCells(rows[19], 37, 1), U"┘") << all;
    EXPECT_EQ(tmuxCells(rows[9], 44, 1), U"┌") << all;    // the lower right panel
    EXPECT_EQ(tmuxCells(rows[19], 77, 1), U"┘") << all;
    for (int r = 2; r <= 20; r++) EXPECT_EQ(tmuxCells(rows[static_cast<size_t>(r - 1)], 1, 1), U"│") << r;
  };
  {
    SCOPED_TRACE("headless");
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir out;
    E2eResult r = e2eRun({}, line.env(), "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{dump " + out.file("s.txt") +
                                           "}\n{quit}\n", 30);
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    std::string s = e2eSlurp(out.file("s.txt"));
    expectPanels(rowsOf(s), s);
  }
  if (!TmuxRun::available()) {
    needLeftOut("tmux (package tmux)", "the terminal run");
    return;
  }
  SCOPED_TRACE("terminal");
  FarEnd line;
  ASSERT_GE(line.master, 0);
  TmuxRun t(line.env());
  ASSERT_NO_FATAL_FAILURE(tmuxIntoComm(t));
  expectPanels(t.screen(), t.text());
}

// When the far end hangs up while the terminal runs, the program stops
// watching the line: it uses next to no processor and the status row shows
// the line's message.
TEST(CommRun, AHangUpLeavesTheProgramIdle) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir out;
  std::string ready = out.file("ready.txt"), hung = out.file("hung.txt"), measured = out.file("measured");
  // The far end hangs up once the terminal runs; the status row shows it;
  // the program waits (no key) while the test measures, then leaves.
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{F3}\n{idle}\n{dump " + ready + "}\n{until Off line}\n{dump " +
                     hung + "}\n{gate " + measured + "}\n{quit}\n";
  double cpu = -1;
  E2eResult r = e2eRunWith({}, line.env(), keys, 90, [&](int pid) {
    if (!line.waitHeld(30000) || !e2eWaitForFile(ready)) return;
    close(line.master);
    line.master = -1;
    if (!e2eWaitForFile(hung)) return;
    auto cpuOf = [pid] {
      std::string stat = e2eSlurp("/proc/" + std::to_string(pid) + "/stat");
      std::istringstream in(stat.substr(stat.rfind(')') + 2));
      std::string field;
      long ticks = 0;
      for (int i = 3; i <= 15 && in >> field; i++)
        if (i >= 14) ticks += std::stol(field);
      return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    };
    double before = cpuOf();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the time measured over
    cpu = cpuOf() - before;
    openGate(measured);
  });
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  ASSERT_GE(cpu, 0);
  // A loop that spins takes about the whole 2 s; an idle program a few
  // hundredths at most, more under the sanitizers on a loaded machine.
  EXPECT_LT(cpu, 0.3) << "processor seconds over 2 s after the hang-up";
  std::string s = e2eSlurp(hung);
  std::vector<std::string> rows = rowsOf(s);
  ASSERT_GE(rows.size(), 25u) << s;
  EXPECT_EQ(cellsOf(rows[24], 73, 80), "Off line") << s;
}

// A remote request to print (printer controller on, print screen) goes to
// the system printer (a recording spooler): what comes while the controller
// is on goes to the printer, not the screen; reception goes on and no box
// waits.
TEST(CommRun, APrintRequestGoesToTheSystemPrinter) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir out;
  std::string term = out.file("term.txt");
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{F3}\n{idle}\n{until abcghi}\n{dump " + term +
                     "}\n{quit}\n";
  auto env = line.env();
  env["PATH"] = e2eRecordingSpooler(out);
  E2eResult r = e2eRunWith({}, env, keys, 60, [&](int) {
    ASSERT_TRUE(line.waitHeld(30000));
    line.send("abc\x1b[5idef\x1b[4i\x1b[0ighi");
  });
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string t = e2eSlurp(term);
  EXPECT_EQ(cellsOf(row(t, 1), 1, 9), "abcghi   ") << t;
  EXPECT_EQ(t.find("rinter"), std::string::npos) << t;
  // The printed pages as Ghostscript reads them: the controller's text is
  // one line "def", and the printed screen shows "abc".
  KORVE_NEED(psToolsInstalled(), "ghostscript, poppler-utils");
  std::vector<std::string> lines;
  for (int n = 1; n <= 3; ++n) {
    const std::string job = "lp" + std::to_string(n) + ".ps";
    if (!fs::exists(out.file(job))) continue;
    for (const PsPage& page : psPagesByGhostscript(out.path, job))
      for (const PsLine& l : page) {
        std::string text;
        for (const std::string& w : l) text += (text.empty() ? "" : " ") + w;
        lines.push_back(text);
      }
  }
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  EXPECT_NE(std::find(lines.begin(), lines.end(), "def"), lines.end()) << all;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "abc"), lines.end()) << all;
}

// The file manager's commands run from the module: a folder made and then
// removed again.
TEST(CommRun, FileCommandsRunFromTheModule) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data;
  std::string made = data.file("made"), gone = data.file("gone");
  fs::create_directories(gone);
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{Alt+x}\n{idle}\nfiles new-folder \"" + made +
                     "\"\n{Enter}\n{idle}\n{Alt+x}\n{idle}\nfiles remove-folder \"" + gone + "\"\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 30);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_TRUE(fs::is_directory(made)) << r.err;
  EXPECT_FALSE(fs::exists(gone)) << r.err;
}

// The preferences command edits the module's preferences: F10 keeps a
// changed choice in the user's copy, Esc leaves no copy; the installation's
// file is never written.
TEST(CommRun, ThePreferencesCommandKeepsItsChoices) {
  struct Case {
    const char* leave;
    const char* clockValue;  // the connect clock choice in the file afterwards
  } cases[] = {{"{F10}", "2"}, {"{Esc}", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leave);
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir inst;
    e2eCopyInstallation(inst);
    std::map<std::string, std::string> env = line.env();
    env["KORVE"] = inst.path;
    std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{F8}\n{idle}\n{Right}\n{idle}\n" + std::string(c.leave) +
                       "\n{idle}\n{quit}\n";
    E2eResult r = e2eRun({}, env, keys, 30);
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    const std::string own = line.config.path + "/korvelune/cmprefs.def";
    EXPECT_EQ(fs::exists(own), std::string(c.leave) == "{F10}");
    EXPECT_EQ(e2eSlurp(inst.file("zqsys/cmprefs.def")), e2eSlurp(e2eBuildRoot() + "/zqsys/cmprefs.def"));
    std::vector<std::string> rows = rowsOf(e2eSlurp(fs::exists(own) ? own : inst.file("zqsys/cmprefs.def")));
    size_t at = 0;
    while (at < rows.size() && rows[at].rfind("m[8]", 0) != 0) at++;
    ASSERT_LT(at + 1, rows.size());
    EXPECT_EQ(rows[at + 1].substr(0, rows[at + 1].find('\r')), c.clockValue);
  }
}

TEST(CommRun, WithoutThePreferencesDefinitionBackToTheMainMenu) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  // An installation without the preferences definition.
  E2eDir inst;
  e2eCopyInstallation(inst);
  fs::remove(inst.file("zqsys/cmprefs.def"));
  std::map<std::string, std::string> env = line.env();
  env["KORVE"] = inst.path;
  E2eDir out;
  std::string first = out.file("first.txt"), second = out.file("second.txt");
  E2eResult r = e2eRun({}, env,
                       "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{dump " + first + "}\n{Esc}\n{idle}\n{dump " +
                           second + "}\n{Esc}\n{idle}\n{quit}\n",
                       30);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string shownText = e2eSlurp(first) + e2eSlurp(second);
  EXPECT_NE(shownText.find("The communications preferences cannot be read."), std::string::npos) << shownText;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

// The installed settings sheet with some options' value lines replaced
// (the line after the option's own).
std::string settingsWith(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string defs = e2eSlurp(e2eBuildRoot() + "/zqsys/cmsetup.def");
  for (const auto& [label, value] : values) {
    size_t at = defs.find(label);
    if (at == std::string::npos) {
      ADD_FAILURE() << label;
      continue;
    }
    size_t lineEnd = defs.find('\n', at);
    if (label[0] == 'p' && (defs.compare(lineEnd + 1, 2, "c ") == 0 || defs.compare(lineEnd + 1, 2, "n ") == 0))
      lineEnd = defs.find('\n', lineEnd + 1);
    size_t valueEnd = defs.find('\n', lineEnd + 1);
    defs.replace(lineEnd + 1, valueEnd - lineEnd - 1, value);
  }
  return defs;
}

// The value line of an option in a written settings file.
std::string valueOf(const std::string& file, const std::string& option) {
  std::vector<std::string> rows = rowsOf(file);
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows[i].rfind(option, 0) != 0) continue;
    size_t v = i + 1;
    if (option[0] == 'p' && v < rows.size() && rows[v].rfind("c ", 0) == 0) v++;
    if (option[0] == 'p' && v < rows.size() && rows[v].rfind("n ", 0) == 0) v++;
    if (option[0] == 'u') v = i;
    if (v >= rows.size()) return "";
    std::string t = rows[v];
    if (option[0] == 'u') t = t.substr(option.size());
    return t.substr(0, t.find('\r'));
  }
  return "?";
}

const std::string kToComm = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
std::string command(const std::string& line) { return "{Alt+x}\n{idle}\n" + line + "\n{Enter}\n{idle}\n"; }

// The settings sheet from the module's command: it shows the values in
// force; two stop bits and F10 reach the line; Esc (and leaving without
// keeping) changes nothing; a line the hardware cannot make is refused with
// its message and the sheet stays open.
TEST(CommRun, TheSettingsSheetSetsTheLine) {
  struct Case {
    const char* name;
    const char* keys;        // on the sheet, from its first option
    const char* leave;       // after the screen is taken
    bool twoStops;           // on the line afterwards
    const char* message;     // shown on the sheet, "" none
  } cases[] = {
      {"kept", "{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Right}\n{F10}\n", "", true, ""},
      {"left", "{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Right}\n", "{Esc}\n{idle}\ny\n", false, ""},
      {"5 bits, 2 stops", "{Down}{Down}{Down}{Down}{Down}{Down}{Left}{Left}{Left}{Down}{Down}{Right}\n{F10}\n",
       "{Space}\n{idle}\n{Esc}\n{idle}\ny\n", false, "Those stop bits do not go with that number of data bits."},
      {"8 bits, odd", "{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Left}{Left}\n{F10}\n",
       "{Space}\n{idle}\n{Esc}\n{idle}\ny\n", false, "Eight data bits leave no room for a parity bit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir out;
    std::string sheet = out.file("sheet.txt"), after = out.file("after.txt"), left = out.file("left.txt");
    // The line is read once the sheet is done with (the last dump); the
    // program stays until then.
    std::string keys = kToComm + command("adjust edit") + "{dump " + sheet + "}\n" + c.keys + "{idle}\n{dump " + after +
                       "}\n" + c.leave + "{idle}\n{dump " + left + "}\n{gate " + out.file("checked") + "}\n{quit}\n";
    termios seen{};
    bool twoStops = false;
    E2eResult r = e2eRunWith({}, line.env(), keys, 60, [&](int) {
      if (line.waitHeld(30000)) twoStops = line.twoStopsBy([&] { return fs::exists(left); }, &seen);
      openGate(out.file("checked"));
    });
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    std::string s = e2eSlurp(sheet);
    EXPECT_NE(s.find("Session settings"), std::string::npos) << s;
    EXPECT_NE(s.find("Direct line"), std::string::npos) << s;
    EXPECT_EQ(twoStops, c.twoStops);
    std::string a = e2eSlurp(after);
    if (*c.message) {
      EXPECT_NE(a.find(c.message), std::string::npos) << a;
      EXPECT_NE(a.find("Session settings"), std::string::npos) << a;
    }
  }
}

// Settings files by command: a file with a clear password and a colour
// text is loaded; a save writes the password only as a check value, the
// colours as seven numbers, an empty phone number as "-", and the new-line
// mode the far end set (ESC [ 20 h); deleting a missing file shows 2012, and
// a save without a name and without a current file shows 2092.
TEST(CommRun, SettingsFilesByCommand) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out;
  data.write("old.ucp", settingsWith({{"p[27]", "topsecr1"}, {"p[26]", "X|"}}));
  std::string saved = data.file("new.ucp"), missing = out.file("missing.txt"), nocurrent = out.file("nocurrent.txt");
  const std::string loaded = out.file("loaded.txt");
  // Once the file is loaded, the far end sets the new-line mode and says so
  // in the terminal; the save comes after that.
  std::string keys = kToComm + command("adjust save \"\"") + "{dump " + nocurrent + "}\n{Space}\n{idle}\n" +
                     command("adjust load \"" + data.file("old.ucp") + "\"") + "{dump " + loaded +
                     "}\n{F3}\n{idle}\n{until mode set}\n{F3}\n{idle}\n" + command("adjust save \"" + saved + "\"") +
                     command("adjust delete \"" + data.file("none.ucp") + "\"") + "{dump " + missing + "}\n{quit}\n";
  E2eResult r = e2eRunWith({}, line.env(), keys, 60, [&](int) {
    if (line.waitHeld(30000) && e2eWaitForFile(loaded)) line.send("\x1b[20hmode set");
  });
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_NE(e2eSlurp(nocurrent).find("There is no current settings file that can be written."), std::string::npos)
      << e2eSlurp(nocurrent);
  EXPECT_NE(e2eSlurp(missing).find("The file cannot be deleted."), std::string::npos) << e2eSlurp(missing);
  std::string file = e2eSlurp(saved);
  ASSERT_FALSE(file.empty()) << r.err;
  EXPECT_EQ(file.find("topsecr1"), std::string::npos) << file;
  EXPECT_EQ(valueOf(file, "p[27]").rfind("#chk:", 0), 0u) << file;
  EXPECT_EQ(valueOf(file, "p[28]"), "");
  EXPECT_EQ(valueOf(file, "p[2]"), "-");
  EXPECT_EQ(valueOf(file, "p[26]"), "X|");
  EXPECT_EQ(valueOf(file, "p[45]"), "1") << file;
  std::string colours = valueOf(file, "u[15]");
  int numbers = 0;
  std::istringstream in(colours);
  for (int v; in >> v;) numbers++;
  EXPECT_EQ(numbers, 7) << colours;
}

// A key file named in the settings: F1 sends its definition, the command key
// it names (Ctrl+Left, a key that otherwise stays in the terminal) ends the
// terminal for the command menu; a key file that does not load shows 2074
// and the standard keys stay.
// A key file whose F1 (key 82) sends "hi!" and whose command key is
// Ctrl+Left (key 16).
std::string keyFileF1() {
  std::string kf;
  auto put16 = [&](int v) {
    kf.push_back(static_cast<char>(v & 0xFF));
    kf.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  for (int v : {-1, 4, 371, 16, 317, 84, 304, 35}) put16(v);  // command key Ctrl+Left
  for (int k = 1; k <= 121; k++) {
    std::string t = k == 82 ? "hi!" : "";
    kf.push_back(static_cast<char>(t.size()));
    kf += t;
  }
  return kf;
}

TEST(CommRun, AKeyFileDefinesWhatKeysSend) {
  E2eDir data;
  const std::string kf = keyFileF1();
  data.write("mine.key", kf);
  data.write("keys.ucp", settingsWith({{"p[13]", data.file("mine.key")}}));
  data.write("bad.ucp", settingsWith({{"p[13]", data.file("nosuch.key")}}));
  {
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir out;
    std::string status = out.file("status.txt");
    // The command key only once F1's text has gone out.
    std::string keys = kToComm + command("adjust load \"" + data.file("keys.ucp") + "\"") +
                       "{F3}\n{idle}\n{F1}\n{idle}\n{gate " + out.file("heard") + "}\n{Ctrl+Left}\n{idle}\n{dump " + status +
                       "}\n{quit}\n";
    std::string sent;
    E2eResult r = e2eRunWith({}, line.env(), keys, 60, [&](int) {
      if (line.waitHeld(30000)) sent = line.receivedUntil("hi!");
      openGate(out.file("heard"));
    });
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_NE(sent.find("hi!"), std::string::npos) << sent;
    // The command key left the terminal for the command menu.
    EXPECT_NE(e2eSlurp(status).find("Send  Break  Wait"), std::string::npos) << e2eSlurp(status);
  }
  {
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir out;
    std::string shown = out.file("shown.txt");
    E2eResult r = e2eRun({}, line.env(),
                         kToComm + command("adjust load \"" + data.file("bad.ucp") + "\"") + "{dump " + shown +
                             "}\n{quit}\n",
                         40);
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_NE(e2eSlurp(shown).find("The key file named in the settings cannot be loaded"), std::string::npos)
        << e2eSlurp(shown);
  }
}

// A key file named without a folder in the settings: the user's own copy
// in the settings folder (as the key command keeps it for a key file of the
// installation) is the one the terminal runs with, not the installation's.
TEST(CommRun, TheUsersOwnCopyOfAnInstalledKeyFileComesFirst) {
  E2eDir data, out;
  ASSERT_FALSE(e2eSlurp(e2eBuildRoot() + "/zqsys/vt100.key").empty());
  data.write("keys.ucp", settingsWith({{"p[13]", "vt100"}}));
  FarEnd line;
  ASSERT_GE(line.master, 0);
  // The far end's settings folder (it holds the registry that names the line).
  line.config.write("korvelune/vt100.key", keyFileF1());
  const std::map<std::string, std::string> env = line.env();
  const std::string status = out.file("status.txt");
  const std::string keys = kToComm + command("adjust load \"" + data.file("keys.ucp") + "\"") +
                           "{F3}\n{idle}\n{F1}\n{idle}\n{gate " + out.file("heard") + "}\n{Ctrl+Left}\n{idle}\n{dump " +
                           status + "}\n{quit}\n";
  std::string sent;
  E2eResult r = e2eRunWith({}, env, keys, 60, [&](int) {
    if (line.waitHeld(30000)) sent = line.receivedUntil("hi!");
    openGate(out.file("heard"));
  });
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_NE(sent.find("hi!"), std::string::npos) << sent;
  EXPECT_NE(e2eSlurp(status).find("Send  Break  Wait"), std::string::npos) << e2eSlurp(status);
}

// Editing settings files: a file of the older form (no option 47 of value
// 4) comes into the current sheet on the direct line and is written back in
// the current form; a new file left with Esc is not kept, one kept with F10
// is written.
TEST(CommRun, SettingsFilesAreEditedInTheSheet) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data;
  std::string older = settingsWith({{"p[4]", "Library Some modem"}, {"m[9]", "3"}});
  size_t mark = older.find("u[47]");
  ASSERT_NE(mark, std::string::npos);
  older.erase(mark);
  data.write("older.ucp", older);
  std::string keys = kToComm + command("adjust file-edit \"" + data.file("older.ucp") + "\"") + "{F10}\n{idle}\n" +
                     command("adjust file-edit \"" + data.file("dropped.ucp") + "\"") + "{Esc}\n{idle}\n" +
                     command("adjust file-edit \"" + data.file("made.ucp") + "\"") + "{F10}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 40);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string back = e2eSlurp(data.file("older.ucp"));
  EXPECT_EQ(valueOf(back, "p[4]"), "Direct line") << back;
  EXPECT_EQ(valueOf(back, "m[9]"), "3") << back;
  EXPECT_NE(back.find("u[47]4"), std::string::npos) << back;
  EXPECT_FALSE(fs::exists(data.file("dropped.ucp")));
  std::string made = e2eSlurp(data.file("made.ucp"));
  EXPECT_NE(made.find("u[47]4"), std::string::npos) << made;
}

// The key definitions command: a new key file starts from the keys in use
// (the three special keys marked in the sheet, the cursor and editing keys
// of the ANSI terminal's key file) and F10 writes it in the key file form;
// deleting a missing key file shows 2012.
TEST(CommRun, TheKeySheetWritesAKeyFile) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out;
  std::string sheet = out.file("sheet.txt"), missing = out.file("missing.txt");
  std::string keys = kToComm + command("keys edit \"" + data.file("new.key") + "\"") + "{dump " + sheet +
                     "}\n{F10}\n{idle}\n" + command("keys delete \"" + data.file("none.key") + "\"") + "{dump " +
                     missing + "}\n{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 40);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_NE(e2eSlurp(sheet).find("Key definitions"), std::string::npos) << e2eSlurp(sheet);
  EXPECT_NE(e2eSlurp(missing).find("The file cannot be deleted."), std::string::npos) << e2eSlurp(missing);
  std::string kf = e2eSlurp(data.file("new.key"));
  ASSERT_EQ(kf, e2eSlurp(e2eBuildRoot() + "/zqsys/vt100.key")) << r.err;
  auto at16 = [&](size_t i) {
    return static_cast<int16_t>(static_cast<uint8_t>(kf[i]) | (static_cast<uint8_t>(kf[i + 1]) << 8));
  };
  EXPECT_EQ(at16(0), -1);
  EXPECT_EQ(at16(2), 4);
  EXPECT_EQ(at16(4), 763);  // the command key, Esc, key number 13
  EXPECT_EQ(at16(6), 13);
  EXPECT_EQ(at16(8), 317);  // the menu key, F3, key number 84
  EXPECT_EQ(at16(10), 84);
  EXPECT_EQ(at16(12), 304);  // the break key, key number 35
  EXPECT_EQ(at16(14), 35);
}

// A key file the preferences name for the current emulation that cannot be
// found is reported with its name at start.
TEST(CommRun, AMissingPreferencesKeyFileIsNamed) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir inst, out;
  e2eCopyInstallation(inst);
  std::string prefs = e2eSlurp(inst.file("zqsys/cmprefs.def"));
  size_t at = prefs.find("p[22]");
  ASSERT_NE(at, std::string::npos);
  size_t valueLine = prefs.find('\n', prefs.find('\n', at) + 1) + 1;
  prefs.replace(valueLine, prefs.find('\n', valueLine) - valueLine, "nosuchansi");
  {
    std::ofstream f(inst.file("zqsys/cmprefs.def"), std::ios::binary | std::ios::trunc);
    f << prefs;
  }
  std::map<std::string, std::string> env = line.env();
  env["KORVE"] = inst.path;
  std::string shown = out.file("shown.txt");
  E2eResult r = e2eRun({}, env, "{idle}\n{Down}{Down}{Down}{Enter}\n{dump " + shown + "}\n{idle}\n{quit}\n", 40);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string all = e2eSlurp(shown) + r.screen + r.err;
  EXPECT_NE(all.find("The key file nosuchansi cannot be found."), std::string::npos) << all;
}

// The settings sheet in a text terminal, in the default look: shown from the
// command, two stop bits kept with F10 reach the line.
TEST(CommRun, TheSettingsSheetInATerminal) {
  if (!TmuxRun::available()) {
    needLeftOut("tmux (package tmux)", "the terminal run");
    return;
  }
  FarEnd line;
  ASSERT_GE(line.master, 0);
  TmuxRun t(line.env());
  ASSERT_NO_FATAL_FAILURE(tmuxIntoComm(t));
  ASSERT_TRUE(tmuxCommand(t, "adjust edit", "Session settings")) << t.text();
  EXPECT_NE(t.text().find("Direct line"), std::string::npos) << t.text();
  t.keys("Down Down Down Down Down Down Down Down Right F10");
  termios seen{};
  EXPECT_TRUE(line.twoStopsWithin(30000, &seen)) << t.text();
}

// A modem from the installation's library, driven by a fake modem on the far
// end that confirms every command line: loading settings that name it wakes
// it; a dial from the command menu sends the command before dialling, then
// exactly the dial prefix, the number and a carriage return; with no carrier
// the call is hung up, the modem woken again (a hang-up asks for it) and the
// number dialled again. A hang-up on the direct line sends nothing and shows
// its message. Headless, in a text terminal and in a window alike, the three
// at once (most of each run is the modem's fixed waits). Each run loads a
// settings file of its own: the load opens the file for writing, and two
// programs that load one file at the same moment wait for each other and
// then ask (as two users would), which no key of the script answers.
TEST(CommRun, TheModemDialsANumber) {
  std::string defs = settingsWith({{"p[4]", "generic Standard AT modem"}});
  // Numbers: the label, its range line, then the value.
  for (const char* label : {"p[23]", "p[20]", "p[19]"}) {
    size_t at = defs.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    size_t range = defs.find('\n', at) + 1, value = defs.find('\n', range) + 1;
    defs.replace(value, defs.find('\n', value) - value, "1");
  }
  Xvfb x;
  bool window = xvfbOnPath("Xvfb") && x.start();
  if (!window) needLeftOut("Xvfb (package xvfb)", "the window run");
  enum Display { HEADLESS, TERMINAL, WINDOW };
  auto run = [&](Display d) {
    SCOPED_TRACE(d == HEADLESS ? "headless" : d == TERMINAL ? "terminal" : "window");
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir out;
    out.write("modem.ucp", defs);
    std::string direct = out.file("direct.txt");
    // The status screen names the modem once the load has woken it; the
    // program leaves once the far end has heard the second call hung up.
    std::string keys = kToComm + command("dialup hang-up") + "{dump " + direct + "}\n{Space}\n{idle}\n" +
                       command("adjust load \"" + out.file("modem.ucp") + "\"") + "{until Standard AT modem}\n" +
                       command("dialup dial \"5551234\"") + "{gate " + out.file("heard") + "}\n{quit}\n";
    std::string heard;
    bool held = false;
    std::thread far([&] {
      struct Opens {
        std::string gate;
        ~Opens() { openGate(gate); }
      } opens{out.file("heard")};
      if (!(held = line.waitHeld(30000))) return;
      std::string pending;
      for (int waited = 0; waited < 40000; waited += 20) {
        char buf[256];
        ssize_t n = read(line.master, buf, sizeof buf);
        if (n <= 0) {
          // Done once the second call has been hung up.
          size_t first = heard.find("AT DT5551234\r");
          size_t second = first == std::string::npos ? first : heard.find("AT DT5551234\r", first + 1);
          if (second != std::string::npos && heard.find("ATH0\r", second) != std::string::npos) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          continue;
        }
        for (ssize_t i = 0; i < n; i++) {
          heard += buf[i];
          pending += buf[i];
          if (buf[i] == '\r' || pending == "+++") {
            pending.clear();
            line.send("\r\nOK\r\n");
          }
        }
      }
    });
    std::map<std::string, std::string> env = line.env();
    E2eResult r;
    if (d == TERMINAL) {
      r = e2eRunTerminal({}, env, keys, 90);
    } else {
      if (d == WINDOW) {
        env["KORVE_DISPLAY"] = "window";
        env["DISPLAY"] = ":" + std::to_string(x.display);
        env["SDL_VIDEODRIVER"] = "x11";
      }
      r = e2eRun({}, env, keys, 90);
    }
    far.join();
    EXPECT_TRUE(held) << "the program never took the line";
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_NE(e2eSlurp(direct).find("This is a direct line: there is no modem to command."), std::string::npos)
        << e2eSlurp(direct);
    // The wake-up of the loaded modem comes first, then the dial.
    EXPECT_EQ(heard.find("AT\rATE0V1Q0\rATS7=1\r"), 0u) << heard;
    size_t dial = heard.find("ATX4\rAT DT5551234\r");
    EXPECT_NE(dial, std::string::npos) << heard;
    EXPECT_NE(heard.find("+++ATH0\rAT\rATE0V1Q0\rATS7=1\rATX4\rAT DT5551234\r+++ATH0\r", dial), std::string::npos) << heard;
  };
  std::vector<std::thread> runs;
  for (Display d : {HEADLESS, TERMINAL, WINDOW})
    if (d != WINDOW || window) runs.emplace_back(run, d);
  for (std::thread& t : runs) t.join();
}

// The column format editor from the command menu: a new format kept with F10
// is the header 170, 1, 25 and 250 zero bytes; a row whose last column comes
// before its first shows 2031 and keeps the sheet open, and leaving with Esc
// writes nothing.
TEST(CommRun, ColumnFormatsAreEditedInTheirSheet) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out;
  std::string kept = data.file("kept.csf"), refused = data.file("refused.csf"), shown = out.file("shown.txt");
  std::string keys = kToComm + command("dialup formats edit \"" + kept + "\"") + "{F10}\n{idle}\n" +
                     command("dialup formats edit \"" + refused + "\"") + "5\n{Enter}\n{idle}\n{F10}\n{idle}\n{dump " +
                     shown + "}\n{Space}\n{idle}\n{Esc}\n{idle}\ny\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 40);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string image = e2eSlurp(kept);
  ASSERT_EQ(image.size(), 253u);
  EXPECT_EQ(image.substr(0, 3), std::string("\xAA\x01\x19"));
  EXPECT_EQ(image.substr(3), std::string(250, '\0'));
  std::string s = e2eSlurp(shown);
  EXPECT_NE(s.find("The last column of a row cannot come before its first."), std::string::npos) << s;
  EXPECT_NE(s.find("Field 1: first column 5"), std::string::npos) << s;
  EXPECT_FALSE(fs::exists(refused));
}

// The modem definition editor from the command menu: the libraries' members
// are offered and a new member's name is typed on the message row; its first
// modem is kept as a file beside; a second modem goes into the same member
// with the first kept as it was; a command text that cannot be read shows
// 2088 and keeps the sheet open on it.
TEST(CommRun, ModemDefinitionsAreEditedInTheirSheet) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out;
  std::string libs = out.file("libs.txt"), sheet = out.file("sheet.txt"), bad = out.file("bad.txt");
  std::string keys = kToComm + command("files data-folder \"" + data.path + "\"") + command("dialup models") + "{dump " +
                     libs + "}\nmine\n{idle}\n{Enter}\n{idle}\nOffice\n{Enter}\n{idle}\n{Down}\n{idle}\n20\n{Enter}\n{idle}\n" +
                     "{Down}\n{idle}\n\"OK\" 13\n{Enter}\n{idle}\n{dump " + sheet + "}\n{F10}\n{idle}\nd\n{idle}\n" +
                     command("dialup models") + "mine\n{Enter}\n{idle}\nSecond\n{Enter}\n{idle}\n{Down}\n{Down}\n{idle}\nAT\n{Enter}\n{idle}\n" +
                     "{F10}\n{idle}\n{dump " + bad + "}\n{Space}\n{idle}\n\"AT\"\n{Enter}\n{idle}\n{F10}\n{idle}\nd\n{idle}\ny\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 60);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string l = e2eSlurp(libs);
  EXPECT_NE(l.find("Modem libraries"), std::string::npos) << l;
  EXPECT_NE(l.find("generic"), std::string::npos) << l;
  std::string s = e2eSlurp(sheet);
  EXPECT_NE(s.find("Result  1: command done \"OK\" 13"), std::string::npos) << s;
  std::string b = e2eSlurp(bad);
  EXPECT_NE(b.find("Not valid here:"), std::string::npos) << b;
  // Two records: the first as kept the first time, the second added.
  std::string member = e2eSlurp(data.file("mine.mdv"));
  ASSERT_GE(member.size(), 8u) << member;
  size_t first = std::stoul(member.substr(0, 4), nullptr, 16);
  ASSERT_LT(first, member.size()) << member;
  std::string one = member.substr(0, first), two = member.substr(first);
  EXPECT_EQ(one.substr(4, 10), "0006Office");
  EXPECT_NE(one.find("0003OK\r"), std::string::npos) << one;
  EXPECT_NE(one.find("00040014"), std::string::npos) << "the delay as four hexadecimal digits";
  EXPECT_EQ(two.substr(4, 10), "0006Second");
  EXPECT_NE(two.find("0002AT"), std::string::npos) << two;
  EXPECT_EQ(std::stoul(two.substr(0, 4), nullptr, 16), two.size());
}

// The modem's commands in a text terminal (tmux), default look: the hang-up
// on the direct line answers with its message, and the menu shows the modem's
// words.
TEST(CommRun, TheModemCommandsInTmux) {
  if (!TmuxRun::available()) {
    needLeftOut("tmux (package tmux)", "the terminal run");
    return;
  }
  FarEnd line;
  ASSERT_GE(line.master, 0);
  TmuxRun t(line.env());
  ASSERT_NO_FATAL_FAILURE(tmuxIntoComm(t));
  ASSERT_TRUE(tmuxCommand(t, "dialup hang-up", "This is a direct line: there is no modem to command.")) << t.text();
  // The message's key brings the menu back; its Dialup word shows the
  // modem's commands.
  ASSERT_TRUE(t.pressRow("Space", 22, kCommMenuRow)) << t.text();
  EXPECT_TRUE(t.pressRow("d", 22, "COMMAND:  Dial  Answer  Hang-Up  Outputs  Get  Wait-For  Models  Formats")) << t.text();
  // Escape back to the menu, taken alone: Alt+X right behind it must not
  // join it as Alt and a letter.
  ASSERT_TRUE(t.pressRow("Escape", 22, kCommMenuRow)) << t.text();
  // The modem definition editor: the libraries' members, then a typed name.
  ASSERT_TRUE(tmuxCommand(t, "dialup models", "Modem libraries")) << t.text();
  EXPECT_TRUE(t.pressRow("-l new", 22, "Pick a modem library, or type the name of a new one: new")) << t.text();
  EXPECT_TRUE(t.press("Enter", "Name of the modem")) << t.text();
}

}  // namespace

namespace {

// A checksum XMODEM receiver on the far end: NAK once a second until the
// sender starts, ACK for every whole block (a repeat is not stored twice) and
// for EOT; then the text of a download followed by EOT. The data blocks it
// took, in order.
struct FarXmodem {
  std::string data;
  bool done = false;
  void run(const FarEnd& line, int limitMs) {
    if (!line.waitHeld(20000)) return;
    std::string buf;
    bool started = false;
    int sinceNak = 1000;
    for (int waited = 0; waited < limitMs && !done; waited += 20) {
      char in[512];
      ssize_t n = read(line.master, in, sizeof in);
      if (n > 0) {
        buf.append(in, static_cast<size_t>(n));
        started = true;
      }
      while (!buf.empty()) {
        if (buf[0] == '\x04') {
          line.send("\x06");
          done = true;
          break;
        }
        if (buf.size() < 132) break;
        // A block sent again (its reply crossed a late start NAK) is acknowledged, not stored.
        if (static_cast<uint8_t>(buf[1]) == static_cast<uint8_t>(data.size() / 128 + 1)) data += buf.substr(3, 128);
        buf.erase(0, 132);
        line.send("\x06");
      }
      if (n <= 0) {
        if (!started && (sinceNak += 20) >= 1000) {
          line.send("\x15");
          sinceNak = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (done) line.send("hello\r\x04");
  }
};

}  // namespace

// Transfers from the command menu: a file sent by XMODEM arrives whole (the
// last block filled with zeros), and a text download ends at EOT with the
// line end completed; headless, in a terminal and in a window.
TEST(CommRun, FilesGoByXmodemAndTextFromTheMenu) {
  Xvfb x;
  bool window = xvfbOnPath("Xvfb") && x.start();
  if (!window) needLeftOut("Xvfb (package xvfb)", "the window run");
  for (E2eDisplay d : {HEADLESS, TERMINAL, WINDOW}) {
    if (d == WINDOW && !window) continue;
    SCOPED_TRACE(d == TERMINAL ? "terminal" : d == WINDOW ? "window" : "headless");
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir data;
    std::string body;
    for (int i = 0; i < 300; i++) body += static_cast<char>('A' + i % 26);
    data.write("out.txt", body);
    std::string got = data.file("got.txt");
    // Each transfer holds the message row until it ends; then the menu's
    // name is back there (a key typed while a transfer runs is read as a
    // break).
    const std::string menuBack = "{until SYSTEM:}\n";
    std::string keys = kToComm + command("transfer send xmodem \"" + data.file("out.txt") + "\"") + menuBack +
                       command("transfer receive text \"" + got + "\"") + menuBack + "{quit}\n";
    FarXmodem far;
    std::thread t([&] { far.run(line, 40000); });
    std::map<std::string, std::string> env = line.env();
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(x.display);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    E2eResult r = d == TERMINAL ? e2eRunTerminal({}, env, keys, 90) : e2eRun({}, env, keys, 90);
    t.join();
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    std::string want = body;
    want.resize(384, '\0');
    EXPECT_TRUE(far.done);
    EXPECT_EQ(far.data, want);
    EXPECT_EQ(e2eSlurp(got), "hello\r\n\x04");
  }
}

namespace commrecv_e2e {

// A far end that answers cues: it reads what the program sends, and each time
// the next cue has arrived it sends that cue's reply. The program sends a cue
// by the "send line" command, so the key script decides when text arrives.
struct CuedFar {
  std::vector<std::pair<std::string, std::string>> cues;
  size_t answered = 0;
  void run(const FarEnd& line, int limitMs) {
    if (!line.waitHeld(20000)) return;
    std::string heard;
    for (int waited = 0; waited < limitMs && answered < cues.size(); waited += 20) {
      char in[256];
      ssize_t n = read(line.master, in, sizeof in);
      if (n > 0) heard.append(in, static_cast<size_t>(n));
      size_t at = heard.find(cues[answered].first);
      if (at != std::string::npos) {
        heard.erase(0, at + cues[answered].first.size());
        line.send(cues[answered].second);
        answered++;
      }
      if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

// Sends the cue, then waits in the terminal for the reply's last character
// "!" (the terminal reads the line meanwhile) and dumps the screen to shown.
std::string cue(const std::string& word, const std::string& shown) {
  return command("send line \"" + word + "\"") + command("dialup wait-for \"!\"") + "{dump " +
         shown + "}\n";
}

// Moves the filter editor's cursor from code 0 to the code c and toggles it.
std::string toggleCode(int c) {
  std::string keys;
  for (int i = 0; i < c / 16; i++) keys += "{Down}";
  for (int i = 0; i < c % 16; i++) keys += "{Right}";
  return keys + "{F2}\n{idle}\n";
}

// A column format: a text field over columns 1 to 10 and a number field from
// column 12 that ends the line and the record (the file's image: 170, 1, 25,
// then 25 fields of five 16-bit words, low byte first).
std::string columnFormat() {
  std::string image("\xAA\x01\x19", 3);
  const int16_t fields[10] = {1, 10, 2, 0, 0, 12, 20, 3, 1, 1};
  for (int i = 0; i < 125; i++) {
    int16_t v = i < 10 ? fields[i] : 0;
    image.push_back(static_cast<char>(v & 0xFF));
    image.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return image;
}

}  // namespace commrecv_e2e

// From the command menu: what arrives is kept in the receive memory and its
// view shows the lines (Esc goes back); the receive filter's editor keeps a
// toggled character with F10, so the terminal leaves it out, and Esc leaves
// the filter as it was; the memory goes to the spreadsheet cut by a column
// format, and the spreadsheet starts with the fields in its cells and has
// deleted the interchange file. Headless and in tmux.
TEST(CommRun, ReceivedTextIsViewedFilteredAndHandedOn) {
  using namespace commrecv_e2e;
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "tmux" : "headless");
    if (terminal && !TmuxRun::available()) continue;  // before the far end's thread starts
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir data, home, out;
    data.write("cols.csf", columnFormat());
    data.write("filter.ucp", settingsWith({{"m[31]", "1"}}));  // the receive filter on
    auto dump = [&](const std::string& name) { return "{dump " + out.file(name) + "}\n"; };
    std::string keys =
        kToComm + command("adjust load \"" + data.file("filter.ucp") + "\"") + command("dialup outputs memory start") +
        cue("one", out.file("term0.txt")) +
        command("dialup outputs memory view") + dump("view.txt") + "{Esc}\n{idle}\n" + dump("after-view.txt") +
        // 'x' (120) taken out of what the terminal shows, kept with F10.
        command("adjust receive-filter") + toggleCode(120) + dump("grid.txt") + "{F10}\n{idle}\n" +
        cue("two", out.file("term1.txt")) +
        // Toggled back in, but left with Esc: 'x' stays out.
        command("adjust receive-filter") + toggleCode(120) + "{Esc}\n{idle}\n" + cue("three", out.file("term2.txt")) +
        command("transfer module spreadsheet by-format-memory \"" + data.file("cols.csf") + "\"") +
        // Leaving, the memory is not saved in a file of its own.
        "n\n{idle}\n{until Wks:received}\n" + dump("sheet.txt") + "{gate " + out.file("looked") + "}\n{quit}\n";
    CuedFar far;
    far.cues = {{"one", "ABCDEFGHIJ 42.5\r\nshort\r\n!"}, {"two", "\r\naxb!"}, {"three", "\r\ncxd!"}};
    std::thread t([&] { far.run(line, 60000); });
    std::map<std::string, std::string> env = line.env();
    env["ZQDEFS_HOME"] = home.path;
    E2eDir temp;  // the program's temporary folder goes in here
    env["XDG_RUNTIME_DIR"] = temp.path;
    // Once the spreadsheet shows the fields (the program then waits until
    // the folders are looked at), the interchange file it loaded from the
    // hand-over is gone: deleted by the spreadsheet, not left for the
    // program's end. No other file was left in the temporary, home or data
    // folder either.
    std::vector<std::string> left;
    bool looked = false;
    std::thread watch([&] {
      looked = e2eWaitForFile(out.file("sheet.txt"));
      // Nothing but the test's own two files.
      for (const std::string& folder : {temp.path, home.path, data.path})
        for (const auto& e : fs::recursive_directory_iterator(folder))
          if (e.is_regular_file() && e.path().filename() != "cols.csf" && e.path().filename() != "filter.ucp")
            left.push_back(e.path());
      openGate(out.file("looked"));
    });
    E2eDir pane;
    E2eResult r = terminal ? e2eRunTmux({}, env, keys, pane) : e2eRun({}, env, keys, 120);
    t.join();
    watch.join();
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_EQ(far.answered, far.cues.size());
    EXPECT_TRUE(looked);
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
    std::string view = e2eSlurp(out.file("view.txt"));
    EXPECT_NE(view.find("ABCDEFGHIJ 42.5"), std::string::npos) << view;
    EXPECT_NE(view.find("short"), std::string::npos) << view;
    EXPECT_NE(view.find("Receive memory:"), std::string::npos) << view;
    std::string back = e2eSlurp(out.file("after-view.txt"));
    EXPECT_EQ(back.find("Receive memory:"), std::string::npos) << back;
    std::string grid = e2eSlurp(out.file("grid.txt"));
    EXPECT_NE(grid.find("Characters the terminal does not show"), std::string::npos) << grid;
    std::string t1 = e2eSlurp(out.file("term1.txt")), t2 = e2eSlurp(out.file("term2.txt"));
    EXPECT_NE(t1.find("ab!"), std::string::npos) << t1;
    EXPECT_EQ(t1.find("axb"), std::string::npos) << t1;
    EXPECT_NE(t2.find("cd!"), std::string::npos) << t2;
    EXPECT_EQ(t2.find("cxd"), std::string::npos) << t2;
    // The spreadsheet's window: the record's text and number in cells of
    // one row, the short line's missing number as 0.
    std::string sheet = e2eSlurp(out.file("sheet.txt"));
    EXPECT_NE(sheet.find("Wks:received"), std::string::npos) << sheet;
    std::vector<std::string> rows = e2eLines(sheet);
    auto rowWith = [&](const std::string& text) {
      for (const std::string& row : rows)
        if (row.find(text) != std::string::npos) return row;
      return std::string();
    };
    std::string first = rowWith("ABCDEFGHIJ"), second = rowWith("short");
    EXPECT_GT(first.find("42.5"), first.find("ABCDEFGHIJ")) << sheet;
    EXPECT_NE(first.find("42.5"), std::string::npos) << sheet;
    EXPECT_NE(second.find(" 0 "), std::string::npos) << sheet;
  }
}

// The debug display from a settings file: received bytes show as their codes
// in the terminal, a carriage return included. Headless and in tmux.
TEST(CommRun, TheDebugDisplayShowsCodesFromTheMenu) {
  using namespace commrecv_e2e;
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "tmux" : "headless");
    if (terminal && !TmuxRun::available()) continue;  // before the far end's thread starts
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir data, out;
    data.write("debug.ucp", settingsWith({{"m[38]", "2"}}));
    std::string keys = kToComm + command("adjust load \"" + data.file("debug.ucp") + "\"") +
                       cue("go", out.file("term.txt")) + "{quit}\n";
    CuedFar far;
    far.cues = {{"go", "A\r!"}};
    std::thread t([&] { far.run(line, 40000); });
    E2eDir pane;
    E2eResult r = terminal ? e2eRunTmux({}, line.env(), keys, pane) : e2eRun({}, line.env(), keys, 60);
    t.join();
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    std::string term = e2eSlurp(out.file("term.txt"));
    EXPECT_NE(term.find("[65][13]"), std::string::npos) << term;
  }
}

namespace commlines_e2e {

using namespace commrecv_e2e;

bool isBoxChar(char32_t c) { return c >= 0x2500 && c <= 0x257F; }

std::u32string wide(const std::string& row) { return tmuxCells(row, 1, 80); }

// The key sheet scrolled far down: every row of its list shows a key name,
// its key row stays on its own row below the frame and shows once; F10
// keeps the file (the keys in use: the ANSI terminal's key file) and the
// status screen comes back whole, its lower rows holding only the menu, the
// status row and the prompt.
TEST(CommRun, TheKeySheetScrollsItsListOnly) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out;
  std::string keys = kToComm + command("keys edit \"" + data.file("new.key") + "\"") + e2eRepeat("{Down}\n", 86) +
                     "{idle}\n{dump " + out.file("sheet.txt") + "}\n{F10}\n{idle}\n{dump " + out.file("after.txt") +
                     "}\n{quit}\n";
  E2eResult r = e2eRun({}, line.env(), keys, 60);
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  std::string sheet = e2eSlurp(out.file("sheet.txt"));
  std::vector<std::string> rows = rowsOf(sheet);
  size_t top = 0, bottom = 0;
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows[i].rfind("╔", 0) == 0) top = i;
    if (rows[i].rfind("╚", 0) == 0) bottom = i;
  }
  ASSERT_LT(top + 2, bottom) << sheet;
  for (size_t i = top + 1; i < bottom; i++) {
    std::u32string w = wide(rows[i]);
    EXPECT_EQ(w[0], U'║') << rows[i];
    EXPECT_EQ(w[79], U'║') << rows[i];
    // A key name after the pointer's place.
    std::string inner = cellsOf(rows[i], 7, 20);
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(inner[0]))) << rows[i];
  }
  size_t shown = 0;
  for (size_t at = 0; (at = sheet.find("F10 Keep Esc Cancel", at)) != std::string::npos; at++) shown++;
  EXPECT_EQ(shown, 1u) << sheet;
  EXPECT_EQ(e2eSlurp(data.file("new.key")), e2eSlurp(e2eBuildRoot() + "/zqsys/vt100.key")) << r.err;
  std::vector<std::string> after = rowsOf(e2eSlurp(out.file("after.txt")));
  ASSERT_GE(after.size(), 25u);
  EXPECT_NE(after[21].find("SYSTEM:"), std::string::npos) << after[21];
  for (size_t i = 21; i < 25; i++) {
    for (char32_t c : wide(after[i])) EXPECT_FALSE(isBoxChar(c)) << "row " << i + 1 << ": " << after[i];
    EXPECT_EQ(after[i].find("F10"), std::string::npos) << after[i];
  }
  EXPECT_EQ(cellsOf(after[23], 1, 72), std::string(72, ' ')) << after[23];
  EXPECT_NE(after[23].find("Direct"), std::string::npos) << after[23];
}

// The settings sheet in a text terminal, scrolled: its frame stays whole (both
// borders on every row between the corners), nothing of the status screen
// shows through, and no other box line is on the screen; F10 keeps it.
TEST(CommRun, TheSettingsSheetKeepsItsFrameWhenScrolled) {
  if (!TmuxRun::available()) {
    needLeftOut("tmux (package tmux)", "the terminal run");
    return;
  }
  FarEnd line;
  ASSERT_GE(line.master, 0);
  TmuxRun t(line.env());
  ASSERT_NO_FATAL_FAILURE(tmuxIntoComm(t));
  ASSERT_TRUE(tmuxCommand(t, "adjust edit", "Session settings")) << t.text();
  for (int i = 0; i < 29; i++) t.keys("Down");
  ASSERT_TRUE(t.press("Down", "\u2550\u2550\u25BA Filter received characters")) << t.text();
  std::vector<std::string> rows = t.screen();
  int top = -1, bottom = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); i++) {
    std::u32string w = wide(rows[static_cast<size_t>(i)]);
    if (!w.empty() && (w[0] == U'╔' || w[0] == U'┌') && top < 0) top = i;
    if (!w.empty() && (w[0] == U'╚' || w[0] == U'└')) bottom = i;
  }
  ASSERT_GE(top, 0) << t.text();
  ASSERT_GT(bottom, top + 1) << t.text();
  for (int i = 0; i < static_cast<int>(rows.size()); i++) {
    std::u32string w = wide(rows[static_cast<size_t>(i)]);
    if (i == top || i == bottom) continue;
    if (i > top && i < bottom) {
      EXPECT_TRUE(w[0] == U'║' || w[0] == U'│') << rows[static_cast<size_t>(i)];
      // A text terminal draws the sheet's scroll bar on its right border.
      EXPECT_TRUE(w[79] == U'║' || w[79] == U'│' || std::u32string(U"▲▼░█").find(w[79]) != std::u32string::npos)
          << rows[static_cast<size_t>(i)];
      // Inside, only the pointer of the current option is drawn with lines.
      std::u32string inner = w.substr(1, 78);
      size_t pointer = inner.find(U"══►");
      if (pointer != std::u32string::npos) inner.erase(pointer, 3);
      for (char32_t c : inner) EXPECT_FALSE(isBoxChar(c)) << rows[static_cast<size_t>(i)];
    } else {
      for (char32_t c : w) EXPECT_FALSE(isBoxChar(c)) << "row " << i + 1 << ": " << rows[static_cast<size_t>(i)];
    }
  }
  EXPECT_TRUE(t.press("F10", "Calling out")) << t.text();
}

// What the far end shows, as the capture file and the receive memory keep
// it, in the ANSI and the VT100 emulation: the text of each row, no byte of
// an escape sequence, one LF for each line end.
TEST(CommRun, CaptureAndMemoryKeepOnlyTheShownText) {
  for (const char* emulation : {"2", "3"}) {
    SCOPED_TRACE(emulation);
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir data, out;
    data.write("emu.ucp", settingsWith({{"p[12]", emulation}}));
    std::string cap = out.file("cap.txt"), mem = out.file("mem.txt");
    std::string keys = kToComm + command("adjust load \"" + data.file("emu.ucp") + "\"") +
                       command("dialup outputs capture start \"" + cap + "\"") + command("dialup outputs memory start") +
                       command("send line \"go\"") + command("dialup wait-for \"[2K\"") +
                       command("dialup outputs capture end") + command("dialup outputs memory keep \"" + mem + "\"") +
                       "{dump " + out.file("shown.txt") + "}\n{quit}\n";
    CuedFar far;
    far.cues = {{"go", "one\x1b[1mbold\x1b[0m\x1b[2;5Hx\r\ntwo\r\n\x1b[2K"}};
    std::thread t([&] { far.run(line, 40000); });
    E2eResult r = e2eRun({}, line.env(), keys, 60);
    t.join();
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_EQ(far.answered, 1u);
    EXPECT_EQ(e2eSlurp(cap), "onebold\nx\ntwo\n") << e2eSlurp(out.file("shown.txt"));
    EXPECT_EQ(e2eSlurp(mem), "onebold\nx\ntwo\n") << e2eSlurp(out.file("shown.txt"));
  }
}

// Writes everything to the far end's non-blocking master, waiting while the
// line is full; false when the program stopped reading for 20 seconds.
bool sendAll(const FarEnd& line, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = write(line.master, bytes.data() + at, std::min<size_t>(bytes.size() - at, 4096));
    if (n > 0) {
      at += static_cast<size_t>(n);
      continue;
    }
    pollfd p{line.master, POLLOUT, 0};
    if (poll(&p, 1, 20000) <= 0) return false;
  }
  return true;
}

// Print requests from the far end (print screen, printer controller on and
// off, in random text drawn with a fixed start) while the spooler refuses
// every job: the terminal takes every byte, shows no message and waits for
// no key, in the ANSI and the VT100 emulation.
TEST(CommRun, PrintRequestsNeverHoldTheLine) {
  for (const char* emulation : {"2", "3"}) {
    SCOPED_TRACE(emulation);
    FarEnd line;
    ASSERT_GE(line.master, 0);
    E2eDir data, out, spool;
    data.write("emu.ucp", settingsWith({{"p[12]", emulation}}));
    spool.write("lp", "#!/bin/sh\nexit 1\n");
    fs::permissions(spool.file("lp"), fs::perms::owner_all);
    std::mt19937 gen(172);
    std::string stream;
    const char* const requests[] = {"\x1b[i", "\x1b[0i", "\x1b[5i", "\x1b[4i"};
    for (int i = 0; i < 40; i++) {
      for (int k = 0; k < 2000; k++) {
        unsigned v = gen() % 100;
        stream += v < 2 ? '\r' : v < 4 ? '\n' : static_cast<char>(' ' + gen() % 95);
      }
      stream += requests[gen() % 4];
    }
    stream += "\x1b[4i\r\nTHE END";
    std::string keys = kToComm + command("adjust load \"" + data.file("emu.ucp") + "\"") +
                       command("send line \"go\"") + command("dialup wait-for \"THE END\"") + "{dump " +
                       out.file("shown.txt") + "}\n{quit}\n";
    std::map<std::string, std::string> env = line.env();
    env["PATH"] = spool.path + ":/usr/bin:/bin";
    bool sent = false;
    std::thread t([&] {
      CuedFar cue;
      cue.cues = {{"go", ""}};
      cue.run(line, 40000);
      sent = cue.answered == 1 && sendAll(line, stream);
    });
    E2eResult r = e2eRun({}, env, keys, 120);
    t.join();
    EXPECT_EQ(r.status, 0) << r.err << r.screen;
    EXPECT_TRUE(sent);
    std::string shown = e2eSlurp(out.file("shown.txt"));
    std::vector<std::string> rows = rowsOf(shown);
    bool end = false;
    for (const std::string& row : rows) end = end || row.rfind("THE END", 0) == 0;
    EXPECT_TRUE(end) << shown;
    EXPECT_EQ(r.err.find("rinter"), std::string::npos) << r.err;
  }
}

// A text file sent from the menu: its three lines and the closing ^Z reach
// the far end and no message shows (the file's end is no read failure); a
// folder in the file's place shows the read failure. Headless and in tmux.
void textSendRun(bool terminal) {
  SCOPED_TRACE(terminal ? "tmux" : "headless");
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out, pane;
  data.write("three.txt", "one\ntwo\nthree\n");
  fs::create_directories(data.file("folder.txt"));
  std::string keys = kToComm + command("transfer send text \"" + data.file("three.txt") + "\"") + "{dump " +
                     out.file("sent.txt") + "}\n" + command("transfer send text \"" + data.file("folder.txt") + "\"") +
                     "{dump " + out.file("failed.txt") + "}\n{quit}\n";
  std::string heard;
  std::atomic<bool> running{true};
  std::thread far([&] {
    if (!line.waitHeld(20000)) return;
    while (running) heard += line.received(100);
    heard += line.available();  // what came after the last look
  });
  E2eResult r = terminal ? e2eRunTmux({}, line.env(), keys, pane) : e2eRun({}, line.env(), keys, 60);
  running = false;
  far.join();
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  EXPECT_EQ(heard.substr(0, 15), "one\ntwo\nthree\n\x1a") << heard;
  std::string sent = e2eSlurp(out.file("sent.txt")), failed = e2eSlurp(out.file("failed.txt"));
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(sent.find("The file cannot be read."), std::string::npos) << sent;
  EXPECT_NE(failed.find("The file cannot be read."), std::string::npos) << failed;
}

TEST(CommRun, ATextSendEndsWithoutAMessage) { textSendRun(false); }

// A procedure written and compiled in the module reads each text send's
// result after it: 1 after the whole file went, 0 after the read failure.
TEST(CommRun, AProcedureReadsTheResultOfATextSend) {
  FarEnd line;
  ASSERT_GE(line.master, 0);
  E2eDir data, out;
  data.write("three.txt", "one\ntwo\nthree\n");
  fs::create_directories(data.file("folder.txt"));
  const std::string results = out.file("results.txt");
  data.write("sends.pf4", "channel open \"" + results + "\" into 1\n" +
                              "transfer send text \"" + data.file("three.txt") + "\"\n" +
                              "channel write 1 line str(sysvar(54))\n" +
                              "transfer send text \"" + data.file("folder.txt") + "\"\n" +
                              "channel write 1 line str(sysvar(54))\n" + "channel close 1\n");
  // The command line offers the last command again: F8 empties it.
  std::string keys = kToComm + command("procedures compile \"" + data.file("sends") + "\"") +
                     command("{F8}\nrun \"" + data.file("sends") + "\" in-memory") + "{dump " +
                     out.file("after.txt") + "}\n{quit}\n";
  std::string heard;
  std::atomic<bool> running{true};
  std::thread far([&] {
    if (!line.waitHeld(20000)) return;
    while (running) heard += line.received(100);
    heard += line.available();  // what came after the last look
  });
  E2eResult r = e2eRun({}, line.env(), keys, 60);
  running = false;
  far.join();
  EXPECT_EQ(r.status, 0) << r.err << r.screen;
  ASSERT_TRUE(fs::exists(data.file("sends.rf4"))) << e2eSlurp(out.file("after.txt"));
  EXPECT_EQ(heard.substr(0, 15), "one\ntwo\nthree\n\x1a") << heard;
  EXPECT_EQ(e2eSlurp(results), "1\r\n0\r\n") << e2eSlurp(out.file("after.txt"));
}

TEST(CommRun, ATextSendEndsWithoutAMessageInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  textSendRun(true);
}

}  // namespace commlines_e2e
