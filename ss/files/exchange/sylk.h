// SYLK files (read only): the formula compiler from R1C1 notation into the
// worksheet's code, its reference parser and the escape sequences of texts.
// The reader itself is ssSylkRead (ss/files/exchange/foreign.h).
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
  SY_MSG_FORMULA = 1076,          // question: a formula that cannot be read (its cell)
  SY_MSG_FUNCS_MISSING = 35094,   // the resource file with the tables is not there
  SY_MSG_ESCAPES_MISSING = 35094,
};

// Compile errors.
enum : int {
  SY_ERR_LPAREN = 1,   // "(" missing after a function
  SY_ERR_RPAREN = 2,   // ")" missing
  SY_ERR_ARGS = 3,     // too few or too many arguments
  SY_ERR_NOT_REF = 4,  // a word that is no reference, or text left over
  SY_ERR_TOO_LONG = 17,  // nested too deep, or past the code buffer
};

// A reference: rows and columns with bit 15 marking an absolute part.
struct SylkRef {
  int row1, row2, col1, col2;
  bool range;
};
// Reads the whole lower-case text as a reference relative to the cell row,
// col: 1, or 0 when it is none.
int ssSylkRefParse(const char* text, int row, int col, SylkRef* ref);

// Reads the whole lower-case text as an A1 reference ("$b$2", "a1:c3"): 1,
// or 0 when it is none.
int ssSylkA1RefParse(const char* text, SylkRef* ref);

// Compiles a SYLK formula of the cell row, col into out (size bytes): the
// length with the end byte, or 0 with *error set (when error is not null).
// With a1 its references are in A1 form, else in R1C1 form. Range names are
// looked up in the current worksheet.
int ssSylkFormulaCompile(const char* text, int row, int col, uint8_t* out, size_t size, int* error, bool a1 = false);

// The character an escape sequence stands for (seq: what follows the escape
// character): 128 + its entry in the escape table, or 0; *used the
// characters it takes.
int ssSylkEscape(const char* seq, int* used);

// Forgets the loaded tables (tests).
void ssSylkTablesReset();
