// Reference texts and the reference registers: the R/C parser (absolute marks
// in brackets, ranges with ":"), sheet prefixes, range-name lookup and
// resolution, the command's range parameter and the tokenizer hook. Numbers are
// read with a bound, so an over-long number is out of range and never wraps; a
// chain of names that leads back to itself, or text references nested more than
// ten deep, do not resolve.
#include "ss/core/ref.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/chartab.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "platform/scr.h"
#include "ss/core/names.h"
#include "ss/core/sheet.h"
#include "ss/core/token.h"
#include "supervisor/keys/msgshow.h"

int16_t ssRefRow1, ssRefRow2, ssRefCol1, ssRefCol2;
SheetRec* ssRefSheet;
int16_t ssRangeRow1, ssRangeRow2, ssRangeCol1, ssRangeCol2;
SheetRec* ssRangeSheet;
int16_t ssAnchorRow, ssAnchorCol;
int16_t ssKeepMarks;
int16_t ssNameMatch;
int16_t ssNameDefining;
char ssRowLetter = 'R', ssColLetter = 'C';
char ssCellFormat[16] = "R%dC%d";
char ssCellFormatAbs[24] = "R[%d]C[%d]";

namespace {

enum : int {
  REF_PART_MAX = 26,     // characters of a sheet or name part
  REF_NUMBER_CAP = 100000,
  REF_TEXT_DEPTH = 10,   // text references followed within one resolution
  REF_CLASS_MASK = 0x1606,
  MSG_BAD_RANGE = 2005,
  MSG_LETTERS = 32815,
  CE_TOO_DEEP = 17,
};

const char* refCur;     // the text cursor of the parser
int refFromName;        // the last successful ssRangeParse read a range name

bool refIsDigit(unsigned char c) { return langIsDigit(c); }

int refDigitValue(unsigned char c) {
  if (chrDigitValue) return chrDigitValue[c];
  return c - '0';
}

// A run of digits at the cursor; values past the sheet's limits stay past them.
int refNumber() {
  int v = 0;
  while (*refCur && refIsDigit(static_cast<unsigned char>(*refCur))) {
    if (v < REF_NUMBER_CAP) v = v * 10 + refDigitValue(static_cast<unsigned char>(*refCur));
    ++refCur;
  }
  return v;
}

// A signed number right after an opening bracket ([-3], [+2]): an offset
// from def, relative like a plain number; the bracket must close after it.
// 1 when one was read (into *value), 0 when none stands there, -1 when the
// text is invalid.
int refOffset(int def, int* value) {
  char sign = *refCur;
  if ((sign != '-' && sign != '+') || !refIsDigit(static_cast<unsigned char>(refCur[1]))) return 0;
  ++refCur;
  int n = refNumber();
  if (*refCur != ']') return -1;
  *value = sign == '-' ? def - n : def + n;
  return 1;
}

// One end of an axis at the cursor: a signed offset right after an opening
// bracket (it drops the mark), a run of digits, or nothing (the value
// stays). 0 when the text is invalid.
int refAxisEnd(int def, bool afterBracket, int* value, bool* mark) {
  int offset = afterBracket ? refOffset(def, value) : 0;
  if (offset < 0) return 0;
  if (offset)
    *mark = false;
  else if (refIsDigit(static_cast<unsigned char>(*refCur)))
    *value = refNumber();
  return 1;
}

// One axis at the cursor (on its letter): n, [n], n:m, [n]:m, n:[m], [n]:[m]
// or [n:m], a missing number meaning def; a signed number in brackets is an
// offset from def and carries no mark. The pair goes to out1 <= out2.
int refAxis(int def, int max, int16_t* out1, int16_t* out2) {
  ++refCur;
  bool open = false;
  if (*refCur == '[') {
    ++refCur;
    open = true;
  }
  bool mark1 = open;
  int first = def;
  if (!refAxisEnd(def, open, &first, &mark1)) return 0;
  int second = first;
  bool mark2 = mark1;
  if (*refCur == ']') {
    ++refCur;
    if (!open) return 0;
    open = false;
  }
  if (*refCur == ':') {
    ++refCur;
    second = def;
    mark2 = open;
  }
  bool openedSecond = false;
  if (*refCur == '[') {
    ++refCur;
    if (open) return 0;
    open = true;
    mark2 = true;
    openedSecond = true;
  }
  if (!refAxisEnd(def, openedSecond, &second, &mark2)) return 0;
  if (*refCur == ']') {
    ++refCur;
    if (!open) return 0;
  } else if (open) {
    return 0;
  }
  if (!ssKeepMarks) mark1 = mark2 = false;
  if (first < 1 || first > max || second < 1 || second > max) return 0;
  if (first > second) {
    std::swap(first, second);
    std::swap(mark1, mark2);
  }
  *out1 = static_cast<int16_t>(first | (mark1 ? 0x8000 : 0));
  *out2 = static_cast<int16_t>(second | (mark2 ? 0x8000 : 0));
  return 1;
}

bool refLetter(char c, char letter) {
  return c && langUpper(static_cast<unsigned char>(c)) == static_cast<unsigned char>(letter);
}

// Copies the text from the cursor up to a "." or the end. 0 when the part is
// longer than REF_PART_MAX characters: such a part names nothing.
int refCopyPart(char* buf) {
  int n = 0, fits = 1;
  while (*refCur && *refCur != '.') {
    if (n < REF_PART_MAX)
      buf[n++] = *refCur;
    else
      fits = 0;
    ++refCur;
  }
  buf[n] = 0;
  return fits;
}

bool refSameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = langUpper(static_cast<unsigned char>(*a)), y = langUpper(static_cast<unsigned char>(*b));
    if (x != y) return false;
    if (!x) return true;
  }
}

int refNameFind(const char* name, SheetRec* sheet, int depth);

// Steps over the layout marks the compiler writes between tokens.
const uint8_t* refSkipLayout(const uint8_t* p, const uint8_t* end) {
  while (p < end) {
    if (*p == 189 || *p == 190)
      ++p;
    else if ((*p == 187 || *p == 188) && end - p >= 2)
      p += 2;
    else
      break;
  }
  return p;
}

// A definition that goes on after its reference is an expression, no range.
bool refEnds(const uint8_t* p, const uint8_t* end) {
  p = refSkipLayout(p, end);
  return p < end && *p == 0;
}

// Resolves name entry index of sheet into the registers: a definition that is
// one reference (a cell, a range, another sheet's, another name, a text
// reference to another sheet's name) and nothing more.
int refResolve(SheetRec* sheet, int index, int depth) {
  ssRefSheet = sheet;
  const uint8_t* e = ssNameEntry(sheet, index);
  if (!e) return 0;
  int hops = 0;
  int n = ssNameCodeLength(e);
  const uint8_t* p = ssNameCode(e);
  const uint8_t* end = p + (n > 0 ? n : 0);
  for (;;) {
    p = refSkipLayout(p, end);
    if (p >= end) return 0;
    int op = *p++;
    switch (op) {
      case SS_OP_CELL: case SS_OP_CELL_COLABS: case SS_OP_CELL_ROWABS: case SS_OP_CELL_ABS:
        if (end - p < 3 || !refEnds(p + 3, end)) return 0;
        ssRefRow1 = ssRefRow2 = static_cast<int16_t>(ssCellOpRow(p));
        ssRefCol1 = ssRefCol2 = static_cast<int16_t>(ssCellOpCol(p));
        return 1;
      case SS_OP_RANGE:
        if (end - p < 8 || !refEnds(p + 8, end)) return 0;
        ssRefRow1 = static_cast<int16_t>((p[0] | p[1] << 8) & SS_REF_NUM);
        ssRefRow2 = static_cast<int16_t>((p[2] | p[3] << 8) & SS_REF_NUM);
        ssRefCol1 = static_cast<int16_t>((p[4] | p[5] << 8) & SS_REF_NUM);
        ssRefCol2 = static_cast<int16_t>((p[6] | p[7] << 8) & SS_REF_NUM);
        return 1;
      case SS_OP_SHEET: {
        const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!z) return 0;
        SheetRec* s = nullptr;
        if (!ssSheetFind(reinterpret_cast<const char*>(p), &s)) return 0;
        ssRefSheet = s;
        p = z + 1;
        break;
      }
      case SS_OP_NAME: {
        if (end - p < 2) return 0;
        int idx = p[0] | p[1] << 8;
        p += 2;
        if (p < end && *p == 0xFF) ++p;
        if (!refEnds(p, end)) return 0;
        if (++hops > sheet->nameCount) return 0;  // the chain came back to a name on it
        e = ssNameEntry(sheet, idx);
        if (!e) return 0;
        n = ssNameCodeLength(e);
        p = ssNameCode(e);
        end = p + (n > 0 ? n : 0);
        break;
      }
      case SS_OP_TEXTREF: {
        const uint8_t* z = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
        if (!z || !refEnds(z + 1, end)) return 0;
        if (depth >= REF_TEXT_DEPTH) {
          if (calcStack) calcSetError(CE_TOO_DEEP);
          return 0;
        }
        const char* t = reinterpret_cast<const char*>(p);
        if (*t == '!') ++t;
        const char* dot = std::strchr(t, '.');
        if (!dot || dot - t > REF_PART_MAX || std::strlen(dot + 1) > REF_PART_MAX) return 0;
        char part[REF_PART_MAX + 1];
        std::memcpy(part, t, static_cast<size_t>(dot - t));
        part[dot - t] = 0;
        SheetRec* s = nullptr;
        if (!ssSheetFind(part, &s)) return 0;
        return refNameFind(dot + 1, s, depth + 1) ? 1 : 0;
      }
      default:
        return 0;
    }
  }
}

int refNameFind(const char* name, SheetRec* sheet, int depth) {
  if (sheet && name && *name) {
    for (int i = sheet->nameCount; i >= 1; --i) {
      const uint8_t* e = ssNameEntry(sheet, i);
      if (!e || !refSameName(ssNameText(e), name)) continue;
      if (refResolve(sheet, i, depth)) {
        ssNameMatch = static_cast<int16_t>(i);
        return i;
      }
      break;
    }
  }
  ssNameMatch = 0;
  return 0;
}

bool refSingleCell() {
  return (ssRefRow1 & SS_REF_NUM) == (ssRefRow2 & SS_REF_NUM) && (ssRefCol1 & SS_REF_NUM) == (ssRefCol2 & SS_REF_NUM);
}

}  // namespace

bool ssIsRefChar(unsigned char c) {
  if (chrClassTable) return (chrClassTable[c] & REF_CLASS_MASK) != 0;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c && std::strchr(".:[]_#", c));
}

void ssRefLettersLoad() {
  const char* t = msgGetText(MSG_LETTERS, nullptr);
  char r = 'R', c = 'C';
  if (t && t[0] && t[1] && t[0] != '%' && t[1] != '%') {
    r = static_cast<char>(langUpper(static_cast<unsigned char>(t[0])));
    c = static_cast<char>(langUpper(static_cast<unsigned char>(t[1])));
  }
  ssRowLetter = r;
  ssColLetter = c;
  std::snprintf(ssCellFormat, sizeof ssCellFormat, "%c%%d%c%%d", r, c);
  std::snprintf(ssCellFormatAbs, sizeof ssCellFormatAbs, "%c[%%d]%c[%%d]", r, c);
}

void ssRangeAll(SheetRec* sheet) {
  ssRangeSheet = sheet;
  ssRangeRow1 = 1;
  ssRangeRow2 = SS_ROWS;
  ssRangeCol1 = 1;
  ssRangeCol2 = SS_COLS;
}

namespace {

// The text as one R/C reference in the one-letter-pair form: an optional row
// part and an optional column part, each with its axis.
int refParsePair(const char* text) {
  refCur = text;
  bool any = false;
  if (refLetter(*refCur, ssRowLetter)) {
    if (!refAxis(ssCurRow, SS_ROWS, &ssRefRow1, &ssRefRow2)) return 0;
    any = true;
  } else {
    ssRefRow1 = ssRefRow2 = ssCurRow;
  }
  if (refLetter(*refCur, ssColLetter)) {
    if (!refAxis(ssCurCol, SS_COLS, &ssRefCol1, &ssRefCol2)) return 0;
    any = true;
  } else {
    ssRefCol1 = ssRefCol2 = ssCurCol;
  }
  return any && !*refCur;
}

// The two-corner form: two R/C references, each one cell, joined by ":"
// (R1C1:R3C2, R[-3]C:R[-1]C), meaning the rectangle between the corners.
// Every ":" outside brackets that is followed by a row or column letter is
// tried as the joint.
int refParseCorners(const char* text) {
  enum : size_t { CORNERS_MAX = 128 };
  size_t n = std::strlen(text);
  if (n >= CORNERS_MAX) return 0;
  int depth = 0;
  for (size_t i = 0; i < n; ++i) {
    char ch = text[i];
    if (ch == '[') ++depth;
    if (ch == ']') --depth;
    if (ch != ':' || depth != 0 || i == 0) continue;
    if (!refLetter(text[i + 1], ssRowLetter) && !refLetter(text[i + 1], ssColLetter)) continue;
    char left[CORNERS_MAX];
    std::memcpy(left, text, i);
    left[i] = 0;
    if (!refParsePair(left) || !refSingleCell()) continue;
    int16_t row1 = ssRefRow1, col1 = ssRefCol1;
    if (!refParsePair(text + i + 1) || !refSingleCell()) continue;
    int16_t row2 = ssRefRow1, col2 = ssRefCol1;
    // Each pair ordered by number, each number keeping its own mark.
    if ((row1 & SS_REF_NUM) > (row2 & SS_REF_NUM)) std::swap(row1, row2);
    if ((col1 & SS_REF_NUM) > (col2 & SS_REF_NUM)) std::swap(col1, col2);
    ssRefRow1 = row1;
    ssRefRow2 = row2;
    ssRefCol1 = col1;
    ssRefCol2 = col2;
    return 1;
  }
  return 0;
}

}  // namespace

int ssRefParseRC(const char* text) {
  if (refParsePair(text)) return 1;
  return refParseCorners(text);
}

int ssRangeParse(const char* text) {
  refFromName = 0;
  ssRefSheet = ssCurSheet;
  if (!text) return 0;
  if (ssRefParseRC(text)) return 1;
  refCur = text;
  char part[REF_PART_MAX + 1];
  int fits = refCopyPart(part);
  if (!*refCur) {
    if (!fits || !ssNameFind(part, ssCurSheet)) return 0;
    refFromName = 1;
    return 1;
  }
  ++refCur;
  SheetRec* s = nullptr;
  if (!fits || !*refCur || !ssSheetFind(part, &s)) return 0;
  ssRefSheet = s;
  // An R/C reference after the prefix is read whole: the two-corner form can
  // be longer than a name part may be.
  const char* after = refCur;
  if (!std::strchr(after, '.') && ssRefParseRC(after)) return 1;
  refCur = after;
  char rest[REF_PART_MAX + 1];
  if (!refCopyPart(rest) || *refCur) return 0;  // a second "." or an over-long part
  if (!ssNameFind(rest, s)) return 0;
  refFromName = 1;
  return 1;
}

int ssRangeParseCurrent(const char* text) {
  int r = ssRangeParse(text);
  ssRangeRow1 = ssRefRow1;
  ssRangeRow2 = ssRefRow2;
  ssRangeCol1 = ssRefCol1;
  ssRangeCol2 = ssRefCol2;
  ssRangeSheet = ssRefSheet;
  return r;
}

int ssParamRange(int kind) {
  switch (kind) {
    case 0:
      if (!ssRangeParseCurrent(prmString())) {
        ssCoreCalls.error(MSG_BAD_RANGE);
        return 0;
      }
      return 1;
    case 1:
    case 2: {
      prmInt();
      int n = prmInteger;
      if (n < 1) {
        ssCoreCalls.badCommand();
        return 0;
      }
      if (kind == 1) {
        int last = ssCurCol + n - 1;
        ssRangeCol1 = ssCurCol;
        ssRangeCol2 = static_cast<int16_t>(last > SS_COLS ? SS_COLS : last);
      } else {
        int last = ssCurRow + n - 1;
        ssRangeRow1 = ssCurRow;
        ssRangeRow2 = static_cast<int16_t>(last > SS_ROWS ? SS_ROWS : last);
      }
      return 1;
    }
    default:
      return 1;
  }
}

int ssSheetFind(const char* name, SheetRec** out) {
  for (SheetRec* s = ssSheetList; s; s = s->next) {
    if (refSameName(s->name, name)) {
      if (out) *out = s;
      return 1;
    }
  }
  return 0;
}

int ssNameFind(const char* name, SheetRec* sheet) { return refNameFind(name, sheet, 0); }

int ssNameResolve(SheetRec* sheet, int index) { return refResolve(sheet, index, 0); }

void ssPointedRange() {
  ssRefRow1 = ssAnchorRow < ssCurRow ? ssAnchorRow : ssCurRow;
  ssRefRow2 = ssAnchorRow < ssCurRow ? ssCurRow : ssAnchorRow;
  ssRefCol1 = ssAnchorCol < ssCurCol ? ssAnchorCol : ssCurCol;
  ssRefCol2 = ssAnchorCol < ssCurCol ? ssCurCol : ssAnchorCol;
}

int ssLastUsedRow(const SheetRec* sheet) {
  for (int b = sheet->lastBlock < SS_BLOCKS ? sheet->lastBlock : SS_BLOCKS - 1; b >= 0; --b) {
    const RowBlock* block = sheet->blocks[b];
    if (!block) continue;
    for (int i = SS_BLOCK_ROWS - 1; i >= 0; --i) {
      const RowRec* r = (*block)[i];
      if (r && r->last != 0) return b * SS_BLOCK_ROWS + i;
    }
  }
  return 1;
}

void ssStatusField(const char* text, int column, int width, int attr) {
  // While the command menu is up, the row shows the highlighted word's
  // description: the fields wait for the menu to go.
  if (!uiUp.descLineOn() || uiUp.commandLineActive()) return;
  char buf[300];
  if (width < 0) width = 0;
  if (width > 256) width = 256;
  std::snprintf(buf, sizeof buf, "%-*.*s", width, width, text ? text : "");
  scrPutString(buf, attr < 0 ? uiColour(ROLE_BACKGROUND) : attr, uiDescRow(), column);
}

size_t ssRefWordLength(const char* p) {
  size_t n = 0;
  // A sign right after an opening bracket belongs to the word: R[-3]C.
  while (p[n] && (ssIsRefChar(static_cast<unsigned char>(p[n])) ||
                  (n > 0 && p[n - 1] == '[' && (p[n] == '-' || p[n] == '+'))))
    ++n;
  return n;
}

int ssTokenHook() {
  const char* p = tokAt;
  if (!p) return 0;
  const size_t n = ssRefWordLength(p);
  if (n == 0 || n > TOK_TEXT_MAX) return 0;
  char word[TOK_TEXT_MAX + 1];
  std::memcpy(word, p, n);
  word[n] = 0;
  if (ssNameFind(word, ssCurSheet)) {
    tokType = SS_OP_NAME;
    tokRefNumber = ssNameMatch;
    std::memcpy(tokText, word, n + 1);
    tokPos = p + n;
    return 1;
  }
  if (ssRangeParse(word)) {
    bool other = ssRefSheet != ssCurSheet;
    if (langUp.compiling() || (other && refFromName)) {
      tokType = SS_OP_TEXTREF;
      std::memcpy(tokText, word, n + 1);
    } else {
      tokText[0] = 0;
      if (other) {
        const char* dot = std::strchr(word, '.');
        size_t k = dot ? static_cast<size_t>(dot - word) : 0;
        std::memcpy(tokText, word, k);
        tokText[k] = 0;
      }
      tokRefRow1 = static_cast<uint16_t>(ssRefRow1);
      tokRefRow2 = static_cast<uint16_t>(ssRefRow2);
      tokRefCol1 = static_cast<uint16_t>(ssRefCol1);
      tokRefCol2 = static_cast<uint16_t>(ssRefCol2);
      if (refSingleCell())
        tokType = SS_OP_CELL + ((ssRefRow1 & SS_REF_ABS) ? 2 : 0) + ((ssRefCol1 & SS_REF_ABS) ? 1 : 0);
      else
        tokType = SS_OP_RANGE;
    }
    tokPos = p + n;
    if ((cmdParamHint == 31 || cmdParamHint == 33) && *tokPos == '\'') ++tokPos;
    return 1;
  }
  if (ssNameDefining) {
    tokType = 0;
    std::memcpy(tokText, word, n + 1);
    tokPos = p + n;
    return 1;
  }
  return 0;
}

void ssTokenHookInstall() {
  tokHook = ssTokenHook;
  tokHookMode = 3;
}
