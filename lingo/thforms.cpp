// The thesaurus word forms (see thes.h). Every table read stays inside the
// language table's sections and every write inside the caller's buffer.
#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "lingo/thes.h"

namespace {

int tl16(const ThForms* tf, int at) { return memGetShort(tf->lang + at); }

// The accented input characters the table lists (at most 20).
int accentedCount(const ThForms* tf) { return std::min<int>(tf->lang[TL_ACCENTED_COUNT], 20); }

// Returns a zero-based index, or -1 when the character is absent. A word code is this index plus
// 1, which leaves 0 free to end a word.
int alphabetPos(const ThForms* tf, uint8_t c, int from, int count) {
  for (int i = from; i < from + count && i < TH_ALPHABET_SIZE; ++i)
    if (tf->alphabet[i] == c) return i;
  return -1;
}

bool isUpperLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The case pattern of a run of case letters ('L', 'U'): 0, 1, 2, or -1 when
// it is none of them.
int runPattern(const char* cl, int n) {
  int letters = 0, upper = 0;
  for (int i = 0; i < n; ++i) {
    if (cl[i] == 'L' || cl[i] == 'U') ++letters;
    if (cl[i] == 'U') ++upper;
  }
  if (!upper) return 0;
  // Tested before the single capital, so a lone "A" gives 2, while "Ab" gives 1 and "aB" gives -1.
  if (upper == letters) return 2;
  if (upper == 1 && cl[0] == 'U') return 1;
  return -1;
}

}  // namespace

// Rewrites the query in place in capitals, an accented letter becoming a base letter and an accent
// character. A rejected query keeps its text: only casePattern tells the caller, since the length
// is returned either way.
int thNormalize(ThForms* tf, char* query, int size) {
  static const char kOthers[] = "'-/ ., 0123456789@#$";
  const int len = static_cast<int>(strnlen(query, static_cast<size_t>(size)));
  // One input byte can give two output bytes, so this limit is what keeps out and caseLetters
  // large enough.
  if (len >= TH_WORD_MAX) {
    tf->casePattern = TH_PATTERN_BAD;
    return len;
  }
  char out[2 * TH_WORD_MAX + 2];
  char caseLetters[TH_WORD_MAX + 2];
  int n = 0, counted = 0, letters = 0;
  for (int i = 0; i < len; ++i) {
    const auto c = static_cast<uint8_t>(query[i]);
    if (c >= 'a' && c <= 'z') {
      out[n++] = static_cast<char>(c - 32);
      caseLetters[i] = 'L';
      ++letters;
      continue;
    }
    if (isUpperLetter(c)) {
      out[n++] = static_cast<char>(c);
      caseLetters[i] = 'U';
      ++letters;
      continue;
    }
    const void* acc = std::memchr(tf->lang + TL_ACCENTED, c, static_cast<size_t>(accentedCount(tf)));
    if (acc && c) {
      const int k = static_cast<int>(static_cast<const uint8_t*>(acc) - (tf->lang + TL_ACCENTED));
      out[n++] = static_cast<char>(tf->lang[TL_ACCENT_BASE + k]);
      out[n++] = static_cast<char>(tf->lang[TL_ACCENT_CHAR + k]);
      caseLetters[i] = tf->lang[TL_ACCENT_CASE + k] == 'U' ? 'U' : 'L';
      ++letters;
      continue;
    }
    // The count of 19 stops just before '$', so that character is not accepted here.
    const void* o = c ? std::memchr(kOthers, c, 19) : nullptr;
    if (!o) {
      tf->casePattern = TH_PATTERN_BAD;
      return len;
    }
    const int k = static_cast<int>(static_cast<const char*>(o) - kOthers);
    // The first five characters separate parts: '-' is at 1 and splits, ',' is at 5 and becomes
    // 'X', which does not.
    caseLetters[i] = k < 5 ? '-' : 'X';
    if (k >= 5) ++counted;
    out[n++] = static_cast<char>(c);
  }
  // "123" passes, but digits or a comma together with letters, as in "A4", reject the query.
  if (counted && letters) {
    tf->casePattern = TH_PATTERN_BAD;
    return len;
  }
  // The case pattern: the whole, else the last separated part that has one.
  int pattern = runPattern(caseLetters, len);
  if (pattern < 0) {
    pattern = 0;  // a mixed-case query with no part that decides shows in lower case
    int start = 0;
    for (int i = 0; i <= len; ++i)
      if (i == len || caseLetters[i] == '-') {
        const int p = runPattern(caseLetters + start, i - start);
        // Empty parts are skipped because runPattern would give 0 for them and overwrite an
        // earlier result. "New York" is -1 as a whole, but its parts both give 1.
        if (i > start && p >= 0) pattern = p;
        start = i + 1;
      }
  }
  tf->casePattern = pattern;
  if (n >= size) n = size - 1;
  std::memcpy(query, out, static_cast<size_t>(n));
  query[n] = '\0';
  return n;
}

// Turns normalized text into word codes in place. The result is 0 when every character was found,
// else minus the number missing; missing characters stay unconverted in the query.
int thEncode(const ThForms* tf, char* query) {
  const int search = std::clamp<int>(tl16(tf, TL_SEARCH_COUNT), 0, TH_ALPHABET_SIZE);
  const int x = std::clamp<int>(tl16(tf, TL_ACCENT_AFTER), 0, TH_ALPHABET_SIZE);
  const int na = std::clamp<int>(tl16(tf, TL_ACCENT_COUNT), 0, TH_ALPHABET_SIZE - x);
  int missing = 0;
  for (char* p = query; *p; ++p) {
    auto c = static_cast<uint8_t>(*p);
    int at;
    if (isUpperLetter(c) || c == '$') {
      at = alphabetPos(tf, c, 0, search);
    } else if (c == ' ' || c == '.') {
      at = alphabetPos(tf, '.', 0, TH_ALPHABET_SIZE);
    } else if (c == '-' || c == '/') {
      at = alphabetPos(tf, '-', 0, TH_ALPHABET_SIZE);
    } else if (c == '\'') {
      at = alphabetPos(tf, '\'', 0, TH_ALPHABET_SIZE);
    } else {
      // Accent characters are looked up only in their own range, giving codes x + 1 to x + na, the
      // range thSpell tests for.
      at = alphabetPos(tf, c, x, na);
    }
    if (at < 0) {
      ++missing;
      continue;
    }
    *p = static_cast<char>(at + 1);
  }
  return -missing;
}

// Inserts an accent digit after an initial A, E or O and returns the next variant to ask for.
// "ETE" with variant 1 becomes "E1TE" and returns 2. The result 0 means either that the last
// variant was inserted or that nothing changed. The word grows in place, so each variant needs a
// fresh copy.
int thAccentVariant(char* word, int size, int variant) {
  static const char* const kAccents[] = {"23", "123", "3"};
  int set;
  switch (word[0]) {
    case 'A': set = 0; break;
    case 'E': set = 1; break;
    case 'O': set = 2; break;
    default: return 0;
  }
  const char* list = kAccents[set];
  const int count = static_cast<int>(std::strlen(list));
  if (variant < 1 || variant > count) return 0;
  const int len = static_cast<int>(strnlen(word, static_cast<size_t>(size)));
  if (len + 2 > size) return 0;
  std::memmove(word + 2, word + 1, static_cast<size_t>(len));  // the rest and its zero
  word[1] = list[variant - 1];
  return variant < count ? variant + 1 : 0;
}

// Turns word codes back into text, choosing capitals by one pattern letter per word; codes without
// a spelling entry are dropped.
void thSpell(const ThForms* tf, char* out, int size, const uint8_t* word, int t) {
  if (size <= 0) return;
  char pattern[20];
  std::memset(pattern, 'L', sizeof pattern);
  if (t == -1) {
    pattern[0] = 'U';
  } else if (t == TH_CASE_UPPER) {
    std::memset(pattern, 'U', sizeof pattern);
  } else if (t > 0 && TL_PATTERNS + 8 * t <= TH_LANG_TABLE_SIZE) {
    const uint8_t* p = tf->lang + TL_PATTERNS + 8 * (t - 1);
    for (int i = 0; i < 8 && p[i]; ++i) pattern[i] = static_cast<char>(p[i]);
  }
  // An absent character gives 0 here, the same value f has at the end of the word, hence the tests
  // that f is not zero.
  const int dollar = alphabetPos(tf, '$', 0, TH_ALPHABET_SIZE) + 1;
  const int dot = alphabetPos(tf, '.', 0, TH_ALPHABET_SIZE) + 1;
  const int x = tl16(tf, TL_ACCENT_AFTER), na = tl16(tf, TL_ACCENT_COUNT);
  const int entries = std::clamp<int>(tl16(tf, TL_SPELL_COUNT), 0, TL_SPELL_MAX);
  int n = 0, wi = 0;
  auto put = [&](const uint8_t* s, int max) {
    const int k = static_cast<int>(strnlen(reinterpret_cast<const char*>(s), static_cast<size_t>(max)));
    const int m = std::min(k, size - 1 - n);
    if (m > 0) std::memcpy(out + n, s, static_cast<size_t>(m));
    n += std::max(m, 0);
  };
  const int wlen = static_cast<int>(strnlen(reinterpret_cast<const char*>(word), TH_WORD_MAX * 2));
  for (int j = 0; j < wlen; ++j) {
    const int c = word[j];
    int f = j + 1 < wlen ? word[j + 1] : 0;
    bool force = false;
    // Code x before the accent range forces a capital on the letter ahead of it; the possible
    // accent is then one place further on.
    if (tf->language > 13 && f == x && j + 2 < wlen) {
      f = word[j + 2];
      force = true;
    }
    const bool fAccent = x > 0 && f > x && f <= x + na;
    const uint8_t* e = nullptr;
    for (int k = 0; k < entries && !e; ++k) {
      const uint8_t* cand = tf->lang + TL_SPELLINGS + 30 * k;
      if (cand[28] != c) continue;
      // Before '$' any entry for the letter will do; otherwise the accent must match exactly, or
      // both sides must have none.
      if ((fAccent && f == cand[29]) || (!fAccent && cand[29] == 0) || (f && f == dollar)) e = cand;
    }
    if (!e) continue;
    const uint8_t* text;
    if (f && f == dollar) {
      text = c == dot ? reinterpret_cast<const uint8_t*>(".") : e;
    } else if (pattern[std::min(wi, 19)] == 'L' && !force) {
      text = e + 14;
    } else if (pattern[std::min(wi, 19)] == 'U' && t == TH_CASE_UPPER) {
      text = e;
    } else {
      text = e;
      // Uses up the word's capital, so its following letters come out in lower case. TH_CASE_UPPER
      // avoids this branch unless a slot is no longer 'U'.
      pattern[std::min(wi, 19)] = 'L';
    }
    put(text, 14);
    if (text[0] == ' ') ++wi;
    if (force) ++j;  // the forcing code
    // Skips the accent or '$' already used with this letter, so it is not spelled again.
    if (e[29] || (f && f == dollar)) ++j;
  }
  out[n] = '\0';
  if (tf->language > 13) {
    char tmp[2 * TH_WORD_MAX * 3];
    int m = 0;
    // Marks grow when expanded: "#%" becomes "(fp)". The margin leaves room for a whole group of
    // four.
    for (int i = 0; i < n && m + 5 < static_cast<int>(sizeof tmp); ++i) {
      const char c = out[i];
      const char g = c == '!' ? 'm' : c == '#' ? 'f' : c == '$' ? 'n' : 0;
      if (!g) {
        tmp[m++] = c;
        continue;
      }
      tmp[m++] = '(';
      tmp[m++] = g;
      if (out[i + 1] == '%') {
        tmp[m++] = 'p';
        ++i;
      }
      tmp[m++] = ')';
    }
    m = std::min(m, size - 1);
    std::memcpy(out, tmp, static_cast<size_t>(m));
    out[m] = '\0';
  }
}
