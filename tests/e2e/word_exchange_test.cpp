// The word processor's block files, preferences and sending from the command
// words, in the default look: three lines typed; the first two written as a
// block to @/part (block write, marked with Down and End); that file read back
// in at the end (block read); the preferences sheet opened and accepted
// (system word-processor, F10); then the document sent to the
// spreadsheet (documents send spreadsheet, this document, no procedure), the
// exit question answered No. The same script runs headless, in a terminal and
// in a window; the dumps match the reviewed files, the spreadsheet shows the
// document's lines, and the handed-over file is gone after its load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"

namespace word_exchange_test {

namespace fs = std::filesystem;

std::string withoutClock(const std::string& text) {
  static const std::regex clock("[0-9]{1,2}:[0-9]{2}(:[0-9]{2})?( ?[AaPp][Mm])?");
  return std::regex_replace(text, clock, "<clock>");
}

// Seventeen Downs from the first option of the sheet reach the line spacing.
std::string exchangeKeys() {
  std::string keys =
      "{idle}\nw\n{idle}\nAlpha line one\n{Enter}\nBeta line two\n{Enter}\nGamma line three\n{idle}\n"
      "{Ctrl+Home}\n{idle}\n"
      "{Esc}\n{idle}\nb\n{idle}\nw\n{idle}\n{Down}\n{End}\n{idle}\n{Enter}\n{idle}\n@/part\n{Enter}\n{idle}\n"
      "{Esc}\n{idle}\n{Ctrl+End}\n{idle}\n"
      "{Esc}\n{idle}\nb\n{idle}\nr\n{idle}\n@/part\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/read.txt}\n"
      "{Esc}\n{idle}\ns\n{idle}\nw\n{idle}\n";
  keys += e2eRepeat("{Down}\n", 17);
  keys += "1.5\n{Enter}\n{idle}\n{F10}\n{idle}\n{Esc}\n{idle}\n"
          "{Esc}\n{idle}\nd\n{idle}\ns\n{idle}\ns\n{idle}\n{Enter}\n{idle}\n{Enter}\n{idle}\n{dump @/asked.txt}\n"
          "n\n{idle}\n{dump @/sheet.txt}\n{quit}\n";
  return keys;
}

struct Outcome {
  E2eResult run;
  std::string read, asked, sheet, part, prefs;
};

Outcome play(E2eDisplay d, int xDisplay) {
  E2eDir inst;
  e2eCopyInstallation(inst);
  E2eDir dir;
  std::map<std::string, std::string> env = {{"KORVE", inst.path}, {"TMPDIR", dir.file("tmp")}, {"XDG_RUNTIME_DIR", ""},
                                            {"XDG_CONFIG_HOME", dir.file("config")}};
  fs::create_directories(dir.file("tmp"));
  const std::string keys = e2eInFolder(exchangeKeys(), dir.path);
  Outcome o;
  if (d == TERMINAL) {
    o.run = e2eRunTerminal({}, env, keys, 60);
  } else {
    if (d == WINDOW) {
      env["KORVE_DISPLAY"] = "window";
      env["DISPLAY"] = ":" + std::to_string(xDisplay);
      env["SDL_VIDEODRIVER"] = "x11";
    }
    o.run = e2eRun({}, env, keys, 60);
  }
  o.read = withoutClock(e2eSlurp(dir.file("read.txt")));
  o.asked = withoutClock(e2eSlurp(dir.file("asked.txt")));
  o.sheet = withoutClock(e2eSlurp(dir.file("sheet.txt")));
  o.part = e2eSlurp(dir.file("part.doc"));
  // The preferences are kept as the user's copy; the installation's is left as it was.
  o.prefs = e2eSlurp(dir.file("config/korvelune/wppref.def"));
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/wppref.def")), e2eSlurp(e2eBuildRoot() + "/zqsys/wppref.def"));
  // The handed-over file was deleted once the spreadsheet had loaded it.
  size_t left = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.file("tmp"))) left += e.path().extension() == ".snd" ? 1 : 0;
  EXPECT_EQ(left, 0u);
  return o;
}

void expectGolden(const std::string& name, const std::string& dump) {
  const std::string golden = std::string(KORVE_TEST_DATA) + "/" + name;
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, e2eSlurp(golden)) << name;
}


TEST(WordExchangeRun, WriteReadPreferencesAndSendPlayAlike) {
  Outcome h = play(HEADLESS, 0);
  ASSERT_EQ(h.run.status, 0) << h.run.err;
  // The block's file, the text read back after the last line.
  ASSERT_FALSE(h.part.empty());
  EXPECT_NE(h.part.find("Alpha"), std::string::npos);
  EXPECT_EQ(h.part.find("Gamma"), std::string::npos);
  EXPECT_NE(h.read.find("Gamma line threeAlpha line one"), std::string::npos) << h.read;
  // The spacing typed into the sheet is kept in the preferences file: the
  // line after option 17's prompt and width.
  {
    std::istringstream in(h.prefs.substr(std::min(h.prefs.find("p[17]"), h.prefs.size())));
    std::string prompt, width, value;
    std::getline(in, prompt);
    std::getline(in, width);
    std::getline(in, value);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    EXPECT_EQ(value, "1.5") << h.prefs;
  }
  EXPECT_NE(h.asked.find("untitled"), std::string::npos) << h.asked;
  // The spreadsheet with the document's lines.
  EXPECT_NE(h.sheet.find("Beta"), std::string::npos) << h.sheet;
  expectGolden("word_exchange_read.txt", h.read);
  expectGolden("word_exchange_sheet.txt", h.sheet);
  {
    SCOPED_TRACE("terminal");
    Outcome t = play(TERMINAL, 0);
    EXPECT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.read, h.read);
    EXPECT_EQ(t.sheet, h.sheet);
    EXPECT_EQ(t.prefs, h.prefs);
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  Outcome w = play(WINDOW, x.display);
  EXPECT_EQ(w.run.status, 0) << w.run.err;
  EXPECT_EQ(w.read, h.read);
  EXPECT_EQ(w.sheet, h.sheet);
  EXPECT_EQ(w.prefs, h.prefs);
}

// The user's preferences file another program holds open for writing (a
// whole-file write lock) asks whether to retry; cancelled, it opens
// read-only: the sheet says so with 2050 when it opens, and the change
// accepted in it leaves the file, and the installation's, as they were.
TEST(WordExchangeRun, APreferencesFileHeldElsewhereIsNotWritten) {
  E2eDir inst, dir;
  e2eCopyInstallation(inst);
  const std::string installed = e2eSlurp(inst.file("zqsys/wppref.def"));
  ASSERT_FALSE(installed.empty());
  std::filesystem::create_directories(dir.file("config/korvelune"));
  dir.write("config/korvelune/wppref.def", installed);
  const std::string path = dir.file("config/korvelune/wppref.def");
  const std::string before = e2eSlurp(path);
  ASSERT_FALSE(before.empty());
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  std::string keys = "{idle}\nw\n{idle}\n{Esc}\n{idle}\ns\n{idle}\nw\n{idle}\n{dump @/asked.txt}\nc\n{idle}\n{dump @/sheet.txt}\n";
  keys += e2eRepeat("{Down}\n", 17);
  keys += "1.5\n{Enter}\n{idle}\n{F10}\n{idle}\n{dump @/after.txt}\n{quit}\n";
  E2eResult r = e2eRun({}, {{"KORVE", inst.path}, {"XDG_CONFIG_HOME", dir.file("config")}}, e2eInFolder(keys, dir.path), 60);
  close(fd);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string asked = e2eSlurp(dir.file("asked.txt"));
  EXPECT_NE(asked.find("Retry or cancel?"), std::string::npos) << asked;
  const std::string sheet = e2eSlurp(dir.file("sheet.txt"));
  EXPECT_NE(sheet.find("The preference file cannot be changed"), std::string::npos) << sheet;
  EXPECT_FALSE(e2eSlurp(dir.file("after.txt")).empty());
  EXPECT_EQ(e2eSlurp(path), before);
  EXPECT_EQ(e2eSlurp(inst.file("zqsys/wppref.def")), installed);
}

}  // namespace word_exchange_test
