// The index and the table of contents end to end, headless: three index
// entries and two contents headings marked from the command words, both
// generated, the document saved; loaded again, both areas are there and a
// second generation of the index asks before it replaces the old one (No
// keeps it). The same marking and generation play alike in a terminal and a
// window (displays_test.cpp).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "run_support.h"
#include "word_script.h"

namespace word_index_test {

int rowWith(const std::vector<std::string>& shown, const std::string& text) {
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

TEST(WordIndexRun, BothAreasSurviveASaveAndAskBeforeTheyAreReplaced) {
  E2eDir dir;
  const std::map<std::string, std::string> env = {{"KORVE", ""}};
  E2eResult r = e2eRun({}, env, e2eInFolder(kWordIndexKeys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string made = e2eSlurp(dir.file("dump.txt"));
  const std::vector<std::string> shown = e2eLines(made);
  // The index: letter headings, "fruit" above its two sub-entries, page 1
  // at the right edge; then the contents with their dot leaders.
  const int b = rowWith(shown, "Banana,"), f = rowWith(shown, " fruit"), a = rowWith(shown, "Apple,"),
            c = rowWith(shown, "Cherry,"), intro = rowWith(shown, "Intro ....."), closing = rowWith(shown, "Closing .....");
  ASSERT_GE(b, 0) << made;
  EXPECT_LT(b, f) << made;
  EXPECT_EQ(a, f + 1) << made;
  EXPECT_EQ(c, a + 1) << made;
  EXPECT_GT(intro, c) << made;
  EXPECT_GT(closing, intro) << made;  // after the blank lines the settings put between levels
  EXPECT_NE(shown[static_cast<size_t>(a)].find("1"), std::string::npos);

  // Loaded again: the areas are there; generating the index again asks.
  const std::string keys = "{idle}\n{Ctrl+Home}\n{idle}\n{dump " + dir.file("loaded.txt") +
                           "}\n{Esc}\n{idle}\nt\n{idle}\ni\n{idle}\ng\n{idle}\n{dump " + dir.file("asked.txt") +
                           "}\nn\n{idle}\n{dump " + dir.file("kept.txt") + "}\n{quit}\n";
  r = e2eRun({"word", "-aload \"" + dir.file("idx.doc") + "\""}, env, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> loaded = e2eLines(e2eSlurp(dir.file("loaded.txt")));
  EXPECT_GE(rowWith(loaded, "Cherry,"), 0) << e2eSlurp(dir.file("loaded.txt"));
  EXPECT_GE(rowWith(loaded, "Closing ....."), 0) << e2eSlurp(dir.file("loaded.txt"));
  const std::vector<std::string> asked = e2eLines(e2eSlurp(dir.file("asked.txt")));
  EXPECT_GE(rowWith(asked, "Replace the index made earlier?"), 0) << e2eSlurp(dir.file("asked.txt"));
  const std::vector<std::string> kept = e2eLines(e2eSlurp(dir.file("kept.txt")));
  EXPECT_GE(rowWith(kept, "Cherry,"), 0) << e2eSlurp(dir.file("kept.txt"));
  EXPECT_GE(rowWith(kept, "Closing ....."), 0);
}

}  // namespace word_index_test
