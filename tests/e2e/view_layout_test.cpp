// Tables and the entry order in the view designer from the menu, headless: in
// a new view over "cust", Create Table "lines" marks rows 5 to 8 and its
// repeat options are taken with F10 (a framed table titled "lines" with its
// placeholder column); [name] takes the placeholder's place and [city] makes
// a second column; F10 leaves the table and the session stays open; [amount]
// below the table; the Order command shows 1 in both columns and 2 in amount;
// 1 typed on amount and F10 puts amount first, as the next Order shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/storage/db.h"
#include "db_support.h"
#include "run_support.h"

namespace view_layout_test {

bool makeCust(const std::string& folder) {
  DbHandle* h = e2eDbCreate(folder + "/cust",
                            {{"NAME", DB_T_TEXT, 20}, {"CITY", DB_T_TEXT, 15}, {"AMOUNT", DB_T_NUMBER, 8}});
  return h && e2eDbFinish(h, true, true);
}

std::string keysFor(const std::string& folder) {
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n"
         // The table from row 5: four rows, then its options.
         "{Down}\n{Down}\n{Down}\n{Down}\n{idle}\nc\n{idle}\nt\n{idle}\nlines\n{Enter}\n{idle}\n"
         "{Down}\n{Down}\n{Down}\n{Enter}\n{idle}\n{dump " + folder + "/options.txt}\n"
         "{F10}\n{idle}\n{dump " + folder + "/table.txt}\n"
         // Two columns, then out of the table.
         "f\n{idle}\nf\n{idle}\n[name]\n{Enter}\n{idle}\n{dump " + folder + "/name.txt}\n"
         "f\n{idle}\nf\n{idle}\n[city]\n{Enter}\n{idle}\n{dump " + folder + "/city.txt}\n"
         "{F10}\n{idle}\n{dump " + folder + "/left.txt}\n"
         // An item below the table.
         "{Down}\n{Down}\n{Down}\n{Down}\n{Down}\n{idle}\nf\n{idle}\nf\n{idle}\n[amount]\n{Enter}\n{idle}\n"
         // The entry order: 1 typed on amount.
         "o\n{idle}\n{dump " + folder + "/order.txt}\n"
         "{F4}\n{idle}\n1\n{Enter}\n{idle}\n{F10}\n{idle}\n"
         "o\n{idle}\n{dump " + folder + "/reorder.txt}\n{Esc}\n{idle}\n"
         "{Esc}\n{idle}\n{quit}\n";
}

// Row and byte column of the first line holding what, from row from on.
bool find(const std::vector<std::string>& rows, const std::string& what, size_t* row, size_t* col, size_t from = 0) {
  for (size_t r = from; r < rows.size(); ++r)
    if (size_t c = rows[r].find(what); c != std::string::npos) {
      *row = r;
      *col = c;
      return true;
    }
  return false;
}

// The digits standing alone on a row (numbers the order command shows).
std::vector<std::string> numbersOn(const std::string& row) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : row + " ") {
    if (c >= '0' && c <= '9') {
      cur += c;
    } else {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    }
  }
  return out;
}

TEST(ViewLayout, ATableItsColumnsAndTheEntryOrderFromTheMenu) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, keysFor(dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& f = dir.path;

  // The framed table titled "lines" with its placeholder.
  const std::string table = e2eSlurp(f + "/table.txt");
  std::vector<std::string> rows = e2eLines(table);
  size_t row = 0, col = 0;
  ASSERT_TRUE(find(rows, "lines", &row, &col)) << table;
  const size_t top = row;
  ASSERT_GE(rows.size(), 24u);
  EXPECT_NE(rows[23].find("Designer: table"), std::string::npos) << rows[23];

  // [name] in place of the placeholder, [city] as a second column.
  const std::string name = e2eSlurp(f + "/name.txt");
  rows = e2eLines(name);
  EXPECT_TRUE(find(rows, "NAME", &row, &col, top)) << name;
  const std::string city = e2eSlurp(f + "/city.txt");
  rows = e2eLines(city);
  size_t nameCol = 0, cityCol = 0, nameRow = 0, cityRow = 0;
  ASSERT_TRUE(find(rows, "NAME", &nameRow, &nameCol, top)) << city;
  ASSERT_TRUE(find(rows, "CITY", &cityRow, &cityCol, top)) << city;
  EXPECT_EQ(nameRow, cityRow) << city;
  EXPECT_LT(nameCol, cityCol) << city;

  // F10 left the table; the designer is still there.
  rows = e2eLines(e2eSlurp(f + "/left.txt"));
  ASSERT_GE(rows.size(), 24u);
  EXPECT_NE(rows[23].find("Designer"), std::string::npos) << rows[23];
  EXPECT_EQ(rows[23].find("Designer: table"), std::string::npos) << rows[23];

  // The order: 1 under both columns, 2 at amount.
  const std::string order = e2eSlurp(f + "/order.txt");
  rows = e2eLines(order);
  size_t amountRow = 0, amountCol = 0;
  ASSERT_TRUE(find(rows, "AMOUNT", &amountRow, &amountCol, top)) << order;
  ASSERT_GT(nameRow + 1, 0u);
  EXPECT_EQ(numbersOn(rows[nameRow + 1]), (std::vector<std::string>{"1", "1"})) << order;
  EXPECT_EQ(numbersOn(rows[amountRow].substr(amountCol)), (std::vector<std::string>{"2"})) << order;
  // After 1 on amount: amount first, the table second.
  const std::string reorder = e2eSlurp(f + "/reorder.txt");
  rows = e2eLines(reorder);
  EXPECT_EQ(numbersOn(rows[nameRow + 1]), (std::vector<std::string>{"2", "2"})) << reorder;
  EXPECT_EQ(numbersOn(rows[amountRow].substr(amountCol)), (std::vector<std::string>{"1"})) << reorder;
}

// Editing, moving and deleting from the menu: [amount] at row 2 widened by
// two cells, the table "lines" one row taller, [amount] moved down to row
// 15 by name and up to row 12 as a marked block, a note deleted as a marked
// block, then the table and the item deleted by name.
std::string editKeys(const std::string& folder) {
  std::string down13;
  for (int i = 0; i < 13; ++i) down13 += "{Down}\n";
  return "{idle}\nd\n{idle}\n"
         "v\n{idle}\nd\n{idle}\nn\n{idle}\n" + folder + "/orders\n{Enter}\n{idle}\ne\n{idle}\no\n{idle}\n"
         "f\n{idle}\na\n{idle}\n" + folder + "/cust\n{Enter}\n{idle}\n"
         "{Down}\n{idle}\nf\n{idle}\nf\n{idle}\n[amount]\n{Enter}\n{idle}\n"
         "{Down}\n{Down}\n{Down}\n{idle}\nc\n{idle}\nt\n{idle}\nlines\n{Enter}\n{idle}\n"
         "{Down}\n{Down}\n{Down}\n{Enter}\n{idle}\n{F10}\n{idle}\n"
         "f\n{idle}\nf\n{idle}\n[name]\n{Enter}\n{idle}\n{F10}\n{idle}\n{dump " + folder + "/start.txt}\n"
         // Edit Item: two cells wider, the options kept.
         "e\n{idle}\ni\n{idle}\n[amount]\n{Enter}\n{idle}\n{Right}\n{Right}\n{Enter}\n{idle}\n{F10}\n{idle}\n"
         "{dump " + folder + "/item.txt}\n"
         // Edit Table: one row taller; F10 leaves the table it made current.
         "e\n{idle}\nt\n{idle}\nlines\n{Enter}\n{idle}\n{Down}\n{Enter}\n{idle}\n{F10}\n{idle}\n{F10}\n{idle}\n"
         "{dump " + folder + "/table.txt}\n"
         // Move Item: down to row 15.
         "m\n{idle}\ni\n{idle}\n[amount]\n{Enter}\n{idle}\n" + down13 + "{Enter}\n{idle}\n"
         "{dump " + folder + "/moved.txt}\n"
         // Move Marked: a band over [amount], three rows up.
         "m\n{idle}\nm\n{idle}\n{Right}\n{Enter}\n{idle}\n{Up}\n{Up}\n{Up}\n{Enter}\n{idle}\n"
         "{dump " + folder + "/block.txt}\n"
         // A note at row 18, then Delete Marked over it.
         "{Down}\n{Down}\n{Down}\n{Down}\n{Down}\n{Down}\n{idle}\nc\n{idle}\nn\n{idle}\n-1\n{Enter}\n{idle}\n"
         "xyz\n{F10}\n{idle}\n{dump " + folder + "/note.txt}\n"
         "d\n{idle}\nm\n{idle}\n{Right}\n{Right}\n{Enter}\n{idle}\n{dump " + folder + "/nonote.txt}\n"
         // Delete Table, then Delete Item keeping its field.
         "d\n{idle}\nt\n{idle}\nlines\n{Enter}\n{idle}\n{dump " + folder + "/notable.txt}\n"
         "d\n{idle}\ni\n{idle}\n[amount]\n{Enter}\n{idle}\nk\n{idle}\n{dump " + folder + "/noitem.txt}\n"
         "{Esc}\n{idle}\n{quit}\n";
}

TEST(ViewLayout, EditingMovingAndDeletingFromTheMenu) {
  E2eDir dir;
  ASSERT_TRUE(makeCust(dir.path));
  E2eResult r = e2eRun({}, {{"KORVE", ""}}, editKeys(dir.path), 90);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& f = dir.path;
  size_t row = 0, col = 0, top = 0, lcol = 0;
  const std::string start = e2eSlurp(f + "/start.txt");
  std::vector<std::string> rows = e2eLines(start);
  ASSERT_TRUE(find(rows, "AMOUNT " + std::string(8, '_'), &row, &col)) << start;
  EXPECT_EQ(rows[row].find(std::string(9, '_')), std::string::npos) << start;
  ASSERT_TRUE(find(rows, "lines", &top, &lcol)) << start;
  const std::string item = e2eSlurp(f + "/item.txt");
  rows = e2eLines(item);
  EXPECT_TRUE(find(rows, "AMOUNT " + std::string(10, '_'), &row, &col)) << item;
  // The table one row taller: its bottom corner one row lower (rows 5 to 9).
  const std::string table = e2eSlurp(f + "/table.txt");
  const std::vector<std::string> before = e2eLines(start), after = e2eLines(table);
  ASSERT_GT(after.size(), top + 6);
  EXPECT_EQ(after[top + 5].substr(lcol, 3), before[top + 4].substr(lcol, 3)) << start << table;
  EXPECT_NE(after[top + 4].substr(lcol, 3), before[top + 4].substr(lcol, 3)) << table;
  // Moved down to row 15 (screen row 15: the window's frame takes row 0).
  const std::string moved = e2eSlurp(f + "/moved.txt");
  rows = e2eLines(moved);
  ASSERT_TRUE(find(rows, "AMOUNT", &row, &col)) << moved;
  EXPECT_EQ(row, 15u) << moved;
  // The marked block three rows up; the note deleted with a band.
  const std::string block = e2eSlurp(f + "/block.txt");
  rows = e2eLines(block);
  ASSERT_TRUE(find(rows, "AMOUNT", &row, &col)) << block;
  EXPECT_EQ(row, 12u) << block;
  const std::string note = e2eSlurp(f + "/note.txt");
  rows = e2eLines(note);
  ASSERT_TRUE(find(rows, "xyz", &row, &col)) << note;
  EXPECT_EQ(row, 18u) << note;
  const std::string nonote = e2eSlurp(f + "/nonote.txt");
  rows = e2eLines(nonote);
  EXPECT_FALSE(find(rows, "xyz", &row, &col)) << nonote;
  EXPECT_TRUE(find(rows, "AMOUNT", &row, &col)) << nonote;
  // Deleted: the table, then the item.
  const std::string notable = e2eSlurp(f + "/notable.txt");
  rows = e2eLines(notable);
  EXPECT_FALSE(find(rows, "lines", &row, &col)) << notable;
  EXPECT_TRUE(find(rows, "AMOUNT", &row, &col)) << notable;
  const std::string noitem = e2eSlurp(f + "/noitem.txt");
  rows = e2eLines(noitem);
  EXPECT_FALSE(find(rows, "AMOUNT", &row, &col)) << noitem;
}

}  // namespace view_layout_test
