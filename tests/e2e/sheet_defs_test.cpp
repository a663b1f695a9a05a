// Definitions and worksheets made, kept and used again from the spreadsheet's
// menus alone: a new report definition kept with F10, printed through the
// system printer (a recording lp, the job read by Ghostscript) and opened
// again; the same left with Escape leaves no file behind. Headless, the
// report also in a tmux pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/shell_out.h"
#include "tmux_support.h"

namespace sheet_defs_test {

namespace fs = std::filesystem;

// Main menu to the spreadsheet, where the command menu is up.
const char kToSheet[] = "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\n";

// The command menu reached by letters; each entry one key, then the answer
// lines (typed text, {Enter}) as given.
std::string letters(std::initializer_list<const char*> keys) {
  std::string k;
  for (const char* key : keys) k += std::string(key) + "\n{idle}\n";
  return k;
}

// Ten rows of three labels imported from a text file: the new worksheet d.ws
// is current and the command menu is up again.
std::string importRows(const E2eDir& dir) {
  std::string data;
  for (int r = 1; r <= 10; ++r)
    data += "r" + std::to_string(r) + "c1,r" + std::to_string(r) + "c2,r" + std::to_string(r) + "c3\n";
  dir.write("d.txt", data);
  return letters({"s", "i", "t", "@/d.txt\n{Enter}"});
}

struct Played {
  E2eResult run;
  E2eDir dir;
  std::string file(const std::string& name) const { return e2eSlurp(dir.file(name)); }
  bool has(const std::string& name) const { return fs::exists(dir.file(name)); }
};

// Plays keys (after the way into the spreadsheet) with the build tree's
// installation, whose default printer is the system spooler: a recording lp.
void play(Played* p, const std::string& keys, E2eDisplay d = HEADLESS) {
  const std::string script = e2eInFolder(keys, p->dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}, {"PATH", e2eRecordingSpooler(p->dir)}};
  p->run = d == TMUX ? e2eRunTmux({}, env, script, p->dir) : e2eRun({}, env, script, 90);
}

// The text lines Ghostscript reads from a PostScript job, blanks squeezed.
std::vector<std::string> psLines(const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& l : e2eLines(shellOut("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + path +
                                                "' 2>/dev/null"))) {
    std::string s;
    for (char c : l) {
      if (c == ' ' && (s.empty() || s.back() == ' ')) continue;
      s += c;
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

// ---- Report definitions ----------------------------------------------------

// sheet output layouts new t standard; the body pointed at by typing it; F10
// keeps it. Then run on the printer, then opened again to change it.
std::string newReportKeys(const E2eDir& dir, const char* end) {
  return std::string(kToSheet) + importRows(dir) + letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) +
         "{Down}{Down}\nR1C1:R7C3\n{Enter}\n{idle}\n" + end + "\n{idle}\n{dump @/kept.txt}\n" +
         letters({"s", "o", "l", "r", "@/t\n{Enter}", "t", "1\n{Enter}", "p"}) + "{dump @/printed.txt}\n" +
         letters({"s", "o", "l", "c", "@/t\n{Enter}"}) + "{dump @/again.txt}\n{Esc}\n{idle}\n{quit}\n";
}

void expectReportKept(const Played& p) {
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string rdf = p.file("t.rdf");
  ASSERT_FALSE(rdf.empty()) << "no definition kept";
  EXPECT_EQ(rdf.rfind("u[1]SS report ver. 4.50\n", 0), 0u) << rdf.substr(0, 200);
  EXPECT_NE(rdf.find("\nR1C1:R7C3\n"), std::string::npos) << rdf;
  EXPECT_EQ(p.file("kept.txt").find("could not"), std::string::npos) << p.file("kept.txt");
  // After the report run the window's frame is whole again.
  std::vector<std::string> rows = e2eLines(p.file("printed.txt"));
  ASSERT_GE(rows.size(), 21u);
  EXPECT_EQ(rows[20], "╚" + e2eRepeat("═", 78) + "╝") << p.file("printed.txt");
  // Opened again, the body is there.
  const std::string again = p.file("again.txt");
  EXPECT_NE(again.find("Report definition t"), std::string::npos) << again;
  EXPECT_NE(again.find("Body R1C1:R7C3"), std::string::npos) << again;
}

TEST(SheetDefinitions, ANewReportKeptWithF10PrintsItsRowsAndOpensAgain) {
  Played p;
  play(&p, newReportKeys(p.dir, "{F10}"));
  expectReportKept(p);
  // The seven body rows on the printer, nothing else of the sheet.
  ASSERT_TRUE(p.has("lp1.ps")) << p.file("printed.txt");
  KORVE_NEED(!shellOut("command -v gs").empty(), "Ghostscript (package ghostscript)");
  std::vector<std::string> want;
  for (int r = 1; r <= 7; ++r) {
    const std::string t = "r" + std::to_string(r) + "c";
    want.push_back(t + "1 " + t + "2 " + t + "3");
  }
  EXPECT_EQ(psLines(p.dir.file("lp1.ps")), want);
}

TEST(SheetDefinitions, ANewReportLeftWithEscapeLeavesNoFile) {
  Played p;
  play(&p, std::string(kToSheet) + letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) +
               "{Down}{Down}\nR1C1:R7C3\n{Enter}\n{idle}\n{Esc}\n{idle}\ny\n{idle}\n{dump @/left.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  EXPECT_FALSE(p.has("t.rdf")) << p.file("left.txt");
  EXPECT_EQ(p.file("left.txt").find("Report definition t"), std::string::npos) << p.file("left.txt");
}

TEST(SheetDefinitions, ANewReportKeptInATmuxPane) {
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  Played p;
  play(&p, newReportKeys(p.dir, "{F10}"), TMUX);
  expectReportKept(p);
  EXPECT_TRUE(p.has("lp1.ps"));
}

// ---- Saving to the worksheet's own file --------------------------------------

// The worksheet a screen dump shows in rows 3 to 20: the cells' texts of its
// first column.
std::string firstCell(const std::string& dump) {
  std::vector<std::string> rows = e2eLines(dump);
  if (rows.size() < 3) return "";
  const std::string& r = rows[2];  // the row of R1
  size_t at = r.find("1   ");
  if (at == std::string::npos) return "";
  std::string cell = r.substr(at + 4, 9);
  while (!cell.empty() && cell.back() == ' ') cell.pop_back();
  return cell;
}

// budget.ws made from ten imported rows (the name typed at the save prompt).
void makeBudget(const E2eDir& dir) {
  Played p;
  play(&p, std::string(kToSheet) + importRows(p.dir) + letters({"s", "s", "@/budget\n{Enter}"}) + "{quit}\n");
  ASSERT_EQ(p.run.status, 0) << p.run.err;
  ASSERT_TRUE(p.has("budget.ws"));
  fs::copy_file(p.dir.file("budget.ws"), dir.file("budget.ws"));
}

// Loads budget.ws and puts 99 in R1C1 (the command menu is up again after).
const char kLoadAndChange[] = "s\n{idle}\nl\n{idle}\n@/budget\n{Enter}\n{idle}\n{Esc}\n{idle}\n99\n{Enter}\n{idle}\n{Esc}\n{idle}\n";

std::string loadedFirstCell(const E2eDir& dir) {
  Played p;
  fs::copy_file(dir.file("budget.ws"), p.dir.file("budget.ws"));
  play(&p, std::string(kToSheet) + "s\n{idle}\nl\n{idle}\n@/budget\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/loaded.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  return firstCell(p.file("loaded.txt"));
}

TEST(SheetDefinitions, EnterAloneSavesTheWorksheetInItsOwnFile) {
  Played p;
  ASSERT_NO_FATAL_FAILURE(makeBudget(p.dir));
  ASSERT_EQ(loadedFirstCell(p.dir), "r1c1");
  play(&p, std::string(kToSheet) + kLoadAndChange + letters({"s", "s"}) + "{dump @/asked.txt}\n{Enter}\n{idle}\n" +
               "{dump @/saved.txt}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string asked = p.file("asked.txt");
  EXPECT_NE(asked.find("Save the worksheet in (Enter: its own file)"), std::string::npos) << asked;
  EXPECT_NE(asked.find("Choose a file"), std::string::npos) << asked;  // the key that opens the chooser
  EXPECT_EQ(asked.find("Folder:"), std::string::npos) << "the chooser was shown\n" << asked;
  EXPECT_EQ(p.file("saved.txt").find("Folder:"), std::string::npos) << p.file("saved.txt");
  EXPECT_FALSE(p.has("budget.ws.ws"));
  EXPECT_EQ(loadedFirstCell(p.dir), "99");
}

// F6 at the save prompt opens the chooser in the worksheet's folder (the
// program runs in another folder); a name typed there saves beside it.
TEST(SheetDefinitions, TheChooserOfTheSavePromptStartsInTheWorksheetsFolder) {
  Played p;
  ASSERT_NO_FATAL_FAILURE(makeBudget(p.dir));
  play(&p, std::string(kToSheet) + kLoadAndChange + letters({"s", "s", "{F6}"}) + "{dump @/chooser.txt}\n" +
               "copy\n{Enter}\n{idle}\n{quit}\n");
  EXPECT_EQ(p.run.status, 0) << p.run.err;
  const std::string chooser = p.file("chooser.txt");
  EXPECT_NE(chooser.find("Folder: " + p.dir.path + "/"), std::string::npos) << chooser;
  EXPECT_NE(chooser.find("budget"), std::string::npos) << chooser;
  ASSERT_TRUE(p.has("copy.ws")) << chooser;
  fs::rename(p.dir.file("copy.ws"), p.dir.file("budget.ws"));
  EXPECT_EQ(loadedFirstCell(p.dir), "99");
}

// ---- The graph definition command leaves the worksheet on the screen -------

// The screen after the option sheet and one cursor key: the worksheet's
// cells, its frame, the status row; nothing of the sheet.
void expectWorksheetShown(const std::string& dump) {
  std::vector<std::string> rows = e2eLines(dump);
  ASSERT_GE(rows.size(), 25u) << dump;
  EXPECT_EQ(rows[0].rfind("╔═══", 0), 0u) << dump;
  EXPECT_NE(rows[1].find("1        2        3"), std::string::npos) << dump;
  for (int r = 1; r <= 10; ++r) {
    const std::string t = "r" + std::to_string(r) + "c";
    EXPECT_NE(rows[static_cast<size_t>(r + 1)].find(t + "1"), std::string::npos) << dump;
    EXPECT_NE(rows[static_cast<size_t>(r + 1)].find(t + "3"), std::string::npos) << dump;
  }
  EXPECT_EQ(rows[20].rfind("╚═══", 0), 0u) << dump;
  EXPECT_NE(rows[24].find("Cell:R2C1"), std::string::npos) << dump;
  for (const char* line : {"graph", "Space around", "font", "Colour", "Bar width"})
    EXPECT_EQ(dump.find(line), std::string::npos) << line << "\n" << dump;
}

TEST(SheetDefinitions, TheWorksheetComesBackAfterTheGraphOptionSheet) {
  struct Case {
    const char* how;
    const char* keys;  // from the command menu to the sheet's end
  } cases[] = {
      {"define, F10", "s\n{idle}\ng\n{idle}\nd\n{idle}\nb\n{idle}\n@/sales\n{Enter}\n{idle}\n{F10}\n{idle}\n"},
      {"define, Escape", "s\n{idle}\ng\n{idle}\nd\n{idle}\nb\n{idle}\n@/sales\n{Enter}\n{idle}\n{Esc}\n{idle}\n"},
      {"template, F10", "s\n{idle}\ng\n{idle}\nt\n{idle}\nb\n{idle}\n{F10}\n{idle}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Played p;
    // The template is the installation's: a copy of it takes the change.
    e2eCopyInstallation(p.dir);
    const std::string keys = std::string(kToSheet) + importRows(p.dir) + c.keys +
                             "{dump @/after.txt}\n{Esc}\n{idle}\n{Down}\n{idle}\n{dump @/moved.txt}\n{quit}\n";
    const std::string script = e2eInFolder(keys, p.dir.path);
    p.run = e2eRun({}, {{"KORVE", p.dir.path}}, script, 90);
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    expectWorksheetShown(p.file("moved.txt"));
  }
}

// ---- The bottom frame row after prompts -------------------------------------

// Row 21 of the 80 x 25 screen is the frame's bottom line once a command that
// asked below the window is over: the file chooser of an unnamed worksheet's
// save (its folder line lies on that row), the password asked when a
// protected worksheet loads, a print run and a report run.
TEST(SheetDefinitions, TheBottomFrameRowComesBackAfterPrompts) {
  Played made;
  play(&made, std::string(kToSheet) + "{Esc}\n{idle}\n5\n{Enter}\n{idle}\n{Esc}\n{idle}\n" +
                  letters({"s", "p", "s", "abc\n{Enter}", "abc\n{Enter}", "s", "s", "@/locked\n{Enter}"}) + "{quit}\n");
  ASSERT_TRUE(made.has("locked.ws")) << made.run.err;
  struct Case {
    const char* what;
    std::string keys;  // from the command menu; the dump after.txt follows
  } cases[] = {
      {"save of an unnamed worksheet, a name typed in the chooser",
       "{Esc}\n{idle}\n7\n{Enter}\n{idle}\n{Esc}\n{idle}\n" + letters({"s", "s", "@/typed\n{Enter}"})},
      {"password of a protected worksheet at its load", letters({"s", "l", "@/locked\n{Enter}", "abc\n{Enter}"})},
      {"print run", letters({"s", "o", "r", "R1C1:R2C2\n{Enter}", "1\n{Enter}", "p"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Played p;
    fs::copy_file(made.dir.file("locked.ws"), p.dir.file("locked.ws"));
    play(&p, std::string(kToSheet) + c.keys + "{dump @/after.txt}\n{quit}\n");
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    std::vector<std::string> rows = e2eLines(p.file("after.txt"));
    ASSERT_GE(rows.size(), 21u) << p.file("after.txt");
    EXPECT_EQ(rows[20], "╚" + e2eRepeat("═", 78) + "╝") << p.file("after.txt");
  }
}

}  // namespace sheet_defs_test
