// The cross-tabulation command and its definition file. The file is a chain
// of records: a 16-bit length L, a tag and L - 1 data bytes, each record with
// the length word after it within 6144 bytes. The reader bounds every record
// by what the file holds and checks stored code before it is turned back into
// text or kept for a run; anything it cannot place makes the file damaged (2103).
#include "db/transfer/dbxtab.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbunparse.h"
#include "db/storage/db.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/dbfield.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"

XtabDef xtabDef;
FileRec xtabFile;

namespace {

const char kExtRule[] = "=dfw";
const char kBackupRule[] = "=bfw";
const char kVersion[4] = {'4', '.', '0', '0'};
enum : long { XTAB_FILE_MAX = 64L << 20 };  // larger files are not definitions anyone wrote
enum : int { PE_SYNTAX = 4 };  // the compiler's syntax error

void copyText(char* to, const char* from, size_t size) {
  size_t n = from ? strnlen(from, size - 1) : 0;
  std::memcpy(to, from ? from : "", n);
  std::memset(to + n, 0, size - n);
}

void freeRow(XtabRow& r) {
  memFree(&r.xr_code);
  memFree(&r.xr_cells);
  r.xr_codeLen = 0;
  r.xr_cellCap = 0;
}

void freeCol(XtabColumn& c) {
  memFree(&c.xc_code);
  c.xc_codeLen = 0;
}

// ---- Reading

struct Reader {
  int forEdit;
  int rowCap = 0, colCap = 0;  // entries the count records announced
  int lastTag = 0;             // XT_ROW or XT_COLUMN while a code record may follow
};

// The code of a row or column entry: checked, then kept compiled (run) or as
// its source text with the terminator (editing). 0 or a message number.
int takeCode(const Reader& rd, const uint8_t* data, size_t n, uint8_t** code, uint16_t* len) {
  if (!calcCodeCheck(data, n)) return XTM_DAMAGED;
  const uint8_t* from = data;
  size_t size = n;
  if (rd.forEdit) {
    if (!dbUnparseExpr(data, n)) return XTM_DAMAGED;
    from = reinterpret_cast<const uint8_t*>(dbUnparseBuf);
    size = std::strlen(dbUnparseBuf) + 1;
  }
  if (size > 0xFFFF) return XTM_DAMAGED;
  uint8_t* copy = static_cast<uint8_t*>(memAlloc(size));
  if (!copy) return XTM_NO_MEMORY;
  std::memcpy(copy, from, size);
  memFree(code);
  *code = copy;
  *len = static_cast<uint16_t>(size);
  return 0;
}

// The item of the current view that a column's field name gives; an empty
// name takes the first item of the view's first file outside the tables.
int resolveColumnField(const char* name) {
  DbView* v = dbCurView;
  if (!v) return -1;
  if (!name[0]) {
    for (int i = 0; i < v->vw_nitems; ++i) {
      const DbViewItem& it = v->vw_items[i];
      if (!(it.vi_flags & DB_ITEM_COLUMN) && it.vi_fileslot == 0) return i;
    }
    return -1;
  }
  DbFieldRef* refs = nullptr;
  const int n = dbParseFieldRefs(name, &refs, 0);
  int item = -1;
  if (n > 0 && refs && refs[0].view == v) item = refs[0].item;
  memFree(&refs);
  return item;
}

int allocEntries(int tag, int count) {
  if (tag == XT_ROWS) {
    for (int i = 0; i < xtabDef.nrows; ++i) freeRow(xtabDef.rows[i]);
    memFree(&xtabDef.rows);
    xtabDef.nrows = xtabDef.rowCap = 0;
    xtabDef.rows = static_cast<XtabRow*>(memAllocZero(sizeof(XtabRow) * static_cast<size_t>(count + 1)));
    if (!xtabDef.rows) return 0;
    xtabDef.rowCap = static_cast<uint16_t>(count + 1);
  } else {
    for (int i = 0; i < xtabDef.ncols; ++i) freeCol(xtabDef.cols[i]);
    memFree(&xtabDef.cols);
    xtabDef.ncols = xtabDef.colCap = 0;
    xtabDef.cols = static_cast<XtabColumn*>(memAllocZero(sizeof(XtabColumn) * static_cast<size_t>(count + 1)));
    if (!xtabDef.cols) return 0;
    xtabDef.colCap = static_cast<uint16_t>(count + 1);
  }
  return 1;
}

// One record: tag and data. 0, a message number, or -2 when the message
// (with its argument) was shown here.
int takeRecord(Reader& rd, int tag, const uint8_t* data, size_t n) {
  switch (tag) {
    case XT_ROWS:
    case XT_COLUMNS: {
      if (n < 2) return XTM_DAMAGED;
      const int count = memGetShort(data) & 0xFFFF;
      if (!allocEntries(tag, count)) return XTM_NO_MEMORY;
      (tag == XT_ROWS ? rd.rowCap : rd.colCap) = count;
      rd.lastTag = 0;
      return 0;
    }
    case XT_ROW: {
      if (n != DB_ST_XTABA || xtabDef.nrows >= rd.rowCap) return XTM_DAMAGED;
      uint8_t image[DB_ST_XTABA];
      std::memcpy(image, data, sizeof image);
      DbStXtabA st{};
      dbStXtabA(&st, image, 1);
      XtabRow& r = xtabDef.rows[xtabDef.nrows++];
      std::memcpy(r.xr_name, st.t0, XTAB_NAME);
      r.xr_name[XTAB_NAME - 1] = 0;
      r.xr_other = st.b21;
      r.xr_codeLen = 0;  // the code record says how long the code is
      r.xr_code = nullptr;
      rd.lastTag = XT_ROW;
      return 0;
    }
    case XT_COLUMN: {
      if (n != DB_ST_XTABB || xtabDef.ncols >= rd.colCap) return XTM_DAMAGED;
      uint8_t image[DB_ST_XTABB];
      std::memcpy(image, data, sizeof image);
      DbStXtabB st{};
      dbStXtabB(&st, image, 1);
      XtabColumn& c = xtabDef.cols[xtabDef.ncols++];
      std::memcpy(c.xc_name, st.t0, XTAB_NAME);
      c.xc_name[XTAB_NAME - 1] = 0;
      c.xc_op = st.b21;
      std::memcpy(c.xc_field, st.t22, XTAB_NAME);
      c.xc_field[XTAB_NAME - 1] = 0;
      c.xc_flags = st.b43;
      c.xc_codeLen = 0;
      c.xc_code = nullptr;
      c.xc_item = -1;
      rd.lastTag = XT_COLUMN;
      if (!rd.forEdit && c.xc_op != XTAB_OP_NONE) {
        c.xc_item = static_cast<int16_t>(resolveColumnField(c.xc_field));
        if (c.xc_item < 0) {
          errorWith(XTM_COLUMN_FIELD, c.xc_field);
          return -2;
        }
      }
      return 0;
    }
    case XT_ROW_CODE:
      if (rd.lastTag != XT_ROW) return XTM_DAMAGED;
      rd.lastTag = 0;
      return takeCode(rd, data, n, &xtabDef.rows[xtabDef.nrows - 1].xr_code,
                      &xtabDef.rows[xtabDef.nrows - 1].xr_codeLen);
    case XT_COLUMN_CODE:
      if (rd.lastTag != XT_COLUMN) return XTM_DAMAGED;
      rd.lastTag = 0;
      return takeCode(rd, data, n, &xtabDef.cols[xtabDef.ncols - 1].xc_code,
                      &xtabDef.cols[xtabDef.ncols - 1].xc_codeLen);
    case XT_ROW_FIELD:
    case XT_COLUMN_FIELD:
    case XT_HEADING:
    case XT_VALUE_FIELD: {
      char* to = tag == XT_ROW_FIELD ? xtabDef.rowField
                 : tag == XT_COLUMN_FIELD ? xtabDef.colField
                 : tag == XT_HEADING ? xtabDef.heading
                                     : xtabDef.valueField;
      const size_t k = strnlen(reinterpret_cast<const char*>(data), n < XTAB_FIELD_TEXT - 1 ? n : XTAB_FIELD_TEXT - 1);
      std::memcpy(to, data, k);
      std::memset(to + k, 0, XTAB_FIELD_TEXT - k);
      return 0;
    }
    case XT_OPTIONS:
      std::memset(xtabDef.options, 0, sizeof xtabDef.options);
      std::memcpy(xtabDef.options, data, n < 4 ? n : 4);
      return 0;
    default:
      return XTM_DAMAGED;
  }
}

int writeOut(FileRec* f, const void* data, long n) { return fileWrite(n, data, f) && fileCount == n; }

// One record: its length word, tag and data.
int putRecord(FileRec* f, int tag, const void* data, size_t n) {
  if (n + 1 > 0xFFFF || n + 3 + 2 > XTAB_RECORD_MAX) return 0;
  uint8_t head[3];
  memPutShort(head, static_cast<int>(n + 1));
  head[2] = static_cast<uint8_t>(tag);
  if (!writeOut(f, head, 3)) return 0;
  return n == 0 || writeOut(f, data, static_cast<long>(n));
}

int putText(FileRec* f, int tag, const char* text) { return putRecord(f, tag, text, std::strlen(text) + 1); }

int putShort(FileRec* f, int tag, int value) {
  uint8_t b[2];
  memPutShort(b, value);
  return putRecord(f, tag, b, 2);
}

// The code record of a condition text: compiled as it is stored.
int putCode(FileRec* f, int tag, const uint8_t* text, uint16_t len) {
  if (!text || !len) return 1;
  std::string source(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), len));
  const int n = xtabCompile(source.c_str());
  if (n <= 0) return 0;
  std::vector<uint8_t> code(calcCodeBuf, calcCodeBuf + n);
  return putRecord(f, tag, code.data(), code.size());
}

int rowUsed(const XtabRow& r) { return r.xr_name[0] || r.xr_other || r.xr_codeLen; }
int colUsed(const XtabColumn& c) { return c.xc_name[0] || c.xc_op || c.xc_flags || c.xc_codeLen; }

int writeRecords(FileRec* f, int nrows, int ncols) {
  if (!putRecord(f, XT_VERSION, kVersion, 4) || !putShort(f, XT_ROWS, nrows) || !putShort(f, XT_COLUMNS, ncols) ||
      !putRecord(f, XT_OPTIONS, xtabDef.options, 4) || !putText(f, XT_COLUMN_FIELD, xtabDef.colField) ||
      !putText(f, XT_ROW_FIELD, xtabDef.rowField) || !putText(f, XT_HEADING, xtabDef.heading) ||
      !putText(f, XT_VALUE_FIELD, xtabDef.valueField))
    return 0;
  for (int i = 0; i < nrows; ++i) {
    const XtabRow& r = xtabDef.rows[i];
    DbStXtabA st{};
    std::memcpy(st.t0, r.xr_name, XTAB_NAME);
    st.t0[XTAB_NAME - 1] = 0;
    st.b21 = r.xr_other;
    st.word = static_cast<int16_t>(r.xr_code ? r.xr_codeLen : 0);
    uint8_t image[DB_ST_XTABA] = {};
    dbStXtabA(&st, image, 0);
    if (!putRecord(f, XT_ROW, image, sizeof image)) return 0;
    if (r.xr_code && r.xr_codeLen && !putCode(f, XT_ROW_CODE, r.xr_code, r.xr_codeLen)) return 0;
  }
  for (int i = 0; i < ncols; ++i) {
    const XtabColumn& c = xtabDef.cols[i];
    DbStXtabB st{};
    std::memcpy(st.t0, c.xc_name, XTAB_NAME);
    st.t0[XTAB_NAME - 1] = 0;
    st.b21 = c.xc_op;
    std::memcpy(st.t22, c.xc_field, XTAB_NAME);
    st.t22[XTAB_NAME - 1] = 0;
    st.b43 = c.xc_flags;
    st.word = static_cast<int16_t>(c.xc_code ? c.xc_codeLen : 0);
    uint8_t image[DB_ST_XTABB] = {};
    dbStXtabB(&st, image, 0);
    if (!putRecord(f, XT_COLUMN, image, sizeof image)) return 0;
    if (c.xc_code && c.xc_codeLen && !putCode(f, XT_COLUMN_CODE, c.xc_code, c.xc_codeLen)) return 0;
  }
  return putRecord(f, XT_END, nullptr, 0);
}

}  // namespace

// ---- Entries

void xtabFree() {
  for (int i = 0; i < xtabDef.rowCap; ++i) freeRow(xtabDef.rows[i]);
  for (int i = 0; i < xtabDef.colCap; ++i) freeCol(xtabDef.cols[i]);
  memFree(&xtabDef.rows);
  memFree(&xtabDef.cols);
  xtabDef.nrows = xtabDef.ncols = 0;
  xtabDef.rowCap = xtabDef.colCap = 0;
}

namespace {
// Makes entry index of a table of the definition (its entries, capacity and
// count) usable: the capacity grows to at least twice the present one (a run
// adds its automatic entries one by one), at most what a 16-bit count holds,
// and the count takes in index. 0 when out of range or out of memory.
template <class T>
int tableGrow(int index, T*& items, uint16_t& cap, uint16_t& count) {
  if (index < 0 || index > 0xFFFE) return 0;
  if (index >= cap) {
    const size_t want =
        std::min<size_t>(std::max<size_t>({static_cast<size_t>(index) + 1, size_t{cap} * 2, 10}), 0xFFFF);
    auto* grown = static_cast<T*>(memAllocZero(sizeof(T) * want));
    if (!grown) return 0;
    if (items) std::memcpy(grown, items, sizeof(T) * cap);
    memFree(&items);
    items = grown;
    cap = static_cast<uint16_t>(want);
  }
  if (index >= count) count = static_cast<uint16_t>(index + 1);
  return 1;
}
}  // namespace

int xtabRowsGrow(int index) { return tableGrow(index, xtabDef.rows, xtabDef.rowCap, xtabDef.nrows); }

int xtabColsGrow(int index) { return tableGrow(index, xtabDef.cols, xtabDef.colCap, xtabDef.ncols); }

void (*xtabFieldSeen)(const char* name) = nullptr;

namespace {
// The field-name hook of a condition's compile, telling xtabFieldSeen of
// every name taken as a field.
int fieldTokenHook() {
  const int r = dbFieldTokenHook();
  if (r == 1 && tokType == DB_TOKEN_FIELD && xtabFieldSeen) xtabFieldSeen(tokText);
  return r;
}
}  // namespace

int xtabCompile(const char* text) {
  int (*savedHook)() = tokHook;
  const int savedMode = tokHookMode, savedField = dbFieldTokenMode, savedLayout = parseLayout;
  // Stored code keeps its layout marks, so that it turns back into the text typed.
  parseLayout = 1;
  tokHook = fieldTokenHook;
  tokHookMode = 3;
  dbFieldTokenMode = 1;
  calcLastError = 0;
  int n = text && *text ? parseExprCompile(text) : 0;
  if (n > 0 && parseResult != 1) {
    n = 0;
    if (!calcLastError) calcLastError = PE_SYNTAX;
  }
  tokHook = savedHook;
  tokHookMode = savedMode;
  dbFieldTokenMode = savedField;
  parseLayout = savedLayout;
  return n;
}

// ---- The file

int xtabReadImage(const uint8_t* data, size_t size, int forEdit) {
  xtabFree();
  std::memset(xtabDef.options, 0, sizeof xtabDef.options);
  xtabDef.rowField[0] = xtabDef.colField[0] = xtabDef.valueField[0] = 0;
  // The first 9 bytes: the version record and the next record's length.
  if (size < 9 || data[2] != XT_VERSION || data[3] != '4') return -1;
  if ((memGetShort(data) & 0xFFFF) != 5) return XTM_DAMAGED;
  Reader rd;
  rd.forEdit = forEdit;
  size_t at = 7;
  size_t len = memGetShort(data + at) & 0xFFFF;
  at += 2;
  while (len > 1) {
    // Tag, data and the next length word in one piece.
    if (len + 2 > XTAB_RECORD_MAX || at + len + 2 > size) return XTM_DAMAGED;
    const int r = takeRecord(rd, data[at], data + at + 1, len - 1);
    if (r) return r;
    at += len;
    len = memGetShort(data + at) & 0xFFFF;
    at += 2;
  }
  if (len == 0) return XTM_DAMAGED;  // no end record
  return 0;
}

int xtabRead(int forEdit) {
  xtabDef.created = 0;
  if (!fileExistsPlain(&xtabFile)) {
    if (!forEdit) {
      msgError(XTM_OPEN_RUN);
      return 0;
    }
    if (!fileCreate(&xtabFile)) {
      msgError(XTM_CREATE);
      return 0;
    }
    xtabDef.created = 1;
    xtabFree();
    if (!xtabRowsGrow(0) || !xtabColsGrow(0)) {
      msgError(XTM_NO_MEMORY);
      xtabFree();
      return 0;
    }
    xtabDef.nrows = xtabDef.ncols = 1;
    return 1;
  }
  if (!fileOpen(&xtabFile, forEdit ? FM_RW_READERS : FM_READ_SHARED)) {
    msgError(forEdit ? XTM_OPEN_EDIT : XTM_OPEN_RUN);
    return 0;
  }
  int r = 0;
  const long size = fileSeekEnd(&xtabFile);
  std::vector<uint8_t> image;
  if (size < 0 || size > XTAB_FILE_MAX) {
    r = XTM_DAMAGED;
  } else {
    image.resize(static_cast<size_t>(size));
    if (size > 0 && (!fileReadAt(0, size, image.data(), &xtabFile) || fileCount != size)) r = XTM_DAMAGED;
  }
  if (!r) r = xtabReadImage(image.data(), image.size(), forEdit);
  if (r) {
    if (r > 0) msgError(r);
    // A file that is no definition says nothing itself; a run says why it stops.
    if (r < 0 && r != -2 && !forEdit) msgError(XTM_OPEN_RUN);
    xtabFree();
    fileClose(&xtabFile);
    return 0;
  }
  if (!forEdit) fileCloseKept(&xtabFile, 0);
  return 1;
}

int xtabWrite() {
  int nrows = 0, ncols = 0;
  for (int i = 0; i < xtabDef.nrows; ++i)
    if (rowUsed(xtabDef.rows[i])) nrows = i + 1;
  for (int i = 0; i < xtabDef.ncols; ++i)
    if (colUsed(xtabDef.cols[i])) ncols = i + 1;
  if (!nrows && xtabDef.options[0] != 1) {
    msgError(XTM_NOTHING);
    return 0;
  }
  if (!(xtabFile.flags & FILE_OPEN) &&
      !(fileExistsPlain(&xtabFile) ? fileOpen(&xtabFile, FM_RW_READERS) : fileCreate(&xtabFile))) {
    msgError(XTM_WRITE);
    return 0;
  }
  FileRec work{};
  work.handle = -1;
  if (!updOpen(&xtabFile, &work, kBackupRule, UPD_REWRITE)) return 0;
  if (!writeRecords(&work, nrows, ncols)) {
    updAbandon(&xtabFile, &work, kBackupRule);
    msgError(XTM_WRITE);
    return 0;
  }
  if (!updCommit(&xtabFile, &work, kBackupRule)) {
    msgError(XTM_WRITE);
    return 0;
  }
  xtabDef.created = 0;
  return 1;
}

// ---- The command

int xtabCommand(int) {
  xtabFree();
  const int sub = cmdCursor ? *cmdCursor++ : -1;
  std::memset(&xtabFile, 0, sizeof xtabFile);
  xtabFile.handle = -1;
  if (!prmFileName(kExtRule, &xtabFile) || !xtabFile.path[0]) {
    msgError(XTM_BAD_NAME);
    return 0;
  }
  switch (sub) {
    case 1:
      if (dbHandleCurrent() != 0) return 0;
      return xtabRun();
    case 2:
      return fileDelete(&xtabFile);
    case 0:
    case 3:
      break;
    default:
      return 0;
  }
  if (dbHandleCurrent() != 0) return 0;
  const int exists = fileExistsPlain(&xtabFile);
  if (sub == 0 && exists) {
    msgError(XTM_EXISTS);
    return 0;
  }
  if (sub == 3 && !exists) {
    char name[FILE_PATH_MAX];
    errorWith(XTM_NO_FILE, fileGetName(name, &xtabFile));
    return 0;
  }
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, &xtabFile);
  copyText(xtabDef.stem, stem, sizeof xtabDef.stem);
  copyText(xtabDef.heading, stem, sizeof xtabDef.heading);
  scrCursorPush(1);
  const int read = xtabRead(1);
  int saved = 0;
  if (read) saved = xtabEdit();
  if (xtabFile.flags & FILE_OPEN) fileClose(&xtabFile);
  if ((!read || !saved) && xtabDef.created) fileDelete(&xtabFile);
  xtabDef.created = 0;
  xtabFree();
  scrCursorPop();
  superRepaint = 1;
  return saved;
}
