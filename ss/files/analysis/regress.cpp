// Multiple linear regression (sub-code 10 of the matrix command): the first
// column of a data range is y, the others the regressors; rows whose cells
// are not all numeric are no observations. The fit is computed with the
// means taken out first (the intercept follows from the means), so that
// regressors far from 0 keep their digits. No cell receives a NaN or an
// infinity: where a ratio cannot be taken the marker value is written.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/window.h"
#include "ss/files/analysis/matrix.h"

namespace {

enum : int { RG_MAX_COLS = 15, RG_TABLE_COLS = 6, RG_TABLE_ROWS = 21 };

// The thirteen statistics, by the table's indexes.
enum : int {
  RG_SSE, RG_SSR, RG_MSE, RG_MSR, RG_SST, RG_F, RG_S, RG_CV, RG_R2, RG_ADJ_R2, RG_DF_REG, RG_DF_RES, RG_DF_TOTAL,
  RG_STATS
};

// Where each label of the table stands (rows from 9 on move down by k).
struct RegrLabelPlace {
  int16_t row, col, message;
};
const RegrLabelPlace regrLabels[] = {
    {0, 2, 1000},  {2, 0, 1001},  {4, 3, 1016},  {4, 4, 1061},  {4, 5, 1062},  {5, 0, 1017},  {5, 2, 1004},
    {5, 3, 1083},  {5, 4, 1009},  {5, 5, 1085},  {7, 0, 1002},  {9, 2, 1006},  {9, 3, 1004},  {10, 0, 1007},
    {10, 1, 1005}, {10, 2, 1058}, {10, 3, 1059}, {10, 4, 1060}, {12, 0, 1008}, {13, 0, 1009}, {14, 0, 1010},
    {16, 0, 1011}, {17, 0, 1012}, {18, 0, 1013}, {19, 0, 1014}, {20, 0, 1015},
};

// Where each statistic is written: row (before k is added), column.
struct RegrStatPlace {
  int16_t stat, row, col;
};
const RegrStatPlace regrStatPlaces[] = {
    {RG_SSR, 12, 2},    {RG_SSE, 13, 2},    {RG_SST, 14, 2},       {RG_MSR, 12, 3}, {RG_MSE, 13, 3},
    {RG_F, 12, 4},      {RG_DF_REG, 12, 1}, {RG_DF_RES, 13, 1},    {RG_DF_TOTAL, 14, 1},
    {RG_S, 17, 3},      {RG_CV, 18, 3},     {RG_R2, 19, 3},        {RG_ADJ_R2, 20, 3},
};

// The fit and its statistics.
struct RegrFit {
  int n = 0, k = 0;
  double mean[RG_MAX_COLS] = {};
  double b[RG_MAX_COLS] = {};
  double se[RG_MAX_COLS] = {};
  double t[RG_MAX_COLS] = {};
  double inv[RG_MAX_COLS][RG_MAX_COLS] = {};  // the inverse of the centred cross products (1-based)
  double stat[RG_STATS] = {};
};

// Inverts the k x k centred cross products (rows and columns 1..k) by
// Gauss-Jordan without exchanges. A pivot that the elimination brought down
// to a tiny part of its own starting value means a regressor is a
// combination of the others: 0.
int regrInvert(double s[RG_MAX_COLS][RG_MAX_COLS], double inv[RG_MAX_COLS][RG_MAX_COLS], int k) {
  double start[RG_MAX_COLS];
  for (int i = 1; i <= k; ++i) {
    start[i] = s[i][i];
    for (int j = 1; j <= k; ++j) inv[i][j] = i == j ? 1 : 0;
  }
  for (int i = 1; i <= k; ++i) {
    double p = s[i][i];
    if (!(p > start[i] * 1e-11) || start[i] <= 0) return 0;
    for (int j = 1; j <= k; ++j) {
      s[i][j] /= p;
      inv[i][j] /= p;
    }
    for (int r = 1; r <= k; ++r) {
      if (r == i) continue;
      double f = s[r][i];
      if (f == 0) continue;
      for (int j = 1; j <= k; ++j) {
        s[r][j] -= f * s[i][j];
        inv[r][j] -= f * inv[i][j];
      }
    }
  }
  return 1;
}

// A finite value, or the marker.
double regrFinite(double v) { return std::isfinite(v) ? v : matMarker(); }

// The title of data column j: a text cell or a formula's text result in the
// data range's first row; null when there is none.
const char* regrTitle(const MatRange* d, int j) {
  ssCellFetch(d->sheet, d->row1, d->col1 + j);
  CellRec* c = ssFetchCell;
  if (!c) return nullptr;
  if ((c->kind & SK_CONTENT) == SK_LABEL) return ssLabel(c)->text;
  if ((c->kind & SK_CONTENT) == SK_FORMULA) {
    SsFormulaCell* f = ssFormula(c);
    if ((f->attr & SA_RESULT) == 2 && f->result.str) return f->result.str;
  }
  return nullptr;
}

void regrTrimRow() { ssRowShrink(ssWalkBlock, ssWalkRowNo); }

// The table of statistics in the area from st's first cell.
void regrTable(const MatRange* d, const MatRange* st, const RegrFit& fit) {
  SheetRec* s = st->sheet;
  const int k = fit.k;
  ssRangeSheet = s;
  ssRangeRow1 = static_cast<int16_t>(st->row1);
  ssRangeRow2 = static_cast<int16_t>(st->row2);
  ssRangeCol1 = static_cast<int16_t>(st->col1);
  ssRangeCol2 = static_cast<int16_t>(st->col2);
  ssWalkCellFn = ssBlankCell;
  ssWalkRowEndFn = regrTrimRow;
  ssRangeWalk(1);
  ssBlocksCompact(s);

  auto label = [&](int row, int col, const char* text) {
    uint16_t align = col == 0 ? SK_LEFT : SK_CENTRE;
    uint16_t kind = static_cast<uint16_t>((s->labelKind & ~(SK_ALIGN | SK_CONTENT)) | align | SK_LABEL);
    char cut[SS_LABEL_MAX + 1];
    std::snprintf(cut, sizeof cut, "%s", text ? text : "");
    return ssCellStore(s, st->row1 + row, st->col1 + col, 0, cut, kind, 0, 0);
  };
  auto number = [&](int row, int col, double v) {
    MatRange cell{st->row1 + row, st->row1 + row, st->col1 + col, st->col1 + col, 0, s};
    return matPut(&cell, 0, 0, regrFinite(v), 0);
  };
  char text[SS_LABEL_MAX + 1];
  for (const RegrLabelPlace& l : regrLabels) {
    int row = l.row >= 9 ? l.row + k : l.row;
    if (!label(row, l.col, msgGetText(l.message, text, sizeof text))) return;
  }
  if (!label(2, 2, regrTitle(d, 0))) return;
  for (int j = 1; j <= k; ++j) {
    const char* title = regrTitle(d, j);
    if (!title) {
      char format[SS_LABEL_MAX + 1];
      msgGetText(MAT_MSG_REGRESSOR, format, sizeof format);
      std::snprintf(text, sizeof text, format, j);
      title = text;
    }
    if (!label(7 + j, 0, title)) return;
  }
  for (int i = 0; i <= k; ++i) {
    int row = 7 + i;
    if (i > 0 && !number(row, 2, fit.mean[i])) return;
    if (!number(row, 3, fit.b[i]) || !number(row, 4, fit.se[i]) || !number(row, 5, fit.t[i])) return;
  }
  if (!number(16 + k, 3, fit.mean[0])) return;
  for (const RegrStatPlace& p : regrStatPlaces)
    if (!number(p.row + k, p.col, fit.stat[p.stat])) return;
}

}  // namespace

int ssRegression() {
  MatRange d{}, st{}, out{};
  if (!matRangeParam(&d)) return 0;
  d.transposed = 0;
  const int c = d.col2 - d.col1 + 1;
  if (c > RG_MAX_COLS) return ssFail(MAT_MSG_MANY_COLS);
  const int k = c - 1;
  bool stats = ssParamByte() != 0;
  if (stats && !matRangeParam(&st)) return 0;
  if (!matRangeParam(&out)) return 0;
  if (out.col1 == out.col2) {
    out.transposed = 0;
    out.row2 = out.row1 + c - 1;
  } else {
    out.transposed = 1;
    out.row2 = out.row1;
    out.col2 = out.col1 + c - 1;
  }
  if (!matRangeFits(&out) || !matRangesApart(&out, &d) || !matOutputReady(&out)) return 0;
  if (stats) {
    st.transposed = 0;
    st.row2 = st.row1 + k + RG_TABLE_ROWS - 1;
    st.col2 = st.col1 + RG_TABLE_COLS - 1;
    if (!matRangeFits(&st) || !matRangesApart(&st, &d) || !matRangesApart(&st, &out) || !matOutputReady(&st))
      return 0;
  }

  // The observations, each row's c values one after the other.
  const int rows = d.row2 - d.row1 + 1;
  MatBlock dataBlock;
  double* data = dataBlock.alloc<double>(static_cast<size_t>(rows) * static_cast<size_t>(c));
  if (!data) return 0;
  int n = 0;
  for (int i = 0; i < rows; ++i) {
    double* v = data + static_cast<size_t>(n) * c;
    bool numeric = true;
    for (int j = 0; j < c && numeric; ++j) {
      v[j] = matGet(&d, i, j);
      numeric = matGotNumeric != 0;
    }
    if (numeric) ++n;
  }
  if (n < c) return ssFail(MAT_MSG_FEW_ROWS);
  if (n == c && stats) {
    ssCoreCalls.error(MAT_MSG_NO_DF);
    stats = false;
  }

  RegrFit fit;
  fit.n = n;
  fit.k = k;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < c; ++j) fit.mean[j] += data[static_cast<size_t>(i) * c + j];
  for (int j = 0; j < c; ++j) fit.mean[j] /= n;
  // Cross products of the deviations from the means: row and column 0 are y.
  double s[RG_MAX_COLS][RG_MAX_COLS] = {};
  for (int i = 0; i < n; ++i) {
    double dev[RG_MAX_COLS];
    for (int j = 0; j < c; ++j) dev[j] = data[static_cast<size_t>(i) * c + j] - fit.mean[j];
    for (int j = 0; j < c; ++j)
      for (int l = j; l < c; ++l) s[j][l] += dev[j] * dev[l];
  }
  for (int j = 0; j < c; ++j)
    for (int l = 0; l < j; ++l) s[j][l] = s[l][j];
  const double syy = s[0][0];
  double sxy[RG_MAX_COLS];
  for (int j = 1; j <= k; ++j) sxy[j] = s[0][j];
  if (k > 0 && !regrInvert(s, fit.inv, k)) return ssFail(MAT_MSG_SINGULAR_SYSTEM);
  double b0 = fit.mean[0];
  double explained = 0;
  for (int i = 1; i <= k; ++i) {
    double bi = 0;
    for (int j = 1; j <= k; ++j) bi += fit.inv[i][j] * sxy[j];
    fit.b[i] = bi;
    b0 -= bi * fit.mean[i];
    explained += bi * sxy[i];
  }
  fit.b[0] = b0;

  for (int i = 0; i < c; ++i)
    if (!matPut(&out, i, 0, regrFinite(fit.b[i]), 0)) return 0;
  matOutputReady(&out);
  ssRepaintRange(0);
  if (!stats) return 1;

  // The statistics. Rounding can leave the residual sum of squares of an
  // exact fit a hair below 0: it counts as 0.
  double* st13 = fit.stat;
  const double marker = matMarker();
  double sse = syy - explained;
  if (!(sse > 0)) sse = 0;
  st13[RG_SST] = syy;
  st13[RG_SSE] = sse;
  st13[RG_SSR] = syy - sse;
  st13[RG_DF_REG] = k;
  st13[RG_DF_RES] = n - c;
  st13[RG_DF_TOTAL] = k + (n - c);
  st13[RG_MSE] = sse / (n - c);
  st13[RG_MSR] = k > 0 ? st13[RG_SSR] / k : marker;
  st13[RG_F] = st13[RG_MSE] == 0 || k == 0 ? marker : st13[RG_MSR] / st13[RG_MSE];
  st13[RG_S] = std::sqrt(st13[RG_MSE]);
  st13[RG_CV] = fit.mean[0] == 0 ? marker : 100 * st13[RG_S] / fit.mean[0];
  st13[RG_R2] = syy == 0 ? marker : st13[RG_SSR] / syy;
  st13[RG_ADJ_R2] = syy == 0 ? marker : 1 - (1 - st13[RG_R2]) * (n - 1) / (n - c);
  // The variance factors: the diagonal of the inverse of the uncentred
  // cross products, the intercept's from the means.
  double v0 = 1.0 / n;
  for (int j = 1; j <= k; ++j)
    for (int l = 1; l <= k; ++l) v0 += fit.mean[j] * fit.inv[j][l] * fit.mean[l];
  for (int i = 0; i <= k; ++i) {
    double v = i == 0 ? v0 : fit.inv[i][i];
    double se = v > 0 ? std::sqrt(v * st13[RG_MSE]) : 0;
    fit.se[i] = se;
    fit.t[i] = se == 0 ? marker : fit.b[i] / se;
  }
  regrTable(&d, &st, fit);
  return 1;
}
