// The spelling lexicon: its loader, the block lookup and the frequent-word
// table. The loader checks every size it reads against the buffer it reads
// into and every count of the language table against its section; a file
// that does not fit them is refused rather than trusted.
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "lingo/spell.h"

long lexBlockReads;

namespace {

PackCoding lexCoding;

int lexCompare(const uint8_t* a, int alen, const uint8_t* b, int blen) {
  const int n = alen < blen ? alen : blen;
  const int c = std::memcmp(a, b, static_cast<size_t>(n));
  if (c) return c;
  return alen - blen;
}

int lexReadSection(FileRec* f, long n, void* buf) {
  if (n == 0) return 1;
  return fileRead(n, buf, f) && fileCount == n;
}

// The length of frequent word k: words sit in the pool in index order.
int freqLength(const FrequentWords* fw, int k) {
  const int end = k + 1 < fw->count ? fw->offsets[k + 1] : fw->used;
  return end - fw->offsets[k];
}

int freqCompare(const uint8_t* word, int len, int k) {
  const FrequentWords* fw = lingState.freq;
  return lexCompare(word, len, lingState.ver->freqPool + fw->offsets[k], freqLength(fw, k));
}

// The correction engine's sections: counts within their sections, every
// text length within its field, the ending rules of each result code within
// their table.
bool lexCorrTablesFit(const uint8_t* lt) {
  const int pairs = memGetShort(lt + 6), skeletons = memGetShort(lt + 10), spellings = memGetShort(lt + 10262);
  const int repl = memGetShort(lt + 10256);
  if (pairs < 0 || pairs > (8725 - 7878) / 11 || skeletons < 0 || skeletons > (9118 - 8725) / 11 || spellings < 0 ||
      spellings > (9518 - 9118) / 8 || repl < 0 || repl > 10)
    return false;
  for (int i = 0; i < pairs; ++i)
    if (lt[7878 + 11 * i + 9] > 4 || lt[7878 + 11 * i + 10] > 4) return false;
  for (int i = 0; i < skeletons; ++i)
    if (lt[8725 + 11 * i + 9] > 4 || lt[8725 + 11 * i + 10] > 5) return false;
  for (int i = 0; i < repl; ++i)
    if (memGetShort(lt + 7724 + 8 * i) < 0 || memGetShort(lt + 7724 + 8 * i) > 6 ||
        memGetShort(lt + 7804 + 8 * i) < 0 || memGetShort(lt + 7804 + 8 * i) > 6)
      return false;
  for (int r = 10143; r < 10223; ++r)
    if (lt[r] > (7718 - 7078) / 4) return false;
  for (int i = 0; i < (7718 - 7078) / 4; ++i) {
    const int k = memGetShort(lt + 7078 + 4 * i);
    if (k < 0 || k >= (6918 - 6624) / 14) return false;
  }
  return true;
}

// Language 7's stem-change records: each replacement within its text area
// and no longer than a stem change takes; language 5's elision letters
// within the largest alphabet.
bool lexLetterRulesFit(const uint8_t* lt) {
  for (int i = 0; i < LT_STEM_RECORDS_MAX; ++i) {
    const uint8_t* r = lt + LT_STEM_RECORDS + 4 * i;
    if (r[2] > 10 || (r[2] > 0 && (r[1] < 1 || r[1] + r[2] > LT_STEM_REPL_ROOM + 1))) return false;
  }
  for (int i = 0; i < 7; ++i)
    if (lt[LT_ELISION + i] >= LEX_ALPHA_MAX) return false;
  return true;
}

// Sizes of the language table's counted sections.
bool lexLangTableFits(const uint8_t* lt) {
  return lexLetterRulesFit(lt) && memGetShort(lt + LT_TAIL_COUNT) >= 0 && memGetShort(lt + LT_TAIL_COUNT) <= (5324 - 4924) / 10 &&
         lt[LT_ACCENT_COUNT] <= 26 && lt[LT_PREFIX_COUNT] <= (4476 - 3996) / 10 &&
         memGetShort(lt + LT_SHIFT_COUNT) >= 0 && memGetShort(lt + LT_SHIFT_COUNT) <= (3908 - 3688) / 4 &&
         memGetShort(lt + LT_JOINT_COUNT) >= 0 && memGetShort(lt + LT_JOINT_COUNT) <= 3 && lexCorrTablesFit(lt) &&
         veEndingTablesFit(lt);
}

// The chain of the frequent words must run from word 0 to word 1 through
// stored words only, and the skip index must name stored words.
bool lexFreqFits(const FrequentWords* fw) {
  const int e = fw->count;
  for (int k = 0; k < e; ++k) {
    if (fw->links[k] >= e || fw->offsets[k] > fw->used) return false;
    if (k + 1 < e && fw->offsets[k + 1] < fw->offsets[k]) return false;
    if (freqLength(fw, k) >= VE_WORD_SIZE) return false;
  }
  int w = 0, steps = 0;
  while (w != 1) {
    if (++steps > e) return false;
    w = fw->links[w];
  }
  if (fw->lastSkip < fw->capacity || fw->lastSkip >= fw->linkCount) return false;
  for (int i = fw->capacity; i <= fw->lastSkip; ++i)
    if (fw->links[i] >= e) return false;
  return true;
}

}  // namespace

int lexSizeBlockArrays(int count) {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  if (v->blockKeys && v->blockNums && v->blockArrays >= count) return 0;
  if (!v->blockKeys && ls.spareKeys && ls.spareNums && ls.sizedBlocks >= count) {
    v->blockKeys = ls.spareKeys;
    v->blockNums = ls.spareNums;
    v->blockArrays = ls.sizedBlocks;
    ls.spareKeys = ls.spareNums = nullptr;
    return 0;
  }
  memFree(&v->blockKeys);
  memFree(&v->blockNums);
  v->blockArrays = 0;
  ls.sizedBlocks = 0;
  v->blockKeys = static_cast<uint16_t*>(memAllocZero(static_cast<size_t>(count) * 4));
  v->blockNums = static_cast<uint16_t*>(memAllocZero(static_cast<size_t>(count) * 2));
  if (!v->blockKeys || !v->blockNums) {
    memFree(&v->blockKeys);
    memFree(&v->blockNums);
    return 1;
  }
  v->blockArrays = count;
  ls.sizedBlocks = count;
  return 0;
}

int lexLoadResident(FileRec* f) {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  FrequentWords* fw = ls.freq;
  uint8_t h[LEX_HEADER_SIZE];
  if (!fileReadAt(0, LEX_HEADER_SIZE, h, f) || fileCount != LEX_HEADER_SIZE) return -12;
  const int a = memGetShort(h + 12), n = memGetShort(h + 14), blockSize = memGetShort(h + 46);
  const int suffixLen = memGetShort(h + 24), pairLen = memGetShort(h + 30);
  const int k = memGetShort(h + 36), s = memGetShort(h + 42), bpw = memGetShort(h + 48);
  const int f0 = memGetShort(h + 52), width = memGetShort(h + 40), maxWord = memGetShort(h + 44);
  const int maxUser = memGetShort(h + 32), userArea = memGetShort(h + 34);
  const int lastSkip = memGetShort(h + 62), e = memGetShort(h + 64), p = memGetShort(h + 66);
  const long resident = memGetLong(h + 20);
  // The header against the buffers the sections are read into.
  if (a < 2 || a > LEX_ALPHA_MAX || n < 2 || blockSize < 1 || blockSize > PACK_BLOCK_MAX || suffixLen < 0 ||
      suffixLen > LEX_SUFFIX_MAX || pairLen < 0 || pairLen > LEX_PAIR_MAX || pairLen % 2 || width != 6 ||
      f0 < 4 * a || f0 > 255 || f0 % 4 || maxWord < 2 || maxWord >= VE_WORD_SIZE || maxUser < 0 ||
      maxUser >= VE_WORD_SIZE || userArea < 0 || userArea > VE_USER_AREA_MAX || k < 2 || k > LEX_TAGS_MAX ||
      s < 1 || k + k / s > LEX_LINKS_MAX / 2 || bpw < 1 || static_cast<long>(k) * bpw > LEX_POOL_MAX ||
      resident < LEX_HEADER_SIZE)
    return -12;
  if (lexSizeBlockArrays(n)) return -1;
  v->alpha = static_cast<int16_t>(a);
  v->blocks = static_cast<int16_t>(n);
  v->blockSize = static_cast<int16_t>(blockSize);
  v->firstFinal = static_cast<int16_t>(f0);
  v->prefixWidth = static_cast<int16_t>(width);
  v->maxWord = static_cast<int16_t>(maxWord);
  v->maxUserWord = static_cast<int16_t>(maxUser);
  v->userArea = static_cast<int16_t>(userArea);
  v->freqBytes = static_cast<int16_t>(bpw);
  v->blockWindow = memGetShort(h + 54);
  v->capsThreshold = memGetShort(h + 60);
  v->extraBits = static_cast<int16_t>(h[8] & 0x0F);
  nstrncpy(v->corrText, reinterpret_cast<const char*>(h + 68), 9);
  nstrncpy(v->infoText, reinterpret_cast<const char*>(h + 154), 39);
  v->suffixLen = static_cast<int16_t>(suffixLen);
  v->pairLen = static_cast<int16_t>(pairLen);
  fw->capacity = static_cast<int16_t>(k);
  fw->linkCount = static_cast<int16_t>(k + k / s);
  fw->step = static_cast<int16_t>(s);
  fw->lastSkip = static_cast<int16_t>(lastSkip);

  if (!fileSeek(resident, f)) return -13;
  if (!lexReadSection(f, 2L * a * a, v->bigrams)) return -14;
  if (!lexReadSection(f, 4L * n, v->blockKeys)) return -15;
  if (!lexReadSection(f, 2L * n, v->blockNums)) return -16;
  if (!lexReadSection(f, suffixLen, v->suffixPool)) return -17;
  if (!lexReadSection(f, pairLen, v->pairs)) return -18;
  if (p < 1 || p >= k * bpw || e < 2 || e >= k) return -22;
  if (!lexReadSection(f, p, v->freqPool)) return -23;
  if (!lexReadSection(f, k, fw->tags)) return -24;
  if (!lexReadSection(f, 2L * k, fw->offsets)) return -25;
  if (!lexReadSection(f, 2L * fw->linkCount, fw->links)) return -26;
  if (!lexReadSection(f, LEX_LANG_TABLE_SIZE, ls.langTable)) return -27;
  fw->count = static_cast<int16_t>(e);
  fw->used = static_cast<int16_t>(p);
  // The numbers were read little-endian into 16-bit arrays: put them in
  // host order.
  for (int i = 0; i < a * a; ++i) v->bigrams[i] = memGetUShort(&v->bigrams[i]);
  for (int i = 0; i < 2 * n; ++i) v->blockKeys[i] = memGetUShort(&v->blockKeys[i]);
  for (int i = 0; i < n; ++i) v->blockNums[i] = memGetUShort(&v->blockNums[i]);
  for (int i = 0; i < k; ++i) fw->offsets[i] = memGetUShort(&fw->offsets[i]);
  for (int i = 0; i < fw->linkCount; ++i) fw->links[i] = memGetUShort(&fw->links[i]);
  if (!lexFreqFits(fw) || !lexLangTableFits(ls.langTable)) return -28;
  for (int i = 0; i < n; ++i)
    if (v->blockNums[i] >= 65535) return -28;
  // The suffix offsets go over the bigram entries of first code 0, which a
  // lookup never reads: entry 0 is 0, then one after each string's end.
  int strings = 0;
  v->bigrams[0] = 0;
  for (int i = 0; i < suffixLen; ++i) {
    if (v->suffixPool[i]) continue;
    if (strings + 1 >= a) return -28;
    v->bigrams[++strings] = static_cast<uint16_t>(i + 1);
  }
  v->suffixCount = static_cast<int16_t>(strings);
  // The entry after the last bigram: the number that follows the last word.
  v->bigrams[a * a] = v->blockNums[n - 1];

  lexCoding = PackCoding{};
  lexCoding.alpha = v->alpha;
  lexCoding.prefixWidth = v->prefixWidth;
  lexCoding.firstFinal = v->firstFinal;
  lexCoding.pairs = v->pairs;
  lexCoding.pairLen = v->pairLen;
  lexCoding.suffixPool = v->suffixPool;
  lexCoding.suffixLen = v->suffixLen;
  lexCoding.suffixOffs = v->bigrams;
  lexCoding.suffixCount = v->suffixCount;
  lexCoding.extraBits = v->extraBits;
  lexCoding.blockSize = v->blockSize;
  ls.block->loaded = 0;
  ls.block->alpha = v->alpha;
  return 0;
}

int saScOpenLexicon() {
  LingState& ls = lingState;
  VerifierState* v = ls.ver;
  lexBlockReads = 0;
  if (!fileOpenSys(ls.baseName, &v->lexFile, LING_DICT_FOLDER, "=lex", FM_READ)) return -10;
  const int r = lexLoadResident(&v->lexFile);
  if (r) {
    fileClose(&v->lexFile);
    return r;
  }
  v->lexOpen = 1;
  return 0;
}

// ---- block lookup ----
namespace {

// The last block whose key is below the word's key (block 0 when none).
int lexBlockSearch(const uint8_t* word, int len) {
  const VerifierState* v = lingState.ver;
  const long a = v->alpha;
  long c[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6 && i < len; ++i) c[i] = word[i];
  const long key1 = c[0] * a * a + c[1] * a + c[2], key2 = c[3] * a * a + c[4] * a + c[5];
  auto below = [&](int b) {  // stored pair of block b below the word's pair
    const long s1 = v->blockKeys[2 * b], s2 = v->blockKeys[2 * b + 1];
    return s1 < key1 || (s1 == key1 && s2 < key2);
  };
  int lo = 0, hi = v->blocks - 1;
  while (lo < hi) {  // first block whose key is not below
    const int mid = (lo + hi) / 2;
    if (below(mid)) lo = mid + 1;
    else hi = mid;
  }
  int b = lo;
  while (b > 0 && !below(b)) --b;
  return b;
}

// Running numbers near the wrap are moved onto one scale: those near the top
// down by the distance to 65535 less the shift up, those near 0 up by it.
constexpr long kWrapUp = 30000, kWrapDown = 65535 - kWrapUp;

// A number after e on the circle of running numbers.
bool lexAfter(long value, long e) {
  const long d = value - e;
  return (d > 0 && d <= 15000) || (d < 0 && -d >= 15000);
}

// The range of the word's bigram in block b; for a newly loaded block also
// its key text and last bigram.
void lexRange(int b, int c0, int c1, bool fresh) {
  VerifierState* v = lingState.ver;
  ExpandedBlock* blk = lingState.block;
  const int a = v->alpha;
  const int idx = c0 * a + c1;
  long s = v->blockNums[b], e = static_cast<long>(v->blockNums[b + 1]) - 1;
  long g0 = v->bigrams[idx], g1 = v->bigrams[idx + 1];
  const bool blockCross = e < s, bigramCross = g1 < g0;
  if (blockCross) {
    s -= kWrapDown;
    e += kWrapUp;
  }
  if (bigramCross) {
    g0 -= kWrapDown;
    g1 += kWrapUp;
  }
  if (blockCross && !bigramCross) {
    const long d = g0 < s ? kWrapUp : -kWrapDown;
    g0 += d;
    g1 += d;
  } else if (bigramCross && !blockCross) {
    const long d = g0 < s ? -kWrapDown : kWrapUp;
    s += d;
    e += d;
  }
  const bool empty = g0 == g1;
  const long first = (g0 > s ? g0 : s) - s, last = (e < g1 - 1 ? e : g1 - 1) - s;
  blk->rangeFirst = static_cast<int16_t>(first < 0 ? 0 : (first > 32767 ? 32767 : first));
  blk->rangeLast = static_cast<int16_t>(last < -1 ? -1 : (last > 32767 ? 32767 : last));
  blk->state = static_cast<uint16_t>((blk->state & 0xFF00u) | (empty || first > last ? 1u : 0u));
  blk->group[0] = static_cast<uint8_t>(c0);
  blk->group[1] = static_cast<uint8_t>(c1);
  if (!fresh) return;
  // The key text: six codes of the block's key, cut at the first 0.
  const long k1 = v->blockKeys[2 * b], k2 = v->blockKeys[2 * b + 1];
  const long codes[6] = {k1 / (a * a) % a, k1 / a % a, k1 % a, k2 / (a * a) % a, k2 / a % a, k2 % a};
  int n = 0;
  while (n < 6 && codes[n]) {
    blk->first[n] = static_cast<uint8_t>(codes[n]);
    ++n;
  }
  blk->first[n] = 0;
  if (n < 2) {  // a key without its group bytes: no word of it can match
    blk->first[0] = blk->first[1] = static_cast<uint8_t>(a);
    blk->first[2] = 0;
  }
  // The last bigram: step on while the entries' numbers are not after e.
  const long eRaw = (static_cast<long>(v->blockNums[b + 1]) + 65534) % 65535;
  int i = idx;
  while (i < a * a && !lexAfter(v->bigrams[i], eRaw)) ++i;
  int lastIdx = i - 1;
  if (lastIdx < a) lastIdx = a;
  blk->last[0] = static_cast<uint8_t>(lastIdx / a);
  blk->last[1] = static_cast<uint8_t>(lastIdx % a);
  blk->last[2] = 0;
}

// Binary search of the word's rest (codes after the first two) in the range.
int lexBlockFind(const uint8_t* word, int len) {
  ExpandedBlock* blk = lingState.block;
  if (blk->state & 1) return -1;
  int lo = blk->rangeFirst, hi = blk->rangeLast;
  if (hi > blk->count - 1) hi = blk->count - 1;
  const uint8_t* rest = word + 2;
  const int restLen = len - 2;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int at = blk->offs[mid];
    const int elen = blk->offs[mid + 1] - at - 1;
    const int c = lexCompare(rest, restLen, blk->text + at, elen);
    if (c == 0) {
      blk->mask = blk->extra[mid];
      return blk->text[at + elen];
    }
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

}  // namespace

int veBlockSearch(const uint8_t* word, int len) { return lexBlockSearch(word, len); }

bool veAfter(long a, long b) { return (a > b && a - b < 15000) || (a < b && b - a > 15000); }

int coLoadBlock(const uint8_t* word, int n) {
  VerifierState* v = lingState.ver;
  ExpandedBlock* blk = lingState.block;
  blk->loaded = 0;
  if (n < 0 || n >= v->blocks - 1) return -1;
  blk->block = static_cast<uint16_t>(n);
  lexRange(n, word[0], word[1], true);
  ++lexBlockReads;
  if (!fileSeek(static_cast<long>(n + 1) * v->blockSize, &v->lexFile) ||
      !fileRead(v->blockSize, v->blockBuf, &v->lexFile) || fileCount != v->blockSize)
    return -1;
  const int r = saExpandBlock(&lexCoding, blk, v->blockBuf, word);
  if (r == PACK_DAMAGED) return -1;
  blk->loaded = 1;
  return r;
}

int veLexFind(uint8_t* word, int len) {
  VerifierState* v = lingState.ver;
  ExpandedBlock* blk = lingState.block;
  v->matchLength = 2;
  if (!v->lexOpen || len < 2 || len >= VE_WORD_SIZE - 1) return -1;
  const int c0 = word[0], c1 = word[1];
  if (c0 >= v->alpha || c1 >= v->alpha) return -1;
  // The expanded block holds every word from its first word to its last.
  if (blk->loaded && std::strcmp(reinterpret_cast<const char*>(blk->first), reinterpret_cast<const char*>(word)) <= 0 &&
      std::strcmp(reinterpret_cast<const char*>(word), reinterpret_cast<const char*>(blk->last)) <= 0) {
    lexRange(blk->block, c0, c1, false);
  } else {
    blk->loaded = 0;
    int b = lexBlockSearch(word, len);
    for (;;) {
      if (b >= v->blocks - 1) return -1;
      lexRange(b, c0, c1, true);
      ++lexBlockReads;
      if (!fileReadAt(static_cast<long>(b + 1) * v->blockSize, v->blockSize, v->blockBuf, &v->lexFile) ||
          fileCount != v->blockSize)
        return -1;
      const int r = saExpandBlock(&lexCoding, blk, v->blockBuf, word);
      if (r == PACK_DAMAGED) return -1;
      if (r == -1) break;
      ++b;
    }
    blk->loaded = 1;
    blk->block = static_cast<uint16_t>(b);
  }
  int tag = lexBlockFind(word, len);
  if (tag < 0 && v->following == 0) {
    word[len] = 3;
    word[len + 1] = 0;
    tag = lexBlockFind(word, len + 1);
    word[len] = 0;
  }
  if (tag >= 0) {
    v->matchLength = static_cast<int16_t>(len);
    blk->state = static_cast<uint16_t>((blk->state & 0xFFu) | ((len - 2) << 8));
  }
  return tag;
}

// ---- frequent words ----
int veFreqFind(const uint8_t* word, int len) {
  FrequentWords* fw = lingState.freq;
  // The last skip entry that sorts before the word (position K is word 0).
  int lo = fw->capacity, hi = fw->lastSkip;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (freqCompare(word, len, fw->links[mid]) > 0) lo = mid;
    else hi = mid - 1;
  }
  int cur = fw->links[lo];
  int next = fw->links[cur];
  for (int steps = 0; steps <= fw->count && freqCompare(word, len, next) > 0; ++steps) {
    cur = next;
    next = fw->links[cur];
  }
  if (freqCompare(word, len, next) == 0) return fw->tags[next];
  fw->before = static_cast<int16_t>(cur);
  fw->after = static_cast<int16_t>(next);
  return -1;
}

int veFreqAdd(const uint8_t* word, int len, int tag) {
  FrequentWords* fw = lingState.freq;
  VerifierState* v = lingState.ver;
  if (fw->count >= fw->capacity || fw->used + len >= fw->capacity * v->freqBytes) return -2;
  const int found = veFreqFind(word, len);
  if (found >= 0) return found;
  const int k = fw->count;
  std::memcpy(v->freqPool + fw->used, word, static_cast<size_t>(len));
  fw->offsets[k] = static_cast<uint16_t>(fw->used);
  fw->used = static_cast<int16_t>(fw->used + len);
  fw->links[k] = static_cast<uint16_t>(fw->after);
  fw->links[fw->before] = static_cast<uint16_t>(k);
  fw->tags[k] = static_cast<uint8_t>(tag);
  if ((fw->count - 1) % fw->step == 0) {
    // Rebuild the skip index: word 0, every S-th word of the chain, word 1.
    int pos = fw->capacity;
    fw->links[pos++] = 0;
    int w = fw->links[0], i = 1;
    while (w != 1 && pos < fw->linkCount - 1) {
      if (i % fw->step == 0) fw->links[pos++] = static_cast<uint16_t>(w);
      w = fw->links[w];
      ++i;
    }
    fw->links[pos] = 1;
    fw->lastSkip = static_cast<int16_t>(pos);
  }
  fw->count = static_cast<int16_t>(fw->count + 1);
  return -1;
}
