/*
 * Runs the program in a private tmux server and turns its pane into rows, a cursor position and an
 * exit status that tests can compare. TmuxRun writes a start script, keeps the session open for
 * step-by-step keys and captures, and removes server and folder when it is destroyed. e2eRunTmux
 * instead plays a complete key script and polls a status file for the end. e2eRunIn chooses
 * between that and the other displays. Both routes learn the exit code from a file the shell
 * writes after the program.
 */
#include "tmux_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "../common/need_tool.h"
#include "../common/shell_out.h"
#include "../common/tmux_wait.h"
#include "../common/utf8_rows.h"
#include "run_support.h"

// A shell that cannot find tmux returns 127, so only a tmux that really ran gives 0.
bool TmuxRun::available() { return system("tmux -V >/dev/null 2>&1") == 0; }

// The socket in dir keeps this server apart from the user's own, and /dev/null keeps the user's
// settings out. Error text is merged into the output, so a failed command comes back as text.
std::string TmuxRun::tmux(const std::string& args) {
  return shellOut("tmux -u -S '" + dir + "/tmux.sock' -f /dev/null " + args + " 2>&1");
}

TmuxRun::TmuxRun(const std::map<std::string, std::string>& env, int cols, int rows) {
  char tmpl[] = "/tmp/korve-tmux-XXXXXX";
  // On failure dir stays empty, which the destructor takes as nothing to stop or remove.
  if (!mkdtemp(tmpl)) return;
  dir = tmpl;
  std::map<std::string, std::string> vars = {{"HOME", dir},
                                             {"XDG_CONFIG_HOME", dir + "/config"},
                                             {"KORVE_DISPLAY", "terminal"},
                                             {"ASAN_OPTIONS", "detect_leaks=0"},
                                             {"LANG", "C.UTF-8"},
                                             {"TERM", "xterm-256color"}};
  for (const auto& [k, v] : env) vars[k] = v;
  std::ofstream script(dir + "/run.sh");
  // The program runs in the run's own folder: a document saved under a plain
  // name, or the recovery copy the hang-up at the end writes, goes with it.
  script << "cd '" << dir << "' || exit 1\n";
  // Comes before the exports, so a caller that passes one of these variables still gets it.
  script << "unset DISPLAY WAYLAND_DISPLAY KORVE_INPUT KORVE_SCREEN\n";
  for (const auto& [k, v] : vars) {
    if (v.empty()) script << "unset " << k << "\n";
    else script << "export " << k << "='" << v << "'\n";
  }
  // The sleep keeps the pane open for a minute after the program ends, so its last screen can
  // still be captured.
  script << "'" << e2eProgram() << "'\necho $? >'" << dir << "/status'\nsleep 60\n";
  script.close();
  // The double quotes hold the command together for the outer shell, the single quotes hold the
  // path for the shell inside tmux.
  tmux("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " \"sh '" + dir +
       "/run.sh'\"");
}

TmuxRun::~TmuxRun() {
  if (dir.empty()) return;
  // The server goes first: its socket lies in dir, and the ending program may still write there.
  tmux("kill-server");
  shellOut("rm -rf '" + dir + "'");
}

void TmuxRun::keys(const std::string& sendKeysArgs) { tmux("send-keys -t t " + sendKeysArgs); }

std::vector<std::string> TmuxRun::screen() {
  std::vector<std::string> lines;
  std::stringstream in(tmux("capture-pane -p -t t"));
  for (std::string l; std::getline(in, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

std::string TmuxRun::text() {
  std::string all;
  for (const std::string& l : screen()) all += l + "\n";
  return all;
}

std::string TmuxRun::row(int n) {
  std::vector<std::string> rows = screen();
  return n >= 1 && n <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(n - 1)] : std::string();
}

bool TmuxRun::press(const std::string& sendKeysArgs, const std::string& what, int limitMs) {
  return tmuxPressUntil([this] { return screen(); }, [this](const std::string& k) { keys(k); }, sendKeysArgs,
                        [&](const TmuxRows& rows) { return tmuxRowsHold(rows, what); }, "\"" + what + "\"", limitMs);
}

bool TmuxRun::pressRow(const std::string& sendKeysArgs, int n, const std::string& line, int limitMs) {
  return tmuxPressUntil([this] { return screen(); }, [this](const std::string& k) { keys(k); }, sendKeysArgs,
                        [&](const TmuxRows& rows) { return tmuxRowReads(rows, n, line); },
                        "row " + std::to_string(n) + " \"" + line + "\"", limitMs);
}

bool TmuxRun::waitFor(const std::string& what, int limitMs) {
  return tmuxWaitScreen([this] { return screen(); }, nullptr,
                        [&](const TmuxRows& rows) { return tmuxRowsHold(rows, what); }, limitMs);
}

bool TmuxRun::waitRow(int n, const std::string& line, int limitMs) {
  return tmuxWaitScreen([this] { return screen(); }, nullptr,
                        [&](const TmuxRows& rows) { return tmuxRowReads(rows, n, line); }, limitMs);
}

int TmuxRun::exitStatus(int limitMs) {
  // Only the sleeps are counted: 30000 gives 601 tries, and a limit of 0 still reads once.
  for (int waited = 0; waited <= limitMs; waited += 50) {
    std::ifstream in(dir + "/status");
    int status;
    // The shell creates the file before echo fills it; a missing or empty file fails here and is
    // tried again.
    if (in >> status) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

std::pair<int, int> TmuxRun::cursor() {
  int x = -1, y = -1;
  // A half-read pair is reset too, so the result is never one real coordinate beside a -1.
  if (std::sscanf(tmux("display -p -t t '#{cursor_x},#{cursor_y}'").c_str(), "%d,%d", &x, &y) != 2) x = y = -1;
  return {x, y};
}

bool TmuxRun::waitCursor(int x, int y, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The position is compared before the deadline, so even a limit of 0 checks once.
  while (cursor() != std::pair<int, int>{x, y}) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Columns past the row's end become blanks: from 2, n 4 on "abc" gives "bc" and two blanks. from
// must be at least 1, as c - 1 is used as the index.
std::u32string tmuxCells(const std::string& row, int from, int n) {
  std::vector<std::u32string> rows = utf8Rows(row + "\n");
  std::u32string r = rows.empty() ? std::u32string() : rows[0];
  std::u32string out;
  for (int c = from; c < from + n; ++c) out.push_back(c - 1 < static_cast<int>(r.size()) ? r[static_cast<size_t>(c - 1)] : U' ');
  return out;
}

E2eResult e2eRunTmux(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     const std::string& keys, const E2eDir& dir, int limitSeconds) {
  dir.write("keys.txt", keys);
  std::remove(dir.file("status.txt").c_str());  // an earlier run's status would end the wait at once
  std::string cmd = "exec env -u KORVE KORVE_DISPLAY=terminal TERM=xterm-256color HOME='" + dir.path +
                    "' XDG_CONFIG_HOME='" + dir.file("config") + "' KORVE_INPUT='" + dir.file("keys.txt") + "'";
  // These follow the defaults on the env command line, so a caller's value for the same name wins.
  for (const auto& [k, v] : env)
    if (!v.empty()) cmd += " " + k + "='" + v + "'";
  cmd += " '" + e2eProgram() + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  // The parentheses matter: exec replaces only the subshell, leaving the outer shell to write the
  // status.
  dir.write("run.sh", "(" + cmd + ") 2>'" + dir.file("err.txt") + "'; echo $? >'" + dir.file("status.txt") + "'\n");
  const std::string tmux = "tmux -S '" + e2eTmuxSocket(dir) + "' -f /dev/null ";
  E2eResult r;
  if (std::system((tmux + "new-session -d -x 80 -y 25 'sh " + dir.file("run.sh") + "'").c_str()) != 0) {
    r.err = "tmux did not start";
    return r;
  }
  // Twenty polls a second, so 60 seconds make 1200. Content is awaited, not mere existence,
  // because the redirection creates the file empty.
  for (int i = 0; i < limitSeconds * 20 && e2eSlurp(dir.file("status.txt")).empty(); ++i) usleep(50000);
  const std::string status = e2eSlurp(dir.file("status.txt"));
  (void)!std::system((tmux + "kill-server 2>/dev/null").c_str());  // ended with its command
  r.status = status.empty() ? -1 : std::atoi(status.c_str());
  r.err = e2eSlurp(dir.file("err.txt"));
  return r;
}

E2eResult e2eRunIn(E2eDisplay d, int xDisplay, const E2eDir& dir, std::map<std::string, std::string> env,
                   const std::string& keys, int limitSeconds) {
  E2eResult run;
  run.status = -2;
  char here[4096];
  // The program inherits the test process's working folder, so that folder is changed for the run
  // and restored below.
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) return run;
  if (d == TMUX) {
    run = e2eRunTmux({}, env, keys, dir, std::max(limitSeconds, 60));
  } else {
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    run = e2eRun({}, env, keys, limitSeconds);
  }
  // Overrides even a good result, since whatever runs next in this process would start in the
  // wrong folder.
  if (chdir(here) != 0) run.status = -2;
  return run;
}

bool e2eDisplayReady(E2eDisplay d, bool windowStarted) {
  if (d == TMUX && !TmuxRun::available()) {
    needLeftOut("tmux (package tmux)", "the run in a terminal");
    return false;
  }
  if (d == WINDOW && !windowStarted) {
    needLeftOut("Xvfb (package xvfb)", "the run in a window");
    return false;
  }
  return true;
}
