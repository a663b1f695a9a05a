// The report run: one print of the current report (rpCur) over the records
// of the current view, to a text file, the printer or the screen. The set-up
// of a copy (rprun.cpp), the line output (rpout.cpp), the form print
// (rpform.cpp) and the print run around the copies (rpprint.cpp) share the
// one run state rpRun (rpstate.h). Every failure counts in rpRun.errors after
// its message; a run stops at the next test of the count and always cleans up.
#pragma once
#include <cstdint>

struct RpBand;
struct RpFormItem;

enum : int {
  RP_OUT_FILE = 0, RP_OUT_PRINTER = 1, RP_OUT_SCREEN = 2,
  // Layout kinds: form only, table only, form and table over the view's
  // records, form and table over a repeating table.
  RP_LAYOUT_FORM = 1, RP_LAYOUT_TABLE = 2, RP_LAYOUT_BOTH = 3, RP_LAYOUT_REPEAT = 4,
  RP_PAGE_NUMBER_ROOM = 2,  // the page-number line lies this far below the last area line

  RPM_PRINTING = 57,        // shown while a report prints
  RPM_PAGE_WORD = 58,       // the word before a page number
  RPM_EXPR_FAILED = 2128,   // "%s": an expression of the report does not work
  RPM_LINE_RANGE = 2132,    // a line outside the page, or wider than the longest line
  RPM_NO_PAGE = 2145,       // the report has nothing to print
  RPM_NO_COLUMNS = 2146,    // a table without columns or titles
  RPM_NO_ITEMS = 2147,      // a form without items
  RPM_NO_TABLE = 2148,      // with 1166: the repeating table is not in the view
  RPM_NO_TABLE_END = 1166,
  RPM_TABLE_SHORT = 2149,   // with 1167: the table area is too short
  RPM_LINES_NEEDED = 1167,  // "%d" lines needed
  RPM_BAND_MOVED = 2150,    // with 1168 or 1169: a band's page line was moved
  RPM_BAND_DOWN = 1168,
  RPM_BAND_UP = 1169,
  RPM_ITEM_CUT = 2152,      // a form item's content was cut
  RPM_BAD_COLUMN = 2154,    // text at a column before the first
  RPM_WRITE_FAILED = 2040,  // the text file could not be written
  RPM_PAPER_ASK = 1752,     // question: the printer cannot feed the paper
  RPM_PAPER_DIFFERS = 34051,
  RPM_PRINTER_FAILED = 35101,
  RPM_NO_MEMORY = 34826,
  RPM_EXPR_LEFTOVER = 34980,
};

// Slots the table print fills when it is built; until then a report with a
// table prints nothing of it (the fallback answers 0).
struct RpUpcalls {
  int (*tablePrint)();
};
extern RpUpcalls rpUp;
void rpUpcallsReset();

// ---- Set-up of one copy -----------------------------------------------------
int rpRunInit();
// Source -1 steps the view (skipping records that are not live); n steps
// repeating table n. Non-zero when a next record was reached.
int rpNextRecord(int source);
void rpLayoutTitles();
int rpLayoutCheck();
void rpBandPlace(RpBand* band, int first, int last);
int rpMaxBandLines();
void rpBandLines(RpBand* band);
void rpBandLabels(RpBand* band);
int rpRunBuffers();
void rpRunKeyWidths();

// ---- Line output ------------------------------------------------------------
void rpPutText(const char* text, int n, int column, int font, int message);
int rpPutSpan(const char* text, int n, int column, int font);
int rpEmitLine();
void rpClearLine();
int rpOutFile(const char* text, int column, int font);
int rpOutPrinter(const char* text, int column, int font);
int rpOutScreen(const char* text, int column, int font);
int rpRuleFile(int style, int column, int width, int font);
int rpRulePrinter(int style, int column, int width, int font);
int rpPageRangeCheck();
int rpPrinterRect(int top, int left, int bottom, int right, int shade);
int rpScreenScroll(int rowOffset);
// Ends one copy's run: the text file's held lines written out, the run's
// buffers freed.
void rpRunFree();
// Writes the text file's held lines: 1, or 0 after message 2040 (the error
// count raised). Nothing held answers 1.
int rpFileFlush();
int rpLineWidth();
// 6 lines per inch at line spacing 1, else 8.
int rpLinesPerInch();

// ---- Form print ---------------------------------------------------------------
enum : int { RP_FORM_RUN = 2, RP_FORM_FILL = 3, RP_FORM_LINE = 4, RP_FORM_RELEASE = 5 };
void rpFormOp(int op);
void rpFormPrintPage();
int rpNextLine();
void rpGotoLine(int n);
void rpPageNumber(int area);
// 0 number (rpRun.value.num), 1 text (rpRun.valueBuf), 2 blank.
int rpFormatItemValue(int item, int width);
// 1 number (rpRun.value.num2), 2 text (calcTextBuf), 0 a special value or an
// expression that does not compile (then the run stops).
int rpEvalExpr(const char* text);
const char* rpSpecialText(const char* text, char* buffer, int size);
void rpPrintPicture();
void rpAlignLines(char** lines, int rows, int width, int align);

// ---- The print run ----------------------------------------------------------------
void rpPrint();
int rpPrinterOpen();
int rpPaperSetup();
// The printer side of a run ended: the font request released, the job closed.
void rpPrinterClose();
