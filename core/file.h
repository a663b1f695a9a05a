// File records and the file services every module names, opens, reads, writes
// and locks its files through. Operations return 1/0 and leave the reason in
// fileStatus (and the byte count in fileCount): read both right after the call,
// the next file operation replaces them. Paths in records are 8-bit text with
// "/" between folders; a "\" typed or stored in a name is read as "/".
#pragma once
#include <cstdint>

enum { FILE_PATH_MAX = 521, FILE_DIR_MAX = 261 };

// One file in use, or a member of a resource library (flag FILE_MEMBER; base,
// position and size then describe it). Plain memory: callers may copy it whole.
struct FileRec {
  int32_t handle;  // descriptor of the open file; -1 after a failed open
  uint16_t mode;   // open-mode word last used
  uint8_t flags;   // FILE_* bits
  char path[FILE_PATH_MAX];
  int32_t base;      // member: offset of its first byte in the library
  int32_t position;  // member: current position within it
  int32_t size;      // member: its length
};

enum : uint8_t {
  FILE_OPEN = 0x01,
  FILE_RESERVED = 0x02,
  FILE_LOCK_HELD = 0x04,
  FILE_LOCK_SUSPENDED = 0x08,
  FILE_NO_LOCKS = 0x10,  // the file system refuses locks on this file
  FILE_CREATED = 0x20,   // created by this run (fileCreate); only such an empty file may be removed again
  FILE_LIB2 = 0x40,      // member of the second library
  FILE_MEMBER = 0x80,
};

// fileStatus values. FST_SYS is 6 + (system code << 8).
enum : int32_t {
  FST_OK = 0,
  FST_END = 1,       // end of data
  FST_FULL = 2,      // disk full
  FST_FAIL = 3,      // failure without a more precise reason
  FST_BADNAME = 4,   // unusable file name
  FST_LONGLINE = 5,  // a text line longer than the reader's buffer (it was skipped)
  FST_SYS = 6,
  FST_UNLOCK = 7,    // a whole-file lock could not be released
  FST_LOCK = 8,      // a whole-file lock could not be had, or the wait was cancelled
};
inline int32_t fileSysStatus(int code) { return FST_SYS + (code << 8); }
enum { FILE_SYS_SHARING = 32 };  // system code of an open refused by another holder's lock

// Open-mode words in use: sharing class in the high four bits, access below.
enum : uint16_t {
  FM_READ = 0x5000,        // read, others may read
  FM_READ_SHARED = 0x6000, // read, fully shared (a document kept open)
  FM_RW_EXCL = 0x8002,     // read and write, exclusive (every created file)
  FM_RW_EXCL2 = 0x4002,
  FM_RW_READERS = 0x9002,  // read and write, others may read
  FM_RW_SHARED = 0xA002,
};

// Retry operation codes of fileRetryBox.
enum { FOP_READ, FOP_WRITE, FOP_OPEN, FOP_CREATE, FOP_CLOSE, FOP_DELETE, FOP_RENAME, FOP_FIND, FOP_COMMIT };

extern int32_t fileStatus;
extern int32_t fileCount;
extern int16_t fileWildcard;       // set by fileBuildName's "+" check
extern int16_t fileRetrySuppress;  // skip the next retry question once
extern int16_t multiUserMode;      // shared mode: set by ndvInstall, never cleared
extern char* fileXferBuf;          // shared transfer block, allocated by first-time initialisation

// Set by start-up: the install path list (folders separated by ";"), the
// language text, and the ten default folders (each ending in "/"; entry 0 is
// the data folder, entry 3 stays empty).
extern const char* sysInstallPath;
extern char sysLanguage[32];
extern char fileFolderTable[10][FILE_DIR_MAX];

// Folder choices of fileBuildName for a name typed without a folder: entry n
// of the default-folder table (an empty entry adds no folder), or with
// FOLDER_PROGRAM the program's own sub-folder numbered by the other bits;
// any other value adds no folder. A folder typed with the name always wins.
enum FileFolderChoice : int {
  FOLDER_DATA = 0,         // the current data folder
  FOLDER_INFO = 1,         // the folder of the information file "korve.qif"
  FOLDER_DEFS = 2,         // a definition folder (option D)
  FOLDER_AS_TYPED = 3,     // never filled: the name stays as typed (relative)
  FOLDER_HOME = 4,         // the home definition folder: ZQDEFS_HOME, else HOME
  FOLDER_WORK = 5,         // the work folder; folder 0 returns to it when a module is left
  FOLDER_DEFS_D = 6,       // the definition folder of option D
  FOLDER_START = 7,        // the current folder when the program started
  FOLDER_OPTION_O = 8,     // the folder of option O with O
  FOLDER_TUTORIAL = 9,     // the program's tutorial folder
  FOLDER_PROGRAM = 0x1000, // bit: the program's sub-folder n (0x1002 the resource folder)
};

// Member extensions: position k selects resource type k + 1; "" ends the table.
extern const char* const fileMemberExts[];

// ---- Records and names ----
FileRec* fileNew();
FileRec* fileNewMember();
// Builds the record's path from a typed name. Returns a pointer into name just
// past its last non-blank character, or null (fileStatus 4 for a bad name).
const char* fileBuildName(const char* name, int folder, const char* ext, FileRec* f);
typedef int (*FileAction)(FileRec* f, long arg);
int fileTryExts(const char* name, int folder, const char* ext, FileRec* f, FileAction action, long arg);
int fileFindExt(const char* name, int folder, const char* ext, FileRec* f);
int fileExistsExt(const char* name, const char* ext);
// Parts of a record's path into buf (at least FILE_PATH_MAX bytes); each returns buf.
char* fileGetPath(char* buf, const FileRec* f);
char* fileGetName(char* buf, const FileRec* f);
char* fileGetStem(char* buf, const FileRec* f);
char* fileGetExt(char* buf, const FileRec* f);
char* fileGetDir(char* buf, const FileRec* f);
char* fileGetPathStem(char* buf, const FileRec* f);
const char* fileBaseName(const char* path);
int fileIsDir(const char* path);
// Appends program sub-folder n to path (a buffer of FILE_PATH_MAX); returns the
// end of the text, or null when it would not fit.
char* fileSysSubdir(char* path, int n);
char* fileSysDir(int n);
int fileSearchSys(char* name, FileRec* f, int n, const char* ext, unsigned mode, int kind);
int fileOpenSys(const char* name, FileRec* f, int n, const char* ext, unsigned mode);
int fileFindSys(const char* name, FileRec* f, int n, const char* ext);
int fileOpenSearch(const char* name, const char* ext, FileRec* f);
// The existence test behind fileFindExt; the file finder replaces it with its
// pattern-aware form. The plain form takes no patterns.
extern int (*fileExistsHook)(FileRec* f);
int fileExistsPlain(FileRec* f);
// 1 when the two names reach one file: the same text, or two names (other
// letter case, another spelling of the folders, a link) of one existing file,
// known by its device and inode. A name of no existing file reaches only
// itself. Whether two names are one file is decided here, never by their text.
int fileSameFile(const char* a, const char* b);

// ---- Open, transfer, close ----
typedef int (*FileCreateFn)(char* path, int perm);
int fileOpen(FileRec* f, unsigned mode);
int fileReopen(FileRec* f);
int fileOpenExt(const char* name, int folder, const char* ext, FileRec* f, unsigned mode);
int fileCreate(FileRec* f);
int fileCreateWith(FileRec* f, FileCreateFn create);
int fileCreateTemp(FileRec* f);
// Puts the record's file into the list of temporary files that the orderly
// end on a signal removes (keep 1), or takes it out (fileCreateTemp and
// fileDelete do this themselves).
void fileTempMark(const FileRec* f, int keep);
int fileOpenMember(FileRec* f, int type, int keep);
int fileClose(FileRec* f);
int fileCloseKept(FileRec* f, int message);
int fileCloseDocsPref();
int fileRead(long n, void* buf, FileRec* f);
int fileReadAt(long pos, long n, void* buf, FileRec* f);
int fileWrite(long n, const void* buf, FileRec* f);
int fileWriteAt(long pos, long n, const void* buf, FileRec* f);
// Reads or writes n bytes at pos without moving the file's position (one
// call to the system where fileReadAt and fileWriteAt take two or three);
// statuses and retries as fileRead and fileWrite. Library members go
// through fileReadAt.
int filePread(long pos, long n, void* buf, FileRec* f);
int filePwrite(long pos, long n, const void* buf, FileRec* f);
int fileWrite16(int value, FileRec* f);
int fileWriteLine(const char* text, FileRec* f);
int fileSeek(long pos, FileRec* f);
long fileTell(FileRec* f);
long fileSeekEnd(FileRec* f);
int fileCommit(FileRec* f);
int fileDelete(FileRec* f);
int fileRename(FileRec* f, const char* newName, const char* ext);
int fileMakeDir(const char* path);
int fileRemoveDir(const char* path);
int fileSetTime(unsigned timeWord, unsigned dateWord, FileRec* f);
double fileInfo(const char* name, int what);
void fileCreateError();
// Waits up to hundredths of the program's clock; 1 as soon as a cancel key
// is taken, 0 when the time ran out.
int fileWaitCancel(int hundredths);
int fileLock(FileRec* f, int take, int wait);
int fileUnlock(FileRec* f);
int fileRetryBox(FileRec* f, int op);

// ---- The temporary folder ----
// The program's own folder for the files the Parts put in "the temporary
// folder": $XDG_RUNTIME_DIR/korvelune, else ${TMPDIR:-/tmp}/korvelune-<uid>,
// made with mode 0700 when missing. An existing one is used only when it is a
// real folder (not a symbolic link) of this user that no one else may enter.
enum { FILE_MSG_TEMP = 35045 };  // "a temporary file could not be created"
// The folder's path, ending in "/", into out (size bytes), made when missing:
// 1; otherwise 0, out empty and message 35045 shown.
int fileTempDir(char* out, int size);
// Where the folder is (or would be), without making or checking it: 1, or 0
// when the path does not fit.
int fileTempPath(char* out, int size);
// Creates a new file in the temporary folder, exclusively and readable only by
// this user: the name is stem, six characters that make it unique, then ext
// (may be empty, else it starts with "."). The path goes to path (size bytes).
// The open descriptor (read and write), or -1 with message 35045 shown and
// nothing created.
int fileTempCreate(const char* stem, const char* ext, char* path, int size);
// 1 when path names a regular file (not a link) directly inside the temporary
// folder; nothing is made or shown.
int fileInTempDir(const char* path);
// Removes the temporary folder when it is empty (another copy of the program
// may still use it, and a folder with anything in it is left): 1 when it is
// gone afterwards, 0 when it stays.
int fileTempDirRemove();

// Calls from the file services up into later layers; each slot starts at a
// plain fallback and the owning layer fills it.
enum { FMSG_ERROR, FMSG_INFO, FMSG_INFO_BELOW };
struct FileUpcalls {
  // Formats message 32786 from reason, operation and file name and asks it;
  // 1 when the first reply was taken (kind 19 allows one). Fallback: 0.
  int (*askRetry)(int reason, int op, const char* fileName, int kind);
  // Shows message number as an error or information (fallback: stderr).
  void (*message)(int number, int kind, const char* arg);
  // System settings word n (0 lock time-out, 3 pause, in hundredths).
  int (*setting)(int word);
  // The line-end setting: two bytes, the second 0 for a one-byte end.
  const char* (*lineEnd)();
  // System preference byte n.
  int (*preference)(int n);
  // 1 when a cancel key (26, 762 or 763) is pending; takes it.
  int (*cancelKey)();
  // Around a lock wait: discard keys, save the message row and show 32788; put it back.
  void (*lockWaitBegin)();
  void (*lockWaitEnd)();
  // Stores a date in the shared date and time record.
  void (*dateStore)(int year, int month, int day, int hour, int minute, int second);
  // The resource libraries: file record and type index (slots × 16 bytes) of
  // library lib, or null while it is not open.
  FileRec* (*libFile)(int lib);
  const uint8_t* (*libIndex)(int lib, int* slots);
};
extern FileUpcalls fileUp;
void fileUpcallsReset();

// ---- Shared-file hooks and copy ----
struct FileHooks {
  int (*open)(FileRec* f);          // asked before every open; 0 refuses
  int (*close)(FileRec* f);         // before every close of an open plain file
  int (*remove)(const char* path);  // deletes a file; 0 on success
  int (*empty)(FileRec* f);         // cuts an open file to length 0
  int (*sharedCheck)(FileRec* f);   // 1 when the file takes part in locking
};
extern FileHooks fileHooks;
void fileHooksReset();
void ndvInstall();
int ndvActive();
int ndvAvailable();
int ndvOpenCheck(FileRec* f);
int ndvCloseHook(FileRec* f);
int ndvEmptyFile(FileRec* f);
int ndvCopyFile(FileRec* src, FileRec* dst, int stopAtEof);
// The whole-file lock of an open descriptor, as the sharing class of mode asks
// (exclusive, shared or none). 0 taken, 1 refused by another holder, 2 the file
// system has no locks.
int ndvClassLock(int fd, unsigned mode);
// Takes (take 1) or gives back (take 0) the exclusive whole-file lock of an
// open record; giving back returns to the class lock. 1 on success.
int ndvWholeLock(FileRec* f, int take);
