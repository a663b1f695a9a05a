// Field names and expressions over two small views of own-value items
// ("orders" and "stock"): the grammar of names and lists, the field-list
// check of the prompt, compiled expressions written back as text, field
// access when expressions run, the expression editor and the file-opening
// expressions of views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "db/services/dbexpred.h"
#include "db/views/dbfield.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbunparse.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_external.h"
#include "lang/values/langup.h"
#include "supervisor/prompts/hooks.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "lang/values/nametab.h"
#include "supervisor/base/state.h"
#include "view_support.h"

namespace dbfield_test {

std::vector<int> shownMessages;
void recordMessage(int number, int, const char*) { shownMessages.push_back(number); }

class FieldNames : public ViewTest {
 protected:
  DbView* orders = nullptr;
  DbView* stock = nullptr;
  int16_t savedModule = 0;
  DbUpcalls savedUp{};
  StrTable savedFuncs{}, savedConsts{};
  LangUpcalls savedLang{};
  FnOwners savedOwners{};
  int (*savedStore)(intptr_t) = nullptr;

  // An own-value item of a type (numbers unless given).
  static int ownItem(DbView* v, const char* name, int type = DB_T_NUMBER) {
    DbViewItem* it = newItem(v);
    it->vi_flags = static_cast<uint16_t>(DB_ITEM_OWNVALUE | (type << 10));
    it->vi_fileslot = DB_NO_FILE;
    it->vi_width = 20;
    itemText(it, {name, "", "", "", "", {}});
    EXPECT_EQ(vwItemCalcAlloc(v, it), 1);
    EXPECT_EQ(vwItemValueAlloc(v, it), 1);
    return v->vw_nitems - 1;
  }

  void SetUp() override {
    ViewTest::SetUp();
    savedModule = superModule;
    superModule = 3;
    savedUp = dbUp;
    dbUp.message = recordMessage;
    shownMessages.clear();
    calcStacksReset();
    // The name tables of the shared overlay the screen fixture loaded.
    savedFuncs = calcFuncNames;
    savedConsts = calcConstNames;
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
    parseLayout = 1;
    orders = view();
    std::strcpy(orders->vw_name, "orders.vws");
    for (const char* n : {"a", "b", "c", "d", "e", "unit price", "qty", "price", "total", "twentycharactername1"})
      ownItem(orders, n);
    stock = view();
    std::strcpy(stock->vw_name, "stock.vws");
    ownItem(stock, "a");
    ownItem(stock, "b");
    ASSERT_EQ(vwItemNameIndex(orders), 1);
    ASSERT_EQ(vwItemNameIndex(stock), 1);
    dbCurView = orders;
    dbEvalView = nullptr;
    // As the program wires them: assignments to module names go to slot 7,
    // the field functions to their owner, the database is the module.
    savedLang = langUp;
    savedOwners = fnOwners;
    savedStore = moduleHooks.store;
    langUp.storeRef = [](const char*, int, VarRef* ref) {
      return moduleHooks.store(reinterpret_cast<intptr_t>(ref)) != 0 ? 1 : 0;
    };
    langUp.activeModule = [] { return 3; };
    fnOwners.dbFieldFunc = dbFieldFunc;
    dbFieldHooksInstall();
  }
  void TearDown() override {
    dbFieldHooksRemove();
    moduleHooks.store = savedStore;
    fnOwners = savedOwners;
    langUp = savedLang;
    dbRefTableClear();
    dbFileExprClear();
    parseLayout = 0;
    calcStacksReset();
    calcFuncNames = savedFuncs;
    calcConstNames = savedConsts;
    dbUp = savedUp;
    superModule = savedModule;
    ViewTest::TearDown();
  }

 public:
  // Scans and parses text (no candidates array); the references as
  // "view:item" words and the parse position's offset in the name.
  struct Parsed {
    int count = 0;
    std::string refs;
    long pos = -1;
  };
  Parsed parse(const char* text, int count, int limit = 0, int store = 1, int zero = 0) {
    Parsed p;
    if (!dbScanFieldName(text)) return p;
    DbFieldRef* list = nullptr;
    DbFieldRef fixed[4]{};
    DbFieldRef* into = limit ? fixed : nullptr;
    p.count = dbParseFieldList(nullptr, limit ? &into : &list, count, limit, store, zero);
    p.pos = static_cast<long>(dbParsePos - tokText);
    const DbFieldRef* got = limit ? fixed : list;
    for (int i = 0; store && got && i < p.count; ++i)
      p.refs += std::string(got[i].view == orders ? "o" : got[i].view == stock ? "s" : "?") + ":" +
                std::to_string(got[i].item) + " ";
    if (store && !limit && !p.count) {
      EXPECT_EQ(list, nullptr) << text;
    }
    memFree(&list);
    return p;
  }
  // Compiles and runs text; the value's number, or its error code as -code.
  double run(const char* text) {
    const int len = parseExprCompile(text);
    EXPECT_GT(len, 0) << text << " error " << calcLastError;
    if (len <= 0) return -1000;
    CalcValue* v = calcEvalCompiled(calcCodeBuf, static_cast<size_t>(len));
    double r = v->type == CV_ERROR ? -v->v.err : v->type == CV_NUMBER ? v->v.num : v->type == CV_BUFFER ? 1000 + dbRefListCount(v) : -999;
    calcPop();
    return r;
  }
  void setNumber(DbView* v, const char* name, double x) {
    const int n = vwFindItem(v, name);
    ASSERT_GE(n, 0) << name;
    calcPushNumber(x);
    ASSERT_EQ(vwPutItemValue(v, n | 0x8000, 0), 1) << name;
    calcPop();
  }
  double number(DbView* v, const char* name) {
    vwGetItemValue(v, vwFindItem(v, name), 1);
    return vwFetchKind == DB_V_NUMBER ? vwFetchNum : -1;
  }
};

// ---- The grammar of names ------------------------------------------------------------

TEST_F(FieldNames, NamesAndListsResolveAsTheGrammarSays) {
  dbCurView = stock;
  struct Case {
    const char* text;
    int count, limit, store, zero;
    int found;
    const char* refs;
    long pos;  // -1: not checked
  } cases[] = {
      {"[orders.3|5]", -1, 0, 1, 0, 3, "o:2 o:3 o:4 ", 12},
      {"[orders.5|3]", -1, 0, 1, 0, 0, "", 1},
      {"[orders.a;b]", -1, 0, 1, 0, 2, "o:0 o:1 ", -1},
      {"orders.qty", -1, 0, 1, 0, 1, "o:6 ", 10},
      {"orders.qty", 0, 0, 1, 0, 0, "", -1},  // only the current view (stock) counts
      {"[b]", 0, 0, 1, 0, 1, "s:1 ", -1},
      {"[orders.unit price]", -1, 0, 1, 0, 1, "o:5 ", -1},
      {"[orders.twentycharactername1xyz]", -1, 0, 1, 0, 1, "o:9 ", -1},
      {"[a;b]", 0, 1, 1, 0, 1, "s:0 ", -1},
      {"[0]", 0, 0, 1, 1, 1, "s:-1 ", -1},
      {"[0]", 0, 0, 1, 0, 0, "", -1},
      {"[0|1]", 0, 0, 1, 1, 0, "", -1},
      {"[3]", 0, 0, 1, 0, 0, "", -1},  // stock has two items
      {"[a; nosuch]", 0, 0, 0, 0, 1, "", 4},
      {"[a; nosuch]", 0, 0, 1, 0, 0, "", 4},
      {"[nowhere.a]", -1, 0, 1, 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text, c.count, c.limit, c.store, c.zero);
    EXPECT_EQ(p.count, c.found);
    if (c.store) {
      EXPECT_EQ(p.refs, c.refs);
    }
    if (c.pos >= 0) {
      EXPECT_EQ(p.pos, c.pos);
    }
  }
  // A bracketed name and the plain one give the same item; a digit first is
  // no name, while the bracketed number names an item.
  dbCurView = orders;
  EXPECT_EQ(parse("qty", 0).refs, parse("[QTY]", 0).refs);
  EXPECT_EQ(dbScanFieldName("3abc"), nullptr);
  EXPECT_EQ(dbScanFieldName("-a"), nullptr);
  EXPECT_EQ(dbScanFieldName("[open"), nullptr);
  EXPECT_EQ(parse("[3]", 0).refs, "o:2 ");
  // The scan stops after the name; blanks before it are skipped.
  const char* text = "  orders.qty*2";
  EXPECT_EQ(dbScanFieldName(text), text + 12);
  EXPECT_STREQ(tokText, "orders.qty");
  // dbParseFieldRefs carries the parse position back into the caller's text.
  DbFieldRef* list = nullptr;
  const char* bad = "  [a;zz]";
  EXPECT_EQ(dbParseFieldRefs(bad, &list, 0), 0);
  EXPECT_EQ(dbParsePos, bad + 5);
  EXPECT_EQ(list, nullptr);
}

TEST_F(FieldNames, ANameOf255CharactersIsRefusedWithItsMessage) {
  std::string ok = "[" + std::string(252, 'x') + "]";
  ASSERT_EQ(ok.size(), 254u);
  EXPECT_NE(dbScanFieldName(ok.c_str()), nullptr);
  const int before = msgErrorCount;
  std::string bad = "[" + std::string(253, 'x') + "]";
  EXPECT_EQ(dbScanFieldName(bad.c_str()), nullptr);
  EXPECT_EQ(tokText[0], 0);
  EXPECT_EQ(msgErrorCount, before + 1);
}

TEST_F(FieldNames, ListsLongerThanTenGrowTheirArray) {
  for (int i = 0; i < 20; ++i) ownItem(stock, ("f" + std::to_string(i)).c_str());
  ASSERT_EQ(vwItemNameIndex(stock), 1);
  dbCurView = stock;
  Parsed p = parse("[1;2;3;4;5;6;7;8;9;10;11;12|22]", 0);
  EXPECT_EQ(p.count, 22);
  Parsed q = parse("[1;2|22;1]", 0);
  EXPECT_EQ(q.count, 23);
}

// ---- The field-list check ---------------------------------------------------------------

TEST_F(FieldNames, TheFieldListCheckBracketsTheTextAndPointsAtAnError) {
  DbView* views[] = {orders};
  struct Case {
    const char* typed;
    int count;
    const char* after;  // the prompt's text afterwards
    int cursor;
  } cases[] = {
      {"a;b;", 2, "[a;b]", -1},
      {"[a;b]", 2, "[a;b]", -1},
      {"  qty ; price", 2, "[qty ; price]", -1},
      {"a;zz;b", 0, "a;zz;b", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DbFieldListPrompt prompt{};
    std::snprintf(prompt.text, sizeof prompt.text, "%s", c.typed);
    prompt.views = views;
    prompt.viewCount = 1;
    prompt.limit = 4;
    DbFieldRef into[4]{};
    prompt.cursor = -1;
    dbFieldListState = &prompt;
    char save[300];
    const int before = msgErrorCount;
    EXPECT_EQ(dbFieldListCheck(save, into), c.count);
    EXPECT_STREQ(prompt.text, c.after);
    if (c.count)
      EXPECT_STREQ(save, c.after);
    else
      EXPECT_EQ(msgErrorCount, before + 1);
    if (c.cursor >= 0) {
      EXPECT_EQ(prompt.cursor, c.cursor);
    }
    dbFieldListState = nullptr;
  }
}

// ---- Writing compiled expressions back ------------------------------------------------

TEST_F(FieldNames, CompiledExpressionsComeBackAsTyped) {
  const char* texts[] = {
      "1+2",
      "[unit price] * qty",
      "orders.price+[b]",
      "a~+ b",
      "sum(a, b, 3)",
      "sum()",
      "if a > 1 then \"x\" else \"y\"",
      "-a ^ 2",
      "1.5*[total]",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const int len = parseExprCompile(t);
    ASSERT_GT(len, 0) << calcLastError;
    EXPECT_EQ(dbUnparseExpr(calcCodeBuf, static_cast<size_t>(len)), 1);
    EXPECT_STREQ(dbUnparseBuf, t);
  }
  // The outermost operation stays for the caller.
  const int len = parseExprCompile("a + b * 2");
  ASSERT_GT(len, 0);
  ASSERT_EQ(dbUnparseExpr(calcCodeBuf, static_cast<size_t>(len)), 1);
  EXPECT_EQ(dbUnparseLastOp, OP_ADD);
}

TEST_F(FieldNames, ACallOfEveryFunctionOfTheTableComesBackAsTyped) {
  // One call of each named function with its fewest arguments (at least one
  // when it takes any), each argument a field: the database's own functions
  // take a field or a deferred condition there.
  int checked = 0;
  std::vector<std::string> failed;
  for (unsigned op = 1; op < 512; ++op) {
    FuncDesc d;
    if (!calcFuncDesc(op, &d) || d.kind < 2 || d.kind > 10 || d.kind == 8 || d.kind == 9) continue;
    const char* name = strTabName(&calcFuncNames, static_cast<int>(op));
    if (!name || name[0] < 'a' || name[0] > 'z') continue;
    std::string text = name;
    if (d.kind != 2) {
      text += "(";
      const int args = d.minArgs > 0 ? d.minArgs : d.maxArgs > 0 ? 1 : 0;
      for (int i = 0; i < args; ++i) text += i ? ", [price]" : "[price]";
      text += ")";
    }
    const int len = parseExprCompile(text.c_str());
    // The worksheet's own functions are no names here (16); a few take only
    // a variable (39).
    if (len <= 0) {
      if (calcLastError != 16 && calcLastError != 39)
        failed.push_back(text + " (compile error " + std::to_string(calcLastError) + ")");
      continue;
    }
    ++checked;
    const Bytes code(calcCodeBuf, calcCodeBuf + len);
    if (dbUnparseExpr(code.data(), code.size()) != 1) {
      failed.push_back(text + " gives no text");
      continue;
    }
    const std::string back = dbUnparseBuf;
    if (back == text) continue;
    // Another name of the same function comes back as the table's first name.
    const size_t a = text.find('('), b = back.find('(');
    const bool sameTail = (a == std::string::npos && b == std::string::npos) ||
                          (a != std::string::npos && b != std::string::npos && text.substr(a) == back.substr(b));
    const int again = sameTail ? parseExprCompile(back.c_str()) : 0;
    if (!sameTail || again != len || !std::equal(code.begin(), code.end(), calcCodeBuf))
      failed.push_back(text + " -> " + back);
  }
  EXPECT_GT(checked, 200);
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed);
}

TEST_F(FieldNames, UnparsingEndsWithZeroOnCellsAndKeepsQualifiedNamesWithADecimalComma) {
  const uint8_t cell[] = {OP_CELL, 1, 0, 1, OP_END};
  EXPECT_EQ(dbUnparseExpr(cell, sizeof cell), 0);
  const char saved = mathDecimalSep;
  mathDecimalSep = ',';
  for (const char* t : {"1,5+2,5", "orders.a*2,5"}) {
    SCOPED_TRACE(t);
    const int len = parseExprCompile(t);
    ASSERT_GT(len, 0) << calcLastError;
    EXPECT_EQ(dbUnparseExpr(calcCodeBuf, static_cast<size_t>(len)), 1);
    EXPECT_STREQ(dbUnparseBuf, t);
  }
  mathDecimalSep = saved;
}

// ---- Field access when expressions run ------------------------------------------------

TEST_F(FieldNames, ExpressionsReadFieldsAndVariablesByName) {
  setNumber(orders, "qty", 3);
  setNumber(orders, "price", 2.5);
  setNumber(orders, "unit price", 4);
  setNumber(stock, "a", 7);
  EXPECT_EQ(run("qty * price"), 7.5);
  EXPECT_EQ(run("[unit price] + stock.a"), 11);
  // A plain name that is a global variable reads the variable; the bracketed
  // name always reads the field.
  ASSERT_EQ(varSetGlobalText("qty", "v"), 1);
  EXPECT_EQ(run("len(qty)"), 1);
  EXPECT_EQ(run("[qty]"), 3);
  // Several fields make a reference list.
  EXPECT_EQ(run("[a;b;c]"), 1003);
  // A name that is no field: 31 bracketed, 34 plain (found by the compiler
  // as a field token, resolved at run time).
  EXPECT_EQ(run("[nosuch]"), -31);
  const uint8_t plain[] = {OP_FIELD, 'z', 'z', 0, OP_END};
  CalcValue* v = calcEvalCompiled(plain, sizeof plain);
  EXPECT_EQ(v->type, CV_ERROR);
  EXPECT_EQ(v->v.err, 34);
  calcPop();
  // A view under definition gives no values.
  orders->vw_flags |= DB_VIEW_DEFCOPY;
  EXPECT_EQ(run("[price]"), -45);
  orders->vw_flags &= static_cast<uint16_t>(~DB_VIEW_DEFCOPY);
  // Another module: error 4.
  superModule = 1;
  EXPECT_EQ(run("[price]"), -4);
  superModule = 3;
}

TEST_F(FieldNames, CompiledReferencesHoldHandlesAndAStaleOneGives31) {
  setNumber(orders, "price", 9);
  const DbFieldRef one[] = {{orders, 7}};
  const uint32_t h = dbRefTableAdd(one, 1);
  ASSERT_NE(h, 0u);
  uint8_t code[] = {OP_FIELD, 0, 1, 0, 0, 0, 0, 0, OP_END};
  std::memcpy(code + 4, &h, 4);
  CalcValue* v = calcEvalCompiled(code, sizeof code);
  EXPECT_EQ(v->type, CV_NUMBER);
  EXPECT_EQ(v->v.num, 9);
  calcPop();
  dbRefTableDrop(h);
  const uint32_t again = dbRefTableAdd(one, 1);  // the slot is used again
  EXPECT_NE(again, h);
  v = calcEvalCompiled(code, sizeof code);
  EXPECT_EQ(v->type, CV_ERROR);
  EXPECT_EQ(v->v.err, 31);
  calcPop();
}

TEST_F(FieldNames, StoredCodeWithFieldReferencesIsWalkedByTheLoadCheck) {
  // Text and compiled forms are walked to the end byte; a form cut short, or
  // a handle that swallows the end byte, is refused.
  const struct {
    const char* what;
    std::vector<uint8_t> code;
    int ok;
  } cases[] = {
      {"a name, then more code", {OP_FIELD, '[', 'q', ']', 0, 21, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 3, OP_END}, 1},
      {"a compiled reference", {OP_FIELD, 0, 1, 0, 7, 0, 0, 0, 40, OP_END}, 1},
      {"a list of the current item", {38, 0, 0, 0, 40, OP_END}, 1},
      {"a compiled list of two", {38, 0, 2, 0, 1, 2, 3, 4, OP_END}, 1},
      {"a name without its zero", {OP_FIELD, 'q', 't', 'y'}, 0},
      {"a handle cut short", {OP_FIELD, 0, 1, 0, 7, 0, OP_END}, 0},
      {"a count cut short", {38, 0, OP_END}, 0},
      {"the end byte taken by the handle", {OP_FIELD, 0, 1, 0, 7, 0, 0, OP_END}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(calcCodeCheck(c.code.data(), c.code.size()), c.ok) << c.what;
  // What the compiler writes for fields passes.
  const int len = parseExprCompile("[qty] * price + 1");
  ASSERT_GT(len, 0);
  EXPECT_EQ(calcCodeCheck(calcCodeBuf, static_cast<size_t>(len)), 1);
}

TEST_F(FieldNames, AssignmentsStoreFieldsOrMakeVariables) {
  setNumber(orders, "qty", 4);
  setNumber(orders, "price", 2.5);
  const int len = parseExprTo("[total] = [qty] * [price]", calcCodeBuf, CALC_CODE_BUF, 1);
  ASSERT_GT(len, 0) << calcLastError;
  CalcValue* v = calcEvalCompiled(calcCodeBuf, parseCodeLen);
  EXPECT_NE(v->type, CV_ERROR);
  calcPop();
  EXPECT_EQ(number(orders, "total"), 10);
  // An unresolved plain name becomes a global variable; a bracketed one fails.
  ASSERT_GT(parseExprTo("fresh = 5", calcCodeBuf, CALC_CODE_BUF, 1), 0);
  calcEvalCompiled(calcCodeBuf, parseCodeLen);
  calcPop();
  EXPECT_NE(varFindGlobalTab("fresh"), nullptr);
  ASSERT_GT(parseExprTo("[fresh2] = 5", calcCodeBuf, CALC_CODE_BUF, 1), 0);
  v = calcEvalCompiled(calcCodeBuf, parseCodeLen);
  EXPECT_EQ(v->type, CV_ERROR);
  EXPECT_EQ(v->v.err, 39);
  calcPop();
  EXPECT_EQ(varFindGlobalTab("fresh2"), nullptr);
}

TEST_F(FieldNames, StoreAndFetchByNameAndARefusedStore) {
  // Extended 47 and 48 through their codes.
  uint8_t store[] = {OP_STR, '[', 'q', 't', 'y', ']', 0, OP_C10, OP_EXT, 47, OP_END};
  CalcValue* v = calcEvalCompiled(store, sizeof store);
  EXPECT_EQ(v->type, CV_NUMBER);
  EXPECT_EQ(v->v.num, 1);
  calcPop();
  EXPECT_EQ(number(orders, "qty"), 10);
  uint8_t fetch[] = {OP_STR, 'q', 't', 'y', 0, OP_EXT, 48, OP_END};
  v = calcEvalCompiled(fetch, sizeof fetch);
  EXPECT_EQ(v->type, CV_NUMBER);
  EXPECT_EQ(v->v.num, 10);
  calcPop();
  // A text into a number item is refused: 0 and message 2023.
  uint8_t refused[] = {OP_STR, 'q', 't', 'y', 0, OP_STR, 'x', 0, OP_EXT, 47, OP_END};
  shownMessages.clear();
  v = calcEvalCompiled(refused, sizeof refused);
  EXPECT_EQ(v->type, CV_NUMBER);
  EXPECT_EQ(v->v.num, 0);
  calcPop();
  EXPECT_NE(std::find(shownMessages.begin(), shownMessages.end(), 2023), shownMessages.end());
  uint8_t missing[] = {OP_STR, 'z', 'z', 0, OP_EXT, 48, OP_END};
  v = calcEvalCompiled(missing, sizeof missing);
  EXPECT_EQ(v->type, CV_ERROR);
  EXPECT_EQ(v->v.err, 31);
  calcPop();
}

// ---- Opening texts ---------------------------------------------------------------------------

TEST_F(FieldNames, OpeningTextsAreEvaluatedAndRememberedAsWritten) {
  char name[DB_FILE_EXPR_OUT], server[DB_FILE_EXPR_OUT], user[DB_FILE_EXPR_OUT], password[DB_FILE_EXPR_OUT];
  char kindText[DB_FILE_EXPR_OUT];
  int kind = 0;
  // Plain texts: used as given, kind -1, remembered; the literal password not.
  EXPECT_EQ(dbFileExprEval("stock", nullptr, "srv", "ann", "secret", orders, 0, name, &kind, server, user, password),
            0);
  EXPECT_STREQ(name, "stock");
  EXPECT_STREQ(password, "secret");
  EXPECT_EQ(kind, -1);
  ASSERT_EQ(dbFileExprGet(orders, 0, name, kindText, server, user, password), 1);
  EXPECT_STREQ(name, "stock");
  EXPECT_STREQ(user, "ann");
  EXPECT_STREQ(password, "");
  // Expressions: their values out, the texts remembered; again for the same
  // slot replaces the set.
  EXPECT_EQ(dbFileExprEval("=\"st\"|\"ock\"", "=1+1", nullptr, nullptr, "=\"pw\"", orders, 0, name, &kind, server,
                           user, password),
            0);
  EXPECT_STREQ(name, "stock");
  EXPECT_EQ(kind, 2);
  EXPECT_STREQ(password, "pw");
  ASSERT_EQ(dbFileExprGet(orders, 0, name, kindText, server, user, password), 1);
  EXPECT_STREQ(name, "=\"st\"|\"ock\"");
  EXPECT_STREQ(kindText, "=1+1");
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(password, "=\"pw\"");
  // A kind that gives a text is refused with the report.
  const int before = msgErrorCount;
  EXPECT_EQ(dbFileExprEval("stock", "=\"x\"", nullptr, nullptr, nullptr, orders, 0, name, &kind, server, user,
                           password),
            1);
  EXPECT_EQ(msgErrorCount, before + 1);
  // Dropping the view's sets forgets them.
  dbFileExprDrop(orders);
  EXPECT_EQ(dbFileExprGet(orders, 0, name, kindText, server, user, password), 0);
}

TEST_F(FieldNames, OpeningExpressionsMayNotRunProcessesOrProcedures) {
  char name[DB_FILE_EXPR_OUT];
  int kind = 0;
  // A procedure call and a program start compile, but do not run.
  const uint8_t call[] = {OP_EXT, 215};
  (void)call;
  EXPECT_EQ(calcRestrictedRefuses(OP_PROC), 1);
  EXPECT_EQ(calcRestrictedRefuses(256 + 215), 1);
  EXPECT_EQ(calcRestrictedRefuses(256 + 168), 1);
  EXPECT_EQ(calcRestrictedRefuses(OP_ADD), 0);
  const int before = msgErrorCount;
  EXPECT_EQ(dbFileExprEval("=runprogram(\"touch\", \"x\")", nullptr, nullptr, nullptr, nullptr, orders, 1, name, &kind,
                           nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(msgErrorCount, before + 1);
  EXPECT_EQ(calcRestricted, 0);
}

// ---- The expression editor ---------------------------------------------------------------

TEST_F(FieldNames, LineAndColumnCountTheLineSeparator) {
  const char* t = "a +~b *~(c";
  int line = 0, col = 0;
  dbExprLineCol(t, t + 10, &line, &col);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(col, 3);
  dbExprLineCol(t, t, &line, &col);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(col, 1);
}

TEST_F(FieldNames, TheEditorKeepsTheTextUntilItCompiles) {
  // Escape at once: nothing.
  type("\x1b");
  EXPECT_EQ(dbEditExpr("1+"), nullptr);
}

}  // namespace dbfield_test
