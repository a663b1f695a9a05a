// The verifier's ending rules: an inflected form is cut back to a stem by the
// rules of the language table (an ending, variants with a text before it,
// rewrites of the stem, barred endings), the stem is looked up, and the
// class of the found form must lie in a class range of the rule's group.
#include <cstring>

#include "core/bytes.h"
#include "lingo/linglocal.h"
#include "lingo/packed.h"
#include "lingo/spell.h"

namespace {

constexpr int kMaxStem = VE_WORD_SIZE + 16;
constexpr int kBarredRoom = 210;  // bytes of the barred-ending texts

bool allCapitals() { return lingState.ver->caseClass == 2; }

int endingState() { return memGetShort(lt() + LT_ENDING_STATE); }
void setEndingState(int s) { memPutShort(lingState.langTable + LT_ENDING_STATE, s); }

// Replaces n codes at position at of w (length *len) by the m codes of r.
bool splice(uint8_t* w, int* len, int at, int n, const uint8_t* r, int m) {
  if (at < 0 || n < 0 || at + n > *len || *len - n + m >= kMaxStem) return false;
  std::memmove(w + at + m, w + at + n, static_cast<size_t>(*len - at - n));
  std::memcpy(w + at, r, static_cast<size_t>(m));
  *len += m - n;
  return true;
}

bool standsAt(const uint8_t* w, int len, int at, const uint8_t* t, int n) {
  return at >= 0 && at + n <= len && std::memcmp(w + at, t, static_cast<size_t>(n)) == 0;
}

// The rewrite entries first to last (numbers from 1) on the stem whose
// parts being cut begin at p.
void rewriteStem(uint8_t* w, int* len, int p, int first, int last) {
  if (first < 1) return;
  const int a = lingState.ver->alpha;
  if (last > LT_REWRITES_MAX) last = LT_REWRITES_MAX;
  for (int k = first; k <= last;) {
    const uint8_t* e = lt() + LT_REWRITES + 12 * (k - 1);
    const int la = textLen(e, 5), lb = textLen(e + 5, 5);
    int d = e[11] % 10;
    if (p > 0 && w[p - 1] > 3 && w[p - 1] <= a - 25) --d;
    const int q = p - d;
    if (la > 0 && standsAt(w, *len, q - la, e, la)) {
      splice(w, len, q - la, la, e + 5, e[5] == 2 ? 0 : lb);
      return;
    }
    if (!(lingState.ver->language == 3 && allCapitals() && e[10] == 8) && lb > 0 && e[11] / 10 == 0 &&
        standsAt(w, *len, q - lb, e + 5, lb)) {
      const int h = e[10] / 10;
      if (h == 0 || k + h > last) {
        splice(w, len, q - lb, lb, e, la);
        return;
      }
      const uint8_t* other = lt() + LT_REWRITES + 12 * (k + h - 1);
      splice(w, len, q - lb, lb, other + 5, textLen(other + 5, 5));
      k += e[10] > 0 ? e[10] : 1;
      continue;
    }
    ++k;
  }
}

// A stem that ends in a barred ending of kind k.
bool barred(const uint8_t* w, int len, int kind) {
  for (int i = 0; i < LT_BARRED_MAX; ++i) {
    const uint8_t* rec = lt() + LT_BARRED + 6 * i;
    if (rec[0] != kind) continue;
    const int l = rec[1], off = memGetUShort(rec + 2), count = memGetUShort(rec + 4);
    if (l < 1 || l > len || l > 8) continue;
    uint8_t pat[10];
    std::memcpy(pat, w + len - l, static_cast<size_t>(l));
    pat[l] = 3;
    if (off + count > kBarredRoom) continue;
    uint8_t text[220];
    std::memset(text, 0, sizeof text);
    std::memcpy(text, lt() + LT_BARRED_TEXT + off, static_cast<size_t>(count));
    for (int at = 0; at + l + 1 <= count; ++at)
      if (std::memcmp(text + at, pat, static_cast<size_t>(l + 1)) == 0) return true;
  }
  return false;
}

// The group of the last tried form (99 when none was tried).
int lastTriedGroup() {
  const TriedForm* t = veTriedAt(veTriedCount() - 1);
  return t ? t->group : 99;
}

// Gives the last tried form another group (nothing when none was tried).
void setLastTriedGroup(int group) {
  if (veTriedCount() > 0)
    if (TriedForm* t = veTriedAt(veTriedCount() - 1)) t->group = static_cast<uint8_t>(group);
}

// The replacement of a rule or variant: 1 derive forms, 2 nothing appended,
// 0 the text (its length in *n).
int replacementKind(const uint8_t* r, int room, int* n) {
  *n = 0;
  if (r[0] == 2 && r[1] == 2 && r[2] == 2) return 1;
  if (r[0] == 2) return 2;
  *n = textLen(r, room);
  return 0;
}

}  // namespace

int veClassAllowed(int group, int tag) {
  VerifierState* v = lingState.ver;
  if (v->language == 3 && v->capsThreshold > 0 && tag >= v->capsThreshold && !allCapitals()) return -1;
  if (group == 99) return 1;
  int c = tag - v->firstFinal;
  const int state = endingState() + memGetShort(lt() + LT_EXTRA_STATE);
  if (state > 0) {
    const int n = memGetShort(lt() + LT_SHIFT_COUNT);
    bool found = false;
    for (int i = 0; i < n && i < 55; ++i) {
      const uint8_t* s = lt() + LT_SHIFTS + 4 * i;
      if (s[0] == c && s[1] == state) {
        c += memGetShort(s + 2);
        found = true;
        break;
      }
    }
    if (!found) return -1;
  }
  const bool stemChange = memGetShort(lt() + LT_STEM_CHANGE) > 0;
  for (int slot = group - 1; slot >= 0 && slot < LT_RANGES_MAX; ++slot) {
    const uint8_t* r = lt() + LT_RANGES + 4 * slot;
    if (r[0] != group) break;
    if (c >= r[1] && c <= r[2] && (r[3] == 0 || (r[3] == 1 && stemChange))) return 1;
  }
  return -1;
}

int veAddBaseForms(const uint8_t* stem, int len, int key) {
  for (int i = 0; i < LT_FIXED_MAX; ++i) {
    const uint8_t* f = lt() + LT_FIXED + 8 * i;
    if (f[0] != key) continue;
    const int n = textLen(f + 1, 7);
    uint8_t form[kMaxStem];
    if (len + n >= VE_WORD_SIZE) continue;
    std::memcpy(form, stem, static_cast<size_t>(len));
    std::memcpy(form + len, f + 1, static_cast<size_t>(n));
    veTriedAppend('B', form, len + n, key, -1);
  }
  return -1;
}

int veSuffixRule(uint8_t* stem, int* len, int group, int endingLen, int mode, int* rule) {
  const uint8_t* r = lt() + LT_RULES + 21 * *rule;
  const int kind = r[19] >> 4, flags = r[19] & 15;
  // The rule on a stem whose ending is cut: a barred ending fails it, else
  // the replacement is appended (or forms derived) and the stem looked up.
  auto apply = [&](uint8_t* s, int* sl) {
    if (kind == 15) veGePrefix(s, sl, mode);
    if (kind == 14) {
      // The umlaut at the stem-change position goes.
      const int at = memGetShort(lt() + LT_STEM_CHANGE);
      if (at >= 1 && at <= *sl) {
        std::memmove(s + at - 1, s + at, static_cast<size_t>(*sl - at));
        --*sl;
      }
    }
    if (kind >= 1 && kind <= 10 && barred(s, *sl, kind)) return -1;
    int n;
    const int how = replacementKind(r + 8, 6, &n);
    int tag = -1;
    if (how == 1) {
      veAddBaseForms(s, *sl, group);
    } else {
      if (how == 0 && *sl + n < kMaxStem) {
        std::memcpy(s + *sl, r + 8, static_cast<size_t>(n));
        *sl += n;
      }
      tag = veFindForm(s, *sl, group, mode);
    }
    // The participle prefix decides the group its forms are checked with.
    if (kind == 15) setLastTriedGroup(memGetShort(lt() + LT_GE_POSITION) == 1 ? 4 : 15);
    return tag >= 0 && veClassAllowed(lastTriedGroup(), tag) == 1 ? tag : -1;
  };
  if (kind != 12 || allCapitals()) {
    if (endingState() == -1) {
      rewriteStem(stem, len, *len - endingLen, r[17], r[18]);
      *len -= endingLen;
      if (*len < 0) *len = 0;
      // Language 8: the stem adjusted as the rule's flags allow; when the
      // doubled vowel fails, the voiceless final alone on the stem as it was.
      if (lingState.ver->language == 8 && (flags & 7)) {
        uint8_t adj[kMaxStem];
        int al = 0;
        int state = veStemAdjust(stem, *len, flags & 7, adj, &al);
        for (int round = 0; state > 0 && round < 2; ++round) {
          setEndingState(state);
          const int tag = apply(adj, &al);
          if (tag >= 0) return tag;
          state = state == 1 && (flags & 4) ? veStemAdjust(stem, *len, 4, adj, &al) : 0;
        }
      }
      setEndingState(0);
    }
    const int tag = apply(stem, len);
    if (tag >= 0) return tag;
  }
  if (r[14] == 0) return -1;
  *rule = r[14] - 2;
  return 0;
}

int veInfixRule(uint8_t* w, int* len, int group, int endingLen, int mode, int* rule) {
  auto fail = [] {
    setEndingState(-1);
    memPutShort(lingState.langTable + LT_EXTRA_STATE, 0);
    return -1;
  };
  int p = -1;
  for (int i = 0; i + 1 < *len && p < 0; ++i)
    if (w[i] == 0x0F && w[i + 1] == 0x0D) p = i;
  if (p < 0) return -1;  // no infix: the states stay as they are
  const int f = p + 2 < *len ? w[p + 2] : 0, g = p + 3 < *len ? w[p + 3] : 0, h = p + 4 < *len ? w[p + 4] : 0;
  if (!(f == 0x0D || (f == 0x11 && g != 0x12 && g != 0x07 && h != 0x12))) {
    std::memmove(w + p, w + p + 2, static_cast<size_t>(*len - p - 2));
    *len -= 2;
  } else if (f == 0x0D && g == 0x07) {
    // 0F 0D 0D 07 becomes 0D.
    std::memmove(w + p + 1, w + p + 4, static_cast<size_t>(*len - p - 4));
    w[p] = 0x0D;
    *len -= 3;
  } else {
    return fail();
  }
  memPutShort(lingState.langTable + LT_EXTRA_STATE, p == 0 ? 8 : 16);
  if (p > 0) {
    // Only after a text of the prefix list.
    bool listed = false;
    const int count = lt()[LT_PREFIX_COUNT] <= 48 ? lt()[LT_PREFIX_COUNT] : 48;
    for (int i = 0; i < count && !listed; ++i) {
      const uint8_t* x = lt() + LT_PREFIXES + 10 * i;
      listed = textLen(x, 10) == p && std::memcmp(x, w, static_cast<size_t>(p)) == 0;
    }
    if (!listed) return fail();
  }
  const int tag = veSuffixRule(w, len, group, endingLen, mode, rule);
  return tag > 0 ? tag : fail();
}

int veSuffixAnalyse(const uint8_t* word, int len, int first, int last, int mode) {
  if (len >= kMaxStem) return -1;
  // Language 7 works out the stem-change position first.
  if (lingState.ver->language == 7) {
    memPutShort(lingState.langTable + LT_STEM_CHANGE, veStemChangePosition(word, len));
    const int infix = vePrefixInfix(word, len, mode);
    if (infix >= 0) return infix;
    const int change = veStemChangeRule(word, len, mode);
    if (change >= 0) return change;
    const int tail = veTailEnding(word, len, mode);
    if (tail >= 0) return tail;
  }
  if (last >= LT_RULES_MAX) last = LT_RULES_MAX - 1;
  for (int ri = first < 0 ? 0 : first; ri <= last; ++ri) {
    const uint8_t* r = lt() + LT_RULES + 21 * ri;
    const int n = textLen(r, 8);
    if (n > len || !standsAt(word, len, len - n, r, n)) continue;
    // The variants: a text that stands before the ending.
    if (r[15] >= 1) {
      const int lastV = r[16] < LT_VARIANTS_MAX ? r[16] : LT_VARIANTS_MAX;
      for (int vi = r[15]; vi <= lastV; ++vi) {
        const uint8_t* var = lt() + LT_VARIANTS + 21 * (vi - 1);
        const int value = var[19], m = value / 10;
        if (value % 10 == 8 && !allCapitals()) continue;
        const int t = textLen(var, 8);
        if (n + t + m >= len) continue;
        const int pos = len - n - t - m;
        if (!standsAt(word, len, pos, var, t)) continue;
        uint8_t w[kMaxStem];
        int wl = len;
        std::memcpy(w, word, static_cast<size_t>(len));
        rewriteStem(w, &wl, wl - n - t - m, var[15], var[16]);
        if (var[17] == 1) veGePrefix(w, &wl, mode);
        // Cut the ending, then the text; the m characters stay.
        const int at = wl - n - t - m;
        if (at < 0) continue;
        uint8_t kept[10];
        std::memcpy(kept, w + at + t, static_cast<size_t>(m));
        wl = at;
        int rl;
        const int how = replacementKind(var + 8, 7, &rl);
        int tag = -1;
        if (how == 1) {
          std::memcpy(w + wl, kept, static_cast<size_t>(m));
          wl += m;
          veAddBaseForms(w, wl, var[18]);
        } else {
          bool skip = false;
          if (m > 0) {
            const int set = var[20] < LT_ENDING_SETS_MAX ? var[20] : LT_ENDING_SETS_MAX - 1;
            const uint8_t* es = lt() + LT_ENDING_SETS + 40 * set;
            const int esl = textLen(es, 40);
            for (int k = 0; k < m && !skip; ++k)
              if (!std::memchr(es, kept[k], static_cast<size_t>(esl))) skip = true;
            if (skip) continue;
            // The replacement before the m characters, and 0B 14 after them.
            if (how == 0 && wl + rl + m + 2 < kMaxStem) {
              std::memcpy(w + wl, var + 8, static_cast<size_t>(rl));
              wl += rl;
            }
            std::memcpy(w + wl, kept, static_cast<size_t>(m));
            wl += m;
            w[wl++] = 0x0B;
            w[wl++] = 0x14;
          } else if (how == 0 && wl + rl < kMaxStem) {
            std::memcpy(w + wl, var + 8, static_cast<size_t>(rl));
            wl += rl;
          }
          tag = veFindForm(w, wl, var[18], mode);
        }
        if (var[17] == 1) {
          const int ge = memGetShort(lt() + LT_GE_POSITION);
          if (ge > 2) setLastTriedGroup(16);
          else if (ge == 0) setLastTriedGroup(13);
        }
        if (tag >= 0 && veClassAllowed(lastTriedGroup(), tag) == 1) return tag;
      }
    }
    // The rule itself, on a fresh copy of the word; language 7 first tries
    // its infix rule, whose failed rule may already name the rule the
    // analysis goes on with.
    setEndingState(-1);
    uint8_t w[kMaxStem];
    int wl = len;
    int next = ri;
    if (r[19] & 8) {
      std::memcpy(w, word, static_cast<size_t>(len));
      const int inner = veInfixRule(w, &wl, r[20], n, mode, &next);
      if (inner >= 0) return inner;
      wl = len;
    }
    std::memcpy(w, word, static_cast<size_t>(len));
    const int tag = veSuffixRule(w, &wl, r[20], n, mode, &next);
    if (tag > 0) return tag;
    if (tag < 0) return -1;
    ri = next;  // the loop's step moves on to the rule named
  }
  return -1;
}

int veEndingTablesFit(const uint8_t* t) {
  for (int i = 0; i < LT_RULES_MAX; ++i) {
    const uint8_t* r = t + LT_RULES + 21 * i;
    if (r[14] > LT_RULES_MAX || r[15] > LT_VARIANTS_MAX || r[16] > LT_VARIANTS_MAX ||
        (r[15] && r[16] < r[15]) || r[17] > LT_REWRITES_MAX || r[18] > LT_REWRITES_MAX || (r[17] && r[18] < r[17]))
      return 0;
  }
  for (int i = 0; i < LT_VARIANTS_MAX; ++i) {
    const uint8_t* v = t + LT_VARIANTS + 21 * i;
    if (v[15] > LT_REWRITES_MAX || v[16] > LT_REWRITES_MAX || (v[15] && v[16] < v[15]) || v[20] >= LT_ENDING_SETS_MAX ||
        v[19] / 10 > 9)
      return 0;
  }
  for (int i = 0; i < LT_FINALS_MAX; ++i)
    if (t[LT_FINAL_RULES + 2 * i] >= LT_RULES_MAX || t[LT_FINAL_RULES + 2 * i + 1] >= LT_RULES_MAX)
      return 0;
  for (int i = 0; i < LT_BARRED_MAX; ++i) {
    const uint8_t* b = t + LT_BARRED + 6 * i;
    if (b[0] && (b[1] > 8 || memGetUShort(b + 2) + memGetUShort(b + 4) > 210)) return 0;
  }
  return 1;
}
