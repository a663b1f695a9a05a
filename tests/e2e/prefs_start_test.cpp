// The system preferences at start-up, from outside: an installation without
// "korveprf.def" ends the start with the preferences' message and exit code
// 1; the same installation with it reaches the main menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "run_support.h"

namespace {

namespace fs = std::filesystem;

const char* const kMessage = "The system preferences could not be read";

// A copy of the build tree's installed data files.
void copyInstallation(const E2eDir& inst, bool withPreferences) {
  e2eCopyInstallation(inst);
  if (!withPreferences) fs::remove(inst.file("zqsys/korveprf.def"));
}

TEST(PrefsStart, WithoutThePreferenceFileTheStartEnds) {
  E2eDir inst;
  copyInstallation(inst, false);
  // The reader's own message about the missing file comes first; each waits
  // for a key.
  std::string dump = inst.file("shown.txt");
  E2eResult r = e2eRun({}, {{"KORVE", inst.path}}, "{idle}\n{Esc}\n{idle}\n{dump " + dump + "}\n{Esc}\n{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 1) << r.err;
  std::string shown = r.err + r.screen;
  if (fs::exists(dump)) {
    std::ifstream in(dump);
    shown += std::string(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(shown.find(kMessage), std::string::npos) << shown;
  EXPECT_EQ(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

TEST(PrefsStart, WithThePreferenceFileTheMainMenuFollows) {
  E2eDir inst;
  copyInstallation(inst, true);
  E2eResult r = e2eRun({}, {{"KORVE", inst.path}}, "{idle}\n{quit}\n", 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ((r.err + r.screen).find(kMessage), std::string::npos) << r.err;
  EXPECT_NE(r.screen.find("KORVELUNE MAIN MENU"), std::string::npos) << r.screen;
}

}  // namespace
