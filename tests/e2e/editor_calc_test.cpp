// The text editor and the calculator from the main menu's command line: a new
// file typed and saved, opened again and left after a change; the calculator's
// key mode, and its result as the macro that the macro list shows.
#include <gtest/gtest.h>

#include <string>

#include "run_support.h"

namespace {

TEST(EditorRun, ANewFileIsTypedSavedAndOpenedAgain) {
  E2eDir dir;
  const std::string path = dir.file("notes.txt"), shown = dir.file("shown.txt"), asked = dir.file("asked.txt"),
                    printed = dir.file("printed.txt");
  const std::string open = "{idle}\n{Alt+X}\n{idle}\noptions editor \"" + path + "\"\n{Enter}\n{idle}\n";
  // Alt-P prints the text on the system printer (a recording spooler); the
  // text stays as it was.
  const std::string spoolPath = e2eRecordingSpooler(dir);
  E2eResult r = e2eRun({}, {{"PATH", spoolPath}}, open + "first line\n{Enter}\nsecond\n{Alt+P}\n{idle}\n{dump " +
                                                      printed + "}\n{F10}\n{idle}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string job = e2eSlurp(dir.file("lp1.ps"));
  EXPECT_NE(job.find("(first line) s"), std::string::npos) << job;
  EXPECT_NE(job.find("(second) s"), std::string::npos) << job;
  EXPECT_NE(e2eSlurp(printed).find("first line"), std::string::npos) << e2eSlurp(printed);
  // A new file: LF line ends, no end-of-file byte (the shipped setting is off).
  EXPECT_EQ(e2eSlurp(path), "first line\nsecond\n");
  const std::string before = e2eSlurp(path);

  r = e2eRun({}, {}, open + "{dump " + shown + "}\nX\n{Esc}\n{idle}\n{dump " + asked + "}\ny\n{idle}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = e2eSlurp(shown);
  EXPECT_NE(s.find("first line"), std::string::npos) << s;
  EXPECT_NE(s.find("second"), std::string::npos) << s;
  s = e2eSlurp(asked);
  EXPECT_NE(s.find("Leave the editor without keeping the changes?"), std::string::npos) << s;
  EXPECT_EQ(e2eSlurp(path), before);  // left without keeping
}

TEST(CalculatorRun, KeyModeAndTheResultMacro) {
  E2eDir dir;
  const std::string calc = dir.file("calc.txt"), back = dir.file("back.txt"), macros = dir.file("macros.txt");
  // The command line offers the last command again: F8 empties it.
  std::string keys =
      "{idle}\n{Alt+X}\n{idle}\noptions calculator\n{Enter}\n{idle}\n{F2}\n{idle}\n12+30=\n{idle}\n"
      "{dump " + calc + "}\n{F2}\n{idle}\n{dump " + back + "}\n{F2}\n{idle}\n{F10}\n{idle}\n"
      "{Alt+X}\n{idle}\n{F8}\noptions macros view\n{Enter}\n{idle}\n{dump " + macros + "}\n{Esc}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = e2eSlurp(calc);
  EXPECT_NE(s.find("42.00"), std::string::npos) << s;
  // Each page's buttons cover the other page's wholly: nothing of it is left.
  auto count = [](const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(s, "Esc Leave"), 1) << s;
  s = e2eSlurp(back);
  EXPECT_EQ(count(s, "Esc Leave"), 1) << s;
  EXPECT_EQ(s.find("+/-"), std::string::npos) << s;
  s = e2eSlurp(macros);
  EXPECT_NE(s.find("= \"42.00\""), std::string::npos) << s;
}

}  // namespace
