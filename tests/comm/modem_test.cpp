// The modem over a pseudo-terminal with a scripted fake modem on the far end:
// the fake answers each command line as its script says and holds the
// carrier through the serial layer's modem-line seam; it runs whenever the
// program sleeps (on the test clock), so every wait takes no real time.
// Covers the command engine, results, hang-up and wake-up, numbers, the dial
// loop, answering with the log-in, the line services, the remote prompt,
// the outputs, modem members and their display form, the remote listing
// and column formats.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "comm/ansi.h"
#include "comm/lineio.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/res.h"
#include "core/str.h"
#include "host/serial.h"
#include "lang/commands/cmd.h"
#include "pty_support.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/headless_screen.h"
#include "widgets/optlist.h"
#include "tests/common/test_clock.h"

namespace cmmodem_test {

namespace fs = std::filesystem;

// Looks a message up in the loaded overlay, so the expectations follow the program's own texts. A
// number without a text gives an empty string.
std::string msgOf(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

// The far end: a modem that answers command lines (ended by CR) from its
// script, may echo them, and holds the carrier.
struct FakeModem {
  int master = -1;
  bool echo = false;
  bool carrier = false;
  std::string pending;                          // a command line being received
  std::vector<std::string> commands;            // every command line received
  std::string raw;                              // every byte received
  std::map<std::string, std::string> replies;   // command line prefix -> reply
  std::vector<std::string> later;               // sent one per step
  // Called after the scripted reply to a command line has been written, so it can raise the
  // carrier or queue further text.
  std::function<void(const std::string&)> onCommand;
  // Called once in each step, before the next piece of later is taken; what it queues can
  // therefore go out in the same step.
  std::function<void()> onStep;

  void write(const std::string& s) const {
    if (!s.empty() && ::write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "short write";
    // The bytes are readable on the program's side before it looks.
    pollfd p{cmPortFd(), POLLIN, 0};
    // Waits up to 500 ms of real time, since the test clock does not move bytes through the
    // pseudo-terminal. An empty string writes nothing, which lets tests use one in later as an
    // idle step.
    if (!s.empty()) poll(&p, 1, 500);
  }
  void step() {
    char buf[512];
    // Reads until nothing is waiting, so the far end has to be non-blocking. A command line may
    // arrive in pieces; pending keeps the unfinished part from one step to the next.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) {
      for (ssize_t i = 0; i < n; i++) {
        char c = buf[i];
        raw += c;
        pending += c;
        // A line ends with CR, except the escape sequence: +++ is complete without one and would
        // otherwise be glued to the front of the next command.
        if (c != '\r' && pending != "+++") continue;
        std::string line = pending;
        pending.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        commands.push_back(line);
        if (echo) write(line + "\r");
        // The first matching prefix wins, and the map is walked in sorted order. A short prefix
        // comes before a longer one that starts with it, so with AT in the map an entry for ATZ is
        // not reached.
        for (const auto& [prefix, reply] : replies)
          if (line.rfind(prefix, 0) == 0) {
            write(reply);
            break;
          }
        if (onCommand) onCommand(line);
      }
    }
    if (onStep) onStep();
    if (!later.empty()) {
      std::string s = later.front();
      later.erase(later.begin());
      write(s);
    }
  }
  // Takes what the program sent, once it has arrived.
  void settle() {
    // For bytes sent without a sleep after them: waits up to 200 ms of real time for something to
    // arrive, then steps. A plain step would take only what is there already.
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 200);
    step();
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : commands) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

// The hooks below are plain functions without a context argument, so they find the current test's
// modem here. Outside a test it is null and they do nothing or report no carrier.
FakeModem* fake = nullptr;

int lastSleepMs = 0;
// The heart of the script: the clock moves on first, then the far end gets its turn, so an answer
// is there when the program wakes. The last duration is kept because AnswerAtTheSetRing tells the
// program's waits apart by it.
void sleepAndAnswer(int ms) {
  TestClock::sleep(ms);
  lastSleepMs = ms;
  if (fake) fake->step();
}

// Reports carrier detect or no line at all; the other modem lines stay off.
int fakeLines(int, int* lines) {
  *lines = fake && fake->carrier ? TIOCM_CD : 0;
  return 0;
}
int fakeDtr(int, int) { return 0; }

std::string shownText;  // what reached the terminal
void recordShown(uint8_t c) { shownText += static_cast<char>(c); }

std::vector<std::string> compiledLines;
// Stands in for the command compiler: keeps the text for comparison, refuses what starts with
// nonsense, and otherwise hands back a single zero byte as the compiled command.
int compileRecorded(const char* text, uint8_t* out, int) {
  compiledLines.push_back(text);
  if (strncmp(text, "nonsense", 8) == 0) return 0;
  out[0] = 0;
  return 1;
}
int procFlag = 0;
int procRunning() { return procFlag; }

// The standard modem's entries as the library holds them.
void setEntry(int i, const std::string& t) {
  // The old text is freed first, so the entry must be null or heap memory. The length is stored
  // without the closing zero byte and has to fit 16 bits.
  free(cmModemDef.text[i]);
  cmModemDef.text[i] = static_cast<char*>(malloc(t.size() + 1));
  memcpy(cmModemDef.text[i], t.c_str(), t.size() + 1);
  cmModemDef.len[i] = static_cast<uint16_t>(t.size());
}

// A member record in the library's form.
std::string record(const std::string& name, const std::map<int, std::string>& entries) {
  // Four hex digits for the whole record, then 144 entries of four hex digits and a text. The
  // total is known only at the end, so zeros hold its place. It counts its own digits: Alpha with
  // OK in entry 2 is 4 + 144 * 4 + 5 + 2 = 587 bytes, written 024b.
  std::string r = "0000";
  char head[8];
  for (int i = 1; i <= 144; i++) {
    // Entry 1 is taken from name, so a key 1 in the map has no effect.
    std::string t = i == 1 ? name : (entries.count(i) ? entries.at(i) : "");
    snprintf(head, sizeof head, "%04x", static_cast<unsigned>(t.size()));
    r += head + t;
  }
  snprintf(head, sizeof head, "%04x", static_cast<unsigned>(r.size()));
  r.replace(0, 4, head);
  return r;
}

// Runs the real port, screen and modem code on a pseudo-terminal, with the sleep, modem-line,
// compiler and terminal hooks pointed at the functions above. Nearly everything it touches is
// global, so a setting changed here or in a test needs its counterpart in TearDown. The two saved
// copies are taken when the fixture is constructed, before SetUp changes the originals.
class CommModem : public ::testing::Test {
 protected:
  PtyLine line;
  CmSession session{};
  CmDefaults saved = CmSettings;
  SuperUpcalls savedUp = superUp;
  Overlay texts{};
  FakeModem modem;
  TestClock clock;
  std::string dir;

  void SetUp() override {
    ASSERT_GE(line.master, 0);
    ASSERT_TRUE(ovOpen(&texts, KORVE_BUILD_ROOT "/zqsys/kvcomm.qov"));
    ASSERT_EQ(ovLoad(&texts, 1), 1);
    ovSetModule(&texts);
    // The lower-case map is loaded by the first test that finds it missing and kept for the later
    // ones; TearDown leaves it alone.
    if (!chrLowerMap) {
      ASSERT_GT(resLoad(&chrLowerMap, (std::string(KORVE_BUILD_ROOT) + "/resource/kp_res.qrf").c_str(), 9), 0);
    }
    // A fatal failure inside a helper leaves just the helper; the macro makes SetUp stop as well.
    // The screen comes before cmScrAlloc, which is given its rows and columns.
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    ASSERT_EQ(cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols), 1);
    CmSettings.displayOff = 0;
    cmTerm = CmTermFlags{};
    session.direct = 0;
    cmSession = &session;
    // The fake waits on cmPortFd when it writes, so the port is open before fake is set.
    ASSERT_EQ(cmPortOpen(0), 1);
    modem.master = line.master;
    fake = &modem;
    // Carrier and DTR come from the fake, as a pseudo-terminal has no real modem lines to drive.
    hostSerialModemLines = fakeLines;
    hostSerialDtr = fakeDtr;
    sysClock.sleepMs = sleepAndAnswer;
    shownText.clear();
    cmEmuHook = recordShown;
    compiledLines.clear();
    procFlag = 0;
    superUp.cmdCompile = compileRecorded;
    superUp.pfRunning = procRunning;
    msgEnabled = 0;
    cmMode = cmHostMode = 0;
    // Shows up in the modem commands: the wake-up sends it as ATS7=3.
    CmSettings.carrierWait = 3;
    CmSettings.dialPause = 2;
    CmSettings.dialAttempts = 1;
    strcpy(CmSettings.dialPrefix, "AT DT");
    strcpy(CmSettings.dialSuffix, "\r");
    // The standard modem of the library, in short.
    const std::map<int, std::string> entries = {
        {2, "\r\nOK"}, {3, "\r\nCONNECT\r"}, {4, "\r\nRING"}, {5, "\r\nNO CARRIER"}, {8, "\r\nCONNECT 2400"},
        {10, "\r\nCONNECT 9600"}, {12, "\r\nCONNECT 19200"}, {32, "0005"}, {33, "AT\r"}, {34, "OK"}, {35, "0005"},
        {60, "ATX4\r"}, {61, "OK"}, {62, "0005"}, {63, "ATA\r"}, {69, "ATS0=0\r"}, {70, "OK"}, {81, "ATH0\r"},
        {82, "OK"}, {83, "0005"}, {84, "ATS7="}, {85, "OK"}, {86, "0005"}, {87, "+++"}, {88, "OK"}, {89, "0005"}, {90, "+++"},
        {91, "OK"}, {92, "0005"}, {93, "ATDT"}, {129, "0001"}};
    // Entries not in the map are emptied, so nothing of an earlier modem remains. Entry 1 is not
    // in the map either and gets its name after the loop.
    for (int i = 1; i <= CM_MODEM_ENTRIES; i++) setEntry(i, entries.count(i) ? entries.at(i) : "");
    setEntry(1, "Test modem");
    cmModemLongest = 14;
    // Counted in hundredths of a second: AnswerAtTheSetRing sets 7 and then looks for sleeps of 70
    // ms.
    cmModemRespDelay = 5;
    // By default every line starting with AT, and the escape sequence, is confirmed with OK. Tests
    // that need silence clear or replace this.
    modem.replies = {{"AT", "\r\nOK\r\n"}, {"+++", "\r\nOK\r\n"}};
    // The process number keeps test processes running at the same time out of each other's folder.
    dir = ::testing::TempDir() + "cmmodem_" + std::to_string(getpid());
    fs::create_directories(dir);
    strCopyBounded(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, (dir + "/").c_str());
    // With the passwords empty a caller is let in without a log-in, which AnswerAtTheSetRing
    // relies on.
    for (int i = 0; i < 4; i++) cmPassInForce(i)[0] = 0;
    // Set before any test calls checkText, so its check values are made with this count; TearDown
    // puts PW_ROUNDS back.
    pwRounds = 1000;
  }
  void TearDown() override {
    // Cleared first, so that a sleep while the port closes no longer steps the fake.
    fake = nullptr;
    cmPortClose();
    cmPortFreeRing();
    cmModemFree(&cmModemDef);
    cmMemFree();
    cmCapOn = 0;
    cmCapName[0] = 0;
    cmCapFree();
    cmSession = nullptr;
    cmScrFree();
    cmEmuHook = cmEmuTty;
    cmEcho = 0;
    cmAccess = 0;
    cmLoggedIn = 0;
    cmRemoteActive = 0;
    cmMode = cmHostMode = 0;
    cmPhone[0] = cmTitle[0] = 0;
    cmSpeedIndex = 6, cmDataBits = 8, cmParityCode = 0, cmStopCode = 1;
    // The seams stay until the port is closed, so closing does not reach for real modem lines.
    hostSerialSeamReset();
    superUp = savedUp;
    msgEnabled = 1;
    cmdCursor = nullptr;
    CmSettings = saved;
    keyQueueClear();
    headlessScreenClose();
    ovSetModule(nullptr);
    ovFree(&texts);
    fileFolderTable[FOLDER_DATA][0] = 0;
    fs::remove_all(dir);
    pwRounds = PW_ROUNDS;
  }
  // Runs one command as the interpreter would, with its arguments read through cmdCursor. The two
  // zero bytes end the stream for commands that look past their arguments. The cursor points into
  // the local vector and is cleared before that goes away.
  static int run(int code, std::vector<uint8_t> stream) {
    stream.push_back(0);
    stream.push_back(0);
    cmdCursor = stream.data();
    int r = cmDispatch(code);
    cmdCursor = nullptr;
    return r;
  }
  // A text argument in the command stream: the CP_TEXT code, the characters and a closing zero
  // byte.
  static std::vector<uint8_t> text(const std::string& t) {
    std::vector<uint8_t> v = {CP_TEXT};
    v.insert(v.end(), t.begin(), t.end());
    v.push_back(0);
    return v;
  }
  // Looks for the message inside the last error instead of comparing the two, as the shown error
  // can hold more than the bare text.
  static bool lastErrorIs(int n) { return std::string(msgLastError).find(msgOf(n)) != std::string::npos; }
  // A check text of a password, as the settings keep it.
  static std::string checkText(const char* clear) {
    uint8_t field[PW_FIELD_MAX];
    EXPECT_EQ(pwCheckMake(clear, field, PW_FIELD_MAX, nullptr), 1);
    std::string t = "#chk:";
    char hex[3];
    for (uint8_t b : field) {
      snprintf(hex, sizeof hex, "%02x", b);
      t += hex;
    }
    return t;
  }
};

// ---- The command engine --------------------------------------------------------------------

TEST_F(CommModem, CommandsAreConfirmedByTheirReplyNotTheEcho) {
  struct Case {
    const char* name;
    std::string command, expect, reply;
    bool echo;
    int result, sends;
  } cases[] = {
      {"OK confirms", "AT\r", "OK", "\r\nOK\r\n", false, 1, 1},
      {"the echo alone does not", "ATI4\r", "ati4", "", true, 0, 3},
      {"an empty expectation needs one send", "ATZ\r", "", "\r\nERROR\r\n", false, 1, 1},
      {"no reply fails after three tries", "ATQ\r", "OK", "", false, 0, 3},
      {"letter case does not matter", "AT\r", "ok", "\r\nOK\r\n", true, 1, 1},
  };
  for (const Case& c : cases) {
    setEntry(33, c.command);
    setEntry(34, c.expect);
    modem.echo = c.echo;
    // The prefix A catches every command of the cases. An empty reply writes nothing, so the ATI4
    // case gets its echo alone: it holds the expected letters, yet the command must be sent three
    // times and fail.
    modem.replies = {{"A", c.reply}};
    modem.commands.clear();
    EXPECT_EQ(cmModemCommand(33), c.result) << c.name;
    EXPECT_EQ(static_cast<int>(modem.commands.size()), c.sends) << c.name;
  }
  setEntry(33, "");
  modem.commands.clear();
  EXPECT_EQ(cmModemCommand(33), 1);  // nothing to send succeeds
  EXPECT_TRUE(modem.commands.empty());
}

TEST_F(CommModem, TheDialCommandAndTheCarrierWait) {
  strCopyBounded(cmDialNumber, sizeof cmDialNumber, "5551234");
  // Entry 93 is the dial command. With a dial prefix set, the prefix, the number and the suffix
  // are sent in its place, which gives AT DT5551234 and a CR.
  cmModemCommand(93);
  modem.settle();
  // Without a prefix the text of the entry goes out as it stands, ATDT, with no number and no CR.
  CmSettings.dialPrefix[0] = 0;
  cmModemCommand(93);
  modem.settle();
  CmSettings.carrierWait = 30;
  // Entry 84 ends in an equals sign and is completed from the settings: ATS7= with a carrier wait
  // of 30 and a CR.
  cmModemCommand(84);
  modem.settle();
  // The entry alone has neither the number nor a carriage return.
  EXPECT_EQ(modem.raw, "AT DT5551234\rATDTATS7=30\r");
}

TEST_F(CommModem, ResultMessagesGiveTheirCodes) {
  modem.carrier = true;
  struct Case {
    std::string reply;
    int code;
    std::string shown;
  } cases[] = {
      {"\r\nCONNECT 2400\r\n", 8, "\r"},  // the longest result and one byte are read
      {"\r\nCONNECT\r\n", 3, "\n"},
      {"\r\nRING\r\n", 4, "\r\n"},
      {"\r\nHELLO\r\n", -1, "\r\nHELLO\r\n"},  // no entry: shown whole
  };
  for (const Case& c : cases) {
    shownText.clear();
    modem.later = {c.reply};
    // The code is the number of the matching entry. Entry 3 ends in CR after CONNECT, which is why
    // CONNECT 2400 does not match it and gives 8. Characters read beyond the match go to the
    // terminal.
    EXPECT_EQ(cmModemResult(), c.code) << c.reply;
    EXPECT_EQ(shownText, c.shown) << c.reply;
  }
  // The result is an index into the speed table; 4 stands for 2400 baud, as TheFolderListing uses
  // it.
  EXPECT_EQ(cmConnectSpeed(8), 4);
  EXPECT_EQ(cmConnectSpeed(12), -1);  // no speed of the table: the current one stays
}

TEST_F(CommModem, PausesHangUpAndWakeUp) {
  uint64_t before = TestClock::sleptMs;
  cmPause(250);
  // The sleep is not simply proportional: 150 below gives 1500 ms, but 250 gives 3000 and not
  // 2500.
  EXPECT_EQ(TestClock::sleptMs - before, 3000u);
  before = TestClock::sleptMs;
  cmPause(150);
  EXPECT_EQ(TestClock::sleptMs - before, 1500u);

  cmHangUp();
  // The escape sequence has to come first, as a modem on line takes ATH0 for data. The hang-up
  // then leaves modemWake set, so the next dial wakes the modem before anything else.
  EXPECT_EQ(modem.commands, (std::vector<std::string>{"+++", "ATH0"}));
  EXPECT_EQ(session.modemWake, 1);

  modem.commands.clear();
  // Here 0 means success, the reverse of cmModemCommand. Waking sends the attention command and
  // sets the carrier wait again, then clears modemWake.
  EXPECT_EQ(cmWakeModem(), 0);
  EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "ATS7=3"}));
  EXPECT_EQ(session.modemWake, 0);
  // With no replies left the wake-up fails, and the whole failure counts as one error despite the
  // repeated sends.
  modem.replies.clear();
  int errors = msgErrorCount;
  EXPECT_EQ(cmWakeModem(), 1);
  EXPECT_EQ(msgErrorCount, errors + 1);
  EXPECT_TRUE(lastErrorIs(CM_MSG_WAKE_FAILED));

  // A direct line: 2044 and nothing sent.
  session.direct = 1;
  modem.commands.clear();
  EXPECT_EQ(cmHangUp(), 0);
  modem.step();
  EXPECT_TRUE(modem.commands.empty());
  EXPECT_TRUE(lastErrorIs(CM_MSG_DIRECT));
}

// ---- Numbers and dialling ---------------------------------------------------------------------

TEST_F(CommModem, TelephoneNumbers) {
  struct Case {
    std::string number;
    int ok, error;
  } cases[] = {
      {std::string(40, '5'), 1, 0},
      {std::string(41, '5'), 0, CM_MSG_NUMBER_TOO_LONG},
      {"555-12x4", 0, CM_MSG_BAD_NUMBER_CHAR},
      {"T(0)30, 555 12*#", 1, 0},
      {msgOf(CM_MSG_EMPTY_TEXT), 1, 0},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that an error left by the one before cannot satisfy the check.
    msgLastError[0] = 0;
    EXPECT_EQ(cmCheckNumber(c.number.c_str()), c.ok) << c.number;
    if (c.error) {
      EXPECT_TRUE(lastErrorIs(c.error)) << c.number << ": " << msgLastError;
    }
    if (c.error == CM_MSG_BAD_NUMBER_CHAR) {
      // The message must name the offending character, the x of 555-12x4.
      EXPECT_NE(std::string(msgLastError).find("'x'"), std::string::npos) << "the character is named";
    }
  }
  // The modem's own set replaces the standard one.
  setEntry(102, "0123456789W");
  EXPECT_EQ(cmCheckNumber("555W1"), 1);
  EXPECT_EQ(cmCheckNumber("555-1"), 0);
  // A modem without a set of its own, loaded after it, has the standard set.
  setEntry(102, "");
  EXPECT_EQ(cmCheckNumber("555W1"), 0);
  EXPECT_EQ(cmCheckNumber("555-1"), 1);
}

TEST_F(CommModem, DialAndAnswerRefuseTheWrongState) {
  struct Case {
    const char* name;
    int code, mode, direct;
    bool carrier;
    int error;
  } cases[] = {
      {"dial in answer mode", 23, 1, 0, false, CM_MSG_ANSWER_MODE},
      {"answer in originate mode", 22, 0, 0, false, CM_MSG_ORIGINATE_MODE},
      {"dial on a direct line", 23, 0, 1, false, CM_MSG_DIRECT},
      {"dial with a carrier", 23, 0, 0, true, CM_MSG_CONNECTED},
      {"answer with a carrier", 22, 1, 0, true, CM_MSG_CONNECTED},
  };
  for (const Case& c : cases) {
    cmMode = cmHostMode = static_cast<int16_t>(c.mode);
    session.direct = static_cast<uint16_t>(c.direct);
    modem.carrier = c.carrier;
    modem.commands.clear();
    msgLastError[0] = 0;
    // Arguments of command 23: the second byte says whether a number follows as text. With 0
    // there, as at the end of this test, the number comes from cmPhone.
    std::vector<uint8_t> s = {0, 1};
    std::vector<uint8_t> t = text("5551234");
    s.insert(s.end(), t.begin(), t.end());
    run(c.code, s);
    // Takes whatever was sent by mistake; a refused command must not reach the modem at all.
    modem.step();
    EXPECT_TRUE(lastErrorIs(c.error)) << c.name << ": " << msgLastError;
    EXPECT_TRUE(modem.commands.empty()) << c.name;
  }
  cmMode = cmHostMode = 0;
  session.direct = 0;
  modem.carrier = false;
  // Without a number: 2003, also for the empty-text mark.
  strcpy(cmPhone, "-");
  run(23, {0, 0});
  EXPECT_TRUE(lastErrorIs(CM_MSG_NO_NUMBER));
}

TEST_F(CommModem, DialConnects) {
  // Dialling raises the carrier at once. The empty first piece makes the program wait one step,
  // and the welcome text arrives in the same piece as the result, so reading the result must not
  // swallow it.
  modem.onCommand = [&](const std::string& c) {
    if (c.rfind("AT DT", 0) == 0) {
      modem.carrier = true;
      modem.later = {"", "\r\nCONNECT 2400\r\nwelcome"};
    }
  };
  // Makes the dial start with the wake-up, hence AT and ATS7=3 ahead of ATX4 in the expected list.
  session.modemWake = 1;
  std::vector<uint8_t> s = {0, 1};
  // The blanks after the number must not be dialled.
  std::vector<uint8_t> t = text("5551234  ");
  s.insert(s.end(), t.begin(), t.end());
  run(23, s);
  EXPECT_EQ(modem.commands, (std::vector<std::string>{"AT", "ATS7=3", "ATX4", "AT DT5551234"}));
  EXPECT_TRUE(cmCarrierRaw());
  // The terminal shows what follows.
  cmLoopWaitHook = [](int) { return 1; };
  // The loop has to come back for the test to go on, so the wait hook gives 1 for this call and is
  // replaced by one giving 0 directly afterwards.
  cmTerminalLoop();
  cmLoopWaitHook = [](int) { return 0; };
  EXPECT_NE(shownText.find("welcome"), std::string::npos) << shownText;
}

TEST_F(CommModem, DialWithoutCarrierRedialsThenGivesUp) {
  procFlag = 1;
  std::vector<uint8_t> s = {0, 1};
  std::vector<uint8_t> t = text("5551234");
  s.insert(s.end(), t.begin(), t.end());
  run(23, s);
  // One round is ATX4, the dial, the escape and the hang-up. SetUp allows one further attempt, so
  // two rounds are expected; the first has no wake-up because modemWake starts at 0.
  std::vector<std::string> once = {"ATX4", "AT DT5551234", "+++", "ATH0"};
  std::vector<std::string> twice = once;
  // A hang-up asks for the next wake-up.
  twice.insert(twice.end(), {"AT", "ATS7=3"});
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(modem.commands, twice);
  EXPECT_TRUE(lastErrorIs(CM_MSG_DIAL_NO_CARRIER));

  // Esc (key 26 under a procedure) while pausing: command 81, no second hang-up.
  modem.commands.clear();
  CmSettings.dialAttempts = 3;
  bool push = false;
  modem.onCommand = [&](const std::string& c) {
    // The line is already in commands when this runs, so the count is 1 on the first hang-up. The
    // key is typed by onStep in the same step, and push is reset so that it is typed once.
    if (c == "ATH0" && modem.count("ATH0") == 1) push = true;
  };
  modem.onStep = [&] {
    if (push) headlessTypeKey(26);
    push = false;
  };
  run(23, s);
  EXPECT_EQ(modem.count("+++"), 1) << ::testing::PrintToString(modem.commands);
  EXPECT_EQ(modem.count("ATH0"), 2) << "the hang-up, then command 81";
  // Three further attempts were allowed, so a single dial shows that the key ended the pause and
  // the redialling.
  EXPECT_EQ(modem.count("AT DT"), 1);
}

// ---- Answering and the log-in --------------------------------------------------------------------

TEST_F(CommModem, AnswerAtTheSetRing) {
  cmMode = cmHostMode = 1;
  cmModemRespDelay = 7;  // the fake speaks only while a result is awaited
  for (int ownAnswer : {0, 1}) {
    // Entry 136 tells whether the modem answers by itself. With 0001 the program must not send
    // ATA, so atRing stays -1; with 0002 it sends ATA at the third ring.
    setEntry(136, ownAnswer ? "0001" : "0002");
    CmSettings.rings = 3;
    modem.commands.clear();
    modem.carrier = false;
    int rings = 0;
    modem.onStep = [&] {
      // Speaks only in a wait of 70 ms, with nothing queued and no carrier yet. The script gives
      // four rings and then connects, so in the case with ATA one more ring follows the command
      // and must not upset the answer.
      if (lastSleepMs != 70 || !modem.later.empty() || modem.carrier) return;
      if (rings < 4) {
        rings++;
        modem.later = {"\r\nRING\r\n"};
      } else {
        modem.carrier = true;
        modem.later = {"\r\nCONNECT 9600\r\n"};
      }
    };
    int atRing = -1;
    modem.onCommand = [&](const std::string& c) {
      if (c == "ATA") atRing = rings;
    };
    EXPECT_EQ(run(22, {}), 1);
    EXPECT_EQ(atRing, ownAnswer ? -1 : 3) << ownAnswer;
    // No password: connected, without file access.
    EXPECT_EQ(cmAccess, 0);
    EXPECT_EQ(cmLoggedIn, 1);
    EXPECT_EQ(cmEcho, 1);
    // The function refers to rings, a local of this pass, so it is removed before that ends.
    modem.onStep = nullptr;
  }
}

TEST_F(CommModem, TheLogInComparesCheckValuesAndMasksTheEcho) {
  cmMode = cmHostMode = 1;
  modem.carrier = true;
  strcpy(cmPassInForce(1), checkText("sesame").c_str());
  // The slots count from 0 and the passwords from 1: slot 1 with sesame is password 2, the one
  // that gives access 1.
  strcpy(cmPassInForce(2), checkText("opensez").c_str());
  std::string p = msgOf(CM_MSG_LOGIN_PROMPT);
  std::string all;
  std::vector<std::string> typed;
  modem.onStep = [&] {
    // Types one line for each prompt. The text received so far moves to all, so the same prompt
    // cannot release a second line.
    if (!modem.later.empty() || typed.empty() || modem.raw.find(p) == std::string::npos) return;
    all += modem.raw;
    modem.raw.clear();
    modem.later = {typed.front()};
    typed.erase(typed.begin());
  };
  // A wrong line, one with a backspace, then password 2.
  typed = {"wrong\r", "sesamx\bE\r", "sesame\r"};
  EXPECT_EQ(cmLogin(), 1);
  modem.settle();
  all += modem.raw;
  EXPECT_EQ(cmAccess, 1) << "password 2 lets the caller fetch";
  EXPECT_NE(all.find(msgOf(97)), std::string::npos);
  // Eight keys come before the CR in the second line, s e s a m x, the backspace and E, so the
  // caller sees eight stars.
  EXPECT_NE(all.find(p + " ********\r\n\r\n"), std::string::npos) << "the backspace echoes * too";
  EXPECT_EQ(all.find("sesame"), std::string::npos);
  EXPECT_EQ(shownText.find("sesame"), std::string::npos) << "never shown in the clear";
  // The terminal has six stars instead: six characters are left once the backspace has taken the x
  // away.
  EXPECT_NE(shownText.find("\r******\r"), std::string::npos);

  // Three wrong lines: each prompt a character shorter, then 278.
  all.clear();
  modem.raw.clear();
  typed = {"ab\b\r", "ab\b\r", "ab\b\r"};
  EXPECT_EQ(cmLogin(), 0);
  modem.settle();
  all += modem.raw;
  // Each try sends three stars, for a, b and the backspace. What follows the prompt shrinks from a
  // blank and byte 5 to a blank and then to nothing.
  std::string want = p + " \005***\r\n\r\n" + p + " ***\r\n\r\n" + p + "***\r\n\r\n" + msgOf(CM_MSG_LOGIN_FAILED);
  EXPECT_NE(all.find(want), std::string::npos) << all;
  EXPECT_EQ(cmAccess, 0);
  EXPECT_EQ(cmLoggedIn, 0);
}

// ---- Line services ---------------------------------------------------------------------------

TEST_F(CommModem, WaitForAndGet) {
  modem.carrier = true;
  // The text waited for is aab and the line brings aaab, one character a step. After the third a,
  // two of them still count as the start of the match; a search that began again from nothing
  // would miss it.
  modem.later = {"a", "a", "a", "b", "tail"};
  run(28, text("aab"));
  EXPECT_TRUE(modem.later.size() <= 1u);
  EXPECT_NE(shownText.find("aaab"), std::string::npos);
  int errors = msgErrorCount;
  // An empty text to wait for is refused with an error.
  run(28, text(""));
  EXPECT_EQ(msgErrorCount, errors + 1);
  EXPECT_TRUE(lastErrorIs(CM_MSG_EMPTY_WAIT));

  char got[CM_REMOTE_LINE + 1];
  // A line without an end is cut at 255 characters; got has room for CM_REMOTE_LINE and the
  // closing zero.
  modem.later = {std::string(300, 'x')};
  EXPECT_EQ(cmGetText(1, got), 1);
  EXPECT_EQ(strlen(got), 255u);
  // Drops the 45 characters left over, which the next read would otherwise return.
  cmPurge(3);
  modem.later = {"line one\r\nnext"};
  EXPECT_EQ(cmGetText(1, got), 1);
  EXPECT_STREQ(got, "line one\r");
  EXPECT_EQ(cmGetByte(), 'n') << "the LF after the CR was dropped";
  cmPurge(3);
  // One character: the first that passes the filter.
  cmTerm.rxFilterOn = 1;
  // The filter has one bit for each character, highest bit first in words of 16. For q, code 113,
  // that is word 7 and 0x8000 shifted right by 1. A set bit drops the character.
  cmTerm.rxFilter['q' / 16] = static_cast<uint16_t>(0x8000 >> ('q' % 16));
  // The top bit is stripped from what arrives: 0xE1 becomes 0x61, the letter a, and is the first
  // to pass after the dropped q.
  cmTerm.sevenBit = 1;
  modem.later = {"q\xE1z"};
  EXPECT_EQ(cmGetText(0, got), 1);
  EXPECT_STREQ(got, "a");
}

TEST_F(CommModem, TheRemotePrompt) {
  SuperCommandFn handler = superCommandHandler;
  // The compiled commands must not really run, so the handler does nothing during this test and is
  // put back at the end.
  superCommandHandler = [](int) {};
  cmMode = cmHostMode = 1;
  modem.carrier = true;
  cmLoggedIn = 1;
  struct Case {
    std::string typed;
    std::string compiled;  // empty: nothing compiled
    std::string sent;      // what the caller sees
  } cases[] = {
      {"?\r", "", msgOf(1003) + "\r\n" + msgOf(1004) + "\r\n"},
      {"dial 555 1234\r", "dial \"555 1234\"", ""},
      {"nonsense here\r", "nonsense \"here\"", msgOf(CM_MSG_NOT_COMPILED) + "\r\n"},
  };
  for (const Case& c : cases) {
    compiledLines.clear();
    modem.raw.clear();
    // The idle step lets the prompt go out before the caller's line arrives.
    modem.later = {"", c.typed};
    // Byte 3 from a logged-in caller starts the prompt. The call reads the line, treats it and
    // returns with cmRemoteActive cleared again.
    cmReceiveChar(3);
    modem.step();
    EXPECT_NE(modem.raw.find(msgOf(CM_MSG_REMOTE_PROMPT)), std::string::npos) << c.typed;
    if (c.compiled.empty()) {
      EXPECT_TRUE(compiledLines.empty()) << c.typed;
    } else {
      // The rest of the line after the command word is passed as one quoted argument, so dial 555
      // 1234 is compiled with a single number.
      EXPECT_EQ(compiledLines, (std::vector<std::string>{c.compiled})) << c.typed;
    }
    EXPECT_NE(modem.raw.find(c.sent), std::string::npos) << c.typed << ": " << modem.raw;
    EXPECT_EQ(cmRemoteActive, 0);
  }
  // Without a log-in the byte starts nothing.
  cmLoggedIn = 0;
  modem.raw.clear();
  cmReceiveChar(3);
  modem.step();
  EXPECT_EQ(modem.raw.find(msgOf(CM_MSG_REMOTE_PROMPT)), std::string::npos);
  superCommandHandler = handler;
}

TEST_F(CommModem, RemoteNamesStayInTheDataFolder) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"notes.txt", true}, {"sub/notes.txt", true}, {"../x", false}, {"/etc/passwd", false},
      {"sub/../../x", false}, {"c:autoexec.bat", false}, {"..\\x", false}, {"a..b", true},
  };
  // A path may go down into a subfolder but not up or to a root, in Unix or DOS spelling. Two dots
  // inside a name, as in a..b, are not a step up and stay allowed.
  for (const Case& c : cases) {
    char path[FILE_PATH_MAX];
    EXPECT_EQ(cmRemotePath(c.name, path, sizeof path), c.ok ? 1 : 0) << c.name;
    if (c.ok) {
      EXPECT_EQ(std::string(path).rfind(dir + "/", 0), 0u) << path;
    }
  }
  // A caller with access lists: a refused name gets 279, not a listing.
  cmRemoteActive = 1;
  cmAccess = 1;
  modem.carrier = true;
  // Arguments of command 45: the second byte says whether a pattern follows; 1 and 0 list the
  // folder without one.
  std::vector<uint8_t> s = {1, 1};
  std::vector<uint8_t> t = text("../*");
  s.insert(s.end(), t.begin(), t.end());
  run(45, s);
  modem.step();
  EXPECT_NE(modem.raw.find(msgOf(CM_MSG_NO_ACCESS)), std::string::npos) << modem.raw;
}

TEST_F(CommModem, TheFolderListing) {
  cmRemoteActive = 1;
  cmAccess = 1;
  modem.carrier = true;
  cmSpeedIndex = 4;  // 2400 baud, 8 bits, one stop bit, no parity
  // A character takes 10 bits with its start and stop bit, so 2400 baud carries 240 a second: 1000
  // bytes need 4.17 seconds, given as 4. Ten bytes would round to 0 and give the minimum of 1.
  EXPECT_EQ(cmTransferSeconds(1000), 4);
  EXPECT_EQ(cmTransferSeconds(10), 1);
  std::ofstream(dir + "/one.txt") << std::string(1000, 'a');
  run(45, {1, 0});
  modem.step();
  EXPECT_NE(modem.raw.find("one.txt"), std::string::npos) << modem.raw;
  EXPECT_NE(modem.raw.find("0:04"), std::string::npos) << modem.raw;
  modem.raw.clear();
  std::vector<uint8_t> s = {1, 1};
  std::vector<uint8_t> t = text("*.none");
  s.insert(s.end(), t.begin(), t.end());
  run(45, s);
  modem.step();
  EXPECT_NE(modem.raw.find(msgOf(276)), std::string::npos);
  // 600 files list 500.
  fs::create_directories(dir + "/many");
  for (int i = 0; i < 600; i++) std::ofstream(dir + "/many/f" + std::to_string(i));
  modem.raw.clear();
  s = {1, 1};
  t = text("many");
  s.insert(s.end(), t.begin(), t.end());
  run(45, s);
  modem.step();
  int lines = 0;
  for (size_t at = 0; (at = modem.raw.find("\r\n", at)) != std::string::npos; at += 2) lines++;
  // Three line ends belong to the text around the list, the other 500 to the files shown.
  EXPECT_EQ(lines, 500 + 3);
  // Without access: 279.
  cmAccess = 0;
  modem.raw.clear();
  run(45, {1, 0});
  modem.step();
  EXPECT_NE(modem.raw.find(msgOf(CM_MSG_NO_ACCESS)), std::string::npos);
}

// ---- The outputs -----------------------------------------------------------------------------

TEST_F(CommModem, CaptureMemoryAndTheStatusRow) {
  std::string cap = dir + "/cap.txt";
  // Arguments of command 25: the first byte picks the capture file (1) or the memory (0), the
  // second switches on (0) or off (1).
  std::vector<uint8_t> on = {1, 0};
  std::vector<uint8_t> t = text(cap);
  on.insert(on.end(), t.begin(), t.end());
  run(25, on);
  EXPECT_EQ(cmCapOn, 1);
  EXPECT_TRUE(fs::exists(cap));
  run(25, on);
  EXPECT_TRUE(lastErrorIs(CM_MSG_CAPTURE_ON));
  run(25, {1, 1});  // off with an empty buffer: nothing written
  EXPECT_EQ(cmCapOn, 0);
  EXPECT_EQ(fs::file_size(cap), 0u);

  // Saving without a memory: 2021; with one: lines with LF, then freed.
  std::string saved = dir + "/mem.txt";
  // The save returns 1 on failure and 0 on success.
  EXPECT_EQ(cmBufferSave(saved.c_str()), 1);
  EXPECT_TRUE(lastErrorIs(CM_MSG_NO_MEMORY_TEXT));
  run(25, {0, 0});
  EXPECT_EQ(cmMemOnFlag, 1);
  char row[120];
  cmOutputsText(row, sizeof row);
  EXPECT_EQ(std::string(row), msgOf(CM_MSG_OUT_MEMORY));
  // Set by hand to see the row with both outputs. No capture was opened, so the flag is cleared
  // again before lines are added.
  cmCapOn = 1;
  strcpy(cmCapName, cap.c_str());
  cmOutputsText(row, sizeof row);
  // The row shows the capture's file name without its folder and joins the outputs with a slash.
  EXPECT_EQ(std::string(row), msgOf(CM_MSG_OUT_CAPTURE) + " cap.txt / " + msgOf(CM_MSG_OUT_MEMORY));
  cmCapOn = 0;
  cmMemAddLine("first", 0);
  cmMemAddLine("second\r\n", 1);
  for (int i = 0; i < 12; i++) cmMemAddLine("x", 0);
  EXPECT_EQ(cmBufferSave(saved.c_str()), 0);
  std::ifstream in(saved, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  // A line added with 0 gets an LF when saved; one added with 1 keeps the line end it brought. The
  // 17 bytes are 6 for first, 8 for second and 3 for the start of the x lines.
  EXPECT_EQ(body.substr(0, 17), "first\nsecond\r\nx\nx");
  EXPECT_EQ(body.size(), 6u + 8u + 12u * 2u);
  EXPECT_EQ(cmMemExists, 0);
}

TEST_F(CommModem, AppendPositionTakesTheEndOfFileMark) {
  struct Case {
    std::string body;
    long at;
  } cases[] = {{"abc", 3}, {"abc\x1a\x1a", 3}, {std::string(300, 'a') + "\x1a", 300}, {"", 0}};
  for (const Case& c : cases) {
    std::string path = dir + "/app.txt";
    std::ofstream(path, std::ios::binary) << c.body;
    FileRec f{};
    f.handle = -1;
    ASSERT_TRUE(fileBuildName(path.c_str(), 0, "", &f));
    ASSERT_EQ(fileOpen(&f, FM_RW_EXCL), 1);
    EXPECT_EQ(cmAppendPos(&f), 1);
    // Writing at once proves that the file position was really moved: Z must replace the first end
    // mark, at 3 in the case with two marks, or follow the last byte when there is none.
    fileWrite(1, "Z", &f);
    fileClose(&f);
    std::ifstream in(path, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(body.size() > static_cast<size_t>(c.at) ? body[static_cast<size_t>(c.at)] : 0, 'Z') << c.body.size();
  }
}

// ---- Modem members ------------------------------------------------------------------------------

TEST_F(CommModem, MembersAreSearchedAndReadSafely) {
  std::string member = record("Alpha", {{2, "OK"}}) + record("Beta  Two", {{2, "\r\nOK"}, {33, "AT\r"}});
  const auto* data = reinterpret_cast<const uint8_t*>(member.data());
  CmModemDef def{};
  // The stored name has two blanks and the one asked for has one.
  EXPECT_EQ(cmModemParse(&def, data, member.size(), "beta two"), 1) << "squeezed, case ignored";
  EXPECT_STREQ(def.text[33], "AT\r");
  // Without a name the first record is taken.
  EXPECT_EQ(cmModemParse(&def, data, member.size(), nullptr), 1);
  EXPECT_STREQ(def.text[1], "Alpha");
  EXPECT_EQ(cmModemParse(&def, data, member.size(), "Gamma"), 0);
  // A 41-character name ends the search.
  std::string longName = record(std::string(41, 'L'), {}) + record("After", {});
  EXPECT_EQ(cmModemParse(&def, reinterpret_cast<const uint8_t*>(longName.data()), longName.size(), "After"), 0);
  // Damaged records: length 0, shorter than its header, past the end.
  for (std::string bad : {std::string("0000000541234"), std::string("0008000541234"), std::string("ffff000541234")}) {
    // The length leads the search to the next record. A length of 0 would keep it at the same
    // place for good, 8 ends inside the record's own header, and ffff lies far behind the data. -1
    // sets damage apart from 0, a name not found.
    EXPECT_EQ(cmModemParse(&def, reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), "other"), -1) << bad;
  }
  cmModemFree(&def);

  // Loaded by name from a file: blanks between member and modem are skipped.
  std::ofstream(dir + "/test.mdv", std::ios::binary) << member;
  std::string name = dir + "/test    Beta Two";
  EXPECT_EQ(cmModemLoad(&def, name.c_str(), 1), 1);
  // Taken from the modem just loaded: its longest result text is CR LF OK, four characters.
  EXPECT_EQ(cmModemLongest, 4);
  cmModemFree(&def);
  std::ofstream(dir + "/bad.mdv", std::ios::binary) << "0000000541234";
  name = dir + "/bad x";
  EXPECT_EQ(cmModemLoad(&def, name.c_str(), 1), 0);
  EXPECT_NE(std::string(msgLastError).find(msgOf(CM_MSG_DAMAGED_MEMBER)), std::string::npos) << msgLastError;
  name = dir + "/missing";
  EXPECT_EQ(cmModemLoad(&def, name.c_str(), 1), 0);
  EXPECT_TRUE(lastErrorIs(CM_MSG_NO_MODEM));

  // A list fills 50 slots at most.
  std::string fifty;
  for (int i = 0; i < 51; i++) fifty += record("M" + std::to_string(i), {});
  char* table[CM_MODEM_SLOTS] = {};
  int count = 0;
  // The 51st modem does not fit: the call reports the full list but keeps the 50 already entered.
  EXPECT_EQ(cmModemList("x.mdv", reinterpret_cast<const uint8_t*>(fifty.data()), fifty.size(), 0, table, &count, 1), 0);
  EXPECT_EQ(count, 50);
  EXPECT_TRUE(lastErrorIs(CM_MSG_LIST_FULL));
  cmModemFreeList(table, CM_MODEM_SLOTS);
  EXPECT_EQ(cmModemList("lib/x.mdv", data, member.size(), 1, table, &count, 0), 1);
  // The entry is the member's name without folder and extension, a blank, and the modem's name
  // with its blanks untouched.
  EXPECT_STREQ(table[2], "x Beta  Two");
  cmModemFreeList(table, CM_MODEM_SLOTS);
}

TEST_F(CommModem, TheDisplayFormOfCommandTexts) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"AT\r", "\"AT\"13 "},
      {"say \"hi\"", "\"say \"34 \"hi\"34 "},
      {"\x1b\r", " 27 13"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char shown[200];
    // Printable runs are shown in quotes and other bytes as decimal numbers. A quote is shown as
    // 34, since it would end the run. Reading the shown form back must give the same bytes.
    ASSERT_EQ(cmModemShowText(c.text.data(), c.text.size(), shown, sizeof shown), 1);
    EXPECT_EQ(std::string(shown), c.shown) << c.text;
    char back[200];
    size_t len = 0;
    ASSERT_EQ(cmModemReadText(shown, back, sizeof back, &len), 1) << shown;
    EXPECT_EQ(std::string(back, len), c.text);
  }
  struct Read {
    const char* shown;
    int ok;
    std::string bytes;
  } reads[] = {{"H1B \"[0m\"", 1, "\x1b[0m"}, {"256", 0, ""}, {"\"open", 0, ""}, {"AT", 0, ""}, {"255 h0a", 1, "\xff\n"}};
  for (const Read& r : reads) {
    char back[64];
    size_t len = 0;
    // Numbers must fit a byte, strings must be closed, and bare letters are refused, as AT without
    // quotes shows.
    EXPECT_EQ(cmModemReadText(r.shown, back, sizeof back, &len), r.ok) << r.shown;
    if (r.ok) {
      EXPECT_EQ(std::string(back, len), r.bytes);
    }
  }
}

// ---- The modem definition editor ---------------------------------------------------------------

// A small sheet: the name, a result text, the response delay, one command
// and two flags; entry 110 is on no sheet and must survive a rewrite.
struct ModemSheet {
  // The records are linked by pointers into this same array, so a sheet must not be copied or
  // given to optListFree. Their texts alone are on the heap, and the destructor releases them.
  OptRec recs[6]{};
  ModemSheet() {
    const struct {
      uint16_t key;
      uint8_t type, sub;
    } rows[] = {{1, 'p', 'c'}, {2, 'p', 'c'}, {32, 'p', 'n'}, {33, 'p', 'c'}, {129, 'm', 0}, {130, 'm', 0}};
    for (int i = 0; i < 6; i++) {
      recs[i].opt_key = rows[i].key;
      recs[i].opt_type = rows[i].type;
      recs[i].opt_sub = rows[i].sub;
      recs[i].opt_max = rows[i].sub == 'n' ? 32767 : 60;
      recs[i].opt_next = i < 5 ? &recs[i + 1] : nullptr;
      recs[i].opt_prev = i > 0 ? &recs[i - 1] : nullptr;
    }
  }
  ~ModemSheet() {
    for (OptRec& r : recs) memFree(&r.opt_text);
  }
  OptRec* list() { return recs; }
  void setText(int key, const std::string& t) {
    // The key has to be one of the six on the sheet, as the record found is used directly.
    OptRec* r = optFind(recs, key);
    memFree(&r->opt_text);
    r->opt_text = memStrDup(t.c_str());
  }
};

TEST_F(CommModem, TheModemSheetAndTheRecordItWrites) {
  std::string beta = record("Beta", {{2, "\r\nOK"}, {32, "0014"}, {33, "AT\r"}, {110, "keep me"}, {129, "0001"}, {130, "0002"}});
  CmModemDef old{};
  ASSERT_EQ(cmModemParse(&old, reinterpret_cast<const uint8_t*>(beta.data()), beta.size(), nullptr), 1);
  ModemSheet sheet;
  ASSERT_EQ(cmModemSheetFill(sheet.list(), &old), 1);
  EXPECT_STREQ(optFind(sheet.list(), 1)->opt_text, "Beta") << "the name as it is";
  EXPECT_STREQ(optFind(sheet.list(), 33)->opt_text, "\"AT\"13 ");
  EXPECT_EQ(optFind(sheet.list(), 32)->opt_value, 20) << "hexadecimal 0014";
  EXPECT_EQ(optFind(sheet.list(), 129)->opt_value, 1);
  EXPECT_EQ(optFind(sheet.list(), 130)->opt_value, 2);
  EXPECT_EQ(cmModemSheetCheck(sheet.list()), 0);

  // A text that cannot be read back is found in key order and refused.
  sheet.setText(33, "AT");
  // Returns the key of the first text that cannot be read, or 0 when all can. The build gives the
  // same key negated and so stays distinct from its success value 1.
  EXPECT_EQ(cmModemSheetCheck(sheet.list()), 33);
  std::vector<uint8_t> rec;
  EXPECT_EQ(cmModemRecordBuild(sheet.list(), &old, "x", &rec), -33);

  sheet.setText(33, "\"ATZ\" 13");
  // Numbers are edited in decimal but stored as four hex digits: 50 comes back as 0032 in the new
  // record.
  optFind(sheet.list(), 32)->opt_value = 50;
  optFind(sheet.list(), 130)->opt_value = 1;
  ASSERT_EQ(cmModemRecordBuild(sheet.list(), &old, "x", &rec), 1);
  std::string built(rec.begin(), rec.end());
  EXPECT_EQ(std::stoul(built.substr(0, 4), nullptr, 16), built.size());
  CmModemDef back{};
  ASSERT_EQ(cmModemParse(&back, rec.data(), rec.size(), nullptr), 1);
  EXPECT_STREQ(back.text[1], "Beta");
  EXPECT_STREQ(back.text[2], "\r\nOK");
  EXPECT_STREQ(back.text[32], "0032");
  EXPECT_STREQ(back.text[33], "ATZ\r");
  // Entry 110 has no row on the sheet, so the build must take it from old, which therefore has to
  // stay loaded until the last build.
  EXPECT_STREQ(back.text[110], "keep me");
  EXPECT_STREQ(back.text[129], "0001");
  EXPECT_STREQ(back.text[130], "0001");
  // An emptied name takes the name the record was opened under.
  sheet.setText(1, "");
  ASSERT_EQ(cmModemRecordBuild(sheet.list(), &old, "Fallback", &rec), 1);
  ASSERT_EQ(cmModemParse(&back, rec.data(), rec.size(), nullptr), 1);
  EXPECT_STREQ(back.text[1], "Fallback");
  cmModemFree(&back);
  cmModemFree(&old);

  // The member around the record: the other modems stay byte for byte.
  std::string alpha = record("Alpha", {{2, "OK"}}), gamma = record("Gamma", {{33, "AT"}});
  std::string member = alpha + beta + gamma;
  const auto* data = reinterpret_cast<const uint8_t*>(member.data());
  std::vector<uint8_t> whole;
  // The name says which record to replace, and letter case does not matter. The new record is
  // called Fallback by now, so its own name plays no part in the search.
  ASSERT_EQ(cmModemMemberSplice(data, member.size(), "beta", rec, &whole), 1);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), alpha + std::string(rec.begin(), rec.end()) + gamma);
  ASSERT_EQ(cmModemMemberSplice(data, member.size(), "Delta", rec, &whole), 1);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), member + std::string(rec.begin(), rec.end())) << "a new modem goes last";
  ASSERT_EQ(cmModemMemberSplice(nullptr, 0, "", rec, &whole), 1);
  EXPECT_EQ(whole, rec) << "a new member holds the record alone";
  std::string damaged = "0000000541234";
  // A member that cannot be walked through is refused, so damage is not written back with a new
  // record in it.
  EXPECT_EQ(cmModemMemberSplice(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), "x", rec, &whole), 0);
}

// ---- Column formats ---------------------------------------------------------------------------

TEST_F(CommModem, ColumnFormatImages) {
  uint8_t image[CM_FORMAT_BYTES] = {};
  CmColumnFormat f{};
  f.head[0] = 170;
  f.head[1] = 1;
  f.head[2] = 25;
  // The last argument gives the direction: 0 writes the format into the image, 1 reads it out of
  // the image.
  cmFormatConvert(image, &f, 0);
  EXPECT_EQ(image[0], 170);
  EXPECT_EQ(image[1], 1);
  EXPECT_EQ(image[2], 25);
  for (int i = 3; i < CM_FORMAT_BYTES; i++) ASSERT_EQ(image[i], 0) << i;
  f.value[0] = 3;
  f.value[124] = -2;
  cmFormatConvert(image, &f, 0);
  EXPECT_EQ(image[3], 3);
  // The three head bytes are followed by 16-bit values, low byte first, so value 124 lies at 3 + 2
  // * 124 = 251. There -2 is 0xFFFE, stored as FE and FF, and it must come back with its sign.
  EXPECT_EQ(image[251], 0xFE);
  EXPECT_EQ(image[252], 0xFF);
  CmColumnFormat back{};
  cmFormatConvert(image, &back, 1);
  EXPECT_EQ(back.value[124], -2);
  EXPECT_EQ(back.head[0], 170);
}

}  // namespace cmmodem_test
