// Find: the pattern, the options, the searched range and the scan. The scan
// walks the range code by code with one step function (the character moves,
// or a block's steps that stop at its end marker); at each code the first
// pattern position is tested, and only a hit runs the whole matcher. A
// forward scan of the whole text passes plain lines that hold no possible
// start by reading their bytes, without the steps. The matcher always walks
// forward from a candidate and puts everything back.
// The marker at the end of a searched block is a real code in the text: it
// is taken out on every way out of the command.
#include "wp/edit/find.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FD_WIDE 1  // the line test may look at 32 bytes at a time where the processor can
#endif

#include <cstdio>
#include <cstring>
#include <optional>

#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/model/ctxref.h"
#include "wp/model/cursor.h"
#include "wp/edit/mark.h"
#include "wp/edit/motion.h"
#include "wp/edit/range.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/tblcol.h"
#include "wp/model/walk.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

int16_t wpFindAtStart, wpFindBlockKind, wpFindColLeft, wpFindColRight;
WpLineNode* wpFindFirstLine;
WpLineNode* wpFindLastLine;
char wpFindLastRange[256];
WpPatPos wpFindPat[WP_PAT_MAX];
int wpFindPatLen;
WpSearchOpts wpFindOpts;
int (*wpFindStep)();
int16_t wpFindPassLines = 1;
int16_t wpFindWideLook = 1;

namespace {

// ---- the codes as the matcher reads them -----------------------------------------------------

// The code under the cursor: a character (and the character of a literal
// code) as itself, a token or the text's end as 0x100 + the code.
int fdCode() {
  const uint8_t* p = cur().cu_pos;
  if (p[0] == TK_CODE && p[1] == C1_LITERAL) return p[2];
  if (p[0] == TK_MARK && p[2] == MK_LITERAL && p[1] >= 1) return p[3];
  if (p[0] && p[0] < TK_FIRST) return p[0];
  return 0x100 | p[0];
}

int fdFold(int v, const WpSearchOpts* o) { return v < 0x100 && o->w[WP_SO_CASE] ? langUpper(static_cast<unsigned char>(v)) : v; }

int fdLiteral() {
  const uint8_t* p = cur().cu_pos;
  return (p[0] == TK_CODE && p[1] == C1_LITERAL) || (p[0] == TK_MARK && p[2] == MK_LITERAL);
}

int fdAtTab() {
  const uint8_t* p = cur().cu_pos;
  return p[0] == TK_TAB || p[0] == TK_INDENTTAB || (p[0] == TK_MARK && p[2] == MK_POSITION);
}

int fdAtSoftEnd() { return *cur().cu_pos == TK_EOL && !(cur().cu_line->ln_flags & LN_PARA_END); }

int fdHyphen() { return *cur().cu_pos == TK_HYPHEN || *cur().cu_pos == TK_SOFTHYPHEN; }

// On a soft line end that a hyphen directly precedes (a hyphen is one byte,
// and no longer code ends in its value).
int fdSoftEndAfterHyphen() {
  if (!fdAtSoftEnd()) return 0;
  WpCursor& cu = cur();
  const WpCursor saved = cu;
  const int hyphen = wpCursorByteBack() && (*cu.cu_pos == TK_HYPHEN || *cu.cu_pos == TK_SOFTHYPHEN);
  cu = saved;
  return hyphen;
}

// Codes the matcher passes before each pattern position.
int fdSkipped() {
  const uint8_t* p = cur().cu_pos;
  switch (p[0]) {
    case TK_JUSTBLANK: case TK_FIELD_OPEN: case TK_FIELD_CLOSE: case TK_HIDE_ON: case TK_HIDE_OFF: case TK_IDX_END:
      return 1;
    case TK_MARK: return p[2] == MK_NOTE || p[2] == MK_INDEX || p[2] == MK_HIDREF;
    case TK_CODE: return p[1] == C1_TOC_ON || p[1] == C1_TOC_OFF;
    default: return 0;
  }
}

// The first pattern position against the code at the cursor (the scan's
// quick test; the matcher decides).
int fdFirstHit(const WpPatPos& pp, const WpSearchOpts* o) {
  switch (pp.kind) {
    case WP_PAT_PARA: return wpAtParaEnd();
    case WP_PAT_TAB: return fdAtTab();
    case WP_PAT_BLANK: {
      const int v = fdCode();
      return v == (0x100 | TK_BLANK) || v == ' ' || fdAtSoftEnd();
    }
    case WP_PAT_ANY: return fdLiteral() || (!fdHyphen() && !fdAtTab() && !fdSkipped());
    default: return fdFold(fdCode(), o) == pp.ch;
  }
}

// A pattern position against the code at the cursor, inside the matcher.
int fdHit(const WpPatPos& pp, const WpSearchOpts* o) {
  const int code = *cur().cu_pos;
  switch (pp.kind) {
    case WP_PAT_PARA: return wpAtParaEnd();
    case WP_PAT_TAB: return fdAtTab();
    case WP_PAT_BLANK: return wpAtWordBreak() && !wpAtParaEnd() && !fdAtTab() && code != TK_EOD && code != 0;
    case WP_PAT_ANY:
      if (fdLiteral()) return 1;
      return code != 0 && code != TK_EOD && !fdAtTab() && !wpAtParaEnd() && !fdSoftEndAfterHyphen();
    default: return fdFold(fdCode(), o) == pp.ch;
  }
}

// The codes a scan may pass in a run before a pattern whose first position
// is a plain character: all but the characters that fold to it. Built for the
// last character and case rule asked; compiling a pattern builds it again
// (the language's case rule may have changed since).
struct FdStartSet {
  uint8_t pass[256] = {};
  uint8_t stops[4] = {};  // the characters that fold to it, when at most three do
  int nStops = 0;
  int ch = -1, fold = -1;
  const uint8_t* of(const WpPatPos& pp, const WpSearchOpts* o) {
    const int f = o->w[WP_SO_CASE] != 0;
    if (pp.ch != ch || f != fold) {
      ch = pp.ch, fold = f;
      nStops = 0;
      for (int c = 0; c < 256; ++c) {
        pass[c] = !(c && c < TK_FIRST && fdFold(c, o) == ch);
        if (!pass[c] && nStops < 4) stops[nStops] = static_cast<uint8_t>(c);
        if (!pass[c]) ++nStops;
      }
      if (nStops > 3) stops[0] = 0;
      else stops[nStops] = 0;
    }
    return pass;
  }
  // The stop list of the set last built; null when more than three characters stop.
  const uint8_t* stopList() const { return nStops > 3 || nStops == 0 ? nullptr : stops; }
};
FdStartSet fdStartSet;

int fdRight() { return wpCharRight(0); }
int fdLeft() { return wpCharLeft(0); }

// ---- passing whole lines ------------------------------------------------------------------------

// A line the character steps enter and leave with nothing but the counts of
// wpCursorDown: a shown text line of its own (no table, page break, graph,
// code line or heading), laid out, not waiting for its re-flow and holding
// no cursor marker or anchor.
inline int fdLinePlain(const WpLineNode* l) {
  return !(l->ln_kind & (LK_HEAD | LK_PAGE_ANY | LK_TABLE | LK_NEW | LK_SPACING | LK_MARKER)) &&
         !(l->ln_flags & (LN_REFORMAT | LN_CODELINE | LN_GRAPH_ANY)) && !wpLineHidden(l);
}

// The codes a passed line may hold before its line end: characters and the
// one-byte tokens whose passing changes nothing but the cursor's column (no
// line end, literal, font, mark, hidden text or index end).
struct FdInertCodes {
  uint8_t ok[256] = {};
  FdInertCodes() {
    for (int c = 1; c < TK_EOL; ++c) ok[c] = 1;
    for (int c = 240; c < 256; ++c) ok[c] = 1;
    ok[TK_CODE] = ok[TK_MARK] = ok[TK_HIDE_ON] = ok[TK_HIDE_OFF] = ok[TK_IDX_END] = 0;
  }
};
const FdInertCodes kFdInert;

// The one-byte codes after a first character that the matcher would step
// onto and refuse for a plain character: characters are compared, the word
// blank, tabs and line ends never are one; 0 and the other tokens (hyphens,
// what the matcher passes, what the steps pass) leave it to the matcher.
struct FdRefused {
  uint8_t no[256] = {};
  FdRefused() { no[TK_BLANK] = no[TK_TAB] = no[TK_INDENTTAB] = no[TK_EOL] = no[TK_EOD] = 1; }
};
const FdRefused kFdRefused;

// Whether a match may start on the first character at p[at] (len bytes in
// its chunk): 0 when the codes after it in the chunk part from the
// pattern's plain characters before a code the matcher must judge (filler,
// which the steps pass over, passed over too); 2 when the pattern is all
// plain characters (whole) and the chunk holds every one of them as a
// character from p[at] on, no filler between, so that the matcher takes it
// whatever comes after (no whole-word option asked); else 1.
inline int fdStartAt(const uint8_t* p, int at, int len, int plain, int whole, const WpSearchOpts* o) {
  int filled = 0;
  for (int k = 1, j = at + 1; k < plain; ++k, ++j) {
    for (; j < len && p[j] == TK_FILL; ++j) filled = 1;
    if (j >= len) return 1;
    const int b = p[j];
    if (b && b < TK_FIRST) {
      if (fdFold(b, o) != wpFindPat[k].ch) return 0;
    } else {
      return !kFdRefused.no[b];
    }
  }
  return whole && !filled ? 2 : 1;
}
inline int fdMayStartAt(const uint8_t* p, int at, int len, int plain, const WpSearchOpts* o) {
  return fdStartAt(p, at, len, plain, 0, o);
}

// The characters below the tokens that fold to a pattern's second and
// third characters, for the line test's sixteen-byte look (n over 3: too
// many to list). Compiling a pattern clears them.
struct FdFoldChars {
  int ch = -1, fold = -1, n = 0;
  uint8_t c[3] = {};
};
FdFoldChars fdFollow[2];

const FdFoldChars& fdFoldChars(int slot, int ch, const WpSearchOpts* o) {
  FdFoldChars& f = fdFollow[slot];
  const int fold = o->w[WP_SO_CASE] != 0;
  if (f.ch != ch || f.fold != fold) {
    f.ch = ch, f.fold = fold, f.n = 0;
    for (int c = 1; c < TK_FIRST; ++c)
      if (fdFold(c, o) == ch) {
        if (f.n < 3) f.c[f.n] = static_cast<uint8_t>(c);
        ++f.n;
      }
  }
  return f;
}

// Whether the scan must look at a line itself: a match may start on it
// (first characters are the codes that pass refuses, stops lists them), or
// it holds a code that walking over it must see (anything but kFdInert's
// before its one line end), or an empty chunk. What the test needs of the
// pattern is made once for a scan. A line whose only possible starts are
// whole matches (fdStartAt's 2) fewer than budget is passed all the same,
// its matches taken off budget.
struct FdLineTest {
  const uint8_t* pass;
  int plain;
  const WpSearchOpts* o;
  int whole = 0;   // the pattern is plain characters only and no whole-word option is asked
  int budget = 0;  // the matches the scan may still pass without stopping
  int lastFound = 0;  // those taken off it on the last line passed
#if defined(__SSE2__)
  struct Three {
    __m128i a, b, c;
    bool one;  // a, b and c the same byte
    uint8_t byte[3];
  };
  Three first{}, second{}, third{};
  int follow = 0;  // the letters after a first one that the sixteen-byte look checks (0 to 2)
  bool single = false;  // each set the look uses holds one byte: one compare each
  // n of 0 lists nothing: 0 stands in, a byte let through anyway
  static Three anyOf(const uint8_t* list, int n) {
    const uint8_t a = n > 0 ? list[0] : 0, b = n > 1 ? list[1] : a, c = n > 2 ? list[2] : a;
    return Three{_mm_set1_epi8(static_cast<char>(a)), _mm_set1_epi8(static_cast<char>(b)),
                 _mm_set1_epi8(static_cast<char>(c)), a == b && b == c, {a, b, c}};
  }
  template <bool One>
  static __m128i in(__m128i v, const Three& set) {
    if (One) return _mm_cmpeq_epi8(v, set.a);
    return _mm_or_si128(_mm_cmpeq_epi8(v, set.a), _mm_or_si128(_mm_cmpeq_epi8(v, set.b), _mm_cmpeq_epi8(v, set.c)));
  }
  // 0 and the bytes of code and up: one less than the byte, wrapping, is
  // code - 1 or more, that is (adding 127) above code - 2 - 128 as signed.
  static __m128i zeroOrFrom(__m128i v, int code) {
    return _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(127)), _mm_set1_epi8(static_cast<char>(code - 2 - 128)));
  }
  // The tokens and 0 after a first character that the matcher judges; the
  // blank and the line end, the commonest, it refuses (kFdRefused).
  static __m128i token(__m128i v) {
    const __m128i refused = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(TK_BLANK))),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(TK_EOL))));
    return _mm_andnot_si128(refused, zeroOrFrom(v, TK_FIRST));
  }
#endif
#if defined(FD_WIDE)
  bool wide = false;  // the 32-byte look (wpFindWideLook on a processor that has it)

  // The look's constants for 32 bytes at a time.
  struct WideSets {
    __m256i f0, f1, f2, s0, s1, s2, t0, t1, t2;  // the three sets, each byte spread
    __m256i up, fromToken, fromEnd, blank, end, fill;
  };
  __attribute__((target("avx2"))) static __m256i wideOf(int b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  template <bool One>
  __attribute__((target("avx2"), always_inline)) static __m256i wideIn(__m256i v, __m256i a, __m256i b, __m256i c) {
    if (One) return _mm256_cmpeq_epi8(v, a);
    return _mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_or_si256(_mm256_cmpeq_epi8(v, b), _mm256_cmpeq_epi8(v, c)));
  }
  // As token above.
  __attribute__((target("avx2"), always_inline)) static __m256i wideToken(const WideSets& w, __m256i v) {
    const __m256i refused = _mm256_or_si256(_mm256_cmpeq_epi8(v, w.blank), _mm256_cmpeq_epi8(v, w.end));
    return _mm256_andnot_si256(refused, _mm256_cmpgt_epi8(_mm256_add_epi8(v, w.up), w.fromToken));
  }
  // The bits of the 32 bytes from p[i] that the 16-byte look below would
  // set (the third letter looked at when third).
  template <bool One>
  __attribute__((target("avx2"), always_inline)) unsigned wideBits(const WideSets& w, const uint8_t* p, int i,
                                                                  int follow, bool third) const {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i look = wideIn<One>(v, w.f0, w.f1, w.f2);
    if (follow) {
      const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
      const __m256i token1 = wideToken(w, v1);
      __m256i ok = _mm256_or_si256(token1, wideIn<One>(v1, w.s0, w.s1, w.s2));
      if (third) {
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 2));
        const __m256i in2 = _mm256_or_si256(wideToken(w, v2), wideIn<One>(v2, w.t0, w.t1, w.t2));
        ok = _mm256_or_si256(token1, _mm256_and_si256(ok, in2));
      }
      look = _mm256_and_si256(look, ok);
    }
    const __m256i codes = _mm256_cmpgt_epi8(_mm256_add_epi8(v, w.up), w.fromEnd);
    look = _mm256_or_si256(look, _mm256_andnot_si256(_mm256_cmpeq_epi8(v, w.fill), codes));
    return static_cast<unsigned>(_mm256_movemask_epi8(look));
  }
  // The same look at one line's last chunk of 32 to 64 codes, from one read
  // of its first and one of its last 32 bytes: each set as a bit a byte,
  // the letters that follow a first one found by shifting the bits. A
  // position past the codes is the line end, which no letter is and the
  // matcher refuses, so its bits stay clear.
  struct WideMasks {
    uint32_t first, second, third, token, code;
  };
  __attribute__((target("avx2"), always_inline)) static uint32_t wideMask(__m256i m) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
  }
  template <bool One>
  __attribute__((target("avx2"), always_inline)) static WideMasks wideMasks(const WideSets& w, const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i up = _mm256_add_epi8(v, w.up);
    const __m256i refused = _mm256_or_si256(_mm256_cmpeq_epi8(v, w.blank), _mm256_cmpeq_epi8(v, w.end));
    const __m256i token = _mm256_andnot_si256(refused, _mm256_cmpgt_epi8(up, w.fromToken));
    const __m256i code = _mm256_andnot_si256(_mm256_cmpeq_epi8(v, w.fill), _mm256_cmpgt_epi8(up, w.fromEnd));
    return WideMasks{wideMask(wideIn<One>(v, w.f0, w.f1, w.f2)), wideMask(wideIn<One>(v, w.s0, w.s1, w.s2)),
                     wideMask(wideIn<One>(v, w.t0, w.t1, w.t2)), wideMask(token), wideMask(code)};
  }
  template <bool One>
  __attribute__((target("avx2"), always_inline)) uint64_t lineBits(const WideSets& w, const uint8_t* p, int len,
                                                                  int follow) const {
    const int shift = len - 32;
    const WideMasks a = wideMasks<One>(w, p), b = wideMasks<One>(w, p + shift);
    auto join = [shift](uint32_t lo, uint32_t hi) { return uint64_t{lo} | (uint64_t{hi} << shift); };
    uint64_t look = join(a.first, b.first);
    if (follow) {
      const uint64_t token = join(a.token, b.token);
      uint64_t next = join(a.second, b.second);  // a second letter, and (below) a third after it
      if (follow > 1) next &= (token | join(a.third, b.third)) >> 1;
      look &= (token | next) >> 1;
    }
    return look | join(a.code, b.code);
  }
  __attribute__((target("avx2"))) WideSets wideSets() const {
    return WideSets{wideOf(first.byte[0]),  wideOf(first.byte[1]),  wideOf(first.byte[2]),
                    wideOf(second.byte[0]), wideOf(second.byte[1]), wideOf(second.byte[2]),
                    wideOf(third.byte[0]),  wideOf(third.byte[1]),  wideOf(third.byte[2]),
                    wideOf(127),            wideOf(TK_FIRST - 2 - 128), wideOf(TK_EOL - 2 - 128),
                    wideOf(TK_BLANK),       wideOf(TK_EOL),         wideOf(TK_FILL)};
  }
  // The look of mustSeeAs below at the codes [0, len) of a chunk of 32 or
  // more, 32 bytes at a time: 1 when the line must be seen. A chunk of at
  // most 64 is looked at as its first and last 32 (their bits at once).
  template <bool One>
  __attribute__((target("avx2"))) int mustSeeWide(const WideSets& w, const uint8_t* p, int len, int full,
                                                  int& found) const {
    const int follow = this->follow;  // kept in a register across the stores through found
    if (len <= 64 && full > len) {  // a line's last chunk, its line end at p[len]
      for (uint64_t m = lineBits<One>(w, p, len, follow); m; m &= m - 1) {
        const int at = __builtin_ctzll(m);
        if (!kFdInert.ok[p[at]] || (!pass[p[at]] && startStops(p, at, full, found))) return 1;
      }
      return 0;
    }
    // The third letter is read at p[i + 33] at most: not past the closing zero.
    if (len <= 64) {
      const int last = len - 32;
      uint64_t m = wideBits<One>(w, p, 0, follow, follow > 1 && 33 <= full);
      m |= static_cast<uint64_t>(wideBits<One>(w, p, last, follow, follow > 1 && last + 33 <= full)) << last;
      for (; m; m &= m - 1) {
        const int at = __builtin_ctzll(m);
        if (!kFdInert.ok[p[at]] || (!pass[p[at]] && startStops(p, at, full, found))) return 1;
      }
      return 0;
    }
    for (int i = 0; i < len; i += 32) {
      unsigned keep = ~0u;
      if (i + 32 > len) {
        keep = ~0u << (i - (len - 32));
        i = len - 32;
      }
      for (unsigned m = wideBits<One>(w, p, i, follow, follow > 1 && i + 33 <= full) & keep; m; m &= m - 1) {
        const int at = i + __builtin_ctz(m);
        if (!kFdInert.ok[p[at]] || (!pass[p[at]] && startStops(p, at, full, found))) return 1;
      }
    }
    return 0;
  }
#endif

  FdLineTest(const uint8_t* passSet, const uint8_t* stops, int plainChars, const WpSearchOpts* opts)
      : pass(passSet), plain(plainChars), o(opts) {
#if defined(__SSE2__)
    int nStops = 0;
    while (nStops < 3 && stops[nStops]) ++nStops;
    first = anyOf(stops, nStops);
    // A first character followed by a character the pattern's second (and
    // third) cannot be is no start: only codes below the tokens are ruled out.
    for (; follow < 2 && follow + 1 < plain; ++follow) {
      const FdFoldChars& f = fdFoldChars(follow, wpFindPat[follow + 1].ch, o);
      if (f.n > 3) break;
      (follow ? third : second) = anyOf(f.c, f.n);
    }
    single = first.one && (follow < 1 || second.one) && (follow < 2 || third.one);
#if defined(FD_WIDE)
    static const bool hasWide = __builtin_cpu_supports("avx2");
    wide = hasWide && wpFindWideLook;
#endif
#else
    (void)stops;
#endif
  }

  // A first character at p[at] the matcher would try: 1 when the line must
  // be seen for it, else 0 (a whole match counted in found).
  int startStops(const uint8_t* p, int at, int full, int& found) const {
    const int s = fdStartAt(p, at, full, plain, whole, o);
    return s == 1 || (s == 2 && ++found >= budget);
  }

  // One: each set of the 16-byte look one byte; UseWide: the 32-byte look
  // instead, with w its WideSets.
  template <bool One, bool UseWide>
  int mustSeeAs(const WpLineNode* l, const void* w) {
    const WpTextChunk* c = l->ln_text;
    if (!c) return 1;
    int found = 0;  // whole matches on the line
    for (; c; c = c->ck_next) {
      const uint8_t* p = c->ck_text;
      const int full = c->ck_len;  // the zero after the codes may be read too
      if (full == 0) return 1;     // the cursor takes an empty chunk for the line's end
      int len = full;
      if (!c->ck_next) {
        if (p[len - 1] != TK_EOL) return 1;
        --len;  // the line end itself
      }
      int i = 0;
#if defined(FD_WIDE)
      if (UseWide && len >= 32) {
        if (mustSeeWide<One>(*static_cast<const WideSets*>(w), p, len, full, found)) return 1;
        continue;
      }
#else
      (void)w;
#endif
#if defined(__SSE2__)
      // The last sixteen bytes of a chunk of sixteen or more are looked at
      // whole, those already looked at left out of the mask.
      for (unsigned keep = 0xFFFF; i < len && len >= 16; keep = 0xFFFF) {
        if (i + 16 > len) {
          keep = 0xFFFFu << (i - (len - 16));
          i = len - 16;
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // the first characters that may start a match, and the codes from
        // the line end up and 0 (the table decides)
        __m128i look = in<One>(v, first);
        if (follow) {
          const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
          const __m128i token1 = token(v1);
          __m128i ok = _mm_or_si128(token1, in<One>(v1, second));
          if (follow > 1 && i + 17 <= full) {
            const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
            ok = _mm_or_si128(token1, _mm_and_si128(ok, _mm_or_si128(token(v2), in<One>(v2, third))));
          }
          look = _mm_and_si128(look, ok);
        }
        // (filler, which a re-flow leaves at the end of many a line, left out)
        look = _mm_or_si128(look, _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(TK_FILL))),
                                                   zeroOrFrom(v, TK_EOL)));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(look)) & keep; m; m &= m - 1) {
          const int at = i + __builtin_ctz(m);
          if (!kFdInert.ok[p[at]] || (!pass[p[at]] && startStops(p, at, full, found))) return 1;
        }
        i += 16;
      }
#endif
      for (; i < len; ++i)
        if (!kFdInert.ok[p[i]] || (!pass[p[i]] && startStops(p, i, full, found))) return 1;
    }
    budget -= found;
    lastFound = found;
    return 0;
  }
};

// A page break the character steps pass on the way down without stopping:
// hidden from them, of the format around it, no place where pagination
// waits to go on, and no start of a section (whose page data the cursor
// would load).
inline int fdPageBreakPassed(const WpLineNode* l, int fmt) {
  return (l->ln_kind & LK_PAGE_ANY) && !(l->ln_kind & (LK_HEAD | LK_TABLE | LK_NEW)) &&
         !(l->ln_flags & LN_GRAPH_ANY) && l->ln_fmt == fmt && wpLineHidden(l) &&
         !(wpCtx.cx_pagePending && l == wpCtx.cx_pageFrontier) &&
         !((l->ln_kind & LK_PAGE_HARD) && (wpPageWord(l, PB_FLAGS) & PB_F_SECTION));
}

// From the line end of a plain line (the scan found nothing on it) on over
// the plain lines of the same format after it that the scan need not look
// at (FdLineTest: no start, or only matches it may pass), and the hidden
// page breaks between them, the counts kept as
// wpCursorDown keeps them: the cursor at the start of the first plain line
// the scan must see, or of the last line passed when a line of another kind
// follows. 0 when the cursor stays. mustSee: the line test's, for a line.
template <class Look>
inline int fdPassLinesWith(FdLineTest& test, Look mustSee) {
  WpCursor& cu = cur();
  WpLineNode* const from = cu.cu_line;
  const int fmt = from->ln_fmt;
  if (*cu.cu_pos != TK_EOL || wpCtx.cx_abort || wpCtx.cx_findMarker || !fdLinePlain(from) || cu.cu_fmtIndex != fmt)
    return 0;
  const int extra = (cu.cu_fmtSpacing + 1) / 2 - 1;  // the spacing rows below each line left
  const int32_t count = cu.cu_lineCount;
  auto step = [count](int32_t lineNo) { return ++lineNo > count && count > 0 ? count : lineNo; };
  // The counts at the start of the last line reached (the page number that
  // of the last page break passed, read at the end).
  WpLineNode* to = nullptr;
  const WpLineNode* page = nullptr;
  int32_t lineNo = cu.cu_lineNo;
  uint16_t pageLine = cu.cu_pageLine;
  int16_t row = cu.cu_row;
  for (WpLineNode* n = from->ln_next;; n = n->ln_next) {
    __builtin_prefetch(n->ln_next);
    __builtin_prefetch(n->ln_next->ln_text);  // a line without text: no fault, nothing fetched
    int32_t ln = lineNo;
    uint16_t pl = pageLine;
    int16_t rw = row;
    const WpLineNode* pg = page;
    if (extra > 0) {
      pl = static_cast<uint16_t>(pl + extra);
      rw = static_cast<int16_t>(rw + extra);
    }
    for (; n->ln_kind & LK_PAGE_ANY; n = n->ln_next) {
      if (!fdPageBreakPassed(n, fmt)) break;
      ln = step(ln);
      pg = n;
      pl = 0;
      if (wpShowPageBreaks) rw = static_cast<int16_t>(rw + 1);
    }
    if (!fdLinePlain(n) || n->ln_fmt != fmt) {
      // The steps go over the last line passed again: its matches count then.
      if (to) test.budget += test.lastFound;
      break;
    }
    to = n;
    lineNo = step(ln);
    pageLine = static_cast<uint16_t>(pl + 1);
    page = pg;
    row = static_cast<int16_t>(rw + 1);
    if (mustSee(n)) break;
  }
  if (!to) return 0;
  cu.cu_line = to;
  cu.cu_lineNo = lineNo;
  cu.cu_pageLine = pageLine;
  if (page) cu.cu_pageNum = static_cast<uint16_t>(wpPageWord(page, PB_PAGE));
  cu.cu_row = row;
  wpCursorLineStart();
  return 1;
}

#if defined(FD_WIDE)
// The walk with the 32-byte look, made whole in one body so that the look's
// constants are made once and no line costs a call.
template <bool One>
__attribute__((target("avx2"), flatten)) int fdPassLinesWide(FdLineTest& test) {
  const FdLineTest::WideSets w = test.wideSets();
  return fdPassLinesWith(test, [&](const WpLineNode* l) { return test.mustSeeAs<One, true>(l, &w); });
}
#endif

int fdPassLines(FdLineTest& test) {
#if defined(__SSE2__)
#if defined(FD_WIDE)
  if (test.wide) return test.single ? fdPassLinesWide<true>(test) : fdPassLinesWide<false>(test);
#endif
  if (test.single)
    return fdPassLinesWith(test, [&](const WpLineNode* l) { return test.mustSeeAs<true, false>(l, nullptr); });
  return fdPassLinesWith(test, [&](const WpLineNode* l) { return test.mustSeeAs<false, false>(l, nullptr); });
#else
  return fdPassLinesWith(test, [&](const WpLineNode* l) { return test.mustSeeAs<false, false>(l, nullptr); });
#endif
}

// Where a backward search began: the first position of its range.
WpLineNode* fdRangeLine;
const uint8_t* fdRangePos;

}  // namespace

// The run state back to its start.
void wpFindRunReset() {
  wpFindAtStart = 0;
  wpFindBlockKind = 0;
  wpFindColLeft = wpFindColRight = 0;
  wpFindFirstLine = wpFindLastLine = nullptr;
  wpMarkPassedFwd = wpMarkPassedBack = 0;
  wpCtx.cx_findMarker = 0;
  fdRangeLine = nullptr;
  fdRangePos = nullptr;
}

// ---- options and the pattern --------------------------------------------------------------------

int wpSearchOptions(const char* text, WpSearchOpts* o, int replace) {
  *o = WpSearchOpts{};
  char letters[16];
  std::snprintf(letters, sizeof letters, "%s", msgGetText(WP_MSG_OPT_LETTERS, nullptr));
  for (const char* p = text ? text : ""; *p;) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (langIsDigit(c)) {
      long n = 0;
      while (langIsDigit(static_cast<unsigned char>(*p)) && n < 100000) n = n * 10 + (*p++ - '0');
      while (langIsDigit(static_cast<unsigned char>(*p))) ++p;
      if (o->w[WP_SO_COUNT] || n <= 0 || n > 32767) {
        msgError(WP_MSG_BAD_COUNT);
        return 0;
      }
      o->w[WP_SO_COUNT] = static_cast<int16_t>(n);
      continue;
    }
    ++p;
    if (c == ' ') continue;  // blanks part the letters
    int at = -1;
    for (int i = 0; i < WP_SO_LETTERS && letters[i]; ++i)
      if (langLower(static_cast<unsigned char>(letters[i])) == langLower(c)) at = i;
    if (at < 0) {
      char one[2] = {static_cast<char>(c), 0};
      msgErrorf(msgGetText(WP_MSG_BAD_OPTION, nullptr), one);
      return 0;
    }
    if (at == WP_SO_CONFIRM && !replace) {
      msgBadCommand();
      return 0;
    }
    o->w[at] = 1;
  }
  if (o->w[WP_SO_FWD] && o->w[WP_SO_BACK]) {
    msgBadCommand();
    return 0;
  }
  if (!o->w[WP_SO_BACK]) o->w[WP_SO_FWD] = 1;
  if (!replace && wpCtx.cx_lastSearch == 2) o->w[WP_SO_TOP] = 0;
  return 1;
}

void wpPatternCompile(const char* text, int ignoreCase) {
  fdStartSet = FdStartSet{};
  fdFollow[0] = fdFollow[1] = FdFoldChars{};
  wpFindPatLen = 0;
  for (const char* p = text; *p && wpFindPatLen < WP_PAT_MAX;) {
    WpPatPos pp{WP_PAT_CHAR, static_cast<uint8_t>(*p), 1};
    if (*p == '%' && p[1]) {
      const char e = p[1];
      pp.width = 2;
      if (e == 'P' || e == 'p') pp.kind = WP_PAT_PARA;
      else if (e == 'T' || e == 't') pp.kind = WP_PAT_TAB;
      else if (e == '%' || e == '?' || e == '"') pp.ch = static_cast<uint8_t>(e);
      else pp.width = 1;  // a lone percent sign is itself
    } else if (*p == '?') {
      pp.kind = WP_PAT_ANY;
    } else if (*p == ' ') {
      pp.kind = WP_PAT_BLANK;
    }
    if (pp.kind == WP_PAT_CHAR && ignoreCase) pp.ch = langUpper(pp.ch);
    wpFindPat[wpFindPatLen++] = pp;
    p += pp.width;
  }
}

// ---- the matcher ------------------------------------------------------------------------------------

int wpMatchAt(const WpSearchOpts* o, int replace) {
  WpCursor& cu = cur();
  const WpCursor saved = cu;
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  const int16_t passedFwd = wpMarkPassedFwd, passedBack = wpMarkPassedBack;
  WpLineNode* start = cu.cu_line;
  const int table = wpTblNumber(start), col = wpTblColNum(start), row = wpTblRow(start);
  int (*step)() = wpFindBlockKind && !o->w[WP_SO_BACK] ? wpStepInBlockFwd : fdRight;
  int consumed = 0;
  while (consumed < wpFindPatLen) {
    int ok = 1;
    for (int guard = 0; ok && guard < 4096; ++guard) {
      if (fdHyphen()) ok = step() && step();
      else if (fdSkipped()) ok = step();
      else break;
    }
    if (!ok) break;
    if (wpTblNumber(cu.cu_line) != table || wpTblColNum(cu.cu_line) != col ||
        (replace && wpTblRow(cu.cu_line) != row))
      break;
    if (!fdHit(wpFindPat[consumed], o)) break;
    ++consumed;
    if (consumed < wpFindPatLen && !step()) break;
  }
  int matched = consumed == wpFindPatLen && wpFindPatLen > 0 && !wpCtx.cx_abort;
  if (matched && replace && wpFindPat[wpFindPatLen - 1].kind == WP_PAT_PARA) {
    const WpCursor at = cu;
    if (step() && !wpTblSameCell(start, cu.cu_line)) matched = 0;
    cu = at;
  }
  if (matched && o->w[WP_SO_WORD] && !(wpFindBlockKind && !o->w[WP_SO_BACK] && wpMarkPassedFwd)) {
    if (step()) {
      const int v = fdCode();
      const int atRangeStart = o->w[WP_SO_BACK] && cu.cu_line == fdRangeLine && cu.cu_pos == fdRangePos;
      matched = wpAtWordBreak() || (v < 0x100 && (langClass(static_cast<unsigned char>(v)) & 0x0008)) || atRangeStart;
    }
  }
  cu = saved;
  wpCtx.cx_state = state;
  wpMarkPassedFwd = passedFwd;
  wpMarkPassedBack = passedBack;
  return matched;
}

// Whole words: the code before the match must be a word break or a double
// quote, or the match stands at the start of the searched range.
static int fdWordStartOk(const WpSearchOpts* o) {
  if (!o->w[WP_SO_WORD]) return 1;
  if (wpFindBlockKind == 2 && cur().cu_col <= wpFindColLeft) return 1;
  if (!o->w[WP_SO_BACK] && wpFindAtStart) return 1;
  if (o->w[WP_SO_BACK] && wpFindBlockKind == 1 && wpMarkPassedBack) return 1;
  WpCursor& cu = cur();
  const WpCursor saved = cu;
  const int16_t f = wpMarkPassedFwd, b = wpMarkPassedBack;
  const uint16_t state = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  int ok = 1;
  if (wpCharLeft(0)) ok = wpAtWordBreak() || fdCode() == '"';
  cu = saved;
  wpCtx.cx_state = state;
  wpMarkPassedFwd = f;
  wpMarkPassedBack = b;
  return ok;
}

int wpStepOverPattern(const WpSearchOpts* o) {
  int (*step)() = o->w[WP_SO_BACK] ? wpFindStep : (wpFindBlockKind ? wpStepInBlockFwd : fdRight);
  for (int i = 0; i < wpFindPatLen; ++i)
    if (!step()) return 0;
  return 1;
}

// ---- the searched range's steps ---------------------------------------------------------------------------

int wpStepInBlockFwd() { return wpMarkPassedFwd ? 0 : wpCharRight(0); }
int wpStepInBlockBack() { return wpMarkPassedBack ? 0 : wpCharLeft(0); }

namespace {

// The cursor on line at the stripe's right column; 1 when the line has text
// inside the stripe.
int fdStripeRight(WpLineNode* line) {
  WpCursor& cu = cur();
  cu.cu_line = line;
  wpPosRecount();
  cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(line));
  wpCursorToColumn(wpFindColRight);
  return wpIsTextLine(line) && cu.cu_col >= wpFindColLeft && cu.cu_col <= wpFindColRight;
}

// Back over justification blanks towards the stripe's left edge.
void fdBackOverFill() {
  WpCursor& cu = cur();
  while (*cu.cu_pos == TK_JUSTBLANK && cu.cu_col > wpFindColLeft) {
    const WpCursor was = cu;
    if (!wpCharLeft(0) || cu.cu_line != was.cu_line) {
      cu = was;
      return;
    }
  }
}

// The stripe of line: its end marker saved, the cursor at the left edge.
int fdStripeEnter() {
  fdBackOverFill();
  wpMarkPassedFwd = wpMarkPassedBack = 0;
  const int slot = wpMarkSave();
  if (!slot) return 0;
  wpCtx.cx_findMarker = static_cast<int16_t>(slot);
  WpCursor& cu = cur();
  cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(cu.cu_line));
  wpCursorToColumn(wpFindColLeft);
  wpFindAtStart = 1;
  return 1;
}

}  // namespace

int wpStepInColumnFwd() {
  if (wpCtx.cx_abort) return 0;
  if (!wpMarkPassedFwd) return wpCharRight(0);
  WpCursor& cu = cur();
  WpLineNode* l = cu.cu_line;
  wpMarkerDrop(wpCtx.cx_findMarker);
  wpCtx.cx_findMarker = 0;
  for (;;) {
    if (l == wpFindLastLine || !wpNodeStep(&l, 0)) {
      // The block's end: the cursor stays at the last stripe's end.
      return 0;
    }
    if (fdStripeRight(l)) break;
  }
  return fdStripeEnter();
}

int wpStepInColumnBack() {
  if (wpCtx.cx_abort) return 0;
  WpCursor& cu = cur();
  if (cu.cu_col > wpFindColLeft) {
    const WpCursor was = cu;
    if (wpCharLeft(0) && cu.cu_line == was.cu_line) return 1;
    cu = was;
  }
  WpLineNode* l = cu.cu_line;
  for (;;) {
    if (l == wpFindFirstLine || !wpNodeStep(&l, 1)) return 0;
    if (fdStripeRight(l)) break;
  }
  fdBackOverFill();
  return 1;
}

void wpMarkerDrop(int slot) {
  if (slot < 1 || slot >= WP_MARK_SLOTS) return;
  if (WpLineNode* line = wpMarkSlots[slot]) wpMarkFind(line, C1_MARKER, slot, 1);
  wpMarkSlots[slot] = nullptr;
}

void wpSearchReset() {
  if (wpSel.sl_start) wpMarkUnflagRange(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpSel.sl_startPos = wpSel.sl_endPos = nullptr;
  wpSel.sl_startCol = wpSel.sl_endCol = 0;
  wpSel.sl_kindFixed = wpSel.sl_silent = wpSel.sl_noRepaint = 0;
  wpSelKind = WP_SEL_CHAR;
}

// ---- the searched block (shared with replace) ------------------------------------------------------------

// Sets up the block of the range argument for a search: the end marker, the
// cursor at the first position, the run's block words. 1 to search, 0 when
// the block holds nothing or no marker slot was free (the cursor then back
// where it was).
int wpFindBlockSetup(const WpSearchOpts* o) {
  WpCursor& cu = cur();
  WpLineNode* const homeLine = cu.cu_line;
  const int homeCol = cu.cu_col, homeRow = cu.cu_row;
  WpLineNode* sLine = wpSel.sl_start;
  WpLineNode* eLine = wpSel.sl_end ? wpSel.sl_end : sLine;
  const int back = o->w[WP_SO_BACK] != 0;
  auto home = [&]() {
    cu.cu_line = homeLine;
    wpPosRecount();
    wpCursorToColumn(homeCol);
    cu.cu_row = static_cast<int16_t>(homeRow);
  };
  auto toCol = [&](WpLineNode* line, int col) {
    cu.cu_line = line;
    wpPosRecount();
    cu.cu_tblCol = static_cast<int16_t>(wpTblColNum(line));
    wpCursorToColumn(col);
  };
  int searchable = 1;
  if (wpSelKind == WP_SEL_COLUMN) {
    wpFindColLeft = wpSel.sl_startCol < wpSel.sl_endCol ? wpSel.sl_startCol : wpSel.sl_endCol;
    wpFindColRight = wpSel.sl_startCol < wpSel.sl_endCol ? wpSel.sl_endCol : wpSel.sl_startCol;
    wpFindFirstLine = sLine;
    wpFindLastLine = eLine;
    WpLineNode* l = back ? eLine : sLine;
    while (!fdStripeRight(l)) {
      if (l == (back ? sLine : eLine) || !wpNodeStep(&l, back)) {
        searchable = 0;
        break;
      }
    }
    if (searchable) {
      if (!back) {
        if (!fdStripeEnter()) searchable = -1;
      } else {
        // The stripe's right column belongs to it: the first backward step
        // over the pattern starts right of it.
        const int16_t right = cu.cu_col;
        fdBackOverFill();
        const WpCursor at = cu;
        if (cu.cu_col == right && (!wpCharRight(0) || cu.cu_line != at.cu_line)) cu = at;
        wpMarkPassedFwd = wpMarkPassedBack = 0;
      }
    }
  } else {
    const int empty = sLine == eLine && wpSel.sl_startPos == wpSel.sl_endPos;
    if (empty) {
      searchable = 0;
    } else if (!back) {
      cu.cu_line = eLine;
      wpPosRecount();
      wpCursorToPtr(wpSel.sl_endPos);
      if (!wpCharLeft(0)) searchable = 0;
      while (searchable && *cu.cu_pos == TK_JUSTBLANK && !(cu.cu_line == sLine && cu.cu_pos == wpSel.sl_startPos))
        if (!wpCharLeft(0)) break;
      if (*cu.cu_pos == TK_JUSTBLANK) searchable = 0;
      if (searchable) {
        wpMarkPassedFwd = wpMarkPassedBack = 0;
        const int slot = wpMarkSave();
        if (!slot) {
          searchable = -1;
        } else {
          wpCtx.cx_findMarker = static_cast<int16_t>(slot);
          wpMarkPassedFwd = wpMarkPassedBack = 0;
          toCol(sLine, wpSel.sl_startCol);
        }
      }
    } else {
      cu.cu_line = sLine;
      wpPosRecount();
      wpCursorToPtr(wpSel.sl_startPos);
      if (!wpCharRight(0)) searchable = 0;
      if (searchable) {
        const int slot = wpMarkSave();
        if (!slot) {
          searchable = -1;
        } else {
          wpCtx.cx_findMarker = static_cast<int16_t>(slot);
          toCol(eLine, wpSel.sl_endCol);
          wpMarkPassedFwd = wpMarkPassedBack = 0;
        }
      }
    }
  }
  if (searchable <= 0) {
    wpMarkerDrop(wpCtx.cx_findMarker);
    wpCtx.cx_findMarker = 0;
    home();
    return searchable;
  }
  cu.cu_row = static_cast<int16_t>(homeRow);
  wpWinHScroll();
  wpFindBlockKind = static_cast<int16_t>(wpSelKind == WP_SEL_COLUMN ? 2 : 1);
  wpSearchReset();
  wpFindAtStart = 1;
  return 1;
}

// The step function of a run.
void wpFindStepChoose(const WpSearchOpts* o) {
  const int back = o->w[WP_SO_BACK] != 0;
  if (wpFindBlockKind == 2) wpFindStep = back ? wpStepInColumnBack : wpStepInColumnFwd;
  else if (wpFindBlockKind == 1) wpFindStep = back ? wpStepInBlockBack : wpStepInBlockFwd;
  else wpFindStep = back ? fdLeft : fdRight;
}

// Notes where a backward search starts (the first position of its range).
void wpFindRangeStart() {
  fdRangeLine = cur().cu_line;
  fdRangePos = cur().cu_pos;
}

// One scan from the cursor to the next full match: 1 with the cursor on its
// first code, 0 when the range ran out (the cursor where the last step was
// refused). With passable, a find may pass up to that many matches inside
// lines it passes whole; those passed are taken off it.
int wpFindScan(const WpSearchOpts* o, int replace, int* passable) {
  // Forward through the whole text, a plain first character: the characters
  // that cannot start a match are passed in a run, as single steps would.
  const uint8_t* quick =
      wpFindStep == fdRight && wpFindPat[0].kind == WP_PAT_CHAR ? fdStartSet.of(wpFindPat[0], o) : nullptr;
  // The plain characters the pattern starts with: a first character followed
  // in its chunk by codes that part from them is no match (the matcher would
  // step onto each of them in turn and refuse the first that differs; see
  // fdMayStartAt).
  int plain = 0;
  while (quick && plain < wpFindPatLen && wpFindPat[plain].kind == WP_PAT_CHAR) ++plain;
  const uint8_t* stops = quick ? fdStartSet.stopList() : nullptr;
  // Lines to pass are tested against the pattern's first characters.
  std::optional<FdLineTest> lineTest;
  if (stops && wpFindPassLines) {
    lineTest.emplace(quick, stops, plain, o);
    // A match of plain characters only is one wherever it stands: a find
    // may count it on a passed line (a replace stops at each).
    if (passable && !replace && plain == wpFindPatLen && !o->w[WP_SO_WORD]) {
      lineTest->whole = 1;
      lineTest->budget = *passable;
    }
  }
  // The matches passed, taken off passable on the way out.
  auto done = [&](int found) {
    if (lineTest && lineTest->whole) *passable = lineTest->budget;
    return found;
  };
  for (;;) {
    if (wpCtx.cx_abort) return done(0);
    if (fdFirstHit(wpFindPat[0], o)) {
      const WpCursor& cu = cur();
      const uint8_t* p = cu.cu_pos;
      const int missed = plain > 1 && cu.cu_codeLen == 1 && p[0] && p[0] < TK_FIRST &&
                         !fdMayStartAt(p, 0, cu.cu_bytesLeft + 1, plain, o);
      if (!missed && wpMatchAt(o, replace) && fdWordStartOk(o)) return done(1);
    }
    wpFindAtStart = 0;
    if (quick && wpCursorSkipQuick(quick, 1, stops)) continue;  // the step and the run after it
    if (lineTest && fdPassLines(*lineTest)) continue;
    if (!wpFindStep()) return done(0);
    if (quick) wpCursorSkipQuick(quick, 0, stops);
  }
}

// The end of every find and replace.
void wpFindRunEnd(int last) {
  wpMarkerDrop(wpCtx.cx_findMarker);
  wpSearchReset();
  wpCtx.cx_findMarker = 0;
  wpMarkPassedFwd = wpMarkPassedBack = 0;
  wpCtx.cx_lastSearch = static_cast<int16_t>(last);
}

// Reads a text parameter of at most max characters into out (max + 1
// bytes): 1, or 0 after message `tooLong` when it is longer (out then holds
// its first max characters).
int wpFindReadText(char* out, int max, int tooLong) {
  char text[CMD_TEXT_BUF];
  text[0] = '\0';
  if (cmdCursor) prmNext(text, sizeof text, 0);
  const int n = static_cast<int>(std::strlen(text));
  std::snprintf(out, static_cast<size_t>(max) + 1, "%s", text);
  if (n <= max) return 1;
  msgErrorf(msgGetText(tooLong, nullptr), max);
  return 0;
}

// The in-block option against the flag byte and the range: 1 to search
// (the block set up when asked for), 0 to stop.
int wpFindRange(const WpSearchOpts* o) {
  const int flag = cmdCursor ? *cmdCursor++ : 0;
  if (o->w[WP_SO_BLOCK]) {
    if (!flag) {
      msgError(WP_MSG_NO_RANGE);
      return 0;
    }
    const int ok = wpRangeResolve(WP_RANGE_TEXT, 0);
    std::snprintf(wpFindLastRange, sizeof wpFindLastRange, "%s", wpRangeArg);
    if (!ok) return 0;
    if (wpSelKind == WP_SEL_LINE) {
      msgError(WP_MSG_KIND_REFUSED);
      return 0;
    }
    if (!wpSel.sl_start) {
      msgError(WP_MSG_RANGE_BAD);  // the block buffer is no searched block
      return 0;
    }
    const int set = wpFindBlockSetup(o);
    return set > 0 ? 1 : set == 0 ? -1 : 0;
  }
  if (flag) {
    char text[CMD_TEXT_BUF];
    text[0] = '\0';
    if (cmdCursor) prmNext(text, sizeof text, 0);
    const size_t n = std::strlen(text);
    if (n < sizeof wpFindLastRange) std::memcpy(wpFindLastRange, text, n + 1);
    msgError(WP_MSG_RANGE_UNASKED);
    return 0;
  }
  return 1;
}

// ---- the find command ---------------------------------------------------------------------------------------

void wpFindCmd() {
  WpCursor& cu = cur();
  wpFindRunReset();
  wpFindLastRange[0] = '\0';
  int ok = wpFindReadText(wpCtx.cx_findText, WP_PAT_MAX, WP_MSG_PATTERN_LONG);
  ok &= wpFindReadText(wpCtx.cx_findOpts, WP_OPT_MAX, WP_MSG_OPTIONS_LONG);
  WpSearchOpts& o = wpFindOpts;
  if (!ok || !wpSearchOptions(wpCtx.cx_findOpts, &o, 0) || !wpCtx.cx_findText[0] || !cu.cu_line) {
    wpFindRunEnd(1);
    return;
  }
  const int range = wpFindRange(&o);
  if (range <= 0) {
    // An empty block holds nothing to find.
    if (range < 0) msgErrorf(msgGetText(WP_MSG_NO_MATCH, nullptr), wpCtx.cx_findText);
    wpFindRunEnd(1);
    return;
  }
  const int back = o.w[WP_SO_BACK] != 0;
  if (o.w[WP_SO_TOP] && !wpFindBlockKind) {
    if (back) wpCursorDocEnd(1);
    else wpDocStartKey(1);
  }
  int n = o.w[WP_SO_COUNT] > 0 ? o.w[WP_SO_COUNT] : 1;  // the matches still to find
  wpFindStepChoose(&o);
  wpPatternCompile(wpCtx.cx_findText, o.w[WP_SO_CASE]);
  int found = 0;
  int going = 1;
  if (!back && !o.w[WP_SO_TOP] && !wpFindBlockKind) going = wpCharRight(0);
  if (back) wpFindRangeStart();
  for (int pass = 0; going && n > 0 && !wpCtx.cx_abort; ++pass) {
    found = 0;
    if (back) {
      if (!wpStepOverPattern(&o)) break;
    } else if (pass > 0 && !wpFindStep()) {
      break;
    }
    // Matches before the n-th may be passed without stopping at them.
    int passable = n - 1;
    if (!wpFindScan(&o, 0, &passable)) break;
    found = 1;
    n = passable;
  }
  wpWinSync();
  wpCoreUp.redisplay(0, 0);
  wpStatusPosition();
  if (!found || n > 0) msgErrorf(msgGetText(WP_MSG_NO_MATCH, nullptr), wpCtx.cx_findText);
  wpFindRunEnd(1);
}

#undef FD_WIDE
