// The VT100 emulation and its VT52 mode on the headless terminal screen:
// character sets, the scrolling region with origin mode, identification,
// abandoned sequences, direct addressing and the key tables that follow the
// mode, and reset.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "comm/ansi.h"
#include "comm/keys.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "pty_support.h"
#include "term_support.h"

namespace cmvt100_test {

class CommVt100 : public TermScreen {
 protected:
  CmSession session{};
  void SetUp() override {
    TermScreen::SetUp();
    ASSERT_EQ(cmKeysAlloc(), 1);
    cmKeysDefaults(cmKeysActive);
    CmSettings.emulation = 3;
    CmSettings.tabWidth = 8;
    ASSERT_EQ(cmVtSetUp(3), 1);
    cmKeysDefaults(&cmVt->otherKeys);
    cmEmuVt100Reset();
    CmScreen.top = 1;
    CmScreen.bottom = static_cast<int16_t>(CmScreen.rows - 1);
  }
  void TearDown() override {
    cmVtRegionSet = 0;
    cmVtRelease();
    cmKeysRelease();
    cmSession = nullptr;
    TermScreen::TearDown();
  }
  static void vt(const std::string& s) {
    for (char c : s) cmEmuVt100(static_cast<uint8_t>(c));
  }
  static std::string cells(int row, int col, int n) { return buffered(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(n)); }
};

TEST_F(CommVt100, CharacterSetsAndShifts) {
  vt("\033(0lqqk");
  EXPECT_EQ(cells(1, 1, 4), "\xDA\xC4\xC4\xBF");
  // G1 is UK: SO picks it, SI goes back to G0's line drawing.
  vt("\r\n\033)A\x0e#\x0fq");
  EXPECT_EQ(cells(2, 1, 2), "\x9C\xC4");
  // In VT52 mode SO and SI change nothing; F and G pick graphics and ASCII.
  vt("\033(B\033[?2l\x0eq\033Fq\033Gq");
  EXPECT_EQ(cells(2, 3, 3), "q\xC4q");
}

TEST_F(CommVt100, TheRegionWithOriginModeScrollsOnlyItsRows) {
  int last = CmScreen.rows - 1;
  for (int r = 1; r <= last; r++) {
    moveTo(r, 1);
    write("row" + std::to_string(r));
  }
  vt("\033[5;20r\033[?6h");
  EXPECT_EQ(CmSettings.curRow, 5);
  EXPECT_EQ(cmVt->regionTop, 5);
  vt("\033[16;1H");  // origin mode: row 16 of the region is row 20
  EXPECT_EQ(CmSettings.curRow, 20);
  vt("\n");
  EXPECT_EQ(buffered(4), "row4");
  EXPECT_EQ(buffered(5), "row6");
  EXPECT_EQ(buffered(19), "row20");
  EXPECT_EQ(buffered(20), "");
  EXPECT_EQ(buffered(21), "row21");
  // The whole terminal clears the region; an upside-down one is ignored.
  vt("\033[20;5r");
  EXPECT_EQ(cmVt->regionTop, 5);
  vt("\033[1;" + std::to_string(last) + "r");
  EXPECT_EQ(cmVt->regionTop, 0);
  EXPECT_EQ(cmVtRegionSet, 0);
}

TEST_F(CommVt100, IdentificationAndAbandonedSequences) {
  PtyLine line;
  ASSERT_GE(line.master, 0);
  cmSession = &session;
  session.direct = 1;
  ASSERT_EQ(cmPortOpen(0), 1);
  vt("\033Z");
  EXPECT_EQ(line.receive(5), "\033[?6c");
  cmTerm.printFlags = 2;  // printer controller: no answer
  vt("\033Z");
  EXPECT_EQ(line.receive(1, 100), "");
  cmTerm.printFlags = 0;
  vt("\033[?2l\033Z");
  EXPECT_EQ(line.receive(3), "\033/Z");
  cmPortClose();
  cmPortFreeRing();
  // CAN inside a sequence shows the checker cell and the rest is text.
  vt("\033<\033[1;1H\033[3\x18" "2J");
  EXPECT_EQ(cells(1, 1, 3), "\xB0" "2J");
}

TEST_F(CommVt100, Vt52AddressingAndTheKeyTablesFollowTheMode) {
  cmKeysActive->kd_entries[5].len = 1;
  cmKeysActive->kd_entries[5].text = static_cast<uint8_t*>(malloc(1));
  cmKeysActive->kd_entries[5].text[0] = 'a';
  vt("\033[?2l");
  EXPECT_EQ(cmVt->ansiMode, 0);
  EXPECT_EQ(CmSettings.emulation, 4);
  EXPECT_EQ(cmKeysActive->kd_entries[5].len, 0) << "the VT52 table is in use";
  vt(std::string("\033Y") + static_cast<char>(32 + 5) + static_cast<char>(32 + 10));
  EXPECT_EQ(CmSettings.curRow, 6);
  EXPECT_EQ(CmSettings.curCol, 11);
  // ESC cancels a pending address.
  vt("\033Y\033x");
  EXPECT_EQ(CmSettings.curRow, 6);
  vt("\033<");
  EXPECT_EQ(cmVt->ansiMode, 1);
  EXPECT_EQ(CmSettings.emulation, 3);
  EXPECT_EQ(cmKeysActive->kd_entries[5].len, 1);
}

TEST_F(CommVt100, ResetAndSavedCursor) {
  vt("\033[3;7H\033[1m\0337\033[10;1H\033[0m\0338");
  EXPECT_EQ(CmSettings.curRow, 3);
  EXPECT_EQ(CmSettings.curCol, 7);
  EXPECT_TRUE(CmScreen.attrFlags & CM_BOLD);
  cmVt->defAutoWrap = 0;
  vt("x\033[4;10r\033[?6h\033(0\033c");
  EXPECT_EQ(cmVt->regionTop, 0);
  EXPECT_EQ(cmVt->originMode, 0);
  EXPECT_EQ(cmVt->charset, 0);
  EXPECT_EQ(CmSettings.autoWrap, 0);
  EXPECT_EQ(CmSettings.curRow, 1);
  EXPECT_EQ(CmSettings.curCol, 1);
  EXPECT_EQ(buffered(3), "");
  EXPECT_EQ(CmScreen.bottom, CmScreen.rows - 1);
}

}  // namespace cmvt100_test
