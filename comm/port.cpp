// The serial port of the communications module over the host's serial role.
// The receive ring keeps one byte free, so fill == read always means empty;
// a fill never writes past the ring's end. The pushed-back byte has a flag of
// its own, so a pushed-back NUL is kept like any other byte.
#include "comm/port.h"

#include "comm/ansi.h"
#include "comm/state.h"
#include "core/timer.h"
#include "host/serial.h"

#include <cstdlib>
#include <cstring>

int16_t cmSpeedIndex = 6, cmDataBits = 8, cmParityCode = 0, cmStopCode = 1;
int16_t cmBreakLength = 0;
// A read takes what the line holds up to the ring's room: a pseudo-terminal
// hands over 4 KB at a time, a fast line more.
uint16_t cmRingSize = 16384;

namespace {

int portHandle = 0;        // host serial handle, 0 none
int portOpen = 0;
int portHungUp = 0;        // the line is gone: nothing more comes or goes until it is opened again
// Staged platform values.
uint32_t stagedBaud = 9600;
uint16_t stagedSize = 8, stagedParity = 0, stagedStop = 0;

uint8_t* ring = nullptr;
uint16_t ringSize = 0;
uint16_t fillIndex = 0, readIndex = 0;
uint8_t pushed = 0;
bool pushedSet = false;

void noteLast(uint8_t b) {
  if (cmSession) cmSession->lastByte = b;
}

// Reads what has arrived into the ring at the fill index; the count read.
// An empty ring starts again at its beginning, so a read can take a whole
// ring's worth instead of what is left before the ring's end.
int ringFill() {
  if (!portOpen || !ring) return 0;
  if (fillIndex == readIndex) fillIndex = readIndex = 0;
  size_t room;
  if (fillIndex < readIndex)
    room = readIndex - fillIndex - 1;
  else if (readIndex == 0)
    room = ringSize - fillIndex - 1;
  else
    room = ringSize - fillIndex;
  if (room == 0) return 0;
  if (portHungUp) return 0;
  int got = hostSerialRead(portHandle, ring + fillIndex, room);
  if (got == HOST_SERIAL_HUNGUP) portHungUp = 1;
  if (got <= 0) return 0;
  fillIndex = static_cast<uint16_t>(fillIndex + got);
  if (fillIndex >= ringSize) fillIndex = 0;
  return got;
}

bool ringEmpty() { return fillIndex == readIndex; }

// The staged parameters with the session's flow control, as the line takes them.
HostSerialLine stagedLine() {
  HostSerialLine line{};
  line.baud = stagedBaud;
  line.dataBits = stagedSize;
  line.parity = stagedParity;
  line.stopBits = stagedStop;
  line.flow = (cmSession && cmSession->flow) ? 1 : 0;
  line.direct = cmSession ? cmSession->direct : 1;
  return line;
}

// The next ring byte, filling first when empty; false when none came.
bool ringTake(uint8_t* b) {
  if (!portOpen || !ring) return false;
  if (ringEmpty() && ringFill() == 0) return false;
  *b = ring[readIndex];
  if (++readIndex >= ringSize) readIndex = 0;
  return true;
}

}  // namespace

// Platform values of the settings' codes.
int cmPortParams(int speed, int dataBits, int parityCode, int stopCode) {
  if (speed < 0 || speed > 8) speed = 6;
  stagedBaud = static_cast<uint32_t>(CmSettings.speedTable[speed]);
  stagedSize = static_cast<uint16_t>(dataBits);
  switch (parityCode) {
    case 1: stagedParity = 1; break;   // odd
    case 3: stagedParity = 2; break;   // even
    case 5: stagedParity = 3; break;   // mark
    case 7: stagedParity = 4; break;   // space
    default: stagedParity = 0; break;  // none
  }
  switch (stopCode) {
    case 0: stagedStop = 1; break;     // one and a half
    case 2: stagedStop = 2; break;     // two
    default: stagedStop = 0; break;    // one
  }
  return 1;
}

int cmPortOpen(int port) {
  cmPortClose();
  cmPortParams(cmSpeedIndex, cmDataBits, cmParityCode, cmStopCode);
  char path[512];
  if (!hostSerialPath(port, path, sizeof path)) return 0;
  int h = hostSerialOpen(path);
  if (!h) return 0;
  HostSerialLine line = stagedLine();
  if (!hostSerialSetLine(h, &line)) {
    hostSerialClose(h);
    return 0;
  }
  if (!ring) {
    ringSize = cmRingSize < 16 ? 16 : cmRingSize;
    ring = static_cast<uint8_t*>(malloc(ringSize));
    if (!ring) {
      hostSerialClose(h);
      return 0;
    }
  }
  portHandle = h;
  portOpen = 1;
  portHungUp = 0;
  fillIndex = readIndex = 0;
  return 1;
}

int cmPortClose() {
  if (portOpen) hostSerialClose(portHandle);
  portHandle = 0;
  portOpen = 0;
  portHungUp = 0;
  return 1;
}

int cmPortIsOpen() { return portOpen; }

int cmPortHungUp() { return portOpen && portHungUp; }

void cmPortFreeRing() {
  free(ring);
  ring = nullptr;
  ringSize = 0;
  fillIndex = readIndex = 0;
  pushedSet = false;
  pushed = 0;
}

int cmTakeByte(uint8_t* b) {
  if (pushedSet) {
    pushedSet = false;
    *b = pushed;
  } else if (!ringTake(b)) {
    // The line has nothing more waiting: what the printer controller
    // collected goes to the print job now, not with the next byte.
    cmPrintFlush();
    return 0;
  }
  noteLast(*b);
  return 1;
}

int cmPeekRun(const uint8_t** bytes) {
  if (pushedSet || !ring || fillIndex == readIndex) return 0;
  *bytes = ring + readIndex;
  return (fillIndex > readIndex ? fillIndex : ringSize) - readIndex;
}

void cmSkipRun(int n) {
  if (n <= 0) return;
  readIndex = static_cast<uint16_t>(readIndex + n);
  noteLast(ring[readIndex - 1]);
  if (readIndex >= ringSize) readIndex = 0;
}

uint16_t cmGetByte() {
  uint8_t b;
  return cmTakeByte(&b) ? b : 0;
}

int cmGetBlock(int n, uint8_t* buffer) {
  if (n <= 0 || !buffer) return 0;
  int count = 0;
  if (pushedSet) {
    buffer[count++] = pushed;
    pushedSet = false;
  }
  while (count < n && portOpen && ring) {
    if (ringEmpty() && ringFill() == 0) break;
    int run = (fillIndex > readIndex ? fillIndex : ringSize) - readIndex;
    if (run > n - count) run = n - count;
    memcpy(buffer + count, ring + readIndex, static_cast<size_t>(run));
    count += run;
    readIndex = static_cast<uint16_t>(readIndex + run);
    if (readIndex >= ringSize) readIndex = 0;
  }
  if (count > 0) noteLast(buffer[count - 1]);
  return count;
}

uint16_t cmPeekByte() {
  if (pushedSet) return pushed;
  uint8_t b;
  if (!ringTake(&b)) return 0xFFFF;
  pushed = b;
  pushedSet = true;
  return b;
}

int cmByteReady() { return cmPeekByte() != 0xFFFF ? 1 : 0; }

int cmPurge(int flags) {
  if (!portOpen) return flags;
  if (flags & 1) hostSerialPurge(portHandle, 1, 0);
  if (flags & 2) hostSerialPurge(portHandle, 0, 1);
  if ((flags & 1) || flags == 0) {
    fillIndex = readIndex = 0;
    pushedSet = false;   // a byte looked at is received input too
  }
  return flags;
}

int cmPutByte(uint8_t b) {
  if (!portOpen || portHungUp) return 0;
  int put = hostSerialWrite(portHandle, &b, 1);
  if (put == HOST_SERIAL_HUNGUP) portHungUp = 1;
  return put == 1 ? 1 : 0;
}

int cmCarrierRaw() {
  if (!portOpen || portHungUp) return 0;
  uint32_t bits = 0;
  if (!hostSerialModemStatus(portHandle, &bits)) return 0;
  return (bits & HOST_SERIAL_CD) ? 1 : 0;
}

// A line that hung up has no carrier, a direct one too: nothing is sent to
// it and nothing waits for it.
int cmPutBlock(const uint8_t* data, int n) {
  int done = 0;
  int stalls = 0;
  while (done < n) {
    if (!portOpen || portHungUp) return 0;
    int put = hostSerialWrite(portHandle, data + done, static_cast<size_t>(n - done));
    if (put == HOST_SERIAL_HUNGUP) {
      portHungUp = 1;
      return 0;
    }
    if (put > 0) {
      done += put;
      stalls = 0;
    } else {
      // A full output queue: wait for it a little, for at most about ten seconds.
      if (++stalls > 1000) return 0;
      nap(10);
    }
  }
  return 1;
}

int cmCarrier() {
  if (portOpen && portHungUp) return 0;
  if (cmSession && cmSession->direct) return 1;
  return cmCarrierRaw();
}

// Hangs up: DTR down for a second, up again; the modem must be woken again.
int cmDropDtr() {
  if (!portOpen) return 0;
  hostSerialSetDtr(portHandle, 0);
  nap(1000);
  hostSerialSetDtr(portHandle, 1);
  if (cmSession) cmSession->modemWake = 1;
  return 1;
}

int cmBreakOn() {
  if (!portOpen) return 1;
  return hostSerialSetBreak(portHandle, 1);
}

int cmBreakOff() {
  if (!portOpen) return 1;
  return hostSerialSetBreak(portHandle, 0);
}

// One break: the settings' length, else about ten character times.
int cmSendBreak() {
  int32_t length = cmBreakLength;
  if (length == 0) {
    int32_t baud = stagedBaud ? static_cast<int32_t>(stagedBaud) : 9600;
    int32_t bits = stagedSize + cmStopCode + (stagedParity ? 1 : 0) + 2;
    length = bits * 100 / baud + 1;
  }
  cmBreakOn();
  timerDelay(length);
  cmBreakOff();
  return 1;
}

// A line that hung up is not watched: its descriptor would wake every wait at once.
int cmPortFd() { return portOpen && !portHungUp ? hostSerialFd(portHandle) : -1; }

// The staged line parameters and the session's flow control reach the open
// line at once, without closing it (a far end would see a hang-up).
int cmPortApply() {
  if (!portOpen || portHungUp) return portOpen ? 0 : 1;
  HostSerialLine line = stagedLine();
  return hostSerialSetLine(portHandle, &line);
}

int cmPortFlow(int flag) {
  if (cmSession) cmSession->flow = static_cast<uint16_t>(flag ? 1 : 0);
  return cmPortApply();
}
int cmPortReady() { return 1; }
int cmPortResume() { return 1; }
int cmPortClearError() { return 1; }
int cmPortClearErrors() { return 1; }
int cmOutputPending() { return 0; }
