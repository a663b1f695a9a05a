// Table lines: reading the header mark and moving between the columns of a
// band. A band is one line per column, columns in ascending order, one after
// the other in the line list; the step to the previous column trusts that
// order, the step to the next one checks that the column number grows.
#include "wp/model/tblcol.h"

#include <cstring>

#include "core/bytes.h"
#include "wp/model/ctx.h"
#include "wp/model/walk.h"

// Decodes the header mark in a line's first chunk and walks a band by the column number found
// there. The output is zeroed before any check, and the number readers ignore the result, so
// column 0 stands for a line without a header and makes every move fail. The longer moves loop
// over the two single steps on a local pointer.
int wpTblHeaderGet(const WpLineNode* line, WpTblHeader* out) {
  std::memset(out, 0, sizeof *out);
  const WpTextChunk* c = line->ln_text;
  if (!(line->ln_kind & LK_TABLE) || !c || c->ck_len < WP_TBL_MARK_SIZE) return 0;
  const uint8_t* t = c->ck_text;
  if (t[0] != TK_MARK || t[1] != WP_TBL_PAYLOAD || t[2] != MK_TABLE) return 0;
  const uint8_t* p = t + 3;
  out->th_table = memGetUShort(p + TH_TABLE);
  out->th_row = memGetUShort(p + TH_ROW);
  out->th_col = memGetUShort(p + TH_COL);
  out->th_kind = p[TH_KIND];
  out->th_band = p[TH_BAND];
  return 1;
}

// Writes the eight payload bytes only; payload must point past the three lead bytes of the mark.
void wpTblHeaderPut(uint8_t* payload, const WpTblHeader* h) {
  memPutShort(payload + TH_TABLE, h->th_table);
  memPutShort(payload + TH_ROW, h->th_row);
  memPutShort(payload + TH_COL, h->th_col);
  payload[TH_KIND] = h->th_kind;
  payload[TH_BAND] = h->th_band;
}

int wpTblNumber(const WpLineNode* line) {
  WpTblHeader h;
  wpTblHeaderGet(line, &h);
  return h.th_table;
}

int wpTblRow(const WpLineNode* line) {
  WpTblHeader h;
  wpTblHeaderGet(line, &h);
  return h.th_row;
}

int wpTblColNum(const WpLineNode* line) {
  WpTblHeader h;
  wpTblHeaderGet(line, &h);
  return h.th_col;
}

int wpTblSameCell(const WpLineNode* a, const WpLineNode* b) {
  WpTblHeader x, y;
  wpTblHeaderGet(a, &x);
  wpTblHeaderGet(b, &y);
  return x.th_table == y.th_table && x.th_row == y.th_row && x.th_col == y.th_col;
}

int wpTblNextCol(WpLineNode** line) {
  if (wpCtx.cx_abort) return 0;
  int col = wpTblColNum(*line);
  WpLineNode* n = (*line)->ln_next;
  // The next band starts again at a low column, so going from column 3 to column 1 fails here and
  // ends the band.
  if (!col || !(n->ln_kind & LK_TABLE) || wpTblColNum(n) <= col) return 0;
  *line = n;
  return 1;
}

int wpTblPrevCol(WpLineNode** line) {
  // Below 2 covers both column 1 and the 0 of a line without a header.
  if (wpCtx.cx_abort || wpTblColNum(*line) < 2) return 0;
  *line = (*line)->ln_prev;
  return 1;
}

static int wpTblBandEnd(WpLineNode** line, int last) {
  if (!wpTblColNum(*line)) return 0;
  WpLineNode* p = *line;
  while (last ? wpTblNextCol(&p) : wpTblPrevCol(&p)) {}
  // An abort also ends the loop above, perhaps in mid-band, so that place must not be stored.
  if (wpCtx.cx_abort) return 0;
  *line = p;
  return 1;
}

int wpTblFirstCol(WpLineNode** line) { return wpTblBandEnd(line, 0); }
int wpTblLastCol(WpLineNode** line) { return wpTblBandEnd(line, 1); }

int wpTblGotoCol(WpLineNode** line, int column) {
  WpLineNode* p = *line;
  int col = wpTblColNum(p);
  if (!col) return 0;
  while (col > column && wpTblPrevCol(&p)) col = wpTblColNum(p);
  while (col < column && wpTblNextCol(&p)) col = wpTblColNum(p);
  // A missing column is overshot: with columns 1, 2 and 4, asking for 3 from 1 stops at 4 and
  // fails.
  if (col != column || wpCtx.cx_abort) return 0;
  *line = p;
  return 1;
}

int wpTblStepCol(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  do {
    if (!(back ? wpTblPrevCol(&p) : wpTblNextCol(&p))) return 0;
  } while (wpLineHidden(p));
  *line = p;
  return 1;
}
