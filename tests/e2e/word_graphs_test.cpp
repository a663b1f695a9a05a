// Graphs in documents from outside, in the default look: a paragraph typed,
// a picture written by gnuplot put beside it from the command words
// (typeset graph insert, beside, right), shown on the whole screen until a
// key, then taken out again. Headless the picture's pixels land in the
// framebuffer and the document comes back after the key; in a tmux pane
// (a text terminal) the graph stands beside the text as headless and
// showing it answers that pictures cannot be shown there. A graph on lines
// of its own asked for on the document's only line goes after it, the text
// typed at the end goes on a new line after the graph, and the document
// written and loaded again shows the same; cut by Python so that the graph
// comes first, its save under a new name is refused and leaves no file.
// Metafiles of shapes far larger than their picture are placed, shown,
// written and loaded again, and draw as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/png_shot.h"
#include "../common/xvfb.h"
#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace word_graphs_test {

const char* const kText =
    "A graph stands at the right edge of this paragraph, and the text of its lines flows "
    "beside it in the room the picture leaves.";

// The paragraph typed, the cursor to its start, the graph put beside it
// (@ is the run's folder, where sine.cgm lies), the screen written; then
// the graph shown, a key, the screen again; then the graph taken out.
std::string script() {
  return std::string("{idle}\nw\n{idle}\n") + kText + "\n{idle}\n{Ctrl+Home}\n{idle}\n" +
         "{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ni\n{idle}\nsine\n{Enter}\n{idle}\nb\n{idle}\nr\n{idle}\n" +
         "{Esc}\n{idle}\n{dump @/beside.txt}\n{png @/beside.png}\n" +
         "{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ns\n{idle}\nh\n{idle}\n{png @/shown.png}\n{dump @/shown.txt}\n" +
         "{Space}\n{idle}\n{Esc}\n{idle}\n{dump @/back.txt}\n" +
         "{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\nr\n{idle}\n{Esc}\n{idle}\n{dump @/removed.txt}\n{quit}\n";
}

// A sine curve written by gnuplot's CGM terminal into dir; false without gnuplot.
bool gnuplotSine(const E2eDir& dir) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) return false;
  const std::string cmd = "gnuplot -e \"set terminal cgm; set output '" + dir.file("sine.cgm") +
                          "'; plot sin(x)\" >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 && !e2eSlurp(dir.file("sine.cgm")).empty();
}

// Rows 2 to 20: the document window's text rows.
std::vector<std::string> windowRows(const std::string& screen) {
  std::vector<std::string> rows = e2eLines(screen);
  if (rows.size() < 20) return rows;
  return std::vector<std::string>(rows.begin() + 1, rows.begin() + 20);
}

int rowsWith(const std::vector<std::string>& rows, const std::string& what) {
  int n = 0;
  for (const std::string& r : rows) n += r.find(what) != std::string::npos;
  return n;
}

// The graph beside the text: eleven rows of its box (the picture's name
// half-way down), the text kept left of it; the paragraph's first words on
// the first row, its last words on a row before the box ends.
void checkBeside(const std::vector<std::string>& rows, const std::string& all) {
  ASSERT_GE(rows.size(), 12u) << all;
  EXPECT_EQ(rowsWith(rows, "░"), 11) << all;
  EXPECT_EQ(rowsWith(rows, "sine.cgm"), 1) << all;
  EXPECT_NE(rows[0].find("A graph stands"), std::string::npos) << all;
  const size_t text = rows[0].find("A graph"), box = rows[0].find("░");
  ASSERT_NE(box, std::string::npos) << all;
  EXPECT_LT(text, box) << all;
  int last = -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find("leaves.") != std::string::npos) last = static_cast<int>(i);
  EXPECT_GT(last, 0) << all;
  EXPECT_LT(last, 10) << all;
  EXPECT_NE(rows[static_cast<size_t>(last)].find("░"), std::string::npos) << "the last line runs beside it too\n" << all;
}

// Runs the program in dir (the data folder, where the picture lies):
// headless, in a tmux pane, or in a window on the X display given.
E2eResult runIn(const E2eDir& dir, bool tmux, int xDisplay = 0, const std::string& keyScript = script(),
                std::vector<std::string> args = {}) {
  char here[4096];
  if (!getcwd(here, sizeof here) || chdir(dir.path.c_str()) != 0) {
    ADD_FAILURE() << "cannot work in " << dir.path;
    return E2eResult{};
  }
  const std::string keys = e2eInFolder(keyScript, dir.path);
  std::map<std::string, std::string> env = {{"KORVE", ""}};
  if (xDisplay) {
    env["KORVE_DISPLAY"] = "window";
    env["DISPLAY"] = ":" + std::to_string(xDisplay);
    env["SDL_VIDEODRIVER"] = "x11";
  }
  E2eResult r = tmux ? e2eRunTmux(args, env, keys, dir) : e2eRun(args, env, keys, 90);
  if (chdir(here) != 0) ADD_FAILURE() << "cannot go back to " << here;
  return r;
}

TEST(WordGraphsRun, BesideAParagraphShownAndTakenOut) {
  E2eDir dir;
  if (!gnuplotSine(dir)) KORVE_MISSING("gnuplot is not installed (package gnuplot-nox)");
  E2eResult r = runIn(dir, false);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string beside = e2eSlurp(dir.file("beside.txt"));
  const std::vector<std::string> rows = windowRows(beside);
  checkBeside(rows, beside);
  // Shown: the curve's pixels cover the document; after a key the document
  // window is back as it was.
  const Shot doc = readPng(dir.file("beside.png"));
  const Shot shown = readPng(dir.file("shown.png"));
  ASSERT_EQ(doc.width, shown.width);
  ASSERT_EQ(doc.height, shown.height);
  long changed = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) changed += shown.at(x, y) != doc.at(x, y);
  EXPECT_GT(changed, shown.width * shown.height / 20) << "the picture covers the screen";
  long curve = 0;  // gnuplot's first line colour, a violet
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const uint32_t c = shown.at(x, y);
      const int red = c >> 16, green = (c >> 8) & 0xFF, blue = c & 0xFF;
      curve += blue > 100 && green < 40 && red > 60;
    }
  EXPECT_GT(curve, 200) << "the curve is drawn";
  EXPECT_EQ(windowRows(e2eSlurp(dir.file("back.txt"))), rows) << e2eSlurp(dir.file("back.txt"));
  // Taken out: no box, the text over the whole width again.
  const std::string removed = e2eSlurp(dir.file("removed.txt"));
  const std::vector<std::string> after = windowRows(removed);
  ASSERT_GE(after.size(), 3u) << removed;
  EXPECT_EQ(rowsWith(after, "░"), 0) << removed;
  EXPECT_GT(after[0].find_last_not_of(' '), rows[0].find("░")) << removed;
  EXPECT_EQ(rowsWith(after, "leaves."), 1) << removed;
  EXPECT_LT(rowsWith(after, "flows") + rowsWith(after, "A graph"), 3) << removed;
}

// In a window the same keys give the same screens, and the picture is drawn.
TEST(WordGraphsRun, InAWindowAsHeadless) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  E2eDir hd, wd;
  if (!gnuplotSine(hd) || !gnuplotSine(wd)) KORVE_MISSING("gnuplot is not installed (package gnuplot-nox)");
  E2eResult h = runIn(hd, false);
  ASSERT_EQ(h.status, 0) << h.err;
  E2eResult w = runIn(wd, false, x.display);
  ASSERT_EQ(w.status, 0) << w.err;
  for (const char* name : {"beside.txt", "back.txt", "removed.txt"})
    EXPECT_EQ(e2eSlurp(wd.file(name)), e2eSlurp(hd.file(name))) << name;
  EXPECT_TRUE(readPng(wd.file("shown.png")).rgb == readPng(hd.file("shown.png")).rgb);
}

// A text terminal: the graph stands beside the text as headless; showing it
// answers with the message that pictures cannot be shown there.
TEST(WordGraphsRun, InATmuxPaneTheGraphShowsAsABoxOnly) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  if (!gnuplotSine(dir)) KORVE_MISSING("gnuplot is not installed (package gnuplot-nox)");
  E2eResult r = runIn(dir, true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string beside = e2eSlurp(dir.file("beside.txt"));
  checkBeside(windowRows(beside), beside);
  const std::string shown = e2eSlurp(dir.file("shown.txt"));
  EXPECT_NE(shown.find("Pictures cannot be shown on this screen"), std::string::npos) << shown;
  EXPECT_EQ(rowsWith(windowRows(e2eSlurp(dir.file("removed.txt"))), "░"), 0);
}

// One line typed; the graph put in on lines of its own (full width) with the
// cursor on it; the screen written; text typed at the document's end; the
// document written as @/graphed.doc.
const char* const kLastLineKeys =
    "{idle}\nw\n{idle}\nOne line.\n{idle}\n"
    "{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ni\n{idle}\nsine\n{Enter}\n{idle}\nf\n{idle}\n"
    "{Esc}\n{idle}\n{dump @/placed.txt}\n{Ctrl+End}\n{idle}\nLast.\n{idle}\n{dump @/typed.txt}\n"
    "{Esc}\n{idle}\nw\n{idle}\n@/graphed\n{Enter}\n{idle}\n{quit}\n";

// The window rows from the line "One line." on: that line, then the graph's
// box (its picture's name inside), then what the text holds after it.
struct LastLineView {
  int text = -1, boxFirst = -1, boxLast = -1, name = -1, last = -1;
};
LastLineView lastLineView(const std::vector<std::string>& rows) {
  LastLineView v;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int at = static_cast<int>(i);
    if (rows[i].find("One line.") != std::string::npos) v.text = at;
    if (rows[i].find("░") != std::string::npos) {
      if (v.boxFirst < 0) v.boxFirst = at;
      v.boxLast = at;
    }
    if (rows[i].find("sine.cgm") != std::string::npos) v.name = at;
    if (rows[i].find("Last.") != std::string::npos) v.last = at;
  }
  return v;
}

// A window row that shows no text: blanks, the frame and the end mark only.
bool emptyTextRow(std::string row) {
  for (const char* drawn : {"║", "♦", "|"})
    for (size_t at = row.find(drawn); at != std::string::npos; at = row.find(drawn)) row.erase(at, std::strlen(drawn));
  return row.find_first_not_of(' ') == std::string::npos;
}

// The document loaded with its first line (the text before the graph) cut
// out by Python, written under a new name: refused with its message, and no
// file of that name is left.
const char* const kRefusedKeys =
    "{idle}\n{Esc}\n{idle}\nw\n{idle}\n@/renamed\n{Enter}\n{idle}\n{dump @/refused.txt}\n"
    "{Space}\n{idle}\n{Space}\n{idle}\n{dump @/after.txt}\n{quit}\n";

void checkLastLine(bool tmux, int xDisplay = 0) {
  E2eDir dir;
  if (!gnuplotSine(dir)) KORVE_MISSING("gnuplot is not installed (package gnuplot-nox)");
  E2eResult r = runIn(dir, tmux, xDisplay, kLastLineKeys);
  ASSERT_EQ(r.status, 0) << r.err;
  // Placed: the line, the graph's box after it, an empty line after the box.
  const std::string placed = e2eSlurp(dir.file("placed.txt"));
  const std::vector<std::string> rows = windowRows(placed);
  const LastLineView p = lastLineView(rows);
  EXPECT_EQ(p.text, 0) << placed;
  EXPECT_EQ(p.boxFirst, 1) << placed;
  EXPECT_GE(p.name, p.boxFirst) << placed;
  EXPECT_LE(p.name, p.boxLast) << placed;
  ASSERT_LT(p.boxLast + 1, static_cast<int>(rows.size())) << placed;
  EXPECT_TRUE(emptyTextRow(rows[static_cast<size_t>(p.boxLast + 1)])) << "an empty line after the graph\n" << placed;
  // The text typed at the end stands on that line after the graph.
  const std::string typed = e2eSlurp(dir.file("typed.txt"));
  const LastLineView t = lastLineView(windowRows(typed));
  EXPECT_EQ(t.last, p.boxLast + 1) << typed;
  // Written and loaded again: the two lines and the graph between them.
  const std::string file = dir.file("graphed.doc");
  ASSERT_EQ(std::system(("python3 -c 'import sys; b = open(sys.argv[1], \"rb\").read(); "
                         "sys.exit(0 if b\"line.\" in b and b\"Last.\" in b and b\"sine.cgm\" in b else 1)' " +
                         file).c_str()),
            0)
      << "graphed.doc lacks a line or the graph";
  E2eResult again = runIn(dir, tmux, xDisplay, "{idle}\n{dump @/loaded.txt}\n{quit}\n", {"word", "-aload \"" + file + "\""});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string loaded = e2eSlurp(dir.file("loaded.txt"));
  const LastLineView l = lastLineView(windowRows(loaded));
  EXPECT_EQ(l.text, t.text) << loaded;
  EXPECT_EQ(l.boxFirst, t.boxFirst) << loaded;
  EXPECT_EQ(l.boxLast, t.boxLast) << loaded;
  EXPECT_EQ(l.name, t.name) << loaded;
  EXPECT_EQ(l.last, t.last) << loaded;
  // Without the line before it the graph comes first: such a document loads,
  // and its save is refused before a byte is written.
  ASSERT_EQ(std::system(("python3 -c 'import sys; b = open(sys.argv[1], \"rb\").read(); i = b.find(b\"One\"); "
                         "j = b.find(b\"line.\", i) + 6; open(sys.argv[2], \"wb\").write(b[:i] + b[j:])' " + file +
                         " " + dir.file("first.doc"))
                            .c_str()),
            0);
  E2eResult refused = runIn(dir, tmux, xDisplay, kRefusedKeys, {"word", "-aload \"" + dir.file("first.doc") + "\""});
  ASSERT_EQ(refused.status, 0) << refused.err;
  const std::string message = e2eSlurp(dir.file("refused.txt"));
  EXPECT_NE(message.find("A document cannot begin with a graph line"), std::string::npos) << message;
  EXPECT_NE(access(dir.file("renamed.doc").c_str(), F_OK), 0) << "a file was left\n" << e2eSlurp(dir.file("after.txt"));
}

TEST(WordGraphsRun, OnTheLastLineTheGraphGoesAfterIt) { checkLastLine(false); }

TEST(WordGraphsRun, OnTheLastLineInATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  checkLastLine(true);
}

TEST(WordGraphsRun, OnTheLastLineInAWindow) {
  Xvfb x;
  if (!xvfbOnPath("Xvfb") || !x.start()) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  checkLastLine(false, x.display);
}

// Metafiles of shapes far larger than their picture (a circle of radius
// 2^31 - 1 in a one-unit picture, dotted lines as wide, and one 29,212 wide
// in 16-bit coordinates), each put in a document on lines of its own and
// shown at once; the document written, loaded again and each graph shown
// again. Every picture covers much of the screen and draws the same after
// the load; the sanitized program reports nothing.
const char* const kHugeGraphs[] = {"huge_circle", "huge_dots32", "huge_dots16"};

TEST(WordGraphsRun, ShapesFarLargerThanThePicturePlacedShownWrittenAndLoaded) {
  E2eDir dir;
  for (const char* name : kHugeGraphs)
    std::filesystem::copy_file(KORVE_SOURCE_ROOT "/tests/e2e/data/" + std::string(name) + ".cgm",
                               dir.file(std::string(name) + ".cgm"));
  std::string keys = "{idle}\nw\n{idle}\n{png @/document.png}\n";
  for (const char* name : kHugeGraphs)
    keys += std::string("Before ") + name + ".\n{idle}\n{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ni\n{idle}\n" + name +
            "\n{Enter}\n{idle}\nf\n{idle}\nt\n{idle}\ng\n{idle}\ns\n{idle}\nh\n{idle}\n{png @/" + name +
            ".png}\n{Space}\n{idle}\n{Esc}\n{idle}\n{Ctrl+End}\n{idle}\n";
  keys += "The end.\n{idle}\n{Esc}\n{idle}\nw\n{idle}\n@/huge\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = runIn(dir, false, 0, keys);
  ASSERT_EQ(r.status, 0) << r.err;
  // Loaded again: from the first line down to each graph, shown. (The three
  // pictures look alike: each shape covers its whole picture.)
  std::string again = "{idle}\n{Ctrl+Home}\n{idle}\n";
  for (const char* name : kHugeGraphs)
    again += std::string("{Down}\n{idle}\n{Esc}\n{idle}\nt\n{idle}\ng\n{idle}\ns\n{idle}\nh\n{idle}\n{png @/") + name +
             "-again.png}\n{Space}\n{idle}\n{Esc}\n{idle}\n{Down}\n{idle}\n";
  again += "{quit}\n";
  E2eResult l = runIn(dir, false, 0, again, {"word", "-aload \"" + dir.file("huge.doc") + "\""});
  ASSERT_EQ(l.status, 0) << l.err;
  for (const std::string& err : {r.err, l.err}) {
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  }
  const std::string written = e2eSlurp(dir.file("huge.doc"));
  const Shot doc = readPng(dir.file("document.png"));
  for (const char* name : kHugeGraphs) {
    SCOPED_TRACE(name);
    EXPECT_NE(written.find(std::string(name) + ".cgm"), std::string::npos) << "the document names its graph";
    const Shot shown = readPng(dir.file(std::string(name) + ".png"));
    ASSERT_EQ(shown.width, doc.width);
    ASSERT_EQ(shown.height, doc.height);
    long changed = 0;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) changed += shown.at(x, y) != doc.at(x, y);
    EXPECT_GT(changed, shown.width * shown.height / 10) << "the picture covers much of the screen";
    EXPECT_TRUE(readPng(dir.file(std::string(name) + "-again.png")).rgb == shown.rgb) << "drawn otherwise once loaded";
  }
}

}  // namespace word_graphs_test
