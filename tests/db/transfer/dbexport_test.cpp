// EXPORT and APPEND through their command streams on small real databases:
// the bytes of every export form (both orientations), the dBASE header,
// descriptors and values with their widths, the database form's new database
// and view file, the refusals that leave no file, the abort that keeps the
// trailer and the view left where it stood; the record copy's field map,
// deleted marks and numbering, the key-ordered self-append, duplicate keys,
// the abort, and the matching screen's list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "db/transfer/dbappend.h"
#include "db/transfer/dbexport.h"
#include "db/commands/dbkeycmd.h"
#include "platform/cells.h"
#include "platform/event.h"
#include "supervisor/base/state.h"
#include "db/views/dbfield.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "../../common/headless_screen.h"
#include "../storage/storage_support.h"
#include "../views/view_support.h"
#include "tests/common/need_tool.h"

namespace dbexport_test {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
bool exists(const std::string& path) { return std::ifstream(path).good(); }

double serial(int y, int m, int d) {
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
  return static_cast<double>(calcDateToSerial());
}

struct Field {
  const char* name;
  int type;
  int length;
  std::string format;
};

class ExportCommand : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbHandle* h = nullptr;
  std::vector<uint8_t> code;

  // A view of one database whose items show its fields in order (with the
  // display formats given), on its first record.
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
      itemText(it, {d.name, d.name, fields[i].format, "", "", {}});
    }
    vwItemNameIndex(vv);
    dbCurView = vv;
    dbCurHandle = vv->vw_files[0];
    dbRecRefresh(vv, 0);
    if (!v) {
      v = vv;
      h = vv->vw_files[0];  // the view's own handle on the file
    }
    return vv;
  }
  // The stock fixture: a name text (backslash turn-around), a quantity, a date.
  void stock(const std::vector<std::vector<std::string>>& rows) {
    make("stock", {{"NAME", DB_T_NAME, 10, ""}, {"QTY", DB_T_NUMBER, 8, ""}, {"DAY", DB_T_DATE, 8, ""}}, rows);
  }
  void TearDown() override {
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
  // A text as compiled command lines carry it: a constant text expression.
  void text(const std::string& t) {
    const size_t n = t.size() + 5;
    code.push_back(CP_EXPR);
    code.push_back(static_cast<uint8_t>(n & 0xFF));
    code.push_back(static_cast<uint8_t>(n >> 8));
    code.push_back(0x14);
    code.insert(code.end(), t.begin(), t.end());
    code.push_back(0);
    code.push_back(0);
  }
  using ViewTest::text;
  // EXPORT with a format code, a field list and a file of the scratch folder.
  int run(int format, const std::string& list, const std::string& file, const std::vector<std::string>& more = {}) {
    code.clear();
    code.push_back(static_cast<uint8_t>(format));
    text(list);
    text(path(file));
    for (const auto& m : more) text(m);
    code.push_back(0);
    cmdCursor = code.data();
    msgLastText[0] = 0;
    const int r = dbExport(0);
    cmdCursor = nullptr;
    return r;
  }
  // Marks record r of the first view deleted, through the view's own buffer.
  void deleteRecord(DbHandle* hh, int32_t r) {
    v->vw_order.ordinal = r;
    dbRecSkipSync(v, 0, 0, 0);
    ASSERT_EQ(hh->curBuf->recNumber, r);
    ASSERT_EQ(dbRecDeleteToggle(hh), 1);
    dbRecRefresh(v, 0);
  }
};

const std::vector<std::vector<std::string>> kStockRows = {
    {"ann", "5", ""}, {"Smith\\Jo", "12.5", ""}, {"c~y", "", ""}, {"", "7", ""}};

TEST_F(ExportCommand, TextFormsInBothOrientations) {
  stock(kStockRows);
  const struct {
    int code;
    const char* bytes;
  } cases[] = {
      {0, "\"ann\",5\n\"SmithJo\",12.5\n\"c y\",\n\"\",7\n"},
      {1, "\"NAME\",\"ann\",\"SmithJo\",\"c y\",\"\"\n\"QTY\",5,12.5,,7\n"},
      {6, "\"NAME\" \"QTY\" \n\"ann\" 5\n\"SmithJo\" 12.5\n\"c y\" \n\"\" 7\n"},
      {7, "\"NAME\" \"ann\" \"SmithJo\" \"c y\" \"\"\n\"QTY\" 5 12.5  7\n"},
  };
  for (const auto& c : cases) {
    const std::string file = "out" + std::to_string(c.code);
    EXPECT_EQ(run(c.code, "[NAME;QTY]", file), 1) << c.code << msgLastText;
    EXPECT_EQ(slurp(path(file)), c.bytes) << c.code;
  }
  EXPECT_EQ(dbExportInterchange, 1);
}

TEST_F(ExportCommand, FixedWidthAlignsNumbersRightAndTextsLeft) {
  make("fix", {{"T", DB_T_TEXT, 6, ""}, {"N", DB_T_NUMBER, 8, "R6"}}, {{"ab", "1234"}, {"longer", "5"}});
  v->vw_items[1].vi_width = 6;  // display width 6: the column is 6 wide
  ASSERT_EQ(run(8, "[T;N]", "fixed"), 1);
  EXPECT_EQ(slurp(path("fixed")), "T      N     \nab       1234\nlonger      5\n");
  ASSERT_EQ(run(9, "[T;N]", "fixed2"), 1);
  EXPECT_EQ(slurp(path("fixed2")), "T ab     longer\nN   1234      5\n");
  EXPECT_EQ(dbExportInterchange, 0);
}

TEST_F(ExportCommand, DifTuplesPerFieldAndPerRecord) {
  stock({{"a", "1", ""}, {"b", "2", ""}, {"c", "3", ""}});
  const std::string head = "TABLE\n0,1\n\"\"\nVECTORS\n0,%V\n\"\"\nTUPLES\n0,%T\n\"\"\nDATA\n0,0\n\"\"\n";
  auto header = [&](int vectors, int tuples) {
    std::string s = head;
    s.replace(s.find("%V"), 2, std::to_string(vectors));
    s.replace(s.find("%T"), 2, std::to_string(tuples));
    return s;
  };
  const std::string bot = "-1,0\nBOT\n";
  auto t = [](const char* x) { return std::string("1,0\n\"") + x + "\"\n"; };
  auto n = [](const char* x) { return std::string("0,") + x + "\nV\n"; };
  const std::string end = "-1,0\nEOD\n";
  ASSERT_EQ(run(2, "[NAME;QTY]", "byfield"), 1);
  EXPECT_EQ(slurp(path("byfield.dif")),
            header(3, 2) + bot + t("a") + t("b") + t("c") + bot + n("1") + n("2") + n("3") + end);
  ASSERT_EQ(run(3, "[NAME;QTY]", "byrecord"), 1);
  EXPECT_EQ(slurp(path("byrecord.dif")),
            header(2, 3) + bot + t("a") + n("1") + bot + t("b") + n("2") + bot + t("c") + n("3") + end);
}

TEST_F(ExportCommand, SylkCellsCountRowsAndDoubleSemicolons) {
  make("syl", {{"A", DB_T_TEXT, 8, ""}, {"B", DB_T_NUMBER, 8, ""}, {"C", DB_T_TEXT, 8, ""}},
       {{"x;y", "1", "p"}, {"z", "2", "q"}});
  ASSERT_EQ(run(4, "[A;B;C]", "sylk"), 1);
  EXPECT_EQ(slurp(path("sylk")),
            "ID;PFG\nF;DG0G10\nB;Y2;X3\n"
            "C;Y1;X1;K\"x;;y\"\nC;X2;K1\nC;X3;K\"p\"\n"
            "C;Y2;X1;K\"z\"\nC;X2;K2\nC;X3;K\"q\"\n"
            "W;N1;A1 1\nE\n");
  ASSERT_EQ(run(5, "[A;B]", "sylk2"), 1);
  EXPECT_EQ(slurp(path("sylk2")),
            "ID;PFG\nF;DG0G10\nB;Y2;X2\n"
            "C;Y1;X1;K\"x;;y\"\nC;X2;K\"z\"\n"
            "C;Y2;X1;K1\nC;X2;K2\n"
            "W;N1;A1 1\nE\n");
}

TEST_F(ExportCommand, DbaseHeaderDescriptorsAndValues) {
  const double day = serial(1996, 3, 1);
  make("dbf",
       {{"Name", DB_T_TEXT, 6, ""}, {"Amount", DB_T_NUMBER, 8, "2S"}, {"Day", DB_T_DATE, 8, ""},
        {"Big", DB_T_NUMBER, 8, ""}},
       {{"ann", "1234.5", std::to_string(static_cast<long>(day)), "123456789"},
        {"gone", "1", "", "1"},
        {"a much longer name", "-3.14159", "", "2.5"}});
  v->vw_changed = serial(2026, 12, 15);
  deleteRecord(h, 2);
  ASSERT_EQ(run(10, "[Name;Amount;Day;Big]", "table"), 1);
  const std::string b = slurp(path("table.dbf"));
  ASSERT_EQ(b.size(), 32u + 4 * 32 + 1 + 2 * (1 + 6 + 8 + 8 + 8) + 1);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(p[1], 126);  // 2026 - 1900
  EXPECT_EQ(p[2], 12);
  EXPECT_EQ(p[3], 15);
  EXPECT_EQ(memGetLong(p + 4), 2);  // the records written, not the three of the view
  EXPECT_EQ(memGetShort(p + 8), 32 * 4 + 33);
  EXPECT_EQ(memGetShort(p + 10), 1 + 6 + 8 + 8 + 8);
  const struct {
    const char* name;
    char type;
    int width, decimals;
  } desc[] = {{"NAME", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8, 0}, {"BIG", 'N', 8, 0}};
  for (int i = 0; i < 4; ++i) {
    const uint8_t* d = p + 32 + 32 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), 11), std::string(desc[i].name) + std::string(11 - std::strlen(desc[i].name), '\0'));
    EXPECT_EQ(d[11], desc[i].type);
    EXPECT_EQ(d[16], desc[i].width);
    EXPECT_EQ(d[17], desc[i].decimals);
  }
  EXPECT_EQ(p[32 + 128], 0x0D);
  EXPECT_EQ(b.substr(32 + 128 + 1, 31), " ann   1234.50 19960301********");
  EXPECT_EQ(b.substr(32 + 128 + 1 + 31, 31), " a much-3.14           2.5     ");
  EXPECT_EQ(b.back(), '\x1a');
  EXPECT_EQ(std::string(msgLastText), "1 numbers were too wide for their dBASE column and were written as stars.");
}

TEST_F(ExportCommand, DbaseWritesAtMost128Fields) {
  std::vector<Field> fields;
  std::vector<std::string> names(130), row;
  for (int i = 0; i < 130; ++i) {
    names[i] = "F" + std::to_string(i);
    fields.push_back({names[i].c_str(), DB_T_NUMBER, 8, ""});
    row.push_back(std::to_string(i));
  }
  make("wide", fields, {row});
  ASSERT_EQ(run(10, "[F0|F129]", "wide"), 1) << msgLastText;
  const std::string b = slurp(path("wide.dbf"));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(b.data());
  EXPECT_EQ(memGetShort(p + 8), 4129);
  EXPECT_EQ(memGetShort(p + 10), 1 + 128 * 8);
  EXPECT_EQ(p[4128], 0x0D);
  EXPECT_EQ(b.size(), 4129u + 1 + 128 * 8 + 1);
  EXPECT_EQ(b.substr(4129 + 1 + 127 * 8, 8), "127     ");
}

TEST_F(ExportCommand, DbaseNamesThatCleanToOneAreRefused) {
  // Both clean to AMOUNTTOTA.
  make("dup", {{"AmountTotal1", DB_T_NUMBER, 8, ""}, {"amounttotal2", DB_T_NUMBER, 8, ""}}, {{"1", "2"}});
  char twice[128];
  std::snprintf(twice, sizeof twice, text(DBM_EXPORT_DUP_NAME).c_str(), 0, 1);
  ASSERT_EQ(run(10, "[AmountTotal1;amounttotal2]", "dup"), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_EXPORT_FAILED));
  EXPECT_NE(std::string(twice).find("0 and 1"), std::string::npos);
  EXPECT_FALSE(exists(path("dup.dbf")));
}

TEST_F(ExportCommand, DbaseNumbersArePlainAndFitTheirColumn) {
  const struct {
    double v;
    int width, decimals;
    const char* text;
    int fits;
  } cases[] = {
      {1234.5, 8, 2, "1234.50", 1},      {123456789, 8, 0, "********", 0}, {-3.14159, 5, 3, "-3.14", 1},
      {3.14159265358979, 8, 0, "3.141593", 1}, {-0.0, 4, 0, "0", 1},        {1e20, 8, 0, "********", 0},
      {0.6, 1, 0, "1", 1},              {99.99, 4, 2, "100", 1},
  };
  for (const auto& c : cases) {
    char out[64];
    EXPECT_EQ(dbExportDbfNumber(c.v, c.width, c.decimals, out), c.fits) << c.v;
    EXPECT_STREQ(out, c.text) << c.v;
  }
  char name[11];
  dbExportDbfName("total sum!x", name);
  EXPECT_EQ(std::string(name, 11), std::string("TOTAL_SUM_\0", 11));
  dbExportDbfName("ab  ", name);
  EXPECT_EQ(std::string(name, 11), std::string("AB\0\0\0\0\0\0\0\0\0", 11));
}

TEST_F(ExportCommand, RefusalsLeaveNoFileAndNoChange) {
  stock(kStockRows);
  {
    std::ofstream(path("there"), std::ios::binary) << "keep me";
    EXPECT_EQ(run(0, "[NAME]", "there"), 0);
    EXPECT_EQ(std::string(msgLastText), text(DBM_EXPORT_EXISTS));
    EXPECT_EQ(slurp(path("there")), "keep me");
  }
  EXPECT_EQ(run(0, "", "none1"), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_NOT_FIELD_LIST));
  EXPECT_EQ(run(14, "[NAME]", "none2"), 0);
  EXPECT_FALSE(exists(path("none1")));
  EXPECT_FALSE(exists(path("none2")));
  for (int r = 1; r <= 4; ++r) deleteRecord(h, r);
  for (int code : {0, 2, 4, 10}) {
    EXPECT_EQ(run(code, "[NAME;QTY]", "empty" + std::to_string(code)), 0) << code << slurp(path("empty" + std::to_string(code)));
    EXPECT_FALSE(exists(path("empty" + std::to_string(code)))) << code;
    EXPECT_FALSE(exists(path("empty" + std::to_string(code) + ".dif"))) << code;
    EXPECT_FALSE(exists(path("empty" + std::to_string(code) + ".dbf"))) << code;
  }
}

TEST_F(ExportCommand, TheViewStaysOnItsRecordAndAColumnOfAnotherViewReadsThatView) {
  stock(kStockRows);
  DbView* other = make("other", {{"PRICE", DB_T_NUMBER, 8, ""}}, {{"10"}, {"20"}});
  dbCurView = v;
  dbCurHandle = h;
  v->vw_order.ordinal = 3;
  dbRecSkipSync(v, 0, 0, 0);
  other->vw_order.ordinal = 2;
  dbRecSkipSync(other, 0, 0, 0);
  ASSERT_EQ(h->curBuf->recNumber, 3);
  ASSERT_EQ(run(0, "[NAME;other.PRICE]", "mixed"), 1);
  EXPECT_EQ(slurp(path("mixed")), "\"ann\",20\n\"SmithJo\",20\n\"c y\",20\n\"\",20\n");
  EXPECT_EQ(h->curBuf->recNumber, 3) << (h->curBuf == h->bufList) << v->vw_order.count;
  EXPECT_EQ(v->vw_order.ordinal, 3);
}

TEST_F(ExportCommand, AnAbortKeepsTheFileWithItsTrailer) {
  stock(kStockRows);
  headlessTypeKey(KEY_ESCAPE);
  keys() = {'Y'};
  ASSERT_EQ(run(0, "[NAME]", "cut"), 1);
  EXPECT_EQ(slurp(path("cut")), "\"ann\"\n");
  headlessTypeKey(KEY_ESCAPE);
  keys() = {'Y'};
  ASSERT_EQ(run(3, "[NAME;QTY]", "cutdif"), 1);
  const std::string d = slurp(path("cutdif.dif"));
  EXPECT_NE(d.find("VECTORS\n0,2\n\"\"\nTUPLES\n0,1\n"), std::string::npos) << d;
  EXPECT_EQ(d.substr(d.size() - 9), "-1,0\nEOD\n");
}

TEST_F(ExportCommand, DatabaseFormMakesADatabaseAndItsStandardView) {
  stock(kStockRows);
  deleteRecord(h, 2);
  ASSERT_EQ(run(13, "[NAME;QTY]", "copy"), 1) << msgLastText;
  int r = -1;
  DbHandle* c = open("copy", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(c->fileState->recCount, 3);
  ASSERT_EQ(c->fileState->fieldCount, 2);
  EXPECT_STREQ(c->fields[0].name, "NAME");
  EXPECT_EQ(c->fields[0].type, DB_T_NAME);
  EXPECT_EQ(c->fields[0].length, 10);
  EXPECT_STREQ(c->fields[1].name, "QTY");
  EXPECT_EQ(c->fields[1].type, DB_T_NUMBER);
  ASSERT_EQ(readRec(c, 2, 0), 1);
  EXPECT_EQ(textOf(c, 0), "c~y");
  EXPECT_EQ(c->curBuf->states[1], DB_V_EMPTY);
  ASSERT_EQ(readRec(c, 1, 0), 1);
  EXPECT_EQ(textOf(c, 0), "ann");
  EXPECT_EQ(numberOf(c, 1), 5);
  close(c);
  EXPECT_TRUE(exists(path("copy.vws")));
  // The view file opens as a view of the new database.
  DbView* back = view();
  std::snprintf(back->vw_name, sizeof back->vw_name, "%s", path("copy.vws").c_str());
  EXPECT_EQ(vwReadFile(back, nullptr, 0), 1);
  EXPECT_EQ(back->vw_nfiles, 1);
  EXPECT_GE(back->vw_nitems, 2);
  // Over an existing data or view file nothing is made.
  std::ofstream(path("view2.vws")) << "x";
  EXPECT_EQ(run(13, "[NAME]", "view2"), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_EXPORT_EXISTS));
  EXPECT_FALSE(exists(path("view2.db")));
  EXPECT_EQ(run(13, "[NAME]", "copy"), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_EXPORT_EXISTS));
  // A calculated item has no field to copy.
  DbViewItem* calc = newItem(v);
  calc->vi_flags = static_cast<uint16_t>(DB_ITEM_CALC | (DB_T_NUMBER << 10));
  calc->vi_fileslot = 128;
  calc->vi_fieldno = -1;
  calc->vi_width = 8;
  itemText(calc, {"SUM", "", "", "", "", {}});
  vwItemNameIndex(v);
  EXPECT_EQ(run(13, "[NAME;SUM]", "calc"), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_EXPORT_NOT_FIELD));
  EXPECT_FALSE(exists(path("calc.db")));
  EXPECT_FALSE(exists(path("calc.vws")));
  // Kit storage answers as the storage layer does.
  messagesClear();
  EXPECT_EQ(run(11, "[NAME]", "kit"), 0);
  EXPECT_GT(messagesCount(DBM_KIT), 0);
  EXPECT_FALSE(exists(path("kit.vws")));
}

// ---- Outside readers: LibreOffice and gnumeric read DIF (both orientations)
// and SYLK, dbfread and dbview the dBASE table, python's csv the quoted form.

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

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

// CSV text without quotes and with LF line ends.
std::string plainCsv(std::string s) {
  std::string o;
  for (char c : s)
    if (c != '"' && c != '\r') o += c;
  return o;
}

TEST_F(ExportCommand, OutsideReadersReadTheSameValues) {
  const double day = serial(1996, 3, 1);
  make("peer", {{"NAME", DB_T_TEXT, 10, ""}, {"QTY", DB_T_NUMBER, 8, "2"}, {"DAY", DB_T_DATE, 8, ""}},
       {{"ann", "5", std::to_string(static_cast<long>(day))}, {"bob", "12.25", ""}, {"cy", "7", ""}});
  ASSERT_EQ(run(2, "[NAME;QTY]", "byfield"), 1);
  ASSERT_EQ(run(3, "[NAME;QTY]", "byrecord"), 1);
  ASSERT_EQ(run(4, "[NAME;QTY]", "rows.slk"), 1);
  ASSERT_EQ(run(6, "[NAME;QTY]", "quoted.txt"), 1);
  ASSERT_EQ(run(10, "[NAME;QTY;DAY]", "table"), 1);
  const std::string byRecord = "ann,5\nbob,12.25\ncy,7\n";
  const std::string byField = "ann,bob,cy\n5,12.25,7\n";
  const std::string d = path("");
  if (haveTool("ssconvert")) {
    const struct {
      const char* in;
      const char* type;
      const std::string* want;
    } cases[] = {{"byfield.dif", "Gnumeric_dif:dif", &byField},
                 {"byrecord.dif", "Gnumeric_dif:dif", &byRecord},
                 {"rows.slk", "Gnumeric_sylk:sylk", &byRecord}};
    for (const auto& c : cases) {
      const std::string out = d + c.in + ".gn.csv";
      const std::string cmd = "cd '" + d + "' && ssconvert --import-type=" + c.type + " '" + c.in + "' '" + out +
                              "' >ssconvert.log 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(d + "ssconvert.log");
      EXPECT_EQ(plainCsv(slurp(out)), *c.want) << c.in;
    }
  }
  if (haveTool("soffice")) {
    // One run of LibreOffice per import filter (each start costs seconds).
    const struct {
      const char* filter;
      std::vector<std::pair<const char*, const std::string*>> files;
    } runs[] = {{"DIF", {{"byfield.dif", &byField}, {"byrecord.dif", &byRecord}}}, {"SYLK", {{"rows.slk", &byRecord}}}};
    for (const auto& run : runs) {
      std::string files;
      for (const auto& f : run.files) files += " '" + std::string(f.first) + "'";
      const std::string cmd = "cd '" + d + "' && soffice --headless --norestore -env:UserInstallation='file://" + d +
                              "lo' --infilter=" + run.filter + " --convert-to csv --outdir '" + d + "lo'" + files +
                              " >soffice.log 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(d + "soffice.log");
      for (const auto& f : run.files) {
        std::string stem = f.first;
        stem = stem.substr(0, stem.find('.'));
        EXPECT_EQ(plainCsv(slurp(d + "lo/" + stem + ".csv")), *f.second) << f.first << slurp(d + "soffice.log");
      }
    }
  }
  if (std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0) {
    const std::string script = d + "read.py";
    std::ofstream(script) << "import sys, dbfread\n"
                             "t = dbfread.DBF(sys.argv[1], load=True)\n"
                             "print(len(t.records))\n"
                             "for f in t.fields: print(f.name, f.type, f.length, f.decimal_count)\n"
                             "for r in t.records: print(r['NAME'], r['QTY'], r['DAY'])\n";
    EXPECT_EQ(runOut("/usr/bin/python3 '" + script + "' '" + d + "table.dbf' 2>&1"),
              "3\nNAME C 10 0\nQTY N 8 2\nDAY D 8 0\nann 5.0 1996-03-01\nbob 12.25 None\ncy 7.0 None\n");
  }
  if (haveTool("dbview")) {
    const std::string out = runOut("dbview -b -t -d '|' '" + d + "table.dbf' 2>&1");
    EXPECT_EQ(out, "ann|5.00|19960301|\nbob|12.25||\ncy|7.00||\n") << out;
  }
  // The quoted form: one header line (a trailing blank after each name), then the rows.
  const std::string csv = runOut("python3 -c \"import csv,sys\n"
                                 "data = open(sys.argv[1], newline='', encoding='cp1252').read().split('\\x1a')[0]\n"
                                 "for row in csv.reader(data.splitlines(), delimiter=' '): print('|'.join(row))\" '" +
                                 d + "quoted.txt'");
  EXPECT_EQ(csv, "NAME|QTY|\nann|5\nbob|12.25\ncy|7\n");
}

// Empty numbers, dates and times are no values in any form, and quotes in
// texts are doubled: python's csv module and dbfread read back exactly what
// the records hold, blanks as empty fields.
TEST_F(ExportCommand, EmptyValuesAndQuotesReadBackInEveryForm) {
  const long day = static_cast<long>(serial(2024, 2, 29));
  make("gaps", {{"T", DB_T_TEXT, 12, ""}, {"N", DB_T_NUMBER, 8, ""}, {"D", DB_T_DATE, 8, ""}, {"H", DB_T_TIME, 8, ""}},
       {{"a,b", "-2.5", std::to_string(day), "0.5"},
        {"say \"hi\"", "", "", ""},
        {"\"q\",r", "3", "", ""},
        {"", "", std::to_string(day), ""}});
  ASSERT_EQ(run(0, "[T;N;D;H]", "gaps.csv"), 1) << msgLastText;
  const std::string comma = slurp(path("gaps.csv"));
  // New text files end their lines with LF and carry no byte 26 by default.
  EXPECT_EQ(comma.find('\r'), std::string::npos);
  EXPECT_EQ(comma.find('\x1a'), std::string::npos);
  EXPECT_NE(comma.find("\n\"say \"\"hi\"\"\",,,\n\"\"\"q\"\",r\",3,,\n\"\",,"), std::string::npos) << comma;
  KORVE_NEED(haveTool("python3"), "python3");
  const std::string rows = runOut("python3 -c \"import csv,sys\n"
                                  "for r in csv.reader(open(sys.argv[1], newline='')):\n"
                                  "  print(repr(r[0]), repr(r[1]), r[2] != '', r[3] != '')\" '" + path("gaps.csv") + "'");
  EXPECT_EQ(rows,
            "'a,b' '-2.5' True True\n"
            "'say \"hi\"' '' False False\n"
            "'\"q\",r' '3' False False\n"
            "'' '' True False\n");
  // Fixed columns: the empty ones are blanks, never a 0 or the day before day 1.
  ASSERT_EQ(run(8, "[T;N;D;H]", "gaps.txt"), 1);
  const std::string fixed = slurp(path("gaps.txt"));
  const size_t second = fixed.find("say \"hi\"");
  ASSERT_NE(second, std::string::npos) << fixed;
  const std::string line = fixed.substr(second + 8, fixed.find('\n', second) - second - 8);
  EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << "[" << line << "]";
  // SYLK: no cell record for an empty value; each row still named once.
  ASSERT_EQ(run(4, "[T;N;D;H]", "gaps.slk"), 1);
  std::istringstream sylk(slurp(path("gaps.slk")));
  std::string cells;
  long row = 0;
  for (std::string l; std::getline(sylk, l);) {
    if (l.rfind("C;", 0) != 0) continue;
    const size_t y = l.find(";Y"), x = l.find(";X");
    if (y != std::string::npos) row = std::atol(l.c_str() + y + 2);
    cells += std::to_string(row) + ":" + std::to_string(std::atol(l.c_str() + x + 2)) + " ";
  }
  EXPECT_EQ(cells, "1:1 1:2 1:3 1:4 2:1 3:1 3:2 4:1 4:3 ");
  // DIF by record: an empty value is an empty text value.
  ASSERT_EQ(run(3, "[T;N]", "gaps"), 1);
  EXPECT_NE(slurp(path("gaps.dif")).find("BOT\n1,0\n\"say \"\"hi\"\"\"\n1,0\n\"\"\n-1,0\n"), std::string::npos);
  // dBASE: blanks, which dbfread gives as None.
  ASSERT_EQ(run(10, "[T;N;D]", "gapsdb"), 1);
  const std::string dbf = slurp(path("gapsdb.dbf"));
  ASSERT_GT(dbf.size(), 32u + 3 * 32 + 1 + 2 * 29u);
  EXPECT_EQ(dbf.substr(32 + 3 * 32 + 1 + 29 + 13, 16), std::string(16, ' '));
  const bool dbfread = std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
  KORVE_NEED(dbfread, "python3-dbfread");
  EXPECT_EQ(runOut("/usr/bin/python3 -c \"import sys, dbfread\n"
                   "for r in dbfread.DBF(sys.argv[1], load=True).records: print(r['N'], r['D'])\" '" +
                   path("gapsdb.dbf") + "' 2>&1"),
            "-2.5 2024-02-29\nNone None\n3 None\nNone 2024-02-29\n");
  // With the system setting on, a text form ends with byte 26 again.
  auto saved = keyUp.ctrlZSettingOn;
  keyUp.ctrlZSettingOn = [] { return 1; };
  ASSERT_EQ(run(0, "[T]", "marked.csv"), 1);
  keyUp.ctrlZSettingOn = saved;
  EXPECT_EQ(slurp(path("marked.csv")).back(), '\x1a');
}

// ---- Record copy and APPEND

class AppendCommand : public ExportCommand {
 protected:
  int (*keptBuild)(const char*, int, const char*, void*) = nullptr;
  // The program's file-name hook: names build as typed, in the current folder.
  void SetUp() override {
    ExportCommand::SetUp();
    keptBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = [](const char* t, int f, const char* r, void* rec) {
      return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
    };
  }
  void TearDown() override {
    cmdHooks.buildFileName = keptBuild;
    ExportCommand::TearDown();
  }
  int append(const std::string& name, const std::vector<int>& typed) {
    code.clear();
    text(name);
    code.push_back(0);
    cmdCursor = code.data();
    keys().assign(typed.begin(), typed.end());
    msgLastText[0] = 0;
    const int r = dbAppendCmd(40);
    cmdCursor = nullptr;
    return r;
  }
  static std::string screenRow(int row) {
    char buf[81] = {};
    const int n = gioCellsRead(0, row - 1, buf, 80);
    std::string t(buf, static_cast<size_t>(n > 0 ? n : 0));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
};

enum : int { AC_F10 = 324, AC_PGDN = 337, AC_ESC = 763 };

TEST_F(AppendCommand, RecordCopyMapsConvertsAndKeepsMarks) {
  make("src", {{"A", DB_T_TEXT, 8, ""}, {"N", DB_T_NUMBER, 8, ""}}, {{"one", "1"}, {"two", "2"}, {"three", "3"}});
  DbHandle* src = h;
  deleteRecord(src, 2);
  DbHandle* dst = keyed("dst", {{"N", DB_T_TEXT, 4}, {"A", DB_T_TEXT, 3}, {"X", DB_T_TEXT, 5}, {"C", DB_T_AUTONUM, 8}}, {});
  ASSERT_NE(dst, nullptr);
  const double stamp = dst->fileState->stamp;
  const int32_t counter = dst->fileState->autoNumber;
  const int16_t map[] = {1, 0, -1, 1};
  EXPECT_EQ(dbRecCopyAll(nullptr, src, dst, map), 3);
  EXPECT_EQ(dst->fileState->recCount, 3);
  const struct {
    const char* n;
    const char* a;
    int live;
    double c;
  } want[] = {{"1", "one", 1, 1}, {"2", "two", 0, 2}, {"3", "thr", 1, 3}};
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(readRec(dst, r, 0), 1);
    EXPECT_EQ(textOf(dst, 0), want[r - 1].n);
    EXPECT_EQ(textOf(dst, 1), want[r - 1].a);
    EXPECT_EQ(dst->curBuf->states[2], DB_V_EMPTY);
    EXPECT_EQ(dst->curBuf->live, want[r - 1].live);
    EXPECT_EQ(numberOf(dst, 3), want[r - 1].c);  // copied, not numbered anew
  }
  EXPECT_EQ(dst->fileState->stamp, stamp);
  EXPECT_EQ(dst->fileState->autoNumber, counter);
  close(dst);
}

TEST_F(AppendCommand, AKeyOrderedViewAppendedToItselfWalksNaturalOrderOnce) {
  stock(kStockRows);
  keys() = {'y', AC_F10};
  ASSERT_EQ(dbKeyAdd("[QTY]"), 1);
  dbOrderSet(v, DB_ORDER_KEY, 1, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  ASSERT_EQ(append("stock.vws", {}), 1);
  EXPECT_EQ(h->fileState->recCount, 8);
  EXPECT_EQ(v->vw_order.count, 8);
  for (int r = 1; r <= 4; ++r) {
    ASSERT_EQ(readRec(h, r + 4, 0), 1);
    const std::string name = textOf(h, 0);
    ASSERT_EQ(readRec(h, r, 0), 1);
    EXPECT_EQ(name, textOf(h, 0)) << r;
  }
}

TEST_F(AppendCommand, DuplicateKeysAreSkippedAndReported) {
  DbView* from = make("from", {{"K", DB_T_TEXT, 8, ""}, {"V", DB_T_NUMBER, 8, ""}},
                      {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
  DbHandle* into = keyed("into", {{"K", DB_T_TEXT, 8}, {"V", DB_T_NUMBER, 8}}, {{{0, 8}}});
  ASSERT_EQ(storeNew(into, {"b", "20"}), 1);
  ASSERT_EQ(storeNew(into, {"d", "40"}), 1);
  DbView* to = view();
  ASSERT_EQ(vwAddFileSlot(to, into), 1);
  std::snprintf(to->vw_name, sizeof to->vw_name, "%s", path("into.vws").c_str());
  addPos(to, 1);
  fieldItem(to, 0, 0, 0);
  fieldItem(to, 0, 1, 0);
  vwItemNameIndex(to);
  dbCurView = to;
  dbCurHandle = into;
  dbRecRefresh(to, 0);
  (void)from;
  ASSERT_EQ(append("from.vws", {AC_F10}), 1);
  EXPECT_EQ(std::string(msgLastText), text(DBM_APPEND_DUPLICATES));
  EXPECT_EQ(into->fileState->recCount, 5);
  EXPECT_EQ(to->vw_order.count, 5);
  EXPECT_EQ(findKey(into, 0, {"e"}), 5);
}

// Shared files: APPEND holds the target whole while nobody else has it open
// and stores record by record while another user is registered; either way
// duplicates are skipped, every other record arrives and the file is shared
// again afterwards.
TEST_F(AppendCommand, SharedTargetsHeldWholeOnlyWhileNobodyElseHasThemOpen) {
  const int savedMulti = multiUserMode;
  multiUserMode = 1;
  for (const bool otherUser : {false, true}) {
    SCOPED_TRACE(otherUser ? "another user registered" : "alone");
    const std::string stem = otherUser ? "shared" : "alone";
    DbView* from = make(stem + "from", {{"K", DB_T_TEXT, 8, ""}, {"V", DB_T_NUMBER, 8, ""}},
                        {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
    DbHandle* into = keyed(stem + "into", {{"K", DB_T_TEXT, 8}, {"V", DB_T_NUMBER, 8}}, {{{0, 8}}});
    ASSERT_NE(into, nullptr);
    ASSERT_EQ(storeNew(into, {"b", "20"}), 1);
    ASSERT_GT(into->fileState->lockState, 0);  // registered as a sharer
    LockHolder other;
    if (otherUser && !other.start(path(stem + "into.db"), {{DB_SLOT_LAST, 1}})) KORVE_MISSING("python3 missing (package python3)");
    const int16_t map[] = {0, 1};
    EXPECT_EQ(dbRecCopyAll(from, nullptr, into, map), 4);
    EXPECT_EQ(dbRecCopyDuplicate, 1);
    EXPECT_EQ(into->fileState->recCount, 5);
    EXPECT_GT(into->fileState->lockState, 0);
    EXPECT_FALSE(regionLockedElsewhere(path(stem + "into.db"), 0, 1));
    for (const char* k : {"a", "b", "c", "d", "e"}) EXPECT_GT(findKey(into, 0, {k}), 0) << k;
    EXPECT_EQ(findKey(into, 0, {"e"}), 5);
    other.release();
  }
  multiUserMode = savedMulti;
}

TEST_F(AppendCommand, AnAbortKeepsWhatWasAppended) {
  stock({{"a", "1", ""}, {"b", "2", ""}, {"c", "3", ""}, {"d", "4", ""}, {"e", "5", ""}});
  for (int i = 0; i < 3; ++i) headlessTypeKey(KEY_ESCAPE);
  ASSERT_EQ(append("stock.vws", {'N', 'N', 'Y'}), 1);
  EXPECT_EQ(h->fileState->recCount, 7);
  char want[120];
  std::snprintf(want, sizeof want, text(DBM_APPEND_SHORT).c_str(), 2L, 5L);
  EXPECT_EQ(std::string(msgLastText), want);
}

TEST_F(AppendCommand, RefusalsNameTheirFault) {
  stock(kStockRows);
  DbView* two = make("two", {{"A", DB_T_TEXT, 8, ""}}, {{"x"}});
  DbHandle* extra = keyed("extra", {{"B", DB_T_TEXT, 8}}, {});
  ASSERT_EQ(vwAddFileSlot(two, extra), 1);
  dbCurView = v;
  dbCurHandle = h;
  const struct {
    const char* name;
    int message;
  } cases[] = {{"", DBM_APPEND_NAME}, {"nosuch.vws", DBM_APPEND_NO_VIEW}, {"two.vws", DBM_APPEND_FILES}};
  for (const auto& c : cases) {
    EXPECT_EQ(append(c.name, {}), 0) << c.name;
    EXPECT_EQ(std::string(msgLastText), text(c.message)) << c.name;
  }
  EXPECT_EQ(h->fileState->recCount, 4);
}

// The view is found by its name as typed, with or without its extension,
// and by the whole path the file chooser answers; a view not open is refused.
TEST_F(AppendCommand, TheViewIsFoundByItsNameInEveryForm) {
  stock(kStockRows);
  DbView* target = v;
  DbHandle* th = h;
  make("small", {{"NAME", DB_T_TEXT, 8, ""}}, {{"x"}});
  const std::string whole = path("small.vws");
  const struct {
    std::string name;
    int result;
    int32_t count;
  } cases[] = {{"small", 1, 5}, {"small.vws", 1, 6}, {"SMALL", 1, 7}, {whole, 1, 8}, {"smal", 0, 8}};
  for (const auto& c : cases) {
    dbCurView = target;
    dbCurHandle = th;
    EXPECT_EQ(append(c.name, {AC_F10}), c.result) << c.name << ": " << msgLastText;
    EXPECT_EQ(th->fileState->recCount, c.count) << c.name;
  }
  EXPECT_EQ(std::string(msgLastText), text(DBM_APPEND_NO_VIEW));
}

TEST_F(AppendCommand, TheMatchingScreenPagesTenRowsAndNeedsAMatch) {
  std::vector<Field> fields;
  std::vector<std::string> names(12);
  std::vector<std::string> row;
  for (int i = 0; i < 12; ++i) {
    names[i] = "F" + std::to_string(i + 1);
    fields.push_back({names[i].c_str(), DB_T_TEXT, 4, ""});
    row.push_back("r" + std::to_string(i));
  }
  DbView* target = make("wide", fields, {row});
  DbView* source = make("narrow", {{"F3", DB_T_TEXT, 4, ""}, {"ZZ", DB_T_TEXT, 4, ""}}, {{"x", "y"}});
  dbCurView = target;
  std::vector<int16_t> map(13);
  dbAppendMatchInit(map.data(), source, target);
  EXPECT_EQ(map[2], 0);
  EXPECT_EQ(map[0], -1);
  keys() = {AC_PGDN, AC_PGDN, AC_ESC, 'N', AC_F10};
  EXPECT_EQ(dbAppendMatch(source, map.data()), 1);
  const int top = ScreenLayout[LAY_FIRST_ROW];
  // After two pages down the list still shows ten rows: items 3 to 12.
  EXPECT_NE(screenRow(top + 2).find("F3"), std::string::npos) << screenRow(top + 2);
  EXPECT_NE(screenRow(top + 11).find("F12"), std::string::npos) << screenRow(top + 11);
  EXPECT_NE(screenRow(top).find(text(DBM_APPEND_TITLE)), std::string::npos) << screenRow(top);
  // Nothing matched: F10 refuses, Escape and yes leave.
  std::fill(map.begin(), map.end(), -1);
  keys() = {AC_F10, ' ', AC_ESC, 'Y'};
  EXPECT_EQ(dbAppendMatch(source, map.data()), 0);
  // The current view names its own file: no screen.
  keys().clear();
  EXPECT_EQ(dbAppendMatch(target, map.data()), 1);
}

}  // namespace dbexport_test
