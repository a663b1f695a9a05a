// The database in the running program: module 3's start routine, the
// storage's messages on the message row (with their argument where the text
// takes one), and the module's answers to its storage and views.
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/glue.h"
#include "core/file.h"
#include "core/msg.h"
#include "db/commands/dbsetup.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbview.h"
#include "lang/fn_system.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "lang/proc/pfdebug.h"
#include "platform/scr.h"
#include "supervisor/msgshow.h"
#include "supervisor/state.h"
#include "supervisor/super.h"

void appDbMessage(int number, int kind, const char* arg) {
  switch (kind) {
    case DB_MSG_ERROR: appMessage(number, arg, FMSG_ERROR); break;
    case DB_MSG_INFO: appMessage(number, arg, FMSG_INFO); break;
    case DB_MSG_INFO_BELOW: appMessage(number, arg, FMSG_INFO_BELOW); break;
    case DB_MSG_CLEAR_BELOW: scrClearRows(ScreenLayout[LAY_MSG_ROW] + 1, ScreenLayout[LAY_MSG_ROW] + 1); break;
    default: msgGetText(number, nullptr); break;
  }
}

void appDbErrorNumber(int number, int value) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, value);
}

// Record information of the current view (opcodes 174 to 178): 0 while the
// view has no database, so the function answers "no view".
int appDbRecInfo(int kind, long* value) {
  DbView* v = dbCurView;
  if (superModule != 3 || !v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0]) return 0;
  *value = static_cast<long>(dbRecordInfo(kind));
  return 1;
}

// The name function (opcode 182) reorders as key files do: the part after a
// backslash, else the last word, first. dbInvertName writes as many bytes as
// the name has, so a name longer than the result buffer is cut first.
void appInvertName(const char* name, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  out[0] = '\0';
  if (!name) return;
  size_t len = std::strlen(name);
  if (len < static_cast<size_t>(outSize)) {
    dbInvertName(name, out, 1);
    return;
  }
  std::vector<char> cut(name, name + outSize - 1);
  cut.push_back('\0');
  dbInvertName(cut.data(), out, 1);
}

void appDbInstall() {
  superModuleStarts[3] = dbModuleStartHook;
  dbUp.moduleQuit = [] { dbModuleQuit(); };
  dbUp.repaint = dbRepaintView;
  fnModUp.dbRecInfo = appDbRecInfo;
  vwOpsInstall();
  // A procedure's pause loop: command 14 typed in it lets the procedure go on.
  dbCmdUp.pauseActive = [] { return static_cast<int>(pfPaused); };
  dbCmdUp.pauseEnd = [] { pfResume(); };
}
