// The check of stored code: compiled expressions that a file brings along
// (view files, definitions) are walked opcode by opcode before they are kept,
// as the evaluator would step over them, so damaged or foreign code is
// refused when it is loaded and never first met while it runs. The walk reads
// nothing outside the len bytes it is given.
#include <cstring>

#include "core/bytes.h"
#include "lang/expr/eval.h"
#include "lang/expr/fnmap.h"

namespace {

// How the bytes after an opcode of the evaluator's own are laid out.
enum CodeForm : uint8_t {
  CF_FUNCTION,  // a function of the map (or an opcode without a row: invalid)
  CF_NONE,      // no operands
  CF_END,       // the end byte
  CF_BAD,       // invalid in every code
  CF_TEXT,      // a zero-ended inline text
  CF_BYTE,      // one byte
  CF_SHORT,     // two bytes
  CF_LONG,      // four bytes
  CF_DOUBLE,    // eight bytes
  CF_CELL,      // three bytes: row word, column byte
  CF_JUMP,      // a signed 16-bit distance from the operand
  CF_PROC,      // count byte; with bit 7 a number byte, else the name
  CF_VAR,       // flag byte; with bit 7 an index byte, else the name
  CF_EXT,       // an extended code of the map
  CF_MODULE,    // operands only a module reads
  CF_FIELD,     // a field name as text, or 0, a 16-bit count and a 32-bit handle
};

struct CodeFormRow {
  uint8_t first, last;
  CodeForm form;
};

// The evaluator's own opcodes by their operand layout (everything else from
// 59 to 253 is a function opcode of the map).
const CodeFormRow kCodeForms[] = {
    {0, 0, CF_END},        // end of the code
    {1, 19, CF_NONE},      // logic, comparisons, joins, arithmetic, layout 18
    {20, 20, CF_TEXT},     // inline text
    {21, 21, CF_DOUBLE},   // number
    {22, 22, CF_TEXT},     // global variable by name
    {23, 23, CF_NONE},     // unary plus
    {24, 24, CF_FIELD},    // database field
    {25, 28, CF_CELL},     // worksheet cells
    {29, 30, CF_MODULE},   // ranges, sheets
    {31, 31, CF_JUMP},     // jump when false
    {32, 33, CF_BYTE},     // case and condition marks
    {34, 35, CF_MODULE},   // range names and texts
    {36, 36, CF_LONG},     // 32-bit integer
    {37, 37, CF_BYTE},     // constant mark
    {38, 38, CF_FIELD},    // database field references
    {39, 39, CF_TEXT},     // platform routine text
    {40, 40, CF_NONE},     // negation
    {41, 41, CF_JUMP},     // jump
    {42, 58, CF_NONE},     // stack, error marks, constants, assignment, power
    {77, 77, CF_SHORT},    // 16-bit integer
    {112, 112, CF_PROC},   // procedure called as a function
    {166, 166, CF_BAD},
    {167, 167, CF_NONE},   // else mark
    {179, 180, CF_NONE},   // layout mark, end of an embedded expression
    {185, 185, CF_NONE},   // evaluate a text
    {187, 188, CF_BYTE},   // blanks and line breaks
    {189, 199, CF_NONE},   // layout and source-form marks, equality 199
    {202, 205, CF_NONE},   // small constants
    {212, 213, CF_VAR},    // variable, variable reference
    {214, 214, CF_BAD},
    {233, 233, CF_NONE},   // equality
    {238, 238, CF_LONG},   // 32-bit integer
    {239, 239, CF_MODULE}, // automation member
    {240, 240, CF_BAD},
    {241, 241, CF_MODULE}, // the module's function without operands of the evaluator
    {242, 243, CF_NONE},   // comparisons
    {244, 248, CF_MODULE}, // module and database operands
    {249, 249, CF_TEXT},   // inline text
    {250, 252, CF_NONE},   // layout mark, current item
    {253, 253, CF_JUMP},   // embedded expression, jumped over
    {254, 254, CF_EXT},    // extended code
    {255, 255, CF_BAD},
};

CodeForm codeFormOf(unsigned op) {
  for (const CodeFormRow& r : kCodeForms)
    if (op >= r.first && op <= r.last) return r.form;
  return CF_FUNCTION;
}

// The position after a zero-ended text at p, or 0 when the code ends first.
size_t codeTextEnd(const uint8_t* code, size_t len, size_t p) {
  const void* z = p < len ? std::memchr(code + p, 0, len - p) : nullptr;
  return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - code) + 1 : 0;
}

}  // namespace

int calcCodeCheck(const uint8_t* code, size_t len) {
  if (!code || len == 0 || code[len - 1] != OP_END) return 0;
  if (!fnMapReady) fnMapInit();
  size_t p = 0;
  while (p < len) {
    const unsigned op = code[p++];
    const size_t left = len - p;
    switch (codeFormOf(op)) {
      case CF_END:
      case CF_MODULE:
        return 1;
      case CF_BAD:
        return 0;
      case CF_NONE:
        break;
      case CF_FIELD:
        // The name as typed, or the compiled form: a 0 byte, the count and
        // the handle of a live list (opcode 38 with count 0 has no handle:
        // the current item). Whether the handle is live is asked at run time.
        if (left >= 1 && code[p] != 0) {
          if (!(p = codeTextEnd(code, len, p))) return 0;
        } else {
          if (left < 3) return 0;
          const bool handle = op == 24 || memGetShort(code + p + 1) != 0;
          if (left < (handle ? 7u : 3u)) return 0;
          p += handle ? 7 : 3;
        }
        break;
      case CF_TEXT:
        if (!(p = codeTextEnd(code, len, p))) return 0;
        break;
      case CF_BYTE:
      case CF_SHORT:
      case CF_LONG:
      case CF_DOUBLE:
      case CF_CELL: {
        static const uint8_t kSize[] = {0, 0, 0, 0, 0, 1, 2, 4, 8, 3};
        const size_t n = kSize[codeFormOf(op)];
        if (left < n) return 0;
        p += n;
        break;
      }
      case CF_JUMP: {
        if (left < 2) return 0;
        const long target = static_cast<long>(p) + memGetShort(code + p);
        if (target < 0 || target > static_cast<long>(len)) return 0;
        p += 2;
        break;
      }
      case CF_PROC:
      case CF_VAR: {
        if (left < 1) return 0;
        if (code[p++] & 0x80) {
          if (p >= len) return 0;
          ++p;
        } else if (!(p = codeTextEnd(code, len, p))) {
          return 0;
        }
        break;
      }
      case CF_EXT:
      case CF_FUNCTION: {
        int fcode = static_cast<int>(op);
        if (op == OP_EXT) {
          if (left < 1 || code[p] > 226) return 0;
          fcode = 256 + code[p++];
        }
        const FnEntry* row = fnLookup(fcode);
        if (!row) return 0;
        if (row->form & FN_AT) {
          if (p >= len) return 0;
          ++p;
        }
        if ((row->form & FN_MARK) && p < len && code[p] == 255) ++p;
        if (row->form & FN_COUNT) {
          if (p >= len) return 0;
          ++p;
        }
        if (fnReadsOwnCode(row)) return 1;
        break;
      }
    }
  }
  // The walk went past the last byte without meeting the end byte as an
  // opcode: the final 0 was an operand.
  return 0;
}
