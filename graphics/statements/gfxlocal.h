// What the graphics statement's own files share: the longest counted text,
// numbers cut to whole user coordinates and messages that name something.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/msg.h"
#include "supervisor/keys/msgshow.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
enum : int { GFX_TEXT_MAX = 255 };

// v cut toward zero; 0 when it is out of the 32-bit range (or not a number).
inline int32_t gfxTrunc(double v) {
  if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
  return static_cast<int32_t>(v);
}

// Shows message number with name in the place its text gives it.
inline void gfxShowNamed(int number, const char* name) {
  char format[256];
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, name);
}
}  // namespace
