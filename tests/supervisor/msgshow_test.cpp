// The message row: errors by number in both looks, information and its
// column, the description-line indicator, beeps, and the core's reporters.
#include <gtest/gtest.h>

#include <string>

#include "btn_fixture.h"
#include "core/msg.h"
#include "core/upcall.h"
#include "platform/scr.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/mtrack.h"

namespace {
class MessageRow : public BtnScreen {};
class MessageRowModern : public BtnModern {};

std::string dumpAtRead;
int regionsAtRead;
void msgshowSnapshot(int) {
  dumpAtRead = BtnScreen::screenDump();
  int n = 0;
  for (MouseRegion* r = mtrackList; r; r = r->next) ++n;
  regionsAtRead = n;
}

// The 1-based row of a dump.
std::string dumpRow(const std::string& dump, int row) {
  size_t at = 0;
  for (int i = 1; i < row && at != std::string::npos; ++i) {
    at = dump.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return "";
  return dump.substr(at, dump.find('\n', at) - at);
}
}  // namespace

TEST_F(MessageRow, ErrorByNumberShowsOnItsOneButtonRow) {
  onRead = msgshowSnapshot;
  feed('k');
  int before = msgErrorCount;
  msgError(34932);
  EXPECT_EQ(dumpRow(dumpAtRead, 22), " That does not fit: it is too wide for the screen or too long for a line");
  EXPECT_EQ(regionsAtRead, 1);  // the row's one button
  EXPECT_EQ(cellAttr(22, 2), scrColorRoles[ROLE_STANDARD]);  // cleared again after the key
  EXPECT_EQ(rowText(22), "");
  EXPECT_EQ(msgErrorCount, before + 1);
  ASSERT_FALSE(beeps.empty());
  EXPECT_EQ(beeps.back(), 0);
  EXPECT_EQ(bstackTopEntry, nullptr);
}

TEST_F(MessageRow, DoubleQuotesBecomeApostrophesOnTheButton) {
  onRead = msgshowSnapshot;
  feed('k');
  msgErrorf("Name \"%s\" taken", "x");
  EXPECT_EQ(dumpRow(dumpAtRead, 22), " Name 'x' taken");
  EXPECT_STREQ(msgLastText, "Name \"x\" taken");
}

TEST_F(MessageRowModern, ErrorByNumberIsAskedWithoutLetters) {
  onRead = msgshowSnapshot;
  feed('k');
  keyCurrent = 555;
  msgError(34932);
  EXPECT_EQ(dumpRow(dumpAtRead, 22), "That does not fit: it is too wide for the screen or too long for a line");
  EXPECT_EQ(regionsAtRead, 0);  // a prompt without reply letters: no buttons
  EXPECT_EQ(keyCurrent, 555);   // the default key source: the key is put back
  EXPECT_EQ(rowText(22), "");
}

// A shown error leaves a result code: the message's link, or its own number
// when it links none; messages switched off count as shown. The error's text
// stays the last error after the prompt of the modern look has cleared the row.
TEST_F(MessageRowModern, AShownErrorLeavesItsNumberAsResultCodeAndItsText) {
  msgEnabled = 0;
  msgBox.link = 0;
  msgError(34932);
  EXPECT_EQ(msgBox.link, 34932);
  msgBox.link = 1234;  // a linked number stands
  msgError(34932);
  EXPECT_EQ(msgBox.link, 1234);
  msgBox.link = 0;
  msgInfo(34932);  // information leaves no code
  EXPECT_EQ(msgBox.link, 0);
  msgEnabled = 1;
  feed('k');
  msgErrorf("%s", "Out of paper");
  EXPECT_STREQ(msgLastText, "");  // the modern look's prompt cleared the row
  EXPECT_STREQ(msgLastError, "Out of paper");
}

TEST_F(MessageRow, InformationStaysAndAnswersTheColumnAfterIt) {
  scrPutString("old text on the row", 0x07, 22, 1);
  EXPECT_EQ(msgInfof("Saved %d", 12), 9);
  EXPECT_EQ(rowText(22), "Saved 12");
  scrPutString("below", 0x07, 23, 1);
  msgInfofBelow("Lower");
  EXPECT_EQ(rowText(22), "Saved 12");
  EXPECT_EQ(rowText(23), "Lower");
  EXPECT_EQ(msgInfof("next"), 5);  // the row is back in its place
  EXPECT_EQ(rowText(22), "next");
}

TEST_F(MessageRow, PreviewDropsInformationAndEndsBeforeAnError) {
  static int active, ended;
  active = 1, ended = 0;
  uiUp.previewActive = [] { return active; };
  uiUp.previewEnd = [] { ended = 1, active = 0; };
  EXPECT_EQ(msgInfof("hidden"), 0);
  EXPECT_EQ(rowText(22), "");
  feed('k');
  msgErrorf("shown");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(keyPeek(), 0xFFFF);  // the error read its key
}

TEST_F(MessageRow, SwitchedOffMessagesShowNothingAndWaitForNothing) {
  msgEnabled = 0;
  post('k');
  msgErrorf("quiet");
  EXPECT_EQ(msgInfof("quiet"), 0);
  EXPECT_EQ(keyPeek(), 'k');
  msgEnabled = 1;
  uiUp.setting = [](int i) { return i == UI_SET_MESSAGES ? 0 : 1; };
  msgErrorf("quiet");
  EXPECT_EQ(keyPeek(), 'k');
}

TEST_F(MessageRow, ErrorToneDiscardsTypeaheadEvenWithoutSound) {
  uiUp.setting = [](int i) { return i == UI_SET_SOUND ? 0 : 1; };
  post('a');
  post('b');
  ASSERT_EQ(keyPeek(), 'a');
  noiseError();
  EXPECT_TRUE(beeps.empty());
  EXPECT_EQ(keyPeek(), 0xFFFF);
}

TEST_F(MessageRow, IndicatorShowsAtTheRightEndOfTheDescriptionRow) {
  static int state;
  uiUp.recordState = [] { return state; };
  state = 0;
  msgIndicatorSet(0xFFFF);
  EXPECT_EQ(msgIndicator, 33933);
  state = 1;
  msgIndicatorSet(0xFFFF);
  EXPECT_EQ(msgIndicator, 33934);
  std::string ind = msgGetText(33934, nullptr);
  std::string row = rowText(25);
  ASSERT_GE(row.size(), ind.size());
  EXPECT_EQ(row.substr(row.size() - ind.size()), ind.substr(0, ind.find_last_not_of(' ') + 1));
}

TEST_F(MessageRow, StartUpMakesTheMessageRowTheCoresReporter) {
  feed('k');
  feed('k');
  int before = msgErrorCount;
  coreUp.errorText("Out of room (12)");
  EXPECT_STREQ(msgLastText, "Out of room (12)");
  msgGetText(0x8000 + 2999, nullptr);  // absent: reported through the message row
  EXPECT_EQ(msgErrorCount, before + 2);
}

namespace {
std::string msgshowFit(int room, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = msgFormatFit(room, format, ap);
  va_end(ap);
  return s;
}
}  // namespace

// A sentence made to fit its row: only the texts given for %s give way, cut
// in their middle, the longest first; everything else reads as vsnprintf
// writes it.
TEST(MessageFit, ValuesGiveWayAndTheSentenceStays) {
  const std::string z(300, 'Z'), path = "/home/user/a/rather/long/folder/name/" + std::string(60, 'd') + "/letter.doc";
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      // Fits already: as written, every kind of conversion.
      {msgshowFit(79, "%-5s|%3d|%c|%.2f|%lu|%x|%%|%*d|%.3s", "ab", 7, 'q', 2.5, 12ul, 255u, 4, 9, "abcdef"),
       "ab   |  7|q|2.50|12|ff|%|   9|abc"},
      // One long value: its middle goes, the sentence is whole.
      {msgshowFit(40, "%s is not in the list of devices", z.c_str()), "ZZZZ...ZZZ is not in the list of devices"},
      // The longer of two values gives way; the shorter stays.
      {msgshowFit(60, "Copy %s to %s?", path.c_str(), "b.doc"), "Copy /home/user/a/rather/l...dddddddddd/letter.doc to b.doc?"},
      // Nothing left to cut: values stop at nine characters, words are never cut.
      {msgshowFit(10, "The file %s cannot be read", path.c_str()), "The file /ho...doc cannot be read"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Shown on the message row: a 300-character value leaves the message's own
// words on the row, within the screen's width; the last error keeps the text
// as formatted.
TEST_F(MessageRow, ALongValueIsCutNotTheSentence) {
  onRead = msgshowSnapshot;
  feed('k');
  const std::string z(300, 'Z');
  msgErrorf("%s is not in the list of devices", z.c_str());
  const std::string row = dumpRow(dumpAtRead, 22);
  EXPECT_LE(row.size(), 79u) << row;
  EXPECT_EQ(row.substr(0, 4), " ZZZ");
  EXPECT_NE(row.find("...ZZZ"), std::string::npos) << row;
  EXPECT_EQ(row.substr(row.size() - 31), "Z is not in the list of devices") << row;
  EXPECT_EQ(std::string(msgLastText), z.substr(0, 131));
}
