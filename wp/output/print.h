// Printing of word-processor documents: the print engine that walks the
// current document page by page and sends every line, header, footer,
// footnote, rule and picture to the printer hook (slot 9) as the shared
// request records; the print command (code 76) that names the document, the
// copies and the page range; the preview over the same pages; and the two
// print option sheets. One job runs at a time, in the one job record
// wpPrintJob. What a reader must not get wrong: document font slot s is
// printer slot s + 1 (slot 0 is the job's default font), and a job that is
// abandoned always closes the printer and clears every pending footnote.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "supervisor/tables/paper.h"
#include "wp/model/model.h"

struct PrFont;
struct OptRec;

// A print position: section and page number; 0 = not given.
struct PrintPos {
  uint16_t sect;
  uint16_t page;
};

// The print kind: 0 draft (no pictures, the printer's quick fonts), 1 and up
// final; set by the print command (1 for a preview) before the engine runs.
extern uint16_t wpPrintKind;

// One run of text in the line buffer.
struct WpTextRun {
  int start;        // offset of its first character in the line buffer
  uint16_t blanks;  // blanks in the run
  uint16_t width;   // printer dots
  uint8_t font;     // document font slot
};
enum { WP_PRINT_RUNS = 50 };

// The job record (one static record; the engine resets it for each job).
struct WpPrintJob {
  // the engine
  int32_t copyNo;
  const PrintPos* rangeTo;
  char progressFmt[256];
  int jobOpened;
  PrFont* fonts[WP_FONT_SLOTS];
  uint8_t ruleFonts[16];
  PaperRec paper;
  int paperKey[4];
  int paperAsked;
  char docName[FILE_PATH_MAX];
  char timeText[64];
  int abandon;          // 0 running; 1 abandoned after an error; 2 stopped by the user
  int notesPage;        // a notes page is printing with a saved section and page
  WpSectRec* savedSection;
  uint16_t savedPageNo;
  // the page
  int32_t lpi;
  uint16_t vres, hres;
  uint32_t dotsPerLine;
  uint16_t lineCorr[17];
  uint32_t halfLine;
  int32_t topLines;
  uint32_t topRest;
  uint32_t baseAscent;
  int32_t oddLeft, oddRight, evenLeft, evenRight;
  int32_t left, right;
  int32_t firstBodyLine, footerLine;
  uint32_t headRuleY, footRuleY;
  int32_t y;
  int32_t bodyHalfLines;
  uint16_t pageFlags;
  WpSectRec* section;
  uint16_t sectionNo;  // number of the section set up last
  uint16_t lastPageNo;
  int32_t fieldFont;
  int notesPending;
  int32_t pendingNoteLines;
  int inNotes;
  uint16_t rowNo, rowTable;
  int32_t lastCol;
  uint16_t* columnDepth;
  uint32_t columnCap;
  // the line
  WpTextRun runs[WP_PRINT_RUNS];
  int32_t runIndex;
  uint8_t runFont;
  int32_t x;             // twips from the page's left edge
  uint32_t decimalTab;   // dots; 0 none
  int genericPrinter;
  int cellWidth;         // dots of a tenth of an inch
};
extern WpPrintJob wpPrintJob;

// ---- the engine
// Prints the current document: 0 done, 1 abandoned, no printer or a font
// the printer lacks. copies below 1 print one; from and to may be null.
int wpPrintDocument(int copies, const char* outputName, const PrintPos* from, const PrintPos* to);
// Loads a document file into a new document record, not shown; null after
// its message. With fatal the failure names the file (2213); the program
// goes on either way.
WpDocRec* wpPrintDocLoad(FileRec* file, int fatal);
// One printer request with the abort poll first: the hook's result, or -1
// once the job is abandoned (nothing more is sent then).
int wpPrintRequest(int request, void* arg);
// Builds the printer font of slot n (0: every slot): 1, or 0 after its message.
int wpPrintFontsLoad(int n);

// ---- the page
int wpPrintTwipsToDots(int twips);
int wpPrintLineY(int n);
void wpPrintPageSetup(int full);
void wpPrintHeadFoot();
void wpPrintFieldLine(const char* text, int y, int noteNo);
void wpPrintNotes(int kind);
void wpPrintNotesUnmark();
// The next printed line after the cursor's: 0 at the end of the document.
int wpPrintNextLine();

// ---- the line
// Prints the cursor's line: 0 line done, 1 a page break, 2 past the range,
// -1 the end of the document.
int wpPrintLine();
int wpPrintLineReset();
void wpPrintPutChar(int c);
int wpPrintRunFont();
void wpPrintFlush(int x, int justifyTo, int y, int keepBlanks);
int wpPrintRunWidth();
// Shares extra dots among the runs by their blanks (shares[i] for run i).
void wpPrintSpread(int extra, int* shares, int count, const uint16_t* blanks);
void wpPrintWarn(const char* text);

// ---- the command and the preview
void wpPrintCommand();
void wpPrintPosParse(PrintPos* pos, const char* text);
// The preview of the pages from..to of the current document (null: the
// document's start, its end); 1 when it ran.
int wpDocPreview(const PrintPos* from, const PrintPos* to);
void wpPrintCmdsInstall();
// Told the section and page of every page the engine begins (the preview's
// label follows it); null outside a preview.
extern void (*wpPrintPageHook)(int sect, int page);

// ---- the option sheets
// An inch value in twips as the sheets show it ("1.25", the configured
// decimal separator, trailing zeros cut).
char* wpInchText(char* out, int twips);
int wpPrintOptions(int defaults);
int wpPrintOptFill(OptRec* list, const WpPageFmt* format, int markChanged);
WpPageFmt* wpPrintOptFindSection(int n);
void wpPrintOptSectionApply(int oldStart, int oldLines);
int wpPrintOptDefaultsToUntitled(int saved);

enum {
  WP_MSG_PRINT_PROGRESS = 1200,
  WP_MSG_PRINT_MANUAL = 1156,
  WP_MSG_PRINT_OTHER_PAPER = 34051,  // shared: the printer will print on another paper
  WP_MSG_PRINT_LPI = 2014,
  WP_MSG_PRINT_PICTURE = 2954,
  WP_MSG_PRINT_LOCKED = 2202,
  WP_MSG_PRINT_RELOAD = 2213,
  WP_MSG_PRINT_HDR_FONT = 2244,
  WP_MSG_PRINT_HDR_CODE = 2245,
  WP_MSG_PRINT_RUNS = 2246,
  WP_MSG_PRINT_COLUMNS = 2258,
  WP_MSG_PRINT_NO_FONT = 2170,
  WP_MSG_PRINT_NOT_FOUND = 2004,
  WP_MSG_PRINT_OPEN = 34889,
  WP_MSG_PRINT_FAILED = 35101,
  WP_MSG_PRINT_TURN = 35108,
  WP_MSG_PRINT_BUSY = 33842,
  WP_MSG_PRINT_CURRENT = 148,
  WP_MSG_PRINT_POSLETTERS = 142,
  WP_MSG_PRINT_FIELDS = 80,
  WP_MSG_OPT_SECTION_LABEL = 130,
  WP_MSG_OPT_SECTION_ASK = 1123,
  WP_MSG_OPT_SECTION_MSG = 1147,
  WP_MSG_OPT_DEFAULTS_TITLE = 1155,
  WP_MSG_OPT_PREF_FILE = 2050,
  WP_MSG_OPT_UNTITLED = 2052,
  WP_MSG_OPT_MEMORY = 2062,
  WP_MSG_OPT_TEXTS = 2181,
  WP_MSG_OPT_NO_SECTION = 2182,
  WP_MSG_OPT_MARGIN = 34858,
};
