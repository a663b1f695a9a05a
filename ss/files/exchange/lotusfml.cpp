// Lotus formulas both ways. Import: the postfix byte code of a Lotus cell is
// rebuilt as formula text on a stack of pieces, which the cell store compiles.
// Export: a cell's formula text (ssUnparse) is read with the expression
// tokenizer by a recursive descent that writes Lotus postfix code.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_text.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/token.h"
#include "ss/core/sheet.h"
#include "ss/files/exchange/lotus.h"

namespace {

// The first two bound the index into kImport. PIECES_MAX and TEXT_MAX are the import's limits on
// pieces waiting on the stack and on their bytes, and the last two bound the function codes the
// export table can hold.
enum : int {
  LT_FIRST_FN = 31,
  LT_LAST_FN = 121,
  LT_VARIABLE = -1,  // a count byte follows the code
  PIECES_MAX = 50,
  TEXT_MAX = 1023,
  FN_EXPORT_FIRST = 54,
  FN_EXPORT_LAST = 234,
};

// Lotus function codes 31..121: the entry of the function-name table (0: no
// translation) and the argument count.
struct LtImport {
  int16_t entry;
  int8_t args;
};
// Indexed by the Lotus code minus 31, so a row must never be dropped or moved: code 33 is element
// 2, entry 90 with one argument. Code 114 holds entry 0 and is refused.
constexpr LtImport kImport[LT_LAST_FN - LT_FIRST_FN + 1] = {
    {160, 0},   {138, 0},   {90, 1},  {96, 1},  {63, 1},  {61, 1},  {60, 1},   // 31-37
    {78, 0},    {70, 1},    {68, 1},  {72, 1},  {67, 2},  {66, 1},  {65, 1},   // 38-44
    {64, 1},    {62, 1},    {59, 2},  {89, -1}, {161, 1}, {162, 1}, {55, 0},   // 45-51
    {56, 0},    {181, 0},   {122, 3}, {111, 0}, {102, 3}, {103, 3}, {93, 3},   // 52-58
    {31, 3},    {125, 1},   {126, 1}, {127, 1}, {107, 2}, {137, 3}, {215, 1},  // 59-65
    {216, 1},   {217, 1},   {163, 1}, {164, 1}, {146, 1}, {234, 1}, {92, 2},   // 66-72
    {153, 3},   {143, 1},   {142, 1}, {218, 3}, {219, 1}, {220, 1}, {221, 1},  // 73-79
    {79, -1},   {83, -1},   {88, -1}, {80, -1}, {81, -1}, {173, 3}, {101, 2},  // 80-86
    {86, -1},   {85, -1},   {100, 2}, {172, 3}, {344, 3}, {348, 3}, {353, 3},  // 87-93
    {345, 3},   {346, 3},   {351, 3}, {350, 3}, {165, 3}, {222, 1}, {223, 1},  // 94-100
    {152, 2},   {150, 1},   {151, 1}, {144, 2}, {145, 2}, {224, 4}, {149, 1},  // 101-107
    {225, 2},   {148, 1},   {148, 1}, {227, 1}, {226, 1}, {233, 2}, {0, 0},    // 108-114
    {185, 1},   {228, 3},   {108, 3}, {229, 3}, {206, 3}, {230, 4}, {231, 4},  // 115-121
};

// Indexed by the Lotus code minus 9, so 9 gives "+" and 19 gives ">".
const char* const kOperators[] = {"+", "-", "*", "/", "^", "=", "<>", "<=", ">=", "<", ">"};

// The export table: program function code 54..234 to Lotus code, 0 none.
struct LtExportTable {
  uint8_t code[FN_EXPORT_LAST + 1] = {};
  // Inverts kImport at compile time, so a pair added there is exported too when its entry lies in
  // 54..234. The assignments after the loop replace single results of the inversion and must stay
  // after it.
  constexpr LtExportTable() {
    for (int l = LT_FIRST_FN; l <= LT_LAST_FN; ++l) {
      const LtImport& e = kImport[l - LT_FIRST_FN];
      // Codes 109 and 110 both read as entry 148; leaving out 110 keeps the later one from
      // overwriting 109. The codes 91 to 97 are reached through the database step of
      // Exporter::function, and 59 is written by conditional().
      if (l == 59 || (l >= 91 && l <= 97) || l == 110) continue;
      if (e.entry >= FN_EXPORT_FIRST && e.entry <= FN_EXPORT_LAST) code[e.entry] = static_cast<uint8_t>(l);
    }
    // Here the two directions differ on purpose of the table: code 34 is read as entry 96 but
    // written for function 97, and 96 itself gets no code. Codes 57 and 58 are moved in the same
    // way.
    code[96] = code[103] = code[93] = 0;
    // 13 is no function code but the power operator, so a call of function 58 leaves its arguments
    // on the stack and is written like "^".
    code[58] = 13;
    code[97] = 34;
    code[104] = 57;
    code[94] = 58;
    code[123] = code[124] = 54;
    code[139] = 32;
    code[232] = 55;
  }
};
constexpr LtExportTable kExport;

// The name of a function-name entry ("" when it has none).
std::string entryName(int entry) {
  const char* n = strTabName(&calcFuncNames, entry);
  return n ? n : "";
}

// ---- Import --------------------------------------------------------------------

struct TextBuild {
  // The operand stack of the import. The total counts one byte more than each piece's length, so a
  // single piece may have at most 1022 bytes.
  std::vector<std::string> pieces;
  size_t total = 0;
  bool push(std::string s) {
    if (pieces.size() >= PIECES_MAX || total + s.size() + 1 > TEXT_MAX) return false;
    total += s.size() + 1;
    pieces.push_back(std::move(s));
    return true;
  }
  bool pop(std::string* out) {
    if (pieces.empty()) return false;
    *out = std::move(pieces.back());
    pieces.pop_back();
    // The length comes from the moved-out text, because the piece on the stack no longer holds it.
    total -= out->size() + 1;
    return true;
  }
};

// A reference word as a position: relative words are offsets from the cell.
// An absolute word past the file's limits gives -1.
int refPos(unsigned word, int current, int modulus) {
  // Bit 15 marks a relative word here, the reverse of the result, where it marks an absolute part.
  // The remainder makes large offsets act as negative ones: 0x7FFF from column 5 is 32772 % 256,
  // column 4.
  if (word & 0x8000) {
    int offset = static_cast<int>(word & 0x7FFF);
    return (current + offset) % modulus;
  }
  if (static_cast<int>(word) >= modulus) return -1;
  // The file counts absolute positions from 0 and the program from 1, so word 2 becomes position 3
  // with bit 15 set.
  return static_cast<int>((word + 1) | 0x8000);
}

// Reference text: a range name whose definition is exactly the reference,
// else the range text ("!" marks a range that is one cell).
std::string refText(const uint16_t* words, bool range, int row, int col) {
  // The file stores the column before the row for each corner. The row limit is the WK1 one in
  // both variants.
  int c1 = refPos(words[0], col, LT_COLS), r1 = refPos(words[1], row, LT_ROWS_MAX);
  int c2 = range ? refPos(words[2], col, LT_COLS) : c1, r2 = range ? refPos(words[3], row, LT_ROWS_MAX) : r1;
  if (c1 < 0 || r1 < 0 || c2 < 0 || r2 < 0) return "";
  SheetRec* s = ssCurSheet;
  // The search runs from the last name down, so of several names for the same reference the one
  // with the highest index is used.
  for (int i = s ? s->nameCount : 0; i >= 1; --i) {
    const uint8_t* e = ssNameEntry(s, i);
    if (!e) continue;
    int n = ssNameCodeLength(e);
    const uint8_t* code = ssNameCode(e);
    if (n < 1) continue;
    if (range) {
      // A range definition is the operation byte and four words, first row, last row, first
      // column, last column. They are compared with bit 15 included, so a name for an absolute
      // range does not stand for a relative one.
      if (code[0] != SS_OP_RANGE || n < 9) continue;
      if (memGetUShort(code + 1) == static_cast<unsigned>(r1 & 0xFFFF) &&
          memGetUShort(code + 3) == static_cast<unsigned>(r2 & 0xFFFF) &&
          memGetUShort(code + 5) == static_cast<unsigned>(c1 & 0xFFFF) &&
          memGetUShort(code + 7) == static_cast<unsigned>(c2 & 0xFFFF))
        return std::string("!") + ssNameText(e);
    } else {
      // For a single cell the absolute marks sit in the operation byte, bit 1 for the row and bit
      // 0 for the column, and must agree with the file's before the positions are compared.
      if (code[0] < SS_OP_CELL || code[0] > SS_OP_CELL_ABS || n < 4) continue;
      bool rowAbs = code[0] & 2, colAbs = code[0] & 1;
      if (rowAbs != ((r1 & 0x8000) != 0) || colAbs != ((c1 & 0x8000) != 0)) continue;
      if (ssCellOpRow(code + 1) == (r1 & 0x3FFF) && ssCellOpCol(code + 1) == (c1 & 0x3FFF)) return ssNameText(e);
    }
  }
  std::string t = lotusRangeText(r1, r2, c1, c2);
  if (range && r1 == r2 && c1 == c2) t = "!" + t;
  return t;
}

}  // namespace

// Works through the shared calcRefWords, rows first, and overwrites what a caller had there. The
// casts keep bit 15 as it is.
std::string lotusRangeText(int r1, int r2, int c1, int c2) {
  calcRefWords[0] = static_cast<int16_t>(r1);
  calcRefWords[1] = static_cast<int16_t>(r2);
  calcRefWords[2] = static_cast<int16_t>(c1);
  calcRefWords[3] = static_cast<int16_t>(c2);
  char buf[64];
  calcRangeText(buf);
  return buf;
}

// Operands push a piece, operators and functions replace theirs by one joined piece. The codes for
// 2, 3 and "+" give "2", "3", then "2+3". No parentheses are added for precedence, since the file
// carries its own as code 4. The output is set only at the end code, so a failure leaves it
// untouched.
int ssLotusFormulaText(const uint8_t* code, size_t len, int row, int col, std::string& out) {
  TextBuild b;
  size_t i = 0;
  // Every operand is checked against the remaining length before it is read; i already stands past
  // the operation byte.
  auto need = [&](size_t n) { return i + n <= len; };
  while (i < len) {
    int op = code[i++];
    switch (op) {
      case 0: {
        if (!need(8)) return 0;
        double v = memGetDouble(code + i);
        i += 8;
        char buf[MATH_G_SIZE];
        if (!std::isfinite(v) || !b.push(mathFormatG(v, buf, 15))) return 0;
        break;
      }
      case 1:
      case 2: {
        // A cell has two words, a range four. For a cell the last two stay unset, and refText does
        // not read them.
        size_t n = op == 1 ? 4 : 8;
        if (!need(n)) return 0;
        uint16_t w[4];
        for (size_t k = 0; k < n / 2; ++k) w[k] = static_cast<uint16_t>(memGetUShort(code + i + 2 * k));
        i += n;
        std::string t = refText(w, op == 2, row, col);
        if (t.empty() || !b.push(std::move(t))) return 0;
        break;
      }
      // A sound formula has come down to one piece here. Bytes after the end code are ignored.
      case 3:
        if (b.pieces.size() != 1) return 0;
        out = b.pieces.back();
        return 1;
      case 4:
      case 8:
      case 22: {
        std::string a;
        if (!b.pop(&a)) return 0;
        if (op == 4) a = "(" + a + ")";
        else if (op == 8) a = "-" + a;
        else a = entryName(168) + "(" + a + ")";
        if (!b.push(std::move(a))) return 0;
        break;
      }
      case 5: {
        if (!need(2)) return 0;
        int v = memGetShort(code + i);
        i += 2;
        if (!b.push(std::to_string(v))) return 0;
        break;
      }
      // The closing zero must lie inside the code; without one the search would have no end to
      // copy to, so the formula is refused.
      case 6: {
        const void* z = std::memchr(code + i, 0, len - i);
        if (!z) return 0;
        size_t n = static_cast<size_t>(static_cast<const uint8_t*>(z) - (code + i));
        if (n > TEXT_MAX) return 0;
        std::string t(reinterpret_cast<const char*>(code + i), n);
        i += n + 1;
        ssLotusCharsIn(t.data());
        // The translation stops at a byte it turns into 0, which can shorten the text. Quotes are
        // then doubled, so a"b becomes "a""b".
        t.resize(std::strlen(t.c_str()));
        std::string q = "\"";
        for (char c : t) {
          q += c;
          if (c == '"') q += '"';
        }
        q += '"';
        if (!b.push(std::move(q))) return 0;
        break;
      }
      // Changes nothing in the text, but still needs an operand on the stack.
      case 23:
        if (b.pieces.empty()) return 0;
        break;
      default: {
        std::string a, c;
        if ((op >= 9 && op <= 21) || op == 24) {
          // The right operand was pushed last, so it comes off first.
          if (!b.pop(&c) || !b.pop(&a)) return 0;
          // Built by appending: GCC 12 reports a false overlap in "text" + std::string.
          std::string j;
          if (op <= 19) {
            j.append(kOperators[op - 9]);
          } else if (op == 24) {
            j.push_back('|');
          } else {
            // Codes 20 and 21 are spelled by name-table entries 1 and 2, with blanks to keep the
            // word apart from its operands. The export writes the same codes for token types 1 and
            // 2.
            j.push_back(' ');
            j.append(entryName(op - 19));
            j.push_back(' ');
          }
          a.append(j).append(c);
          if (!b.push(a)) return 0;
          break;
        }
        // Keeps the index into kImport in range, and also refuses the codes below 31 that no case
        // above handles.
        if (op < LT_FIRST_FN || op > LT_LAST_FN) return 0;
        const LtImport& e = kImport[op - LT_FIRST_FN];
        if (!e.entry) return 0;
        int n = e.args;
        if (n == LT_VARIABLE) {
          if (!need(1)) return 0;
          n = code[i++];
        }
        // The count byte comes from the file and may exceed what is on the stack.
        if (static_cast<size_t>(n) > b.pieces.size()) return 0;
        // The two truth values are constants of the language, written as numbers.
        std::string name = entryName(e.entry);
        bool word = !name.empty() && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
        std::string t = word ? "@" + name : name;
        if (n) {
          // With a decimal comma, blanks set the separating comma apart from the one inside
          // numbers.
          const char* sep = mathDecimalSep == ',' ? " , " : ",";
          t += "(";
          // The arguments are the topmost n pieces, already in written order from the deepest up.
          size_t first = b.pieces.size() - static_cast<size_t>(n);
          for (size_t k = first; k < b.pieces.size(); ++k) {
            if (k > first) t += sep;
            t += b.pieces[k];
          }
          t += ")";
          // They are popped rather than erased so that the byte total falls with them; the joined
          // text is then measured against the limit without counting its arguments twice.
          for (int k = 0; k < n; ++k) b.pop(&a);
        }
        if (!b.push(std::move(t))) return 0;
        break;
      }
    }
  }
  return 0;  // no end code
}

// ---- Export ------------------------------------------------------------------------

namespace {

enum : int {
  TK_END = 0,
  TK_JOIN = 12,
  TK_PLUS = 14,
  TK_MINUS = 15,
  TK_TIMES = 16,
  TK_DIVIDE = 17,
  TK_POWER = 19,
  TK_OPEN = 192,
  TK_CLOSE = 193,
  TK_COMMA = 198,
  TK_THEN = 166,
  TK_ELSE = 167,
  TK_NOT = 168,
  TK_BANG = 5,
  FN_IF = 31,
  FN_AVG = 82,
  FN_TIME = 137,
  LT_AVG = 81,
};

// Lotus codes of the comparison and logical operators 1..11 (0: none).
constexpr uint8_t kCompare[12] = {0, 20, 21, 14, 14, 0, 0, 19, 17, 18, 16, 15};

// Whether every cell of the block holds a number or a formula of a number
// (or nothing): over such cells our avg and Lotus @AVG, which counts labels
// as zeros, agree.
bool onlyNumbers(int r1, int r2, int c1, int c2) {
  // The cells are fetched one by one through the shared ssFetchCell, so the answer reflects the
  // sheet at the time of the export and the cost grows with the block.
  SheetRec* s = ssCurSheet;
  if (!s) return false;
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      ssCellFetch(s, r, c);
      const CellRec* cell = ssFetchCell;
      if (!cell) continue;
      const int content = cell->kind & SK_CONTENT;
      if (content == SK_NUMBER) continue;
      // A formula is judged by its stored result type, not by evaluating it again.
      if (content == SK_FORMULA && (ssFormula(const_cast<CellRec*>(cell))->attr & SA_RESULT) != 2) continue;
      return false;
    }
  return true;
}

// Each level from concat down to primary starts with its first token already read and returns with
// the first token it does not use. Operands are written before their operator, which yields
// postfix code directly. Bytes already written stay in the output after a failure.
struct Exporter {
  std::string& out;
  int row, col;
  int error = 0;
  bool forceRange = false;
  // The blocks read while the arguments of an avg are read (rows, columns).
  std::vector<std::array<int, 4>> blocks;
  int inAvg = 0;

  // The first error is kept, since callers further up may report a more general one.
  bool fail(int e) {
    if (!error) error = e;
    return false;
  }
  void next() {
    if (!tokNext()) tokType = -1;  // unreadable: refused by every level
  }
  void emit(int b) { out += static_cast<char>(b); }
  void emit16(int v) {
    emit(v & 0xFF);
    emit((v >> 8) & 0xFF);
  }

  // Only WK1 has the join code 24; for WKS the join token is left standing and refused by the
  // check below. That check also stops two operands in a row, such as "2 3".
  bool concat() {
    if (!compare()) return false;
    while (ssLotusWk1 && tokType == TK_JOIN) {
      next();
      if (!compare()) return false;
      emit(24);
    }
    if (tokType != TK_END && tokType != TK_COMMA && tokType != TK_CLOSE && tokType != TK_THEN &&
        tokType != TK_ELSE)
      return fail(LT_ERR_NOT_EXPRESSIBLE);
    return true;
  }
  // Sums group from the left: 5-2-1 is written 5, 2, 10, 1, 10.
  bool compare() {
    if (!product()) return false;
    for (;;) {
      if (tokType == TK_PLUS || tokType == TK_MINUS) {
        int c = tokType == TK_PLUS ? 9 : 10;
        next();
        if (!product()) return false;
        emit(c);
      } else if (tokType >= 1 && tokType <= 11) {
        // Types 3 and 4 both give code 14, the equal sign. Types 5 and 6 have none, so "!" is
        // refused in an operator's place.
        int c = kCompare[tokType];
        if (!c) return fail(LT_ERR_NOT_EXPRESSIBLE);
        next();
        // The whole rest at this level becomes the right operand, so chained comparisons group
        // from the right: 1<2<3 writes both operators after the 3.
        if (!compare()) return false;
        emit(c);
        return true;
      } else {
        return true;
      }
    }
  }
  bool product() {
    if (!power()) return false;
    while (tokType == TK_TIMES || tokType == TK_DIVIDE) {
      int c = tokType == TK_TIMES ? 11 : 12;
      next();
      if (!power()) return false;
      emit(c);
    }
    return true;
  }
  // Powers group from the left, and a sign belongs to the operand: -2^2 is written 2, 8, 2, 13,
  // the negation before the power.
  bool power() {
    if (!primary()) return false;
    while (tokType == TK_POWER) {
      next();
      if (!primary()) return false;
      emit(13);
    }
    return true;
  }
  bool primary() {
    switch (tokType) {
      case TK_PLUS:
        next();
        return primary();
      case TK_MINUS:
      case TK_NOT: {
        int c = tokType == TK_MINUS ? 8 : 22;
        next();
        if (!primary()) return false;
        emit(c);
        return true;
      }
      // Code 4 changes no value, but lets the reader show the parentheses again.
      case TK_OPEN:
        next();
        if (!concat()) return false;
        if (tokType != TK_CLOSE) return fail(LT_ERR_NOT_EXPRESSIBLE);
        next();
        emit(4);
        return true;
      case OP_NUM:
        // The tokenizer leaves the value in calcArgs[1], so it is used before the next token is
        // read.
        number(calcArgs[1]);
        next();
        return true;
      case OP_STR: {
        if (!ssLotusWk1) return fail(LT_ERR_NOT_EXPRESSIBLE);
        // The translation works in place, so it gets a copy and the token's own text stays as it
        // was.
        std::string t = tokText;
        ssLotusCharsOut(t.data());
        emit(6);
        out += t.c_str();
        emit(0);
        next();
        return true;
      }
      // Marks a range that is one cell, the form refText writes on import. Only a reference or a
      // name may follow; reference() uses up the mark.
      case TK_BANG:
        forceRange = true;
        next();
        if (tokType < SS_OP_CELL || (tokType > SS_OP_RANGE && tokType != SS_OP_NAME)) {
          forceRange = false;
          return fail(LT_ERR_NOT_EXPRESSIBLE);
        }
        return primary();
      case TK_END:
        return true;  // an empty operand at the end of the text
      case SS_OP_TEXTREF:
      case SS_OP_SHEET:
        return fail(LT_ERR_NOT_EXPRESSIBLE);
      default:
        if ((tokType >= SS_OP_CELL && tokType <= SS_OP_RANGE) || tokType == SS_OP_NAME) return reference();
        return function();
    }
  }
  bool reference() {
    // Another worksheet's reference leaves its sheet name in the token text.
    if (tokType != SS_OP_NAME && tokText[0]) return fail(LT_ERR_NOT_EXPRESSIBLE);
    int r1, r2, c1, c2;
    if (tokType == SS_OP_NAME) {
      r1 = ssRefRow1, r2 = ssRefRow2, c1 = ssRefCol1, c2 = ssRefCol2;
      if (ssRefSheet && ssRefSheet != ssCurSheet) return fail(LT_ERR_NOT_EXPRESSIBLE);
    } else {
      r1 = tokRefRow1, r2 = tokRefRow2, c1 = tokRefCol1, c2 = tokRefCol2;
    }
    // Equal corners still make a range when "!" stood before them, or when a range token's corners
    // differ only in their absolute marks. Otherwise they are written as a single cell.
    bool range = forceRange || (r1 & SS_REF_NUM) != (r2 & SS_REF_NUM) || (c1 & SS_REF_NUM) != (c2 & SS_REF_NUM) ||
                 (tokType == SS_OP_RANGE && ((r1 ^ r2) | (c1 ^ c2)) & SS_REF_ABS);
    forceRange = false;
    int v[4] = {c1, r1, c2, r2};
    // References at any depth inside the arguments are collected, so average() can look at their
    // cells afterwards.
    if (inAvg)
      blocks.push_back({r1 & SS_REF_NUM, r2 & SS_REF_NUM, c1 & SS_REF_NUM, c2 & SS_REF_NUM});
    uint16_t w[4];
    for (int k = 0; k < 4; ++k) {
      bool isRow = k & 1;
      int index = (v[k] & SS_REF_NUM) - 1;
      // The limit follows the variant: row 2049 has index 2048 and is outside for WKS but inside
      // for WK1.
      if (index < 0 || index >= (isRow ? lotusRowLimit() : LT_COLS)) return fail(LT_ERR_OUTSIDE);
      // An absolute part is the index from 0. A relative one is the distance from the formula's
      // cell in 14 bits with bit 15 set: column 4 seen from column 5 is -1, written 0xBFFF, which
      // refPos turns back into 4.
      if (v[k] & SS_REF_ABS)
        w[k] = static_cast<uint16_t>(index);
      else
        w[k] = static_cast<uint16_t>(((index - (isRow ? row : col) + 1) & 0x3FFF) | 0x8000);
    }
    emit(range ? 2 : 1);
    for (int k = 0; k < (range ? 4 : 2); ++k) emit16(w[k]);
    next();
    return true;
  }
  void number(double v) {
    // Whole numbers that fit 16 bits take the short code 5; 40000 or 0.5 takes code 0 and eight
    // bytes. The range is tested before the cast, which is defined only for values that fit.
    if (v == std::floor(v) && v >= -32768 && v <= 32767) {
      emit(5);
      emit16(static_cast<int>(v));
      return;
    }
    emit(0);
    uint8_t b[8];
    memPutDouble(b, v);
    out.append(reinterpret_cast<const char*>(b), 8);
  }
  bool function() {
    int fn = tokType;
    if (fn < FN_EXPORT_FIRST || fn > FN_EXPORT_LAST) {
      if (fn != FN_IF) return fail(LT_ERR_NOT_EXPRESSIBLE);
    }
    // These describe the current token and are copied before next() replaces them.
    int flags = tokFuncFlags, minArgs = tokMinArgs, maxArgs = tokMaxArgs;
    if (maxArgs >= 15) maxArgs = 255;
    // The database forms of the statistics come as the statistic without its
    // count flag (their three arguments are fixed).
    bool database = fn >= 79 && fn <= 88 && !(flags & TF_COUNT);
    if (fn == FN_IF) return conditional();
    if (fn == FN_AVG && !database && (flags & TF_COUNT)) return average();
    // Function 82 has no entry in the table, so avg in its database form is refused here.
    int lotus = kExport.code[fn];
    if (!lotus) return fail(LT_ERR_NOT_EXPRESSIBLE);
    // A name whose call carries a modifier or marker byte has the Lotus meaning
    // only in its at-sign form.
    if (!database && (flags & (TF_ATBYTE | TF_MARK)) && !tokAtSign && !calcFuncFormsByCount(flags, minArgs, maxArgs))
      return fail(LT_ERR_NOT_EXPRESSIBLE);
    if (!ssLotusWk1 && ((lotus >= 64 && lotus <= 79) || lotus > 98)) return fail(LT_ERR_NOT_EXPRESSIBLE);
    if (database) {
      // Moves a statistic to its database code: function 79 has code 80 and becomes 91, while 87
      // and 88 become 96 and 97.
      if (lotus >= 80 && lotus <= 84) lotus += 11;
      else if (lotus == 87 || lotus == 88) lotus += 9;
      else return fail(LT_ERR_NOT_EXPRESSIBLE);
    }
    bool variable = false;
    if (fn == FN_TIME) {
      minArgs = maxArgs = 3;
    } else if (minArgs != maxArgs) {
      bool list = fn >= 79 && fn <= 89 && !database;
      if (list) {
        variable = true;
      } else {
        // Lotus reads a fixed number of arguments for these, with no count byte, so a call that
        // leaves out optional ones is refused. The numbers must agree with kImport.
        int fixed = (fn >= 125 && fn <= 127) ? 1 : (fn == 100 || fn == 101) ? 2 : 3;
        minArgs = maxArgs = fixed;
      }
    } else if (database) {
      minArgs = maxArgs = 3;
    }
    next();
    int count = 0;
    if (maxArgs) {
      if (!arguments(minArgs, maxArgs, &count)) return false;
    }
    // The code follows its arguments, and the count follows the code, the order in which the
    // import reads them.
    emit(lotus);
    if (variable) emit(count);
    return true;
  }
  // avg: written as @AVG when the cells its arguments read hold no label.
  bool average() {
    int maxArgs = tokMaxArgs >= 15 ? 255 : tokMaxArgs;
    int minArgs = tokMinArgs;
    next();
    // Remembers where this avg's own blocks begin. Those of a nested avg are added behind and
    // tested again by the outer one; only the outermost clears the list.
    const size_t first = blocks.size();
    ++inAvg;
    int count = 0;
    bool ok = arguments(minArgs, maxArgs, &count);
    // Lowered before the result is tested, so the depth is right on failure too.
    --inAvg;
    if (!ok) return false;
    for (size_t k = first; k < blocks.size(); ++k) {
      const std::array<int, 4>& b = blocks[k];
      // The corners may come in either order, so each pair is sorted before the walk.
      if (!onlyNumbers(std::min(b[0], b[1]), std::max(b[0], b[1]), std::min(b[2], b[3]), std::max(b[2], b[3])))
        return fail(LT_ERR_NOT_EXPRESSIBLE);
    }
    if (!inAvg) blocks.clear();
    emit(LT_AVG);
    emit(count);
    return true;
  }
  bool arguments(int minArgs, int maxArgs, int* count) {
    if (tokType != TK_OPEN) {
      // A function that needs no arguments may stand without parentheses; the caller's count then
      // stays 0.
      if (minArgs == 0) return true;
      return fail(LT_ERR_NOT_EXPRESSIBLE);
    }
    next();
    int n = 0;
    if (tokType == TK_CLOSE) {
      next();
    } else {
      for (;;) {
        if (!concat()) return false;
        ++n;
        // A comma after the last allowed argument is not taken, so it fails the test for the
        // closing parenthesis.
        if (tokType == TK_COMMA && n < maxArgs) {
          next();
          continue;
        }
        if (tokType != TK_CLOSE) return fail(LT_ERR_NOT_EXPRESSIBLE);
        next();
        break;
      }
    }
    if (n < minArgs) return fail(LT_ERR_NOT_EXPRESSIBLE);
    *count = n;
    return true;
  }
  bool conditional() {
    next();
    // An opening parenthesis right after the word selects the call form with exactly three
    // arguments; otherwise the then and else words must follow. Both write condition, first value
    // and second value, then 59 without a count.
    if (tokType == TK_OPEN) {
      int n = 0;
      if (!arguments(3, 3, &n)) return false;
    } else {
      if (!concat()) return false;
      if (tokType != TK_THEN) return fail(LT_ERR_NOT_EXPRESSIBLE);
      next();
      if (!concat()) return false;
      if (tokType != TK_ELSE) return fail(LT_ERR_NOT_EXPRESSIBLE);
      next();
      if (!concat()) return false;
    }
    emit(59);
    return true;
  }
};

}  // namespace

int ssLotusFormulaCode(const char* text, int row, int col, std::string& code, int* error) {
  code.clear();
  int16_t keptMarks = ssKeepMarks;
  // Must be set before the first token is read. It and tokPos are shared with other users of the
  // tokenizer and are put back on success and failure alike.
  ssKeepMarks = 1;
  const char* savedPos = tokPos;
  Exporter x{code, row, col, 0, false, {}, 0};
  tokPos = text;
  x.next();
  // concat() also stops at a comma, a closing parenthesis, then or else, which are right only
  // inside a larger construct; at the top level just the end of the text will do.
  bool ok = x.concat() && (tokType == TK_END || x.fail(LT_ERR_NOT_EXPRESSIBLE));
  tokPos = savedPos;
  ssKeepMarks = keptMarks;
  if (!ok) {
    *error = x.error ? x.error : LT_ERR_NOT_EXPRESSIBLE;
    // The code may hold part of the formula here, so it is of use only after a result of 1.
    return 0;
  }
  code += static_cast<char>(3);
  *error = 0;
  return 1;
}
