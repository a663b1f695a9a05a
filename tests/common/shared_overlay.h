// The built shared overlay (zqsys/korve.qif) made the shared one, for tests
// that need its texts, string tables or command words, and undone after.
#pragma once

#include "core/mem.h"
#include "supervisor/tables/overlay.h"

// Opens and loads the built shared overlay and makes it the shared one; null
// when it cannot be read. bindTables also binds its string tables (null when
// none binds).
inline Overlay* testSharedOverlayOpen(bool bindTables = false) {
  Overlay* ov = static_cast<Overlay*>(memAllocZero(sizeof(Overlay)));
  if (!ov) return nullptr;
  if (!ovOpen(ov, KORVE_BUILD_ROOT "/zqsys/korve.qif") || !ovLoad(ov, 1)) {
    memFree(&ov);
    return nullptr;
  }
  ovSetShared(ov);
  if (bindTables && ovBindStringTables(ov) < 1) {
    ovSetShared(nullptr);
    ovFree(ov);
    memFree(&ov);
    return nullptr;
  }
  return ov;
}

// Makes no overlay the shared one and frees it.
inline void testSharedOverlayClose(Overlay** ov) {
  if (ovShared == *ov) ovSetShared(nullptr);
  if (*ov) ovFree(*ov);
  memFree(ov);
}
