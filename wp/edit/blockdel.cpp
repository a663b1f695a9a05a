// Deleting a block: the delete-block command (code 52), which keeps the block
// in the deletion buffer first, and the range deletion behind it that the move
// command uses too. A column block loses the same columns on every line; a
// character block loses its text from start to end, the lines between go and
// the two end lines join. The two deletions of a hidden span live here too.
// What a reader must not get wrong: codes that other records or owners point
// at (cursor markers, window anchors, position marks, graph marks, table
// headers, font changes) are never blanked by a deletion, and a line holding
// one stays; pairs are deleted only when both halves lie in the block.
#include "wp/edit/blockdel.h"

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "supervisor/keys/msgshow.h"
#include "core/msg.h"
#include "wp/edit/blockbuf.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

// Set by wpBlockDelete from the first line of the block before it deletes anything, and read by
// delRowChanges, delBlockLine and delChars. It decides whether the walk over the block's lines
// steps with wpLineStep or simply follows ln_next.
int16_t wpBlkInTable;

namespace {

// A reference, not a copy: moving it moves the document's cursor. Code that only probes a position
// saves the cursor first and puts it back.
WpCursor& dcur() { return wpCtx.cx_cur; }

// A code of a line by chunk and offset.
struct DelCode {
  WpLineNode* line;
  WpTextChunk* chunk;
  // Offset of the code's first byte; delEachCode never hands out an offset inside a longer code.
  int off;
  uint8_t* p() const { return chunk->ck_text + off; }
};

// Every code of the line in order.
template <class Fn>
void delEachCode(WpLineNode* line, Fn fn) {
  // The step length is read from the code after fn returns, so fn must not alter the line. That is
  // why the callers gather pointers in a vector during the walk and blank them afterwards. fn
  // returns 0 to end the walk.
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (!fn(DelCode{line, c, o})) return;
}

// Codes are compared by chunk order first and by offset within a shared chunk. With a at offset 4
// and b at offset 9 of one chunk the result is -1; with both at 9 it is 0.
int delOrder(const WpLineNode* line, const WpTextChunk* a, int ao, const uint8_t* b) {
  // -1 when code (a, ao) stands before byte b of the same line, 0 at it, 1 after.
  int seenA = 0;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    if (c == a) seenA = 1;
    if (b >= c->ck_text && b < c->ck_text + c->ck_len) {
      // b turned up before a's chunk did, so a stands after it; had a's chunk come first, the walk
      // would already have ended below.
      if (c != a) return seenA ? -1 : 1;
      const int bo = static_cast<int>(b - c->ck_text);
      return ao < bo ? -1 : ao == bo ? 0 : 1;
    }
    if (seenA) return -1;
  }
  return -1;
}

// Returns 0 for a code that is no half of a pair, else the pair's kind: 1 hidden text, 2 index
// entry, 3 contents entry. The kind is also the index into the open lists of delPairsInside. Each
// closing half sets *closing and returns its kind through the comma operator.
int delPairKind(const uint8_t* p, int* closing) {
  *closing = 0;
  if (p[0] == TK_HIDE_ON) return 1;
  if (p[0] == TK_HIDE_OFF) return *closing = 1, 1;
  if (p[0] == TK_MARK && p[2] == MK_INDEX) return 2;
  if (p[0] == TK_IDX_END) return *closing = 1, 2;
  if (p[0] == TK_CODE && p[1] == C1_TOC_ON) return 3;
  if (p[0] == TK_CODE && p[1] == C1_TOC_OFF) return *closing = 1, 3;
  return 0;
}

// Blanks every pair whose two codes both stand in the list (in text order).
void delPairsInside(const std::vector<uint8_t*>& codes) {
  // One stack per kind, so a closing code takes the nearest opening one before it. For on, on, off
  // the second on and the off are blanked and the first on stays, because its other half lies
  // outside the list. A closing code that finds its stack empty stays for the same reason.
  std::vector<uint8_t*> open[4];
  for (uint8_t* p : codes) {
    int closing;
    const int k = delPairKind(p, &closing);
    if (!k) continue;
    if (!closing) {
      open[k].push_back(p);
    } else if (!open[k].empty()) {
      // Blanked directly, because wpBlockDeleteCode returns on the halves of pairs without
      // touching them.
      wpCodeBlank(open[k].back());
      open[k].pop_back();
      wpCodeBlank(p);
    }
  }
}

}  // namespace

// Callers may pass whatever code they gathered: line ends, halves of pairs and codes that others
// point at are left as they are. Halves of pairs are left to delPairsInside, which knows whether
// both lie in the block.
void wpBlockDeleteCode(uint8_t* p) {
  switch (p[0]) {
    case 0: case TK_EOL: case TK_EOD: case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END:
      return;
    case TK_CODE:
      if (p[1] == C1_FONT || p[1] == C1_MARKER || p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF || p[1] == C1_ANCHOR) return;
      break;
    case TK_MARK:
      // Position marks stay like cursor markers: the document points at their line.
      if (p[2] == MK_INDEX || p[2] == MK_TABLE || p[2] == MK_GRAPH || p[2] == MK_DOCPOS) return;
      // The record is dropped while its id can still be read from the code, so this comes before
      // the blanking. The data starts at p + 3 and p[1] is checked against what is read: a 4-byte
      // id needs 4, a 2-byte key at p + 7 needs 6.
      if (p[2] == MK_NAMED && p[1] >= 4) wpMarkRecDrop(wpMarkRecById(memGetULong(p + 3)));
      if (p[2] == MK_NOTE && p[1] >= 6) wpNoteRemove(memGetUShort(p + 7));
      if (p[2] == MK_HIDREF && p[1] >= 2) wpSideListDrop(memGetUShort(p + 3));
      break;
    default:
      break;
  }
  wpCodeBlank(p);
}

void wpLineDeleteSpan(uint8_t* first, uint8_t* last) {
  WpLineNode* line = dcur().cu_line;
  // Gathered first and blanked after the walk. Named marks that follow directly behind last are
  // taken too; the first other code ends the walk.
  std::vector<uint8_t*> span;
  int in = 0, done = 0, after = 0;
  delEachCode(line, [&](DelCode c) {
    uint8_t* p = c.p();
    if (after) {
      if (p[0] == TK_MARK && p[2] == MK_NAMED) return span.push_back(p), 1;
      return 0;
    }
    if (p == first) in = 1;
    if (in && !done) span.push_back(p);
    if (p == last) done = 1, after = 1;
    return 1;
  });
  // Pairs need the whole span at once, so they are handled before the code by code deletion, which
  // skips them.
  if (line->ln_kind & (LK_INDEX | LK_TOC | LK_HIDDEN)) delPairsInside(span);
  for (uint8_t* p : span) wpBlockDeleteCode(p);
  line->ln_flags |= LN_REFORMAT;
}

void wpSectBitsClear() {
  WpDocRec* doc = wpCtx.cx_doc;
  // Walks upward from the cursor line, so the caller must have put the cursor where the deleted
  // block began.
  for (WpLineNode* l = dcur().cu_line; l; l = l->ln_prev) {
    if (l->ln_kind & LK_HEAD) {
      uint8_t* p = l->ln_text ? l->ln_text->ck_text : nullptr;
      // The length check makes sure that the mark is long enough to hold the flags field.
      if (p && p[0] == TK_MARK && p[1] >= PB_SIZE)
        memPutShort(p + 3 + PB_FLAGS, memGetUShort(p + 3 + PB_FLAGS) & ~(PB_F_INDEX | PB_F_TOC));
      break;
    }
    if (!(l->ln_kind & LK_PAGE_ANY)) continue;
    uint8_t* p = l->ln_text ? l->ln_text->ck_text : nullptr;
    if (!p || p[0] != TK_MARK || p[1] < PB_SIZE) continue;
    const int flags = memGetUShort(p + 3 + PB_FLAGS);
    // A page mark with neither bit ends the walk; the marks above it are left alone.
    if (!(flags & (PB_F_INDEX | PB_F_TOC))) break;
    // Cleared before the test for a section break, so the break that ends the walk loses its bits
    // as well.
    memPutShort(p + 3 + PB_FLAGS, flags & ~(PB_F_INDEX | PB_F_TOC));
    if (flags & PB_F_SECTION) break;
  }
  (void)doc;
}

// 1 when the line after (back: before) the given table line lies in another
// row, in a block that starts in a table.
static int delRowChanges(WpLineNode* line, int back) {
  if (!wpBlkInTable) return 0;
  WpLineNode* l = line;
  // Steps a local copy, so the caller's line is not moved. When there is no further line the
  // answer is 0, the same as for a neighbour in the same row.
  if (!wpLineStep(&l, back)) return 0;
  return wpTblRow(l) != wpTblRow(line);
}

// One whole line inside a character block: it goes, unless it holds what
// must stay (markers, anchors, keep codes, graph and position marks, hidden
// codes), then only its text is blanked.
static void delBlockLine(WpLineNode* l) {
  // Asked before the line is changed, since the paths below alter its text and kind or delete it.
  const int rowAfter = delRowChanges(l, 0);
  if ((l->ln_flags & 0xA0E0) || (l->ln_kind & 0x1680)) {
    // A block that starts outside a table turns the table lines that stay into ordinary lines. In
    // a block that starts in a table they keep their kind, and index, contents and table marks are
    // kept too.
    if (!wpBlkInTable) l->ln_kind &= static_cast<uint16_t>(~LK_TABLE);
    std::vector<uint8_t*> blank;
    uint8_t* eol = nullptr;
    delEachCode(l, [&](DelCode c) {
      uint8_t* p = c.p();
      const int keep =
          (p[0] == TK_CODE && (p[1] == C1_MARKER || p[1] == C1_ANCHOR || p[1] == C1_KEEP_ON || p[1] == C1_KEEP_OFF)) ||
          (p[0] == TK_MARK && (p[2] == MK_GRAPH || p[2] == MK_DOCPOS)) || p[0] == TK_HIDE_ON || p[0] == TK_HIDE_OFF ||
          (wpBlkInTable && ((p[0] == TK_CODE && (p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF)) ||
                            (p[0] == TK_MARK && (p[2] == MK_INDEX || p[2] == MK_TABLE)) || p[0] == TK_IDX_END));
      // The line end is remembered rather than blanked, because a soft end may have to go in front
      // of it.
      if (p[0] == TK_EOL) eol = p;
      else if (p[0] == TK_EOD || p[0] == 0) return 1;
      else if (!keep) blank.push_back(p);
      return 1;
    });
    for (uint8_t* p : blank) wpBlockDeleteCode(p);
    // The soft end makes the line run on into the next one. It is left out where the next line
    // belongs to another table row, so the paragraph still ends with its row. The insertion comes
    // after the blanking because it may move the bytes that the gathered pointers refer to.
    if (eol && !rowAfter) {
      for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
        if (eol >= c->ck_text && eol < c->ck_text + c->ck_len) {
          const uint8_t soft = TK_SOFT_END;
          wpChunkInsert(l, c, static_cast<int>(eol - c->ck_text), &soft, 1);
          break;
        }
    }
    l->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
    if (!rowAfter) l->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
    l->ln_flags |= LN_REFORMAT;
    // The cursor stands on this line, whose text has just changed, so the line is loaded again.
    if (l == dcur().cu_line) wpLineLoad();
    return;
  }
  // A table line of a block that starts in a table is emptied but stays in the list. Only its
  // first chunk is kept, and the line's place in the row decides what follows it: a paragraph end
  // on the row's last line, a soft end on its first, and a spacing line in between.
  if ((l->ln_kind & LK_TABLE) && wpBlkInTable) {
    const int rowBefore = delRowChanges(l, 1);
    if (l->ln_text) {
      while (l->ln_text->ck_next) wpChunkRemove(l, l->ln_text->ck_next);
    }
    if (rowAfter) {
      WpTextChunk* c = wpChunkAppend(l, 1);
      if (c) c->ck_text[0] = TK_EOL;
    } else if (rowBefore) {
      WpTextChunk* c = wpChunkAppend(l, 2);
      if (c) c->ck_text[0] = TK_SOFT_END, c->ck_text[1] = TK_EOL;
      l->ln_flags &= static_cast<uint16_t>(~(LN_PARA_FIRST | LN_PARA_END));
      l->ln_kind = LK_TABLE;
    } else {
      l->ln_kind = LK_TABLE | LK_SPACING;
      if (l->ln_text && l->ln_text->ck_len >= 3 + 5) {
        // band kind 2 of the header mark: a spacing line
        uint8_t* p = l->ln_text->ck_text;
        if (p[0] == TK_MARK && p[2] == MK_TABLE && p[1] >= 8) p[3 + 7] = 2;
      }
    }
    l->ln_flags |= LN_REFORMAT;
    return;
  }
  // What the codes refer to goes with the line.
  std::vector<uint8_t*> refs;
  delEachCode(l, [&](DelCode c) {
    if (c.p()[0] == TK_MARK) refs.push_back(c.p());
    return 1;
  });
  // The pointers lead into the line's own text, so the records must be dropped before the line is
  // deleted.
  for (uint8_t* p : refs) wpBlockDeleteCode(p);
  wpNodeDelete(l);
}

static int delMarkerReturn(int slot) {
  if (!slot) return 0;
  // After an abort the cursor goes to the start of the document instead of back to the marker, and
  // the slot is emptied so that it does not stay taken.
  if (wpCtx.cx_abort) {
    if (wpMarkSlots[slot]) wpMarkFind(wpMarkSlots[slot], C1_MARKER, slot, 1);
    wpMarkSlots[slot] = nullptr;
    wpCursorDocStart();
    return 0;
  }
  return wpMarkRestore(slot);
}

static void delColumns() {
  WpCursor& cu = dcur();
  // The block may have been marked from right to left: start 20 and end 5 give c1 = 5 and c2 = 20.
  const int c1 = wpSel.sl_startCol < wpSel.sl_endCol ? wpSel.sl_startCol : wpSel.sl_endCol;
  const int c2 = wpSel.sl_startCol < wpSel.sl_endCol ? wpSel.sl_endCol : wpSel.sl_startCol;
  WpLineNode* end = wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start;
  cu.cu_line = wpSel.sl_start;
  wpPosRecount();
  for (;;) {
    if (wpCtx.cx_abort) break;
    WpLineNode* l = cu.cu_line;
    cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(l));
    wpCursorToColumn(c1);
    uint8_t* from = cu.cu_pos;
    wpCursorToColumn(c2);
    // The cursor may land beyond the right edge, say at 23 for c2 = 20. It then steps back one
    // character, so that the code crossing the edge is not taken, and returns to where it was if
    // the step fails.
    if (cu.cu_col > c2 && cu.cu_pos != from) {
      const WpCursor keep = cu;
      if (!wpCursorPrevChar()) cu = keep;
    }
    // Lines that end before the left edge lose nothing: the cursor falls short of c1 or from is a
    // line end. The span includes the code at cu_pos.
    if (cu.cu_col >= c1 && (cu.cu_pos != from || c2 >= cu.cu_col) && !wpIsLineEnd(*from)) wpLineDeleteSpan(from, cu.cu_pos);
    if (l == end) break;
    wpLineLoad();
    // Also ends when the cursor did not leave the line, which would otherwise repeat the same line
    // for ever.
    if (!wpCursorDown() || cu.cu_line == l) break;
  }
}

// Deletes from the start position up to, but not including, the code at the end position. The
// positions, fonts and list of lines are all taken before the first change, because later steps
// blank text and unlink lines.
static void delChars(int* sectionsDeleted) {
  WpCursor& cu = dcur();
  WpDocRec* doc = wpCtx.cx_doc;
  WpLineNode* sLine = wpSel.sl_start;
  WpLineNode* eLine = wpSel.sl_end ? wpSel.sl_end : sLine;
  cu.cu_line = sLine;
  wpPosRecount();
  wpCursorToColumn(wpSel.sl_startCol);
  sLine = cu.cu_line;
  uint8_t* s = cu.cu_pos;
  const int fs = cu.cu_font;
  int atStart;
  {
    const WpCursor keep = cu;
    // The start is at the beginning of its line when a step back fails or lands on another line.
    // The cursor is restored either way.
    atStart = !wpCursorPrevChar() || cu.cu_line != keep.cu_line;
    cu = keep;
  }
  const int paraAtStart = (sLine->ln_flags & LN_PARA_FIRST) && atStart;
  cu.cu_line = eLine;
  wpPosRecount();
  wpCursorToColumn(wpSel.sl_endCol);
  eLine = cu.cu_line;
  uint8_t* e = cu.cu_pos;
  const int fe = cu.cu_font;
  // The lines of the block in order.
  std::vector<WpLineNode*> lines;
  {
    WpMaskScope masks;
    for (WpLineNode* l = sLine;;) {
      lines.push_back(l);
      if (l == eLine) break;
      if (wpBlkInTable) {
        if (!wpLineStep(&l, 0)) break;
      } else {
        l = l->ln_next;
        // Following ln_next leads round to the head line, which ends the list even if the end line
        // was not met.
        if (l->ln_kind & LK_HEAD) break;
      }
    }
  }
  // Pairs wholly inside the block, keep-together pairs, sections.
  std::vector<uint8_t*> codes;
  // Opening keep-together lines still waiting for their end. Only lines strictly between the two
  // end lines take part, since the end lines themselves stay.
  std::vector<WpLineNode*> keepOn;
  for (WpLineNode* l : lines) {
    if (l->ln_flags & LN_CODELINE) {
      int t = 0;
      delEachCode(l, [&](DelCode c) {
        if (c.p()[0] == TK_CODE && (c.p()[1] == C1_KEEP_ON || c.p()[1] == C1_KEEP_OFF)) return t = c.p()[1], 0;
        return 1;
      });
      if (l != sLine && l != eLine) {
        if (t == C1_KEEP_ON) {
          keepOn.push_back(l);
        } else if (t == C1_KEEP_OFF && !keepOn.empty()) {
          // Both lines lose their text and become plain new lines, so delBlockLine finds no keep
          // code in them to preserve. An end whose start lies before the block finds the list
          // empty and is left alone.
          for (WpLineNode* k : {keepOn.back(), l}) {
            wpChunksFree(k);
            k->ln_flags = LN_REFORMAT;
            k->ln_kind = LK_NEW;
          }
          keepOn.pop_back();
        }
      }
    }
    if (!(l->ln_kind & (LK_INDEX | LK_TOC | LK_HIDDEN))) continue;
    delEachCode(l, [&](DelCode c) {
      // On the end lines only the codes from s up to but not including e count, so a pair with one
      // half outside the block is not matched.
      if (l == sLine && delOrder(l, c.chunk, c.off, s) < 0) return 1;
      if (l == eLine && delOrder(l, c.chunk, c.off, e) >= 0) return 0;
      codes.push_back(c.p());
      return 1;
    });
  }
  delPairsInside(codes);
  if (!wpBlkInTable && (doc->dc_optBits & WP_OPT_PAGEBREAKS))
    for (WpLineNode* l : lines) {
      if (!(l->ln_kind & LK_PAGE_HARD) || !l->ln_text) continue;
      uint8_t* p = l->ln_text->ck_text;
      if (p[0] == TK_MARK && p[2] == MK_HEADER && p[1] >= PB_SIZE && (memGetUShort(p + 3 + PB_FLAGS) & PB_F_SECTION)) {
        // The section's index is read from the page mark, so this must run before the lines are
        // deleted below.
        wpSectDrop(memGetUShort(p + 3 + PB_SECT_INDEX), doc);
        *sectionsDeleted = 1;
      }
    }
  // The start line from s to its end or to e.
  int notJoined = 0;
  if (!sLine->ln_text) {
    WpTextChunk* c = wpChunkNewFirst(sLine, 2);
    if (c) c->ck_text[0] = TK_SOFT_END, c->ck_text[1] = TK_EOL;
    sLine->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
  } else {
    std::vector<uint8_t*> del;
    uint8_t* stop = nullptr;
    int in = 0;
    delEachCode(sLine, [&](DelCode c) {
      uint8_t* p = c.p();
      if (p == s) in = 1;
      if (!in) return 1;
      // In a block within one line the walk stops at e; in a longer one it stops at the line end,
      // which decides below how the lines join.
      if (p == e || wpIsLineEnd(p[0])) return stop = p, 0;
      del.push_back(p);
      return 1;
    });
    for (uint8_t* p : del) wpBlockDeleteCode(p);
    // A paragraph end on the start line becomes a soft end, so that its text runs on into the end
    // line. This needs a block of more than one line and a next line in the same row; otherwise a
    // longer block counts as not joined.
    if (stop && stop != e && *stop == TK_EOL && !delRowChanges(sLine, 0) && sLine != eLine) {
      for (WpTextChunk* c = sLine->ln_text; c; c = c->ck_next)
        if (stop >= c->ck_text && stop < c->ck_text + c->ck_len) {
          const uint8_t soft = TK_SOFT_END;
          wpChunkInsert(sLine, c, static_cast<int>(stop - c->ck_text), &soft, 1);
          break;
        }
      sLine->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
    } else if (sLine != eLine) {
      notJoined = 1;
    }
  }
  if (eLine != sLine) {
    std::vector<uint8_t*> del;
    delEachCode(eLine, [&](DelCode c) {
      uint8_t* p = c.p();
      if (p == e || wpIsLineEnd(p[0])) return 0;
      del.push_back(p);
      return 1;
    });
    for (uint8_t* p : del) wpBlockDeleteCode(p);
    // Font codes on deleted lines go with them, so the end line gets both fonts in front: the one
    // in force at the block's start, then the one at its end. Each code takes 4 bytes, hence 8,
    // plus one for the line end when the line has no text.
    if (fs != fe) {
      const int empty = eLine->ln_text == nullptr;
      WpTextChunk* c = wpChunkNew(empty ? 9 : 8);
      if (c) {
        wpPutFontCode(c->ck_text, 0, fs);
        wpPutFontCode(c->ck_text, 4, fe);
        if (empty) c->ck_text[8] = TK_EOL;
        // On graph and table lines the codes go behind the first chunk, so that a mark opening the
        // line keeps its place at the front.
        if (((eLine->ln_flags & LN_GRAPH_ANY) || (eLine->ln_kind & LK_TABLE)) && eLine->ln_text) {
          c->ck_next = eLine->ln_text->ck_next;
          eLine->ln_text->ck_next = c;
        } else {
          wpChunkPrepend(eLine, c);
        }
      }
    }
    // Works from the gathered list, so unlinking a line does not disturb the loop. After an abort
    // the remaining lines stay.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      if (wpCtx.cx_abort) break;
      delBlockLine(lines[i]);
    }
  }
  sLine->ln_flags |= LN_REFORMAT;
  eLine->ln_flags |= LN_REFORMAT;
  // When the block began at a paragraph's first character, nothing of that paragraph's text is
  // left before the join. The start line therefore takes over the end line's format, and the end
  // line no longer begins a paragraph.
  if (paraAtStart && !notJoined && sLine != eLine) {
    sLine->ln_fmt = eLine->ln_fmt;
    eLine->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
  }
  // wpBlockDelete puts the cursor back through sl_start, so it must name a line that still exists;
  // the start line is never deleted.
  wpSel.sl_start = sLine;
}

int wpBlockDelete() {
  WpCursor& cu = dcur();
  if (!wpSel.sl_start || !wpCtx.cx_doc) return 0;
  // The marker is set before any change, so that it travels with the text and leads the cursor
  // back. Without a free slot nothing is deleted.
  const int slot = wpMarkSave();
  if (!slot) return 0;
  wpBlkInTable = (wpSel.sl_start->ln_kind & LK_TABLE) != 0;
  int sections = 0;
  if (wpSelKind == WP_SEL_COLUMN) delColumns();
  else delChars(&sections);
  // The deletions moved the cursor. It returns to the start line before wpSectBitsClear, the
  // reformatting and the renumbering, as these work from there.
  cu.cu_line = wpSel.sl_start;
  wpPosRecount();
  wpLineLoad();
  if (sections) wpSectBitsClear();
  wpReformatAtCursor(0);
  if (!wpAutoPaginate) wpRenumber(cu.cu_line, 15);
  return delMarkerReturn(slot);
}

void wpBlockClear() {
  // The flags come off the lines while the block still names them; afterwards the pointers are
  // null.
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = wpSel.sl_noRepaint = wpSel.sl_fromBuffer = 0;
  wpSelKind = WP_SEL_CHAR;
}

int wpBlockIsEmpty() {
  // A missing end line stands for the start line. Column and line blocks are never reported as
  // empty, whatever their columns.
  return wpSelKind == WP_SEL_CHAR && wpSel.sl_start == (wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start) &&
         wpSel.sl_startCol == wpSel.sl_endCol;
}

void wpCmdDeleteBlock() {
  WpCursor& cu = dcur();
  const int row = cu.cu_row;
  const int ok = wpRangeResolve(WP_RANGE_TEXT, 0);
  // Done whether or not the range was accepted, and before the deletion, which may remove lines
  // that carry the flags.
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (ok && wpSelKind == WP_SEL_LINE) {
    msgError(WP_MSG_KIND_REFUSED);
  } else if (ok && wpSel.sl_start && !wpBlockIsEmpty()) {
    wpStatusMsg(msgGetText(WP_MSG_DELETING, nullptr));
    wpDeleteBufKind = wpSelKind;
    wpCtx.cx_busy |= 0x2;
    // The block is deleted only once it is safe in the deletion buffer.
    const int kept = wpBlockToBuffer(&wpDeleteBuf);
    wpCtx.cx_busy &= static_cast<uint16_t>(~0x2);
    if (kept && !wpCtx.cx_abort) {
      wpBlockDelete();
      wpCtx.cx_doc->dc_changed = WP_CHANGED;
    }
  }
  // Cleared only now, because the check before the deletion and the deletion itself both read it.
  wpCtx.cx_abort = 0;
  wpCursorSetRow(row);
  wpWinSync();
  wpCoreUp.redisplay(0, 0);
  wpShowModes();
  wpBlockClear();
}

// ---- hidden spans -----------------------------------------------------------------------------------

int wpHiddenSpanKeeps(const uint8_t* p) {
  // The ordinary line end is not among the kept codes: in a cut the first line loses its own end,
  // so that the last line's text can follow directly.
  return p[0] == TK_EOD || (p[0] == TK_CODE && (p[1] == C1_FONT || p[1] == C1_MARKER || p[1] == C1_ANCHOR)) ||
         (p[0] == TK_MARK && (p[2] == MK_DOCPOS || p[2] == MK_GRAPH));
}

// Blanks from the first 249 of F up to the line end or a 250 (which is
// blanked too when asked); the code the walk stopped at, or null.
static uint8_t* delHiddenFrom(WpLineNode* f, int blankOff, int stopAtEol) {
  int in = 0;
  uint8_t* stop = nullptr;
  std::vector<uint8_t*> blank;
  delEachCode(f, [&](DelCode c) {
    uint8_t* p = c.p();
    if (!in && p[0] != TK_HIDE_ON) return 1;
    in = 1;
    if (p[0] == TK_HIDE_OFF) {
      if (blankOff) blank.push_back(p);
      return stop = p, 0;
    }
    if (stopAtEol && (p[0] == TK_EOL || p[0] == TK_EOD)) return stop = p, 0;
    if (!wpHiddenSpanKeeps(p)) blank.push_back(p);
    return 1;
  });
  // The first call drops the record a mark refers to; the second blanks the codes that the first
  // refuses, such as the hidden-text and index halves.
  for (uint8_t* p : blank) wpBlockDeleteCode(p), wpCodeBlank(p);
  return stop;
}

static void delHiddenTo(WpLineNode* t) {
  std::vector<uint8_t*> blank;
  delEachCode(t, [&](DelCode c) {
    uint8_t* p = c.p();
    if (!wpHiddenSpanKeeps(p)) blank.push_back(p);
    // Runs from the start of the line through the first 250, which is blanked as well.
    return p[0] != TK_HIDE_OFF;
  });
  for (uint8_t* p : blank) wpBlockDeleteCode(p), wpCodeBlank(p);
}

void wpHiddenSpanCut(WpLineNode* f, WpLineNode* t) {
  WpDocRec* doc = wpCtx.cx_doc;
  delHiddenFrom(f, f == t, 0);
  if (t != f) {
    delHiddenTo(t);
    // Markers, anchors and position marks of the lines between move to F.
    std::vector<uint8_t> kept;
    for (WpLineNode* l = f->ln_next; l != t; l = l->ln_next) {
      if (!(l->ln_kind & LK_MARKER)) continue;
      delEachCode(l, [&](DelCode c) {
        const uint8_t* p = c.p();
        if ((p[0] == TK_CODE && (p[1] == C1_MARKER || p[1] == C1_ANCHOR)) || (p[0] == TK_MARK && p[2] == MK_DOCPOS)) {
          kept.insert(kept.end(), p, p + wpCodeLen(p));
          if (p[0] == TK_CODE && p[1] == C1_MARKER && p[2] < WP_MARK_SLOTS) wpMarkSlots[p[2]] = f;
          if (p[0] == TK_CODE && p[1] == C1_ANCHOR) {
            for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
              if (w->wr_anchor == l) w->wr_anchor = f;
            if (wpCtx.cx_winCopy.wr_anchor == l) wpCtx.cx_winCopy.wr_anchor = f;
          }
          if (p[0] == TK_MARK && doc->dc_posLine == l) doc->dc_posLine = f;
        }
        return 1;
      });
    }
    if (!kept.empty()) {
      // Appended before T's chunks are linked on, so the rescued codes stand between F's text and
      // T's.
      WpTextChunk* c = wpChunkAppend(f, static_cast<int>(kept.size()));
      if (c) std::memcpy(c->ck_text, kept.data(), kept.size());
      f->ln_kind |= LK_MARKER;
    }
    for (WpLineNode* l = f->ln_next; l != t; l = l->ln_next) {
      std::vector<uint8_t*> refs;
      delEachCode(l, [&](DelCode c) {
        if (c.p()[0] == TK_MARK) refs.push_back(c.p());
        return 1;
      });
      for (uint8_t* p : refs) wpBlockDeleteCode(p);
    }
    f->ln_kind |= static_cast<uint16_t>(t->ln_kind & LK_MARKER);
    WpTextChunk* last = f->ln_text;
    while (last && last->ck_next) last = last->ck_next;
    // T's chunks are linked on rather than copied, so T must give them up before it is deleted.
    // Otherwise two lines would hold the same chunks.
    if (last) last->ck_next = t->ln_text;
    else f->ln_text = t->ln_text;
    t->ln_text = nullptr;
    // Owners on T move to F.
    for (int i = 1; i < WP_MARK_SLOTS; ++i)
      if (wpMarkSlots[i] == t) wpMarkSlots[i] = f;
    for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
      if (w->wr_anchor == t) w->wr_anchor = f;
    if (wpCtx.cx_winCopy.wr_anchor == t) wpCtx.cx_winCopy.wr_anchor = f;
    if (doc->dc_posLine == t) doc->dc_posLine = f;
    // Named marks behind the end of the span survive on T's text, so their records must name F
    // before T goes.
    for (WpMarkRec* m = doc->dc_marks; m; m = m->mk_next)
      if (m->mk_line == t) m->mk_line = f;
    f->ln_flags = static_cast<uint16_t>((f->ln_flags & ~LN_PARA_END) | (t->ln_flags & LN_PARA_END));
    while (f->ln_next != t) wpNodeDelete(f->ln_next);
    wpNodeDelete(t);
    // If T did not end its paragraph, the lines after it now continue F's. They take F's format up
    // to and including the paragraph's last line.
    for (WpLineNode* l = f->ln_next; !(f->ln_flags & LN_PARA_END) && !(l->ln_kind & LK_HEAD); l = l->ln_next) {
      l->ln_fmt = f->ln_fmt;
      l->ln_flags |= LN_REFORMAT;
      if (l->ln_flags & LN_PARA_END) break;
    }
  }
  f->ln_flags |= LN_REFORMAT;
}

void wpHiddenSpanBlank(WpLineNode* f, WpLineNode* t) {
  // With two different lines the walk stops at F's line end, which must stay because F remains a
  // line of its own.
  uint8_t* stop = delHiddenFrom(f, f == t, t != f);
  if (t != f) {
    if (stop && *stop == TK_EOL) {
      for (WpTextChunk* c = f->ln_text; c; c = c->ck_next)
        if (stop >= c->ck_text && stop < c->ck_text + c->ck_len) {
          const uint8_t soft = TK_SOFT_END;
          wpChunkInsert(f, c, static_cast<int>(stop - c->ck_text), &soft, 1);
          break;
        }
    }
    delHiddenTo(t);
    for (WpLineNode* l = f->ln_next; l != t; l = l->ln_next) {
      l->ln_kind &= static_cast<uint16_t>(~LK_PAGE_ANY);
      l->ln_flags = static_cast<uint16_t>((l->ln_flags & ~(LN_PARA_FIRST | LN_PARA_END)) | LN_REFORMAT);
      std::vector<uint8_t*> blank;
      // Kept as chunk and offset, which is what wpChunkInsert takes; the insertion follows once
      // the other codes are blanked.
      std::vector<std::pair<WpTextChunk*, int>> ends;
      delEachCode(l, [&](DelCode c) {
        uint8_t* p = c.p();
        if (p[0] == TK_EOL) ends.emplace_back(c.chunk, c.off);
        else if (!((p[0] == TK_MARK && (p[2] == MK_GRAPH || p[2] == MK_DOCPOS)) ||
                   (p[0] == TK_CODE && (p[1] == C1_MARKER || p[1] == C1_ANCHOR))) && p[0] != TK_EOD)
          blank.push_back(p);
        return 1;
      });
      for (uint8_t* p : blank) wpBlockDeleteCode(p), wpCodeBlank(p);
      if (!ends.empty()) {  // a line has one line end
        const uint8_t soft = TK_SOFT_END;
        wpChunkInsert(l, ends.back().first, ends.back().second, &soft, 1);
      }
    }
    // F no longer ends a paragraph and T no longer begins one. With the flags cleared on the lines
    // between, the whole span reads as one paragraph.
    f->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
    t->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
    t->ln_flags |= LN_REFORMAT;
  }
  f->ln_flags |= LN_REFORMAT;
}
