// The expression core made ready once for the language benchmarks: the value
// stacks, the function map and the name tables of the built overlay. Include
// after tests/lang/names_support.cpp.
#pragma once
#include "lang/expr/fnmap.h"
#include "lang/values/value.h"

inline void benchEvalCoreReady() {
  static bool ready;
  if (ready) return;
  ready = true;
  calcStacksInit(100, 1024);
  fnMapInit();
  namesLoadAll();
}
