// Test helper of the function library: runs one function opcode's handler on
// arguments pushed onto a fresh value stack, and hands back the one result
// cell (checking that exactly one is left and the string stack is in order).
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct FnArg {
  enum Kind { NUM, STR, NA, ERR, BLANK } kind;
  double num = 0;
  const char* str = "";
  int err = 0;
  FnArg(double x) : kind(NUM), num(x) {}
  FnArg(int x) : kind(NUM), num(x) {}
  FnArg(const char* s) : kind(STR), str(s) {}
  FnArg(Kind k, int code = 0) : kind(k), err(code) {}
};
inline FnArg fnNa() { return FnArg(FnArg::NA); }
inline FnArg fnErr(int code) { return FnArg(FnArg::ERR, code); }
inline FnArg fnBlank() { return FnArg(FnArg::BLANK); }

struct FnOut {
  uint32_t type = 0xFFFF;  // the result cell's type
  double num = 0;
  int err = 0;
  std::string str;
  int cells = 0;  // cells left by the handler (must be 1)
  int bad = 0;
};

// Form bytes of the call: the modifier byte, the 255 marker, the count byte
// (-1: the number of arguments).
struct FnForm {
  int at = 0;
  int marked = 0;
  int count = -1;
};

// Runs the handler registered for code (registering every group first).
FnOut fnRunOp(int code, std::initializer_list<FnArg> args, FnForm form = {});
// Byte code assembled by hand: literals, then opcode bytes; end() adds the 0.
struct FnCode {
  std::vector<uint8_t> bytes;
  FnCode& num(double x);
  FnCode& str(const char* text);
  FnCode& op(std::initializer_list<int> ops);
  FnCode& end();
};
// Runs code through the evaluator; the result cell as FnOut (cells: cells left).
FnOut fnEvalCode(const FnCode& code);
// Compiles text and runs it; out.bad is set when it did not compile.
FnOut fnEvalText(const char* text);

// The same with arguments pushed by push(), which returns their number.
FnOut fnRunWith(int code, FnForm form, const std::function<int()>& push);
// Pushes one argument cell.
void fnPushArg(const FnArg& a);
// Prepares the stacks (once) and empties them.
void fnStackFresh();
