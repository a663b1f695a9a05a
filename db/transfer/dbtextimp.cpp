// Text import: a file of values (between commas, between blanks, or in
// fixed-width columns) is walked byte by byte; each value goes into the next
// listed field of an empty new record of the view's database, and a record
// is stored when every listed field has a value or its line says it ends.
// A record left pending at the end of the data is stored when it holds any
// value, so a last line without a line end is never lost.
#include "db/transfer/dbtextimp.h"

#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/values/number.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"

int16_t dbImportReceiving;

namespace {

enum : int { CR = 13, LF = 10, END_MARK = 26, END = -1 };
enum : int { OUTSIDE, QUOTED, UNQUOTED };

struct TextImport {
  int kind;
  FileRec src;
  int srcOpen;
  uint8_t* block;
  long blockLen, blockAt;
  int atEnd;          // nothing more to read
  char* value;
  int valueCap, valueLen;
  int state;          // OUTSIDE, QUOTED, UNQUOTED (delimited kinds)
  DbFieldRef* list;
  int count;
  int32_t* widths;    // fixed width: one per listed field
  int index;          // the listed field the next value goes to
  int skipLine;
  int endRecord;
  int pending;        // values stored into the record being built
  long completions;   // records completed (stored or not)
  int32_t stored;
  int duplicates;
  int stop;           // a write failed or the user stopped: the walk ends
  int failed;         // a write failed
  DbHandle* h;
  DbView* view;
  DbViewSave save;
  int saved;
  int heldHere;
  char progress[80];
};

TextImport X;

int isLineEnd(int c) { return c == CR || c == LF; }

// The next byte of the source; END at the end of the data or a read error.
int nextByte() {
  if (X.blockAt >= X.blockLen) {
    if (X.atEnd) return END;
    X.blockAt = 0;
    const int ok = fileRead(DB_IMPORT_BLOCK, X.block, &X.src);
    X.blockLen = fileCount > 0 ? fileCount : 0;
    if (!ok || X.blockLen < DB_IMPORT_BLOCK) X.atEnd = 1;
    if (X.blockLen == 0) return END;
  }
  return X.block[X.blockAt++];
}

void valueAdd(int c) {
  if (X.valueLen < X.valueCap) X.value[X.valueLen++] = static_cast<char>(c);
}

void showCount(long n) {
  if (X.progress[0]) msgInfof(X.progress, n);
}

// Appends the record buffer as a new record without showing a failure: 0,
// or the storage's message number.
int storeQuiet(DbHandle* h) {
  DbHdrAccess a;
  dbHdrCtxInit(h, &a);
  int r = 0;
  if (a.lockNeeded) r = dbHdrRead(h, &a);
  if (r == 0) r = dbRecStore(h, &a, 1);
  dbHdrRelease(&a);
  return r;
}

void recordWrite() {
  DbRecBuf* b = X.h->curBuf;
  b->live = 1;
  // A new record: it takes a pending position until the store numbers it.
  --X.h->pendingLow;
  b->recNumber = X.h->pendingLow;
  dbCalcFieldsUpdate(X.view, 1);
  const int r = storeQuiet(X.h);
  X.h->pendingLow = 0;
  if (r == 0) {
    ++X.stored;
    if (X.stored % DB_IMPORT_PROGRESS_EVERY == 0) showCount(X.stored);
  } else if (r == DBM_KIT_KEY_TAKEN ||
             (dbRecKeyRefused && ctGlobalContext && ctGlobalContext->error == CTE_PRESENT)) {
    X.duplicates = 1;
  } else {
    msgError(DBM_WRITE);
    X.stop = 1;
    X.failed = 1;
  }
}

// The record is complete: it is written and the buffer becomes an empty new
// record. at is the byte that ended it (END at the end of the data).
void recordComplete(int at) {
  recordWrite();
  ++X.completions;
  X.endRecord = 0;
  X.pending = 0;
  X.index = 0;
  if (at != END && !isLineEnd(at)) X.skipLine = 1;
  X.view->vw_flags = static_cast<uint16_t>(X.view->vw_flags & ~DB_VIEW_MODIFIED);
  if (X.view->vw_filemarks) X.view->vw_filemarks[0] = static_cast<uint8_t>(X.view->vw_filemarks[0] & ~DB_FILE_MODIFIED);
  dbRecBufClear(X.h);
  if (!X.stop && dbCheckAbort()) X.stop = 1;
}

// One value into its field of the record buffer, by the field's type.
void fieldStore(int item, char* text, int len) {
  DbHandle* fh = nullptr;
  int f = -1;
  if (!dbItemFileField(X.view, item, &fh, &f) || f < 0 || f >= X.h->fileState->fieldCount) return;
  const DbFieldDef& d = X.h->fields[f];
  DbRecBuf* b = X.h->curBuf;
  uint8_t* out = b->data + d.offset;
  uint8_t* state = &b->states[f];
  if (len == 0) {
    *state = DB_V_EMPTY;
    return;
  }
  double number = 0;
  switch (d.type) {
    case DB_T_AUTONUM:
      return;  // the database's counter numbers these
    case DB_T_NUMBER:
      number = mathParseNumber(text);
      std::memcpy(out, &number, 8);
      *state = DB_V_NUMBER;
      return;
    case DB_T_DATE:
      if (std::strcmp(text, "00/00/00") == 0) {
        *state = DB_V_EMPTY;
      } else if (calcParseDateNumeric(text)) {
        number = static_cast<double>(calcDateToSerial());
        std::memcpy(out, &number, 8);
        *state = DB_V_NUMBER;
      } else {
        std::memset(out, 0, 8);
        out[0] = 22;
        *state = DB_V_ERROR;
      }
      return;
    case DB_T_TIME:
      if (calcParseTime(text)) {
        number = calcTimeToDayFraction();
        std::memcpy(out, &number, 8);
        *state = DB_V_NUMBER;
      } else {
        std::memset(out, 0, 8);
        out[0] = 23;
        *state = DB_V_ERROR;
      }
      return;
    default:
      break;
  }
  if (len > X.view->vw_items[item].vi_width) {
    vwSetItemValue(X.view, item, text, DB_V_TEXT);
    return;
  }
  const int n = len < d.length ? len : d.length;
  std::memset(out, 0, static_cast<size_t>(d.length));
  std::memcpy(out, text, static_cast<size_t>(n));
  *state = DB_V_TEXT;
}

// Closes the value at hand and stores it into the next listed field; at is
// the byte that ended it.
void valueStore(int at) {
  X.value[X.valueLen] = 0;
  if (X.kind == DB_IMPORT_FIXED)
    while (X.valueLen > 0 && X.value[X.valueLen - 1] == ' ') X.value[--X.valueLen] = 0;
  const int item = X.list[X.index].item;
  ++X.index;
  if (item >= 0) fieldStore(item, X.value, X.valueLen);
  X.pending = 1;
  X.valueLen = 0;
  if (X.index >= X.count || X.endRecord) recordComplete(at);
}

void walkFixed() {
  int prev = END;
  int lineEnded = 0;  // the last line end completed a record
  for (int c = nextByte(); c != END && c != END_MARK && !X.stop; prev = c, c = nextByte()) {
    if (X.skipLine) {
      if (c == LF) X.skipLine = 0;
      continue;
    }
    if (isLineEnd(c)) {
      if (c == LF && prev == CR && lineEnded) {
        lineEnded = 0;
        continue;
      }
      X.endRecord = 1;
      valueStore(c);
      lineEnded = 1;
      continue;
    }
    lineEnded = 0;
    // A full column is stored first; a record it completes skips the line.
    const long before = X.completions;
    while (!X.stop && X.valueLen >= X.widths[X.index] && X.completions == before) valueStore(c);
    if (X.completions != before || X.stop) continue;
    valueAdd(c);
  }
}

void walkDelimited() {
  const int comma = X.kind == DB_IMPORT_COMMA;
  int prev = END;
  for (int c = nextByte(); c != END && c != END_MARK && !X.stop; prev = c, c = nextByte()) {
    if (X.state == OUTSIDE) {
      if (X.skipLine) {
        if (isLineEnd(c)) X.skipLine = 0;
        continue;
      }
      if (c == '"') {
        X.state = QUOTED;
        X.valueLen = 0;
        continue;
      }
      if (c >= '!' && c <= '~') {
        X.state = UNQUOTED;
        X.valueLen = 0;
        // The byte is the value's first; a comma ends it at once (",,").
      } else {
        if (isLineEnd(c) && prev == ',') {
          X.valueLen = 0;
          if (!comma) X.endRecord = 1;
          valueStore(c);
        } else if (!comma && isLineEnd(c) && X.pending) {
          // A blank-separated line ends its record also after a trailing blank.
          recordComplete(c);
        }
        continue;
      }
    }
    if (X.state == QUOTED) {
      if (c == '"') {
        // The byte after the closing quote is the value's separator; a
        // second quote there is one quote of the value ("" inside quotes).
        const int sep = nextByte();
        if (sep == '"') {
          valueAdd(c);
          continue;
        }
        X.state = OUTSIDE;
        if (sep == END || sep == END_MARK) {
          X.endRecord = 1;
          valueStore(END);
          return;
        }
        if (!comma && isLineEnd(sep)) X.endRecord = 1;
        valueStore(sep);
        c = sep;
      } else if (!comma && isLineEnd(c)) {
        // A quote left open in a blank-separated line ends at the line end.
        X.state = OUTSIDE;
        X.endRecord = 1;
        valueStore(c);
      } else {
        valueAdd(c);
      }
      continue;
    }
    // Unquoted.
    if (isLineEnd(c) || (comma && c == ',') || (!comma && c == ' ')) {
      X.state = OUTSIDE;
      if (!comma && isLineEnd(c)) X.endRecord = 1;
      valueStore(c);
    } else {
      valueAdd(c);
    }
  }
}

// At the end of the data: the value in progress and the record it belongs
// to are stored when the record holds anything.
void walkEnd() {
  if (X.stop) return;
  const int inValue = X.kind == DB_IMPORT_FIXED ? X.valueLen > 0 : X.state != OUTSIDE;
  if (inValue && (X.valueLen > 0 || X.pending)) {
    X.endRecord = 1;
    valueStore(END);
  } else if (X.pending) {
    recordComplete(END);
  }
}

// The field list: every listed item a database field of the view's first
// file, or -1 (a column skipped). 0 or a message number.
int fieldsRead(const char* text) {
  if (!text || !text[0] || !dbScanFieldName(text)) return DBM_IMPORT_NO_FIELD;
  const uint8_t* at = cmdCursor;
  X.count = dbParseFieldList(nullptr, &X.list, 0, 0, 1, 1);
  cmdCursor = at;
  if (X.count <= 0 || !X.list) return DBM_IMPORT_NO_FIELD;
  for (int i = 0; i < X.count; ++i) {
    const DbFieldRef& r = X.list[i];
    if (r.item < 0) continue;
    DbHandle* fh = nullptr;
    int f = -1;
    if (r.view != X.view || !dbItemFileField(X.view, r.item, &fh, &f) || !fh ||
        fh->fileState != X.h->fileState)
      return DBM_IMPORT_NOT_FIELD;
  }
  return 0;
}

int importOpen() {
  X.saved = vwSavePos(X.view, &X.save);
  if (!X.saved) return DBM_IMPORT_MEMORY;
  char name[CMD_TEXT_BUF];
  const char* s = prmText();
  nstrncpy(name, s ? s : "", sizeof name - 1);
  char fields[CMD_TEXT_BUF];
  s = prmText();
  nstrncpy(fields, s ? s : "", sizeof fields - 1);
  X.src.handle = -1;
  if (!name[0] || !fileBuildName(name, dbImportReceiving ? FOLDER_AS_TYPED : FOLDER_DATA, nullptr, &X.src))
    return DBM_IMPORT_NAME;
  if (!fileOpen(&X.src, FM_READ)) return DBM_IMPORT_OPEN;
  X.srcOpen = 1;
  if (const int m = fieldsRead(fields)) return m;
  X.block = static_cast<uint8_t*>(memAlloc(DB_IMPORT_BLOCK));
  X.valueCap = dbFieldCap > 255 ? dbFieldCap : 255;
  X.value = static_cast<char*>(memAlloc(static_cast<size_t>(X.valueCap) + 1));
  if (!X.block || !X.value) return DBM_IMPORT_MEMORY;
  if (X.kind == DB_IMPORT_FIXED) {
    X.widths = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * static_cast<size_t>(X.count)));
    if (!X.widths) return DBM_IMPORT_MEMORY;
    for (int i = 0; i < X.count; ++i) {
      const int item = X.list[i].item;
      if (item < 0) continue;
      X.widths[i] = vwTypeIsText(vwItemType(X.view, item)) ? vwItemSize(X.view, item) : X.view->vw_items[item].vi_width;
      if (X.widths[i] < 0) X.widths[i] = 0;
    }
  }
  vwWriteRecord(X.view);
  dbViewBlank(X.view);
  dbRecBufClear(X.h);
  return 0;
}

void importRun() {
  const char* fmt = msgGetText(DBM_IMPORT_PROGRESS, nullptr);
  nstrncpy(X.progress, fmt ? fmt : "", sizeof X.progress - 1);
  showCount(1);
  X.heldHere = dbLockFileIfFree(X.h);
  // A kit database takes the records in one kit transaction, committed at
  // the end or on a stop (what went over stays), rolled back on a failure.
  void* tx = dbKitBulkBegin(X.h);
  if (X.kind == DB_IMPORT_FIXED)
    walkFixed();
  else
    walkDelimited();
  walkEnd();
  if (const int m = dbKitBulkEnd(X.h, tx, !X.failed)) {
    msgError(m);
    X.stop = 1;
  }
  if (X.heldHere) dbUnlockFile(X.h);
  if (X.duplicates) msgError(DBM_IMPORT_DUPLICATES);
}

void importEnd(int opened) {
  if (X.srcOpen) fileClose(&X.src);
  memFree(&X.block);
  memFree(&X.value);
  memFree(&X.widths);
  memFree(&X.list);
  if (opened && X.view->vw_order.kind != DB_ORDER_SELECTION) {
    X.view->vw_order.count = X.h->fileState->recCount;
    if (X.view->vw_flags & DB_VIEW_SHARED) vwSyncSameFile();
  }
  if (X.saved) vwRestorePos(X.view, &X.save);
}

}  // namespace

int dbTextImport(int kind) {
  if (dbHandleCurrent()) return 0;
  DbView* view = dbCurView;
  if (view->vw_nfiles > 1) {
    msgError(DBM_IMPORT_FILES);
    return 0;
  }
  X = TextImport{};
  X.kind = kind;
  X.view = view;
  X.h = view->vw_files[0];
  const int m = importOpen();
  if (m) msgError(m);
  else importRun();
  const int ok = !m && !X.stop;
  const int wasEmpty = view->vw_order.count == 0;
  importEnd(!m);
  if (!m && X.stored > 0) {
    // The new records show at once in every window of the database.
    if (wasEmpty) dbRecRefresh(view, 0);
    superRepaint = 1;
  }
  X.view = nullptr;
  X.h = nullptr;
  return ok;
}
