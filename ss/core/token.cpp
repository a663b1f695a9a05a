// The reference walker over compiled code, the rebasing of a copied formula's
// references and the carrying of range names into another worksheet. Every
// operand is checked against the end of the code before it is read: damaged
// code ends a walk (result 0) instead of being read past. A name chain that
// comes back to a name being carried stops the copy instead of looping.
#include "ss/core/token.h"

#include <cstring>
#include <utility>

#include "core/mem.h"
#include "lang/expr/eval.h"
#include "lang/values/nametab.h"
#include "ss/core/corelocal.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"

const uint8_t* ssTokCursor;
const uint8_t* ssTokEnd;
int ssTokLastOp;

namespace {

enum : int {
  MSG_NAME_EXISTS = 1218,  // the name exists in the target: use it?
  MSG_NAME_NEW = 1219,     // the name to store the carried definition under
  CARRY_NAME_MAX = 50,
  CARRY_DEPTH = 32,
  OP_INVALID = 255,
  EXT_BASE = 256,
};

// Opcodes whose value can change without a change of their arguments
// (extended codes as 256 + code).
struct VolatileSpan {
  int16_t first, last;
};
constexpr VolatileSpan tokVolatile[] = {
    {6, 6},     {22, 22},   {73, 76},   {91, 91},   {99, 99},   {109, 109}, {111, 111}, {113, 137},
    {140, 140}, {155, 159}, {162, 162}, {180, 181}, {185, 185}, {201, 201}, {207, 207}, {210, 211},
    {215, 217}, {219, 221}, {225, 225}, {232, 232}, {257, 261}, {264, 266}, {289, 300}, {302, 302},
    {309, 312}, {314, 320}, {324, 324}, {326, 329},
};

bool tokIsVolatile(int op) {
  for (const VolatileSpan& v : tokVolatile)
    if (op >= v.first && op <= v.last) return true;
  return false;
}

// Steps over a zero-ended text at the cursor; false when the code ends first.
bool tokSkipText() {
  const void* z = std::memchr(ssTokCursor, 0, static_cast<size_t>(ssTokEnd - ssTokCursor));
  if (!z) return false;
  ssTokCursor = static_cast<const uint8_t*>(z) + 1;
  return true;
}

bool tokSkip(int n) {
  if (ssTokEnd - ssTokCursor < n) return false;
  ssTokCursor += n;
  return true;
}

// A cell or range token with its operand, as an other-sheet prefix carries it.
bool tokSkipReference() {
  if (ssTokCursor >= ssTokEnd) return false;
  int op = *ssTokCursor;
  if (op < SS_OP_CELL || op > SS_OP_RANGE) return false;
  ++ssTokCursor;
  return tokSkip(op == SS_OP_RANGE ? 8 : 3);
}

struct WalkState {
  const uint8_t* cursor;
  const uint8_t* end;
  int lastOp;
};
WalkState tokSave() { return WalkState{ssTokCursor, ssTokEnd, ssTokLastOp}; }
void tokRestore(const WalkState& w) {
  ssTokCursor = w.cursor;
  ssTokEnd = w.end;
  ssTokLastOp = w.lastOp;
}

void tokPutIndex(uint8_t* at, int index) {
  at[0] = static_cast<uint8_t>(index);
  at[1] = static_cast<uint8_t>(index >> 8);
}

int tokClamp(int v, int max) { return v < 1 ? 1 : (v > max ? max : v); }

}  // namespace

void ssTokenStart(const uint8_t* code, size_t len) {
  ssTokCursor = code;
  ssTokEnd = code + len;
  ssTokLastOp = 0;
}

int ssTokenNext(int stopAtNames) {
  for (;;) {
    if (!ssTokCursor || ssTokCursor >= ssTokEnd) return SS_TOK_END;
    int op = *ssTokCursor++;
    if (op == OP_EXT) {
      if (ssTokCursor >= ssTokEnd) return SS_TOK_END;
      op = EXT_BASE + *ssTokCursor++;
    }
    ssTokLastOp = op;
    FuncDesc d;
    if (!calcFuncDesc(static_cast<unsigned>(op), &d)) return SS_TOK_END;
    int kind = d.kind;
    switch (kind) {
      case 1: case 8: case 11: case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
      case 39: case 48:
        break;
      case 2: case 3: case 4: case 5: case 6: case 7: {
        if (op >= STAT_FIRST && op <= STAT_LAST) {
          int at = (d.flags & F_ATBYTE) ? 1 : 0;
          FuncDesc db;
          if (ssTokEnd - ssTokCursor > at && ssTokCursor[at] == 0xFF && calcFuncDesc(op + STAT_DB_SHIFT, &db))
            d = db;
        }
        if ((d.flags & F_ATBYTE) && !tokSkip(1)) return SS_TOK_END;
        if ((d.flags & F_MARK) && ssTokCursor < ssTokEnd && *ssTokCursor == 0xFF) ++ssTokCursor;
        if (d.kind == 7 && !tokSkip(1)) return SS_TOK_END;
        if (d.kind >= 2 && d.kind <= 7 && ssCommandCode == SS_CMD_RECALC && tokIsVolatile(op))
          return SS_TOK_VOLATILE;
        break;
      }
      case 9: case 18: case 41:
        if (!tokSkip(1)) return SS_TOK_END;
        break;
      case 10: {
        // Procedure call: a count byte, then the name, or one index byte when
        // its bit 7 marks a procedure of the running module.
        if (ssTokCursor >= ssTokEnd) return SS_TOK_END;
        int count = *ssTokCursor++;
        if (count & 0x80) {
          if (!tokSkip(1)) return SS_TOK_END;
          break;
        }
        if (!tokSkipText()) return SS_TOK_END;
        if (ssCommandCode == SS_CMD_RECALC) return SS_TOK_VOLATILE;
        break;
      }
      case 20: {
        // Variable: a flag byte, then the name, or one index byte when bit 7 is set.
        if (ssTokCursor >= ssTokEnd) return SS_TOK_END;
        int flag = *ssTokCursor++;
        if ((flag & 0x80) ? !tokSkip(1) : !tokSkipText()) return SS_TOK_END;
        break;
      }
      case 12: case 13: case 19:
        if (!tokSkipText()) return SS_TOK_END;
        if (op == SS_OP_TEXTREF && (ssCommandCode == SS_CMD_HIGHLIGHT || ssCommandCode == SS_CMD_RECALC))
          return SS_OP_TEXTREF;
        break;
      case 14:
        if (!tokSkip(8)) return SS_TOK_END;
        break;
      case 15: case 29:
        if (!tokSkip(2)) return SS_TOK_END;
        break;
      case 17: case 40:
        if (!tokSkip(4)) return SS_TOK_END;
        break;
      case 30: {
        if (ssTokEnd - ssTokCursor < 3) return SS_TOK_END;
        ssRefRow1 = ssRefRow2 = static_cast<int16_t>(ssCellOpRow(ssTokCursor));
        ssRefCol1 = ssRefCol2 = static_cast<int16_t>(ssCellOpCol(ssTokCursor));
        return op;
      }
      case 31: {
        if (ssTokEnd - ssTokCursor < 8) return SS_TOK_END;
        const uint8_t* p = ssTokCursor;
        ssRefRow1 = static_cast<int16_t>((p[0] | p[1] << 8) & SS_REF_NUM);
        ssRefRow2 = static_cast<int16_t>((p[2] | p[3] << 8) & SS_REF_NUM);
        ssRefCol1 = static_cast<int16_t>((p[4] | p[5] << 8) & SS_REF_NUM);
        ssRefCol2 = static_cast<int16_t>((p[6] | p[7] << 8) & SS_REF_NUM);
        return SS_OP_RANGE;
      }
      case 32:
        if (ssTokEnd - ssTokCursor < 2) return SS_TOK_END;
        if (stopAtNames) return SS_OP_NAME;
        ssTokCursor += 2;
        if (ssTokCursor < ssTokEnd && *ssTokCursor == 0xFF) ++ssTokCursor;
        break;
      case 33:
        if (!tokSkipText()) return SS_TOK_END;
        if (ssCommandCode == SS_CMD_COPY) break;  // the reference inside is reported next
        if (!tokSkipReference()) return SS_TOK_END;
        if (ssCommandCode == SS_CMD_HIGHLIGHT || ssCommandCode == SS_CMD_RECALC) return SS_OP_SHEET;
        break;
      default:  // 0, 34 to 38, 42 to 47, above 48: the walk ends
        return SS_TOK_END;
    }
  }
}

int ssCodeCheck(const uint8_t* code, size_t len) {
  if (!code || !len || code[len - 1] != 0) return 0;
  const uint8_t* p = code;
  const uint8_t* const end = code + len;
  int embedded = 0;
  auto skip = [&](size_t n) {
    if (static_cast<size_t>(end - p) < n) return false;
    p += n;
    return true;
  };
  auto text = [&] {
    const void* z = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (!z) return false;
    p = static_cast<const uint8_t*>(z) + 1;
    return true;
  };
  // A jump's 16-bit offset counts from the operand and must land inside the code.
  auto target = [&] {
    if (end - p < 2) return false;
    const uint8_t* to = p + static_cast<int16_t>(p[0] | p[1] << 8);
    p += 2;
    return to >= code && to <= end;
  };
  while (p < end) {
    int op = *p++;
    if (op == OP_INVALID) return 0;
    if (op == OP_EXT) {
      if (p >= end) return 0;
      op = EXT_BASE + *p++;
    }
    FuncDesc d;
    if (!calcFuncDesc(static_cast<unsigned>(op), &d)) return 0;
    bool ok = true;
    switch (d.kind) {
      case 0:  // the end of an embedded expression, or of the code
        if (embedded) {
          --embedded;
          break;
        }
        return p == end ? 1 : 0;
      case 1: case 8: case 11: case 16: case 21: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
      case 35: case 48:
        break;
      case 2: case 3: case 4: case 5: case 6: case 7: {
        if (op >= STAT_FIRST && op <= STAT_LAST) {
          int at = (d.flags & F_ATBYTE) ? 1 : 0;
          FuncDesc db;
          if (end - p > at && p[at] == 0xFF && calcFuncDesc(static_cast<unsigned>(op + STAT_DB_SHIFT), &db)) d = db;
        }
        if (d.flags & F_ATBYTE) ok = skip(1);
        if (ok && (d.flags & F_MARK) && p < end && *p == 0xFF) ++p;
        if (ok && d.kind == 7) ok = skip(1);
        break;
      }
      case 9: case 18:
        ok = skip(1);
        break;
      case 10:  // procedure call: a count byte, then an index byte (bit 7) or the name
      case 20:  // variable: a flag byte, then an index byte (bit 7) or the name
        ok = p < end && ((*p++ & 0x80) ? skip(1) : text());
        break;
      case 12: case 13: case 19:
        ok = text();
        break;
      case 14: ok = skip(8); break;
      case 15: ok = skip(2); break;
      case 17: case 40: ok = skip(4); break;
      case 29: ok = target(); break;
      case 30: ok = skip(3); break;
      case 31: ok = skip(8); break;
      case 32:
        ok = skip(2);
        if (ok && p < end && *p == 0xFF) ++p;
        break;
      case 33:  // other-sheet prefix: the name, then one cell or range token
        ok = text() && p < end && *p >= SS_OP_CELL && *p <= SS_OP_RANGE;
        if (ok) ok = skip(*p == SS_OP_RANGE ? 9 : 4);
        break;
      case 38:  // an embedded expression follows, ending with its own end byte
        ok = target();
        ++embedded;
        break;
      case 47:
        // Module operands (object members, module functions): no reader of
        // worksheet code steps over them (the walker ends, the evaluator
        // hands them to the module, which bounds them), so nothing after
        // them is ever read.
        return 1;
      default:  // kinds no formula holds
        return 0;
    }
    if (!ok) return 0;
  }
  return 0;
}

int ssRefShift(SheetRec* sourceSheet, int16_t* nameMap, uint8_t* code, size_t len, int rowOffset, int colOffset) {
  WalkState saved = tokSave();
  ssTokenStart(code, len);
  int result = 1;
  for (;;) {
    int k = ssTokenNext(1);
    uint8_t* p = const_cast<uint8_t*>(ssTokCursor);
    if (k >= SS_OP_CELL && k <= SS_OP_CELL_ABS) {
      int row = ssRefRow1, col = ssRefCol1;
      if (k == SS_OP_CELL || k == SS_OP_CELL_COLABS) row = tokClamp(row + rowOffset, SS_ROWS);
      if (k == SS_OP_CELL || k == SS_OP_CELL_ROWABS) col = tokClamp(col + colOffset, SS_COLS);
      ssCellOpPut(p, row, col);
      ssTokCursor += 3;
    } else if (k == SS_OP_RANGE) {
      int w[4];
      for (int i = 0; i < 4; ++i) w[i] = p[2 * i] | p[2 * i + 1] << 8;
      for (int i = 0; i < 4; ++i) {
        if (w[i] & 0x8000) continue;
        w[i] = i < 2 ? tokClamp((w[i] & SS_REF_NUM) + rowOffset, SS_ROWS)
                     : tokClamp((w[i] & SS_REF_NUM) + colOffset, SS_COLS);
      }
      if ((w[1] & SS_REF_NUM) < (w[0] & SS_REF_NUM)) std::swap(w[0], w[1]);
      if ((w[3] & SS_REF_NUM) < (w[2] & SS_REF_NUM)) std::swap(w[2], w[3]);
      for (int i = 0; i < 4; ++i) tokPutIndex(p + 2 * i, w[i]);
      ssTokCursor += 8;
    } else if (k == SS_OP_NAME) {
      if (sourceSheet != ssCurSheet && !ssNameCarry(sourceSheet, nameMap, rowOffset, colOffset)) {
        result = 0;
        break;
      }
      ssTokCursor += 2;
      if (ssTokCursor < ssTokEnd && *ssTokCursor == 0xFF) ++ssTokCursor;
    } else {
      break;
    }
  }
  tokRestore(saved);
  return result;
}

namespace {

int carryStack[CARRY_DEPTH];  // source names being carried, outermost first
int carryDepth;

// The entry a name's definition leads to when it is only a name reference:
// follows such references while the first reference of a definition is one.
int carryChainEnd(SheetRec* source, int i) {
  WalkState saved = tokSave();
  for (int hops = 0; hops <= source->nameCount; ++hops) {
    const uint8_t* e = ssNameEntry(source, i);
    int len = ssNameCodeLength(e);
    ssTokenStart(ssNameCode(e), static_cast<size_t>(len > 0 ? len : 0));
    if (ssTokenNext(1) != SS_OP_NAME) break;
    int next = ssTokCursor[0] | ssTokCursor[1] << 8;
    if (!ssNameEntry(source, next)) break;
    i = next;
  }
  tokRestore(saved);
  return i;
}

}  // namespace

int ssNameCarry(SheetRec* sourceSheet, int16_t* nameMap, int rowOffset, int colOffset) {
  uint8_t* at = const_cast<uint8_t*>(ssTokCursor);
  if (!at || ssTokEnd - at < 2) return 0;
  int i = at[0] | at[1] << 8;
  const uint8_t* e = ssNameEntry(sourceSheet, i);
  if (!e) return 1;  // a reference to no entry stays as it is
  if (nameMap[i]) {
    tokPutIndex(at, nameMap[i]);
    return 1;
  }
  char name[CARRY_NAME_MAX + 1];
  std::strncpy(name, ssNameText(e), CARRY_NAME_MAX);
  name[CARRY_NAME_MAX] = 0;
  char storeName[CARRY_NAME_MAX + 1];
  int existing = ssNameFind(name, ssCurSheet);
  if (existing) {
    int reply = ssCoreCalls.ask(MSG_NAME_EXISTS, name);
    if (reply == 1) {
      nameMap[i] = static_cast<int16_t>(existing);
      tokPutIndex(at, existing);
      return 1;
    }
    if (reply == 0 || !ssCoreCalls.editText(MSG_NAME_NEW, name, CARRY_NAME_MAX, storeName, sizeof storeName)) {
      ssWalkStop = 1;
      return 0;
    }
  } else {
    std::memcpy(storeName, name, sizeof storeName);
  }

  int j = carryChainEnd(sourceSheet, i);
  for (int d = 0; d < carryDepth; ++d)
    if (carryStack[d] == j) return 0;  // the definition leads back to itself
  if (carryDepth >= CARRY_DEPTH) return 0;
  const uint8_t* ej = ssNameEntry(sourceSheet, j);
  int len = ssNameCodeLength(ej);
  if (len < 1) return 0;
  uint8_t* copy = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
  if (!copy) return 0;
  std::memcpy(copy, ssNameCode(ej), static_cast<size_t>(len));
  carryStack[carryDepth++] = j;
  int ok = ssRefShift(sourceSheet, nameMap, copy, static_cast<size_t>(len), rowOffset, colOffset);
  --carryDepth;
  int k = ok ? ssNameStore(storeName, copy, len) : -1;
  memFree(&copy);
  if (k < 0) return 0;
  nameMap[j] = static_cast<int16_t>(k);
  nameMap[i] = static_cast<int16_t>(k);
  tokPutIndex(at, k);
  return 1;
}

int ssNameUses(const uint8_t* code, size_t len, int index) {
  WalkState saved = tokSave();
  ssTokenStart(code, len);
  int found = 0;
  for (;;) {
    int k = ssTokenNext(1);
    if (k == SS_TOK_END) break;
    if (k >= SS_OP_CELL && k <= SS_OP_CELL_ABS) {
      ssTokCursor += 3;
    } else if (k == SS_OP_RANGE) {
      ssTokCursor += 8;
    } else if (k == SS_OP_NAME) {
      if ((ssTokCursor[0] | ssTokCursor[1] << 8) == index) {
        found = 1;
        break;
      }
      ssTokCursor += 2;
      if (ssTokCursor < ssTokEnd && *ssTokCursor == 0xFF) ++ssTokCursor;
    }
  }
  tokRestore(saved);
  return found;
}
