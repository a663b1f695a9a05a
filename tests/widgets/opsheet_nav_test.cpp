// Option sheets: moving through the rows of row groups, along a row with Tab,
// by pages through a sheet longer than its window, and choice lines wider than
// the window.
#include <string>

#include "opsheet_support.h"
#include "platform/scr.h"
#include "tests/common/keys.h"

namespace {
struct Stop {
  int id, occurrence, row, valueCol, line;
  bool operator==(const Stop& o) const {
    return id == o.id && occurrence == o.occurrence && row == o.row && valueCol == o.valueCol && line == o.line;
  }
};
std::ostream& operator<<(std::ostream& os, const Stop& s) {
  return os << "{id " << s.id << " occ " << s.occurrence << " row " << s.row << " col " << s.valueCol << " line "
            << s.line << "}";
}
std::vector<Stop> stops;  // where the cursor stood when each key came
std::vector<int> indexes; // the current element at each key
int record(OpItem* it, int reason) {
  if (reason != OPR_KEY || !it) return 0;
  OpSheet* s = *opCurSheet;
  int occ = s->os_depth >= 0 ? s->os_groups[s->os_depth].occurrence : 0;
  stops.push_back({it->oi_desc->od_id, occ, s->os_row, s->os_valueCol, s->os_line});
  indexes.push_back(it->oi_index);
  return 0;
}

enum { BTAB = SHIFT_TAB };

// A label, three occurrences of a row group of two options side by side, and
// one option after the group: sheet lines 1, 2-4 and 5 on screen rows 2-6.
const char* kGrid =
    "\"Grid\"\n1 0 n p\"Series\";\n"
    "5000 h(3) {\n 10 0 i p\"A\" d\"%3d\" =1;\n 11 0 i p\"Bee\" d\"%3d\" =2;\n}\n"
    "2 0 i p\"After\" d\"%d\" =0;\n";
}  // namespace

TEST_F(OpSheetTest, UpDownKeepTheColumnAndTabWalksTheRow) {
  ASSERT_NE(read(kGrid), nullptr);
  // Item A's value column is the base 3; Bee's adds A's width: "A" and a
  // three-digit value with its blanks, 7.
  struct Step {
    int key;
    Stop after;
  } steps[] = {
      {DOWN, {10, 1, 3, 3, 2}},   // into the group: the row's first item
      {TAB, {11, 1, 3, 10, 2}},   // along the row: same line, column grows
      {DOWN, {11, 2, 4, 10, 3}},  // the next row, the same option
      {DOWN, {11, 3, 5, 10, 4}},
      {UP, {11, 2, 4, 10, 3}},
      {BTAB, {10, 2, 4, 3, 3}},   // back along the row
      {BTAB, {11, 1, 3, 10, 2}},  // to the end of the row before
      {TAB, {10, 2, 4, 3, 3}},    // from a row's end to the next row's start
      {DOWN, {10, 3, 5, 3, 4}},
      {DOWN, {2, 0, 6, 3, 5}},    // out of the group
      {DOWN, {2, 0, 6, 3, 5}},    // the end of the sheet: nothing moves
      {UP, {10, 3, 5, 3, 4}},     // from outside: the row's first item
      {BTAB, {11, 2, 4, 10, 3}},
  };
  stops.clear();
  keys.clear();
  for (const Step& s : steps) keys.push_back(s.key);
  keys.push_back(F10);
  EXPECT_TRUE(opSheetRun(&sheet, record, nullptr));
  ASSERT_EQ(stops.size(), std::size(steps) + 1);
  EXPECT_EQ(stops[0], (Stop{1, 0, 2, 3, 1}));
  for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(stops[i + 1], steps[i].after) << "after key " << i;
  // The rows on the screen.
  EXPECT_EQ(row(3).substr(5), "A   1  Bee   2");
  EXPECT_EQ(row(6).substr(5), "After 0");
}

TEST_F(OpSheetTest, DownBetweenListsInARowKeepsTheElement) {
  const char* desc =
      "\"Lists\"\n5000 h(2) {\n 10 0 i p\"N\" d\"%d\" =0;\n 11 0 ih(3) p\"L\" d\"%2d\" =3 (1 2 3);\n}\n";
  ASSERT_NE(read(desc), nullptr);
  stops.clear();
  indexes.clear();
  keys = {TAB, TAB, TAB, DOWN, UP, F10};
  EXPECT_TRUE(opSheetRun(&sheet, record, nullptr));
  ASSERT_EQ(stops.size(), 6u);
  EXPECT_EQ(stops[3].id, 11);
  EXPECT_EQ(indexes[3], 2);  // the third element of occurrence 1
  EXPECT_EQ(stops[4].id, 11);
  EXPECT_EQ(stops[4].occurrence, 2);
  EXPECT_EQ(indexes[4], 2);  // kept in occurrence 2
  EXPECT_EQ(stops[5].occurrence, 1);
  EXPECT_EQ(indexes[5], 2);
}

TEST_F(OpSheetTest, TabStepsThroughAVerticalListLineByLine) {
  ASSERT_NE(read("\"V\"\n1 0 iv(3) p\"V\" d\"%d\" =3 (1 2 3);\n2 0 i p\"N\" d\"%d\" =0;\n"), nullptr);
  stops.clear();
  indexes.clear();
  keys = {TAB, TAB, TAB, BTAB, F10};
  EXPECT_TRUE(opSheetRun(&sheet, record, nullptr));
  ASSERT_EQ(stops.size(), 5u);
  // The element is the one on the cursor line: Tab moves down the rows.
  int want[][3] = {{1, 0, 2}, {1, 1, 3}, {1, 2, 4}, {2, 0, 5}, {1, 2, 4}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(stops[i].id, want[i][0]) << i;
    EXPECT_EQ(indexes[i], want[i][1]) << i;
    EXPECT_EQ(stops[i].row, want[i][2]) << i;
  }
}

TEST_F(OpSheetTest, PagesMoveByTheWindowAndKeepTheCursorVisible) {
  std::string desc = "\"Long\"\n";
  for (int i = 1; i <= 40; ++i) {
    std::string n = std::to_string(i);
    desc += n + " 0 i p\"Opt " + n + "\" d\"%d\" =" + n + ";\n";
  }
  ASSERT_NE(read(desc), nullptr);
  const int top = sheet->os_top, h = sheet->os_bottom - sheet->os_top + 1;
  ASSERT_LT(h, 40);
  struct Step {
    int key;
    int id, row, firstShown;  // the cursor's option and row, the option on the top row
  } steps[] = {
      {PGDN, 1 + h, top, 1 + h},          // the next page, the cursor on its row
      {DOWN, 2 + h, top + 1, 1 + h},
      {PGDN, 40, top + 1, 39},            // the path ends: the last option
      {PGUP, 40 - h, top + 1, 39 - h},
      {PGUP, 2, top + 1, 1},              // the first page
      {PGUP, 1, top, 1},                  // the first line cannot sit lower
      {END, h, top + h - 1, 1},
      {DOWN, h + 1, top + h - 1, 2},      // past the bottom: the window scrolls a line
      {HOME, 2, top, 2},
      {UP, 1, top, 1},                    // past the top: back by a line
  };
  // Each run starts at the first option: it replays the keys up to the step
  // and leaves the screen as the step left it.
  for (size_t i = 0; i < std::size(steps); ++i) {
    stops.clear();
    keys.clear();
    for (size_t j = 0; j <= i; ++j) keys.push_back(steps[j].key);
    keys.push_back(F10);
    ASSERT_TRUE(opSheetRun(&sheet, record, nullptr));
    const Step& s = steps[i];
    EXPECT_EQ(sheet->os_cur->oi_desc->od_id, s.id) << "step " << i;
    EXPECT_EQ(sheet->os_row, s.row) << "step " << i;
    EXPECT_EQ(row(top).substr(5), "Opt " + std::to_string(s.firstShown) + " " + std::to_string(s.firstShown))
        << "step " << i;
    std::string cursorRow = "Opt " + std::to_string(s.id) + " " + std::to_string(s.id);
    EXPECT_EQ(row(s.row).substr(5), cursorRow) << "step " << i;
  }
}

namespace {
const char* kNames = "\"Alpha\\1 Bravo\\2 Charlie\\3 Delta\\4 Echo\\5 Foxtrot\\6 Golf\\7 Hotel\\8 India\\9 "
                     "Juliett\\10 Kilo\\11 Lima\\12 Mike\\13\"";
const char* kWords[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf",
                        "Hotel", "India", "Juliett", "Kilo", "Lima", "Mike"};
int countOf(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}
}  // namespace

TEST_F(OpSheetTest, WideChoiceLinesWrapOrScroll) {
  std::string desc = std::string("\"Wide\"\n1 0 mlw(0:) ") + kNames + " p\"Wrap\" =1;\n2 0 mls(0:) " + kNames +
                     " p\"Scroll\" =1;\n3 0 i p\"Next\" d\"%d\" =0;\n";
  ASSERT_NE(read(desc), nullptr);
  const int right = sheet->os_right;
  // Wrapping: the choices flow onto a second row that starts under the first
  // choice; the item takes both rows and the next option follows them.
  EXPECT_EQ(opItemFind(1, 0)->oi_rows, 2);
  keys = {F10};
  ASSERT_TRUE(opSheetRun(&sheet, nullptr, nullptr));
  std::string wrap = row(2) + "\n" + row(3);
  for (const char* w : kWords) EXPECT_EQ(countOf(wrap, w), 1) << w;
  EXPECT_LE(static_cast<int>(row(2).size()), right);
  size_t second = row(3).find_first_not_of(' ');
  EXPECT_EQ(second, row(2).find("Alpha"));
  EXPECT_EQ(row(5).substr(5), "Next 0");

  // Scrolling: one row; the current choice stays in view with "..." before
  // the hidden ones and "..." at the right edge while more follow.
  struct Case {
    int rights;  // Right keys on the line (its cursor starts on Alpha)
    const char* current;
    bool lead, trail;
  } cases[] = {
      {0, "Alpha", false, true},
      {8, "India", true, true},
      {3, "Lima", true, false},  // the same line again: 8 + 3 to the right
  };
  for (const Case& c : cases) {
    keys = {TAB};
    for (int i = 0; i < c.rights; ++i) keys.push_back(RIGHT);
    keys.push_back(F10);
    ASSERT_TRUE(opSheetRun(&sheet, nullptr, nullptr));
    std::string line = row(4);
    ASSERT_GE(line.size(), 11u);
    EXPECT_LE(static_cast<int>(line.size()), right) << c.current;
    EXPECT_EQ(line.substr(5, 6), "Scroll");
    EXPECT_EQ(line.substr(11, 3) == "...", c.lead) << line;
    EXPECT_EQ(line.size() >= 3 && line.substr(line.size() - 3) == "...", c.trail) << line;
    EXPECT_NE(line.find(std::string("> ") + c.current), std::string::npos) << line;
    EXPECT_EQ(opItemFind(2, 0)->oi_choices[opItemFind(2, 0)->oi_index].oc_text, std::string(c.current));
  }
}

TEST_F(OpSheetTest, VerticalRowsRepaintFromTheLeft) {
  ASSERT_NE(read("\"V\"\n1 0 iv(3) p\"Vals\" d\"%d\" =3 (1 2 3);\n2 0 mlv(1) \"X\\1 Y\\2\" p\"Pick\" =1;\n"), nullptr);
  opSheetReset(&sheet);
  opItemNext();
  opFrameDraw();
  // Text left over under the value column of the rows below a label goes when
  // the sheet is painted again.
  for (int r = 3; r <= 5; ++r) scrPutString("stale", 7, r, 6);
  opSheetDraw();
  EXPECT_EQ(row(2).substr(5), "Vals 1");
  EXPECT_EQ(row(3), std::string(10, ' ') + "2");
  EXPECT_EQ(row(4), std::string(10, ' ') + "3");
  EXPECT_EQ(row(5).substr(5), "Pick X");
  EXPECT_EQ(row(6), std::string(10, ' ') + "Y");
}
