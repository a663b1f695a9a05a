// The database module's start and end. The start installs the hooks, makes
// the first (empty, unnamed) view in window 1, reads the parameters and runs
// the start-up actions; when the view, the text buffer or the parameters
// cannot be had it frees what it made and leaves for the main menu. Leaving
// frees every window record and its scroll bars before the files close.
#include "db/commands/dbsetup.h"

#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbkeys.h"
#include "db/commands/dbmaint.h"
#include "db/commands/dbparams.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbviewinfo.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/views/dbpick.h"
#include "db/views/view.h"
#include "db/views/vwfocus.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/mainmenu.h"
#include "supervisor/speech/tts.h"
#include "supervisor/loop/super.h"

static int dbPauseNone() { return 0; }
static void dbPauseEndNone() {}
static void dbDataEntryNone(DbView*, int) {}
static constexpr DbCmdUpcalls dbCmdFallbacks{dbPauseNone, dbPauseEndNone, dbDataEntryNone};
DbCmdUpcalls dbCmdUp = dbCmdFallbacks;
void dbCmdUpcallsReset() { dbCmdUp = dbCmdFallbacks; }

// ---- Hooks ------------------------------------------------------------------------

static int dbSpeechNone() { return 0; }
static int dbDrawFieldSlot() { return dbDrawSuppress(); }

// The pickers end their lists with an Escape of their own: the answer, not the
// last key, tells the command menu whether the user gave up.
static int dbRequestSlot(int code, char* text) {
  const int r = dbPickSpecial(code, text);
  if (r) keyCurrent = 0;
  else superReplyCancel = 1;
  return r;
}

// Field access installs the token and argument hooks of the compiler, the
// field opcodes and slot 7; slot 6 takes the command-mode keys, slot 11 the
// special-key picker, slot 4 the field pick of F6 in text fields; slot 9 keeps the printing stand-in.
static void dbHooksInstall() {
  ttsModuleHookSet(dbSpeechNone);
  dbFieldHooksInstall();
  dbCheckHooksInstall();
  moduleHooks.evalText = dbModuleText;
  moduleHooks.info = dbModuleInfo;
  moduleHooks.repaint = dbRepaintAll;
  moduleHooks.drawField = dbDrawFieldSlot;
  moduleHooks.editKey = dbEditKey;
  moduleHooks.commandKeys = dbCommandKeys;
  moduleHooks.request = dbRequestSlot;
  fileInUseHook = dbFileInUse;
  superPostCommand = [] { return dbStatusHook(0, 0); };
  superMenuHandler = dbMenuModeEntry;
  superCommandHandler = dbCommandDispatch;
}

// ---- Start ----------------------------------------------------------------------------

static void dbWindowFree(DbViewWindow* w) {
  if (!w) return;
  sbFree(w->ww_vscroll);
  sbFree(w->ww_hscroll);
  w->ww_vscroll = w->ww_hscroll = nullptr;
}

// The clean-up of a failed start: what was made is freed and the module is
// left for the main menu.
static int dbStartFailed(DbView* view, int memory) {
  if (memory) msgError(DBM_NO_MEMORY);
  if (view) {
    memFree(&view->vw_order.buffer);
    DbViewWindow* w = view->vw_window;
    dbWindowFree(w);
    vwSetWindow(view, nullptr);
    memFree(&w);
    vwFree(view);
  }
  dbCurView = nullptr;
  dbViewList = nullptr;
  dbWinCount = 0;
  memFree(&dbFieldBuf);
  dbFieldCap = 0;
  char* handed = superHandTake(HAND_FILE);
  memFree(&handed);
  handed = superHandTake(HAND_PROC);
  memFree(&handed);
  handed = superHandTake(HAND_LINES);
  memFree(&handed);
  memFree(&dbStartProcName);
  memFree(&dbStartCommand);
  superQuit = 1;
  superExitCode = 0;
  return 0;
}

int dbModuleStart() {
  // 1., 2.
  dbHooksInstall();
  dbZoomSave = nullptr;
  superMenuMode = 0;
  dbCurTable = nullptr;
  dbEvalView = nullptr;
  dbViewList = nullptr;
  dbCurView = nullptr;
  // 3. The first view, in window 1 over the work area.
  DbView* view = vwAlloc(nullptr);
  if (!view) return dbStartFailed(nullptr, 1);
  dbCurView = view;
  // 4. The module's text buffer (the storage layer grows it with the fields).
  memFree(&dbFieldBuf);
  dbFieldBuf = static_cast<char*>(memAllocZero(DB_TEXT_BUF_START));
  if (!dbFieldBuf) return dbStartFailed(view, 1);
  dbFieldCap = DB_TEXT_BUF_START - 16;
  // 5.
  msgGetText(DBM_UNNAMED_VIEW, view->vw_name, sizeof view->vw_name);
  view->vw_next = nullptr;
  dbViewList = view;
  dbWinCount = 1;
  // 6.
  if (!dbParamsRun(1)) return dbStartFailed(view, 0);
  // 7.
  msgGetText(DBM_PROGRESS, dbProgressFmt, sizeof dbProgressFmt);
  msgGetText(DBM_FIELD_PICK, dbFieldPickLabel, sizeof dbFieldPickLabel);
  // 8.-10.
  scrClearRows(ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_LAST_ROW]);
  dbRepaintWindows(dbViewList, dbWinCount, 1);
  dbStartActions();
  if (superQuit) return 1;
  superRefreshHook();
  dbRepaintWindows(dbViewList, dbWinCount, 1);
  return 1;
}

void dbModuleStartHook() { dbModuleStart(); }

// ---- Leave ------------------------------------------------------------------------------

int dbModuleQuit() {
  // 1. Windows first: their records and scroll bars go before the files close.
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    DbViewWindow* w = v->vw_window;
    if (!w) continue;
    dbWindowFree(w);
    vwSetWindow(v, nullptr);
    memFree(&w);
  }
  // 2.
  dbWinCount = 0;
  // 3. A running recording of the procedure recorder ends with the module: the
  // procedure-file command finishes it when it sees the module-quit flag.
  if (superUp.pfRecording() && mnuUp.pfFileCommand) {
    superQuit = 1;
    mnuUp.pfFileCommand();
    superQuit = 0;
  }
  // 4. Every view and its databases, through the close command's all-views
  // form; views that refused (an open transaction kept) still go with the module.
  dbTableFocusDrop();
  dbCloseAllForLeave();
  while (dbViewList) vwFree(dbViewList);
  dbCurTable = nullptr;
  // 5.
  memFree(&dbZoomSave);
  dbSharedBuffersFit(nullptr);
  memFree(&dbImageBuf);
  dbImageSize = 0;
  memFree(&dbFieldBuf);
  dbFieldCap = 0;
  dbCurView = nullptr;
  // 6.
  superQuit = 1;
  superPostCommand = superStubZero;
  dbFieldHooksRemove();
  dbRefTableClear();  // no compiled code of the module outlives it
  dbCheckHooksRemove();
  return 0;
}

// ---- Menu mode, repaint, drawing suppression ---------------------------------------------

int dbMenuModeEntry() {
  if (dbCurView) dbViewOps.writeRecord(dbCurView);
  dbCmdUp.dataEntry(dbCurView, 0);
  return 3;
}

int dbRepaintAll() {
  if (scrOutputOff) return 0;
  dbRepaintWindows(dbViewList, dbWinCount, 1);
  superRefreshHook();
  return 0;
}

int dbDrawSuppress() { return dbCurView && (dbCurView->vw_flags & DB_VIEW_PLAIN_TABLE) ? 1 : 0; }

void dbRepaintView(DbView* view) {
  dbPaintContent(view);
  superRefreshHook();
}
