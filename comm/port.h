// The module's one serial port: opening it by number with the staged line
// parameters, a receive ring filled from the port when a byte is wanted, a
// pushed-back byte, writes, purge, carrier, DTR and break. Everything is
// polled; no call waits for the line except cmDropDtr and cmSendBreak.
#pragma once

#include <cstdint>

// Current line parameters as the settings store them: speed index 0-8, data
// bits 5-8, parity code (0 none, 1 odd, 3 even, 5 mark, 7 space), stop-bits
// code (0 one and a half, 1 one, 2 two). Set when settings are applied.
extern int16_t cmSpeedIndex, cmDataBits, cmParityCode, cmStopCode;
// The settings' break length in hundredths (0: computed from the line).
extern int16_t cmBreakLength;
// Receive ring size (preference key 500); takes effect when the ring is made.
extern uint16_t cmRingSize;

int cmPortParams(int speed, int dataBits, int parityCode, int stopCode);
int cmPortOpen(int port);
int cmPortClose();
int cmPortIsOpen();
// Frees the receive ring (on leaving the module).
void cmPortFreeRing();

// The next received byte, 0 when none (a NUL reads as none).
uint16_t cmGetByte();
// The next received byte, a NUL as well, into *b: 1, or 0 when none came.
int cmTakeByte(uint8_t* b);
int cmGetBlock(int n, uint8_t* buffer);
// The received bytes that follow in the ring without a wrap or a read from
// the port: their count (0 when none, or when a byte is pushed back), the
// first in *bytes. They stay there until cmSkipRun takes the first n of them
// (n no more than that count); the last one taken becomes the session's
// last byte.
int cmPeekRun(const uint8_t** bytes);
void cmSkipRun(int n);
uint16_t cmPeekByte();
int cmByteReady();
int cmPurge(int flags);
int cmPutByte(uint8_t b);
// Writes n bytes, waiting while the line takes them: 1, or 0 when it fails.
int cmPutBlock(const uint8_t* data, int n);
int cmCarrier();
int cmCarrierRaw();
int cmDropDtr();
int cmBreakOn();
int cmBreakOff();
int cmSendBreak();
// The descriptor a wait for the line can watch, -1 when the port is closed
// or the line hung up.
int cmPortFd();
// 1 once the open line is gone (the far end hung up, the device went away):
// it counts as without carrier, even a direct line, until it is opened again.
int cmPortHungUp();

// Operations that answer at once and leave the port as it is.
int cmPortApply();
int cmPortFlow(int flag);
int cmPortReady();
int cmPortResume();
int cmPortClearError();
int cmPortClearErrors();
int cmOutputPending();
