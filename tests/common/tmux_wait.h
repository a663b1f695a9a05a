// Waiting on a tmux pane's screen for the state a test's next step needs,
// for every harness that drives a program in tmux (the end-to-end runs, the
// terminal display's own tests). A key is taken when the program gets to it,
// so a wait after keys must compare with the screen captured before them: a
// text that was already there proves nothing.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A captured screen: one string a row, trailing blanks cut.
using TmuxRows = std::vector<std::string>;

inline bool tmuxRowsHold(const TmuxRows& rows, const std::string& what) {
  std::string all;
  for (const std::string& l : rows) all += l + "\n";
  return all.find(what) != std::string::npos;
}

// Whether row n (1-based) reads line exactly.
inline bool tmuxRowReads(const TmuxRows& rows, int n, const std::string& line) {
  return n >= 1 && n <= static_cast<int>(rows.size()) && rows[static_cast<size_t>(n - 1)] == line;
}

// Captures until the screen differs from *before (when given) and done holds,
// at most limitMs. With KORVE_TMUX_TRACE set, the screen a wait ended on goes
// to stderr, to find the marker a new step needs.
inline bool tmuxWaitScreen(const std::function<TmuxRows()>& capture, const TmuxRows* before,
                           const std::function<bool(const TmuxRows&)>& done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    const TmuxRows now = capture();
    const bool there = (!before || now != *before) && done(now);
    if (there || std::chrono::steady_clock::now() >= end) {
      if (getenv("KORVE_TMUX_TRACE")) {
        fprintf(stderr, "-- %s\n", there ? "reached" : "not reached");
        for (size_t i = 0; i < now.size(); ++i) fprintf(stderr, "%2zu|%s\n", i + 1, now[i].c_str());
      }
      return there;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Sends keys (send(keys)) and waits for a screen that changed from the one
// before them and on which shown holds. A state already there before the keys
// fails at once, with a line on stderr: the wait needs another marker.
inline bool tmuxPressUntil(const std::function<TmuxRows()>& capture, const std::function<void(const std::string&)>& send,
                           const std::string& keys, const std::function<bool(const TmuxRows&)>& shown,
                           const std::string& wanted, int limitMs) {
  const TmuxRows before = capture();
  if (shown(before)) {
    fprintf(stderr, "tmux press(%s): %s is on the screen before the keys\n", keys.c_str(), wanted.c_str());
    return false;
  }
  send(keys);
  return tmuxWaitScreen(capture, &before, shown, limitMs);
}
