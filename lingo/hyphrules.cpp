// The rule hyphenator: user list and exception entries first, then affixes
// and compound parts from the rule image's tries, then a walk from vowel
// group to vowel group that splits each consonant cluster by the image's
// letter-pair weights and the hand-written rules of its rule kind.
// Every table read is bounded by the image (checked on load) or by the
// word buffer: damaged data can give odd points, never a read outside.
#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "core/conv.h"
#include "lingo/hyph.h"

namespace {

// A borrowed pointer: hySetState swaps it and nothing here frees the old state. The helpers below
// read through it without a null test; hyHyphenate makes that test for them once.
HyphState* hyS;  // the state the adapters loaded
// Scratch state of the word in work, shared by the passes instead of being handed around.
// hyHyphenate resets it on entry, so two words cannot be hyphenated at the same time.
HyphWork hyW;

// The offset is in bytes, so callers step 16-bit tables by 2 themselves.
int16_t img16(const HyphState* hs, int at) { return memGetShort(hs->image + at); }
int hyKind(const HyphState* hs) { return img16(hs, HI_KIND); }
int hyLang(const HyphState* hs) { return img16(hs, HI_LANGUAGE); }

}  // namespace

HyphState* hyState() { return hyS; }
void hySetState(HyphState* hs);
void hySetState(HyphState* hs) { hyS = hs; }

// Gives a letter's code and says through *vowel which numbering it belongs to. Vowels and
// consonants both count from 0, so a code means nothing without the flag.
int hyClassify(int ch, int* vowel) {
  const HyphState* hs = hyS;
  *vowel = 0;
  if (ch == ' ') return HY_SEPARATOR;
  const int cls = hs->image[HI_CLASSES + (ch & 0xFF)];
  if (cls == HY_SEPARATOR) return HY_SEPARATOR;
  // 0x7FFF fails the a < n test in hyPairWeights, which then falls back to its default weight.
  if (cls >= 128) return 0x7FFF;  // outside the class codes: a consonant without weights
  const int code = img16(hs, HI_CLASS_CODES + 2 * cls);
  if (code < 0) {
    *vowel = 1;
    // The image stores vowels as negative numbers, shifted by one so that code 0 has a sign too:
    // -1 gives 0, -3 gives 2.
    return -code - 1;
  }
  return code;
}

// Returns 0 or -19 and fills trieT, trieV and trieSize on the way. hyTrieWalk, the pair lookups
// and hyRestoreContext rely on these limits and do not repeat them, so an image has to pass here
// before a word is tried.
int hyCheckImage(HyphState* hs) {
  const int n = img16(hs, HI_CONSONANTS), s = img16(hs, HI_VOWELS);
  // Consonant pairs take two bytes each, vowel pairs one. The counts come from 16-bit fields, so
  // even 32767 * 32767 * 2 still fits an int.
  if (n < 0 || s < 0 || n * n * 2 > HI_PAIRS_END - HI_PAIRS || s * s > HI_VOWEL_PAIRS_END - HI_VOWEL_PAIRS) return -19;
  const int rc = img16(hs, HI_RESTORE_COUNT);
  if (rc < 0 || rc > 12) return -19;
  // Runs to rc inclusive because hyRestoreContext takes offset k + 1 as the end of list k.
  for (int k = 0; k <= rc; ++k) {
    const int o = img16(hs, HI_RESTORE_OFFS + 2 * k);
    if (o < 0 || HI_STRINGS + o > HY_IMAGE_SIZE) return -19;
  }
  // The tables: T and V of prefix, suffix, compound, cluster, ending. They
  // may lie anywhere after the offsets up to the image's end (an image
  // without restoration contexts has the string area free for them); every
  // node is read within its table's room.
  static const int order[5] = {HT_PREFIX, HT_SUFFIX, HT_COMPOUND, HT_CLUSTER, HT_ENDING};
  // Each table has eight bytes of offsets, first T, then V. The image's order differs from the HT_
  // numbering, so results go under k while the offsets are read by i. 64-bit sums keep a huge
  // offset from wrapping past the test.
  for (int i = 0; i < 5; ++i) {
    const int64_t t = memGetLong(hs->image + HI_TRIE_OFFS + 8 * i);
    const int64_t v = memGetLong(hs->image + HI_TRIE_OFFS + 8 * i + 4);
    const int k = order[i];
    if (t < 0 || v < 0 || HI_TRIE_BASE + t > HY_IMAGE_SIZE || HI_TRIE_BASE + v > HY_IMAGE_SIZE) return -19;
    hs->trieT[k] = static_cast<int32_t>(HI_TRIE_BASE + t);
    hs->trieV[k] = static_cast<int32_t>(HI_TRIE_BASE + v);
    // Room counted from whichever table starts later, so one index below trieSize is inside the
    // image for both T and V.
    hs->trieSize[k] = static_cast<int32_t>(HY_IMAGE_SIZE - std::max(hs->trieT[k], hs->trieV[k]));
    for (int l = 0; l < 30; ++l) {
      const int r = img16(hs, HI_ROOTS + 60 * k + 2 * l);
      // Negative roots pass on purpose: they mean that no entry starts with that letter, and
      // hyTrieWalk stops on them.
      if (r >= hs->trieSize[k]) return -19;
    }
  }
  const int max = img16(hs, HI_MAX_LENGTH);
  if (max < 0) return -19;
  return 0;
}

namespace {

// ---- the word and its letters ----
int W(int i) { return i >= 0 && i < hyW.len ? hyW.word[i] : 0; }
bool isVowelAt(int abs) {
  if (abs < 0 || abs >= hyW.len) return false;
  int v;
  const int c = hyClassify(hyW.word[abs], &v);
  return v && c != HY_SEPARATOR;
}
int codeAt(int abs, int* vowel) { return hyClassify(W(abs), vowel); }
// Not the opposite of isVowelAt: both are false for separators and outside the word.
bool isConsonantAt(int abs) {
  if (abs < 0 || abs >= hyW.len) return false;
  int v;
  const int c = hyClassify(hyW.word[abs], &v);
  return !v && c != HY_SEPARATOR;
}
// Bounded by the word, not by the current segment, so a match may run into a suffix that was
// already cut off.
bool textAt(int abs, const char* t) {
  const int n = static_cast<int>(std::strlen(t));
  if (abs < 0 || abs + n > hyW.len) return false;
  return std::memcmp(hyW.word + abs, t, static_cast<size_t>(n)) == 0;
}

// ---- points ----
int hyPointCount() { return hyW.points[0]; }

// Records a point after segment letter o (flags above the low byte kept);
// 1 when recorded.
int hyAddPoint(int32_t o) {
  HyphWork& w = hyW;
  const int lang = hyLang(hyS);
  // The offset is relative to segStart, the stored point absolute. A negative o such as -1 becomes
  // 255 here and is refused by the segment end test below as long as the segment has fewer than
  // 258 letters.
  const int p = o & 0xFF;
  const int32_t flags = o & ~0xFF;
  if ((lang == 3 || lang == 4) && p == 2 && (textAt(w.segStart, "con") || textAt(w.segStart, "cul"))) return 0;
  if (hyPointCount() >= HY_POINTS_MAX) return 0;
  // A break after the very first letter is refused only at the start of the word; a segment that
  // follows a prefix may have one.
  if (p < 1 && w.segStart < 1) return 0;
  // Leaves at least two letters after the break: with segLen 7 the last offset accepted is 4.
  if (p < 0 || p >= w.segLen - 2) return 0;
  // US English keeps three letters after a break ("woozi-ly", "hando-ver" are
  // no breaks of its patterns); a hyphen the word has is a break all the same.
  if (lang == 1 && !(flags & HYF_HYPHEN) && p > w.segLen - 4) return 0;
  if (!flags) {
    // An unflagged break may not leave just two consonants at the end, nor, by the next test, set
    // off two consonants at the start.
    if (p == w.segLen - 3 && isConsonantAt(w.segStart + w.segLen - 1) && isConsonantAt(w.segStart + w.segLen - 2))
      return 0;
    if (p == 1 && isConsonantAt(w.segStart) && isConsonantAt(w.segStart + 1)) return 0;
  }
  const int at = w.segStart + p;
  // Inside a stem from the exception file its mask has decided already. A break right at the
  // stem's end is accepted unless the mask put one a single letter earlier.
  if (w.stemEnd > 0) {
    if (at < w.stemEnd - 1) return 0;
    if (at == w.stemEnd - 1 && w.stemLast == at - 1) return 0;
  }
  if (!(flags & HYF_HYPHEN)) {
    // The hyphen carries its own flagged point, so an ordinary one directly before or after it
    // would only double it.
    if (W(at) == '-' || W(at + 1) == '-') return 0;
  }
  // points[0] is the count and entries start at 1, hence the increment first.
  w.points[++w.points[0]] = at | flags;
  return 1;
}

// ---- the user list ----
}  // namespace

namespace {

// Reads user-list page p into the page buffer; false when it cannot be had.
bool hyUserPage(HyphState* hs, int page) {
  // One page is cached between lookups. Callers ask for pages from 1 up, which leaves 0 free to
  // mean an empty buffer.
  if (hs->hudPageNo == page) return true;
  // Cleared before the read, so that a failed or short read cannot leave a half-filled buffer
  // labelled with the old page number.
  hs->hudPageNo = 0;
  if (!fileSeek(static_cast<long>(page) * HY_HUD_PAGE, &hs->hudFile)) return false;
  if (!fileRead(HY_HUD_PAGE, hs->hudPage, &hs->hudFile) || fileCount != HY_HUD_PAGE) return false;
  hs->hudPageNo = static_cast<int16_t>(page);
  return true;
}

}  // namespace

// Returns the word's break mask, or -1 when it is not listed, the list is not loaded or a page
// cannot be read. It leans on sorted order twice: for the index keys and for the words in a page.
int32_t hyUserListFind(HyphState* hs, const uint8_t* seg, int len) {
  if (!hs->hudStart || len <= 0) return -1;
  // Short words are padded with zeros, so "ab" sorts before any longer word that begins with it.
  uint8_t key[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && i < len; ++i) key[i] = seg[i];
  auto keyCmp = [&](int k) { return std::memcmp(hs->hudStart + 4 * k, key, 4); };
  // The first index key at or above the word's key; when it is above (or
  // there is none), the one before it (not below key 0). Pages whose keys
  // equal the word's (words sharing their first four letters) follow in order.
  int lo = 0, hi = 127;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (keyCmp(mid) < 0) lo = mid + 1;
    else hi = mid;
  }
  int k = lo;
  if (k > 126 || keyCmp(k) > 0) k = k > 0 ? k - 1 : 0;
  for (; k <= 126; ++k) {
    // Going on to another page makes sense only while its key is not above the word's.
    if (k > 0 && keyCmp(k) > 0) return -1;
    if (!hyUserPage(hs, k + 1)) return -1;
    const uint8_t* pg = hs->hudPage;
    // Page layout: byte 511 holds the entry count c, the c bytes before it the entry lengths, and
    // the entries are packed from byte 0. With c = 3 the lengths are bytes 508 to 510. An entry is
    // the word followed by a four-byte mask.
    const int c = pg[511];
    int at = 0;
    for (int i = 0; i < c; ++i) {
      const int el = pg[511 - c + i];
      if (el < 5 || at + el > 511 - c) return -1;  // lengths that run past the page end the lookup
      const int wl = el - 4;
      int cmp = std::memcmp(pg + at, seg, static_cast<size_t>(std::min(wl, len)));
      // Equal over the common length, so the shorter word sorts first; 0 now means the same word.
      if (cmp == 0) cmp = wl - len;
      if (cmp == 0) return nb_to_l(pg + at + wl);
      // Entries ascend, so the first one above the word proves that it is not listed.
      if (cmp > 0) return -1;
      at += el;
    }
  }
  return -1;
}

namespace {

// Bit i of the mask stands for a break after letter i of the run, so mask 4 with start 0 gives
// point 2. Points are written directly, without hyAddPoint's segment rules: a listed word is taken
// at its mask. Letters from 32 on have no bit and can give only hyphen points.
void hyApplyMask(int32_t mask, int start, int len) {
  const int kind = hyKind(hyS), lang = hyLang(hyS);
  for (int i = 0; i <= len - 2; ++i) {
    const int at = start + i;
    const bool bit = i < 32 && ((static_cast<uint32_t>(mask) >> i) & 1u);
    if (bit) {
      // Drops a listed break that would leave two letters ending in 'e' after a vowel: in "abate"
      // a bit for "aba-te" is ignored. The test against 0 is there because strchr would match its
      // terminator.
      if (kind == 25 && i == len - 3 && std::strchr("aeiouy", W(start + len - 3)) && W(start + len - 1) == 'e' &&
          W(start + len - 3) != 0)
        continue;
      int32_t p = at;
      if (lang == 7 && W(at) == 'c' && W(at + 1) == 'k') p |= HYF_CK;
      if (hyW.points[0] < HY_POINTS_MAX) hyW.points[++hyW.points[0]] = p;
    } else if (W(at) == '-') {
      if (hyW.points[0] < HY_POINTS_MAX) hyW.points[++hyW.points[0]] = at | HYF_HYPHEN;
    }
  }
}

// ---- tries ----
struct TrieHit {
  // For prefixes, suffixes, endings and compound parts, value is used as the length of the match,
  // while end holds packed break information whose meaning depends on the table.
  int value = 0, end = 0, pos = 0;
};

// Follows the trie from word letter i in direction dir (letters i.. of the
// whole word up to limit); true with the longest path that ends on a node
// with a value.
bool hyTrieWalk(int t, int i, int dir, int lo, int hi, TrieHit* hit) {
  const HyphState* hs = hyS;
  if (i < lo || i >= hi) return false;
  // Each table has 30 roots, one per first letter, 60 bytes in all.
  const int root = img16(hs, HI_ROOTS + 60 * t + 2 * hyTrieLetter(W(i)));
  if (root < 0) return false;
  const uint8_t* T = hs->image + hs->trieT[t];
  const uint8_t* V = hs->image + hs->trieV[t];
  const int size = hs->trieSize[t];
  int node = root, pos = i + dir;
  bool found = false;
  // Child links come from the data and could lead back to an earlier node. The word's bounds and
  // this step limit both end such a loop.
  for (int steps = 0; steps < 256; ++steps) {
    if (node < 0 || node >= size) break;
    // A node is a count c followed by c letters in T. At the same indexes V holds the child
    // offsets, and V[node] is the value of a match ending here, 0 for none. A letter of 0 marks
    // the end of an entry and its V byte is the end value.
    const int c = T[node];
    if (c == 255) {  // a tail node: the rest of the path as a string
      int k = node + 1, p = pos;
      bool ok = true;
      while (k < size && T[k]) {
        if (p < lo || p >= hi || W(p) != T[k]) {
          ok = false;
          break;
        }
        ++k;
        p += dir;
      }
      // A tail counts only when its whole string matched and its terminator was found inside the
      // table.
      if (ok && k < size && node + 1 < size && V[node]) {
        *hit = {V[node], V[node + 1], p};
        found = true;
      }
      break;
    }
    if (node + c >= size) break;
    int next = -1;
    for (int e = node + 1; e <= node + c; ++e) {
      if (T[e] == 0) {
        if (V[node]) {
          *hit = {V[node], V[e], pos};
          found = true;
        }
        break;
      }
      if (pos >= lo && pos < hi && T[e] == W(pos)) {
        // Remember the end this node offers before going on.
        if (T[node + c] == 0 && V[node]) {
          *hit = {V[node], V[node + c], pos};
          found = true;
        }
        // Offsets count from the root, not from the current node.
        next = root + V[e];
        break;
      }
    }
    if (next < 0) break;
    node = next;
    pos += dir;
  }
  return found;
}

// ---- pair weights ----
void hyPairWeights(HyphCluster* cl, int first, int m) {
  // Fills the cluster's table for m consonants from first on. Entry j is the gap between
  // consonants j and j + 1, so m letters have m - 1 gaps. A weight packs two numbers: 1203 is left
  // 12, right 3. Slots 15 to 28 keep them by gap, 1 to 14 are copies for sorting, and 29 to 42 the
  // gap numbers that travel with those copies.
  const HyphState* hs = hyS;
  const int n = img16(hs, HI_CONSONANTS);
  std::memset(cl->e, 0, sizeof cl->e);
  for (int j = 1; j <= m - 1 && j <= 7; ++j) {
    int v1, v2;
    const int a = codeAt(first + j - 1, &v1), b = codeAt(first + j, &v2);
    int v = 2000;  // no entry: left 20, right 0
    // The first letter picks the row, the second the column; vowels and codes outside the table
    // keep the default.
    if (!v1 && !v2 && a >= 0 && b >= 0 && a < n && b < n) v = img16(hs, HI_PAIRS + 2 * (a * n + b));
    if (v < 0) v = 0;
    cl->e[14 + j] = static_cast<int16_t>(v / 100);
    cl->e[21 + j] = static_cast<int16_t>(v % 100);
    cl->e[j] = cl->e[14 + j];
    cl->e[7 + j] = cl->e[21 + j];
    cl->e[28 + j] = static_cast<int16_t>(j);
    cl->e[35 + j] = static_cast<int16_t>(j);
  }
}

// Sorts the left and right weights upwards, each list apart, so the same index in both usually
// means different gaps. Needed only from three consonants on: a single pair is sorted already.
void hySortWeights(HyphCluster* cl, int m) {
  const int k = std::min(m - 1, 7);
  // Insertion sorts, stable: equal weights keep their position order.
  for (int base : {1, 8}) {
    const int posBase = base == 1 ? 29 : 36;
    for (int i = 1; i < k; ++i)
      for (int j = i; j > 0 && cl->e[base + j - 1] > cl->e[base + j]; --j) {
        std::swap(cl->e[base + j - 1], cl->e[base + j]);
        std::swap(cl->e[posBase + j - 1], cl->e[posBase + j]);
      }
  }
  // For each left entry, finds the sorted index of the gap before it and after it, or -1. Left
  // weights 9, 4, 7 sort to gaps 2, 3, 1; entry 0 (gap 2) then has before 2 and after 1.
  for (int i = 0; i < k; ++i) {
    const int pos = cl->e[29 + i];
    int before = -1, after = -1;
    for (int j = 0; j < k; ++j) {
      if (cl->e[29 + j] == pos - 1) before = j;
      if (cl->e[29 + j] == pos + 1) after = j;
    }
    cl->e[43 + i] = static_cast<int16_t>(before);
    cl->e[50 + i] = static_cast<int16_t>(after);
  }
}

// Sorted entries (index from 0).
int sLeft(const HyphCluster* cl, int i) { return cl->e[1 + i]; }
int sRight(const HyphCluster* cl, int i) { return cl->e[8 + i]; }
int sLeftPos(const HyphCluster* cl, int i) { return cl->e[29 + i]; }
int sRightPos(const HyphCluster* cl, int i) { return cl->e[36 + i]; }
// Looks up by gap, counted from 1, in the unsorted copy; gaps outside the table read as 0.
int leftAt(const HyphCluster* cl, int j) { return j >= 1 && j <= 7 ? cl->e[14 + j] : 0; }
int rightAt(const HyphCluster* cl, int j) { return j >= 1 && j <= 7 ? cl->e[21 + j] : 0; }

// Returns how many consonants stay with the left vowel: 0 moves the whole cluster to the right.
// The gap with the smallest left weight is the starting choice and the steps below shift it.
// Expects hyPairWeights to have run, and hySortWeights when m is above 2.
int hyChooseSplit(const HyphCluster* cl, int m) {
  const int kind = hyKind(hyS);
  const int k = std::min(m - 1, 7);
  int S = sLeftPos(cl, 0);
  int smallPos = S;
  // A left weight of 0 settles the split; hyVowelLoop applies the same test again after tries and
  // rules.
  if (sLeft(cl, 0) == 0) return S;
  if (m >= 4 && S == m - 1 && rightAt(cl, m - 1) >= 16) return m - 2;
  if (m > 2) {
    if (kind == 26) {
      // The right weights ascend, so this holds when at least smallPos of them are below 2.
      for (int i = k - 1; i >= 0 && i >= smallPos - 1; --i)
        if (sRight(cl, i) < 2) return smallPos;
    }
    int idx = k - 1;
    // Starts at the largest left weight and moves to the gap after it while that weight is above
    // 19 and the right weight of the same rank is below 3.
    for (int guard = 0; guard < 8 && idx >= 0 && sLeft(cl, idx) > 19 && sRight(cl, idx) < 3; ++guard) {
      const int a = cl->e[50 + idx];
      if (a < 0) break;
      S = sLeftPos(cl, a);
      idx = a;
    }
    int low = 0;
    // Moves the split to the furthest gap whose right weight is below 2. Two or more such gaps
    // decide it at once.
    for (int i = 0; i < k && sRight(cl, i) < 2; ++i) {
      S = std::max(S, sRightPos(cl, i));
      smallPos = std::max(smallPos, sRightPos(cl, i));
      ++low;
    }
    if (low >= 2) return S;
    if (sLeft(cl, 0) > 29 && cl->e[50] >= 0) S = sLeftPos(cl, cl->e[50]);
    if (kind == 25 || kind == 26)
      for (int i = k - 1; i >= 0 && sLeft(cl, i) > 29; --i) S = sLeftPos(cl, i) - 1;
    // Steps back from a gap with a high right and a low left weight; the guard ends the loop
    // should the choices go round in a circle.
    for (int guard = 0; guard < 8 && rightAt(cl, S) > 24 && leftAt(cl, S) < 10 && S - 1 > 0; ++guard)
      S = sRightPos(cl, S - 1) - 1;
    if (S < 0) S = 0;
  } else if (m == 2) {
    // With two consonants the split is between them unless a weight objects. The default 2000
    // gives left 20 and right 0 and keeps 1; a weight of 3100 gives left 31, so both go to the
    // right.
    if (sLeft(cl, 0) > 30 || sRight(cl, 0) > 20) S = 0;
  }
  return S;
}

// Adjusts the split of a cluster that stands right before a word ending. For kind 25 the result is
// either 1 or m, where m keeps all consonants on the left and lets the ending stand alone.
int hyEndSplit(const HyphCluster* cl, int m, int S) {
  const int kind = hyKind(hyS), lang = hyLang(hyS);
  const int k = std::min(m - 1, 7);
  if (kind == 25) return (m > 1 && sLeft(cl, 0) < 4) ? 1 : m;
  if (m < 2 && lang != 10) return S;
  if (m == 2 && sLeft(cl, 0) > 25 && !(lang == 7 && sLeft(cl, 0) == 31)) return S;
  // When the largest left weight is above 19, the split moves to the gap behind it, unless the
  // smallest left weight and an early right gap speak for the old choice.
  if (m > 3 && k >= 1 && sLeft(cl, k - 1) > 19) {
    const int a = cl->e[50 + k - 1];
    if (a >= 0 && !(sLeft(cl, 0) < 5 && sRightPos(cl, 0) < 3)) return sLeftPos(cl, a);
  }
  return S;
}

// ---- boundary check ----
int hyBoundaryOk(int pos, int dir) {
  // Tests whether an affix may meet the rest of the word at pos. The run of consonants starting
  // next to pos in direction dir is weighed, and a smallest weight below 2 refuses the boundary.
  // For a suffix starting at 5, dir -1 looks at letters 4, 3 and so on back to a vowel.
  HyphWork& w = hyW;
  const int segEnd = w.segStart + w.segLen;
  int p = pos + dir, n = 0, first = p;
  while (p >= w.segStart && p < segEnd && !isVowelAt(p)) {
    ++n;
    p += dir;
  }
  // Going right, a rest without a vowel cannot stand as a part of its own.
  if (dir > 0 && p >= segEnd) return 0;
  if (n <= 1) return 2;
  const int start = dir > 0 ? first : p + 1;
  // The run begins with letters marked as a compound part, which have no weights worth reading.
  if (W(start) == '{') return 2;
  HyphCluster cl;
  const int m = std::min(n, 7);
  hyPairWeights(&cl, start, m);
  if (m > 2) hySortWeights(&cl, m);
  if (dir > 0) return sRight(&cl, 0) < 2 ? 0 : 2;
  return sLeft(&cl, 0) < 2 ? 0 : 2;
}

// ---- consonant restoration ----
int hyRestoreContext(int i, int k) {
  const HyphState* hs = hyS;
  const int a = img16(hs, HI_RESTORE_OFFS + 2 * k), b = img16(hs, HI_RESTORE_OFFS + 2 * (k + 1));
  int at = HI_STRINGS + a;
  const int end = std::min<int>(HI_STRINGS + b, HY_IMAGE_SIZE);
  while (at < end) {
    int n = 0;
    while (at + n < end && hs->image[at + n] > 10) ++n;
    if (at + n >= end) break;
    // Each context is text made of bytes above 10, closed by a byte of at most 10 that says where
    // to lay it. With i = 4 and a closing 3 the text starts at letter 2, so its third letter falls
    // on the vowel at i.
    const int d = hs->image[at + n];
    const int where = i + 1 - d;
    if (where >= 0 && where + n <= hyW.len && std::memcmp(hyW.word + where, hs->image + at, static_cast<size_t>(n)) == 0)
      return 1;
    at += n + 1;
  }
  return 0;
}

// Puts a third copy into a doubled consonant between two vowels when the image lists the letter
// and one of its contexts fits: "abba" would become "abbba" with restoredAt 2. At most one letter
// is added per word, and hyHyphenate shifts the points back afterwards.
void hyRestore() {
  HyphWork& w = hyW;
  const HyphState* hs = hyS;
  const int count = img16(hs, HI_RESTORE_COUNT);
  for (int i = 0; i + 3 < w.len; ++i) {
    if (!isVowelAt(i) || w.word[i + 1] != w.word[i + 2] || !isVowelAt(i + 3)) continue;
    for (int k = 0; k < count; ++k) {
      if (hs->image[HI_RESTORE_LETTERS + k] != w.word[i + 1] || !hyRestoreContext(i, k)) continue;
      if (w.len >= HY_WORD_MAX) return;
      std::memmove(w.word + i + 2, w.word + i + 1, static_cast<size_t>(w.len - i - 1));
      ++w.len;
      w.segLen = w.len - w.segStart;
      w.restoredAt = i + 2;
      return;
    }
  }
}

// ---- kind rules ----
// Returns 1 to forbid the cluster's point; S through *S.
int hyRulesKind25(int m, int* S, int mode) {
  // The modes are call sites: 1 corrects affixes found by hyAffixPass, 2 handles clusters with a
  // separator, 3 adjusts a consonant split and 4 judges a vowel pair. S is null in mode 1, so that
  // branch must not touch it.
  HyphWork& w = hyW;
  const int L = w.posL, R = w.posR;
  if (mode == 1) {
    if (w.searchSuffix) {
      const int s = w.segStart + w.suffixStart;
      if (s >= 3 && W(s - 1) == 'l' && W(s - 2) == W(s - 3) && isConsonantAt(s - 2) &&
          !(w.searchPrefix && w.prefixLen == w.suffixStart)) {
        // A doubled consonant plus 'l' before the suffix moves over to it: in "gobbling" with the
        // suffix "ing" the start goes from 5 to 3, giving "gob-bling". The extra point is counted
        // from the suffix start, so it grows by the same two.
        w.suffixStart -= 2;
        if (w.suffixExtra > 0) w.suffixExtra += 2;
      }
      if (textAt(w.segStart + w.suffixStart - 1, "bly")) w.searchSuffix = 0;
    }
    return 0;
  }
  if (mode == 2) {
    for (int i = L + 1; i < R; ++i)
      if (W(i) == '\'') hyAddPoint(i + 1 - w.segStart);
    return 0;
  }
  if (mode == 4) {
    int v;
    const int code = codeAt(R, &v);
    return v && code == 1 && R + 1 == w.segStart + w.segLen - 1 && W(R + 1) == 's';
  }
  // mode 3
  const int last = w.segStart + w.segLen - 1;
  // A short segment such as "candy" without a point so far gets none from its consonant clusters.
  if (w.segLen <= 6 && hyPointCount() == 0 && W(last) == 'y') return 1;
  int vr, vl;
  const int codeR = codeAt(R, &vr), codeL = codeAt(L, &vl);
  // A lone consonant stays on the left before these endings: "pop-ular", not "po-pular".
  if (m == 1 && (textAt(R, "ular") || textAt(R, "inal") || (W(R) == 'y' && W(L - 1) == W(L)))) {
    *S = 1;
    return 0;
  }
  if ((vr && codeR == 1 && R == last) || (R + 1 == last && (W(last) == 'd' || W(last) == 's') && vr && codeR == 1))
    return 1;
  if (m == 1) {
    const int c = W(L + 1);
    // More cases where a lone consonant closes the left syllable. With one consonant between the
    // vowels, W(R - 2) is the left vowel itself, so "ica" and "ita" count except after 'u'.
    if (c == 'x' || W(L - 1) == W(L) || (c == 'r' && vl && codeL == 1) || textAt(R, "er") ||
        ((textAt(R, "ica") || textAt(R, "ita")) && W(R - 2) != 'u'))
      *S = 1;
    return 0;
  }
  const int c0 = L + 1;
  if (m == 3 && textAt(c0, "tch")) {
    *S = 3;
    return 0;
  }
  if (m == 3 && W(c0 + 2) == 'l' && W(c0) == W(c0 + 1)) return 1;
  // Keeps "ck" together on the left side, wherever in the cluster it stands.
  for (int d = 0; d + 1 < m; ++d)
    if (textAt(c0 + d, "ck")) {
      *S = d + 2;
      return 0;
    }
  if (m >= 3) {
    if (textAt(c0, "thr")) {
      *S = 0;
      return 0;
    }
    if (textAt(c0 + 1, "thr")) {
      *S = 1;
      return 0;
    }
  }
  // The first consonant stays behind and the group of three opens the next syllable.
  if (m >= 4 && (textAt(c0 + 1, "str") || textAt(c0 + 1, "spr") || textAt(c0 + 1, "spl"))) *S = 1;
  return 0;
}

int hyRulesKind26(int m, int* S, int mode, const HyphCluster* cl) {
  // In hyVowelLoop the cluster trie runs after this kind's rule and may replace the split chosen
  // here.
  HyphWork& w = hyW;
  const int lang = hyLang(hyS);
  const int c0 = w.posL + 1;
  if (mode == 1) {
    if ((lang == 3 || lang == 4) && w.searchPrefix) {
      const int pe = w.segStart + w.prefixLen;
      // Gives up the prefix when it would part "ai" or leave fewer than four letters. Otherwise a
      // prefix "con" in "construct" grows by one to "cons".
      if (textAt(pe - 1, "ai") || w.segLen - w.prefixLen < 4) w.searchPrefix = 0;
      else if (textAt(w.segStart, "cons") && isConsonantAt(w.segStart + 4)) ++w.prefixLen;
    }
    if (lang == 6 && w.searchPrefix && W(w.segStart + w.prefixLen) == 's' && isConsonantAt(w.segStart + w.prefixLen + 1))
      ++w.prefixLen;
    return 0;
  }
  if (mode == 2) {
    if (lang == 5 && m >= 3 && W(c0 + m - 1) == '\'' && W(c0 + m - 2) == W(c0 + m - 3))
      hyAddPoint(w.posL + m - 2 - w.segStart);
    return 0;
  }
  if (mode != 3) return 0;
  if (m == 1) {
    if ((lang == 3 || lang == 4) && W(c0) == 'x') return 1;
    *S = 0;
  } else if (m == 2) {
    if (lang == 5 && (W(c0 + 1) == 'l' || W(c0 + 1) == 'r') && sRight(cl, 0) >= 2) *S = 0;
  } else if (m == 3) {
    if ((lang == 3 || lang == 4) && (textAt(c0, "chr") || textAt(c0, "chl") || textAt(c0, "phr") || textAt(c0, "phl")))
      *S = 0;
    else if (lang == 6 && W(c0 + 1) == 's') *S = 2;
    else if (lang == 5 && W(c0) == 's') *S = 0;
  } else if (lang == 5 && textAt(c0 + m - 3, "scr")) {
    *S = m - 3;
  }
  return 0;
}

int hyRulesKind27(int m, int* S, const HyphCluster* cl, bool endingAtR) {
  HyphWork& w = hyW;
  const int lang = hyLang(hyS);
  const int c0 = w.posL + 1;
  if (lang != 13) {
    if (m == 1 && W(c0) == 'x') {
      *S = 1;
      return 0;
    }
    if (m == 2 && W(c0) == 'h') {
      *S = 0;
      return 0;
    }
  }
  // Set only when m is 3. The test on m comes first in special, so vm is not read otherwise.
  int vm;
  const int midCode = m == 3 ? codeAt(c0 + 1, &vm) : -1;
  const bool special = m == 3 && W(c0) == 's' && W(c0 + 2) == 'r' && !vm &&
                       (midCode == 7 || midCode == 11 || midCode == 13);
  // The group of 's', one of three consonant codes and 'r' goes to the right undivided, but a word
  // ending at R takes precedence and leads to the language rules instead.
  if (endingAtR || !special) {
    if (lang == 9 && m >= 3) {
      if (textAt(c0, "kkj") || textAt(c0, "kkl") || textAt(c0, "kkr")) *S = 2;
      if (W(c0 + m - 1) == 'j' && (W(c0 + m - 2) == 's' || W(c0 + m - 2) == 't')) *S = m - 2;
    } else if (lang == 10) {
      if (m >= 3 && textAt(c0 + m - 3, "sch")) *S = m - 3;
      else if (textAt(c0, "ring")) *S = 1;
      else if (m >= 2) {
        if (m == 3 && sLeft(cl, 0) > 1) *S = 2;
        if (textAt(c0, "ck")) *S = 2;
        // "ng" stays on the left; the first one found sets the split behind it.
        for (int q = 0; q + 1 < m; ++q)
          if (textAt(c0 + q, "ng")) {
            *S = q + 2;
            break;
          }
      }
    } else if (lang == 11 && m == 2 && textAt(c0, "ck")) {
      *S = 2;
    }
    return 0;
  }
  *S = m - 3;
  return 0;
}

// Compares codes, not letters, so different letters sharing a code are alike. The vowel flags must
// agree too, because both numberings start at 0.
bool alike(int a, int b) {
  int va, vb;
  const int ca = codeAt(a, &va), cb = codeAt(b, &vb);
  if (ca == HY_SEPARATOR || cb == HY_SEPARATOR) return false;
  return ca == cb && va == vb;
}

int hyRulesKind28(int m, int* S, int mode, const HyphCluster* cl) {
  HyphWork& w = hyW;
  const int lang = hyLang(hyS);
  const int L = w.posL;
  const int c0 = L + 1;
  if (mode == 1) {
    const int pe = w.segStart + w.prefixLen;
    if (lang == 7) {
      if (w.searchPrefix) {
        if (textAt(pe - 1, "ei")) w.searchPrefix = 0;
        else if (textAt(pe, "ch") && w.prefixLen == 2) {
          int v;
          const int c = codeAt(pe + 2, &v);
          if (!v && c == 15) w.prefixLen += isConsonantAt(pe + 3) ? 3 : 2;
          else if (!v) w.prefixLen += 2;
        }
        const int p = w.segStart + w.prefixLen;
        // Of two like letters after the prefix the first joins it, so the break falls between
        // them; the compound part below is widened in the same way.
        if (w.searchPrefix && alike(p, p + 1)) ++w.prefixLen;
      }
      if (w.searchCompound) {
        const int e = w.segStart + w.partStart + w.partLen;
        if (alike(e - 1, e)) ++w.partLen;
      }
    } else if (lang == 8 && w.searchPrefix) {
      if (isVowelAt(pe - 1) && isVowelAt(pe)) w.searchPrefix = 0;
      else if (isConsonantAt(pe) && alike(pe, pe + 1)) ++w.prefixLen;
    }
    return 0;
  }
  if (mode == 2) {
    if (lang == 7 && (textAt(L, "aue") || textAt(L, "eue") || textAt(L, "eie"))) hyAddPoint(L + 1 - w.segStart);
    if (lang == 8 && (textAt(L - 2, "aai") || textAt(L - 2, "ooi") || textAt(L - 2, "oei"))) hyAddPoint(L - w.segStart);
    return 0;
  }
  if (mode == 4) {
    // Treats "ij" as one vowel by rewriting the 'j' in the work buffer and moving posL onto it.
    // hyVowelLoop therefore reloads L after this mode. At the start of a segment the result is 1
    // and the cluster gives no point.
    if (lang == 8 && W(L) == 'i' && W(L + 1) == 'j' && w.posR != L + 2) {
      hyW.word[L + 1] = 'y';
      w.posL = L + 1;
      if (w.posL - w.segStart == 1) return 1;
    }
    return 0;
  }
  if (lang == 7) {
    // The flag above the low byte travels with the split through hyVowelLoop into the stored
    // point.
    if (m == 2 && textAt(c0, "ck")) {
      *S = 1 | HYF_CK;
      return 0;
    }
    if (m > 2) {
      if (m == 3 && (W(c0 + 2) == 'r' || W(c0 + 2) == 'l') && *S == 2 && rightAt(cl, 2) > 10) *S = 1;
      for (int d = 0; d < m; ++d) {
        if (m == 3 && textAt(c0 + d, "ck")) {
          *S = d + 2;
          return 0;
        }
        // "sch" closes the left part when two or more consonants follow, or one that is not in the
        // list; otherwise it opens the right part. So "scht" gives 3, "schl" 0 and "nsch" 1.
        if (textAt(c0 + d, "sch") && d + 3 <= m) {
          *S = (d + 4 < m || (d + 4 == m && !std::strchr("lmnrw", W(c0 + d + 3)))) ? d + 3 : d;
          return 0;
        }
        if ((textAt(c0 + d, "pfl") && d + 3 <= m) ||
            (d > 0 && d + 3 <= m && (textAt(c0 + d, "str") || textAt(c0 + d, "spl") || textAt(c0 + d, "spr")))) {
          *S = d;
          return 0;
        }
      }
      if (m >= 4) {
        if (textAt(c0, "chts")) *S = 4;
        else if (textAt(c0 + 1, "chts")) *S = 5;
      }
    }
    return 0;
  }
  if (lang == 8) {
    if (m == 1 && W(c0) == 'j' && W(L) == 'i') {
      *S = 1;
      return 0;
    }
    // After a doubled vowel one consonant stays on the left, where the weights would have moved
    // them all.
    if (*S == 0 && W(L - 1) == W(L)) *S = 1;
    for (int d = 0; d + 3 <= m; ++d)
      if (textAt(c0 + d, "sch") || textAt(c0 + d, "str") || textAt(c0 + d, "spr") || textAt(c0 + d, "spl")) {
        *S = d;
        break;
      } else if (d + 4 <= m && textAt(c0 + d, "chts")) {
        *S = d + 4;
        break;
      }
    if (textAt(L - 2, "aai") || textAt(L - 2, "ooi") || textAt(L - 2, "oei")) *S = 0;
    return hyRulesKind28(m, S, 4, cl);
  }
  return 0;
}

int hyKindRule(int m, int* S, int mode, const HyphCluster* cl, bool endingAtR) {
  switch (hyKind(hyS)) {
    case 25: return hyRulesKind25(m, S, mode);
    case 26: return hyRulesKind26(m, S, mode, cl);
    case 27: return mode == 3 ? hyRulesKind27(m, S, cl, endingAtR) : 0;
    case 28: return hyRulesKind28(m, S, mode, cl);
    default: return 0;
  }
}

// ---- the affix pass ----
void hyAffixPass() {
  // Each round peels at most one suffix, one compound part and one prefix off the segment, until
  // no search flag is left. The segment shrinks from both ends, and hyAddPoint measures from it,
  // so every step records its points before it moves segStart or segLen.
  HyphWork& w = hyW;
  const int lang = hyLang(hyS), kind = hyKind(hyS);
  HyphCluster none{};
  for (int guard = 0; guard < 24 && (w.searchPrefix || w.searchSuffix || w.searchCompound); ++guard) {
    const int s0 = w.segStart, end = w.segStart + w.segLen;
    TrieHit h;
    // 1. Suffix.
    if (w.searchSuffix) {
      int from = end - 1;
      bool passedS = false;
      // A final 's' is stepped over so that the suffix before it can match; suffixStart then
      // counts it in again.
      if (W(from) == 's' && (lang == 3 || lang == 4 || lang == 7 || kind == 25 || kind == 27)) {
        --from;
        passedS = true;
      }
      if (!hyTrieWalk(HT_SUFFIX, from, -1, s0, end, &h)) {
        w.searchSuffix = 0;
      } else {
        w.suffixStart = w.segLen - h.value - (passedS ? 1 : 0);
        // End value 0 becomes -1 here, which means no extra point in step 5.
        w.suffixExtra = h.end - 1;
        if (w.suffixStart <= 0) {
          w.searchSuffix = 0;
        } else if (w.suffixExtra == 98) {  // end value 99: the word is cut at the suffix
          w.segLen = w.suffixStart;
          w.searchSuffix = 0;
          continue;
        } else if ((w.stemEnd && s0 + w.suffixStart <= w.stemEnd) || !hyBoundaryOk(s0 + w.suffixStart, -1)) {
          w.searchSuffix = 0;
        }
      }
    }
    // 2. Compound parts.
    if (w.searchCompound) {
      bool got = false;
      for (int p = s0 + w.partStart; p < end && !got; ++p) {
        if (!hyTrieWalk(HT_COMPOUND, p, 1, s0, end, &h)) continue;
        // A part may not begin with the second of two equal vowels.
        if (isVowelAt(p) && W(p) == W(p - 1)) continue;
        w.partStart = p - s0;
        w.partLen = h.value;
        w.partFlags = h.end;
        got = true;
      }
      if (!got) w.searchCompound = 0;
      else if (!(w.partFlags & 0x80) && (w.partStart == 1 || !hyBoundaryOk(s0 + w.partStart, -1)))
        w.searchCompound = 0;
    }
    // 3. Prefix.
    if (w.searchPrefix) {
      if (!hyTrieWalk(HT_PREFIX, s0, 1, s0, end, &h)) {
        w.searchPrefix = 0;
      } else {
        w.prefixLen = h.value;
        w.prefixExtra = h.end ? h.end - 1 : 0;
      }
    }
    // 4. The kind's rule.
    if (w.searchPrefix || w.searchSuffix || w.searchCompound) hyKindRule(0, nullptr, 1, &none, false);
    // 5. A suffix gives its points and ends the segment.
    if (w.searchSuffix) {
      if (w.suffixExtra >= 0) hyAddPoint(w.suffixStart + w.suffixExtra);
      if (!hyAddPoint(w.suffixStart - 1)) w.searchSuffix = 0;
      else w.segLen = w.suffixStart;
    }
    // 6. A word ending.
    if (w.searchEnding && !w.searchSuffix) {
      w.endingLen = hyTrieWalk(HT_ENDING, w.segStart + w.segLen - 1, -1, w.segStart, w.segStart + w.segLen, &h)
                        ? h.value
                        : 0;
      // The ending is looked up once, when no more suffixes come off, since it must sit at the
      // final end of the segment.
      w.searchEnding = 0;
    }
    // 7. A compound part.
    if (w.searchCompound) {
      const int ps = w.partStart, pe = w.partStart + w.partLen, f = w.partFlags;
      if (w.endingLen && pe == w.segLen - w.endingLen) {
        w.searchCompound = 0;
      } else {
        bool dropped = false;
        // Prefix and part may claim the same letters. An overlapping part at the segment start
        // beats the prefix; otherwise the part is dropped, as it is when it starts right behind
        // the prefix.
        if (w.searchPrefix) {
          const int P = w.prefixLen;
          if (ps == P) dropped = true;
          else if (ps < P && pe > P) {
            if (ps == 0) w.searchPrefix = 0;
            else dropped = true;
          } else if (pe < P && pe != w.prefixExtra) dropped = true;
          else if (pe == P && f != w.prefixExtra) dropped = true;
        }
        if (!dropped) {
          if (!(f & 0x40)) hyAddPoint(pe - 1);
          // The low six flag bits hold two inner breaks, counted in letters of the part: 0x2A
          // gives points after its fifth and its second letter. 0x40 suppresses the break after
          // the part, 0x80 the one before it.
          const int x2 = (f >> 3) & 7, x1 = f & 7;
          if (x2) hyAddPoint(ps + x2 - 1);
          if (x1) hyAddPoint(ps + x1 - 1);
          if (!(f & 0x80) && ps > 1) hyAddPoint(ps - 1);
        }
        // Mark the part so that later searches pass over it.
        int from = ps - 1, count = w.partLen;
        if (f & 0x80) {
          int v = ps;
          while (v < pe && !isVowelAt(s0 + v)) ++v;
          from = v;
          count = pe - v;
        }
        if (f & 0x40) {
          int lastV = pe - 1;
          while (lastV > from && !isVowelAt(s0 + lastV)) --lastV;
          count = std::min(count, lastV - from + 1);
        }
        for (int i = std::max(from, 0); i < from + count && s0 + i < hyW.len; ++i) hyW.word[s0 + i] = '{';
        w.partStart = pe;
        if (kind != 25) w.searchCompound = 0;
      }
    }
    // 8. A prefix gives its points and starts the segment after it.
    if (w.searchPrefix) {
      const int P = w.prefixLen;
      // The prefix also has to leave at least three letters in front of a word ending. Failing
      // here ends the whole pass, not just this round.
      if (!hyBoundaryOk(s0 + P - 1, 1) || (w.endingLen && w.segLen <= P + w.endingLen + 2)) {
        w.searchPrefix = 0;
        return;
      }
      if (w.prefixExtra) {
        // Two decimal digits give up to two inner points of the prefix: 24 records offsets 1 and
        // 4.
        const int tens = w.prefixExtra / 10, units = w.prefixExtra % 10;
        if (tens) hyAddPoint(tens - 1);
        hyAddPoint(units);
      }
      if (!hyAddPoint(P - 1)) {
        if (P < w.segLen) w.searchPrefix = 0;
      } else {
        w.segStart += P;
        w.segLen -= P;
        // partStart counts from segStart, so it moves along and stops at 0.
        w.partStart = std::max(0, w.partStart - P);
        if (w.segLen <= 0) return;
      }
    }
  }
}

// ---- the vowel loop ----
int nextVowel(int from, int end) {
  for (int i = from; i < end; ++i)
    if (isVowelAt(i)) return i;
  return -1;
}

// Takes each pair of neighbouring vowels L and R and decides on one break between them. S counts
// the consonants left with L, so the point is at L + S. Marked clusters are skipped, and clusters
// with a separator get only what their kind's rule adds.
void hyVowelLoop(int from) {
  HyphWork& w = hyW;
  const int kind = hyKind(hyS);
  const int end = w.segStart + w.segLen;
  int L = nextVowel(from, end);
  while (L >= 0) {
    const int R = nextVowel(L + 1, end);
    if (R < 0) break;
    w.posL = L;
    w.posR = R;
    int vl, vr;
    w.codeL = codeAt(L, &vl);
    w.codeR = codeAt(R, &vr);
    int m = R - L - 1;
    // The weight table has room for seven gaps; longer clusters are judged by their first six
    // letters.
    if (m > 7) m = 6;
    HyphCluster cl{};
    int S = 0;
    bool forbid = false;
    const bool endingAtR = w.endingLen > 0 && R - w.segStart == w.segLen - w.endingLen;
    if (kind == 28 && hyKindRule(m, &S, 4, &cl, endingAtR)) forbid = true;
    L = w.posL;  // a kind rule may move the left vowel
    bool marked = false, separator = false;
    for (int i = L + 1; i < R; ++i) {
      if (W(i) == '{') marked = true;
      int v;
      if (hyClassify(W(i), &v) == HY_SEPARATOR) separator = true;
    }
    if (forbid || marked) {
      // nothing from this cluster
    } else if (separator) {
      if (kind == 25 || kind == 26) hyKindRule(m, &S, 2, &cl, endingAtR);
    } else if (m == 0) {
      const int n = img16(hyS, HI_VOWELS);
      const int a = w.codeL, b = w.codeR;
      // Two adjacent vowels are looked up by row L and column R; 2 or more allows a break between
      // them, except after 'q'.
      const int pair = (a >= 0 && b >= 0 && a < n && b < n) ? hyS->image[HI_VOWEL_PAIRS + a * n + b] : 0;
      if (W(L - 1) != 'q' && pair >= 2) {
        if (!(kind == 25 && hyKindRule(0, &S, 4, &cl, endingAtR))) hyAddPoint(L - w.segStart);
      } else if (pair < 2) {
        if (kind == 27 || kind == 28) hyKindRule(m, &S, 2, &cl, endingAtR);
        else if (kind == 25 && endingAtR) {
          hyAddPoint(L - w.segStart);
          w.endingLen = 0;
        }
      }
    } else {
      if (m >= 2) {
        hyPairWeights(&cl, L + 1, m);
        if (m > 2) hySortWeights(&cl, m);
        S = hyChooseSplit(&cl, m);
      } else {
        S = 0;
      }
      TrieHit h;
      auto clusterTrie = [&]() {
        // Tries a match from two letters before the left vowel onwards; the earliest start that
        // matches wins and its end value replaces the split.
        for (int p = L - 2; p <= L; ++p)
          if (p >= w.segStart && hyTrieWalk(HT_CLUSTER, p, 1, w.segStart, end, &h)) {
            S = h.end;
            return;
          }
      };
      auto endingStep = [&]() {
        if (endingAtR) {
          // Clearing endingLen makes the ending count for one cluster only.
          S = hyEndSplit(&cl, m, S);
          w.endingLen = 0;
        }
      };
      // The order matters because each step may overwrite S: kinds 25 and 28 give their rule the
      // last word, kinds 26 and 27 the cluster trie.
      switch (kind) {
        case 25:
          clusterTrie();
          endingStep();
          forbid = hyKindRule(m, &S, 3, &cl, endingAtR);
          break;
        case 26:
          forbid = hyKindRule(m, &S, 3, &cl, endingAtR);
          clusterTrie();
          break;
        case 27:
          endingStep();
          forbid = hyKindRule(m, &S, 3, &cl, endingAtR);
          clusterTrie();
          break;
        case 28:
          if (endingAtR) endingStep();
          else clusterTrie();
          forbid = hyKindRule(m, &S, 3, &cl, endingAtR);
          break;
        default: break;
      }
      if (m >= 2 && sLeft(&cl, 0) == 0) S = sLeftPos(&cl, 0);
      if (!forbid) {
        const int32_t flags = S & ~0xFF;
        // Split values from tries and rules may exceed the cluster; clamping keeps the point
        // between the two vowels.
        const int split = std::clamp(S & 0xFF, 0, m);
        hyAddPoint((L + split - w.segStart) | flags);
      }
    }
    L = R;
  }
}

// ---- word preparation and points ----
int hyPrepareWord(const char* word) {
  // Copies the first word of the text in lower case and returns how many leading bytes up to 64
  // were dropped, which hyHyphenate adds back to the points.
  HyphWork& w = hyW;
  const HyphState* hs = hyS;
  const int kind = hyKind(hs);
  int maxLen = img16(hs, HI_MAX_LENGTH);
  if (maxLen <= 0 || maxLen > HY_WORD_MAX) maxLen = HY_WORD_MAX;
  int n = static_cast<int>(strnlen(word, static_cast<size_t>(maxLen)));
  int skip = 0;
  while (skip < n && static_cast<uint8_t>(word[skip]) <= 64) ++skip;
  int len = 0;
  while (skip + len < n && word[skip + len] != ' ') ++len;
  static const uint8_t upper[][2] = {{0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x90, 0x82}, {0x92, 0x91},
                                     {0x99, 0x94}, {0x9A, 0x81}, {0x9D, 0x9B}, {0xA5, 0xA4}};
  for (int i = 0; i < len; ++i) {
    uint8_t c = static_cast<uint8_t>(word[skip + i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    // The scan does not stop at a hit, so no replacement may also be the first byte of a later
    // pair.
    for (const auto& u : upper)
      if (c == u[0]) c = u[1];
    w.word[i] = c;
  }
  w.word[len] = 0;
  w.len = len;
  w.segStart = 0;
  if (kind == 26) {
    const void* ap = std::memchr(w.word, '\'', static_cast<size_t>(len));
    // The segment starts behind the first apostrophe, but the letters before it stay in the word,
    // so points keep counting from the word's start.
    if (ap) w.segStart = static_cast<int>(static_cast<const uint8_t*>(ap) - w.word) + 1;
  }
  w.segLen = w.len - w.segStart;
  return skip;
}

void hyWordPoints() {
  HyphWork& w = hyW;
  const HyphState* hs = hyS;
  const int lang = hyLang(hs), kind = hyKind(hs);
  const int minLen = img16(hs, HI_MIN_LENGTH);
  int hyphens = 0, firstHyphen = -1;
  for (int i = w.segStart; i < w.len; ++i)
    if (w.word[i] == '-') {
      if (firstHyphen < 0) firstHyphen = i;
      ++hyphens;
    }
  int restStart = w.segStart, restLen = w.segLen;
  if (lang == 2 && hyphens) {
    // With two or more hyphens only the points already recorded for them remain.
    if (hyphens >= 2) return;
    const int before = firstHyphen + 1 - w.segStart, after = w.len - firstHyphen - 1;
    // A short first part, its hyphen included, is left alone: with minLen 5 "co-author" is worked
    // from letter 3 on. A short second part is cut off instead.
    if (before <= minLen) {
      restStart = firstHyphen + 1;
      restLen = after;
    } else if (after <= minLen) {
      restLen = firstHyphen - w.segStart;
    } else {
      restLen = w.segLen;
    }
    if (restLen <= 2) return;
  }
  if (w.len < minLen) return;
  if (kind == 26 && hyphens) return;
  w.searchPrefix = w.searchSuffix = w.searchCompound = 1;
  w.searchEnding = kind == 26 ? 0 : 1;
  // Runs before the lookups, so both lists are searched with the restored spelling.
  if (lang == 7 || kind == 27) hyRestore();
  // User list, then exception file.
  int from = w.segStart;
  const int32_t mask = hyUserListFind(hyS, w.word + w.segStart, w.segLen);
  if (mask != -1) {
    hyApplyMask(mask, w.segStart, w.segLen);
    return;
  }
  if (hyS->excOpen) {
    int32_t emask = 0;
    const int r = hyExceptionFind(hyS, w.word + w.segStart, &emask, w.segLen);
    // 999 means that the whole word was found and its mask is final. Any other result from 0 up is
    // the index of the last letter of a stem that begins the word.
    if (r == 999) {
      hyApplyMask(emask, w.segStart, w.segLen);
      return;
    }
    if (r >= 0) {
      const int stemLen = r + 1;
      const int before = w.points[0];
      // Keeps only the stem's bits: length 5 gives 0x1F. Lengths from 32 on take all bits, since a
      // shift by 32 is undefined.
      hyApplyMask(emask & static_cast<int32_t>((stemLen >= 32 ? ~0u : (1u << stemLen) - 1u)), w.segStart, stemLen);
      w.stemEnd = w.segStart + stemLen;
      w.stemLast = w.points[0] > before ? (w.points[w.points[0]] & 0xFF) : -1;
      int v = w.stemEnd - 1;
      while (v > w.segStart && !isVowelAt(v)) --v;
      // The vowel loop resumes at the stem's last vowel, so that the cluster across the stem's end
      // is still examined; hyAddPoint refuses points further in.
      from = v;
      w.searchPrefix = w.searchCompound = 0;
    }
  }
  if (lang == 2 && hyphens == 1) {
    // Narrowed only now, because the two lists were searched with the whole hyphenated word.
    w.segStart = restStart;
    w.segLen = restLen;
    if (from < restStart) from = restStart;
  }
  hyAffixPass();
  hyVowelLoop(std::max(from, w.segStart));
}

}  // namespace

// Fills points with a count and then ascending entries: the low byte is the index of the last
// letter before the break, higher bits are flags. The caller provides room for the count and
// HY_POINTS_MAX entries. Without a state the count stays 0.
void hyHyphenate(const char* word, int32_t* points) {
  HyphWork& w = hyW;
  w = HyphWork{};
  w.restoredAt = -1;
  w.points = points;
  std::memset(points, 0, 10 * sizeof(int32_t));
  if (!hyS) return;
  const int lang = hyLang(hyS);
  const int skip = hyPrepareWord(word);
  // Hyphens are points of their own.
  for (int i = w.segStart; i < w.len; ++i)
    if (w.word[i] == '-') hyAddPoint((i - w.segStart) | HYF_HYPHEN);
  // Cuts an apostrophe and the one letter after it from the end; the segment length is kept from
  // going negative.
  if (w.len >= 2 && w.word[w.len - 2] == '\'') {
    w.len -= 2;
    w.segLen = std::max(0, w.len - w.segStart);
  }
  hyWordPoints();
  int n = points[0];
  // Passes record points out of order. Only the low byte is compared, so flags do not disturb the
  // order, and equal positions keep the order in which they were recorded.
  std::stable_sort(points + 1, points + 1 + n, [](int32_t a, int32_t b) { return (a & 0xFF) < (b & 0xFF); });
  if (n == 1 && w.restoredAt >= 0) points[1] |= HYF_RESTORED;
  for (int i = 1; i < n;) {
    const int a = points[i] & 0xFF, b = points[i + 1] & 0xFF;
    if (a == b || (b == a + 1 && lang != 1)) {
      // Of two equal or, outside language 1, neighbouring points the later one survives: 3, 4, 7
      // becomes 4, 7.
      std::memmove(points + i, points + i + 1, static_cast<size_t>(n - i) * sizeof(int32_t));
      --n;
      ++i;  // the point that moved in is not compared with its follower
    } else {
      ++i;
    }
  }
  points[0] = n;
  if (w.restoredAt >= 0) {
    // Points were found in the lengthened word. The one at the inserted letter gets the flag, and
    // those beyond it move back by one to match the caller's spelling.
    for (int i = 1; i <= n; ++i) {
      const int p = points[i] & 0xFF;
      if (p == w.restoredAt) points[i] |= HYF_RESTORED;
      else if (p > w.restoredAt) points[i] -= 1;
    }
  }
  if (lang == 2) {
    for (int i = 1; i < n; ++i) {
      const int p = points[i] & 0xFF, q = points[i + 1] & 0xFF;
      // Two points that would set off a two-letter piece beginning with one of these vowels are
      // reduced to the later one: 2 and 4 with 'e' at 3 leaves 4.
      if ((points[i] & ~0xFF) || (q == p + 2 && std::strchr("eiuy", W(p + 1)) && W(p + 1))) {
        std::memmove(points + i, points + i + 1, static_cast<size_t>(n - i) * sizeof(int32_t));
        --n;
        ++i;
      }
    }
    points[0] = n;
  }
  if (skip)
    for (int i = 1; i <= n; ++i) points[i] += skip;
}

// ---- the exception file ----
int hyExceptionsFit(const HyphState* hs) {
  // Returns 1 when the header's counts and the offsets into both string sections are in range.
  // excKey and hyExceptionBlock use those offsets without testing them again.
  const HyphExceptions& e = hs->exc;
  const int alpha = e.values[0], endings = e.values[3];
  if (alpha < 2 || alpha > 36 || endings < 0 || endings > HY_EXC_ENDINGS_MAX) return 0;
  for (int i = 0; i < e.c1; ++i)
    if (e.s2[i] >= e.s1Len) return 0;
  // With an empty section 3 the offsets are not tested; codeLen then gets a length of 0 or less
  // and answers 0.
  for (int i = 0; i < e.c3; ++i)
    if (e.s4[i] >= e.s3Len && e.s3Len) return 0;
  return 1;
}

namespace {

// Exception coding: alphabet size A, first final code F, the alphabet and
// the pair table inside the kept header copy.
constexpr int kExcAlphabet = 90, kExcPairs = 126, kExcWordMax = 50;
int excAlpha(const HyphState* hs) { return hs->exc.values[0]; }
int excFinal(const HyphState* hs) { return hs->exc.values[1]; }

// A zero-terminated code string of at most n bytes at p.
int codeLen(const uint8_t* p, int n) {
  int k = 0;
  while (k < n && p[k]) ++k;
  return k;
}

// The block key k (a zero-terminated code string in section 1).
const uint8_t* excKey(const HyphState* hs, int k, int* len) {
  const int at = hs->exc.s2[k];
  *len = codeLen(hs->exc.s1 + at, hs->exc.s1Len - at);
  return hs->exc.s1 + at;
}

// Byte order of two code strings, the shorter first when one begins the
// other. A length below 0 counts as 0.
int compareCodes(const uint8_t* a, int al, const uint8_t* b, int bl) {
  // Clamping keeps the final difference meaningful when a length arrives negative.
  al = std::max(al, 0);
  bl = std::max(bl, 0);
  for (int i = 0; i < al && i < bl; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return al - bl;
}

struct ExcResult {
  // found and mask describe an exact match of the form, the stem fields the last stem entry met
  // that begins it.
  int found = 0;
  uint32_t mask = 0;
  int stemLen = 0;      // a stem entry that begins the form (0 none)
  uint32_t stemMask = 0;
};

// Decodes block b and looks for form; the stem entries met on the way that
// begin the form are remembered.
bool hyExceptionBlock(HyphState* hs, int b, const uint8_t* form, int flen, ExcResult* res) {
  // Returns false for a read error or codes that do not fit, true when the block was searched,
  // found or not. The four spare zero bytes matter: peek8 reads one byte ahead, and a 16-bit take
  // at the end of the block reaches two bytes beyond it.
  uint8_t blk[256 + 4] = {};
  const long at = (static_cast<long>(hs->exc.values[5]) + b) * 256L;
  if (!fileSeek(at, &hs->excFile) || !fileRead(256, blk, &hs->excFile) || fileCount != 256) return false;
  const int A = excAlpha(hs), F = excFinal(hs);
  int pos = 0;
  const int end = 256 * 8;
  auto take = [&](int g) {
    unsigned v = 0;
    for (int i = 0; i < g; ++i, ++pos) v = (v << 1) | ((blk[pos >> 3] >> (7 - (pos & 7))) & 1u);
    return v;
  };
  auto peek8 = [&]() {
    // Looks at the next eight bits without moving pos, because only their value tells whether a
    // six-bit or an eight-bit code follows.
    const int i = pos >> 3;
    const unsigned w = (static_cast<unsigned>(blk[i]) << 8) | blk[i + 1];
    return (w >> (8 - (pos & 7))) & 0xFFu;
  };
  uint8_t word[kExcWordMax + 8];
  int len = 0, suffix = 0;
  while (pos + 8 <= end) {
    const unsigned v = peek8();
    // Below F the next six bits are a letter code, otherwise all eight are a final code that
    // closes the word. With F = 200 the bits of 199 are read as code 49, and their last two belong
    // to what follows.
    if (static_cast<int>(v) < F) {
      const int code = static_cast<int>(take(6));
      if (code < A) {
        if (code == 0) return true;  // the zero tail: the block's words are done
        word[len++] = static_cast<uint8_t>(code);
      } else {
        // Codes from A upwards stand for two letters. Both are stored before the length test,
        // which the eight spare bytes of the word buffer allow for.
        const int k = code - A;
        if (k >= 20) return false;
        word[len++] = hs->exc.copy[kExcPairs + 2 * k];
        word[len++] = hs->exc.copy[kExcPairs + 2 * k + 1];
      }
      if (len > kExcWordMax) return false;
      continue;
    }
    pos += 8;
    if (suffix) {
      // The previous entry announced a shared ending, so the final code picks it from section 3.
      // All but the last code of that string are appended.
      const int k = static_cast<int>(v) - F;
      if (k >= hs->exc.c3) return false;
      const int s0 = hs->exc.s4[k];
      const int n = codeLen(hs->exc.s3 + s0, hs->exc.s3Len - s0);
      for (int i = 0; i + 1 < n && len <= kExcWordMax; ++i) word[len++] = hs->exc.s3[s0 + i];
      if (len > kExcWordMax) return false;
      suffix = 0;
    }
    // The break bits follow the word, one for each place that leaves two letters on either side:
    // length 8 has 5 bits, which the shift by one turns into mask bits 1 to 5.
    const int g = std::min(len - 3, 16);
    const uint32_t extra = g > 0 ? take(g) : 0;
    // A closing code 3 is no letter; it marks an entry that stands for all words beginning with
    // it.
    const bool stem = len > 0 && word[len - 1] == 3;
    const int wl = stem ? len - 1 : len;
    const int c = compareCodes(word, wl, form, flen);
    if (stem) {
      if (wl < flen && std::memcmp(word, form, static_cast<size_t>(wl)) == 0) {
        res->stemLen = wl;
        res->stemMask = extra << 1;
      }
    } else if (c == 0) {
      res->found = 1;
      res->mask = extra << 1;
      return true;
    }
    // Words ascend within a block, so a full entry beyond the form ends the search.
    if (c > 0 && !stem) return true;
    if (pos + 6 > end) break;
    // Each word is stored as its difference from the one before: the low five bits say how many
    // letters to keep, 32 adds a shared ending. 37 keeps five letters and takes an ending.
    int p = static_cast<int>(take(6));
    if (p >= 32) {
      suffix = 1;
      p -= 32;
    }
    if (p > len) return false;
    len = p;
  }
  return true;
}

}  // namespace

// Returns 999 for a full match, the index of the last stem letter for a stem entry, or -1 for no
// match, an uncodable letter or a read error. The mask is valid in the first two cases.
int hyExceptionFind(HyphState* hs, const uint8_t* seg, int32_t* mask, int len) {
  *mask = 0;
  if (!hs->excOpen || len <= 0 || len > kExcWordMax) return -1;
  const HyphExceptions& e = hs->exc;
  // 1. The coded word: substitutions, then alphabet positions.
  uint8_t coded[kExcWordMax + 8];
  // Section 1 opens with a length byte and two equal halves, the letters to replace and their
  // replacements: a length of 4 maps bytes 1 and 2 to bytes 3 and 4.
  const int subs = e.s1Len > 0 ? std::min<int>(e.s1[0], e.s1Len - 1) / 2 : 0;
  const int A = excAlpha(hs);
  for (int i = 0; i < len; ++i) {
    uint8_t c = seg[i];
    for (int k = 0; k < subs; ++k)
      if (e.s1[1 + k] == c) {
        c = e.s1[1 + subs + k];
        break;
      }
    const void* at = std::memchr(e.copy + kExcAlphabet, c, static_cast<size_t>(std::min(A - 1, 36)));
    if (!at || !c) return -1;
    // Positions are stored plus one, because 0 ends a code string.
    coded[i] = static_cast<uint8_t>(static_cast<const uint8_t*>(at) - (e.copy + kExcAlphabet) + 1);
  }
  // 2. Outside the keys: not in the file.
  if (e.c1 <= 0) return -1;
  int kl;
  const uint8_t* k0 = excKey(hs, 0, &kl);
  if (compareCodes(coded, len, k0, kl) < 0) return -1;
  const uint8_t* kn = excKey(hs, e.c1 - 1, &kl);
  // A word above the last key may still be in the last block, so it is ruled out only when it does
  // not begin with that key.
  if (kl && compareCodes(coded, len, kn, kl) > 0 && std::memcmp(coded, kn, static_cast<size_t>(std::min(kl, len))) != 0)
    return -1;
  // 3. Each ending entry: the form it makes, looked up in its block.
  const int entries = e.values[3];
  int lastBlock = -1;
  ExcResult res;
  for (int n = 0; n < entries; ++n) {
    // An entry is ten bytes: an ending of up to four codes, up to four codes to put in its place,
    // and a 16-bit kind. A word of 7 codes with an ending of 2 and a replacement of 1 gives a form
    // of 6.
    const uint8_t* entry = e.copy + 10 * n;
    const int el = codeLen(entry, 4), rl = codeLen(entry + 4, 4);
    const int kind = memGetShort(entry + 8);
    if (el > len) continue;
    if (el && std::memcmp(coded + len - el, entry, static_cast<size_t>(el)) != 0) continue;
    uint8_t form[kExcWordMax + 8];
    const int base = len - el;
    if (base + rl > kExcWordMax) continue;
    std::memcpy(form, coded, static_cast<size_t>(base));
    std::memcpy(form + base, entry + 4, static_cast<size_t>(rl));
    const int flen = base + rl;
    int lo = 0, hi = e.c1 - 1;
    while (lo < hi) {
      // Finds the last key not above the form. Rounding up is what lets lo = mid make progress
      // when two keys are left.
      const int mid = (lo + hi + 1) / 2;
      const uint8_t* key = excKey(hs, mid, &kl);
      if (compareCodes(key, kl, form, flen) <= 0) lo = mid;
      else hi = mid - 1;
    }
    if (lo != lastBlock) {
      res = ExcResult{};
      if (!hyExceptionBlock(hs, lo, form, flen, &res)) return -1;
      lastBlock = lo;
    } else if (!res.found) {
      // Same block but another form, so the block is decoded again.
      ExcResult again;
      if (!hyExceptionBlock(hs, lo, form, flen, &again)) return -1;
      if (again.found || !res.stemLen) res = again;
    }
    if (res.found) {
      uint32_t m = res.mask;
      // Kind 2 adds a break right before the ending: length 8 with an ending of 3 sets bit 4,
      // after the fifth letter.
      if (kind == 2 && el > 0 && len - el - 1 >= 0 && len - el - 1 < 32) m |= 1u << (len - el - 1);
      *mask = static_cast<int32_t>(m);
      return 999;
    }
    // 4. A stem entry that begins the word.
    if (res.stemLen > 0 && res.stemLen <= len) {
      *mask = static_cast<int32_t>(res.stemMask);
      // A stem is accepted at once, before later ending entries are tried.
      return res.stemLen - 1;
    }
  }
  return -1;
}
