// The spreadsheet from outside: chosen from the main menu on an 80x25 screen
// it shows its framed window and status row, its leave command goes back to
// the main menu or ends the program, a split chosen in the command menu makes
// a second window, and an installation without its parameter file comes back to the
// main menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;

// The rows of a dump as code points, so that frame characters count as one column.
std::vector<std::u32string> sheetRowsOf(const std::string& text) { return utf8Rows(text); }

// Columns from..to (1-based) of row (1-based) as ASCII; others show as '?'.
std::string cells(const std::vector<std::u32string>& rows, int row, int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) {
    char32_t ch = U' ';
    if (row >= 1 && row <= static_cast<int>(rows.size())) {
      const std::u32string& r = rows[static_cast<size_t>(row - 1)];
      if (c <= static_cast<int>(r.size())) ch = r[static_cast<size_t>(c - 1)];
    }
    s.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
  }
  return s;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SheetRun, TheFirstWorksheetInItsFrameAndTheStatusRow) {
  E2eDir out;
  std::string dump = out.file("sheet.txt");
  // The plain look (-ob) draws the frame with line characters.
  E2eResult r = e2eRun({"-ob"}, {{"KORVE", ""}},
                       "{idle}\ns\n{Enter}\n{idle}\n{dump " + dump + "}\n{Esc}\n{idle}\nl\n{idle}\nm\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::u32string> rows = sheetRowsOf(readFile(dump));
  ASSERT_GE(rows.size(), 25u) << readFile(dump);
  EXPECT_EQ(cells(rows, 3, 1, 2), "?1") << readFile(dump);  // the frame line, then row 1
  EXPECT_EQ(cells(rows, 25, 5, 12), "Untitled") << readFile(dump);
  EXPECT_EQ(cells(rows, 25, 19, 22), "R1C1") << readFile(dump);
  // Leaving to the main menu.
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

TEST(SheetRun, LeavingTheProgramEndsIt) {
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\nl\n{idle}\np\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(SheetRun, ASplitFromTheCommandMenuMakesASecondWindow) {
  E2eDir out;
  std::string dump = out.file("split.txt");
  E2eResult r = e2eRun({}, {{"KORVE", ""}},
                       "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\ng\n{idle}\nR10C1\n{Enter}\n{idle}\nw\n{idle}\ns\n{idle}\na\n{idle}\n"
                       "{dump " + dump + "}\n{quit}\n",
                       30);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = readFile(dump);
  std::vector<std::u32string> rows = sheetRowsOf(text);
  int marks = 0;
  for (int row = 1; row <= static_cast<int>(rows.size()); ++row) {
    std::string corner = cells(rows, row, 2, 3);
    if (corner == "#1" || corner == "#2") ++marks;
  }
  EXPECT_EQ(marks, 2) << text;
}

TEST(SheetRun, WithoutTheParameterFileTheMainMenuComesBack) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  fs::remove(inst.file("zqsys/ssparam.def"));
  E2eResult r = e2eRun({}, {{"KORVE", inst.path}}, "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

// Typing into cells from the main menu's spreadsheet: each line of the script
// is typed and ended, then the screen is dumped.
std::vector<std::u32string> typed(const std::string& keys, std::string* text) {
  E2eDir out;
  std::string dump = out.file("typed.txt");
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, "{idle}\ns\n{Enter}\n{idle}\n" + keys + "{idle}\n{dump " + dump + "}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  *text = readFile(dump);
  return sheetRowsOf(*text);
}

TEST(SheetRun, TypingANumberStoresItAndThePromptRowShowsIt) {
  std::string text;
  // Typed and moved back up, so that R1C1 is current again.
  std::vector<std::u32string> rows = typed("1\n{Enter}\n{idle}\n", &text);
  ASSERT_GE(rows.size(), 25u) << text;
  // Row 1 of the worksheet is the third screen row; R1C1 holds 1.
  EXPECT_NE(cells(rows, 3, 1, 20).find('1', 4), std::string::npos) << text;
  std::string prompt = cells(rows, 23, 1, 20);
  EXPECT_EQ(prompt.substr(0, 7), "Number:") << text;
  EXPECT_NE(prompt.find(" 1"), std::string::npos) << text;
}

TEST(SheetRun, AFormulaFollowsTheCellItReads) {
  std::string text;
  std::vector<std::u32string> rows =
      typed("=R1C2+1\n{Enter}\n{idle}\n{Right}\n{idle}\n2\n{Enter}\n{idle}\n{Left}\n{idle}\n", &text);
  ASSERT_GE(rows.size(), 25u) << text;
  std::string row1 = cells(rows, 3, 1, 40);
  EXPECT_NE(row1.find('3'), std::string::npos) << text;
  EXPECT_NE(row1.find('2'), std::string::npos) << text;
  EXPECT_EQ(cells(rows, 25, 19, 22), "R1C1") << text;
  EXPECT_NE(cells(rows, 23, 1, 40).find("R1C2+1"), std::string::npos) << text;
}

TEST(SheetRun, ALabelAndUpOnTheFirstRow) {
  std::string text;
  std::vector<std::u32string> rows = typed("\"abc\n{Enter}\n{idle}\n{Up}\n{idle}\n", &text);
  ASSERT_GE(rows.size(), 25u) << text;
  EXPECT_NE(cells(rows, 3, 1, 20).find("abc"), std::string::npos) << text;
  EXPECT_EQ(cells(rows, 25, 19, 22), "R1C1") << text;
  std::string prompt = cells(rows, 23, 1, 20);
  EXPECT_EQ(prompt.substr(0, 6), "Label:") << text;
  EXPECT_NE(prompt.find("abc"), std::string::npos) << text;
  EXPECT_EQ(prompt.find('"'), std::string::npos) << text;
}

}  // namespace

namespace {

// The command words the spreadsheet shares with the main menu reach the same
// services: the file manager's listing of a folder.
TEST(SheetRun, TheFilesWordsListAFolder) {
  E2eDir dir, out;
  dir.write("a.txt", "first");
  dir.write("b.txt", "second");
  std::string listing = out.file("listing.txt");
  E2eResult r = e2eRun({}, {{"KORVE", ""}},
                       "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\nf\n{idle}\nl\n{idle}\n" + dir.path +
                           "\n{Enter}\n{idle}\n{dump " + listing + "}\n{F10}\n{idle}\n{quit}\n",
                       30);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string s = readFile(listing);
  EXPECT_NE(s.find("2 files"), std::string::npos) << s;
  EXPECT_NE(s.find(" a" + std::string(11, ' ') + "txt"), std::string::npos) << s;
}

}  // namespace
