// Numbers and texts as a person reads them, in the window, in the shown-text
// file and on paper: right-aligned numbers keep the blank after them, so that
// python splits every row at blanks into exactly the cells typed; a font
// print with rules along every cell edge never draws a rule on a digit; an
// imported column is never wider than the window shows; a line break in a
// text is a blank on the screen and in the shown-text file; and the menu's
// description row stays whole after an import's notice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/shell_out.h"
#include "tests/common/xvfb.h"
#include "tmux_support.h"

namespace sheet_shown_test {

// Main menu to the spreadsheet, where the command menu is up.
const char kToSheet[] = "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\n";

// The command menu reached by letters; each entry one key, then the answer
// lines (typed text, {Enter}) as given.
std::string letters(std::initializer_list<const char*> keys) {
  std::string k;
  for (const char* key : keys) k += std::string(key) + "\n{idle}\n";
  return k;
}

std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string joined(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += (s.empty() ? "" : " ") + f;
  return s;
}

// The cells of a screen row: after the frame's bar (3 bytes) and the four
// columns of row numbers, up to the frame's bar at the right.
std::string cellsOfRow(const std::string& line) {
  size_t at = line.find("║");
  if (at == std::string::npos) return "";
  at += 3 + 4;
  size_t end = line.rfind("║");
  if (end == std::string::npos || end < at) end = line.size();
  return at < end ? line.substr(at, end - at) : "";
}

// The value a shown number stands for: its digits, with the currency sign
// taken off and a percentage divided by 100; NAN for anything else.
double shownValue(const std::string& text) {
  std::string t = text;
  double scale = 1;
  if (!t.empty() && t[0] == '$') t.erase(0, 1);
  if (t.size() > 1 && t[0] == '-' && t[1] == '$') t.erase(1, 1);
  if (!t.empty() && t.back() == '%') {
    t.pop_back();
    scale = 0.01;
  }
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (t.empty() || *end) return NAN;
  return v * scale;
}

// Half a unit of the last digit a shown number has (its exponent counted).
double halfUnit(const std::string& text) {
  std::string t = text;
  const size_t e = t.find_first_of("eE");
  const int exp10 = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
  std::string mant = t.substr(0, e);
  while (!mant.empty() && !std::isdigit(static_cast<unsigned char>(mant.back()))) mant.pop_back();
  const size_t dot = mant.find('.');
  const int places = dot == std::string::npos ? 0 : static_cast<int>(mant.size() - dot - 1);
  const double percent = text.find('%') != std::string::npos ? 0.01 : 1;
  return 0.5000001 * std::pow(10.0, exp10 - places) * percent;
}

// ---- The table of numbers -----------------------------------------------------------

// Columns 1 to 6 are 9 wide, 7 to 9 are 4, 5 and 12 wide (a SYLK file sets
// the widths). Row 1: six values in the 9-wide columns; rows 2 to 4: three
// values in fixed 2, currency 2 and percent 1; row 5: three values in the
// narrow and the wide column.
struct Typed {
  int row, col;
  const char* entry;
};
const Typed kTyped[] = {
    {1, 1, "=1/3"},         {1, 2, "=2/3"},       {1, 3, "=-1/7"}, {1, 4, "1550.000125"}, {1, 5, "42"},
    {1, 6, "123456789012"}, {2, 1, "113508.61"},  {2, 2, "-0.004"}, {2, 3, "=2/3"},        {3, 1, "113508.61"},
    {3, 2, "-0.004"},       {3, 3, "=2/3"},       {4, 1, "113508.61"}, {4, 2, "-0.004"},   {4, 3, "=2/3"},
    {5, 7, "123456789012"}, {5, 8, "1550.000125"}, {5, 9, "=-1/7"},
};
// What each row shows, split at blanks: asterisks only where the text and
// the blank after it do not fit.
const std::vector<std::string> kShown[] = {
    {"0.333333", "0.666667", "-0.14286", "1550", "42", "1.23e+11"},
    {"********", "0.00", "0.67"},
    {"********", "$0.00", "$0.67"},
    {"********", "-0.4%", "66.7%"},
    {"***", "1550", "-0.14285714"},
};

std::string typedKeys() {
  std::string k;
  int row = 1, col = 1;
  for (const Typed& t : kTyped) {
    for (; row < t.row; ++row) k += "{Down}\n{idle}\n";
    for (; col < t.col; ++col) k += "{Right}\n{idle}\n";
    for (; col > t.col; --col) k += "{Left}\n{idle}\n";
    k += std::string(t.entry) + "\n{Enter}\n{idle}\n";
  }
  return k;
}

// The report t over the table, made from the standard definition and kept.
std::string reportKeys() {
  return letters({"s", "o", "l", "n", "@/t\n{Enter}", "s"}) + "{Down}{Down}\nR1C1:R5C9\n{Enter}\n{idle}\n{F10}\n{idle}\n";
}

// A python check of a Ghostscript bitmap (8-bit grey PGM) of a page with a
// rule along every cell edge: the vertical rules are the pixel columns dark
// over more than three text lines; a dark pixel right beside one, in a pixel
// row that is no horizontal rule, is ink touching the rule. Prints the
// count of rules and of touching pixels.
const char kRuleCheck[] = R"(import sys
d = open(sys.argv[1], 'rb').read()
head = [l for l in d[:200].split(b'\n') if not l.startswith(b'#')]
w, h = map(int, head[1].split())
px = d[-w * h:]
dark = lambda x, y: px[y * w + x] < 128
rows_h = set()
for y in range(h):
    run = best = 0
    for x in range(w):
        run = run + 1 if dark(x, y) else 0
        best = max(best, run)
    if best > w // 4:
        rows_h.add(y)
cols = []
for x in range(w):
    run = best = 0
    for y in range(h):
        run = run + 1 if dark(x, y) else 0
        best = max(best, run)
    if best > 60:
        cols.append(x)
rules = []
for x in cols:
    if rules and rules[-1][1] == x - 1:
        rules[-1][1] = x
    else:
        rules.append([x, x])
touch = 0
for a, b in rules:
    for y in range(h):
        if y in rows_h or y - 1 in rows_h or y + 1 in rows_h:
            continue
        if not dark(a, y):
            continue
        for x in (a - 1, b + 1):
            if 0 <= x < w and x not in cols and dark(x, y):
                touch += 1
print(len(rules), touch)
)";

// The table typed in the default window, then through every output: the
// screen and the shown-text file split at blanks into the cells typed, each
// shown number within half a unit of its last digit of the comma export's
// value; sheet output range and fonts and a report in both modes print the
// same fields (Ghostscript's text of each job); and the font print with
// rules along every cell edge has no ink beside a rule.
TEST(ShownNumbers, NeighboursStayApartOnTheScreenInTheFileAndOnPaper) {
  KORVE_NEED(!shellOut("command -v python3").empty(), "python3 (package python3)");
  E2eDir dir;
  dir.write("w.slk", "ID;PKORVE\r\nF;W1 6 9\r\nF;W7 7 4\r\nF;W8 8 5\r\nF;W9 9 12\r\nE\r\n");
  const std::string keys =
      std::string(kToSheet) + letters({"s", "i", "s", "@/w.slk\n{Enter}"}) + "{Esc}\n{idle}\n" + typedKeys() +
      "{dump @/right.txt}\n" + e2eRepeat("{Left}\n", 8) + "{Up}\n{Up}\n{Up}\n{Up}\n{idle}\n{dump @/left.txt}\n{Esc}\n{idle}\n" +
      letters({"b", "n", "a", "R2C1:R2C3\n{Enter}", "f", "2\n{Enter}"}) +
      letters({"b", "n", "a", "R3C1:R3C3\n{Enter}", "c", "2\n{Enter}"}) +
      letters({"b", "n", "a", "R4C1:R4C3\n{Enter}", "p", "1\n{Enter}"}) + "{Esc}\n{idle}\n{dump @/shown.txt}\n{Esc}\n{idle}\n" +
      letters({"s", "e", "s", "c", "@/out.asc\n{Enter}"}) + letters({"s", "e", "s", "s", "@/out.txt\n{Enter}"}) +
      letters({"s", "o", "r", "R1C1:R5C9\n{Enter}", "1\n{Enter}", "p"}) +
      letters({"s", "o", "f", "R1C1:R5C9\n{Enter}", "1\n{Enter}", "p"}) + reportKeys() +
      letters({"s", "o", "l", "r", "@/t\n{Enter}", "t", "1\n{Enter}", "p"}) +
      letters({"s", "o", "l", "r", "@/t\n{Enter}", "f", "1\n{Enter}", "p"}) +
      letters({"d", "l", "g", "R1C1:R5C9\n{Enter}"}) + letters({"s", "o", "f", "R1C1:R5C9\n{Enter}", "1\n{Enter}", "p"}) +
      "{dump @/end.txt}\n{quit}\n";
  std::map<std::string, std::string> env = {{"KORVE", ""}, {"PATH", e2eRecordingSpooler(dir)}};
  E2eResult r = e2eRunIn(HEADLESS, -1, dir, env, e2eInFolder(keys, dir.path), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> screen = e2eLines(e2eSlurp(dir.file("shown.txt")));
  const std::vector<std::string> right = e2eLines(e2eSlurp(dir.file("right.txt")));
  const std::vector<std::string> values = e2eLines(e2eCsvRows(dir.file("out.asc")));
  ASSERT_GE(screen.size(), 8u);
  ASSERT_GE(right.size(), 8u);
  ASSERT_EQ(values.size(), 5u) << e2eSlurp(dir.file("end.txt"));
  for (size_t row = 0; row < 5; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    // Row 5's columns lie right of the window's first columns: the screen
    // that shows them is the one left scrolled to column 9.
    const std::string& line = row == 4 ? right[row + 2] : screen[row + 2];
    const std::vector<std::string> fields = splitAtBlanks(cellsOfRow(line));
    EXPECT_EQ(fields, kShown[row]) << line;
    std::vector<double> want;
    std::stringstream in(values[row]);
    for (std::string f; std::getline(in, f, '|');)
      if (!f.empty()) want.push_back(std::strtod(f.c_str(), nullptr));
    ASSERT_EQ(want.size(), kShown[row].size()) << values[row];
    for (size_t k = 0; k < fields.size() && k < want.size(); ++k) {
      if (fields[k].find_first_not_of('*') == std::string::npos) continue;
      EXPECT_LE(std::fabs(shownValue(fields[k]) - want[k]), halfUnit(fields[k])) << fields[k] << " of " << want[k];
    }
  }
  // The shown-text file: one line a row, split as the screen.
  const std::vector<std::string> text = e2eLines(e2eSlurp(dir.file("out.txt")));
  ASSERT_EQ(text.size(), 5u) << e2eSlurp(dir.file("out.txt"));
  for (size_t row = 0; row < 5; ++row) EXPECT_EQ(splitAtBlanks(text[row]), kShown[row]) << text[row];
  // Each print job: every row's fields on a line of their own.
  KORVE_NEED(!shellOut("command -v gs").empty(), "Ghostscript (package ghostscript)");
  const char* jobs[] = {"lp1.ps", "lp2.ps", "lp3.ps", "lp4.ps", "lp5.ps"};
  for (const char* job : jobs) {
    SCOPED_TRACE(job);
    ASSERT_TRUE(e2eWaitForFile(dir.file(job))) << e2eSlurp(dir.file("end.txt"));
    const std::string printed =
        shellOut("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + dir.file(job) + "' 2>/dev/null");
    // A row's fields stand together in a line (the range print puts the
    // row's number before them); a row that runs past the page's width goes
    // on in a later line, so each of its fields is a word of its own.
    std::vector<std::string> lines, words;
    for (const std::string& l : e2eLines(printed)) {
      lines.push_back(" " + joined(splitAtBlanks(l)) + " ");
      for (const std::string& w : splitAtBlanks(l)) words.push_back(w);
    }
    for (size_t row = 0; row < 5; ++row) {
      bool together = false;
      for (const std::string& l : lines) together = together || l.find(" " + joined(kShown[row]) + " ") != std::string::npos;
      for (const std::string& f : kShown[row]) {
        bool found = false;
        for (const std::string& w : words) found = found || w == f;
        EXPECT_TRUE(found) << f << "\n" << printed;
      }
      if (row < 4) {
        EXPECT_TRUE(together) << joined(kShown[row]) << "\n" << printed;
      }
    }
    // No word is two numbers run together.
    for (const std::string& w : words)
      EXPECT_EQ(w.find_first_of("0123456789", w.find_first_of("*%") == std::string::npos ? w.size() : w.find_first_of("*%")),
                std::string::npos)
          << w;
  }
  // The grid: the rules of the last job read from its bitmap.
  dir.write("rules.py", kRuleCheck);
  const std::string bitmap = dir.file("grid.pgm");
  shellOut("gs -q -dNOPAUSE -dBATCH -sDEVICE=pgmraw -r200 -dFirstPage=1 -dLastPage=1 -sOutputFile='" + bitmap + "' '" +
           dir.file("lp5.ps") + "' 2>&1");
  std::stringstream counts(shellOut("python3 '" + dir.file("rules.py") + "' '" + bitmap + "' 2>&1"));
  int rules = -1, touching = -1;
  counts >> rules >> touching;
  EXPECT_GE(rules, 10) << "the grid's column edges";
  EXPECT_EQ(touching, 0) << "ink beside a rule";
}

// ---- Imported columns, line breaks and the description row -------------------------

// In each display, one run: a CSV whose first column holds a 100-character
// text over the numbers 7 and 12345 shows both numbers and the column's
// number 1 (the column is as wide as the window's cells, no wider); a CSV
// with a quoted line break shows no frame piece for it, writes one line a
// row to the shown-text file and keeps the break in the comma export; an
// import that ends with a notice, answered with Enter, leaves the menu's
// description whole on the last row.
TEST(ShownNumbers, ImportsStayInsideTheWindowAndShowLineBreaksAsBlanks) {
  KORVE_NEED(!shellOut("command -v python3").empty(), "python3 (package python3)");
  // Each command from the worksheet: the menu, the worksheet word (four
  // words on the first time), the command; Escape back to the worksheet.
  auto command = [](const std::string& words, const std::string& file, bool first, const std::string& after = "") {
    std::string k = std::string("{Esc}\n{idle}\n") + (first ? "    \n" : "") + "{Enter}\n{idle}\n";
    for (char c : words) k += std::string(1, c) + "\n{idle}\n";
    return k + "@/" + file + "\n{Enter}\n{idle}\n" + after + "{Esc}\n{idle}\n";
  };
  const std::string keys = command("it", "wide.csv", true) + "{dump @/wide.txt}\n" + command("it", "breaks.csv", false) +
                           "{dump @/breaks.txt}\n" + command("ess", "rows.txt", false) +
                           command("esc", "breaks.asc", false) +
                           command("it", "long.csv", false, "{Enter}\n{idle}\n{dump @/notice.txt}\n") + "{quit}\n";
  Xvfb x;
  const bool window = xvfbOnPath("Xvfb") && x.start();
  for (E2eDisplay d : {HEADLESS, TMUX, WINDOW}) {
    if (!e2eDisplayReady(d, window)) continue;
    SCOPED_TRACE(d);
    E2eDir dir;
    dir.write("wide.csv", std::string(100, 'w') + "\n7\n12345\n");
    dir.write("breaks.csv", "Name,Note,Qty\nfirst,\"two\nlines\",3\nsecond,plain,4\n");
    dir.write("long.csv", "first,1\n\"" + std::string(40000, 'w') + "\",2\nlast,3\n");
    E2eResult r = e2eRunIn(d, x.display, dir, {{"KORVE", ""}}, "{idle}\ns\n{Enter}\n{idle}\n" + e2eInFolder(keys, dir.path), 120);
    ASSERT_EQ(r.status, 0) << r.err;
    // The wide column: numbers at its right edge, inside the window.
    const std::vector<std::string> wide = e2eLines(e2eSlurp(dir.file("wide.txt")));
    ASSERT_GE(wide.size(), 6u);
    EXPECT_EQ(splitAtBlanks(cellsOfRow(wide[3])), std::vector<std::string>{"7"}) << e2eSlurp(dir.file("wide.txt"));
    EXPECT_EQ(splitAtBlanks(cellsOfRow(wide[4])), std::vector<std::string>{"12345"}) << e2eSlurp(dir.file("wide.txt"));
    EXPECT_EQ(splitAtBlanks(cellsOfRow(wide[1])), std::vector<std::string>{"1"}) << e2eSlurp(dir.file("wide.txt"));
    // The line break: a blank on the screen, no frame piece in the cell.
    const std::vector<std::string> breaks = e2eLines(e2eSlurp(dir.file("breaks.txt")));
    ASSERT_GE(breaks.size(), 6u);
    EXPECT_EQ(splitAtBlanks(cellsOfRow(breaks[3])), (std::vector<std::string>{"first", "two", "lines", "3"})) << breaks[3];
    for (const char* frame : {"┬", "┴", "─", "│", "┼", "┌", "┐", "└", "┘", "├", "┤"})
      EXPECT_EQ(cellsOfRow(breaks[3]).find(frame), std::string::npos) << frame << " in " << breaks[3];
    const std::vector<std::string> text = e2eLines(e2eSlurp(dir.file("rows.txt")));
    ASSERT_EQ(text.size(), 3u) << e2eSlurp(dir.file("rows.txt"));
    EXPECT_EQ(splitAtBlanks(text[1]), (std::vector<std::string>{"first", "two", "lines", "3"}));
    EXPECT_EQ(e2eCsvRows(dir.file("breaks.asc")), "Name|Note|Qty\nfirst|two\\nlines|3\nsecond|plain|4\n");
    // After the notice, the description of the highlighted menu word, whole.
    const std::vector<std::string> notice = e2eLines(e2eSlurp(dir.file("notice.txt")));
    ASSERT_FALSE(notice.empty());
    EXPECT_EQ(notice.back(), "Load, save, close and rename worksheet files, and protect them with a password")
        << e2eSlurp(dir.file("notice.txt"));
  }
}

}  // namespace sheet_shown_test
