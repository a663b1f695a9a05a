// The database in the running program: module 3's start routine, the
// storage's messages on the message row (with their argument where the text
// takes one), and the module's answers to its storage and views.
#include <cstdio>

#include "app/glue.h"
#include "core/file.h"
#include "core/msg.h"
#include "db/commands/dbsetup.h"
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

void appDbInstall() {
  superModuleStarts[3] = dbModuleStartHook;
  dbUp.moduleQuit = [] { dbModuleQuit(); };
  dbUp.repaint = dbRepaintView;
  vwOpsInstall();
  // A procedure's pause loop: command 14 typed in it lets the procedure go on.
  dbCmdUp.pauseActive = [] { return static_cast<int>(pfPaused); };
  dbCmdUp.pauseEnd = [] { pfResume(); };
}
