// FIND through its command stream on a small keyed database: the matches a
// search shows in turn (read from where the view stops when the user answers
// No at the n-th one), record by record and through the key (either key
// direction, from the start or from the current record, the nearest record
// when nothing matches), and the refusals with their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/views/dbfield.h"
#include "db/commands/dbfind.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbkeyedit.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "lang/commands/cmd.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/msgshow.h"
#include "../views/view_support.h"

namespace dbfind_test {

enum : int { FT_F10 = 324, FT_DOWN = 336 };

// NAME, N: N 30, 10, 20, 40 and a blank; the key (when made) on N.
const std::vector<std::vector<std::string>> kFindRows = {
    {"pear", "30"}, {"Apple pie", "10"}, {"fig and nut", "20"}, {"kiwi", "40"}, {"candy", ""}};

class FindCommand : public ViewTest {
 protected:
  DbView* v = nullptr;
  DbHandle* h = nullptr;
  std::vector<uint8_t> code;

  void make(int keyDescending, const std::vector<std::vector<std::string>>& more = {}) {
    h = keyed("fruit", {{"NAME", DB_T_TEXT, 300}, {"N", DB_T_NUMBER, 8}}, {});
    ASSERT_NE(h, nullptr);
    for (const auto& r : kFindRows) ASSERT_EQ(storeNew(h, r), 1);
    for (const auto& r : more) ASSERT_EQ(storeNew(h, r), 1);
    v = view();
    ASSERT_EQ(vwAddFileSlot(v, h), 1);
    addPos(v, 1);
    fieldItem(v, 0, 0, 0);
    fieldItem(v, 0, 1, 0);
    vwItemNameIndex(v);
    dbCurView = v;
    dbCurHandle = h;
    dbRecRefresh(v, 0);
    if (keyDescending < 0) return;
    // The key on N through the editor: the segment's direction letter when descending.
    keys() = {FT_DOWN};
    if (keyDescending) keys().push_back(text(DBM_KEYEDIT_LETTERS)[1]);
    keys().push_back(FT_F10);
    ASSERT_EQ(dbKeyAdd("[N]"), 1);
    ASSERT_NE(dbFindKeyDef(1, h), nullptr);
  }
  void TearDown() override {
    dbCurView = nullptr;
    cmdCursor = nullptr;
    if (v && v->vw_window) {
      sbFree(v->vw_window->ww_vscroll);
      sbFree(v->vw_window->ww_hscroll);
      v->vw_window->ww_vscroll = v->vw_window->ww_hscroll = nullptr;
    }
    ViewTest::TearDown();
  }
  void goTo(int32_t p) {
    v->vw_order.ordinal = p;
    dbRecSkipSync(v, 0, 0, 0);
  }
  int32_t at() const {
    DbHandle* vh = v->vw_files[0];
    return vh->curBuf ? vh->curBuf->recNumber : -1;
  }
  void text(const std::string& t) {
    code.push_back(CP_TEXT);
    code.insert(code.end(), t.begin(), t.end());
    code.push_back(0);
  }
  using ViewTest::text;
  // FIND with the replies given to its questions ('Y' search on, 'N' stop).
  int find(const std::string& list, int mode, const std::string& value, const std::string& options,
           const std::string& replies) {
    code.clear();
    text(list);
    code.push_back(static_cast<uint8_t>(mode));
    text(value);
    text(options);
    cmdCursor = code.data();
    keys().clear();
    for (char c : replies) keys().push_back(c);
    msgLastText[0] = 0;
    const int r = dbFind(35);
    cmdCursor = nullptr;
    return r;
  }
  // The records a search shows in turn, starting each run at `from`: the
  // n-th is where the view stops after n - 1 answers Yes and a No; every
  // answer Yes ends on the last with `end` shown.
  void expectMatches(int32_t from, const std::string& list, int mode, const std::string& value,
                     const std::string& options, const std::vector<int32_t>& shown, int end) {
    SCOPED_TRACE(list + " " + std::to_string(mode) + " " + value + " " + options);
    for (size_t i = 0; i < shown.size(); ++i) {
      goTo(from);
      EXPECT_EQ(find(list, mode, value, options, std::string(i, 'Y') + "N"), 1) << "match " << i;
      EXPECT_EQ(at(), shown[i]) << "match " << i;
    }
    goTo(from);
    EXPECT_EQ(find(list, mode, value, options, std::string(shown.size(), 'Y')), 0);
    EXPECT_EQ(std::string(msgLastText), text(end));
    EXPECT_EQ(at(), shown.empty() ? from : shown.back());
  }
};

TEST_F(FindCommand, RecordByRecordInTheViewsOrder) {
  make(-1);
  // Whole words: "and" in "fig and nut" but not in "candy"; contains finds both.
  expectMatches(1, "[NAME]", DB_FIND_CONTAINS, "and", "s", {3, 5}, DBM_FIND_NO_MORE);
  expectMatches(1, "[NAME]", DB_FIND_CONTAINS, "and", "sw", {3}, DBM_FIND_NO_MORE);
  // The blank N never matches, not even "less than".
  expectMatches(1, "[N]", DB_FIND_LESS, "25", "s", {2, 3}, DBM_FIND_NO_MORE);
  // Backward from the start begins at the last record.
  expectMatches(2, "[N]", DB_FIND_GREATER, "15", "sb", {4, 3, 1}, DBM_FIND_NO_MORE);
  // Without the start option the current record is tested first.
  expectMatches(3, "[N]", DB_FIND_GREATER, "15", "", {3, 4}, DBM_FIND_NO_MORE);
  // Ignore case finds upper-case letters in a text and changes nothing on a number.
  expectMatches(1, "[NAME]", DB_FIND_EQUAL, "apple pie", "s", {}, DBM_FIND_NONE);
  expectMatches(1, "[NAME]", DB_FIND_EQUAL, "apple pie", "sc", {2}, DBM_FIND_NO_MORE);
  expectMatches(1, "[N]", DB_FIND_EQUAL, "20", "sc", {3}, DBM_FIND_NO_MORE);
}

TEST_F(FindCommand, ThroughAnAscendingKey) {
  make(0);
  dbOrderSet(v, DB_ORDER_KEY, 1, nullptr);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_KEY);
  // Key order: 10 (2), 20 (3), 30 (1), 40 (4); the blank's key first is never shown.
  expectMatches(1, "[N]", DB_FIND_GREATER, "15", "s", {3, 1, 4}, DBM_FIND_NO_MORE);
  expectMatches(4, "[N]", DB_FIND_LESS, "35", "s", {2, 3, 1}, DBM_FIND_NO_MORE);
  expectMatches(4, "[N]", DB_FIND_LESS, "35", "sb", {1, 3, 2}, DBM_FIND_NO_MORE);
  expectMatches(2, "[N]", DB_FIND_EQUAL, "30", "", {1}, DBM_FIND_NO_MORE);
  expectMatches(4, "[N]", DB_FIND_EQUAL, "20", "b", {3}, DBM_FIND_NO_MORE);
  // From the current record onward: the current record first when it matches.
  expectMatches(3, "[N]", DB_FIND_GREATER, "15", "", {3, 1, 4}, DBM_FIND_NO_MORE);
  // Away from the matches: nothing, the nearest record (the first key at or above the value).
  goTo(4);
  EXPECT_EQ(find("[N]", DB_FIND_LESS, "15", "", ""), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_FIND_NEAREST));
  EXPECT_EQ(at(), 3);
  // No equal key: the nearest record is shown and stays current.
  goTo(2);
  EXPECT_EQ(find("[N]", DB_FIND_EQUAL, "25", "s", ""), 0);
  EXPECT_EQ(std::string(msgLastText), text(DBM_FIND_NEAREST));
  EXPECT_EQ(at(), 1);
  // Above every key: the last one.
  goTo(2);
  EXPECT_EQ(find("[N]", DB_FIND_EQUAL, "99", "s", ""), 0);
  EXPECT_EQ(at(), 4);
}

TEST_F(FindCommand, ThroughADescendingKeyGreaterMeansGreaterInValue) {
  make(1);
  ASSERT_EQ(dbFindKeyDef(1, h)->segDescending[0], 1);
  dbOrderSet(v, DB_ORDER_KEY, 1, nullptr);
  // Key order: 40 (4), 30 (1), 20 (3), 10 (2).
  expectMatches(4, "[N]", DB_FIND_GREATER, "15", "s", {4, 1, 3}, DBM_FIND_NO_MORE);
  // Backward from the record of 10, the last key: up the values, toward the key's start.
  expectMatches(2, "[N]", DB_FIND_GREATER, "15", "b", {3, 1, 4}, DBM_FIND_NO_MORE);
  expectMatches(4, "[N]", DB_FIND_LESS, "35", "", {1, 3, 2}, DBM_FIND_NO_MORE);
}

TEST_F(FindCommand, NaturalOrderUsesTheKeyFromTheStartOnly) {
  make(0);
  ASSERT_EQ(v->vw_order.kind, DB_ORDER_NATURAL);
  // From the start without a direction: in key order.
  expectMatches(1, "[N]", DB_FIND_GREATER, "5", "s", {2, 3, 1, 4}, DBM_FIND_NO_MORE);
  // With a direction: record by record.
  expectMatches(1, "[N]", DB_FIND_GREATER, "5", "sf", {1, 2, 3, 4}, DBM_FIND_NO_MORE);
}

TEST_F(FindCommand, RefusalsNameTheirFault) {
  const std::string longText(200, 'q');
  make(-1, {{"x" + longText + "y", "1"}});
  struct Case {
    const char* list;
    int mode;
    const char* value;
    const char* options;
    int msg;
  } cases[] = {
      {"", DB_FIND_EQUAL, "1", "", DBM_NOT_FIELD_LIST},
      {"[N]", DB_FIND_CONTAINS, "1", "", DBM_FIND_NOT_TEXT},
      {"[NAME;N]", DB_FIND_EQUAL, "1", "", DBM_FIND_TYPES},
      {"[N]", DB_FIND_EQUAL, "", "", DBM_FIND_NO_VALUE},
      {"[N]", DB_FIND_EQUAL, "1", "sq", DBM_FIND_OPTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + std::string(" ") + c.options);
    goTo(2);
    EXPECT_EQ(find(c.list, c.mode, c.value, c.options, ""), 0);
    EXPECT_EQ(std::string(msgLastText), text(c.msg));
    EXPECT_EQ(at(), 2);
  }
  // A 200-character value found with contains in a 300-character field.
  expectMatches(1, "[NAME]", DB_FIND_CONTAINS, longText, "s", {6}, DBM_FIND_NO_MORE);
}

}  // namespace dbfind_test
