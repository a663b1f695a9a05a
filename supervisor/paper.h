// The paper tables that printing and the page set-ups share: the 11 paper bins
// in display order and the 18 paper sizes (item 12 of the resource file), with
// the names that start-up takes from the shared texts. The sizes' numbers come
// from outside input: a short or damaged item leaves the table empty, never
// half-read, so every reader checks paperSizeCount.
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

// A paper choice as every printing module keeps it: bin and size codes, the
// size in inches (always portrait), the orientation, and once the printer has
// taken it the page and margins in printer dots. Cleared and copied whole.
enum : uint16_t { PAPER_PORTRAIT = 3, PAPER_LANDSCAPE = 4 };
struct PaperRec {
  double pp_width;      // inches, portrait width
  double pp_height;     // inches, portrait height
  void* pp_paperEntry;  // the printer's paper-size entry chosen for the job
  void* pp_binEntry;    // the printer's paper-bin entry chosen for the job
  uint16_t pp_top, pp_left, pp_bottom, pp_right;  // margins in dots
  uint16_t pp_dotsWide, pp_dotsHigh;              // page size in dots
  uint16_t pp_bin;      // 1..11, PAPER_PREF_DEFAULT or PAPER_PRINTER_DEFAULT
  uint16_t pp_size;     // size code; PAPER_SIZE_CUSTOM for a custom size
  int16_t pp_custom;    // 1 when width and height were given as numbers
  uint16_t pp_orient;   // PAPER_PORTRAIT or PAPER_LANDSCAPE
  int16_t pp_duplex;    // non-zero: print on both sides
};

// The paper handler of the printing services: op 3 parses a paper text, 4
// formats one, 5 matches width and height to the size table, 6 resolves the
// two default bins (254, 255) to a real bin and size; 0 when it cannot.
int paperDispatch(int op, PaperRec* paper, const char* text);
