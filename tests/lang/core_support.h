// Test helpers of the expression core: a fresh evaluator state, running hand-
// built code or compiled text, and a copy of the one result cell (checking that
// the run left exactly one cell and gave back every string byte).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct EvalOut {
  uint32_t type = 0xFFFF;
  double num = 0;
  int err = 0;
  std::string str;
  int cellsLeft = 0;  // cells above the stack's rest after the run (must be 1)
  int strBytesLeft = 0;  // string stack bytes still in use after popping the result
  int lastError = 0;
};

// Stacks ready and empty, hooks and upcalls at their fallbacks, the name tables
// loaded, no global variables, the division preference off.
void coreFresh();
EvalOut evalCode(const std::vector<uint8_t>& code);
// Compiles with parseExprTo (assignment allowed when asked) and runs the code;
// a compilation failure gives type 0xFFFF and err = calcLastError.
EvalOut evalText(const char* text, int allowAssign = 0);
// The compiled bytes (end byte included), empty on failure.
std::vector<uint8_t> compileText(const char* text, int allowAssign = 0, int* result = nullptr);
