// Screen forms from the main menu: a form is drawn in the designer and saved,
// filled in by a run, shown again by a second run with what the first stored,
// and removed after the question; all through the menu's forms words in one
// headless run.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "run_support.h"

namespace {

TEST(FormsRun, DesignRunAgainAndDeleteFromTheMainMenu) {
  E2eDir dir;
  const std::string form = dir.file("card");
  const std::string designed = dir.file("designed.txt"), second = dir.file("second.txt"),
                    asked = dir.file("asked.txt");
  const std::string forms = "{idle}\n" + e2eRepeat("{Down}", 6) + "{Enter}\n{idle}\n";  // the forms word
  std::string keys =
      forms + "d\n{idle}\n" + form + "\n{Enter}\n{idle}\n"       // design card
      "1\n{Enter}\n{idle}\n15\n{Enter}\n{idle}\n"                  // frame colours: 1 behind 15
      "{F2}\n{idle}\nName:\n{Enter}\n{idle}\n"                     // a text at row 2, column 2
      + e2eRepeat("{Right}", 8) + "\n{F3}\n{idle}\n" + e2eRepeat("{Right}", 9) +
      "\n{Enter}\n{idle}\nwho\n{Enter}\n{idle}\n"                  // a field of ten for "who"
      "{dump " + designed + "}\n{F10}\n{idle}\n"                   // saved
      "{Enter}\n{idle}\nr\n{idle}\n" + form + "\n{Enter}\n{idle}\n"
      "Ada\n{F10}\n{idle}\n"                                       // run: who = "Ada"
      "{Enter}\n{idle}\nr\n{idle}\n" + form + "\n{Enter}\n{idle}\n"
      "{dump " + second + "}\n{Esc}\n{idle}\n"                     // the second run shows it
      "{Enter}\n{idle}\n{Down}{Enter}\n{idle}\n" + form + "\n{Enter}\n{idle}\n"  // from run to delete
      "{dump " + asked + "}\ny\n{idle}\n{quit}\n";                 // delete: asked, then gone
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;

  std::string s = e2eSlurp(designed);
  EXPECT_NE(s.find("Screen form: card"), std::string::npos) << s;
  EXPECT_NE(s.find("\u2551Name:"), std::string::npos) << s;  // inside the designer's frame
  // The button row's second line, drawn again over the field's longer
  // prompt, keeps nothing of it.
  size_t leave = s.find("Leave");
  ASSERT_NE(leave, std::string::npos) << s;
  EXPECT_EQ(s.substr(leave, s.find('\n', leave) - leave), "Leave") << s;
  s = e2eSlurp(second);
  EXPECT_NE(s.find("Name:   Ada"), std::string::npos) << s;
  EXPECT_NE(s.find("Type a value for who"), std::string::npos) << s;
  s = e2eSlurp(asked);
  EXPECT_NE(s.find("Are you sure?"), std::string::npos) << s;
  EXPECT_NE(access((form + ".is0").c_str(), F_OK), 0) << "the form file is gone";
}

}  // namespace
