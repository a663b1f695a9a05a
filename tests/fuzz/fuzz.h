// One fuzz target per reader of outside input. A target is written once and
// built two ways: with KORVE_LIBFUZZER it is the libFuzzer entry of its own
// binary (scripts/fuzz.sh, clang); otherwise it registers under its name and
// the replay test runs it over its seeds and stored regression inputs. A
// target must leave every global it touched as it found it: libFuzzer calls it
// millions of times in one process, and the replay test runs all in one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using FuzzFn = int (*)(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;
  FuzzFn run;
};
// The targets linked into this binary, in registration order.
std::vector<FuzzTarget>& fuzzTargets();

struct FuzzRegistration {
  FuzzRegistration(const char* name, FuzzFn run) { fuzzTargets().push_back({name, run}); }
};

// Every key a target's reader waits for answers Escape (fuzzKeysEscape), in
// both builds: a question or message box never waits for a person.
void fuzzKeysEscape();

#ifdef KORVE_LIBFUZZER
#define KORVE_FUZZ_TARGET(name)                                           \
  static int fuzz_##name(const uint8_t* data, size_t size);               \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    fuzzKeysEscape();                                                     \
    return fuzz_##name(data, size);                                       \
  }                                                                       \
  static int fuzz_##name(const uint8_t* data, size_t size)
#else
#define KORVE_FUZZ_TARGET(name)                                           \
  static int fuzz_##name(const uint8_t* data, size_t size);               \
  static const FuzzRegistration fuzzRegistration_##name(#name, fuzz_##name); \
  static int fuzz_##name(const uint8_t* data, size_t size)
#endif

// ---- helpers for targets (tests/fuzz/fuzz_env.cpp)

// A folder of this process's own, removed at exit; ends in "/".
const std::string& fuzzDir();
// Writes the bytes to the file `name` in fuzzDir() and returns its path.
std::string fuzzFile(const char* name, const uint8_t* data, size_t size);
// The bytes as a zero-ended text in a block of exactly size + 1 bytes, so a
// read past the end is seen by the address sanitizer.
struct FuzzText {
  std::vector<char> bytes;
  FuzzText(const uint8_t* data, size_t size) : bytes(data, data + size) { bytes.push_back('\0'); }
  char* get() { return bytes.data(); }
};
// Splits the input at the first byte 0: a text (zero-ended) and the bytes after.
size_t fuzzSplit(const uint8_t* data, size_t size);

// Where the installed files of the build lie (the built overlays and tables).
const char* fuzzRoot();
// Start-up state most readers rely on: the character tables, the resource
// file's messages, the shared overlay's name tables and permutation, the value
// stacks and the function map, with the process functions serving nothing (so
// no run of random code starts a program). Done once per process; idempotent.
void fuzzLangReady();
// Message reports go nowhere (a fuzzed reader may report on every input).
void fuzzQuiet();
// For targets that run compiled code or may show a message: fuzzLangReady, a
// headless screen, keys that answer Escape, a scratch folder for files that
// functions write.
void fuzzEvalReady();
// Runs code through the evaluator and pops its result; aborts when the run
// left other than one cell or kept string bytes (a leak of the value stack).
void fuzzEval(const uint8_t* code, size_t len);
// Puts back what a run may change: settings, colours, preferences, variables.
void fuzzEvalEnd();
// For the worksheet targets: fuzzLangReady, the worksheet module's overlay and
// reference words, the worksheet's token hook and a current worksheet "main"
// with a second one, "source", whose names and cells formulas can reach.
// fuzzSheetEnd frees both and puts the hooks back.
struct SheetRec;
void fuzzSheetReady(SheetRec** main, SheetRec** source);
void fuzzSheetEnd();

// For the database targets: stand-ins for the document header and the index
// layer, which the database storage calls (a 32-byte header of signature 0x4B
// and version 4 with its method byte at 10, no password given, key files that
// open), as in the storage layer's unit tests; fuzzDbEnd puts the storage's
// calls back. fuzzDbOpen makes a handle for the data file `path` (without its
// extension) and reads its definition in `mode`; *read (when asked) tells
// whether the definition was read. Null when no handle could be made.
struct DbHandle;
void fuzzDbReady();
DbHandle* fuzzDbOpen(const char* path, unsigned mode, int* read);
void fuzzDbEnd();
