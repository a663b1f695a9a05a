// Salted password checks: PBKDF2-HMAC-SHA256 for the key, an HMAC of the key
// under a label of its own for the check value. Comparisons run in constant
// time; intermediate keys are wiped before returning.
#include "core/pwkey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>

// Turns a password and a salt into a key, and stores the salt followed by a shortened check value
// as one field. Making a field draws a new salt; verifying derives the key again from the field's
// own salt and compares check values. Callers that already hold the key can skip the slow
// derivation. The round count is shared by every derivation and not stored in the field, so a
// field verifies only under the count it was made with.
int pwRounds = PW_ROUNDS;

namespace {

// Hashed without its terminator, 15 bytes; changing it invalidates every stored field.
const char kCheckLabel[] = "korvelune check";

int pwSizeOk(int size) { return size >= PW_FIELD_MIN && size <= PW_FIELD_MAX; }

// A null password derives the same key as an empty one.
int pwDerive(const char* password, const uint8_t* salt, uint8_t* key) {
  const char* p = password ? password : "";
  return PKCS5_PBKDF2_HMAC(p, static_cast<int>(std::strlen(p)), salt, PW_SALT, pwRounds, EVP_sha256(), PW_KEY,
                           key) == 1;
}

// The check value of key: the leading n bytes of HMAC-SHA256(key, label).
int pwCheckOf(const uint8_t* key, uint8_t* out, int n) {
  uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (!HMAC(EVP_sha256(), key, PW_KEY, reinterpret_cast<const uint8_t*>(kCheckLabel), sizeof kCheckLabel - 1, mac,
            &len) ||
      len < static_cast<unsigned>(n))
    return 0;
  std::memcpy(out, mac, static_cast<size_t>(n));
  OPENSSL_cleanse(mac, sizeof mac);
  return 1;
}

}  // namespace

int pwCheckMake(const char* password, uint8_t* field, int size, uint8_t* key) {
  if (!pwSizeOk(size)) return 0;
  uint8_t salt[PW_SALT], k[PW_KEY], check[PW_FIELD_MAX - PW_SALT];
  // The size test above must come first: it bounds what pwCheckOf writes into check.
  int ok = RAND_bytes(salt, PW_SALT) == 1 && pwDerive(password, salt, k) && pwCheckOf(k, check, size - PW_SALT);
  // The outputs are written only once all steps succeed, so a failure leaves field and key
  // untouched.
  if (ok) {
    std::memcpy(field, salt, PW_SALT);
    std::memcpy(field + PW_SALT, check, static_cast<size_t>(size - PW_SALT));
    if (key) std::memcpy(key, k, PW_KEY);
  }
  OPENSSL_cleanse(k, sizeof k);
  return ok;
}

int pwKeyVerify(const uint8_t* key, const uint8_t* field, int size) {
  uint8_t check[PW_FIELD_MAX - PW_SALT];
  if (!pwSizeOk(size) || !pwCheckOf(key, check, size - PW_SALT)) return 0;
  return CRYPTO_memcmp(check, field + PW_SALT, static_cast<size_t>(size - PW_SALT)) == 0;
}

int pwCheckVerify(const char* password, const uint8_t* field, int size, uint8_t* key) {
  uint8_t k[PW_KEY];
  // The field's leading PW_SALT bytes serve as the salt.
  int ok = pwSizeOk(size) && pwDerive(password, field, k) && pwKeyVerify(k, field, size);
  if (ok && key) std::memcpy(key, k, PW_KEY);
  OPENSSL_cleanse(k, sizeof k);
  return ok;
}

int pwCheckFromKey(const uint8_t* key, const uint8_t* salt, uint8_t* field, int size) {
  uint8_t check[PW_FIELD_MAX - PW_SALT];
  if (!pwSizeOk(size) || !pwCheckOf(key, check, size - PW_SALT)) return 0;
  // memmove because salt may point into field itself, as when a check is renewed in place.
  std::memmove(field, salt, PW_SALT);
  std::memcpy(field + PW_SALT, check, static_cast<size_t>(size - PW_SALT));
  return 1;
}

int pwKeyDerive(const char* password, const uint8_t* field, uint8_t* key) { return pwDerive(password, field, key); }

void pwWipe(void* p, unsigned long n) { OPENSSL_cleanse(p, n); }
