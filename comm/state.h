// The communications module's shared records: the session record of the
// running module and the defaults block that lives for the whole program run.
// The session exists only between the module's start and its leaving
// (cmSession is none otherwise); the defaults survive leaving.
#pragma once

#include <cstdint>

// The record of the current session.
struct CmSession {
  uint16_t headerSize;        // always 166
  uint16_t secondOffset;      // 166 + firstSize
  uint16_t firstSize;         // receive area size (preference key 76)
  uint16_t secondSize;        // transmit area size (preference key 77)
  uint16_t modemWake;         // 1: wake the modem before the next dial or answer
  uint8_t lastByte;           // byte most recently taken from the receive ring
  uint8_t r_err_type;         // kind of the last receive error of a transfer
  uint16_t thirdSize;         // preference key 78
  uint16_t fourthSize;        // preference key 79
  uint16_t portNumber;        // counted from 0
  char portText[81];          // the settings' port text
  uint16_t flow;              // the settings' flow option
  uint16_t r_error;           // receive errors of the last transfer
  uint16_t t_error;           // transmit errors of the last transfer
  uint16_t overflow;          // overflows of the last transfer
  uint16_t direct;            // 1: a direct line, carrier always present
};
extern CmSession* cmSession;

// The module's defaults; numbers are read and written as signed 16 bits.
struct CmDefaults {
  int16_t emulation;          // 2 ANSI, 3 VT100, 4 VT52, other TTY
  int16_t clockFlag;          // connect clock shown
  int16_t displayOff;         // terminal display suppressed under the status screen
  int16_t autoWrap;
  char dialPrefix[16];
  char dialSuffix[12];
  int16_t dialPause;          // seconds between dial attempts
  int16_t speedMap[9];        // speed index to speed table position
  int32_t speedTable[9];      // baud by speed index
  int16_t idleSeconds;
  int16_t textTimeout;
  int16_t dialAttempts;
  int16_t rings;
  int16_t curCol, curRow;
  int16_t tabWidth;
  int16_t carrierWait;
  int16_t xmodemErrors;
  int16_t areaSizes[4];
  int16_t screenMode;
  int16_t transferCheck;      // break-in key active
  int16_t viewTop;
};
extern CmDefaults CmSettings;
