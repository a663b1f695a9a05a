// Pagination of the current document, page by page from a frontier break.
// A step loads the running numbers from the frontier's break data, walks the
// lines after it adding their heights in half lines, renumbers footnote
// references and paragraph numbers on the way, removes old soft breaks, and
// ends at a hard break, at the document's end or where the next unit no
// longer fits (there it places a soft break, honouring line groups, keep
// blocks and widow and orphan control). Lines of a table row are measured
// as one unit; their numbers are given in layout order when the row is done.
#include "wp/output/paginate.h"

#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/timer.h"
#include "supervisor/base/state.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/output/display.h"
#include "wp/output/paranum.h"

namespace {

enum : uint16_t { ST_NO_CLIMB = 0x0001, ST_RUNNING = WP_ST_RENUMBERING };
enum { LEVELS = WP_PARANUM_LEVELS };

// The running page state: one set, since one pagination runs at a time.
struct PagState {
  WpLineNode* cur;          // the line last reached
  int sectIndex;
  WpSectRec* sect;
  int cap;                  // half lines on a page
  int sectNum, page, flags;
  int note;
  uint8_t level;
  uint16_t c[LEVELS + 1];   // counters of levels 1..15
  int sepPending;           // the footnote separator is still to be paid on this page
  int groupHeld, group;
  int keepTop, keepDepth;
  WpLineNode* runStart;     // deferred run of a table row, or null
  int runNote;
  uint8_t runLevel;
  uint16_t runC[LEVELS + 1];
  WpLineNode* stop;         // the line whose page the caller waits for
  int result;
  int tblRow;               // table row pagination began in (0 none)
  int lines;                // lines counted since wpPaginate began
  int markSlot;             // cursor kept while a step re-flows lines
  WpDocRec* doc;            // the document the frontier belongs to
};
PagState pg;

WpDocRec* doc() { return wpCtx.cx_doc; }

// ---- reading lines ---------------------------------------------------------------------

int pbGet(const uint8_t* d, int off) { return d ? memGetUShort(d + off) : 0; }
void pbPut(uint8_t* d, int off, int v) {
  if (d) memPutShort(d + off, static_cast<int16_t>(v));
}

int isBreak(const WpLineNode* l) { return (l->ln_kind & LK_PAGE_ANY) != 0; }
int isHard(const WpLineNode* l) { return (l->ln_kind & LK_PAGE_HARD) != 0; }
int isKeep(const WpLineNode* l) { return (l->ln_flags & LN_CODELINE) != 0; }
int isGraphic(const WpLineNode* l) { return (l->ln_flags & LN_GRAPH) != 0; }
int isGroup(const WpLineNode* l) { return (l->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) != 0; }
int isTable(const WpLineNode* l) { return (l->ln_kind & LK_TABLE) != 0; }
int isSpacing(const WpLineNode* l) { return (l->ln_kind & LK_SPACING) != 0; }

// A keep marker line opens a block when its code is 241 249.
int keepOpens(const WpLineNode* l) {
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i))
      if (c->ck_text[i] == TK_CODE && i + 3 < c->ck_len) return c->ck_text[i + 1] == C1_KEEP_ON;
  return 0;
}

// The payload of the line's first 243 mark of a sub-type (its length in *len).
const uint8_t* markOf(const WpLineNode* l, int sub, int* len) {
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (p[0] == TK_MARK && i + p[1] + 5 <= c->ck_len && (sub < 0 || p[2] == sub)) {
        if (len) *len = p[1];
        return p + 3;
      }
    }
  return nullptr;
}
// The first two words of the line's graph mark (group id and line number, or
// the graphic's number); 0 when it has none.
int graphWords(const WpLineNode* l, int* w0, int* w1) {
  int len = 0;
  const uint8_t* p = markOf(l, MK_GRAPH, &len);
  if (!p || len < 4) return 0;
  *w0 = memGetUShort(p);
  *w1 = memGetUShort(p + 2);
  return 1;
}
int groupOf(const WpLineNode* l) {
  int g = 0, n = 0;
  return graphWords(l, &g, &n) ? g : -1;
}
int groupLineNo(const WpLineNode* l) {
  int g = 0, n = 0;
  return graphWords(l, &g, &n) ? n : 0;
}
// Height of a graphic line in half lines; -1 when its record is missing.
int graphicHeight(const WpLineNode* l) {
  int g = 0, n = 0;
  if (!graphWords(l, &g, &n)) return -1;
  const WpGraphRec* r = wpGraphFind(g);
  return r ? r->gr_height : -1;
}
int spacingOf(const WpLineNode* l) {
  const WpFmtRec* f = wpFmtGet(l->ln_fmt);
  return f ? f->fm_spacing : 2;
}
int bandKind(const WpLineNode* l) {
  WpTblHeader h;
  return wpTblHeaderGet(l, &h) ? h.th_band : -1;
}

// Half lines the footnotes of the line's references take at the page bottom.
int noteCost(const WpLineNode* l) {
  int cost = 0;
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* p = c->ck_text + i;
      if (p[0] == TK_MARK && p[2] == MK_NOTE && p[1] >= 6 && i + p[1] + 5 <= c->ck_len) cost += 2 * memGetUShort(p + 5);
    }
  return cost;
}
int firstNoteNum(const WpLineNode* l) {
  int len = 0;
  const uint8_t* p = markOf(l, MK_NOTE, &len);
  return p && len >= 2 ? memGetUShort(p) : -1;
}

int paraCounts(WpLineNode* l) {
  return (l->ln_kind & LK_PARANUM) && ((l->ln_flags & LN_PARA_FIRST) || wpParaNumCounts(l));
}

// ---- the table row heights ---------------------------------------------------------------

int tblNextFull(WpLineNode* line) {
  WpMaskScope masks;
  wpHideKinds &= static_cast<uint16_t>(~LK_SPACING);
  WpLineNode* p = line;
  if (!wpLineStep(&p, 0)) return 0;
  return !(isSpacing(p) && bandKind(p) == 1);
}
int tblLineHeight(WpLineNode* line) {
  if (isSpacing(line) && bandKind(line) != 1) return 0;
  const int s = spacingOf(line);
  if ((s & 1) && (s == 1 || (isSpacing(line) && tblNextFull(line)))) return 1;
  return 2;
}

// ---- the cursor while lines re-flow ---------------------------------------------------------

void pagReformat(WpLineNode* line) {
  if (!(line->ln_flags & LN_REFORMAT)) return;
  if (!(wpCtx.cx_state & ST_RUNNING) && !pg.markSlot) {
    pg.markSlot = wpMarkSave();
    if (!pg.markSlot) return;
  }
  wpReformatFrom(line);
}

// ---- renumbering one line -----------------------------------------------------------------

void renumberLine(WpLineNode* l, int* note, uint8_t* level, uint16_t* c, int* flags) {
  if (l->ln_flags & LN_HAS_NOTE) {
    int right = 0;
    if (wpNoteRenumberLine(l, note, &right)) *flags |= PAG_NOTES;
    pagReformat(l);
  }
  if (paraCounts(l)) {
    int noMark = 0;
    if (!wpParaNumLine(l, level, c, &noMark) && !noMark) *flags |= PAG_PARANUMS;
  }
}

// Takes back what the current line did to the running numbers, then steps
// back one line. 0 when there is none.
int pagBackLine() {
  WpLineNode* l = pg.cur;
  if (l->ln_flags & LN_HAS_NOTE) {
    const int n = firstNoteNum(l);
    if (n >= 0) pg.note = n;
  }
  if (paraCounts(l)) {
    int len = 0;
    const uint8_t* p = markOf(l, MK_PARANUM, &len);
    const int lv = p ? wpParaNumLevel(p, len) : 0;
    if (p && lv >= 1) {
      const int room = len >= PN_COUNTERS ? (len - PN_COUNTERS) / 2 : 0;
      const int stored = p[PN_ROOM] < room ? p[PN_ROOM] : room;
      for (int i = 1; i <= LEVELS; ++i) pg.c[i] = i <= stored ? memGetUShort(p + PN_COUNTERS + 2 * (i - 1)) : 0;
      if (pg.c[lv]) --pg.c[lv];
      pg.level = static_cast<uint8_t>(pg.c[lv] ? lv : lv - 1);
    }
  }
  WpLineNode* p = pg.cur;
  if (!wpLineStepBack(&p)) return 0;
  pg.cur = p;
  return 1;
}

// ---- the deferred run of a table row ----------------------------------------------------------

void runOpen(WpLineNode* col) {
  if (pg.runStart) return;
  pg.runStart = col;
  pg.runNote = pg.note;
  pg.runLevel = pg.level;
  std::memcpy(pg.runC, pg.c, sizeof pg.c);
}

void runFlush() {
  if (!pg.runStart) return;
  WpDocRec* d = doc();
  WpLineNode* p = pg.runStart;
  wpTblFirstCol(&p);
  int flags = 0;
  {
    WpMaskScope masks;
    wpHideKinds &= static_cast<uint16_t>(~LK_PAGE_ANY);
    WpLineNode* q = p;
    int first = 1;
    for (;;) {
      if (q == pg.cur || isBreak(q)) break;
      if (wpIsTextLine(q) || isTable(q)) {
        if (q->ln_flags & LN_HAS_NOTE) {
          int right = 0;
          wpNoteRenumberLine(q, &pg.runNote, &right);
          if (right && first) flags |= PAG_NOTES;
          first = 0;
          pagReformat(q);
        }
        if (paraCounts(q)) {
          int noMark = 0;
          if (!wpParaNumLine(q, &pg.runLevel, pg.runC, &noMark) && !noMark) flags |= PAG_PARANUMS;
        }
      }
      if (!wpLayoutNext(&q) || (q->ln_kind & LK_HEAD)) {
        q = nullptr;
        break;
      }
    }
    if (q && isBreak(q)) {
      uint8_t* b = wpPageData(q);
      const int bf = pbGet(b, PB_FLAGS);
      const int restart = d->dc_pageWordB;
      if (restart && ((bf & PB_F_SECTION) || restart == 1)) pg.runNote = 1;
      pbPut(b, PB_NOTE, pg.runNote);
      if ((bf & PB_F_SECTION) && d->dc_opts.op_paraNumRestart) {
        pg.runLevel = 0;
        std::memset(pg.runC, 0, sizeof pg.runC);
      }
      for (int i = 1; i <= LEVELS; ++i) pbPut(b, PB_COUNTERS + 2 * (i - 1), pg.runC[i]);
    }
  }
  pg.note = pg.runNote;
  pg.level = pg.runLevel;
  std::memcpy(pg.c, pg.runC, sizeof pg.c);
  if (pg.tblRow) pg.result |= flags;
  pg.runStart = nullptr;
}

// ---- loading the state from a break ----------------------------------------------------------

void stepInit(WpLineNode* f) {
  WpDocRec* d = doc();
  uint8_t* m = wpPageData(f);
  if (f == d->dc_head && m) {
    // The document's first page follows its section's start page.
    const int first = pbGet(m, PB_SECT_INDEX);
    const WpSectRec* s = wpSectGet(d, first > 0 ? first : 1);
    pbPut(m, PB_PAGE, s && s->startPage ? s->startPage : 1);
    pbPut(m, PB_SECT_NUM, d->dc_firstSect);
    if (!pbGet(m, PB_NOTE)) pbPut(m, PB_NOTE, 1);
  }
  pg.sectIndex = m ? pbGet(m, PB_SECT_INDEX) : 1;
  pg.sectNum = m ? pbGet(m, PB_SECT_NUM) : d->dc_firstSect;
  pg.flags = pbGet(m, PB_FLAGS) & ~(PB_F_SECTION | PB_F_UNSETTLED);
  pg.page = m ? pbGet(m, PB_PAGE) : 1;
  pg.note = m ? pbGet(m, PB_NOTE) : 1;
  pg.sect = wpSectGet(d, pg.sectIndex);
  if (!pg.sect) pg.sect = wpSectGet(d, 1);
  // A count never worked out is worked out here, as for a new section.
  if (pg.sect && !pg.sect->linesPerPage) wpSectLinesSet(pg.sect);
  const int lpp = pg.sect ? pg.sect->linesPerPage : 4;
  pg.cap = 2 * lpp;
  pg.level = 0;
  for (int i = 1; i <= LEVELS; ++i) {
    pg.c[i] = static_cast<uint16_t>(pbGet(m, PB_COUNTERS + 2 * (i - 1)));
    if (pg.c[i] && pg.level == i - 1) pg.level = static_cast<uint8_t>(i);
  }
  pg.c[0] = 0;
  pg.sepPending = d->dc_pageWordA == 1;
  pg.runStart = nullptr;
  pg.keepDepth = 0;
  pg.keepTop = 0;
  pg.groupHeld = 0;
  WpLineNode* n = f->ln_next;
  if (!(n->ln_kind & LK_HEAD)) {
    if (isGroup(n) && groupOf(n) >= 0) {
      pg.groupHeld = 1;
      pg.group = groupOf(n);
    }
    if (isKeep(n)) pg.keepTop = 1;
  }
}

// ---- placing a break ---------------------------------------------------------------------------

// Removes a soft break line; whatever pointed at it moves to the line before.
void dropBreak(WpLineNode* b) {
  WpEditCtx& cx = wpCtx;
  WpLineNode* keep = b->ln_prev;
  if (cx.cx_cur.cu_line == b) {
    cx.cx_cur.cu_line = (b->ln_next->ln_kind & LK_HEAD) ? keep : b->ln_next;
    cx.cx_cur.cu_pos = wpEmptyAt(WP_EMPTY_LINE);
    cx.cx_cur.cu_chunk = nullptr;
    cx.cx_cur.cu_bytesLeft = 0;
  }
  if (pg.stop == b) pg.stop = b->ln_next;
  if (cx.cx_pageFrontier == b) cx.cx_pageFrontier = keep;
  if (wpSel.sl_start == b) wpSel.sl_start = b->ln_next;
  if (wpSel.sl_end == b) wpSel.sl_end = keep;
  for (WpWinRec* w = cx.cx_wins; w; w = w->wr_next)
    if (w->wr_anchor == b) w->wr_anchor = nullptr;
  wpNodeDelete(b);
}

// A soft break after the line before the current one; 1 when one was made.
int insertBreak() {
  WpDocRec* d = doc();
  if (!pagBackLine()) {
    if (!wpCtx.cx_abort) pg.cur = d->dc_head;
    return 0;
  }
  if (isBreak(pg.cur)) return 0;
  WpLineNode* at = pg.cur;
  if (isTable(at)) wpTblLastCol(&at);
  WpLineNode* n = wpNodeNewAfter(at);
  if (!n) return 0;
  uint8_t* b = wpMarkChunkNew(n, PB_MARK_SIZE, MK_HEADER);
  if (!b) {
    wpNodeDelete(n);
    return 0;
  }
  n->ln_fmt = at->ln_fmt;
  n->ln_right = at->ln_right;
  n->ln_kind = LK_PAGE_SOFT;
  pbPut(b, PB_SECT_INDEX, pg.sectIndex);
  pbPut(b, PB_SECT_NUM, pg.sectNum);
  pbPut(b, PB_FLAGS, pg.flags);
  pbPut(b, PB_PAGE, ++pg.page);
  if (d->dc_pageWordB == 1) pg.note = 1;
  pbPut(b, PB_NOTE, pg.note);
  for (int i = 1; i <= LEVELS; ++i) pbPut(b, PB_COUNTERS + 2 * (i - 1), pg.c[i]);
  pg.cur = n;
  return 1;
}

// Widow and orphan control for the line that did not fit, then the break.
void widowOrphan() {
  WpLineNode* L = pg.cur;
  const int n = doc()->dc_keepLines;
  int carry = 0;
  if (pg.sect && n - 1 > 0 && !(L->ln_flags & LN_PARA_FIRST)) {
    // Lines of the paragraph after L, up to n - 1.
    int k = n - 1;
    for (WpLineNode* p = L; k > 0 && !(p->ln_flags & LN_PARA_END);) {
      WpLineNode* q = p;
      if (!wpLineStepFwd(&q) || isGraphic(q) || isGroup(q) || isHard(q)) break;
      p = q;
      if (!(q->ln_kind & LK_PAGE_SOFT)) --k;
    }
    // Carry k lines before L with it.
    WpLineNode* at = L;
    int steps = 0;
    while (steps < k) {
      WpLineNode* q = at;
      if (!wpLineStepBack(&q)) break;
      if (isKeep(q) || isGraphic(q) || isGroup(q)) break;
      at = q;
      ++steps;
      ++carry;
      if ((q->ln_flags & LN_PARA_FIRST) || isBreak(q)) break;
    }
    if (isBreak(at)) carry = 0, steps = 0, at = L;
    // Orphans: fewer than n lines of the paragraph left behind go too.
    if (steps == k) {
      int count = 0;
      WpLineNode* p = at;
      while (count < n && !(p->ln_flags & LN_PARA_FIRST)) {
        WpLineNode* q = p;
        if (!wpLineStepBack(&q) || isKeep(q) || isGraphic(q) || isGroup(q) || isBreak(q)) break;
        p = q;
        ++count;
      }
      if (count < n) {
        carry += count;
        at = p;
      }
    }
    // The page keeps a text line, or nothing is carried.
    if (carry) {
      WpLineNode* q = at;
      for (;;) {
        if (isBreak(q) || (q != at && wpIsTextLine(q))) {
          if (isBreak(q)) carry = 0;
          break;
        }
        if (!wpLineStepBack(&q)) {
          carry = 0;
          break;
        }
      }
    }
    for (int i = 0; i < carry && pagBackLine(); ++i) {}
  }
  if (!wpCtx.cx_abort) insertBreak();
}

}  // namespace

// ---- the step -------------------------------------------------------------------------------

int wpPaginateStep() {
  WpEditCtx& cx = wpCtx;
  WpDocRec* d = doc();
  if (!d || !cx.cx_pageFrontier || (pg.doc && pg.doc != d)) {
    // Nothing owed, or owed for a document that is no longer current.
    cx.cx_pagePending = 0;
    cx.cx_pageFrontier = nullptr;
    return 0;
  }
  const uint16_t state = cx.cx_state;
  cx.cx_state |= ST_NO_CLIMB;
  int16_t pending = cx.cx_pagePending;
  cx.cx_pagePending = 0;
  WpLineNode* const from = cx.cx_pageFrontier;
  stepInit(from);
  pg.cur = from;
  int used = 0, h = 1, s = 2, lastFmt = -1, ret = 1;
  int ended = 0;
  for (;;) {
    if (cx.cx_abort) break;
    WpLineNode* l = pg.cur;
    if (!wpLineStepFwd(&l)) {
      if (cx.cx_abort) break;
      // a. The end of the document.
      runFlush();
      pending = 0;
      cx.cx_pageFrontier = nullptr;
      ret = 0;
      ended = 1;
      break;
    }
    pg.cur = l;
    // b. A table row's numbers once the row is passed.
    if (pg.runStart && wpTblRow(l) != wpTblRow(pg.runStart) && wpIsTextLine(l)) runFlush();
    // c. A line group ends.
    if (pg.groupHeld && !(isGroup(l) && groupOf(l) == pg.group)) pg.groupHeld = 0;
    // d. Keep markers.
    if (isKeep(l)) {
      if (keepOpens(l)) {
        ++pg.keepDepth;
      } else {
        if (pg.keepDepth > 0) --pg.keepDepth;
        if (!pg.keepDepth) pg.keepTop = 0;
      }
      continue;
    }
    int passedStop = 0;
    if (isGraphic(l)) {
      // e. A graphic's height, or nothing without its record.
      const int gh = graphicHeight(l);
      if (gh < 0) continue;
      h = gh;
      lastFmt = -1;
      if (l == pg.stop) passedStop = 1;
    } else if (isBreak(l)) {
      // f. Page breaks: soft ones go, a hard one ends the page.
      uint8_t* b = wpPageData(l);
      if (!(pbGet(b, PB_FLAGS) & PB_F_UNSETTLED) && b) {
        cx.cx_pageSettledSect = static_cast<uint16_t>(pbGet(b, PB_SECT_NUM));
        cx.cx_pageSettledPage = static_cast<uint16_t>(pbGet(b, PB_PAGE));
      }
      if (!isHard(l)) {
        if (!pagBackLine()) pg.cur = d->dc_head;
        dropBreak(l);
        continue;
      }
      int bf = pbGet(b, PB_FLAGS) & ~PB_F_UNSETTLED;
      pbPut(b, PB_FLAGS, bf);
      const int newSect = (bf & PB_F_SECTION) != 0;
      if (newSect) {
        ++pg.sectNum;
        pg.sectIndex = pbGet(b, PB_SECT_INDEX);
        pg.flags = bf & ~PB_F_SECTION;
        pg.sect = wpSectGet(d, pg.sectIndex);
        if (d->dc_opts.op_paraNumRestart) {
          pg.level = 0;
          std::memset(pg.c, 0, sizeof pg.c);
        }
        if (pg.sect && pg.sect->startPage) pg.page = pg.sect->startPage - 1;
        else if (d->dc_pageWordA == 2) pg.page = 0;
      } else {
        pbPut(b, PB_SECT_INDEX, pg.sectIndex);
        pbPut(b, PB_FLAGS, pg.flags);
      }
      pbPut(b, PB_SECT_NUM, pg.sectNum);
      pbPut(b, PB_PAGE, ++pg.page);
      if (d->dc_pageWordB == 1 || (d->dc_pageWordB == 2 && newSect)) pg.note = 1;
      pbPut(b, PB_NOTE, pg.note);
      for (int i = 1; i <= LEVELS; ++i) pbPut(b, PB_COUNTERS + 2 * (i - 1), pg.c[i]);
      cx.cx_pageSettledSect = static_cast<uint16_t>(pg.sectNum);
      cx.cx_pageSettledPage = static_cast<uint16_t>(pg.page);
      if (pg.runStart) runFlush();
      cx.cx_pageFrontier = l;
      ended = 1;
      break;
    } else {
      // g. Any other line.
      ++pg.lines;
      if (!isTable(l)) {
        renumberLine(l, &pg.note, &pg.level, pg.c, &pg.result);
        l = pg.cur;
      }
      pagReformat(l);
      if (isTable(l)) {
        WpLineNode* p = l;
        wpTblFirstCol(&p);
        while (isSpacing(p) && bandKind(p) == 0) {
          WpLineNode* q = p;
          if (!wpTblNextCol(&q)) break;
          p = q;
        }
        l = pg.cur = p;
      }
      if (l->ln_fmt != lastFmt && !isSpacing(l)) {
        s = spacingOf(l);
        h = s <= 1 ? 1 : 2;
        lastFmt = l->ln_fmt;
      }
      if ((s & 1) && isSpacing(l) && tblNextFull(l)) h = 1;
      for (WpLineNode* col = l;;) {
        if (col == pg.stop) passedStop = 1;
        if (isTable(col) && h == 1 && tblLineHeight(col) == 2) h = 2;
        if (isTable(col) && ((col->ln_flags & LN_HAS_NOTE) || (col->ln_kind & LK_PARANUM))) runOpen(col);
        if ((col->ln_flags & LN_HAS_NOTE) && d->dc_pageWordA == 1) {
          if (pg.sepPending) {
            h += 2;
            pg.sepPending = 0;
          }
          h += noteCost(col);
          lastFmt = -1;
        }
        pg.cur = col;
        if (!isTable(col)) break;
        WpLineNode* q = col;
        if (!wpTblNextCol(&q)) break;
        col = q;
      }
      l = pg.cur;
    }
    // h. Does it fit?
    if (used + h > pg.cap && !pg.groupHeld && !pg.keepTop && used != 0) {
      // 4. Place the break.
      const PagState before = pg;
      if ((isGraphic(l) || isGroup(l)) && pg.keepDepth == 0) {
        if (isGraphic(l)) {
          insertBreak();
        } else {
          const int g = groupOf(l);
          for (;;) {
            if (groupLineNo(pg.cur) == 1) {
              insertBreak();
              break;
            }
            WpLineNode* q = pg.cur;
            if (!wpLineStepBack(&q) || !(isGroup(q) && groupOf(q) == g)) {
              // A group without its line 1: the break goes before its
              // first line on this page.
              insertBreak();
              break;
            }
            if (!pagBackLine()) break;
          }
        }
      } else if (pg.keepDepth > 0) {
        int depth = pg.keepDepth;
        while (depth > 0 && pagBackLine()) {
          if (isKeep(pg.cur)) depth += keepOpens(pg.cur) ? -1 : 1;
        }
        pg.keepDepth = 0;
        insertBreak();
      } else {
        widowOrphan();
      }
      if (cx.cx_abort) break;
      if (pg.cur == from || !isBreak(pg.cur)) {
        // Nothing placed: the unit stays on this page, so the step always
        // moves on.
        pg = before;
        used += h;
        continue;
      }
      if (pg.runStart) runFlush();
      cx.cx_pageFrontier = pg.cur;
      ended = 1;
      break;
    }
    if (!(isSpacing(l) && wpTblSpacingTop(l))) used += h;
    if (!isGraphic(l) && !isTable(l) && s > 2) used += s - 2;
    if (passedStop) {
      pg.stop = nullptr;
      ret = 2;
    }
  }
  (void)ended;
  if (pg.markSlot) {
    wpMarkRestore(pg.markSlot);
    pg.markSlot = 0;
  }
  cx.cx_state = state;
  cx.cx_pagePending = pending;
  return ret;
}

// ---- where a run starts ---------------------------------------------------------------------

namespace {

void findStart(WpLineNode* line) {
  WpEditCtx& cx = wpCtx;
  WpDocRec* d = doc();
  WpLineNode* p = line;
  int bounds = 0;
  for (;;) {
    WpLineNode* q = p;
    if (!wpLineStepBack(&q)) {
      // Off the start (or stopped): the head line; pagination stays owed.
      cx.cx_pageFrontier = d->dc_head;
      if (cx.cx_abort) cx.cx_pagePending = 1;
      return;
    }
    if (p->ln_flags & LN_PARA_FIRST) ++bounds;
    if (q->ln_flags & LN_PARA_END) ++bounds;
    p = q;
    if (isBreak(p)) break;
    if (!isKeep(p) && !isGraphic(p)) --pg.lines;
  }
  if (isHard(p) || d->dc_keepLines < 2 || bounds > 1) {
    cx.cx_pageFrontier = p;
    return;
  }
  pg.result |= PAG_EARLIER;
  for (;;) {
    WpLineNode* q = p;
    if (!wpLineStepBack(&q)) {
      cx.cx_pageFrontier = d->dc_head;
      if (cx.cx_abort) cx.cx_pagePending = 1;
      return;
    }
    p = q;
    if (isBreak(p)) break;
  }
  cx.cx_pageFrontier = p;
}

int workRows() {
  const int rows = ScreenLayout[LAY_LAST_ROW] - ScreenLayout[LAY_FIRST_ROW] + 1;
  return rows > 0 ? rows : 20;
}

// wpPaginate with the line whose page the caller waits for.
int paginateStop(WpLineNode* start, WpLineNode* stop) {
  WpEditCtx& cx = wpCtx;
  WpDocRec* d = doc();
  if (!d || !start) return 0;
  pg.doc = d;
  pg.tblRow = wpTblRow(start);
  pg.result = 0;
  pg.lines = 0;
  cx.cx_pageFrontier = nullptr;
  cx.cx_pagePending = wpAutoPaginate;
  const int rows = workRows();
  int32_t t0 = 0;
  timerStart(&t0);
  pg.stop = stop;
  findStart(start);
  int shown = 0;
  for (;;) {
    if (!shown && timerElapsed(&t0) > 200) {
      shown = 1;
      wpStatusMsg(msgGetText(WP_MSG_PAGINATING, nullptr));
    }
    const int r = wpPaginateStep();
    if (r == 0 || (wpAutoPaginate && pg.lines > rows) || cx.cx_abort) break;
  }
  if (cx.cx_cur.cu_line) {
    cx.cx_cur.cu_pageLine = static_cast<uint16_t>(wpPageLineCount(cx.cx_cur.cu_line, 1));
    wpStatusPosition();
  }
  if (shown) wpShowModes();
  pg.tblRow = 0;
  return pg.result;
}

}  // namespace

int wpPaginate(WpLineNode* start) { return paginateStop(start, wpCtx.cx_cur.cu_line); }

void wpPaginateAll(int repaint) {
  WpEditCtx& cx = wpCtx;
  WpDocRec* d = doc();
  if (!d) return;
  const int slot = wpMarkSave();
  if (!slot) return;
  const int row = cx.cx_cur.cu_row;
  const uint16_t state = cx.cx_state;
  cx.cx_state |= ST_RUNNING;
  WpLineNode* first = d->dc_head->ln_next;
  if (!(first->ln_kind & LK_HEAD)) wpPaginate(first);
  wpCursorSetRow(row);
  wpMarkRestore(slot);
  if (repaint) wpRedisplayFull();
  cx.cx_state = state;
}

void wpPaginatePending() {
  WpEditCtx& cx = wpCtx;
  if (!cx.cx_pagePending) return;
  wpStatusMsg(msgGetText(WP_MSG_PAGINATING, nullptr));
  while (cx.cx_pagePending && !cx.cx_abort && wpPaginateStep()) {}
  wpShowModes();
}

void wpPaginateUntil(WpLineNode* line) {
  WpEditCtx& cx = wpCtx;
  if (!cx.cx_pagePending) return;
  wpStatusMsg(msgGetText(WP_MSG_PAGINATING, nullptr));
  pg.stop = line;
  while (cx.cx_pagePending && !cx.cx_abort) {
    const int r = wpPaginateStep();
    if (r == 0 || r == 2 || !pg.stop) break;
  }
  wpShowModes();
}

void wpPaginateTo(WpLineNode* start, WpLineNode* line) {
  paginateStop(start, line);
  if (pg.stop) wpPaginateUntil(line);
}

void wpPaginateReset() { pg = PagState{}; }
