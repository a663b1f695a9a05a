// What the verifier's ending rules and the correction engine share: the
// language table in force and the length of a zero-ended text of letter codes.
#pragma once
#include <cstdint>

#include "lingo/spell.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
inline const uint8_t* lt() { return lingState.langTable; }

// Letter codes of t before its first zero, at most n.
inline int textLen(const uint8_t* t, int n) {
  int i = 0;
  while (i < n && t[i]) ++i;
  return i;
}
}  // namespace
