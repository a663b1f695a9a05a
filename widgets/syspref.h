// The system preferences: the option list "korveprf.def" applied silently at
// start-up or edited in a sheet and saved, and the effect of each option on
// the rest of the program. Values whose readers are built later are kept in
// the sysPref* variables below for them; nothing else caches an option.
// The collation table is reloaded only when its option changed (or at start).
#pragma once
#include <cstdint>

#include "widgets/optlist.h"

enum : int {
  SYSPREF_FILE_MODE_APPLY = 0x6000,
  SYSPREF_FILE_MODE_EDIT = 0x9002,
  SYSPREF_OPTIONS = 31,          // options 1..31
  SYSPREF_COLLATE_TYPE = 15,     // library member type of collation tables
  SYSPREF_COLLATE_DESC = 72,     // one description record after the table
  SYSPREF_NAME_MAX = 260,
  SYSPREF_TAB_LIMIT = 256,       // the editor's tab width lies in 1..255
};

enum : int {
  SYSPREF_MSG_CREATE = 33811,    // question: create the preference file?
  SYSPREF_MSG_NOT_KEPT = 33812,  // changes will not be kept
  SYSPREF_MSG_CANNOT_CREATE = 34901,
  SYSPREF_MSG_NOT_SAVED = 34902,
  SYSPREF_MSG_COLLATE = 35129,   // %s: the collation table could not be read
  SYSPREF_MSG_FOLDER = 34841,    // the work folder was rejected at start-up
  SYSPREF_MSG_HINT = 32893,      // the sheet's hint
  SYSPREF_MSG_LANGUAGE = 34232,  // the language code
};

// ---- What the options set (start values are the program's defaults) ----
extern int16_t sysPrefSheetActive;  // set while the sheet runs
extern char sysCollateName[SYSPREF_NAME_MAX + 1];  // "default.cct" unless chosen
extern int16_t sysPrefValue[SYSPREF_OPTIONS + 1];  // value of each option as applied (yes = 1)
extern int16_t prefDescLine;         // 1: the description line is shown (option 1)
extern int16_t prefClock12;          // 1: 12-hour clock (option 7, choice 1)
extern int16_t prefDateOrder;        // 1 m-d-y, 2 d-m-y, 3 y-m-d (option 8)
extern int16_t sysPrefFolderOk;      // the work folder of option 18 was accepted
// Kept for the parts that read them once built:
extern int16_t sysPrefProcSwitch[2];    // options 5, 6: single step, statement display off
extern int16_t sysPrefDivZeroError;     // option 16: division by zero is an error (choice 2)
extern int16_t sysPrefCloseDocs;        // option 23: close shared documents after load and save
extern int16_t sysPrefEdTabExpand;      // option 27: the text editor expands tabs
extern int16_t sysPrefEdTabWidth;       // option 28: the text editor's tab width
extern int16_t sysPrefEdScrollMinimal;  // option 29: the text editor scrolls only as needed
extern int16_t sysPrefPrinterValue;     // option 30: 1 yes, 4 no (printer description reader)
extern int16_t sysPrefHelpNoSave;       // cleared by option 31 (text editor's help key)

// Calls out of this layer; each slot starts at a plain fallback.
struct SysPrefUpcalls {
  void (*error)(int number, const char* arg);  // an error (arg for a "%s" text), fallback msgErrorf
  int (*ask)(int number);                      // 1 for yes (fallback askMsg)
  void (*notice)(int number);                  // on the menu row (fallback msgInfoBelow)
  void (*menuRowClear)();                      // fallback: clears the menu row
  // The number and date preferences of the expression language, after each
  // application (fallback nothing; lang fills it).
  void (*langApply)();
};
extern SysPrefUpcalls sysPrefUp;
void sysPrefUpcallsReset();

// 1 applies "korveprf.def" silently, 0 edits it in the sheet and saves it.
// 0 when the option list could not be read, else 1.
int sysPrefEdit(int apply);
// Applies every option of list; first is 1 at start-up.
void sysPrefApply(OptRec* list, int first);
// Hooks of the sheet: the field hook (F6 on option 24 lists the collation
// tables), the list prompter's key source, the item hook (remembers the
// current label) and the description of one collation table (into out,
// cap bytes; the member name when it has no description for us).
int sysPrefCollateKey(void* arg);
int sysPrefListKey();
int sysPrefItemHook(OptRec** current);
int sysPrefCollateTitle(const char* member, char* out, int cap);
// Loads the collation table named by text (blank: "default.cct") into
// strCollateTable; 1 when read.
int sysPrefCollateLoad(const char* text);

// Connects the start-up and main-menu hook, the description-line switch and
// the file services' preference bytes.
void sysPrefInstall();
// Back to the start values (tests).
void sysPrefReset();
