// Keyboard macros from the main menu: record the keys that open a menu on a
// key, pause the recording while the recording is ended from the menu, play
// the key back, then list the macros read-only and leave the list.
#include <gtest/gtest.h>

#include <string>

#include "run_support.h"

namespace {

TEST(MacroRun, RecordPlayAndListAKeyFromTheMenu) {
  E2eDir dir;
  const std::string before = dir.file("before.txt"), played = dir.file("played.txt"),
                    listed = dir.file("listed.txt"), back = dir.file("back.txt");
  // The highlight starts on the first word and stays on "system" after a command.
  std::string keys =
      "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nm\n{idle}\nr\n{idle}\n"  // options macros record
      "{F5}\n{idle}\n"                                                              // on F5
      "{Enter}\n{idle}\nm\n{idle}\n"                                                // recorded: the menus
      "{Ctrl+F10}\n{idle}\nf\n{idle}\n"                                             // paused: finish
      "{dump " + before + "}\n"
      "{F5}\n{idle}\n{dump " + played + "}\n"                                       // plays: the menus again
      "v\n{idle}\n{dump " + listed + "}\n"                                          // options macros view
      "{Esc}\n{idle}\n{dump " + back + "}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;

  std::string s = e2eSlurp(before);
  EXPECT_NE(s.find("KORVELUNE MAIN MENU"), std::string::npos) << s;
  EXPECT_EQ(s.find("Record"), std::string::npos) << s;
  s = e2eSlurp(played);
  EXPECT_NE(s.find("Hardware"), std::string::npos) << s;  // the system words
  EXPECT_NE(s.find("Record"), std::string::npos) << s;    // and the macro words
  EXPECT_NE(s.find("Finish"), std::string::npos) << s;
  s = e2eSlurp(listed);
  EXPECT_NE(s.find("Keyboard macros"), std::string::npos) << s;
  EXPECT_NE(s.find("f5         = enter,\"m\""), std::string::npos) << s;
  EXPECT_NE(s.find("Press Esc to leave the list of macros."), std::string::npos) << s;
  s = e2eSlurp(back);
  EXPECT_NE(s.find("KORVELUNE MAIN MENU"), std::string::npos) << s;
  EXPECT_EQ(s.find("f5         ="), std::string::npos) << s;
}

}  // namespace
