// The tokenizer of expression text: numbers, texts, operators, function and
// constant names from the name tables, procedure calls, variables, and what
// the active module's hook recognises. A token that cannot be read leaves
// tokPos at tokStart, so the caller can report where the text went wrong.
#include <cstring>

#include "core/bytes.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

int tokType;
int tokLitKind;
char tokText[TOK_TEXT_MAX + 64];
int tokCodeLen;
int tokBlanks, tokBreaks;
const char* tokStart;
const char* tokAt;
const char* tokPos;
int tokIsFunc, tokFuncFlags, tokMinArgs, tokMaxArgs, tokAtSign;
int tokTarget;
int tokHookMode;
int tokRefRow1, tokRefRow2, tokRefCol1, tokRefCol2, tokRefNumber;

static int tokHookStub() { return 0; }
int (*tokHook)() = tokHookStub;

void tokHookReset() {
  tokHook = tokHookStub;
  tokHookMode = 0;
}

// Functions only some modules offer: plain codes and extended codes per module
// (1 spreadsheet, 2 word processor, 3 database), each list ascending.
struct TokModuleFuncs {
  const uint8_t* plain;
  size_t plainCount;
  const uint8_t* ext;
  size_t extCount;
};
static const uint8_t tokSsPlain[] = {165, 170, 171, 172, 173, 183, 184, 201, 207, 221, 222, 223, 225, 226, 227};
static const uint8_t tokSsExt[] = {45, 46, 54, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 124, 125, 126, 127, 128};
static const uint8_t tokWpExt[] = {49, 50, 51, 98, 114};
static const uint8_t tokDbPlain[] = {174, 175, 176, 177, 178, 182};
static const uint8_t tokDbExt[] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                                   30, 31, 32, 47, 48, 66, 67, 69, 78, 80, 123, 135, 221};
static const TokModuleFuncs tokModuleFuncs[4] = {
  {nullptr, 0, nullptr, 0},
  {tokSsPlain, sizeof tokSsPlain, tokSsExt, sizeof tokSsExt},
  {nullptr, 0, tokWpExt, sizeof tokWpExt},
  {tokDbPlain, sizeof tokDbPlain, tokDbExt, sizeof tokDbExt},
};

static int tokInList(const uint8_t* list, size_t n, int code) {
  for (size_t i = 0; i < n; ++i)
    if (list[i] == code) return 1;
  return 0;
}

// The current token's function is available in the active module.
int tokModuleHasFunc() {
  int m = langUp.activeModule();
  if (m < 1 || m > 3) return 0;
  const TokModuleFuncs& f = tokModuleFuncs[m];
  if (tokType == OP_EXT) return tokInList(f.ext, f.extCount, tokLitKind);
  return tokInList(f.plain, f.plainCount, tokType);
}

static void tokFail() { tokPos = tokStart; }

// Reads a number at p with the configured separator; the text is copied so a
// constant text is never written.
static const char* tokNumber(const char* p) {
  char buf[400];
  size_t n = 0;
  while (p[n] && n < sizeof buf - 1) {
    char c = p[n];
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == 'e' || c == 'E' || c == '+' || c == '-')) break;
    buf[n] = c;
    ++n;
  }
  buf[n] = 0;
  calcArgs[1] = mathParseNumber(buf);
  tokType = OP_NUM;
  return p + (mathParseEnd - buf);
}

// Operator characters and their token types; the first four may be doubled
// ("<=", "!!", "==", ">=") with the second characters in the same order.
static const char tokOpChars[] = "<!=>|&+-*/^()',.";
static const uint8_t tokOpTypes[] = {9, 5, 3, 7, 12, 13, 14, 15, 16, 17, 19, 192, 193, 0, 198, 18};
static const char tokOpSecond[] = "=!==";
static const uint8_t tokOpDouble[] = {10, 6, 4, 8};

static int tokName(const char* p);

int tokNext() {
  tokType = 0;
  tokLitKind = 0;
  tokText[0] = 0;
  tokCodeLen = 0;
  tokBlanks = tokBreaks = 0;
  tokIsFunc = tokFuncFlags = tokMinArgs = tokMaxArgs = tokAtSign = 0;
  tokTarget = 0;
  tokStart = tokPos;
  const char* p = tokPos;
  for (;; ++p) {
    if (*p == ' ' || *p == '\t') {
      ++tokBlanks;
    } else if (*p == '~') {
      ++tokBreaks;
      tokBlanks = 0;
    } else {
      break;
    }
  }
  tokAt = p;
  tokPos = p;
  if (!*p) return 1;
  if (tokHookMode == 1 && tokHook()) return 1;
  unsigned char c = static_cast<unsigned char>(*p);
  if (langIsDigit(c) || (c == static_cast<unsigned char>(mathDecimalSep) && langIsDigit(static_cast<unsigned char>(p[1])))) {
    if (c == '0' && (p[1] == 'x' || p[1] == 'X')) {
      double v = 0;
      p += 2;
      while (langIsHex(static_cast<unsigned char>(*p))) {
        unsigned char h = static_cast<unsigned char>(*p);
        int d = (h >= '0' && h <= '9') ? h - '0' : (langLower(h) - 'a' + 10);
        v = v * 16 + d;
        ++p;
      }
      calcArgs[1] = v;
      tokType = OP_NUM;
      tokLitKind = '$';
      tokPos = p;
      return 1;
    }
    tokPos = tokNumber(p);
    return 1;
  }
  if (c == '{') {
    const char* close = std::strchr(p + 1, '}');
    size_t n = close ? static_cast<size_t>(close - p - 1) : 0;
    if (!close || n == 0 || n > 63) {
      tokFail();
      return 0;
    }
    char name[64];
    std::memcpy(name, p + 1, n);
    name[n] = 0;
    int code = langUp.keyNameToCode(name);
    if (!code) {
      tokFail();
      return 0;
    }
    calcArgs[1] = code;
    tokType = OP_NUM;
    tokLitKind = OP_LONG238;
    tokPos = close + 1;
    return 1;
  }
  if (c == '"') {
    size_t n = 0;
    ++p;
    for (;;) {
      if (!*p) {
        tokFail();
        return 0;
      }
      if (*p == '"') {
        if (p[1] != '"') break;
        ++p;
      }
      if (n >= 255) {
        tokFail();
        return 0;
      }
      tokText[n++] = *p++;
    }
    tokText[n] = 0;
    tokType = OP_STR;
    tokPos = p + 1;
    return 1;
  }
  // A bracketed name is the module's (a database field) in hook mode 3.
  if (c == '[' && tokHookMode == 3 && tokHook()) return 1;
  if (!langIsNameChar(c) && c != '@') {
    const char* at = c ? std::strchr(tokOpChars, c) : nullptr;
    if (at) {
      int i = static_cast<int>(at - tokOpChars);
      tokType = tokOpTypes[i];
      ++p;
      if (c == '\'') {  // the rest of the text is a note
        tokType = 0;
        return 1;
      }
      if (c == '<' && *p == '>') {
        tokType = OP_NE;
        ++p;
      } else if (i < 4 && *p == tokOpSecond[i]) {
        tokType = tokOpDouble[i];
        ++p;
      }
      tokPos = p;
      return 1;
    }
  }
  return tokName(p);
}

// Step 9: a name, a function, a constant, a procedure, a variable, or a hook's token.
static int tokName(const char* p) {
  if (tokHookMode == 2 && tokHook()) return 1;
  std::memset(&calcRefSlot, 0, sizeof calcRefSlot);
  const char* nameStart = p;
  if (*p == '@') {
    tokAtSign = 1;
    ++p;
    if (!langIsNameStart(static_cast<unsigned char>(*p))) {
      tokAtSign = 0;
      p = tokAt;
    } else {
      nameStart = p;
    }
  }
  size_t n = 0;
  if (langIsNameStart(static_cast<unsigned char>(*p))) {
    while (langIsNameChar(static_cast<unsigned char>(*p))) {
      if (n < VAR_NAME_MAX) calcRefSlot.name[n++] = static_cast<char>(langLower(static_cast<unsigned char>(*p)));
      ++p;
    }
  }
  calcRefSlot.name[n] = 0;
  const char* next = p;
  while (*next == ' ' || *next == '\t' || *next == '~') ++next;
  int compiling = langUp.compiling();
  if (n) {
    if (compiling && !tokAtSign && varClassifyName(0)) {
      tokType = OP_VAR;
      tokTarget = 1;
      tokPos = p;
      return 1;
    }
    if (*next == '(') {
      VarRef saved = calcRefSlot;
      if (varFindProcModule(nullptr)) {
        tokType = OP_PROC;
        tokPos = p;
        return 1;
      }
      calcRefSlot = saved;
    }
    const uint8_t* d = strTabFind(&calcFuncNames, calcRefSlot.name);
    if (d && tokAtSign && (d[1] & TF_ATNEXT)) {
      // with an at sign the entry of the next number is meant
      for (unsigned i = 0; i + 1 < calcFuncNames.count; ++i)
        if (strTabEntry(&calcFuncNames, i) == d) {
          if (const uint8_t* d2 = strTabEntry(&calcFuncNames, i + 1)) d = d2;
          break;
        }
    }
    if (d) {
      int code = d[0];
      tokFuncFlags = d[1];
      tokMinArgs = d[2] & 0x0F;
      tokMaxArgs = d[2] > 239 ? 254 : d[2] >> 4;
      if (tokFuncFlags & TF_EXT) {
        tokType = OP_EXT;
        tokLitKind = code;
      } else {
        tokType = code;
      }
      // The module lists name extended functions by their extended code, so the
      // check comes before the database forms of the statistics take their opcode.
      if ((tokFuncFlags & TF_MODULE) && tokModuleHasFunc()) tokFuncFlags &= ~TF_MODULE;
      if (tokType == OP_EXT && code >= 88 && code <= 97) {
        tokType = code - 9;
        tokLitKind = 0;
        tokFuncFlags &= ~TF_EXT;
        if (tokType != 86 && tokType != 88) tokAtSign = 1;
      }
      tokIsFunc = tokType > 19;
      tokPos = p;
      return 1;
    }
    if (tokAtSign) {
      tokAtSign = 0;
      tokFail();
      return 0;
    }
    const uint8_t* k = strTabFind(&calcConstNames, calcRefSlot.name);
    if (k) {
      tokType = OP_NUM;
      tokLitKind = '%';
      tokFuncFlags = k[0];
      calcArgs[1] = memGetShort(k + 1);
      tokPos = p;
      return 1;
    }
  }
  tokPos = p;
  if (n && tokHookMode == 3 && tokHook()) return 1;
  if (n) {
    if (compiling) {
      // A procedure knows only its declared names: an unknown one is reported
      // at its own place as the unknown variable it is.
      if (!calcLastError) calcLastError = CE_NOVAR;
      tokStart = nameStart;
      tokFail();
      return 0;
    }
    if (!varClassifyName(1)) calcRefSlot.kind = VK_GLOBAL;
    tokType = OP_VAR;
    tokTarget = 1;
    return 1;
  }
  tokPos = nameStart;
  if (tokHookMode == 4 && tokHook()) return 1;
  tokFail();
  return 0;
}

// Skips blanks; reads a member name: "[" ... "]" over letters, digits and
// blanks, or an identifier. The name goes to tokText; null when there is none.
const char* tokMemberName(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  if (*p == '[') {
    tokText[n++] = *p++;
    while (*p && *p != ']') {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '[' || !(langIsNameChar(c) || c == ' ')) return nullptr;
      if (n >= 254) {
        langUp.message(2306);
        return nullptr;
      }
      tokText[n++] = *p++;
    }
    if (*p != ']') return nullptr;
    tokText[n++] = *p++;
  } else {
    if (!langIsNameStart(static_cast<unsigned char>(*p))) return nullptr;
    while (langIsNameChar(static_cast<unsigned char>(*p))) {
      if (n >= 254) {
        langUp.message(2306);
        return nullptr;
      }
      tokText[n++] = *p++;
    }
  }
  tokText[n] = 0;
  return p;
}

int tokMemberHook() {
  const char* after = tokMemberName(tokAt);
  if (!after) return 0;
  tokType = OP_MEMBER;
  tokTarget = 1;
  tokPos = after;
  return 1;
}
