// Spreadsheet reports from the menus of the running program: a worksheet of
// 100 rows imported from a text file, a new definition made from the
// standard one and left with Escape (no file stays), then a hand-made
// definition (title row, body, file name and page number in the header, the
// date in the footer) printed on the plain-text printer into a file and
// shown in the print preview. The same script runs headless, in a tmux pane
// and in a window under Xvfb. The same definition run in fixed fonts from a
// worksheet whose device list names only the system printer writes a
// PostScript file that Ghostscript and the PDF tools read back page by page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "ps_pages_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

// The installed template with the values of some keys replaced.
std::string ssrDefinition(const std::string& installed, const std::map<int, std::string>& values) {
  return e2eOptionListWith(installed, values);
}

struct SsrRun {
  E2eResult run;
  std::string printed, leftNew, preview, editor;
  bool picture = false;
  std::vector<PsPage> gsPages, pdfPages;  // a PostScript job as the outside tools read it
};

// Main menu: the hardware preferences choose the plain-text printer of the
// device list (korve.ini names it with a file port), then the spreadsheet;
// the text file imported; a new definition from the standard one shown and
// left with Escape; the hand-made one printed in the worksheets' fonts (the
// plain-text printer has no font the fixed-font report may take), then shown
// in the preview. The command menu opens again on the words chosen last.
const char kSsrKeys[] =
    "{idle}\n"
    "{Down}{Down}{Down}{Down}{Enter}\n"
    "{idle}\n"
    "h\n"
    "{idle}\n"
    "{F6}\n"
    "{idle}\n"
    "{Down}{Enter}\n"
    "{idle}\n"
    "{F10}\n"
    "{idle}\n"
    "s\n"
    "{Enter}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "    \n"
    "{Enter}\n"
    "{idle}\n"
    "i\n"
    "{idle}\n"
    "t\n"
    "{idle}\n"
    "@/d.txt\n"
    "{Enter}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "          \n"
    "{Enter}\n"
    "{idle}\n"
    "     \n"
    "{Enter}\n"
    "{idle}\n"
    "n\n"
    "{idle}\n"
    "@/n.rdf\n"
    "{Enter}\n"
    "{idle}\n"
    "s\n"
    "{idle}\n"
    "{dump @/new.txt}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "r\n"
    "{idle}\n"
    "@/t.rdf\n"
    "{Enter}\n"
    "{idle}\n"
    "f\n"
    "{idle}\n"
    "1\n"
    "{Enter}\n"
    "{idle}\n"
    "p\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "r\n"
    "{idle}\n"
    "@/t.rdf\n"
    "{Enter}\n"
    "{idle}\n"
    "f\n"
    "{idle}\n"
    "1\n"
    "{Enter}\n"
    "{idle}\n"
    " \n"
    "{Enter}\n"
    "{idle}\n"
    "{png @/preview.png}\n"
    "{dump @/preview.txt}\n"
    "{Esc}\n"
    "{idle}\n"
    "{quit}\n";

// From the main menu straight to the spreadsheet (the device list's only
// printer is the default one); the text file imported, then the hand-made
// definition printed in the printer's fixed fonts.
const char kSsrPsKeys[] =
    "{idle}\n"
    "s\n"
    "{Enter}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "    \n"
    "{Enter}\n"
    "{idle}\n"
    "i\n"
    "{idle}\n"
    "t\n"
    "{idle}\n"
    "@/d.txt\n"
    "{Enter}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Esc}\n"
    "{idle}\n"
    "{Enter}\n"
    "{idle}\n"
    "          \n"
    "{Enter}\n"
    "{idle}\n"
    "     \n"
    "{Enter}\n"
    "{idle}\n"
    "r\n"
    "{idle}\n"
    "@/t.rdf\n"
    "{Enter}\n"
    "{idle}\n"
    "t\n"
    "{idle}\n"
    "1\n"
    "{Enter}\n"
    "{idle}\n"
    "p\n"
    "{idle}\n"
    "{quit}\n";

// keys played with the device list holding one printer, device (a name and
// its driver), whose port is the file out.
SsrRun ssrPlay(E2eDisplay d, int xDisplay, const char* script = kSsrKeys, const std::string& device = "textprn=text",
               const std::string& out = "out.txt") {
  E2eDir dir;
  e2eCopyInstallation(dir);
  {
    std::ofstream ini(dir.file("korve.ini"));
    ini << "[devices]\n" << device << "," << dir.file(out) << "\n";
  }
  std::string data;
  for (int r = 1; r <= 100; ++r)
    data += "r" + std::to_string(r) + "c1,r" + std::to_string(r) + "c2,r" + std::to_string(r) + "c3\n";
  dir.write("d.txt", data);
  dir.write("t.rdf", ssrDefinition(e2eSlurp(dir.file("zqsys/ssreport.def")),
                                      {{5, "R1C1:R1C3"}, {15, "R2C1:R100C3"}, {31, "%F%R%P"}, {61, "%C%D"},
                                       {87, "Default"}}));
  std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  const std::string keys = e2eInFolder(script, dir.path);
  char here[4096];
  SsrRun r;
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return r;
  }
  switch (d) {
    case TMUX: r.run = e2eRunTmux({}, env, keys, dir); break;
    case WINDOW:
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
      r.run = e2eRun({}, env, keys, 90);
      break;
    default: r.run = e2eRun({}, env, keys, 90); break;
  }
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  r.printed = e2eSlurp(dir.file(out));
  if (r.printed.rfind("%!PS", 0) == 0 && psToolsInstalled()) {
    r.gsPages = psPagesByGhostscript(dir.path, out);
    r.pdfPages = psPagesByPdf(dir.path, out);
  }
  r.leftNew = std::ifstream(dir.file("n.rdf")).good() ? "file" : "";
  r.editor = e2eSlurp(dir.file("new.txt"));
  r.preview = e2eSlurp(dir.file("preview.txt"));
  r.picture = std::ifstream(dir.file("preview.png")).good();
  return r;
}

// Three pages: each with the worksheet's file name, its number, the title
// row and its share of the body (rows 2-49, 50-97, 98-100).
void ssrExpect(const SsrRun& r) {
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  EXPECT_TRUE(r.leftNew.empty()) << "a definition left with Escape stays";
  EXPECT_NE(r.editor.find("Report definition n"), std::string::npos) << r.editor;
  EXPECT_NE(r.preview.find("page 1"), std::string::npos) << r.preview;
  std::vector<std::string> pages;
  std::string page;
  for (char c : r.printed) {
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else {
      page += c;
    }
  }
  ASSERT_EQ(pages.size(), 3u) << r.printed;
  const int first[3] = {2, 50, 98}, last[3] = {49, 97, 100};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p + 1);
    const std::string& t = pages[static_cast<size_t>(p)];
    EXPECT_NE(t.find("d.ws"), std::string::npos) << t;
    EXPECT_NE(t.find(" " + std::to_string(p + 1) + "\r"), std::string::npos) << t;
    EXPECT_NE(t.find("r1c1"), std::string::npos);
    EXPECT_NE(t.find("r" + std::to_string(first[p]) + "c3"), std::string::npos);
    EXPECT_NE(t.find("r" + std::to_string(last[p]) + "c3"), std::string::npos);
    if (p < 2) {
      EXPECT_EQ(t.find("r" + std::to_string(last[p] + 1) + "c1"), std::string::npos);
    }
  }
  EXPECT_TRUE(r.picture);
}

TEST(SheetReport, DefinedAndPrintedFromTheMenusInEveryDisplay) {
  {
    SCOPED_TRACE("headless");
    ssrExpect(ssrPlay(HEADLESS, 0));
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    SsrRun r = ssrPlay(TMUX, 0);
    EXPECT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(std::count(r.printed.begin(), r.printed.end(), '\f'), 3) << r.printed;
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  ssrExpect(ssrPlay(WINDOW, x.display));
}

// The system printer: Ghostscript's text device shows three pages, each with
// the worksheet's file name and the page's number, the title row, its share
// of the body (rows 2-49, 50-97, 98-100) and the date centred below; the PDF
// made from the same job reads the same, line by line.
TEST(SheetReport, PrintedThroughTheSystemPrinterAsPostScript) {
  SsrRun r = ssrPlay(HEADLESS, 0, kSsrPsKeys, "CEPrint=windows", "out.ps");
  EXPECT_EQ(r.run.status, 0) << r.run.err;
  ASSERT_EQ(r.printed.rfind("%!PS-Adobe-3.0\n", 0), 0u) << r.printed.substr(0, 200);
  if (!psToolsInstalled()) KORVE_MISSING("Ghostscript or the PDF tools are not installed (packages poppler-utils, ghostscript)");
  ASSERT_EQ(r.gsPages.size(), 3u);
  const auto row = [](int n) {
    const std::string t = "r" + std::to_string(n) + "c";
    return PsLine{t + "1", t + "2", t + "3"};
  };
  const int first[3] = {2, 50, 98}, last[3] = {49, 97, 100};
  const PsLine footer = r.gsPages[0].empty() ? PsLine{} : r.gsPages[0].back();
  ASSERT_EQ(footer.size(), 3u) << psPageText(r.gsPages[0]);
  EXPECT_EQ(footer[2].size(), 4u) << "a year ends the date";
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p + 1);
    PsPage expected = {{"d.ws", std::to_string(p + 1)}, row(1)};
    for (int n = first[p]; n <= last[p]; ++n) expected.push_back(row(n));
    expected.push_back(footer);
    EXPECT_EQ(r.gsPages[static_cast<size_t>(p)], expected) << psPageText(r.gsPages[static_cast<size_t>(p)]);
  }
  EXPECT_EQ(r.pdfPages, r.gsPages);
}

}  // namespace
