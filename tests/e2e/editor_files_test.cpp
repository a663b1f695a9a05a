// Text files as Linux writes them, opened in the text editor from the main
// menu (Options, Editor), changed and saved: a UTF-8 file stays UTF-8 with its
// letters; a file of 100 LF lines holding a NUL and a ^Z comes back byte for
// byte with the one letter typed; a new file gets LF line ends. The files are
// read back by iconv, cmp and od. One run does the three jobs, headless, in a
// tmux pane and in a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace editor_files_test {

const std::string kCafe = "Caf\xC3\xA9 na\xC3\xAFve \xC2\xA3 \xE2\x82\xAC r\xC3\xA9sum\xC3\xA9\n";

// 100 lines ending in LF; line 2 holds a NUL, line 50 a ^Z.
std::string hundredLines() {
  std::string text;
  for (int n = 1; n <= 100; ++n) {
    std::string line = "line " + std::to_string(n);
    if (n == 2) line.insert(2, 1, '\0');
    if (n == 50) line.insert(4, 1, '\x1A');
    text += line + "\n";
  }
  return text;
}

// What a tool prints for a command; empty when it fails.
std::string toolSays(const std::string& cmd, const E2eDir& dir) {
  if (std::system((cmd + " > '" + dir.file("tool.out") + "' 2>&1").c_str()) != 0) return "";
  return e2eSlurp(dir.file("tool.out"));
}

void editThreeFiles(E2eDisplay d, int xDisplay) {
  E2eDir dir;
  dir.write("cafe.txt", kCafe);
  dir.write("hundred.txt", hundredLines());
  // Options, Editor from the main menu, then the file's name.
  auto open = [&](const std::string& name) { return "o\n{idle}\ne\n{idle}\n" + dir.file(name) + "\n{Enter}\n{idle}\n"; };
  const std::string keys = "{idle}\n" + open("cafe.txt") + "Bon\n{Space}\n{idle}\n{dump " + dir.file("cafe.dump") +
                           "}\n{F10}\n{idle}\n" + open("hundred.txt") + "X\n{idle}\n{dump " +
                           dir.file("top.dump") + "}\n{Ctrl+End}\n{idle}\n{dump " + dir.file("end.dump") +
                           "}\n{F10}\n{idle}\n" + open("new.txt") + "first\n{Enter}\nsecond\n{F10}\n{idle}\n{quit}\n";
  const E2eResult r = e2eRunIn(d, xDisplay, dir, {{"KORVE", ""}}, keys, 90);
  ASSERT_EQ(r.status, 0) << r.err;

  // UTF-8 read as letters, shown as letters and written back as UTF-8.
  EXPECT_NE(e2eSlurp(dir.file("cafe.dump")).find("Bon Caf\xC3\xA9 na\xC3\xAFve \xC2\xA3 \xE2\x82\xAC r\xC3\xA9sum\xC3\xA9"),
            std::string::npos)
      << e2eSlurp(dir.file("cafe.dump"));
  EXPECT_EQ(toolSays("iconv -f UTF-8 -t UTF-8 '" + dir.file("cafe.txt") + "'", dir), "Bon " + kCafe);

  // Every line there: the NUL shown as its mark on line 2, line 100 reached.
  const std::string top = e2eSlurp(dir.file("top.dump")), end = e2eSlurp(dir.file("end.dump"));
  EXPECT_NE(top.find("li\xC2\xA4ne 2"), std::string::npos) << top;
  EXPECT_NE(end.find("line 100"), std::string::npos) << end;
  EXPECT_NE(end.find("Line: 100"), std::string::npos) << end;
  dir.write("hundred.want", "X" + hundredLines());
  EXPECT_EQ(std::system(("cmp -s '" + dir.file("hundred.want") + "' '" + dir.file("hundred.txt") + "'").c_str()), 0)
      << toolSays("cmp -l '" + dir.file("hundred.want") + "' '" + dir.file("hundred.txt") + "' | head", dir);

  // A new file: two lines, each ending in LF alone.
  const std::string od = toolSays("od -An -c '" + dir.file("new.txt") + "'", dir);
  EXPECT_NE(od.find("t  \\n   s"), std::string::npos) << od;
  EXPECT_NE(od.find("d  \\n"), std::string::npos) << od;
  EXPECT_EQ(od.find("\\r"), std::string::npos) << od;
}

TEST(EditorFiles, TextFilesKeepTheirCodingBytesAndLineEnds) {
  if (std::system("command -v iconv >/dev/null && command -v cmp >/dev/null && command -v od >/dev/null") != 0)
    KORVE_MISSING("libc-bin, diffutils and coreutils");
  {
    SCOPED_TRACE("headless");
    editThreeFiles(HEADLESS, 0);
  }
  if (TmuxRun::available()) {
    SCOPED_TRACE("tmux");
    editThreeFiles(TMUX, 0);
  } else {
    needLeftOut("tmux (package tmux)", "the tmux run");
  }
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) {
    needLeftOut("Xvfb (package xvfb)", "the window run");
    return;
  }
  SCOPED_TRACE("window");
  editThreeFiles(WINDOW, x.display);
}

}  // namespace editor_files_test
