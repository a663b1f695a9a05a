// The main menu's shell command typed on the command line: the words, a
// quoted command with blanks in it, and the command run by the system's shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "run_support.h"

namespace {

TEST(ShellRun, ATypedCommandRunsThroughTheShell) {
  E2eDir dir;
  const std::string mark = dir.file("ran here");
  std::string keys = "{idle}\n{Alt+X}\n{idle}\noptions os-shell command \"touch '" + mark + "'\"\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  // The command is not waited for outside a terminal: its file comes later.
  EXPECT_TRUE(e2eWaitForFile(mark));
}

}  // namespace
