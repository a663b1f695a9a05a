// Builds a stored function-name table (header, 256 buckets chained by step
// bytes, entry offsets by opcode) from a list of test names.
#include "fn_names_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/hash.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"

namespace {

// One name before packing: four bytes, then the text with its ending zero. Both argument limits
// share a byte, so each must fit in four bits: mid with 2 and 3 is stored as 2 + 3 * 16 = 50.
struct TestName {
  const char* name;
  int index;  // opcode, or 256 + extended code
  int flags;
  int minArgs, maxArgs;  // maxArgs 15 means any number
};

// Names that fall into one bucket are chained in the order they stand here. An index must stay
// below SLOTS: soundkey has 268, stored as opcode byte 12 but reached through slot 268.
const TestName testNames[] = {
    {"sum", 79, TF_COUNT, 0, 15},          {"min", 80, TF_COUNT, 0, 15},
    {"max", 81, TF_COUNT, 0, 15},          {"avg", 82, TF_COUNT, 0, 15},
    {"avga", 83, TF_COUNT, 0, 15},         {"std", 84, TF_COUNT, 0, 15},
    {"stdp", 85, TF_COUNT, 0, 15},         {"var", 86, TF_COUNT | TF_ATBYTE, 0, 15},
    {"count", 88, TF_COUNT | TF_ATBYTE, 0, 15},
    {"fv1", 93, 0, 3, 3},                  {"pv1", 103, 0, 3, 3},
    {"pva", 105, 0, 3, 3},                 {"irr", 100, TF_COUNT, 2, 15},
    {"npv", 101, TF_COUNT | TF_ATBYTE, 1, 15},
    {"ddb", 231, 0, 4, 4},                 {"syd", 230, 0, 4, 4},
    {"goal", 180, TF_SPECIAL, 3, 3},       {"trial", 210, 0, 0, 0},
    {"na", 160, 0, 0, 0},
    {"left", 144, TF_MARK, 2, 2},          {"right", 145, TF_MARK, 2, 2},
    {"mid", 153, TF_MARK | TF_COUNT, 2, 3},
    {"find", 154, TF_COUNT, 2, 3},         {"replace", 224, 0, 4, 4},
    {"currency", 155, 0, 1, 1},            {"general", 147, TF_COUNT, 1, 2},
    {"dateval", 219, 0, 1, 1},             {"addmonths", 114, 0, 2, 2},
    {"addyears", 115, 0, 2, 2},            {"ampm", 134, 0, 1, 1},
    {"soundkey", 256 + 12, TF_EXT, 1, 1},
};

std::vector<uint8_t> tableBytes;
StrTable savedTable;

// HEAD counts bytes, BUCKETS and SLOTS count two-byte offsets, so the entries begin at 12 + 512 +
// 1024 = 1548.
enum { HEAD = 12, BUCKETS = 256, SLOTS = 512, K = 4 };

}  // namespace

// Saves the current table before binding the new one, so a second load without an unload between
// would save the test table as the one to restore.
void fnTestNamesLoad() {
  savedTable = calcFuncNames;
  size_t dataStart = HEAD + 2 * BUCKETS + 2 * SLOTS;
  std::vector<uint8_t>& b = tableBytes;
  // The zero fill leaves unused buckets and slots at offset 0, which no entry can have.
  b.assign(dataStart, 0);
  memPutLong(b.data() + 4, SLOTS);
  b[8] = K;
  // Entries grouped by bucket, each chain's entries adjacent so the steps are small.
  for (int h = 0; h < BUCKETS; ++h) {
    size_t prev = 0;
    for (const TestName& n : testNames) {
      if (strTabHash(n.name, strLangPerm) != h) continue;
      size_t off = b.size();
      b.push_back(0);
      b.push_back(static_cast<uint8_t>(n.index & 0xFF));
      b.push_back(static_cast<uint8_t>(n.flags));
      b.push_back(static_cast<uint8_t>(n.minArgs | (n.maxArgs << 4)));
      for (const char* p = n.name; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
      b.push_back(0);
      // The step is written into the previous entry's first byte, so the last entry of a chain
      // keeps its 0. It must fit a signed byte, at most 127.
      if (prev) b[prev] = static_cast<uint8_t>(static_cast<int8_t>(off - prev));
      else memPutShort(b.data() + HEAD + 2 * h, static_cast<int>(off));
      memPutShort(b.data() + HEAD + 2 * BUCKETS + 2 * n.index, static_cast<int>(off));
      prev = off;
    }
  }
  // Buckets and slots hold offsets in two bytes.
  ASSERT_LT(b.size(), 65536u);
  hashTableLoad(strLangPerm);
  ASSERT_EQ(strTabBind(&calcFuncNames, b.data(), static_cast<uint32_t>(b.size())), 1);
}

void fnTestNamesUnload() { calcFuncNames = savedTable; }
