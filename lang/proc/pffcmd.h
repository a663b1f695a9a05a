// The procedure-file command that every module hands its compiled command to
// (recording, editing, compiling, listing and deleting procedure sources,
// running the developer procedures, shortcuts, project folders) and the
// recorder that writes the commands and keys the user gives into a source.
// A recording goes to the safe update's work copy: the source changes only
// when the recording stops.
#pragma once
#include <cstdint>

struct FileRec;

// Reads the sub-command byte at the command cursor and runs it.
void pfFileCommand();
// The edit-and-compile loop: edits the source (editFirst) in the full-screen
// editor, compiles it, and edits again at the error until it compiles, the
// user leaves with Escape, or editOnly ends it after the editor. 1 when the
// last compile succeeded.
int pfEditCompile(FileRec* source, FileRec* compiled, int sourceText, int editFirst, int editOnly);
// How many times the loop opened the editor (the program shows it on screen;
// callers and tests read the count).
extern int pfEditRuns;
// Prints a numbered listing of the source (open for reading).
int pfListSource(FileRec* source);

// ---- The recorder ----------------------------------------------------------
extern int16_t recActive;   // a recording runs
extern int16_t recMode;     // 0 command lines, 1 keys, 2 command lines and dialog keys
extern int16_t recDialog;   // the last command came from a dialog's command tree
// op 0 records the executed command (and the captured keys); 1 starts key
// capture; 2 ends it and collects the keys; -1 ends a capture writing nothing.
void recRecord(int op);
// Writes the pending line and then text as lines of the recording, unless
// paused or a procedure runs; 1, or 0 after a failed write (message 34838).
int recWriteText(const char* text);
void recStartCapture();
// Collects the captured keys into the recorder's key text; its length.
int recCollectKeys();
// The line written before the next recorded command (a copy is kept).
// 0 when the copy could not be made (nothing is pending then).
int recSetPending(const char* text);
// 2 while a recording of command lines runs in mode 2, 1 in other modes, 0 off.
int recKindNow();
// The file a running recording writes, or null.
const char* recRecordingPath();

// Services above the language; each slot starts at a plain fallback.
struct PfFileUpcalls {
  // The plain-text print job's page: lines per page and columns (fallback 66, 80).
  void (*pageSize)(int* lines, int* columns);
  // The description row's recording indicator refreshed (fallback nothing).
  void (*indicator)();
  // Opens the procedure trace screen; 0 when there is none (the command beeps).
  int (*traceScreen)();
  // A start-menu shortcut that starts this program with argument: 1 made.
  int (*shortcut)(const char* name, const char* argument);
  // Prepares a project folder (its start procedure, the global that names it):
  // the start file into startFile (FILE_PATH_MAX bytes) and the display flags.
  void (*projOpen)(const char* folder, char* startFile, int* flags);
  // The start display with those flags and start file.
  void (*startDisplay)(int flags, const char* startFile);
};
extern PfFileUpcalls pfFileUp;
void pfFileUpcallsReset();
// Every piece of recording state back to its start (tests, module switch).
void recStateReset();
