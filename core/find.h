// Finding files by name patterns ("*", "?", bracket sets): the folder listing,
// the stack of open finds (mdfirst, mdnext, mdlast), the FileRec layer over it,
// the expression language's find functions and the check of typed folder paths.
// Every mdfirst that answers 1 has pushed a find that only mdlast removes: the
// caller must end it, or the 100 places of the stack run out.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "core/stubs.h"

enum : int {
  FIND_FOLDER = 0x10,  // attribute of a folder
  FIND_DEPTH = 100,    // open finds at most
  FIND_MSG_BAD_PATH = 34847,
  FIND_MSG_NO_FOLDER = 34849,
  FIND_MSG_BAD_PATTERN = 35144,
};

// The last file found; every successful find refills it.
struct FileFindRec {
  uint8_t reserved[21];
  uint8_t attrib;  // FIND_FOLDER or 0
  uint16_t time;   // hour * 2048 + minute * 32 (seconds dropped)
  uint16_t date;   // (year - 1980) * 512 + month * 32 + day
  int32_t size;    // bytes, clamped to the largest 32-bit value
  char name[FILE_DIR_MAX];  // without folder
};
extern FileFindRec fileFindRec;

// ---- Folder listing ----
// One entry of a listing: the name as it is on disk (8-bit), its kind, size and
// last-write time in local time. Refilled by every read of its listing.
struct FindDirEntry {
  uint8_t attrib;  // FIND_FOLDER or 0
  int32_t size;
  int16_t year, month, day, hour, minute, second;
  char name[FILE_DIR_MAX];
  int nameLen;
};
struct FindDir;
// Lists a folder ("" is the current one). Null when it cannot be listed, after
// message 34849 with the folder, or when memory ran out.
FindDir* findDirOpen(const char* folder);
// The next entry ("." and ".." are left out), or null at the end.
const FindDirEntry* findDirRead(FindDir* d);
void findDirClose(FindDir* d);

// ---- Finds ----
// 1 when a first match of path (a name or a pattern in its file part) was found;
// attrib nonzero lets folders match too.
int mdfirst(const char* path, int attrib);
// 1 when the current find has a further match; 0 (fileStatus 3 when it was 0)
// at the end. A find without wildcards has none.
int mdnext();
// Ends the current find: 1, or 0 when none was open.
int mdlast();
// Open finds (tests and the exit step).
int findDepth();

// With first set starts a find on the record's path, else continues the current
// one; on success the file part of the path becomes the name found.
int fileFind(FileRec* f, int first, int attrib);
// 1 when the record's path (a name or a pattern) names an existing file; the
// find is ended again; on success the file part holds the name as found.
int fileExists(FileRec* f);

// The expression language's find functions: 216 first (a pattern text, an
// optional attribute number), 217 next, 218 last. Returns 1 with the value in
// out, 0 (out untouched) for any other code.
int fileFindFunction(int code, const StubArg* args, int count, StubResult* out);
// Ends the finds the expression language opened and has not ended.
void fileFindCloseAll();
extern int findUserCount;

// ---- Patterns ----
int patcheck(const char* pattern);
int patMatch(const char* name, const char* pattern);
int patHasWild(const char* text);

// ---- Folder paths ----
// Normalises a typed folder path into out (FILE_DIR_MAX bytes): blanks trimmed,
// "\" read as "/", ending in "/" unless empty. 1 when it names an existing
// folder; else 0 with out empty and message 34847 (unusable) or 34849 (missing),
// quiet while start-up runs.
int pathCheckDir(const char* text, char* out);
// Makes the folder the data folder (entry 0 of the default folders); an empty
// text takes the start-up data folder (entry 5).
int setdpath(const char* text);

// Calls up into later layers; each slot starts at a plain fallback.
struct FindHooks {
  void (*trace)(const char* line);  // the debug log (fallback: nothing)
  int (*startupPhase)();            // 1 while start-up runs (fallback: 0)
};
extern FindHooks findHooks;
void findHooksReset();

// Start-up: the pattern-aware existence test behind fileFindExt, and ending the
// current find at the program's end.
void findInstall();
