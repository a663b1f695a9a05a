// The tokenizer and the expression compiler: text to postfix code. The compiler
// writes into a caller's buffer and never past its size; on failure the code is
// unusable and calcLastError holds the compilation error.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Tokenizer --------------------------------------------------------------
enum { TOK_TEXT_MAX = 256 };

extern int tokType;
extern int tokLitKind;        // '$' hexadecimal, 238 key name, '%' named constant, 0 otherwise
extern char tokText[TOK_TEXT_MAX + 64];
extern int tokCodeLen;        // ready-made code bytes a hook left in tokText
extern int tokBlanks, tokBreaks;
extern const char* tokStart;  // where the scan of this token began (before blanks)
extern const char* tokAt;     // the token's first character
extern const char* tokPos;    // scan position, after the token
extern int tokIsFunc, tokFuncFlags, tokMinArgs, tokMaxArgs, tokAtSign;
extern int tokTarget;
extern int tokHookMode;       // 1 before every token, 2 before a name, 3 after an unknown name, 4 no token
extern int (*tokHook)();
// What a module's hook leaves for reference tokens (25-29, 34): the rows and
// columns (with their relative marks) and a range-name number.
extern int tokRefRow1, tokRefRow2, tokRefCol1, tokRefCol2, tokRefNumber;

int tokNext();
int tokModuleHasFunc();
const char* tokMemberName(const char* text);
int tokMemberHook();
// Back to the stub hook and mode 0 (a module switch).
void tokHookReset();

// Flags of a function-name entry.
enum : uint8_t {
  TF_ATNEXT = 0x01, TF_ATBYTE = 0x02, TF_MARK = 0x04, TF_COUNT = 0x08, TF_SPECIAL = 0x10,
  TF_MODULE = 0x40, TF_EXT = 0x80,
};

// ---- Compiler -----------------------------------------------------------------
enum { CALC_CODE_BUF = 2048 };
extern uint8_t calcCodeBuf[CALC_CODE_BUF];
extern int parseResult;   // 1 done, 2 done with text left over, 0 error
extern int parseLayout;   // write the layout marks
extern const char* parseErrorPos;

int parseExprCompile(const char* text);
int parseExprTo(const char* text, uint8_t* buffer, size_t size, int allowAssign);
// Length of the code (with its end byte) written by the last parseExprTo.
extern size_t parseCodeLen;
int parseTarget(const char* text, uint8_t* buffer, size_t size);
int parseLinePos(const char* text, const char* position, int* linesOut);
// The database module's argument hook for functions with special arguments
// (flag 0x10): 1 it compiled argument `position` itself, 0 compile it as usual,
// -1 refuse it (the call fails). Null while no module installs one.
extern int (*parseArgHook)(int position, int opcode, int ext);
// Emitting helpers for hooks that compile their own operands.
void parseEmitString(const char* text, int opcode);
void parseEmitShort(int n);
void parseEmitNumber(double x);
void parseEmitLayout(int blanks, int breaks);
void parseEmitSpacing();
void parseEmitByte(int b);
// Where the next byte goes, and one expression compiled there (a hook that
// wraps an argument in its own bytes): 1, or 0 with the compile error set.
uint8_t* parseOutPos();
int parseArgExpression();
// The nesting depth of the expression being compiled (0 outside one).
int parseNestDepth();
// One expression from tokPos into buffer (room bytes, no end byte written);
// with stopConnectives "and" and "or" end it at its outer level. The bytes
// written, or -1 with the compile error set; tokPos is left after it.
int parseExprAt(uint8_t* buffer, size_t room, int stopConnectives);
