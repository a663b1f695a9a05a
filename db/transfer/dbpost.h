// Posting procedures: a stored definition that carries each record of an open
// transaction view into the matching records of other open views (targets) by
// assignments of compiled expressions, under record locks, optionally
// deleting each posted record, with a report to the printer or a file. The
// definition lives in a procedure file; the check resolves it against the
// open views before it is edited or run.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "db/storage/db.h"
#include "db/views/dbfield.h"

struct DbView;
struct DbViewTable;

enum : int {
  POSTM_NO_MEMORY = 2001,
  POSTM_WRITE = 2009,
  POSTM_NO_DATABASE = 2034,
  POSTM_LOCKED = 2098,
  POSTM_OPEN = 2102,
  POSTM_EXISTS = 2108,
  POSTM_TYPES = 2267,
  POSTM_SKIPPED = 2315,
  POSTM_NO_NAME = 2317,
  POSTM_IN_USE = 2321,
  POSTM_NOT_OPEN = 2326,
  POSTM_NO_FIELD = 2327,
  POSTM_AFTER_NAME = 2328,
  POSTM_NO_KEY = 2329,
  POSTM_TABLE_FIELD = 2330,
  POSTM_OTHER_FIELD = 2331,
  POSTM_NO_TARGETS = 2332,
  POSTM_TARGET_IS_SOURCE = 2333,
  POSTM_NO_ASSIGN = 2334,
  POSTM_KEY_FIELDS = 2335,
  POSTM_DAMAGED = 2336,
  POSTM_MISSING = 2337,
  POSTM_CREATE = 2338,
  POSTM_REPORT_EXISTS = 2339,
  POSTM_KEY_ASSIGN = 2396,
  POSTM_TOO_LONG = 2407,
  POSTM_RECORD = 1114,       // "%s" file, "%ld" position: the record was deleted
  POSTM_TARGET = 1115,       // "%s" file, "%ld" position
  POSTM_TARGET_NONE = 1116,  // "%s" file, "%s" the no-position text
  POSTM_NO_POSITION = 1117,
  POSTM_RECORD_LINE = 1118,  // "%s" lead, "%s" file, "%ld" position
  POSTM_HEADER = 1119,
  POSTM_HEADER_NAME = 1120,  // "%s" the procedure
  POSTM_HEADER_DATE = 1121,  // "%s" date, "%s" time
  POSTM_FOOTER = 1122,
  POSTM_ASSIGN_LINE = 1123,  // "%s" the field
};

enum : int { POST_CHECK_EDIT = 1, POST_CHECK_ACCEPT = 2, POST_CHECK_RUN = 4 };
enum : int { POST_REPORT_NONE = 0, POST_REPORT_PRINTER = 1, POST_REPORT_FILE = 2 };

struct PostAssign {
  char* pa_field;
  int16_t pa_codeLen;
  uint8_t* pa_code;
  PostAssign* pa_next;
  DbView* pa_view;
  int16_t pa_item;
  int16_t pa_ordinal;
};

struct PostTarget {
  char* pt_linkFields;
  char* pt_file;
  char* pt_keyFields;
  PostAssign* pt_assigns;
  PostTarget* pt_next;
  DbFieldRef* pt_linkRefs;
  int16_t pt_linkCount;
  DbFieldRef* pt_keyRefs;
  int16_t pt_keyCount;
  DbHandle* pt_handle;
  DbView* pt_view;
  DbHandle* pt_srcHandle;
  int16_t pt_ownAssign;
  DbKeyDef* pt_keyDef;
  int16_t pt_keyLen;
  DbViewTable* pt_srcTable;
  int16_t pt_ordinal;
  uint8_t* pt_keyBuf;
  // Run time: the target sits after its last match (no record to post).
  int16_t pt_atEnd;
};

struct PostGroup {
  PostGroup* pg_next;
  PostTarget* pg_targets;  // consecutive targets, linked by pt_next
};

struct PostProc {
  char* pp_file;
  int16_t pp_delete;
  int16_t pp_report;
  char* pp_reportFile;
  PostTarget* pp_targets;
  PostGroup* pp_groups;
  DbView* pp_view;
  int16_t pp_assigned;
};

// ---- The file (dbpostfile.cpp)
// A definition from the file's bytes; null with *message 2336 when damaged.
// Stored expression code is checked here: code that fails makes the file damaged.
PostProc* postProcParse(const uint8_t* data, long size);
// Opens the file (FM_READ_SHARED to run, FM_RW_READERS to edit or delete)
// and reads it; null after a message (name in it).
PostProc* postProcRead(FileRec* file, const char* name, unsigned mode);
int postProcCreate(FileRec* file, const char* name);
// Writes proc in place of the file through the safe rewrite; 1 on success.
int postProcWrite(const PostProc* proc, FileRec* file);
void postProcFree(PostProc** proc);

// ---- The command and the check (dbpostchk.cpp)
// Database command 25: a sub-operation byte, then the procedure name.
int postCommand(int command);
int postCommandRun(int subop, const char* name);
int postCheck(PostProc* proc, int mode);
// Shows message n (with text) in the message box; ordinal becomes the
// editor's current option and the run's stop mark.
void postMessage(int ordinal, int n, const char* text);
// The ordinal of the last check message.
extern int postLastOrdinal;

// ---- The run (dbpostrun.cpp)
int postRun(PostProc* proc, const char* name);
// The report's clock: date and time texts (tests fix them).
extern void (*postNowTexts)(char* date, char* time, int size);
// The posting run's stop flag (an ordinal, an error or an abort).
extern int16_t postStop;

// ---- The editor (dbpostedit.cpp)
// Edits proc (null: a new procedure); 1 with the new definition in *proc
// when accepted with F10, else 0 with none.
int postEdit(PostProc** proc);
