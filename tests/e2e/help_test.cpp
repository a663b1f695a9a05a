// F1 from the main menu opens help over the screen; Escape leaves it and the
// screen comes back exactly as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "run_support.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(HelpRun, F1OpensHelpAndEscapeRestoresTheScreen) {
  E2eDir dir;
  const std::string before = dir.file("before.txt"), shown = dir.file("help.txt"), after = dir.file("after.txt");
  std::string keys = "{idle}\n{dump " + before + "}\n{F1}\n{idle}\n{dump " + shown + "}\n{Esc}\n{idle}\n{dump " +
                     after + "}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string b = slurp(before), h = slurp(shown), a = slurp(after);
  ASSERT_NE(b.find("KORVELUNE MAIN MENU"), std::string::npos) << b;
  EXPECT_EQ(h.find("KORVELUNE MAIN MENU"), std::string::npos) << h;  // help covers the menu
  EXPECT_NE(h.find("contents"), std::string::npos) << h;
  EXPECT_EQ(a, b);
}

}  // namespace
