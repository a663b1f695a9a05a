// The sort command: reorders the rows of a range by up to 15 key columns (or
// its columns by key rows), moving whole cell records and shifting the
// relative references of moved formulas by the distance they moved. The
// order is found first on a permutation; the cells are then moved cycle by
// cycle. A failure inside a cycle puts the cells kept aside for the cycle's
// first position into the vacant places, so that no cell is lost.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/chartab.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/values/number.h"
#include "ss/core/commands.h"
#include "ss/core/module.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/core/window.h"
#include "ss/files/analysis/matrix.h"

long ssSortFailAt;

namespace {

enum : int { SORT_MAX_KEYS = 15 };

struct SortKey {
  int at;          // key column (row sort) or key row (column sort)
  bool descending;
};

// What one key cell of one entry compares by.
struct SortValue {
  const char* text;  // null: the cell is no text
  double number;
};

struct SortState {
  SheetRec* sheet = nullptr;
  bool rows = true;
  int first = 0;            // first sheet row (or column) of the range
  int count = 0;
  int keys = 0;
  SortKey key[SORT_MAX_KEYS];
  std::vector<SortValue> values;  // count x keys, by entry offset
  long moves = 0;
};

char sortUpper(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return chrUpperMap ? static_cast<char>(chrUpperMap[u]) : static_cast<char>(u >= 'a' && u <= 'z' ? u - 32 : u);
}

// The first letter of a message, upper case.
char sortLetter(int message) {
  char text[64];
  msgGetText(message, text, sizeof text);
  return sortUpper(text[0]);
}

// Reads the key text; 0 when a key is missing, not a number or below 1.
int sortKeysParse(SortState& st, const char* text, bool ascendingDefault) {
  char ascending = sortLetter(MAT_MSG_ASCENDING), descending = sortLetter(MAT_MSG_DESCENDING);
  const int limit = st.rows ? SS_COLS : SS_ROWS;
  std::vector<char> buf(text, text + std::strlen(text) + 1);
  char* p = buf.data();
  st.keys = 0;
  while (st.keys < SORT_MAX_KEYS) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* word = p;
    while (*p && *p != ' ') ++p;
    char saved = *p;
    *p = 0;
    // The number: digits and the decimal separators; a letter may follow.
    char* q = word;
    while ((*q >= '0' && *q <= '9') || *q == '.' || *q == ',') ++q;
    if (q == word) return 0;
    char letter = *q;
    *q = 0;
    double v = mathParseNumber(word);
    *q = letter;
    *p = saved;
    if (!(v >= 1) || v > limit) return 0;
    SortKey& k = st.key[st.keys++];
    k.at = static_cast<int>(v);
    k.descending = !ascendingDefault;
    if (letter) {
      char u = sortUpper(letter);
      if (u == ascending) k.descending = false;
      else if (u == descending) k.descending = true;
    }
  }
  return st.keys > 0;
}

// The key values of every entry, fetched once: the cells do not change
// while the permutation is sorted.
void sortValuesLoad(SortState& st) {
  st.values.assign(static_cast<size_t>(st.count) * st.keys, SortValue{nullptr, 0});
  for (int e = 0; e < st.count; ++e) {
    for (int k = 0; k < st.keys; ++k) {
      int row = st.rows ? st.first + e : st.key[k].at;
      int col = st.rows ? st.key[k].at : st.first + e;
      ssCellFetch(st.sheet, row, col);
      SortValue& v = st.values[static_cast<size_t>(e) * st.keys + k];
      CellRec* c = ssFetchCell;
      if (!c || (c->kind & SK_SUSPENDED)) continue;
      switch (c->kind & SK_CONTENT) {
        case SK_LABEL:
          v.text = ssLabel(c)->text;
          break;
        case SK_NUMBER:
          if (!(ssNumber(c)->attr & SA_FORMAT_ONLY)) v.number = ssNumber(c)->value;
          break;
        case SK_FORMULA: {
          SsFormulaCell* f = ssFormula(c);
          int result = f->attr & SA_RESULT;
          if (result == 2) v.text = f->result.str ? f->result.str : "";
          else if (result == 1) v.number = f->result.num;
          break;
        }
        default:
          break;
      }
    }
  }
}

int sortCompare(const SortState& st, int a, int b) {
  const SortValue* va = &st.values[static_cast<size_t>(a - st.first) * st.keys];
  const SortValue* vb = &st.values[static_cast<size_t>(b - st.first) * st.keys];
  for (int k = 0; k < st.keys; ++k) {
    int r;
    if (va[k].text || vb[k].text) {
      r = dictcomp(va[k].text ? va[k].text : "", vb[k].text ? vb[k].text : "");
      r = r < 0 ? -1 : (r > 0 ? 1 : 0);
    } else {
      r = va[k].number < vb[k].number ? -1 : (va[k].number > vb[k].number ? 1 : 0);
    }
    if (st.key[k].descending) r = -r;
    if (r) return r;
  }
  return 0;
}

void ssSortShell(const SortState& st, std::vector<int>& perm) {
  const int n = static_cast<int>(perm.size());
  for (int gap = n / 2; gap > 0; gap /= 2)
    for (int i = gap; i < n; ++i)
      for (int j = i; j >= gap && sortCompare(st, perm[j - gap], perm[j]) > 0; j -= gap) std::swap(perm[j - gap], perm[j]);
}

// Puts a cell record into (row, col), making the slot, and shifts a formula's
// relative references by the distance moved. 0 when the slot could not be made.
int ssSortMove(SortState& st, CellRec* cell, int row, int col, int dr, int dc) {
  if (ssSortFailAt && ++st.moves == ssSortFailAt) return 0;
  SheetRec* s = st.sheet;
  if (!ssCellSlot(s, row, col, col)) return 0;
  *ssSlotCellRef = cell;
  if ((cell->kind & SK_CONTENT) == SK_FORMULA && (dr || dc)) {
    SsFormulaCell* f = ssFormula(cell);
    SheetRec* saved = ssCurSheet;
    ssCurSheet = s;
    ssRefShift(s, nullptr, f->tokens, static_cast<size_t>(f->tokenLength > 0 ? f->tokenLength : 0), dr, dc);
    ssCurSheet = saved;
    s->orderStale = 1;
  }
  return 1;
}

// Takes the cell at (row, col) out of its slot: the record, or null.
CellRec* sortDetach(SheetRec* s, int row, int col) {
  ssCellFetch(s, row, col);
  CellRec* c = ssFetchCell;
  if (c && ssFetchSlot) *ssFetchSlot = nullptr;
  return c;
}

// Moves the cell at (fromRow, fromCol) to (toRow, toCol): 1, or 0 with the
// cell left where it was.
int sortMoveOne(SortState& st, int fromRow, int fromCol, int toRow, int toCol) {
  ssCellFetch(st.sheet, fromRow, fromCol);
  CellRec* c = ssFetchCell;
  if (!c) return 1;
  if (!ssSortMove(st, c, toRow, toCol, toRow - fromRow, toCol - fromCol)) return 0;
  sortDetach(st.sheet, fromRow, fromCol);
  return 1;
}

// Puts a kept cell back in (row, col) after a failure: the slot is empty.
void sortRestore(SortState& st, CellRec* c, int row, int col, int dr, int dc) {
  long failAt = ssSortFailAt;
  ssSortFailAt = 0;
  ssSortMove(st, c, row, col, dr, dc);
  ssSortFailAt = failAt;
}

// Applies the permutation of rows (perm[i]: the sheet row whose cells go to
// position i) within columns col1..col2. 0 after a failure.
int sortApplyRows(SortState& st, std::vector<int>& perm, int col1, int col2) {
  const int width = col2 - col1 + 1;
  std::vector<CellRec*> kept(static_cast<size_t>(width));
  for (int i = 0; i < st.count; ++i) {
    int home = st.first + i;
    if (!perm[i] || perm[i] == home) continue;
    for (int c = 0; c < width; ++c) kept[c] = sortDetach(st.sheet, home, col1 + c);
    int cur = i;
    for (;;) {
      int src = perm[cur];
      int dst = st.first + cur;
      if (src == home) break;
      for (int c = 0; c < width; ++c) {
        if (sortMoveOne(st, src, col1 + c, dst, col1 + c)) continue;
        // Columns before c moved and left src empty there; from c on the
        // cells are still in src and dst is empty.
        for (int k = 0; k < width; ++k) {
          if (!kept[k]) continue;
          int to = k < c ? src : dst;
          sortRestore(st, kept[k], to, col1 + k, to - home, 0);
        }
        return 0;
      }
      perm[cur] = 0;
      cur = src - st.first;
    }
    int last = st.first + cur;
    for (int c = 0; c < width; ++c)
      if (kept[c] && !ssSortMove(st, kept[c], last, col1 + c, last - home, 0)) {
        for (int k = c; k < width; ++k)
          if (kept[k]) sortRestore(st, kept[k], last, col1 + k, last - home, 0);
        return 0;
      }
    perm[cur] = 0;
  }
  return 1;
}

// Applies a permutation of columns within each row row1..row2.
int sortApplyCols(SortState& st, const std::vector<int>& order, int row1, int row2) {
  std::vector<int> perm;
  for (int row = row1; row <= row2; ++row) {
    perm = order;
    for (int i = 0; i < st.count; ++i) {
      int home = st.first + i;
      if (!perm[i] || perm[i] == home) continue;
      CellRec* kept = sortDetach(st.sheet, row, home);
      int cur = i;
      for (;;) {
        int src = perm[cur];
        int dst = st.first + cur;
        if (src == home) break;
        if (!sortMoveOne(st, row, src, row, dst)) {
          if (kept) sortRestore(st, kept, row, dst, 0, dst - home);
          return 0;
        }
        perm[cur] = 0;
        cur = src - st.first;
      }
      int last = st.first + cur;
      if (kept && !ssSortMove(st, kept, row, last, 0, last - home)) {
        sortRestore(st, kept, row, last, 0, last - home);
        return 0;
      }
      perm[cur] = 0;
    }
  }
  return 1;
}

}  // namespace

int ssSortCommand() {
  ssRecordGoto();
  if (!ssParamRange(0)) return 0;
  int mode = ssParamByte();
  char keyText[CMD_TEXT_BUF];
  std::snprintf(keyText, sizeof keyText, "%s", prmText());
  SortState st;
  st.sheet = ssRangeSheet;
  st.rows = (mode & 1) != 0;
  const int row1 = ssRangeRow1, row2 = ssRangeRow2, col1 = ssRangeCol1, col2 = ssRangeCol2;
  if (!sortKeysParse(st, keyText, (mode >> 1) != 0)) {
    ssCoreCalls.badCommand();
    return 0;
  }
  SheetRec* s = st.sheet;
  if (s->calcPhase) s->calcPhase = 1;
  st.first = st.rows ? row1 : col1;
  st.count = st.rows ? row2 - row1 + 1 : col2 - col1 + 1;
  std::vector<int> perm(static_cast<size_t>(st.count));
  for (int i = 0; i < st.count; ++i) perm[i] = st.first + i;
  sortValuesLoad(st);
  ssSortShell(st, perm);
  st.moves = 0;
  int ok = st.rows ? sortApplyRows(st, perm, col1, col2) : sortApplyCols(st, perm, row1, row2);
  for (int row = row1; row <= row2; ++row)
    if (s->blocks[row / SS_BLOCK_ROWS]) ssRowShrink(s->blocks[row / SS_BLOCK_ROWS], row);
  ssRangeSheet = s;
  ssRangeRow1 = static_cast<int16_t>(row1);
  ssRangeRow2 = static_cast<int16_t>(row2);
  ssRangeCol1 = static_cast<int16_t>(col1);
  ssRangeCol2 = SS_COLS;
  ssRepaintRange(0);
  s->orderStale = 1;
  s->recalcNeeded = 1;
  if (s->calcPhase) s->calcPhase = 1;
  s->changed = 1;
  ssCellsChanged = 1;
  return ok;
}
