// The case (87), bold (41), underscore (44) and paint (55) commands: letters
// of the marked block change case, font codes of the block take or lose a
// style bit, the current window takes new colours.
// What a reader must not get wrong: the text after a styled block keeps the
// font it had (a pair of font codes closes the block), and a character whose
// other case lies at or above 224 is stored as a literal-character code.
#include <algorithm>
#include <cstring>

#include "core/chartab.h"
#include "lang/commands/cmd.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/textcmds.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/wpup.h"

namespace {

WpCursor& acur() { return wpCtx.cx_cur; }
int acByte() { return cmdCursor ? *cmdCursor++ : 0; }

enum : uint16_t { CH_UPPER = 0x2, CH_LOWER = 0x4, CH_LETTER = 0x6, CH_WORD = 0x606 };

uint16_t acClass(int c) {
  c &= 0xFF;
  if (chrClassTable) return chrClassTable[c];
  if (c >= 'A' && c <= 'Z') return CH_UPPER;
  if (c >= 'a' && c <= 'z') return CH_LOWER;
  return 0;
}

// Clears the block as the three block commands do at their end.
void acBlockClear() {
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = 0;
  wpSelKind = WP_SEL_CHAR;
}

void acEnsureText(WpLineNode* l) {
  if (l && !l->ln_text)
    if (WpTextChunk* c = wpChunkNewFirst(l, 1)) c->ck_text[0] = TK_EOL;
}

// ---- styles -----------------------------------------------------------------------------

int acStyled(int code, int bit, int on) {
  const int style = on ? (code & WP_FONT_STYLES) | bit : (code & WP_FONT_STYLES) & ~bit;
  if (style == (code & WP_FONT_STYLES)) return code;
  return wpFontStyled(code & ~WP_FONT_STYLES, style);
}

int acTwoFonts(int a, int b) {
  const uint8_t pair[8] = {TK_CODE, C1_FONT, static_cast<uint8_t>(a), TK_CODE,
                           TK_CODE, C1_FONT, static_cast<uint8_t>(b), TK_CODE};
  return wpInsertAtCursor(pair, 8);
}

// The style bit on or off for the text from column fromCol of first to
// column toCol (exclusive) of last; a column-block line is the same span on
// one line. 0 when a code could not be inserted.
int acStyleSpan(WpLineNode* first, int fromCol, WpLineNode* last, int toCol, int bit, int on, int inTable) {
  WpCursor& cu = acur();
  cu.cu_line = first;
  cu.cu_tblCol = 0;
  wpCursorToColumn(fromCol);
  const int f = cu.cu_font;
  const int g = acStyled(f, bit, on);
  if (g != f && !acTwoFonts(f, g)) return 0;
  first->ln_flags |= LN_REFORMAT;
  const WpCursor start = cu;
  cu.cu_line = last;
  cu.cu_tblCol = 0;
  wpCursorToColumn(toCol);
  const uint8_t* end = cu.cu_pos;
  wpPosRestore(&start);
  int old = f, written = -1;
  WpLineNode* line = first;
  wpWalkFromCursor();
  for (int guard = 0; guard < 1 << 24; ++guard) {
    if (line == last && wpWalker.wk_pos == end) break;
    const int ch = wpWalkNext();
    const uint8_t code = wpWalker.wk_code;
    if (!ch && code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) {
      old = wpCtx.cx_w1Value;
      written = acStyled(old, bit, on);
      wpWalker.wk_last[2] = static_cast<uint8_t>(written);
      continue;
    }
    if (ch || !wpIsLineEnd(code)) continue;
    if (line == last || wpCtx.cx_abort) break;
    if (!(inTable ? wpLineStep(&line, 0) : wpNodeStep(&line, 0))) break;
    old = line->ln_font;
    line->ln_font = static_cast<uint8_t>(acStyled(old, bit, on));
    line->ln_flags |= LN_REFORMAT;
    wpWalkStart(line);
  }
  cu.cu_line = last;
  wpCursorToPtr(end);
  // The last font written (f when none) against the one that code held.
  const int v = written >= 0 ? written : acStyled(f, bit, on);
  if (v != old) {
    if (!acTwoFonts(v, old)) return 0;
    last->ln_flags |= LN_REFORMAT;
  }
  return 1;
}

// Applies span(first, fromCol, last, toCol, inTable) to the marked block,
// line by line between its columns for a column block, then re-flows and
// puts the cursor back on its row. 0 when there is no block or no free mark.
template <class Span>
int acBlockApply(Span span) {
  WpLineNode* first = wpSel.sl_start;
  WpLineNode* last = wpSel.sl_end ? wpSel.sl_end : first;
  if (!wpCtx.cx_doc || !first) return 0;
  const int row = acur().cu_row;
  const int slot = wpMarkSave();
  if (!slot) return 0;
  acEnsureText(first);
  acEnsureText(last);
  const int table = (first->ln_kind & LK_TABLE) != 0;
  if (wpSelKind == WP_SEL_COLUMN) {
    const int from = std::min(wpSel.sl_startCol, wpSel.sl_endCol), to = std::max(wpSel.sl_startCol, wpSel.sl_endCol);
    for (WpLineNode* l = first;;) {
      if (wpIsTextLine(l) && l->ln_text) span(l, from, l, to + 1, table);
      if (l == last || wpCtx.cx_abort || !(table ? wpLineStep(&l, 0) : wpNodeStep(&l, 0))) break;
    }
  } else {
    span(first, wpSel.sl_startCol, last, wpSel.sl_endCol, table);
  }
  acur().cu_line = first;
  wpCursorLineStart();
  wpReformatAtCursor(0);
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  return 1;
}

void acStyleBlock(int bit, int on) {
  acBlockApply([&](WpLineNode* f, int fromCol, WpLineNode* l, int toCol, int table) {
    if (f != l || fromCol < toCol) acStyleSpan(f, fromCol, l, toCol, bit, on, table);
  });
}

void acStyleCommand(int bit) {
  const int on = acByte() != 0;
  const int ok = wpRangeResolve(WP_RANGE_TEXT, 1);
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (ok && wpSelKind == WP_SEL_LINE) {
    msgError(WP_MSG_KIND_REFUSED);
  } else if (ok && wpSel.sl_start && wpCtx.cx_doc) {
    acStyleBlock(bit, on);
    wpCtx.cx_doc->dc_changed = WP_CHANGED;
    wpCoreUp.redisplay(0, 0);
  }
  acBlockClear();
}

// ---- case -------------------------------------------------------------------------------

// The code last read by the walker changed by how (0 lower, 1 upper, 3
// swap; 5 the first letter of a word, 6 a later letter). 0 when a literal
// code could not be inserted.
int acCaseCode(int ch, int how) {
  uint8_t* p = wpWalker.wk_last;
  if (ch) {
    const int r = wpCaseMap(ch, how);
    if (r == ch) return 1;
    if (r < TK_FIRST) {
      p[0] = static_cast<uint8_t>(r);
      return 1;
    }
    const uint8_t lit[4] = {TK_CODE, C1_LITERAL, static_cast<uint8_t>(r), TK_CODE};
    p[0] = TK_FILL;
    return wpWalkInsert(lit, 4, wpWalker.wk_line);
  }
  if (p[0] == TK_CODE && p[1] == C1_LITERAL) {
    const int v = p[2];
    if (!(acClass(v) & CH_LETTER)) return 1;
    const int r = wpCaseMap(v, how);
    if (r >= TK_FIRST) {
      p[2] = static_cast<uint8_t>(r);
    } else {
      p[0] = static_cast<uint8_t>(r);
      p[1] = p[2] = p[3] = TK_FILL;
    }
    return 1;
  }
  if (p[0] == TK_MARK && p[2] == MK_LITERAL && how < 5)
    for (int i = 0; i < 2 && i < p[1]; ++i)
      if (acClass(p[3 + i]) & CH_LETTER) p[3 + i] = static_cast<uint8_t>(wpCaseMap(p[3 + i], how));
  return 1;
}

bool acWordBreak(int ch, uint8_t code) {
  if (ch) return ch == ' ' || ch == '-';
  switch (code) {
    case TK_TAB: case TK_INDENTTAB: case TK_BLANK: case TK_JUSTBLANK: return true;
    default: return false;
  }
}

// The letter under the walker for initial capitals: a plain letter or a
// literal code's letter; 0 otherwise.
int acWordLetter(int ch) {
  if (ch) return (acClass(ch) & CH_WORD) ? ch : 0;
  const uint8_t* p = wpWalker.wk_last;
  if (p[0] == TK_CODE && p[1] == C1_LITERAL && (acClass(p[2]) & CH_WORD)) return p[2];
  return 0;
}

// Changes the letters from column fromCol of first to column toCol
// (exclusive) of last: sub 1 lower, 2 upper, 3 initial capitals, 4 swap.
void acCaseSpan(WpLineNode* first, int fromCol, WpLineNode* last, int toCol, int sub, int inTable) {
  WpCursor& cu = acur();
  // The end as a marker, since literal codes change the chunks on the way.
  cu.cu_line = last;
  cu.cu_tblCol = 0;
  wpCursorToColumn(toCol);
  const int endSlot = wpMarkSave();
  if (!endSlot) return;
  cu.cu_line = first;
  cu.cu_tblCol = 0;
  wpCursorToColumn(fromCol);
  first->ln_flags |= LN_REFORMAT;
  WpLineNode* line = first;
  wpWalkFromCursor();
  int inWord = 0;
  for (int guard = 0; guard < 1 << 24; ++guard) {
    const int ch = wpWalkNext();
    const uint8_t code = wpWalker.wk_code;
    if (!ch && code == TK_CODE && wpCtx.cx_w1Type == C1_MARKER && wpCtx.cx_w1Value == endSlot) break;
    if (!ch && wpIsLineEnd(code)) {
      if (line == last || wpCtx.cx_abort) break;
      // A word broken by hyphenation at the line end stays one word.
      if (!(line->ln_flags & LN_HAS_SOFTHYPHEN)) inWord = 0;
      if (!(inTable ? wpLineStep(&line, 0) : wpNodeStep(&line, 0))) break;
      line->ln_flags |= LN_REFORMAT;
      wpWalkStart(line);
      continue;
    }
    int ok = 1;
    if (sub == 3) {
      if (acWordBreak(ch, code)) {
        inWord = 0;
      } else if (acWordLetter(ch)) {
        ok = acCaseCode(ch, inWord ? 0 : 1);
        inWord = 1;
      } else if (ch) {
        inWord = 1;
      }
    } else {
      ok = acCaseCode(ch, sub == 1 ? 0 : sub == 2 ? 1 : 3);
    }
    if (!ok) break;
  }
  WpLineNode* endLine = wpMarkSlots[endSlot];
  if (endLine) {
    wpMarkFind(endLine, C1_MARKER, endSlot, 1);
    wpChunkPack(endLine);
  }
  wpMarkSlots[endSlot] = nullptr;
}

void acCaseBlock(int sub) {
  if (!acBlockApply([&](WpLineNode* f, int fromCol, WpLineNode* l, int toCol, int table) {
        acCaseSpan(f, fromCol, l, toCol, sub, table);
      }))
    return;
  wpCtx.cx_doc->dc_changed = WP_CHANGED;
  wpCoreUp.redisplay(0, 0);
}

}  // namespace

int wpCaseMap(int c, int how) {
  c &= 0xFF;
  const uint16_t cls = acClass(c);
  if (!(cls & CH_LETTER)) return c;
  const bool lower = how == 0 || (how == 3 && (cls & CH_UPPER));
  if (lower) return chrLowerMap ? chrLowerMap[c] : (c >= 'A' && c <= 'Z' ? c + 32 : c);
  return chrUpperMap ? chrUpperMap[c] : (c >= 'a' && c <= 'z' ? c - 32 : c);
}

int wpBoldFont(int code, int on) { return acStyled(code, WP_FONT_BOLD, on); }
int wpUnderFont(int code, int on) { return acStyled(code, WP_FONT_ULINE, on); }

void wpCmdCase() {
  const int sub = acByte();
  const int ok = wpRangeResolve(WP_RANGE_TEXT, 0);
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (ok && wpSelKind == WP_SEL_LINE) {
    msgError(WP_MSG_KIND_REFUSED);
  } else if (ok && wpSel.sl_start && sub >= 1 && sub <= 4) {
    const bool empty = wpSelKind != WP_SEL_COLUMN && (!wpSel.sl_end || wpSel.sl_end == wpSel.sl_start) &&
                       wpSel.sl_startCol == wpSel.sl_endCol;
    if (!empty) acCaseBlock(sub);
  }
  acBlockClear();
}

void wpCmdBold() { acStyleCommand(WP_FONT_BOLD); }
void wpCmdUnderscore() { acStyleCommand(WP_FONT_ULINE); }

void wpCmdPaint() {
  WpWinRec& w = wpCtx.cx_winCopy;
  const int sub = acByte();
  const int a = static_cast<int16_t>(prmInt());
  int fg, bg;
  if (sub == 0) {
    fg = a;
    bg = (w.wr_attrText >> 4) & 0xF;
  } else {
    bg = a;
    fg = static_cast<int16_t>(prmInt());
  }
  if (fg < 0 || bg < 0 || fg > 15 || bg > 15) {
    msgError(WP_MSG_PAINT_COLOUR);
    return;
  }
  const int16_t attr = static_cast<int16_t>(fg + 16 * bg);
  if (sub == 0) {
    w.wr_attrFrame = attr;
  } else if (sub == 1) {
    w.wr_attrText = attr;
    w.wr_attrFrame = static_cast<int16_t>((w.wr_attrFrame & 0x0F) | (bg << 4));
  } else {
    w.wr_attrMark = attr;
  }
  if (wpCtx.cx_win) {
    wpCtx.cx_win->wr_attrText = w.wr_attrText;
    wpCtx.cx_win->wr_attrFrame = w.wr_attrFrame;
    wpCtx.cx_win->wr_attrMark = w.wr_attrMark;
  }
  WpDocRec* doc = wpCtx.cx_doc;
  int others = 0;
  for (const WpWinRec* x = wpCtx.cx_wins; x; x = x->wr_next)
    if (x != wpCtx.cx_win && x->wr_doc == doc) ++others;
  if (doc && !others) {
    doc->dc_attrText = w.wr_attrText;
    doc->dc_attrFrame = w.wr_attrFrame;
    doc->dc_attrMark = w.wr_attrMark;
    doc->dc_changed = WP_CHANGED;
  }
  if (sub != 2) {
    wpCoreUp.noteCacheClear();
    wpCoreUp.redisplay(1, 1);
  }
}

void wpTextCmdsInstall() {
  wpCmdTable[41 - WP_CMD_FIRST] = wpCmdBold;
  wpCmdTable[44 - WP_CMD_FIRST] = wpCmdUnderscore;
  wpCmdTable[46 - WP_CMD_FIRST] = wpCmdKeep;
  wpCmdTable[55 - WP_CMD_FIRST] = wpCmdPaint;
  wpCmdTable[56 - WP_CMD_FIRST] = wpSortCommand;
  wpCmdTable[87 - WP_CMD_FIRST] = wpCmdCase;
}
