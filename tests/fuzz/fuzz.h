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

#ifdef KORVE_LIBFUZZER
#define KORVE_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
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
// stacks and the function map. Done once per process; idempotent.
void fuzzLangReady();
// Message reports go nowhere (a fuzzed reader may report on every input).
void fuzzQuiet();
// For targets that run compiled code: fuzzLangReady, a headless screen, keys
// that answer Escape, a scratch folder for files that functions write.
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
