// File transfers over the line: plain text (paced sending, receiving until an
// end byte or a silence) and XMODEM with 128-byte blocks (CRC-16 when the
// receiver asks for it, else the checksum), both ways,
// from the menu, a procedure or a caller at the remote prompt.
#pragma once

#include <cstdint>

enum : int {
  CM_DIR_SEND = 16,
  CM_DIR_RECEIVE = 56,
  CM_XFER_BUFFER = 6144,
  CM_XM_BLOCK = 132,       // SOH, number, its complement, 128 data bytes, checksum
  CM_XM_CRC_BLOCK = 133,   // the same with a 16-bit CRC, high byte first
  CM_XM_DATA = 128,
  CM_PROMPT_SIZE = 104,
};

enum : int {
  CM_MSG_XM_RX_LABELS = 9,     // 9..13
  CM_MSG_XM_ESCAPE = 14,
  CM_MSG_TELL_SENDING = 15,
  CM_MSG_TELL_XM_SEND = 18,
  CM_MSG_TELL_RECEIVING = 22,
  CM_MSG_XM_TITLE = 58,
  CM_MSG_XM_TX_LABELS = 59,    // 59..63
  CM_MSG_TELL_XM_RECEIVE = 75,
  CM_MSG_TRANSFER_TIME = 101,
  CM_MSG_PACE_SPACE = 144,
  CM_MSG_XM_REPLACE = 1001,
  CM_MSG_ABORT_KEY = 1012,
  CM_MSG_ABORTED = 1015,
  CM_MSG_HANDED_WORD = 1018,
  CM_MSG_START_FAILED = 2006,
  CM_MSG_NO_HANDED = 2010,
  CM_MSG_DELETE_FAILED = 2012,
  CM_MSG_HANDED_KIND = 2013,
  CM_MSG_XM_NO_START = 2014,
  CM_MSG_XM_CANCELLED = 2015,
  CM_MSG_XM_ERRORS = 2016,
  CM_MSG_XM_NO_ANSWER = 2017,
  CM_MSG_NO_START_TEXT = 2018,
  CM_MSG_XFER_FAILED = 2019,
  CM_MSG_SEND_FAILED = 2026,
  CM_MSG_REMOTE_EXISTS = 2065,
  CM_MSG_FILE_MISSING = 2083,
  CM_MSG_READ_FAILED = 2085,
  CM_MSG_WRITE_FAILED = 2086,
  CM_MSG_BAD_HANDED = 2088,
  CM_MSG_XM_MOVING = 2430,     // the message row while blocks go through
  CM_MSG_XM_RETRYING = 2431,   // ... while a block is asked for again
  CM_MSG_LINE_LOST = 2432,     // a text transfer ended because the line went
};

// CAN bytes a cancel sends: common receivers and senders stop only at two
// in a row, and one may be lost on a noisy line.
enum : int { CM_XM_CANCEL_BYTES = 5 };

extern int16_t cmDirection;     // 16 sending, 56 receiving

// Runs a transfer routine with the transfer flag set, then restarts the idle timer.
int cmRunTransfer(int (*routine)(int direction), int direction);
// 30: receive a file (the protocol byte: 0 text, else XMODEM; then the name).
int cmReceiveFile();
// 31: send a file (the same layout).
int cmTransmitCommand();
// 34: the time a file takes at the line speed.
int cmTransferTimeCommand();
// The remote caller's 41 (text here), 42 (XMODEM here), 43 (text from here), 44 (XMODEM from here).
int cmRemoteTransfer(int code);

int cmTextTransfer(int direction);
int cmXmodemTransfer(int direction);

// The checksum of a block's 128 data bytes.
uint16_t cmXmCrc(const uint8_t* data);   // CRC-16 (polynomial 0x1021, start 0) of 128 bytes
uint8_t cmXmChecksum(const uint8_t* data);
// Builds the prompt of line pacing: "\ddd" a decimal byte, "\\" a backslash.
void cmPromptParse(const char* text, char* out, int size);
