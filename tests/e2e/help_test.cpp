// F1 from the main menu opens the help topic of the highlighted word over the
// screen; Escape leaves it and the screen comes back exactly as it was. The main menu's help and speech words
// reach their commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_support.h"

namespace {

TEST(HelpRun, F1OpensHelpAndEscapeRestoresTheScreen) {
  E2eDir dir;
  const std::string before = dir.file("before.txt"), shown = dir.file("help.txt"), after = dir.file("after.txt");
  std::string keys = "{idle}\n{dump " + before + "}\n{F1}\n{idle}\n{dump " + shown + "}\n{Esc}\n{idle}\n{dump " +
                     after + "}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string b = e2eSlurp(before), h = e2eSlurp(shown), a = e2eSlurp(after);
  ASSERT_NE(b.find("KORVELUNE MAIN MENU"), std::string::npos) << b;
  EXPECT_EQ(h.find("KORVELUNE MAIN MENU"), std::string::npos) << h;  // help covers the menu
  EXPECT_NE(h.find("The spreadsheet calculates"), std::string::npos) << h;  // the highlighted word's topic
  EXPECT_EQ(a, b);
}

TEST(HelpRun, TheHelpAndSpeechWordsOfTheMainMenu) {
  E2eDir dir;
  const std::string help = dir.file("help.txt"), sheet = dir.file("sheet.txt"), def = dir.file("talk");
  std::string keys = "{idle}\n{Alt+X}\n{idle}\nhelp\n{Enter}\n{idle}\n{dump " + help + "}\n{Esc}\n{idle}\n" +
                     "{Alt+X}\n{idle}\noptions speech edit \"" + def + "\"\n{Enter}\n{idle}\n{dump " + sheet +
                     "}\n{Esc}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(e2eSlurp(help).find("contents"), std::string::npos) << e2eSlurp(help);
  EXPECT_NE(e2eSlurp(sheet).find("Speech goes to"), std::string::npos) << e2eSlurp(sheet);
  // A definition made from the template and left with Escape is not kept.
  EXPECT_FALSE(std::filesystem::exists(def + ".tts"));
}

}  // namespace
