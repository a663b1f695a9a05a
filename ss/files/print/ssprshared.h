// Codes and small helpers that several of the worksheet's print sources share.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "core/file.h"
#include "core/fmt.h"
#include "core/str.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

enum : int { PICK_KEY = 320, TEXT_MAX = 2000 };
enum : unsigned { MODE_READ = FM_READ_SHARED, MODE_EDIT = FM_RW_READERS };

inline int16_t s16(long v) { return static_cast<int16_t>(v); }

// A number of inches typed with the configured decimal separator.
inline double inchesOf(const char* text) {
  char buf[64];
  strCopyN(buf, text ? text : "", sizeof buf - 1);
  for (char* p = buf; *p; ++p)
    if (*p == fmtPrefs.decimalSep) *p = '.';
  return std::strtod(buf, nullptr);
}

}  // namespace
