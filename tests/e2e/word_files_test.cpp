// Word-processor document commands from outside, given as the start command:
// the docket lists the open documents, and the file type command turns the
// untitled document into plain text (the status row's label follows). The
// program leaves through its own exit each time.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

std::vector<std::string> rows(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(WordFilesRun, DocketAndFileTypeFromTheCommandLine) {
  E2eDir dir;
  dir.write("keys.txt", "{idle}\n{dump shown.txt}\n{Esc}\n{idle}\n{Esc}\n{idle}\nq\nm\n{Enter}\n{idle}\n{quit}\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  E2eResult r = e2eRun({"word", "-adocuments"}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = rows(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 5u);
  EXPECT_EQ(shown[0].find("Open documents"), 0u) << e2eSlurp(dir.file("shown.txt"));
  EXPECT_NE(shown[4].find("untitled"), std::string::npos) << shown[4];
  EXPECT_NE(shown[4].find("document"), std::string::npos) << shown[4];

  r = e2eRun({"word", "-akind text"}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  shown = rows(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 24u);
  EXPECT_EQ(shown[24].find("Text:"), 0u) << shown[24];
}

}  // namespace
