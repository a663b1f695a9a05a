// The folder listing a logged-in caller gets (remote command 45), confined to
// the data folder, and the editor of column format files: 253 bytes, a
// header of 170, 1 and 25, then 25 rows of five 16-bit values.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>

#include "comm/helpers.h"
#include "comm/lineio.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/state.h"
#include "core/conv.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "platform/event.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

enum : int {
  // A listing holds at most this many files; the search stops there and later matches are left
  // out.
  kMaxEntries = 500,
  MSG_NO_MATCH = 276,
  MSG_LIST_HEAD = 145,
  MSG_LIST_RULE = 146,
  MSG_LIST_LINE = 147,
  MSG_FORMAT_DEF = 1024,
  MSG_ROW_ORDER = 2031,
  MSG_FORMAT_UNREADABLE = 2032,
  MSG_FORMAT_WRITE = 2086,
};

// One file's facts, copied out of the shared find record before the next search step; the rows are
// sent only once the search is over.
struct Entry {
  char name[FILE_DIR_MAX];
  int year, month, day, hour, minute;
  long size;
};

void sendLine(const char* text) {
  cmSendString(text);
  cmSendNewline();
}

}  // namespace

int cmRemotePath(const char* name, char* out, size_t size) {
  // Absolute names, drive forms and ".." steps are refused, not cut.
  if (!name || name[0] == '/' || name[0] == '\\' || strchr(name, ':')) return 0;
  const char* p = name;
  // Each step takes one path component, ending at either kind of slash, because backslashes become
  // slashes further down. Only a component that is exactly two dots is refused: "a/../b" fails
  // while "a..b" passes.
  while (*p) {
    const char* end = p + strcspn(p, "/\\");
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return 0;
    p = *end ? end + 1 : end;
  }
  const char* folder = fileFolderTable[FOLDER_DATA];
  if (!folder[0]) folder = "./";
  size_t fl = strlen(folder);
  bool slash = fl && folder[fl - 1] == '/';
  int n = snprintf(out, size, "%s%s%s", folder, slash ? "" : "/", name);
  // A path that would not fit is refused, so a shortened name never reaches the caller as a
  // success; out then holds the cut text and must not be used.
  if (n < 0 || static_cast<size_t>(n) >= size) return 0;
  for (char* q = out; *q; q++)
    if (*q == '\\') *q = '/';
  return 1;
}

// One byte costs the data bits, the stop code, one bit for parity if on, and the start bit. With 8
// data bits, stop code 1 and no parity that is 10 bits, so 96000 bytes at 9600 take 100 seconds. A
// speed index outside the table, or an entry of zero or less, counts as 9600.
long cmTransferSeconds(long size) {
  long baud = cmSpeedIndex >= 0 && cmSpeedIndex < 9 ? CmSettings.speedTable[cmSpeedIndex] : 0;
  if (baud <= 0) baud = 9600;
  long bits = cmDataBits + cmStopCode + (cmParityCode ? 1 : 0) + 1;
  long secs = size * bits / baud;
  return secs < 1 ? 1 : secs;
}

int cmDirCommand() {
  int sub = cmCommandByte();
  if (sub != 1) {
    sendLine(textOf(CM_MSG_NOT_COMPILED));
    return 0;
  }
  // The text operand is read only when this byte is nonzero; otherwise the pattern stays "*".
  int flag = cmCommandByte();
  char pattern[FILE_PATH_MAX] = "*";
  if (flag) {
    const char* t = prmText();
    strCopyBounded(pattern, sizeof pattern, t && *t ? t : "*");
    strSqueeze(pattern);
    if (!pattern[0]) strCopyBounded(pattern, sizeof pattern, "*");
  }
  char path[FILE_PATH_MAX];
  if (!cmRemotePath(pattern, path, sizeof path)) {
    sendLine(textOf(CM_MSG_NO_ACCESS));
    return 0;
  }
  if (!strpbrk(pattern, "*?") && fileIsDir(path)) {
    size_t n = strlen(path);
    if (n + 3 < sizeof path) strCopyBounded(path + n, sizeof path - n, path[n - 1] == '/' ? "*" : "/*");
  }
  // Popped at the end of the function; the refusals above return before the push, so the two stay
  // paired.
  keyUp.cursorPush(0);
  Entry* entries = static_cast<Entry*>(memAllocZero(sizeof(Entry) * kMaxEntries));
  int count = 0;
  if (entries && mdfirst(path, 0)) {
    do {
      // In a do loop, continue goes to the condition, so mdnext still moves on and a folder uses
      // up no entry.
      if (fileFindRec.attrib & FIND_FOLDER) continue;
      Entry& e = entries[count++];
      strCopyBounded(e.name, sizeof e.name, fileFindRec.name);
      // The date packs years since 1980 above bit 9, the month in four bits and the day in five:
      // 23143 gives 45, 3 and 7, which is 7 March 2025. The time is split likewise, its low five
      // bits unused.
      e.year = 1980 + (fileFindRec.date >> 9);
      e.month = (fileFindRec.date >> 5) & 15;
      e.day = fileFindRec.date & 31;
      e.hour = fileFindRec.time >> 11;
      e.minute = (fileFindRec.time >> 5) & 63;
      e.size = fileFindRec.size;
    } while (count < kMaxEntries && mdnext());
    mdlast();
  }
  if (!count) {
    cmSendString(textOf(MSG_NO_MATCH));
  } else {
    // The session's flow value is zero while the rows go out and is put back after the last rule;
    // a return added in between would have to restore it.
    uint16_t flow = cmSession ? cmSession->flow : 0;
    if (cmSession) cmSession->flow = 0;
    sendLine(textOf(MSG_LIST_HEAD));
    sendLine(textOf(MSG_LIST_RULE));
    for (int i = 0; i < count; i++) {
      const Entry& e = entries[i];
      long secs = cmTransferSeconds(e.size);
      // Four bits can hold 0 or 13 to 15, which name no month; such dates show "000".
      char month[8] = "000";
      if (e.month >= 1 && e.month <= 12) snprintf(month, sizeof month, "%.3s", calcMonthName(e.month));
      char line[FILE_DIR_MAX + 128];
      // The format is a message text, so its conversions must match these arguments in order and
      // type: size, minutes and seconds are long. 125 seconds are passed as 2 and 5.
      snprintf(line, sizeof line, textOf(MSG_LIST_LINE), e.name, e.day, month, e.year, e.hour, e.minute, e.size,
               secs / 60, secs % 60);
      sendLine(line);
    }
    sendLine(textOf(MSG_LIST_RULE));
    if (cmSession) cmSession->flow = flow;
  }
  std::free(entries);
  keyUp.cursorPop();
  return 1;
}

// ---- Column formats ------------------------------------------------------------------------

namespace {

// The three header bytes and the 125 values make up the 253 bytes of the file. The record's pad
// byte is not among them; it only aligns the values in memory.
const StructDesc kFormatDesc[] = {
    {3, CNV_RAW, 0},
    {CM_FORMAT_VALUES, CNV_SHORT, static_cast<int32_t>(offsetof(CmColumnFormat, value))},
    {0, 0, 0},
};

// Carries the outcome from the key hook back to cmFormatEdit, which clears it before each edit.
bool formatCancelled = false;

int formatKeys(OptRec** current) {
  if (keyCurrent == KEY_ESCAPE) {
    formatCancelled = true;
    return 0;
  }
  if (keyCurrent != 324) return 0;
  formatCancelled = false;
  OptRec* list = *current;
  while (list && list->opt_prev) list = list->opt_prev;
  // Options are numbered five to a row from 1, so row 3 compares options 16 and 17. The second
  // value may equal the first but not be lower; a row lacking either option is passed over.
  for (int row = 0; row < 25; row++) {
    OptRec* a = optFind(list, 5 * row + 1);
    OptRec* b = optFind(list, 5 * row + 2);
    if (a && b && b->opt_value < a->opt_value) {
      // The sheet stays open on the row's first option.
      cmError(MSG_ROW_ORDER);
      optCurKey = static_cast<uint16_t>(5 * row + 1);
      return 2;
    }
  }
  return 0;
}

}  // namespace

void cmFormatConvert(uint8_t* image, CmColumnFormat* record, int unpack) {
  if (unpack) cnvUnpackStruct(record, image, kFormatDesc);
  else cnvPackStruct(image, record, kFormatDesc);
}

int cmFormatEdit() {
  int sub = cmCommandByte();
  FileRec file{};
  file.handle = -1;
  const char* name = prmText();
  if (!name || !*name || !fileBuildName(name, 0, "csf", &file)) {
    cmError(CM_MSG_BAD_NAME);
    return 0;
  }
  // A nonzero first byte deletes the named file instead of editing it.
  if (sub) {
    if (!fileExistsPlain(&file) || !fileDelete(&file)) {
      cmError(MSG_DELETE_FAILED);
      return 0;
    }
    return 1;
  }
  uint8_t image[CM_FORMAT_BYTES] = {};
  CmColumnFormat record{};
  bool existing = fileExistsPlain(&file);
  if (existing) {
    bool ok = fileOpen(&file, FM_RW_EXCL) && fileRead(CM_FORMAT_BYTES, image, &file) && fileCount == CM_FORMAT_BYTES;
    // Closed before the result is looked at, so a failed or short read does not leave the file
    // open.
    if (file.flags & FILE_OPEN) fileClose(&file);
    if (!ok) {
      cmError(MSG_FORMAT_UNREADABLE);
      return 0;
    }
  }
  cmFormatConvert(image, &record, 1);
  FileRec def{};
  def.handle = -1;
  OptRec* list = optListLoad(textOf(MSG_FORMAT_DEF), &def, 1, FM_READ_SHARED);
  if (!list) {
    cmError(MSG_FORMAT_UNREADABLE);
    return 0;
  }
  if (def.flags & FILE_OPEN) fileClose(&def);
  // Only an existing file replaces the values loaded with the option list; a new one starts from
  // the definition's own. Option k belongs to value[k - 1].
  if (existing)
    for (int k = 1; k <= CM_FORMAT_VALUES; k++)
      if (OptRec* r = optFind(list, k)) r->opt_value = record.value[k - 1];
  // Inside the work area, a row and a column in from its edges.
  int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  formatCancelled = false;
  optListEdit(list, rect, nullptr, formatKeys, 0);
  int result = 0;
  if (!formatCancelled && keyCurrent != KEY_ESCAPE) {
    // The header is set afresh on every save, whatever was read before.
    record.head[0] = 170;
    record.head[1] = 1;
    record.head[2] = 25;
    for (int k = 1; k <= CM_FORMAT_VALUES; k++) {
      OptRec* r = optFind(list, k);
      record.value[k - 1] = r ? r->opt_value : 0;
    }
    cmFormatConvert(image, &record, 0);
    FileRec work{};
    int created = 0;
    if (updOpenFile(&file, &work, "=bsf", UPD_REWRITE, &created)) {
      // The bytes go to the work file, and only a full write of 253 is committed; otherwise the
      // work is abandoned. The result stays 0 unless the commit gives another value.
      if (fileWrite(CM_FORMAT_BYTES, image, &work) && fileCount == CM_FORMAT_BYTES) {
        result = updCommit(&file, &work, "=bsf");
      } else {
        cmError(MSG_FORMAT_WRITE);
        updAbandonFile(&file, &work, "=bsf", created);
      }
    }
    if (file.flags & FILE_OPEN) fileClose(&file);
  }
  optListFree(list, nullptr);
  superRepaint = 1;
  return result;
}
