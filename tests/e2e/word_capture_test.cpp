// The clipboard's picture put into a document from the command words
// (typeset graph paste): a 400 x 300 BMP copied by another program becomes a
// new metafile beside the document, which LibreOffice reads, and a graph on
// lines of its own; the document written, loaded again in a new run, still
// shows it. An empty clipboard says so and writes nothing. Headless the key
// script puts the file on the clipboard (in a tmux pane too); in a window under
// Xvfb xclip does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "../common/xvfb.h"
#include "graph_pictures_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace word_capture_test {

// A 400 x 300 24-bit BMP: white, a blue block from (100, 80) to (300, 220).
void writeBmp(const E2eDir& dir) {
  const std::string py =
      "import struct\n"
      "w, h = 400, 300\n"
      "row = (w * 3 + 3) // 4 * 4\n"
      "px = bytearray()\n"
      "for y in range(h):\n"
      "    top = h - 1 - y\n"
      "    line = bytearray()\n"
      "    for x in range(w):\n"
      "        inside = 100 <= x < 300 and 80 <= top < 220\n"
      "        line += bytes((255, 0, 0)) if inside else bytes((255, 255, 255))\n"
      "    px += line + bytes(row - len(line))\n"
      "hdr = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(px), 2835, 2835, 0, 0)\n"
      "f = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(px), 0, 0, 54)\n"
      "open('" + dir.file("pic.bmp") + "', 'wb').write(f + hdr + px)\n";
  dir.write("make.py", py);
  ASSERT_EQ(std::system(("python3 '" + dir.file("make.py") + "'").c_str()), 0);
}

const char* const kMenu = "{Esc}\n{idle}\n";
const char* const kPaste = "t\n{idle}\ng\n{idle}\np\n{idle}\n";

// Two lines typed (a graph never ends a document), the cursor to the start; paste with nothing on the clipboard
// (when asked), then with the picture (put there by the script headless),
// the screen written; the document written as @/kept.
std::string pasteKeys(bool emptyFirst, bool scriptClip) {
  std::string k = "{idle}\nw\n{idle}\nA picture from the clipboard follows.\n{Enter}\nThe text goes on below it.\n{idle}\n"
                  "{Ctrl+Home}\n{idle}\n";
  if (emptyFirst) k += std::string(kMenu) + kPaste + "{dump @/empty.txt}\n";
  if (scriptClip) k += "{clip @/pic.bmp}\n";
  return k + kMenu + kPaste + "{Esc}\n{idle}\n{dump @/pasted.txt}\n" + kMenu + "w\n{idle}\n@/kept\n{Enter}\n{idle}\n{quit}\n";
}

std::string reloadKeys() { return std::string("{idle}\nw\n{idle}\n") + kMenu + "l\n{idle}\n@/kept.doc\n{Enter}\n{idle}\n{dump @/reloaded.txt}\n{quit}\n"; }

E2eResult runIn(const E2eDir& dir, const std::string& keys, int xDisplay = 0) {
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return E2eResult{};
  }
  std::map<std::string, std::string> env = {{"KORVE", ""}, {"XDG_CONFIG_HOME", dir.file("config")}};
  if (xDisplay) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  E2eResult r = e2eRun({}, env, e2eInFolder(keys, dir.path), 120);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  return r;
}

int rowsWith(const std::string& screen, const std::string& what) {
  int n = 0;
  for (const std::string& r : e2eLines(screen)) n += r.find(what) != std::string::npos;
  return n;
}

int rowOf(const std::string& screen, const std::string& what) {
  const std::vector<std::string> rows = e2eLines(screen);
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(what) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// The graph's box (░ with its file's name) between the two lines.
void showsTheGraph(const E2eDir& dir, const char* dump) {
  const std::string screen = e2eSlurp(dir.file(dump));
  SCOPED_TRACE(dump);
  EXPECT_EQ(rowsWith(screen, "pic0001.cgm"), 1) << screen;
  const int first = rowOf(screen, "A picture from the clipboard follows."), box = rowOf(screen, "░ pic0001.cgm ░"),
            last = rowOf(screen, "The text goes on below it.");
  EXPECT_GE(first, 0) << screen;
  EXPECT_GT(box, first) << screen;
  EXPECT_GT(last, box) << screen;
}

// The new metafile: LibreOffice finds the blue block's ink in it.
void readableMetafile(const E2eDir& dir) {
  ASSERT_GT(e2eSlurp(dir.file("pic0001.cgm")).size(), 100u);
  if (!e2eOutsideReaders()) KORVE_MISSING("LibreOffice and pdftoppm are needed (packages libreoffice-draw, poppler-utils)");
  const std::vector<long> ink = e2eMetafileInk(dir, {"pic0001.cgm"});
  EXPECT_GT(ink[0], 50);
}

TEST(WordCapture, TheClipboardsPictureBecomesAGraphThatIsKept) {
  E2eDir dir;
  writeBmp(dir);
  E2eResult r = runIn(dir, pasteKeys(true, true));
  ASSERT_EQ(r.status, 0) << r.err;
  // Nothing on the clipboard: the message, and no file.
  EXPECT_NE(e2eSlurp(dir.file("empty.txt")).find("There is no picture on the clipboard"), std::string::npos)
      << e2eSlurp(dir.file("empty.txt"));
  showsTheGraph(dir, "pasted.txt");
  E2eResult again = runIn(dir, reloadKeys());
  ASSERT_EQ(again.status, 0) << again.err;
  showsTheGraph(dir, "reloaded.txt");
  // The one file made, and only one.
  EXPECT_TRUE(e2eSlurp(dir.file("pic0002.cgm")).empty());
  readableMetafile(dir);
}

TEST(WordCapture, InAWindowThePictureComesFromTheDesktopClipboard) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) KORVE_MISSING("xclip is not installed (package xclip)");
  E2eDir dir;
  writeBmp(dir);
  // xclip stays in the background serving the selection until the display ends.
  const std::string put = "DISPLAY=:" + std::to_string(x.display) + " xclip -selection clipboard -t image/bmp -i '" +
                          dir.file("pic.bmp") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(put.c_str()), 0);
  E2eResult r = runIn(dir, pasteKeys(false, false), x.display);
  ASSERT_EQ(r.status, 0) << r.err;
  showsTheGraph(dir, "pasted.txt");
  readableMetafile(dir);
}

// In a text terminal (a tmux pane) there is no desktop clipboard to ask: the
// key script puts the picture there as headless, and the document shows the
// graph's box in its text (a terminal shows no picture).
TEST(WordCapture, InATerminalThePictureIsPastedToo) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  writeBmp(dir);
  const E2eResult r = e2eRunIn(TMUX, 0, dir, {{"KORVE", ""}}, e2eInFolder(pasteKeys(true, true), dir.path), 120);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(e2eSlurp(dir.file("empty.txt")).find("There is no picture on the clipboard"), std::string::npos)
      << e2eSlurp(dir.file("empty.txt"));
  showsTheGraph(dir, "pasted.txt");
  const E2eResult again = e2eRunIn(TMUX, 0, dir, {{"KORVE", ""}}, e2eInFolder(reloadKeys(), dir.path), 120);
  ASSERT_EQ(again.status, 0) << again.err;
  showsTheGraph(dir, "reloaded.txt");
  EXPECT_TRUE(e2eSlurp(dir.file("pic0002.cgm")).empty());
  readableMetafile(dir);
}

}  // namespace word_capture_test
