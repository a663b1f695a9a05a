// The graph definition command: create or edit a definition of one of the six
// families in its option sheet, delete one, or edit a family's template.
#include <cstdio>
#include <cstring>
#include <bit>
#include <utility>

#include "core/file.h"
#include "core/mem.h"
#include "lang/cmd.h"
#include "ss/core/commands.h"
#include "ss/files/graphdef.h"
#include "supervisor/msgshow.h"
#include "widgets/opsheet.h"

namespace {

enum : int {
  MSG_NO_DESCRIPTION = 2121, MSG_DELETE_FAILED = 35095, MSG_NO_NAME = 2155,
  SUB_EDIT = 9, SUB_DELETE = 10, SUB_TEMPLATE = 11, MSG_NO_MEMORY = 34826,
  WRITE_BUF = 1024,
};

// The writer's buffer: allocated on first use and kept.
uint8_t* writeBuf;
int writeLen;
FileRec* writeFile;
bool writeFailed;

void writeFlush() {
  if (!writeFailed && writeLen && !fileWrite(writeLen, writeBuf, writeFile)) writeFailed = true;
  writeLen = 0;
}

void writeBytes(const void* data, int n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0 && !writeFailed) {
    if (writeLen == WRITE_BUF) writeFlush();
    const int k = n < WRITE_BUF - writeLen ? n : WRITE_BUF - writeLen;
    std::memcpy(writeBuf + writeLen, p, static_cast<size_t>(k));
    writeLen += k;
    p += k;
    n -= k;
  }
}

void writeWord(unsigned v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
  writeBytes(b, 2);
}

// One item of the sheet: a group end's mark, a group start's id and
// occurrence, or an option's id, value length and value (little-endian
// elements of the option's size; texts and bytes as they are).
void writeItem(OpItem* it) {
  const OpDesc* d = it->oi_desc;
  if (it->oi_flags & OIF_END) {
    writeWord(0xFFFF);
    return;
  }
  writeWord(d->od_id);
  if (it->oi_flags & OIF_START) {
    writeWord(it->oi_occurrence);
    return;
  }
  if (d->od_kind == OPK_NONE) {
    writeWord(0);
    return;
  }
  const int n = opValueSize(0, 0);
  writeWord(static_cast<unsigned>(n));
  if (n <= 0) return;
  if (opIsChoiceKind(d->od_kind)) {
    uint8_t codes[2 * 256];
    if (n > static_cast<int>(sizeof codes)) {
      writeFailed = true;
      return;
    }
    opValueGet(0, 0, codes);
    writeBytes(codes, n);
    return;
  }
  const uint8_t* v = opValueAddr(it);
  const int size = d->od_kind == OPK_STRING || d->od_kind == OPK_CHAR ? 1 : opKindElemSize(d);
  for (int at = 0; v && at + size <= n; at += size) {
    uint8_t e[8];
    for (int k = 0; k < size; ++k) e[k] = v[at + k];
    if (size > 1 && std::endian::native == std::endian::big)
      for (int k = 0; k < size / 2; ++k) std::swap(e[k], e[size - 1 - k]);
    writeBytes(e, size);
  }
}

// The name parameter of the command as a file record: 0 after message 2155.
int nameParam(FileRec* f) {
  *f = FileRec{};
  f->handle = -1;
  if (!prmFileName("", f) || !f->path[0]) {
    grafMessage(MSG_NO_NAME, nullptr);
    return 0;
  }
  return 1;
}

}  // namespace

int gdefSheetWrite(OpSheet* sheet, FileRec* file) {
  if (!sheet || !file) return 0;
  if (!writeBuf) writeBuf = static_cast<uint8_t*>(memAlloc(WRITE_BUF));
  if (!writeBuf) {
    grafMessage(MSG_NO_MEMORY, nullptr);
    return 0;
  }
  OpSheet* var = sheet;
  OpSheet** savedSheet = opCurSheet;
  opSheetReset(&var);
  writeLen = 0;
  writeFile = file;
  writeFailed = false;
  // The items in sheet order along the branch path the values choose; after
  // a group end the next occurrence of the same group follows directly.
  for (;;) {
    OpItem* cur = var->os_cur;
    OpItem* next = cur ? cur->oi_next : nullptr;
    if (cur && (cur->oi_flags & OIF_END) && cur->oi_occurrence && next && (next->oi_flags & OIF_START) &&
        next->oi_desc == cur->oi_desc->od_partner) {
      var->os_cur = next;
      if (var->os_depth >= 0) var->os_groups[var->os_depth].occurrence = next->oi_occurrence;
    } else {
      if (cur && (cur->oi_flags & OIF_END)) opGroupLeave();
      if (!opDescNext()) break;
      if (var->os_cur->oi_flags & OIF_START) opGroupEnter();
    }
    OpItem* it = var->os_cur;
    if (!(it->oi_flags & OIF_INIT)) opItemInit();
    writeItem(it);
    if (writeFailed) break;
  }
  writeFlush();
  opCurSheet = savedSheet;
  return writeFailed ? 0 : 1;
}

int gdefCommand() {
  const int sub = ssParamByte();
  if (sub != SUB_EDIT && sub != SUB_DELETE && sub != SUB_TEMPLATE) return 1;
  FileRec def{};
  def.handle = -1;
  int family = 0;
  if (sub != SUB_DELETE) {
    family = ssParamByte();
    if (!gdefFamilyStem(family)) return 1;
  }
  if (sub == SUB_TEMPLATE) {
    FileRec tpl{};
    tpl.handle = -1;
    if (!fileOpenSearch(gdefFamilyStem(family), "def", &tpl)) {
      fileCreateError();
      return 1;
    }
  } else if (!nameParam(&def)) {
    return 1;
  }
  if (sub == SUB_DELETE) {
    if (!fileDelete(&def)) grafMessage(MSG_DELETE_FAILED, nullptr);
    return 1;
  }
  // The family's option description, from the program's own folders.
  char desc[16];
  std::snprintf(desc, sizeof desc, "%s%s", sub == SUB_TEMPLATE ? "gdft" : "graf",
                gdefFamilyStem(family) + 4);
  FileRec d{};
  d.handle = -1;
  if (!fileOpenSys(desc, &d, 0x2000, "gmt", FM_READ)) {
    grafMessage(MSG_NO_DESCRIPTION, nullptr);
    return 1;
  }
  fileClose(&d);
  // The option sheet of definitions is not built yet.
  grafMessage(MSG_NO_DESCRIPTION, nullptr);
  return 1;
}
