// What the procedure files' own sources share: the command byte and number
// readers, the message upcall, the name comparison and the messages and
// counts more than one of them shows or uses.
#pragma once
#include <cstdint>

#include "lang/commands/cmd.h"
#include "lang/values/lchars.h"
#include "lang/proc/pf.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
// The next byte of the command being run.
inline int pfByte() { return *cmdCursor++; }
// A number parameter cut to 16 bits.
inline int intParam() { return static_cast<int16_t>(prmInt()); }
inline void pfMessage(int n, const char* arg = nullptr) { pfUp.message(n, arg); }
// 1 when the names are equal but for case.
inline int pfSameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (langLower(static_cast<unsigned char>(*a)) != langLower(static_cast<unsigned char>(*b))) return 0;
  return *a == *b;
}
// An upcall that does nothing.
inline void upNothing() {}

enum : int {
  PF_BREAK_POLL = 256, MSG_NOT_TEXT = 34805, MSG_NO_COMMAND = 34824, M_OPEN = 34889, M_READ = 34892,
  MSG_UNAVAILABLE = 35158,  // desktop callbacks and libraries
};
}  // namespace
