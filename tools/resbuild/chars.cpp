// Character tables of the code page: one source line per code (0x00-0xFF)
// gives its class words, digit value, case maps and fold key, and the builder
// writes items 5 (classes), 6 (digit values), 7 (fold values), 8 (upper-case
// map) and 9 (lower-case map). Case pairs must map onto each other and share
// one fold value, or comparisons that ignore case would disagree.
#include <cstring>

#include "resbuild.h"

// Class words, by the names the source uses.
static const struct {
  const char* name;
  uint16_t bits;
} rbClassNames[] = {
    {"print", 0x0001},      // printable, neither letter nor digit
    {"upper", 0x0002},      // upper-case letter
    {"lower", 0x0004},      // lower-case letter
    {"sentence", 0x0008},   // ends a sentence
    {"blank", 0x0040},      // blank: word and field delimiter
    {"digit07", 0x0200},    // digits 0-7
    {"digit89", 0x0400},    // digits 8 and 9 (with digit07: the decimal digits)
    {"hexletter", 0x0800},  // A-F, a-f (with the digits: the hexadecimal digits)
    {"refpunct", 0x1000},   // read inside a cell reference or a range name
    {"alnum", 0x4000},      // printable letter or digit
    {"name", 0x8000},       // may begin a name, besides the letters
};

// Fold values: 0 the terminator, 1 blanks and controls, 2-11 the digits, 12-37
// the letters a-z, 38-127 characters with a value of their own (given in code
// order), 128 + n pair n of the program's built-in pair table.
enum : int { RB_FOLD_SPACE = 0x01, RB_FOLD_DIGIT = 0x02, RB_FOLD_A = 0x0C, RB_FOLD_OWN = 0x26 };
static const char* const rbFoldPairs[6] = {"ae", "oe", "ss", "fi", "fl", "ue"};

struct RbCharRow {
  int line;        // 0 while the code has no row
  uint16_t cls;
  int digit;       // -1 none
  int upper, lower;
  int fold;        // -1: a value of its own
};

// A character given as its glyph, or as 0xNN; -1 after the report.
static int rbCharArg(const RbSource& src, const RbLine& ln, size_t f, int self) {
  const RbField& fd = ln.fields[f];
  if (!fd.quoted && fd.text == "-") return self;
  long v;
  if (!fd.quoted && fd.text.size() == 4 && rbParseInt(fd.text, 0, 255, v)) return static_cast<int>(v);
  std::string cp;
  if (!rbFieldText(src, ln, f, cp)) return -1;
  if (cp.size() != 1) {
    rbError(src.path, ln.number, "field %zu: \"%s\" is not one character", f + 1, fd.text.c_str());
    return -1;
  }
  return static_cast<uint8_t>(cp[0]);
}

static int rbFoldArg(const RbSource& src, const RbLine& ln, const std::string& t) {
  if (t == "-") return -1;
  if (t == "end") return 0;
  if (t == "space") return RB_FOLD_SPACE;
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return RB_FOLD_DIGIT + (t[0] - '0');
  if (t.size() == 1 && t[0] >= 'a' && t[0] <= 'z') return RB_FOLD_A + (t[0] - 'a');
  for (int i = 0; i < 6; ++i)
    if (t == rbFoldPairs[i]) return 0x80 | i;
  if (t.size() == 2)
    rbError(src.path, ln.number, "fold pair \"%s\" is not in the program's pair table", t.c_str());
  else
    rbError(src.path, ln.number, "unknown fold key \"%s\"", t.c_str());
  return -2;
}

static bool rbCharRow(const RbSource& src, const RbLine& ln, RbCharRow* rows) {
  if (ln.fields.size() != 7) {
    rbError(src.path, ln.number, "a character line has 7 fields, not %zu", ln.fields.size());
    return false;
  }
  long code;
  if (ln.fields[0].quoted || !rbParseInt(ln.fields[0].text, 0, 255, code)) {
    rbError(src.path, ln.number, "code \"%s\" is not a number 0..255", ln.fields[0].text.c_str());
    return false;
  }
  RbCharRow& r = rows[code];
  if (r.line) {
    rbError(src.path, ln.number, "code 0x%02lX is given twice (first at line %d)", code, r.line);
    return false;
  }
  bool ok = true;
  // The glyph, when given, must be this code in the code page.
  if (ln.fields[1].quoted || ln.fields[1].text != "-") {
    std::string cp;
    if (!rbFieldText(src, ln, 1, cp)) return false;
    if (cp.size() != 1 || static_cast<uint8_t>(cp[0]) != code) {
      rbError(src.path, ln.number, "glyph \"%s\" is not code 0x%02lX in Windows-1252",
              ln.fields[1].text.c_str(), code);
      ok = false;
    }
  }
  uint16_t cls = 0;
  const std::string& cl = ln.fields[2].text;
  if (cl != "-") {
    size_t at = 0;
    while (at <= cl.size()) {
      size_t comma = cl.find(',', at);
      std::string word = cl.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      bool known = false;
      for (const auto& c : rbClassNames)
        if (word == c.name) cls |= c.bits, known = true;
      if (!known) {
        rbError(src.path, ln.number, "unknown class \"%s\"", word.c_str());
        ok = false;
      }
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
  }
  int digit = -1;
  if (ln.fields[3].text != "-") {
    long v;
    if (!rbParseInt(ln.fields[3].text, 0, 15, v)) {
      rbError(src.path, ln.number, "digit value \"%s\" is not 0..15", ln.fields[3].text.c_str());
      ok = false;
    } else {
      digit = static_cast<int>(v);
    }
  }
  int self = static_cast<int>(code);
  int up = rbCharArg(src, ln, 4, self);
  int low = rbCharArg(src, ln, 5, self);
  int fold = rbFoldArg(src, ln, ln.fields[6].text);
  if (up < 0 || low < 0 || fold == -2) ok = false;
  r = RbCharRow{ln.number, cls, digit, up, low, fold};
  return ok;
}

// The rules that tie one row's fields, and the rows of a case pair, together.
static bool rbCharChecks(const RbSource& src, RbCharRow* rows) {
  bool ok = true;
  for (int c = 0; c < 256; ++c) {
    const RbCharRow& r = rows[c];
    bool isUp = r.cls & 0x0002, isLow = r.cls & 0x0004;
    if (isUp && isLow) {
      rbError(src.path, r.line, "0x%02X is both upper and lower case", c);
      ok = false;
    }
    if ((r.cls & 0x0606) && !(r.cls & 0x4000)) {
      rbError(src.path, r.line, "0x%02X: letters and digits need the class alnum", c);
      ok = false;
    }
    int lo = -1, hi = -1;  // range the digit value must lie in
    if (r.cls & 0x0200) lo = 0, hi = 7;
    if (r.cls & 0x0400) lo = 8, hi = 9;
    if (r.cls & 0x0800) lo = 10, hi = 15;
    if (lo < 0 ? r.digit >= 0 : (r.digit < lo || r.digit > hi)) {
      rbError(src.path, r.line, "0x%02X: the digit value does not fit its classes", c);
      ok = false;
    }
    if (r.upper != c) {
      const RbCharRow& u = rows[r.upper];
      if (!isLow || !(u.cls & 0x0002) || u.lower != c) {
        rbError(src.path, r.line,
                "0x%02X upper-cases to 0x%02X, which must be an upper-case letter that "
                "lower-cases back", c, r.upper);
        ok = false;
      } else if (u.fold != r.fold) {
        rbError(src.path, r.line, "0x%02X and its upper case 0x%02X fold differently", c, r.upper);
        ok = false;
      }
    }
    if (r.lower != c) {
      const RbCharRow& l = rows[r.lower];
      if (!isUp || !(l.cls & 0x0004) || l.upper != c) {
        rbError(src.path, r.line,
                "0x%02X lower-cases to 0x%02X, which must be a lower-case letter that "
                "upper-cases back", c, r.lower);
        ok = false;
      }
    }
  }
  return ok;
}

bool rbBuildChars(const RbKindCall& call, RbItems& items) {
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  RbCharRow rows[256] = {};
  bool ok = true;
  for (const RbLine& ln : src.lines) ok = rbCharRow(src, ln, rows) && ok;
  for (int c = 0; c < 256; ++c) {
    if (!rows[c].line) {
      rbError(src.path, src.lastLine, "code 0x%02X has no line", c);
      ok = false;
    }
  }
  if (!ok || !rbCharChecks(src, rows)) return false;

  // Values of their own, in code order; an upper-case letter takes the value
  // of its lower case afterwards, so a case pair uses one value.
  int next = RB_FOLD_OWN;
  uint8_t fold[256] = {};
  for (int c = 0; c < 256; ++c) {
    int v = rows[c].fold;
    if (v == -1 && rows[c].lower != c) continue;
    if (v == -1) {
      if (next > 0x7F) {
        rbError(src.path, rows[c].line, "no fold value is left for 0x%02X (38..127 used up)", c);
        return false;
      }
      v = next++;
    }
    fold[c] = static_cast<uint8_t>(v);
  }
  for (int c = 0; c < 256; ++c)
    if (rows[c].fold == -1 && rows[c].lower != c) fold[c] = fold[rows[c].lower];

  std::vector<uint8_t> cls(512), digit(256), fv(fold, fold + 256), up(256), low(256);
  for (int c = 0; c < 256; ++c) {
    cls[2 * c] = static_cast<uint8_t>(rows[c].cls);
    cls[2 * c + 1] = static_cast<uint8_t>(rows[c].cls >> 8);
    digit[c] = static_cast<uint8_t>(rows[c].digit < 0 ? 0 : rows[c].digit);
    up[c] = static_cast<uint8_t>(rows[c].upper);
    low[c] = static_cast<uint8_t>(rows[c].lower);
  }
  int at = call.line.number;
  return rbAddItem(items, 5, 2, std::move(cls), call.list.path, at) &&
         rbAddItem(items, 6, 1, std::move(digit), call.list.path, at) &&
         rbAddItem(items, 7, 1, std::move(fv), call.list.path, at) &&
         rbAddItem(items, 8, 1, std::move(up), call.list.path, at) &&
         rbAddItem(items, 9, 1, std::move(low), call.list.path, at);
}
