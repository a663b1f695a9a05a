// Outside tools a test needs. Where CI is set, a missing tool fails the test
// with the name of the Debian package that brings it (scripts/deps.sh --test
// installs every one); elsewhere the test is skipped with the same words, so a
// developer's machine without the tool still says what was not checked.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// True where the run counts as CI: CI set to anything but "", "0" or "false".
inline bool needInCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// KORVE_MISSING(what): the tool named by `what` is not there: fails under CI,
// skips elsewhere. For checks whose test reads better as "if missing".
#define KORVE_MISSING(what)                                                   \
  do {                                                                        \
    if (needInCi()) FAIL() << "missing under CI: " << what;                   \
    GTEST_SKIP() << "missing: " << what;                                      \
  } while (0)

// KORVE_NEED(have, what): when `have` is false, fails under CI and skips
// elsewhere, naming `what` (the tool and its package, e.g. "tmux (package
// tmux)"). `what` may be any expression a gtest message takes.
#define KORVE_NEED(have, what)                                                \
  do {                                                                        \
    if (!(have)) KORVE_MISSING(what);                                         \
  } while (0)

// A part of a test (its window or tmux run) that cannot run because `what`
// is missing: a failure under CI, elsewhere a line saying what was left out;
// the rest of the test goes on either way.
inline void needLeftOut(const char* what, const char* part) {
  if (needInCi()) ADD_FAILURE() << "missing under CI: " << what;
  else std::printf("missing: %s: %s left out\n", what, part);
}
