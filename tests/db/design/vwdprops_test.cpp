// The view designer's item properties: the colour-pair picker, calculations,
// conditions on their five-line sheet and entry aids (menu-line and list
// choices, lookups), each run from a command stream the way the designer's
// rows run them. The whole path from the menu runs in
// tests/e2e/view_calc_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../commands/screen_support.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/commands/dbfldacc.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbunparse.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/design/vwdesign.h"
#include "db/views/vwstd.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"
#include "widgets/textedit.h"
#include "design_stream.h"
#include "../views/view_support.h"

namespace {

// The whole screen, cell for cell.
std::vector<uint8_t> propsScreenCells() {
  CellRect all{1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  std::vector<uint8_t> out(static_cast<size_t>(scrSaveSize(&all)));
  scrSave(out.data(), &all);
  return out;
}

// The chooser's answers in order ("ESC" leaves it) and the prompts it showed.
std::vector<std::string> propsPickTyped;
std::vector<std::string> propsPickPrompts;
int propsPickInput(char* buf, int cap, int row, int, int, int (*)()) {
  propsPickPrompts.push_back(DbScreenTest::rowText(row));
  if (propsPickTyped.empty()) return 0;
  const std::string t = propsPickTyped.front();
  propsPickTyped.erase(propsPickTyped.begin());
  if (t == "ESC") return 0;
  std::snprintf(buf, static_cast<size_t>(cap), "%s", t.c_str());
  return 1;
}

class ItemProps : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    popupUpcallsReset();
    propsPickTyped.clear();
    propsPickPrompts.clear();
  }
  void TearDown() override {
    popupUpcallsReset();
    ViewTest::TearDown();
  }
};

// ---- The colour-pair picker ----------------------------------------------------

TEST_F(ItemProps, TheColourPairPickerAsksHighThenLowAndPutsTheRowsBack) {
  popupUp.lineInput = propsPickInput;
  DbScreenTest::fill();
  const std::vector<uint8_t> before = propsScreenCells();
  const struct {
    int flags;
    std::vector<std::string> typed;
    int want;
    std::vector<int> prompts;  // messages shown, in order
  } cases[] = {
      {VW_PICK_HIGH | VW_PICK_LOW, {"1", "15"}, 0x1F, {VDM_PICK_BACKGROUND, VDM_PICK_FOREGROUND}},
      {VW_PICK_LOW, {"7"}, 0x07, {VDM_PICK_FOREGROUND}},
      {VW_PICK_HIGH, {"4"}, 0x40, {VDM_PICK_BACKGROUND}},
      {VW_PICK_HIGH | VW_PICK_LOW, {"ESC"}, 0, {VDM_PICK_BACKGROUND}},
      {VW_PICK_HIGH | VW_PICK_LOW, {"3", "ESC"}, 0, {VDM_PICK_BACKGROUND, VDM_PICK_FOREGROUND}},
  };
  for (const auto& c : cases) {
    propsPickTyped = c.typed;
    propsPickPrompts.clear();
    EXPECT_EQ(vwColourPairPick(c.flags), c.want) << c.flags << " " << c.typed[0];
    ASSERT_EQ(propsPickPrompts.size(), c.prompts.size());
    for (size_t i = 0; i < c.prompts.size(); ++i)
      EXPECT_NE(propsPickPrompts[i].find(text(c.prompts[i])), std::string::npos) << propsPickPrompts[i];
    EXPECT_TRUE(propsScreenCells() == before) << "the rows under the chooser were not put back";
  }
}

// ---- Designing a view over "cust" -------------------------------------------------

int propsBuildName(const char* text, int folder, const char* ext, void* f) {
  return fileBuildName(text, folder, ext, static_cast<FileRec*>(f)) ? 1 : 0;
}
int propsNoStatus(int, int) { return 1; }

// What the fakes of the expression editor, the list editor and the field
// picker answer, and what they were given.
std::string propsTyped;             // "ESC" leaves the editor
std::vector<std::string> propsEditStarts;
std::vector<std::string> propsPicks;  // answers of the field picker in order; "ESC" cancels
std::vector<std::string> propsPickStarts;

char* propsEditExpr(const char* start) {
  propsEditStarts.push_back(start ? start : "");
  return propsTyped == "ESC" ? nullptr : memStrDup(propsTyped.c_str());
}
char* propsEditText(EdParams* p) {
  propsEditStarts.push_back(p->ed_text ? p->ed_text : "");
  return propsTyped == "ESC" ? nullptr : memStrDup(propsTyped.c_str());
}
int propsPickField(DbView**, char* text, DbFieldRef* list, int, int, int, int) {
  propsPickStarts.push_back(text);
  if (propsPicks.empty() || propsPicks.front() == "ESC") {
    if (!propsPicks.empty()) propsPicks.erase(propsPicks.begin());
    text[0] = 0;
    return 0;
  }
  std::snprintf(text, 256, "%s", propsPicks.front().c_str());
  propsPicks.erase(propsPicks.begin());
  // "[a;b]" names items of the view the picker shows (the current one).
  int n = 0;
  const char* at = std::strchr(text, '[');
  while (at && n < VW_LINK_FIELDS_MAX) {
    const char* end = at + 1 + std::strcspn(at + 1, ";]");
    const std::string name(at + 1, end);
    if (list) list[n] = DbFieldRef{dbCurView, static_cast<int16_t>(vwFindItem(dbCurView, name.c_str()))};
    ++n;
    at = *end == ';' ? end : nullptr;
  }
  return n;
}

class PropsDesign : public ItemProps, public DesignStream {
 protected:
  decltype(cmdHooks.buildFileName) savedBuild = nullptr;
  char* (*savedFormat)(DbView*, int, int) = nullptr;
  int16_t savedWinCount = 0, savedModule = 0;
  StrTable savedFuncs{}, savedConsts{};
  void SetUp() override {
    ItemProps::SetUp();
    // The expression compiler as the database module sets it up: the name
    // tables of the shared overlay and field names as tokens.
    savedModule = superModule;
    superModule = 3;
    savedFuncs = calcFuncNames;
    savedConsts = calcConstNames;
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_FUNCTIONS, &calcFuncNames), 1);
    ASSERT_EQ(ovStrTable(ovShared, STRTAB_CONSTANTS, &calcConstNames), 1);
    dbFieldHooksInstall();
    savedBuild = cmdHooks.buildFileName;
    cmdHooks.buildFileName = propsBuildName;
    dbUp.statusLine = propsNoStatus;
    vwDesignUpcallsReset();
    vwDsgUp.editExpr = propsEditExpr;
    vwDsgUp.editText = propsEditText;
    vwDsgUp.pickField = propsPickField;
    vwDsgUp.lineAsk = [](int, const char*, int) { return 0; };
    optEdUp.ask = [](int) { return 1; };
    propsTyped.clear();
    propsEditStarts.clear();
    propsPicks.clear();
    propsPickStarts.clear();
    vwDsg = VwDesigner{};
    vwDsg.file.handle = -1;
    vwDsg.frameBit = DB_VIEW_FRAMED;
    savedWinCount = dbWinCount;
    dbWinCount = 1;
    savedFormat = dbItemFormatHook;
    dbItemFormatHook = vwDesignPlaceholder;
  }
  void TearDown() override {
    dbItemFormatHook = savedFormat;
    vwDesignTablesFree(dbCurView);
    fileClose(&vwDsg.file);
    for (DbView* v = dbViewList; v; v = v->vw_next)
      if (DbViewWindow* w = v->vw_window) {
        if (w->ww_vscroll) sbFree(w->ww_vscroll);
        if (w->ww_hscroll) sbFree(w->ww_hscroll);
        w->ww_vscroll = w->ww_hscroll = nullptr;
      }
    memFree(&dbZoomSave);
    dbWinCount = savedWinCount;
    cmdCursor = nullptr;
    cmdHooks.buildFileName = savedBuild;
    vwDesignUpcallsReset();
    optEdUpcallsReset();
    dbFieldHooksRemove();
    dbRefTableClear();
    calcFuncNames = savedFuncs;
    calcConstNames = savedConsts;
    superModule = savedModule;
    ItemProps::TearDown();
  }
  // The database (NAME 20, CITY 15, AMOUNT) with its standard view.
  void custFile(const std::string& name) {
    DbHandle* h = keyed(name, {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}},
                        {{{0, 20}}});
    ASSERT_NE(h, nullptr);
    DbView* v = vwAlloc(nullptr);
    FileRec f{};
    f.handle = -1;
    ASSERT_TRUE(fileBuildName(path(name + ".vws").c_str(), 0, "", &f));
    ASSERT_TRUE(fileCreate(&f));
    ASSERT_GT(vwBuildStandard(v, h, &f, nullptr), 0);
    fileClose(&f);
    DbViewWindow* w = v->vw_window;
    v->vw_window = nullptr;
    memFree(&w);
    vwFree(v);
    close(h);
  }
  // A new view designed over the files, with name, city and amount of the
  // first placed at rows 2, 4 and 6 (column 3); the changed mark cleared.
  DbView* designed(const std::vector<std::string>& files = {"cust"}) {
    for (const std::string& f : files) custFile(f);
    DbView* v = view();
    EXPECT_EQ(vwSetCurrent(v), 1);
    stream({B(0), T(path("orders")), B(0), B(0)});
    EXPECT_EQ(vwDefineStart(), 1);
    v = dbCurView;
    for (const std::string& f : files) {
      stream({T(path(f))});
      EXPECT_EQ(vwFileAdd(), 1);
    }
    int row = 2;
    for (const char* field : {"[name]", "[city]", "[amount]"}) {
      v->vw_currow = static_cast<int16_t>(row);
      v->vw_curcol = 3;
      stream({T(field)});
      EXPECT_EQ(vwAddField(1, -1), 1) << field;
      row += 2;
    }
    v->vw_currow = 1;
    v->vw_curcol = 1;
    v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED);
    messagesClear();
    return v;
  }
  static int itemNo(DbView* v, const char* name) { return vwFindItem(v, name); }
  static bool changed(DbView* v) { return (v->vw_flags & DB_VIEW_CHANGED) != 0; }
  static void unmark(DbView* v) { v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_CHANGED); }
  // A row of the designer with an item's name read from the stream first.
  int row(int group, int key, const char* item, const std::vector<Part>& rest = {}) {
    std::vector<Part> parts = rest;
    stream(parts);
    const int n = vwFindItem(dbCurView, item);
    return vwDesignRows[group - VW_DSG_FIRST][key](key, n);
  }
};

// ---- Calculations ---------------------------------------------------------------

TEST_F(PropsDesign, ACalculationIsTypedStoredAsCodeAndEditedFromItsText) {
  DbView* v = designed();
  const int amount = itemNo(v, "amount"), name = itemNo(v, "name");
  ASSERT_GE(amount, 0);
  // Created with mode 1: the code, the mode and the changed mark.
  propsTyped = "[amount]*2";
  ASSERT_EQ(row(71, 2, "name", {B(1)}), 1) << (errors().empty() ? 0 : errors()[0]);
  const DbViewItem& it = v->vw_items[name];
  ASSERT_TRUE(it.vi_flags & DB_ITEM_CALC);
  const DbItemExpr* e = it.vi_calc->ic_expr;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ie_words[0] & 3, 1);
  ASSERT_GT(e->ie_words[4], 0);
  ASSERT_EQ(dbUnparseExpr(e->ie_code, e->ie_words[4]), 1);
  EXPECT_STREQ(dbUnparseBuf, "[amount]*2");
  EXPECT_TRUE(changed(v));
  EXPECT_EQ(propsEditStarts, std::vector<std::string>{""});
  // Edit "same": the editor starts from the text; the mode stays.
  unmark(v);
  propsTyped = "[amount]+1";
  ASSERT_EQ(row(73, 2, "name", {B(3)}), 1);
  EXPECT_EQ(propsEditStarts.back(), "[amount]*2");
  EXPECT_EQ(v->vw_items[name].vi_calc->ic_expr->ie_words[0] & 3, 1);
  EXPECT_TRUE(changed(v));
  // Leaving the editor keeps the calculation as it was, mode included.
  unmark(v);
  propsTyped = "ESC";
  EXPECT_EQ(row(73, 2, "name", {B(2)}), 0);
  EXPECT_EQ(v->vw_items[name].vi_calc->ic_expr->ie_words[0] & 3, 1);
  ASSERT_EQ(dbUnparseExpr(v->vw_items[name].vi_calc->ic_expr->ie_code, v->vw_items[name].vi_calc->ic_expr->ie_words[4]), 1);
  EXPECT_STREQ(dbUnparseBuf, "[amount]+1");
  EXPECT_FALSE(changed(v));
  // Deleting it frees the records; the item is no longer calculated.
  ASSERT_EQ(row(72, 3, "name"), 1);
  EXPECT_FALSE(v->vw_items[name].vi_flags & DB_ITEM_CALC);
  EXPECT_EQ(v->vw_items[name].vi_calc, nullptr);
  EXPECT_TRUE(changed(v));
}

TEST_F(PropsDesign, CalculationRefusalsCreateNothing) {
  DbView* v = designed();
  const int city = itemNo(v, "city");
  DbViewItem& it = v->vw_items[city];
  const struct {
    const char* what;
    int group;
    uint16_t add;     // flags set on the item for the case
    int type;         // its type, -1 as it is
    int modeByte;
    const char* typed;
    int message;      // 0: refused without a message
  } cases[] = {
      {"edit without a calculation", 73, 0, -1, 1, "[amount]", VDM_CALC_NONE},
      {"two expressions", 71, 0, -1, 1, "[amount] [city]", 0},
      {"an item with a choice list", 71, DB_ITEM_AID, -1, 1, "[amount]", VDM_CALC_HAS_AID},
      {"an automatic number", 71, 0, DB_T_AUTONUM, 1, "[amount]", VDM_CALC_TYPE4},
      {"entry mode 2 with mode 0", 71, 0x0010, -1, 0, "[amount]", VDM_CALC_ENTRY_MODE},
      {"the editor left", 71, 0, -1, 1, "ESC", 0},
  };
  const uint16_t flags = it.vi_flags;
  for (const auto& c : cases) {
    it.vi_flags = static_cast<uint16_t>(flags | c.add);
    if (c.type >= 0) it.vi_flags = static_cast<uint16_t>((it.vi_flags & ~DB_ITEM_TYPE) | (c.type << 10));
    propsTyped = c.typed;
    messagesClear();
    unmark(v);
    EXPECT_EQ(row(c.group, 2, "city", {B(c.modeByte)}), 0) << c.what;
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.what;
    EXPECT_EQ(it.vi_calc, nullptr) << c.what;
    EXPECT_FALSE(it.vi_flags & DB_ITEM_CALC) << c.what;
    EXPECT_FALSE(changed(v)) << c.what;
  }
  // Entry mode 2 takes a calculation the user may change (mode 2).
  it.vi_flags = static_cast<uint16_t>(flags | 0x0010);
  propsTyped = "[amount]";
  EXPECT_EQ(row(71, 2, "city", {B(2)}), 1);
  EXPECT_EQ(it.vi_calc->ic_expr->ie_words[0] & 3, 2);
}

TEST_F(PropsDesign, ModeByteThreeOnCreateIsLeftAndConditionsKeepTheRecord) {
  DbView* v = designed();
  const int amount = itemNo(v, "amount");
  DbViewItem& it = v->vw_items[amount];
  propsTyped = "[amount]*2";
  stream({B(3), B(9)});
  ASSERT_EQ(vwCalculation(amount, VW_PROP_CREATE), 1);
  EXPECT_EQ(it.vi_calc->ic_expr->ie_words[0] & 3, 0);
  EXPECT_EQ(*cmdCursor, 3);  // the byte stays in the stream
  // A condition beside the calculation: deleting the calculation keeps the record.
  it.vi_calc->ic_ncond = 1;
  it.vi_calc->ic_conds = static_cast<DbItemCond*>(memAllocZero(sizeof(DbItemCond)));
  it.vi_calc->ic_conds[0].ic_kind = 0;
  ASSERT_EQ(vwCalculation(amount, VW_PROP_DELETE), 1);
  ASSERT_NE(it.vi_calc, nullptr);
  EXPECT_EQ(it.vi_calc->ic_expr, nullptr);
  EXPECT_EQ(it.vi_calc->ic_ncond, 1);
  EXPECT_FALSE(it.vi_flags & DB_ITEM_CALC);
}

// ---- Conditions -----------------------------------------------------------------

enum : int {
  PK_UP = 328, PK_DOWN = 336, PK_RIGHT = 333, PK_F8 = 322, PK_F9 = 323, PK_F10 = 324, PK_ESC = 763,
};

// Keys of the sheet: numbers are key codes, texts are typed and ended with Enter.
struct PropsKey {
  int code;
  const char* text;
};
void propsKeys(const std::vector<PropsKey>& keys) {
  for (const PropsKey& k : keys) {
    if (k.text) {
      ViewTest::type(std::string(k.text) + "\r");
    } else {
      ViewTest::keys().push_back(k.code);
    }
  }
}
PropsKey K(int code) { return {code, nullptr}; }
PropsKey S(const char* text) { return {0, text}; }

TEST_F(PropsDesign, AColourConditionTakesAValidPairOnly) {
  DbView* v = designed();
  const int amount = itemNo(v, "amount");
  // The pair 16,1 is refused and the sheet stays on its line; 15,1 is taken.
  propsKeys({K(PK_DOWN), S("[amount]>100"), K(PK_DOWN), S("16,1"), K(PK_F10), S("15,1"), K(PK_F10)});
  ASSERT_EQ(row(71, 6, "amount"), 1);
  EXPECT_EQ(errors(), std::vector<int>{VDM_BAD_COLOUR});
  const DbItemCalc* c = v->vw_items[amount].vi_calc;
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->ic_ncond, 1);
  EXPECT_EQ(c->ic_conds[0].ic_kind, 0);
  EXPECT_EQ(c->ic_conds[0].ic_arg.colours, 0x1Fu);
  EXPECT_GT(c->ic_conds[0].ic_codelen, 0);
  EXPECT_TRUE(changed(v));
  EXPECT_EQ(v->vw_items[amount].vi_calc->ic_expr, nullptr);
  // Escape from the edited sheet keeps the condition as it was.
  unmark(v);
  propsKeys({K(PK_DOWN), S("[amount]>5"), K(PK_ESC)});
  EXPECT_EQ(row(73, 6, "amount"), 0);
  ASSERT_EQ(dbUnparseExpr(c->ic_conds[0].ic_code, static_cast<size_t>(c->ic_conds[0].ic_codelen)), 1);
  EXPECT_STREQ(dbUnparseBuf, "[amount]>100");
  EXPECT_FALSE(changed(v));
  // Edit shows the condition again, pair first the foreground; F10 without a
  // change stores the same and sets no mark.
  unmark(v);
  propsKeys({K(PK_F10)});
  ASSERT_EQ(row(73, 6, "amount"), 1);
  EXPECT_EQ(c->ic_ncond, 1);
  EXPECT_EQ(c->ic_conds[0].ic_arg.colours, 0x1Fu);
  EXPECT_FALSE(changed(v));
  // F9 on the colour line asks background then foreground; on the condition
  // line the field picker's field goes in at the cursor.
  popupUp.lineInput = propsPickInput;
  propsPickTyped = {"2", "7"};
  propsPicks = {"[amount]"};
  propsKeys({K(PK_DOWN), K(PK_DOWN), K(PK_F9), K(PK_UP), K(316), K(335), K('+'), K(PK_F9), K(749), K(PK_F10)});
  ASSERT_EQ(row(73, 6, "amount"), 1);
  EXPECT_EQ(c->ic_conds[0].ic_arg.colours, 0x27u);
  ASSERT_EQ(dbUnparseExpr(c->ic_conds[0].ic_code, static_cast<size_t>(c->ic_conds[0].ic_codelen)), 1);
  EXPECT_STREQ(dbUnparseBuf, "[amount]>100+[amount]");
  EXPECT_TRUE(changed(v));
}

TEST_F(PropsDesign, ConditionRefusalsKeepTheSheetAndEscapeChangesNothing) {
  DbView* v = designed();
  const int amount = itemNo(v, "amount");
  const struct {
    const char* what;
    std::vector<PropsKey> keys;  // then F10
    int message;
  } cases[] = {
      {"a jump to the item itself", {K(PK_RIGHT), K(PK_RIGHT), K(PK_DOWN), S("[amount]>1"), K(PK_DOWN), S("[amount]")},
       VDM_JUMP_SELF},
      {"an empty jump", {K(PK_RIGHT), K(PK_RIGHT), K(PK_DOWN), S("[amount]>1")}, VDM_JUMP_BAD},
      {"a jump to no item", {K(PK_RIGHT), K(PK_RIGHT), K(PK_DOWN), S("[amount]>1"), K(PK_DOWN), S("[street]")},
       VDM_JUMP_BAD},
      {"an empty message", {K(PK_RIGHT), K(PK_DOWN), S("[amount]>1")}, VDM_COND_NO_TEXT},
      {"an empty condition", {K(PK_DOWN), K(PK_DOWN), S("1,2")}, VDM_COND_COMPILE},
      {"a condition that does not compile", {K(PK_DOWN), S("[amount] >"), K(PK_DOWN), S("1,2")}, VDM_COND_COMPILE},
  };
  for (const auto& c : cases) {
    messagesClear();
    propsKeys(c.keys);
    propsKeys({K(PK_F10), K(PK_ESC)});
    EXPECT_EQ(row(71, 6, "amount"), 0) << c.what;
    EXPECT_EQ(errors(), std::vector<int>{c.message}) << c.what;
    EXPECT_EQ(v->vw_items[amount].vi_calc, nullptr) << c.what;
    EXPECT_FALSE(changed(v)) << c.what;
  }
  // A jump to another item is taken; F9 on the jump line puts the picked
  // field there.
  propsPicks = {"[name]"};
  propsKeys({K(PK_RIGHT), K(PK_RIGHT), K(PK_DOWN), S("[amount]>1"), K(PK_DOWN), K(PK_F9), K(PK_F10)});
  ASSERT_EQ(row(71, 6, "amount"), 1);
  const DbItemCalc* c = v->vw_items[amount].vi_calc;
  ASSERT_EQ(c->ic_ncond, 1);
  EXPECT_EQ(c->ic_conds[0].ic_kind, 2);
  EXPECT_STREQ(c->ic_conds[0].ic_arg.text, "[name]");
  // The session's end turns such texts into item numbers; here the test frees it.
  memFree(&c->ic_conds[0].ic_arg.text);
}

TEST_F(PropsDesign, ConditionsAreOrderedAndDeletedWithF8) {
  DbView* v = designed();
  const int amount = itemNo(v, "amount");
  // Without conditions edit and delete have nothing to show.
  for (int group : {72, 73}) {
    messagesClear();
    EXPECT_EQ(row(group, group == 72 ? 7 : 6, "amount"), 0);
    EXPECT_EQ(errors(), std::vector<int>{VDM_NO_CONDITIONS});
  }
  // Entered as message, colour, jump.
  propsKeys({K(PK_RIGHT), K(PK_DOWN), S("[amount]<0"), K(PK_DOWN), S("no debts"), K(PK_F10)});
  ASSERT_EQ(row(71, 6, "amount"), 1);
  propsKeys({K(PK_DOWN), S("[amount]>100"), K(PK_DOWN), S("7,1"), K(PK_F10)});
  ASSERT_EQ(row(71, 6, "amount"), 1);
  propsKeys({K(PK_RIGHT), K(PK_RIGHT), K(PK_DOWN), S("[amount]=0"), K(PK_DOWN), S("[name]"), K(PK_F10)});
  ASSERT_EQ(row(71, 6, "amount"), 1);
  DbItemCalc* c = v->vw_items[amount].vi_calc;
  ASSERT_EQ(c->ic_ncond, 3);
  EXPECT_EQ((std::vector<int>{c->ic_conds[0].ic_kind, c->ic_conds[1].ic_kind, c->ic_conds[2].ic_kind}),
            (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(c->ic_conds[0].ic_arg.colours, 0x17u);
  EXPECT_STREQ(c->ic_conds[1].ic_arg.text, "no debts");
  // Delete mode: F8 on the first removes it; Escape keeps all three.
  unmark(v);
  propsKeys({K(PK_F8), K(PK_ESC)});
  EXPECT_EQ(row(72, 7, "amount"), 0);
  EXPECT_EQ(c->ic_ncond, 3);
  EXPECT_FALSE(changed(v));
  // F8 then F10: the message and the jump stay.
  propsKeys({K(PK_F8), K(PK_F10)});
  ASSERT_EQ(row(72, 7, "amount"), 1);
  c = v->vw_items[amount].vi_calc;
  ASSERT_EQ(c->ic_ncond, 2);
  EXPECT_EQ(c->ic_conds[0].ic_kind, 1);
  EXPECT_STREQ(c->ic_conds[0].ic_arg.text, "no debts");
  EXPECT_EQ(c->ic_conds[1].ic_kind, 2);
  EXPECT_TRUE(changed(v));
  // F8 on the last one moves the cursor up; with all removed the count is 0
  // and the array is gone, the record kept for the item's calculation.
  propsTyped = "[amount]*2";
  ASSERT_EQ(row(71, 2, "amount", {B(1)}), 1);
  propsKeys({K(PK_DOWN), K(PK_F8), K(PK_F8), K(PK_F10)});
  ASSERT_EQ(row(72, 7, "amount"), 1);
  c = v->vw_items[amount].vi_calc;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ic_ncond, 0);
  EXPECT_EQ(c->ic_conds, nullptr);
  EXPECT_NE(c->ic_expr, nullptr);
  // Without the calculation the record goes too.
  ASSERT_EQ(row(72, 3, "amount"), 1);
  EXPECT_EQ(v->vw_items[amount].vi_calc, nullptr);
}

// ---- Entry aids -----------------------------------------------------------------

TEST_F(PropsDesign, ChoiceTextsAreMeasuredAndLimited) {
  std::string list64, list65, wide;
  for (int i = 1; i <= 65; ++i) (i <= 64 ? list64 : list65) += (i > 1 ? ";c" : "c") + std::to_string(i);
  list65 = list64 + list65;
  const struct {
    std::string text;
    int listMode;
    int ok, rows, cols;
    int message;
  } cases[] = {
      {"a b c~d e", 0, 1, 1, 8, 0},  // the widest line: 3 characters and 3 words
      {"north;south", 1, 1, 0, 13, 0},
      {"a;   b", 1, 1, 0, 5, 0},  // blanks after a separator do not count
      {list64, 1, 1, 0, -1, 0},
      {list65, 1, 0, 0, 0, VDM_AID_MANY},
      {std::string(497, 'x'), 0, 1, 0, 498, 0},  // a width of 499
      {std::string(248, 'x') + "~" + std::string(248, 'y'), 0, 0, 0, 0, VDM_AID_LONG},  // widths 250 + 250
      {"", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    messagesClear();
    int rows = -7, cols = -7;
    EXPECT_EQ(vwChoiceLayout(c.text.c_str(), &rows, &cols, c.listMode), c.ok) << c.text.substr(0, 20);
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.text.substr(0, 20);
    if (c.ok) {
      EXPECT_EQ(rows, c.rows) << c.text.substr(0, 20);
      if (c.cols >= 0) {
        EXPECT_EQ(cols, c.cols) << c.text.substr(0, 20);
      }
    }
  }
}

TEST_F(PropsDesign, AListChoiceIsStoredKeptByKindThreeAndRefusedTwice) {
  DbView* v = designed();
  const int city = itemNo(v, "city"), amount = itemNo(v, "amount");
  // The editor's padding blanks and empty last lines are dropped.
  propsTyped = "north ;south  ~east~~";
  ASSERT_EQ(row(71, 5, "city", {B(1)}), 1) << (errors().empty() ? 0 : errors()[0]);
  const DbViewItem& it = v->vw_items[city];
  ASSERT_TRUE(it.vi_flags & DB_ITEM_AID);
  const DbItemExpr* e = it.vi_calc->ic_expr;
  EXPECT_EQ(e->ie_words[0], VW_AID_TYPED | VW_AID_LIST);
  EXPECT_STREQ(reinterpret_cast<const char*>(e->ie_code), "north ;south~east");
  EXPECT_TRUE(changed(v));
  // Edit with kind 3 keeps a list and starts from its text.
  propsTyped = "north;south";
  ASSERT_EQ(row(73, 5, "city", {B(3)}), 1);
  EXPECT_EQ(propsEditStarts.back(), "north ;south~east");
  EXPECT_EQ(e->ie_words[0], VW_AID_TYPED | VW_AID_LIST);
  EXPECT_STREQ(reinterpret_cast<const char*>(e->ie_code), "north;south");
  // Refusals: each leaves the item as it was.
  propsTyped = "[amount]";
  ASSERT_EQ(row(71, 2, "amount", {B(1)}), 1);
  const struct {
    const char* what;
    int group;
    const char* item;
    int message;
  } refused[] = {
      {"a second aid", 71, "city", VDM_AID_EXISTS},
      {"a calculated item", 71, "amount", VDM_CALC_HAS_AID},
      {"editing a missing aid", 73, "name", VDM_AID_NONE},
  };
  for (const auto& c : refused) {
    const int n = itemNo(v, c.item);
    const uint16_t flags = v->vw_items[n].vi_flags;
    const DbItemCalc* calc = v->vw_items[n].vi_calc;
    messagesClear();
    unmark(v);
    EXPECT_EQ(row(c.group, 5, c.item, {B(1)}), 0) << c.what;
    EXPECT_EQ(errors(), std::vector<int>{c.message}) << c.what;
    EXPECT_EQ(v->vw_items[n].vi_flags, flags) << c.what;
    EXPECT_EQ(v->vw_items[n].vi_calc, calc) << c.what;
    EXPECT_FALSE(changed(v)) << c.what;
  }
  // Leaving the editor creates nothing.
  propsTyped = "ESC";
  EXPECT_EQ(row(71, 5, "name", {B(1)}), 0);
  EXPECT_EQ(v->vw_items[itemNo(v, "name")].vi_calc, nullptr);
  (void)amount;
}

TEST_F(PropsDesign, AMenuLineChoiceGrowsTheItemAndShrinksBackWhenDeleted) {
  DbView* v = designed();
  const int city = itemNo(v, "city");
  DbViewItem& it = v->vw_items[city];
  const DbViewPos before = v->vw_pos[it.vi_pos];
  ASSERT_EQ((std::vector<int>{before.vp_top, before.vp_left, before.vp_bottom, before.vp_right}),
            (std::vector<int>{4, 3, 4, 3 + 5 + 15 - 1}));
  // Two lines: 2 rows of 9 columns from the value's first cell (column 8).
  const DbViewPos& p = v->vw_pos[it.vi_pos];
  type("a b c\rd e");
  keys().push_back(PK_F10);
  messagesClear();
  ASSERT_EQ(row(71, 5, "city", {B(0)}), 1) << (errors().empty() ? 0 : errors()[0]);
  EXPECT_STREQ(reinterpret_cast<const char*>(it.vi_calc->ic_expr->ie_code), "a b c~d e");
  EXPECT_EQ(it.vi_calc->ic_expr->ie_words[0], VW_AID_TYPED);
  EXPECT_EQ((std::vector<int>{p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, it.vi_width}),
            (std::vector<int>{4, 3, 5, 3 + 8 + 5, 9}));
  EXPECT_TRUE(changed(v));
  // Deleted: one row of the field's length again.
  unmark(v);
  ASSERT_EQ(row(72, 6, "city"), 1);
  EXPECT_EQ(it.vi_calc, nullptr);
  EXPECT_FALSE(it.vi_flags & DB_ITEM_AID);
  EXPECT_EQ((std::vector<int>{p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, it.vi_width}),
            (std::vector<int>{4, 3, 4, 22, 15}));
  EXPECT_TRUE(changed(v));
  // Something under the label on row 5 leaves the item no second row, though
  // the text could be typed there: refused, the item as it was.
  DbViewItem* wall = vwItemNew(v, 0);
  itemText(wall, {"wall", "", "", "", "", {}});
  const DbViewPos wallAt{5, 1, 5, 4, v->vw_nitems, DB_POS_ITEM, 0};
  wall->vi_pos = static_cast<int16_t>(vwPosInsert(v, &wallAt));
  ++v->vw_nitems;
  ASSERT_EQ(vwItemNameIndex(v), 1);
  DbViewItem& again = v->vw_items[city];
  const DbViewPos was = v->vw_pos[again.vi_pos];
  unmark(v);
  type("a b c\rd e");
  keys().push_back(PK_F10);
  messagesClear();
  EXPECT_EQ(row(71, 5, "city", {B(0)}), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_AID_NO_ROOM});
  EXPECT_EQ(again.vi_calc, nullptr);
  EXPECT_FALSE(again.vi_flags & DB_ITEM_AID);
  EXPECT_EQ(again.vi_width, 15);
  const DbViewPos& now = v->vw_pos[again.vi_pos];
  EXPECT_EQ((std::vector<int>{now.vp_top, now.vp_left, now.vp_bottom, now.vp_right}),
            (std::vector<int>{was.vp_top, was.vp_left, was.vp_bottom, was.vp_right}));
  EXPECT_FALSE(changed(v));
}

TEST_F(PropsDesign, ALookupTakesItsFieldsFromAnotherFileOfTheView) {
  DbView* v = designed({"cust", "town"});
  const int city = itemNo(v, "city");
  DbViewItem& it = v->vw_items[city];
  // Refusals leave the item without records.
  const struct {
    const char* what;
    const char* file;
    std::vector<std::string> picks;
    int message;
  } refused[] = {
      {"a file not in the view", "nowhere", {}, VDM_NO_STD_VIEW},
      {"no fields chosen", "town", {"ESC"}, VDM_NO_FIELD_PICKED},
      {"no key field chosen", "town", {"[name]", "ESC"}, 0},
  };
  for (const auto& c : refused) {
    propsPicks = c.picks;
    messagesClear();
    EXPECT_EQ(row(71, 5, "city", {B(2), T(c.file)}), 0) << c.what;
    EXPECT_EQ(errors(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.what;
    EXPECT_EQ(it.vi_calc, nullptr) << c.what;
    EXPECT_EQ(dbCurView, v) << c.what;
  }
  // A new lookup window: 9 rows centred on the middle visible row, as wide
  // as the fields shown (1 + 21 + 16) centred on the middle visible column.
  propsPicks = {"[name;city]", "[name]"};
  keys().push_back(749);  // the band is taken as placed
  ASSERT_EQ(row(71, 5, "city", {B(2), T("town")}), 1) << (errors().empty() ? 0 : errors()[0]);
  const DbItemExpr* e = it.vi_calc->ic_expr;
  const int middle = (v->vw_toprow + v->vw_botrow) / 2, centre = (v->vw_leftcol + v->vw_rightcol) / 2;
  EXPECT_EQ((std::vector<int>{e->ie_words[2], e->ie_words[7], e->ie_words[8] - e->ie_words[3] + 1}),
            (std::vector<int>{middle - 4, middle + 4, 38}));
  EXPECT_EQ(e->ie_words[3], centre - 19);
  EXPECT_EQ(e->ie_words[5], 1);
  EXPECT_EQ(e->ie_words[0], VW_AID_LOOKUP | VW_AID_LIST);
  EXPECT_STREQ(reinterpret_cast<const char*>(e->ie_code), "[name;city]");
  EXPECT_STREQ(e->ie_source, "[name]");
  EXPECT_TRUE(v->vw_filemarks[1] & 0x40);
  EXPECT_TRUE(it.vi_flags & DB_ITEM_AID);
  // The file is looked up now, not linked by fields.
  ASSERT_NE(v->vw_rels, nullptr);
  EXPECT_FALSE(v->vw_rels[0].vr_flags & 1);
  // Kind 3 with no file keeps the lookup and its file; the pickers start
  // from the stored texts.
  const uint16_t top = e->ie_words[2];
  propsPicks = {"[city]", "[city]"};
  propsPickStarts.clear();
  keys().push_back(749);
  ASSERT_EQ(row(73, 5, "city", {B(3), T("")}), 1) << (errors().empty() ? 0 : errors()[0]);
  EXPECT_EQ(propsPickStarts, (std::vector<std::string>{"[name;city]", "[name]"}));
  EXPECT_EQ(e->ie_words[5], 1);
  EXPECT_EQ(e->ie_words[2], top);
  EXPECT_EQ(e->ie_words[0], VW_AID_LOOKUP | VW_AID_LIST);
  EXPECT_STREQ(e->ie_source, "[city]");
  // Deleting it clears the file's lookup mark.
  ASSERT_EQ(row(72, 6, "city"), 1);
  EXPECT_FALSE(v->vw_filemarks[1] & 0x40);
}

TEST_F(PropsDesign, AFieldPlacedWithAMenuLineChoiceTakesTheRoomOfItsChoices) {
  DbView* v = designed({"cust", "town"});
  // The standard view of "town" gives its CITY the choices a b c and d e.
  ASSERT_TRUE(vwDsg.sources && vwDsg.sources[1]);
  DbView* src = vwDsg.sources[1];
  const int srcCity = vwFindItem(src, "CITY");
  ASSERT_GE(srcCity, 0);
  DbViewItem& s = src->vw_items[srcCity];
  s.vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  s.vi_calc->ic_expr = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
  s.vi_calc->ic_expr->ie_code = reinterpret_cast<uint8_t*>(memStrDup("a b c~d e"));
  s.vi_calc->ic_expr->ie_words[0] = VW_AID_TYPED;
  s.vi_flags |= DB_ITEM_AID;
  // The view has a CITY already: the new item is named "tcity".
  vwDsgUp.lineAsk = [](int, const char*, int) { return 1; };
  vwDsgUp.lineText = [] { return "tcity"; };
  // Above the amount (row 6) there is one row only: refused.
  v->vw_currow = 5;
  v->vw_curcol = 10;
  stream({T("town.city")});
  messagesClear();
  EXPECT_EQ(vwAddField(1, -1), 0);
  EXPECT_EQ(errors(), std::vector<int>{VDM_NO_ROOM});
  // At row 10: two rows, and 9 columns from the value's first cell.
  v->vw_currow = 10;
  v->vw_curcol = 3;
  stream({T("town.city")});
  ASSERT_EQ(vwAddField(1, -1), 1) << (errors().empty() ? 0 : errors()[0]);
  const DbViewItem& it = v->vw_items[v->vw_nitems - 1];
  ASSERT_TRUE(it.vi_flags & DB_ITEM_AID);
  const DbViewPos& p = v->vw_pos[it.vi_pos];
  EXPECT_EQ((std::vector<int>{p.vp_top, p.vp_left, p.vp_bottom, p.vp_right, it.vi_width}),
            (std::vector<int>{10, 3, 11, 3 + 6 + 8, 9}));
}

}  // namespace
