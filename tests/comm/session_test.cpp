// The running session over a pseudo-terminal: keys going out through the
// terminal loop, received bytes with the answerback, NULs and the voice
// marker, the dispatcher's codes for local and remote users, the colour
// command, the connect clock, the settings sheet's checks and the line
// settings a settings record puts on the port.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "comm/ansi.h"
#include "comm/keys.h"
#include "comm/vt.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/chartab.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/res.h"
#include "host/serial.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pfdebug.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "platform/cells.h"
#include "pty_support.h"
#include "term_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/headless_screen.h"
#include "tests/common/shared_overlay.h"
#include "tests/common/test_clock.h"
#include "widgets/optlist.h"

namespace {

std::vector<std::string> compiled;  // command lines the loop compiled
int compileRecord(const char* text, uint8_t*, int) {
  compiled.push_back(text);
  return 0;
}
int procRunning = 0;
int running() { return procRunning; }

// The loop ends at the first wait with nothing to do.
int stopAtWait(int) { return 1; }

std::string text(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

class CommSession : public ::testing::Test {
 protected:
  PtyLine line;
  CmSession session{};
  CmDefaults saved = CmSettings;
  SuperUpcalls savedUp = superUp;
  Overlay texts{};

  void SetUp() override {
    ASSERT_GE(line.master, 0);
    // The module's own texts and the option lists' case map.
    ASSERT_TRUE(ovOpen(&texts, KORVE_BUILD_ROOT "/zqsys/kvcomm.qov"));
    ASSERT_EQ(ovLoad(&texts, 1), 1);
    ovSetModule(&texts);
    if (!chrLowerMap) {
      ASSERT_GT(resLoad(&chrLowerMap, (std::string(KORVE_BUILD_ROOT) + "/resource/kp_res.qrf").c_str(), 9), 0);
    }
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    ASSERT_EQ(cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols), 1);
    CmScreen.termColour = CmScreen.textColour = 0x07;
    CmScreen.screenBottom = static_cast<int16_t>(scrScreenRows);  // the status row, as in the terminal state
    CmSettings.displayOff = 0;
    CmSettings.autoWrap = 1;
    cmTerm = CmTermFlags{};
    cmEmuAnsiReset();
    cmTabsSet(8);
    session.direct = 1;
    cmSession = &session;
    hostSerialTcsetattr = ptyRecordSetattr;
    ASSERT_EQ(cmPortOpen(0), 1);
    cmEmuHook = cmEmuAnsi;
    cmLoopWaitHook = stopAtWait;
    compiled.clear();
    procRunning = 0;
    superUp.cmdCompile = compileRecord;
    superUp.pfRunning = running;
    msgEnabled = 0;
  }
  void TearDown() override {
    cmPortClose();
    cmPortFreeRing();
    cmSession = nullptr;
    cmScrFree();
    cmSessionReset();
    cmEmuHook = cmEmuTty;
    cmEcho = 0;
    cmRemoteActive = 0;
    cmAccess = 0;
    cmHostMode = 0;
    cmKeyMenu = CM_KEY_MENU;
    cmKeyCommand = CM_KEY_COMMAND;
    cmKeyBreak = CM_KEY_BREAK;
    cmLoopWaitHook = [](int) { return 0; };
    cmSpeedIndex = 6, cmDataBits = 8, cmParityCode = 0, cmStopCode = 1;
    hostSerialSeamReset();
    superUp = savedUp;
    msgEnabled = 1;
    cmdCursor = nullptr;
    CmSettings = saved;
    keyQueueClear();
    headlessScreenClose();
    ovSetModule(nullptr);
    ovFree(&texts);
  }

  // Sends text from the far end and waits until all of it can be read (a
  // loaded machine passes it on late, and in pieces).
  void arrive(const std::string& bytes) {
    line.send(bytes);
    int ready = 0;
    for (int i = 0; i < 1500 && ready < static_cast<int>(bytes.size()); ++i) {
      if (ioctl(cmPortFd(), FIONREAD, &ready) != 0) ready = 0;
      if (ready < static_cast<int>(bytes.size())) usleep(20000);
    }
    ASSERT_GE(ready, static_cast<int>(bytes.size()));
  }
  static std::string shown(int row) { return termShownRow(row); }
  // Runs a compiled command from the given bytes.
  static int run(int code, std::vector<uint8_t> stream) {
    stream.push_back(0);
    cmdCursor = stream.data();
    int r = cmDispatch(code);
    cmdCursor = nullptr;
    return r;
  }
};

// ---- Keys to the line ------------------------------------------------------------------

TEST_F(CommSession, KeysGoToTheLineAsBytes) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int newLineMode;
    std::string sent;
  } cases[] = {
      {"letters and Enter", {'a', 'b', 'c', 749}, 0, "abc\r"},
      {"Enter in new-line mode", {749}, 1, "\r\n"},
      {"an undefined F1 sends nothing", {315, 'x'}, 0, "x"},
      {"an undefined Home sends nothing", {327, 'y'}, 0, "y"},
      {"Ctrl+A and Escape's neighbour Ctrl+Z", {737, 762}, 0, "\x01\x1a"},
  };
  for (const Case& c : cases) {
    cmTerm.newLineMode = static_cast<int16_t>(c.newLineMode);
    for (int k : c.keys) headlessTypeKey(k);
    EXPECT_EQ(cmTerminalLoop(), 3) << c.name;
    EXPECT_EQ(line.receive(c.sent.size()), c.sent) << c.name;
  }
}

TEST_F(CommSession, TheSpecialKeysEndTheLoop) {
  headlessTypeKey(CM_KEY_MENU);
  EXPECT_EQ(cmTerminalLoop(), 2);
  headlessTypeKey(CM_KEY_COMMAND);
  headlessTypeKey('q');
  EXPECT_EQ(cmTerminalLoop(), 3);
  EXPECT_EQ(keyGet(), 'q');  // keys after it stay for command mode
  // A key that command mode handles goes back to it unsent.
  headlessTypeKey(286);
  EXPECT_EQ(cmTerminalLoop(), 3);
  EXPECT_EQ(keyGet(), 286);
  EXPECT_EQ(line.receive(1, 100), "");
}

// ---- Bytes from the line ---------------------------------------------------------------

TEST_F(CommSession, ReceivedBytesAnswerbackNulAndVoiceMarker) {
  struct Case {
    const char* name;
    const char* answerback;
    std::string arrives;
    std::string row1;
    std::string sent;
    size_t commands;
  } cases[] = {
      {"text", "", "hello", "hello", "", 0},
      {"ENQ with no answerback", "", "a\x05z", "az", "", 0},
      {"ENQ with an answerback", "ab", "\x05", "", "ab\r", 0},
      {"a NUL never shows", "", std::string("a\0b", 3), "ab", "", 0},
      {"the voice marker", "", "x\x1e\x1fVOICE\x1f\x1e", "x", "", 1},
      {"a broken marker", "", "x\x1e\x1fVOQz", "xz", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols);
    CmScreen.screenBottom = static_cast<int16_t>(scrScreenRows);
    cmScrRepaint();
    compiled.clear();
    std::strcpy(cmAnswerback, c.answerback);
    ASSERT_NO_FATAL_FAILURE(arrive(c.arrives));
    cmTerminalLoop();
    EXPECT_EQ(shown(1), c.row1);
    EXPECT_EQ(line.receive(c.sent.size(), c.sent.empty() ? 50 : 500), c.sent);
    ASSERT_EQ(compiled.size(), c.commands);
    if (c.commands) {
      EXPECT_EQ(compiled[0], text(CM_MSG_VOICE_COMMAND));
    }
  }
}

// A burst that scrolls and clears is drawn once at its end: what shows is
// what the buffer holds.
TEST_F(CommSession, ABurstIsShownAsTheBufferHoldsIt) {
  cmScrRepaint();
  std::string burst;
  for (int i = 1; i <= 40; i++) burst += "line " + std::to_string(i) + "\r\n";
  burst += "\033[2J\033[H";
  for (int i = 1; i <= 30; i++) burst += "\033[3" + std::to_string(i % 8) + "mrow " + std::to_string(i) + "\r\n";
  ASSERT_NO_FATAL_FAILURE(arrive(burst));
  cmTerminalLoop();
  EXPECT_EQ(CmSettings.displayOff, 0);
  for (int row = 1; row < CmScreen.rows; row++) {
    std::string buffered = CmScreen.rowText[row];
    EXPECT_EQ(shown(row), buffered.substr(0, buffered.find_last_not_of(' ') + 1)) << row;
  }
  EXPECT_EQ(shown(CmScreen.rows - 2), "row 30");
}

// A NUL counts as no byte: a burst with NULs in it is one burst, taken in
// one pass and drawn once, like the same burst without them.
TEST_F(CommSession, NulsDoNotBreakABurst) {
  std::string plain, withNuls;
  for (int i = 0; i < 1000; i++) {
    plain += static_cast<char>('a' + i % 26);
    withNuls += static_cast<char>('a' + i % 26);
    withNuls += '\0';
  }
  static int waits;
  cmLoopWaitHook = [](int) { return ++waits, 1; };
  long painted[3];  // a first pass, then the two measured ones
  for (int i = 0; i < 3; i++) {
    cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols);
    CmScreen.screenBottom = static_cast<int16_t>(scrScreenRows);
    cmScrRepaint();
    ASSERT_NO_FATAL_FAILURE(arrive(i == 2 ? withNuls : plain));
    long before = gioRunsPainted;
    waits = 0;
    cmTerminalLoop();
    painted[i] = gioRunsPainted - before;
    EXPECT_EQ(shown(1), plain.substr(0, static_cast<size_t>(scrScreenCols)));
    EXPECT_EQ(waits, 1);
  }
  EXPECT_EQ(painted[2], painted[1]);
}

// What the terminal holds after a stream: every row's text and cell looks,
// the cursor and the modes the bytes can change.
struct TermState {
  std::vector<std::string> text;
  std::vector<std::vector<int>> looks;
  int row = 0, col = 0, wrapPending = 0, textColour = 0, attrFlags = 0;
  bool operator==(const TermState&) const = default;
};

TermState termState() {
  TermState t;
  for (int r = 1; r <= CmScreen.rows; r++) {
    t.text.push_back(CmScreen.rowText[r]);
    std::vector<int> looks;
    for (size_t i = 0; i < t.text.back().size(); i++)
      looks.push_back(CmScreen.rowCells[r][i].colour << 8 | CmScreen.rowCells[r][i].style);
    t.looks.push_back(looks);
  }
  t.row = CmSettings.curRow;
  t.col = CmSettings.curCol;
  t.wrapPending = CmScreen.wrapPending;
  t.textColour = CmScreen.textColour;
  t.attrFlags = CmScreen.attrFlags;
  return t;
}

// A stream from a fixed start: words and long runs of printable bytes (some
// with NULs inside), line ends, backspaces and tabs, bytes above 126, runs
// of bytes of all eight bits, colours and styles, cursor places anywhere on
// the screen, erases and insert mode switched on and off; with print, the
// far end's print requests (screen prints, the printer controller on and
// off) too.
std::string mixedStream(unsigned start, size_t size, bool vt = false, bool print = false) {
  std::mt19937 rng(start);
  auto n = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  std::string s;
  while (s.size() < size) {
    const int pick = n(0, print ? 16 : vt ? 14 : 12);
    switch (print && pick >= 15 ? 15 + n(0, 3) : vt || pick < 13 ? pick : n(0, 12)) {
      case 15: s += "\033[5i"; break;
      case 16: s += "\033[4i"; break;
      case 17: s += "\033[i"; break;
      case 18: s += "\033[0i"; break;
      // Bytes of all eight bits (but 30, which the loop reads as the start
      // of a voice command), and for a VT100 the character sets changed by
      // designation and by shifting.
      case 12:
        for (int k = n(1, 60); k > 0; k--) {
          const int b = n(0, 3) ? n(160, 254) : n(1, 255);
          s += static_cast<char>(b == 30 ? 31 : b);
        }
        break;
      case 13: s += std::string("\033(") + "0BA"[n(0, 2)]; break;
      case 14: s += n(0, 1) ? "\016" : "\017"; break;
      case 0:
      case 1:
      case 2:
        for (int k = n(1, 190); k > 0; k--) s += static_cast<char>(n(32, 126));
        break;
      case 3:
        for (int k = n(1, 40); k > 0; k--) {
          s += static_cast<char>(n(32, 126));
          if (n(0, 2) == 0) s.append(static_cast<size_t>(n(1, 3)), '\0');
        }
        break;
      case 4: s += n(0, 1) ? "\r\n" : "\n"; break;
      case 5: s += std::string(1, "\b\t\r"[n(0, 2)]); break;
      case 6: s += static_cast<char>(n(128, 255)); break;
      case 7: s += "\033[" + std::to_string(n(0, 5)) + ";3" + std::to_string(n(0, 7)) + "m"; break;
      case 8: s += "\033[" + std::to_string(n(1, 26)) + ";" + std::to_string(n(1, 82)) + "H"; break;
      case 9: s += "\033[" + std::to_string(n(0, 2)) + "JK"[n(0, 1)]; break;
      case 10: s += n(0, 1) ? "\033[4h" : "\033[4l"; break;
      default: s += "\033[" + std::to_string(n(1, 9)) + "ABCD"[n(0, 3)]; break;
    }
  }
  return s;
}

std::string tapped;
void tapRecord(uint8_t b) { tapped += static_cast<char>(b); }

// What the terminal's print calls got: the jobs' text, "<open>" and
// "<close>" where jobs opened and closed.
std::string jobsPrinted;
void printCollect() {
  cmPrintUp.jobOpenText = [] { return jobsPrinted += "<open>", 0; };
  cmPrintUp.jobClose = [] { jobsPrinted += "<close>"; };
  cmPrintUp.textOut = [](const char* t) { return jobsPrinted += t, 1; };
  cmPrintUp.charOut = [](int c) { return jobsPrinted += static_cast<char>(c), 1; };
}

// Received bytes in bursts through the terminal loop leave the terminal as
// the same bytes handed one by one to cmReceiveChar do: the loop hands the
// printable bytes it finds waiting to the emulation as runs, so margins,
// owed wraps, insert mode, the filters, what is recorded and what is printed
// must come out alike. Bursts end anywhere, inside a sequence or a run.
TEST_F(CommSession, RunsOfReceivedTextShowAsByteByByte) {
  static const uint16_t noE[16] = {0, 0, 0, 0, 0, 0, 0x0400, 0x0400};  // the letters e and u
  struct Case {
    const char* name;
    int left, right, autoWrap, sevenBit, rxFilter, capFilter, tap;
    int vt = 0;     // 3: a VT100, 4: a VT52
    int print = 0;  // print requests in the stream
  } cases[] = {
      {"the whole width", 1, 0, 1, 0, 0, 0, 0},
      {"without auto-wrap", 1, 0, 0, 0, 0, 0, 0},
      {"margins 5 to 60", 5, 60, 1, 0, 0, 0, 0},
      {"margins without auto-wrap", 3, 40, 0, 0, 0, 0, 0},
      {"seven bits and a receive filter", 1, 0, 1, 1, 1, 0, 0},
      {"recorded", 1, 0, 1, 0, 0, 0, 1},
      {"recorded through a capture filter", 1, 0, 1, 0, 0, 1, 1},
      {"a VT100", 1, 0, 1, 0, 0, 0, 1, 3},
      {"a VT100 without auto-wrap and with a receive filter", 1, 0, 0, 0, 1, 0, 0, 3},
      {"a VT52", 1, 0, 1, 0, 0, 0, 1, 4},
      {"printing", 1, 0, 1, 0, 0, 0, 1, 0, 1},
      {"printing seven bits", 1, 0, 1, 1, 0, 0, 0, 0, 1},
      {"printing through a receive filter", 1, 0, 1, 0, 1, 0, 0, 0, 1},
      {"a VT100 printing", 1, 0, 1, 0, 0, 0, 1, 3, 1},
  };
  ASSERT_EQ(cmKeysAlloc(), 1);
  cmKeysDefaults(cmKeysActive);
  for (const Case& c : cases) {
    for (unsigned start : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.name) + ", stream " + std::to_string(start));
      const std::string stream = mixedStream(start, 6000, c.vt != 0, c.print != 0);
      TermState states[2];
      std::string records[2], prints[2];
      for (int way = 0; way < 2; way++) {
        cmScrAlloc(scrScreenRows, scrScreenCols, 1, c.left, c.right ? c.right : scrScreenCols);
        CmScreen.screenBottom = static_cast<int16_t>(scrScreenRows);
        CmScreen.termColour = CmScreen.textColour = 0x07;
        CmScreen.attrFlags = 0;
        CmScreen.insertMode = 0;
        CmSettings.autoWrap = static_cast<int16_t>(c.autoWrap);
        cmTerm = CmTermFlags{};
        cmTerm.sevenBit = static_cast<int16_t>(c.sevenBit);
        cmTerm.rxFilterOn = static_cast<int16_t>(c.rxFilter);
        std::memcpy(cmTerm.rxFilter, noE, sizeof noE);
        cmCapFilterOn = static_cast<int16_t>(c.capFilter);
        std::memcpy(cmCapFilter, noE, sizeof noE);
        cmEmuAnsiReset();
        if (c.vt) {
          CmSettings.emulation = static_cast<int16_t>(c.vt);
          ASSERT_EQ(cmVtSetUp(c.vt), 1);
          cmKeysDefaults(&cmVt->otherKeys);
          cmVt->ansiMode = c.vt == 3;
          cmEmuVt100Reset();
          cmEmuHook = cmEmuVt100;
        }
        cmRecordReset();
        tapped.clear();
        cmRecordTap = c.tap ? tapRecord : nullptr;
        jobsPrinted.clear();
        cmPrintUpcallsReset();
        if (c.print) printCollect();
        cmScrRepaint();
        if (way == 0) {
          for (char b : stream)
            if (b != 0) cmReceiveChar(static_cast<uint8_t>(b));
        } else {
          // Bursts of 1 to 1,500 bytes, each taken by one run of the loop.
          std::mt19937 cut(start);
          for (size_t at = 0; at < stream.size();) {
            size_t len = std::min<size_t>(1 + cut() % 1500, stream.size() - at);
            ASSERT_NO_FATAL_FAILURE(arrive(stream.substr(at, len)));
            cmTerminalLoop();
            at += len;
          }
          for (int row = 1; row < CmScreen.rows; row++) {
            std::string buffered = CmScreen.rowText[row];
            EXPECT_EQ(shown(row), buffered.substr(0, buffered.find_last_not_of(' ') + 1)) << "row " << row;
          }
        }
        states[way] = termState();
        records[way] = tapped;
        cmPrintFlush();
        prints[way] = jobsPrinted;
        if (c.vt) {
          cmVtRelease();
          cmEmuHook = cmEmuAnsi;
          CmSettings.emulation = 2;
        }
      }
      cmRecordTap = nullptr;
      cmCapFilterOn = 0;
      std::memset(cmCapFilter, 0, sizeof cmCapFilter);
      EXPECT_EQ(states[1].text, states[0].text);
      EXPECT_TRUE(states[1] == states[0]) << "cursor " << states[1].row << "," << states[1].col << " against "
                                          << states[0].row << "," << states[0].col;
      EXPECT_EQ(records[1], records[0]);
      if (c.tap) {
        EXPECT_GT(records[0].size(), 3000u);
      }
      EXPECT_EQ(prints[1], prints[0]);
      if (c.print) {
        EXPECT_GT(prints[0].size(), 1000u);
      }
    }
  }
  cmPrintUpcallsReset();
  cmKeysRelease();
}

// When the far end hangs up (the other side of the pseudo-terminal closes)
// the line counts as without carrier, a direct one too: the loop stops
// watching it, waits on keys and the clock only, sends typed keys nowhere,
// and the clock field shows the line's message.
TEST_F(CommSession, AHungUpLineIsNoLongerWatched) {
  CmScreen.screenBottom = static_cast<int16_t>(scrScreenRows);
  cmClockLast = -1;
  ASSERT_NO_FATAL_FAILURE(arrive("bye"));
  cmTerminalLoop();
  close(line.master);
  line.master = -1;
  static int fdAtWait, carrierAtWait;
  cmLoopWaitHook = [](int) {
    fdAtWait = cmPortFd();
    carrierAtWait = cmCarrier();
    return 1;
  };
  fdAtWait = carrierAtWait = 99;
  cmTerminalLoop();
  EXPECT_EQ(shown(1), "bye");
  EXPECT_EQ(cmPortHungUp(), 1);
  EXPECT_EQ(fdAtWait, -1);
  EXPECT_EQ(carrierAtWait, 0);
  std::string row = shown(scrScreenRows);
  ASSERT_GE(row.size(), 73u);
  EXPECT_EQ(row.substr(72), text(CM_MSG_NO_CARRIER));
  // A typed key goes nowhere and does not hold the loop.
  headlessTypeKey('x');
  EXPECT_EQ(cmTerminalLoop(), 3);
  EXPECT_EQ(cmPutByte('x'), 0);
  // Opening the port again takes the line afresh.
  cmPortClose();
  EXPECT_EQ(cmPortHungUp(), 0);
}

TEST_F(CommSession, EchoSendsReceivedBytesBack) {
  cmEcho = 1;
  ASSERT_NO_FATAL_FAILURE(arrive("ok"));
  cmTerminalLoop();
  EXPECT_EQ(shown(1), "ok");
  EXPECT_EQ(line.receive(2), "ok");
}

// ---- The dispatcher ----------------------------------------------------------------------

TEST_F(CommSession, CodesWithoutACommandDoNothing) {
  for (int code : {41, 42, 43, 44, 45, 46, 48, 100, 239, 242, 300}) {
    int errors = msgErrorCount;
    int16_t echo = cmEcho;
    run(code, {1, 1, 1});
    EXPECT_EQ(msgErrorCount, errors) << code;
    EXPECT_EQ(cmEcho, echo) << code;
  }
  EXPECT_EQ(line.receive(1, 100), "");
  // The echo command does change the echo.
  run(37, {1});
  EXPECT_EQ(cmEcho, 1);
  run(37, {0});
  EXPECT_EQ(cmEcho, 0);
}

// 47 runs the procedure of the user's own menu word with the start-up
// procedures' flag, and asks for a repaint.
TEST_F(CommSession, TheMenuWordProcedureRunsWithItsFlag) {
  static int ranWith;
  ranWith = -1;
  void (*saved)(int) = mnuUp.runMenuEntryProc;
  int savedFlag = ftiOpts.procFlag;
  mnuUp.runMenuEntryProc = [](int flag) { ranWith = flag; };
  ftiOpts.procFlag = 1;
  superRepaint = 0;
  run(47, {});
  EXPECT_EQ(ranWith, 1);
  EXPECT_EQ(superRepaint, 1);
  mnuUp.runMenuEntryProc = saved;
  ftiOpts.procFlag = savedFlag;
  superRepaint = 0;
}

TEST_F(CommSession, TheProcedureOnlyCommandOutsideAProcedureIsAnError) {
  int errors = msgErrorCount;
  run(33, {});
  EXPECT_EQ(msgErrorCount, errors + 1);
  procRunning = 1;
  run(33, {});
  EXPECT_EQ(msgErrorCount, errors + 1);
}

TEST_F(CommSession, ARemoteUserWithoutALogInGetsNoFiles) {
  cmRemoteActive = 1;
  cmAccess = 0;
  run(43, {0});
  std::string want = text(CM_MSG_NO_ACCESS) + "\r\n";
  EXPECT_EQ(line.receive(want.size()), want);
  // The direct line gives no access of its own: the flags stay as they were.
  EXPECT_EQ(cmAccess, 0);
}

TEST_F(CommSession, TheSendCommandSendsItsTextOrAReturn) {
  std::vector<uint8_t> withText = {1, CP_TEXT, 'h', 'i', 0};
  run(29, withText);
  EXPECT_EQ(line.receive(2), "hi");
  run(29, {0});
  EXPECT_EQ(line.receive(1), "\r");
}

TEST_F(CommSession, ColourCommand) {
  struct Case {
    int item;
    std::vector<int> values;
    uint16_t term, panel, frame, value;
    int errors;
  } cases[] = {
      {3, {1, 14}, 0x1E, 0x70, 0x7F, 0x71, 0},   // the terminal: background and foreground
      {2, {4, 15}, 0x07, 0x4F, 0x4F, 0x41, 0},   // panels: frame and values take the background
      {0, {2}, 0x07, 0x70, 0x72, 0x71, 0},       // frames: the panel's background
      {3, {1, 16}, 0x07, 0x70, 0x7F, 0x71, 1},   // 16 is no colour: nothing changes
      {2, {-1, 3}, 0x07, 0x70, 0x7F, 0x71, 1},
  };
  for (const Case& c : cases) {
    CmScreen.termColour = CmScreen.textColour = 0x07;
    CmScreen.panelColour = 0x70;
    CmScreen.frameColour = 0x7F;
    CmScreen.valueColour = 0x71;
    std::vector<uint8_t> stream = {static_cast<uint8_t>(c.item)};
    for (int v : c.values) {
      stream.push_back(CP_INT);
      stream.push_back(static_cast<uint8_t>(v & 0xFF));
      stream.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    int errors = msgErrorCount;
    run(35, stream);
    EXPECT_EQ(msgErrorCount - errors, c.errors) << c.item;
    EXPECT_EQ(CmScreen.termColour, c.term) << c.item;
    EXPECT_EQ(CmScreen.textColour, c.term) << c.item;
    EXPECT_EQ(CmScreen.panelColour, c.panel) << c.item;
    EXPECT_EQ(CmScreen.frameColour, c.frame) << c.item;
    EXPECT_EQ(CmScreen.valueColour, c.value) << c.item;
  }
}

// Leaving the module with a recording of the procedure recorder running
// finishes the recording: the procedure-file command runs once, with the
// module-quit flag up for the call.
TEST_F(CommSession, LeavingEndsARecording) {
  static int runs, quitSeen;
  runs = 0;
  quitSeen = -1;
  void (*fileCommand)() = mnuUp.pfFileCommand;
  superUp.pfRecording = [] { return 1; };
  mnuUp.pfFileCommand = [] {
    ++runs;
    quitSeen = superQuit;
  };
  cmSession = static_cast<CmSession*>(memAllocZero(sizeof(CmSession)));
  cmSession->direct = 1;
  superQuit = 0;
  cmLeave();
  mnuUp.pfFileCommand = fileCommand;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(quitSeen, 1);
  EXPECT_EQ(superQuit, 0);
  EXPECT_EQ(cmSession, nullptr);
  EXPECT_EQ(cmPortIsOpen(), 0);
}

// With a procedure paused for the user, code 14 only ends the pause and 18
// (the tutorial) is refused with 35133; without a pause 14 runs its procedure
// and 18 looks for the tutorial.
TEST_F(CommSession, APausedProcedureChangesCodes14And18) {
  static std::vector<std::string> ran;
  ran.clear();
  superUp.pfRunProcedure = [](const char* name, int) {
    ran.push_back(name);
    return 1;
  };
  // A procedure name is taken as it stands.
  auto buildFileName = cmdHooks.buildFileName;
  cmdHooks.buildFileName = [](const char* text, int, const char*, void* rec) {
    strCopyBounded(static_cast<FileRec*>(rec)->path, sizeof static_cast<FileRec*>(rec)->path, text);
    return 1;
  };
  Overlay* shared = testSharedOverlayOpen();
  ASSERT_NE(shared, nullptr);
  std::vector<uint8_t> name = {CP_TEXT, 'g', 'o', 0, 0};
  pfPaused = 1;
  run(14, name);
  EXPECT_EQ(pfPaused, 0);
  EXPECT_TRUE(ran.empty());
  pfPaused = 1;
  int errors = msgErrorCount;
  run(18, {});
  EXPECT_EQ(msgErrorCount, errors + 1);
  EXPECT_STREQ(msgLastText, msgGetText(35133, nullptr));
  EXPECT_EQ(pfPaused, 1);
  pfPaused = 0;
  run(14, name);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NE(ran[0].find("go"), std::string::npos);
  run(18, {});
  EXPECT_EQ(msgErrorCount, errors + 2);
  EXPECT_STRNE(msgLastText, msgGetText(35133, nullptr));
  EXPECT_STRNE(msgLastText, "");
  cmdHooks.buildFileName = buildFileName;
  testSharedOverlayClose(&shared);
}

// The status screen names the port from one formatted text: port n is
// "COM" and n + 1, for every port.
TEST_F(CommSession, ThePortLabelNamesEveryPort) {
  int32_t layout[LAY_COUNT];
  std::copy(ScreenLayout, ScreenLayout + LAY_COUNT, layout);
  ScreenLayout[LAY_FIRST_ROW] = 1, ScreenLayout[LAY_LAST_ROW] = 21;
  ScreenLayout[LAY_FIRST_COL] = 1, ScreenLayout[LAY_LAST_COL] = 80;
  for (int port : {0, 3, 4, 8, 11}) {
    session.portNumber = static_cast<uint16_t>(port);
    cmStatusDraw();
    std::string label = "COM" + std::to_string(port + 1);
    EXPECT_EQ(shown(12).substr(18, label.size() + 1), label + " ") << shown(12);
  }
  std::copy(layout, layout + LAY_COUNT, ScreenLayout);
}

// ---- The connect clock ----------------------------------------------------------------

TEST_F(CommSession, TheConnectClockRunsPastMidnight) {
  TestClock clock(2026, 3, 14, 23, 59, 50);
  cmClockStart();
  TestClock::advance(20000);
  char shownTime[16];
  cmClockNow(shownTime, sizeof shownTime);
  EXPECT_STREQ(shownTime, " 0:00:20");
  struct Case {
    int h0, m0, s0, h1, m1, s1;
    const char* want;
  } cases[] = {
      {10, 0, 0, 12, 34, 56, " 2:34:56"},
      {10, 59, 59, 11, 0, 0, " 0:00:01"},
      {23, 30, 0, 1, 15, 30, " 1:45:30"},
      {8, 0, 0, 8, 0, 0, " 0:00:00"},
  };
  for (const Case& c : cases) {
    cmClockElapsed(c.h0, c.m0, c.s0, c.h1, c.m1, c.s1, shownTime, sizeof shownTime);
    EXPECT_STREQ(shownTime, c.want);
  }
}

TEST_F(CommSession, TheDirectLineShowsItsClockText) {
  CmScreen.screenBottom = static_cast<int16_t>(scrScreenRows);
  cmClockLast = -1;
  cmClockShow();
  std::string row = shown(scrScreenRows);
  ASSERT_GE(row.size(), 73u);
  EXPECT_EQ(row.substr(72), text(CM_MSG_DIRECT_CLOCK));
  EXPECT_FALSE(text(CM_MSG_DIRECT_CLOCK).empty());
  EXPECT_EQ(cmClockLast, CM_MSG_DIRECT_CLOCK);
}

// ---- Settings -----------------------------------------------------------------------------

// The installed settings sheet with some choices changed.
OptRec* sheet(std::initializer_list<std::pair<int, int>> choices) {
  FileRec f{};
  f.handle = -1;
  OptRec* list = optListLoad(KORVE_BUILD_ROOT "/zqsys/cmsetup.def", &f, 1, FM_READ_SHARED);
  if (f.flags & FILE_OPEN) fileClose(&f);
  if (!list) return nullptr;
  for (auto [key, value] : choices) {
    OptRec* r = optFind(list, key);
    if (r) r->opt_value = static_cast<int16_t>(value);
  }
  return list;
}

// The list written into a new file at path.
void writeList(OptRec* list, const std::string& path) {
  FileRec out{};
  out.handle = -1;
  ASSERT_TRUE(fileBuildName(path.c_str(), 0, nullptr, &out));
  ASSERT_EQ(fileCreate(&out), 1);
  ASSERT_EQ(optListWrite(list, &out), 1);
  fileClose(&out);
}

// The three text switches give tab expansion (1), a blank on empty lines
// (2) and line-feed stripping (4); the waits are choices in the sheet
// (none, echo, key, prompt, then pauses in tenths) and plain numbers in a
// file of the older form, and go back into the sheet as they came.
TEST_F(CommSession, TheTransferOptionsMeanWhatTheirLabelsSay) {
  struct Case {
    std::initializer_list<std::pair<int, int>> choices;
    int16_t flags, lineWait, charWait;
  } cases[] = {
      {{}, 0, 0, 0},
      {{{33, 1}}, 1, 0, 0},
      {{{34, 1}}, 2, 0, 0},
      {{{35, 1}}, 4, 0, 0},
      {{{36, 2}, {37, 2}}, 0, 1, 1},      // wait for the echo
      {{{36, 4}}, 0, 3, 0},               // wait for the prompt
      {{{36, 5}, {37, 3}}, 0, 4, 2},      // pauses of 0.1 s a line, 0.2 s a character
  };
  for (const Case& c : cases) {
    OptRec* list = sheet(c.choices);
    ASSERT_NE(list, nullptr);
    CmSettingsRec rec{};
    EXPECT_EQ(cmSettingsFromSheet(list, &rec), 0);
    EXPECT_EQ(rec.cs_textflags, c.flags);
    EXPECT_EQ(rec.cs_linewait, c.lineWait);
    EXPECT_EQ(rec.cs_charwait, c.charWait);
    for (OptRec* r = list->opt_next; r; r = r->opt_next) r->opt_value = 0;
    ASSERT_EQ(cmSettingsToSheet(list, &rec), 1);
    for (auto [key, value] : c.choices) EXPECT_EQ(optFind(list, key)->opt_value, value) << key;
    optListFree(list, nullptr);
  }
  // An older file's plain numbers, and a pause past the choices offered.
  OptRec* list = sheet({});
  ASSERT_NE(list, nullptr);
  OptRec* line = optFind(list, 36);
  line->opt_type = 'p';
  line->opt_value = 12;
  CmSettingsRec rec{};
  EXPECT_EQ(cmSettingsFromSheet(list, &rec), 0);
  EXPECT_EQ(rec.cs_linewait, 12);
  line->opt_type = 'm';
  ASSERT_EQ(cmSettingsToSheet(list, &rec), 1);
  EXPECT_EQ(line->opt_value, optWordCount(line));
  optListFree(list, nullptr);
}

TEST_F(CommSession, TheSheetsOwnValuesAreADirectAnsiLine) {
  OptRec* list = sheet({});
  ASSERT_NE(list, nullptr);
  CmSettingsRec rec{};
  EXPECT_EQ(cmSettingsFromSheet(list, &rec), 0);
  optListFree(list, nullptr);
  EXPECT_EQ(rec.cs_speed, 6);
  EXPECT_EQ(rec.cs_databits, 8);
  EXPECT_EQ(rec.cs_parity, 0);
  EXPECT_EQ(rec.cs_stopbits, 1);
  EXPECT_EQ(rec.cs_emul, 2);
  EXPECT_EQ(rec.cs_port, 0);
  EXPECT_EQ(rec.cs_tabwidth, 8);
  EXPECT_EQ(rec.cs_xmretry, 0);   // no limit on a whole file's bad blocks
  EXPECT_STREQ(rec.cs_modem, text(CM_MSG_DIRECT_LINE).c_str());
  // Empty title and number read as message 69's text.
  EXPECT_STREQ(rec.cs_phone, text(CM_MSG_EMPTY_TEXT).c_str());
  EXPECT_STREQ(rec.cs_title, text(CM_MSG_EMPTY_TEXT).c_str());
}

TEST_F(CommSession, TheSheetRefusesLinesTheHardwareCannotMake) {
  struct Case {
    int dataChoice, parityChoice, stopChoice;
    int result;
  } cases[] = {
      {1, 3, 1, 0},  // 5 bits, one and a half stops
      {2, 3, 1, 7},  // 6 bits, one and a half stops
      {1, 3, 3, 7},  // 5 bits, two stops
      {4, 3, 3, 0},  // 8 bits, no parity, two stops
      {4, 1, 2, 8},  // 8 bits with odd parity
      {3, 2, 3, 0},  // 7 bits, even parity, two stops
  };
  for (const Case& c : cases) {
    OptRec* list = sheet({{7, c.dataChoice}, {8, c.parityChoice}, {9, c.stopChoice}});
    ASSERT_NE(list, nullptr);
    CmSettingsRec rec{};
    EXPECT_EQ(cmSettingsFromSheet(list, &rec), c.result) << c.dataChoice << " " << c.stopChoice;
    optListFree(list, nullptr);
  }
}

TEST_F(CommSession, AppliedSettingsReachThePort) {
  OptRec* list = sheet({{6, 7}, {7, 3}, {8, 2}, {9, 3}});
  ASSERT_NE(list, nullptr);
  CmSettingsRec rec{};
  ASSERT_EQ(cmSettingsFromSheet(list, &rec), 0);
  optListFree(list, nullptr);
  cmSetRec = &rec;
  cmStarting = 1;
  cmPortClose();
  int r = cmApplySettings();
  cmStarting = 0;
  cmSetRec = nullptr;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cmPortIsOpen(), 1);
  EXPECT_EQ(session.direct, 1);
  EXPECT_EQ(cfgetospeed(&ptyLastAsked), static_cast<speed_t>(B9600));
  EXPECT_EQ(ptyLastAsked.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_TRUE(ptyLastAsked.c_cflag & PARENB);
  EXPECT_FALSE(ptyLastAsked.c_cflag & PARODD);
  EXPECT_TRUE(ptyLastAsked.c_cflag & CSTOPB);
  EXPECT_EQ(cmEmuHook, cmEmuAnsi);
  // Tab stops every 8 columns from 9 on.
  for (int col = 1; col <= scrScreenCols + 1; col++) EXPECT_EQ(tabStops[col] != 0, col > 8 && col % 8 == 1) << col;
}

// A record through a sheet, a file and back: filters, text flags and texts
// come back as they went.
TEST_F(CommSession, SettingsFilesKeepTheWholeRecord) {
  OptRec* list = sheet({{7, 3}, {8, 2}, {9, 3}, {33, 1}, {34, 2}, {35, 1}});
  ASSERT_NE(list, nullptr);
  CmSettingsRec rec;
  std::memset(&rec, 0, sizeof rec);
  ASSERT_EQ(cmSettingsFromSheet(list, &rec), 0);
  for (int i = 0; i < 16; i++) {
    rec.cs_rxfilter[i] = static_cast<uint16_t>(0x1111 * i + 1);
    rec.cs_capfilter[i] = static_cast<uint16_t>(65535 - i);
  }
  std::strcpy(rec.cs_suffix, "|");
  std::strcpy(rec.cs_colours, "7 7 112 127 112 7 7");
  std::strcpy(rec.cs_prompt, "> ");
  rec.cs_newline = 1;
  rec.cs_autowrap = 2;
  rec.cs_flow = 1;
  ASSERT_EQ(cmSettingsToSheet(list, &rec), 1);
  std::string path = ::testing::TempDir() + "/round.ucp";
  ASSERT_NO_FATAL_FAILURE(writeList(list, path));
  optListFree(list, nullptr);
  FileRec in{};
  in.handle = -1;
  OptRec* again = optListLoad(path.c_str(), &in, 1, FM_READ_SHARED);
  if (in.flags & FILE_OPEN) fileClose(&in);
  ASSERT_NE(again, nullptr);
  CmSettingsRec back;
  std::memset(&back, 0, sizeof back);
  EXPECT_EQ(cmSettingsFromSheet(again, &back), 0);
  optListFree(again, nullptr);
  EXPECT_EQ(std::memcmp(&rec, &back, sizeof rec), 0);
  EXPECT_EQ(back.cs_textflags, 5);
  EXPECT_EQ(back.cs_databits, 7);
  EXPECT_EQ(back.cs_parity, 3);
  EXPECT_EQ(back.cs_stopbits, 2);
  EXPECT_EQ(back.cs_capfilter[15], 65520);
  std::remove(path.c_str());
}

TEST_F(CommSession, AModemThatCannotLoadLeavesTheLineDirect) {
  OptRec* list = sheet({});
  ASSERT_NE(list, nullptr);
  CmSettingsRec rec{};
  ASSERT_EQ(cmSettingsFromSheet(list, &rec), 0);
  optListFree(list, nullptr);
  std::strcpy(rec.cs_modem, "Library Some modem");
  cmSetRec = &rec;
  cmStarting = 1;
  session.direct = 0;
  int r = cmApplySettings();
  cmStarting = 0;
  cmSetRec = nullptr;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(session.direct, 1);
  EXPECT_STREQ(cmModemName, text(CM_MSG_DIRECT_LINE).c_str());
}

// A check text back into its field; empty when it is not one.
std::vector<uint8_t> checkField(const std::string& t) {
  std::vector<uint8_t> f;
  if (t.rfind("#chk:", 0) != 0) return f;
  for (size_t i = 5; i + 1 < t.size(); i += 2) f.push_back(static_cast<uint8_t>(std::stoi(t.substr(i, 2), nullptr, 16)));
  return f;
}

// The log-in passwords: a clear one (an older file) becomes a check value,
// a check value is kept, an empty one stays empty; the masked sheet keeps
// an untouched password's check and checks a typed one anew; a written file
// holds no password in the clear.
TEST_F(CommSession, PasswordsAreKeptAsCheckValues) {
  pwRounds = 1000;
  OptRec* list = sheet({});
  ASSERT_NE(list, nullptr);
  auto setText = [&](int key, const char* t) {
    OptRec* r = optFind(list, key);
    ASSERT_NE(r, nullptr);
    memFree(&r->opt_text);
    r->opt_text = memStrDup(t);
  };
  setText(27, "topsecr1");
  setText(28, "");
  CmSettingsRec rec{};
  ASSERT_EQ(cmSettingsFromSheet(list, &rec), 0);
  std::vector<uint8_t> f = checkField(rec.cs_pass[0]);
  ASSERT_EQ(f.size(), static_cast<size_t>(PW_FIELD_MAX)) << rec.cs_pass[0];
  EXPECT_EQ(pwCheckVerify("topsecr1", f.data(), PW_FIELD_MAX, nullptr), 1);
  EXPECT_EQ(pwCheckVerify("topsecr2", f.data(), PW_FIELD_MAX, nullptr), 0);
  EXPECT_STREQ(rec.cs_pass[1], "");
  // A check text reads back as itself.
  ASSERT_EQ(cmSettingsToSheet(list, &rec), 1);
  CmSettingsRec again{};
  ASSERT_EQ(cmSettingsFromSheet(list, &again), 0);
  EXPECT_STREQ(again.cs_pass[0], rec.cs_pass[0]);
  // Written into a file, the password is not there in the clear.
  std::string path = ::testing::TempDir() + "/pass.ucp";
  ASSERT_NO_FATAL_FAILURE(writeList(list, path));
  std::string written;
  if (FILE* fp = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) written.append(buf, n);
    std::fclose(fp);
  }
  std::remove(path.c_str());
  EXPECT_EQ(written.find("topsecr1"), std::string::npos);
  EXPECT_NE(written.find(rec.cs_pass[0]), std::string::npos);

  // The masked sheet: a set password shows as asterisks, untouched it keeps
  // its check; typed anew it gets a new one; cleared it is empty.
  cmPassMask(list);
  OptRec* p1 = optFind(list, 27);
  OptRec* p2 = optFind(list, 28);
  EXPECT_EQ(p1->opt_type, 'x');
  EXPECT_STREQ(p1->opt_text, "********");
  EXPECT_STREQ(p2->opt_text, "");
  CmSettingsRec kept{};
  ASSERT_EQ(cmSettingsFromSheet(list, &kept), 0);
  EXPECT_STREQ(kept.cs_pass[0], rec.cs_pass[0]);
  setText(28, "newpass");
  p2->opt_changed = 1;
  setText(27, "");
  p1->opt_changed = 1;
  CmSettingsRec typed{};
  ASSERT_EQ(cmSettingsFromSheet(list, &typed), 0);
  EXPECT_STREQ(typed.cs_pass[0], "");
  f = checkField(typed.cs_pass[1]);
  ASSERT_EQ(f.size(), static_cast<size_t>(PW_FIELD_MAX));
  EXPECT_EQ(pwCheckVerify("newpass", f.data(), PW_FIELD_MAX, nullptr), 1);
  cmPassUnmask(list, &typed);
  EXPECT_EQ(p1->opt_type, 'p');
  EXPECT_STREQ(p2->opt_text, typed.cs_pass[1]);
  // Cancelled, the stored checks come back.
  cmPassMask(list);
  setText(28, "other");
  cmPassUnmask(list, nullptr);
  EXPECT_STREQ(optFind(list, 28)->opt_text, typed.cs_pass[1]);
  optListFree(list, nullptr);
  pwRounds = PW_ROUNDS;
}

void fakeVt(uint8_t) {}

// Emulations 3 and 4: the state block with the cursor-key texts, the key
// table of the other mode from the preferences' key file of the other
// emulation (else the standard special keys), the emulation's routine, and
// the cursor keys exchanged around a key reload. Preferences 20 and 74 are
// taken as well.
TEST_F(CommSession, TheVtEmulationsGetTheirStateBlock) {
  ASSERT_EQ(cmKeysAlloc(), 1);
  cmVtRoutine = fakeVt;
  FileRec f{};
  f.handle = -1;
  OptRec* prefs = optListLoad(KORVE_BUILD_ROOT "/zqsys/cmprefs.def", &f, 1, FM_READ_SHARED);
  if (f.flags & FILE_OPEN) fileClose(&f);
  ASSERT_NE(prefs, nullptr);
  OptRec* vt52 = optFind(prefs, 24);
  ASSERT_NE(vt52, nullptr);
  memFree(&vt52->opt_text);
  vt52->opt_text = memStrDup(KORVE_BUILD_ROOT "/zqsys/vt52.key");
  optFind(prefs, 20)->opt_value = 1;
  optFind(prefs, 74)->opt_value = 2;
  cmApplyPreferences(1, prefs);
  optListFree(prefs, nullptr);
  EXPECT_EQ(cmModemDebug, 1);
  EXPECT_EQ(cmDiagLevel, 2);

  CmSettingsRec rec{};
  cmSetRec = &rec;
  cmSettingsSnapshot();
  rec.cs_emul = 3;
  cmEmulationSetUp();
  ASSERT_NE(cmVt, nullptr);
  EXPECT_EQ(cmEmuHook, fakeVt);
  EXPECT_EQ(cmVt->ansiMode, 1);
  EXPECT_EQ(cmVt->saveRow, 1);
  auto bytes = [](const CmKeyEntry& e) { return std::string(reinterpret_cast<const char*>(e.text), e.len); };
  EXPECT_EQ(bytes(cmVt->cursorKeys[0]), "\x1bOA");
  EXPECT_EQ(bytes(cmVt->cursorKeys[2]), "\x1bOD");
  // VT100 in use: the VT52 file is the other mode's table.
  EXPECT_EQ(bytes(cmVt->otherKeys.kd_entries[1]), "\x1b" "A");
  EXPECT_EQ(cmVt->otherKeys.kd_cmdidx, 13);
  EXPECT_STREQ(cmVt->otherKeys.kd_file, "");

  // Cursor-key mode on: the active cursor keys send the block's texts, and a
  // reload of the key definitions keeps that exchange.
  cmVtCursorKeys(1);
  EXPECT_EQ(bytes(cmKeysActive->kd_entries[4]), "\x1bOC");
  cmReloadKeys = 1;
  cmReloadEmulation = 0;
  cmApplySettings();
  EXPECT_EQ(cmVt->cursorKeyMode, 1);
  EXPECT_EQ(bytes(cmKeysActive->kd_entries[4]), "\x1bOC");
  EXPECT_EQ(cmVt->cursorKeys[3].len, 0);

  // VT52: the other mode's key file (emulation 3's) is not named, so its
  // table has the standard special keys only; the set-up undid the exchange.
  rec.cs_emul = 4;
  cmEmulationSetUp();
  EXPECT_EQ(cmVt->ansiMode, 0);
  EXPECT_EQ(cmVt->cursorKeyMode, 0);
  EXPECT_EQ(bytes(cmVt->cursorKeys[3]), "\x1bOC");
  EXPECT_EQ(cmVt->otherKeys.kd_entries[1].len, 0);
  EXPECT_EQ(cmVt->otherKeys.kd_menukey, CM_KEY_MENU);
  EXPECT_EQ(cmVt->otherKeys.kd_breakidx, 35);
  // Any other emulation: TTY. A print job only the terminal held is closed;
  // one held by others stays open.
  static int closed;
  closed = 0;
  cmPrintUp.jobClose = [] { ++closed; };
  rec.cs_emul = 1;
  cmTerm.printFlags = 2;
  cmEmulationSetUp();
  EXPECT_EQ(cmEmuHook, cmEmuTty);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(cmTerm.printFlags, 0);
  cmTerm.printFlags = 0x12;
  cmEmulationSetUp();
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(cmTerm.printFlags, 0x10);
  cmTerm.printFlags = 0;
  cmPrintUpcallsReset();
  cmSetRec = nullptr;
  cmVtRelease();
  cmKeysRelease();
  cmVtRoutine = cmEmuVt100;
}

}  // namespace

// A procedure's pause loop in the terminal: its command line gets the rows of
// command mode below the terminal, the terminal loop gets the whole screen
// back; with the module not running nothing changes.
TEST_F(CommSession, ThePauseLoopArrangesTheScreenForItsInput) {
  std::vector<int32_t> layout(ScreenLayout, ScreenLayout + LAY_COUNT);
  superLayoutFromScreen(scrScreenCols, scrScreenRows);
  const int rows = ScreenLayout[LAY_ROWS];
  CmSettings.screenMode = 1;
  ScreenLayout[LAY_MSG_ROW] = rows;
  cmPauseScreen(1);
  EXPECT_EQ(CmSettings.screenMode, 3);
  EXPECT_EQ(CmScreen.screenBottom, ScreenLayout[LAY_MENU_ROW]);
  cmPauseScreen(0);
  EXPECT_EQ(CmSettings.screenMode, 1);
  EXPECT_EQ(CmScreen.screenBottom, rows);
  EXPECT_EQ(ScreenLayout[LAY_MSG_ROW], rows);
  // From the menu screen the terminal comes back as well.
  cmScrMenuMode(1);
  EXPECT_EQ(CmSettings.screenMode, 2);
  cmPauseScreen(0);
  EXPECT_EQ(CmSettings.screenMode, 1);
  EXPECT_EQ(CmSettings.displayOff, 0);
  cmSession = nullptr;
  cmPauseScreen(1);
  EXPECT_EQ(CmSettings.screenMode, 1);
  cmSession = &session;
  std::copy(layout.begin(), layout.end(), ScreenLayout);
}

