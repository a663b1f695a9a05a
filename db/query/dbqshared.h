// Small helpers that several sources of the query share.
#pragma once
#include <string>

#include "core/msg.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

inline std::string text(int number) {
  const char* t = msgGetText(number, nullptr);
  return t ? t : "";
}

}  // namespace
