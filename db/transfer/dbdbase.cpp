// dBASE import: a dBASE II (version byte 2) or III (3, or 0x83 with a memo
// file) data file becomes a new database of one field per dBASE field, a
// standard view file named after the dBASE file, and its records. The dBASE
// files are only read. The whole header is read and checked before anything
// is made, so a damaged file gives its message and writes nothing; every
// length read from the file is bounded by what the file holds.
#include "db/transfer/dbdbase.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "db/services/dbpaint.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/transfer/dbtrhelp.h"
#include "db/transfer/dbv3view.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "db/views/vwstd.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"

namespace {

// One dBASE field as the header describes it, and the new field it becomes.
struct DbaseField {
  char name[12];
  char letter;
  uint8_t width;     // bytes in the record
  uint8_t decimals;
  uint8_t memo;      // a memo block number: the text comes from the memo file
  uint8_t type;      // the new field's DB_T_*
  int16_t length;    // the new field's length
};

// The state of one import.
struct DbaseImport {
  FileRec src;
  FileRec memo;
  int memoOpen;
  int version;           // 2 or 3 (0x83 counts as 3 with memoFile set)
  int memoFile;          // the file comes with a memo file
  uint32_t recCount;
  long first;            // offset of the first record
  long recLen;           // 1 + the sum of the widths
  int nfields;
  DbaseField fields[DBASE_FIELDS_MAX];
};

// A text parameter comes next (looked at, not taken).
int nextIsText() {
  if (!cmdCursor || !*cmdCursor) return 0;
  const uint8_t* saved = cmdCursor;
  const int kind = prmNext(nullptr, 0, 0);
  cmdCursor = saved;
  return kind == PK_TEXT;
}

// The new field for a dBASE field (type letter, width, the file's memo flag).
void fieldType(DbaseField* f, int memoFile) {
  f->memo = 0;
  switch (f->letter) {
    case 'D': f->type = DB_T_DATE; f->length = 8; break;
    case 'N': f->type = DB_T_NUMBER; f->length = 8; break;
    case 'M':
      // Without a memo file the field is taken as the text it holds.
      f->type = DB_T_TEXT;
      f->memo = static_cast<uint8_t>(memoFile ? 1 : 0);
      f->length = static_cast<int16_t>(memoFile ? static_cast<int>(DBASE_MEMO_MAX) : static_cast<int>(f->width));
      break;
    default: f->type = DB_T_TEXT; f->length = f->width; break;
  }
}

// Reads the header and the field descriptors into x and checks that they
// hold together with each other and with the file's size. 0 or a message.
//
// dBASE III (version 3 or 0x83), little-endian:
//   0  1  version        4  4  record count      8  2  header length
//   10 2  record length  12 20 reserved          32 32 each: descriptors, then 0x0D
//   descriptor: 0 11 name (NUL-padded), 11 1 type letter, 12 4 address,
//               16 1 width, 17 1 decimals, 18 14 reserved
// dBASE II (version 2):
//   0  1  version        1  2  record count      3  3  date
//   6  2  record length  8  16 each: descriptors, then 0x0D; records at 521
//   descriptor: 0 11 name, 11 1 type letter, 12 1 width, 13 2 address, 15 1 decimals
int headerRead(DbaseImport* x) {
  const long size = fileSeekEnd(&x->src);
  if (size < 1) return DBM_DBASE_READ;
  const long want = size < 32 + 32 * (DBASE_FIELDS_MAX + 1) + 1 ? size : 32 + 32 * (DBASE_FIELDS_MAX + 1) + 1;
  std::vector<uint8_t> h(static_cast<size_t>(want));
  if (!filePread(0, want, h.data(), &x->src) || fileCount != want) return DBM_DBASE_READ;
  const long n = want;
  const int v = h[0];
  if (v != 2 && v != 3 && v != 0x83) return DBM_DBASE_VERSION;
  x->version = v == 2 ? 2 : 3;
  x->memoFile = v == 0x83;
  long sum = 0, newLen = 4;
  int ended = 0;
  if (x->version == 3) {
    if (n < 32) return DBM_DBASE_READ;
    x->recCount = memGetULong(&h[4]);
    const long headerLen = memGetUShort(&h[8]);
    x->recLen = memGetUShort(&h[10]);
    long at = 32;
    for (;;) {
      if (at >= n) break;  // the list has no end
      if (h[static_cast<size_t>(at)] == 0x0D) {
        ended = 1;
        break;
      }
      if (x->nfields == DBASE_FIELDS_MAX || at + 32 > n) return DBM_DBASE_READ;
      DbaseField& f = x->fields[x->nfields++];
      std::memcpy(f.name, &h[static_cast<size_t>(at)], 11);
      f.letter = static_cast<char>(h[static_cast<size_t>(at) + 11]);
      f.width = h[static_cast<size_t>(at) + 16];
      f.decimals = h[static_cast<size_t>(at) + 17];
      at += 32;
    }
    if (!ended) return DBM_DBASE_READ;
    if (headerLen < 33 + 32L * x->nfields || headerLen > size) return DBM_DBASE_READ;
    x->first = headerLen;
  } else {
    if (n < 8) return DBM_DBASE_READ;
    x->recCount = memGetUShort(&h[1]);
    x->recLen = memGetUShort(&h[6]);
    long at = 8;
    for (;;) {
      if (at + 11 > n) break;  // the name cannot be read: the list ends there
      if (h[static_cast<size_t>(at)] == 0x0D) {
        ended = 1;
        break;
      }
      if (x->nfields == DBASE_V2_FIELDS_MAX || at + 16 > n) return DBM_DBASE_READ;
      DbaseField& f = x->fields[x->nfields++];
      std::memcpy(f.name, &h[static_cast<size_t>(at)], 11);
      f.letter = static_cast<char>(h[static_cast<size_t>(at) + 11]);
      f.width = h[static_cast<size_t>(at) + 12];
      f.decimals = h[static_cast<size_t>(at) + 15];
      at += 16;
    }
    // The rest of the 32 descriptors' room and the byte after it must be there.
    if (x->nfields < DBASE_V2_FIELDS_MAX && (!ended || size - at < 11 + (DBASE_V2_FIELDS_MAX - x->nfields) * 16 + 1))
      return DBM_DBASE_READ;
    if (!ended && x->nfields < DBASE_V2_FIELDS_MAX) return DBM_DBASE_READ;
    x->first = DBASE_V2_FIRST;
  }
  if (x->nfields == 0) return DBM_DBASE_READ;
  for (int i = 0; i < x->nfields; ++i) {
    DbaseField& f = x->fields[i];
    f.name[11] = 0;
    for (int k = static_cast<int>(std::strlen(f.name)); k > 0 && f.name[k - 1] == ' '; --k) f.name[k - 1] = 0;
    if (f.width == 0) return DBM_DBASE_READ;
    fieldType(&f, x->memoFile);
    sum += f.width;
    newLen += f.length;
    if (newLen > DBASE_RECORD_MAX) return DBM_DBASE_TOO_LONG;
  }
  if (x->recLen != 1 + sum) return DBM_DBASE_READ;
  if (x->first + static_cast<long long>(x->recLen) * x->recCount > size) return DBM_DBASE_READ;
  return 0;
}

// A date field: "YYYYMMDD", empty when positions 2, 4 and 6 are blank; a
// text that is no real date is an invalid value (error 22).
void dateStore(const uint8_t* s, int width, uint8_t* out, uint8_t* state) {
  std::memset(out, 0, 8);
  if (width >= 7 && s[2] == ' ' && s[4] == ' ' && s[6] == ' ') {
    *state = DB_V_EMPTY;
    return;
  }
  int digits[8] = {};
  int ok = width >= 8;
  for (int i = 0; ok && i < 8; ++i) {
    ok = s[i] >= '0' && s[i] <= '9';
    digits[i] = s[i] - '0';
  }
  const int y = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
  const int m = digits[4] * 10 + digits[5];
  const int d = digits[6] * 10 + digits[7];
  static const int days[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  ok = ok && y > 0 && m >= 1 && m <= 12 && d >= 1 && d <= days[m];
  if (ok && m == 2 && d == 29) ok = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (!ok) {
    out[0] = 22;
    *state = DB_V_ERROR;
    return;
  }
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
  const double serial = static_cast<double>(calcDateToSerial());
  std::memcpy(out, &serial, 8);
  *state = DB_V_NUMBER;
}

// A memo field: its block number names where the text starts in the memo
// file; the text ends at 0x1A (or the file's end) and is kept up to 5000
// bytes, CR as '~', LF and soft returns dropped. 0 after message 2010.
int memoStore(DbaseImport* x, const uint8_t* s, int width, char* out, uint8_t* state) {
  char digits[32];
  const int w = width < 31 ? width : 31;
  std::memcpy(digits, s, static_cast<size_t>(w));
  digits[w] = 0;
  unsigned long long block = 0;
  int any = 0;
  for (int i = 0; i < w; ++i) {
    if (digits[i] >= '0' && digits[i] <= '9') {
      block = block * 10 + static_cast<unsigned>(digits[i] - '0');
      any = 1;
      if (block > 0x3FFFFFFFFFFULL) break;
    } else if (digits[i] != ' ' || any) {
      break;
    }
  }
  std::memset(out, 0, DBASE_MEMO_MAX);
  if (block == 0) {
    *state = DB_V_EMPTY;
    return 1;
  }
  long pos = static_cast<long>(block * 512);
  int stored = 0, done = 0;
  uint8_t piece[500];
  while (!done && stored < DBASE_MEMO_MAX) {
    const int ok = filePread(pos, sizeof piece, piece, &x->memo);
    if (!ok && fileStatus != FST_END) {
      msgError(DBM_DBASE_MEMO_READ);
      return 0;
    }
    const int got = fileCount > 0 ? fileCount : 0;
    for (int i = 0; i < got && stored < DBASE_MEMO_MAX; ++i) {
      const uint8_t c = piece[i];
      if (c == 0x1A) {
        done = 1;
        break;
      }
      if (c == 0x0A || c == 0x8D) continue;
      out[stored++] = c == 0x0D ? '~' : static_cast<char>(c);
    }
    if (!ok || got == 0) break;
    pos += got;
  }
  while (stored > 0 && out[stored - 1] == ' ') out[--stored] = 0;
  *state = DB_V_TEXT;
  return 1;
}

// Converts and appends the n records at chunk. 0 after the failure was shown.
int recordsStore(DbaseImport* x, DbHandle* h, const uint8_t* chunk, long n) {
  for (long r = 0; r < n; ++r) {
    const uint8_t* s = chunk + r * x->recLen;
    DbRecBuf* b = dbRecBufClear(h)->curBuf;
    b->live = static_cast<int16_t>(s[0] == ' ' ? 1 : 0);
    ++s;
    for (int j = 0; j < x->nfields; ++j) {
      const DbaseField& f = x->fields[j];
      const DbFieldDef& d = h->fields[j];
      uint8_t* out = b->data + d.offset;
      uint8_t* state = &b->states[j];
      if (f.type == DB_T_DATE) {
        dateStore(s, f.width, out, state);
      } else if (f.memo) {
        if (!memoStore(x, s, f.width, reinterpret_cast<char*>(out), state)) return 0;
      } else if (f.type == DB_T_NUMBER) {
        // A field of blanks is a missing number, kept empty, never a 0.
        int blanks = 0;
        while (blanks < f.width && s[blanks] == ' ') ++blanks;
        if (blanks == f.width) {
          std::memset(out, 0, 8);
          *state = DB_V_EMPTY;
        } else {
          char text[256];
          std::memcpy(text, s, f.width);
          text[f.width] = 0;
          const double value = mathParseNumber(text);
          std::memcpy(out, &value, 8);
          *state = DB_V_NUMBER;
        }
      } else {
        int k = f.width < d.length ? f.width : d.length;
        std::memset(out, 0, static_cast<size_t>(d.length));
        std::memcpy(out, s, static_cast<size_t>(k));
        while (k > 0 && out[k - 1] == ' ') out[--k] = 0;
        *state = DB_V_TEXT;
      }
      s += f.width;
    }
    if (!dbRecWrite(h, 1)) return 0;
  }
  return 1;
}

// The records from the first on, in chunks of whole records of at most 6144
// bytes; a record longer than that is read on its own.
int recordsRead(DbaseImport* x, DbHandle* h) {
  const long per = x->recLen <= DBASE_CHUNK ? DBASE_CHUNK / x->recLen : 1;
  std::vector<uint8_t> chunk(static_cast<size_t>(per * x->recLen));
  long long left = x->recCount;
  long pos = x->first;
  while (left > 0) {
    const long n = left < per ? static_cast<long>(left) : per;
    const long bytes = n * x->recLen;
    if (!filePread(pos, bytes, chunk.data(), &x->src) || fileCount != bytes) {
      msgError(DBM_DBASE_READ);
      return 0;
    }
    if (!recordsStore(x, h, chunk.data(), n)) return 0;
    pos += bytes;
    left -= n;
  }
  return 1;
}

// The file's stem: without folder and extension.
void stemOf(const char* path, char* out, size_t cap) {
  const char* slash = std::strrchr(path, '/');
  nstrncpy(out, slash ? slash + 1 : path, cap - 1);
  if (char* dot = std::strrchr(out, '.')) *dot = 0;
}

}  // namespace

int dbDbaseImport() {
  static DbaseImport x;
  std::memset(&x, 0, sizeof x);
  x.src.handle = x.memo.handle = -1;
  char path[FILE_PATH_MAX], stem[FILE_PATH_MAX];
  if (!nextIsText() || !prmFileName("=dbf", &x.src) || (stemOf(fileGetPath(path, &x.src), stem, sizeof stem), !stem[0])) {
    msgBadCommand();
    return 0;
  }
  // The optional name of the new database and its storage.
  char name[FILE_PATH_MAX];
  nstrncpy(name, stem, sizeof name - 1);
  int storage = 0;
  char server[255] = "", user[255] = "", password[255] = "";
  if (nextIsText()) {
    const char* s = prmText();
    nstrncpy(name, s ? s : "", sizeof name - 1);
    storage = cmdCursor ? *cmdCursor++ : 0;
    if (storage == 2) {
      char* texts[3] = {server, user, password};
      for (char* t : texts) {
        const char* p = prmText();
        nstrncpy(t, p ? p : "", 254);
      }
    }
  }
  if (!fileOpen(&x.src, FM_READ)) {
    msgError(DBM_DBASE_OPEN);
    return 0;
  }
  int msg = headerRead(&x);
  if (!msg && x.memoFile) {
    if (!fileBuildName(path, 0, "=dbt", &x.memo) || !fileOpen(&x.memo, FM_READ))
      msg = DBM_DBASE_MEMO_OPEN;
    else
      x.memoOpen = 1;
  }
  FileRec vf{};
  vf.handle = -1;
  if (!msg && !fileBuildName(stem, 0, "=vws", &vf)) msg = DBM_DBASE_CREATE;
  // A view file of the stem is never replaced, whatever the storage: refused
  // before anything is made.
  if (!msg) {
    FileRec probe = vf;
    if (fileExistsPlain(&probe)) msg = DBM_DBASE_EXISTS;
  }
  DbHandle* h = nullptr;
  if (!msg) {
    h = dbHandleCreate(name, storage ? DB_STORE_KIT : DB_STORE_OWN, storage == 2);
    if (!h) msg = DBM_NO_MEMORY;
  }
  int created = 0;
  if (!msg) {
    DbFileState* fs = h->fileState;
    if (storage == 2) {
      nstrncpy(fs->serverName, server, sizeof fs->serverName - 1);
      nstrncpy(fs->userName, user, sizeof fs->userName - 1);
      nstrncpy(fs->password, password, sizeof fs->password - 1);
      fs->logonQuiet = 1;
    }
    if (!storage) {
      FileRec probe = fs->dataFile;
      if (fileExistsPlain(&probe))
        msg = DBM_DBASE_EXISTS;
      else if (!fileCreate(&fs->dataFile))
        msg = DBM_DBASE_CREATE;
      else
        created = 1;
    }
  }
  std::memset(password, 0, sizeof password);
  if (!msg) {
    DbFileState* fs = h->fileState;
    fs->fixedRecords = static_cast<int16_t>(storage || x.version == 2 ? 1 : 0);
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * DBASE_FIELDS_MAX));
    if (!h->fields) msg = DBM_NO_MEMORY;
    long recLength = 4;
    for (int i = 0; !msg && i < x.nfields; ++i) {
      DbFieldDef& d = h->fields[i];
      d.type = x.fields[i].type;
      d.length = x.fields[i].length;
      nstrncpy(d.name, x.fields[i].name, DB_FIELD_NAME - 1);
      recLength += d.length;
    }
    h->recLength = static_cast<uint16_t>(recLength + x.nfields);
    fs->fieldCount = static_cast<int16_t>(x.nfields);
  }
  if (!msg && !dbDefReread(h, FM_RW_SHARED, nullptr)) msg = -1;  // shown by the storage
  if (h) std::memset(h->fileState->password, 0, sizeof h->fileState->password);
  DbView* cur = dbCurView;
  DbView* view = nullptr;
  int viewMade = 0;
  if (!msg) {
    view = vwAlloc(cur);
    if (!view) msg = DBM_NO_MEMORY;
    else if (!vwBuildStandard(view, h, &vf, h->cipher)) msg = -1;  // the builder reported it
    else viewMade = 1;
  }
  if (!msg) {
    // Numbers show with the file's decimals, right-aligned, one wider than
    // the dBASE column (two with decimals).
    for (int i = 0; i < x.nfields && i < view->vw_nitems; ++i) {
      const DbaseField& f = x.fields[i];
      if (f.type != DB_T_NUMBER) continue;
      DbViewItem* it = &view->vw_items[i];
      char format[8];
      std::snprintf(format, sizeof format, "%dR", f.decimals > 99 ? 99 : f.decimals);
      if (!vwItemPartSet(it, VW_PART_FORMAT, format)) msg = DBM_NO_MEMORY;
      it->vi_width = static_cast<int16_t>(f.width + 1 + (f.decimals ? 1 : 0));
    }
    if (!msg && view->vw_ntables) vwTableFitCols(view, &view->vw_tables[0]);
    if (!msg && !vwWriteFile(view, nullptr, 0)) msg = -1;
  }
  if (!msg) {
    // Nobody else knows the new database yet: it is held whole while its
    // records go in, so they are not locked one by one, and shared again after.
    const int heldHere = dbLockFileIfFree(h);
    // A kit database takes them in one kit transaction, rolled back on a
    // failure.
    void* tx = dbKitBulkBegin(h);
    if (!recordsRead(&x, h)) msg = -1;
    if (const int m = dbKitBulkEnd(h, tx, !msg)) msg = m;
    if (heldHere) dbUnlockFile(h);
  }
  if (msg > 0) msgError(msg);
  if (msg) {
    if (h) {
      if (created)
        dbHandleDiscard(h);
      else
        dbHandleClose(h);
      memFree(&h);
    }
    if (view) {
      DbViewWindow* w = view->vw_window;
      vwSetWindow(view, nullptr);
      if (cur)
        cur->vw_window = w;
      else
        windowFree(w);
      vwFree(view);
      if (viewMade) fileDelete(&vf);
    }
  } else {
    // The view keeps its own handle on the new database.
    dbHandleClose(h);
    memFree(&h);
    vwSetCurrent(view);
    view->vw_order.count = static_cast<int32_t>(x.recCount);
    dbRecRefresh(view, 1);
    dbRepaintWindows(view, 1, 1);
  }
  if (x.memoOpen) fileClose(&x.memo);
  fileClose(&x.src);
  return msg ? 0 : 1;
}
