// The operating-system calls under the file services: folder listings, checked
// descriptor calls that leave their error in fileStatus, temporary files, the
// disk queries and the shell escape. Linux has no drives: a disk question is
// answered for the file system that holds the folder asked about.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "core/find.h"

// Folder listings: the finder's listing, under the names the callers use.
typedef FindDir SysDir;
typedef FindDirEntry SysDirEntry;
SysDir* sysOpenDir(const char* folder);  // null after message 34849
const SysDirEntry* sysReadDir(SysDir* d);
void sysCloseDir(SysDir* d);

int sysIsFolder(const char* path);  // a trailing "/" or "\" is allowed
int sysIsFile(const char* path);
// 0 when renamed; else 1 when memory ran out, or the host's error number.
int sysRenameChecked(const char* oldName, const char* newName);

// A region of a file (length 0: to the largest offset).
struct FileRegion {
  FileRec* file;
  int32_t offset;
  int32_t length;
};
// Region locks without waiting: 1 when taken (released). Outside multi-user
// mode and for files without locks 1 without locking; a lock held by another
// descriptor or process answers 0 with fileStatus 8.
int sysLockRegion(FileRegion* r);
int sysUnlockRegion(FileRegion* r);
// A shared hold of a region (a read lock): other holders may share it, a
// region lock of another user waits for its release (sysUnlockRegion).
int sysHoldRegion(FileRegion* r);
// Transactions: none is begun, so callers skip commit and abort.
int sysTransBegin();
int sysTransCommit(int value);
int sysTransAbort(int value);

// 1 when the file system holding the record's folder has no space left for us.
int sysDiskFullCheck(FileRec* f);
// The value of the hexadecimal digits after leading blanks (32 bits, wrapping).
uint32_t strScanHex(const char* text);
// Sets the open file's length and moves to its new end; 1 on success.
int sysSetFileSize(long size, FileRec* f);
int sysGetDrive();  // 0: there is one
// The current folder (ending in "/") into buf of size bytes; 1.
int sysGetDriveDir(int drive, char* buf, int size);

// Creates a new file "<prefix><8 hex digits>.TMP" (prefix is in buf, which gets
// the name; FILE_PATH_MAX bytes); never reuses an existing name. The handle or -1.
int sysCreateTemp(char* buf, int mode);
// Creates or empties name for reading and writing; the handle or -1.
int sysCreateFile(const char* name, int mode);
// Opens with the access bits of an open-mode word (the sharing class is the
// file layer's); the handle or -1.
int sysOpenMode(const char* name, unsigned mode);
// Checked calls: -1 (or the failed result) leaves the error in fileStatus.
int sysWriteChecked(int h, const void* buf, int count);
int sysReadChecked(int h, void* buf, int count);  // a short read sets status 1 when 0
int sysCloseChecked(int h);
long sysLseekChecked(int h, long offset, int origin);
int sysMkdirChecked(const char* folder);
int sysRmdirChecked(const char* folder);
int sysCommit(int h);  // to the medium; 0, or -1 with the error in fileStatus
// 1 when another holder keeps the file from being opened for writing.
int sysInUse(const char* name);
int sysLockTest(const char* name);  // 0: every file can be locked
// The next handle number; never 0.
uint32_t sysNextHandle();
extern uint32_t sysHandleCounter;

// Gives the new file at h the permission bits of the file at path (a rewritten
// file keeps who may read it); 1 on success or when path does not exist.
int sysKeepFileMode(const char* path, int h);

// ---- Shell escape ----
enum : int {
  SHELL_TEXT_MAX = 127,         // longest command text; a longer one is refused
  SHELL_MSG_CANNOT_RUN = 34945,
  SHELL_MSG_NOT_ALLOWED = 34946,
  SHELL_MSG_TOO_LONG = 34976,
};
// The shell command of every module: a flag byte from the command's parameters
// and, when it is not 0, a command text. 1 when a command was started.
int sysShellEscape();
// Runs text (null: the plain shell) through /bin/sh as a single argument of -c.
// The plain shell runs only where the screen hook hands it a terminal.
int sysShellRun(const char* text);

// Calls up into later layers; each slot starts at a plain fallback.
struct DirsHooks {
  int (*paramByte)();          // next byte of the compiled parameters (fallback 0)
  const char* (*paramText)();  // next text parameter (fallback "")
  int (*shellAllowed)();       // the shell setting (fallback 1)
  int (*procRunning)();        // 1 while a procedure runs (fallback 0)
  void (*message)(int number, const char* arg);  // an error on the message row (fallback: stderr)
  // Around a command: save the screen and hand the terminal over; 1 when the
  // command must be waited for before the screen comes back. Fallback: 0, nothing.
  int (*screenLeave)();
  void (*screenBack)();
};
extern DirsHooks dirsHooks;
void dirsHooksReset();
