// Goto's item reader and jumps, named marks (set, remove, review and the
// deletion of their lines) and undelete.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/msg.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/keys.h"
#include "tests/wp/block_support.h"
#include "tests/wp/wp_support.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/blockdel.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/files/files.h"
#include "wp/edit/gotocmd.h"
#include "wp/edit/status.h"

namespace goto_test {

// Drives the goto, mark and undelete commands the way the program calls them, through a command
// stream that run() builds and points cmdCursor at. A test loads its document with doc(), places
// the cursor with put(line, column) and runs commands. It then reads the outcome from msgLastText,
// from the mark list as marks() prints it, and from the cursor.
class GotoMarks : public WpBlockTest {
 protected:
  void SetUp() override {
    WpBlockTest::SetUp();
    // Most texts are just their own number, so an expected "m2056" tells exactly which message was
    // shown. Those with %s also carry the argument.
    texts({{82, "clpsfbxy"}, {69, "(untitled)"}, {2011, "m2011"}, {2012, "m2012"}, {35026, "m35026 %s"},
           {2056, "m2056"}, {2057, "m2057"}, {2058, "m2058"}, {2059, "m2059"}, {2060, "m2060"}, {2061, "m2061"},
           {101, "m101 %s"}, {102, "m102"}, {1006, "m1006"}, {2043, "m2043"}, {2028, "m2028"}, {181, "m181"},
           {179, "m179"}, {137, "chars:"}, {138, "columns:"}, {139, "line"}, {140, "lines:"}, {142, ".splc-,"},
           {1002, "Copied  [                       ]   Deleted [                       ]"}});
  }
  void TearDown() override {
    // The deletion buffer outlives a command, and UndeleteRefusals expects to start with none, so
    // a test that filled it must not pass it on.
    wpBufsFree();
    WpBlockTest::TearDown();
  }
  // Runs a command with a sub-command byte and an optional text.
  void run(void (*fn)(), int sub, const char* t = nullptr) {
    stream.clear();
    stream.push_back(static_cast<uint8_t>(sub));
    if (t) text(t);
    stream.push_back(0);
    // Taken only once the stream is complete, since appending can move the bytes.
    cmdCursor = stream.data();
    // Cleared first, so that an empty text afterwards means the command gave no message.
    msgLastText[0] = 0;
    fn();
    cmdCursor = nullptr;
  }
  // Names in list order, each followed by a space; a record with a null mk_line shows as "(no
  // line)", and no marks give "".
  std::string marks() {
    std::string s;
    for (WpMarkRec* m = d->dc_marks; m; m = m->mk_next) s += std::string(m->mk_name) + (m->mk_line ? "" : "(no line)") + " ";
    return s;
  }
};

const std::string kDoc = WpBlockTest::fmt(60) +
                         "pf pe fmt=1 : alpha<blank>beta<eol>\n"  // 1
                         "pf pe fmt=1 : gamma<eol>\n"             // 2
                         "pf pe fmt=1 : delta<eod>\n";            // 3

TEST_F(GotoMarks, TheItemReader) {
  doc(kDoc);
  // The base for the relative rows: f2 gives 5 + 2 = 7, b2 gives 5 - 2 = 3, and b9 would give -4
  // but stops at page 1.
  cu.cu_pageNum = 5;
  // Each row gives the text, the kinds allowed, the kind returned, and the value and name left in
  // the globals. "sx" is no section number, so it falls through to a document name. "12" with only
  // sections allowed returns 0, yet still leaves its text in wpGotoName.
  struct Case {
    const char* text;
    int allowed;
    int bit, value;
    const char* name;
  } cases[] = {
      {"s2", WP_GI_SECTION, WP_GI_SECTION, 2, ""},
      {".P14", WP_GI_PAGE, WP_GI_PAGE, 14, ""},
      {"l3", WP_GI_LINE, WP_GI_LINE, 3, ""},
      {"c40", WP_GI_COLUMN, WP_GI_COLUMN, 40, ""},
      {"f2", WP_GI_PAGE, WP_GI_PAGE, 7, ""},
      {"b2", WP_GI_PAGE, WP_GI_PAGE, 3, ""},
      {"b9", WP_GI_PAGE, WP_GI_PAGE, 1, ""},
      {"12", WP_GI_NUMBER, WP_GI_NUMBER, 12, ""},
      {"", WP_GI_NUMBER, WP_GI_END, 0, ""},
      {"sx", WP_GI_SECTION | WP_GI_DOCUMENT, WP_GI_DOCUMENT, 0, "sx"},
      {"report.2", WP_GI_DOCUMENT, WP_GI_DOCUMENT, 0, "report"},
      {"(other)", WP_GI_DOCUMENT, 0, 0, "(other)"},
      {"(untitled)", WP_GI_DOCUMENT, WP_GI_DOCUMENT, 0, "(untitled)"},
      {"12", WP_GI_SECTION, 0, 0, "12"},
  };
  for (const Case& c : cases) {
    wpGotoText = c.text;
    wpGotoValue = 0;
    wpGotoName[0] = 0;
    EXPECT_EQ(wpGotoItem(c.allowed), c.bit) << c.text;
    // A 0 in the table means the value is not checked, not that it must be 0.
    if (c.value) {
      EXPECT_EQ(wpGotoValue, c.value) << c.text;
    }
    EXPECT_EQ(std::string(wpGotoName), c.name) << c.text;
  }
  wpGotoText = "";
}

TEST_F(GotoMarks, SetFindGoAndRemove) {
  doc(kDoc);
  put(2, 2);
  run(wpMarkCmd, 1, "Chapter10");
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(marks(), "chapter1 ") << "cut to eight characters, lower case";
  ASSERT_NE(wpMarkFindByName("chapter1"), nullptr);
  EXPECT_EQ(wpMarkFindByName("chapter1")->mk_line, wpTestLine(d, 2));
  EXPECT_TRUE(wpTestLine(d, 2)->ln_flags & LN_HAS_MARKREC);
  EXPECT_EQ(here(), "2:2") << "the cursor stays where it was";
  EXPECT_EQ(d->dc_changed, WP_CHANGED);
  // Refusals.
  struct Refusal {
    const char* name;
    const char* message;
  } refusals[] = {{"1abc", "m2056"}, {"CHAPTER1", "m2057"}, {"", "m2056"}};
  // "1abc" begins with a digit, and "CHAPTER1" equals the existing mark once it is in lower case.
  for (const Refusal& r : refusals) {
    run(wpMarkCmd, 1, r.name);
    EXPECT_STREQ(msgLastText, r.message) << r.name;
  }
  put(3, -1);
  run(wpMarkCmd, 1, "end");
  EXPECT_STREQ(msgLastText, "m2058");
  EXPECT_EQ(marks(), "chapter1 ");
  // Goto from elsewhere lands on the mark's line, at its place.
  put(1, 0);
  run(wpGotoCmd, 1, "chapter1");
  EXPECT_STREQ(msgLastText, "");
  EXPECT_EQ(lineOf(cu.cu_line), 2);
  EXPECT_EQ(cu.cu_col, 3) << "the mark follows the character at the cursor";
  run(wpGotoCmd, 1, "nothere");
  EXPECT_STREQ(msgLastText, "m2061");
  // Removal leaves filler; the text reads the same.
  const std::string before = wpTestBytes(wpTestLine(d, 2));
  run(wpMarkCmd, 2, "chapter1");
  EXPECT_EQ(marks(), "");
  // The same length without the MK_NAMED byte shows that the mark's code is overwritten in place,
  // not cut out.
  const std::string after = wpTestBytes(wpTestLine(d, 2));
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.find(static_cast<char>(MK_NAMED)), std::string::npos);
  run(wpMarkCmd, 2, "chapter1");
  EXPECT_STREQ(msgLastText, "m2061");
  // A record without a line: removal 2060, goto 2012.
  WpMarkRec* lost = wpMarkRecNew(d, "lost", nullptr);
  // Both commands must find this record by name first; otherwise they would answer 2061, as for an
  // unknown mark.
  ASSERT_NE(lost, nullptr);
  run(wpMarkCmd, 2, "lost");
  EXPECT_STREQ(msgLastText, "m2060");
  run(wpGotoCmd, 1, "lost");
  EXPECT_STREQ(msgLastText, "m2012");
}

TEST_F(GotoMarks, DeletingTheLineOfAMarkDropsIt) {
  doc(kDoc);
  put(2, 1);
  run(wpMarkCmd, 1, "gm");
  ASSERT_NE(wpMarkFindByName("gm"), nullptr);
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 3);
  wpSel.sl_startCol = 10;
  wpSel.sl_endCol = 0;
  wpSelKind = WP_SEL_CHAR;
  put(1, 0);
  // This command's stream starts with a text, not a sub-command byte, so run() cannot build it.
  stream.clear();
  text("x");
  stream.push_back(0);
  cmdCursor = stream.data();
  wpCmdDeleteBlock();
  cmdCursor = nullptr;
  EXPECT_EQ(wpMarkFindByName("gm"), nullptr);
  ASSERT_NE(wpDeleteBuf, nullptr);
  {
    std::string b;
    for (int i = 1; i <= wpTestLineCount(wpDeleteBuf); ++i) b += wpTestBytes(wpTestLine(wpDeleteBuf, i));
    // The mark was set after the "a" in column 1 and its code splits "gamma" there, so only "mma"
    // is sure to be found in one piece.
    EXPECT_NE(b.find("mma"), std::string::npos) << "the line is in the deletion buffer";
  }
  run(wpGotoCmd, 1, "gm");
  // 2061 and not 2012: the record itself is gone, not merely left without a line.
  EXPECT_STREQ(msgLastText, "m2061");
  // Undelete brings the text (and a mark of its own) back at the cursor.
  put(1, 0);
  run(wpUndeleteCmd, 0);
  EXPECT_STREQ(msgLastText, "");
  std::string all;
  for (int i = 1; i <= wpTestLineCount(d); ++i) all += wpTestBytes(wpTestLine(d, i));
  EXPECT_NE(all.find("mma"), std::string::npos);
  EXPECT_NE(wpMarkFindByName("gm"), nullptr);
}

TEST_F(GotoMarks, UndeleteRefusals) {
  doc(kDoc);
  run(wpUndeleteCmd, 0);
  EXPECT_STREQ(msgLastText, "m2043");
  // Text then a table, onto a table line.
  doc(std::string(wpTestTableDoc));
  wpSel.sl_start = wpTestLine(d, 1);
  wpSel.sl_end = wpTestLine(d, 3);
  wpSel.sl_startCol = 0;
  wpSel.sl_endCol = 1;
  wpSelKind = WP_SEL_CHAR;
  // Fills the deletion buffer directly, without running the delete command.
  ASSERT_EQ(wpBlockToBuffer(&wpDeleteBuf), 1);
  put(4, 0);
  ASSERT_TRUE(cu.cu_line->ln_kind & LK_TABLE);
  run(wpUndeleteCmd, 0);
  EXPECT_STREQ(msgLastText, "m2028");
}

TEST_F(GotoMarks, ReviewShowsEachMarkInTurn) {
  doc(kDoc);
  put(3, 0);
  run(wpMarkCmd, 3);
  EXPECT_STREQ(msgLastText, "m2059");
  EXPECT_EQ(here(), "3:0") << "no marks: the cursor stays";
  put(1, 1);
  run(wpMarkCmd, 1, "one");
  put(3, 2);
  run(wpMarkCmd, 1, "three");
  // Enter past the first, Escape at the second: the cursor stays there.
  put(2, 0);
  wpTestKeys({ENTER, 'x', ESC});
  run(wpMarkCmd, 3);
  EXPECT_EQ(lineOf(cu.cu_line), 3);
  EXPECT_EQ(cu.cu_col, 3);
  EXPECT_EQ(wpTestBeeps, 1) << "another key beeps";
  // Enter through all: the last mark shown, the closing message.
  put(2, 0);
  wpTestKeys({ENTER, ENTER, ENTER});
  run(wpMarkCmd, 3);
  EXPECT_EQ(lineOf(cu.cu_line), 3);
}

TEST_F(GotoMarks, TheMarkListPrompt) {
  // A name typed in front of the list, or one picked from the list of the
  // document's marks; Escape cancels; a name longer than eight characters
  // beeps at the ninth.
  texts({{103, "Marks"}});
  // Queues the keys, runs the prompt and returns the reply. No key may be left over, which catches
  // a prompt that ends too early.
  auto ask = [](std::initializer_list<int> keys) -> std::string {
    for (int k : keys) wpTestKeys({k});
    char format[] = "Mark:";
    EXPECT_EQ(wpPromptMarkList(5, format), 6);
    EXPECT_EQ(wpTestKeysLeft(), 0);
    return superReplyCancel ? "(cancelled)" : superReplyText();
  };
  doc(kDoc);
  EXPECT_EQ(ask({ENTER, 'x', 'y', BS, ENTER}), "x") << "no marks: Enter on nothing waits";
  EXPECT_EQ(ask({'a', ESC}), "(cancelled)");
  put(1, 1);
  run(wpMarkCmd, 1, "one");
  put(3, 2);
  run(wpMarkCmd, 1, "three");
  // Read from the list, so the checks below do not depend on the order in which the marks are
  // kept.
  const std::string first = d->dc_marks->mk_name, second = d->dc_marks->mk_next->mk_name;
  EXPECT_EQ(ask({ENTER}), first) << "Enter takes the list's entry";
  EXPECT_EQ(ask({DOWN, ENTER}), second);
  EXPECT_EQ(ask({'t', 'w', 'o', ENTER}), "two") << "a typed name goes before the list";
  EXPECT_EQ(ask({DOWN, ESC}), "(cancelled)");
  // The counter runs on through the earlier prompts, so only the difference counts; the "i" is the
  // ninth character and is dropped.
  const int beeps = wpTestBeeps;
  EXPECT_EQ(ask({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', ENTER}), "abcdefgh");
  EXPECT_EQ(wpTestBeeps - beeps, 1);
  superReplyCancel = 0;
}

TEST_F(GotoMarks, WindowsAndDocuments) {
  doc(kDoc);
  wpGotoWindow(9);
  EXPECT_STREQ(msgLastText, "m2011");
  msgLastText[0] = 0;
  // A name that cannot be reached returns 0, and the message shows it in capitals.
  EXPECT_EQ(wpGotoDocument("notes"), 0);
  EXPECT_STREQ(msgLastText, "m35026 NOTES");
}

TEST_F(GotoMarks, ANewNameForALockedDocumentIsRefused) {
  doc(kDoc);
  texts({{2122, "m2122"}});
  // With dc_lock filled and dc_lockSet 0 the new name is refused, and the refusal must leave both
  // the old name and dc_changed untouched.
  d->dc_lock[0] = 1;
  d->dc_lockSet = 0;
  std::snprintf(d->dc_name, sizeof d->dc_name, "%s", "/tmp/old.doc");
  stream.clear();
  text("new");
  stream.push_back(0);
  cmdCursor = stream.data();
  msgLastText[0] = 0;
  wpCmdNewName();
  cmdCursor = nullptr;
  EXPECT_STREQ(msgLastText, "m2122");
  EXPECT_STREQ(d->dc_name, "/tmp/old.doc");
  EXPECT_EQ(d->dc_changed, 0);
}

}  // namespace goto_test
