// Insertion at the cursor and the codes that keep the cursor's place across
// rebuilt lines: the nine cursor markers, the window anchors and the document
// position mark. A marker is a code in the text, so it survives chunk
// replacement and line merging where a saved pointer would not; restoring it
// puts the cursor on the code that followed it.
#include <cstring>

#include "core/bytes.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

// ---- insertion ---------------------------------------------------------------------------

// The cursor's place in its chunk as an offset: 0 before the first code, the
// chunk's length past the last.
static int wpCursorOffset() {
  const WpCursor& cu = cur();
  const WpTextChunk* c = cu.cu_chunk;
  if (cu.cu_pos >= c->ck_text && cu.cu_pos < c->ck_text + c->ck_len) return static_cast<int>(cu.cu_pos - c->ck_text);
  if (cu.cu_pos == wpEmptyAt(WP_EMPTY_BEFORE)) return 0;
  return c->ck_len;
}

int wpInsertAtCursor(const uint8_t* bytes, int n) {
  WpCursor& cu = cur();
  WpLineNode* line = cu.cu_line;
  if (!line || n < 0) return 0;
  if (line->ln_text && cu.cu_chunk) {
    int off = wpCursorOffset();
    WpTextChunk* c = wpChunkInsert(line, cu.cu_chunk, off, bytes, n);
    if (!c) return 0;
    wpCursorPlace(c, off + n);
  } else if (!line->ln_text) {
    WpTextChunk* c = wpChunkNewFirst(line, n + 1);
    if (!c) return 0;
    std::memcpy(c->ck_text, bytes, static_cast<size_t>(n));
    c->ck_text[n] = TK_EOL;
    cu.cu_chunk = c;
    cu.cu_pos = c->ck_text + n;
    cu.cu_bytesLeft = 0;
  } else {
    return 0;  // the cursor was not loaded on this line's text
  }
  cu.cu_codeLen = 0;
  wpCursorStep();
  return 1;
}

int wpCode241AtCursor(int type, int value) {
  const uint8_t code[4] = {TK_CODE, static_cast<uint8_t>(type), static_cast<uint8_t>(value), TK_CODE};
  return wpInsertAtCursor(code, 4);
}

void wpCodeBlankCur() {
  uint8_t* p = cur().cu_pos;
  if (p[0] == TK_MARK && p[2] == MK_NOTE && p[1] >= 6) wpNoteRemove(memGetUShort(p + 3 + 4));
  wpCodeBlank(p);
}

void wpCodeBlankCurNext() {
  wpCodeBlankCur();
  wpCursorNextChar();
}

// ---- cursor markers ------------------------------------------------------------------------

int wpMarkSave() {
  int slot = 1;
  while (slot < WP_MARK_SLOTS && wpMarkSlots[slot]) ++slot;
  if (slot >= WP_MARK_SLOTS) return 0;
  WpLineNode* line = cur().cu_line;
  if (!wpCode241AtCursor(C1_MARKER, slot)) return 0;
  wpMarkSlots[slot] = line;
  line->ln_kind |= LK_MARKER;
  return slot;
}

int wpMarkRestore(int slot) {
  if (slot < 1 || slot >= WP_MARK_SLOTS || !wpMarkSlots[slot]) {
    msgError(WP_MSG_BAD_MARKER);
    wpCursorDocStart();
    return 0;
  }
  WpLineNode* line = wpMarkSlots[slot];
  cur().cu_line = line;
  wpPosRecount();
  uint8_t* at = wpMarkFind(line, C1_MARKER, slot, 1);
  wpCursorToPtr(at);
  wpChunkPack(line);
  wpMarkSlots[slot] = nullptr;
  return 1;
}

// ---- the window anchor ---------------------------------------------------------------------

void wpWinMarkSet() {
  WpWinRec& w = wpCtx.cx_winCopy;
  if (w.wr_anchor) wpWinMarkDrop();
  WpLineNode* line = cur().cu_line;
  if (!wpCode241AtCursor(C1_ANCHOR, w.wr_number & 0xFF)) return;
  w.wr_anchor = line;
  w.wr_savedRow = cur().cu_row;
  if (wpCtx.cx_win) {
    wpCtx.cx_win->wr_anchor = line;
    wpCtx.cx_win->wr_savedRow = w.wr_savedRow;
  }
  line->ln_kind |= LK_MARKER;
}

void wpWinMarkGoto() {
  WpWinRec& w = wpCtx.cx_winCopy;
  if (!w.wr_anchor) {
    wpCursorDocStart();
    return;
  }
  cur().cu_leftCol = static_cast<int16_t>(wpCtx.cx_rulerInText ? -3 : 0);
  cur().cu_line = w.wr_anchor;
  wpPosRecount();
  wpCursorToPtr(wpMarkFind(w.wr_anchor, C1_ANCHOR, w.wr_number & 0xFF, 0));
  wpCursorSetRow(w.wr_savedRow);
}

// ---- the position mark ------------------------------------------------------------------------

void wpPosMarkSet() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  if (WpLineNode* old = doc->dc_posLine) {
    wpPosMarkFind(doc, 1);
    wpChunkPack(old);
  }
  uint8_t mark[9] = {TK_MARK, 4, MK_DOCPOS, 0, 0, 0, 0, 4, TK_MARK};
  memPutLong(mark + 3, doc->dc_id);
  WpLineNode* line = cur().cu_line;
  if (!wpInsertAtCursor(mark, sizeof mark)) return;
  doc->dc_posLine = line;
  doc->dc_posRow = cur().cu_row;
  line->ln_kind |= LK_MARKER;
}

void wpPosMarkGoto() {
  WpDocRec* doc = wpCtx.cx_doc;
  cur().cu_cwStale = 1;
  wpCursorDocStart();
  if (!doc || !doc->dc_posLine) return;
  cur().cu_line = doc->dc_posLine;
  wpPosRecount();
  // The mark takes no room: the cursor rests on the first code after it.
  if (uint8_t* mark = wpPosMarkFind(doc, 0)) wpCursorToPtr(mark);
  wpCursorSetRow(doc->dc_posRow);
}

// ---- cursor position ----------------------------------------------------------------------------

void wpPosRestore(const WpCursor* saved) {
  cur() = *saved;
  cur().cu_codeLen = 0;
  wpCursorStep();
}

void wpPosRecount() {
  WpCursor& cu = cur();
  wpCursorLineStart();
  cu.cu_pageLine = static_cast<uint16_t>(wpPageLineCount(cu.cu_line, 1));
  cu.cu_shownCol = cu.cu_shownTable = cu.cu_shownRow = cu.cu_shownXCol = 0;
  cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(cu.cu_line));
}

// The byte index of p in line (its chunks joined), or -1 when p is not in it.
static long wpLineIndex(const WpLineNode* line, const uint8_t* p) {
  long base = 0;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    if (p >= c->ck_text && p < c->ck_text + c->ck_len) return base + (p - c->ck_text);
    base += c->ck_len;
  }
  return -1;
}

void wpCursorToPtr(const uint8_t* p) {
  WpCursor& cu = cur();
  wpCursorLineStart();
  long target = p ? wpLineIndex(cu.cu_line, p) : -1;
  while (cu.cu_pos != p && !wpIsLineEnd(*cu.cu_pos)) {
    if (target >= 0) {
      long at = wpLineIndex(cu.cu_line, cu.cu_pos);
      if (at >= target) break;  // p takes no room: the first shown code after it
    }
    if (!wpCursorNextChar()) break;
  }
}

// The cursor moved when its line or code changed.
static int wpMoved(const WpCursor& before) {
  return cur().cu_line != before.cu_line || cur().cu_pos != before.cu_pos;
}

int wpCursorToWinTop() {
  WpCursor& cu = cur();
  while (cu.cu_row >= wpCtx.cx_winCopy.wr_top) {
    WpCursor was = cu;
    wpCursorUp();
    if (!wpMoved(was)) break;
  }
  if (wpCtx.cx_scrollReq == 0 && cu.cu_row < wpCtx.cx_winCopy.wr_top) {
    wpCursorDown();
    return 1;
  }
  wpCtx.cx_scrollReq = 0;
  return 0;
}

void wpCursorDownToRow(int row) {
  WpCursor& cu = cur();
  while (cu.cu_row < row) {
    WpCursor was = cu;
    wpCursorDown();
    if (!wpMoved(was)) return;
  }
  if (cu.cu_row > row) wpCursorUp();
}

void wpWinLoad(WpWinRec* win) {
  wpCtx.cx_win = win;
  wpCtx.cx_winCopy = *win;
  if (win->wr_doc && win->wr_doc != wpCtx.cx_doc) {
    wpCtx.cx_doc = win->wr_doc;
    cur().cu_cwStale = 1;
    wpCursorDocStart();
  }
  wpWinMarkGoto();
}

int wpLeadParaEnsure() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return 0;
  WpLineNode* first = doc->dc_head;
  for (;;) {
    if (wpCtx.cx_abort || !wpNodeNext(&first)) return 0;
    if ((first->ln_flags & LN_GRAPH) || wpIsTextLine(first)) break;
  }
  if (!(first->ln_flags & LN_GRAPH) && !(first->ln_kind & LK_TABLE)) return 0;
  int row = cur().cu_row;
  int slot = wpMarkSave();
  if (!slot) return 0;
  WpLineNode* line = wpNodeNewAfter(doc->dc_head);
  WpTextChunk* text = line ? wpChunkNewFirst(line, 1) : nullptr;
  if (!text) {
    if (line) wpNodeDelete(line);
    wpMarkRestore(slot);
    return 0;
  }
  text->ck_text[0] = TK_EOL;
  line->ln_flags = LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT;
  line->ln_fmt = 1;
  if (const WpFmtRec* f = wpFmtGet(1)) {
    line->ln_left = f->fm_left;
    line->ln_right = f->fm_right;
  }
  cur().cu_line = line;
  wpCursorLineStart();
  wpCoreUp.reformatAtCursor(0);
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  return 1;
}
