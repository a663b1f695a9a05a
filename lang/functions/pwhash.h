// The language's password hash: a text and a two-character salt give a
// 13-character text (the salt, then eleven hash characters), so procedures can
// store a hash and compare a typed password with it. It is a compatibility
// function of the language only and a weak one (8-byte key, 12 salt bits): the
// program's own protections never use it. Its three free choices are fixed
// here for good, or stored hashes would stop matching: the text key, the
// output alphabet in crypt(3)'s order and the salt mapping (a character's
// place in that alphabet).
#pragma once
#include <cstdint>

enum : int { PW_HASH_LEN = 13 };

// The hash of text with the first two characters of salt; a null text counts
// as empty, a null salt as none. The result lives in one buffer that the next
// call overwrites.
const char* pwHash(const char* text, const char* salt);

// The building blocks, on the round keys below.
void pwKeySchedule(const uint8_t key[8]);
void pwBlockEncrypt(uint8_t block[8]);
// The 8-byte key compressed from a text under the text key; returns block.
uint8_t* pwTextKey(uint8_t block[8], const char* text);

// The tables, for the hash and for anyone who checks them against the
// standard. Bits are numbered 1 to 64 (1 to 32 in a word) from the most
// significant. pwSp[i] holds, for every S-box j, P applied to S-box j's output
// for the 6-bit input i; pwSpMask[j] selects the bits of S-box j.
extern const uint8_t pwPc1[56];
extern const uint8_t pwPc2[48];
extern const uint8_t pwRotations[16];
extern const uint32_t* const pwSp;       // 64 words
extern const uint32_t pwSpMask[8];
// The round keys of the last schedule: 16 rounds of eight 6-bit groups.
extern uint8_t pwRoundKeys[16][8];
// The output alphabet: character i stands for the value i.
extern const char pwAlphabet[65];
