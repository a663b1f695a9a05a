// The safe rewrite of a file (updOpen, then the caller writes into the work
// record, then updCommit or updAbandon), the expansion of the compressed texts
// of help and description lines, and the texts of the project language's user
// errors. The new contents always go to a work file beside the file and replace
// it by one rename at commit: until then the file itself is never touched.
#pragma once
#include <cstdint>

#include "core/file.h"

enum : int {
  UPD_REWRITE = 0,     // the work file starts empty
  UPD_APPEND = 1,      // the work file starts with the file's data
  UPD_APPEND_TEXT = 2, // ... up to its first end-of-file byte 26
  UPD_MSG_NO_LOCK = 34848,
  UPD_MSG_NO_APPEND = 34875,
  UPD_MSG_USER_ERROR = 34921,
  UPD_MSG_NO_BACKUP = 35046,  // question: go on without a backup?
};

// Keep a backup of the old contents (system preference 4); off until the
// preferences say otherwise.
extern int16_t updKeepBackup;

// Prepares the rewrite of file (normally open; mode UPD_*): work is made the
// open work file "<stem>.%<ext>" beside it. 1 when the caller may write into
// work; 0 after the failure was reported (nothing left behind).
int updOpen(FileRec* file, FileRec* work, const char* backupRule, int mode);
// updOpen for a file the caller has not opened: an existing file is opened
// exclusively, a missing one created empty (*created set), so that the shared
// file services know it is being rewritten. 0 after a failure, with the file
// closed again and removed when it was created here.
int updOpenFile(FileRec* file, FileRec* work, const char* backupRule, int mode, int* created);
// Gives up a rewrite that updOpenFile began: the work file goes, the file is
// closed and, when updOpenFile created it, removed. 1.
int updAbandonFile(FileRec* file, FileRec* work, const char* backupRule, int created);
// Puts the written work file in place of file, keeping the old contents under
// the backup rule ("=bdf" gives "<stem>.bdf") when the keep-backup switch is on
// and the file was not empty. file is then open again on the new contents. 1 on
// success; 0 leaves the file as it was, with the work file removed.
int updCommit(FileRec* file, FileRec* work, const char* backupRule);
// updCommit in two steps, so that waiting for the medium overlaps the
// caller's other work: updCommitStart begins writing the work file's data
// to the medium (1 when begun; one commit at a time), updCommitFinish waits
// for it and ends as updCommit does (a work file not begun is committed
// there whole). Nothing else may use work in between.
int updCommitStart(FileRec* work);
int updCommitFinish(FileRec* file, FileRec* work, const char* backupRule);
// Drops the work file; the file keeps its old contents. 1.
int updAbandon(FileRec* file, FileRec* work, const char* backupRule);
// The work file beside path (its name as it is on disk, "a.ws" giving
// "a.%ws") into out (FILE_PATH_MAX bytes); 0 when it would be too long.
int updWorkPath(const char* path, char* out);
// Copies the data of the open src into dst (opened, or created, when it is not
// open); mode UPD_APPEND_TEXT stops at the first byte 26. 1 when copied.
int updCopy(FileRec* src, FileRec* dst, int mode);

// Expands length bytes of src into dst (dstSize bytes, always terminated; what
// does not fit is cut) through the expansion table; returns the text's length.
int txtExpand(char* dst, int dstSize, const char* src, int length);

// The text of user error n into buf (size bytes): the overlay message linked to
// it, or message 34921 with the number. Returns buf.
const char* usrErrText(int n, char* buf, int size);

// Services of the overlays and the message row; each slot starts at a plain
// fallback (no overlay loaded, messages to stderr, questions answered "no").
struct UpdHooks {
  // The shared overlay's expansion table and its size in bytes: 16-bit offsets
  // from the table's start to zero-ended words, entry 0 the first code's word.
  const uint8_t* (*expandTable)(uint32_t* size);
  // Message table 2 of the shared (1) or the current module's (0) overlay:
  // u16 count c, c + 1 u16 text offsets, c u16 linked numbers.
  const uint8_t* (*errorLinks)(int shared, uint32_t* size);
  const char* (*msgText)(int number);  // null when there is none
  void (*message)(int number, const char* arg);
  int (*ask)(int number, const char* arg);  // 1 when the first reply was taken
};
extern UpdHooks updHooks;
void updHooksReset();
