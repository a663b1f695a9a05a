// The file commands of procedures: twenty numbered slots, each an open file of
// its own with an end-of-file flag that the language's functions read. Every
// command checks its slot first and does nothing more when it is wrong. Open
// never empties a file that exists: only a missing file is created.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfcmd.h"
#include "lang/proc/pflocal.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/dirs.h"

FileRec* pfSlotFile[PF_SLOTS + 1];

namespace {

enum {
  MSG_BAD_SLOT = 34828,
  MSG_BAD_OPTION = 34844,
  FILE_MSG_OPEN = 34933,
  MSG_CLOSE = 34934,
  FILE_MSG_READ = 34935,
  MSG_WRITE = 34936,
  FILE_MSG_SEEK = 34937,
  MSG_TRUNCATE = 34876,
  MSG_SLOT_USED = 35033,
  MSG_SLOT_EMPTY = 35034,
  PF_NAME_LEN = FILE_PATH_MAX - 1,  // longest file or folder name
  PF_LINE_MAX = 1000,               // longest text read at once
  PF_BYTES_MAX = 65534,             // most bytes read into a variable's buffer
};

// Open modes of options 10 to 13.
constexpr uint16_t pfOpenModes[4] = {
    FM_RW_EXCL,    // 10: read and write, nobody else
    FM_RW_EXCL2,   // 11: read and write, nobody else (second class)
    FM_READ,       // 12: read, others may read
    FM_RW_SHARED,  // 13: read and write, shared
};

int pfSlot;  // the slot the last slot parameter chose


// Reads the slot number and makes it current; mustBeOpen 1: the slot must hold
// a file, 0: it must be free.
int pfFileSlot(int mustBeOpen) {
  int n = prmInt();
  if (n < 1 || n > PF_SLOTS) {
    pfMessage(MSG_BAD_SLOT);
    return 0;
  }
  pfSlot = n;
  if (mustBeOpen && !pfSlotFile[n]) {
    pfMessage(MSG_SLOT_EMPTY);
    return 0;
  }
  if (!mustBeOpen && pfSlotFile[n]) {
    pfMessage(MSG_SLOT_USED);
    return 0;
  }
  return 1;
}

// A name parameter of at most PF_NAME_LEN characters; 0 for a longer one, which
// would name another file if it were cut.
int pfNameParam(char* out) {
  const char* text = prmText();
  if (prmTextLen > PF_NAME_LEN) return 0;
  std::memcpy(out, text, prmTextLen);
  out[prmTextLen] = 0;
  return 1;
}

void pfSlotTake(FileRec* f) {
  pfSlotFile[pfSlot] = f;
  pfSlotEof[pfSlot] = 0;
}

// 11: name, slot, options up to a zero byte.
void pfOpen() {
  char name[FILE_PATH_MAX];
  int nameOk = pfNameParam(name);
  if (!pfFileSlot(0)) return;
  FileRec* f = fileNew();
  if (!f) {
    memFail();
    return;
  }
  int folder = 0;
  unsigned mode = FM_RW_EXCL;
  // The options are numbers up to a zero byte.
  for (; *cmdCursor; ) {
    int v = prmInt();
    if (v < 10) {
      folder = v;
    } else if (v >= 10 && v <= 13) {
      mode = pfOpenModes[v - 10];
    } else if (v != 32 && v != 33) {
      pfMessage(MSG_BAD_OPTION);
      memFree(&f);
      return;
    }
  }
  ++cmdCursor;
  int ok = 0;
  if (!nameOk) {
    ok = 0;
  } else if (const char* device = pfCmdUp.devicePath(name)) {
    // A configured device: its path as given, opened with the chosen mode.
    std::snprintf(f->path, sizeof f->path, "%s", device);
    f->mode = static_cast<uint16_t>(mode);
    ok = fileReopen(f);
  } else {
    ok = fileOpenExt(name, folder, "", f, mode) != 0;
    // Only a file that is not there is created: a locked or unreadable one
    // stays as it is.
    if (!ok && mode == FM_RW_EXCL && fileStatus == FST_FAIL && f->path[0] && !fileExistsPlain(f)) ok = fileCreate(f);
  }
  if (!ok) {
    pfMessage(FILE_MSG_OPEN);
    memFree(&f);
    return;
  }
  pfSlotTake(f);
}

// 12: closes the slot's file; the slot is free afterwards whatever happens.
void pfClose() {
  if (!pfFileSlot(1)) return;
  if (!fileClose(pfSlotFile[pfSlot])) pfMessage(MSG_CLOSE);
  memFree(&pfSlotFile[pfSlot]);
  pfSlotEof[pfSlot] = 0;
}

// The end of data was met: what was read stands, the slot's flag is set; any
// other failure is reported.
void pfReadEnd(int ok) {
  if (fileStatus == FST_END) pfSlotEof[pfSlot] = 1;
  else if (!ok) pfMessage(FILE_MSG_READ);
}

// 13: slot, kind, count (kinds 1 and 2), variable.
void pfRead() {
  if (!pfFileSlot(1)) return;
  FileRec* f = pfSlotFile[pfSlot];
  int kind = pfByte();
  int count = kind ? static_cast<int>(prmInt()) : int{PF_LINE_MAX};
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  if (kind == 2) {
    // A text holds at most PF_BYTES_MAX bytes and its end zero.
    if (count > PF_BYTES_MAX) {
      pfMessage(FILE_MSG_READ);
      return;
    }
    VarCell* cell = pfVarCell(&ref, count != 0);
    if (!cell) return;
    char* buf;
    size_t size;
    if (count) {
      if (!(buf = pfCellBuffer(cell, static_cast<size_t>(count)))) return;
      size = static_cast<size_t>(count);
    } else if (cell->tag == VT_HEAPSTR && cell->len > 1) {
      buf = cell->u.heap;
      size = cell->len - 1u;
    } else if (cell->tag == VT_SHORTSTR) {
      buf = cell->u.text;
      size = strnlen(cell->u.text, sizeof cell->u.text - 1);
    } else {
      pfMessage(MSG_NOT_TEXT);
      return;
    }
    int ok = fileRead(static_cast<long>(size), buf, f);
    pfReadCount = static_cast<uint16_t>(fileCount > 0 ? fileCount : 0);
    pfReadEnd(ok);
    return;
  }
  if (count < 1 || count > PF_LINE_MAX) {
    pfMessage(FILE_MSG_READ);
    return;
  }
  if (!pfWorkLock()) return;
  char* buf = reinterpret_cast<char*>(pfWorkBuf);
  int ok;
  size_t got;
  if (kind == 0) {
    long at = fileTell(f);
    ok = fileReadLine(count + 1, buf, f);
    got = std::strlen(buf);
    if (!ok && fileStatus == FST_LONGLINE) {
      // The rest of a longer line is left for the next read.
      ok = fileSeek(at + count, f);
      got = static_cast<size_t>(count);
    }
  } else {
    ok = fileRead(count, buf, f);
    got = fileCount > 0 ? static_cast<size_t>(fileCount) : 0;
    buf[got] = 0;
  }
  if (ok || fileStatus == FST_END) {
    calcPushStringLen(buf, static_cast<int>(got));
    pfAssignTop(&ref);
  }
  pfReadEnd(ok);
  pfWorkUnlock();
}

// 14: slot, kind, count (kinds 1 and 2), then a variable (kind 2) or a value.
void pfWrite() {
  if (!pfFileSlot(1)) return;
  FileRec* f = pfSlotFile[pfSlot];
  int kind = pfByte();
  int count = kind ? prmInt() : 0;
  int ok;
  if (kind == 2) {
    VarRef ref;
    if (!prmVarRef(&ref)) return;
    VarCell* cell = static_cast<VarCell*>(varResolve(&ref, 0));
    const char* data;
    size_t size;
    if (cell && cell->tag == VT_HEAPSTR) {
      data = cell->u.heap;
      size = cell->len ? cell->len - 1u : 0u;
    } else if (cell && cell->tag == VT_SHORTSTR) {
      data = cell->u.text;
      size = strnlen(cell->u.text, sizeof cell->u.text);
    } else {
      pfMessage(MSG_NOT_TEXT);
      return;
    }
    if (count && static_cast<size_t>(count) < size) size = static_cast<size_t>(count);
    ok = fileWrite(static_cast<long>(size), data, f);
  } else {
    // The value in the text buffer; a count beyond the text writes zeros, and
    // never more than the buffer holds.
    char* text = pfValueText();
    size_t len = prmTextLen;
    if (kind == 0) {
      ok = fileWriteLine(text, f);
    } else {
      size_t n = count > CMD_TEXT_BUF ? size_t{CMD_TEXT_BUF} : static_cast<size_t>(count);
      if (n > len) std::memset(text + len, 0, n - len);
      ok = fileWrite(static_cast<long>(n), text, f);
    }
  }
  if (!ok) pfMessage(MSG_WRITE);
}

// 15: slot, optional position; none goes to the end and sets the flag.
void pfSeek() {
  if (!pfFileSlot(1)) return;
  FileRec* f = pfSlotFile[pfSlot];
  if (pfByte()) {
    double pos = prmNumber();
    if (pos >= 0 && pos <= 2147483647.0 && fileSeek(static_cast<long>(pos), f)) {
      pfSlotEof[pfSlot] = 0;
      return;
    }
    pfMessage(FILE_MSG_SEEK);
  }
  fileSeekEnd(f);
  pfSlotEof[pfSlot] = 1;
}

// 46 and 67: slot, variable: the file's position or its system handle.
void pfQuery(int handle) {
  if (!pfFileSlot(1)) return;
  FileRec* f = pfSlotFile[pfSlot];
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  calcPushNumber(handle ? static_cast<double>(f->handle) : static_cast<double>(fileTell(f)));
  pfAssignTop(&ref);
}

// 57: folder, slot, variable: a new uniquely named file in the folder.
void pfTemporary() {
  char folder[FILE_PATH_MAX];
  int nameOk = pfNameParam(folder);
  if (!pfFileSlot(0)) return;
  VarRef ref;
  if (!prmVarRef(&ref)) return;
  FileRec* f = fileNew();
  if (!f) {
    memFail();
    return;
  }
  // The name is made inside the folder: a folder given without its final
  // separator gets one.
  size_t n = std::strlen(folder);
  int ok = nameOk && n + 1 < sizeof f->path;
  if (ok) {
    std::snprintf(f->path, sizeof f->path, "%s%s", folder, n && folder[n - 1] != '/' && folder[n - 1] != '\\' ? "/" : "");
    ok = fileCreateTemp(f);
  }
  if (!ok) {
    pfMessage(FILE_MSG_OPEN);
    memFree(&f);
    return;
  }
  pfSlotTake(f);
  calcPushString(f->path);
  pfAssignTop(&ref);
}

// 58: cuts the slot's file at its position.
void pfTruncate() {
  if (!pfFileSlot(1)) return;
  FileRec* f = pfSlotFile[pfSlot];
  if (!sysSetFileSize(fileTell(f), f)) pfMessage(MSG_TRUNCATE);
}

}  // namespace

void pfFileCommand(int opcode) {
  switch (opcode) {
    case 11: pfOpen(); break;          // open a file into a free slot
    case 12: pfClose(); break;         // close a slot
    case 13: pfRead(); break;          // read a line, characters or bytes
    case 14: pfWrite(); break;         // write a line, characters or bytes
    case 15: pfSeek(); break;          // move in the file
    case 46: pfQuery(0); break;        // the file's position
    case 57: pfTemporary(); break;     // a temporary file
    case 58: pfTruncate(); break;      // cut at the position
    case 67: pfQuery(1); break;        // the system handle
    default: break;
  }
}

void pfSlotsCloseAll() {
  for (int n = 1; n <= PF_SLOTS; ++n) {
    if (pfSlotFile[n]) fileClose(pfSlotFile[n]);
    memFree(&pfSlotFile[n]);
    pfSlotEof[n] = 0;
  }
  pfSlot = 0;
}
