// Column and row operations of tables. The lines of a table are gathered into
// bands first (one line per column, spacing lines included), so every
// operation sees the same shape the header marks describe. Formats a shift
// needs are all made before a line changes: a shift that cannot get its
// formats leaves the table as it was.
#include "wp/edit/tblops.h"

#include <map>
#include <utility>

#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/rangescan.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

namespace {

using Bands = std::vector<std::vector<WpLineNode*>>;

WpCursor& tcur() { return wpCtx.cx_cur; }
int toIsBreak(const WpLineNode* l) { return (l->ln_kind & LK_PAGE_ANY) != 0; }
int toIsHead(const WpLineNode* l) { return (l->ln_kind & LK_HEAD) != 0; }

// A row or col of 0 or less and a negative band each mean "leave this field alone", so one call
// can change a single number. A line without a readable header is passed over silently. The header
// is written back in place, 3 bytes into the line's first text chunk.
void toHeaderEdit(WpLineNode* line, int row, int col, int band) {
  WpTblHeader h;
  if (!wpTblHeaderGet(line, &h)) return;
  if (row > 0) h.th_row = static_cast<uint16_t>(row);
  if (col > 0) h.th_col = static_cast<uint16_t>(col);
  if (band >= 0) h.th_band = static_cast<uint8_t>(band);
  wpTblHeaderPut(line->ln_text->ck_text + 3, &h);
}

// The -1 for a line without a header differs from every real band number, so the filler test in
// wpTblColDelete counts such a line as content and keeps its band.
int toBand(const WpLineNode* line) {
  WpTblHeader h;
  return wpTblHeaderGet(line, &h) ? h.th_band : -1;
}

// The format record has the first say; the node's own copy of the edge serves only when the record
// cannot be had.
int toLeft(const WpLineNode* l) {
  const WpFmtRec* f = wpFmtGet(l->ln_fmt);
  return f ? f->fm_left : l->ln_left;
}
int toRight(const WpLineNode* l) {
  const WpFmtRec* f = wpFmtGet(l->ln_fmt);
  return f ? f->fm_right : l->ln_right;
}

WpLineNode* toCol(const std::vector<WpLineNode*>& band, int col) {
  for (WpLineNode* l : band)
    if (wpTblColNum(l) == col) return l;
  return nullptr;
}

// Shifted formats, made before anything changes: (format, d) -> the format
// with both edges moved by d.
struct ShiftPlan {
  // The distance is part of the key because two columns can share a format and still move by
  // different amounts, as the two blocks in wpTblColMove do.
  std::map<std::pair<int, int>, int> made;
  // First of two passes: callers run this over every line they will shift and give up on a 0
  // before they touch one. It returns 0 only when the shifted record neither exists nor can be
  // added.
  int need(int fmt, int d) {
    if (!d || made.count({fmt, d})) return 1;
    const WpFmtRec* f = wpFmtGet(fmt);
    if (!f || !wpCtx.cx_doc) {
      // Without a record to copy, the format stands for itself: apply then moves only the edges
      // held in the node.
      made[{fmt, d}] = fmt;
      return 1;
    }
    WpFmtRec g = *f;
    g.fm_left = static_cast<uint16_t>(g.fm_left + d);
    g.fm_right = static_cast<uint16_t>(g.fm_right + d);
    int n = wpFmtFind(&g, wpCtx.cx_doc);
    if (!n) n = wpFmtAdd(&g, wpCtx.cx_doc);
    if (!n) return 0;
    made[{fmt, d}] = n;
    return 1;
  }
  // Second pass. It relies on need having returned 1 for this same format and distance: a missing
  // key would make the map insert 0, and the line would get format 0. Call it once per line, since
  // the line's format is no longer the old key afterwards.
  void apply(WpLineNode* l, int d) {
    if (!d) return;
    l->ln_fmt = static_cast<uint16_t>(made[{l->ln_fmt, d}]);
    l->ln_left = static_cast<uint16_t>(l->ln_left + d);
    l->ln_right = static_cast<uint16_t>(l->ln_right + d);
  }
};

void toChanged() {
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = 3;
}

// A keep-together code line whose 241 code has this type.
int toKeepLine(const WpLineNode* l, int type) {
  // The head test ends the loops of wpTblRunWiden at either end of the line list.
  const WpTextChunk* c = l->ln_text;
  return !toIsHead(l) && (l->ln_flags & LN_CODELINE) && c && c->ck_len >= 4 && c->ck_text[0] == TK_CODE &&
         c->ck_text[1] == type;
}

// A row may fill several bands. Its first edge is the first line of its first band, so that
// returns at once; its last edge is known only after all bands are seen, so found is overwritten
// by each later band of the row. A null first gives no bands and so null.
WpLineNode* toRowEdge(WpLineNode* first, int row, int last) {
  WpLineNode* found = nullptr;
  for (const auto& band : wpTblBands(first))
    if (wpTblRow(band[0]) == row) {
      if (!last) return band[0];
      found = band.back();
    }
  return found;
}

}  // namespace

// ---- walking ---------------------------------------------------------------------------------

WpLineNode* wpTblFirstLine(WpLineNode* line) {
  const int t = line ? wpTblNumber(line) : 0;
  if (!t) return nullptr;
  WpLineNode* p = line;
  // Page breaks are stepped over but p never rests on one, so the result is a table line even when
  // a break stands among the rows. A different table number ends the walk, which keeps
  // neighbouring tables apart.
  for (WpLineNode* q = p->ln_prev; !toIsHead(q); q = q->ln_prev) {
    if (toIsBreak(q)) continue;
    if (wpTblNumber(q) != t) break;
    p = q;
  }
  return p;
}

Bands wpTblBands(WpLineNode* first) {
  Bands bands;
  const int t = first ? wpTblNumber(first) : 0;
  if (!t) return bands;
  int row = -1, col = 0;
  for (WpLineNode* p = first; !toIsHead(p); p = p->ln_next) {
    if (toIsBreak(p)) continue;
    if (wpTblNumber(p) != t) break;
    const int r = wpTblRow(p), c = wpTblColNum(p);
    // A column number that fails to rise opens a new band even within one row: lines of row 1 with
    // columns 1, 2, 1, 2 give two bands of two. Every band therefore holds at least one line, and
    // callers may read band[0] unchecked.
    if (bands.empty() || r != row || c <= col) bands.emplace_back();
    bands.back().push_back(p);
    row = r;
    col = c;
  }
  return bands;
}

int wpTblLastRow(WpLineNode* line) {
  Bands b = wpTblBands(wpTblFirstLine(line));
  return b.empty() ? 0 : wpTblRow(b.back()[0]);
}

int wpTblColCount(WpLineNode* line) {
  // The walk to the last column moves a local pointer, so the caller's line stays put. As columns
  // are numbered without gaps, the last number is the count.
  WpLineNode* p = line;
  return wpTblLastCol(&p) ? wpTblColNum(p) : 0;
}

void wpTblSetCol(WpLineNode* line, int col) { toHeaderEdit(line, 0, col, -1); }
void wpTblSetRow(WpLineNode* line, int row) { toHeaderEdit(line, row, 0, -1); }

// ---- columns ----------------------------------------------------------------------------------

int wpTblColAdd(WpLineNode* line, int n, int start, int end) {
  WpLineNode* first = wpTblFirstLine(line);
  if (!first || wpCtx.cx_abort || !wpCtx.cx_doc) return 0;
  Bands bands = wpTblBands(first);
  const WpFmtRec* cf = wpFmtGet(tcur().cu_fmtIndex);
  // When the cursor has no usable format, the first line of the table lends its own.
  if (!cf) cf = wpFmtGet(first->ln_fmt);
  if (!cf) return 0;
  WpFmtRec f = *cf;
  f.fm_indent = 0;
  f.fm_right = static_cast<uint16_t>(end);
  f.fm_left = static_cast<uint16_t>(start);
  f.fm_spacing = 2;
  // The format is secured before the first cell is made, so running out here needs no undo.
  int fi = wpFmtFind(&f, wpCtx.cx_doc);
  if (!fi) fi = wpFmtAdd(&f, wpCtx.cx_doc);
  if (!fi) return 0;
  WpLineNode tmpl{};
  tmpl.ln_fmt = static_cast<uint16_t>(fi);
  tmpl.ln_left = static_cast<uint16_t>(start);
  tmpl.ln_right = static_cast<uint16_t>(end);
  // The first band decides for the whole table whether this is an append or an insertion. On
  // insertion, a later band that lacks column n counts as a failure and everything is undone.
  const int append = !toCol(bands[0], n);
  std::vector<WpLineNode*> made;
  size_t done = 0;
  int prevRow = -1, ok = 1;
  for (; done < bands.size(); ++done) {
    std::vector<WpLineNode*>& band = bands[done];
    WpLineNode* at = append ? band.back() : toCol(band, n);
    // An abort is looked at again for every band and ends the loop like a failed cell, through the
    // undo below.
    WpLineNode* c = at && !wpCtx.cx_abort ? wpTblCellNew(&tmpl, at, append ? 0 : 1) : nullptr;
    if (!c) {
      ok = 0;
      break;
    }
    made.push_back(c);
    const int row = wpTblRow(band[0]);
    // Only the first band of a row gets a cell that is a whole paragraph and not a spacing line;
    // cells in the row's further bands keep the kind they were made with.
    if (row != prevRow) {
      c->ln_flags |= LN_PARA_FIRST | LN_PARA_END;
      c->ln_kind &= static_cast<uint16_t>(~LK_SPACING);
    }
    prevRow = row;
    if (append) {
      wpTblSetCol(c, static_cast<int>(band.size()) + 1);
    } else {
      // The band was gathered before the new cell existed, so this raises only the old lines. With
      // n = 2 and three columns, 2 and 3 become 3 and 4, and the new cell takes 2.
      for (WpLineNode* l : band)
        if (wpTblColNum(l) >= n) wpTblSetCol(l, wpTblColNum(l) + 1);
      wpTblSetCol(c, n);
    }
  }
  if (!ok) {
    // Undo: the cells made go, the columns of the bands passed count 1, 2, ... again.
    for (WpLineNode* c : made) wpNodeDelete(c);
    // The band at index done failed before its numbers changed, so only the ones ahead of it are
    // counted again. The vectors hold old lines only, never the cells just deleted.
    for (size_t i = 0; i < done; ++i) {
      int k = 0;
      for (WpLineNode* l : bands[i]) wpTblSetCol(l, ++k);
    }
    return 0;
  }
  toChanged();
  return 1;
}

int wpTblColDelete(int a, int b) {
  WpCursor& cu = tcur();
  WpLineNode* first = wpTblFirstLine(cu.cu_line);
  if (!first) return 0;
  Bands bands = wpTblBands(first);
  WpLineNode* A = nullptr;
  WpLineNode* B = nullptr;
  // A is the first column that goes and B the first one that stays to the right of the range. B is
  // null when the range reaches the last column, and then nothing has to shift.
  for (WpLineNode* l : bands[0]) {
    if (!A && wpTblColNum(l) >= a) A = l;
    if (!B && wpTblColNum(l) > b) B = l;
  }
  if (!A) return 0;
  // Zero or negative in a left-to-right layout: with A starting at 1440 and B at 4320, d is -2880
  // and B lands where A began.
  const int d = B ? toLeft(A) - toLeft(B) : 0;
  const int gone = b - a + 1;
  ShiftPlan plan;
  for (const auto& band : bands)
    for (WpLineNode* l : band)
      if (wpTblColNum(l) > b && !plan.need(l->ln_fmt, d)) return 0;
  // The cursor leaves the columns that go.
  const int cc = wpTblColNum(cu.cu_line);
  if (wpTblNumber(cu.cu_line) == wpTblNumber(first) && cc >= a && cc <= b) {
    const std::vector<WpLineNode*>* mine = &bands[0];
    for (const auto& band : bands)
      for (WpLineNode* l : band)
        if (l == cu.cu_line) mine = &band;
    // Column numbers are still the old ones here, so b + 1 is the right neighbour. A band without
    // that column falls back to B, which lies in the first band.
    WpLineNode* to = B ? toCol(*mine, b + 1) : (a > 1 ? toCol(*mine, a - 1) : nullptr);
    if (!to && B) to = B;
    if (!to) {
      // Every column goes: the line after the table, else the one before it.
      WpLineNode* last = bands.back().back();
      to = last->ln_next;
      while (!toIsHead(to) && toIsBreak(to)) to = to->ln_next;
      if (toIsHead(to)) {
        to = first->ln_prev;
        while (!toIsHead(to) && toIsBreak(to)) to = to->ln_prev;
      }
      // With no line on either side of the table the cursor has nowhere to go, and the call ends
      // before a line is deleted.
      if (toIsHead(to)) return 0;
    }
    cu.cu_line = to;
    wpPosRecount();
  }
  WpLineNode* keep = cu.cu_line;
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  WpLineNode* left = nullptr;  // a line of the table that stays
  for (const auto& band : bands)
    for (WpLineNode* l : band) {
      const int c = wpTblColNum(l);
      if (c < a) {
        // The bands run in list order, so this is the earliest survivor. The old first line may be
        // deleted by then, and the second gathering of bands has to start from a line that still
        // exists.
        if (!left) left = l;
      } else if (c > b) {
        plan.apply(l, d);
        // Deleting columns 2..3 of five makes gone 2, so columns 4 and 5 become 2 and 3.
        wpTblSetCol(l, c - gone);
        if (!left) left = l;
      } else {
        wpLineDeleteKeep(l, keep);
      }
    }
  // Bands left with nothing but filler spacing lines go.
  if (left) {
    for (const auto& band : wpTblBands(left)) {
      int filler = 1;
      // One line that is no spacing line, has a band number other than 0 or holds the cursor is
      // enough to save the whole band.
      for (WpLineNode* l : band)
        if (!(l->ln_kind & LK_SPACING) || toBand(l) != 0 || l == keep) filler = 0;
      if (filler)
        for (WpLineNode* l : band) wpLineDeleteKeep(l, keep);
    }
  }
  cu.cu_tblCol = 0;
  wpPosRecount();
  wpCursorLineStart();
  toChanged();
  return 1;
}

int wpTblColShift(WpLineNode* line, int d) {
  WpLineNode* first = wpTblFirstLine(line);
  if (!first) return 0;
  const int col = wpTblColNum(line);
  std::vector<WpLineNode*> lines;
  int on = 0;
  for (const auto& band : wpTblBands(first))
    for (WpLineNode* l : band) {
      // Lines of the column above the given line keep their edges; collecting starts only once
      // that line has been met.
      if (l == line) on = 1;
      if (on && wpTblColNum(l) == col) lines.push_back(l);
    }
  ShiftPlan plan;
  for (WpLineNode* l : lines)
    if (!plan.need(l->ln_fmt, d)) return 0;
  for (WpLineNode* l : lines) plan.apply(l, d);
  toChanged();
  return 1;
}

int wpTblColMove(int n, int m, int p, WpLineNode* first) {
  if (p == n) return 1;
  int l1, l2, r1, r2;
  // Either direction becomes an exchange of two adjoining blocks, l1..l2 and r1..r2. Moving 4..5
  // to 2 gives 2..3 and 4..5; moving 2..3 to 4 gives the same two blocks.
  if (p < n) {
    l1 = p, l2 = n - 1, r1 = n, r2 = m;
  } else {
    l1 = n, l2 = m, r1 = m + 1, r2 = m + p - n;
  }
  Bands bands = wpTblBands(first);
  if (bands.empty()) return 0;
  WpLineNode* L1 = toCol(bands[0], l1);
  WpLineNode* L2 = toCol(bands[0], l2);
  WpLineNode* R1 = toCol(bands[0], r1);
  WpLineNode* R2 = toCol(bands[0], r2);
  if (!L1 || !L2 || !R1 || !R2) return 0;
  // The left block ends where the right one ended, and the right block starts where the left one
  // started. With columns 0..1000 and 1200..3000, dL is 2000 and dR is -1200: the result is
  // 0..1800 and 2000..3000, the gap of 200 intact.
  const int dL = toRight(R2) - toRight(L2);
  const int dR = toLeft(L1) - toLeft(R1);
  ShiftPlan plan;
  auto shiftOf = [&](int c) { return c >= l1 && c <= l2 ? dL : (c >= r1 && c <= r2 ? dR : 0); };
  for (const auto& band : bands)
    for (WpLineNode* l : band)
      if (!plan.need(l->ln_fmt, shiftOf(wpTblColNum(l)))) return 0;
  // shiftOf goes by the old column numbers, so all edges must move before the loop below renumbers
  // anything.
  for (const auto& band : bands)
    for (WpLineNode* l : band) plan.apply(l, shiftOf(wpTblColNum(l)));
  for (const auto& band : bands) {
    WpLineNode* a = toCol(band, l1);
    WpLineNode* b = toCol(band, l2);
    WpLineNode* c = toCol(band, r1);
    WpLineNode* e = toCol(band, r2);
    if (!a || !b || !c || !e) break;
    wpNodeSwapRuns(a, b, c, e);
    // After the exchange the band reads c..e, then a..b, so counting from l1 along the list until
    // b covers both blocks.
    int k = l1;
    for (WpLineNode* q = c;; q = q->ln_next) {
      wpTblSetCol(q, k++);
      if (q == b) break;
    }
  }
  toChanged();
  return 1;
}

// ---- rows -------------------------------------------------------------------------------------

int wpTblRowFind(WpLineNode** line, int r) {
  WpLineNode* p = toRowEdge(wpTblFirstLine(*line), r, 0);
  if (!p) return 0;
  *line = p;
  return 1;
}

// Code lines are taken only on their outer side: "on" lines ahead of the run and "off" lines
// behind it. A pair that wraps the rows thus travels with them instead of being split.
void wpTblRunWiden(WpLineNode** first, WpLineNode** last) {
  while (toKeepLine((*last)->ln_next, C1_KEEP_OFF)) *last = (*last)->ln_next;
  while (toKeepLine((*first)->ln_prev, C1_KEEP_ON)) *first = (*first)->ln_prev;
}

int wpTblRowsUnbalanced(WpLineNode* line, int r1, int r2) {
  WpLineNode* top = wpTblFirstLine(line);
  WpLineNode* a = toRowEdge(top, r1, 0);
  WpLineNode* b = toRowEdge(top, r2, 1);
  // A missing row counts as balanced; callers find out about it on their own.
  if (!a || !b) return 0;
  wpTblRunWiden(&a, &b);
  // Widening first lets a keep-together pair right around the rows count as closed. Font findings
  // are masked out, since fonts are repaired after the change.
  return (wpRangeCheckAt(a, nullptr, b, nullptr, nullptr, nullptr) & ~WP_SCAN_FONTS) != 0;
}

int wpTblRowMove(int n, int m, int p, WpLineNode* first) {
  if (p == n) return 1;
  int l1, l2, r1, r2;
  if (p < n) {
    l1 = p, l2 = n - 1, r1 = n, r2 = m;
  } else {
    l1 = n, l2 = m, r1 = m + 1, r2 = m + p - n;
  }
  // Both blocks change places, so a pair left open in the one being passed is as much a reason to
  // refuse as one in the block being moved.
  if (wpTblRowsUnbalanced(first, l1, l2) || wpTblRowsUnbalanced(first, r1, r2)) {
    msgError(WP_MSG_ROWS_MOVE_PAIRS);
    return 0;
  }
  const int t = wpTblNumber(first);
  WpLineNode* L1 = toRowEdge(first, l1, 0);
  WpLineNode* L2 = toRowEdge(first, l2, 1);
  WpLineNode* R1 = toRowEdge(first, r1, 0);
  WpLineNode* R2 = toRowEdge(first, r2, 1);
  if (!L1 || !L2 || !R1 || !R2) return 0;
  WpLineNode* lText = L1;  // the first table lines of the two blocks
  WpLineNode* rText = R1;
  wpTblRunWiden(&L1, &L2);
  wpTblRunWiden(&R1, &R2);
  wpNodeSwapRuns(L1, L2, R1, R2);
  // Rows count on from l1 in the new order.
  int k = l1 - 1, old = -1;
  for (WpLineNode* q = R1;; q = q->ln_next) {
    if (wpTblNumber(q) == t) {
      // The old number tells where a row ends, so all bands of one row get the same new number.
      // Moving row 4 to 2 gives the old order 4, 2, 3, and k runs 2, 3, 4.
      if (wpTblRow(q) != old) {
        old = wpTblRow(q);
        ++k;
      }
      wpTblSetRow(q, k);
    }
    if (q == L2) break;
  }
  // Fonts at the seams: the first band of each block, and the lines below
  // each block's last band.
  Bands bands = wpTblBands(wpTblFirstLine(rText));
  auto bandOf = [&bands](const WpLineNode* l) -> const std::vector<WpLineNode*>* {
    for (const auto& band : bands)
      for (const WpLineNode* x : band)
        if (x == l) return &band;
    return nullptr;
  };
  for (WpLineNode* start : {lText, rText})
    if (const auto* band = bandOf(start))
      for (WpLineNode* l : *band)
        if (!wpTblLineFontFix(l)) return 1;
  // These are the new last rows of the two blocks. With blocks 2..3 and 4..4 they are 2 + 4 - 4 =
  // 2 and 4.
  for (const int row : {l1 + r2 - r1, r2}) {
    // The last band of each block in its new place, and the band after it.
    for (size_t i = 0; i + 1 < bands.size(); ++i)
      if (wpTblRow(bands[i][0]) == row && wpTblRow(bands[i + 1][0]) != row) {
        for (WpLineNode* l : bands[i + 1])
          if (!wpTblLineFontFix(l)) return 1;
      }
  }
  toChanged();
  return 1;
}

int wpTblRowDelete(int n, int m) {
  WpCursor& cu = tcur();
  // The marker holds the cursor's place through the walk and the deletions, so every exit after
  // this one must restore it. Without a slot nothing is started.
  const int slot = wpMarkSave();
  if (!slot) return 0;
  const int row0 = cu.cu_row;
  WpLineNode* first = wpTblFirstLine(cu.cu_line);
  if (!first) {
    wpMarkRestore(slot);
    return 0;
  }
  const int t = wpTblNumber(first);
  if (wpTblRowsUnbalanced(first, n, m)) {
    msgError(WP_MSG_ROWS_DELETE_PAIRS);
    wpMarkRestore(slot);
    return 0;
  }
  auto inRange = [&]() {
    const int r = wpTblRow(cu.cu_line);
    return wpTblNumber(cu.cu_line) == t && r >= n && r <= m;
  };
  // The cursor has to leave the rows before their lines go. Down is tried first, then up if it is
  // still inside; a step that leaves it on the same line ends the try.
  for (int guard = 0; inRange() && guard < 100000; ++guard) {
    const WpLineNode* was = cu.cu_line;
    wpCursorDown();
    if (cu.cu_line == was) break;
  }
  for (int guard = 0; inRange() && guard < 100000; ++guard) {
    const WpLineNode* was = cu.cu_line;
    wpCursorUp();
    if (cu.cu_line == was) break;
  }
  if (inRange()) {
    wpMarkRestore(slot);
    return 0;
  }
  WpLineNode* keep = cu.cu_line;
  // The rows' lines, and the soft page breaks between them, go.
  WpLineNode* p = toRowEdge(first, n, 0);
  WpLineNode* after = nullptr;
  while (p && !toIsHead(p)) {
    WpLineNode* next = p->ln_next;
    if (toIsBreak(p)) {
      // A break belongs to the deleted rows only when the next real line is still one of them.
      // Soft breaks there are removed and other kinds stay; a break behind the last row ends the
      // deletion.
      WpLineNode* q = next;
      while (!toIsHead(q) && toIsBreak(q)) q = q->ln_next;
      const int within = wpTblNumber(q) == t && wpTblRow(q) <= m;
      if (!within) {
        after = p;
        break;
      }
      if (p->ln_kind & LK_PAGE_SOFT) wpNodeDelete(p);
    } else if (wpTblNumber(p) == t && wpTblRow(p) <= m) {
      wpLineDeleteKeep(p, keep);
    } else {
      after = p;
      break;
    }
    p = next;
  }
  // The rows after them count on.
  const int gone = m - n + 1;
  // Deleting rows 2..3 of five turns 4 and 5 into 2 and 3. The first line of another table, or of
  // none, ends the count.
  for (WpLineNode* q = after; q && !toIsHead(q); q = q->ln_next) {
    if (toIsBreak(q)) continue;
    if (wpTblNumber(q) != t) break;
    wpTblSetRow(q, wpTblRow(q) - gone);
  }
  // Fonts at the seam.
  while (after && !toIsHead(after) && toIsBreak(after)) after = after->ln_next;
  if (after && !toIsHead(after)) {
    if (wpTblNumber(after) == t) {
      WpLineNode* c = after;
      wpTblFirstCol(&c);
      do wpTblLineFontFix(c);
      while (wpTblNextCol(&c));
    } else {
      // The deleted rows were the table's last, so the line below the table has a new neighbour,
      // as do the columns from 2 on in what is now the last band. If no row is left, wpTblBands
      // gets null and the loop has nothing to do.
      wpTblLineFontFix(after);
      WpLineNode* before = after->ln_prev;
      while (!toIsHead(before) && toIsBreak(before)) before = before->ln_prev;
      WpLineNode* top = wpTblNumber(before) == t ? wpTblFirstLine(before) : nullptr;
      Bands bands = wpTblBands(top);
      if (!bands.empty())
        for (WpLineNode* l : bands.back())
          if (wpTblColNum(l) >= 2) wpTblLineFontFix(l);
    }
  }
  cu.cu_row = static_cast<int16_t>(row0);
  wpMarkRestore(slot);
  toChanged();
  return 1;
}
