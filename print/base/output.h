// Print operation control and the byte output of the printer families. The
// port control brackets a job: it clears the stop and cancel flags when output
// starts and names the busy message. The send routines go through one byte
// hook, prPutByte, and one character hook, prPutChar; byte sends stop as soon
// as the job is cancelled. prPutByte is never null: until a port is opened it
// cancels the job (a port that is not there has failed).
#pragma once
#include <cstdint>

#include "print/base/printer.h"

struct FileRec;

enum : int {
  PR_MSG_NO_MEMBER = 33870,  // a printer file that cannot be opened, with its name
  PR_MSG_MEMBER_READ = 35092,
  PR_LINE_MAX = 125,         // line buffer of the prologue copy: 124 characters a line
  PR_MEMBER_FAILED = -6,
};

using PrPutByteFn = void (*)(int byte);
using PrPutCharFn = void (*)(int ch);

extern PrPutByteFn prPutByte;  // sends one byte to the printer
extern PrPutCharFn prPutChar;  // prints one text character and advances prHeadCol
extern uint16_t prCharWidth;   // advance in dots of the character being printed

// The byte hook without a port: sets prAbortFlag and sends nothing.
void prPutByteNoPort(int byte);
// The plain character hook: the byte as it is, then the head column moves on
// by prCharWidth.
void prPutCharPlain(int ch);
// Both hooks back to those two.
void prOutputReset();

// 0 start of output (flags cleared, busy message 33842); 1 end; 2 plotter
// start (flags cleared, 33781); 3 busy message 33842 again. Each returns
// pvwActive. Any other operation cancels the job: both flags set and message
// 34938, whose result it returns.
int prPortControl(int op);

// count bytes through prPutByte, whether or not the job is cancelled (to
// the open port in one go when that is where prPutByte goes).
void prPutBytes(const uint8_t* bytes, int count);
// Sends count bytes while the job is not cancelled: 1 when it still is not
// afterwards, else 0 (null sends nothing).
int prSendBytes(const void* bytes, int count);
int prSendString(const char* text);        // 0 for null
int prSendCounted(const CStr* counted);    // its bytes; 0 for null
// The text and a line feed, whatever the flags (null: the line feed alone).
int prSendLine(const char* text);
// A run of text in the job's current font (prCurFont): with a width table
// prCharWidth is each byte's width, else the font's advance once.
void prSendText(const uint8_t* bytes, int count);
// Side 1 sends the pair's on string, side 0 its off string; a null pair or
// side sends nothing. The result is prSendBytes's (1 when nothing was sent
// and the job is not cancelled).
int prSendPair(int side, const PrStrPair* pair);
// Copies the member "prologue.ps" to the printer line by line, the creation
// date and time after its second line; "trailer.ps" without the date. 0, or
// -6 after message 33870 (no member) or 35092 (a read failed).
int prSendPrologue();
int prSendTrailer();
// The same for any PostScript member (type 15) by name. A member copied
// whole is kept in memory and sent from there by later jobs, until the
// description or the libraries change (prDescChanges, resLibChanges).
int prSendMember(const char* name, int dated);
// The copy itself over an open file or member, which it closes: 0 at the end
// of the data; -6 after message 35092 (with name) when reading stopped
// before it (a read failure, or a line longer than 124 characters).
int prCopyLines(FileRec* f, const char* name, int dated);

int intMin(int a, int b);
int intMax(int a, int b);
