// The file-manager commands from the main menu's files words, in one headless
// run over a scratch folder: names are typed in the file chooser, copies land
// in a folder equal to their sources, a copy of several files onto one file
// and a pattern without matches are refused with their messages, the listing
// shows the files, a print goes to the system spooler as PostScript, files are moved
// by a pattern and folders are made and removed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "run_support.h"
#include "tests/common/need_tool.h"

namespace {

// The files word, then the word with the given first letter.
std::string filesWord(char letter) { return "{idle}\n" + e2eRepeat("{Down}", 5) + "{Enter}\n{idle}\n" + letter + "\n{idle}\n"; }
// After the first command the menu comes back on the files word.
std::string againWord(char letter) { return std::string("{idle}\n{Enter}\n{idle}\n") + letter + "\n{idle}\n"; }
// A name typed in the chooser.
std::string chosen(const std::string& name) { return name + "\n{Enter}\n{idle}\n"; }

TEST(FilesRun, TheFileCommandsFromTheMainMenu) {
  E2eDir dir;
  dir.write("a.txt", "first file\n");
  dir.write("b.txt", std::string(9000, 'b'));
  dir.write("c.bak", "c");
  dir.write("d.bak", "d");
  mkdir(dir.file("sub").c_str(), 0755);
  mkdir(dir.file("old").c_str(), 0755);
  E2eDir out;  // the screen dumps, apart from the files listed
  const std::string many = out.file("many.txt"), none = out.file("none.txt"), listing = out.file("listing.txt"),
                    printed = out.file("printed.txt");
  const std::string spoolPath = e2eRecordingSpooler(out);
  std::string keys =
      // copy a.txt|b.txt into sub
      filesWord('c') + chosen(dir.file("a.txt") + "|" + dir.file("b.txt")) + chosen(dir.file("sub")) +
      // copy both onto one file: refused
      againWord('c') + chosen(dir.file("a.txt") + "|" + dir.file("b.txt")) + chosen(dir.file("one.txt")) +
      "{dump " + many + "}\n \n{idle}\n" +
      // erase a pattern that matches nothing: asked, and stopped
      againWord('e') + chosen(dir.file("*.none")) + "{dump " + none + "}\ns\n{idle}\n" +
      // list the folder, leave the listing
      againWord('l') + chosen(dir.path) + "{dump " + listing + "}\n{F10}\n{idle}\n" +
      // print a text file: to the spooler, back at the menu
      againWord('p') + chosen(dir.file("a.txt")) + "{dump " + printed + "}\n" +
      // move the .bak files into old; make and remove a folder
      againWord('m') + chosen(dir.file("*.bak")) + chosen(dir.file("old")) +
      againWord('n') + chosen(dir.file("made")) + againWord('n') + chosen(dir.file("gone")) +
      againWord('r') + chosen(dir.file("gone")) + "{quit}\n";
  E2eResult r = e2eRun({}, {{"KORVE", ""}, {"PATH", spoolPath}}, keys, 60);
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(e2eSlurp(dir.file("sub/a.txt")), "first file\n");
  EXPECT_TRUE(e2eSlurp(dir.file("sub/b.txt")) == e2eSlurp(dir.file("b.txt"))) << "the copy equals its source";
  struct stat src{}, dst{};
  ASSERT_EQ(stat(dir.file("b.txt").c_str(), &src), 0);
  ASSERT_EQ(stat(dir.file("sub/b.txt").c_str(), &dst), 0);
  EXPECT_EQ(src.st_mtime / 60, dst.st_mtime / 60);

  std::string s = e2eSlurp(many);
  EXPECT_NE(s.find("Several files can only be copied into a folder"), std::string::npos) << s;
  EXPECT_NE(access(dir.file("one.txt").c_str(), F_OK), 0);
  s = e2eSlurp(none);
  EXPECT_NE(s.find("No file matches"), std::string::npos) << s;
  s = e2eSlurp(listing);
  EXPECT_NE(s.find("4 files"), std::string::npos) << s;
  EXPECT_NE(s.find(" a" + std::string(11, ' ') + "txt"), std::string::npos) << s;
  EXPECT_NE(s.find("9000"), std::string::npos) << s;
  s = e2eSlurp(printed);
  EXPECT_NE(s.find("Copy, rename, delete and list files"), std::string::npos) << s;
  EXPECT_NE(e2eSlurp(out.file("lp1.ps")).find("(first file) s"), std::string::npos) << e2eSlurp(out.file("lp1.ps"));
  EXPECT_EQ(e2eLines(e2eSlurp(out.file("lp.args"))).front(), "--");
  EXPECT_EQ(e2eSlurp(dir.file("a.txt")), "first file\n");

  EXPECT_EQ(e2eSlurp(dir.file("old/c.bak")), "c");
  EXPECT_EQ(e2eSlurp(dir.file("old/d.bak")), "d");
  EXPECT_NE(access(dir.file("c.bak").c_str(), F_OK), 0);
  struct stat made{};
  EXPECT_EQ(stat(dir.file("made").c_str(), &made), 0);
  EXPECT_TRUE(S_ISDIR(made.st_mode));
  EXPECT_NE(access(dir.file("gone").c_str(), F_OK), 0);
}

// A copy that meets a full disk (the program's files limited in size): the
// old target keeps its contents and the question offers to try again.
TEST(FilesRun, AFullDiskLeavesTheOldTarget) {
  E2eDir dir;
  dir.write("big.dat", std::string(200000, 'x'));
  dir.write("target.dat", "old contents");
  E2eDir out;
  const std::string asked = out.file("asked.txt");
  std::string keys = filesWord('c') + chosen(dir.file("big.dat")) + chosen(dir.file("target.dat")) +
                     "{dump " + asked + "}\nc\n{idle}\n{quit}\n";
  bool ran = false;
  E2eResult r = e2eRunLimited({}, {{"KORVE", ""}}, keys, 60, 100000, &ran);
  if (!ran) KORVE_MISSING("prlimit is not installed (package util-linux)");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string s = e2eSlurp(asked);
  EXPECT_NE(s.find("The disk is full"), std::string::npos) << s;
  EXPECT_EQ(e2eSlurp(dir.file("target.dat")), "old contents");
  EXPECT_NE(access(dir.file("target.%dat").c_str(), F_OK), 0);
}

}  // namespace
