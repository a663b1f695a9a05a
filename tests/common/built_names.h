// Binds what start-up takes from the built installation for the words of
// names and descriptions: the shared overlay's name tables (zqsys/korve.qif)
// with its hash permutation, and the character tables and symbol sets of
// resource/kp_res.qrf. Loaded once for the whole run; unbinding leaves the
// name tables empty and the character and symbol tables null again.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/chartab.h"
#include "core/hash.h"
#include "core/res.h"
#include "core/strtab.h"
#include "supervisor/tables/overlay.h"

struct BuiltNameTables {
  Overlay overlay{};
  uint8_t perm[256]{};
  uint16_t* classes = nullptr;
  uint8_t *digits = nullptr, *upper = nullptr, *lower = nullptr, *symsets = nullptr;
};

// Call under ASSERT_NO_FATAL_FAILURE.
inline void builtNamesBind() {
  static BuiltNameTables b;
  if (!b.overlay.block) {
    const char* res = KORVE_BUILD_ROOT "/resource/kp_res.qrf";
    ASSERT_TRUE(ovOpen(&b.overlay, KORVE_BUILD_ROOT "/zqsys/korve.qif")) << "the build writes zqsys/korve.qif";
    ASSERT_EQ(ovLoad(&b.overlay, 1), 1);
    ASSERT_NE(strHashPerm, nullptr);
    std::memcpy(b.perm, strHashPerm, sizeof b.perm);
    ovClose(&b.overlay);
    ASSERT_EQ(resLoad(&b.classes, res, 5), 256);
    ASSERT_EQ(resLoad(&b.digits, res, 6), 256);
    ASSERT_EQ(resLoad(&b.upper, res, 8), 256);
    ASSERT_EQ(resLoad(&b.lower, res, 9), 256);
    ASSERT_GT(resLoad(&b.symsets, res, 16), 0);
  }
  hashTableLoad(b.perm);
  ovBindStringTables(&b.overlay);
  chrClassTable = b.classes;
  chrDigitValue = b.digits;
  chrUpperMap = b.upper;
  chrLowerMap = b.lower;
  symSetTable = b.symsets;
}

inline void builtNamesUnbind() {
  for (const StrTabSlot& t : strTabSlots) *t.table = StrTable{};
  chrClassTable = nullptr;
  chrDigitValue = nullptr;
  chrUpperMap = chrLowerMap = nullptr;
  symSetTable = nullptr;
}
