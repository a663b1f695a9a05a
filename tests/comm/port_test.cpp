// The serial port over a pseudo-terminal: line settings as termios, the
// receive ring and its push-back, writes, the closed port's answers, DTR and
// break through the test clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <string>

#include "comm/port.h"
#include "comm/state.h"
#include "host/serial.h"
#include "pty_support.h"
#include "tests/common/test_clock.h"

namespace {

class CommPort : public ::testing::Test {
 protected:
  PtyLine line;
  CmSession session{};

  void SetUp() override {
    ASSERT_GE(line.master, 0);
    session.direct = 1;
    cmSession = &session;
    hostSerialTcsetattr = ptyRecordSetattr;
  }
  void TearDown() override {
    cmPortClose();
    cmPortFreeRing();
    cmSession = nullptr;
    cmRingSize = 2048;
    cmSpeedIndex = 6, cmDataBits = 8, cmParityCode = 0, cmStopCode = 1;
    cmBreakLength = 0;
    hostSerialSeamReset();
  }
  // Sends text from the far end and waits until the port can read it.
  void arrive(const std::string& text) {
    line.send(text);
    pollfd p{cmPortFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
  }
  // Every byte that arrives, read one at a time.
  std::string drainBytes(size_t want) {
    std::string got;
    for (int idle = 0; got.size() < want && idle < 200;) {
      uint16_t b = cmGetByte();
      if (b) {
        got += static_cast<char>(b);
      } else {
        pollfd p{cmPortFd(), POLLIN, 0};
        poll(&p, 1, 10);
        idle++;
      }
    }
    return got;
  }
};

TEST_F(CommPort, LineSettingsBecomeTermios) {
  struct Case {
    int speed, bits, parity, stop;
    speed_t baud;
    tcflag_t size, parityFlags, stopFlag;
  } cases[] = {
      {6, 8, 0, 1, B9600, CS8, 0, 0},
      {6, 7, 3, 2, B9600, CS7, PARENB, CSTOPB},                   // even, two stop bits
      {0, 7, 1, 1, B110, CS7, PARENB | PARODD, 0},                // odd
      {8, 7, 5, 1, B38400, CS7, PARENB | PARODD | CMSPAR, 0},     // mark
      {3, 7, 7, 1, B1200, CS7, PARENB | CMSPAR, 0},               // space
      {1, 5, 0, 0, B300, CS5, 0, CSTOPB},                         // one and a half with 5 bits
      {7, 6, 0, 1, B19200, CS6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed * 1000 + c.bits * 100 + c.parity * 10 + c.stop);
    cmSpeedIndex = static_cast<int16_t>(c.speed);
    cmDataBits = static_cast<int16_t>(c.bits);
    cmParityCode = static_cast<int16_t>(c.parity);
    cmStopCode = static_cast<int16_t>(c.stop);
    ASSERT_EQ(cmPortOpen(0), 1);
    EXPECT_EQ(cfgetospeed(&ptyLastAsked), c.baud);
    EXPECT_EQ(ptyLastAsked.c_cflag & CSIZE, c.size);
    EXPECT_EQ(ptyLastAsked.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags);
    EXPECT_EQ(ptyLastAsked.c_cflag & CSTOPB, c.stopFlag);
    EXPECT_TRUE(ptyLastAsked.c_cflag & CLOCAL);  // a direct line
    EXPECT_FALSE(ptyLastAsked.c_lflag & (ICANON | ECHO | ISIG));
    // The line as the device holds it (a pseudo-terminal keeps speed and stop bits).
    termios held;
    ASSERT_EQ(tcgetattr(line.master, &held), 0);
    EXPECT_EQ(cfgetospeed(&held), c.baud);
    EXPECT_EQ(held.c_cflag & CSTOPB, c.stopFlag);
  }
}

TEST_F(CommPort, FlowFlagAndModemLineChooseTheControlFlags) {
  session.flow = 1;
  session.direct = 0;
  ASSERT_EQ(cmPortOpen(0), 1);
  EXPECT_EQ(ptyLastAsked.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
  EXPECT_FALSE(ptyLastAsked.c_cflag & CLOCAL);
  EXPECT_EQ(cmCarrier(), 0);  // a pseudo-terminal has no carrier
  session.direct = 1;
  EXPECT_EQ(cmCarrier(), 1);
  EXPECT_EQ(cmCarrierRaw(), 0);
}

TEST_F(CommPort, PortIsHeldExclusivelyAndFreedOnClose) {
  ASSERT_EQ(cmPortOpen(0), 1);
  EXPECT_EQ(hostSerialOpen(line.slave.c_str()), 0);
  cmPortClose();
  int h = hostSerialOpen(line.slave.c_str());
  EXPECT_NE(h, 0);
  hostSerialClose(h);
  EXPECT_EQ(cmPortOpen(3), 0);  // /dev/ttyS3 is not ours to open (or does not exist)
}

TEST_F(CommPort, DevicePathComesFromTheRegistryElseTheStandardName) {
  char path[256];
  ASSERT_GT(hostSerialPath(0, path, sizeof path), 0u);
  EXPECT_EQ(std::string(path), line.slave);
  ASSERT_GT(hostSerialPath(2, path, sizeof path), 0u);
  EXPECT_STREQ(path, "/dev/ttyS2");
  EXPECT_EQ(hostSerialPath(0, path, 4), 0u);  // does not fit: nothing
}

TEST_F(CommPort, BurstLongerThanTheRingComesInSeveralFills) {
  cmRingSize = 16;
  ASSERT_EQ(cmPortOpen(0), 1);
  std::string burst;
  for (int i = 0; i < 100; i++) burst += static_cast<char>('A' + i % 26);
  arrive(burst);
  EXPECT_EQ(drainBytes(burst.size()), burst);
  EXPECT_EQ(session.lastByte, static_cast<uint8_t>(burst.back()));
  // Block reads wrap the ring the same way.
  arrive(burst);
  std::string got;
  uint8_t buf[7];
  for (int idle = 0; got.size() < burst.size() && idle < 200;) {
    int n = cmGetBlock(sizeof buf, buf);
    if (n == 0) {
      pollfd p{cmPortFd(), POLLIN, 0};
      poll(&p, 1, 10);
      idle++;
    }
    got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(got, burst);
}

TEST_F(CommPort, PushedBackByteComesFirstAndANulIsKept) {
  ASSERT_EQ(cmPortOpen(0), 1);
  arrive(std::string("\0xyz", 4));
  EXPECT_EQ(cmByteReady(), 1);
  EXPECT_EQ(cmPeekByte(), 0);      // the NUL, pushed back
  uint8_t buf[8];
  ASSERT_EQ(cmGetBlock(8, buf), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("\0xyz", 4));
  EXPECT_EQ(cmPeekByte(), 0xFFFF);  // nothing left

  arrive("pq");
  EXPECT_EQ(cmPeekByte(), 'p');
  EXPECT_EQ(cmPeekByte(), 'p');     // peeking again takes nothing
  EXPECT_EQ(cmGetByte(), 'p');
  EXPECT_EQ(cmGetByte(), 'q');
  EXPECT_EQ(cmGetByte(), 0);
}

TEST_F(CommPort, PurgeEmptiesTheRing) {
  cmRingSize = 16;
  ASSERT_EQ(cmPortOpen(0), 1);
  arrive("0123456789abcdefghij");
  EXPECT_EQ(cmGetByte(), '0');      // fills the ring
  EXPECT_EQ(cmPurge(1), 1);
  line.send("Z");
  EXPECT_EQ(drainBytes(1), "Z");
}

TEST_F(CommPort, WritesReachTheFarEnd) {
  ASSERT_EQ(cmPortOpen(0), 1);
  for (char c : std::string("at\r")) EXPECT_EQ(cmPutByte(static_cast<uint8_t>(c)), 1);
  EXPECT_EQ(line.receive(3), "at\r");
}

TEST_F(CommPort, ClosedPortAnswersNothing) {
  EXPECT_EQ(cmGetByte(), 0);
  EXPECT_EQ(cmPeekByte(), 0xFFFF);
  EXPECT_EQ(cmByteReady(), 0);
  uint8_t b;
  EXPECT_EQ(cmGetBlock(1, &b), 0);
  EXPECT_EQ(cmPutByte('x'), 0);
  EXPECT_EQ(cmPurge(3), 3);
  EXPECT_EQ(cmDropDtr(), 0);
  EXPECT_EQ(cmBreakOn(), 1);
  EXPECT_EQ(cmCarrierRaw(), 0);
  EXPECT_EQ(cmPortFd(), -1);
}

TEST_F(CommPort, DtrDropAndBreakWaitOnTheClock) {
  TestClock clock;
  ASSERT_EQ(cmPortOpen(0), 1);
  EXPECT_EQ(cmDropDtr(), 1);
  EXPECT_EQ(TestClock::sleptMs, 1000u);
  EXPECT_EQ(session.modemWake, 1);

  struct Case {
    int16_t length;
    int speed, bits, parity, stop;
    uint64_t ms;
  } cases[] = {
      {44, 6, 8, 0, 1, 440},        // the settings' own length
      {0, 0, 7, 3, 2, 110},         // 110 baud 7E2: (7 + 2 + 1 + 2) * 100 / 110 + 1 = 11 hundredths
      {0, 6, 8, 0, 1, 10},          // 9600 baud 8N1: 1 hundredth
  };
  for (const Case& c : cases) {
    cmBreakLength = c.length;
    cmSpeedIndex = static_cast<int16_t>(c.speed);
    cmDataBits = static_cast<int16_t>(c.bits);
    cmParityCode = static_cast<int16_t>(c.parity);
    cmStopCode = static_cast<int16_t>(c.stop);
    ASSERT_EQ(cmPortOpen(0), 1);
    uint64_t before = TestClock::nowMs;
    EXPECT_EQ(cmSendBreak(), 1);
    EXPECT_EQ(TestClock::nowMs - before, c.ms) << c.length << " " << c.speed;
  }
}

}  // namespace
