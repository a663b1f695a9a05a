// Mail merge from the running program: a letter with three merge fields,
// saved as ab, merged with a UTF-8 data file of three records into ab___000
// to ab___002 and printed into a PostScript file (read back by gs txtwrite
// and, through ps2pdf, by pdftotext), then through the fill-in form onto the
// printer (a PostScript file); the second numbered copy is loaded and shown.
// Headless, in a tmux pane and in a window (on a private X server, when Xvfb
// is installed).
#include <gtest/gtest.h>


#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace word_merge_test {

// The word processor; the letter: Ctrl+J and Ctrl+K open and close a field.
// Saved as @/ab (save is the ninth root word). Documents (d), print (twelfth
// word), merge, data-file, numbered, the data file. The same data printed:
// merge, data-file, final, the data file, into the file @/names.ps, one copy.
// Then merge, form, final, printer, one copy: the form's fields typed, F2
// prints, Escape and y stop. Then load (l) the second copy, and the screen
// is kept.
std::string mergeKeys() {
  std::string keys = "{idle}\nw\n{idle}\n";
  keys += "Dear {Ctrl+J}name{Ctrl+K}\n{Enter}\n{Ctrl+J}+title{Ctrl+K}\n{Enter}\nin {Ctrl+J}town{Ctrl+K} now\n";
  keys += "{idle}\n{Esc}\n{idle}\n" + e2eRepeat("{Space}", 8) + "{Enter}\n{idle}\n@/ab\n{Enter}\n{idle}\n";
  const std::string print = "d\n{idle}\n" + e2eRepeat("{Space}", 11) + "{Enter}\n{idle}\nm\n{idle}\n";
  keys += print + "d\n{idle}\nn\n{idle}\n@/list.txt\n{Enter}\n{idle}\n{dump @/merged.txt}\n";
  // Documents remembers print.
  keys += "d\n{idle}\n{Enter}\n{idle}\nm\n{idle}\nd\n{idle}\nf\n{idle}\n@/list.txt\n{Enter}\n{idle}\nf\n{idle}\n";
  keys += "@/names.ps\n{Enter}\n{idle}\n1\n{Enter}\n{idle}\n";
  keys += "d\n{idle}\n{Enter}\n{idle}\nm\n{idle}\nf\n{idle}\nf\n{idle}\np\n{idle}\n1\n{Enter}\n{idle}\n{dump @/form.txt}\n";
  keys += "Eve\n{Down}\n{Down}\nParis\n{idle}\n{F2}\n{idle}\n{Esc}\n{idle}\n{dump @/ask.txt}\ny\n{idle}\n";
  keys += "l\n{idle}\n@/ab___001.wmd\n{Enter}\n{idle}\n{dump @/second.txt}\n{quit}\n";
  return keys;
}

struct MergedRun {
  std::string merged, form, ask, second, job;
  std::vector<std::string> gsText, pdfText;  // names.ps as gs txtwrite and pdftotext read it
  bool third = false, fourth = false;
};

MergedRun mergeRun(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  std::ofstream(dir.file("korve.ini")) << "[devices]\nCEPrint=windows," << dir.file("out.ps") << "\n";
  dir.write("list.txt",
            "name title town\n\"\xC3\x85sa Lindqvist\" Dr G\xC3\xB6teborg\n\"Chlo\xC3\xA9 Dubois\" \"\" G\xC3\xB6teborg\n"
            "Cy Prof 'Lima, Peru'\n");
  const std::string keys = e2eInFolder(mergeKeys(), dir.path);
  const E2eResult run = e2eRunIn(d, xDisplay, dir, {{"KORVE", dir.path}}, keys);
  EXPECT_EQ(run.status, 0) << run.err;
  MergedRun r;
  r.merged = e2eSlurp(dir.file("merged.txt"));
  r.form = e2eSlurp(dir.file("form.txt"));
  r.ask = e2eSlurp(dir.file("ask.txt"));
  r.second = e2eSlurp(dir.file("second.txt"));
  r.job = e2eSlurp(dir.file("out.ps"));
  r.third = std::ifstream(dir.file("ab___002.wmd")).good();
  r.fourth = std::ifstream(dir.file("ab___003.wmd")).good();
  // The printed copies as readers of PostScript and PDF see their text.
  auto lines = [&](const std::string& cmd, const std::string& out) {
    std::vector<std::string> v;
    if (std::system(("cd '" + dir.path + "' && " + cmd + " 2>/dev/null").c_str()) != 0) return v;
    for (std::string l : e2eLines(e2eSlurp(dir.file(out)))) {
      l.erase(0, l.find_first_not_of(" \f"));
      l.erase(l.find_last_not_of(" \r") + 1);
      if (!l.empty()) v.push_back(l);
    }
    return v;
  };
  r.gsText = lines("gs -q -sDEVICE=txtwrite -o gs.txt names.ps", "gs.txt");
  r.pdfText = lines("ps2pdf names.ps names.pdf && pdftotext -enc UTF-8 names.pdf pdf.txt", "pdf.txt");
  return r;
}

void expectMerged(const MergedRun& r) {
  EXPECT_TRUE(r.third) << r.merged;
  EXPECT_FALSE(r.fourth);
  // The form shows each field name with its value after it.
  for (const char* name : {"name :", "title :", "town :"}) EXPECT_NE(r.form.find(name), std::string::npos) << r.form;
  // Escape asks before the merge ends; the typed values are still there.
  EXPECT_NE(r.ask.find("Stop merging?"), std::string::npos) << r.ask;
  EXPECT_NE(r.ask.find("town : Paris"), std::string::npos) << r.ask;
  // The second record: an empty title takes its line away; the UTF-8 data's
  // letters show as they are.
  EXPECT_NE(r.second.find("Dear Chlo\xC3\xA9 Dubois"), std::string::npos) << r.second;
  EXPECT_NE(r.second.find("in G\xC3\xB6teborg now"), std::string::npos) << r.second;
  EXPECT_EQ(r.second.find("title"), std::string::npos) << r.second;
  // The printed copies hold exactly the names of the data.
  const std::vector<std::string> printed = {"Dear \xC3\x85sa Lindqvist", "Dr", "in G\xC3\xB6teborg now",
                                            "Dear Chlo\xC3\xA9 Dubois", "in G\xC3\xB6teborg now",
                                            "Dear Cy", "Prof", "in Lima, Peru now"};
  EXPECT_EQ(r.gsText, printed);
  EXPECT_EQ(r.pdfText, printed);
  // The record typed in the form was printed.
  ASSERT_EQ(r.job.rfind("%!PS-Adobe-3.0\n", 0), 0u) << r.job.substr(0, 200);
  EXPECT_NE(r.job.find("Dear Eve"), std::string::npos);
  EXPECT_NE(r.job.find("in Paris now"), std::string::npos);
}

TEST(WordMerge, DataFileToNumberedDocumentsAndTheFormToThePrinter) {
  if (std::system("command -v gs >/dev/null && command -v ps2pdf >/dev/null && command -v pdftotext >/dev/null") != 0)
    KORVE_MISSING("gs, ps2pdf and pdftotext (packages ghostscript and poppler-utils)");
  {
    SCOPED_TRACE("headless");
    expectMerged(mergeRun(HEADLESS, 0));
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    expectMerged(mergeRun(TMUX, 0));
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  expectMerged(mergeRun(WINDOW, x.display));
}

}  // namespace word_merge_test
