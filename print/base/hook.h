// What every printer driver's hook shares: the job-state table applied before
// and after each request, the fitting of items into the printable area, the
// head reset at the open, the stop and cancel questions, and the no-printer
// hook. A driver hook stores the request and its record in prCurRequest and
// prCurRecord on entry, returns prHookCheck's answer when it is not 0, and
// returns prHookUpdate of its own result.
#pragma once
#include <cstdint>

#include "print/base/printer.h"

// The request in progress and its record (the preview stores request 2 as 7).
extern uint16_t prCurRequest;
extern void* prCurRecord;

// Where the head is, in dots, and the driver state kept beside it; the head
// reset clears all of it.
struct PrHeadState {
  uint16_t hs_col;
  uint16_t hs_row;
  uint16_t hs_pen;  // the pen of the last colour command of an ink printer
  uint16_t hs_text_colour;  // the last text colour index a PostScript job set
};
extern PrHeadState prHeadState;
inline uint16_t& prHeadCol = prHeadState.hs_col;
inline uint16_t& prHeadRow = prHeadState.hs_row;
inline uint16_t& prLastPen = prHeadState.hs_pen;
inline uint16_t& prLastTextColour = prHeadState.hs_text_colour;
// The job's current printer font (the head reset forgets it).
extern PrFont* prCurFont;

// Every request sets prAbortFlag and answers -102.
int prNoPrinterHook(int request, void* record);

// Before carrying out prCurRequest: 0 to go on, else the hook's answer
// (-102 no description, -2 cancelled, -1 stopped, 15 not in this state).
int prHookCheck();
// After it, given its result: updates pd_state and returns the hook's answer.
int prHookUpdate(int result);
// For requests 2 and 7 to 11, before placing the item: moves the record of
// prCurRecord into the printable area (the y fit, then the x fit). 0; 3 the
// item lies before the area and is dropped; 5 a rule or box lies partly
// before it (the part inside is still adjusted).
int prFitToPage();
int prFitY();
int prFitX();
// At request 0: head state cleared, no current font, orientation not yet set.
PrinterDesc* prHeadReset();
// The stop question (0: 33844, sets prStopFlag) or the cancel question (1:
// 33843, sets prAbortFlag) on the prompt row; nothing is asked while the
// flag is set. The second reply sets the flag, any other clears it.
void prAskStop(int cancel);
// Asks the question (reply letters in its last parentheses) with the prompt
// row as message row, and puts the row back; the reply's number (1-based),
// 0 when the user pressed Escape.
int prAskOnPromptRow(const char* question);
