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
#include "db/transfer/dbtrhelp.h"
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

TextImport Imp;

int isLineEnd(int c) { return c == CR || c == LF; }

// The next byte of the source; END at the end of the data or a read error.
int nextByte() {
  if (Imp.blockAt >= Imp.blockLen) {
    if (Imp.atEnd) return END;
    Imp.blockAt = 0;
    const int ok = fileRead(DB_IMPORT_BLOCK, Imp.block, &Imp.src);
    Imp.blockLen = fileCount > 0 ? fileCount : 0;
    if (!ok || Imp.blockLen < DB_IMPORT_BLOCK) Imp.atEnd = 1;
    if (Imp.blockLen == 0) return END;
  }
  return Imp.block[Imp.blockAt++];
}

void valueAdd(int c) {
  if (Imp.valueLen < Imp.valueCap) Imp.value[Imp.valueLen++] = static_cast<char>(c);
}

void showCount(long n) {
  if (Imp.progress[0]) msgInfof(Imp.progress, n);
}

void recordWrite() {
  DbRecBuf* b = Imp.h->curBuf;
  b->live = 1;
  // A new record: it takes a pending position until the store numbers it.
  --Imp.h->pendingLow;
  b->recNumber = Imp.h->pendingLow;
  dbCalcFieldsUpdate(Imp.view, 1);
  const int r = storeQuiet(Imp.h);
  Imp.h->pendingLow = 0;
  if (r == 0) {
    ++Imp.stored;
    if (Imp.stored % DB_IMPORT_PROGRESS_EVERY == 0) showCount(Imp.stored);
  } else if (r == DBM_KIT_KEY_TAKEN ||
             (dbRecKeyRefused && ctGlobalContext && ctGlobalContext->error == CTE_PRESENT)) {
    Imp.duplicates = 1;
  } else {
    msgError(DBM_WRITE);
    Imp.stop = 1;
    Imp.failed = 1;
  }
}

// The record is complete: it is written and the buffer becomes an empty new
// record. at is the byte that ended it (END at the end of the data).
void recordComplete(int at) {
  recordWrite();
  ++Imp.completions;
  Imp.endRecord = 0;
  Imp.pending = 0;
  Imp.index = 0;
  if (at != END && !isLineEnd(at)) Imp.skipLine = 1;
  Imp.view->vw_flags = static_cast<uint16_t>(Imp.view->vw_flags & ~DB_VIEW_MODIFIED);
  if (Imp.view->vw_filemarks) Imp.view->vw_filemarks[0] = static_cast<uint8_t>(Imp.view->vw_filemarks[0] & ~DB_FILE_MODIFIED);
  dbRecBufClear(Imp.h);
  if (!Imp.stop && dbCheckAbort()) Imp.stop = 1;
}

// One value into its field of the record buffer, by the field's type.
void fieldStore(int item, char* text, int len) {
  DbHandle* fh = nullptr;
  int f = -1;
  if (!dbItemFileField(Imp.view, item, &fh, &f) || f < 0 || f >= Imp.h->fileState->fieldCount) return;
  const DbFieldDef& d = Imp.h->fields[f];
  DbRecBuf* b = Imp.h->curBuf;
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
  if (len > Imp.view->vw_items[item].vi_width) {
    vwSetItemValue(Imp.view, item, text, DB_V_TEXT);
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
  Imp.value[Imp.valueLen] = 0;
  if (Imp.kind == DB_IMPORT_FIXED)
    while (Imp.valueLen > 0 && Imp.value[Imp.valueLen - 1] == ' ') Imp.value[--Imp.valueLen] = 0;
  const int item = Imp.list[Imp.index].item;
  ++Imp.index;
  if (item >= 0) fieldStore(item, Imp.value, Imp.valueLen);
  Imp.pending = 1;
  Imp.valueLen = 0;
  if (Imp.index >= Imp.count || Imp.endRecord) recordComplete(at);
}

void walkFixed() {
  int prev = END;
  int lineEnded = 0;  // the last line end completed a record
  for (int c = nextByte(); c != END && c != END_MARK && !Imp.stop; prev = c, c = nextByte()) {
    if (Imp.skipLine) {
      if (c == LF) Imp.skipLine = 0;
      continue;
    }
    if (isLineEnd(c)) {
      if (c == LF && prev == CR && lineEnded) {
        lineEnded = 0;
        continue;
      }
      Imp.endRecord = 1;
      valueStore(c);
      lineEnded = 1;
      continue;
    }
    lineEnded = 0;
    // A full column is stored first; a record it completes skips the line.
    const long before = Imp.completions;
    while (!Imp.stop && Imp.valueLen >= Imp.widths[Imp.index] && Imp.completions == before) valueStore(c);
    if (Imp.completions != before || Imp.stop) continue;
    valueAdd(c);
  }
}

void walkDelimited() {
  const int comma = Imp.kind == DB_IMPORT_COMMA;
  int prev = END;
  for (int c = nextByte(); c != END && c != END_MARK && !Imp.stop; prev = c, c = nextByte()) {
    if (Imp.state == OUTSIDE) {
      if (Imp.skipLine) {
        if (isLineEnd(c)) Imp.skipLine = 0;
        continue;
      }
      if (c == '"') {
        Imp.state = QUOTED;
        Imp.valueLen = 0;
        continue;
      }
      if (c >= '!' && c <= '~') {
        Imp.state = UNQUOTED;
        Imp.valueLen = 0;
        // The byte is the value's first; a comma ends it at once (",,").
      } else {
        if (isLineEnd(c) && prev == ',') {
          Imp.valueLen = 0;
          if (!comma) Imp.endRecord = 1;
          valueStore(c);
        } else if (!comma && isLineEnd(c) && Imp.pending) {
          // A blank-separated line ends its record also after a trailing blank.
          recordComplete(c);
        }
        continue;
      }
    }
    if (Imp.state == QUOTED) {
      if (c == '"') {
        // The byte after the closing quote is the value's separator; a
        // second quote there is one quote of the value ("" inside quotes).
        const int sep = nextByte();
        if (sep == '"') {
          valueAdd(c);
          continue;
        }
        Imp.state = OUTSIDE;
        if (sep == END || sep == END_MARK) {
          Imp.endRecord = 1;
          valueStore(END);
          return;
        }
        if (!comma && isLineEnd(sep)) Imp.endRecord = 1;
        valueStore(sep);
        c = sep;
      } else if (!comma && isLineEnd(c)) {
        // A quote left open in a blank-separated line ends at the line end.
        Imp.state = OUTSIDE;
        Imp.endRecord = 1;
        valueStore(c);
      } else {
        valueAdd(c);
      }
      continue;
    }
    // Unquoted.
    if (isLineEnd(c) || (comma && c == ',') || (!comma && c == ' ')) {
      Imp.state = OUTSIDE;
      if (!comma && isLineEnd(c)) Imp.endRecord = 1;
      valueStore(c);
    } else {
      valueAdd(c);
    }
  }
}

// At the end of the data: the value in progress and the record it belongs
// to are stored when the record holds anything.
void walkEnd() {
  if (Imp.stop) return;
  const int inValue = Imp.kind == DB_IMPORT_FIXED ? Imp.valueLen > 0 : Imp.state != OUTSIDE;
  if (inValue && (Imp.valueLen > 0 || Imp.pending)) {
    Imp.endRecord = 1;
    valueStore(END);
  } else if (Imp.pending) {
    recordComplete(END);
  }
}

// The field list: every listed item a database field of the view's first
// file, or -1 (a column skipped). 0 or a message number.
int fieldsRead(const char* text) {
  if (!text || !text[0] || !dbScanFieldName(text)) return DBM_IMPORT_NO_FIELD;
  const uint8_t* at = cmdCursor;
  Imp.count = dbParseFieldList(nullptr, &Imp.list, 0, 0, 1, 1);
  cmdCursor = at;
  if (Imp.count <= 0 || !Imp.list) return DBM_IMPORT_NO_FIELD;
  for (int i = 0; i < Imp.count; ++i) {
    const DbFieldRef& r = Imp.list[i];
    if (r.item < 0) continue;
    DbHandle* fh = nullptr;
    int f = -1;
    if (r.view != Imp.view || !dbItemFileField(Imp.view, r.item, &fh, &f) || !fh ||
        fh->fileState != Imp.h->fileState)
      return DBM_IMPORT_NOT_FIELD;
  }
  return 0;
}

int importOpen() {
  Imp.saved = vwSavePos(Imp.view, &Imp.save);
  if (!Imp.saved) return DBM_IMPORT_MEMORY;
  char name[CMD_TEXT_BUF];
  const char* s = prmText();
  nstrncpy(name, s ? s : "", sizeof name - 1);
  char fields[CMD_TEXT_BUF];
  s = prmText();
  nstrncpy(fields, s ? s : "", sizeof fields - 1);
  Imp.src.handle = -1;
  if (!name[0] || !fileBuildName(name, dbImportReceiving ? FOLDER_AS_TYPED : FOLDER_DATA, nullptr, &Imp.src))
    return DBM_IMPORT_NAME;
  if (!fileOpen(&Imp.src, FM_READ)) return DBM_IMPORT_OPEN;
  Imp.srcOpen = 1;
  if (const int m = fieldsRead(fields)) return m;
  Imp.block = static_cast<uint8_t*>(memAlloc(DB_IMPORT_BLOCK));
  Imp.valueCap = dbFieldCap > 255 ? dbFieldCap : 255;
  Imp.value = static_cast<char*>(memAlloc(static_cast<size_t>(Imp.valueCap) + 1));
  if (!Imp.block || !Imp.value) return DBM_IMPORT_MEMORY;
  if (Imp.kind == DB_IMPORT_FIXED) {
    Imp.widths = static_cast<int32_t*>(memAllocZero(sizeof(int32_t) * static_cast<size_t>(Imp.count)));
    if (!Imp.widths) return DBM_IMPORT_MEMORY;
    for (int i = 0; i < Imp.count; ++i) {
      const int item = Imp.list[i].item;
      if (item < 0) continue;
      Imp.widths[i] = vwTypeIsText(vwItemType(Imp.view, item)) ? vwItemSize(Imp.view, item) : Imp.view->vw_items[item].vi_width;
      if (Imp.widths[i] < 0) Imp.widths[i] = 0;
    }
  }
  vwWriteRecord(Imp.view);
  dbViewBlank(Imp.view);
  dbRecBufClear(Imp.h);
  return 0;
}

void importRun() {
  const char* fmt = msgGetText(DBM_IMPORT_PROGRESS, nullptr);
  nstrncpy(Imp.progress, fmt ? fmt : "", sizeof Imp.progress - 1);
  showCount(1);
  Imp.heldHere = dbLockFileIfFree(Imp.h);
  // A kit database takes the records in one kit transaction, committed at
  // the end or on a stop (what went over stays), rolled back on a failure.
  void* tx = dbKitBulkBegin(Imp.h);
  if (Imp.kind == DB_IMPORT_FIXED)
    walkFixed();
  else
    walkDelimited();
  walkEnd();
  if (const int m = dbKitBulkEnd(Imp.h, tx, !Imp.failed)) {
    msgError(m);
    Imp.stop = 1;
  }
  if (Imp.heldHere) dbUnlockFile(Imp.h);
  if (Imp.duplicates) msgError(DBM_IMPORT_DUPLICATES);
}

void importEnd(int opened) {
  if (Imp.srcOpen) fileClose(&Imp.src);
  memFree(&Imp.block);
  memFree(&Imp.value);
  memFree(&Imp.widths);
  memFree(&Imp.list);
  if (opened && Imp.view->vw_order.kind != DB_ORDER_SELECTION) {
    Imp.view->vw_order.count = Imp.h->fileState->recCount;
    if (Imp.view->vw_flags & DB_VIEW_SHARED) vwSyncSameFile();
  }
  if (Imp.saved) vwRestorePos(Imp.view, &Imp.save);
}

}  // namespace

int dbTextImport(int kind) {
  if (dbHandleCurrent()) return 0;
  DbView* view = dbCurView;
  if (view->vw_nfiles > 1) {
    msgError(DBM_IMPORT_FILES);
    return 0;
  }
  Imp = TextImport{};
  Imp.kind = kind;
  Imp.view = view;
  Imp.h = view->vw_files[0];
  const int m = importOpen();
  if (m) msgError(m);
  else importRun();
  const int ok = !m && !Imp.stop;
  const int wasEmpty = view->vw_order.count == 0;
  importEnd(!m);
  if (!m && Imp.stored > 0) {
    // The new records show at once in every window of the database.
    if (wasEmpty) dbRecRefresh(view, 0);
    superRepaint = 1;
  }
  Imp.view = nullptr;
  Imp.h = nullptr;
  return ok;
}
