// The two resource libraries, "resource.lrl" (the user's) and "resource.srl"
// (the installation's): opening the pair, listing members of a type by name
// pattern, and storing a freshly compiled description as a member. A library is
// only ever replaced whole: the new one is written to a unique temporary file
// and renamed over the old, so a failure at any step leaves the old one intact.
#pragma once
#include <cstdint>

#include "core/file.h"

enum : int {
  RESLIB_SIG_SIZE = 4,
  RESLIB_HEAD_SIZE = 8,
  RESLIB_SLOT_SIZE = 16,
  RESLIB_SLOTS_WRITTEN = 20,  // type slots of a rewritten library
  RESLIB_REC_HEAD = 16,       // directory record bytes before the name
  RESLIB_NAME_MAX = 261,
  RESLIB_COPY_BLOCK = 6144,   // bytes moved per transfer
  RESLIB_TYPES = 8,
};

// Member states of a listed entry.
enum : uint8_t {
  RESLIB_PRESENT = 0x01,  // in the library
  RESLIB_REPLACE = 0x02,  // in the library, to be replaced from a separate file
  RESLIB_DROP = 0x04,
  RESLIB_NEW = 0x20,      // new, taken from a separate file
};

// The message numbers this service shows.
enum : int {
  RESLIB_MSG_COPYING = 33978,  // %d of %d
  RESLIB_MSG_REPLACE = 34001,  // replace the existing member?
  RESLIB_MSG_ABANDON = 34002,  // abandon the compiled description?
  RESLIB_MSG_OVERWRITE = 34003,
  RESLIB_MSG_WHERE = 34004,    // keep as file, user library or system library
  RESLIB_MSG_NO_MEMORY = 34826,
  RESLIB_MSG_RENAME = 35088,
  RESLIB_MSG_REOPEN = 35089,
  RESLIB_MSG_REWRITE = 35090,
  RESLIB_MSG_DELETE = 35095,
  RESLIB_MSG_MOVE = 35096,
  RESLIB_MSG_NOT_STORABLE = 35102,
  RESLIB_MSG_BAD_SIGNATURE = 35146,
};

// One listed member. offset and size place its bytes in its library (kept for
// the rewrite, which copies them).
struct ResLibEntry {
  char* folder;  // owned, or null: where a member from a separate file lies
  char name[RESLIB_NAME_MAX + 1];
  uint16_t type;
  uint8_t state;
  ResLibEntry* next;
  uint32_t offset;
  uint32_t size;
};

extern FileRec* resLibFiles[2];  // library 0 "resource.lrl", library 1 "resource.srl"
extern uint8_t* resLibIndex[2];  // type index of an open library, else null
extern int resLibSlots[2];       // type slots in that index
extern int16_t resLibError;      // 1 after a failed listing or a refused addition
// Counts the openings and closings of the libraries (a rewrite closes and
// opens them): members read earlier may have changed once it moves.
extern uint32_t resLibChanges;

// The eight types a library holds, in the order a rewrite writes them.
extern const uint16_t resLibTypes[RESLIB_TYPES];

// Gives the file services the libraries' records and type indexes (start-up;
// resLibOpen does it too).
void resLibInstall();
int resLibOpen();
int resLibClose();
// which: 0 library 0, 1 library 1, 2 both (library 0's name wins).
ResLibEntry* resLibFind(const char* pattern, int type, int which);
void resLibFreeList(ResLibEntry* entry);
void resLibStoreCompiled(const char* compiled, const char* member, int type);
void resLibAddMember(const char* compiled, const char* member, int type, int lib);
// Writes library lib anew from lists[k] (the members of resLibTypes[k]). The
// entry whose name is newFrom is stored under newName. 1 when replaced.
int resLibRewrite(int lib, ResLibEntry* const lists[RESLIB_TYPES], const char* newFrom, const char* newName);
// 1 when name matches pattern ("*" up to the next "."; "?" one character, and
// nothing at a "." or the end); letter case ignored; a longer name matches.
int resLibNameMatch(const char* name, const char* pattern);

// Calls up into the message row and prompts; each slot starts at a plain fallback.
struct ResLibUpcalls {
  // An error message; arg is the value of a text that takes one (35146: the
  // library's file name), else null. Fallback: stderr.
  void (*error)(int number, const char* arg);
  void (*progress)(int number, int done, int count);  // information 33978 before each copy
  // Asks question number; returns the reply letter taken (one of replies,
  // lower case) or 0 on Escape. Fallback: the first letter of replies.
  int (*ask)(int number, const char* replies);
  const char* (*currentFolder)();  // the folder file prompts start from (fallback: "")
  int (*rename)(const char* from, const char* to);  // 0 on success (fallback: sysRename)
  void (*fatal)();  // the libraries could not be reopened (fallback: sysExit)
};
extern ResLibUpcalls resLibUp;
void resLibUpcallsReset();
