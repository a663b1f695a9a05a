// The spelling verifier: trims a word cut out of a document, reports
// repetitions, folds case and accents, converts the word to the lexicon's
// letter codes and looks it up in the frequent words, the lexicon blocks and
// the user's word lists. Texts are in code page 850.
#include <algorithm>
#include <cstring>

#include "core/bytes.h"
#include "lingo/spell.h"

namespace {

bool veIsPunct(unsigned c) {
  return c < '0' || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= 127) ||
         (c >= 166 && c <= 175);
}

bool veIsDigit(unsigned c) { return c >= '0' && c <= '9'; }

bool veIsLetter(unsigned c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  const uint8_t* lt = lingState.langTable;
  const int n = lt[LT_ACCENT_COUNT] > 26 ? 26 : lt[LT_ACCENT_COUNT];
  for (int i = 0; i < n; ++i)
    if (lt[LT_ACCENT_CHARS + i] == c) return true;
  return false;
}

bool veHasLetters(const char* w) {
  for (; *w; ++w)
    if (veIsLetter(static_cast<uint8_t>(*w))) return true;
  return false;
}

// Index of c among the accented characters of the language table, or -1.
int veAccentIndex(unsigned c) {
  const uint8_t* lt = lingState.langTable;
  const int n = lt[LT_ACCENT_COUNT] > 26 ? 26 : lt[LT_ACCENT_COUNT];
  for (int i = 0; i < n; ++i)
    if (lt[LT_ACCENT_CHARS + i] == c) return i;
  return -1;
}

int veFirstFinal() { return lingState.ver->firstFinal; }

// Case class of one piece of the case pattern (text the piece as typed):
// 0, 1, 2 or -41. In language 8 a piece beginning with the capitals I and J
// has one initial capital; a capital I before a small j is irregular.
int vePieceClass(const char* pat, const char* text, int n) {
  int letters = 0, caps = 0;
  for (int i = 0; i < n; ++i) {
    if (pat[i] == 'U') ++caps;
    if (pat[i] == 'U' || pat[i] == 'L') ++letters;
  }
  if (caps == 0) return 0;
  if (caps == letters) return 2;
  if (lingState.ver->language == 8 && n >= 2 && (text[0] == 'I' || text[0] == 'i') && (text[1] == 'J' || text[1] == 'j')) {
    if (pat[0] == 'U' && pat[1] == 'L') return -41;
    if (pat[0] == 'U' && pat[1] == 'U' && caps == 2) return 1;
  }
  if (caps == 1 && pat[0] == 'U') return 1;
  return -41;
}

// The tried forms: a list in the work area of the language table.
TriedForm* veTried(int i) { return reinterpret_cast<TriedForm*>(lingState.langTable + LT_TRIED + i * VE_TRIED_SIZE); }
int& veTriedCountRef() {
  static int count;
  return count;
}

bool veSameForm(const TriedForm* t, const uint8_t* form, int len) {
  return static_cast<int>(strnlen(reinterpret_cast<const char*>(t->text), sizeof t->text)) == len &&
         std::memcmp(t->text, form, static_cast<size_t>(len)) == 0;
}

}  // namespace

int veTriedCount() { return veTriedCountRef(); }

void veTriedClear() {
  veTriedCountRef() = 0;
  lingState.langTable[LT_TRIED_COUNT] = 0;
}

TriedForm* veTriedAt(int i) { return i >= 0 && i < veTriedCountRef() ? veTried(i) : nullptr; }

int veTriedAppend(int kind, const uint8_t* form, int len, int group, int result) {
  int& count = veTriedCountRef();
  if (count >= VE_TRIED_MAX || len < 0 || len >= static_cast<int>(sizeof(TriedForm::text))) return 0;
  TriedForm* t = veTried(count++);
  t->kind = static_cast<uint8_t>(kind);
  std::memcpy(t->text, form, static_cast<size_t>(len));
  t->text[len] = 0;
  t->group = static_cast<uint8_t>(group);
  // The state of the form: the ending state and the extra state together.
  t->state = static_cast<uint8_t>(memGetShort(lingState.langTable + LT_ENDING_STATE) +
                                  memGetShort(lingState.langTable + LT_EXTRA_STATE));
  t->result = static_cast<uint8_t>(result < 0 ? 0xFF : result);
  lingState.langTable[LT_TRIED_COUNT] = static_cast<uint8_t>(count);
  return 1;
}

int veTrimWord(const char* text) {
  VerifierState* v = lingState.ver;
  v->wordOffset = 0;
  v->hyphenMarks = 0;
  v->following = -1;
  int i = 0;
  while (text[i] && veIsPunct(static_cast<uint8_t>(text[i]))) ++i;
  v->wordOffset = static_cast<int16_t>(i);
  if (i > 0 && text[i - 1] == '-') v->hyphenMarks = 10;
  const int rest = static_cast<int>(std::strlen(text + i));
  if (rest == 0) {
    v->caseClass = 1;
    v->wordLength = 0;
    v->trimmed[0] = '\0';
    return 0;
  }
  int end = i + rest;
  while (end > i + 1 && veIsPunct(static_cast<uint8_t>(text[end - 1]))) --end;
  const int len = end - i;
  v->wordLength = static_cast<int16_t>(len);
  // A word that does not fit the buffers is refused whole, never cut.
  if (len >= VE_WORD_SIZE) {
    v->trimmed[0] = '\0';
    return len;
  }
  std::memcpy(v->trimmed, text + i, static_cast<size_t>(len));
  v->trimmed[len] = '\0';
  if (v->language == 5 && text[end] == '\'') {
    const char* vowels = "AEIOU";
    const char* at = std::strchr(vowels, v->trimmed[len - 1]);
    if (at && *at) v->trimmed[len - 1] = static_cast<char>(0xF0 + (at - vowels));
  }
  if (text[end] == '-') v->hyphenMarks = static_cast<int16_t>(v->hyphenMarks + 1);
  switch (text[end]) {
    case '.': v->following = 0; break;
    case '?': v->following = 1; break;
    case '!': v->following = 2; break;
    default: v->following = -1; break;
  }
  return len;
}

int veFoldWord(char* buffer) {
  VerifierState* v = lingState.ver;
  const uint8_t* lt = lingState.langTable;
  static const char kOthers[] = "'-/., 0123456789@#$\xAB";  // 20 characters
  const int len = static_cast<int>(strnlen(buffer, VE_WORD_SIZE - 1));
  char out[2 * VE_WORD_SIZE];
  int o = 0, letters = 0, caps = 0, digits = 0;
  bool invalid = false;
  v->caseClass = 0;
  int i = 0;
  for (; i < len; ++i) {
    const unsigned c = static_cast<uint8_t>(buffer[i]);
    char pat;
    if (c >= 'a' && c <= 'z') {
      pat = 'L';
      out[o++] = static_cast<char>(c - 32);
      ++letters;
    } else if (c >= 'A' && c <= 'Z') {
      pat = 'U';
      out[o++] = static_cast<char>(c);
      ++letters;
      ++caps;
    } else if (const int j = veAccentIndex(c); j >= 0) {
      pat = lt[LT_ACCENT_CASE + j] == 'U' ? 'U' : 'L';
      // The base letter is stored as a letter code of the lexicon.
      out[o++] = static_cast<char>(lt[LT_ACCENT_BASE + j] - v->alpha + 91);
      out[o++] = static_cast<char>(lt[LT_ACCENT_DIGIT + j]);
      ++letters;
      if (pat == 'U') ++caps;
    } else {
      pat = 'X';
      const char* at = c ? std::strchr(kOthers, static_cast<int>(c)) : nullptr;
      if (!at) {
        v->caseClass = -40;
        invalid = true;
        break;
      }
      if (at - kOthers < 4) pat = '-';
      else ++digits;
      out[o++] = static_cast<char>(c);
    }
    v->pattern[i] = pat;
  }
  v->pattern[i] = '\0';
  if (invalid) {
    // The rest stays as typed, so the coded word counts it as invalid.
    for (; i < len; ++i) out[o++] = buffer[i];
  } else if (digits == 0 || letters == 0) {
    const int whole = vePieceClass(v->pattern, buffer, len);
    if (whole != -41) {
      v->caseClass = static_cast<int16_t>(whole);
    } else {
      // Judged again piece by piece between the separators.
      int cls = 0, start = 0;
      bool irregular = false;
      for (int k = 0; k <= len; ++k) {
        if (k < len && v->pattern[k] != '-') continue;
        const int pc = vePieceClass(v->pattern + start, buffer + start, k - start);
        if (pc == -41) irregular = true;
        cls = pc;
        start = k + 1;
      }
      v->caseClass = static_cast<int16_t>(irregular ? -41 : cls);
    }
  } else {
    v->caseClass = -40;
    const char* dash = std::strchr(buffer, '-');
    v->hyphenPos = static_cast<int16_t>(dash ? dash - buffer : -1);
  }
  // A folded word longer than the buffers is reported by its length alone.
  const int keep = o < VE_WORD_SIZE - 1 ? o : VE_WORD_SIZE - 1;
  std::memcpy(buffer, out, static_cast<size_t>(keep));
  buffer[keep] = '\0';
  return o;
}

int veEncodeWord(uint8_t* buffer) {
  VerifierState* v = lingState.ver;
  const int a = v->alpha;
  int invalid = 0;
  v->apostrophePos = -1;
  for (int i = 0; buffer[i]; ++i) {
    const int c = buffer[i];
    int code;
    if (c >= 'A' && c <= 'Z') {
      code = c + a - 91;
    } else if (c == '\'') {
      code = 1;
      if (v->apostrophePos < 0) v->apostrophePos = static_cast<int16_t>(i);
    } else if (c == '-' || c == '/') {
      code = 2;
      if (v->hyphenPos < 0) v->hyphenPos = static_cast<int16_t>(i);
    } else if (c == '.') {
      code = 3;
    } else if (c >= '1' && c < a + 19) {
      code = c - 45;
    } else {
      if (v->caseClass < 0) ++invalid;
      code = 17;
    }
    buffer[i] = static_cast<uint8_t>(code);
  }
  return -invalid;
}

int veFindForm(const uint8_t* form, int len, int group, int mode) {
  VerifierState* v = lingState.ver;
  const uint8_t* lt = lingState.langTable;
  if (mode == 1) {
    uint8_t w[VE_WORD_SIZE + 1];
    std::memcpy(w, form, static_cast<size_t>(len));
    w[len] = 0;
    const int r = veLexFind(w, len);
    if (v->hyphenMode) {
      v->foundLength = static_cast<int16_t>(r >= 0 ? len : 0);
      return r;
    }
    if (r >= 0) {
      const int k = r - v->firstFinal;
      bool special = false;
      for (int i = LT_CLASS_FREE; i <= 10230; ++i)
        if (lt[i] == k) special = true;
      if (!special) veFreqAdd(form, len, r);
    }
    return r;
  }
  // Language 7 first shortens some endings of a form with a rule's group.
  uint8_t shortened[VE_WORD_SIZE + 2];
  if (v->language == 7 && group < 19 && len < VE_WORD_SIZE) {
    std::memcpy(shortened, form, static_cast<size_t>(len));
    len = veShortenEnding(shortened, len);
    form = shortened;
  }
  int& count = veTriedCountRef();
  for (int i = 0; i < count; ++i)
    if (veSameForm(veTried(i), form, len)) return -1;
  const int r = v->hyphenMode ? -1 : veFreqFind(form, len);
  // Forms beyond the list's room are looked up but not recorded.
  veTriedAppend('A', form, len, group, r);
  if ((v->language == 3 || v->language == 4) && len < VE_WORD_SIZE) {
    std::memcpy(v->lastForm, form, static_cast<size_t>(len));
    v->lastFormLen = static_cast<int16_t>(len);
  }
  return r;
}

int veResultCheck(int result, const uint8_t* folded, int foldedLen) {
  VerifierState* v = lingState.ver;
  const uint8_t* lt = lingState.langTable;
  const int f = veFirstFinal();
  int r = result;
  if (r == 15) {
    if (v->caseClass < 0) return 15;
    r = f;
  }
  // Language 7: classes above the capitals class name a capitalisation
  // pattern; a word all in capitals shows every pattern.
  if (v->language == 7 && r > f + lt[LT_CLASS_CAPITALS]) {
    if (v->caseClass == 2) return r;
    return veCasePatternCheck(r - f - lt[LT_CLASS_CAPITALS], v->pattern) ? r : -41;
  }
  if (r >= f && v->caseClass < 0) return v->caseClass;
  const int k = r - f;
  if (k > 0) {
    if (k == lt[LT_CLASS_FREE]) return r;
    if (k == lt[LT_CLASS_CAPITALS] && (v->caseClass == 0 || v->caseClass == 1)) return -32;
    if (v->caseClass == 0) {
      for (int i = LT_SPECIAL; i <= 10230; ++i)
        if (i != LT_CLASS_FREE && lt[i] == k) return -30;
    }
  }
  if (result == 15) return 15;
  if ((v->language == 3 || v->language == 4) && folded && foldedLen > 0 && foldedLen < VE_WORD_SIZE) {
    uint8_t coded[VE_WORD_SIZE + 1];
    std::memcpy(coded, folded, static_cast<size_t>(foldedLen));
    coded[foldedLen] = 0;
    const int16_t h = v->hyphenPos, a = v->apostrophePos;
    const int bad = veEncodeWord(coded);
    v->hyphenPos = h;
    v->apostrophePos = a;
    if (bad >= 0) return veFrenchFormCheck(r, coded, foldedLen);
    return r;
  }
  if (v->language == 7 && folded && foldedLen > 0) {
    // The last code of the folded word: a letter, or an accent digit.
    const int c = folded[foldedLen - 1];
    const int last = c >= 'A' && c <= 'Z' ? c + v->alpha - 91 : c >= '1' && c <= '9' ? c - 45 : 0;
    if (v->caseClass == 0 && veGermanNeedsCapital(k, last)) return -30;
  }
  return r;
}

int veLookup(const char* typed, int typedLen, char* folded, int* foldedLen) {
  VerifierState* v = lingState.ver;
  const uint8_t* lt = lingState.langTable;
  int flen = *foldedLen;
  // The French fields are set anew for every part: the form check reads them
  // for the results given before the lookup too.
  v->elisionKind = -1;
  v->inversion = 0;
  v->lastFormLen = 0;
  if (flen < 2 || (flen == 2 && veAccentIndex(static_cast<uint8_t>(typed[0])) >= 0)) return 10;
  if (flen > v->maxWord) return -5;
  const unsigned c0 = static_cast<uint8_t>(folded[0]);
  if ((c0 && std::strchr("+-.0123456789$#@", static_cast<int>(c0))) || c0 == 0xAB || c0 == 0xAC) return 10;
  uint8_t coded[VE_WORD_SIZE + 2];
  std::memcpy(coded, folded, static_cast<size_t>(flen) + 1);
  memPutShort(lingState.langTable + LT_ENDING_STATE, 0);
  memPutShort(lingState.langTable + LT_EXTRA_STATE, 0);
  // A word with a character words may not contain, or letters mixed with
  // digits, is not a word to look up; language 5 first decides its elided
  // forms.
  const int invalid = veEncodeWord(coded);
  if (v->language == 5 && v->apostrophePos >= 0) {
    int decided = 0;
    const int e = veItalianElision(typed, typedLen, folded, &flen, coded, &decided);
    if (decided) return e;
    *foldedLen = flen;
    std::memcpy(coded, folded, static_cast<size_t>(flen) + 1);
    if (veEncodeWord(coded) < 0 || v->caseClass == -40) return -40;
  } else if (invalid < 0 || v->caseClass == -40) {
    return -40;
  }
  veTriedCountRef() = 0;
  lingState.langTable[LT_TRIED_COUNT] = 0;
  const bool french = v->language == 3 || v->language == 4;
  auto recode = [&] {
    *foldedLen = flen;
    std::memcpy(coded, folded, static_cast<size_t>(flen) + 1);
    const int16_t h = v->hyphenPos, a = v->apostrophePos;
    const int bad = veEncodeWord(coded);
    v->hyphenPos = h;
    v->apostrophePos = a;
    return bad >= 0;
  };
  if (french) {
    int16_t inversion = 0;
    const int d = veFrenchInversion(folded, &flen, &inversion);
    v->inversion = inversion;
    if (d != 0) return d;
    if (flen < 2) return -500;
    if (inversion && !recode()) return -40;
  }
  int r = veFindForm(coded, flen, 99, 0);
  if (r < 0 && french && std::strchr(folded, '\'')) {
    int decided = 0;
    const int e = veFrenchElision(folded, &flen, &decided);
    if (decided) return e;
    if (flen < 2 || !recode()) return -500;
    r = veFindForm(coded, flen, 99, 0);
  }
  if (r < 0) {
    // The ending rules of the part's last code; language 7 tries rules 0
    // and 1 for a last code that has none.
    const int last = coded[flen - 1];
    bool listed = false;
    for (int i = 0; i < LT_FINALS_MAX && lt[LT_FINALS + i]; ++i)
      if (lt[LT_FINALS + i] == last) {
        r = veSuffixAnalyse(coded, flen, lt[LT_FINAL_RULES + 2 * i], lt[LT_FINAL_RULES + 2 * i + 1], 0);
        listed = true;
        break;
      }
    if (!listed && v->language == 7) r = veSuffixAnalyse(coded, flen, 0, 1, 0);
  }
  if (r < 0) {
    int count = veTriedCountRef();
    if (count == 0) {
      r = veFindForm(coded, flen, 99, 1);
    } else {
      // The tried forms after the first, by kind and then text.
      for (int i = 2; i < count; ++i)
        for (int j = i; j > 1; --j) {
          TriedForm* a = veTried(j - 1);
          TriedForm* b = veTried(j);
          const int c = a->kind != b->kind ? a->kind - b->kind
                                           : std::strcmp(reinterpret_cast<char*>(a->text), reinterpret_cast<char*>(b->text));
          if (c <= 0) break;
          TriedForm tmp = *a;
          *a = *b;
          *b = tmp;
        }
      int prev = -1;
      for (int i = 0; i < count && r < 0; ++i) {
        TriedForm* t = veTried(i);
        const int tlen = static_cast<int>(strnlen(reinterpret_cast<const char*>(t->text), sizeof t->text));
        int found;
        if (i > 0 && veSameForm(veTried(i - 1), t->text, tlen)) {
          found = prev;
        } else {
          found = -1;
          if (t->kind == 'B') found = v->hyphenMode ? -1 : veFreqFind(t->text, tlen);
          if (found < 0) found = veFindForm(t->text, tlen, t->group, 1);
        }
        prev = found;
        if (found < 0) continue;
        memPutShort(lingState.langTable + LT_ENDING_STATE, static_cast<int8_t>(t->state));
        memPutShort(lingState.langTable + LT_EXTRA_STATE, 0);
        if (veClassAllowed(t->group, found) == 1) r = found;
      }
      count = veTriedCountRef();
    }
  }
  if (r < 0 && v->language == 5) r = veItalianTrailing(coded, flen);
  return r >= 0 ? r : -500;
}

int veCompoundMark(char* word, int len) {
  VerifierState* v = lingState.ver;
  const uint8_t* lt = lingState.langTable;
  char upper[VE_WORD_SIZE + 1];
  if (len < 1 || len >= VE_WORD_SIZE) return 0;
  for (int i = 0; i < len; ++i) upper[i] = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
  upper[len] = '\0';
  const int joints = std::clamp(static_cast<int>(memGetShort(lt + LT_JOINT_COUNT)), 0, 3);
  for (int j = 0; j < joints; ++j) {
    const uint8_t* e = lt + LT_JOINTS + 8 * j;
    const int jl = e[6] <= 6 ? e[6] : 6;
    if (jl < 1) continue;
    char text[8] = {};
    std::memcpy(text, e, static_cast<size_t>(jl));
    const char* at = std::strstr(upper, text);
    if (!at) continue;
    const int p = static_cast<int>(at - upper);
    if (p <= 3 || p >= len - 6) continue;
    // The joint's last letter becomes the separator, the letter after it a
    // capital: the word is then checked by its parts.
    const int mark = p + jl - 1;
    word[mark] = '-';
    if (word[mark + 1] >= 'a' && word[mark + 1] <= 'z') word[mark + 1] = static_cast<char>(word[mark + 1] - 32);
    v->hyphenPos = static_cast<int16_t>(mark);
    return 1;
  }
  return 0;
}

int veVerify(const char* text) {
  VerifierState* v = lingState.ver;
  const int f = veFirstFinal();
  auto done = [&](int r) {
    v->lastResult = static_cast<int16_t>(r);
    return r;
  };
  const int len = veTrimWord(text);
  if (len >= VE_WORD_SIZE) return done(-5);
  if (v->reportRepeats && len > 0 && veHasLetters(v->trimmed) && std::strcmp(v->trimmed, v->lastWord) == 0 &&
      !veIsDigit(static_cast<uint8_t>(v->trimmed[0])))
    return done(-19);
  std::memcpy(v->lastWord, v->trimmed, static_cast<size_t>(len) + 1);
  v->hyphenPos = -1;
  v->foundLength = 0;
  lingState.block->mask = 0;
  if (len == 0) return done(0);
  char work[VE_WORD_SIZE + 1];
  std::memcpy(work, v->trimmed, static_cast<size_t>(len));
  work[len] = '-';
  work[len + 1] = '\0';
  const int wholeOffset = v->wordOffset;
  int start = 0, end = len;
  bool first = true;
  for (;;) {
    const int partLen = end - start;
    char part[VE_WORD_SIZE + 1];
    std::memcpy(part, work + start, static_cast<size_t>(partLen));
    part[partLen] = '\0';
    char folded[VE_WORD_SIZE + 1];
    std::memcpy(folded, part, static_cast<size_t>(partLen) + 1);
    int flen = veFoldWord(folded);
    // Language 5: a capital L before a, e, i or o, or C, M, T or V before i,
    // ending a part with irregular capitals is taken as a small letter.
    if (v->language == 5 && v->caseClass == -41 && partLen >= 2) {
      char& c = part[partLen - 2];
      const char next = part[partLen - 1];
      if ((c == 'L' && next && std::strchr("aeio", next)) || (next == 'i' && c && std::strchr("CMTV", c))) {
        c = static_cast<char>(c + 32);
        std::memcpy(folded, part, static_cast<size_t>(partLen) + 1);
        flen = veFoldWord(folded);
      }
    }
    bool accepted = false;
    int r = 0;
    if (flen < 2) {
      if (first) return done(f);
      accepted = true;
    } else {
      char kept[VE_WORD_SIZE + 2];
      const int keptLen = flen < VE_WORD_SIZE - 2 ? flen : 0;
      std::memcpy(kept, folded, static_cast<size_t>(keptLen));
      kept[keptLen] = '\0';
      const int partCase = v->caseClass;
      const int16_t partOffset = v->wordOffset, partLength = v->wordLength;
      r = veLookup(part, partLen, folded, &flen);
      // Language 3: a part typed with capitals tried in small letters with
      // accented letters; the case checks keep the part's case as typed.
      for (int attempt = 0; r == -500 && v->language == 3; ++attempt) {
        char lower[VE_WORD_SIZE + 2];
        if (!veFrenchAccentAttempt(part, partLen, partCase, attempt, lower)) break;
        v->wordOffset = partOffset;
        v->wordLength = partLength;
        char pattern[VE_WORD_SIZE];
        std::memcpy(pattern, v->pattern, sizeof pattern);
        char trial[VE_WORD_SIZE + 2];
        std::memcpy(trial, lower, static_cast<size_t>(partLen) + 1);
        int alen = veFoldWord(trial);
        const int16_t refolded = v->caseClass;
        v->caseClass = static_cast<int16_t>(partCase);
        std::memcpy(v->pattern, pattern, sizeof pattern);
        if (refolded < 0 || alen < 2 || alen >= VE_WORD_SIZE - 1) break;
        const int found = veLookup(lower, partLen, trial, &alen);
        if (found >= 0) {
          r = found;
          flen = alen;
          std::memcpy(folded, trial, static_cast<size_t>(alen) + 1);
        }
      }
      // Languages 6, 7 and 8: accent digits tried in a word typed with
      // capitals. Language 6 starts each attempt from the word as folded.
      char orig[VE_WORD_SIZE + 2];
      std::memcpy(orig, kept, static_cast<size_t>(keptLen) + 1);
      for (int attempt = 0; r == -500 && keptLen > 0 && v->language >= 6 && v->language <= 8; ++attempt) {
        if (v->language == 6) std::memcpy(kept, orig, static_cast<size_t>(keptLen) + 1);
        if (!veAccentAttempt(kept, static_cast<int>(std::strlen(kept)), attempt, part)) break;
        int alen = static_cast<int>(std::strlen(kept));
        char trial[VE_WORD_SIZE + 2];
        std::memcpy(trial, kept, static_cast<size_t>(alen) + 1);
        const int found = veLookup(part, partLen, trial, &alen);
        if (found >= 0) {
          r = found;
          flen = alen;
        }
      }
      // A hyphenated word longer than the lexicon's words is checked by its
      // parts, not refused for its length.
      if (first && r == -5 && std::strpbrk(part, "-/")) {
        v->hyphenPos = static_cast<int16_t>(std::strpbrk(part, "-/") - part);
        r = -500;
      }
      if (r >= 0) {
        r = veResultCheck(r, reinterpret_cast<const uint8_t*>(folded), flen);
        if (r >= 0) {
          if (first) return done(r);
          accepted = true;
        }
      }
      if (!accepted) {
        if (v->caseClass == -41 && r == -500) r = -41;
        int u = veUserFind(part, partLen, 0);
        // Languages 3 to 5: a word with an elided prefix is also looked for
        // without it.
        if (u != 15 && u != 16 && v->language >= 3 && v->language <= 5)
          if (const char* apo = std::strchr(part, '\''); apo && apo[1])
            u = veUserFind(apo + 1, partLen - static_cast<int>(apo + 1 - part), 0);
        if (u != 15 && u != 16 && v->following == 0 && partLen + 1 < VE_WORD_SIZE) {
          part[partLen] = '.';
          part[partLen + 1] = '\0';
          u = veUserFind(part, partLen + 1, 0);
          part[partLen] = '\0';
        }
        if (u == 15 || u == 16) {
          const int c = veResultCheck(15, reinterpret_cast<const uint8_t*>(folded), flen);
          if (first) return done(c);
          if (c >= 0) accepted = true;
          else r = c;
        }
        if (!first) v->wordOffset = static_cast<int16_t>(wholeOffset);
        if (!accepted && ((r >= -30 && r != 15) || (r == -41 && v->hyphenPos < 0)))
          return done(first ? r : -50);
      }
    }
    if (first) {
      if (accepted) return done(r);
      if (v->hyphenPos < 0 && r == -500 && v->language >= 7) veCompoundMark(work, len);
      if (v->hyphenPos < 0) return done(r);
      first = false;
      end = -1;  // the parts begin at the word's start
    } else if (!accepted) {
      return done(-50);
    }
    // The next part: the text after the current separator.
    start = end + 1;
    if (start >= len) return done(5);
    end = start;
    while (work[end] != '-' && work[end] != '/') ++end;
  }
}
