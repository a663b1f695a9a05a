// Compiled formulas written back as text: the code is read once from left to
// right and the text rebuilt on a stack of entries, with the blanks and line
// breaks the user typed (the compiler's layout marks). Names of opcodes come
// from the function table, names of range names from the current worksheet.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int { SS_EXPR_TEXT = 2048, EXPR_TEXT_MAX = 14000 };
// The result text (the first entry at the start of the buffer).
extern char ssExprText[SS_EXPR_TEXT];
// Writes the text of len bytes of code into ssExprText: 1 when the end of the
// code was reached, 0 when the code holds something that cannot be written, is
// damaged, or its text does not fit (the buffer then holds what was written).
// The reference registers are kept.
int ssUnparse(const uint8_t* code, size_t len);

// The same for code of a module without worksheet references (database
// expressions): into buf of cap bytes (at most EXPR_TEXT_MAX + 1 are used);
// cell references, ranges and range names end it with result 0.
// The last opcode written before the end (the outermost operation of a
// well-formed expression; 256 + n for extended code n).
extern int exprUnparseLastOp;
int exprUnparseTo(const uint8_t* code, size_t len, char* buf, size_t cap);
