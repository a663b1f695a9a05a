// The terminal screen: rows of text with a colour and style per cell, kept in
// memory and drawn into the character screen as it changes. Rows and columns
// are 1-based. Every row is a NUL-ended string with nothing but zeros after
// its end, and the cursor pointers always point at the cursor's cell.
#pragma once

#include <cstdint>

// One cell's look: colour attribute (background high nibble, foreground low),
// style flags (0x10 blink, 0x20 bold, 0x40 underline) and a spare byte.
struct CmCell {
  uint16_t colour;
  uint8_t style;
  uint8_t spare;
};

// The cursor, the display switch, auto-wrap and the screen mode are kept in
// CmSettings (comm/state.h), where they survive leaving the module.
struct CmScreenRec {
  char** rowText;        // rows + 2 entries, indexed by screen row
  CmCell** rowCells;
  int16_t rows, cols;    // screen size the rows were made for
  int16_t top, bottom;   // scrolling region
  int16_t left, right;   // margins
  int16_t screenBottom;  // row of the session's status line
  char* curText;
  CmCell* curCell;
  uint16_t termColour;   // blanks, clearing and scrolling
  uint16_t textColour;   // characters as they are written
  uint16_t attrFlags;
  uint16_t panelColour, frameColour, valueColour;
  int16_t insertMode;
  // A character went into the last column with auto-wrap on: the cursor
  // stays there, and the wrap happens only when the next printable
  // character comes. Any cursor movement forgets it.
  int16_t wrapPending;
};
extern CmScreenRec CmScreen;

enum : uint16_t { CM_BLINK = 0x10, CM_BOLD = 0x20, CM_UNDERLINE = 0x40 };

// Tab stops: one flag per column 0..screen columns + 1, made with the rows.
extern uint8_t* tabStops;

// 1 while the VT100 emulation, in its ANSI mode, has a scrolling region set.
extern int16_t cmVtRegionSet;

// Makes the rows for a screen of rows x cols with the region and margins of
// the work area (top row, left and right columns); the cursor goes to the
// region's top left. 1, or 0 when memory is short (nothing is kept then).
int cmScrAlloc(int rows, int cols, int top, int left, int right);
void cmScrFree();

void cmScrPutChar(uint8_t c);
// n printable characters (none below 32), as n calls of cmScrPutChar.
void cmScrPutRun(const uint8_t* text, int n);
void cmScrLineFeed();
void cmScrLineFeedShow();
void cmScrReverseIndex();
void cmScrShiftUp(int a, int b);
void cmScrShiftDown(int a, int b);
int cmScrShowScrollUp(int n);
int cmScrShowScrollDown(int n);
void cmScrCarriageReturn();
int cmCurLeft();
int cmCurRight();
void cmCurVertical(int up, int n);
void cmCurToColumn(int column);
void cmCurHome();
void cmCurSync();
void cmScrPadToCursor();
void cmScrInsertBlank();
void cmScrDeleteChars(int n);
void cmScrClearRow(int row);
void cmScrEraseInLine(int which);
const char* cmScrPaintRow(const char* text, const CmCell* cells, int row, int column);
void cmScrRepaint();
// Puts the display cursor at the terminal cursor (unless the display is off).
void cmScrPlaceCursor();
int cmVtInRegion();
// A batch of received bytes: scrolls inside it leave the display to one
// repaint at its end. Batches nest; the outermost end repaints.
void cmScrBatchBegin();
void cmScrBatchEnd();
// Inside a batch: leaves the display to the batch's repaint from now on.
void cmScrBatchDefer();
