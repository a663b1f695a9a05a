// Starting and leaving the word processor: the module start that installs
// its hooks, reads its preferences and presets, makes the untitled document
// and window 1 and then runs what was handed over; the small hooks it
// installs; and the release of everything when the module is left. A failed
// start frees all it made and leaves the module with exit code 0.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "wp/model/wpup.h"

struct WpDocRec;

// What the start asks of later parts of the word processor and of the
// output side; each slot has a fallback, and the wiring fills them.
struct WpStartCalls {
  // The print defaults ("wpprint.def") and the presets ("wpdoc.def") into
  // the preferences record: 1, or 0 when the file could not be read (the
  // reader has shown its message). Fallback: 1, nothing read.
  int (*printDefaultsLoad)();
  int (*presetsLoad)();
  // Loads an opened document file into doc: 1 on success (the document
  // files' loader).
  int (*loadFile)(WpDocRec* doc, FileRec* file);
  // The menu-mode handler: the interactive editing loop (fallback: the
  // loop of this module, wpEditLoop).
  int (*editLoop)();
  // The speech hook of the module (fallback: none).
  int (*speech)();
  // One step of the automatic save when it is due (fallback nothing).
  void (*autosave)();
};
extern WpStartCalls wpStart;
void wpStartCallsReset();

int wpModuleStart();
void wpModuleStartHook();  // the supervisor's start routine form
int wpModuleInfo(int kind, char* out);
int wpPostCommand();
void wpIdleKeyPeek();
int wpFileInUse(const char* name);
int wpDocTakeStart(FileRec* file);
int wpCurrentFiles(char* out, int selector);
void wpModuleDone();
void wpHooksReset();
// Leaves the word processor: the exit code is in the supervisor's exit word.
// Each changed document is asked about first; Escape there cancels the exit.
void wpExit();
// Squeezes the text's blanks in place and returns an owned copy, or null
// when nothing is left.
char* wpHandoverTake(char* text);

// Clears the pending-notice word, repaints the changed lines and shows
// message 1152, waiting for any key.
void wpTellUser();

