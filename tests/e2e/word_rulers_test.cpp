// Rulers, bold, keep together and sort from the command words, in the
// default look: the screen after the script is held against a reviewed
// dump. The displays test plays the same script in a terminal and a window.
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
}

}  // namespace word_rulers_test
