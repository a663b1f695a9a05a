// The program started from the build tree binds the shared overlay's name
// tables on its way to the main menu without a single text missing: the
// report of an absent text ("<35771>: <35772> <number>...") never appears.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "run_support.h"

namespace {

// The text of a resource message as the source gives it.
std::string sourceMessage(const char* number) {
  std::ifstream in(KORVE_SOURCE_ROOT "/resources/res/messages.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(number, 0) != 0) continue;
    size_t open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
  }
  return "";
}

TEST(NamesStart, MainMenuWithNoTextMissing) {
  std::string missing = sourceMessage("35772");
  ASSERT_FALSE(missing.empty());
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, "{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
  EXPECT_EQ(r.err.find(missing), std::string::npos) << r.err;
  EXPECT_EQ(r.screen.find(missing), std::string::npos) << r.screen;
  EXPECT_EQ(r.err.find("Fatal"), std::string::npos) << r.err;
}

}  // namespace
