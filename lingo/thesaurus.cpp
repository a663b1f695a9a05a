// The thesaurus engine: the "=ths" file's tables, the headword search in its
// packed blocks, the meaning and reference areas, the lookup with its
// cross-references and display case, and the close keys of an absent word.
// Every number of the file is checked against the file and the buffers when
// it loads; reads past an area end the lookup with the Part's codes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lingo/cp850.h"
#include "lingo/spell.h"
#include "lingo/thes.h"

namespace {

// Turns a typed word into groups of related words, or into similar headwords when it is absent.
// The adapter converts the text, thLookup normalises and encodes it, a binary search over block
// keys picks a packed block, and the entry's position there leads to its meanings and then to
// reference numbers, which are expanded back into words. These steps share one ThState: curBlock
// says which block an entry position belongs to, and coding.tag describes the word expanded last,
// so both must be used before another search replaces them. saThInit has to come first, then
// saThOpen, and only then does saThLookup find anything. Its rows point into shared buffers that
// the next lookup overwrites.
int32_t h32(const uint8_t* h, int at) { return memGetLong(h + at); }
int h16(const uint8_t* h, int at) { return memGetShort(h + at); }

// Reads n bytes at pos; false unless all came.
bool readAt(ThState* ts, long pos, long n, void* buf) {
  // The fileCount test also catches a short read, which leaves part of the buffer unfilled.
  return fileSeek(pos, &ts->file) && fileRead(n, buf, &ts->file) && fileCount == n;
}

// The block's key as a number: two base-A numbers of three codes each.
uint32_t blockKey(const ThState* ts, int b) {
  return (static_cast<uint32_t>(ts->keys[2 * b]) << 16) | ts->keys[2 * b + 1];
}

// Builds the number that blockKey yields for a block, so the two compare directly. Missing codes
// count as 0, which sorts a short word before its longer forms. With alpha 30 the codes 1, 2, 3
// give 30 * (30 * 1 + 2) + 3 = 963 for the upper half. Alpha is at most 40, and 40 cubed is 64000,
// so three codes below alpha fit 16 bits.
uint32_t wordKey(const ThState* ts, const uint8_t* codes, int len) {
  int c[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6 && i < len; ++i) c[i] = codes[i];
  const uint32_t a = static_cast<uint32_t>(ts->alpha);
  const uint32_t k1 = a * (a * c[0] + c[1]) + c[2], k2 = a * (a * c[3] + c[4]) + c[5];
  return (k1 << 16) | (k2 & 0xFFFF);
}

// Returns the last block whose key is strictly below the word's, or 0 when there is none. Equal
// keys do not count, because the key covers six codes only and the word may still lie in the block
// before. With keys 100, 200, 200, 300 and k = 200 the result is block 0, and thFindWord walks
// forward from there.
int thBlockSearch(const ThState* ts, const uint8_t* codes, int len) {
  if (ts->blocks <= 0) return -1;
  const uint32_t k = wordKey(ts, codes, len);
  int lo = 0, hi = ts->blocks - 1, found = 0;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (blockKey(ts, mid) < k) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

// Makes block b current: its key text and its bytes.
bool thLoadBlock(ThState* ts, int b) {
  const int a = ts->alpha;
  const uint16_t k1 = ts->keys[2 * b], k2 = ts->keys[2 * b + 1];
  // Undoes the base-alpha packing: with alpha 30, 963 gives 963 / 900 = 1, 32 % 30 = 2 and 963 %
  // 30 = 3.
  const int c[6] = {k1 / (a * a), (k1 / a) % a, k1 % a, k2 / (a * a), (k2 / a) % a, k2 % a};
  int n = 0;
  // The key text ends at the first zero code. The upper bound matters for the leading code of each
  // half, which has no modulo and could reach alpha or more in a bad table.
  while (n < 6 && c[n] > 0 && c[n] < a) {
    ts->keyText[n] = static_cast<uint8_t>(c[n]);
    ++n;
  }
  ts->keyText[n] = 0;
  // Stays -1 until the bytes are there, so a failed read leaves no current block for thEntryDecode
  // to use.
  ts->curBlock = -1;
  // The key text is rebuilt on each call, but the file is read only when another block's bytes are
  // in the buffer. The loaded mark is cleared before the read because a failed one may leave the
  // buffer half overwritten.
  if (ts->loaded != b) {
    ts->loaded = -1;
    if (!readAt(ts, 256L + static_cast<long>(b) * ts->blockSize, ts->blockSize, ts->block)) return false;
    ts->loaded = b;
  }
  ts->curBlock = b;
  return true;
}

// Most-significant-bit-first reads from a buffer of n bytes.
struct ThBits {
  const uint8_t* p;
  long n, pos;  // pos in bits
  bool ok = true;
  // Returns the next g bits as a number. Running past the buffer clears ok for good and returns 0,
  // so callers can take several values and test ok once afterwards.
  unsigned take(int g) {
    unsigned v = 0;
    for (int i = 0; i < g; ++i, ++pos) {
      if ((pos >> 3) >= n) {
        ok = false;
        return 0;
      }
      v = (v << 1) | ((p[pos >> 3] >> (7 - (pos & 7))) & 1u);
    }
    return v;
  }
};

// One decoded entry. Either meanings is 1 to 16 and the first that many cat and words elements are
// set, or it is 0 and the two xref fields are set. The cat values are two bits wide, 0 to 3.
struct ThEntry {
  int meanings;       // 0: a cross-reference
  int cat[TH_GROUPS];
  int words[TH_GROUPS];
  long refIndex;      // the entry's first reference
  // Zero-based index of the one meaning to keep in the entry referred to.
  int xrefMeaning;
  long xrefWord;      // 0-based
};

// Decodes entry p of the current block: the number of meanings, 0 for a
// cross-reference, -1 or -2 when the meaning area cannot be positioned or read.
int thEntryDecode(ThState* ts, int p, ThEntry* e) {
  const int b = ts->curBlock;
  if (b < 0) return -1;
  const long s = static_cast<long>(ts->firstMeaning[b]);
  const int B = ts->itemBits;
  uint8_t buf[514] = {};
  // Meanings are counted in items of B bits, so the start can fall inside a byte: the whole bytes
  // go into the file position and the remainder into the bit reader's start.
  const long at = ts->meaningAt + s * B / 8;
  const long avail = std::min<long>(512, ts->meaningAt + ts->meaningLen - at);
  if (avail <= 0 || !fileSeek(at, &ts->file)) return -1;
  if (!fileRead(avail, buf, &ts->file) || fileCount != avail) return -2;
  ThBits bits{buf, avail, s * B % 8};
  long total = 0;
  const unsigned high = 1u << (B - 1);
  // Entries vary in length and have no index, so those before p are decoded just to get past them.
  // Their word counts are summed, since the references lie in the same order as the entries.
  for (int k = 0; k <= p; ++k) {
    const unsigned h = bits.take(B);
    // A set top bit marks an entry with meanings. With B = 8 the item 0x82 announces 2 + 1 = 3 of
    // them, and a following 0x45 means category 1 with 5 + 1 = 6 words.
    if (h & high) {
      const int n = static_cast<int>(h % 16) + 1;
      for (int i = 0; i < n; ++i) {
        const unsigned d = bits.take(B);
        const int cat = static_cast<int>(d >> (B - 2));
        const int words = static_cast<int>(d & ((1u << (B - 2)) - 1u)) + 1;
        if (k < p) {
          total += words;
        } else {
          e->cat[i] = cat;
          e->words[i] = words;
        }
      }
      if (k == p) e->meanings = n;
    } else {
      // A cross-reference holds its headword number in three more items, highest first: with B = 8
      // the items 1, 2, 3 give 65536 + 512 + 3 = 66051. It has no references of its own, so total
      // stays as it is.
      const long x = (static_cast<long>(bits.take(B)) << (2 * B)) | (static_cast<long>(bits.take(B)) << B) | bits.take(B);
      if (k == p) {
        e->meanings = 0;
        e->xrefMeaning = static_cast<int>(h % 16);
        e->xrefWord = x;
      }
    }
    if (!bits.ok) return -2;
  }
  e->refIndex = static_cast<long>(ts->firstRef[b]) + total;
  return e->meanings;
}

// The display case marker of a result word of tag tag.
int thDisplayCase(const ThState* ts, int tag, char mark) {
  if (ts->forms.casePattern == 2) return TH_CASE_UPPER;
  if (tag != ts->firstFinal) return tag - ts->firstFinal;
  if (ts->forms.casePattern == 1 || (ts->language == 7 && mark == 'N')) return -1;
  return 0;
}

// Appends a zero-terminated string; false when the buffer is full.
bool thAppend(char* out, int size, int* used, const char* s) {
  const int n = static_cast<int>(std::strlen(s));
  // The terminator counts too. On failure neither the buffer nor used changes, so the strings
  // already stored stay whole.
  if (*used + n + 1 > size) return false;
  std::memcpy(out + *used, s, static_cast<size_t>(n) + 1);
  *used += n + 1;
  return true;
}

}  // namespace

// Fills everything but the lang buffer's allocation, which must already exist. The limits are
// tested before any allocation or table read, because later code sizes buffers and shifts by these
// numbers. After an error some tables may already be allocated, and the caller releases them with
// thClose.
int saThOpenFile(ThState* ts) {
  uint8_t* h = ts->header;
  if (!readAt(ts, 0, TH_HEADER, h)) return -11;
  ts->alpha = h16(h, 12);
  ts->blocks = h16(h, 14);
  ts->meaningAt = h32(h, 16);
  ts->meaningLen = h32(h, 20);
  ts->refLen = h32(h, 24);
  ts->suffixLen = static_cast<int16_t>(h16(h, 28));
  ts->pairLen = static_cast<int16_t>(h16(h, 32));
  const int width = h16(h, 38);
  ts->blockSize = h16(h, 40);
  ts->firstFinal = h16(h, 44);
  ts->itemBits = h16(h, 48);
  ts->refBits = h16(h, 50);
  std::memcpy(ts->alphabet, h + 52, TH_ALPHABET_SIZE);
  ts->language = h16(h, 162);
  const long end = fileSeekEnd(&ts->file);
  const int N = ts->blocks;
  // The format's limits: widths, block size, alphabet, and every area inside the file.
  if (ts->alpha < 2 || ts->alpha > 40 || width != 6 || ts->itemBits < 3 || ts->itemBits > 8 || ts->refBits < 1 ||
      ts->refBits > 16 || ts->blockSize < 16 || ts->blockSize > PACK_BLOCK_MAX || N < 1 || N > 8000 ||
      ts->firstFinal < 4 * ts->alpha || ts->firstFinal > 255 || ts->firstFinal % 4 || ts->suffixLen < 0 ||
      ts->suffixLen > 600 || ts->pairLen < 0 || ts->pairLen > 128 || ts->meaningLen < 0 || ts->refLen < 0)
    return -12;
  // Each block has 14 bytes of tables: 4 of keys, 2 of first number, 4 of first meaning and 4 of
  // first reference. The suffixes, pairs and language table follow in that order.
  const long tables = static_cast<long>(N) * 14 + ts->suffixLen + ts->pairLen + TH_LANG_TABLE_SIZE;
  // The file runs header, blocks from 256, meanings, references, tables. The blocks must end
  // before the meanings start, and the tables must end within the file.
  if (ts->meaningAt < 256L + static_cast<long>(N) * ts->blockSize ||
      static_cast<long>(ts->meaningAt) + ts->meaningLen + ts->refLen + tables > end)
    return -13;
  ts->keys = static_cast<uint16_t*>(memAllocZero(static_cast<size_t>(N) * 4));
  ts->firstNum = static_cast<uint16_t*>(memAllocZero(static_cast<size_t>(N) * 2));
  ts->firstMeaning = static_cast<uint32_t*>(memAllocZero(static_cast<size_t>(N) * 4));
  ts->firstRef = static_cast<uint32_t*>(memAllocZero(static_cast<size_t>(N) * 4));
  ts->suffixPool = static_cast<uint8_t*>(memAllocZero(602));
  ts->suffixOffs = static_cast<uint16_t*>(memAllocZero(602 * 2));
  ts->pairs = static_cast<uint8_t*>(memAllocZero(130));
  if (!ts->keys || !ts->firstNum || !ts->firstMeaning || !ts->firstRef || !ts->suffixPool || !ts->suffixOffs ||
      !ts->pairs)
    return -14;
  std::vector<uint8_t> t(static_cast<size_t>(tables));
  if (!readAt(ts, static_cast<long>(ts->meaningAt) + ts->meaningLen + ts->refLen, tables, t.data())) return -15;
  const uint8_t* q = t.data();
  for (int b = 0; b < 2 * N; ++b) ts->keys[b] = memGetUShort(q + 2 * b);
  q += 4L * N;
  for (int b = 0; b < N; ++b) ts->firstNum[b] = memGetUShort(q + 2 * b);
  q += 2L * N;
  for (int b = 0; b < N; ++b) ts->firstMeaning[b] = memGetULong(q + 4 * b);
  q += 4L * N;
  for (int b = 0; b < N; ++b) ts->firstRef[b] = memGetULong(q + 4 * b);
  q += 4L * N;
  std::memcpy(ts->suffixPool, q, static_cast<size_t>(ts->suffixLen));
  q += ts->suffixLen;
  std::memcpy(ts->pairs, q, static_cast<size_t>(ts->pairLen));
  q += ts->pairLen;
  std::memcpy(ts->lang, q, TH_LANG_TABLE_SIZE);
  // Block tables that run back, or meaning and reference indexes past their areas.
  for (int b = 0; b < N; ++b) {
    // The binary searches by headword number rely on firstNum not decreasing. Equal neighbours are
    // accepted.
    if (b && (ts->firstNum[b] < ts->firstNum[b - 1] || ts->firstMeaning[b] < ts->firstMeaning[b - 1] ||
              ts->firstRef[b] < ts->firstRef[b - 1]))
      return -16;
    if (static_cast<long>(ts->firstMeaning[b]) * ts->itemBits > 8L * ts->meaningLen + 8 ||
        static_cast<long>(ts->firstRef[b]) * ts->refBits > 8L * ts->refLen + 16)
      return -16;
  }
  ts->suffixCount = 0;
  // A suffix starts at the pool's beginning and after each zero byte: for the bytes a, b, 0, c, 0
  // the offsets are 0 and 3.
  for (int i = 0; i < ts->suffixLen && ts->suffixCount < 600; ++i)
    if (i == 0 || ts->suffixPool[i - 1] == 0) ts->suffixOffs[ts->suffixCount++] = static_cast<uint16_t>(i);
  PackCoding& c = ts->coding;
  c = PackCoding{};
  c.alpha = static_cast<int16_t>(ts->alpha);
  c.prefixWidth = 6;
  c.firstFinal = static_cast<int16_t>(ts->firstFinal);
  c.pairs = ts->pairs;
  c.pairLen = ts->pairLen;
  c.suffixPool = ts->suffixPool;
  c.suffixLen = ts->suffixLen;
  c.suffixOffs = ts->suffixOffs;
  c.suffixCount = ts->suffixCount;
  c.blockSize = static_cast<int16_t>(ts->blockSize);
  // The coding points at this state's own word and key buffers, and forms at its alphabet, so a
  // ThState must not be copied or moved once it is loaded.
  c.word = ts->word;
  c.key = ts->keyText;
  ts->forms = ThForms{ts->alphabet, ts->lang, ts->language, 0};
  ts->curBlock = -1;
  ts->loaded = -1;
  return 0;
}

// Releases the tables that saThOpenFile allocates. The lang buffer stays for the next file and
// goes in saThTerm, and closing the file is left to the caller.
void thClose(ThState* ts) {
  memFree(&ts->keys);
  memFree(&ts->firstNum);
  memFree(&ts->firstMeaning);
  memFree(&ts->firstRef);
  memFree(&ts->suffixPool);
  memFree(&ts->suffixOffs);
  memFree(&ts->pairs);
  ts->curBlock = -1;
  ts->loaded = -1;
}

// Returns the word's position within its block, or -1, and leaves that block current and the
// word's tag in coding. Result -10 from the expansion is the one that moves the search on to the
// following block; other negative results end it.
int thFindWord(ThState* ts, const uint8_t* codes, int len) {
  int b = thBlockSearch(ts, codes, len);
  if (b < 0) return -1;
  uint8_t target[PACK_WORD_MAX];
  for (int guard = 0; guard < ts->blocks; ++guard) {
    // The last block is not searched, so reaching it means the word is absent.
    if (b >= ts->blocks - 1) return -1;
    if (!thLoadBlock(ts, b)) return -1;
    const int n = std::min(len, PACK_WORD_MAX - 1);
    // Filled again for each block, so nothing an earlier expansion did to the target carries over.
    // Longer words are cut to the buffer.
    std::memcpy(target, codes, static_cast<size_t>(n));
    target[n] = 0;
    const int r = saExpandFind(&ts->coding, ts->block, target, -1);
    if (r >= 0) return r;
    if (r != -10) return -1;
    ++b;
  }
  return -1;
}

// Expands headword n, counted from 1, into out, which needs PACK_WORD_MAX bytes. With first
// numbers 1, 201, 450 and n = 300 it picks the second block and stops at entry 300 - 201 = 99. It
// also changes the current block and coding.tag.
int thWordByNumber(ThState* ts, uint8_t* out, int n) {
  int b = -1;
  for (int lo = 0, hi = ts->blocks - 1; lo <= hi;) {
    const int mid = (lo + hi) / 2;
    if (ts->firstNum[mid] <= n) {
      b = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (b < 0 || !thLoadBlock(ts, b)) return -1;
  uint8_t target[PACK_WORD_MAX] = {1, 0};
  const int stop = n - ts->firstNum[b];
  if (saExpandFind(&ts->coding, ts->block, target, stop) != stop) return -1;
  std::strcpy(reinterpret_cast<char*>(out), reinterpret_cast<const char*>(ts->word));
  return 0;
}

// Finds the block and position of headword x, counted from 0, without expanding anything: with
// first numbers 1, 201, 450, x = 299 gives position 299 - 200 = 99. It sets curBlock but does not
// load the bytes, which is enough for thEntryDecode.
int thLocateNumber(ThState* ts, int x) {
  int b = -1;
  for (int lo = 0, hi = ts->blocks - 1; lo <= hi;) {
    const int mid = (lo + hi) / 2;
    if (ts->firstNum[mid] - 1 <= x) {
      b = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (b < 0 || b >= ts->blocks - 1) return -1;
  ts->curBlock = b;
  return x - (ts->firstNum[b] - 1);
}

// Tries each language rule on the coded word and keeps results that are real headwords, at most
// 16. A rule is 16 bytes: up to 8 codes to match, up to 6 to put in their place, the kind in byte
// 14 and the doubling flag in byte 15. Returns the number of strings added.
int thCloseKeys(ThState* ts, const uint8_t* coded, char* out, int size, int* used) {
  const int rules = std::clamp<int>(h16(ts->lang, TL_RULE_COUNT), 0, (TL_SEARCH_COUNT - TL_RULES) / 16);
  const int len = static_cast<int>(strnlen(reinterpret_cast<const char*>(coded), PACK_WORD_MAX - 1));
  const int start = *used;
  int count = 0;
  for (int k = 0; k < rules && count < 16; ++k) {
    const uint8_t* r = ts->lang + TL_RULES + 16 * k;
    const int pl = static_cast<int>(strnlen(reinterpret_cast<const char*>(r), 8));
    const int rl = static_cast<int>(strnlen(reinterpret_cast<const char*>(r + 8), 6));
    uint8_t cand[PACK_WORD_MAX + 8];
    int cl = 0;
    if (r[14] == 0) {  // an ending rule
      if (pl > len || std::memcmp(coded + len - pl, r, static_cast<size_t>(pl)) != 0) continue;
      cl = len - pl;
      std::memcpy(cand, coded, static_cast<size_t>(cl));
      // With the flag set, a doubled code left before the ending becomes single. Seven codes with
      // a three-code ending leave 4, or 3 if the last two are equal; a two-code replacement then
      // makes 6 or 5.
      if (r[15] == 1 && cl > 2 && cand[cl - 1] == cand[cl - 2]) --cl;
      std::memcpy(cand + cl, r + 8, static_cast<size_t>(rl));
      cl += rl;
      // Code 3 at the end is not kept, so a replacement of just that code only removes the ending.
      // For beginnings, a replacement starting with it adds nothing.
      if (cl > 0 && cand[cl - 1] == 3) --cl;
    } else if (r[14] == 1) {  // a beginning rule
      if (pl > len || std::memcmp(coded, r, static_cast<size_t>(pl)) != 0) continue;
      if (rl && r[8] != 3) {
        std::memcpy(cand, r + 8, static_cast<size_t>(rl));
        cl = rl;
      }
      std::memcpy(cand + cl, coded + pl, static_cast<size_t>(len - pl));
      cl += len - pl;
    } else {
      continue;
    }
    if (cl <= 0 || cl >= PACK_WORD_MAX - 1) continue;
    cand[cl] = 0;
    if (thFindWord(ts, cand, cl) < 0) continue;
    // The tag comes from the search just made, so it has to be read before the next rule searches
    // again.
    const int tag = ts->coding.tag;
    int t;
    if (ts->forms.casePattern == 2) t = TH_CASE_UPPER;
    else if (tag != ts->firstFinal) t = tag - ts->firstFinal;
    else t = ts->forms.casePattern == 1 ? -1 : 0;
    char spelt[TH_WORD_MAX * 4];
    thSpell(&ts->forms, spelt, sizeof spelt, cand, t);
    bool dup = false;
    // Different rules can lead to the same word. Comparison starts at the first close key, leaving
    // out the heading that thLookup stored before.
    for (int at = start; at < *used; at += static_cast<int>(std::strlen(out + at)) + 1)
      if (std::strcmp(out + at, spelt) == 0) dup = true;
    if (dup) continue;
    if (!thAppend(out, size, used, spelt)) break;
    ++count;
  }
  return count;
}

// Returns the number of strings written to out, 0 when there is nothing to show, or a negative
// code. Each group's strings stand one after another, heading first, and counts includes the
// heading. xref needs PACK_WORD_MAX bytes and receives a word in code form.
int thLookup(ThState* ts, const char* word, char* out, int size, char* xref) {
  ts->groupCount = 0;
  ts->total = 0;
  xref[0] = 0;
  char q[TH_WORD_MAX * 2 + 2];
  std::snprintf(q, sizeof q, "%s", word);
  thNormalize(&ts->forms, q, sizeof q);
  // This is the heading that saThLookup drops from results, so it is not accepted as a query
  // either.
  if (std::strcmp(q, "ZZZ") == 0) return 0;
  char normal[sizeof q];
  // thEncode overwrites q, and the accent variants below need the word still in characters.
  std::strcpy(normal, q);
  int pos = -1;
  // The encoding runs first even when the pattern is bad, because thCloseKeys works on q
  // afterwards.
  if (thEncode(&ts->forms, q) == 0 && ts->forms.casePattern != TH_PATTERN_BAD)
    pos = thFindWord(ts, reinterpret_cast<const uint8_t*>(q), static_cast<int>(std::strlen(q)));
  if (pos < 0 && ts->forms.casePattern == 1 && (ts->language == 3 || ts->language == 4)) {
    // Each turn starts from the unaccented word again and puts in variant v. The variant number
    // turns 0 after the last one, which ends the loop.
    for (int v = 1; v && pos < 0;) {
      char w[sizeof q];
      std::strcpy(w, normal);
      const char before = w[1];
      const int next = thAccentVariant(w, sizeof w, v);
      // An unchanged word means that its first letter has no variants.
      if (w[1] == before && std::strlen(w) == std::strlen(normal)) break;
      if (thEncode(&ts->forms, w) != 0) return -2;
      pos = thFindWord(ts, reinterpret_cast<const uint8_t*>(w), static_cast<int>(std::strlen(w)));
      v = next;
    }
  }
  int used = 0;
  if (pos < 0) {
    if (!thAppend(out, size, &used, "close key(s)")) return 0;
    const int n = thCloseKeys(ts, reinterpret_cast<const uint8_t*>(q), out, size, &used);
    if (n <= 0) return 0;
    ts->groupCount = 1;
    ts->marks[1] = 'C';
    // The heading is counted with the close keys, as in a normal group.
    ts->counts[1] = n + 1;
    ts->total = n + 1;
    return ts->total;
  }
  ThEntry e{};
  if (thEntryDecode(ts, pos, &e) < 0) return 0;
  int keep = -1;  // after a cross-reference: the one meaning kept
  for (int chain = 0; e.meanings == 0; ++chain) {
    // Bounds the walk, so cross-references that lead round in a circle end with no result.
    if (chain >= TH_XREF_CHAIN) return 0;
    const int m = e.xrefMeaning;
    const int p = thLocateNumber(ts, static_cast<int>(e.xrefWord));
    if (p < 0) return -3;
    const int block = ts->curBlock;
    if (thWordByNumber(ts, reinterpret_cast<uint8_t*>(xref), static_cast<int>(e.xrefWord) + 1) < 0) return -3;
    // thWordByNumber sets the current block as well, and thEntryDecode reads position p against
    // curBlock, so the located block is put back.
    ts->curBlock = block;
    const int xrefTag = ts->coding.tag;
    (void)xrefTag;
    e = ThEntry{};
    if (thEntryDecode(ts, p, &e) < 0) return 0;
    // Each hop replaces the meaning to keep, so only the last cross-reference's choice counts.
    keep = m;
  }
  long first = e.refIndex;
  int refs = 0;
  if (keep >= 0) {
    if (keep >= e.meanings) return 0;
    // Skips the references of the meanings before the kept one: with 4, 6 and 3 words and keep =
    // 2, first moves on by 10 and refs is 3.
    for (int i = 0; i < keep; ++i) first += e.words[i];
    refs = e.words[keep];
    ts->groupCount = 1;
    ts->marks[1] = "ANVZ     "[e.cat[keep]];
    ts->counts[1] = refs;
  } else {
    ts->groupCount = e.meanings;
    for (int i = 0; i < e.meanings; ++i) {
      ts->marks[i + 1] = "ANVZ     "[e.cat[i]];
      ts->counts[i + 1] = e.words[i];
      refs += e.words[i];
    }
  }
  if (refs > 255) {
    ts->groupCount = 0;
    return 0;
  }
  // The references, R bits each from the first.
  const int R = ts->refBits;
  // With 12-bit references, reference 11 starts at bit 132, which is byte 16 and bit 4 of the
  // area.
  const long bitAt = first * R;
  const long at = ts->meaningAt + ts->meaningLen + bitAt / 8;
  // A reference takes at most 16 bits, and the extra byte covers a start inside a byte. The limit
  // of 255 references needs 511 bytes, which fits the buffer.
  const long want = std::min<long>(2L * refs + 1, 512);
  const long avail = std::min<long>(want, ts->meaningAt + ts->meaningLen + ts->refLen - at);
  uint8_t buf[516] = {};
  if (avail < 0 || !fileSeek(at, &ts->file)) return -4;
  if (avail > 0 && (!fileRead(avail, buf, &ts->file) || fileCount != avail)) return -5;
  ThBits bits{buf, std::max<long>(avail, 0), bitAt % 8};
  // The looked-up word in code form, for the cross-reference's replacement.
  bool replaced = keep < 0;
  int group = 1, inGroup = 0;
  for (int i = 0; i < refs; ++i) {
    const long n = bits.take(R);
    if (!bits.ok) return -5;
    // Moves to the next group once the current one has all its words, so that the mark passed to
    // thDisplayCase is the right one.
    while (group < ts->groupCount && inGroup >= ts->counts[group]) {
      ++group;
      inGroup = 0;
    }
    ++inGroup;
    uint8_t w[PACK_WORD_MAX];
    if (thWordByNumber(ts, w, static_cast<int>(n) + 1) < 0) return 0;
    const int t = thDisplayCase(ts, ts->coding.tag, ts->marks[group]);
    const uint8_t* shown = w;
    // The meaning reached through a cross-reference can list the looked-up word itself. The first
    // such place shows the headword referred to instead, so the user is not offered the word just
    // typed.
    if (!replaced && std::strcmp(reinterpret_cast<const char*>(w), q) == 0) {
      shown = reinterpret_cast<const uint8_t*>(xref);
      replaced = true;
    }
    char spelt[TH_WORD_MAX * 4];
    thSpell(&ts->forms, spelt, sizeof spelt, shown, t);
    if (!thAppend(out, size, &used, spelt)) return 0;
  }
  ts->total = keep >= 0 ? ts->counts[1] : refs;
  return ts->total;
}

// ---- the adapter ----
namespace {

ThState* thS;
char* thResult;
ThRow* thRows;
char thOther[256];           // the text of the row that asks for another word
char thStop[8];              // the stop heading, lower case
uint8_t thXref[PACK_WORD_MAX];

// Changes A to Z only; accented letters stay as they are.
void thLower(char* s) {
  for (; *s; ++s)
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + 32);
}

}  // namespace

ThState* thState() { return thS; }

// Returns 1 when ready, also on a repeated call, and 0 when memory ran out, after releasing what
// it had obtained.
int saThInit() {
  LingState& ls = lingState;
  if (ls.thReady) return 1;
  thS = static_cast<ThState*>(memAllocZero(sizeof(ThState)));
  if (thS) thS->lang = static_cast<uint8_t*>(memAllocZero(TH_LANG_TABLE_SIZE));
  thResult = static_cast<char*>(memAllocZero(TH_RESULT_SIZE));
  thRows = static_cast<ThRow*>(memAllocZero(sizeof(ThRow) * TH_ROWS));
  if (!thS || !thS->lang || !thResult || !thRows) {
    if (thS) memFree(&thS->lang);
    memFree(&thS);
    memFree(&thResult);
    memFree(&thRows);
    return 0;
  }
  thS->file.handle = -1;
  thS->curBlock = -1;
  msgGetText(TH_MSG_OTHER, thOther, sizeof thOther);
  std::strcpy(thStop, "ZZZ");
  thLower(thStop);
  ls.thReady = 1;
  return 1;
}

void saThTerm() {
  LingState& ls = lingState;
  // Has to come before the releases, since closing still uses thS for the file and its tables.
  saThClose();
  if (thS) memFree(&thS->lang);
  memFree(&thS);
  memFree(&thResult);
  memFree(&thRows);
  ls.thLanguage = 0;
  ls.thReady = 0;
}

void saThClose() {
  LingState& ls = lingState;
  // A nonzero thLanguage means that a file is open and its tables are loaded. Otherwise there is
  // nothing to close, and thS is not touched.
  if (!ls.thLanguage) return;
  ls.thLanguage = 0;
  fileClose(&thS->file);
  thClose(thS);
  thS->open = 0;
}

// Opens the thesaurus of the current language, keeping one that is already open for it. Returns 0,
// or -24 before saThInit, -4 without a language, -5 when the file does not open and -6 when its
// contents are refused.
int saThOpen() {
  LingState& ls = lingState;
  if (!ls.thReady) return -24;
  if (!ls.language) return -4;
  if (ls.thLanguage == ls.language) return 0;
  saThClose();
  thS->language = ls.language;
  if (!fileOpenSys(ls.baseName, &thS->file, LING_DICT_FOLDER, "=ths", FM_READ)) return -5;
  if (saThOpenFile(thS)) {
    // thLanguage is still 0 here, so saThClose would do nothing and the cleanup is done directly.
    fileClose(&thS->file);
    thClose(thS);
    return -6;
  }
  thS->open = 1;
  ls.thLanguage = ls.language;
  return 0;
}

// Returns the rows, or null with the count at 0 or a negative code from thLookup. The rows and
// their strings stay valid until the next lookup or saThTerm. When every group has the stop
// heading, the count is 0 but the pointer is not null.
ThRow* saThLookup(const char* word, int16_t* count) {
  char w[TH_WORD_MAX * 2 + 2];
  std::snprintf(w, sizeof w, "%s", word);
  char cp[sizeof w];
  cp850FromAnsi(w, cp);
  const int r = lingState.thLanguage ? thLookup(thS, cp, thResult, TH_RESULT_SIZE, reinterpret_cast<char*>(thXref)) : 0;
  if (r < 1) {
    *count = static_cast<int16_t>(r);
    return nullptr;
  }
  // The strings back to the program's character set, byte for byte.
  for (int at = 0, n = 0; n < thS->total && at < TH_RESULT_SIZE; ++n) {
    char* s = thResult + at;
    const int len = static_cast<int>(strnlen(s, static_cast<size_t>(TH_RESULT_SIZE - at)));
    char back[TH_WORD_MAX * 8];
    if (len < static_cast<int>(sizeof back)) {
      cp850ToAnsi(s, back);
      // Overwrites the string in place without its terminator, which works because the conversion
      // keeps the length.
      std::memcpy(s, back, static_cast<size_t>(len));
    }
    at += len + 1;
  }
  int rows = 0;
  const char* p = thResult;
  auto next = [&]() {
    const char* s = p;
    p += std::strlen(p) + 1;
    return s;
  };
  for (int g = 1; g <= thS->groupCount; ++g) {
    const char* heading = next();
    const int words = thS->counts[g] - 1;
    char lower[TH_WORD_MAX * 4];
    std::snprintf(lower, sizeof lower, "%s", heading);
    thLower(lower);
    if (std::strcmp(lower, thStop) == 0) {
      // The dropped group's words still have to be stepped over, or the next group would begin at
      // the wrong string.
      for (int i = 0; i < words; ++i) next();
      continue;
    }
    // At most 16 groups come in and there are 17 rows, which leaves room for the closing row added
    // below.
    ThRow& row = thRows[rows++];
    row = ThRow{};
    if (std::strcmp(lower, "aakey") == 0) {
      row.heading = thOther;
      row.mark = 'X';
    } else {
      row.heading = heading;
      row.mark = thS->marks[g];
    }
    for (int i = 0; i < words; ++i) {
      const char* s = next();
      // Words beyond 16 are read but not stored. The row was cleared, so the extra element stays
      // null and ends the list.
      if (row.count < TH_ROW_WORDS) row.words[row.count++] = s;
    }
    // A heading without other words lists itself, so a row has at least one word to choose.
    if (row.count == 0) {
      row.words[0] = row.heading;
      row.count = 1;
    }
  }
  // Ends the table with the row that asks for another word, unless it already ends with that row
  // or with close keys. Comparing the heading by address is enough, as such rows point at thOther
  // itself.
  if (rows > 0 && thRows[rows - 1].mark != 'C' && thRows[rows - 1].heading != thOther && rows < TH_ROWS) {
    thRows[rows] = ThRow{};
    thRows[rows].heading = thOther;
    thRows[rows].mark = 'X';
    ++rows;
  }
  *count = static_cast<int16_t>(rows);
  return thRows;
}
