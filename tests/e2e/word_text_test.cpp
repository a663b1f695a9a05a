// Plain text files in the word processor from the user's side: a UTF-8 text
// loaded from the menu shows its letters, a line lengthened by typing wraps on
// the screen and is saved as one line (python reads the lines), headless, in
// a tmux pane and in a window; a megabyte of text with "the" replaced by
// "thereof" everywhere is saved as sed gives it.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace word_text_test {

const char* const kShown = "G\xC3\xB6teborg \xE2\x80\x93 \xC3\x85sa\xE2\x80\x99s caf\xC3\xA9, 5 \xE2\x82\xAC";
// A line of 70 characters: the text's longest, so the screen wraps there.
const std::string kSeventy = "A line of seventy characters, the longest of the text, sets the edges.";
const char* const kTyped = " and thirty more characters...";

std::string utf8Text() { return std::string(kShown) + "\n" + kSeventy + "\nlast line\n"; }

// The word processor from the main menu; load (l) @/in.txt; Escape to the
// text, the screen to @/shown.txt; the second line's end (Ctrl+Right), 30
// characters typed there, the screen to @/typed.txt; write (w) as
// @/out.txt.
const char* const kKeys =
    "{idle}\nw\n{idle}\n{Esc}\n{idle}\nl\n{idle}\n@/in.txt\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/shown.txt}\n"
    "{Down}\n{Ctrl+Right}\n{idle}\n and thirty more characters...\n{idle}\n{dump @/typed.txt}\n"
    "{Esc}\n{idle}\nw\n{idle}\n@/out.txt\n{Enter}\n{idle}\n{quit}\n";

// The lines python reads from a file, as UTF-8.
std::vector<std::string> pythonLines(const std::string& path) {
  const std::string cmd = "python3 -c 'import sys\nfor l in open(sys.argv[1], encoding=\"utf-8\").read().split(\"\\n\"): "
                          "print(len(l), l)' '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return e2eLines(out);
}

void playText(E2eDisplay how, int xDisplay) {
  E2eDir dir;
  dir.write("in.txt", utf8Text());
  const E2eResult r = e2eRunIn(how, xDisplay, dir, {{"KORVE", ""}}, e2eInFolder(kKeys, dir.path));
  ASSERT_EQ(r.status, 0) << r.err;
  // Inside the window's frame, the letters as the file holds them.
  const std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 3u) << e2eSlurp(dir.file("shown.txt"));
  EXPECT_EQ(shown[1].rfind("\u2551" + std::string(kShown) + " ", 0), 0u) << shown[1];
  // The lengthened line wraps at the text's right edge on the screen.
  const std::vector<std::string> typed = e2eLines(e2eSlurp(dir.file("typed.txt")));
  ASSERT_GT(typed.size(), 4u);
  EXPECT_EQ(typed[2].rfind("\u2551" + kSeventy + " ", 0), 0u) << typed[2];
  EXPECT_EQ(typed[3].rfind("\u2551and thirty more characters... ", 0), 0u) << typed[3];
  EXPECT_EQ(typed[4].rfind("\u2551last line", 0), 0u) << typed[4];
  // In the file it is one line of 100 characters, the others as they were.
  EXPECT_EQ(pythonLines(dir.file("out.txt")),
            (std::vector<std::string>{"26 " + std::string(kShown), "100 " + kSeventy + kTyped, "9 last line", "0 "}));
  EXPECT_EQ(e2eSlurp(dir.file("out.txt")), std::string(kShown) + "\n" + kSeventy + kTyped + "\nlast line\n");
}

TEST(WordTextRun, AUtf8TextShowsItsLettersAndKeepsALengthenedLineWhole) {
  if (std::system("command -v python3 >/dev/null") != 0) KORVE_MISSING("python3 (package python3)");
  {
    SCOPED_TRACE("headless");
    playText(HEADLESS, 0);
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    playText(TMUX, 0);
  } else {
    KORVE_MISSING("tmux (package tmux)");
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  playText(WINDOW, x.display);
}

// What the terminal itself shows: the text loaded at the start draws its
// first line, letters and all, in the tmux pane.
TEST(WordTextRun, TheTerminalShowsTheLettersOfAUtf8Text) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux (package tmux)");
  E2eDir dir;
  dir.write("in.txt", utf8Text());
  TmuxRun t({{"KORVE", ""}}, 80, 25);
  t.keys("w");
  ASSERT_TRUE(t.waitFor("Window 1")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.waitFor("SYSTEM:")) << t.text();
  t.keys("l");
  ASSERT_TRUE(t.waitFor("Document or text file to load")) << t.text();
  t.keys("-l '" + dir.file("in.txt") + "'");
  t.keys("Enter");
  ASSERT_TRUE(t.waitFor("\u2551" + std::string(kShown) + " ")) << t.text();
  ASSERT_TRUE(t.waitFor("\u2551" + kSeventy + " ")) << t.text();
}

// A megabyte of a licence text, every whole word "the" replaced by
// "thereof" (replace, options t and w: from the top, whole words, without
// asking) and written as text: the same bytes as sed gives.
TEST(WordTextRun, AMegabyteReplacedAndSavedIsWhatSedGives) {
  const std::string licence = e2eSlurp("/usr/share/common-licenses/GPL-3");
  if (licence.empty()) KORVE_MISSING("base-files");
  E2eDir dir;
  std::string text;
  while (text.size() < (1u << 20)) text += licence;
  dir.write("big.txt", text);
  const std::string sed = "sed -E 's/\\bthe\\b/thereof/g' '" + dir.file("big.txt") + "' > '" + dir.file("want.txt") + "'";
  ASSERT_EQ(std::system(sed.c_str()), 0);
  const std::string keys =
      "{idle}\nw\n{idle}\n{Esc}\n{idle}\nl\n{idle}\n@/big.txt\n{Enter}\n{idle}\n"
      "r\n{idle}\nthe\n{Enter}\n{idle}\nthereof\n{Enter}\n{idle}\ntw\n{Enter}\n{idle}\n"
      "w\n{idle}\n@/out.txt\n{Enter}\n{idle}\n{quit}\n";
  const E2eResult r = e2eRunIn(HEADLESS, 0, dir, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::system(("cmp -s '" + dir.file("want.txt") + "' '" + dir.file("out.txt") + "'").c_str()), 0)
      << e2eSlurp(dir.file("out.txt")).size() << " bytes written, sed gives " << e2eSlurp(dir.file("want.txt")).size();
}

}  // namespace word_text_test
