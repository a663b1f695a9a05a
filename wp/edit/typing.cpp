// Typing at the cursor: the bytes of one key (with the font codes that keep
// the typing font, literal-character codes and aligned tabs), typeover, the
// choice between repainting the cursor row and reformatting the paragraph,
// Enter, and inserting bytes behind the code under the cursor.
// What a reader must not get wrong: an insertion replaces the cursor's chunk,
// so every saved cursor block and chunk pointer is stale after it; and Enter
// allocates everything it needs before it cuts the line, so a failure leaves
// the text as it was.
#include "wp/edit/typing.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/bytes.h"
#include "lang/values/number.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

int16_t wpTabPending;
int16_t wpTypedToken;

enum {
  WP_SHOWN_COL_MAX = 720,  // the largest column a typed code is shown at without a reformat
  WP_TYPED_MAX = 32,       // font wrap (16), an aligned-tab mark (11) and the hyphenation stop
  WP_TAB_MARK_LEN = 11,
  POS_KIND_TAB = 249,      // MK_POSITION kind byte of a tab to a position
  ST_PARA_REPAINT = 0x20,  // cx_state: repaint the whole paragraph after the reformat
};

// The font typed text takes: the cursor's font after the font command chose
// one, else the document's base font.
static int wpTypingFont() {
  if (wpCtx.cx_fontSwitch || !wpCtx.cx_doc) return cur().cu_font;
  return wpCtx.cx_doc->dc_fontDefault;
}

static int wpInsertOn() { return uiUp.setting(UI_SET_INSERT) != 0; }

// Where the typed code stands in the bytes the last wpInsertTyped built (its
// first byte and the byte after it) and how many there were, so that Enter
// can take them out again.
static int wpTypedFrom, wpTypedTo, wpTypedLen;
// The aligned tab's width mark that typing shrank, and by how much (0 none):
// the cursor's x is then measured again, or the width given back when the
// insertion failed.
static uint8_t* wpTabShrunk;
static int wpTabShrunkBy;

// ---- the bytes of one key ------------------------------------------------------------------

// Before a code typed behind an aligned tab: the tab's width mark gives up the
// width of the code, so the text typed so far stays flush with the stop.
static void wpTabShrink(int k) {
  WpCursor& cu = cur();
  const WpCursor saved = cu;
  uint8_t* mark = nullptr;
  for (;;) {
    int c = wpCursorBackCode();
    if (!c) break;
    if (c == TK_MARK && wpCtx.cx_c3Type == MK_POSITION) {
      mark = wpCtx.cx_c3Len >= 5 ? wpCtx.cx_c3Data : nullptr;
      break;
    }
  }
  if (mark && mark[4] == POS_KIND_TAB) {
    const int width = memGetShort(mark + 2);
    const int kw = wpCharWidth(k, wpTypingFont());
    if (kw < width) {
      memPutShort(mark + 2, width - kw);
      wpTabShrunk = mark;
      wpTabShrunkBy = kw;
    } else {
      wpTabPending = 0;
    }
  } else {
    wpTabPending = 0;
  }
  cu = saved;  // nothing moved in the text: the saved block is still good
}

int wpTypedBytes(uint8_t* buffer, int offset) {
  WpCursor& cu = cur();
  const int k = keyCurrent & 0xFF;
  wpTypedFrom = offset;
  if (k == TK_TAB && !wpTypedToken) {  // a typed character 226 is no tab
    int kind = 0;
    const int stop = wpRulerNextTab(cu.cu_x, cu.cu_line->ln_right, cu.cu_fmtRuler, 3, &kind);
    wpTabPending = static_cast<int16_t>(stop);
    if (stop && (kind & 0x2)) {
      // 243, 6, 1, {stop, width, 249, 0}, 6, 243
      uint8_t* p = buffer + offset;
      p[0] = TK_MARK;
      p[1] = 6;
      p[2] = MK_POSITION;
      memPutShort(p + 3, stop);
      memPutShort(p + 5, stop - cu.cu_x);
      p[7] = POS_KIND_TAB;
      p[8] = 0;
      p[9] = 6;
      p[10] = TK_MARK;
      wpTypedTo = offset + WP_TAB_MARK_LEN;
      return wpTypedTo;
    }
    wpTabPending = 0;
  }
  if (wpTabPending && wpInsertOn()) {
    if (k == static_cast<uint8_t>(mathDecimalSep)) wpTabPending = 0;  // what follows the separator stays put
    else if (static_cast<uint16_t>(wpTabPending) < cu.cu_x) wpTabPending = 0;
    else wpTabShrink(k);
  }
  if (wpTypedToken) {
    const uint8_t code[4] = {TK_CODE, C1_LITERAL, static_cast<uint8_t>(k), TK_CODE};
    std::memcpy(buffer + offset, code, 4);
    offset += 4;
  } else {
    buffer[offset++] = static_cast<uint8_t>(k);
  }
  wpTypedTo = offset;
  return offset;
}

int wpFontWrap(uint8_t* buffer, int offset, int font) {
  const int t = wpTypingFont();
  offset = wpPutFontCode(buffer, offset, font);
  offset = wpPutFontCode(buffer, offset, t);
  offset = wpTypedBytes(buffer, offset);
  offset = wpPutFontCode(buffer, offset, t);
  return wpPutFontCode(buffer, offset, font);
}

// The width the cursor engine gives the typed code k in font t; -1 for tabs,
// whose width depends on where they stand (the cursor is then re-measured).
static int wpTypedWidth(int k, int t) {
  if (wpTypedToken || k < TK_FIRST) return wpCharWidth(k, t);
  switch (k) {
    case TK_HYPHEN:
    case TK_SOFTHYPHEN: return wpCharWidth('-', t);
    case TK_BLANK:
    case TK_JUSTBLANK: return wpCharWidth(' ', t);
    case TK_FIELD_OPEN: return wpCharWidth('<', t);
    case TK_FIELD_CLOSE: return wpCharWidth('>', t);
    case TK_TAB:
    case TK_INDENTTAB: return -1;
    default: return 0;
  }
}

// One code back from the cursor, fillers passed; 0 at the line start.
static int wpBackOverFill() {
  int c;
  do c = wpCursorBackCode();
  while (c == TK_FILL);
  return c;
}

int wpInsertTyped() {
  WpCursor& cu = cur();
  WpEditCtx& cx = wpCtx;
  const int t = wpTypingFont(), b = cu.cu_font;
  const int k = keyCurrent & 0xFF;
  uint8_t bytes[WP_TYPED_MAX];
  int n;
  wpTabShrunk = nullptr;
  const WpCursor start = cu;
  if (t == b) {
    n = wpTypedBytes(bytes, 0);
  } else {
    // Look back for the font codes around the insertion point, so that text
    // typed at the end of a run of the typing font joins that run.
    int c = wpBackOverFill();
    if (c == TK_CODE && cx.cx_c1Type == C1_FONT) {
      const WpCursor onFont = cu;
      int c0 = wpBackOverFill();
      if (c0 == TK_CODE && cx.cx_c1Type == C1_FONT && cx.cx_c1Value == t) {
        n = wpTypedBytes(bytes, 0);  // before the code that closes the run
      } else if (c0 == 0) {
        n = wpFontWrap(bytes, 0, b);  // the font code is the line's first code
      } else {
        cu = onFont;
        n = wpPutFontCode(bytes, 0, t);
        n = wpTypedBytes(bytes, n);
        n = wpPutFontCode(bytes, n, t);
      }
    } else {
      if (c) cu = start;
      n = wpFontWrap(bytes, 0, b);
    }
  }
  // A code that makes the line overflow: the reformat that follows does no
  // automatic hyphenation (it would break the word being typed).
  const int w = wpTypedWidth(k, t);
  if ((cu.cu_x + (w > 0 ? w : 0) > cu.cu_line->ln_right + 1 || cu.cu_col > WP_SHOWN_COL_MAX) && cx.cx_hyphenate &&
      k != TK_BLANK)
    bytes[n++] = TK_HYPH_OFF;
  wpTypedLen = n;
  if (!wpInsertAtCursor(bytes, n)) {
    if (wpTabShrunk) memPutShort(wpTabShrunk + 2, memGetShort(wpTabShrunk + 2) + wpTabShrunkBy);
    cu = start;
    return 0;
  }
  cu.cu_codeLen = 0;
  wpCursorNextChar();
  if (w < 0 || wpTabShrunk || bytes[wpTypedFrom] == TK_MARK) {
    wpCursorToPtr(cu.cu_pos);  // widths that depend on the place: measured again
  } else {
    cu.cu_col = static_cast<int16_t>(cu.cu_col + 1);
    cu.cu_x = static_cast<uint16_t>(cu.cu_x + w);
  }
  return 1;
}

// ---- typing one key -----------------------------------------------------------------------

// 1 when the code just typed (before the cursor) ends the first word of a
// line that goes on a paragraph: that word came down whole while it was
// typed, and now that it is complete the line above may take part of it.
static int wpTypedEndsFirstWord() {
  const WpCursor& cu = cur();
  WpLineNode* line = cu.cu_line;
  if (!line || (line->ln_flags & LN_PARA_FIRST) || !cu.cu_pos) return 0;
  int letters = 0, pendingLetter = 0, pendingGap = 0;
  wpWalkStart(line);
  for (int steps = 0; steps < 4 * WP_SHOWN_COL_MAX; ++steps) {
    const int c = wpWalkNext();
    const uint8_t code = wpWalker.wk_code;
    if (wpWalker.wk_last == cu.cu_pos || wpIsLineEnd(code)) break;
    // The code read before this one is not the typed one: it counts.
    if (pendingGap) return 0;
    letters += pendingLetter;
    pendingLetter = c > 0 && wpHyphenLetter(c);
    pendingGap = code == TK_BLANK || code == TK_TAB || code == TK_INDENTTAB || code == TK_JUSTBLANK;
  }
  return letters > 0;
}

void wpTypeCode() {
  WpCursor& cu = cur();
  WpLineNode* line = cu.cu_line;
  if (!line) return;
  if (!line->ln_text) {
    WpTextChunk* c = wpChunkNewFirst(line, 1);
    if (!c) return;
    c->ck_text[0] = TK_EOL;
    wpCursorLineStart();
    wpCursorNextChar();
  }
  if (!wpInsertOn()) {
    // Typeover: a hyphen gives way to a soft line end, a line end stays and
    // the text is appended, anything else is deleted first.
    const uint8_t c = *cu.cu_pos;
    if (c == TK_HYPHEN || c == TK_SOFTHYPHEN) *cu.cu_pos = TK_SOFT_END;
    else if (!wpIsLineEnd(c)) wpDeleteChar(0, 1);
  }
  if (!wpInsertTyped()) return;
  int paraRepaint = 0;
  if ((keyCurrent & 0xFF) == TK_INDENTTAB && !wpTypedToken && (cu.cu_line->ln_kind & LK_PARANUM)) {
    wpCtx.cx_state |= ST_PARA_REPAINT;
    paraRepaint = 1;
  }
  const WpWinRec& win = wpCtx.cx_winCopy;
  // A word completed at the start of a paragraph's later line: with
  // automatic hyphenation the paragraph is laid out again at once, so that
  // the line above breaks the word where it may.
  const int k = keyCurrent & 0xFF;
  const int completed = wpCtx.cx_hyphenate && !wpTypedToken && (k == TK_BLANK || (k < TK_FIRST && !wpHyphenLetter(k))) &&
                        wpTypedEndsFirstWord();
  if (!completed && cu.cu_x <= cu.cu_line->ln_right + 1 && cu.cu_col <= WP_SHOWN_COL_MAX) {
    if (cu.cu_fmtAlign < 2) {
      wpCursorPrevChar();
      wpWinSync();
      if (paraRepaint) wpCoreUp.reformatAtCursor(1);
      else if (wpTabPending) wpCoreUp.redisplayArea(cu.cu_row, cu.cu_row, win.wr_left, win.wr_right, 0);
      else wpCoreUp.redisplayCurLine();
      wpCursorNextChar();
      return;
    }
    if (wpAlignFit()) {
      wpCursorToPtr(cu.cu_pos);
      wpCoreUp.redisplayArea(cu.cu_row, cu.cu_row, win.wr_left, win.wr_right, 0);
      return;
    }
  }
  wpCoreUp.reformatAtCursor(1);
}

// ---- centred and right-aligned lines ------------------------------------------------------

int wpAlignFit() {
  WpLineNode* line = cur().cu_line;
  if (!line) return 0;
  int font = line->ln_font;
  int sum = 0, blanks = 0, hiding = 0;
  uint8_t* mark = nullptr;
  const int showHidden = wpCtx.cx_view & WP_VIEW_HIDDEN;
  wpWalkStart(line);
  for (;;) {
    int shown = 0;  // width of a shown character, or 0
    const int c = wpWalkNext();
    const uint8_t code = wpWalker.wk_code;
    if (wpIsLineEnd(code)) break;
    if (hiding) {
      if (code == TK_HIDE_OFF) hiding = 0;
      else if (code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) font = wpCtx.cx_w1Value;
      continue;
    }
    if (c) {
      shown = wpCharWidth(c, font);
    } else {
      switch (code) {
        case TK_HYPHEN:
        case TK_SOFTHYPHEN: shown = wpCharWidth('-', font); break;
        case TK_FIELD_OPEN: shown = wpCharWidth('<', font); break;
        case TK_FIELD_CLOSE: shown = wpCharWidth('>', font); break;
        case TK_TAB:
        case TK_INDENTTAB:
        case TK_BLANK:
        case TK_JUSTBLANK: blanks += wpCharWidth(' ', font); break;
        case TK_HIDE_ON:
          if (!showHidden) hiding = 1;
          break;
        case TK_CODE:
          if (wpCtx.cx_w1Type == C1_FONT) font = wpCtx.cx_w1Value;
          else if (wpCtx.cx_w1Type == C1_LITERAL) shown = wpCharWidth(wpCtx.cx_w1Value, font);
          break;
        case TK_MARK: {
          uint8_t* d = wpCtx.cx_w3Data;
          const int len = wpCtx.cx_w3Len;
          if (wpCtx.cx_w3Type == MK_POSITION) {
            if (len >= 5 && d[4] == POS_KIND_ALIGN) mark = d;
            else blanks += wpCharWidth(' ', font);
          } else if (wpCtx.cx_w3Type == MK_NOTE && len >= 2) {
            shown = wpNoteNumWidth(memGetUShort(d));
          } else if (wpCtx.cx_w3Type == MK_PARANUM) {
            shown = wpMarkTextWidth(d, font);
          }
          break;
        }
        default: break;
      }
    }
    if (shown) {
      sum += blanks + shown;  // blanks count only before something shown
      blanks = 0;
    }
  }
  const int room = line->ln_right - line->ln_left + 1;
  if (!mark || room < sum) return 0;
  memPutShort(mark + 2, cur().cu_fmtAlign == 3 ? (room - sum) / 2 : room - sum);
  return 1;
}

// ---- Enter --------------------------------------------------------------------------------

// The graph number of a line beside or of a graph (its first code is the
// graph reference); -1 for other lines.
static int wpGraphNumber(const WpLineNode* line) {
  if (!(line->ln_flags & LN_GRAPH_ANY) || (line->ln_kind & LK_HEAD) || !line->ln_text) return -1;
  const WpTextChunk* c = line->ln_text;
  if (c->ck_len < 7 || c->ck_text[0] != TK_MARK || c->ck_text[2] != MK_GRAPH || c->ck_text[1] < 2) return -1;
  return memGetUShort(c->ck_text + 3);
}

// 1 when the line holds a paragraph-number mark.
static int wpLineHasParaNum(const WpLineNode* line) {
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == TK_MARK && i + 2 < c->ck_len && c->ck_text[i + 2] == MK_PARANUM) return 1;
  return 0;
}

// The codes that moved to the new line: the markers, window anchors,
// position marks and named marks among them are told their new line.
static void wpEnterOwners(WpLineNode* moved, WpLineNode* from) {
  for (const WpTextChunk* c = moved->ln_text; c; c = c->ck_next) {
    const uint8_t* t = c->ck_text;
    for (int i = 0; i < c->ck_len; i += wpCodeLen(t + i)) {
      if (t[i] == TK_CODE && i + 3 < c->ck_len) {
        if (t[i + 1] == C1_MARKER && t[i + 2] > 0 && t[i + 2] < WP_MARK_SLOTS) {
          wpMarkSlots[t[i + 2]] = moved;
          moved->ln_kind |= LK_MARKER;
        } else if (t[i + 1] == C1_ANCHOR) {
          wpWinAnchorSet(t[i + 2], moved);
          moved->ln_kind |= LK_MARKER;
        }
      } else if (t[i] == TK_MARK && i + t[i + 1] + 4 < c->ck_len && t[i + 1] >= 4) {
        const uint32_t id = memGetULong(t + i + 3);
        if (t[i + 2] == MK_DOCPOS) {
          if (WpDocRec* d = wpDocById(id)) d->dc_posLine = moved;
          moved->ln_kind |= LK_MARKER;
        } else if (t[i + 2] == MK_NAMED && wpCtx.cx_doc) {
          for (WpMarkRec* m = wpCtx.cx_doc->dc_marks; m; m = m->mk_next)
            if (m->mk_id == id) m->mk_line = moved;
          moved->ln_flags |= LN_HAS_MARKREC;
        }
      }
    }
  }
  if ((from->ln_kind & LK_MARKER) && !wpLineHasMarker(from)) from->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
}

// Takes the codes of the last insertion (around the 238 at the cursor) out
// again: they become filler, which the packing squeezes out.
static void wpEnterUndo(const WpCursor& after, const WpCursor& before, int run) {
  WpCursor& cu = cur();
  uint8_t* p = cu.cu_pos - wpTypedFrom;
  for (int i = 0; i < run;) {
    const int len = wpCodeLen(p + i);
    wpCodeBlank(p + i);
    i += len;
  }
  cu = after;
  wpChunkPack(cu.cu_line);
  cu.cu_x = before.cu_x;
  cu.cu_col = before.cu_col;
  cu.cu_font = before.cu_font;
}

void wpEnter() {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cur();
  WpLineNode* line = cu.cu_line;
  if (!line || !cx.cx_doc) return;
  cx.cx_doc->dc_changed = WP_CHANGED;
  line->ln_flags |= LN_REFORMAT;
  if (line->ln_flags & (LN_HAS_INDENTTAB | LN_INDENTED))
    for (WpLineNode* l = line; !(l->ln_flags & LN_PARA_END) && !(l->ln_next->ln_kind & LK_HEAD);) {
      l = l->ln_next;
      l->ln_flags |= LN_REFORMAT;
    }
  const WpFmtRec* f = wpFmtGet(line->ln_fmt);
  if (!f) return;

  // A line beside a graph: the graph's following lines stay right after it.
  int aside = 0;
  const int graph = wpGraphNumber(line);
  if (graph >= 0 && wpGraphNumber(line->ln_next) == graph) {
    wpAsideClear();
    for (WpLineNode* l = line->ln_next; wpGraphNumber(l) == graph;) {
      WpLineNode* next = l->ln_next;
      wpAsideAdd(l);
      l = next;
    }
    aside = 1;
  }

  // The line end, and the chunk for the codes after it in its chunk: both
  // made before anything is cut.
  WpTextChunk* cut = nullptr;
  WpTextChunk* rest = nullptr;
  int cutAt = 0, restLen = 0, run = 0;
  WpCursor before{}, after{};
  if (*cu.cu_pos) {
    before = cu;
    const int32_t key = keyCurrent;
    const int16_t token = wpTypedToken;
    keyCurrent = TK_EOL;
    wpTypedToken = 0;
    const int ok = wpInsertTyped();
    keyCurrent = key;
    wpTypedToken = token;
    if (!ok) {
      if (aside) wpAsideBackAfter(line);
      return;
    }
    after = cu;
    wpCursorPrevChar();
    cut = cu.cu_chunk;
    run = wpTypedLen;  // the inserted bytes, wpTypedFrom of them before the 238
    cutAt = static_cast<int>(cu.cu_pos - cut->ck_text);
    restLen = cut->ck_len - cutAt - 1;
    if (*cu.cu_pos != TK_EOL) {  // not where the line end went: leave the text whole
      cu = after;
      if (aside) wpAsideBackAfter(line);
      return;
    }
    if (restLen > 0 && !(rest = wpChunkNew(restLen))) {
      wpEnterUndo(after, before, run);
      if (aside) wpAsideBackAfter(line);
      return;
    }
  }

  // The new line.
  const int table = (line->ln_kind & LK_TABLE) != 0;
  WpLineNode* made;
  if (table) {
    WpLineNode* keep = wpTblCurLine;
    wpTblHooksInstall();
    wpTblCurLine = line;
    made = wpTblSpacingLines(0);
    wpTblCurLine = keep;
  } else {
    made = wpNodeNewAfter(line);
  }
  if (!made) {
    wpBlockFree(rest);
    if (cut) wpEnterUndo(after, before, run);
    if (aside) wpAsideBackAfter(line);
    return;
  }
  if (!table) ++cu.cu_lineCount;

  // Cut after the 238: what follows it moves to the new line unchanged.
  WpTextChunk* moved = nullptr;
  if (cut) {
    if (rest) {
      std::memcpy(rest->ck_text, cut->ck_text + cutAt + 1, static_cast<size_t>(restLen));
      rest->ck_next = cut->ck_next;
      moved = rest;
    } else {
      moved = cut->ck_next;
    }
    cut->ck_len = static_cast<uint16_t>(cutAt + 1);
    cut->ck_text[cutAt + 1] = 0;
    cut->ck_next = nullptr;
  }
  made->ln_fmt = line->ln_fmt;
  made->ln_font = cu.cu_font;
  made->ln_right = f->fm_right;
  made->ln_left = static_cast<uint16_t>(f->fm_left + f->fm_indent);
  made->ln_flags = LN_REFORMAT | LN_PARA_END | LN_PARA_FIRST;
  if (!(line->ln_flags & LN_PARA_END)) made->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
  made->ln_kind = table ? LK_TABLE : 0;
  if (table && made->ln_text) wpChunkSplice(made->ln_text, moved);
  else if (moved) made->ln_text = moved;
  line->ln_flags |= LN_PARA_END;
  if (aside) wpAsideBackAfter(line);
  wpEnterOwners(made, line);

  wpCursorLineStart();
  wpCursorLineEnd();
  cx.cx_spacingDelta = 1;
  for (WpLineNode* l : {made, line}) {
    if (wpLineHasParaNum(l)) l->ln_kind |= LK_PARANUM;
    else l->ln_kind &= static_cast<uint16_t>(~LK_PARANUM);
  }
  if (wpParaHasNumber(line) && wpParaHasNumber(made)) cx.cx_state |= ST_PARA_REPAINT;
  // The move down counts the new line in cu_lineNo.
  wpCursorDownReformat(1);
}

// ---- insertion behind the cursor's code -------------------------------------------------

int wpInsertAfterCursor(const uint8_t* bytes, int n) {
  WpCursor& cu = cur();
  WpLineNode* line = cu.cu_line;
  if (!line || n < 0) return 0;
  if (!line->ln_text) {
    WpTextChunk* c = wpChunkNewFirst(line, n + 1);
    if (!c) return 0;
    c->ck_text[0] = TK_EOL;
    std::memcpy(c->ck_text + 1, bytes, static_cast<size_t>(n));
    cu.cu_chunk = c;
    cu.cu_pos = c->ck_text;
    cu.cu_bytesLeft = n;
    cu.cu_codeLen = 1;
    return 1;
  }
  WpTextChunk* c = cu.cu_chunk;
  // Nothing under the cursor (past the line's last code): nothing to follow.
  if (!c || cu.cu_pos < c->ck_text || cu.cu_pos >= c->ck_text + c->ck_len) return 0;
  const int off = static_cast<int>(cu.cu_pos - c->ck_text);
  int len = wpCodeLen(cu.cu_pos);
  if (off + len > c->ck_len) len = c->ck_len - off;
  WpTextChunk* nc = wpChunkInsert(line, c, off + len, bytes, n);
  if (!nc) return 0;
  cu.cu_chunk = nc;
  cu.cu_pos = nc->ck_text + off;
  cu.cu_bytesLeft += n;
  return 1;
}
