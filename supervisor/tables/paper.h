// The paper tables that printing and the page set-ups share: the 11 paper bins
// in display order and the 18 paper sizes (item 12 of the resource file), with
// the names that start-up takes from the shared texts; the paper record every
// module keeps its paper choice in, and the paper operations (paperDispatch)
// that turn it into text and back. The sizes' numbers come from outside input:
// a short or damaged item leaves the table empty, never half-read, so every
// reader checks paperSizeCount.
#pragma once
#include <cstdint>

enum : int {
  PAPER_BINS = 11,
  PAPER_SIZES = 18,
  PAPER_RES_ITEM = 12,        // item of "kp_res.qrf"
  PAPER_RECORD = 24,          // bytes of one stored size record
  PAPER_SIZE_CUSTOM = 255,    // code of the custom size (the last entry)
  PAPER_PREF_DEFAULT = 254,   // bin: the preference paper
  PAPER_PRINTER_DEFAULT = 255,  // bin: the printer's defaults
  PAPER_MSG_BIN_BASE = 34024, // the name of bin c is message 34024 + c
  PAPER_BIN_MANUAL = 3,       // the two bins fed by hand
  PAPER_BIN_MANUAL_ENVELOPE = 5,
  PAPER_PORTRAIT = 3,
  PAPER_LANDSCAPE = 4,
  PAPER_NONE = 0xFFFF,        // no bin (no preference paper, no printer), or no size
  PAPER_MSG_PRINTER_WORD = 34057,  // first word: the printer-default keyword
  PAPER_MSG_PREF_WORD = 34058,     // first word: the preference-paper keyword
  PAPER_MSG_MEMORY = 34826,
  PAPER_MSG_BIN_TITLE = 34049,     // the dialog's column titles
  PAPER_MSG_SIZE_TITLE = 34050,
  PAPER_MSG_DIALOG_KEYS = 34052,   // the dialog's keys, on the message row
  PAPER_MSG_WIDTH = 34053,         // custom size: width, then height
  PAPER_MSG_HEIGHT = 34059,
};

struct PaperBin {
  uint16_t code;
  uint16_t nameWidth;  // characters of the name on the screen
  char* name;          // own copy, null until start-up names it
};

struct PaperSize {
  double width, height;  // inches, portrait
  uint16_t code;
  uint16_t nameWidth;
  char* name;
};

extern PaperBin paperBins[PAPER_BINS];
extern PaperSize paperSizes[PAPER_SIZES];
extern int paperSizeCount;  // 18 once the table is loaded, else 0

// Loads the size table from a resource container unless it is loaded: 1 when
// the table holds its 18 sizes, 0 when the file or item is missing or short.
int paperTableLoad(const char* resPath);
// Names of the bins and sizes from the shared texts (text and length each);
// 0 when memory ran out (the names got so far stay).
int paperNamesLoad();
// The size entry of a code, or null.
const PaperSize* paperSizeLookup(int code);
const PaperBin* paperBinLookup(int code);
// Drops the table and the names (shutdown and tests).
void paperReset();

struct PrPaperEntry;
struct PrBinEntry;

// A paper choice: the record is cleared and copied whole. The inch fields, the
// codes, the custom flag and the orientation are the choice; the dot fields
// are what the printer made of it (printing fills them).
struct PaperRec {
  double pp_width;             // inches, always the portrait width
  double pp_height;            // inches, always the portrait height
  PrPaperEntry* pp_paperEntry; // the printer's size entry for the job
  PrBinEntry* pp_binEntry;     // the printer's bin entry for the job
  uint16_t pp_top, pp_left;    // margins in dots
  uint16_t pp_bottom, pp_right;  // margins in dots (the job's copy: the limits)
  uint16_t pp_dotsWide, pp_dotsHigh;  // page size in dots
  uint16_t pp_bin;             // 1..11, PAPER_PREF_DEFAULT or PAPER_PRINTER_DEFAULT
  uint16_t pp_size;            // size code; PAPER_SIZE_CUSTOM for a custom size
  int16_t pp_custom;           // 1: width and height were given as numbers
  uint16_t pp_orient;          // PAPER_PORTRAIT or PAPER_LANDSCAPE
  int16_t pp_duplex;           // non-zero: print on both sides
};

// The hardware preferences' paper (bin PAPER_NONE: none set); the bin 254
// stands for it.
extern PaperRec prefPaper;
// Takes prefPaper from the hardware preferences' paper: the size of that name
// in the automatic feed (bin 8), else a custom size of the given dimensions
// (tenths of a millimetre); bin PAPER_NONE when neither is usable.
void paperPrefFromHardware(const char* name, int widthTenthMm, int heightTenthMm);

// The loaded printer's default bin and size, which the bin 255 stands for; the
// printing layer sets them whenever it makes a printer description.
struct PaperPrinter {
  int16_t loaded;
  uint16_t bin, size;
};
extern PaperPrinter paperPrinter;
// Set while the paper dialog runs for the hardware preferences: the preference
// keyword is then neither offered nor accepted, and the printer default is
// the preference printer's.
extern int16_t paperPrefMode;
// The preference printer's defaults (loaded 0: the loaded printer's stand).
extern PaperPrinter paperPrefPrinter;

// The paper dialog lives with the printer's lists; until it is filled in the
// dialog answers as cancelled (0).
struct PaperUpcalls {
  int (*dialog)(PaperRec* paper, const char* text);
};
extern PaperUpcalls paperUp;
void paperUpcallsReset();

// The paper operations, by number (the text is the shared reply buffer's for
// results): 2 the paper dialog (1 chosen, the text in the reply buffer; 0
// cancelled); 3 paperParse; 4
// paperFormat; 5 paperMatch; 6 paperResolve; any other 0.
int paperDispatch(int op, PaperRec* paper, const char* text);
// Reads a paper text into the record: "bin, size" (a custom size followed by
// ": W x H" in inches), or one of the two default keywords. 1; 0 when it is
// not a paper text, the record then cleared. A known bin with an unknown size
// is no paper text.
int paperParse(PaperRec* paper, const char* text);
// The record as text in the shared reply buffer: 1; 0 when its codes name no
// table entry.
int paperFormat(const PaperRec* paper);
// The table size of the record's width and height (by whole thousandths of an
// inch, portrait or turned), else a custom size; always 1.
int paperMatch(PaperRec* paper);
// The two defaults made real: bin 254 becomes the preference paper, bin 255
// takes the printer's default size. 0 when a printer default is asked for and
// no printer is loaded.
int paperResolve(PaperRec* paper);
// Inches as the paper texts write them: three decimals at most, the configured
// decimal separator (fmtPrefs), no leading zero, no trailing zeros (8.5, 11,
// .25; 0 is empty). out holds at least 32 bytes.
void paperFormatInches(double inches, char* out);
// A whole text as a number of inches greater than zero (blanks around it
// allowed, the configured separator): 1 and *out; 0 when it is none.
int paperInchesParse(const char* text, double* out);
