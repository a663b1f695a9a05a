// Generated areas: writing an area at the document's end, and finding,
// checking and removing one before it is generated again.
// What a reader must not get wrong: removal releases what the removed lines
// refer to (named marks, hidden-text side lists) and never leaves the
// document without a last line ending in 239.
#include "wp/output/genarea.h"

#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/output/gen.h"
#include "wp/output/index.h"
#include "wp/output/paginate.h"

namespace {

// The head counts as a break line, so an area that begins at the very start of the document is
// found too. Callers also test ln_text before they read the page word.
int isBreakLine(const WpLineNode* l) { return (l->ln_kind & (LK_HEAD | LK_PAGE_ANY)) != 0; }

// The first 239 of a line, or null.
uint8_t* findCode(WpLineNode* line, int code) {
  // Steps by whole codes, so a data byte inside a longer code that happens to equal the one sought
  // is not taken for it.
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == code) return c->ck_text + i;
  return nullptr;
}

void toTopRow() { cur().cu_row = wpCtx.cx_winCopy.wr_top; }

// 0 means outside a table; callers therefore test a && a == b, or two plain lines would look like
// one table.
int tableRow(const WpLineNode* l) { return (l->ln_kind & LK_TABLE) ? wpTblNumber(const_cast<WpLineNode*>(l)) : 0; }

}  // namespace

int wpGenAreaStart(WpLineNode** out, const GenLineTpl* tpl, int font, int kind, int noteNum) {
  WpDocRec* doc = wpCtx.cx_doc;
  const WpCursor& cu = cur();
  const WpSectRec* from = cu.cu_sect ? cu.cu_sect : wpSectGet(doc, cu.cu_sectIndex);
  if (!from) return 0;
  const int sect = wpPageFmtAdd(from, doc);
  if (!sect) return 0;
  GenLineTpl t = *tpl;
  t.kind = LK_PAGE_HARD;
  t.fmt = 0;
  t.font = static_cast<uint8_t>(font);
  WpLineNode* line = wpGenLineNew(out, &t);
  if (!line) {
    // From here on each failure gives back the section record added above, so a failed start
    // leaves none behind.
    wpSectDrop(sect, doc);
    return 0;
  }
  uint8_t* d = wpMarkChunkNew(line, PB_MARK_SIZE, MK_HEADER);
  // wpGenLineNew moved *out to the new line; it must step back before the node is deleted, or the
  // caller would go on inserting after a freed line.
  if (!d) {
    *out = line->ln_prev;
    wpNodeDelete(line);
    wpSectDrop(sect, doc);
    return 0;
  }
  const WpSectRec* f = doc->dc_sects[sect];
  // The section's own start page wins, then 1 when dc_pageWordA is 2, else the page after the
  // cursor's: with neither set and the cursor on page 7, the area starts at 8.
  const int page = f->startPage ? f->startPage : doc->dc_pageWordA == 2 ? 1 : cu.cu_pageNum + 1;
  memPutShort(d + PB_SECT_INDEX, sect);
  memPutShort(d + PB_SECT_NUM, cu.cu_sectNum + 1);
  memPutShort(d + PB_FLAGS, kind | PB_F_SECTION | PB_F_UNSETTLED);
  memPutShort(d + PB_PAGE, page);
  memPutShort(d + PB_NOTE, noteNum);
  doc->dc_optBits |= (kind == PB_F_INDEX ? WP_OPT_GEN_INDEX : WP_OPT_GEN_TOC) | WP_OPT_PAGEBREAKS;
  return 1;
}

WpLineNode* wpGenLastText() {
  WpDocRec* doc = wpCtx.cx_doc;
  WpLineNode* last = doc->dc_head->ln_prev;
  // The lines form a ring through the head, so a head found here means that no other line exists.
  if (last->ln_kind & LK_HEAD) return nullptr;
  if (!wpIsTextLine(last) && !wpLayoutPrev(&last)) return nullptr;
  return (last->ln_kind & LK_HEAD) ? nullptr : last;
}

int wpGenAppendArea(int kind, int (*writer)(WpLineNode** out), int memMsg) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpCursor& cu = cur();
  WpLineNode* text = wpGenLastText();
  uint8_t* eod = text ? findCode(text, TK_EOD) : nullptr;
  // An index can be appended without a text line that ends in 239; the contents cannot, and stop
  // before anything is changed.
  if (kind == PB_F_TOC && !eod) {
    msgError(memMsg);
    return 0;
  }
  if (eod) *eod = TK_EOL;
  if (text) text->ln_flags |= LN_PARA_END;
  WpLineNode* end = doc->dc_head->ln_prev;
  int ok = 0;
  // On success end is the new last line, and the writer starts from the line before it, so what it
  // inserts stays ahead of the 239. On failure the old 239 is put back.
  if (!wpGenBreakLine(&end)) {
    if (eod) *eod = TK_EOD;
    msgError(memMsg);
  } else {
    WpLineNode* out = end->ln_prev;
    ok = writer(&out);
    if (!ok && !wpCtx.cx_abort) msgError(memMsg);
    if (text) {
      cu.cu_line = text;
      wpPosRecount();
      text->ln_flags |= LN_REFORMAT;
      wpReformatAtCursor(0);
      // Renumbering by hand is needed only while automatic pagination is off.
      if (!wpAutoPaginate) wpRenumber(text, 0x8000);
      WpLineNode* was = cu.cu_line;
      wpCursorDown();
      // A cursor that could not move down goes to the document's start instead.
      if (cu.cu_line == was) wpCursorDocStart();
    } else {
      wpCursorDocStart();
    }
    doc->dc_changed = WP_CHANGED;
  }
  toTopRow();
  if (cu.cu_line->ln_flags & LN_REFORMAT) wpReformatAtCursor(0);
  return ok;
}

int wpGenAreaCheck(WpLineNode* start, int kind) {
  int bits = 0;
  WpLineNode* head = wpCtx.cx_doc->dc_head;
  if (!(start->ln_kind & LK_HEAD)) {
    // The lines on both sides of the break carry the same table number only when the table runs
    // across the area's start.
    const int a = tableRow(start->ln_prev), b = tableRow(start->ln_next);
    if (a && a == b) bits |= 0x2;
  }
  int idx = 0, hid = 0, toc = 0, keep = 0;
  WpLineNode* lastIn = start;
  for (WpLineNode* l = start->ln_next; l != head; l = l->ln_next) {
    if ((l->ln_flags & LN_GRAPH) || (l->ln_kind & LK_SPACING)) continue;
    // A break of the same kind belongs to the area; the first one without the kind bit ends it,
    // and the table test is repeated at that edge.
    if (isBreakLine(l) && l->ln_text && !(wpPageWord(l, PB_FLAGS) & kind)) {
      const int a = tableRow(lastIn), b = tableRow(l->ln_next == head ? l : l->ln_next);
      if (a && a == b) bits |= 0x2;
      break;
    }
    lastIn = l;
    // Only lines flagged as holding codes, or of these kinds, are searched for pairs.
    if (!(l->ln_flags & LN_CODELINE) && !(l->ln_kind & (LK_TOC | LK_INDEX | LK_HIDDEN))) continue;
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
        const uint8_t* p = c->ck_text + i;
        int* count = nullptr;
        int open = 0;
        if (p[0] == TK_MARK && p[2] == MK_INDEX) count = &idx, open = 1;
        else if (p[0] == TK_IDX_END) count = &idx;
        else if (p[0] == TK_HIDE_ON) count = &hid, open = 1;
        else if (p[0] == TK_HIDE_OFF) count = &hid;
        else if (p[0] == TK_CODE && p[1] == C1_TOC_ON) count = &toc, open = 1;
        else if (p[0] == TK_CODE && p[1] == C1_TOC_OFF) count = &toc;
        else if (p[0] == TK_CODE && p[1] == C1_KEEP_ON) count = &keep, open = 1;
        else if (p[0] == TK_CODE && p[1] == C1_KEEP_OFF) count = &keep;
        if (!count) continue;
        if (open) {
          ++*count;
        } else if (--*count < 0) {
          // A closing code with nothing open belongs to a pair begun before the area. The scan
          // stops at once, so an "off, on" sequence is caught although its total would be 0.
          return bits | 0x1;
        }
      }
  }
  // A count left above 0 is a pair opened inside the area and not closed there.
  if (idx || hid || toc || keep) bits |= 0x1;
  return bits;
}

int wpGenAreaRemove(int kind) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpCursor& cu = cur();
  WpLineNode* head = doc->dc_head;
  msgInfof("%s", msgGetText(kind == PB_F_INDEX ? WP_MSG_INDEX_LOOK : WP_MSG_TOC_LOOK, nullptr));
  WpLineNode* start = nullptr;
  // Starts at the head itself and tests for it only after stepping on, which makes exactly one
  // turn of the ring.
  for (WpLineNode* l = head;;) {
    if (isBreakLine(l) && l->ln_text && (wpPageWord(l, PB_FLAGS) & kind)) {
      start = l;
      break;
    }
    l = l->ln_next;
    if (l == head) break;
  }
  if (!start) {
    // The flag without an area: nothing to remove.
    doc->dc_optBits &= static_cast<uint16_t>(~(kind == PB_F_INDEX ? WP_OPT_GEN_INDEX : WP_OPT_GEN_TOC));
    wpCursorDocStart();
    return !wpCtx.cx_abort;
  }
  const int check = wpGenAreaCheck(start, kind);
  if (check) {
    // With both bits set (3), the pair message is the one shown.
    msgError(check & 0x1 ? WP_MSG_AREA_PAIR : WP_MSG_AREA_TABLE);
    return 0;
  }
  WpLineNode* renumberFrom = nullptr;
  WpLineNode* before = nullptr;
  if (!(start->ln_kind & LK_HEAD)) {
    WpLineNode* u = start;
    if (wpLayoutPrev(&u) && !(u->ln_kind & LK_HEAD)) {
      renumberFrom = u;
      u->ln_flags |= LN_PARA_END;
    }
    before = start->ln_prev;
  }
  WpLineNode* first = start;
  if (wpLineStepFwd(&first)) {
    // The cursor goes into the area before the question, so the screen shows what is to be
    // removed.
    cu.cu_line = first;
    wpPosRecount();
  }
  toTopRow();
  wpWinSyncRepaint();
  wpStatusLine();
  const int answer = askMsg(kind == PB_F_INDEX ? WP_MSG_INDEX_REPLACE : WP_MSG_TOC_REPLACE);
  if (answer != 1) return 0;
  doc->dc_changed = WP_CHANGED;
  msgInfof("%s", msgGetText(kind == PB_F_INDEX ? WP_MSG_INDEX_REMOVING : WP_MSG_TOC_REMOVING, nullptr));
  int result = 1;
  uint32_t winMask = 0;
  WpLineNode* following = nullptr;
  // The second condition lets the loop begin when the area starts at the head; the breaks below
  // end it.
  for (WpLineNode* l = start; l != head || l == start;) {
    // Taken before l is deleted, and before a new last line can be inserted after l.
    WpLineNode* next = l->ln_next;
    if (l != start && isBreakLine(l) && l->ln_text && !(wpPageWord(l, PB_FLAGS) & kind)) {
      following = l;
      break;
    }
    const int atEnd = next == head;
    if (atEnd) {
      // The area ends the document: the line before it becomes the last.
      if (before && wpIsTextLine(before) && !(before->ln_kind & LK_TABLE)) {
        result = wpGenJoinLine(before);
      } else {
        WpLineNode* last = l;
        // The new last line goes in behind l, while l is still linked; next already points at the
        // head, so the loop ends without visiting it.
        result = wpGenBreakLine(&last);
      }
    }
    if (l->ln_flags & (LN_HAS_MARKREC | LN_HAS_HIDREF)) {
      for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
        for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
          const uint8_t* p = c->ck_text + i;
          // A mark takes p[1] + 5 bytes and must lie wholly in its chunk: at offset 10 with p[1] =
          // 4 it ends at 19, so a chunk of 18 bytes skips it.
          if (p[0] != TK_MARK || i + p[1] + 5 > c->ck_len) continue;
          if (p[2] == MK_NAMED && p[1] >= 4) {
            if (WpMarkRec* m = wpMarkRecById(memGetULong(p + 3))) wpMarkRecDrop(m);
          } else if (p[2] == MK_HIDREF && p[1] >= 2) {
            const int n = memGetShort(p + 3);
            if (n > 0 && n < doc->dc_sideCount) wpSideListDrop(n);
          }
        }
    }
    if (l->ln_kind & LK_HEAD) {
      // The head stays, as the ring hangs on it; it only loses the kind bit, so it is not found as
      // an area again.
      if (uint8_t* d = wpPageData(l)) memPutShort(d + PB_FLAGS, PB_F_SECTION);
    } else {
      for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
        if (w->wr_doc == doc && w->wr_anchor == l && w->wr_number > 0 && w->wr_number <= 32)
          winMask |= 1u << (w->wr_number - 1);
      // Pointers to the line are cleared before wpNodeDelete, so none is left on a freed node.
      if (doc->dc_posLine == l) doc->dc_posLine = nullptr;
      for (WpLineNode*& slot : wpMarkSlots)
        if (slot == l) slot = nullptr;
      wpNodeDelete(l);
    }
    if (atEnd || next == start) break;
    l = next;
  }
  if (following) {
    WpLineNode* u = following;
    if (wpLayoutNext(&u) && !(u->ln_kind & LK_HEAD)) {
      u->ln_flags |= LN_PARA_FIRST;
      // Numbering starts at the line before the area if there is one, else at the line that
      // follows it.
      if (!renumberFrom) renumberFrom = u;
    }
  }
  doc->dc_optBits &= static_cast<uint16_t>(~(kind == PB_F_INDEX ? WP_OPT_GEN_INDEX : WP_OPT_GEN_TOC));
  // The cursor was placed inside the area, so it must leave the deleted lines before anything
  // below uses it.
  wpCursorDocStart();
  if (renumberFrom) {
    if (!wpAutoPaginate) wpRenumber(renumberFrom, 0x8000);
    else wpPaginate(renumberFrom);
  }
  // Windows that remembered a removed line now remember the cursor's.
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if (w->wr_number > 0 && w->wr_number <= 32 && (winMask & (1u << (w->wr_number - 1))))
      wpWinAnchorSet(w->wr_number, cu.cu_line);
  // Breaking off here still returns 0 and stops the generation, although the lines are already
  // gone.
  if (wpCtx.cx_abort) {
    msgError(WP_MSG_BROKE_OFF);
    return 0;
  }
  // 0 when the closing 239 could not be written, which stops the generation as well.
  return result;
}

void wpGenProgress(GenProgress* progress, int sect, int page) {
  if (sect == progress->sect && page == progress->page) return;
  progress->sect = sect;
  progress->page = page;
  msgInfof(progress->format, sect, page);
}
