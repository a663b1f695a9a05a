// Buffer to text: inserts a block buffer at the cursor of the current
// document (wpBufferToText). Before anything is inserted the user is asked
// about too many fonts, a page break into a keep-together area and every
// named mark whose name is taken; then a text buffer is spliced into the
// cursor line (split at the cursor) and a column buffer is laid into the lines
// from the cursor down at the cursor's column.
// What a reader must not get wrong: the buffer is read, never changed, so it
// pastes again; everything a pasted line refers to is copied into the
// receiving document's own tables by the mapper.
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "lang/values/lchars.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "core/msg.h"
#include "widgets/editfield.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/bufmap.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"

WpLineNode* wpCellLineAfter(WpLineNode* line) {
  WpLineNode* keep = wpTblCurLine;
  wpTblHooksInstall();
  wpTblCurLine = line;
  WpLineNode* made = wpTblSpacingLines(0);
  wpTblCurLine = keep;
  return made;
}

namespace {

WpCursor& pcur() { return wpCtx.cx_cur; }

template <class Fn>
void pasteEachCode(WpLineNode* line, Fn fn) {
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (!fn(c->ck_text + o)) return;
}

// 1 when the cursor stands inside hidden text shown in the text: the nearest
// 249 or 250 before it decides.
int pasteCursorInHidden(const WpDocRec* doc) {
  WpCursor& cu = pcur();
  if (cu.cu_line->ln_kind & LK_TABLE) return 1;
  if (wpHiddenCollapsed || !(doc->dc_optBits & WP_OPT_HIDDEN)) return 0;
  for (WpLineNode* l = cu.cu_line; !(l->ln_kind & LK_HEAD); l = l->ln_prev) {
    if (!(l->ln_kind & LK_HIDDEN) || ((l->ln_kind & LK_TABLE) && l != cu.cu_line)) continue;
    int last = 0, reached = 0;
    pasteEachCode(l, [&](uint8_t* p) {
      if (l == cu.cu_line && p == cu.cu_pos) return reached = 1, 0;
      if (*p == TK_HIDE_ON || *p == TK_HIDE_OFF) last = *p;
      return 1;
    });
    (void)reached;
    if (last) return last == TK_HIDE_ON;
  }
  return 0;
}

void pasteLineDropHidden(WpLineNode* line) {
  pasteEachCode(line, [](uint8_t* p) {
    if (*p == TK_HIDE_ON || *p == TK_HIDE_OFF) *p = TK_FILL;
    return 1;
  });
  line->ln_kind &= static_cast<uint16_t>(~LK_HIDDEN);
}

// A copied graph line loses its graph; text beside a graph loses the graph code.
void pasteGraphStrip(WpLineNode* line) {
  if (line->ln_flags & LN_GRAPH) {
    wpChunksFree(line);
    line->ln_flags = 0;
    line->ln_kind = LK_NEW;
  } else if (line->ln_flags & LN_GRAPH_ANY) {
    if (line->ln_text) wpChunkRemove(line, line->ln_text);
    line->ln_flags &= static_cast<uint16_t>(~LN_GRAPH_ANY);
  }
}

// The lines after a graph line that belong to the same graph become text lines.
void pasteGraphBreakAt(WpLineNode* line) {
  const uint8_t* p = line->ln_text ? line->ln_text->ck_text : nullptr;
  if (!p || p[0] != TK_MARK || p[2] != MK_GRAPH) return;
  const int number = memGetUShort(p + 3);
  for (WpLineNode* l = line->ln_next; !(l->ln_kind & LK_HEAD) && (l->ln_flags & LN_GRAPH_ANY); l = l->ln_next) {
    const uint8_t* q = l->ln_text ? l->ln_text->ck_text : nullptr;
    if (!q || q[0] != TK_MARK || q[2] != MK_GRAPH || memGetUShort(q + 3) != number) break;
    wpChunkRemove(l, l->ln_text);
    l->ln_flags = static_cast<uint16_t>((l->ln_flags & ~LN_GRAPH_ANY) | LN_REFORMAT);
  }
}

int pasteCodeLineType(const WpLineNode* l) {
  if (!(l->ln_flags & LN_CODELINE)) return 0;
  int t = 0;
  pasteEachCode(const_cast<WpLineNode*>(l), [&](uint8_t* p) {
    if (p[0] == TK_CODE && (p[1] == C1_KEEP_ON || p[1] == C1_KEEP_OFF)) return t = p[1], 0;
    return 1;
  });
  return t;
}

// The keep-together code lines around a line are emptied (the area is
// dissolved): walking up, the start that encloses it; walking down, its end.
void pasteKeepDissolve(WpLineNode* line) {
  int count = 0;
  for (WpLineNode* l = line; !(l->ln_kind & (LK_HEAD | LK_PAGE_HARD)); l = l->ln_prev) {
    const int t = pasteCodeLineType(l);
    if (t == C1_KEEP_ON && ++count == 1) {
      wpChunksFree(l);
      l->ln_flags = LN_REFORMAT;
      l->ln_kind = LK_NEW;
      count = 0;
    } else if (t == C1_KEEP_OFF) {
      --count;
    }
  }
  count = 0;
  for (WpLineNode* l = line; !(l->ln_kind & (LK_HEAD | LK_PAGE_HARD)); l = l->ln_next) {
    const int t = pasteCodeLineType(l);
    if (t == C1_KEEP_OFF && ++count == 1) {
      wpChunksFree(l);
      l->ln_flags = LN_REFORMAT;
      l->ln_kind = LK_NEW;
      count = 0;
    } else if (t == C1_KEEP_ON) {
      --count;
    }
  }
}

// Too many fonts: the document's used base slots and the buffer's base fonts
// it lacks together above 32 ask message 1073; 1 to go on.
int pasteFontsOk(const WpDocRec* buf, const WpDocRec* doc) {
  int used = 0, missing = 0;
  for (int i = 0; i < WP_FONT_BASES; ++i) {
    if (doc->dc_fonts[i]) ++used;
    if (buf->dc_fonts[i] && wpMapFontBase(buf, doc, i) == -2) ++missing;
  }
  if (used + missing <= WP_FONT_BASES) return 1;
  scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
  return askMsg(WP_MSG_TOO_MANY_FONTS) == 1;
}

// A page break pasted into a keep-together area asks 1035 (1 to go on); the
// area is then dissolved.
int pasteKeepOk(const WpDocRec* buf, const WpDocRec* doc) {
  if (!(buf->dc_optBits & WP_OPT_PAGEBREAKS) || !(doc->dc_optBits & WP_OPT_KEEP)) return 1;
  int count = 0, inside = 0;
  for (WpLineNode* l = pcur().cu_line; !(l->ln_kind & (LK_HEAD | LK_PAGE_HARD)) && !inside; l = l->ln_prev) {
    const int t = pasteCodeLineType(l);
    if (t == C1_KEEP_ON) inside = ++count == 1;
    else if (t == C1_KEEP_OFF) --count;
  }
  if (!inside) return 1;
  int breaks = 0;
  for (WpLineNode* l = buf->dc_head->ln_next; l != buf->dc_head; l = l->ln_next)
    if (l->ln_kind & LK_PAGE_HARD) breaks = 1;
  if (breaks) {
    scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
    if (askMsg(WP_MSG_KEEP_BREAK) != 1) return 0;
    pasteKeepDissolve(pcur().cu_line);
  }
  return !wpCtx.cx_abort;
}

// A new mark name typed on the prompt row: 1 with the name (lower-cased) in
// out, 0 on Escape. A name that does not begin with a letter gives 2056 and
// the prompt again.
int pasteAskName(const char* old, char* out, size_t cap) {
  for (;;) {
    msgInfof(msgGetText(WP_MSG_MARK_RENAME, nullptr), old);
    const int row = ScreenLayout[LAY_PROMPT_ROW];
    if (!edLineInput("", row, 1, 8, scrColorRoles[ROLE_STANDARD], nullptr)) return 0;
    std::snprintf(out, cap, "%.8s", edSharedText);
    if (!out[0] || !langIsLetter(static_cast<unsigned char>(out[0]))) {
      msgError(WP_MSG_MARK_NAME_BAD);
      continue;
    }
    for (char* p = out; *p; ++p) *p = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
    return 1;
  }
}

// The names plan: one name per named mark of the buffer in text order; an
// empty name drops that mark. 0 when the user abandoned the paste.
int pasteNamesPlan(WpDocRec** slot, std::vector<std::string>* plan) {
  const WpDocRec* buf = *slot;
  if (!buf->dc_marks) return 1;
  std::vector<uint32_t> ids;
  for (WpLineNode* l = buf->dc_head->ln_next; l != buf->dc_head; l = l->ln_next)
    pasteEachCode(l, [&](uint8_t* p) {
      if (p[0] == TK_MARK && p[2] == MK_NAMED && p[1] >= 4) ids.push_back(memGetULong(p + 3));
      return 1;
    });
  for (uint32_t id : ids) {
    const WpMarkRec* m = nullptr;
    for (const WpMarkRec* k = buf->dc_marks; k && !m; k = k->mk_next)
      if (k->mk_id == id) m = k;
    if (!m) {
      plan->push_back("");
      continue;
    }
    std::string name = m->mk_name;
    int asked = 0;
    for (;;) {
      int taken = wpMarkFindByName(name.c_str()) != nullptr;
      for (const std::string& n : *plan) taken |= n == name;
      if (!taken) {
        plan->push_back(name);
        break;
      }
      int answer = 1;
      if (!asked) {
        char question[300];
        std::snprintf(question, sizeof question, msgGetText(WP_MSG_MARK_CLASH, nullptr), name.c_str(),
                      msgGetText(slot == &wpDeleteBuf ? WP_MSG_MARK_CLASH_DEL : WP_MSG_MARK_CLASH_COPY, nullptr));
        scrClearRow(ScreenLayout[LAY_PROMPT_ROW]);
        answer = askReplyDefault(question);
        asked = 1;
      } else {
        msgError(WP_MSG_MARK_NAME_USED);
      }
      if (answer == 0) return 0;
      if (answer != 1) {
        plan->push_back("");
        break;
      }
      char typed[16];
      if (!pasteAskName(name.c_str(), typed, sizeof typed)) return 0;
      name = typed;
    }
  }
  return 1;
}

// A chunk 241 241 font 241.
WpTextChunk* pasteFontChunk(int font) {
  WpTextChunk* c = wpChunkNew(4);
  if (c) wpPutFontCode(c->ck_text, 0, font);
  return c;
}

// Gives a line without text a one-byte chunk 238.
int pasteEnsureText(WpLineNode* line) {
  if (line->ln_text) return 1;
  WpTextChunk* c = wpChunkNewFirst(line, 1);
  if (!c) return 0;
  c->ck_text[0] = TK_EOL;
  return 1;
}

struct PasteState {
  WpDocRec* buf;
  WpDocRec* doc;
  WpMapper map;
  int dropHidden = 0;
  int stopped = 0;
  std::vector<std::pair<int, int>> tableNums;  // buffer number, new number
  PasteState(WpDocRec* b, WpDocRec* d) : buf(b), doc(d), map(b, d) {}

  // A copy of a buffer line mapped into the document (null: stop).
  WpLineNode* copyLine(WpLineNode* b, const WpLineNode* tableLine, WpLineNode* owner) {
    WpLineNode* c = wpNodeCopy(b);
    if (!c) return nullptr;
    if (c->ln_fmt) {
      const int f = map.format(c->ln_fmt, tableLine);
      if (!f) {
        wpNodeFree(c);
        return nullptr;
      }
      c->ln_fmt = static_cast<uint16_t>(f);
    }
    pasteGraphStrip(c);
    c->ln_flags |= LN_REFORMAT;
    if ((c->ln_kind & LK_TABLE) && c->ln_text && c->ln_text->ck_text[0] == TK_MARK && c->ln_text->ck_text[2] == MK_TABLE) {
      uint8_t* p = c->ln_text->ck_text + 3;
      const int old = memGetUShort(p);
      int now = 0;
      for (const auto& [o, n] : tableNums)
        if (o == old) now = n;
      if (!now) {
        now = ++doc->dc_tableCount;
        tableNums.emplace_back(old, now);
      }
      memPutShort(p, now);
    }
    map.lineFonts(c);
    if (c->ln_kind & LK_PAGE_ANY) {
      uint8_t* p = c->ln_text ? c->ln_text->ck_text : nullptr;
      if (p && p[0] == TK_MARK && p[2] == MK_HEADER && p[1] >= PB_SIZE) {
        memPutShort(p + 3 + PB_FLAGS, memGetUShort(p + 3 + PB_FLAGS) | PB_F_UNSETTLED);
        memPutShort(p + 3 + PB_SECT_NUM, 0);
        memPutShort(p + 3 + PB_PAGE, 0);
      }
    }
    if (dropHidden && (c->ln_kind & LK_HIDDEN)) pasteLineDropHidden(c);
    if (!map.lineRefs(c, owner, 1)) {
      wpNodeFree(c);
      return nullptr;
    }
    return c;
  }
};

// Splits the walker-free way: the cursor's chunk from the cursor on moves into
// a new chunk (the old bytes become filler); the new chunk, with the cursor
// chunk's successors, is returned unlinked. Null when memory ran out.
WpTextChunk* pasteCutAtCursor() {
  WpCursor& cu = pcur();
  WpTextChunk* ck = cu.cu_chunk;
  if (!ck) return nullptr;
  const int off = static_cast<int>(cu.cu_pos - ck->ck_text);
  const int n = ck->ck_len - off;
  WpTextChunk* rest = wpChunkNew(n > 0 ? n : 1);
  if (!rest) return nullptr;
  if (n > 0) {
    std::memcpy(rest->ck_text, ck->ck_text + off, static_cast<size_t>(n));
    std::memset(ck->ck_text + off, TK_FILL, static_cast<size_t>(n));
  } else {
    rest->ck_text[0] = TK_FILL;
  }
  rest->ck_next = ck->ck_next;
  ck->ck_next = nullptr;
  return rest;
}

void pasteText(PasteState& st) {
  WpCursor& cu = pcur();
  WpLineNode* line = cu.cu_line;
  const int noted = line->ln_fmt;
  int bufHidden = 0;
  if (st.buf->dc_optBits & WP_OPT_HIDDEN)
    for (WpLineNode* l = st.buf->dc_head->ln_next; l != st.buf->dc_head; l = l->ln_next)
      if (l->ln_kind & LK_HIDDEN) bufHidden = 1;
  st.dropHidden = bufHidden && pasteCursorInHidden(st.doc);
  if (!line->ln_text || !cu.cu_chunk) {
    if (!pasteEnsureText(line)) return;
    wpLineLoad();
    wpCursorLineStart();
  }
  const int atLineEnd = wpIsLineEnd(*cu.cu_pos) && *cu.cu_pos;
  int atStart;
  {
    const WpCursor keep = cu;
    atStart = !wpCursorPrevChar() || cu.cu_line != keep.cu_line;
    cu = keep;
  }
  const int font = cu.cu_font;
  // The tail: a node after the cursor line with its fields and the rest of its text.
  WpTextChunk* f1 = pasteFontChunk(font);
  WpTextChunk* f2 = pasteFontChunk(font);
  WpTextChunk* rest = f1 && f2 ? pasteCutAtCursor() : nullptr;
  const int table = (line->ln_kind & LK_TABLE) != 0;
  // The tail: a node after the cursor line (in a table a new line of the cell).
  WpLineNode* tail = rest ? (table ? wpCellLineAfter(line) : wpNodeDupAfter(line)) : nullptr;
  if (!tail) {
    // Nothing is inserted; the cursor line keeps its text.
    if (rest) {
      WpTextChunk* ck = cu.cu_chunk;
      ck->ck_next = rest->ck_next;
      rest->ck_next = nullptr;
      std::memcpy(cu.cu_pos, rest->ck_text, static_cast<size_t>(rest->ck_len));
      wpBlockFree(rest);
    }
    wpBlockFree(f1);
    wpBlockFree(f2);
    return;
  }
  tail->ln_flags = static_cast<uint16_t>((line->ln_flags & ~(LN_PARA_FIRST | LN_GRAPH_ANY)) | LN_REFORMAT);
  if (atStart && (line->ln_flags & LN_PARA_FIRST)) tail->ln_flags |= LN_PARA_FIRST;
  tail->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
  tail->ln_kind &= static_cast<uint16_t>(~LK_PAGE_ANY);
  f2->ck_next = rest;
  if (table) {
    tail->ln_kind = LK_TABLE;
    tail->ln_fmt = line->ln_fmt;
    tail->ln_font = line->ln_font;
    if (tail->ln_text) wpChunkSplice(tail->ln_text, f2);
    else tail->ln_text = f2;
  } else {
    tail->ln_text = f2;
  }
  // Cursor markers and anchors that moved into the tail keep their owners.
  for (WpTextChunk* c = rest; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
      const uint8_t* p = c->ck_text + o;
      if (p[0] == TK_CODE && p[1] == C1_MARKER && p[2] < WP_MARK_SLOTS) wpMarkSlots[p[2]] = tail, tail->ln_kind |= LK_MARKER;
      if (p[0] == TK_CODE && p[1] == C1_ANCHOR) {
        for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
          if ((w->wr_number & 0xFF) == p[2] && w->wr_anchor == line) w->wr_anchor = tail;
        if ((wpCtx.cx_winCopy.wr_number & 0xFF) == p[2] && wpCtx.cx_winCopy.wr_anchor == line)
          wpCtx.cx_winCopy.wr_anchor = tail;
        tail->ln_kind |= LK_MARKER;
      }
      if (p[0] == TK_MARK && p[2] == MK_DOCPOS && st.doc->dc_posLine == line) st.doc->dc_posLine = tail, tail->ln_kind |= LK_MARKER;
      if (p[0] == TK_MARK && p[2] == MK_NAMED && p[1] >= 4)
        for (WpMarkRec* m = st.doc->dc_marks; m; m = m->mk_next)
          if (m->mk_id == memGetULong(p + 3)) m->mk_line = tail;
    }
  line->ln_flags = static_cast<uint16_t>((line->ln_flags & ~LN_PARA_END) | LN_REFORMAT);
  WpTextChunk* lastOfLine = line->ln_text;
  while (lastOfLine->ck_next) lastOfLine = lastOfLine->ck_next;
  lastOfLine->ck_next = f1;

  int anyParaEnd = 0, fmtChanged = 0;
  WpLineNode* prev = line;
  for (WpLineNode* b = st.buf->dc_head->ln_next; b != st.buf->dc_head; b = b->ln_next) {
    const int first = b == st.buf->dc_head->ln_next;
    const WpLineNode* tableLine = (line->ln_kind & LK_TABLE) ? line : nullptr;
    WpLineNode* c = st.copyLine(b, tableLine, first ? line : nullptr);
    if (!c) {
      st.stopped = 1;
      break;
    }
    if (c->ln_flags & LN_PARA_END) anyParaEnd = 1;
    if (first) {
      if (c->ln_flags & LN_PARA_END) line->ln_flags |= LN_PARA_END;
      line->ln_flags |= static_cast<uint16_t>(c->ln_flags & (LN_HAS_REFS | LN_HAS_FIELD | LN_HAS_SOFTHYPHEN));
      line->ln_kind |= static_cast<uint16_t>(c->ln_kind & (LK_HIDDEN | LK_INDEX | LK_TOC | LK_PARANUM));
      if (!c->ln_text) pasteEnsureText(c);
      WpTextChunk* t = f1;
      while (t->ck_next) t = t->ck_next;
      t->ck_next = c->ln_text;
      c->ln_text = nullptr;
      if (atStart && (line->ln_flags & LN_PARA_FIRST) && c->ln_fmt) {
        line->ln_fmt = c->ln_fmt;
        fmtChanged = 1;
      }
      wpNodeFree(c);
    } else {
      for (WpMarkRec* m = st.doc->dc_marks; m; m = m->mk_next)
        if (m->mk_line == nullptr) m->mk_line = c;
      if (table && !(c->ln_kind & (LK_TABLE | LK_PAGE_ANY)) && !(c->ln_flags & LN_CODELINE)) {
        // In a table the line becomes a new text line of the cell.
        WpLineNode* made = wpCellLineAfter(prev);
        if (!made) {
          wpNodeFree(c);
          st.stopped = 1;
          break;
        }
        if (made->ln_text) wpChunkSplice(made->ln_text, c->ln_text);
        else made->ln_text = c->ln_text;
        c->ln_text = nullptr;
        made->ln_flags = static_cast<uint16_t>(LN_REFORMAT | (c->ln_flags & (LN_PARA_FIRST | LN_PARA_END | LN_HAS_REFS)));
        made->ln_font = c->ln_font;
        made->ln_fmt = c->ln_fmt;
        for (WpMarkRec* m = st.doc->dc_marks; m; m = m->mk_next)
          if (m->mk_line == c) m->mk_line = made;
        wpNodeFree(c);
        prev = made;
        ++cu.cu_lineCount;
        continue;
      }
      wpNodeLinkAfter(prev, c);
      prev = c;
    }
    ++cu.cu_lineCount;
  }
  if (!anyParaEnd && !atLineEnd && fmtChanged) line->ln_fmt = static_cast<uint16_t>(noted);
  if (anyParaEnd && prev != line && !(prev->ln_prev->ln_flags & LN_PARA_END)) {
    WpLineNode* p = prev->ln_prev;
    while (!(p->ln_flags & LN_PARA_FIRST) && !(p->ln_prev->ln_kind & LK_HEAD) && !(p->ln_prev->ln_flags & LN_PARA_END))
      p = p->ln_prev;
    const uint16_t f = p->ln_fmt;
    for (WpLineNode* q = p; !(q->ln_kind & LK_HEAD); q = q->ln_next) {
      q->ln_fmt = f;
      if (q->ln_flags & LN_PARA_END) break;
    }
  }
  for (WpLineNode* q = line; !(q->ln_kind & LK_HEAD); q = q->ln_next) {
    q->ln_fmt = line->ln_fmt;
    if (q->ln_flags & LN_PARA_END) break;
  }
  if (prev->ln_flags & LN_PARA_END) tail->ln_flags |= LN_PARA_FIRST;
  else tail->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
}

void pasteColumns(PasteState& st) {
  WpCursor& cu = pcur();
  const int col = cu.cu_col;
  const int startedInTable = (cu.cu_line->ln_kind & LK_TABLE) != 0;
  WpLineNode* b = st.buf->dc_head->ln_next;
  for (; b != st.buf->dc_head; b = b->ln_next) {
    WpLineNode* line = cu.cu_line;
    if (!line->ln_text) {
      if (!pasteEnsureText(line)) break;
      wpLineLoad();
    }
    wpCursorToColumn(col);
    line = cu.cu_line;
    if (!cu.cu_chunk) break;
    WpTextChunk* a = pasteFontChunk(cu.cu_font);
    WpTextChunk* z = a ? pasteFontChunk(cu.cu_font) : nullptr;
    WpTextChunk* rest = z ? pasteCutAtCursor() : nullptr;
    WpLineNode* c = rest ? st.copyLine(b, nullptr, line) : nullptr;
    if (!c) {
      wpBlockFree(a);
      wpBlockFree(z);
      if (rest) {
        WpTextChunk* ck = cu.cu_chunk;
        std::memcpy(cu.cu_pos, rest->ck_text, static_cast<size_t>(rest->ck_len));
        ck->ck_next = rest->ck_next;
        wpBlockFree(rest);
      }
      st.stopped = 1;
      break;
    }
    z->ck_next = rest;
    WpTextChunk* mid = c->ln_text;
    c->ln_text = nullptr;
    WpTextChunk* last = mid;
    while (last && last->ck_next) last = last->ck_next;
    if (last && last->ck_len && last->ck_text[last->ck_len - 1] == TK_EOL) last->ck_text[last->ck_len - 1] = TK_FILL;
    cu.cu_chunk->ck_next = a;
    a->ck_next = mid ? mid : z;
    if (last) last->ck_next = z;
    line->ln_flags |= static_cast<uint16_t>(LN_REFORMAT | (c->ln_flags & (LN_HAS_REFS | LN_HAS_FIELD)));
    line->ln_kind |= static_cast<uint16_t>(c->ln_kind & (LK_HIDDEN | LK_INDEX | LK_TOC | LK_PARANUM));
    wpNodeFree(c);
    wpLineLoad();
    // On to the next line; a table below is not entered. After the last
    // buffer line nothing is left for the document's end.
    if (b->ln_next == st.buf->dc_head) {
      b = st.buf->dc_head;
      break;
    }
    WpLineNode* was = cu.cu_line;
    if (!wpCursorDown() || cu.cu_line == was) {
      b = b->ln_next;
      break;
    }
    if (!startedInTable && (cu.cu_line->ln_kind & LK_TABLE)) {
      cu.cu_line = was;
      wpPosRecount();
      WpLineNode* n = wpNodeDupAfter(was);
      if (!n) break;
      n->ln_flags = LN_PARA_FIRST | LN_PARA_END | LN_REFORMAT;
      n->ln_kind = 0;
      if (!pasteEnsureText(n)) break;
      cu.cu_line = n;
      wpPosRecount();
      ++cu.cu_lineCount;
    }
  }
  if (b == st.buf->dc_head || st.stopped) return;
  // At the document's end the remaining buffer lines become new lines.
  WpLineNode* at = cu.cu_line;
  for (WpTextChunk* k = at->ln_text; k; k = k->ck_next)
    for (int o = 0; o < k->ck_len; o += wpCodeLen(k->ck_text + o))
      if (k->ck_text[o] == TK_EOD) k->ck_text[o] = TK_EOL;
  WpLineNode* lastNew = nullptr;
  for (; b != st.buf->dc_head; b = b->ln_next) {
    WpLineNode* c = st.copyLine(b, nullptr, nullptr);
    if (!c) break;
    for (WpMarkRec* m = st.doc->dc_marks; m; m = m->mk_next)
      if (m->mk_line == nullptr) m->mk_line = c;
    c->ln_fmt = at->ln_fmt;
    c->ln_flags = static_cast<uint16_t>(c->ln_flags | LN_REFORMAT | LN_PARA_FIRST | LN_PARA_END);
    c->ln_kind &= static_cast<uint16_t>(~(LK_TABLE | LK_SPACING));
    wpNodeLinkAfter(at, c);
    at = lastNew = c;
    ++cu.cu_lineCount;
  }
  if (lastNew) {
    int turned = 0;
    for (WpTextChunk* k = lastNew->ln_text; k; k = k->ck_next)
      for (int o = 0; o < k->ck_len; o += wpCodeLen(k->ck_text + o))
        if (k->ck_text[o] == TK_EOL) turned = o + 1;
    WpTextChunk* k = lastNew->ln_text;
    while (k && k->ck_next) k = k->ck_next;
    if (k && k->ck_len && k->ck_text[k->ck_len - 1] == TK_EOL) k->ck_text[k->ck_len - 1] = TK_EOD;
    (void)turned;
  } else {
    // Nothing new after all: the end of the document stays.
    for (WpTextChunk* k = cu.cu_line->ln_text; k; k = k->ck_next)
      if (!k->ck_next && k->ck_len && k->ck_text[k->ck_len - 1] == TK_EOL && cu.cu_line->ln_next->ln_kind & LK_HEAD)
        k->ck_text[k->ck_len - 1] = TK_EOD;
  }
}

}  // namespace

void wpBufferToText(WpDocRec** slot) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!slot || !*slot || !doc || !pcur().cu_line) return;
  WpDocRec* buf = *slot;
  if (buf->dc_head->ln_next == buf->dc_head) return;
  const int kind = slot == &wpPasteBuf ? wpPasteBufKind : slot == &wpDeleteBuf ? wpDeleteBufKind : wpTempBufKind;
  const int marker = wpMarkSave();
  if (!marker) return;
  std::vector<std::string> plan;
  int go = pasteFontsOk(buf, doc) && pasteKeepOk(buf, doc) && pasteNamesPlan(slot, &plan) && !wpCtx.cx_abort;
  if (go) {
    WpLineNode* cl = pcur().cu_line;
    if (cl->ln_flags & LN_GRAPH_ANY) pasteGraphBreakAt(cl);
    doc->dc_optBits |= buf->dc_optBits;
    PasteState st(buf, doc);
    st.map.plan = &plan;
    if (kind == WP_BUF_COLUMN) pasteColumns(st);
    else pasteText(st);
  }
  // Back to the marker; after an abort the marker goes and the cursor to the start.
  if (wpCtx.cx_abort) {
    if (wpMarkSlots[marker]) {
      wpMarkFind(wpMarkSlots[marker], C1_MARKER, marker, 1);
      wpMarkSlots[marker] = nullptr;
    }
    wpCursorDocStart();
  } else {
    wpMarkRestore(marker);
  }
  if (!go) return;
  wpReformatAtCursor(0);
  if (!wpAutoPaginate) wpRenumber(pcur().cu_line, 15);
}
