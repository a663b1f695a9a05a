// Query execution over a form of three items, n (a keyed number), m (a number
// without key) and t (a text), on a file of 100 records where n is 1 to 100,
// m is 0 and t is "a" for even and "b" for odd records: the range algebra as
// tables of bounds, the precalculation of compiled criteria, and whole runs
// that check which records were read, which passed and what was written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/query/dbqrun.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/storage/dbhelp.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_system.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "../views/view_support.h"
#include "../../common/test_clock.h"
#include "core/file.h"
#include "db/query/dbqout.h"
#include "db/query/dbqplan.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbsel.h"
#include "lang/values/vars.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "lang/commands/cmd.h"
#include "db/views/dbfield.h"
#include "db/transfer/dbimport.h"
#include "isam/isam.h"
#include "../storage/pg_support.h"
#include "db/transfer/dbstorconv.h"
#include "db/services/dbcmdhelp.h"
#include "db/commands/dbstat.h"
#include "lang/system/fn_external.h"
#include "tests/common/need_tool.h"

namespace qrun_test {

// ---- Range lists as text: "[>5,<=8] [=9]"; "-" an open bound, "empty" the
// empty value.

std::string boundText(const DbRangeBound& b) {
  if (b.rb_ops & (OP_LOWINF | OP_HIGHINF)) return "-";
  static const char* ops[] = {"?", "<", "=", "<=", ">", "?", ">="};
  std::string s = b.rb_ops < 7 ? ops[b.rb_ops] : "?";
  if (b.rb_type == 1) return s + "'" + (b.rb_text ? b.rb_text : "") + "'";
  if (b.rb_type == 9) return s + "empty";
  char n[32];
  std::snprintf(n, sizeof n, "%g", b.rb_num);
  return s + n;
}
std::string rangesText(const DbKeyRange* r) {
  std::string s;
  for (; r; r = r->kr_next) s += (s.empty() ? "[" : " [") + boundText(r->kr_low) + "," + boundText(r->kr_high) + "]";
  return s;
}
std::string groupsText(const DbRangeGroup* g) {
  std::string s;
  for (; g; g = g->rg_next) {
    if (!s.empty()) s += " | ";
    s += std::to_string(g->rg_kind) + ":" + std::to_string(g->rg_fieldno) + (g->rg_inverted ? "i" : "") + " " +
         rangesText(g->rg_ranges);
  }
  return s;
}

// A bound from "op value" ("<5", ">=2", "-" open).
DbRangeBound bound(const std::string& s, bool low) {
  DbRangeBound b{};
  if (s == "-") {
    b.rb_ops = low ? OP_LOWINF : OP_HIGHINF;
    return b;
  }
  size_t i = 0;
  while (i < s.size() && std::strchr("<>=", s[i])) ++i;
  const std::string op = s.substr(0, i);
  b.rb_ops = op == "<" ? 1 : op == "=" ? 2 : op == "<=" ? 3 : op == ">" ? 4 : 6;
  b.rb_num = std::stod(s.substr(i));
  return b;
}
// A record-number group of ranges {low, high}.
DbRangeGroup* group(const std::vector<std::pair<std::string, std::string>>& ranges, int kind = RG_ORDPOS,
                    int field = -1) {
  DbRangeGroup* g = dbqGroupNew(kind, field, field);
  DbKeyRange** tail = &g->rg_ranges;
  for (const auto& [lo, hi] : ranges) {
    DbKeyRange* r = dbqRangeNew();
    r->kr_low = bound(lo, true);
    r->kr_high = bound(hi, false);
    *tail = r;
    tail = &r->kr_next;
  }
  return g;
}
// "x > 5" as a group: the comparison's one range.
DbRangeGroup* cmp(const std::string& op, double v, int kind = RG_ORDPOS, int field = -1) {
  const std::string s = op + std::to_string(v);
  if (op == "=") return group({{s, s}}, kind, field);
  if (op == "<" || op == "<=") return group({{"-", s}}, kind, field);
  if (op == "<>") return group({{"-", "<" + std::to_string(v)}, {">" + std::to_string(v), "-"}}, kind, field);
  return group({{s, "-"}}, kind, field);
}

TEST(QueryRanges, BoundOrderAndReversalFollowTheirTables) {
  DbRangeGroup* g = dbqGroupNew(RG_ORDPOS, -1, -1);
  // Rows: the first bound's operator; columns the second's (values equal).
  const int expect[7][7] = {{9, 9, 9, 9, 9, 9, 9},  {9, 0, -1, -1, -1, 9, -1}, {9, 1, 0, 0, -1, 9, 0},
                            {9, 1, 0, 0, -1, 9, 0}, {9, 1, 1, 1, 0, 9, 1},     {9, 9, 9, 9, 9, 9, 9},
                            {9, 1, 0, 0, -1, 9, 0}};
  for (int x = 1; x < 7; ++x)
    for (int y = 1; y < 7; ++y) {
      if (expect[x][y] == 9) continue;
      DbRangeBound a{}, b{};
      a.rb_ops = static_cast<uint16_t>(x);
      b.rb_ops = static_cast<uint16_t>(y);
      a.rb_num = b.rb_num = 3;
      EXPECT_EQ(dbqBoundCompare(g, &a, &b), expect[x][y]) << x << " " << y;
    }
  DbRangeBound lo{}, hi{}, v{};
  lo.rb_ops = OP_LOWINF;
  hi.rb_ops = OP_HIGHINF;
  v.rb_ops = 2;
  v.rb_num = -1e300;
  EXPECT_EQ(dbqBoundCompare(g, &lo, &v), -1);
  EXPECT_EQ(dbqBoundCompare(g, &v, &hi), -1);
  EXPECT_EQ(dbqBoundCompare(g, &hi, &v), 1);
  EXPECT_EQ(dbqBoundCompare(g, &lo, &lo), 0);
  dbqGroupsFree(&g);
  // Reversal: each finite operator mapped, open ends exchanged, order reversed.
  DbRangeGroup* r = group({{">1", "<=5"}, {"=9", "=9"}});
  dbqRangeReverse(r);
  EXPECT_EQ(rangesText(r->rg_ranges), "[=9,=9] [>=5,<1]");
  dbqRangeReverse(r);
  EXPECT_EQ(rangesText(r->rg_ranges), "[>1,<=5] [=9,=9]");
  DbRangeGroup* open = group({{"-", "<3"}, {">7", "-"}});
  dbqRangeReverse(open);
  EXPECT_EQ(rangesText(open->rg_ranges), "[-,<7] [>3,-]");
  dbqGroupsFree(&r);
  dbqGroupsFree(&open);
}

TEST(QueryRanges, AndOrMergeAsTheAlgebraSays) {
  // Kind 1 on field 0 unless said otherwise.
  auto k = [](const char* op, double v, int field = 0) { return cmp(op, v, RG_KEY, field); };
  struct Row {
    const char* name;
    std::vector<DbRangeGroup*> groups;
    std::vector<int> ops;
    std::string expect;
  };
  // Kind 2 (record numbers) compare as numbers without a view.
  auto n = [](const char* op, double v) { return cmp(op, v); };
  std::vector<Row> rows = {
      {">5 AND <5", {n(">", 5), n("<", 5)}, {1}, "2:-1 "},
      {"<=5 AND >=5", {n("<=", 5), n(">=", 5)}, {1}, "2:-1 [=5,=5]"},
      {"<=0 AND <5", {n("<=", 0), n("<", 5)}, {1}, "2:-1 [-,<=0]"},
      {"<3 OR >3", {n("<", 3), n(">", 3)}, {2}, "2:-1 [-,<3] [>3,-]"},
      {"<=3 OR >3", {n("<=", 3), n(">", 3)}, {2}, ""},
      {"=1 OR =2 OR =1", {n("=", 1), n("=", 2), n("=", 1)}, {2, 2}, "2:-1 [=1,=1] [=2,=2]"},
      {"<>4", {n("<>", 4)}, {}, "2:-1 [-,<4] [>4,-]"},
      {"<>4 AND >2", {n("<>", 4), n(">", 2)}, {1}, "2:-1 [>2,<4] [>4,-]"},
      {">2 AND <=8 OR =20", {n(">", 2), n("<=", 8), n("=", 20)}, {1, 2}, "2:-1 [>2,<=8] [=20,=20]"},
      {"<5 OR >=5 (touching)", {n("<", 5), n(">=", 5)}, {2}, ""},
      {">=1 AND <=3 OR >=4 AND <=6", {n(">=", 1), n("<=", 3), n(">=", 4)}, {1, 2}, "2:-1 [>=1,<=3] [>=4,-]"},
      {"key OR other field", {k(">", 5, 0), k("=", 2, 1)}, {2}, ""},
      {"key AND other field", {k(">", 5, 0), k("=", 2, 1)}, {1}, "1:0 [>5,-] | 1:1 [=2,=2]"},
      {"key AND field without key", {k(">", 5, 0), cmp("=", 2, RG_NOKEY, 1)}, {1}, "1:0 [>5,-] | 4:1 [=2,=2]"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    DbRangeGroup* list = row.groups[0];
    for (size_t i = 1; i < row.groups.size(); ++i) ASSERT_EQ(dbqRangeMerge(&list, row.groups[i], row.ops[i - 1]), 1);
    EXPECT_EQ(groupsText(list), row.expect);
    dbqGroupsFree(&list);
  }
}



constexpr int kN = 0, kM = 1, kT = 2;

void textParam(std::vector<uint8_t>& out, const std::string& s);

class QueryRun : public ViewTest {
 protected:
  // The planner's timings read this clock: it stands still unless a test moves it.
  TestClock clock;
  StrTable savedFuncs{};
  UiUpcalls savedUi{};
  char savedDir[4096] = "";
  DbView* v = nullptr;
  DbHandle* h = nullptr;
  std::vector<int32_t> readLog;
  decltype(fnModUp.dbRecInfo) savedRecInfo = nullptr;
  decltype(langUp.activeModule) savedModule = nullptr;
  int (*savedReportViewer)(const char*, const char*) = nullptr;
  int (*savedSummaryViewer)(const char*, const char*) = nullptr;
  DbKitCalls savedKit{};  // a test may wire the local kit engine

  // The open file h converted to a kit copy named name, as the menu converts
  // it, and opened in its place.
  void convertToKit(const std::string& name) {
    const std::string stem = h->fileState->stem;
    close(h);
    dbKit = isamKitCalls;
    std::vector<uint8_t> conv = {DB_CONV_FROM_OWN};
    textParam(conv, path(stem));
    textParam(conv, path(name));
    conv.push_back(DB_CONV_TO_KIT);
    conv.push_back(0);
    cmdCursor = conv.data();
    ASSERT_EQ(dbImport(30), 1) << msgLastError;
    cmdCursor = nullptr;
    h = dbHandleCreate(path(name).c_str(), DB_STORE_KIT, 0);
    ASSERT_EQ(dbDefRead(h, FM_RW_SHARED, nullptr), 0);
  }

  // Another user of the data file: a sharer slot of its own, held through its
  // own descriptor (the caller closes it); -1 when either step failed.
  static int otherUser(const char* path) {
    const int fd = ::open(path, O_RDWR);
    if (fd < 0) return -1;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = DB_SLOT_LAST;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return fd;
    ::close(fd);
    return -1;
  }

  void SetUp() override {
    savedKit = dbKit;
    ViewTest::SetUp();
    dbUp.statusLine = [](int, int) { return 1; };
    savedFuncs = calcFuncNames;
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
    savedUi = uiUp;
    uiUp.evalError = [] { return static_cast<int>(calcLastError); };
    ASSERT_NE(getcwd(savedDir, sizeof savedDir), nullptr);
    ASSERT_EQ(chdir(path("").c_str()), 0);
    dbqClearState();
    dbqKeepSelection = 1;
    savedRecInfo = fnModUp.dbRecInfo;
    savedModule = langUp.activeModule;
    langUp.activeModule = [] { return 3; };
    // Record numbers of the current view, as the program wires them.
    fnModUp.dbRecInfo = [](int kind, long* value) {
      *value = static_cast<long>(dbRecordInfo(kind));
      return 1;
    };
    savedReportViewer = dbqReportViewer;
    savedSummaryViewer = dbqSummaryViewer;
    dbqSummaryViewer = [](const char*, const char*) { return 1; };
    readLog.assign(20000, 0);
    dbqReadLog = readLog.data();
    dbqReadLogCap = static_cast<int32_t>(readLog.size());
    dbqReadLogUsed = 0;
  }
  void TearDown() override {
    dbqPlanReadsReset();
    dbqKeyEstimator = dbqProbeKey;
    dbqReportViewer = savedReportViewer;
    dbqSummaryViewer = savedSummaryViewer;
    dbqReset(&dbQuery);
    fnModUp.dbRecInfo = savedRecInfo;
    langUp.activeModule = savedModule;
    dbqReadLog = nullptr;
    dbqKeepSelection = 0;
    memFree(&dbqLastHits);
    dbqLastNHits = 0;
    dbCheckHooksRemove();
    dbFieldHooksRemove();
    if (savedDir[0]) {
      EXPECT_EQ(chdir(savedDir), 0);
    }
    uiUp = savedUi;
    calcFuncNames = savedFuncs;
    ViewTest::TearDown();
    dbKit = savedKit;  // after the views over kit databases are freed
  }

  // The file with records; keyOnN makes n the first segment of a key.
  int files = 0;
  // A database of n, m, t with the given keys.
  DbHandle* keyedFile(const std::string& stem, const std::vector<std::vector<std::pair<int, int>>>& keys,
                      bool dups = false) {
    DbHandle* f = keyed(stem + std::to_string(++files), {{"n", DB_T_NUMBER, 8}, {"m", DB_T_NUMBER, 8}, {"t", DB_T_TEXT, 10}},
                        keys, 0, FM_RW_SHARED, dups);
    EXPECT_NE(f, nullptr);
    return f;
  }
  // The form of the three items over h, current, in natural order.
  void viewOver(DbHandle* f) {
    v = view();
    std::strcpy(v->vw_name, path("form" + std::to_string(files) + ".vw").c_str());
    ASSERT_EQ(vwAddFileSlot(v, f), 1);
    const int first = addPos(v, 3);
    for (int i = 0; i < 3; ++i) {
      DbViewPos& p = v->vw_pos[first + i];
      p.vp_top = p.vp_bottom = static_cast<int16_t>(2 + 2 * i);
      p.vp_left = 5;
      p.vp_right = 24;
      p.vp_kind = DB_POS_ITEM;
      p.vp_index = static_cast<int16_t>(i);
      fieldItem(v, 0, i, first + i);
    }
    v->vw_rows = 10;
    v->vw_cols = 60;
    v->vw_hasentry = 1;
    v->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;  // as a view file with entry items has it
    ASSERT_EQ(vwItemNameIndex(v), 1);
    ASSERT_EQ(vwSetCurrent(v), 1);
    dbFieldHooksInstall();
    dbCheckHooksInstall();
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  }
  // The file of records: n = r, m = 0, t "a" (even) or "b" (odd).
  void build(int records, bool keyOnN = true, bool descending = false) {
    std::vector<std::vector<std::pair<int, int>>> keys;
    if (keyOnN) keys.push_back({{kN, 8}});
    h = keyedFile("nums", keys);
    ASSERT_NE(h, nullptr);
    if (descending && h->keyDefs) h->keyDefs->segDescending[0] = 1;
    for (int i = 1; i <= records; ++i) ASSERT_EQ(storeNew(h, {std::to_string(i), "0", i % 2 ? "b" : "a"}), 1);
    viewOver(h);
  }
  // A field criterion typed into item.
  void crit(int item, const char* text) {
    DbFieldCrit* fc = dbqParseField(text, item);
    ASSERT_NE(fc, nullptr) << text;
    DbFieldCrit** tail = &dbQuery.dq_fields;
    while (*tail) tail = &(*tail)->fc_next;
    *tail = fc;
  }
  void criteria(const char* text) { ASSERT_EQ(dbqParse(&dbQuery, text), 1) << text; }
  int run(int mode = 1) {
    dbqReadLogUsed = 0;
    if (dbViewOps.savePos) dbViewOps.savePos(v, &dbqViewSave);
    const int r = dbqRun(mode);
    if (dbViewOps.freePos) dbViewOps.freePos(&dbqViewSave);
    return r;
  }
  std::vector<int32_t> read() const { return {readLog.begin(), readLog.begin() + dbqReadLogUsed}; }
  std::vector<int32_t> hits() const { return {dbqLastHits, dbqLastHits + dbqLastNHits}; }
  double field(int32_t r, int f) {
    EXPECT_EQ(readRec(h, r), 1);
    return numberOf(h, f);
  }
  static std::vector<int32_t> span(int a, int b) {
    std::vector<int32_t> s;
    for (int i = a; i <= b; ++i) s.push_back(i);
    return s;
  }
};

// Every field reference a run compiles (one list a reference) is dropped
// when the run ends, whatever their number: a query of 300 references in
// one criterion, run twice, leaves no list behind.
TEST_F(QueryRun, TheFieldReferencesOfARunEndWithIt) {
  build(20, false);
  std::string text = "> [m] - 1";
  for (int i = 1; i < 300; ++i) text += ", > [m] - " + std::to_string(i + 1);
  const int before = dbRefTableLive();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    dbqReset(&dbQuery);
    crit(kN, text.c_str());
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(hits(), span(1, 20));
    EXPECT_EQ(dbRefTableLive(), before);
  }
}

TEST_F(QueryRun, AnActionQueryAssignsThePassingRecordsOnly) {
  build(100);
  crit(kN, "> 95");
  crit(kM, "<- [n] * 2");
  EXPECT_EQ(run(), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.passed, 5);
  EXPECT_EQ(dbqLastRun.changed, 5);
  // The key on n is used: only records 96 to 100 are read.
  EXPECT_EQ(read(), span(96, 100));
  for (int r = 1; r <= 100; ++r) EXPECT_EQ(field(r, kM), r > 95 ? 2.0 * r : 0.0) << r;
}

TEST_F(QueryRun, SelectionsReadOnlyTheRangesOfTheKeyOnce) {
  struct Case {
    const char* n;  // criterion of n
    const char* t;  // criterion of t ("" none)
    bool key;
    std::vector<int32_t> passed;
    std::vector<int32_t> read;  // empty: every record
  } cases[] = {
      {"> 97", "", true, {98, 99, 100}, {98, 99, 100}},
      {"< 3", "", true, {1, 2}, {1, 2}},
      {"= 50", "", true, {50}, {50}},
      {"<> 3", "", true, {}, {}},  // filled below: all but 3; the key does not pay, every record is read
      {"> 97", "", false, {98, 99, 100}, {}},
      {"< 6", "b", true, {1, 3, 5}, {1, 2, 3, 4, 5}},
      {">= 10 and <= 12", "", true, {10, 11, 12}, {10, 11, 12}},
      {"< 3 or > 98", "", true, {1, 2, 99, 100}, {1, 2, 99, 100}},
      {"< 3 or = 50 or > 98", "", true, {1, 2, 50, 99, 100}, {1, 2, 50, 99, 100}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(std::string(c.n) + (c.key ? " keyed" : " no key"));
    build(100, c.key);
    crit(kN, c.n);
    if (c.t[0]) crit(kT, c.t);
    if (std::string(c.n) == "<> 3") {
      c.passed = span(1, 100);
      c.passed.erase(c.passed.begin() + 2);
    }
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(hits(), c.passed);
    EXPECT_EQ(read(), c.read.empty() ? span(1, 100) : c.read);
    dbqReset(&dbQuery);
  }
}


// A criterion given as code bytes: the query's first condition.
void condCode(std::vector<uint8_t> code) {
  auto* n = static_cast<DbCritNode*>(memAllocZero(sizeof(DbCritNode)));
  n->cn_code = static_cast<uint8_t*>(memAlloc(code.size()));
  std::memcpy(n->cn_code, code.data(), code.size());
  n->cn_len = static_cast<uint16_t>(code.size());
  dbqNodesFree(&dbQuery.dq_cond);
  dbQuery.dq_cond = n;
}
std::vector<uint8_t> num(double x) {
  std::vector<uint8_t> b(9, 0);
  b[0] = OP_NUM;
  std::memcpy(&b[1], &x, 8);
  return b;
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A selecting query whose whole criterion is a range of a keyed number
// field takes the records strictly inside the range from the key alone;
// values at a bound (and empty values) are read and tested. The selection
// equals the one of the same criterion over the same records without a key.
TEST_F(QueryRun, AKeyRangeThatIsTheWholeCriterionSelectsFromTheKeyAlone) {
  // n: 1..120 with 40.5 and 60 twice, two empty values and a fraction at a bound.
  std::vector<std::string> values;
  for (int i = 1; i <= 120; ++i) values.push_back(std::to_string(i));
  values[7] = "";
  values[70] = "";
  values[39] = "40.5";
  values[59] = "60";
  values[60] = "60";
  values[99] = "40.5";
  struct Case {
    const char* n;
    const char* t;  // criterion of t ("" none)
    int byKey;      // records taken from the key alone
  } cases[] = {
      {"40..61", "", 23},      // 40.5 twice, 41..59, 60 twice: all inside
      {"40.5..60", "", 19},    // 41..59 inside; the four records at the bounds read
      {"> 97", "", 22},        // 98..120 but 100 (40.5)
      {">= 110", "", 10},      // 111..120
      {"< 5", "", 4},          // 1..4; no empty value passes
      {"<= 3", "", 2},
      {"= 60", "", 0},         // every record at the bound: read
      {"40..61", "b", 0},      // another field is tested: every record read
      {"< 5 or > 118", "", 0}, // not one range: read
      {"1000..2000", "", 0},
  };
  std::vector<std::vector<int32_t>> plain;
  for (int keyed = 0; keyed < 2; ++keyed) {
    std::vector<std::vector<std::pair<int, int>>> keys;
    if (keyed) keys.push_back({{kN, 8}});
    h = keyedFile(keyed ? "rangek" : "rangen", keys, true);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(storeNew(h, {values[i], "0", i % 2 ? "a" : "b"}), 1);
    viewOver(h);
    for (size_t q = 0; q < std::size(cases); ++q) {
      SCOPED_TRACE(std::string(cases[q].n) + " " + cases[q].t + (keyed ? " (keyed)" : ""));
      dbqReset(&dbQuery);
      crit(kN, cases[q].n);
      if (cases[q].t[0]) crit(kT, cases[q].t);
      EXPECT_EQ(run(), 1) << msgLastError;
      std::vector<int32_t> got = hits();
      std::sort(got.begin(), got.end());
      if (!keyed) {
        plain.push_back(got);
        EXPECT_EQ(dbqLastRun.byKey, 0);
      } else {
        EXPECT_EQ(got, plain[q]);
        EXPECT_EQ(dbqLastRun.byKey, cases[q].byKey);
        EXPECT_EQ(dbqLastRun.passed, static_cast<int32_t>(got.size()));
      }
    }
  }
  EXPECT_EQ(plain[0].size(), 23u);
}

// Keys taken from the key alone come a leaf's run at a time: ranges longer
// than one run and than a leaf, with bounds that are read, give every record
// inside once, as the records' own values say.
TEST_F(QueryRun, ALongKeyRangeGivesEveryRecordInsideOnce) {
  constexpr int kCount = 300;
  auto valueOf = [](int record) { return (record * 7) % kCount + 1; };  // 1..300, not in record order
  h = keyedFile("rangelong", {{{kN, 8}}}, true);
  for (int i = 1; i <= kCount; ++i) ASSERT_EQ(storeNew(h, {std::to_string(valueOf(i)), "0", "a"}), 1);
  viewOver(h);
  struct Case {
    const char* n;
    double lo, hi;
    int byKey;
  } cases[] = {
      {"100..171", 100, 171, 70},  // 101..170 inside, the bounds read
      {"30.5..100.5", 30.5, 100.5, 70},
      {"> 230", 230.5, 300, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    dbqReset(&dbQuery);
    crit(kN, c.n);
    EXPECT_EQ(run(), 1) << msgLastError;
    std::vector<int32_t> got = hits(), want;
    std::sort(got.begin(), got.end());
    for (int i = 1; i <= kCount; ++i)
      if (valueOf(i) >= c.lo && valueOf(i) <= c.hi) want.push_back(i);
    EXPECT_EQ(got, want);
    EXPECT_EQ(dbqLastRun.byKey, c.byKey);
  }
}

// Deleted records are left out of a query's selection, counts, statistics
// and top tables whatever plan reads the file: in its order (the held walk,
// or shared with another user), through a key's ranges or from the key
// alone, and over a kit copy of the keyed file. The file: n = r for 120
// records but two empty values, 40.5 twice, 60 twice and one negative;
// every seventh record from the third is deleted, and so are records at a
// bound and among the top values. A query that restores deleted records
// takes them too; one that deletes takes the live ones only, so running it
// again finds nothing.
TEST_F(QueryRun, DeletedRecordsAreLeftOutOfEveryPlanUnlessTheQueryRestoresThem) {
  constexpr int kCount = 120;
  std::vector<std::string> values(kCount + 1);
  for (int r = 1; r <= kCount; ++r) values[r] = std::to_string(r);
  values[8] = values[71] = "";
  values[40] = values[100] = "40.5";
  values[61] = "60";
  values[3] = "-3";
  auto isDeleted = [](int r) { return r % 7 == 3 || r == 60 || r == 100 || r == 118; };
  struct Case {
    const char* n;
    bool (*test)(double v);  // a value's test; empty values pass "=" alone and "<> 5"
  } cases[] = {
      {"< 10", [](double x) { return x < 10; }},
      {"40..61", [](double x) { return x >= 40 && x <= 61; }},
      {"40.5..60", [](double x) { return x >= 40.5 && x <= 60; }},
      {"= 60", [](double x) { return x == 60; }},
      {"<> 5", [](double x) { return x != 5; }},
      {"-5..5", [](double x) { return x >= -5 && x <= 5; }},
      {"=", [](double) { return false; }},
      {"<>", [](double) { return true; }},
      {"> 117", [](double x) { return x > 117; }},
      {"< 5 or > 118", [](double x) { return x < 5 || x > 118; }},
      {"first 3", [](double x) { return x == 120 || x == 119 || x == 117; }},  // 118 is deleted
  };
  auto wanted = [&](const Case& c, bool restoring) {
    std::vector<int32_t> w;
    const std::string text = c.n;
    for (int r = 1; r <= kCount; ++r) {
      if (isDeleted(r) && !restoring) continue;
      const bool empty = values[r].empty();
      if (empty ? text == "=" || text == "<> 5" : c.test(std::stod(values[r]))) w.push_back(r);
    }
    return w;
  };
  // Unkeyed, keyed, and a kit copy of the keyed file (its marks and key with it).
  for (int keyed = 0; keyed < 3; ++keyed) {
    std::vector<std::vector<std::pair<int, int>>> keys;
    if (keyed) keys.push_back({{kN, 8}});
    h = keyedFile(keyed ? "delk" : "deln", keys, true);
    for (int r = 1; r <= kCount; ++r) ASSERT_EQ(storeNew(h, {values[r], "1", "a"}), 1);
    for (int r = 1; r <= kCount; ++r) {
      if (!isDeleted(r)) continue;
      ASSERT_EQ(readRec(h, r, 1), 1);
      ASSERT_EQ(dbRecDeleteToggle(h), 1);
      ASSERT_EQ(dbRecRelease(h), 1);
    }
    if (keyed == 2) {
      ASSERT_NO_FATAL_FAILURE(convertToKit("delkit"));
      ASSERT_EQ(h->fileState->recCount, kCount);
      ASSERT_EQ(dbRecIsLive(h, 66), 0);
    }
    viewOver(h);
    // Another user of an own file holds a sharer slot; a kit file is the kit's.
    for (int others = 0; others < (keyed == 2 ? 1 : 2); ++others) {
      const int fd = others ? otherUser(h->fileState->dataFile.path) : -1;
      if (others) {
        ASSERT_GE(fd, 0);
      }
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.n) + (keyed == 1 ? " keyed" : keyed == 2 ? " kit copy" : "") +
                     (others ? " shared" : " alone"));
        dbqReset(&dbQuery);
        crit(kN, c.n);
        EXPECT_EQ(run(), 1) << msgLastError;
        std::vector<int32_t> got = hits();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, wanted(c, false));
        EXPECT_EQ(dbqLastRun.passed, static_cast<int32_t>(got.size()));
        if (keyed == 1 && std::string(c.n) == "40..61") {
          EXPECT_GT(dbqLastRun.byKey, 0);  // the key alone led it
        }
        dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
      }
      // A statistic counts the live records only.
      dbqReset(&dbQuery);
      crit(kN, "< 10");
      crit(kM, "viewsum");
      EXPECT_EQ(run(), 1) << msgLastError;
      ASSERT_EQ(dbqLastNStats, 1);
      EXPECT_EQ(dbqLastStats[0].count, static_cast<int32_t>(wanted(cases[0], false).size()));
      EXPECT_EQ(dbqLastStats[0].sum, static_cast<double>(wanted(cases[0], false).size()));
      if (fd >= 0) ::close(fd);
      dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    }
    // The deleting query takes the live records; again, it finds none.
    dbqReset(&dbQuery);
    crit(kN, "< 10");
    criteria("then delete");
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(dbqLastRun.passed, static_cast<int32_t>(wanted(cases[0], false).size()));
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(dbqLastRun.passed, 0);
    EXPECT_EQ(dbqLastRun.changed, 0);
    EXPECT_EQ(msgBox.number, DBQ_NONE_PASSED);
    // The restoring query takes the deleted records of its range too.
    dbqReset(&dbQuery);
    crit(kN, "40..61");
    criteria("then restore");
    EXPECT_EQ(run(), 1) << msgLastError;
    const std::vector<int32_t> all = wanted(cases[1], true);
    EXPECT_EQ(dbqLastRun.passed, static_cast<int32_t>(all.size()));
    EXPECT_EQ(dbqLastRun.changed, static_cast<int32_t>(all.size()));
    for (int32_t r : all) EXPECT_EQ(dbRecIsLive(h, r), 1) << r;
    EXPECT_EQ(dbRecIsLive(h, 66), 0);
    dbqReset(&dbQuery);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  }
}

TEST_F(QueryRun, RecordNumberRangesReadOnlyTheirRecordsAndNeverWrap) {
  build(20, false);
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    std::vector<int32_t> read;
  } cases[] = {
      {"recno > 5 and recno <= 8", cat({{174}, num(5), {OP_GT, 174}, num(8), {OP_LE, OP_AND, 0}}), {6, 7, 8}},
      {"recno < 5.5", cat({{174}, num(5.5), {OP_LT, 0}}), span(1, 5)},
      {"recno >= 18.2", cat({{174}, num(18.2), {OP_GE, 0}}), {19, 20}},
      {"recno <= 1e12", cat({{174}, num(1e12), {OP_LE, 0}}), span(1, 20)},
      {"recno > 1e12", cat({{174}, num(1e12), {OP_GT, 0}}), {}},
      {"recno > -1e12 and recno < 3", cat({{174}, num(-1e12), {OP_GT, 174}, num(3), {OP_LT, OP_AND, 0}}), {1, 2}},
      {"3 >= recno", cat({num(3), {174, OP_GE, 0}}), {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    condCode(c.code);
    run();

    EXPECT_EQ(read(), c.read);
    EXPECT_EQ(hits(), c.read);
  }
}

TEST_F(QueryRun, AnEmptyFileOrContradictoryCriteriaReadNothing) {
  build(0);
  crit(kN, "> 5");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBQ_NO_RECORD));
  EXPECT_TRUE(read().empty());
  dbqReset(&dbQuery);
  build(100);
  crit(kN, "> 5 and < 5");
  msgLastError[0] = 0;
  run();
  EXPECT_TRUE(read().empty());
  EXPECT_EQ(dbqLastRun.passed, 0);
  EXPECT_EQ(msgBox.number, DBQ_NONE_PASSED);
  EXPECT_EQ(std::string(msgLastError), "");
}

TEST_F(QueryRun, ADescendingKeyReadsItsRangesFromTheTopDown) {
  build(100, true, true);
  crit(kN, "< 3 or = 10 or > 97");
  run();
  EXPECT_EQ(read(), (std::vector<int32_t>{100, 99, 98, 10, 2, 1}));
}

TEST_F(QueryRun, SetUpFailuresReadNoRecord) {
  build(10);
  // Nothing to do: silent.
  msgLastError[0] = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(dbqLastRun.planned, 0);
  EXPECT_EQ(std::string(msgLastError), "");
  // A delete mark in one field's criterion, a restore mark in another's.
  crit(kN, "<- delete");
  crit(kM, "<- restore");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(calcLastError, 4);
  EXPECT_EQ(std::string(msgLastError), text(DBQ_BOTH_MARKS));
  EXPECT_TRUE(read().empty());
  dbqReset(&dbQuery);
  // Both marks in the action list.
  criteria("then delete, restore");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBQ_BOTH_MARKS));
  EXPECT_TRUE(read().empty());
}

TEST_F(QueryRun, StatisticsNamedTwiceAccumulateOnce) {
  build(10);
  crit(kN, "> 6");
  crit(kM, "viewsum");
  crit(kM, "viewsum");
  crit(kN, "viewsum");
  EXPECT_EQ(run(), 1) << dbqLastRun.read << " " << dbqLastRun.passed << " " << dbqLastRun.scanResult << " " << msgLastError;
  ASSERT_EQ(dbqLastNStats, 2);
  EXPECT_EQ(dbqLastStats[0].count + dbqLastStats[1].count, 8);
  for (int i = 0; i < 2; ++i) {
    if (dbqLastStats[i].item == kN) {
      EXPECT_EQ(dbqLastStats[i].sum, 7 + 8 + 9 + 10);
    }
  }
}

TEST_F(QueryRun, AssignmentsCountEveryFieldAndMarksTakeTheirOwnKind) {
  build(20);
  crit(kN, "> 10");
  criteria("then m = 1, m = [n] + 1, t = \"z\"");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(dbqLastRun.passed, 10);
  EXPECT_EQ(dbqLastRun.changed, 30);
  EXPECT_EQ(field(15, kM), 16.0);  // the list holds the text's reverse; its reverse runs
  // Delete, then delete again: the deleted records are no longer taken.
  dbqReset(&dbQuery);
  crit(kN, "<= 3");
  criteria("then delete");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(dbqLastRun.changed, 3);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(dbqLastRun.passed, 0);
  EXPECT_EQ(dbqLastRun.changed, 0);
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(dbRecIsLive(h, r), r <= 3 ? 0 : 1) << r;
  // A restore mark with an assignment on either side: both happen.
  for (const char* actions : {"then restore, m = 7", "then m = 7, restore"}) {
    SCOPED_TRACE(actions);
    dbqReset(&dbQuery);
    crit(kN, "<= 2");
    criteria(actions);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(dbqLastRun.changed, 4);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(dbRecIsLive(h, r), r <= 2 ? 1 : 0) << r;
    EXPECT_EQ(field(1, kM), 7.0);
    EXPECT_EQ(field(2, kM), 7.0);
    EXPECT_EQ(field(3, kM), 0.0);
  }
}

TEST_F(QueryRun, ACriterionThatFailsToEvaluateExcludesItsRecordSilently) {
  build(10);
  const int saved = calcDivZeroError;
  calcDivZeroError = 1;
  criteria("1 / ([n] - 5) > 0");
  msgLastError[0] = 0;
  EXPECT_EQ(run(), 1);
  calcDivZeroError = saved;
  EXPECT_EQ(hits(), span(6, 10));
  EXPECT_EQ(std::string(msgLastError), "");
}

// ---- Precalculation

TEST_F(QueryRun, PrecalculationTurnsComparisonsIntoGroups) {
  build(5);
  struct Case {
    int item;
    const char* text;  // a field criterion; "!" first: the query's condition
    std::string groups;
  } cases[] = {
      {kN, "> 10", "1:0 [>10,-]"},
      {kN, "<> 10", "1:0 [-,<10] [>10,-]"},
      {kM, "> 10", "4:1 [>10,-]"},
      {kN, ">= 2 and < 4", "1:0 [>=2,<4]"},
      {kN, "2..4", "1:0 [>=2,<=4]"},
      {kM, "2..4", "4:1 [>=2,<=4]"},
      {kN, "!10 < [n]", "1:0 [>10,-]"},
      {kN, "![n] > 10", "1:0 [>10,-]"},
      {kN, "![n] > [m]", ""},
      {kN, "![n] > 2 * 3", "1:0 [>6,-]"},
      {kT, "= \"b\"", "4:2 [='b',='b']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DbCritNode* node = nullptr;
    DbFieldCrit* fc = nullptr;
    DbQuery q{};
    if (c.text[0] == '!') {
      ASSERT_EQ(dbqParse(&q, c.text + 1), 1);
      node = q.dq_cond;
    } else {
      fc = dbqParseField(c.text, c.item);
      ASSERT_NE(fc, nullptr);
      node = fc->fc_nodes;
    }
    dbCurItem = static_cast<int16_t>(c.item);
    uint8_t* out = nullptr;
    uint32_t len = 0;
    DbRangeGroup* g = nullptr;
    ASSERT_EQ(dbqPrecalc(node->cn_code, node->cn_len, &out, &len, &g), 1);
    dbCurItem = -1;
    EXPECT_EQ(groupsText(g), c.groups);
    if (std::string(c.text).find("2 * 3") != std::string::npos) {
      // The constant part is one literal now.
      bool folded = false;
      for (uint32_t i = 0; i + 9 <= len; ++i)
        if (out[i] == OP_NUM && memGetDouble(out + i + 1) == 6.0) folded = true;
      EXPECT_TRUE(folded);
    }
    dbqGroupsFree(&g);
    memFree(&out);
    dbqFreeRun();  // the compiled reference lists of the walk
    dbqFieldsFree(&fc);
    dbqReset(&q);
  }
}

TEST_F(QueryRun, PrecalculationRefusesWhatACriterionMayNotHold) {
  build(5);
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    int message;
  } cases[] = {
      {"assignment", {OP_ASSIGN, 0}, DBQ_NO_ASSIGN},
      {"bracketed name", {OP_FIELD, '[', 'z', 'z', ']', 0, 0}, DBQ_NO_FIELD_BR},
      {"plain name", {OP_FIELD, 'z', 'z', 0, 0}, DBQ_NO_NAME_PLAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    msgLastError[0] = 0;
    uint8_t* out = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(dbqPrecalc(c.code.data(), c.code.size(), &out, &len, nullptr), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(std::string(msgLastError), text(c.message).substr(0, sizeof msgLastError - 1));
  }
  // A code that would pass the room of 4096 bytes: refused, nothing written past.
  std::vector<uint8_t> big = {OP_ITEM251};
  for (int i = 0; i < 420; ++i) {
    const auto n = num(i + 1);
    big.insert(big.end(), n.begin(), n.end());
    big.push_back(OP_ADD);
  }
  big.push_back(0);
  // (constants added to the field fold no further: each sum depends on the record)
  msgLastError[0] = 0;
  uint8_t* out = nullptr;
  uint32_t len = 0;
  dbCurItem = kN;
  EXPECT_EQ(dbqPrecalc(big.data(), big.size(), &out, &len, nullptr), 0);
  dbCurItem = -1;
  EXPECT_EQ(std::string(msgLastError), text(DBQ_STACK_FULL));
}

TEST_F(QueryRun, AFailedCopyInAnAndNeverPassesFewerRecords) {
  build(5);
  // Text ranges of t: "a" and "b" AND "b": the copy that fails keeps the wider.
  for (int failAt = 0; failAt < 4; ++failAt) {
    SCOPED_TRACE(failAt);
    DbRangeBound a{}, b{};
    DbRangeGroup* x = dbqGroupNew(RG_KEY, kT, kT);
    DbRangeGroup* y = dbqGroupNew(RG_KEY, kT, kT);
    x->rg_ranges = dbqRangeNew();
    y->rg_ranges = dbqRangeNew();
    a.rb_type = b.rb_type = 1;
    a.rb_text = const_cast<char*>("a");
    b.rb_text = const_cast<char*>("b");
    a.rb_len = b.rb_len = 1;
    a.rb_ops = 6;
    b.rb_ops = 2;
    dbqBoundCopy(&a, &x->rg_ranges->kr_low);  // >= "a", open above
    dbqBoundCopy(&b, &y->rg_ranges->kr_low);  // = "b"
    dbqBoundCopy(&b, &y->rg_ranges->kr_high);
    dbqCopyFailAfter = failAt;
    DbRangeGroup* list = x;
    dbqRangeMerge(&list, y, 1);
    dbqCopyFailAfter = -1;
    const std::string got = groupsText(list);
    EXPECT_TRUE(got == "1:2 [='b',='b']" || got == "1:2 [>='a',-]") << got;
    dbqGroupsFree(&list);
  }
}

}  // namespace qrun_test

namespace qrun_test {

// ---- Against SQLite: generated criteria over x (a number, keyed or not),
// y (a number without key) and z (a one-case text), on 2,000 records; x and
// y are empty (NULL to SQLite) in one record of ten each.

struct Pred {
  std::string ours, sql;
};

Pred genPred(std::mt19937& rng, int depth) {
  const unsigned pick = rng() % (depth > 0 ? 7u : 5u);
  auto numOp = [&](const char* field, int span) {
    static const char* ops[] = {"<", "<=", ">", ">=", "=", "<>"};
    const char* op = ops[rng() % 6];
    const int v = static_cast<int>(rng() % static_cast<unsigned>(span));
    // "<>" takes the empty values in, as SQLite's IS NOT does NULL.
    const std::string sqlOp = std::string(op) == "<>" ? "IS NOT" : op;
    const char* ourField = field[0] == 'x' ? "n" : "m";
    return Pred{std::string("[") + ourField + "] " + op + " " + std::to_string(v),
                std::string(field) + " " + sqlOp + " " + std::to_string(v)};
  };
  switch (pick) {
    case 0:
    case 1: return numOp("x", 2100);
    case 2: return numOp("y", 100);
    case 3: {
      const std::string t = std::string("a") + static_cast<char>('a' + rng() % 10);
      return {"[t] = \"" + t + "\"", "z = '" + t + "'"};
    }
    case 4: {
      const int lo = static_cast<int>(rng() % 2000), hi = lo + static_cast<int>(rng() % 300);
      return {"[n] >= " + std::to_string(lo) + " and [n] <= " + std::to_string(hi),
              "(x >= " + std::to_string(lo) + " AND x <= " + std::to_string(hi) + ")"};
    }
    default: {
      const Pred a = genPred(rng, depth - 1), b = genPred(rng, depth - 1);
      const bool both = pick == 5;
      return {"(" + a.ours + ") " + (both ? "and" : "or") + " (" + b.ours + ")",
              "(" + a.sql + ") " + (both ? "AND" : "OR") + " (" + b.sql + ")"};
    }
  }
}

TEST_F(QueryRun, GeneratedCriteriaSelectWhatSqliteSelects) {
  constexpr int kRecords = 2000, kQueries = 40;
  std::mt19937 rng(76);
  std::vector<int> xs(kRecords), ys(kRecords);
  std::vector<std::string> zs(kRecords);
  for (int i = 0; i < kRecords; ++i) xs[i] = i * 1 + 1;
  std::shuffle(xs.begin(), xs.end(), rng);
  for (int i = 0; i < kRecords; ++i) {
    ys[i] = static_cast<int>(rng() % 100);
    zs[i] = std::string("a") + static_cast<char>('a' + rng() % 10);
  }
  std::vector<bool> xEmpty(kRecords), yEmpty(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    xEmpty[i] = rng() % 10 == 0;
    yEmpty[i] = rng() % 10 == 0;
  }
  std::vector<Pred> preds;
  for (int q = 0; q < kQueries; ++q) preds.push_back(genPred(rng, 2));
  // SQLite's answers: one line of rowids per predicate.
  const std::string script = path("oracle.py");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "import sqlite3\nc = sqlite3.connect(':memory:')\n");
    std::fprintf(f, "c.execute('CREATE TABLE t(x INTEGER, y INTEGER, z TEXT)')\nrows = [\n");
    for (int i = 0; i < kRecords; ++i)
      std::fprintf(f, "(%d, %s, %s, '%s'),\n", i + 1, xEmpty[i] ? "None" : std::to_string(xs[i]).c_str(),
                   yEmpty[i] ? "None" : std::to_string(ys[i]).c_str(), zs[i].c_str());
    std::fprintf(f, "]\nc.executemany('INSERT INTO t(rowid, x, y, z) VALUES (?, ?, ?, ?)', rows)\n");
    for (const Pred& p : preds)
      std::fprintf(f, "print(' '.join(str(r[0]) for r in c.execute(\"SELECT rowid FROM t WHERE %s ORDER BY rowid\")))\n",
                   p.sql.c_str());
    std::fclose(f);
  }
  FILE* p = popen(("python3 " + script).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::vector<int32_t>> expected;
  char line[65536];
  while (std::fgets(line, sizeof line, p)) {
    std::vector<int32_t> ids;
    for (char* s = std::strtok(line, " \n"); s; s = std::strtok(nullptr, " \n")) ids.push_back(std::atoi(s));
    expected.push_back(ids);
  }
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(expected.size(), preds.size());
  // Unkeyed, keyed, and a kit copy of the keyed file (its key with it).
  for (int keyed = 0; keyed < 3; ++keyed) {
    std::vector<std::vector<std::pair<int, int>>> keys;
    if (keyed) keys.push_back({{0, 8}});
    h = keyed ? keyedFile("oraclek", keys, true) : keyedFile("oraclen", keys);
    for (int i = 0; i < kRecords; ++i)
      ASSERT_EQ(storeNew(h, {xEmpty[i] ? "" : std::to_string(xs[i]), yEmpty[i] ? "" : std::to_string(ys[i]), zs[i]}), 1);
    if (keyed == 2) {
      // The kit copy of a keyed own file, converted as the menu converts it.
      ASSERT_NO_FATAL_FAILURE(convertToKit("oraclekit"));
      ASSERT_EQ(h->fileState->recCount, kRecords);
      ASSERT_NE(h->keyDefs, nullptr);
    }
    viewOver(h);
    for (size_t q = 0; q < preds.size(); ++q) {
      SCOPED_TRACE(preds[q].ours + (keyed == 1 ? " (keyed)" : keyed == 2 ? " (kit copy)" : ""));
      dbqReset(&dbQuery);
      criteria(preds[q].ours.c_str());
      run();
      std::vector<int32_t> got = hits();
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected[q]);
      std::vector<int32_t> r = read();
      std::sort(r.begin(), r.end());
      EXPECT_EQ(std::adjacent_find(r.begin(), r.end()), r.end()) << "a record was read twice";
    }
  }
}


// ---- Empty values against SQLite's NULLs: 2,000 records whose amount (n,
// keyed or not) is empty in 53 and whose city (t) is empty in 84, stored or
// imported from a comma file. A quick query typed into the amount's item
// selects what SQLite selects with NULL in the empty places, keyed and
// unkeyed alike.

TEST_F(QueryRun, EmptyAmountsSelectAsSqliteNullsKeyedOrNot) {
  constexpr int kRecords = 2000;
  std::mt19937 rng(157);
  std::vector<std::string> amounts(kRecords), cities(kRecords);
  std::vector<int> order(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    order[i] = i;
    amounts[i] = std::to_string(static_cast<int>(rng() % 60) - 20);
    cities[i] = std::string("c") + static_cast<char>('a' + rng() % 20);
  }
  std::shuffle(order.begin(), order.end(), rng);
  for (int i = 0; i < 53; ++i) amounts[order[i]].clear();
  std::shuffle(order.begin(), order.end(), rng);
  for (int i = 0; i < 84; ++i) cities[order[i]].clear();
  struct Case {
    int item;
    const char* ours;
    const char* sql;
  } cases[] = {
      {kN, "< 10", "amount < 10"},
      {kN, "<= 10", "amount <= 10"},
      {kN, "> 10", "amount > 10"},
      {kN, "0..10", "amount BETWEEN 0 AND 10"},
      {kN, ">= 0 and <= 10", "amount >= 0 AND amount <= 10"},
      {kN, "= 0", "amount = 0"},
      {kN, "<> 5", "amount IS NOT 5"},
      {kN, "< 0 or > 30", "amount < 0 OR amount > 30"},
      {kN, "=", "amount IS NULL"},
      {kN, "<>", "amount IS NOT NULL"},
      {kT, "=", "city IS NULL"},
      {kT, "<>", "city IS NOT NULL"},
  };
  const std::string script = path("nulls.py");
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "import sqlite3\nc = sqlite3.connect(':memory:')\n");
    std::fprintf(f, "c.execute('CREATE TABLE t(amount INTEGER, city TEXT)')\nrows = [\n");
    for (int i = 0; i < kRecords; ++i)
      std::fprintf(f, "(%d, %s, %s),\n", i + 1, amounts[i].empty() ? "None" : amounts[i].c_str(),
                   cities[i].empty() ? "None" : ("'" + cities[i] + "'").c_str());
    std::fprintf(f, "]\nc.executemany('INSERT INTO t(rowid, amount, city) VALUES (?, ?, ?)', rows)\n");
    for (const Case& q : cases)
      std::fprintf(f, "print(' '.join(str(r[0]) for r in c.execute('SELECT rowid FROM t WHERE %s ORDER BY rowid')))\n",
                   q.sql);
    std::fclose(f);
  }
  FILE* p = popen(("python3 " + script).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::vector<int32_t>> expected;
  char line[65536];
  while (std::fgets(line, sizeof line, p)) {
    std::vector<int32_t> ids;
    for (char* s = std::strtok(line, " \n"); s; s = std::strtok(nullptr, " \n")) ids.push_back(std::atoi(s));
    expected.push_back(ids);
  }
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(expected.size(), std::size(cases));
  EXPECT_EQ(expected[8].size(), 53u);
  EXPECT_EQ(expected[10].size(), 84u);
  // The records come in as a comma file (empty amounts as nothing between
  // the commas, as an outside program writes them) or are stored directly.
  const std::string csv = path("nulls.csv");
  {
    FILE* f = std::fopen(csv.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < kRecords; ++i) std::fprintf(f, "%s,0,%s\r\n", amounts[i].c_str(), cities[i].c_str());
    std::fclose(f);
  }
  for (int pass = 0; pass < 4; ++pass) {
    const bool keyed = pass & 1, imported = pass & 2;
    std::vector<std::vector<std::pair<int, int>>> keys;
    if (keyed) keys.push_back({{kN, 8}});
    h = keyedFile(keyed ? "nullk" : "nulln", keys, true);
    for (int i = 0; i < kRecords && !imported; ++i) ASSERT_EQ(storeNew(h, {amounts[i], "0", cities[i]}), 1);
    viewOver(h);
    if (imported) {
      // IMPORT COMMA of the file into n, m and t.
      std::vector<uint8_t> code = {0};
      for (const std::string& t : {csv, std::string("[n;m;t]")}) {
        const size_t n = t.size() + 5;
        code.insert(code.end(), {CP_EXPR, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8), 0x14});
        code.insert(code.end(), t.begin(), t.end());
        code.insert(code.end(), {0, 0});
      }
      code.push_back(0);
      cmdCursor = code.data();
      ASSERT_EQ(dbImport(30), 1) << msgLastText;
      cmdCursor = nullptr;
      ASSERT_EQ(h->fileState->recCount, kRecords);
      dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    }
    for (size_t q = 0; q < std::size(cases); ++q) {
      SCOPED_TRACE(std::string(cases[q].ours) + (cases[q].item == kT ? " (city)" : "") + (keyed ? " (keyed)" : "") +
                   (imported ? " (imported)" : ""));
      dbqReset(&dbQuery);
      crit(cases[q].item, cases[q].ours);
      EXPECT_EQ(run(), 1) << msgLastError;
      std::vector<int32_t> got = hits();
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected[q]);
    }
  }
}


// ---- Planner: key choice by timed reads and probes

// A fake key estimator: low bounds at 0, high bounds at the set thousandths.
int32_t fakeHigh = 0;
int32_t fakeEstimate(DbRangeGroup*, const DbRangeBound* b, int isHigh) {
  if (b->rb_ops & OP_HIGHINF) return 1000;
  return isHigh ? fakeHigh : 0;
}
int stepsCounted = 0;
int countingStep(DbView* view) {
  ++stepsCounted;
  return dbRecSkipSync(view, 1, 0, 0);
}

TEST_F(QueryRun, SmallFilesAreReadWholeAndTheSequentialTimingNeedsACompetingKey) {
  struct Case {
    int records;
    const char* criterion;
    int steps;      // sequential reads timed
    bool keyPlan;
  } cases[] = {
      {50, "> 45", 0, false},   // 3 candidates: below 72 records the key is not used
      {100, "> 95", 24, true},  // large enough: 24 timed reads, then the key wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    build(c.records);
    stepsCounted = 0;
    dbqPlanStep = countingStep;
    crit(kN, c.criterion);
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(stepsCounted, c.steps);
    EXPECT_EQ(dbqSmallFile, c.keyPlan ? 0 : 1);
    EXPECT_EQ(hits(), span(c.records - 4, c.records));
    EXPECT_EQ(read(), c.keyPlan ? span(c.records - 4, c.records) : span(1, c.records));
    dbqReset(&dbQuery);
  }
}

TEST_F(QueryRun, AKeyGroupMustCostLessThanTheWholeFile) {
  build(100);
  // With the clock standing still every read costs 1: a key group costs 3.75
  // per thousandth of the file, the whole file 1000.
  dbqKeyEstimator = fakeEstimate;
  for (int32_t high : {266, 267}) {
    SCOPED_TRACE(high);
    fakeHigh = high;
    DbRangeGroup* groups = group({{">5", "<50"}}, RG_KEY, kN);
    DbRangeGroup* unusable = nullptr;
    DbRangeGroup* plan = dbqChoosePlan(&groups, &unusable);
    EXPECT_EQ(unusable, nullptr);
    if (high == 266) {
      ASSERT_NE(plan, nullptr);
      EXPECT_DOUBLE_EQ(plan->rg_cost, 997.5);
      EXPECT_EQ(groups, nullptr);
    } else {
      EXPECT_EQ(plan, nullptr);
      ASSERT_NE(groups, nullptr);
      EXPECT_DOUBLE_EQ(groups->rg_cost, 1001.25);
    }
    dbqGroupsFree(&plan);
    dbqGroupsFree(&groups);
  }
}

TEST_F(QueryRun, ThePlannerKeepsTheFirstOfEqualGroupsAndRespectsOrdersAndAssignments) {
  h = keyedFile("two", {{{kN, 8}}, {{kM, 8}, {kN, 8}}});
  ASSERT_NE(h, nullptr);
  for (int i = 1; i <= 100; ++i) ASSERT_EQ(storeNew(h, {std::to_string(i), std::to_string(i % 7), "a"}), 1);
  viewOver(h);
  dbqKeyEstimator = fakeEstimate;
  fakeHigh = 100;
  auto twoGroups = [] {
    DbRangeGroup* g = group({{">5", "<50"}}, RG_KEY, kN);
    g->rg_next = group({{">=0", "<3"}}, RG_KEY, kM);
    return g;
  };
  auto plan = [&](std::string* unusable) {
    DbRangeGroup* groups = twoGroups();
    DbRangeGroup* rest = nullptr;
    DbRangeGroup* p = dbqChoosePlan(&groups, &rest);
    const int field = p ? p->rg_fieldno : -1;
    *unusable = groupsText(rest);
    dbqGroupsFree(&p);
    dbqGroupsFree(&groups);
    dbqGroupsFree(&rest);
    return field;
  };
  std::string unusable;
  // Equal costs: the first group is the plan.
  EXPECT_EQ(plan(&unusable), kN);
  EXPECT_EQ(unusable, "");
  // Ordered by m's key: the view goes back to natural order first.
  dbOrderSet(v, DB_ORDER_KEY, kM, nullptr);
  EXPECT_EQ(plan(&unusable), kN);
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_NATURAL);
  // Keeping the order by m: n's group cannot lead.
  dbOrderSet(v, DB_ORDER_KEY, kM, nullptr);
  dbqKeepOrder = 1;
  EXPECT_EQ(plan(&unusable), kM);
  EXPECT_EQ(unusable, "4:0 [>5,<50]");
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  dbqKeepOrder = 0;
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  // An assignment to m, the second segment of no key but the first of its
  // own: m's group cannot lead; one to n (second segment of m's key) takes both.
  for (int assigned : {kM, kN}) {
    DbqTestNode a{};
    a.tn_item = static_cast<int16_t>(assigned);
    dbqRunState.qr_assign = &a;
    const int chosen = plan(&unusable);
    dbqRunState.qr_assign = nullptr;
    if (assigned == kM) {
      EXPECT_EQ(chosen, kN);
      EXPECT_EQ(unusable, "4:1 [>=0,<3]");
    } else {
      EXPECT_EQ(chosen, -1);
      EXPECT_EQ(unusable, "4:0 [>5,<50] | 4:1 [>=0,<3]");
    }
  }
}

TEST_F(QueryRun, ProbeBudgetsAndRecordNumberEstimates) {
  build(100);
  std::vector<std::pair<std::string, std::string>> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({">=" + std::to_string(i * 10), "<" + std::to_string(i * 10 + 5)});
  DbRangeGroup* g = group(ten, RG_RECPOS);
  dbqGroupCost(g, [](DbRangeGroup* gr, const DbRangeBound* b, int) { return dbqProbeRecno(gr, b); });
  EXPECT_EQ(dbqProbeBudget, 3);
  EXPECT_EQ(dbqProbeCount, 20);
  // Each range covers 5 of 100 records: 50 thousandths, ten times.
  EXPECT_EQ(g->rg_permille, 500);
  EXPECT_DOUBLE_EQ(g->rg_cost, 500.0);
  dbqGroupsFree(&g);
  // Far bounds neither wrap nor pass the file.
  DbRangeGroup* far = group({{">=1e12", "-"}, {"-", "<-5"}}, RG_RECPOS);
  dbqGroupCost(far, [](DbRangeGroup* gr, const DbRangeBound* b, int) { return dbqProbeRecno(gr, b); });
  EXPECT_EQ(far->rg_permille, 0);
  dbqGroupsFree(&far);
  // Timed probes: every sampled read takes 40 ms, above three sequential
  // reads (1 hundredth each), so the probes' average decides the cost.
  dbqPlanGo = [](DbView* view, int32_t p) {
    TestClock::advance(40);
    return dbViewRecGoto(view, p, 0);
  };
  DbRangeGroup* k = cmp(">", 90, RG_KEY, kN);
  dbqGroupCost(k, dbqProbeKey);
  EXPECT_EQ(dbqProbeCount, 10);  // the found record and nine followers (the rest of the file)
  EXPECT_DOUBLE_EQ(k->rg_reccost, 4.0 * 1.25);
  EXPECT_GT(k->rg_permille, 50);
  EXPECT_LT(k->rg_permille, 150);
  dbqGroupsFree(&k);
}

TEST_F(QueryRun, ContradictionsOnAnyFieldReadNothingAndTheResidualKeepsResults) {
  build(100);
  crit(kM, "> 5 and < 3");
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(read().empty());
  EXPECT_TRUE(hits().empty());
  // A key plan on n with a criterion on m that cannot lead: the residual test
  // over m is built and the run selects what the criteria say.
  dbqReset(&dbQuery);
  criteria("[n] > 90 and [m] = 0");
  EXPECT_EQ(run(), 1) << msgLastError;
  EXPECT_EQ(hits(), span(91, 100));
  EXPECT_EQ(read(), span(91, 100));
}

// ---- Plan report

struct ReportSeen {
  static inline std::string title, text;
  static inline int shown = 0;
  static int view(const char* t, const char* body) {
    title = t;
    text = body;
    ++shown;
    return 1;
  }
};

void setReportVariable(double value) {
  const char* name = msgGetText(DBQ_RPT_VARIABLE, nullptr);
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(varSetGlobalText(name, "x"), 1);
  VarGlobalEntry* e = varFindGlobalTab(name);
  ASSERT_NE(e, nullptr);
  varCellRelease(&e->cell);
  e->cell = VarCell{};
  e->cell.u.num = value;
}

TEST_F(QueryRun, ThePlanReportListsWhatThePlannerChose) {
  build(100);
  dbqReportViewer = ReportSeen::view;
  ReportSeen::shown = 0;
  struct Case {
    double variable;
    const char* criterion;
    std::vector<int> lines;  // messages whose text the report holds
    const char* holds;       // a text the report holds
  } cases[] = {
      {0, "> 95", {}, ""},
      {1, "= 7", {DBQ_RPT_PLAN, DBQ_RPT_UNUSABLE}, "=  "},
  };
  for (const Case& c : cases) {
    setReportVariable(c.variable);
    ReportSeen::shown = 0;
    dbqReset(&dbQuery);
    crit(kN, c.criterion);
    crit(kT, "= \"b\"");
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(ReportSeen::shown, c.variable != 0 ? 1 : 0);
    if (!c.variable) continue;
    EXPECT_EQ(ReportSeen::title, msgGetText(DBQ_RPT_TITLE, nullptr));
    char seq[256];
    std::snprintf(seq, sizeof seq, msgGetText(DBQ_RPT_SEQ, nullptr), 24, "1.000000");
    EXPECT_NE(ReportSeen::text.find(seq), std::string::npos) << ReportSeen::text;
    for (int m : c.lines) EXPECT_NE(ReportSeen::text.find(msgGetText(m, nullptr)), std::string::npos) << m;
    EXPECT_NE(ReportSeen::text.find(c.holds), std::string::npos) << ReportSeen::text;
    // The equality range is one line.
    EXPECT_EQ(ReportSeen::text.find("<= "), std::string::npos);
    EXPECT_EQ(hits(), std::vector<int32_t>{7});
  }
  // A small file: the two lines and only unusable groups.
  build(20);
  dbqReset(&dbQuery);
  crit(kN, "> 5");
  ReportSeen::shown = 0;
  EXPECT_EQ(run(), 1);
  ASSERT_EQ(ReportSeen::shown, 1);
  EXPECT_EQ(ReportSeen::text.rfind(std::string(msgGetText(DBQ_RPT_SMALL1, nullptr)) + "~" +
                                       msgGetText(DBQ_RPT_SMALL2, nullptr) + "~" +
                                       msgGetText(DBQ_RPT_UNUSABLE, nullptr) + "~",
                                   0),
            0u)
      << ReportSeen::text;
  EXPECT_EQ(ReportSeen::text.find(msgGetText(DBQ_RPT_PLAN, nullptr)), std::string::npos);
  // A report reaching its room is not shown.
  dbqReportSwitch = 1;
  dbqReportStart();
  ReportSeen::shown = 0;
  std::string line(200, 'x');
  for (int i = 0; i < 40; ++i) dbqReportLine(line.c_str());
  EXPECT_EQ(dbqReportSwitch, 0);
  EXPECT_LT(std::strlen(dbqReportText), static_cast<size_t>(DBQ_REPORT_ROOM));
  dbqReportShow();
  EXPECT_EQ(ReportSeen::shown, 0);
  varFreeAll();
}

// ---- Selection output

std::vector<uint8_t> fileBytes(const std::string& name) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}

TEST_F(QueryRun, ASelectingQueryMakesANumberedSelectionTheViewShows) {
  build(200);
  dbqKeepSelection = 0;
  std::snprintf(dbqDefaultName, sizeof dbqDefaultName, "%s", "quick");
  std::snprintf(dbqResultRules[0], sizeof dbqResultRules[0], "%s", "=idx");
  const char* names[] = {"quick.idx", "quick1.idx", "quick2.idx"};
  for (int runNo = 0; runNo < 3; ++runNo) {
    SCOPED_TRACE(runNo);
    dbqReset(&dbQuery);
    crit(kN, "> 88");  // 112 records: the first block is full
    EXPECT_EQ(run(), 1) << msgLastError;
    const std::vector<uint8_t> b = fileBytes(path(names[runNo]));
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(memGetLong(b.data()), 112);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 19), "querynow");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4)), std::string("nums1").substr(0, 14));
    for (int i = 0; i < 112; ++i) EXPECT_EQ(memGetLong(b.data() + 64 + 4 * i), 89 + i);
    EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
    EXPECT_EQ(v->vw_order.count, 112);
    EXPECT_STREQ(v->vw_order.selName, std::string(names[runNo]).substr(0, std::strlen(names[runNo]) - 4).c_str());
  }
  // Nothing passes: no file, the view as it was.
  dbqReset(&dbQuery);
  crit(kN, "> 1000");
  run();
  EXPECT_TRUE(fileBytes(path("quick3.idx")).empty());
  EXPECT_STREQ(v->vw_order.selName, "quick2");
  // A narrow range of the key goes into its selection from the key alone.
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  dbqReset(&dbQuery);
  crit(kN, "> 190");
  EXPECT_EQ(run(), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.byKey, 10);
  const std::vector<uint8_t> b = fileBytes(path("quick3.idx"));
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(memGetLong(b.data()), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(memGetLong(b.data() + 64 + 4 * i), 191 + i);
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  EXPECT_EQ(v->vw_order.count, 10);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  // The next name goes on after the last one made, even where an earlier
  // number is free again; the unnumbered name is still taken first.
  std::remove(path("quick1.idx").c_str());
  for (const char* want : {"quick4", "quick5", "quick"}) {
    if (std::strcmp(want, "quick") == 0) std::remove(path("quick.idx").c_str());
    dbqReset(&dbQuery);
    crit(kN, "> 190");
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_STREQ(v->vw_order.selName, want);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  }
  EXPECT_TRUE(fileBytes(path("quick1.idx")).empty());
}

// ---- Summary

TEST_F(QueryRun, TheSummaryCountsAndItsStatisticsMatchDatamash) {
  build(30);
  for (int r = 1; r <= 30; ++r) {
    ASSERT_EQ(readRec(h, r, 1), 1);
    const double m = (r * 37 % 23) * 1.25 - 3;
    std::memcpy(h->curBuf->data + h->fields[kM].offset, &m, 8);
    ASSERT_EQ(dbRecWrite(h, 0), 1);
  }
  dbRecRefresh(v, 0);
  struct Case {
    const char* n;
    const char* m;
    std::vector<std::string> lines;
  } cases[] = {
      {"= 3", "", {"30 records in the order looked at", "1 record selected"}},
      {"> 25", "", {"30 records in the order looked at", "5 records selected"}},
  };
  for (const Case& c : cases) {
    dbqReset(&dbQuery);
    crit(kN, c.n);
    dbqKeepSelection = 1;
    EXPECT_EQ(run(), 1);
    for (const std::string& l : c.lines) EXPECT_NE(std::string(dbqSummaryText).find(l), std::string::npos) << dbqSummaryText;
    // The same report is kept in QResult.txt in the temporary folder.
    char dir[FILE_PATH_MAX];
    ASSERT_EQ(fileTempDir(dir, sizeof dir), 1);
    std::string kept;
    if (FILE* q = std::fopen((std::string(dir) + "QResult.txt").c_str(), "rb")) {
      char b[4096];
      size_t got;
      while ((got = std::fread(b, 1, sizeof b, q)) > 0) kept.append(b, got);
      std::fclose(q);
    }
    EXPECT_NE(kept.find(c.lines[1]), std::string::npos) << kept;
  }
  // The same report again leaves the file as it is; another one, or a file
  // changed meanwhile, is replaced by a new file (never written through).
  {
    char dir[FILE_PATH_MAX];
    ASSERT_EQ(fileTempDir(dir, sizeof dir), 1);
    const std::string kept = std::string(dir) + "QResult.txt";
    auto fileText = [](const std::string& name) {
      const std::vector<uint8_t> b = fileBytes(name);
      return std::string(b.begin(), b.end());
    };
    auto inode = [&] {
      struct stat st{};
      return stat(kept.c_str(), &st) == 0 ? static_cast<long>(st.st_ino) : -1L;
    };
    const long before = inode();
    ASSERT_GT(before, 0);
    const std::string text = fileText(kept);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(fileText(kept), text);
    if (FILE* f = std::fopen(kept.c_str(), "r+b")) {
      std::fputc('#', f);
      std::fclose(f);
    }
    EXPECT_EQ(run(), 1);
    EXPECT_NE(inode(), before);
    EXPECT_EQ(fileText(kept), text);
    dbqReset(&dbQuery);
    crit(kN, "> 26");
    EXPECT_EQ(run(), 1);
    EXPECT_NE(fileText(kept).find("4 records selected"), std::string::npos) << fileText(kept);
  }
  // Statistics of m over the records with n > 10, against datamash.
  dbqReset(&dbQuery);
  crit(kN, "> 10");
  crit(kM, "viewsum, viewmin, viewmax, viewavg, viewstdev, viewstdevp, viewvar, viewcount");
  if (!dbQuery.dq_fields->fc_next->fc_nodes) GTEST_SKIP() << "statistics keywords are not known";
  EXPECT_EQ(run(), 1) << msgLastError;
  std::string values;
  for (int r = 11; r <= 30; ++r) values += std::to_string((r * 37 % 23) * 1.25 - 3) + "\n";
  FILE* f = std::fopen(path("m.txt").c_str(), "w");
  std::fputs(values.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("datamash -R 6 sum 1 min 1 max 1 mean 1 sstdev 1 pstdev 1 svar 1 count 1 < " + path("m.txt")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  ASSERT_EQ(pclose(p), 0) << "datamash is missing (scripts/deps.sh --test)";
  std::vector<double> expect;
  for (char* s = std::strtok(line, "\t\n"); s; s = std::strtok(nullptr, "\t\n")) expect.push_back(std::atof(s));
  ASSERT_EQ(expect.size(), 8u);
  // The summary's lines: label, blanks, value; values in the general format.
  std::vector<double> got;
  std::string text = dbqSummaryText;
  size_t at = 0;
  int lineNo = 0;
  while (at != std::string::npos) {
    const size_t next = text.find('~', at);
    const std::string l = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (lineNo++ >= 2) {
      const size_t end = l.find_last_not_of(' ');
      const size_t start = l.find_last_of(' ', end);
      got.push_back(std::atof(l.substr(start + 1, end - start).c_str()));
    }
    at = next == std::string::npos ? next : next + 1;
  }
  ASSERT_EQ(got.size(), expect.size()) << text;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expect[i], 1e-4 * (1 + std::fabs(expect[i]))) << i << "\n" << text;
}


// The criteria read their fields through the database module's field access:
// a run started elsewhere (as the query benchmark once was, outside any
// module) evaluates no field and selects nothing, silently.
TEST_F(QueryRun, CriteriaReadFieldsOnlyInsideTheDatabaseModule) {
  build(100, false);
  const int16_t module = superModule;
  for (int m : {0, 3}) {
    SCOPED_TRACE(m);
    superModule = static_cast<int16_t>(m);
    dbqReset(&dbQuery);
    crit(kT, "= \"b\"");
    crit(kN, "> 90");
    run();
    const std::vector<int32_t> odd = {91, 93, 95, 97, 99};
    EXPECT_EQ(hits(), m == 3 ? odd : std::vector<int32_t>());
  }
  superModule = module;
}

// ---- Outputs of a stored query's run: the destination, read from the
// command's parameters or asked for, and the new database of chosen fields.

// What the fake dialog answers, in turn; an answer list used up leaves.
struct DialogScript {
  std::vector<int> menus;
  std::vector<std::string> lines, picks;
  size_t menuAt = 0, lineAt = 0, pickAt = 0;
  std::vector<int> asked;    // the messages of the line questions
  std::vector<int> hidden;   // and whether each was masked
};
DialogScript dlg;
int fakeMenu() { return dlg.menuAt < dlg.menus.size() ? dlg.menus[dlg.menuAt++] : -1; }
int fakeLine(int msg, int hidden, char* out) {
  dlg.asked.push_back(msg);
  dlg.hidden.push_back(hidden);
  if (dlg.lineAt >= dlg.lines.size()) return 0;
  std::snprintf(out, 256, "%s", dlg.lines[dlg.lineAt++].c_str());
  return 1;
}
int fakeFile(const char*, char* out) { return fakeLine(0, 0, out); }
int fakePick(char* text, DbFieldRef* list, int limit) {
  if (dlg.pickAt >= dlg.picks.size()) return 0;
  std::snprintf(text, 256, "%s", dlg.picks[dlg.pickAt++].c_str());
  DbFieldRef* l = list;
  return dbParseFieldRefs(text, &l, limit);
}

// A compiled text parameter, as the command compiler makes it.
void textParam(std::vector<uint8_t>& out, const std::string& s) {
  const size_t n = s.size() + 5;
  out.insert(out.end(), {1, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8), 0x14});
  out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), {0, 0});
}

class QueryOutput : public QueryRun {
 protected:
  std::vector<uint8_t> params;
  void SetUp() override {
    QueryRun::SetUp();
    dbqKeepSelection = 0;
    dlg = DialogScript{};
    dbqDialog = {fakeMenu, fakeLine, fakeFile, fakePick};
    std::snprintf(dbqResultRules[0], sizeof dbqResultRules[0], "%s", "idx");
    std::snprintf(dbqResultRules[1], sizeof dbqResultRules[1], "%s", "db");
    std::snprintf(dbqResultRules[2], sizeof dbqResultRules[2], "%s", "fdb");
    std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", "view query run \"q\"");
    cmdLineSecret = 0;
  }
  void TearDown() override {
    cmdCursor = nullptr;
    dbqDialogReset();
    cmdLineBuffer[0] = 0;
    cmdLineSecret = 0;
    QueryRun::TearDown();
  }
  // A stored query's run with the destination in the parameters (none: asked).
  int runWith(const std::vector<uint8_t>& bytes) {
    params = bytes;
    params.push_back(0);
    cmdCursor = bytes.empty() ? nullptr : params.data();
    msgLastError[0] = 0;
    const int r = run(0);
    cmdCursor = nullptr;
    return r;
  }
  std::vector<uint8_t> dest(int byte, const std::string& name, const std::vector<std::string>& texts) {
    std::vector<uint8_t> b{static_cast<uint8_t>(byte)};
    textParam(b, name);
    for (const std::string& t : texts) textParam(b, t);
    return b;
  }
  bool exists(const std::string& name) { return access(path(name).c_str(), F_OK) == 0; }
};

TEST_F(QueryOutput, AResultDatabaseHoldsTheChosenFieldsOfTheSelectedRecordsInKeyOrder) {
  build(300);
  crit(kN, "> 200");
  crit(kT, "= \"b\"");
  dlg.menus = {3};
  dlg.lines = {"res"};
  dlg.picks = {"[t;n]"};
  ASSERT_EQ(runWith({}), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.passed, 50);
  // The answers are in the command line, as a command that runs the same way.
  EXPECT_EQ(std::string(cmdLineBuffer), "view query run \"q\" database \"res.db\" \"[t;n]\"");
  EXPECT_EQ(cmdLineSecret, 0);
  // The current window shows the new database's standard view in natural order.
  DbView* nv = dbCurView;
  ASSERT_NE(nv, v);
  DbHandle* nh = dbViewHandle(nv, 0);
  ASSERT_NE(nh, nullptr);
  EXPECT_EQ(nv->vw_order.kind, DB_ORDER_NATURAL);
  EXPECT_EQ(nv->vw_order.count, 50);
  EXPECT_EQ(nh->fileState->fieldCount, 2);
  EXPECT_STREQ(nh->fields[0].name, "t");
  EXPECT_STREQ(nh->fields[1].name, "n");
  EXPECT_TRUE(exists("res.vws"));
  // Read back by the layout alone, against SQLite over the same data.
  if (!havePython()) KORVE_MISSING("python3 missing (package python3)");
  dbHandleSave(nh);
  int st = 0;
  const std::string got = runPython(KORVE_SOURCE_ROOT "/tests/db/data/record_read.py",
                                    {path("res.db"), path("res.pix"), std::to_string(nh->recLength)}, &st);
  ASSERT_EQ(st, 0) << got;
  std::string values;
  for (size_t at = got.find('\n'); at != std::string::npos && at + 1 < got.size(); at = got.find('\n', at + 1)) {
    const size_t bar = got.rfind(' ', got.find('\n', at + 1));
    values += got.substr(bar + 1, got.find('\n', at + 1) - bar - 1) + "\n";
  }
  const std::string script = path("want.py");
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f,
               "import sqlite3\nc = sqlite3.connect(':memory:')\nc.execute('CREATE TABLE x(n REAL, t TEXT)')\n"
               "c.executemany('INSERT INTO x VALUES (?, ?)', [(float(i), 'b' if i %% 2 else 'a') for i in range(1, 301)])\n"
               "for t, n in c.execute(\"SELECT t, n FROM x WHERE n > 200 AND t = 'b' ORDER BY n\"):\n"
               "    print('%%s|%%r' %% (t, n))\n");
  std::fclose(f);
  const std::string want = runPython(script, {}, &st);
  ASSERT_EQ(st, 0) << want;
  EXPECT_EQ(values, want);
}

TEST_F(QueryOutput, DestinationsFromTheParametersAreCheckedBeforeAnyOutput) {
  build(300);
  {
    FILE* f = std::fopen(path("old.db").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    f = std::fopen(path("shown.vws").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not ours", f);
    std::fclose(f);
  }
  struct Case {
    int byte;
    const char* name;
    std::vector<std::string> texts;
    int message;     // the failure shown, 0 none
    bool readsAny;   // whether records were read before it
  };
  const Case cases[] = {
      {DBQ_DEST_OWN, "old", {"[n]"}, DBQ_DATA_EXISTS, false},
      {DBQ_DEST_OWN, "twice", {"[n;t;n]"}, DBQ_FIELD_TWICE, false},
      {DBQ_DEST_OWN, "none", {"[zz]"}, DBQ_NO_FIELD, false},
      {DBQ_DEST_OWN, "shown", {"[n]"}, DBQ_VIEW_EXISTS, true},
      {DBQ_DEST_OWN, "bad\"name", {"[n]"}, DBQ_BAD_DEST, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbqReset(&dbQuery);
    crit(kN, "> 250");
    EXPECT_EQ(runWith(dest(c.byte, c.name, c.texts)), 0);
    if (c.message) EXPECT_EQ(std::string(msgLastError).substr(0, text(c.message).size()), text(c.message));
    else EXPECT_NE(std::string(msgLastError), "");
    EXPECT_EQ(dbqLastRun.read > 0, c.readsAny);
    EXPECT_EQ(dbCurView, v);
    EXPECT_EQ(v->vw_order.kind, DB_ORDER_NATURAL);
  }
  // Nothing was made, and the view file that was there stays.
  for (const char* n : {"twice.db", "none.db", "shown.db", "twice.vws"})
    EXPECT_FALSE(exists(n)) << n;
  const std::vector<uint8_t> kept = fileBytes(path("shown.vws"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "not ours");
  // A selection at a named destination; the same name again is shown by the view.
  dbqReset(&dbQuery);
  crit(kN, "> 250");
  ASSERT_EQ(runWith(dest(DBQ_DEST_SELECTION, "sel", {})), 1) << msgLastError;
  const std::vector<uint8_t> b = fileBytes(path("sel.idx"));
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(memGetLong(b.data()), 50);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 19), "queryexe");
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  dbqReset(&dbQuery);
  crit(kN, "> 250");
  EXPECT_EQ(runWith(dest(DBQ_DEST_SELECTION, "sel", {})), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBQ_SEL_SHOWN));
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
}

TEST_F(QueryOutput, TheDialogAsksAgainRecordsItsAnswersAndKeepsPasswordsOut) {
  build(300);
  {
    FILE* f = std::fopen(path("taken.db").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // A taken name, then a list with a field twice, then one that would make
  // the recorded line longer than 253 characters: each is refused and asked
  // again. The line before the answers is 227 characters long.
  dbqReset(&dbQuery);
  crit(kN, "> 290");
  const std::string line = "view query run \"" + std::string(210, 'q') + "\"";
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", line.c_str());
  dlg.menus = {3, 3};
  dlg.lines = {"taken", "fresh"};
  dlg.picks = {"[n;t;n]", "[n;t]", "[n]"};
  ASSERT_EQ(runWith({}), 1) << msgLastError;
  EXPECT_EQ(dlg.menuAt, 2u);
  EXPECT_EQ(dlg.pickAt, 3u);
  EXPECT_EQ(std::string(cmdLineBuffer), line + " database \"fresh.db\" \"[n]\"");
  EXPECT_EQ(std::strlen(cmdLineBuffer), 253u);
  EXPECT_TRUE(exists("fresh.db"));
  // Selections: the file chooser's name, recorded with its quotes.
  DbView* shown = dbCurView;
  ASSERT_NE(shown, v);
  ASSERT_EQ(vwSetCurrent(v), 1);
  dbqReset(&dbQuery);
  crit(kN, "> 290");
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", "view query run \"q\"");
  dlg = DialogScript{};
  dlg.menus = {0};
  dlg.lines = {"picked"};
  ASSERT_EQ(runWith({}), 1) << msgLastError;
  EXPECT_EQ(std::string(cmdLineBuffer), "view query run \"q\" selection \"picked.idx\"");
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  // A server: its three names asked, the password masked, and the line
  // holding it marked secret (no kit engine is wired here: the storage
  // answers that no kit is there, and nothing is made).
  dbqReset(&dbQuery);
  crit(kN, "> 290");
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", "view query run \"q\"");
  dlg = DialogScript{};
  dlg.menus = {2};
  dlg.lines = {"remote", "host", "me", "secret"};
  dlg.picks = {"[n]"};
  EXPECT_EQ(runWith({}), 0);
  EXPECT_FALSE(exists("remote.fdb"));
  EXPECT_EQ(dlg.asked, (std::vector<int>{DBQ_ASK_NAME, DBQ_ASK_SERVER, DBQ_ASK_SERVER + 1, DBQ_ASK_SERVER + 2}));
  EXPECT_EQ(dlg.hidden, (std::vector<int>{0, 0, 0, 1}));
  EXPECT_EQ(cmdLineSecret, 1);
  EXPECT_NE(std::string(cmdLineBuffer).find("\"host\" \"me\" \"secret\" \"[n]\""), std::string::npos) << cmdLineBuffer;
  EXPECT_EQ(dbqDest.dd_names[2][0], 0) << "the password outlived the run";
  // Escape in the menu: no run, the line as it was.
  dbqReset(&dbQuery);
  crit(kN, "> 290");
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", "view query run \"q\"");
  cmdLineSecret = 0;
  dlg = DialogScript{};
  EXPECT_EQ(runWith({}), 0);
  EXPECT_EQ(dbqLastRun.read, 0);
  EXPECT_EQ(std::string(cmdLineBuffer), "view query run \"q\"");
}

TEST_F(QueryOutput, InsideAProcedureTheDialogIsRefused) {
  build(50);
  crit(kN, "> 10");
  const auto saved = superUp.pfRunning;
  superUp.pfRunning = [] { return 1; };
  dlg.menus = {3};
  EXPECT_EQ(runWith({}), 0);
  superUp.pfRunning = saved;
  EXPECT_EQ(std::string(msgLastError), text(DBQ_IN_PROCEDURE));
  EXPECT_EQ(dlg.menuAt, 0u);
}

// The output slots called as a run calls them: a stop after 100 records
// leaves neither the new database nor its view file.
// A result database of the keyed-file kit: the selected records' chosen
// fields in key order, as sqlite3 reads the kit's data file and as sqlite3
// selects them; the window shows it in natural order. A kit start that fails
// (the view file is there) leaves no file of its own and the view file as it
// was; a stopped run leaves no kit file either.
TEST_F(QueryOutput, AKitResultDatabaseHoldsTheSelectedRecordsAndAFailedStartLeavesNothing) {
  dbKit = isamKitCalls;
  build(300);
  crit(kN, "> 200");
  crit(kT, "= \"b\"");
  ASSERT_EQ(runWith(dest(DBQ_DEST_KIT, "out", {"[t;n]"})), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.passed, 50);
  DbView* nv = dbCurView;
  ASSERT_NE(nv, v);
  DbHandle* nh = dbViewHandle(nv, 0);
  ASSERT_NE(nh, nullptr);
  EXPECT_EQ(nh->fileState->storageKind, DB_STORE_KIT);
  EXPECT_EQ(nv->vw_order.kind, DB_ORDER_NATURAL);
  EXPECT_EQ(nv->vw_order.count, 50);
  EXPECT_TRUE(exists("out.fdb"));
  EXPECT_TRUE(exists("out.vws"));
  if (!havePython()) KORVE_MISSING("python3 missing (package python3)");
  int st = 0;
  const std::string got = runPython(KORVE_SOURCE_ROOT "/tests/db/data/kit_read.py", {path("out.fdb"), "t", "n"}, &st);
  ASSERT_EQ(st, 0) << got;
  const std::string script = path("wantkit.py");
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f,
               "import sqlite3\nc = sqlite3.connect(':memory:')\nc.execute('CREATE TABLE x(n REAL, t TEXT)')\n"
               "c.executemany('INSERT INTO x VALUES (?, ?)', [(float(i), 'b' if i %% 2 else 'a') for i in range(1, 301)])\n"
               "print('t n')\n"
               "for t, n in c.execute(\"SELECT t, n FROM x WHERE n > 200 AND t = 'b' ORDER BY n\"):\n"
               "    print('%%s %%g' %% (t, n))\n");
  std::fclose(f);
  const std::string want = runPython(script, {}, &st);
  ASSERT_EQ(st, 0) << want;
  // The kit keeps its own order of the field list (the first line).
  EXPECT_EQ(got.substr(got.find('\n')), want.substr(want.find('\n')));
  vwSetCurrent(v);

  // A failed start: the view file of the name is there.
  {
    FILE* vf = std::fopen(path("held.vws").c_str(), "w");
    ASSERT_NE(vf, nullptr);
    std::fputs("not ours", vf);
    std::fclose(vf);
  }
  dbqReset(&dbQuery);
  crit(kN, "> 250");
  EXPECT_EQ(runWith(dest(DBQ_DEST_KIT, "held", {"[n]"})), 0);
  EXPECT_EQ(std::string(msgLastError).substr(0, text(DBQ_VIEW_EXISTS).size()), text(DBQ_VIEW_EXISTS));
  for (const char* n : {"held.fdb", "held.fky"}) EXPECT_FALSE(exists(n)) << n;
  const std::vector<uint8_t> kept = fileBytes(path("held.vws"));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "not ours");
  for (DbHandle* o = dbHandleList; o; o = o->next) EXPECT_STRNE(o->fileState->stem, "held");

  // A stopped kit result leaves no file.
  dbqRunState = DbqRun{};
  dbqRunState.qr_view = v;
  dbqDest = DbqDestination{};
  dbqDest.dd_byte = DBQ_DEST_KIT;
  dbqDest.dd_kind = 2;
  dbqDest.dd_set = 1;
  std::snprintf(dbqPath, sizeof dbqPath, "%s", path("kstop.fdb").c_str());
  ASSERT_EQ(dbqParseOutFields("[n;t]"), 2);
  ASSERT_EQ(readRec(h, 1), 1);
  ASSERT_EQ(dbqDbStart(), 1) << msgLastError;
  for (int r = 1; r <= 20; ++r) {
    ASSERT_EQ(readRec(h, r), 1);
    ASSERT_EQ(dbqDbAppend(), 1);
  }
  dbqRunState.qr_abort = 1;
  EXPECT_EQ(dbqDbFinish(), 0);
  for (const char* n : {"kstop.fdb", "kstop.fky", "kstop.vws"}) EXPECT_FALSE(exists(n)) << n;
  dbqRunState = DbqRun{};
}

// A quick query over a kit database (converted from an own one) selects the
// same records, and its selection file names the database by the stem the
// reader compares with: the view shows it.
// The same result on the tests' PostgreSQL: the server's count of the new
// file's records equals the run's, and the password stays neither in the
// destination nor in the database's state.
TEST_F(QueryOutput, AServerKitResultDatabaseHoldsTheSelectedRecords) {
  PG_TEST_SERVER_OR_SKIP();
  const PgTestServer& pg = pgTestServer();
  dbKit = isamKitCalls;
  build(300);
  crit(kN, "> 200");
  crit(kT, "= \"b\"");
  ASSERT_EQ(runWith(dest(DBQ_DEST_SERVER, "sout", {pg.server, pg.user, pg.password, "[t;n]"})), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.passed, 50);
  DbHandle* nh = dbViewHandle(dbCurView, 0);
  ASSERT_NE(nh, nullptr);
  EXPECT_EQ(nh->fileState->storageKind, DB_STORE_KIT);
  EXPECT_EQ(nh->fileState->onServer, 1);
  EXPECT_EQ(nh->fileState->password[0], 0);
  EXPECT_EQ(dbqDest.dd_names[2][0], 0);
  EXPECT_EQ(dbCurView->vw_order.count, 50);
  EXPECT_EQ(pgTestQuery("SELECT count(*) FROM kit_records r JOIN kit_files f ON f.id=r.file"
                        " WHERE convert_from(f.path, 'UTF8') LIKE '%sout.fdb'"),
            "50");
  EXPECT_FALSE(exists("sout.fdb"));
  EXPECT_TRUE(exists("sout.vws"));
  const std::vector<uint8_t> vws = fileBytes(path("sout.vws"));
  EXPECT_EQ(std::search(vws.begin(), vws.end(), pg.password.begin(), pg.password.end()), vws.end())
      << "the password is in the view file";
}

TEST_F(QueryOutput, ASelectionOfAKitDatabaseNamesItsStemAndIsShown) {
  dbKit = isamKitCalls;
  DbHandle* own = keyedFile("knum", {{{kN, 8}}});
  ASSERT_NE(own, nullptr);
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(storeNew(own, {std::to_string(i), "0", i % 2 ? "b" : "a"}), 1);
  close(own);
  std::vector<uint8_t> conv = {DB_CONV_FROM_OWN};
  textParam(conv, path("knum1"));
  textParam(conv, path("kcopy"));
  conv.push_back(DB_CONV_TO_KIT);
  conv.push_back(0);
  cmdCursor = conv.data();
  ASSERT_EQ(dbImport(30), 1) << msgLastError;
  cmdCursor = nullptr;
  h = dbHandleCreate(path("kcopy").c_str(), DB_STORE_KIT, 0);
  ASSERT_EQ(dbDefRead(h, FM_RW_SHARED, nullptr), 0);
  ASSERT_EQ(h->fileState->recCount, 200);
  viewOver(h);
  std::snprintf(dbqDefaultName, sizeof dbqDefaultName, "%s", "kquick");
  std::snprintf(dbqResultRules[0], sizeof dbqResultRules[0], "%s", "=idx");
  crit(kN, "> 88");
  crit(kT, "= \"b\"");
  ASSERT_EQ(run(), 1) << msgLastError;
  const std::vector<uint8_t> b = fileBytes(path("kquick.idx"));
  ASSERT_EQ(b.size(), 512u);
  EXPECT_EQ(memGetLong(b.data()), 56);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 4)), "kcopy");
  for (int i = 0; i < 56; ++i) EXPECT_EQ(memGetLong(b.data() + 64 + 4 * i), 89 + 2 * i);
  // An outside reader of the selection file's layout: count, stem, creator, positions.
  if (!havePython()) KORVE_MISSING("python3 missing (package python3)");
  int st = 0;
  const std::string got = runPython(KORVE_SOURCE_ROOT "/tests/db/data/selection_read.py", {path("kquick.idx")}, &st);
  ASSERT_EQ(st, 0) << got;
  std::string positions;
  for (int i = 0; i < 56; ++i) positions += (i ? " " : "") + std::to_string(89 + 2 * i);
  for (const std::string& line : {std::string("count 56\n"), std::string("stem kcopy\n"), std::string("creator querynow\n"),
                                  "positions " + positions + "\n"})
    EXPECT_NE(got.find(line), std::string::npos) << line << got;
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  EXPECT_EQ(v->vw_order.count, 56);
  EXPECT_STREQ(v->vw_order.selName, "kquick");
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
}

TEST_F(QueryOutput, AStoppedResultDatabaseLeavesNoFile) {
  build(150);
  dbqRunState = DbqRun{};
  dbqRunState.qr_view = v;
  dbqDest = DbqDestination{};
  dbqDest.dd_byte = DBQ_DEST_OWN;
  dbqDest.dd_kind = 1;
  dbqDest.dd_set = 1;
  std::snprintf(dbqPath, sizeof dbqPath, "%s", path("stopped.db").c_str());
  ASSERT_EQ(dbqParseOutFields("[n;t]"), 2);
  ASSERT_EQ(readRec(h, 1), 1);
  ASSERT_EQ(dbqDbStart(), 1) << msgLastError;
  EXPECT_TRUE(exists("stopped.db"));
  EXPECT_TRUE(exists("stopped.vws"));
  for (int r = 1; r <= 100; ++r) {
    ASSERT_EQ(readRec(h, r), 1);
    ASSERT_EQ(dbqDbAppend(), 1);
  }
  dbqRunState.qr_abort = 1;
  EXPECT_EQ(dbqDbFinish(), 0);
  EXPECT_EQ(dbCurView, v);
  for (const char* n : {"stopped.db", "stopped.pix", "stopped.vws"}) EXPECT_FALSE(exists(n)) << n;
  dbqRunState = DbqRun{};
}

}  // namespace qrun_test

namespace qrun_test {

// ---- Top and bottom value tables

TEST_F(QueryRun, TopAndBottomTablesKeepDistinctValuesAndPassTheirRecordsOnly) {
  build(100);
  // The tables themselves: t holds two distinct texts, m one value a hundred times.
  struct Table {
    int item, largest, n;
    std::vector<std::string> values;
  } tables[] = {
      {kN, 1, 3, {"100", "99", "98"}},
      {kN, 0, 2, {"1", "2"}},
      {kN, 1, 0, {"100"}},  // 0 counts as 1
      {kT, 1, 3, {"b", "a"}},
      {kT, 0, 3, {"a", "b"}},
      {kM, 1, 3, {"0"}},
  };
  for (const Table& c : tables) {
    SCOPED_TRACE(std::to_string(c.item) + (c.largest ? " largest " : " smallest ") + std::to_string(c.n));
    dbCurItem = static_cast<int16_t>(c.item);
    int number = -1;
    ASSERT_EQ(dbqTopTable(c.largest, c.n, &number), 1);
    dbCurItem = -1;
    ASSERT_EQ(number, dbqRunState.qr_ntopn - 1);
    const DbqTopTable& t = dbqRunState.qr_topn[number];
    std::vector<std::string> got;
    for (int i = 0; i < t.tt_count; ++i) {
      char b[32];
      if (t.tt_text) std::snprintf(b, sizeof b, "%s", static_cast<char**>(t.tt_values)[i]);
      else std::snprintf(b, sizeof b, "%g", static_cast<double*>(t.tt_values)[i]);
      got.push_back(b);
    }
    EXPECT_EQ(got, c.values);
  }
  EXPECT_EQ(dbqRunState.qr_ntopn, 6);
  dbqFreeRun();
  EXPECT_EQ(dbqRunState.qr_ntopn, 0);
  // Runs: only records whose value is one of those kept pass.
  struct Run {
    int item;
    const char* crit;
    std::vector<int32_t> passed;
  } runs[] = {
      {kN, "first 3", {98, 99, 100}},
      {kN, "last 2", {1, 2}},
      {kM, "first 3", span(1, 100)},
  };
  for (Run& c : runs) {
    SCOPED_TRACE(c.crit);
    dbqReset(&dbQuery);
    crit(c.item, c.crit);
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(hits(), c.passed);
  }
  // The module's own routine for the two codes is back after the run.
  EXPECT_NE(calcHooks.modOperands, dbqTopMember);
}

// ---- Precalculation of the whole language

TEST_F(QueryRun, PrecalculationWalksCallsBranchesAndVariables) {
  build(100);
  // The statistics over a view answer inside the database module only.
  const int savedModule = superModule;
  superModule = 3;
  const auto savedAggregate = fnOwners.dbAggregateFunc;
  const auto savedField = fnOwners.dbFieldFunc;
  fnOwners.dbAggregateFunc = dbStatFunc;
  fnOwners.dbFieldFunc = dbFieldFunc;
  ASSERT_EQ(varSetGlobalText("x", "yes"), 1);
  struct Case {
    const char* text;  // the query's condition
    std::string groups;
    std::vector<int32_t> passed;
    std::vector<int32_t> read;  // empty: every record
  } cases[] = {
      // A library function of constants folds: the key range is exact.
      {"[n] = abs(-7)", "1:0 [=7,=7]", {7}, {7}},
      // Statistics over the view are worked out once, a condition among them too.
      {"[n] > viewavg([n]) + 45", "1:0 [>95.5,-]", span(96, 100), span(96, 100)},
      {"[n] < viewsum([n], [n] > 98) - 195", "1:0 [>empty,<4]", {1, 2, 3}, {1, 2, 3}},
      // Branches and case lists are copied: the ranges beside them stay.
      {"[n] > 90 and @if([n] > 97, 1, 0)", "1:0 [>90,-]", {98, 99, 100}, span(91, 100)},
      {"[n] < 10 and case [n] (3, 1) (5, 1) else 0", "1:0 [>empty,<10]", {3, 5}, span(1, 9)},
      {"[n] < 10 and cond ([n] = 4, 1) ([n] = 6, 1) else 0", "1:0 [>empty,<10]", {4, 6}, span(1, 9)},
      // A variable compared with a constant is one constant.
      {"[n] < 3 and x = \"yes\"", "1:0 [>empty,<3]", {1, 2}, {1, 2}},
      {"[n] < 3 and x = \"no\"", "1:0 [>empty,<3]", {}, {1, 2}},
      // A field named by a text is read in each record.
      {"fieldvalue(\"n\") > 97", "", {98, 99, 100}, {}},
      // A random number is drawn for each record.
      {"rand < 2 and [n] > 98", "1:0 [>98,-]", {99, 100}, {99, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DbQuery q{};
    ASSERT_EQ(dbqParse(&q, c.text), 1);
    uint8_t* out = nullptr;
    uint32_t len = 0;
    DbRangeGroup* g = nullptr;
    ASSERT_EQ(dbqPrecalc(q.dq_cond->cn_code, q.dq_cond->cn_len, &out, &len, &g), 1) << msgLastError;
    EXPECT_EQ(groupsText(g), c.groups);
    if (std::string(c.text).find("rand") != std::string::npos) {
      EXPECT_NE(std::memchr(out, 181, len), nullptr);
    }
    dbqGroupsFree(&g);
    memFree(&out);
    dbqFreeRun();
    dbqReset(&q);
    dbqReset(&dbQuery);
    criteria(c.text);
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(hits(), c.passed);
    EXPECT_EQ(read(), c.read.empty() ? span(1, 100) : c.read);
  }
  // The variable alone becomes one literal: the number 1 and the end.
  DbQuery q{};
  ASSERT_EQ(dbqParse(&q, "x = \"yes\""), 1);
  uint8_t* out = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(dbqPrecalc(q.dq_cond->cn_code, q.dq_cond->cn_len, &out, &len, nullptr), 1);
  ASSERT_EQ(len, 10u);
  EXPECT_EQ(out[0], OP_NUM);
  EXPECT_EQ(memGetDouble(out + 1), 1.0);
  EXPECT_EQ(out[9], 0);
  memFree(&out);
  dbqFreeRun();
  dbqReset(&q);
  // Long integers fold; a record number compared with one gives its range.
  const std::vector<uint8_t> recno = {174, OP_LONG, 5, 0, 0, 0, OP_GT, 0};
  DbRangeGroup* g = nullptr;
  ASSERT_EQ(dbqPrecalc(recno.data(), recno.size(), &out, &len, &g), 1);
  EXPECT_EQ(groupsText(g), "2:-1 [>5,-]");
  dbqGroupsFree(&g);
  memFree(&out);
  // A variable code naming neither a global nor a procedure is refused by name.
  const std::vector<uint8_t> unknown = {OP_VAR, 0x00, 'z', 'q', 0, 0};
  msgLastError[0] = 0;
  EXPECT_EQ(dbqPrecalc(unknown.data(), unknown.size(), &out, &len, nullptr), 0);
  EXPECT_EQ(std::string(msgLastError), text(DBQ_NO_NAME_PLAIN) + " (zq)");
  varFreeAll();
  superModule = savedModule;
  fnOwners.dbAggregateFunc = savedAggregate;
  fnOwners.dbFieldFunc = savedField;
}

// ---- Progress and abort

int progressCalls;
int abortAtCall;
uint64_t msPerDisplay;  // how long each display takes on the test clock
std::vector<int32_t> progressReads;
int answerAbort() {
  progressReads.push_back(dbqRunState.qr_read);
  TestClock::advance(msPerDisplay);
  return ++progressCalls == abortAtCall;
}

// The progress shows at the first record of each range, then at most every
// 64 records and no more than four times a second; the abort key is polled
// at each display.
TEST_F(QueryRun, ProgressShowsPerRangeAndAtMostFourTimesASecondAndAnAbortKeepsWhatWasRead) {
  build(2000);
  dbqKeepSelection = 0;
  std::snprintf(dbqDefaultName, sizeof dbqDefaultName, "%s", "stop");
  std::snprintf(dbqResultRules[0], sizeof dbqResultRules[0], "%s", "=idx");
  struct Case {
    int abortAt;  // 0: never
    uint64_t ms;  // time that passes at each display
    std::vector<int32_t> progress;
    int32_t read;
  } cases[] = {
      // Three ranges of 9, 100 and 10 records: the first record of each, and
      // read 64 once a quarter second has passed since the last display.
      {0, 300, {1, 10, 64, 110}, 119},
      // Confirmed at read 64, in the second range: the scan ends there.
      {3, 300, {1, 10, 64}, 64},
      // A fast scan: no display between the ranges' first records.
      {0, 100, {1, 10, 110}, 119},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortAt);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    dbqReset(&dbQuery);
    crit(kN, "< 10 or 1000..1099 or > 1990");
    progressCalls = 0;
    abortAtCall = c.abortAt;
    msPerDisplay = c.ms;
    progressReads.clear();
    dbqAbortCheck = answerAbort;
    EXPECT_EQ(run(), 1);
    dbqAbortCheck = dbCheckAbort;
    EXPECT_EQ(progressReads, c.progress);
    EXPECT_EQ(dbqLastRun.read, c.read);
    EXPECT_EQ(dbqLastRun.passed, c.read);
    EXPECT_EQ(dbqLastRun.aborted, c.abortAt ? 1 : 0);
    if (c.abortAt) {
      // The finish took the selection back: no file, the view in its order.
      EXPECT_EQ(v->vw_order.kind, DB_ORDER_NATURAL);
      EXPECT_TRUE(fileBytes(path("stop1.idx")).empty());
    } else {
      EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
      EXPECT_EQ(v->vw_order.count, c.read);
    }
  }
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
}

// ---- The file held whole while nobody else has it open

// Another user's view of the gate byte: 1 when an open by someone else would
// find it shut (the file held whole), through a descriptor of its own.
int gateShut(const char* data) {
  const int fd = ::open(data, O_RDWR);
  if (fd < 0) return -1;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = DB_GATE_BYTE;
  fl.l_len = 1;
  const int r = fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  return r != 0 ? -1 : fl.l_type != F_UNLCK;
}
const char* gatePath;
std::vector<int> gateSeen;
int watchGate() {
  gateSeen.push_back(gateShut(gatePath));
  TestClock::advance(300);
  return 0;
}

TEST_F(QueryRun, AScanHoldsAFreeFileWholeAndSharesItAgainButLeavesAFileOthersHaveOpenShared) {
  build(300, false);
  const std::string data = h->fileState->dataFile.path;
  gatePath = data.c_str();
  ASSERT_EQ(gateShut(gatePath), 0);  // shared, as the view opened it
  for (int others = 0; others < 2; ++others) {
    SCOPED_TRACE(others);
    // Another user: a sharer slot of its own, held through its own descriptor.
    const int fd = others ? otherUser(gatePath) : -1;
    if (others) {
      ASSERT_GE(fd, 0);
    }
    dbqReset(&dbQuery);
    crit(kT, "b");
    gateSeen.clear();
    dbqAbortCheck = watchGate;
    EXPECT_EQ(run(), 1);
    dbqAbortCheck = dbCheckAbort;
    // Every record read, the odd ones passed, whichever way the file was read.
    EXPECT_EQ(dbqLastRun.read, 300);
    EXPECT_EQ(hits().size(), 150u);
    ASSERT_FALSE(gateSeen.empty());
    for (int seen : gateSeen) EXPECT_EQ(seen, others ? 0 : 1);
    EXPECT_EQ(gateShut(gatePath), 0);  // shared again after the scan
    if (fd >= 0) ::close(fd);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  }
}

// Holding a free file whole, the scan fetches the records of the natural
// order straight into the file's buffer. It must read and pass what the scan
// of a file another user has open reads and passes, in the same order, and
// leave the view where that scan leaves it: over records moved to the
// file's end by a longer text, deleted records and empty texts.
TEST_F(QueryRun, AHeldScanReadsAndPassesWhatTheSharedScanDoes) {
  constexpr int kRecords = 400;
  build(kRecords, false);
  auto change = [&](int step, const char* text, double m) {
    for (int r = step; r <= kRecords; r += step) {
      ASSERT_EQ(readRec(h, r, 1), 1) << r;
      putText(h, kT, text);
      putNumber(h, kM, m);
      ASSERT_EQ(dbRecWrite(h, 0), 1) << r;
    }
  };
  change(7, "cccccccccc", 1);  // longer: moved to the file's end
  change(13, "", 2);
  for (int r = 11; r <= kRecords; r += 11) {
    ASSERT_EQ(readRec(h, r, 1), 1) << r;
    ASSERT_EQ(dbRecDeleteToggle(h), 1) << r;
    dbRecRelease(h);
  }
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  struct Seen {
    std::vector<int32_t> hits, read;
    int32_t count = 0, direct = 0, at = 0, ordinal = 0;
    int noRecord = 0;
  };
  struct Case {
    const char* name;
    int item;  // -1: text is the criteria text
    const char* text;
  };
  auto scan = [&](bool others, const Case& c) {
    const int fd = others ? otherUser(h->fileState->dataFile.path) : -1;
    if (others) {
      EXPECT_GE(fd, 0);
    }
    dbqReset(&dbQuery);
    if (c.item < 0) criteria(c.text);
    else crit(c.item, c.text);
    Seen s;
    EXPECT_EQ(run(), 1);
    s.hits = hits();
    s.read = read();
    s.count = dbqLastRun.read;
    s.direct = dbqLastRun.direct;
    // Where the run left the view before the position comes back.
    s.at = h->curBuf ? h->curBuf->recNumber : -1;
    s.ordinal = v->vw_order.ordinal;
    s.noRecord = h->noRecord;
    if (fd >= 0) ::close(fd);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    return s;
  };
  const Case cases[] = {
      {"odd t", kT, "b"},
      {"moved", kT, "c*"},
      {"empty t", kT, "="},
      {"two fields", -1, "[m] = 1 or [n] > 390"},
      {"none", kN, "> 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen held = scan(false, c);
    const Seen shared = scan(true, c);
    EXPECT_EQ(held.count, kRecords);
    EXPECT_EQ(held.read, span(1, kRecords));
    // Every record after the first came straight from the held file.
    EXPECT_EQ(held.direct, kRecords - 1);
    EXPECT_EQ(shared.direct, 0);
    EXPECT_EQ(held.hits, shared.hits);
    EXPECT_EQ(held.read, shared.read);
    EXPECT_EQ(held.count, shared.count);
    EXPECT_EQ(held.at, shared.at);
    EXPECT_EQ(held.ordinal, shared.ordinal);
    EXPECT_EQ(held.noRecord, shared.noRecord);
  }
  // The records each criterion must pass, from the changes made above.
  const Seen moved = scan(false, cases[1]);
  std::vector<int32_t> sevens;
  for (int r = 7; r <= kRecords; r += 7)
    if (r % 13 && r % 11) sevens.push_back(r);  // deleted records pass nothing
  EXPECT_EQ(moved.hits, sevens);
}

// A lone "field op text" criterion is decided by comparing the field's text
// in the record buffer, and a held scan takes each record's bytes from its
// scan window; both must pass and read what the evaluator and the general
// read do. The file is larger than the window (so it is read again in
// pieces), every 9th record is moved to the file's end by a longer text,
// every 17th has no text and every 23rd is deleted. Each criterion runs alone
// (the comparison) and beside a criterion every record passes (the
// evaluator for both); some also with another user's slot open (the shared
// block reads).
TEST_F(QueryRun, ATextCriterionAndAHeldScanPassWhatTheEvaluatorAndTheGeneralReadDo) {
  constexpr int kRecords = 2600;
  build(0, false);
  const char* texts[] = {"b", "ba", "B", "a", "bb", "c"};
  // Every 17th record is stored without a text: its field is empty, no text.
  for (int r = 1; r <= kRecords; ++r)
    ASSERT_EQ(storeNew(h, {std::to_string(r), "0", r % 17 ? texts[r % 6] : ""}), 1) << r;
  for (int r = 9; r <= kRecords; r += 9) {
    if (r % 17 == 0) continue;
    ASSERT_EQ(readRec(h, r, 1), 1) << r;
    putText(h, kT, "bbbbbbbbbb");
    ASSERT_EQ(dbRecWrite(h, 0), 1) << r;
  }
  for (int r = 23; r <= kRecords; r += 23) {
    ASSERT_EQ(readRec(h, r, 1), 1) << r;
    ASSERT_EQ(dbRecDeleteToggle(h), 1) << r;
    dbRecRelease(h);
  }
  ASSERT_GT(static_cast<long>(h->fileState->dataEnd), DB_SCAN_SIZE);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  struct Seen {
    std::vector<int32_t> hits, read;
    int32_t direct = 0, compared = 0, at = 0, ordinal = 0;
  };
  enum Way { kAlone, kBeside, kShared };
  auto scan = [&](const char* text, Way way) {
    const int fd = way == kShared ? otherUser(h->fileState->dataFile.path) : -1;
    if (way == kShared) {
      EXPECT_GE(fd, 0);
    }
    dbqReset(&dbQuery);
    crit(kT, text);
    if (way == kBeside) crit(kN, "> 0");
    Seen s;
    EXPECT_EQ(run(), 1);
    s.hits = hits();
    s.read = read();
    s.direct = dbqLastRun.direct;
    s.compared = dbqLastRun.textCompared;
    s.at = h->curBuf ? h->curBuf->recNumber : -1;
    s.ordinal = v->vw_order.ordinal;
    if (fd >= 0) ::close(fd);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    return s;
  };
  struct Case {
    const char* text;
    bool compared;  // decided by the comparison (records holding a text)
    bool shared;    // also read with another user's slot open (the read does not depend on the criterion)
  };
  const Case cases[] = {
      {"= \"b\"", true, true}, {"<> \"b\"", true, false}, {"> \"b\"", true, false}, {">= \"b\"", true, false},
      {"< \"b\"", true, false}, {"<= \"b\"", true, false}, {"> \"\"", true, false},  {"b*", false, true},
      {"=", false, false},      {"b", true, false},        {"<> ba", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Seen alone = scan(c.text, kAlone);
    const Seen beside = scan(c.text, kBeside);
    EXPECT_EQ(alone.read, span(1, kRecords));
    EXPECT_EQ(alone.direct, kRecords - 1);
    EXPECT_EQ(beside.compared, 0);
    if (c.compared) {
      // Every live record holding a text; those without went to the
      // evaluator, the deleted ones to neither.
      int live = 0;
      for (int r = 1; r <= kRecords; ++r) live += r % 17 && r % 23;
      EXPECT_EQ(alone.compared, live);
    } else {
      EXPECT_EQ(alone.compared, 0);
    }
    EXPECT_FALSE(alone.hits.empty());
    EXPECT_EQ(alone.hits, beside.hits);
    EXPECT_EQ(alone.read, beside.read);
    EXPECT_EQ(alone.at, beside.at);
    if (!c.shared) continue;
    const Seen shared = scan(c.text, kShared);
    EXPECT_EQ(shared.direct, 0);
    EXPECT_EQ(alone.hits, shared.hits);
    EXPECT_EQ(alone.read, shared.read);
    EXPECT_EQ(alone.at, shared.at);
    EXPECT_EQ(alone.ordinal, shared.ordinal);
  }
  // The moved records hold the longer text wherever the scan read them.
  std::vector<int32_t> moved;
  for (int r = 9; r <= kRecords; r += 9)
    if (r % 17 && r % 23) moved.push_back(r);
  EXPECT_EQ(scan("= \"bbbbbbbbbb\"", kAlone).hits, moved);
}

// A wait for a lock that takes real time (a tenth of a millisecond a step),
// so that another process's short hold ends while the test's clock moves on.
int (*keyWaitBefore)(int);
int keyWaitReal(int ms) {
  usleep(100);
  return keyWaitBefore(ms);
}

TEST_F(QueryRun, AScanWhileAnotherUserAssignsReadsEveryRecordBeforeOrAfterItsChangeNeverTorn) {
  constexpr int kRecords = 3000;
  build(kRecords, false);
  keyWaitBefore = timerKeyWaitHook;
  timerKeyWaitHook = keyWaitReal;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string stem = "nums" + std::to_string(files);  // as build named it
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another user: its own open of the database, which assigns to every
    // tenth record a longer text (the record moves to the file's end) and m.
    ::close(ready[0]);
    ctGlobalContext = nullptr;
    dbHandleList = nullptr;
    int r = -1;
    DbHandle* c = open(stem, FM_RW_SHARED, &r);
    if (r != 0 || !c) _exit(r > 2000 && r < 2250 ? r - 2000 : 2);
    if (::write(ready[1], "o", 1) != 1) _exit(3);
    for (int rec = 10; rec <= kRecords; rec += 10) {
      if (readRec(c, rec, 1) != 1) _exit(4);
      putNumber(c, kM, 1);
      putText(c, kT, "cccccccccc");
      if (dbRecWrite(c, 0) != 1) _exit(5);
      if (rec == 1000 && ::write(ready[1], "w", 1) != 1) _exit(3);
    }
    dbHandleClose(c);
    _exit(0);
  }
  ::close(ready[1]);
  char got[2] = {};
  // The other user has the file open and has changed its first hundred records.
  size_t have = 0;
  for (ssize_t n = 1; have < 2 && n > 0; have += static_cast<size_t>(n > 0 ? n : 0)) n = ::read(ready[0], got + have, 2 - have);
  if (have < 2) {
    int early = 0;
    waitpid(pid, &early, 0);
    timerKeyWaitHook = keyWaitBefore;
    FAIL() << "the other user stopped with " << (WIFEXITED(early) ? WEXITSTATUS(early) : -1);
  }
  // A record read half before and half after its change fails this test.
  criteria("([m] = 0 and ([t] = \"a\" or [t] = \"b\")) or ([m] = 1 and [t] = \"cccccccccc\")");
  EXPECT_EQ(run(), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ::close(ready[0]);
  timerKeyWaitHook = keyWaitBefore;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dbqLastRun.read, kRecords);
  EXPECT_EQ(hits(), span(1, kRecords));
  // The changes are all there afterwards.
  for (int rec = 10; rec <= kRecords; rec += 500) EXPECT_EQ(field(rec, kM), 1.0) << rec;
}

// ---- Actions that fail

int (*realWrite)(DbView*);
// The write-back of record 3 fails.
int failingWrite(DbView* view) {
  DbHandle* h = view->vw_files[0];
  return h->curBuf && h->curBuf->recNumber == 3 ? 0 : realWrite(view);
}

TEST_F(QueryRun, ARefusedValueOrAFailedWriteStopsTheRunAndKeepsEarlierChanges) {
  build(20);
  // A text the number field refuses from record 5 on.
  criteria("then m = @if([n] < 5, 1, \"abc\")");
  msgLastError[0] = 0;
  EXPECT_EQ(run(), 0);
  char format[256];
  msgGetText(DBQ_STORE_REFUSED, format, sizeof format);
  char expected[300];
  std::snprintf(expected, sizeof expected, format, "m");
  EXPECT_EQ(std::string(msgLastError), expected);
  EXPECT_EQ(dbqLastRun.changed, 4);
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(field(r, kM), r < 5 ? 1.0 : 0.0) << r;
  // A write-back that fails on the third record: two counted, the run
  // stops there and says so, and its summary counts the two changes and
  // no selection as if every record had been done.
  dbqReset(&dbQuery);
  criteria("then m = 7");
  realWrite = dbViewOps.writeRecord;
  dbViewOps.writeRecord = failingWrite;
  dbqSummaryText[0] = 0;
  EXPECT_EQ(run(), 0);
  dbViewOps.writeRecord = realWrite;
  EXPECT_EQ(dbqLastRun.changed, 2);
  EXPECT_EQ(dbqLastRun.read, 3);
  EXPECT_EQ(dbqLastRun.stoppedAt, 3);
  msgGetText(DBQ_STOPPED_AT, format, sizeof format);
  std::snprintf(expected, sizeof expected, format, 3L);
  EXPECT_EQ(std::string(msgLastError), expected);
  const std::string summary = dbqSummaryText;
  char line[256];
  std::snprintf(line, sizeof line, text(DBQ_SUM_READ).c_str(), 3L);
  EXPECT_NE(summary.find(line), std::string::npos) << summary;
  std::snprintf(line, sizeof line, text(DBQ_SUM_ACTIONS).c_str(), 2L);
  EXPECT_NE(summary.find(line), std::string::npos) << summary;
  std::snprintf(line, sizeof line, text(DBQ_SUM_SELECTED).c_str(), 3L);
  EXPECT_EQ(summary.find(line), std::string::npos) << summary;
  EXPECT_EQ(field(2, kM), 7.0);
  EXPECT_EQ(field(5, kM), 0.0);
}

// ---- Linked records read only when needed

TEST_F(QueryRun, LinkedRecordsAreReadForPassingRecordsOnly) {
  build(1000, false);  // no key: every record is read
  DbHandle* extra = keyed("extra", {{"k", DB_T_NUMBER, 8}, {"w", DB_T_NUMBER, 8}}, {{{0, 8}}});
  ASSERT_NE(extra, nullptr);
  for (int i = 1; i <= 1000; ++i) ASSERT_EQ(storeNew(extra, {std::to_string(i), std::to_string(10 * i)}), 1);
  ASSERT_EQ(vwAddFileSlot(v, extra), 1);
  relations(v);
  const int pos = addPos(v, 1);
  DbViewPos& p = v->vw_pos[pos];
  p.vp_top = p.vp_bottom = 8;
  p.vp_left = 5;
  p.vp_right = 24;
  p.vp_kind = DB_POS_ITEM;
  p.vp_index = 3;
  fieldItem(v, 1, 1, pos);
  const int kW = 3;
  link(v, 1, {kN}, 1, 0);
  ASSERT_EQ(vwItemNameIndex(v), 1);
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  crit(kN, "> 990");
  crit(kW, "viewsum");
  const int32_t before = dbRelFetches;
  EXPECT_EQ(run(), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.read, 1000);
  EXPECT_EQ(dbqLastRun.passed, 10);
  EXPECT_LT(dbRelFetches - before, 20);
  EXPECT_GE(dbRelFetches - before, 10);  // each passing record's linked one
  ASSERT_EQ(dbqLastNStats, 1);
  EXPECT_EQ(dbqLastStats[0].count, 10);
  EXPECT_EQ(dbqLastStats[0].sum, 10.0 * (991 + 1000) * 10 / 2);
}

}  // namespace qrun_test

namespace qrun_test {

// ---- Repeating tables: the 20 records of n with two tables. "lines" (id, v)
// holds n % 4 rows for record n, v = 10n + 1, 10n + 2, ...; "tags" (id, w)
// holds w = 1 and 2 for the odd records.

class QueryTables : public QueryRun {
 protected:
  int kV = -1, kW = -1;
  // A detail file as a repeating table linked by n; its column item.
  int detail(const char* stem, const char* field, const std::vector<std::pair<int, int>>& rows) {
    DbHandle* d = keyed(stem, {{"id", DB_T_NUMBER, 8}, {field, DB_T_NUMBER, 8}}, {{{0, 8}, {1, 8}}});
    EXPECT_NE(d, nullptr);
    if (!d) return -1;
    for (const auto& [id, x] : rows) EXPECT_EQ(storeNew(d, {std::to_string(id), std::to_string(x)}), 1);
    EXPECT_EQ(vwAddFileSlot(v, d), 1);
    return v->vw_nfiles - 1;
  }
  void column(int slot, int tableIndex, int* item) {
    const int pos = addPos(v, 1);
    DbViewPos& p = v->vw_pos[pos];
    p.vp_top = static_cast<int16_t>(10 + 4 * tableIndex);
    p.vp_bottom = static_cast<int16_t>(p.vp_top + 2);
    p.vp_left = 5;
    p.vp_right = 30;
    p.vp_kind = DB_POS_TABLE;
    p.vp_index = static_cast<int16_t>(tableIndex);
    DbViewItem* it = fieldItem(v, slot, 1, pos);
    it->vi_flags |= DB_ITEM_COLUMN;
    it->vi_pos = static_cast<int16_t>(tableIndex);
    *item = v->vw_nitems - 1;
  }
  void SetUp() override {
    QueryRun::SetUp();
    build(20);
    std::vector<std::pair<int, int>> lines, tags;
    for (int n = 1; n <= 20; ++n) {
      for (int j = 1; j <= n % 4; ++j) lines.push_back({n, 10 * n + j});
      if (n % 2) tags.insert(tags.end(), {{n, 1}, {n, 2}});
    }
    const int ls = detail("lines", "v", lines), ts = detail("tags", "w", tags);
    ASSERT_EQ(ls, 1);
    ASSERT_EQ(ts, 2);
    relations(v);
    link(v, 1, {kN}, 1, 0);
    link(v, 2, {kN}, 2, 0);
    column(1, 0, &kV);
    column(2, 1, &kW);
    for (int i = 0; i < 2; ++i) {
      DbViewTable* t = newTable(v);
      std::snprintf(t->vt_name, sizeof t->vt_name, "%s", i ? "tags" : "lines");
      t->vt_fileslot = static_cast<int16_t>(i + 1);
      t->vt_rel = static_cast<int16_t>(i);
      t->vt_firstcol = t->vt_lastcol = static_cast<int16_t>(i ? kW : kV);
      t->vt_currow = 1;
      v->vw_filemarks[i + 1] |= DB_FILE_TABLE;
    }
    for (int i = 0; i < 2; ++i) ASSERT_EQ(vwTableAlloc(v, &v->vw_tables[i]), 1);
    ASSERT_EQ(vwItemNameIndex(v), 1);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  }
};

TEST_F(QueryTables, TableCriteriaPassOnAnyRowAndEachTableFindsItsOwn) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> crits;  // (item: 1 v, 2 w, else n; criterion)
    std::vector<int32_t> passed;
  } cases[] = {
      // Any one row will do; a record without rows fails.
      {"v > 150", {{1, "> 150"}}, {15, 17, 18, 19}},
      {"v = 22", {{1, "= 22"}}, {2}},
      // Two criteria of one table: one row must meet both.
      {"v > 31, v < 33", {{1, "> 31"}, {1, "< 33"}}, {3}},
      // Criteria on two tables: each finds a row of its own.
      {"v and w", {{1, "= 11 or = 33 or = 62"}, {2, "= 2"}}, {1, 3}},
      // A table criterion beside a key range of the record.
      {"n and v", {{0, "> 10"}, {1, "< 160"}}, {11, 13, 14, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbqReset(&dbQuery);
    for (const auto& [which, text] : c.crits) crit(which == 1 ? kV : which == 2 ? kW : kN, text);
    EXPECT_EQ(run(), 1) << msgLastError;
    EXPECT_EQ(hits(), c.passed);
  }
}

TEST_F(QueryTables, ColumnStatisticsAddEveryRowAndColumnActionsAreRefused) {
  // Statistics over a column: every row of every passing record.
  crit(kN, "<= 3");
  crit(kV, "viewsum");
  EXPECT_EQ(run(), 1) << msgLastError;
  ASSERT_EQ(dbqLastNStats, 1);
  EXPECT_EQ(dbqLastStats[0].count, 6);
  EXPECT_EQ(dbqLastStats[0].sum, 11 + 21 + 22 + 31 + 32 + 33);
  // Assignments and marks on a column would change whichever row is current.
  for (const char* action : {"<- 5", "<- delete", "<- restore"}) {
    SCOPED_TRACE(action);
    dbqReset(&dbQuery);
    crit(kN, "<= 3");
    crit(kV, action);
    msgLastError[0] = 0;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(std::string(msgLastError), text(DBQ_TABLE_ACTION));
    EXPECT_TRUE(read().empty());
  }
  // Table statistics inside a column's own criterion are refused.
  for (const uint8_t sub : {13, 24, 32}) {
    SCOPED_TRACE(static_cast<int>(sub));
    const std::vector<uint8_t> code = {OP_ITEM251, OP_ITEM251, OP_EXT, sub, 1, OP_GT, 0};
    uint8_t* out = nullptr;
    uint32_t len = 0;
    msgLastError[0] = 0;
    dbCurItem = static_cast<int16_t>(kV);
    EXPECT_EQ(dbqPrecalc(code.data(), code.size(), &out, &len, nullptr), 0);
    dbCurItem = -1;
    EXPECT_EQ(std::string(msgLastError), text(DBQ_TABLE_FUNC));
  }
}

}  // namespace qrun_test

namespace qrun_test {

TEST_F(QueryTables, DeletionMarksCascadeToTheRowsOfATableThatFollowsItsRecord) {
  v->vw_rels[0].vr_flags |= 0x0002;  // the rows of "lines" follow their record's deletion
  DbHandle* lines = v->vw_files[1];
  crit(kN, "<= 3");
  criteria("then delete");
  EXPECT_EQ(run(), 1) << msgLastError;
  EXPECT_EQ(dbqLastRun.changed, 3);
  // Records 1 to 3 own rows 1 to 6; record 5's row 7 stays.
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(dbRecIsLive(lines, r), r <= 6 ? 0 : 1) << r;
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(dbRecIsLive(h, r), r <= 3 ? 0 : 1) << r;
}

// A name field, keyed: compared as it is, its range is of no use to its
// key (which holds the turned form); compared through the turning function,
// the group is marked so.
TEST_F(QueryRun, ANameFieldGivesAKeyGroupOnlyThroughItsTurnedForm) {
  DbHandle* f = keyed("names", {{"n", DB_T_NAME, 20}, {"m", DB_T_NUMBER, 8}, {"t", DB_T_TEXT, 10}}, {{{0, 20}}});
  ASSERT_NE(f, nullptr);
  viewOver(f);
  struct Case {
    const char* text;
    std::string groups;
  } cases[] = {
      {"[n] = \"john smith\"", "4:0 [='john smith',='john smith']"},
      {"invname([n]) = \"smith john\"", "1:0i [='smith john',='smith john']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DbQuery q{};
    ASSERT_EQ(dbqParse(&q, c.text), 1);
    uint8_t* out = nullptr;
    uint32_t len = 0;
    DbRangeGroup* g = nullptr;
    ASSERT_EQ(dbqPrecalc(q.dq_cond->cn_code, q.dq_cond->cn_len, &out, &len, &g), 1) << msgLastError;
    EXPECT_EQ(groupsText(g), c.groups);
    dbqGroupsFree(&g);
    memFree(&out);
    dbqFreeRun();
    dbqReset(&q);
  }
}

// A criterion whose code comes to "always true" is not among the tests.
TEST_F(QueryRun, ACriterionThatIsAlwaysTrueLeavesTheTests) {
  build(10);
  for (int withKey = 0; withKey < 2; ++withKey) {
    SCOPED_TRACE(withKey);
    dbqReset(&dbQuery);
    if (withKey) crit(kN, "> 5");
    auto* fc = static_cast<DbFieldCrit*>(memAllocZero(sizeof(DbFieldCrit)));
    fc->fc_item = kM;
    fc->fc_text = memStrDup("true and true");
    auto* n = static_cast<DbCritNode*>(memAllocZero(sizeof(DbCritNode)));
    const uint8_t code[] = {OP_ONE, OP_ONE, OP_AND, 0};
    n->cn_code = static_cast<uint8_t*>(memAlloc(sizeof code));
    std::memcpy(n->cn_code, code, sizeof code);
    n->cn_len = sizeof code;
    n->cn_item = kM;
    fc->fc_nodes = n;
    fc->fc_next = dbQuery.dq_fields;
    dbQuery.dq_fields = fc;
    std::memset(&dbqRunState, 0, sizeof dbqRunState);
    dbqRunState.qr_mode = 1;
    ASSERT_EQ(dbqPlan(), 1) << msgLastError;
    // Only the criterion of n is tested, alone.
    EXPECT_EQ(dbqRunState.qr_maincrit != nullptr, withKey == 1);
    if (withKey) {
      EXPECT_EQ(dbqRunState.qr_maincrit->tn_next, nullptr);
    }
    EXPECT_EQ(dbqRunState.qr_test == dbqTrue, withKey == 0);
    dbqFreeRun();
    std::memset(&dbqRunState, 0, sizeof dbqRunState);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(hits(), withKey ? span(6, 10) : span(1, 10));
  }
}

}  // namespace qrun_test

namespace qrun_test {

// The selection file cannot be made (its folder is missing): the first
// passing record starts no output, nothing is appended, the view is back on
// the record it showed.
TEST_F(QueryRun, AnOutputThatCannotStartEndsTheRunAndRestoresThePosition) {
  build(20);
  dbqKeepSelection = 0;
  std::snprintf(dbqDefaultName, sizeof dbqDefaultName, "%s", "missing/q");
  std::snprintf(dbqResultRules[0], sizeof dbqResultRules[0], "%s", "=idx");
  DbHandle* shown = v->vw_files[0];
  ASSERT_EQ(dbViewRecGoto(v, 7, 0), 1);
  ASSERT_EQ(shown->curBuf->recNumber, 7);
  crit(kN, "> 15");
  msgLastError[0] = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_NE(std::string(msgLastError), "");
  EXPECT_EQ(dbqLastRun.passed, 1);
  EXPECT_EQ(dbqLastRun.read, 16);  // a small file is read whole: 16 is the first to pass
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_NATURAL);
  EXPECT_EQ(shown->curBuf->recNumber, 7);
}

}  // namespace qrun_test

namespace qrun_test {

// A top table over a column takes every row of every record.
TEST_F(QueryTables, ATopTableOverAColumnTakesEveryRow) {
  dbCurItem = static_cast<int16_t>(kV);
  int number = -1;
  ASSERT_EQ(dbqTopTable(1, 2, &number), 1);
  dbCurItem = -1;
  const DbqTopTable& t = dbqRunState.qr_topn[number];
  ASSERT_EQ(t.tt_count, 2);
  EXPECT_EQ(static_cast<double*>(t.tt_values)[0], 193.0);
  EXPECT_EQ(static_cast<double*>(t.tt_values)[1], 192.0);
  dbqFreeRun();
  crit(kV, "first 2");
  EXPECT_EQ(run(), 1) << msgLastError;
  EXPECT_EQ(hits(), std::vector<int32_t>{19});
}

}  // namespace qrun_test

namespace qrun_test {

// The compiled record tests answer as the evaluator does. Random records
// (numbers, dates and texts, a sixth of each field empty, texts of every
// length up to the field's own, some moved to the file's end by a longer
// text, some deleted) and random criteria of each shape a user types: a
// text comparison, two criteria joined by and (and a condition after them
// that divides by a field), an or, a number range, a date
// comparison or pattern, a computed condition, a text pattern and a test of
// an empty field. Each query runs compiled (in the held file's window and,
// for some, with another user's slot open, from the record buffer) and with
// the compiled tests off; the records passed and read must be the same.
TEST_F(QueryRun, CompiledCriteriaPassAndReadWhatTheEvaluatorDoes) {
  constexpr int kRecords = 160;
  h = keyed("mixed", {{"n", DB_T_NUMBER, 8}, {"d", DB_T_DATE, 8}, {"t", DB_T_TEXT, 5}}, {}, 0, FM_RW_SHARED);
  ASSERT_NE(h, nullptr);
  constexpr int kD = 1;
  const long day0 = 40330;  // the first of June 2010
  std::mt19937 rng(201);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char letters[] = "abAB x*";
  auto text = [&](int most) {
    std::string s;
    for (int i = pick(most + 1); i > 0; --i) s += letters[pick(7)];
    return s;
  };
  for (int r = 1; r <= kRecords; ++r) {
    const std::string n = pick(6) ? std::to_string(pick(121) - 10) + (pick(4) ? "" : ".5") : "";
    const std::string d = pick(6) ? std::to_string(day0 - 40 + pick(81)) : "";
    const std::string t = pick(6) ? text(5) : "";
    ASSERT_EQ(storeNew(h, {n, d, t}), 1) << r;
  }
  for (int r = 13; r <= kRecords; r += 13) {
    ASSERT_EQ(readRec(h, r, 1), 1) << r;
    putText(h, kT, "bxxxx");
    ASSERT_EQ(dbRecWrite(h, 0), 1) << r;
  }
  for (int r = 11; r <= kRecords; r += 11) {
    ASSERT_EQ(readRec(h, r, 1), 1) << r;
    ASSERT_EQ(dbRecDeleteToggle(h), 1) << r;
    dbRecRelease(h);
  }
  viewOver(h);
  const char* ops[] = {"", "= ", "<> ", "> ", ">= ", "< ", "<= "};
  const char* dates[] = {"5/20/2010", "6/1/2010", "6/30/2010", "*/1/2010", "6/*/2010", "monday"};
  auto number = [&] { return std::to_string(pick(121) - 10); };
  auto word = [&] {
    const std::string t = text(4);
    return pick(2) && t.find_first_of(" *") == std::string::npos && !t.empty() ? t : "\"" + t + "\"";
  };
  // A query: field criteria (item, text) and a condition.
  struct Query {
    std::vector<std::pair<int, std::string>> fields;
    std::string cond;
  };
  auto shape = [&](int k) {
    Query q;
    switch (k) {
      case 0: q.fields = {{kT, ops[pick(7)] + word()}}; break;
      case 1:
        q.fields = {{kN, ops[1 + pick(6)] + number()}, {kT, ops[pick(7)] + word()}};
        // A condition after them that the evaluator alone decides where n is
        // 0 or empty: the first criterion that fails decides first.
        if (pick(2)) q.cond = "10 / [n] > " + number();
        break;
      case 2:
        q.fields = {pick(2) ? std::make_pair(kT, word() + " or " + word())
                            : std::make_pair(kN, "< " + number() + " or > " + number())};
        break;
      case 3: q.fields = {{kN, number() + ".." + number()}}; break;
      case 4:
        q.fields = {{kD, pick(3) ? ops[pick(7)] + std::string(dates[pick(6)])
                                 : std::string(dates[pick(3)]) + ".." + dates[pick(3)]}};
        break;
      case 5: {
        const char* forms[] = {"[n] * 2 > ", "[n] + [d] < ", "[n] - 3 >= ", "[n] / 2 <= ", "[d] - [n] = "};
        const int f = pick(5);
        q.cond = forms[f] + (f == 1 || f == 4 ? std::to_string(day0 + pick(41) - 20) : number());
        if (pick(3) == 0) q.cond += " and [t] <> \"b\"";
        break;
      }
      case 6: {
        const char* pats[] = {"a*", "?b", "*b*", "A?", "b*x", "*"};
        q.fields = {{kT, std::string(pick(4) ? "" : "<> ") + pats[pick(6)]}};
        break;
      }
      default: q.fields = {{pick(3) == 0 ? kN : pick(2) ? kD : kT, pick(3) ? "=" : "<>"}}; break;
    }
    return q;
  };
  struct Seen {
    std::vector<int32_t> hits, read;
    int32_t direct = 0;
    int compiled = 0;
  };
  auto runQuery = [&](const Query& q, bool compiled, bool shared, bool* parsed) {
    const int fd = shared ? otherUser(h->fileState->dataFile.path) : -1;
    dbqReset(&dbQuery);
    *parsed = true;
    for (const auto& [item, t] : q.fields) {
      DbFieldCrit* fc = dbqParseField(t.c_str(), item);
      if (!fc) *parsed = false;
      DbFieldCrit** tail = &dbQuery.dq_fields;
      while (*tail) tail = &(*tail)->fc_next;
      *tail = fc;
    }
    if (!q.cond.empty() && dbqParse(&dbQuery, q.cond.c_str()) != 1) *parsed = false;
    Seen s;
    if (*parsed) {
      dbqCompileOff = compiled ? 0 : 1;
      run();
      dbqCompileOff = 0;
      s.hits = hits();
      s.read = read();
      s.direct = dbqLastRun.direct;
      s.compiled = dbqLastRun.compiled;
    }
    if (fd >= 0) ::close(fd);
    dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
    return s;
  };
  int tried = 0, selected = 0;
  int compiledOf[8] = {};
  for (int i = 0; i < 1600; ++i) {
    const Query q = shape(i % 8);
    std::string name = q.cond;
    for (const auto& [item, t] : q.fields) name += " [" + std::to_string(item) + "] " + t;
    SCOPED_TRACE(name);
    bool parsed = false;
    const Seen general = runQuery(q, false, false, &parsed);
    if (!parsed) continue;
    ++tried;
    selected += !general.hits.empty();
    EXPECT_EQ(general.compiled, 0);
    const Seen held = runQuery(q, true, false, &parsed);
    compiledOf[i % 8] += held.compiled;
    EXPECT_EQ(held.hits, general.hits);
    EXPECT_EQ(held.read, general.read);
    // A range the plan finds empty reads nothing; any other scan reads the
    // whole file, every record after the first in the window.
    if (!held.read.empty()) {
      EXPECT_EQ(held.direct, kRecords - 1);
    }
    if (i % 5 == 0) {
      const Seen shared = runQuery(q, true, true, &parsed);
      EXPECT_EQ(shared.hits, general.hits);
      EXPECT_EQ(shared.read, general.read);
    }
  }
  // Most criteria are the user's usual forms, and they select something.
  EXPECT_GT(tried, 1400);
  EXPECT_GT(selected, tried / 2);
  // Every shape ran compiled.
  for (int k = 0; k < 8; ++k) EXPECT_GT(compiledOf[k], 150) << k;
}

}  // namespace qrun_test
