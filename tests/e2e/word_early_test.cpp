// A document of the earlier format from outside: written by the tests' struct
// writer (tests/wp/data/make_early_doc.py), loaded from the command menu,
// saved in the current format under a new name (the head block after the
// document header starts 80 1B 05 02) and loaded back showing the same text.
// Headless, and the same key script in a tmux pane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"
#include "tests/common/need_tool.h"

namespace {

std::string blanks(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{Space}\n";
  return out;
}

// The document's rows: the window's rows 1 to 6 (the window's height
// depends on what the menu left).
std::vector<std::string> textRows(const std::string& dump) {
  std::vector<std::string> rows = e2eLines(dump);
  if (rows.size() > 7) rows.resize(7);
  if (!rows.empty()) rows.erase(rows.begin());
  return rows;
}

void loadSaveLoad(const E2eDir& dir, bool tmux) {
  ASSERT_EQ(std::system(("python3 " KORVE_SOURCE_ROOT "/tests/wp/data/make_early_doc.py " + dir.path).c_str()), 0);
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  // The menu: Load is word 7 from Font; the menu stays on it, and Save is
  // the word after it. Escape leaves the menu for the text.
  const std::string first = "{idle}\n{Esc}\n{idle}\n" + blanks(7) + "{Enter}\n{idle}\n" + dir.file("full.doc") +
                            "\n{Enter}\n{idle}\n{Space}\n{Enter}\n{idle}\n" + dir.file("copy") +
                            "\n{Enter}\n{idle}\n{Esc}\n{idle}\n{dump @/shown.txt}\n{quit}\n";
  E2eResult r = tmux ? e2eRunTmux({"word"}, env, e2eInFolder(first, dir.path), dir)
                     : e2eRun({"word"}, env, e2eInFolder(first, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shown = e2eSlurp(dir.file("shown.txt"));
  EXPECT_NE(shown.find("Intro in font one"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Tabbed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("After the break"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Document: copy"), std::string::npos) << shown;

  const std::string doc = e2eSlurp(dir.file("copy.doc"));
  ASSERT_GT(doc.size(), 40u) << r.err;
  const size_t head = 32 + (static_cast<uint8_t>(doc[4]) | static_cast<uint8_t>(doc[5]) << 8);
  EXPECT_EQ(doc.substr(head, 4), std::string("\x80\x1B\x05\x02", 4));

  const std::string second = "{idle}\n{dump @/back.txt}\n{quit}\n";
  r = tmux ? e2eRunTmux({"word", "-aload \"" + dir.file("copy.doc") + "\""}, env, e2eInFolder(second, dir.path), dir)
           : e2eRun({"word", "-aload \"" + dir.file("copy.doc") + "\""}, env, e2eInFolder(second, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string back = e2eSlurp(dir.file("back.txt"));
  EXPECT_EQ(textRows(back), textRows(shown)) << back;
  EXPECT_NE(back.find("Document: copy"), std::string::npos) << back;
}

TEST(WordEarlyRun, EarlierDocumentLoadedFromTheMenuSavedAndLoadedBack) {
  E2eDir dir;
  loadSaveLoad(dir, false);
}

TEST(WordEarlyRun, TheSameInATmuxPane) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir dir;
  loadSaveLoad(dir, true);
}

}  // namespace
