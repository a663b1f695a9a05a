// Stored database expressions back to their typed text: field names as
// written (brackets included), blanks, line breaks ('~'), calls, conditionals,
// ranges and key names. Numbers are written with the configured decimal
// character; nothing else of the text changes with it.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int { DB_UNPARSE_MAX = 14000 };  // the longest text the expression editor takes

// The text of the last unparse.
extern char dbUnparseBuf[DB_UNPARSE_MAX + 1];
// The last opcode processed before the end: the outermost operation.
extern int dbUnparseLastOp;

// Writes the text of len bytes of compiled code into dbUnparseBuf: 1 when the
// code ended at its end byte, 0 when it holds something with no text of its
// own here (worksheet references, a damaged or unfinished code), or the text
// would not fit.
int dbUnparseExpr(const uint8_t* code, size_t len);
