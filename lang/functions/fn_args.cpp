// Argument access of the functions served outside the evaluator. The open
// call's first argument is the top cell; argument i lies i cells above it.
// Indexes and classes are checked on every read, so a routine that reads an
// argument it did not test still gets 0 or "" and never follows a number's
// bits as a pointer.
#include "lang/functions/fn_args.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lang/values/value.h"

int argCount;

namespace {
CalcValue* argCell(int i) { return i >= 0 && i < argCount ? calcTop + i : nullptr; }

// Terminated copies of texts whose cells hold no zero byte within their
// length (a callback's argument text ends in 0xBC); freed when the call closes.
std::vector<char*> argCopies;

void argCopiesFree() {
  for (char* p : argCopies) std::free(p);
  argCopies.clear();
}
}  // namespace

CalcValue* argBegin(int n) {
  argCopiesFree();
  if (n <= 0 || !calcTop) {
    argCount = 0;
    return nullptr;
  }
  // Never below the stack's first value cell (cell 1 is the resting top).
  int held = static_cast<int>(calcTop - calcStack) - 1;
  if (held <= 0) {
    argCount = 0;
    return nullptr;
  }
  if (n > held) n = held;
  argCount = n;
  calcTop -= n - 1;
  return calcTop;
}

int argType(int i) {
  const CalcValue* c = argCell(i);
  if (!c) return ARG_OTHER;
  switch (c->type) {
    case CV_NUMBER: return ARG_NUMBER;
    case CV_STRING: case CV_SHORTSTR: return ARG_TEXT;
    case CV_OBJECT: return ARG_OBJECT;
    default: return ARG_OTHER;
  }
}

double argNumber(int i) { return argType(i) == ARG_NUMBER ? argCell(i)->v.num : 0.0; }
int32_t argInt(int i) { return static_cast<int32_t>(calcTruncToInt(argNumber(i))); }
uint32_t argUInt(int i) { return calcTruncToInt(argNumber(i)); }

const char* argString(int i) {
  if (argType(i) != ARG_TEXT) return calcEmptyText;
  const CalcValue* c = argCell(i);
  if (!c->v.str.ptr || c->v.str.len == 0) return calcEmptyText;
  if (std::memchr(c->v.str.ptr, 0, c->v.str.len)) return c->v.str.ptr;
  size_t n = c->v.str.len - 1u;  // the last byte stands where the terminator would
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return calcEmptyText;
  std::memcpy(copy, c->v.str.ptr, n);
  copy[n] = 0;
  argCopies.push_back(copy);
  return copy;
}

void* argObject(int i) {
  const CalcValue* c = argCell(i);
  if (!c) return nullptr;
  switch (c->type) {
    case CV_OBJECT: case CV_HANDLE11: case CV_HANDLE12: return c->v.obj;
    default: return nullptr;
  }
}

void argRelease(int i) {
  CalcValue* c = argCell(i);
  if (!c) return;
  CalcValue* top = calcTop;
  calcTop = c;
  if (i == 0)
    calcCellZero();
  else
    calcCellRelease();
  calcTop = top;
}

int argEnd(int x) {
  for (int i = argCount - 1; i >= 0; --i) argRelease(i);
  argCount = 0;
  argCopiesFree();
  return x;
}
