// Small helpers that several sources of the communications module share.
#pragma once
#include <cstdint>

#include "core/msg.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

enum : int { MSG_DELETE_FAILED = 2012 };

constexpr int kF10 = 324;

inline int16_t s16(int v) { return static_cast<int16_t>(v); }

// The text of message n, "" when there is none.
inline const char* textOf(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

}  // namespace
