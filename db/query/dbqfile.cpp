// The query file: plain text, one line per field criterion (keyword of message
// 1100, the field's name, the criterion) and then the criteria text. The
// loader accepts more than the writer makes (any case of the keyword, LF or
// CR LF, a final Ctrl-Z); every line the writer makes reads back. A field line
// longer than the reading window is refused with 2103, never read past.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "db/query/dbquery.h"
#include "lang/expr/eval.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"
#include "print/base/job.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/update.h"
#include "db/views/dbfield.h"

FileRec* dbqLineFile;
int dbqNotWritten;

namespace {

char dbqLineBuf[DBQ_BUF];

bool blankClass(unsigned char c) { return c == ' ' || c == '\t'; }

// Everything of the open file, read in windows of the buffer's size. 0 after
// a read error.
int readAll(FileRec* f, std::vector<char>* out) {
  char window[DBQ_BUF - 1];
  for (;;) {
    const int ok = fileRead(static_cast<long>(sizeof window), window, f);
    const int32_t status = fileStatus;
    const long got = fileCount > 0 ? fileCount : 0;
    if (!ok && status != FST_END) return 0;
    if (status != FST_OK && status != FST_END) return 0;
    out->insert(out->end(), window, window + got);
    if (got < static_cast<long>(sizeof window) || status == FST_END) return 1;
  }
}

void closeFile() {
  if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
}

int failLoad(int message) {
  if (message) msgError(message);
  closeFile();
  dbqReset(&dbQuery);
  return 0;
}

}  // namespace

// Layout of a query file (text, lines end with CR LF or LF):
//   keyword blank name blank criterion      one line per field criterion
//   criteria text lines                      from the first other line to the end
int dbqLoad(int kind) {
  dbqNotWritten = 0;
  if (!fileExistsPlain(&dbqFile)) {
    msgError(DBQ_MISSING);
    return 0;
  }
  int opened = 0;
  if (kind == DBQ_LOAD_EDIT || kind == DBQ_LOAD_QUICK) opened = fileOpen(&dbqFile, FM_RW_READERS);
  if (!opened && kind != DBQ_LOAD_EDIT) opened = fileOpen(&dbqFile, FM_READ_SHARED);
  if (!opened) {
    msgError(kind == DBQ_LOAD_EDIT ? DBQ_IN_USE : DBQ_CANNOT_OPEN);
    return 0;
  }
  std::vector<char> data;
  if (!readAll(&dbqFile, &data) || data.empty()) return failLoad(DBQ_BAD_FILE);
  char keyword[64];
  keyword[0] = 0;
  msgGetText(DBQ_KW_LINE, keyword, sizeof keyword);
  const size_t kwLen = std::strlen(keyword);
  dbqReset(&dbQuery);
  std::memset(&dbQuery, 0, sizeof dbQuery);
  dbqKeyword(DBQ_SECOND_COND);  // the criteria keywords, fresh for the compiles
  const char* p = data.data();
  const char* end = p + data.size();
  DbFieldCrit** tail = &dbQuery.dq_fields;
  for (;;) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    if (p >= end) break;
    // A field-criterion line: the keyword in any case and one blank.
    bool isField = kwLen && static_cast<size_t>(end - p) > kwLen && p[kwLen] == ' ';
    for (size_t i = 0; isField && i < kwLen; ++i)
      isField = langUpper(static_cast<unsigned char>(p[i])) == langUpper(static_cast<unsigned char>(keyword[i]));
    if (!isField) break;
    const char* q = p + kwLen;
    while (q < end && blankClass(static_cast<unsigned char>(*q))) ++q;
    const char* lineEnd = q;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n' && *lineEnd != 26) ++lineEnd;
    // The reading window holds one whole line at most.
    if (lineEnd - p >= DBQ_BUF - 1) return failLoad(DBQ_BAD_FILE);
    char line[DBQ_BUF];
    const size_t n = static_cast<size_t>(lineEnd - q);
    std::memcpy(line, q, n);
    line[n] = 0;
    const bool eof = lineEnd < end && *lineEnd == 26;
    p = lineEnd;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    if (eof) p = end;
    const char* after = dbScanFieldName(line);
    const int item = after ? dbqFieldIndex() : -1;
    if (item < 0) {
      if (kind == DBQ_LOAD_QUICK) continue;
      msgErrorf("%s %s", msgGetText(DBQ_NO_FIELD, nullptr), line[0] && after ? tokText : line);
      return failLoad(0);
    }
    if (*after == ' ') ++after;
    DbFieldCrit* fc = nullptr;
    if (kind == DBQ_LOAD_RUN) {
      fc = dbqParseField(after, item);
      if (!fc) {
        msgEvalError();
        return failLoad(0);
      }
    } else {
      fc = static_cast<DbFieldCrit*>(memAllocZero(sizeof(DbFieldCrit)));
      if (fc) fc->fc_text = memStrDup(after);
      if (!fc || !fc->fc_text) {
        memFree(&fc);
        return failLoad(DBQ_BAD_FILE);
      }
      fc->fc_item = static_cast<int16_t>(item);
    }
    *tail = fc;
    tail = &fc->fc_next;
  }
  if (p < end) {
    // The criteria text: LF and CR LF become "~", a lone CR stays, a final
    // Ctrl-Z goes.
    const size_t size = static_cast<size_t>(end - p);
    char* text = static_cast<char*>(memAlloc(size + 1));
    if (!text) return failLoad(0);
    size_t k = 0;
    for (const char* s = p; s < end; ++s) {
      if (*s == 26 && s + 1 == end) break;
      if (*s == '\r' && s + 1 < end && s[1] == '\n') {
        text[k++] = '~';
        ++s;
      } else if (*s == '\n') {
        text[k++] = '~';
      } else {
        text[k++] = *s;
      }
    }
    text[k] = 0;
    dbQuery.dq_text = text;
    if (kind == DBQ_LOAD_RUN && !dbqParse(&dbQuery, dbQuery.dq_text)) {
      msgEvalError();
      return failLoad(0);
    }
  }
  if (dbqFile.mode == FM_READ_SHARED) fileCloseKept(&dbqFile, 0);
  return 1;
}

int dbqFieldLine(const char* text, int item, DbqPut put) {
  const char* name = dbCurView && dbViewOps.itemName ? dbViewOps.itemName(dbCurView, item) : nullptr;
  char format[128];
  format[0] = 0;
  msgGetText(DBQ_FIELD_LINE, format, sizeof format);
  // The format takes one "%s": the name goes in by hand, so that no other
  // conversion in a changed message text can read past the arguments.
  std::string line;
  const char* s = std::strstr(format, "%s");
  if (s) {
    line.assign(format, static_cast<size_t>(s - format));
    line += name ? name : "";
    line += s + 2;
  } else {
    line = format;
  }
  line += text ? text : "";
  std::snprintf(dbqLineBuf, sizeof dbqLineBuf, "%s", line.c_str());
  return put(dbqLineBuf);
}

int dbqTextLines(const char* text, DbqPut put) {
  if (!text) return 1;
  const char* p = text;
  while (*p) {
    const char* e = std::strchr(p, '~');
    const size_t n = e ? static_cast<size_t>(e - p) : std::strlen(p);
    std::string piece(p, n);
    if (!put(piece.c_str())) return 0;
    if (!e) break;
    p = e + 1;
  }
  return 1;
}

int dbqPutFile(const char* line) { return dbqLineFile && fileWriteLine(line, dbqLineFile) ? 1 : 0; }

int dbqPutPrinter(const char* line) {
  if (!prTextOut(line)) return 0;
  return prTextOut("\r\n");
}

namespace {
// A save whose file is written and on its way to the medium: the rename
// that puts it in place waits for dbqSaveFinish.
bool savePending;

// The query into the work file beside the query file; 1 when written.
int writeWork() {
  std::memset(&dbqFileCopy, 0, sizeof dbqFileCopy);
  dbqFileCopy.handle = -1;
  if (!updOpen(&dbqFile, &dbqFileCopy, dbqBackupRule, UPD_REWRITE)) return 0;
  dbqLineFile = &dbqFileCopy;
  int ok = 1;
  for (DbFieldCrit* f = dbQuery.dq_fields; ok && f; f = f->fc_next) ok = dbqFieldLine(f->fc_text, f->fc_item, dbqPutFile);
  if (ok) ok = dbqTextLines(dbQuery.dq_text, dbqPutFile);
  dbqLineFile = nullptr;
  if (!ok) updAbandon(&dbqFile, &dbqFileCopy, dbqBackupRule);
  return ok;
}

// The query file closed after its rewrite: written says whether the new
// contents took its place.
int saveEnd(int written) {
  if (!written) dbqNotWritten = 1;
  const int closed = (dbqFile.flags & FILE_OPEN) ? fileClose(&dbqFile) : 1;
  return written ? closed : 0;
}
}  // namespace

int dbqSave(int status) {
  dbqSaveFinish();
  dbqNotWritten = 0;
  if (!(dbqFile.flags & FILE_OPEN)) {
    // Opened only for reading (or not at all): nothing can be written back.
    dbqNotWritten = dbQuery.dq_fields || dbQuery.dq_text ? 1 : 0;
    return status;
  }
  if (dbQuery.dq_fields || dbQuery.dq_text)
    return saveEnd(writeWork() && updCommit(&dbqFile, &dbqFileCopy, dbqBackupRule));
  if (dbqFile.flags & FILE_OPEN) fileClose(&dbqFile);
  return fileDelete(&dbqFile);
}

int dbqSaveStart() {
  dbqSaveFinish();
  if (!(dbqFile.flags & FILE_OPEN) || (!dbQuery.dq_fields && !dbQuery.dq_text)) return dbqSave(1);
  dbqNotWritten = 0;
  if (!writeWork()) return saveEnd(0);
  savePending = true;
  updCommitStart(&dbqFileCopy);
  return 1;
}

int dbqSaveFinish() {
  if (!savePending) return 1;
  savePending = false;
  return saveEnd(updCommitFinish(&dbqFile, &dbqFileCopy, dbqBackupRule));
}
