// IMPORT of text files into the current view's database: comma, blank and
// fixed-width files in tables of small cases (short and long lines, empty
// values, quotes, dates, line ends, the last line without its end), the
// refusals, duplicate keys, the progress count, a view ordered by a
// selection, and comma files read the same as sqlite3's CSV import.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "db/transfer/dbodbcimp.h"
#include "db/transfer/dbsend.h"
#include "db/transfer/dbstorconv.h"
#include "db/transfer/dbimport.h"
#include "db/transfer/dbtextimp.h"
#include "db/storage/db.h"
#include "db/services/dbcmdhelp.h"
#include "db/transfer/dbexport.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "isam/isam.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/system/odbc.h"
#include "platform/event.h"
#include "platform/scrollbar.h"
#include "supervisor/base/handover.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "tools/resbuild/tree.h"
#include "../storage/pg_support.h"
#include "../storage/selection_support.h"
#include "../storage/storage_support.h"
#include "../views/view_support.h"
#include "tests/common/need_tool.h"

namespace dbimport_test {

struct Field {
  const char* name;
  int type;
  int length;
  int width = 0;  // the item's display width (0: the field's length, 10 for long ones)
};

// A value as the tests write it: the text, a number as "%g", "" empty, "!n"
// an invalid value of error n.
std::string valueOf(DbHandle* h, int f) {
  const uint8_t state = h->curBuf->states[f];
  if (state == DB_V_EMPTY) return "";
  if (state == DB_V_ERROR) return "!" + std::to_string(h->curBuf->data[h->fields[f].offset]);
  if (h->fields[f].type == DB_T_TEXT || h->fields[f].type == DB_T_NAME) return textOf(h, f);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", numberOf(h, f));
  return buf;
}

double dateSerial(int y, int m, int d) {
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
  return static_cast<double>(calcDateToSerial());
}

class TextImport : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbHandle* h = nullptr;
  std::vector<uint8_t> code;

  // A view of one database whose items show its fields in order.
  DbView* make(const std::string& name, const std::vector<Field>& fields,
               const std::vector<std::vector<std::pair<int, int>>>& keys = {}) {
    std::vector<FieldSpec> specs;
    for (const Field& f : fields) specs.push_back({f.name, f.type, f.length});
    DbHandle* hh = keyed(name, specs, keys);
    EXPECT_NE(hh, nullptr);
    std::vector<int> widths;
    for (const Field& f : fields) widths.push_back(f.width);
    return over(hh, name, widths);
  }
  // The current view over hh (taking a handle of its own), an item a field.
  DbView* over(DbHandle* hh, const std::string& name, const std::vector<int>& widths = {}) {
    DbView* vv = view();
    EXPECT_EQ(vwAddFileSlot(vv, hh), 1);
    std::snprintf(vv->vw_name, sizeof vv->vw_name, "%s", path(name + ".vws").c_str());
    addPos(vv, 1);
    for (int i = 0; i < hh->fileState->fieldCount; ++i) {
      DbViewItem* it = newItem(vv);
      const DbFieldDef& d = hh->fields[i];
      const int width = static_cast<size_t>(i) < widths.size() ? widths[static_cast<size_t>(i)] : 0;
      it->vi_flags = static_cast<uint16_t>(DB_ITEM_FIELD | ((d.type & 7) << 10));
      it->vi_fileslot = 0;
      it->vi_fieldno = static_cast<int16_t>(i);
      it->vi_width = static_cast<int16_t>(width ? width : d.length < 60 ? d.length : 10);
      itemText(it, {d.name, d.name, "", "", "", {}});
    }
    vwItemNameIndex(vv);
    dbCurView = vv;
    dbCurHandle = vv->vw_files[0];
    dbRecRefresh(vv, 0);
    v = vv;
    h = vv->vw_files[0];
    close(hh);
    return vv;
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
  // IMPORT of a kind from the file (its bytes written first when given).
  int run(int kind, const std::string& bytes, const std::string& list, const std::string& file = "in.txt") {
    if (!bytes.empty() || file == "in.txt") put(path(file), bytes);
    code.clear();
    code.push_back(static_cast<uint8_t>(kind));
    textParam(path(file));
    textParam(list);
    code.push_back(0);
    cmdCursor = code.data();
    msgLastText[0] = 0;
    messagesClear();
    const int r = dbImport(30);
    cmdCursor = nullptr;
    return r;
  }
  // Every record of the view's database, its values as valueOf gives them.
  std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    int r = -1;
    DbHandle* of = dbCurView && dbCurView->vw_nfiles ? dbCurView->vw_files[0] : h;
    DbHandle* c = open(of->fileState->stem, FM_RW_SHARED, &r);
    EXPECT_EQ(r, 0);
    if (!c) return out;
    for (int32_t i = 1; i <= c->fileState->recCount; ++i) {
      EXPECT_EQ(readRec(c, i), 1);
      std::vector<std::string> row;
      for (int f = 0; f < c->fileState->fieldCount; ++f) row.push_back(valueOf(c, f));
      out.push_back(row);
    }
    close(c);
    return out;
  }
  std::string shown() const { return msgLastText; }
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(TextImport, CommaFilesValueByValue) {
  struct Case {
    const char* what;
    std::string bytes;
    Rows want;
  } cases[] = {
      {"plain lines", "a,1,x\r\nb,2,y\r\n", {{"a", "1", "x"}, {"b", "2", "y"}}},
      {"a short line goes on", "a,1\r\nx\r\nb\n2,y\n", {{"a", "1", "x"}, {"b", "2", "y"}}},
      {"extra values skipped", "a,1,x,9,9\r\nb,2,y\r\n", {{"a", "1", "x"}, {"b", "2", "y"}}},
      {"two commas", "a,,x\r\n", {{"a", "", "x"}}},
      {"comma at the line end", "a,1,\r\nb,2,\n", {{"a", "1", ""}, {"b", "2", ""}}},
      {"quotes keep commas and blanks", "\"a, b  c\",3,\"x y\"\r\n", {{"a, b  c", "3", "x y"}}},
      {"blanks outside values", "  a , 4 ,\"q\"  \r\n", {{"a ", "4", "q"}}},
      {"last line without its end", "a,1,x\r\nb,2,y", {{"a", "1", "x"}, {"b", "2", "y"}}},
      {"last line cut short", "a,1,x\r\nb,2", {{"a", "1", "x"}, {"b", "2", ""}}},
      {"a quoted last value", "a,1,\"x\"", {{"a", "1", "x"}}},
      {"byte 26 ends the data", "a,1,x\r\nb,2,y\x1a" "c,3,z\r\n", {{"a", "1", "x"}, {"b", "2", "y"}}},
      {"a last line of byte 26 alone", "a,1,x\n\x1a", {{"a", "1", "x"}}},
      {"doubled quotes are one quote", "\"say \"\"hi\"\"\",1,\"\"\"q\"\",r\"\r\n", {{"say \"hi\"", "1", "\"q\",r"}}},
      {"a value of two quotes", "\"\"\"\"\"\",2,\"\"\n", {{"\"\"", "2", ""}}},
      {"empty quoted values", "\"\",\"\",\"z\"\n", {{"", "", "z"}}},
      {"empty file", "", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "c" + std::to_string(n++);
    make(name, {{"T", DB_T_TEXT, 12}, {"N", DB_T_NUMBER, 8}, {"U", DB_T_TEXT, 12}});
    EXPECT_EQ(run(DB_IMPORT_COMMA, c.bytes, "[T;N;U]"), 1) << c.what << shown();
    EXPECT_EQ(rows(), c.want) << c.what;
    EXPECT_EQ(v->vw_order.count, static_cast<int32_t>(c.want.size())) << c.what;
  }
}

TEST_F(TextImport, DatesTimesAndSkippedColumns) {
  make("dates", {{"D", DB_T_DATE, 8}, {"T", DB_T_TEXT, 6}, {"H", DB_T_TIME, 8}});
  ASSERT_EQ(run(DB_IMPORT_COMMA, "05/05/1984,skip,x,12:30\r\n00/00/00,s,y,99:99\r\n31/02/20,s,z,\r\n", "[D;0;T;H]"), 1)
      << shown();
  char serial[32], half[32];
  std::snprintf(serial, sizeof serial, "%.10g", dateSerial(1984, 5, 5));
  std::snprintf(half, sizeof half, "%.10g", 12.5 / 24);
  EXPECT_EQ(rows(), (Rows{{serial, "x", half}, {"", "y", "!23"}, {"!22", "z", ""}}));
}

TEST_F(TextImport, EmptyQuotedDatesAndTimesStayBlank) {
  make("qdates", {{"D", DB_T_DATE, 8}, {"H", DB_T_TIME, 8}, {"T", DB_T_TEXT, 6}});
  ASSERT_EQ(run(DB_IMPORT_COMMA, "\"\",\"\",\"a\"\n,,b\n", "[D;H;T]"), 1) << shown();
  EXPECT_EQ(rows(), (Rows{{"", "", "a"}, {"", "", "b"}}));
}

TEST_F(TextImport, BlankFilesEndTheirRecordAtTheLineEnd) {
  make("blank", {{"T", DB_T_TEXT, 12}, {"N", DB_T_NUMBER, 8}, {"U", DB_T_TEXT, 12}});
  const std::string bytes =
      "\"ab c\" 5 \"x\"\r\n"   // a whole line
      "short\r\n"             // missing fields stay empty
      "\"q 1\" 2 \r\n"        // a blank before the line end
      "\"open 7\r\n"          // a quote left open ends at the line end
      "a 1 b c d\r\n"         // values past the fields are skipped
      "\"\" 3 \"\"\n"         // empty quoted values
      "last 9";               // the last line without its end
  ASSERT_EQ(run(DB_IMPORT_BLANK, bytes, "[T;N;U]"), 1) << shown();
  EXPECT_EQ(rows(), (Rows{{"ab c", "5", "x"},
                          {"short", "", ""},
                          {"q 1", "2", ""},
                          {"open 7", "", ""},
                          {"a", "1", "b"},
                          {"", "3", ""},
                          {"last", "9", ""}}));
}

TEST_F(TextImport, FixedWidthColumns) {
  // T is 4 wide (its length), N 6 (its display width); the skipped column takes nothing.
  make("fixed", {{"T", DB_T_TEXT, 4}, {"N", DB_T_NUMBER, 8, 6}});
  const std::string bytes =
      "ab  12    \r\n"        // trailing blanks of each column go
      "\r\n"                  // an empty line: a record of empty fields
      "efgh123456zzzz\r\n"    // the rest of a long line is skipped
      "x\n"                   // a short line (line feed only)
      "wxyz7";                // the last line without its end
  ASSERT_EQ(run(DB_IMPORT_FIXED, bytes, "[T;0;N]"), 1) << shown();
  EXPECT_EQ(rows(), (Rows{{"ab", "12"}, {"", ""}, {"efgh", "123456"}, {"x", ""}, {"wxyz", "7"}}));
}

TEST_F(TextImport, LongTextsWrapIntoTheirItem) {
  // A value longer than the item's display width goes in through the item.
  make("wrap", {{"T", DB_T_TEXT, 30, 8}});
  ASSERT_EQ(run(DB_IMPORT_COMMA, "\"one two three\"\r\n", "T"), 1) << shown();
  const Rows got = rows();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0][0].find("one"), std::string::npos);
  EXPECT_NE(got[0][0].find("three"), std::string::npos);
}

TEST_F(TextImport, RefusalsLeaveTheDatabaseAlone) {
  make("ref", {{"T", DB_T_TEXT, 8}, {"N", DB_T_NUMBER, 8}});
  put(path("ok.txt"), "a,1\r\n");
  // A calculated item is no database field.
  DbViewItem* calc = newItem(v);
  calc->vi_flags = static_cast<uint16_t>(DB_ITEM_CALC | (DB_T_NUMBER << 10));
  calc->vi_fileslot = 128;
  calc->vi_fieldno = -1;
  calc->vi_width = 8;
  itemText(calc, {"SUM", "", "", "", "", {}});
  vwItemNameIndex(v);
  struct Case {
    const char* what;
    std::string file, list;
    int message;
  } cases[] = {
      {"missing file", "none.txt", "[T;N]", DBM_IMPORT_OPEN},
      {"empty list", "ok.txt", "", DBM_IMPORT_NO_FIELD},
      {"unknown field", "ok.txt", "[T;NOPE]", DBM_IMPORT_NO_FIELD},
      {"calculated item", "ok.txt", "[T;SUM]", DBM_IMPORT_NOT_FIELD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(DB_IMPORT_COMMA, "", c.list, c.file), 0) << c.what;
    EXPECT_EQ(shown(), text(c.message)) << c.what;
  }
  EXPECT_TRUE(rows().empty());
  // A view over two databases.
  DbHandle* other = keyed("second", {{"X", DB_T_TEXT, 4}}, {});
  ASSERT_EQ(vwAddFileSlot(v, other), 1);
  close(other);
  EXPECT_EQ(run(DB_IMPORT_COMMA, "", "[T;N]", "ok.txt"), 0);
  EXPECT_EQ(shown(), text(DBM_IMPORT_FILES));
  // No view at all.
  dbCurView = nullptr;
  EXPECT_EQ(run(DB_IMPORT_COMMA, "", "[T;N]", "ok.txt"), 0);
  EXPECT_EQ(messagesCount(DBM_NO_DB), 1);
}

TEST_F(TextImport, DuplicateKeysAreSkippedAndToldOnce) {
  make("keyed", {{"K", DB_T_TEXT, 6}, {"N", DB_T_NUMBER, 8}}, {{{0, 6}}});
  ASSERT_EQ(run(DB_IMPORT_COMMA, "a,1\r\nb,2\r\na,3\r\nc,4\r\nb,5\r\n", "[K;N]"), 1);
  EXPECT_EQ(shown(), text(DBM_IMPORT_DUPLICATES));
  EXPECT_EQ(rows(), (Rows{{"a", "1"}, {"b", "2"}, {"c", "4"}}));
  EXPECT_EQ(v->vw_order.count, 3);
}

TEST_F(TextImport, ProgressEverySixtyFourRecords) {
  struct Case {
    int records;
    long last;  // the count the last progress message showed
  } cases[] = {{63, 1}, {64, 64}, {130, 128}};
  int n = 0;
  for (const auto& c : cases) {
    make("p" + std::to_string(n++), {{"N", DB_T_NUMBER, 8}});
    std::string bytes;
    for (int i = 1; i <= c.records; ++i) bytes += std::to_string(i) + "\r\n";
    ASSERT_EQ(run(DB_IMPORT_COMMA, bytes, "N"), 1);
    char want[132];
    std::snprintf(want, sizeof want, text(DBM_IMPORT_PROGRESS).c_str(), c.last);
    EXPECT_EQ(shown(), want) << c.records;
    EXPECT_EQ(rows().size(), static_cast<size_t>(c.records));
  }
}

TEST_F(TextImport, AViewOrderedByASelectionKeepsItsCount) {
  make("sel", {{"N", DB_T_NUMBER, 8}});
  ASSERT_EQ(run(DB_IMPORT_COMMA, "1\r\n2\r\n", "N"), 1);
  EXPECT_EQ(v->vw_order.count, 2);
  put(path("pick.idx"), selectionBytes(1, "sel", {2}));
  dbOrderSet(v, DB_ORDER_SELECTION, 0, path("pick").c_str());
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  ASSERT_EQ(v->vw_order.count, 1);
  ASSERT_EQ(run(DB_IMPORT_COMMA, "3\r\n", "N"), 1) << shown();
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  EXPECT_EQ(v->vw_order.count, 1);
  EXPECT_EQ(rows().size(), 3u);
}

// Comma files without the import's own rules (doubled quotes, short lines):
// the rows equal those sqlite3's CSV import reads from the same file.
TEST_F(TextImport, CommaFilesReadAsSqliteReadsThem) {
  if (std::system("sqlite3 -version >/dev/null 2>&1") != 0) KORVE_MISSING("no sqlite3 (package sqlite3)");
  std::mt19937 rng(4711);
  const std::string letters = "abcdefghij KLMNOP,;.:-";
  std::string csv;
  for (int i = 0; i < 400; ++i) {
    std::string a, b;
    for (int k = static_cast<int>(rng() % 30); k > 0; --k) a += letters[rng() % letters.size()];
    for (int k = static_cast<int>(rng() % 8); k > 0; --k) b += letters[rng() % 10];
    while (!a.empty() && a[0] == ' ') a.erase(0, 1);
    char num[32];
    std::snprintf(num, sizeof num, "%d.%02d", static_cast<int>(rng() % 100000) - 50000, static_cast<int>(rng() % 100));
    csv += "\"" + a + "\"," + num + ",\"" + b + "\"" + (i % 3 ? "\r\n" : "\n");
  }
  make("ref", {{"A", DB_T_TEXT, 40}, {"N", DB_T_NUMBER, 8}, {"B", DB_T_TEXT, 10}});
  ASSERT_EQ(run(DB_IMPORT_COMMA, csv, "[A;N;B]", "ref.csv"), 1) << shown();
  const std::string cmd = "sqlite3 -batch -separator '|' ':memory:' 'create table t(a text, n real, b text);' "
                          "'.import --csv " + path("ref.csv") + " t' 'select a, n, b from t;'";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    pclose(f);
  }
  Rows want;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The text fields hold no '|' and the number none either: the last two bars split.
    const size_t second = line.rfind('|');
    const size_t first = line.rfind('|', second - 1);
    char num[64];
    std::snprintf(num, sizeof num, "%.10g", std::strtod(line.substr(first + 1, second - first - 1).c_str(), nullptr));
    want.push_back({line.substr(0, first), num, line.substr(second + 1)});
  }
  ASSERT_EQ(want.size(), 400u);
  EXPECT_EQ(rows(), want);
}

// ---- Comma files that go out and come back

class CommaRoundTrip : public TextImport {
 protected:
  // Dates are read back in the day-month-year order the date items show.
  int keptOrder = 0;
  void SetUp() override {
    TextImport::SetUp();
    keptOrder = calcFnPrefs.dateOrder;
    calcFnPrefs.dateOrder = 2;
  }
  void TearDown() override {
    calcFnPrefs.dateOrder = keptOrder;
    TextImport::TearDown();
  }
  // EXPORT in the comma form of the current view's fields into file.
  int exportComma(const std::string& list, const std::string& file) {
    code.clear();
    code.push_back(0);
    textParam(list);
    textParam(path(file));
    code.push_back(0);
    cmdCursor = code.data();
    msgLastText[0] = 0;
    const int r = dbExport(0);
    cmdCursor = nullptr;
    return r;
  }
  static std::string slurp(const std::string& file) {
    std::string out;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
      std::fclose(f);
    }
    return out;
  }
  static std::string runOut(const std::string& cmd) {
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
      pclose(f);
    }
    return out;
  }
  // The rows of a comma file as python's csv module reads them, one repr per row.
  std::string pythonRows(const std::string& file) {
    return runOut("python3 -c \"import csv,sys\nfor r in csv.reader(open(sys.argv[1], newline='', encoding='cp1252')): "
                  "print(repr(r))\" '" + path(file) + "'");
  }
  // The four fields: a text, a number, a date and a time.
  void fields(const std::string& name) {
    make(name, {{"T", DB_T_TEXT, 20}, {"N", DB_T_NUMBER, 8}, {"D", DB_T_DATE, 8}, {"H", DB_T_TIME, 8}});
  }
  // Stores the rows (texts as they are; N, D and H as numbers, "" empty).
  void fill(const std::vector<std::vector<std::string>>& rows) {
    for (const auto& row : rows) ASSERT_EQ(storeNew(h, row), 1);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    dbRecRefresh(v, 0);
  }
};

TEST_F(CommaRoundTrip, ValuesGoOutAndComeBackWhole) {
  KORVE_NEED(std::system("python3 -c 1 >/dev/null 2>&1") == 0, "python3");
  const std::string day = std::to_string(static_cast<long>(dateSerial(2024, 2, 29)));
  const std::vector<std::vector<std::string>> cases = {
      {"a, comma", "1", day, "0.5"},          // a text with a comma, a date and a time
      {"say \"hi\"", "2", "", ""},            // a quote; a blank date and time
      {"\"both\", here", "", day, ""},        // both; a blank number
      {"", "-12.75", "", "0.25"},             // an empty text; a negative number
  };
  fields("src");
  fill(cases);
  ASSERT_EQ(exportComma("[T;N;D;H]", "one.csv"), 1) << shown();
  // python's csv module reads the texts and numbers exactly, blanks as "".
  const std::string read = pythonRows("one.csv");
  EXPECT_EQ(read,
            "['a, comma', '1', '29/02/2024', '12:00:00']\n"
            "['say \"hi\"', '2', '', '']\n"
            "['\"both\", here', '', '29/02/2024', '']\n"
            "['', '-12.75', '', '06:00:00']\n");
  // Read into a new database of the same fields and written again: the same bytes.
  fields("copy");
  ASSERT_EQ(run(DB_IMPORT_COMMA, "", "[T;N;D;H]", "one.csv"), 1) << shown();
  EXPECT_EQ(rows(), (Rows{{"a, comma", "1", day, "0.5"}, {"say \"hi\"", "2", "", ""},
                          {"\"both\", here", "", day, ""}, {"", "-12.75", "", "0.25"}}));
  ASSERT_EQ(exportComma("[T;N;D;H]", "two.csv"), 1) << shown();
  EXPECT_EQ(slurp(path("two.csv")), slurp(path("one.csv")));
  // LibreOffice reads the same cells (every column as text, so nothing is
  // turned into its own date or number form on the way).
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) KORVE_MISSING("libreoffice-calc");
  const std::string d = path("");
  const std::string cmd = "cd '" + d + "' && soffice --headless --norestore -env:UserInstallation='file://" + d +
                          "lo' --infilter='CSV:44,34,76,1,1/2/2/2/3/2/4/2' --convert-to 'csv:Text - txt - csv "
                          "(StarCalc):44,34,76,1,,0,true' --outdir '" + d + "lo' one.csv >soffice.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(d + "soffice.log");
  EXPECT_EQ(pythonRows("lo/one.csv"), read) << slurp(d + "lo/one.csv");
}

TEST_F(CommaRoundTrip, PythonWrittenFilesImportIntoTheRightFields) {
  KORVE_NEED(std::system("python3 -c 1 >/dev/null 2>&1") == 0, "python3");
  const std::string d = path("");
  // csv's writer quotes only where it must and doubles the quotes inside.
  const std::string script = d + "write.py";
  if (FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs("import csv, sys\n"
               "rows = [['plain', '1', '', ''], ['a \"quoted\" word', '', '', ''], ['x,\"y\",z', '-3.5', '', ''],\n"
               "        ['', '7', '', ''], ['end\"', '', '', '']]\n"
               "csv.writer(open(sys.argv[1], 'w', newline='')).writerows(rows)\n",
               f);
    std::fclose(f);
  }
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + d + "py.csv'").c_str()), 0);
  fields("py");
  ASSERT_EQ(run(DB_IMPORT_COMMA, "", "[T;N;D;H]", "py.csv"), 1) << shown();
  EXPECT_EQ(rows(), (Rows{{"plain", "1", "", ""}, {"a \"quoted\" word", "", "", ""}, {"x,\"y\",z", "-3.5", "", ""},
                          {"", "7", "", ""}, {"end\"", "", "", ""}}));
  ASSERT_EQ(exportComma("[T;N;D;H]", "back.csv"), 1) << shown();
  EXPECT_EQ(pythonRows("back.csv"), pythonRows("py.csv"));
}

TEST_F(CommaRoundTrip, TenThousandRecordsExportImportExportEqual) {
  std::mt19937 rng(157);
  const std::string letters = "abcXYZ ,\"';:-";
  std::vector<std::vector<std::string>> rowsIn;
  for (int i = 0; i < 10000; ++i) {
    std::string t;
    for (int k = static_cast<int>(rng() % 15); k > 0; --k) t += letters[rng() % letters.size()];
    while (!t.empty() && t[0] == ' ') t.erase(0, 1);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    char n[32];
    std::snprintf(n, sizeof n, "%d.%02d", static_cast<int>(rng() % 200000) - 100000, static_cast<int>(rng() % 100));
    const long day = 30000 + static_cast<long>(rng() % 30000);
    char time[32];
    std::snprintf(time, sizeof time, "%.10g", static_cast<double>(rng() % 1440) / 1440.0);
    rowsIn.push_back({t, rng() % 10 ? n : "", rng() % 10 ? std::to_string(day) : "", rng() % 10 ? time : ""});
  }
  fields("big");
  fill(rowsIn);
  ASSERT_EQ(exportComma("[T;N;D;H]", "big1.csv"), 1) << shown();
  fields("bigcopy");
  ASSERT_EQ(run(DB_IMPORT_COMMA, "", "[T;N;D;H]", "big1.csv"), 1) << shown();
  EXPECT_EQ(h->fileState->recCount, 10000);
  ASSERT_EQ(exportComma("[T;N;D;H]", "big2.csv"), 1) << shown();
  const std::string one = slurp(path("big1.csv")), two = slurp(path("big2.csv"));
  EXPECT_GT(one.size(), 200000u);
  EXPECT_TRUE(one == two) << "the second export differs";
}

// ---- Send and receive, over the module's real command tree

std::string lastLine;  // the last command line compiled

class Exchange : public TextImport {
 protected:
  TreeBuilt built;
  CmdTree tree{};
  char keptFolders[2][FILE_DIR_MAX];

  void SetUp() override {
    TextImport::SetUp();
    std::vector<std::string> errors;
    ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/data.tree", built, errors));
    ASSERT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
    cmdCurrentTree = &tree;
    cmdSystemMode = 0;
    superUp.cmdCompile = [](const char* text, uint8_t* out, int size) {
      lastLine = text;
      return cmdCompile(text, out, static_cast<size_t>(size));
    };
    std::memcpy(keptFolders[0], fileFolderTable[FOLDER_DATA], FILE_DIR_MAX);
    std::memcpy(keptFolders[1], fileFolderTable[FOLDER_HOME], FILE_DIR_MAX);
    std::snprintf(fileFolderTable[FOLDER_DATA], FILE_DIR_MAX, "%s", dir.path.c_str());
    std::snprintf(fileFolderTable[FOLDER_HOME], FILE_DIR_MAX, "%s", dir.path.c_str());
    superHandClearAll();
    superExitCode = 0;
    lastLine.clear();
  }
  void TearDown() override {
    if (char* f = superHandTake(HAND_FILE)) {
      std::remove(f);
      memFree(&f);
    }
    superHandClearAll();
    // A send leaves the module for its target: the tests after it start inside.
    superExitCode = 0;
    superQuit = 0;
    std::memcpy(fileFolderTable[FOLDER_DATA], keptFolders[0], FILE_DIR_MAX);
    std::memcpy(fileFolderTable[FOLDER_HOME], keptFolders[1], FILE_DIR_MAX);
    cmdCurrentTree = nullptr;
    superUp.cmdCompile = nullptr;
    cmdHooksReset();
    TextImport::TearDown();
  }
  // The send with its stream after the command byte.
  int send(const std::vector<uint8_t>& head, const std::string& text, const std::vector<uint8_t>& tail) {
    code = head;
    textParam(text);
    code.insert(code.end(), tail.begin(), tail.end());
    cmdCursor = code.data();
    msgLastText[0] = 0;
    const int r = dbSend(39);
    cmdCursor = nullptr;
    return r;
  }
  void stock() {
    make("stock", {{"NAME", DB_T_TEXT, 6}, {"QTY", DB_T_NUMBER, 8}});
    ASSERT_EQ(run(DB_IMPORT_COMMA, "ann,5\r\nbob,12\r\ncy,7\r\n", "[NAME;QTY]"), 1);
    dbRecRefresh(v, 0);
  }
};

TEST_F(Exchange, SendComposesTheExportLineAndHandsTheFileOver) {
  stock();
  struct Case {
    std::vector<uint8_t> head;  // form, target, variant (2 and 4 only), records byte
    const char* line;
    const char* first;          // the interchange file's first line
  } cases[] = {
      {{0, 1, 1}, "interchange fixed records \"[NAME;QTY]\" to \"stock.iff\"", "NAME   QTY"},
      {{0, 2, 1, 0}, "interchange quoted fields \"[NAME;QTY]\" to \"stock.iff\"", "\"NAME\" \"ann\""},
      {{0, 4, 0, 1}, "interchange fixed records \"[NAME;QTY]\" to \"stock.iff\"", "NAME   QTY"},
  };
  for (const auto& c : cases) {
    superExitCode = 0;
    const int target = c.head[1];
    ASSERT_EQ(send(c.head, "[NAME;QTY]", {0, 0, static_cast<uint8_t>(target)}), 1) << c.line << msgLastText;
    EXPECT_EQ(lastLine, c.line);
    EXPECT_EQ(superExitCode, target);
    char* handed = superHandTake(HAND_FILE);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(fileInTempDir(handed), 1);
    const std::string body = get(handed);
    EXPECT_EQ(body.substr(0, std::strlen(c.first)), c.first) << c.line;
    EXPECT_NE(body.find("bob"), std::string::npos);
    std::remove(handed);
    memFree(&handed);
    // The file made in the folder was moved away; no start text was left.
    EXPECT_FALSE(std::filesystem::exists(path("stock.iff")));
    EXPECT_EQ(superHandTake(HAND_LINES), nullptr);
  }
}

// A view named with a quote: both forms' lines carry the name with the
// quote doubled and compile over the module's words.
TEST_F(Exchange, SendQuotesANameWithAQuote) {
  stock();
  std::snprintf(v->vw_name, sizeof v->vw_name, "%s", path("st\"ock.vws").c_str());
  ASSERT_EQ(send({0, 1, 1}, "[NAME;QTY]", {0, 0, 1}), 1) << msgLastText;
  EXPECT_EQ(lastLine, "interchange fixed records \"[NAME;QTY]\" to \"st\"\"ock.iff\"");
  char* handed = superHandTake(HAND_FILE);
  ASSERT_NE(handed, nullptr);
  EXPECT_NE(get(handed).find("bob"), std::string::npos);
  std::remove(handed);
  memFree(&handed);
  superExitCode = 0;
  std::string folder = path("");
  EXPECT_EQ(send({1}, "t", {1, 0, 0, 1}), 0);  // no cross-tabulation handler here
  EXPECT_EQ(lastLine, "view tools crosstab run \"t\" text \"" + folder + "st\"\"ock.iff\"");
  uint8_t out[CMD_OUT_MAX];
  EXPECT_GT(cmdCompile(lastLine.c_str(), out, sizeof out), 0);
}

TEST_F(Exchange, SendRefusalsStayInTheModule) {
  stock();
  // A definition that makes the cross-tabulation line pass 255 characters.
  const std::string def(230, 'd');
  EXPECT_EQ(send({1}, def, {1, 0, 0, 1}), 0);
  EXPECT_EQ(msgLastText, text(DBM_SEND_TOO_LONG));
  EXPECT_EQ(superExitCode, 0);
  EXPECT_TRUE(lastLine.empty());
  // A short one carries the full path of the file.
  EXPECT_EQ(send({1}, "t", {1, 0, 0, 1}), 0);  // no cross-tabulation handler here
  EXPECT_EQ(lastLine, "view tools crosstab run \"t\" text \"" + path("stock.iff") + "\"");
  // A failed export: the module is not left and nothing is handed over.
  EXPECT_EQ(send({0, 1, 1}, "[NOPE]", {0, 0, 1}), 0);
  EXPECT_EQ(superExitCode, 0);
  EXPECT_EQ(superHandTake(HAND_FILE), nullptr);
}

TEST_F(Exchange, SendLeavesAStartText) {
  stock();
  code.clear();
  std::vector<uint8_t> head = {0, 1, 1};
  code = head;
  textParam("[NAME;QTY]");
  textParam("go");
  code.push_back(1);
  cmdCursor = code.data();
  ASSERT_EQ(dbSend(39), 1) << msgLastText;
  cmdCursor = nullptr;
  char* lines = superHandTake(HAND_LINES);
  ASSERT_NE(lines, nullptr);
  EXPECT_STREQ(lines, "go");
  memFree(&lines);
}

TEST_F(Exchange, ReceiveMakesTheDatabaseFromTheValues) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<FieldSpec> fields;
    Rows rows;
  } cases[] = {
      {"one line", "\"abcde\" 42 \"\"\r\n", {{"F001", DB_T_TEXT, 5}, {"F002", DB_T_NUMBER, 8}, {"F003", DB_T_TEXT, 1}},
       {{"abcde", "42", ""}}},
      {"later lines", "\"abcde\" 42 \"\"\r\n\"ab\" \"wider than\" 3 9 9\r\n\"open quote 5\r\n",
       {{"F001", DB_T_TEXT, 12}, {"F002", DB_T_NUMBER, 8}, {"F003", DB_T_NUMBER, 8}},
       {{"abcde", "42", ""}, {"ab", "0", "3"}, {"open quote 5", "", ""}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "r" + std::to_string(n++) + ".txt";
    put(path(name), c.bytes);
    ASSERT_EQ(dbReceive(path(name).c_str()), 1) << c.what << msgLastText;
    ASSERT_NE(dbCurView, nullptr);
    h = dbCurView->vw_files[0];
    ASSERT_EQ(h->fileState->fieldCount, static_cast<int>(c.fields.size())) << c.what;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_STREQ(h->fields[i].name, c.fields[i].name) << c.what;
      EXPECT_EQ(h->fields[i].type, c.fields[i].type) << c.what << i;
      EXPECT_EQ(h->fields[i].length, c.fields[i].length) << c.what << i;
    }
    EXPECT_EQ(rows(), c.rows) << c.what;
    EXPECT_EQ(dbCurView->vw_order.count, static_cast<int32_t>(c.rows.size()));
    EXPECT_TRUE(std::filesystem::exists(path(name.substr(0, name.size() - 4) + ".vws")));
    // A file outside the temporary folder stays.
    EXPECT_TRUE(std::filesystem::exists(path(name))) << c.what;
  }
}

TEST_F(Exchange, ReceiveIntoTheExistingDatabaseAndFromTheTemporaryFolder) {
  put(path("again.txt"), "\"a\" 1\r\n");
  ASSERT_EQ(dbReceive(path("again.txt").c_str()), 1) << msgLastText;
  // The same stem again: the records go into the database that is there,
  // as many items as its view has.
  char temp[FILE_PATH_MAX];
  ASSERT_EQ(fileTempDir(temp, sizeof temp), 1);
  const std::string tempAgain = std::string(temp) + (temp[std::strlen(temp) - 1] == '/' ? "" : "/") + "again.txt";
  put(tempAgain, "\"b\" 2\r\n\"c\" 3\r\n");
  ASSERT_EQ(dbReceive(tempAgain.c_str()), 1) << msgLastText;
  EXPECT_NE(lastLine.find("[1|2]"), std::string::npos) << lastLine;
  EXPECT_EQ(rows(), (Rows{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  EXPECT_FALSE(std::filesystem::exists(tempAgain));
  EXPECT_TRUE(std::filesystem::exists(path("again.txt")));
}

TEST_F(Exchange, ReceiveRefusalsLeaveNoNewFiles) {
  std::string wide;
  for (int i = 0; i < 1001; ++i) wide += "1 ";
  put(path("wide.txt"), wide + "\r\n");
  EXPECT_EQ(dbReceive(path("wide.txt").c_str()), 0);
  EXPECT_EQ(msgLastText, text(DBM_RECV_COLUMNS));
  EXPECT_FALSE(std::filesystem::exists(path("wide.db")));
  EXPECT_FALSE(std::filesystem::exists(path("wide.vws")));
  EXPECT_EQ(dbReceive(path("missing.txt").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(path("missing.db")));
  EXPECT_TRUE(std::filesystem::exists(path("wide.txt")));
}

TEST_F(Exchange, AQuoteInTheNameIsReceived) {
  const std::string name = "a\"b.txt";
  put(path(name), "\"x y\" 5\r\n");
  ASSERT_EQ(dbReceive(path(name).c_str()), 1) << msgLastText << lastLine;
  EXPECT_TRUE(std::filesystem::exists(path("a\"b.db")));
  EXPECT_EQ(rows(), (Rows{{"x y", "5"}}));
}

// ---- Conversion between storage kinds

// Every record through a handle of any storage kind.
Rows rowsOf(DbHandle* h) {
  Rows out;
  for (int32_t i = 1; i <= h->fileState->recCount; ++i) {
    dbRecBufClear(h)->curBuf->recNumber = i;
    EXPECT_EQ(dbRecRead(h, 0), 1) << i;
    std::vector<std::string> row;
    for (int f = 0; f < h->fileState->fieldCount; ++f) row.push_back(valueOf(h, f));
    out.push_back(row);
  }
  return out;
}

// Every record's state bytes and field bytes as stored in the record buffer.
std::vector<std::string> imagesOf(DbHandle* h) {
  std::vector<std::string> out;
  for (int32_t i = 1; i <= h->fileState->recCount; ++i) {
    dbRecBufClear(h)->curBuf->recNumber = i;
    EXPECT_EQ(dbRecRead(h, 0), 1) << i;
    const DbRecBuf* b = h->curBuf;
    std::string image(reinterpret_cast<const char*>(b->states), static_cast<size_t>(h->fileState->fieldCount));
    for (int f = 0; f < h->fileState->fieldCount; ++f)
      image.append(reinterpret_cast<const char*>(b->data + h->fields[f].offset), static_cast<size_t>(h->fields[f].length));
    out.push_back(image);
  }
  return out;
}

class Conversion : public Exchange {
 protected:
  void SetUp() override {
    Exchange::SetUp();
    dbKit = isamKitCalls;  // the local kit engine, as the program wires it
  }
  // The server, user and password texts of a server source or target.
  void logonParams() {
    const PgTestServer& p = pgTestServer();
    for (const std::string* t : {&p.server, &p.user, &p.password}) textParam(*t);
  }
  int convert(int kind, const std::string& src, const std::string& target, int targetKind) {
    code = {static_cast<uint8_t>(kind)};
    if (kind == DB_CONV_FROM_SERVER) logonParams();
    textParam(path(src));
    textParam(path(target));
    code.push_back(static_cast<uint8_t>(targetKind));
    if (targetKind == DB_CONV_TO_SERVER) logonParams();
    code.push_back(0);
    cmdCursor = code.data();
    msgLastText[0] = 0;
    const int r = dbImport(30);
    cmdCursor = nullptr;
    return r;
  }
  // The own source: a text, a number and a serial number, a key on each;
  // protected (kind 1 or 2) by the password "secret" when asked.
  void source(int protection = DB_PROT_NONE) {
    DbHandle* s = keyed("src", {{"CODE", DB_T_TEXT, 6}, {"N", DB_T_NUMBER, 8}, {"SER", DB_T_AUTONUM, 8}},
                        {{{0, 6}}, {{1, 8}}, {{2, 8}}});
    ASSERT_NE(s, nullptr);
    if (protection != DB_PROT_NONE) {
      // Protected as the definition holds it, then opened again as a
      // protected database opens, the key proving itself.
      close(s);
      int r = -1;
      s = open("src", FM_RW_EXCL, &r);
      ASSERT_EQ(r, 0);
      uint8_t key[16];
      ASSERT_EQ(pwCheckMake("secret", check, 16, key), 1);
      DbFileState* fs = s->fileState;
      fs->protection = static_cast<uint8_t>(protection);
      std::memcpy(fs->checkBlock, check, 16);
      if (protection == DB_PROT_CIPHER) {
        std::memcpy(s->cipher->key, key, 16);
        s->cipher->method = 1;
        s->cipher->routine = dbDoc.cipher;
        ASSERT_EQ(dbKeyFileCreate(s), 1);  // the key file under the cipher too
      }
      fs->defChanged = 1;
      ASSERT_EQ(dbDefSave(s, 0), 1);
      close(s);
      s = open("src", FM_RW_SHARED, &r, key);
      ASSERT_EQ(r, 0);
    }
    int n = 0;
    for (const char* c : {"ann", "bob", "cy", "dot"}) ASSERT_EQ(storeNew(s, {c, std::to_string(++n * 10), ""}), 1);
    ASSERT_EQ(s->fileState->autoNumber, 4);
    close(s);
  }
  // The current view over a local kit copy a conversion left closed.
  DbView* overKit(const std::string& name) {
    DbHandle* hh = dbHandleCreate(path(name).c_str(), DB_STORE_KIT, 0);
    EXPECT_EQ(dbDefRead(hh, FM_RW_SHARED, nullptr), 0);
    return over(hh, name);
  }
  static std::vector<int> suffixes(DbHandle* h) {
    std::vector<int> out;
    for (DbKeyDef* k = h->keyDefs; k; k = k->next) out.push_back(k->suffixLength);
    return out;
  }
  uint8_t check[16] = {};  // the protected source's check block
};

const Rows kSourceRows = {{"ann", "10", "1"}, {"bob", "20", "2"}, {"cy", "30", "3"}, {"dot", "40", "4"}};

TEST_F(Conversion, OwnToKitAndBackKeepsKeysRecordsAndCounter) {
  source();
  ASSERT_EQ(convert(DB_CONV_FROM_OWN, "src", "kcopy", DB_CONV_TO_KIT), 1) << msgLastText;
  // The copy is left closed, its view written: nothing of either stays open.
  EXPECT_EQ(dbCurView, nullptr);
  EXPECT_EQ(dbHandleList, nullptr);
  EXPECT_TRUE(std::filesystem::exists(path("kcopy.vws")));
  DbHandle* k = dbHandleCreate(path("kcopy").c_str(), DB_STORE_KIT, 0);
  ASSERT_EQ(dbDefRead(k, FM_RW_SHARED, nullptr), 0);
  EXPECT_EQ(k->fileState->storageKind, DB_STORE_KIT);
  EXPECT_EQ(suffixes(k), (std::vector<int>{8, 8, 8}));
  EXPECT_EQ(rowsOf(k), kSourceRows);
  close(k);
  if (std::system("sqlite3 -version >/dev/null 2>&1") == 0) {
    std::string out;
    if (FILE* f = popen(("sqlite3 " + path("kcopy.fdb") + " 'select count(*) from kit_records;'").c_str(), "r")) {
      char buf[64];
      while (std::fgets(buf, sizeof buf, f)) out += buf;
      pclose(f);
    }
    EXPECT_EQ(out, "4\n");
  }
  // And straight back into own storage.
  ASSERT_EQ(convert(DB_CONV_FROM_KIT, "kcopy", "back", DB_CONV_TO_OWN), 1) << msgLastText;
  EXPECT_EQ(dbHandleList, nullptr);
  int r = -1;
  DbHandle* b = open("back", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(suffixes(b), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(rowsOf(b), kSourceRows);
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(findKey(b, 0, {kSourceRows[static_cast<size_t>(i - 1)][0]}), i);
    EXPECT_EQ(findKey(b, 2, {std::to_string(i)}), i);
  }
  EXPECT_EQ(findKey(b, 1, {"30"}), 3);
  // The next new record continues the source's numbering, in the own copy
  // and in the kit copy.
  ASSERT_EQ(storeNew(b, {"eve", "1", ""}), 1);
  ASSERT_EQ(readRec(b, 5), 1);
  EXPECT_EQ(valueOf(b, 2), "5");
  close(b);
  // A new record of the kit copy numbered as a view numbers it.
  for (int round = 0; round < 2; ++round) {
    DbHandle* kit = dbHandleCreate(path("kcopy").c_str(), DB_STORE_KIT, 0);
    ASSERT_EQ(dbDefRead(kit, FM_RW_SHARED, nullptr), 0);
    EXPECT_EQ(kit->fileState->autoNumber, 4 + round);
    if (round == 0) {
      dbRecBufClear(kit);
      dbCounterAssign(kit);
      putText(kit, 0, "eve");
      ASSERT_EQ(dbRecWrite(kit, 1), 1);
      dbRecBufClear(kit)->curBuf->recNumber = 5;
      ASSERT_EQ(dbRecRead(kit, 0), 1);
      EXPECT_EQ(valueOf(kit, 2), "5");
    }
    close(kit);
  }
}

// The same round over the server kit on the tests' PostgreSQL: the copy's
// records, keys and counter come back equal, and the catalog holds the
// record images as stored.
TEST_F(Conversion, OwnToServerKitAndBackKeepsKeysRecordsAndCounter) {
  PG_TEST_SERVER_OR_SKIP();
  source();
  int r = -1;
  DbHandle* s = open("src", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  const std::vector<std::string> stored = imagesOf(s);
  close(s);
  messagesClear();
  ASSERT_EQ(convert(DB_CONV_FROM_OWN, "src", "scopy", DB_CONV_TO_SERVER), 1) << msgLastText;
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(dbHandleList, nullptr);
  {
    const PgTestServer& p = pgTestServer();
    DbHandle* k = dbHandleCreate(path("scopy").c_str(), DB_STORE_KIT, 1);
    DbFileState* fs = k->fileState;
    std::snprintf(fs->serverName, sizeof fs->serverName, "%s", p.server.c_str());
    std::snprintf(fs->userName, sizeof fs->userName, "%s", p.user.c_str());
    std::snprintf(fs->password, sizeof fs->password, "%s", p.password.c_str());
    fs->logonQuiet = 1;
    ASSERT_EQ(dbDefRead(k, FM_RW_SHARED, nullptr), 0);
    EXPECT_EQ(k->fileState->storageKind, DB_STORE_KIT);
    EXPECT_EQ(k->fileState->onServer, 1);
    EXPECT_EQ(suffixes(k), (std::vector<int>{8, 8, 8}));
    EXPECT_EQ(rowsOf(k), kSourceRows);
    close(k);
  }
  EXPECT_FALSE(std::filesystem::exists(path("scopy.fdb")));
  ASSERT_EQ(convert(DB_CONV_FROM_SERVER, "scopy", "sback", DB_CONV_TO_OWN), 1) << msgLastText;
  DbHandle* b = open("sback", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(suffixes(b), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(rowsOf(b), kSourceRows);
  EXPECT_EQ(imagesOf(b), stored);
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(findKey(b, 0, {kSourceRows[static_cast<size_t>(i - 1)][0]}), i);
    EXPECT_EQ(findKey(b, 2, {std::to_string(i)}), i);
  }
  ASSERT_EQ(storeNew(b, {"eve", "1", ""}), 1);
  ASSERT_EQ(readRec(b, 5), 1);
  EXPECT_EQ(valueOf(b, 2), "5");
  close(b);
}

// A protected own source converted into own storage: the copy keeps the
// protection kind and the check block, asks the same password on open,
// refuses a wrong one, and its records read back as the source's.
TEST_F(Conversion, AProtectedSourceGivesAnOwnTargetWithTheSamePassword) {
  for (int protection : {static_cast<int>(DB_PROT_CIPHER), static_cast<int>(DB_PROT_CHECK)}) {
    SCOPED_TRACE(protection);
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directories(dir.path);
    ASSERT_NO_FATAL_FAILURE(source(protection));

    // The source's password is asked once, on its open.
    passwordAnswers() = {{true, "secret"}};
    const int prompts = passwordPrompts();
    ASSERT_EQ(convert(DB_CONV_FROM_OWN, "src", "pcopy", DB_CONV_TO_OWN), 1) << msgLastText;
    EXPECT_EQ(passwordPrompts(), prompts + 1);
    EXPECT_TRUE(passwordAnswers().empty());
    freeAll();
    dbCurView = nullptr;
    const std::string copied =
        fileBytes(path("pcopy.db"), 0, static_cast<long>(std::filesystem::file_size(path("pcopy.db"))));
    ASSERT_GT(copied.size(), 2104u);
    EXPECT_EQ(static_cast<uint8_t>(copied[2048 + 37]), protection);
    EXPECT_EQ(copied.substr(2088, 16), std::string(reinterpret_cast<const char*>(check), 16));
    EXPECT_EQ(copied.find("bob") == std::string::npos, protection == DB_PROT_CIPHER);

    passwordAnswers() = {{true, "wrong"}, {true, "wrong"}, {true, "wrong"}};
    int r = 0;
    DbHandle* refused = open("pcopy", FM_RW_SHARED, &r);
    EXPECT_NE(r, 0);
    if (refused) close(refused);
    passwordAnswers() = {{true, "secret"}};
    r = -1;
    DbHandle* t = open("pcopy", FM_RW_SHARED, &r);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(passwordAnswers().empty());
    EXPECT_EQ(t->fileState->protection, protection);
    EXPECT_EQ(rowsOf(t), kSourceRows);
    close(t);
    passwordAnswers().clear();
  }
}

// A stop asked during the copy keeps what went over: the first two
// questions are declined, the third taken. A kit copy keeps them once opened
// again (its copy runs in one kit transaction).
TEST_F(Conversion, AStopDuringTheCopyKeepsWhatWentOver) {
  source();
  for (int target : {static_cast<int>(DB_CONV_TO_OWN), static_cast<int>(DB_CONV_TO_KIT)}) {
    SCOPED_TRACE(target);
    const std::string name = target == DB_CONV_TO_OWN ? "part" : "kpart";
    for (int i = 0; i < 3; ++i) headlessTypeKey(KEY_ESCAPE);
    keys() = {'N', 'N', 'Y'};
    ASSERT_EQ(convert(DB_CONV_FROM_OWN, "src", name, target), 1) << msgLastText;
    const Rows kept(kSourceRows.begin(), kSourceRows.begin() + 2);
    EXPECT_TRUE(std::filesystem::exists(path(name + ".vws")));
    DbHandle* again = dbHandleCreate(path(name).c_str(), target == DB_CONV_TO_OWN ? DB_STORE_OWN : DB_STORE_KIT, 0);
    ASSERT_EQ(dbDefRead(again, FM_RW_SHARED, nullptr), 0);
    EXPECT_EQ(rowsOf(again), kept);
    close(again);
  }
}

// A source whose last record is cut short fails the copy after three records
// went over: neither the new database nor its view is left.
TEST_F(Conversion, AFailureAfterRecordsWentOverLeavesNoNewFile) {
  source();
  const auto size = std::filesystem::file_size(path("src.db"));
  std::filesystem::resize_file(path("src.db"), size - 4);
  EXPECT_EQ(convert(DB_CONV_FROM_OWN, "src", "lost", DB_CONV_TO_OWN), 0);
  EXPECT_EQ(convert(DB_CONV_FROM_OWN, "src", "klost", DB_CONV_TO_KIT), 0);
  for (const char* stem : {"lost", "klost"})
    for (const char* ext : {".db", ".pix", ".key", ".vws", ".fdb", ".fky"})
      EXPECT_FALSE(std::filesystem::exists(path(std::string(stem) + ext))) << stem << ext;
  EXPECT_EQ(dbHandleList, nullptr);
}

TEST_F(Conversion, AnExistingOwnTargetIsRefusedWithNothingChanged) {
  source();
  put(path("taken.db"), "not a database");
  std::vector<std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    before.push_back(e.path().filename().string() + ":" + std::to_string(std::filesystem::file_size(e.path())));
  std::sort(before.begin(), before.end());
  EXPECT_EQ(convert(DB_CONV_FROM_OWN, "src", "taken", DB_CONV_TO_OWN), 0);
  EXPECT_EQ(msgLastText, text(2002));
  std::vector<std::string> after;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    after.push_back(e.path().filename().string() + ":" + std::to_string(std::filesystem::file_size(e.path())));
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(dbHandleList, nullptr);
}

TEST_F(Conversion, TextImportIntoAKitDatabaseSkipsTakenKeys) {
  DbHandle* s = keyed("plain", {{"CODE", DB_T_TEXT, 6}, {"N", DB_T_NUMBER, 8}}, {{{0, 6}}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(storeNew(s, {"ann", "1"}), 1);
  ASSERT_EQ(storeNew(s, {"bob", "2"}), 1);
  close(s);
  ASSERT_EQ(convert(DB_CONV_FROM_OWN, "plain", "kit2", DB_CONV_TO_KIT), 1) << msgLastText;
  overKit("kit2");
  ASSERT_EQ(run(DB_IMPORT_COMMA, "eve,50\r\nann,60\r\nfay,70\r\n", "[CODE;N]"), 1) << msgLastText;
  EXPECT_EQ(shown(), text(DBM_IMPORT_DUPLICATES));
  EXPECT_EQ(rowsOf(h), (Rows{{"ann", "1"}, {"bob", "2"}, {"eve", "50"}, {"fay", "70"}}));
  EXPECT_EQ(v->vw_order.count, 4);
}

// A comma import into a kit database runs in one kit transaction: a stop
// asked on the third record (two questions declined) keeps the three that
// went over, committed with their keys, as sqlite3 reads the kit's files.
TEST_F(Conversion, TextImportIntoAKitDatabaseKeepsWhatWentOverOnAStop) {
  DbHandle* s = keyed("plain3", {{"CODE", DB_T_TEXT, 6}, {"N", DB_T_NUMBER, 8}}, {{{0, 6}}});
  ASSERT_NE(s, nullptr);
  close(s);
  ASSERT_EQ(convert(DB_CONV_FROM_OWN, "plain3", "kit3", DB_CONV_TO_KIT), 1) << msgLastText;
  overKit("kit3");
  for (int i = 0; i < 3; ++i) headlessTypeKey(KEY_ESCAPE);
  keys() = {'N', 'N', 'Y'};
  run(DB_IMPORT_COMMA, "ann,1\r\nbob,2\r\ncy,3\r\ndot,4\r\neve,5\r\n", "[CODE;N]");
  EXPECT_EQ(rowsOf(h), (Rows{{"ann", "1"}, {"bob", "2"}, {"cy", "3"}}));
  freeAll();
  auto count = [&](const std::string& file, const char* table) {
    long n = -1;
    if (FILE* f = popen(("sqlite3 " + path(file) + " 'select count(*) from " + table + ";'").c_str(), "r")) {
      if (std::fscanf(f, "%ld", &n) != 1) n = -1;
      pclose(f);
    }
    return n;
  };
  EXPECT_EQ(count("kit3.fdb", "kit_records"), 3);
  EXPECT_EQ(count("kit3.fky", "k1"), 3);
}

// The engine's add, failing from the third call on (a write the medium refuses).
int (*engineAdd)(void*, int, uint8_t*, int) = nullptr;
int addsLeft = 0;
int addFailingLater(void* s, int file, uint8_t* image, int length) {
  if (addsLeft-- <= 0) return DB_KIT_BAD_FILE;
  return engineAdd(s, file, image, length);
}

// A store that fails in the middle of a comma import into a kit database
// rolls the whole import back: the write error is shown, the view counts the
// records it had, and sqlite3 finds in the kit's files the two records and
// keys from before the import and nothing of the two that went over.
TEST_F(Conversion, TextImportIntoAKitDatabaseRollsBackOnAFailedStore) {
  DbHandle* s = keyed("plain4", {{"CODE", DB_T_TEXT, 6}, {"N", DB_T_NUMBER, 8}}, {{{0, 6}}});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(storeNew(s, {"ann", "1"}), 1);
  ASSERT_EQ(storeNew(s, {"bob", "2"}), 1);
  close(s);
  ASSERT_EQ(convert(DB_CONV_FROM_OWN, "plain4", "kit4", DB_CONV_TO_KIT), 1) << msgLastText;
  overKit("kit4");
  engineAdd = dbKit.add;
  addsLeft = 2;
  dbKit.add = addFailingLater;
  run(DB_IMPORT_COMMA, "cy,3\r\ndot,4\r\neve,5\r\nfay,6\r\n", "[CODE;N]");
  dbKit.add = engineAdd;
  EXPECT_EQ(shown(), text(DBM_WRITE));
  EXPECT_EQ(h->fileState->recCount, 2);
  EXPECT_EQ(v->vw_order.count, 2);
  EXPECT_EQ(rowsOf(h), (Rows{{"ann", "1"}, {"bob", "2"}}));
  freeAll();
  auto count = [&](const std::string& file, const char* table) {
    long n = -1;
    if (FILE* f = popen(("sqlite3 " + path(file) + " 'select count(*) from " + table + ";'").c_str(), "r")) {
      if (std::fscanf(f, "%ld", &n) != 1) n = -1;
      pclose(f);
    }
    return n;
  };
  EXPECT_EQ(count("kit4.fdb", "kit_records"), 2);
  EXPECT_EQ(count("kit4.fky", "k1"), 2);
}

// ---- ODBC over a fake connectivity layer

struct FakeOdbc {
  static inline int env = 0;
  static inline std::string sql;
  static inline int described = 0;  // 0 columns, 1 the four columns
  static inline int fetched = 0;
  static inline std::vector<OdbcColumn> desc;
};

int fakeAlloc() { return FakeOdbc::env; }
int fakeConnect(int, const char*, int, int) { return 0; }
int fakeExec(int, const char* stmt, OdbcColumn*, int, int) {
  FakeOdbc::sql = stmt;
  return 5;
}
void* fakeDescribe() { return FakeOdbc::desc.data(); }
int fakeFetch(int stmt, OdbcColumn* list, int flag) {
  EXPECT_EQ(stmt, 5);
  EXPECT_EQ(flag, FakeOdbc::fetched > 0 ? 1 : 0);
  if (FakeOdbc::fetched == 2) return ODBC_NO_ROW;
  const int row = FakeOdbc::fetched++;
  int i = 0;
  for (OdbcColumn* c = list; c; c = c->next, ++i) {
    c->ctype = FakeOdbc::desc[static_cast<size_t>(i)].ctype;
    c->indicatorWord = row == 1 && i == 1 ? -1 : 0;  // row 2 has a NULL in column 2
    c->indicator = &c->indicatorWord;
    if (c->ctype == ODBC_TEXT) {
      const std::string t = i == 0 ? (row == 0 ? std::string(6000, 'x') : "bob") : "n" + std::to_string(row);
      c->value.text = static_cast<char*>(std::malloc(t.size() + 1));
      std::memcpy(c->value.text, t.c_str(), t.size() + 1);
    } else if (c->ctype == ODBC_INT32) {
      c->value.i32 = 7 + row;
    } else if (c->ctype == ODBC_STAMP) {
      const int32_t v[6] = {2000, 1, 2 + row, 12, 0, 0};
      std::memcpy(c->value.stamp, v, sizeof v);
    }
  }
  return 0;
}
int fakeClose(int) { return 0; }

class OdbcImport : public Exchange {
 protected:
  void SetUp() override {
    Exchange::SetUp();
    dbKit = isamKitCalls;
    odbcInterfaceReset();
    FakeOdbc::env = 0;
    FakeOdbc::sql.clear();
    FakeOdbc::fetched = 0;
    FakeOdbc::desc.assign(4, OdbcColumn{});
    const struct {
      const char* name;
      int32_t type, len;
    } cols[] = {{"NAME", ODBC_TEXT, 8000}, {"QTY", ODBC_INT32, 4}, {"WHEN", ODBC_STAMP, 16}, {"NOTE", ODBC_TEXT, 10}};
    for (size_t i = 0; i < 4; ++i) {
      OdbcColumn& c = FakeOdbc::desc[i];
      c.column = static_cast<int32_t>(i + 1);
      c.name = cols[i].name;
      c.ctype = cols[i].type;
      c.textLen = cols[i].len;
      c.next = i + 1 < 4 ? &FakeOdbc::desc[i + 1] : nullptr;
    }
  }
  void TearDown() override {
    odbcInterfaceReset();
    Exchange::TearDown();
  }
  void fake() {
    odbcIf.allocConnection = fakeAlloc;
    odbcIf.connect = fakeConnect;
    odbcIf.execDirect = fakeExec;
    odbcIf.columnsDescribe = fakeDescribe;
    odbcIf.fetch = fakeFetch;
    odbcIf.closeStmt = fakeClose;
  }
  int run8() {
    code = {8, 0};
    cmdCursor = code.data();
    const int r = dbImport(30);
    cmdCursor = nullptr;
    return r;
  }
};

TEST_F(OdbcImport, WithoutADriverItAsksForTheStatementAndMakesNothing) {
  type("select 1\r");
  run8();
  EXPECT_TRUE(keys().empty());  // the statement was asked for
  EXPECT_FALSE(std::filesystem::exists(path("temp.fdb")));
  EXPECT_FALSE(std::filesystem::exists(path("temp.vws")));
}

TEST_F(OdbcImport, ResultRowsBecomeRecords) {
  fake();
  type("select * from t\r");
  ASSERT_EQ(run8(), 1) << msgLastText;
  EXPECT_EQ(FakeOdbc::sql, "select * from t");
  ASSERT_NE(dbCurView, nullptr) << msgLastText;
  DbHandle* t = dbCurView->vw_files[0];
  ASSERT_EQ(t->fileState->fieldCount, 4);
  EXPECT_EQ(t->fields[0].type, DB_T_TEXT);
  EXPECT_EQ(t->fields[0].length, 5000);
  EXPECT_EQ(t->fields[1].type, DB_T_NUMBER);
  EXPECT_EQ(t->fields[2].type, DB_T_DATE);
  EXPECT_EQ(t->fields[3].length, 10);
  char stamp0[32], stamp1[32];
  std::snprintf(stamp0, sizeof stamp0, "%.10g", dateSerial(2000, 1, 2) + 0.5);
  std::snprintf(stamp1, sizeof stamp1, "%.10g", dateSerial(2000, 1, 3) + 0.5);
  EXPECT_EQ(rowsOf(t), (Rows{{std::string(4999, 'x'), "7", stamp0, "n0"}, {"bob", "", stamp1, "n1"}}));
  EXPECT_EQ(dbCurView->vw_order.count, 2);
  EXPECT_TRUE(std::filesystem::exists(path("temp.vws")));
}

TEST_F(OdbcImport, QuietEndsAndAResultWithoutColumns) {
  fake();
  FakeOdbc::env = -3;
  type("x\r");
  run8();
  EXPECT_FALSE(keys().empty());  // nothing was asked
  keys().clear();
  FakeOdbc::env = 0;
  FakeOdbc::desc[0].column = 0;  // a description without columns
  type("x\r");
  run8();
  EXPECT_EQ(FakeOdbc::fetched, 0);
  EXPECT_FALSE(std::filesystem::exists(path("temp.fdb")));
}

}  // namespace dbimport_test
