// The font selection sheet from the main menu (options bitmaps build
// upright): a face the printer lacks is taken as typed, the fields show in
// parentheses what the printer does not offer, the cursor moves on, and F10
// says what is missing instead of building nothing silently. The
// spreadsheet's default font, a new font of the worksheet on the system
// printer, is one the printer has: no field in parentheses.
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

// From the spreadsheet's command words (design fonts set, then New font):
// the sheet starts from the default font of new worksheets, the built-in
// family at 12 points, which the system printer prints in its own face.
TEST(FontSheetRun, TheSpreadsheetsDefaultFontIsOneTheSystemPrinterHas) {
  E2eDir dir;
  const std::string keys = "{idle}\ns\n{Enter}\n{idle}\n{Esc}\n{idle}\nd\n{idle}\nf\n{idle}\ns\n{idle}\n{F6}\n{idle}\n"
                           "{dump @/sheet.txt}\n{quit}\n";
  const E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(keys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sheet = e2eSlurp(dir.file("sheet.txt"));
  const std::vector<std::string> rows = e2eLines(sheet);
  ASSERT_GT(rows.size(), 11u) << sheet;
  EXPECT_NE(rows[1].find("Face name Typewriter"), std::string::npos) << sheet;
  EXPECT_NE(rows[3].find("Size in points 12.0"), std::string::npos) << sheet;
  // Only the spacing words carry parentheses of their own ("Fixed (second)").
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)].find('('), std::string::npos) << rows[static_cast<size_t>(i)];
  EXPECT_NE(sheet.find("Printer font: scalable printer font"), std::string::npos) << sheet;
}

}  // namespace font_sheet_test
