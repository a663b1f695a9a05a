// The copy (code 51) and move (code 54) commands, the system clipboard's
// side of them (a block as plain text out, plain text in at the cursor), and
// the insertion of a plain string at the cursor (wpPutText).
// What a reader must not get wrong: a move never loses its block. The copy
// reaches its destination first (the paste buffer filled by this move, a
// clipboard put that succeeded, or the text inserted at the target), and only
// then is the source deleted.
#include "wp/edit/blockcmd.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "platform/clipboard.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/blockdel.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/mark.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

int16_t wpClipFrom, wpClipTo;
int (*wpClipPutHook)(const char* text) = gioClipPutText;
char* (*wpClipGetHook)() = gioClipGetText;

namespace {

WpCursor& bcur() { return wpCtx.cx_cur; }

// Splits the cursor line at the cursor for wpPutText: the rest goes to a new
// line after it, the cursor line ends 247 238. The new line, or null.
WpLineNode* bcSplit() {
  WpCursor& cu = bcur();
  WpLineNode* line = cu.cu_line;
  if (!line->ln_text || !cu.cu_chunk) {
    WpTextChunk* c = wpChunkNewFirst(line, 1);
    if (!c) return nullptr;
    c->ck_text[0] = TK_EOL;
    wpLineLoad();
    wpCursorLineStart();
  }
  int atStart;
  {
    const WpCursor keep = cu;
    atStart = !wpCursorPrevChar() || cu.cu_line != keep.cu_line;
    cu = keep;
  }
  const int table = (line->ln_kind & LK_TABLE) != 0;
  WpTextChunk* ck = cu.cu_chunk;
  const int off = static_cast<int>(cu.cu_pos - ck->ck_text);
  const int n = ck->ck_len - off;
  WpTextChunk* rest = wpChunkNew(n > 0 ? n : 1);
  WpTextChunk* end = wpChunkNew(2);
  WpLineNode* tail = rest && end ? (table ? wpCellLineAfter(line) : wpNodeDupAfter(line)) : nullptr;
  if (!tail) {
    wpBlockFree(rest);
    wpBlockFree(end);
    return nullptr;
  }
  tail->ln_flags = static_cast<uint16_t>((line->ln_flags & (LN_PARA_END | LN_HAS_REFS | LN_HAS_FIELD)) | LN_REFORMAT);
  if (atStart && (line->ln_flags & LN_PARA_FIRST)) tail->ln_flags |= LN_PARA_FIRST;
  if (table) {
    tail->ln_kind = LK_TABLE;
    tail->ln_fmt = line->ln_fmt;
    tail->ln_font = line->ln_font;
  } else {
    tail->ln_kind &= static_cast<uint16_t>(~(LK_MARKER | LK_PAGE_ANY));
  }
  if (n > 0) {
    std::memcpy(rest->ck_text, ck->ck_text + off, static_cast<size_t>(n));
    std::memset(ck->ck_text + off, TK_FILL, static_cast<size_t>(n));
  } else {
    rest->ck_text[0] = TK_FILL;
  }
  rest->ck_next = ck->ck_next;
  ck->ck_next = end;
  end->ck_text[0] = TK_SOFT_END;
  end->ck_text[1] = TK_EOL;
  if (table && tail->ln_text) wpChunkSplice(tail->ln_text, rest);
  else tail->ln_text = rest;
  // Owners of what moved into the new line follow it.
  for (WpTextChunk* c = rest; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
      const uint8_t* p = c->ck_text + o;
      if (p[0] == TK_CODE && p[1] == C1_MARKER && p[2] < WP_MARK_SLOTS) wpMarkSlots[p[2]] = tail, tail->ln_kind |= LK_MARKER;
      if (p[0] == TK_CODE && p[1] == C1_ANCHOR) {
        for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
          if (w->wr_anchor == line) w->wr_anchor = tail;
        if (wpCtx.cx_winCopy.wr_anchor == line) wpCtx.cx_winCopy.wr_anchor = tail;
        tail->ln_kind |= LK_MARKER;
      }
      if (p[0] == TK_MARK && p[2] == MK_DOCPOS && wpCtx.cx_doc->dc_posLine == line)
        wpCtx.cx_doc->dc_posLine = tail, tail->ln_kind |= LK_MARKER;
      if (p[0] == TK_MARK && p[2] == MK_NAMED && p[1] >= 4)
        for (WpMarkRec* m = wpCtx.cx_doc->dc_marks; m; m = m->mk_next)
          if (m->mk_id == memGetULong(p + 3)) m->mk_line = tail;
    }
  line->ln_flags = static_cast<uint16_t>((line->ln_flags & ~LN_PARA_END) | LN_REFORMAT);
  return tail;
}

// A new line after `after` holding the piece (on a table line after a copy
// of its cell header).
WpLineNode* bcPieceLine(WpLineNode* after, const std::string& piece, int paraEnd, int font, const WpLineNode* model) {
  const int table = (model->ln_kind & LK_TABLE) != 0;
  WpTextChunk* c = wpChunkNew(static_cast<int>(piece.size()));
  if (!c) return nullptr;
  std::memcpy(c->ck_text, piece.data(), piece.size());
  WpLineNode* l = table ? wpCellLineAfter(after) : wpNodeDupAfter(after);
  if (!l) {
    wpBlockFree(c);
    return nullptr;
  }
  l->ln_flags = static_cast<uint16_t>(LN_REFORMAT | (paraEnd ? LN_PARA_END : 0) |
                                      ((after->ln_flags & LN_PARA_END) ? LN_PARA_FIRST : 0));
  l->ln_kind = static_cast<uint16_t>(model->ln_kind & LK_TABLE);
  l->ln_fmt = model->ln_fmt;
  l->ln_font = static_cast<uint8_t>(font);
  if (table && l->ln_text) wpChunkSplice(l->ln_text, c);
  else l->ln_text = c;
  return l;
}

void bcFontCodes(std::string* s, int a, int b) {
  uint8_t codes[8];
  wpPutFontCode(codes, 0, a);
  wpPutFontCode(codes, 4, b);
  s->append(reinterpret_cast<const char*>(codes), 8);
}

// The clipboard's part of the refusal tests: a buffer of text and then a
// table is refused on a table line (message 2028).
int bcRefused(const WpDocRec* buf) {
  if (wpBufRefusedAtCursor(buf)) {
    msgError(WP_MSG_TABLE_REFUSED);
    return 1;
  }
  return 0;
}

// The common end of both commands.
void bcCleanUp(int row) {
  wpBlockClear();
  wpCtx.cx_abort = 0;
  wpClipFrom = wpClipTo = 0;
  wpMarkClip = 0;
  superReplyClip = 0;
  wpCursorSetRow(row);
  wpWinSync();
  wpCoreUp.redisplay(0, 0);
  wpShowModes();
}

void bcPasteFromBuffer(int move, int row) {
  if (!wpClipFrom && !wpPasteBuf) {
    msgError(WP_MSG_NOTHING_TO_PASTE);
    return bcCleanUp(row);
  }
  const int target = wpTargetResolve();
  if (!target) {
    if (!move || keyCurrent != WP_KEY_ESC) msgError(WP_MSG_TARGET_FAILED);
    return bcCleanUp(row);
  }
  if (wpTargetBuffer) {
    if (move || keyCurrent != WP_KEY_ESC) msgError(move ? WP_MSG_MOVE_NO_TARGET : WP_MSG_COPY_NO_TARGET);
    return bcCleanUp(row);
  }
  if (!wpClipFrom && bcRefused(wpPasteBuf)) return bcCleanUp(row);
  if (!wpCtx.cx_abort) {
    wpStatusMsg(msgGetText(WP_MSG_INSERTING, nullptr));
    wpCtx.cx_busy |= 0x5;
    if (wpClipFrom) wpClipPaste();
    else wpBufferToText(&wpPasteBuf);
    wpCtx.cx_doc->dc_changed = WP_CHANGED;
    wpCtx.cx_busy &= static_cast<uint16_t>(~0x5);
    if (move && !wpClipFrom) {
      // A move pastes once: the buffer goes.
      wpDocFree(wpPasteBuf);
      wpPasteBuf = nullptr;
      wpBufPreviewClear(&wpPasteBuf);
      wpMenuLine();
    }
  }
  bcCleanUp(row);
}

// Cursor markers of the three places of a move: the order of their codes
// from the block start's line on. 1 when the target marker lies between the
// start and the end marker (or at the start).
int bcTargetInside(int ms, int me, int mt) {
  WpLineNode* l = wpMarkSlots[ms];
  WpLineNode* end = wpMarkSlots[me];
  if (!l || !end) return 0;
  int seenStart = 0;
  for (;;) {
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next)
      for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
        const uint8_t* p = c->ck_text + o;
        if (p[0] != TK_CODE || p[1] != C1_MARKER) continue;
        if (p[2] == ms) seenStart = 1;
        else if (p[2] == mt && seenStart) return 1;
        else if (p[2] == me && seenStart) return 0;
      }
    if (l == end || (l->ln_next->ln_kind & LK_HEAD)) return 0;
    l = l->ln_next;
  }
}

// A marker at a page column of a line (the cursor moves there).
int bcMarkAt(WpLineNode* line, int col) {
  bcur().cu_line = line;
  wpPosRecount();
  wpCursorToColumn(col);
  return wpMarkSave();
}

// Moves the block to the target where the cursor stands: the copy is inserted
// at the target first and the block deleted after it, found again through
// markers; a target inside the block leaves the text as it is.
void bcMoveToTarget() {
  const int kind = wpSelKind;
  const int mt = wpMarkSave();
  if (!mt) return;
  WpLineNode* s = wpSel.sl_start;
  WpLineNode* e = wpSel.sl_end ? wpSel.sl_end : s;
  const int sc = wpSel.sl_startCol, ec = wpSel.sl_endCol;
  const int ms = bcMarkAt(s, sc);
  const int me = ms ? bcMarkAt(e, ec) : 0;
  int ok = ms && me && !bcTargetInside(ms, me, mt);
  if (ok) {
    wpStatusMsg(msgGetText(WP_MSG_MOVING, nullptr));
    wpSel.sl_start = s;
    wpSel.sl_end = e;
    wpSel.sl_startCol = static_cast<int16_t>(sc);
    wpSel.sl_endCol = static_cast<int16_t>(ec);
    wpSelKind = static_cast<int16_t>(kind);
    ok = wpBlockToBuffer(&wpTempBuf) && !wpCtx.cx_abort;
  }
  wpMarkRestore(mt);
  if (ok && bcRefused(wpTempBuf)) ok = 0;
  int back = 0;
  if (ok) {
    wpBufferToText(&wpTempBuf);
    ok = !wpCtx.cx_abort;
    back = wpMarkSave();
  }
  // The text is at the target: the source is found again and goes.
  if (ms) {
    wpMarkRestore(ms);
    wpSel.sl_start = bcur().cu_line;
    wpSel.sl_startCol = bcur().cu_col;
  }
  if (me) {
    wpMarkRestore(me);
    wpSel.sl_end = bcur().cu_line;
    wpSel.sl_endCol = bcur().cu_col;
  }
  if (back) wpMarkRestore(back);
  wpSelKind = static_cast<int16_t>(kind);
  if (ok && back) {
    wpBlockDelete();
    wpCtx.cx_doc->dc_changed = WP_CHANGED;
  } else if (ok) {
    wpCtx.cx_doc->dc_changed = WP_CHANGED;
  }
  wpDocFree(wpTempBuf);
  wpTempBuf = nullptr;
}

void bcBlockCommand(int move) {
  WpCursor& cu = bcur();
  const int row = cu.cu_row;
  const int ok = wpRangeResolve(WP_RANGE_COPY, 0);
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  wpClipFrom = wpMarkClip;
  if (!ok) return bcCleanUp(row);
  if (wpSelKind == WP_SEL_LINE && !wpSel.sl_fromBuffer) {
    msgError(WP_MSG_KIND_REFUSED);
    return bcCleanUp(row);
  }
  if (wpSel.sl_fromBuffer || !wpSel.sl_start) return bcPasteFromBuffer(move, row);
  if (wpBlockIsEmpty()) {
    msgError(WP_MSG_EMPTY_BLOCK);
    return bcCleanUp(row);
  }
  wpSel.sl_fromBuffer = 1;
  const int target = wpTargetResolve();
  wpClipTo = superReplyClip;
  if (!target) {
    if (keyCurrent != WP_KEY_ESC) msgError(WP_MSG_TARGET_FAILED);
    return bcCleanUp(row);
  }
  if (!move) wpStatusMsg(msgGetText(WP_MSG_COPYING, nullptr));
  wpCtx.cx_busy |= 0x1;
  if (wpTargetBuffer) {
    const int kept = wpClipTo ? wpClipCopy() : wpBlockToBuffer(&wpPasteBuf);
    // A move deletes its block only when the text reached the buffer or the clipboard.
    if (move && kept && !wpCtx.cx_abort) {
      wpBlockDelete();
      wpCtx.cx_doc->dc_changed = WP_CHANGED;
    }
  } else if (move) {
    bcMoveToTarget();
  } else {
    if (wpBlockToBuffer(&wpTempBuf) && !wpCtx.cx_abort && !bcRefused(wpTempBuf)) {
      wpBufferToText(&wpTempBuf);
      wpCtx.cx_doc->dc_changed = WP_CHANGED;
    }
    wpDocFree(wpTempBuf);
    wpTempBuf = nullptr;
  }
  wpCtx.cx_busy &= static_cast<uint16_t>(~0x1);
  bcCleanUp(row);
}

}  // namespace

void wpCmdCopy() { bcBlockCommand(0); }
void wpCmdMove() { bcBlockCommand(1); }

void wpBlockCmdsInstall() {
  wpCmdTable[static_cast<int>(WP_CMD_COPY) - WP_CMD_FIRST] = wpCmdCopy;
  wpCmdTable[static_cast<int>(WP_CMD_DELETE_BLOCK) - WP_CMD_FIRST] = wpCmdDeleteBlock;
  wpCmdTable[static_cast<int>(WP_CMD_MOVE) - WP_CMD_FIRST] = wpCmdMove;
}

// ---- the clipboard ---------------------------------------------------------------------------------

char* wpClipTextOf(const WpDocRec* buf) {
  std::string out;
  int joinWord = 0;  // a hyphen at a line end: its line end gives nothing
  for (WpLineNode* l = buf->dc_head->ln_next; l != buf->dc_head; l = l->ln_next) {
    for (WpTextChunk* c = l->ln_text; c; c = c->ck_next) {
      for (int o = 0; o < c->ck_len;) {
        const uint8_t* p = c->ck_text + o;
        // Every code is passed by its own length (241: 4, 243: L + 5, else 1).
        int len = wpCodeLen(p);
        if (o + len > c->ck_len) len = c->ck_len - o;
        if (p[0] != TK_EOL && p[0] != TK_FILL) joinWord = 0;
        if (p[0] < TK_FIRST) {
          if (p[0]) out.push_back(static_cast<char>(p[0]));
        } else if (p[0] == TK_HYPHEN) {
          const uint8_t* next = o + 1 < c->ck_len ? p + 1 : c->ck_next && c->ck_next->ck_len ? c->ck_next->ck_text : nullptr;
          while (next && *next == TK_FILL && next + 1 < c->ck_text + c->ck_len) ++next;
          if (next && *next == TK_EOL) joinWord = 1;
          else out.push_back('-');
        } else if (p[0] == TK_TAB) {
          out.push_back('\t');
        } else if (p[0] == TK_BLANK) {
          out.push_back(' ');
        } else if (p[0] == TK_EOL) {
          if (!joinWord) out.push_back(' ');
          joinWord = 0;
        } else if (p[0] == TK_CODE && p[1] == C1_LITERAL && len == 4) {
          out.push_back(static_cast<char>(p[2]));
        } else if (p[0] == TK_MARK && p[2] == MK_LITERAL && p[1] >= 1 && p[3]) {
          out.push_back(static_cast<char>(p[3]));
        }
        o += len;
      }
    }
    if (l->ln_flags & LN_PARA_END) out.push_back('\n');
  }
  char* text = static_cast<char*>(wpAlloc(out.size() + 1));
  if (!text) return nullptr;
  std::memcpy(text, out.data(), out.size());
  text[out.size()] = '\0';
  return text;
}

char* wpClipFromBlock() {
  WpDocRec* own = nullptr;
  if (!wpBlockToBuffer(&own)) return nullptr;
  char* text = wpClipTextOf(own);
  wpDocFree(own);
  return text;
}

int wpClipCopy() {
  char* text = wpClipFromBlock();
  if (!text) return 0;
  const int ok = wpClipPutHook(text) ? 1 : 0;
  std::free(text);
  return ok;
}

void wpClipPaste() {
  char* text = wpClipGetHook();
  if (!text) return;
  if (*text) wpPutText(text);
  memFree(&text);
}

// ---- putting a string at the cursor -----------------------------------------------------------------

int wpPutLines(const std::vector<WpPutLine>& lines) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpCursor& cu = bcur();
  if (!doc || !cu.cu_line) return 0;
  const int row = cu.cu_row;
  WpLineNode* line = cu.cu_line;
  WpLineNode* tail = bcSplit();
  int done = 0;
  if (tail) {
    const WpLineNode model = *line;
    WpLineNode* at = line;
    done = 1;
    for (const WpPutLine& p : lines) {
      WpLineNode* l = wpCtx.cx_abort ? nullptr : bcPieceLine(at, p.codes, p.paraEnd, p.font, &model);
      if (!l) {
        done = 0;
        break;
      }
      at = l;
      ++cu.cu_lineCount;
    }
    if (at->ln_flags & LN_PARA_END) tail->ln_flags |= LN_PARA_FIRST;
    else tail->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
    // The cursor after the inserted text: on the rest of the old line.
    cu.cu_line = tail;
    wpPosRecount();
    wpCursorLineStart();
    if (wpCtx.cx_abort) wpCursorDocStart();
  }
  wpCursorSetRow(row);
  wpReformatAtCursor(0);
  if (!wpAutoPaginate) wpRenumber(cu.cu_line, 15);
  // The re-flow counts the rows of lines it joined above the cursor: text put
  // in after a font code at the document's start leaves the row above the
  // window, and the window would be drawn from there over its frame.
  wpCursorSetRow(cu.cu_row);
  doc->dc_changed = WP_CHANGED;
  wpCoreUp.redisplay(0, 0);
  return done;
}

void wpPutText(const char* text) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpCursor& cu = bcur();
  if (!doc || !cu.cu_line || !text) return;
  const int curFont = cu.cu_font;
  const int base = wpCtx.cx_fontSwitch ? curFont : (doc->dc_fontDefault & 0x7F);
  std::vector<WpPutLine> lines;
  std::string piece;
  if (base != curFont) bcFontCodes(&piece, curFont, base);
  int font = curFont;
  auto flush = [&](int paraEnd) {
    lines.push_back(WpPutLine{piece, paraEnd, font});
    piece.clear();
    font = base;
  };
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char ch = *p;
    if (ch == '\n') {
      piece.push_back(static_cast<char>(TK_EOL));
      flush(1);
      continue;
    }
    if (ch == ' ') {
      piece.push_back(static_cast<char>(TK_BLANK));
    } else if (ch == '\t') {
      piece.push_back(static_cast<char>(TK_TAB));
    } else if (ch < TK_FIRST) {
      if (ch >= ' ') piece.push_back(static_cast<char>(ch));
    } else {
      const uint8_t lit[4] = {TK_CODE, C1_LITERAL, ch, TK_CODE};
      piece.append(reinterpret_cast<const char*>(lit), 4);
    }
    if (piece.size() > 238) {
      piece.push_back(static_cast<char>(TK_SOFT_END));
      piece.push_back(static_cast<char>(TK_EOL));
      flush(0);
    }
  }
  if (base != curFont) bcFontCodes(&piece, base, curFont);
  if (!piece.empty()) {
    piece.push_back(static_cast<char>(TK_SOFT_END));
    piece.push_back(static_cast<char>(TK_EOL));
    flush(0);
  }
  wpPutLines(lines);
}
