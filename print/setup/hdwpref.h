// The hardware preferences: which printer and plotter the program prints to
// and how, kept in the option-list file "hdwpref.def". hdwPrefsEdit (reached
// from supervisor/fti.h) edits them in a sheet (mode 0), or applies them
// silently at start-up (1; 2 also forces single-user mode).
#pragma once
#include <string>
#include <vector>
#include <cstdint>

#include "widgets/optlist.h"

enum : int {
  HDW_NAME_MAX = 79,
  HDW_LIST_MAX = 50,     // entries of the printer list
  HDW_LINE_MAX = 4000,   // a remembered printer or plotter line
  HDW_PENS = 16,
  HDW_MODELS = 18,
  HDW_KEY_PRINTER_SECTION = 300, HDW_KEY_PRINTER = 301, HDW_KEY_PRINTER_KEY = 302, HDW_KEY_PAPER = 317,
  HDW_KEY_DEP1 = 346, HDW_KEY_DEP2 = 347, HDW_KEY_TEXT_ONLY = 349, HDW_KEY_PRINTER_LINES = 399,
  HDW_KEY_PLOTTER_SECTION = 400, HDW_KEY_PLOTTER = 401, HDW_KEY_PLOTTER_KEY = 402, HDW_KEY_MODEL = 411,
  HDW_KEY_PEN_WIDTH = 421, HDW_KEY_PEN = 441, HDW_KEY_PLOTTER_LINES = 499, HDW_KEY_SECTION3 = 1349,
  HDW_KEY_MULTI_USER = 610,
  HDW_MSG_MODEL_FIRST = 34063,  // the 18 plotter model names
  HDW_MSG_TITLE = 32893,
  HDW_MSG_PAPER = 35099,        // not a paper
  HDW_MSG_MODEL = 35110,        // not a plotter model
  HDW_MSG_PEN_WIDTH = 34903,    // pen width from 0.1 to 2.0
  HDW_MSG_PEN_HINT = 33773,     // the sheet's key line, shown again after 34903
  HDW_MSG_DEVICE = 34967,       // not in the device list
  HDW_MSG_LIST = 35109,         // a device list entry cannot be stored
  HDW_MSG_SECTIONS = 35060,
  HDW_MSG_MULTI_USER = 35054,   // multi-user mode changes at the next start
  HDW_MSG_CREATE = 33811,
  HDW_MSG_SESSION = 33812,
  HDW_MSG_NO_CREATE = 34901,
  HDW_MSG_NO_WRITE = 34902,
  HDW_MSG_SPOOLER_LATE = 35604, // the spooler did not list its queues in time
  HDW_MSG_SET_ASIDE = 35605,    // a settings file that cannot be read, renamed aside
};

// Values the preferences set (read by the printer loader, the font map, the
// plotter and start-up).
extern char prefPrinterName[HDW_NAME_MAX + 1];
extern char prefPlotterName[HDW_NAME_MAX + 1];
extern int prefPlotterModel;
extern uint16_t prefPenWidths[HDW_PENS];  // hundredths
extern uint8_t prefPenChoices[HDW_PENS];
extern int16_t hdwPrinterChanged;         // the printer option's changed mark

// Tests: the device section's lines ("name=driver,port,...") in place of the
// configuration file; null reads korve.ini.
extern const char* hdwDevicesOverride;

// The printer chosen in the preferences, as its entry in the list kept it:
// the configured device it names (empty for a spooler queue) and the port
// it prints to ("lp", "lp:QUEUE", a file or a device path; empty for the
// device's first port). The port is data of its own: it is never cut again
// out of a shown text, a key or prefPrinterName.
struct HdwPrinterChoice {
  std::string device, port;
  bool queue = false;
};
extern HdwPrinterChoice hdwPrinter;
// Takes a printer key as the chosen printer: "NAME[PORT]" (a device of the
// list and one of its ports), "QUEUE[lp:QUEUE]" (a spooler queue, whatever
// its name holds), or a bare device name. Sets hdwPrinter and prefPrinterName.
void hdwPrinterChoose(const char* key);
// The driver field of the chosen printer into out: "windows" for a queue,
// else the configured device's (the spooler is not asked). 1, or 0 when the
// device is not configured or the field does not fit size bytes.
int hdwPrinterDriver(char* out, int size);
// The port the chosen printer prints to: the kept one, else the configured
// device's first, "lp" for the system printer; "" when there is none.
std::string hdwPrinterPort();

// The first port of the named device (case ignored) into out: 1, or 0 when
// the list has no such device, the device names no port, or the port does
// not fit size bytes. A name that no configured device has is looked for
// among the spooler's queues.
int hdwDevicePort(const char* name, char* out, int size);
// The supplementary font sets of a device: up to four member names from the
// "[supplements]" section of korve.ini (key the device name, names separated
// by commas or blanks); the count. Unused names are empty.
enum : int { HDW_SUPPLEMENTS = 4, HDW_SUPP_NAME = 261 };
int hdwDeviceSupplements(const char* name, char (*names)[HDW_SUPP_NAME + 1]);
// Tests: "device=names" lines in place of the section; null reads korve.ini.
extern const char* hdwSupplementsOverride;

// Settings files of printing kept per user (hardware preferences, font map):
// prSettingsFind puts the path of the user's own copy of name into out and
// answers 1 when that copy exists (0: read the installation's);
// prSettingsCreate makes the user's folder when missing and creates the
// copy, open, in f: 1, or 0. The installation's copy is never written.
int prSettingsFind(const char* name, char* out, int size);
int prSettingsCreate(const char* name, FileRec* f);
// Reads such a file as an option list (section 1) into file: the user's own
// copy (opened with userMode) when there is one, else the installation's
// (read only); *userOwn says which. A copy of the user's that is there but
// cannot be read as a list (an empty one too, unless emptyOk) is renamed
// aside (NAME.bad, an older one replaced), message 35605 names both, and the
// installation's is read: a damaged copy never keeps the program from
// starting. Null when neither could be read (the reader's message shown), or
// for an empty list with emptyOk (optListEmpty set).
OptRec* prSettingsLoad(const char* name, FileRec* file, unsigned userMode, int* userOwn, int emptyOk);

int hdwPrefsEditMode(int mode);
int hdwPrefsApply(OptRec* list, int mode);
// Checks and rewrites a pen width text ("2", "1.5"): 1, or 0 when it is no
// number from 0.1 to 2.0. out holds 16 bytes.
int hdwPenWidthText(const char* text, char* out);
// The model index of the first word of a text among the 18 names; -1 none.
int hdwModelIndex(const char* text);
// Frees the model names (tests and shutdown).
void hdwPrefsReset();
// A pick list window over an option sheet (from row 3, column 4), the entry
// initial under the cursor: the index chosen, -1 after Escape. The sheet is
// drawn again afterwards.
int prSheetPick(const std::vector<std::string>& shown, int initial, const char* title);
