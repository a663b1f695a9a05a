// Relations: the relation file's bytes against a hand-made fixture and the
// reader's refusals; the checks against open views; runs of every kind,
// by merge and by lookup, over a master and a detail with duplicate keys,
// unmatched keys and deleted records on both sides, compared with a nested
// loop over the same records; a master whose output comes from a repeating
// table gives a row per linked table row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "db/transfer/dbrel.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "../views/view_support.h"
#include "tests/common/need_tool.h"

namespace dbrel_test {

void relStr(Bytes& b, const std::string& s) {
  b.push_back(static_cast<uint8_t>(s.size() & 0xFF));
  b.push_back(static_cast<uint8_t>(s.size() >> 8));
  b.insert(b.end(), s.begin(), s.end());
}
void relWord(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A relation file of six columns, labels on columns 2 and 5, through item 10.
Bytes baseFile(const std::string& masterView = "m.vw") {
  Bytes b;
  relStr(b, masterView);
  relStr(b, "k");
  relStr(b, "d.vw");
  relStr(b, "k");
  relWord(b, 1);
  relStr(b, "out");
  relStr(b, "[a;b]");
  relWord(b, 6);
  relWord(b, 2);
  relStr(b, "Two");
  relWord(b, 5);
  relStr(b, "Five");
  relWord(b, 0);
  return b;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int noStatus(int, int) { return 1; }
int buildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}

// A row of the output: key, master text, detail text.
using Row = std::tuple<double, std::string, std::string>;

class Relation : public ViewTest {
 protected:
  int (*savedStatus)(int, int) = nullptr;
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  void SetUp() override {
    ViewTest::SetUp();
    savedStatus = dbUp.statusLine;
    dbUp.statusLine = noStatus;
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = buildName;
    relFree();
  }
  void TearDown() override {
    relFree();
    cmdCursor = nullptr;
    for (DbView* o = dbViewList; o; o = o->vw_next)
      if (DbViewWindow* w = o->vw_window) {
        sbFree(w->ww_hscroll);
        sbFree(w->ww_vscroll);
        w->ww_hscroll = w->ww_vscroll = nullptr;
      }
    cmdHooks.buildFileName = savedBuild;
    dbUp.statusLine = savedStatus;
    ViewTest::TearDown();
  }

  // A database of (k number, text field named name) with a key on k that
  // allows duplicates (or none), its records, and the ones listed deleted.
  DbHandle* table(const std::string& stem, const char* text, const std::vector<std::pair<double, std::string>>& rows,
                  const std::vector<int>& deleted, bool withKey) {
    int ok = 0;
    DbHandle* h = create(stem, {{"k", DB_T_NUMBER, 8}, {text, DB_T_TEXT, 8}}, 0, {}, FM_RW_SHARED, &ok);
    EXPECT_EQ(ok, 1);
    if (withKey) {
      EXPECT_EQ(dbLockFile(h), 0);
      DbKeyDef* k = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
      k->segCount = 1;
      k->dupsAllowed = 1;
      k->suffixLength = 4;
      k->segFields[0] = 0;
      k->segLengths[0] = 8;
      h->fields[0].flags |= DB_FIELD_KEYED;
      h->keyDefs = k;
      h->fileState->keyCount = 1;
      h->fileState->defChanged = 1;
      EXPECT_EQ(dbKeyFileCreate(h), 1);
    }
    close(h);
    int r = -1;
    h = open(stem, FM_RW_SHARED, &r);
    EXPECT_EQ(r, 0);
    for (const auto& [k, t] : rows) EXPECT_EQ(storeNew(h, {std::to_string(k), t}), 1);
    for (int d : deleted) {
      EXPECT_EQ(readRec(h, d, 1), 1);
      EXPECT_EQ(dbRecDeleteToggle(h), 1);
    }
    return h;
  }
  DbView* viewOver(DbHandle* h, const std::string& name) {
    DbView* v = view();
    std::strcpy(v->vw_name, path(name).c_str());
    EXPECT_EQ(vwAddFileSlot(v, h), 1);
    close(h);
    const int first = addPos(v, 2);
    for (int i = 0; i < 2; ++i) {
      DbViewPos& p = v->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 16;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(v, 0, i, first + i);
    }
    v->vw_rows = 10;
    v->vw_cols = 60;
    EXPECT_EQ(vwItemNameIndex(v), 1);
    EXPECT_EQ(vwSetCurrent(v), 1);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    return v;
  }
  void define(const std::string& master, const std::string& detail, int kind, const std::string& out,
              const std::string& masterLinks = "k") {
    relFree();
    std::strcpy(relDef.rd_file[0].rf_view, master.c_str());
    std::strcpy(relDef.rd_file[1].rf_view, detail.c_str());
    relDef.rd_file[0].rf_linktext = memStrDup(masterLinks.c_str());
    relDef.rd_file[1].rf_linktext = memStrDup("k");
    relDef.rd_kind = static_cast<int16_t>(kind);
    relDef.rd_outname = memStrDup(path(out).c_str());
    relDef.rd_outtext = memStrDup("[a;d.b]");
    relDef.rd_storage = DB_STORE_OWN;
  }
  // The rows of the database the current view shows.
  std::vector<Row> shownRows() {
    std::vector<Row> rows;
    DbHandle* h = dbViewHandle(dbCurView, 0);
    if (!h) return rows;
    for (int32_t r = 1; r <= h->fileState->recCount; ++r) {
      EXPECT_EQ(readRec(h, r), 1);
      rows.emplace_back(numberOf(h, 0), textOf(h, 1), textOf(h, 2));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

const std::vector<std::pair<double, std::string>> kMaster = {
    {1, "m1"}, {2, "m2a"}, {2, "m2b"}, {4, "m4"}, {5, "m5"}, {7, "m7"}, {8, "m8dead"}, {9, "m9"}};
const std::vector<int> kMasterDeleted = {7};  // m8dead
const std::vector<std::pair<double, std::string>> kDetail = {
    {2, "d2a"}, {2, "d2b"}, {2, "d2c"}, {3, "d3"}, {4, "d4"}, {6, "d6"}, {9, "d9dead"}, {8, "d8"}, {10, "d10"}};
const std::vector<int> kDetailDeleted = {7};  // d9dead

// What a nested loop over the live records gives for each kind.
std::vector<Row> expected(int kind) {
  std::vector<Row> rows;
  auto live = [](const std::vector<std::pair<double, std::string>>&, const std::vector<int>& dead, size_t i) {
    return std::find(dead.begin(), dead.end(), static_cast<int>(i + 1)) == dead.end();
  };
  for (size_t i = 0; i < kMaster.size(); ++i) {
    if (!live(kMaster, kMasterDeleted, i)) continue;
    bool partner = false;
    for (size_t j = 0; j < kDetail.size(); ++j) {
      if (!live(kDetail, kDetailDeleted, j) || kDetail[j].first != kMaster[i].first) continue;
      partner = true;
      if (kind == 0) rows.emplace_back(kMaster[i].first, kMaster[i].second, kDetail[j].second);
    }
    if (!partner && kind != 0) rows.emplace_back(kMaster[i].first, kMaster[i].second, "");
  }
  if (kind == 1) {
    for (size_t j = 0; j < kDetail.size(); ++j) {
      if (!live(kDetail, kDetailDeleted, j)) continue;
      bool partner = false;
      for (size_t i = 0; i < kMaster.size(); ++i)
        if (live(kMaster, kMasterDeleted, i) && kMaster[i].first == kDetail[j].first) partner = true;
      if (!partner) rows.emplace_back(kDetail[j].first, "", kDetail[j].second);
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}


TEST(RelationFile, TheWriterMakesTheFixtureBytesWithAnEmptyPassword) {
  const Bytes base = baseFile();
  ASSERT_EQ(relParse(base.data(), static_cast<long>(base.size())), 0);
  // A file that ends after the labels is own storage without a server.
  EXPECT_EQ(relDef.rd_storage, DB_STORE_OWN);
  EXPECT_EQ(relDef.rd_onserver, 0);
  EXPECT_EQ(relDef.rd_server, nullptr);
  EXPECT_STREQ(relDef.rd_labels[1], "Two");
  EXPECT_STREQ(relDef.rd_labels[4], "Five");
  EXPECT_EQ(relDef.rd_labels[0], nullptr);
  // A server part with an old file's password: read and kept in memory...
  Bytes full = base;
  relWord(full, 1);
  relStr(full, "srv");
  relStr(full, "ann");
  relStr(full, "secret");
  relWord(full, DB_STORE_KIT);
  ASSERT_EQ(relParse(full.data(), static_cast<long>(full.size())), 0);
  EXPECT_STREQ(relDef.rd_password, "secret");
  EXPECT_EQ(relDef.rd_storage, DB_STORE_KIT);
  // ... but never written: the file holds an empty password string.
  char dir[] = "/tmp/korverelXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string name = std::string(dir) + "/r.dfx";
  FileRec f{};
  f.handle = -1;
  ASSERT_NE(fileBuildName(name.c_str(), 0, nullptr, &f), nullptr);
  ASSERT_EQ(relWrite(&f), 1);
  Bytes want = base;
  relWord(want, 1);
  relStr(want, "srv");
  relStr(want, "ann");
  relStr(want, "");
  relWord(want, DB_STORE_KIT);
  const std::string got = fileText(name);
  EXPECT_EQ(got, std::string(want.begin(), want.end()));
  relFree();
  std::remove(name.c_str());
  rmdir(dir);
}

TEST(RelationFile, DamagedFilesAreRefusedWith2103) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes b = baseFile();
    b.resize(b.size() - 3);
    cases.push_back({"cut inside a label", b});
  }
  {
    Bytes b;
    relStr(b, "m.vw");
    relStr(b, "k");
    relStr(b, "d.vw");
    relStr(b, "k");
    relWord(b, 0);
    relStr(b, "out");
    relStr(b, "[a;b]");
    relWord(b, 2);
    relWord(b, 3);  // label number above the column count
    relStr(b, "x");
    relWord(b, 0);
    cases.push_back({"label number above the count", b});
  }
  {
    Bytes b = baseFile();
    // The column count with bit 15 set.
    const size_t at = 2 + 4 + 2 + 1 + 2 + 4 + 2 + 1 + 2 + 2 + 3 + 2 + 5;
    b[at + 1] |= 0x80;
    cases.push_back({"count with bit 15", b});
  }
  {
    Bytes b = baseFile(std::string(264, 'v'));
    cases.push_back({"a 264-byte view name", b});
  }
  {
    Bytes b = baseFile();
    Bytes c;
    for (size_t i = 0; i < 16; ++i) c.push_back(b[i]);
    cases.push_back({"a file cut short", c});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(relParse(c.bytes.data(), static_cast<long>(c.bytes.size())), RELM_DAMAGED) << c.what;
    EXPECT_EQ(relDef.rd_labels, nullptr) << c.what;
  }
  // 263 bytes is the longest view name the field holds.
  const Bytes ok = baseFile(std::string(263, 'v'));
  EXPECT_EQ(relParse(ok.data(), static_cast<long>(ok.size())), 0);
  EXPECT_EQ(std::strlen(relDef.rd_file[0].rf_view), 263u);
  relFree();
}

TEST_F(Relation, TheChecksFindWhatIsWrong) {
  DbHandle* m = table("mast", "a", kMaster, {}, true);
  DbHandle* d = table("det", "b", kDetail, {}, true);
  DbHandle* n = table("nokey", "b", kDetail, {}, false);
  viewOver(m, "m.vw");
  viewOver(d, "d.vw");
  viewOver(n, "n.vw");
  struct Case {
    const char* what;
    std::string master, detail, out, links;
    int stops, result, cursor;
  };
  const Case cases[] = {
      {"the same view twice", "m.vw", "m.vw", "o", "k", 0x1F, 0, 3},
      {"a detail without a link key", "m.vw", "n.vw", "o", "k", 0x1F, 0, 4},
      {"no output name", "m.vw", "d.vw", "", "k", 0x1F, 0, 6},
      {"a view that is not open", "gone.vw", "d.vw", "o", "k", 0x1F, 0, 1},
      {"link fields of another type class", "m.vw", "d.vw", "o", "a", 0x1F, 0, 2},
      {"everything in order", "m.vw", "d.vw", "o", "k", 0x1F, 1, -1},
  };
  for (const Case& c : cases) {
    define(c.master, c.detail, 0, c.out, c.links);
    if (c.out.empty()) memFree(&relDef.rd_outname);
    relCursorKey = -1;
    EXPECT_EQ(relCheck(c.stops), c.result) << c.what;
    EXPECT_EQ(relCursorKey, c.cursor) << c.what;
  }
  // Labels "Total" and "total" repeat whatever their case.
  define("m.vw", "d.vw", 0, "o");
  ASSERT_EQ(relCheck(0x1F), 1);
  ASSERT_EQ(relDef.rd_ncolumns, 3);
  relDef.rd_labels[1] = memStrDup("Total");
  relDef.rd_labels[2] = memStrDup("total");
  uint8_t marks[3] = {};
  int first = -1;
  EXPECT_EQ(relCheckNames(marks, &first), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(marks[0], 0);
  EXPECT_EQ(marks[1], 1);
  EXPECT_EQ(marks[2], 1);
}

TEST_F(Relation, EveryKindByMergeAndByLookupGivesTheNestedLoopsRows) {
  viewOver(table("mast", "a", kMaster, kMasterDeleted, true), "m.vw");
  viewOver(table("mlook", "a", kMaster, kMasterDeleted, false), "ml.vw");
  viewOver(table("det", "b", kDetail, kDetailDeleted, true), "d.vw");
  int run = 0;
  for (const char* master : {"m.vw", "ml.vw"}) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(master) + " kind " + std::to_string(kind));
      const std::string out = "out" + std::to_string(++run);
      define(master, "d.vw", kind, out);
      ASSERT_EQ(relCheck(0x1F), 1) << master << " " << kind;
      // The keyed master walks by merge, the other by lookup.
      EXPECT_EQ(relDef.rd_file[0].rf_keyctx.keyDef != nullptr, std::string(master) == "m.vw");
      ASSERT_EQ(relCheckNames(nullptr, nullptr), 1);
      ASSERT_EQ(relStart(), 1) << master << " " << kind << " " << msgLastError;
      EXPECT_EQ(shownRows(), expected(kind)) << master << " kind " << kind;
      if (kind == 0) {
        EXPECT_EQ(relRowsWritten, static_cast<int32_t>(expected(0).size()));
      }
    }
  }
  // An existing data file, and then an existing view file, are refused.
  define("m.vw", "d.vw", 0, "out1");
  ASSERT_EQ(relCheck(0x1F), 1);
  EXPECT_EQ(relStart(), 0);
  std::remove(path("out1.db").c_str());
  std::remove(path("out1.pix").c_str());
}

// In shared mode the run holds the output and each side whole only while
// nobody else has the file open, and only for the run: alone, and with
// another user registered on the detail (whose records are then read one by
// one), the rows are the nested loop's and every file is shared again after.
TEST_F(Relation, SharedFilesAreHeldOnlyForTheRun) {
  ASSERT_EQ(multiUserMode, 1);
  DbView* m = viewOver(table("mast", "a", kMaster, kMasterDeleted, true), "m.vw");
  DbView* d = viewOver(table("det", "b", kDetail, kDetailDeleted, true), "d.vw");
  for (const bool otherUser : {false, true}) {
    SCOPED_TRACE(otherUser ? "another user on the detail" : "alone");
    const std::string out = otherUser ? "shared" : "alone";
    DbHandle* dh = dbViewHandle(d, 0);
    ASSERT_GT(dh->fileState->lockState, 0);
    LockHolder other;
    if (otherUser) {
      const int32_t mine = dh->fileState->lockState;
      if (!other.start(path("det.db"), {{mine == DB_SLOT_LAST ? DB_SLOT_FIRST : mine + 1, 1}}))
        KORVE_MISSING("python3 missing (package python3)");
    }
    define("m.vw", "d.vw", 0, out);
    ASSERT_EQ(relCheck(0x1F), 1);
    ASSERT_EQ(relCheckNames(nullptr, nullptr), 1);
    ASSERT_EQ(relStart(), 1) << msgLastError;
    EXPECT_EQ(shownRows(), expected(0));
    DbHandle* oh = dbViewHandle(dbCurView, 0);
    ASSERT_NE(oh, nullptr);
    const struct {
      DbHandle* h;
      std::string stem;
    } files[] = {{dbViewHandle(m, 0), "mast"}, {dh, "det"}, {oh, out}};
    for (const auto& f : files) {
      EXPECT_EQ(dbLockHeld(f.h), 0) << f.stem;
      EXPECT_GE(f.h->fileState->lockState, DB_SLOT_FIRST) << f.stem;
      EXPECT_TRUE(regionLockedElsewhere(path(f.stem + ".db"), f.h->fileState->lockState, 1)) << f.stem;
      for (const char* ext : {".db", ".pix"})
        EXPECT_FALSE(regionLockedElsewhere(path(f.stem + ext), 0, 1)) << f.stem << ext;
    }
    // A record stored into a side afterwards goes in shared, as any user's would.
    ASSERT_EQ(storeNew(dbViewHandle(m, 0), {"11", "m11"}), 1);
    other.release();
  }
}

// A master of invoices (k, a) whose view shows their lines (k, ln) in a
// repeating table linked by k: a row per live line of the invoice, one with
// the table's column empty for an invoice without lines. Paired with the
// detail (k, b) by each kind, by merge (keyed invoices) and by lookup.
TEST_F(Relation, ARepeatingTableGivesTheMasterARowPerLinkedLine) {
  const std::vector<std::pair<double, std::string>> invoices = {{1, "i1"}, {2, "i2"}, {3, "i3"}, {4, "i4dead"}};
  const std::vector<std::pair<double, std::string>> lines = {
      {1, "l1a"}, {3, "l3"}, {1, "l1b"}, {2, "l2dead"}, {4, "l4"}, {9, "l9"}};
  const std::vector<std::pair<double, std::string>> details = {{1, "d1a"}, {1, "d1b"}, {2, "d2"}, {5, "d5"}};
  DbHandle* lh = table("lines", "ln", lines, {4}, true);
  viewOver(table("det", "b", details, {}, true), "d.vw");
  for (const bool keyed : {true, false}) {
    DbHandle* ih = table(keyed ? "inv" : "invl", "a", invoices, {4}, keyed);
    DbView* v = view();
    std::strcpy(v->vw_name, path(keyed ? "inv.vw" : "invl.vw").c_str());
    ASSERT_EQ(vwAddFileSlot(v, ih), 1);
    ASSERT_EQ(vwAddFileSlot(v, lh), 1);
    close(ih);
    relations(v);
    link(v, 1, {0}, 1, 0);
    addPos(v, 3);
    const DbViewPos pos[] = {{2, 5, 2, 16, 0, DB_POS_ITEM, 0}, {4, 5, 4, 16, 1, DB_POS_ITEM, 0},
                             {6, 1, 9, 40, 0, DB_POS_TABLE, 0}};
    std::memcpy(v->vw_pos, pos, sizeof pos);
    fieldItem(v, 0, 0, 0);
    fieldItem(v, 0, 1, 1);
    fieldItem(v, 1, 1, 0)->vi_flags |= DB_ITEM_COLUMN;
    DbViewTable& t = *newTable(v);
    std::strcpy(t.vt_name, "Lines");
    t.vt_pos = 2;
    t.vt_firstcol = t.vt_fixfirst = t.vt_scrfirst = t.vt_curcol = 2;
    t.vt_lastcol = 2;
    t.vt_fileslot = 1;
    t.vt_rel = 0;
    t.vt_flags = 0x0001 | 0x0004;
    t.vt_currow = 1;
    ASSERT_EQ(vwTableAlloc(v, &t), 1);
    v->vw_filemarks[1] |= DB_FILE_TABLE;
    v->vw_rows = 10;
    v->vw_cols = 60;
    ASSERT_EQ(vwItemNameIndex(v), 1);
    ASSERT_EQ(vwSetCurrent(v), 1);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    using Row4 = std::tuple<double, std::string, std::string, std::string>;
    const std::vector<std::vector<Row4>> want = {
        {{1, "i1", "l1a", "d1a"}, {1, "i1", "l1a", "d1b"}, {1, "i1", "l1b", "d1a"}, {1, "i1", "l1b", "d1b"},
         {2, "i2", "", "d2"}},
        {{3, "i3", "l3", ""}, {5, "", "", "d5"}},
        {{3, "i3", "l3", ""}},
    };
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(keyed ? "merge" : "lookup") + " kind " + std::to_string(kind));
      define(keyed ? "inv.vw" : "invl.vw", "d.vw", kind, std::string(keyed ? "tm" : "tl") + std::to_string(kind));
      memFree(&relDef.rd_outtext);
      relDef.rd_outtext = memStrDup("[a;ln;d.b]");
      ASSERT_EQ(relCheck(0x1F), 1) << msgLastError;
      EXPECT_EQ(relDef.rd_file[0].rf_keyctx.keyDef != nullptr, keyed);
      ASSERT_EQ(relCheckNames(nullptr, nullptr), 1);
      ASSERT_EQ(relStart(), 1) << msgLastError;
      std::vector<Row4> rows;
      DbHandle* h = dbViewHandle(dbCurView, 0);
      ASSERT_NE(h, nullptr);
      for (int32_t r = 1; r <= h->fileState->recCount; ++r) {
        ASSERT_EQ(readRec(h, r), 1);
        rows.emplace_back(numberOf(h, 0), textOf(h, 1), textOf(h, 2), textOf(h, 3));
      }
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, want[static_cast<size_t>(kind)]);
      ASSERT_EQ(vwSetCurrent(v), 1);
    }
  }
  close(lh);
}

TEST_F(Relation, TheCommandDefinesNothingWithoutADatabaseAndDeletesOnlyWhatExists) {
  FileRec f{};
  f.handle = -1;
  ASSERT_NE(fileBuildName(path("r.dfx").c_str(), 0, nullptr, &f), nullptr);
  EXPECT_EQ(relCommandRun(4, &f), 0);
  EXPECT_EQ(relCommandRun(2, &f), 0);  // delete of a missing file
  EXPECT_EQ(relCommandRun(0, &f), 0);  // no database open
  EXPECT_FALSE(fileExistsPlain(&f));
  // An existing file: start reads and checks it; its views are not open.
  const Bytes b = baseFile();
  std::ofstream(path("r.dfx"), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                       static_cast<std::streamsize>(b.size()));
  EXPECT_EQ(relCommandRun(1, &f), 0);
  EXPECT_EQ(relCommandRun(2, &f), 1);
  EXPECT_FALSE(fileExistsPlain(&f));
}

}  // namespace dbrel_test
