// The database functions of the expression language over a small keyed
// database of sales shown in a view: statistics over the view's records,
// the lookup by key values, and the view information functions; each called
// as compiled code the way a calculated item or a procedure calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dblookup.h"
#include "db/commands/dbstat.h"
#include "db/commands/dbviewinfo.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwentry.h"
#include "db/views/vwvalue.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_external.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "../views/view_support.h"

namespace dbfuncs_test {

std::vector<int> shown;
void recordMessage(int number, int, const char*) { shown.push_back(number); }

// One evaluation's answer as a word: a number, "'text'", "error N", "na", "blank", "void".
std::string answer(const CalcValue* r) {
  char buf[64];
  switch (r->type) {
    case CV_NUMBER:
      std::snprintf(buf, sizeof buf, "%.10g", r->v.num);
      return buf;
    case CV_STRING:
    case CV_SHORTSTR: return std::string("'") + (r->v.str.ptr ? r->v.str.ptr : "") + "'";
    case CV_ERROR: return "error " + std::to_string(r->v.err);
    case CV_NA: return "na";
    case CV_BLANK: return "blank";
    case CV_VOID: return "void";
    default: return "type " + std::to_string(r->type);
  }
}

class DbFuncs : public ViewTest {
 protected:
  int16_t savedModule = 0;
  DbUpcalls savedUp{};
  StrTable savedFuncs{}, savedConsts{};
  LangUpcalls savedLang{};
  FnOwners savedOwners{};
  ModuleHooks savedHooks{};
  DbHandle* sales = nullptr;
  DbView* v = nullptr;
  enum { REGION, CITY, NAME, AMOUNT, NOTE };

  void SetUp() override {
    ViewTest::SetUp();
    savedModule = superModule;
    superModule = 3;
    savedUp = dbUp;
    dbUp.message = recordMessage;
    shown.clear();
    calcStacksReset();
    savedFuncs = calcFuncNames;
    savedConsts = calcConstNames;
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
    sales = keyed("sales",
                  {{"REGION", DB_T_TEXT, 10}, {"CITY", DB_T_TEXT, 10}, {"NAME", DB_T_TEXT, 10},
                   {"AMOUNT", DB_T_NUMBER, 8}, {"NOTE", DB_T_TEXT, 10}},
                  {{{0, 10}, {1, 10}, {2, 10}}});
    ASSERT_NE(sales, nullptr);
    // In key order: east/a/p, east/b/q, east/b/r, west/a/s; NOTE blank in q.
    ASSERT_EQ(storeNew(sales, {"west", "a", "s", "4", "four"}), 1);
    ASSERT_EQ(storeNew(sales, {"east", "b", "r", "3", "three"}), 1);
    ASSERT_EQ(storeNew(sales, {"east", "a", "p", "1", "one"}), 1);
    ASSERT_EQ(storeNew(sales, {"east", "b", "q", "2", ""}), 1);
    v = view();
    std::strcpy(v->vw_name, "sales.vws");
    ASSERT_EQ(vwAddFileSlot(v, sales), 1);
    addPos(v, 5);
    for (int f = REGION; f <= NOTE; ++f) {
      v->vw_pos[f] = {static_cast<int16_t>(2 + f), 5, static_cast<int16_t>(2 + f), 14, static_cast<int16_t>(f),
                      DB_POS_ITEM, 0};
      fieldItem(v, 0, f, f);
    }
    ASSERT_EQ(vwItemNameIndex(v), 1);
    dbCurView = v;
    dbEvalView = nullptr;
    savedLang = langUp;
    savedOwners = fnOwners;
    savedHooks = moduleHooks;
    langUp.activeModule = [] { return 3; };
    fnOwners.dbAggregateFunc = dbStatFunc;
    fnOwners.dbLookupFunc = dbLookupFunc;
    fnOwners.dbFieldInfoFunc = dbFieldInfoFunc;
    fnOwners.vwScreenItemName = dbScreenItemName;
    moduleHooks.evalText = dbModuleText;
    moduleHooks.info = dbModuleInfo;
    dbFieldHooksInstall();
    ASSERT_EQ(dbRecRefresh(v, 0), 1);
  }
  void TearDown() override {
    dbFieldHooksRemove();
    moduleHooks = savedHooks;
    fnOwners = savedOwners;
    langUp = savedLang;
    dbRefTableClear();
    calcStacksReset();
    calcFuncNames = savedFuncs;
    calcConstNames = savedConsts;
    dbUp = savedUp;
    superModule = savedModule;
    ViewTest::TearDown();
  }

 public:
  // Compiles and runs source; the answer as a word.
  std::string run(const std::string& source) {
    uint8_t code[CALC_CODE_BUF];
    if (!parseExprTo(source.c_str(), code, sizeof code, 0)) return "compile error " + std::to_string(calcLastError);
    std::string a = answer(calcEvalCompiled(code, parseCodeLen));
    calcPop();
    return a;
  }
  int32_t position() { return v->vw_files[0]->curBuf->recNumber; }
};

TEST_F(DbFuncs, StatisticsOverTheViewsRecords) {
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"viewsum([amount])", "10"},
      {"viewavg([amount])", "2.5"},
      {"viewmin([amount])", "1"},
      {"viewmax([amount])", "4"},
      {"viewcount([amount])", "4"},
      {"viewsumsq([amount])", "30"},
      {"viewvar([amount])", "1.666666667"},
      {"viewstdevp([amount])", "1.118033989"},
      {"viewsum([amount], [region] = \"east\")", "6"},
      {"viewcount([amount], [amount] > 2)", "2"},
      {"viewmax([city])", "'b'"},
      {"viewmin([name])", "'p'"},
      {"viewsum([city])", "error 18"},       // a text item takes only the extremes and the count
      {"viewcount([note])", "3"},            // a blank value is neither number nor text
      {"viewavg([amount], [amount] > 9)", "error 10"},
      {"viewsum([amount], [amount] > 9)", "0"},
      {"viewstdev([amount], [amount] = 3)", "error 10"},
      {"viewstdevp([amount], [amount] = 3)", "0"},
      {"tablesum([amount])", "error 18"},    // no repeating table holds the item
      {"viewcount([amount], viewsum([amount]))", "0"},  // inside a walk of its level a call is void
      {"viewmax([amount], [amount] > nosuchname)", "error 34"},  // the condition's error ends the walk
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.want) << c.source;
}

TEST_F(DbFuncs, StatisticsLeaveTheViewWhereItWas) {
  ASSERT_EQ(dbRecSkip(v, 2, 0, 0), 1);
  const int32_t before = position();
  v->vw_flags |= DB_VIEW_MODIFIED;
  EXPECT_EQ(run("viewsum([amount])"), "10");
  EXPECT_EQ(position(), before);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_MODIFIED);
  v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_MODIFIED);
  EXPECT_EQ(run("viewavg([amount])"), "2.5");
  EXPECT_FALSE(v->vw_flags & DB_VIEW_MODIFIED);
  EXPECT_EQ(position(), before);
  v->vw_flags |= DB_VIEW_DEFCOPY;
  EXPECT_EQ(run("viewsum([amount])"), "error 45");
  v->vw_flags &= static_cast<uint16_t>(~DB_VIEW_DEFCOPY);
}

TEST_F(DbFuncs, LookupReadsTheFirstRecordWhoseKeyBeginsWithTheValues) {
  DbViewItem* own = newItem(v);
  own->vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (DB_T_NUMBER << 10));
  own->vi_fileslot = DB_NO_FILE;
  own->vi_width = 8;
  itemText(own, {"calc", "", "", "", "", {}});
  ASSERT_EQ(vwItemCalcAlloc(v, own), 1);
  ASSERT_EQ(vwItemValueAlloc(v, own), 1);
  ASSERT_EQ(vwItemNameIndex(v), 1);
  const int32_t before = position();
  const std::vector<uint8_t> record(v->vw_files[0]->curBuf->data,
                                    v->vw_files[0]->curBuf->data + v->vw_files[0]->recLength - 4);
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"lookup([region], [amount], \"east\", \"b\")", "2"},             // two of three segments: q before r
      {"lookup([region], [name], \"east\")", "'p'"},
      {"lookup([region], [amount], \"east\", \"b\", \"r\", \"extra\")", "3"},  // only the key's segments
      {"lookup([region], [note], \"east\", \"b\", \"q\")", "blank"},
      {"lookup([region], [amount], \"north\")", "error 8"},
      {"lookup([city], [amount], \"a\")", "error 64"},                  // no key begins with CITY
      {"lookup([calc], [amount], 1)", "error 63"},                      // no database field
      {"lookup([region], [calc], \"east\")", "error 65"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.want) << c.source;
  EXPECT_EQ(position(), before);
  EXPECT_EQ(0, std::memcmp(record.data(), v->vw_files[0]->curBuf->data, record.size()));
}

TEST_F(DbFuncs, ViewAndItemInformation) {
  v->vw_window->ww_top = 5;
  v->vw_toprow = 3;  // REGION (canvas row 2) is scrolled out
  v->vw_botrow = 20;
  v->vw_leftcol = 0;
  v->vw_rightcol = 79;
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"viewinfo(1)", "5"},
      {"viewinfo(18)", "1"},
      {"viewinfo(21)", "error 18"},
      {"viewinfo(4000)", "error 18"},
      {"viewinfo(1000)", "'sales'"},
      {"viewinfo(1005)", "''"},  // no such file slot
      {"viewinfo(2005)", "0"},
      {"viewinfo(6000)", "1"},
      {"viewinfo(4001)", "0"},
      {"iteminfo(1)", "'REGION'"},
      {"iteminfo(\"amount\", 1)", "3"},
      {"iteminfo(\"amount\", 13)", "'AMOUNT'"},
      {"iteminfo(1, 4)", "1"},   // the first segment of a key
      {"iteminfo(2, 4)", "0"},
      {"iteminfo(1, 7)", "-1"},  // scrolled out of the window
      {"iteminfo(1, 14)", "2"},  // its canvas row all the same
      {"iteminfo(2, 7)", "5"},   // canvas row 3, the first shown, on the window's top row
      {"iteminfo(9, 0)", "error 18"},
      {"iteminfo(1, 99)", "error 18"},
      {"tablerow([amount])", "error 13"},  // in no repeating table, the view not a table
      {"storedvalue([amount])", "4"},
      {"boxinfo(1)", "error 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.want) << c.source;
  // A name longer than the name buffer is refused, not cut.
  const std::string half = "\"" + std::string(150, 'a') + "\"";
  EXPECT_EQ(run("iteminfo(" + half + " & " + half + ")"), "error 18");
}

TEST_F(DbFuncs, OpenViewNamesAreWholeNamesOnceAndCutWithAMessage) {
  char buf[1024];
  const char* names[] = {"ab.vws", "a.vws", "AB.vws"};
  for (const char* n : names) {
    DbView* w = view();
    std::strcpy(w->vw_name, n);
    w->vw_npos = 1;
  }
  // The list runs newest first: AB, a, ab, then sales.
  ASSERT_EQ(dbModuleText(buf, 0), 1);
  EXPECT_STREQ(buf, "AB a sales");
  ASSERT_EQ(dbModuleText(buf, 1), 1);
  EXPECT_STREQ(buf, "AB.vws a.vws sales.vws");
  EXPECT_TRUE(shown.empty());
  for (int i = 0; i < 200; ++i) {
    DbView* w = view();
    std::snprintf(w->vw_name, sizeof w->vw_name, "view%03d", i);
    w->vw_npos = 1;
  }
  ASSERT_EQ(dbModuleText(buf, 0), 1);
  EXPECT_LE(std::strlen(buf), 1023u);
  EXPECT_GT(std::strlen(buf), 1000u);
  EXPECT_EQ(buf[std::strlen(buf) - 1] != ' ', true);
  EXPECT_EQ(shown, std::vector<int>{DBM_LIST_CUT});
}

TEST_F(DbFuncs, OutsideTheDatabaseEveryFunctionIsError4) {
  const char* sources[] = {"viewsum([amount])", "tablesum([amount])", "lookup([region], [amount], \"east\")",
                           "tablerow([amount])", "storedvalue([amount])", "itemtext([amount])", "viewinfo(1)",
                           "iteminfo(1)", "boxinfo(1)", "itemat(1, 1)", "tablefind([amount], 1)"};
  for (const char* source : sources) {
    uint8_t code[CALC_CODE_BUF];
    ASSERT_NE(parseExprTo(source, code, sizeof code, 0), 0) << source;
    const size_t len = parseCodeLen;
    superModule = 1;
    langUp.activeModule = [] { return 1; };
    EXPECT_EQ(answer(calcEvalCompiled(code, len)), "error 4") << source;
    calcPop();
    superModule = 3;
    langUp.activeModule = [] { return 3; };
  }
}

// ---- A repeating table and a keyed relation --------------------------------------

// A second view over orders (ID) and their lines (ID, LINE, QTY, keyed by ID
// and LINE), the lines shown as a repeating table of the current order and
// linked from the order's ID item: the table-level statistics, the table row
// and the lookup through the relation.
class DbFuncsTable : public DbFuncs {
 protected:
  DbHandle* orders = nullptr;
  DbHandle* lines = nullptr;
  DbView* w = nullptr;
  DbViewTable* t = nullptr;
  enum { ID, LINE, QTY };

  void SetUp() override {
    DbFuncs::SetUp();
    orders = keyed("orders", {{"ID", DB_T_NUMBER, 8}}, {});
    lines = keyed("lines", {{"ID", DB_T_NUMBER, 8}, {"LINE", DB_T_NUMBER, 8}, {"QTY", DB_T_NUMBER, 8}},
                  {{{0, 8}, {1, 8}}});
    ASSERT_NE(orders, nullptr);
    ASSERT_NE(lines, nullptr);
    for (const char* id : {"1", "2", "3"}) ASSERT_EQ(storeNew(orders, {id}), 1);
    // Records 1 to 4: order 1 has two lines, order 2 none, order 3 two.
    for (const auto& rec : std::vector<std::vector<std::string>>{{"1", "1", "5"}, {"3", "2", "6"},
                                                                 {"1", "2", "7"}, {"3", "1", "4"}})
      ASSERT_EQ(storeNew(lines, rec), 1);
    w = view();
    std::strcpy(w->vw_name, "orders.vws");
    ASSERT_EQ(vwAddFileSlot(w, orders), 1);
    ASSERT_EQ(vwAddFileSlot(w, lines), 1);
    relations(w);
    fieldItem(w, 0, 0, 0);
    link(w, 1, {ID}, 1, 0);
    w->vw_rels[0].vr_flags |= DB_REL_KEYED;
    t = newTable(w);
    t->vt_fileslot = 1;
    t->vt_rel = 0;
    t->vt_firstcol = LINE;
    t->vt_lastcol = QTY;
    t->vt_flags = DB_TABLE_HEADINGS;
    t->vt_currow = 1;
    t->vt_pos = -1;
    for (int f : {1, 2}) {
      DbViewItem* it = fieldItem(w, 1, f, 0);
      it->vi_flags |= DB_ITEM_COLUMN;
      it->vi_pos = 0;  // the table's number
    }
    ASSERT_EQ(vwTableAlloc(w, t), 1);
    w->vw_filemarks[1] |= DB_FILE_TABLE;
    ASSERT_EQ(vwItemNameIndex(w), 1);
    dbCurView = w;
    ASSERT_EQ(dbViewRecGoto(w, 1, 0), 1);
  }
  void TearDown() override {
    dbCurView = v;
    DbFuncs::TearDown();
  }
};

TEST_F(DbFuncsTable, TableStatisticsWalkTheLinesOfTheCurrentOrder) {
  const struct {
    int32_t order;
    const char* source;
    const char* want;
  } cases[] = {
      {1, "tablesum([qty])", "12"},
      {1, "tablecount([qty])", "2"},
      {1, "tablemax([qty])", "7"},
      {1, "tableavg([qty])", "6"},
      {1, "tablesum([qty], [line] = 2)", "7"},
      {1, "tablefind([qty], [line] = 2)", "7"},  // the first table record whose condition holds
      {1, "tablefind([qty], [line] = 9)", "error 8"},
      {2, "tablesum([qty])", "0"},
      {2, "tableavg([qty])", "error 10"},
      {3, "tablesum([qty])", "10"},
      {3, "tablemin([qty])", "4"},
      {3, "tablefind([qty], [line] = 1)", "4"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(dbViewRecGoto(w, c.order, 0), 1);
    EXPECT_EQ(run(c.source), c.want) << c.source << " of order " << c.order;
  }
}

TEST_F(DbFuncsTable, TheTableRowCountsTheLinesUpToTheCurrentOne) {
  ASSERT_EQ(dbViewRecGoto(w, 1, 0), 1);
  t->vt_rowpos[1] = 1;
  t->vt_rowpos[2] = 3;
  for (const auto& [row, want] : {std::pair{1, "1"}, std::pair{2, "2"}}) {
    t->vt_currow = static_cast<int16_t>(row);
    EXPECT_EQ(run("tablerow([qty])"), want) << row;
  }
  // A row whose record is no longer among the order's lines.
  t->vt_rowpos[2] = 2;
  EXPECT_NE(run("tablerow([qty])").rfind("error", 0), std::string::npos);
  EXPECT_EQ(run("tablerow([id])"), "error 13");  // the order's own item is in no table
}

TEST_F(DbFuncsTable, TheLinkItemOfAKeyedRelationStandsInForTheKeyField) {
  const int32_t order = orders->curBuf->recNumber, line = lines->curBuf->recNumber;
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"lookup([id], [qty], 3)", "4"},     // line 1 of order 3 comes first in key order
      {"lookup([id], [qty], 3, 2)", "6"},
      {"lookup([id], [qty], 1, 2)", "7"},
      {"lookup([id], [qty], 2)", "error 8"},
      {"lookup([line], [qty], 1)", "error 64"},  // no key of lines begins with LINE
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.want) << c.source;
  EXPECT_EQ(orders->curBuf->recNumber, order);
  EXPECT_EQ(lines->curBuf->recNumber, line);
}

// ---- Item checks -----------------------------------------------------------------

class ItemChecks : public DbFuncs {
 protected:
  int day = -1, at = -1, score = -1;
  int ownItem(const char* name, int type) {
    DbViewItem* it = newItem(v);
    it->vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (type << 10));
    it->vi_fileslot = DB_NO_FILE;
    it->vi_width = 10;
    itemText(it, {name, "", "", "", "", {}});
    EXPECT_EQ(vwItemCalcAlloc(v, it), 1);
    EXPECT_EQ(vwItemValueAlloc(v, it), 1);
    return v->vw_nitems - 1;
  }
  void SetUp() override {
    DbFuncs::SetUp();
    day = ownItem("day", DB_T_DATE);
    at = ownItem("at", DB_T_TIME);
    score = ownItem("score", DB_T_NUMBER);
    ASSERT_EQ(vwItemNameIndex(v), 1);
    dbCheckHooksInstall();
  }
  void TearDown() override {
    dbCheckHooksRemove();
    calcFnPrefs.dateOrder = 1;
    DbFuncs::TearDown();
  }

 public:
  Bytes check(const char* text, int item) {
    const int n = dbCompileItemExpr(text, item);
    return Bytes(calcCodeBuf, calcCodeBuf + n);
  }
  static Bytes text(int op, const char* t) {
    Bytes b{static_cast<uint8_t>(op)};
    for (; *t; ++t) b.push_back(static_cast<uint8_t>(*t));
    b.push_back(0);
    return b;
  }
  static Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // Runs code of a constant value against a pattern: the truth.
  std::string pattern(double value, const char* pat, int kind, int op) {
    Bytes code{OP_NUM};
    uint8_t b[8];
    std::memcpy(b, &value, 8);
    code.insert(code.end(), b, b + 8);
    code = cat({code, text(OP_STR, pat), {static_cast<uint8_t>(kind), static_cast<uint8_t>(op), 0}});
    std::string a = answer(calcEvalCompiled(code.data(), code.size()));
    calcPop();
    return a;
  }
  static long serial(int y, int m, int d) {
    const DateTime kept = calcDt;
    calcDt.year = static_cast<int16_t>(y);
    calcDt.month = static_cast<int16_t>(m);
    calcDt.day = static_cast<int16_t>(d);
    const long n = calcDateToSerial();
    calcDt = kept;
    return n;
  }
};

TEST_F(ItemChecks, NumberItemChecksCompileWithTheItemAsLeftOperand) {
  const int amount = AMOUNT;
  uint8_t full[CALC_CODE_BUF];
  ASSERT_NE(parseExprTo("[region] > 5", full, sizeof full, 0), 0);
  const Bytes condition(full, full + parseCodeLen);
  const struct {
    const char* text;
    Bytes want;
  } cases[] = {
      {"> 5", {251, OP_C5, OP_GT, 0}},
      {"5", {251, OP_C5, OP_EQ, 0}},
      {"1..5", {251, OP_C1, 251, OP_C5, 241, 0}},
      {"1..", {251, OP_C1, 243, 0}},
      {"..5", {251, OP_C5, 242, 0}},
      {"<> 2 and < 5", {251, OP_C2, OP_NE, 251, OP_C5, OP_LT, OP_AND, 0}},
      {"(1 or 2) and 5", {251, OP_C1, OP_EQ, 251, OP_C2, OP_EQ, OP_OR, 251, OP_C5, OP_EQ, OP_AND, 0}},
      {"[region] > 5", condition},  // a full condition: no item value of its own
      {"5 6", {}},
      {"== 5", {}},
      {"! 5", {}},
      {"!! 5", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text, amount), c.want) << c.text;
  // A check longer than the compile buffer fails with length 0.
  std::string big = "1";
  while (big.size() < 3000) big += " or 1";
  EXPECT_EQ(dbCompileItemExpr(big.c_str(), amount), 0);
}

TEST_F(ItemChecks, TextItemsTakeLiteralWordsAndWildcards) {
  const int city = CITY;
  const struct {
    const char* text;
    int item;
    Bytes want;
  } cases[] = {
      {"new york", city, cat({{251}, text(249, "new york"), {OP_EQ, 0}})},
      {"new york or boston", city, cat({{251}, text(249, "new york"), {OP_EQ, 251}, text(249, "boston"), {OP_EQ, OP_OR, 0}})},
      {"a*", city, cat({{251}, text(249, "a*"), {248, OP_EQ, 0}})},
      {"> \"b?\"", city, cat({{251}, text(OP_STR, "b?"), {248, OP_GT, 0}})},
      {"== \"Ab\"", city, cat({{251}, text(OP_STR, "Ab"), {OP_EQNOCASE, 0}})},
      {"a*", AMOUNT, cat({{251}, text(249, "a*"), {OP_EQ, 0}})},  // no pattern on a number item
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.text, c.item), c.want) << c.text;
  // Run time: wildcards ignore case; "?" is one character.
  const struct {
    const char* value;
    const char* pat;
    int op;
    const char* want;
  } runs[] = {
      {"ABC", "a?c", OP_EQ, "1"}, {"ABCD", "a?c", OP_EQ, "0"}, {"abc", "*c", OP_EQ, "1"},
      {"xaby", "ab", OP_CONTAINS, "1"}, {"xaby", "ab", OP_NOTCONTAINS, "0"}, {"b", "a*", OP_GT, "1"},
  };
  for (const auto& r : runs) {
    const Bytes code = cat({text(OP_STR, r.value), text(OP_STR, r.pat), {248, static_cast<uint8_t>(r.op), 0}});
    EXPECT_EQ(answer(calcEvalCompiled(code.data(), code.size())), r.want) << r.value << " " << r.pat;
    calcPop();
  }
  // The item's own value in a check, as data entry's validation runs it.
  EXPECT_EQ(check("a*", city).size() > 0, true);
}

TEST_F(ItemChecks, DateAndTimePatterns) {
  const char* end = nullptr;
  // Weekday names match every date of a year on that weekday and no other:
  // 1 January 2024 was a Monday.
  const long first = serial(2024, 1, 1);
  for (long d = first; d < first + 366; ++d)
    EXPECT_EQ(pattern(static_cast<double>(d), "monday", DBC_DATE, OP_EQ), (d - first) % 7 == 0 ? "1" : "0") << d;
  // Any day, a month name, any year: that month in every year.
  for (long d = serial(2023, 1, 1); d < serial(2025, 1, 1); d += 5) {
    const DateTime kept = calcDt;
    calcSerialToDate(d);
    const bool march = calcDt.month == 3;
    calcDt = kept;
    EXPECT_EQ(pattern(static_cast<double>(d), "* march *", DBC_DATE, OP_EQ), march ? "1" : "0") << d;
  }
  const struct {
    int order;
    const char* text;
    DbDatePattern want;  // day, month, year, weekday; ok when year != -2
  } dates[] = {
      {1, "1/2/2003", {2, 1, 2003, 0}}, {2, "1/2/2003", {1, 2, 2003, 0}}, {3, "2003-1-2", {2, 1, 2003, 0}},
      {1, "3/99", {-1, 3, 1999, 0}},    {3, "99 3", {-1, 3, 1999, 0}},    {1, "march 5 2020", {5, 3, 2020, 0}},
      {1, "5 mar 2020", {5, 3, 2020, 0}}, {1, "*/*/1990", {-1, -1, 1990, 0}}, {1, "sunday", {-1, -1, -1, 1}},
      {1, "1/1/10000", {0, 0, -2, 0}},  {1, "13/1/2000", {0, 0, -2, 0}},  {1, "x", {0, 0, -2, 0}},
  };
  for (const auto& c : dates) {
    calcFnPrefs.dateOrder = c.order;
    const int ok = dbParseDatePattern(c.text, &end);
    if (c.want.year == -2) {
      EXPECT_EQ(ok, 0) << c.text;
      continue;
    }
    ASSERT_EQ(ok, 1) << c.text;
    EXPECT_EQ(dbDatePat.day, c.want.day) << c.text;
    EXPECT_EQ(dbDatePat.month, c.want.month) << c.text;
    EXPECT_EQ(dbDatePat.year, c.want.year) << c.text;
    EXPECT_EQ(dbDatePat.weekday, c.want.weekday) << c.text;
  }
  const struct {
    const char* text;
    int ok, h, m, s;
  } times[] = {
      {"3p", 1, 15, 0, 0}, {"12a", 1, 0, 0, 0}, {"12p", 1, 12, 0, 0}, {"13p", 0, 0, 0, 0}, {"*p", 0, 0, 0, 0},
      {"10", 1, 10, 0, 0}, {"10:*", 1, 10, -1, -1}, {"10:30:15", 1, 10, 30, 15}, {"24", 0, 0, 0, 0},
      {"9:60", 0, 0, 0, 0},
  };
  for (const auto& t : times) {
    EXPECT_EQ(dbParseTimePattern(t.text, &end), t.ok) << t.text;
    if (!t.ok) continue;
    EXPECT_EQ(dbTimePat.hour, t.h) << t.text;
    EXPECT_EQ(dbTimePat.minute, t.m) << t.text;
    EXPECT_EQ(dbTimePat.second, t.s) << t.text;
  }
  // Compiled: a time range of patterns, a date with an operator.
  EXPECT_EQ(check("3p..5p", at), cat({{251}, text(249, "3p"), {251}, text(249, "5p"), {247, 241, 0}}));
  EXPECT_EQ(check("> 1/2/2003", day), cat({{251}, text(249, "1/2/2003"), {246, OP_GT, 0}}));
  EXPECT_EQ(check("monday or friday", day),
            cat({{251}, text(249, "monday"), {246, OP_EQ, 251}, text(249, "friday"), {246, OP_EQ, OP_OR, 0}}));
  // Run time of a time range: 4 pm is between 3 pm and 5 pm, 6 pm is not.
  for (const auto& [hour, want] : {std::pair{16.0, "1"}, std::pair{18.0, "0"}}) {
    Bytes code{OP_NUM};
    const double x = hour / 24.0;
    uint8_t b[8];
    std::memcpy(b, &x, 8);
    code.insert(code.end(), b, b + 8);
    Bytes again = code;
    code = cat({code, text(OP_STR, "3p"), again, text(OP_STR, "5p"), {247, 241, 0}});
    EXPECT_EQ(answer(calcEvalCompiled(code.data(), code.size())), want) << hour;
    calcPop();
  }
}

// A query compares every record with the same date pattern, and the pattern
// is kept between records (a whole date compared as a day number). Over many
// random days and patterns, with the date order changed between them and
// each pattern used on several days in a row, the answer is always the
// part-by-part comparison of the day's date with the pattern read afresh.
TEST_F(ItemChecks, DatePatternsKeptBetweenRecordsAnswerAsReadAfresh) {
  const char* forms[] = {"%d/%d/%d", "%d-%d-%d", "%d/%d", "%d", "* %d %d", "%d/*/%d"};
  const char* named[] = {"monday", "sunday", "march 5 2020", "5 feb 1900", "feb 29 2000", "feb 29 1900",
                         "*/*/1990", "x", "", "13/13/2000", "1/1/10000", "12/31/9999", "1/1/1900", "2/30/2010"};
  std::mt19937 rng(20261217);
  const int savedOrder = calcFnPrefs.dateOrder;
  auto reference = [](double v, const char* pat) {
    const char* end = nullptr;
    if (!dbParseDatePattern(pat, &end)) return 1;
    const DbDatePattern d = dbDatePat;
    const long serial = static_cast<long>(std::floor(v));
    if (d.weekday) {
      const long w = (serial % 7 + 7) % 7 + 1 - d.weekday;
      return w > 0 ? 1 : w < 0 ? -1 : 0;
    }
    const DateTime kept = calcDt;
    calcSerialToDate(serial);
    const int have[3] = {calcDt.year, calcDt.month, calcDt.day};
    calcDt = kept;
    const int want[3] = {d.year, d.month, d.day};
    for (int i = 0; i < 3; ++i)
      if (want[i] >= 0 && have[i] != want[i]) return have[i] > want[i] ? 1 : -1;
    return 0;
  };
  int wholeDates = 0;
  for (int round = 0; round < 3000; ++round) {
    calcFnPrefs.dateOrder = 1 + static_cast<int>(rng() % 3);
    char pat[64];
    if (rng() % 4 == 0) {
      std::snprintf(pat, sizeof pat, "%s", named[rng() % (sizeof named / sizeof *named)]);
    } else {
      const int a = static_cast<int>(rng() % 33), b = static_cast<int>(rng() % 14);
      const int y = static_cast<int>(rng() % 2 ? 1890 + rng() % 250 : rng() % 10050);
      std::snprintf(pat, sizeof pat, forms[rng() % (sizeof forms / sizeof *forms)], a, b, y);
    }
    const char* end = nullptr;
    if (dbParseDatePattern(pat, &end) && dbDatePat.year > 0 && dbDatePat.month > 0 && dbDatePat.day > 0)
      ++wholeDates;
    const long centre = static_cast<long>(rng() % 3000000) - 10000;
    for (int k = 0; k < 8; ++k) {
      if (k == 4) calcFnPrefs.dateOrder = calcFnPrefs.dateOrder % 3 + 1;  // the same text read in another order
      double v = static_cast<double>(centre + static_cast<long>(rng() % 800) - 400);
      if (k % 3 == 1) v += 0.75;
      if (k == 7) v = static_cast<double>(static_cast<long>(rng() % 6000000) - 3000000);
      EXPECT_EQ(dbDatePatternCompare(v, pat), reference(v, pat)) << pat << " order " << calcFnPrefs.dateOrder
                                                                 << " day " << v;
    }
  }
  // The day-number form was reached, not only the part-by-part one.
  EXPECT_GT(wholeDates, 300);
  calcFnPrefs.dateOrder = savedOrder;
}

TEST_F(ItemChecks, RangeTestAndOperatorBytes) {
  // The type-rank table, upper type by lower type.
  const int8_t want[10][10] = {
      {0, -1, 3, 2, 4, 4, 4, 4, 4, 1},     {1, 0, 4, 3, 5, 5, 5, 5, 5, 2},
      {-3, -4, 0, -1, 1, 1, 1, 1, 1, -2},  {-2, -3, 1, 0, 2, 2, 2, 2, 2, -1},
      {-4, -5, -1, -2, 0, 0, 0, 0, 0, -3}, {-4, -5, -1, -2, 0, 0, 0, 0, 0, -3},
      {-4, -5, -1, -2, 0, 0, 0, 0, 0, -3}, {-4, -5, -1, -2, 0, 0, 0, 0, 0, -3},
      {-4, -5, -1, -2, 0, 0, 0, 0, 0, -3}, {-1, -2, 2, 1, 3, 3, 3, 3, 3, 0},
  };
  for (int u = 0; u < 10; ++u)
    for (int l = 0; l < 10; ++l) EXPECT_EQ(dbRangeRankTable[u * 10 + l], want[u][l]) << u << " " << l;
  // value, low, value, high
  auto range = [](auto pushHigh, double value) {
    calcStacksReset();
    calcPushNumber(value);
    calcPushNumber(1);
    calcPushNumber(value);
    pushHigh();
    dbRangeOpcode(nullptr, nullptr);
    std::string a = answer(calcTop);
    calcPop();
    return a;
  };
  auto five = [] { calcPushNumber(5); };
  auto bad = [] { calcPushError(8); };
  auto na = [] {
    calcPush();
    calcTop->type = CV_NA;
  };
  EXPECT_EQ(range(five, 3), "1");
  EXPECT_EQ(range(five, 1), "1");
  EXPECT_EQ(range(five, 6), "0");
  EXPECT_EQ(range(five, 0), "0");
  EXPECT_EQ(range(bad, 3), "0");
  EXPECT_EQ(range(na, 3), "0");
  // Through compiled checks on the item's own value.
  dbCurItem = static_cast<int16_t>(score);
  v->vw_flags |= DB_VIEW_ENTRY;
  calcPushNumber(3);
  ASSERT_EQ(vwPutItemValue(v, score, 0) != 0, true);
  calcPop();
  for (const auto& [text, truth] : {std::pair{"1..5", "1"}, std::pair{"4..", "0"}, std::pair{"..3", "1"},
                                    std::pair{"> 2 and < 3", "0"}}) {
    const int n = dbCompileItemExpr(text, score);
    ASSERT_GT(n, 0) << text;
    const Bytes code(calcCodeBuf, calcCodeBuf + n);
    EXPECT_EQ(answer(dbExprEvalView(code.data(), code.size(), v)), truth) << text;
    calcPop();
  }
  dbCurItem = -1;
  // An operator byte not listed: 2021, and false.
  shown.clear();
  const Bytes code = cat({text(OP_STR, "x"), text(OP_STR, "x*"), {248, 99, 0}});
  EXPECT_EQ(answer(calcEvalCompiled(code.data(), code.size())), "0");
  calcPop();
  EXPECT_EQ(shown, std::vector<int>{DBM_CHECK_CODE});
}

TEST_F(ItemChecks, AFailedCheckRefusesTheValue) {
  DbViewItem& it = v->vw_items[score];
  const int n = dbCompileItemExpr("1..5", score);
  ASSERT_GT(n, 0);
  DbItemCalc* c = it.vi_calc;
  ASSERT_NE(c, nullptr);
  c->ic_conds = static_cast<DbItemCond*>(memAllocZero(sizeof(DbItemCond)));
  c->ic_ncond = 1;
  c->ic_conds[0].ic_kind = 1;
  c->ic_conds[0].ic_codelen = static_cast<int16_t>(n);
  c->ic_conds[0].ic_code = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(n)));
  std::memcpy(c->ic_conds[0].ic_code, calcCodeBuf, static_cast<size_t>(n));
  c->ic_conds[0].ic_arg.text = static_cast<char*>(memAllocZero(2));
  v->vw_flags |= DB_VIEW_ENTRY;
  auto put = [&](double x) {
    calcPushNumber(x);
    const int r = vwPutItemValue(v, score, 0);
    calcPop();
    return r;
  };
  EXPECT_NE(put(4), 0);
  EXPECT_EQ(put(9), 0);  // outside the range: refused, the old value kept
  dbViewOps.getItemValue(v, score, 1);
  EXPECT_EQ(vwFetchNum, 4);
}

TEST_F(ItemChecks, AnItemsCalculationReadsTheItemItselfAsTheCurrentItem) {
  // The current-item opcode in a calculation run for the item: its own value
  // plus one; outside any item's run it names no item (31).
  calcPushNumber(3);
  ASSERT_NE(vwPutItemValue(v, score | 0x8000, 0), 0);
  calcPop();
  const Bytes code{OP_ITEM252, OP_ONE, OP_ADD, OP_END};
  vwItemCompute(v, score, code.data(), code.size());
  dbViewOps.getItemValue(v, score, 1);
  EXPECT_EQ(vwFetchNum, 4);
  EXPECT_EQ(dbCurItem, -1);
  EXPECT_EQ(answer(dbExprEvalView(code.data(), code.size(), v)), "error 31");
  calcPop();
}

}  // namespace dbfuncs_test
