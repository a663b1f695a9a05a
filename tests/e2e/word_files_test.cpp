// Word-processor documents from outside: the save command given as the start
// command writes a document file whose head follows the document header, the
// load command opens it again (its name on the status row), and a text file
// loads the same way. The program leaves through its own exit each time.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

std::string statusRow(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  return rows.size() >= 25 ? rows[24] : std::string();
}

const char* kLeave = "{idle}\n{dump shown.txt}\n{Esc}\n{idle}\nq\nm\n{Enter}\n{idle}\n{quit}\n";

TEST(WordFilesRun, SaveThenLoad) {
  E2eDir dir;
  dir.write("keys.txt", kLeave);
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  // Save the untitled document under a name.
  E2eResult r = e2eRun({"word", "-asave \"" + dir.file("letter") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = e2eSlurp(dir.file("letter.doc"));
  ASSERT_GT(bytes.size(), 40u) << r.err << r.screen;
  // The document header's length is in its bytes 4 and 5 (after 32 fixed bytes).
  const size_t header = 32 + (static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8);
  ASSERT_GT(bytes.size(), header + 4);
  EXPECT_EQ(bytes.substr(header, 4), std::string("\x80\x1B\x05\x02", 4));
  // Load it again: its name on the status row.
  r = e2eRun({"word", "-aload \"" + dir.file("letter") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string status = statusRow(e2eSlurp(dir.file("shown.txt")));
  EXPECT_NE(status.find("letter"), std::string::npos) << status;
  // A text file: found without its extension, named on the status row.
  dir.write("notes.txt", "first line\nsecond line\n");
  r = e2eRun({"word", "-aload \"" + dir.file("notes") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(statusRow(e2eSlurp(dir.file("shown.txt"))).find("notes"), std::string::npos)
      << e2eSlurp(dir.file("shown.txt"));
}

}  // namespace
