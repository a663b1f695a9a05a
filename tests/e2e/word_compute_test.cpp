// Compute and the document functions end to end, in the default look: a
// column added up and an expression worked out from the command words, each
// result typed with the result key, and a compiled procedure that reads the
// line at the cursor and puts it back in capitals. The screen is held
// against a reviewed dump; the displays test plays the same keys in a
// terminal and a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "run_support.h"
#include "word_script.h"

namespace word_compute_test {

TEST(WordComputeRun, ComputeTheResultKeyAndADocumentProcedure) {
  E2eDir dir;
  ASSERT_TRUE(wordCapsProcWrite(dir.file("caps.rf2")));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(wordComputeKeys(dir.file("caps")), dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = e2eSlurp(dir.file("dump.txt"));
  ASSERT_FALSE(dump.empty()) << r.err;
  EXPECT_NE(dump.find("12.50 42.5"), std::string::npos) << dump;
  EXPECT_NE(dump.find("3*4=12"), std::string::npos) << dump;
  EXPECT_NE(dump.find("HELLO WORLDhello world"), std::string::npos) << dump;
  const std::string golden = std::string(KORVE_TEST_DATA) + "/word_compute.txt";
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, e2eSlurp(golden));
}

}  // namespace word_compute_test
