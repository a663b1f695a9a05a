// The VT100 emulation and its VT52 mode on the headless terminal screen:
// character sets, the scrolling region with origin mode, identification,
// abandoned sequences, direct addressing and the key tables that follow the
// mode, and reset.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// ---- Beside tmux ----------------------------------------------------------------------------

// A stream of the sequences both terminals read alike, drawn with a fixed
// start: positioned words, relative moves, line and screen erases, inserted
// and deleted lines and characters, tabs, attributes, saved cursors, line
// drawing, and scrolling regions (above the 24th row, the cursor inside)
// with line feeds, index and reverse index. Nothing writes into the last
// column (the two wrap differently there) or scrolls the whole screen (the
// terminals' heights differ by the status row).
std::string besideStream(unsigned seed) {
  std::mt19937 rng(seed);
  auto n = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  auto word = [&] {
    std::string w;
    for (int i = n(1, 8); i > 0; i--) w += static_cast<char>('a' + n(0, 25));
    return w;
  };
  auto at = [&](int r, int c) { return "\033[" + std::to_string(r) + ";" + std::to_string(c) + "H"; };
  std::string s = "\033[H\033[2J";
  for (int i = 0; i < 48; i++) s += at(i % 24 + 1, n(1, 40)) + word() + " " + word();
  for (int step = 0; step < 500; step++) {
    int r = n(1, 24), c = n(1, 60);
    s += at(r, c);
    switch (n(0, 12)) {
      case 0: s += word(); break;
      case 1: s += at(n(10, 14), c) + "\033[" + std::to_string(n(1, 9)) + "ABCD"[n(0, 3)] + word(); break;
      case 2: s += "\033[" + std::to_string(n(0, 2)) + "K"; break;
      case 3: s += "\033[" + std::to_string(n(0, 1)) + "J"; break;
      case 4: s += "\033[" + std::to_string(n(1, 3)) + "LM"[n(0, 1)]; break;
      case 5: s += "\033[" + std::to_string(n(1, 9)) + "@P"[n(0, 1)]; break;
      case 6: s += at(r, 1) + std::string(static_cast<size_t>(n(1, 8)), '\t') + word(); break;
      case 7: s += "\033[" + std::to_string(n(0, 7)) + ";" + std::to_string(n(30, 37)) + "m" + word() + "\033[0m"; break;
      case 8: s += "\0337" + at(n(1, 24), n(1, 60)) + word() + "\0338" + word(); break;
      case 9: {
        s += "\033(0";
        for (int k = n(1, 12); k > 0; k--) s += "jklmnqtuvwx"[n(0, 10)];
        s += "\033(B";
        break;
      }
      case 10:
      case 11: {
        int top = n(1, 12), bottom = n(top + 1, 23);
        s += "\033[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
        s += at(n(top, bottom), n(1, 60)) + word();
        for (int k = n(1, 6); k > 0; k--) s += std::string(n(0, 1) ? "\n" : "\033D") + word() + "\r";
        s += at(top, n(1, 60));
        for (int k = n(0, 3); k > 0; k--) s += "\033M" + word() + "\r";
        s += "\033[r";
        break;
      }
      default: s += (r < 24 ? "\r\n" : "\r") + word(); break;
    }
  }
  return s;
}

// Our line-drawing characters as tmux's capture-pane gives them: the letter
// of the line-drawing set (its grid keeps the letter with the set's mark).
std::string acsRow(const std::string& row) {
  static const char from[] = "\xD9\xBF\xDA\xC0\xC5\xC4\xC3\xB4\xC1\xC2\xB3";
  static const char to[] = "jklmnqtuvwx";
  std::string out = row;
  for (char& ch : out)
    for (int i = 0; i < 11; i++)
      if (ch == from[i]) ch = to[i];
  return out;
}

std::string rightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// tmux 3.3 in an 80 x 24 window without a status row showing the stream as
// it is (no output processing on its terminal): the rows of capture-pane.
bool tmuxShows(const std::string& stream, std::vector<std::string>* rows) {
  namespace fs = std::filesystem;
  std::string dir = ::testing::TempDir() + "cmvt_tmux_" + std::to_string(getpid());
  fs::create_directories(dir);
  std::ofstream(dir + "/stream.bin", std::ios::binary) << stream;
  std::ofstream(dir + "/tmux.conf") << "set -g status off\n";
  std::string sock = "cmvt" + std::to_string(getpid());
  std::string tmux = "tmux -L " + sock + " -f " + dir + "/tmux.conf ";
  std::string start = tmux + "new-session -d -x 80 -y 24 \"stty -opost; cat " + dir +
                      "/stream.bin; touch " + dir + "/done; sleep 60\"";
  bool ok = system(start.c_str()) == 0;
  for (int i = 0; ok && i < 500 && !fs::exists(dir + "/done"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ok = ok && fs::exists(dir + "/done") && system((tmux + "capture-pane -p > " + dir + "/pane.txt").c_str()) == 0;
  if (system((tmux + "kill-server >/dev/null 2>&1").c_str()) != 0) {
  }
  std::ifstream in(dir + "/pane.txt");
  for (std::string l; ok && std::getline(in, l);) rows->push_back(rightTrimmed(l));
  fs::remove_all(dir);
  return ok;
}

TEST_F(CommVt100, GeneratedStreamsShowAsInTmux) {
  if (system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    reset();
    cmVtSetUp(3);
    cmEmuVt100Reset();
    CmScreen.top = 1;
    CmScreen.bottom = static_cast<int16_t>(CmScreen.rows - 1);
    std::string stream = besideStream(seed);
    vt(stream);
    std::vector<std::string> theirs;
    ASSERT_TRUE(tmuxShows(stream, &theirs));
    ASSERT_GE(theirs.size(), 24u);
    for (int r = 1; r <= 24; r++)
      EXPECT_EQ(acsRow(rightTrimmed(buffered(r))), theirs[static_cast<size_t>(r - 1)]) << "row " << r;
  }
}

}  // namespace cmvt100_test
