// Reads an option sheet from its text description and applies up to two
// option-record files (16-bit little-endian records, groups nested and ended
// by 0xFF 0xFF); releases sheets. A value set by an earlier file stays: the
// first record file wins over the second, both over the defaults.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/file.h"
#include "core/mem.h"
#include "supervisor/base/state.h"
#include "widgets/opsheet.h"

namespace {

// ---- the byte source: a file or a block in memory, through one buffer
enum : int { RO_BUF = 1024 };
// Allocated by the first roRead that needs it and shared by the description and both record files,
// which are read strictly one after another through it.
uint8_t* roBuf;       // kept for the life of the program
int roPos, roLen;     // next unread byte, bytes in the buffer
bool roDrained;       // the source has nothing more
bool roFailed;        // a refill failed for another reason than the end
// A non-null roFile selects the file; otherwise the bytes come from roMem, with roMemPos counting
// what has already been copied into roBuf.
FileRec* roFile;
const uint8_t* roMem;
long roMemLen, roMemPos;

// Points the byte reader at a new source. Zeroing roPos and roLen throws away what the last source
// left in the buffer, so the next read goes through roFill. roFailed is left alone here; roRead
// clears it itself.
void roSource(FileRec* f, const void* mem, long len) {
  roFile = f;
  roMem = static_cast<const uint8_t*>(mem);
  roMemLen = len;
  roMemPos = 0;
  roPos = roLen = 0;
  roDrained = false;
}

// Refills roBuf and tells whether at least one byte arrived. The end is noted in roDrained
// together with the last bytes: a memory block of 2500 bytes comes as 1024, 1024 and 452, the
// third call sets roDrained and still returns true, and the fourth returns false.
bool roFill() {
  if (roDrained) return false;
  long n;
  if (roFile) {
    fileRead(RO_BUF, roBuf, roFile);
    n = fileCount > 0 ? fileCount : 0;
    // Bytes delivered along with an end or error status still count, because n was taken from
    // fileCount first; the status just stops further refills.
    if (fileStatus != FST_OK) {
      if (fileStatus != FST_END) roFailed = true;
      roDrained = true;
    }
  } else {
    n = roMemLen - roMemPos;
    if (n > RO_BUF) n = RO_BUF;
    if (n < 0) n = 0;
    if (n) memcpy(roBuf, roMem + roMemPos, n);
    roMemPos += n;
    if (roMemPos >= roMemLen) roDrained = true;
  }
  roPos = 0;
  roLen = static_cast<int>(n);
  return n > 0;
}

// The next raw byte, -1 at the end.
int roRaw() {
  if (roPos >= roLen && !roFill()) return -1;
  return roBuf[roPos++];
}
// Looks at the next byte without consuming it. It may refill the buffer, which loses nothing
// because that happens once all buffered bytes have been taken.
int roPeekRaw() {
  if (roPos >= roLen && !roFill()) return -1;
  return roBuf[roPos];
}

// ---- the description reader: a current byte and the end flag, raised when
// the last byte of the data becomes current (that byte is not interpreted).
int cc = -1;
bool roEnd;
bool roBad;  // the description broke its grammar or memory ran out
// Work space in which roString collects a text before copying it. roRead allocates it for each
// sheet, and it is released at the end of roRead or by roFail.
char* roScratch;
int roScratchCap;

// Moves cc one character on. Line ends and byte 26 turn into blanks, so the grammar treats them as
// separators, also inside quoted strings. Peeking ahead raises roEnd while cc still holds the last
// byte; one more call then makes cc -1.
int roNextChar() {
  int c = roRaw();
  if (c < 0) {
    cc = -1;
    roEnd = true;
    return cc;
  }
  if (c == '\r' || c == '\n') {
    int n = roPeekRaw();
    // Two different line-end bytes in a row make one blank, whichever comes first; two equal ones,
    // such as two line feeds, stay two blanks.
    if ((c == '\r' && n == '\n') || (c == '\n' && n == '\r')) roRaw();
  }
  if (c == '\r' || c == '\n' || c == 26) c = ' ';
  cc = c;
  if (roPeekRaw() < 0) roEnd = true;
  return cc;
}

// Tests a character for being a digit. The range check comes first because cc can be -1, which
// must not index the table. When chrClassTable is set its bits decide, not the range 0 to 9.
bool roDigit(int c) {
  if (c < 0 || c > 255) return false;
  if (chrClassTable) return (chrClassTable[c] & (0x0200 | 0x0400)) != 0;
  return c >= '0' && c <= '9';
}
// Signs and the point are accepted at any place in a number, so 1-2 is collected as one text, of
// which strtod takes the 1.
bool roNumChar(int c) { return roDigit(c) || c == '-' || c == '+' || c == '.'; }

void roSkipSep() {
  while (!roEnd && (cc == ' ' || cc == ',')) roNextChar();
}

// Skips forward to the next number character and reads from there, so callers need not step over
// brackets, colons or blanks first. With cc on the colon of ":12," it returns 12 and leaves cc on
// the comma. No number before the end sets roBad and gives 0.
double roNumber() {
  while (!roEnd && !roNumChar(cc)) roNextChar();
  char text[12];
  int n = 0;
  // At most ten characters are taken; the rest of a longer number stays current and is seen by
  // whatever reads next.
  while (n < 10 && roNumChar(cc)) {
    text[n++] = static_cast<char>(cc);
    // The last byte of the data may belong to a number. It is stored, and cc becomes -1 so that it
    // is not used a second time.
    if (roEnd) {
      cc = -1;
      break;
    }
    roNextChar();
  }
  text[n] = 0;
  if (!n) {
    roBad = true;
    return 0;
  }
  // A description is a file of ours with '.' decimals whatever separator the
  // user configured: a comma there would end the number as a separator.
  return strtod(text, nullptr);
}

// Ten digits overflow an int and every 16-bit field: a number that does not
// fit the field it goes to makes the description malformed, like any other
// grammar fault, rather than wrapping into some other value.
constexpr double kI16Lo = -32768, kI16Hi = 32767, kU16Hi = 65535;
constexpr double kI32Lo = -2147483648.0, kI32Hi = 2147483647.0;

// Narrows a number to lo..hi, dropping any fraction: 2.9 gives 2, while 70000 for a signed 16-bit
// field sets roBad and gives 0. Callers must look at roBad, since 0 is also a valid result. The
// negated test also refuses a value that compares false with everything, such as a NaN.
int32_t roFit(double x, double lo, double hi) {
  if (!(x >= lo && x <= hi)) {
    roBad = true;
    return 0;
  }
  return static_cast<int32_t>(x);
}
int32_t roInt(double lo, double hi) { return roFit(roNumber(), lo, hi); }

// The range of a kind's whole-number values: defaults, list elements and
// branch bounds (those of doubles are kept as whole 32-bit numbers).
void roKindRange(const OpDesc* d, double* lo, double* hi) {
  if (d->od_kind == OPK_LONG || d->od_kind == OPK_DOUBLE) {
    *lo = kI32Lo;
    *hi = kI32Hi;
  } else if (d->od_kind == OPK_USHORT && !(d->od_flags & ODF_SWITCH)) {
    *lo = 0;
    *hi = kU16Hi;
  } else {
    *lo = kI16Lo;
    *hi = kI16Hi;
  }
}

// A quoted string: the cursor is left on the closing quote. Returns a new
// copy, or null (bad description or no memory).
char* roString() {
  while (!roEnd && cc != '"') roNextChar();
  // A quote that is the very last byte cannot open a string, as nothing could close it.
  if (cc != '"' || roEnd) {
    roBad = true;
    return nullptr;
  }
  int n = 0;
  for (;;) {
    roNextChar();
    // The closing quote is tested before roEnd, so a string may end on the last byte of the data.
    // There is no escape for a quote inside a string.
    if (cc == '"') break;
    if (roEnd || cc < 0) {
      roBad = true;
      return nullptr;
    }
    // Keeps one byte free for the closing zero: with 256 bytes the buffer grows to 384 when n
    // reaches 255. The old block is released after its text has been copied.
    if (n + 1 >= roScratchCap) {
      auto* grown = static_cast<char*>(memAlloc(roScratchCap + 128));
      if (!grown) {
        roBad = true;
        return nullptr;
      }
      memcpy(grown, roScratch, n);
      memFree(&roScratch);
      roScratch = grown;
      roScratchCap += 128;
    }
    roScratch[n++] = static_cast<char>(cc);
  }
  roScratch[n] = 0;
  char* s = memDupN(roScratch, n);
  if (!s) roBad = true;
  return s;
}

// A count range after the letter that is current: min, then max.
void roRange(int16_t* mn, int16_t* mx, int missingMin) {
  // Reads a count range and leaves cc on the closing parenthesis. (2:5) gives 2 and 5, (3) gives 3
  // and 3, and (2:) gives 2 and -1, where -1 stands for no upper limit. Without a first number
  // missingMin is used. Limits above 255 are cut, since occurrences and sizes are held in 8 bits.
  roNextChar();  // the opening parenthesis
  roNextChar();
  int a = roDigit(cc) ? roInt(kI16Lo, kI16Hi) : missingMin;
  int b = a;
  if (cc == ':') {
    roNextChar();
    b = roDigit(cc) ? roInt(kI16Lo, kI16Hi) : -1;
  }
  if (a < -1) a = 0;
  if (a > 255) a = 255;
  if (b > 255) b = 255;
  *mn = static_cast<int16_t>(a);
  *mx = static_cast<int16_t>(b);
}

// Fits a branch bound to the range of the option's kind. Bounds of doubles lose their fraction
// here: 2.5 is kept as 2.
int32_t roBound(const OpDesc* d, double x) {
  double lo, hi;
  roKindRange(d, &lo, &hi);
  return roFit(x, lo, hi);
}

// Reads the choices from one quoted text in which a backslash and a number follow each choice:
// Red\1Green\2 gives Red with value 1 and Green with value 2. The text is cut up in place and
// oc_text points into it, so the block is kept in od_default.text and must live as long as
// od_choices.
bool roChoices(OpDesc* d) {
  char* block = roString();
  if (!block) return false;
  roNextChar();
  int n = 0;
  for (char* p = block; *p; ++p) n += *p == '\\';
  // The block does not belong to d yet, so it is released here. Later failures leave it to
  // roSheetFree, which finds it through the descriptor.
  if (n > 255) return roBad = true, memFree(&block), false;
  d->od_default.text = block;
  d->od_choiceCount = static_cast<uint8_t>(n);
  d->od_choices = static_cast<OpChoice*>(memAllocZero(sizeof(OpChoice) * (n ? n : 1)));
  if (!d->od_choices) return roBad = true, false;
  char* p = block;
  for (int k = 0; k < n; ++k) {
    while (*p == ' ') ++p;
    char* t = p;
    while (*p && *p != '\\') {
      // A backquote stands for a blank, which allows a choice to begin with blanks although plain
      // leading ones are skipped.
      if (*p == '`') *p = ' ';
      ++p;
    }
    if (*p) *p++ = 0;
    int v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      // Tested after every digit, so a long row of digits is refused before v can overflow.
      if (v > OPC_VALUE) return roBad = true, false;  // bit 15 marks the selection
    }
    d->od_choices[k].oc_text = t;
    d->od_choices[k].oc_value = static_cast<uint16_t>(v & OPC_VALUE);
  }
  return true;
}

// Marks the first choice with this value as selected by default. od_defaultSize counts the marked
// choices, so naming a value twice counts once. A value that no choice has returns false, which
// roDefault does not treat as a fault.
bool roSelectDefault(OpDesc* d, int v) {
  for (int k = 0; k < d->od_choiceCount; ++k)
    if ((d->od_choices[k].oc_value & OPC_VALUE) == (v & OPC_VALUE)) {
      if (!(d->od_choices[k].oc_value & OPC_SELECTED)) {
        d->od_choices[k].oc_value |= OPC_SELECTED;
        ++d->od_defaultSize;
      }
      return true;
    }
  return false;
}

// Reads the default clause with cc on the equals sign and leaves cc behind it. Choices take one
// number or a list such as (1,3), plain kinds take one value, and lists take a count followed by
// elements in parentheses. The kind must be known already, because it decides both the syntax and
// how the value is stored.
bool roDefault(OpDesc* d) {
  int e = opKindElemSize(d);
  if (d->od_kind == OPK_NONE) return roBad = true, false;
  double lo, hi;
  roKindRange(d, &lo, &hi);
  // A second default replaces the first: its block is released.
  if (!opIsChoiceKind(d->od_kind) && (d->od_kind == OPK_STRING || d->od_kind == OPK_DOUBLE || opIsList(d))) {
    memFreeRaw(&d->od_default.p);
    d->od_defaultSize = 0;
  }
  if (opIsChoiceKind(d->od_kind)) {
    roNextChar();
    if (roDigit(cc)) {
      roSelectDefault(d, roInt(0, OPC_VALUE));
      return !roBad;
    }
    roNextChar();
    for (;;) {
      while (!roEnd && (cc == ' ' || cc == ',')) roNextChar();
      if (cc == ')') {
        roNextChar();
        return true;
      }
      if (roEnd || !roNumChar(cc)) return roBad = true, false;
      int v = roInt(0, OPC_VALUE);
      if (roBad) return false;
      roSelectDefault(d, v);
    }
  }
  if (!opIsList(d)) {
    switch (d->od_kind) {
      case OPK_CHAR:
        // The character right after the equals sign is the value whatever it is, so a blank or a
        // semicolon can be a default.
        roNextChar();
        d->od_default.l = static_cast<uint8_t>(cc);
        roNextChar();
        break;
      case OPK_DOUBLE: {
        double x = roNumber();
        // A double is kept in a block of its own that od_default points at; roSheetFree releases
        // it by the option's kind.
        d->od_default.p = memAllocZero(8);
        if (!d->od_default.p) return roBad = true, false;
        memPutDouble(d->od_default.p, x);
        break;
      }
      case OPK_STRING: {
        char* s = roString();
        if (!s) return false;
        roNextChar();
        size_t len = strlen(s);
        // 254 characters and the zero make 255, the most od_defaultSize can hold.
        if (len > 254) s[len = 254] = 0;  // sizes are 8-bit
        d->od_default.text = s;
        d->od_defaultSize = static_cast<uint8_t>(len + 1);
        return true;
      }
      default: {
        int32_t v = roInt(lo, hi);
        if (roBad) return false;
        // Cleared first because the copy below sets just e bytes of the field.
        d->od_default.l = 0;
        memcpy(&d->od_default.l, &v, e);
        if (d->od_kind == OPK_SHORT || d->od_kind == OPK_USHORT) memPutShort(&d->od_default.l, v);
        break;
      }
    }
    d->od_defaultSize = static_cast<uint8_t>(e);
    return true;
  }
  // For a string list this number is the size in bytes of the whole block, for other lists it is
  // the number of elements.
  int n = roInt(kI16Lo, kI16Hi);
  if (roBad) return false;
  if (d->od_kind == OPK_STRING) {
    if (n < 1) n = 1;
    if (n > 255) n = 255;
    auto* block = static_cast<char*>(memAllocZero(n));
    if (!block) return roBad = true, false;
    d->od_default.text = block;
    d->od_defaultSize = static_cast<uint8_t>(n);
    int used = 0;
    for (;;) {
      roSkipSep();
      if (cc == ')') {
        roNextChar();
        break;
      }
      if (roEnd) return roBad = true, false;
      char* s = roString();
      if (!s) return false;
      roNextChar();
      int len = static_cast<int>(strlen(s)) + 1;
      // A text that does not fit whole is dropped, but used still grows, so later ones are dropped
      // too instead of filling the gap. With 8 bytes, abc takes 4, wxyz would bring used to 9, and
      // a following q is left out as well.
      if (used + len <= n) memcpy(block + used, s, len);
      used += len;
      memFree(&s);
    }
    return true;
  }
  if (n < 0) n = 0;
  // The block's size must fit 8 bits: 40 doubles would be 320 bytes, so 31 are kept in 248 bytes
  // and the remaining elements are passed over after the loop.
  if (n * e > 255) n = 255 / e;
  // For =3 (1,2,3) cc stands on the blank after the count, and two steps bring it to the 1.
  // Without that blank the first element would be stepped over.
  roNextChar();  // the blank before '('
  roNextChar();  // '('
  while (!roEnd && cc == ' ') roNextChar();
  auto* block = static_cast<uint8_t*>(memAllocZero(n * e > 0 ? n * e : 1));
  if (!block) return roBad = true, false;
  d->od_default.p = block;
  d->od_defaultSize = static_cast<uint8_t>(n * e);
  for (int k = 0; k < n; ++k) {
    // A list that closes early keeps zeros for the missing elements.
    roSkipSep();
    if (cc == ')' || cc == ';' || roEnd) break;
    // Characters need no separator between them, so (abc) gives three elements; blanks and commas
    // are skipped above and cannot be elements.
    if (d->od_kind == OPK_CHAR) {
      block[k] = static_cast<uint8_t>(cc);
      roNextChar();
    } else {
      double x = roNumber();
      uint8_t* p = block + k * e;
      switch (d->od_kind) {
        case OPK_DOUBLE: memPutDouble(p, x); break;
        case OPK_LONG: memPutLong(p, roFit(x, lo, hi)); break;
        default: memPutShort(p, roFit(x, lo, hi)); break;
      }
      if (roBad) return false;
    }
  }
  while (!roEnd && cc != ')' && cc != ';') roNextChar();
  if (cc == ')') roNextChar();
  return true;
}

// Releases the texts of a string option's branch bounds (a bound read as one
// text is both the low and the high one) and clears every bound.
void roBranchesClear(OpDesc* d) {
  // With od_lastBranch at -1 the loop does nothing, so an option without od_branches may be
  // passed. The kind must still be the one the bounds were read with, as it tells whether they are
  // texts.
  for (int i = 0; i <= d->od_lastBranch; ++i) {
    OpBranch* b = &d->od_branches[i];
    if (d->od_kind == OPK_STRING) {
      // One text may serve as both bounds; dropping the second pointer keeps the block from being
      // released twice.
      if (b->ob_high.text == b->ob_low.text) b->ob_high.text = nullptr;
      memFree(&b->ob_low.text);
      memFree(&b->ob_high.text);
    }
    b->ob_low.l = b->ob_high.l = 0;
    b->ob_bounds = 0;
  }
}

// Reads the branch clause with cc on the slash. The number of branches was given in front of the
// option's kind and is held in od_lastBranch, so exactly that many are expected here. Each has one
// marker character, a value, a range or a star, and then the target id.
bool roBranches(OpDesc* d) {
  // A second branch clause replaces the first: its texts are released.
  roBranchesClear(d);
  for (int i = 0; i <= d->od_lastBranch; ++i) {
    OpBranch* b = &d->od_branches[i];
    roNextChar();
    roSkipSep();
    roNextChar();  // the marker
    if (roEnd) return roBad = true, false;
    bool sw = (d->od_flags & ODF_SWITCH) != 0;
    // A star leaves ob_bounds at 0, as roBranchesClear set it, and only the target follows. An
    // option without a value, unless it is a switch, has no bounds to read either.
    if (cc == '*') {
      roNextChar();
    } else if (d->od_kind == OPK_NONE && !sw) {
    } else if (d->od_kind == OPK_CHAR) {
      if (cc == '(') {
        roNextChar();
        // Either end may be missing: (a:f) sets both bounds, (:f) the high one and (a:) the low
        // one, and ob_bounds tells which are valid.
        if (cc != ':') {
          b->ob_low.l = static_cast<uint8_t>(cc);
          b->ob_bounds |= OP_BRANCH_LOW;
          roNextChar();
        }
        if (cc == ':') roNextChar();
        if (cc != ')') {
          b->ob_high.l = static_cast<uint8_t>(cc);
          b->ob_bounds |= OP_BRANCH_HIGH;
          roNextChar();
        }
      } else {
        // Steps over one opening character and takes the next one as the value. Whatever closes it
        // is passed over by roInt while it looks for the target number.
        roNextChar();
        b->ob_low.l = b->ob_high.l = static_cast<uint8_t>(cc);
        b->ob_bounds = OP_BRANCH_LOW | OP_BRANCH_HIGH;
        roNextChar();
      }
    } else if (d->od_kind == OPK_STRING) {
      if (cc == '(') {
        roNextChar();
        if (cc == '"') {
          if (!(b->ob_low.text = roString())) return false;
          b->ob_bounds |= OP_BRANCH_LOW;
          roNextChar();
        }
        if (cc == ':') roNextChar();
        if (cc == '"') {
          if (!(b->ob_high.text = roString())) return false;
          b->ob_bounds |= OP_BRANCH_HIGH;
          roNextChar();
        }
      } else {
        char* s = roString();
        if (!s) return false;
        roNextChar();
        // Both bounds share one block; roBranchesClear relies on the equal pointers to release it
        // once.
        b->ob_low.text = b->ob_high.text = s;
        b->ob_bounds = OP_BRANCH_LOW | OP_BRANCH_HIGH;
      }
    } else {
      if (cc == '(') {
        roNextChar();
        if (roDigit(cc)) {
          b->ob_low.l = roBound(d, roNumber());
          b->ob_bounds |= OP_BRANCH_LOW;
        }
        if (cc == ':') roNextChar();
        if (roDigit(cc)) {
          b->ob_high.l = roBound(d, roNumber());
          b->ob_bounds |= OP_BRANCH_HIGH;
        }
      } else {
        b->ob_low.l = b->ob_high.l = roBound(d, roNumber());
        b->ob_bounds = OP_BRANCH_LOW | OP_BRANCH_HIGH;
      }
    }
    b->ob_targetId = static_cast<uint16_t>(roInt(0, kU16Hi));
    if (roBad) return false;
  }
  roNextChar();
  return true;
}

// Reads one option after its id and branch count: a kind letter with its layout, then clauses for
// label (p), display format (d), default and branches, until a semicolon. The kind comes first
// because roDefault and roBranches read by it. What was stored before a failure stays in d for
// roSheetFree.
bool roValueOption(OpDesc* d) {
  roSkipSep();
  int k = cc;
  // Handles what may follow a kind letter. An h or v with a range, as in ih(1:4), makes a list;
  // without it the option holds a single value. Strings may add an edit width, so s[20] sets
  // od_editWidth to 20.
  auto listSuffix = [&](uint8_t kind, uint16_t extra) {
    d->od_kind = kind;
    roNextChar();
    if (cc == 'h' || cc == 'v') {
      d->od_flags = static_cast<uint16_t>((cc == 'h' ? 0x0005 : 0x0006) | extra);
      roRange(&d->od_min, &d->od_max, 1);
      roNextChar();  // ')'
    } else {
      d->od_flags = static_cast<uint16_t>(ODF_HORIZ | extra);
    }
    if (kind == OPK_STRING && cc == '[') {
      int w = roInt(kI16Lo, kI16Hi);
      d->od_editWidth = static_cast<uint8_t>(w < 0 ? 0 : w > 255 ? 255 : w);
      roNextChar();
    }
  };
  switch (k) {
    case 'b': listSuffix(OPK_CHAR, 0); break;
    case 'c': listSuffix(OPK_USHORT, 0); break;
    case 'd': listSuffix(OPK_DOUBLE, 0); break;
    case 'i': listSuffix(OPK_SHORT, 0); break;
    case 'l': listSuffix(OPK_LONG, 0); break;
    case 's': listSuffix(OPK_STRING, 0); break;
    case 'y': listSuffix(OPK_STRING, ODF_YESNO); break;
    case 'm': {
      roNextChar();
      uint16_t master = 0;
      if (cc == 'x') {
        master = ODF_MASTER;
        roNextChar();
      }
      if (cc == 'c') {
        // This form selects exactly one choice, so it has no range to read. The other form reads
        // one, where a missing minimum is 0: (:3) allows from none to three.
        d->od_kind = OPK_CHOICE;
        d->od_flags = static_cast<uint16_t>(ODF_HORIZ | master);
        d->od_min = d->od_max = 1;
      } else {
        d->od_kind = OPK_CHOICES;
        roNextChar();
        uint16_t lay = cc == 'v' ? 0x0002 : cc == 's' ? 0x0101 : cc == 'w' ? 0x0201 : 0x0001;
        d->od_flags = static_cast<uint16_t>(lay | master);
        roRange(&d->od_min, &d->od_max, 0);
      }
      if (!roChoices(d)) return false;
      break;
    }
    case 'n': d->od_kind = OPK_NONE; d->od_flags = ODF_HORIZ; roNextChar(); break;
    case 'x': d->od_kind = OPK_NONE; d->od_flags = 0x0809; roNextChar(); break;
    // The character is not consumed here, so an option without a value can begin directly with its
    // p clause.
    default: d->od_kind = OPK_NONE; d->od_flags = 0; break;
  }
  bool gotDefault = false;
  for (;;) {
    while (!roEnd && (cc == ' ' || cc == ',')) roNextChar();
    // Tested before the end check, so the semicolon may be the last byte of the description.
    if (cc == ';') {
      roNextChar();
      roSkipSep();
      break;
    }
    if (roEnd && cc != ';') return roBad = true, false;
    switch (cc) {
      case 'p': {
        char* s = roString();
        if (!s) return false;
        roNextChar();
        char* w = s;
        // Turns a backslash followed by n into a line feed within the same block; the text can
        // just shrink, so w does not overtake r.
        for (char* r = s; *r; ++r) {
          if (r[0] == '\\' && r[1] == 'n') {
            *w++ = '\n';
            ++r;
          } else {
            *w++ = *r;
          }
        }
        *w = 0;
        memFree(&d->od_label);
        d->od_label = s;
        break;
      }
      case 'd': {
        char* s = roString();
        if (!s) return false;
        roNextChar();
        snprintf(d->od_format, sizeof d->od_format, "%s", s);
        memFree(&s);
        // An empty format hides the option. Otherwise the width is read from the digits after the
        // percent sign and an optional sign: %-20s gives 20 and %5.2f gives 5.
        if (!d->od_format[0]) d->od_flags |= ODF_HIDDEN;
        d->od_width = 0;
        if (char* p = strchr(d->od_format, '%')) {
          ++p;
          if (*p == '+' || *p == '-') ++p;
          int w = 0;
          while (*p >= '0' && *p <= '9') w = w * 10 + (*p++ - '0');
          d->od_width = static_cast<uint8_t>(w > 255 ? 255 : w);
        }
        break;
      }
      case '=':
        if (!roDefault(d)) return false;
        gotDefault = true;
        break;
      case '/':
        if (!roBranches(d)) return false;
        break;
      default: return roBad = true, false;
    }
  }
  // Without a default clause a single-choice option gets its first choice, and a several-choice
  // option starts with none marked. Other kinds that have a value are flagged ODF_NODEFAULT.
  if (!gotDefault && d->od_kind != OPK_NONE) {
    if (d->od_kind == OPK_CHOICE || (d->od_kind == OPK_CHOICES && d->od_max == 1)) {
      if (d->od_choiceCount) {
        d->od_choices[0].oc_value |= OPC_SELECTED;
        d->od_defaultSize = 1;
      }
    } else if (!opIsChoiceKind(d->od_kind)) {
      d->od_flags |= ODF_NODEFAULT;
    }
  }
  return true;
}

// ---- option-record files
int roRec2(int* v) {
  // Bytes 0x2C 0x01 give 300. If the data ends before the second byte the result is 0 and *v is
  // left as it was.
  int a = roRaw();
  if (a < 0) return 0;
  int b = roRaw();
  if (b < 0) return 0;
  *v = a | (b << 8);
  return 1;
}
void roSkip(long n) {
  while (n-- > 0 && roRaw() >= 0) {
  }
}
// Skips the rest of a group whose id and occurrence number have been read, up to its end mark. For
// a nested group the second number is an occurrence, not a length, so its records have to be
// walked as well.
void roGroupSkip(int depth) {
  for (;;) {
    int id;
    if (!roRec2(&id)) return;
    if (id == 0xFFFF) return;
    int v;
    if (!roRec2(&v)) return;
    if (id >= OP_GROUP_ID) {
      // Past 64 levels the source is run dry instead, which bounds the recursion on deeply nested
      // data.
      if (depth < 64) roGroupSkip(depth + 1);
      else roSkip(1L << 30);
    } else {
      roSkip(v);
    }
  }
}
int roReadBytes(uint8_t* dst, int n) {
  int k = 0;
  for (; k < n; ++k) {
    int c = roRaw();
    if (c < 0) break;
    dst[k] = static_cast<uint8_t>(c);
  }
  return k;
}

// Puts the n data bytes of a record into the item according to its kind, after roItemRead has set
// the size and the flags. Values supplied by the caller win, and the record is then skipped. False
// means that memory or an address could not be had.
bool roStoreData(OpItem* it, int n) {
  OpDesc* d = it->oi_desc;
  OpSheet* s = opS();
  // The helpers called below take no item argument, so the current item has to be set first.
  s->os_cur = it;
  if (opIsChoiceKind(d->od_kind)) {
    // An item may share its descriptor's choices. It needs its own copy before any mark changes,
    // or the defaults and other items of the same descriptor would change too.
    bool hadCopy = it->oi_choices && it->oi_choices != d->od_choices;
    if (!hadCopy) {
      auto* copy = static_cast<OpChoice*>(memAlloc(sizeof(OpChoice) * (d->od_choiceCount ? d->od_choiceCount : 1)));
      if (!copy) return roSkip(n), false;
      for (int k = 0; k < d->od_choiceCount; ++k) {
        copy[k] = d->od_choices[k];
        if ((it->oi_flags & OIF_CALLERVAL) || n != 0) copy[k].oc_value &= OPC_VALUE;
      }
      it->oi_choices = copy;
      if (it->oi_flags & OIF_CALLERVAL) opChoiceFromValues();
      else if (n == 0) it->oi_size = d->od_defaultSize;
    } else if (!(it->oi_flags & OIF_CALLERVAL) && n == 0) {
      opChoiceDefaults();
    }
    if (it->oi_flags & OIF_CALLERVAL) {
      roSkip(n);
    } else if (n) {
      for (int k = 0; k < d->od_choiceCount; ++k) it->oi_choices[k].oc_value &= OPC_VALUE;
      int sel = 0;
      // The record holds n / 2 values. Values without a matching choice do not count towards
      // od_max: with a limit of 2 and the record 4, 9, 2, where 9 is unknown, 4 and 2 are
      // selected. Values past the limit are still read, to keep the place in the data.
      for (int k = 0; k + 1 < n + 1 && k < n / 2; ++k) {
        int v;
        if (!roRec2(&v)) break;
        if (d->od_max != -1 && sel >= d->od_max) continue;
        for (int j = 0; j < d->od_choiceCount; ++j)
          if ((it->oi_choices[j].oc_value & OPC_VALUE) == (v & OPC_VALUE) &&
              !(it->oi_choices[j].oc_value & OPC_SELECTED)) {
            it->oi_choices[j].oc_value |= OPC_SELECTED;
            ++sel;
            break;
          }
      }
      roSkip(n & 1);
      it->oi_size = static_cast<uint8_t>(sel);
      // A record of which nothing matched falls back to the defaults.
      if (!sel) opChoiceDefaults();
    }
    opChoiceClamp();
    opChoiceCursor();
    return true;
  }
  if (it->oi_flags & OIF_CALLERVAL) return roSkip(n), true;
  int e = opKindElemSize(d);
  bool block = d->od_kind == OPK_STRING || opIsList(d);
  bool caller = (it->oi_flags & (OIF_CALLER | OIF_CALLERPTR)) != 0;
  uint8_t* dst;
  if (caller) {
    dst = opValueAddr(it);
    if (!dst) return roSkip(n), false;
  } else if (block) {
    memFreeRaw(&it->oi_value.p);
    it->oi_value.p = memAllocZero(it->oi_capacity ? it->oi_capacity : 1);
    if (!it->oi_value.p) return roSkip(n), false;
    dst = static_cast<uint8_t*>(it->oi_value.p);
  } else if (d->od_kind == OPK_DOUBLE) {
    memFreeRaw(&it->oi_value.p);
    it->oi_value.p = memAllocZero(8);
    if (!it->oi_value.p) return roSkip(n), false;
    dst = static_cast<uint8_t*>(it->oi_value.p);
  } else {
    it->oi_value.l = 0;
    dst = reinterpret_cast<uint8_t*>(&it->oi_value);
  }
  if (!block) {
    // A record shorter than the field fills just its first bytes; in the item's own storage the
    // rest is zero from above. Surplus bytes are skipped.
    int got = roReadBytes(dst, it->oi_size);
    roSkip(n - got);
    return true;
  }
  if (d->od_kind == OPK_STRING) {
    if (!opIsList(d)) {
      int got = roReadBytes(dst, it->oi_size);
      roSkip(n - got);
    } else {
      int kept = 0, strings = 0;
      while (kept < n && kept < it->oi_size) {
        int c = roRaw();
        if (c < 0) break;
        dst[kept++] = static_cast<uint8_t>(c);
        // Stops after od_max texts: with a limit of 2, the eight bytes of ab, c and de with their
        // zeros keep five, and three are skipped. A limit of -1 is not matched, so the size alone
        // ends the loop.
        if (c == 0 && ++strings == d->od_max && kept < n) break;
      }
      roSkip(n - kept);
      it->oi_size = static_cast<uint8_t>(kept);
    }
    // A stored text always ends with its zero byte.
    if (it->oi_size) dst[it->oi_size - 1] = 0;
    opListCount();
    return true;
  }
  // Whole elements are taken: 7 bytes of 2-byte values give 3, or 2 when od_max is 2, and the
  // remaining bytes are skipped.
  int k = n / e;
  if (d->od_max != -1 && k > d->od_max) k = d->od_max;
  if (k * e > it->oi_size) k = it->oi_size / e;
  int got = roReadBytes(dst, k * e);
  roSkip(n - got);
  opListCount();
  return true;
}

// Reads the record of one item (n data bytes; -1 for a group item).
bool roItemRead(OpItem* it, int n) {
  // Sizes the value from the record, asks the callback, and then stores the data. That order
  // matters: the callback's flags decide in roStoreData whether the value goes to the caller's
  // storage or the record is ignored.
  OpSheet* s = opS();
  s->os_cur = it;
  OpDesc* d = it->oi_desc;
  bool group = opIsGroup(it);
  if (!group) {
    int e = opKindElemSize(d);
    if (d->od_kind == OPK_STRING) {
      int keep = n < 1 ? 1 : n > 255 ? 255 : n;
      it->oi_size = it->oi_capacity = static_cast<uint8_t>(keep);
    } else if (opIsList(d)) {
      int k = n / e;
      int lim = 255 / e;
      // A record with one 2-byte element for a minimum of 3 still gets room for 6 bytes. The last
      // limit keeps the size within 8 bits.
      if (k < d->od_min) k = d->od_min;
      else if (d->od_max != -1 && k > d->od_max) k = d->od_max;
      if (k > lim) k = lim;
      it->oi_size = it->oi_capacity = static_cast<uint8_t>(k * e);
    } else if (!opIsChoiceKind(d->od_kind)) {
      it->oi_size = it->oi_capacity = static_cast<uint8_t>(n < e ? n : e);
    }
    if (d->od_kind == OPK_NONE) roSkip(n);
  }
  if (s->os_callback) it->oi_flags |= static_cast<uint16_t>(s->os_callback(it, OPR_INIT));
  // A failure reported by the callback ends the whole reading, since roApply passes it on and
  // roRead then releases the sheet.
  if (it->oi_flags & OIF_FAIL) return false;
  if (it->oi_flags & OIF_END) {
    // At the end of a group the callback can ask for one more occurrence. It is added if od_min
    // has been reached and neither od_max nor 255 has; the request is then cleared so that it is
    // not answered again.
    if ((it->oi_flags & OIF_ADDONE) && it->oi_occurrence >= d->od_min &&
        (d->od_max == -1 || it->oi_occurrence < d->od_max) && it->oi_occurrence < 255)
      if (!opGroupClone(it)) return false;
    it->oi_flags &= static_cast<uint16_t>(~OIF_ADDONE);
  }
  if (!group && d->od_kind != OPK_NONE && !roStoreData(it, n)) return false;
  s->os_cur = it;
  it->oi_rows = static_cast<uint8_t>(opItemRows());
  // Marks the item as filled. roApply passes over such items, which is how the first record for an
  // item wins over later ones.
  it->oi_flags |= OIF_INIT;
  return true;
}

// The first item with the id among the items of one level: from first up to
// (not including) stop, nested groups skipped whole.
OpItem* roFindAt(OpItem* first, OpItem* stop, int id) {
  for (OpItem* it = first; it && it != stop;) {
    // A group's start can match but its end cannot, although both descriptors carry the same id.
    if (it->oi_desc && it->oi_desc->od_id == id && !(it->oi_flags & OIF_END)) return it;
    it = (it->oi_flags & OIF_START) ? it->oi_partner->oi_next : it->oi_next;
  }
  return nullptr;
}

// Applies the records of one file. The stack holds the starts of the open groups, and an id is
// looked for just within the innermost open occurrence, so the same id elsewhere is not touched.
// Data that breaks off ends the reading without a failure; false comes from an item or a clone
// that failed.
bool roApply() {
  OpSheet* s = opS();
  OpItem* stack[OP_GROUP_DEPTH];
  int depth = 0;
  for (;;) {
    int id;
    if (!roRec2(&id)) break;
    if (id == 0xFFFF) {
      // An end mark with no group open is ignored.
      if (depth > 0) {
        OpItem* end = stack[--depth]->oi_partner;
        if (!(end->oi_flags & OIF_INIT) && !roItemRead(end, -1)) return false;
      }
      continue;
    }
    OpItem* found = depth ? roFindAt(stack[depth - 1]->oi_next, stack[depth - 1]->oi_partner, id)
                          : roFindAt(s->os_first, nullptr, id);
    if (id >= OP_GROUP_ID) {
      int occ;
      if (!roRec2(&occ)) break;
      OpDesc* od = found ? found->oi_desc : nullptr;
      // A group the sheet does not have, or an occurrence number it does not allow, is skipped
      // with all it contains, so its inner records cannot land on items outside it.
      if (!found || !(found->oi_flags & OIF_START) || (od->od_max == 1 && occ != 0) ||
          (od->od_max != -1 && occ > od->od_max) || depth >= OP_GROUP_DEPTH || occ > 255) {
        roGroupSkip(0);
        continue;
      }
      OpItem* st = found;
      // Occurrences of a group follow one another in the list, so the item after an occurrence's
      // end is the next one's start if it has the same descriptor.
      while (st->oi_occurrence != occ && st->oi_partner->oi_next && (st->oi_partner->oi_next->oi_flags & OIF_START) &&
             st->oi_partner->oi_next->oi_desc == od)
        st = st->oi_partner->oi_next;
      if (st->oi_occurrence != occ) {
        if (st->oi_partner->oi_occurrence >= 255) {
          roGroupSkip(0);
          continue;
        }
        // No occurrence has this number, so one is added after the last. opGroupClone returns the
        // new end item, whose partner is the start to open.
        OpItem* end = opGroupClone(st->oi_partner);
        if (!end) return false;
        st = end->oi_partner;
      }
      stack[depth++] = st;
      if (!(st->oi_flags & OIF_INIT) && !roItemRead(st, -1)) return false;
      continue;
    }
    int n;
    if (!roRec2(&n)) break;
    if (!found || (found->oi_flags & (OIF_INIT | OIF_START))) {
      roSkip(n);
      continue;
    }
    if (!roItemRead(found, n)) return false;
  }
  // Groups still open when the data ends are closed from the innermost outwards, as if their end
  // marks were there.
  while (depth > 0) {
    OpItem* end = stack[--depth]->oi_partner;
    if (!(end->oi_flags & OIF_INIT) && !roItemRead(end, -1)) return false;
  }
  return true;
}

OpSheet* roSheet;  // the reader's own sheet variable

// The common way out of roRead on failure. It can release a half-built sheet because each
// descriptor and item is linked in as soon as it exists.
OpSheet* roFail(OpSheet* sheet) {
  memFree(&roScratch);
  // Values the read callback gave to items are freed through it.
  roSheetFree(sheet, sheet ? sheet->os_callback : nullptr);
  return nullptr;
}

// Builds a sheet in stages: the title, the options and groups, the branch targets, then the record
// files in turn, and last a pass over the items with drawing off. Each source is either a file or
// a memory block. The work goes through shared variables, and opCurSheet and opMaster are
// replaced, so two reads must not overlap.
OpSheet* roRead(FileRec* df, const void* dm, long dl, FileRec* f1, const void* m1, long l1, FileRec* f2,
                const void* m2, long l2, OpCallback callback) {
  auto* sheet = static_cast<OpSheet*>(memAllocZero(sizeof(OpSheet)));
  if (!sheet) return nullptr;
  sheet->os_callback = callback;
  opMaster = nullptr;
  roSheet = sheet;
  opCurSheet = &roSheet;
  roScratchCap = 256;
  roScratch = static_cast<char*>(memAlloc(roScratchCap));
  if (!roBuf) roBuf = static_cast<uint8_t*>(memAlloc(RO_BUF));
  if (!roScratch || !roBuf) return roFail(sheet);
  roSource(df, dm, dl);
  roFailed = roBad = roEnd = false;
  cc = -1;
  roNextChar();
  sheet->os_title = roString();
  if (!sheet->os_title) return roFail(roSheet);
  roNextChar();
  // The sheet lies one cell inside the layout's edges: first row 0 and last row 24 give 1 and 23.
  sheet->os_top = static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1);
  sheet->os_bottom = static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1);
  sheet->os_left = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1);
  sheet->os_right = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1);
  sheet->os_indent = 4;
  roSkipSep();
  sheet->os_depth = -1;
  OpItem* cur = nullptr;
  OpDesc* lastDesc = nullptr;
  OpItem* gstack[OP_GROUP_DEPTH];
  int depth = 0;
  while (!roEnd) {
    int id;
    if (roDigit(cc)) {
      id = roInt(0, kU16Hi);
      if (id >= OP_GROUP_ID) roSkipSep();
    } else if (cc == '}' && depth > 0) {
      // A closing brace may stand without a number and then takes the id of the innermost open
      // group. If a number is written before it, it must be that same id.
      id = gstack[depth - 1]->oi_desc->od_id;
    } else {
      return roFail(roSheet);
    }
    if (roBad || id < 0 || id > 0xFFFF) return roFail(roSheet);
    auto* d = static_cast<OpDesc*>(memAllocZero(sizeof(OpDesc)));
    if (!d) return roFail(roSheet);
    d->od_id = static_cast<uint16_t>(id);
    // Linked into the list before anything else can fail, so that roFail releases it.
    d->od_prev = lastDesc;
    d->od_lastBranch = -1;
    if (lastDesc) lastDesc->od_next = d;
    else roSheet->os_descs = d;
    lastDesc = d;
    if (id >= OP_GROUP_ID && cc == '}') {
      if (depth == 0) return roFail(roSheet);
      OpItem* st = gstack[--depth];
      OpDesc* open = st->oi_desc;
      if (open->od_id != id) return roFail(roSheet);
      open->od_partner = d;
      d->od_partner = open;
      d->od_flags = static_cast<uint16_t>((open->od_flags & ~ODF_OPEN) | ODF_CLOSE);
      d->od_kind = open->od_kind;
      d->od_max = open->od_max;
      d->od_min = open->od_min;
      // The end item was made together with the start. With cur on it, the items that follow are
      // inserted behind the group.
      cur = st->oi_partner;
      cur->oi_desc = d;
      // The minimum occurrences are made here, because the group's contents are complete only at
      // its closing brace.
      while (open->od_max != 1 && cur->oi_occurrence < open->od_min && cur->oi_occurrence < 255) {
        OpItem* end = opGroupClone(cur);
        if (!end) return roFail(roSheet);
        cur = end;
      }
      roNextChar();
      roSkipSep();
    } else if (id >= OP_GROUP_ID) {
      d->od_flags = cc == 'v' ? 0x0012 : 0x0011;
      roRange(&d->od_min, &d->od_max, 1);
      while (!roEnd && cc != '{') roNextChar();
      if (cc != '{') return roFail(roSheet);
      roNextChar();
      roSkipSep();
      if (depth >= OP_GROUP_DEPTH) return roFail(roSheet);
      OpItem* st = opGroupPair(cur, d);
      if (!st) return roFail(roSheet);
      if (!roSheet->os_first) roSheet->os_first = st;
      gstack[depth++] = st;
      // Inner items are inserted after the start and so come to lie between it and the end item.
      cur = st;
    } else {
      int branches = roInt(kI16Lo, kI16Hi);
      if (branches < 0 || branches > 255 || roBad) return roFail(roSheet);
      if (branches) {
        d->od_branches = static_cast<OpBranch*>(memAllocZero(sizeof(OpBranch) * branches));
        if (!d->od_branches) return roFail(roSheet);
      }
      d->od_lastBranch = static_cast<int16_t>(branches - 1);
      // Some readers report a fault through roBad alone and still return a value, so both are
      // tested.
      if (!roValueOption(d) || roBad) return roFail(roSheet);
      OpItem* it = opNodeInsert(cur, id);
      if (!it) return roFail(roSheet);
      it->oi_desc = d;
      if (!roSheet->os_first) roSheet->os_first = it;
      if ((d->od_flags & ODF_MASTER) && opIsChoiceKind(d->od_kind)) opMaster = it;
      cur = it;
    }
  }
  // A read error looks like the end of the text to the parser; roFailed tells the two apart.
  if (depth > 0 || roBad || roFailed) return roFail(roSheet);
  // Resolve branch targets with the nesting of the descriptors.
  OpDesc* open[OP_GROUP_DEPTH + 1];
  int od = 0;
  for (OpDesc* d = roSheet->os_descs; d; d = d->od_next) {
    if (d->od_flags & ODF_OPEN) {
      if (od < OP_GROUP_DEPTH) open[od++] = d;
      continue;
    }
    if (d->od_flags & ODF_CLOSE) {
      if (od) --od;
      continue;
    }
    for (int i = 0; i <= d->od_lastBranch; ++i) {
      OpBranch* b = &d->od_branches[i];
      b->ob_target = nullptr;
      // Target 0 leads to the end of the innermost enclosing group, or to null outside any group.
      if (b->ob_targetId == 0) {
        b->ob_target = od ? open[od - 1]->od_partner : nullptr;
      } else {
        // The search starts behind the option, so branches lead forward; an id that is not found
        // there leaves the target null.
        for (OpDesc* t = d->od_next; t; t = t->od_next)
          if (t->od_id == b->ob_targetId && !(t->od_flags & ODF_CLOSE)) {
            b->ob_target = t;
            break;
          }
      }
    }
  }
  for (int f = 0; f < 2; ++f) {
    FileRec* rf = f ? f2 : f1;
    const void* rm = f ? m2 : m1;
    long rl = f ? l2 : l1;
    if (!rf && !rm) continue;
    roSource(rf, rm, rl);
    roFailed = false;
    if (!roApply()) return roFail(roSheet);
  }
  opSheetReset(&roSheet);
  roSheet->os_drawOn = 0;
  while (opItemNext()) {
  }
  roSheet->os_drawOn = 1;
  memFree(&roScratch);
  return roSheet;
}

}  // namespace

// Reads a sheet from open files. Without a description the result is null, while either record
// file may be null and is then left out. The files are not closed here.
OpSheet* roSheetRead(FileRec* desc, FileRec* rec1, FileRec* rec2, OpCallback callback) {
  if (!desc) return nullptr;
  return roRead(desc, nullptr, 0, rec1, nullptr, 0, rec2, nullptr, 0, callback);
}

// Does the same from memory blocks. All bytes pass through roBuf and texts are copied, so the
// sheet holds no pointer into the blocks afterwards.
OpSheet* roSheetReadMem(const void* desc, long descLen, const void* rec1, long len1, const void* rec2, long len2,
                        OpCallback callback) {
  if (!desc) return nullptr;
  return roRead(nullptr, desc, descLen, nullptr, rec1, len1, nullptr, rec2, len2, callback);
}

// Releases a sheet, complete or half-built, with its items and descriptors. The sheet is made
// current through a local variable while its items are freed, with the given callback in place.
// Afterwards the previous setting returns, or null if this sheet was the current one, so that
// opCurSheet does not lead to released memory.
void roSheetFree(OpSheet* sheet, OpCallback callback) {
  if (!sheet) return;
  OpSheet** saved = opCurSheet;
  bool wasCurrent = saved && *saved == sheet;
  OpSheet* var = sheet;
  sheet->os_callback = callback;
  opCurSheet = &var;
  for (OpItem* it = sheet->os_first; it;) {
    OpItem* nx = it->oi_next;
    opNodeFree(it);
    it = nx;
  }
  for (OpDesc* d = sheet->os_descs; d;) {
    OpDesc* nx = d->od_next;
    memFree(&d->od_label);
    // For choices od_default holds the text that the choices point into, so both blocks go. Group
    // descriptors are left out: a closing one copies its kind from the opening one and holds no
    // value.
    if (opIsChoiceKind(d->od_kind) && !(d->od_flags & (ODF_OPEN | ODF_CLOSE))) {
      memFree(&d->od_choices);
      memFreeRaw(&d->od_default.p);
    } else if (!(d->od_flags & (ODF_OPEN | ODF_CLOSE)) &&
               (d->od_kind == OPK_STRING || d->od_kind == OPK_DOUBLE || opIsList(d))) {
      memFreeRaw(&d->od_default.p);
    }
    // Done while the kind and the branch array still exist, as both are needed to find the texts.
    roBranchesClear(d);
    memFree(&d->od_branches);
    memFree(&d);
    d = nx;
  }
  memFree(&sheet->os_title);
  if (wasCurrent) opMaster = nullptr;
  memFree(&sheet);
  opCurSheet = wasCurrent ? nullptr : saved;
}
