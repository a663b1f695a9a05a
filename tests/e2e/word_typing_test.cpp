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

std::string inFolder(std::string keys, const std::string& folder) {
  for (size_t at = keys.find('@'); at != std::string::npos; at = keys.find('@', at + folder.size()))
    keys.replace(at, 1, folder);
  return keys;
}

TEST(WordTypingRun, TypedParagraphsWrapAndTheStatusRowFollows) {
  E2eDir dir;
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, inFolder(kWordTypingKeys, dir.path), 60);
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
