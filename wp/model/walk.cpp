// The text walker and the line steps. A forward read is a byte compare, a
// counter decrement and a pointer increment; chunk changes are found by the
// bytes-left counter, never by comparing with the chunk's end. Only 241 and 243
// tokens are decoded, into the context's cx_w* words. Past the last code the
// walker stands on a zero byte of wpEmptyText and reads 0 for ever.
#include "wp/model/walk.h"

#include "wp/model/ctx.h"
#include "wp/model/tblcol.h"

WpTextWalker wpWalker;
uint16_t wpHideFlags = WP_HIDE_FLAGS_START;
uint16_t wpHideKinds = WP_HIDE_KINDS_START;

// ---- the walker --------------------------------------------------------------------

static inline void wpWalkAtChunk(WpTextChunk* c) {
  WpTextWalker& w = wpWalker;
  w.wk_chunk = c;
  w.wk_pos = c->ck_text;
  w.wk_left = c->ck_len ? c->ck_len - 1 : 0;
}

void wpWalkStart(WpLineNode* line) {
  WpTextWalker& w = wpWalker;
  w.wk_line = line;
  if (line && line->ln_text) {
    wpWalkAtChunk(line->ln_text);
  } else {
    w.wk_chunk = nullptr;
    w.wk_pos = wpEmptyAt(WP_EMPTY_LINE);
    w.wk_left = 0;
  }
}

int wpWalkFromCursor() {
  WpTextWalker& w = wpWalker;
  const WpCursor& cu = wpCtx.cx_cur;
  // The cursor's line becomes the walked line, so a step back can find the
  // chunk before the cursor's.
  w.wk_line = cu.cu_line;
  if (cu.cu_pos && *cu.cu_pos && cu.cu_chunk) {
    w.wk_chunk = cu.cu_chunk;
    w.wk_pos = cu.cu_pos;
    w.wk_left = cu.cu_bytesLeft;
    return w.wk_left;
  }
  w.wk_chunk = nullptr;
  w.wk_pos = wpEmptyAt(WP_EMPTY_LINE);
  w.wk_left = 0;
  return 0;
}

void wpWalkSkip() {
  WpTextWalker& w = wpWalker;
  if (w.wk_left) {
    --w.wk_left;
    ++w.wk_pos;
    return;
  }
  WpTextChunk* next = w.wk_chunk ? w.wk_chunk->ck_next : nullptr;
  if (next) {
    wpWalkAtChunk(next);
  } else {
    w.wk_pos = wpEmptyAt(WP_EMPTY_PAST);
  }
}

void wpWalkDecode() {
  WpTextWalker& w = wpWalker;
  uint8_t* p = w.wk_pos;
  if (*p == TK_CODE) {
    wpCtx.cx_w1Type = p[1];
    wpCtx.cx_w1Value = p[2];
    w.wk_pos += 3;
    w.wk_left -= 3;
  } else if (*p == TK_MARK) {
    int len = p[1];
    wpCtx.cx_w3Len = p[1];
    wpCtx.cx_w3Type = p[2];
    wpCtx.cx_w3Data = p + 3;
    w.wk_pos += len + 4;
    w.wk_left -= len + 4;
  }
}

int wpWalkNext() {
  WpTextWalker& w = wpWalker;
  uint8_t* p = w.wk_pos;
  uint8_t c = *p;
  w.wk_last = p;
  w.wk_code = c;
  if (c >= TK_FIRST) {
    wpWalkDecode();
    wpWalkSkip();
    return 0;
  }
  if (!c) {
    // End of text, or before the first code after a step back: read on from
    // the first code then, never through the empty text's bytes.
    if (p == wpEmptyAt(WP_EMPTY_BEFORE)) wpWalkAtChunk(w.wk_chunk);
    else wpWalkSkip();
    return 0;
  }
  if (w.wk_left) {
    --w.wk_left;
    w.wk_pos = p + 1;
  } else {
    wpWalkSkip();
  }
  return c;
}

int wpWalkCodeShown() {
  uint8_t code = wpWalker.wk_code;
  if (code < 240) return 1;
  uint16_t view = wpCtx.cx_view;
  switch (code) {
    case TK_CODE: {
      uint8_t t = wpCtx.cx_w1Type;
      if (t == C1_TOC_ON || t == C1_TOC_OFF) return (view & WP_VIEW_TOC) != 0;
      return t < 240;  // a literal character
    }
    case TK_MARK: {
      uint8_t t = wpCtx.cx_w3Type;
      if (t == MK_POSITION) return wpCtx.cx_w3Len < 5 || wpCtx.cx_w3Data[4] != POS_KIND_ALIGN;
      if (t == MK_INDEX) return (view & WP_VIEW_INDEX) != 0;
      if (t == MK_HIDREF) return (view & WP_VIEW_HIDDEN) != 0;
      return t < 240;
    }
    case TK_HIDE_ON:
    case TK_HIDE_OFF: return (view & WP_VIEW_HIDDEN) != 0;
    case TK_IDX_END: return (view & WP_VIEW_INDEX) != 0;
    default: return 0;  // 240, 242, 244-248, 251, 253-255 are passed
  }
}

int wpWalkNextShown() {
  for (;;) {
    int ch = wpWalkNext();
    if (ch || wpWalker.wk_code == 0 || wpWalkCodeShown()) return ch;
  }
}

void wpWalkChunkLast() {
  WpTextWalker& w = wpWalker;
  WpTextChunk* c = w.wk_chunk;
  w.wk_pos = c->ck_text + (c->ck_len ? c->ck_len - 1 : 0);
  w.wk_left = 0;
}

int wpWalkBackByte() {
  WpTextWalker& w = wpWalker;
  WpTextChunk* c = w.wk_chunk;
  if (w.wk_pos > c->ck_text && w.wk_pos < c->ck_text + c->ck_len) {
    --w.wk_pos;
    ++w.wk_left;
    return *w.wk_pos;
  }
  // At the chunk's first byte: the last byte of the chunk before it.
  WpTextChunk* before = nullptr;
  if (w.wk_line)
    for (WpTextChunk* k = w.wk_line->ln_text; k && k != c; k = k->ck_next) before = k;
  if (before && w.wk_line->ln_text != c) {
    w.wk_chunk = before;
    wpWalkChunkLast();
  } else {
    w.wk_pos = wpEmptyAt(WP_EMPTY_BEFORE);
    w.wk_left = c->ck_len;
  }
  return *w.wk_pos;
}

void wpWalkBackCode() {
  WpTextWalker& w = wpWalker;
  int back = 0;
  if (*w.wk_pos == TK_CODE) back = 3;
  else if (*w.wk_pos == TK_MARK) back = w.wk_pos[-1] + 4;
  w.wk_pos -= back;
  w.wk_left += back;
}

// One code back from wk_pos: onto the first byte of the code before it.
static int wpWalkBackOne() {
  int b = wpWalkBackByte();
  if (b == TK_CODE || b == TK_MARK) wpWalkBackCode();
  return *wpWalker.wk_pos;
}

int wpWalkPrev() {
  WpTextWalker& w = wpWalker;
  if (wpCtx.cx_abort || !w.wk_chunk) return 0;
  if (*w.wk_pos == 0 && w.wk_pos == wpEmptyAt(WP_EMPTY_PAST)) {
    wpWalkChunkLast();
    uint8_t b = *w.wk_pos;
    if (b == TK_CODE || b == TK_MARK) wpWalkBackCode();
  } else {
    wpWalkBackOne();
  }
  w.wk_last = w.wk_pos;
  w.wk_code = *w.wk_pos;
  if (w.wk_code) {
    wpWalkBackOne();
    if (w.wk_pos == wpEmptyAt(WP_EMPTY_BEFORE)) {
      w.wk_pos = w.wk_last;
      w.wk_code = 0;
      --w.wk_left;
      return 0;
    }
  }
  return wpWalkNext();
}

int wpWalkReadBack() {
  WpTextWalker& w = wpWalker;
  uint8_t* p = w.wk_pos;
  w.wk_last = p;
  w.wk_code = *p;
  if (*p == TK_CODE) {
    wpCtx.cx_w1Type = p[1];
    wpCtx.cx_w1Value = p[2];
  } else if (*p == TK_MARK) {
    wpCtx.cx_w3Len = p[1];
    wpCtx.cx_w3Type = p[2];
    wpCtx.cx_w3Data = p + 3;
  }
  if (w.wk_chunk && *p) wpWalkBackOne();
  return w.wk_last[0];
}

void wpWalkToEnd() {
  WpTextWalker& w = wpWalker;
  if (!w.wk_chunk) return;
  while (w.wk_chunk->ck_next) w.wk_chunk = w.wk_chunk->ck_next;
  wpWalkChunkLast();
  uint8_t b = *w.wk_pos;
  if (b == TK_CODE || b == TK_MARK) wpWalkBackCode();
  // A load may have put named marks behind a paragraph's 238: the end is the 238.
  if (*w.wk_pos != TK_MARK) return;
  uint8_t* last = w.wk_pos;
  int32_t left = w.wk_left;
  WpTextChunk* chunk = w.wk_chunk;
  for (;;) {
    int prev = wpWalkBackOne();
    if (prev == TK_EOL) return;
    if (prev != TK_MARK || w.wk_pos == wpEmptyAt(WP_EMPTY_BEFORE)) break;
  }
  w.wk_pos = last;
  w.wk_left = left;
  w.wk_chunk = chunk;
}

uint8_t* wpWalkFindMark(int subType, uint8_t* font) {
  for (;;) {
    if (wpWalkNext()) continue;
    uint8_t code = wpWalker.wk_code;
    if (code == TK_MARK) {
      if (wpCtx.cx_w3Type == subType) return wpCtx.cx_w3Data;
    } else if (code == TK_CODE) {
      if (wpCtx.cx_w1Type == C1_FONT) *font = wpCtx.cx_w1Value;
    } else if (code == TK_EOL) {
      if (*wpWalker.wk_pos != TK_MARK) return nullptr;  // nothing stored behind this line end
    } else if (code == 0 || code == TK_EOD) {
      return nullptr;
    }
  }
}

// ---- line steps ---------------------------------------------------------------------------

int wpNodePrev(WpLineNode** line) {
  if (wpCtx.cx_abort) return 0;
  WpLineNode* p = (*line)->ln_prev;
  if (p->ln_kind & LK_HEAD) return 0;
  *line = p;
  return 1;
}

int wpNodeNext(WpLineNode** line) {
  for (;;) {
    if (wpCtx.cx_abort) return 0;
    WpLineNode* n = (*line)->ln_next;
    if (n->ln_kind & LK_HEAD) return 0;
    if ((n->ln_kind & LK_PAGE_ANY) && wpCtx.cx_pagePending && n == wpCtx.cx_pageFrontier) {
      wpCoreUp.paginateOne();
      // Look again, unless the step left pagination where it was.
      if (!(wpCtx.cx_pagePending && wpCtx.cx_pageFrontier == n && (*line)->ln_next == n)) continue;
    }
    *line = n;
    return 1;
  }
}

int wpNodeStep(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  if (!(back ? wpNodePrev(&p) : wpNodeNext(&p))) return 0;
  int count = 1;
  while ((p->ln_kind & LK_NEW) && (back ? wpNodePrev(&p) : wpNodeNext(&p))) ++count;
  *line = p;
  return count;
}

static int wpNodeVisible(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  int count = 0;
  while (back ? wpNodePrev(&p) : wpNodeNext(&p)) {
    ++count;
    if (!wpLineHidden(p)) {
      *line = p;
      return count;
    }
  }
  return count;
}

int wpNodeBackVisible(WpLineNode** line) { return wpNodeVisible(line, 1); }
int wpNodeFwdVisible(WpLineNode** line) { return wpNodeVisible(line, 0); }

int wpLineStepRaw(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  if (!(p->ln_kind & LK_TABLE)) return wpNodeStep(line, back);
  int table = wpTblNumber(p);
  int column = wpTblColNum(p);
  if (!(back ? wpTblFirstCol(&p) : wpTblLastCol(&p))) return 0;
  int count = wpNodeStep(&p, back);
  if (!count) return 0;
  if (table && wpTblNumber(p) == table) wpTblGotoCol(&p, column);
  *line = p;
  return count;
}

int wpLineStepBack(WpLineNode** line) { return wpLineStepRaw(line, 1); }
int wpLineStepFwd(WpLineNode** line) { return wpLineStepRaw(line, 0); }

int wpLineStep(WpLineNode** line, int back) {
  WpLineNode* p = *line;
  int table = wpTblNumber(p);
  int column = wpTblColNum(p);
  for (;;) {
    if (!wpLineStepRaw(&p, back)) return 0;
    if (table && wpTblNumber(p) == table) wpTblGotoCol(&p, column);
    if (!wpLineHidden(p)) break;
  }
  *line = p;
  return 1;
}
