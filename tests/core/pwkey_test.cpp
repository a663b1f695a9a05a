// Salted password checks: values against python3's hashlib and hmac, the
// check and the key of a password, and what a check field never holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/pwkey.h"
#include "tests/common/need_tool.h"

namespace {

std::string hex(const uint8_t* p, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace

// Derivations are slow under the sanitizers: the tests use fewer rounds.
class PwKey : public ::testing::Test {
 protected:
  void SetUp() override { pwRounds = 2000; }
  void TearDown() override { pwRounds = PW_ROUNDS; }
};

TEST_F(PwKey, KeyAndCheckMatchTheStandardDerivation) {
  EXPECT_EQ(PW_ROUNDS, 100000);
  uint8_t field[17], key[16];
  ASSERT_EQ(pwCheckMake("Tr0ub4dor&3", field, 17, key), 1);
  uint8_t again[16];
  ASSERT_EQ(pwKeyDerive("Tr0ub4dor&3", field, again), 1);
  EXPECT_EQ(std::memcmp(key, again, 16), 0);
  std::string cmd =
      std::string(access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3") +
      " -c \"import hashlib,hmac,sys; s=bytes.fromhex(sys.argv[1]); "
      "k=hashlib.pbkdf2_hmac('sha256', b'Tr0ub4dor&3', s, 2000, 16); "
      "print(k.hex() + ' ' + hmac.new(k, b'korvelune check', 'sha256').digest()[:9].hex())\" " +
      hex(field, 8) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[128] = {};
  size_t n = std::fread(out, 1, sizeof out - 1, p);
  int status = pclose(p);
  if (status != 0 || n == 0) KORVE_MISSING("python3 is missing: no reference values (package python3)");
  EXPECT_EQ(std::string(out), hex(key, 16) + " " + hex(field + 8, 9) + "\n");
}

TEST_F(PwKey, ChecksAcceptOnlyTheirPassword) {
  for (int size : {16, 17}) {
    uint8_t field[17] = {}, key[16] = {}, got[16] = {};
    ASSERT_EQ(pwCheckMake("secret", field, size, key), 1) << size;
    EXPECT_EQ(pwCheckVerify("secret", field, size, got), 1) << size;
    EXPECT_EQ(std::memcmp(got, key, 16), 0) << size;
    EXPECT_EQ(pwCheckVerify("Secret", field, size, nullptr), 0) << size;
    EXPECT_EQ(pwCheckVerify("", field, size, nullptr), 0) << size;
    EXPECT_EQ(pwKeyVerify(key, field, size), 1) << size;
    key[15] ^= 1;
    EXPECT_EQ(pwKeyVerify(key, field, size), 0) << size;
    // The field holds neither the password nor the key.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), static_cast<size_t>(size)).find("secret"), std::string::npos);
    EXPECT_NE(std::memcmp(field, got, 8), 0);
  }
  // The same password twice: another salt, another field.
  uint8_t a[16], b[16];
  ASSERT_EQ(pwCheckMake("same", a, 16, nullptr), 1);
  ASSERT_EQ(pwCheckMake("same", b, 16, nullptr), 1);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  // Only 16- and 17-byte fields exist.
  uint8_t c[32] = {};
  EXPECT_EQ(pwCheckMake("x", c, 15, nullptr), 0);
  EXPECT_EQ(pwCheckMake("x", c, 18, nullptr), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c), 32), std::string(32, '\0'));
}
