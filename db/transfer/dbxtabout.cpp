// The output of a finished cross-tabulation run: a text table of quoted names
// and numbers (through one 6144-byte buffer), or a new database with one
// record per row and one number field per column, shown at once through its
// standard view. Values are copied into fields up to their own length, the
// rest of the field zero-filled; a numeric row field takes the row's value.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbtrhelp.h"
#include "db/transfer/dbxtab.h"
#include "db/views/view.h"
#include "db/views/vwstd.h"
#include "lang/values/lchars.h"
#include "lang/values/number.h"
#include "platform/scrollbar.h"
#include "supervisor/base/state.h"
#include "supervisor/keys/msgshow.h"

namespace {

enum : int { TEXT_BUF = 6144, FIELD_NAME_KEEP = 20 };

void outProgress(int row, int rows) {
  if (row != 1 && row % PROGRESS_EVERY != 0) return;
  if (!dbProgressFmt[0]) std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
  msgInfof(dbProgressFmt, static_cast<long>(row), static_cast<long>(rows));
}

// ---- Text

struct TextOut {
  std::string buf;
  int failed = 0;

  int flush() {
    if (failed) return 0;
    const long n = static_cast<long>(buf.size());
    if (n && (!fileWrite(n, buf.data(), &S.out) || fileCount != n)) {
      failed = 1;
      msgError(XTM_OUT_WRITE);
      return 0;
    }
    buf.clear();
    return 1;
  }
  int put(const std::string& piece) {
    if (buf.size() + piece.size() > TEXT_BUF - 1 && !flush()) return 0;
    buf += piece;
    return 1;
  }
};

std::string quoted(const char* text) {
  std::string s = "\"";
  s += text;
  s += "\" ";
  return s;
}

int cellHas(int r, int c) {
  const XtabRow& row = xtabDef.rows[r];
  return static_cast<uint32_t>(c) < row.xr_cellCap && row.xr_cells[c].xk_has;
}

// ---- Database

int isBadNameChar(unsigned char c) { return std::strchr("[]|;.\"", c) || c < 0x20 || c == 0x7F; }

// The name of field i from a heading or column name: characters no name may
// hold become "_"; an empty name, one that repeats an earlier field's or does
// not begin with a letter gets the prefix "F" and the 1-based field number.
void fieldName(char* out, const char* from, int i, DbFieldDef* fields) {
  std::string name = from ? from : "";
  for (char& ch : name)
    if (isBadNameChar(static_cast<unsigned char>(ch))) ch = '_';
  int prefix = name.empty() || !langIsLetter(static_cast<unsigned char>(name[0]));
  for (int j = 0; j < i && !prefix; ++j)
    if (strCompareNoCase(fields[j].name, name.c_str()) == 0) prefix = 1;
  if (prefix) {
    char p[16];
    std::snprintf(p, sizeof p, "F%4d", i + 1);
    for (char* q = p; *q; ++q)
      if (*q == ' ') *q = '0';
    name = name.empty() ? std::string(p) : std::string(p) + "_" + name;
  }
  if (name.size() > FIELD_NAME_KEEP) name.resize(FIELD_NAME_KEEP);
  nstrncpy(out, name.c_str(), DB_FIELD_NAME - 1);
}

// Gives the window back to the view it came from and frees the new view.
void dropView(DbView* made, DbView* from) {
  if (!made) return;
  if (from && made->vw_window && !from->vw_window) {
    from->vw_window = made->vw_window;
    made->vw_window = nullptr;
  }
  vwFree(made);
}

}  // namespace

int xtabWriteText() {
  TextOut t;
  t.buf.reserve(TEXT_BUF);
  int ok = t.put(std::string(" ") + quoted(xtabDef.heading));
  for (int c = 0; ok && c < xtabDef.ncols; ++c) ok = t.put(quoted(xtabDef.cols[c].xc_name));
  for (int r = 0; ok && r < xtabDef.nrows; ++r) {
    outProgress(r + 1, xtabDef.nrows);
    ok = t.put(std::string("\r\n") + quoted(xtabDef.rows[r].xr_name));
    for (int c = 0; ok && c < xtabDef.ncols; ++c) {
      int kind = 0;
      const double v = xtabCellValue(r, c + 1, &kind);
      if (kind == DB_V_EMPTY && cellHas(r, c)) {
        // A spread of one value has no number: an empty text keeps the columns.
        ok = t.put("\"\" ");
      } else {
        char g[MATH_G_SIZE];
        mathFormatG(v, g, 15);
        ok = t.put(std::string(g) + " ");
      }
    }
  }
  if (ok) ok = t.put("\r\n") && t.flush();
  if (!fileClose(&S.out)) ok = 0;
  if (!ok) {
    fileDelete(&S.out);
    S.outMade = 0;
    return 0;
  }
  S.outMade = 0;  // written: it stays
  return 1;
}

int xtabWriteDatabase() {
  const int ncols = xtabDef.ncols;
  if (ncols > XTAB_DB_COLUMNS) {
    msgError(XTM_TOO_MANY_COLUMNS);
    return 0;
  }
  const int nfields = ncols + 1;
  char path[FILE_PATH_MAX];
  fileGetPath(path, &S.out);
  DbHandle* h = dbHandleCreate(path, S.storage, S.server);
  if (!h) {
    msgError(XTM_NO_MEMORY);
    return 0;
  }
  DbFileState* fs = h->fileState;
  fs->logonQuiet = 1;
  nstrncpy(fs->serverName, S.serverName, sizeof fs->serverName - 1);
  nstrncpy(fs->userName, S.userName, sizeof fs->userName - 1);
  nstrncpy(fs->password, S.password, sizeof fs->password - 1);
  if (S.storage == DB_STORE_OWN) {
    // The run's output file becomes the data file: the database owns it now.
    fs->dataFile = S.out;
    S.out.flags = 0;
    S.out.handle = -1;
    S.outMade = 0;
  }
  const int byField = xtabDef.options[0] == 1;
  const int typed = byField && S.labelSize != 0;
  DbHandle* src = S.view && S.view->vw_nfiles && S.view->vw_files ? S.view->vw_files[0] : nullptr;
  int msg = 0;
  fs->fieldCount = static_cast<int16_t>(nfields);
  fs->fixedRecords = 1;
  if (byField && S.labelSize > 20) fs->fixedRecords = src && src->fileState->fixedRecords ? 1 : 0;
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(nfields)));
  if (!h->fields) msg = XTM_NO_MEMORY;
  for (int i = 0; !msg && i < nfields; ++i) {
    DbFieldDef& fd = h->fields[i];
    fieldName(fd.name, i == 0 ? xtabDef.heading : xtabDef.cols[i - 1].xc_name, i, h->fields);
    if (i > 0) {
      fd.type = DB_T_NUMBER;
      fd.length = 8;
    } else if (typed) {
      fd.type = static_cast<uint8_t>(S.rowType == DB_T_AUTONUM ? DB_T_NUMBER : S.rowType);
      fd.length = static_cast<int16_t>(S.labelSize);
    } else {
      fd.type = DB_T_TEXT;
      fd.length = 20;
    }
  }
  if (!msg && !dbDefReread(h, OPEN_NEW_DB, nullptr)) msg = -1;  // shown by the storage
  for (int r = 0; !msg && r < xtabDef.nrows; ++r) {
    outProgress(r + 1, xtabDef.nrows);
    const XtabRow& row = xtabDef.rows[r];
    DbRecBuf* b = dbRecBufClear(h)->curBuf;
    const DbFieldDef& nf = h->fields[0];
    uint8_t* at = b->data + nf.offset;
    if (typed && r >= S.R0) {
      // The row's value in its stored form, up to the field's length.
      const int n = row.xr_codeLen < nf.length ? row.xr_codeLen : nf.length;
      if (row.xr_code && n > 0) std::memcpy(at, row.xr_code, static_cast<size_t>(n));
      b->states[0] = row.xr_kind;
    } else {
      const size_t n = strnlen(row.xr_name, static_cast<size_t>(nf.length));
      std::memcpy(at, row.xr_name, n);
      b->states[0] = n ? DB_V_TEXT : DB_V_EMPTY;
      if (!dbTypeIsText(nf.type)) b->states[0] = DB_V_EMPTY;
    }
    for (int k = 1; k < nfields; ++k) {
      int kind = 0;
      const double v = xtabCellValue(r, k, &kind);
      const DbFieldDef& fd = h->fields[k];
      if (kind == DB_V_NUMBER) {
        memPutDouble(b->data + fd.offset, v);
        b->states[k] = DB_V_NUMBER;
      } else {
        dbPackSpecial(DB_V_EMPTY, fd.type, nullptr, b->data + fd.offset, fd.length);
        b->states[k] = DB_V_EMPTY;
      }
    }
    b->live = 1;
    if (!dbRecWrite(h, 1)) msg = -1;
  }
  DbView* from = dbCurView;
  DbView* made = nullptr;
  if (!msg) {
    made = vwAlloc(from);
    if (!made) msg = XTM_NO_MEMORY;
    else if (!vwBuildStandard(made, h, &S.viewFile, h->cipher)) msg = -1;
    else if (!vwShowInWindow(made)) msg = -1;
  }
  std::memset(fs->password, 0, sizeof fs->password);
  if (msg) {
    if (msg > 0) msgError(msg);
    dropView(made, from);
    dbHandleDiscard(h);
    memFree(&h);
    return 0;
  }
  dbOrderSet(made, 0, 0, nullptr);
  superRepaint = 1;
  S.viewMade = 0;
  dbHandleClose(h);
  memFree(&h);
  return 1;
}
