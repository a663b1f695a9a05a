// Word-processor document commands from outside, given as the start command:
// the docket lists the open documents, and the file type command turns the
// untitled document into plain text (the status row's label follows). The
// program leaves through its own exit each time.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run_support.h"

namespace {

TEST(WordFilesRun, DocketAndFileTypeFromTheCommandLine) {
  E2eDir dir;
  dir.write("keys.txt", "{idle}\n{dump shown.txt}\n{Esc}\n{idle}\n{Esc}\n{idle}\nq\nm\n{Enter}\n{idle}\n{quit}\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  E2eResult r = e2eRun({"word", "-adocuments list"}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 5u);
  EXPECT_EQ(shown[0].find("Open documents"), 0u) << e2eSlurp(dir.file("shown.txt"));
  EXPECT_NE(shown[4].find("untitled"), std::string::npos) << shown[4];
  EXPECT_NE(shown[4].find("document"), std::string::npos) << shown[4];

  r = e2eRun({"word", "-akind text"}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 24u);
  EXPECT_EQ(shown[24].find("Text:"), 0u) << shown[24];
}

// Keys that pick the n-th word to the right in the command menu (it keeps the
// last word picked: Kind is word 10 from Font, Save word 8, and 18 go round).
std::string spaces(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "{Space}\n";
  return out;
}

TEST(WordFilesRun, TextLoadedSavedAsDocumentAndBackAsText) {
  E2eDir dir;
  dir.write("note.txt", "Hello there\nSecond line of text\n");
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};

  // Load the text, make it a document and save it under a new name.
  dir.write("keys.txt", "{idle}\n{Esc}\n{idle}\n" + spaces(10) + "{Enter}\n{idle}\n{Space}\n{Enter}\n{idle}\n" +
                            spaces(16) + "{Enter}\n{idle}\n" + dir.file("copy") + "\n{Enter}\n{idle}\n{quit}\n");
  E2eResult r = e2eRun({"word", "-aload \"" + dir.file("note.txt") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string doc = e2eSlurp(dir.file("copy.doc"));
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(e2eSlurp(dir.file("note.txt")), "Hello there\nSecond line of text\n");
  // Words are stored with their blanks folded into the word's end mark.
  EXPECT_NE(doc.find("Hello"), std::string::npos);
  EXPECT_NE(doc.find("Second"), std::string::npos);

  // Load the document again: its lines and its kind come back; then make it
  // plain text and save that under another name.
  dir.write("keys.txt", "{idle}\n{dump shown.txt}\n{Esc}\n{idle}\n" + spaces(10) + "{Enter}\n{idle}\n{Enter}\n{idle}\n" +
                            spaces(16) + "{Enter}\n{idle}\n" + dir.file("back") + "\n{Enter}\n{idle}\n{quit}\n");
  r = e2eRun({"word", "-aload \"" + dir.file("copy.doc") + "\""}, env, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> shown = e2eLines(e2eSlurp(dir.file("shown.txt")));
  ASSERT_GT(shown.size(), 24u);
  // The lines inside the document window's frame (double: the current window).
  EXPECT_EQ(shown[1].rfind("\u2551Hello there ", 0), 0u) << shown[1];
  EXPECT_EQ(shown[2].rfind("\u2551Second line of text", 0), 0u) << shown[2];
  EXPECT_EQ(shown[24].rfind("Document: copy", 0), 0u) << shown[24];
  // A new text file: LF line ends, and no end-of-file mark (the shipped setting).
  EXPECT_EQ(e2eSlurp(dir.file("back.txt")), "Hello there\nSecond line of text\n");
  EXPECT_EQ(e2eSlurp(dir.file("copy.doc")), doc);
}

// Leaving with a changed document asks about it by its stem: the first letter
// asks a name (the document's own offered) and saves there, Escape at the
// name asks again, another letter leaves it unsaved, Escape at the question
// keeps the word processor running.
TEST(WordFilesRun, LeavingAsksAboutTheChangedDocument) {
  E2eDir dir;
  const std::map<std::string, std::string> env = {{"KORVE", ""}, {"KORVE_INPUT", dir.file("keys.txt")}};
  struct Case {
    const char* what;
    std::string replies;  // key-script lines after the question
    bool saved;
    bool left;  // the word processor was left
  } cases[] = {
      {"the first letter saves under the name offered", "y\n{idle}\n{dump name.txt}\n{Enter}\n", true, true},
      {"Escape at the name asks again; another letter leaves it unsaved", "y\n{idle}\n{Esc}\n{idle}\nn\n", false,
       true},
      {"Escape keeps the word processor", "{Esc}\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("note.txt", "Hello there\nSecond line\n");
    std::remove(dir.file("note.doc").c_str());
    // Load a text, make it a document (changed, named note.doc), leave.
    dir.write("keys.txt", "{idle}\n{Esc}\n{idle}\n" + spaces(10) + "{Enter}\n{idle}\n{Space}\n{Enter}\n{idle}\nq\n{idle}\nm\n" +
                              "{idle}\n{dump asked.txt}\n" + c.replies + "{idle}\n{dump after.txt}\n{quit}\n");
    E2eResult r = e2eRun({"word", "-aload \"" + dir.file("note.txt") + "\""}, env, "", 30);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string asked = e2eSlurp(dir.file("asked.txt"));
    EXPECT_NE(asked.find("document note"), std::string::npos) << asked;  // message 77 with the stem
    const std::string doc = e2eSlurp(dir.file("note.doc"));
    EXPECT_EQ(!doc.empty(), c.saved);
    if (c.saved) {
      EXPECT_NE(e2eSlurp(dir.file("name.txt")).find(dir.file("note.doc")), std::string::npos);
      ASSERT_GT(doc.size(), 40u);
      const size_t head = 32 + (static_cast<uint8_t>(doc[4]) | static_cast<uint8_t>(doc[5]) << 8);
      EXPECT_EQ(doc.substr(head, 4), std::string("\x80\x1B\x05\x02", 4));
    }
    EXPECT_EQ(e2eSlurp(dir.file("note.txt")), "Hello there\nSecond line\n");
    const std::string after = e2eSlurp(dir.file("after.txt"));
    EXPECT_EQ(after.find("Window 1") == std::string::npos, c.left) << after;
  }
}

}  // namespace
