// The report subsystem's state in one place: the current definition and its
// page setup, the report command's file, the run state that report code
// counts its failures in, and the editors' shared globals. One report is
// current at a time; every routine of the subsystem works on these.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "print/base/fontid.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/printcalls.h"

struct RpReport;
struct RpPageSetup;
struct RpItemList;
struct RpTable;
struct RpTitles;
struct RpFormItem;

enum : int { RP_LINE_MAX = 1000 };  // the longest report line

// The value a form item or a table cell printed last (kinds: 0 number, 1
// text, 2 not available, 3 error, 4 void, 9 blank).
struct RpValue {
  int16_t kind;
  double num;     // a field's value or a total
  double num2;    // the result of an expression
  uint8_t code;   // kind 3: the error's code
};

// The run state of a report print: one copy's page geometry, its output
// callbacks and buffers, and the printer's paper, fonts and summary. Every
// failure adds to errors after its message; loops of a run test it and stop,
// and the clean-up (rpRunFree) always runs.
struct RpRun {
  int16_t output;        // 0 text file, 1 printer, 2 screen (the caller's)
  int16_t summaryOnly;   // only bands print, no table rows
  int16_t firstPage, lastPage;  // range of the print; 0 = no limit
  int16_t copies;        // copies still to print
  int32_t errors;
  int16_t stop;          // end of data, or past the last page of the range
  int16_t outputOn;      // the current page lies in the range
  int16_t page;
  int16_t line;          // 1-based line of the current page
  int16_t linesPerPage;
  int16_t lineWidth;     // at most RP_LINE_MAX
  int16_t extent;        // end of the rightmost text on the current line
  int16_t screenRow;
  int16_t screenFlag;    // 2 for screen output
  int16_t preview;       // a print preview drives the run
  int32_t records;       // records passed, for the progress message
  int16_t layout;        // RP_LAYOUT_*
  int16_t tableSource;   // repeating table of the table part, -1 the view's records
  int16_t formSource;    // always -1
  int16_t formTop, formBottom, formLeft, formRight;
  int16_t tableTop, tableBottom, tableLeft, tableRight;
  int16_t tableWidth, rowLines, logicalWidth;
  RpItemList* items;
  RpTable* table;
  int16_t formRepeat;
  int16_t continued;     // the page began because the previous one was full
  int16_t headStart, headEnd;  // heading lines to print (0 or 1 each)
  RpTitles* titles;
  int16_t headCount, footCount, titleCol, footGap, ruleLines, bodyBottom;
  int16_t firstBody;     // first line of the table body (rpLayoutCheck)
  RpFormItem* scan;      // the first form item that can still cover a line of this page
  char* lineBuf;         // RP_LINE_MAX + 1 bytes: the text-file line
  char* workBuf;         // RP_LINE_MAX + 1 bytes
  char* textBuf[2];      // RP_LINE_MAX + 1 bytes each: expanded texts
  char* valueBuf;        // valueSize bytes: the formatted value of the current item
  int32_t valueSize;
  RpValue value;
  char dateText[256], timeText[256];  // when the print began
  FileRec* outFile;      // text-file output (the caller's, open)
  // Puts a text at a 1-based column of the current line in a report font;
  // 1 while the error count is 0.
  int (*textOut)(const char* text, int column, int font);
  // Draws a rule (style 0 plain, 1 single, 2 double) under width columns.
  int (*ruleOut)(int style, int column, int width, int font);
  PaperRec paper;
  PrFont font;           // the request of the default font (font table entry 0)
  int16_t fontMatched;   // font holds a match to release
  int16_t pageOpen;      // the printer has a page begun (kept across copies)
  uint16_t charWidth, lineHeight;  // printer dots
  PrInfo info;
};

extern RpReport* rpCur;        // the current definition, null while no report command runs
extern RpPageSetup* rpPage;    // its page setup (refreshed when the page editor makes one)
extern FileRec rpFile;         // the report command's current file
extern RpRun rpRun;
// Printer font slot of each report font number below 256 (0 none); made
// once, at the first printer run.
extern int16_t* rpFontSlots;
extern int16_t rpFontLastPicked;  // last font picked through rpFontPickLast
extern char* rpExprResult;        // result of the full expression editor in rpEditExpr
extern char* rpKeywords;          // copy of message 1170 split at its blanks (null before the command)

// Clears the state (the command's start and end, tests); frees nothing.
void rpStateReset();
