// The list prompter: column layout, moves by key and pointer, sorting,
// shrinking, horizontal scrolling and the screen it restores.
#include <string>
#include <vector>

#include "platform/cells.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/prompts/popup.h"
#include "ui_support.h"

namespace {
std::vector<std::string> store;
std::vector<char*> ptrs;
char** entries(std::vector<std::string> texts) {
  store = std::move(texts);
  ptrs.clear();
  for (std::string& s : store) ptrs.push_back(s.data());
  return ptrs.data();
}
std::vector<int> listSeen;  // promptListCurrent at each key request
int recording() {
  listSeen.push_back(promptListCurrent);
  return UiScreen::source();
}
const char* const kSix[] = {"a", "b", "c", "d", "e", "f"};
// Six one-letter entries in a box 29 columns wide: 4 columns of 6, 2 rows.
int six(int initial, std::vector<UiKey> keys) {
  UiScreen::script = std::move(keys);
  listSeen.clear();
  return promptList(entries({kSix, kSix + 6}), initial, 0x07, 2, 10, 20, 39, recording, 6, "", 0);
}
}  // namespace

using ListPrompter = UiScreen;

TEST_F(ListPrompter, SixEntriesInFourColumnsMoveByRowsAndColumns) {
  struct Case {
    int initial;
    std::vector<int> keys;
    int result;
  } cases[] = {
      {5, {336, 749}, 2},         // down from row 2 wraps to the top of the next column
      {3, {336, 749}, 0},         // 3 + 4 is past the end: top of column 0
      {1, {328, 749}, 4},         // up from row 1: bottom of the previous column
      {3, {328, 749}, 2},         // up into an empty cell: one row higher
      {0, {331, 749}, 5},         // left from the first wraps to the last
      {5, {333, 749}, 0},         // right from the last wraps to the first
      {2, {' ', ' ', 749}, 4},
      {4, {327, 749}, 0},         // first visible entry
      {0, {373, 749}, 5},
      {5, {375, 749}, 0},
      {7, {749}, 0},              // initial index past n starts at the top
      {2, {763}, -1},             // Escape
  };
  for (const Case& c : cases) {
    std::vector<UiKey> keys;
    for (int k : c.keys) keys.push_back({k});
    EXPECT_EQ(six(c.initial, keys), c.result) << c.initial << " " << c.keys[0];
    EXPECT_EQ(promptListGeom.columns, 4);
    EXPECT_EQ(promptListGeom.rows, 2);
    EXPECT_EQ(promptListCurrent, c.result);
  }
}

TEST_F(ListPrompter, AShortListShrinksATallBoxFromTheTop) {
  script = {{749}};
  EXPECT_EQ(promptList(entries({"one", "two", "three"}), 0, 0x07, 2, 10, 20, 20, source, 3, "Pick", 0), 0);
  EXPECT_EQ(promptListGeom.top, 16);
  EXPECT_EQ(promptListGeom.firstRow, 17);
  EXPECT_EQ(promptListGeom.lastRow, 19);
  EXPECT_EQ(promptListGeom.columns, 1);
}

TEST_F(ListPrompter, DrawsTheMarkAndRestoresTheScreen) {
  fill();
  std::string before = dump();
  static std::string shown;
  static UiScreen* self;
  self = this;
  ListKeySource src = [] {
    shown = self->row(19);
    return UiScreen::source();
  };
  script = {{336}, {763}};
  EXPECT_EQ(promptList(entries({"one", "two", "three"}), 1, 0x07, 2, 10, 20, 30, src, 3, "", 0), -1);
  EXPECT_EQ(promptListCurrent, -1);
  // At the second key request the mark has moved down to "three" on row 19.
  std::string frame(1, static_cast<char>(scrGraphChars[GCH_DOUBLE + GCH_VERT]));
  EXPECT_EQ(shown.substr(9, 11), frame + " " + promptListMark + " three");
  EXPECT_EQ(dump(), before);
}

TEST_F(ListPrompter, AClickMovesAndAReleaseAfterADoublePressChooses) {
  // Rows 18 and 19 (the box shrank); columns hit from 15, 21, 27 and 33.
  EXPECT_EQ(six(0, {{0xF200, 18, 27}, {0xF204, 18, 27}}), -1);
  EXPECT_EQ(listSeen.back(), 2);
  EXPECT_EQ(six(0, {{0xF200, 19, 22}, {0xF20C, 19, 22}}), 5);
  // Outside every entry the press keeps the current one.
  EXPECT_EQ(six(3, {{0xF200, 19, 30}, {0xF204, 19, 30}}), -1);
  EXPECT_EQ(listSeen.back(), 3);
}

TEST_F(ListPrompter, SortingKeepsTheInitialEntryCurrent) {
  script = {{749}};
  EXPECT_EQ(promptList(entries({"pear", "apple", "fig"}), 0, 0x07, 2, 10, 20, 40, source, 3, "", 1), 0);
  EXPECT_EQ(std::string(ptrs[0]), "apple");
  script = {{749}};
  EXPECT_EQ(promptList(entries({"pear", "apple", "fig"}), 2, 0x07, 2, 10, 20, 40, source, 3, "", 1), 1);
  EXPECT_EQ(std::string(ptrs[1]), "fig");
}

TEST_F(ListPrompter, HorizontalScrollingShiftsLongEntriesAndBeepsOnShortOnes) {
  // Box 10..12 x 10..25 after shrinking: W = 13, text room 8; the long
  // entry is current on row 11.
  std::string longText = "abcdefghijklmnop";
  static std::vector<std::string> rows;
  static UiScreen* self;
  self = this;
  rows.clear();
  ListKeySource src = [] {
    rows.push_back(self->row(11));
    return UiScreen::source();
  };
  script = {{333}, {333}, {371}, {331}};
  EXPECT_EQ(promptListEx(entries({"ab", longText}), 1, 0x07, 2, 10, 12, 25, src, 2, "", 0, 0, nullptr, 1), -1);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].substr(14, 10), " abcdefgh>");
  EXPECT_EQ(rows[1].substr(14, 10), "<bcdefghi>");
  EXPECT_EQ(rows[2].substr(14, 10), "<cdefghij>");
  EXPECT_EQ(rows[3].substr(14, 10), " abcdefgh>");
  EXPECT_EQ(popupBeeps, 1);  // left arrow at offset 0
  popupBeeps = 0;
  script = {{333}};
  EXPECT_EQ(promptListEx(entries({"ab", longText}), 0, 0x07, 2, 10, 12, 25, source, 2, "", 0, 0, nullptr, 1), -1);
  EXPECT_EQ(popupBeeps, 1);
}

TEST_F(ListPrompter, AVeryWideBoxUsesAtMostTheColumnTable) {
  std::vector<std::string> many(100, "x");
  script = {{373}, {749}};
  EXPECT_EQ(promptList(entries(many), 0, 0x07, 2, 1, 20, 400, source, 100, "", 0), 99);
  EXPECT_EQ(promptListGeom.columns, LIST_COLUMNS);
}

TEST_F(ListPrompter, AnEmptyListReturnsAtOnce) {
  script = {{749}};
  EXPECT_EQ(promptList(entries({}), 0, 0x07, 2, 1, 20, 40, source, 0, "", 0), -1);
  EXPECT_EQ(script.size(), 1u);
}
