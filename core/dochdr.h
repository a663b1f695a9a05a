// The document header that database, spreadsheet and word-processor files
// begin with, and the built-in document cipher.
//
// A header is 32 fixed bytes (signature, version, module, kind, the length of
// the item area, its uncovered prefix, a checksum and 22 protection bytes),
// then the item area: a prefix the checksum leaves out, then typed items. The
// protection bytes carry the cipher method and, for a protected document, a
// random salt and a check value of the key (core/pwkey.h), never the key.
// Headers whose protection bytes hold the key itself are still read.
#pragma once
#include <cstdint>

#include "core/cipher.h"
#include "core/conv.h"
#include "core/file.h"

enum : int {
  DOC_FIXED = 32,       // stored fixed part
  DOC_AREA_MAX = 992,   // largest item area
  DOC_MAX = 1024,       // largest header; the size of every header buffer
  DOC_PROTECT = 22,     // protection bytes
  DOC_SIGNATURE = 0x4B,
  DOC_VERSION = 4,
};

// Item types of the header's own; any other type belongs to the module.
enum : uint8_t {
  DOC_ITEM_PAD = 0,       // one byte, nothing after it
  DOC_ITEM_CREATED = 1,   // 8 bytes: day serial, hundredths since midnight
  DOC_ITEM_WRITTEN = 2,   // 8 bytes, renewed by every rewrite
  DOC_ITEM_FILLER = 254,  // zeros up to the full area (2-byte length)
};

// Results of enHeaderRead below 32.
enum : int {
  DOC_READ_FAILED = 0,
  DOC_NOT_HEADER = 1,
  DOC_OTHER = 2,      // another module or kind
  DOC_DAMAGED = 3,    // bad length or checksum
};

// The fixed part in memory.
struct DocHeader {
  uint8_t signature, version, module, kind;
  uint16_t total;     // bytes in the item area
  uint16_t prefix;    // leading bytes of the area the checksum leaves out
  uint16_t checksum;  // makes the covered words sum to 0 in 16 bits
  uint8_t protect[DOC_PROTECT];
};

// The stored fixed part's field list: 4 bytes, 3 x 16-bit, 22 bytes.
extern const StructDesc docHeaderFields[];
// Packs (unpack 0) or unpacks (unpack 1) the 32-byte image; the conversion's answer.
void* structCipherHeader(DocHeader* h, uint8_t* image, int unpack);

// What the header needs from the layers above: the writing module's number
// and the century-pivot year of the system settings. Fallbacks: 0 and 1905.
struct DocUpcalls {
  int (*module)();
  int (*pivotYear)();
};
extern DocUpcalls docUp;
void docUpcallsReset();

// Builds a header into out (DOC_MAX bytes) from the old header image (its
// fixed part and item area, as enHeaderRead leaves it) or, without one, with
// a new creation stamp. pad fills the item area to 992 bytes. The context
// gives the method and, when it is not 0, the key whose check value the
// header carries. Answers the header's length, 0 when the protection bytes
// could not be made.
int enHeaderWrite(const uint8_t* old, uint8_t* out, int pad, int kind, CipherCtx* ctx);
// Reads the header at the file's position into buf (DOC_MAX bytes): its
// length, or a DOC_* result; results 1 to 3 put the file back at 0. Module or
// kind 0 take any. Sets the context's method and routine, and its key to the
// 16 carrier bytes of the protection (zeros without a password): the salt and
// check value that enPasswordCheck proves a password against.
int enHeaderRead(int module, int kind, uint8_t* buf, FileRec* f, CipherCtx* ctx);

// The 16 carrier bytes in the protection bytes (before chaining): each bit
// stored complemented at its place of the program's fixed scatter order.
void docCarrierPut(const uint8_t* bytes, uint8_t* protect);
void docCarrierGet(const uint8_t* protect, uint8_t* bytes);
// Chains bytes 1 to 21 of the protection bytes with the checksum, and back.
void docProtectChain(uint8_t* protect, uint16_t checksum);
void docProtectUnchain(uint8_t* protect, uint16_t checksum);

// Sum of the covered words of an item area: 0 for a sound header.
uint16_t docAreaSum(const uint8_t* area, int prefix, int total);

// The set-up call of the context's routine and its work buffer: 1, 0 when the
// buffer cannot be had or the built-in cipher's table cannot be loaded.
int enCipherOpen(CipherCtx* ctx);
void enCipherClose(CipherCtx* ctx);
// The built-in cipher: a table of 256 bytes (the resource file's item 4) and
// the key, chained through the enciphered bytes. Without its table the data
// is left alone and docCipherFailed is set, so a save or load can stop.
void enCipher(CipherCtx* ctx);
// 1 when the last call of enCipher could not run for want of its table.
extern int docCipherFailed;
// Loads the table now: 1 when it is there. Saves and loads call it before
// they write or read enciphered data.
int enCipherReady();
// Forgets the loaded table (the next call loads it again).
void enCipherUnload();

// The key of the header's own derivation from up to 16 typed characters.
void enKeyFromText(const char* text, uint8_t* key);
// Proves a typed password against the carrier bytes a header read left in
// ctx->key: the salted check first, then the forms of older headers. On
// success the context's key is the document's key and 1 is answered.
int enPasswordCheck(CipherCtx* ctx, const char* plain);
// Gives the context a new key for the password: a new salt and its derived key.
int enPasswordSet(CipherCtx* ctx, const char* plain);
