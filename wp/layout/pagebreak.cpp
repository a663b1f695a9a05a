// Adding and removing hard page and section breaks at the cursor. After a
// change the pages are settled again from the line above (or renumbered,
// without pagination while editing) and the cursor comes back to its
// character through a marker.
#include "wp/layout/pagebreak.h"

#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"


// A keep-together code line that opens an area (241 249).
static int wpKeepStart(const WpLineNode* l) {
  if (!(l->ln_flags & LN_CODELINE)) return 0;
  const WpTextChunk* c = l->ln_text;
  // The code must stand at the very start of the line's first chunk. The length test comes first
  // because the code takes four bytes; a line with no chunk gives 0.
  return c && c->ck_len >= 4 && c->ck_text[0] == TK_CODE && c->ck_text[1] == C1_KEEP_ON;
}

// The walk steps back before it looks, so a break at line itself is not used. A break line whose
// data cannot be had is passed over and the search goes on upwards.
void wpPageMarkFrom(WpLineNode* line, uint8_t* data) {
  WpLineNode* p = line;
  const uint8_t* from = nullptr;
  while (wpLineStepBack(&p))
    if ((p->ln_kind & LK_PAGE_ANY) && (from = wpPageData(p))) break;
  if (!from) from = wpPageData(wpCtx.cx_doc->dc_head);
  if (from) std::memcpy(data, from, PB_SIZE);
  else std::memset(data, 0, PB_SIZE);
  memPutShort(data + PB_NOTE, 0);
  std::memset(data + PB_COUNTERS, 0, PB_SIZE - PB_COUNTERS);
  // Break data with page 4 gives 5 here; with no data found at all, the zeroed bytes give page 1.
  memPutShort(data + PB_PAGE, static_cast<int16_t>(memGetUShort(data + PB_PAGE) + 1));
}

WpLineNode* wpPageBreakNodeNew(const uint8_t* data, uint16_t kind) {
  WpLineNode* p = cur().cu_line;
  // Steps at least once, so p ends on the nearest line above the cursor that is no keep-together
  // start, and the new node linked after it comes before those starts. The top of the document
  // also gives null.
  do {
    if (!wpLineStepBack(&p)) return nullptr;
  } while (wpKeepStart(p));
  if (p->ln_kind & LK_PAGE_ANY) return nullptr;  // no break under another break
  if (p->ln_kind & LK_TABLE) wpTblLastCol(&p);
  WpLineNode* n = wpNodeNewAfter(p);
  if (!n) return nullptr;
  uint8_t* d = wpMarkChunkNew(n, PB_MARK_SIZE, MK_HEADER);
  // Without its data chunk the node is taken out again, so no empty break line stays in the list.
  if (!d) {
    wpNodeDelete(n);
    return nullptr;
  }
  std::memcpy(d, data, PB_SIZE);
  n->ln_fmt = p->ln_fmt;
  n->ln_right = p->ln_right;
  n->ln_kind |= kind;
  wpCtx.cx_doc->dc_optBits |= WP_OPT_PAGEBREAKS;
  return n;
}

// Settles the pages from a line again: pagination while editing, else renumbering.
static void wpBreaksSettle(WpLineNode* from, int renumber) {
  if (!wpAutoPaginate || renumber) wpRenumber(from, 0x8000);
  else wpCoreUp.paginate(from);
}

void wpAddPageBreak(int section) {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cur();
  WpDocRec* doc = cx.cx_doc;
  if (!doc || !cu.cu_line) return;
  const int row = cu.cu_row;
  // Past the keep-together start lines right above the cursor line.
  WpLineNode* p = cu.cu_line;
  // Set once a start line has been passed; p then stands on the first line above the whole run of
  // starts, not on the cursor line.
  int afterStarts = 0;
  for (;;) {
    WpLineNode* q = p;
    if (!wpLineStepBack(&q)) {
      msgError(section ? WP_MSG_SECT_AT_START : WP_MSG_PAGE_AT_START);
      return;
    }
    p = q;
    if (!wpKeepStart(p)) break;
    afterStarts = 1;
  }
  if (!afterStarts) {
    // Inside a keep-together area no break may go. Areas nest: an end line
    // passed going up closes an inner area, so its start line does not
    // count; a start line left open above the cursor does.
    const uint16_t kinds = wpAutoPaginate ? LK_PAGE_ANY : LK_PAGE_HARD;
    WpLineNode* q = cu.cu_line;
    // Going up past an end line, a start line and another start line, closed runs 1, 0, and the
    // second start is then refused as still open.
    int closed = 0;
    // The search ends at the first break above; soft breaks end it too while wpAutoPaginate is
    // set.
    while (wpLineStepBack(&q) && !(q->ln_kind & kinds)) {
      if (!(q->ln_flags & LN_CODELINE)) continue;
      if (!wpKeepStart(q)) {
        ++closed;
      } else if (closed) {
        --closed;
      } else {
        msgError(section ? WP_MSG_SECT_IN_KEEP : WP_MSG_PAGE_IN_KEEP);
        return;
      }
    }
    p = cu.cu_line;
  }
  WpLineNode* b = nullptr;
  int converted = 0, slot = 0;
  if (p->ln_kind & LK_PAGE_ANY) {
    uint8_t* d = wpPageData(p);
    if (p->ln_kind & LK_PAGE_SOFT) {
      p->ln_kind = static_cast<uint16_t>((p->ln_kind & ~LK_PAGE_SOFT) | LK_PAGE_HARD);
      doc->dc_optBits |= WP_OPT_PAGEBREAKS;
      // A soft break made hard stays where it is, so a plain page break needs no marker and no
      // renumbering, just a redraw of the rows down to the cursor. A section break goes on to get
      // its record.
      if (!section) {
        doc->dc_changed = WP_CHANGED;
        wpCoreUp.redisplayArea(cx.cx_winCopy.wr_top, cu.cu_row, cx.cx_winCopy.wr_left, cx.cx_winCopy.wr_right, 0);
        return;
      }
    } else if (!section || (d && (memGetUShort(d + PB_FLAGS) & PB_F_SECTION))) {
      msgError(WP_MSG_BREAK_THERE);
      return;
    }
    if (d && doc->dc_opts.op_paraNumRestart) std::memset(d + PB_COUNTERS, 0, PB_SIZE - PB_COUNTERS);
    converted = 1;
    b = p;
  } else {
    if (cu.cu_line->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) {
      int len = 0;
      const uint8_t* g = nullptr;
      for (WpTextChunk* c = cu.cu_line->ln_text; c && !g; c = c->ck_next)
        for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
          if (c->ck_text[i] == TK_MARK && c->ck_text[i + 2] == MK_GRAPH && i + c->ck_text[i + 1] + 5 <= c->ck_len) {
            // g points past the mark, length and type bytes: the graph number is at g, the line
            // index at g + 2. For the 9-byte reference the length byte is 4, and 4 + 5 just fits
            // the chunk.
            g = c->ck_text + i + 3;
            len = c->ck_text[i + 1];
            break;
          }
      // Index 1 is the graph's first line, where a break still goes above the whole graph; a
      // higher index would split it.
      if (g && len >= 4 && memGetUShort(g + 2) != 1) {
        msgError(WP_MSG_BREAK_IN_GRAPH);
        return;
      }
    }
    // Taken before the new line is linked in. From here each way out has to pass through
    // wpMarkRestore; a converted break leaves slot at 0 and skips it.
    slot = wpMarkSave();
    if (!slot) return;
    uint8_t data[PB_SIZE];
    wpPageMarkFrom(cu.cu_line, data);
    memPutShort(data + PB_FLAGS, section ? 0x0C : 0x08);
    b = wpPageBreakNodeNew(data, LK_PAGE_HARD);
    if (!b) {
      wpMarkRestore(slot);
      return;
    }
  }
  uint8_t* d = wpPageData(b);
  if (section) {
    // The break's data names the section in force here, whose record is the source for the new
    // one; record 1 stands in when that lookup fails.
    const WpSectRec* s = d ? wpSectGet(doc, memGetUShort(d + PB_SECT_INDEX)) : nullptr;
    if (!s) s = wpSectGet(doc, 1);
    const int index = s ? wpPageFmtAdd(s, doc) : 0;
    if (d && index) {
      memPutShort(d + PB_SECT_INDEX, static_cast<int16_t>(index));
      memPutShort(d + PB_FLAGS, 0x0C);
    }
  } else {
    ++cu.cu_pageNum;
  }
  // Settling starts one line above the break so that the break itself is covered.
  WpLineNode* from = b;
  if (!wpLineStepBack(&from)) from = cu.cu_line;
  wpBreaksSettle(from, converted);
  if (wpCursorUp()) wpCursorDown();
  doc->dc_changed = WP_CHANGED;
  wpCursorSetRow(row);
  if (slot) wpMarkRestore(slot);
  wpWinHScroll();
  wpCoreUp.redisplay(0, 0);
}

// A break next to the cursor that this removal may take.
static int wpBreakRemovable(WpLineNode* l, int section) {
  if (!(l->ln_kind & LK_PAGE_ANY)) return 0;
  // A soft break cannot be taken while pagination is on; with pagination off it counts as a page
  // break.
  if ((l->ln_kind & LK_PAGE_SOFT) && !(l->ln_kind & LK_PAGE_HARD) && wpAutoPaginate) return 0;
  const uint8_t* d = wpPageData(l);
  const int isSection = (l->ln_kind & LK_PAGE_HARD) && d && (memGetUShort(d + PB_FLAGS) & PB_F_SECTION);
  return isSection == (section != 0);
}

// The line above the cursor is tried before the one below, and one break at most is removed. The
// marker is saved before the list changes, and whatever names the break line is redirected before
// the node is deleted.
void wpDelPageBreak(int section) {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cur();
  WpDocRec* doc = cx.cx_doc;
  if (!doc || !cu.cu_line) return;
  WpLineNode* b = nullptr;
  int above = 0;
  {
    WpMaskScope masks;
    // Break lines may be among the hidden kinds; with their bits cleared the two steps below can
    // land on them.
    wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
    WpLineNode* p = cu.cu_line;
    if (wpLineStep(&p, 1) && wpBreakRemovable(p, section)) {
      b = p;
      above = 1;
    } else if (p = cu.cu_line; wpLineStep(&p, 0) && wpBreakRemovable(p, section)) {
      b = p;
    }
  }
  if (!b) {
    msgError(section ? WP_MSG_NO_SECT_BREAK : WP_MSG_NO_PAGE_BREAK);
    return;
  }
  const int slot = wpMarkSave();
  if (!slot) return;
  const int row = cu.cu_row;
  if (uint8_t* d = wpPageData(b)) {
    if (section) {
      // Has to come before the node is deleted, since the section index is read from the break's
      // own data.
      wpSectDrop(memGetUShort(d + PB_SECT_INDEX), doc);
      // The index and contents bits carried from this section end with it.
      WpLineNode* q = b;
      // Walks back from the removed break, clearing both bits. It stops at a break that has
      // neither, or after clearing a section break, since what lies above belongs to an earlier
      // section; reaching the top clears them in the head's data.
      for (;;) {
        if (!wpNodeStep(&q, 1)) {
          if (uint8_t* h = wpPageData(doc->dc_head))
            memPutShort(h + PB_FLAGS, static_cast<int16_t>(memGetUShort(h + PB_FLAGS) & ~(PB_F_INDEX | PB_F_TOC)));
          break;
        }
        uint8_t* e = (q->ln_kind & LK_PAGE_ANY) ? wpPageData(q) : nullptr;
        if (!e) continue;
        const int f = memGetUShort(e + PB_FLAGS);
        if (!(f & (PB_F_INDEX | PB_F_TOC))) break;
        memPutShort(e + PB_FLAGS, static_cast<int16_t>(f & ~(PB_F_INDEX | PB_F_TOC)));
        if (f & PB_F_SECTION) break;
      }
    }
  }
  // The frontier moves to the line before the break, and window anchors on it become null;
  // otherwise they would point at a deleted node.
  if (cx.cx_pageFrontier == b) cx.cx_pageFrontier = b->ln_prev;
  for (WpWinRec* w = cx.cx_wins; w; w = w->wr_next)
    if (w->wr_anchor == b) w->wr_anchor = nullptr;
  wpNodeDelete(b);
  if (wpAutoPaginate) wpCoreUp.paginate(cu.cu_line);
  else wpRenumber(cu.cu_line, 0x8000);
  cu.cu_pageLine = static_cast<uint16_t>(wpPageLineCount(cu.cu_line, 1));
  doc->dc_changed = WP_CHANGED;
  wpMarkRestore(slot);
  // Removing a break above the cursor moves its line up one row, but just when breaks are shown:
  // row 12 becomes 11, while a hidden break took no row.
  wpCursorSetRow(above && wpShowPageBreaks ? row - 1 : row);
  wpWinHScroll();
  wpCoreUp.redisplay(1, 0);
}
