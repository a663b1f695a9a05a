// Printing from the running program: the main menu's files print of a text
// file through the system printer (PostScript), the plain-text printer and
// the raster families, each to a file the device list names. The same script
// runs headless, in a text terminal and in a window (on a private X server,
// when Xvfb is installed); the same keys reach the program in a tmux pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../common/xvfb.h"
#include "printer_read_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {


// The system printer end to end: the device list (korve.ini in the working
// folder) gives the default printer a file port; the files print of a text
// file with code-page accents writes a PostScript job there that Ghostscript
// renders as one page without an error, and whose words, accents too, come
// back through the PDF tools. The program goes on at the files menu.
struct PostScriptRun {
  std::string job, after;
};

PostScriptRun printPostScript(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  {
    std::ofstream ini(dir.file("korve.ini"));
    ini << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  }
  dir.write("a.txt", "a line to print\nCaf\xe9 cr\xe8me, gar\xe7on \x80 5\n");
  std::string keys = "{idle}\n" + e2eRepeat("{Down}", 5) + "{Enter}\n{idle}\np\n{idle}\n" + dir.file("a.txt") +
                     "\n{Enter}\n{idle}\n{dump " + dir.file("after.txt") + "}\n{quit}\n";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return {};
  }
  std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  E2eResult run;
  if (d == TMUX) {
    run = e2eRunTmux({}, env, keys, dir);
  } else if (d == TERMINAL) {
    run = e2eRunTerminal({}, env, keys, 60);
  } else {
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    run = e2eRun({}, env, keys, 60);
  }
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  EXPECT_EQ(run.status, 0) << run.err;
  PostScriptRun r{e2eSlurp(dir.file("out.ps")), e2eSlurp(dir.file("after.txt"))};
  // What Ghostscript and the PDF tools make of it.
  EXPECT_EQ(r.job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << r.job.substr(0, 200);
  if (std::system("command -v gs >/dev/null 2>&1") == 0) {
    const std::string gs = "cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pngmono -r150 "
                           "-sOutputFile=page%d.png out.ps > gs.txt 2>&1";
    EXPECT_EQ(std::system(gs.c_str()), 0) << e2eSlurp(dir.file("gs.txt"));
    EXPECT_EQ(e2eSlurp(dir.file("gs.txt")).find("Error"), std::string::npos) << e2eSlurp(dir.file("gs.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("page1.png")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("page2.png")));
    if (std::system("command -v ps2pdf >/dev/null && command -v pdftotext >/dev/null") == 0) {
      const std::string pdf = "cd '" + dir.path + "' && ps2pdf out.ps out.pdf && pdftotext -enc UTF-8 out.pdf out.txt";
      EXPECT_EQ(std::system(pdf.c_str()), 0);
      const std::string words = e2eSlurp(dir.file("out.txt"));
      EXPECT_NE(words.find("a line to print"), std::string::npos) << words;
      EXPECT_NE(words.find("Café crème, garçon € 5"), std::string::npos) << words;
    }
  }
  return r;
}

void expectPrinted(const PostScriptRun& r) {
  EXPECT_NE(r.job.find("(a line to print) s\n"), std::string::npos) << r.job.substr(0, 400);
  EXPECT_NE(r.after.find("Copy, rename, delete and list files"), std::string::npos) << r.after;
}

TEST(PrintRun, TheSystemPrinterPrintsATextFileAsPostScriptInEveryDisplay) {
  {
    SCOPED_TRACE("headless");
    expectPrinted(printPostScript(HEADLESS, 0));
  }
  {
    SCOPED_TRACE("terminal");
    expectPrinted(printPostScript(TERMINAL, 0));
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    expectPrinted(printPostScript(TMUX, 0));
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  expectPrinted(printPostScript(WINDOW, x.display));
}

// The plain-text printer end to end: the hardware preferences choose the
// printer of the device list (korve.ini in the working folder names it with
// the installed plain-text description and a file port), then the files
// print of a two-page text file writes the file: each line after a carriage
// return and line feeds, its margin and indent as blanks, the eject text
// after each page, nothing else. The same script in every display.
std::string printPlainText(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  {
    std::ofstream ini(dir.file("korve.ini"));
    ini << "[devices]\ntextprn=text," << dir.file("out.txt") << "\n";
  }
  dir.write("two.txt", "first line\n  indented\n\fsecond page\n");
  const std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{Down}{Enter}\n{idle}\n"
                           "{F10}\n{idle}\n{Down}{Enter}\n{idle}\np\n{idle}\n" + dir.file("two.txt") +
                           "\n{Enter}\n{idle}\n{dump " + dir.file("after.txt") + "}\n{quit}\n";
  std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return "";
  }
  E2eResult run;
  if (d == TERMINAL) {
    run = e2eRunTerminal({}, env, keys, 60);
  } else {
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    run = e2eRun({}, env, keys, 60);
  }
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  EXPECT_EQ(run.status, 0) << run.err;
  // The program goes on at the files menu.
  EXPECT_NE(e2eSlurp(dir.file("after.txt")).find("Copy, rename, delete and list files"), std::string::npos)
      << e2eSlurp(dir.file("after.txt"));
  return e2eSlurp(dir.file("out.txt"));
}

// 60 dots an inch down, 100 across, 10-dot characters, half-inch margins:
// the first baseline four line feeds down, five blanks of margin.
const std::string kPlainTextGolden = std::string("\r\n\n\n\n     first line\r\n       indented\r\f") +
                                     "\r\n\n\n\n     second page\r\f";

TEST(PrintRun, ThePlainTextPrinterPrintsATextFileInEveryDisplay) {
  const std::string& golden = kPlainTextGolden;
  {
    SCOPED_TRACE("headless");
    EXPECT_EQ(printPlainText(HEADLESS, 0), golden);
  }
  {
    SCOPED_TRACE("terminal");
    EXPECT_EQ(printPlainText(TERMINAL, 0), golden);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  EXPECT_EQ(printPlainText(WINDOW, x.display), golden);
}

// The raster families from the running program: the hardware preferences
// choose a device whose description is an installed one of a family (PCL
// and bx lasers, ink jets, dot matrix, gp), then the files print of the same
// two-page text file writes the file through that family. Choosing the
// printer loads its description: no complaint about its graphics settings
// may stop the keys.
struct FamilyRun {
  std::string bytes, hardware, after;
};

const char* const kTwoPages = "first line\n  indented\n\fsecond page\n";

FamilyRun printThroughFamily(const std::string& desc, E2eDisplay d = HEADLESS, int xDisplay = 0,
                             const std::string& text = kTwoPages) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  {
    std::ofstream ini(dir.file("korve.ini"));
    ini << "[devices]\nprn=" << desc << "," << dir.file("out.prn") << "\n";
  }
  dir.write("two.txt", text);
  const std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{Down}{Enter}\n{idle}\n"
                           "{F10}\n{idle}\n{dump " + dir.file("hardware.txt") + "}\n{Down}{Enter}\n{idle}\np\n{idle}\n" +
                           dir.file("two.txt") + "\n{Enter}\n{idle}\n{dump " + dir.file("after.txt") + "}\n{quit}\n";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return {};
  }
  std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  if (d == WINDOW) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  E2eResult run = d == TERMINAL ? e2eRunTerminal({}, env, keys, 60)
                 : d == TMUX   ? e2eRunTmux({}, env, keys, dir)
                               : e2eRun({}, env, keys, 60);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  EXPECT_EQ(run.status, 0) << run.err;
  return {e2eSlurp(dir.file("out.prn")), e2eSlurp(dir.file("hardware.txt")), e2eSlurp(dir.file("after.txt"))};
}

long printCount(const std::string& bytes, const std::string& mark) {
  long n = 0;
  for (size_t at = bytes.find(mark); at != std::string::npos; at = bytes.find(mark, at + mark.size())) ++n;
  return n;
}

// How many times the command (its prefix, a decimal number, one of the
// final letters) stands in the bytes; -1 when the prefix is once followed by
// anything else.
long decimalCommands(const std::string& bytes, const std::string& prefix, const std::string& finals) {
  long n = 0;
  for (size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
    size_t e = at + prefix.size();
    if (e < bytes.size() && (bytes[e] == '+' || bytes[e] == '-')) ++e;
    const size_t digits = e;
    while (e < bytes.size() && bytes[e] >= '0' && bytes[e] <= '9') ++e;
    if (e == digits || e >= bytes.size() || finals.find(bytes[e]) == std::string::npos) return -1;
    ++n;
  }
  return n;
}

TEST(PrintRun, TheRasterFamiliesPrintATextFileHeadless) {
  struct Case {
    const char* desc;
    std::string reset;          // the file's first bytes
    std::vector<std::string> has;  // each present
    std::string move;           // a vertical move: one before each of the three lines
    bool plainText;             // the characters go as text, not as dots
    std::string movePrefix, moveFinals;  // moves in decimal text: at least six
  };
  // The whole files (but the dot matrix's dot columns), reviewed: the reset,
  // the font, each line placed by its row and column, the page ejects.
  const std::string nul(1, '\0');
  const std::map<std::string, std::string> goldens = {
      {"pcl300", "\x1B" "E\x1B(19U\x1B&l0O\x1B&l1H\x1B&l66P\x1B&l0S\x1B&a302V\x1B&a180H\x1B(s0p10h12v0s0b3Tfirst line"
                 "\x1B&a422V\x1B&a180H  indented\f\x1B&a302V\x1B&a180Hsecond page\f"},
      // gp: columns in two bytes, low first (60 dots: "<" and 0).
      {"gp", "\x1D" "F1\x1DVp\n\x1DH<" + nul + "first line\x1DV'\n\x1DH<" + nul + "  indented\f\x1DVp\n\x1DH<" + nul +
                 "second page\f"},
      // The one-plane DeskJet moves down before the font's strike and again with the column.
      {"inkmono", "\x1B" "E\x1B(0N\x1B(s0p10h12v3T\x1B*p96Y\x1B*p96Y\x1B*p75Xfirst line\x1B*p146Y\x1B*p146Y\x1B*p75X  indented\f"
                  "\x1B*p96Y\x1B*p96Y\x1B*p75Xsecond page\f"},
      // The four-plane DeskJet selects the plane of the text's pen.
      {"ink4", "\x1B" "E\x1B(0N\x1B(s0p10h12v3T\x1B*p96Y\x1B*p75X\x1B*r-4Ufirst line\x1B*p146Y\x1B*p75X\x1B*r-4U  indented\f"
               "\x1B*p96Y\x1B*p75X\x1B*r-4Usecond page\f"},
      {"inkc180", "\x1B" "E\x1B(0N\x1B(s0p10h12v3T\x1B*p58Y\x1B*p45Xfirst line\x1B*p88Y\x1B*p45X  indented\f"
                  "\x1B*p58Y\x1B*p45Xsecond page\f"},
      {"inkc300", "\x1B" "E\x1B(0N\x1B(s0p10h12v3T\x1B*p96Y\x1B*p75Xfirst line\x1B*p146Y\x1B*p75X  indented\f"
                  "\x1B*p96Y\x1B*p75Xsecond page\f"},
      {"bx7", "\x1B[0m\x1B-A\x1B~\x1B[126d\x1B[60`\x1B[10mfirst line\x1B[176d\x1B[60`  indented\f\x1B[126d\x1B[60`second page\f"},
      {"bx8", "\x1B[0m\x1B-A\x1B~\x1B[126d\x1B[60`\x1B[10mfirst line\x1B[176d\x1B[60`  indented\f\x1B[126d\x1B[60`second page\f"},
  };
  auto shown = [](const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\%02X", b);
      out += b >= 0x20 && b < 0x7F && b != '\\' ? std::string(1, static_cast<char>(b)) : std::string(hex);
    }
    return out;
  };
  const Case cases[] = {
      // PCL: reset, the fixed font's select string, absolute row moves.
      {"pcl300", "\x1B" "E", {"\x1B(s0p10h12v0s0b3T", "\x1B&a"}, "V\x1B&a", true, "\x1B&a", "VH"},
      // gp: relative row moves each ending in a line feed, column moves.
      {"gp", "", {"\x1D" "H"}, "\n\x1D" "H", true, "", ""},
      // Dot matrix: the text is struck as dot columns through the graphics command.
      {"dot24", "\x1B@", {"\x1B*'"}, "", false, "", ""},
      // The ink jets (DeskJet one and four planes, PaintJet at 180 and 300
      // dots per inch): the reset, the font's select string, moves by dots.
      {"inkmono", "\x1B" "E", {"\x1B(s0p10h12v3T"}, "", true, "\x1B*p", "XY"},
      {"ink4", "\x1B" "E", {"\x1B(s0p10h12v3T"}, "", true, "\x1B*p", "XY"},
      {"inkc180", "\x1B" "E", {"\x1B(s0p10h12v3T"}, "", true, "\x1B*p", "XY"},
      {"inkc300", "\x1B" "E", {"\x1B(s0p10h12v3T"}, "", true, "\x1B*p", "XY"},
      // The bx lasers: their reset, row moves ("d") and column moves ("`").
      {"bx7", "\x1B[0m", {"d\x1B["}, "", true, "\x1B[", "d`m"},
      {"bx8", "\x1B[0m", {"d\x1B["}, "", true, "\x1B[", "d`m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    const FamilyRun r = printThroughFamily(c.desc);
    EXPECT_EQ(r.hardware.find("graphics settings are incomplete"), std::string::npos) << r.hardware;
    EXPECT_NE(r.after.find("Copy, rename, delete and list files"), std::string::npos) << r.after;
    ASSERT_FALSE(r.bytes.empty());
    EXPECT_EQ(r.bytes.compare(0, c.reset.size(), c.reset), 0);
    for (const std::string& h : c.has) EXPECT_NE(r.bytes.find(h), std::string::npos) << h;
    // The second page's eject ends the file; with text (no dot bytes) each
    // page has one.
    EXPECT_EQ(r.bytes.back(), '\f');
    if (c.plainText) {
      EXPECT_EQ(printCount(r.bytes, "\f"), 2);
    }
    if (!c.move.empty()) {
      EXPECT_EQ(printCount(r.bytes, c.move), 3);
    }
    for (const char* t : {"first line", "  indented", "second page"})
      EXPECT_EQ(r.bytes.find(t) != std::string::npos, c.plainText) << t;
    if (!c.movePrefix.empty()) {
      EXPECT_GE(decimalCommands(r.bytes, c.movePrefix, c.moveFinals), 6);
    }
    const auto golden = goldens.find(c.desc);
    if (golden != goldens.end()) {
      EXPECT_EQ(shown(r.bytes), shown(golden->second));
    }
  }
}

// The daisy-wheel printer from the running program: the installed
// description (120 dots across, 48 down, relative feeds and column moves, a
// pitch command, a fixed wheel of 12-dot characters) chosen in the hardware
// preferences with a file port, then the files print of the two-page text
// file. The feed and pitch numbers go as one byte, the number plus two; the
// column move as two bytes, high first.
TEST(PrintRun, TheDaisyWheelPrintsATextFileHeadlessAndInTmux) {
  // A feed of 34 dots to the first baseline ("$"), half an inch to the
  // margin; the pitch of 12 dots, the wheel's own, so each line goes as it
  // stands; a line of 8 dots ("\n"), a carriage return before the column
  // move; the eject; the second page at the pitch the printer still has.
  using namespace std::string_literals;
  const std::string golden =
      "\x1b\x1e$\x1bH\x00<\x1b\x1f\x0e" "first line\x1b\x1e\n\r\x1bH\x00<  indented\f"
      "\x1b\x1e$\x1bH\x00<second page\f"s;
  const FamilyRun r = printThroughFamily("daisy");
  EXPECT_EQ(r.hardware.find("graphics settings are incomplete"), std::string::npos) << r.hardware;
  EXPECT_NE(r.after.find("Copy, rename, delete and list files"), std::string::npos) << r.after;
  EXPECT_EQ(r.bytes, golden);
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  SCOPED_TRACE("tmux");
  EXPECT_EQ(printThroughFamily("daisy", TMUX).bytes, golden);
}

// The plain-text printer from keys typed into a tmux pane: the same file.
TEST(PrintRun, ThePlainTextPrinterPrintsTheSameInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  const FamilyRun r = printThroughFamily("text", TMUX);
  EXPECT_NE(r.after.find("Copy, rename, delete and list files"), std::string::npos) << r.after;
  EXPECT_EQ(r.bytes, kPlainTextGolden);
}

// The same keys typed into a tmux pane reach the ink jet's family: the same
// file as headless.
TEST(PrintRun, TheInkJetPrintsTheSameInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  const std::string headless = printThroughFamily("inkc300").bytes;
  ASSERT_FALSE(headless.empty());
  EXPECT_EQ(printThroughFamily("inkc300", TMUX).bytes, headless);
}

// The laser's file is the same whichever display the program runs in.
TEST(PrintRun, TheLaserPrintsTheSameInATerminalAndAWindow) {
  const std::string headless = printThroughFamily("pcl300").bytes;
  ASSERT_FALSE(headless.empty());
  {
    SCOPED_TRACE("terminal");
    EXPECT_EQ(printThroughFamily("pcl300", TERMINAL).bytes, headless);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  EXPECT_EQ(printThroughFamily("pcl300", WINDOW, x.display).bytes, headless);
}

// The keys typed into a tmux pane, each screen awaited before the next key:
// the files print goes to the system spooler (a recording one) and the
// program goes on at the files menu.
TEST(PrintRun, AFilesPrintGoesToTheSpoolerInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir spool;
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"PATH", e2eRecordingSpooler(spool)}};
  TmuxRun t(env);
  ASSERT_FALSE(t.dir.empty());
  std::ofstream(t.dir + "/a.txt") << "a line to print\n";
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Down Down Down Down Enter", "Remove-Folder")) << t.text();
  ASSERT_TRUE(t.press("p", "Text file to print")) << t.text();
  t.keys("-l '" + t.dir + "/a.txt'");
  ASSERT_TRUE(t.press("Enter", "Copy, rename, delete and list files")) << t.text();
  ASSERT_TRUE(e2eWaitForFile(spool.file("lp1.ps"))) << t.text();
  EXPECT_NE(e2eSlurp(spool.file("lp1.ps")).find("(a line to print) s"), std::string::npos);
  EXPECT_EQ(e2eLines(e2eSlurp(spool.file("lp.args"))).front(), "--");
  // Back at the main menu: its L leaves. (An Escape sent there first, with L
  // and Enter close behind it, lost the L on a busy machine, and the Enter
  // opened the menu again.)
  t.keys("l");
  EXPECT_EQ(t.exitStatus(), 0) << t.text();
}

// What was typed is what is printed: a text file of accented letters and
// signs printed from the files menu through each kind of printer comes back,
// read by an outside reader in the character set the printer was put into;
// a set that lacks a character prints its plain letters, never a blank.
TEST(PrintRun, EachPrinterPrintsTheTypedLettersInItsCharacterSet) {
  if (std::system("command -v iconv >/dev/null 2>&1") != 0) KORVE_MISSING("libc-bin");
  const std::string typed = "Caf\xE9 na\xEFve \xA3 \x80 r\xE9sum\xE9\n";  // Windows-1252
  const std::string utf8 = "Café naïve £ € résumé";
  struct Case {
    const char* desc;
    const char* charset;     // the reader's character set of the file's text
    std::string symbolSet;   // the PCL symbol set chosen before the text ("" for none)
    std::string expect;      // the text read back, UTF-8
  } cases[] = {
      {"text", "UTF-8", "", utf8},
      {"text7", "ASCII", "", "Cafe naive GBP EUR resume"},
      {"pcl300", "CP1252", "19U", utf8},
      {"inkmono", "ISO-8859-1", "0N", "Café naïve £ EUR résumé"},
      {"gp", "ISO-8859-1", "", "Café naïve £ EUR résumé"},
      {"daisy", "ASCII", "", "Cafe naive GBP EUR resume"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    const FamilyRun r = printThroughFamily(c.desc, HEADLESS, 0, typed);
    ASSERT_FALSE(r.bytes.empty());
    const std::string desc = c.desc;
    PrinterText read = desc.compare(0, 3, "pcl") == 0 || desc.compare(0, 3, "ink") == 0 ? pclText(r.bytes)
                       : desc == "gp"                                              ? gpText(r.bytes)
                       : desc == "daisy"                                           ? daisyText(r.bytes)
                                                                                    : plainText(r.bytes);
    ASSERT_TRUE(read.ok);
    if (desc.compare(0, 3, "pcl") == 0 || desc.compare(0, 3, "ink") == 0) {
      ASSERT_FALSE(read.symbolSets.empty());
      EXPECT_EQ(read.symbolSets.front().first, c.symbolSet);
      EXPECT_EQ(read.symbolSets.front().second, 0u) << "the set is chosen before any text";
    }
    const std::string text = read.text;
    if (std::string(c.charset) == "ASCII") {
      for (unsigned char b : r.bytes) EXPECT_LT(b, 0x80);
    }
    const std::string back = printerIconv(c.charset, text);
    EXPECT_NE(back.find(c.expect), std::string::npos) << back;
  }
}

// Text as Linux writes it, printed from the files menu: a UTF-8 file's
// letters come back as they were typed through the system printer
// (Ghostscript's text of the PostScript), the PCL laser (the PCL reader, in
// the laser's set) and the plain-text printer (UTF-8, each letter encoded
// once); its line of 600 characters goes on at the margin of the lines after
// it, every character in order, on 8 lines, as many as enscript takes for it
// within one. The system printer's pages read alike headless, in tmux and in
// a window.
std::string printWordsOnly(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\f') out += c;
  return out;
}

// The lines of a text that hold more than blanks, from the first that holds
// from on (none when no line does).
std::vector<std::string> printLinesFrom(const std::string& text, const std::string& from) {
  std::vector<std::string> lines;
  bool on = false;
  for (std::string l : e2eLines(text)) {
    if (!on && l.find(from) == std::string::npos) continue;
    on = true;
    if (!printWordsOnly(l).empty()) lines.push_back(l);
  }
  return lines;
}

std::string printGsText(const std::string& ps, E2eDir& dir) {
  dir.write("page.ps", ps);
  const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile='" + dir.file("page.txt") +
                         "' '" + dir.file("page.ps") + "' > '" + dir.file("gs.txt") + "' 2>&1";
  if (std::system(gs.c_str()) != 0) return "(gs failed: " + e2eSlurp(dir.file("gs.txt")) + ")";
  return e2eSlurp(dir.file("page.txt"));
}

TEST(PrintRun, AUtf8FileAndALongLinePrintWhole) {
  if (std::system("command -v iconv >/dev/null 2>&1") != 0) KORVE_MISSING("libc-bin");
  if (std::system("command -v gs >/dev/null 2>&1") != 0) KORVE_MISSING("ghostscript");
  if (std::system("command -v enscript >/dev/null 2>&1") != 0) KORVE_MISSING("enscript");
  const std::string cafe = "Caf\xC3\xA9 na\xC3\xAFve \xC2\xA3 \xE2\x82\xAC r\xC3\xA9sum\xC3\xA9";
  std::string line;
  for (int n = 1; n <= 120; ++n) {
    char word[8];
    std::snprintf(word, sizeof word, "w%03d", n);
    line += std::string(n > 1 ? " " : "") + word;
  }
  line += ".";
  ASSERT_EQ(line.size(), 600u);
  const std::string file = cafe + "\n" + line + "\n";
  E2eDir scratch;
  scratch.write("long.txt", line + "\n");
  const std::string ens = "enscript -B -q -p '" + scratch.file("e.ps") + "' '" + scratch.file("long.txt") + "'";
  ASSERT_EQ(std::system(ens.c_str()), 0);
  const long enscriptLines = static_cast<long>(printLinesFrom(printGsText(e2eSlurp(scratch.file("e.ps")), scratch), "w001").size());
  ASSERT_GT(enscriptLines, 1);

  // What a page says of the two lines: the letters, then the long line's
  // characters in order over 8 lines.
  auto expectBoth = [&](const std::string& text) {
    EXPECT_NE(text.find(cafe), std::string::npos) << text;
    const std::vector<std::string> rows = printLinesFrom(text, "w001");
    std::string all;
    for (const std::string& r : rows) all += r;
    EXPECT_EQ(printWordsOnly(all), printWordsOnly(line)) << text;
    EXPECT_EQ(rows.size(), 8u) << text;
    EXPECT_LE(std::labs(static_cast<long>(rows.size()) - enscriptLines), 1L) << "enscript: " << enscriptLines;
  };
  {
    SCOPED_TRACE("the system printer, headless");
    expectBoth(printGsText(printThroughFamily("windows", HEADLESS, 0, file).bytes, scratch));
  }
  {
    SCOPED_TRACE("the plain-text printer");
    const std::string bytes = printThroughFamily("text", HEADLESS, 0, file).bytes;
    const std::string read = printerIconv("UTF-8", bytes);
    EXPECT_EQ(read, bytes);  // valid UTF-8 as it stands
    EXPECT_EQ(bytes.find("\xC3\x83"), std::string::npos) << "encoded twice";
    expectBoth(read);
  }
  {
    SCOPED_TRACE("pcl300");
    const PrinterText pcl = pclText(printThroughFamily("pcl300", HEADLESS, 0, file).bytes);
    ASSERT_TRUE(pcl.ok);
    const std::string read = printerIconv("CP1252", pcl.text);
    EXPECT_NE(read.find(cafe), std::string::npos) << read;
    EXPECT_NE(printWordsOnly(read).find(printWordsOnly(line)), std::string::npos) << read;
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("the system printer in tmux");
    expectBoth(printGsText(printThroughFamily("windows", TMUX, 0, file).bytes, scratch));
  } else {
    needLeftOut("tmux (package tmux)", "the tmux run");
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("the system printer in a window");
  expectBoth(printGsText(printThroughFamily("windows", WINDOW, x.display, file).bytes, scratch));
}

// A 100-page text file that ends in a form feed prints 100 pages, as
// enscript reads it: through the plain-text printer (an eject a page) and
// through the system printer (PostScript pages counted by Ghostscript).
TEST(PrintRun, AClosingFormFeedPrintsNoEmptyPage) {
  std::string pages;
  for (int n = 1; n <= 100; ++n) pages += "page " + std::to_string(n) + "\n\f";
  E2eDir scratch;
  scratch.write("pages.txt", pages);
  if (std::system("command -v enscript >/dev/null 2>&1") != 0) KORVE_MISSING("enscript");
  const std::string ens = "enscript -B -q -p '" + scratch.file("e.ps") + "' '" + scratch.file("pages.txt") + "'";
  ASSERT_EQ(std::system(ens.c_str()), 0);
  long enscriptPages = printCount(e2eSlurp(scratch.file("e.ps")), "\n%%Page: ");
  EXPECT_EQ(enscriptPages, 100);
  const FamilyRun text = printThroughFamily("text", HEADLESS, 0, pages);
  EXPECT_EQ(printCount(text.bytes, "\f"), enscriptPages);
  EXPECT_NE(text.bytes.find("page 100"), std::string::npos);
  if (std::system("command -v gs >/dev/null 2>&1") != 0) KORVE_MISSING("ghostscript");
  const FamilyRun ps = printThroughFamily("windows", HEADLESS, 0, pages);
  ASSERT_FALSE(ps.bytes.empty());
  scratch.write("out.ps", ps.bytes);
  const std::string gs = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + scratch.file("out.ps") + "' > '" +
                         scratch.file("bbox.txt") + "' 2>&1";
  ASSERT_EQ(std::system(gs.c_str()), 0) << e2eSlurp(scratch.file("bbox.txt"));
  EXPECT_EQ(printCount(e2eSlurp(scratch.file("bbox.txt")), "%%BoundingBox:"), enscriptPages);
}

// The system spooler's queues in the printer list: a fake lpstat (first on
// the PATH) lists "office" and "Office 2", the default "office"; in a fresh
// home the hardware preferences list the platform printer and both queues,
// "Office 2" is chosen, and the files print hands the job to lp with the
// queue as one argument of its own. The installation's preferences stay as
// they were; the choice is the user's.
void spoolerQueuesRun(E2eDisplay d, int xDisplay) {
  E2eDir inst, spool;
  e2eCopyInstallation(inst);
  const std::string path = e2eRecordingSpooler(spool);
  const std::string lpstat = spool.file("spool/lpstat");
  std::ofstream(lpstat) << "#!/bin/sh\ncase \"$1\" in\n-e) printf 'office\\nOffice 2\\n' ;;\n"
                        << "-d) echo 'system default destination: office' ;;\n*) exit 1 ;;\nesac\n";
  std::filesystem::permissions(lpstat, std::filesystem::perms::owner_all);
  inst.write("a.txt", "a line to print\n");
  const std::string installed = e2eSlurp(inst.file("zqsys/hdwpref.def"));
  const std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{dump " +
                           inst.file("list.txt") + "}\n{Home}{Down}{Down}{Enter}\n{idle}\n{F10}\n{idle}\n{Down}{Enter}\n"
                           "{idle}\np\n{idle}\n" + inst.file("a.txt") + "\n{Enter}\n{idle}\n{quit}\n";
  std::map<std::string, std::string> env = {{"KORVE", inst.path}, {"PATH", path}, {"XDG_CONFIG_HOME", inst.file("config")}};
  if (d == WINDOW) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  E2eResult run = e2eRun({}, env, keys, 60);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string list = e2eSlurp(inst.file("list.txt"));
  for (const char* entry : {"CEPrint Connected to lp", "office Connected to lp:office", "Office 2 Connected to lp:Office 2"})
    EXPECT_NE(list.find(entry), std::string::npos) << entry << "\n" << list;
  EXPECT_EQ(e2eLines(e2eSlurp(spool.file("lp.args"))),
            (std::vector<std::string>{"-d", "Office 2", "--", e2eLines(e2eSlurp(spool.file("lp.args"))).back()}));
  EXPECT_NE(e2eSlurp(spool.file("lp1.ps")).find("(a line to print) s"), std::string::npos);
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/hdwpref.def")), installed);
  EXPECT_NE(e2eSlurp(inst.file("config/korvelune/hdwpref.def")).find("Office 2[lp:Office 2]"), std::string::npos);
}

TEST(PrintRun, TheSpoolersQueuesAreListedAndPrintedTo) {
  {
    SCOPED_TRACE("headless");
    spoolerQueuesRun(HEADLESS, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  spoolerQueuesRun(WINDOW, x.display);
}

// The same in a tmux pane, each screen awaited before the next key.
TEST(PrintRun, TheSpoolersQueuesInTmux) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir spool;
  const std::string path = e2eRecordingSpooler(spool);
  const std::string lpstat = spool.file("spool/lpstat");
  std::ofstream(lpstat) << "#!/bin/sh\ncase \"$1\" in\n-e) printf 'office\\nOffice 2\\n' ;;\n"
                        << "-d) echo 'system default destination: office' ;;\n*) exit 1 ;;\nesac\n";
  std::filesystem::permissions(lpstat, std::filesystem::perms::owner_all);
  TmuxRun t({{"KORVE", ""}, {"PATH", path}});
  ASSERT_FALSE(t.dir.empty());
  std::ofstream(t.dir + "/a.txt") << "a line to print\n";
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Down Down Down Enter", "Hardware")) << t.text();
  ASSERT_TRUE(t.press("h", "Hardware preferences")) << t.text();
  ASSERT_TRUE(t.press("F6", "Office 2 Connected to lp:Office 2")) << t.text();
  EXPECT_TRUE(t.waitFor("office Connected to lp:office")) << t.text();
  ASSERT_TRUE(t.press("Home Down Down Enter", "Printer Office 2 Connected to lp:Office 2")) << t.text();
  ASSERT_TRUE(t.press("F10", "MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Enter", "Remove-Folder")) << t.text();
  ASSERT_TRUE(t.press("p", "Text file to print")) << t.text();
  t.keys("-l '" + t.dir + "/a.txt'");
  ASSERT_TRUE(t.press("Enter", "Copy, rename, delete and list files")) << t.text();
  ASSERT_TRUE(e2eWaitForFile(spool.file("lp1.ps"))) << t.text();
  const std::vector<std::string> args = e2eLines(e2eSlurp(spool.file("lp.args")));
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], "Office 2");
  EXPECT_EQ(args[2], "--");
  // Back at the main menu: its L leaves. (An Escape sent there first, with L
  // and Enter close behind it, lost the L on a busy machine, and the Enter
  // opened the menu again.)
  t.keys("l");
  EXPECT_EQ(t.exitStatus(), 0) << t.text();
}

// A printer of the user's own, as the README shows it: a "[devices]" line in
// korve.ini of the settings folder names a PCL laser on a file whose path
// has a blank. The hardware preferences list it; chosen and kept, the files
// print writes the laser's bytes there; started again from another folder,
// the program still prints to it.
void usersOwnDeviceRun(E2eDisplay d, int xDisplay) {
  E2eDir inst, elsewhere;
  e2eCopyInstallation(inst);
  std::filesystem::create_directories(inst.file("config/korvelune"));
  std::filesystem::create_directories(inst.file("my prints"));
  const std::string out = inst.file("my prints/laser.prn");
  std::ofstream(inst.file("config/korvelune/korve.ini")) << "[devices]\nLaser=pcl300," << out << "\nZed=nosuch,"
                                                         << inst.file("zed.prn") << "\n";
  inst.write("a.txt", "a line to print\n");
  std::map<std::string, std::string> env = {{"KORVE", inst.path}, {"XDG_CONFIG_HOME", inst.file("config")}};
  if (d == WINDOW) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  const std::string printFile = "p\n{idle}\n" + inst.file("a.txt") + "\n{Enter}\n{idle}\n{quit}\n";
  const std::string print = "{Down}{Enter}\n{idle}\n" + printFile;  // from the system item to the files menu
  const std::string keys = "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{dump " +
                           inst.file("list.txt") + "}\n{Down}{Enter}\n{idle}\n{F10}\n{idle}\n" + print;
  E2eResult run = e2eRun({}, env, keys, 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(e2eSlurp(inst.file("list.txt")).find("Laser Connected to " + out), std::string::npos)
      << e2eSlurp(inst.file("list.txt"));
  // A device whose description is not installed is marked.
  EXPECT_NE(e2eSlurp(inst.file("list.txt")).find("Zed Connected to " + inst.file("zed.prn") + " (no description)"),
            std::string::npos)
      << e2eSlurp(inst.file("list.txt"));
  std::string bytes = e2eSlurp(out);
  EXPECT_EQ(bytes.compare(0, 2, "\x1B" "E"), 0) << bytes.substr(0, 20);
  EXPECT_NE(pclText(bytes).text.find("a line to print"), std::string::npos);
  std::filesystem::remove(out);
  // Again from another folder: the choice was kept in the user's settings.
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  ASSERT_EQ(chdir(elsewhere.path.c_str()), 0);
  run = e2eRun({}, env, "{idle}\n" + e2eRepeat("{Down}", 5) + "{Enter}\n{idle}\n" + printFile, 60);
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(run.status, 0) << run.err;
  bytes = e2eSlurp(out);
  EXPECT_EQ(bytes.compare(0, 2, "\x1B" "E"), 0) << bytes.substr(0, 20);
  // The marked device is refused when chosen: the laser stays the printer.
  run = e2eRun({}, env,
               "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nh\n{idle}\n{F6}\n{idle}\n{Down}{Enter}\n{idle}\n{dump " +
                   inst.file("refused.txt") + "}\n{F10}\n{idle}\n{quit}\n",
               60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE((e2eSlurp(inst.file("refused.txt")) + run.err).find("The printer description cannot be read"),
            std::string::npos)
      << e2eSlurp(inst.file("refused.txt"));
  EXPECT_NE(e2eSlurp(inst.file("config/korvelune/hdwpref.def")).find("Laser[" + out + "]"), std::string::npos);
}

TEST(PrintRun, AUsersOwnDeviceIsListedChosenAndKept) {
  {
    SCOPED_TRACE("headless");
    usersOwnDeviceRun(HEADLESS, 0);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  usersOwnDeviceRun(WINDOW, x.display);
}

}  // namespace
