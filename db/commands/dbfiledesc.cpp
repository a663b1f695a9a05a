// Command 58: the file description report. The sections (view, files, keys
// of the first database and of the others, repeating tables, items) are built
// as text with the labels of the message file, written to a scratch file in
// the program's temporary folder and shown read-only; saving goes through
// the safe update when the text file exists, so a failed copy keeps it.
#include "db/commands/dbfiledesc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "db/commands/dbunparse.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbexpred.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

namespace {

// Message-file numbers of the report's labels and fixed words, passed to msg() or putMsg().
// Further numbers stand directly in the lookup tables of itemsSection, so a renumbered message may
// have to be changed in both places.
enum : int {
  M_VIEW_HEAD = 1325, M_FILES_HEAD = 1326, M_KEYS_FIRST = 1327, M_KEYS_OTHER = 1328, M_TABLES_HEAD = 1329,
  M_ITEMS_HEAD = 1330, M_VIEW_NAME = 1376, M_CREATED = 1030, M_DEFINED = 1031, M_ITEMS = 1029, M_RECORDS = 1196,
  M_PROTECTED = 1038, M_DATABASE = 1034, M_DATA_BYTES = 1032, M_DB_DATE = 1033, M_RECORD_KIND = 1035,
  M_FIXED = 1036, M_VARIABLE = 1037, M_PASSWORD = 1044, M_ENCIPHERED = 1039, M_STORAGE = 1468, M_OWN = 1473,
  M_KIT = 1471, M_SERVER_KIT = 1472, M_SERVER = 1469, M_USER = 1470, M_LINK = 1042, M_MAIN = 1045,
  M_FIRST_SEG = 1046, M_NEXT_SEG = 1375, M_ASCENDING = 1365, M_DESCENDING = 1366, M_KEY_FILE = 1321,
  M_DUPS = 1043, M_ITEM_NO = 1331, M_ITEM_NAME = 1333, M_KEYED = 1332, M_TABLE = 1334, M_TYPE = 1335,
  M_LENGTH = 1336, M_WIDTH = 1337, M_LABEL = 1341, M_ENTRY = 1338, M_OPTION = 1342, M_FORMAT = 1339,
  M_TEXT2 = 1340, M_TEXT3 = 1343, M_EXPR = 1344, M_CALC = 1345, M_CALC_TEXT = 1346, M_CHECK = 1347,
  M_CHECK_EXPR = 1348, M_CONDS = 1349, M_COND_KIND = 1350, M_COND_EXPR = 1351, M_COND_VALUE = 1352,
  M_NONE = 1370, M_CALCULATED = 88, M_VARIABLE_ITEM = 89, M_LOOKUP_FILE = 1427, M_LOOKUP_TEXT1 = 1381,
  M_LOOKUP_TEXT2 = 1382,
};

const char* msg(int n) { return msgGetText(n, nullptr); }
const char* yesNo(bool b) { return msg(b ? DBM_DESC_YES : DBM_DESC_NO); }

// Separator line between two keys and between two items; the first entry of a section gets the
// section heading instead.
const char kDashes[] = "----------------------------";

// The report as it is written: the text and the output column, which only
// put, wrap and newLine count.
struct Report {
  // column is the position the next character will take, counted from 1. wrap compares it with the
  // limit, so text that bypasses put, wrap and newLine must end its own line.
  std::string out;
  int column = 1;
  // Folder part of the view's name, set by dbDescReport before any section runs; dbName compares
  // each data path with it.
  std::string viewFolder;

  void put(const std::string& s) {
    out += s;
    column += static_cast<int>(s.size());
  }
  void putMsg(int n) { put(msg(n)); }
  // Breaks between any two characters, not at words. The limit is tested before a character is
  // written, so a text that ends exactly at the limit leaves no empty line behind. With tilde set,
  // '~' itself is dropped and starts a new line; otherwise it is printed like any other character.
  void wrap(const std::string& s, int indent, bool tilde) {
    for (char ch : s) {
      const bool breakHere = tilde && ch == '~';
      if (breakHere || column > DB_DESC_WRAP_COLUMN) newLine(indent);
      if (breakHere) continue;
      out += ch;
      ++column;
    }
  }
  // The indent is part of the line: newLine(4) writes four blanks and leaves column at 5, so
  // wrapped lines still end at the same limit.
  void newLine(int indent = 0) {
    out += '\n';
    out.append(static_cast<size_t>(indent), ' ');
    column = indent + 1;
  }
  // A fixed-format line: straight to the text, the column untouched.
  template <class... A> void line(const char* format, A... args) {
    // A longer result is cut to the buffer. The format brings its own line end, and callers start
    // at column 1, so the unchanged column is still right for the next put.
    char buf[1200];
    std::snprintf(buf, sizeof buf, format, args...);
    out += buf;
  }
};

// Relies on fileBaseName returning a pointer into path itself. The result keeps the trailing
// separator and is empty for a bare file name.
std::string folderOf(const char* path) {
  const char* base = fileBaseName(path);
  return std::string(path, static_cast<size_t>(base - path));
}

// Leading blanks from the formatter are removed so that the date stands directly after its label.
std::string dateText(double serial) {
  char buf[128] = "";
  vwFormatNumber(buf, serial, 176, 0);
  std::string s = buf;
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// Turns compiled evaluator code back into text. The result is copied out of the shared
// dbUnparseBuf, so a later call cannot change a string already returned. Null code or length 0
// gives an empty string, which wrapped() shows as message 1370.
std::string unparse(const uint8_t* code, size_t len) {
  if (!code || !len) return "";
  dbUnparseExpr(code, len);
  return dbUnparseBuf;
}

// A database in the view's own folder is named by its stem alone, one elsewhere by its full data
// path. The folders are compared as plain text, so two spellings of one folder count as different.
std::string dbName(const Report& r, DbHandle* h) {
  const DbFileState* fs = h->fileState;
  if (folderOf(fs->dataPath) == r.viewFolder) return fs->stem;
  return fs->dataPath;
}

void viewSection(Report& r, DbView* v) {
  r.line("%s\n", msg(M_VIEW_HEAD));
  r.line("%s%s\n", msg(M_VIEW_NAME), v->vw_name);
  r.line("%s%s\n", msg(M_CREATED), dateText(v->vw_created).c_str());
  r.line("%s%s\n", msg(M_DEFINED), dateText(v->vw_changed).c_str());
  r.line("%s%d\n", msg(M_ITEMS), static_cast<int>(v->vw_nitems));
  DbHandle* h = dbViewHandle(v, 0);
  // A view without a handle in slot 0 is reported with one record.
  r.line("%s%ld\n", msg(M_RECORDS), h ? static_cast<long>(h->fileState->recCount) : 1L);
  r.line("%s%s\n\n", msg(M_PROTECTED), yesNo(v->vw_flags & DB_VIEW_PROTECTED));
}

// The link of file slot i (relation i - 1): the master items and the items
// (or fields) of the related file they meet.
void linkSection(Report& r, DbView* v, const DbViewRelation& rel) {
  // The label is written before the tests, so a relation without a keyed link still gets its line,
  // with nothing after it.
  r.putMsg(M_LINK);
  const int slot = rel.vr_targetfile;
  DbHandle* h = dbViewHandle(v, slot);
  if (!(rel.vr_flags & DB_REL_KEYED) || !h || !rel.vr_linkitems) return;
  DbKeyDef* k = dbFindKeyDef(rel.vr_targetfield, h);
  if (!k) return;
  // vr_linkitems holds at most 16 item numbers and ends early at the first negative one. Entry i
  // pairs with key segment i of the related file.
  for (int i = 0; i < 16 && rel.vr_linkitems[i] >= 0; ++i) {
    // The second and later pairs each start a line of their own, indented below the first.
    if (i > 0) r.newLine(DB_DESC_INDENT);
    const char* master = vwItemName(v, rel.vr_linkitems[i]);
    std::string text = master ? master : "";
    // A link item beyond the key's last segment gets field -1 and is printed as the master name
    // alone.
    const int field = i < k->segCount ? k->segFields[i] : -1;
    const int item = field >= 0 ? vwFindFieldItem(v, slot, field) : -1;
    if (item >= 0) {
      text += "->";
      text += vwItemName(v, item);
    } else if (field >= 0 && field < h->fileState->fieldCount) {
      // The related field has no item in this view, so it is named by file and field, as in
      // "custno->[orders.cust]".
      text += "->[" + std::string(h->fileState->stem) + "." + h->fields[field].name + "]";
    }
    r.wrap(text, DB_DESC_INDENT, false);
  }
}

void filesSection(Report& r, DbView* v) {
  r.line("%s\n", msg(M_FILES_HEAD));
  for (int slot = 0; slot < v->vw_nfiles; ++slot) {
    DbHandle* h = dbViewHandle(v, slot);
    // A slot without a handle is left out entirely, heading lines included.
    if (!h) continue;
    const DbFileState* fs = h->fileState;
    char name[DB_FILE_EXPR_OUT] = "", kind[DB_FILE_EXPR_OUT] = "", server[DB_FILE_EXPR_OUT] = "",
         user[DB_FILE_EXPR_OUT] = "", password[DB_FILE_EXPR_OUT] = "";
    // The name, kind, server and user buffers are used only when the call returns 1; otherwise
    // expr() below turns all of them down.
    const bool remembered = dbFileExprGet(v, slot, name, kind, server, user, password) == 1;
    std::memset(password, 0, sizeof password);  // never part of the report
    // Only a text that begins with '=' is an expression worth showing, in brackets after the value
    // it currently gives. A plain remembered name would just repeat that value.
    auto expr = [&](const char* t) { return remembered && t[0] == '='; };
    r.newLine();
    r.putMsg(M_DATABASE);
    r.put(dbName(r, h));
    if (expr(name)) r.put(" (" + std::string(name) + ")");
    r.newLine();
    r.line("%s%d\n", msg(M_ITEMS), static_cast<int>(fs->fieldCount));
    // One byte per field is taken off the record length: a record of 120 bytes with 10 fields is
    // reported as 110 data bytes.
    r.line("%s%d\n", msg(M_DATA_BYTES), static_cast<int>(h->recLength) - fs->fieldCount);
    r.line("%s%s\n", msg(M_DB_DATE), dateText(fs->stamp).c_str());
    r.line("%s%s\n", msg(M_RECORD_KIND), msg(fs->fixedRecords ? M_FIXED : M_VARIABLE));
    // Any protection other than none counts as a password, so an enciphered file answers yes here
    // and on the next line too.
    r.line("%s%s\n", msg(M_PASSWORD), yesNo(fs->protection != DB_PROT_NONE));
    r.line("%s%s\n", msg(M_ENCIPHERED), yesNo(fs->protection == DB_PROT_CIPHER));
    r.putMsg(M_STORAGE);
    // Server and user lines appear only for kit storage on a server; every other case names just
    // the storage kind.
    if (fs->storageKind == DB_STORE_KIT && fs->onServer) {
      r.putMsg(M_SERVER_KIT);
      if (expr(kind)) r.put(" (" + std::string(kind) + ")");
      r.newLine();
      r.putMsg(M_SERVER);
      r.put(fs->serverName);
      if (expr(server)) r.put(" (" + std::string(server) + ")");
      r.newLine();
      r.putMsg(M_USER);
      r.put(fs->userName);
      if (expr(user)) r.put(" (" + std::string(user) + ")");
    } else {
      r.putMsg(fs->storageKind == DB_STORE_KIT ? M_KIT : M_OWN);
      if (expr(kind)) r.put(" (" + std::string(kind) + ")");
    }
    r.newLine();
    if (slot == 0) {
      r.putMsg(M_LINK);
      r.putMsg(M_MAIN);
    } else if (v->vw_rels && v->vw_rels[slot - 1].vr_targetfile == slot) {
      linkSection(r, v, v->vw_rels[slot - 1]);
    }
    r.newLine();
  }
}

// Walks the view's items, not the files' key lists: a key appears only when its field is an item
// of the view, in item order. dbDescReport calls it twice, with primary true for slot 0 and then
// false for all other slots.
void keysSection(Report& r, DbView* v, bool primary) {
  bool first = true;
  for (int i = 0; i < v->vw_nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    if (!(it.vi_flags & DB_ITEM_FIELD) || it.vi_fieldno < 0) continue;
    // Skips items of the other group: with primary true, those outside slot 0; with primary false,
    // those in slot 0.
    if ((it.vi_fileslot == 0) != primary || it.vi_fileslot >= v->vw_nfiles) continue;
    DbHandle* h = dbViewHandle(v, it.vi_fileslot);
    if (!h || it.vi_fieldno >= h->fileState->fieldCount || !(h->fields[it.vi_fieldno].flags & DB_FIELD_KEYED)) continue;
    // The heading waits for the first key found, so a group without keys adds nothing to the
    // report.
    if (first) {
      r.newLine();
      r.putMsg(primary ? M_KEYS_FIRST : M_KEYS_OTHER);
      r.newLine();
      r.newLine();
      r.putMsg(DBM_DESC_KEY_HEAD);
      r.newLine();
      r.newLine();
    } else {
      r.newLine();
      r.put(kDashes);
      r.newLine();
      r.newLine();
    }
    first = false;
    DbKeyDef* k = dbKeySelect(h, it.vi_fieldno);
    if (!k) return;
    for (int s = 0; s < k->segCount && s < DB_KEY_SEGMENTS; ++s) {
      const int f = k->segFields[s];
      if (f < 0 || f >= h->fileState->fieldCount) continue;
      // The first segment line carries a different label from the following ones, which belong to
      // the same key.
      r.putMsg(s == 0 ? M_FIRST_SEG : M_NEXT_SEG);
      // Fields of the first file are shown under the name vwFileFieldName gives; where it gives
      // none, and for other files, the field's own name is used.
      const char* shown = it.vi_fileslot == 0 ? vwFileFieldName(v, f) : nullptr;
      // Cut to 19 characters so that the 20-wide column always keeps a blank before the next one.
      const std::string name = std::string(shown ? shown : h->fields[f].name).substr(0, 19);
      char buf[400];
      std::snprintf(buf, sizeof buf, "%-20s              %3d      %.200s", name.c_str(),
                    static_cast<int>(k->segLengths[s]), msg(k->segDescending[s] ? M_DESCENDING : M_ASCENDING));
      r.put(buf);
      r.newLine();
    }
    r.newLine();
    r.putMsg(M_KEY_FILE);
    r.put(h->fileState->stem);
    r.newLine();
    r.putMsg(M_DUPS);
    r.put(yesNo(k->dupsAllowed));
    r.newLine();
  }
}

void tablesSection(Report& r, DbView* v) {
  // A view in table mode gets no table section; itemsSection makes the same distinction for its
  // table line.
  if (v->vw_flags & DB_VIEW_TABLE_MODE) return;
  for (int i = 0; i < v->vw_ntables; ++i) {
    const DbViewTable& t = v->vw_tables[i];
    if (i == 0) {
      r.newLine();
      r.putMsg(M_TABLES_HEAD);
      r.newLine();
      r.newLine();
      r.putMsg(DBM_DESC_TABLE_HEAD);
      r.newLine();
      r.newLine();
    }
    DbHandle* h = dbViewHandle(v, t.vt_fileslot);
    char buf[64];
    // At most 16 characters of the name, padded to 31, so the file stem starts in column 32:
    // "orders" is followed by 25 blanks.
    std::snprintf(buf, sizeof buf, "%-31.16s", t.vt_name);
    r.put(std::string(buf) + (h ? h->fileState->stem : ""));
    r.newLine();
  }
}

std::string itemTextAt(const DbViewItem& it, int offset) {
  // Offset 0 is where the item's name lies, as the call with 0 in itemsSection shows, so for the
  // other texts 0 means that there is none.
  if (offset <= 0 || !it.vi_text) return "";
  return vwItemText(&it, offset);
}

// Label, value (wrapped at the indent, '~' starting lines when asked) and a
// new line; an empty value shows message 1370.
void wrapped(Report& r, int label, const std::string& value, bool tilde) {
  r.putMsg(label);
  if (value.empty()) r.putMsg(M_NONE);
  else r.wrap(value, DB_DESC_INDENT, tilde);
  r.newLine();
}

void itemsSection(Report& r, DbView* v) {
  const bool tableMode = v->vw_flags & DB_VIEW_TABLE_MODE;
  for (int i = 0; i < v->vw_nitems; ++i) {
    const DbViewItem& it = v->vw_items[i];
    if (i == 0) {
      r.newLine();
      r.putMsg(M_ITEMS_HEAD);
      r.newLine();
      r.newLine();
    } else {
      r.newLine();
      r.put(kDashes);
      r.newLine();
      r.newLine();
    }
    const bool field = (it.vi_flags & DB_ITEM_FIELD) && it.vi_fieldno >= 0;
    DbHandle* h = field ? dbViewHandle(v, it.vi_fileslot) : nullptr;
    // Whether the item is backed by a real field of an open file. Keyed, database and length below
    // read h->fields only when this holds.
    const bool known = h && it.vi_fieldno < h->fileState->fieldCount;
    char buf[64];
    r.putMsg(M_ITEM_NO);
    std::snprintf(buf, sizeof buf, "%-4d", i + 1);
    r.put(buf);
    r.newLine();
    r.putMsg(M_ITEM_NAME);
    r.put(vwItemText(&it, 0));
    r.newLine();
    r.putMsg(M_KEYED);
    r.put(yesNo(known && (h->fields[it.vi_fieldno].flags & DB_FIELD_KEYED)));
    r.newLine();
    r.putMsg(M_DATABASE);
    if (known) {
      r.put(h->fileState->stem);
    } else {
      std::string kind = "(";  // appended: GCC 12 misreads operator+ here as an overlapping copy
      kind += msg(it.vi_flags & DB_ITEM_OWNVALUE ? M_CALCULATED : M_VARIABLE_ITEM);
      kind += ')';
      r.put(kind);
    }
    r.newLine();
    r.putMsg(M_TABLE);
    // Only a column item of a view outside table mode is looked up; all others print the word for
    // no.
    DbViewTable* t = (it.vi_flags & DB_ITEM_COLUMN) && !tableMode ? dbItemTable(v, i) : nullptr;
    r.put(t ? t->vt_name : msg(DBM_DESC_NO));
    r.newLine();
    r.putMsg(M_TYPE);
    // Indexed by the type bits, which start at bit 10. Values 0 and 7 have no message, so only the
    // label is printed for them.
    static const int types[] = {0, 1362, 1359, 1363, 1360, 1361, 1364, 0};
    const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
    if (types[type]) r.putMsg(types[type]);
    r.newLine();
    r.putMsg(M_LENGTH);
    if (known) {
      std::snprintf(buf, sizeof buf, "%-4d", static_cast<int>(h->fields[it.vi_fieldno].length));
      r.put(buf);
    } else {
      r.putMsg(M_NONE);
    }
    r.newLine();
    r.line("%s%-4d\n", msg(M_WIDTH), static_cast<int>(it.vi_width));
    r.putMsg(M_LABEL);
    // Indexed by flag bits 5 and 6: 0x40 gives 2 and so message 1371. Value 3 has no message and
    // leaves the label alone.
    static const int labels[] = {M_NONE, 1369, 1371, 0};
    if (labels[(it.vi_flags >> 5) & 3]) r.putMsg(labels[(it.vi_flags >> 5) & 3]);
    r.newLine();
    r.putMsg(M_ENTRY);
    // Indexed by flag bits 3 and 4, and all four values have a message: 0x10 gives 2, message
    // 1374.
    static const int entries[] = {1372, 1373, 1374, 1430};
    r.putMsg(entries[(it.vi_flags >> 3) & 3]);
    r.newLine();
    r.putMsg(M_OPTION);
    r.put(yesNo(it.vi_flags & 0x0200));
    r.newLine();
    wrapped(r, M_FORMAT, itemTextAt(it, it.vi_offformat), false);
    wrapped(r, M_TEXT2, itemTextAt(it, it.vi_offmask), false);
    wrapped(r, M_TEXT3, itemTextAt(it, it.vi_offhelp), false);
    std::string expr;
    // This expression is compiled code kept inside the item's text block, so it needs both an
    // offset and a length; it may contain zero bytes and cannot be read as a string.
    if (it.vi_text && it.vi_offvalid > 0 && it.vi_validlen > 0) {
      const auto* code = reinterpret_cast<const uint8_t*>(it.vi_text + it.vi_offvalid);
      expr = unparse(code, static_cast<size_t>(it.vi_validlen));
    }
    wrapped(r, M_EXPR, expr, true);
    // ic_expr is one slot with two uses. DB_ITEM_AID makes it the calculation printed here,
    // DB_ITEM_CALC the check printed further down.
    const DbItemExpr* calc = (it.vi_flags & DB_ITEM_AID) && it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    r.putMsg(M_CALC);
    if (calc) {
      const uint16_t f = calc->ie_words[0];
      // Both bits 0x08 and 0x20 give 1380, 0x08 alone gives 1368, and everything else, 0x20 alone
      // included, gives 1367.
      r.putMsg((f & 0x28) == 0x28 ? 1380 : (f & 0x08) ? 1368 : 1367);
    } else {
      r.putMsg(M_NONE);
    }
    r.newLine();
    // With bit 0x20 the expression is a lookup: word 5 is the file slot, and ie_source and ie_code
    // are two plain texts. Without it, ie_code is the text of the calculation.
    if (calc && (calc->ie_words[0] & 0x20)) {
      DbHandle* lh = dbViewHandle(v, calc->ie_words[5]);
      r.putMsg(M_LOOKUP_FILE);
      r.put(lh ? lh->fileState->stem : "");
      r.newLine();
      r.putMsg(M_LOOKUP_TEXT1);
      r.put(calc->ie_source ? calc->ie_source : "");
      r.newLine();
      r.putMsg(M_LOOKUP_TEXT2);
      r.put(calc->ie_code && (calc->ie_words[0] & 0x30) ? reinterpret_cast<const char*>(calc->ie_code) : "");
      r.newLine();
    } else if (calc) {
      wrapped(r, M_CALC_TEXT, calc->ie_code ? reinterpret_cast<const char*>(calc->ie_code) : "", true);
    }
    const DbItemExpr* check = (it.vi_flags & DB_ITEM_CALC) && it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    r.putMsg(M_CHECK);
    if (check) {
      // Indexed by the low two bits; values 2 and 3 share message 1356.
      static const int kinds[] = {1357, 1358, 1356, 1356};
      r.putMsg(kinds[check->ie_words[0] & 3]);
      r.newLine();
      // The source text is preferred when it was kept. Otherwise the compiled form is turned back
      // into text; for a check, ie_code is evaluator code whose length is in word 4.
      wrapped(r, M_CHECK_EXPR, check->ie_source && check->ie_source[0] ? check->ie_source
                                                                       : unparse(check->ie_code, check->ie_words[4]),
              true);
    } else {
      r.putMsg(M_NONE);
      r.newLine();
    }
    const int nconds = it.vi_calc ? it.vi_calc->ic_ncond : 0;
    r.putMsg(M_CONDS);
    r.put(nconds > 0 ? msg(DBM_DESC_YES) : msg(M_NONE));
    r.newLine();
    if (nconds > 0 && it.vi_calc->ic_conds) {
      r.newLine();
      for (int c = 0; c < nconds; ++c) {
        const DbItemCond& cond = it.vi_calc->ic_conds[c];
        static const int condKinds[] = {1353, 1354, 1355};
        r.putMsg(M_COND_KIND);
        // The kind is checked before it indexes the table; for an unknown kind both this line and
        // the value line show only their labels.
        if (cond.ic_kind >= 0 && cond.ic_kind <= 2) r.putMsg(condKinds[cond.ic_kind]);
        r.newLine();
        r.putMsg(M_COND_EXPR);
        // A negative length is raised to 0 first, since the cast to size_t would turn it into a
        // huge one; unparse then returns an empty string.
        r.wrap(unparse(cond.ic_code, static_cast<size_t>(std::max<int>(cond.ic_codelen, 0))), DB_DESC_INDENT, true);
        r.newLine();
        r.putMsg(M_COND_VALUE);
        // The kind decides which member of ic_arg is valid: colours for 0, text for 1, an item
        // number for 2. The colours are two four-bit numbers, low one first: 0x1E prints as "14,
        // 1".
        if (cond.ic_kind == 0) {
          std::snprintf(buf, sizeof buf, "%2d,%2d", static_cast<int>(cond.ic_arg.colours & 0x0F),
                        static_cast<int>((cond.ic_arg.colours >> 4) & 0x0F));
          r.put(buf);
        } else if (cond.ic_kind == 1) {
          r.wrap(cond.ic_arg.text ? cond.ic_arg.text : "", DB_DESC_INDENT, false);
        } else if (cond.ic_kind == 2) {
          const char* target = vwItemName(v, cond.ic_arg.item);
          r.put(target ? target : "");
        }
        r.newLine();
        r.newLine();
      }
    }
  }
}

int showInEditor(const char* path, const char* title) {
  // Static because the key hook below is a lambda without captures, passed as a plain function
  // pointer. It is cleared on every call, so an earlier showing does not count.
  static int shown;
  shown = 0;
  EdParams p{};
  edScreenParams(&p, title, 0);
  p.ed_file = path;
  p.ed_bufsize = DB_DESC_TEXT_LIMIT;
  p.ed_keyhook = edViewOnlyKeyHook;
  // Marks that the editor really came up and took keys, then passes on to the usual view-only
  // handling. If it never runs, showInEditor returns 0 and dbFileSpec offers to save the report
  // instead.
  p.ed_prekey = [](EdWork* ed) {
    shown = 1;
    edViewOnlyPreKey(ed);
  };
  edButtonsShow();
  char* text = edEdit(&p);
  edButtonsHide();
  memFree(&text);
  return shown;
}

int writeDefault(long n, const void* buf, FileRec* f) { return fileWrite(n, buf, f); }

// Closes before deleting, so that no handle is left open on the removed file.
void dropFile(FileRec* f) {
  fileClose(f);
  fileDelete(f);
}

// Asks for the text file and copies the report into it: a new file is
// created; an existing one (after the question) is replaced through the
// safe update, so it stays as it was when the copy fails.
void saveReport(const char* scratch) {
  if (askMsg(DBM_DESC_SAVE_ASK) != 1) return;
  if (!edLineAsk(DBM_DESC_NAME, "", ED_SHARED_SIZE - 1) || keyCurrent == 763) return;
  char name[ED_SHARED_SIZE];
  // Copied out of the shared edit buffer, which the later questions could reuse.
  std::snprintf(name, sizeof name, "%s", edSharedText);
  FileRec target{};
  target.handle = -1;
  if (!name[0] || !fileBuildName(name, 0, "txt", &target)) {
    msgError(DBM_DESC_BAD_NAME);
    return;
  }
  char folder[FILE_PATH_MAX];
  fileGetDir(folder, &target);
  // An empty folder part means that the name carries no folder, so there is nothing to check.
  if (folder[0] && !fileIsDir(folder)) {
    char text[FILE_PATH_MAX + 200];
    std::snprintf(text, sizeof text, msg(DBM_DESC_NO_FOLDER), folder);
    msgErrorf("%s", text);
    return;
  }
  if (!fileExistsPlain(&target)) {
    // The target is not open yet, so dbSpecCopy creates it, closes it and removes it again on
    // failure.
    if (!dbSpecCopy(scratch, &target)) msgError(DBM_DESC_COPY);
    return;
  }
  char text[FILE_PATH_MAX + 200];
  std::snprintf(text, sizeof text, msg(DBM_DESC_REPLACE), target.path);
  if (askReplyDefault(text) != 1) return;
  FileRec work{};
  work.handle = -1;
  int created = 0;
  if (!updOpenFile(&target, &work, "=btx", UPD_REWRITE, &created)) return;
  // The commit runs only after a complete copy. If either step fails, control falls to
  // updAbandonFile, which gets the created value that updOpenFile set.
  if (dbSpecCopy(scratch, &work) && updCommit(&target, &work, "=btx")) {
    fileClose(&target);
    return;
  }
  updAbandonFile(&target, &work, "=btx", created);
  msgError(DBM_DESC_COPY);
}

}  // namespace

// Both steps are reached through pointers so that they can be replaced. A replacement must keep
// the results: nonzero from dbDescShow means the report was shown, nonzero from dbDescWrite means
// the whole piece was written.
int (*dbDescShow)(const char* path, const char* title) = showInEditor;
int (*dbDescWrite)(long n, const void* buf, FileRec* f) = writeDefault;

std::string dbDescReport(DbView* v) {
  Report r;
  // Must come before filesSection, where dbName needs the folder to shorten the database names.
  r.viewFolder = folderOf(v->vw_name);
  viewSection(r, v);
  filesSection(r, v);
  keysSection(r, v, true);
  keysSection(r, v, false);
  tablesSection(r, v);
  itemsSection(r, v);
  return r.out;
}

// Copies source into target and returns 1 on success. Three loops are nested: the outer one
// repeats the whole copy after a full disk, the middle one moves one piece at a time, the inner
// one retries a single write.
int dbSpecCopy(const char* source, FileRec* target) {
  // A target the caller opened (the safe update's work file) stays the caller's.
  const bool owned = !(target->flags & FILE_OPEN);
  std::string piece(DB_DESC_COPY_PIECE, '\0');
  for (;;) {
    // The source is opened afresh on every attempt, so a repeated copy starts at its first byte.
    FileRec src{};
    src.handle = -1;
    std::snprintf(src.path, sizeof src.path, "%s", source);
    if (!fileOpen(&src, FM_READ)) {
      msgError(DBM_DESC_OPEN);
      return 0;
    }
    if (owned && !fileCreate(target)) {
      fileClose(&src);
      msgError(DBM_DESC_CREATE);
      return 0;
    }
    bool ok = true, full = false;
    for (;;) {
      // A user abort leaves full false, so the target is dropped or emptied and 0 returned without
      // a question.
      if (dbCheckAbort()) {
        ok = false;
        break;
      }
      const int read = fileRead(DB_DESC_COPY_PIECE, piece.data(), &src);
      const long got = fileCount > 0 ? fileCount : 0;
      // A last piece shorter than the request also makes fileRead return 0, with FST_END as
      // status. Only another status is an error; the bytes that did arrive are in got.
      if (!read && fileStatus != FST_END) {
        msgError(DBM_DESC_WRITE);
        ok = false;
        break;
      }
      if (got > 0) {
        // A full disk is asked about below; other failures go through the
        // retry box, each retry writing the piece again where it began.
        const long at = fileTell(target);
        bool wrote;
        for (;;) {
          // Raised for the write alone and lowered again at once, because this loop looks at the
          // status first and decides itself whether to show the retry box.
          fileRetrySuppress = 1;
          wrote = dbDescWrite(got, piece.data(), target) != 0;
          fileRetrySuppress = 0;
          // Leaves on success, on a full disk, when the user declines, or when the position cannot
          // be restored. The seek back is needed because a failed write may have put down part of
          // the piece.
          if (wrote || fileStatus == FST_FULL || !fileRetryBox(target, FOP_WRITE) || !fileSeek(at, target)) break;
        }
        if (!wrote) {
          full = fileStatus == FST_FULL;
          if (!full) msgError(DBM_DESC_WRITE);
          ok = false;
          break;
        }
      }
      // A short piece is the last one. A source of exactly two pieces takes a third read that
      // yields 0 bytes and ends here; an empty source ends at the first read and still succeeds.
      if (got < DB_DESC_COPY_PIECE) break;
    }
    fileClose(&src);
    if (ok) break;
    // The target goes (or, the caller's work file, is emptied) so that what
    // was written of it frees its room before the question.
    if (owned) dropFile(target);
    else if (sysTruncate(target->handle, 0) != 0 || !fileSeek(0, target)) return 0;
    // Only a full disk is worth another attempt; errors already reported and aborts end here,
    // after the target has been cleaned up.
    if (!full) return 0;
    // Answer 1 goes back to the top of the outer loop and copies everything again.
    if (askMsg(DBM_DESC_RETRY) != 1) {
      msgError(DBM_DESC_WRITE);
      return 0;
    }
  }
  if (!owned) return 1;
  // A close can still fail while writing out the last data, so that counts as a failed copy and
  // the file is removed.
  return fileClose(target) ? 1 : (fileDelete(target), 0);
}

// Builds the report, shows it and removes the scratch file again. Returns 0 when there is no view
// with items or the scratch file fails, otherwise 1, whether or not the user saved anything.
int dbFileSpec(int) {
  DbView* v = dbCurView;
  if (!v || v->vw_nitems <= 0) {
    msgError(DBM_DESC_NONE);
    return 0;
  }
  // The scratch file: a new file of the program's own temporary folder (the
  // folder message 1312 speaks of), readable by this user only.
  char path[FILE_PATH_MAX];
  const int fd = fileTempCreate("dbdesc", ".txt", path, sizeof path);
  if (fd < 0) {
    msgError(DBM_DESC_CREATE);
    return 0;
  }
  // fileTempCreate has made the file and left a raw descriptor open. It is closed here because the
  // file is opened again through a FileRec for the writing.
  sysClose(fd);
  FileRec scratch{};
  scratch.handle = -1;
  std::snprintf(scratch.path, sizeof scratch.path, "%s", path);
  if (!fileOpen(&scratch, FM_RW_EXCL)) {
    sysRemove(path);
    msgError(DBM_DESC_CREATE);
    return 0;
  }
  const std::string text = dbDescReport(v);
  const bool written = fileWrite(static_cast<long>(text.size()), text.data(), &scratch) != 0;
  // The close comes first in the test so that it happens even after a failed write. The message
  // then names the write if that failed, otherwise the close.
  if (!fileClose(&scratch) || !written) {
    msgError(written ? DBM_DESC_CLOSE : DBM_DESC_WRITE);
    fileDelete(&scratch);
    return 0;
  }
  superRepaint = 1;  // the editor covered the windows
  const int shown = dbDescShow(scratch.path, msg(DBM_DESC_TITLE));
  if (!shown) saveReport(scratch.path);
  // Deleted last, because both the editor and saveReport read the report from this file.
  fileDelete(&scratch);
  return 1;
}
