// Block to buffer: copies the marked block into a document record of its own
// (wpBlockToBuffer), re-numbering every font code, format, section, side list,
// named mark and footnote to the buffer's own tables, cutting the first and
// last line (a text block) or every line (a column block) to the block, and
// closing the code pairs the cut left open. The preview of the paste and
// deletion buffers in the description text lives here too.
// What a reader must not get wrong: positions found by the cursor in the
// source (chunk index and offset) are valid in the copied line, because
// wpNodeCopy copies chunk for chunk; a table block drops the header chunk,
// so its chunk indices are one less.
#include "wp/edit/blockbuf.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/edit/bufmap.h"

WpDocRec* wpPasteBuf;
WpDocRec* wpDeleteBuf;
WpDocRec* wpTempBuf;
int16_t wpPasteBufKind, wpDeleteBufKind, wpTempBufKind;
WpDocRec* wpBufBuilding;

// ---- mapping between two documents ------------------------------------------------------

// A deep copy of a font slot into slot n of doc.
static int bufSlotCopy(const WpFontSlot* src, WpDocRec* doc, int n) {
  WpFontSlot* s = static_cast<WpFontSlot*>(wpAlloc(sizeof(WpFontSlot)));
  if (!s) return 0;
  *s = *src;
  s->fs_widths = nullptr;
  if (src->fs_widths) {
    s->fs_widths = static_cast<uint16_t*>(wpAlloc(256 * sizeof(uint16_t)));
    if (!s->fs_widths) {
      std::free(s);
      return 0;
    }
    std::memcpy(s->fs_widths, src->fs_widths, 256 * sizeof(uint16_t));
  }
  s->fs_slot = static_cast<uint16_t>(n + 1);
  doc->dc_fonts[n] = s;
  return 1;
}

int wpMapFontBase(const WpDocRec* from, const WpDocRec* to, int base) {
  const WpFontSlot* src = from->dc_fonts[base];
  if (!src) return -1;
  for (int i = 0; i < WP_FONT_BASES; ++i)
    if (to->dc_fonts[i] && fidEqual(&to->dc_fonts[i]->fs_desc, &src->fs_desc, 1)) return i;
  return -2;
}

int WpMapper::font(int code) {
  code &= 0x7F;
  if (fontMap[code] >= 0) return fontMap[code];
  int base = code & 0x1F;
  const int style = code & WP_FONT_STYLES;
  if (!from->dc_fonts[base]) base = 0;
  int result = 0;
  int i = from->dc_fonts[base] ? wpMapFontBase(from, to, base) : -1;
  if (i == -2) {
    i = -1;
    for (int k = 0; k < WP_FONT_BASES && i < 0; ++k)
      if (!to->dc_fonts[k]) i = k;
    if (i >= 0 && !bufSlotCopy(from->dc_fonts[base], to, i)) i = -1;
  }
  if (i >= 0) {
    result = i;
    if (style) {
      const int styled = i | style;
      if (to->dc_fonts[styled]) result = styled;
      else if (from->dc_fonts[base | style] && bufSlotCopy(from->dc_fonts[base | style], to, styled)) result = styled;
      else if (wpFontVariantIn(styled, to) == 1) result = styled;
    }
  }
  fontMap[code] = static_cast<int16_t>(result);
  return result;
}

void WpMapper::lineFonts(WpLineNode* line) {
  line->ln_font = static_cast<uint8_t>(font(line->ln_font));
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (c->ck_text[o] == TK_CODE && o + 3 < c->ck_len && c->ck_text[o + 1] == C1_FONT)
        c->ck_text[o + 2] = static_cast<uint8_t>(font(c->ck_text[o + 2]));
}

int WpMapper::format(int index, const WpLineNode* tableLine) {
  if (index <= 0 || index >= from->dc_fmtCount || !from->dc_fmts[index]) return 0;
  if (!tableLine) {
    if (fmtMap.size() < from->dc_fmtCount) fmtMap.assign(from->dc_fmtCount, 0);
    if (fmtMap[static_cast<size_t>(index)]) return fmtMap[static_cast<size_t>(index)];
  }
  WpFmtRec f = *from->dc_fmts[index];
  int ruler = 0;
  if (f.fm_ruler && f.fm_ruler < from->dc_rulerCount && from->dc_rulers[f.fm_ruler]) {
    ruler = wpRulerFind(from->dc_rulers[f.fm_ruler], to);
    if (!ruler) ruler = wpRulerAdd(from->dc_rulers[f.fm_ruler], to, 1);
    if (!ruler) return 0;
  }
  f.fm_ruler = static_cast<uint16_t>(ruler);
  if (tableLine) {
    f.fm_right = tableLine->ln_right;
    f.fm_left = tableLine->ln_left;
  }
  int n = wpFmtFind(&f, to);
  if (!n) n = wpFmtAdd(&f, to);
  if (n && !tableLine) fmtMap[static_cast<size_t>(index)] = static_cast<uint16_t>(n);
  return n;
}

int WpMapper::sideList(int index) {
  if (index <= 0 || index >= from->dc_sideCount || !from->dc_sides[index]) return 0;
  WpLineNode* src = from->dc_sides[index];
  WpLineNode* head = wpNodeCopy(src);
  if (!head) return 0;
  for (WpLineNode* l = src->ln_next; l != src; l = l->ln_next) {
    WpLineNode* c = wpNodeCopy(l);
    if (!c) break;
    lineFonts(c);
    if (c->ln_fmt) c->ln_fmt = static_cast<uint16_t>(format(c->ln_fmt, nullptr));
    wpNodeLinkAfter(head->ln_prev, c);
  }
  const int n = wpSideListAdd(head, to);
  if (!n) wpLineListFree(head);
  return n;
}

// ---- walking the codes of a line ------------------------------------------------------------

// Calls fn(chunk, offset) for every code of the line, in order; fn returns 0
// to stop.
template <class Fn>
static void bufEachCode(WpLineNode* line, Fn fn) {
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o))
      if (!fn(c, o)) return;
}

static int bufChunkIndex(const WpLineNode* line, const WpTextChunk* chunk) {
  int i = 0;
  for (const WpTextChunk* c = line->ln_text; c && c != chunk; c = c->ck_next) ++i;
  return i;
}

// A place in a line's text: chunk index and offset.
struct BufAt {
  int chunk = 0, off = 0;
};

static BufAt bufAtCursor() {
  const WpCursor& cu = wpCtx.cx_cur;
  BufAt at;
  if (!cu.cu_chunk || !cu.cu_line->ln_text) return at;
  at.chunk = bufChunkIndex(cu.cu_line, cu.cu_chunk);
  at.off = static_cast<int>(cu.cu_pos - cu.cu_chunk->ck_text);
  if (at.off < 0 || at.off > cu.cu_chunk->ck_len) at.off = cu.cu_chunk->ck_len;
  return at;
}

// -1 before, 0 at, 1 after the place.
static int bufCompare(int chunk, int off, const BufAt& at) {
  if (chunk != at.chunk) return chunk < at.chunk ? -1 : 1;
  return off < at.off ? -1 : off == at.off ? 0 : 1;
}

// Strips cursor markers, window anchors and position marks from a copy.
static void bufStripMarkers(WpLineNode* line) {
  if (!(line->ln_kind & LK_MARKER)) return;
  bufEachCode(line, [](WpTextChunk* c, int o) {
    uint8_t* p = c->ck_text + o;
    if ((p[0] == TK_CODE && (p[1] == C1_MARKER || p[1] == C1_ANCHOR)) || (p[0] == TK_MARK && p[2] == MK_DOCPOS))
      wpCodeBlank(p);
    return 1;
  });
  line->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
}

static void bufAppend(WpDocRec* buf, WpLineNode* line) { wpNodeLinkAfter(buf->dc_head->ln_prev, line); }

// Closes the pairs a cut left open over the lines of the buffer that carry
// kindBit: a closer with nothing open becomes filler, then (walking back from
// the end) an opener with nothing to close it.
template <class Open, class Close>
static void bufClosePairs(WpDocRec* buf, uint16_t kindBit, Open isOpen, Close isClose) {
  int depth = 0;
  std::vector<uint8_t*> openers;
  for (WpLineNode* l = buf->dc_head->ln_next; l != buf->dc_head; l = l->ln_next) {
    if (!(l->ln_kind & kindBit)) continue;
    bufEachCode(l, [&](WpTextChunk* c, int o) {
      uint8_t* p = c->ck_text + o;
      if (isOpen(p)) {
        openers.push_back(p);
        ++depth;
      } else if (isClose(p)) {
        if (depth == 0) wpCodeBlank(p);
        else --depth, openers.pop_back();
      }
      return 1;
    });
  }
  for (uint8_t* p : openers) wpCodeBlank(p);
}

static int bufIsHideOn(const uint8_t* p) { return p[0] == TK_HIDE_ON; }
static int bufIsHideOff(const uint8_t* p) { return p[0] == TK_HIDE_OFF; }
static int bufIsIdxOn(const uint8_t* p) { return p[0] == TK_MARK && p[2] == MK_INDEX; }
static int bufIsIdxOff(const uint8_t* p) { return p[0] == TK_IDX_END; }
static int bufIsTocOn(const uint8_t* p) { return p[0] == TK_CODE && p[1] == C1_TOC_ON; }
static int bufIsTocOff(const uint8_t* p) { return p[0] == TK_CODE && p[1] == C1_TOC_OFF; }

static int bufCodeLineType(const WpLineNode* l) {
  if (!(l->ln_flags & LN_CODELINE) || !l->ln_text) return 0;
  const uint8_t* p = l->ln_text->ck_text;
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
      p = c->ck_text + o;
      if (p[0] == TK_CODE && (p[1] == C1_KEEP_ON || p[1] == C1_KEEP_OFF)) return p[1];
    }
  return 0;
}

static void bufNeutralise(WpLineNode* l) {
  l->ln_flags = static_cast<uint16_t>((l->ln_flags & ~LN_CODELINE) | LN_REFORMAT);
  l->ln_kind |= LK_NEW;
  wpChunksFree(l);
}

// Keep-together code lines whose partner stayed outside the block lose their code.
static void bufCloseKeeps(WpDocRec* buf) {
  int depth = 0;
  WpLineNode* h = buf->dc_head;
  for (WpLineNode* l = h->ln_next; l != h; l = l->ln_next) {
    const int t = bufCodeLineType(l);
    if (t == C1_KEEP_ON) ++depth;
    else if (t == C1_KEEP_OFF && --depth < 0) bufNeutralise(l), depth = 0;
  }
  depth = 0;
  for (WpLineNode* l = h->ln_prev; l != h; l = l->ln_prev) {
    const int t = bufCodeLineType(l);
    if (t == C1_KEEP_OFF) ++depth;
    else if (t == C1_KEEP_ON && --depth < 0) bufNeutralise(l), depth = 0;
  }
}

// Named marks get copies of their records in the target, footnotes copies
// under new keys; side lists of collapsed hidden text and sections of page
// breaks are copied too. 0 when memory ran out.
int WpMapper::lineRefs(WpLineNode* line, WpLineNode* owner, int zeroShown) {
  int ok = 1;
  bufEachCode(line, [&](WpTextChunk* c, int o) {
    uint8_t* p = c->ck_text + o;
    if (p[0] != TK_MARK) return 1;
    if (p[2] == MK_NAMED && p[1] >= 4) {
      const uint32_t id = memGetULong(p + 3);
      const WpMarkRec* m = nullptr;
      for (const WpMarkRec* k = from->dc_marks; k && !m; k = k->mk_next)
        if (k->mk_id == id) m = k;
      if (!m) {
        wpCodeBlank(p);
        return 1;
      }
      const char* name = m->mk_name;
      if (plan) {
        if (planAt >= plan->size()) {
          wpCodeBlank(p);
          return 1;
        }
        name = (*plan)[planAt++].c_str();
        if (!*name) {
          wpCodeBlank(p);
          return 1;
        }
      }
      WpMarkRec* copy = static_cast<WpMarkRec*>(wpAlloc(sizeof(WpMarkRec)));
      if (!copy) return ok = 0;
      std::snprintf(copy->mk_name, sizeof copy->mk_name, "%s", name);
      copy->mk_line = owner;
      copy->mk_id = wpIdNew();
      copy->mk_next = to->dc_marks;
      to->dc_marks = copy;
      memPutLong(p + 3, copy->mk_id);
    } else if (p[2] == MK_NOTE && p[1] >= 6) {
      const int key = memGetUShort(p + 7);
      const WpNoteRec* n = nullptr;
      for (const WpNoteRec* k = from->dc_notes; k && !n; k = k->nr_next)
        if (k->nr_key == key) n = k;
      const int newKey = n ? wpNoteNextNum(to) : 0;
      if (!newKey) {
        wpCodeBlank(p);
        return 1;
      }
      WpNoteRec* copy = static_cast<WpNoteRec*>(wpAlloc(sizeof(WpNoteRec)));
      if (!copy) return ok = 0;
      *copy = *n;
      copy->nr_next = nullptr;
      copy->nr_texts = nullptr;
      if (n->nr_texts) {
        size_t len = 0;
        for (int t = 0; t < n->nr_count; ++t) len += std::strlen(n->nr_texts + len) + 1;
        copy->nr_texts = static_cast<char*>(wpAlloc(len ? len : 1));
        if (!copy->nr_texts) {
          std::free(copy);
          return ok = 0;
        }
        std::memcpy(copy->nr_texts, n->nr_texts, len);
      }
      copy->nr_key = static_cast<uint16_t>(newKey);
      if (!wpNoteAdd(copy, to)) {
        wpNoteFree(copy);
        wpCodeBlank(p);
        return 1;
      }
      memPutShort(p + 7, newKey);
      if (zeroShown) memPutShort(p + 3, 0);
    } else if (p[2] == MK_HIDREF && p[1] >= 2) {
      const int n = sideList(memGetUShort(p + 3));
      if (!n) return ok = 0;
      memPutShort(p + 3, n);
    }
    return 1;
  });
  if (ok && (line->ln_kind & LK_PAGE_ANY) && line->ln_text) {
    uint8_t* p = line->ln_text->ck_text;
    if (p[0] == TK_MARK && p[2] == MK_HEADER && p[1] >= PB_SIZE) {
      uint8_t* d = p + 3;
      int flags = memGetUShort(d + PB_FLAGS);
      if (flags & PB_F_SECTION) {
        const WpSectRec* s = wpSectGet(from, memGetUShort(d + PB_SECT_INDEX));
        const int n = s ? wpPageFmtAdd(s, to) : 0;
        if (!n) return 0;
        memPutShort(d + PB_SECT_INDEX, n);
      }
    }
  }
  return ok;
}

// ---- the preview -----------------------------------------------------------------------------------

static int bufPreviewPos(WpDocRec** slot) {
  return slot == &wpPasteBuf ? WP_PREVIEW_PASTE : slot == &wpDeleteBuf ? WP_PREVIEW_DELETE : -1;
}

static void bufPreviewWrite(int pos, const char* text, int n) {
  char* label = wpCtx.cx_bufLabel;
  const int cap = static_cast<int>(sizeof wpCtx.cx_bufLabel) - 1;
  if (pos < 0 || pos + WP_PREVIEW_WIDTH > cap) return;
  const int len = static_cast<int>(std::strlen(label));
  for (int i = len; i < pos + WP_PREVIEW_WIDTH; ++i) label[i] = ' ';
  if (len < pos + WP_PREVIEW_WIDTH) label[pos + WP_PREVIEW_WIDTH] = '\0';
  // Up to 23 characters, then ']' (over a blank before it), then blanks:
  // never past the field's 24 characters.
  if (n > WP_PREVIEW_WIDTH - 1) n = WP_PREVIEW_WIDTH - 1;
  for (int i = 0; i < n; ++i) label[pos + i] = text[i];
  int close = n;
  if (close > 0 && label[pos + close - 1] == ' ') --close;
  label[pos + close] = ']';
  for (int i = close + 1; i < WP_PREVIEW_WIDTH; ++i) label[pos + i] = ' ';
}

void wpBufPreviewClear(WpDocRec** slot) { bufPreviewWrite(bufPreviewPos(slot), "", 0); }

// The buffer's first line as shown with every code visible: characters,
// blanks for blank-like codes, '-' for hyphens; the other codes as the
// display's code view shows them (a mark sign).
void wpBufPreview(WpDocRec** slot) {
  const int pos = bufPreviewPos(slot);
  if (pos < 0 || !*slot) return;
  WpLineNode* first = (*slot)->dc_head->ln_next;
  char text[WP_PREVIEW_WIDTH];
  int n = 0;
  bufEachCode(first, [&](WpTextChunk* c, int o) {
    const uint8_t* p = c->ck_text + o;
    char ch = 0;
    if (p[0] < TK_FIRST && p[0] >= ' ') ch = static_cast<char>(p[0]);
    else if (p[0] == TK_BLANK || p[0] == TK_JUSTBLANK || p[0] == TK_TAB || p[0] == TK_INDENTTAB) ch = ' ';
    else if (p[0] == TK_HYPHEN || p[0] == TK_SOFTHYPHEN) ch = '-';
    else if (p[0] == TK_CODE && p[1] == C1_LITERAL) ch = static_cast<char>(p[2]);
    else if (p[0] == TK_MARK && p[2] == MK_LITERAL && p[3]) ch = static_cast<char>(p[3]);
    else if (wpIsLineEnd(p[0])) return 0;
    if (ch) text[n++] = ch;
    return n < WP_PREVIEW_WIDTH - 1 ? 1 : 0;
  });
  bufPreviewWrite(pos, text, n);
}

void wpBufsFree() {
  wpDocFree(wpPasteBuf);
  wpDocFree(wpDeleteBuf);
  wpDocFree(wpTempBuf);
  wpPasteBuf = wpDeleteBuf = wpTempBuf = wpBufBuilding = nullptr;
  wpPasteBufKind = wpDeleteBufKind = wpTempBufKind = 0;
}

int wpBufRefusedAtCursor(const WpDocRec* buf) {
  const WpLineNode* l = wpCtx.cx_cur.cu_line;
  return buf && l && (l->ln_kind & LK_TABLE) && wpBufRefusedInTable(buf);
}

// ---- copying a block ----------------------------------------------------------------------------

namespace {

// A node copied into the buffer: markers stripped, fonts and format mapped.
WpLineNode* bufCopyLine(WpLineNode* l, WpMapper& map, uint16_t* bits) {
  WpLineNode* c = wpNodeCopy(l);
  if (!c) return nullptr;
  bufStripMarkers(c);
  map.lineFonts(c);
  if (c->ln_fmt) {
    const int f = map.format(c->ln_fmt, nullptr);
    if (!f) {
      wpNodeFree(c);
      return nullptr;
    }
    c->ln_fmt = static_cast<uint16_t>(f);
  }
  if ((c->ln_kind & LK_HIDDEN) || (c->ln_flags & LN_HAS_HIDREF)) *bits |= WP_OPT_HIDDEN;
  if (c->ln_kind & LK_INDEX) *bits |= WP_OPT_INDEX;
  if (c->ln_flags & LN_CODELINE) *bits |= WP_OPT_KEEP;
  if (c->ln_kind & LK_PAGE_HARD) *bits |= WP_OPT_PAGEBREAKS;
  if (c->ln_kind & LK_PARANUM) *bits |= WP_OPT_PARANUM;
  if (c->ln_kind & LK_TOC) *bits |= WP_OPT_TOC;
  return c;
}

// The byte at a place of a copied line, or null when the line is shorter.
uint8_t* bufByteAt(WpLineNode* line, const BufAt& at, WpTextChunk** chunk) {
  int i = 0;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next, ++i)
    if (i == at.chunk) {
      *chunk = c;
      return at.off < c->ck_len ? c->ck_text + at.off : nullptr;
    }
  return nullptr;
}

// Every code of the line before (when before) or from (otherwise) the place
// becomes filler; from the place on a line end becomes filler too.
void bufBlankSide(WpLineNode* line, const BufAt& at, int before) {
  int i = 0;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next, ++i)
    for (int o = 0; o < c->ck_len; o += wpCodeLen(c->ck_text + o)) {
      const int cmp = bufCompare(i, o, at);
      if (before ? cmp < 0 : cmp >= 0) {
        uint8_t* p = c->ck_text + o;
        if (p[0] == TK_EOL || p[0] == TK_EOD) *p = TK_FILL;
        else wpCodeBlank(p);
      }
    }
}

// The frame of a text buffer: the start font first, the end font, 245 or
// 247, and 238 last.
int bufFontFrame(WpDocRec* buf, int startFont, int endFont) {
  WpLineNode* first = buf->dc_head->ln_next;
  WpLineNode* last = buf->dc_head->ln_prev;
  const int firstHadText = first->ln_text != nullptr;
  WpTextChunk* head = wpChunkNew(firstHadText ? 4 : 5);
  if (!head) return 0;
  wpPutFontCode(head->ck_text, 0, startFont);
  if (!firstHadText) head->ck_text[4] = TK_EOL;
  wpChunkPrepend(first, head);
  for (WpTextChunk* c = last->ln_text; c; c = c->ck_next)
    for (int o = 0; o < c->ck_len; ++o)
      if (c->ck_text[o] == TK_EOL || c->ck_text[o] == TK_EOD) {
        // only a line end code, never a byte inside a 241 or 243 code
        int q = 0;
        while (q < o) q += wpCodeLen(c->ck_text + q);
        if (q == o) c->ck_text[o] = TK_FILL;
      }
  WpTextChunk* tail = wpChunkAppend(last, 6);
  if (!tail) return 0;
  wpPutFontCode(tail->ck_text, 0, endFont);
  tail->ck_text[4] = (last->ln_flags & LN_PARA_END) ? TK_FILL : TK_SOFT_END;
  tail->ck_text[5] = TK_EOL;
  return 1;
}

struct BufEnds {
  WpLineNode* startLine = nullptr;
  BufAt start, end;
  int startFont = 0, endFont = 0, endCol = 0;
};

// The cursor on a line at a page column: the place and the font there.
void bufCursorAt(WpLineNode* line, int col) {
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = line;
  wpPosRecount();
  wpCursorToColumn(col);
}

int bufCopyText(WpDocRec* buf, WpMapper& map) {
  WpCursor& cu = wpCtx.cx_cur;
  WpLineNode* s = wpSel.sl_start;
  WpLineNode* e = wpSel.sl_end ? wpSel.sl_end : s;
  const int inTable = (s->ln_kind & LK_TABLE) != 0;
  BufEnds ends;
  bufCursorAt(s, wpSel.sl_startCol);
  if (inTable) s = cu.cu_line;  // the column of the table that holds the start
  ends.start = bufAtCursor();
  ends.startFont = cu.cu_font;
  bufCursorAt(e, wpSel.sl_endCol);
  if (inTable) e = cu.cu_line;
  ends.end = bufAtCursor();
  ends.endFont = cu.cu_font;
  ends.endCol = cu.cu_col;
  const int endIsLineEnd = wpIsLineEnd(*cu.cu_pos);
  wpCursorLineStart();
  const int endAtLineStart = e != s && cu.cu_col >= ends.endCol && !(wpSel.sl_endCol > cu.cu_col);
  uint16_t bits = 0;
  WpMaskScope masks;
  for (WpLineNode* l = s;;) {
    if (wpCtx.cx_abort) return 0;
    if (l == e && endAtLineStart) break;
    WpLineNode* c = bufCopyLine(l, map, &bits);
    if (!c) return 0;
    if (inTable) {
      if (c->ln_text) wpChunkRemove(c, c->ln_text);
      if (c->ln_kind & LK_SPACING) c->ln_kind |= LK_NEW;
      c->ln_kind &= static_cast<uint16_t>(~(LK_SPACING | LK_TABLE));
    }
    bufAppend(buf, c);
    if (l == e) break;
    if (inTable) {
      if (!wpLineStep(&l, 0)) break;
    } else {
      l = l->ln_next;
      if (l->ln_kind & LK_HEAD) break;
    }
  }
  if (buf->dc_head->ln_next == buf->dc_head) return 0;
  buf->dc_optBits = bits;
  WpLineNode* first = buf->dc_head->ln_next;
  WpLineNode* last = buf->dc_head->ln_prev;
  if (!endAtLineStart) last->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
  BufAt start = ends.start, end = ends.end;
  if (inTable) --start.chunk, --end.chunk;
  if (start.chunk >= 0) bufBlankSide(first, start, 1);
  if (!endAtLineStart && end.chunk >= 0) {
    WpTextChunk* chunk = nullptr;
    if (bufByteAt(last, end, &chunk) || endIsLineEnd) bufBlankSide(last, end, 0);
  }
  if (bits & WP_OPT_HIDDEN) bufClosePairs(buf, LK_HIDDEN, bufIsHideOn, bufIsHideOff);
  if (bits & WP_OPT_INDEX) bufClosePairs(buf, LK_INDEX, bufIsIdxOn, bufIsIdxOff);
  if (bits & WP_OPT_TOC) bufClosePairs(buf, LK_TOC, bufIsTocOn, bufIsTocOff);
  for (WpLineNode* l = first; l != buf->dc_head; l = l->ln_next)
    if (l->ln_kind & LK_PAGE_ANY) {
      uint8_t* p = l->ln_text ? l->ln_text->ck_text : nullptr;
      if (p && p[0] == TK_MARK && p[2] == MK_HEADER && p[1] >= PB_SIZE)
        memPutShort(p + 3 + PB_FLAGS, memGetUShort(p + 3 + PB_FLAGS) & ~(PB_F_INDEX | PB_F_TOC));
    }
  if (bits & WP_OPT_KEEP) bufCloseKeeps(buf);
  // Graph lines: a graph's own line goes, the text beside a graph stays.
  for (WpLineNode* l = first; l != buf->dc_head;) {
    WpLineNode* next = l->ln_next;
    if ((l->ln_flags & LN_GRAPH_ANY) == LN_GRAPH && buf->dc_head->ln_next != buf->dc_head->ln_prev) {
      wpNodeDelete(l);
    } else if (l->ln_flags & LN_GRAPH_ANY) {
      if (l->ln_text) wpChunkRemove(l, l->ln_text);
      l->ln_flags &= static_cast<uint16_t>(~LN_GRAPH_ANY);
    }
    l = next;
  }
  if (!bufFontFrame(buf, map.font(ends.startFont), map.font(ends.endFont))) return 0;
  return 1;
}

// ---- column blocks --------------------------------------------------------------------------------

// Where a source line is cut: the places at the left and right columns.
struct BufColCut {
  BufAt left, right;
  int leftCol = 0, rightCol = 0;  // columns reached
  int leftFont = 0, rightFont = 0;
  int leftIsEnd = 0, rightIsEnd = 0;
};

BufColCut bufColMeasure(WpLineNode* line, int L, int R) {
  WpCursor& cu = wpCtx.cx_cur;
  BufColCut k;
  bufCursorAt(line, R);
  if (cu.cu_col > R && !wpIsLineEnd(*cu.cu_pos)) {
    // A wide code straddles R: the cut ends before the code reached.
    const WpCursor at = cu;
    if (!wpCursorPrevChar()) cu = at;
  }
  k.right = bufAtCursor();
  k.rightCol = cu.cu_col;
  k.rightFont = cu.cu_font;
  k.rightIsEnd = wpIsLineEnd(*cu.cu_pos);
  bufCursorAt(line, L);
  k.left = bufAtCursor();
  k.leftCol = cu.cu_col;
  k.leftFont = cu.cu_font;
  k.leftIsEnd = wpIsLineEnd(*cu.cu_pos);
  return k;
}

int bufAppendBlanks(WpLineNode* line, int n, int first) {
  if (n <= 0) return 1;
  WpTextChunk* c = first ? wpChunkNewFirst(line, n) : wpChunkAppend(line, n);
  if (!c) return 0;
  std::memset(c->ck_text, TK_BLANK, static_cast<size_t>(n));
  return 1;
}

// Cuts a copied line to the columns L..R as measured in its source.
int bufColCut(WpLineNode* c, const BufColCut& k, int L, int R, WpMapper& map) {
  if (!c->ln_text) {
    WpTextChunk* e = wpChunkNewFirst(c, 1);
    if (!e) return 0;
    e->ck_text[0] = TK_EOL;
  }
  const int width = R - L + 1;
  int lead = 0, trail = 0;
  const int endsLeft = k.leftIsEnd && k.leftCol <= L;
  int i = 0;
  for (WpTextChunk* ch = c->ln_text; ch; ch = ch->ck_next, ++i)
    for (int o = 0; o < ch->ck_len; o += wpCodeLen(ch->ck_text + o)) {
      uint8_t* p = ch->ck_text + o;
      const int beforeLeft = bufCompare(i, o, k.left) < 0;
      const int afterRight = bufCompare(i, o, k.right) > 0 || (k.rightIsEnd && bufCompare(i, o, k.right) == 0);
      const int keep = p[0] == TK_CODE && (p[1] == C1_FONT) ? 1 : p[0] == TK_MARK && (p[2] == MK_GRAPH || p[2] == MK_NAMED);
      if (beforeLeft || afterRight || endsLeft || k.leftCol > R) {
        if (wpIsLineEnd(p[0]) && p[0]) *p = TK_FILL;
        else if (!keep) wpCodeBlank(p);
      } else if (p[0] == TK_JUSTBLANK) {
        *p = TK_BLANK;
      }
    }
  if (endsLeft || k.leftCol > R) {
    lead = width;
  } else {
    lead = k.leftCol > L ? k.leftCol - L : 0;
    const int lastCol = k.rightIsEnd ? k.rightCol : k.rightCol + 1;  // first column after the kept text
    trail = R + 1 - lastCol;
    if (lead + (lastCol - k.leftCol) + trail != width) trail = width - lead - (lastCol - k.leftCol);
  }
  if (!bufAppendBlanks(c, lead, 1) || !bufAppendBlanks(c, trail, 0)) return 0;
  WpTextChunk* head = wpChunkNewFirst(c, 4);
  WpTextChunk* tail = head ? wpChunkAppend(c, 5) : nullptr;
  if (!tail) return 0;
  wpPutFontCode(head->ck_text, 0, map.font(k.leftFont));
  wpPutFontCode(tail->ck_text, 0, map.font(k.rightFont));
  tail->ck_text[4] = TK_EOL;
  return 1;
}

int bufCopyColumns(WpDocRec* buf, WpMapper& map) {
  WpLineNode* s = wpSel.sl_start;
  WpLineNode* e = wpSel.sl_end ? wpSel.sl_end : s;
  const int L = wpSel.sl_startCol < wpSel.sl_endCol ? wpSel.sl_startCol : wpSel.sl_endCol;
  const int R = wpSel.sl_startCol < wpSel.sl_endCol ? wpSel.sl_endCol : wpSel.sl_startCol;
  uint16_t bits = 0;
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = s;
  wpPosRecount();
  for (;;) {
    if (wpCtx.cx_abort) return 0;
    WpLineNode* l = cu.cu_line;
    const BufColCut k = bufColMeasure(l, L, R);
    WpLineNode* c = bufCopyLine(l, map, &bits);
    if (!c) return 0;
    c->ln_kind &= static_cast<uint16_t>(~(LK_TABLE | LK_SPACING | LK_PAGE_ANY));
    c->ln_flags &= static_cast<uint16_t>(~(LN_GRAPH_ANY | LN_CODELINE));
    bufAppend(buf, c);
    if (!bufColCut(c, k, L, R, map)) return 0;
    if (l == e) break;
    cu.cu_line = l;
    wpPosRecount();
    if (!wpCursorDown() || cu.cu_line == l) break;
  }
  buf->dc_optBits = static_cast<uint16_t>(bits & (WP_OPT_HIDDEN | WP_OPT_TOC | WP_OPT_INDEX | WP_OPT_PARANUM));
  if (bits & WP_OPT_HIDDEN) bufClosePairs(buf, LK_HIDDEN, bufIsHideOn, bufIsHideOff);
  if (bits & WP_OPT_INDEX) bufClosePairs(buf, LK_INDEX, bufIsIdxOn, bufIsIdxOff);
  if (bits & WP_OPT_TOC) bufClosePairs(buf, LK_TOC, bufIsTocOn, bufIsTocOff);
  return 1;
}

}  // namespace

int wpBlockToBuffer(WpDocRec** slot) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!slot || !doc || !wpSel.sl_start) return 0;
  const WpCursor saved = wpCtx.cx_cur;
  WpDocRec* buf = wpDocNew(nullptr);
  if (!buf) return 0;
  wpBufBuilding = buf;
  WpMapper map(doc, buf);
  int ok = map.font(0) == 0 && buf->dc_fonts[0];
  const int column = wpSelKind != WP_SEL_CHAR;
  if (ok) {
    if (slot == &wpPasteBuf) wpPasteBufKind = static_cast<int16_t>(column ? WP_BUF_COLUMN : WP_BUF_TEXT);
    else if (slot == &wpDeleteBuf) wpDeleteBufKind = static_cast<int16_t>(column ? WP_BUF_COLUMN : WP_BUF_TEXT);
    else if (slot == &wpTempBuf) wpTempBufKind = static_cast<int16_t>(column ? WP_BUF_COLUMN : WP_BUF_TEXT);
    ok = column ? bufCopyColumns(buf, map) : bufCopyText(buf, map);
  }
  // Named marks, footnotes, side lists and sections: the buffer's own copies.
  for (WpLineNode* l = buf->dc_head->ln_next; ok && l != buf->dc_head; l = l->ln_next)
    if ((l->ln_flags & LN_HAS_REFS) || (l->ln_kind & LK_PAGE_HARD)) ok = map.lineRefs(l, l, 0);
  wpBufBuilding = nullptr;
  if (ok && !wpCtx.cx_abort) {
    wpDocFree(*slot);
    *slot = buf;
    wpBufPreview(slot);
  } else {
    wpDocFree(buf);
    ok = 0;
  }
  wpPosRestore(&saved);
  return ok;
}
