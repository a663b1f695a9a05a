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
  // Sends keys without waiting: only where the step after waits for a state
  // that nothing before these keys could show.
  void keys(const std::string& sendKeysArgs);
  std::vector<std::string> screen();
  std::string text();            // the rows joined with line ends
  // Row n (1-based, trailing blanks cut; empty past the screen's end).
  std::string row(int n);

  // Waiting for the state the next step needs. A key is taken when the
  // program gets to it, which on a busy machine may be long after send-keys
  // returns; text the screen already showed before the key (a word of the
  // menu being left, an old value) proves nothing. So each helper below
  // captures the screen before it sends the keys and waits until the screen
  // differs from that capture AND shows the wanted state, at most limitMs.
  // A pause the user makes is a wait too: Escape and a letter read in one go
  // are Alt and the letter, so press the Escape alone, wait for its effect,
  // then press the letter; never sleep in between.
  //
  // A state the screen shows before the keys proves nothing about them: both
  // helpers then fail at once, saying so on stderr.
  //
  // press: after the keys, a screen that changed and holds what anywhere.
  bool press(const std::string& sendKeysArgs, const std::string& what, int limitMs = 30000);
  // pressRow: after the keys, a screen that changed and whose row n (1-based)
  // reads line exactly: a marker only the new state draws, such as a menu's
  // whole line at its row or a prompt at the message row.
  bool pressRow(const std::string& sendKeysArgs, int n, const std::string& line, int limitMs = 30000);
  // Waits until the screen shows what, with no key before: for the program's
  // start, or for what an outside party makes happen (bytes on a line). Not
  // after a key: use press or pressRow there.
  bool waitFor(const std::string& what, int limitMs = 30000);
  // Waits until row n reads line exactly (as pressRow, with no key before).
  bool waitRow(int n, const std::string& line, int limitMs = 30000);
  // Waits until the program has ended: its exit status, or -1 when it still
  // runs after limitMs.
  int exitStatus(int limitMs = 30000);
  // Where the terminal's cursor stands, 0-based {x, y} ({-1, -1} when unknown).
  std::pair<int, int> cursor();
  // Waits until the cursor stands at {x, y}.
  bool waitCursor(int x, int y, int limitMs = 30000);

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

// Whether a run in display d can be made here (windowStarted: the test's X
// server started); when it cannot, says what is missing (a failure under CI)
// and the test goes on without that run.
bool e2eDisplayReady(E2eDisplay d, bool windowStarted);
