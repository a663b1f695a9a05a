// The escape-sequence functions shared by the terminal emulations and the
// ANSI emulation itself. A received byte goes in through cmEmuAnsi; an escape
// sequence may arrive split over any number of calls.
#pragma once

#include <cstdint>

// Parameters of the sequence being dispatched, numbered from 1; a missing
// one reads 0.
struct CmParamsRec {
  int16_t count;
  int16_t p[27];
};
extern CmParamsRec CmParams;
extern int16_t cmInEscape;             // shared with the VT100 emulation
extern int16_t savedRow, savedCol;     // the ANSI saved cursor; savedRow 0: none

// The session's terminal flags (loaded from the settings).
struct CmTermFlags {
  int16_t sevenBit;
  int16_t rxFilterOn;
  uint16_t rxFilter[16];               // a character set: bit 0x8000 >> (c % 16) of word c / 16
  int16_t newLineMode;
  int16_t crNewLine;
  int16_t lfLatch;
  int16_t localEcho;
  int16_t printFlags;                  // 2: printer controller on
};
extern CmTermFlags cmTerm;

// Stops every width columns from width + 1 on; a width of 0 or less gives none.
void cmTabsSet(int width);

int cmFilterHas(const uint16_t* set, uint8_t c);

void cmEmuAnsi(uint8_t c);
// n received bytes of 32 to 255 (to 127 with seven bits, the eighth bit
// already cleared), as n calls of cmEmuAnsi: those after the end of a
// sequence are recorded and written (or printed, with the printer
// controller on) as one run.
void cmEmuAnsiRun(const uint8_t* text, int n);
// The TTY emulation: every byte shows except BEL, BS, HT, LF and CR.
void cmEmuTty(uint8_t c);
// The debug display (cmDebugDisplay 1 decimal, 2 hexadecimal, 3 characters).
void cmEmuDebug(uint8_t c);
// Clears the collector and the parser (a new session or emulation).
void cmEmuAnsiReset();

const char* cmEmuParseParams(const char* text);
// Runs the control-sequence final of the ANSI emulation on CmParams.
void cmEmuCsiFinal(int final);
// ESC 7 and ESC 8 of the VT100: attributes, character set, cursor and colour.
void cmEmuSaveCursor();
void cmEmuRestoreCursor();
// Answers an identification request ("ESC [ ? 6 c", in VT52 mode "ESC / Z").
void cmEmuIdentify();
// The VT100/VT52 emulation (emulations 3 and 4) and its collector's reset.
void cmEmuVt100(uint8_t c);
void cmEmuVt100Reset();
// n received bytes whose low seven bits are 32 to 126, those bits only, as n
// calls of cmEmuVt100: those after the end of a sequence and not filtered
// are recorded and written (or, in the plain character set, printed with the
// printer controller on) as one run; auto print goes byte by byte.
void cmEmuVt100Run(const uint8_t* text, int n);
void cmEmuCursorPos();
void cmEmuDeviceStatus();
void cmEmuEraseDisplay();
void cmEmuEraseLine();
void cmEmuSetAttr();
void cmEmuTabSet();
void cmEmuTabClear();
void cmEmuTab();
void cmEmuIndex();
void cmEmuNextLine();
void cmEmuReverseIndex();
void cmEmuLineFeed();
void cmEmuCarriageReturn();
void cmEmuInsertLines();
void cmEmuDeleteLines();
void cmEmuDeleteChars();
void cmEmuSetMode(int value);

// Hands received bytes to memory, capture and the printer log; the tap (tests)
// sees each one.
extern void (*cmRecordTap)(uint8_t c);
void cmRecordChar(uint8_t c);
// n received characters, none of them CR or LF, as n calls of cmRecordChar.
void cmRecordRun(const uint8_t* text, int n);
// A control character as the terminal performs it: CR and LF end a line, VT
// and FF record as a line end, HT is kept; the others show nothing and are
// not recorded (a capture file holds text).
void cmRecordControl(uint8_t c);
// A character the screen shows from another character set than the one
// received (line drawing, the UK pound), as its screen code: the capture
// file gets it as UTF-8 (box lines as box characters), the memory and the
// printer log as a letter of their own code page, line drawing in its ASCII
// form (+ - |).
void cmRecordShown(uint8_t code);
// A sequence moved the cursor to another row: the text recorded since the
// last line end gets one, so captured screens keep their lines apart.
void cmRecordNewRow();
// Forgets a half-seen line end (a new capture or memory starts clean).
void cmRecordReset();
// Printing from the terminal: the print jobs live in a layer above this one.
struct CmPrintUpcalls {
  // A text print job for the remote end's requests: 0 or more, < 0 failed
  // without a word to the user (fallback: -1, no printer).
  int (*jobOpenText)();
  void (*jobClose)();                  // fallback nothing
  int (*textOut)(const char* text);    // fallback nothing
  int (*charOut)(int c);               // fallback nothing
};
extern CmPrintUpcalls cmPrintUp;
void cmPrintUpcallsReset();
// What the terminal prints goes through these three: characters from 32 up
// collect in a run that reaches the job in one text call (the printer
// controller hands the printer every byte of a long stream; one call a
// character cost more than showing it). The run goes before any other text,
// control character or close, so the order on paper is the order received.
int cmPrintText(const char* text);
int cmPrintChar(int c);
// n characters of 32 and up, as cmPrintChar one after the other takes them.
void cmPrintRun(const uint8_t* text, int n);
void cmPrintClose();
// Hands the collected run to the job now.
void cmPrintFlush();
// Prints the text and a line end through the open print job.
void cmPrintLine(const char* text);
// Prints the terminal's rows a..b, then a form feed.
void cmPrintRows(int a, int b);
// CSI i: 0 prints the screen, 4 and 5 turn the printer controller off and on.
void cmEmuMediaCopy();

// Sends bytes to the line without echo.
int cmSendRaw(const char* text);
