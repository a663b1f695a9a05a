// Typing in the word processor from outside: the module started from the
// main menu, two paragraphs typed, the cursor moved and text deleted by the
// editing loop's keys; the screen must match the reviewed dump in the data
// folder (KORVE_GOLDEN_WRITE=1 writes it anew for review).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "run_support.h"
#include "word_script.h"

namespace {

TEST(WordTypingRun, TypedParagraphsWrapAndTheStatusRowFollows) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, e2eInFolder(kWordTypingKeys, dir.path), 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dump = e2eSlurp(dir.file("dump.txt"));
  ASSERT_FALSE(dump.empty()) << r.err;
  const std::string golden = std::string(KORVE_TEST_DATA) + "/word_typing.txt";
  if (std::getenv("KORVE_GOLDEN_WRITE")) std::ofstream(golden, std::ios::binary) << dump;
  EXPECT_EQ(dump, e2eSlurp(golden));
  // The picture of the screen was written too.
  EXPECT_GT(e2eSlurp(dir.file("typing.png")).size(), 100u);
}

}  // namespace
