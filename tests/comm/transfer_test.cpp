// File transfers over a pseudo-terminal: XMODEM and text both ways against a
// scripted far end that runs whenever the program sleeps (on the test clock),
// and against lrzsz's sx and rx on the real clock. Also the receive memory's
// line rules, the capture file's line ends and the debug display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "comm/ansi.h"
#include "comm/lineio.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "comm/xfer.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/event.h"
#include "pty_support.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "term_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tests/common/headless_screen.h"
#include "tests/common/test_clock.h"
#include "tests/common/need_tool.h"
#include "tests/common/xmodem_peer.h"

namespace cmxfer_test {

namespace fs = std::filesystem;

std::string msgOf(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void spit(const std::string& path, const std::string& body) { std::ofstream(path, std::ios::binary) << body; }

// The far end: everything the program sent, and a script that answers.
struct FarEnd {
  int master = -1;
  std::string raw;
  std::function<void(FarEnd&)> onStep;
  void write(const std::string& s) const {
    if (!s.empty() && ::write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "short write";
    pollfd p{cmPortFd(), POLLIN, 0};
    if (!s.empty()) poll(&p, 1, 500);
  }
  void step() {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 5);
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) raw.append(buf, static_cast<size_t>(n));
    if (onStep) onStep(*this);
  }
};

FarEnd* far = nullptr;
void sleepAndAnswer(int ms) {
  TestClock::sleep(ms);
  if (far) far->step();
}

std::string shown;
void recordShown(uint8_t c) { shown += static_cast<char>(c); }
int procFlag = 0;
int procRunning() { return procFlag; }

// An XMODEM block as a sender makes it.
std::string makeBlock(int n, const std::string& data) {
  std::string d = data;
  d.resize(128, '\0');
  std::string b;
  b += '\x01';
  b += static_cast<char>(n & 0xFF);
  b += static_cast<char>(255 - (n & 0xFF));
  b += d;
  b += static_cast<char>(cmXmChecksum(reinterpret_cast<const uint8_t*>(d.data())));
  return b;
}

class CommTransfer : public ::testing::Test {
 protected:
  PtyLine line;
  CmSession session{};
  CmDefaults saved = CmSettings;
  SuperUpcalls savedUp = superUp;
  Overlay texts{};
  FarEnd end;
  std::string dir;

  void SetUp() override {
    ASSERT_GE(line.master, 0);
    ASSERT_TRUE(ovOpen(&texts, KORVE_BUILD_ROOT "/zqsys/kvcomm.qov"));
    ASSERT_EQ(ovLoad(&texts, 1), 1);
    ovSetModule(&texts);
    ASSERT_NO_FATAL_FAILURE(headlessScreenOpen(nullptr, true));
    ASSERT_EQ(cmScrAlloc(scrScreenRows, scrScreenCols, 1, 1, scrScreenCols), 1);
    CmSettings.displayOff = 0;
    CmSettings.screenMode = 2;
    cmTerm = CmTermFlags{};
    session.direct = 1;
    cmSession = &session;
    ASSERT_EQ(cmPortOpen(0), 1);
    end.master = line.master;
    shown.clear();
    cmEmuHook = recordShown;
    procFlag = 0;
    superUp.pfRunning = procRunning;
    msgEnabled = 0;
    msgLastError[0] = 0;
    cmTextFlags = cmLineWait = cmCharWait = 0;
    cmRxTimeout = 360;
    CmSettings.tabWidth = 8;
    CmSettings.xmodemErrors = 9;
    dir = ::testing::TempDir() + "cmxfer_" + std::to_string(getpid());
    fs::create_directories(dir);
    strCopyBounded(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, (dir + "/").c_str());
  }
  void TearDown() override {
    far = nullptr;
    sysClockReset();
    cmPortClose();
    cmPortFreeRing();
    cmMemFree();
    cmCapOn = 0;
    cmCapName[0] = 0;
    cmCapFree();
    cmSession = nullptr;
    cmScrFree();
    cmEmuHook = cmEmuTty;
    cmRemoteActive = 0;
    cmAccess = 0;
    cmDebugDisplay = 0;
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
  }
  // The test clock with the far end answering at every sleep.
  void scripted(TestClock&) {
    far = &end;
    sysClock.sleepMs = sleepAndAnswer;
  }
  static int run(int code, std::vector<uint8_t> stream) {
    stream.push_back(0);
    stream.push_back(0);
    cmdCursor = stream.data();
    int r = cmDispatch(code);
    cmdCursor = nullptr;
    return r;
  }
  // The transmit command itself, for its result (the dispatcher keeps it).
  static int transmit(std::vector<uint8_t> stream) {
    stream.push_back(0);
    stream.push_back(0);
    cmdCursor = stream.data();
    int r = cmTransmitCommand();
    cmdCursor = nullptr;
    return r;
  }
  static std::vector<uint8_t> name(const std::string& t) {
    std::vector<uint8_t> v = {CP_TEXT};
    v.insert(v.end(), t.begin(), t.end());
    v.push_back(0);
    return v;
  }
  static std::vector<uint8_t> cmd(uint8_t protocol, const std::string& file, std::vector<uint8_t> after = {}) {
    std::vector<uint8_t> v = {protocol};
    std::vector<uint8_t> n = name(file);
    v.insert(v.end(), n.begin(), n.end());
    v.insert(v.end(), after.begin(), after.end());
    return v;
  }
  static bool lastErrorIs(int n) { return std::string(msgLastError).find(msgOf(n)) != std::string::npos; }
};

// ---- XMODEM against the scripted far end ---------------------------------------------------

// A receiver: NAK (or C, asking for CRC blocks) to start, then ACK (or NAK
// as told) for each block; the blocks it took.
struct Receiver {
  std::vector<std::string> blocks;
  size_t at = 0;
  int nakEvery = 0;   // NAK this many times before each ACK
  int naked = 0;
  bool sawEot = false;
  bool crc = false;
  void operator()(FarEnd& e) {
    const size_t size = crc ? 133 : 132;
    // A receiver asks again while nothing comes.
    if (e.raw.empty()) e.write(crc ? "C" : "\x15");
    while (at < e.raw.size()) {
      char c = e.raw[at];
      if (c == '\x04') {
        sawEot = true;
        at++;
        e.write("\x06");
        continue;
      }
      if (e.raw.size() - at < size) return;
      std::string b = e.raw.substr(at, size);
      at += size;
      if (naked < nakEvery) {
        naked++;
        e.write("\x15");
        continue;
      }
      naked = 0;
      blocks.push_back(b);
      e.write("\x06");
    }
  }
};

TEST_F(CommTransfer, XmodemSendsBlocksPaddedAndEndsWithEot) {
  TestClock clock;
  scripted(clock);
  std::string data;
  for (int i = 0; i < 300; i++) data += static_cast<char>('a' + i % 26);
  spit(dir + "/out.bin", data);
  spit(dir + "/a-rather-long-name.bin", data);
  // The panel shows while the blocks go, whether the session menu or the
  // terminal was on the screen when the command came; a long file name
  // shows as much as its field holds.
  for (int16_t mode : {2, 1}) {
    SCOPED_TRACE(mode);
    if (mode == 1) cmScrMenuMode(0);
    far->raw.clear();
    Receiver first;
    std::string during;
    end.onStep = [&](FarEnd& e) {
      first(e);
      if (during.empty() && !first.blocks.empty()) {
        std::vector<char> text(static_cast<size_t>(scrScreenRows * (scrScreenCols * 4 + 2) + 1));
        scrScreenText(text.data(), text.size());
        during = text.data();
      }
    };
    run(31, cmd(1, "a-rather-long-name.bin"));
    EXPECT_EQ(first.blocks.size(), 3u) << msgLastError;
    EXPECT_NE(during.find("XMODEM"), std::string::npos) << during;
    EXPECT_NE(during.find("a-rather-long-n"), std::string::npos) << during;
    EXPECT_EQ(during.find("a-rather-long-na"), std::string::npos) << during;
    EXPECT_NE(during.find(msgOf(CM_MSG_XM_TX_LABELS)), std::string::npos) << during;
  }
  far->raw.clear();
  Receiver rx;
  end.onStep = std::ref(rx);
  run(31, cmd(1, "out.bin"));
  ASSERT_EQ(rx.blocks.size(), 3u) << msgLastError;
  EXPECT_TRUE(rx.sawEot);
  for (int i = 0; i < 3; i++) {
    std::string want = makeBlock(i + 1, data.substr(static_cast<size_t>(i) * 128, 128));
    EXPECT_EQ(rx.blocks[static_cast<size_t>(i)], want) << i;
  }
  EXPECT_EQ(rx.blocks[2].substr(3 + 44), std::string(84, '\0') + rx.blocks[2].substr(131));
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;

  // A receiver that asks with C gets the blocks with their CRC, high byte
  // first (the values of Python's binascii.crc_hqx).
  far->raw.clear();
  Receiver crc;
  crc.crc = true;
  end.onStep = std::ref(crc);
  run(31, cmd(1, "out.bin"));
  ASSERT_EQ(crc.blocks.size(), 3u) << msgLastError;
  EXPECT_TRUE(crc.sawEot);
  const uint16_t crcs[3] = {0x4c9b, 0xec58, 0xee03};
  for (int i = 0; i < 3; i++) {
    std::string want = makeBlock(i + 1, data.substr(static_cast<size_t>(i) * 128, 128)).substr(0, 131);
    want += static_cast<char>(crcs[i] >> 8);
    want += static_cast<char>(crcs[i] & 0xFF);
    EXPECT_EQ(crc.blocks[static_cast<size_t>(i)], want) << i;
  }
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;

  // A receiver that answers NAK ten times: 2014, then 2019.
  far->raw.clear();
  Receiver never;
  never.nakEvery = 1000;
  end.onStep = std::ref(never);
  run(31, cmd(1, "out.bin"));
  EXPECT_TRUE(std::string(msgLastError).find(msgOf(CM_MSG_XFER_FAILED)) != std::string::npos ||
              lastErrorIs(CM_MSG_XM_NO_START));
  EXPECT_EQ(never.naked, 10);

  // Nobody asks: 2014 after the start wait; nothing sent.
  far->raw.clear();
  end.onStep = nullptr;
  msgLastError[0] = 0;
  run(31, cmd(1, "out.bin"));
  EXPECT_NE(std::string(msgLastError).size(), 0u);
  EXPECT_EQ(far->raw, "");
  // A missing file: 2083.
  run(31, cmd(1, "none.bin"));
  EXPECT_TRUE(lastErrorIs(CM_MSG_FILE_MISSING));
}

TEST_F(CommTransfer, XmodemReceivesStoresRepeatsOnceAndEndsOnEot) {
  TestClock clock;
  scripted(clock);
  std::string data(300, 'q');
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  // The sender: block 1 on the first NAK, block 2 twice (as if the ACK got
  // lost), block 3, then EOT.
  std::vector<std::string> script = {makeBlock(1, data.substr(0, 128)), makeBlock(2, data.substr(128, 128)),
                                     makeBlock(2, data.substr(128, 128)), makeBlock(3, data.substr(256)), "\x04"};
  size_t next = 0, seen = 0;
  end.onStep = [&](FarEnd& e) {
    while (seen < e.raw.size()) {
      char c = e.raw[seen++];
      if ((c == '\x15' || c == '\x06') && next < script.size()) e.write(script[next++]);
    }
  };
  run(30, cmd(1, "in.bin"));
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;
  std::string got = slurp(dir + "/in.bin");
  std::string want = data;
  want.resize(384, '\0');
  EXPECT_EQ(got, want);
  // A sender that only knows checksums: three asks for CRC, then NAK.
  EXPECT_EQ(end.raw.substr(0, 4), "CCC\x15");

  end.step();
  // A damaged block is asked for again (NAK) and then taken.
  std::string bad = makeBlock(1, data.substr(0, 128));
  bad[50] ^= 1;
  script = {bad, makeBlock(1, data.substr(0, 128)), "\x04"};
  next = seen = 0;
  end.raw.clear();
  fs::remove(dir + "/in.bin");
  run(30, cmd(1, "in.bin"));
  end.step();
  EXPECT_EQ(slurp(dir + "/in.bin"), want.substr(0, 128)) << msgLastError << " " << end.raw.size() << " " << next << " " << fs::exists(dir + "/in.bin") << " " << testing::PrintToString(end.raw);
  EXPECT_EQ(std::count(end.raw.begin(), end.raw.end(), '\x15'), 2) << "the start and the bad block";

  // A whole block with a bad check, past the first, is asked for again a
  // few characters' time after it came (at 9600 baud), not when the
  // clock's second turns.
  CmSettings.speedTable[cmSpeedIndex] = 9600;
  std::string bad2nd = makeBlock(2, data.substr(128, 128));
  bad2nd[70] ^= 1;
  script = {makeBlock(1, data.substr(0, 128)), bad2nd, makeBlock(2, data.substr(128, 128)), "\x04"};
  next = seen = 0;
  uint64_t badAt = 0, askedAt = 0;
  end.onStep = [&](FarEnd& e) {
    while (seen < e.raw.size()) {
      char c = e.raw[seen++];
      if (c == '\x15' && next == 2 && !askedAt) askedAt = TestClock::mono();
      if ((c == '\x15' || c == '\x06') && next < script.size()) {
        if (next == 1) badAt = TestClock::mono();
        e.write(script[next++]);
      }
    }
  };
  end.raw.clear();
  fs::remove(dir + "/in.bin");
  run(30, cmd(1, "in.bin"));
  end.step();
  EXPECT_EQ(slurp(dir + "/in.bin"), want.substr(0, 256)) << msgLastError;
  EXPECT_GT(askedAt, badAt);
  EXPECT_LT(askedAt - badAt, 100u) << badAt << " " << askedAt;

  // A sender paced like ours: a second after the start NAK, two seconds
  // after any other NAK before it repeats the block (it arrives after the
  // receiver's own pause); a reply arriving while a block is due is dropped,
  // as ours drops what came before a block goes. Two bad blocks in a row
  // are asked for again and the repeats taken.
  std::string bad2 = makeBlock(2, data.substr(128, 128));
  bad2[60] ^= 1;
  script = {makeBlock(1, data.substr(0, 128)), bad2, bad2, makeBlock(2, data.substr(128, 128)),
            makeBlock(3, data.substr(256)), "\x04"};
  seen = 0;
  uint64_t dueAt = 0;
  bool due = false;
  size_t sent = 0;
  end.onStep = [&](FarEnd& e) {
    while (seen < e.raw.size()) {
      char c = e.raw[seen++];
      if (due || sent >= script.size()) continue;
      if (c == '\x06' || c == '\x15') {
        dueAt = TestClock::mono() + (sent == 0 ? 1000 : c == '\x15' ? 2000 : 0);
        due = true;
      }
    }
    if (due && TestClock::mono() >= dueAt) {
      due = false;
      e.write(script[sent++]);
    }
  };
  end.raw.clear();
  fs::remove(dir + "/in.bin");
  msgLastError[0] = 0;
  run(30, cmd(1, "in.bin"));
  end.step();
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;
  EXPECT_EQ(slurp(dir + "/in.bin"), want) << testing::PrintToString(end.raw);
}

TEST_F(CommTransfer, XmodemReceiverWithoutSenderGivesUpAndDeletesTheFile) {
  TestClock clock;
  scripted(clock);
  run(30, cmd(1, "lost.bin"));
  end.step();
  EXPECT_EQ(std::count(end.raw.begin(), end.raw.end(), 'C'), 3);
  EXPECT_EQ(std::count(end.raw.begin(), end.raw.end(), '\x15'), 27);
  EXPECT_NE(end.raw.find('\x18'), std::string::npos) << "cancelled";
  EXPECT_FALSE(fs::exists(dir + "/lost.bin"));
  EXPECT_NE(std::string(msgLastError).size(), 0u);
}

// Escape ends an XMODEM transfer wherever the key layer holds it: typed
// while blocks go (the event ring) or left in the look-ahead by a peek; the
// other side hears at least two CANs, a receiver's file is gone and the
// failure is told. The menu key switches the panel and the terminal while
// the blocks go on.
TEST_F(CommTransfer, EscapeEndsXmodemWhereverTheKeyIsHeld) {
  TestClock clock;
  scripted(clock);
  auto type = [](int code) {
    GioEvent key{};
    key.code = static_cast<uint16_t>(code);
    key.source = EV_SRC_KEYBOARD;
    evPost(&key);
  };
  std::string data(128, 'e');
  // A sender of many blocks: a new one for every ACK or ask.
  auto sender = [&](size_t* sentBlocks, std::function<void()> atBlock) {
    size_t seen = 0;
    return [=, &data](FarEnd& e) mutable {
      while (seen < e.raw.size()) {
        char c = e.raw[seen++];
        if (c != '\x15' && c != '\x06') continue;
        if (c == '\x06') atBlock();
        // A transfer that missed Escape ends after 40 blocks.
        if (*sentBlocks >= 40) {
          e.write("\x04");
          continue;
        }
        ++*sentBlocks;
        e.write(makeBlock(static_cast<int>(*sentBlocks), data));
      }
    };
  };
  const int16_t menuWas = cmKeyMenu;
  cmKeyMenu = 317;   // F3, as without a key file
  for (bool lookAhead : {false, true}) {
    SCOPED_TRACE(lookAhead ? "look-ahead" : "ring");
    keyQueueClear();
    end.raw.clear();
    msgLastError[0] = 0;
    CmSettings.screenMode = 2;
    size_t blocks = 0;
    int modes = 0;
    end.onStep = sender(&blocks, [&] {
      // Menu key, menu key, then Escape, a few blocks apart.
      if (blocks == 3 || blocks == 6) type(cmKeyMenu);
      if (blocks == 4 || blocks == 7) modes = modes * 10 + CmSettings.screenMode;
      if (blocks == 9) {
        type(KEY_ESCAPE);
        if (lookAhead) {
          EXPECT_EQ(keyPeek(), KEY_ESCAPE);
        }
      }
    });
    run(30, cmd(1, "esc.bin"));
    end.step();
    EXPECT_EQ(modes, 12) << "the terminal, then the panel again";
    EXPECT_GE(blocks, 9u);
    EXPECT_LE(blocks, 11u) << "the transfer went on after Escape";
    EXPECT_FALSE(fs::exists(dir + "/esc.bin"));
    EXPECT_TRUE(lastErrorIs(CM_MSG_XFER_FAILED)) << msgLastError;
    EXPECT_NE(end.raw.find("\x18\x18"), std::string::npos) << testing::PrintToString(end.raw);
  }
  // Sending: Escape after two blocks; the receiver hears the CANs.
  spit(dir + "/out.bin", std::string(128 * 50, 'o'));
  keyQueueClear();
  end.raw.clear();
  msgLastError[0] = 0;
  Receiver rx;
  end.onStep = [&](FarEnd& e) {
    rx(e);
    if (rx.blocks.size() == 2 && keyEventsPending() == 0 && end.raw.find('\x18') == std::string::npos) type(KEY_ESCAPE);
  };
  run(31, cmd(1, "out.bin"));
  end.step();
  EXPECT_LE(rx.blocks.size(), 4u);
  EXPECT_FALSE(rx.sawEot);
  EXPECT_NE(end.raw.find("\x18\x18"), std::string::npos) << testing::PrintToString(end.raw.substr(end.raw.size() - 20));
  EXPECT_TRUE(lastErrorIs(CM_MSG_XFER_FAILED)) << msgLastError;
  keyQueueClear();
  cmKeyMenu = menuWas;
}

// A key that is neither Escape nor the menu key, typed while the receiver
// waits for a slow sender's next block, asks for nothing again and is no
// silence: the block that comes five seconds later is taken.
TEST_F(CommTransfer, AKeyWhileABlockIsAwaitedAsksForNothing) {
  TestClock clock;
  scripted(clock);
  keyQueueClear();
  std::string data(256, 'k');
  std::vector<std::string> script = {makeBlock(1, data.substr(0, 128)), makeBlock(2, data.substr(128)), "\x04"};
  size_t next = 0, seen = 0;
  uint64_t dueAt = 0;
  bool due = false, typed = false;
  end.onStep = [&](FarEnd& e) {
    while (seen < e.raw.size()) {
      char c = e.raw[seen++];
      if ((c == '\x15' || c == '\x06') && next < script.size() && !due) {
        due = true;
        dueAt = TestClock::mono() + (next == 1 ? 5000 : 0);
      }
    }
    if (due && next == 1 && !typed && TestClock::mono() + 4000 >= dueAt) {
      typed = true;
      GioEvent key{};
      key.code = 'x';
      key.source = EV_SRC_KEYBOARD;
      evPost(&key);
    }
    if (due && TestClock::mono() >= dueAt) {
      due = false;
      e.write(script[next++]);
    }
  };
  run(30, cmd(1, "slow.bin"));
  end.step();
  EXPECT_TRUE(typed);
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;
  EXPECT_EQ(slurp(dir + "/slow.bin"), data);
  EXPECT_EQ(std::count(end.raw.begin(), end.raw.end(), '\x15'), 1) << testing::PrintToString(end.raw);
  keyQueueClear();
}

// A clock that also moves 10 ms at every reading, so a wait that reads the
// clock in a loop without sleeping still runs out instead of hanging.
uint64_t creepingMono() {
  TestClock::advance(10);
  return TestClock::nowMs;
}
void creepingWall(TimerClock* out) {
  TestClock::advance(10);
  TestClock::wall(out);
}

// A key typed before a transfer (not Escape: one that only switches the
// display once blocks go) does not end the waits of either side at once:
// they still sleep their time: the sender waits for a receiver that
// starts three seconds late, and the receiver asks every two seconds rather
// than sending all its asks in a burst and giving up.
TEST_F(CommTransfer, AKeyLeftWaitingNeitherSpinsNorHurriesTheWaits) {
  TestClock clock;
  scripted(clock);
  sysClock.monoMs = creepingMono;
  sysClock.wall = creepingWall;
  std::string data(300, 'k');
  spit(dir + "/out.bin", data);

  keyQueueClear();
  GioEvent key{};
  key.code = 'x';
  key.source = EV_SRC_KEYBOARD;
  evPost(&key);
  Receiver late;
  end.onStep = [&](FarEnd& e) {
    if (TestClock::nowMs >= 3000) late(e);
  };
  int sleepsBefore = TestClock::sleeps;
  run(31, cmd(1, "out.bin"));
  EXPECT_GT(TestClock::sleeps, sleepsBefore);
  EXPECT_EQ(late.blocks.size(), 3u) << msgLastError;
  EXPECT_TRUE(late.sawEot);
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;

  // The receiver: the sender answers only after three seconds, and then
  // only the latest ask.
  end.raw.clear();
  keyQueueClear();
  evPost(&key);
  std::vector<std::string> script = {makeBlock(1, data.substr(0, 128)), makeBlock(2, data.substr(128, 128)),
                                     makeBlock(3, data.substr(256)), "\x04"};
  size_t next = 0, seen = 0, asksBefore = 0;
  const uint64_t from = TestClock::nowMs + 3000;
  end.onStep = [&](FarEnd& e) {
    if (TestClock::nowMs < from) {
      asksBefore = e.raw.size();
      seen = asksBefore ? asksBefore - 1 : 0;
      return;
    }
    while (seen < e.raw.size()) {
      char c = e.raw[seen++];
      if ((c == 'C' || c == '\x15' || c == '\x06') && next < script.size()) {
        std::string b = script[next++];
        if (b.size() > 1) {  // the receiver asked with C: the block with its CRC
          uint16_t crc = cmXmCrc(reinterpret_cast<const uint8_t*>(b.data() + 3));
          b = b.substr(0, 131);
          b += static_cast<char>(crc >> 8);
          b += static_cast<char>(crc & 0xFF);
        }
        e.write(b);
      }
    }
  };
  run(30, cmd(1, "in.bin"));
  end.step();
  EXPECT_EQ(msgLastError[0], 0) << msgLastError;
  std::string want = data;
  want.resize(384, '\0');
  EXPECT_EQ(slurp(dir + "/in.bin"), want) << testing::PrintToString(end.raw);
  EXPECT_GE(asksBefore, 1u);
  EXPECT_LE(asksBefore, 2u) << "one ask every two seconds: " << testing::PrintToString(end.raw);
  keyQueueClear();
}

TEST_F(CommTransfer, RemoteCallersStayInTheDataFolderAndKeepExistingFiles) {
  TestClock clock;
  scripted(clock);
  cmRemoteActive = 1;
  cmAccess = 3;
  spit(dir + "/here.txt", "x");
  struct Case {
    int code;
    std::string file;
    std::string reply;
  } cases[] = {
      {41, "../up.txt", msgOf(CM_MSG_NO_ACCESS)},
      {44, "/etc/passwd", msgOf(CM_MSG_NO_ACCESS)},
      {42, "here.txt", msgOf(CM_MSG_REMOTE_EXISTS)},
      {41, "here.txt", msgOf(CM_MSG_REMOTE_EXISTS)},
  };
  for (const Case& c : cases) {
    end.raw.clear();
    run(c.code, name(c.file));
    end.step();
    EXPECT_NE(end.raw.find(c.reply), std::string::npos) << c.code << " " << c.file << ": " << end.raw;
  }
  EXPECT_EQ(slurp(dir + "/here.txt"), "x");
  EXPECT_FALSE(fs::exists(dir + "/../up.txt"));
}

// ---- Text transfer ---------------------------------------------------------------------------

TEST_F(CommTransfer, TextSendingFollowsTheFlags) {
  TestClock clock;
  scripted(clock);
  struct Case {
    int flags;
    std::string body, sent;
  } cases[] = {
      {1, "a\tb", "a       b\x1a"},
      {0, "a\tb", "a\tb\x1a"},
      {4, "l1\r\nl2\r\n", "l1\rl2\r\x1a"},
      {2, "x\r\n\r\n", "x\r\n \r\n\x1a"},
      // A line feed alone ends a line too: stripped, it goes as CR; an empty
      // line of a Linux file gets its blank.
      {4, "a\tb\n\nc\n", "a\tb\r\rc\r\x1a"},
      {4, "l1\r\nl2\n", "l1\rl2\r\x1a"},
      {2, "x\n\ny\n", "x\n \ny\n\x1a"},
      {1, "a\tb\n\nc\n", "a       b\n\nc\n\x1a"},
      {0, "ab\x1a" "cd", "ab\x1a"},
  };
  for (const Case& c : cases) {
    cmTextFlags = static_cast<int16_t>(c.flags);
    spit(dir + "/t.txt", c.body);
    end.raw.clear();
    msgLastError[0] = 0;
    // The file's end is success: no message, result 1.
    EXPECT_EQ(transmit(cmd(0, "t.txt")), 1) << c.flags << " " << c.body;
    EXPECT_STREQ(msgLastError, "") << c.flags << " " << c.body;
    end.step();
    EXPECT_EQ(end.raw, c.sent) << c.flags << " " << c.body;
  }
  // A folder in the file's place opens but cannot be read: the read failure
  // is told and the result is a failure.
  fs::create_directories(dir + "/folder.txt");
  cmTextFlags = 0;
  msgLastError[0] = 0;
  EXPECT_EQ(transmit(cmd(0, "folder.txt")), 0);
  EXPECT_TRUE(lastErrorIs(CM_MSG_READ_FAILED)) << msgLastError;
  end.step();
  // Through the dispatcher the result is left where a procedure reads it
  // (system variable 54).
  superCmdResult = 1;
  run(31, cmd(0, "folder.txt"));
  EXPECT_EQ(superCmdResult, 0);
  end.step();
  // Line pacing by prompt: each CR waits for "> " from the far end.
  cmTextFlags = 4;
  cmLineWait = 3;
  strcpy(cmTextPrompt, "\\062 ");
  spit(dir + "/t.txt", "a\r\nb\r\n");
  end.raw.clear();
  size_t answered = 0;
  end.onStep = [&](FarEnd& e) {
    size_t crs = static_cast<size_t>(std::count(e.raw.begin(), e.raw.end(), '\r'));
    while (answered < crs) {
      answered++;
      e.write("ok> ");
    }
  };
  superCmdResult = 0;
  run(31, cmd(0, "t.txt"));
  EXPECT_EQ(superCmdResult, 1);
  end.step();
  EXPECT_EQ(end.raw, "a\rb\r\x1a");
  EXPECT_EQ(answered, 2u);
  char prompt[CM_PROMPT_SIZE];
  cmPromptParse("\\062\\\\x\\q", prompt, sizeof prompt);
  EXPECT_STREQ(prompt, ">\\x\\q");
}

TEST_F(CommTransfer, TextReceivingStoresLineEndsAndEndsOnEotOrSilence) {
  TestClock clock;
  scripted(clock);
  end.write("x\ry\x04tail");
  run(30, cmd(0, "r1.txt", {0}));
  EXPECT_EQ(slurp(dir + "/r1.txt"), "x\r\ny\x04");
  EXPECT_NE(shown.find("x\r\ny"), std::string::npos);

  // Silence for the receive limit ends it; what came is written.
  cmPurge(3);
  cmRxTimeout = 30;
  end.write("abc");
  uint64_t before = TestClock::nowMs;
  run(30, cmd(0, "r2.txt", {0}));
  EXPECT_EQ(slurp(dir + "/r2.txt"), "abc");
  EXPECT_GE(TestClock::nowMs - before, 30000u);
  EXPECT_LT(TestClock::nowMs - before, 40000u);

  // A start command that the far end echoes.
  end.raw.clear();
  end.onStep = [](FarEnd& e) {
    if (e.raw.find("go\r") != std::string::npos) {
      e.raw.clear();
      e.write("go\r\nDATA\x1a");
    }
  };
  run(30, cmd(0, "r3.txt", {1, CP_TEXT, 'g', 'o', '\r', 0}));
  EXPECT_EQ(slurp(dir + "/r3.txt"), "DATA\x1a");
}

// ---- With real peers on the far end ---------------------------------------------------------

bool onPath(const char* tool) {
  std::string cmdline = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmdline.c_str()) == 0;
}

// A socat pty pair between the program and a peer tool: each side has a
// terminal of its own, so what a tool does to its terminal (modes set and
// flushed as it starts and ends) stays on its side, as over a serial cable.
struct PeerLine {
  pid_t relay = -1;
  std::string ours, theirs;
  std::string back;   // the line the program had before

  PeerLine(const std::string& folder, const std::string& previous) : back(previous) {
    ours = folder + "/ours.tty";
    theirs = folder + "/theirs.tty";
    relay = fork();
    if (relay == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, 2);
      execlp("socat", "socat", ("pty,raw,echo=0,link=" + ours).c_str(), ("pty,raw,echo=0,link=" + theirs).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // A loaded machine starts the relay slowly: 30 s at most.
    for (int i = 0; i < 3000 && !(fs::exists(ours) && fs::exists(theirs)); i++) usleep(10000);
    hostRegSetString("Serial", "COM1", ours.c_str());
    cmPortOpen(0);
  }
  ~PeerLine() {
    if (relay > 0) {
      kill(relay, SIGTERM);
      waitpid(relay, nullptr, 0);
    }
    hostRegSetString("Serial", "COM1", back.c_str());
    cmPortOpen(0);
  }
  bool up() const { return relay > 0 && cmPortIsOpen(); }

  // Runs the command line (plain words) in cwd, joined to the far terminal
  // by a socat of its own over a socket pair. A tool on a terminal of its own
  // flushes that terminal as it ends, and under load its last reply could go
  // with it; a socket keeps every byte the tool wrote.
  pid_t spawn(const std::string& command, const std::string& cwd) const {
    pid_t pid = fork();
    if (pid == 0) {
      const char* log = getenv("CMXFER_LOG");
      int err = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (err >= 0) dup2(err, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execlp("socat", "socat", ("OPEN:" + theirs + ",raw,echo=0").c_str(), ("EXEC:" + command).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
};

// lrzsz's XMODEM tools on the far end, each way and in each block check:
// ours asks with C (sx and sz -X answer with CRC blocks), and answers rx's
// NAK with checksum blocks and rx -c's (and rz -X's) C with CRC blocks.
TEST_F(CommTransfer, XmodemRoundTripsWithLrzsz) {
  if (!onPath("sx") || !onPath("rx") || !onPath("sz") || !onPath("rz") || !onPath("socat"))
    KORVE_MISSING("lrzsz (sx, rx, sz, rz) or socat is not installed (packages lrzsz, socat)");
  PeerLine peer(dir, line.slave);
  ASSERT_TRUE(peer.up());
  std::string theirs = dir + "/theirs";
  fs::create_directories(theirs);
  struct Case {
    const char* tool;
    bool toOurs;   // the tool sends, ours receives
    char pad;      // what fills the sender's last block
  } cases[] = {
      {"sx send.bin", true, '\x1a'},
      {"sz -X send.bin", true, '\x1a'},
      {"rx got.bin", false, '\0'},
      {"rx -c got.bin", false, '\0'},
      {"rz -X got.bin", false, '\0'},
  };
  for (size_t size : {size_t{300}, size_t{1} << 20}) {
    std::string data = xmodemRandomBytes(size, static_cast<unsigned>(size));
    spit(dir + "/ours.bin", data);
    spit(theirs + "/send.bin", data);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(size));
      fs::remove(theirs + "/got.bin");
      fs::remove(dir + "/got.bin");
      msgLastError[0] = 0;
      pid_t pid = peer.spawn(c.tool, theirs);
      if (c.toOurs) run(30, cmd(1, "got.bin"));
      else run(31, cmd(1, "ours.bin"));
      EXPECT_TRUE(xmodemToolEnded(pid, 10000));
      EXPECT_EQ(msgLastError[0], 0) << msgLastError;
      std::string got = slurp(c.toOurs ? dir + "/got.bin" : theirs + "/got.bin");
      EXPECT_EQ(got.size(), xmodemPadded(data, c.pad).size());
      EXPECT_TRUE(got == xmodemPadded(data, c.pad));
    }
  }
}

TEST_F(CommTransfer, XmodemRefusesLrzszLongBlocks) {
  if (!onPath("sx") || !onPath("socat")) KORVE_MISSING("lrzsz (sx) or socat is not installed (packages lrzsz, socat)");
  PeerLine peer(dir, line.slave);
  ASSERT_TRUE(peer.up());
  std::string theirs = dir + "/theirs";
  fs::create_directories(theirs);
  spit(theirs + "/send.bin", xmodemRandomBytes(4000, 3));

  // sx -k sends 1024-byte blocks: every one is bad, ours gives up and
  // cancels (2016, then 2019) and keeps no file.
  pid_t pid = peer.spawn("sx -k send.bin", theirs);
  int errorsBefore = msgErrorCount;
  run(30, cmd(1, "fromsx.bin"));
  EXPECT_TRUE(xmodemToolEnded(pid, 5000));   // sx stops at the second CAN
  EXPECT_EQ(msgErrorCount - errorsBefore, 2);
  EXPECT_TRUE(lastErrorIs(CM_MSG_XFER_FAILED)) << msgLastError;
  EXPECT_FALSE(fs::exists(dir + "/fromsx.bin"));
}

// python3-xmodem's receiver and sender, run on the far terminal. Its
// receiver asks for CRC eight times before it falls back to checksums.
const char* const kPyXmodem = R"(
import os, select, sys, time, xmodem
asked = [False]
sending = sys.argv[1] == 'send'
def getc(size, timeout=1):
    out = b''
    # A sender waits for an answer as long as the module asks, as every
    # sender does; one that gave up on a late ACK after 0.3 s would send the
    # next block early and take the repeat's ACK for it.
    wait = timeout if sending else 5.0 if asked[0] else 0.3
    while len(out) < size:
        r, _, _ = select.select([0], [], [], wait)
        if not r:
            return None
        out += os.read(0, size - len(out))
    return out
def putc(data, timeout=1):
    if data == xmodem.NAK:
        asked[0] = True
    return os.write(1, data)
m = xmodem.XMODEM(getc, putc)
if len(sys.argv) > 3:
    time.sleep(float(sys.argv[3]))  # the user starts this end late
if sys.argv[1] == 'recv':
    with open(sys.argv[2], 'wb') as f:
        sys.exit(0 if m.recv(f, crc_mode=1, retry=16, timeout=5) else 1)
with open(sys.argv[2], 'rb') as f:
    sys.exit(0 if m.send(f, retry=16, timeout=5) else 1)
)";

TEST_F(CommTransfer, XmodemRoundTripsWithPythonXmodem) {
  const char* python = "/usr/bin/python3";
  std::string probe = std::string(python) + " -c 'import xmodem' >/dev/null 2>&1";
  if (!onPath("socat") || access(python, X_OK) != 0 || system(probe.c_str()) != 0)
    KORVE_MISSING("python3-xmodem or socat is not installed (packages python3-xmodem, socat)");
  PeerLine peer(dir, line.slave);
  ASSERT_TRUE(peer.up());
  std::string theirs = dir + "/theirs";
  fs::create_directories(theirs);
  std::string data = xmodemRandomBytes(3000, 11);
  spit(dir + "/ours.bin", data);
  spit(theirs + "/send.bin", data);

  spit(theirs + "/peer.py", kPyXmodem);
  pid_t pid = peer.spawn(std::string(python) + " peer.py recv got.bin", theirs);
  run(31, cmd(1, "ours.bin"));
  EXPECT_TRUE(xmodemToolEnded(pid, 10000));
  EXPECT_TRUE(slurp(theirs + "/got.bin") == xmodemPadded(data, '\0'));

  pid = peer.spawn(std::string(python) + " peer.py send send.bin", theirs);
  run(30, cmd(1, "frompy.bin"));
  EXPECT_TRUE(xmodemToolEnded(pid, 10000));
  EXPECT_TRUE(slurp(dir + "/frompy.bin") == xmodemPadded(data, '\x1a'));

  // The user starts the sender seven seconds after the receive: the asks
  // have turned from C to NAK, and the sender takes the first C still
  // waiting on the line, so its blocks carry a CRC.
  pid = peer.spawn(std::string(python) + " peer.py send send.bin 7", theirs);
  run(30, cmd(1, "late.bin"));
  EXPECT_TRUE(xmodemToolEnded(pid, 10000));
  EXPECT_TRUE(slurp(dir + "/late.bin") == xmodemPadded(data, '\x1a'));
}

// ---- Receive memory, capture, debug display --------------------------------------------------

std::vector<std::string> memoryLines() {
  std::vector<std::string> out;
  cmMemFlush();
  cmMemReadStart();
  char buf[CM_MEM_LINE + 8];
  while (cmMemNextLine(buf, sizeof buf)) out.push_back(buf);
  return out;
}

void feed(const std::string& bytes) {
  for (char c : bytes) cmRecordChar(static_cast<uint8_t>(c));
}

TEST_F(CommTransfer, TheReceiveMemoryKeepsLinesAsTheyCame) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      // Each line end that arrives, as a pair or alone, ends one line.
      {"abc\r\nde", {"abc\n", "de\n"}},
      {"abc\n\rde\n", {"abc\n", "de\n"}},
      {"a\rb\nc\r\rd\n\ne\r\n\r\nf", {"a\n", "b\n", "c\n", "\n", "d\n", "\n", "e\n", "\n", "f\n"}},
      {std::string(600, 'z') + "\r", {std::string(501, 'z'), std::string(99, 'z') + "\n"}},
  };
  for (const Case& c : cases) {
    cmMemFree();
    ASSERT_EQ(cmMemOn(), 1);
    feed(c.bytes);
    EXPECT_EQ(memoryLines(), c.lines) << c.bytes.substr(0, 10);
  }
  // The long line counts once.
  int count = 0;
  cmMemLocate(32767, &count, nullptr, nullptr);
  EXPECT_EQ(count, 1);
  // Turning it on twice: 2008.
  cmMemOn();
  EXPECT_TRUE(lastErrorIs(CM_MSG_MEM_ALREADY));
  // The capture filter keeps bytes out of the memory.
  cmMemFree();
  cmMemOn();
  cmCapFilterOn = 1;
  memset(cmCapFilter, 0, sizeof cmCapFilter);
  cmCapFilter['x' / 16] = static_cast<uint16_t>(0x8000 >> ('x' % 16));
  feed("axb\r");
  cmCapFilterOn = 0;
  EXPECT_EQ(memoryLines(), std::vector<std::string>({"ab\n"}));
}

TEST_F(CommTransfer, TheMemoryViewPagesAndGivesTheKeysBack) {
  cmMemOn();
  for (int i = 1; i <= 60; i++) feed("line " + std::to_string(i) + "\r");
  int (*source)() = moduleHooks.keySource;
  for (int k : {337, 337, 337, 337, 763}) headlessTypeKey(k);
  cmMemView();
  EXPECT_EQ(CmSettings.viewTop, 60) << "Page Down stops at the last line";
  EXPECT_EQ(moduleHooks.keySource, source);
  for (int k : {327, 336, 763}) headlessTypeKey(k);
  cmMemView();
  EXPECT_EQ(CmSettings.viewTop, 2);
  EXPECT_EQ(termShownRow(1), "line 2");
  EXPECT_EQ(termShownRow(2), "line 3");
  // A line kept in two pieces shows as its first piece only.
  cmMemFree();
  cmMemOn();
  feed(std::string(501, 'a') + std::string(99, 'b') + "\rnext\r");
  headlessTypeKey(763);
  cmMemView();
  EXPECT_EQ(termShownRow(1), std::string(static_cast<size_t>(scrScreenCols), 'a'));
  EXPECT_EQ(termShownRow(2), "next");
  cmMemFree();
  cmMemView();
  EXPECT_TRUE(lastErrorIs(CM_MSG_MEM_EMPTY));
}

TEST_F(CommTransfer, CaptureWritesOneLfPerLineEndInBuffersOf512) {
  std::string cap = dir + "/cap.txt";
  spit(cap, "");
  strcpy(cmCapName, cap.c_str());
  cmCapBuf = static_cast<uint8_t*>(malloc(CM_CAPTURE_SIZE));
  cmCapUsed = 0;
  cmCapPrev = 0;
  cmCapOn = 1;
  feed("a\r\nb\n\rc\rd\ne\r\r\nf");
  cmCapFlush();
  EXPECT_EQ(slurp(cap), "a\nb\nc\nd\ne\n\nf");
  spit(cap, "");
  feed(std::string(511, 'k'));
  EXPECT_EQ(fs::file_size(cap), 0u);
  feed("k");
  EXPECT_EQ(fs::file_size(cap), 512u);
  // The shutdown step writes what is left, and so does leaving the module.
  feed("rest");
  cmShutdownStep(0);
  EXPECT_EQ(fs::file_size(cap), 516u);
  feed("end");
  cmSession = static_cast<CmSession*>(memAllocZero(sizeof(CmSession)));
  cmLeave();
  EXPECT_EQ(fs::file_size(cap), 519u);
  EXPECT_EQ(cmCapOn, 0);
}

// What the far end shows, as capture and memory keep it: the text of each
// row once, no byte of a sequence, one LF per line end.
TEST_F(CommTransfer, CaptureAndMemoryKeepTheShownTextOnly) {
  std::string cap = dir + "/shown.txt", mem = dir + "/memory.txt";
  spit(cap, "");
  strcpy(cmCapName, cap.c_str());
  cmCapBuf = static_cast<uint8_t*>(malloc(CM_CAPTURE_SIZE));
  cmCapUsed = 0;
  cmCapOn = 1;
  ASSERT_EQ(cmMemOn(), 1);
  CmSettings.curRow = CmSettings.curCol = 1;
  cmCurSync();
  cmEmuAnsiReset();
  cmRecordReset();
  for (char c : std::string("one\033[1mbold\033[0m\033[2;5Hx\r\ntwo\r\n")) cmEmuAnsi(static_cast<uint8_t>(c));
  cmCapFlush();
  EXPECT_EQ(slurp(cap), "onebold\nx\ntwo\n");
  EXPECT_EQ(cmBufferSave(mem.c_str()), 0);
  EXPECT_EQ(slurp(mem), "onebold\nx\ntwo\n");
}

// Line drawing reaches the capture file as box characters and the memory
// in its ASCII form, the UK pound as the pound sign; the shifts and the bell
// show nothing and are not kept, nor the letters the box was sent as.
TEST_F(CommTransfer, CaptureAndMemoryKeepLineDrawingAsText) {
  std::string cap = dir + "/boxes.txt", mem = dir + "/boxmem.txt";
  spit(cap, "");
  strcpy(cmCapName, cap.c_str());
  cmCapBuf = static_cast<uint8_t*>(malloc(CM_CAPTURE_SIZE));
  cmCapUsed = 0;
  cmCapOn = 1;
  ASSERT_EQ(cmMemOn(), 1);
  CmSettings.curRow = CmSettings.curCol = 1;
  cmCurSync();
  ASSERT_EQ(cmVtSetUp(3), 1);
  cmEmuVt100Reset();
  cmRecordReset();
  for (char c : std::string("\033(0lqqk\r\nx mj\033(B\033)A\016#\017#\007\r\n")) cmEmuVt100(static_cast<uint8_t>(c));
  cmCapFlush();
  EXPECT_EQ(slurp(cap), "┌──┐\n│ └┘£#\n");
  EXPECT_EQ(cmBufferSave(mem.c_str()), 0);
  EXPECT_EQ(slurp(mem), "+--+\n| ++\xa3#\n");
  cmVtRelease();
}

TEST_F(CommTransfer, TheDebugDisplayShowsCodes) {
  cmEmuHook = cmEmuDebug;
  std::string recorded;
  static std::string* rec = nullptr;
  rec = &recorded;
  cmRecordTap = [](uint8_t c) { *rec += static_cast<char>(c); };
  CmSettings.curRow = 1;
  CmSettings.curCol = 1;
  cmCurSync();
  cmDebugDisplay = 3;
  for (uint8_t c : {65, 13, 200}) cmEmuDebug(c);
  std::string row(CmScreen.rowText[1]);
  EXPECT_EQ(row.substr(0, 6), std::string("A[^M]") + static_cast<char>(200));
  // Hexadecimal: 20 codes fill a row of 80, and the memory gets CR LF there.
  CmSettings.curRow = 3;
  CmSettings.curCol = 1;
  cmCurSync();
  recorded.clear();
  cmDebugDisplay = 2;
  for (int i = 0; i < 21; i++) cmEmuDebug(0x41);
  EXPECT_EQ(recorded.substr(0, 80 + 2), std::string(80, ' ').replace(0, 80, [] {
    std::string s;
    for (int i = 0; i < 20; i++) s += "[41]";
    return s;
  }()) + "\r\n");
  // The 21st code goes on whole in the next row, with no line end inside it.
  EXPECT_EQ(recorded.substr(80 + 2), "[41]");
  EXPECT_EQ(CmSettings.curRow, 4);
  cmRecordTap = nullptr;
}

// ---- Handing received text to another module ------------------------------------------------

TEST_F(CommTransfer, ReceivedTextGoesToAnotherModuleCutByAColumnFormat) {
  char home[FILE_DIR_MAX];
  strCopyBounded(home, sizeof home, fileFolderTable[FOLDER_HOME]);
  strCopyBounded(fileFolderTable[FOLDER_HOME], FILE_DIR_MAX, (dir + "/").c_str());
  superHandClearAll();
  // A text field over columns 1 to 10, a number from column 12 ending the line and the record.
  CmColumnFormat format{};
  format.head[0] = 0xAA;
  format.head[1] = 1;
  format.head[2] = 25;
  int16_t fields[10] = {1, 10, 2, 0, 0, 12, 20, 3, 1, 1};
  memcpy(format.value, fields, sizeof fields);
  uint8_t image[CM_FORMAT_BYTES];
  cmFormatConvert(image, &format, 0);
  spit(dir + "/cols.csf", std::string(reinterpret_cast<char*>(image), sizeof image));

  // An empty memory: 2049, nothing handed over.
  cmMemOn();
  run(19, {1, 1, 0, CP_TEXT, 0});
  EXPECT_TRUE(lastErrorIs(2049));
  char* none = superHandTake(HAND_FILE);
  EXPECT_EQ(none, nullptr);

  feed("ABCDEFGHIJ 42.5 x\rshort\r\n\r\n" + std::string(600, 'w') + "\r");
  std::vector<uint8_t> stream = {1, 1, 1};
  std::vector<uint8_t> f = name(dir + "/cols.csf"), target = name("");
  stream.insert(stream.end(), f.begin(), f.end());
  stream.insert(stream.end(), target.begin(), target.end());
  cmdCursor = nullptr;
  std::vector<uint8_t> full = stream;
  full.push_back(0);
  full.push_back(0);
  cmdCursor = full.data();
  ASSERT_EQ(cmSendToModule(), 1) << msgLastError;
  cmdCursor = nullptr;
  char* path = superHandTake(HAND_FILE);
  ASSERT_NE(path, nullptr);
  std::string body = slurp(path);
  EXPECT_EQ(body.substr(0, body.find('\n') + 1).substr(0, 18), "\"ABCDEFGHIJ\" 42.5 ");
  EXPECT_NE(body.find("\"short\" 0 "), std::string::npos) << body;
  // An empty line: the quoted blank and 0 for the fields past its end.
  EXPECT_NE(body.find("\n\" \" 0 "), std::string::npos) << body;
  EXPECT_EQ(std::string(path).substr(std::string(path).size() - 4), ".iff");
  // The file lies in the temporary folder, named after the memory (the
  // name the new document takes): the module that loads it deletes it.
  EXPECT_TRUE(fileInTempDir(path)) << path;
  EXPECT_EQ(fs::path(path).filename(), "received.iff");
  EXPECT_EQ(superHandFileDone(path, 1), 1) << path;
  memFree(&path);

  // Without a format the lines arrive whole with LF (and no end mark when
  // the setting is off).
  const int32_t mark = SysSettings[SET_EOF_MARK];
  SysSettings[SET_EOF_MARK] = 0;
  full = {2, 1, 0};
  full.insert(full.end(), target.begin(), target.end());
  full.push_back(0);
  full.push_back(0);
  cmdCursor = full.data();
  ASSERT_EQ(cmSendToModule(), 1) << msgLastError;
  cmdCursor = nullptr;
  path = superHandTake(HAND_FILE);
  ASSERT_NE(path, nullptr);
  std::string plain = slurp(path);
  EXPECT_TRUE(plain == "ABCDEFGHIJ 42.5 x\nshort\n\n" + std::string(600, 'w') + "\n") << testing::PrintToString(plain.substr(0, 40)) << plain.size();
  EXPECT_EQ(superHandFileDone(path, 1), 1) << path;
  memFree(&path);
  SysSettings[SET_EOF_MARK] = mark;
  superHandClearAll();
  strCopyBounded(fileFolderTable[FOLDER_HOME], FILE_DIR_MAX, home);
}

}  // namespace cmxfer_test
