// Hidden text. Lines are worked on as byte strings here (one chunk each
// after a change): the cursor is always put back through a marker after
// lines changed, so no chunk pointer outlives the change.
#include "wp/edit/hidden.h"

#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/blockdel.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/edit/delete.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/model/rangescan.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

const WpPairDesc wpHiddenPair = {0, TK_HIDE_ON, 0, TK_HIDE_OFF, LK_HIDDEN};
WpLineNode* wpPairLine;
uint8_t* wpPairCode;

namespace {

using Bytes = std::vector<uint8_t>;

WpCursor& hcur() { return wpCtx.cx_cur; }

Bytes hdBytes(const WpLineNode* line) {
  size_t n = 0;
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) n += c->ck_len;
  Bytes b;
  b.reserve(n + 16);  // room for the few codes a collapse or expand puts in
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) b.insert(b.end(), c->ck_text, c->ck_text + c->ck_len);
  return b;
}

// The line's text becomes one chunk of the n bytes at b; 0 when memory ran
// out (unchanged).
int hdSetBytes(WpLineNode* line, const uint8_t* b, size_t n) {
  WpTextChunk* c = n == 0 ? nullptr : wpChunkNew(static_cast<int>(n));
  if (n && !c) return 0;
  if (c) std::memcpy(c->ck_text, b, n);
  wpChunksFree(line);
  line->ln_text = c;
  return 1;
}
int hdSetBytes(WpLineNode* line, const Bytes& b) { return hdSetBytes(line, b.data(), b.size()); }

// Offsets of the codes of b, in order, walked without a list: the step past
// a code is taken when the walk reaches it, so a loop may blank the code it
// stands on (hdFill) and the walk goes on as over the bytes it started with.
// A 0 byte is the last code. The bytes must stay where they are while the
// walk runs (blanking in place is fine).
// hdBigCodes is the same walk passing over the one-byte codes below 241
// (letters, blanks and the like) and filler (one byte as well, and no reader
// here looks for it): it stops only on the other codes of 241 and up and on a
// 0 byte (the last code), at the offsets hdCodes gives them. For the readers
// that look for marks, pairs and two-part codes.
template <bool kBig>
class hdWalk {
 public:
  explicit hdWalk(const Bytes& b) : p_(b.data()), n_(b.size()) {}
  hdWalk(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  class It {
   public:
    It(const uint8_t* p, size_t n, size_t i) : p_(p), n_(n), i_(i) { settle(); }
    size_t operator*() const { return i_; }
    It& operator++() {
      i_ = next_;
      settle();
      return *this;
    }
    bool operator!=(const It& o) const { return i_ != o.i_; }

   private:
    void settle() {
      if constexpr (kBig) {
        // bytes 1 to 240 and filler are codes of one byte: passed sixteen at
        // a time
#if defined(__SSE2__)
        // b - 1 >= 240 (b is 0 or 241 and up), compared as signed after
        // flipping the top bit, and b is not filler.
        const __m128i one = _mm_set1_epi8(1);
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        const __m128i below = _mm_set1_epi8(static_cast<char>((TK_CODE - 2) ^ 0x80));
        const __m128i fill = _mm_set1_epi8(static_cast<char>(TK_FILL));
        while (i_ < n_ && n_ - i_ >= 16) {  // (the end iterator starts past n)
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + i_));
          const __m128i big = _mm_cmpgt_epi8(_mm_xor_si128(_mm_sub_epi8(v, one), flip), below);
          const int m = _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(v, fill), big));
          if (m) {
            i_ += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(m)));
            break;
          }
          i_ += 16;
        }
#endif
        while (i_ < n_ && (static_cast<uint8_t>(p_[i_] - 1) < TK_CODE - 1 || p_[i_] == TK_FILL)) ++i_;
      }
      if (i_ >= n_) {
        i_ = next_ = kEnd;
        return;
      }
      const uint8_t* p = p_ + i_;
      const size_t n = static_cast<size_t>(wpCodeLen(p));
      next_ = *p == 0 ? kEnd : i_ + (n ? n : 1);
    }
    const uint8_t* p_;
    size_t n_;
    size_t i_, next_ = kEnd;
  };
  It begin() const { return It(p_, n_, 0); }
  It end() const { return It(p_, n_, kEnd); }
  std::vector<size_t> list() const {
    std::vector<size_t> at;
    for (size_t i : *this) at.push_back(i);
    return at;
  }

 private:
  static constexpr size_t kEnd = SIZE_MAX;
  const uint8_t* p_;
  size_t n_;
};
using hdCodes = hdWalk<false>;
using hdBigCodes = hdWalk<true>;

// The line's text into b (its room kept from one call to the next).
void hdBytesTo(const WpLineNode* line, Bytes& b) {
  b.clear();
  for (const WpTextChunk* c = line->ln_text; c; c = c->ck_next) b.insert(b.end(), c->ck_text, c->ck_text + c->ck_len);
}

void hdFill(Bytes& b, size_t at) {
  const size_t n = std::min(static_cast<size_t>(wpCodeLen(&b[at])), b.size() - at);
  std::memset(&b[at], TK_FILL, n);
}

int hdIsMarker(const uint8_t* p) {
  return (p[0] == TK_CODE && (p[1] == C1_MARKER || p[1] == C1_ANCHOR)) || (p[0] == TK_MARK && p[2] == MK_DOCPOS);
}

int hdHasMarker(const uint8_t* b, size_t n) {
  for (size_t i : hdBigCodes(b, n))
    if (hdIsMarker(&b[i])) return 1;
  return 0;
}
int hdHasMarker(const Bytes& b) { return hdHasMarker(b.data(), b.size()); }

int hdHasHidden(const uint8_t* b, size_t n) {
  for (size_t i : hdBigCodes(b, n))
    if (b[i] == TK_HIDE_ON || b[i] == TK_HIDE_OFF) return 1;
  return 0;
}
int hdHasHidden(const Bytes& b) { return hdHasHidden(b.data(), b.size()); }


// The font in force before offset `at` of the line.
uint8_t hdFontAt(const WpLineNode* line, const Bytes& b, size_t at) {
  uint8_t font = line->ln_font;
  for (size_t i : hdBigCodes(b)) {
    if (i >= at) break;
    if (b[i] == TK_CODE && b[i + 1] == C1_FONT) font = b[i + 2];
  }
  return font;
}

// A copy for a side list: markers, anchors and position marks blanked; the
// named marks' records lose their line (the span is out of the text).
void hdStripCopy(Bytes& b, WpLineNode* copy) {
  for (size_t i : hdBigCodes(b)) {
    if (hdIsMarker(&b[i])) hdFill(b, i);
    else if (b[i] == TK_MARK && b[i + 2] == MK_NAMED && b[i + 1] >= 4)
      if (WpMarkRec* m = wpMarkRecById(memGetULong(&b[i + 3]))) m->mk_line = nullptr;
  }
  copy->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
}

WpLineNode* hdHeadNew() {
  WpLineNode* h = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (!h) return nullptr;
  h->ln_prev = h->ln_next = h;
  h->ln_kind = LK_HEAD;
  return h;
}

WpLineNode* hdCopyWith(WpLineNode* line, const Bytes& b) {
  WpLineNode* c = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (!c) return nullptr;
  *c = *line;
  c->ln_prev = c->ln_next = c;
  c->ln_text = nullptr;
  if (!hdSetBytes(c, b)) {
    wpBlockFree(c);
    return nullptr;
  }
  return c;
}

// Named-mark codes of a span's document lines: their records lose the line
// and the codes go (the side list holds them), so the cut keeps the records.
void hdBlankNamed(WpLineNode* line, size_t from, size_t to) {
  Bytes b = hdBytes(line);
  int changed = 0;
  for (size_t i : hdBigCodes(b)) {
    if (i < from || i >= to) continue;
    if (b[i] == TK_MARK && b[i + 2] == MK_NAMED && b[i + 1] >= 4) {
      if (WpMarkRec* m = wpMarkRecById(memGetULong(&b[i + 3]))) m->mk_line = nullptr;
      hdFill(b, i);
      changed = 1;
    }
  }
  if (changed) hdSetBytes(line, b);
}

// The first code (of 241 and up) at or after offset from (0 or where a code
// starts, found by an earlier walk).
size_t hdFind(const Bytes& b, uint8_t code, size_t from) {
  for (size_t i : hdBigCodes(b.data() + from, b.size() - from))
    if (b[from + i] == code) return from + i;
  return b.size();
}

// The font code before the closing soft end and line end of a side list's
// last line blanked: in line (one chunk) or, when line is null, at the end
// of bytes b.
void hdBlankLastFont(WpLineNode* line, Bytes& b) {
  uint8_t* p = nullptr;
  size_t n = 0;
  if (!line) {
    p = b.data();
    n = b.size();
  } else if (line->ln_text && !line->ln_text->ck_next) {
    p = line->ln_text->ck_text;
    n = line->ln_text->ck_len;
  }
  if (n < 6) return;
  uint8_t* f = p + n - 6;
  if (f[0] == TK_CODE && f[1] == C1_FONT && f[3] == TK_CODE && f[4] == TK_SOFT_END && f[5] == TK_EOL)
    std::memset(f, TK_FILL, 4);
}

// Walks over a whole document are bound by memory: the next line's node
// and text are fetched while this line is worked on.
inline void hdPrefetchNext(const WpLineNode* l) {
  const WpLineNode* n = l->ln_next;
  __builtin_prefetch(n->ln_next);
  __builtin_prefetch(n->ln_text);
}

// The lines' text while a span is cut or put back; collapsing and expanding
// are never re-entered, so one buffer each serves every call.
Bytes hdLineBuf, hdWorkBuf, hdSideBuf;

// While expand all walks the document: the last line the latest one-line
// expansion flagged (the end of its paragraph) and the format it gave, until
// the walk passes that line. The walk comes to the lines in between in
// order, so a span on one of them lies in the same paragraph, whose rest is
// flagged already. Any other change of lines (a span over several lines
// coming back, keep-together lines removed) forgets it.
struct {
  int walking = 0;
  WpLineNode* to = nullptr;
  uint16_t fmt = 0;
} hdFlagged;
std::vector<size_t> hdDeleted;  // offsets of the codes a collapse deletes

// Set when a span that went out or came back held what the running numbers
// count (a footnote reference or a paragraph number), went over several
// lines (page and section breaks, paragraph ends) or moved a page break:
// only then do collapse all and expand all renumber the document. A span on
// one line without such marks leaves every number as it was.
int hdCounted = 0;

// Set when wpHiddenExpandOne put a span back: whether the line still holds a
// reference mark from where the span came in on (later spans of the line),
// so expand all asks for the next span only when there is one.
int hdRefsAfter = 0;

// Whether b holds a reference mark of a collapsed span at offset from (a
// code boundary) or after it.
int hdHoldsRef(const Bytes& b, size_t from) {
  for (size_t i : hdBigCodes(b.data() + from, b.size() - from))
    if (b[from + i] == TK_MARK && b[from + i + 1] == 2 && b[from + i + 2] == MK_HIDREF) return 1;
  return 0;
}

int hdHoldsCounted(const uint8_t* b, size_t n) {
  for (size_t i : hdBigCodes(b, n))
    if (b[i] == TK_MARK && i + 2 < n && (b[i + 2] == MK_NOTE || b[i + 2] == MK_PARANUM)) return 1;
  return 0;
}

// A span that opens and closes on line L (its 249 at offset on, its 250 at
// off of the line's text bl): the side list of one line, and in the line the
// reference mark, the fonts at both ends and the span blanked, as the walk
// in wpHiddenCollapseSpan does for a span over several lines, each line's
// bytes built once (the toggle does this for every span of a document).
int hdCollapseInLine(WpDocRec* doc, WpLineNode* L, Bytes& bl, size_t on, size_t off) {
  // The fonts in force before the 249 and after the 250, and whether a 249
  // or 250 stays on the line outside this span (the same walk).
  uint8_t font = L->ln_font, fontOn = font;
  int tookOn = 0, hiddenLeft = 0;
  for (size_t i : hdBigCodes(bl)) {
    if (i >= on && !tookOn) fontOn = font, tookOn = 1;
    const int hidden = bl[i] == TK_HIDE_ON || bl[i] == TK_HIDE_OFF;
    if (i > off) {
      if (hidden) {
        hiddenLeft = 1;
        break;
      }
      continue;
    }
    if (i < on && hidden) hiddenLeft = 1;
    if (bl[i] == TK_CODE && bl[i + 1] == C1_FONT) font = bl[i + 2];
  }
  const uint8_t fontOff = font;
  // The side list's line: the span between its fonts (the rest of the line
  // is not copied: it would be filler, which every reader passes over and
  // the re-flow after an expansion would only have to skip), its markers,
  // anchors and position marks blanked.
  WpLineNode* head = hdHeadNew();
  if (!head) return 2;
  Bytes& s = hdSideBuf;
  s.assign({TK_CODE, C1_FONT, fontOn, TK_CODE});
  s.insert(s.end(), bl.begin() + static_cast<long>(on), bl.begin() + static_cast<long>(off + 1));
  s.insert(s.end(), {TK_CODE, C1_FONT, fontOff, TK_CODE, TK_SOFT_END, TK_EOL});
  WpLineNode* c = static_cast<WpLineNode*>(wpBlockAlloc(sizeof(WpLineNode)));
  if (!c) {
    wpLineListFree(head);
    return 2;
  }
  *c = *L;
  c->ln_prev = c->ln_next = c;
  c->ln_text = nullptr;
  hdStripCopy(s, c);
  c->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
  c->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
  wpNodeLinkAfter(head->ln_prev, c);
  const int index = wpSideListAdd(head, doc);
  if (!index || wpCtx.cx_abort) {
    if (index) {
      doc->dc_sides[index] = nullptr;
      --doc->dc_sideCount;
    }
    wpLineListFree(head);
    return 2;
  }
  // The line: the reference and the font at the span's start in place of
  // the span, the font after it behind. Of the span's codes only those a cut
  // keeps stay (wpHiddenSpanKeeps); its named marks leave with it (their
  // records keep no line), the rest go as a cut deletes them once the line
  // is written. The span's characters leave no filler behind, so the re-flow
  // after the collapse has nothing to step over.
  Bytes& t = hdWorkBuf;
  t.assign(bl.begin(), bl.begin() + static_cast<long>(on));
  t.insert(t.end(), {TK_MARK, 2, MK_HIDREF, static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8), 2,
                     TK_MARK, TK_CODE, C1_FONT, fontOn, TK_CODE});
  std::vector<size_t>& deleted = hdDeleted;
  deleted.clear();
  for (size_t i = on + 1; i < off;) {
    const uint8_t* p = &bl[i];
    const size_t n = std::min(static_cast<size_t>(wpCodeLen(p)), off - i);
    if (*p == TK_MARK && n > 2 && (p[2] == MK_NOTE || p[2] == MK_PARANUM)) hdCounted = 1;
    if (*p == 0) {
      t.push_back(0);  // a cut leaves a 0 byte where it is
    } else if (*p >= TK_CODE) {
      if (*p == TK_MARK && p[2] == MK_NAMED && p[1] >= 4) {
        if (WpMarkRec* m = wpMarkRecById(memGetULong(p + 3))) m->mk_line = nullptr;
      } else if (wpHiddenSpanKeeps(p)) {
        t.insert(t.end(), p, p + n);
      } else if (*p != TK_HIDE_ON) {
        deleted.push_back(i);
      }
    } else if (*p == TK_EOD) {
      t.push_back(TK_EOD);
    }
    i += n;
  }
  t.insert(t.end(), {TK_CODE, C1_FONT, fontOff, TK_CODE});
  t.insert(t.end(), bl.begin() + static_cast<long>(off + 1), bl.end());
  WpTextChunk* text = wpChunkNew(static_cast<int>(t.size()));
  if (!text) {
    doc->dc_sides[index] = nullptr;
    --doc->dc_sideCount;
    wpLineListFree(head);
    return 2;
  }
  std::memcpy(text->ck_text, t.data(), t.size());
  // The line's old chunk takes the side line's bytes when they fit in it
  // (they are a part of it and a few codes): one allocation and one release
  // fewer for each span.
  WpTextChunk* old = L->ln_text;
  if (old && !old->ck_next && old->ck_len >= s.size()) {
    std::memcpy(old->ck_text, s.data(), s.size());
    old->ck_len = static_cast<uint16_t>(s.size());
    old->ck_text[s.size()] = 0;
    c->ln_text = old;
    L->ln_text = nullptr;
  } else if (!hdSetBytes(c, s)) {
    wpBlockFree(text);
    doc->dc_sides[index] = nullptr;
    --doc->dc_sideCount;
    wpLineListFree(head);
    return 2;
  }
  wpChunksFree(L);
  L->ln_text = text;
  for (size_t i : deleted) wpBlockDeleteCode(&bl[i]);
  L->ln_flags |= LN_HAS_HIDREF | LN_REFORMAT;
  if (!hiddenLeft) L->ln_kind &= static_cast<uint16_t>(~LK_HIDDEN);
  return 0;
}

}  // namespace

// ---- the pair finders ---------------------------------------------------------------------------

namespace {

int pfIsOpen(const uint8_t* p, const WpPairDesc* d) {
  if (d->openKind == TK_MARK) return p[0] == TK_MARK && p[2] == d->openValue;
  return d->openKind == TK_CODE ? p[0] == TK_CODE && p[1] == d->openValue : p[0] == d->openValue;
}
int pfIsClose(const uint8_t* p, const WpPairDesc* d) {
  return d->closeKind == TK_CODE ? p[0] == TK_CODE && p[1] == d->closeValue : p[0] == d->closeValue;
}

// The code pointers of a line, in order.
std::vector<uint8_t*> pfCodes(WpLineNode* line) {
  std::vector<uint8_t*> at;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next)
    for (int i = 0; i < c->ck_len;) {
      at.push_back(c->ck_text + i);
      i += wpCodeLen(c->ck_text + i);
    }
  return at;
}

}  // namespace

int wpPairFindOpen(WpLineNode* line, const uint8_t* pos, const WpPairDesc* d) {
  int count = 0;
  for (WpLineNode* l = line; !(l->ln_kind & LK_HEAD); l = l->ln_prev) {
    if (l != line && !(l->ln_kind & d->lineKinds)) continue;
    std::vector<uint8_t*> codes = pfCodes(l);
    size_t n = codes.size();
    if (l == line && pos) {
      n = 0;
      while (n < codes.size() && codes[n] != pos) ++n;
      if (n < codes.size()) ++n;  // the code at the place is read first
    }
    for (size_t k = n; k-- > 0;) {
      uint8_t* p = codes[k];
      if (pfIsOpen(p, d)) ++count;
      else if (pfIsClose(p, d) && p != pos) --count;
      if (count == 1) {
        wpPairLine = l;
        wpPairCode = p;
        return 1;
      }
    }
  }
  return 0;
}

int wpPairFindClose(WpLineNode* line, const uint8_t* pos, const WpPairDesc* d) {
  int count = 0;
  for (WpLineNode* l = line; !(l->ln_kind & LK_HEAD); l = l->ln_next) {
    if (l != line && !(l->ln_kind & d->lineKinds)) continue;
    std::vector<uint8_t*> codes = pfCodes(l);
    size_t k = 0;
    if (l == line && pos)
      while (k < codes.size() && codes[k] != pos) ++k;
    if (k == codes.size()) k = l == line && pos ? codes.size() : 0;
    for (; k < codes.size(); ++k) {
      uint8_t* p = codes[k];
      if (pfIsClose(p, d)) ++count;
      else if (pfIsOpen(p, d) && p != pos) --count;
      if (count == 1) {
        wpPairLine = l;
        wpPairCode = p;
        return 1;
      }
    }
  }
  return 0;
}

int wpPairRemove(const WpPairDesc* d) {
  WpCursor& cu = hcur();
  const int row = cu.cu_row;
  if (!wpPairFindOpen(cu.cu_line, cu.cu_pos, d)) return 0;
  WpLineNode* openLine = wpPairLine;
  uint8_t* open = wpPairCode;
  if (!wpPairFindClose(cu.cu_line, cu.cu_pos, d)) return 0;
  WpLineNode* closeLine = wpPairLine;
  uint8_t* close = wpPairCode;
  std::memset(close, TK_FILL, static_cast<size_t>(wpCodeLen(close)));
  for (WpLineNode* l = closeLine; ; l = l->ln_prev) {
    l->ln_flags |= LN_REFORMAT;
    if (l == openLine || (l->ln_kind & LK_HEAD)) break;
  }
  std::memset(open, TK_FILL, static_cast<size_t>(wpCodeLen(open)));
  openLine->ln_flags |= LN_REFORMAT;
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
  cu.cu_codeLen = 0;
  wpCursorDecode();
  if (*cu.cu_pos == TK_FILL) wpCursorNextChar();
  wpCursorSetRow(row);
  wpCoreUp.reformatAtCursor(0);
  wpCoreUp.redisplay(0, 0);
  return 1;
}

// ---- collapsing and expanding ---------------------------------------------------------------------

int wpHiddenCollapseSpan(WpLineNode* L) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !L) return 2;
  Bytes& bl = hdLineBuf;
  hdBytesTo(L, bl);
  const size_t on = hdFind(bl, TK_HIDE_ON, 0);
  if (on == bl.size()) return 1;
  size_t off = hdFind(bl, TK_HIDE_OFF, on);
  if (off < bl.size()) return hdCollapseInLine(doc, L, bl, on, off);
  hdCounted = 1;
  WpLineNode* E = L;
  Bytes be = bl;
  if (off == bl.size()) {
    E = nullptr;
    for (WpLineNode* l = L->ln_next; !(l->ln_kind & LK_HEAD); l = l->ln_next)
      if (l->ln_kind & LK_HIDDEN) {
        be = hdBytes(l);
        off = hdFind(be, TK_HIDE_OFF, 0);
        if (off < be.size()) {
          E = l;
          break;
        }
        if (hdFind(be, TK_HIDE_ON, 0) < be.size()) return 2;  // a 249 again: the pair is broken
      }
    if (!E) return 1;
  }
  const uint8_t fontOn = hdFontAt(L, bl, on);
  const uint8_t fontOff = hdFontAt(E, be, off + 1);
  // The side list.
  WpLineNode* head = hdHeadNew();
  if (!head) return 2;
  auto fail = [&] {
    wpLineListFree(head);
    return 2;
  };
  {
    Bytes first = bl;
    const std::vector<size_t> codes = hdCodes(first).list();
    for (size_t i : codes)
      if (i < on) hdFill(first, i);
    if (E == L)
      for (size_t i : codes)
        if (i > off) hdFill(first, i);
    first.insert(first.begin(), {TK_CODE, C1_FONT, fontOn, TK_CODE});
    if (E == L) first.insert(first.end(), {TK_CODE, C1_FONT, fontOff, TK_CODE, TK_SOFT_END, TK_EOL});
    WpLineNode* c = hdCopyWith(L, first);
    if (!c) return fail();
    Bytes cb = hdBytes(c);
    hdStripCopy(cb, c);
    hdSetBytes(c, cb);
    c->ln_kind &= static_cast<uint16_t>(~LK_BLOCK);
    if (E == L) c->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
    wpNodeLinkAfter(head->ln_prev, c);
  }
  if (E != L) {
    for (WpLineNode* l = L->ln_next; l != E; l = l->ln_next) {
      if ((l->ln_kind & LK_PAGE_SOFT) || (l->ln_flags & LN_GRAPH)) continue;
      Bytes b = hdBytes(l);
      WpLineNode* c = hdCopyWith(l, b);
      if (!c) return fail();
      hdStripCopy(b, c);
      hdSetBytes(c, b);
      c->ln_flags &= static_cast<uint16_t>(~LN_GRAPH_ANY);
      if (wpIsTextLine(c)) c->ln_flags |= LN_REFORMAT;
      wpNodeLinkAfter(head->ln_prev, c);
    }
    Bytes last = be;
    for (size_t i : hdCodes(last))
      if (i > off) hdFill(last, i);
    last.insert(last.end(), {TK_CODE, C1_FONT, fontOff, TK_CODE, TK_SOFT_END, TK_EOL});
    WpLineNode* c = hdCopyWith(E, last);
    if (!c) return fail();
    Bytes cb = hdBytes(c);
    hdStripCopy(cb, c);
    hdSetBytes(c, cb);
    wpNodeLinkAfter(head->ln_prev, c);
  }
  const int index = wpSideListAdd(head, doc);
  if (!index || wpCtx.cx_abort) {
    if (index) {
      doc->dc_sides[index] = nullptr;
      --doc->dc_sideCount;
    }
    return fail();
  }
  // In the document: the font after the span, the reference and the font at
  // its start; the named marks of the span leave with it.
  hdBlankNamed(L, on, E == L ? off : bl.size());
  if (E != L) {
    for (WpLineNode* l = L->ln_next; l != E; l = l->ln_next) hdBlankNamed(l, 0, SIZE_MAX);
    hdBlankNamed(E, 0, off);
  }
  be = hdBytes(E);
  be.insert(be.begin() + static_cast<long>(off + 1), {TK_CODE, C1_FONT, fontOff, TK_CODE});
  if (!hdSetBytes(E, be)) {
    doc->dc_sides[index] = nullptr;
    --doc->dc_sideCount;
    return fail();
  }
  bl = hdBytes(L);
  const uint8_t ref[7] = {TK_MARK, 2, MK_HIDREF, static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8), 2,
                          TK_MARK};
  bl.insert(bl.begin() + static_cast<long>(on), {ref[0], ref[1], ref[2], ref[3], ref[4], ref[5], ref[6], TK_CODE,
                                                 C1_FONT, fontOn, TK_CODE});
  if (!hdSetBytes(L, bl)) {
    doc->dc_sides[index] = nullptr;
    --doc->dc_sideCount;
    return fail();
  }
  L->ln_flags |= LN_HAS_HIDREF | LN_REFORMAT;
  wpHiddenSpanCut(L, E);
  if (!hdHasHidden(hdBytes(L))) L->ln_kind &= static_cast<uint16_t>(~LK_HIDDEN);
  return 0;
}

int wpHiddenPageFix(WpLineNode* L) {
  // From `from` towards `dir` up to the nearest page break: the first code
  // line of type `target` not closed by one of the other type on the way.
  auto open = [](WpLineNode* from, int dir, int target) -> WpLineNode* {
    int depth = 0;
    for (WpLineNode* l = from; !(l->ln_kind & (LK_HEAD | LK_PAGE_ANY)); l = dir > 0 ? l->ln_next : l->ln_prev) {
      if (!(l->ln_flags & LN_CODELINE)) continue;
      const int type = wpLineCodeType(l);
      if (type != C1_KEEP_ON && type != C1_KEEP_OFF) continue;
      if (type != target) ++depth;
      else if (depth == 0) return l;
      else --depth;
    }
    return nullptr;
  };
  WpLineNode* start = open(L->ln_prev, -1, C1_KEEP_ON);
  if (!start) return 0;
  wpNodeDelete(start);
  if (WpLineNode* end = open(L->ln_next, 1, C1_KEEP_OFF)) wpNodeDelete(end);
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
  wpNoticePending = 1;
  return 1;
}

namespace {

// A side list of one line comes back into L in place of its mark (bl's
// reference at the end of head, head already holding the line's codes
// before the mark and the side line's): the side line's closing soft end and
// line end go, the text after the mark follows, and L is re-flowed with the
// rest of its paragraph. What is on L stays on L, so no owner moves.
int hdExpandInLine(WpDocRec* doc, WpLineNode* L, int index, size_t at, const uint8_t* tail, size_t tailLen) {
  WpLineNode* side = doc->dc_sides[index];
  WpLineNode* first = side->ln_next;
  Bytes& t = hdWorkBuf;
  t.resize(t.size() - 2);
  t.insert(t.end(), tail, tail + tailLen);
  if (!hdSetBytes(L, t)) return 2;
  L->ln_flags |= LN_REFORMAT;
  L->ln_kind |= LK_HIDDEN;
  // One pass over the line's codes: its markers, the named marks it now
  // holds and the reference marks of later spans (from the mark's place on).
  int marker = 0;
  hdRefsAfter = 0;
  for (size_t i : hdBigCodes(t)) {
    if (hdIsMarker(&t[i])) marker = 1;
    if (t[i] != TK_MARK) continue;
    if (t[i + 2] == MK_NAMED && t[i + 1] >= 4) {
      if (WpMarkRec* m = wpMarkRecById(memGetULong(&t[i + 3]))) {
        m->mk_line = L;
        L->ln_flags |= LN_HAS_MARKREC;
      }
    } else if (i >= at && t[i + 1] == 2 && t[i + 2] == MK_HIDREF) {
      hdRefsAfter = 1;
    }
  }
  if (marker) L->ln_kind |= LK_MARKER;
  else L->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
  // The rest of the paragraph is flagged with L's format; inside expand
  // all's walk, a span further down a paragraph whose rest an earlier span
  // flagged finds it done (hdFlagged).
  if (!(L->ln_flags & LN_PARA_END) && !(hdFlagged.to && hdFlagged.fmt == L->ln_fmt)) {
    WpLineNode* last = L;
    for (WpLineNode* l = L->ln_next; !(l->ln_kind & LK_HEAD); l = l->ln_next) {
      l->ln_flags |= LN_REFORMAT;
      l->ln_fmt = L->ln_fmt;
      last = l;
      if (l->ln_flags & LN_PARA_END) break;
    }
    if (hdFlagged.walking) hdFlagged.to = last, hdFlagged.fmt = L->ln_fmt;
  }
  wpChunksFree(first);
  wpNodeUnlinkFree(first);
  wpBlockFree(side);
  doc->dc_sides[index] = nullptr;
  return 0;
}

}  // namespace

int wpHiddenExpandOne(WpLineNode* L, const uint8_t* pos) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !L) return 2;
  Bytes& bl = hdLineBuf;
  hdBytesTo(L, bl);
  // The byte offset of pos in the line (the start when it is not on it).
  size_t from = 0;
  if (pos) {
    size_t base = 0;
    for (const WpTextChunk* c = L->ln_text; c; c = c->ck_next) {
      if (pos >= c->ck_text && pos < c->ck_text + c->ck_len) {
        from = base + static_cast<size_t>(pos - c->ck_text);
        break;
      }
      base += static_cast<size_t>(c->ck_len);
    }
  }
  size_t at = bl.size();
  for (size_t i : hdBigCodes(bl))
    if (i >= from && bl[i] == TK_MARK && bl[i + 1] == 2 && bl[i + 2] == MK_HIDREF) {
      at = i;
      break;
    }
  if (at == bl.size()) return 1;
  const int index = bl[at + 3] | (bl[at + 4] << 8);
  if (index <= 0 || index >= doc->dc_sideCount || !doc->dc_sides[index] ||
      doc->dc_sides[index]->ln_next == doc->dc_sides[index]) {
    hdFill(bl, at);
    hdSetBytes(L, bl);
    return 1;
  }
  // The side lists a walk in the document's order comes to next (they are
  // numbered in that order when one walk collapsed them): each a few spans
  // ahead, its head, first line and text, one step per span. (Written here:
  // the compiler drops a helper that only fetches ahead.)
  if (index + 3 < doc->dc_sideCount) __builtin_prefetch(doc->dc_sides[index + 3]);
  if (index + 2 < doc->dc_sideCount)
    if (const WpLineNode* h = doc->dc_sides[index + 2]) __builtin_prefetch(h->ln_next);
  if (index + 1 < doc->dc_sideCount)
    if (const WpLineNode* h = doc->dc_sides[index + 1]) __builtin_prefetch(h->ln_next->ln_text);
  WpLineNode* side = doc->dc_sides[index];
  // A user's page break coming into a keep-together area undoes the area.
  if ((doc->dc_optBits & WP_OPT_KEEP) && !wpBufBuilding)
    for (WpLineNode* l = side->ln_next; l != side; l = l->ln_next)
      if (l->ln_kind & LK_PAGE_HARD) {
        hdFlagged.to = nullptr;
        hdCounted = 1;
        wpHiddenPageFix(L);
        break;
      }
  WpLineNode* first = side->ln_next;
  // The line keeps what stood before the mark and takes the side list's
  // first line; what stood after the mark goes to a new line N.
  Bytes& head = hdWorkBuf;
  head.assign(bl.begin(), bl.begin() + static_cast<long>(at));
  for (const WpTextChunk* c = first->ln_text; c; c = c->ck_next) head.insert(head.end(), c->ck_text, c->ck_text + c->ck_len);
  const uint8_t* tail = bl.data() + at + 7;
  const size_t tailLen = bl.size() - at - 7;
  // The span's last line ends with the font after it, a soft end and a line
  // end; when the text after the mark starts with a font code (the collapse
  // put one there) that font follows at once. The re-flow joins the two
  // lines but merges only font codes that stand side by side in one line, so
  // the superseded one is blanked here: the lines come out as a re-flow of
  // the whole document gives them.
  {
    size_t k = 0;
    while (k < tailLen && tail[k] == TK_FILL) ++k;
    if (k + 3 < tailLen && tail[k] == TK_CODE && tail[k + 1] == C1_FONT && tail[k + 3] == TK_CODE)
      hdBlankLastFont(side->ln_prev == first ? nullptr : side->ln_prev, head);
  }
  if (first->ln_next == side && head.size() >= at + 2 && head[head.size() - 2] == TK_SOFT_END &&
      head.back() == TK_EOL) {
    if (hdHoldsCounted(head.data() + at, head.size() - at)) hdCounted = 1;
    return hdExpandInLine(doc, L, index, at, tail, tailLen);
  }
  hdCounted = 1;
  hdFlagged.to = nullptr;
  WpLineNode* N = wpNodeDupAfter(L);
  if (!N) return 2;
  if (!hdSetBytes(N, tail, tailLen) || !hdSetBytes(L, head)) {
    wpChunksFree(N);
    wpNodeUnlinkFree(N);
    return 2;
  }
  // Owners of what moved to the new line.
  for (size_t i : hdBigCodes(tail, tailLen)) {
    const uint8_t* p = &tail[i];
    if (p[0] == TK_CODE && p[1] == C1_MARKER && p[2] < WP_MARK_SLOTS && wpMarkSlots[p[2]] == L) wpMarkSlots[p[2]] = N;
    if (p[0] == TK_CODE && p[1] == C1_ANCHOR) {
      for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
        if (w->wr_anchor == L && (w->wr_number & 0xFF) == p[2]) w->wr_anchor = N;
      if (wpCtx.cx_winCopy.wr_anchor == L && (wpCtx.cx_winCopy.wr_number & 0xFF) == p[2]) wpCtx.cx_winCopy.wr_anchor = N;
    }
    if (p[0] == TK_MARK && p[2] == MK_DOCPOS && doc->dc_posLine == L) doc->dc_posLine = N;
    if (p[0] == TK_MARK && p[2] == MK_NAMED && p[1] >= 4)
      if (WpMarkRec* m = wpMarkRecById(memGetULong(p + 3))) m->mk_line = N;
  }
  const uint16_t paraEnd = L->ln_flags & LN_PARA_END;
  N->ln_flags = static_cast<uint16_t>((N->ln_flags & ~LN_PARA_FIRST) | LN_REFORMAT | paraEnd);
  L->ln_flags = static_cast<uint16_t>((L->ln_flags & ~LN_PARA_END) | (first->ln_flags & LN_PARA_END) | LN_REFORMAT);
  L->ln_kind |= LK_HIDDEN;
  // L's text is head until the side list's lines are in.
  if (hdHasMarker(head)) L->ln_kind |= LK_MARKER;
  else L->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
  if (hdHasMarker(tail, tailLen)) N->ln_kind |= LK_MARKER;
  else N->ln_kind &= static_cast<uint16_t>(~LK_MARKER);
  // The rest of the side list goes in between.
  wpChunksFree(first);  // its codes were taken as bytes
  wpNodeUnlinkFree(first);
  first = nullptr;
  WpLineNode* after = L;
  WpLineNode* lastIn = L;
  int formatTaken = (L->ln_flags & LN_PARA_END) ? 1 : 0;
  while (side->ln_next != side) {
    WpLineNode* l = side->ln_next;
    l->ln_prev->ln_next = l->ln_next;
    l->ln_next->ln_prev = l->ln_prev;
    wpNodeLinkAfter(after, l);
    after = l;
    if (l->ln_kind & LK_PAGE_ANY) continue;
    if (wpIsTextLine(l) && !formatTaken) {
      l->ln_fmt = L->ln_fmt;
      if (l->ln_flags & LN_PARA_END) formatTaken = 1;
    }
    const Bytes b = hdBytes(l);
    for (size_t i : hdBigCodes(b))
      if (b[i] == TK_MARK && b[i + 2] == MK_NAMED && b[i + 1] >= 4)
        if (WpMarkRec* m = wpMarkRecById(memGetULong(&b[i + 3]))) {
          m->mk_line = l;
          l->ln_flags |= LN_HAS_MARKREC;
        }
    lastIn = l;
  }
  if (lastIn != L) lastIn->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
  {
    const Bytes& b = head;
    for (size_t i : hdBigCodes(b))
      if (b[i] == TK_MARK && b[i + 2] == MK_NAMED && b[i + 1] >= 4)
        if (WpMarkRec* m = wpMarkRecById(memGetULong(&b[i + 3]))) {
          m->mk_line = L;
          L->ln_flags |= LN_HAS_MARKREC;
        }
  }
  for (WpLineNode* l = N; !(l->ln_kind & LK_HEAD); l = l->ln_next) {
    l->ln_flags |= LN_REFORMAT;
    l->ln_fmt = lastIn->ln_fmt;
    if (l->ln_flags & LN_PARA_END) break;
  }
  wpBlockFree(side);
  doc->dc_sides[index] = nullptr;
  hdRefsAfter = hdHoldsRef(head, at);  // L's bytes: the text after the mark went to N
  return 0;
}

int wpHiddenExpand(WpLineNode* line, const uint8_t* pos, int all) {
  if (all) {
    wpHiddenExpandAll();
    return 1;
  }
  return wpHiddenExpandOne(line, pos) == 0 ? 1 : 0;
}

int wpHiddenExpandSpan(WpLineNode* line, const uint8_t* pos) { return wpHiddenExpand(line, pos, 0); }

void wpHiddenExpandAtCursor() {
  WpCursor& cu = hcur();
  WpLineNode* line = cu.cu_line;
  if (!line || !cu.cu_pos) return;
  const int slot = wpMarkSave();
  wpHiddenExpandOne(line, cu.cu_pos);
  if (slot) wpMarkRestore(slot);
  else wpCursorLineStart();
}

// Collapse all and expand all walk the document once, changing lines without
// re-flowing them, and then re-flow every changed paragraph once (the lines
// carry LN_REFORMAT): a re-flow inside the walk would merge lines away from
// under it and carry reference marks into lines already passed.
void wpHiddenCollapseAll() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  doc->dc_hiddenMode = 1;
  if (!(doc->dc_optBits & WP_OPT_HIDDEN)) return;
  const int slot = wpMarkSave();
  if (!slot) return;
  const int16_t paginate = wpAutoPaginate;
  wpAutoPaginate = 0;
  int changed = 0, said = 0;
  hdCounted = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; !(l->ln_kind & LK_HEAD) && !wpCtx.cx_abort; l = l->ln_next) {
    hdPrefetchNext(l);
    if (!(l->ln_kind & LK_HIDDEN)) continue;
    if (!said) wpStatusMsg(msgGetText(WP_MSG_COLLAPSING, nullptr));
    said = 1;
    int r = 0;
    // A line left without 249 and 250 (its hidden kind cleared) has no
    // more spans to collapse.
    while ((r = wpHiddenCollapseSpan(l)) == 0) {
      changed = 1;
      if (!(l->ln_kind & LK_HIDDEN)) break;
    }
    if (r == 2) break;
  }
  wpMarkRestore(slot);
  if (changed) wpReflowFlagged();
  wpAutoPaginate = paginate;
  if (changed && hdCounted && !wpAutoPaginate) wpRenumber(hcur().cu_line, 0x8000);
  wpShowModes();
}

void wpHiddenExpandAll() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  doc->dc_hiddenMode = 0;
  if (!(doc->dc_optBits & WP_OPT_HIDDEN)) return;
  const int slot = wpMarkSave();
  if (!slot) return;
  const int16_t paginate = wpAutoPaginate;
  wpAutoPaginate = 0;
  int failed = 0, changed = 0, said = 0;
  hdCounted = 0;
  hdFlagged.walking = 1;
  hdFlagged.to = nullptr;
  for (WpLineNode* l = doc->dc_head->ln_next; !(l->ln_kind & LK_HEAD) && !wpCtx.cx_abort; l = l->ln_next) {
    hdPrefetchNext(l);
    if (l->ln_flags & LN_HAS_HIDREF) {
      if (!said) wpStatusMsg(msgGetText(WP_MSG_EXPANDING, nullptr));
      said = 1;
      changed = 1;
      // The spans of this line come in after it; the walk goes on over them
      // (they hold no reference marks of their own).
      int r = 0;
      while ((r = wpHiddenExpandOne(l, nullptr)) == 0 && hdRefsAfter) {
      }
      l->ln_flags &= static_cast<uint16_t>(~LN_HAS_HIDREF);
      if (r == 2) {
        failed = 1;
        break;
      }
    }
    if (l == hdFlagged.to) hdFlagged.to = nullptr;  // the walk leaves the flagged lines
  }
  hdFlagged.walking = 0;
  hdFlagged.to = nullptr;
  wpMarkRestore(slot);
  if (changed) wpReflowFlagged();
  wpAutoPaginate = paginate;
  if (changed && hdCounted && !wpAutoPaginate) wpRenumber(hcur().cu_line, 0x8000);
  if (!failed && !wpCtx.cx_abort) {
    for (int i = 1; i < doc->dc_sideCount; ++i) {
      if (doc->dc_sides[i]) wpLineListFree(doc->dc_sides[i]);
      doc->dc_sides[i] = nullptr;
    }
    doc->dc_sideCount = 1;
  }
  wpShowModes();
}

namespace {

void hdReformatLine(WpLineNode* l) {
  hcur().cu_line = l;
  wpCursorLineStart();
  wpCoreUp.reformatAtCursor(0);
}

}  // namespace

int wpHiddenToggle() {
  wpHiddenCollapsed = wpHiddenCollapsed ? 0 : 1;
  const int row = hcur().cu_row;
  if (wpCtx.cx_doc) {
    wpCtx.cx_doc->dc_hiddenMode = wpHiddenCollapsed;
    if (wpHiddenCollapsed) wpHiddenCollapseAll();
    else wpHiddenExpandAll();
  }
  wpCursorSetRow(row);
  wpWinSync();
  wpRepaintAll();  // every window of the document shows the change
  if (wpNoticePending) wpUp.tellUser();
  return 6;
}

void wpHiddenSync() {
  WpDocRec* d = wpCtx.cx_doc;
  if (!d || d->dc_hiddenMode == wpHiddenCollapsed) return;
  const int row = hcur().cu_row;
  if (wpHiddenCollapsed) wpHiddenCollapseAll();
  else wpHiddenExpandAll();
  wpCursorSetRow(row);
}

void wpHiddenSyncDoc() {
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_hiddenMode = static_cast<int16_t>(wpHiddenCollapsed ? 0 : 1);
  wpHiddenSync();
  superRepaint = 1;
}

// ---- the command -----------------------------------------------------------------------------------

namespace {

// Spans never nest: walking the document, a 249 inside a span and a 250
// that does not end the outermost one are blanked. Lines changed get
// LN_REFORMAT and their LK_HIDDEN anew.
void hdNormalise() {
  WpDocRec* doc = wpCtx.cx_doc;
  int depth = 0;
  for (WpLineNode* l = doc->dc_head->ln_next; !(l->ln_kind & LK_HEAD); l = l->ln_next) {
    if (!(l->ln_kind & LK_HIDDEN) && depth == 0) continue;
    Bytes b = hdBytes(l);
    int changed = 0;
    for (size_t i : hdBigCodes(b)) {
      if (b[i] == TK_HIDE_ON) {
        if (depth++ > 0) hdFill(b, i), changed = 1;
      } else if (b[i] == TK_HIDE_OFF) {
        if (depth > 1) hdFill(b, i), changed = 1;
        if (depth > 0) --depth;
      }
    }
    if (changed) {
      hdSetBytes(l, b);
      l->ln_flags |= LN_REFORMAT;
    }
    if (hdHasHidden(b)) l->ln_kind |= LK_HIDDEN;
    else l->ln_kind &= static_cast<uint16_t>(~LK_HIDDEN);
  }
}

// The reference marks between two markers (slot a before slot b) expanded.
int hdExpandBetween(int a, int b) {
  int expanded = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    WpLineNode* first = wpMarkSlots[a];
    WpLineNode* last = wpMarkSlots[b];
    if (!first || !last) break;
    int done = 1;
    int inside = 0;
    for (WpLineNode* l = first; !(l->ln_kind & LK_HEAD); l = l->ln_next) {
      const Bytes bytes = hdBytes(l);
      for (size_t i : hdBigCodes(bytes)) {
        const uint8_t* p = &bytes[i];
        if (p[0] == TK_CODE && p[1] == C1_MARKER && p[2] == a) inside = 1;
        if (p[0] == TK_CODE && p[1] == C1_MARKER && p[2] == b) {
          inside = 2;
          break;
        }
        if (inside == 1 && p[0] == TK_MARK && p[2] == MK_HIDREF) {
          // The walker's pointer into the real chunks.
          size_t base = 0;
          const uint8_t* real = nullptr;
          for (WpTextChunk* c = l->ln_text; c; c = c->ck_next) {
            if (i < base + static_cast<size_t>(c->ck_len)) {
              real = c->ck_text + (i - base);
              break;
            }
            base += static_cast<size_t>(c->ck_len);
          }
          if (wpHiddenExpandOne(l, real) == 2) return -1;
          expanded = 1;
          done = 0;
          break;
        }
      }
      if (!done || inside == 2 || l == last) break;
    }
    if (done) break;
  }
  return expanded;
}

void hdMark() {
  WpCursor& cu = hcur();
  WpDocRec* doc = wpCtx.cx_doc;
  const int ok = wpRangeResolve(WP_RANGE_CHARS, 0);
  if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  if (!ok || !wpSel.sl_start || !doc) return;
  WpLineNode* s = wpSel.sl_start;
  WpLineNode* e = wpSel.sl_end ? wpSel.sl_end : s;
  if (wpSelKind != WP_SEL_CHAR) {
    msgError(WP_MSG_HIDDEN_KIND);
    return;
  }
  if ((s->ln_kind & LK_TABLE) || (e->ln_kind & LK_TABLE)) {
    msgError(WP_MSG_HIDDEN_TABLE);
    return;
  }
  if (s == e && wpSel.sl_startCol == wpSel.sl_endCol) return;
  const int sc = wpSel.sl_startCol, ec = wpSel.sl_endCol;
  const int home = wpMarkSave();
  if (!home) return;
  const int row = cu.cu_row;
  const int scan = wpRangeCheck(nullptr, nullptr);
  const int refused = scan & WP_SCAN_INDEX ? WP_MSG_HIDDEN_INDEX : scan & WP_SCAN_TOC ? WP_MSG_HIDDEN_TOC
                    : scan & WP_SCAN_KEEP ? WP_MSG_HIDDEN_KEEP : 0;
  if (refused) {
    msgError(refused);
    wpMarkRestore(home);
    return;
  }
  // Markers at both ends keep the places while spans come back.
  cu.cu_line = e;
  wpCursorLineStart();
  wpCursorToColumn(ec);
  const int endSlot = wpMarkSave();
  cu.cu_line = s;
  wpCursorLineStart();
  wpCursorToColumn(sc);
  const int startSlot = wpMarkSave();
  if (!endSlot || !startSlot) {
    if (startSlot) wpMarkRestore(startSlot);
    if (endSlot) wpMarkRestore(endSlot);
    wpMarkRestore(home);
    return;
  }
  if (wpHiddenCollapsed) hdExpandBetween(startSlot, endSlot);
  const uint8_t off = TK_HIDE_OFF, on = TK_HIDE_ON;
  wpMarkRestore(endSlot);
  wpInsertAtCursor(&off, 1);
  cu.cu_line->ln_kind |= LK_HIDDEN;
  cu.cu_line->ln_flags |= LN_REFORMAT;
  wpMarkRestore(startSlot);
  WpLineNode* startLine = cu.cu_line;
  wpInsertAtCursor(&on, 1);
  startLine->ln_kind |= LK_HIDDEN;
  startLine->ln_flags |= LN_REFORMAT;
  hdNormalise();
  if (wpHiddenCollapsed) {
    // The span starts on the line of the new 249 (or earlier, when the block
    // began inside a span that came back).
    WpLineNode* l = startLine;
    while (!(l->ln_kind & LK_HIDDEN) && !(l->ln_kind & LK_HEAD)) l = l->ln_prev;
    for (WpLineNode* k = l; !(k->ln_kind & LK_HEAD); k = k->ln_prev) {
      if ((k->ln_kind & LK_HIDDEN) && hdFind(hdBytes(k), TK_HIDE_ON, 0) < hdBytes(k).size()) {
        l = k;
        break;
      }
    }
    wpHiddenCollapseSpan(l);
    hdReformatLine(l);
    if (!wpAutoPaginate) wpRenumber(l, 15);
  } else {
    hdReformatLine(startLine);
  }
  wpMarkRestore(home);
  wpCursorSetRow(row);
  doc->dc_changed = WP_CHANGED;
}

void hdRemove() {
  WpCursor& cu = hcur();
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc) return;
  if (!wpHiddenCollapsed) {
    if (wpPairRemove(&wpHiddenPair)) doc->dc_changed = WP_CHANGED;
    else msgError(WP_MSG_HIDDEN_NONE);
    return;
  }
  const uint8_t* p = cu.cu_pos;
  if (!p || p[0] != TK_MARK || p[2] != MK_HIDREF) {
    msgError(WP_MSG_HIDDEN_NONE);
    return;
  }
  WpLineNode* line = cu.cu_line;
  if (wpHiddenExpandOne(line, p) != 0) {
    msgError(WP_MSG_HIDDEN_NONE);
    return;
  }
  if (!wpAutoPaginate) wpRenumber(line, 15);
  cu.cu_line = line;
  wpCursorLineStart();
  const Bytes b = hdBytes(line);
  const size_t on = hdFind(b, TK_HIDE_ON, 0);
  if (on == b.size()) {
    msgError(WP_MSG_HIDDEN_NONE);
    return;
  }
  // The cursor onto the 249 (a code the view may not show).
  size_t base = 0;
  for (WpTextChunk* c = line->ln_text; c; c = c->ck_next) {
    if (on < base + static_cast<size_t>(c->ck_len)) {
      wpCursorPlace(c, static_cast<int>(on - base));
      break;
    }
    base += static_cast<size_t>(c->ck_len);
  }
  if (wpPairRemove(&wpHiddenPair)) doc->dc_changed = WP_CHANGED;
  else msgError(WP_MSG_HIDDEN_NONE);
  hdNormalise();
}

}  // namespace

void wpHiddenCommand() {
  const int sub = cmdCursor ? *cmdCursor++ : 0;
  if (sub == 0) hdMark();
  else hdRemove();
  if (wpCtx.cx_doc) wpCtx.cx_doc->dc_optBits |= WP_OPT_HIDDEN;
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSelKind = WP_SEL_CHAR;
  wpWinSync();
  if (wpCtx.cx_wins && wpCtx.cx_wins->wr_next) wpRepaintAll();
  else wpCoreUp.redisplay(0, 0);
  wpStatusLine();
}
