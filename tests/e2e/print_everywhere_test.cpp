// Printing that works on every installed printer, tried from the menus as a
// new user would: a worksheet range (one copy, the copies prompt answered
// with Enter) on each installed description, read back by an outside reader
// in the character set the printer was put into; the text report on the
// plain-text printer; the system printer's papers as the user chose them in
// the hardware preferences, the worksheet's settings and a document's
// section; the laser's scalable Serif through the font map; a document on
// the laser without a paper question; a graph on the plain-text printer,
// which has no pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "printer_read_support.h"
#include "ps_pages_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace print_everywhere_test {

namespace fs = std::filesystem;

// An installed description, the reader of its language and the character set
// its text is read back in, and how it prints the four labels.
struct PeCase {
  const char* desc;
  PrinterText (*read)(const std::string&);  // null: PostScript, read by Ghostscript
  const char* charset;
  std::vector<std::string> labels;
};

const std::vector<std::string> kPeLabels = {"Café", "naïve", "£", "€"};
const std::vector<std::string> kPeNumbers = {"1.5", "22", "333", "4444"};

const std::vector<PeCase> kPeCases = {
    {"ps", nullptr, "", kPeLabels},
    {"pcl300", pclText, "CP1252", kPeLabels},
    {"inkmono", pclText, "ISO-8859-1", {"Café", "naïve", "£", "EUR"}},
    {"bx8", bxText, "ISO-8859-1", {"Café", "naïve", "£", "EUR"}},
    {"dot24", escpText, "CP850", {"Café", "naïve", "£", "EUR"}},
    {"gp", gpText, "ISO-8859-1", {"Café", "naïve", "£", "EUR"}},
    {"daisy", daisyText, "ASCII", {"Cafe", "naive", "GBP", "EUR"}},
    {"text", plainText, "UTF-8", kPeLabels},
    {"text7", plainText, "ASCII", {"Cafe", "naive", "GBP", "EUR"}},
};

// The spreadsheet from the main menu, with the labels down column 1 and the
// numbers down column 2; the command menu is left open.
std::string peSheetKeys() {
  std::string keys = "{idle}\ns\n{Enter}\n{idle}\n";
  for (const std::string& t : kPeLabels) keys += t + "\n{Enter}\n{idle}\n{Down}\n{idle}\n";
  keys += "{Up}{Up}{Up}{Up}{Right}\n{idle}\n";
  for (const std::string& n : kPeNumbers) keys += n + "\n{Enter}\n{idle}\n{Down}\n{idle}\n";
  return keys + "{Esc}\n{idle}\n";
}

// From the worksheet's command menu: the printer of the list's entry n
// (the system printer is entry 0) chosen in the hardware preferences.
std::string peChooseKeys(int n) {
  return "o\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{Home}" + e2eRepeat("{Down}", n) + "{Enter}\n{idle}\n{F10}\n{idle}\n";
}

// The words of a line, split at blanks.
std::vector<std::string> peWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Characters (UTF-8 code points) before byte offset at.
size_t peColumn(const std::string& line, size_t at) {
  size_t n = 0;
  for (size_t i = 0; i < at && i < line.size(); ++i) n += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  return n;
}

// The printed rows of the worksheet in a text read back (UTF-8): each row's
// number, label and number in that order on a line of its own; the labels
// start at one column and the numbers end at one column (labels stand at
// the left of their cells, numbers at the right), where grid is set.
void peExpectRows(const std::string& text, const std::vector<std::string>& labels, bool grid) {
  std::vector<std::string> rows;
  for (const std::string& line : e2eLines(text))
    if (peWords(line).size() >= 3) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << text;
  size_t labelAt = 0, numberEnd = 0;
  for (size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(rows[r]);
    const std::vector<std::string> want = {std::to_string(r + 1), labels[r], kPeNumbers[r]};
    EXPECT_EQ(peWords(rows[r]), want);
    if (!grid) continue;
    const size_t l = peColumn(rows[r], rows[r].find(labels[r]));
    const size_t e = peColumn(rows[r], rows[r].rfind(kPeNumbers[r]) + kPeNumbers[r].size());
    if (r == 0) {
      labelAt = l;
      numberEnd = e;
    }
    EXPECT_EQ(l, labelAt) << "a label out of its column";
    EXPECT_EQ(e, numberEnd) << "a number out of its column";
    EXPECT_LT(l, e);
  }
}

// Each printer of kPeCases as a device of korve.ini with a file of its own
// (d1 to d9, listed after the system printer in that order); the range
// printed on each in turn in one run, the copies prompt answered with
// Enter. The files read back.
void pePrintOnEveryPrinter(E2eDisplay display, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::string ini = "[devices]\n";
  for (size_t i = 0; i < kPeCases.size(); ++i)
    ini += "d" + std::to_string(i + 1) + "=" + kPeCases[i].desc + "," + dir.file("out" + std::to_string(i + 1) + ".prn") + "\n";
  dir.write("korve.ini", ini);
  std::string keys = peSheetKeys();
  for (size_t i = 0; i < kPeCases.size(); ++i)
    keys += peChooseKeys(static_cast<int>(i) + 1) + "s\n{idle}\no\n{idle}\nr\n{idle}\nR1C1:R4C2\n{Enter}\n{idle}\n{Enter}\n{idle}\np\n{idle}\n";
  keys += "{dump " + dir.file("end.txt") + "}\n{quit}\n";
  const E2eResult run = e2eRunIn(display, xDisplay, dir, {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}}, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2eSlurp(dir.file("end.txt")).find("variable does not exist"), std::string::npos);
  for (size_t i = 0; i < kPeCases.size(); ++i) {
    const PeCase& c = kPeCases[i];
    SCOPED_TRACE(c.desc);
    const std::string out = "out" + std::to_string(i + 1) + ".prn";
    const std::string bytes = e2eSlurp(dir.file(out));
    ASSERT_FALSE(bytes.empty()) << "nothing printed";
    if (!c.read) {
      if (!psToolsInstalled()) KORVE_MISSING("Ghostscript or the PDF tools are not installed (packages poppler-utils, ghostscript)");
      const std::vector<PsPage> pages = psPagesByGhostscript(dir.path, out);
      ASSERT_EQ(pages.size(), 1u) << "one copy, one page";
      std::string text;
      for (const PsLine& line : pages[0]) {
        for (const std::string& w : line) text += w + " ";
        text += "\n";
      }
      peExpectRows(text, c.labels, false);
      continue;
    }
    const PrinterText read = c.read(bytes);
    ASSERT_TRUE(read.ok) << "the file does not read as its printer's language";
    EXPECT_EQ(read.pages, 1) << "one copy, one page";
    if (std::string(c.charset) == "ASCII") {
      for (unsigned char b : read.text) EXPECT_LT(b, 0x80);
    }
    peExpectRows(printerIconv(c.charset, read.text), c.labels, true);
  }
}

TEST(PrintEverywhere, AWorksheetRangePrintsOnEveryInstalledPrinter) {
  if (std::system("command -v iconv >/dev/null 2>&1") != 0) KORVE_MISSING("libc-bin");
  {
    SCOPED_TRACE("headless");
    pePrintOnEveryPrinter(HEADLESS, 0);
  }
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  {
    SCOPED_TRACE("tmux");
    pePrintOnEveryPrinter(TMUX, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  SCOPED_TRACE("window");
  pePrintOnEveryPrinter(WINDOW, x.display);
}

// The same worksheet through the plain-text printer as a text report (its
// body the range, no header or footer), the copies prompt answered with
// Enter: the rows in their columns on one page.
TEST(PrintEverywhere, ATextReportPrintsOnThePlainTextPrinter) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  dir.write("korve.ini", "[devices]\nd1=text," + dir.file("out.txt") + "\n");
  dir.write("t.rdf", e2eOptionListWith(e2eSlurp(dir.file("zqsys/ssreport.def")), {{15, "R1C1:R4C2"}}));
  const std::string keys = peSheetKeys() + peChooseKeys(1) + "s\n{idle}\no\n{idle}\nl\n{idle}\nr\n{idle}\n" +
                           dir.file("t.rdf") + "\n{Enter}\n{idle}\nt\n{idle}\n{Enter}\n{idle}\np\n{idle}\n{dump " +
                           dir.file("end.txt") + "}\n{quit}\n";
  const E2eResult run = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}}, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  const PrinterText read = plainText(e2eSlurp(dir.file("out.txt")));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.pages, 1) << e2eSlurp(dir.file("end.txt"));
  // A report's body has no row numbers: each line is a label and a number.
  std::vector<std::string> rows;
  for (const std::string& line : e2eLines(printerIconv("UTF-8", read.text)))
    if (peWords(line).size() >= 2) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << read.text;
  for (size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(peWords(rows[r]), (std::vector<std::string>{kPeLabels[r], kPeNumbers[r]}));
    EXPECT_EQ(peColumn(rows[r], rows[r].find(kPeLabels[r])), peColumn(rows[0], rows[0].find(kPeLabels[0])));
    EXPECT_EQ(peColumn(rows[r], rows[r].size()), peColumn(rows[0], rows[0].size()));
  }
}

// The recording spooler's jobs: their page sizes in points, rounded.
std::vector<std::pair<long, long>> peSizes(const E2eDir& dir, const std::string& job) {
  std::vector<std::pair<long, long>> sizes;
  for (const auto& [w, h] : psPageSizes(dir.path, job)) sizes.emplace_back(std::lround(w), std::lround(h));
  return sizes;
}

// A4 (and Letter) as the user chooses it: in the hardware preferences (which
// refuse a size the printer lacks), Files Print of a two-page file on the
// system printer goes to the spooler on that size; A4 in the worksheet's
// print settings and in a document's section prints the range and the
// document on A4, without a question.
TEST(PrintEverywhere, TheSystemPrinterPrintsOnTheSizeChosen) {
  if (!psToolsInstalled()) KORVE_MISSING("Ghostscript or the PDF tools are not installed (packages poppler-utils, ghostscript)");
  E2eDir dir;
  e2eCopyInstallation(dir);
  const std::string path = e2eRecordingSpooler(dir);
  dir.write("two.txt", "first page\n\fsecond page\n");
  const std::map<std::string, std::string> env = {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}, {"PATH", path}};
  const std::string toSystem = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\n";
  auto filesPrint = [&](const std::string& paper) {
    const std::string keys = toSystem + "h\n{idle}\n{Down}\n{idle}\n{Ctrl+Y}" + paper + "\n{F10}\n{idle}\n{Down}{Enter}\n{idle}\np\n{idle}\n" +
                             dir.file("two.txt") + "\n{Enter}\n{idle}\n{quit}\n";
    const E2eResult run = e2eRunIn(HEADLESS, 0, dir, env, keys);
    EXPECT_EQ(run.status, 0) << run.err;
  };
  // A size the system printer lacks is refused when the sheet is kept.
  E2eResult refused = e2eRunIn(HEADLESS, 0, dir, env,
                               toSystem + "h\n{idle}\n{Down}\n{idle}\n{Ctrl+Y}Automatic, Tabloid\n{F10}\n{idle}\n{dump " +
                                   dir.file("refused.txt") + "}\n{quit}\n");
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_NE(e2eSlurp(dir.file("refused.txt")).find("That is not a paper"), std::string::npos)
      << e2eSlurp(dir.file("refused.txt"));
  EXPECT_FALSE(fs::exists(dir.file("config/korvelune/hdwpref.def")));
  filesPrint("Automatic, A4");
  filesPrint("Automatic, Letter");
  EXPECT_EQ(peSizes(dir, "lp1.ps"), (std::vector<std::pair<long, long>>{{595, 842}, {595, 842}}));
  EXPECT_EQ(peSizes(dir, "lp2.ps"), (std::vector<std::pair<long, long>>{{612, 792}, {612, 792}}));
  // The worksheet's own print settings: the paper is the third option.
  std::string keys = peSheetKeys() + "s\n{idle}\no\n{idle}\ns\n{idle}\ns\n{idle}\n{Down}{Down}\n{idle}\n{Ctrl+Y}Automatic, A4\n"
                     "{F10}\n{idle}\ns\n{idle}\no\n{idle}\nr\n{idle}\nR1C1:R4C2\n{Enter}\n{idle}\n{Enter}\n{idle}\np\n{idle}\n"
                     "{dump " + dir.file("sheet.txt") + "}\n{quit}\n";
  E2eResult run = e2eRunIn(HEADLESS, 0, dir, env, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2eSlurp(dir.file("sheet.txt")).find("Go on?"), std::string::npos) << e2eSlurp(dir.file("sheet.txt"));
  EXPECT_EQ(peSizes(dir, "lp3.ps"), (std::vector<std::pair<long, long>>{{595, 842}}));
  // A document whose section asks for A4 (the paper is the section sheet's
  // tenth option from its end), printed with Documents Hardcopy.
  keys = "{idle}\nw\n{idle}\nA page on A4 paper\n{Enter}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) +
         "{Enter}\n{idle}\ns\n{idle}\n{Ctrl+End}" + e2eRepeat("{Up}", 10) + "\n{idle}\n{Ctrl+Y}Automatic, A4\n{F10}\n{idle}\n"
         "{F10}\n{idle}\nd\n{idle}\n{Enter}\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n"
         "{Enter}\n{idle}\n.\n{Enter}\n{idle}\np\n{idle}\n{dump " + dir.file("word.txt") + "}\n{quit}\n";
  run = e2eRunIn(HEADLESS, 0, dir, env, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2eSlurp(dir.file("word.txt")).find("Go on?"), std::string::npos) << e2eSlurp(dir.file("word.txt"));
  EXPECT_EQ(peSizes(dir, "lp4.ps"), (std::vector<std::pair<long, long>>{{595, 842}}));
}

// The laser from the menus: a document printed with Documents Hardcopy on
// the section's own paper asks nothing and starts with the printer's reset;
// the font map's Text Normal set to "Serif 12pt" prints a three-line file
// on one page in the scalable Serif, its font command whole before the text.
TEST(PrintEverywhere, TheLaserPrintsADocumentAndItsSerifWithoutAFuss) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  dir.write("korve.ini", "[devices]\nd1=pcl300," + dir.file("doc.prn") + "\nd2=pcl300," + dir.file("three.prn") + "\n");
  dir.write("three.txt", "first line\nsecond line\nthird line\n");
  const std::map<std::string, std::string> env = {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}};
  const std::string choose = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{Home}";
  std::string keys = choose + "{Down}{Enter}\n{idle}\n{F10}\n{idle}\n{Up}{Up}{Up}{Enter}\n{idle}\nA letter to the laser\n"
                     "{Enter}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) + "{Enter}\n{idle}\nd\n{idle}\n[]\n"
                     "{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n{idle}\n.\n{Enter}\n{idle}\np\n{idle}\n"
                     "{dump " + dir.file("word.txt") + "}\n{quit}\n";
  E2eResult run = e2eRunIn(HEADLESS, 0, dir, env, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string doc = e2eSlurp(dir.file("doc.prn"));
  EXPECT_EQ(doc.compare(0, 2, "\x1B" "E"), 0) << doc.substr(0, 20);
  EXPECT_NE(pclText(doc).text.find("A letter to the laser"), std::string::npos);
  EXPECT_EQ(e2eSlurp(dir.file("word.txt")).find("Go on?"), std::string::npos) << e2eSlurp(dir.file("word.txt"));
  // The font map, then Files Print through the second device.
  keys = choose + "{Down}{Down}{Enter}\n{idle}\n{F10}\n{idle}\n{Enter}\n{idle}\nf\n{idle}\nt\n{idle}\nn\n{idle}\nSerif 12pt\n"
         "{Enter}\n{idle}\n{Esc}\n{idle}\n{Down}{Enter}\n{idle}\np\n{idle}\n" + dir.file("three.txt") + "\n{Enter}\n{idle}\n{quit}\n";
  run = e2eRunIn(HEADLESS, 0, dir, env, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string three = e2eSlurp(dir.file("three.prn"));
  const PrinterText read = pclText(three);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.pages, 1);
  EXPECT_EQ(e2eLines(read.text), (std::vector<std::string>{"first line", "second line", "third line"}));
  // The last font command before the text: proportional (1p), 12 points
  // (12v), ended by the typeface (upper-case T), all in one command.
  const size_t text = three.find("first line");
  const size_t font = three.rfind("\x1B(s", text);
  ASSERT_NE(font, std::string::npos);
  const std::string command = three.substr(font + 3, text - font - 3);
  EXPECT_EQ(command.compare(0, 2, "1p"), 0) << command;
  EXPECT_NE(command.find("12.0v"), std::string::npos) << command;
  EXPECT_EQ(command.back(), 'T') << command;
  EXPECT_EQ(command.find('\x1B'), std::string::npos) << command;
}

// A graph printed on the plain-text printer, which has no pictures: the
// spreadsheet says the print failed, and no sheet comes out.
TEST(PrintEverywhere, AGraphOnThePlainTextPrinterSaysItCannot) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  dir.write("korve.ini", "[devices]\nd1=text," + dir.file("out.prn") + "\n");
  const std::string keys = peSheetKeys() + peChooseKeys(1) +
                           "s\n{idle}\ng\n{idle}\nq\n{idle}\nb\n{idle}\nR1C1:R4C2\n{Enter}\n{idle}\nc\n{idle}\n{Space}\n{idle}\n"
                           "{Enter}\n{idle}\ng\n{idle}\np\n{idle}\np\n{idle}\nquick.gdq\n{Enter}\n{idle}\n{dump " +
                           dir.file("printed.txt") + "}\n{quit}\n";
  const E2eResult run = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}}, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(dir.file("quick.gdq")));
  EXPECT_NE(e2eSlurp(dir.file("printed.txt")).find("The print job cannot be started"), std::string::npos)
      << e2eSlurp(dir.file("printed.txt"));
  EXPECT_EQ(e2eSlurp(dir.file("out.prn")), "");
}

}  // namespace print_everywhere_test
