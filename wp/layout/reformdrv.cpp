// The reformat driver: after an edit it re-flows the flagged lines of the
// paragraph around the cursor, line after line, puts the cursor back on the
// character it stood on (through a cursor marker, which travels with the
// text) and repaints the rows that changed. A whole document is re-flowed
// the same way with every line taken.
#include <cstdint>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/timer.h"
#include "platform/scr.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/layout/tblreform.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"


enum { WP_PARANUM_LEVELS = 15, WP_PAGES_PER_SECTION = 2 };

enum : uint16_t {
  ST_NO_CLIMB = 0x0001,
  ST_RENUMBERING = WP_ST_RENUMBERING,
  ST_ALL = 0x0010,
  ST_RENUMBER = 0x0020,
  ST_REPAINT_DOWN = 0x0040,
  ST_WHOLE_DOC = 0x0084,
};

static int wpClampRow(int row) {
  const WpWinRec& w = wpCtx.cx_winCopy;
  if (row < w.wr_top) return w.wr_top;
  if (row > w.wr_bottom) return w.wr_bottom;
  return row;
}

// The long-pass wait message: written once after 200 hundredths. A pass
// checks after every line. While the lines go by quickly the monotonic clock
// is read only every few checks (the gap doubles, up to 32, each time a read
// finds it still on the same millisecond, and drops back to every check when
// it has moved on), so slow lines are timed one by one as before. The pass is
// timed on the monotonic clock alone: a pass starts for every paragraph an
// edit touched, and the time of day costs more to read.
struct WpWaitMsg {
  uint64_t begin = 0, mono = 0;
  int shown = 0;
  unsigned gap = 1, left = 1;
  int number;
  explicit WpWaitMsg(int n) : number(n) { begin = mono = sysClock.monoMs(); }
  void check() {
    if (shown || --left) return;
    const uint64_t now = sysClock.monoMs();
    if (now == mono) {
      if (gap < 32) gap *= 2;
      left = gap;
      return;
    }
    gap = left = 1;
    mono = now;
    if (now - begin <= 2000) return;
    shown = 1;
    wpUp.statusMsg(msgGetText(number, nullptr));
  }
  void done() const {
    if (shown) wpUp.showModes();
  }
};

void wpMarkReturn(int slot) {
  WpLineNode* line = cur().cu_line;
  uint8_t* at = wpMarkFind(line, C1_MARKER, slot, 1);
  wpCursorToPtr(at);
  wpChunkPack(line);
  wpMarkSlots[slot] = nullptr;
}

// Set while wpReflowFlagged has the flagged paragraphs re-flowed one after
// the other: it keeps the cursor in its own marker and only needs to know
// where each pass began, so a pass outside a table leaves the cursor at the
// start of its first line instead of taking and returning a marker of its own.
static int rfdPassOnly;

void wpReformatAtCursor(int repaint) {
  WpEditCtx& cx = wpCtx;
  WpCursor& cu = cur();
  if (cx.cx_state & WP_ST_HOLD) return;
  if (cu.cu_line && ((cu.cu_line->ln_flags & LN_REFORMAT) || (cx.cx_state & ST_ALL)) && !cx.cx_abort) {
    WpWaitMsg wait(WP_MSG_REFORMATTING);
    WpMaskScope masks;
    wpHideFlags = WP_HIDE_FLAGS_START;
    wpHideKinds = WP_HIDE_KINDS_START;
    wpIndentPos = 0;
    const int passOnly = rfdPassOnly && !(cu.cu_line->ln_kind & LK_TABLE);
    rfdPassOnly = 0;  // not for passes this one starts
    int slot = passOnly ? -1 : wpMarkSave();
    if (slot) {
      const int leftCol = cu.cu_leftCol;
      const int tblCol = wpTblColNum(cu.cu_line);
      // Up to the paragraph's first flagged line.
      if (!(cx.cx_state & ST_NO_CLIMB)) {
        WpLineNode* from = cu.cu_line;
        const int inTable = (from->ln_kind & LK_TABLE) != 0;
        while (cu.cu_line->ln_flags & LN_REFORMAT) {
          const WpCursor keep = cu;
          if (!wpCursorUp()) break;
          if (inTable && !wpTblSameCell(cu.cu_line, keep.cu_line)) {
            // a cell's paragraph starts in its cell: the step up left it
            wpPosRestore(&keep);
            break;
          }
        }
        if (cu.cu_line != from && !(cu.cu_line->ln_flags & LN_REFORMAT) && (cu.cu_line->ln_flags & LN_PARA_END) &&
            !(cx.cx_state & ST_ALL))
          wpCursorDown();
      }
      WpLineNode* l = cu.cu_line;
      if (l->ln_flags & LN_INDENTED) {
        if (!(l->ln_flags & LN_REFORMAT) || (cx.cx_state & ST_NO_CLIMB)) wpIndentPos = l->ln_left;
        else l->ln_flags &= static_cast<uint16_t>(~LN_INDENTED);
      }
      l->ln_flags |= LN_REFORMAT;
      WpLineNode* firstLine = l;
      const int firstRowRaw = cu.cu_row;
      const uint16_t pageLine = cu.cu_pageLine;
      const int firstRow = wpClampRow(cu.cu_row);
      // Line after line while flagged (every line under ST_ALL).
      for (;;) {
        l = cu.cu_line;
        const int table = (l->ln_kind & LK_TABLE) != 0;
        if (cx.cx_abort ||
            (!(l->ln_flags & LN_REFORMAT) && !(cx.cx_state & ST_ALL) && (!table || !wpTblRowFlagged()))) {
          wpCursorUp();
          break;
        }
        wait.check();
        if (table) {
          wpTblReformat(wpTblColNum(l));
        } else {
          if (l->ln_flags & LN_HAS_INDENTTAB) wpParaFlag(l);
          wpReformat(&cu.cu_line);
          if (cu.cu_line->ln_flags & LN_PARA_END) wpIndentPos = 0;
        }
        wpCursorLineStart();
        if (!wpCursorDown()) break;
      }
      const int lastRow = wpClampRow(cu.cu_row);
      cu.cu_line = firstLine;
      cu.cu_row = static_cast<int16_t>(firstRowRaw);
      cu.cu_pageLine = pageLine;
      wpCursorLineStart();
      const WpWinRec& w = cx.cx_winCopy;
      int first = firstRow, last = lastRow;
      const int firstInTable = (firstLine->ln_kind & LK_TABLE) != 0;
      // Pagination while editing, or renumbering without it.
      if (wpAutoPaginate) {
        const uint16_t keep = cx.cx_state;
        const uint16_t pageBefore = cu.cu_pageNum;
        cx.cx_state |= ST_RENUMBERING;
        const int r = wpCoreUp.paginate(firstLine);
        if ((r & 0x4) || firstInTable) first = w.wr_top;
        if (cu.cu_pageNum != pageBefore && wpShowPageBreaks) {
          // A break came or went above the line: its row moves with it.
          wpCursorSetRow(cu.cu_row + (cu.cu_pageNum > pageBefore ? 1 : -1));
          first = w.wr_top;
        }
        last = w.wr_bottom;
        cx.cx_state = keep;
      } else if (cx.cx_state & ST_RENUMBER) {
        uint16_t keep = cx.cx_state;
        cx.cx_state |= ST_RENUMBERING;
        if (wpRenumber(firstLine, 5)) {
          // a number shown on the lines below changed
          if (firstInTable) first = w.wr_top;
          last = w.wr_bottom;
        }
        cx.cx_state = keep;
      }
      // Back to the marker, which moved with its character; in a table from
      // the cursor's column. A pass alone stays at its first line.
      WpLineNode* target = passOnly ? nullptr : wpMarkSlots[slot];
      const int row = cu.cu_row;
      if (firstInTable && tblCol) {
        WpLineNode* p = cu.cu_line;
        if (wpTblGotoCol(&p, tblCol) && p != cu.cu_line) {
          cu.cu_line = p;
          wpCursorLineStart();
        }
      }
      while (target && cu.cu_line != target && wpCursorDown()) {}
      if (passOnly) {
        if (cu.cu_line != firstLine) {
          cu.cu_line = firstLine;
          wpCursorLineStart();
        }
      } else if (target && cu.cu_line == target) {
        wpMarkReturn(slot);
      } else {
        wpMarkRestore(slot);
        wpCursorSetRow(row);
      }
      const int hScrolled = wpWinHScroll();
      if (wpTblColChanged()) first = w.wr_top;  // the table shows another column
      wpRulerStale = static_cast<int16_t>(wpRulerStale || cu.cu_leftCol != leftCol || hScrolled);
      if (repaint) {
        if (cx.cx_spacingDelta || (cx.cx_state & ST_REPAINT_DOWN)) last = w.wr_bottom;
        if (cu.cu_leftCol != leftCol) first = w.wr_top, last = w.wr_bottom;
        if (cu.cu_row > w.wr_bottom) {
          // The text grew past the window's bottom: the area scrolls up by
          // the overshoot, and what was painted moves up with it.
          const int over = cu.cu_row - w.wr_bottom;
          const CellRect area{w.wr_top, w.wr_left, w.wr_bottom, w.wr_right};
          if (over <= w.wr_bottom - w.wr_top) scrScrollUp(over, &area, w.wr_attrText);
          cu.cu_row = w.wr_bottom;
          first = first - over < w.wr_top ? w.wr_top : first - over;
          last = w.wr_bottom;
        }
        if (cu.cu_row < w.wr_top || cu.cu_row > w.wr_bottom || first > w.wr_bottom) {
          wpCursorSetRow(cu.cu_row < w.wr_top ? w.wr_top : w.wr_bottom);
          first = w.wr_top, last = w.wr_bottom;
        }
        if (first < w.wr_top) first = w.wr_top;
        if (last > w.wr_bottom) last = w.wr_bottom;
        if (first <= last) wpCoreUp.redisplayArea(first, last, w.wr_left, w.wr_right, 0);
      }
    }
    wait.done();
  }
  cx.cx_state &= static_cast<uint16_t>(~(ST_ALL | ST_RENUMBER | ST_REPAINT_DOWN));
  cx.cx_spacingDelta = 0;
}

void wpRepaintAll() {
  WpEditCtx& cx = wpCtx;
  if (cx.cx_zoomed || !cx.cx_doc) return;
  WpWinRec* current = cx.cx_win;
  if (current) {
    // The other windows, each made current in turn; the cursor block and
    // the current window come back unchanged.
    *current = cx.cx_winCopy;
    const WpCursor saved = cx.cx_cur;
    WpDocRec* doc = cx.cx_doc;
    int others = 0;
    for (WpWinRec* w = cx.cx_wins; w; w = w->wr_next) {
      if (w == current) continue;
      wpWinLoad(w);
      wpCoreUp.noteCacheClear();  // the footnote-area memory is the window's
      wpCoreUp.redisplay(1, 1);
      *w = cx.cx_winCopy;
      others = 1;
    }
    if (others) {
      wpCoreUp.noteCacheClear();
      cx.cx_win = current;
      cx.cx_winCopy = *current;
      cx.cx_doc = doc;
      wpPosRestore(&saved);
      cx.cx_cur.cu_cwStale = 1;
    }
  }
  // The current window with its frame: a service that had the whole screen
  // (the editor, the calculator, a shell) leaves its own rows behind.
  wpCoreUp.redisplay(1, 1);
  wpWinSyncShow();
  // The status line shares its row with the description line: drawn after
  // it, as the editing loop does, it keeps the row.
  msgDescLineDraw();
  wpUp.statusLine();
  wpRepaintAfterProc = 0;
}

void wpDocReformat(uint16_t flagsMask, uint16_t kindMask) {
  WpEditCtx& cx = wpCtx;
  if (!cx.cx_doc) return;
  int slot = wpMarkSave();
  if (!slot) return;
  const int16_t paginate = wpAutoPaginate;
  const uint16_t state = cx.cx_state;
  wpAutoPaginate = 0;
  cx.cx_state |= ST_WHOLE_DOC;
  if (!flagsMask && !kindMask) {
    wpCursorDocStart();
    cx.cx_state |= ST_ALL;
    wpReformatAtCursor(0);
  } else {
    WpLineNode* head = cx.cx_doc->dc_head;
    for (WpLineNode* p = head->ln_next; p != head; p = p->ln_next)
      if ((p->ln_flags & (flagsMask | LN_REFORMAT)) || (p->ln_kind & kindMask)) p->ln_flags |= LN_REFORMAT;
    wpCursorDocStart();
    int inTable = 0;
    while (!cx.cx_abort && wpCursorDownReformat(0)) {
      WpCursor& cu = cur();
      const int table = (cu.cu_line->ln_kind & LK_TABLE) != 0;
      if (table && !inTable) {
        // A table is walked from its first column: the cursor's steps go
        // down one column after the other.
        WpLineNode* p = cu.cu_line;
        if (wpTblFirstCol(&p) && p != cu.cu_line) {
          cu.cu_line = p;
          wpCursorLineStart();
          cu.cu_tblCol = 1;
        }
        wpWinHScroll();
      }
      inTable = table;
    }
    wpReformatAtCursor(0);
  }
  cx.cx_doc->dc_changed = WP_CHANGED;
  cx.cx_state = state;
  wpAutoPaginate = paginate;
  if (paginate) wpFileUp.paginateAll();
  else wpRenumber(cx.cx_doc->dc_head->ln_next, 0x8000);
  wpMarkRestore(slot);
}

// ---- renumbering -------------------------------------------------------------------------

int wpNoteRenumberLine(WpLineNode* line, int* number, int* firstRight) {
  int changed = 0, first = 1;
  *firstRight = 0;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      uint8_t* p = c->ck_text + i;
      if (p[0] != TK_MARK || p[2] != MK_NOTE || p[1] < 2 || i + p[1] + 5 > c->ck_len) continue;
      int shown = memGetUShort(p + 3);
      if (first) *firstRight = shown == *number;
      first = 0;
      if (shown != *number) {
        if (wpNoteNumWidth(shown) != wpNoteNumWidth(*number)) line->ln_flags |= LN_REFORMAT;
        memPutShort(p + 3, static_cast<int16_t>(*number));
        changed = 1;
      }
      ++*number;
    }
  return changed;
}

int wpRenumber(WpLineNode* line, int what) {
  WpEditCtx& cx = wpCtx;
  WpDocRec* doc = cx.cx_doc;
  if (!doc || !line) return 0;
  int slot = 0;
  if (!(cx.cx_state & ST_RENUMBERING)) {
    slot = wpMarkSave();
    if (!slot) return 0;
  }
  const uint16_t state = cx.cx_state;
  cx.cx_state |= ST_RENUMBERING;
  if (what & 0x8000) what |= 0xF;
  if (what & 0x5) what |= 0x5;
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
  WpWaitMsg wait(WP_MSG_RENUMBERING);
  const int forced = what & 0x8000;

  // Back to the page break the running numbers start from.
  WpLineNode* head = doc->dc_head;
  WpLineNode* from = line == head ? head : line->ln_prev;
  while (from != head && !((from->ln_kind & LK_PAGE_ANY) && wpPageData(from))) {
    from = from->ln_prev;
    wait.check();
  }
  uint8_t* m = wpPageData(from);
  if (from == head && m) {
    // The document's first section: the one the header mark names (a
    // section break that came to stand first handed its section over).
    const int first = memGetUShort(m + PB_SECT_INDEX);
    const WpSectRec* s = wpSectGet(doc, first > 0 ? first : 1);
    memPutShort(m + PB_PAGE, static_cast<int16_t>(s && s->startPage ? s->startPage : 1));
    memPutShort(m + PB_SECT_NUM, doc->dc_firstSect);
  }
  int sectIndex = m ? memGetUShort(m + PB_SECT_INDEX) : 1;
  int sectNum = m ? memGetUShort(m + PB_SECT_NUM) : doc->dc_firstSect;
  int flags = m ? memGetUShort(m + PB_FLAGS) : 0;
  int page = m ? memGetUShort(m + PB_PAGE) : 1;
  int note = m ? memGetUShort(m + PB_NOTE) : 1;
  if (note < 1) note = 1;
  uint16_t counters[WP_PARANUM_LEVELS + 1] = {};
  uint8_t level = 0;
  for (int i = 1; m && i <= WP_PARANUM_LEVELS; ++i) {
    counters[i] = memGetUShort(m + PB_COUNTERS + 2 * (i - 1));
    if (!counters[i]) break;
    level = static_cast<uint8_t>(i);
  }
  (void)flags;
  if (!(doc->dc_optBits & WP_OPT_PARANUM)) what &= ~0x4;
  const int restartNotes = doc->dc_pageWordB;
  int armed = from == head || wpCoreUp.paraNumCounts(line);
  int noteRestarted = 0, breaks = 0, result = 0;

  // In layout order: a table cell by cell across its rows, page breaks visited.
  for (WpLineNode* q = from; (what & 0xF) && !cx.cx_abort && wpLayoutNext(&q) && q != head;) {
    wait.check();
    const int isBreak = (q->ln_kind & LK_PAGE_ANY) != 0;
    if (q->ln_flags & LN_REFORMAT) {
      if (isBreak) q->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
      else wpReformatFrom(q);
    }
    if (!isBreak) {
      if (q->ln_flags & LN_PARA_FIRST) armed = 1;
      if (!wpIsTextLine(q)) continue;
      if ((what & 0x4) && (q->ln_kind & LK_PARANUM) && armed) {
        int noMark = 0;
        if (!wpCoreUp.paraNumLine(q, &level, counters, &noMark) && !noMark) result = 1;
        armed = 0;
      }
      if ((what & 0x1) && (q->ln_flags & LN_HAS_NOTE)) {
        int right = 0;
        if (wpNoteRenumberLine(q, &note, &right)) result = 1;
        if (q->ln_flags & LN_REFORMAT) wpReformatFrom(q);
        if (right && noteRestarted && breaks > 1 && !forced) what &= ~0x1;
      }
      continue;
    }
    uint8_t* b = wpPageData(q);
    if (!b) continue;
    ++breaks;
    if ((q->ln_kind & LK_TABLE) || (q->ln_next->ln_kind & LK_TABLE)) armed = 1;
    const int bFlags = memGetUShort(b + PB_FLAGS);
    const int newSect = bFlags & PB_F_SECTION;
    int sectMoved = 0;  // the break was counted in another section before
    if (!newSect) {
      sectMoved = memGetUShort(b + PB_SECT_NUM) != sectNum || memGetUShort(b + PB_SECT_INDEX) != sectIndex;
      memPutShort(b + PB_SECT_NUM, static_cast<int16_t>(sectNum));
      memPutShort(b + PB_SECT_INDEX, static_cast<int16_t>(sectIndex));
    } else {
      if (doc->dc_opts.op_paraNumRestart) {
        for (uint16_t& c : counters) c = 0;
        level = 0;
        armed = 1;
      }
      if (what & 0x8) {
        if (memGetUShort(b + PB_SECT_NUM) == sectNum + 1 && !forced) what &= ~0x8;
        memPutShort(b + PB_SECT_NUM, static_cast<int16_t>(sectNum + 1));
      }
      sectNum = memGetUShort(b + PB_SECT_NUM);
      sectIndex = memGetUShort(b + PB_SECT_INDEX);
      const WpSectRec* s = sectIndex > 0 && sectIndex < doc->dc_sectCount ? doc->dc_sects[sectIndex] : nullptr;
      if (s && s->startPage) page = s->startPage - 1;
      else if (doc->dc_pageWordA == WP_PAGES_PER_SECTION) page = 0;  // every section counts from 1
    }
    if (what & 0x2) {
      if (memGetUShort(b + PB_PAGE) == page + 1 && !sectMoved && !forced) what &= ~0x2;
      else memPutShort(b + PB_PAGE, static_cast<int16_t>(page + 1));
    }
    page = memGetUShort(b + PB_PAGE);
    if ((restartNotes && newSect) || restartNotes == 1) {
      note = 1;
      noteRestarted = 1;
    }
    if (what & 0x1) {
      if (memGetUShort(b + PB_NOTE) == note && !doc->dc_notes && !forced) what &= ~0x1;
      else memPutShort(b + PB_NOTE, static_cast<int16_t>(note));
    }
    if (what & 0x4)
      for (int i = 1; i <= WP_PARANUM_LEVELS; ++i)
        if (memGetUShort(b + PB_COUNTERS + 2 * (i - 1)) != counters[i])
          memPutShort(b + PB_COUNTERS + 2 * (i - 1), static_cast<int16_t>(counters[i]));
  }
  cx.cx_state = state;
  if (slot) wpMarkRestore(slot);
  wait.done();
  return result;
}

void wpReflowFlagged() {
  WpCursor& cu = wpCtx.cx_cur;
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  const int slot = wpMarkSave();
  if (!slot) return;
  const int row = cu.cu_row;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head && !wpCtx.cx_abort; l = l->ln_next) {
    if (!(l->ln_flags & LN_REFORMAT) || !wpIsTextLine(l)) continue;
    cu.cu_line = l;
    wpCursorLineStart();  // the page words are not counted again: the marker gives them back
    rfdPassOnly = 1;
    wpCoreUp.reformatAtCursor(0);
    rfdPassOnly = 0;
    l = cu.cu_line;
  }
  wpMarkRestore(slot);
  cu.cu_row = static_cast<int16_t>(row);
}
