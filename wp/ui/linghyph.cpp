// Hyphenation around the reformatter: the language set-up that every caller
// runs before a reformat with hyphenation, the hyphenation sub-operation of
// the linguistics command (one reformat of a line range with hyphenation on),
// and the line search inside a table row.
// What a reader must not get wrong: the sub-operation puts the hyphenation
// switch, the engines it had to start and the range end's line flag back as
// they were, on every path.
#include <cstring>

#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/cursor.h"
#include "wp/ui/ling.h"
#include "wp/edit/range.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"

// Returns 1 when the hyphenation engine is ready in the document's language, and 0 without an
// engine or document or when a switch fails.
int wpLingSetLanguage() {
  LingState& ls = lingState;
  WpDocRec* d = wpCtx.cx_doc;
  if (!ls.hyReady || !d) return 0;
  const int lang = d->dc_lingWordA;
  if (ls.hyLanguage && lang == ls.language && lang == ls.hyLanguage) return 1;
  if (!wpLingCalls.setLanguage(lang)) return 0;
  // Tested after setLanguage: if the hyphenation language now agrees, the costlier hyOpen is not
  // needed.
  if (ls.language == ls.hyLanguage) return 1;
  const int r = wpLingCalls.hyOpen(&wpSpellRequested, &d->dc_lingWordA);
  if (r) {
    wpLingError(r, 0);
    return 0;
  }
  return 1;
}

// Does nothing while hyphenation is off, so callers need not check the switch.
void wpLingFollowDocument() {
  if (wpCtx.cx_hyphenate && !wpLingSetLanguage()) msgError(WP_MSG_LING_LANG_FAILED);
}

void wpHyphenateCmd() {
  WpCursor& cu = wpCtx.cx_cur;
  wpSelKind = WP_SEL_LINE;
  // Remembered so that a speller started during this command is shut down again, while one that
  // was already running stays.
  const int spellBefore = lingState.spellReady != 0;
  const int16_t keepSwitch = wpCtx.cx_hyphenate;
  wpCtx.cx_hyphenate = 1;
  if (cmdCursor) ++cmdCursor;
  // Each return below goes through this. The hyphenation engine is closed only if the switch was
  // off before; otherwise it stays in use.
  auto restoreEngines = [&] {
    wpCtx.cx_hyphenate = keepSwitch;
    if (!wpCtx.cx_hyphenate) {
      wpLingCalls.hyClose();
      wpLingCalls.hyTerm();
      if (lingState.spellReady && !spellBefore) {
        wpLingCalls.scClose();
        wpLingCalls.scTerm();
        wpSpell.dictDoc = nullptr;
      }
    }
  };
  if (!wpRangeResolve(WP_RANGE_LINES, 0)) {
    wpSelectionReset();
    wpWinSyncShow();
    return restoreEngines();
  }
  // A failed start needs no return of its own, because wpLingSetLanguage then finds hyReady unset
  // and returns 0.
  if (!lingState.hyReady && !wpLingCalls.hyInit()) wpLingInitError(WP_MSG_LING_HY_START);
  if (!wpLingSetLanguage()) return restoreEngines();
  if (wpSelKind != WP_SEL_LINE) {
    msgError(WP_MSG_KIND_REFUSED);
    wpSelectionReset();
    wpWinSyncShow();
    return restoreEngines();
  }
  WpLineNode* start = wpSel.sl_start;
  WpLineNode* end = wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start;
  const int row = cu.cu_row;
  const int first = wpMarkSave();
  if (!first) return restoreEngines();
  int second = 0;
  // If the range stops inside a paragraph, its last line is flagged as a paragraph end for the
  // time of the reformat, to hold the reformat to the range. The second mark finds that place
  // again afterwards.
  if (!(end->ln_flags & LN_PARA_END)) {
    cu.cu_line = end;
    wpPosRecount();
    wpCursorLineEnd();
    second = wpMarkSave();
    if (!second) {
      wpMarkRestore(first);
      wpCursorSetRow(row);
      wpSelectionReset();
      wpWinSyncRedraw();
      return restoreEngines();
    }
    end->ln_flags |= LN_PARA_END;
  }
  const int startIsTable = (start->ln_kind & LK_TABLE) != 0;
  WpLineNode* line = start;
  for (;;) {
    if (wpCtx.cx_abort) break;
    // The loop only flags lines; the single reformat starts from the first line once the last has
    // been flagged.
    line->ln_flags |= LN_REFORMAT;
    if (line == end) {
      cu.cu_line = start;
      wpPosRecount();
      wpSel.sl_noFlag = wpSel.sl_targetTyped = 0;
      wpCoreUp.reformatAtCursor(0);
      if (second) {
        wpMarkRestore(second);
        WpLineNode* at = cu.cu_line;
        at->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
        // The line after the range is reformatted too, with the caller's own hyphenation switch,
        // since its paragraph was cut by the temporary flag.
        if (wpLineStep(&at, 0) && !wpCtx.cx_abort) {
          cu.cu_line = at;
          at->ln_flags |= LN_REFORMAT;
          wpPosRecount();
          wpCtx.cx_hyphenate = keepSwitch;
          wpCoreUp.reformatAtCursor(0);
        }
      }
      break;
    }
    // A table met on the way is stepped through with wpNodeStep; a range that begins in a table
    // uses wpLineStep throughout.
    const int stepped = (!startIsTable && (line->ln_kind & LK_TABLE)) ? wpNodeStep(&line, 0) : wpLineStep(&line, 0);
    if (!stepped) break;
  }
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
  wpMarkRestore(first);
  wpCursorSetRow(row);
  wpSelectionReset();
  wpWinSyncRedraw();
  restoreEngines();
}

// ---- the line search inside a table row --------------------------------------------------------
static int wpTblRowKey(const WpLineNode* line) {
  // Joins table number and row so that equal rows of different tables differ: table 3, row 5 gives
  // 3 * 65536 + 5 = 196613. Zero means no table row.
  const int row = wpTblRow(line);
  return row ? (wpTblNumber(line) << 16) | row : 0;
}

// Returns 1 with the cursor on the first line of the row that has a mask bit set. Otherwise it
// returns 0 after moving the cursor out of the row, down or up as asked.
int wpTblFindFlaggedLine(int mask, int down, int fromRowStart, int useFirstWord) {
  WpCursor& cu = wpCtx.cx_cur;
  const int rowKey = wpTblRowKey(cu.cu_line);
  if (rowKey) {
    WpLineNode* line = cu.cu_line;
    if (fromRowStart) {
      WpLineNode* back = line;
      while (back->ln_prev && wpTblRowKey(back->ln_prev) == rowKey && !(back->ln_prev->ln_kind & LK_HEAD))
        back = back->ln_prev;
      line = back;
      while (wpTblRowKey(cu.cu_line) == rowKey && wpCursorUp()) {
      }
      // The upward walk overshoots by one line unless the text begins with this row, so one step
      // down is needed.
      if (wpTblRowKey(cu.cu_line) != rowKey) wpCursorDown();
    }
    WpLineNode* found = nullptr;
    for (;;) {
      const uint16_t word = useFirstWord ? line->ln_flags : line->ln_kind;
      if (word & mask) {
        found = line;
        break;
      }
      WpLineNode* next = line;
      if (!wpNodeFwdVisible(&next) || wpTblRowKey(next) != rowKey) break;
      line = next;
    }
    if (found) {
      // The column is set before the walk down, so that the cursor descends in the column of the
      // found line.
      cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(found));
      WpLineNode* col = cu.cu_line;
      if (wpTblGotoCol(&col, cu.cu_tblCol)) cu.cu_line = col;
      wpCursorLineStart();
      wpWinHScroll();
      while (cu.cu_line != found && wpTblRowKey(cu.cu_line) == rowKey && wpCursorDown()) {
      }
      wpTblColChanged();
      return 1;
    }
  }
  while (wpTblRowKey(cu.cu_line) == rowKey && (down ? wpCursorDown() : wpCursorUp())) {
  }
  return 0;
}
