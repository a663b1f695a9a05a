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
};

// Values the preferences set (read by the printer loader, the font map, the
// plotter and start-up).
extern char prefPrinterName[HDW_NAME_MAX + 1];
extern char prefPlotterName[HDW_NAME_MAX + 1];
extern int prefPlotterModel;
extern uint16_t prefPenWidths[HDW_PENS];  // hundredths
extern uint8_t prefPenChoices[HDW_PENS];
extern int16_t hdwPrinterChanged;         // the printer option's changed mark

// The device list: the "[devices]" section of korve.ini (name = driver,
// ports), or one entry of the default printer on "lp". Each entry's shown
// text and key text.
struct HdwDevice {
  char* shown;  // "%s Connected to %s"
  char* key;    // printer "%s[%s]"; plotter the device name
};
// Tests: the device section's lines ("name=driver,port,...") in place of the
// configuration file; null reads korve.ini.
extern const char* hdwDevicesOverride;

// The first port of the named device (case ignored) into out: 1, or 0 when
// the list has no such device, the device names no port, or the port does
// not fit size bytes.
int hdwDevicePort(const char* name, char* out, int size);
// The driver field of the named device (case ignored) into out: 1, or 0 when
// the list has no such device or the field does not fit.
int hdwDeviceDriver(const char* name, char* out, int size);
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
