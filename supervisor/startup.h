// Start-up and shutdown: the portable main routine that brings the program up
// in its fixed order (language, install path, character tables, event queue,
// configuration, display, first-time initialisation), runs the supervisor loop
// and ends the process. It never returns; a fatal start-up error ends with 1.
#pragma once

// Fatal start-up errors, in the order start-up meets them.
enum SuperFatal : int {
  SFATAL_NONE = 0,
  SFATAL_RES_MISSING,   // "Cannot find resource file ..."
  SFATAL_RES_OPEN,      // "Can not open resource file ..."
  SFATAL_RES_READ,      // "Error reading resource file ..."
  SFATAL_QUEUE,         // "Unable to setup event queue."
};
extern const char* const superResFileName;  // "kp_res.qrf"

[[noreturn]] void superMain(int argc, char** argv);

// The install path from argument 0 (the program's full name): the variable
// KORVE when set, else the folder above the one holding the program ("" for a
// program in the root folder, the folder itself for one directly below it).
// The text is static and replaced by the next call.
const char* superHomeFolder(const char* arg0);

// Loads each missing character table from the resource file among the
// program's folders, in the order 5, 6, 9, 8, 7, 16. SFATAL_NONE, or the error.
int superLoadTables();
// Frees the six tables (tests).
void superFreeTables();
// Where start-up found the resource file (empty before).
extern char superResPath[];

// The text of a fatal error, formatted with the resource file's name.
void superFatalText(int which, char* out, int size);
// Shows the fatal error's box and ends the process with exit code 1.
[[noreturn]] void superFatal(int which);

// Start-up steps built by later work; each starts at a plain fallback.
struct SuperStartHooks {
  int (*iniConfigLoad)(int argc, char** argv);  // the argument count to use (fallback: argc)
  void (*resLibClose)();                        // close the resource libraries (fallback nothing)
};
extern SuperStartHooks superStart;
void superStartHooksReset();

// Fills the slots of the layers below that read supervisor state (settings,
// current module, timers) and the steps of the orderly end.
void superConnect();
// Shutdown after the loop: the modules' shutdown steps (supervisor/loop/shutdown.h),
// the resource libraries, the shared overlay's file, sysExit.
[[noreturn]] void superShutdown();
