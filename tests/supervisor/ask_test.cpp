// One-letter questions on the message row and the character frames, on a
// headless plain-look screen (message row 22 of 25).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "btn_fixture.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/box.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/mtrack.h"

namespace {
// Adds nothing to BtnScreen; the two classes only give the tests on the same fixture separate
// suite names.
class AskReply : public BtnScreen {};
class Boxes : public BtnScreen {};

std::string shownRow;
int shownRegions;
// Set as onRead, this records the message row and the number of mouse regions while the question
// is waiting for a key. Afterwards it would be too late, as askReply clears the row before it
// returns.
void snapshot(int) {
  shownRow = BtnScreen::rowText(22);
  int n = 0;
  for (MouseRegion* r = mtrackList; r; r = r->next) ++n;
  shownRegions = n;
}
}  // namespace

TEST_F(AskReply, LettersBecomeButtonsAndKeysAnswer) {
  onRead = snapshot;
  struct Case {
    // The result is the place of the letter in "YN", counted from 1 and without regard to case:
    // 'y' gives 1 and 'N' gives 2. Escape and break give 0.
    int key;
    int result;
  } cases[] = {{'y', 1}, {'N', 2}, {KEY_ESCAPE, 0}, {KEY_BREAK, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    post(c.key);
    EXPECT_EQ(askReply("Save the file? (Y/N)", "YN"), c.result);
    EXPECT_EQ(askReplyResult, c.result);
    EXPECT_EQ(shownRow, "Save the file? ( Y / N )");
    EXPECT_EQ(shownRegions, 2);
    EXPECT_EQ(rowText(22), "");
    // The buttons made for the question must be off the stack again, however it was answered.
    EXPECT_EQ(bstackTopEntry, nullptr);
  }
}

TEST_F(AskReply, ClickOnALetterAnswersAndStrayKeysBeep) {
  onRead = snapshot;
  // Columns count from 1. In "Go on? ( Y / N )" the N is in column 14, and row 22 is the message
  // row.
  post(0xF200, 14, 22);  // press on " N "
  post(0xF204, 14, 22);
  EXPECT_EQ(askReply("Go on? (Y/N)", "YN"), 2);
  EXPECT_EQ(beeps, std::vector<int>{1});  // the attention tone when asking
  feed('q');                              // not a letter: error tone
  feed('y');
  EXPECT_EQ(askReply("Go on? (Y/N)", "YN"), 1);
  // The list runs on from the first question: one attention tone for each question, then the error
  // tone 0 for 'q'. The question stays open after a stray key.
  EXPECT_EQ(beeps, (std::vector<int>{1, 1, 0}));
}

TEST_F(AskReply, WithoutLettersAnyKeyEndsAndStaysCurrent) {
  post(333);
  // Null and an empty string both mean that there are no letters. The key is not lost: the caller
  // finds it in keyCurrent, also when it is above 255, as 333 is.
  EXPECT_EQ(askReply("Look at this", nullptr), -1);
  EXPECT_EQ(keyCurrent, 333);
  post('z');
  EXPECT_EQ(askReply("Look at this", ""), -1);
  EXPECT_EQ(keyCurrent, 'z');
}

TEST_F(AskReply, PromptsThatDoNotEndInTheirLettersShowOneCaption) {
  onRead = snapshot;
  // In turn: text after the bracket, a letter that is not in "YN", nothing before the bracket, and
  // no opening bracket. The prompt is then shown as it stands without buttons, but the letters
  // still answer from the keyboard.
  const char* prompts[] = {"Save? (Y/N)?", "Save? (Y/X)", "(Y/N)", "Save? Y/N)"};
  for (const char* p : prompts) {
    SCOPED_TRACE(p);
    post('n');
    EXPECT_EQ(askReply(p, "YN"), 2);
    EXPECT_EQ(shownRow, p);
    EXPECT_EQ(shownRegions, 0);
  }
}

TEST_F(AskReply, ProcedureAnswersFromStoredRepliesWithoutAsking) {
  // Static, so that the lambda below can read it without a capture.
  static int stored;
  uiUp.autoReply = [] { return 1; };
  uiUp.storedReply = [](int q) { return q == 7 ? stored : -1; };
  post('x');  // must stay unread
  struct Case {
    int question, reply, storedReply, result;
  } cases[] = {
      {7, 0, 255, 0},    // stored Escape: 0, silently
      {7, 'Y', 'n', 2},  // the stored reply beats the default
      {9, 'y', 0, 1},    // no stored reply: the default
  };
  for (const Case& c : cases) {
    stored = c.storedReply;
    // Both fields serve one question only. askReply sets them back to 0, so they are filled anew
    // in every round.
    msgBox.pendingQuestion = static_cast<uint16_t>(c.question);
    msgBox.reply = static_cast<uint8_t>(c.reply);
    EXPECT_EQ(askReply("Replace it? (Y/N)", "YN"), c.result);
    EXPECT_EQ(msgBox.pendingQuestion, 0);
    EXPECT_EQ(msgBox.reply, 0);
  }
  EXPECT_TRUE(beeps.empty());
  EXPECT_EQ(keyPeek(), 'x');
}

TEST_F(AskReply, ParenthesesGiveTheLetters) {
  onRead = snapshot;
  post('b');
  // The letters come from the prompt itself: B is the second of three, and each letter has its own
  // mouse region.
  EXPECT_EQ(askParen("Which one? (A/B/C)"), 2);
  EXPECT_EQ(shownRegions, 3);
  // A file name with parentheses before the question keeps its letters out.
  post('c');
  EXPECT_EQ(askParen("The disk is full while writing a(1).txt. Retry or cancel? (R/C)"), 2);
  post('y');
  EXPECT_EQ(askReplyDefault("Sure? (Y/N)"), 1);
}

TEST_F(Boxes, FrameCornersAndEdges) {
  // The arguments are top, left, bottom, right, attribute, flags and the line style. A last
  // argument of 1 draws single lines; 0 takes the characters GCH_DOUBLE further on in the table.
  boxDraw(2, 3, 5, 10, 0x07, 0, 1);
  const uint8_t* g = scrGraphChars;
  EXPECT_EQ(cellChar(2, 3), g[GCH_TOP_LEFT]);
  EXPECT_EQ(cellChar(2, 4), g[GCH_HORZ]);
  EXPECT_EQ(cellChar(2, 10), g[GCH_TOP_RIGHT]);
  EXPECT_EQ(cellChar(3, 3), g[GCH_VERT]);
  EXPECT_EQ(cellChar(5, 3), g[GCH_BOTTOM_LEFT]);
  EXPECT_EQ(cellChar(5, 10), g[GCH_BOTTOM_RIGHT]);
  boxDraw(7, 1, 9, 4, 0x07, 0, 0);
  EXPECT_EQ(cellChar(7, 1), g[GCH_DOUBLE + GCH_TOP_LEFT]);
}

TEST_F(Boxes, OneRowClearsWithoutFrameAndFlagsThreeDrawNothing) {
  scrPutString("XXXXXXXXXX", 0x07, 4, 1);
  for (int flags : {0, 1}) {
    scrPutString("XXXXXXXXXX", 0x07, 4, 1);
    EXPECT_EQ(boxDraw(4, 2, 4, 6, 0x1E, flags, 1), 1);
    // Columns 2 to 6 are blanked, both ends included: one X stays on the left and four on the
    // right.
    EXPECT_EQ(rowText(4), "X     XXXX");
    EXPECT_EQ(cellAttr(4, 2), 0x1E);
  }
  scrPutString("XXXXXXXXXX", 0x07, 6, 1);
  scrPutString("XXXXXXXXXX", 0x07, 7, 1);
  boxDraw(6, 1, 7, 10, 0x07, 3, 1);
  EXPECT_EQ(rowText(6), "XXXXXXXXXX");
  EXPECT_EQ(rowText(7), "XXXXXXXXXX");
  EXPECT_EQ(boxDraw(1, 1, 26, 5, 0x07, 0, 1), 0);  // below the screen
  EXPECT_EQ(boxDraw(3, 5, 2, 9, 0x07, 0, 1), 0);
}

TEST_F(Boxes, JoinedBoxesMeetInTeesAndCrosses) {
  const uint8_t* g = scrGraphChars;
  // Two single boxes side by side sharing column 6.
  const uint8_t twin[] = {1, 2, 1, 6, 4, 1, 2, 6, 6, 4, 0};
  // Each box is a style byte, then top, left, width and height; a 0 ends the list. Left 1 with
  // width 6 ends in column 6, where the second box begins, and that one reaches column 11.
  boxDrawJoined(twin, 0x07, 1);
  EXPECT_EQ(cellChar(2, 6), g[GCH_TEE_TOP]);
  EXPECT_EQ(cellChar(5, 6), g[GCH_TEE_BOTTOM]);
  EXPECT_EQ(cellChar(3, 6), g[GCH_VERT]);
  EXPECT_EQ(cellChar(2, 1), g[GCH_TOP_LEFT]);
  EXPECT_EQ(cellChar(5, 11), g[GCH_BOTTOM_RIGHT]);
  // A double box crossing a single one: the crossing cells it draws last are double.
  const uint8_t cross[] = {1, 10, 10, 10, 5, 2, 8, 14, 3, 9, 0};
  // The first box covers rows 10 to 14 and columns 10 to 19, the second rows 8 to 16 and columns
  // 14 to 16. They cross in rows 10 and 14, while (10, 15) between two crossings keeps its single
  // line.
  boxDrawJoined(cross, 0x07, 0);
  EXPECT_EQ(cellChar(10, 14), g[GCH_DOUBLE + GCH_CROSS]);
  EXPECT_EQ(cellChar(14, 16), g[GCH_DOUBLE + GCH_CROSS]);
  EXPECT_EQ(cellChar(10, 15), g[GCH_HORZ]);
}
