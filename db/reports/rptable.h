// The table part of a report run: titles and column headings (rptitle.cpp),
// the rows, group and total bands and the page frame (rptable.cpp); and the
// report command that loads, checks and prints or deletes a report, with its
// page preview (rpcmd.cpp). All of it works on the run state rpRun and the
// current report rpCur; every failure counts in rpRun.errors after its
// message, and every loop stops on the count.
#pragma once
#include <cstdint>

struct FileRec;
struct PvwRequest;
struct RpBand;
struct RpColumn;
struct RpPageSetup;

enum : int {
  RPM_COUNT_LABEL = 59,      // the label of a band's count line
  RPM_TITLE_CODES = 61,      // the seven letters of the title codes
  RPM_REPLACE_ASK = 1171,    // "%s" exists: replace it?
  RPM_PAGE_TITLE = 1431,     // the preview's status label, with the page number
  RPM_NOT_NUMBER = 2153,     // a summed expression column gave no number
  RPM_BAD_OUTPUT = 2158,     // a sub-operation or output outside 0 to 3
  RPM_NO_BANDS = 2159,       // summary only, but the report has no bands
  RPM_BAD_RANGE = 2160,      // the first page is after the last
  RPM_NO_NAMES = 2162,       // no name of the report is in the view
  RPM_TABLE_MISSING = 2163,  // "%s": the repeating table is not in the view
  RPM_EMPTY_VIEW = 2381,     // the view has no items
  RPM_OPEN_FAILED = 2102,    // the report file cannot be opened
  RPM_DELETE_FAILED = 2161,  // the report file could not be deleted
  RPM_NOT_FOUND = 2112,      // "%s": there is no such report
  RPM_BAD_NAME = 2317,       // a name that is no file name
  RPM_FILE_BUSY = 2321,      // a file that cannot be opened or emptied
  RPM_NOT_MADE = 2004,       // the output file cannot be made
  RPM_NO_TEXT = 2021,        // a band's text could not be made
  RPM_SCREEN_END = 1235,     // the screen run's last pause
};

// Sub-operations of the report command and outputs of its print.
enum : int { RP_CMD_DEFINE = 0, RP_CMD_PRINT = 1, RP_CMD_DELETE = 2, RP_CMD_EDIT = 3 };
enum : int { RP_PRINT_FILE = 0, RP_PRINT_PRINTER = 1, RP_PRINT_PREVIEW = 2, RP_PRINT_SCREEN = 3 };

// Run-time words of a column (RpColumn::run).
enum : int { RP_COL_PRINT = 0, RP_COL_WRAP = 1 };

// ---- Titles ---------------------------------------------------------------------
// Expands and prints one title line; alignment 0 starts in the left part.
void rpTitleText(int alignment, const char* text, int font);
void rpTitleFootings();
void rpColumnHeadings();
void rpRuleLine();
// Evaluates the expression at *pos into buffer (RP_LINE_MAX + 1 bytes), *pos
// moved past it; the length of the text (0 when it does not compile).
int rpEvalToText(char* buffer, const char** pos);
// A text beginning with one '=' evaluated into the run's second text buffer;
// any other text as it is.
const char* rpEvalText(const char* text);

// ---- Table -------------------------------------------------------------------------
int rpTablePrint();
int rpCellFormat(const char* text, char* line, int width, int style, unsigned format, int mode);
void rpTablePageHead(int flag);
void rpTablePageEnd(int flag);
void rpTablePageBreak(int flag);
int rpTableOverflow();
void rpTableEndLine(int count, int onlyIfWritten);
// The value of a summary kind over an item's counts (kinds 5 and 7 never
// below 0); 0 when the kind prints nothing for that count.
int rpSummaryValue(int kind, int count, double sum, double sumSq, double* out);

// ---- The report command -----------------------------------------------------------
struct RpCommandState {
  int16_t outputKind;   // RP_OUT_* of the run
  int16_t summaryOnly;
  int16_t firstPage, lastPage, copies;
  int16_t deleteFlag;
  FileRec* outFile;     // the text output file (output 0)
};
extern RpCommandState rpCmd;
int rpCommand(int command);
int rpCheckView(RpPageSetup* page, int subop);
int rpOpenOutFile();
int rpAskReplace(FileRec* file);

// ---- The page preview ---------------------------------------------------------------
// Runs the print preview over the report's pages from firstPage, pageRoutine
// printing the pages.
void dbViewPages(void (*pageRoutine)(), int firstPage);
// The preview record's operations, open to tests.
int rpPreviewNext(PvwRequest* req);
int rpPreviewPrevious(PvwRequest* req);
int rpPreviewRender(PvwRequest* req);
const char* rpPreviewTitle(PvwRequest* req);
