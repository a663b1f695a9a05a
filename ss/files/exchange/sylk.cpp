// SYLK files, read only: cell records (values, formulas, protection, shared
// formulas), format records (cell formats, worksheet defaults, column
// widths) and name records; other records are passed over. Formulas are
// written in R1C1 notation and compiled here straight into the worksheet's
// code. A cell record's fields are collected first and the cell is stored
// once at the record's end, so a formula stays a formula whichever of its
// value and its expression comes first.
#include "ss/files/exchange/sylk.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/res.h"
#include "core/str.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "ss/core/names.h"
#include "ss/core/rangecmds.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "ss/files/exchange/foreign.h"
#include "ss/files/exchange/lotus.h"
#include "supervisor/keys/msgshow.h"
#include "core/msg.h"

namespace {

// Reads spreadsheet records from the import lines and stores their cells, formats, names and
// column widths in the current sheet. Each record passes through joining of broken lines,
// replacement of escapes and splitting into fields before the routine for its type takes it.
// Position, default formats and reference style live in the import object and carry over from
// record to record, so the order of records matters. Formulas go through a one-token-ahead
// compiler that writes operands before their operators. The function and escape tables are shared
// by all imports and loaded at first use.
enum : int { RES_SYLK_FUNCS = 14, RES_SYLK_ESCAPES = 15 };
enum : int { SY_NEST_MAX = 30, SY_STRING_MAX = 240, SY_NAME_KEEP = 14 };

// One entry of the function table: index is what calcFuncDesc is asked with, and extra settles the
// additional byte written after the code of functions flagged TF_ATBYTE.
struct SylkFunc {
  std::string name;
  int index;
  int extra;
};

// The tried flags are set before loading, so a missing resource gives its message once and not for
// each word of each formula. The map's keys and pointers refer into funcs, which must therefore
// not grow or move once the map is filled.
struct SylkTables {
  bool funcsTried = false, escapesTried = false;
  std::vector<SylkFunc> funcs;
  // The functions by name (the first of a name); every word of a formula,
  // each of its references too, is looked up here.
  std::unordered_map<std::string_view, const SylkFunc*> byName;
  std::vector<std::string> escapes;
};
SylkTables sy;

// When the message has a text, that text serves as a format which takes the file name; otherwise
// the message is shown by its number.
void showNotFound(int message) {
  const char* t = msgGetText(message, nullptr);
  if (t && *t) msgErrorf(t, "kp_res.qrf");
  else msgError(message);
}

// Loads item n of the resource file (elements of elemSize bytes): its bytes,
// or false after the message.
bool loadItem(int item, int elemSize, int message, std::vector<uint8_t>& out) {
  FileRec f;
  std::memset(&f, 0, sizeof f);
  f.handle = -1;
  uint8_t* data = nullptr;
  // The count n is in elements, so the bytes to copy are n times elemSize. The loaded block
  // belongs to this function and is freed on both ways out.
  int n = fileFindSys("kp_res.qrf", &f, 2, nullptr) ? resLoad(&data, f.path, item) : 0;
  if (n <= 0 || !data) {
    memFree(&data);
    showNotFound(message);
    return false;
  }
  out.assign(data, data + static_cast<size_t>(n) * static_cast<size_t>(elemSize));
  memFree(&data);
  return true;
}

// An entry is a name, a zero byte, the index with its low byte first, and the extra byte. A
// three-letter name thus takes 7 bytes, and i moves from 0 to 7. An empty name ends the table, and
// so does an entry cut off by the end of the data.
void funcsLoad() {
  if (sy.funcsTried) return;
  sy.funcsTried = true;
  std::vector<uint8_t> b;
  if (!loadItem(RES_SYLK_FUNCS, 1, SY_MSG_FUNCS_MISSING, b)) return;
  size_t i = 0;
  while (i < b.size() && b[i]) {
    size_t z = i;
    while (z < b.size() && b[z]) ++z;
    if (z + 4 > b.size()) break;
    sy.funcs.push_back({std::string(reinterpret_cast<const char*>(&b[i]), z - i), b[z + 1] | b[z + 2] << 8, b[z + 3]});
    i = z + 4;
  }
  // The map is filled after the last push_back, since a growing vector would move the entries it
  // points to. For a repeated name emplace keeps the entry already there.
  for (const SylkFunc& f : sy.funcs) sy.byName.emplace(f.name, &f);
}

// The entries are slots of four bytes, filled up with zeros when the sequence is shorter. Their
// order carries meaning: ssSylkEscape turns the position of an entry into a character code, so
// none may be skipped or sorted.
void escapesLoad() {
  if (sy.escapesTried) return;
  sy.escapesTried = true;
  std::vector<uint8_t> b;
  if (!loadItem(RES_SYLK_ESCAPES, 4, SY_MSG_ESCAPES_MISSING, b)) return;
  for (size_t i = 0; i + 4 <= b.size() && b[i]; i += 4) {
    size_t n = 0;
    while (n < 4 && b[i + n]) ++n;
    sy.escapes.emplace_back(reinterpret_cast<const char*>(&b[i]), n);
  }
}

const SylkFunc* funcFind(const char* word) {
  funcsLoad();
  const auto at = sy.byName.find(word);
  return at == sy.byName.end() ? nullptr : at->second;
}

unsigned char lower(unsigned char c) {
  if (chrLowerMap) return chrLowerMap[c];
  return static_cast<unsigned char>(std::tolower(c));
}
bool isLetter(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & 0x0006) != 0;
  return std::isalpha(c) != 0;
}
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- The formula compiler ---------------------------------------------------------

enum : int {
  SY_TK_END = -1, SY_TK_CHAR = 0, SY_TK_STRING = 20, SY_TK_NUMBER = 21, SY_TK_WORD = 300, SY_TK_FUNC = 301
};

// Operator kinds by character: the position in "  = ! > <  |&+-*/ ^".
int opKind(char c) {
  // The blanks in the string keep positions free: the form of a comparison with "=" is one kind
  // higher than the plain sign. ">" stands at position 6 and is kind 7, so next() makes ">=" kind
  // 8. A blank must return 0 before the search, because the string itself holds blanks.
  static const char kOps[] = "  = ! > <  |&+-*/ ^";
  if (c == ' ') return 0;
  const char* p = std::strchr(kOps, c);
  return p && c ? static_cast<int>(p - kOps) + 1 : 0;
}
// Precedence level of an operator kind.
const int kLevel[20] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6};

// The parsing methods share one rule: on entry the current token is the first of their construct,
// and after success it is the one behind it. pos stands behind the current token. A false result
// ends the whole compilation, so the code written up to then is not taken back. The output buffer
// belongs to the caller.
struct SyCompiler {
  const char* pos;
  int row, col;  // the cell the formula belongs to
  bool a1 = false;  // references in A1 form ("$b$2", "a1:c3")
  uint8_t* out;
  size_t size, len = 0;
  int error = 0;
  int depth = 0;
  // The current token.
  int kind = SY_TK_END;
  int op = 0;  // operator kind
  std::string text;
  double number = 0;
  const SylkFunc* func = nullptr;

  bool fail(int e) {
    // The first error is kept, so a failure reported further out does not hide its cause. The
    // false result lets callers fail and return in one statement.
    if (!error) error = e;
    return false;
  }
  bool emit(int b) {
    // The code is written through this check; the later patching of jump distances touches just
    // bytes that were already emitted here.
    if (len >= size) return fail(SY_ERR_TOO_LONG);
    out[len++] = static_cast<uint8_t>(b);
    return true;
  }
  bool emitShort(int v) { return emit(v & 0xFF) && emit((v >> 8) & 0xFF); }
  bool emitNumber(double x) {
    // The shortest code is chosen: 12 takes one byte, 300 takes OP_SHORT with 0x2C and 0x01, and
    // 0.25 takes OP_NUM with eight bytes. Negative numbers do not arrive here, since a minus sign
    // is a token of its own. The range test stands before the cast to int, which would be
    // undefined for a large value.
    static const double consts[] = {0, 1, 2, 5, 10, 12, 100, 1000};
    static const uint8_t ops[] = {OP_C0, OP_C1, OP_C2, OP_C5, OP_C10, OP_C12, OP_C100, OP_C1000};
    for (int i = 0; i < 8; ++i)
      if (x == consts[i] && !std::signbit(x)) return emit(ops[i]);
    if (x == 0.01) return emit(OP_C001);
    if (x == 0.1) return emit(OP_C01);
    if (x == 0.5) return emit(OP_C05);
    if (x == 1.01) return emit(OP_C101);
    if (x >= 0 && x <= 65535 && x == static_cast<double>(static_cast<int>(x))) {
      return emit(OP_SHORT) && emitShort(static_cast<int>(x));
    }
    uint8_t b[8];
    memPutDouble(b, x);
    if (!emit(OP_NUM)) return false;
    for (uint8_t c : b)
      if (!emit(c)) return false;
    return true;
  }

  void next() {
    while (*pos == ' ' || *pos == '\t') ++pos;
    func = nullptr;
    op = 0;
    text.clear();
    unsigned char c = static_cast<unsigned char>(*pos);
    if (!c) {
      kind = SY_TK_END;
      return;
    }
    if (isLetter(c) || (a1 && c == '$')) {
      // A sign belongs to the word just inside brackets: "r[-1]c+2" gives the word "r[-1]c", then
      // "+" and 2. A colon is part of the word, so a whole range comes as one token. Letters are
      // made small and dots become underscores, the same change that name() makes to the names it
      // defines.
      int brackets = 0;
      while (*pos) {
        unsigned char d = static_cast<unsigned char>(*pos);
        if (d == '[') ++brackets;
        else if (d == ']') --brackets;
        else if (!(isLetter(d) || isDigit(d) || d == '_' || d == '.' || d == ':' || d == '#' || (a1 && d == '$') ||
                   (brackets > 0 && (d == '+' || d == '-'))))
          break;
        text += d == '.' ? '_' : static_cast<char>(lower(d));
        ++pos;
      }
      kind = SY_TK_WORD;
      // These two words carry an operator kind, so expression() takes them between two operands,
      // while operandBody() takes them as a call where an operand is due.
      if (text == "and") op = 1;
      else if (text == "or") op = 2;
      func = funcFind(text.c_str());
      if (func) kind = SY_TK_FUNC;
      return;
    }
    if (isDigit(c) || c == '.') {
      const char* start = pos;
      while (isDigit(static_cast<unsigned char>(*pos)) || *pos == '.') ++pos;
      // The "e" is taken as an exponent when a digit, or a sign and a digit, follows. In "2e" it
      // stays unread and starts the next token.
      if ((*pos == 'e' || *pos == 'E') &&
          (isDigit(static_cast<unsigned char>(pos[1])) ||
           ((pos[1] == '+' || pos[1] == '-') && isDigit(static_cast<unsigned char>(pos[2]))))) {
        pos += 2;
        while (isDigit(static_cast<unsigned char>(*pos))) ++pos;
      }
      std::string t(start, static_cast<size_t>(pos - start));
      number = std::strtod(t.c_str(), nullptr);
      if (!std::isfinite(number)) number = 0;
      kind = SY_TK_NUMBER;
      return;
    }
    if (c == '"') {
      ++pos;
      while (*pos && *pos != '"') {
        // Characters past the limit are dropped but still read, so that the closing quote is found
        // and the rest of the text is not taken for formula code.
        if (text.size() < SY_STRING_MAX) text += *pos;
        ++pos;
      }
      if (*pos == '"') ++pos;
      kind = SY_TK_STRING;
      return;
    }
    int k = opKind(static_cast<char>(c));
    if (k) {
      ++pos;
      if (*pos == '=' && (c == '=' || c == '!' || c == '>' || c == '<')) {
        ++k;
        ++pos;
      } else if (c == '<' && *pos == '>') {
        k = OP_NE;
        ++pos;
      }
      // "&" joins texts as peers mean it, without a blank.
      if (c == '&') k = OP_JOIN;
      kind = SY_TK_CHAR;
      op = k;
      text = static_cast<char>(c);
      return;
    }
    ++pos;
    kind = SY_TK_CHAR;
    text = static_cast<char>(c);
  }
  // Tests for punctuation such as brackets, commas and "%". Operator characters have op set and do
  // not match here.
  bool isChar(char c) const { return kind == SY_TK_CHAR && !op && text.size() == 1 && text[0] == c; }

  // Each level compiles the tighter levels first and then joins operands while an operator of its
  // own level follows. In "1+2*3" level 4 meets "+" and asks level 5 for the right side, which
  // takes 2*3 whole: the code is 1, 2, 3, *, +. Operators of one level group from the left, "^"
  // included.
  bool expression(int level) {
    if (level > 6) return operand();
    if (!expression(level + 1)) return false;
    while (op && kLevel[op] == level && kind != SY_TK_END) {
      int k = op;
      next();
      if (!expression(level + 1)) return false;
      if (!emit(k)) return false;
    }
    return true;
  }

  // "(" arguments ")" of a function: the count, or -1.
  int arguments(int maxArgs, std::vector<size_t>* starts) {
    // function() has set pos back to just behind the name, so this step lands on the bracket. A
    // negative maxArgs means no limit, and a comma after the last allowed argument fails before a
    // further argument is compiled.
    next();
    if (!isChar('(')) return fail(SY_ERR_LPAREN), -1;
    next();
    int n = 0;
    if (isChar(')')) {
      next();
      return 0;
    }
    for (;;) {
      if (starts) starts->push_back(len);
      if (!expression(1)) return -1;
      ++n;
      if (isChar(')')) break;
      if (!isChar(',')) return fail(SY_ERR_RPAREN), -1;
      if (maxArgs >= 0 && n >= maxArgs) return fail(SY_ERR_ARGS), -1;
      next();
    }
    next();
    return n;
  }

  // Turns a call into a chain of two-operand steps. Three arguments a, b, c give a, OP_BLANK1, b,
  // OP_BLANK1, k, OP_BLANK1, c, OP_BLANK1, k. A single argument leaves just its own code.
  bool andOr(int k) {
    next();
    if (!isChar('(')) return fail(SY_ERR_LPAREN);
    next();
    if (!expression(1)) return false;
    int n = 1;
    while (isChar(',')) {
      next();
      if (!emit(OP_BLANK1) || !expression(1) || !emit(OP_BLANK1) || !emit(k)) return false;
      ++n;
    }
    if (!isChar(')')) return fail(SY_ERR_RPAREN);
    next();
    return n >= 1;
  }

  // Writes condition, OP_JUMPF, distance, first branch, OP_JUMP, distance, second branch, OP_IFFN.
  // Distances count from the start of their own two bytes and are patched when the target is
  // known. With one-byte parts the first distance lies at 2 and the second branch at 8, so 6 is
  // stored; the second lies at 6 and OP_IFFN at 9, so 3 is stored. Exactly three arguments are
  // accepted.
  bool conditional() {
    next();
    if (!isChar('(')) return fail(SY_ERR_LPAREN);
    next();
    if (!expression(1)) return false;
    if (!isChar(',')) return fail(SY_ERR_ARGS);
    next();
    if (!emit(OP_JUMPF)) return false;
    size_t first = len;
    if (!emitShort(0) || !expression(1)) return false;
    if (!isChar(',')) return fail(SY_ERR_ARGS);
    next();
    if (!emit(OP_JUMP)) return false;
    size_t second = len;
    if (!emitShort(0)) return false;
    memPutShort(out + first, static_cast<int>(len - first));
    if (!expression(1)) return false;
    if (!isChar(')')) return fail(isChar(',') ? SY_ERR_ARGS : SY_ERR_RPAREN);
    next();
    memPutShort(out + second, static_cast<int>(len - second));
    return emit(OP_IFFN);
  }

  bool function(const SylkFunc* f) {
    FuncDesc d{};
    if (!calcFuncDesc(static_cast<unsigned>(f->index), &d)) return fail(SY_ERR_NOT_REF);
    if (f->index == OP_AND || f->index == OP_OR) return andOr(f->index);
    if (f->index == OP_JUMPF) return conditional();
    // A described maximum of 15 or more means any number of arguments. forms marks functions that
    // allow the smallest or the largest count but nothing between: with 1 and 3, a call with 2
    // arguments fails.
    int maxArgs = d.maxArgs >= 15 ? -1 : d.maxArgs;
    bool forms = calcFuncFormsByCount(d.flags, d.minArgs, d.maxArgs);
    int argc = 0;
    // pos is just behind the function's name here. It is kept so that the token after the name can
    // be looked at and then read again, by arguments() or as the token that follows a function
    // written without brackets.
    const char* save = pos;
    std::string saveText = text;
    if (d.maxArgs == 0) {
      // A function of no arguments may be written with empty parentheses.
      next();
      if (isChar('(')) {
        next();
        if (!isChar(')')) return fail(SY_ERR_ARGS);
        next();
      }
    } else {
      next();
      if (!isChar('(')) {
        if (!forms) return fail(SY_ERR_LPAREN);
        pos = save;
        text = saveText;
        next();
      } else {
        pos = save;
        argc = arguments(maxArgs, nullptr);
        if (argc < 0) return false;
      }
    }
    if (argc < d.minArgs || (maxArgs >= 0 && argc > maxArgs) || (forms && argc != d.minArgs && argc != d.maxArgs))
      return fail(SY_ERR_ARGS);
    // The arguments are already in the code, so the function comes after them. Its bytes have a
    // fixed order: OP_EXT if flagged, the code, the extra byte, the mark 255, the count. The count
    // is written when it can vary freely or the function is flagged TF_COUNT.
    if (d.flags & TF_EXT) {
      if (!emit(OP_EXT) || !emit(d.code)) return false;
    } else if (!emit(d.code)) {
      return false;
    }
    if ((d.flags & TF_ATBYTE) && !emit(f->extra ? 1 : 0)) return false;
    bool at = (d.flags & TF_ATBYTE) ? f->extra != 0 : false;
    if ((d.flags & TF_MARK) && ((d.flags & TF_ATBYTE) || (forms ? argc == d.maxArgs : at)) && !emit(255)) return false;
    if (((d.minArgs != d.maxArgs && !forms) || (d.flags & TF_COUNT)) && !emit(argc)) return false;
    return true;
  }

  bool operand() {
    // The depth bounds the recursion, not the length: arguments side by side give their level
    // back. A number inside 29 brackets is at depth 30 and passes, one inside 30 brackets fails.
    if (++depth > SY_NEST_MAX) return fail(SY_ERR_TOO_LONG);
    bool ok = operandBody();
    --depth;
    return ok;
  }

  bool operandBody() {
    if (kind == SY_TK_END) return fail(SY_ERR_NOT_REF);
    if (kind == SY_TK_CHAR && op == OP_ADD) {
      next();
      return operand();
    }
    // The sign takes just the next operand, so it binds tighter than any operator: "-2^2" is
    // compiled as 2, OP_NEG, 2, "^".
    if (kind == SY_TK_CHAR && op == OP_SUB) {
      next();
      return operand() && emit(OP_NEG);
    }
    if (kind == SY_TK_STRING) {
      if (!emit(OP_STR)) return false;
      for (char c : text)
        if (!emit(static_cast<unsigned char>(c))) return false;
      next();
      return emit(0);
    }
    if (kind == SY_TK_NUMBER) {
      // A percent sign is worked into the literal before it, so "5%" is emitted as the number
      // 0.05. It is not taken after other operands.
      double v = number;
      next();
      if (isChar('%')) {
        v /= 100;
        next();
      }
      return emitNumber(v);
    }
    if (isChar('(')) {
      next();
      if (!expression(1)) return false;
      if (!isChar(')')) return fail(SY_ERR_RPAREN);
      next();
      return emit(OP_PAREN);
    }
    if (kind == SY_TK_WORD || kind == SY_TK_FUNC) {
      // The order of the tests decides what a word means: a defined name first, unless a bracket
      // follows, then a function, then the and/or call, and a reference last. A defined name
      // therefore wins over a function or a reference spelled the same. Names are looked up with
      // "#" at the end, as name() defines them.
      std::string word = text;
      const SylkFunc* f = func;
      // A range name of the worksheet, unless a call follows.
      const char* save = pos;
      while (*save == ' ') ++save;
      if (*save != '(') {
        std::string name = word + "#";
        int index = ssCurSheet && name.size() <= SS_RANGE_NAME_MAX ? ssNameFind(name.c_str(), ssCurSheet) : 0;
        if (index > 0) {
          next();
          return emit(SS_OP_NAME) && emitShort(index);
        }
      }
      if (f) return function(f);
      if (op == 1 || op == 2) return andOr(op);
      SylkRef r;
      if (!(a1 ? ssSylkA1RefParse(word.c_str(), &r) : ssSylkRefParse(word.c_str(), row, col, &r)))
        return fail(SY_ERR_NOT_REF);
      next();
      if (!r.range) {
        // The opcode grows by 2 for an absolute row and by 1 for an absolute column. The row fills
        // 14 bits, the two high bits of the column go above it, and the low eight follow in a byte
        // of their own: row 5 with column 300 gives 0x4005 and 0x2C.
        int c = SS_OP_CELL + ((r.row1 & 0x8000) ? 2 : 0) + ((r.col1 & 0x8000) ? 1 : 0);
        int rw = r.row1 & 0x3FFF, cl = r.col1 & 0x3FF;
        return emit(c) && emitShort((rw & 0x3FFF) | ((cl >> 8) & 3) << 14) && emit(cl & 0xFF);
      }
      return emit(SS_OP_RANGE) && emitShort(r.row1) && emitShort(r.row2) && emitShort(r.col1) && emitShort(r.col2);
    }
    return fail(SY_ERR_NOT_REF);
  }
};

}  // namespace

// ---- References --------------------------------------------------------------------

namespace {

// One value of a part at p: a bracketed offset from base (relative) or a
// number (absolute, bit 15); none gives base. Returns the end or null.
const char* refValue(const char* p, int base, int limit, int* out, bool* given) {
  *given = false;
  // A relative value is turned into a position at once: "[-2]" from row 5 gives 3, without bit 15.
  // A position outside 1 to limit fails instead of wrapping round.
  if (*p == '[') {
    ++p;
    int sign = 1;
    if (*p == '+') ++p;
    else if (*p == '-') {
      sign = -1;
      ++p;
    }
    if (!isDigit(static_cast<unsigned char>(*p))) return nullptr;
    long n = 0;
    while (isDigit(static_cast<unsigned char>(*p)) && n < 100000) n = n * 10 + (*p++ - '0');
    if (*p++ != ']') return nullptr;
    long v = base + sign * n;
    if (v < 1 || v > limit) return nullptr;
    *out = static_cast<int>(v);
    *given = true;
    return p;
  }
  if (isDigit(static_cast<unsigned char>(*p))) {
    // The loop stops once the number reaches 100000, so a long run of digits cannot overflow it. A
    // valid 12 comes out as 0x800C.
    long n = 0;
    while (isDigit(static_cast<unsigned char>(*p)) && n < 100000) n = n * 10 + (*p++ - '0');
    if (n < 1 || n > limit) return nullptr;
    *out = static_cast<int>(n) | 0x8000;
    *given = true;
    return p;
  }
  *out = base;
  return p;
}

// A part "r..." or "c..." with an optional second value after ":".
const char* refPart(const char* p, char letter, int base, int limit, int* first, int* second, bool* twoValues) {
  *twoValues = false;
  bool given;
  // A part that is left out means the cell's own row or column, relative: "c3" in a formula of row
  // 7 is row 7, column 3.
  if (*p != letter) {
    *first = *second = base;
    return p;
  }
  p = refValue(p + 1, base, limit, first, &given);
  if (!p) return nullptr;
  *second = *first;
  // A colon belongs to this part when a value follows, as in "r1:5". Before a letter it is left
  // for ssSylkRefParse, where it starts the second corner.
  if (*p == ':' && (p[1] == '[' || isDigit(static_cast<unsigned char>(p[1])))) {
    p = refValue(p + 1, base, limit, second, &given);
    if (!p) return nullptr;
    *twoValues = true;
  }
  return p;
}

// Compares without bit 15 but swaps the whole values, so the absolute mark travels with its
// number: 0x8005 and 3 become 3 and 0x8005.
void order(int* a, int* b) {
  if ((*a & 0x3FFF) > (*b & 0x3FFF)) {
    int t = *a;
    *a = *b;
    *b = t;
  }
}

}  // namespace

// Expects small letters and must use up the whole text. Both ways of writing a range are taken:
// "r1:3c2" is rows 1 to 3 of column 2, and "r1c1:r3c3" names two corners. On failure ref is left
// untouched.
int ssSylkRefParse(const char* text, int row, int col, SylkRef* ref) {
  const char* p = text;
  if (*p != 'r' && *p != 'c') return 0;
  bool rr, cc;
  int r1, r2, c1, c2;
  p = refPart(p, 'r', row, SS_ROWS, &r1, &r2, &rr);
  if (!p) return 0;
  p = refPart(p, 'c', col, SS_COLS, &c1, &c2, &cc);
  if (!p) return 0;
  bool range = rr || cc;
  if (*p == ':' && (p[1] == 'r' || p[1] == 'c')) {
    bool r2two, c2two;
    int a, b, c, d;
    const char* q = refPart(p + 1, 'r', row, SS_ROWS, &a, &b, &r2two);
    if (!q) return 0;
    q = refPart(q, 'c', col, SS_COLS, &c, &d, &c2two);
    if (!q || q == p + 1) return 0;
    r2 = b;
    c2 = d;
    p = q;
    range = true;
  }
  if (*p) return 0;
  order(&r1, &r2);
  order(&c1, &c2);
  ref->row1 = r1;
  ref->row2 = r2;
  ref->col1 = c1;
  ref->col2 = c2;
  ref->range = range;
  return 1;
}

namespace {

// One cell of an A1 reference at p ("$ab$12"): the row and column with bit
// 15 on an absolute part; the end, or null.
const char* a1Cell(const char* p, int* row, int* col) {
  const bool absCol = *p == '$';
  if (absCol) ++p;
  // Column letters count in base 26 with a as 1, so "ab" is 1*26+2 = 28. The written "$ab$12"
  // yields column 0x801C and row 0x800C.
  long c = 0;
  int letters = 0;
  while (*p >= 'a' && *p <= 'z' && letters < 4) {
    c = c * 26 + (*p++ - 'a' + 1);
    ++letters;
  }
  const bool absRow = *p == '$';
  if (absRow) ++p;
  if (!letters || !isDigit(static_cast<unsigned char>(*p))) return nullptr;
  long r = 0;
  while (isDigit(static_cast<unsigned char>(*p)) && r < 100000) r = r * 10 + (*p++ - '0');
  if (c < 1 || c > SS_COLS || r < 1 || r > SS_ROWS) return nullptr;
  *row = static_cast<int>(r) | (absRow ? 0x8000 : 0);
  *col = static_cast<int>(c) | (absCol ? 0x8000 : 0);
  return p;
}

}  // namespace

// The cell's own position is not needed here: A1 text names the target directly, and a missing "$"
// just leaves bit 15 clear. The result has the same form as that of ssSylkRefParse, so
// operandBody() treats both alike.
int ssSylkA1RefParse(const char* text, SylkRef* ref) {
  int r1, c1, r2, c2;
  const char* p = a1Cell(text, &r1, &c1);
  if (!p) return 0;
  r2 = r1;
  c2 = c1;
  const bool range = *p == ':';
  if (range) {
    p = a1Cell(p + 1, &r2, &c2);
    if (!p) return 0;
  }
  if (*p) return 0;
  order(&r1, &r2);
  order(&c1, &c2);
  *ref = SylkRef{r1, r2, c1, c2, range};
  return 1;
}

// Returns the length of the code with its closing zero, or 0 on failure, when out may already hold
// part of the code. Tokens left over after a complete expression, as in "1 2", are an error. error
// may be null. The decimal separator is a point while the compiler runs and is put back on success
// and failure alike.
int ssSylkFormulaCompile(const char* text, int row, int col, uint8_t* out, size_t size, int* error, bool a1) {
  SyCompiler c;
  c.a1 = a1;
  c.pos = text;
  c.row = row;
  c.col = col;
  c.out = out;
  c.size = size;
  char saved = mathDecimalSep;
  mathDecimalSep = '.';
  c.next();
  bool ok = c.expression(1);
  if (ok && c.kind != SY_TK_END) ok = c.fail(SY_ERR_NOT_REF);
  if (ok) ok = c.emit(0);
  mathDecimalSep = saved;
  if (error) *error = ok ? 0 : c.error;
  return ok ? static_cast<int>(c.len) : 0;
}

int ssSylkEscape(const char* seq, int* used) {
  escapesLoad();
  // A sequence has two characters, or three when "N" is followed by a capital. At the end of a
  // line fewer may be there; used then counts just those, so the caller does not step over the
  // closing zero.
  unsigned char a = static_cast<unsigned char>(seq[0]);
  unsigned char b = static_cast<unsigned char>(seq[0] ? seq[1] : 0);
  bool upper = b && (chrClassTable ? (chrClassTable[b] & 0x0002) != 0 : std::isupper(b) != 0);
  int n = a == 'N' && upper ? 3 : 2;
  int have = 0;
  while (have < n && seq[have]) ++have;
  *used = have;
  if (have < n) return 0;
  // A blank and a colon stand for a line break inside a text, as the peers
  // write one (a character below 128 that the table cannot give).
  if (a == ' ' && b == ':') return '\n';
  // The position in the table gives the character: the third entry is 130. Stopping at 128 entries
  // keeps the result within one byte. A sequence not found gives 0, which unescape() drops.
  std::string code(seq, static_cast<size_t>(n));
  for (size_t i = 0; i < sy.escapes.size() && i < 128; ++i)
    if (sy.escapes[i] == code) return static_cast<int>(128 + i);
  return 0;
}

// Clears the tried flags as well, so the next formula or escape loads its table again.
void ssSylkTablesReset() { sy = SylkTables(); }

// ---- The reader ------------------------------------------------------------------

namespace {

struct SyField {
  char letter;
  std::string value;
};

// The fields of a record line after its type: ";" and a letter, the value up
// to the next single ";" (";;" stands for one ";"). They go into the first
// entries of out, whose texts keep their room from one record to the next
// (a file holds a record for every cell); the count of fields.
size_t fieldsOf(const char* p, std::vector<SyField>& out) {
  // The line C;Y2;K"a;;b" gives Y with 2 and K with "a;b" in its quotes. Entries of out behind the
  // returned count may hold fields of an earlier record and must not be read.
  size_t n = 0;
  while (*p && *p != ';') ++p;
  while (*p == ';') {
    ++p;
    if (!*p) break;
    if (n == out.size()) out.emplace_back();
    SyField& f = out[n++];
    f.letter = *p++;
    f.value.clear();
    const char* run = p;
    while (*p) {
      if (*p == ';') {
        if (p[1] != ';') break;
        f.value.append(run, static_cast<size_t>(p + 1 - run));
        p += 2;
        run = p;
        continue;
      }
      ++p;
    }
    f.value.append(run, static_cast<size_t>(p - run));
  }
  return n;
}

// Replaces every escape sequence of the line by its character (or nothing).
void unescape(char* line) {
  // Works in place: a sequence is at least as long as the one character it can give, so the write
  // position does not overtake the read position. The line ends at the new zero; a string that
  // holds it keeps its old size.
  char* w = line;
  for (const char* r = line; *r;) {
    if (*r != 27) {
      *w++ = *r++;
      continue;
    }
    int used = 0;
    int c = ssSylkEscape(r + 1, &used);
    r += 1 + used;
    if (c) *w++ = static_cast<char>(c);
  }
  *w = 0;
}

// The state kept between records. A record that gives no X or Y goes on with the last column or
// row. Widths are gathered by column number from 1 and reach the sheet after the last record. The
// code buffer is allocated and freed by ssSylkRead.
struct SyImport {
  SheetRec* sheet;
  int row = 1, col = 1;
  uint16_t numKind, labelKind, fmt;
  int16_t widths[SS_COLS + 2];
  bool formulas = false;
  // The ID record names a program that writes A1 references.
  bool a1 = false;
  uint8_t* code = nullptr;

  uint16_t kindAlign(uint16_t kind, int align) const {
    return static_cast<uint16_t>((kind & ~SK_ALIGN) | (align & SK_ALIGN));
  }

  // The limits make the cast to int harmless. A value that is no number gives 0, which as a row or
  // column lies outside the sheet.
  static long num(const std::string& v) {
    long n = std::strtol(v.c_str(), nullptr, 10);
    return n < -100000 ? -100000 : n > 100000 ? 100000 : n;
  }

  // 1 to go on, 0 to end the import.
  int cell(std::span<const SyField> fields) {
    // The fields are collected before anything is stored, as they may come in any order and the
    // position may stand behind the value.
    const std::string* value = nullptr;
    const std::string* expr = nullptr;
    bool shared = false;
    uint16_t protect = 0;
    int srcRow = 1, srcCol = 1;
    for (const SyField& f : fields) {
      switch (f.letter) {
        case 'X': col = static_cast<int>(num(f.value)); break;
        case 'Y': row = static_cast<int>(num(f.value)); break;
        case 'K': value = &f.value; break;
        case 'E': expr = &f.value; break;
        case 'P': protect = SK_LOCKED; break;
        case 'S': shared = true; break;
        case 'R': srcRow = static_cast<int>(num(f.value)); break;
        case 'C': srcCol = static_cast<int>(num(f.value)); break;
        default: break;
      }
    }
    if (protect) sheet->protectOn = 1;
    bool inside = row >= 1 && row <= SS_ROWS && col >= 1 && col <= SS_COLS;
    if (!inside) {
      // A record outside the sheet is noted just when it carries content; the import goes on in
      // both cases.
      if (value || expr) ssImportNoteOutside(1);
      return 1;
    }
    int codeLen = 0;
    if (expr && !shared) {
      // The current cell is moved to the formula's cell for the compilation and put back directly
      // after it.
      int16_t r = ssCurRow, c = ssCurCol;
      ssCurRow = static_cast<int16_t>(row);
      ssCurCol = static_cast<int16_t>(col);
      codeLen = ssSylkFormulaCompile(expr->c_str(), row, col, code, CALC_CODE_BUF, nullptr, a1);
      ssCurRow = r;
      ssCurCol = c;
      if (codeLen && !ssCodeCheck(code, static_cast<size_t>(codeLen))) codeLen = 0;
      if (!codeLen) {
        char at[32];
        std::snprintf(at, sizeof at, "R%dC%d", row, col);
        // An answer other than 1 ends the import. Otherwise the record goes on without its
        // formula, and a value in the K field is stored as a plain number or text.
        if (ssCoreCalls.ask(SY_MSG_FORMULA, at) != 1) return 0;
      }
    }
    if (!shared && (codeLen || value)) {
      uint16_t kind;
      if (codeLen || (value && (value->empty() || (*value)[0] != '"'))) {
        double v = 0;
        if (value) {
          // mathParseNumber gets a writable copy, since the field itself is read only here. A
          // result that is not finite becomes 0.
          std::string t = *value;
          v = mathParseNumber(t.data());
          if (!std::isfinite(v)) v = 0;
        }
        if (codeLen) {
          kind = static_cast<uint16_t>((numKind & ~SK_CONTENT) | protect | SK_FORMULA);
          uint16_t attr = static_cast<uint16_t>((fmt & ~SA_RESULT) | 1);
          if (!ssCellStore(sheet, row, col, v, reinterpret_cast<const char*>(code), kind, attr, codeLen)) return 0;
          // The value from the file becomes the formula's result. The cell is fetched again and
          // its content checked first, because the formula part may be written just in a cell that
          // really holds one.
          ssCellFetch(sheet, row, col);
          if (ssFetchCell && (ssFetchCell->kind & SK_CONTENT) == SK_FORMULA) {
            SsFormulaCell* fc = ssFormula(ssFetchCell);
            fc->attr = attr;
            fc->result.num = v;
          }
          formulas = true;
        } else {
          kind = static_cast<uint16_t>((numKind & ~SK_CONTENT) | protect | SK_NUMBER);
          if (!ssCellStore(sheet, row, col, v, nullptr, kind, fmt, 0)) return 0;
        }
      } else {
        // The text runs to the end of the field, whose last character is
        // the closing quote: the peers leave a quote inside a text as it is.
        std::string t = value->substr(1);
        if (!t.empty() && t.back() == '"') t.pop_back();
        if (t.size() > SS_LABEL_MAX) {
          t.resize(SS_LABEL_MAX);
          ssImportNoteCut(row, col);
        }
        kind = static_cast<uint16_t>((labelKind & ~SK_CONTENT) | protect | SK_LABEL);
        if (!ssCellStore(sheet, row, col, 0, t.c_str(), kind, 0, 0)) return 0;
      }
    }
    if (shared) {
      // The source cell is copied from the sheet, so its record must have come earlier in the
      // file. R and C default to 1, and a source outside the sheet ends the import.
      if (srcRow < 1 || srcRow > SS_ROWS || srcCol < 1 || srcCol > SS_COLS) return 0;
      if (!ssCellSlot(sheet, row, col, col)) return 0;
      if (!ssCopyCellShifted(sheet, srcRow, srcCol, sheet, row, col)) return 0;
      formulas = true;
    }
    return 1;
  }

  // A format value: the format word and the alignment for numbers and labels.
  void formatValue(const std::string& v, bool comma, uint16_t* fmtOut, int* numAlign, int* labelAlign,
                   const char** rest) {
    // The value is a format letter, a count of decimals, an alignment letter and a rest. "F2R"
    // gives 0x40 with 2 shifted left by 2, so 0x48, aligned right. The rest is used just by the D
    // field of format(), for a width.
    const char* p = v.c_str();
    uint16_t f = 0;
    bool fromCurrent = false;
    switch (*p) {
      case 'E': f = 0x80; break;
      case 'F': f = 0x40; break;
      case '$': f = 0xC8; break;
      case '*': f = 0x340; break;
      case 'D':
        f = static_cast<uint16_t>(fmt & 0x8803);
        fromCurrent = true;
        break;
      default: f = 0; break;
    }
    if (*p) ++p;
    // Without a K field the comma bit is taken from the current default format.
    if (comma) f |= 0x400;
    else f = static_cast<uint16_t>(f | (fmt & 0x400));
    int digits = -1;
    if (isDigit(static_cast<unsigned char>(*p))) {
      digits = 0;
      // Past two digits the count is out of range whatever follows: it stops
      // growing there, and the format keeps its decimals as for any count
      // out of range.
      for (; isDigit(static_cast<unsigned char>(*p)); ++p)
        if (digits < 100) digits = digits * 10 + (*p - '0');
    }
    // The count of decimals goes into the decimal field of the format word.
    if (digits >= 1 && digits <= 15) f = static_cast<uint16_t>((f & ~0x3C) | (digits << 2));
    (void)fromCurrent;
    // "D" keeps the default alignments, "G" sets numbers right and labels left, and a missing or
    // unknown letter clears the alignment bits.
    int na = numKind & SK_ALIGN, la = labelKind & SK_ALIGN;
    switch (*p) {
      case 'D': break;
      case 'G': na = SK_RIGHT; la = SK_LEFT; break;
      case 'L': na = la = SK_LEFT; break;
      case 'R': na = la = SK_RIGHT; break;
      case 'C': na = la = SK_CENTRE; break;
      default: na = la = 0; break;
    }
    if (*p) ++p;
    *fmtOut = f;
    *numAlign = na;
    *labelAlign = la;
    *rest = p;
  }

  void format(std::span<const SyField> fields) {
    // Position and comma are read in a pass of their own, since the fields that use them may stand
    // earlier in the record.
    bool comma = false;
    for (const SyField& f : fields) {
      if (f.letter == 'X') col = static_cast<int>(num(f.value));
      else if (f.letter == 'Y') row = static_cast<int>(num(f.value));
      else if (f.letter == 'K') comma = true;
    }
    const int unit = sheet->widthUnit ? 7 : 1;
    for (const SyField& f : fields) {
      if (f.letter == 'W') {
        long c1 = 0, c2 = 0, w = -1;
        const char* p = f.value.c_str();
        char* e;
        // The value holds first column, last column and width: "1 3 12" sets columns 1 to 3 to 12,
        // or to 84 when the unit is 7. Columns beyond the sheet are left out.
        c1 = std::strtol(p, &e, 10);
        c2 = std::strtol(e, &e, 10);
        w = std::strtol(e, &e, 10);
        if (w < 0) continue;
        if (w > 255) w = 255;
        for (long c = c1 < 1 ? 1 : c1; c <= c2 && c <= SS_COLS; ++c) widths[c] = static_cast<int16_t>(w * unit);
      } else if (f.letter == 'F') {
        uint16_t fw;
        int na, la;
        const char* rest;
        formatValue(f.value, comma, &fw, &na, &la, &rest);
        if (row < 1 || row > SS_ROWS || col < 1 || col > SS_COLS) continue;
        ssCellFetch(sheet, row, col);
        CellRec* c = ssFetchCell;
        if (!c) continue;
        // The content decides which alignment and which attribute layout apply. The number keeps
        // its SA_FORMAT_ONLY bits and the formula its SA_RESULT bits, while the format word
        // supplies the others. Other cells take just the label alignment.
        uint16_t content = c->kind & SK_CONTENT;
        if (content == SK_NUMBER || content == SK_FORMULA) {
          c->kind = kindAlign(c->kind, na);
          if (content == SK_NUMBER) ssNumber(c)->attr = static_cast<uint16_t>((ssNumber(c)->attr & SA_FORMAT_ONLY) | fw);
          else ssFormula(c)->attr = static_cast<uint16_t>((ssFormula(c)->attr & SA_RESULT) | (fw & ~SA_RESULT));
        } else {
          c->kind = kindAlign(c->kind, la);
        }
      } else if (f.letter == 'D') {
        uint16_t fw;
        int na, la;
        const char* rest;
        formatValue(f.value, comma, &fw, &na, &la, &rest);
        // The defaults change both here, for the cells of later records, and on the sheet itself.
        // Cells already stored keep their format.
        numKind = kindAlign(numKind, na);
        labelKind = kindAlign(labelKind, la);
        fmt = fw;
        sheet->valueKind = kindAlign(sheet->valueKind, na);
        sheet->labelKind = kindAlign(sheet->labelKind, la);
        sheet->valueAttr = fw;
        while (*rest == ' ') ++rest;
        // A default width overwrites the whole array, including widths from earlier W fields; a W
        // field that comes later still takes effect.
        if (isDigit(static_cast<unsigned char>(*rest))) {
          long w = std::strtol(rest, nullptr, 10);
          int limit = ssImportWidthLimit();
          if (w > limit) w = limit;
          for (int16_t& x : widths) x = static_cast<int16_t>(w * unit);
        }
      }
    }
  }

  void name(std::span<const SyField> fields) {
    // A name record that does not fit, by its fields, its name or its reference, is passed over
    // without ending the import. Formulas look names up while they are compiled, so a definition
    // helps just the records after it.
    if (fields.size() < 2 || fields[0].letter != 'N' || fields[1].letter != 'E') return;
    std::string n = fields[0].value.substr(0, SY_NAME_KEEP);
    if (n.empty()) return;
    for (char& c : n) {
      c = static_cast<char>(lower(static_cast<unsigned char>(c)));
      if (c == '.') c = '_';
    }
    for (size_t i = 0; i < n.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(n[i]);
      bool ok = (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && isDigit(c));
      if (!ok) return;
    }
    n += '#';
    std::string e = fields[1].value;
    for (char& c : e) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    SylkRef r;
    if (!ssSylkRefParse(e.c_str(), row, col, &r)) return;
    ssNameDefine(n.c_str(), lotusRangeText(r.row1, r.row2, r.col1, r.col2).c_str());
  }

  // ID;P<program>: LibreOffice and the StarOffice line before it write
  // formulas with A1 references; the others R1C1 ones.
  void id(std::span<const SyField> fields) {
    // The style applies from this record on; cell records before it are compiled with R1C1
    // references.
    for (const SyField& f : fields)
      if (f.letter == 'P') a1 = f.value.rfind("CALCOOO", 0) == 0 || f.value.rfind("SCALC", 0) == 0;
  }

  // The next record of the file into rec: a line, and when its last field
  // is a text value whose closing quote has not come, the lines after it
  // that go on with the text (a line break written as it is). A line that
  // begins as a record does is no such line: it is kept for the next call.
  // 0 at the end of the file.
  std::string held;
  bool holding = false;
  bool nextRecord(std::string* rec) {
    if (holding) {
      rec->swap(held);
      holding = false;
    } else if (ssImportNextLine()) {
      *rec = ssImportLine;
    } else {
      return false;
    }
    // The cheap tests come first, so the split into fields in textOpen is spared for most kinds of
    // record. It looks at the raw line, as the escapes are replaced later in run(). At the end of
    // the file an open text is returned as far as it goes.
    while (rec->rfind("C;", 0) == 0 && rec->find('"') != std::string::npos && textOpen(*rec) && ssImportNextLine()) {
      std::string more = ssImportLine;
      if (recordStart(more)) {
        held.swap(more);
        holding = true;
        break;
      }
      *rec += '\n';
      *rec += more;
    }
    return true;
  }
  // The record's last field is a K value that opens a quote and does not
  // close it.
  static bool textOpen(const std::string& rec) {
    std::vector<SyField> f;
    const size_t n = fieldsOf(rec.c_str(), f);
    if (!n || f[n - 1].letter != 'K') return false;
    const std::string& v = f[n - 1].value;
    // A lone quote counts as open, because its one character is the opening quote and not the
    // closing one.
    return !v.empty() && v[0] == '"' && (v.size() == 1 || v.back() != '"');
  }
  // A record type (one or two capitals) and then ";" or the line's end.
  static bool recordStart(const std::string& line) {
    // Counting up to three capitals is enough to tell a longer word apart: "ID;P" gives 2 and is a
    // record, "ABC;" gives 3 and is not.
    size_t n = 0;
    while (n < line.size() && n < 3 && line[n] >= 'A' && line[n] <= 'Z') ++n;
    return n >= 1 && n <= 2 && (n == line.size() || line[n] == ';');
  }

  int run() {
    // The sheet's own defaults hold until a D field replaces them, and its default width fills the
    // columns that get no width from the file.
    numKind = sheet->valueKind;
    labelKind = sheet->labelKind;
    fmt = sheet->valueAttr;
    for (int16_t& x : widths) x = sheet->defaultWidth;
    std::string rec;
    std::vector<SyField> room;
    while (nextRecord(&rec)) {
      char* line = rec.data();
      // Escapes give a line feed or a character from 128 up, so replacing them before the split
      // cannot add a ";" that would cut a field in two.
      unescape(line);
      const size_t count = fieldsOf(line, room);
      const std::span<const SyField> fields(room.data(), count);
      if (line[0] == 'I' && line[1] == 'D' && (line[2] == ';' || !line[2])) {
        id(fields);
      } else if (line[0] == 'C' && (line[1] == ';' || !line[1])) {
        // Just a cell record can end the import; the other kinds skip what they cannot use.
        if (!cell(fields)) return 0;
      } else if (line[0] == 'F' && (line[1] == ';' || !line[1])) {
        format(fields);
      } else if (line[0] == 'N' && line[1] == ';') {
        name(fields);
      }
    }
    return 1;
  }
};

}  // namespace

// Reads into the current sheet and returns 0 when there is none, when memory runs out or when a
// cell record ends the import. Cells stored before such an end stay in the sheet. The import
// object and its code buffer live for this one call.
int ssSylkRead() {
  SheetRec* s = ssCurSheet;
  if (!s) return 0;
  auto* im = new SyImport();
  im->sheet = s;
  im->code = static_cast<uint8_t*>(memAlloc(CALC_CODE_BUF));
  if (!im->code) {
    delete im;
    return 0;
  }
  int16_t savedCode = ssCommandCode;
  // The reading runs under the load command's code; that code and the current cell are put back
  // whatever the result.
  ssCommandCode = SS_CMD_LOAD;
  int16_t r = ssCurRow, c = ssCurCol;
  int ok = im->run();
  ssCurRow = r;
  ssCurCol = c;
  ssCommandCode = savedCode;
  // The widths are applied after an import that ended early too, and so are the marks below for a
  // sheet that got formulas.
  ssColWidthsSet(im->widths, SS_COLS);
  if (im->formulas) {
    s->recalcNeeded = 1;
    s->orderStale = 1;
  }
  memFree(&im->code);
  delete im;
  return ok;
}
