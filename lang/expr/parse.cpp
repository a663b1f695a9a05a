// The expression compiler: operator precedence with an explicit operator stack
// for the infix part, a recursive operand routine for literals, variables,
// calls and the conditional and case constructs. Output never passes the
// caller's buffer (error 17), and nesting is bounded, so no text can overrun it.
#include <cmath>
#include <cstring>

#include "core/bytes.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"

uint8_t calcCodeBuf[CALC_CODE_BUF];
int parseResult;
int parseLayout;
const char* parseErrorPos;
size_t parseCodeLen;
int (*parseArgHook)(int position, int opcode, int ext);
static int parseStopConnectives;  // 1: "and" and "or" end an expression at its outer level

namespace {

// One compilation's output; saved and restored around a nested compilation.
struct ParseOut {
  uint8_t* base;
  uint8_t* out;
  uint8_t* end;  // last byte kept for the end byte
  int overflow;
  int depth;
  int tokFailed;
};
ParseOut po;

enum { PARSE_DEPTH_MAX = 48, PARSE_OPSTACK = 49 };

// Compiler error codes.
enum : int16_t {
  PE_LPAREN = 1, PE_RPAREN = 2, PE_ARGS = 3, PE_OPERAND = 4, PE_THEN = 5, PE_ELSE = 6,
  PE_MODULE = 16, PE_FULL = 17, PE_COMMA = 25, PE_CHARPOS = 37, PE_TARGET = 39, PE_NOASSIGN = 40,
  PE_MALFORMED = 42, PE_NOTHING = 48, PE_BRACKET = 49, PE_SUBSCRIPT = 50, PE_HEX = 51, PE_NOTOKEN = 53,
};

// Precedence of the two-operand operator tokens 1 to 19.
const uint8_t parsePrec[20] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5, 7, 6};
enum { PREC_UNARY = 7 };

int perr(int code) {
  if (!calcLastError) calcLastError = static_cast<int16_t>(code);
  return 0;
}

void emit(int b) {
  if (po.out < po.end)
    *po.out++ = static_cast<uint8_t>(b);
  else
    po.overflow = 1;
}

void emitShort(int v) {
  emit(v & 0xFF);
  emit((v >> 8) & 0xFF);
}

void emitText(const char* t) {
  for (; *t; ++t) emit(static_cast<unsigned char>(*t));
  emit(0);
}

// Patches a jump's offset field at f to lead to the current output position.
void patchTo(uint8_t* f) {
  if (f + 2 <= po.end) memPutShort(f, static_cast<int>(po.out - f));
}

// A jump whose offset field is reserved now and patched later.
uint8_t* emitJump(int op) {
  emit(op);
  uint8_t* f = po.out;
  emitShort(0);
  return f;
}

}  // namespace

void parseEmitString(const char* text, int opcode) {
  emit(opcode);
  emitText(text);
}

void parseEmitShort(int n) { emitShort(n); }
void parseEmitByte(int b) { emit(b); }
uint8_t* parseOutPos() { return po.out; }

void parseEmitNumber(double x) {
  static const double consts[] = {0, 1, 2, 5, 10, 12, 100, 1000};
  static const uint8_t constOps[] = {OP_C0, OP_C1, OP_C2, OP_C5, OP_C10, OP_C12, OP_C100, OP_C1000};
  for (int i = 0; i < 8; ++i)
    if (x == consts[i] && !std::signbit(x)) {
      emit(constOps[i]);
      return;
    }
  if (x == 0.01) return emit(OP_C001);
  if (x == 0.1) return emit(OP_C01);
  if (x == 0.5) return emit(OP_C05);
  if (x == 1.01) return emit(OP_C101);
  if (x >= 0 && x <= 65535 && x == static_cast<double>(static_cast<int>(x))) {
    emit(OP_SHORT);
    emitShort(static_cast<int>(x));
    return;
  }
  emit(OP_NUM);
  uint8_t b[8];
  memPutDouble(b, x);
  for (uint8_t c : b) emit(c);
}

void parseEmitLayout(int blanks, int breaks) {
  if (!parseLayout) return;
  if (breaks == 1) emit(OP_BREAK1);
  else if (breaks > 1) emit(OP_BREAKS), emit(breaks > 255 ? 255 : breaks);
  if (blanks == 1) emit(OP_BLANK1);
  else if (blanks > 1) emit(OP_BLANKS), emit(blanks > 255 ? 255 : blanks);
}

void parseEmitSpacing() { parseEmitLayout(tokBlanks, tokBreaks); }

// The spacing before a call's "(" and ")", each behind its mark; it follows
// the call's own bytes.
static void parseEmitCallLayout(int openBlanks, int openBreaks, int closeBlanks, int closeBreaks) {
  if (parseLayout && (openBlanks || openBreaks)) {
    emit(OP_CALLOPEN);
    parseEmitLayout(openBlanks, openBreaks);
  }
  if (parseLayout && (closeBlanks || closeBreaks)) {
    emit(OP_CALLCLOSE);
    parseEmitLayout(closeBlanks, closeBreaks);
  }
}

static int parseExpression(int allowAssign);
static int parseOperand(int target);

// Skips blanks and line-break marks at tokPos.
static const char* parseSkip() {
  while (*tokPos == ' ' || *tokPos == '\t' || *tokPos == '~') ++tokPos;
  return tokPos;
}

// Target "=" expression: the target's code goes after the value's, then 57.
static int parseAssign() {
  const char* targetPos = tokPos;
  uint8_t* saveOut = po.out;
  if (!tokNext()) return perr(PE_TARGET);
  if (!parseOperand(1)) return 0;
  if (!tokNext() || tokType != OP_EQ) return perr(PE_NOASSIGN);
  po.out = saveOut;
  if (!parseExpression(0)) return 0;
  const char* after = tokPos;
  tokPos = targetPos;
  if (!tokNext() || !parseOperand(1)) return perr(PE_TARGET);
  tokPos = after;
  emit(OP_ASSIGN);
  return 1;
}

// One expression level (operator-precedence).
static int parseExpression(int allowAssign) {
  struct OpEntry { uint8_t op, blanks, breaks, prec; };
  OpEntry st[PARSE_OPSTACK];
  int sp = 0;
  st[0] = {0, 0, 0, 0};
  uint8_t* levelOut = po.out;
  const char* levelPos = tokPos;
  int member = 0;
  if (++po.depth > PARSE_DEPTH_MAX) {
    --po.depth;
    return perr(PE_FULL);
  }
  po.tokFailed = 0;
  if (allowAssign) {
    if (!parseAssign()) goto fail;
    goto operatorPos;
  }
operand:
  if (!tokNext()) {
    po.tokFailed = 1;
    perr(PE_NOTOKEN);
    goto fail;
  }
  if (member) {
    member = 0;
    tokPos = tokAt;
    if (!tokMemberHook()) {
      perr(PE_OPERAND);
      goto fail;
    }
  }
  switch (tokType) {
    case OP_ADD:
    case OP_SUB:
      if (sp + 1 >= PARSE_OPSTACK) {
        perr(PE_FULL);
        goto fail;
      }
      st[++sp] = {static_cast<uint8_t>(tokType == OP_ADD ? OP_UPLUS : OP_NEG), static_cast<uint8_t>(tokBlanks),
                  static_cast<uint8_t>(tokBreaks), PREC_UNARY};
      goto operand;
    case OP_ASSIGN:
      if (!parseAssign()) goto fail;
      goto operatorPos;
    case OP_PARENOPEN:
      if (sp + 1 >= PARSE_OPSTACK) {
        perr(PE_FULL);
        goto fail;
      }
      st[++sp] = {OP_PARENOPEN, static_cast<uint8_t>(tokBlanks), static_cast<uint8_t>(tokBreaks), 0};
      if (parseLayout && (tokBlanks || tokBreaks)) {
        parseEmitSpacing();
        emit(OP_PARENOPEN);
      }
      goto operand;
    default:
      if (!parseOperand(0)) goto fail;
      break;
  }
operatorPos:
  for (;;) {
    if (po.out >= po.end) {
      perr(PE_FULL);
      goto fail;
    }
    int ok = tokNext();
    int t = ok ? tokType : -1;
    int p = (t >= 1 && t <= 19) ? parsePrec[t] : 0;
    if (parseStopConnectives && po.depth == 1 && (t == OP_AND || t == OP_OR)) p = 0;
    while (st[sp].prec != 0 && st[sp].prec >= p) {
      parseEmitLayout(st[sp].blanks, st[sp].breaks);
      emit(st[sp].op);
      --sp;
    }
    if (p > st[sp].prec) {
      if (sp + 1 >= PARSE_OPSTACK) {
        perr(PE_FULL);
        goto fail;
      }
      st[++sp] = {static_cast<uint8_t>(t), static_cast<uint8_t>(tokBlanks), static_cast<uint8_t>(tokBreaks),
                  static_cast<uint8_t>(p)};
      member = t == OP_NOP18;
      goto operand;
    }
    if (sp == 0) {
      tokPos = tokStart;
      --po.depth;
      return 1;
    }
    if (t != OP_PARENCLOSE) {
      if (!ok) tokPos = tokStart;
      perr(PE_RPAREN);
      goto fail;
    }
    if (parseLayout) {
      parseEmitSpacing();
      emit(st[sp].blanks || st[sp].breaks ? OP_PARENCLOSE : OP_PAREN);
    }
    --sp;
  }
fail:
  if (!calcLastError) calcLastError = po.tokFailed ? PE_NOTOKEN : (po.out > levelOut ? PE_MALFORMED : PE_NOTHING);
  po.out = levelOut;
  parseErrorPos = tokStart ? tokStart : levelPos;
  tokPos = parseErrorPos;
  --po.depth;
  return 0;
}

// A variable: subscripts in brackets, an optional character position, the
// opcode. A variable read as a value has its spacing written before its
// opcode, as a call has: before the subscripts it would read back as the
// first subscript's spacing.
static int parseVariable(int op, bool spacing = false) {
  VarRef ref = calcRefSlot;
  const int blanks = tokBlanks, breaks = tokBreaks;
  bool array = ref.kind == VK_LOCALARRAY || ref.kind == VK_MODULEARRAY || ref.kind == VK_GLOBALARRAYDECL ||
               ref.kind == VK_EXTERNARRAY || ref.kind == VK_GLOBALARRAY;
  int dims = array ? (ref.sub1 != 0) + (ref.sub2 != 0) + (ref.sub3 != 0) : 0;
  if (array && !dims) dims = 1;
  int flag = ref.kind & 0x0F;
  if (ref.kind < 8) flag |= 0x80;
  if (dims) {
    if (*parseSkip() != '[') return perr(PE_SUBSCRIPT);
    ++tokPos;
    for (int i = 0; i < dims; ++i) {
      if (i) {
        if (*parseSkip() != ',') return perr(PE_SUBSCRIPT);
        ++tokPos;
      }
      if (!parseExpression(0)) {
        calcLastError = PE_SUBSCRIPT;
        return 0;
      }
      flag += 16;
    }
    if (*parseSkip() != ']') return perr(PE_BRACKET);
    ++tokPos;
  }
  const char* save = tokPos;
  if (*parseSkip() == '[') {
    ++tokPos;
    if (!parseExpression(0)) {
      calcLastError = PE_CHARPOS;
      return 0;
    }
    if (*parseSkip() != ']') return perr(PE_BRACKET);
    ++tokPos;
    flag |= 0x40;
  } else {
    tokPos = save;
  }
  if (spacing) parseEmitLayout(blanks, breaks);
  emit(op);
  emit(flag);
  if (flag & 0x80)
    emit(ref.index);
  else
    emitText(ref.name);
  return 1;
}

// The special arguments: goal seeking's third argument is an embedded
// expression after 209; some extended functions take a variable to write to.
// 1 compiled here, 0 compile normally, -1 failed.
static int parseSpecialArg(int position, int opcode, int ext) {
  if (opcode == OP_EMBEDEND && position == 3) {
    emit(OP_EMBEDARG);
    return parseExpression(0) ? 1 : -1;
  }
  bool target = opcode == OP_EXT && ((position == 1 && ((ext >= 58 && ext <= 60) || ext == 70 || ext == 148 ||
                                                        ext == 150)) ||
                                     (position == 2 && ext == 138));
  if (!target) return 0;
  if (!tokNext() || tokType != OP_VAR) return perr(PE_TARGET) - 1;
  return parseVariable(OP_VARREF) ? 1 : -1;
}

// "(" arguments ")" after a function or procedure name; the count in *argc.
static int parseArgList(int* argc, int flags, int opcode, int ext, int* closeBlanks, int* closeBreaks) {
  *argc = 0;
  const char* save = tokPos;
  if (tokNext() && tokType == OP_PARENCLOSE) {
    *closeBlanks = tokBlanks;
    *closeBreaks = tokBreaks;
    return 1;
  }
  tokPos = save;
  for (;;) {
    int special = (flags & TF_SPECIAL) ? parseSpecialArg(*argc + 1, opcode, ext) : 0;
    if (!special && (flags & TF_SPECIAL) && parseArgHook) {
      special = parseArgHook(*argc + 1, opcode, ext);
      if (special < 0 && !calcLastError) calcLastError = PE_OPERAND;
    }
    if (special < 0) return 0;
    if (!special && !parseExpression(0)) return 0;
    ++*argc;
    if (!tokNext()) return perr(PE_COMMA);
    if (tokType == OP_PARENCLOSE) {
      *closeBlanks = tokBlanks;
      *closeBreaks = tokBreaks;
      return 1;
    }
    if (tokType == 0) return perr(PE_RPAREN);
    if (tokType != OP_COMMA) return perr(PE_COMMA);
    if (parseLayout && (tokBlanks || tokBreaks)) {
      parseEmitSpacing();
      emit(OP_COMMA);
    }
    if (*argc >= 254) return perr(PE_ARGS);
  }
}

static int parseFuncCall() {
  int opcode = tokType, ext = tokLitKind, flags = tokFuncFlags, minArgs = tokMinArgs, maxArgs = tokMaxArgs;
  int atSign = tokAtSign, blanks = tokBlanks, breaks = tokBreaks;
  int openBlanks = 0, openBreaks = 0, closeBlanks = 0, closeBreaks = 0;
  if (flags & TF_MODULE) return perr(PE_MODULE);
  // A name with a marker and no modifier byte whose fewest arguments are none
  // has one form per argument count: none (the parentheses may be left out)
  // and the most, which the 255 marker stands for. Counts between are wrong.
  bool forms = calcFuncFormsByCount(flags, minArgs, maxArgs);
  // Extended functions that do not leave one value in place of their arguments
  // (their names carry the special flag): the compiler adds what makes a
  // written call leave one. 73 leaves nothing, so a blank stands before it;
  // 222 leaves the cell beneath its arguments, 1 unless it fails; the empty
  // text that 136 leaves above its argument is dropped again.
  int balance = opcode == OP_EXT && (flags & TF_SPECIAL) ? ext : -1;
  if (balance == 73) {
    emit(OP_EXT);
    emit(0);
  }
  if (balance == 222) emit(OP_ONE);
  int argc = 0;
  if (maxArgs != 0) {
    const char* save = tokPos;
    if (!tokNext() || tokType != OP_PARENOPEN) {
      if (!forms) return perr(PE_LPAREN);
      tokPos = save;
    } else {
      openBlanks = tokBlanks;
      openBreaks = tokBreaks;
      if (!parseArgList(&argc, flags, opcode, ext, &closeBlanks, &closeBreaks)) return 0;
      if (argc < minArgs || argc > maxArgs || (forms && argc != minArgs && argc != maxArgs)) return perr(PE_ARGS);
    }
  }
  // The name's own spacing stands before the opcode (the name is written there
  // when the code is turned back into text); the spacing before "(" and ")"
  // follows the call's bytes.
  parseEmitLayout(blanks, breaks);
  emit(opcode);
  if (opcode == OP_EXT) emit(ext);
  if (flags & TF_ATBYTE) emit(atSign ? 1 : 0);
  // The marker follows whenever the modifier byte is written, else only after
  // an at sign or for the most arguments of a name with one form per count.
  if ((flags & TF_MARK) && ((flags & TF_ATBYTE) || (forms ? argc == maxArgs : atSign != 0))) emit(255);
  if ((minArgs != maxArgs && !forms) || (flags & TF_COUNT)) emit(argc);
  if (balance == 136) emit(OP_DROP);
  parseEmitCallLayout(openBlanks, openBreaks, closeBlanks, closeBreaks);
  return 1;
}

static int parseProcCall() {
  VarRef ref = calcRefSlot;
  int blanks = tokBlanks, breaks = tokBreaks;
  int params = ref.sub1;
  if (!tokNext() || tokType != OP_PARENOPEN) return perr(PE_LPAREN);
  int argc = 0, cb = 0, cl = 0;
  if (!parseArgList(&argc, 0, OP_PROC, 0, &cb, &cl)) return 0;
  if (argc != params && !(langUp.compiling() && langUp.compilerProc(ref.name, argc))) return perr(PE_ARGS);
  parseEmitLayout(blanks, breaks);
  emit(OP_PROC);
  if (ref.kind == VK_PROCLOCAL) {
    emit(argc | 0x80);
    emit(ref.index);
  } else {
    emit(argc);
    emitText(ref.name);
  }
  return 1;
}

// Conditional: keyword form "if c then a else b", function form "@if(c, a, b)".
static int parseIf(int atSign) {
  int blanks = tokBlanks, breaks = tokBreaks;
  if (atSign && (!tokNext() || tokType != OP_PARENOPEN)) return perr(PE_LPAREN);
  if (!parseExpression(0)) return 0;
  if (!tokNext() || tokType != (atSign ? OP_COMMA : OP_BAD166)) return perr(atSign ? PE_ARGS : PE_THEN);
  uint8_t* toElse = emitJump(OP_JUMPF);
  if (!parseExpression(0)) return 0;
  if (!tokNext() || tokType != (atSign ? OP_COMMA : OP_ELSE)) return perr(atSign ? PE_ARGS : PE_ELSE);
  if (!atSign && parseLayout) {
    parseEmitSpacing();
    emit(OP_ELSE);
  }
  uint8_t* toEnd = emitJump(OP_JUMP);
  patchTo(toElse);
  if (!parseExpression(0)) return 0;
  if (atSign && (!tokNext() || tokType != OP_PARENCLOSE)) return perr(PE_RPAREN);
  patchTo(toEnd);
  if (parseLayout) {
    parseEmitLayout(blanks, breaks);
    emit(atSign ? OP_IFFN : OP_IFKW);
  }
  return 1;
}

// Case selection (with a selector) and condition list: pairs "(value, result)".
static int parseCaseList(int withSelector) {
  int blanks = tokBlanks, breaks = tokBreaks;
  if (withSelector && !parseExpression(0)) return 0;
  emit(OP_JUMP);
  emitShort(5);
  uint8_t* exitOp = po.out;
  uint8_t* exitField = emitJump(OP_JUMP);
  int pairs = 0, count = withSelector ? 1 : 0;
  for (;;) {
    const char* save = tokPos;
    if (!tokNext() || tokType != OP_PARENOPEN) {
      tokPos = save;
      break;
    }
    if (withSelector) emit(OP_DUP);
    if (!parseExpression(0)) return 0;
    if (withSelector) emit(OP_EQ199);
    uint8_t* next = emitJump(OP_JUMPF);
    if (!tokNext() || tokType != OP_COMMA) return perr(PE_OPERAND);
    if (withSelector) emit(OP_DROP);
    if (!parseExpression(0)) return 0;
    if (!tokNext() || tokType != OP_PARENCLOSE) return perr(PE_RPAREN);
    emit(OP_JUMP);
    uint8_t* back = po.out;
    emitShort(static_cast<int>(exitOp - back));
    patchTo(next);
    ++pairs;
    count += 2;
  }
  if (!pairs) return perr(PE_OPERAND);
  if (withSelector) emit(OP_DROP);
  const char* save = tokPos;
  if (tokNext() && tokType == OP_ELSE) {
    if (!parseExpression(0)) return 0;
    ++count;
  } else {
    tokPos = save;
    emit(withSelector ? OP_NOCASE : OP_NOCOND);
  }
  patchTo(exitField);
  if (parseLayout) {
    parseEmitLayout(blanks, breaks);
    emit(withSelector ? OP_CASE : OP_COND);
    emit(count);
  }
  return 1;
}

// A member of an object: "(" up to 25 arguments ")" or none (count 100). Its
// spacing is placed as a call's is: the name's before the opcode (after the
// arguments' code), that before "(" and ")" after the member's bytes.
static int parseMember() {
  char name[TOK_TEXT_MAX + 1];
  std::strncpy(name, tokText, TOK_TEXT_MAX);
  name[TOK_TEXT_MAX] = 0;
  int blanks = tokBlanks, breaks = tokBreaks;
  int openBlanks = 0, openBreaks = 0, closeBlanks = 0, closeBreaks = 0;
  int count = 100;
  const char* save = tokPos;
  if (tokNext() && tokType == OP_PARENOPEN) {
    openBlanks = tokBlanks;
    openBreaks = tokBreaks;
    if (!parseArgList(&count, 0, OP_MEMBER, 0, &closeBlanks, &closeBreaks)) return 0;
    if (count > 25) return perr(PE_ARGS);
  } else {
    tokPos = save;
  }
  parseEmitLayout(blanks, breaks);
  emit(OP_MEMBER);
  emit(count);
  emit(0);
  emitText(name);
  parseEmitCallLayout(openBlanks, openBreaks, closeBlanks, closeBreaks);
  return 1;
}

static void parseEmitCell(int op, int row, int col) {
  emit(op);
  emitShort((row & 0x3FFF) | ((col >> 8) & 3) << 14);
  emit(col & 0xFF);
}

static int parseOperand(int target) {
  if (target) {
    if (!tokTarget) return perr(PE_TARGET);
    if (tokType == OP_VAR) return parseVariable(OP_VARREF);
    emit(OP_VARREF);
    emit(VK_MODREF);
    for (const char* p = tokAt; p < tokPos; ++p) emit(langLower(static_cast<unsigned char>(*p)));
    emit(0);
    return 1;
  }
  // Simple operands carry their spacing before their code; calls, variables
  // and the conditional and case constructs place it before their own opcode
  // or mark.
  bool simple = !tokIsFunc && tokType != OP_PROC && tokType != OP_MEMBER && tokType != OP_VAR;
  if (simple) parseEmitSpacing();
  switch (tokType) {
    case OP_STR:
    case OP_STR249:
      parseEmitString(tokText, tokType);
      return 1;
    case OP_NUM: {
      double x = calcArgs[1];
      if (tokLitKind == '$' && x > 4294967295.0) return perr(PE_HEX);
      if (parseLayout && (tokLitKind == '$' || tokLitKind == OP_LONG238)) {
        emit(tokLitKind == '$' ? OP_LONG : OP_LONG238);
        uint8_t b[4];
        memPutLong(b, static_cast<int64_t>(x));
        for (uint8_t c : b) emit(c);
        return 1;
      }
      if (parseLayout && tokLitKind == '%') {
        emit(OP_CONSTMARK);
        emit(tokFuncFlags);
      }
      parseEmitNumber(x);
      return 1;
    }
    case OP_VAR: return parseVariable(OP_VAR, true);
    case OP_PROC: return parseProcCall();
    case OP_JUMPF: return parseIf(tokAtSign);
    case OP_CASE: return parseCaseList(1);
    case OP_COND: return parseCaseList(0);
    case OP_MEMBER: return parseMember();
    case OP_ITEM251:
    case OP_ITEM252:
      emit(tokType);
      return 1;
    case OP_RANGENAME:
      emit(OP_RANGENAME);
      emitShort(tokRefNumber);
      return 1;
    case OP_FIELD:
    case OP_DBVALUE:
      parseEmitString(tokText, OP_FIELD);
      return 1;
    case OP_RANGETEXT:
    case OP_MISC:
      parseEmitString(tokText, tokType);
      return 1;
    case OP_CELL: case 26: case 27: case OP_CELL_LAST: case OP_RANGE:
      if (tokText[0]) parseEmitString(tokText, OP_SHEET);
      if (tokType == OP_RANGE) {
        emit(OP_RANGE);
        emitShort(tokRefRow1);
        emitShort(tokRefRow2);
        emitShort(tokRefCol1);
        emitShort(tokRefCol2);
      } else {
        parseEmitCell(tokType, tokRefRow1, tokRefCol1);
      }
      return 1;
    case OP_CONTAINS: {  // "!" before a range name, a range text or a cell
      if (!tokNext()) return perr(PE_OPERAND);
      if (tokType == OP_RANGENAME) {
        emit(OP_RANGENAME);
        emitShort(tokRefNumber);
        emit(255);
        return 1;
      }
      if (tokType == OP_RANGETEXT) {
        emit(OP_RANGETEXT);
        emit('!');
        emitText(tokText);
        return 1;
      }
      if (tokType >= OP_CELL && tokType <= OP_CELL_LAST) {
        if (tokText[0]) parseEmitString(tokText, OP_SHEET);  // the cell lies on another worksheet
        emit(OP_RANGE);
        emitShort(tokRefRow1);
        emitShort(tokRefRow1);
        emitShort(tokRefCol1);
        emitShort(tokRefCol1);
        return 1;
      }
      return perr(PE_OPERAND);
    }
    case OP_END: case OP_PARENCLOSE: case OP_COMMA: case OP_BAD166: case OP_ELSE: case OP_ASSIGN:
      return perr(PE_OPERAND);
    default:
      if (tokIsFunc) return parseFuncCall();
      if (tokCodeLen > 0 && tokCodeLen <= static_cast<int>(sizeof tokText)) {
        for (int i = 0; i < tokCodeLen; ++i) emit(static_cast<uint8_t>(tokText[i]));
        return 1;
      }
      return perr(PE_OPERAND);
  }
}

int parseExprTo(const char* text, uint8_t* buffer, size_t size, int allowAssign) {
  ParseOut saved = po;
  parseCodeLen = 0;
  calcLastError = 0;
  if (size < 2) {
    calcLastError = PE_FULL;
    return 0;
  }
  po = {buffer, buffer, buffer + size - 1, 0, 0, 0};
  tokPos = text;
  tokStart = text;
  int ok = 0;
  int16_t assignError = 0;
  const char* assignPos = nullptr;
  if (allowAssign) {
    ok = parseExpression(1);
    if (!ok) {
      assignError = calcLastError;
      assignPos = parseErrorPos;
      calcLastError = 0;
      po = {buffer, buffer, buffer + size - 1, 0, 0, 0};
      tokPos = text;
    }
  }
  if (!ok) ok = parseExpression(0);
  // Of two failed readings the one that got farther tells what is wrong (an
  // unknown name right of "=" rather than the "=" itself).
  if (!ok && assignPos && parseErrorPos && assignPos > parseErrorPos) {
    calcLastError = assignError;
    parseErrorPos = assignPos;
  }
  if (ok && po.overflow) {
    calcLastError = PE_FULL;
    ok = 0;
  }
  if (!ok) {
    buffer[0] = 0;
    po = saved;
    return 0;
  }
  *po.out++ = 0;
  parseCodeLen = static_cast<size_t>(po.out - buffer);
  const char* after = tokPos;
  int r = (tokNext() && tokType == 0) ? 1 : 2;
  tokPos = after;
  po = saved;
  return r;
}

int parseExprCompile(const char* text) {
  parseResult = parseExprTo(text, calcCodeBuf, CALC_CODE_BUF, 0);
  if (!parseResult || parseCodeLen <= 1) {
    parseResult = 0;
    return 0;
  }
  return static_cast<int>(parseCodeLen);
}

int parseTarget(const char* text, uint8_t* buffer, size_t size) {
  ParseOut saved = po;
  calcLastError = 0;
  if (size < 2) return 0;
  po = {buffer, buffer, buffer + size - 1, 0, 0, 0};
  tokPos = text;
  int ok = tokNext() && parseOperand(1) && !po.overflow;
  int len = 0;
  if (ok) {
    *po.out++ = 0;
    len = static_cast<int>(po.out - buffer);
  } else if (!calcLastError) {
    calcLastError = PE_TARGET;
  }
  po = saved;
  return len;
}

int parseLinePos(const char* text, const char* position, int* linesOut) {
  tokPos = text;
  const char* lineStart = text;
  const char* reached = position;
  int lines = 0;
  for (;;) {
    if (!tokNext()) {
      reached = tokAt;
      break;
    }
    if (tokBreaks) {
      lines += tokBreaks;
      lineStart = tokAt - tokBlanks;
    }
    if (tokAt >= position || tokType == 0) {
      reached = tokAt;
      break;
    }
  }
  if (linesOut) *linesOut += lines;
  return static_cast<int>(reached - lineStart);
}

int parseArgExpression() { return parseExpression(0); }

int parseNestDepth() { return po.depth; }

int parseExprAt(uint8_t* buffer, size_t room, int stopConnectives) {
  if (room < 2) return -1;
  ParseOut saved = po;
  const int savedStop = parseStopConnectives;
  po = {buffer, buffer, buffer + room - 1, 0, 0, 0};
  parseStopConnectives = stopConnectives;
  const int ok = parseExpression(0);
  parseStopConnectives = savedStop;
  const int len = ok && !po.overflow ? static_cast<int>(po.out - buffer) : -1;
  po = saved;
  return len;
}
