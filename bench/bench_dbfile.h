// What the database-file benchmarks share: a wall clock and a plain 32-byte
// document header (the data files carry no password here).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstring>

#include "core/file.h"
#include "db/storage/dbup.h"

inline double benchNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline int benchHeaderWrite(const uint8_t*, uint8_t* out, int, int kind, CipherCtx*) {
  std::memset(out, 0, 32);
  out[0] = 0x4B;
  out[1] = 4;
  out[2] = 3;
  out[3] = static_cast<uint8_t>(kind);
  return 32;
}

inline int benchHeaderRead(int, int, uint8_t* buf, FileRec* f, CipherCtx* c) {
  if (!fileRead(32, buf, f)) return 0;
  c->method = 0;
  c->routine = nullptr;
  return buf[0] == 0x4B ? 32 : 1;
}
