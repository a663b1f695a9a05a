// The sort command through the spreadsheet's tree: keys with their
// directions, texts against numbers, formulas that follow their rows, the
// refused keys, column sorts, failures inside a cycle that lose no cell, and
// 9999 random rows in the order the system's sort gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/core/unparse.h"
#include "ss/files/sheet/files.h"
#include "ss/files/analysis/matrix.h"
#include "analysis_support.h"

namespace sort_test {

class SortCmd : public SsAnalysisTest {
 protected:
  // A cell as a short text: its number, its label, "=" and its formula, or "".
  std::string show(int row, int col) {
    CellRec* c = ssTestCell(sheet, row, col);
    if (!c) return "";
    switch (c->kind & SK_CONTENT) {
      case SK_LABEL: return ssLabel(c)->text;
      case SK_NUMBER: {
        char b[32];
        std::snprintf(b, sizeof b, "%g", ssNumber(c)->value);
        return b;
      }
      default: {
        SsFormulaCell* f = ssFormula(c);
        return "=" + ssTestUnparse(std::vector<uint8_t>(f->tokens, f->tokens + f->tokenLength));
      }
    }
  }
  std::vector<std::string> column(int col, int row1, int row2) {
    std::vector<std::string> v;
    for (int r = row1; r <= row2; ++r) v.push_back(show(r, col));
    return v;
  }
};

using Texts = std::vector<std::string>;

TEST_F(SortCmd, KeysAndDirections) {
  // Column 3 descending, then column 1 in the command's direction.
  const double rows[][3] = {{2, 0, 5}, {1, 0, 5}, {3, 0, 9}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) number(1 + i, 1 + j, rows[i][j]);
  ASSERT_EQ(run("block sort rows ascending R1C1:R4C3 3d 1"), 1);
  EXPECT_EQ(column(1, 1, 4), (Texts{"3", "1", "2", "0"}));
  ASSERT_EQ(run("block sort rows descending R1C1:R4C3 3A 1"), 1);
  EXPECT_EQ(column(1, 1, 4), (Texts{"0", "2", "1", "3"}));
  // A sixteenth key is ignored: fifteen keys on column 2 (all equal), then column 1.
  std::string keys;
  for (int i = 0; i < 15; ++i) keys += "2 ";
  ASSERT_EQ(run("block sort rows ascending R1C1:R4C3 " + keys + "1"), 1);
  EXPECT_EQ(column(1, 1, 4), (Texts{"0", "2", "1", "3"}));
}

TEST_F(SortCmd, TextsNumbersAndEmptyCells) {
  // Against a text, a number counts as the empty text; empty cells are 0.
  label(1, 1, "pear");
  number(2, 1, 5);
  label(3, 1, "apple");
  number(4, 1, -1);
  // R5C1 empty
  for (int r = 1; r <= 5; ++r) number(r, 2, r);
  ASSERT_EQ(run("block sort rows ascending R1C1:R5C2 1"), 1);
  Texts order = column(2, 1, 5);
  // The texts follow every number (the empty text sorts first) ...
  EXPECT_EQ(Texts(order.end() - 2, order.end()), (Texts{"3", "1"}));
  // ... and the numbers and the empty cell keep their numeric order.
  EXPECT_EQ(Texts(order.begin(), order.begin() + 3), (Texts{"4", "5", "2"}));
}

TEST_F(SortCmd, FormulasKeepTheirNeighbours) {
  number(1, 1, 30);
  number(2, 1, 10);
  number(3, 1, 20);
  formula(1, 2, "R1C1*2");
  formula(2, 2, "R[1]C[1]+1");
  ASSERT_EQ(run("block sort rows ascending R1C1:R3C2 1"), 1);
  EXPECT_EQ(column(1, 1, 3), (Texts{"10", "20", "30"}));
  EXPECT_EQ(show(3, 2), "=R3C1*2");
  EXPECT_EQ(show(1, 2), "=R[1]C[1]+1");
  EXPECT_EQ(show(2, 2), "");
}

TEST_F(SortCmd, OneRowColumnsAndRefusedKeys) {
  number(1, 1, 3);
  number(1, 2, 1);
  number(1, 3, 2);
  ASSERT_EQ(run("block sort rows ascending R1C1:R1C3 1"), 1);
  EXPECT_EQ(show(1, 1), "3");
  // Columns by a key row.
  label(2, 1, "c");
  label(2, 2, "a");
  label(2, 3, "b");
  ASSERT_EQ(run("block sort columns ascending R1C1:R2C3 1"), 1);
  EXPECT_EQ(show(1, 1), "1");
  EXPECT_EQ(show(2, 1), "a");
  EXPECT_EQ(show(1, 3), "3");
  EXPECT_EQ(show(2, 3), "c");
  for (const char* keys : {"0", "x", "", "2 -1", "1000"}) {
    badCommands = 0;
    EXPECT_EQ(run(std::string("block sort rows ascending R1C1:R2C3 ") + keys), 0) << keys;
    EXPECT_EQ(badCommands, 1) << keys;
  }
}

TEST_F(SortCmd, HeadlessExample) {
  const char* letters[] = {"a", "b", "c"};
  const double values[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    number(1 + i, 1, values[i]);
    label(1 + i, 2, letters[i]);
  }
  ASSERT_EQ(run("block sort rows descending R1C1:R3C2 1"), 1);
  EXPECT_EQ(column(1, 1, 3), (Texts{"3", "2", "1"}));
  EXPECT_EQ(column(2, 1, 3), (Texts{"a", "c", "b"}));
}

TEST_F(SortCmd, AFailureInACycleLosesNoCell) {
  // Rows and columns reversed by the sort: cycles of two positions.
  for (bool rows : {true, false}) {
    for (long failAt = 1; failAt <= 12; ++failAt) {
      SCOPED_TRACE(failAt);
      ssCoreReset();
      sheet = ssSheetNew("main", "main.ws");
      ssCurSheet = sheet;
      std::multiset<std::string> before;
      for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) {
          if ((r + c) % 5 == 0) continue;  // a few empty cells
          number(r, c, rows ? 10 * (5 - r) + c : 10 * r + (5 - c));
          before.insert(show(r, c));
        }
      ssSortFailAt = failAt;
      std::string line = rows ? "block sort rows ascending R1C1:R4C4 1" : "block sort columns ascending R1C1:R4C4 1";
      run(line);
      ssSortFailAt = 0;
      std::multiset<std::string> after;
      for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c)
          if (ssTestCell(sheet, r, c)) after.insert(show(r, c));
      EXPECT_EQ(after, before) << (rows ? "rows" : "columns");
      EXPECT_EQ(sheet->cellCount, static_cast<int>(before.size()));
    }
  }
}

TEST_F(SortCmd, ManyRowsInTheOrderOfTheSystemSort) {
  // 9999 rows of five distinct random numbers, against sort -t, -k3,3gr -k1,1g.
  Scratch dir;
  std::string csv = dir / "rows.csv";
  std::mt19937 rng(48);
  std::uniform_real_distribution<double> u(-1e6, 1e6);
  std::set<double> seen;
  {
    std::ofstream out(csv);
    char line[200];
    for (int r = 1; r <= SS_ROWS; ++r) {
      double v[5];
      for (double& x : v) {
        do x = static_cast<double>(static_cast<long>(u(rng) * 1000)) / 1000;
        while (!seen.insert(x).second);
      }
      for (int c = 0; c < 5; ++c) number(r, 1 + c, v[c]);
      std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%.3f,%.3f\n", v[0], v[1], v[2], v[3], v[4]);
      out << line;
    }
  }
  ASSERT_EQ(run("block sort rows ascending R1C1:R9999C5 3d 1"), 1);
  std::string cmd = "LC_ALL=C sort -t, -k3,3gr -k1,1g " + csv;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[200];
  int r = 1;
  while (std::fgets(line, sizeof line, p)) {
    double first = std::strtod(line, nullptr);
    ASSERT_DOUBLE_EQ(ssNumber(ssTestCell(sheet, r, 1))->value, first) << r;
    ++r;
  }
  pclose(p);
  EXPECT_EQ(r, SS_ROWS + 1);
}

}  // namespace sort_test
