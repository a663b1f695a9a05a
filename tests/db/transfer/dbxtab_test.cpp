// Cross-tabulations through command 19 on small real databases: the
// definition file read by a python reader written from its layout, damaged
// files and refusals; runs checked against sqlite3 and python's statistics
// over the same records; the order of automatic rows and columns, catch-all
// entries, blanks and the starting record; the text table byte for byte and
// the result database with its field names and view; the failures that leave
// no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/views/dbfield.h"
#include "db/commands/dbfldacc.h"
#include "lang/values/nametab.h"
#include "supervisor/tables/overlay.h"
#include "db/commands/dbunparse.h"
#include "db/transfer/dbxtab.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "isam/isam.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/expr/parse.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "../views/view_support.h"
#include "../commands/kit_engine.h"

namespace dbxtab_test {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::string runOut(const std::string& cmd) {
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

struct Field {
  const char* name;
  int type;
  int length;
};

// A row entry or column entry of a definition built in memory.
struct RowDef {
  std::string name, cond;
  int other = 0;
  RowDef(std::string n = "", std::string c = "", int o = 0) : name(std::move(n)), cond(std::move(c)), other(o) {}
};
struct ColDef {
  std::string name;
  int op = 0;
  std::string field, cond;
  int other = 0;
  ColDef(std::string n = "", int o = 0, std::string f = "", std::string c = "", int x = 0)
      : name(std::move(n)), op(o), field(std::move(f)), cond(std::move(c)), other(x) {}
};
struct Def {
  std::vector<RowDef> rows;
  std::vector<ColDef> cols;
  int rowsBy = 0, colsBy = 0, autoOp = 0;
  std::string rowField, colField, valueField, heading = "Head";
};

class XtabTest : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbHandle* h = nullptr;
  std::vector<uint8_t> code;
  LangUpcalls savedLang{};
  int (*savedBuild)(const char*, int, const char*, void*) = nullptr;
  StrTable savedFuncs{}, savedConsts{};

  void SetUp() override {
    ViewTest::SetUp();
    savedLang = langUp;
    langUp.activeModule = [] { return 3; };
    // The name tables of the shared overlay: conditions turn back into text with them.
    savedFuncs = calcFuncNames;
    savedConsts = calcConstNames;
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
    dbFieldHooksInstall();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = [](const char* t, int folder, const char* rule, void* f) {
      return fileBuildName(t, folder, rule, static_cast<FileRec*>(f)) ? 1 : 0;
    };
  }
  void TearDown() override {
    cmdHooks.buildFileName = savedBuild;
    dbFieldHooksRemove();
    calcFuncNames = savedFuncs;
    calcConstNames = savedConsts;
    langUp = savedLang;
    dbRefTableClear();
    xtabFree();
    dbCurView = nullptr;
    cmdCursor = nullptr;
    for (DbView* x = dbViewList; x; x = x->vw_next)
      if (x->vw_window) {
        sbFree(x->vw_window->ww_vscroll);
        sbFree(x->vw_window->ww_hscroll);
        x->vw_window->ww_vscroll = x->vw_window->ww_hscroll = nullptr;
      }
    ViewTest::TearDown();
  }

  // A view of one database whose items show its fields in order, on its first record.
  DbView* make(const std::string& name, const std::vector<Field>& fields,
               const std::vector<std::vector<std::string>>& rows) {
    std::vector<FieldSpec> specs;
    for (const Field& f : fields) specs.push_back({f.name, f.type, f.length});
    DbHandle* hh = keyed(name, specs, {});
    EXPECT_NE(hh, nullptr);
    for (const auto& r : rows) EXPECT_EQ(storeNew(hh, r), 1);
    DbView* vv = view();
    EXPECT_EQ(vwAddFileSlot(vv, hh), 1);
    std::snprintf(vv->vw_name, sizeof vv->vw_name, "%s", path(name + ".vws").c_str());
    addPos(vv, 1);
    for (size_t i = 0; i < fields.size(); ++i) {
      DbViewItem* it = newItem(vv);
      const DbFieldDef& d = hh->fields[i];
      it->vi_flags = static_cast<uint16_t>(DB_ITEM_FIELD | ((d.type & 7) << 10));
      it->vi_fileslot = 0;
      it->vi_fieldno = static_cast<int16_t>(i);
      it->vi_width = static_cast<int16_t>(d.length > 0 && d.length < 60 ? d.length : 10);
      itemText(it, {d.name, d.name, "", "", "", {}});
    }
    vwItemNameIndex(vv);
    dbCurView = vv;
    dbCurHandle = vv->vw_files[0];
    dbRecRefresh(vv, 0);
    v = vv;
    h = vv->vw_files[0];
    return vv;
  }
  // Orders (ID, CUST, SHIP) with their lines (ID, LINE, PROD, AMT; keyed by
  // ID and LINE) and their payments (ID, N, PAY), each shown as a repeating
  // table of the order. Order 1 of ann has a pen and ink and two payments,
  // order 2 of bob a pen, order 3 of ann ink, ink and a pad and one payment,
  // order 4 of cat nothing.
  void ordersWithLines() {
    DbHandle* o = keyed("orders", {{"ID", DB_T_NUMBER, 8}, {"CUST", DB_T_TEXT, 8}, {"SHIP", DB_T_NUMBER, 8}}, {});
    DbHandle* l = keyed("lines",
                        {{"ID", DB_T_NUMBER, 8}, {"LINE", DB_T_NUMBER, 8}, {"PROD", DB_T_TEXT, 8}, {"AMT", DB_T_NUMBER, 8}},
                        {{{0, 8}, {1, 8}}});
    ASSERT_NE(o, nullptr);
    ASSERT_NE(l, nullptr);
    for (const auto& r : std::vector<std::vector<std::string>>{
             {"1", "ann", "10"}, {"2", "bob", "20"}, {"3", "ann", "5"}, {"4", "cat", "7"}})
      ASSERT_EQ(storeNew(o, r), 1);
    // Stored out of their key order.
    for (const auto& r : std::vector<std::vector<std::string>>{{"3", "2", "ink", "6"},
                                                               {"1", "1", "pen", "2"},
                                                               {"3", "3", "pad", "1"},
                                                               {"2", "1", "pen", "4"},
                                                               {"1", "2", "ink", "3"},
                                                               {"3", "1", "ink", "5"}})
      ASSERT_EQ(storeNew(l, r), 1);
    DbHandle* p = keyed("pays", {{"ID", DB_T_NUMBER, 8}, {"N", DB_T_NUMBER, 8}, {"PAY", DB_T_NUMBER, 8}},
                        {{{0, 8}, {1, 8}}});
    ASSERT_NE(p, nullptr);
    for (const auto& r : std::vector<std::vector<std::string>>{{"3", "1", "7"}, {"1", "1", "10"}, {"1", "2", "2"}})
      ASSERT_EQ(storeNew(p, r), 1);
    DbView* w = view();
    ASSERT_EQ(vwAddFileSlot(w, o), 1);
    ASSERT_EQ(vwAddFileSlot(w, l), 1);
    ASSERT_EQ(vwAddFileSlot(w, p), 1);
    std::snprintf(w->vw_name, sizeof w->vw_name, "%s", path("orders.vws").c_str());
    relations(w);
    addPos(w, 1);
    for (int f = 0; f < 3; ++f) fieldItem(w, 0, f, 0);
    // Table 0 shows the lines (items 3 to 5), table 1 the payments (6, 7).
    for (int slot = 1; slot <= 2; ++slot) {
      link(w, slot, {0}, slot, 0);
      w->vw_rels[slot - 1].vr_flags |= DB_REL_KEYED;
      const int first = w->vw_nitems, fields = w->vw_files[slot]->fileState->fieldCount;
      DbViewTable* t = newTable(w);
      t->vt_fileslot = static_cast<int16_t>(slot);
      t->vt_rel = static_cast<int16_t>(slot - 1);
      t->vt_firstcol = static_cast<int16_t>(first);
      t->vt_lastcol = static_cast<int16_t>(first + fields - 2);
      t->vt_flags = DB_TABLE_HEADINGS;
      t->vt_currow = 1;
      t->vt_pos = -1;
      for (int f = 1; f < fields; ++f) {
        DbViewItem* it = fieldItem(w, slot, f, 0);
        it->vi_flags |= DB_ITEM_COLUMN;
        it->vi_pos = static_cast<int16_t>(slot - 1);
      }
      w->vw_filemarks[slot] |= DB_FILE_TABLE;
    }
    for (int i = 0; i < 2; ++i) ASSERT_EQ(vwTableAlloc(w, &w->vw_tables[i]), 1);
    ASSERT_EQ(vwItemNameIndex(w), 1);
    dbCurView = w;
    dbCurHandle = o;
    ASSERT_EQ(dbViewRecGoto(w, 1, 0), 1);
    v = w;
    h = o;
  }
  // The sales fixture: region (text), kind (text), quantity (number).
  void sales(const std::vector<std::vector<std::string>>& rows) {
    make("sales", {{"REGION", DB_T_TEXT, 12}, {"KIND", DB_T_TEXT, 8}, {"QTY", DB_T_NUMBER, 8}}, rows);
  }
  void deleteRecord(int32_t r) {
    v->vw_order.ordinal = r;
    dbRecSkipSync(v, 0, 0, 0);
    ASSERT_EQ(h->curBuf->recNumber, r);
    ASSERT_EQ(dbRecDeleteToggle(h), 1);
  }
  void toRecord(int32_t r) {
    v->vw_order.ordinal = r;
    dbRecSkipSync(v, 0, 0, 0);
  }

  void setFile(const std::string& name) {
    std::memset(&xtabFile, 0, sizeof xtabFile);
    xtabFile.handle = -1;
    ASSERT_NE(fileBuildName(path(name).c_str(), FOLDER_DATA, "=dfw", &xtabFile), nullptr);
  }
  // Puts the definition into memory as the editor leaves it (conditions as text).
  static void load(const Def& d) {
    xtabFree();
    if (!d.rows.empty()) {
      ASSERT_EQ(xtabRowsGrow(static_cast<int>(d.rows.size()) - 1), 1);
    }
    if (!d.cols.empty()) {
      ASSERT_EQ(xtabColsGrow(static_cast<int>(d.cols.size()) - 1), 1);
    }
    for (size_t i = 0; i < d.rows.size(); ++i) {
      XtabRow& r = xtabDef.rows[i];
      std::snprintf(r.xr_name, sizeof r.xr_name, "%s", d.rows[i].name.c_str());
      r.xr_other = static_cast<uint8_t>(d.rows[i].other);
      if (!d.rows[i].cond.empty()) {
        r.xr_codeLen = static_cast<uint16_t>(d.rows[i].cond.size() + 1);
        r.xr_code = static_cast<uint8_t*>(memAlloc(r.xr_codeLen));
        std::memcpy(r.xr_code, d.rows[i].cond.c_str(), r.xr_codeLen);
      }
    }
    for (size_t i = 0; i < d.cols.size(); ++i) {
      XtabColumn& c = xtabDef.cols[i];
      std::snprintf(c.xc_name, sizeof c.xc_name, "%s", d.cols[i].name.c_str());
      std::snprintf(c.xc_field, sizeof c.xc_field, "%s", d.cols[i].field.c_str());
      c.xc_op = static_cast<uint8_t>(d.cols[i].op);
      c.xc_flags = static_cast<uint8_t>(d.cols[i].other);
      if (!d.cols[i].cond.empty()) {
        c.xc_codeLen = static_cast<uint16_t>(d.cols[i].cond.size() + 1);
        c.xc_code = static_cast<uint8_t*>(memAlloc(c.xc_codeLen));
        std::memcpy(c.xc_code, d.cols[i].cond.c_str(), c.xc_codeLen);
      }
    }
    xtabDef.options[0] = static_cast<uint8_t>(d.rowsBy);
    xtabDef.options[1] = static_cast<uint8_t>(d.colsBy);
    xtabDef.options[3] = static_cast<uint8_t>(d.autoOp);
    std::snprintf(xtabDef.rowField, sizeof xtabDef.rowField, "%s", d.rowField.c_str());
    std::snprintf(xtabDef.colField, sizeof xtabDef.colField, "%s", d.colField.c_str());
    std::snprintf(xtabDef.valueField, sizeof xtabDef.valueField, "%s", d.valueField.c_str());
    std::snprintf(xtabDef.heading, sizeof xtabDef.heading, "%s", d.heading.c_str());
  }
  // Writes a definition file through the writer.
  int save(const std::string& name, const Def& d) {
    setFile(name);
    load(d);
    msgLastText[0] = 0;
    const int r = xtabWrite();
    if (xtabFile.flags & FILE_OPEN) fileClose(&xtabFile);
    xtabFree();
    return r;
  }

  void textParam(const std::string& t) {
    const size_t n = t.size() + 5;
    code.push_back(CP_EXPR);
    code.push_back(static_cast<uint8_t>(n & 0xFF));
    code.push_back(static_cast<uint8_t>(n >> 8));
    code.push_back(0x14);
    code.insert(code.end(), t.begin(), t.end());
    code.push_back(0);
    code.push_back(0);
  }
  // Command 19 with a sub-operation on a definition of the scratch folder.
  int command(int sub, const std::string& def, const std::vector<uint8_t>& more = {},
              const std::vector<std::string>& texts = {}) {
    code.clear();
    code.push_back(static_cast<uint8_t>(sub));
    textParam(def.empty() ? def : path(def));
    code.insert(code.end(), more.begin(), more.end());
    for (const auto& t : texts) textParam(t);
    code.push_back(0);
    cmdCursor = code.data();
    msgLastText[0] = 0;
    const int r = xtabCommand(19);
    cmdCursor = nullptr;
    return r;
  }
  // A run into a text file (kind 0) or a database (kind 1).
  int run(const std::string& def, int kind, const std::string& out) {
    return command(1, def, {static_cast<uint8_t>(kind)}, {path(out)});
  }
  std::string last() const { return msgLastText; }
};

// ---- The definition file

// A reader of the file written from its layout alone: records of a 16-bit
// length L, a tag and L - 1 bytes; entries of 24 and 46 bytes.
const char* kPyReader = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 0
out = []
while True:
    (L,) = struct.unpack_from('<H', data, at); at += 2
    tag = data[at]; body = data[at + 1:at + L]; at += L
    if tag == 0:
        out.append('end %d' % L); break
    if tag == 1: out.append('version ' + body.decode())
    elif tag in (2, 3): out.append('%s %d' % ('rows' if tag == 2 else 'columns', struct.unpack('<H', body)[0]))
    elif tag == 8: out.append('options ' + ' '.join(str(b) for b in body))
    elif tag in (4, 5, 11, 12):
        out.append({4: 'rowfield', 5: 'colfield', 11: 'heading', 12: 'valuefield'}[tag] + ' ' + body.rstrip(b'\0').decode())
    elif tag == 6:
        name, other, clen = struct.unpack('<21sBH', body)
        out.append('row %s %d %d' % (name.rstrip(b'\0').decode(), other, clen))
    elif tag == 7:
        name, op, field, flags, clen = struct.unpack('<21sB21sBH', body)
        out.append('col %s %d %s %d %d' % (name.rstrip(b'\0').decode(), op, field.rstrip(b'\0').decode(), flags, clen))
    elif tag in (9, 10): out.append('code %d %d' % (tag, len(body)))
    else: out.append('tag %d' % tag)
print(' | '.join(out))
)PY";

TEST_F(XtabTest, WriterLaysOutRecordsAsTheReaderExpects) {
  sales({{"North", "a", "1"}});
  Def d;
  d.rows = {{"Big", "QTY>10"}, {"Rest", "", 1}, {}, {}};  // two empty rows at the end
  d.cols = {{"Total", 1, "QTY"}, {"N", 2, "", "REGION=\"North\""}, {}};
  d.rowsBy = 0;
  d.valueField = "QTY";
  ASSERT_EQ(save("def1", d), 1) << last();
  std::ofstream(path("reader.py")) << kPyReader;
  const std::string got = runOut("python3 '" + path("reader.py") + "' '" + path("def1.dfw") + "' 2>&1");
  const int len1 = static_cast<int>(std::strlen("QTY>10") + 1);
  const int len2 = static_cast<int>(std::strlen("REGION=\"North\"") + 1);
  // The code records hold the compiled bytes, whose length differs from the texts'.
  const size_t c1 = static_cast<size_t>(xtabCompile("QTY>10"));
  const size_t c2 = static_cast<size_t>(xtabCompile("REGION=\"North\""));
  char want[1024];
  std::snprintf(want, sizeof want,
                "version 4.00 | rows 2 | columns 2 | options 0 0 0 0 | colfield  | rowfield  | heading Head | "
                "valuefield QTY | row Big 0 %d | code 9 %zu | row Rest 1 0 | col Total 1 QTY 0 0 | col N 2  0 %d | "
                "code 10 %zu | end 1\n",
                len1, c1, len2, c2);
  EXPECT_EQ(got, want);
  // Read back for editing: the conditions come back as their texts.
  setFile("def1");
  ASSERT_EQ(xtabRead(1), 1) << last();
  EXPECT_EQ(xtabDef.nrows, 2);
  EXPECT_EQ(xtabDef.ncols, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(xtabDef.rows[0].xr_code), "QTY>10");
  EXPECT_EQ(xtabDef.rows[0].xr_codeLen, len1);
  EXPECT_EQ(xtabDef.rows[1].xr_other, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(xtabDef.cols[1].xc_code), "REGION=\"North\"");
  EXPECT_STREQ(xtabDef.cols[0].xc_field, "QTY");
  EXPECT_STREQ(xtabDef.heading, "Head");
  EXPECT_STREQ(xtabDef.valueField, "QTY");
  fileClose(&xtabFile);
  xtabFree();
}

// A definition file made by hand, record by record.
struct FileBytes {
  Bytes b;
  FileBytes& rec(int tag, const Bytes& data) {
    const size_t L = data.size() + 1;
    b.push_back(static_cast<uint8_t>(L & 0xFF));
    b.push_back(static_cast<uint8_t>(L >> 8));
    b.push_back(static_cast<uint8_t>(tag));
    b.insert(b.end(), data.begin(), data.end());
    return *this;
  }
  FileBytes& version(const std::string& v) { return rec(1, Bytes(v.begin(), v.end())); }
  FileBytes& count(int tag, int n) { return rec(tag, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}); }
  FileBytes& row(const std::string& name, int other = 0, int len = 0) {
    Bytes e(24, 0);
    std::memcpy(e.data(), name.data(), name.size());
    e[21] = static_cast<uint8_t>(other);
    e[22] = static_cast<uint8_t>(len);
    e[23] = static_cast<uint8_t>(len >> 8);
    return rec(6, e);
  }
  FileBytes& end() { return rec(0, {}); }
};

TEST_F(XtabTest, ReaderTakesVersionsOfFourAndRefusesDamage) {
  sales({{"North", "a", "1"}});
  const Bytes goodCode = [] {
    const int n = xtabCompile("QTY>1");
    return Bytes(calcCodeBuf, calcCodeBuf + n);
  }();
  const struct {
    const char* what;
    Bytes bytes;
    int result;  // 0 read, -1 no definition (no message), else the message
  } cases[] = {
      {"4.00", FileBytes().version("4.00").count(2, 1).row("A").count(3, 0).end().b, 0},
      {"4.10 reads as 4.00", FileBytes().version("4.10").count(2, 1).row("A").count(3, 0).end().b, 0},
      {"version 5", FileBytes().version("5.00").count(2, 1).row("A").end().b, -1},
      {"another tag first", FileBytes().count(2, 1).version("4.00").end().b, -1},
      {"unknown tag", FileBytes().version("4.00").rec(13, {1}).end().b, XTM_DAMAGED},
      {"code without entry", FileBytes().version("4.00").rec(9, goodCode).end().b, XTM_DAMAGED},
      {"entry beyond its count", FileBytes().version("4.00").count(2, 1).row("A").row("B").end().b, XTM_DAMAGED},
      {"entry without count", FileBytes().version("4.00").row("A").end().b, XTM_DAMAGED},
      {"record past 6144", FileBytes().version("4.00").rec(12, Bytes(6142, 'a')).end().b, XTM_DAMAGED},
      {"record just fits", FileBytes().version("4.00").rec(12, Bytes(6140, 0)).end().b, 0},
      {"cut short", FileBytes().version("4.00").count(2, 1).row("A").b, XTM_DAMAGED},
      {"code that fails the check", FileBytes().version("4.00").count(2, 1).row("A", 0, 3).rec(9, {255, 7, 0}).end().b,
       XTM_DAMAGED},
      {"good code", FileBytes().version("4.00").count(2, 1).row("A", 0, 6).rec(9, goodCode).end().b, 0},
  };
  {
    const int n = xtabCompile("QTY>1");
    std::string hex;
    for (int i = 0; i < n; ++i) { char b[4]; std::snprintf(b, sizeof b, "%02x ", calcCodeBuf[i]); hex += b; }
    std::vector<uint8_t> c(calcCodeBuf, calcCodeBuf + n);
    EXPECT_EQ(calcCodeCheck(c.data(), c.size()), 1) << hex;
    EXPECT_EQ(dbUnparseExpr(c.data(), c.size()), 1) << hex;
  }
  for (const auto& c : cases) {
    for (int forEdit = 0; forEdit <= 1; ++forEdit) {
      const int r = xtabReadImage(c.bytes.data(), c.bytes.size(), forEdit);
      EXPECT_EQ(r, c.result) << c.what << " edit " << forEdit;
      xtabFree();
    }
  }
  // Through the file: a damaged one shows 2103 and leaves nothing read.
  const Bytes bad = FileBytes().version("4.00").rec(13, {1}).end().b;
  std::ofstream(path("bad.dfw"), std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), bad.size());
  setFile("bad");
  EXPECT_EQ(xtabRead(1), 0);
  EXPECT_EQ(last(), text(XTM_DAMAGED));
  EXPECT_EQ(xtabDef.rows, nullptr);
  EXPECT_FALSE(xtabFile.flags & FILE_OPEN);
}

TEST_F(XtabTest, WriterRefusesNothingToSaveAndKeepsTheFileOnAFailedWrite) {
  sales({{"North", "a", "1"}});
  Def onlyColumns;
  onlyColumns.cols = {{"Total", 1, "QTY"}};
  EXPECT_EQ(save("empty", onlyColumns), 0);
  EXPECT_EQ(last(), text(XTM_NOTHING));
  EXPECT_EQ(slurp(path("empty.dfw")), "");
  // Rows by field need no defined row.
  Def byField = onlyColumns;
  byField.rowsBy = 1;
  byField.rowField = "REGION";
  EXPECT_EQ(save("byfield", byField), 1) << last();
  // A condition whose code would not fit a record: 2091, the old file stays.
  Def good;
  good.rows = {{"A", "QTY>1"}};
  ASSERT_EQ(save("keep", good), 1);
  const std::string before = slurp(path("keep.dfw"));
  std::string longCond = "QTY>0";
  for (int i = 0; i < 3000; ++i) longCond += "+1";
  Def tooLong;
  tooLong.rows = {{"A", longCond}};
  EXPECT_EQ(save("keep", tooLong), 0);
  EXPECT_EQ(last(), text(XTM_WRITE));
  EXPECT_EQ(slurp(path("keep.dfw")), before);
}

TEST_F(XtabTest, CommandRefusesNamesAndStates) {
  sales({{"North", "a", "1"}});
  Def d;
  d.rows = {{"A"}};
  ASSERT_EQ(save("there", d), 1);
  EXPECT_EQ(command(0, "there"), 0);  // define over an existing file
  EXPECT_EQ(last(), text(XTM_EXISTS));
  EXPECT_EQ(command(3, "missing"), 0);  // edit of a missing one
  EXPECT_NE(last().find("missing"), std::string::npos) << last();
  EXPECT_EQ(command(1, ""), 0);
  EXPECT_EQ(last(), text(XTM_BAD_NAME));
  EXPECT_EQ(command(2, "there"), 1);  // delete
  EXPECT_FALSE(exists(path("there.dfw")));
}

// ---- Runs

// Rows by REGION, columns by KIND, the sum of QTY.
Def regionByKind(int op = 1) {
  Def d;
  d.rowsBy = d.colsBy = 1;
  d.rowField = "REGION";
  d.colField = "KIND";
  d.valueField = "QTY";
  d.autoOp = op;
  d.heading = "Region";
  return d;
}

TEST_F(XtabTest, TextTableByteForByte) {
  sales({{"A", "x", "1"}, {"B", "y", "2"}, {"a", "x", "0.1"}, {"C", "x", ""}, {"b", "y", "1e20"}, {"a", "x", "0.2"}});
  ASSERT_EQ(save("t", regionByKind()), 1) << last();
  ASSERT_EQ(run("t", 0, "out.txt"), 1) << last();
  // Rows by the most recent match (letter case folded, the first spelling
  // names the row); columns by first appearance. A cell without values is 0;
  // 1 + 0.1 + 0.2 shows as 1.3 to 15 digits.
  EXPECT_EQ(slurp(path("out.txt")), " \"Region\" \"x\" \"y\" \r\n\"A\" 1.3 0 \r\n\"B\" 0 1e+20 \r\n\"C\" 0 0 \r\n");
  // An existing output is refused and left alone.
  EXPECT_EQ(run("t", 0, "out.txt"), 0);
  EXPECT_EQ(last(), text(XTM_OUT_EXISTS));
  EXPECT_NE(slurp(path("out.txt")), "");
}

TEST_F(XtabTest, RowsOrderCatchAllsBlanksAndTheStartingRecord) {
  sales({{"A", "x", "1"}, {"B", "x", ""}, {"A", "y", "3"}, {"C", "x", "4"}, {"D", "x", "5"}, {"E", "z", "7"}});
  // A defined row with a condition and a catch-all row; columns with
  // conditions (a count that skips blanks, a variance) and a catch-all one.
  Def d;
  d.rows = {{"Big", "QTY>=4"}, {"Other", "", 1}};
  d.cols = {{"xs", 2, "QTY", "KIND=\"x\""}, {"yv", 4, "QTY", "KIND=\"y\""}, {"else", 1, "QTY", "", 1}};
  d.rowsBy = 1;
  d.rowField = "REGION";
  ASSERT_EQ(save("c", d), 1) << last();
  ASSERT_EQ(run("c", 0, "c.txt"), 1) << last();
  const std::string want =
      " \"Head\" \"xs\" \"yv\" \"else\" "
      "\r\n\"Big\" 2 0 7 "     // C, D and E
      "\r\n\"Other\" 1 \"\" 0 "  // what Big did not take: A, B, A; one value has no variance
      "\r\n\"E\" 0 0 7 "       // automatic rows, the most recent first
      "\r\n\"D\" 1 0 0 "
      "\r\n\"C\" 1 0 0 "
      "\r\n\"A\" 1 \"\" 0 "
      "\r\n\"B\" 0 0 0 \r\n";   // a blank is not counted
  EXPECT_EQ(slurp(path("c.txt")), want);
  // Values A, B, A, C give the rows C, A, B; the run starts at the current
  // record; a defined row without a condition takes every record.
  make("order", {{"REGION", DB_T_TEXT, 12}, {"KIND", DB_T_TEXT, 8}, {"QTY", DB_T_NUMBER, 8}},
       {{"Z", "x", "1"}, {"A", "x", "1"}, {"B", "x", "1"}, {"A", "x", "1"}, {"C", "x", "1"}});
  toRecord(2);
  Def o = regionByKind(2);
  o.rows = {{"All"}};
  ASSERT_EQ(save("o", o), 1);
  ASSERT_EQ(run("o", 0, "o.txt"), 1) << last();
  EXPECT_EQ(slurp(path("o.txt")), " \"Region\" \"x\" \r\n\"All\" 4 \r\n\"C\" 1 \r\n\"A\" 2 \r\n\"B\" 1 \r\n");
}

TEST_F(XtabTest, RunFailuresLeaveNoFiles) {
  sales({{"A", "x", "1"}});
  Def badField = regionByKind();
  badField.valueField = "NOPE";
  ASSERT_EQ(save("bad", badField), 1);
  EXPECT_EQ(run("bad", 0, "bad.txt"), 0);
  EXPECT_NE(last().find("NOPE"), std::string::npos) << last();
  EXPECT_FALSE(exists(path("bad.txt")));
  EXPECT_EQ(run("bad", 1, "bad"), 0);
  EXPECT_FALSE(exists(path("bad.db")));
  EXPECT_FALSE(exists(path("bad.vws")));
  // An existing database or view file.
  std::ofstream(path("taken.vws")) << "x";
  ASSERT_EQ(save("t", regionByKind()), 1);
  EXPECT_EQ(run("t", 1, "taken"), 0);
  EXPECT_EQ(last(), text(XTM_DB_EXISTS));
  EXPECT_EQ(slurp(path("taken.vws")), "x");
  EXPECT_FALSE(exists(path("taken.db")));
  // A missing definition.
  EXPECT_EQ(run("none", 0, "none.txt"), 0);
  EXPECT_FALSE(exists(path("none.txt")));
  // No record: an empty database.
  make("empty", {{"REGION", DB_T_TEXT, 12}, {"KIND", DB_T_TEXT, 8}, {"QTY", DB_T_NUMBER, 8}}, {});
  EXPECT_EQ(run("t", 0, "e.txt"), 0);
  EXPECT_EQ(last(), text(XTM_NO_RECORD));
  EXPECT_FALSE(exists(path("e.txt")));
}

// The row limit: 18,195 distinct values stop the run with 2402 and leave no
// file; from the second record on, 18,194 of them still run.
TEST_F(XtabTest, RowLimitStopsTheRunOneValueBeyondIt) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < XTAB_ROW_LIMIT + 1; ++i) rows.push_back({std::to_string(i)});
  make("many", {{"N", DB_T_NUMBER, 8}}, rows);
  Def d;
  d.rowsBy = 1;
  d.rowField = "N";
  d.cols = {{"n", 2, "N"}};
  ASSERT_EQ(save("many", d), 1) << last();
  EXPECT_EQ(run("many", 0, "many.txt"), 0);
  EXPECT_NE(last().find("18194"), std::string::npos) << last();
  EXPECT_FALSE(exists(path("many.txt")));
  toRecord(2);
  ASSERT_EQ(run("many", 0, "many.txt"), 1) << last();
  const std::string out = slurp(path("many.txt"));
  size_t lines = 0;
  for (size_t at = out.find("\r\n"); at != std::string::npos; at = out.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(XTAB_ROW_LIMIT) + 1);  // one line end per row and the last
  EXPECT_EQ(out.substr(0, 24), " \"Head\" \"n\" \r\n\"18194\" 1 ");  // the last value met comes first
}

TEST_F(XtabTest, DatabaseOutputNamesFieldsAndShowsItsView) {
  sales({{"North", "x", "1"}, {"South", "x", "2"}, {"North", "x", "3"}});
  Def d;
  d.heading = "Region.Name";
  d.rowsBy = 1;
  d.rowField = "REGION";
  d.cols = {{"Total", 1, "QTY"}, {"total", 2, "QTY"}, {"1st", 6, "QTY"}, {"", 4, "QTY"}};
  ASSERT_EQ(save("db", d), 1) << last();
  ASSERT_EQ(run("db", 0, "db.txt"), 1) << last();
  toRecord(1);  // a run leaves the view on its last record and starts at the current one
  ASSERT_EQ(run("db", 1, "result"), 1) << last();
  EXPECT_EQ(slurp(path("db.txt")),
            " \"Region.Name\" \"Total\" \"total\" \"1st\" \"\" \r\n\"North\" 4 2 1 2 \r\n\"South\" 2 1 2 \"\" \r\n");
  // The new view is the current one, in the window of the old.
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_NE(dbCurView, v);
  EXPECT_NE(dbCurView->vw_window, nullptr);
  // The records through the new view's own handle (the file stays open under it).
  DbHandle* c = dbCurView->vw_files[0];
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->fileState->fieldCount, 5);
  const char* names[] = {"Region_Name", "Total", "F0003_total", "F0004_1st", "F0005"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(c->fields[i].name, names[i]) << i;
  EXPECT_EQ(c->fields[0].type, DB_T_TEXT);
  EXPECT_EQ(c->fields[0].length, 12);  // the row field's size
  EXPECT_EQ(c->fields[1].type, DB_T_NUMBER);
  EXPECT_EQ(c->fields[1].length, 8);
  EXPECT_EQ(c->fileState->recCount, 2);
  ASSERT_EQ(readRec(c, 2, 0), 1);
  EXPECT_EQ(textOf(c, 0), "South");
  EXPECT_EQ(numberOf(c, 1), 2);
  EXPECT_EQ(c->curBuf->states[4], DB_V_EMPTY);  // a variance of one value
  ASSERT_EQ(readRec(c, 1, 0), 1);
  EXPECT_EQ(textOf(c, 0), "North");
  EXPECT_EQ(numberOf(c, 4), 2);
  EXPECT_TRUE(exists(path("result.vws")));
}

// Output kind 2: a database of the keyed-file kit, whose file sqlite3 reads
// (the kit's local engine keeps its files in SQLite): the field list and the
// records, their values and states decoded by a python reader of the kit's
// own tables.
TEST_F(XtabTest, KitDatabaseOutputIsReadByItsOwnEngine) {
  LocalKitEngine engine;
  sales({{"North", "x", "1"}, {"South", "y", "2"}, {"North", "y", "3.5"}});
  ASSERT_EQ(save("k", regionByKind()), 1) << last();
  ASSERT_EQ(run("k", 2, "kitout"), 1) << last();
  EXPECT_TRUE(exists(path("kitout.fdb")));
  EXPECT_TRUE(exists(path("kitout.vws")));
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_NE(dbCurView, v);
  ASSERT_NE(dbCurView->vw_files, nullptr);
  EXPECT_EQ(dbCurView->vw_files[0]->fileState->storageKind, DB_STORE_KIT);
  EXPECT_EQ(dbCurView->vw_files[0]->fileState->recCount, 2);
  const std::string got =
      runOut("python3 '" KORVE_TEST_DATA "/kit_read.py' '" + path("kitout.fdb") + "' Region x y 2>&1");
  // Rows by the most recent match; South has no value under x.
  EXPECT_EQ(got.substr(got.find('\n') + 1), "North 1 3.5\nSouth - 2\n") << got;
  EXPECT_NE(got.find("Region"), std::string::npos) << got;
  // An existing view file is refused for the kit as for the own storage.
  dbCurView = v;
  dbCurHandle = h;
  EXPECT_EQ(run("k", 2, "kitout"), 0);
  EXPECT_EQ(last(), text(XTM_DB_EXISTS));
  // A server of the kit cannot be reached here: the run says so and leaves
  // no view file.
  messagesClear();
  EXPECT_EQ(command(1, "k", {3}, {"db.example", "me", "pw", path("remote")}), 0);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().number, XTM_KIT);
  EXPECT_FALSE(exists(path("remote.vws")));
  EXPECT_EQ(dbCurView, v);
  // The kit database closes while its engine is still the kit's.
  dbCurView = nullptr;
  freeAll();
}

TEST_F(XtabTest, NumericRowFieldKeepsItsValueAndColumnLimit) {
  make("nums", {{"YEAR", DB_T_NUMBER, 8}, {"QTY", DB_T_NUMBER, 8}}, {{"1999", "1"}, {"2001", "2"}, {"1999", "4"}});
  Def d;
  d.rowsBy = 1;
  d.rowField = "YEAR";
  d.heading = "Year";
  d.cols = {{"Sum", 1, "QTY"}};
  ASSERT_EQ(save("n", d), 1);
  ASSERT_EQ(run("n", 1, "years"), 1) << last();
  DbHandle* c = dbCurView->vw_files[0];
  EXPECT_EQ(c->fields[0].type, DB_T_NUMBER);
  EXPECT_EQ(c->fields[0].length, 8);
  ASSERT_EQ(readRec(c, 2, 0), 1);  // 1999 matched last: it comes first
  EXPECT_EQ(numberOf(c, 0), 2001);
  ASSERT_EQ(readRec(c, 1, 0), 1);
  EXPECT_EQ(numberOf(c, 0), 1999);
  EXPECT_EQ(numberOf(c, 1), 5);
  // 999 columns make a database; 1000 do not, and leave no files.
  for (int n : {999, 1000}) {
    Def wide;
    wide.rows = {{"r"}};
    for (int i = 0; i < n; ++i) wide.cols.push_back({"c" + std::to_string(i), 2, "QTY"});
    ASSERT_EQ(save("wide", wide), 1);
    const std::string out = "wide" + std::to_string(n);
    dbCurView = v;
    dbCurHandle = h;
    const int ok = run("wide", 1, out);
    EXPECT_EQ(ok, n == 999 ? 1 : 0) << n << " " << last();
    if (n == 1000) {
      EXPECT_EQ(last(), text(XTM_TOO_MANY_COLUMNS));
      EXPECT_FALSE(exists(path(out + ".db")));
      EXPECT_FALSE(exists(path(out + ".vws")));
    }
    dbCurView = v;
  }
}

// Repeating tables take part: the lines of an order are walked under it, a
// column of the order's own field is added once per order, a table read only
// by a condition is walked as well, and rows by a line's field take each line.
TEST_F(XtabTest, TableRowsAreWalkedUnderEachRecord) {
  ordersWithLines();
  const auto byCust = [](std::vector<ColDef> cols) {
    Def d;
    d.rowsBy = 1;
    d.rowField = "CUST";
    d.heading = "Cust";
    d.cols = std::move(cols);
    return d;
  };
  Def byProduct;
  byProduct.rowsBy = 1;
  byProduct.rowField = "PROD";
  byProduct.heading = "Prod";
  byProduct.cols = {{"amt", 1, "AMT"}, {"n", 2, "SHIP"}};
  Def productColumns = byCust({});
  productColumns.colsBy = 1;
  productColumns.colField = "PROD";
  productColumns.valueField = "AMT";
  productColumns.autoOp = 1;
  const struct {
    const char* what;
    Def def;
    const char* want;
  } cases[] = {
      // Line amounts summed row by row; the order's shipping once per order
      // (ann: 10 + 5), whatever number of lines; a count of the ink lines.
      {"row by row", byCust({{"amt", 1, "AMT"}, {"ship", 1, "SHIP"}, {"inks", 2, "AMT", "PROD=\"ink\""}}),
       " \"Cust\" \"amt\" \"ship\" \"inks\" \r\n\"cat\" 0 7 0 \r\n\"ann\" 17 15 3 \r\n\"bob\" 4 20 0 \r\n"},
      // The lines are named only by the condition: an order with ink on any
      // of its lines counts once (ann: order 1's second line, order 3).
      {"table only in a condition", byCust({{"shipInk", 1, "SHIP", "PROD=\"ink\""}, {"n", 2, "SHIP"}}),
       " \"Cust\" \"shipInk\" \"n\" \r\n\"cat\" 0 1 \r\n\"ann\" 15 2 \r\n\"bob\" 0 1 \r\n"},
      // Each line is a row entry; the order without lines has a blank product.
      {"rows by a line's field", byProduct,
       " \"Prod\" \"amt\" \"n\" \r\n\"\" 0 1 \r\n\"pad\" 1 1 \r\n\"ink\" 14 3 \r\n\"pen\" 6 2 \r\n"},
      // Lines and payments go in step, paired row by row: order 3's one
      // payment beside its first line only, never multiplied by the lines.
      {"two tables in step", byCust({{"amt", 1, "AMT"}, {"paid", 1, "PAY"}, {"lines", 2, "AMT"}, {"pays", 2, "PAY"}}),
       " \"Cust\" \"amt\" \"paid\" \"lines\" \"pays\" \r\n\"cat\" 0 0 0 0 \r\n\"ann\" 17 19 5 3 \r\n"
       "\"bob\" 4 0 1 0 \r\n"},
      {"columns by a line's field", productColumns,
       " \"Cust\" \"pen\" \"ink\" \"pad\" \"\" \r\n\"cat\" 0 0 0 0 \r\n\"ann\" 2 14 1 0 \r\n\"bob\" 4 0 0 0 \r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "tab" + std::to_string(++n);
    ASSERT_EQ(save(name, c.def), 1) << c.what << " " << last();
    ASSERT_EQ(dbViewRecGoto(v, 1, 0), 1);
    v->vw_order.ordinal = 1;
    ASSERT_EQ(run(name, 0, name + ".txt"), 1) << c.what << " " << last();
    EXPECT_EQ(slurp(path(name + ".txt")), c.want) << c.what;
  }
}

// 5,000 records against sqlite3 and python's statistics: every summary of
// every cell, the order of rows and columns.
TEST_F(XtabTest, AgreesWithSqliteOnFiveThousandRecords) {
  std::vector<std::vector<std::string>> rows;
  const char* kinds[] = {"red", "Green", "blue", "amber"};
  unsigned state = 12345;
  auto rnd = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < 5000; ++i) {
    const std::string region = "R" + std::to_string(rnd() % 23);
    const std::string kind = kinds[rnd() % 4];
    const unsigned q = rnd() % 1000;
    std::string value = q % 9 == 0 ? "" : std::to_string(static_cast<double>(q) / 8 - 40);
    rows.push_back({region, kind, value});
  }
  sales(rows);
  std::vector<int> deleted;
  for (int r = 7; r <= 5000; r += 97) {
    deleteRecord(r);
    deleted.push_back(r);
  }
  toRecord(1);
  // The records as sqlite sees them: rowid is the record number.
  {
    std::ofstream csv(path("rows.csv"));
    size_t d = 0;
    for (int i = 0; i < 5000; ++i) {
      if (d < deleted.size() && deleted[d] == i + 1) {
        ++d;
        continue;
      }
      csv << (i + 1) << "," << rows[static_cast<size_t>(i)][0] << "," << rows[static_cast<size_t>(i)][1] << ","
          << rows[static_cast<size_t>(i)][2] << "\n";
    }
  }
  const int ops[] = {1, 2, 3, 4, 5, 6, 7};
  Def d;
  d.rowsBy = 1;
  d.rowField = "REGION";
  for (int op : ops)
    for (const char* k : kinds)
      d.cols.push_back({std::string(k).substr(0, 3) + std::to_string(op), op, "QTY", std::string("KIND=\"") + k + "\""});
  ASSERT_EQ(save("big", d), 1) << last();
  ASSERT_EQ(run("big", 0, "big.txt"), 1) << last();
  const std::string script = path("check.py");
  std::ofstream(script) << R"PY(
import sqlite3, statistics, sys, math
db = sqlite3.connect(':memory:')
db.execute('create table t (id integer primary key, r text, c text, v real)')
for line in open(sys.argv[1]):
    i, r, c, v = line.rstrip('\n').split(',')
    db.execute('insert into t values (?,?,?,?)', (int(i), r, c, float(v) if v else None))
kinds = ['red', 'Green', 'blue', 'amber']
order = [r for (r,) in db.execute('select r from t group by r order by max(id) desc')]
text = open(sys.argv[2], encoding='cp1252', newline='').read().split('\r\n')
body = [l.split(' ') for l in text[1:] if l]
got_order = [b[0].strip('"') for b in body]
if got_order != order: print('order', got_order, order)
bad = 0
for b in body:
    r = b[0].strip('"'); vals = b[1:-1]; k = 0
    for op in range(1, 8):
        for c in kinds:
            want = None
            q = db.execute('select sum(v), count(v), avg(v), min(v), max(v) from t where r=? and c=? and v is not null', (r, c)).fetchone()
            xs = [x for (x,) in db.execute('select v from t where r=? and c=? and v is not null', (r, c))]
            if op == 1: want = q[0] or 0
            elif op == 2: want = q[1]
            elif op == 3: want = q[2] or 0
            elif op in (4, 5):
                want = '""' if len(xs) == 1 else (0 if not xs else (statistics.variance(xs) if op == 4 else statistics.stdev(xs)))
            elif op == 6: want = q[3] if xs else 0
            elif op == 7: want = q[4] if xs else 0
            g = vals[k]; k += 1
            if want == '""':
                if g != '""': bad += 1; print(r, c, op, g, want)
                continue
            gv = float(g)
            tol = 1e-9 if op in (4, 5) else 1e-12
            if abs(gv - want) > tol * max(1.0, abs(want)): bad += 1; print(r, c, op, g, want)
print('bad', bad)
)PY";
  const std::string out = runOut("python3 '" + script + "' '" + path("rows.csv") + "' '" + path("big.txt") + "' 2>&1");
  EXPECT_EQ(out, "bad 0\n");
}

}  // namespace dbxtab_test
