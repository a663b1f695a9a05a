// Procedures written and recorded from the main menu: a source typed in the
// editor with a mistake comes back at the mistake's line and column after F10,
// compiles once it is mended and runs; a key list answers the question of the
// main-menu command before it; a recording of two shell commands is
// finished, compiled, and written again by running it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "run_support.h"

namespace {

TEST(ProcCompileRun, TheEditorComesBackAtTheMistakeUntilTheSourceCompiles) {
  E2eDir dir;
  const std::string out = dir.file("out"), atError = dir.file("at-error.txt"), screen = dir.file("after.txt");
  std::string keys = "{idle}\n{Alt+X}\n{idle}\nprocedures edit \"" + dir.file("gold") + "\"\n{Enter}\n{idle}\n";
  for (const std::string& line : {std::string("shared n"), "channel open \"" + out + "\" into 1", std::string("n = 5 7"),
                                  std::string("channel write 1 line str(n * 2)"), std::string("channel close 1")})
    keys += line + "\n{Enter}\n";
  // the message waits for a key; then the editor is back at the mistake
  keys += "{F10}\n{idle}\n{Enter}\n{idle}\n{dump " + atError + "}\n{Del}\n{F10}\n{idle}\n{dump " + screen + "}\n";
  // the command line offers the last command again: F8 empties it
  keys += "{Alt+X}\n{idle}\n{F8}\nrun \"" + dir.file("gold") + "\" in-memory\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = e2eSlurp(atError);
  EXPECT_NE(s.find("n = 5 7"), std::string::npos) << s;
  EXPECT_NE(s.find("Line: 3 "), std::string::npos) << s;
  EXPECT_NE(s.find("Column: 7 "), std::string::npos) << s;
  std::string src = e2eSlurp(dir.file("gold.pf0"));
  EXPECT_NE(src.find("n = 5"), std::string::npos) << src;
  EXPECT_EQ(src.find("n = 5 7"), std::string::npos) << src;
  EXPECT_TRUE(std::filesystem::exists(dir.file("gold.rf0"))) << e2eSlurp(screen);
  EXPECT_EQ(e2eSlurp(out), "10\r\n") << e2eSlurp(screen);
}

TEST(ProcCompileRun, AKeyListAnswersTheQuestionOfTheCommandBeforeIt) {
  // The program makes a source and its compiled file, then deletes them with
  // the main menu's command twice: its question is answered "n", then "y".
  E2eDir dir;
  const std::string out = dir.file("out"), victim = dir.file("victim");
  std::string src = "channel open \"" + out + "\" into 1\n";
  for (const char* ext : {".pf0", ".rf0"})
    src += "channel open \"" + victim + ext + "\" into 2\nchannel write 2 line \"x\"\nchannel close 2\n";
  for (const char* answer : {"n", "y"})
    src += "procedures delete \"" + victim + "\"\nkeys \"" + answer + "\"\n" +
           "channel write 1 line str(fileexists(\"" + victim + ".pf0\"))\n" +
           "channel write 1 line str(fileexists(\"" + victim + ".rf0\"))\n";
  src += "channel close 1\n";
  dir.write("answer.pf0", src);
  std::string keys = "{idle}\n{Alt+X}\n{idle}\nprocedures compile \"" + dir.file("answer") + "\"\n{Enter}\n{idle}\n";
  keys += "{Alt+X}\n{idle}\n{F8}\nrun \"" + dir.file("answer") + "\" in-memory\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(std::filesystem::exists(dir.file("answer.rf0")));
  EXPECT_EQ(e2eSlurp(out), "1\r\n1\r\n0\r\n0\r\n");
}

TEST(ProcCompileRun, ARecordingOfTwoCommandsRunsThemAgain) {
  E2eDir dir;
  const std::string one = dir.file("one"), two = dir.file("two"), rec = dir.file("rec");
  std::string keys = "{idle}\n{Alt+X}\n{idle}\nprocedures record commands \"" + rec + "\"\n{Enter}\n{idle}\n";
  keys += "{Alt+X}\n{idle}\n{F8}\noptions os-shell command \"touch '" + one + "'\"\n{Enter}\n{idle}\n";
  keys += "{Alt+X}\n{idle}\n{F8}\noptions os-shell command \"touch '" + two + "'\"\n{Enter}\n{idle}\n";
  keys += "{Alt+X}\n{idle}\n{F8}\nprocedures finish\n{Enter}\n{idle}\n{quit}\n";
  E2eResult r = e2eRun({}, {}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(e2eWaitForFile(one) && e2eWaitForFile(two));
  std::string src = e2eSlurp(rec + ".pf0");
  EXPECT_NE(src.find("options os-shell command"), std::string::npos) << src;
  EXPECT_EQ(src.find("procedures"), std::string::npos) << src;
  ASSERT_TRUE(std::filesystem::exists(rec + ".rf0")) << src;
  std::filesystem::remove(one);
  std::filesystem::remove(two);
  r = e2eRun({}, {}, "{idle}\n{Alt+X}\n{idle}\nrun \"" + rec + "\" in-memory\n{Enter}\n{idle}\n{quit}\n", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(e2eWaitForFile(one));
  EXPECT_TRUE(e2eWaitForFile(two));
}

}  // namespace
