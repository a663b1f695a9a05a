// The reference tokens of compiled formulas and names, and the walker every
// spreadsheet operation uses to find them: 25-28 cell (a row word holding the
// row in bits 0-13 and column bits 8-9 in bits 14-15, then the column's low
// byte; the absolute marks are in the opcode), 29 range (four words first row,
// last row, first column, last column, bit 15 absolute), 30 other-sheet prefix
// (name, zero, one cell or range token), 34 range name (16-bit index, then an
// optional 0xFF: range form), 35 text reference (text, zero). A deleted
// reference is opcode 138 with its operand bytes set to 179.
// The walker steps over operands by the operand kind of the function table and
// never reads past the code's length: damaged code ends the walk.
#pragma once
#include <cstddef>
#include <cstdint>

struct SheetRec;

enum : uint8_t {
  SS_OP_CELL = 25,      // row and column relative
  SS_OP_CELL_COLABS = 26,
  SS_OP_CELL_ROWABS = 27,
  SS_OP_CELL_ABS = 28,
  SS_OP_RANGE = 29,
  SS_OP_SHEET = 30,
  SS_OP_NAME = 34,
  SS_OP_TEXTREF = 35,
  SS_OP_DELETED = 138,
  SS_OP_FILLER = 179,
};
// Results of ssTokenNext besides the reference opcodes.
enum : int { SS_TOK_END = 0, SS_TOK_VOLATILE = 22 };

// Cell operand helpers.
inline int ssCellOpRow(const uint8_t* p) { return (p[0] | p[1] << 8) & 0x3FFF; }
inline int ssCellOpCol(const uint8_t* p) { return p[2] | ((p[1] >> 6) << 8); }
inline void ssCellOpPut(uint8_t* p, int row, int col) {
  int w = (row & 0x3FFF) | ((col >> 8) & 3) << 14;
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
  p[2] = static_cast<uint8_t>(col);
}

// Walker state: the cursor, the end of the code and the last opcode read.
extern const uint8_t* ssTokCursor;
extern const uint8_t* ssTokEnd;
extern int ssTokLastOp;
// Starts a walk over len bytes of code.
void ssTokenStart(const uint8_t* code, size_t len);
// Advances to the next reference and returns its kind: 0 end; 25-28 a cell
// (registers hold it, no marks; cursor on its 3-byte operand); 29 a range
// (registers hold the words without marks; cursor on the 8-byte operand); 34 a
// name reference when stopAtNames is 1 (cursor on its index); 35 a text
// reference and 30 an other-sheet reference in the highlight and recalculation
// commands (cursor after them; during the copy command the walker steps into an
// other-sheet reference and reports the token inside); 22 a volatile function
// or a procedure call by name during recalculation (cursor after it).
int ssTokenNext(int stopAtNames);

// 1 when len bytes of stored code can be walked to their end: the last byte
// 0, every opcode known to the function table, every operand, text and jump
// target inside the code, byte 255 nowhere as an opcode, and the end byte 0
// reached exactly at the end (embedded expressions end with their own 0
// before it). The walk stops, as every reader's does, at module operands
// (object members), which no reader of worksheet code steps over. Worksheet
// files check every formula and name definition with it before anything
// else reads them.
int ssCodeCheck(const uint8_t* code, size_t len);

// Rebases the formula code (len bytes) copied from sourceSheet into the current
// worksheet by the offsets: relative numbers move, clamped to the sheet; names
// are carried through nameMap (one 16-bit entry per source name index, 0 at the
// start of the copy). 1, or 0 when the copy is to stop.
int ssRefShift(SheetRec* sourceSheet, int16_t* nameMap, uint8_t* code, size_t len, int rowOffset, int colOffset);
// With the walker on the index of a name reference: maps the source name to an
// entry of the current worksheet (asking when a name of that text exists there)
// and rewrites the index. 1, or 0 to stop the copy.
int ssNameCarry(SheetRec* sourceSheet, int16_t* nameMap, int rowOffset, int colOffset);
// 1 when the code contains a reference to name entry index.
int ssNameUses(const uint8_t* code, size_t len, int index);
