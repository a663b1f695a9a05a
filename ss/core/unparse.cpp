// Formula code back to text. The code is read once; each operand's text goes
// on a stack of entries (zero-separated in ssExprText), operators take their
// operands' entries off and leave one, and the layout marks the compiler wrote
// put back the user's blanks and line breaks. Conditionals and case lists are
// rebuilt from the jumps the compiler wrote for them. Every read is bounded by
// the code's length and every write by the buffer: damaged code or a text that
// does not fit ends the unparse with result 0, never a read or write outside.
#include "ss/core/unparse.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "lang/expr/eval.h"
#include "lang/expr/parse.h"
#include "lang/functions/fn_text.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "lang/values/vars.h"
#include "ss/core/corelocal.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "supervisor/keys/key.h"

char ssExprText[SS_EXPR_TEXT];
int exprUnparseLastOp;

namespace {

enum : int {
  OP_CASE = 32, OP_COND = 33, OP_JUMPF = 31, OP_JUMP = 41, OP_DUP = 42, OP_EQ199 = 199,
  OP_ELSE = 167, OP_IFKW = 196, OP_IFFN = 197,
  OP_BREAKS = 188, OP_BREAK1 = 190, OP_BLANKS = 187, OP_BLANK1 = 189,
  OP_CALLOPEN = 194, OP_CALLCLOSE = 195, OP_TIME = 137, OP_DOT = 18, OP_MEMBER = 239,
  MEMBER_NO_ARGS = 100,
  F_AT = 0x20,
  UN_CAP = EXPR_TEXT_MAX + 1,  // the largest text any caller's buffer takes
  UN_ENTRIES = UN_CAP / 2 + 8,
  UN_PENDING = 64,
  UN_LAYOUT = 600,  // a layout mark pair: at most 255 line breaks and 255 blanks
};

// A conditional or case list whose end the unparse has not reached yet.
struct Pending {
  int isCase;
  int select;   // a case list with a selector
  int base;     // entry index of its first part
  const uint8_t* end;
};

struct Unparser {
  int cap;       // bytes of the output buffer
  bool sheet;    // worksheet references and range names are written
  const uint8_t* code;
  const uint8_t* cur;
  const uint8_t* end;
  char* buf;
  int starts[UN_ENTRIES];
  // The entry's text ends with a reference or a range name: the worksheet's
  // reader would take a "]" right after it into the reference's word.
  bool refTail[UN_ENTRIES];
  int top;        // index of the top entry, -1 when empty
  int wp;         // position of the top entry's zero
  int failed;
  Pending pend[UN_PENDING];
  int npend;
  int pendingTokens;
  int prefixAt;   // where the text of an other-sheet prefix just written starts, else -1
  const uint8_t* markAt;  // where the layout before the current token began
};

Unparser un;
char unS1[UN_CAP], unS2[UN_CAP], unTmp[UN_CAP];
// Whether each side text ends with a reference (refTail), as the entry it was
// taken from did; other texts never do.
bool unS1Tail, unS2Tail, unTmpTail;

bool* sideTail(const char* t) { return t == unS1 ? &unS1Tail : t == unS2 ? &unS2Tail : t == unTmp ? &unTmpTail : nullptr; }
bool tailOf(const char* t) {
  const bool* f = sideTail(t);
  return f && *f;
}

int fail() {
  un.failed = 1;
  return 0;
}

const char* topText() { return un.buf + un.starts[un.top]; }

int push(const char* t) {
  size_t n = std::strlen(t);
  int at = un.top < 0 ? 0 : un.wp + 1;
  if (un.top + 1 >= UN_ENTRIES || static_cast<size_t>(at) + n + 1 > static_cast<size_t>(un.cap)) return fail();
  bool tail = tailOf(t);
  std::memmove(un.buf + at, t, n + 1);
  un.starts[++un.top] = at;
  un.refTail[un.top] = tail;
  un.wp = at + static_cast<int>(n);
  return 1;
}

int pop() {
  if (un.top < 0) return fail();
  --un.top;
  un.wp = un.top < 0 ? -1 : un.starts[un.top + 1] - 1;
  return 1;
}

int appendN(const char* t, size_t n) {
  if (un.top < 0) return fail();
  if (static_cast<size_t>(un.wp) + n + 1 > static_cast<size_t>(un.cap)) return fail();
  if (n) un.refTail[un.top] = tailOf(t);
  std::memcpy(un.buf + un.wp, t, n);
  un.wp += static_cast<int>(n);
  un.buf[un.wp] = 0;
  return 1;
}

int append(const char* t) { return appendN(t, std::strlen(t)); }

int popTo(char* out) {
  if (un.top < 0) return fail();
  std::strcpy(out, topText());
  if (bool* f = sideTail(out)) *f = un.refTail[un.top];
  return pop();
}

// Pops the top entry and appends it to the one below, with sep between.
int joinSep(const char* sep) {
  if (un.top < 1) return fail();
  std::strcpy(unTmp, topText());
  unTmpTail = un.refTail[un.top];
  pop();
  return append(sep) && append(unTmp);
}
int join() { return joinSep(""); }

int dropSecond() { return popTo(unS1) && popTo(unS2) && push(unS1); }
int swapBack() { return popTo(unS2) && push(unS1); }

// Name of an opcode (extended codes as 256 + code) from the function table.
const char* opName(int op) {
  const char* n = strTabName(&calcOpTable, op);
  if (!n) fail();
  return n ? n : "";
}

int readByte(int* out) {
  if (un.cur >= un.end) return fail();
  *out = *un.cur++;
  return 1;
}

// What must stand between a text that ends with `last` and the text t that
// follows it when nothing the user typed was recorded between them, so that
// the two do not read as one word: nothing when either side is no word; an at
// sign when t starts with a function's name (the at sign the user must have
// typed there, which the compiler does not keep); else a blank (code made
// without layout marks).
const char* wordSep(unsigned char last, const char* t) {
  if (!last || !langIsNameChar(last) || !langIsNameStart(static_cast<unsigned char>(*t))) return "";
  char name[VAR_NAME_MAX + 1];
  size_t n = 0;
  for (; langIsNameChar(static_cast<unsigned char>(t[n])) && n < VAR_NAME_MAX; ++n)
    name[n] = static_cast<char>(langLower(static_cast<unsigned char>(t[n])));
  name[n] = 0;
  const uint8_t* d = strTabFind(&calcFuncNames, name);
  // With an at sign an entry flagged so names the next function: no at sign then.
  return d && !(d[1] & TF_ATNEXT) ? "@" : " ";
}
// The text ends with a whole number (digits alone after something that is no
// part of a name): the number reader would take a "." after it as its own
// decimal point. A number with a point or an exponent would not.
bool endsWithWholeNumber(const char* t) {
  size_t i = std::strlen(t);
  size_t end = i;
  while (i > 0 && t[i - 1] >= '0' && t[i - 1] <= '9') --i;
  if (i == end) return false;
  if (i == 0) return true;
  const char c = t[i - 1];
  // An exponent's digits ("1e+22"): the sign after an "e" that follows a digit.
  if ((c == '+' || c == '-') && i >= 3 && (t[i - 2] == 'e' || t[i - 2] == 'E') && t[i - 3] >= '0' && t[i - 3] <= '9')
    return false;
  return c != mathDecimalSep && !langIsNameChar(static_cast<unsigned char>(c));
}

unsigned char lastOf(const char* t) {
  size_t n = std::strlen(t);
  return n ? static_cast<unsigned char>(t[n - 1]) : 0;
}

// Appends the zero-ended text at the cursor, doubling quotes when asked.
int appendInline(bool quoted) {
  const uint8_t* z = static_cast<const uint8_t*>(std::memchr(un.cur, 0, static_cast<size_t>(un.end - un.cur)));
  if (!z) return fail();
  const char* t = reinterpret_cast<const char*>(un.cur);
  un.cur = z + 1;
  if (!quoted) return appendN(t, static_cast<size_t>(z - reinterpret_cast<const uint8_t*>(t)));
  for (; *t; ++t)
    if (!appendN(t, 1) || (*t == '"' && !appendN(t, 1))) return 0;
  return 1;
}

// At most one line-break mark, then at most one blank mark, appended.
int layoutTo() {
  char run[256];
  if (un.cur < un.end && (*un.cur == OP_BREAK1 || *un.cur == OP_BREAKS)) {
    int n = 1;
    if (*un.cur++ == OP_BREAKS && !readByte(&n)) return 0;
    std::memset(run, '~', static_cast<size_t>(n));
    if (!appendN(run, static_cast<size_t>(n))) return 0;
  }
  if (un.cur < un.end && (*un.cur == OP_BLANK1 || *un.cur == OP_BLANKS)) {
    int n = 1;
    if (*un.cur++ == OP_BLANKS && !readByte(&n)) return 0;
    std::memset(run, ' ', static_cast<size_t>(n));
    if (!appendN(run, static_cast<size_t>(n))) return 0;
  }
  return 1;
}

// A layout mark introduced by marker, read into out (empty when absent).
int layoutAfter(int marker, char* out) {
  out[0] = 0;
  if (un.cur >= un.end || *un.cur != marker) return 1;
  ++un.cur;
  if (!push("") || !layoutTo()) return 0;
  return popTo(out);
}

// The argument list: n entries become open + "arg,arg,...,arg" + close, after
// the name in unS1. The compiler writes the layout before "(" and then the
// layout before ")" after the call's own bytes.
int argList(char open, const char* close, int n) {
  char openLayout[UN_LAYOUT], closeLayout[UN_LAYOUT];
  if (!layoutAfter(OP_CALLOPEN, openLayout) || !layoutAfter(OP_CALLCLOSE, closeLayout)) return 0;
  if (n > 0) {
    if (un.top + 1 < n) return fail();
    // A reference just before the "]" of a subscript: a blank between them.
    if (open == '[' && !*closeLayout && un.refTail[un.top] && !append(" ")) return 0;
    if (!append(closeLayout) || !append(close)) return 0;
    for (int i = 1; i < n; ++i)
      if (!joinSep(",")) return 0;
  } else {
    if (!push(closeLayout) || !append(close)) return 0;
  }
  char* args = unS2;
  size_t len = std::strlen(topText());
  if (len + 2 > static_cast<size_t>(un.cap)) return fail();
  args[0] = open;
  std::memcpy(args + 1, topText(), len + 1);
  unS2Tail = un.refTail[un.top];
  return pop() && push(unS1) && append(openLayout) && append(args);
}

// A function call (kinds 3 to 7); n is the argument count, -1 to read it.
int callRule(int op, FuncDesc d, int n) {
  bool remapped = false;
  if (op >= STAT_FIRST && op <= STAT_LAST) {
    int at = (d.flags & F_ATBYTE) ? 1 : 0;
    FuncDesc db;
    if (un.end - un.cur > at && un.cur[at] == 0xFF && calcFuncDesc(static_cast<unsigned>(op + STAT_DB_SHIFT), &db)) {
      op += STAT_DB_SHIFT;
      d = db;
      remapped = true;
      n = d.kind == 7 ? -1 : d.kind - 2;
    }
  }
  bool atSign = (d.flags & F_AT) != 0;
  if (d.flags & F_ATBYTE) {
    int b;
    if (!readByte(&b)) return 0;
    if (b) atSign = true;
  }
  if ((d.flags & F_MARK) && un.cur < un.end && *un.cur == 0xFF) {
    ++un.cur;
    // The database forms of the statistics always carry the marker: their
    // names say so without an at sign.
    if (!(d.flags & F_ATBYTE) && !remapped) atSign = true;
  }
  if (n < 0 && !readByte(&n)) return 0;
  if ((atSign && !append("@")) || !append(opName(op)) || un.failed) return 0;
  if (!popTo(unS1)) return 0;
  return argList('(', ")", n);
}

int variableNotReference();
bool readsAsReference(const char* word);

// A variable (kind 20): the name, then subscripts and a character position.
int variableRule() {
  int flag;
  if (!readByte(&flag)) return 0;
  int v = flag >> 4;
  if (v & 8) return fail();  // stored by index: its name is not in the code
  const char* name = reinterpret_cast<const char*>(un.cur);
  if (!appendInline(false)) return 0;
  // A name cut to its longest that now reads as a reference ("r0...018" of a
  // longer name typed): one more letter, which the reader cuts again, keeps
  // it a name.
  if (std::strlen(name) >= VAR_NAME_MAX && readsAsReference(name) && !append("x")) return 0;
  if (!v) return 1;
  if (!popTo(unS1)) return 0;
  int n = v & 3;
  static char close[UN_CAP];
  std::strcpy(close, "]");
  if (v & 4) {
    if (n) {
      if (un.top < 0) return fail();  // no character position below the name
      if ((un.refTail[un.top] && !append(" ")) || !append("]") || !popTo(unTmp)) return 0;
      size_t n = std::strlen(unTmp);
      if (n + 3 > sizeof close) return fail();
      close[0] = ']';
      close[1] = '[';
      std::memcpy(close + 2, unTmp, n + 1);
    } else {
      n = 1;
    }
  }
  if (!argList('[', close, n)) return 0;
  return variableNotReference();
}

// Inserts a blank at p inside the top entry (p points into it).
int insertBlank(char* p) {
  if (un.wp + 2 > un.cap) return fail();
  std::memmove(p + 1, p, static_cast<size_t>(un.buf + un.wp - p + 1));
  *p = ' ';
  ++un.wp;
  return 1;
}

// A variable's text written so that the worksheet's reader takes it back as
// the same variable. Its reader reads a word of reference characters ("]"
// among them, and a sign after "[") where a reference may stand, so that
// "r[2]" is the absolute row 2 and "r[+2]" a relative one. A blank before the first "]" (which the compiler does not keep) ends the
// word when the variable's whole text reads as a reference or a range name.
// (A reference that ends a subscript, "x[R2C1 ]", gets its blank when the
// subscripts are written: "R2C1]" is no reference.)
int variableNotReference() {
  char* text = un.buf + un.starts[un.top];
  while (*text == ' ' || *text == '~') ++text;
  const size_t n = ssRefWordLength(text);
  char* close = static_cast<char*>(std::memchr(text, ']', n));
  if (close && n <= TOK_TEXT_MAX) {
    char word[TOK_TEXT_MAX + 1];
    std::memcpy(word, text, n);
    word[n] = 0;
    if (readsAsReference(word) && !insertBlank(close)) return 0;
  }
  return 1;
}

// The worksheet's reader takes the word for a range name or a reference. The
// reference registers and the name found are left as they were.
bool readsAsReference(const char* word) {
  int16_t regs[4] = {ssRefRow1, ssRefRow2, ssRefCol1, ssRefCol2};
  SheetRec* sheet = ssRefSheet;
  int16_t match = ssNameMatch;
  bool taken = ssNameFind(word, ssCurSheet) || ssRangeParse(word);
  ssRefRow1 = regs[0];
  ssRefRow2 = regs[1];
  ssRefCol1 = regs[2];
  ssRefCol2 = regs[3];
  ssRefSheet = sheet;
  ssNameMatch = match;
  return taken;
}

// An object's member (opcode 239): a count byte (100 when the member has no
// argument list), a byte, the member's name; the "." before it is opcode 18.
int memberRule() {
  int count, spare;
  if (!readByte(&count) || !readByte(&spare) || !appendInline(false)) return 0;
  if (count == MEMBER_NO_ARGS) return 1;
  return popTo(unS1) && argList('(', ")", count);
}

// Appends text to unS2 within its size.
int s2Add(const char* t) {
  size_t have = std::strlen(unS2), n = std::strlen(t);
  if (have + n + 1 > static_cast<size_t>(un.cap)) return fail();
  std::memcpy(unS2 + have, t, n + 1);
  if (n) unS2Tail = false;
  return 1;
}

// Appends a part after a keyword, with what must separate two words when no
// recorded layout does (wordSep).
int s2AddPart(const char* t) {
  unsigned char last = lastOf(unS2);
  const char* sep = wordSep(last, t);
  // A reference or a number after a keyword (code without layout marks).
  if (!*sep && last && langIsNameChar(last) && ssIsRefChar(static_cast<unsigned char>(*t))) sep = " ";
  return s2Add(sep) && s2Add(t);
}

// A conditional: the entries condition, then part, else part become one.
int ifAssemble(bool keyword, const char* layout) {
  if (!un.npend || un.pend[un.npend - 1].isCase) return fail();
  Pending p = un.pend[--un.npend];
  if (un.top != p.base + 2) return fail();
  const char* c = un.buf + un.starts[p.base];
  const char* a = un.buf + un.starts[p.base + 1];
  const char* b = un.buf + un.starts[p.base + 2];
  unS2[0] = 0;
  if (!s2Add(layout)) return 0;
  if (keyword) {
    if (!s2Add(opName(OP_JUMPF)) || !s2AddPart(c) || !s2Add(" ") || !s2Add(opName(166)) || !s2AddPart(a) ||
        !s2AddPart(b))
      return 0;
  } else {
    if (!s2Add("@") || !s2Add(opName(OP_JUMPF)) || !s2Add("(") || !s2Add(c) || !s2Add(",") || !s2Add(a) ||
        !s2Add(",") || !s2Add(b) || !s2Add(")"))
      return 0;
  }
  if (un.failed) return 0;
  un.top = p.base - 1;
  un.wp = un.starts[p.base] - 1;
  return push(unS2);
}

// A case list or condition list: selector, value and result pairs, else part.
int caseAssemble(int op, int count, const char* layout) {
  if (!un.npend || !un.pend[un.npend - 1].isCase) return fail();
  Pending p = un.pend[--un.npend];
  int n = un.top - p.base + 1;
  if (n < 1 || (count >= 0 && count != n)) return fail();
  int sel = p.select ? 1 : 0;
  int hasElse = (n - sel) % 2;
  int pairs = (n - sel - hasElse) / 2;
  if (pairs < 1) return fail();
  unS2[0] = 0;
  if (!s2Add(layout) || !s2Add(opName(op))) return 0;
  int i = p.base;
  if (sel && !s2AddPart(un.buf + un.starts[i++])) return 0;
  for (int k = 0; k < pairs; ++k, i += 2) {
    if (!s2Add(" (") || !s2Add(un.buf + un.starts[i]) || !s2Add(",") || !s2Add(un.buf + un.starts[i + 1]) ||
        !s2Add(")"))
      return 0;
  }
  if (hasElse && (!s2Add(" ") || !s2Add(opName(OP_ELSE)) || !s2AddPart(un.buf + un.starts[i]))) return 0;
  if (un.failed) return 0;
  un.top = p.base - 1;
  un.wp = un.starts[p.base] - 1;
  return push(unS2);
}

int pendPush(int isCase, int select, int base, const uint8_t* end) {
  if (un.npend >= UN_PENDING || base < 0) return fail();
  un.pend[un.npend++] = Pending{isCase, select, base, end};
  return 1;
}

// A case pair's jump at p: 31 to the next pair, whose last jump leads back.
bool pairJumpAt(const uint8_t* p) {
  if (un.end - p < 3 || *p != OP_JUMPF) return false;
  const uint8_t* target = p + 1 + memGetShort(p + 1);
  if (target - 3 < un.code || target > un.end || target[-3] != OP_JUMP) return false;
  return target - 2 + memGetShort(target - 2) < target;
}

// Jumps (kind 29). A conditional starts at its first jump; a case list at the
// pair of jumps "41 +5, 41 to the end" that opens it.
int jumpRule(int op) {
  if (un.end - un.cur < 2) return fail();
  const uint8_t* operand = un.cur;
  int off = memGetShort(operand);
  un.cur += 2;
  if (!pop()) return 0;
  if (op == OP_JUMPF) {
    const uint8_t* target = operand + off;
    if (target - 3 < un.code || target > un.end) return fail();
    const uint8_t* j = target - 3;
    if (*j != OP_JUMP) return 1;  // not a shape the compiler writes: read on
    const uint8_t* after = j + 1 + memGetShort(j + 1);
    if (after < target) return 1;  // the jump of a case pair
    return pendPush(0, 0, un.top, after);
  }
  if (off == 5 && un.end - un.cur >= 3 && *un.cur == OP_JUMP) {
    const uint8_t* second = un.cur + 1;
    const uint8_t* exit = second + memGetShort(second);
    un.cur += 3;
    if (exit < un.cur || exit > un.end) return fail();
    int select = un.cur < un.end && *un.cur == OP_DUP;
    return pendPush(1, select, select ? un.top : un.top + 1, exit);
  }
  return 1;
}

// Constructs that end at the current mark without a marker of their own (code
// compiled without layout marks): put together now.
int closeUnmarked() {
  while (un.npend && un.pend[un.npend - 1].end == un.markAt) {
    int next = un.cur < un.end ? *un.cur : -1;
    const Pending& p = un.pend[un.npend - 1];
    if (!p.isCase && (next == OP_IFKW || next == OP_IFFN)) break;
    if (p.isCase && (next == OP_CASE || next == OP_COND)) break;
    char layout[UN_LAYOUT];
    if (std::strlen(topText()) >= sizeof layout) return fail();
    if (!popTo(layout)) return 0;
    int ok = p.isCase ? caseAssemble(p.select ? OP_CASE : OP_COND, -1, "") : ifAssemble(false, "");
    if (!ok || !push(layout)) return 0;
  }
  return 1;
}

int unparseRefRule(int op) {
  char text[64];
  if (op == 29) {
    if (un.end - un.cur < 8) return fail();
    for (int i = 0; i < 4; ++i) calcRefWords[i] = static_cast<int16_t>(memGetUShort(un.cur + 2 * i));
    un.cur += 8;
    if ((calcRefWords[0] & SS_REF_NUM) == (calcRefWords[1] & SS_REF_NUM) &&
        (calcRefWords[2] & SS_REF_NUM) == (calcRefWords[3] & SS_REF_NUM)) {
      // A range of one cell reads back as a range: "!" before it, and before
      // the other-sheet prefix when it has one.
      if (un.prefixAt >= 0) {
        if (un.wp + 2 > un.cap) return fail();
        std::memmove(un.buf + un.prefixAt + 1, un.buf + un.prefixAt, static_cast<size_t>(un.wp - un.prefixAt + 1));
        un.buf[un.prefixAt] = '!';
        ++un.wp;
      } else if (!append("!")) {
        return 0;
      }
    }
  } else {
    if (un.end - un.cur < 3) return fail();
    int row = un.cur[0] | (un.cur[1] & 0x3F) << 8;
    int col = un.cur[2] | (un.cur[1] >> 6) << 8;
    un.cur += 3;
    int rowMark = (op == 27 || op == 28) ? 0x8000 : 0;
    int colMark = (op == 26 || op == 28) ? 0x8000 : 0;
    calcRefWords[0] = calcRefWords[1] = static_cast<int16_t>(row | rowMark);
    calcRefWords[2] = calcRefWords[3] = static_cast<int16_t>(col | colMark);
  }
  calcRangeText(text);
  if (!append(text)) return 0;
  un.refTail[un.top] = true;
  return 1;
}

// Drops the entry beneath the top when its text is want (the value the
// compiler put before a call it balances); anything else stays.
int dropBalance(const char* want) {
  if (un.top < 1) return 1;
  if (!popTo(unS1) || !popTo(unS2)) return 0;
  if (std::strcmp(unS2, want) == 0) return push(unS1);
  return push(unS2) && push(unS1);
}

// One token; *again is cleared when no new entry is to follow it.
int token(int op, const FuncDesc& d, bool* again) {
  char num[80];
  int b = 0;
  // Calls the compiler balances: "nothing" leaves no value, so a blank was
  // compiled before it; the shortcut leaves the cell beneath its arguments,
  // so a 1 was compiled there. The written call takes their place.
  if (op == 256 + 73) return dropBalance(opName(256)) && append(opName(op));
  if (op == 256 + 222) return callRule(op, d, 2) && dropBalance("1");
  if (op == OP_EQ199 && pairJumpAt(un.cur)) {  // a case pair's comparison: no text of its own
    *again = false;
    return 1;
  }
  // Member access: "." is written as an infix operator between the object
  // and its member (the table gives both opcodes kinds the worksheet's
  // reference walker stops at).
  if (op == OP_MEMBER) return memberRule();
  // A whole number right before the "." gets its decimal separator, or the
  // number would take the "." as its own ("25..size").
  if (op == OP_DOT) {
    if (!dropSecond() || !join()) return 0;
    const char sep[2] = {mathDecimalSep, 0};
    return (!endsWithWholeNumber(topText()) || append(sep)) && append(opName(op)) && append(unS2);
  }
  switch (d.kind) {
    case 0:
      if (!un.pendingTokens) return 2;
      --un.pendingTokens;
      return pop();
    case 1:
      return dropSecond() && append(opName(op)) && append(wordSep(lastOf(opName(op)), unS2)) && append(unS2);
    case 2:
      if (op == OP_TIME && (d.flags & F_MARK) && un.cur < un.end && *un.cur == 0xFF) return callRule(op, d, 3);
      if (d.flags & F_ATBYTE) {
        if (!readByte(&b)) return 0;
        if (b && !append("@")) return 0;
      }
      if ((d.flags & F_MARK) && un.cur < un.end && *un.cur == 0xFF) ++un.cur;
      return append(opName(op));
    case 3: case 4: case 5: case 6:
      return callRule(op, d, d.kind - 2);
    case 7:
      return callRule(op, d, -1);
    case 8:
      // A word operator written with an at sign right after a name ("x@and y").
      return dropSecond() && join() && append(wordSep(lastOf(topText()), opName(op))) && append(opName(op)) &&
             append(wordSep(lastOf(opName(op)), unS2)) && append(unS2);
    case 9: {
      if (!popTo(unS1) || !readByte(&b)) return 0;
      char layout[UN_LAYOUT];
      if (std::strlen(unS1) >= sizeof layout) return fail();
      std::strcpy(layout, unS1);
      return caseAssemble(op, b, layout);
    }
    case 10: {
      if (!readByte(&b)) return 0;
      if (b & 0x80) return fail();  // a procedure of the running module: no name in the code
      return appendInline(false) && popTo(unS1) && argList('(', ")", b & 0x7F);
    }
    case 11:
      if (!append(opName(op)) || !append(" ") || !popTo(unS1)) return 0;
      if (un.top < 0 || std::strlen(unS1) + std::strlen(topText()) + 1 > static_cast<size_t>(un.cap)) return fail();
      std::strcat(unS1, topText());
      return pop() && swapBack() && append(" =") && append(unS2);
    case 12:
      return append("\"") && appendInline(true) && append("\"");
    case 13:
      return appendInline(false);
    case 14: {
      if (un.end - un.cur < 8) return fail();
      const double x = memGetDouble(un.cur);
      un.cur += 8;
      // Fifteen significant digits, or as many more as it takes for the text
      // to read back as the same number (typed with more digits than fifteen);
      // a number too large for a double was typed as one, and reads back so.
      for (int digits = 15; digits <= 17; ++digits) {
        mathFormatG(x, num, digits);
        if (mathParseNumber(num) == x) break;
      }
      if (std::isinf(x) && x > 0) std::strcpy(num, "1e999");
      return append(num);
    }
    case 15:
      if (un.end - un.cur < 2) return fail();
      std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(memGetUShort(un.cur)));
      un.cur += 2;
      return append(num);
    case 16:
      return append(opName(op));
    case 17:
      if (un.end - un.cur < 4) return fail();
      std::snprintf(num, sizeof num, "0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(memGetLong(un.cur))));
      un.cur += 4;
      return append(num);
    case 18: {
      if (!readByte(&b)) return 0;
      // The constant's number follows in one of its three forms.
      FuncDesc n;
      if (un.cur >= un.end || !calcFuncDesc(*un.cur, &n)) return fail();
      int skip = n.kind == 16 ? 1 : n.kind == 15 ? 3 : n.kind == 14 ? 9 : -1;
      if (skip < 0 || un.end - un.cur < skip) return fail();
      un.cur += skip;
      const char* name = strTabName(&calcConstNames, b);
      return name ? append(name) : fail();
    }
    case 19:
      return append("$") && appendInline(false);
    case 20:
      return variableRule();
    case 21:
      return append(")") && join() && popTo(unS2) && push("(") && append(unS2);
    case 22:
      return append("(");
    case 23: {
      if (!append(")") || !join()) return 0;
      if (un.top >= 1) {
        const char* below = un.buf + un.starts[un.top - 1];
        size_t n = std::strlen(below);
        if (!n || below[n - 1] != '(') {
          if (!popTo(unS2) || !append(",") || !append(unS2)) return 0;
        }
      }
      return join();
    }
    case 24:
    case 25: {
      if (!popTo(unS1)) return 0;
      char layout[UN_LAYOUT];
      if (std::strlen(unS1) >= sizeof layout) return fail();
      std::strcpy(layout, unS1);
      return ifAssemble(d.kind == 24, layout);
    }
    case 26:
      return join() && append(opName(OP_ELSE));
    case 27:
      return join();
    case 28:
      return pop();
    case 29:
      return jumpRule(op);
    case 30:
    case 31:
      return un.sheet ? unparseRefRule(op) : fail();
    case 32: {
      if (!un.sheet) return fail();
      if (un.end - un.cur < 2) return fail();
      int index = memGetUShort(un.cur);
      un.cur += 2;
      if (un.cur < un.end && *un.cur == 0xFF) {
        ++un.cur;
        if (!append("!")) return 0;
      }
      const uint8_t* e = ssNameEntry(ssCurSheet, index);
      if (!e || !append(ssNameText(e))) return e ? 0 : fail();
      un.refTail[un.top] = true;
      return 1;
    }
    case 33: {
      if (!un.sheet) return fail();
      int at = un.wp;
      if (!appendInline(false) || !append(".")) return 0;
      un.prefixAt = at;
      *again = false;
      return 1;
    }
    case 34:
      return pop() && join() && readByte(&b);
    case 35:
      return 1;
    case 36:
      return popTo(unS1) && join() && popTo(unS2) && join() && append(unS1) && append("..") && append(unS2);
    case 37:
      return join() && join() && append("..");
    case 38:
      if (un.end - un.cur < 2) return fail();
      ++un.pendingTokens;
      un.cur += 2;
      return pop();
    case 40: {
      if (un.end - un.cur < 4) return fail();
      int code = static_cast<int>(memGetLong(un.cur));
      un.cur += 4;
      // The key's name, when the formula reader takes it back as this key
      // (inside braces: no "}", at most 63 characters); else its number.
      const char* name = keyCodeToName(code, 0);
      if (std::strchr(name, '}') || std::strlen(name) > 63 || langUp.keyNameToCode(name) != code)
        name = keyCodeToName(code, 1);
      if (langUp.keyNameToCode(name) != code) return fail();
      std::snprintf(num, sizeof num, "{%s}", name);
      return append(num);
    }
    case 48:
      // No text of its own and no entry: the layout after it belongs to the
      // entry being written (a layout mark met here is written as itself).
      *again = false;
      if (op == OP_BREAK1 || op == OP_BREAKS || op == OP_BLANK1 || op == OP_BLANKS) --un.cur;
      return layoutTo();
    default:
      return fail();
  }
}

}  // namespace

namespace {

int unparseRun(const uint8_t* code, size_t len, char* buf, int cap, bool sheet) {
  un.cap = cap;
  un.sheet = sheet;
  un.code = code;
  un.cur = code;
  un.end = code + len;
  un.buf = buf;
  un.top = -1;
  un.wp = -1;
  un.failed = 0;
  un.npend = 0;
  un.pendingTokens = 0;
  un.prefixAt = -1;
  buf[0] = 0;
  exprUnparseLastOp = 0;
  int result = 0;
  un.markAt = un.cur;
  if (code && push("") && layoutTo()) {
    for (;;) {
      if (!closeUnmarked()) break;
      if (un.cur >= un.end) {
        fail();
        break;
      }
      int op = *un.cur++;
      if (op == OP_EXT) {
        if (un.cur >= un.end) {
          fail();
          break;
        }
        op = 256 + *un.cur++;
      }
      FuncDesc d;
      if (!calcFuncDesc(static_cast<unsigned>(op), &d) ||
          (op != OP_MEMBER && (d.kind > 48 || d.kind == 39 || (d.kind >= 41 && d.kind <= 47)))) {
        fail();
        break;
      }
      bool again = true;
      int prefix = un.prefixAt;
      int r = token(op, d, &again);
      if (r == 2) {
        result = un.npend == 0 ? 1 : 0;
        break;
      }
      if (!(d.kind == 48 || op == OP_BREAKS || op == OP_BREAK1 || op == OP_BLANKS || op == OP_BLANK1)) exprUnparseLastOp = op;
      if (!r || un.failed) break;
      if (un.prefixAt == prefix) un.prefixAt = -1;
      if (again) {
        un.markAt = un.cur;
        if (!push("") || !layoutTo()) break;
      }
    }
  }
  return result;
}

}  // namespace

int exprUnparseTo(const uint8_t* code, size_t len, char* buf, size_t cap) {
  if (!buf || cap < 2) return 0;
  return unparseRun(code, len, buf, static_cast<int>(cap < static_cast<size_t>(UN_CAP) ? cap : static_cast<size_t>(UN_CAP)), false);
}

int ssUnparse(const uint8_t* code, size_t len) {
  int16_t saved[4] = {ssRefRow1, ssRefRow2, ssRefCol1, ssRefCol2};
  SheetRec* savedSheet = ssRefSheet;
  const int result = unparseRun(code, len, ssExprText, SS_EXPR_TEXT, true);
  ssRefRow1 = saved[0];
  ssRefRow2 = saved[1];
  ssRefCol1 = saved[2];
  ssRefCol2 = saved[3];
  ssRefSheet = savedSheet;
  return result;
}
