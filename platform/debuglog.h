// The platform layer's debug log and the assertion failure. The log writes
// nothing in this program: its open never yields a log, so every call returns
// at once. An assertion failure shows its box and ends the process with -1.
#pragma once

void gioDebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes to a given log; nothing without one.
void gioDebugLogTo(void* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void gioDebugLogClose();
// Records the program's name and instance for the log.
void gioDebugLogName(const char* name, void* instance);

// Shows "<expr> FILE: <file> LINE: <n>" under the title "Assertion Failed" and
// ends the program with exit code -1 (status 255).
[[noreturn]] void gioAssertFail(const char* expr, const char* file, int line);

#define GIO_ASSERT(expr) ((expr) ? (void)0 : gioAssertFail(#expr, __FILE__, __LINE__))
