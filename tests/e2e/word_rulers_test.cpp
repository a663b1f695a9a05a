// Rulers, bold, keep together and sort from the command words, in the
// default look: the screen while the ruler is edited on screen and after the
// script are held against reviewed dumps. The displays test plays the same script in a terminal and a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "run_support.h"
#include "word_script.h"

namespace word_rulers_test {

TEST(WordRulersRun, RulerBoldKeepAndSortFromTheCommandWords) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(kWordRulerKeys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = e2eSlurp(dir.file("dump.txt"));
  ASSERT_FALSE(dump.empty()) << r.err;
  const std::string golden = std::string(KORVE_TEST_DATA) + "/word_rulers.txt";
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, e2eSlurp(golden));
  // The ruler on screen while it is edited: the indicator columns, the scale,
  // the margins and the new stop, above the paragraph.
  const std::string ruler = e2eSlurp(dir.file("ruler.txt"));
  const std::string rulerGolden = std::string(KORVE_TEST_DATA) + "/word_rulers_edit.txt";
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(rulerGolden, std::ios::binary) << ruler;
  EXPECT_EQ(ruler, e2eSlurp(rulerGolden));
  // The picker of format names, with the one name the script gave.
  const std::string picker = e2eSlurp(dir.file("picker.txt"));
  const std::string pickerGolden = std::string(KORVE_TEST_DATA) + "/word_rulers_picker.txt";
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(pickerGolden, std::ios::binary) << picker;
  EXPECT_EQ(picker, e2eSlurp(pickerGolden));
}

}  // namespace word_rulers_test
