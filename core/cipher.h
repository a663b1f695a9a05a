// The cipher context of a document: the routine that enciphers or deciphers a
// document's data, its key and its running state. The document header reader
// fills it for an existing document and the new-password prompt for a new one;
// the module passes its data through the routine as it writes and reads. The
// key lives only in memory: files hold a salted check value (core/pwkey.h).
#pragma once
#include <cstdint>

struct CipherCtx;
typedef void (*CipherFn)(CipherCtx* ctx);

struct CipherCtx {
  CipherFn routine;  // null for a document without password
  uint8_t* source;   // bytes to process
  uint8_t* target;   // where the result goes (may equal source)
  uint8_t* work;     // work buffer of the routine, or null
  uint16_t count;    // bytes per call
  uint8_t key[16];
  uint8_t mode;      // CIPHER_* bits of the next call
  uint8_t variant;   // set to 1 by the set-up call
  uint8_t method;    // 0 none, 1 the built-in cipher; the cipher is active while not 0
  uint8_t worksize;  // work-buffer size of the set-up call + 2
  uint8_t chain;     // chaining byte of the built-in cipher
  uint8_t index;     // position in the cipher table
  uint8_t salt[8];   // salt the key was derived under; written into the header
};

// Bits of mode; neither ENCODE nor DECODE makes the call a set-up call.
enum : uint8_t {
  CIPHER_ENCODE = 0x01,
  CIPHER_DECODE = 0x02,       // wins over ENCODE
  CIPHER_KEEP_TARGET = 0x10,  // store the advanced target pointer back
  CIPHER_KEEP_SOURCE = 0x20,  // store the advanced source pointer back
  CIPHER_RESTART = 0x40,      // restart the chain at every call
  CIPHER_RESTART_ONCE = 0x80, // restart the chain at this call only
  CIPHER_BLOCK_ENCODE = 0x41, // 'A': one block enciphered on its own
  CIPHER_BLOCK_DECODE = 0x42, // 'B': one block deciphered on its own
};
