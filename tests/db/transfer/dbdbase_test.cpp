// IMPORT of dBASE files through the command's dispatcher, on dBASE II and III
// files built byte by byte here (with their memo files): field types and
// lengths, values and states of every kind, deleted records, the view's
// number formats, the optional name, the refusals that write nothing, damaged
// headers, records longer than a chunk; and, where installed, dbfread and
// python's dbf module reading and writing the same files, LibreOffice writing one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/msg.h"
#include "db/transfer/dbdbase.h"
#include "db/transfer/dbimport.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/views/view.h"
#include "db/views/vwfile.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "../views/view_support.h"
#include "../commands/kit_engine.h"
#include "tests/common/need_tool.h"

namespace dbdbase_test {

struct DField {
  std::string name;
  char type;
  int width;
  int dec = 0;
};

// A dBASE III file: header, descriptors, 0x0D, records (each given whole,
// deletion byte first), 0x1A.
std::string dbf3(const std::vector<DField>& fields, const std::vector<std::string>& rows, int version = 0x83) {
  std::string h(32, '\0');
  int recLen = 1;
  for (const auto& f : fields) recLen += f.width;
  h[0] = static_cast<char>(version);
  h[1] = 124, h[2] = 1, h[3] = 2;
  memPutLong(&h[4], static_cast<int32_t>(rows.size()));
  memPutShort(&h[8], static_cast<int16_t>(32 + 32 * fields.size() + 1));
  memPutShort(&h[10], static_cast<int16_t>(recLen));
  for (const auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name.data(), f.name.size());
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.dec);
    h += d;
  }
  h += '\x0D';
  for (const auto& r : rows) h += r;
  h += '\x1A';
  return h;
}

// A memo file: block 0 the header, then one text per block run, ended by 0x1A 0x1A.
std::string dbt(const std::vector<std::string>& memos, std::vector<int>* blocks) {
  std::string m(512, '\0');
  for (const auto& t : memos) {
    blocks->push_back(static_cast<int>(m.size() / 512));
    std::string b = t + "\x1A\x1A";
    b.resize((b.size() + 511) / 512 * 512, '\0');
    m += b;
  }
  memPutLong(&m[0], static_cast<int32_t>(m.size() / 512));
  return m;
}

std::string pad(const std::string& s, size_t w) {
  std::string o = s.substr(0, w);
  o.resize(w, ' ');
  return o;
}
std::string rpad(const std::string& s, size_t w) { return std::string(w - s.size(), ' ') + s; }

double serial(int y, int m, int d) {
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
  return static_cast<double>(calcDateToSerial());
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string() + ":" + std::to_string(std::filesystem::file_size(e.path())));
  std::sort(names.begin(), names.end());
  return names;
}

// Debian's python, which the python3-dbf and python3-dbfread packages serve.
std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool haveTool(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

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

const std::vector<DField> kFields = {{"NAME", 'C', 20}, {"QTY", 'N', 8, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}};

class DbaseImport : public ViewTest {
 protected:
  std::vector<uint8_t> code;
  int (*keptBuild)(const char*, int, const char*, void*) = nullptr;
  char keptFolder[FILE_DIR_MAX];

  void SetUp() override {
    ViewTest::SetUp();
    keptBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = [](const char* t, int f, const char* r, void* rec) {
      return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
    };
    std::memcpy(keptFolder, fileFolderTable[0], sizeof keptFolder);
    std::snprintf(fileFolderTable[0], FILE_DIR_MAX, "%s", dir.path.c_str());
  }
  void TearDown() override {
    cmdHooks.buildFileName = keptBuild;
    cmdCursor = nullptr;
    for (DbView* x = dbViewList; x; x = x->vw_next)
      if (x->vw_window) {
        sbFree(x->vw_window->ww_vscroll);
        sbFree(x->vw_window->ww_hscroll);
        x->vw_window->ww_vscroll = x->vw_window->ww_hscroll = nullptr;
      }
    std::memcpy(fileFolderTable[0], keptFolder, sizeof keptFolder);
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
  // IMPORT of kind 1 with the file (in the scratch folder) and, when given,
  // the database name and storage byte.
  int run(const std::string& file, const std::string& name = "", int storage = 0, int kind = 1) {
    code.clear();
    code.push_back(static_cast<uint8_t>(kind));
    if (!file.empty()) textParam(path(file));
    if (!name.empty()) {
      textParam(name);
      code.push_back(static_cast<uint8_t>(storage));
      if (storage == 2)
        for (const char* t : {"srv", "usr", "pw"}) textParam(t);
    }
    code.push_back(0);
    cmdCursor = code.data();
    msgLastText[0] = 0;
    messagesClear();
    const int r = dbImport(30);
    cmdCursor = nullptr;
    return r;
  }
  DbHandle* reopen(const std::string& name) {
    int r = -1;
    DbHandle* c = open(name, FM_RW_SHARED, &r);
    EXPECT_EQ(r, 0) << name;
    return c;
  }
  // The standard fixture: name C(20), qty N(8,2), born D, ok L, note M.
  void fixture(const std::string& stem, std::vector<std::string> rows, const std::vector<std::string>& memos) {
    std::vector<int> blocks;
    put(path(stem + ".dbt"), dbt(memos, &blocks));
    for (auto& r : rows) {
      // "#n" at the end of a row names memo n (1-based) by its block.
      const size_t at = r.rfind('#');
      if (at != std::string::npos && at + 2 == r.size()) {
        const int n = r[at + 1] - '0';
        r = r.substr(0, at) + rpad(std::to_string(blocks[static_cast<size_t>(n - 1)]), 10);
      }
    }
    put(path(stem + ".dbf"), dbf3(kFields, rows));
  }
  std::string row(char del, const std::string& name, const std::string& qty, const std::string& born, char ok,
                  const std::string& memo) {
    return std::string(1, del) + pad(name, 20) + rpad(qty, 8) + pad(born, 8) + std::string(1, ok) + memo;
  }
};

TEST_F(DbaseImport, FieldsValuesStatesAndTheView) {
  const std::string longMemo(6000, 'x');
  fixture("people",
          {row(' ', "Ann", "12.50", "19840517", 'T', "#1"), row('*', "Bob", "", "        ", 'F', std::string(10, ' ')),
           row(' ', "Cy", "-3.5", "2020    ", '?', "#2"), row(' ', "Di", "7", "20230230", 'F', "#3")},
          {"line1\r\nline2  ", longMemo, ""});
  ASSERT_EQ(run("people"), 1) << msgLastText;
  DbHandle* c = reopen("people");
  ASSERT_EQ(c->fileState->fieldCount, 5);
  struct Def {
    const char* name;
    int type, length;
  } defs[] = {{"NAME", DB_T_TEXT, 20}, {"QTY", DB_T_NUMBER, 8}, {"BORN", DB_T_DATE, 8}, {"OK", DB_T_TEXT, 1},
              {"NOTE", DB_T_TEXT, 5000}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(c->fields[i].name, defs[i].name);
    EXPECT_EQ(c->fields[i].type, defs[i].type) << i;
    EXPECT_EQ(c->fields[i].length, defs[i].length) << i;
  }
  EXPECT_EQ(c->fileState->recCount, 4);
  ASSERT_EQ(readRec(c, 1), 1);
  EXPECT_EQ(c->curBuf->live, 1);
  EXPECT_EQ(textOf(c, 0), "Ann");
  EXPECT_EQ(numberOf(c, 1), 12.5);
  EXPECT_EQ(numberOf(c, 2), serial(1984, 5, 17));
  EXPECT_EQ(c->curBuf->states[2], DB_V_NUMBER);
  EXPECT_EQ(textOf(c, 3), "T");
  EXPECT_EQ(textOf(c, 4), "line1~line2");
  // A deleted record arrives deleted; a blank number, a blank date and memo
  // block 0 are empty (a missing amount is no 0).
  ASSERT_EQ(readRec(c, 2), 1);
  EXPECT_EQ(c->curBuf->live, 0);
  EXPECT_EQ(textOf(c, 0), "Bob");
  EXPECT_EQ(c->curBuf->states[1], DB_V_EMPTY);
  EXPECT_EQ(c->curBuf->states[2], DB_V_EMPTY);
  EXPECT_EQ(c->curBuf->states[4], DB_V_EMPTY);
  // A year with four blanks is no date (error 22); a long memo keeps 5000.
  ASSERT_EQ(readRec(c, 3), 1);
  EXPECT_EQ(numberOf(c, 1), -3.5);
  EXPECT_EQ(c->curBuf->states[2], DB_V_ERROR);
  EXPECT_EQ(c->curBuf->data[c->fields[2].offset], 22);
  EXPECT_EQ(textOf(c, 4), std::string(5000, 'x'));
  ASSERT_EQ(readRec(c, 4), 1);
  EXPECT_EQ(c->curBuf->states[2], DB_V_ERROR);
  EXPECT_EQ(textOf(c, 4), "");
  close(c);
  // The view: current, on the first record, numbers as "2R" one wider plus one.
  ASSERT_NE(dbCurView, nullptr);
  EXPECT_EQ(dbCurView->vw_order.count, 4);
  ASSERT_GE(dbCurView->vw_nitems, 5);
  const DbViewItem& qty = dbCurView->vw_items[1];
  EXPECT_STREQ(qty.vi_text + qty.vi_offformat, "2R");
  EXPECT_EQ(qty.vi_width, 10);
  EXPECT_STREQ(dbCurView->vw_items[0].vi_text, "NAME");
  EXPECT_TRUE(std::filesystem::exists(path("people.vws")));
  DbView* back = view();
  std::snprintf(back->vw_name, sizeof back->vw_name, "%s", path("people.vws").c_str());
  ASSERT_EQ(vwReadFile(back, nullptr, 0), 1);
  EXPECT_STREQ(back->vw_items[1].vi_text + back->vw_items[1].vi_offformat, "2R");
}

TEST_F(DbaseImport, NameEmptyFileAndRefusalsThatWriteNothing) {
  // With a name the database takes it; the view keeps the dBASE stem.
  put(path("empty.dbf"), dbf3({{"A", 'C', 4}}, {}, 3));
  ASSERT_EQ(run("empty", path("other")), 1) << msgLastText;
  EXPECT_TRUE(std::filesystem::exists(path("other.db")));
  EXPECT_TRUE(std::filesystem::exists(path("empty.vws")));
  EXPECT_FALSE(std::filesystem::exists(path("empty.db")));
  EXPECT_EQ(dbCurView->vw_order.count, 0);
  DbHandle* c = reopen("other");
  EXPECT_EQ(c->fileState->recCount, 0);
  close(c);
  // Again: the view file of the stem exists.
  const auto before = listing(dir.path);
  EXPECT_EQ(run("empty", path("third")), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_DBASE_EXISTS));
  EXPECT_EQ(listing(dir.path), before);
  // Kit storage answers that no kit is there.
  put(path("kit.dbf"), dbf3({{"A", 'C', 4}}, {" abcd"}, 3));
  EXPECT_EQ(run("kit", "kitdb", 1), 0);
  EXPECT_GT(messagesCount(DBM_KIT), 0);
  EXPECT_FALSE(std::filesystem::exists(path("kit.vws")));
}

// With the local kit engine in place the same import makes a kit database:
// its records, deleted mark included, are read back by a reader of the kit's
// own tables.
TEST_F(DbaseImport, IntoALocalKitDatabase) {
  LocalKitEngine engine;
  put(path("stock.dbf"), dbf3({{"A", 'C', 4}, {"N", 'N', 5, 1}}, {" abcd  1.5", "*wxyz  2.0", " efgh     "}, 3));
  ASSERT_EQ(run("stock", path("kitdb"), 1), 1) << msgLastText;
  EXPECT_TRUE(std::filesystem::exists(path("kitdb.fdb")));
  EXPECT_TRUE(std::filesystem::exists(path("stock.vws")));
  EXPECT_FALSE(std::filesystem::exists(path("kitdb.db")));
  ASSERT_NE(dbCurView, nullptr);
  ASSERT_NE(dbCurView->vw_files, nullptr);
  DbHandle* f = dbCurView->vw_files[0];
  EXPECT_EQ(f->fileState->storageKind, DB_STORE_KIT);
  EXPECT_EQ(f->fileState->recCount, 3);
  const std::string got =
      runOut(python() + " '" KORVE_TEST_DATA "/kit_read.py' '" + path("kitdb.fdb") + "' A N 2>&1");
  // The blank amount stays empty: the kit's reader shows no value there.
  EXPECT_EQ(got, "A N\nabcd 1.5\n*wxyz 2\nefgh -\n") << got;
}

// A view file of the dBASE file's stem is never replaced, whatever the
// target's storage: a kit or server target is refused with 2002 before
// anything is made, and the folder stays as it was, byte for byte.
TEST_F(DbaseImport, AKitTargetNeverReplacesTheStemsViewFile) {
  LocalKitEngine engine;
  put(path("big.dbf"), dbf3({{"A", 'C', 4}}, {" abcd", " efgh"}, 3));
  ASSERT_EQ(run("big"), 1) << msgLastText;  // big.db and big.vws
  ASSERT_TRUE(std::filesystem::exists(path("big.vws")));
  auto bytes = [&](const std::string& f) {
    std::string out;
    if (FILE* in = std::fopen(path(f).c_str(), "rb")) {
      char b[4096];
      size_t n;
      while ((n = std::fread(b, 1, sizeof b, in)) > 0) out.append(b, n);
      std::fclose(in);
    }
    return out;
  };
  const std::string view = bytes("big.vws");
  const auto before = listing(dir.path);
  for (int storage : {1, 2}) {
    SCOPED_TRACE(storage);
    EXPECT_EQ(run("big", path("bigk"), storage), 0);
    EXPECT_EQ(std::string(msgLastText), text(DBM_DBASE_EXISTS));
    EXPECT_EQ(listing(dir.path), before);
    EXPECT_EQ(bytes("big.vws"), view);
  }
}

TEST_F(DbaseImport, DamagedHeadersGiveTheirMessageAndWriteNothing) {
  const std::string good = dbf3({{"A", 'C', 4}, {"N", 'N', 5, 1}}, {" abcd  1.5"}, 3);
  auto with = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  std::string many = dbf3(std::vector<DField>(129, DField{"F", 'C', 1}), {}, 3);
  std::string v2 = std::string(1, '\x02') + std::string(7, '\0');
  v2[6] = 5;  // record length 1 + 4
  v2 += std::string("A\0\0\0\0\0\0\0\0\0\0", 11) + "C" + "\x04" + std::string(3, '\0');
  v2 += '\x0D';  // and nothing after the list
  struct Case {
    const char* name;
    std::string bytes;
    bool withMemo;
    int message;
  } cases[] = {
      {"version 0x30", with(0, "\x30"), false, DBM_DBASE_VERSION},
      {"memo file missing", with(0, "\x83"), false, DBM_DBASE_MEMO_OPEN},
      {"record length 0", with(10, std::string("\0\0", 2)), false, DBM_DBASE_READ},
      {"record length 7000", with(10, "\x58\x1B"), false, DBM_DBASE_READ},
      {"header length 0xFFFF", with(8, "\xFF\xFF"), false, DBM_DBASE_READ},
      {"descriptor cut off", good.substr(0, 32 + 40), false, DBM_DBASE_READ},
      {"no end of the list", good.substr(0, 32 + 64), false, DBM_DBASE_READ},
      {"129 descriptors", many, false, DBM_DBASE_READ},
      {"records past the end", with(4, "\x09"), false, DBM_DBASE_READ},
      {"version 2 too short", v2, false, DBM_DBASE_READ},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directories(dir.path);
    put(path("bad.dbf"), c.bytes);
    const auto before = listing(dir.path);
    EXPECT_EQ(run("bad"), 0) << c.name;
    EXPECT_EQ(std::string(msgLastText), text(c.message)) << c.name;
    EXPECT_EQ(listing(dir.path), before) << c.name;
  }
  // No file name, and a file that is not there.
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(std::string(msgLastText), std::string(msgGetText(34851, nullptr)));
  EXPECT_EQ(run("absent"), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_DBASE_OPEN));
}

TEST_F(DbaseImport, DbaseTwoAndRecordsLongerThanAChunk) {
  // dBASE II: 16-byte descriptors, records from byte 521, a count read unsigned.
  std::string v2(521, '\0');
  v2[0] = 2;
  memPutShort(&v2[1], 2);
  memPutShort(&v2[6], 1 + 3 + 4);
  const char* d1 = "ID\0\0\0\0\0\0\0\0\0C\x03";
  std::memcpy(&v2[8], d1, 13);
  const char* d2 = "AMT\0\0\0\0\0\0\0\0N\x04";
  std::memcpy(&v2[24], d2, 13);
  v2[24 + 15] = 1;
  v2[40] = 0x0D;
  v2 += " ab  2.5*cd 10.0";
  put(path("two.dbf"), v2);
  ASSERT_EQ(run("two"), 1) << msgLastText;
  DbHandle* c = reopen("two");
  ASSERT_EQ(c->fileState->recCount, 2);
  ASSERT_EQ(readRec(c, 2), 1);
  EXPECT_EQ(textOf(c, 0), "cd");
  EXPECT_EQ(numberOf(c, 1), 10);
  EXPECT_EQ(c->curBuf->live, 0);
  close(c);
  // 26 fields of 255: a record of 6631 bytes is read on its own.
  std::vector<DField> wide;
  for (int i = 0; i < 26; ++i) wide.push_back({"F" + std::to_string(i), 'C', 255});
  std::vector<std::string> rows;
  for (int r = 0; r < 3; ++r) {
    std::string s = " ";
    for (int i = 0; i < 26; ++i) s += pad(std::to_string(r) + "-" + std::to_string(i), 255);
    rows.push_back(s);
  }
  put(path("wide.dbf"), dbf3(wide, rows, 3));
  ASSERT_EQ(run("wide"), 1) << msgLastText;
  c = reopen("wide");
  ASSERT_EQ(c->fileState->recCount, 3);
  ASSERT_EQ(readRec(c, 3), 1);
  EXPECT_EQ(textOf(c, 25), "2-25");
  close(c);
}

// In shared mode the new database is held whole only while its records go
// in: afterwards every record (over several position blocks) is in place, the
// file is registered as shared again and no whole-file lock is left.
TEST_F(DbaseImport, SharedModeHoldsTheNewDatabaseOnlyForThePass) {
  ASSERT_EQ(multiUserMode, 1);
  std::vector<std::string> rows;
  for (int r = 1; r <= 300; ++r)
    rows.push_back(std::string(1, r % 7 ? ' ' : '*') + pad(std::string("r") + std::to_string(r), 8) + rpad(std::to_string(r) + ".5", 6));
  put(path("many.dbf"), dbf3({{"K", 'C', 8}, {"V", 'N', 6, 1}}, rows, 3));
  ASSERT_EQ(run("many"), 1) << msgLastText;
  ASSERT_NE(dbCurView, nullptr);
  DbHandle* h = dbCurView->vw_files[0];
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(dbLockHeld(h), 0);
  EXPECT_GE(h->fileState->lockState, DB_SLOT_FIRST);
  EXPECT_LE(h->fileState->lockState, DB_SLOT_LAST);
  EXPECT_TRUE(regionLockedElsewhere(path("many.db"), h->fileState->lockState, 1));
  for (const char* f : {"many.db", "many.pix"}) EXPECT_FALSE(regionLockedElsewhere(path(f), 0, 1)) << f;
  DbHandle* c = reopen("many");
  ASSERT_EQ(c->fileState->recCount, 300);
  for (int r = 1; r <= 300; ++r) {
    ASSERT_EQ(readRec(c, r), 1) << r;
    EXPECT_EQ(textOf(c, 0), std::string("r") + std::to_string(r)) << r;
    EXPECT_EQ(numberOf(c, 1), r + 0.5) << r;
    EXPECT_EQ(c->curBuf->live, r % 7 ? 1 : 0) << r;
  }
  // Another record goes in shared, as any user would store it.
  ASSERT_EQ(storeNew(c, {"new", "1"}), 1);
  EXPECT_EQ(c->fileState->recCount, 301);
  close(c);
}

// ---- Outside readers and writers

TEST_F(DbaseImport, OutsideReadersAndWritersAgree) {
  if (!haveTool(python() + " -c 'import dbf, dbfread'")) KORVE_MISSING("python3-dbf or python3-dbfread missing (packages python3-dbf, python3-dbfread)");
  const std::string script = R"PY(
import dbf, datetime, sys
t = dbf.Table(sys.argv[1], 'name C(20); qty N(8,2); born D; ok L; note M', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Ann', 12.5, datetime.date(1984, 5, 17), True, 'line1\r\nline2'))
t.append(('Bob', None, None, False, 'x' * 6000))
t.append(('Cy', -3.25, datetime.date(2000, 2, 29), None, ''))
t.close()
)PY";
  put(path("mk.py"), script);
  ASSERT_EQ(std::system((python() + " " + path("mk.py") + " " + path("pyt.dbf") + " >/dev/null 2>&1").c_str()), 0);
  const std::string bytes = get(path("pyt.dbf"));
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
  EXPECT_EQ(memGetShort(&bytes[8]), 193);
  EXPECT_EQ(memGetShort(&bytes[10]), 48);
  ASSERT_EQ(run("pyt"), 1) << msgLastText;
  // dbfread's reading of the same file, one line per record.
  const std::string got = runOut(
      python() + " -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1], char_decode_errors='replace'):\n"
      " print('|'.join('' if v is None else (v.isoformat() if hasattr(v,'isoformat') else ('T' if v is True else 'F' if v is False else str(v).replace(chr(13),'').replace(chr(10),'~'))) for v in r.values()))\" " +
      path("pyt.dbf"));
  std::vector<std::string> lines;
  for (size_t at = 0; at < got.size();) {
    const size_t nl = got.find('\n', at);
    lines.push_back(got.substr(at, nl - at));
    at = nl == std::string::npos ? got.size() : nl + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << got;
  DbHandle* c = reopen("pyt");
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(readRec(c, r), 1);
    std::vector<std::string> want;
    for (size_t at = 0;;) {
      const size_t bar = lines[static_cast<size_t>(r - 1)].find('|', at);
      want.push_back(lines[static_cast<size_t>(r - 1)].substr(at, bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    ASSERT_EQ(want.size(), 5u);
    EXPECT_EQ(textOf(c, 0), want[0]);
    if (!want[1].empty()) {
      EXPECT_DOUBLE_EQ(numberOf(c, 1), std::atof(want[1].c_str()));
    }
    if (want[2].empty()) {
      EXPECT_EQ(c->curBuf->states[2], DB_V_EMPTY);
    } else {
      const int y = std::atoi(want[2].substr(0, 4).c_str()), m = std::atoi(want[2].substr(5, 2).c_str()),
                d = std::atoi(want[2].substr(8, 2).c_str());
      EXPECT_EQ(numberOf(c, 2), serial(y, m, d)) << want[2];
    }
    if (want[3] == "T" || want[3] == "F") {
      EXPECT_EQ(textOf(c, 3), want[3]);
    }
    const char* memos[] = {"line1~line2", "", ""};
    const std::string memo = r == 2 ? std::string(5000, 'x') : memos[r - 1];
    EXPECT_EQ(textOf(c, 4), memo);
  }
  close(c);
}

TEST_F(DbaseImport, LibreOfficeWritesAFileThatImports) {
  if (!haveTool("command -v soffice")) KORVE_MISSING("LibreOffice missing (package libreoffice-calc)");
  put(path("calc.csv"), "NAME,QTY\nAnn,12.5\nBob,3\n");
  const std::string profile = "-env:UserInstallation=file://" + dir.path + "profile";
  const std::string cmd = "cd " + dir.path + " && timeout 120 soffice --headless " + profile +
                          " --convert-to dbf --outdir " + dir.path + " " + path("calc.csv") + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(path("calc.dbf"))) GTEST_SKIP() << "conversion failed";
  ASSERT_EQ(run("calc"), 1) << msgLastText;
  DbHandle* c = reopen("calc");
  ASSERT_EQ(c->fileState->recCount, 2);
  ASSERT_EQ(readRec(c, 1), 1);
  EXPECT_EQ(textOf(c, 0), "Ann");
  EXPECT_EQ(numberOf(c, 1), 12.5);
  ASSERT_EQ(readRec(c, 2), 1);
  EXPECT_EQ(textOf(c, 0), "Bob");
  EXPECT_EQ(numberOf(c, 1), 3);
  close(c);
}

}  // namespace dbdbase_test
