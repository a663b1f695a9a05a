// The program started from outside: fatal start-up errors with their boxes and
// exit code 1, and a start with the build tree that reaches the supervisor
// loop and ends with 0 by the program's own Escape or by the harness stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> realResourceFile() {
  std::ifstream in(e2eBuildRoot() + "/resource/kp_res.qrf", std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(Startup, ResourceFileFailuresAreFatal) {
  std::vector<char> real = realResourceFile();
  ASSERT_GT(real.size(), 1304u);
  std::vector<char> badSignature = real;
  badSignature[1] ^= 0x7F;
  std::vector<char> noItem16 = real;
  for (int i = 0; i < 4; ++i) noItem16[104 + 12 * 16 + 8 + i] = 0;  // item 16: no elements

  struct Case {
    const char* what;
    const std::vector<char>* file;  // null: no resource file at all
    const char* text;
  } cases[] = {
      {"missing", nullptr, "Cannot find resource file \"kp_res.qrf\""},
      {"wrong signature", &badSignature, "Can not open resource file \"kp_res.qrf\""},
      {"empty item 16", &noItem16, "Error reading resource file \"kp_res.qrf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    E2eDir inst;
    fs::create_directories(inst.file("resource"));
    if (c.file) inst.write("resource/kp_res.qrf", std::string(c.file->begin(), c.file->end()));
    E2eResult r = e2eRun({}, {{"KORVE", inst.path}}, "{Esc}\n", 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("Korvelune Fatal Error: ") + c.text + "\n"), std::string::npos) << r.err;
  }
}

// Without the start-up information file nothing can be shown: a box, and the
// end with exit code 1.
TEST(Startup, MissingInformationFileEndsTheStart) {
  std::vector<char> real = realResourceFile();
  E2eDir inst;
  fs::create_directories(inst.file("resource"));
  fs::create_directories(inst.file("zqsys"));
  inst.write("resource/kp_res.qrf", std::string(real.begin(), real.end()));
  E2eResult r = e2eRun({}, {{"KORVE", inst.path}}, "{Esc}\n", 20);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Korvelune: Can't find/read \"korve.qif\"!"), std::string::npos) << r.err;
}

TEST(Startup, LeavingTheMainMenuEndsTheProgram) {
  E2eDir out;
  std::string screen = out.file("screen.txt");
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"KORVE_SCREEN", screen}}, "{idle}\nl\n{Enter}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Fatal"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(screen));  // written at the end (the orderly end clears the screen)
}

TEST(Startup, HarnessStopInTheMainMenu) {
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, "{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

}  // namespace
