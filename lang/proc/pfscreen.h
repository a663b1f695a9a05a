// The screen, input and printing statements of procedures (opcodes 5, 16, 17,
// 18, 27, 31 and 52) and the print state they share.
#pragma once
#include <cstdint>

// 0 printing off, 1 a plain-text print job is open, 2 output goes to the port.
extern int16_t pfPrintState;

void pfScreenCommand(int opcode);
// Printing off without closing anything (tests).
void pfScreenReset();
// Ends the printing a procedure left on: its print job is closed, or output
// to the port ended (the run-time reset).
void pfPrintingEnd();
