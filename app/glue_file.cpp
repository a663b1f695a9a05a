// The file services in the running program: their messages and the retry
// question on the message row, the lock wait that can be seen and cancelled,
// the line-end setting, the shared date record, the finder's trace and quiet
// start, and the questions of the resource libraries. Texts that carry a file
// name are built with "%s" and the name as an argument, never as a format.
#include <cstdio>
#include <cstring>

#include "app/glue.h"
#include "core/cp1252.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "core/timer.h"
#include "platform/debuglog.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"

// ---- Messages by number with an optional argument --------------------------

// The text of a message with its argument: taken into the text's one "%s",
// else written after it.
void appMessageText(int number, const char* arg, char* out, size_t cap) {
  char text[256];
  std::snprintf(text, sizeof text, "%s", msgGetText(number, nullptr));
  if (!arg) {
    std::snprintf(out, cap, "%s", text);
    return;
  }
  const char* pct = std::strchr(text, '%');
  if (pct && pct[1] == 's' && !std::strchr(pct + 2, '%')) {
    std::snprintf(out, cap, "%.*s%s%s", static_cast<int>(pct - text), text, arg, pct + 2);
    return;
  }
  std::snprintf(out, cap, "%s %s", text, arg);
}

void appMessage(int number, const char* arg, int kind) {
  char text[512];
  appMessageText(number, arg, text, sizeof text);
  switch (kind) {
    case FMSG_INFO: msgInfof("%s", text); break;
    case FMSG_INFO_BELOW: msgInfofBelow("%s", text); break;
    default: msgErrorf("%s", text); break;
  }
}

void appFileMessage(int number, int kind, const char* arg) { appMessage(number, arg, kind); }
void appSuperError(int number, const char* arg) { appMessage(number, arg, FMSG_ERROR); }
void appSuperInfo(int number) { appMessage(number, nullptr, FMSG_INFO); }

// ---- The retry question --------------------------------------------------------

// Message 32786 from the reason, the operation, the file and the question (kind
// 19) or the bare notice (kind 68); 1 when the first reply was taken.
int appFileAskRetry(int reason, int op, const char* fileName, int kind) {
  char why[128], what[64], tail[128], text[FILE_PATH_MAX + 512];
  std::snprintf(why, sizeof why, "%s", msgGetText(reason, nullptr));
  std::snprintf(what, sizeof what, "%s", msgGetText(32769 + op, nullptr));
  std::snprintf(tail, sizeof tail, "%s", msgGetText(32768 + kind, nullptr));
  const char* format = msgGetText(32786, nullptr);
  // The stored text takes four "%s" in this order; the values are texts of
  // our own and the file's name, never formats themselves.
  std::snprintf(text, sizeof text, format && *format ? format : "%s %s %s. %s", why, what, fileName ? fileName : "",
                tail);
  if (kind != 19) {
    msgErrorf("%s", text);
    return 0;
  }
  return askParen(text) == 1;
}

// ---- The lock wait ----------------------------------------------------------------

const char* appFileLineEnd() { return superLineEnd; }

// A cancel key (26, the break key 762 or Escape 763) waiting: taken, 1.
int appFileCancelKey() {
  int k = keyPeek();
  if (k != KEY_BREAK_CHAR && k != KEY_BREAK && k != 763) return 0;
  keyGet();
  return 1;
}

namespace {
void* lockRowSaved;
CellRect lockRow() {
  int row = ScreenLayout[LAY_MSG_ROW];
  return CellRect{static_cast<int16_t>(row), 1, static_cast<int16_t>(row), static_cast<int16_t>(scrScreenCols)};
}
}  // namespace

// Keys typed before the wait are dropped; the message row is kept and the
// waiting notice shown on it.
void appFileLockWaitBegin() {
  keyQueueClear();
  CellRect r = lockRow();
  memFree(&lockRowSaved);
  lockRowSaved = memAlloc(static_cast<size_t>(scrSaveSize(&r)));
  if (lockRowSaved) scrSave(lockRowSaved, &r);
  msgInfo(32788);
}

void appFileLockWaitEnd() {
  CellRect r = lockRow();
  if (lockRowSaved) scrRestore(lockRowSaved, &r);
  else scrFillRow(r.top, scrColorRoles[ROLE_STANDARD]);
  memFree(&lockRowSaved);
}

// ---- The shared date record -------------------------------------------------------

void appFileDateStore(int year, int month, int day, int hour, int minute, int second) {
  sysDateTime.year = static_cast<int16_t>(year);
  sysDateTime.month = static_cast<int16_t>(month);
  sysDateTime.day = static_cast<int16_t>(day);
  sysDateTime.hour = static_cast<int16_t>(hour);
  sysDateTime.minute = static_cast<int16_t>(minute);
  sysDateTime.second = static_cast<int16_t>(second);
  sysDateTime.hundredths = 0;
}

// ---- The finder --------------------------------------------------------------------

void appFindTrace(const char* line) { gioDebugLog("%s", line); }
int appFindStartup() { return ftiFolderQuiet; }

// ---- The resource libraries ---------------------------------------------------------

void appResLibError(int number, const char* arg) { appMessage(number, arg, FMSG_ERROR); }
void appResLibProgress(int number, int done, int count) { msgInfo(number, done, count); }

// The question's reply letters are the library's own (lower case); the
// answer is the letter taken, 0 for Escape.
int appResLibAsk(int number, const char* replies) {
  char letters[16];
  size_t n = 0;
  for (; replies && replies[n] && n + 1 < sizeof letters; ++n)
    letters[n] = static_cast<char>(replies[n] >= 'a' && replies[n] <= 'z' ? replies[n] - 32 : replies[n]);
  letters[n] = '\0';
  char text[256];
  std::snprintf(text, sizeof text, "%s", msgGetText(number, nullptr));
  int r = askReply(text, letters);
  return r >= 1 && static_cast<size_t>(r) <= n ? replies[r - 1] : 0;
}

const char* appResLibFolder() { return fileFolderTable[0]; }
int appResLibRename(const char* from, const char* to) { return sysRenameChecked(from, to); }

// ---- Names for the system, the core's screen text and reader faults ------------------

int appProcHostText(const char* text, char* out, size_t size) {
  return cpToUtf8(text, out, size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size));
}
int appStrScreenPut(const char* text, int colour, int row, int col) { return scrPutString(text, colour, row, col); }
void appBfAssert(const char* text, const char* source, int line) { gioAssertFail(text, source, line); }
