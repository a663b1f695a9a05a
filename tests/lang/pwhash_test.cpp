// The password hash: its salts and shape, values pinned so that stored hashes
// keep matching, and its tables checked against the standard: assembled here
// with the initial and final permutations and the expansion (written below,
// not in the program) they must be DES as OpenSSL computes it, and classic
// crypt(3) as the system's libcrypt or Python computes it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "external_support.h"
#include "lang/functions/pwhash.h"
#include "lang/values/value.h"
#include "tests/common/need_tool.h"

namespace {

int alphabetValue(char c) {
  const char* p = std::strchr(pwAlphabet, c);
  return c && p ? static_cast<int>(p - pwAlphabet) : -1;
}

TEST(PasswordHash, SaltsAndShape) {
  struct Case {
    const char* text;
    const char* salt;
    const char* start;
  } cases[] = {
      {"secret", "", "aa"},   {"secret", nullptr, "aa"}, {"secret", " x", "aa"}, {"secret", "b", "ba"},
      {"secret", "b!", "ba"}, {"secret", "Zz", "Zz"},    {"secret", "./x", "./"}, {nullptr, "ab", "ab"},
      {"", "9A", "9A"},       {"\xe9t\xe9", "q", "qa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.salt ? c.salt : "(null)"));
    std::string h = pwHash(c.text, c.salt);
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(h.substr(0, 2), c.start);
    for (char ch : h) EXPECT_GE(alphabetValue(ch), 0) << ch;
    EXPECT_EQ(alphabetValue(h[12]) % 4, 0) << "the last character carries four bits";
    EXPECT_EQ(pwHash(c.text, c.salt), h) << "the same text and salt give the same hash";
  }
  // Everything after the first eight characters counts; so does every salt bit.
  auto hash = [](const char* text, const char* salt) { return std::string(pwHash(text, salt)); };
  EXPECT_NE(hash("12345678a", "xy"), hash("12345678b", "xy"));
  EXPECT_NE(hash("secret", "ab"), hash("secret", "ac"));
  EXPECT_NE(hash("secret", ""), hash("secret", "aa")) << "an empty salt leaves the block zero";
  EXPECT_EQ(hash(nullptr, "ab"), hash("", "ab"));
  EXPECT_EQ(hash("secret", nullptr), hash("secret", ""));
}

// The text key, the alphabet and the salt mapping are fixed for good: these
// values were worked out apart from the program, from the construction alone.
TEST(PasswordHash, PinnedValuesKeepStoredHashesValid) {
  struct Case {
    const char* text;
    const char* salt;
    const char* hash;
  } cases[] = {
      {"password", "ab", "abKbOuRm.mqlg"}, {"secret", "", "aa.NqJ3zh07r2"},
      {"secret", "b", "baHHEsGa2JLpc"},    {"12345678a", "xy", "xy92LNZj2FJVk"},
      {"12345678b", "xy", "xy69CAGeMIiOE"}, {"", "", "aauVfO3WJzVEw"},
  };
  for (const Case& c : cases) EXPECT_STREQ(pwHash(c.text, c.salt), c.hash) << c.text << " / " << c.salt;
}

// ---- the tables against the standard ----------------------------------------------

const uint8_t desIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                           62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                           57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                           61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const uint8_t desFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                           38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                           36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                           34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const uint8_t desE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                          12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                          22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Output bit i (1 the most significant of n) is input bit table[i] of inBits.
uint64_t permute(uint64_t in, const uint8_t* table, int n, int inBits) {
  uint64_t out = 0;
  for (int i = 0; i < n; ++i) out = out << 1 | ((in >> (inBits - table[i])) & 1);
  return out;
}

// One DES block with the program's key schedule and S-box table; e is the
// expansion (crypt(3) swaps some of its entries by the salt).
uint64_t desBlock(uint64_t block, const uint8_t key[8], const uint8_t* e) {
  pwKeySchedule(key);
  uint64_t ip = permute(block, desIp, 64, 64);
  uint32_t l = static_cast<uint32_t>(ip >> 32), r = static_cast<uint32_t>(ip);
  for (int round = 0; round < 16; ++round) {
    uint64_t x = permute(r, e, 48, 32);
    uint32_t f = 0;
    for (int j = 0; j < 8; ++j) {
      int in = static_cast<int>((x >> (42 - 6 * j)) & 63) ^ pwRoundKeys[round][j];
      f |= pwSp[in] & pwSpMask[j];
    }
    uint32_t t = r;
    r = l ^ f;
    l = t;
  }
  return permute(static_cast<uint64_t>(r) << 32 | l, desFp, 64, 64);
}

uint64_t desHex(const char* key, uint64_t block) {
  uint8_t k[8];
  for (int i = 0; i < 8; ++i) std::sscanf(key + 2 * i, "%2hhx", &k[i]);
  return desBlock(block, k, desE);
}

TEST(PasswordHash, TablesMakeStandardDes) {
  EXPECT_EQ(desHex("133457799BBCDFF1", 0x0123456789ABCDEFull), 0x85E813540F0AB405ull);
  EXPECT_EQ(desHex("0123456789ABCDEF", 0x4E6F772069732074ull), 0x3FA40E8A984D4815ull);  // "Now is t"
}

// OpenSSL's answer for a key and a block, or false when it cannot give one.
bool opensslDes(const Scratch& dir, const std::string& key, uint64_t block, uint64_t* out) {
  std::string in = dir / "in", res = dir / "out";
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(block >> (56 - 8 * i));
  put(in, bytes);
  std::string cmd = "openssl enc -des-ecb -provider legacy -provider default -nopad -K " + key + " -in " + in +
                    " -out " + res + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  std::string got = get(res);
  if (got.size() != 8) return false;
  *out = 0;
  for (unsigned char ch : got) *out = *out << 8 | ch;
  return true;
}

TEST(PasswordHash, TablesAgreeWithOpenSsl) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) KORVE_MISSING("openssl is not installed (package openssl)");
  Scratch dir;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  std::vector<std::pair<std::string, uint64_t>> cases = {{"133457799BBCDFF1", 0x0123456789ABCDEFull},
                                                         {"0123456789ABCDEF", 0x4E6F772069732074ull}};
  for (int i = 0; i < 2; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    char key[17];
    std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(seed));
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    cases.emplace_back(key, seed);
  }
  for (const auto& c : cases) {
    uint64_t want;
    if (!opensslDes(dir, c.first, c.second, &want)) GTEST_SKIP() << "openssl offers no DES (legacy provider)";
    EXPECT_EQ(desHex(c.first.c_str(), c.second), want) << c.first;
  }
}

// Classic crypt(3): the key is the text's first eight characters shifted left
// one bit, the salt swaps expansion entries, 25 encryptions of a zero block.
std::string classicCrypt(const char* text, const char* salt) {
  uint8_t key[8] = {};
  for (int i = 0; i < 8 && text[i]; ++i) key[i] = static_cast<uint8_t>(text[i] << 1);
  uint8_t e[48];
  std::memcpy(e, desE, sizeof e);
  for (int i = 0; i < 2; ++i) {
    int v = alphabetValue(salt[i]);
    for (int j = 0; j < 6; ++j)
      if ((v >> j) & 1) std::swap(e[6 * i + j], e[6 * i + j + 24]);
  }
  uint64_t block = 0;
  for (int k = 0; k < 25; ++k) block = desBlock(block, key, e);
  std::string out(salt, 2);
  for (int g = 0; g < 11; ++g) {
    int shift = 58 - 6 * g;
    uint64_t v = shift >= 0 ? block >> shift : block << -shift;
    out += pwAlphabet[v & 63];
  }
  return out;
}

// The system's crypt(3): libcrypt, else Python's crypt module; empty when neither.
std::string systemCrypt(const char* text, const char* salt) {
  static void* lib = dlopen("libcrypt.so.1", RTLD_NOW);
  if (lib) {
    using CryptFn = char* (*)(const char*, const char*);
    if (auto fn = reinterpret_cast<CryptFn>(dlsym(lib, "crypt"))) {
      const char* r = fn(text, salt);
      return r ? r : "";
    }
  }
  std::string cmd = std::string("python3 -W ignore -c 'import crypt,sys; print(crypt.crypt(sys.argv[1], sys.argv[2]))' '") +
                    text + "' '" + salt + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = "";
  if (!std::fgets(buf, sizeof buf, p)) buf[0] = 0;
  pclose(p);
  std::string r = buf;
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

TEST(PasswordHash, TablesMakeClassicCrypt) {
  EXPECT_EQ(classicCrypt("password", "ab"), "abJnggxhB/yWI");
  const char* cases[][2] = {
      {"password", "ab"}, {"", ".."}, {"a", "zz"}, {"12345678", "A/"}, {"longer than eight", "9."},
      {"Korvelune", "xY"}, {"~!@#$%", "./"},
  };
  if (systemCrypt("password", "ab").empty()) GTEST_SKIP() << "neither libcrypt nor python3's crypt module";
  for (const auto& c : cases) EXPECT_EQ(classicCrypt(c[0], c[1]), systemCrypt(c[0], c[1])) << c[0] << " / " << c[1];
}

// ---- the function ---------------------------------------------------------------------

using Hash = ExternalTest;

TEST_F(Hash, TheFunctionGivesTheHashOfTwoTexts) {
  EvalOut o = evalText("pwhash(\"secret\", \"b\")");
  EXPECT_EQ(o.str, "baHHEsGa2JLpc");
  EXPECT_EQ(o.strBytesLeft, 0);
  for (const char* text : {"pwhash(1, \"ab\")", "pwhash(\"x\", 2)"}) {
    o = evalText(text);
    EXPECT_EQ(o.type, CV_STRING) << text;
    EXPECT_EQ(o.str, "") << text;
    EXPECT_EQ(o.cellsLeft, 1);
    EXPECT_EQ(o.strBytesLeft, 0);
  }
}

}  // namespace
