// Small services of the database module around its open databases (see
// dbhelp.h). Names of views and databases are compared without regard to
// case; "no such file" is slot 128. The start-up actions take the hand-over
// of the module switch once and free everything they took.
#include "db/storage/dbhelp.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/fti.h"
#include "supervisor/base/handover.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

char dbProgressFmt[40];
char* dbStartProcName;
char* dbStartCommand;

enum : int {
  DB_MODULE = 3,                // the database module's number
  DB_EXIT_LEAVE = 100,          // exit codes that end the program
  DB_EXIT_ALL = 255,
  CALC_ERR_NO_DATABASE = 45,    // evaluation error: no database in the current window
  DB_PROGRESS_EVERY = 64,
  DB_REPLY_YES = 1,
};

// ---- Names

// The last component of a path, and its length without the extension.
static const char* dbBase(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') b = p + 1;
  return b;
}
static size_t dbStemLength(const char* base) {
  const char* dot = std::strrchr(base, '.');
  return dot && dot != base ? static_cast<size_t>(dot - base) : std::strlen(base);
}

// The view's name without folder (and without extension when stem is set) equals text.
static int dbViewNameIs(const DbView* v, const char* text, int stem) {
  const char* base = dbBase(v->vw_name);
  size_t n = stem ? dbStemLength(base) : std::strlen(base);
  return std::strlen(text) == n && strCompareNoCaseN(base, text, static_cast<int>(n)) == 0;
}

DbView* dbViewFindByName(const char* text) {
  for (DbView* v = dbViewList; v && text; v = v->vw_next)
    if (dbViewNameIs(v, text, 1)) return v;
  return nullptr;
}

DbView* dbViewFindByFileName(const char* text) {
  for (DbView* v = dbViewList; v && text; v = v->vw_next)
    if (dbViewNameIs(v, text, 0)) return v;
  return nullptr;
}

// The typed name built as a file name (folder choice 3, no extension rule):
// its name with extension, or its stem.
static char* dbTypedName(char* buf, const char* typed, int stem) {
  FileRec f{};
  f.handle = -1;
  buf[0] = 0;
  if (typed && fileBuildName(typed, FOLDER_AS_TYPED, nullptr, &f)) {
    if (stem)
      fileGetStem(buf, &f);
    else
      fileGetName(buf, &f);
  }
  return buf;
}

char* dbNameWithExt(char* buf, const char* typed) { return dbTypedName(buf, typed, 0); }
char* dbNameStem(char* buf, const char* typed) { return dbTypedName(buf, typed, 1); }

int dbItemFileField(DbView* view, int item, DbHandle** handle, int* field) {
  if (!view || !view->vw_items || item < 0 || item >= view->vw_nitems) return 0;
  const DbViewItem& it = view->vw_items[item];
  if (!(it.vi_flags & DB_ITEM_IS_FIELD) || it.vi_fileslot >= view->vw_nfiles || !view->vw_files) return 0;
  *handle = view->vw_files[it.vi_fileslot];
  *field = it.vi_fieldno;
  return 1;
}

int dbViewFileIndex(const char* text) {
  DbView* v = dbCurView;
  if (!v || !v->vw_files || !text) return DB_NO_SLOT;
  for (int i = v->vw_nfiles - 1; i >= 0; --i) {
    DbHandle* h = v->vw_files[i];
    if (h && h->fileState && strCompareNoCase(h->fileState->stem, text) == 0) return i;
  }
  return DB_NO_SLOT;
}

// ---- Record information

double dbRecordInfo(int kind) {
  if (superModule != DB_MODULE) {
    calcErrNoFunction();
    return 0;
  }
  DbView* v = dbCurView;
  if (!v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0]) {
    calcSetError(CALC_ERR_NO_DATABASE);
    return 0;
  }
  DbHandle* h = v->vw_files[0];
  dbCurHandle = h;
  switch (kind) {
    case 0: return static_cast<double>(v->vw_order.ordinal) + (h->noRecord ? 1 : 0);
    case 1: return v->vw_order.count;
    case 2: return h->noRecord || !h->curBuf ? h->fileState->recCount + 1.0 : h->curBuf->recNumber;
    case 3: return h->fileState->recCount;
    case 4: return h->curBuf && !h->curBuf->live ? 1 : 0;
    default: return 0;
  }
}

// ---- Progress, screen, questions

void dbProgressCount(int32_t n) {
  if (n != 1 && (n <= 0 || n % DB_PROGRESS_EVERY != 0)) return;
  if (!dbProgressFmt[0]) std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
  long total = dbCurView ? dbCurView->vw_order.count : 0;
  // The format is message 38, whose build checks its two long conversions.
  msgInfof(dbProgressFmt, static_cast<long>(n), total);
}

void* dbScreenSave(int top, int left, int bottom, int right) {
  CellRect r = {static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
  int size = scrSaveSize(&r);
  void* buf = size > 0 ? memAlloc(static_cast<size_t>(size)) : nullptr;
  if (buf) scrSave(buf, &r);
  return buf;
}

int dbAskProceed(int number, const char* name) {
  char form[SUPER_LINE], text[SUPER_LINE];
  msgGetText(number, form, sizeof form);
  const char* at = std::strstr(form, "%s");
  if (at) {
    const char* shown = name ? name : "";
    const char* slash = std::strrchr(shown, '/');
    if (slash) shown = slash + 1;
    int room = 79 - static_cast<int>(std::strlen(form) - 2);
    int len = static_cast<int>(std::strlen(shown));
    const char* cut = "";
    if (len > room && room > 3) {
      shown += len - (room - 3);
      cut = "...";
    }
    std::snprintf(text, sizeof text, "%.*s%s%s%s", static_cast<int>(at - form), form, cut, shown, at + 2);
  } else {
    std::snprintf(text, sizeof text, "%s", form);
  }
  if (askReplyDefault(text) == DB_REPLY_YES) return 1;
  scrClearRows(uiMessageRow(), uiMessageRow());
  return 0;
}

int dbStatusHook(int a, int b) { return dbUp.statusLine(a, b); }

// ---- Leaving and starting

void dbModuleLeave() {
  int code = cmdCursor ? *cmdCursor++ : 0;
  if (code == DB_EXIT_ALL || code == DB_EXIT_LEAVE) code = SUPER_EXIT_END;
  superExitCode = static_cast<int16_t>(code);
  // A module that is sending leaves no procedure behind.
  if (!sysSendMode && cmdCursor) {
    int withProc = *cmdCursor++;
    if (withProc) {
      const char* proc = prmText();
      superHandSet(HAND_PROC, proc && proc[0] ? proc : nullptr);
    }
  }
  dbUp.moduleQuit();
}

int dbRunStartProc(const char* name) {
  if (!name || !name[0]) return 1;
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(name, FOLDER_DATA, "rf3", &f)) return 1;
  char path[FILE_PATH_MAX];
  fileGetPath(path, &f);
  superErrorFlag = 0;
  int ran = superUp.pfRunProcedure(path, ftiOpts.procFlag);
  return ran && !superErrorFlag;
}

// Runs one compiled command line; the rest after a ":" that follows the
// compiled part, or null when none follows or the line does not compile.
static const char* dbRunLine(const char* line) {
  uint8_t code[SUPER_LINE];
  int len = superUp.cmdCompile(line, code, sizeof code);
  if (len <= 0) return nullptr;
  const uint8_t** cursor = superUp.cmdCursor();
  const char* rest = cursor && *cursor ? reinterpret_cast<const char*>(*cursor) : nullptr;
  // The rest lies inside line: checked before it is trusted.
  if (rest && (rest < line || rest > line + std::strlen(line))) rest = nullptr;
  while (rest && *rest == ' ') ++rest;
  rest = rest && *rest == ':' ? rest + 1 : nullptr;
  if (cursor) *cursor = code;
  execCommandStep();
  if (cursor) *cursor = nullptr;  // the compiled bytes lived on this stack
  return rest;
}

void dbStartActions() {
  char* file = superHandTake(HAND_FILE);
  char* proc = superHandTake(HAND_PROC);
  char* lines = nullptr;
  if (dbRunStartProc(dbStartProcName)) {
    if (dbStartCommand && dbStartCommand[0]) {
      char* command = memStrDup(dbStartCommand);
      if (command) dbRunLine(command);
      memFree(&command);
    }
    if (file) dbUp.receiveFile(file);
    if (dbRunStartProc(proc)) {
      lines = superHandTake(HAND_LINES);
      // Each pass runs the first line; the text after its ":" is the next.
      while (lines && !superQuit) {
        const char* rest = dbRunLine(lines);
        if (!rest) break;
        char* next = memStrDup(rest);
        memFree(&lines);
        lines = next;
      }
    }
  }
  memFree(&dbStartProcName);
  memFree(&dbStartCommand);
  memFree(&file);
  memFree(&proc);
  memFree(&lines);
}
