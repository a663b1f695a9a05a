// The spreadsheet's prompts and movement commands reached from its menus in
// the default look: highlight and find (the marked cell found), the End-key
// prompt, find in a range pointed out on the worksheet, the width prompt and
// a count pointed out, split and close, the column-number row, the worksheet
// index, a window colour from the colour chooser, a Lotus file written and
// read back, and a SYLK file imported and a range written as text. Each
// script runs
// headless with checks of its screens; the same scripts then play alike in a
// pseudo terminal, in a tmux pane and in a window under Xvfb.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/utf8_rows.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace sheet_commands_test {

struct Script {
  const char* what;
  // Keys from the spreadsheet's first screen on; "@" stands for the run's
  // folder. Every screen named in dumps is written there as NAME.txt.
  const char* keys;
  std::vector<const char*> dumps;
};

// Marks the formula that reads R1C1, finds the marked cell, goes home with
// the End-key prompt, finds a text in a range pointed out with the keys, and
// points out the range of a formula from its entry field.
const Script kFind = {
    "highlight, find and the End-key prompt",
    "5\n{Down}\n{idle}\n=R1C1*2\n{Enter}\n{idle}\n{Down}\n{idle}\n=R2C1+1\n{Enter}\n{idle}\n{Down}\n{idle}\n"
    "xAbc\n{Enter}\n{idle}\n{Up}{Up}{Up}\n{idle}\n{Esc}\n{idle}\n"
    "i\n{idle}\nh\n{idle}\nd\n{idle}\ni\n{idle}\nf\n{idle}\ns\n{idle}\nm\n{idle}\n{Alt+Y}\n{idle}\n{dump @/found.txt}\n"
    "{Esc}\n{idle}\nj\n{idle}\nk\n{idle}\n{dump @/endkey.txt}\n{Ctrl+Home}\n{idle}\n{Alt+Y}\n{idle}\n{dump @/home.txt}\n"
    "{Esc}\n{idle}\ni\n{idle}\nf\n{idle}\nr\n{idle}\n{Down}\n{idle}\n{F2}\n{idle}\n{Down}{Down}{Down}\n{idle}\n"
    "{dump @/pointing.txt}\n{Enter}\n{idle}\nt\n{idle}\nab\n{Enter}\n{idle}\n{Alt+Y}\n{idle}\n{dump @/intext.txt}\n"
    "{Ctrl+Home}{Right}\n{idle}\n=sum(\n{Left}\n{idle}\n{F2}\n{Down}{Down}{Down}\n{idle}\n)\n{Enter}\n{idle}\n"
    "{dump @/sum.txt}\n{quit}\n",
    {"found", "endkey", "home", "pointing", "intext", "sum"}};

// The width of three columns from the menu (the offered width replaced by a
// typed one, the count pointed out), a split at row 10 closed again, the
// column-number row taken away, and the worksheet index.
const Script kWindows = {
    "widths, split and close, the column-number row and the index",
    "{Esc}\n{idle}\n{Space}{Space}{Space}{Space}{Space}\n{idle}\n{Enter}\n{idle}\nw\n{idle}\n{dump @/offered.txt}\n12\n{Enter}\n"
    "{idle}\nc\n{idle}\n{Right}{Right}\n{idle}\n{dump @/count.txt}\n{Enter}\n{idle}\n{dump @/widths.txt}\n"
    "g\n{idle}\nR10C1\n{Enter}\n{idle}\nw\n{idle}\ns\n{idle}\na\n{idle}\n{dump @/split.txt}\nw\n{idle}\nc\n{idle}\n"
    "w\n{idle}\nh\n{idle}\n{dump @/closed.txt}\ni\n{idle}\no\n{idle}\n{dump @/index.txt}\n{Esc}\n{idle}\n{dump @/back.txt}\n{quit}\n",
    {"offered", "count", "widths", "split", "closed", "index", "back"}};

// The cursor cell's colour from the colour chooser: background 1, foreground 14.
const Script kColour = {
    "a window colour from the colour chooser",
    "{png @/before.png}\n{Esc}\n{idle}\nw\n{idle}\n{Space}{Space}{Space}{Space}{Space}{Space}{Space}{Space}{Space}\n"
    "{idle}\n{Enter}\n{idle}\nc\n{idle}\n{dump @/chooser.txt}\n1\n{Enter}\n{idle}\n14\n{Enter}\n{idle}\n{Alt+Y}\n{idle}\n"
    "{png @/after.png}\n{dump @/after.txt}\n{quit}\n",
    {"chooser", "after"}};

// 1 and 2 typed into R1C1 and R2C1, their sum into R3C1; two rows inserted
// at row 2 from the menu (the count pointed out), then, the menu still
// open, R5C1 copied to R5C2 with the destination pointed out.
const Script kRanges = {
    "insert rows and copy a formula from the menus",
    "1\n{Down}\n{idle}\n2\n{Down}\n{idle}\n=R1C1+R2C1\n{Enter}\n{idle}\n{Up}\n{idle}\n{Esc}\n{idle}\nb\n{idle}\n"
    "i\n{idle}\nr\n{idle}\n{Down}\n{idle}\n{dump @/count.txt}\n{Enter}\n{idle}\n{dump @/inserted.txt}\n"
    "{Down}{Down}{Down}\n{idle}\nb\n{idle}\nc\n{idle}\na\n{idle}\n{Enter}\n{idle}\n{Right}\n{idle}\n"
    "{dump @/pointed.txt}\n{Enter}\n{idle}\n{dump @/copied.txt}\n{quit}\n",
    {"count", "inserted", "pointed", "copied"}};

// 3, 4 and their sum typed on the first row, the worksheet written as a
// Lotus WK1 file with the export command and read back by the Lotus import
// (the menu opens again on "worksheet", the word chosen last).
const Script kLotus = {
    "a Lotus export read back by the Lotus import",
    "3\n{Right}\n{idle}\n4\n{Right}\n{idle}\n=R1C1+R1C2\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ne\n{idle}\ns\n{idle}\nl\n{idle}\n@/t\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "{dump @/written.txt}\n{Esc}\n{idle}\n{Enter}\n{idle}\ni\n{idle}\nl\n{idle}\n@/t\n{Enter}\n{idle}\n"
    "{Esc}\n{idle}\n{dump @/imported.txt}\n{quit}\n",
    {"written", "imported"}};

// A SYLK file holding 42 for R2C3 imported from the menu, and R1C1:R2C3 of
// the worksheet it made written as text the way the screen shows it.
const Script kExchange = {
    "a SYLK import and a text export from the menus",
    "{Esc}\n{idle}\n    \n{Enter}\n{idle}\ni\n{idle}\ns\n{idle}\n@/in.slk\n{Enter}\n{idle}\n{Esc}\n{idle}\n"
    "{dump @/imported.txt}\n{Esc}\n{idle}\n{Enter}\n{idle}\ne\n{idle}\nr\n{idle}\nR1C1:R2C3\n{Enter}\n{idle}\n"
    "s\n{idle}\n@/out\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/written.txt}\n{quit}\n",
    {"imported", "written"}};
const char kSylkIn[] = "ID;PKORVE\r\nC;Y2;X3;K42\r\nE\r\n";

const Script* const kScripts[] = {&kFind, &kWindows, &kColour, &kRanges};

// The clock of the status rows moves between runs.
std::string withoutClock(const std::string& text) {
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?");
  return std::regex_replace(text, clock, "<clock>");
}

struct Outcome {
  E2eResult run;
  std::map<std::string, std::string> dumps;
};

Outcome play(const Script& s, const E2eDir& dir, E2eDisplay d, int xDisplay = 0) {
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(s.keys, dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  Outcome o;
  switch (d) {
    case HEADLESS: o.run = e2eRun({}, env, keys, 90); break;
    case TERMINAL: o.run = e2eRunTerminal({}, env, keys, 90); break;
    case TMUX: o.run = e2eRunTmux({}, env, keys, dir); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      o.run = e2eRun({}, env, keys, 90);
      break;
  }
  for (const char* name : s.dumps) o.dumps[name] = withoutClock(e2eSlurp(dir.file(std::string(name) + ".txt")));
  return o;
}

// Columns from..to (1-based) of screen row (1-based) as ASCII.
std::string cells(const std::string& screen, int row, int from, int to) {
  return utf8Cells(utf8Rows(screen), row, from, to);
}

// The status row's cell address (row 25, columns 19 to 22 and on).
std::string statusCell(const std::string& screen) {
  std::string c = cells(screen, 25, 19, 26);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

TEST(SheetCommands, HighlightFindAndTheEndKeyFromTheMenus) {
  E2eDir dir;
  Outcome o = play(kFind, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  // Dependents of R1C1: the formula in R2C1 is marked and found.
  EXPECT_EQ(statusCell(o.dumps["found"]), "R2C1") << o.dumps["found"];
  // The End-key prompt asks for a key; Ctrl+Home goes to R1C1.
  EXPECT_EQ(cells(o.dumps["endkey"], 22, 1, 22), "Press a direction key:") << o.dumps["endkey"];
  EXPECT_EQ(statusCell(o.dumps["home"]), "R1C1") << o.dumps["home"];
  // A range pointed out from R2C1, anchored with F2 and taken down three
  // rows; the find for "ab" in it lands on "xAbc" in R4C1.
  EXPECT_EQ(cells(o.dumps["pointing"], 22, 1, 17), "Range to look in:") << o.dumps["pointing"];
  EXPECT_NE(o.dumps["pointing"].find("R2:5C1"), std::string::npos) << o.dumps["pointing"];
  EXPECT_EQ(cells(o.dumps["pointing"], 25, 1, 5), "Take ") << o.dumps["pointing"];
  EXPECT_EQ(statusCell(o.dumps["intext"]), "R4C1") << o.dumps["intext"];
  // From R1C2 the formula's range is pointed out: Left starts pointing, F2
  // anchors on R1C1, three rows down, ")" ends it and is typed after it.
  EXPECT_EQ(cells(o.dumps["sum"], 3, 15, 23), "      26 ") << o.dumps["sum"];
  EXPECT_NE(cells(o.dumps["sum"], 23, 1, 40).find("sum(R1:4C1)"), std::string::npos) << o.dumps["sum"];
  EXPECT_EQ(statusCell(o.dumps["sum"]), "R1C2") << o.dumps["sum"];
}

TEST(SheetCommands, WidthsWindowsAndTheIndexFromTheMenus) {
  E2eDir dir;
  Outcome o = play(kWindows, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  // The width offered for editing, then the count of columns pointed out.
  EXPECT_EQ(cells(o.dumps["offered"], 22, 1, 30), "Column width in characters:  9") << o.dumps["offered"];
  EXPECT_EQ(cells(o.dumps["count"], 22, 1, 34), "Number of columns from the cursor:") << o.dumps["count"];
  EXPECT_EQ(cells(o.dumps["count"], 23, 36, 37), "3 ") << o.dumps["count"];
  // Columns 1 to 3 are 12 wide: their numbers stand 12 apart, column 4's
  // after them.
  EXPECT_EQ(cells(o.dumps["widths"], 2, 1, 46), "?         1           2           3          4") << o.dumps["widths"];
  // Split at row 10: two numbered windows; closing the upper one gives its
  // rows to the lower, which starts at row 10 and has no number.
  EXPECT_EQ(cells(o.dumps["split"], 2, 2, 3), "#1") << o.dumps["split"];
  EXPECT_EQ(cells(o.dumps["split"], 14, 2, 3), "#2") << o.dumps["split"];
  // Without the column-number row, row 10 stands right under the frame.
  EXPECT_EQ(cells(o.dumps["closed"], 2, 2, 3), "10") << o.dumps["closed"];
  EXPECT_EQ(cells(o.dumps["closed"], 20, 2, 3), "28") << o.dumps["closed"];
  EXPECT_EQ(o.dumps["closed"].find("#2"), std::string::npos) << o.dumps["closed"];
  // The index: title, the one worksheet with its state, the hint row.
  const std::string& index = o.dumps["index"];
  EXPECT_NE(cells(index, 3, 1, 80).find("Open worksheets"), std::string::npos) << index;
  EXPECT_NE(cells(index, 7, 1, 80).find("untitled.bws"), std::string::npos) << index;
  EXPECT_NE(cells(index, 7, 1, 80).find("rw changed"), std::string::npos) << index;
  EXPECT_EQ(cells(index, 22, 1, 8), "Any key ") << index;
  // Escape gives the worksheet back.
  EXPECT_EQ(cells(o.dumps["back"], 2, 2, 3), "10") << o.dumps["back"];
}

TEST(SheetCommands, AWindowColourFromTheChooser) {
  E2eDir dir;
  Outcome o = play(kColour, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_EQ(cells(o.dumps["chooser"], 22, 1, 18), "Background colour:") << o.dumps["chooser"];
  Shot before = readPng(dir.file("before.png")), after = readPng(dir.file("after.png"));
  ASSERT_EQ(before.width, 560);
  ASSERT_EQ(after.width, 560);
  // R1C1 (screen row 3, from column 6) is the cursor cell: its colour
  // changed; a cell beside it kept its own.
  auto pixel = [](const Shot& s, int row, int col) { return s.at((col - 1) * 7 + 2, (row - 1) * 16 + 3); };
  EXPECT_NE(pixel(after, 3, 6), pixel(before, 3, 6));
  EXPECT_EQ(pixel(after, 3, 20), pixel(before, 3, 20));
}

TEST(SheetCommands, InsertRowsAndCopyAFormulaFromTheMenus) {
  E2eDir dir;
  Outcome o = play(kRanges, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_EQ(cells(o.dumps["count"], 22, 1, 31), "Number of rows from the cursor:") << o.dumps["count"];
  // Rows 2 and 3 are new: R1C1 keeps 1, R4C1 holds 2 and R5C1 the sum, 3.
  const std::string& in = o.dumps["inserted"];
  EXPECT_EQ(cells(in, 3, 6, 14), "       1 ") << in;
  EXPECT_EQ(cells(in, 4, 6, 14), "         ") << in;
  EXPECT_EQ(cells(in, 6, 6, 14), "       2 ") << in;
  EXPECT_EQ(cells(in, 7, 6, 14), "       3 ") << in;
  EXPECT_EQ(cells(o.dumps["pointed"], 22, 1, 13), "Copy them to:") << o.dumps["pointed"];
  // The copy in R5C2 reads the empty column 2: 0.
  const std::string& co = o.dumps["copied"];
  EXPECT_EQ(cells(co, 7, 15, 23), "       0 ") << co;
  EXPECT_EQ(cells(co, 7, 6, 14), "       3 ") << co;
}

// The file written holds the three cells; the import shows them in a
// worksheet named after the file. LibreOffice, where it is installed, reads
// the formula from the same file.
TEST(SheetCommands, ALotusExportReadsBackThroughTheImport) {
  E2eDir dir;
  Outcome o = play(kLotus, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  ASSERT_FALSE(e2eSlurp(dir.file("t.wk1")).empty()) << o.dumps["written"];
  const std::string& in = o.dumps["imported"];
  EXPECT_EQ(cells(in, 3, 6, 32), "       3        4        7 ") << in;
  EXPECT_EQ(cells(in, 25, 1, 6), "Wks:t ") << in;
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
  std::string cmd = "cd '" + dir.path + "' && soffice --headless --norestore -env:UserInstallation='file://" + dir.path +
                    "/profile' --convert-to fods t.wk1 >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_NE(e2eSlurp(dir.file("t.fods")).find("of:=[.A1]+[.B1]"), std::string::npos);
}

// The import shows 42 in R2C3 of a worksheet named after the file; the text
// file holds the two rows as the screen shows them.
TEST(SheetCommands, ASylkImportAndATextExportFromTheMenus) {
  E2eDir dir;
  std::FILE* f = std::fopen(dir.file("in.slk").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(kSylkIn, f);
  std::fclose(f);
  Outcome o = play(kExchange, dir, HEADLESS);
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  const std::string& in = o.dumps["imported"];
  EXPECT_EQ(cells(in, 4, 24, 32), "      42 ") << in;
  EXPECT_EQ(cells(in, 25, 1, 6), "Wks:in") << in;
  std::string text = e2eSlurp(dir.file("out.txt"));
  std::string plain;
  for (char c : text)
    if (c != '\r') plain += c;
  EXPECT_EQ(plain, cells(in, 3, 6, 32) + "\n" + cells(in, 4, 6, 32) + "\n") << text;
}

// Each script leaves the same screens in a text terminal, in a tmux pane and
// in a window as headless (one test for each display, so that they spread
// over the shards).
void playsAlikeOne(const Script& s, E2eDisplay d, int xDisplay) {
  SCOPED_TRACE(s.what);
  E2eDir hd, dir;
  Outcome headless = play(s, hd, HEADLESS);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  Outcome other = play(s, dir, d, xDisplay);
  EXPECT_EQ(other.run.status, 0) << other.run.err;
  for (const auto& [dump, text] : headless.dumps) {
    EXPECT_FALSE(other.dumps[dump].empty()) << dump << "\n" << other.run.err;
    EXPECT_EQ(other.dumps[dump], text) << dump;
  }
}

void playsAlike(E2eDisplay d, int xDisplay = 0) {
  for (const Script* s : kScripts) playsAlikeOne(*s, d, xDisplay);
}

TEST(SheetCommands, TheScriptsPlayAlikeInATerminal) { playsAlike(TERMINAL); }

TEST(SheetCommands, TheScriptsPlayAlikeInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  playsAlike(TMUX);
}

TEST(SheetCommands, TheScriptsPlayAlikeInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  playsAlike(WINDOW, x.display);
}

// The Lotus script on its own in each display (its runs are long enough to
// be a test of their own).
TEST(SheetCommands, TheLotusScriptPlaysAlikeInATerminal) { playsAlikeOne(kLotus, TERMINAL, 0); }

// The exchange script with its SYLK file in both runs' folders.
void exchangePlaysAlike(E2eDisplay d, int xDisplay) {
  E2eDir hd, dir;
  for (const E2eDir* x : {&hd, &dir}) {
    std::FILE* f = std::fopen(x->file("in.slk").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kSylkIn, f);
    std::fclose(f);
  }
  Outcome headless = play(kExchange, hd, HEADLESS);
  ASSERT_EQ(headless.run.status, 0) << headless.run.err;
  Outcome other = play(kExchange, dir, d, xDisplay);
  EXPECT_EQ(other.run.status, 0) << other.run.err;
  for (const auto& [dump, text] : headless.dumps) EXPECT_EQ(other.dumps[dump], text) << dump;
  EXPECT_EQ(e2eSlurp(dir.file("out.txt")), e2eSlurp(hd.file("out.txt")));
}

TEST(SheetCommands, TheExchangeScriptPlaysAlikeInATerminal) { exchangePlaysAlike(TERMINAL, 0); }

TEST(SheetCommands, TheExchangeScriptPlaysAlikeInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  exchangePlaysAlike(TMUX, 0);
}

TEST(SheetCommands, TheExchangeScriptPlaysAlikeInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  exchangePlaysAlike(WINDOW, x.display);
}

TEST(SheetCommands, TheLotusScriptPlaysAlikeInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  playsAlikeOne(kLotus, TMUX, 0);
}

TEST(SheetCommands, TheLotusScriptPlaysAlikeInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  playsAlikeOne(kLotus, WINDOW, x.display);
}

}  // namespace sheet_commands_test
