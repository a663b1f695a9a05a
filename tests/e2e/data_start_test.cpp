// The database from outside: chosen in the main menu it shows its first
// window, a split by rows gives a second window below, zoom shows only the
// current one, the parameters' start-up command runs once, a missing
// parameter file leads back to the main menu, and leaving gives the main
// menu back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "run_support.h"

namespace fs = std::filesystem;

namespace {

// Row (1-based) of a dump as code points, so that the marks count one column each.
std::u32string rowOf(const std::string& text, int row) {
  std::vector<std::u32string> rows = utf8Rows(text);
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row - 1)] : std::u32string();
}

// Columns from (1-based) of a row as ASCII, n of them; other characters show as '?'.
std::string cellsAt(const std::string& text, int row, int from, int n) {
  std::u32string r = rowOf(text, row);
  std::string s;
  for (int c = from; c < from + n; ++c) {
    char32_t ch = c - 1 < static_cast<int>(r.size()) ? r[static_cast<size_t>(c - 1)] : U' ';
    s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  return s;
}

// The work area runs from row 1 to row 21 and over all 80 columns; the first
// window lies one cell inside it, so its frame's top row is row 1.
const int kTopFrame = 1, kLeft = 2, kRight = 79;
const char* kEnter = "{idle}\nd\n{Enter}\n{idle}\n";

TEST(DataStartRun, FirstWindowSplitZoomAndLeave) {
  E2eDir dir;
  const std::string keys = std::string(kEnter) + "{dump first.txt}\n" +
                           "w\n{idle}\ns\n{idle}\nr\n{idle}\n12\n{Enter}\n{idle}\n{dump split.txt}\n" +
                           "w\n{idle}\nz\n{idle}\n{dump zoom.txt}\n" +
                           "w\n{idle}\nz\n{idle}\n{dump unzoom.txt}\n" +
                           "q\n{idle}\nm\n{idle}\n{dump back.txt}\n{quit}\n";
  dir.write("keys.txt", keys);
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}}, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string first = e2eSlurp(dir.file("first.txt"));
  EXPECT_EQ(cellsAt(first, kTopFrame, kLeft, 9), "Window 1 ") << first;
  // The marks: first, previous, next and last record from column right - 5.
  std::u32string top = rowOf(first, kTopFrame);
  ASSERT_GE(top.size(), static_cast<size_t>(kRight)) << first;
  EXPECT_NE(top[kRight - 6], U' ');
  EXPECT_EQ(top[kRight - 5], U' ');
  EXPECT_NE(top[kRight - 4], U' ');
  EXPECT_NE(top[kRight - 3], U' ');
  EXPECT_EQ(top[kRight - 2], U' ');
  EXPECT_NE(top[kRight - 1], U' ');
  // The current window's frame is double: its corners end the top row.
  EXPECT_EQ(top[0], U'\u2554') << first;
  EXPECT_EQ(top.size(), static_cast<size_t>(kRight + 1));
  EXPECT_EQ(top[kRight], U'\u2557') << first;

  // Split at row 12: window 1 keeps the top, window 2's frame starts on row 12.
  const std::string split = e2eSlurp(dir.file("split.txt"));
  EXPECT_EQ(cellsAt(split, kTopFrame, kLeft, 9), "Window 1 ") << split;
  EXPECT_EQ(cellsAt(split, 12, kLeft, 9), "Window 2 ") << split;
  // Only the current window carries the marks: the other window's frame is
  // single and runs on to its corner.
  EXPECT_EQ(rowOf(split, 12).substr(kRight - 6), U"\u2500\u2500\u2500\u2500\u2500\u2500\u2510") << split;

  // Zoomed, the current window alone is painted.
  const std::string zoom = e2eSlurp(dir.file("zoom.txt"));
  EXPECT_EQ(cellsAt(zoom, kTopFrame, kLeft, 9), "Window 1 ") << zoom;
  EXPECT_EQ(zoom.find("Window 2"), std::string::npos) << zoom;
  const std::string unzoom = e2eSlurp(dir.file("unzoom.txt"));
  EXPECT_EQ(cellsAt(unzoom, 12, kLeft, 9), "Window 2 ") << unzoom;

  const std::string back = e2eSlurp(dir.file("back.txt"));
  EXPECT_NE(back.find("KORVELUNE MAIN MENU"), std::string::npos) << back;
}

// An installation of the program's files in a folder of its own, with the
// database parameters as edit gives them.
struct Installation {
  E2eDir inst;
  explicit Installation(void (*edit)(const std::string& path)) {
    e2eCopyInstallation(inst);
    edit(inst.file("zqsys/dbparam.def"));
  }
};

TEST(DataStartRun, WithoutTheParameterFileTheMainMenuComesBack) {
  Installation in([](const std::string& path) { fs::remove(path); });
  // The option list's complaint waits on the message row for a key.
  E2eResult r = e2eRun({}, {{"KORVE", in.inst.path}}, std::string(kEnter) + "{Esc}\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
  EXPECT_EQ(r.screen.find("Window 1"), std::string::npos) << r.screen;
}

TEST(DataStartRun, TheStartCommandRunsOnceAndAReturnStartsAfresh) {
  Installation in([](const std::string& path) {
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string label = "p[3]Command to run at start\nc 60\n";
    const size_t at = text.find(label);
    ASSERT_NE(at, std::string::npos);
    // The empty value line after the kind line gets the command.
    text.insert(at + label.size(), "window split rows 12");
    std::ofstream(path) << text;
  });
  E2eDir dir;
  dir.write("keys.txt", std::string(kEnter) + "{dump start.txt}\nw\n{idle}\nz\n{idle}\n" +
                            "q\n{idle}\nm\n{idle}\nd\n{Enter}\n{idle}\n{dump again.txt}\n{quit}\n");
  E2eResult r = e2eRun({}, {{"KORVE", in.inst.path}, {"KORVE_INPUT", dir.file("keys.txt")}}, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string start = e2eSlurp(dir.file("start.txt"));
  EXPECT_EQ(cellsAt(start, 12, kLeft, 9), "Window 2 ") << start;
  EXPECT_EQ(start.find("Window 3"), std::string::npos) << start;
  // Left while zoomed: the next visit starts with its start command again,
  // unzoomed, so both windows show.
  const std::string again = e2eSlurp(dir.file("again.txt"));
  EXPECT_EQ(cellsAt(again, kTopFrame, kLeft, 9), "Window 1 ") << again;
  EXPECT_EQ(cellsAt(again, 12, kLeft, 9), "Window 2 ") << again;
  EXPECT_EQ(again.find("Window 3"), std::string::npos) << again;
}

}  // namespace
