// The database in the running program: module 3's start routine, its
// commands by number, the storage's messages on the message row (with their
// argument where the text takes one), the document header and key files the
// storage works through, and the module's answers to its storage and views.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/glue.h"
#include "core/dochdr.h"
#include "core/file.h"
#include "core/msg.h"
#include "db/transfer/dbappend.h"
#include "db/commands/dbborder.h"
#include "db/transfer/dbconvert.h"
#include "db/transfer/dbimport.h"
#include "db/transfer/dbexport.h"
#include "db/commands/dbkeys.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dblist.h"
#include "db/commands/dbnavcmd.h"
#include "db/services/dbpaint.h"
#include "db/commands/dbparams.h"
#include "db/commands/dbfind.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbmaint.h"
#include "db/commands/dbsortcmd.h"
#include "db/commands/dbprecom.h"
#include "db/commands/dbprint.h"
#include "db/commands/dbfiledesc.h"
#include "db/transfer/dbpost.h"
#include "db/transfer/dbrel.h"
#include "db/commands/dbselcmd.h"
#include "db/transfer/dbsend.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbviewcmd.h"
#include "db/views/dbwindow.h"
#include "db/transfer/dbxtab.h"
#include "db/query/dbqrun.h"
#include "db/query/dbquery.h"
#include "db/reports/rprun.h"
#include "db/reports/rptable.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbkit.h"
#include "db/storage/dbview.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwbrowse.h"
#include "db/design/vwdesign.h"
#include "db/views/vwentry.h"
#include "isam/isam.h"
#include "lang/functions/fn_env.h"
#include "lang/system/fn_system.h"
#include "lang/proc/pfdebug.h"
#include "platform/scrollbar.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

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

// The QUERY command runs the current query through query execution.
static int appDbqRun(int mode) { return dbqRun(mode); }

// The cross-tabulation command runs with the status bar pushed and popped around it.
static int appXtabCmd(int command) {
  sbPush();
  const int r = xtabCommand(command);
  sbPop();
  return r;
}

// The report command runs with the status bar pushed and popped around it.
static int appReportCmd(int command) {
  sbPush();
  const int r = rpCommand(command);
  sbPop();
  return r;
}

// The open-file listing runs with the status bar pushed and popped around it.
static int appIndexListCmd(int command) {
  sbPush();
  dbIndexListCmd(command);
  sbPop();
  return 1;
}

// Relations run with the status bar pushed and popped around them.
static int appRelationCmd(int command) {
  sbPush();
  const int r = relCommand(command);
  sbPop();
  return r;
}

// Posting procedures likewise; sub-operation 4 is a storage transaction.
static int appPostingCmd(int command) {
  sbPush();
  const int r = postCommand(command);
  sbPop();
  return r;
}

namespace {

// The database commands that the program runs, by number, with the code that
// runs each. A number missing here is not available (it beeps).
struct AppDbCommand {
  int number;
  DbCommandFn run;
};
const AppDbCommand appDbCommands[] = {
    {1, dbCmdHelp},                                 // help
    {2, dbCmdLeave},                                // leave the module
    {3, dbCmdShared},                               // hardware preferences
    {4, dbCmdShared},                               // system preferences
    {5, dbCmdShared},                               // file manager
    {6, dbCmdShared},                               // file manager
    {7, dbCmdShared},                               // macros
    {8, dbCmdShared},                               // text editor
    {9, dbCmdShared},                               // calculator
    {10, dbCmdShared},                              // shell
    {11, dbCmdShared},                              // procedure sources: record, compile, edit, list, delete
    {12, dbCmdShared},                              // screen forms
    {14, dbCmdProcedure},                           // run a procedure
    {15, dbCmdProcedure},                           // run a procedure and keep it loaded
    {16, dbCmdProcedure},                           // release a loaded procedure
    {18, vwBrowse},                                 // browse: the view as one table, and back
    {19, appXtabCmd},                               // cross-tabulations: define, run, delete, edit
    {20, dbDeleteCmd},                              // delete or undelete records
    {21, dbCmdDataEntry},                           // data entry
    {22, dbCmdDataEntry},                           // data entry
    {23, dbqCommand},                               // queries: define, change, run, quick, remove
    {24, appRelationCmd},                           // relations: define, start, delete, change
    {25, appPostingCmd},                            // posting procedures: define, run, delete, change
    {26, dbSortCommand},                            // sort, sort definitions
    {27, dbLoadViewCmd},                            // load a view file
    {29, dbExportCmd},                              // export the view's records to a file
    {35, dbFind},                                   // find records by field values
    {37, dbKeyCmd},                                 // add, remove, rebuild keys
    {31, dbPasswordCmd},                            // database and view file passwords
    {32, dbCmdSave},                                // save the database definitions
    {33, dbCloseCmd},                               // close views
    {34, dbCmdTutorial},                            // the tutorial
    {36, dbGotoCmd},                                // go to a record, window, table or row
    {38, dbOrderCmd},                               // the order of the records
    {40, dbAppendCmd},                              // append the records of another view
    {41, dbCounterCmd},                             // the next automatic number, renumbering
    {42, dbCmdStdView},                             // open a file and write its standard view
    {43, dbCmdCompress},                            // compress
    {45, [](int) { return dbWinClose(); }},         // close the current window
    {46, dbLinkCmd},                                // link the view to another one
    {47, [](int) { return dbSplit(); }},            // split the current window
    {49, dbLinkCmd},                                // remove the view's link
    {50, [](int) { return dbZoom(1); }},            // zoom
    {52, appReportCmd},                             // print or delete a report
    {53, [](int) { return dbParamsRun(0); }},       // the database parameters
    {55, vwDesignSession},                          // the view designer
    {59, dbSelCommand},                             // mark records by hand into a selection file
    {60, dbCmdRecompute},                           // recompute and store the current record
    {62, dbCmdLock},                                // lock the current records
    {63, dbCmdRelease},                             // end editing of the current records
    {64, dbCmdWriteBack},                           // write the current record back
    {65, dbRecalcCmd},                              // recompute every record
    {67, dbPickFieldCmd},                           // a picked field into a variable
    {68, dbPickFileCmd},                            // a picked file into a variable
    {240, dbCmdShared},                             // speech
    {243, dbCmdShared},                             // printer descriptions
    {30, dbImport},                                 // import: text and dBASE files (other kinds beep)
    {61, dbConvertCmd},                             // convert a version-3 database
    {39, dbSend},                                   // send the view's records to another module
    {28, appIndexListCmd},                          // list the open views and their files
    {44, dbBorderCmd},                              // the current window's frame
    {48, dbColorCmd},                               // the colours of the view and its focused table
    {51, dbPrint},                                  // print records, or the picture of the form
    {58, dbFileSpec},                               // the file description report
};

}  // namespace

void appDbCommandsInstall() {
  dbCommandsReset();
  for (const AppDbCommand& c : appDbCommands) dbCommandRegister(c.number, c.run);
}

void appDocInstall() {
  docUp.module = [] { return superModule & 0xFF; };
  docUp.pivotYear = [] { return static_cast<int>(calcFnPrefs.centuryPivot); };
}

void appDbStorageInstall() {
  dbIndex = ctIndexCalls;
  dbKit = isamKitCalls;
  dbTxCommit = dbTxCommitKit;
  fcUp.settings = [] {
    return DbKitSettings{dbServerShare != 0, dbServerDefault, dbServerLocal == 2, dbServerFolder};
  };
  dbDoc = {enHeaderRead, enHeaderWrite, enPasswordEntry, enCipherOpen, enCipherClose, enCipher};
  // Kit sessions still open at the end are logged off: their files are
  // closed and their counters kept.
  static const bool ended = std::atexit([] { fcBridgeReset(); }) == 0;
  (void)ended;
}

void appDbInstall() {
  superModuleStarts[3] = dbModuleStartHook;
  appDbCommandsInstall();
  dbUp.moduleQuit = [] { dbModuleQuit(); };
  dbUp.repaint = dbRepaintView;
  dbUp.checkAbort = dbCheckAbort;
  dbUp.repaintWindows = dbRepaintWindows;
  dbUp.statusLine = dbStatusLineHook;
  dbUp.receiveFile = [](const char* path) { dbReceive(path); };
  fnModUp.dbRecInfo = appDbRecInfo;
  vwOpsInstall();
  vwDesignInstall();
  dbCmdUp.dataEntry = vwDataEntry;
  dbqUp.run = appDbqRun;
  vwQueryFieldEdit = dbqeFieldEdit;
  rpUp.tablePrint = rpTablePrint;
  // A procedure's pause loop: command 14 typed in it lets the procedure go on.
  dbCmdUp.pauseActive = [] { return static_cast<int>(pfPaused); };
  dbCmdUp.pauseEnd = [] { pfResume(); };
}
