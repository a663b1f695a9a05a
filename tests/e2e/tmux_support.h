// Runs the real korvelune in a tmux pane of its own server, so that a test
// sees what a text terminal shows: keys go in with send-keys, the screen
// comes back with capture-pane (UTF-8, one string a row, trailing blanks cut).
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run_support.h"

struct TmuxRun {
  std::string dir;    // a scratch folder: the server's socket, the program's home
  // Starts the program with the extra environment (a value of "" unsets the
  // variable) in a pane of cols x rows.
  TmuxRun(const std::map<std::string, std::string>& env, int cols = 80, int rows = 26);
  ~TmuxRun();
  TmuxRun(const TmuxRun&) = delete;
  TmuxRun& operator=(const TmuxRun&) = delete;
  static bool available();       // tmux is installed
  void keys(const std::string& sendKeysArgs);
  std::vector<std::string> screen();
  std::string text();            // the rows joined with line ends
  // Waits until the screen shows what (at most limitMs; a loaded machine
  // starts the program slowly).
  bool waitFor(const std::string& what, int limitMs = 30000);
  // Waits until the program has ended: its exit status, or -1 when it still
  // runs after limitMs.
  int exitStatus(int limitMs = 30000);
  // Where the terminal's cursor stands, 0-based {x, y} ({-1, -1} when unknown).
  std::pair<int, int> cursor();

 private:
  std::string tmux(const std::string& args);
};

// A row's characters from column from (1-based) on, n of them, as UTF-32.
std::u32string tmuxCells(const std::string& row, int from, int n);

// Runs the program with a key script in a tmux pane of 80 x 25 (the terminal
// display), as e2eRun does headless: the script, the server's socket and the
// program's home lie in dir. The exit status once the pane's command has
// ended (-1 when it did not end within limitSeconds), and what went to stderr.
E2eResult e2eRunTmux(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                     const std::string& keys, const E2eDir& dir, int limitSeconds = 60);

// Plays keys with the program working in dir: headless, in a tmux pane, or
// in a window on the X display xDisplay (any other display plays headless),
// limited to limitSeconds (a tmux pane to a minute at least). Status -2 when
// dir cannot be entered or left.
E2eResult e2eRunIn(E2eDisplay d, int xDisplay, const E2eDir& dir, std::map<std::string, std::string> env,
                   const std::string& keys, int limitSeconds = 90);
