// Multiple linear regression through the matrix command: coefficients and
// every value of the statistics table against R's lm() and anova() on three
// fixtures (tests/ss/data/make_analysis_refs.sh), the labels at their
// places, which rows are observations, the refusals, and no NaN or infinity
// in any cell for exact fits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/msg.h"
#include "ss/core/module.h"
#include "ss/core/sheet.h"
#include "ss/files/sheet/files.h"
#include "ss/files/analysis/matrix.h"
#include "analysis_support.h"

namespace regression_test {

class Regression : public SsAnalysisTest {
 protected:
  std::string text(int row, int col) {
    CellRec* c = ssTestCell(sheet, row, col);
    return c && (c->kind & SK_CONTENT) == SK_LABEL ? ssLabel(c)->text : "?";
  }
  // Puts a CSV fixture from a row on; its column count.
  int load(const std::string& name, int row) {
    std::ifstream in(std::string(KORVE_TEST_DATA) + "/" + name);
    int cols = 0;
    for (std::string line; std::getline(in, line); ++row) {
      std::stringstream ss(line);
      int col = 1;
      for (std::string f; std::getline(ss, f, ','); ++col) number(row, col, std::stod(f));
      cols = col - 1;
    }
    return cols;
  }
};

// The reference values of a fixture's key.
std::vector<double> regressionRef(const std::string& fixture, const std::string& key) {
  std::ifstream in(std::string(KORVE_TEST_DATA) + "/regr_ref.txt");
  for (std::string line; std::getline(in, line);) {
    std::stringstream ss(line);
    std::string f, k;
    ss >> f >> k;
    if (f != fixture || k != key) continue;
    std::vector<double> v;
    for (double x; ss >> x;) v.push_back(x);
    return v;
  }
  return {};
}

bool regressionClose(double got, double want) {
  return std::fabs(got - want) <= 1e-9 * std::fmax(std::fabs(want), 1e-300);
}

TEST_F(Regression, TableAgainstR) {
  struct Fixture {
    const char* name;
    int rows;
  };
  for (const Fixture& fx : {Fixture{"noise", 30}, Fixture{"thousands", 40}, Fixture{"years", 31}}) {
    SCOPED_TRACE(fx.name);
    ssCoreReset();
    sheet = ssSheetNew("main", "main.ws");
    ssCurSheet = sheet;
    // A title row above the data: skipped, and its texts label the table.
    int c = load(std::string("regr_") + fx.name + ".csv", 2);
    const int k = c - 1;
    const char* titles[] = {"sales", "price", "size", "age"};
    for (int j = 0; j < c; ++j) label(1, j + 1, titles[j]);
    std::string data = "R1C1:R" + std::to_string(fx.rows + 1) + "C" + std::to_string(c);
    ASSERT_EQ(run("block linear least-squares table " + data + " R1C10 R60C1:R60C2"), 1);
    EXPECT_TRUE(errors.empty());
    std::vector<double> b = regressionRef(fx.name, "b"), se = regressionRef(fx.name, "se"),
                        t = regressionRef(fx.name, "t"), means = regressionRef(fx.name, "means");
    ASSERT_EQ(b.size(), static_cast<size_t>(c));
    for (int i = 0; i < c; ++i) {
      SCOPED_TRACE(i);
      EXPECT_PRED2(regressionClose, value(60, 1 + i), b[i]);  // along the row
      EXPECT_PRED2(regressionClose, value(8 + i, 13), b[i]);
      EXPECT_PRED2(regressionClose, value(8 + i, 14), se[i]);
      EXPECT_PRED2(regressionClose, value(8 + i, 15), t[i]);
      if (i > 0) {
        EXPECT_PRED2(regressionClose, value(8 + i, 12), means[i]);
        EXPECT_EQ(text(8 + i, 10), titles[i]);
      }
    }
    struct Place {
      const char* key;
      int row, col;
    };
    const Place places[] = {
        {"ssr", 13, 2}, {"sse", 14, 2}, {"sst", 15, 2}, {"msr", 13, 3}, {"mse", 14, 3}, {"f", 13, 4},
        {"s", 18, 3},   {"cv", 19, 3},  {"r2", 20, 3},  {"adjr2", 21, 3},
    };
    for (const Place& p : places)
      EXPECT_PRED2(regressionClose, value(p.row + k, 10 + p.col), regressionRef(fx.name, p.key)[0]) << p.key;
    std::vector<double> df = regressionRef(fx.name, "df");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(value(13 + k + i, 11), df[i]);
    EXPECT_PRED2(regressionClose, value(17 + k, 13), means[0]);
    EXPECT_EQ(text(3, 12), "sales");
  }
}

TEST_F(Regression, LabelsStandAtTheirPlaces) {
  // Two regressors without titles: rows from 9 on move down by 2.
  const double rows[][3] = {{1, 1, 2}, {2, 2, 1}, {4, 3, 5}, {3, 4, 3}, {6, 5, 6}};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 3; ++j) number(1 + i, 1 + j, rows[i][j]);
  ASSERT_EQ(run("block linear least-squares table R1C1:R5C3 R20C1 R10C1"), 1);
  const int k = 2;
  struct Place {
    int row, col, message;
  };
  const Place places[] = {{0, 2, 1000}, {2, 0, 1001}, {4, 3, 1016},      {4, 4, 1061},      {4, 5, 1062},
                          {5, 0, 1017}, {5, 2, 1004}, {5, 3, 1083},      {5, 4, 1009},      {5, 5, 1085},
                          {7, 0, 1002}, {9 + k, 2, 1006}, {9 + k, 3, 1004}, {10 + k, 0, 1007}, {10 + k, 1, 1005},
                          {10 + k, 2, 1058}, {10 + k, 3, 1059}, {10 + k, 4, 1060}, {12 + k, 0, 1008},
                          {13 + k, 0, 1009}, {14 + k, 0, 1010}, {16 + k, 0, 1011}, {17 + k, 0, 1012},
                          {18 + k, 0, 1013}, {19 + k, 0, 1014}, {20 + k, 0, 1015}};
  for (const Place& p : places) {
    char want[256];
    msgGetText(p.message, want, sizeof want);
    EXPECT_EQ(text(20 + p.row, 1 + p.col), want) << p.message;
    uint16_t align = ssTestCell(sheet, 20 + p.row, 1 + p.col)->kind & SK_ALIGN;
    EXPECT_EQ(align, p.col == 0 ? SK_LEFT : SK_CENTRE) << p.message;
  }
  char format[64], x2[64];
  msgGetText(MAT_MSG_REGRESSOR, format, sizeof format);
  std::snprintf(x2, sizeof x2, format, 2);
  EXPECT_EQ(text(29, 1), x2);
  EXPECT_EQ(text(22, 3), "");  // no title for y
  EXPECT_EQ(value(10, 1), value(27, 4));  // b0 down the column and in the table
}

TEST_F(Regression, ObservationsAndRefusals) {
  // y = 1 + 2x; a row with an empty cell and a row with a text are no observations.
  const double xs[] = {1, 2, 3, 4, 5};
  for (int i = 0; i < 5; ++i) {
    number(1 + i, 1, 1 + 2 * xs[i]);
    number(1 + i, 2, xs[i]);
  }
  number(6, 1, 100);
  label(7, 1, "note");
  number(7, 2, 7);
  ASSERT_EQ(run("block linear least-squares coefficients R1C1:R7C2 R10C1"), 1);
  EXPECT_DOUBLE_EQ(value(10, 1), 1);
  EXPECT_DOUBLE_EQ(value(11, 1), 2);

  struct Case {
    const char* line;
    int message;
  };
  const Case cases[] = {
      {"block linear least-squares table R1C1:R2C2 R20C5 R10C3", MAT_MSG_NO_DF},
      {"block linear least-squares coefficients R1C1:R1C2 R10C3", MAT_MSG_FEW_ROWS},
      {"block linear least-squares coefficients R1C1:R5C16 R20C20", MAT_MSG_MANY_COLS},
      {"block linear least-squares coefficients R1C1:R5C2 R5C2", MAT_MSG_OVERLAP},
      {"block linear least-squares table R1C1:R5C2 R9990C1 R10C3", MAT_MSG_OFF_SHEET},
  };
  for (const Case& c : cases) {
    errors.clear();
    run(c.line);
    EXPECT_EQ(errors, std::vector<int>{c.message}) << c.line;
  }
  // Exactly c observations with statistics: the coefficients alone.
  EXPECT_DOUBLE_EQ(value(10, 3), 1);
  EXPECT_DOUBLE_EQ(value(11, 3), 2);
  EXPECT_EQ(ssTestCell(sheet, 20, 7), nullptr);

  // Identical regressors: nothing is written.
  for (int i = 0; i < 5; ++i) number(1 + i, 3, xs[i]);
  errors.clear();
  run("block linear least-squares table R1C1:R5C3 R30C1 R60C1");
  EXPECT_EQ(errors, std::vector<int>{MAT_MSG_SINGULAR_SYSTEM});
  EXPECT_EQ(ssTestCell(sheet, 60, 1), nullptr);
  EXPECT_EQ(ssTestCell(sheet, 30, 3), nullptr);
}

TEST_F(Regression, ExactFitsWriteTheMarker) {
  const uint64_t markerBits = 0x7FEFFFFFFFFFFFFBull;
  for (int i = 0; i < 4; ++i) {
    number(1 + i, 1, 3 + 2 * i);
    number(1 + i, 2, 1 + i);
  }
  ASSERT_EQ(run("block linear least-squares table R1C1:R4C2 R10C1 R1C5"), 1);
  const int k = 1;
  EXPECT_EQ(std::bit_cast<uint64_t>(value(10 + 12 + k, 5)), markerBits);  // F
  EXPECT_EQ(value(10 + 13 + k, 3), 0);                                    // SSE
  EXPECT_EQ(value(10 + 17 + k, 4), 0);                                    // s
  EXPECT_EQ(std::bit_cast<uint64_t>(value(18, 6)), markerBits);           // t of b1

  // A single column (k = 0): the regression mean square and F get the marker.
  ASSERT_EQ(run("block linear least-squares table R1C1:R4C1 R40C1 R1C7"), 1);
  EXPECT_EQ(value(1, 7), 6);
  EXPECT_EQ(std::bit_cast<uint64_t>(value(40 + 12, 4)), markerBits);
  EXPECT_EQ(std::bit_cast<uint64_t>(value(40 + 12, 5)), markerBits);

  // Random exact fits with one-decimal data: never a NaN or an infinity.
  std::mt19937 rng(126);
  std::uniform_int_distribution<int> tenth(-100, 100);
  for (int trial = 0; trial < 1000; ++trial) {
    double b0 = tenth(rng) / 10.0, b1 = tenth(rng) / 10.0, b2 = tenth(rng) / 10.0;
    for (int i = 0; i < 6; ++i) {
      double x1 = tenth(rng) / 10.0, x2 = tenth(rng) / 10.0;
      number(100 + i, 1, b0 + b1 * x1 + b2 * x2);
      number(100 + i, 2, x1);
      number(100 + i, 3, x2);
    }
    errors.clear();
    run("block linear least-squares table R100C1:R105C3 R110C1 R140C1");
    if (!errors.empty()) continue;  // a singular draw
    for (int r = 110; r < 110 + 23; ++r)
      for (int col = 1; col <= 6; ++col) {
        CellRec* cell = ssTestCell(sheet, r, col);
        if (cell && (cell->kind & SK_CONTENT) == SK_NUMBER) {
          ASSERT_TRUE(std::isfinite(ssNumber(cell)->value)) << trial << " R" << r << "C" << col;
        }
      }
  }
}

}  // namespace regression_test
