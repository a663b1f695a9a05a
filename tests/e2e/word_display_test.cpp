// The document window from outside: entering the word processor from the main
// menu shows window 1 framed in double lines with its title, the untitled
// document's end symbol on the first text row at the line's left edge, the
// status line, and the ruler row above the text when the preferences ask for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../common/utf8_rows.h"
#include "run_support.h"

namespace {

namespace fs = std::filesystem;

// A copy of the build tree's installed files with the ruler preference set.
void installWithRuler(const E2eDir& inst, bool ruler) {
  e2eCopyInstallation(inst);
  std::string prefs = e2eSlurp(inst.file("zqsys/wppref.def"));
  const std::string option = "m[40]";
  const size_t at = prefs.find(option);
  ASSERT_NE(at, std::string::npos);
  const size_t value = prefs.find('\n', at) + 1;
  prefs[value] = ruler ? '1' : '2';  // 1 Yes, 2 No
  fs::remove(inst.file("zqsys/wppref.def"));
  inst.write("zqsys/wppref.def", prefs);
}

}  // namespace

TEST(WordDisplayRun, Window1OfTheUntitledDocument) {
  for (bool ruler : {false, true}) {
    SCOPED_TRACE(ruler ? "with the ruler" : "without the ruler");
    E2eDir inst;
    ASSERT_NO_FATAL_FAILURE(installWithRuler(inst, ruler));
    // The plain look draws frames in box characters, which the dump shows.
    E2eResult r = e2eRun({"-ob"}, {{"KORVE", inst.path}}, "{idle}\nw\n{idle}\n{quit}\n", 30);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::u32string> rows = utf8Rows(r.screen);
    // The frame's top row holds the title.
    size_t top = 0;
    while (top < rows.size() && utf8Ascii(rows[top]).find(" Window 1 ") == std::string::npos) ++top;
    ASSERT_LT(top, rows.size()) << r.screen;
    const std::u32string& frame = rows[top];
    const size_t left = frame.find(U'╔');
    ASSERT_NE(left, std::u32string::npos) << r.screen;
    EXPECT_EQ(utf8Ascii(frame).substr(left + 2, 10), " Window 1 ");
    EXPECT_NE(frame.find(U'╗'), std::u32string::npos);
    // The ruler row, then the first text row: blanks up to the left edge, then the end symbol.
    size_t text = top + 1 + (ruler ? 1 : 0);
    ASSERT_LT(text, rows.size());
    const std::u32string& first = rows[text];
    ASSERT_GT(first.size(), left + 1) << r.screen;
    EXPECT_EQ(first[left], U'║');
    const size_t eod = first.find(U'♦');
    ASSERT_NE(eod, std::u32string::npos) << r.screen;
    EXPECT_EQ(first.substr(left + 1, eod - left - 1), std::u32string(eod - left - 1, U' '));
    EXPECT_GT(eod, left + 1);
    if (ruler) {
      // The scale from column 0, the left-margin marker right above the line's left edge.
      const std::string scale = utf8Ascii(rows[top + 1]);
      EXPECT_EQ(scale.substr(left + 1, 5), "0....") << r.screen;
      EXPECT_EQ(scale[eod], '[') << r.screen;
      EXPECT_NE(scale.find(']'), std::string::npos);
    }
    // Below the frame, the status line on the last row.
    EXPECT_EQ(utf8Ascii(rows[24]).rfind("Document:", 0), 0u) << r.screen;
    bool bottom = false;
    for (size_t i = text; i < rows.size(); ++i) bottom = bottom || rows[i].find(U'╚') == left;
    EXPECT_TRUE(bottom) << r.screen;
  }
}
