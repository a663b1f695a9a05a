// The database functions of the expression language over a small keyed
// database of sales shown in a view: statistics over the view's records,
// the lookup by key values, and the view information functions; each called
// as compiled code the way a calculated item or a procedure calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/commands/dbfldacc.h"
#include "db/commands/dblookup.h"
#include "db/commands/dbstat.h"
#include "db/commands/dbviewinfo.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "lang/eval.h"
#include "lang/fn_external.h"
#include "lang/langup.h"
#include "lang/nametab.h"
#include "lang/parse.h"
#include "lang/value.h"
#include "supervisor/hooks.h"
#include "supervisor/overlay.h"
#include "supervisor/state.h"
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

}  // namespace dbfuncs_test
