// Compiler and backtracking matcher of the search patterns: literal, ".",
// lists, "^" first, "$" last, "*", "+", "{m,n}", groups and marked groups
// "(p)$n". The program never leaves the process, so its layout is ours; the
// matcher is leftmost, then greedy longest-first with backtracking, and gives
// up (no match, reported) rather than exhausting the C stack or running for
// ever: one call of regex takes at most kMaxSteps matching steps, so a typed
// pattern such as ".*.*.*x" cannot freeze the program on a long line.
#include "core/regex.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "core/upcall.h"

char* regexLoc1;
int regexOverflow;

namespace {

// Program layout. Every single-character item is [op + rep][m][n] then its
// operand; rep is 0 none, 1 "*", 2 "+", 3 counted m..n (n 255: no bound).
// Groups have a 5-byte head [op][m][n][body length low][high].
enum : uint8_t {
  OP_NLIST = 8,    // + rep: [len low][len high] members; one character not in the list
  OP_MEND = 12,    // [group][argument]: end of a marked group
  OP_LIT = 20,     // + rep: [character]
  OP_LIST = 24,    // + rep: [len low][len high] members (16, low, high is a range)
  OP_EOL = 28,     // end of the subject
  OP_BOL = 32,     // anchored at the start (first byte only)
  OP_GROUP = 40,   // plain group head
  OP_GEND = 44,    // plain group end
  OP_GEND_REP = 45,// end of a repeated group's body
  OP_GREP = 48,    // repeated group head: m, n, body length
  OP_END = 52,     // end of the program
  OP_MSTART = 60,  // marked group head: [group] in the m byte
  OP_ANY = 64,     // + rep: any one character
};
constexpr uint8_t kRange = 16;
constexpr int kMaxOpen = 12;
constexpr int kMaxMarked = 11;
constexpr int kMaxBody = 1023;
constexpr int kHead = 5;
constexpr int kNoBound = 255;

// ---------------------------------------------------------------- compiler

struct Compiler {
  const unsigned char* p = nullptr;  // pattern cursor
  uint8_t* out = nullptr;
  int pos = 0;
  int lastItem = -1;   // start of the last repeatable item, -1 when none
  bool lastRepeated = false;
  int open[kMaxOpen] = {};
  // Size of the program in the classic compact layout (one-byte opcodes,
  // two-byte literals): the limit on a repeated group's body is counted in it.
  int nominal = 0;
  int openNominal[kMaxOpen] = {};
  int lastBodyNominal = 0;
  int depth = 0;
  int marked = 0;

  void emit(int b) { out[pos++] = static_cast<uint8_t>(b); }
  void emit3(int op) {
    emit(op);
    emit(1);
    emit(1);
  }

  // Reads "{m}", "{m,}" or "{m,n}" after the "{"; 0 on a syntax error.
  bool counts(int& m, int& n) {
    auto number = [&](int& v) {
      if (*p < '0' || *p > '9') return false;
      v = 0;
      while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 255) return false;
      }
      return true;
    };
    if (!number(m)) return false;
    n = m;
    if (*p == ',') {
      ++p;
      if (*p == '}') n = kNoBound;
      else if (!number(n)) return false;
    }
    if (*p++ != '}') return false;
    return n >= m;
  }

  // Applies a repetition to the last item; 0 when there is nothing to repeat.
  bool repeat(int rep, int m, int n) {
    if (lastItem < 0 || lastRepeated) return false;
    uint8_t* it = out + lastItem;
    if (*it == OP_GROUP) {
      if (lastBodyNominal > kMaxBody) return false;
      it[0] = OP_GREP;
      out[pos - 1] = OP_GEND_REP;
    } else {
      it[0] = static_cast<uint8_t>(it[0] + rep);
      if (rep == 3) nominal += 2;
    }
    it[1] = static_cast<uint8_t>(m);
    it[2] = static_cast<uint8_t>(n);
    lastRepeated = true;
    return true;
  }

  // A list after its "["; 0 when it is not terminated.
  bool list() {
    int start = pos;
    bool neg = false;
    if (*p == '^') {
      neg = true;
      ++p;
    }
    emit3(neg ? OP_NLIST : OP_LIST);
    emit(0);
    emit(0);
    int members = pos;
    bool first = true;
    for (;; first = false) {
      unsigned c = *p;
      if (!c) return false;
      if (c == ']' && !first) break;
      ++p;
      if (p[0] == '-' && p[1] && p[1] != ']') {
        emit(kRange);
        emit(c);
        emit(p[1]);
        p += 2;
      } else if (c == kRange) {
        emit(kRange);
        emit(c);
        emit(c);
      } else {
        emit(c);
      }
    }
    ++p;  // the closing "]"
    int len = pos - members;
    nominal += 2 + len;
    if (len > 0xFFFF) return false;
    out[members - 2] = static_cast<uint8_t>(len);
    out[members - 1] = static_cast<uint8_t>(len >> 8);
    lastItem = start;
    lastRepeated = false;
    return true;
  }

  bool run() {
    if (*p == '^') {
      emit(OP_BOL);
      nominal += 1;
      ++p;
    }
    if (*p == '*' || *p == '+' || *p == '{') return false;
    while (unsigned c = *p++) {
      switch (c) {
        case '\\':
          if (!*p) return false;
          lastItem = pos;
          lastRepeated = false;
          emit3(OP_LIT);
          emit(*p++);
          nominal += 2;
          break;
        case '.':
          lastItem = pos;
          lastRepeated = false;
          emit3(OP_ANY);
          nominal += 1;
          break;
        case '[':
          if (!list()) return false;
          break;
        case '$':
          if (!*p) {
            emit(OP_EOL);
            nominal += 1;
            lastItem = -1;
          } else {
            lastItem = pos;
            lastRepeated = false;
            emit3(OP_LIT);
            emit('$');
            nominal += 2;
          }
          break;
        case '*':
          if (!repeat(1, 0, kNoBound)) return false;
          break;
        case '+':
          if (!repeat(2, 1, kNoBound)) return false;
          break;
        case '{': {
          int m, n;
          if (!counts(m, n) || !repeat(3, m, n)) return false;
          break;
        }
        case '(':
          if (depth == kMaxOpen) return false;
          if (*p == '*' || *p == '+' || *p == '{') return false;
          openNominal[depth] = nominal + 2;
          nominal += 2;
          open[depth++] = pos;
          emit(OP_GROUP);
          for (int i = 1; i < kHead; ++i) emit(0);
          lastItem = -1;
          break;
        case ')': {
          if (depth == 0) return false;
          int head = open[--depth];
          int body = pos - (head + kHead);
          int bodyNominal = nominal - openNominal[depth];
          out[head + 3] = static_cast<uint8_t>(body);
          out[head + 4] = static_cast<uint8_t>(body >> 8);
          if (p[0] == '$' && p[1] >= '0' && p[1] <= '9') {
            if (marked == kMaxMarked) return false;
            out[head] = OP_MSTART;
            out[head + 1] = static_cast<uint8_t>(marked);
            emit(OP_MEND);
            nominal += 3;
            emit(marked++);
            emit(p[1] - '0');
            p += 2;
            if (*p == '*' || *p == '+' || *p == '{') return false;
            lastItem = -1;
          } else {
            emit(OP_GEND);
            nominal += 2;
            lastBodyNominal = bodyNominal;
            lastItem = head;
            lastRepeated = false;
          }
          break;
        }
        default:
          lastItem = pos;
          lastRepeated = false;
          emit3(OP_LIT);
          emit(c);
          nominal += 2;
          break;
      }
    }
    if (depth != 0) return false;
    emit(OP_END);
    return true;
  }
};

// ---------------------------------------------------------------- matcher

// Deepest recursion of one match before it gives up, and the most matching
// steps (items tried, over every start position) of one regex call: far more
// than any search of a line needs without exponential backtracking, and a few
// milliseconds of work.
constexpr int kMaxDepth = 2000;
constexpr long kMaxSteps = 2000000;

struct Frame {  // one active repetition of a group
  const uint8_t* body;
  const uint8_t* after;
  int lo, hi, count;
  const char* iterStart;
  const Frame* next;
};

struct Matcher {
  const char* mstart[kMaxMarked];
  const char* mend[kMaxMarked];
  int marg[kMaxMarked];
  int depth = 0;
  long steps = 0;
  bool overflow = false;

  static int itemLength(const uint8_t* pc) {
    int base = pc[0] & ~3;
    if (base == OP_LIT) return 4;
    if (base == OP_ANY) return 3;
    return 5 + (pc[3] | (pc[4] << 8));
  }

  static bool one(const uint8_t* pc, unsigned char c) {
    int base = pc[0] & ~3;
    if (base == OP_LIT) return c == pc[3];
    if (base == OP_ANY) return true;
    int len = pc[3] | (pc[4] << 8);
    const uint8_t* m = pc + 5;
    bool in = false;
    for (int i = 0; i < len && !in; ++i) {
      if (m[i] == kRange) {
        in = c >= m[i + 1] && c <= m[i + 2];
        i += 2;
      } else {
        in = c == m[i];
      }
    }
    return base == OP_LIST ? in : !in;
  }

  const char* rep(const Frame* f, const char* sp) {
    if (f->hi == kNoBound || f->count < f->hi) {
      Frame g = *f;
      ++g.count;
      g.iterStart = sp;
      if (const char* r = match(g.body, sp, &g)) return r;
    }
    if (f->count >= f->lo) return match(f->after, sp, f->next);
    return nullptr;
  }

  const char* match(const uint8_t* pc, const char* sp, const Frame* cont) {
    if (++depth > kMaxDepth || ++steps > kMaxSteps) {
      overflow = true;
      --depth;
      return nullptr;
    }
    const char* r = step(pc, sp, cont);
    --depth;
    return r;
  }

  const char* step(const uint8_t* pc, const char* sp, const Frame* cont) {
    for (;;) {
      if (overflow) return nullptr;
      uint8_t op = *pc;
      switch (op) {
        case OP_END:
          return sp;
        case OP_BOL:
          ++pc;
          continue;
        case OP_EOL:
          if (*sp) return nullptr;
          ++pc;
          continue;
        case OP_GROUP:
          pc += kHead;
          continue;
        case OP_GEND:
          ++pc;
          continue;
        case OP_GREP: {
          int body = pc[3] | (pc[4] << 8);
          Frame f{pc + kHead, pc + kHead + body + 1, pc[1], pc[2], 0, sp, cont};
          return rep(&f, sp);
        }
        case OP_GEND_REP: {
          if (sp == cont->iterStart && cont->count >= cont->lo) return match(cont->after, sp, cont->next);
          return rep(cont, sp);
        }
        case OP_MSTART: {
          int g = pc[1];
          const char* old = mstart[g];
          mstart[g] = sp;
          const char* r = match(pc + kHead, sp, cont);
          if (!r) mstart[g] = old;
          return r;
        }
        case OP_MEND: {
          int g = pc[1];
          const char* old = mend[g];
          mend[g] = sp;
          marg[g] = pc[2];
          const char* r = match(pc + 3, sp, cont);
          if (!r) mend[g] = old;
          return r;
        }
        default:
          break;
      }
      // A single-character item.
      int r = op & 3;
      const uint8_t* next = pc + itemLength(pc);
      if (r == 0) {
        if (!*sp || !one(pc, static_cast<unsigned char>(*sp))) return nullptr;
        ++sp;
        pc = next;
        continue;
      }
      int lo = r == 1 ? 0 : r == 2 ? 1 : pc[1];
      int hi = r == 3 && pc[2] != kNoBound ? pc[2] : -1;
      int k = 0;
      while ((hi < 0 || k < hi) && sp[k] && one(pc, static_cast<unsigned char>(sp[k]))) ++k;
      steps += k;  // the scan is work too: a long line must not multiply the budget
      if (steps > kMaxSteps) {
        overflow = true;
        return nullptr;
      }
      for (int i = k; i >= lo; --i)
        if (const char* res = match(next, sp + i, cont)) return res;
      return nullptr;
    }
  }
};

}  // namespace

char* regcmp(const char* text, ...) {
  size_t total = 0;
  va_list ap;
  va_start(ap, text);
  for (const char* t = text; t; t = va_arg(ap, const char*)) total += std::strlen(t);
  va_end(ap);
  char* pattern = static_cast<char*>(memAlloc(total + 1));
  if (!pattern) return nullptr;
  char* w = pattern;
  va_start(ap, text);
  for (const char* t = text; t; t = va_arg(ap, const char*)) {
    size_t n = std::strlen(t);
    std::memcpy(w, t, n);
    w += n;
  }
  va_end(ap);
  *w = '\0';

  // No pattern character compiles to more than five bytes.
  char* prog = static_cast<char*>(memAlloc(total * 5 + 8));
  if (!prog) {
    memFree(&pattern);
    return nullptr;
  }
  Compiler c;
  c.p = reinterpret_cast<const unsigned char*>(pattern);
  c.out = reinterpret_cast<uint8_t*>(prog);
  bool ok = c.run();
  memFree(&pattern);
  if (!ok) memFree(&prog);
  return prog;
}

char* regex(const char* program, const char* subject, ...) {
  char* bufs[10];
  int k = 0;
  va_list ap;
  va_start(ap, subject);
  while (char* b = va_arg(ap, char*)) {
    if (k < 10) bufs[k++] = b;
  }
  va_end(ap);

  if (!program || !subject) return nullptr;
  const uint8_t* prog = reinterpret_cast<const uint8_t*>(program);
  bool anchored = prog[0] == OP_BOL;
  int firstLit = prog[0] == OP_LIT ? prog[3] : -1;
  Matcher m;
  regexOverflow = 0;
  for (const char* s = subject;; ++s) {
    if (firstLit < 0 || static_cast<unsigned char>(*s) == firstLit) {
      for (int g = 0; g < kMaxMarked; ++g) m.mstart[g] = m.mend[g] = nullptr;
      if (const char* end = m.match(prog, s, nullptr)) {
        regexLoc1 = const_cast<char*>(s);
        for (int g = 0; g < kMaxMarked && g < k; ++g) {
          if (!m.mstart[g] || !m.mend[g] || m.marg[g] >= k) continue;
          size_t n = static_cast<size_t>(m.mend[g] - m.mstart[g]);
          std::memcpy(bufs[m.marg[g]], m.mstart[g], n);
          bufs[m.marg[g]][n] = '\0';
        }
        return const_cast<char*>(end);
      }
      if (m.overflow) {
        regexOverflow = 1;
        coreUp.errorText("stack overflow");
        return nullptr;
      }
    }
    if (anchored || !*s) break;
  }
  return nullptr;
}
