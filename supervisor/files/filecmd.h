// The file-manager commands every module offers: copy, erase, list a folder,
// print a text file, set the data folder, rename or move, make and remove a
// folder. A module's dispatcher hands its file command byte to fileCommand,
// which reads the sub-command and the parameters from the compiled command.
// A copy never leaves a half-written target: it goes through the safe update.
#pragma once
#include <cstdint>

#include "core/file.h"

enum : int {
  FCMD_MSG_LIST_TITLE = 32820,   // "%d files"; 32820 + key names a sort key
  FCMD_MSG_HEADINGS = 32825,     // the column headings of a listing
  FCMD_MSG_SORTED_BY = 32826,
  FCMD_MSG_THEN_BY = 32830,      // button rows of the sort-key question
  FCMD_MSG_SORT_BY = 32831,
  FCMD_MSG_FOLDER = 32872,       // "Folder:" before a path
  FCMD_MSG_COPYING = 33817,
  FCMD_MSG_STOP = 33819,
  FCMD_MSG_NO_FILES = 33821,
  FCMD_MSG_SURE = 33825,
  FCMD_MSG_LIST_BUTTONS = 33826,
  FCMD_MSG_PRINTING = 33842,
  FCMD_MSG_NOT_CREATED = 34882,
  FCMD_MSG_NOT_WRITTEN = 34883,
  FCMD_MSG_BAD_NAME = 34884,
  FCMD_MSG_RENAME_IN_USE = 34885,
  FCMD_MSG_IN_USE = 34886,
  FCMD_MSG_NOT_MOVED = 34888,
  FCMD_MSG_NOT_OPENED = 34889,
  FCMD_MSG_NO_TARGET = 34891,
  FCMD_MSG_NOT_READ = 34892,
  FCMD_MSG_PRINTED_AS_QUESTION = 35138,  // notice: characters printed as "?"
  FCMD_MSG_LIST_FULL = 34894,
  FCMD_MSG_MANY_TO_FILE = 34915,
  FCMD_MSG_ONTO_ITSELF = 34923,
  FCMD_MSG_BAD_FOLDER = 34924,
  FCMD_MSG_NOT_MADE = 34925,
  FCMD_MSG_NOT_REMOVED = 34926,
  FCMD_MSG_NO_PRINT = 34938,
  FCMD_MSG_DISK_FULL = 34962,
  FCMD_MSG_NOT_DELETED = 34963,
  FCMD_MSG_NO_MATCH = 34964,
  FCMD_MSG_OPEN_IN_MODULE = 34974,
  FCMD_LIST_MAX = 500,           // entries of one listing
  FCMD_COPY_BLOCK = 6144,        // bytes a copy moves at a time
  FCMD_NAME_MAX = 260,           // a listing's stem and extension
};

// Calls up into the command language and the procedure recorder; each slot
// starts at a plain fallback.
struct FileCmdUpcalls {
  int (*nextByte)();                // the next byte of the command (fallback -1)
  const char* (*paramText)();       // the next parameter, long text (fallback null)
  const char* (*paramString)();     // the next parameter, short text (fallback null)
  const char* (*recordingFile)();   // the file the procedure recorder writes, or null (fallback null)
  int (*dateOrder)();               // 1 m-d-y, 2 d-m-y, otherwise y-m-d (fallback 2)
  int (*clock12)();                 // 1 with the 12-hour clock (fallback 0)
};
extern FileCmdUpcalls fileCmdUp;
void fileCmdUpcallsReset();

// ---- The commands ----
// Reads the sub-command byte (0..8) and runs its handler; any other byte is
// refused as an unknown command.
void fileCommand();
typedef void (*FileCmdHandler)();
extern const FileCmdHandler fileCmdTable[9];
void fileCmdCopy();
void fileCmdList();
void fileCmdErase();
void fileCmdPrint();
void fileCmdSetFolder();
void fileCmdRename();
void fileCmdMakeDir();
void fileCmdRemoveDir();

// The copy and erase commands on their parameters (the list of names joined
// by "|", and for a copy the target).
void fileCopyOrErase(const char* names, const char* target, int copy);
void fileRenameNames(const char* sources, const char* target);
void fileListPattern(const char* pattern);

// ---- Services ----
// Copies the file of src onto dst's path, giving it the time and date words.
// The target is written beside its place and takes its name only when the
// copy is whole. A full disk asks 34962 (retry or give up). 1 when copied.
int fileCopy(FileRec* src, FileRec* dst, unsigned timeWord, unsigned dateWord);
// Prints the text file of the record through a plain-text print job; the
// result of closing it (0 when it could not be opened).
int fileShow(FileRec* f);
// 1 when the file may not be erased or renamed: the module holds it open as a
// document, or the procedure recorder writes into it.
int fileInUse(const FileRec* f);
int pathInUse(const char* path);
// 1 when a cancel key waits and the user answers 33819 with its first reply.
int fileAskStop();
// The path as a message shows it: as it is when short, else "..." and its
// last n characters (n kept between 12 and 46). A shared buffer.
const char* fileShortName(const char* path, int n);
// 0 for a path from the root ("/" or "\") or with a drive letter, else 1.
int pathIsRelative(const char* text);
// The path up to its last separator, without trailing separators. Returns out
// (FILE_PATH_MAX bytes).
char* pathFolderPart(char* out, const char* path);
// Renames one file, or every file matching a pattern in the source's file
// part: all pairs are found first, then moved; the first failure ends it.
// A name already in use at the target is refused. 0, or -1 on failure.
int fileMoveMatching(const char* source, const char* target);

// ---- Listings ----
struct FileListEntry {
  uint16_t time, date;  // packed find words
  int32_t size;
  char stem[FCMD_NAME_MAX + 1];
  char ext[FCMD_NAME_MAX + 1];
};
struct FileList {
  FileListEntry* entries;
  int count, room;
  int primary, secondary;          // sort keys 1 stem, 2 extension, 3 date and time, 4 size
  int sortedPrimary, sortedSecondary;  // the pair last sorted by (0: none)
};
// Appends the current find's match and every further one; stops at 500 with
// message 34894. 1, or 0 when memory ran out.
int fileListCollect(FileList* list, FileRec* f);
void fileListFree(FileList* list);
// Sorts by the list's keys when they differ from the pair last sorted by.
// 1 when it sorted.
int fileListSort(FileList* list);
int fileListCompare(const FileListEntry* a, const FileListEntry* b, int key);
const char* fileSortKeyText(int key);
// The listing viewer: sorting keys, scrolling, printing.
void fileListView(FileList* list, const char* title);
// An entry's columns as the viewer and the printout show them.
void fileListDate(const FileListEntry* e, char* out, int size);
void fileListTime(const FileListEntry* e, char* out, int size);
