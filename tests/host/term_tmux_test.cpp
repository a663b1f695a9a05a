// End to end in a real terminal: a small program of ours (term_echo.cpp) runs
// with KORVE_DISPLAY=terminal in a tmux pane; keys go in with send-keys, the
// screen comes back with capture-pane. Checks what it shows, the key codes the
// window layer makes of terminal keys, the grid centred after a resize and
// restored after a resize back, and the terminal's mode given back at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/shell_out.h"
#include "../common/tmux_wait.h"
#include "tests/common/need_tool.h"

namespace {

bool termHaveTmux() { return system("tmux -V >/dev/null 2>&1") == 0; }

std::string termReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class TermTmux : public ::testing::Test {
 protected:
  std::string dir, sock;
  void SetUp() override {
    if (!termHaveTmux()) KORVE_MISSING("tmux is not installed (package tmux)");
    char tmpl[] = "/tmp/korve-term-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    sock = dir + "/tmux.sock";
  }
  void TearDown() override {
    if (dir.empty()) return;
    tmux("kill-server");
    shellOut("rm -rf '" + dir + "'");
  }
  // Ends this test's tmux server and moves to a new socket: a new session
  // started on the old one may reach the server while it is still ending and
  // die with it.
  void freshServer() {
    tmux("kill-server");
    sock = dir + "/tmux" + std::to_string(++servers) + ".sock";
  }
  int servers = 0;
  std::string tmux(const std::string& args) {
    return shellOut("tmux -u -S '" + sock + "' -f /dev/null " + args + " 2>&1");
  }
  std::vector<std::string> screen() {
    std::string s = tmux("capture-pane -p -t t");
    std::vector<std::string> lines;
    std::stringstream in(s);
    for (std::string l; std::getline(in, l);) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      lines.push_back(l);
    }
    return lines;
  }
  std::string text() {
    std::string all;
    for (auto& l : screen()) all += l + "\n";
    return all;
  }
  // Waits up to thirty seconds for the text on the screen (a loaded machine
  // starts the program slowly), with no key before: the start, a resize.
  bool waitFor(const std::string& what) {
    return tmuxWaitScreen([this] { return screen(); }, nullptr,
                          [&](const TmuxRows& rows) { return tmuxRowsHold(rows, what); }, 30000);
  }
  // Sends keys (send-keys arguments) and waits for a screen that changed
  // from the one before them and shows what (tests/common/tmux_wait.h).
  bool press(const std::string& keys, const std::string& what) {
    return tmuxPressUntil([this] { return screen(); }, [this](const std::string& k) { tmux("send-keys -t t " + k); },
                          keys, [&](const TmuxRows& rows) { return tmuxRowsHold(rows, what); }, "\"" + what + "\"",
                          30000);
  }
  // The same, waiting until row n (1-based) reads line exactly.
  bool pressRow(const std::string& keys, int n, const std::string& line) {
    return tmuxPressUntil([this] { return screen(); }, [this](const std::string& k) { tmux("send-keys -t t " + k); },
                          keys, [&](const TmuxRows& rows) { return tmuxRowReads(rows, n, line); },
                          "row " + std::to_string(n) + " \"" + line + "\"", 30000);
  }
  bool waitFile(const std::string& path) {
    for (int i = 0; i < 600; ++i) {
      if (access(path.c_str(), F_OK) == 0 && !termReadFile(path).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void start(int cols, int rows) {
    std::string prog = std::string(KORVE_BUILD_ROOT) + "/tests/korve_term_echo";
    startCommand(cols, rows,
                 "KORVE_DISPLAY=terminal KORVE_ECHO_PID='" + dir + "/pid' KORVE_ECHO_SHELL=\"stty -g > '" + dir +
                     "/during'; echo shell output; sleep 1\" '" + prog + "'");
  }
  // The program itself in the pane; its process number in "pid", its stderr
  // in "err". The leak check at its end is left out: it is not what these
  // runs time.
  void startProgram(int cols, int rows) {
    std::string prog = std::string(KORVE_BUILD_ROOT) + "/bin/korvelune";
    shellOut("mkdir -p -m 700 '" + dir + "/run'");
    startCommand(cols, rows,
                 "cd '" + dir + "' && HOME='" + dir + "' XDG_RUNTIME_DIR='" + dir +
                     "/run' KORVE_DISPLAY=terminal ASAN_OPTIONS=detect_leaks=0 sh -c 'echo $$ > \"" + dir +
                     "/pid\"; exec \"" + prog + "\" 2> \"" + dir + "/err\"'");
  }
  void startCommand(int cols, int rows, const std::string& command) {
    std::ofstream script(dir + "/run.sh");
    script << "stty -g > '" << dir << "/before'\n"
           << command << "\n"
           << "echo $? > '" << dir << "/status'\n"
           << "stty -g > '" << dir << "/after'\n"
           << "sleep 60\n";
    script.close();
    tmux("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " \"env -u DISPLAY -u WAYLAND_DISPLAY LANG=C.UTF-8 TERM=xterm-256color sh '" + dir + "/run.sh'\"");
  }
};

}  // namespace

TEST_F(TermTmux, ShowsTheScreenEchoesKeysAndGivesTheTerminalBack) {
  start(80, 26);
  ASSERT_TRUE(waitFor("Key echo")) << text();
  std::string t = text();
  EXPECT_NE(t.find("\xE2\x94\x8C\xE2\x94\x80"), std::string::npos) << t;   // box lines
  EXPECT_NE(t.find(" caf\xC3\xA9 "), std::string::npos) << t;              // a Windows-1252 letter
  struct KeyCase {
    const char* keys;
    const char* shows;
  };
  const KeyCase keys[] = {
      {"F4", "key 318"}, {"M-a", "key 286"}, {"BTab", "key 271"}, {"C-Home", "key 375"},
      {"Enter", "key 749"}, {"x", "key 120"},
  };
  for (const KeyCase& k : keys) EXPECT_TRUE(press(k.keys, k.shows)) << k.keys << "\n" << text();
  tmux("send-keys -t t q");
  ASSERT_TRUE(waitFile(dir + "/after"));
  EXPECT_EQ(termReadFile(dir + "/status"), "0\n");
  EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
}

TEST_F(TermTmux, ResizeCentresTheGridAndBackRestoresThePicture) {
  start(80, 25);
  ASSERT_TRUE(waitFor("bottom row")) << text();
  std::vector<std::string> before = screen();
  tmux("resize-window -t t -x 100 -y 25");
  ASSERT_TRUE(waitFor("resize ")) << text();
  std::vector<std::string> wide = screen();
  ASSERT_GE(wide.size(), 25u);
  for (size_t r = 0; r < 25 && r < before.size(); ++r) {
    if (r == 9) continue;   // the echo row tells of the resize
    EXPECT_EQ(wide[r], before[r].empty() ? "" : std::string(10, ' ') + before[r]) << "row " << r;
  }
  EXPECT_NE(wide[9].find("resize"), std::string::npos) << wide[9];
  tmux("resize-window -t t -x 80 -y 25");
  ASSERT_FALSE(before.empty());
  for (int i = 0; i < 600; ++i) {
    std::vector<std::string> now = screen();
    if (!now.empty() && now[0] == before[0]) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<std::string> back = screen();
  ASSERT_GE(back.size(), 25u);
  for (size_t r = 0; r < 25 && r < before.size(); ++r) {
    if (r == 9) continue;
    EXPECT_EQ(back[r], before[r]) << "row " << r;
  }
  tmux("resize-window -t t -x 60 -y 25");
  EXPECT_TRUE(waitFor("Terminal too small")) << text();
  tmux("send-keys -t t q");
  ASSERT_TRUE(waitFile(dir + "/after"));
  EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
}

// The shell escape's hand-over: the command finds the terminal as it was
// before the program took it, and the program's screen comes back after it.
TEST_F(TermTmux, AShellCommandGetsTheTerminalAndGivesItBack) {
  start(80, 26);
  ASSERT_TRUE(waitFor("Key echo")) << text();
  ASSERT_TRUE(press("s", "shell output")) << text();
  EXPECT_EQ(text().find("Key echo"), std::string::npos) << text();  // our screen is gone meanwhile
  ASSERT_TRUE(waitFor("shell handed 1 status 0")) << text();
  EXPECT_NE(text().find("Key echo"), std::string::npos) << text();
  ASSERT_TRUE(waitFile(dir + "/during"));
  EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/during"));
  EXPECT_TRUE(press("x", "key 120")) << text();  // keys read again
  tmux("send-keys -t t q");
  ASSERT_TRUE(waitFile(dir + "/after")) << text();
  EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
}

TEST_F(TermTmux, TerminalIsGivenBackAfterAFatalEnd) {
  // The program leaves through exit(1) with the display still open.
  start(80, 26);
  ASSERT_TRUE(waitFor("Key echo")) << text();
  tmux("send-keys -t t '!'");
  ASSERT_TRUE(waitFile(dir + "/after")) << text();
  EXPECT_EQ(termReadFile(dir + "/status"), "1\n");
  EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
}

TEST_F(TermTmux, TerminalIsGivenBackAfterEndingSignals) {
  // Each signal in a fresh pane: the program dies by it, the mode is as before.
  const int sigs[] = {SIGTERM, SIGHUP, SIGINT, SIGSEGV};
  for (int sig : sigs) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    freshServer();
    shellOut("rm -f '" + dir + "/pid' '" + dir + "/after' '" + dir + "/status'");
    start(80, 26);
    ASSERT_TRUE(waitFor("Key echo")) << text();
    ASSERT_TRUE(waitFile(dir + "/pid"));
    int pid = atoi(termReadFile(dir + "/pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(waitFile(dir + "/after")) << text();
    EXPECT_EQ(termReadFile(dir + "/status"), std::to_string(128 + sig) + "\n");
    EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
  }
}

// The real program: SIGTERM, and two SIGTERMs in a row, end it in order (never
// hanging: the bound is loose, as a loaded machine delays the end), with the
// terminal's mode as before.
TEST_F(TermTmux, TheProgramEndsInOrderOnASignal) {
  struct Case {
    int sig;
    int times;
  } cases[] = {{SIGTERM, 1}, {SIGTERM, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.sig << " x" << c.times);
    freshServer();
    shellOut("rm -f '" + dir + "/pid' '" + dir + "/after' '" + dir + "/status'");
    startProgram(80, 26);
    ASSERT_TRUE(waitFor("MAIN MENU")) << text();
    ASSERT_TRUE(waitFile(dir + "/pid"));
    int pid = atoi(termReadFile(dir + "/pid").c_str());
    ASSERT_GT(pid, 0);
    auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < c.times; ++i) ASSERT_EQ(kill(pid, c.sig), 0);
    // The pane's shell waits for the program; the status file is its end.
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() - sent < std::chrono::seconds(15))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(waitFile(dir + "/after")) << text();
    EXPECT_LT(took, 10.0);
    std::string status = termReadFile(dir + "/status");
    EXPECT_TRUE(status == "0\n" || status == std::to_string(128 + c.sig) + "\n") << status;
    EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
  }
}

// The word processor in a terminal with typed text: SIGTERM or SIGHUP ends it
// in order (status 0), the recovery copy named on stderr holds the text, the
// temporary folder is gone and the terminal's mode is as before.
TEST_F(TermTmux, ASignalKeepsTheWordProcessorsTypedText) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    freshServer();
    shellOut("rm -rf '" + dir + "/pid' '" + dir + "/after' '" + dir + "/status' '" + dir + "/err' '" + dir + "/run'");
    startProgram(80, 26);
    ASSERT_TRUE(waitFor("MAIN MENU")) << text();
    ASSERT_TRUE(waitFile(dir + "/pid"));
    int pid = atoi(termReadFile(dir + "/pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(press("w", "Document:")) << text();
    ASSERT_TRUE(press("-l 'Typed in tmux'", "Typed in tmux")) << text();
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(waitFile(dir + "/after")) << text();
    EXPECT_EQ(termReadFile(dir + "/status"), "0\n");
    EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
    std::string said = termReadFile(dir + "/err");
    const std::string mark = " are kept in ";
    size_t at = said.find(mark);
    ASSERT_NE(at, std::string::npos) << said;
    std::string copy = said.substr(at + mark.size(), said.find('\n', at) - at - mark.size());
    std::string kept = termReadFile(copy);
    std::replace(kept.begin(), kept.end(), '\xE4', ' ');  // the document's blank code
    EXPECT_NE(kept.find("Typed in tmux"), std::string::npos) << copy;
    EXPECT_NE(access((dir + "/run/korvelune").c_str(), F_OK), 0);
    unlink(copy.c_str());
  }
}

// The spreadsheet in a terminal: typed cells saved through its command menu
// ("sheet" four steps right), the status row naming the file, then a
// change and SIGTERM: the file keeps what was saved and the recovery copy
// beside it holds the change; the terminal's mode is as before.
TEST_F(TermTmux, TheSpreadsheetSavesAndASignalKeepsItsChange) {
  auto holds = [](const std::string& bytes, double v) {
    return bytes.find(std::string(reinterpret_cast<const char*>(&v), sizeof v)) != std::string::npos;
  };
  startProgram(80, 26);
  ASSERT_TRUE(waitFor("MAIN MENU")) << text();
  ASSERT_TRUE(waitFile(dir + "/pid"));
  int pid = atoi(termReadFile(dir + "/pid").c_str());
  ASSERT_GT(pid, 0);
  const std::string menu = "SYSTEM:  Goto  Calc  Leave  Window  Sheet  Design  Environment  Options  Files";
  ASSERT_TRUE(press("s Enter", "Wks:Untitled")) << text();
  tmux("send-keys -t t -l 1234.5");
  ASSERT_TRUE(press("Enter", "\u2551" "1     1234.5")) << text();  // in its cell
  ASSERT_TRUE(pressRow("Escape", 22, menu)) << text();
  ASSERT_TRUE(pressRow("Space Space Space Space Enter", 22,
                       "COMMAND:  Load  Merge  Save  Close  Rename  Password  Output  Import  Export"))
      << text();
  ASSERT_TRUE(press("s", "Save the worksheet in")) << text();
  tmux("send-keys -t t -l '" + dir + "/t'");
  ASSERT_TRUE(pressRow("Enter", 22, menu)) << text();
  ASSERT_TRUE(waitFile(dir + "/t.ws")) << text();
  ASSERT_TRUE(press("Escape", "Wks:t ")) << text();
  ASSERT_TRUE(press("Down", "R2C1")) << text();
  tmux("send-keys -t t -l 6789.25");
  ASSERT_TRUE(press("Enter", "\u2551" "2    6789.25")) << text();
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(waitFile(dir + "/after")) << text();
  EXPECT_EQ(termReadFile(dir + "/status"), "0\n");
  EXPECT_EQ(termReadFile(dir + "/before"), termReadFile(dir + "/after"));
  std::string saved = termReadFile(dir + "/t.ws"), kept = termReadFile(dir + "/t.ws.save");
  EXPECT_TRUE(holds(saved, 1234.5));
  EXPECT_FALSE(holds(saved, 6789.25));
  EXPECT_TRUE(holds(kept, 1234.5));
  EXPECT_TRUE(holds(kept, 6789.25)) << termReadFile(dir + "/err");
  // Named as the worksheet's file is (here relative to the folder it runs in).
  EXPECT_NE(termReadFile(dir + "/err").find(" are kept in "), std::string::npos) << termReadFile(dir + "/err");
  EXPECT_NE(termReadFile(dir + "/err").find("t.ws.save\n"), std::string::npos) << termReadFile(dir + "/err");
}
