// Queries: the current query (criteria typed into the fields of the view's own
// form and a free criteria text), the QUERY command that defines, edits,
// deletes and quick-runs them, the criteria language that compiles both, the
// plain-text query file and the editor on the form. Everything a query owns
// is released by dbqReset; nothing of a query outlives its command but its file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/file.h"
#include "db/storage/dbview.h"
#include "db/views/vwentry.h"

enum : int {
  DBQ_KW_LINE = 1100,       // the keyword that opens a field-criterion line
  DBQ_PRINT_NAME = 1108,    // listing: the query's path
  DBQ_PRINT_SAVED = 1109,   // listing: the file's date and time
  DBQ_PRINT_NOW = 1110,     // listing: today's date and time
  DBQ_FIELD_LINE = 1111,    // "%s": keyword, blank, field name, blank
  DBQ_WRITE_PROMPT = 1112,  // the name of the text file a listing goes to
  DBQ_TEXT_TITLE = 1113,    // the title of the criteria text's window
  DBQ_EDIT_DESC = 1200,     // the description row while a query is edited
  DBQ_DEFAULT_NAME = 1243,  // the quick query's file name
  DBQ_EXT_RULE = 1244,      // extension rule of query files
  DBQ_BACKUP_RULE = 1245,   // backup rule of their safe rewrite
  DBQ_RESULT_RULE1 = 1246,  // extension rules of result files
  DBQ_RESULT_RULE2 = 1247,
  DBQ_SECOND_COND = 1248,   // keyword: the second condition
  DBQ_ACTIONS = 1249,       // keyword: the action list (in a field: the arrow)
  DBQ_RESTORE = 1250,       // keyword: make a deleted record live again
  DBQ_DELETE = 1251,        // keyword: mark a record deleted
  DBQ_STATUS_FMT = 1269,    // "%s" the view's file; then "%s" item, "%d" count
  DBQ_HAS_TEXT = 1281,      // status mark: a criteria text exists
  DBQ_BUTTONS = 1285,       // the editor's button row
  DBQ_NOT_SAVED = 2408,     // the accepted query could not be written back
  DBQ_RESULT_RULE3 = 1456,
  DBQ_BAD_LIST_NAME = 2091, // the listing's file name is unusable
  DBQ_NO_NAME = 2101,       // no query file name in the command
  DBQ_CANNOT_OPEN = 2102,
  DBQ_BAD_FILE = 2103,      // read error, empty file, or a line too long
  DBQ_LIST_CREATE = 2108,   // the listing's file cannot be created
  DBQ_NO_FIELD = 2109,      // "%s %s": the text and the field's name
  DBQ_DELETE_FAILED = 2161,
  DBQ_IN_USE = 2321,        // edit: the file cannot be opened for writing
  DBQ_MISSING = 2351,
  DBQ_EXISTS = 2352,
  DBQ_CREATE_FAILED = 2353,
  DBQ_ASK_DELETE = 33825,   // shared: are you sure?
  DBQ_HELP = 3627,          // help context of the editor
  DBQ_VOICE_STATE = 37,
  DBQ_BUF = 6144,           // the shared text buffer of loading and line making
};

// One compiled element of a query.
enum : int16_t { DBQ_FIELD_COND = 0, DBQ_FIELD_STAT = 1, DBQ_RESTORE_NODE = 2, DBQ_DELETE_NODE = 3, DBQ_ASSIGN = 4 };
struct DbCritNode {
  int16_t cn_kind;   // DBQ_FIELD_COND .. DBQ_ASSIGN
  int16_t cn_item;   // the item a field kind names
  uint8_t* cn_code;  // compiled code, owned; null for kinds 1 to 3
  uint16_t cn_len;   // code length with its end byte; kind 1: the statistic code (15 to 23)
  DbCritNode* cn_next;
};

// One field's criterion.
struct DbFieldCrit {
  int16_t fc_item;
  char* fc_text;           // as typed, owned
  DbCritNode* fc_nodes;    // compiled elements in text order; null while held as text
  DbFieldCrit* fc_next;
};

// The run's plan, filled by query execution; freed here.
struct DbRangeBound {
  uint16_t rb_ops;      // operator bits; 0 cleared
  uint8_t rb_type;      // value cell type: 0 number, 1 text (rb_text owned), 9 blank
  uint16_t rb_len;
  double rb_num;
  char* rb_text;
};
struct DbKeyRange {
  DbRangeBound kr_low, kr_high;
  DbKeyRange* kr_next;
};
// The ranges the criteria allow for one scan key (query execution). An empty
// range list means that no record can pass.
enum : int16_t { RG_KEY = 1, RG_ORDPOS = 2, RG_RECPOS = 3, RG_NOKEY = 4 };
struct DbRangeGroup {
  DbKeyRange* rg_ranges;
  DbRangeGroup* rg_next;
  int16_t rg_kind;      // RG_*
  int16_t rg_fieldno;   // kinds 1 and 4: the field in the primary file
  int16_t rg_item;      // kinds 1 and 4: its view item
  int16_t rg_inverted;  // 1: compared in the name's turned-around form
  int32_t rg_permille;  // planner: the part of the file covered
  double rg_reccost;    // planner: cost of one record read through this group
  double rg_cost;
};

struct DbQuery {
  char* dq_text;             // criteria text, "~" between lines; null none
  DbCritNode* dq_cond;       // the leading condition
  DbCritNode* dq_cond2;      // the second condition
  DbCritNode* dq_actions;    // actions, in reverse order of the text
  DbFieldCrit* dq_fields;    // field criteria in file or item order
  DbRangeGroup* dq_plan;
  DbCritNode* dq_residual;
  uint16_t* dq_linkuse;
  uint16_t dq_mainuse;
  uint8_t* dq_hikey;
  int32_t dq_hirec;
};

// ---- The current query and its companions (one query command at a time)
extern DbQuery dbQuery;
extern FileRec dbqFile;
extern FileRec dbqFileCopy;
extern char dbqPath[521];
extern uint16_t dbqDate, dbqTime;
extern char dbqExtRule[40];
extern char dbqBackupRule[40];
extern char dbqResultRules[3][40];
extern char dbqDefaultName[263];
extern DbViewSave dbqViewSave;

// Calls out of the query code. run starts query execution on dbQuery in mode
// (0 a stored query, 1 right after its definition); fallback: nothing, 0.
struct DbqUpcalls {
  int (*run)(int mode);
};
extern DbqUpcalls dbqUp;
void dbqUpcallsReset();

// ---- Command (database command 23)
int dbqCommand(int command);
int dbqFileParam();
int dbqEditSaveRun(int run);
void dbqClearState();
void dbqReset(DbQuery* query);
DbView* dbqViewSwap(DbView** slot);
void* dbqValueData(void* cell);
// A local date and time packed as the query's file stamp (day, month, year
// - 1980; seconds / 2, minutes, hours), clamped into the packed years 1980 to
// 2107, so that a real file never gets the date 0 ("made by this command").
void dbqPackDate(int year, int month, int day, int hour, int minute, int second, uint16_t* date, uint16_t* time);

// ---- File
enum : int { DBQ_LOAD_MODEL = 0, DBQ_LOAD_RUN = 1, DBQ_LOAD_EDIT = 2, DBQ_LOAD_QUICK = 3 };
int dbqLoad(int kind);
int dbqSave(int status);
// dbqSave of a query that runs next, in two steps: dbqSaveStart writes the
// query file's new contents and sends them on to the medium while the run
// goes on; dbqSaveFinish (at the latest when the command ends; at once when
// nothing is pending) waits for them and puts them in the file's place, or
// sets dbqNotWritten. The file keeps its old contents until then.
int dbqSaveStart();
int dbqSaveFinish();
typedef int (*DbqPut)(const char* line);
int dbqFieldLine(const char* text, int item, DbqPut put);
int dbqTextLines(const char* text, DbqPut put);
extern FileRec* dbqLineFile;
int dbqPutFile(const char* line);
int dbqPutPrinter(const char* line);
// Set by dbqSave and dbqSaveFinish: 1 when an accepted query could not be
// written back.
extern int dbqNotWritten;

// ---- Criteria language
// The parse position of the last failure (inside the caller's text).
extern const char* dbqErrorPos;
int dbqParse(DbQuery* query, const char* text);
DbFieldCrit* dbqParseField(const char* text, int item);
int dbqFieldIndex();
void dbqNodesFree(DbCritNode** list);
void dbqFieldsFree(DbFieldCrit** list);
// The criteria keywords (1248 to 1251) as loaded for the compiles.
const char* dbqKeyword(int number);

// ---- Editor
// The views call the field editor through vwQueryFieldEdit, with the place
// (DbqePlace, db/views/vwentry.h) of the field being edited.
int dbqEdit();
int dbqeFieldEdit(int item, int lastKey, const DbqePlace* place);
char* dbqeDisplayText(DbView* view, int item, int width);
int dbqeStatus(int a, int b);
void dbqeStore();
int dbqeCheck(DbQuery* query);
int dbqePrintHeader();
// The listing's head (1108 and the path, 1109 with the file's stamp when the
// file existed, 1110 with now, an empty line) and the field lines, through put.
int dbqeListingLines(DbqPut put);
// The data-entry action of the key that ended a criterion's edit on item
// (table: the current repeating table, or null).
int dbqeKeyAction(int key, const DbViewTable* table, int item);
int dbqeWriteFile();
// The full-screen editor's rectangle in the work area (1-based, inclusive).
void dbqeTextRect(int top, int bottom, int left, int right, int out[4]);
// While a query is edited: the criterion of item i (null none), and where the
// last compile error lies (line 0: in a field criterion).
const char* dbqeItemText(int item);
extern int dbqeErrLine, dbqeErrCol;
