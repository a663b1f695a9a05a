// Send and receive. The send composes an export or cross-tabulation command
// line from the module's keywords, runs it into "stem.iff", moves the file
// into the temporary folder, hands it over and leaves for the target module.
// The receive reads a handed-over file of blank-separated values: a new
// database of one field per column (typed from the values) with its standard
// view, or the existing database of the file's stem, then the text import.
// Names that go into command lines are quoted with inner quotes doubled.
#include "db/transfer/dbsend.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/sys.h"
#include "db/commands/dbprecom.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/transfer/dbexport.h"
#include "db/transfer/dbimport.h"
#include "db/transfer/dbtextimp.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/super.h"

namespace {

// A command line of at most DB_SEND_LINE_MAX characters, built word by word;
// any word that does not fit marks it too long.
struct Line {
  char text[DB_SEND_LINE_MAX + 2] = "";
  int tooLong = 0;
  void word(const char* w) {
    const size_t used = std::strlen(text);
    if (used + (used ? 1 : 0) + std::strlen(w) > DB_SEND_LINE_MAX) {
      tooLong = 1;
      return;
    }
    if (used) std::strcat(text, " ");
    std::strcat(text, w);
  }
  void message(int number) {
    const char* w = msgGetText(number, nullptr);
    word(w ? w : "");
  }
  void quoted(const char* t) {
    char q[DB_SEND_LINE_MAX + 2] = "";
    if (strAppendQuoted(q, t, sizeof q - 1)) {
      tooLong = 1;
      return;
    }
    word(q);
  }
};

// Copies the file at from to to (an existing empty file) when a rename
// cannot move it there; 1 when done, from removed.
int moveFile(const char* from, const char* to) {
  if (sysRename(from, to) == 0) return 1;
  FileRec in{}, out{};
  in.handle = out.handle = -1;
  if (!fileBuildName(from, FOLDER_AS_TYPED, nullptr, &in) || !fileOpen(&in, FM_READ)) return 0;
  int ok = fileBuildName(to, FOLDER_AS_TYPED, nullptr, &out) && fileOpen(&out, FM_RW_EXCL);
  char buf[4096];
  while (ok) {
    const int read = fileRead(sizeof buf, buf, &in);
    const long n = fileCount > 0 ? fileCount : 0;
    if (n > 0 && !fileWrite(n, buf, &out)) ok = 0;
    if (!read || n < static_cast<long>(sizeof buf)) break;
  }
  fileClose(&in);
  if (out.flags & FILE_OPEN) fileClose(&out);
  if (ok) sysRemove(from);
  return ok;
}

// Runs a compiled command line of the database module; the handler's answer.
int runCompiled(const char* line, int sending, int target) {
  uint8_t code[SUPER_LINE];
  // Compiling moves the command cursor: this command's stream goes on after.
  const uint8_t* kept = cmdCursor;
  const int n = superUp.cmdCompile ? superUp.cmdCompile(line, code, sizeof code) : 0;
  if (n <= 0) {
    cmdCursor = kept;
    return 0;
  }
  cmdCursor = code + 1;
  int r = 0;
  if (sending) {
    dbExportSendFlag = 1;
    if (code[0] == 29) {
      r = dbExport(target);
    } else if (DbCommandFn fn = dbCommandHandler(code[0])) {
      fn(code[0]);
      r = 1;
    }
    dbExportSendFlag = 0;
  } else if (code[0] == 30) {
    dbImportReceiving = 1;
    r = dbImport(30);
    dbImportReceiving = 0;
  }
  cmdCursor = kept;
  return r;
}

}  // namespace

int dbSend(int) {
  if (dbHandleCurrent()) return 0;
  DbView* view = dbCurView;
  const int crossTab = byteNext();
  char stem[FILE_PATH_MAX];
  dbNameStem(stem, view->vw_name[0] ? view->vw_name : view->vw_files[0]->fileState->stem);
  FileRec iff{};
  iff.handle = -1;
  char iffPath[FILE_PATH_MAX];
  if (!stem[0] || !fileBuildName(stem, FOLDER_HOME, "=iff", &iff)) return 0;
  fileGetPath(iffPath, &iff);
  Line line;
  int target = 0;
  if (crossTab) {
    char def[CMD_TEXT_BUF];
    nstrncpy(def, prmText(), sizeof def - 1);
    line.message(DBM_SEND_XTAB_RUN);
    line.quoted(def);
    line.message(DBM_SEND_XTAB_TEXT);
    target = byteNext();
    line.quoted(iffPath);
  } else {
    target = byteNext();
    const int variant = target == 2 || target == 4 ? byteNext() : 0;
    const int records = byteNext();
    char fields[CMD_TEXT_BUF];
    nstrncpy(fields, prmText(), sizeof fields - 1);
    line.message(variant ? DBM_SEND_EXPORT_QUOTED : DBM_SEND_EXPORT_FIXED);
    line.message(records ? DBM_SEND_RECORDS : DBM_SEND_FIELDS);
    line.quoted(fields);
    line.message(DBM_SEND_TO);
    char name[FILE_PATH_MAX + 8];
    std::snprintf(name, sizeof name, "%s.iff", stem);
    line.quoted(name);
  }
  if (line.tooLong) {
    msgError(DBM_SEND_TOO_LONG);
    return 0;
  }
  // The rest of this command's stream: the start text and the exit code.
  const int ran = runCompiled(line.text, 1, target);
  if (!ran || !fileExistsPlain(&iff)) return 0;
  char handed[FILE_PATH_MAX];
  if (!superHandFileNew(".iff", handed, sizeof handed)) {
    sysRemove(iffPath);
    return 0;
  }
  if (!moveFile(iffPath, handed)) {
    superHandSet(HAND_FILE, nullptr);
    sysRemove(handed);
    sysRemove(iffPath);
    msgError(DBM_NO_MEMORY);
    return 0;
  }
  char start[CMD_TEXT_BUF];
  nstrncpy(start, prmText(), sizeof start - 1);
  if (start[0]) superHandAddLine(start);
  // The leave handler reads the exit code and, while sending, nothing more.
  const int16_t mode = sysSendMode;
  sysSendMode = 1;
  dbModuleLeave();
  sysSendMode = mode;
  superExitCode = static_cast<int16_t>(target);
  return 1;
}

// ---- Receive

namespace {

struct RecvColumn {
  int32_t width;
  int32_t type;  // DB_T_TEXT or DB_T_NUMBER
};

struct Receive {
  FileRec src, data, viewFile;
  char srcPath[FILE_PATH_MAX];
  RecvColumn* cols;
  int ncols;
  DbHandle* h;
  DbView* view;
  int dataMade;
};

// The values of one line: a quoted value runs to the next quote or the line
// end, any other to the next blank. fn gets each value's index, length and
// whether it was quoted; it answers 0 to stop.
template <class Fn>
void lineValues(const char* p, Fn fn) {
  for (int i = 0;; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return;
    int len = 0, quoted = 0;
    if (*p == '"') {
      quoted = 1;
      const char* end = std::strchr(p + 1, '"');
      len = static_cast<int>(end ? end - p - 1 : static_cast<long>(std::strlen(p + 1)));
      p = end ? end + 1 : p + 1 + len;
    } else {
      while (p[len] && p[len] != ' ' && p[len] != '\t') ++len;
      p += len;
    }
    if (!fn(i, len, quoted)) return;
  }
}

// The column table from the received file: 0 or a message number.
int recvScan(Receive* r) {
  if (!fileOpen(&r->src, FM_READ)) return DBM_RECV_OPEN;
  int msg = 0;
  if (!fileSeqOpen(&r->src)) msg = DBM_RECV_OPEN;
  int first = 1;
  while (!msg) {
    const char* line = fileSeqNext();
    if (!line) {
      if (fileStatus != FST_END && fileStatus != 0) msg = DBM_RECV_READ;
      break;
    }
    if (first) {
      int n = 0;
      lineValues(line, [&](int, int, int) { return ++n <= DB_RECV_COLUMNS_MAX; });
      if (n > DB_RECV_COLUMNS_MAX) {
        msg = DBM_RECV_COLUMNS;
        break;
      }
      if (n == 0) continue;  // the first line with values fixes the columns
      r->ncols = n;
      r->cols = static_cast<RecvColumn*>(memAllocZero(sizeof(RecvColumn) * static_cast<size_t>(n)));
      if (!r->cols) {
        msg = DBM_NO_MEMORY;
        break;
      }
      lineValues(line, [&](int i, int len, int quoted) {
        r->cols[i] = quoted ? RecvColumn{len, DB_T_TEXT} : RecvColumn{8, DB_T_NUMBER};
        return 1;
      });
      first = 0;
      continue;
    }
    lineValues(line, [&](int i, int len, int quoted) {
      if (i >= r->ncols) return 0;
      RecvColumn& c = r->cols[i];
      if (c.type != DB_T_TEXT) return 1;  // a number column keeps its width
      if (quoted && len > c.width) c.width = len;
      if (!quoted && c.width == 0) c = RecvColumn{8, DB_T_NUMBER};
      return 1;
    });
  }
  fileClose(&r->src);
  if (!msg && r->ncols == 0) msg = DBM_RECV_READ;
  for (int i = 0; !msg && i < r->ncols; ++i) {
    RecvColumn& c = r->cols[i];
    if (c.width == 0) c.width = 1;
    if (c.width > DB_FIELD_LENGTH_MAX) msg = DBM_BAD_DEF;
  }
  return msg;
}

// The new database's handle and field definitions: 0 or a message number.
int recvCreate(Receive* r) {
  char path[FILE_PATH_MAX];
  fileGetPath(path, &r->data);
  r->h = dbHandleCreate(path, DB_STORE_OWN, 0);
  if (!r->h) return DBM_NO_MEMORY;
  DbHandle* h = r->h;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(r->ncols)));
  if (!h->fields) return DBM_NO_MEMORY;
  long length = 4;
  for (int i = 0; i < r->ncols; ++i) {
    DbFieldDef& d = h->fields[i];
    d.type = static_cast<uint8_t>(r->cols[i].type);
    d.length = static_cast<int16_t>(r->cols[i].width);
    std::snprintf(d.name, sizeof d.name, "F%03d", i + 1);
    length += d.length;
  }
  if (length + r->ncols > DB_DATA_MAX) return DBM_BAD_DEF;
  h->recLength = static_cast<uint16_t>(length + r->ncols);
  h->fileState->fieldCount = static_cast<int16_t>(r->ncols);
  if (!fileCreate(&h->fileState->dataFile)) return DBM_RECV_CREATE;
  r->dataMade = 1;
  if (!dbDefReread(h, FM_RW_SHARED, nullptr)) return -1;  // shown by the storage
  return 0;
}

// The import line of message 1311 compiled and run on the current view.
int recvImport(Receive* r, int count) {
  char quoted[FILE_PATH_MAX * 2 + 4] = "";
  char line[DB_SEND_LINE_MAX * 2 + 2];
  const char* fmt = msgGetText(DBM_RECV_LINE, nullptr);
  if (strAppendQuoted(quoted, r->srcPath, sizeof quoted) || !fmt ||
      std::snprintf(line, sizeof line, fmt, quoted, count) > DB_SEND_LINE_MAX) {
    msgError(DBM_SEND_TOO_LONG);
    return 0;
  }
  return runCompiled(line, 0, 0);
}

}  // namespace

int dbReceive(const char* passed) {
  DbView* cur = dbCurView;
  const uint8_t* kept = cmdCursor;
  scrClearRows(uiPromptRow(), uiPromptRow());
  Receive r{};
  r.src.handle = r.data.handle = r.viewFile.handle = -1;
  char stem[FILE_PATH_MAX];
  if (!passed || !fileBuildName(passed, FOLDER_AS_TYPED, nullptr, &r.src)) {
    msgError(DBM_RECV_NAME);
    return 0;
  }
  fileGetPath(r.srcPath, &r.src);
  dbNameStem(stem, r.srcPath);
  if (!stem[0] || !fileBuildName(stem, FOLDER_DATA, "=db", &r.data) ||
      !fileBuildName(stem, FOLDER_DATA, "=vws", &r.viewFile)) {
    msgError(DBM_RECV_NAME);
    return 0;
  }
  FileRec probe = r.data;
  const int exists = fileExistsPlain(&probe);
  int msg = 0;
  r.view = vwAlloc(cur);
  if (!r.view) msg = DBM_NO_MEMORY;
  int viewMade = 0;
  if (!msg) fileGetPath(r.view->vw_name, &r.viewFile);
  if (!msg && exists) {
    // A view read here never runs its procedure.
    r.view->vw_flags = static_cast<uint16_t>(r.view->vw_flags | DB_VIEW_DEFCOPY);
    if (!vwReadFile(r.view, nullptr, 0)) msg = -1;
    r.view->vw_flags = static_cast<uint16_t>(r.view->vw_flags & ~DB_VIEW_DEFCOPY);
    r.view->vw_procname[0] = 0;
    cmdCursor = kept;
  } else if (!msg) {
    FileRec vprobe = r.viewFile;
    if (fileExistsPlain(&vprobe)) msg = DBM_EXPORT_EXISTS;
    if (!msg) msg = recvScan(&r);
    if (!msg) msg = recvCreate(&r);
    if (!msg && !vwBuildStandard(r.view, r.h, &r.viewFile, r.h->cipher)) msg = -1;
    if (!msg) {
      r.view->vw_created = r.view->vw_changed = dbToday();
      if (!vwWriteFile(r.view, nullptr, 0)) msg = -1;
      else viewMade = 1;
    }
  }
  if (!msg && !vwSetCurrent(r.view)) msg = DBM_NO_MEMORY;
  if (!msg && !recvImport(&r, exists ? r.view->vw_nitems : r.ncols)) msg = -1;
  cmdCursor = kept;
  memFree(&r.cols);
  if (msg > 0) msgError(msg);
  if (msg) {
    if (r.view) {
      if (dbCurView == r.view) {
        if (cur) {
          vwSetCurrent(cur);
        } else {
          dbCurView = nullptr;
          dbCurHandle = nullptr;
        }
      }
      DbViewWindow* w = r.view->vw_window;
      vwSetWindow(r.view, nullptr);
      if (w) {
        if (cur && !cur->vw_window)
          cur->vw_window = w;
        else
          windowFree(w);
      }
      vwFree(r.view);
    }
    // A database made here goes with its view file; an existing one stays.
    if (r.h) {
      if (r.dataMade)
        dbHandleDiscard(r.h);
      else
        dbHandleClose(r.h);
      memFree(&r.h);
    }
    if (viewMade) fileDelete(&r.viewFile);
    return 0;
  }
  if (r.h) {
    dbHandleClose(r.h);
    memFree(&r.h);
  }
  DbView* v = r.view;
  v->vw_order.count = v->vw_files[0]->fileState->recCount;
  dbRecRefresh(v, 1);
  dbRepaintWindows(v, 1, 1);
  superHandFileDone(r.srcPath, 1);
  return 1;
}
