// Reading files in pieces on top of fileRead: one-call text lines, a line
// reader that keeps its buffer between calls (one shared instance behind the
// fileSeq calls), and a buffered byte reader for binary formats. Text lines end
// in LF or CR LF (a lone CR ends a one-call line too). A line may hold NUL bytes
// and ^Z: only a ^Z that is the file's last byte ends the text, so a caller that
// must keep every byte reads fileLineLength, not strlen. A line longer than the
// buffer is skipped and reported with fileStatus FST_LONGLINE.
#pragma once
#include <cstdint>

#include "core/file.h"

struct LineReader {
  FileRec* file;   // set by the caller before bufLineOpen
  char* buffer;
  char* next;      // start of the unread data; the buffer text is terminated
  uint16_t limit;  // usable size: the caller's size less one
  int16_t ended;   // 1 once the file has no more data to give
  char* end;       // one past the unread data, which may hold NUL bytes
};

struct BfReader {
  FileRec* bf_file;
  int32_t bf_pos;    // file position of bf_eod
  uint8_t* bf_buf;
  uint8_t* bf_rdp;   // next byte to hand out
  uint8_t* bf_eod;   // end of the valid data
  int32_t bf_user;   // kept for the caller
  int32_t bf_bsz;
  int16_t bf_own;    // the reader allocated bf_buf
  int16_t bf_end;    // a refill met the end of the file
  int16_t bf_err;    // result of the last operation
  int16_t bf_word;   // kept for the caller
};

// One line of at most n - 1 characters into buf, without its end. 1 when a
// line was read; 0 at the end (fileStatus 1), on an error, or for a longer line
// (fileStatus FST_LONGLINE: buf holds its start, the file stands after it).
// fileCount = bytes the line took in the file.
int fileReadLine(int n, char* buf, FileRec* f);

// The length of the line fileReadLine or bufLineNext gave last, without its
// line end: NUL bytes inside the line count, so it may pass strlen.
extern int32_t fileLineLength;

int bufLineOpen(LineReader* r, char* buf, int size);
void bufLineRewind(LineReader* r);
// The next line (terminated in place), or null at the end, on an error, or for
// an overlong line (fileStatus FST_LONGLINE; the next call goes on after it).
char* bufLineNext(LineReader* r);
int fileSeqOpen(FileRec* f);
void fileSeqRewind(FileRec* f);
char* fileSeqNext();

int bfOpen(BfReader* bf, FileRec* f, int32_t user, int32_t size, uint8_t* buf, int16_t word);
int bfClose(BfReader* bf);
int bfSeek(BfReader* bf, int32_t pos, int force);
int bfRead(BfReader* bf, void* dst, int32_t n);
int bfFill(BfReader* bf);

// Reports a broken reader invariant (text, source name, line); the platform's
// assertion report fills it. The fallback writes to stderr and ends with -1.
extern void (*bfAssertHook)(const char* text, const char* source, int line);
