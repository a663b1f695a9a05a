// Starting programs for the expression language's process functions (and for the
// speech output's server). A program gets its arguments as separate texts, never
// through a shell, so no blank or quote in an argument can change what runs.
#pragma once
#include <cstddef>

#include "core/stubs.h"

// The longest command the process start accepts: its texts joined by single
// blanks. A longer one is refused, never cut.
constexpr int PROC_LINE_MAX = 1022;

// Starts texts[0] (looked up on the PATH when it holds no "/") with texts[1..]
// as its arguments. Returns the new process's id, or -1 when there is no text,
// the command is too long or the program cannot be started. The program runs on
// by itself; the finished ones are collected by procReap.
long procStart(const char* const* texts, int count);

// Starts texts[0] as procStart does and waits for it to end. Returns its exit
// status (128 + the signal's number when a signal ended it), or -1 when it
// could not be started.
int procRunWait(const char* const* texts, int count);
// The same with convert 0: the texts are already the system's bytes (a name
// a system program gave, a path of the system's) and go unchanged.
int procRunWaitAs(const char* const* texts, int count, int convert);

// Collects the programs started here that have ended, so none lingers as a
// zombie; procStart calls it too. Returns how many are still running.
int procReap();

// Turns a text of the program's code page into the system's form for names and
// arguments; returns the length, or -1 when it does not fit `size` bytes. The
// host layer fills it; the fallback copies the bytes as they are.
extern int (*procHostText)(const char* text, char* out, size_t size);
void procHooksReset();

// Expression functions 212-215 with their arguments in order (for 215, the count
// byte of the compiled code is `count`). Returns 1 and puts the function's value
// in `out`; returns 0 (out untouched) for any other code.
int procExprFunc(int code, const StubArg* args, int count, StubResult* out);
