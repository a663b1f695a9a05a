// Reading a PostScript job back through Ghostscript's text device and through
// ps2pdf and pdftotext, page by page, as lines of words.
#include "ps_pages_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "run_support.h"

namespace {

// The lines of a page's text as words; lines without a word are left out.
PsPage psPageOf(const std::string& text) {
  PsPage page;
  for (const std::string& l : e2eLines(text)) {
    PsLine words;
    std::istringstream in(l);
    for (std::string w; in >> w;) words.push_back(w);
    if (!words.empty()) page.push_back(words);
  }
  return page;
}

// The shell changes into the folder first, so file names inside the command, and errFile, are
// relative to it. The result follows the exit status alone: an "Error" in the error output fails
// the test, yet still returns true and the caller reads on.
bool psRun(const std::string& folder, const std::string& command, const std::string& errFile) {
  const std::string line = "cd '" + folder + "' && " + command + " 2> " + errFile;
  const bool ran = std::system(line.c_str()) == 0;
  const std::string err = e2eSlurp(folder + "/" + errFile);
  EXPECT_TRUE(ran) << command << "\n" << err;
  EXPECT_EQ(err.find("Error"), std::string::npos) << command << "\n" << err;
  return ran;
}

}  // namespace

bool psToolsInstalled() {
  return std::system("command -v gs >/dev/null && command -v ps2pdf >/dev/null && "
                     "command -v pdftotext >/dev/null") == 0;
}

std::vector<PsPage> psPagesByGhostscript(const std::string& folder, const std::string& file) {
  std::vector<PsPage> pages;
  // Ghostscript puts the page number, from 1, in place of %d. If the first run fails the second is
  // not started, and the caller gets no pages.
  if (!psRun(folder, "gs -q -sDEVICE=txtwrite -o - '" + file + "' > gs-all.txt", "gs-all.err") ||
      !psRun(folder, "gs -q -sDEVICE=txtwrite -o gs-page%d.txt '" + file + "'", "gs-pages.err"))
    return pages;
  std::string joined;
  // Stops at the first number without a file, so page files left in the folder by a longer job
  // would be read as pages too.
  for (int n = 1; std::filesystem::exists(folder + "/gs-page" + std::to_string(n) + ".txt"); ++n) {
    const std::string text = e2eSlurp(folder + "/gs-page" + std::to_string(n) + ".txt");
    // Joined as raw text, before the split into words, so the comparison below also covers the
    // spacing and blank lines that psPageOf drops.
    joined += text;
    pages.push_back(psPageOf(text));
  }
  EXPECT_EQ(e2eSlurp(folder + "/gs-all.txt"), joined) << "one stream and page by page read differently";
  return pages;
}

std::vector<PsPage> psPagesByPdf(const std::string& folder, const std::string& file) {
  std::vector<PsPage> pages;
  if (!psRun(folder, "ps2pdf '" + file + "' job.pdf", "ps2pdf.err") ||
      !psRun(folder, "pdftotext -layout -enc UTF-8 job.pdf job.txt", "pdftotext.err"))
    return pages;
  const std::string text = e2eSlurp(folder + "/job.txt");
  size_t from = 0;
  // A page without words between two form feeds stays as an empty entry, so later pages keep their
  // numbers.
  for (size_t ff; (ff = text.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(psPageOf(text.substr(from, ff - from)));
  // Text after the last form feed counts as a page only if it holds a word; "A\fB\f\n" gives two
  // pages.
  if (from < text.size() && !psPageOf(text.substr(from)).empty()) pages.push_back(psPageOf(text.substr(from)));
  return pages;
}

std::string psPageText(const PsPage& page) {
  std::string out;
  for (const PsLine& l : page) {
    for (size_t i = 0; i < l.size(); ++i) out += (i ? " " : "") + l[i];
    out += "\n";
  }
  return out;
}

std::vector<std::pair<double, double>> psPageSizes(const std::string& folder, const std::string& file) {
  std::vector<std::pair<double, double>> sizes;
  if (!psRun(folder, "ps2pdf '" + file + "' sizes.pdf", "sizes.err") ||
      !psRun(folder, "pdfinfo -f 1 -l 9999 sizes.pdf > sizes.txt", "pdfinfo.err"))
    return sizes;
  // "Page    1 size: 595.32 x 841.92 pts (A4)"
  for (const std::string& l : e2eLines(e2eSlurp(folder + "/sizes.txt"))) {
    double w = 0, h = 0;
    int page = 0;
    // A blank in the format matches any run of blanks. A line such as "Pages: 3" stops at the "s"
    // with no value converted, and is passed over.
    if (std::sscanf(l.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3) sizes.emplace_back(w, h);
  }
  return sizes;
}
