// The printer hook and its protocol, the printer description and the job
// flags: every page any module prints leaves through the hook in slot 9 of
// the module hooks. Until printing is built the program runs on the stand-in:
// the platform printer's description (600 dots per inch, one paper, one bin)
// with the no-printer hook in slot 9, so every job answers "no printer"
// cleanly. Slot 9 is never empty: the hook is bound before anything can print.
#pragma once
#include <cstdint>

#include "print/fontid.h"
#include "supervisor/printcalls.h"

struct PaperRec;

// Requests: the hook's first argument.
enum PrRequest : int {
  PRQ_OPEN = 0,        // the caller's argument of prJobOpen (may be null)
  PRQ_PAPER = 1,       // PaperRec, converted by prPaperToDots
  PRQ_TEXT = 2,        // PrTextRun from plain-text printing
  PRQ_BEGIN_PAGE = 3,
  PRQ_END_PAGE = 4,
  PRQ_CLOSE = 5,
  PRQ_FONT = 6,        // PrFont: install it in its slot
  PRQ_TEXT_AT = 7,
  PRQ_TEXT_JUST = 8,
  PRQ_PICTURE = 9,
  PRQ_RULE = 10,
  PRQ_BOX = 11,
  PRQ_ANY = 12,
};

// Results a caller relies on (besides 0 done and a positive condition).
enum : int { PR_STOPPED = -1, PR_CANCELLED = -2, PR_NO_PRINTER = -102 };

// Job states (pd_state).
enum PrJobState : int16_t { PRS_IDLE, PRS_OPEN, PRS_READY, PRS_PAGE, PRS_STOPPED, PRS_ABORTED };

enum : int {
  PR_MSG_NO_PRINTER = 34917,  // "no printer": a job cannot be opened
  PR_MSG_BAD_PORT_OP = 34938,
  PR_MSG_BUSY = 33842,        // the busy message of a print job
  PR_MSG_BUSY_PLOT = 33781,   // ... of the plotter
  PR_SLOTS = 256,
};

// A margin block of a paper entry: dots, then the same margins in inches.
struct PrMargins {
  uint16_t top, left, bottom, right;
  double topIn, leftIn, bottomIn, rightIn;
};

// A paper the printer takes, and the bins that feed it.
struct PrPaperEntry {
  PrPaperEntry* pe_next;
  int16_t pe_code;          // paper size code; -1 when the size table lacks it
  uint16_t pe_width_dots, pe_height_dots;  // portrait
  PrMargins pe_portrait, pe_landscape;
  char* pe_cmd;
  char* pe_cmd_land;
  uint16_t pe_nbins;
  uint16_t* pe_bins;
};

struct PrBinEntry {
  PrBinEntry* be_next;
  int16_t be_code;
  int16_t be_paper_cmd;
  char* be_cmd;
  char* be_cmd_after;
};

// The selected printer and the state of the job that runs on it. These are
// the fields the job operations, the paper geometry and the summary read; the
// printer description Parts add the command strings, fonts and graphics
// parameters when descriptions are read from files.
struct PrinterDesc {
  char* pd_name;
  int16_t pd_orient;             // 3 portrait, 4 landscape, -1 not yet set
  int16_t pd_state;              // PrJobState
  uint16_t pd_vres, pd_hres;     // dots per inch
  uint16_t pd_hrule_dots, pd_vrule_dots;
  uint16_t pd_rast_vcell, pd_rast_vdot, pd_rast_hcell, pd_rast_hdot;
  uint16_t pd_kind;
  int16_t pd_yrel_margin, pd_xrel_margin;
  PrPaperEntry* pd_papers;
  PrBinEntry* pd_bins;
  uint16_t pd_def_paper, pd_def_bin;
  uint16_t pd_cond_num, pd_cond_den, pd_exp_num, pd_exp_den;
  PrFont* pd_slots[PR_SLOTS];    // each slot owns its copy; slot 0 the text font
};

extern PrinterDesc* prDesc;        // the selected printer, or null
extern int16_t prAbortFlag;        // the job is cancelled
extern int16_t prStopFlag;         // the user asked to stop
extern uint32_t prBusyMessage;     // shown again when the user goes on printing
extern int16_t pvwActive;          // a print preview is running
extern int16_t customPaperAllowed; // the printer takes custom paper sizes
extern int16_t prTextOnly, prGraphicsOk, prColourPrinter;

// The hook that answers for a printer without a driver: every request sets
// prAbortFlag and returns -102.
int prNoPrinterHook(int request, void* record);
// Calls slot 9 (a null slot counts as no printer).
int prHook(int request, void* record);

// The summary of the loaded printer: 1, or 0 with the record zeroed.
int prGetInfo(PrInfo* info);
// Brackets a print operation: 0 start (both flags cleared, busy message 33842),
// 1 end, 2 plotter start (flags cleared, 33781), 3 busy message 33842 again;
// each returns pvwActive. Any other operation cancels the job: both flags set
// and message 34938.
int prPortControl(int op);

// The platform printer's description (name "CEPrint"): 600 dots per inch both
// ways, rules of 2 dots, one paper (letter, quarter-inch margins) fed by one
// bin (8, automatic); its driver is the no-printer hook. 1, or 0 when memory
// ran out (no description then).
int prnPlatformDesc(const char* name);
const char* prnPlatformName();
// Frees the description and everything it owns; prDesc becomes null. Returns
// its argument.
intptr_t prDescFree(intptr_t value);

// The stand-in at start-up: slot 9 holds the no-printer hook, the modules'
// printing table is filled, and (after the hardware preferences) the platform
// printer is described.
void prStandInInstall();
void prPrinterSetUp();
