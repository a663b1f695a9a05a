// Bytes to the line without echo, and the hand-over of received bytes to
// memory, capture and the printer log.
#include "comm/ansi.h"
#include "comm/port.h"
#include "comm/state.h"
#include "core/timer.h"

void (*cmRecordTap)(uint8_t c) = nullptr;

// Receive memory and capture are not kept yet: only a tap (tests) sees the bytes.
void cmRecordChar(uint8_t c) {
  if (cmRecordTap) cmRecordTap(c);
}

// Each byte is tried until the port takes it; a line that takes nothing for
// the idle time gives up.
int cmSendRaw(const char* text) {
  int32_t start;
  timerStart(&start);
  for (const char* p = text; *p; p++) {
    while (!cmPutByte(static_cast<uint8_t>(*p))) {
      if (!cmPortIsOpen() || timerExpired(&start, CmSettings.idleSeconds * 100)) return 0;
      nap(10);
    }
  }
  return 1;
}
