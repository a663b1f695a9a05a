// The one-line edit field: placement, the reply buffer, cursor movement, the
// window over a long text, insert and overwrite, hidden fields and the
// clipboard. Keys are posted before the field runs; Enter ends it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../supervisor/btn_fixture.h"
#include "core/mem.h"
#include "platform/clipboard.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "tests/common/keys.h"
#include "widgets/editfield.h"

namespace {
class EditField : public BtnScreen {
 protected:
  // Keys of these tests survive the error tone's flush.
  static void post(int code) { feed(code); }
  static void postText(const char* text) {
    for (const char* p = text; *p; ++p) feed(static_cast<unsigned char>(*p));
  }
};


// The cursor positions a hook sees for each key it is offered.
std::vector<int> seen;
int recordCursor(EdField* f) {
  seen.push_back(f->ef_cur);
  return 3;
}

// Ends the field when the hook sees Enter and remembers the field's record.
EdField lastField;
int keepField(EdField* f) {
  lastField = *f;
  return 3;
}

std::string clipText() {
  char* t = gioClipGetText();
  std::string s = t ? t : "";
  memFree(&t);
  return s;
}
}  // namespace

TEST_F(EditField, PlacementAndLengthLimits) {
  struct Case {
    int col, maxlen, col2, width, kept;
  } cases[] = {
      {5, 10, 15, 11, 10},   // one cell more than the text can fill
      {5, 300, 78, 74, 255}, // 300 behaves as 255
      {79, 5, 78, 2, 5},     // the column is pulled in from the edge
  };
  std::string text(300, 'w');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxlen);
    post(ENTER);
    EXPECT_EQ(edLineInput(text.c_str(), 5, c.col, c.maxlen, 0x07, keepField), 1);
    EXPECT_EQ(lastField.ef_col2, c.col2);
    EXPECT_EQ(lastField.ef_width, c.width);
    EXPECT_EQ(lastField.ef_maxlen, c.maxlen > 255 ? 255 : c.maxlen);
    EXPECT_EQ(strlen(edSharedText), static_cast<size_t>(c.kept));
  }
}

TEST_F(EditField, TabStopsForwardAndBack) {
  seen.clear();
  // Start at 1: Tab to 6 and 11; End (17); Shift+Tab to 16, 11, 6, 1.
  for (int k : {TAB, TAB, END, SHIFT_TAB, SHIFT_TAB, SHIFT_TAB, SHIFT_TAB, ENTER}) post(k);
  edLineInput("abcdefghijklmnop", 3, 1, 40, 0x07, recordCursor);
  EXPECT_EQ(seen, (std::vector<int>{1, 6, 11, 17, 16, 11, 6, 1}));

  struct Case {
    int key, from, to;
  } cases[] = {
      {TAB, 5, 6}, {TAB, 1, 6}, {TAB, 6, 11}, {TAB, 13, 14},  // never past the text's end (length 13)
      {SHIFT_TAB, 12, 11}, {SHIFT_TAB, 11, 6}, {SHIFT_TAB, 6, 1}, {SHIFT_TAB, 8, 6},
      {LEFT, 1, 1}, {RIGHT, 14, 14}, {HOME, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " from " << c.from);
    seen.clear();
    EdField f{};
    f.ef_row = f.ef_row2 = 3;
    f.ef_col = 1;
    f.ef_col2 = 41;
    f.ef_attr = 0x07;
    f.ef_maxlen = 40;
    f.ef_text = "0123456789abc";
    f.ef_cursor0 = static_cast<int16_t>(c.from);
    f.ef_keyhook = recordCursor;
    post(c.key);
    post(ENTER);
    edLineLoop(&f);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], c.to);
  }
}

TEST_F(EditField, APastedLineBreakDoesNotEndTheField) {
  ASSERT_EQ(keyPasteText("ab\rc"), 1);
  post(ENTER);  // typed after the pasted text: this one ends the field
  EXPECT_EQ(edLineInput("", 4, 1, 20, 0x07, nullptr), 1);
  EXPECT_STREQ(edSharedText, "abc");
}

TEST_F(EditField, EscapeReturnsZeroButTheReplyKeepsTheEdit) {
  const char start[] = "abc";
  postText("de");
  post(KEY_ESCAPE);
  EXPECT_EQ(edLineInput(start, 4, 1, 20, 0x07, nullptr), 0);
  EXPECT_STREQ(edSharedText, "deabc");  // typed in insert mode at position 1
  EXPECT_STREQ(start, "abc");           // the caller's text is never written
  post(324);
  EXPECT_EQ(edLineInput("x", 4, 1, 20, 0x07, nullptr), 1);
  post(ENTER);
  EXPECT_EQ(edLineInput(nullptr, 4, 1, 20, 0x07, nullptr), 1);
  EXPECT_STREQ(edSharedText, "");
}

TEST_F(EditField, WindowFollowsTheCursorOverALongText) {
  seen.clear();
  EdField f{};
  f.ef_row = f.ef_row2 = 6;
  f.ef_col = 10;
  f.ef_col2 = 13;  // a window of four cells
  f.ef_attr = 0x07;
  f.ef_maxlen = 40;
  f.ef_text = "ABCDEFGHIJKLMNOPQRST";
  f.ef_cursor0 = 12;
  f.ef_keyhook = keepField;
  post(ENTER);
  edLineLoop(&f);
  EXPECT_EQ(lastField.ef_first, 10);
  EXPECT_EQ(rowText(6), "         JKLM");
}

TEST_F(EditField, FullTextTakesOverwritingButNotInserting) {
  post('Z');
  post(ENTER);
  EXPECT_EQ(edLineInput("12345", 2, 1, 5, 0x07, nullptr), 1);
  EXPECT_STREQ(edSharedText, "12345");
  ASSERT_FALSE(beeps.empty());
  EXPECT_EQ(beeps.back(), 0);

  post(INS);  // overwrite mode from here on (the mode outlives the field)
  post('Z');
  post(ENTER);
  edLineInput("12345", 2, 1, 5, 0x07, nullptr);
  EXPECT_STREQ(edSharedText, "Z2345");
  EXPECT_EQ(uiUp.setting(UI_SET_INSERT), 0);
}

TEST_F(EditField, EditingKeys) {
  struct Case {
    const char* start;
    std::vector<int> keys;
    const char* result;
  } cases[] = {
      {"abcd", {END, 744, 744}, "ab"},
      {"abcd", {744}, "abcd"},           // at position 1: refused
      {"abcd", {339, 339}, "cd"},        // Delete under the cursor
      {"abcd", {RIGHT, 'X'}, "aXbcd"},
      {"abcd", {322, 'q'}, "q"},         // F8 empties the text
      {"abcd", {672, 672, 'Z'}, "Zcd"},  // a shifted selection is replaced by typing
      {"abcd", {END, 670, 670, 339}, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    for (int k : c.keys) post(k);
    post(ENTER);
    edLineInput(c.start, 2, 1, 20, 0x07, nullptr);
    EXPECT_STREQ(edSharedText, c.result);
  }
}

TEST_F(EditField, HookInsertsItsTextWithinTheLimit) {
  static int calls;
  calls = 0;
  auto hook = [](EdField* f) {
    if (keyCurrent != 'i') return 3;
    ++calls;
    strcpy(f->ef_insbuf, "<>");
    return 2;
  };
  postText("iiii");
  post(ENTER);
  edLineInput("abc", 2, 1, 6, 0x07, hook);
  EXPECT_STREQ(edSharedText, "<><><>");  // what passes the limit is lost; the fourth is refused
  EXPECT_EQ(calls, 4);
  ASSERT_EQ(beeps.size(), 1u);
}

TEST_F(EditField, HiddenFieldMasksEverythingAndCopiesNothing) {
  gioClipPutText("before");
  for (const char* secret : {"pass", "=secret"}) {
    SCOPED_TRACE(secret);
    BtnScreen::onRead = [&](int k) {
      if (k == END) {
        EXPECT_EQ(rowText(8), "   " + std::string(strlen(secret), '*'));
      }
    };
    post(END);
    post(ENTER);
    edLineRun(secret, 8, 4, 20, 0x07, nullptr, nullptr, 1);
    BtnScreen::onRead = [&](int k) {
      if (k == ENTER) {
        EXPECT_EQ(rowText(8), "   *");
      }
    };
    // Select all, copy and cut, then type one character and leave.
    for (int k : {int(END), 666, 739, 760}) post(k);
    post('x');
    post(ENTER);
    edLineRun(secret, 8, 4, 20, 0x07, nullptr, nullptr, 1);
    EXPECT_EQ(clipText(), "before");
  }
  BtnScreen::onRead = nullptr;
  EXPECT_STREQ(edSharedText, "x");  // the cut still deleted the text
}

TEST_F(EditField, CopyAndCutReachTheClipboardInAPlainField) {
  for (int k : {int(HOME), 672, 672, 739, int(END), 670, 760}) post(k);
  post(ENTER);
  edLineInput("abcdef", 8, 1, 20, 0x07, nullptr);
  EXPECT_EQ(clipText(), "f");
  EXPECT_STREQ(edSharedText, "abcde");
}

TEST_F(EditField, ScratchStartsAfterTheReplyOnce) {
  strcpy(edSharedText, "kept");
  seen.clear();
  post(ENTER);
  edLineScratch(3, 1, 20, recordCursor);
  post(ENTER);
  edLineInput("next", 3, 1, 20, 0x07, recordCursor);
  EXPECT_EQ(seen, (std::vector<int>{5, 1}));
  EXPECT_STREQ(edSharedText, "next");
}

TEST_F(EditField, EnterWithLabelPushesItsButtonRow) {
  BtnScreen::onRead = [](int) {
    EXPECT_EQ(rowText(22), "Name old");
    EXPECT_NE(bstackTopEntry, nullptr);
  };
  post(ENTER);
  EXPECT_EQ(edLineEnter("Name", "old", 20), 1);
  EXPECT_EQ(bstackTopEntry, nullptr);
}
