// Worksheet files: binding a worksheet name to a sheet and its file (open),
// reading the program's own worksheet format into a sheet (load) or into the
// sheet on screen (combine), writing it back through the safe update (save),
// and closing, renaming and the document password. Every reader of a file
// bounds each record by what it read: a damaged file gives message 2045 and
// leaves the open worksheets as they were.
#pragma once
#include <cstdint>

struct SheetRec;
struct FileRec;

// The worksheet module's messages of this folder.
enum : int {
  WS_MSG_ALL = 4,                // the word that names every worksheet (close)
  WS_MSG_SAVE_NAME = 61,         // the file to save an unnamed worksheet in
  WS_MSG_SAVE_OTHER = 62,        // ... after a save that failed
  WS_MSG_CLOSE_CHANGED = 1072,   // question: save the changed worksheet before closing?
  WS_MSG_REPLACE = 1080,         // question: replace the existing file?
  WS_MSG_PROTECTED = 1265,       // question: combine into a protected worksheet?
  WS_MSG_CLOSE_ALL = 1270,       // question: close every worksheet, changes lost?
  WS_MSG_NOT_FOUND = 2033,
  WS_MSG_READ_ONLY_SAVE = 2038,
  WS_MSG_DAMAGED = 2045,
  WS_MSG_SEALED = 2057,
  WS_MSG_NOT_OPEN = 2060,
  WS_MSG_NOT_WORKSHEET = 2065,
  WS_MSG_BACKUP_NAME = 2069,
  WS_MSG_OPEN_ALREADY = 2070,
  WS_MSG_WRONG_PASSWORD = 2075,
  WS_MSG_READ_ONLY = 2077,
  WS_MSG_NO_ACCESS = 2078,
  WS_MSG_CIPHER_MEMORY = 2079,
  WS_MSG_NO_PASSWORD = 2080,
  WS_MSG_CANNOT_OPEN = 2082,
  WS_MSG_CANNOT_CREATE = 2083,
  WS_MSG_OLD_KIND = 2094,
  WS_MSG_BAD_NAME = 2098,
  WS_MSG_SHAPE_MEMORY = 2114,
  WS_MSG_READ_ONLY_LOADED = 2159,
  WS_MSG_INTO_ITSELF = 2165,
  WS_MSG_REOPEN = 35127,
};

// ---- Open -----------------------------------------------------------------
// Flags of ssSheetOpen.
enum : int {
  SO_READ_ONLY_OK = 0x01,   // a file that opens only for reading may be used
  SO_REBIND = 0x02,         // move the current worksheet onto the file
  SO_KEEP_PREVIOUS = 0x04,  // never drop the previous empty worksheet
  SO_SWITCH = 0x08,         // a worksheet of that name already open just becomes current
  SO_CREATE = 0x10,         // create the file when it does not exist
  SO_REOPEN = 0x20,         // the current worksheet's own file: open it again
  SO_NO_FILE = 0x40,        // go on without a file when it does not exist
};
// Results of ssSheetOpen.
enum : int {
  SO_FAILED = 0,
  SO_OPENED = 1,
  SO_OPENED_DROP = 2,   // ... and the previous worksheet is to be dropped
  SO_SWITCHED = 3,
  SO_CREATED = 5,
  SO_CREATED_DROP = 6,
  SO_OWN_FILE = 7,
};
// Binds a worksheet name (a file name as typed, default extension "ws", in
// the data folder) to a worksheet: the result above; on success the current
// worksheet is the opened, switched-to or rebound one, and a worksheet read
// from a file waits with its fileKind for the loader. file (may be null)
// receives the built file record. Failures have shown their message.
int ssSheetOpen(const char* name, int flags, FileRec* file);
// A new worksheet named stem for the open file, its kind told (fileKind 2 or
// 3) and its password asked when it has one; null after the message, the
// worksheet then gone again.
SheetRec* ssFileIdentify(FileRec* file, const char* stem);
// 1 when an old worksheet may be opened: its password block (27 bytes,
// scrambled with the key) marks no password. A block that marks one is
// refused with 2075: old passwords are not taken.
int ssV21PasswordCheck(uint8_t* block, int key, SheetRec* sheet);
// The program's own order of the 27 positions of an old password block:
// stored position of unscrambled byte i.
int ssV21BlockPlace(int i);

// ---- Load and combine ---------------------------------------------------------
// Mode byte of the load command.
enum : int {
  LM_OPEN_FLAGS = 0x0F,  // handed to ssSheetOpen
  LM_KEEP = 0x04,
  LM_COMBINE = 0x08,
  LM_WHOLE = 0x10,       // combine the whole source without a range parameter
  LM_OP_SHIFT = 5,       // bits 5-7: 0 copy, 1 add, 2 subtract
};
// Command 68: a file name and the mode byte (and a range for a combine).
int ssLoadCommand();
// The start-up worksheet named in cmdLineBuffer, with mode 1 (the buffer is
// emptied): 1 when loaded.
int ssLoadStartup();
// Loads the worksheet name with the mode: what the command does after reading
// its parameters. 1 when it completed.
int ssLoadRun(const char* name, int mode);
// Reads the current worksheet's file by the fileKind ssSheetOpen left: 1 on
// success (the worksheet shown and recalculated as the mode says), 0 after
// the worksheet was closed again.
int ssLoadContents(int mode, int openResult);
uint16_t ssAlignFromV21(uint16_t word);
uint16_t ssFormatFromV21(uint16_t word);

// ---- Save ---------------------------------------------------------------------------
// The save command on the current worksheet with the name in ssSaveName
// (empty: its own file, or a name is asked for): nonzero when written.
int ssSaveCommand();
// Writes the current worksheet to its file through the safe update: 1 on
// success (the worksheet is then unchanged), 0 with the old file untouched.
int ssFileWrite();
// Writes a worksheet in the current kind to an open file from its start,
// without asking or showing anything or changing the worksheet: 1 written.
int ssFileWriteCopy(SheetRec* sheet, FileRec* out);
// Tests: the writer fails once this many records were written (0: never).
extern long wsEmitLimit;

// ---- Close, rename, password ----------------------------------------------------------
int ssUnloadCommand();
void ssSheetDiscard(SheetRec* sheet);
SheetRec* ssSheetDrop(SheetRec* sheet);
int ssRenameCommand();
int ssPasswordCommand(int subCode);

// The worksheet files' commands by code (ssModuleCalls.fileCommand).
int ssFilesCommand(int code);
