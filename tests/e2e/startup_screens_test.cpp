// The start-up screens from outside: a start-up message file named on the
// command line is shown before the main menu and waits for its key, and the
// procedure trace file named by the environment is made at start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "run_support.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StartupScreens, TheMessageFileComesBeforeTheMainMenu) {
  E2eDir dir;
  dir.write("hello.msg", "'shown at start\n%c\n%l3\n^Welcome to the test\n%p\n");
  std::string shot = dir.file("shot.txt"), trace = dir.file("trace.txt");
  E2eResult r = e2eRun({"-OD" + dir.file("hello.msg"), "-OI"}, {{"KORVE", ""}, {"ZQDEBUGPF", trace}},
                       "{idle}\n{dump " + shot + "}\n{Enter}\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string screen = readAll(shot);
  EXPECT_NE(screen.find("Welcome to the test"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("KORVELUNE MAIN MENU"), std::string::npos) << screen;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
  EXPECT_TRUE(fs::exists(trace));
}

}  // namespace
