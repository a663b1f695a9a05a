// The matrix command run as command lines of the spreadsheet's tree through
// the dispatcher: ranges as matrices, the checks of outputs, the elimination
// engine against closed forms and against numpy's results for three 6 x 6
// fixtures (tests/ss/data/make_analysis_refs.sh), and every operation.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/files/sheet/files.h"
#include "ss/files/analysis/matrix.h"
#include "analysis_support.h"

namespace matrix_test {

using Grid = std::vector<std::vector<double>>;

// Drives each command line through the base fixture's run() and looks only at cell values and
// error codes. Rows and columns count from 1, as in the R1C1 ranges of the command lines, so
// put(1, 1, ...) fills the range that starts at R1C1.
class MatrixCmd : public SsAnalysisTest {
 protected:
  // Writes only the cells the grid covers; whatever an earlier step left beside or below them
  // stays. A test that reuses an area with a smaller grid must allow for that.
  void put(int row, int col, const Grid& g) {
    for (size_t i = 0; i < g.size(); ++i)
      for (size_t j = 0; j < g[i].size(); ++j)
        number(row + static_cast<int>(i), col + static_cast<int>(j), g[i][j]);
  }
  // An empty cell reads as NaN, which compares unequal even to itself, so comparing the returned
  // grid with expected numbers also fails when a result cell was never written.
  Grid get(int row, int col, int rows, int cols) {
    Grid g(static_cast<size_t>(rows), std::vector<double>(static_cast<size_t>(cols)));
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) g[i][j] = value(row + i, col + j);
    return g;
  }
  // Moves the cursor, which is where the rank and normalise vectors start and which names the
  // pivot when eliminate gets no items.
  void at(int row, int col) {
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
  }
  // Runs a line; the errors it showed.
  std::vector<int> fails(const std::string& line) {
    // Codes from earlier lines would otherwise add up, and the comparisons with a one-element list
    // would fail. The return value of run() is dropped, so callers judge by the codes alone.
    errors.clear();
    run(line);
    return errors;
  }
};

// A fixture of six rows of seven numbers and its reference lines.
Grid matrixCsv(const std::string& name) {
  // A file that cannot be opened gives an empty grid, which the caller's check for six rows turns
  // into a failure. A field that is not a number makes std::stod throw.
  std::ifstream in(std::string(KORVE_TEST_DATA) + "/" + name);
  Grid g;
  for (std::string line; std::getline(in, line);) {
    std::vector<double> row;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, ',');) row.push_back(std::stod(f));
    g.push_back(row);
  }
  return g;
}
// Each reference line holds a fixture name, a key and then numbers. A key may repeat, as "inv"
// does once per matrix row: occurrence 2 skips two matches and returns the third row. No match
// gives an empty vector, so the caller that takes element 0 needs its line to exist.
std::vector<double> matrixRef(const std::string& fixture, const std::string& key, int occurrence = 0) {
  std::ifstream in(std::string(KORVE_TEST_DATA) + "/mat6_ref.txt");
  for (std::string line; std::getline(in, line);) {
    std::stringstream ss(line);
    std::string f, k;
    ss >> f >> k;
    if (f != fixture || k != key) continue;
    // Tested after the name and key, so only matching lines use up the count.
    if (occurrence-- > 0) continue;
    std::vector<double> v;
    for (double x; ss >> x;) v.push_back(x);
    return v;
  }
  return {};
}

TEST_F(MatrixCmd, RangesAreUsedTransposedAfterAnApostrophe) {
  put(1, 1, {{1, 2, 3}, {4, 5, 6}});
  put(1, 5, {{1}, {10}});
  // Used as 3 x 2, times a 2 x 1 column: (1 + 40, 2 + 50, 3 + 60).
  ASSERT_EQ(run("block linear multiply R1C1:R2C3' R1C5:R2C5 R10C1"), 1);
  EXPECT_EQ(get(10, 1, 3, 1), (Grid{{41}, {52}, {63}}));
  // The product has exactly three rows; the cell below it must stay empty.
  EXPECT_TRUE(std::isnan(value(13, 1)));
}

TEST_F(MatrixCmd, OutputChecks) {
  put(1, 1, {{4, 7}, {2, 6}});
  // The inverse has two rows, so starting at row 9999 it would need row 10000.
  EXPECT_EQ(fails("block linear inverse R1C1:R2C2 R9999C1"), std::vector<int>{MAT_MSG_OFF_SHEET});
  // One shared cell, R2C2, is enough for the refusal.
  EXPECT_EQ(fails("block linear inverse R1C1:R2C2 R2C2"), std::vector<int>{MAT_MSG_OVERLAP});
  EXPECT_EQ(fails("block linear inverse R1C1:R2C2 nonsense"), std::vector<int>{MAT_MSG_BAD_RANGE});
  EXPECT_EQ(fails("block linear rank column 1"), std::vector<int>{MAT_MSG_SHORT_VECTOR});
  // Locked cells of a protected worksheet refuse the result.
  ASSERT_EQ(ssCellStore(sheet, 6, 2, 9, nullptr, SK_NUMBER | SK_LOCKED, 0, 0), 1);
  // The locked 9 sits in the last cell of the result R5C1:R6C2. R5C1 must still be empty after the
  // refusal, which shows that protection is checked before any cell is written, not cell by cell.
  sheet->protectOn = 1;
  EXPECT_EQ(fails("block linear inverse R1C1:R2C2 R5C1"), std::vector<int>{2074});
  EXPECT_EQ(value(6, 2), 9);
  EXPECT_TRUE(std::isnan(value(5, 1)));
  sheet->protectOn = 0;
  ASSERT_EQ(run("block linear inverse R1C1:R2C2 R5C1"), 1);
  Grid inv = get(5, 1, 2, 2);
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7; -2, 4} / 10.
  Grid want{{0.6, -0.7}, {-0.2, 0.4}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(inv[i][j], want[i][j], 1e-15);
}

TEST_F(MatrixCmd, VectorsRankAndNormalise) {
  struct Case {
    const char* line;
    std::vector<double> in, out;
  };
  // Rank 1 is the largest value and ties share the mean rank: the two 5s hold places 1 and 2,
  // giving 1.5 each. Standardising divides by the sample deviation: 1, 2, 3 has mean 2 and
  // deviation 1 with n - 1. Vectors without spread or length give zeros; 0.1 is there because its
  // sum is rounded, so the computed mean need not equal the values exactly.
  const Case cases[] = {
      {"block linear rank column 4", {5, 3, 5, 1}, {1.5, 3, 1.5, 4}},
      {"block linear normalise standardise column 3", {7, 7, 7}, {0, 0, 0}},
      {"block linear normalise standardise column 3", {0.1, 0.1, 0.1}, {0, 0, 0}},
      {"block linear normalise standardise column 3", {1, 2, 3}, {-1, 0, 1}},
      {"block linear normalise length column 2", {3, 4}, {0.6, 0.8}},
      {"block linear normalise length column 2", {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.in.size(); ++i) number(3 + static_cast<int>(i), 2, c.in[i]);
    // The command replaces the vector in place, so each case rewrites its input and sets the
    // cursor on the first cell again.
    at(3, 2);
    ASSERT_EQ(run(c.line), 1) << c.line;
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(value(3 + static_cast<int>(i), 2), c.out[i], 1e-15) << c.line;
  }
  // Along a row: the vector runs right from the cursor.
  put(20, 1, {{5, 3, 5, 1}});
  at(20, 1);
  ASSERT_EQ(run("block linear rank row 4"), 1);
  EXPECT_EQ(get(20, 1, 1, 4), (Grid{{1.5, 3, 1.5, 4}}));
}

TEST_F(MatrixCmd, DeterminantsOfClosedForms) {
  struct Case {
    Grid a;
    double det;
  };
  // Row exchanges must flip the sign: the 2 x 2 swap needs one and gives -1, the cyclic 3 x 3
  // needs two and gives 1. The matrix with a zero column has no usable pivot and gives 0. Results
  // are compared exactly, without tolerance.
  const Case cases[] = {
      {{{1, 2}, {3, 4}}, -2},
      {{{0, 1}, {1, 0}}, -1},
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 1},
      {{{0, 2, 3}, {0, 5, 6}, {0, 8, 10}}, 0},
      {{{2, 0, 0}, {0, 3, 0}, {0, 0, -4}}, -24},
  };
  for (const Case& c : cases) {
    put(1, 1, c.a);
    std::string n = std::to_string(c.a.size());
    ASSERT_EQ(run("block linear determinant R1C1:R" + n + "C" + n + " R10C1"), 1);
    EXPECT_EQ(value(10, 1), c.det);
    if (c.det == 0) {
      EXPECT_FALSE(std::signbit(value(10, 1)));  // shown "0", not "-0"
    }
    // Overwrites the largest area a case uses, so that no number carries over into the next one.
    for (int r = 1; r <= 3; ++r)
      for (int col = 1; col <= 3; ++col) ssCellStore(sheet, r, col, 0, nullptr, 0, 0, 0);
  }
  // A 3 x 2 range: its first 2 x 2.
  put(1, 1, {{1, 2}, {3, 4}, {9, 9}});
  ASSERT_EQ(run("block linear determinant R1C1:R3C2 R10C1"), 1);
  EXPECT_EQ(value(10, 1), -2);
}

TEST_F(MatrixCmd, SolveToleranceFollowsTheFirstPivot) {
  // The first pivot 1e15 makes pivots of 1000 or less count as zero.
  put(1, 1, {{1e15, 0, 1e15}, {0, 1000, 5}});
  EXPECT_EQ(fails("block linear solve R1C1:R2C3 R5C1"), std::vector<int>{MAT_MSG_SINGULAR_SYSTEM});
  // The limit is relative, 1e-12 of the first pivot: 1e15 * 1e-12 = 1000. The value 1001 just
  // passes, and the unknowns are 1e15 / 1e15 = 1 and 5 / 1001.
  number(2, 2, 1001);
  ASSERT_EQ(run("block linear solve R1C1:R2C3 R5C1"), 1);
  EXPECT_EQ(value(5, 1), 1);
  EXPECT_DOUBLE_EQ(value(6, 1), 5.0 / 1001);
  // A solution range wider than one column takes the solution along its row.
  ASSERT_EQ(run("block linear solve R1C1:R2C3 R8C1:R8C2"), 1);
  EXPECT_DOUBLE_EQ(value(8, 2), 5.0 / 1001);
  // A system needs one column more than it has rows, the last being the right-hand side; a 2 x 2
  // range has none.
  EXPECT_EQ(fails("block linear solve R1C1:R2C2 R5C1"), std::vector<int>{MAT_MSG_NOT_SYSTEM});
}

TEST_F(MatrixCmd, UpperFormTakesTheLastOfEqualPivots) {
  // Both candidates of column 1 have magnitude 1: the later row is the pivot.
  put(1, 1, {{1, 2}, {-1, 5}});
  // Row {-1, 5} moves to the top, and adding it to {1, 2} clears the first column: 2 + 5 = 7.
  ASSERT_EQ(run("block linear upper R1C1:R2C2 R5C1"), 1);
  EXPECT_EQ(get(5, 1, 2, 2), (Grid{{-1, 5}, {0, 7}}));
  // A zero column stays, with zeros below the diagonal.
  put(10, 1, {{0, 1, 2}, {0, 2, 1}, {0, 4, 4}});
  ASSERT_EQ(run("block linear upper R10C1:R12C3 R15C1"), 1);
  // With all candidates zero the last row still counts as the pivot, so rows 1 and 3 change
  // places. In column 2 the pivot is then 2 against 1, and the last row becomes 2 - 0.5 * 1 = 1.5.
  Grid u = get(15, 1, 3, 3);
  EXPECT_EQ(u[0][0], 0);
  EXPECT_EQ(u[1][0], 0);
  EXPECT_EQ(u[2][0], 0);
  EXPECT_EQ(u[2][1], 0);
  EXPECT_EQ(u[0][1], 4);  // the zero pivot took the last row
  EXPECT_EQ(u[1][1], 2);
  EXPECT_EQ(u[2][2], 1.5);
}

TEST_F(MatrixCmd, SingularMatrices) {
  put(1, 1, {{1, 2}, {2, 4}});
  EXPECT_EQ(fails("block linear inverse R1C1:R2C2 R5C1"), std::vector<int>{MAT_MSG_SINGULAR});
  // This matrix is invertible, but eliminate works on the named diagonal element without
  // exchanging rows, and that element is 0.
  put(10, 1, {{0, 1}, {1, 0}});
  EXPECT_EQ(fails("block linear eliminate R10C1:R11C2 \"1\""), std::vector<int>{MAT_MSG_SINGULAR});
}

TEST_F(MatrixCmd, SixBySixAgainstNumpy) {
  for (const char* name : {"a", "b", "c"}) {
    SCOPED_TRACE(name);
    Grid data = matrixCsv(std::string("mat6_") + name + ".csv");
    ASSERT_EQ(data.size(), 6u);
    // Columns 1 to 6 are the matrix and column 7 is the right-hand side that solve reads later
    // through R1C1:R6C7.
    put(1, 1, data);
    ASSERT_EQ(run("block linear determinant R1C1:R6C6 R10C1"), 1);
    double det = matrixRef(name, "det")[0];
    EXPECT_NEAR(value(10, 1), det, std::fabs(det) * 1e-12);
    ASSERT_EQ(run("block linear inverse R1C1:R6C6 R20C1"), 1);
    Grid inv = get(20, 1, 6, 6);
    // Largest reference magnitude so far, which makes the tolerance relative to the size of the
    // inverse; small elements are not held to their own relative error.
    double scale = 0;
    for (int i = 0; i < 6; ++i) {
      std::vector<double> want = matrixRef(name, "inv", i);
      ASSERT_EQ(want.size(), 6u);
      for (double w : want) scale = std::fmax(scale, std::fabs(w));
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(inv[i][j], want[j], scale * 1e-12) << i << "," << j;
    }
    // A times its inverse is the identity.
    ASSERT_EQ(run("block linear multiply R1C1:R6C6 R20C1:R25C6 R30C1"), 1);
    Grid id = get(30, 1, 6, 6);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(id[i][j], i == j ? 1 : 0, 1e-12);
    ASSERT_EQ(run("block linear solve R1C1:R6C7 R40C1"), 1);
    std::vector<double> x = matrixRef(name, "solve");
    double xs = 0;
    for (double w : x) xs = std::fmax(xs, std::fabs(w));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(value(40 + i, 1), x[i], xs * 1e-12);
    // Sweeping on every pivot also gives the inverse, in place.
    ASSERT_EQ(run("block linear eliminate R1C1:R6C6 \"1:6\""), 1);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) EXPECT_NEAR(value(1 + i, 1 + j), inv[i][j], scale * 1e-12);
  }
}

TEST_F(MatrixCmd, PowerAndMultiply) {
  put(1, 1, {{1, 1}, {1, 0}});
  EXPECT_EQ(fails("block linear power R1C1:R2C2 0"), std::vector<int>{MAT_MSG_POWER});
  ASSERT_EQ(run("block linear power R1C1:R2C2 1"), 1);
  EXPECT_EQ(get(1, 1, 2, 2), (Grid{{1, 1}, {1, 0}}));
  // Power 1 left the matrix as it was, so this cubes the original: the square is {2, 1; 1, 1} and
  // the cube {3, 2; 2, 1}.
  ASSERT_EQ(run("block linear power R1C1:R2C2 3"), 1);
  EXPECT_EQ(get(1, 1, 2, 2), (Grid{{3, 2}, {2, 1}}));
  put(5, 1, {{1, 2, 3}});
  // A 1 x 3 matrix cannot be multiplied by a 2 x 2 one, as 3 columns meet 2 rows.
  EXPECT_EQ(fails("block linear multiply R5C1:R5C3 R1C1:R2C2 R10C1"), std::vector<int>{MAT_MSG_SIZES});
  EXPECT_EQ(fails("block linear multiply R1C1:R2C2 R1C1:R2C2 R2C2"), std::vector<int>{MAT_MSG_OVERLAP});
}

TEST_F(MatrixCmd, ElementWiseArithmetic) {
  put(1, 1, {{2, 4}, {6, 8}});
  put(1, 4, {{1, 0}, {2, 4}});
  struct Case {
    const char* line;
    Grid want;
  };
  // The second operand may be a range of equal size, a plain number or a single cell; R1C4 holds
  // 1, so times leaves the input unchanged. Division by zero gives 0: 4 / 0 in the first row, and
  // every element when the divisor is 0.
  const Case cases[] = {
      {"block linear combine add R1C1:R2C2 R1C4:R2C5 R10C1", {{3, 4}, {8, 12}}},
      {"block linear combine subtract R1C1:R2C2 1 R10C1", {{1, 3}, {5, 7}}},
      {"block linear combine times R1C1:R2C2 R1C4 R10C1", {{2, 4}, {6, 8}}},
      {"block linear combine divide R1C1:R2C2 R1C4:R2C5 R10C1", {{2, 0}, {3, 2}}},
      {"block linear combine divide R1C1:R2C2 0 R10C1", {{0, 0}, {0, 0}}},
      {"block linear combine copy R1C1:R2C2 0 R10C1", {{2, 4}, {6, 8}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.line), 1) << c.line;
    EXPECT_EQ(get(10, 1, 2, 2), c.want) << c.line;
  }
  // Texts and formulas of the result range stay.
  label(20, 1, "keep");
  formula(20, 2, "1+1");
  ASSERT_EQ(run("block linear combine add R1C1:R2C2 1 R20C1"), 1);
  EXPECT_EQ(ssTestCell(sheet, 20, 1)->kind & SK_CONTENT, SK_LABEL);
  EXPECT_EQ(ssTestCell(sheet, 20, 2)->kind & SK_CONTENT, SK_FORMULA);
  // The row below the kept text and formula is still written: 6 + 1 and 8 + 1.
  EXPECT_EQ(get(21, 1, 1, 2), (Grid{{7, 9}}));
  EXPECT_EQ(fails("block linear combine add R1C1:R2C2 R1C4:R1C5 R10C1"), std::vector<int>{MAT_MSG_SIZES});
  // In place: the result may start where its input starts.
  ASSERT_EQ(run("block linear combine times R1C1:R2C2 10 R1C1"), 1);
  EXPECT_EQ(get(1, 1, 2, 2), (Grid{{20, 40}, {60, 80}}));
}

TEST_F(MatrixCmd, Sweep) {
  put(1, 1, {{4, 7}, {2, 6}});
  // A sweep undoes itself on the same pivot.
  ASSERT_EQ(run("block linear eliminate R1C1:R2C2 \"1\""), 1);
  // With pivot 4: the pivot becomes 1 / 4, its row 7 / 4, its column -2 / 4, and the rest 6 - 2 *
  // 7 / 4 = 2.5. All of these are exact in binary, so the second sweep can restore the input
  // exactly.
  EXPECT_EQ(get(1, 1, 2, 2), (Grid{{0.25, 1.75}, {-0.5, 2.5}}));
  ASSERT_EQ(run("block linear eliminate R1C1:R2C2 \"1\""), 1);
  EXPECT_EQ(get(1, 1, 2, 2), (Grid{{4, 7}, {2, 6}}));
  // Without items: the cursor's row.
  at(1, 1);
  ASSERT_EQ(run("block linear eliminate R1C1:R2C2"), 1);
  EXPECT_EQ(value(1, 1), 0.25);
  put(5, 1, {{1, 2, 3}});
  EXPECT_EQ(fails("block linear eliminate R5C1:R5C3 \"1\""), std::vector<int>{MAT_MSG_SWEEP_SQUARE});
  // Items must be numbers from 1 to 2 for this matrix, and both ends of a span are checked.
  for (const char* bad : {"\"x\"", "\"0\"", "\"3\"", "\"1:x\"", "\"1:3\""})
    EXPECT_EQ(fails(std::string("block linear eliminate R1C1:R2C2 ") + bad), std::vector<int>{MAT_MSG_PIVOT_ITEM}) << bad;
  // More pivot items than the list holds (too long for a command line).
  std::vector<uint8_t> params{0x0B, CP_TEXT};
  for (char ch : std::string("R1C1:R2C2")) params.push_back(static_cast<uint8_t>(ch));
  params.push_back(0);
  for (int i = 0; i < 61; ++i) params.insert(params.end(), {1, CP_TEXT, '1', 0});
  params.push_back(0);
  errors.clear();
  EXPECT_EQ(ssTestCommand(25, params), 0);
  EXPECT_EQ(errors, std::vector<int>{MAT_MSG_PIVOT_ITEM});
  // The items start at byte 12: 2 leading bytes, 9 characters and their zero. Skipping 60 items of
  // 4 bytes leaves the 61st to erase, while end() - 1 keeps the closing zero.
  params.erase(params.begin() + 12 + 4 * 60, params.end() - 1);  // 60 items pass
  EXPECT_EQ(ssTestCommand(25, params), 1);
}

TEST_F(MatrixCmd, TransposeInPlace) {
  put(1, 1, {{11, 12, 13}, {21, 22, 23}});
  // These two cells lie in the row that the 3 x 2 result is about to take.
  put(3, 1, {{31, 32}});
  ASSERT_EQ(run("block linear flip R1C1:R2C3"), 1);
  EXPECT_EQ(get(1, 1, 3, 2), (Grid{{11, 21}, {12, 22}, {13, 23}}));
  // What stood below the first two columns is now in the old third column.
  EXPECT_EQ(value(1, 3), 31);
  EXPECT_EQ(value(2, 3), 32);
  // And back: a 3 x 2 range becomes 2 x 3.
  ASSERT_EQ(run("block linear flip R1C1:R3C2"), 1);
  EXPECT_EQ(get(1, 1, 2, 3), (Grid{{11, 12, 13}, {21, 22, 23}}));
  // Three columns would become three rows, and from row 9998 that needs row 10000.
  EXPECT_EQ(fails("block linear flip R9998C1:R9999C3"), std::vector<int>{MAT_MSG_TRANSPOSE_ROOM});
}

TEST_F(MatrixCmd, DiagonalCopyProductAndSum) {
  put(1, 1, {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}});
  // An output range of one row takes the diagonal along that row; the single start cell used next
  // takes it downwards.
  ASSERT_EQ(run("block linear trace copy R1C1:R3C3 R5C1:R5C3"), 1);
  EXPECT_EQ(get(5, 1, 1, 3), (Grid{{2, 3, 4}}));
  ASSERT_EQ(run("block linear trace copy R1C1:R3C3 R7C1"), 1);
  EXPECT_EQ(get(7, 1, 3, 1), (Grid{{2}, {3}, {4}}));
  ASSERT_EQ(run("block linear trace product R1C1:R3C3 R12C1"), 1);
  EXPECT_EQ(value(12, 1), 24);
  ASSERT_EQ(run("block linear trace sum R1C1:R3C3 R12C2"), 1);
  EXPECT_EQ(value(12, 2), 9);
}

TEST_F(MatrixCmd, SubCodesWithoutAnOperationFail) {
  // The parameters hold nothing but the sub-code, and the command must return 0 for it.
  for (int sub : {5, 14, 15}) EXPECT_EQ(ssTestCommand(25, {static_cast<uint8_t>(sub)}), 0) << sub;
}

}  // namespace matrix_test
