// The index command (69), its entry-text request (6) and the contents
// command (75): marking a selected range as an index entry or a contents
// heading, rebuilding an entry's text from a template, removing the pair
// around the cursor, and handing generation over.
// Entry texts are built only from characters below 224: a code of 224 or
// more in the covered text never reaches the mark as a control code.
#include "wp/output/index.h"

#include <cstdio>
#include <cstring>

#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tblcol.h"
#include "wp/model/winsync.h"
#include "wp/output/gen.h"
#include "wp/output/paranum.h"

// Turns a selected range into an index entry or a contents heading. Both mark operations resolve
// the range, find its ends as code pointers, check what lies between and let insertPair place the
// closing and opening codes. For an index entry the covered text is also collected and merged with
// a template in wpIdxText, which each build and each entry-text request overwrites. Editing
// repeats the collecting and building for the pair around the cursor and replaces only the opening
// mark. The commands read their sub-operation from the command stream and are reached through the
// tables that wpGenCmdsInstall fills.
char wpIdxText[256];
const WpPairDesc wpIndexPair = {TK_MARK, MK_INDEX, 0, TK_IDX_END, LK_INDEX};
const WpPairDesc wpTocPair = {TK_CODE, C1_TOC_ON, TK_CODE, C1_TOC_OFF, LK_TOC};

namespace {

// The codes of a line one after another: p walks, and next() moves on.
struct CodeIter {
  WpTextChunk* chunk;
  int off;
  explicit CodeIter(WpLineNode* line) : chunk(line ? line->ln_text : nullptr), off(0) { skipEmpty(); }
  // Passes used-up and empty chunks, so that at() gives either a real code or null at the end of
  // the line.
  void skipEmpty() {
    while (chunk && off >= chunk->ck_len) {
      chunk = chunk->ck_next;
      off = 0;
    }
  }
  uint8_t* at() const { return chunk ? chunk->ck_text + off : nullptr; }
  // Must not be called once at() is null, because the chunk is read without a test.
  void next() {
    off += wpCodeLen(chunk->ck_text + off);
    skipEmpty();
  }
};

// Byte 1 of a mark is its text length and byte 2 the sub-type, so the sub-type test reads p[2],
// not p[1].
int isIndexOpen(const uint8_t* p) { return p[0] == TK_MARK && p[2] == MK_INDEX; }
int isTocCode(const uint8_t* p, int type) { return p[0] == TK_CODE && p[1] == type; }

void selClear() {
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
}

// The code pointer at a column of a line (the cursor is moved there).
uint8_t* posAtCol(WpLineNode* line, int col) {
  cur().cu_line = line;
  // The line was set directly, so the cursor's position is recomputed before it moves to the
  // column.
  wpPosRecount();
  wpCursorToColumn(col);
  return cur().cu_pos;
}

// Appends a piece of text to the collected text (see wpIndexAppendCode).
void appendPiece(char* out, int* len, const char* piece, int n) {
  if (*len > 0 && static_cast<uint8_t>(out[*len - 1]) == WP_IDX_JOIN) {
    // A word broken at a line end comes back whole.
    if (n == 1 && piece[0] == ' ') return;
    // The next piece overwrites the placeholder: "exam", 244 and then "p" go from length 5 back to
    // 4 and on to "examp".
    --*len;
  }
  // The first try takes the text as it stands; if there is no room, the text is squeezed and tried
  // once more. After that the piece is dropped whole, never cut.
  for (int tries = 0; tries < 2; ++tries) {
    // The text may pass the limit: at length 132 one more character makes 133, which
    // wpIndexBuildEntry then refuses as too long instead of using a shortened text. A longer piece
    // goes in whole while the sum stays below 255, and from 133 on nothing more is added.
    if (*len + n <= WP_IDX_TEXT_MAX + 1 || (*len <= WP_IDX_TEXT_MAX && *len + n < WP_IDX_COLLECT - 1)) {
      if (*len <= WP_IDX_TEXT_MAX) {
        std::memcpy(out + *len, piece, static_cast<size_t>(n));
        *len += n;
        out[*len] = 0;
        return;
      }
    }
    if (tries) break;
    // A space at the end is put back after the squeeze, so that the next word does not run into
    // the last one.
    const int trailing = *len > 0 && out[*len - 1] == ' ';
    out[*len] = 0;
    strSqueeze(out);
    *len = static_cast<int>(std::strlen(out));
    if (trailing) {
      out[(*len)++] = ' ';
      out[*len] = 0;
    }
  }
}

}  // namespace

void wpIndexAppendCode(const uint8_t* p, char* out, int* len) {
  char piece[WP_PARANUM_TEXT];
  int n = 0;
  const int c = *p;
  if (c < TK_FIRST) {
    piece[n++] = static_cast<char>(c);
    // A colon or slash of the document is doubled, because a single one separates levels or
    // entries: "km/h" is collected as "km//h", and index generation turns the pair back into one
    // slash.
    if ((c == ':' || c == '/') && *len <= WP_IDX_TEXT_MAX) piece[n++] = static_cast<char>(c);
  } else if (c == TK_TAB || c == TK_INDENTTAB || c == TK_BLANK) {
    piece[n++] = ' ';
  } else if (c == TK_EOL) {
    const int last = *len > 0 ? static_cast<uint8_t>(out[*len - 1]) : 0;
    // No space is added at the start, after another space, or after a hyphen or join placeholder,
    // so "well-" at a line end and "known" on the next line give "well-known".
    if (*len == 0 || last == ' ' || last == '-' || last == WP_IDX_JOIN) return;
    piece[n++] = ' ';
  } else if (c == TK_CODE) {
    if (p[1] != C1_LITERAL) return;
    piece[n++] = static_cast<char>(p[2]);
  } else if (c == TK_MARK) {
    if (p[2] == MK_PARANUM) {
      wpParaNumText(p + 3, piece);
      // The length is bounded by the buffer, so a number text that fills it is not read past its
      // end.
      n = static_cast<int>(strnlen(piece, sizeof piece - 1));
    } else if (p[2] == MK_LITERAL && p[1] >= 2) {
      piece[n++] = static_cast<char>(p[4]);
    } else {
      return;
    }
  } else if (c == TK_HYPHEN || c == TK_SOFTHYPHEN || c == TK_SOFTHYPHEN_IN || c == TK_SOFT_END) {
    // A hyphen code becomes a placeholder first, because only the next piece shows what follows
    // it; appendPiece then removes it.
    piece[n++] = static_cast<char>(WP_IDX_JOIN);
  } else {
    return;
  }
  if (n > 0) appendPiece(out, len, piece, n);
}

namespace {

// Collects from the iterator's place on line (see wpIndexCollectText).
int collectFrom(WpLineNode* line, CodeIter it, WpLineNode* endLine, const uint8_t* to, char* out) {
  int len = 0, index = 0, hidden = 0;
  out[0] = 0;
  for (;;) {
    uint8_t* p = it.at();
    // Tested before the code is read, so the code at the end pointer is not collected. The end
    // pointer may be null, which matches the end of the last line's codes.
    if (line == endLine && p == to) break;
    // Line ends other than TK_EOL add no text, and neither does running out of codes; the walk
    // just goes on with the next line. It does not go below endLine, even if the end pointer is
    // not met.
    if (!p || (wpIsLineEnd(*p) && *p != TK_EOL)) {
      if (line == endLine || !wpLineDown(&line)) break;
      it = CodeIter(line);
      continue;
    }
    if (isIndexOpen(p)) ++index;
    else if (*p == TK_IDX_END) {
      if (!index) break;
      --index;
    } else if (*p == TK_HIDE_ON) ++hidden;
    else if (*p == TK_HIDE_OFF) {
      if (!hidden) break;
      --hidden;
    } else wpIndexAppendCode(p, out, &len);
    // TK_EOL has already gone through wpIndexAppendCode, which may have added a space, before the
    // walk leaves the line.
    if (*p == TK_EOL) {
      if (line == endLine || !wpLineDown(&line)) break;
      it = CodeIter(line);
      continue;
    }
    it.next();
  }
  // A placeholder left at the end has no second half to join, so it is dropped.
  if (len > 0 && static_cast<uint8_t>(out[len - 1]) == WP_IDX_JOIN) --len;
  out[len] = 0;
  // A count still above zero means that an entry opened in the range and did not close there.
  if (index) {
    msgError(WP_MSG_HALF_ENTRY);
    return 0;
  }
  if (hidden) {
    msgError(WP_MSG_HALF_HIDDEN);
    return 0;
  }
  return 1;
}

}  // namespace

// The start is matched by pointer, so it must be the first byte of a code on the line; null
// collects from the start of the line.
int wpIndexCollectText(WpLineNode* line, const uint8_t* from, WpLineNode* endLine, const uint8_t* to, char* out) {
  CodeIter it(line);
  if (from)
    while (it.at() && it.at() != from) it.next();
  return collectFrom(line, it, endLine, to, out);
}

// A template names places for the covered text by leaving them empty. With "cats" covered, an
// empty template gives "cats", "animals:" gives "animals:cats", "/pets" gives "cats/pets" and
// "a:/b" gives "a:cats/b".
int wpIndexBuildEntry(const char* tplIn, const char* covered, int clen) {
  char t[WP_IDX_COLLECT];
  // The template is squeezed in place, so the work is done on a copy; null counts as empty.
  strCopyBounded(t, sizeof t, tplIn ? tplIn : "");
  strSqueeze(t);
  const int n = static_cast<int>(std::strlen(t));
  char* out = wpIdxText;
  out[0] = 0;
  // Empties the shared buffer and returns 0, so that a refused template leaves no half-built text
  // for a caller.
  auto fail = [&](int message) {
    wpIdxText[0] = 0;
    msgError(message);
    return 0;
  };
  if (n > WP_IDX_TEXT_MAX) return fail(WP_MSG_ENTRY_LONG);
  if (n == 0) {
    if (clen <= 0) return fail(WP_MSG_COVERED_EMPTY);
    if (clen > WP_IDX_TEXT_MAX) return fail(WP_MSG_ENTRY_LONG);
    std::memcpy(out, covered, static_cast<size_t>(clen));
    out[clen] = 0;
    return 1;
  }
  int len = 0, levels = 0;
  char prevSingle = 0;  // the single separator just before, or 0
  auto put = [&](const char* s, int k) {
    // A piece that does not fit is refused whole, which keeps len at 132 or less and leaves room
    // for the ending zero.
    if (len + k > WP_IDX_TEXT_MAX) return 0;
    std::memcpy(out + len, s, static_cast<size_t>(k));
    len += k;
    return 1;
  };
  auto putCovered = [&]() {
    if (clen <= 0) return fail(WP_MSG_COVERED_EMPTY);
    return put(covered, clen) ? 1 : fail(WP_MSG_ENTRY_LONG);
  };
  for (int i = 0; i < n; ++i) {
    const char c = t[i];
    // Doubled separators stay doubled in the entry text and count neither as a level nor as a new
    // entry. Reading t[i + 1] at the last character meets the ending zero.
    if ((c == ':' || c == '/') && t[i + 1] == c) {
      if (!put(t + i, 2)) return fail(WP_MSG_ENTRY_LONG);
      ++i;
      prevSingle = 0;
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail(WP_MSG_LEVEL_FIRST);
      // A colon straight after a single slash, as in "a/:b", would start a level under an entry
      // without text.
      if (prevSingle == '/') return fail(WP_MSG_LEVEL_AFTER_ENTRY);
      // Four single colons make five levels, so "a:b:c:d:e" passes and a fifth colon is refused.
      if (++levels >= 5) return fail(WP_MSG_LEVELS);
      if (!put(":", 1)) return fail(WP_MSG_ENTRY_LONG);
      if (i == n - 1 && !putCovered()) return 0;
      prevSingle = ':';
      continue;
    }
    if (c == '/') {
      if (i == 0) {
        if (n == 1) return fail(WP_MSG_LONE_SLASH);
        if (!putCovered()) return 0;
      } else if (prevSingle == ':' && !putCovered()) {
        return 0;
      }
      if (!put("/", 1)) return fail(WP_MSG_ENTRY_LONG);
      if (i == n - 1 && i != 0 && !putCovered()) return 0;
      // The slash starts another entry, which may have five levels of its own.
      levels = 0;
      prevSingle = '/';
      continue;
    }
    if (!put(&c, 1)) return fail(WP_MSG_ENTRY_LONG);
    prevSingle = 0;
  }
  out[len] = 0;
  return 1;
}

// ---- inserting codes ------------------------------------------------------------------------------

namespace {

// The placement rule of an inserted code at the cursor: in front of a cursor
// marker just before it, else where the cursor is.
int insertPlaced(const uint8_t* bytes, int n) {
  WpCursor& cu = cur();
  const WpCursor here = cu;
  if (wpCursorBackCode()) {
    // Stepping back is kept only when it lands on a marker; otherwise the saved cursor is put
    // back. Inserting in front of the marker leaves the marker behind the new code.
    if (!(cu.cu_pos[0] == TK_CODE && cu.cu_pos[1] == C1_MARKER)) cu = here;
  } else {
    wpCursorLineStart();
  }
  return wpInsertAtCursor(bytes, n);
}

// Offset of the cursor's code within its line's bytes.
int cursorOffset() {
  // An offset is used because it still names the place when an insertion replaces the chunk, which
  // a pointer would not; byteAt turns it back into a pointer.
  const WpCursor& cu = cur();
  int off = 0;
  for (WpTextChunk* c = cu.cu_line->ln_text; c && c != cu.cu_chunk; c = c->ck_next) off += c->ck_len;
  return cu.cu_chunk ? off + static_cast<int>(cu.cu_pos - cu.cu_chunk->ck_text) : off;
}

// With chunks of 10 and 20 bytes, offset 15 is byte 5 of the second chunk. An offset past the last
// code gives null.
uint8_t* byteAt(WpLineNode* line, int off) {
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    if (off < c->ck_len) return c->ck_text + off;
    off -= c->ck_len;
  }
  return nullptr;
}

// The length stands at both ends of the text: "cats" becomes nine bytes, namely the token, 4, the
// sub-type, the four letters, 4 and the token. The text must not exceed 132 characters, which the
// buffer and the length byte rely on.
int insertOpen(const char* text) {
  const int l = static_cast<int>(std::strlen(text));
  uint8_t mark[WP_IDX_TEXT_MAX + 8];
  mark[0] = TK_MARK;
  mark[1] = static_cast<uint8_t>(l);
  mark[2] = MK_INDEX;
  std::memcpy(mark + 3, text, static_cast<size_t>(l));
  mark[3 + l] = static_cast<uint8_t>(l);
  mark[4 + l] = TK_MARK;
  // Kept before the insertion, because the flags belong to the line that took the mark, wherever
  // the cursor is afterwards.
  WpLineNode* line = cur().cu_line;
  if (!insertPlaced(mark, l + 5)) return 0;
  line->ln_flags |= LN_REFORMAT;
  line->ln_kind |= LK_INDEX;
  return 1;
}

// Inserts a closing code at (line, col); *at gets its offset in the line.
int insertCloseAt(WpLineNode* line, int col, const uint8_t* code, int n, uint16_t kind, int* at) {
  posAtCol(line, col);
  const WpCursor here = cur();
  // The empty branch is meant to do nothing: the cursor stays in front of the marker it has just
  // stepped over.
  if (wpCursorBackCode() && cur().cu_pos[0] == TK_CODE && cur().cu_pos[1] == C1_MARKER) {
  } else if (here.cu_pos) {
    cur() = here;
  }
  *at = cursorOffset();
  if (!wpInsertAtCursor(code, n)) return 0;
  line->ln_flags |= LN_REFORMAT;
  line->ln_kind |= kind;
  return 1;
}

// The pair around the selection: the closing code first; when the opening
// code cannot follow, the closing code is taken out again.
int insertPair(const uint8_t* close, int closeLen, const uint8_t* open, int openLen, const char* idxText,
               uint16_t kind) {
  WpLineNode* s = wpSel.sl_start;
  WpLineNode* e = wpSel.sl_end ? wpSel.sl_end : s;
  const int sc = wpSel.sl_startCol, ec = wpSel.sl_endCol;
  int at = 0;
  // The end comes first because on a single line an opening code put in earlier would move the
  // text behind it, and the end column would no longer fit.
  if (!insertCloseAt(e, ec, close, closeLen, kind, &at)) return 0;
  const uint16_t oldState = wpCtx.cx_state;
  // The state bit covers the opening code and the reformatting; both ways out below put the old
  // state back.
  wpCtx.cx_state |= WP_ST_RENUMBERING;
  posAtCol(s, sc);
  int ok;
  if (idxText) {
    ok = insertOpen(idxText);
  } else {
    ok = insertPlaced(open, openLen);
    if (ok) {
      s->ln_flags |= LN_REFORMAT;
      s->ln_kind |= kind;
    }
  }
  if (!ok) {
    // The closing code is overwritten with fill codes of the same length, so no other byte of the
    // line moves.
    if (uint8_t* p = byteAt(e, at)) std::memset(p, TK_FILL, static_cast<size_t>(closeLen));
    wpCtx.cx_state = oldState;
    return 0;
  }
  wpReformatFrom(e);
  wpSel.sl_kindFixed = 0;
  wpSel.sl_noFlag = 0;
  if (s != e) wpReformatFrom(s);
  wpCtx.cx_state = oldState;
  if (WpDocRec* d = wpCtx.cx_doc) {
    // wpIndexGenerate tests the index bit before it scans and reports that there are no entries
    // when it is not set.
    d->dc_optBits |= idxText ? WP_OPT_INDEX : WP_OPT_TOC;
    d->dc_changed = WP_CHANGED;
  }
  return 1;
}

// Steps shared by the two mark operations: the range, its kind, not empty.
// 1 when the selection is set and worth marking.
int rangeForMark() {
  if (!wpRangeResolve(WP_RANGE_CHARS, 0)) return 0;
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (!wpSel.sl_start || !wpCtx.cx_doc) return 0;
  if (wpSelKind != WP_SEL_CHAR) {
    msgError(WP_MSG_KIND);
    return 0;
  }
  // A missing end line stands for the start line, so the code after this can use both without a
  // test.
  if (!wpSel.sl_end) wpSel.sl_end = wpSel.sl_start;
  // An empty selection is refused without a message.
  return !(wpSel.sl_start == wpSel.sl_end && wpSel.sl_startCol == wpSel.sl_endCol);
}

// The selection's ends as code pointers (from its columns).
void selPointers(uint8_t** from, uint8_t** to) {
  // The two look-ups move the cursor, so it is saved here and restored below. The pointers hold
  // only until the text of these lines changes.
  const WpCursor saved = cur();
  *from = posAtCol(wpSel.sl_start, wpSel.sl_startCol);
  *to = posAtCol(wpSel.sl_end, wpSel.sl_endCol);
  cur() = saved;
  wpPosRestore(&saved);
}

}  // namespace

void wpIndexMark() {
  char covered[WP_IDX_COLLECT];
  if (rangeForMark()) {
    uint8_t *from, *to;
    selPointers(&from, &to);
    // The pointers are used up here, before anything is inserted into the text.
    if (wpIndexCollectText(wpSel.sl_start, from, wpSel.sl_end, to, covered)) {
      const int slot = wpMarkSave();
      if (slot) {
        const WpCursor saved = cur();
        const char* tpl = prmString();
        char tcopy[WP_IDX_COLLECT];
        strCopyBounded(tcopy, sizeof tcopy, tpl ? tpl : "");
        // Squeezed before it is measured, so the limit of 132 applies to the text without its
        // surplus blanks.
        strSqueeze(covered);
        if (wpIndexBuildEntry(tcopy, covered, static_cast<int>(std::strlen(covered))))
          insertPair(reinterpret_cast<const uint8_t*>("\xFC"), 1, nullptr, 0, wpIdxText, LK_INDEX);
        // The saved block may name a chunk the insertion replaced: the
        // marker brings the cursor back.
        wpMarkRestore(slot);
        cur().cu_row = saved.cu_row;
        if (wpCtx.cx_view & WP_VIEW_INDEX) wpWinSyncRedraw();
      }
    }
  }
  // The selection is dropped on every path, also after a refusal.
  selClear();
}

void wpIndexEdit() {
  WpCursor& cu = cur();
  if (!wpPairFindOpen(cu.cu_line, cu.cu_pos, &wpIndexPair)) {
    msgError(WP_MSG_NO_ENTRY_EDIT);
    return;
  }
  // Both searches answer in wpPairLine and wpPairCode, so the opening must be copied before the
  // closing is looked for.
  WpLineNode* openLine = wpPairLine;
  uint8_t* open = wpPairCode;
  if (!wpPairFindClose(cu.cu_line, cu.cu_pos, &wpIndexPair)) {
    msgError(WP_MSG_NO_ENTRY_EDIT);
    return;
  }
  WpLineNode* closeLine = wpPairLine;
  uint8_t* close = wpPairCode;
  char covered[WP_IDX_COLLECT];
  CodeIter it(openLine);
  while (it.at() && it.at() != open) it.next();
  // Were the opening mark left in, collectFrom would count it as an entry without an end and
  // refuse the text.
  if (it.at()) it.next();  // the covered text starts after the opening mark
  if (!collectFrom(openLine, it, closeLine, close, covered)) {
    selClear();
    return;
  }
  const char* tpl = prmString();
  char tcopy[WP_IDX_COLLECT];
  strCopyBounded(tcopy, sizeof tcopy, tpl ? tpl : "");
  strSqueeze(covered);
  if (!wpIndexBuildEntry(tcopy, covered, static_cast<int>(std::strlen(covered)))) {
    selClear();
    return;
  }
  cu.cu_line = openLine;
  wpPosRecount();
  cu.cu_row = wpCtx.cx_winCopy.wr_top;
  // The cursor walks to the mark code by code, and the mark is replaced only if the walk really
  // arrives there.
  while (cu.cu_pos != open && wpCursorStep()) {}
  if (cu.cu_pos == open) {
    // The length is taken from the mark before its bytes are overwritten.
    std::memset(open, TK_FILL, static_cast<size_t>(wpCodeLen(open)));
    // The code under the cursor has changed, so its remembered length is cleared and the code
    // decoded again.
    cu.cu_codeLen = 0;
    wpCursorDecode();
    if (insertOpen(wpIdxText) && wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
    wpPosRecount();
  }
  wpWinSyncRedraw();
  selClear();
}

void wpIndexCommand() {
  // Takes one byte off the command stream; without a stream the value is 0, which does nothing.
  const int sub = cmdCursor ? *cmdCursor++ : 0;
  switch (sub) {
    case 1: wpIndexMark(); break;
    case 2: wpIndexEdit(); break;
    case 3: wpIndexGenerate(); break;
    case 4:
      if (!wpPairRemove(&wpIndexPair)) msgError(WP_MSG_NO_ENTRY_REMOVE);
      break;
    default: break;
  }
}

namespace {

// Key 338 switches the insert setting and returns 1; other keys return 3. The cursor shape is 1
// with insert on and 2 with it off.
int idxEditKey(EdField*) {
  if (keyCurrent != 338) return 3;
  const int on = !uiUp.setting(UI_SET_INSERT);
  uiUp.settingSet(UI_SET_INSERT, on);
  scrCursorShape(2 - on);
  wpShowModes();
  return 1;
}

}  // namespace

int wpIndexEditRequest(int, char* prompt) {
  scrCursorPush(1);
  wpIdxText[0] = 0;
  WpCursor& cu = cur();
  if (cu.cu_line && wpPairFindOpen(cu.cu_line, cu.cu_pos, &wpIndexPair)) {
    const uint8_t* m = wpPairCode;
    // The length byte is capped at 132, the most the input field takes.
    const int l = m[1] < WP_IDX_TEXT_MAX ? m[1] : static_cast<int>(WP_IDX_TEXT_MAX);
    std::memcpy(wpIdxText, m + 3, static_cast<size_t>(l));
    wpIdxText[l] = 0;
  }
  const int col = msgInfof("%s", prompt ? prompt : "");
  const int answered = edLineInput(wpIdxText, ScreenLayout[LAY_MSG_ROW], col + 1, WP_IDX_TEXT_MAX,
                                   scrColorRoles[ROLE_STANDARD], idxEditKey);
  if (answered) strCopyBounded(wpIdxText, sizeof wpIdxText, edSharedText);
  else wpIdxText[0] = 0;
  // After a cancel the flag is 1 and the reply is an empty text, so the flag is what tells it from
  // an empty answer.
  superReplyCancel = static_cast<int16_t>(!answered);
  superReplySet(wpIdxText);
  scrCursorPop();
  return answered;
}

// ---- contents headings ------------------------------------------------------------------------------

namespace {

// 1 when the selection holds whole contents pairs and whole hidden spans.
int tocCheckSelection(WpLineNode* line, const uint8_t* from, WpLineNode* endLine, const uint8_t* to) {
  // Only counts are kept, because a heading carries no text of its own; the walk otherwise follows
  // that of collectFrom.
  int toc = 0, hidden = 0;
  CodeIter it(line);
  if (from)
    while (it.at() && it.at() != from) it.next();
  for (;;) {
    uint8_t* p = it.at();
    if (line == endLine && p == to) break;
    // No text is collected here, so TK_EOL needs no treatment of its own.
    if (!p || wpIsLineEnd(*p)) {
      if (line == endLine || !wpLineDown(&line)) break;
      it = CodeIter(line);
      continue;
    }
    if (isTocCode(p, C1_TOC_ON)) ++toc;
    else if (isTocCode(p, C1_TOC_OFF)) {
      if (!toc) break;
      --toc;
    } else if (*p == TK_HIDE_ON) ++hidden;
    else if (*p == TK_HIDE_OFF) {
      if (!hidden) break;
      --hidden;
    }
    it.next();
  }
  if (toc) {
    msgError(WP_MSG_HALF_TOC);
    return 0;
  }
  if (hidden) {
    msgError(WP_MSG_HALF_HIDDEN);
    return 0;
  }
  return 1;
}

}  // namespace

void wpTocMark() {
  if (rangeForMark()) {
    uint8_t *from, *to;
    selPointers(&from, &to);
    if (tocCheckSelection(wpSel.sl_start, from, wpSel.sl_end, to)) {
      const int slot = wpMarkSave();
      if (slot) {
        const WpCursor saved = cur();
        const int level = prmInt();
        int done = 0;
        // The level is checked after the cursor was saved, so a wrong level also passes through
        // wpMarkRestore below.
        if (level < 1 || level > 5) {
          msgError(WP_MSG_TOC_LEVEL);
        } else {
          // Both codes carry the level and have the token at each end, four bytes in all.
          const uint8_t off[4] = {TK_CODE, C1_TOC_OFF, static_cast<uint8_t>(level), TK_CODE};
          const uint8_t on[4] = {TK_CODE, C1_TOC_ON, static_cast<uint8_t>(level), TK_CODE};
          done = insertPair(off, 4, on, 4, nullptr, LK_TOC);
        }
        wpMarkRestore(slot);
        cur().cu_row = saved.cu_row;
        if (done && (wpCtx.cx_view & WP_VIEW_TOC)) wpWinSyncRedraw();
      }
    }
  }
  selClear();
}

void wpTocCommand() {
  const int sub = cmdCursor ? *cmdCursor++ : 0;
  switch (sub) {
    case 1: wpTocMark(); break;
    case 2: wpTocGenerate(); break;
    case 3:
      if (!wpPairRemove(&wpTocPair)) msgError(WP_MSG_NO_TOC_REMOVE);
      break;
    default: break;
  }
}

void wpGenCmdsInstall() {
  // The command table starts at WP_CMD_FIRST, so that value is subtracted; the request table is
  // indexed by the type itself.
  wpCmdTable[69 - WP_CMD_FIRST] = wpIndexCommand;
  wpCmdTable[75 - WP_CMD_FIRST] = wpTocCommand;
  wpRequestTable[6] = wpIndexEditRequest;
}
