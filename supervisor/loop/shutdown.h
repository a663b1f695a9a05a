// The steps modules run when the program ends: one ordered list that the
// Leave command (the orderly end after the supervisor loop) and the signal
// path (SIGTERM, SIGHUP) both run, once. On a signal nobody is there to answer
// a question, so a step never asks: while the steps run from a signal every
// key read answers Escape at once, and a document with unsaved changes is
// written to a recovery copy beside it instead of over it.
#pragma once

// A module's step; fromSignal is 1 when a signal ends the program.
using SuperShutdownStep = void (*)(int fromSignal);

enum : int {
  SUPER_SHUTDOWN_STEPS = 16,  // steps the list holds
  SUPER_RECOVERY_TRIES = 10,  // ".save", then ".save1" to ".save9"
};

// Adds a step at the end of the list; a step already listed keeps its place.
// 1, or 0 when the list is full.
int superShutdownAdd(SuperShutdownStep step);
// Runs the listed steps in order, the first call only: later calls (a signal
// during the Leave command's steps, a second signal) do nothing. With
// fromSignal 1 no question can be answered: keys read meanwhile are Escape.
void superShutdownRun(int fromSignal);
// 1 while the steps run from a signal.
int superShutdownFromSignal();
// Empties the list and allows another run (tests).
void superShutdownReset();

// A recovery copy of a document: creates "<doc>.save" beside it (or, when that
// exists, ".save1" to ".save9"), exclusively, readable and writable only by
// this user, never through a link and never over the document or an older
// copy. The open descriptor to write the document's contents into, with the
// copy's path in copy (size bytes); -1 when none could be made.
int superRecoveryOpen(const char* doc, char* copy, int size);
// The line on stderr that says where a document's unsaved changes went (copy
// null: that they could not be kept).
void superRecoveryReport(const char* doc, const char* copy);

struct FileRec;
// The same copy as a file record that the modules' writers take: out is open
// for writing at its start (its path the copy's); 1, or 0 when no copy could
// be made (the report is then made already). A document without a file of
// its own gives doc as superRecoveryUntitled builds it.
int superRecoveryBegin(const char* doc, FileRec* out);
// Ends a copy that superRecoveryBegin opened: with ok its contents stay and
// stderr says where they are; otherwise the copy is removed (nothing half
// written is left) and stderr says the changes could not be kept.
void superRecoveryEnd(const char* doc, FileRec* out, int ok);
// The place of a document that has no file of its own: name in the data
// folder (the current folder when none is set), into out (size bytes); 1, or
// 0 when it does not fit.
int superRecoveryUntitled(const char* name, char* out, int size);
