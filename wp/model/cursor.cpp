// The cursor engine: loading a line into the cursor, stepping forward and
// backward over its codes with the width of each, and moving to a column.
// Stepping is byte by byte inside the current chunk; only 241 and 243 tokens
// are decoded. Going back over a tab (whose width depends on what precedes
// it) walks the line again from its start. The cursor never passes the line's
// last code: a pending code that cannot be passed stays where it is.
#include "wp/model/cursor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bytes.h"
#include "wp/model/ctxref.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"

int16_t wpRulerStale = 1;
int16_t wpMarkPassedFwd, wpMarkPassedBack;

// ---- loading ------------------------------------------------------------------------

void wpCursorFmtLoad(int index) {
  const WpFmtRec* f = wpFmtGet(index);
  if (!f) return;
  WpCursor& cu = cur();
  wpRulerStale = 1;
  cu.cu_fmtIndex = static_cast<uint16_t>(index);
  cu.cu_fmtRuler = f->fm_ruler;
  cu.cu_fmtIndent = f->fm_indent;
  cu.cu_fmtRight = f->fm_right;
  cu.cu_fmtLeft = f->fm_left;
  cu.cu_fmtPitch = f->fm_pitch;
  cu.cu_fmtAlign = f->fm_align;
  cu.cu_fmtSpacing = f->fm_spacing;
}

void wpCursorPageLoad(WpLineNode* node) {
  const WpTextChunk* c = node ? node->ln_text : nullptr;
  // The page data: four words at the start of the first mark's payload.
  if (!c || c->ck_len < 13 || c->ck_text[0] != TK_MARK || c->ck_text[1] < 8) return;
  const uint8_t* d = c->ck_text + 3;
  WpCursor& cu = cur();
  cu.cu_sectIndex = memGetUShort(d + PB_SECT_INDEX);
  cu.cu_sect = wpCtx.cx_doc ? wpSectGet(wpCtx.cx_doc, cu.cu_sectIndex) : nullptr;
  cu.cu_sectNum = memGetUShort(d + PB_SECT_NUM);
  cu.cu_pageNum = memGetUShort(d + PB_PAGE);
}

void wpLineLoad() {
  WpCursor& cu = cur();
  WpLineNode* l = cu.cu_line;
  if (cu.cu_fmtIndex != l->ln_fmt) {
    cu.cu_fmtIndex = l->ln_fmt;
    wpCursorFmtLoad(l->ln_fmt);
  }
  cu.cu_font = l->ln_font;
  cu.cu_x = l->ln_left;
  cu.cu_col = static_cast<int16_t>(wpTwipsToCol(l->ln_left));
  if (cu.cu_graph && !(l->ln_flags & LN_GRAPH_ANY)) cu.cu_graph = nullptr;
  cu.cu_codeLen = 0;
  // A walk goes on to the next lines: the next line's text and the line
  // after it are fetched from memory while this one is read (the next line
  // itself was asked for when this one was loaded).
  if (const WpLineNode* n = l->ln_next) {
    __builtin_prefetch(n->ln_text);
    __builtin_prefetch(n->ln_next);
  }
  cu.cu_chunk = l->ln_text;
  if (cu.cu_chunk) {
    cu.cu_pos = cu.cu_chunk->ck_text;
    cu.cu_bytesLeft = cu.cu_chunk->ck_len ? cu.cu_chunk->ck_len - 1 : 0;
  } else {
    cu.cu_pos = wpEmptyAt(WP_EMPTY_LINE);
    cu.cu_bytesLeft = 0;
  }
}

int wpCursorLineStart() {
  wpLineLoad();
  return wpCursorNextChar();
}

// ---- forward ---------------------------------------------------------------------------

int wpCursorByteFwd() {
  WpCursor& cu = cur();
  if (cu.cu_bytesLeft > 0) {
    --cu.cu_bytesLeft;
    ++cu.cu_pos;
  } else if (cu.cu_chunk && cu.cu_chunk->ck_next) {
    WpTextChunk* n = cu.cu_chunk->ck_next;
    cu.cu_chunk = n;
    cu.cu_pos = n->ck_text;
    cu.cu_bytesLeft = n->ck_len ? n->ck_len - 1 : 0;
  } else {
    cu.cu_pos = wpEmptyAt(WP_EMPTY_PAST);
  }
  return *cu.cu_pos;
}

// A 241 or 243 code never straddles chunks, so its bytes are read in place.
void wpCursorDecode() {
  WpCursor& cu = cur();
  const uint8_t* p = cu.cu_pos;
  if (*p == TK_CODE) {
    cu.cu_codeLen = 4;
    wpCtx.cx_c1Type = p[1];
    wpCtx.cx_c1Value = p[2];
    if (wpCtx.cx_findMarker && p[1] == C1_MARKER && p[2] == wpCtx.cx_findMarker) wpMarkPassedFwd = 1;
  } else if (*p == TK_MARK) {
    wpCtx.cx_c3Len = p[1];
    wpCtx.cx_c3Type = p[2];
    wpCtx.cx_c3Data = const_cast<uint8_t*>(p + 3);
    cu.cu_codeLen = static_cast<int16_t>(p[1] + 5);
  } else {
    cu.cu_codeLen = 1;
  }
}

int wpCursorStep() {
  WpCursor& cu = cur();
  if (*cu.cu_pos == 0) return 0;
  if (cu.cu_bytesLeft < cu.cu_codeLen && !(cu.cu_chunk && cu.cu_chunk->ck_next)) return 0;
  if (cu.cu_codeLen <= cu.cu_bytesLeft) {
    // Inside the chunk (a code never straddles two): one jump.
    cu.cu_pos += cu.cu_codeLen;
    cu.cu_bytesLeft -= cu.cu_codeLen;
    cu.cu_codeLen = 0;
  }
  for (; cu.cu_codeLen > 0; --cu.cu_codeLen) wpCursorByteFwd();
  int c = *cu.cu_pos;
  if (c >= TK_FIRST) wpCursorDecode();
  else cu.cu_codeLen = 1;
  return c;
}

// The width of c in the cursor's font: from the width cache when it holds
// that font, else through wpCharWidth, which loads it.
static inline int wpCurWidth(int c) {
  const WpCursor& cu = cur();
  if (!cu.cu_cwStale && cu.cu_cwFont == cu.cu_font) return cu.cu_cwFixed ? cu.cu_cwFixed : cu.cu_cwTable[c & 0xFF];
  return wpCharWidth(c, cu.cu_font);
}

// Shown as character c: one column and its width in the cursor's font.
static inline void wpShowAs(int c, int sign) {
  WpCursor& cu = cur();
  cu.cu_col = static_cast<int16_t>(cu.cu_col + sign);
  cu.cu_x = static_cast<uint16_t>(cu.cu_x + sign * wpCurWidth(c));
}

static inline void wpColBy(int n) { cur().cu_col = static_cast<int16_t>(cur().cu_col + n); }

// An advance that ends at x: the column of x when that is right of the
// cursor's column, else one column more.
static void wpAdvanceTo(int x) {
  WpCursor& cu = cur();
  cu.cu_x = static_cast<uint16_t>(x);
  int col = wpTwipsToCol(cu.cu_x);
  cu.cu_col = static_cast<int16_t>(col > cu.cu_col ? col : cu.cu_col + 1);
}

// Adds the width of the code at cu_pos (the pending code) to cu_col and cu_x.
static void wpCursorAddWidth() {
  WpCursor& cu = cur();
  const uint16_t view = wpCtx.cx_view;
  int c = *cu.cu_pos;
  if (c && c < TK_FIRST) {
    wpShowAs(c, 1);
    return;
  }
  switch (c) {
    case TK_HYPHEN:
    case TK_SOFTHYPHEN: wpShowAs('-', 1); break;
    case TK_BLANK:
    case TK_JUSTBLANK: wpShowAs(' ', 1); break;
    case TK_FIELD_OPEN: wpShowAs('<', 1); break;
    case TK_FIELD_CLOSE: wpShowAs('>', 1); break;
    case TK_TAB:
    case TK_INDENTTAB: {
      int kind;
      int stop = wpRulerNextTab(cu.cu_x, cu.cu_line->ln_right, cu.cu_fmtRuler, c == TK_TAB ? 1 : 3, &kind);
      if (stop) wpAdvanceTo(stop);
      else wpShowAs(' ', 1);
      break;
    }
    case TK_CODE: {
      uint8_t t = cu.cu_pos[1];
      if (t == C1_LITERAL) wpShowAs(cu.cu_pos[2], 1);
      else if ((t == C1_TOC_ON || t == C1_TOC_OFF) && (view & WP_VIEW_TOC)) wpColBy(1);
      break;
    }
    case TK_MARK: {
      int len = cu.cu_pos[1];
      uint8_t t = cu.cu_pos[2];
      const uint8_t* d = cu.cu_pos + 3;
      if (t == MK_LITERAL && len >= 1) {
        wpShowAs(d[0], 1);
      } else if (t == MK_POSITION && len >= 4) {
        wpAdvanceTo(cu.cu_x + memGetShort(d + 2));
      } else if (t == MK_NOTE && len >= 2) {
        wpColBy(wpNoteNumCols(d));
        cu.cu_x = static_cast<uint16_t>(cu.cu_x + wpNoteNumWidth(memGetUShort(d)));
      } else if (t == MK_PARANUM) {
        wpColBy(wpMarkTextCols(d));
        cu.cu_x = static_cast<uint16_t>(cu.cu_x + wpMarkTextWidth(d, cu.cu_font));
      } else if ((t == MK_INDEX && (view & WP_VIEW_INDEX)) || (t == MK_HIDREF && (view & WP_VIEW_HIDDEN))) {
        wpColBy(1);
      }
      break;
    }
    case TK_HIDE_ON:
    case TK_HIDE_OFF:
      if (view & WP_VIEW_HIDDEN) wpColBy(1);
      break;
    case TK_IDX_END:
      if (view & WP_VIEW_INDEX) wpColBy(1);
      break;
    default: break;  // no width
  }
}

// Whether the forward step passes a token of 240 or more (with what passing
// it does to the cursor), or stops on it.
static int wpCursorPasses(int c) {
  WpCursor& cu = cur();
  const uint16_t view = wpCtx.cx_view;
  switch (c) {
    case TK_CODE: {
      uint8_t t = wpCtx.cx_c1Type;
      if (t == C1_FONT) {
        cu.cu_font = wpCtx.cx_c1Value;
        return 1;
      }
      if (t == C1_TOC_ON || t == C1_TOC_OFF) return !(view & WP_VIEW_TOC);
      return t >= 240;  // a literal character stops
    }
    case TK_MARK: {
      uint8_t t = wpCtx.cx_c3Type;
      int len = wpCtx.cx_c3Len;
      const uint8_t* d = wpCtx.cx_c3Data;
      if (t == MK_GRAPH) {
        int number = len >= 2 ? memGetUShort(d) : 0;
        const WpGraphRec* g = static_cast<const WpGraphRec*>(cu.cu_graph);
        if (!g || g->gr_number != number) cu.cu_graph = wpGraphFind(number);
        wpRulerStale = 1;
        return 1;
      }
      if (t == MK_HIDREF) return !(view & WP_VIEW_HIDDEN);
      if (t == MK_INDEX) return !(view & WP_VIEW_INDEX);
      if (t == MK_POSITION && len >= 5 && d[4] == POS_KIND_ALIGN) {
        cu.cu_x = static_cast<uint16_t>(cu.cu_x + memGetShort(d + 2));
        cu.cu_col = static_cast<int16_t>(wpTwipsToCol(cu.cu_x));
        return 1;
      }
      // Marks of sub-type 240 and above take no room (header, named and
      // position marks, table headers); the others are shown.
      return t >= 240;
    }
    case TK_HIDE_ON:
    case TK_HIDE_OFF: return !(view & WP_VIEW_HIDDEN);
    case TK_IDX_END: return !(view & WP_VIEW_INDEX);
    default: return 1;  // 240, 242, 244-248, 251, 253-255
  }
}

// Everything but the common case of wpCursorNextChar, kept apart so that the
// common case needs no stack frame.
[[gnu::noinline]] static int wpCursorNextCharSlow();

int wpCursorNextChar() {
  WpCursor& cu = cur();
  const uint8_t* p = cu.cu_pos;
  // The common case: a character or blank followed in its chunk by a code that
  // always stops the cursor (a character or a one-byte token below 240), with
  // the width cache holding the cursor's font.
  if (cu.cu_codeLen == 1 && cu.cu_bytesLeft > 0 && p[1] && p[1] < 240 && !cu.cu_cwStale &&
      cu.cu_cwFont == cu.cu_font) {
    int c = p[0];
    if (c == TK_BLANK) c = ' ';
    else if (!c || c >= TK_FIRST) return wpCursorNextCharSlow();
    ++cu.cu_col;
    cu.cu_x = static_cast<uint16_t>(cu.cu_x + (cu.cu_cwFixed ? cu.cu_cwFixed : cu.cu_cwTable[c]));
    cu.cu_pos = const_cast<uint8_t*>(p + 1);
    --cu.cu_bytesLeft;
    return 1;
  }
  return wpCursorNextCharSlow();
}

namespace {
// The codes the quick path passes (characters and the word blank), and the
// codes it may step onto (any code of one byte below 240 but 0).
struct QuickCodes {
  uint8_t pass[256] = {}, onto[256] = {};
  QuickCodes() {
    for (int c = 1; c < 240; ++c) onto[c] = 1;
    for (int c = 1; c < TK_FIRST; ++c) pass[c] = 1;
    pass[TK_BLANK] = 1;
  }
};
const QuickCodes kQuick;
}  // namespace

// The first offset from n below left whose byte a run with these stops does
// not pass (a stop, 0, or a token other than the word blank); left when the
// run reaches it. Sixteen bytes at a time while they last.
static int wpQuickRunEnd(const uint8_t* p, int n, int left, const uint8_t* stops) {
#if defined(__SSE2__)
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i token = _mm_set1_epi8(static_cast<char>(TK_FIRST - 1 - 128));
  const __m128i blank = _mm_set1_epi8(static_cast<char>(TK_BLANK));
  const __m128i zero = _mm_setzero_si128();
  __m128i stop[3];
  int nStops = 0;
  for (; nStops < 3 && stops[nStops]; ++nStops) stop[nStops] = _mm_set1_epi8(static_cast<char>(stops[nStops]));
  while (n + 16 <= left) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
    // tokens (bytes of TK_FIRST and up) but the blank, and 0
    __m128i hit = _mm_andnot_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpgt_epi8(_mm_xor_si128(v, flip), token));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, zero));
    for (int k = 0; k < nStops; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, stop[k]));
    if (const int m = _mm_movemask_epi8(hit)) return n + __builtin_ctz(static_cast<unsigned>(m));
    n += 16;
  }
#else
  (void)stops;
#endif
  return n;
}

int wpCursorSkipQuick(const uint8_t* pass, int passFirst, const uint8_t* stops) {
  WpCursor& cu = cur();
  // The quick path of wpCursorNextChar, taken again and again while it holds:
  // its conditions on the cache and the pending code do not change on the
  // way. Every step passes a character or blank that pass lets go; the codes
  // before the run's end are such, so each may be stepped onto, and only the
  // code at the run's end is checked for that.
  if (cu.cu_codeLen != 1 || cu.cu_cwStale || cu.cu_cwFont != cu.cu_font || cu.cu_bytesLeft <= 0) return 0;
  const uint8_t* const p = cu.cu_pos;
  const int left = cu.cu_bytesLeft;  // p[left] is the chunk's last byte
  int n = passFirst && kQuick.pass[p[0]] ? 1 : 0;
  if (stops) n = wpQuickRunEnd(p, n, left, stops);  // the tables decide from there on
  while (n < left && pass[p[n]] && kQuick.pass[p[n]]) ++n;
  if (n > 0 && !kQuick.onto[p[n]]) --n;
  uint16_t x = cu.cu_x;
  if (const uint16_t fixed = cu.cu_cwFixed) {
    x = static_cast<uint16_t>(x + fixed * n);
  } else {
    const uint16_t* table = cu.cu_cwTable;
    for (int i = 0; i < n; ++i) x = static_cast<uint16_t>(x + table[p[i] == TK_BLANK ? ' ' : p[i]]);
  }
  cu.cu_col = static_cast<int16_t>(cu.cu_col + n);
  cu.cu_x = x;
  cu.cu_pos = const_cast<uint8_t*>(p + n);
  cu.cu_bytesLeft -= n;
  return n;
}

static int wpCursorNextCharSlow() {
  WpCursor& cu = cur();
  const uint8_t* start = cu.cu_pos;
  if (cu.cu_codeLen) wpCursorAddWidth();
  int hiding = 0;  // inside hidden text the view does not show
  for (;;) {
    int c = wpCursorStep();
    if (hiding) {
      if (wpIsLineEnd(c)) break;
      if (c == TK_HIDE_OFF) hiding = 0;
      else if (c == TK_CODE && wpCtx.cx_c1Type == C1_FONT) cu.cu_font = wpCtx.cx_c1Value;
      continue;
    }
    if (c < 240) break;  // a character, a shown token, the line end, or stuck
    if (c == TK_HIDE_ON && !(wpCtx.cx_view & WP_VIEW_HIDDEN)) {
      hiding = 1;
      continue;
    }
    if (!wpCursorPasses(c)) break;
  }
  return cu.cu_pos != start;
}

int wpCursorLineEnd() {
  WpCursor& cu = cur();
  while (!wpIsLineEnd(*cu.cu_pos))
    if (!wpCursorNextChar()) break;  // a line without line end: where the text ends
  return *cu.cu_pos;
}

// ---- backward --------------------------------------------------------------------------

WpTextChunk* wpChunkBefore(WpLineNode* line, WpTextChunk* chunk) {
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    if (c->ck_next == chunk) return c;
  return nullptr;
}

void wpCursorChunkEnd() {
  WpCursor& cu = cur();
  WpTextChunk* c = cu.cu_chunk;
  cu.cu_pos = c->ck_text + (c->ck_len ? c->ck_len - 1 : 0);
  cu.cu_bytesLeft = 0;
}

int wpCursorByteBack() {
  WpCursor& cu = cur();
  WpTextChunk* c = cu.cu_chunk;
  if (!c) return *cu.cu_pos;  // a line without text
  if (cu.cu_pos == wpEmptyAt(WP_EMPTY_PAST)) {
    wpCursorChunkEnd();
    return *cu.cu_pos;
  }
  if (cu.cu_pos == wpEmptyAt(WP_EMPTY_BEFORE)) return 0;
  if (cu.cu_pos > c->ck_text) {
    --cu.cu_pos;
    ++cu.cu_bytesLeft;
    return *cu.cu_pos;
  }
  WpTextChunk* before = wpChunkBefore(cu.cu_line, c);
  if (!before) {
    cu.cu_pos = wpEmptyAt(WP_EMPTY_BEFORE);
    cu.cu_bytesLeft = c->ck_len;
    return 0;
  }
  cu.cu_chunk = before;
  wpCursorChunkEnd();
  return *cu.cu_pos;
}

void wpCursorDecodeBack() {
  WpCursor& cu = cur();
  uint8_t* p = cu.cu_pos;
  WpTextChunk* c = cu.cu_chunk;
  if (!c || p < c->ck_text || p >= c->ck_text + c->ck_len) return;
  long off = p - c->ck_text;
  int back = 0;
  if (*p == TK_CODE) back = 3;
  else if (*p == TK_MARK && off >= 1) back = p[-1] + 4;
  if (!back || off < back) {  // damaged: no whole code ends here
    cu.cu_codeLen = 1;
    return;
  }
  cu.cu_pos = p - back;
  cu.cu_bytesLeft += back;
  p = cu.cu_pos;
  if (*p == TK_CODE) {
    cu.cu_codeLen = 4;
    wpCtx.cx_c1Type = p[1];
    wpCtx.cx_c1Value = p[2];
    if (wpCtx.cx_findMarker && p[1] == C1_MARKER && p[2] == wpCtx.cx_findMarker) wpMarkPassedBack = 1;
  } else {
    wpCtx.cx_c3Len = p[1];
    wpCtx.cx_c3Type = p[2];
    wpCtx.cx_c3Data = p + 3;
    cu.cu_codeLen = static_cast<int16_t>(p[1] + 5);
  }
}

int wpCursorBackCode() {
  WpCursor& cu = cur();
  cu.cu_codeLen = 1;
  int b = wpCursorByteBack();
  if (b == 0) {
    cu.cu_codeLen = 0;
    return 0;
  }
  if (b == TK_CODE || b == TK_MARK) wpCursorDecodeBack();
  return *cu.cu_pos;
}

// The font in force just before the code at p of the cursor line: the line's
// start font, changed by every font change before p.
static int wpFontBefore(const uint8_t* p) {
  const WpLineNode* l = cur().cu_line;
  int font = l->ln_font;
  for (const WpTextChunk* c = l->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len; i += wpCodeLen(c->ck_text + i)) {
      const uint8_t* q = c->ck_text + i;
      if (q == p) return font;
      if (q[0] == TK_CODE && i + 3 < c->ck_len && q[1] == C1_FONT) font = q[2];
    }
  return font;
}

// The cursor back on the code at p with the width of everything before it:
// the line walked again from its start.
static void wpCursorRewalk(const uint8_t* p) {
  wpCursorLineStart();
  while (cur().cu_pos != p)
    if (!wpCursorNextChar()) break;
}

int wpCursorPrevChar() {
  WpCursor& cu = cur();
  const uint16_t view = wpCtx.cx_view;
  if (*cu.cu_pos == 0) return 0;
  int hiding = 0;  // inside hidden text the view does not show
  for (;;) {
    int c = wpCursorBackCode();
    if (c == 0) {
      wpCursorLineStart();
      return 0;
    }
    if (hiding) {
      if (c == TK_HIDE_ON) hiding = 0;
      else if (c == TK_CODE && wpCtx.cx_c1Type == C1_FONT) cu.cu_font = static_cast<uint8_t>(wpFontBefore(cu.cu_pos));
      continue;
    }
    if (c == TK_HIDE_OFF && !(view & WP_VIEW_HIDDEN)) {
      hiding = 1;
      continue;
    }
    if (c < TK_FIRST) {
      wpShowAs(c, -1);
      return c;
    }
    switch (c) {
      case 225: case 229: case 230: case 231: case 234: case 235: case TK_EOD: return c;
      case TK_HYPHEN:
      case TK_SOFTHYPHEN: wpShowAs('-', -1); return c;
      case TK_BLANK:
      case TK_JUSTBLANK: wpShowAs(' ', -1); return c;
      case TK_FIELD_OPEN: wpShowAs('<', -1); return c;
      case TK_FIELD_CLOSE: wpShowAs('>', -1); return c;
      case TK_EOL: wpColBy(-1); return c;
      case TK_TAB:
      case TK_INDENTTAB: wpCursorRewalk(cu.cu_pos); return c;
      case TK_CODE: {
        uint8_t t = wpCtx.cx_c1Type;
        if (t == C1_FONT) {
          cu.cu_font = static_cast<uint8_t>(wpFontBefore(cu.cu_pos));
          continue;
        }
        if (t == C1_LITERAL) {
          wpShowAs(wpCtx.cx_c1Value, -1);
          return c;
        }
        if (t == C1_TOC_ON || t == C1_TOC_OFF) {
          if (!(view & WP_VIEW_TOC)) continue;
          wpColBy(-1);
          return c;
        }
        if (t >= 240) continue;
        return c;
      }
      case TK_MARK: {
        uint8_t t = wpCtx.cx_c3Type;
        int len = wpCtx.cx_c3Len;
        const uint8_t* d = wpCtx.cx_c3Data;
        if (t == MK_POSITION) {
          if (len >= 5 && d[4] == POS_KIND_ALIGN) {
            cu.cu_x = static_cast<uint16_t>(cu.cu_x - memGetShort(d + 2));
            cu.cu_col = static_cast<int16_t>(wpTwipsToCol(cu.cu_x));
            continue;
          }
          wpCursorRewalk(cu.cu_pos);
          return c;
        }
        if (t == MK_NOTE && len >= 2) {
          wpColBy(-wpNoteNumCols(d));
          cu.cu_x = static_cast<uint16_t>(cu.cu_x - wpNoteNumWidth(memGetUShort(d)));
          return c;
        }
        if (t == MK_PARANUM) {
          wpColBy(-wpMarkTextCols(d));
          cu.cu_x = static_cast<uint16_t>(cu.cu_x - wpMarkTextWidth(d, cu.cu_font));
          return c;
        }
        if (t == MK_LITERAL && len >= 1) {
          wpShowAs(d[0], -1);
          return c;
        }
        if ((t == MK_INDEX && (view & WP_VIEW_INDEX)) || (t == MK_HIDREF && (view & WP_VIEW_HIDDEN))) {
          wpColBy(-1);
          return c;
        }
        if (t >= 240) continue;
        return c;
      }
      case TK_HIDE_ON:
      case TK_HIDE_OFF:
        if (!(view & WP_VIEW_HIDDEN)) continue;
        wpColBy(-1);
        return c;
      case TK_IDX_END:
        if (!(view & WP_VIEW_INDEX)) continue;
        wpColBy(-1);
        return c;
      default: continue;  // 240, 242, 244-248, 251, 253-255 take no room
    }
  }
}

// ---- to a column --------------------------------------------------------------------------

void wpCursorToColumn(int col) {
  WpCursor& cu = cur();
  WpLineNode* l = cu.cu_line;
  if (l->ln_kind & LK_TABLE) {
    if (cu.cu_tblCol) {
      wpTblGotoCol(&l, cu.cu_tblCol);
    } else {
      if (col < wpTwipsToCol(l->ln_left) || col > wpTwipsToCol(l->ln_right)) {
        wpTblColAtX(&l, col);
        if (wpLineHidden(l) && !wpTblStepCol(&l, 1)) wpTblStepCol(&l, 0);
      }
      cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(l));
    }
    cu.cu_line = l;
  }
  wpCursorLineStart();
  while (cu.cu_col < col && !wpIsLineEnd(*cu.cu_pos))
    if (!wpCursorNextChar()) break;
  if (cu.cu_codeLen == 0) wpCursorNextChar();
}
