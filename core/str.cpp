// Text helpers over 8-bit zero-terminated texts. Case and equivalence go
// through the shared character tables (plain ASCII rules until start-up has
// loaded them). Every writer here stays inside the size its caller gives.
#include "core/str.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/mem.h"

namespace {

inline unsigned chU(unsigned char c) {
  if (chrUpperMap) return chrUpperMap[c];
  return (c >= 'a' && c <= 'z') ? c - 32u : c;
}
inline unsigned chL(unsigned char c) {
  if (chrLowerMap) return chrLowerMap[c];
  return (c >= 'A' && c <= 'Z') ? c + 32u : c;
}
inline bool chIsDigit(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & CHR_DIGIT) != 0;
  return c >= '0' && c <= '9';
}
inline unsigned chDigit(unsigned char c) {
  if (chrDigitValue) return chrDigitValue[c];
  return c - '0';
}
inline bool chIsLetter(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & CHR_LETTER) != 0;
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Without a loaded table the mask keeps bit 0x80 clear, so FoldReader sees no marked value and
// expands no pairs.
inline unsigned chEquiv(unsigned char c) {
  if (chrEquivTable) return chrEquivTable[c];
  return chU(c) & 0x7F;
}
inline const unsigned char* uc(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

// Holds the result of strRepeatChar, so the next call overwrites the text an earlier one returned.
char strScratch[1024];

int strNoScreen(const char*, int, int, int) { return 0; }

}  // namespace

// Starts at a function that does nothing, which lets scrRepeatChar call through it without a null
// test.
int (*strScreenPutHook)(const char* text, int colour, int row, int col) = strNoScreen;
const char* strScanCursor;
uint8_t* strCollateTable;
// Rewritten by each call of strQuoteInPlace or strAppendQuoted: 1 when the text had to be cut,
// else 0.
int strQuoteCut;

// ---------------------------------------------------------------- copying

int strCopyLen(char* dst, const char* src) {
  size_t n = std::strlen(src);
  std::memmove(dst, src, n + 1);
  return static_cast<int>(n);
}

// n limits the characters copied, not the buffer: dst needs n + 1 bytes, since the terminator is
// written even when src is longer.
int strCopyN(char* dst, const char* src, int n) {
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return i;
}

// Copies all or nothing. With size 4, "abc" is stored and gives 1, while "abcd" gives 0 and leaves
// dst as it was. A null src counts as an empty text.
int strCopyBounded(char* dst, size_t size, const char* src) {
  if (!dst || size == 0) return 0;
  if (!src) src = "";
  size_t n = strnlen(src, size);
  if (n >= size) return 0;  // no room for the text and its terminator: nothing written
  std::memmove(dst, src, n + 1);
  return 1;
}

int strAppendN(char* dst, const char* src, int n) {
  return strCopyN(dst + std::strlen(dst), src, n);
}

// The argument list must end with a null const char*, which is what stops the loop. The total
// length is not checked, so dst must have room for all the pieces and the terminator.
char* mstrcat(char* dst, int flags, ...) {
  char* end = (flags & STR_APPEND) ? dst + std::strlen(dst) : dst;
  *end = '\0';
  va_list ap;
  va_start(ap, flags);
  while (const char* t = va_arg(ap, const char*)) end += strCopyLen(end, t);
  va_end(ap);
  return (flags & STR_RETURN_END) ? end : dst;
}

// Fills with ch up to width, from the end of the text with STR_APPEND, otherwise from its start. A
// longer text keeps its length unless STR_CUT is given too. The buffer needs width + 1 bytes.
char* mstrpad(char* text, int flags, int ch, int width) {
  int len = 0;
  if (flags & STR_APPEND) {
    len = static_cast<int>(std::strlen(text));
    if (len > width && (flags & STR_CUT)) len = width;
  }
  for (; len < width; ++len) text[len] = static_cast<char>(ch);
  text[len] = '\0';
  return (flags & STR_RETURN_END) ? text + len : text;
}

// ---------------------------------------------------------------- in place

char* strUpper(char* text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(chU(static_cast<unsigned char>(*p)));
  return text;
}

char* strLower(char* text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(chL(static_cast<unsigned char>(*p)));
  return text;
}

// Only a blank or a hyphen starts a new word, and the other letters are lowered: "new-YORK city"
// becomes "New-York City".
char* strCapWords(char* text) {
  bool start = true;
  for (char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    *p = static_cast<char>(start ? chU(c) : chL(c));
    start = (c == ' ' || c == '-');
  }
  return text;
}

char* strSqueeze(char* text) {
  if (!text) return nullptr;
  const char* r = text;
  char* w = text;
  while (*r == ' ') ++r;
  while (*r) {
    if (*r == ' ') {
      while (*r == ' ') ++r;
      // A run of blanks is written as one blank, and only once a further character is known to
      // follow. That drops trailing blanks: "  a   b " becomes "a b".
      if (*r) *w++ = ' ';
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
  return text;
}

char* strTrimRight(char* text, int ch) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == static_cast<char>(ch)) --n;
  text[n] = '\0';
  return text;
}

char* strRepeatChar(int ch, int n) {
  if (n < 0) n = 0;
  // One byte of the scratch buffer is kept for the terminator, so longer requests are shortened to
  // 1023 characters.
  if (n > static_cast<int>(sizeof strScratch) - 1) n = sizeof strScratch - 1;
  std::memset(strScratch, ch, static_cast<size_t>(n));
  strScratch[n] = '\0';
  return strScratch;
}

// Sends the run in pieces of at most 132 characters, the room in the local buffer. For n = 300 the
// hook gets 132, 132 and 36 characters, at col, col + 132 and col + 264.
void scrRepeatChar(int ch, int colour, int row, int col, int n) {
  char run[133];
  while (n > 0) {
    int k = n > 132 ? 132 : n;
    std::memset(run, ch, static_cast<size_t>(k));
    run[k] = '\0';
    strScreenPutHook(run, colour, row, col);
    col += k;
    n -= k;
  }
}

// ---------------------------------------------------------------- scanning

char* nextspac(const char* text) {
  while (*text && *text != ' ' && *text != '\t') ++text;
  return const_cast<char*>(text);
}

char* overspac(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return const_cast<char*>(text);
}

// Reads a number at strScanCursor and leaves the cursor on the first character not used, so
// repeated calls walk along a text. From " -12,5" it returns -12 and stops at the comma. Without
// digits the result is 0, but blanks and a sign are still passed over.
int strScanInt() {
  const char* p = overspac(strScanCursor);
  bool neg = false;
  if (*p == '-' || *p == '+') neg = (*p++ == '-');
  unsigned v = 0;  // wraps instead of overflowing on absurd input
  while (*p && chIsDigit(static_cast<unsigned char>(*p))) v = v * 10 + chDigit(static_cast<unsigned char>(*p++));
  strScanCursor = p;
  return static_cast<int>(neg ? 0u - v : v);
}

// Positions count from 1 so that 0 can mean not found: "c" in "abc" gives 3. An empty word counts
// as not found, although strstr would match it at the start.
int strFind(const char* text, const char* word) {
  if (!*word) return 0;
  const char* hit = std::strstr(text, word);
  return hit ? static_cast<int>(hit - text) + 1 : 0;
}

int strFindCharNoCase(const char* text, int ch) {
  unsigned want = chL(static_cast<unsigned char>(ch));
  for (const char* p = text; *p; ++p)
    if (chL(static_cast<unsigned char>(*p)) == want) return static_cast<int>(p - text) + 1;
  return 0;
}

// Gives the number of lines up to the last one with text, so blank or null lines before it are
// counted: "a", null, "b", " " gives 3.
int hf_count(const char* const* lines, int n) {
  int last = 0;
  for (int i = 0; i < n; ++i) {
    if (!lines[i]) continue;
    if (*overspac(lines[i])) last = i + 1;
  }
  return last;
}

int memEqual(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Takes over text, which must be a block memFree can release: the caller goes on with the returned
// pointer only. That is the same block when text or old is empty, otherwise a new one, or null
// when memory runs out, with text released in that case too.
char* strSubstitute(char* text, const char* old, const char* repl, int start) {
  size_t len = std::strlen(text);
  size_t lold = std::strlen(old);
  if (lold == 0 || len == 0) return text;
  size_t lnew = std::strlen(repl);
  if (start < 0) start = 0;
  size_t size = len + 1;
  // Room for the largest possible number of matches. Replacing 2 characters by 5 in "ababa" allows
  // for two matches: 6 + 2 * 3 = 12 bytes.
  if (lnew > lold) size += (len / lold) * (lnew - lold);
  char* out = static_cast<char*>(memAlloc(size));
  if (!out) {
    memFree(&text);
    return nullptr;
  }
  size_t from = static_cast<size_t>(start) < len ? static_cast<size_t>(start) : len;
  std::memcpy(out, text, from);
  char* w = out + from;
  const char* r = text + from;
  while (*r) {
    // Matching runs over the source text alone, so inserted text is not searched again, and
    // replacing "a" by "aa" comes to an end.
    if (std::strncmp(r, old, lold) == 0) {
      std::memcpy(w, repl, lnew);
      w += lnew;
      r += lold;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
  memFree(&text);
  return out;
}

// ---------------------------------------------------------------- numbers

char* roman(char* buf, int n) {
  // Must stay in falling order with the subtractive pairs in place, because the loop takes the
  // largest value that fits: 1994 goes m, cm, xc, iv. The longest result, for 3888, has 15
  // letters, so buf needs 16 bytes. The function returns the end of the text, ready for appending.
  static const struct {
    int value;
    const char* text;
  } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},   {1, "i"}};
  char* w = buf;
  if (n < 1 || n > 3999) {
    *w++ = '*';
  } else {
    for (const auto& r : kRoman)
      while (n >= r.value) {
        w += strCopyLen(w, r.text);
        n -= r.value;
      }
  }
  *w = '\0';
  return w;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double rounded(double v) { return v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5); }

int mathIsInf(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  unsigned top = static_cast<unsigned>(bits >> 52);
  return top == 0x7FF ? 1 : top == 0xFFF ? -1 : 0;
}

// When growing fails the old block is still valid and still belongs to the caller, as realloc
// guarantees. Size 0 is raised to 1 because realloc with 0 may release the block.
void* srealloc(void* block, size_t size) {
  if (!block) return memAlloc(size);
  if (size == 0) size = 1;
  void* p = std::realloc(block, size);
  if (!p) return memFailSize(static_cast<long>(size));
  return p;
}

// ---------------------------------------------------------------- comparisons

int strCompareNoCase(const char* a, const char* b) { return strCompareNoCaseN(a, b, -1); }

// A negative n means no limit. The result is the difference of the two upper-case values, so
// callers may rely on its sign but not on -1 or 1.
int strCompareNoCaseN(const char* a, const char* b, int n) {
  const unsigned char* pa = uc(a);
  const unsigned char* pb = uc(b);
  for (int i = 0; n < 0 || i < n; ++i) {
    int d = static_cast<int>(chU(pa[i])) - static_cast<int>(chU(pb[i]));
    if (d) return d;
    if (!pa[i]) break;
  }
  return 0;
}

// Returns 1 for a match and 0 otherwise, the reverse of the comparing functions. Differing
// characters pass only when both are letters with the same equivalence value.
int equivcmp(const char* a, const char* b) {
  const unsigned char* pa = uc(a);
  const unsigned char* pb = uc(b);
  for (;; ++pa, ++pb) {
    if (*pa != *pb) {
      if (!chIsLetter(*pa) || !chIsLetter(*pb) || chEquiv(*pa) != chEquiv(*pb)) return 0;
    } else if (!*pa) {
      return 1;
    }
  }
}

namespace {

// Letters that compare as two: a marked equivalence value picks a row by its
// low seven bits; the first byte stands as it is, the second is a character.
const unsigned char kFoldPairs[6][2] = {
    {0x0C, 'e'}, {0x1A, 'e'}, {0x1E, 's'}, {0x11, 'i'}, {0x11, 'l'}, {0x20, 'e'},
};

// Reads a text as a stream of equivalence values, expanding the pairs.
struct FoldReader {
  const unsigned char* p;
  int pending = -1;
  // The next value, or -1 at the end of the text.
  int next() {
    if (pending >= 0) {
      int v = pending;
      pending = -1;
      return v;
    }
    if (!*p) return -1;
    unsigned v = chEquiv(*p++);
    // For example, 0x83 picks row 3: this call returns 0x11 and the next one the equivalence value
    // of 'i'. Marked values from 0x86 up have no row and are returned unchanged.
    if ((v & 0x80) && (v & 0x7F) < 6) {
      const unsigned char* pair = kFoldPairs[v & 0x7F];
      pending = static_cast<int>(chEquiv(pair[1]));
      return pair[0];
    }
    return static_cast<int>(v);
  }
};

}  // namespace

int strCompareFold(const char* a, const char* b) {
  FoldReader ra{uc(a)}, rb{uc(b)};
  for (;;) {
    int va = ra.next();
    int vb = rb.next();
    if (va < 0) return vb < 0 ? 0 : -1;
    // The first text is longer here, so a value of 0 is turned into 1; otherwise the texts would
    // compare as equal.
    if (vb < 0) return va > 0 ? va : 1;
    if (va != vb) return va - vb;
  }
}

int dictcomp(const char* a, const char* b) {
  if (strCollateTable && memGetShort(strCollateTable + COLL_DICT_SWITCH)) return dictCompare(a, b);
  return strCompareFold(a, b);
}

int strCollate(const char* a, const char* b) {
  const unsigned char* pa = uc(a);
  const unsigned char* pb = uc(b);
  if (strCollateTable && memGetShort(strCollateTable + COLL_COLLATE_SWITCH)) {
    const uint8_t* rank = strCollateTable + COLL_RANK;
    for (;; ++pa, ++pb) {
      // When one text is the beginning of the other, the shorter sorts first. Different characters
      // of equal rank do not count as a difference.
      if (!*pa || !*pb) return *pa ? 1 : *pb ? -1 : 0;
      if (rank[*pa] != rank[*pb]) return rank[*pa] > rank[*pb] ? 1 : -1;
    }
  }
  int d = std::strcmp(a, b);
  return d > 0 ? 1 : d < 0 ? -1 : 0;
}

// ---------------------------------------------------------------- collation

namespace {

// One collation element of a side, or an ignorable character, or the end.
struct CollElem {
  // Primary weight, compared first; sec matters only between texts whose primaries all agree.
  int prim;
  int sec;
  bool ignorable;
  bool end;
};

// Reading position in one text. While inExp is set, elements come from the expansion list and p
// already stands behind the character that started it.
struct CollSide {
  const unsigned char* p;
  int sign;         // +1 for the first text, -1 for the second
  bool inExp = false;
  int expIdx = 0;   // next member of the expansion list in table 3
  int expKind = 0;  // 1 or 2
};

// State of a single comparison. secDiff and ignDiff each keep the first difference found at their
// level, as 1 or -1, and later ones do not replace it.
struct CollState {
  const uint8_t* kind;
  const uint8_t* second;
  const uint8_t* lists;
  int secDiff = 0;
  int ignDiff = 0;

  // The result of a contraction node (primary 0 means none).
  void nodeResult(int node, int& prim, int& sec) const {
    prim = node <= 254 ? lists[node] : 0;
    sec = node <= 254 ? lists[node + 1] : 0;
  }

  // Walks the branches of a contraction starting at character *s->p; takes
  // the longest match whose node has a result and consumes its characters.
  CollElem contraction(CollSide& s) const {
    // A node holds its primary and secondary result in two bytes, followed by branches of three
    // bytes: the character, the node it leads to, and the index of the next branch, 0 for none.
    int node = second[*s.p];
    int prim, sec;
    nodeResult(node, prim, sec);
    const unsigned char* q = s.p + 1;
    const unsigned char* bestEnd = q;
    // The limits on depth and hops end the walk even if the table's links form a loop, and e <=
    // 253 keeps e + 2 inside the 256 bytes of the lists.
    for (int depth = 0; depth < 256 && *q; ++depth) {
      int e = node + 2;
      int found = -1;
      for (int hops = 0; hops < 256 && e <= 253; ++hops) {
        if (lists[e] == *q) {
          found = lists[e + 1];
          break;
        }
        e = lists[e + 2];
        if (e == 0) break;
      }
      if (found < 0) break;
      node = found;
      ++q;
      int p2, s2;
      nodeResult(node, p2, s2);
      // A node without a result is only a step towards a longer match. If the walk ends there, the
      // characters read since the last result are given back, because s.p moves to bestEnd and not
      // to q.
      if (p2) {
        prim = p2;
        sec = s2;
        bestEnd = q;
      }
    }
    s.p = bestEnd;
    return {prim, sec, false, false};
  }

  // Gives the next element of one side. The kind of a character decides: above 3 it is itself the
  // primary weight, 3 starts a contraction, 1 and 2 start an expansion, and 0 is ignorable, or
  // skipped entirely when its second byte is 0.
  CollElem next(CollSide& s) {
    for (;;) {
      if (s.inExp) {
        int c = s.expIdx <= 255 ? lists[s.expIdx] : 0;
        if (!c) {
          s.inExp = false;
          // An expansion read to its end counts as a secondary difference, unless one was found
          // before. Kind 1 makes the text holding it sort later, kind 2 earlier; sign turns this
          // round for the second text.
          if (!secDiff) secDiff = (s.expKind == 1 ? 1 : -1) * s.sign;
          continue;
        }
        ++s.expIdx;
        int k = kind[c];
        if (k > 3) return {k, second[c], false, false};
        if (k == 3) {
          int prim, sec;
          // Inside an expansion only the node's own result is used; no following characters are
          // matched.
          nodeResult(second[c], prim, sec);
          return {prim, sec, false, false};
        }
        continue;  // no nesting of expansions; ignorables inside are dropped
      }
      unsigned char c = *s.p;
      if (!c) return {0, 0, false, true};
      int k = kind[c];
      if (k > 3) {
        ++s.p;
        return {k, second[c], false, false};
      }
      if (k == 3) return contraction(s);
      ++s.p;
      if (k == 0) {
        if (second[c]) return {0, second[c], true, false};
        continue;
      }
      s.inExp = true;
      s.expIdx = second[c];
      s.expKind = k;
    }
  }
};

}  // namespace

// Compares on three levels in one pass: a primary difference decides at once, while secondary and
// ignorable differences are only noted and used, in that order, when both texts end together.
int dictCompare(const char* a, const char* b) {
  if (!strCollateTable) return strCompareFold(a, b);
  CollState st{strCollateTable + COLL_KIND, strCollateTable + COLL_SECOND, strCollateTable + COLL_LISTS};
  CollSide sa{uc(a), 1}, sb{uc(b), -1};
  bool haveA = false, haveB = false;
  CollElem ea{}, eb{};
  for (;;) {
    if (!haveA) ea = st.next(sa);
    if (!haveB) eb = st.next(sb);
    haveA = haveB = true;
    // An ignorable character facing an ordinary element is passed over alone; the other side keeps
    // its element through haveA or haveB, so the primaries stay paired. The text with the extra
    // ignorable sorts later if nothing else decides.
    if (ea.ignorable || eb.ignorable) {
      if (ea.ignorable && eb.ignorable) {
        if (!st.ignDiff && ea.sec != eb.sec) st.ignDiff = ea.sec > eb.sec ? 1 : -1;
        haveA = haveB = false;
      } else if (ea.ignorable) {
        if (!st.ignDiff) st.ignDiff = 1;
        haveA = false;
      } else {
        if (!st.ignDiff) st.ignDiff = -1;
        haveB = false;
      }
      continue;
    }
    haveA = haveB = false;
    if (ea.end && eb.end) return st.secDiff ? st.secDiff : st.ignDiff;
    if (ea.prim != eb.prim) return ea.prim > eb.prim ? 1 : -1;
    if (ea.end != eb.end) return ea.end ? -1 : 1;
    if (!st.secDiff && ea.sec != eb.sec) st.secDiff = ea.sec > eb.sec ? 1 : -1;
    // Both sides stand at the same place in the same list, so the rest would be equal. Leaving it
    // here also keeps the end of the expansion from being noted as a secondary difference.
    if (sa.inExp && sb.inExp && sa.expIdx == sb.expIdx) sa.inExp = sb.inExp = false;
  }
}

// ---------------------------------------------------------------- quoting

namespace {

// Writes the quoted form of text[0..len) at out+k, all within size bytes
// (k + 3 <= size holds on entry). Returns 1 when anything had to be cut.
int strQuoteInto(char* out, int k, const char* text, int len, int size) {
  int cut = 0;
  out[k++] = '"';
  bool closed = true;
  for (int i = 0; i < len; ++i) {
    if (text[i] == '"') {
      // Without room for the pair, a single quote is written and serves as the closing one, hence
      // closed = false. With size 5, the text ab" gives "ab" in quotes, which with the terminator
      // fills all 5 bytes.
      if (k + 4 > size) {  // the doubled quote, closing quote and terminator
        out[k++] = '"';
        cut = 1;
        closed = false;
        break;
      }
      out[k++] = '"';
      out[k++] = '"';
    } else {
      // Counts this character, the closing quote and the terminator, so the lines after the loop
      // need no check of their own.
      if (k + 3 > size) {
        cut = 1;
        break;
      }
      out[k++] = text[i];
    }
  }
  if (closed) out[k++] = '"';
  out[k] = '\0';
  return cut;
}

}  // namespace

char* strQuoteInPlace(char* text, int size) {
  if (size <= 2) {
    if (size > 0) text[0] = '\0';
    strQuoteCut = 1;
    return text;
  }
  int len = static_cast<int>(std::strlen(text));
  int cut = 0;
  if (len > size - 3) {
    len = size - 3;
    cut = 1;
  }
  // The quoted form is written over text one or more places further on, so the source has to be
  // read from a copy.
  char* copy = memDupN(text, static_cast<size_t>(len));
  if (!copy) {
    text[0] = '\0';
    strQuoteCut = 1;
    return text;
  }
  // Doubled quotes can force a second cut even after the length was limited above, so both results
  // are combined.
  cut |= strQuoteInto(text, 0, copy, len, size);
  memFree(&copy);
  strQuoteCut = cut;
  return text;
}

int strAppendQuoted(char* buf, const char* text, int size) {
  int used = static_cast<int>(std::strlen(buf));
  // Not even an empty pair of quotes and the terminator would fit, so buf is left unchanged and
  // the call reports a cut.
  if (used + 3 > size) {
    strQuoteCut = 1;
    return 1;
  }
  strQuoteCut = strQuoteInto(buf, used, text, static_cast<int>(std::strlen(text)), size);
  return strQuoteCut;
}

// ---------------------------------------------------------------- growable text

DyStr* dystrNew(int capacity) {
  // The capacity includes the terminator, so even an empty text needs one byte.
  if (capacity < 1) capacity = 1;
  DyStr* s = static_cast<DyStr*>(memAlloc(sizeof(DyStr)));
  if (!s) return nullptr;
  s->buffer = static_cast<char*>(memAlloc(static_cast<size_t>(capacity)));
  if (!s->buffer) {
    memFree(&s);
    return nullptr;
  }
  s->length = 0;
  s->capacity = capacity;
  s->buffer[0] = '\0';
  return s;
}

// Returns the character added, 0 for a zero character, which is not stored, or -1 when the buffer
// cannot grow; the text so far is then still intact.
int dystrAddChar(DyStr* s, int ch) {
  if (ch == 0) return 0;
  // Keeps room for the new character and the terminator. With capacity 1 and length 0, the first
  // addition already grows the buffer to 65 bytes.
  if (s->length + 1 >= s->capacity) {
    char* grown = static_cast<char*>(srealloc(s->buffer, static_cast<size_t>(s->capacity) + 64));
    if (!grown) return -1;
    s->buffer = grown;
    s->capacity += 64;
  }
  s->buffer[s->length++] = static_cast<char>(ch);
  s->buffer[s->length] = '\0';
  return ch;
}

void dystrFree(DyStr** s) {
  if (!*s) return;
  // The buffer has to go first, because its address is held in the structure released next.
  memFree(&(*s)->buffer);
  memFree(s);
}
