// The document header: its writer and reader, the protection bytes, and the
// built-in cipher with its table from the resource file.
#include "core/dochdr.h"

#include <openssl/rand.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/res.h"
#include "core/timer.h"
#include "core/upcall.h"

const StructDesc docHeaderFields[] = {
    {1, CNV_RAW, offsetof(DocHeader, signature)},
    {1, CNV_RAW, offsetof(DocHeader, version)},
    {1, CNV_RAW, offsetof(DocHeader, module)},
    {1, CNV_RAW, offsetof(DocHeader, kind)},
    {1, CNV_SHORT, offsetof(DocHeader, total)},
    {1, CNV_SHORT, offsetof(DocHeader, prefix)},
    {1, CNV_SHORT, offsetof(DocHeader, checksum)},
    {DOC_PROTECT, CNV_RAW, offsetof(DocHeader, protect)},
    {0, 0, 0},
};

void* structCipherHeader(DocHeader* h, uint8_t* image, int unpack) {
  return unpack ? cnvUnpackStruct(h, image, docHeaderFields) : cnvPackStruct(image, h, docHeaderFields);
}

namespace {

int fbModule() { return 0; }
int fbPivotYear() { return 1905; }
constexpr DocUpcalls docUpFallback = {fbModule, fbPivotYear};

enum : int {
  CARRIER_BYTES = 16,          // salt and check value, or an old header's key
  RES_ITEM_CIPHER = 4,         // the table's item in the resource file
  MSG_NOT_FOUND = 35094,       // "%s" not found
  MSG_NOT_READ = 35092,        // data could not be read from "%s"
};

const char kResFile[] = "kp_res.qrf";

// The carrier bits of the protection bytes: carrier bit i (0..127, the first
// byte's most significant bit first) sits in byte 1 + i % 21, at the bit the
// table gives for its round i / 21 shifted by the byte. Seven rounds of
// distinct table entries per byte; byte 0 (the method) is never used.
const uint8_t kScatterBits[8] = {5, 2, 7, 0, 4, 6, 1, 3};

void carrierPlace(int i, int* byte, int* bit) {
  *byte = 1 + i % 21;
  *bit = kScatterBits[(i / 21 + *byte) % 8];
}

// Each carrier bit is stored complemented.
}  // namespace

void docCarrierPut(const uint8_t* bytes, uint8_t* protect) {
  for (int i = 0; i < CARRIER_BYTES * 8; ++i) {
    int byte, bit;
    carrierPlace(i, &byte, &bit);
    int value = (bytes[i / 8] >> (7 - i % 8)) & 1;
    if (value)
      protect[byte] = static_cast<uint8_t>(protect[byte] & ~(1u << bit));
    else
      protect[byte] = static_cast<uint8_t>(protect[byte] | (1u << bit));
  }
}

void docCarrierGet(const uint8_t* protect, uint8_t* bytes) {
  std::memset(bytes, 0, CARRIER_BYTES);
  for (int i = 0; i < CARRIER_BYTES * 8; ++i) {
    int byte, bit;
    carrierPlace(i, &byte, &bit);
    if (!((protect[byte] >> bit) & 1)) bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (0x80u >> (i % 8)));
  }
}

static uint8_t chainStep(uint16_t checksum) { return static_cast<uint8_t>((checksum & 0xFF) + (checksum >> 8)); }

void docProtectChain(uint8_t* p, uint16_t checksum) {
  uint8_t s = chainStep(checksum);
  for (int i = 1; i < DOC_PROTECT; ++i) p[i] = static_cast<uint8_t>(p[i] - s - p[i - 1]);
}

void docProtectUnchain(uint8_t* p, uint16_t checksum) {
  uint8_t s = chainStep(checksum);
  for (int i = DOC_PROTECT - 1; i >= 1; --i) p[i] = static_cast<uint8_t>(p[i] + s + p[i - 1]);
}

namespace {

// Day serial of a date: 1 January 1900 is 1, and 1900 is no leap year.
long daySerial(int year, int month, int day) {
  auto civil = [](long y, long m, long d) {  // days since 1 March of year 0
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  };
  return civil(year, month, day) - civil(1899, 12, 31);
}

void stampNow(uint8_t* stamp) {
  TimerClock c;
  sysClock.wall(&c);
  int year = c.year;
  if (year < docUp.pivotYear() % 100) year += 2000;
  if (year < 100) year += 1900;
  memPutLong(stamp, static_cast<int32_t>(daySerial(year, c.month, c.day)));
  memPutLong(stamp + 4, ((c.hour * 60 + c.minute) * 60 + c.second) * 100);
}

// The room an item of type t with n data bytes takes.
int itemRoom(int type, int n) {
  if (type == DOC_ITEM_PAD) return 1;
  return type < 0x80 ? 2 + n : 3 + n;
}

// Appends an item when it fits in the area; 1 when it was written.
int itemAdd(uint8_t* area, int* total, int type, const uint8_t* data, int n) {
  if (*total + itemRoom(type, n) > DOC_AREA_MAX) return 0;
  uint8_t* p = area + *total;
  *p++ = static_cast<uint8_t>(type);
  if (type != DOC_ITEM_PAD) {
    if (type < 0x80) {
      *p++ = static_cast<uint8_t>(n);
    } else {
      memPutShort(p, n);
      p += 2;
    }
    if (data)
      std::memcpy(p, data, static_cast<size_t>(n));
    else
      std::memset(p, 0, static_cast<size_t>(n));
  }
  *total += itemRoom(type, n);
  return 1;
}

// Copies the items of an old area after its prefix: pads and fillers are
// dropped, the stamp of the last write renewed. The walk stops at the end of
// the old area, also inside an item that overruns it.
void itemsCarry(const uint8_t* oldArea, int oldPrefix, int oldTotal, uint8_t* area, int* total,
                const uint8_t* stamp) {
  int at = oldPrefix;
  while (at < oldTotal) {
    int type = oldArea[at];
    if (type == DOC_ITEM_PAD) {
      ++at;
      continue;
    }
    int head = type < 0x80 ? 2 : 3;
    if (at + head > oldTotal) break;
    int n = type < 0x80 ? oldArea[at + 1] : memGetUShort(oldArea + at + 1);
    if (at + head + n > oldTotal) break;
    const uint8_t* data = oldArea + at + head;
    if (type == DOC_ITEM_WRITTEN) {
      uint8_t renewed[256] = {};
      std::memcpy(renewed, stamp, static_cast<size_t>(n < 8 ? n : 8));
      itemAdd(area, total, type, renewed, n);
    } else if (type != DOC_ITEM_FILLER) {
      itemAdd(area, total, type, data, n);
    }
    at += head + n;
  }
}

uint8_t* cipherTable = nullptr;

// Shows message number with the file name for its "%s".
void cipherReport(int number) {
  const char* format = msgGetText(number, nullptr);
  char text[300];
  const char* mark = std::strstr(format, "%s");
  if (mark)
    std::snprintf(text, sizeof text, "%.*s%s%s", static_cast<int>(mark - format), format, kResFile, mark + 2);
  else
    std::snprintf(text, sizeof text, "%s %s", format, kResFile);
  coreUp.errorText(text);
}

}  // namespace

DocUpcalls docUp = docUpFallback;
void docUpcallsReset() { docUp = docUpFallback; }

uint16_t docAreaSum(const uint8_t* area, int prefix, int total) {
  unsigned sum = 0;
  for (int at = prefix; at + 1 < total; at += 2) sum += memGetUShort(area + at);
  return static_cast<uint16_t>(sum);
}

int enHeaderWrite(const uint8_t* old, uint8_t* out, int pad, int kind, CipherCtx* ctx) {
  uint8_t* area = out + DOC_FIXED;
  int total = 0;
  uint8_t stamp[8];
  stampNow(stamp);

  DocHeader h = {};
  h.signature = DOC_SIGNATURE;
  h.version = DOC_VERSION;
  h.module = static_cast<uint8_t>(docUp.module());
  h.kind = static_cast<uint8_t>(kind);

  if (old) {
    DocHeader o;
    structCipherHeader(&o, const_cast<uint8_t*>(old), 1);
    int oldTotal = o.total > DOC_AREA_MAX ? static_cast<int>(DOC_AREA_MAX) : o.total;
    int prefix = o.prefix > oldTotal ? oldTotal : o.prefix;
    std::memmove(area, old + DOC_FIXED, static_cast<size_t>(prefix));
    total = prefix;
    h.prefix = static_cast<uint16_t>(prefix);
    if (old == out) {
      // Written over its own image: carry the items from a copy.
      uint8_t copy[DOC_AREA_MAX];
      std::memcpy(copy, old + DOC_FIXED, static_cast<size_t>(oldTotal));
      itemsCarry(copy, prefix, oldTotal, area, &total, stamp);
    } else {
      itemsCarry(old + DOC_FIXED, prefix, oldTotal, area, &total, stamp);
    }
  } else {
    itemAdd(area, &total, DOC_ITEM_CREATED, stamp, 8);
    itemAdd(area, &total, DOC_ITEM_WRITTEN, stamp, 8);
  }

  if (pad) {
    if (DOC_AREA_MAX - total >= 3)
      itemAdd(area, &total, DOC_ITEM_FILLER, nullptr, DOC_AREA_MAX - total - 3);
    else
      while (total < DOC_AREA_MAX) itemAdd(area, &total, DOC_ITEM_PAD, nullptr, 0);
  }
  if (total & 1) area[total++] = DOC_ITEM_PAD;

  h.total = static_cast<uint16_t>(total);
  h.checksum = static_cast<uint16_t>(0x10000u - docAreaSum(area, h.prefix, total));

  if (RAND_bytes(h.protect, DOC_PROTECT) != 1) return 0;
  int method = ctx ? ctx->method : 0;
  if (method & 3) {
    uint8_t carrier[CARRIER_BYTES];
    int ok = pwCheckFromKey(ctx->key, ctx->salt, carrier, CARRIER_BYTES);
    if (ok) docCarrierPut(carrier, h.protect);
    pwWipe(carrier, sizeof carrier);
    if (!ok) return 0;
  }
  if (method > 3) method = 3;
  h.protect[0] = static_cast<uint8_t>((h.protect[0] & ~0x0Bu) | static_cast<unsigned>(method));
  if (method && ctx->routine != enCipher) h.protect[0] |= 0x08;
  docProtectChain(h.protect, h.checksum);

  structCipherHeader(&h, out, 0);
  return DOC_FIXED + total;
}

int enHeaderRead(int module, int kind, uint8_t* buf, FileRec* f, CipherCtx* ctx) {
  uint8_t image[DOC_FIXED];
  if (!fileRead(DOC_FIXED, image, f) || fileCount != DOC_FIXED) return DOC_READ_FAILED;
  DocHeader h;
  structCipherHeader(&h, image, 1);
  int r = 0;
  if (h.signature != DOC_SIGNATURE || h.version != DOC_VERSION)
    r = DOC_NOT_HEADER;
  else if ((module && h.module != module) || (kind && h.kind != kind))
    r = DOC_OTHER;
  else if (h.total > DOC_AREA_MAX || h.prefix > h.total)
    r = DOC_DAMAGED;
  if (!r) {
    if (h.total && (!fileRead(h.total, buf + DOC_FIXED, f) || fileCount != h.total)) return DOC_READ_FAILED;
    if (static_cast<uint16_t>(docAreaSum(buf + DOC_FIXED, h.prefix, h.total) + h.checksum) != 0) r = DOC_DAMAGED;
  }
  if (r) {
    fileSeek(0, f);
    return r;
  }
  int method = h.protect[0] & 3;
  if (method) {
    uint8_t p[DOC_PROTECT];
    std::memcpy(p, h.protect, DOC_PROTECT);
    docProtectUnchain(p, h.checksum);
    docCarrierGet(p, ctx->key);
  } else {
    std::memset(ctx->key, 0, sizeof ctx->key);
  }
  ctx->method = static_cast<uint8_t>(method);
  ctx->routine = method ? enCipher : nullptr;
  std::memcpy(buf, image, DOC_FIXED);
  return DOC_FIXED + h.total;
}

// ---- the cipher

int docCipherFailed = 0;

int enCipherReady() {
  if (cipherTable) return 1;
  FileRec rec;
  if (!fileFindSys(kResFile, &rec, 2, nullptr)) {
    cipherReport(MSG_NOT_FOUND);
    return 0;
  }
  uint8_t* table = nullptr;
  if (resLoad(&table, rec.path, RES_ITEM_CIPHER) < 256) {
    if (table) memFree(&table);
    cipherReport(MSG_NOT_READ);
    return 0;
  }
  cipherTable = table;
  return 1;
}

void enCipherUnload() {
  if (cipherTable) memFree(&cipherTable);
  cipherTable = nullptr;
}

void enCipher(CipherCtx* ctx) {
  int mode = ctx->mode;
  if (!(mode & (CIPHER_ENCODE | CIPHER_DECODE))) {
    ctx->method = 1;
    ctx->variant = 1;
    ctx->worksize = 2;
    docCipherFailed = 0;
    return;
  }
  docCipherFailed = 0;
  if (!enCipherReady()) {
    docCipherFailed = 1;
    return;
  }
  if (mode & (CIPHER_RESTART | CIPHER_RESTART_ONCE)) {
    ctx->mode = static_cast<uint8_t>(mode & ~CIPHER_RESTART_ONCE);
    ctx->chain = ctx->key[3];
    ctx->index = 0;
  }
  const uint8_t* s = ctx->source;
  uint8_t* t = ctx->target;
  uint8_t chain = ctx->chain, index = ctx->index;
  for (int i = 0; i < ctx->count; ++i) {
    uint8_t c = s[i];
    uint8_t r;
    if (mode & CIPHER_DECODE) {
      r = static_cast<uint8_t>(c - ctx->key[chain % 16] - cipherTable[index]);
      chain = c;
    } else {
      r = static_cast<uint8_t>(c + cipherTable[index] + ctx->key[chain % 16]);
      chain = r;
    }
    t[i] = r;
    index = static_cast<uint8_t>(index + 1);
  }
  ctx->chain = chain;
  ctx->index = index;
  if (mode & CIPHER_KEEP_SOURCE) ctx->source += ctx->count;
  if (mode & CIPHER_KEEP_TARGET) ctx->target += ctx->count;
}

int enCipherOpen(CipherCtx* ctx) {
  ctx->mode = 0;
  ctx->work = nullptr;
  // Without its table the built-in cipher cannot run: the document is not
  // opened rather than read or written as plain text.
  if (ctx->routine == enCipher && !enCipherReady()) return 0;
  if (ctx->routine) ctx->routine(ctx);
  if (ctx->worksize >= 3) {
    ctx->work = static_cast<uint8_t*>(memAlloc(ctx->worksize - 2));
    if (!ctx->work) return 0;
  }
  return 1;
}

void enCipherClose(CipherCtx* ctx) {
  if (ctx->work) memFree(&ctx->work);
  ctx->work = nullptr;
}

// ---- keys from passwords

namespace {

const uint8_t kFiller = 0x1F;
const uint8_t kKeyPlace[16] = {7, 12, 3, 14, 0, 9, 5, 10, 15, 2, 11, 6, 1, 13, 4, 8};
const uint8_t kKeyBit[8] = {3, 6, 0, 5, 2, 7, 4, 1};

}  // namespace

void enKeyFromText(const char* text, uint8_t* key) {
  uint8_t chars[16];
  size_t n = text ? strnlen(text, 16) : 0;
  std::memset(chars, kFiller, sizeof chars);
  if (n) std::memcpy(chars, text, n);
  std::memset(key, 0, 16);
  int q = 0;
  for (int c = 0; c < 16; ++c) {
    for (int b = 0; b < 8; ++b) {
      if (!((chars[c] >> (7 - b)) & 1)) key[kKeyPlace[q]] = static_cast<uint8_t>(key[kKeyPlace[q]] + (1u << (7 - kKeyBit[b])));
      q = (q + 1) % 16;
    }
    if (c % 2 == 1) q = (q + 1) % 16;
  }
  for (int k = 1; k < 16; ++k) key[k] = static_cast<uint8_t>(key[k] - key[k - 1]);
  key[0] = static_cast<uint8_t>(key[0] - key[15]);
  pwWipe(chars, sizeof chars);
}

int enPasswordCheck(CipherCtx* ctx, const char* plain) {
  uint8_t carrier[CARRIER_BYTES], own[PW_KEY], key[PW_KEY];
  std::memcpy(carrier, ctx->key, CARRIER_BYTES);
  enKeyFromText(plain, own);
  int ok = 1;
  if (pwCheckVerify(plain, carrier, CARRIER_BYTES, key)) {
    std::memcpy(ctx->key, key, PW_KEY);  // the salted form
    std::memcpy(ctx->salt, carrier, PW_SALT);
  } else if (pwKeyVerify(own, carrier, CARRIER_BYTES) || std::memcmp(own, carrier, PW_KEY) == 0) {
    // A document enciphered under the own derivation: its header carries the
    // check value of that key, or (older headers) the key itself.
    std::memcpy(ctx->key, own, PW_KEY);
    std::memcpy(ctx->salt, carrier, PW_SALT);
  } else {
    ok = 0;
  }
  pwWipe(carrier, sizeof carrier);
  pwWipe(own, sizeof own);
  pwWipe(key, sizeof key);
  return ok;
}

int enPasswordSet(CipherCtx* ctx, const char* plain) {
  uint8_t salt[PW_SALT], key[PW_KEY];
  int ok = RAND_bytes(salt, PW_SALT) == 1 && pwKeyDerive(plain, salt, key);
  if (ok) {
    std::memcpy(ctx->key, key, PW_KEY);
    std::memcpy(ctx->salt, salt, PW_SALT);
  }
  pwWipe(key, sizeof key);
  return ok;
}
