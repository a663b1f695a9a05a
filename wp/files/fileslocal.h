// What the word processor's file and block file commands share.
#pragma once
#include <cstddef>

#include "core/str.h"
#include "lang/commands/cmd.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
// The text parameter copied out of the shared buffer ("" when none).
inline void textParam(char* out, size_t cap) {
  const char* t = prmText();
  strCopyN(out, t ? t : "", cap - 1);
}
}  // namespace
