// Rules the verifier holds for particular languages: the inverted pronouns
// and elided forms of languages 3 and 4 (French texts), the accented capitals
// of language 3, the elided forms and trailing codes of language 5, and the accent
// attempts of languages 6, 7 and 8 for a word typed in capitals (on folded
// words: capitals, accent digits after their letters), the class check and
// capitalisation patterns of language 7, and the stem adjustments of
// language 8 (on coded stems).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/bytes.h"
#include "lingo/packed.h"
#include "lingo/spell.h"

namespace {

bool veIn(const char* word, const char* const* list) {
  for (; *list; ++list)
    if (std::strcmp(word, *list) == 0) return true;
  return false;
}

bool veEndsWith(const char* s, int n, const char* e) {
  const int m = static_cast<int>(std::strlen(e));
  return m <= n && std::memcmp(s + n - m, e, static_cast<size_t>(m)) == 0;
}

// A folded word looked up whole: the frequent words, then the lexicon.
int veWordTag(const char* folded, int len) {
  uint8_t coded[VE_WORD_SIZE + 2];
  if (len < 2 || len >= VE_WORD_SIZE) return -1;
  std::memcpy(coded, folded, static_cast<size_t>(len));
  coded[len] = 0;
  VerifierState* v = lingState.ver;
  const int16_t h = v->hyphenPos, a = v->apostrophePos;
  const int bad = veEncodeWord(coded);
  v->hyphenPos = h;
  v->apostrophePos = a;
  if (bad < 0) return -1;
  const int r = veFreqFind(coded, len);
  return r >= 0 ? r : veLexFind(coded, len);
}

}  // namespace

int veFrenchInversion(char* folded, int* flen, int16_t* inversion) {
  *inversion = 0;
  const char* dash = std::strchr(folded, '-');
  if (!dash) return 0;
  if (std::strcmp(folded, "EST-CE") == 0 || std::strcmp(folded, "QU'EST-CE") == 0) return lingState.ver->firstFinal;
  const int before = static_cast<int>(dash - folded);
  const char* after = dash + 1;
  static const char* const kT[] = {"T-IL", "T-ON", "T-ELLE", "T'EN", nullptr};
  if (veIn(after, kT)) {
    if (before < 1 || !std::strchr("ACE", folded[before - 1])) return -6;
    *inversion = -1;
  } else {
    static const struct {
      const char* text;
      int state;
    } kPronouns[] = {
        {"JE", 1},     {"TU", 2},      {"IL", 3},       {"ON", 3},         {"ELLE", 3},       {"NOUS", 4},
        {"VOUS", 5},   {"ILS", 6},     {"ELLES", 6},    {"EN", 7},         {"Y", 7},          {"MOI", 8},
        {"TOI", 9},    {"LUI", 10},    {"LE", 11},      {"LA", 11},        {"LES", 11},       {"LE-MOI", 11},
        {"LE-LUI", 11}, {"LE-NOUS", 11}, {"LE-LEUR", 11}, {"NOUS-EN", 11},  {"VOUS-EN", 11},   {"LEUR-EN", 11},
    };
    int state = 0;
    for (const auto& p : kPronouns)
      if (std::strcmp(after, p.text) == 0) state = p.state;
    if (!state) return 0;
    const char last = before > 0 ? folded[before - 1] : 0;
    bool ok = true;
    if (state == 1) ok = (last && std::strchr("ESX", last)) || veEndsWith(folded, before, "AI");
    else if (state == 2) ok = last == 'S' || last == 'X';
    else if (state == 3) ok = last == 'D' || last == 'T';
    else if (state == 6) ok = veEndsWith(folded, before, "ENT") || veEndsWith(folded, before, "ONT");
    if (!ok) return -18;
    *inversion = -2;
  }
  // Only the part before the hyphen is checked.
  folded[before] = '\0';
  *flen = before;
  return 0;
}

int veFrenchElision(char* folded, int* flen, int* decided) {
  VerifierState* v = lingState.ver;
  *decided = 0;
  const char* apo = std::strchr(folded, '\'');
  const char* dash = std::strchr(folded, '-');
  if (!apo || (dash && dash < apo)) return 0;
  *decided = 1;
  const int pos = static_cast<int>(apo - folded);
  char prefix[VE_WORD_SIZE + 2];
  std::memcpy(prefix, folded, static_cast<size_t>(pos));
  prefix[pos] = '\0';
  const char* rest = apo + 1;
  const int restLen = *flen - pos - 1;
  if (restLen <= 0) return -13;
  if (!std::strchr("AEIOUYH", rest[0])) return -11;
  int kind = -1;
  const char* one = pos == 1 ? std::strchr("LJMNST", prefix[0]) : nullptr;
  if (one && *one) {
    kind = 5 + static_cast<int>(one - "LJMNST");
  } else if (std::strcmp(prefix, "C") == 0) {
    static const char* const kAfterC[] = {"EN", "EST", "EST-A2-DIRE", "EU3T", "E1TAIT", "E1TAIENT", nullptr};
    v->elisionKind = 3;
    return veIn(rest, kAfterC) ? 181 : -13;
  } else if (std::strcmp(prefix, "D") == 0) {
    kind = 1;
  } else if (std::strcmp(prefix, "QU") == 0) {
    kind = 2;
  } else {
    // Any other elided word (the prefix with E) must itself be a word.
    char elided[VE_WORD_SIZE + 2];
    std::memcpy(elided, prefix, static_cast<size_t>(pos));
    elided[pos] = 'E';
    elided[pos + 1] = '\0';
    if (veWordTag(elided, pos + 1) < 0) return -10;
  }
  v->elisionKind = static_cast<int16_t>(kind);
  const bool person = kind >= 5 && kind <= 10;
  const bool isJ = kind == 6, isS = kind == 9, que = kind == 2;
  if (restLen == 1) {
    // A one-letter rest accepted here is accepted whole, as the longer rests
    // below are (elision kind 0): the form check would refuse it after a
    // pronoun, as if it were a word of class 0.
    const bool whole = (rest[0] == 'A' && ((person && !isJ) || que)) || (rest[0] == 'Y' && (kind == 1 || que || person));
    if (!whole) return -12;
    v->elisionKind = 0;
    return v->firstFinal;
  }
  static const char* const kAfterS[] = {"IL", "ILS", "EST", nullptr};
  static const char* const kAfterQue[] = {"ON", "EN", "IL", "ILS", "ELLE", "ELLES", "AUCUN", "AUCUNE", "EST-CE", nullptr};
  if ((person && std::strcmp(rest, "EN") == 0) || (isJ && std::strcmp(rest, "ON") == 0) ||
      (isS && veIn(rest, kAfterS)) || (que && veIn(rest, kAfterQue))) {
    v->elisionKind = 0;
    return v->firstFinal;
  }
  // The rest is checked as the word.
  *decided = 0;
  v->wordOffset = static_cast<int16_t>(v->wordOffset + pos + 1);
  v->wordLength = static_cast<int16_t>(restLen);
  std::memmove(folded, rest, static_cast<size_t>(restLen) + 1);
  *flen = restLen;
  return 0;
}

int veFrenchAccentAttempt(const char* typed, int len, int caseCls, int attempt, char* out) {
  if ((caseCls != 1 && caseCls != 2) || len < 1 || len >= VE_WORD_SIZE || attempt < 0) return 0;
  // The part in small letters (code page 850: e acute 0x82; the vowels with
  // a circumflex 0x83, 0x88, 0x8C, 0x93, 0x96).
  for (int i = 0; i < len; ++i) {
    const char c = typed[i];
    out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  out[len] = '\0';
  if (caseCls == 2) {
    // The last e, then with each further attempt also the next to the left.
    int left = attempt + 1;
    for (int i = len - 1; i >= 0 && left > 0; --i)
      if (out[i] == 'e') {
        out[i] = '\x82';
        --left;
      }
    return left == 0;
  }
  // An initial capital: the first letter, or the one after an elided prefix
  // followed by a capital; first as e acute, then once with a circumflex.
  int p = 0;
  const char* apo = static_cast<const char*>(std::memchr(typed, '\'', static_cast<size_t>(len)));
  if (apo && apo + 1 < typed + len && apo[1] >= 'A' && apo[1] <= 'Z') p = static_cast<int>(apo - typed) + 1;
  static const char kVowels[] = "aeiou";
  static const char kCircumflex[] = "\x83\x88\x8C\x93\x96";
  int k = 0;
  if (out[p] == 'e' && k++ == attempt) {
    out[p] = '\x82';
    return 1;
  }
  const char* v = out[p] ? std::strchr(kVowels, out[p]) : nullptr;
  if (v && k == attempt) {
    out[p] = kCircumflex[v - kVowels];
    return 1;
  }
  return 0;
}

int veGePrefix(uint8_t* w, int* len, int mode) {
  uint8_t* lt = lingState.langTable;
  if (mode != 0) return memGetShort(lt + LT_GE_POSITION);
  static const uint8_t kGe[2] = {0x0D, 0x0B};
  uint8_t text[VE_WORD_SIZE + 18];
  const int n = *len < VE_WORD_SIZE + 16 ? *len : VE_WORD_SIZE + 16;
  std::memcpy(text, w, static_cast<size_t>(n));
  text[n] = 0;
  const int at = saFindBytes(text, kGe, 0, 2);
  int position = 0;
  if (at < 0) {
    // No 0D 0B: the search's failure result plus 1 (0 or -1).
    position = at + 1;
  } else {
    bool listed = at == 0;
    const int count = lt[LT_PREFIX_COUNT] <= 48 ? lt[LT_PREFIX_COUNT] : 48;
    for (int i = 0; !listed && at <= 10 && i < count; ++i) {
      const uint8_t* x = lt + LT_PREFIXES + 10 * i;
      const int xl = static_cast<int>(strnlen(reinterpret_cast<const char*>(x), 10));
      listed = xl == at && std::memcmp(x, w, static_cast<size_t>(at)) == 0;
    }
    if (listed) {
      std::memmove(w + at, w + at + 2, static_cast<size_t>(*len - at - 2));
      *len -= 2;
      position = at + 1;
    }
  }
  memPutShort(lt + LT_GE_POSITION, position);
  return position;
}

int veStemChangePosition(const uint8_t* w, int n) {
  static const uint8_t kSet[] = {0x07, 0x0B, 0x0F, 0x15, 0x1B, 0x1F, 0x04};
  auto inSet = [](uint8_t c) { return std::memchr(kSet, c, sizeof kSet) != nullptr; };
  int i = n - 1;
  while (i >= 0) {
    while (i >= 0 && !inSet(w[i])) --i;
    if (i < 0) return 0;
    // A run of vowel codes from its last code at `end` back to `i + 1`.
    const int end = i;
    while (i >= 0 && inSet(w[i])) {
      if (end - i + 1 > 4) return 0;
      --i;
    }
    const int first = i + 1, len = end - first + 1;
    int umlaut = -1;  // the 04 nearest the run's last code
    for (int k = end; k >= first && umlaut < 0; --k)
      if (w[k] == 0x04) umlaut = k;
    if (i < 0) {
      // The run begins the word: counted from 1 at its last code.
      if (umlaut < 0) return 0;
      const int p = end - umlaut + 1;
      return p == 1 ? 2 : p;
    }
    if (umlaut >= 0) return len == 3 && umlaut != first + 1 ? 0 : umlaut + 1;
    if (!(len == 1 && w[end] == 0x0B)) return 0;
  }
  return 0;
}

int veShortenEnding(uint8_t* w, int n) {
  auto at = [&](int k) { return n - k >= 0 ? w[n - k] : -1; };  // the k-th code from the end
  auto in = [](int c, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), c) != set.end(); };
  if (n >= 5 && at(4) == 0x0B && (at(3) == 0x12 || at(3) == 0x18) && at(2) == 0x0B && at(1) == 0x14 &&
      (!in(at(5), {0x0B, 0x0F, 0x15, 0x1F}) || (at(6) == 0x0B && at(5) == 0x0F))) {
    // E L E N, E R E N: the E before the last code goes.
    w[n - 2] = w[n - 1];
    return n - 1;
  }
  if (n >= 4 && (at(3) == 0x12 || at(3) == 0x18) && at(2) == 0x0B && at(1) == 0x14 &&
      !in(at(4), {0x07, 0x0B, 0x0F, 0x15, 0x1B, 0x1F, 0x04, 0x0E}) && at(4) != at(3)) {
    // L E N, R E N after another consonant: the E moves before the L or R.
    w[n - 2] = w[n - 3];
    w[n - 3] = 0x0B;
  }
  return n;
}

int vePrefixInfix(const uint8_t* w, int n, int mode) {
  if (mode != 0) return -1;
  const uint8_t* lt = lingState.langTable;
  const int count = lt[LT_PREFIX_COUNT] <= 48 ? lt[LT_PREFIX_COUNT] : 48;
  for (int p = 2; p <= 11 && p + 2 <= n; ++p) {
    if (w[p] != 0x20 || w[p + 1] != 0x1B) continue;
    bool listed = false;
    for (int i = 0; i < count && !listed; ++i) {
      const uint8_t* x = lt + LT_PREFIXES + 10 * i;
      const int xl = static_cast<int>(strnlen(reinterpret_cast<const char*>(x), 10));
      listed = xl == p && std::memcmp(x, w, static_cast<size_t>(p)) == 0;
    }
    if (!listed) continue;
    uint8_t form[VE_WORD_SIZE + 2];
    if (n - 2 >= VE_WORD_SIZE) return -1;
    std::memcpy(form, w, static_cast<size_t>(p));
    std::memcpy(form + p, w + p + 2, static_cast<size_t>(n - p - 2));
    const int tag = veFindForm(form, n - 2, 16, mode);
    const int cls = tag - lingState.ver->firstFinal;
    return tag >= 0 && (cls == 2 || cls == 5) ? tag : -1;
  }
  return -1;
}

int veStemChangeRule(const uint8_t* w, int n, int mode) {
  if (mode != 0 || n < 1 || n >= VE_WORD_SIZE) return -1;
  const uint8_t* lt = lingState.langTable;
  static const uint8_t kSet[] = {0x07, 0x0B, 0x0F, 0x15, 0x1B};
  auto inSet = [](uint8_t c) { return std::memchr(kSet, c, sizeof kSet) != nullptr; };
  // The word's last run of vowel codes and the run before it.
  int lastAt = -1, lastEnd = -1, prevAt = -1;
  for (int i = 0; i < n;) {
    if (!inSet(w[i])) {
      ++i;
      continue;
    }
    int j = i;
    while (j < n && inSet(w[j])) ++j;
    prevAt = lastAt;
    lastAt = i;
    lastEnd = j - 1;
    i = j;
  }
  if (lastAt < 0 || n - 1 - lastAt > 10) return -1;
  // The stem text [textAt, textEnd) and the ending behind it.
  int textAt, textEnd;
  if (lastAt == lastEnd && w[lastAt] == 0x0B) {
    // A single E is the ending's start: the text is the run before it.
    if (prevAt < 0) return -1;
    textAt = prevAt;
    textEnd = lastAt;
  } else {
    textAt = lastAt;
    textEnd = n;
    if (n - textAt >= 3 && w[n - 2] == 0x19 && w[n - 1] == 0x1A) textEnd = n - 2;
    else if (n - textAt >= 2 && w[n - 1] == 0x1A && !std::memchr("\x1A\x0A\x0B\x15", w[n - 2], 4)) textEnd = n - 1;
  }
  static const struct {
    uint8_t codes[3];
    int len, bit;
  } kEndings[] = {{{0}, 0, 16},         {{0x19, 0x1A}, 2, 32}, {{0x0B, 0x14}, 2, 1},       {{0x1A}, 1, 64},
                  {{0x0B}, 1, 4},       {{0x0B, 0x19, 0x1A}, 3, 2}, {{0x0B, 0x1A}, 2, 8}};
  const int endLen = n - textEnd;
  int bit = 0;
  for (const auto& e : kEndings)
    if (e.len == endLen && std::memcmp(e.codes, w + textEnd, static_cast<size_t>(endLen)) == 0) bit = e.bit;
  if (!bit) return -1;
  // The text's first place among the stem texts, bounded by 03 on both sides.
  const uint8_t* texts = lt + LT_STEM_TEXTS;
  const int tl = textEnd - textAt;
  int place = 0;
  for (int p = 0; p + tl <= LT_STEM_TEXT_ROOM && !place; ++p)
    if (std::memcmp(texts + p, w + textAt, static_cast<size_t>(tl)) == 0) {
      if (p < 1 || p + tl >= LT_STEM_TEXT_ROOM || texts[p - 1] != 3 || texts[p + tl] != 3) return -1;
      place = p + 1;
    }
  if (!place) return -1;
  const uint8_t* rec = nullptr;
  for (int i = 0; i < LT_STEM_RECORDS_MAX && !rec; ++i)
    if (lt[LT_STEM_RECORDS + 4 * i] >= place) rec = lt + LT_STEM_RECORDS + 4 * i;
  if (!rec || !(rec[3] & bit) || rec[1] < 1) return -1;
  // The word before the text, the replacement and 0B 14.
  const int rl = rec[2];
  uint8_t form[VE_WORD_SIZE + 16];
  if (textAt + rl + 2 >= VE_WORD_SIZE || rec[1] + rl > LT_STEM_REPL_ROOM + 1) return -1;
  std::memcpy(form, w, static_cast<size_t>(textAt));
  std::memcpy(form + textAt, lt + LT_STEM_REPL + rec[1], static_cast<size_t>(rl));
  form[textAt + rl] = 0x0B;
  form[textAt + rl + 1] = 0x14;
  const int tag = veFindForm(form, textAt + rl + 2, 11, mode);
  const int cls = tag - lingState.ver->firstFinal;
  return tag >= 0 && cls >= 4 && cls <= 8 ? tag : -1;
}

int veTailEnding(const uint8_t* w, int n, int mode) {
  const uint8_t* lt = lingState.langTable;
  const int f = lingState.ver->firstFinal;
  auto endsIn = [&](std::initializer_list<uint8_t> tail) {
    const int m = static_cast<int>(tail.size());
    return m <= n && std::equal(tail.begin(), tail.end(), w + n - m);
  };
  int tail = 0;
  if (n > 4 && (endsIn({0x0B, 0x14, 0x0B, 0x13}) || endsIn({0x0B, 0x14, 0x0B, 0x14}) || endsIn({0x0B, 0x14, 0x0B, 0x18}) ||
                endsIn({0x0B, 0x14, 0x0B, 0x19})))
    tail = 4;
  else if (n > 4 && endsIn({0x0B, 0x14, 0x0B}))
    tail = 3;
  else if (n > 4 && endsIn({0x0B, 0x14}))
    tail = 2;
  if (!tail) return -1;
  const int count = std::clamp(static_cast<int>(memGetShort(lt + LT_TAIL_COUNT)), 0, 40);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = lt + LT_TAILS + 10 * i;
    const int el = static_cast<int>(strnlen(reinterpret_cast<const char*>(e), 8));
    if (el < 1) continue;
    int pos = -1;
    for (int k = 0; k + el <= n && pos < 0; ++k)
      if (std::memcmp(w + k, e, static_cast<size_t>(el)) == 0) pos = k;
    if (pos < 0 || pos + el != n - tail) continue;
    // This entry alone decides, by what stands before it.
    const int flag = e[9];
    if (pos == 0) return flag != 1 ? f + 6 : tail == 2 ? f + 4 : -1;
    if (pos == 2 && w[0] == 0x0D && w[1] == 0x0B) return flag == 1 ? f + 4 : -1;
    int ge = -1;
    for (int k = 0; k + 1 < pos && ge < 0; ++k)
      if (w[k] == 0x0D && w[k + 1] == 0x0B) ge = k;
    if (ge == 0) return -1;
    const int keep = ge < 0 ? pos : ge;
    uint8_t form[VE_WORD_SIZE + 2];
    if (keep + el + 2 >= VE_WORD_SIZE) return -1;
    std::memcpy(form, w, static_cast<size_t>(keep));
    std::memcpy(form + keep, e, static_cast<size_t>(el));
    form[keep + el] = 0x0B;
    form[keep + el + 1] = 0x14;
    const int want = ge < 0 ? 6 : 5;
    const int tag = veFindForm(form, keep + el + 2, ge < 0 ? 15 : 12, mode);
    return tag == f + want ? tag : -1;
  }
  return -1;
}

int veFrenchFormCheck(int r, const uint8_t* w, int n) {
  VerifierState* v = lingState.ver;
  const int k = r - v->firstFinal, kind = v->elisionKind;
  if (n < 1) return r;
  const uint8_t last = w[n - 1];
  auto endsIn = [&](std::initializer_list<uint8_t> tail) {
    const int m = static_cast<int>(tail.size());
    return m <= n && std::equal(tail.begin(), tail.end(), w + n - m);
  };
  // After L': a plural (S or X) of the last form, or of a plural class.
  if (kind == 5 && (last == 0x1B || last == 0x20)) {
    const bool plural = v->lastFormLen == n - 1 && std::memcmp(v->lastForm, w, static_cast<size_t>(n - 1)) == 0;
    if (plural || (k >= 21 && k <= 23)) return -4;
  }
  const bool verb = (k >= 1 && k <= 10) || (k >= 35 && k <= 39) || (n == 1 && w[0] == 0x09);
  if (verb) {
    if (kind != 6) {
      if (v->apostrophePos >= 0 && kind <= 0 && v->inversion == 0) return -7;
      return r;
    }
    if (endsIn({0x09, 0x11, 0x1B}) || endsIn({0x09, 0x11}) || (last == 0x0D && (k == 1 || k >= 9)) ||
        (last == 0x1B && k >= 2))
      return r;
    return -3;
  }
  if (kind == 2 && k != 0) return -9;
  if (v->inversion) return -7;
  if (kind >= 6 && kind <= 10 && (k == 0 || (k >= 11 && k <= 34))) return -8;
  return r;
}

int veAccentAttempt(char* folded, int flen, int attempt, const char* typed) {
  VerifierState* v = lingState.ver;
  if (flen + 1 >= VE_WORD_SIZE) return 0;
  if (v->language == 8) {
    if (attempt > 0 || v->caseClass != 2) return 0;
    static const char* const kAfter[] = {"EREN", "EEE", "EE", "EI"};
    for (int k = 0; k < 4; ++k) {
      const char* at = std::strstr(folded + 1, kAfter[k]);
      while (at && k == 3 && at[2] == 'J') at = std::strstr(at + 1, kAfter[k]);
      if (!at) continue;
      const int p = static_cast<int>(at - folded) + (k == 0 ? 1 : static_cast<int>(std::strlen(kAfter[k])));
      std::memmove(folded + p + 1, folded + p, static_cast<size_t>(flen - p) + 1);
      folded[p] = '4';
      return 1;
    }
    return 0;
  }
  if (v->language == 6) {
    // The accent digit 1 after a vowel: in a capitalised word only after its
    // first letter, in a word all in capitals after each vowel in turn.
    if (v->caseClass != 1 && v->caseClass != 2) return 0;
    int p = -1;
    if (v->caseClass == 1) {
      if (attempt == 0 && std::strchr("AEIOU", folded[0])) p = 1;
    } else {
      for (int i = 0, seen = 0; i < flen && p < 0; ++i)
        if (std::strchr("AEIOU", folded[i]) && folded[i] && seen++ == attempt) p = i + 1;
    }
    if (p < 0) return 0;
    std::memmove(folded + p + 1, folded + p, static_cast<size_t>(flen - p) + 1);
    folded[p] = '1';
    return 1;
  }
  if (v->language == 7) {
    if (attempt >= 3) return 0;
    if (attempt == 2) {
      char* s2 = std::strstr(folded, "S2");
      if (!s2) return 0;
      s2[1] = 'S';
      return 1;
    }
    // The first "SS" after the first letter whose first S was typed as a
    // capital (the typed part has no accented letter before it when the
    // folded and typed places agree).
    for (const char* at = std::strstr(folded + 1, "SS"); at; at = std::strstr(at + 1, "SS")) {
      const int p = static_cast<int>(at - folded);
      if (p < static_cast<int>(std::strlen(typed)) && typed[p] == 'S') {
        folded[p + 1] = '2';
        return 1;
      }
    }
    return 0;
  }
  return 0;
}

int veStemAdjust(const uint8_t* stem, int len, int flags, uint8_t* out, int* outLen) {
  // Codes of the language-8 lexicon: consonants that may follow a single
  // vowel, the vowels, and those a doubled final may be.
  static const uint8_t kAfterVowel[] = {0x0A, 0x0C, 0x0F, 0x13, 0x14, 0x15, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x22};
  static const uint8_t kVowels[] = {0x09, 0x0D, 0x17, 0x1D};
  static const uint8_t kDoubled[] = {0x0A, 0x0C, 0x0E, 0x0F, 0x13, 0x14, 0x15, 0x16, 0x18, 0x1A, 0x1B, 0x1C};
  auto in = [](uint8_t c, const uint8_t* set, size_t n) { return std::memchr(set, c, n) != nullptr; };
  auto voiceless = [](uint8_t* w, int n) {
    if (w[n - 1] == 0x22) w[n - 1] = 0x1B;
    else if (w[n - 1] == 0x1E) w[n - 1] = 0x0E;
  };
  if (len < 1 || len + 1 >= VE_WORD_SIZE) return 0;
  std::memcpy(out, stem, static_cast<size_t>(len));
  const uint8_t last = stem[len - 1];
  if ((flags & 1) && len >= 2 && in(last, kAfterVowel, sizeof kAfterVowel) &&
      in(stem[len - 2], kVowels, sizeof kVowels) && (len < 3 || stem[len - 3] != stem[len - 2])) {
    // The single vowel doubled before the final code.
    out[len - 1] = stem[len - 2];
    out[len] = last;
    *outLen = len + 1;
    voiceless(out, len + 1);
    return 1;
  }
  if ((flags & 2) && len >= 2 && last == stem[len - 2] && in(last, kDoubled, sizeof kDoubled)) {
    *outLen = len - 1;
    return 2;
  }
  if ((flags & 4) && (last == 0x22 || last == 0x1E)) {
    *outLen = len;
    voiceless(out, len);
    return 4;
  }
  return 0;
}

int veGermanNeedsCapital(int cls, int lastCode) {
  VerifierState* v = lingState.ver;
  if (v->language != 7 || v->hyphenMarks >= 10) return 0;
  if (cls == 47 || cls == 48) return lastCode == 0x19;
  return cls >= 21 && cls <= lingState.langTable[LT_CLASS_FREE];
}

int veCasePatternCheck(int p, char* pattern) {
  const int n = static_cast<int>(strnlen(pattern, VE_WORD_SIZE - 1));
  if (n == 0 || p < 1 || p > 10) return 1;
  // The letter each place wants: 'U', 'L', or 0 for a place not checked.
  char want[VE_WORD_SIZE];
  const bool upperFill = p == 4 || p == 5 || p == 7 || p == 9;
  std::memset(want, upperFill ? 'U' : 'L', static_cast<size_t>(n));
  int firstDash = -1;
  for (int i = 0; i < n && firstDash < 0; ++i)
    if (pattern[i] == '-') firstDash = i;
  switch (p) {
    case 1: want[n - 1] = 'U'; break;
    case 2: want[0] = want[n - 1] = 'U'; break;
    case 3:
      // The capital after the first separator, which the check turns small.
      if (firstDash <= 0 || firstDash + 1 >= n) return 0;
      want[firstDash + 1] = 0;
      if (pattern[firstDash + 1] != 'U') return 0;
      pattern[firstDash + 1] = 'L';
      break;
    case 4: want[n - 1] = 'L'; break;
    case 9:
      want[n - 1] = 'L';
      if (n > 1) want[1] = 0;
      break;
    case 5:
      if (n > 1) want[1] = 'L';
      break;
    case 6:
      for (int i = 0; i + 1 < n; ++i)
        if (pattern[i] == '-') want[i + 1] = 'U';
      break;
    case 7: want[0] = 'L'; break;
    case 8:
      if (n > 1) want[1] = 'U';
      break;
    case 10:
      want[0] = 0;
      if (n > 1) want[1] = 'U';
      want[n - 1] = 'U';
      break;
  }
  int ok = 1;
  for (int i = 0; i < n; ++i) {
    if (want[i] && pattern[i] != '-' && pattern[i] != want[i]) ok = 0;
  }
  // The changes the check leaves in the pattern for the correction engine.
  if (p == 5 && n > 1) pattern[1] = 'U';
  if (p == 8 && n > 1) pattern[1] = 'L';
  if (p == 9 && n > 1) pattern[1] = '-';
  if (p == 6)
    for (int i = 0; i + 1 < n; ++i)
      if (pattern[i] == '-' && pattern[i + 1] == 'U') pattern[i + 1] = 'L';
  return ok;
}

void veSetCasePattern(int p, const uint8_t* coded, int len, char* out) {
  if (p < 1 || p > 10) return;
  const int a = lingState.ver->alpha;
  auto accent = [a](int c) { return a != 30 && c >= 4 && c <= a - 27; };
  // The places of the letters (codes that are not accent digits).
  int at[VE_WORD_SIZE];
  int n = 0;
  for (int i = 0; i < len && i < VE_WORD_SIZE; ++i)
    if (!accent(coded[i])) at[n++] = i;
  char letters[VE_WORD_SIZE];
  const bool upperFill = p == 4 || p == 5 || p == 7 || p == 9;
  std::memset(letters, upperFill ? 'U' : 'L', static_cast<size_t>(n));
  if (n > 0) switch (p) {
      case 1: letters[n - 1] = 'U'; break;
      case 2: letters[0] = letters[n - 1] = 'U'; break;
      case 4:
      case 9: letters[n - 1] = 'L'; break;
      case 5:
        if (n > 1) letters[1] = 'L';
        break;
      case 7: letters[0] = 'L'; break;
      case 8:
        if (n > 1) letters[1] = 'U';
        break;
      case 10:
        if (n > 1) letters[1] = 'U';
        letters[n - 1] = 'U';
        break;
      case 3:
      case 6:
        // The letter after the first (3) or each (6) period code; a word
        // without one keeps every letter small.
        for (int k = 0; k + 1 < n; ++k)
          if (coded[at[k]] == 3) {
            letters[k + 1] = 'U';
            if (p == 3) break;
          }
        break;
      default: break;
    }
  // Spread over the codes: an accent digit takes its letter's case.
  char last = 'L';
  for (int i = 0, k = 0; i < len && i < VE_WORD_SIZE - 1; ++i) {
    if (k < n && at[k] == i) last = letters[k++];
    out[i] = last;
  }
  out[len < VE_WORD_SIZE - 1 ? len : VE_WORD_SIZE - 1] = '\0';
}

namespace {

// A coded form looked up whole: the frequent words, then the lexicon.
int veCodedTag(const uint8_t* w, int n) {
  uint8_t b[VE_WORD_SIZE + 4];
  if (n < 1 || n >= VE_WORD_SIZE) return -1;
  std::memcpy(b, w, static_cast<size_t>(n));
  b[n] = 0;
  const int r = veFreqFind(b, n);
  return r >= 0 ? r : veLexFind(b, n);
}

// Folds and codes a typed text into out (the verifier's case class, case
// pattern and separator positions kept): its length, or -1 for a text whose
// fold gives a negative case class or that holds a character without a code.
int veFoldCoded(const char* typed, int len, uint8_t* out) {
  VerifierState* v = lingState.ver;
  if (len < 0 || len >= VE_WORD_SIZE - 1) return -1;
  const int16_t cc = v->caseClass, h = v->hyphenPos, a = v->apostrophePos;
  char pattern[VE_WORD_SIZE];
  std::memcpy(pattern, v->pattern, sizeof pattern);
  char buf[VE_WORD_SIZE + 2];
  std::memcpy(buf, typed, static_cast<size_t>(len));
  buf[len] = '\0';
  const int n = veFoldWord(buf);
  const bool bad = v->caseClass < 0 || n >= VE_WORD_SIZE - 1;
  int invalid = 0;
  if (!bad) {
    std::memcpy(out, buf, static_cast<size_t>(n) + 1);
    invalid = veEncodeWord(out);
  }
  v->caseClass = cc;
  v->hyphenPos = h;
  v->apostrophePos = a;
  std::memcpy(v->pattern, pattern, sizeof pattern);
  return bad || invalid < 0 ? -1 : n;
}

bool veTagIn(int tag, int lo, int hi) { return tag >= lo && tag <= hi; }

// The form rule of language 5: a tag of 165 to 171.
int veItalianForm(const uint8_t* w, int n) {
  const int t = veCodedTag(w, n);
  return veTagIn(t, 165, 171) ? t : -1;
}

// The stem rule of language 5 on a coded stem: a found tag, -1 when it found
// nothing, -500 when it decided the word is not found.
int veItalianStem(const uint8_t* stem, int n) {
  if (n < 1 || n + 3 >= VE_WORD_SIZE) return -1;
  uint8_t s[VE_WORD_SIZE + 4];
  std::memcpy(s, stem, static_cast<size_t>(n));
  int t = veCodedTag(s, n);
  if (t == 172 || t == 174) return t;
  auto form = [&](int len) {
    const int f = veItalianForm(s, len);
    return f >= 0 ? f : -500;
  };
  if (s[n - 1] == 0x17) {
    // R: E appended, else R E.
    if (n >= 2 && s[n - 2] == 0x17) return -500;
    s[n] = 0x0A;
    if ((t = veItalianForm(s, n + 1)) >= 0) return t;
    s[n] = 0x17;
    s[n + 1] = 0x0A;
    return form(n + 2);
  }
  if (n >= 4 && s[n - 3] == 0x13 && s[n - 2] == 0x09 && s[n - 1] == 0x14 && (s[n - 4] == 0x06 || s[n - 4] == 0x0A)) {
    // N D O becomes R E; after E also I R E.
    s[n - 3] = 0x17;
    s[n - 2] = 0x0A;
    if (s[n - 4] == 0x06) return form(n - 1);
    if ((t = veItalianForm(s, n - 1)) >= 0) return t;
    s[n - 4] = 0x0E;
    return form(n - 1);
  }
  const uint8_t last = s[n - 1];
  if (last == 0x06 || last == 0x0A || last == 0x0E || last == 0x14) {
    if (n >= 3 && s[n - 2] == 0x19 && (s[n - 3] == 0x06 || s[n - 3] == 0x0E || s[n - 3] == 0x1A)) {
      // T and a vowel become R E; a U before them E.
      if (s[n - 3] == 0x1A) s[n - 3] = 0x0A;
      s[n - 2] = 0x17;
      s[n - 1] = 0x0A;
      return form(n);
    }
    s[n - 1] = 0x14;
    t = veCodedTag(s, n);
    if (t == 172 || t == 174) return t;
    s[n - 1] = last;
  }
  // The ending rules of the stem's last code, the forms they try looked up
  // in the lexicon.
  const uint8_t* lt = lingState.langTable;
  for (int i = 0; i < LT_FINALS_MAX && lt[LT_FINALS + i]; ++i) {
    if (lt[LT_FINALS + i] != last) continue;
    for (int mode = 0; mode < 2; ++mode) {
      veTriedClear();
      memPutShort(lingState.langTable + LT_ENDING_STATE, 0);
      memPutShort(lingState.langTable + LT_EXTRA_STATE, 0);
      t = veSuffixAnalyse(s, n, lt[LT_FINAL_RULES + 2 * i], lt[LT_FINAL_RULES + 2 * i + 1], mode);
      if (veTagIn(t, 165, 171)) return t;
      for (int k = 0; k < veTriedCount(); ++k) {
        const TriedForm* f = veTriedAt(k);
        uint8_t b[VE_WORD_SIZE + 4];
        const int fl = static_cast<int>(strnlen(reinterpret_cast<const char*>(f->text), sizeof f->text));
        if (fl < 1 || fl >= VE_WORD_SIZE) continue;
        std::memcpy(b, f->text, static_cast<size_t>(fl));
        b[fl] = 0;
        const int g = veLexFind(b, fl);
        memPutShort(lingState.langTable + LT_ENDING_STATE, static_cast<int8_t>(f->state));
        memPutShort(lingState.langTable + LT_EXTRA_STATE, 0);
        if (veTagIn(g, 165, 171) && veClassAllowed(f->group, g) == 1) return g;
      }
    }
    break;
  }
  return -500;
}

}  // namespace

int veItalianElision(const char* typed, int typedLen, char* folded, int* flen, const uint8_t* coded, int* decided) {
  VerifierState* v = lingState.ver;
  const uint8_t* lt = lingState.langTable;
  *decided = 1;
  const int apo = v->apostrophePos;
  const char* tapo = static_cast<const char*>(std::memchr(typed, '\'', static_cast<size_t>(typedLen)));
  if (apo < 0 || !tapo) {
    *decided = 0;
    return 0;
  }
  const int tpos = static_cast<int>(tapo - typed);
  const char after = tpos + 1 < typedLen ? typed[tpos + 1] : '\0';
  if (after >= '0' && after <= '9') return 10;
  const uint8_t code = apo + 1 < *flen ? coded[apo + 1] : 0;
  if (!code || !std::memchr(lt + LT_ELISION, code, 7)) return after && std::strchr("+-.0123456789$#@", after) ? v->firstFinal : -2;
  // The prefix with one of the four letters must be a word.
  uint8_t w[VE_WORD_SIZE + 4];
  const int pl = veFoldCoded(typed, tpos, w);
  if (pl < 0) return -1;
  bool found = false;
  for (int pass = 0; pass < 2 && !found && pl + 1 < VE_WORD_SIZE; ++pass)
    for (int i = 0; i < 4 && !found; ++i) {
      const uint8_t c = lt[LT_ELISION_TRIED + i];
      if (!c) continue;
      w[pl] = c;
      w[pl + 1] = 0;
      found = (pass == 0 ? veFreqFind(w, pl + 1) : veLexFind(w, pl + 1)) >= 0;
    }
  if (!found) {
    veTriedClear();
    return -3;
  }
  // The word after the apostrophe replaces the part.
  const int restTyped = typedLen - tpos - 1;
  const int rl = veFoldCoded(typed + tpos + 1, restTyped, w);
  if (rl < 0) return -1;
  v->wordOffset = static_cast<int16_t>(v->wordOffset + tpos + 1);
  v->wordLength = static_cast<int16_t>(restTyped);
  if (rl <= 1 || (rl == 2 && w[1] >= 3 && w[1] <= 5)) return v->firstFinal;
  char rest[VE_WORD_SIZE + 2];
  std::memcpy(rest, typed + tpos + 1, static_cast<size_t>(restTyped));
  rest[restTyped] = '\0';
  const int16_t cc = v->caseClass;
  char pattern[VE_WORD_SIZE];
  std::memcpy(pattern, v->pattern, sizeof pattern);
  *flen = veFoldWord(rest);
  v->caseClass = cc;
  std::memcpy(v->pattern, pattern, sizeof pattern);
  std::memcpy(folded, rest, static_cast<size_t>(*flen) + 1);
  *decided = 0;
  return 0;
}

int veItalianTrailing(const uint8_t* w, int n) {
  static const uint8_t kBefore[] = {0x08, 0x12, 0x18, 0x19, 0x1B};
  auto inBefore = [](uint8_t c) { return std::memchr(kBefore, c, sizeof kBefore) != nullptr; };
  auto endsIn = [&](int len, std::initializer_list<uint8_t> tail) {
    const int m = static_cast<int>(tail.size());
    return m <= len && std::equal(tail.begin(), tail.end(), w + len - m);
  };
  auto decide = [](int t) { return t >= 0 ? t : -500; };
  if (n < 3 || n >= VE_WORD_SIZE) return -500;
  // C I, M I, S I, T I, V I, or G L I, cut.
  if (w[n - 1] == 0x0E && inBefore(w[n - 2])) return decide(veItalianStem(w, n - 2));
  if (endsIn(n, {0x0C, 0x11, 0x0E})) return decide(veItalianStem(w, n - 3));
  if (!(endsIn(n, {0x11, 0x14}) || endsIn(n, {0x11, 0x06}) || endsIn(n, {0x11, 0x0A}) || endsIn(n, {0x11, 0x0E}) ||
        endsIn(n, {0x13, 0x0A})))
    return -500;
  const int m = n - 2;
  int more = 0;
  if (m >= 2 && w[m - 1] == 0x0A && inBefore(w[m - 2])) more = 2;
  else if (endsIn(m, {0x0C, 0x11, 0x0E, 0x0A})) more = 4;
  if (!more) return decide(veItalianStem(w, m));
  // The shorter stem first; failing that, only after T with T E kept.
  const int t = veItalianStem(w, m - more);
  if (t >= 0) return t;
  if (n < 4 || w[n - 4] != 0x19) return -500;
  uint8_t s[VE_WORD_SIZE + 4];
  std::memcpy(s, w, static_cast<size_t>(m - more));
  s[m - more] = 0x19;
  s[m - more + 1] = 0x0A;
  return decide(veItalianStem(s, m - more + 2));
}
