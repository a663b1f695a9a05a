// Spreadsheet reports: report definition files (option lists with the
// extension "rdf") with their edit, delete and conversion of older ones, the
// loaded report record, the page frame with headers, footers and rules, and
// the report run in fixed fonts or in the worksheets' own fonts.
// A run opens one print job and closes it on every path; positions are
// worked in 1/720 inch and sent to the printer in dots.
#pragma once
#include <cstdint>

#include "supervisor/tables/paper.h"

struct OptRec;
struct SheetRec;

enum : int {
  RPT_MSG_RANGE_PROMPT = 1057,  // pointing at a range for a band or a header line
  RPT_MSG_TEMPLATE = 1070,      // the template's file name
  RPT_MSG_TITLE = 1071,         // the editor's title, with the definition's name
  RPT_MSG_CODES = 1205,         // the code letters of header and footer lines
  RPT_MSG_REPLACE = 1206,       // question: replace an existing definition
  RPT_MSG_SLOT_FONT = 1209,     // a worksheet font entry has no printer font
  RPT_MSG_TITLES_TALL = 2010,
  RPT_MSG_TITLES_WIDE = 2012,
  RPT_MSG_BAD_NAME = 2013,
  RPT_MSG_BAD_PAPER_LOAD = 2052,
  RPT_MSG_DELETE = 2061,
  RPT_MSG_OLD_KEY = 2062,
  RPT_MSG_READ_ONLY = 2086,
  RPT_MSG_HEAD_FONT = 2168,
  RPT_MSG_FONT_END = 2169,
  RPT_MSG_RUNS = 2170,
  RPT_MSG_NO_TARGET = 2172,
  RPT_MSG_NO_SOURCE = 2173,
  RPT_MSG_LAST_BAND = 2174,
  RPT_MSG_CREATE = 34882,
};

// Keys of the definition's records.
enum : int {
  RK_VERSION = 1, RK_TITLE = 2, RK_BAND_LABEL = 4, RK_TOP = 5, RK_LEFT = 10, RK_BODY = 15,
  RK_HEAD_PAGES = 20, RK_HEAD_GAP = 21, RK_HEAD_ALT = 22, RK_HEAD1 = 31, RK_ALT_HEAD1 = 41,
  RK_FOOT_PAGES = 50, RK_FOOT_GAP = 51, RK_FOOT_ALT = 52, RK_FOOT1 = 61, RK_ALT_FOOT1 = 71,
  RK_DATE = 80, RK_PAGE_STYLE = 81, RK_RULES = 82, RK_FIRST_PAGE = 83, RK_SINGLE = 84, RK_LPI = 85,
  RK_PITCH = 86, RK_PAPER = 87, RK_ORIENT = 88, RK_PAPER_OPTION = 89, RK_EVEN_MARGINS = 90,
  RK_TOP_MARGIN = 91, RK_BOTTOM_MARGIN = 92, RK_LEFT_MARGIN = 93, RK_RIGHT_MARGIN = 94,
  RK_LEFT_EVEN = 97, RK_RIGHT_EVEN = 98,
};

// The version marker of a current definition (first record, type "u").
extern const char* const rptVersionLabel;

struct ReportBand {
  char* topTitles;   // range list texts, owned (null: none)
  char* leftTitles;
  char* body;
  ReportBand* next;
};

struct ReportRec {
  ReportBand* bands;
  uint16_t headMode;  // bits 0-1: 1 first page only, 2 all but the first, 3 all; 0x10 alternate lines
  uint16_t headGap;
  char* headLines[5];
  char* altHeadLines[5];
  uint8_t footMode;
  uint16_t footGap;
  char* footLines[5];
  char* altFootLines[5];
  uint16_t dateFormat, firstPage, rules, pageStyle, singleSpacing, linesPerInch, pitch, evenMargins;
  double marginTop, marginBottom, marginLeft, marginLeftEven, marginRight, marginRightEven;  // inches
  PaperRec paper;
};

// The page frame of one run (vertical values in 1/720 inch, edges in dots;
// index 0 of the paired values for even pages, 1 for odd ones).
struct PageFrame {
  int32_t headTop, footTop;
  uint16_t headRuleY, footRuleY, ruleGap;
  uint16_t leftEdge[2], rightEdge[2];
  int32_t bodyTop, bodyBottom;
  int32_t usableWidth[2], leftOffset[2];
  char dateText[64], timeText[64], fileText[260];
};

// The run state that the frame and the run share (tests read it).
struct ReportRunState {
  ReportRec rec;
  PageFrame frame;
  uint16_t lineHeight;
  int16_t graphic;
  int32_t copies;
  uint16_t pageNumber;
  int16_t reportAbort;
  int32_t pageFull;
  int16_t morePasses;
  int32_t y;
  int32_t charWidth;
  int32_t vertRes, horzRes;
  int16_t headFontMsg, headEndMsg;  // 2168 and 2169 shown in this run
};
extern ReportRunState rptRun;

// ---- Definitions
// Command 24: a file name (default extension "rdf") and a mode byte: 1 edit,
// 2 new from the template, 3 new copied from a second named definition.
int ssReportEdit();
// Command 59: deletes the named definition.
int ssReportDelete();
// Reads the definition named by the next parameter into rec (cleared first).
// 1 loaded; 0 not (rec freed again, the message shown).
int ssReportLoad(ReportRec* rec);
// Loads a definition from a file path (the command's parameter already read).
int ssReportLoadFile(ReportRec* rec, const char* path);
// Checks the version marker and converts an older definition in place: 0
// failed, 1 current, 2 converted (*list is then the new list).
int ssReportVersion(OptRec** list);
void ssReportFree(ReportRec* rec);
// A band record (keys 5, 10, 15) inserted or deleted by the option editor's
// keys: 1 done, 0 refused (message shown). *current becomes the record to
// go on from; every key-5 label is rebuilt from the template label.
int ssReportBandInsert(OptRec* list, OptRec** current);
int ssReportBandDelete(OptRec* list, OptRec** current);
// The page check before a definition is saved: 0 after message 35099 or 2091.
int ssReportPageCheck(OptRec* list);

// ---- The page frame
int ssReportPageSetup();
// The header, rules and footer of the current page; 0 when a driver call
// failed (the run then ends).
int ssReportHeadFoot();
int ssReportHeadLine(const char* text, int y);

// ---- The run
// Command 60: definition, option byte, copies, destination.
int ssReportRun();
// One run of the loaded report, from opening the job to closing it.
void ssReportPrint();
// The printer font number of a worksheet's font slot with attribute bits
// (0x400 bold, 0x2000 italic): null sheet means the run's first worksheet;
// with fallBack the first font when there is none, else 0.
int ssReportFont(SheetRec* sheet, int slot, int fallBack, int attr);
