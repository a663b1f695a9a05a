// The paragraph reformatter. One call fills one line: the codes of the line
// (and of the lines pulled up behind it) are read word by word into the line
// buffer while they fit; the rest goes to the next line of the paragraph.
// The line's old chunks stay on the line until its new chunk is written, so a
// reformat that stops (memory, the abort word) loses no text; lines set aside
// are always linked back.
#include "wp/layout/reformat.h"

#include <algorithm>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/mem.h"
#include "supervisor/keys/msgshow.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/layout/graph.h"
#include "wp/model/prefs.h"
#include "wp/model/tables.h"
#include "wp/layout/tblreform.h"

int wpIndentPos;

enum { PN_LEVEL = 1 };  // the level byte of a paragraph-number payload

static int wpHyphenNone(const uint8_t*, int, int, uint16_t*, int) { return 0; }
int (*wpHyphenEngine)(const uint8_t* word, int len, int lang, uint16_t* pos, int max) = wpHyphenNone;
int wpHyphenEngineLang;
void wpHyphenEngineReset() {
  wpHyphenEngine = wpHyphenNone;
  wpHyphenEngineLang = 0;
}

// A letter as the hyphenation places read a word (a hyphen counts with them).
static int rfHyphenLetter(int c) {
  return (chrClassTable && (chrClassTable[c & 0xFF] & CHR_LETTER)) ||
         (!chrClassTable && ((c | 32) >= 'a' && (c | 32) <= 'z')) || c == '-';
}
static int rfSentenceEnd(int c);
int wpHyphenLetter(int c) { return rfHyphenLetter(c); }

int wpReflowSameChar(int a, int b, int font) {
  if (a == b) return 1;
  if (a <= 0 || b <= 0 || a >= TK_FIRST || b >= TK_FIRST || a == ' ' || b == ' ') return 0;
  const WpDocRec* doc = wpCtx.cx_doc;
  if (wpCtx.cx_hyphenate && wpHyphenEngine != wpHyphenNone && doc && doc->dc_lingWordA == wpHyphenEngineLang)
    return 0;
  return wpCharWidth(a, font) == wpCharWidth(b, font) && rfHyphenLetter(a) == rfHyphenLetter(b) &&
         rfSentenceEnd(a) == rfSentenceEnd(b);
}

// ---- the line buffer ---------------------------------------------------------------

static uint8_t* rfBuf;
static int rfCap, rfLen;

// The first offset from i (a code boundary) on whose byte is at least lo, or
// n; lo is at most 241, so what lies before it are characters and one-byte
// codes and the offset is a code boundary too. With blanks set, the blanks
// between words (228, 232) are passed as well. The scans of a line pass runs
// of letters and blanks here, sixteen bytes at a time, instead of code by code.
static inline int rfNextAtLeast(const uint8_t* b, int i, int n, int lo, bool blanks = false) {
#if defined(__SSE2__)
  // Bytes as signed after flipping the top bit: x >= lo is x - 128 > lo - 129.
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below = _mm_set1_epi8(static_cast<char>(lo - 129));
  const __m128i blank = _mm_set1_epi8(static_cast<char>(TK_BLANK));
  const __m128i justBlank = _mm_set1_epi8(static_cast<char>(TK_JUSTBLANK));
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i hit = _mm_cmpgt_epi8(_mm_xor_si128(v, flip), below);
    if (blanks) hit = _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, justBlank)), hit);
    int m = _mm_movemask_epi8(hit);
    if (m) return i + __builtin_ctz(static_cast<unsigned>(m));
    i += 16;
  }
#endif
  while (i < n && (b[i] < lo || (blanks && (b[i] == TK_BLANK || b[i] == TK_JUSTBLANK)))) ++i;
  return i;
}
// The first token (224 and up) from i on; the first code of 241 and up.
static inline int rfNextToken(const uint8_t* b, int i, int n) { return rfNextAtLeast(b, i, n, TK_FIRST); }
static inline int rfNextCode(const uint8_t* b, int i, int n) { return rfNextAtLeast(b, i, n, TK_CODE); }

void wpReformatBufFree() {
  memFreeRaw(reinterpret_cast<void**>(&rfBuf));
  rfCap = rfLen = 0;
}

// Appends n bytes; a failed growth sets the abort word (through wpAlloc) and
// the bytes are dropped, so nothing is written past the buffer's end.
// Room for n more bytes: 0 when the buffer could not grow.
static int rfRoom(int n) {
  if (wpCtx.cx_abort) return 0;
  if (rfLen + n > rfCap) {
    int cap = rfCap;
    while (rfLen + n > cap) cap += 512;
    uint8_t* nb = static_cast<uint8_t*>(wpAlloc(static_cast<size_t>(cap)));
    if (!nb) return 0;
    if (rfLen) std::memcpy(nb, rfBuf, static_cast<size_t>(rfLen));
    memFreeRaw(reinterpret_cast<void**>(&rfBuf));
    rfBuf = nb;
    rfCap = cap;
  }
  return 1;
}

static void rfPut(const uint8_t* p, int n) {
  if (!rfRoom(n)) return;
  std::memcpy(rfBuf + rfLen, p, static_cast<size_t>(n));
  rfLen += n;
}
static void rfPut1(int c) {
  uint8_t b = static_cast<uint8_t>(c);
  rfPut(&b, 1);
}
static void rfFill(int at, int n) { std::memset(rfBuf + at, TK_FILL, static_cast<size_t>(n)); }

// ---- state of one call ---------------------------------------------------------------

enum { ST_WORD = 1, ST_GAP = 2, ST_SENTENCE = 4, ST_PARAEND = 8, ST_TAB = 16, ST_DOCEND = 32, ST_NOBREAK = 64,
       ST_DROPHYPH = 128 };
enum { GAP_SENTENCE = 243, GAP_NORMAL = 244 };
enum { P_RUN = 1, P_END = 2, P_FULL = 3 };
// cx_state bits the reformatter sets for its driver
enum : uint16_t { RF_ST_RENUMBER = 0x0020, RF_ST_REPAINT_DOWN = 0x0040 };

namespace {
struct Rf {
  WpDocRec* doc;
  WpLineNode* line;
  const WpFmtRec* fmt;
  int left, right, avail, align, para;
  int committed, word, blanks, blankW, lastBlanks, lastState;
  int font, breakFont, chars, breakChars, lastChar, state;
  int breakOut;
  size_t breakIn;
  int holdsWord, wordHasPos, joinNoBlank, autoHyph, forced;
  int gapsN, gapsS, lastGapAt;
  int wordJoined;            // the pending word runs on across an old line end
  int szPending;             // a literal 's' for 225 was undone: the one after the break goes too
  int passedNotes, passedNums;  // the lines passed held footnote references, paragraph numbers
  WpTextChunk* graphRef;     // the reference chunk a line beside a graph keeps first
  std::vector<uint8_t> in;
  size_t ip;
  std::vector<WpLineNode*> aside, pulled;
  int pulledCount;
  // The first line pulled up, as it stood: when the break gives it back all
  // of its text, unchanged, it keeps its layout and is not re-flowed again.
  WpLineNode* keepLine;
  const WpTextChunk* keepText;
  uint16_t keepFlags, keepKind;
  uint8_t keepFont;
};
Rf rf;
}  // namespace

static int rfWidth(int c) { return wpCharWidth(c, rf.font); }

static int rfSentenceEnd(int c) {
  if (chrClassTable) return (chrClassTable[c & 0xFF] & 0x0008) != 0;
  return c == '.' || c == '!' || c == '?';
}

// The next code of the input (looking through filler and invisible 241
// codes): what starts a word after blanks.
static int rfNextStartsWord(size_t p) {
  const std::vector<uint8_t>& in = rf.in;
  while (p < in.size()) {
    int c = in[p];
    if (c < TK_FIRST) return 1;
    if (c == TK_FILL || c == 251 || c == TK_SOFT_END) { ++p; continue; }
    if (c == TK_CODE) {
      if (p + 1 < in.size() && in[p + 1] == C1_LITERAL) return 1;
      if (p + 1 < in.size() && in[p + 1] == C1_TOC_OFF) return 0;
      p += 4;
      continue;
    }
    if (c == TK_MARK) {
      if (p + 2 < in.size()) {
        int t = in[p + 2];
        if (t == MK_LITERAL || t == MK_NOTE || t == MK_PARANUM) return 1;
        if (t == MK_POSITION) return 1;
      }
      p += p + 1 < in.size() ? in[p + 1] + 5u : 1u;
      continue;
    }
    if (c == TK_BLANK || c == TK_JUSTBLANK || c == TK_EOL || c == TK_EOD || c == TK_HIDE_OFF || c == TK_IDX_END)
      return 0;
    if (c == 225 || (c >= 229 && c <= 231) || c == 234 || c == 235 || c == TK_FIELD_OPEN || c == TK_FIELD_CLOSE ||
        c == TK_HYPHEN || c == TK_TAB || c == TK_INDENTTAB)
      return 1;
    ++p;
  }
  return 0;
}

// 1 when the code at p ends the word before it: a tab or a position code.
static int rfIsTabAt(size_t p) {
  const std::vector<uint8_t>& in = rf.in;
  if (p >= in.size()) return 0;
  if (in[p] == TK_TAB || in[p] == TK_INDENTTAB) return 1;
  return in[p] == TK_MARK && p + 2 < in.size() && in[p + 2] == MK_POSITION && in[p + 1] >= 5 &&
         p + 7 < in.size() && in[p + 7] == 249;
}

// A gap code for justification at the end of the buffer.
static void rfGapCode(int type) {
  rf.lastGapAt = rfLen;
  uint8_t g[4] = {TK_CODE, static_cast<uint8_t>(type), 0, TK_CODE};
  rfPut(g, 4);
  if (type == GAP_SENTENCE) ++rf.gapsS;
  else ++rf.gapsN;
}

// Every gap code written so far becomes filler.
static void wpGapsToFiller() {
  for (int i = rfNextCode(rfBuf, 0, rfLen); i < rfLen; i = rfNextCode(rfBuf, i + wpCodeLen(rfBuf + i), rfLen))
    if (rfBuf[i] == TK_CODE && (rfBuf[i + 1] == GAP_SENTENCE || rfBuf[i + 1] == GAP_NORMAL)) rfFill(i, 4);
  rf.gapsN = rf.gapsS = 0;
  rf.lastGapAt = -1;
}

// A tab gap (twips) in character cells, for the 720-character count.
static int rfGapChars(int gap) { return wpTwipsToUnits(gap, rf.fmt ? rf.fmt->fm_pitch : 10); }

static int rfPos() { return rf.left + rf.committed + rf.word + rf.blanks; }

// The width of the characters after p up to the next blank, tab, position
// code or line end (a word that a position tab aligns to its stop).
static int rfMeasureAhead(size_t p) {
  int w = 0, font = rf.font;
  const std::vector<uint8_t>& in = rf.in;
  while (p < in.size()) {
    int c = in[p];
    if (c < TK_FIRST) { w += wpCharWidth(c, font); ++p; continue; }
    if (c == TK_BLANK || c == TK_TAB || c == TK_INDENTTAB || c == TK_EOL || c == TK_EOD) break;
    if (c == TK_CODE && p + 3 < in.size()) {
      if (in[p + 1] == C1_FONT) font = in[p + 2];
      else if (in[p + 1] == C1_LITERAL) w += wpCharWidth(in[p + 2], font);
      p += 4;
      continue;
    }
    if (c == TK_MARK && p + 2 < in.size()) {
      if (in[p + 2] == MK_POSITION) break;
      p += in[p + 1] + 5u;
      continue;
    }
    ++p;
  }
  return w;
}

// One token at rf.ip (its first byte c), by the token rules.
static void rfToken(int c) {
  std::vector<uint8_t>& in = rf.in;
  size_t p = rf.ip;
  size_t len = static_cast<size_t>(wpCodeLen(&in[p]));
  if (p + len > in.size()) len = in.size() - p;  // a damaged tail is read no further
  rf.ip = p + len;
  const uint8_t* code = &in[p];
  if (c != TK_EOL && c != TK_FILL && c != 251) rf.joinNoBlank = 0;
  switch (c) {
    case TK_HYPHEN:
      if (rf.autoHyph || !rf.lastChar) {
        rf.state = ST_DROPHYPH;
      } else {
        rfPut1(TK_HYPH_POS);
        rf.wordHasPos = 1;
        rf.state = ST_NOBREAK;
      }
      rf.joinNoBlank = 1;
      return;
    case TK_TAB:
    case TK_INDENTTAB: {
      if (rf.align == 2 || rf.align == 3) {
        rfPut1(TK_BLANK);
        rf.blanks += rf.blankW;
        return;
      }
      rf.state = ST_TAB;
      int x = rfPos(), kind;
      int stop = wpRulerNextTab(x, rf.right, rf.fmt ? rf.fmt->fm_ruler : 0, c == TK_TAB ? 1 : 3, &kind);
      if (stop && (c == TK_TAB || stop < rf.right)) {
        rf.blanks += stop - x;
        rf.chars += rfGapChars(stop - x);
        if (c == TK_INDENTTAB) wpIndentPos = stop;
      } else {
        rf.blanks += rf.blankW;
      }
      rfPut1(c);
      return;
    }
    case TK_BLANK:
      // Blanks past the line's end are dropped, but never from a text file's
      // text: its gaps are data.
      if (rf.doc->dc_kind != 1 && rf.blanks > 2880 && rf.committed + rf.word + rf.blanks + rf.blankW >= rf.avail)
        return;
      rfPut1(c);
      rf.blanks += rf.blankW;
      return;
    case TK_JUSTBLANK:
    case TK_FILL:
    case 251:
      return;
    case TK_SOFTHYPHEN:
    case TK_SOFTHYPHEN_IN: {
      while (rf.ip < in.size() && (in[rf.ip] == TK_SOFTHYPHEN || in[rf.ip] == TK_SOFTHYPHEN_IN)) ++rf.ip;
      if (rf.lastChar) rfPut1(TK_SOFTHYPHEN_IN);
      rf.wordHasPos = 1;
      if (c == TK_SOFTHYPHEN) {
        rf.joinNoBlank = 1;
        if (rf.ip < in.size() && in[rf.ip] >= TK_FIRST &&
            !(in[rf.ip] == TK_CODE && rf.ip + 1 < in.size() && in[rf.ip + 1] == C1_LITERAL))
          rf.state = ST_NOBREAK;
      }
      return;
    }
    case TK_FIELD_OPEN:
    case TK_FIELD_CLOSE:
      rf.word += rfWidth(c == TK_FIELD_OPEN ? '<' : '>');
      ++rf.chars;
      rfPut1(c);
      return;
    case TK_EOL:
      if (rf.joinNoBlank) {
        // the word goes on past an old break: the hyphen there no longer bars a new one
        rf.joinNoBlank = 0;
        rf.wordJoined = 1;
        if (rf.state & (ST_NOBREAK | ST_DROPHYPH)) rf.state = ST_WORD;
        return;
      }
      rfPut1(TK_BLANK);
      rf.blanks += rf.blankW;
      if ((rf.line->ln_flags & LN_PARA_END) && rf.ip >= in.size()) rf.state = ST_PARAEND;
      return;
    case TK_EOD:
      rf.state = ST_DOCEND;
      rfPut1(c);
      return;
    case TK_SOFT_END:
      // inside a word: no break there; after a tab gap the tab's state stays
      if (rf.state == ST_WORD || (rf.state & (ST_NOBREAK | ST_DROPHYPH))) rf.state = ST_NOBREAK;
      rf.joinNoBlank = 1;
      return;
    case TK_HYPH_POS:
      rfPut1(c);
      rf.wordHasPos = 1;
      return;
    case TK_HYPH_OFF:
      // Made by the keystroke this pass follows, for this pass only: kept,
      // it would keep automatic hyphenation off for every later pass of the
      // paragraph.
      rf.autoHyph = 0;
      return;
    case TK_CODE: {
      if (len < 4) return;
      int t = code[1], v = code[2];
      if (t == C1_FONT) {
        // consecutive font changes and fillers make one code with the last font
        while (rf.ip < in.size()) {
          if (in[rf.ip] == TK_FILL) { ++rf.ip; continue; }
          if (in[rf.ip] == TK_CODE && rf.ip + 3 < in.size() && in[rf.ip + 1] == C1_FONT) {
            v = in[rf.ip + 2];
            rf.ip += 4;
            continue;
          }
          break;
        }
        uint8_t f[4] = {TK_CODE, C1_FONT, static_cast<uint8_t>(v), TK_CODE};
        // the input keeps the merged code, for words copied again at a break
        std::memcpy(&in[p], f, 4);
        std::memset(&in[p + 4], TK_FILL, rf.ip - p - 4);
        rfPut(f, 4);
        rf.font = v;
        rf.blankW = rfWidth(' ');
        return;
      }
      if (t == C1_LITERAL) {
        rf.word += rfWidth(v);
        ++rf.chars;
        rf.lastChar = v;
      }
      if (t == GAP_SENTENCE || t == GAP_NORMAL) return;
      rfPut(code, 4);
      return;
    }
    case TK_MARK: {
      if (len < 5) return;
      int t = code[2];
      const uint8_t* d = code + 3;
      int l = code[1];
      if (t == MK_POSITION) {
        if (l < 5 || d[4] != 249) {  // an alignment code of an earlier pass
          std::memset(&in[p], TK_FILL, len);
          return;
        }
        if (rf.align == 2 || rf.align == 3) {
          rfPut1(TK_BLANK);
          rf.blanks += rf.blankW;
          return;
        }
        int x = rfPos(), kind, gap;
        int stop = wpRulerNextTab(x, 0xFFFF, rf.fmt ? rf.fmt->fm_ruler : 0, 2, &kind);
        if (!stop) {
          gap = rf.blankW;
        } else {
          gap = stop - x;
          if (gap > rf.blankW) {
            gap -= rfMeasureAhead(rf.ip);
            if (gap < rf.blankW) gap = rf.blankW;
          }
        }
        rf.blanks += gap;
        rf.chars += rfGapChars(gap);
        rf.state = ST_TAB;
        uint8_t m[11] = {TK_MARK, 6, MK_POSITION, 0, 0, 0, 0, 249, 0, 6, TK_MARK};
        memPutShort(m + 3, static_cast<int16_t>(stop));
        memPutShort(m + 5, static_cast<int16_t>(gap));
        rfPut(m, 11);
        return;
      }
      if (t == MK_NOTE && l >= 2) {
        rf.word += wpNoteNumWidth(memGetUShort(d));
        rf.chars += wpNoteNumCols(d);
      } else if (t == MK_PARANUM) {
        rf.word += wpMarkTextWidth(d, rf.font);
        rf.chars += wpMarkTextCols(d);
      } else if (t == MK_LITERAL && l >= 1) {
        // A literal mark is what a hyphenation rule wrote at a line break
        // ('k' for 'c', a doubled letter, 's' for 225 on both sides). Read
        // again, the break is undone: the mark gives back the character it
        // stood for, and the rule is applied anew where the line breaks now.
        const int was = l >= 2 ? d[1] : d[0];
        size_t first = 0;
        while (first < p && in[first] == TK_FILL) ++first;
        // Two stay as they are: a character of a text file that the code
        // page lacks (no rule wrote it), and the 's' that starts a line
        // after a break that still stands.
        if (l == WP_KEPT_PAYLOAD || (was == 225 && !rf.szPending && first == p)) {
          rfPut(code, static_cast<int>(len));
          rf.word += rfWidth(d[0]);
          ++rf.chars;
          rf.lastChar = d[0];
          return;
        }
        // The input gets the character back in place of the mark (so that
        // a word copied again at a break has it too) and is read on from it.
        const int drop = !was || (was == 225 && rf.szPending);  // a doubled letter, the 's' after the break
        rf.szPending = !drop && was == 225;
        std::memset(&in[p], TK_FILL, len);
        if (!drop && was >= TK_FIRST && was != 225) {
          const uint8_t lit[4] = {TK_CODE, C1_LITERAL, static_cast<uint8_t>(was), TK_CODE};
          std::memcpy(&in[p], lit, 4);
        } else if (!drop) {
          in[p] = static_cast<uint8_t>(was);
        }
        rf.ip = p;
        return;
      }
      rfPut(code, static_cast<int>(len));
      if (t == MK_PARANUM && (rf.align == 2 || rf.align == 3) && l > PN_LEVEL)
        rfBuf[rfLen - static_cast<int>(len) + 3 + PN_LEVEL] = 0;
      return;
    }
    default:
      rfPut(code, static_cast<int>(len));
      return;
  }
}

enum { W_END, W_TEXTEND, W_FORCED };

// 1 when the word ends before the code at rf.ip: a tab or position code
// comes, or blanks are pending and a word starts.
static int rfWordEnds() {
  if (rfIsTabAt(rf.ip)) return 1;
  if (!rf.blanks || !rfNextStartsWord(rf.ip)) return 0;
  if (rf.state == ST_WORD && rf.align == 0 && rf.lastChar) rf.state = rfSentenceEnd(rf.lastChar) ? ST_SENTENCE : ST_GAP;
  return 1;
}

// Scans codes into the buffer until the word (with its blanks) ends.
static int rfScan() {
  for (;;) {
    if (wpCtx.cx_abort) return W_TEXTEND;
    if (rf.word > 43199) return W_END;
    if (rf.ip >= rf.in.size()) return W_TEXTEND;
    if (rf.ip != rf.breakIn && rfWordEnds()) return W_END;
    int c = rf.in[rf.ip];
    if ((c < TK_FIRST || (c == TK_CODE && rf.ip + 1 < rf.in.size() && rf.in[rf.ip + 1] == C1_LITERAL)) &&
        rf.chars >= WP_LINE_CHARS_MAX)
      return W_FORCED;
    if (c < TK_FIRST) {
      // A run of characters, measured through the cached widths of the font.
      const std::vector<uint8_t>& in = rf.in;
      size_t end = rf.ip + 1;
      if (!rf.blanks) end = static_cast<size_t>(rfNextToken(in.data(), static_cast<int>(end), static_cast<int>(in.size())));
      if (!rfRoom(static_cast<int>(end - rf.ip))) return W_TEXTEND;
      rf.word += rfWidth(c);  // loads the cache for the font
      const int fixed = wpCtx.cx_cur.cu_cwFixed;
      const uint16_t* table = wpCtx.cx_cur.cu_cwTable;
      rfBuf[rfLen++] = static_cast<uint8_t>(c);
      ++rf.chars;
      // Each further character goes in while the word is at most 43199 wide
      // and the line has room for another character; the checks above decide
      // at the first that does not.
      if (fixed > 0) {  // all alike: how many go in is a count
        size_t n = end - rf.ip - 1;
        size_t byWidth = rf.word > 43199 ? 0 : static_cast<size_t>((43199 - rf.word) / fixed) + 1;
        size_t byCount = rf.chars >= WP_LINE_CHARS_MAX ? 0 : static_cast<size_t>(WP_LINE_CHARS_MAX - rf.chars);
        n = std::min(n, std::min(byWidth, byCount));
        std::memcpy(rfBuf + rfLen, in.data() + rf.ip + 1, n);
        rfLen += static_cast<int>(n);
        rf.word += static_cast<int>(n) * fixed;
        rf.chars += static_cast<int>(n);
        end = rf.ip + 1 + n;
      } else {
        for (size_t q = rf.ip + 1; q < end; ++q) {
          if (rf.word > 43199 || rf.chars >= WP_LINE_CHARS_MAX) {
            end = q;
            break;
          }
          rfBuf[rfLen++] = in[q];
          rf.word += table[in[q]];
          ++rf.chars;
        }
      }
      rf.lastChar = in[end - 1];
      rf.joinNoBlank = 0;
      rf.szPending = 0;
      rf.ip = end;
    } else if (c == TK_FILL && !rf.blanks) {
      // A run of filler (the room old chunks had) is passed at once: each
      // byte of it is only stepped over, and with no blanks pending no word
      // ends inside it.
      size_t q = rf.ip + 1;
      while (q < rf.in.size() && rf.in[q] == TK_FILL) ++q;
      rf.ip = q;
    } else {
      rfToken(c);
    }
    if (rfWordEnds()) return W_END;
  }
}

// ---- pulling up, set-aside -----------------------------------------------------------

// The reference chunk (243/253) a line beside a graph holds first; null none.
static WpTextChunk* rfGraphRef(const WpLineNode* l) {
  WpTextChunk* c = l->ln_text;
  if (!(l->ln_flags & (LN_GRAPH_SIDE1 | LN_GRAPH_SIDE2)) || !c || c->ck_len < 7 || c->ck_text[0] != TK_MARK ||
      c->ck_text[2] != MK_GRAPH)
    return nullptr;
  return c;
}

// Where a line's text chunks start: after the header chunk of a table line
// (null when that could not be split off its text) and after the reference
// chunk of a line beside a graph.
static WpTextChunk** rfTextLink(WpLineNode* l) {
  if (l->ln_kind & LK_TABLE) return wpTblTextSlot(l);
  WpTextChunk* ref = rfGraphRef(l);
  return ref ? &ref->ck_next : &l->ln_text;
}

static int rfSetAsideKind(const WpLineNode* l) {
  return (l->ln_kind & LK_PAGE_ANY) || (l->ln_flags & LN_NOT_TEXT);
}

static void rfSetAside(WpLineNode* l) {
  l->ln_prev->ln_next = l->ln_next;
  l->ln_next->ln_prev = l->ln_prev;
  l->ln_prev = l->ln_next = nullptr;
  rf.aside.push_back(l);
}

void wpAsideClear() { rf.aside.clear(); }

void wpAsideAdd(WpLineNode* line) { rfSetAside(line); }

int wpAsideCount() { return static_cast<int>(rf.aside.size()); }

WpLineNode* wpAsideAt(int i) { return i >= 0 && i < wpAsideCount() ? rf.aside[static_cast<size_t>(i)] : nullptr; }

void wpAsideBackAfter(WpLineNode* line) {
  WpLineNode* at = line;
  for (WpLineNode* a : rf.aside) {
    wpNodeLinkAfter(at, a);
    at = a;
  }
  rf.aside.clear();
}

// The next text line of the paragraph after rf.line, passing set-aside lines
// (moved to the list) and detached ones; null at a paragraph's end.
static WpLineNode* rfNextParaLine() {
  if (rf.line->ln_flags & LN_PARA_END) return nullptr;
  if (rf.line->ln_kind & LK_TABLE) return wpTblCellNextText(rf.line);
  for (;;) {
    WpLineNode* n = rf.line->ln_next;
    while (n->ln_kind & LK_NEW) n = n->ln_next;
    if (n->ln_kind & LK_HEAD) return nullptr;
    if (rfSetAsideKind(n)) {
      rfSetAside(n);
      continue;
    }
    if (n->ln_kind & LK_TABLE) return nullptr;
    return n;
  }
}

// Appends the text of the next line of the paragraph; 0 when there is none.
static int rfPullUp() {
  WpLineNode* n = rfNextParaLine();
  if (!n) return 0;
  const uint16_t nFlags = n->ln_flags, nKind = n->ln_kind;
  // A cell line keeps its header and stays in its band as a free spacing
  // line; a line beside a graph keeps its reference chunk: only text moves.
  WpTextChunk** from = (nKind & LK_TABLE) ? nullptr : rfTextLink(n);
  WpTextChunk* text = from ? *from : wpTblLineTakeText(n);
  if (!from && !text) return 0;
  // Only a plain line of the paragraph's run can keep its layout: nothing
  // set aside before it, not waiting for a re-flow of its own, no indent,
  // graph, table, footnote or paragraph number, the edges and format of the
  // line it follows.
  const WpLineNode* l = rf.line;
  rf.keepLine = !rf.pulledCount && from == &n->ln_text && rf.fmt && !wpIndentPos && rf.aside.empty() &&
                        !(nFlags & (LN_REFORMAT | LN_INDENTED | LN_HAS_INDENTTAB | LN_HAS_NOTE | LN_GRAPH_ANY)) &&
                        !(nKind & (LK_TABLE | LK_PARANUM)) && !(l->ln_kind & LK_TABLE) && !rfGraphRef(l) &&
                        n->ln_fmt == l->ln_fmt && n->ln_left == rf.fmt->fm_left && n->ln_right == rf.fmt->fm_right
                    ? n
                    : nullptr;
  rf.keepText = text;
  rf.keepFlags = nFlags;
  rf.keepKind = nKind;
  rf.keepFont = n->ln_font;
  ++rf.pulledCount;
  std::vector<uint8_t>& in = rf.in;
  for (WpTextChunk* c = text; c; c = c->ck_next) in.insert(in.end(), c->ck_text, c->ck_text + c->ck_len);
  // The chunks move to the current line, which keeps all text until it is written.
  WpTextChunk** tail = &rf.line->ln_text;
  while (*tail) tail = &(*tail)->ck_next;
  *tail = text;
  if (from) *from = nullptr;
  rf.passedNotes |= nFlags & LN_HAS_NOTE;
  rf.passedNums |= nKind & LK_PARANUM;
  rf.line->ln_flags |= nFlags & (LN_PARA_END | LN_HAS_NOTE);
  rf.line->ln_kind |= nKind & LK_PARANUM;
  if (nFlags & LN_PARA_END) rf.para = P_END;
  if (!(nKind & LK_TABLE)) {
    n->ln_flags = static_cast<uint16_t>(LN_REFORMAT | (n->ln_text ? nFlags & LN_GRAPH_ANY : 0));
    n->ln_kind = LK_NEW;
    --wpCtx.cx_spacingDelta;
  }
  rf.pulled.push_back(n);
  return 1;
}

// Points whatever names a line that is going away at keep instead.
static void rfRepoint(WpLineNode* gone, WpLineNode* keep) {
  for (WpLineNode*& s : wpMarkSlots)
    if (s == gone) s = keep;
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if (w->wr_anchor == gone) w->wr_anchor = keep;
  if (wpCtx.cx_winCopy.wr_anchor == gone) wpCtx.cx_winCopy.wr_anchor = keep;
  WpDocRec* d = rf.doc;
  if (d->dc_posLine == gone) d->dc_posLine = keep;
  if (d->dc_gotoFrom == gone) d->dc_gotoFrom = keep;
  if (d->dc_gotoTo == gone) d->dc_gotoTo = keep;
  for (WpMarkRec* m = d->dc_marks; m; m = m->mk_next)
    if (m->mk_line == gone) m->mk_line = keep;
  if (wpCtx.cx_cur.cu_line == gone) wpCtx.cx_cur.cu_line = keep;
  if (wpCtx.cx_pageFrontier == gone) wpCtx.cx_pageFrontier = keep;
  if (wpSel.sl_start == gone) wpSel.sl_start = keep;
  if (wpSel.sl_end == gone) wpSel.sl_end = keep;
}

// ---- justification and line end ----------------------------------------------------------

static void wpJustify(int s, int g) {
  int remaining = rf.avail - rf.committed;
  if (remaining <= 0 || wpCtx.cx_abort) return;
  int extra = rf.blankW > 0 ? remaining / rf.blankW : 0;
  if (extra <= 0 && rf.align != 2 && rf.align != 3) return;
  if (rf.align == 1) return;
  if (rf.align == 2 || rf.align == 3) {
    int w = rf.align == 2 ? remaining : remaining / 2;
    if (rf.align == 3 && remaining < 2) return;
    uint8_t m[11] = {TK_MARK, 6, MK_POSITION, 0, 0, 0, 0, POS_KIND_ALIGN, 0, 6, TK_MARK};
    memPutShort(m + 5, static_cast<int16_t>(w));
    int n = rfLen;
    rfPut(m, 11);
    if (rfLen != n + 11) return;
    std::memmove(rfBuf + 11, rfBuf, static_cast<size_t>(n));
    std::memcpy(rfBuf, m, 11);
    rf.breakOut += 11;  // the break point moves with the codes
    return;
  }
  if (s + g == 0) return;
  static std::vector<int> sg, ng;  // offsets of the gap codes of each kind, in order
  sg.clear();
  ng.clear();
  // Gaps in fonts of different blank widths: the extra blanks are counted
  // with the widest of them, so that the line never passes its edge.
  int font = rf.line->ln_font, widest = 0;
  for (int i = rfNextCode(rfBuf, 0, rfLen); i < rfLen; i = rfNextCode(rfBuf, i + wpCodeLen(rfBuf + i), rfLen)) {
    if (rfBuf[i] != TK_CODE) continue;
    if (rfBuf[i + 1] == C1_FONT) font = rfBuf[i + 2];
    if (rfBuf[i + 1] != GAP_SENTENCE && rfBuf[i + 1] != GAP_NORMAL) continue;
    (rfBuf[i + 1] == GAP_SENTENCE ? sg : ng).push_back(i);
    const int w = wpCharWidth(' ', font);
    if (w > widest) widest = w;
  }
  int all = static_cast<int>(sg.size() + ng.size());
  if (!all || widest <= 0) return;
  extra = remaining / widest;
  // at most 255 blanks a gap (the count is a byte)
  int each = extra / all, r = extra % all;
  if (each >= 255) each = 255, r = 0;
  for (int i : sg) rfBuf[i + 2] = static_cast<uint8_t>(each);
  for (int i : ng) rfBuf[i + 2] = static_cast<uint8_t>(each);
  // The remainder goes to the sentence gaps first, then to the normal gaps,
  // one blank at a time from the front and the back in turn.
  for (std::vector<int>* kind : {&sg, &ng}) {
    size_t front = 0, back = kind->size();
    int fromFront = 1;
    while (r > 0 && front < back) {
      int at = fromFront ? (*kind)[front++] : (*kind)[--back];
      ++rfBuf[at + 2];
      --r;
      fromFront = !fromFront;
    }
  }
}

// The offset of the last code of the buffer that is not filler; -1 none.
// The search starts at the last break point (a code boundary) and goes back
// to the start only when nothing follows it.
static int rfLastCode(int limit) {
  for (int from = rf.breakOut >= 0 && rf.breakOut < limit ? rf.breakOut : 0;; from = 0) {
    int last = -1;
    for (int i = from; i < limit; i += wpCodeLen(rfBuf + i)) {
      if (rfBuf[i] < TK_FIRST) {  // a run of characters: its last one counts
        int j = rfNextToken(rfBuf, i, limit);
        last = j - 1;
        i = j - 1;  // the step adds the last character's length
        continue;
      }
      if (rfBuf[i] == TK_FILL) continue;
      if (rfBuf[i] == TK_CODE && rfBuf[i + 1] == TK_FILL) continue;
      last = i;
    }
    if (last >= 0 || from == 0) return last;
  }
}

static void wpLineEndCodes(int paraLast) {
  int limit = rfLen;
  for (;;) {
    int i = rfLastCode(limit);
    int c = i < 0 ? 0 : rfBuf[i];
    if (c == TK_BLANK) {
      rfBuf[i] = TK_EOL;
      return;
    }
    if (c == TK_EOL || c == TK_EOD) return;
    if (c == TK_MARK && rfBuf[i + 2] == MK_NAMED) {
      limit = i;  // looked through
      continue;
    }
    if (c == TK_MARK && rfBuf[i + 2] == MK_POSITION && rfBuf[i + 1] >= 5 && rfBuf[i + 7] == POS_KIND_ALIGN) break;
    if (c != TK_SOFT_END && !paraLast) rfPut1(TK_SOFT_END);
    break;
  }
  rfPut1(TK_EOL);
}

// ---- writing the line -------------------------------------------------------------------

// The offset of the partner code (closing pair) of the code at i among the
// invisible codes that follow; -1 when something shown comes first.
static int wpPairPartner(const uint8_t* b, int i, int end, int code, int key) {
  for (int j = i + wpCodeLen(b + i); j < end; j += wpCodeLen(b + j)) {
    int c = b[j];
    if (c < 240) return -1;
    if (c == code && (code != TK_CODE || b[j + 1] == key) && (code != TK_MARK || b[j + 2] == key)) return j;
    if (c == TK_CODE && b[j + 1] == C1_LITERAL) return -1;
    if (c == TK_MARK) {
      int t = b[j + 2];
      if (t == MK_POSITION || t == MK_NOTE || t == MK_PARANUM || t == MK_HIDREF) return -1;
    }
    if (c == code && code == TK_HIDE_OFF) return j;
  }
  return -1;
}

// How a code of the line buffer is written into the line (a code of 241 and
// up): as it stands, dropped, or else the count of blanks a gap code stands for.
enum { RF_OUT_AS_IS = -1, RF_OUT_DROP = -2 };
static inline int rfOutCode(const uint8_t* p) {
  if (p[0] == TK_FILL || p[0] == TK_HYPH_POS) return RF_OUT_DROP;
  if (p[0] == TK_CODE) {
    if (p[1] == TK_FILL) return RF_OUT_DROP;
    if (p[1] == GAP_SENTENCE || p[1] == GAP_NORMAL) return p[2];
  }
  if (p[0] == TK_MARK && (p[2] == MK_TABLE || p[2] == MK_GRAPH)) return RF_OUT_DROP;
  return RF_OUT_AS_IS;
}

// Writes the buffer into the line's chunk: 0 when memory ran out (the line
// keeps its old text).
static int wpLineWrite(int paraFirst) {
  WpLineNode* l = rf.line;
  uint8_t* b = rfBuf;
  int n = rfLen;
  // Empty pairs and index entries become filler first.
  for (int i = rfNextCode(b, 0, n); i < n; i = rfNextCode(b, i + wpCodeLen(b + i), n)) {
    if (b[i] < TK_HIDE_ON && b[i] != TK_CODE && b[i] != TK_MARK) continue;
    int j = -1;
    if (b[i] == TK_HIDE_ON) j = wpPairPartner(b, i, n, TK_HIDE_OFF, 0);
    else if (b[i] == TK_CODE && b[i + 1] == C1_TOC_ON) j = wpPairPartner(b, i, n, TK_CODE, C1_TOC_OFF);
    else if (b[i] == TK_MARK && b[i + 2] == MK_INDEX) j = wpPairPartner(b, i, n, TK_IDX_END, 0);
    if (j < 0) continue;
    rfFill(j, wpCodeLen(b + j));
    rfFill(i, wpCodeLen(b + i));
  }
  // What the line holds is the buffer less filler, hyphenation points and
  // table and graph references, with each gap code written out as its
  // blanks; everything else (all below the first multi-byte code) as it
  // stands. The size first, then the codes straight into the chunk.
  int size = n;
  for (int i = rfNextCode(b, 0, n); i < n; i = rfNextCode(b, i + wpCodeLen(b + i), n)) {
    const int len = wpCodeLen(b + i);
    const int g = rfOutCode(b + i);
    size += g == RF_OUT_AS_IS ? 0 : g == RF_OUT_DROP ? -len : g - len;
  }
  WpTextChunk** link = rfTextLink(l);
  if (!link) return 0;
  WpTextChunk* old = *link;
  WpTextChunk* chunk = nullptr;
  int reuse = old && old->ck_len >= size && old->ck_len < size + 20;
  if (!reuse) {
    chunk = wpChunkNewUnwritten(size);  // every code is written below
    if (!chunk) return 0;
  } else {
    chunk = old;
  }
  uint8_t* to = chunk->ck_text;
  for (int from = 0, i = rfNextCode(b, 0, n);; i = rfNextCode(b, from, n)) {
    std::memcpy(to, b + from, static_cast<size_t>(i - from));
    to += i - from;
    if (i >= n) break;
    const int len = wpCodeLen(b + i);
    const int g = rfOutCode(b + i);
    if (g == RF_OUT_AS_IS) {
      std::memcpy(to, b + i, static_cast<size_t>(len));
      to += len;
    } else if (g != RF_OUT_DROP) {
      std::memset(to, TK_JUSTBLANK, static_cast<size_t>(g));
      to += g;
    }
    from = i + len;
  }
  if (reuse && old->ck_len > size) {
    // the spare bytes are filler before the line end
    const int spare = old->ck_len - size;
    chunk->ck_text[old->ck_len - 1] = chunk->ck_text[size - 1];
    std::memset(chunk->ck_text + size - 1, TK_FILL, static_cast<size_t>(spare));
  }
  // The old chunks go (all but a reused first one).
  WpTextChunk* rest = reuse ? old->ck_next : old;
  chunk->ck_next = nullptr;
  while (rest) {
    WpTextChunk* nx = rest->ck_next;
    wpBlockFree(rest);
    rest = nx;
  }
  *link = chunk;

  uint16_t flags = l->ln_flags & 0x88EF, kind = l->ln_kind & 0xC97F;
  int numSeen = 0;
  uint8_t* t = chunk->ck_text;
  const int len = chunk->ck_len;
  for (int i = rfNextAtLeast(t, 0, len, TK_FIRST, true); i < len;
       i = rfNextAtLeast(t, i + wpCodeLen(t + i), len, TK_FIRST, true)) {
    switch (t[i]) {
      case TK_HYPHEN:
      case TK_SOFTHYPHEN: flags |= LN_HAS_SOFTHYPHEN; break;
      case TK_INDENTTAB: flags |= LN_HAS_INDENTTAB; break;
      case TK_FIELD_OPEN: flags |= LN_HAS_FIELD; break;
      case TK_HIDE_ON:
      case TK_HIDE_OFF: kind |= LK_HIDDEN; break;
      case TK_IDX_END: kind |= LK_INDEX; break;
      case TK_CODE:
        if (t[i + 1] == C1_MARKER && t[i + 2] > 0 && t[i + 2] < WP_MARK_SLOTS) {
          wpMarkSlots[t[i + 2]] = l;
          kind |= LK_MARKER;
        } else if (t[i + 1] == C1_ANCHOR) {
          for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
            if ((w->wr_number & 0xFF) == t[i + 2]) w->wr_anchor = l;
          if (wpCtx.cx_win && (wpCtx.cx_winCopy.wr_number & 0xFF) == t[i + 2]) wpCtx.cx_winCopy.wr_anchor = l;
          kind |= LK_MARKER;
        } else if (t[i + 1] == C1_TOC_ON || t[i + 1] == C1_TOC_OFF) {
          kind |= LK_TOC;
        }
        break;
      case TK_MARK:
        switch (t[i + 2]) {
          case MK_NOTE: flags |= LN_HAS_NOTE; break;
          case MK_PARANUM:
            kind |= LK_PARANUM;
            if ((!paraFirst || numSeen) && t[i + 1] > PN_LEVEL) t[i + 3 + PN_LEVEL] = 0;
            numSeen = 1;
            break;
          case MK_NAMED: {
            flags |= LN_HAS_MARKREC;
            uint32_t id = static_cast<uint32_t>(memGetUShort(t + i + 3)) |
                          static_cast<uint32_t>(memGetUShort(t + i + 5)) << 16;
            for (WpMarkRec* m = rf.doc->dc_marks; m; m = m->mk_next)
              if (m->mk_id == id) m->mk_line = l;
            break;
          }
          case MK_INDEX: kind |= LK_INDEX; break;
          case MK_DOCPOS:
            rf.doc->dc_posLine = l;
            kind |= LK_MARKER;
            break;
          case MK_HIDREF: flags |= LN_HAS_HIDREF; break;
          default: break;
        }
        break;
      default: break;
    }
  }
  l->ln_flags = flags;
  l->ln_kind = kind;
  return 1;
}

// ---- edges ----------------------------------------------------------------------------------

// The record of the graph a line runs beside; null when the line is not
// beside one or its record is gone.
static const WpGraphRec* rfGraphOf(const WpLineNode* l) {
  const WpTextChunk* ref = rfGraphRef(l);
  if (!ref) return nullptr;
  return wpGraphFind(memGetUShort(ref->ck_text + 3));
}

static void rfEdges() {
  WpLineNode* l = rf.line;
  const WpFmtRec* f = rf.fmt;
  if (!f) return;  // a line without a format keeps its edges
  int first = l->ln_flags & LN_PARA_FIRST;
  if (first) wpIndentPos = 0;
  int left = f->fm_left, right = f->fm_right;
  uint16_t was = l->ln_flags & LN_INDENTED;
  // Beside a graph the text runs between the edges its record keeps.
  const WpGraphRec* g = rfGraphOf(l);
  if (g) {
    left = g->gr_textLeft;
    right = g->gr_textRight;
  }
  if (first && g) {
    // the first-line offset while the line keeps room; a hanging one only
    // beside a graph at the right edge, and only as far as the margin goes
    const int ind = f->fm_indent;
    if (ind < 0 ? g->gr_side == 0 && left >= -ind : left + ind < right) left += ind;
    l->ln_flags &= static_cast<uint16_t>(~LN_INDENTED);
  } else if (first) {
    left += f->fm_indent;
    if (left < 0) left = 0;
    l->ln_flags &= static_cast<uint16_t>(~LN_INDENTED);
  } else if (wpIndentPos && wpIndentPos < right && (!g || wpIndentPos > left)) {
    left = wpIndentPos;
    l->ln_flags |= LN_INDENTED;
  } else {
    l->ln_flags &= static_cast<uint16_t>(~LN_INDENTED);
  }
  if (was != (l->ln_flags & LN_INDENTED) || (was && left != l->ln_left)) {
    // the rest of the paragraph takes the new edge too
    if (!(l->ln_flags & LN_PARA_END))
      for (WpLineNode* n = l->ln_next; !(n->ln_kind & LK_HEAD); n = n->ln_next) {
        if (!wpIsTextLine(n)) continue;
        n->ln_flags |= LN_REFORMAT;
        if (n->ln_flags & LN_PARA_END) break;
      }
  }
  l->ln_left = static_cast<uint16_t>(left);
  l->ln_right = static_cast<uint16_t>(right);
}

// ---- hyphenation ----------------------------------------------------------------------------

// Back to the last break point: the pending word is read again from there,
// in the font in force there.
static void rfToBreakPoint() {
  rfLen = rf.breakOut;
  rf.ip = rf.breakIn;
  rf.font = rf.breakFont;
  rf.blankW = rfWidth(' ');
}

namespace {
struct HyPos {
  int chars;   // letters before the break
  int width;   // width of the text up to the break and the hyphen
  int flags;
  int soft;    // a soft hyphen of the text
};
}  // namespace

static int wpMayHyphenate() {
  int room = rf.avail - rf.committed;
  if (room <= 2 || rf.word <= 5 || rf.state == ST_NOBREAK) return 0;
  if (!rf.autoHyph) return 1;
  WpLineNode* n = rf.line->ln_next;
  if (n->ln_kind & LK_PAGE_SOFT) return 0;
  for (WpLineNode* a : rf.aside)
    if (a->ln_kind & LK_PAGE_SOFT) return 0;
  // The document's limit of hyphenated lines in a row (0 sets none): when as
  // many lines directly above end in a hyphen, this one may not.
  const int limit = rf.doc->dc_lingWordB;
  if (limit > 0) {
    int run = 0;
    for (WpLineNode* a = rf.line->ln_prev; run < limit && a != rf.doc->dc_head && (a->ln_flags & LN_HAS_SOFTHYPHEN);
         a = a->ln_prev)
      ++run;
    if (run == limit) return 0;
  }
  return 1;
}

// The positions of the pending word (from the break point): its soft hyphens,
// or the engine's when it has none.
namespace {
// At most 20 places from soft hyphens, or 32 from the engine.
struct HyList {
  HyPos at[32];
  int n = 0;
  size_t size() const { return static_cast<size_t>(n); }
  bool empty() const { return n == 0; }
  void push_back(const HyPos& p) {
    if (n < 32) at[n++] = p;
  }
  const HyPos* begin() const { return at; }
  const HyPos* end() const { return at + n; }
};
}  // namespace

static HyList rfHyphenPoints() {
  HyList pos;
  if (!rf.autoHyph) {
    // Without the engine only hyphens and soft hyphens in the word give
    // places: a word of plain characters up to its end gives none.
    const int size = static_cast<int>(rf.in.size());
    const int j = rfNextToken(rf.in.data(), static_cast<int>(rf.breakIn), size);
    if (j >= size) return pos;
    const int c = rf.in[static_cast<size_t>(j)];
    if (c == TK_BLANK || c == TK_EOL || c == TK_EOD || c == TK_TAB || c == TK_INDENTTAB) return pos;
  }
  uint8_t word[81];
  int n = 0, w = 0, font = rf.breakFont;
  int widthAt[80], fontAt[80];  // width after each letter, and its font
  int join = 0;              // a hyphen or soft end before a line end joins the word across it
  for (size_t p = rf.breakIn; p < rf.in.size() && n < 80 && pos.size() < 20;) {
    int c = rf.in[p];
    int len = wpCodeLen(&rf.in[p]);
    if (c == TK_HYPHEN || c == TK_SOFT_END || (c == TK_EOL && join)) {
      // an old hyphen is a place to break again when automatic hyphenation is off
      if (c == TK_HYPHEN && !rf.autoHyph && n) pos.push_back({n, w + wpCharWidth('-', font), 0, 1});
      join = c != TK_EOL;
      p += static_cast<size_t>(len);
      continue;
    }
    if (c != TK_FILL) join = c == TK_SOFTHYPHEN;
    if (c == 225) {
      // takes no column; at a break in language 7 it shows as 's'
      widthAt[n] = w;
      fontAt[n] = font;
      word[n++] = static_cast<uint8_t>(c);
    } else if (c < TK_FIRST) {
      int cw = wpCharWidth(c, font);
      if (rfHyphenLetter(c)) {
        w += cw;
        widthAt[n] = w;
        fontAt[n] = font;
        word[n++] = static_cast<uint8_t>(c);
      } else {
        w += cw;
        if (n) break;  // punctuation after the letters ends the word
      }
    } else if (c == TK_SOFTHYPHEN || c == TK_SOFTHYPHEN_IN || c == TK_HYPH_POS) {
      if (n) pos.push_back({n, w + wpCharWidth('-', font), 0, 1});
    } else if (c == TK_CODE && p + 2 < rf.in.size() && rf.in[p + 1] == C1_FONT) {
      font = rf.in[p + 2];
    } else if (c == TK_CODE && p + 2 < rf.in.size() && rf.in[p + 1] == C1_LITERAL) {
      w += wpCharWidth(rf.in[p + 2], font);
    } else if (c == TK_MARK && p + 4 < rf.in.size() && rf.in[p + 2] == MK_NOTE && rf.in[p + 1] >= 2) {
      w += wpNoteNumWidth(memGetUShort(&rf.in[p + 3]));  // a footnote number inside the word
    } else if (c == TK_MARK && p + 2 < rf.in.size() && rf.in[p + 2] == MK_PARANUM) {
      w += wpMarkTextWidth(&rf.in[p + 3], font);
    } else if (c == TK_BLANK || c == TK_EOL || c == TK_EOD || c == TK_TAB || c == TK_INDENTTAB) {
      break;
    }
    p += static_cast<size_t>(len);
  }
  if (!pos.empty() || !rf.autoHyph || !n) return pos;
  if (rf.doc->dc_lingWordA != wpHyphenEngineLang) return pos;
  uint16_t e[32];
  int k = wpHyphenEngine(word, n, rf.doc->dc_lingWordA, e, 32);
  for (int i = 0; i < k && i < 32; ++i) {
    int at = e[i] & 0xFF;
    if (at < 3 || n - at < 3) continue;
    int flags = e[i] & 0xFF00;
    // a 225 before the break shows as 's' (the rule of language 7 only)
    if (word[at - 1] == 225 && rf.doc->dc_lingWordA == 7) flags |= HY_SZ;
    else flags &= ~HY_SZ;
    int width = widthAt[at - 1];
    const int f = fontAt[at - 1];  // the hyphen and the rules show in the letter's font
    if (flags & HY_SZ) width += wpCharWidth('s', f);
    if (!(flags & HY_NOHYPHEN)) width += wpCharWidth('-', f);
    if (flags & HY_CK) width += wpCharWidth('k', f) - wpCharWidth('c', f);
    if (flags & HY_DOUBLE) width += wpCharWidth(word[at - 1], f);
    pos.push_back({at, width, flags, 0});
  }
  return pos;
}

// Copies codes of the pending word again up to the position, then writes the hyphen.
static void wpHyphenBreak(const HyPos& at) {
  rfToBreakPoint();
  int n = 0;
  while (rf.ip < rf.in.size() && n < at.chars) {
    int c = rf.in[rf.ip];
    int len = wpCodeLen(&rf.in[rf.ip]);
    if (c < TK_FIRST || c == 225) ++n;
    if (c == TK_CODE && rf.in[rf.ip + 1] == C1_FONT) rf.font = rf.in[rf.ip + 2];
    // a line end inside the word is one the word was joined across
    if (c == TK_SOFTHYPHEN) rfPut1(TK_SOFTHYPHEN_IN);
    else if (c != TK_FILL && c != TK_JUSTBLANK && c != TK_SOFT_END && c != 251 && c != TK_HYPHEN && c != TK_EOL)
      rfPut(&rf.in[rf.ip], len);
    rf.ip += static_cast<size_t>(len);
  }
  // codes between the letters and the break position come along
  while (rf.ip < rf.in.size()) {
    int c = rf.in[rf.ip];
    if (c == TK_SOFTHYPHEN || c == TK_SOFTHYPHEN_IN || c == TK_HYPH_POS || c == TK_HYPHEN || c == TK_FILL) {
      ++rf.ip;
      continue;
    }
    if (c == TK_CODE && rf.in[rf.ip + 1] == C1_MARKER) {
      rfPut(&rf.in[rf.ip], 4);
      rf.ip += 4;
      continue;
    }
    break;
  }
  if (at.soft) {
    rfPut1(TK_SOFTHYPHEN);
  } else if (at.flags & HY_NOHYPHEN) {
    rfPut1(TK_SOFT_END);
  } else {
    if (at.flags & HY_CK) {
      // the 'c' before the break shows as 'k'
      if (rfLen > rf.breakOut && rfBuf[rfLen - 1] == 'c') {
        --rfLen;
        uint8_t m[7] = {TK_MARK, 2, MK_LITERAL, 'k', 'c', 2, TK_MARK};
        rfPut(m, 7);
      }
    } else if (at.flags & HY_DOUBLE) {
      if (rfLen > rf.breakOut) {
        uint8_t m[7] = {TK_MARK, 2, MK_LITERAL, rfBuf[rfLen - 1], 0, 2, TK_MARK};
        rfPut(m, 7);
      }
    } else if ((at.flags & HY_SZ) && rfLen > rf.breakOut && rfBuf[rfLen - 1] == 225) {
      // 225 shows as 's' before the break and again at the next line's start
      --rfLen;
      const uint8_t m[7] = {TK_MARK, 2, MK_LITERAL, 's', 225, 2, TK_MARK};
      rfPut(m, 7);
      rf.in.insert(rf.in.begin() + static_cast<std::ptrdiff_t>(rf.ip), m, m + 7);
    }
    rfPut1(TK_HYPHEN);
  }
}

// Breaks a word wider than the line after as many characters as fit (at least one).
static int wpBreakByChars() {
  int room = rf.avail - rf.committed;
  rfToBreakPoint();
  int w = 0, n = 0, join = 0;
  while (rf.ip < rf.in.size()) {
    int c = rf.in[rf.ip];
    int len = wpCodeLen(&rf.in[rf.ip]);
    // a hyphen or soft end of an earlier pass and its line end join the word: passed
    if (c == TK_SOFT_END || c == TK_HYPHEN || c == TK_FILL || (c == TK_EOL && join)) {
      join = c == TK_EOL ? 0 : join || c == TK_SOFT_END || c == TK_HYPHEN;
      ++rf.ip;
      continue;
    }
    join = 0;
    int cw = -1;
    if (c < TK_FIRST) cw = wpCharWidth(c, rf.font);
    else if (c == TK_CODE && rf.in[rf.ip + 1] == C1_LITERAL) cw = wpCharWidth(rf.in[rf.ip + 2], rf.font);
    if (cw >= 0) {
      if (n && w + cw > room) break;
      w += cw;
      ++n;
    } else if (c == TK_BLANK || c == TK_EOL || c == TK_EOD) {
      break;
    } else if (c == TK_CODE && rf.in[rf.ip + 1] == C1_FONT) {
      rf.font = rf.in[rf.ip + 2];
    }
    if (c != TK_FILL && c != TK_JUSTBLANK && c != TK_SOFT_END && c != 251) rfPut(&rf.in[rf.ip], len);
    rf.ip += static_cast<size_t>(len);
  }
  // Only the line end left: it stays on this line, which needs no soft end.
  size_t p = rf.ip;
  while (p < rf.in.size() && rf.in[p] == TK_FILL) ++p;
  if (p + 1 == rf.in.size() && (rf.in[p] == TK_EOL || rf.in[p] == TK_EOD)) {
    if (rf.in[p] == TK_EOD) rfPut1(TK_EOD);
    rf.ip = rf.in.size();
    return w;
  }
  rfPut1(TK_SOFT_END);
  return w;
}

// When the pending word does not fit: its width taken onto the line, or 0
// when it moves on to the next line.
static int wpHyphenate() {
  if (wpCtx.cx_abort) return 0;
  if (rf.committed + rf.word <= rf.avail) return -1;  // the word fits; only its blanks do not
  int room = rf.avail - rf.committed;
  if (wpMayHyphenate()) {
    const HyList pos = rfHyphenPoints();
    const HyPos* best = nullptr;
    for (const HyPos& p : pos)
      if (p.width <= room) best = &p;
    if (best) {
      HyPos b = *best;
      wpHyphenBreak(b);
      return b.width > 0 ? b.width : 1;
    }
  }
  if (rf.holdsWord) return 0;
  int w = wpBreakByChars();
  return w > 0 ? w : 1;
}

// ---- one line -------------------------------------------------------------------------------

static void rfCommit() {
  if (rf.lastGapAt >= 0 && rf.lastGapAt >= rf.breakOut) rf.lastGapAt = -1;
  rf.committed += rf.word + (rf.state == ST_PARAEND ? 0 : rf.blanks);
  rf.lastBlanks = rf.state == ST_PARAEND ? 0 : rf.blanks;
  rf.lastState = rf.state;
  if (rf.lastChar) rf.holdsWord = 1;
  if (rf.align == 0) {
    if (rf.state == ST_GAP) rfGapCode(GAP_NORMAL);
    else if (rf.state == ST_SENTENCE) rfGapCode(GAP_SENTENCE);
    else if (rf.state == ST_TAB || rf.state == ST_DOCEND) wpGapsToFiller();
  }
  rf.word = rf.blanks = 0;
}

static void rfBeginWord() {
  rf.breakOut = rfLen;
  rf.breakIn = rf.ip;
  rf.breakFont = rf.font;
  rf.breakChars = rf.chars;
  rf.lastChar = 0;
  rf.state = ST_WORD;
  rf.wordHasPos = 0;
  rf.wordJoined = 0;
}

// Passes plain words, each a run of characters and one blank before the
// next word's first character, while the line keeps room after them: each
// goes into the buffer and is committed exactly as rfScan and rfCommit would
// do it, without the code-by-code checks that only other codes need (in a
// justified line with the gap code after its blank). Not with a font of
// varying widths; the first word that is not such, or does not fit with room
// to spare, is left to the scan (rf stands as rfBeginWord leaves it).
static void rfQuickWords() {
  if (rf.word || rf.blanks || rf.state != ST_WORD || wpCtx.cx_abort) return;
  rfWidth(' ');  // loads the width cache for the font
  const WpCursor& cu = wpCtx.cx_cur;
  const int fixed = cu.cu_cwFixed;
  if (fixed <= 0 || cu.cu_cwFont != rf.font || fixed != rf.blankW) return;
  const uint8_t* in = rf.in.data();
  const int size = static_cast<int>(rf.in.size());
  // Without gap codes the words and their blanks go into the buffer as they
  // stand in the text: one copy of the whole run when the scan takes over.
  const int verbatim = rf.align != 0;
  const int runIn = static_cast<int>(rf.ip), runOut = rfLen;
  for (;;) {
    const int at = static_cast<int>(rf.ip);
    if (at >= size || in[at] >= TK_FIRST) break;
    const int end = rfNextToken(in, at + 1, size);
    if (end + 1 >= size || in[end] != TK_BLANK || in[end + 1] >= TK_FIRST || !in[end - 1]) break;
    const int len = end - at;
    const int width = len * fixed;
    if (rf.chars + len >= WP_LINE_CHARS_MAX || width >= 43199 - fixed ||
        rf.committed + width + rf.blankW >= rf.avail || !rfRoom(len + 5))
      break;
    if (!verbatim) {
      std::memcpy(rfBuf + rfLen, in + at, static_cast<size_t>(len));
      rfBuf[rfLen + len] = TK_BLANK;
    }
    rfLen += len + 1;
    rf.chars += len;
    rf.joinNoBlank = 0;
    rf.szPending = 0;
    rf.ip = static_cast<size_t>(end + 1);
    // rfCommit, the word ending in its blank
    if (rf.lastGapAt >= 0 && rf.lastGapAt >= rf.breakOut) rf.lastGapAt = -1;
    rf.committed += width + rf.blankW;
    rf.lastBlanks = rf.blankW;
    rf.lastState = ST_WORD;
    rf.holdsWord = 1;
    if (rf.align == 0) {
      // the state rfWordEnds gives the word, and its gap code
      const int sentence = rfSentenceEnd(in[end - 1]);
      rf.lastState = sentence ? ST_SENTENCE : ST_GAP;
      rf.lastGapAt = rfLen;
      const uint8_t g[4] = {TK_CODE, static_cast<uint8_t>(sentence ? GAP_SENTENCE : GAP_NORMAL), 0, TK_CODE};
      std::memcpy(rfBuf + rfLen, g, 4);
      rfLen += 4;
      if (sentence) ++rf.gapsS;
      else ++rf.gapsN;
    }
    // rfBeginWord
    rf.breakOut = rfLen;
    rf.breakIn = rf.ip;
    rf.breakFont = rf.font;
    rf.breakChars = rf.chars;
    rf.lastChar = 0;
  }
  if (verbatim && rfLen > runOut) std::memcpy(rfBuf + runOut, in + runIn, static_cast<size_t>(rfLen - runOut));
}

// The line to take the text after the break: the next line of the
// paragraph, a detached line, or a new one.
static WpLineNode* rfSplitTarget() {
  if (rf.line->ln_kind & LK_TABLE) return wpTblSplitTarget(rf.line);
  WpLineNode* n = nullptr;
  for (WpLineNode* p : rf.pulled)
    if (p == rf.line->ln_next) n = p;
  if (n) {
    n->ln_kind &= static_cast<uint16_t>(~LK_NEW);
    n->ln_fmt = rf.line->ln_fmt;
    n->ln_left = rf.line->ln_left;
    n->ln_right = rf.line->ln_right;
    n->ln_flags &= LN_GRAPH_ANY;  // a line beside a graph still holds its reference
    std::erase(rf.pulled, n);
    return n;
  }
  n = rfNextParaLine();
  if (n) return n;
  n = wpNodeNewAfter(rf.line);
  if (!n) return nullptr;
  n->ln_fmt = rf.line->ln_fmt;
  n->ln_left = rf.line->ln_left;
  n->ln_right = rf.line->ln_right;
  return n;
}

// The lines this paragraph's re-flow has already put after its last line
// (cleared when a paragraph is finished): later ones go after them, so they
// keep their order.
static std::vector<WpLineNode*> rfPlaced;

static int rfWasPlaced(const WpLineNode* l) {
  for (const WpLineNode* p : rfPlaced)
    if (p == l) return 1;
  return 0;
}

// The flags of a page-break node's data (PB_F_*); 0 when it has none.
static int rfBreakFlags(const WpLineNode* n) {
  const WpTextChunk* c = n->ln_text;
  if (!c || c->ck_len < PB_MARK_SIZE || c->ck_text[0] != TK_MARK || c->ck_text[1] < PB_SIZE ||
      c->ck_text[2] != MK_HEADER)
    return 0;
  return memGetUShort(c->ck_text + 3 + PB_FLAGS);
}

// Of two page breaks that meet (a before b), the one that goes: a break of
// pagination, else one that does not start a section (the second when
// neither does); null when both start sections.
static WpLineNode* rfBreakToDrop(WpLineNode* a, WpLineNode* b) {
  if (!(a->ln_kind & LK_PAGE_ANY) || !(b->ln_kind & LK_PAGE_ANY)) return nullptr;
  if (a->ln_kind & LK_PAGE_SOFT) return a;
  if (b->ln_kind & LK_PAGE_SOFT) return b;
  const int sa = rfBreakFlags(a) & PB_F_SECTION, sb = rfBreakFlags(b) & PB_F_SECTION;
  if (sa && sb) return nullptr;
  return sb ? a : b;
}

static void rfBreakFree(WpLineNode* gone, WpLineNode* keep, int linked) {
  rfRepoint(gone, keep);
  std::erase(rfPlaced, gone);
  if (linked) wpNodeDelete(gone);
  else wpNodeFree(gone);
  --wpCtx.cx_spacingDelta;
}

// Two page breaks side by side in the set-aside list become one.
static void rfAsideTidy() {
  for (size_t i = 0; i + 1 < rf.aside.size();) {
    WpLineNode* drop = rfBreakToDrop(rf.aside[i], rf.aside[i + 1]);
    if (!drop) {
      ++i;
      continue;
    }
    const size_t at = drop == rf.aside[i] ? i : i + 1;
    rfBreakFree(drop, rf.aside[at == i ? i + 1 : i], 0);
    rf.aside.erase(rf.aside.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

// The page breaks and code lines that follow a paragraph's last line: two
// page breaks that meet there become one.
static WpLineNode* rfNextKept(WpLineNode* p) {
  p = p->ln_next;
  while ((p->ln_kind & LK_NEW) && !p->ln_text) p = p->ln_next;  // emptied by this pass, about to go
  return p;
}

static void rfTidyAfter(WpLineNode* last) {
  WpLineNode* p = rfNextKept(last);
  while (!(p->ln_kind & LK_HEAD) && rfSetAsideKind(p)) {
    WpLineNode* n = rfNextKept(p);
    if ((n->ln_kind & LK_HEAD) || !rfSetAsideKind(n)) break;
    WpLineNode* drop = rfBreakToDrop(p, n);
    if (!drop) {
      p = n;
      continue;
    }
    WpLineNode* keep = drop == p ? n : p;
    rfBreakFree(drop, keep, 1);
    p = keep;
  }
}

// Lines holding footnote references or paragraph numbers that moved across
// a page break restarting their numbers ask the driver to renumber.
static void rfRenumberCheck() {
  if (wpAutoPaginate) return;
  const WpDocRec* d = rf.doc;
  const int notes = rf.passedNotes && d->dc_pageWordB != 0;
  const int nums = rf.passedNums && (d->dc_optBits & WP_OPT_PARANUM);
  if (!notes && !nums) return;
  for (const WpLineNode* a : rf.aside)
    if ((a->ln_kind & LK_PAGE_ANY) && ((rfBreakFlags(a) & PB_F_SECTION) || (notes && d->dc_pageWordB == 1))) {
      wpCtx.cx_state |= RF_ST_RENUMBER;
      return;
    }
}

// Puts the set-aside lines back after the paragraph's last line (after the
// current line when that cannot be found), in their order.
static void rfAsideBack(WpLineNode* from) {
  if (rf.aside.empty()) return;
  WpLineNode* at = from;
  for (WpLineNode* p = from; !(p->ln_kind & LK_HEAD); p = p->ln_next) {
    if ((p->ln_kind & LK_NEW) || rfSetAsideKind(p)) continue;
    if (!wpIsTextLine(p)) break;
    at = p;
    if (p->ln_flags & LN_PARA_END) break;
  }
  if (!(at->ln_flags & LN_PARA_END)) at = rf.line;
  WpLineNode* last = at;
  if (at->ln_flags & LN_PARA_END)
    while (!(at->ln_next->ln_kind & LK_HEAD) && rfWasPlaced(at->ln_next)) at = at->ln_next;
  for (WpLineNode* a : rf.aside) {
    rfPlaced.push_back(a);
    wpNodeLinkAfter(at, a);
    at = a;
  }
  rf.aside.clear();
  rfTidyAfter(last);
}

void wpReformat(WpLineNode** pline) {
  WpEditCtx& cx = wpCtx;
  if ((cx.cx_state & WP_ST_HOLD) || cx.cx_abort || !pline || !*pline || !cx.cx_doc) return;
  WpLineNode* l = *pline;
  int savedHyph = cx.cx_hyphenate;
  const int hyphenBefore = l->ln_flags & LN_HAS_SOFTHYPHEN;
  rf.doc = cx.cx_doc;
  rf.line = l;
  rf.fmt = wpFmtGet(l->ln_fmt);
  rf.in.clear();
  rf.ip = 0;
  rf.aside.clear();
  rf.pulled.clear();
  rf.pulledCount = 0;
  rf.keepLine = nullptr;
  rf.committed = rf.word = rf.blanks = rf.lastBlanks = 0;
  rf.chars = rf.holdsWord = rf.joinNoBlank = rf.forced = 0;
  rf.gapsN = rf.gapsS = 0;
  rf.lastGapAt = -1;
  rf.szPending = 0;
  rf.breakOut = 0;
  rf.passedNotes = l->ln_flags & LN_HAS_NOTE;
  rf.passedNums = l->ln_kind & LK_PARANUM;
  rf.autoHyph = cx.cx_hyphenate;
  rf.align = rf.fmt ? rf.fmt->fm_align : 1;
  rf.para = (l->ln_flags & LN_PARA_END) ? P_END : P_RUN;
  rf.font = l->ln_font;
  rfLen = 0;
  if (l->ln_flags & LN_PARA_FIRST) rfPlaced.clear();

  const int table = (l->ln_kind & LK_TABLE) != 0;
  int tableSplit = 0;
  WpTextChunk** textAt = rfTextLink(l);
  const WpTextChunk* text = textAt ? *textAt : nullptr;
  const WpTextChunk* shown = table ? text : l->ln_text;
  int empty = !shown || (shown->ck_len <= 1 && !shown->ck_next);
  if ((l->ln_flags & LN_GRAPH) || (l->ln_kind & LK_SPACING) || !textAt || (table && !text) ||
      ((l->ln_flags & LN_PARA_END) && empty && rf.align != 2 && rf.align != 3) || !wpIsTextLine(l)) {
    l->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
    if (rfGraphRef(l) && !cx.cx_abort) wpGraphSettle(l);  // an empty line beside a graph still carries it on
    cx.cx_hyphenate = static_cast<int16_t>(savedHyph);
    return;
  }
  if (table) wpTblReformatBegin(l);
  // The next line's text is read when the paragraph pulls it up: it is
  // fetched while this line is scanned.
  if (const WpLineNode* n = l->ln_next) {
    __builtin_prefetch(n->ln_text);
    __builtin_prefetch(n->ln_next);
  }
  // Beside a graph the following lines of the same graph give up their
  // references while the text re-flows; they are attached again at the end.
  if (rfGraphRef(l)) {
    int number = 0, next = 0;
    if (wpGraphRef(l, &number, nullptr) && wpGraphRef(l->ln_next, &next, nullptr) && next == number &&
        !(l->ln_next->ln_flags & LN_GRAPH))
      wpGraphDetach(l->ln_next);
  }
  rfEdges();
  rf.left = l->ln_left;
  rf.right = l->ln_right;
  rf.avail = rf.right - rf.left;
  rf.blankW = rfWidth(' ');
  for (const WpTextChunk* c = text; c; c = c->ck_next) rf.in.insert(rf.in.end(), c->ck_text, c->ck_text + c->ck_len);

  // Scan word after word.
  int reason = W_END;
  while ((rf.para == P_RUN || rf.para == P_END) && !cx.cx_abort) {
    rfBeginWord();
    rfQuickWords();
    for (;;) {
      reason = rfScan();
      // A word broken across lines is joined while it may still fit; once it
      // is more than 80 blanks wide and does not fit, the line is full.
      const int longWord = rf.wordJoined && rf.word > 80 * rf.blankW &&
                           rf.committed + rf.word + rf.blanks >= rf.avail;
      if (reason == W_TEXTEND && rf.para == P_RUN && !cx.cx_abort && !longWord && rfPullUp()) continue;
      break;
    }
    if (reason == W_FORCED) break;
    if (!rf.word && !rf.blanks && rfLen == rf.breakOut && reason == W_TEXTEND) break;
    if (rf.committed + rf.word + rf.blanks >= rf.avail && (rf.word || rf.blanks)) {
      rf.para = P_FULL;
      break;
    }
    rfCommit();
    if (reason == W_TEXTEND) break;
  }

  // Break.
  if (reason == W_FORCED) {
    wpGapsToFiller();
    rf.committed += rf.word;
    rfPut1(TK_SOFT_END);
  } else if (rf.para == P_FULL) {
    int w = wpHyphenate();
    if (w < 0) {
      // the word fits without its blanks: it stays, and the blanks that
      // follow it end this line rather than start the next
      rf.committed += rf.word;
      rf.lastBlanks = 0;
      for (; rf.ip < rf.in.size(); ++rf.ip) {
        const int c = rf.in[rf.ip];
        const int tabAsBlank = (c == TK_TAB || c == TK_INDENTTAB) && (rf.align == 2 || rf.align == 3);
        if (c == TK_BLANK || tabAsBlank) {
          rfPut1(TK_BLANK);
        } else if (c == TK_EOL || c == TK_EOD) {
          // the line end after them is this line's too (a 238 as one more blank)
          rfPut1(c == TK_EOL ? TK_BLANK : c);
          ++rf.ip;
          break;
        } else if (c != TK_JUSTBLANK && c != TK_FILL) {
          break;
        }
      }
    } else if (w > 0) {
      rf.committed += w;
    } else {
      rfToBreakPoint();
      rf.committed -= rf.lastBlanks;
      if (rf.align == 0 && rf.lastGapAt >= 0) {
        rfFill(rf.lastGapAt, 4);
        rf.lastGapAt = -1;
      }
    }
  }
  if (cx.cx_abort) goto finish;

  {
    // Split: what follows the break belongs to the next line.
    size_t restAt = rf.ip;
    int restHasText = 0;
    for (size_t p = restAt; p < rf.in.size(); p += static_cast<size_t>(wpCodeLen(&rf.in[p])))
      if (rf.in[p] != TK_FILL) {
        restHasText = 1;
        break;
      }
    WpLineNode* next = nullptr;
    WpTextChunk** nextAt = nullptr;
    WpTextChunk* restChunk = nullptr;
    // The next line keeps its layout when the rest is its own text as it
    // stood, in the font it started with, and nothing was set aside.
    WpLineNode* kept = nullptr;
    if (restHasText && rf.keepLine && rf.pulledCount == 1 && rf.aside.empty() && rfPlaced.empty() &&
        rf.font == rf.keepFont && !wpIndentPos) {
      size_t at = restAt;
      const WpTextChunk* c = rf.keepText;
      for (; c && at + static_cast<size_t>(c->ck_len) <= rf.in.size(); c = c->ck_next) {
        if (std::memcmp(rf.in.data() + at, c->ck_text, static_cast<size_t>(c->ck_len)) != 0) break;
        at += static_cast<size_t>(c->ck_len);
      }
      if (!c && at == rf.in.size()) kept = rf.keepLine;
    }
    if (restHasText) {
      restChunk = wpChunkNewCopy(rf.in.data() + restAt, static_cast<int>(rf.in.size() - restAt));
      if (!restChunk) goto finish;
      next = rfSplitTarget();
      nextAt = next ? rfTextLink(next) : nullptr;
      if (!nextAt) {
        if (next && table) wpTblSplitUndo(next, restChunk);
        else wpBlockFree(restChunk);
        goto finish;
      }
    }
    // A full line whose text all stayed: lines that are not text before the
    // paragraph's next line still move after the paragraph.
    if (!restHasText && !(l->ln_flags & LN_PARA_END)) rfNextParaLine();
    int paraLast = !restHasText && (l->ln_flags & LN_PARA_END);
    // Gap counts of the codes still in the buffer.
    int s = 0, g = 0;
    for (int i = rfNextCode(rfBuf, 0, rfLen); rf.align == 0 && i < rfLen;
         i = rfNextCode(rfBuf, i + wpCodeLen(rfBuf + i), rfLen))
      if (rfBuf[i] == TK_CODE) {
        if (rfBuf[i + 1] == GAP_SENTENCE) ++s;
        else if (rfBuf[i + 1] == GAP_NORMAL) ++g;
      }
    if (rf.align == 0 && paraLast) wpGapsToFiller();
    else wpJustify(s, g);
    wpLineEndCodes(paraLast);
    if (cx.cx_abort || !wpLineWrite(l->ln_flags & LN_PARA_FIRST)) {
      if (next && table) wpTblSplitUndo(next, restChunk);
      else if (restChunk) wpBlockFree(restChunk);
      goto finish;
    }
    tableSplit = next != nullptr;
    // With a limit of hyphenated lines in a row, whether the lines below may
    // end in a hyphen depends on this one: it must neither hold a hyphen now
    // nor have held one.
    if (kept && savedHyph && rf.doc->dc_lingWordB > 0 && (hyphenBefore || (l->ln_flags & LN_HAS_SOFTHYPHEN)))
      kept = nullptr;
    if (next) {
      restChunk->ck_next = *nextAt;  // after a cell line's header or a graph reference
      *nextAt = restChunk;
      if (next == kept) {
        // no text moved: the line stands as its last re-flow left it
        next->ln_flags = rf.keepFlags;
        next->ln_kind = rf.keepKind;
      } else {
        next->ln_flags |=
            static_cast<uint16_t>((l->ln_flags & LN_PARA_END) | LN_REFORMAT | (l->ln_flags & LN_HAS_NOTE));
        next->ln_kind |= l->ln_kind & LK_PARANUM;
        next->ln_kind &= static_cast<uint16_t>(~LK_NEW);
        next->ln_font = static_cast<uint8_t>(rf.font);
        next->ln_flags &= static_cast<uint16_t>(~LN_PARA_FIRST);
      }
      l->ln_flags &= static_cast<uint16_t>(~LN_PARA_END);
    }
    if (rf.pulledCount) cx.cx_state |= RF_ST_REPAINT_DOWN;
    if (rfGraphRef(l) || wpGraphDetached()) wpGraphAttach(l);
    rfRenumberCheck();
    rfAsideTidy();
    rfAsideBack(next ? next : l);
    if (l->ln_flags & LN_PARA_END) rfTidyAfter(l);
  }

finish:
  // References detached for a re-flow that stopped are placed or freed.
  if (wpGraphDetached()) wpGraphAttach(l);
  // Lines emptied by pulling up are gone; whatever named them names this line.
  for (WpLineNode* p : rf.pulled) {
    rfRepoint(p, l);
    if (p->ln_text) continue;  // cannot happen: pulled lines gave their chunks
    wpNodeUnlinkFree(p);
  }
  rf.pulled.clear();
  if (table) wpTblLineDone(l, tableSplit);
  if (cx.cx_abort) {
    // Nothing set aside is lost: the lines go back after the current line.
    WpLineNode* at = l;
    for (WpLineNode* a : rf.aside) {
      wpNodeLinkAfter(at, a);
      at = a;
    }
    rf.aside.clear();
    l->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
    msgError(WP_MSG_REFORMAT_STOPPED);
  }
  if (l->ln_flags & LN_PARA_END) rfPlaced.clear();
  cx.cx_hyphenate = static_cast<int16_t>(savedHyph);
  *pline = l;
}

// ---- lines and paragraphs ------------------------------------------------------------------

void wpParaFlag(WpLineNode* line) {
  // a cell's paragraph runs down its column
  for (WpLineNode* p = line; p && !(p->ln_kind & LK_HEAD);
       p = (p->ln_kind & LK_TABLE) ? wpTblCellNextText(p) : p->ln_next) {
    p->ln_flags |= LN_REFORMAT;
    if (p->ln_flags & LN_PARA_END) break;
  }
}

void wpReformatFrom(WpLineNode* line) {
  WpEditCtx& cx = wpCtx;
  if (!line || (cx.cx_state & WP_ST_HOLD)) return;
  for (WpLineNode* p = line; p && !(p->ln_kind & LK_HEAD) && !cx.cx_abort;) {
    if (!(p->ln_flags & LN_REFORMAT)) break;
    if (p->ln_flags & LN_HAS_INDENTTAB) wpParaFlag(p);
    wpReformat(&p);
    WpLineNode* next = (p->ln_kind & LK_TABLE) ? wpTblCellNextText(p) : p->ln_next;  // a cell's text runs down its column
    if (p->ln_flags & LN_PARA_END) {
      if (!next || !(next->ln_flags & LN_REFORMAT)) break;
      wpIndentPos = 0;
    }
    p = next;
    while (p && !(p->ln_kind & LK_HEAD) && !wpIsTextLine(p)) {
      p->ln_flags &= static_cast<uint16_t>(~LN_REFORMAT);
      p = p->ln_next;
    }
  }
}

WpLineNode* wpLineNewEmpty(WpLineNode* line, int hard) {
  if (wpCtx.cx_abort) return nullptr;
  WpLineNode* n = wpNodeNewAfter(line);
  if (!n) return nullptr;
  WpTextChunk* c = wpChunkNew(1);
  if (!c) {
    wpNodeDelete(n);
    return nullptr;
  }
  n->ln_text = c;
  n->ln_flags = LN_PARA_FIRST | LN_PARA_END;
  n->ln_kind = 0;
  n->ln_left = line->ln_left;
  n->ln_right = line->ln_right;
  n->ln_fmt = line->ln_fmt;
  n->ln_font = 0;
  if (hard) {
    c->ck_text[0] = TK_EOL;
    return n;
  }
  c->ck_text[0] = TK_EOD;
  for (WpTextChunk* k = line->ln_text; k; k = k->ck_next)
    for (int i = 0; i < k->ck_len; i += wpCodeLen(k->ck_text + i))
      if (k->ck_text[i] == TK_EOD) {
        k->ck_text[i] = TK_EOL;
        line->ln_flags |= LN_PARA_END;
      }
  return n;
}
