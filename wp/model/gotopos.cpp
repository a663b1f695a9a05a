// The position movers of the goto helpers. They step with the vertical moves
// of the cursor, so the position words stay right on the way; page-break
// and table spacing lines are made visible to the steps only where a page's
// edge must be found, and the masks are put back on the way out.
#include "wp/model/gotopos.h"

#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

// One line up or down; 1 when the cursor line changed.
static int wpGotoStep(int down) {
  const WpLineNode* was = cur().cu_line;
  if (down) wpCursorDown();
  else wpCursorUp();
  return cur().cu_line != was;
}

static void wpPageLinesShown() {
  wpHideKinds = static_cast<uint16_t>(wpHideKinds & ~(LK_PAGE_ANY | LK_SPACING));
}

int wpPageTop() {
  WpCursor& cu = cur();
  if (!cu.cu_line || wpCtx.cx_abort) return 0;
  WpMaskScope masks;
  wpPageLinesShown();
  while (!(cu.cu_line->ln_kind & LK_PAGE_ANY))
    if (!wpGotoStep(0)) break;
  while (cu.cu_line->ln_kind & (LK_PAGE_ANY | LK_SPACING)) {
    cu.cu_tblCol = 0;
    if (!wpGotoStep(1)) break;
  }
  wpCursorLineStart();
  return 1;
}

int wpGotoLine(int n) {
  WpCursor& cu = cur();
  if (n <= 0 || !cu.cu_line || wpCtx.cx_abort) return 0;
  if (n < cu.cu_pageLine) wpPageTop();
  if (cu.cu_pageLine < n) {
    WpMaskScope masks;
    wpPageLinesShown();
    while (cu.cu_pageLine < n && !(cu.cu_line->ln_kind & LK_PAGE_ANY))
      if (!wpGotoStep(1)) break;
    if (cu.cu_pageLine > n || (cu.cu_line->ln_kind & LK_PAGE_ANY)) wpGotoStep(0);
  }
  while (cu.cu_line->ln_kind & LK_SPACING) {
    cu.cu_tblCol = 0;
    if (!wpGotoStep(0)) break;
    wpCursorLineStart();
  }
  return 1;
}

// The section in force at the cursor restarts its page numbers.
static int wpSectRestarts() {
  const WpSectRec* s = cur().cu_sect;
  return s && s->startPage != 0;
}

int wpGotoPageNum(int n, int stay) {
  WpCursor& cu = cur();
  if (n <= 0 || !cu.cu_line || wpCtx.cx_abort) return 0;
  const int first = cu.cu_sectNum;
  int sect = first;
  if (n < cu.cu_pageNum) {
    for (;;) {
      while (cu.cu_pageNum > n && cu.cu_sectNum == sect)
        if (!wpGotoStep(0)) break;
      if (cu.cu_sectNum == sect || stay || wpSectRestarts() || cu.cu_pageNum <= n) break;
      sect = cu.cu_sectNum;  // on in the section before
    }
    if (cu.cu_pageNum < n || cu.cu_sectNum != first) wpGotoStep(1);
  } else {
    for (;;) {
      while (cu.cu_pageNum < n && cu.cu_sectNum == sect)
        if (!wpGotoStep(1)) break;
      if (cu.cu_sectNum == sect || stay || wpSectRestarts() || cu.cu_pageNum >= n) break;
      sect = cu.cu_sectNum;
    }
    if (n < cu.cu_pageNum || cu.cu_sectNum != first) wpGotoStep(0);
  }
  return wpPageTop();
}

int wpGotoSection(int n) {
  WpCursor& cu = cur();
  if (n <= 0 || !cu.cu_line || wpCtx.cx_abort) return 0;
  if (cu.cu_sectNum >= n) {
    while (cu.cu_sectNum > n)
      if (!wpGotoStep(0)) break;
    wpGotoPageNum(1, 1);
    return 1;
  }
  while (cu.cu_sectNum != n)
    if (!wpGotoStep(1)) return 0;
  return 1;
}
