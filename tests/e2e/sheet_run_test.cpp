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

#include "../common/png_shot.h"
#include "../common/utf8_rows.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;

// The rows of a dump as code points, so that frame characters count as one column.
std::vector<std::u32string> sheetRowsOf(const std::string& text) { return utf8Rows(text); }

// Columns from..to (1-based) of row (1-based) as ASCII; others show as '?'.
std::string cells(const std::vector<std::u32string>& rows, int row, int from, int to) {
  return utf8Cells(rows, row, from, to);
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

namespace {

// Runs the spreadsheet from the main menu with keys in which "@" stands for a
// scratch folder (dumps go there); the exit status must be 0.
struct SheetSession {
  E2eDir out;
  E2eResult run;
  explicit SheetSession(std::string keys, const std::vector<std::string>& args = {}) {
    for (size_t at = keys.find('@'); at != std::string::npos; at = keys.find('@', at + out.path.size()))
      keys.replace(at, 1, out.path);
    run = e2eRun(args, {{"KORVE", ""}}, "{idle}\ns\n{Enter}\n{idle}\n" + keys, 60);
    EXPECT_EQ(run.status, 0) << run.err;
  }
  std::string dump(const std::string& name) const { return readFile(out.file(name)); }
};

// What a new user sees in the default look: the module's own top row, a long
// label shown across the columns it runs into at once, a number beside it
// cutting it with nothing left over.
TEST(SheetRun, ALabelRunsOnAtOnceAndANumberBesideItCutsIt) {
  SheetSession s("twenty-four characters!!\n{Enter}\n{idle}\n{dump @/a.txt}\n{Up}\n{idle}\n{Right}\n{idle}\n"
                 "7\n{Enter}\n{idle}\n{dump @/b.txt}\n{quit}\n");
  std::string a = s.dump("a.txt"), b = s.dump("b.txt");
  EXPECT_EQ(a.find("KORVELUNE MAIN MENU"), std::string::npos) << a;
  // Row 1 of the worksheet is the third screen row, its cells from column 6.
  EXPECT_EQ(cells(sheetRowsOf(a), 3, 6, 32), "twenty-four characters!!   ") << a;
  std::vector<std::u32string> r = sheetRowsOf(b);
  EXPECT_EQ(cells(r, 3, 6, 14), "twenty-fo") << b;
  EXPECT_EQ(cells(r, 3, 15, 23), "       7 ") << b;
  EXPECT_EQ(cells(r, 3, 24, 40), std::string(17, ' ')) << b;
}

// The colour of a pixel near the top left of a screen cell (1-based; cells
// of 7 x 16 pixels on the 80 x 25 screen).
uint32_t cellPixel(const Shot& shot, int row, int col) {
  int x = (col - 1) * 7 + 2, y = (row - 1) * 16 + 3;
  if (x >= shot.width || y >= shot.height) return 0xFFFFFFFF;
  return shot.at(x, y);
}

// The cell under the cursor is drawn in its own colour in the default look,
// and moves with the cursor; the status row shows the cell's font.
TEST(SheetRun, TheCursorCellShowsWhereTheCursorIs) {
  SheetSession s("abc\n{Enter}\n{idle}\n{png @/first.png}\n{dump @/first.txt}\n{Down}\n{idle}\n{png @/moved.png}\n{quit}\n");
  Shot first = readPng(s.out.file("first.png")), moved = readPng(s.out.file("moved.png"));
  ASSERT_EQ(first.width, 560);
  // Worksheet row 1 is screen row 3, column 1 starts at screen column 6.
  uint32_t plain = cellPixel(first, 4, 20);
  EXPECT_NE(cellPixel(first, 3, 6), plain);
  EXPECT_EQ(cellPixel(first, 4, 6), plain);
  EXPECT_EQ(cellPixel(moved, 3, 6), plain);
  EXPECT_EQ(cellPixel(moved, 4, 6), cellPixel(first, 3, 6));
  EXPECT_EQ(cells(sheetRowsOf(s.dump("first.txt")), 25, 33, 34), "0 ") << s.dump("first.txt");
}

// Ranges typed as two corners, or as offsets from the formula's own cell,
// sum the same cells and read back in the one-letter form.
TEST(SheetRun, TwoCornerRangesInFormulas) {
  SheetSession s("1\n{Down}\n{idle}\n2\n{Down}\n{idle}\n3\n{Down}\n{idle}\n=sum(R1C1:R3C1)\n{Enter}\n{idle}\n"
                 "{Down}\n{idle}\n=sum(R[-4]C:R[-2]C)\n{Enter}\n{idle}\n{dump @/a.txt}\n{quit}\n");
  std::string a = s.dump("a.txt");
  std::vector<std::u32string> r = sheetRowsOf(a);
  EXPECT_EQ(cells(r, 6, 6, 14), "       6 ") << a;
  EXPECT_EQ(cells(r, 7, 6, 14), "       6 ") << a;
  EXPECT_NE(cells(r, 23, 1, 40).find("sum(R1:3C1)"), std::string::npos) << a;
  EXPECT_EQ(cells(r, 25, 19, 22), "R5C1") << a;
}

// With an error formula on the worksheet, the report of a new error is put
// away by the key typed next, which still does its work, and later entries
// are not interrupted again.
TEST(SheetRun, AnErrorFormulaLosesNoKeys) {
  SheetSession s("=sqrt(-1)\n{Enter}\n{idle}\n{dump @/a.txt}\n{Down}\n{idle}\n5\n{Down}\n{idle}\n6\n{Enter}\n{idle}\n"
                 "{dump @/b.txt}\n{quit}\n");
  std::string a = s.dump("a.txt"), b = s.dump("b.txt");
  EXPECT_NE(a.find("1 formulas give errors"), std::string::npos) << a;
  std::vector<std::u32string> r = sheetRowsOf(b);
  EXPECT_NE(cells(r, 3, 6, 14).find("ERR"), std::string::npos) << b;
  EXPECT_EQ(cells(r, 4, 6, 14), "       5 ") << b;
  EXPECT_EQ(cells(r, 5, 6, 14), "       6 ") << b;
  EXPECT_EQ(b.find("give errors"), std::string::npos) << b;
}

// The worksheet's file commands from the command menu ("worksheet" is five
// words along: four steps right; the menu stays up after a command until
// Escape). What is typed is saved, the module left and started again, and
// the file loaded: the cells come back with the formula's value, and the
// status row names the worksheet.
TEST(SheetRun, ASavedWorksheetLoadsAgainAfterLeaving) {
  SheetSession s("1.5\n{Right}\n{idle}\n\"abc\n{Right}\n{idle}\n=R1C1*2\n{Enter}\n{idle}\n"
                 "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ns\n{idle}\n@/t\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
                 "{dump @/saved.txt}\n{Esc}\n{idle}\nl\n{idle}\nm\n{idle}\ns\n{Enter}\n{idle}\n{dump @/again.txt}\n"
                 "{Esc}\n{idle}\n    \n{Enter}\n{idle}\nl\n{idle}\n@/t\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
                 "{dump @/loaded.txt}\n{quit}\n");
  ASSERT_TRUE(fs::exists(s.out.file("t.ws"))) << s.dump("saved.txt");
  EXPECT_EQ(cells(sheetRowsOf(s.dump("saved.txt")), 25, 1, 6), "Wks:t ") << s.dump("saved.txt");
  // Started again: an empty worksheet without a name.
  std::string again = s.dump("again.txt");
  EXPECT_EQ(cells(sheetRowsOf(again), 25, 1, 12), "Wks:Untitled") << again;
  EXPECT_EQ(cells(sheetRowsOf(again), 3, 6, 40), std::string(35, ' ')) << again;
  std::string loaded = s.dump("loaded.txt");
  std::vector<std::u32string> r = sheetRowsOf(loaded);
  EXPECT_EQ(cells(r, 3, 6, 32), "     1.5 abc             3 ") << loaded;
  EXPECT_EQ(cells(r, 25, 1, 6), "Wks:t ") << loaded;
}

// A recording started in the spreadsheet: each typed entry goes in after a
// line that puts the cursor on its cell, an entry recorded with a label asks
// for the entry when the procedure runs, and leaving the spreadsheet ends and
// stores the recording. The procedure then plays the entries back.
TEST(SheetRun, ARecordingKeepsTheCellsAndEndsWithTheModule) {
  E2eDir dir;
  std::string source = dir.file("rec");
  // The command menu: ten steps right to "procedures", then record commands.
  SheetSession rec("{Esc}\n{idle}\n          \n{Enter}\n{idle}\nr\n{idle}\nc\n{idle}\n" + source +
                   "\n{Enter}\n{idle}\n{Esc}\n{idle}\n{Down}\n{idle}\n5\n{Down}\n{idle}\ny\n{idle}\n7\n{Enter}\n"
                   "{idle}\nn\n{idle}\nPrice\n{Enter}\n{idle}\n{Esc}\n{idle}\nl\n{idle}\nm\n{idle}\nn\n{idle}\n{quit}\n");
  std::string lines = e2eSlurp(source + ".pf1");
  if (!lines.empty() && lines.back() == '\x1A') lines.pop_back();  // the end-of-file setting
  EXPECT_EQ(lines, "go R2C1\r\nenter number 5\r\ngo R3C1\r\nask \"Price\"\r\nleave menu\r\n");
  ASSERT_TRUE(fs::exists(source + ".rf1"));
  SheetSession play("{Esc}\n{idle}\nr\n{idle}\n" + source + "\n{Enter}\n{idle}\ni\n{idle}\n{dump @/ask.txt}\n9\n{Enter}\n"
                    "{idle}\n{dump @/done.txt}\n{quit}\n");
  std::string ask = play.dump("ask.txt"), done = play.dump("done.txt");
  EXPECT_EQ(cells(sheetRowsOf(ask), 25, 1, 5), "Price") << ask;
  std::vector<std::u32string> r = sheetRowsOf(done);
  EXPECT_EQ(cells(r, 4, 6, 14), "       5 ") << done;
  EXPECT_EQ(cells(r, 5, 6, 14), "       9 ") << done;
}

}  // namespace

namespace {

// From the command menu in the default look: 5 typed into R3C2 to R3C6, the
// go-to command's block edge to the right from R3C2 lands on R3C6 and the
// status row names it; F9 gives the last command line again (the last entry,
// stored in the cell the cursor moved to); finding "ab" goes to "xAbc".
TEST(SheetRun, GoToTheBlockEdgeFindAndTheRepeatKey) {
  std::string fives;
  for (int i = 0; i < 5; ++i) fives += "5\n{Right}\n{idle}\n";
  SheetSession s("{Down}{Down}{Right}\n{idle}\n" + fives +
                 "{Left}{Left}{Left}{Left}{Left}\n{idle}\n{Esc}\n{idle}\nj\n{idle}\nr\n{idle}\n{Alt+Y}\n{idle}\n"
                 "{dump @/edge.txt}\n{Down}{Left}{Left}{Left}\n{idle}\n7\n{Right}\n{idle}\n{F9}\n{idle}\n{dump @/again.txt}\n"
                 "{Down}\n{idle}\n{Ctrl+Home}{Down}{Down}{Down}{Right}\n{idle}\nxAbc\n{Enter}\n{idle}\n{Ctrl+Home}\n{idle}\n"
                 "{Esc}\n{idle}\ni\n{idle}\nf\n{idle}\ns\n{idle}\nt\n{idle}\nab\n{Enter}\n{idle}\n{Alt+Y}\n{idle}\n"
                 "{dump @/found.txt}\n{quit}\n");
  std::string edge = s.dump("edge.txt"), again = s.dump("again.txt"), found = s.dump("found.txt");
  EXPECT_EQ(cells(sheetRowsOf(edge), 25, 19, 22), "R3C6") << edge;
  // The 7 went into R4C3, F9 stored it again in R4C4.
  std::vector<std::u32string> r = sheetRowsOf(again);
  EXPECT_EQ(cells(r, 6, 24, 41), "       7        7 ") << again;
  EXPECT_EQ(cells(r, 25, 19, 22), "R4C4") << again;
  EXPECT_EQ(cells(sheetRowsOf(found), 25, 19, 22), "R4C2") << found;
}

// F9 with nothing to repeat leaves everything as it was.
TEST(SheetRun, TheRepeatKeyWithAnEmptyHistoryChangesNothing) {
  SheetSession s("{dump @/before.txt}\n{F9}\n{idle}\n{dump @/after.txt}\n{quit}\n");
  EXPECT_EQ(s.dump("before.txt"), s.dump("after.txt"));
  EXPECT_FALSE(s.dump("after.txt").empty());
}

// A range pointed out from the formula field: the cursor keys point, F2
// anchors, a typed character ends pointing and follows the range's text.
TEST(SheetRun, ARangePointedOutFromTheFormulaField) {
  SheetSession s("5\n{Right}\n{idle}\n6\n{Right}\n{idle}\n7\n{Right}\n{idle}\n{Down}\n{idle}\n=sum(\n{Up}{Left}\n"
                 "{idle}\n{F2}\n{Left}{Left}\n{idle}\n{dump @/pointing.txt}\n)\n{Enter}\n{idle}\n{dump @/done.txt}\n{quit}\n");
  std::string pointing = s.dump("pointing.txt"), done = s.dump("done.txt");
  EXPECT_NE(pointing.find("R1C1:3"), std::string::npos) << pointing;
  std::vector<std::u32string> r = sheetRowsOf(done);
  EXPECT_EQ(cells(r, 4, 33, 41), "      18 ") << done;
  EXPECT_NE(cells(r, 23, 1, 40).find("sum(R1C1:3)"), std::string::npos) << done;
  EXPECT_EQ(cells(r, 25, 19, 22), "R2C4") << done;
}

}  // namespace
