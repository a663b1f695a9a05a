// The word processor from outside: entered from the main menu, its status
// row on the last row and its menu line above it, the command words in
// command mode and the status row back after them, the ways back to the main
// menu, and a start straight into the module with a start command that ends
// the program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The screen is 25 rows: the description row (the status row) is row 25,
// the menu row 24.
const size_t kStatusRow = 24, kMenuRow = 23;

TEST(WordStartRun, StatusRowMenuLineAndCommandMode) {
  E2eDir dir;
  const std::string keys =
      "{idle}\nw\n{idle}\n{dump menu.txt}\n"
      "{Esc}\n{idle}\n{dump command.txt}\n"
      "{Esc}\n{idle}\n{dump back.txt}\n{quit}\n";
  dir.write("keys.txt", keys);
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}}, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<std::string> menu = e2eLines(fileText(dir.file("menu.txt")));
  ASSERT_GT(menu.size(), kStatusRow) << fileText(dir.file("menu.txt"));
  const std::string& status = menu[kStatusRow];
  // Message 70's labels from column 1, the untitled name (message 69) from column 11.
  EXPECT_EQ(status.rfind("Document:", 0), 0u) << status;
  EXPECT_EQ(status.substr(10, 8), "untitled") << status;
  // The position: values where the labels end (columns 23, 31, 39, 47, 55).
  EXPECT_EQ(status.substr(19, 4), "Sec1") << status;
  EXPECT_EQ(status.substr(28, 3), "Pg1") << status;
  EXPECT_EQ(status.substr(54, 1), "0") << status;
  // The base font from column 65, the mode indicators from column 70.
  EXPECT_EQ(status.substr(64, 1), "0") << status;
  EXPECT_EQ(status.substr(69), "Mode Ins") << status;
  // The menu line's first page on the menu row.
  EXPECT_NE(menu[kMenuRow].find("Help"), std::string::npos) << menu[kMenuRow];
  EXPECT_NE(menu[kMenuRow].find("More"), std::string::npos) << menu[kMenuRow];

  // Command mode: the command words, and the highlighted word's description
  // on the description row.
  std::vector<std::string> command = e2eLines(fileText(dir.file("command.txt")));
  ASSERT_GT(command.size(), kStatusRow);
  bool words = false;
  for (const std::string& row : command) words = words || (row.find("Font") != std::string::npos && row.find("Quit") != std::string::npos);
  EXPECT_TRUE(words) << fileText(dir.file("command.txt"));
  EXPECT_EQ(command[kStatusRow], "Fonts of the document");

  // Escape leaves command mode: the status line is back.
  std::vector<std::string> back = e2eLines(fileText(dir.file("back.txt")));
  ASSERT_GT(back.size(), kStatusRow);
  EXPECT_EQ(back[kStatusRow].rfind("Document:", 0), 0u) << back[kStatusRow];
}

TEST(WordStartRun, WaysOut) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* keys;
    const char* screenHas;  // after the run, or null
  } cases[] = {
      {"the exit to the main menu", {}, "{idle}\nw\n{idle}\n{Esc}\n{idle}\nq\n{Enter}\n{idle}\n{quit}\n",
       "KORVELUNE MAIN MENU"},
      {"typed command words", {}, "{idle}\nw\n{idle}\n{Esc}\n{idle}\nq\nm\n{idle}\n{quit}\n",
       "KORVELUNE MAIN MENU"},
      {"word with a start command that ends the program", {"word", "-aquit program"}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    E2eResult r = e2eRun(c.args, {{"KORVE", ""}}, c.keys, 30);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.screenHas) {
      EXPECT_NE(r.screen.find(c.screenHas), std::string::npos) << r.screen;
    }
  }
}

}  // namespace
