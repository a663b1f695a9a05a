// The descriptor-level and string calls the rest of the program is written
// against, on Linux: file descriptors, stat, folders, the environment, 8-bit to
// wide text, and sysExit, the one orderly way out. Names are 8-bit text
// (Windows-1252) everywhere above this layer; they become UTF-8 only here.
#pragma once
#include <cstdint>

// Open flags of sysOpen (the classic values). Truncation and exclusive
// creation happen only when asked for: "create" alone never empties a file.
enum : int {
  SYS_O_WRONLY = 0x0001,
  SYS_O_RDWR = 0x0002,
  SYS_O_APPEND = 0x0008,
  SYS_O_NOINHERIT = 0x0080,
  SYS_O_CREAT = 0x0100,
  SYS_O_TRUNC = 0x0200,
  SYS_O_EXCL = 0x0400,
  SYS_O_BINARY = 0x8000,  // untranslated; Linux never translates
};

// Mode bits of SysStat::st_mode.
enum : uint16_t {
  SYS_S_IFDIR = 0x4000,
  SYS_S_IFREG = 0x8000,
  SYS_S_IREAD = 0x0100,
  SYS_S_IWRITE = 0x0080,
};

// What sysStat fills; other callers' fields are not touched.
struct SysStat {
  uint16_t st_mode;
  uint16_t st_uid;
  uint16_t st_gid;
  int32_t st_size;   // clamped to the largest 32-bit value
  int32_t st_modTime;  // always 0: times come through the file services
};

enum { SYS_PATH_MAX = 261 };  // a folder or file path the platform names accept

extern int32_t sysErrno;  // 1 when the last reporting call failed, else 0
extern int sysLastError;  // the host's error number (errno) of the last failure

// Descriptors: -1 means failure.
int sysOpen(const char* name, int flags);
int sysSopen(const char* name, int flags, int share, int perm);
int sysRead(int h, void* buf, int count);
int sysWrite(int h, const void* buf, int count);
// The same at offset, leaving the descriptor's position where it was.
int sysPread(int h, void* buf, int count, long offset);
int sysPwrite(int h, const void* buf, int count, long offset);
int sysClose(int h);
long sysLseek(int h, long offset, int whence);
int sysTruncate(int h, long size);
int sysFdOpen(int h, const char* mode);

// A read-only view of an open file as it is when mapped, for reads without a
// system call (the file's later writes through its descriptor show in it; its
// growth does not). A read that meets a page the file no longer has (cut
// short by another program, a medium that fails) answers 0, as a failed read
// does, instead of ending the program.
struct SysMap {
  const uint8_t* at;
  long size;  // bytes mapped: the file's size when mapped
};
int sysMapOpen(SysMap* m, int h);  // 1, 0 when the file cannot be mapped (m empty)
void sysMapClose(SysMap* m);       // m empty; nothing for an empty one
// Copies n bytes from offset pos: 1, or 0 when they lie outside the view or
// cannot be read.
int sysMapRead(const SysMap* m, long pos, long n, void* out);

// File system, by 8-bit name.
int sysStat(const char* name, SysStat* st);
int sysAccess(const char* name, int mode);
int sysRemove(const char* name);
int sysMkdir(const char* name);
int sysRmdir(const char* name);
int sysRename(const char* oldName, const char* newName);
char* sysGetCwd(char* buf, int size);
char* sysFullPath(char* out, const char* name, int size);
// Splits a path; each output (may be null) takes at most SYS_PATH_MAX bytes.
// "/" and "\" both end a folder level; the drive is always empty.
void sysSplitPath(const char* path, char* drive, char* dir, char* name, char* ext);
char* sysStrCase(char* text);
const char* sysGetEnv(const char* name);

// The host form (UTF-8) of an 8-bit name, "\" read as "/". A component that
// does not exist as given is looked for case-insensitively in its folder; with
// last 0 only the folders are resolved. Returns 0, or -1 when out is too small.
int sysHostName(const char* name, char* out, int size, int last);
// One letter case for comparing names (the loaded lower-case map when there is
// one, else Windows-1252 folding).
uint8_t sysFoldChar(uint8_t c);

// Text and numbers.
extern uint16_t* strWideBuf;  // the shared wide buffer, replaced by every strToWide
int strToWide(const char* text);
char* strWideToNarrow(uint16_t* wide);
char* strFromInt(long value, char* buf, int radix);
int sysStrICmp(const char* a, const char* b);
int32_t sysMulDiv(int32_t a, int32_t b, int32_t c);
// Memory available to the program in bytes: what the kernel reports as
// available, plus free swap.
int64_t sysFreeMemory();

// Temporary files the program has made and not yet removed (names as the
// host has them). The orderly end on a signal removes those left, so none
// is lost in a folder. At most SYS_TEMP_KEPT are remembered at once.
enum { SYS_TEMP_KEPT = 16 };
void sysTempKeep(const char* hostPath);
void sysTempDrop(const char* hostPath);
// Removes every remembered file; returns how many were removed.
int sysTempRemoveAll();
int sysTempCount();

// The steps of the orderly end, run in this order by sysExit. The owning layers
// fill their slots; an empty slot is skipped.
enum SysExitStep {
  SYSX_PROC_RESET,     // reset a running procedure's run-time state
  SYSX_CMD_TIMERS,     // reset the command-interface flag, empty the timer list
  SYSX_PROC_UNLOAD,    // free procedure blocks, unload procedure modules
  SYSX_NAME_TABLES,    // clear the language's variable and procedure tables
  SYSX_FIND_END,       // end the current file find
  SYSX_KEYFILE,        // write out and close a keystroke file
  SYSX_SPEECH,         // close all speech definitions
  SYSX_TYPED_WORDS,    // free the typed-word tables
  SYSX_KEY_QUEUE,      // empty the event ring
  SYSX_WORK_BUFFERS,   // free the shared work buffers
  SYSX_KEY_BINDINGS,   // free every key binding
  SYSX_SCREEN,         // reset the screen, cursor shape and position
  SYSX_DRAW_HANDLES,   // release the kept drawing handles
  SYSX_SHUTDOWN,       // shut the platform layer down
  SYSX_COUNT
};
extern void (*sysExitHooks[SYSX_COUNT])();
void sysExitHooksReset();
// Runs the steps and ends the process with exit code 0.
[[noreturn]] void sysExit();
