// Stored password checks and the keys derived from passwords. No file holds a
// password or a key: a fixed field of 16 or 17 bytes holds 8 bytes of random
// salt and a check value, and a typed password is checked by deriving again
// and comparing. The derivation is PBKDF2-HMAC-SHA256 (libcrypto):
//   key   = PBKDF2-HMAC-SHA256(password, salt, pwRounds)[0..16)
//   check = HMAC-SHA256(key, "korvelune check")[0..size - 8)
// so a caller that already holds the key can prove it without the password.
// Every stored password check of the program goes through these functions.
#pragma once
#include <cstdint>

enum : int {
  PW_SALT = 8,         // salt bytes at the start of a field
  PW_KEY = 16,         // bytes of a derived key
  PW_FIELD_MIN = 16,   // field sizes: 16 (8 check bytes) or 17 (9 check bytes)
  PW_FIELD_MAX = 17,
  PW_ROUNDS = 100000,  // PBKDF2 iterations
};

// The iteration count of every derivation. Stored fields depend on it, so the
// program never changes it; tests lower it to keep their run short.
extern int pwRounds;

// Fills field (size 16 or 17) with a new random salt and the check value of
// password; key, when not null, receives the password's key under that salt.
// 1 on success, 0 when the size is wrong or libcrypto fails (field untouched).
int pwCheckMake(const char* password, uint8_t* field, int size, uint8_t* key);
// 1 when password matches the check value of the field; key, when not null,
// then receives its key. 0 otherwise (key untouched).
int pwCheckVerify(const char* password, const uint8_t* field, int size, uint8_t* key);
// 1 when key is the key of the password the field was made for.
int pwKeyVerify(const uint8_t* key, const uint8_t* field, int size);
// The 16-byte key of password under the salt at the start of field; 1 on success.
int pwKeyDerive(const char* password, const uint8_t* field, uint8_t* key);
// Fills field (size 16 or 17) with salt (8 bytes) and the check value of key,
// for a caller that holds the key but not the password. 1 on success.
int pwCheckFromKey(const uint8_t* key, const uint8_t* salt, uint8_t* field, int size);
// Overwrites n bytes of a password or key so the compiler cannot drop it.
void pwWipe(void* p, unsigned long n);
