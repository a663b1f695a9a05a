// The keys of the key-file, record, kit and sort benchmarks: n distinct
// 10-digit keys in the order drawn (a fixed starting value, so every one of
// them works on the same keys), and the order of the lookups that follow.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

// n keys of 10 digits, one after the other, and a closing 0.
inline std::vector<char> benchDrawKeys(long n) {
  std::mt19937_64 rng(20240606);
  std::unordered_set<uint64_t> seen;
  std::vector<char> keys(static_cast<size_t>(n) * 10 + 1, 0);
  for (long i = 0; i < n;) {
    uint64_t v = rng() % 10000000000ull;
    if (!seen.insert(v).second) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%010llu", static_cast<unsigned long long>(v));
    std::memcpy(&keys[static_cast<size_t>(i) * 10], text, 10);
    ++i;
  }
  return keys;
}

// The key numbers 0 to n - 1 in the lookups' shuffled order.
inline std::vector<int> benchProbeOrder(long n) {
  std::vector<int> probes(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) probes[static_cast<size_t>(i)] = static_cast<int>(i);
  std::shuffle(probes.begin(), probes.end(), std::mt19937_64(777));
  return probes;
}
