// The font selection sheet from the main menu (options bitmaps build
// upright): a face the printer lacks is taken as typed, the fields show in
// parentheses what the printer does not offer, the cursor moves on, and F10
// says what is missing instead of building nothing silently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_support.h"

namespace font_sheet_test {

TEST(FontSheetRun, AFaceThePrinterLacksIsTakenInParentheses) {
  E2eDir dir;
  const std::string keys = "{idle}\n{Alt+X}\n{idle}\noptions bitmaps build upright\n{Enter}\n{idle}\n"
                           "DejaVu Sans\n{Down}\n{idle}\n{dump @/typed.txt}\n{F10}\n{idle}\n{dump @/kept.txt}\n{quit}\n";
  const E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string typed = e2eSlurp(dir.file("typed.txt"));
  const std::vector<std::string> rows = e2eLines(typed);
  ASSERT_GT(rows.size(), 7u) << typed;
  EXPECT_NE(rows[1].find("Face name (DejaVu Sans)"), std::string::npos) << typed;
  EXPECT_EQ(rows[1].find("\u2550\u2550\u25BA"), std::string::npos) << "the cursor left the face name\n" << typed;
  EXPECT_NE(typed.find("\u2550\u2550\u25BA"), std::string::npos) << typed;
  EXPECT_NE(rows[4].find("(normal)"), std::string::npos) << typed;
  EXPECT_NE(rows[6].find("(bold)"), std::string::npos) << typed;
  EXPECT_NE(e2eSlurp(dir.file("kept.txt")).find("The outline font file of that font is missing"), std::string::npos)
      << e2eSlurp(dir.file("kept.txt"));
}

}  // namespace font_sheet_test
