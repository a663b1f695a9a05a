// CONVERT of version-3 databases (written byte by byte by v3_support) through
// its command stream: field names, types and lengths, the values of every
// kind, deleted records, key definitions and a key file that finds every
// record, the view's formats and masks, calculated fields rewritten and
// compiled, the refusals, a protected source, and the old files left as
// they were. The rewriting of formulas is held against a table of cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/bytes.h"
#include "db/transfer/dbconvert.h"
#include "db/commands/dbfldacc.h"
#include "db/transfer/dbv3view.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbv3read.h"
#include "db/views/view.h"
#include "lang/commands/cmd.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "../storage/v3_support.h"
#include "../views/view_support.h"

namespace dbconvert_test {

// Goes through the shared calcDt, so a call overwrites whatever date was there. Expected dates
// come from the program's own calendar rather than from serials written into the tests.
double daySerial(int y, int m, int d) {
  calcDt.year = static_cast<int16_t>(y);
  calcDt.month = static_cast<int16_t>(m);
  calcDt.day = static_cast<int16_t>(d);
  return static_cast<double>(calcDateToSerial());
}

// The record positions of a key's entries in key order.
std::vector<int32_t> keyWalk(DbHandle* c, const DbKeyDef* k) {
  // The walk uses the global index context and leaves it pointing at this handle and key, so a
  // later search must set both again.
  CtIndexContext* ctx = ctGlobalContext;
  ctx->curHandle = c;
  ctx->curKeyDef = const_cast<DbKeyDef*>(k);
  ctx->partial = 0;
  uint8_t key[CT_KEY_BUF] = {}, next[CT_KEY_BUF] = {};
  std::vector<int32_t> out;
  // Each search starts from the key the last one found. The copy from next to key comes after the
  // search, so input and output stay separate buffers. A result of 0 or less ends the walk, and
  // the limit of 10 entries stops it if the index runs in a circle.
  for (int32_t r = ctSearchFirst(ctx, k->keyNumber, key); r > 0 && out.size() < 10;
       r = ctSearchGreater(ctx, k->keyNumber, key, next), std::memcpy(key, next, sizeof key))
    out.push_back(r);
  return out;
}

// Runs CONVERT as the interpreter would: run() encodes two names into a command stream, points
// cmdCursor at it and calls the command. Hooks and preferences are process-wide, so SetUp keeps
// the old ones and TearDown puts them back.
class ConvertCommand : public ViewTest {
 protected:
  // Holds the bytes cmdCursor points into, so it must stay unchanged while a command runs.
  std::vector<uint8_t> code;
  int (*keptBuild)(const char*, int, const char*, void*) = nullptr;
  CalcFnPrefs keptPrefs;

  void SetUp() override {
    ViewTest::SetUp();
    keptBuild = cmdHooks.buildFileName;
    // The hook has an untyped record and an int result; this adapter casts the record and turns a
    // null name into 0, any other into 1.
    cmdHooks.buildFileName = [](const char* t, int f, const char* r, void* rec) {
      return fileBuildName(t, f, r, static_cast<FileRec*>(rec)) != nullptr ? 1 : 0;
    };
    keptPrefs = calcFnPrefs;
    calcFnPrefs.dateOrder = 1;
    std::snprintf(calcFnPrefs.datePattern[0], sizeof calcFnPrefs.datePattern[0], "%s", "MM/DD/YYYY");
    dbFieldHooksInstall();
  }
  void TearDown() override {
    cmdHooks.buildFileName = keptBuild;
    dbFieldHooksRemove();
    calcFnPrefs = keptPrefs;
    cmdCursor = nullptr;
    // Scroll bars are freed while the views can still be reached through the list, and the
    // pointers are cleared so that nothing later uses or frees them again.
    for (DbView* x = dbViewList; x; x = x->vw_next)
      if (x->vw_window) {
        sbFree(x->vw_window->ww_vscroll);
        sbFree(x->vw_window->ww_hscroll);
        x->vw_window->ww_vscroll = x->vw_window->ww_hscroll = nullptr;
      }
    ViewTest::TearDown();
  }
  // Appends one text parameter: CP_EXPR, a 16-bit length with the low byte first, 0x14, the text
  // and two zero bytes. The length equals the number of bytes after CP_EXPR: for "old" it is 3 + 5
  // = 8, that is two length bytes, 0x14, three letters and two zeros.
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
  // The source goes in before the target. An empty name is sent as empty text, because path("")
  // would no longer be an empty name.
  int run(const std::string& from, const std::string& to) {
    code.clear();
    textParam(from.empty() ? "" : path(from));
    textParam(to.empty() ? "" : path(to));
    code.push_back(0);
    // Set only once the stream is complete, since a push_back may move the vector's bytes.
    cmdCursor = code.data();
    msgLastText[0] = 0;
    messagesClear();
    const int r = dbConvertCmd(61);
    cmdCursor = nullptr;
    return r;
  }
  // The stock old database: every field type, two keys, two formulas.
  V3Db stock() {
    V3Db db;
    // "A.B" and "A_B" are chosen to collide: the first becomes A_B, so the second has to become
    // A_B1.
    db.fields = {{"A.B", 6, 2},         {"A_B", 10, 1},        {"QTY", 8, 0x23},     {"NUM", 8, 4},
                 {"BORN", 8, 5},        {"AT", 8, 6},          {"SSN", 11, 7},       {"PHONE", 14, 8},
                 {"PART", 11, 9},       {"ODD", 5, 0},         {"Customer", 12, 2},  {"DOUBLE", 8, 3, 4},
                 {"NOWHERE", 8, 3, 4}};
    // The numbers are field positions counted from 1: 12 is DOUBLE, 13 is NOWHERE. The second
    // formula names a field that does not exist, so it cannot be carried over.
    db.formulas = {{12, "REINVERT([QTY]) * 2"}, {13, "[Nosuch] + 1"}};
    // Each segment is a field position from 1 and a length; the letters give the order of the
    // segments in turn. "DX" thus means A_B by D, then QTY by X.
    db.keys = {{{{1, 6}}, "A"}, {{{2, 10}, {3, 8}}, "DX"}};
    // Eleven values for thirteen fields, as the two calculated ones store nothing. The second
    // record is marked deleted, and 13/45/99 in the third has no such month or day.
    db.records = {
        {{"k1", "Ann", " 12.50", "1", "03/15/99", "2:30 pm", "123456789", "5551234567", "abc", "odd", "Acme"}},
        {{"k2", "Bob", "", "2", "00/00/00", "", "", "", "", "", "Zed"}, true},
        {{"k3", "Cy", "-3", "3", "13/45/99", "07:15", "", "", "", "", ""}},
    };
    return db;
  }
};

TEST_F(ConvertCommand, FieldsRecordsKeysAndTheView) {
  const V3Db db = stock();
  db.write(path("old"));
  // Kept to compare byte for byte after the run, which shows that converting leaves the source
  // file alone.
  const std::string before = get(path("old.db"));
  const int ran = run("old", "new");
  std::string shown;
  for (const auto& m : messages()) shown += " " + std::to_string(m.number);
  ASSERT_EQ(ran, 1) << msgLastText << shown;
  EXPECT_EQ(get(path("old.db")), before);
  int r = -1;
  DbHandle* c = open("new", FM_RW_SHARED, &r);
  ASSERT_EQ(r, 0);
  ASSERT_EQ(c->fileState->fieldCount, 13);
  struct Def {
    const char* name;
    int type, length;
  } defs[] = {{"A_B", DB_T_TEXT, 6},   {"A_B1", DB_T_NAME, 10}, {"QTY", DB_T_NUMBER, 8}, {"NUM", DB_T_AUTONUM, 8},
              {"BORN", DB_T_DATE, 8},  {"AT", DB_T_TIME, 8},    {"SSN", DB_T_TEXT, 11},  {"PHONE", DB_T_TEXT, 14},
              {"PART", DB_T_TEXT, 11}, {"ODD", DB_T_TEXT, 5}};
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(c->fields[i].name, defs[i].name) << i;
    EXPECT_EQ(c->fields[i].type, defs[i].type) << i;
    EXPECT_EQ(c->fields[i].length, defs[i].length) << i;
  }
  EXPECT_EQ(c->fileState->recCount, 3);
  ASSERT_EQ(readRec(c, 1), 1);
  EXPECT_EQ(textOf(c, 1), "Ann");
  EXPECT_EQ(numberOf(c, 2), 12.5);
  EXPECT_EQ(numberOf(c, 3), 1);
  EXPECT_EQ(numberOf(c, 4), daySerial(1999, 3, 15));
  // A time is a fraction of a day: 2:30 pm is 14.5 hours, and 14.5 / 24 is about 0.604.
  EXPECT_DOUBLE_EQ(numberOf(c, 5), 14.5 / 24);
  // Only the digits are stored; the dashes come from the view's mask, checked below.
  EXPECT_EQ(textOf(c, 6), "123456789");
  EXPECT_EQ(c->curBuf->live, 1);
  ASSERT_EQ(readRec(c, 2), 1);
  EXPECT_EQ(c->curBuf->live, 0);
  EXPECT_EQ(c->curBuf->states[2], DB_V_EMPTY);  // a blank number
  EXPECT_EQ(c->curBuf->states[4], DB_V_EMPTY);  // 00/00/00
  EXPECT_EQ(c->curBuf->states[6], DB_V_EMPTY);  // an empty text
  ASSERT_EQ(readRec(c, 3), 1);
  EXPECT_EQ(numberOf(c, 2), -3);
  EXPECT_EQ(c->curBuf->states[4], DB_V_EMPTY);  // no date
  // Keys: orders A, D and X; the key file finds every record.
  ASSERT_EQ(c->fileState->keyCount, 2);
  const DbKeyDef* k1 = c->keyDefs;
  const DbKeyDef* k2 = k1 ? k1->next : nullptr;
  ASSERT_NE(k2, nullptr);
  // The order of the definitions in the list is not relied on: k1 is made the key with one
  // segment.
  if (k1->segCount == 2) std::swap(k1, k2);
  EXPECT_EQ(k1->segCount, 1);
  EXPECT_EQ(k1->segFields[0], 0);
  EXPECT_EQ(k1->segDescending[0], 0);
  EXPECT_EQ(k2->segCount, 2);
  EXPECT_EQ(k2->segLengths[0], 10);
  EXPECT_EQ(k2->segLengths[1], 8);
  EXPECT_EQ(k2->segDescending[0], 1);
  EXPECT_EQ(k2->segDescending[1], 255);
  EXPECT_TRUE(c->fields[0].flags & DB_FIELD_KEYED);
  // The deleted record 2 is in the key file too, so the walk must return it.
  EXPECT_EQ(keyWalk(c, k1), (std::vector<int32_t>{1, 2, 3}));
  std::vector<int32_t> byName = keyWalk(c, k2);
  // The first segment runs downward by name: Cy, Bob, Ann gives 3, 2, 1. The names all differ, so
  // QTY never decides.
  EXPECT_EQ(byName, (std::vector<int32_t>{3, 2, 1}));
  close(c);
  // The view: formats and masks by the old types, calculated fields.
  DbView* v = dbCurView;
  ASSERT_NE(v, nullptr);
  ASSERT_GE(v->vw_nitems, 13);
  // An offset of 0 means the item has no such part. Reading at 0 would return the item's name,
  // which stands at the start of vi_text.
  auto format = [&](int i) { return std::string(v->vw_items[i].vi_offformat ? v->vw_items[i].vi_text + v->vw_items[i].vi_offformat : ""); };
  auto mask = [&](int i) { return std::string(v->vw_items[i].vi_offmask ? v->vw_items[i].vi_text + v->vw_items[i].vi_offmask : ""); };
  EXPECT_EQ(format(2), "2R");
  EXPECT_EQ(format(3), "");
  EXPECT_EQ(format(4), "DMM/DD/YY");
  EXPECT_EQ(format(5), "T1");
  EXPECT_EQ(mask(6), "###-##-####");
  EXPECT_EQ(mask(7), "(###) ###-####");
  EXPECT_EQ(mask(8), "###?###?###");
  EXPECT_EQ(v->vw_items[10].vi_width, 12);
  EXPECT_EQ(v->vw_calcfirst, 11);
  ASSERT_TRUE(v->vw_items[11].vi_flags & DB_ITEM_CALC);
  EXPECT_STREQ(v->vw_items[11].vi_calc->ic_expr->ie_source, "[QTY] * 2");
  EXPECT_EQ(v->vw_items[11].vi_calc->ic_expr->ie_words[6], 0xFFFF);
  // The formula that could not be rewritten costs one message, not the conversion: the item stays
  // in the view as a plain one.
  EXPECT_FALSE(v->vw_items[12].vi_flags & DB_ITEM_CALC);
  EXPECT_EQ(messagesCount(DBM_CONVERT_CALC), 1);
  EXPECT_TRUE(std::filesystem::exists(path("new.vws")));
}

TEST_F(ConvertCommand, RefusalsAndAProtectedSource) {
  V3Db db = stock();
  db.write(path("old"));
  EXPECT_EQ(run("old", ""), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_CONVERT_NAME));
  // An existing view file or data file of the new name: refused, left alone.
  for (const char* name : {"taken.vws", "taken.db"}) {
    const std::string other = name;
    put(path(other), "x");
    EXPECT_EQ(run("old", "taken"), 0) << other;
    EXPECT_NE(std::string(msgLastText).find("taken"), std::string::npos) << msgLastText;
    EXPECT_EQ(get(path(other)), "x") << other;
    // Only the counterpart of the file put there is looked for, to show that a refusal does not
    // leave half a database behind.
    for (const char* made : {"taken.vws", "taken.db"}) {
      if (other != made) {
        EXPECT_FALSE(std::filesystem::exists(path(made))) << other;
      }
    }
    std::filesystem::remove(path(other));
  }
  // A source that cannot be opened: nothing is left of the new database.
  EXPECT_EQ(run("absent", "made"), 0);
  EXPECT_EQ(messagesCount(V3M_OPEN), 1);
  EXPECT_EQ(std::string(msgLastText), text(DBM_CONVERT_FAILED));
  EXPECT_FALSE(std::filesystem::exists(path("made.db")));
  EXPECT_FALSE(std::filesystem::exists(path("made.vws")));
  // A protected source: its 4 characters, then the new password twice.
  db.password = "ab12";
  db.write(path("locked"));
  // Keys are queued before the run because the command reads them as it goes. The four old
  // characters are followed by no Return, while each entry of the new password ends with one.
  type("ab12secret\rsecret\r");
  const int ran = run("locked", "open");
  std::string shown;
  for (const auto& m : messages()) shown += " " + std::to_string(m.number);
  ASSERT_EQ(ran, 1) << msgLastText << shown << " keys left " << keys().size();
  int r = -1;
  // The new database is protected now, so the answer must be waiting before open asks for it.
  passwordAnswers().push_back({true, "secret"});
  DbHandle* c = open("open", FM_RW_SHARED, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c->fileState->protection, DB_PROT_CHECK);
  close(c);
}

TEST_F(ConvertCommand, FormulasAreRewrittenForTodaysNames) {
  V3Ctx* ctx = v3CtxNew();
  for (const char* n : {"Customer", "Street", "Qty"}) {
    V3Field f{};
    std::snprintf(f.name, sizeof f.name, "%s", n);
    f.length = 10;
    f.type = 2;
    ctx->fields.push_back(f);
  }
  ctx->fieldCount = 3;
  DbView* v = view();
  // Items are matched to the old fields by position, not by name: Qty is third in both lists and
  // so turns into QTY_1.
  for (const char* n : {"CUSTOMER", "STREET", "QTY_1"}) itemText(newItem(v), {n, "", "", "", "", {}});
  // A reference may be a name in either case, the beginning of a name, or a position from 1. In
  // "[3;Street]" the 3 picks the third item, QTY_1. Position 7 is past the three fields and is
  // refused, while 0 passes through unchanged. Brackets inside quotes are text, and REINVERT is
  // dropped with its argument kept.
  struct Case {
    const char* from;
    const char* to;  // null: refused
  } cases[] = {
      {"REINVERT([Customer])", "[CUSTOMER]"},
      {"reinvert([Qty]) + 1", "[QTY_1] + 1"},
      {"[3;Street]", "[QTY_1;STREET]"},
      {"[1|2]", "[CUSTOMER|STREET]"},
      {"[Street;]", "[STREET]"},
      {"[0]", "[0]"},
      {"\"a[b\" + [Cust]", "\"a[b\" + [CUSTOMER]"},
      {"REINVERT(LEFT([Str], 2))", "LEFT([STREET], 2)"},
      {"[Nosuch]", nullptr},
      {"[7]", nullptr},
  };
  char out[256];
  for (const Case& c : cases) {
    const int ok = dbConvertCalcText(ctx, v, c.from, out, sizeof out);
    EXPECT_EQ(ok, c.to ? 1 : 0) << c.from;
    if (c.to && ok) {
      EXPECT_STREQ(out, c.to) << c.from;
    }
  }
  // The result is a position from 1, so Customer, the first field, gives 1; the four letters match
  // the start of its name. No match gives -1.
  EXPECT_EQ(dbConvertFieldFind(ctx, "cust", 4), 1);
  EXPECT_EQ(dbConvertFieldFind(ctx, "x", 1), -1);
  v3Close(ctx);
}

// An item's parts share one text block and are found by offsets, so changing one may move the
// others. After each change the untouched parts are read again through their offsets.
TEST_F(ConvertCommand, ItemPartsAreReplacedInPlaceOrRebuilt) {
  DbView* v = view();
  DbViewItem* it = newItem(v);
  itemText(it, {"NAME", "FIELD", "", "###", "prompt", {}});
  ASSERT_EQ(vwItemPartSet(it, VW_PART_FORMAT, "2R"), 1);
  EXPECT_STREQ(it->vi_text + it->vi_offformat, "2R");
  EXPECT_STREQ(it->vi_text + it->vi_offmask, "###");
  EXPECT_STREQ(it->vi_text + it->vi_offhelp, "prompt");
  EXPECT_STREQ(it->vi_text + it->vi_offfield, "FIELD");
  // Taken after the format was added, since that call may have replaced the block. From here on
  // only the address is compared.
  const char* block = it->vi_text;
  ASSERT_EQ(vwItemPartSet(it, VW_PART_FORMAT, "3R"), 1);  // same length: in place
  EXPECT_EQ(it->vi_text, block);
  EXPECT_STREQ(it->vi_text + it->vi_offformat, "3R");
  ASSERT_EQ(vwItemPartSet(it, VW_PART_MASK, ""), 1);  // removed
  EXPECT_EQ(it->vi_offmask, 0);
  EXPECT_STREQ(it->vi_text + it->vi_offhelp, "prompt");
  // The name lies at the front of the block, so a longer one shifts every part behind it; the
  // format must still be found through its new offset.
  ASSERT_EQ(vwItemPartSet(it, VW_PART_NAME, "LONGER_NAME"), 1);
  EXPECT_STREQ(it->vi_text, "LONGER_NAME");
  EXPECT_STREQ(it->vi_text + it->vi_offformat, "3R");
}

}  // namespace dbconvert_test
