// The word processor's picture conversion from its menu (typeset graph
// convert): a 400 x 300 BMP into a metafile, a metafile chart into BMPs 800
// wide (height from its shape) and 640 x 480, which netpbm and ImageMagick
// read alike; a width of 0 is refused with its message and writes nothing; a
// file already there is replaced only when the user says yes; a damaged chart
// writes nothing; shapes far larger than the picture draw at every size.
// Headless, in a tmux pane and in a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../common/need_tool.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"

namespace word_convert_test {

std::string convertKeys(const std::string& what, const std::string& from, const std::string& to,
                        const std::string& sizes) {
  return "t\n{idle}\ng\n{idle}\nc\n{idle}\n" + what + "\n{idle}\n@/" + from + "\n{Enter}\n{idle}\n@/" + to +
         "\n{Enter}\n{idle}\n" + sizes;
}

// The size ImageMagick reads, "WxH", and whether netpbm reads the same pixels.
std::string sizeOf(const E2eDir& dir, const std::string& bmp) {
  const std::string out = dir.file(bmp + ".size");
  const std::string cmd = "cd '" + dir.path + "' && identify -format '%wx%h' '" + bmp + "' >'" + out +
                          "' 2>/dev/null && bmptopnm '" + bmp + "' 2>/dev/null | pnmtopnm -plain >'" + bmp +
                          ".nb' && convert '" + bmp + "' -compress none ppm:- | pnmtopnm -plain >'" + bmp +
                          ".im' && cmp -s '" + bmp + ".nb' '" + bmp + ".im'";
  return std::system(cmd.c_str()) == 0 ? e2eSlurp(out) : "unread (" + e2eSlurp(out) + ")";
}

// A width and a height typed at the conversion's prompts (0: from the shape).
std::string sized(int w, int h) {
  return std::to_string(w) + "\n{Enter}\n{idle}\n" + std::to_string(h) + "\n{Enter}\n{idle}\n";
}

const char* const kHuge[] = {"huge_circle", "huge_dots32", "huge_dots16"};

void convertIn(E2eDisplay d, int xDisplay, bool hugeShapes) {
  E2eDir dir;
  const std::string make = "cd '" + dir.path + "' && convert -size 400x300 xc:white -fill red -draw 'rectangle 20,20 150,120' "
                           "-fill blue -draw 'circle 280,180 330,180' -type truecolor BMP3:p.bmp && "
                           "python3 " KORVE_SOURCE_ROOT "/tests/e2e/data/chart_cgm.py . && "
                           "cp " KORVE_SOURCE_ROOT "/tests/e2e/data/huge_*.cgm .";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string letter = "A letter that must not be lost.\r\n", old = "not yet a picture";
  dir.write("letter.doc", letter);
  dir.write("old.cgm", old);
  // Files already there: a document kept (No), a metafile replaced (Yes);
  // the refused width's error before them waits for a key.
  std::string more = convertKeys("m", "p.bmp", "letter.doc", "") + "{dump @/ask.txt}\nn\n{idle}\n" +
                     convertKeys("m", "p.bmp", "old.cgm", "") + "y\n{idle}\n";
  // A chart, and the same chart cut in half and with its last element running
  // past the end of the file (an error waits for a key: Escape takes it).
  more += convertKeys("b", "bars.cgm", "bars.bmp", sized(320, 0));
  for (const char* bad : {"half", "overrun"})
    more += convertKeys("b", std::string(bad) + ".cgm", std::string(bad) + ".bmp", sized(320, 0)) + "{dump @/" + bad +
            ".txt}\n{Esc}\n{idle}\n";
  if (hugeShapes)
    for (const char* name : kHuge)
      for (const int w : {48, 320, 1600})
        more += convertKeys("b", std::string(name) + ".cgm", std::string(name) + std::to_string(w) + ".bmp",
                            sized(w, w == 1600 ? 1000 : 0));
  // A chart as a metafile: the drawing statements' own.
  dir.write("c.pf0", "draw open metafile \"" + dir.file("chart.cgm") +
                         "\" area 0 0 399 299\ndraw colour 12\ndraw filled rectangle 20 20 120 100\n"
                         "draw colour 9\ndraw filled ellipse 200 50 300 150\ndraw close\n");
  const std::string keys = "{idle}\n{Alt+X}\n{idle}\n{F8}\nprocedures compile \"@/c\"\n{Enter}\n{idle}\n"
                           "{Alt+X}\n{idle}\n{F8}\nrun \"@/c\" in-memory\n{Enter}\n{idle}\nw\n{idle}\n{Esc}\n{idle}\n" +
                           convertKeys("m", "p.bmp", "p.cgm", "") +
                           convertKeys("b", "chart.cgm", "w800.bmp", "800\n{Enter}\n{idle}\n0\n{Enter}\n{idle}\n") +
                           convertKeys("b", "chart.cgm", "v640.bmp", "640\n{Enter}\n{idle}\n480\n{Enter}\n{idle}\n") +
                           convertKeys("b", "chart.cgm", "zero.bmp", "0\n{Enter}\n{idle}\n5\n{Enter}\n{idle}\n") +
                           "{dump @/zero.txt}\n{Esc}\n{idle}\n" + more + "{quit}\n";
  const E2eResult r = e2eRunIn(d, xDisplay, dir, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  // The BMP as a binary metafile: it opens with BEGIN METAFILE (class 0, id 1).
  const std::string cgm = e2eSlurp(dir.file("p.cgm"));
  ASSERT_GT(cgm.size(), 4u) << e2eSlurp(dir.file("zero.txt"));
  EXPECT_EQ(cgm[0], '\0');
  EXPECT_EQ(static_cast<unsigned char>(cgm[1]) & 0xE0, 0x20);
  EXPECT_EQ(sizeOf(dir, "w800.bmp"), "800x600");
  EXPECT_EQ(sizeOf(dir, "v640.bmp"), "640x480");
  EXPECT_TRUE(e2eSlurp(dir.file("zero.bmp")).empty());
  EXPECT_NE(e2eSlurp(dir.file("zero.txt")).find("The picture width must be 1 or more"), std::string::npos)
      << e2eSlurp(dir.file("zero.txt"));
  EXPECT_NE(e2eSlurp(dir.file("ask.txt")).find("letter.doc is there. Replace it with the converted picture?"),
            std::string::npos)
      << e2eSlurp(dir.file("ask.txt"));
  EXPECT_EQ(e2eSlurp(dir.file("letter.doc")), letter);
  const std::string replaced = e2eSlurp(dir.file("old.cgm"));
  ASSERT_GT(replaced.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(replaced[1]) & 0xE0, 0x20);  // BEGIN METAFILE
  EXPECT_EQ(sizeOf(dir, "bars.bmp"), "320x320");
  for (const char* bad : {"half", "overrun"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(std::ifstream(dir.file(std::string(bad) + ".bmp")).good());
    const std::string screen = e2eSlurp(dir.file(std::string(bad) + ".txt"));
    EXPECT_NE(screen.find("is not a picture file that can be read, or it is damaged"), std::string::npos) << screen;
  }
  if (hugeShapes)
    for (const char* name : kHuge)
      for (const int w : {48, 320, 1600}) {
        const std::string size = sizeOf(dir, std::string(name) + std::to_string(w) + ".bmp");
        EXPECT_EQ(size.substr(0, size.find('x') + 1), std::to_string(w) + "x") << name << " " << size;
      }
}

TEST(WordConvert, PicturesConvertFromTheMenu) {
  KORVE_NEED(std::system("command -v bmptopnm >/dev/null 2>&1") == 0, "bmptopnm (package netpbm)");
  KORVE_NEED(std::system("command -v identify >/dev/null 2>&1") == 0, "identify (package imagemagick)");
  convertIn(HEADLESS, 0, true);
}

TEST(WordConvert, PicturesConvertInTmuxAndAWindow) {
  KORVE_NEED(std::system("command -v bmptopnm >/dev/null 2>&1") == 0, "bmptopnm (package netpbm)");
  KORVE_NEED(TmuxRun::available(), "tmux (package tmux)");
  {
    SCOPED_TRACE("tmux");
    convertIn(TMUX, 0, false);
  }
  Xvfb x;
  KORVE_NEED(xvfbOnPath("Xvfb") && x.start(), "Xvfb (package xvfb)");
  SCOPED_TRACE("window");
  convertIn(WINDOW, x.display, false);
}

}  // namespace word_convert_test
