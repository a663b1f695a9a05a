// The printer hook's protocol as every module sees it: the request codes, the
// record each request carries, the results callers rely on, the job's stop
// and cancel flags, the printer summary, and the table of job operations the
// printing layer fills at start-up (print/ sits above the modules, so they
// reach it through this table and through module hook slot 9).
// Records live in memory only and are handed over by pointer; their field
// order and widths are fixed (a test holds them). A driver that cannot apply
// a field ignores it and never reads another field in its place.
#pragma once
#include <cstdint>

struct PrFont;
struct FontId;

// ---- Requests: the hook's first argument
enum PrRequest : int {
  PRQ_OPEN = 0,        // the caller's argument of prJobOpen (may be null)
  PRQ_PAPER = 1,       // PaperRec, already converted by prPaperToDots
  PRQ_TEXT = 2,        // PrTextRun from plain-text printing; drivers treat it as 7
  PRQ_BEGIN_PAGE = 3,  // no record
  PRQ_END_PAGE = 4,    // no record: end (eject) the page
  PRQ_CLOSE = 5,       // no record
  PRQ_FONT = 6,        // PrFont: install it in its slot pf_slot
  PRQ_TEXT_AT = 7,     // PrTextRun
  PRQ_TEXT_JUST = 8,   // PrJustRun
  PRQ_PICTURE = 9,     // PrPictureItem
  PRQ_RULE = 10,       // PrRule
  PRQ_BOX = 11,        // PrBox
  PRQ_ANY = 12,        // not subject to the job-state table
};

// ---- Results (0 done; small positive numbers are conditions the caller may
// report; a negative result ends the caller's print loop)
enum : int {
  PR_OUTSIDE = 3,         // the item lies before the printable area and was dropped
  PR_PARTLY_OUTSIDE = 5,  // a rule or box lies partly before it
  PR_NO_MEMORY = 13,
  PR_NOT_NOW = 15,        // the request is not allowed in the job state
  PR_STOPPED = -1,        // the user stopped the job
  PR_CANCELLED = -2,      // the job is cancelled
  PR_EMPTY_SLOT = -4,     // the font slot of a text run is empty
  PR_NO_PRINTER = -102,
};

// ---- Request records (positions and sizes in device dots from the page's top
// left corner, y down; a text position is that of the baseline)

// Requests 2 and 7. Plain-text printing sends at most PR_RUN_MAX bytes a run.
enum : int { PR_RUN_MAX = 300 };
struct PrTextRun {
  uint16_t length;  // 0: the text is NUL-terminated
  uint16_t x, y;
  uint16_t slot;    // font slot
  char text[];      // the text bytes
};

// Request 8: each blank is `blank` dots wide, and the extra dots go one each
// to the first blanks (one dot less each when extra is negative).
struct PrJustRun {
  uint16_t length;  // 0: NUL-terminated
  uint16_t x, y;
  uint16_t slot;
  uint16_t blank;     // width of one blank, already widened by the whole dots to spread
  uint16_t reserved;  // written as 0
  int16_t extra;      // remaining extra dots
  char text[];
};

// Request 9: a picture from a metafile, in its box.
struct PrPictureItem {
  uint16_t height, width, x, y;  // the box
  uint16_t one;                  // set to 1 by every caller
  uint16_t rotation;             // degrees: 0 or 270
  uint16_t keepAspect;           // 1: keep the picture's proportions
  char name[];                   // the metafile's name, NUL-terminated
};

// Request 10: a straight rule, both ends included.
struct PrRule {
  uint16_t y0, x0, y1, x1;
  uint16_t colour;  // the pf_colour word of the text it belongs to; 0 for plain rules
};

// Request 11: a box, filled or outlined.
struct PrBox {
  uint16_t y0, x0, y1, x1;
  int32_t fill;   // 1: fill; any other value: outline only
  int32_t shade;  // 1, 2 or another value; the driver chooses the pattern
  int32_t depth;  // shade depth 0 to 2 of a worksheet shading; 0 from every other caller
};

// ---- The job's flags: cancel (a port failure, the cancel question, the
// no-printer hook, an unknown port operation) and stop (the user answered the
// stop question with its second reply). The printing layer clears both when
// output starts; until then every send routine and page loop sees them.
extern int16_t prAbortFlag;
extern int16_t prStopFlag;
// The message the stop question shows again when the user goes on.
extern uint32_t prBusyMessage;

// ---- The loaded printer's summary (prGetInfo), fields in order.
struct PrInfo {
  uint16_t pi_paper;  // default paper size code
  uint16_t pi_bin;    // default bin code
  uint16_t pi_vres;   // dots per inch down
  uint16_t pi_hres;   // dots per inch across
  uint16_t pi_hrule;  // thickness in dots of a horizontal rule
  uint16_t pi_vrule;  // thickness in dots of a vertical rule
  const char* pi_name;
};

// ---- A print preview request (owned by the caller). The preview calls
// pvq_produce, which prints the document once through the printer hook as
// usual; the user's answers come back in the flags. Callbacks may be null
// except pvq_produce.
struct PvwRequest {
  int (*pvq_next)(PvwRequest* req);      // the next page: 0 when there is none
  int (*pvq_option)(PvwRequest* req);    // F5: non-zero asks for a restart
  int (*pvq_spare)(PvwRequest* req);     // not called by the preview
  int (*pvq_produce)(PvwRequest* req);   // prints the document; its result is the preview's
  const char* (*pvq_label)(PvwRequest* req);  // the status line's text
  int pvq_quit;     // set to 1 when the user leaves the preview
  int pvq_restart;  // set to 1 when the production is to run again
  int pvq_once;     // the caller's: the production never runs a second time
  int pvq_page;     // the caller's page counter (not touched)
  void* pvq_data;   // the caller's data
};

// ---- The job operations as the modules call them; until the printing layer
// fills the table every entry answers as a program without a printer: opens
// fail, output is refused, the summary is empty.
struct SuperPrintCalls {
  int (*jobOpen)(const char* dest);      // 0 or the open's result; -1 failed
  int (*jobOpenText)(const char* dest);  // as jobOpen, for plain text
  void (*jobClose)();
  int (*textOut)(const char* text);      // 1 go on; 0 the job failed or was cancelled
  int (*charOut)(int ch);                // as textOut
  int (*getInfo)(PrInfo* info);          // 1 with the summary; 0 (zeroed) without a printer
  int (*portControl)(int op);            // brackets a print operation
  // Font matching (depths 0 to 8; arrays the caller frees) and its release.
  void* (*fontFind)(PrFont* request, int depth, int* count);
  int (*fontRelease)(PrFont* request);
  void (*printCgm)(const char* file, int turned, int shape);  // one picture on a page
  void (*fontMapEdit)();  // command 241: reads its parameters from the command stream
  // Print preview: the producer's last result, 0 when the preview did not start.
  int (*previewRun)(PvwRequest* req);
  // A chart kept as a metafile, plotted on the configured pen plotter; the
  // plotter reports its own failures.
  void (*plotCgm)(const char* file);
  // The font picker over the caller's numbered fonts (supplier: the font of
  // *number or the next one there is, the number moved to it): the chosen
  // number, -1 after Escape, -2 when marks were updated (types 2 and 3).
  int (*fontPick)(int type, int count, int current, const FontId* (*supplier)(int* number), FontId* buffer,
                  uint8_t* marks);
  void (*makeFont)();  // the make-font command: its parameter byte from the command stream
  // The printer description editor: a description named by the next
  // parameter (fromCommand non-zero) or picked from a list.
  int (*descEdit)(int fromCommand);
};
extern SuperPrintCalls superPrint;
void superPrintReset();
