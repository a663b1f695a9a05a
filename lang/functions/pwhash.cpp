// The language's salted password hash over the DES building blocks: the text
// is compressed into a key under a fixed text key, then a block holding the
// salt is encrypted 111 times with a sixteen-round Feistel function whose
// S-box inputs are taken from the half-block by rotation and shifts (no E
// table) and which has no initial or final permutation. The tables are the
// standard ones; only their use is our own. Nothing here is a secret.
#include "lang/functions/pwhash.h"

#include <cstring>

// ---- Tables ----------------------------------------------------------------

// Permuted choice 1: the 56 key bits that enter the schedule, C then D.
const uint8_t pwPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};
// Permuted choice 2: the 48 bits of C and D that make a round key.
const uint8_t pwPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};
// Left rotations of C and D before each round.
const uint8_t pwRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const char pwAlphabet[65] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

// The eight S-boxes, each by row (outer bits) and column (inner four bits).
constexpr uint8_t pwSBox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// The permutation P of the S-box outputs: output bit i is input bit pwP[i - 1].
constexpr uint8_t pwP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                         2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// P applied to a 32-bit word (bit 1 the most significant).
constexpr uint32_t pwPermute(uint32_t in) {
  uint32_t out = 0;
  for (int i = 0; i < 32; ++i)
    if (in & (0x80000000u >> (pwP[i] - 1))) out |= 0x80000000u >> i;
  return out;
}

// S-box j's 4-bit output for a 6-bit input, placed where it enters P.
constexpr uint32_t pwSBoxWord(int j, int in) {
  int row = ((in >> 4) & 2) | (in & 1);
  int col = (in >> 1) & 15;
  return static_cast<uint32_t>(pwSBox[j][row][col]) << (28 - 4 * j);
}

struct PwSpTable {
  uint32_t w[64];
};
constexpr PwSpTable pwMakeSp() {
  PwSpTable t{};
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 8; ++j) t.w[i] |= pwPermute(pwSBoxWord(j, i));
  return t;
}
constexpr PwSpTable pwSpTable = pwMakeSp();

// The text key that password texts are compressed under: a fixed constant
// of the function, not a secret.
const uint8_t pwTextKeyBytes[8] = {0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x75, 0x6E};

char pwResult[16];

// Bit n (1 the most significant of byte 0) of an 8-byte block.
int pwBit(const uint8_t* b, int n) { return (b[(n - 1) >> 3] >> (7 - ((n - 1) & 7))) & 1; }

uint32_t pwGetWord(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}
void pwPutWord(uint8_t* b, uint32_t w) {
  b[0] = static_cast<uint8_t>(w >> 24);
  b[1] = static_cast<uint8_t>(w >> 16);
  b[2] = static_cast<uint8_t>(w >> 8);
  b[3] = static_cast<uint8_t>(w);
}

// Place in the output alphabet of a salt character, or -1.
int pwSaltValue(char c) {
  if (c == '.') return 0;
  if (c == '/') return 1;
  if (c >= '0' && c <= '9') return 2 + (c - '0');
  if (c >= 'A' && c <= 'Z') return 12 + (c - 'A');
  if (c >= 'a' && c <= 'z') return 38 + (c - 'a');
  return -1;
}

}  // namespace

const uint32_t* const pwSp = pwSpTable.w;
const uint32_t pwSpMask[8] = {pwPermute(0xF0000000u), pwPermute(0x0F000000u), pwPermute(0x00F00000u),
                              pwPermute(0x000F0000u), pwPermute(0x0000F000u), pwPermute(0x00000F00u),
                              pwPermute(0x000000F0u), pwPermute(0x0000000Fu)};
uint8_t pwRoundKeys[16][8];

void pwKeySchedule(const uint8_t key[8]) {
  uint32_t c = 0, d = 0;  // 28 bits each, in the low bits
  for (int i = 0; i < 28; ++i) {
    c = c << 1 | static_cast<uint32_t>(pwBit(key, pwPc1[i]));
    d = d << 1 | static_cast<uint32_t>(pwBit(key, pwPc1[28 + i]));
  }
  for (int r = 0; r < 16; ++r) {
    for (int k = 0; k < pwRotations[r]; ++k) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    uint8_t* groups = pwRoundKeys[r];
    std::memset(groups, 0, 8);
    for (int i = 0; i < 48; ++i) {
      int n = pwPc2[i];  // 1..28 in C, 29..56 in D
      uint32_t bit = n <= 28 ? (c >> (28 - n)) & 1 : (d >> (56 - n)) & 1;
      groups[i / 6] = static_cast<uint8_t>(groups[i / 6] | bit << (5 - i % 6));
    }
  }
}

void pwBlockEncrypt(uint8_t block[8]) {
  uint32_t x = pwGetWord(block), y = pwGetWord(block + 4);
  for (int r = 0; r < 16; ++r) {
    const uint8_t* k = pwRoundKeys[r];
    uint32_t f = (pwSp[(x ^ k[0]) & 63] & pwSpMask[0]) | (pwSp[(((x << 4) | (x >> 28)) ^ k[1]) & 63] & pwSpMask[1]) |
                 (pwSp[((x >> 24) ^ k[2]) & 63] & pwSpMask[2]) | (pwSp[((x >> 20) ^ k[3]) & 63] & pwSpMask[3]) |
                 (pwSp[((x >> 16) ^ k[4]) & 63] & pwSpMask[4]) | (pwSp[((x >> 12) ^ k[5]) & 63] & pwSpMask[5]) |
                 (pwSp[((x >> 8) ^ k[6]) & 63] & pwSpMask[6]) | (pwSp[((x >> 4) ^ k[7]) & 63] & pwSpMask[7]);
    uint32_t next = y ^ f;
    y = x;
    x = next;
  }
  pwPutWord(block, y);
  pwPutWord(block + 4, x);
}

uint8_t* pwTextKey(uint8_t block[8], const char* text) {
  pwKeySchedule(pwTextKeyBytes);
  std::memset(block, 0, 8);
  int i = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    block[i] = static_cast<uint8_t>(block[i] ^ static_cast<uint8_t>(*p));
    if (i == 7) {
      pwBlockEncrypt(block);
      i = 0;
    } else {
      ++i;
    }
  }
  if (i != 0) pwBlockEncrypt(block);
  return block;
}

const char* pwHash(const char* text, const char* salt) {
  uint8_t key[8], block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  pwKeySchedule(pwTextKey(key, text));
  pwResult[0] = pwResult[1] = 'a';
  for (int n = 0; n < 2 && salt && salt[n]; ++n) {
    int v = pwSaltValue(salt[n]);
    if (v < 0) break;
    block[n == 0 ? 0 : 7] = static_cast<uint8_t>(v);
    pwResult[n] = salt[n];
  }
  for (int k = 0; k < 111; ++k) pwBlockEncrypt(block);
  // Ten groups of six bits from bit 1, then the last four bits as the high
  // bits of a six-bit value.
  for (int g = 0; g < 11; ++g) {
    int v = 0;
    for (int b = 0; b < 6; ++b) {
      int n = 6 * g + b + 1;
      v = v << 1 | (n <= 64 ? pwBit(block, n) : 0);
    }
    pwResult[2 + g] = pwAlphabet[v];
  }
  pwResult[PW_HASH_LEN] = 0;
  return pwResult;
}
