// Line services of a running connection: reading a line the caller types,
// the remote command prompt, getting and waiting for received text, and the
// three outputs of a session (receive memory, capture file, printing).
#pragma once

#include <cstddef>
#include <cstdint>

struct FileRec;

enum : int {
  CM_REMOTE_LINE = 255,
  CM_CAPTURE_SIZE = 512,
  CM_MSG_ASK_NAME = 1,
  CM_MSG_REMOTE_PROMPT = 7,
  CM_MSG_WAITING_FOR = 14,
  CM_MSG_OVERWRITE = 17,
  CM_MSG_NO_LINE = 56,
  CM_MSG_CARRIER_LOST = 65,
  CM_MSG_MEM_ON = 71, CM_MSG_MEM_OFF = 72, CM_MSG_CAP_ON = 113, CM_MSG_CAP_OFF = 70,
  CM_MSG_OUT_PRINT = 105, CM_MSG_OUT_CAPTURE = 106, CM_MSG_OUT_MEMORY = 107,
  CM_MSG_VIEW_LINE = 8,
  CM_MSG_SAVE_MEMORY = 1000,
  CM_MSG_MEM_FULL = 1013,
  CM_MSG_MEM_ALREADY = 2008,
  CM_MSG_MEM_EMPTY = 2011,
  CM_MSG_CAPTURE_OPEN = 2034,
  CM_MSG_CAPTURE_WRITE = 2035,
  CM_MSG_REMOTE_HELP = 1003,    // 1003..1010
  CM_MSG_NO_MEMORY_TEXT = 2021,
  CM_MSG_EMPTY_WAIT = 2028,
  CM_MSG_CAPTURE_ON = 2036,
  CM_MSG_NO_CAPTURE_BUFFER = 2037,
  CM_MSG_BAD_NAME = 2081,
  CM_MSG_CANNOT_OPEN = 2084,
  CM_MSG_CANNOT_CREATE = 2082,
  CM_MSG_NOT_COMPILED = 2087,
};

extern int16_t cmLoggedIn;      // a caller logged in on this connection

// ---- The receive memory: nodes of ten line slots. A slot holding a piece
// of a line longer than the line buffer is marked continued; a slot whose
// line has not ended yet is pending and grows with the next flush.
enum : int { CM_MEM_LINE = 501, CM_MEM_RESERVE = 1024, CM_MEM_SLOTS = 10 };
struct CmMemNode {
  char* line[CM_MEM_SLOTS];
  uint16_t slot;                 // current slot
  uint16_t pending;              // the current slot's line goes on
  uint8_t cont[CM_MEM_SLOTS];    // the slot's text goes on in the next slot
  CmMemNode* next;
};
extern CmMemNode* cmMemFirst;
extern int16_t cmMemOnFlag;     // recording
extern int16_t cmMemExists;     // the line buffer exists (a memory is kept)
extern int16_t cmMemHasData;    // something was recorded since the last clear
// Turns recording on; 2008 when it is on already. 1 when on.
int cmMemOn();
// Moves the line buffer's bytes into the slots; 0 after a failure.
int cmMemFlush();
void cmMemPutChar(uint8_t c);
// Frees every node and the buffers; the flags cleared and the view back to the top.
void cmMemFree();
// Stores a line into the current slot (cont: it goes on in the next slot) and
// moves on; 0 without memory.
int cmMemAddLine(const char* text, int cont);
int cmMemHasText();
// Offers to save a memory holding text (question 1000, a file name), then frees it.
void cmMemAskFree();
// Reading the memory from its first line: a line's text with LF unless it
// is a piece that goes on; 0 at the end. buffer holds CM_MEM_LINE + 3 bytes at least.
void cmMemReadStart();
int cmMemNextLine(char* buffer, size_t size);
// Walks to line n (continued pieces count with the line they end): 1 with
// the position set, else 0 and *count the number of lines.
int cmMemLocate(int n, int* count, CmMemNode** node, int* slot);
// The memory view command.
void cmMemView();
// Records a received byte into the printer log, the memory and the capture file.
// (cmRecordChar in comm/ansi.h)
// The unsaved memory and capture buffer when the program ends.
void cmShutdownStep(int fromSignal);

// ---- Capture
extern int16_t cmCapOn;
extern char cmCapName[521];
extern uint8_t* cmCapBuf;       // CM_CAPTURE_SIZE bytes once allocated
extern int16_t cmCapUsed;
extern uint8_t cmCapPrev;       // the last byte written (line-end pairing)
void cmCapPutChar(uint8_t c);
// Writes the unwritten part of the capture buffer to the capture file.
int cmCapFlush();
void cmCapFree();

// ---- Line services
int cmSendRaw(const char* text);
int cmReadLine(const char* prompt, char* buffer, int n, int timeout);
void cmRemotePrompt();
int cmGetText(int lineMode, char* buffer);
int cmGetCommand();
int cmWaitFor();
int cmOutputs();
int cmBufferSave(const char* name);
// Positions the open file for appending: on its first end-of-file byte 26 in
// its last 128 bytes, else at its end. 1 when positioned.
int cmAppendPos(FileRec* f);
// Writes the outputs that are on after the status row's message.
void cmOutputsText(char* out, size_t size);

// ---- Folder listing and column formats
int cmDirCommand();
int cmFormatEdit();
enum : int { CM_FORMAT_BYTES = 253, CM_FORMAT_VALUES = 125 };
struct CmColumnFormat {
  uint8_t head[3];
  uint8_t pad;
  int16_t value[CM_FORMAT_VALUES];
};
void cmFormatConvert(uint8_t* image, CmColumnFormat* record, int unpack);
// The listing's transfer time of size bytes on the current line, in seconds (at least 1).
long cmTransferSeconds(long size);
// 1 with the full path of a remote name inside the data folder; 0 when it leaves it.
int cmRemotePath(const char* name, char* out, size_t size);
