// The correction engine: up to 20 ranked replacement candidates for the word
// the verifier rejected last. Candidates come from the lexicon words of the
// word's two-letter group that resemble it (with their inflected forms),
// from spelling pairs replaced at the word's start, from changes and swaps
// of its first letters, and from the open user dictionaries. Words are
// compared as strings of lexicon letter codes.
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/mem.h"
#include "lingo/linglocal.h"
#include "lingo/spell.h"

namespace {

constexpr uint8_t kUsed = 99;       // a consumed position; never a letter code
// Each step restarts the rule scan, and a rule may recreate its own pattern, so without this limit
// the rewriting could go on forever.
constexpr int kSkeletonSteps = 64;  // skeleton rules applied at most this often
constexpr int kBuf = VE_WORD_SIZE + 16;

// Sections of the language table read here.
constexpr int kPairCount = 6, kSkelCount = 10, kPairs = 7878, kSkeletons = 8725, kSpelling = 9118;
// The sections lie one after another, so the start of one minus the start of another gives the
// room for its entries: (6918 - 6624) / 14 allows final endings 0 to 20.
constexpr int kSpellCount = 10262, kUserCapital = 10224, kFinalEndings = 6624, kOperations = 6918;
constexpr int kEndingRules = 7078, kReplRules = 7718, kReplTexts = 7798, kRuleIndex = 10143;
constexpr int kOpClass = 10233, kReplCount = 10256;

// The word being corrected in the three forms that scoring compares: its codes, the codes with
// runs of equal codes reduced to one, and that form after the skeleton rules. casePat and pattern
// are set once by coSuggest; coPrepare leaves them alone, so a changed word is spelled in the case
// of the typed one.
struct Checked {
  uint8_t code[kBuf];
  int len;
  uint8_t collapsed[kBuf];
  int clen;
  uint8_t skel[kBuf];
  int slen;
  int casePat;  // 0 lower, 1 capitalised, 2 upper
  char pattern[VE_WORD_SIZE];
};
// Shared by the scoring and spelling functions. A search that prepares another word here first
// copies the whole struct and puts it back before it returns.
Checked co;

int alpha() { return lingState.ver->alpha; }

// Limits a count stored in the table to the entries its section can hold, so the loops over it
// stay inside the section; a negative count becomes 0.
int langCount(int at, int max) {
  const int n = memGetShort(lt() + at);
  return n < 0 ? 0 : n > max ? max : n;
}

// An empty ending matches every word. The length test comes first, because s + n - m would point
// before the word for an ending longer than the word.
bool corrEndsWith(const uint8_t* s, int n, const uint8_t* e, int m) {
  return m <= n && std::memcmp(s + n - m, e, static_cast<size_t>(m)) == 0;
}

// The case analysis of the verifier, kept across the folding of other words.
struct VerifierCase {
  int16_t caseClass, hyphenPos, apostrophePos;
  char pattern[VE_WORD_SIZE];
  // Built on the stack before a fold, it saves the fields on construction and writes them back
  // when the scope ends, so early returns restore them too.
  VerifierCase() {
    const VerifierState* v = lingState.ver;
    caseClass = v->caseClass;
    hyphenPos = v->hyphenPos;
    apostrophePos = v->apostrophePos;
    std::memcpy(pattern, v->pattern, sizeof pattern);
  }
  ~VerifierCase() {
    VerifierState* v = lingState.ver;
    v->caseClass = caseClass;
    v->hyphenPos = hyphenPos;
    v->apostrophePos = apostrophePos;
    std::memcpy(v->pattern, pattern, sizeof pattern);
  }
  // A copy would write the saved fields back a second time, at the end of its own lifetime.
  VerifierCase(const VerifierCase&) = delete;
  VerifierCase& operator=(const VerifierCase&) = delete;
};

// Folds and codes a text (code page 850) without touching the checked word's
// case analysis: the code length, or -1 when it is too long or has no code.
int foldAndCode(const char* text, uint8_t* out) {
  VerifierCase keep;
  char buf[VE_WORD_SIZE + 1];
  const size_t n = strnlen(text, VE_WORD_SIZE);
  // A count of VE_WORD_SIZE means no terminator was found within the limit; below it, copying n +
  // 1 bytes takes the terminator along.
  if (n >= VE_WORD_SIZE) return -1;
  std::memcpy(buf, text, n + 1);
  const int flen = veFoldWord(buf);
  if (flen >= 41 || lingState.ver->caseClass == -40) return -1;
  std::memcpy(out, buf, static_cast<size_t>(flen) + 1);
  if (veEncodeWord(out) < 0) return -1;
  return flen;
}

bool userDictsOpen() { return saScUserDictCount() > 0; }

}  // namespace

// Each code is compared with its input neighbour, so only adjacent repeats vanish: 5 5 7 7 5 gives
// 5 7 5. The output is never longer than the input.
int coCollapse(const uint8_t* s, int n, uint8_t* out) {
  int o = 0;
  for (int i = 0; i < n; ++i)
    if (i == 0 || s[i] != s[i - 1]) out[o++] = s[i];
  return o;
}

// Rewrites the collapsed word until no rule applies. Each step takes the first rule in table order
// that matches, at its leftmost place, and then starts again from the first rule, so the table
// order is the rules' priority. Returns the new length.
int coSkeleton(const uint8_t* collapsed, int n, uint8_t* out) {
  std::memcpy(out, collapsed, static_cast<size_t>(n));
  const int rules = langCount(kSkelCount, (kSpelling - kSkeletons) / 11);
  for (int step = 0; step < kSkeletonSteps; ++step) {
    bool applied = false;
    for (int r = 0; r < rules && !applied; ++r) {
      // A rule has 11 bytes: up to 4 pattern codes, up to 5 replacement codes from byte 4, then
      // the two lengths at bytes 9 and 10.
      const uint8_t* rule = lt() + kSkeletons + 11 * r;
      const int pl = rule[9], rl = rule[10];
      // An empty pattern would match at every place, so such a rule is skipped, like one whose
      // lengths exceed its fields.
      if (pl < 1 || pl > 4 || rl > 5) continue;
      for (int i = 0; i + pl <= n; ++i) {
        if (std::memcmp(out + i, rule, static_cast<size_t>(pl)) != 0) continue;
        if (n - pl + rl > VE_WORD_SIZE) break;
        // The tail moves first, since a replacement longer than the pattern would otherwise
        // overwrite its first codes.
        std::memmove(out + i + rl, out + i + pl, static_cast<size_t>(n - i - pl));
        std::memcpy(out + i, rule + 4, static_cast<size_t>(rl));
        n += rl - pl;
        applied = true;
        break;
      }
    }
    if (!applied) break;
  }
  return n;
}

// Counts the codes left unpaired in both words, taking the first two of each as paired. A code of
// t may pair with one of s at most one place away, so neighbours that changed places cost nothing:
// 5 6 7 8 against 5 6 8 7 starts at 4 and ends at 0.
int coSkeletonDistance(const uint8_t* s, int sl, const uint8_t* t, int tl) {
  uint8_t w[2 * kBuf];
  // The filler lets the loop look past the end of s without a length test, because it equals no
  // letter code.
  std::memset(w, kUsed, sizeof w);
  std::memcpy(w, s, static_cast<size_t>(sl));
  if (sl > 1) w[1] = kUsed;
  int d = tl + sl - 4;
  for (int i = 2; i < tl; ++i)
    for (int k = i - 1; k <= i + 1; ++k)
      if (w[k] == t[i]) {
        w[k] = kUsed;
        d -= 2;
        break;
      }
  return d;
}

// Counts the codes of w found in c near the same place, each code of c used once and the first two
// taken as matching. Returns twice the count, 0 when the words are too unlike, or -1 when the scan
// gives up early. aligned gets the matches in place; weak becomes 1 when more than half of the
// shorter word matched.
int coSimilarity(const uint8_t* w, int lt_, const uint8_t* c, int lc, int* twiceH, int* aligned, int* weak) {
  const int l = lt_ < lc ? lt_ : lc, h = lt_ < lc ? lc : lt_;
  *twiceH = 2 * h;
  *aligned = 0;
  *weak = 0;
  if (h - l > 3) return 0;
  uint8_t copy[4 * kBuf];
  std::memset(copy, kUsed, sizeof copy);
  std::memcpy(copy, c, static_cast<size_t>(lc));
  if (lc > 1) copy[1] = kUsed;
  int matched = 2, run = 0, window = 3, j = 0;
  for (int i = 2; i < lt_; ++i) {
    ++j;
    int k = -1;
    // The window starts one place before i while j keeps step, so x = 1 is the same place, x = 0
    // one earlier and x = 2 one later.
    for (int x = 0; x < window; ++x)
      if (j + x >= 0 && j + x < static_cast<int>(sizeof copy) && copy[j + x] == w[i]) {
        k = x;
        break;
      }
    if (k < 0) {
      // A code without a partner widens the search for the following ones, as the words may have
      // shifted against each other.
      if (window < 5) ++window;
    } else {
      ++matched;
      copy[j + k] = kUsed;
      if (k == 1) ++*aligned;
      else if (k == 0) ++run;
      else if (k == 2) ++window;
      else {
        ++j;
        --window;
      }
      // Three matches in a row one place early mean that c lacks a code here. The window then
      // moves back by one, and these matches count as aligned after all.
      if (run > 2) {
        --j;
        window = 3;
        *aligned += run;
        run = 0;
      }
    }
    // The test bites from i = 7 on, when the first term becomes 7: with 4 or fewer matches by
    // then, 7 - 4 = 3 ends the comparison.
    if ((i - i % 7) - matched >= 3) return -1;
  }
  *weak = matched <= l / 2 ? 0 : 1;
  // Two words of 8 codes with 6 matches pass at 75 percent and give 12; with 5 matches they reach
  // 62 percent, leave 3 codes over and give 0.
  if (matched > lt_ / 2 && matched >= lc / 2 && (100 * matched / h > 64 || l - matched <= 1)) return 2 * matched;
  return 0;
}

// The class becomes the last decimal digit of a candidate's code and score, so it must stay below
// 10. coAdmit derives the spelling's case from it.
int coClassOf(int r) {
  if (r == 0) return 1;
  if (lingState.ver->language == 7 && r > lt()[LT_CLASS_CAPITALS]) return 6;
  static const int kClass[8] = {2, 2, 2, 2, 3, 4, 5, 5};
  for (int i = 0; i < 8; ++i)
    if (lt()[LT_SPECIAL + i] == r) return kClass[i];
  return 1;
}

// Keeps the list sorted by falling value, with each text in it once. Among equal values the
// earlier entry stays in front, so the order in which the searches run matters.
int coInsert(CorrCandidate* list, int value, int* count, const char* text, int cls) {
  if (value > 99) value = 99;
  int n = *count;
  for (int i = 0; i < n; ++i) {
    if (std::strcmp(list[i].text, text) != 0) continue;
    const int old = n == 1 ? 0 : list[i].score / 10;
    if (old >= value) return n;
    // The old entry is taken out before the new place is sought, so the better value moves the
    // text up instead of doubling it.
    std::memmove(list + i, list + i + 1, sizeof(CorrCandidate) * static_cast<size_t>(n - i - 1));
    --n;
    break;
  }
  int pos = 0;
  while (pos < n && list[pos].score / 10 >= value) ++pos;
  if (pos >= LING_CANDIDATES) {
    *count = n;
    return n;
  }
  // A full list loses its last entry, which also keeps the following move inside the array.
  if (n == LING_CANDIDATES) --n;
  std::memmove(list + pos + 1, list + pos, sizeof(CorrCandidate) * static_cast<size_t>(n - pos));
  // Value 97 with class 2 is stored as 972; dividing by 10 gives the value back for the
  // comparisons above.
  list[pos].score = static_cast<int16_t>(value * 10 + cls);
  nstrncpy(list[pos].text, text, sizeof list[pos].text - 1);
  *count = n + 1;
  return *count;
}

// Turns letter codes into characters and returns their number. A table entry has 8 bytes: three
// characters for the capital form, three for the small one, the letter code and the accent code.
// caseMode is 0 small, 1 first letter capital, 2 all capitals, 3 by co.pattern.
int coSpell(char* out, const uint8_t* w, int len, int caseMode) {
  const int a = alpha();
  const int entries = langCount(kSpellCount, (9518 - kSpelling) / 8);
  int o = 0;
  // Stopping at this length leaves room for the three characters one entry may give and for the
  // terminator.
  for (int i = 0; i < len && o < VE_WORD_SIZE - 4; ++i) {
    const int c = w[i];
    const int next = i + 1 < len ? w[i + 1] : 0;
    // An accent is a code of its own after its letter, in the range 4 to alpha - 27; an alphabet
    // of 30 has none.
    const bool accent = a != 30 && next >= 4 && next <= a - 27;
    const uint8_t* found = nullptr;
    // The first pass wants the entry for exactly this letter and accent, the second settles for
    // the plain letter.
    for (int pass = 0; pass < 2 && !found; ++pass)
      for (int e = 0; e < entries && !found; ++e) {
        const uint8_t* ent = lt() + kSpelling + 8 * e;
        if (ent[6] != c) continue;
        if (pass == 0 ? (accent ? ent[7] == next : ent[7] == 0) : ent[7] == 0) found = ent;
      }
    if (!found) {
      out[o++] = '?';
      continue;
    }
    // The accent code is skipped only if the entry spells it; otherwise the next round looks it up
    // as a letter.
    if (accent && found[7]) ++i;
    const bool upper = caseMode == 2 || (caseMode == 1 && o == 0) ||
                       (caseMode == 3 && i < VE_WORD_SIZE && co.pattern[i] == 'U');
    const uint8_t* t = upper ? found : found + 3;
    for (int k = 0; k < 3 && t[k]; ++k) out[o++] = static_cast<char>(t[k]);
  }
  out[o] = '\0';
  // Capitalising just the first code can leave Ij at the start of a word; this language writes
  // both letters as capitals.
  if (lingState.ver->language == 8)
    for (int k = 0; k + 1 < o; ++k)
      if (out[k] == 'I' && out[k + 1] == 'j') out[k + 1] = 'J';
  return o;
}

// code is the lexicon tag times 10 plus the class from coClassOf. The case comes from the class or
// the checked word, whichever mode is higher: a class 2 word (mode 1) for a word typed in capitals
// (casePat 2) is spelled in capitals.
int coAdmit(CorrCandidate* list, int value, int* count, const uint8_t* w, int len, int code) {
  const int tag = code / 10, cls = code % 10;
  const int r = tag - lingState.ver->firstFinal;
  int caseMode = (cls == 2 || cls == 4) ? 1 : cls == 5 ? 2 : cls == 6 ? 3 : co.casePat;
  if (co.casePat > caseMode) caseMode = co.casePat;
  VerifierState* v = lingState.ver;
  // Language 7: a class that needs a capital capitalises a candidate for a
  // word typed in small letters.
  if (v->language == 7 && co.casePat == 0 && cls != 3 && len > 0 && veGermanNeedsCapital(r, w[len - 1]))
    caseMode = 1;
  // This reads the last code, so len must be at least 1; the callers pass two codes or more.
  if (v->language == 3 && co.casePat != 2 && (r >= 40 || w[len - 1] == 1)) return *count;
  char text[VE_WORD_SIZE + 4];
  if (caseMode == 3) {
    // The letters' cases by the candidate's own capitalisation pattern.
    char checked[VE_WORD_SIZE];
    // In mode 3 coSpell reads co.pattern, so the candidate's pattern is lent to it and the checked
    // word's is put back for the candidates that follow.
    std::memcpy(checked, co.pattern, sizeof checked);
    veSetCasePattern(r - lt()[LT_CLASS_CAPITALS], w, len, co.pattern);
    coSpell(text, w, len, caseMode);
    std::memcpy(co.pattern, checked, sizeof checked);
  } else {
    coSpell(text, w, len, caseMode);
  }
  return coInsert(list, value, count, text, cls);
}

// Replaces the leftmost occurrence of pat and returns the new length, or 0 when pat is absent or
// the result would be too short or too long. out must not overlap w, as the parts are copied with
// memcpy.
int coReplaceFirst(uint8_t* out, const uint8_t* w, const uint8_t* pat, const uint8_t* repl, int wl, int pl, int rl) {
  if (pl < 1) return 0;
  for (int i = 0; i + pl <= wl; ++i) {
    if (std::memcmp(w + i, pat, static_cast<size_t>(pl)) != 0) continue;
    const int n = wl - pl + rl;
    if (n < 2 || n >= VE_WORD_SIZE - 1) return 0;
    std::memcpy(out, w, static_cast<size_t>(i));
    std::memcpy(out + i, repl, static_cast<size_t>(rl));
    std::memcpy(out + i + rl, w + i + pl, static_cast<size_t>(wl - i - pl));
    out[n] = 0;
    return n;
  }
  return 0;
}

namespace {

// Where a search puts its finds, and the shift of its top values: base 0 allows up to 99, base -3,
// used for words already changed, up to 96.
struct Search {
  CorrCandidate* list;
  int* count;
  int base;
};

// Scores one candidate and admits it, or only stores the value when report is given. The return
// value is not the score but the weak flag of coSimilarity, which tells coEndingVariants whether
// inflected forms are worth trying.
int coScoreOne(const Search& s, const uint8_t* c, int lc, int code, int* report) {
  int twiceH, aligned, weak;
  const int sim = coSimilarity(co.code, co.len, c, lc, &twiceH, &aligned, &weak);
  if (sim <= 0) return weak;
  uint8_t cc[kBuf];
  const int ccl = coCollapse(c, lc, cc);
  int value;
  // Words that differ only in doubled codes get the highest value and skip the skeleton test.
  if (ccl == co.clen && std::memcmp(cc, co.collapsed, static_cast<size_t>(ccl)) == 0) {
    value = s.base + 99;
  } else {
    // The similarity in tenths. Six codes each with five matches give (10 + 4) * 10 / 16 = 8; with
    // distance 2 and three aligned codes the value below is 8 + 86 - 4 + 3 = 93.
    const int e = (sim + 4) * 10 / (twiceH + 4);
    if (e < 6) return weak;
    uint8_t sk[kBuf];
    const int skl = coSkeleton(cc, ccl, sk);
    const int d = coSkeletonDistance(sk, skl, co.skel, co.slen);
    const int f = (twiceH + 5) / 10 + 3;
    // A distance up to 2 always passes; a larger one must stay below f, which grows with the word
    // length, and needs a collapsed candidate of more than 4 codes.
    if (!(d <= 2 || (d < f && ccl > 4))) return weak;
    value = e + 86 - 2 * d + aligned;
    if (value > s.base + 98) value = s.base + 98;
  }
  if (report) *report = value;
  else coAdmit(s.list, value, s.count, c, lc, code);
  return weak;
}

// One lexicon word and the inflected forms its ending rules give.
void coEndingVariants(const Search& s, const uint8_t* c, int lc, int tag) {
  VerifierState* v = lingState.ver;
  if (v->capsThreshold > 0 && tag >= v->capsThreshold) return;
  const int r = tag - v->firstFinal;
  const int code = tag * 10 + coClassOf(r);
  const int diff = co.len - lc;
  // The base form is scored only within two codes of the checked length. If it is too unlike, its
  // inflected forms are given up too; outside that range they are still tried, as an ending may
  // bring the length closer.
  if (diff > -3 && diff < 3 && coScoreOne(s, c, lc, code, nullptr) == 0) return;
  if (r < 0 || kRuleIndex + r + 1 >= LT_SPECIAL) return;
  const uint8_t* t = lt();
  // The index gives where the rules of this tag start, and the next index entry where they end, so
  // equal values mean no rules.
  const int first = t[kRuleIndex + r], last = t[kRuleIndex + r + 1];
  const uint8_t* cls = reinterpret_cast<const uint8_t*>(v->corrText);
  const int clsLen = textLen(cls, 6);
  const int lastCode = c[lc - 1];
  int clsIdx = -1;
  for (int k = 0; k < clsLen; ++k)
    if (cls[k] == lastCode) {
      clsIdx = k;
      break;
    }
  const uint8_t* op0 = t + kOpClass;
  for (int i = first; i < last && i < (kReplRules - kEndingRules) / 4; ++i) {
    // A rule is a 2-byte number of a final ending and a 2-byte mask of the stem changes to make
    // before it.
    const int k = memGetShort(t + kEndingRules + 4 * i);
    const unsigned mask = memGetUShort(t + kEndingRules + 4 * i + 2);
    if (k < 0 || k >= (kOperations - kFinalEndings) / 14) continue;
    uint8_t w[2 * kBuf];
    int n = lc;
    std::memcpy(w, c, static_cast<size_t>(lc));
    // The changes run from the lowest bit up, each on the result of the one before, so their order
    // is part of the rule.
    for (int bit = 0; bit < 16 && n > 0; ++bit) {
      if (!(mask & (1u << bit))) continue;
      switch (bit) {
        // Inserts code 4 after the last letter before the final code that is in the operation
        // class, passing over the class's second entry. If that letter is the fifth entry and
        // follows the first, the code goes between the two.
        case 0: {
          for (int p = n - 2; p >= 0; --p) {
            int idx = -1;
            for (int q = 0; q < 6; ++q)
              if (op0[q] == w[p]) {
                idx = q;
                break;
              }
            if (idx < 0 || idx == 1) continue;
            int at = p;
            if (idx == 4 && p > 0 && w[p - 1] == op0[0]) at = p - 1;
            if (n + 1 < kBuf) {
              std::memmove(w + at + 2, w + at + 1, static_cast<size_t>(n - at - 1));
              w[at + 1] = 4;
              ++n;
            }
            break;
          }
          break;
        }
        case 1: if (clsIdx >= 0) --n; break;
        case 2: if (clsIdx == 1) --n; break;
        case 3: if (clsIdx < 0 && n + 1 < kBuf) { w[n] = w[n - 1]; ++n; } break;
        case 4: if (clsIdx < 0 && n > 1 && w[n - 1] == w[n - 2]) --n; break;
        // Undoes a doubling before the last code: 7 7 9 at the end becomes 7 9.
        case 5:
          if (clsIdx < 0 && n > 2 && w[n - 2] == w[n - 3]) {
            w[n - 2] = w[n - 1];
            --n;
          }
          break;
        case 6: {
          const int rules = langCount(kReplCount, 10);
          // The first group whose pattern ends the word is used, and no other.
          for (int g = 0; g < rules; ++g) {
            const int pl = memGetShort(t + kReplRules + 8 * g + 6), rl = memGetShort(t + kReplTexts + 8 * g + 6);
            if (pl < 0 || pl > 6 || rl < 0 || rl > 6 || !corrEndsWith(w, n, t + kReplRules + 8 * g, pl)) continue;
            std::memcpy(w + n - pl, t + kReplTexts + 8 * g, static_cast<size_t>(rl));
            n += rl - pl;
            break;
          }
          break;
        }
        default: {
          // Bits 7 to 15 have 10-byte entries, 4 codes to remove and 6 to add. Bit 15 starts at
          // 6918 + 150 = 7068 and ends at 7078, where the ending rules begin.
          const uint8_t* pat = t + kOperations + 10 * bit;
          // A pattern of the single code 2 stands for nothing to remove, so it fits any word.
          const int pl = (pat[0] == 2 && textLen(pat, 4) == 1) ? 0 : textLen(pat, 4);
          if (!corrEndsWith(w, n, pat, pl)) break;
          const int rl = textLen(pat + 4, 6);
          std::memcpy(w + n - pl, pat + 4, static_cast<size_t>(rl));
          n += rl - pl;
          if (n > 0 && w[n - 1] == 2) --n;
          break;
        }
      }
    }
    // A final ending is 14 bytes: 6 codes to take off, then 8 to add. A leading 2 means nothing is
    // taken off; a word without the codes to remove has no form by this rule.
    const uint8_t* rem = t + kFinalEndings + 14 * k;
    const uint8_t* add = rem + 6;
    if (rem[0] != 2) {
      const int rl = textLen(rem, 6);
      if (!corrEndsWith(w, n, rem, rl)) continue;
      n -= rl;
    }
    const int al = textLen(add, 8);
    if (n + al >= VE_WORD_SIZE) continue;
    std::memcpy(w + n, add, static_cast<size_t>(al));
    n += al;
    if (n > 0 && w[n - 1] == 2) --n;
    const int d = n - co.len;
    if (n >= 2 && d > -3 && d < 3) coScoreOne(s, w, n, code, nullptr);
  }
}

void coPrepare(const uint8_t* w, int len) {
  std::memcpy(co.code, w, static_cast<size_t>(len));
  co.len = len;
  co.clen = coCollapse(w, len, co.collapsed);
  co.slen = coSkeleton(co.collapsed, co.clen, co.skel);
}

}  // namespace

// Scores the lexicon words that share the word's first two codes. Mode 1 covers the blocks of the
// whole two-letter group, mode 0 starts from the block where the word would stand. Returns the
// candidate count, unchanged when the word has fewer than two codes or no lexicon is open.
int coSimilarSearch(const uint8_t* word, int len, int mode, int* count, CorrCandidate* list) {
  VerifierState* v = lingState.ver;
  ExpandedBlock* blk = lingState.block;
  if (len < 2 || !v->lexOpen) return *count;
  const Search s{list, count, mode == 1 ? 0 : -3};
  const Checked saved = co;
  coPrepare(word, len);
  const int a = v->alpha;
  // Both codes index the two-letter table below, so values outside the alphabet must stop here.
  if (word[0] >= a || word[1] >= a) {
    co = saved;
    return *count;
  }
  const int b = veBlockSearch(word, len);
  int lo = b, hi = b;
  if (mode == 1) {
    // With an alphabet of 30, codes 5 and 7 give group 157; entries 157 and 158 then mark where
    // the group begins and ends.
    const int g = word[0] * a + word[1];
    const long g0 = v->bigrams[g], g1 = v->bigrams[g + 1];
    while (lo > 0 && veAfter(v->blockNums[lo], g0)) --lo;
    while (hi + 1 < v->blocks - 1 && veAfter(g1, v->blockNums[hi + 1])) ++hi;
  }
  // Long words look only at blocks near their own place; words up to four codes search the whole
  // range found.
  if (len > 4) {
    if (lo < b - v->blockWindow) lo = b - v->blockWindow;
    if (hi > b + v->blockWindow) hi = b + v->blockWindow;
  }
  if (lo < 0) lo = 0;
  if (hi > v->blocks - 2) hi = v->blocks - 2;
  uint8_t key[kBuf];
  std::memcpy(key, word, static_cast<size_t>(len));
  key[len] = 0;
  for (int n = lo; n <= hi; ++n) {
    const int r = coLoadBlock(key, n);
    if (!blk->loaded) continue;
    if (!(blk->state & 1)) {
      int last = blk->rangeLast;
      if (last > blk->count - 1) last = blk->count - 1;
      for (int i = blk->rangeFirst; i <= last; ++i) {
        const int at = blk->offs[i];
        // An entry is the word without its first two codes, then one tag byte. Offsets 40 and 46
        // give 5 codes, a tag at 45 and a word of 7 codes.
        const int restLen = blk->offs[i + 1] - at - 1;
        if (restLen < 0 || restLen + 2 >= kBuf) continue;
        uint8_t cand[kBuf];
        cand[0] = word[0];
        cand[1] = word[1];
        std::memcpy(cand + 2, blk->text + at, static_cast<size_t>(restLen));
        coEndingVariants(s, cand, restLen + 2, blk->text[at + restLen]);
      }
    }
    // The word sorts after the block's last word: its group goes on.
    if (n == hi && r == -10 && hi + 1 <= v->blocks - 2 && (len <= 4 || hi + 1 <= b + v->blockWindow)) ++hi;
  }
  blk->loaded = 0;
  co = saved;
  return *count;
}

// Scores the user dictionary entries that begin with the same two characters as typed, first those
// in memory, then those in the work file. word is compared as codes, while typed selects the
// entries, so both must describe the same word.
int coUserWords(const uint8_t* word, int len, int* count, CorrCandidate* list, const char* typed) {
  VerifierState* v = lingState.ver;
  if (std::strlen(typed) < 2) return *count;
  const Checked saved = co;
  coPrepare(word, len);
  const Search s{list, count, 0};
  const int r = co.casePat == 1 ? lt()[kUserCapital] : co.casePat == 2 ? lt()[LT_CLASS_CAPITALS] : 0;
  const int code = (v->firstFinal + r) * 10 + coClassOf(r);
  auto consider = [&](const char* entry, int n) {
    if (n < 3 || entry[0] != typed[0] || entry[1] != typed[1]) return;
    char text[VE_WORD_SIZE + 1];
    if (n - 1 >= VE_WORD_SIZE) return;
    // The last byte of an entry is not part of its word and is left off.
    std::memcpy(text, entry, static_cast<size_t>(n - 1));
    text[n - 1] = '\0';
    uint8_t coded[kBuf];
    const int cl = foldAndCode(text, coded);
    if (cl < 2 || cl - len <= -3 || cl - len >= 3) return;
    int value = 0;
    // Passing a report pointer keeps coScoreOne from admitting the coded form; the entry goes in
    // with its own spelling instead. A rejected entry leaves value at 0.
    coScoreOne(s, coded, cl, code, &value);
    if (value > 0) coInsert(list, value, count, text, coClassOf(r));
  };
  const int area = v->userArea;
  for (int at = 0; at < area && v->userMem[at] != 0xFF;) {
    const char* e = reinterpret_cast<const char*>(v->userMem + at);
    const int n = static_cast<int>(strnlen(e, static_cast<size_t>(area - at)));
    consider(e, n);
    at += n + 1;
  }
  // The work file's lines that begin with the same two characters.
  if ((v->workFile.flags & FILE_OPEN) && v->workLength > 1) {
    char buf[4096];
    std::string pending;
    long pos = 0;
    const long end = v->workLength - 1;
    bool inGroup = false, done = false;
    while (pos < end && !done) {
      const long want = end - pos < static_cast<long>(sizeof buf) ? end - pos : static_cast<long>(sizeof buf);
      if (!fileReadAt(pos, want, buf, &v->workFile) || fileCount != want) break;
      pos += want;
      // A line may be split between two reads. Only lines with their line feed are examined, and
      // the rest waits here for the next piece.
      pending.append(buf, static_cast<size_t>(want));
      size_t start = 0;
      for (size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
        size_t n = lf - start;
        if (n > 0 && pending[start + n - 1] == '\r') --n;
        const char* line = pending.data() + start;
        const bool same = n >= 2 && line[0] == typed[0] && line[1] == typed[1];
        if (same) {
          inGroup = true;
          consider(line, static_cast<int>(n));
        } else if (inGroup) {
          // Lines with the same beginning are expected to stand together, so the first different
          // one after them ends the reading.
          done = true;
          break;
        }
      }
      pending.erase(0, start);
    }
  }
  co = saved;
  return *count;
}

namespace {

// A changed word checked in the user dictionaries.
void coUserCheck(const Search& s, const uint8_t* w, int len) {
  char text[VE_WORD_SIZE + 4];
  coSpell(text, w, len, co.casePat);
  if (veUserFind(text, static_cast<int>(std::strlen(text)), 0) != 15) return;
  uint8_t coded[kBuf];
  const int cl = foldAndCode(text, coded);
  if (cl < 2) return;
  // The value 94 ranks these below the lexicon hits of coFirstLetters at 97 and 98. casePat serves
  // as the class digit, and coAdmit turns it back into the same case.
  coAdmit(s.list, 94, s.count, coded, cl, lingState.ver->firstFinal * 10 + co.casePat);
}

// Exact lookup of a changed word; a hit is admitted with the value.
void coExact(const Search& s, const uint8_t* w, int len, int value) {
  // The lookup gets a terminated copy, so the caller's word need not end in 0 and stays as it is
  // for the spelling.
  uint8_t buf[kBuf];
  std::memcpy(buf, w, static_cast<size_t>(len));
  buf[len] = 0;
  const int tag = veLexFind(buf, len);
  if (tag < 0) return;
  const VerifierState* v = lingState.ver;
  if (v->capsThreshold > 0 && tag >= v->capsThreshold) return;
  coAdmit(s.list, value, s.count, w, len, tag * 10 + coClassOf(tag - v->firstFinal));
}

// Tries each spelling pair in both directions on the word's start and searches with the changed
// word.
void coPairSubst(const Search& s, bool users, const char* typed) {
  (void)typed;
  const int pairs = langCount(kPairCount, (kSkeletons - kPairs) / 11);
  const Checked saved = co;
  for (int p = 0; p < pairs; ++p) {
    const uint8_t* e = lt() + kPairs + 11 * p;
    for (int dir = 0; dir < 2; ++dir) {
      const uint8_t* from = dir ? e + 4 : e;
      const uint8_t* to = dir ? e : e + 4;
      const int fl = dir ? e[10] : e[9], tl = dir ? e[9] : e[10];
      if (fl < 1 || fl > 4 || tl > 4) continue;
      // The pattern must stand at the first or second code. coReplaceFirst changes the leftmost
      // occurrence, which is then the one found here.
      const bool atStart = (saved.len >= fl && std::memcmp(saved.code, from, static_cast<size_t>(fl)) == 0) ||
                           (saved.len >= fl + 1 && std::memcmp(saved.code + 1, from, static_cast<size_t>(fl)) == 0);
      if (!atStart) continue;
      uint8_t w[kBuf];
      const int n = coReplaceFirst(w, saved.code, from, to, saved.len, fl, tl);
      if (n < 2) continue;
      coSimilarSearch(w, n, 0, s.count, s.list);
      if (users) {
        char text[VE_WORD_SIZE + 4];
        // coUserWords selects entries by their first characters, so it needs the changed word
        // spelled out, not the one the user typed.
        coSpell(text, w, n, saved.casePat);
        coUserWords(w, n, s.count, s.list, text);
      }
    }
  }
}

bool inClass(int c, const uint8_t* cls, int n) {
  for (int i = 0; i < n; ++i)
    if (cls[i] == c) return true;
  return false;
}

// Swaps the letters (each with its accent code) at letter places p and p+1.
int coSwap(const uint8_t* w, int len, int p, uint8_t* out) {
  // Splits off up to three letters, so that an accent travels with its letter: with 5 as an
  // accent, swapping places 0 and 1 of 9 5 12 gives 12 9 5. Returns 0 when there are fewer than p
  // + 2 letters.
  const int a = alpha();
  auto isAccent = [&](int c) { return a != 30 && c >= 4 && c <= a - 27; };
  int starts[4], lens[4], k = 0, i = 0;
  while (k < 3 && i < len) {
    starts[k] = i;
    lens[k] = (i + 1 < len && isAccent(w[i + 1])) ? 2 : 1;
    i += lens[k];
    ++k;
  }
  if (k < p + 2) return 0;
  std::memcpy(out, w, static_cast<size_t>(len));
  const int s0 = starts[p], l0 = lens[p], l1 = lens[p + 1];
  std::memcpy(out + s0, w + starts[p + 1], static_cast<size_t>(l1));
  std::memcpy(out + s0 + l1, w + s0, static_cast<size_t>(l0));
  out[len] = 0;
  return len;
}

// Exchanges a code of the class for the others of that class, then swaps the first two and the
// second and third letters. The results are looked up exactly, except for the first swap, which
// runs a similarity search.
void coFirstLetters(const Search& s, bool users) {
  const Checked saved = co;
  const int len = saved.len;
  if (len <= 2) return;
  const uint8_t* cls = reinterpret_cast<const uint8_t*>(lingState.ver->corrText);
  const int cl = textLen(cls, 9);
  int pos = -1;
  if (cl > 0) {
    const bool firstIn = inClass(saved.code[0], cls, cl - 1), secondIn = inClass(saved.code[1], cls, cl);
    // Just one of the first two codes may belong to the class; if both or neither do, no exchange
    // is tried.
    if (!firstIn && secondIn) pos = 1;
    else if (firstIn && !secondIn) pos = 0;
  }
  uint8_t w[kBuf];
  if (pos >= 0) {
    for (int i = 0; i < cl; ++i) {
      if (cls[i] == saved.code[pos]) continue;
      std::memcpy(w, saved.code, static_cast<size_t>(len));
      w[pos] = cls[i];
      coExact(s, w, len, 97);
      if (users) coUserCheck(s, w, len);
    }
  }
  if (saved.code[0] != saved.code[1] && coSwap(saved.code, len, 0, w)) {
    coSimilarSearch(w, len, 0, s.count, s.list);
    if (users) coUserCheck(s, w, len);
  }
  if (saved.code[0] != saved.code[1] && saved.code[1] != saved.code[2] && coSwap(saved.code, len, 1, w)) {
    coExact(s, w, len, 98);
    if (users) coUserCheck(s, w, len);
  }
  co = saved;
}

}  // namespace

// Fills the list for the verifier's last word and returns the number of candidates. The word is
// folded first, then its case and pattern are taken from the verifier, and co must be prepared
// before a search runs. A word too short or too long gives an empty list.
int coSuggest(CorrCandidate* list) {
  VerifierState* v = lingState.ver;
  std::memset(list, 0, sizeof(CorrCandidate) * LING_CANDIDATES);
  int count = 0;
  const char* typed = v->lastWord;
  char buf[VE_WORD_SIZE + 1];
  nstrncpy(buf, typed, VE_WORD_SIZE - 1);
  const int flen = veFoldWord(buf);
  if (flen >= 40 || flen < 2) return 0;
  std::memcpy(co.pattern, v->pattern, sizeof co.pattern);
  int pat = v->caseClass;
  // A word in mixed case is forced to the likelier regular pattern: wORD (3 capitals after the
  // first letter against 1 other) becomes all capitals, WOrd (1 against 3) becomes Word.
  if (pat == -41) {
    int upper = 0, others = 0;
    for (int i = 0; co.pattern[i]; ++i) {
      if (co.pattern[i] != 'U' && co.pattern[i] != 'L') continue;
      // A capital first letter counts with the others, since it is also normal in a word of small
      // letters.
      if (i > 0 && co.pattern[i] == 'U') ++upper;
      else ++others;
    }
    const bool low = upper < others || (upper == others && co.pattern[0] == 'L');
    pat = low ? (co.pattern[0] == 'U' ? 1 : 0) : 2;
    for (int i = 0; co.pattern[i]; ++i)
      if ((co.pattern[i] == 'U' || co.pattern[i] == 'L') && (!low || i > 0)) co.pattern[i] = low ? 'L' : 'U';
  }
  co.casePat = pat < 0 ? 0 : pat;
  uint8_t coded[kBuf];
  std::memcpy(coded, buf, static_cast<size_t>(flen) + 1);
  const bool users = userDictsOpen();
  const Search s{list, &count, 0};
  // A word with a character that has no letter code cannot be looked up in the lexicon, so only
  // the user dictionaries are asked.
  if (veEncodeWord(coded) < 0) {
    if (users) {
      coPrepare(coded, flen);
      coUserWords(coded, flen, &count, list, typed);
    }
    return count;
  }
  coPrepare(coded, flen);
  // The bits choose the searches: 1 similar words, 2 spelling pairs, 4 first letters. They add to
  // one list, where coInsert merges repeated texts.
  const int mask = v->corrSet;
  if (mask & 1) {
    coSimilarSearch(coded, flen, 1, &count, list);
    if (users) coUserWords(coded, flen, &count, list, typed);
  }
  if (mask & 2) coPairSubst(s, users, typed);
  if (mask & 4) coFirstLetters(s, users);
  return count;
}
