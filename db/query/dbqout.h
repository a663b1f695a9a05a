// What a query run hands on: the selection file of a query that only selects,
// and the summary of every run.
#pragma once
#include <cstdint>

#include "db/views/dbfield.h"

enum : int {
  DBQ_BAD_DEST = 2317,       // the destination's name cannot be used
  DBQ_NAME_NUMBERS = 9999,   // numbered selection names go around 1 to 9999
  DBQ_SUM_TOTAL = 1101,      // "%ld" records looked at
  DBQ_SUM_SELECTED = 1102,   // "%ld" records selected
  DBQ_SUM_ACTIONS = 1103,    // "%ld" actions done
  DBQ_SUM_SELFILE = 1106,    // "%s" the selection's name
  DBQ_SUM_DATABASE = 1107,   // "%s" the result database's name
  DBQ_SUM_SELFILE0 = 1267,
  DBQ_SUM_DATABASE0 = 1268,
  DBQ_SUM_READ = 1273,       // "%ld" records read before the stop
  DBQ_SUM_ERROR = 1275,      // "%d" why a statistic has no value
  DBQ_SUM_TOTAL1 = 1276,
  DBQ_SUM_SELECTED1 = 1277,
  DBQ_SUM_ACTIONS1 = 1278,
  DBQ_SUM_READ1 = 1279,
  DBQ_SUM_TITLE = 1289,
  DBQ_SUM_FULL = 2363,       // the summary's room is full
  DBQ_SUM_ROOM = 6144,
};

// Destination kinds: the first byte of a stored query's destination in the
// command's parameters (0 asks), and the storage they make.
enum : int {
  DBQ_DEST_ASK = 0,
  DBQ_DEST_SELECTION = 1,
  DBQ_DEST_KIT = 2,
  DBQ_DEST_SERVER = 3,
  DBQ_DEST_OWN = 4,
  DBQ_OUT_MAX = 128,          // output fields of a result database
  DBQ_RECORD_MAX = 253,       // characters of a recorded command line
  DBQ_MENU_HELP = 3628,       // help context of the destination menu's item 0
  DBQ_SERVER_HELP = 3630,
  DBQ_FIELDS_HELP = 3631,
  DBQ_MENU_DESC0 = 1202,      // description of the menu's item 0
  DBQ_MENU_ITEMS = 1252,
  DBQ_ASK_NAME = 1253,
  DBQ_SEL_CHOOSER = 1254,
  DBQ_SEL_DESC = 1255,
  DBQ_REC_FIELDS = 1257,      // recorded: what closes a database's name
  DBQ_REC_SELECTION = 1258,   // recorded: the selection's word and opening quote
  DBQ_MENU_DESC = 1266,
  DBQ_FIELDS_DESC = 1320,
  DBQ_REC_KIT = 1450,
  DBQ_REC_SERVER = 1451,
  DBQ_REC_OWN = 1452,
  DBQ_ASK_SERVER = 1453,      // 1453 to 1455: server, user, password
  DBQ_MENU_PROMPT = 32819,
  DBQ_VIEW_EXISTS = 2077,
  DBQ_SEL_SHOWN = 2084,
  DBQ_IN_PROCEDURE = 2106,
  DBQ_DATA_CREATE = 2119,
  DBQ_DATA_EXISTS = 2226,
  DBQ_FIELD_TWICE = 2304,
  DBQ_VIEW_CREATE = 2338,
  DBQ_KIT_UNREACHABLE = 2409,
  DBQ_LINE_TOO_LONG = 34976,
  DBQ_NO_MEMORY = 2001,
};

// The destination of the current query command's run (reset by each run of a
// stored query): the byte of the table above, the storage kind (1 own, 2
// kit) and server flag, the server's name, user and password, and whether
// it is set. The full path is in dbqPath.
struct DbqDestination {
  int16_t dd_byte;
  int16_t dd_kind;
  int16_t dd_server;
  char dd_names[3][256];
  int16_t dd_set;
};
extern DbqDestination dbqDest;
// The output fields of a result database and their count (the run's
// qr_outfields and qr_noutfields point here).
extern DbFieldRef dbqOutList[DBQ_OUT_MAX];
extern int dbqOutCount;

// The destination step of a stored query's run: from the command's
// parameters when its first byte is not 0, else asked for. 1 when set.
int dbqDestination();
// Asks for the output fields of a database destination and records them;
// their count, 0 to go back to the menu.
int dbqOutFields(const char* name1, const char* name2, const char* name3, int kind, int server);
// A field-list text parsed into dbqOutList: the count, or 0 after 2109
// (nothing named) or 2304 (an item twice).
int dbqParseOutFields(const char* text);

// What the dialog asks through; each can be replaced (tests). menu: the
// destination menu's choice, -1 left. line: a one-line answer to message msg
// into out (256 bytes), hidden for a password; 0 when left. file: the
// selection's name through the file chooser, 0 when left. pick: a field list
// picked over the current view into text (256 bytes) and list (limit
// entries); the count, 0 when left.
struct DbqDialogIo {
  int (*menu)();
  int (*line)(int msg, int hidden, char* out);
  int (*file)(const char* chooser, char* out);
  int (*pick)(char* text, DbFieldRef* list, int limit);
};
extern DbqDialogIo dbqDialog;
void dbqDialogReset();

// Result-database output slots: the new database and its standard view
// (output start), one record of the chosen fields (action), and the new
// view shown in the current window (finish). Each 1 on success.
int dbqDbStart();
int dbqDbAppend();
int dbqDbFinish();

// Selection output slots: the output start (the file, a numbered name in a
// run right after the definition), the action (one position) and the finish
// (the view ordered by the new selection). Each 1 on success.
int dbqSelStart();
int dbqSelAppend();
// The same for a record known by its position only (the record is not read).
int dbqSelAppendAt(int32_t position);
int dbqSelFinish();

// The summary of the last run (completed 1: went to its end). The text is
// left in dbqSummaryText ('~' between lines); shown when the display is on
// (through dbqSummaryViewer) and written to QResult.txt in the per-user
// temporary folder when the environment names "Temp" or "Tmp".
void dbqSummary(int completed);
extern char dbqSummaryText[DBQ_SUM_ROOM];
extern int (*dbqSummaryViewer)(const char* title, const char* text);
