// Keep-together areas (command 46) and transposing two characters (key 276).
// A keep-together area is a start code line before the marked lines and an
// end code line after them; pagination keeps what lies between on one page.
// What a reader must not get wrong: a start line whose end line cannot be
// made is taken out again, and an area never encloses a page or section
// break or the document's last line.
#include <cstdlib>
#include <cstring>

#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/edit/textcmds.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/wpup.h"

namespace {

WpCursor& kcur() { return wpCtx.cx_cur; }
// Takes the next operand byte and moves cmdCursor past it. Without a command stream it gives 0,
// which wpCmdKeep takes as a request to set an area.
int kcByte() { return cmdCursor ? *cmdCursor++ : 0; }

// The keep-together code of a code line: +1 start, -1 end, 0 neither.
int kcCodeLine(const WpLineNode* l) {
  // Four bytes make a whole code, so the reads of p[0] and p[1] stay inside the chunk. Only a code
  // at the very start of the line's first chunk counts.
  if (!(l->ln_flags & LN_CODELINE) || !l->ln_text || l->ln_text->ck_len < 4) return 0;
  const uint8_t* p = l->ln_text->ck_text;
  if (p[0] != TK_CODE) return 0;
  return p[1] == C1_KEEP_ON ? 1 : p[1] == C1_KEEP_OFF ? -1 : 0;
}

// The graph a graph line shows (its 243/253 payload's first word) and the
// second payload word; 0 when the line holds none.
int kcGraph(const WpLineNode* l, int* second) {
  *second = 0;
  if (!(l->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2))) return 0;
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
      // Stepping by wpCodeLen keeps payload bytes from being taken for codes.
      const uint8_t* p = c->ck_text + o;
      // The payload must hold both words, and the whole mark must lie within this chunk before
      // they are read.
      if (p[0] == TK_MARK && p[2] == MK_GRAPH && p[1] >= 4 && o + p[1] + 5 <= c->ck_len) {
        *second = p[5] | (p[6] << 8);
        // Words are stored low byte first: bytes 2 and 1 give 2 + 256 = 258.
        return p[3] | (p[4] << 8);
      }
    }
  return 0;
}

bool kcLastLine(const WpLineNode* l) {
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (c->ck_text[o] == TK_EOD) return true;
  return false;
}

// Forgets the block's ends but leaves the LK_BLOCK flags on its lines, so a caller must unflag
// them while the ends are still known.
void kcBlockClear() {
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = 0;
  wpSelKind = WP_SEL_CHAR;
}

void kcSet() {
  WpDocRec* doc = wpCtx.cx_doc;
  wpSelKind = WP_SEL_LINE;
  const int ok = wpRangeResolve(WP_RANGE_LINES, 0);
  // Unflagging comes before any check, so a refused block does not stay marked either.
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (ok && wpSel.sl_start && doc && wpKeepCheck()) {
    const int row = kcur().cu_row;
    doc->dc_changed = WP_CHANGED;
    WpLineNode* s = wpKeepLineAdd(1);
    // The end line goes in only after a start line exists. For a one-line block both are placed
    // around that same line.
    WpLineNode* e = s ? wpKeepLineAdd(0) : nullptr;
    if (s && !e) wpNodeDelete(s);
    if (s && e) {
      // Pagination starts at the new start line, the first line this change affects. The saved row
      // is set again afterwards.
      if (wpAutoPaginate) wpCoreUp.paginate(s);
      wpCursorSetRow(row);
      doc->dc_optBits |= WP_OPT_KEEP;
    }
  }
  kcBlockClear();
  wpCoreUp.redisplay(1, 0);
}

}  // namespace

// Returns 1 when the block may become an area. It returns 0 after showing a message, or silently
// when there is no block.
int wpKeepCheck() {
  WpLineNode* start = wpSel.sl_start;
  WpLineNode* end = wpSel.sl_end ? wpSel.sl_end : start;
  if (!start) return 0;
  int second = 0;
  // A block may begin on a graph line only if that line's second payload word is 1.
  if (kcGraph(start, &second) && second != 1) return msgError(WP_MSG_KEEP_GRAPH), 0;
  if ((end->ln_flags & LN_PARA_END) && kcLastLine(end)) return msgError(WP_MSG_KEEP_LAST), 0;
  // If the line after the block shows the same graph, the block would cut the graph in two, so it
  // is refused.
  if (const int g = kcGraph(end, &second)) {
    WpLineNode* n = end;
    int s2 = 0;
    if (wpLineStep(&n, 0) && kcGraph(n, &s2) == g) return msgError(WP_MSG_KEEP_GRAPH), 0;
  }
  // The walk steps before it tests, so it covers the lines after start up to and including end. A
  // one-line block skips it.
  for (WpLineNode* l = start; l != end;) {
    if (!wpNodeStep(&l, 0) || (l->ln_kind & LK_HEAD)) break;
    if (l->ln_kind & LK_PAGE_HARD) {
      const int section = wpPageWord(l, PB_FLAGS) & PB_F_SECTION;
      msgError(section ? WP_MSG_KEEP_SECTION : WP_MSG_KEEP_PAGE);
      return 0;
    }
  }
  return 1;
}

// Builds a code line before the block's start or after its end and returns it, or null when there
// is no block or no memory. kcCodeLine must be able to recognise the result.
WpLineNode* wpKeepLineAdd(int start) {
  WpLineNode* at = start ? wpSel.sl_start : (wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (!at) return nullptr;
  if (at->ln_kind & LK_TABLE) {
    WpLineNode* t = at;
    if (start ? wpTblFirstCol(&t) : wpTblLastCol(&t)) at = t;
  }
  // The text is allocated before the line is linked in, so a failure here leaves the document as
  // it was.
  WpTextChunk* c = wpChunkNew(5);
  if (!c) return nullptr;
  WpLineNode* l = start ? wpNodeNewBefore(at) : wpNodeNewAfter(at);
  if (!l) {
    wpBlockFree(c);
    return nullptr;
  }
  const uint8_t code[5] = {TK_CODE, static_cast<uint8_t>(start ? C1_KEEP_ON : C1_KEEP_OFF),
                           static_cast<uint8_t>(start ? 204 : 185), TK_CODE, TK_EOL};
  std::memcpy(c->ck_text, code, 5);
  l->ln_text = c;
  // kcCodeLine tests LN_CODELINE first. The other two flags make the line a paragraph of its own.
  l->ln_flags = LN_CODELINE | LN_PARA_FIRST | LN_PARA_END;
  l->ln_kind = 0;
  l->ln_fmt = at->ln_fmt;
  l->ln_right = at->ln_right;
  l->ln_font = at->ln_font;
  l->ln_left = 0;
  return l;
}

void wpKeepRemove() {
  WpCursor& cu = kcur();
  WpDocRec* doc = wpCtx.cx_doc;
  WpLineNode* here = cu.cu_line;
  if (!doc || !here) return;
  WpLineNode* start = nullptr;
  WpLineNode* end = nullptr;
  int count = 0;
  // Walks back from the cursor line, adding 1 for a start and -1 for an end. A finished area on
  // the way cancels out: its end gives -1, its start 0, and the enclosing start then gives 1.
  for (WpLineNode* l = here; !start && !wpCtx.cx_abort;) {
    if (l->ln_kind & (LK_PAGE_HARD | LK_HEAD)) break;
    count += kcCodeLine(l);
    if (count == 1) start = l;
    if (!wpNodeStep(&l, 1)) break;
  }
  count = 0;
  for (WpLineNode* l = here; start && !end && !wpCtx.cx_abort;) {
    if (!wpNodeStep(&l, 0) || (l->ln_kind & (LK_PAGE_HARD | LK_HEAD))) break;
    // Going forward the signs are reversed: a nested start gives -1, its end 0, and the enclosing
    // end 1.
    count -= kcCodeLine(l);
    if (count == 1) end = l;
  }
  if (!start || !end) {
    // An aborted search ends without the message, since it proves nothing about the area.
    if (!wpCtx.cx_abort) msgError(WP_MSG_KEEP_NONE);
    return;
  }
  const int row = cu.cu_row;
  doc->dc_changed = WP_CHANGED;
  if (cu.cu_line == start || cu.cu_line == end) {
    WpLineNode* n = cu.cu_line;
    if (wpNodeStep(&n, cu.cu_line == start ? 0 : 1)) cu.cu_line = n;
    wpCursorLineStart();
  }
  wpNodeDelete(end);
  WpLineNode* before = start;
  // The line before the start is looked up while the start is still linked, because pagination
  // needs a surviving line to begin from.
  if (!wpLineStep(&before, 1) || before == start) before = nullptr;
  wpNodeDelete(start);
  if (wpAutoPaginate) wpCoreUp.paginate(before && !(before->ln_kind & LK_HEAD) ? before : cu.cu_line);
  wpCursorSetRow(row);
  if ((wpCtx.cx_view & WP_VIEW_KEEP) || wpAutoPaginate) wpCoreUp.redisplay(1, 0);
}

void wpCmdKeep() {
  if (kcByte() == 0) kcSet();
  else wpKeepRemove();
}

// ---- transpose ------------------------------------------------------------------------

int wpIsTransposable() {
  // Accepts plain character bytes from 1 up to TK_FIRST and the two blank codes; zero and other
  // codes are refused.
  const uint8_t c = *kcur().cu_pos;
  return (c > 0 && c < TK_FIRST) || c == TK_BLANK || c == TK_JUSTBLANK;
}

void wpTranspose() {
  WpCursor& cu = kcur();
  WpLineNode* line = cu.cu_line;
  if (!line || !wpCtx.cx_doc) return;
  // A zero slot means nothing was saved. After this point every way out must restore the slot.
  const int slot = wpMarkSave();
  if (!slot) return;
  // Both steps back must stay on the starting line and land on a transposable character. Nothing
  // has been changed yet, so a refusal only restores the position.
  bool ok = wpCursorPrevChar() && cu.cu_line == line && wpIsTransposable();
  int fa = 0, fb = 0;
  if (ok) {
    fa = cu.cu_font;
    wpWalkFromCursor();
    ok = wpCursorPrevChar() && cu.cu_line == line && wpIsTransposable();
    fb = cu.cu_font;
  }
  if (!ok) {
    wpMarkRestore(slot);
    return;
  }
  // A and the named marks right after it in its chunk.
  wpWalkNext();
  uint8_t* a = wpWalker.wk_last;
  const WpTextChunk* ck = wpWalker.wk_chunk;
  int n = wpCodeLen(a);
  // Bytes left in the chunk from a; it stops the mark scan from reading or copying past the
  // chunk's end.
  const int room = static_cast<int>(ck->ck_text + ck->ck_len - a);
  while (n + 2 < room && a[n] == TK_MARK && a[n + 2] == MK_NAMED && n + wpCodeLen(a + n) <= room) n += wpCodeLen(a + n);
  uint8_t copy[256 + 8];
  // More than 264 bytes will not fit the buffer, so the command gives up before touching the text.
  if (n > static_cast<int>(sizeof copy)) {
    wpMarkRestore(slot);
    return;
  }
  std::memcpy(copy, a, static_cast<size_t>(n));
  // Filler of the same length keeps the chunk's size unchanged, so a failed insertion can be
  // undone by copying the bytes back.
  std::memset(a, TK_FILL, static_cast<size_t>(n));
  if (!wpInsertAtCursor(copy, n)) {
    std::memcpy(a, copy, static_cast<size_t>(n));
    wpMarkRestore(slot);
    return;
  }
  // Font codes are needed only when the two characters were found in different fonts.
  if (fa != fb) {
    const uint8_t two[8] = {TK_CODE, C1_FONT, static_cast<uint8_t>(fa), TK_CODE,
                            TK_CODE, C1_FONT, static_cast<uint8_t>(fb), TK_CODE};
    const uint8_t back[8] = {TK_CODE, C1_FONT, static_cast<uint8_t>(fb), TK_CODE,
                             TK_CODE, C1_FONT, static_cast<uint8_t>(fa), TK_CODE};
    if (wpInsertAtCursor(two, 8) && wpCursorPrevChar()) wpInsertAtCursor(back, 8);
  }
  wpMarkRestore(slot);
  // The flag is set after the restore, so it goes to the line the cursor has returned to, which is
  // also the line redrawn.
  cu.cu_line->ln_flags |= LN_REFORMAT;
  wpCtx.cx_doc->dc_changed = WP_CHANGED;
  wpCoreUp.drawLine(cu.cu_line, cu.cu_row, 1);
}
