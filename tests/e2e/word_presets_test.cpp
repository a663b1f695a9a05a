// The presets command from the running program: the sheet over "wpdoc.def"
// opened from the system words, one option changed and kept; the rewritten
// file holds the new value, and Escape leaves the file as it was. The same
// keys run headless, in a tmux pane and in a window (when Xvfb is installed).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace word_presets_test {

// The word processor, Escape to its command words, system (the fifth root
// word), presets (its fifth), the footnote choice moved one on by Space and
// the sheet kept with F10 (or left with Escape); the screen is dumped after.
std::string presetsKeys(const char* leave) {
  return "{idle}\nw\n{idle}\n{Esc}\n{idle}\n" + e2eRepeat("{Space}", 4) + "{Enter}\n{idle}\n" +
         e2eRepeat("{Space}", 4) + "{Enter}\n{idle}\n{dump @/sheet.txt}\n{Space}\n{idle}\n" + leave +
         "\n{idle}\n{dump @/after.txt}\n{quit}\n";
}

struct PresetsRun {
  std::string def, sheet, after;
  int status = -1;
  std::string err;
};

PresetsRun presetsRun(E2eDisplay d, int xDisplay, const char* leave) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  PresetsRun r;
  const std::string keys = e2eInFolder(presetsKeys(leave), dir.path);
  const E2eResult run = e2eRunIn(d, xDisplay, dir, {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}}, keys, 60);
  r.status = run.status;
  r.err = run.err;
  // Kept as the user's copy; the installation's file is never written.
  const std::string own = dir.file("config/korvelune/wpdoc.def");
  EXPECT_EQ(e2eSlurp(dir.file("zqsys/wpdoc.def")), e2eSlurp(e2eBuildRoot() + "/zqsys/wpdoc.def"));
  r.def = e2eSlurp(std::filesystem::exists(own) ? own : dir.file("zqsys/wpdoc.def"));
  for (size_t at; (at = r.def.find('\r')) != std::string::npos;) r.def.erase(at, 1);
  r.sheet = e2eSlurp(dir.file("sheet.txt"));
  r.after = e2eSlurp(dir.file("after.txt"));
  return r;
}

void expectKept(const PresetsRun& r) {
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.sheet.find("Document presets"), std::string::npos) << r.sheet;
  EXPECT_NE(r.def.find("m[1]Footnotes\n2\n"), std::string::npos) << r.def.substr(0, 300) << r.after;
}

TEST(WordPresets, AChangedOptionIsKeptInTheFile) {
  {
    SCOPED_TRACE("headless");
    expectKept(presetsRun(HEADLESS, 0, "{F10}"));
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    expectKept(presetsRun(TMUX, 0, "{F10}"));
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  expectKept(presetsRun(WINDOW, x.display, "{F10}"));
}

TEST(WordPresets, EscapeLeavesTheFileAsItWas) {
  const PresetsRun r = presetsRun(HEADLESS, 0, "{Esc}");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.def.find("m[1]Footnotes\n1\n"), std::string::npos) << r.def.substr(0, 300);
}

// The document options (documents, twelve words on): the footnote choice moved
// one on and kept with F10; documents remembers the options word and the
// sheet opens again over the changed document (the stored values themselves
// are checked by the unit tests: a screen dump does not show the highlight).
TEST(WordPresets, TheDocumentOptionsSheetRunsFromTheMenu) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  const std::string open = "d\n{idle}\n" + e2eRepeat("{Space}", 12) + "{Enter}\n{idle}\n";
  const std::string keys = "{idle}\nw\n{idle}\n{Esc}\n{idle}\n" + open + "{dump @/first.txt}\n{Space}\n{idle}\n{F10}\n{idle}\n" +
                           "d\n{idle}\n{Enter}\n{idle}\n{dump @/again.txt}\n{Esc}\n{idle}\n{quit}\n";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  const E2eResult run = e2eRun({}, {{"KORVE", dir.path}}, e2eInFolder(keys, dir.path), 60);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string first = e2eSlurp(dir.file("first.txt")), again = e2eSlurp(dir.file("again.txt"));
  EXPECT_NE(first.find("Options of this document"), std::string::npos) << first;
  EXPECT_NE(again.find("Options of this document"), std::string::npos) << again;
}

}  // namespace word_presets_test

namespace word_presets_test {

// A preset reaches the unchanged untitled document at once: the column gap
// (the 53rd option of the presets sheet) typed as 1.25 and kept, then the
// document options of the untitled document show it. At the next start the
// rewritten file gives the untitled document the same gap.
TEST(WordPresets, ANewPresetReachesTheUntitledDocument) {
  E2eDir dir;
  e2eCopyInstallation(dir);
  const std::string options = "d\n{idle}\n" + e2eRepeat("{Space}", 12) + "{Enter}\n{idle}\n" + e2eRepeat("{Down}", 52) +
                              "{idle}\n{dump @/options.txt}\n{Esc}\n{idle}\n{quit}\n";
  const std::string keys = "{idle}\nw\n{idle}\n{Esc}\n{idle}\n" + e2eRepeat("{Space}", 4) + "{Enter}\n{idle}\n" +
                           e2eRepeat("{Space}", 4) + "{Enter}\n{idle}\n" + e2eRepeat("{Down}", 52) + "{idle}\n1.25\n" +
                           "{Enter}\n{idle}\n{dump @/presets.txt}\n{F10}\n{idle}\n" + options;
  const std::string gap = "Gap between table columns in inches 1.25";
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) FAIL() << "cannot work in " << dir.path;
  const std::map<std::string, std::string> env = {{"KORVE", dir.path}, {"XDG_CONFIG_HOME", dir.file("config")}};
  E2eResult run = e2eRun({}, env, e2eInFolder(keys, dir.path), 60);
  const std::string presets = e2eSlurp(dir.file("presets.txt")), first = e2eSlurp(dir.file("options.txt"));
  std::remove(dir.file("options.txt").c_str());
  const E2eResult again = e2eRun({}, env, e2eInFolder("{idle}\nw\n{idle}\n{Esc}\n{idle}\n" + options, dir.path), 60);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string next = e2eSlurp(dir.file("options.txt"));
  EXPECT_NE(presets.find(gap), std::string::npos) << presets;
  EXPECT_NE(first.find("Options of this document"), std::string::npos) << first;
  EXPECT_NE(first.find(gap), std::string::npos) << first;
  EXPECT_NE(next.find(gap), std::string::npos) << next;
}

}  // namespace word_presets_test
