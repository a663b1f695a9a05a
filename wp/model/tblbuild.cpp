// Building table lines and keeping a cell's spacing lines in step with its
// text: band and row copies, new cells, the spacing lines a line spacing
// needs (the reformatter's two hooks) and the font repair at the seams of
// moved lines. A band is one node per column; every operation here keeps that
// shape, so spacing lines are added and removed a whole band at a time and a
// line moves within its column by exchanging places with the line of the
// band above.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"

WpLineNode* wpTblCurLine;
void (*wpTblTidyHook)(WpLineNode* line);
void (*wpTblFreeHook)(WpLineNode* line);

// Lines of one text line of the line's format: (half lines + 1) / 2.
static int wpTblLinesPer(const WpLineNode* line) {
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  return ((f ? f->fm_spacing : 2) + 1) / 2;
}

static void wpTblBandSet(WpLineNode* line, int band) {
  if (line->ln_text && line->ln_text->ck_len >= WP_TBL_MARK_SIZE) line->ln_text->ck_text[3 + TH_BAND] = static_cast<uint8_t>(band);
}

static int wpTblBand(const WpLineNode* line) {
  WpTblHeader h;
  return wpTblHeaderGet(line, &h) ? h.th_band : -1;
}

// ---- building --------------------------------------------------------------------------------

// The text of a new cell line of a format: its line end, behind an advance
// that takes no column for right (the column's width) and centred (half of
// it) alignment.
WpTextChunk* wpTblCellText(const WpLineNode* source, int spacing) {
  const WpFmtRec* f = wpFmtGet(source->ln_fmt);
  int align = f ? f->fm_align : 1;
  if (spacing || align < 2) {
    WpTextChunk* c = wpChunkNew(1);
    if (c) c->ck_text[0] = TK_EOL;
    return c;
  }
  WpTextChunk* c = wpChunkNew(12);
  if (!c) return nullptr;
  int width = source->ln_right - source->ln_left + 1;
  if (align == 3) width /= 2;
  const uint8_t text[12] = {TK_MARK, 6, MK_POSITION, 0, 0, static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8),
                            POS_KIND_ALIGN, 0, 6, TK_MARK, TK_EOL};
  std::memcpy(c->ck_text, text, sizeof text);
  return c;
}

// A node with the source's fields and header mark, no text yet linked.
static WpLineNode* wpTblNodeFrom(const WpLineNode* source, const WpLineNode* headerOf) {
  WpLineNode* n = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (!n) return nullptr;
  *n = *source;
  n->ln_prev = n->ln_next = n;
  n->ln_text = nullptr;
  const WpTextChunk* h = headerOf->ln_text;
  WpTextChunk* c = wpChunkNew(WP_TBL_MARK_SIZE);
  if (!c || !h || h->ck_len < WP_TBL_MARK_SIZE) {
    wpBlockFree(c);
    wpBlockFree(n);
    return nullptr;
  }
  std::memcpy(c->ck_text, h->ck_text, WP_TBL_MARK_SIZE);
  n->ln_text = c;
  return n;
}

int wpTblBandLineCopy(WpLineNode* source, WpLineNode* after, int flag) {
  WpLineNode* n = wpTblNodeFrom(source, source);
  if (!n) return 0;
  int spacing = flag ? wpIsSpacing(source) : 1;
  WpTextChunk* text = wpTblCellText(source, spacing);
  if (!text) {
    wpNodeFree(n);
    return 0;
  }
  n->ln_text->ck_next = text;
  n->ln_kind = static_cast<uint16_t>(LK_TABLE | (spacing ? LK_SPACING : 0));
  n->ln_flags = flag && !spacing ? LN_PARA_FIRST | LN_PARA_END : 0;
  if (!flag) wpTblBandSet(n, 0);
  wpNodeLinkAfter(after, n);
  return 1;
}

WpLineNode* wpTblCellNew(WpLineNode* tmpl, WpLineNode* neighbour, int before) {
  WpLineNode* n = wpTblNodeFrom(tmpl, neighbour);
  WpTextChunk* text = n ? wpChunkNew(1) : nullptr;
  if (!text) {
    if (n) wpNodeFree(n);
    return nullptr;
  }
  text->ck_text[0] = TK_EOL;
  n->ln_text->ck_next = text;
  wpTblBandSet(n, 0);
  n->ln_kind = LK_TABLE | LK_SPACING;
  n->ln_flags = 0;
  wpNodeLinkAfter(before ? neighbour->ln_prev : neighbour, n);
  return n;
}

// The columns of line's band, first to last.
static std::vector<WpLineNode*> wpTblBandNodes(WpLineNode* line) {
  std::vector<WpLineNode*> cols;
  WpLineNode* p = line;
  if (!wpTblFirstCol(&p)) return cols;
  do cols.push_back(p);
  while (wpTblNextCol(&p));
  return cols;
}

WpLineNode* wpTblRowCopy(WpLineNode* first) {
  std::vector<WpLineNode*> cols = wpTblBandNodes(first);
  if (cols.empty()) return nullptr;
  WpLineNode ring{};  // the private circle's anchor while it is built
  ring.ln_prev = ring.ln_next = &ring;
  auto freeAll = [&ring]() {
    for (WpLineNode* p = ring.ln_next; p != &ring;) {
      WpLineNode* next = p->ln_next;
      wpNodeFree(p);
      p = next;
    }
    return static_cast<WpLineNode*>(nullptr);
  };
  auto rowUp = [](WpLineNode* n) {
    WpTblHeader h;
    wpTblHeaderGet(n, &h);
    ++h.th_row;
    wpTblHeaderPut(n->ln_text->ck_text + 3, &h);
  };
  int most = 2;
  for (WpLineNode* c : cols) {
    if (wpCtx.cx_abort || !wpTblBandLineCopy(c, ring.ln_prev, 1)) return freeAll();
    rowUp(ring.ln_prev);
    const WpFmtRec* f = wpFmtGet(c->ln_fmt);
    if (f && f->fm_spacing > most) most = f->fm_spacing;
  }
  // The spacing bands of the largest line spacing; band i of a cell is kind 1
  // while the cell's own spacing is greater than i.
  for (int i = 1; i <= (most + 1) / 2 - 1; ++i) {
    for (WpLineNode* c : cols) {
      if (wpCtx.cx_abort || !wpTblBandLineCopy(c, ring.ln_prev, 0)) return freeAll();
      WpLineNode* n = ring.ln_prev;
      rowUp(n);
      const WpFmtRec* f = wpFmtGet(c->ln_fmt);
      wpTblBandSet(n, f && f->fm_spacing > i ? 1 : 0);
    }
  }
  WpLineNode* head = ring.ln_next;
  head->ln_prev = nullptr;
  ring.ln_prev->ln_next = nullptr;
  return head;
}

void wpTblLineShift(WpLineNode* line, int d) {
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  if (!f || !wpCtx.cx_doc) return;
  WpFmtRec g = *f;
  g.fm_left = static_cast<uint16_t>(g.fm_left - d);
  g.fm_right = static_cast<uint16_t>(g.fm_right - d);
  int n = wpFmtFind(&g, wpCtx.cx_doc);
  if (!n) n = wpFmtAdd(&g, wpCtx.cx_doc);
  if (n) line->ln_fmt = static_cast<uint16_t>(n);
}

// ---- font repair ------------------------------------------------------------------------------

int wpFontPairInsert(int a, int b, WpLineNode* line) {
  const uint8_t pair[8] = {TK_CODE, C1_FONT, static_cast<uint8_t>(a), TK_CODE,
                           TK_CODE, C1_FONT, static_cast<uint8_t>(b), TK_CODE};
  return wpWalkInsert(pair, 8, line);
}

struct WpWalkMark {
  uint8_t* pos;
  WpTextChunk* chunk;
  int32_t left;
};
static WpWalkMark wpWalkHere() { return {wpWalker.wk_pos, wpWalker.wk_chunk, wpWalker.wk_left}; }
static void wpWalkBack(const WpWalkMark& m) {
  wpWalker.wk_pos = m.pos;
  wpWalker.wk_chunk = m.chunk;
  wpWalker.wk_left = m.left;
}

int wpTblLineFontFix(WpLineNode* line) {
  // 1. Up to the first shown code, font changes give way to the start font.
  wpWalkStart(line);
  int font = line->ln_font;
  for (;;) {
    WpWalkMark at = wpWalkHere();
    int ch = wpWalkNext();
    uint8_t code = wpWalker.wk_code;
    if (!ch && code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) {
      font = wpCtx.cx_w1Value;
      wpCodeBlank(wpWalker.wk_last);
      continue;
    }
    if (ch || code == 0 || wpWalkCodeShown()) {
      wpWalkBack(at);
      break;
    }
  }
  line->ln_font = static_cast<uint8_t>(font);
  // 2. The line starts in font 0 and changes to its font at once.
  if (font) {
    if (!wpFontPairInsert(0, font, line)) return 0;
    line->ln_font = 0;
  }
  // 3, 4. The line above in its column ends back in font 0.
  WpLineNode* above = line;
  if (!wpLineUp(&above)) return 0;
  wpWalkStart(above);
  int end = above->ln_font;
  for (;;) {
    WpWalkMark at = wpWalkHere();
    int ch = wpWalkNext();
    uint8_t code = wpWalker.wk_code;
    if (ch) continue;
    if (code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) end = wpCtx.cx_w1Value;
    if (wpIsLineEnd(code)) {
      wpWalkBack(at);
      break;
    }
  }
  if (end && !wpFontPairInsert(end, 0, above)) return 0;
  return 1;
}

// ---- spacing lines ------------------------------------------------------------------------------

void wpNodeSwap(WpLineNode* a, WpLineNode* b) {
  if (a != b) wpNodeSwapRuns(a, a, b, b);
}

int wpTblBandDup(WpLineNode* line, WpLineNode* target, int kind) {
  std::vector<WpLineNode*> cols = wpTblBandNodes(line);
  if (cols.empty()) return 0;
  std::vector<WpLineNode*> made;
  WpLineNode* after = target;
  for (WpLineNode* c : cols) {
    if (wpCtx.cx_abort || !wpTblBandLineCopy(c, after, kind)) {
      for (WpLineNode* m : made) wpNodeDelete(m);
      return 0;
    }
    after = after->ln_next;
    made.push_back(after);
  }
  return 1;
}

void wpTblBandRemove(WpLineNode* line) {
  if (wpCtx.cx_abort) return;
  for (WpLineNode* c : wpTblBandNodes(line)) wpNodeDelete(c);
}

// The line of the same column in the band before (spacing lines included).
static WpLineNode* wpTblAbove(WpLineNode* line) {
  WpLineNode* p = line;
  const int col = wpTblColNum(line);
  if (!wpTblFirstCol(&p) || !wpNodePrev(&p) || !(p->ln_kind & LK_TABLE) || wpTblNumber(p) != wpTblNumber(line))
    return nullptr;
  return wpTblGotoCol(&p, col) ? p : nullptr;
}

// The next line of line's cell, spacing lines included; null at the cell's end.
static WpLineNode* wpTblCellNext(WpLineNode* line) {
  WpLineNode* p = line;
  if (!wpLineStep(&p, 0) || !wpTblSameCell(p, line)) return nullptr;
  return p;
}

WpLineNode* wpTblSpacingLines(int flag) {
  WpLineNode* c = wpTblCurLine;
  if (!c || !(c->ln_kind & LK_TABLE) || wpCtx.cx_abort) return nullptr;
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  const int per = wpTblLinesPer(c);
  const int need = flag ? per - 1 : 2 * per - 1;
  int found = 0;
  for (WpLineNode* p = c; found < need;) {
    p = wpTblCellNext(p);
    if (!p || !wpIsSpacing(p)) break;
    ++found;
  }
  if (found < need) {
    const int missing = need - found;
    wpCtx.cx_spacingDelta = static_cast<int16_t>(wpCtx.cx_spacingDelta + missing);
    const int followed = wpTblCellNext(c) != nullptr;
    WpLineNode* last = c;
    if (!wpTblRowLast(&last)) return nullptr;
    for (int i = 0; i < missing; ++i) {
      if (!wpTblBandDup(last, last, 0)) return nullptr;
      if (!followed) continue;
      // The new spacing line of c's column moves up, band by band, to stand
      // right after c.
      WpLineNode* s = last->ln_next;
      if (!wpTblGotoCol(&s, wpTblColNum(c))) continue;
      for (int guard = 0; guard < 65536; ++guard) {
        WpLineNode* above = wpTblAbove(s);
        if (!above || above == c) break;
        wpNodeSwap(s, above);
      }
    }
  }
  WpLineNode* p = c;
  for (int i = 0; i < per - 1; ++i) {
    if (!(p = wpTblCellNext(p))) return nullptr;
    p->ln_fmt = c->ln_fmt;
    wpTblBandSet(p, 1);
  }
  if (flag) return nullptr;
  WpLineNode* text = wpTblCellNext(p);
  if (!text) return nullptr;
  text->ln_flags = 0;
  text->ln_kind = LK_TABLE;
  text->ln_fmt = c->ln_fmt;
  text->ln_left = c->ln_left;
  text->ln_right = c->ln_right;
  wpTblBandSet(text, 0);
  if (text->ln_text) {
    for (WpTextChunk* k = text->ln_text->ck_next; k;) {
      WpTextChunk* next = k->ck_next;
      wpBlockFree(k);
      k = next;
    }
    text->ln_text->ck_next = nullptr;
  }
  p = text;
  for (int i = 0; i < per - 1; ++i) {
    if (!(p = wpTblCellNext(p))) return nullptr;
    p->ln_fmt = c->ln_fmt;
    wpTblBandSet(p, 1);
  }
  return text;
}

void wpTblSpacingFree(WpLineNode* line) {
  if (!line || !(line->ln_kind & LK_TABLE)) return;
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  WpLineNode* p = line;
  for (int i = 0; i < wpTblLinesPer(line) - 1; ++i) {
    if (!(p = wpTblCellNext(p)) || !wpIsSpacing(p)) break;
    wpTblBandSet(p, 2);
  }
}

void wpTblSpacingTidy(WpLineNode* line) {
  if (!line || !(line->ln_kind & LK_TABLE) || wpCtx.cx_abort) return;
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  // 1. Free spacing lines (kind 2) go to the end of the cell and become fillers.
  for (WpLineNode* p = wpTblCellNext(line); p && wpIsSpacing(p);) {
    int band = wpTblBand(p);
    if (band == 1) {
      p = wpTblCellNext(p);
      continue;
    }
    if (band != 2) break;
    WpLineNode* after = p;
    while (after && wpIsSpacing(after) && wpTblBand(after) == 2) after = wpTblCellNext(after);
    // Other lines of the cell after the run move up before it.
    for (WpLineNode* q = after; q;) {
      WpLineNode* next = wpTblCellNext(q);
      for (int guard = 0; guard < 65536; ++guard) {
        WpLineNode* above = wpTblAbove(q);
        if (!above || !wpIsSpacing(above) || wpTblBand(above) != 2) break;
        wpNodeSwap(q, above);
      }
      q = next;
    }
    // From the run on to the cell's end: fillers; bands of fillers only go.
    WpLineNode* r = line;
    while ((r = wpTblCellNext(r)) && !(wpIsSpacing(r) && wpTblBand(r) == 2)) {}
    while (r) {
      WpLineNode* next = wpTblCellNext(r);
      wpTblBandSet(r, 0);
      wpCtx.cx_spacingDelta = static_cast<int16_t>(wpCtx.cx_spacingDelta - 1);
      if (wpTblBandIsSpacing(r, 0)) wpTblBandRemove(r);
      r = next;
    }
    break;
  }
  // 2. Bands of fillers at the row's end go.
  WpLineNode* last = line;
  if (!wpTblRowLast(&last) || !wpTblGotoCol(&last, wpTblColNum(line))) return;
  while (last != line && wpTblBandIsSpacing(last, 0)) {
    WpLineNode* above = wpTblAbove(last);
    wpTblBandRemove(last);
    if (!above || wpTblRow(above) != wpTblRow(line)) break;
    last = above;
  }
}

void wpTblHooksInstall() {
  wpTblTidyHook = wpTblSpacingTidy;
  wpTblFreeHook = wpTblSpacingFree;
}
