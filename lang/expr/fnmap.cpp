// The opcode-to-handler map of the function library and the bounded readers of
// the operand bytes after a function opcode. The groups fill the map through
// their registration functions; fnMapInit runs them once, in this order.
#include "lang/expr/fnmap.h"

#include "lang/values/nametab.h"
#include "lang/values/value.h"

#include <cstring>

namespace {
const FnEntry* fnMap[FN_MAP_SIZE];
FnHandler fnOwnCode[16];
int fnOwnCodeCount;
}  // namespace

int fnMapReady;

namespace {
// The fewest and most arguments of each function as the name table gives
// them, read once for the table in force (0xFF as the most: no table entry,
// nothing to judge by).
uint8_t fnArgLo[FN_MAP_SIZE], fnArgHi[FN_MAP_SIZE];
const void* fnArgsReadFrom;

void fnArgRangesRead() {
  fnArgsReadFrom = calcFuncNames.base;
  for (int code = 0; code < FN_MAP_SIZE; ++code) {
    FuncDesc d;
    if (calcFuncDesc(static_cast<unsigned>(code), &d)) {
      fnArgLo[code] = static_cast<uint8_t>(d.minArgs);
      // No limit: every count byte (255 is the statistics' database form).
      fnArgHi[code] = static_cast<uint8_t>(d.maxArgs >= 254 ? 0xFF : d.maxArgs);
    } else {
      fnArgLo[code] = 0;
      fnArgHi[code] = 0xFF;
    }
  }
}
}  // namespace

int fnCountFits(int code, int count) {
  if (code < 0 || code >= FN_MAP_SIZE) return 0;
  if (fnArgsReadFrom != calcFuncNames.base) fnArgRangesRead();
  return count >= fnArgLo[code] && count <= fnArgHi[code];
}

void fnRegister(const FnEntry* rows, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].code < FN_MAP_SIZE) fnMap[rows[i].code] = &rows[i];
}

void fnRegisterOwnCode(FnHandler fn) {
  for (int i = 0; i < fnOwnCodeCount; ++i)
    if (fnOwnCode[i] == fn) return;
  if (fnOwnCodeCount < static_cast<int>(sizeof fnOwnCode / sizeof fnOwnCode[0])) fnOwnCode[fnOwnCodeCount++] = fn;
}

int fnReadsOwnCode(const FnEntry* row) {
  for (int i = 0; row && i < fnOwnCodeCount; ++i)
    if (fnOwnCode[i] == row->fn) return 1;
  return 0;
}

const FnEntry* fnLookup(int code) {
  if (code < 0 || code >= FN_MAP_SIZE) return nullptr;
  return fnMap[code];
}

void fnMapInit() {
  if (fnMapReady) return;
  fnMapReady = 1;
  fnRegisterMath();
  fnRegisterStats();
  fnRegisterFinance();
  fnRegisterText();
  fnRegisterDates();
  fnRegisterPhonetic();
  fnRegisterSystem();
  fnRegisterExtended();
  fnRegisterExternal();
  fnRegisterMenu();
}

void fnMapReset() {
  std::memset(fnMap, 0, sizeof fnMap);
  fnOwnCodeCount = 0;
  fnMapReady = 0;
}

int calcCodeByte(FnCall& call, int* out) {
  if (call.cur >= call.end) {
    call.bad = 1;
    *out = 0;
    return 0;
  }
  *out = *call.cur++;
  return 1;
}

int calcCodeShort(FnCall& call, int* out) {
  if (call.end - call.cur < 2) {
    call.bad = 1;
    *out = 0;
    return 0;
  }
  *out = call.cur[0] | (call.cur[1] << 8);
  call.cur += 2;
  return 1;
}

void fnCallError(int count, int code) {
  if (count == 0) {
    calcPush();
  } else {
    CalcValue* first = calcTop - count + 1;
    while (calcTop > first) calcPop();
  }
  calcCellZero();
  calcSetError(code);
}

int fnArgsTextInt(int* n) {
  if (!calcArgInt()) {
    calcArgsNum(2);
    return 0;
  }
  *n = calcArgInts[1];
  calcPop();
  return calcArgStr();
}
