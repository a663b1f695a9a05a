// Document printing from the running program: sixty lines typed into a new
// document with a footnote, the print options of the section given a header
// with the page number and the file name, then the document printed from the
// command words into a PostScript file that Ghostscript and the PDF tools
// read back page by page. The same keys run headless, in a tmux pane and in
// a window (on a private X server, when Xvfb is installed). The preview of
// the pages runs headless and in a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "ps_pages_support.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace word_print_test {

// The word processor, sixty lines, a footnote at the end (the command words
// stay when the note is kept); documents (d), then hardcopy, the twelfth word
// of documents, eleven Spaces on; the section sheet (s) with the first header
// line typed and kept (F10 ends the field, F10 again keeps the sheet); the
// menu stays at the root words, and documents remembers hardcopy: document
// "[]", final, one copy, "." to ".", into the file @/doc.ps.
std::string printKeys() {
  std::string keys = "{idle}\nw\n{idle}\n";
  for (int i = 1; i <= 60; ++i) keys += "Line " + std::to_string(i) + " of the printed page.\n{Enter}\n";
  keys += "{idle}\n{Esc}\n{idle}\nt\n{idle}\nf\n{idle}\na\n{idle}\nA note of ours\n{F10}\n{idle}\n";
  keys += "d\n{idle}\n" + e2eRepeat("{Space}", 11) + "{Enter}\n{idle}\ns\n{idle}\n";
  keys += "Page %p of %n\n{idle}\n{F10}\n{idle}\n{F10}\n{idle}\n";
  keys += "d\n{idle}\n{Enter}\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n"
          "{idle}\n.\n{Enter}\n{idle}\nf\n{idle}\n@/doc.ps\n{Enter}\n{idle}\n{dump @/after.txt}\n{quit}\n";
  return keys;
}

struct PrintedRun {
  std::string job, after;
  std::vector<PsPage> pages, pdfPages;
  std::string bbox;
};

PrintedRun printDocument(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  const std::string keys = e2eInFolder(printKeys(), dir.path);
  const E2eResult run = e2eRunIn(d, xDisplay, dir, {{"KORVE", dir.path}}, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  PrintedRun r;
  r.job = e2eSlurp(dir.file("doc.ps"));
  r.after = e2eSlurp(dir.file("after.txt"));
  if (r.job.rfind("%!PS-Adobe-3.0\n", 0) != 0 || !psToolsInstalled()) return r;
  r.pages = psPagesByGhostscript(dir.path, "doc.ps");
  r.pdfPages = psPagesByPdf(dir.path, "doc.ps");
  const std::string bbox = "cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox doc.ps > bbox.txt 2>&1";
  EXPECT_EQ(std::system(bbox.c_str()), 0);
  r.bbox = e2eSlurp(dir.file("bbox.txt"));
  return r;
}

// Letter paper, one-inch margins, six lines an inch and one header line: 53
// body lines a page. Page 2 ends with the note's reference and, at the foot,
// the note itself.
void expectPrinted(const PrintedRun& r) {
  ASSERT_EQ(r.job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << r.job.substr(0, 200) << r.after;
  if (!psToolsInstalled()) {
    std::printf("Ghostscript or the PDF tools are not installed: the pages are not read back\n");
    return;
  }
  ASSERT_EQ(r.pages.size(), 2u);
  int next = 1;
  for (size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p + 1);
    PsPage want = {{"Page", std::to_string(p + 1), "of", "untitled"}};
    for (int n = 0; n < 53 && next <= 60; ++n, ++next)
      want.push_back({"Line", std::to_string(next), "of", "the", "printed", "page."});
    if (p == 1) {
      want.push_back({"1"});
      want.push_back({"1A", "note", "of", "ours"});
    }
    EXPECT_EQ(r.pages[p], want) << psPageText(r.pages[p]);
  }
  EXPECT_EQ(r.pdfPages.size(), r.pages.size());
  // The header starts at the one-inch margin: 72 points.
  const size_t at = r.bbox.find("%%BoundingBox: ");
  ASSERT_NE(at, std::string::npos) << r.bbox;
  const int left = std::atoi(r.bbox.c_str() + at + 15);
  EXPECT_GE(left, 71) << r.bbox;
  EXPECT_LE(left, 73) << r.bbox;
}

TEST(WordPrint, ADocumentWithAHeaderAndANotePrintsFromTheMenu) {
  {
    SCOPED_TRACE("headless");
    expectPrinted(printDocument(HEADLESS, 0));
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    expectPrinted(printDocument(TMUX, 0));
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  expectPrinted(printDocument(WINDOW, x.display));
}

// Another document by its file name: saved in a first run; in a second run
// a new text is typed and the saved one printed by name (without its
// extension) into a file. The window keeps the new text, and the document
// read for printing is not left open.
TEST(WordPrint, AnotherDocumentPrintsByNameAndIsNotKept) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  E2eResult run = e2eRun({}, env,
                         e2eInFolder("{idle}\nw\n{idle}\nA saved document printed by its name.\n{idle}\n{Esc}\n{idle}\n" +
                                         e2eRepeat("{Space}", 8) + "{Enter}\n{idle}\n@/saved\n{Enter}\n{idle}\n{quit}\n",
                                     dir.path),
                         60);
  ASSERT_EQ(run.status, 0) << run.err;
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  run = e2eRun({}, env,
               e2eInFolder("{idle}\nw\n{idle}\nThe text on the screen.\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" +
                               e2eRepeat("{Space}", 11) +
                               "{Enter}\n{idle}\nd\n{idle}\n@/saved\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n"
                               "{Enter}\n{idle}\n.\n{Enter}\n{idle}\nf\n{idle}\n@/named.ps\n{Enter}\n{idle}\n"
                               "{dump @/screen.txt}\nd\n{idle}\nl\n{idle}\n{dump @/list.txt}\n{Esc}\n{idle}\n{quit}\n",
                           dir.path),
               60);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string job = e2eSlurp(dir.file("named.ps"));
  ASSERT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << job.substr(0, 200);
  EXPECT_NE(job.find("A saved document printed by its name."), std::string::npos);
  EXPECT_EQ(job.find("The text on the screen."), std::string::npos);
  EXPECT_NE(e2eSlurp(dir.file("screen.txt")).find("The text on the screen."), std::string::npos);
  const std::string list = e2eSlurp(dir.file("list.txt"));
  EXPECT_NE(list.find("untitled"), std::string::npos) << list;
  EXPECT_EQ(list.find("saved"), std::string::npos) << list;
}

// The section sheet keeps a margin inside 0 to 10 inches: 11 typed for the
// top margin (four options above the mirror choice, where Down stops) is
// refused with its message and the field stays.
TEST(WordPrint, TheSectionSheetRefusesAMarginOverTenInches) {
  E2eDir dir;
  const std::string keys = "{idle}\nw\n{idle}\nText.\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) +
                           "{Enter}\n{idle}\ns\n{idle}\n" + e2eRepeat("{Down}", 40) + e2eRepeat("{Up}", 4) +
                           "{idle}\n11\n{Enter}\n{idle}\n{dump @/refused.txt}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{quit}\n";
  const E2eResult run = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 60);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string shown = e2eSlurp(dir.file("refused.txt"));
  EXPECT_NE(shown.find("Enter a number from 0 to 10"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Top margin in inches 11"), std::string::npos) << shown;
}

// Values that leave fewer than four body lines are refused when the section
// sheet is kept: a ten-inch top margin on letter paper gives the message and
// the sheet stays, its value as typed.
TEST(WordPrint, TheSectionSheetStaysWhenItsValuesLeaveTooFewLines) {
  E2eDir dir;
  const std::string keys = "{idle}\nw\n{idle}\nText.\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) +
                           "{Enter}\n{idle}\ns\n{idle}\n" + e2eRepeat("{Down}", 40) + e2eRepeat("{Up}", 4) +
                           "{idle}\n10\n{F10}\n{idle}\n{dump @/refused.txt}\n{Esc}\n{idle}\n{Esc}\n"
                           "{idle}\n{quit}\n";
  const E2eResult run = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 60);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string shown = e2eSlurp(dir.file("refused.txt"));
  EXPECT_NE(shown.find("fewer than 4 lines"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Top margin in inches 10"), std::string::npos) << shown;
}

// The defaults sheet (third word on from document) keeps a header typed there
// in the user's copy of "wpprint.def" (the installation's is left as it was), and the untitled document, unchanged, takes it: printed
// at once, its page carries the header.
TEST(WordPrint, TheDefaultsSheetRewritesItsFileAndTheUntitledDocumentTakesIt) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  const std::string keys = "{idle}\nw\n{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) +
                           "{Enter}\n{idle}\n" + e2eRepeat("{Space}", 3) + "{Enter}\n{idle}\nNew default\n{idle}\n" +
                           "{F10}\n{idle}\n{F10}\n{idle}\nd\n{idle}\n{Enter}\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\n"
                           "f\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n{idle}\n.\n{Enter}\n{idle}\nf\n{idle}\n@/def.ps\n"
                           "{Enter}\n{idle}\n{quit}\n";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}}, e2eInFolder(keys, dir.path), 60);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(e2eSlurp(dir.file("zqsys/wpprint.def")), e2eSlurp(e2eBuildRoot() + "/zqsys/wpprint.def"));
  std::string def = e2eSlurp(dir.file("config/korvelune/wpprint.def"));
  for (size_t at; (at = def.find('\r')) != std::string::npos;) def.erase(at, 1);
  EXPECT_EQ(def.rfind("hPrint defaults\n", 0), 0u) << def.substr(0, 200);
  EXPECT_NE(def.find("p[2]Header line 1\nc 80\nNew default\n"), std::string::npos) << def.substr(0, 200);
  const std::string job = e2eSlurp(dir.file("def.ps"));
  ASSERT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << job.substr(0, 200);
  EXPECT_NE(job.find("New default"), std::string::npos);
}

// The view of the hardcopy command: the preview shows the first page with its
// label; Escape leaves it and the command words come back.
std::string previewRun(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  std::string keys = "{idle}\nw\n{idle}\n";
  for (int i = 1; i <= 5; ++i) keys += "Line " + std::to_string(i) + " to preview.\n{Enter}\n";
  keys += "{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) + "{Enter}\n{idle}\nv\n{idle}\n" +
          "{dump @/shown.txt}\n{Esc}\n{idle}\n{dump @/after.txt}\n{quit}\n";
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  if (d == WINDOW) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  const E2eResult run = e2eRun({}, env, e2eInFolder(keys, dir.path), 60);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(e2eSlurp(dir.file("after.txt")).find("Documents"), std::string::npos) << e2eSlurp(dir.file("after.txt"));
  return e2eSlurp(dir.file("shown.txt"));
}

TEST(WordPrint, TheViewPreviewsThePages) {
  {
    SCOPED_TRACE("headless");
    const std::string shown = previewRun(HEADLESS, 0);
    EXPECT_NE(shown.find("Section 1, page 1"), std::string::npos) << shown;
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  const std::string shown = previewRun(WINDOW, x.display);
  EXPECT_NE(shown.find("Section 1, page 1"), std::string::npos) << shown;
}

}  // namespace word_print_test

namespace word_print_test {

// ---- a three-page document with every kind of printed line ---------------------

// A paragraph of about five lines whose words all carry its number, so the
// reading order shows in what the tools read back.
std::vector<std::string> fixtureWords(int n) {
  const std::string w = "p" + std::to_string(n);
  std::vector<std::string> words = {"Start" + std::to_string(n)};
  for (int i = 0; i < 26; ++i) words.push_back(w + "word" + std::to_string(i));
  return words;
}

const int kFixtureParagraphs = 24;

// Typed from the command words into a new document: the first paragraph's
// format made justified on the ruler (J at the alignment indicator; the
// paragraphs after it take it on), twenty-four paragraphs, a table of two
// cells after the tenth and a picture (gnuplot's sine curve) on lines of its
// own after the twentieth, a footnote at the end; the section sheet gets a
// header with the page number and the file name and a footer with the page
// number (thirteen options down); the document's own sheet puts the notes at
// the end of the document (the sixth footnote choice); then the document is
// printed into @/fix.ps.
std::string fixtureKeys() {
  std::string keys = "{idle}\nw\n{idle}\n{Esc}\n{idle}\nt\n{idle}\nr\n{idle}\nu\n{idle}\nc\n{idle}\n{Home}\nJ\n{idle}\n"
                     "{Enter}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n{Esc}\n{idle}\n";
  for (int n = 1; n <= kFixtureParagraphs; ++n) {
    std::string text;
    for (const std::string& w : fixtureWords(n)) text += (text.empty() ? "" : " ") + w;
    keys += text + "\n{idle}\n";
    if (n == kFixtureParagraphs) break;
    keys += "{Enter}\n";
    if (n == 10)
      keys += "Under the table.\n{idle}\n{Esc}\n{idle}\nt\n{idle}\n{Esc}\n{idle}\n{Space}\n{Space}\n{Enter}\n{idle}\nd\n"
              "{idle}\nr\n{idle}\ns\n{idle}\n1\n{Enter}\n2\n{Enter}\n3\n{Enter}\n4\n{Enter}\n{F10}\n{idle}\n{Esc}\n{idle}\n"
              "Alpha\n{Right}\nBeta\n{idle}\n{Ctrl+End}\n{idle}\n{Enter}\n";
    if (n == 20)
      keys += "{Up}\n{idle}\n{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ni\n{idle}\nsine\n{Enter}\n{idle}\nf\n{idle}\n{Esc}\n"
              "{idle}\n{Ctrl+End}\n{idle}\n";
  }
  keys += "{Esc}\n{idle}\nt\n{idle}\nf\n{idle}\na\n{idle}\nThe note of the last paragraph\n{F10}\n{idle}\n";
  keys += "d\n{idle}\n" + e2eRepeat("{Space}", 11) + "{Enter}\n{idle}\ns\n{idle}\nPage %p of %n\n{idle}\n" +
          e2eRepeat("{Down}", 13) + "{idle}\nFooter of page %p\n{idle}\n{F10}\n{idle}\n{F10}\n{idle}\n" +
          "d\n{idle}\no\n{idle}\n" + e2eRepeat("{Right}", 5) + "{idle}\n{F10}\n{idle}\n";
  keys += "d\n{idle}\n{Backspace}\n{Enter}\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n"
          "{idle}\n.\n{Enter}\n{idle}\nf\n{idle}\n@/fix.ps\n{Enter}\n{idle}\n{dump @/after.txt}\n{quit}\n";
  return keys;
}

// A word of `pdftotext -bbox` with its box in points from the page's top left.
struct PdfWord {
  double x0, y0, x1;
  std::string text;
};

// The words of each page of a PDF file.
std::vector<std::vector<PdfWord>> pdfWords(const std::string& html) {
  std::vector<std::vector<PdfWord>> pages;
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    if (html.compare(at, 6, "<page ") == 0) pages.emplace_back();
    if (html.compare(at, 6, "<word ") == 0 && !pages.empty()) {
      auto number = [&](const char* name) {
        const size_t p = html.find(name, at);
        return p == std::string::npos ? 0.0 : std::atof(html.c_str() + p + std::strlen(name));
      };
      const size_t end = html.find('>', at), close = html.find("</word>", at);
      if (end == std::string::npos || close == std::string::npos) break;
      pages.back().push_back({number("xMin=\""), number("yMin=\""), number("xMax=\""), html.substr(end + 1, close - end - 1)});
    }
    ++at;
  }
  return pages;
}

const PdfWord* findWord(const std::vector<PdfWord>& page, const std::string& text) {
  for (const PdfWord& w : page)
    if (w.text == text) return &w;
  return nullptr;
}

// Three pages: the header (page number and file name) first and the footer
// last on each; the words in reading order, the table's cells on one line
// after the tenth paragraph; placement 3 adds a fourth page, with header and
// footer, that holds the note. Ghostscript's and the PDF reading agree on
// the pages; the text's left edge is the one-inch margin (the printable
// offset is smaller); justified lines end at the right margin, a
// paragraph's last line short of it; the picture pushes the third page's
// text down.
TEST(WordPrint, AThreePageDocumentReadsBackFromGhostscript) {
  if (!psToolsInstalled() || std::system("command -v pdfinfo >/dev/null && command -v gnuplot >/dev/null") != 0)
    KORVE_MISSING("Ghostscript, the PDF tools or gnuplot are not installed (packages poppler-utils, gnuplot-nox, ghostscript)");
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  const std::string plot = "gnuplot -e \"set terminal cgm; set output '" + dir.file("sine.cgm") +
                           "'; plot sin(x)\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(plot.c_str()), 0);
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(fixtureKeys(), dir.path), 240);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string job = e2eSlurp(dir.file("fix.ps"));
  ASSERT_EQ(job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << job.substr(0, 200) << e2eSlurp(dir.file("after.txt"));

  // The words, page by page.
  const std::vector<PsPage> pages = psPagesByGhostscript(dir.path, "fix.ps");
  ASSERT_EQ(pages.size(), 4u);
  std::vector<std::string> body, want;
  for (int n = 1; n <= kFixtureParagraphs; ++n) {
    for (const std::string& w : fixtureWords(n)) want.push_back(w);
    if (n == 10)
      for (const char* w : {"Alpha", "Beta", "Under", "the", "table."}) want.push_back(w);
  }
  want.back() += "1";  // the note's reference
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p + 1);
    const PsPage& page = pages[p];
    ASSERT_GE(page.size(), 3u) << psPageText(page);
    EXPECT_EQ(page.front(), (PsLine{"Page", std::to_string(p + 1), "of", "untitled"})) << psPageText(page);
    EXPECT_EQ(page.back(), (PsLine{"Footer", "of", "page", std::to_string(p + 1)})) << psPageText(page);
    if (p == 3) {
      EXPECT_EQ(page.size(), 3u) << psPageText(page);
      EXPECT_EQ(page[1], (PsLine{"1The", "note", "of", "the", "last", "paragraph"})) << psPageText(page);
      continue;
    }
    for (size_t l = 1; l + 1 < page.size(); ++l) body.insert(body.end(), page[l].begin(), page[l].end());
  }
  EXPECT_EQ(body, want);
  const std::vector<std::string> alpha = {"Alpha", "Beta"};
  bool tableLine = false;
  for (const PsLine& line : pages[0]) tableLine |= line == alpha;
  EXPECT_TRUE(tableLine) << psPageText(pages[0]);

  // ps2pdf and pdfinfo count the same pages.
  EXPECT_EQ(psPagesByPdf(dir.path, "fix.ps").size(), 4u);
  const std::string info = "cd '" + dir.path + "' && pdfinfo job.pdf > info.txt 2>&1";
  ASSERT_EQ(std::system(info.c_str()), 0);
  const std::string infoText = e2eSlurp(dir.file("info.txt"));
  const size_t pagesAt = infoText.find("\nPages:");
  ASSERT_NE(pagesAt, std::string::npos) << infoText;
  EXPECT_EQ(std::atoi(infoText.c_str() + pagesAt + 7), 4) << infoText;

  // The left edge of every page.
  const std::string bbox = "cd '" + dir.path + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox fix.ps > bbox.txt 2>&1";
  ASSERT_EQ(std::system(bbox.c_str()), 0);
  const std::string boxes = e2eSlurp(dir.file("bbox.txt"));
  int counted = 0;
  for (size_t at = 0; (at = boxes.find("%%BoundingBox: ", at)) != std::string::npos; at += 15, ++counted)
    EXPECT_EQ(std::atoi(boxes.c_str() + at + 15), 72) << boxes;
  EXPECT_EQ(counted, 4) << boxes;

  // Positions in points: the right margin at 7.5 inches.
  const std::string words = "cd '" + dir.path + "' && pdftotext -bbox job.pdf words.html";
  ASSERT_EQ(std::system(words.c_str()), 0);
  const std::vector<std::vector<PdfWord>> pdf = pdfWords(e2eSlurp(dir.file("words.html")));
  ASSERT_EQ(pdf.size(), 4u);
  for (const char* last : {"p1word5", "p1word12", "p1word18", "p1word24", "p2word24"}) {
    const PdfWord* w = findWord(pdf[0], last);
    ASSERT_NE(w, nullptr) << last;
    EXPECT_NEAR(w->x1, 540.0, 0.5) << last;
  }
  const PdfWord* end = findWord(pdf[0], "p1word25");
  ASSERT_NE(end, nullptr);
  EXPECT_LT(end->x1, 500.0);
  const PdfWord* a = findWord(pdf[0], "Alpha");
  const PdfWord* b = findWord(pdf[0], "Beta");
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->y0, b->y0, 0.5);
  EXPECT_NEAR(b->x0 - a->x0, 144.0, 1.0);
  // The first body line of page 2 and of page 3 (after the picture).
  const PdfWord* h2 = findWord(pdf[1], "Page");
  const PdfWord* s11 = findWord(pdf[1], "Start11");
  const PdfWord* h3 = findWord(pdf[2], "Page");
  const PdfWord* s21 = findWord(pdf[2], "Start21");
  ASSERT_TRUE(h2 && s11 && h3 && s21);
  EXPECT_GT((s21->y0 - h3->y0) - (s11->y0 - h2->y0), 72.0);
}

}  // namespace word_print_test

namespace word_print_test {

// ---- a document printed, saved, and printed again after a new run loads it -------

// The print question from the command words: documents, hardcopy (reached
// by the keys `toHardcopy` from the word documents remembers), the current
// document, final, one copy, every page, into the file @/name.
std::string printInto(const std::string& name, const std::string& toHardcopy) {
  return "d\n{idle}\n" + toHardcopy +
         "{Enter}\n{idle}\nd\n{idle}\n[]\n{Enter}\n{idle}\nf\n{idle}\n1\n{Enter}\n{idle}\n.\n{Enter}\n{idle}\n.\n"
         "{Enter}\n{idle}\nf\n{idle}\n@/" +
         name + "\n{Enter}\n{idle}\n";
}

// Sixty lines, a note on the second; the section sheet gets "Footer page %p"
// as its first footer line or (endNotes) as its first header line, and then
// the document's own sheet puts its notes at its end; printed into
// before.ps, then written as @/kept.doc.
std::string keptDocumentKeys(bool endNotes) {
  std::string keys = "{idle}\nw\n{idle}\nLine 1 of the kept page.\n{Enter}\nLine 2 of the kept page.\n{idle}\n{Esc}\n{idle}\n"
                     "t\n{idle}\nf\n{idle}\na\n{idle}\nThe note of line 2\n{F10}\n{idle}\n{Esc}\n{idle}\n{Ctrl+End}\n";
  for (int i = 3; i <= 60; ++i) keys += "{Enter}\nLine " + std::to_string(i) + " of the kept page.\n";
  keys += "{idle}\n{Esc}\n{idle}\nd\n{idle}\n" + e2eRepeat("{Space}", 11) + "{Enter}\n{idle}\ns\n{idle}\n" +
          (endNotes ? "" : e2eRepeat("{Down}", 13)) + "{idle}\nFooter page %p\n{idle}\n{F10}\n{idle}\n{F10}\n{idle}\n";
  if (endNotes) keys += "d\n{idle}\no\n{idle}\n" + e2eRepeat("{Right}", 5) + "{idle}\n{F10}\n{idle}\n";
  // The options sheet is the word after hardcopy.
  return keys + printInto("before.ps", endNotes ? "{Backspace}\n" : "") + "w\n{idle}\n@/kept\n{Enter}\n{idle}\n{quit}\n";
}

// A new run loads @/kept.doc from the command words, prints it into
// after.ps and (preview) shows its first page in the preview.
std::string reopenedDocumentKeys(bool preview) {
  return "{idle}\nw\n{idle}\n{Esc}\n{idle}\nl\n{idle}\n@/kept.doc\n{Enter}\n{idle}\n" + printInto("after.ps", e2eRepeat("{Space}", 11)) +
         (preview ? "d\n{idle}\n{Enter}\n{idle}\nv\n{idle}\n{png @/preview.png}\n{Esc}\n{idle}\n" : "") + "{quit}\n";
}

// The text lines of a PDF page, each the top and bottom of its words'
// boxes and its words, from the top of the page down.
struct PdfLine {
  double top, bottom;
  std::vector<std::string> words;
};

std::vector<std::vector<PdfLine>> pdfLines(const std::string& folder, const std::string& ps) {
  std::vector<std::vector<PdfLine>> pages;
  const std::string cmd = "cd '" + folder + "' && ps2pdf '" + ps + "' lines.pdf && pdftotext -bbox lines.pdf lines.html";
  if (std::system(cmd.c_str()) != 0) {
    ADD_FAILURE() << cmd;
    return pages;
  }
  const std::string html = e2eSlurp(folder + "/lines.html");
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    if (html.compare(at, 6, "<page ") == 0) pages.emplace_back();
    if (html.compare(at, 6, "<word ") == 0 && !pages.empty()) {
      auto number = [&](const char* name) {
        const size_t p = html.find(name, at);
        return p == std::string::npos ? 0.0 : std::atof(html.c_str() + p + std::strlen(name));
      };
      const size_t end = html.find('>', at), close = html.find("</word>", at);
      if (end == std::string::npos || close == std::string::npos) break;
      const double top = number("yMin=\""), bottom = number("yMax=\"");
      std::vector<PdfLine>& lines = pages.back();
      if (lines.empty() || top > lines.back().top + 0.5) lines.push_back({top, bottom, {}});
      lines.back().bottom = std::max(lines.back().bottom, bottom);
      lines.back().words.push_back(html.substr(end + 1, close - end - 1));
    }
    ++at;
  }
  return pages;
}

// The rows of a grey picture from Ghostscript whose longest dark run is at
// least minRun dots: the rules drawn across the page.
std::vector<int> ruleRows(const std::string& png, int minRun) {
  const Shot shot = readPng(png);
  std::vector<int> rows;
  for (int y = 0; y < shot.height; ++y) {
    int run = 0, best = 0;
    for (int x = 0; x < shot.width; ++x) {
      run = (shot.at(x, y) & 0xFF) < 128 ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best >= minRun) rows.push_back(y);
  }
  return rows;
}

// Whether a line's words are wanted.
bool lineIs(const PdfLine& l, const PsLine& wanted) { return l.words == wanted; }

// The document printed before the save and after a new run loaded it: the
// same pages in Ghostscript's reading and the same page count from the PDF
// tools. With the footer: page 1 holds body lines down to the note, then the
// note, then "Footer page 1", no line overprints another, and at 100 dots an
// inch the note's rule lies between the last body line and the note.
void expectKeptPrintsAlike(E2eDisplay d, int xDisplay, bool endNotes) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  const std::map<std::string, std::string> env = {{"KORVE", dir.path}};
  E2eResult run = e2eRunIn(d, xDisplay, dir, env, e2eInFolder(keptDocumentKeys(endNotes), dir.path));
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_FALSE(e2eSlurp(dir.file("kept.doc")).empty());
  const bool preview = d == HEADLESS && !endNotes;
  run = e2eRunIn(d, xDisplay, dir, env, e2eInFolder(reopenedDocumentKeys(preview), dir.path));
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* ps : {"before.ps", "after.ps"})
    ASSERT_EQ(e2eSlurp(dir.file(ps)).rfind("%!PS-Adobe-3.0\n", 0), 0u) << ps;

  const std::vector<PsPage> before = psPagesByGhostscript(dir.path, "before.ps");
  const std::vector<PsPage> after = psPagesByGhostscript(dir.path, "after.ps");
  ASSERT_EQ(after.size(), before.size());
  for (size_t p = 0; p < before.size(); ++p) EXPECT_EQ(after[p], before[p]) << "page " << p + 1 << "\n" << psPageText(after[p]);
  EXPECT_EQ(psPagesByPdf(dir.path, "after.ps").size(), psPagesByPdf(dir.path, "before.ps").size());
  const std::string info = "cd '" + dir.path + "' && pdfinfo job.pdf > info.txt 2>&1";
  ASSERT_EQ(std::system(info.c_str()), 0);
  const std::string infoText = e2eSlurp(dir.file("info.txt"));
  const size_t pagesAt = infoText.find("\nPages:");
  ASSERT_NE(pagesAt, std::string::npos) << infoText;
  EXPECT_EQ(std::atoi(infoText.c_str() + pagesAt + 7), static_cast<int>(before.size())) << infoText;
  if (endNotes) {
    // The header on every page; the note on a last page of its own.
    ASSERT_GE(after.size(), 3u);
    for (const PsPage& page : after) EXPECT_EQ(page.front()[0], "Footer") << psPageText(page);
    EXPECT_EQ(after.back().back(), (PsLine{"1The", "note", "of", "line", "2"})) << psPageText(after.back());
    return;
  }

  // Page 1: the body lines in order, the note, the footer last.
  ASSERT_EQ(after.size(), 2u);
  const PsPage& first = after[0];
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[first.size() - 2], (PsLine{"1The", "note", "of", "line", "2"})) << psPageText(first);
  EXPECT_EQ(first.back(), (PsLine{"Footer", "page", "1"})) << psPageText(first);
  const int bodyLines = static_cast<int>(first.size()) - 2;
  for (int n = 1; n <= bodyLines; ++n) {
    PsLine want = {"Line", std::to_string(n), "of", "the", "kept", "page."};
    if (n == 2) want.back() += "1";  // the note's reference
    EXPECT_EQ(first[static_cast<size_t>(n - 1)], want) << psPageText(first);
  }
  EXPECT_GE(bodyLines, 48);
  EXPECT_EQ(after[1].back(), (PsLine{"Footer", "page", "2"})) << psPageText(after[1]);

  // Where the lines stand on page 1, in points from the top.
  const std::vector<std::vector<PdfLine>> pages = pdfLines(dir.path, "after.ps");
  ASSERT_GE(pages.size(), 1u);
  const std::vector<PdfLine>& lines = pages[0];
  ASSERT_EQ(lines.size(), first.size());
  // Six lines an inch: every line, the note's and the footer's too, stands
  // on the 12-point grid of the first, below the one before it.
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GE(lines[i].top, lines[i - 1].bottom - 0.5) << "line " << i + 1 << " overprints the one above";
    const double steps = (lines[i].top - lines[0].top) / 12.0;
    EXPECT_NEAR(steps, std::round(steps), 0.01) << "line " << i + 1 << " is off the line grid";
  }
  const PdfLine& lastBody = lines[lines.size() - 3];
  const PdfLine& note = lines[lines.size() - 2];
  EXPECT_TRUE(lineIs(note, {"1The", "note", "of", "line", "2"}));
  const std::string render = "cd '" + dir.path +
                             "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r100 -dFirstPage=1 -dLastPage=1 "
                             "-sOutputFile=page1.png after.ps";
  ASSERT_EQ(std::system(render.c_str()), 0);
  // The rule is at least half an inch of ink in one row; text never is.
  const std::vector<int> rules = ruleRows(dir.file("page1.png"), 50);
  ASSERT_FALSE(rules.empty()) << "no note rule on page 1";
  for (int y : rules) {
    EXPECT_GT(y, lastBody.bottom * 100 / 72) << "the rule is not below the body";
    EXPECT_LT(y, note.top * 100 / 72) << "the rule is not above the note";
  }

  // The preview of the loaded document: the page is the white rectangle of
  // the picture; its lowest band of ink (the note and the footer, apart from
  // the body) lies in the page's bottom quarter.
  if (!preview) return;
  const Shot shot = readPng(dir.file("preview.png"));
  ASSERT_GT(shot.height, 0);
  const int mid = shot.height / 3;
  int left = -1, right = -1;
  for (int x = 0; x < shot.width; ++x)
    if (shot.at(x, mid) == 0xFFFFFF) {
      if (left < 0) left = x;
      right = x;
    }
  ASSERT_GT(right - left, 100) << "no page in the preview";
  auto inkRow = [&](int y) {
    for (int x = left; x <= right; ++x)
      if ((shot.at(x, y) & 0xFF) < 128) return true;
    return false;
  };
  auto pageRow = [&](int y) {
    for (int x = left; x <= right; ++x)
      if (shot.at(x, y) == 0xFFFFFF) return true;
    return false;
  };
  int top = 0, bottom = shot.height - 1;
  while (top < bottom && !pageRow(top)) ++top;
  while (bottom > top && !pageRow(bottom)) --bottom;
  int lastInk = bottom;
  while (lastInk > top && !inkRow(lastInk)) --lastInk;
  int bandTop = lastInk;
  while (bandTop > top && inkRow(bandTop - 1)) --bandTop;
  int bodyEnd = bandTop - 1;
  while (bodyEnd > top && !inkRow(bodyEnd)) --bodyEnd;
  EXPECT_GT(bodyEnd, top) << "no body above the note in the preview";
  EXPECT_GE(bandTop, top + (bottom - top) * 3 / 4) << "note block at " << bandTop << " on a page from " << top << " to "
                                                   << bottom;
}

TEST(WordPrint, AReopenedDocumentPrintsAsItDidBeforeItsSave) {
  if (!psToolsInstalled() || std::system("command -v pdfinfo >/dev/null") != 0)
    KORVE_MISSING("Ghostscript or the PDF tools (packages ghostscript, poppler-utils)");
  {
    SCOPED_TRACE("headless");
    expectKeptPrintsAlike(HEADLESS, 0, false);
  }
  {
    SCOPED_TRACE("headless, header and notes at the end");
    expectKeptPrintsAlike(HEADLESS, 0, true);
  }
  if (!TmuxRun::available()) KORVE_MISSING("tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    expectKeptPrintsAlike(TMUX, 0, false);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  expectKeptPrintsAlike(WINDOW, x.display, false);
}

}  // namespace word_print_test
