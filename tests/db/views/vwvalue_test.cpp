// Item values on small databases made through the storage layer: storing
// texts and numbers into field, own-value and variable items (conversion,
// entry modes, the evaluator's error 39), the links a stored link item
// follows, word wrapping, display text by kind and format, choice lists and
// conditions, the accessors and the position save around moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwvalue.h"
#include "db/views/vwwrite.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "../storage/selection_support.h"
#include "view_support.h"

namespace vwvalue_test {

// The recorders stand in for the hooks that show texts to the user. Those hooks are plain function
// pointers and cannot carry a target, so the lists live at namespace scope and SetUp empties them
// for each test.
std::vector<std::string> errorTexts;
void recordErrorText(const char* text) { errorTexts.push_back(text); }
std::vector<std::string> boxTexts;
void recordBoxText(const char* text) { boxTexts.push_back(text); }

// Bits of vi_flags: the first makes an item refuse stores, the second makes it refuse an empty
// text in data entry.
enum : uint16_t { DISPLAY_ONLY = 0x0008, REQUIRED = 0x0010 };

// Fixture with one view on the database "people": an item for each of its three fields and a text
// item, note, that holds its own value. Tests change items through store() or vwSetItemValue and
// look at the result through value() or the vwFetch globals.
class ItemValues : public ViewTest {
 protected:
  // The hook is global and outlives the test, so TearDown puts this one back.
  void (*keptShowError)(const char*) = nullptr;
  DbHandle* people = nullptr;
  DbView* v = nullptr;
  // Indexes into vw_items, not pointers, because the array may move when an item is added; -1
  // until SetUp has made the items.
  int name = -1, born = -1, age = -1, note = -1;

  void SetUp() override {
    ViewTest::SetUp();
    errorTexts.clear();
    boxTexts.clear();
    keptShowError = vwShowErrorText;
    vwShowErrorText = recordErrorText;
    dbUp.msgBoxText = recordBoxText;
    calcStacksReset();
    people = keyed("people", {{"NAME", DB_T_TEXT, 20}, {"BORN", DB_T_DATE, 8}, {"AGE", DB_T_NUMBER, 8}},
                   {{{0, 20}}});
    ASSERT_NE(people, nullptr);
    v = view();
    // The slot comes first, since the field items below refer to the file by its slot number 0.
    ASSERT_EQ(vwAddFileSlot(v, people), 1);
    dbRecBufClear(v->vw_files[0]);
    addPos(v, 1);
    // The pointer is turned into an index at once, before the next fieldItem call can make it
    // stale.
    name = static_cast<int>(fieldItem(v, 0, 0, 0) - v->vw_items);
    born = static_cast<int>(fieldItem(v, 0, 1, 0) - v->vw_items);
    age = static_cast<int>(fieldItem(v, 0, 2, 0) - v->vw_items);
    DbViewItem* it = newItem(v);
    it->vi_flags = DB_ITEM_OWNVALUE | (DB_T_TEXT << 10);
    it->vi_fileslot = DB_NO_FILE;
    it->vi_width = 30;
    itemText(it, {"Note", "", "", "", "", {}});
    // The calculation part must exist before the value is allocated, because the value hangs from
    // it as ic_value.
    ASSERT_EQ(vwItemCalcAlloc(v, it), 1);
    ASSERT_EQ(vwItemValueAlloc(v, it), 1);
    note = v->vw_nitems - 1;
    // Item pointers change as items are added: nothing above keeps one.
  }
  void TearDown() override {
    vwShowErrorText = keptShowError;
    calcStacksReset();
    ViewTest::TearDown();
  }

 public:
  // The handle in the view's slot, whose current buffer the stores change. New stored records are
  // added through people instead.
  DbHandle* h() { return v->vw_files[0]; }
  // The reference holds only until the next item is added.
  DbViewItem& item(int n) { return v->vw_items[n]; }
  // Stores a text through the evaluator's top cell: vwPutItemValue's answer.
  int store(int n, const std::string& text, int force = 0) {
    // vwPutItemValue takes its value from the top cell, so a cell is pushed for it and popped
    // afterwards to leave the stack as it was. The answer is 1 for stored, 2 for the same value
    // again and 0 for refused.
    calcPush();
    calcSetString(text.c_str());
    const int r = vwPutItemValue(v, n, force);
    calcPop();
    return r;
  }
  std::string value(int n) {
    const char* t = vwGetItemValue(v, n, 0);
    // A null answer becomes an empty string, so callers can compare without a check.
    return t ? t : "";
  }
  // With the default flag the item holds its own value; with flags 0 it reads and writes the
  // global variable of its name. Callers that need the item later take its index before adding
  // another.
  DbViewItem& addItem(int type, int width, const std::string& itemName, uint16_t flags = DB_ITEM_OWNVALUE) {
    DbViewItem* it = newItem(v);
    it->vi_flags = static_cast<uint16_t>(flags | (type << 10));
    it->vi_fileslot = DB_NO_FILE;
    it->vi_width = static_cast<int16_t>(width);
    itemText(it, {itemName, "", "", "", "", {}});
    EXPECT_EQ(vwItemCalcAlloc(v, it), 1);
    EXPECT_EQ(vwItemValueAlloc(v, it), 1);
    return v->vw_items[v->vw_nitems - 1];
  }
  static double serialOf(const char* text) {
    // The parser leaves its result in the global calcDt, from which calcDateToSerial reads it. The
    // old content is put back so that a call inside a check does not disturb the code under test.
    const DateTime kept = calcDt;
    EXPECT_NE(calcParseDate(text), 0);
    const double x = static_cast<double>(calcDateToSerial());
    calcDt = kept;
    return x;
  }
};

// Compiles an expression and copies out just the bytes used. The length is in the global
// parseCodeLen, so the copy must be made before another expression is parsed.
Bytes compiled(const char* source) {
  uint8_t buf[CALC_CODE_BUF];
  EXPECT_NE(parseExprTo(source, buf, sizeof buf, 0), 0) << source;
  return Bytes(buf, buf + parseCodeLen);
}

// Appends one condition to an item. Kind 0 carries a colour, kind 1 the text shown when validation
// fails, and kind 2 the item to jump to. Order matters, since evaluation goes through the
// conditions as they were added.
void addCond(DbViewItem& it, int kind, const char* source, const char* text, int arg = 0) {
  // The part is zeroed, so the count starts at 0 and the array pointer at null.
  if (!it.vi_calc) it.vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  DbItemCalc* c = it.vi_calc;
  const int n = c->ic_ncond;
  // The new size is followed by the old one, so with n = 0 the array grows from nothing to one
  // entry.
  vwPartGrow(&c->ic_conds, sizeof(DbItemCond) * static_cast<size_t>(n + 1), sizeof(DbItemCond) * static_cast<size_t>(n));
  DbItemCond& d = c->ic_conds[n];
  d.ic_kind = static_cast<int16_t>(kind);
  const Bytes code = compiled(source);
  d.ic_codelen = static_cast<int16_t>(code.size());
  d.ic_code = static_cast<uint8_t*>(memAlloc(code.size()));
  std::memcpy(d.ic_code, code.data(), code.size());
  if (kind == 1) {
    // The extra zeroed byte ends the string, as the copy below takes the characters alone.
    d.ic_arg.text = static_cast<char*>(memAllocZero(std::strlen(text) + 1));
    std::memcpy(d.ic_arg.text, text, std::strlen(text));
  } else {
    d.ic_arg.item = arg;
  }
  // The count is raised last, when the new entry is complete.
  c->ic_ncond = static_cast<int16_t>(n + 1);
}

// ---- Wrapping

TEST_F(ItemValues, WrappingBreaksAtBlanksOrAfterTheWidth) {
  // The tilde marks a line break. In 8 columns "hello world" would be cut inside the second word,
  // so the blank before it becomes the break; "abcdefghij" has no blank and is cut after every 4
  // characters. A single break is treated as a blank when the text fits, while a double one stays.
  // A text exactly as wide as the line gets no break at its end.
  const struct {
    const char* text;
    int width;
    const char* wrapped;
  } cases[] = {
      {"hello world", 8, "hello~world"},
      {"abcdefghij", 4, "abcd~efgh~ij"},
      {"ab~~cd", 8, "ab~~cd"},
      {"ab~cd", 8, "ab cd"},
      {"  lead", 8, "lead"},
      {"one two three", 20, "one two three"},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd~e"},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(vwWrapText(c.text, c.width), c.wrapped) << c.text;
  // A text that lies in the buffer itself is read from a copy.
  std::strcpy(dbFieldBuf, "abcdefghij");
  EXPECT_STREQ(vwWrapText(dbFieldBuf, 3), "abc~def~ghi~j");
}

// ---- Storing

TEST_F(ItemValues, TheSameValueAgainAnswers2AndLeavesTheRecordUnmarked) {
  EXPECT_EQ(store(name, "Ada"), 1);
  EXPECT_TRUE(v->vw_flags & DB_VIEW_MODIFIED);
  EXPECT_TRUE(v->vw_filemarks[0] & DB_FILE_MODIFIED);
  EXPECT_EQ(h()->curBuf->recNumber, -1);  // the first temporary position
  // The mark is cleared by hand, so that a second store that set it would be noticed.
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_MODIFIED);
  EXPECT_EQ(store(name, "Ada"), 2);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_MODIFIED);
  // A change of letter case is a change.
  EXPECT_EQ(store(name, "ADA"), 1);
  EXPECT_EQ(value(name), "ADA");
}

TEST_F(ItemValues, TextsAreConvertedToTheItemsType) {
  EXPECT_EQ(store(born, "30 September 2000"), 1);
  // With 1 as last argument the value itself is left in vwFetchKind and vwFetchNum; with 0, as in
  // value(), the edit text is returned.
  vwGetItemValue(v, born, 1);
  EXPECT_EQ(vwFetchKind, DB_V_NUMBER);
  EXPECT_DOUBLE_EQ(vwFetchNum, serialOf("30 September 2000"));
  // Blanks around a number do not matter.
  EXPECT_EQ(store(age, " 42.5 "), 1);
  vwGetItemValue(v, age, 1);
  EXPECT_DOUBLE_EQ(vwFetchNum, 42.5);
  // A number into a text item becomes its text.
  calcPush();
  // The cell is filled here by hand because store() can only pass a text.
  calcSetNumber(1234.5);
  EXPECT_EQ(vwPutItemValue(v, note, 0), 1);
  calcPop();
  EXPECT_EQ(value(note), "1234.5");
  // A text that is no number is refused; the old value stays.
  EXPECT_EQ(store(age, "12abc"), 0);
  EXPECT_EQ(value(age), "42.5");
}

TEST_F(ItemValues, RefusalsInDataEntryShowTheirMessages) {
  // The value goes in before data entry begins, so that the refused empty text can be shown to
  // leave it alone.
  ASSERT_EQ(store(age, "5"), 1);
  v->vw_flags |= DB_VIEW_ENTRY;
  item(age).vi_flags |= REQUIRED;
  item(note).vi_flags |= DISPLAY_ONLY;
  messagesClear();
  const struct {
    int* item;
    const char* text;
    int message;
  } cases[] = {
      {&born, "xyz", VWM_BAD_FORM},
      {&age, "", VWM_REQUIRED},
      {&note, "", VWM_REFUSED},
      {&note, "anything", VWM_REFUSED},
  };
  for (const auto& c : cases) {
    messagesClear();
    // The display-only item refuses even an empty text over its empty value; the refusal comes
    // before any comparison that could answer 2.
    EXPECT_EQ(store(*c.item, c.text), 0) << c.text;
    ASSERT_EQ(messages().size(), 1u) << c.text;
    EXPECT_EQ(messages()[0].number, c.message) << c.text;
    // The message names the item by its first text, the item's name.
    EXPECT_EQ(messages()[0].arg, vwItemText(&item(*c.item), 0));
  }
  EXPECT_EQ(value(born), "");
  EXPECT_EQ(value(age), "5");
}

TEST_F(ItemValues, ATextIsCutToTheStoredSize) {
  // Cutting is no refusal: the answer is still 1. A field keeps as many characters as its length
  // in the database, here 20 of 30.
  EXPECT_EQ(store(name, std::string(30, 'x')), 1);
  EXPECT_EQ(value(name), std::string(20, 'x'));
  DbViewItem& shortOne = addItem(DB_T_TEXT, 5, "Short");
  const int s = static_cast<int>(&shortOne - v->vw_items);
  // An item with its own value has no field length and is cut to its width, 5.
  EXPECT_EQ(store(s, "abcdefgh"), 1);
  EXPECT_EQ(value(s), "abcde");
}

TEST_F(ItemValues, ForTheEvaluatorARefusalIsError39AndShowsNothingOutsideEntry) {
  item(note).vi_flags |= DISPLAY_ONLY;
  messagesClear();
  calcPush();
  calcSetString("text");
  // Bit 0x8000 on the item number marks a store made on the evaluator's behalf: the refusal is
  // reported in the top cell, not by a message.
  EXPECT_EQ(vwPutItemValue(v, note | 0x8000, 0), 0);
  EXPECT_EQ(calcTop->type, CV_ERROR);
  EXPECT_EQ(calcTop->v.err, VWE_REFUSED);
  calcPop();
  EXPECT_TRUE(messages().empty());
  // A store that succeeds keeps the evaluator's value; otherwise it becomes 0.
  calcPush();
  calcSetString("Bo");
  EXPECT_EQ(vwPutItemValue(v, name | 0x8000, 0), 1);
  EXPECT_EQ(calcTop->type, CV_STRING);
  calcPop();
  calcPush();
  calcSetString("Cy");
  // Without the bit the same kind of store turns the cell into the number 0.
  EXPECT_EQ(vwPutItemValue(v, name, 0), 1);
  EXPECT_EQ(calcTop->type, CV_NUMBER);
  EXPECT_EQ(calcTop->v.num, 0);
  calcPop();
  // A calculated item refused on the evaluator's behalf shows 2387 even so.
  item(age).vi_flags |= DB_ITEM_CALC;
  calcPush();
  calcSetNumber(3);
  EXPECT_EQ(vwPutItemValue(v, age | 0x8000, 0), 0);
  calcPop();
  EXPECT_EQ(messagesCount(VWM_CALCULATED), 1);
}

TEST_F(ItemValues, AStoredRecordNotBeingEditedTakesNoValue) {
  ASSERT_EQ(storeNew(people, {"Stored", "", "7"}), 1);
  DbHandle* vh = h();
  // The position is set first, as dbRecRead takes the record to read from the buffer.
  vh->curBuf->recNumber = 1;
  ASSERT_EQ(dbRecRead(vh, 0), 1);
  messagesClear();
  // Position 1 is a stored record, unlike the negative temporary positions of new ones, so it must
  // be held before it takes a value.
  EXPECT_EQ(store(age, "8"), 0);
  EXPECT_EQ(messagesCount(VWM_NOT_EDITING), 1);
  EXPECT_EQ(value(age), "7");
  EXPECT_FALSE(v->vw_flags & DB_VIEW_MODIFIED);
  // Held for a change (data entry locks it), the record takes it.
  v->vw_flags2 |= DB_VIEW2_LOCK_PRIMARY;
  ASSERT_EQ(dbViewRecLock(v, 1, 1), 1);
  EXPECT_EQ(store(age, "8"), 1);
  EXPECT_EQ(value(age), "8");
}

// Under exclusive access the store locks the stored record itself when the
// view keeps the primary record held for entry; a view without that (nor
// links) locks nothing and the record, not held, takes no value.
TEST_F(ItemValues, TheStoreLocksTheRecordOnlyWhereTheViewHoldsIt) {
  ASSERT_EQ(storeNew(people, {"Stored", "", "7"}), 1);
  ASSERT_EQ(dbLockFile(h()), 0);  // exclusive access: the store takes its own locks
  struct Case {
    bool lockPrimary;
    int result;
    const char* age;
    int notEditing;
  };
  for (const Case& c : {Case{false, 0, "7", 1}, Case{true, 1, "8", 0}}) {
    SCOPED_TRACE(c.lockPrimary);
    v->vw_flags2 = static_cast<uint16_t>(c.lockPrimary ? v->vw_flags2 | DB_VIEW2_LOCK_PRIMARY
                                                       : v->vw_flags2 & ~DB_VIEW2_LOCK_PRIMARY);
    // Lets go of whatever the case before locked, so that both cases start from an unlocked
    // record, as asserted below.
    ASSERT_EQ(dbViewRecRelease(v), 1);
    DbHandle* vh = h();
    vh->curBuf->recNumber = 1;
    ASSERT_EQ(dbRecRead(vh, 0), 1);
    ASSERT_FALSE(vh->curBuf->locked);
    messagesClear();
    // A nonzero status is planted, so that the 0 found afterwards must come from the store.
    fileStatus = 5;
    EXPECT_EQ(store(age, "8"), c.result);
    EXPECT_EQ(fileStatus, 0);  // the lock step ran (or only cleared the status)
    EXPECT_EQ(value(age), c.age);
    EXPECT_EQ(messagesCount(VWM_NOT_EDITING), c.notEditing);
    EXPECT_EQ(static_cast<bool>(vh->curBuf->locked), c.lockPrimary);
  }
}

TEST_F(ItemValues, VariableItemsReadTheirGlobalVariable) {
  // Flags 0 and no file slot make a variable item, tied to the global variable by its name "VT".
  DbViewItem& t = addItem(DB_T_TEXT, 10, "VT", 0);
  const int vt = static_cast<int>(&t - v->vw_items);
  DbViewItem& d = addItem(DB_T_DATE, 10, "VD", 0);
  const int vd = static_cast<int>(&d - v->vw_items);
  VarGlobalEntry* e = varNewGlobal("VT");
  ASSERT_NE(e, nullptr);
  e->cell.u.num = 5;
  vwGetItemValue(v, vt, 1);
  EXPECT_EQ(vwFetchKind, DB_V_ERROR);
  // For an error vwFetchText points to a byte with the error code, not to a text.
  EXPECT_EQ(*static_cast<const uint8_t*>(vwFetchText), VWE_NUMBER_IN_TEXT);
  // A blank variable is an empty value and no error, even with a number still in the cell.
  e->cell.tag = VT_BLANK;
  vwGetItemValue(v, vt, 1);
  EXPECT_EQ(vwFetchKind, DB_V_EMPTY);
  // A date text in a date item is its day number; a bad one error 22.
  ASSERT_EQ(varSetGlobalText("VD", "30 September 2000"), 1);
  vwGetItemValue(v, vd, 1);
  EXPECT_EQ(vwFetchKind, DB_V_NUMBER);
  EXPECT_DOUBLE_EQ(vwFetchNum, serialOf("30 September 2000"));
  ASSERT_EQ(varSetGlobalText("VD", "nonsense"), 1);
  vwGetItemValue(v, vd, 1);
  EXPECT_EQ(vwFetchKind, DB_V_ERROR);
  EXPECT_EQ(*static_cast<const uint8_t*>(vwFetchText), VWE_BAD_DATE);
  // Storing assigns the variable.
  e->cell.tag = 0;
  EXPECT_EQ(store(vt, "hello"), 1);
  EXPECT_STREQ(varFindGlobalTab("VT")->cell.u.text, "hello");
  // Without its variable: 2021.
  DbViewItem& m = addItem(DB_T_TEXT, 10, "MISSING", 0);
  messagesClear();
  vwGetItemValue(v, static_cast<int>(&m - v->vw_items), 1);
  EXPECT_EQ(vwFetchKind, DB_V_ERROR);
  EXPECT_EQ(messagesCount(VWM_NO_VARIABLE), 1);
}

TEST_F(ItemValues, SettingATextWrapsItAndAnswersTheEditText) {
  // Wrapped to the display width; stored up to the field's length.
  item(name).vi_width = 8;
  EXPECT_STREQ(vwSetItemValue(v, name, "hello world", DB_V_TEXT), "hello~world");
  item(note).vi_width = 8;
  // Wrapping comes before cutting, and the break counts as a character: "hello~world" has 11, of
  // which the item's 8 are "hello~wo". The field above has room for 20 and keeps them all.
  EXPECT_STREQ(vwSetItemValue(v, note, "hello world", DB_V_TEXT), "hello~wo");
  const double x = 7.25;
  // A number is passed as the address of a double, and the kind tells how to read it.
  EXPECT_STREQ(vwSetItemValue(v, age, &x, DB_V_NUMBER), "7.25");
  // Nothing to store, or the same value again: still the item's own edit text.
  EXPECT_STREQ(vwSetItemValue(v, note, "", DB_V_EMPTY), "hello~wo");
  EXPECT_STREQ(vwSetItemValue(v, age, &x, DB_V_NUMBER), "7.25");
  // An empty text over a blank value changes nothing.
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_MODIFIED);
  vwSetItemValue(v, born, "", DB_V_TEXT);
  EXPECT_FALSE(v->vw_flags & DB_VIEW_MODIFIED);
}

TEST_F(ItemValues, NumberEditTextsMatchTheGeneralFormatAtEveryWidth) {
  // The edit text of a number is the general format in the item's width with
  // the padding taken off; stars when the text does not fit.
  const double values[] = {0.0,  -0.0,     7.25,     -7.25,       1234.5,   123456789.0, -98765432.1,
                           1e15, -1e15,    1.0 / 3,  -2.0 / 3,    2.5e-7,   1e300,       99999.95,
                           0.5,  1e14 - 1, 12345678, std::nan(""), INFINITY, -INFINITY};
  DbRecBuf* b = h()->curBuf;
  // The bytes of the field in the record buffer are written directly, so that values such as NaN
  // and infinity reach the formatting without passing through a store.
  uint8_t* place = b->data + h()->fields[2].offset;
  for (int width = 0; width <= 16; ++width) {
    item(age).vi_width = static_cast<int16_t>(width);
    for (double x : values) {
      char want[FMT_BUF_SIZE + 2];
      // The width is capped so that the text fits the format's limit. Left alignment puts the
      // padding at the end, where the loop below strips it.
      vwFormatNumber(want, x, FMT_LEFT, std::min(width, FMT_TEXT_MAX - 1));
      std::string expected = want;
      while (!expected.empty() && expected.back() == ' ') expected.pop_back();
      std::memcpy(place, &x, 8);
      // The state has to be set by hand as well, since the direct copy does not mark the field as
      // holding a number.
      b->states[2] = DB_V_NUMBER;
      // The opposite alignment is planted, so that FMT_LEFT afterwards shows that the edit text
      // was formatted to the left. Width 0 is left out of that check.
      fmtLastAlign = FMT_RIGHT;
      EXPECT_EQ(value(age), expected) << "width " << width << " value " << x;
      if (width > 0) {
        EXPECT_EQ(fmtLastAlign, FMT_LEFT) << "width " << width << " value " << x;
      }
    }
  }
  // Set through the item: the same text comes back.
  item(age).vi_width = 6;
  const double x = 1234.5678;
  // Width 6 gives six digits here, the point not counted, so the text is seven characters long.
  EXPECT_STREQ(vwSetItemValue(v, age, &x, DB_V_NUMBER), "1234.57");
  // Too long for its digits, it shows as many as its exponent leaves room for.
  const double big = 123456789;
  // The exponent "e+08" takes four of the six places and leaves two digits, again without counting
  // the point.
  EXPECT_STREQ(vwSetItemValue(v, age, &big, DB_V_NUMBER), "1.2e+08");
}

TEST_F(ItemValues, ValidationGuardsTheStore) {
  DbViewItem& it = item(note);
  // The expression 0 is false, so both conditions fail; checking stops at the first, and the text
  // of the second must not appear.
  addCond(it, 1, "0", "first");
  addCond(it, 1, "0", "second");
  v->vw_flags |= DB_VIEW_ENTRY;
  messagesClear();
  EXPECT_EQ(store(note, "x"), 0);
  EXPECT_EQ(errorTexts, std::vector<std::string>{"first"});
  EXPECT_EQ(value(note), "");
  EXPECT_TRUE(messages().empty());  // a failed validation shows only its own text
}

// Adds a second database, "towns", whose ZIP key is linked to an own-value item of the view.
// Storing a number in that item therefore moves the second file to the matching town.
class TwoFiles : public ItemValues {
 protected:
  DbHandle* towns = nullptr;
  int town = -1, townName = -1;
  void SetUp() override {
    ItemValues::SetUp();
    towns = keyed("towns", {{"ZIP", DB_T_NUMBER, 8}, {"TOWN", DB_T_TEXT, 20}}, {{{0, 8}}});
    ASSERT_NE(towns, nullptr);
    // Stored in this order, ZIP 10 becomes record 1 and ZIP 20 record 2.
    ASSERT_EQ(storeNew(towns, {"10", "Ten"}), 1);
    ASSERT_EQ(storeNew(towns, {"20", "Twenty"}), 1);
    ASSERT_EQ(vwAddFileSlot(v, towns), 1);
    dbRecBufClear(v->vw_files[1]);
    relations(v);
    town = static_cast<int>(&addItem(DB_T_NUMBER, 8, "Zip") - v->vw_items);
    townName = static_cast<int>(fieldItem(v, 1, 1, 0) - v->vw_items);
    // The link comes last, because it names the second slot and the item town, which must both
    // exist.
    link(v, 1, {town}, 1, 0);
  }
};

TEST_F(TwoFiles, StoringALinkItemFetchesTheMatchingRecord) {
  EXPECT_EQ(store(town, "20"), 1);
  // Only the link item was stored; the linked file followed by itself.
  EXPECT_EQ(v->vw_files[1]->curBuf->recNumber, 2);
  EXPECT_EQ(value(townName), "Twenty");
  EXPECT_EQ(store(town, "10"), 1);
  EXPECT_EQ(value(townName), "Ten");
}

TEST_F(TwoFiles, ANewLinkedRecordTakesTheLinkValuesAndATemporaryPosition) {
  EXPECT_EQ(store(town, "30"), 1);  // no town 30: an empty record
  DbHandle* th = v->vw_files[1];
  EXPECT_EQ(th->curBuf->recNumber, 0);
  // Planted as if the temporary positions down to -4 were taken, so the next new record must get
  // -5.
  th->pendingLow = -4;
  EXPECT_EQ(store(townName, "Thirty"), 1);
  EXPECT_EQ(th->curBuf->recNumber, -5);
  EXPECT_EQ(th->curBuf->states[0], DB_V_NUMBER);
  // The key field was not stored by the test: the new town takes its 30 from the link item.
  EXPECT_DOUBLE_EQ(numberOf(th, 0), 30);
  EXPECT_TRUE(v->vw_filemarks[1] & DB_FILE_MODIFIED);
}

// ---- Display text and conditions

TEST_F(ItemValues, DisplayTextByKindTypeAndWidth) {
  DbViewItem& n1 = addItem(DB_T_NAME, 20, "N1");
  // Taken as an index straight away, because adding N2 may move the items.
  const int t1 = static_cast<int>(&n1 - v->vw_items);
  DbViewItem& n2 = addItem(DB_T_TEXT, 20, "N2");
  const int t2 = static_cast<int>(&n2 - v->vw_items);
  const char* slashes = "ab\\c\\d";
  vwSetItemValue(v, t1, slashes, DB_V_TEXT);
  vwSetItemValue(v, t2, slashes, DB_V_TEXT);
  // In a name item the first backslash is left out of the display and the second stays; a text
  // item shows both.
  EXPECT_STREQ(vwFormatItem(v, t1, 0), "abc\\d");
  EXPECT_STREQ(vwFormatItem(v, t2, 0), "ab\\c\\d");
  // A number in a text item, and a format that does not parse: "#-".
  DbItemValue* iv = v->vw_items[t2].vi_calc->ic_value;
  // Only the kind is changed, which a store would not allow, since it turns a number into text for
  // such an item.
  iv->iv_kind = DB_V_NUMBER;
  EXPECT_STREQ(vwFormatItem(v, t2, 0), ("#-"));
  DbViewItem& bad = addItem(DB_T_NUMBER, 8, "Bad");
  itemText(&bad, {"Bad", "", "Q", "", "", {}});
  const int b = v->vw_nitems - 1;
  v->vw_items[b].vi_calc->ic_value->iv_kind = DB_V_NUMBER;
  v->vw_items[b].vi_calc->ic_value->iv.number = 5;
  EXPECT_STREQ(vwFormatItem(v, b, 0), "#-");
  // Width 8: padded or cut; several lines are left alone.
  vwSetItemValue(v, t2, "abc", DB_V_TEXT);
  // Three characters are filled up with five blanks to make 8.
  EXPECT_STREQ(vwFormatItem(v, t2, 8), "abc     ");
  vwSetItemValue(v, t2, "abcdefghij", DB_V_TEXT);
  EXPECT_STREQ(vwFormatItem(v, t2, 8), "abcdefgh");
  // Written straight into the value, because setting it through the item would wrap it and join
  // the two short lines with a blank.
  std::strcpy(iv->iv.text, "a~b");
  EXPECT_STREQ(vwFormatItem(v, t2, 8), "a~b");
  // Not available and errors.
  iv->iv_kind = DB_V_NA;
  EXPECT_EQ(vwFormatItem(v, t2, 0), text(VWM_NA_TEXT));
  iv->iv_kind = DB_V_ERROR;
  // For an error the first byte of the text holds the code, here 22, which is shown after a number
  // sign.
  iv->iv.text[0] = 22;
  EXPECT_STREQ(vwFormatItem(v, t2, 0), "#22");
}

TEST_F(ItemValues, DisplayWidthsOfDatesAndTimes) {
  DbViewItem& t5 = addItem(DB_T_TIME, 5, "T5");
  // A time needs at least 9 columns, so 5 is raised to 9 while the 12 below stays. Dates have a
  // minimum too; a plain number keeps its own width.
  EXPECT_EQ(vwItemDisplayWidth(&t5), 9);
  DbViewItem& t12 = addItem(DB_T_TIME, 12, "T12");
  EXPECT_EQ(vwItemDisplayWidth(&t12), 12);
  DbViewItem& d = addItem(DB_T_DATE, 4, "D");
  EXPECT_GE(vwItemDisplayWidth(&d), 10);
  DbViewItem& n = addItem(DB_T_NUMBER, 6, "N");
  EXPECT_EQ(vwItemDisplayWidth(&n), 6);
}

TEST_F(ItemValues, AChoiceGivesTheIndexOfItsFirstOccurrence) {
  vwSetItemValue(v, note, "pear", DB_V_TEXT);
  // Indexes start at 0. With 0 as last argument blanks separate the choices.
  EXPECT_EQ(vwChoiceIndex(v, note, "apple pear plum pear", 0), 1);
  // With 1 the separators are the semicolon and the line break. The empty entry is not counted:
  // apple is 0, plum 1 and pear 2.
  EXPECT_EQ(vwChoiceIndex(v, note, "apple;;plum~pear;pear", 1), 2);
  EXPECT_EQ(vwChoiceIndex(v, note, "apple plum", 0), -1);
  vwSetItemValue(v, note, "", DB_V_EMPTY);
  // An empty value matches no choice.
  EXPECT_EQ(vwChoiceIndex(v, note, "apple", 0), -1);
}

TEST_F(ItemValues, ConditionsGiveColoursAndJumps) {
  DbViewItem& it = item(note);
  // The first colour condition is false and passed over, the second is true and decides, so the
  // third, though true, has no effect.
  addCond(it, 0, "0", "", 0x11);
  addCond(it, 0, "1", "", 0x22);
  addCond(it, 0, "1", "", 0x33);
  addCond(it, 2, "1", "", age);
  uint16_t colour = 0;
  EXPECT_EQ(vwItemCondEval(v, note, 0, 0, &colour), 1);
  EXPECT_EQ(colour, 0x22);
  // A jump is reported by the answer 4, and its target is left in vwEntryGotoItem.
  EXPECT_EQ(vwItemCondEval(v, note, 0, 2, nullptr), 4);
  EXPECT_EQ(vwEntryGotoItem, age);
  // In the designer's copy nothing is evaluated.
  v->vw_flags |= DB_VIEW_DEFCOPY;
  colour = 0;
  EXPECT_EQ(vwItemCondEval(v, note, 0, 0, &colour), 1);
  EXPECT_EQ(colour, 0);
}

// ---- Accessors and position save

TEST_F(ItemValues, Accessors) {
  addItem(DB_T_TEXT, 30, "Twice");
  addItem(DB_T_NUMBER, 8, "twice");
  // The search ignores letter case, and of two items with the same name the later one is found.
  EXPECT_EQ(vwFindItem(v, "TWICE"), v->vw_nitems - 1);
  EXPECT_EQ(vwFindItem(v, "nobody"), -1);
  // An index one past the last item gives null.
  EXPECT_EQ(vwItemName(v, v->vw_nitems), nullptr);
  EXPECT_STREQ(vwItemName(v, name), "NAME");
  // An item with its own value reports its width, a field item the length of its field.
  EXPECT_EQ(vwItemSize(v, v->vw_nitems - 2), 30);
  EXPECT_EQ(vwItemSize(v, v->vw_nitems - 1), 8);
  EXPECT_EQ(vwItemSize(v, name), 20);
  EXPECT_EQ(vwItemType(v, born), DB_T_DATE);
  EXPECT_EQ(vwFindFieldItem(v, 0, 2), age);
  EXPECT_STREQ(vwFileFieldName(v, 1), "BORN");
}

TEST_F(ItemValues, SavingAViewWithoutFilesAllocatesNothing) {
  DbView* bare = view();
  bare->vw_order.kind = DB_ORDER_KEY;
  bare->vw_order.ordinal = 4;
  DbViewSave s;
  EXPECT_EQ(vwSavePos(bare, &s), 1);
  EXPECT_EQ(s.vs_recpos, nullptr);
  EXPECT_EQ(s.vs_tablerows, nullptr);
  EXPECT_EQ(s.vs_order.kind, DB_ORDER_KEY);
  EXPECT_EQ(s.vs_order.ordinal, 4);
  bare->vw_order.kind = DB_ORDER_NATURAL;
  // Without files there is no position to come back to, so the restore leaves the order set just
  // above instead of bringing back the saved key order.
  vwRestorePos(bare, &s);
  EXPECT_EQ(bare->vw_order.kind, DB_ORDER_NATURAL);
}

TEST_F(ItemValues, SaveAndRestoreComeBackToTheSelectionRecordAndRows) {
  for (const char* who : {"A", "B", "C", "D"}) ASSERT_EQ(storeNew(people, {who, "", "1"}), 1);
  // The selection lists records 4, 2 and 3 in that order, so entry and record numbers differ and
  // the checks can tell them apart.
  const std::string bytes = selectionBytes(3, "people", {4, 2, 3});
  FILE* f = std::fopen(path("pick.idx").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  dbOrderSet(v, DB_ORDER_SELECTION, 0, path("pick.idx").c_str());
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  ASSERT_EQ(dbRecSkip(v, 1, 0, 0), 1);  // entry 2: record 2
  ASSERT_EQ(h()->curBuf->recNumber, 2);
  DbViewSave s;
  ASSERT_EQ(vwSavePos(v, &s), 1);
  // The saved order holds neither the selection's file nor its buffer, so the change of order
  // below cannot leave it with stale pointers.
  EXPECT_EQ(s.vs_order.selFile, nullptr);
  EXPECT_EQ(s.vs_order.buffer, nullptr);
  // Work that moves the view: natural order, another record.
  dbOrderSet(v, DB_ORDER_NATURAL, 0, nullptr);
  dbViewRecGoto(v, 1, 0);
  vwRestorePos(v, &s);
  EXPECT_EQ(v->vw_order.kind, DB_ORDER_SELECTION);
  // The ordinal is the place within the selection; record 2 happens to be its second entry.
  EXPECT_EQ(v->vw_order.ordinal, 2);
  EXPECT_EQ(h()->curBuf->recNumber, 2);
  EXPECT_EQ(s.vs_recpos, nullptr);
  EXPECT_EQ(vwSelectionIndex(2), -1);  // not the current view
  // vwSelectionIndex looks at the current view only. Record 2 is in the selection and record 1 is
  // not.
  dbCurView = v;
  EXPECT_GE(vwSelectionIndex(2), 0);
  EXPECT_EQ(vwSelectionIndex(1), -1);
  // The global must not keep pointing to this view after the test.
  dbCurView = nullptr;
  dbOrderClear(v);
}

TEST_F(ItemValues, ATableRecordLoopWithoutATableRaisesError13) {
  // The error is put into the top cell, so there must be one before the call.
  calcPush();
  EXPECT_EQ(vwForEachTableRecord(v, nullptr, [](DbTableCursor*) { return 0; }, [] { return 0; }), 0);
  EXPECT_EQ(calcTop->type, CV_ERROR);
  EXPECT_EQ(calcTop->v.err, 13);
  calcPop();
}

TEST_F(ItemValues, LoopsStopAtTheFirstZero) {
  // Static, because lambdas without a capture can still reach it; it keeps its value between runs
  // and so is reset before each count.
  static int seen;
  seen = 0;
  EXPECT_EQ(vwForEachItem(v, [](DbView*, DbViewItem*) { return ++seen < 2 ? 1 : 0; }), 0);
  EXPECT_EQ(seen, 2);
  seen = 0;
  // The comma counts the item and then answers 1, so the loop goes through all items.
  EXPECT_EQ(vwForEachItem(v, [](DbView*, DbViewItem*) { return ++seen, 1; }), 1);
  EXPECT_EQ(seen, v->vw_nitems);
  // The callback would answer 0, but with no table it is not called and the loop answers 1.
  EXPECT_EQ(vwForEachTable(v, [](DbView*, DbViewTable*) { return 0; }), 1);  // no tables
  seen = 0;
  EXPECT_EQ(vwForEachView([](DbView*) { return ++seen, 1; }), 1);
  // Other views may be open too, so only a lower bound is checked.
  EXPECT_GE(seen, 1);
}

}  // namespace vwvalue_test
