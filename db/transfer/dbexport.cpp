// EXPORT: the current view's records into a file of another form. Every byte
// of the text forms goes through one 2048-byte buffer; header counts (dBASE,
// DIF, SYLK) count the records actually written, not the view's count, since
// deleted records are left out and an abort stops early. An export never
// replaces an existing file, and a failed one removes what it created.
#include "db/transfer/dbexport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "db/services/dbcmdhelp.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "db/transfer/dbtrhelp.h"
#include "db/views/dbfield.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwstd.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/values/number.h"
#include "platform/scrollbar.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"



int16_t dbExportSendFlag;
int16_t dbExportInterchange;
char* dbExportSendName;

namespace {

enum Form { FORM_COMMA, FORM_DIF, FORM_SYLK, FORM_QUOTED, FORM_FIXED, FORM_DBASE, FORM_DATABASE };
enum : int { EXPORT_POLL = 64, NAME_CUT = 20, DBF_WIDTH_MAX = 254 };

// The pieces of each form; the comma form's stand for any piece a form leaves out.
// A new text file gets LF line ends; its closing byte 26 is written only when
// the system setting asks for it (the dBASE form's is part of that format).
const DbExportFormat kComma = {"", "", ",", "\n", "\"", "\"", "", "", "\x1a"};
const DbExportFormat kQuoted = {"", "", " ", "\n", "\"", "\"", "", "", "\x1a"};
const DbExportFormat kFixed = {"", "", " ", "\n", "", "", "", "", "\x1a"};
const DbExportFormat kDif = {"", "-1,0\nBOT\n", "", "", "1,0\n\"", "\"\n", "0,", "\nV\n", "-1,0\nEOD\n\x1a"};
const DbExportFormat kSylk = {"", "", "", "", ";K\"", "\"\n", ";K", "\n", "W;N1;A1 1\nE\n\x1a"};
const DbExportFormat kDbase = {"", " ", "", "", "", "", "", "", "\x1a"};

struct ExportState {
  DbView* view;
  DbExportColumn* cols;
  int ncols;
  int maxSize, maxName;
  int code, form, perField;
  DbExportFormat fmt;
  int32_t row, value, step;
  int abort;
  int32_t recCount;  // the view's count: the progress message's total
  int32_t rows;      // records written
  FileRec out;
  uint8_t* buf;
  int used;
  int failed;        // a write failed (2040 shown)
  int sendKind;
  int stars;         // dBASE numbers too wide for their column
  long sylkRow;      // the row the last SYLK cell record named (-1 none yet)
  int dbfFields;
  std::string value_;
  char fieldRowFmt[80];
  char server[256], user[256], password[256];
};
ExportState X;

// ---- Output

int putBytes(const char* s, size_t n) {
  if (X.failed) return 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '~') c = ' ';
    X.buf[X.used++] = static_cast<uint8_t>(c);
    if (X.used == DB_EXPORT_BUFFER) {
      if (!fileWrite(DB_EXPORT_BUFFER, X.buf, &X.out) || fileCount != DB_EXPORT_BUFFER) {
        X.failed = 1;
        msgError(DBM_EXPORT_WRITE);
        return 0;
      }
      X.used = 0;
    }
  }
  return 1;
}
int put(const char* s) { return putBytes(s, std::strlen(s)); }
int put(const std::string& s) { return putBytes(s.data(), s.size()); }

int flush() {
  if (X.failed) return 0;
  if (X.used && (!fileWrite(X.used, X.buf, &X.out) || fileCount != X.used)) {
    X.failed = 1;
    msgError(DBM_EXPORT_WRITE);
    return 0;
  }
  X.used = 0;
  return 1;
}

// ---- Records

DbHandle* primary() { return dbViewHandle(X.view, 0); }

int recordLive() {
  DbHandle* h = primary();
  return !h || !h->curBuf || h->curBuf->live;
}

void progress() {
  if (X.perField) {
    if (!X.fieldRowFmt[0]) std::snprintf(X.fieldRowFmt, sizeof X.fieldRowFmt, "%s",
                                         msgGetText(DBM_EXPORT_FIELD_ROW, nullptr));
    msgInfof(X.fieldRowFmt, X.value + 1, X.ncols, static_cast<long>(X.step), static_cast<long>(X.recCount));
  } else {
    if (!dbProgressFmt[0]) std::snprintf(dbProgressFmt, sizeof dbProgressFmt, "%s", msgGetText(DBM_PROGRESS, nullptr));
    msgInfof(dbProgressFmt, static_cast<long>(X.step), static_cast<long>(X.recCount));
  }
}

// The next live record of the view's order; 0 at the end, for a view
// without database file, or when the user stops the export.
int exportNext() {
  if (!primary()) return 0;
  for (;;) {
    if (X.step % EXPORT_POLL == 0) progress();
    ++X.step;
    if (!dbRecSkipSync(X.view, 1, 0, 0)) return 0;
    if (dbCheckAbort()) {
      X.abort = 1;
      return 0;
    }
    if (recordLive()) return 1;
  }
}

// The first live record of the view's order; 1 at once for a view without
// database file (it exports one row of its calculated items).
int exportFirst() {
  if (!primary()) return 1;
  X.step = 1;
  if (!dbRecRefresh(X.view, 0)) return 0;
  DbHandle* h = primary();
  if (!h->curBuf || h->curBuf->recNumber <= 0) return 0;
  if (recordLive()) return 1;
  return exportNext();
}

// The number of live records of the view (the DIF and SYLK headers name it
// before the rows). The walk polls no abort key.
int32_t countLive() {
  DbHandle* h = primary();
  if (!h) return 1;
  int32_t n = 0;
  if (!dbRecRefresh(X.view, 0) || !h->curBuf || h->curBuf->recNumber <= 0) return 0;
  do {
    if (recordLive()) ++n;
  } while (dbRecSkipSync(X.view, 1, 0, 0));
  return n;
}

// ---- Values

// The display-format text of the value just fetched: empty unless it is a number.
// Trailing blanks (a display format's room for a sign) are left out.
std::string formatted(const DbExportColumn& c, int kind, double v) {
  if (kind != DB_V_NUMBER || c.item < 0) return {};
  const DbViewItem* item = &c.view->vw_items[c.item];
  uint16_t word = 0;
  const char* rest = nullptr;
  if (fmtParseSpec(vwItemFormat(item), &word, &rest) < 0) return {};
  if (rest && *rest) {
    char text[CALC_DATE_TEXT_MAX + 1] = {};
    const DateTime kept = calcDt;
    calcSerialToDate(static_cast<long>(std::floor(v)));
    calcFormatDate(text, rest);
    calcDt = kept;
    return text;
  }
  char text[FMT_BUF_SIZE + 2] = {};
  fmtNumber(text, v, word, 0);
  std::string t = text;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

int dbfDecimals(const DbExportColumn& c) {
  if (c.item < 0) return 0;
  uint16_t word = 0;
  if (fmtParseSpec(vwItemFormat(&c.view->vw_items[c.item]), &word, nullptr) < 0) return 0;
  return word & FMT_PLACES;
}

void padTo(std::string& s, size_t from, int width, int right) {
  const size_t n = s.size() - from;
  if (static_cast<int>(n) >= width) return;
  if (right)
    s.insert(from, static_cast<size_t>(width) - n, ' ');
  else
    s.append(static_cast<size_t>(width) - n, ' ');
}

// The text of column i in the current record, composed with its pieces.
// SYLK puts the cell's place first: row and column for the first cell of a
// row, the column alone for the others (both counted from 1).
const std::string& valueText(const DbExportColumn& c, long cellRow, long cellCol) {
  std::string& s = X.value_;
  s.clear();
  const int dbase = X.form == FORM_DBASE;
  if (X.form == FORM_SYLK) {
    // The first cell record of a row names the row; an empty cell has none.
    char coord[48];
    if (cellRow != X.sylkRow)
      std::snprintf(coord, sizeof coord, "C;Y%ld;X%ld", cellRow + 1, cellCol + 1);
    else
      std::snprintf(coord, sizeof coord, "C;X%ld", cellCol + 1);
    s = coord;
  }
  if (c.width == 0 && !dbase) return s;
  const size_t start = s.size();
  if (X.sendKind == 2) {
    const char* t = c.item >= 0 ? vwFormatItem(c.view, c.item, X.form == FORM_FIXED ? c.width : 0) : "";
    if (X.form == FORM_FIXED) {
      s += t ? t : "";
    } else {
      s += '"';
      s += t ? t : "";
      s += '"';
    }
    return s;
  }
  int kind = DB_V_TEXT;
  const char* text = "";
  size_t textLen = 0;
  double v = 0;
  int own = 0;
  if (c.item >= 0) {
    vwGetItemValue(c.view, c.item, 1);
    kind = vwFetchKind;
    own = vwItemType(c.view, c.item);
    if (kind == DB_V_TEXT && vwFetchText) {
      text = static_cast<const char*>(vwFetchText);
      const int size = vwItemSize(c.view, c.item);
      textLen = strnlen(text, static_cast<size_t>(size > 0 ? size : 0));
    }
    if (kind == DB_V_NUMBER) v = vwFetchNum;
  }
  int type = c.type;
  if (dbase) type = c.type == 'C' ? DB_T_TEXT : c.type == 'D' ? DB_T_DATE : DB_T_NUMBER;
  const int special = kind != DB_V_NUMBER && kind != DB_V_TEXT;
  const DbExportFormat& f = X.fmt;
  if (dbTypeIsText(type) && own != DB_T_TIME) {
    s += f.textBefore;
    if (!special && kind == DB_V_TEXT) {
      for (size_t k = 0; k < textLen; ++k) {
        const char ch = text[k];
        if (ch == '\\' && own == DB_T_NAME) continue;
        s += ch;
        // A quote inside a quoted value is doubled, so that it reads back whole.
        if (ch == '"' && (X.form == FORM_COMMA || X.form == FORM_QUOTED || X.form == FORM_DIF)) s += '"';
        // A SYLK value ends at its first lone ';': inner ones are doubled.
        if (ch == ';' && X.form == FORM_SYLK) s += ';';
      }
    }
    s += f.textAfter;
  } else if (kind == DB_V_EMPTY) {
    // An empty number, date or time is written as no value: nothing between
    // the separators, blanks in the fixed and dBASE forms, no SYLK record and
    // an empty text in DIF; never 0 or day 0.
    if (X.form == FORM_SYLK) {
      s.clear();
      return s;
    }
    if (X.form == FORM_DIF) {
      s += f.textBefore;
      s += f.textAfter;
    }
  } else {
    if (special) {
      kind = DB_V_NUMBER;
      v = 0;
    }
    if (kind != DB_V_NUMBER) v = 0;
    if (type == DB_T_DATE && dbase) {
      if (v == 0) {
        s.append(8, ' ');
      } else {
        const DateTime kept = calcDt;
        calcSerialToDate(static_cast<long>(std::floor(v)));
        char d[32];
        std::snprintf(d, sizeof d, "%04d%02d%02d", calcDt.year, calcDt.month, calcDt.day);
        calcDt = kept;
        s += d;
      }
    } else if (type == DB_T_DATE || type == DB_T_TIME || own == DB_T_TIME) {
      s += f.textBefore;
      s += formatted(c, DB_V_NUMBER, v);
      s += f.textAfter;
    } else if (dbase) {
      std::string n(static_cast<size_t>(c.width) + 1, '\0');
      if (!dbExportDbfNumber(v, c.width, dbfDecimals(c), n.data())) ++X.stars;
      s += n.c_str();
    } else if (X.form == FORM_FIXED && type == DB_T_NUMBER) {
      s += formatted(c, DB_V_NUMBER, v);
    } else {
      char g[MATH_G_SIZE];
      mathFormatG(v, g, 15);
      s += f.numberBefore;
      s += g;
      s += f.numberAfter;
    }
  }
  if (X.form == FORM_SYLK) X.sylkRow = cellRow;
  if (X.form == FORM_FIXED) {
    padTo(s, start, c.width, type == DB_T_NUMBER || type == DB_T_AUTONUM);
  } else if (dbase) {
    const size_t n = s.size() - start;
    if (static_cast<int>(n) > c.width)
      s.resize(start + static_cast<size_t>(c.width));
    else
      padTo(s, start, c.width, 0);
  }
  return s;
}

// ---- Headers

int difHeader() {
  // The values per tuple and the number of tuples.
  const long perTuple = X.perField ? X.rows : X.ncols;
  const long tuples = X.perField ? X.ncols : X.rows;
  char h[256];
  std::snprintf(h, sizeof h,
                "TABLE\n0,1\n\"\"\nVECTORS\n0,%ld\n\"\"\nTUPLES\n0,%ld\n\"\"\nDATA\n0,0\n\"\"\n",
                perTuple, tuples);
  return put(h);
}

int sylkHeader() {
  char h[96];
  std::snprintf(h, sizeof h, "ID;PFG\nF;DG0G10\nB;Y%ld;X%ld\n", static_cast<long>(X.perField ? X.ncols : X.rows),
                static_cast<long>(X.perField ? X.rows : X.ncols));
  return put(h);
}

const char* itemName(const DbExportColumn& c) {
  const char* n = c.item >= 0 ? vwItemName(c.view, c.item) : nullptr;
  return n ? n : "";
}

int fixedHeader() {
  std::string s;
  for (int i = 0; i < X.ncols; ++i) {
    if (i) s += ' ';
    const size_t at = s.size();
    s += itemName(X.cols[i]);
    padTo(s, at, X.cols[i].width, 0);
  }
  s += "\n";
  return put(s);
}

int quotedHeader() {
  std::string s;
  for (int i = 0; i < X.ncols; ++i) {
    s += '"';
    s.append(itemName(X.cols[i]), strnlen(itemName(X.cols[i]), NAME_CUT));
    s += "\" ";
  }
  s += "\n";
  return put(s);
}

// The dBASE header: 32 bytes, the descriptors and 0x0D, written directly.
// The record count is written again once the records are out.
int dbaseHeader() {
  const int n = X.dbfFields;
  std::string names(static_cast<size_t>(n) * 11, '\0');
  for (int i = 0; i < n; ++i) {
    dbExportDbfName(itemName(X.cols[i]), &names[static_cast<size_t>(i) * 11]);
    for (int j = 0; j < i; ++j)
      if (std::memcmp(&names[static_cast<size_t>(j) * 11], &names[static_cast<size_t>(i) * 11], 11) == 0) {
        msgErrorf(msgGetText(DBM_EXPORT_DUP_NAME, nullptr), j, i);
        return 0;
      }
  }
  std::string h(32 + static_cast<size_t>(n) * 32 + 1, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(h.data());
  p[0] = 3;
  const DateTime kept = calcDt;
  calcSerialToDate(static_cast<long>(std::floor(X.view->vw_changed)));
  p[1] = static_cast<uint8_t>(calcDt.year >= 1900 ? calcDt.year - 1900 : 0);
  p[2] = static_cast<uint8_t>(calcDt.month);
  p[3] = static_cast<uint8_t>(calcDt.day);
  calcDt = kept;
  memPutLong(p + 4, 0);
  memPutShort(p + 8, 32 * n + 33);
  int reclen = 1;
  for (int i = 0; i < n; ++i) reclen += X.cols[i].width;
  memPutShort(p + 10, reclen);
  for (int i = 0; i < n; ++i) {
    uint8_t* d = p + 32 + 32 * i;
    std::memcpy(d, &names[static_cast<size_t>(i) * 11], 11);
    d[11] = X.cols[i].type;
    d[16] = static_cast<uint8_t>(X.cols[i].width);
    d[17] = static_cast<uint8_t>(X.cols[i].type == 'N' ? dbfDecimals(X.cols[i]) : 0);
  }
  p[h.size() - 1] = 0x0D;
  if (!fileWrite(static_cast<long>(h.size()), p, &X.out) || fileCount != static_cast<long>(h.size())) {
    msgError(DBM_EXPORT_WRITE);
    return 0;
  }
  return 1;
}

// ---- Rows

int writeRow() {
  if (!put(X.fmt.rowStart)) return 0;
  const int n = X.form == FORM_DBASE ? X.dbfFields : X.ncols;
  for (X.value = 0; X.value < n; ++X.value) {
    if (X.value && !put(X.fmt.separator)) return 0;
    if (!put(valueText(X.cols[X.value], X.row, X.value))) return 0;
  }
  return put(X.fmt.rowEnd);
}

// Record per row: 1, or 0 after a failure (2397 when nothing was there).
int rowsByRecord() {
  if (!exportFirst()) {
    msgError(DBM_EXPORT_NO_RECORD);
    return 0;
  }
  X.row = 0;
  do {
    if (!writeRow()) return 0;
    ++X.row;
    ++X.rows;
  } while (exportNext());
  return 1;
}

int rowsByField() {
  for (int col = 0; col < X.ncols && !X.abort; ++col) {
    X.value = col;
    if (!exportFirst()) {
      msgError(DBM_EXPORT_NO_RECORD);
      return 0;
    }
    X.row = col;
    if (!put(X.fmt.rowStart)) return 0;
    int first = 1;
    if (X.form == FORM_FIXED) {
      std::string s = itemName(X.cols[col]);
      padTo(s, 0, X.maxName, 0);
      if (!put(s)) return 0;
      first = 0;
    } else if (X.form == FORM_COMMA || X.form == FORM_QUOTED) {
      std::string s = "\"";
      s.append(itemName(X.cols[col]), strnlen(itemName(X.cols[col]), NAME_CUT));
      s += '"';
      if (!put(s)) return 0;
      first = 0;
    }
    int32_t n = 0;
    do {
      if (!first && !put(X.fmt.separator)) return 0;
      first = 0;
      if (!put(valueText(X.cols[col], col, n))) return 0;
      ++n;
    } while (exportNext());
    if (col == 0) X.rows = n;
    if (!put(X.fmt.rowEnd)) return 0;
  }
  return 1;
}

// ---- Setup

// The pieces, orientation and default extension of a format code.
const char* applyForm(int code) {
  X.perField = code & 1;
  switch (code) {
    case 0: case 1: X.form = FORM_COMMA; X.fmt = kComma; return "";
    case 2: case 3: X.form = FORM_DIF; X.fmt = kDif; return "=dif";
    case 4: case 5: X.form = FORM_SYLK; X.fmt = kSylk; return "";
    case 6: case 7: X.form = FORM_QUOTED; X.fmt = kQuoted; dbExportInterchange = 1; return "";
    case 8: case 9: X.form = FORM_FIXED; X.fmt = kFixed; dbExportInterchange = 0; return "";
    case 10: X.form = FORM_DBASE; X.fmt = kDbase; X.perField = 0; return "=dbf";
    case 11: case 12: X.form = FORM_DATABASE; X.fmt = kComma; X.perField = 0; return "=fdb";
    default: X.form = FORM_DATABASE; X.fmt = kComma; X.perField = 0; return "=db";
  }
}

int setup() {
  X.code = cmdCursor ? *cmdCursor++ : 0;
  if (X.code > DB_EXPORT_OWN) {
    msgError(DBM_EXPORT_BAD_CODE);
    return 0;
  }
  char startName[CMD_PARAM_BUF];
  std::memcpy(startName, prmParamBuf, sizeof startName);
  startName[sizeof startName - 1] = 0;
  char list[CMD_TEXT_BUF];
  nstrncpy(list, prmText(), sizeof list - 1);
  DbFieldRef* refs = nullptr;
  // The name scanner shares the command cursor: the stream goes on after it.
  const uint8_t* at = cmdCursor;
  const int n = list[0] ? dbParseFieldRefs(list, &refs, 0) : 0;
  cmdCursor = at;
  if (n <= 0 || !refs) {
    memFree(&refs);
    msgError(DBM_NOT_FIELD_LIST);
    return 0;
  }
  X.ncols = n > DB_EXPORT_COLUMNS ? DB_EXPORT_COLUMNS : n;
  for (int i = 0; i < X.ncols; ++i) {
    X.cols[i].view = refs[i].view;
    X.cols[i].item = refs[i].item;
  }
  memFree(&refs);
  const char* ext = applyForm(X.code);
  char name[CMD_TEXT_BUF];
  if (cmdCursor && *cmdCursor)
    nstrncpy(name, prmText(), sizeof name - 1);
  else
    nstrncpy(name, startName, sizeof name - 1);
  if (X.code == DB_EXPORT_SERVER) {
    nstrncpy(X.server, prmText(), sizeof X.server - 1);
    nstrncpy(X.user, prmText(), sizeof X.user - 1);
    nstrncpy(X.password, prmText(), sizeof X.password - 1);
    std::memset(prmTextBuf, 0, sizeof prmTextBuf);
  }
  X.out = FileRec{};
  X.out.handle = -1;
  if (!name[0] || !fileBuildName(name, dbExportSendFlag ? FOLDER_HOME : FOLDER_DATA, ext, &X.out)) {
    msgError(DBM_EXPORT_NAME);
    return 0;
  }
  if (X.code == DB_EXPORT_SERVER) nstrncpy(X.out.path, name, sizeof X.out.path - 1);
  if (dbExportSendFlag) {
    char path[FILE_PATH_MAX];
    fileGetPath(path, &X.out);
    memFree(&dbExportSendName);
    dbExportSendName = static_cast<char*>(memAlloc(std::strlen(path) + 1));
    if (!dbExportSendName) {
      msgError(DBM_NO_MEMORY);
      return 0;
    }
    std::strcpy(dbExportSendName, path);
  }
  if (X.code != DB_EXPORT_SERVER && fileExistsPlain(&X.out)) {
    msgError(DBM_EXPORT_EXISTS);
    return 0;
  }
  X.buf = static_cast<uint8_t*>(memAlloc(DB_EXPORT_BUFFER));
  if (!X.buf) return 0;
  for (int i = 0; i < X.ncols; ++i) {
    DbExportColumn& c = X.cols[i];
    const int type = c.item >= 0 ? vwItemType(c.view, c.item) : DB_T_TEXT;
    const int nameLen = static_cast<int>(std::strlen(itemName(c)));
    int size = 0;
    if (c.item >= 0)
      size = dbTypeIsText(type) ? vwItemSize(c.view, c.item) : vwItemDisplayWidth(&c.view->vw_items[c.item]);
    c.type = static_cast<uint8_t>(type);
    if (X.form == FORM_DATABASE)
      c.width = c.item >= 0 ? vwItemSize(c.view, c.item) : 0;
    else if (X.form == FORM_DBASE) {
      // One width for descriptor, record length and value.
      int w = type == DB_T_TIME ? 9 : (c.item >= 0 ? vwItemSize(c.view, c.item) : 1);
      c.width = w > DBF_WIDTH_MAX ? DBF_WIDTH_MAX : (w < 1 ? 1 : w);
      c.type = type == DB_T_NUMBER || type == DB_T_AUTONUM ? 'N' : type == DB_T_DATE ? 'D' : 'C';
    } else {
      c.width = nameLen > size ? nameLen : size;
    }
    if (size > X.maxSize) X.maxSize = size;
    if (nameLen > X.maxName) X.maxName = nameLen;
  }
  X.dbfFields = X.ncols > DB_EXPORT_DBF_FIELDS ? DB_EXPORT_DBF_FIELDS : X.ncols;
  X.recCount = X.view->vw_order.count;
  return 1;
}

// ---- The database forms

int toDatabase() {
  // Every column must name a database field: its bytes are copied.
  for (int i = 0; i < X.ncols; ++i) {
    DbHandle* sh = nullptr;
    int sf = -1;
    if (!dbItemFileField(X.cols[i].view, X.cols[i].item, &sh, &sf) || !sh || sf < 0) {
      msgError(DBM_EXPORT_NOT_FIELD);
      return 0;
    }
  }
  const int kit = X.code != DB_EXPORT_OWN;
  char path[FILE_PATH_MAX];
  fileGetPath(path, &X.out);
  FileRec vf{};
  vf.handle = -1;
  if (!fileBuildName(kit && X.code == DB_EXPORT_SERVER ? fileBaseName(path) : path, FOLDER_DATA, "=vws", &vf)) {
    msgError(DBM_EXPORT_NAME);
    return 0;
  }
  DbHandle* h = dbHandleCreate(path, kit ? DB_STORE_KIT : DB_STORE_OWN, X.code == DB_EXPORT_SERVER);
  if (!h) {
    msgError(DBM_NO_MEMORY);
    return 0;
  }
  DbFileState* fs = h->fileState;
  if (X.code == DB_EXPORT_SERVER) {
    nstrncpy(fs->serverName, X.server, sizeof fs->serverName - 1);
    nstrncpy(fs->userName, X.user, sizeof fs->userName - 1);
    nstrncpy(fs->password, X.password, sizeof fs->password - 1);
    fs->logonQuiet = 1;
  }
  int msg = 0;
  int created = 0;
  if (!kit) {
    FileRec probe = fs->dataFile;
    if (fileExistsPlain(&probe) || fileExistsPlain(&vf)) {
      msg = DBM_EXPORT_EXISTS;
    } else if (!fileCreate(&fs->dataFile)) {
      msg = DBM_EXPORT_CREATE;
    } else {
      created = 1;
    }
  }
  if (!msg) {
    DbHandle* src = dbViewHandle(X.view, 0);
    fs->fieldCount = static_cast<int16_t>(X.ncols);
    fs->fixedRecords = src ? src->fileState->fixedRecords : 0;
    h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(X.ncols)));
    if (!h->fields) msg = DBM_NO_MEMORY;
    for (int i = 0; !msg && i < X.ncols; ++i) {
      DbFieldDef& fd = h->fields[i];
      fd.type = X.cols[i].type;
      fd.length = static_cast<int16_t>(X.cols[i].width);
      nstrncpy(fd.name, itemName(X.cols[i]), DB_FIELD_NAME - 1);
    }
  }
  if (!msg && !dbDefReread(h, OPEN_NEW_DB, nullptr)) msg = -1;  // shown by the storage
  DbView* sv = nullptr;
  int viewMade = 0;
  if (!msg) {
    sv = vwAlloc(nullptr);
    if (!sv) {
      msg = DBM_NO_MEMORY;
    } else {
      const int r = vwBuildStandard(sv, h, &vf, h->cipher);
      if (!r) msg = -1;  // the builder reported it
      else viewMade = 1;
    }
  }
  if (!msg) {
    if (!exportFirst()) {
      msg = DBM_EXPORT_NO_RECORD;
    } else {
      do {
        DbRecBuf* b = dbRecBufClear(h)->curBuf;
        for (int i = 0; i < X.ncols; ++i) {
          DbHandle* sh = nullptr;
          int sf = -1;
          dbItemFileField(X.cols[i].view, X.cols[i].item, &sh, &sf);
          if (!sh || !sh->curBuf || sf < 0 || sf >= sh->fileState->fieldCount) continue;
          const DbFieldDef& from = sh->fields[sf];
          const DbFieldDef& to = h->fields[i];
          int n = to.length < from.length ? to.length : from.length;
          if (dbTypeIsText(to.type)) {
            n = static_cast<int>(strnlen(reinterpret_cast<const char*>(sh->curBuf->data + from.offset),
                                         static_cast<size_t>(n)));
          }
          std::memcpy(b->data + to.offset, sh->curBuf->data + from.offset, static_cast<size_t>(n));
          b->states[i] = sh->curBuf->states[sf];
        }
        if (!dbRecWrite(h, 1)) {
          msg = -1;
          break;
        }
        ++X.rows;
      } while (exportNext());
    }
  }
  std::memset(fs->password, 0, sizeof fs->password);
  if (msg > 0) msgError(msg);
  if (msg && created) {
    // Nothing of a failed export stays: the data, position and key files
    // and the view file go.
    dbHandleDiscard(h);
    memFree(&h);
    if (viewMade) fileDelete(&vf);
  } else {
    dbHandleClose(h);
    memFree(&h);
  }
  releaseView(sv);
  return msg ? 0 : 1;
}

// After an early stop the DIF or SYLK header names more rows than were
// written: the file is written again with the header of the rows it holds.
int rewriteHeader() {
  const long size = fileSeekEnd(&X.out);
  std::string body(static_cast<size_t>(size > 0 ? size : 0), '\0');
  int ok = size > 0 && filePread(0, size, body.data(), &X.out) && fileCount == size;
  static const char kDifData[] = "DATA\n0,0\n\"\"\n";
  const size_t end = X.form == FORM_DIF ? body.find(kDifData) : body.find("B;Y");
  ok = ok && end != std::string::npos;
  if (ok) {
    const size_t at = X.form == FORM_DIF ? end + sizeof kDifData - 1 : body.find('\n', end) + 1;
    X.used = 0;
    ok = X.form == FORM_DIF ? difHeader() : sylkHeader();
    std::string all(reinterpret_cast<char*>(X.buf), static_cast<size_t>(X.used));
    X.used = 0;
    all += body.substr(at);
    ok = ok && fileClose(&X.out) && fileDelete(&X.out) && fileCreate(&X.out) &&
         fileWrite(static_cast<long>(all.size()), all.data(), &X.out) && fileCount == static_cast<long>(all.size());
  }
  if (!ok) msgError(DBM_EXPORT_WRITE);
  return ok;
}

// Writes the file of the text forms (and dBASE).
int write() {
  if (X.form == FORM_DATABASE) return toDatabase();
  if (X.form == FORM_DIF || X.form == FORM_SYLK) {
    // Their headers name the rows before the rows follow.
    X.rows = countLive();
    if (X.rows == 0) {
      msgError(DBM_EXPORT_NO_RECORD);
      return 0;
    }
  } else if (!exportFirst()) {
    msgError(DBM_EXPORT_NO_RECORD);
    return 0;
  }
  if (!fileCreate(&X.out)) {
    msgError(DBM_EXPORT_NAME);
    return 0;
  }
  int ok = 1;
  if (X.form == FORM_DIF) {
    X.perField = !X.perField;
    ok = difHeader();
  } else if (X.form == FORM_SYLK) {
    ok = sylkHeader();
  } else if (X.form == FORM_FIXED && !X.perField) {
    ok = fixedHeader();
  } else if (X.form == FORM_QUOTED && !X.perField) {
    ok = quotedHeader();
  } else if (X.form == FORM_DBASE) {
    ok = dbaseHeader();
  }
  const int32_t announced = X.rows;
  if (ok) {
    X.rows = 0;
    X.sylkRow = -1;
    ok = X.perField ? rowsByField() : rowsByRecord();
  }
  if (ok) {
    std::string trailer = X.fmt.trailer;
    if (X.form != FORM_DBASE && !trailer.empty() && trailer.back() == '\x1a' && !keyUp.ctrlZSettingOn())
      trailer.pop_back();
    ok = put(trailer) && flush();
  }
  if (ok && X.form == FORM_DBASE) {
    uint8_t count[4];
    memPutLong(count, X.rows);
    if (!filePwrite(4, 4, count, &X.out)) {
      msgError(DBM_EXPORT_WRITE);
      ok = 0;
    }
  }
  if (ok && X.rows != announced && (X.form == FORM_DIF || X.form == FORM_SYLK)) ok = rewriteHeader();
  if (!fileClose(&X.out)) ok = 0;
  if (!ok) {
    fileDelete(&X.out);
    msgError(DBM_EXPORT_FAILED);
    return 0;
  }
  if (X.stars) msgErrorf(msgGetText(DBM_EXPORT_STARS, nullptr), X.stars);
  return 1;
}

}  // namespace

void dbExportDbfName(const char* name, char* out) {
  std::memset(out, 0, 11);
  size_t n = strnlen(name ? name : "", 10);
  while (n && name[n - 1] == ' ') --n;
  for (size_t i = 0; i < n; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out[i] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? c : '_';
  }
}

int dbExportDbfNumber(double v, int width, int decimals, char* out) {
  char t[400];
  if (width < 1) {
    out[0] = 0;
    return 0;
  }
  if (std::isfinite(v)) {
    int places = decimals;
    if (places <= 0) {
      std::snprintf(t, sizeof t, "%.15g", v);
      if (std::strchr(t, 'e') || std::strchr(t, 'E')) std::snprintf(t, sizeof t, "%.0f", v);
      const char* dot = std::strchr(t, '.');
      places = dot ? static_cast<int>(std::strlen(dot + 1)) : 0;
    } else {
      std::snprintf(t, sizeof t, "%.*f", places, v);
    }
    for (;;) {
      if (std::strcmp(t, "-0") == 0) std::strcpy(t, "0");
      if (static_cast<int>(std::strlen(t)) <= width) {
        std::strcpy(out, t);
        return 1;
      }
      if (places <= 0) break;
      --places;
      std::snprintf(t, sizeof t, "%.*f", places, v);
    }
  }
  std::memset(out, '*', static_cast<size_t>(width));
  out[width] = 0;
  return 0;
}

int dbExport(int sendKind) {
  DbView* view = dbCurView;
  if (!view) {
    msgError(DBM_NO_DB);
    return 0;
  }
  DbViewSave save{};
  const int saved = vwSavePos(view, &save);
  X = ExportState{};
  X.view = view;
  X.sendKind = sendKind;
  X.out.handle = -1;
  X.cols = static_cast<DbExportColumn*>(memAllocZero(sizeof(DbExportColumn) * (DB_EXPORT_COLUMNS + 1)));
  int ok = 0;
  if (X.cols && setup()) ok = write();
  std::memset(X.password, 0, sizeof X.password);
  memFree(&X.cols);
  memFree(&X.buf);
  X.value_.clear();
  X.value_.shrink_to_fit();
  if (saved) {
    vwRestorePos(view, &save);
    if (primary()) dbRecSkipSync(view, 0, 0, 0);
  }
  return ok;
}

int dbExportCmd(int) { return dbExport(0); }
