// The version-3 database reader. Every length and offset read from the old
// files is checked against the file's size and the buffers before it is
// used, so a damaged file gives its message and never a wild read. The old
// files are never written except the open count (bytes 20 to 23 of the data
// file): a position block past the end of the position file is zeros in
// memory only.
#include "db/storage/dbv3read.h"

#include <cstring>

#include "core/bytes.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/dbshared.h"
#include "db/storage/dbup.h"
#include "db/storage/dbvalue.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"

namespace {

constexpr unsigned V3_OPEN_MODE = 0x8002;

// n bytes at pos of f (of size size) into out; 0 when the file does not hold them.
int readAt(FileRec* f, long size, long pos, long n, void* out) {
  if (pos < 0 || n < 0 || pos + n > size) return 0;
  return filePread(pos, n, out, f) && fileCount == n;
}

// A counted string at *pos (2-byte length, then the bytes); the position
// moves past it. 0 after message 2286 when the file ends inside it.
int strRead(V3Ctx* c, long* pos, std::vector<uint8_t>* out) {
  uint8_t len[2];
  if (!readAt(&c->data, c->dataSize, *pos, 2, len)) {
    show(V3M_STRING);
    return 0;
  }
  const long n = memGetUShort(len);
  out->resize(static_cast<size_t>(n));
  if (!readAt(&c->data, c->dataSize, *pos + 2, n, out->data())) {
    show(V3M_STRING);
    return 0;
  }
  *pos += 2 + n;
  return 1;
}

int letterOrDigit(int k) {
  return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') ||
         (k >= 0xC0 && k <= 0xFF && k != 0xD7 && k != 0xF7) || k == 0x8A || k == 0x8C || k == 0x8E ||
         k == 0x9A || k == 0x9C || k == 0x9E || k == 0x9F;
}

// Up to three tries; a wrong first or second shows 2070.
int passCheck(const char* stored) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    char typed[5] = {};
    if (!v3PassAsk(typed)) return 0;
    const int ok = std::strncmp(typed, stored, 4) == 0;
    std::memset(typed, 0, sizeof typed);
    if (ok) return 1;
    if (attempt < 2) show(V3M_PW_WRONG);
  }
  return 0;
}

void openCountAdd(V3Ctx* c, int delta) {
  uint8_t b[4];
  if (!readAt(&c->data, c->dataSize, 20, 4, b)) return;
  memPutLong(b, memGetLong(b) + delta);
  filePwrite(20, 4, b, &c->data);
}

// Position block k of the position file into c->block (zeros past its end).
int blockLoad(V3Ctx* c, int32_t k) {
  if (k == c->loadedBlock) return 1;
  const long at = static_cast<long>(k) * static_cast<long>(sizeof c->block);
  std::memset(c->block, 0, sizeof c->block);
  if (at < c->posSize) {
    const long n = c->posSize - at < static_cast<long>(sizeof c->block) ? c->posSize - at : static_cast<long>(sizeof c->block);
    if (!readAt(&c->pos, c->posSize, at, n, c->block)) return 0;
  }
  c->loadedBlock = k;
  return 1;
}

void dataClose(V3Ctx* c) {
  if (c->dataOpen && !fileClose(&c->data)) show(V3M_DATA_CLOSE);
  c->dataOpen = 0;
}

}  // namespace

V3Ctx* v3CtxNew() {
  V3Ctx* c = new V3Ctx{};
  c->data.handle = c->pos.handle = -1;
  c->loadedBlock = -1;
  return c;
}

int v3PassAsk(char* buf) {
  const int row = ScreenLayout[LAY_MSG_ROW];
  const char* prompt = msgGetText(V3M_PW_PROMPT, nullptr);
  scrClearRows(row, row);
  scrPutString(prompt, scrColorRoles[ROLE_STANDARD], row, 0);
  const int col = static_cast<int>(std::strlen(prompt)) + 1;
  keySetSecret(1);
  int n = 0, result = 1;
  while (n < 4) {
    const int k = keyGet();
    if (k == 763) {
      result = 0;
      break;
    }
    if (k == 744) {
      if (n > 0) scrPutChar(' ', scrColorRoles[ROLE_STANDARD], row, col + --n);
      continue;
    }
    if (k > 255 || !letterOrDigit(k)) continue;
    buf[n] = static_cast<char>(k);
    scrPutChar('*', scrColorRoles[ROLE_STANDARD], row, col + n++);
  }
  keySetSecret(0);
  buf[n] = 0;
  scrClearRows(row, row);
  return result;
}

// The header block, then the field definitions, formulas, keys and the
// information block, in file order:
//   0 2 L = 22 + 4n          2 4 (unused)       6 4 end of the formula section
//   10 4 end of the key section               14 4 bit 31 fixed length, else offset of record 1
//   18 2 field count n       20 4 open count (-1 unusable)     24 4n (unused)
//   24 + 4n: n counted strings of a 33-byte field definition
//   formulas: 2-byte field number, counted string;  keys: 2 bytes, 52-byte entry
//   end of the key section + 2: 32-byte information block
//     16 4 record count, 28 4 password (each byte inverted, 0 none)
int v3Open(V3Ctx* c) {
  if (!fileBuildName(c->name, 0, "=db", &c->data) || !fileOpen(&c->data, V3_OPEN_MODE)) {
    show(V3M_OPEN);
    return 0;
  }
  c->dataOpen = 1;
  c->dataSize = fileSeekEnd(&c->data);
  uint8_t head[2];
  if (!readAt(&c->data, c->dataSize, 0, 2, head)) {
    show(V3M_HEADER);
    dataClose(c);
    return 0;
  }
  const long L = memGetShort(head);
  if (L < 22 || L > 22 + 4 * V3_FIELDS_MAX + 4 || 2 + L > c->dataSize) {
    show(V3M_HEADER);
    dataClose(c);
    return 0;
  }
  std::vector<uint8_t> block(static_cast<size_t>(L));
  readAt(&c->data, c->dataSize, 2, L, block.data());
  DbStV3Header hdr{};
  dbStV3Header(&hdr, block.data());
  const int n = hdr.word;
  if (L != 22 + 4L * n) {
    show(V3M_HEADER);
    dataClose(c);
    return 0;
  }
  for (int i = 0; i < 4; ++i) c->header[i] = hdr.longs[i];
  c->openCount = memGetLong(&block[18]);
  if (c->openCount == -1) {
    show(V3M_OPEN);
    dataClose(c);
    return 0;
  }
  c->fixed = (static_cast<uint32_t>(hdr.longs[3]) & 0x80000000u) != 0;
  c->fixedLength = 2;
  if (n < 1 || n > V3_FIELDS_MAX) {
    show(V3M_FIELDS);
    dataClose(c);
    return 0;
  }
  c->fieldCount = static_cast<int16_t>(n);
  long pos = 2 + L;
  std::vector<uint8_t> s;
  int fail = 0;
  for (int i = 0; i < n && !fail; ++i) {
    if (!strRead(c, &pos, &s)) {
      fail = 1;
      break;
    }
    if (s.size() < V3_FIELD_STORED) {
      show(V3M_FIELDS);
      fail = 1;
      break;
    }
    DbStV3Field raw{};
    dbStV3Field(&raw, s.data());
    V3Field f{};
    std::memcpy(f.name, raw.name, 21);
    f.name[21] = 0;
    f.length = raw.word;
    f.type = raw.bytes[0];
    f.attr = raw.bytes[1];
    f.value = raw.number;
    if (f.length < 0 || f.length > V3_FIELD_LENGTH_MAX) {
      show(V3M_FIELDS);
      fail = 1;
      break;
    }
    c->fixedLength = static_cast<int16_t>(c->fixedLength + f.length);
    c->fields.push_back(f);
    c->values.emplace_back(static_cast<size_t>(f.length) + 2, '\0');
  }
  // Formulas up to the end of the formula section.
  while (!fail && pos < c->header[1]) {
    uint8_t b[2];
    if (!readAt(&c->data, c->dataSize, pos, 2, b)) {
      show(V3M_READ);
      fail = 1;
      break;
    }
    const int field = memGetShort(b);
    if (field < 1 || field > n) {
      show(V3M_FIELDS);
      fail = 1;
      break;
    }
    pos += 2;
    if (!strRead(c, &pos, &s)) {
      fail = 1;
      break;
    }
    c->formulas.push_back({static_cast<int16_t>(field), std::string(s.begin(), s.end()).c_str()});
  }
  // Keys up to the end of the key section.
  while (!fail && pos < c->header[2]) {
    std::vector<uint8_t> k(V3_KEY_ENTRY);
    if (!readAt(&c->data, c->dataSize, pos + 2, V3_KEY_ENTRY, k.data())) {
      show(V3M_READ);
      fail = 1;
      break;
    }
    pos += 2 + V3_KEY_ENTRY;
    if (k[2] == 0) continue;
    if (k[2] > n) {
      show(V3M_FIELDS);
      fail = 1;
      break;
    }
    c->keys.push_back(k);
  }
  if (!fail && !readAt(&c->data, c->dataSize, static_cast<long>(c->header[2]) + 2, V3_INFO, c->info)) {
    show(V3M_READ);
    fail = 1;
  }
  if (!fail) {
    c->recCount = memGetLong(&c->info[16]);
    for (int i = 0; i < 4; ++i) c->password[i] = static_cast<char>(~c->info[28 + i]);
    c->password[4] = 0;
    if (c->password[0] && !passCheck(c->password)) fail = 1;
  }
  if (!fail) {
    openCountAdd(c, 1);
    c->counted = 1;
  }
  if (!fail && !c->fixed) {
    if (!fileBuildName(c->name, 0, "=pix", &c->pos) || !fileOpen(&c->pos, V3_OPEN_MODE)) {
      show(V3M_POS_OPEN);
      fail = 1;
    } else {
      c->posOpen = 1;
      c->posSize = fileSeekEnd(&c->pos);
      if (!blockLoad(c, 0)) {
        show(V3M_POS_OPEN);
        fail = 1;
      }
    }
  }
  if (fail) {
    if (c->posOpen) fileClose(&c->pos);
    c->posOpen = 0;
    if (c->counted) openCountAdd(c, -1);
    c->counted = 0;
    dataClose(c);
    return 0;
  }
  return 1;
}

// Record r: fixed length at (first) + (r - 1) x (fixed length); else at
// entry r of the position file. A 2-byte head (bits 0-12 the length, bit
// 15 deleted), then the fields as texts: fixed length, each its length;
// else each ended by a zero byte.
int v3RecRead(V3Ctx* c, int) {
  const int32_t r = c->recNumber;
  if (r == 0) {
    show(V3M_RECORD_ZERO);
    return 0;
  }
  if (r < 0) {
    show(V3M_READ);
    return 0;
  }
  long at;
  if (c->fixed) {
    const long first = static_cast<long>(static_cast<uint32_t>(c->header[3]) & 0x7FFFFFFFu);
    at = first + static_cast<long>(r - 1) * c->fixedLength;
  } else {
    if (!blockLoad(c, r / V3_POS_ENTRIES)) {
      show(V3M_READ);
      return 0;
    }
    at = memGetLong(&c->block[(r % V3_POS_ENTRIES) * 4]);
    if (at <= 0) {  // no position: an entry past the table's end
      show(V3M_READ);
      return 0;
    }
  }
  uint8_t head[2];
  if (!readAt(&c->data, c->dataSize, at, 2, head)) {
    show(V3M_READ);
    return 0;
  }
  const uint16_t h = memGetUShort(head);
  const int length = h & 0x1FFF;
  const int dataLen = c->fixed ? length - 2 : length;
  const int room = c->fixed ? c->fixedLength - 2 : c->fixedLength - 2 + c->fieldCount;
  if (dataLen < 0 || dataLen > room) {
    show(V3M_READ);
    return 0;
  }
  std::vector<uint8_t> d(static_cast<size_t>(dataLen) + 1, 0);
  if (!readAt(&c->data, c->dataSize, at + 2, dataLen, d.data())) {
    show(V3M_READ);
    return 0;
  }
  int p = 0;
  for (int i = 0; i < c->fieldCount; ++i) {
    const int len = c->fields[static_cast<size_t>(i)].length;
    char* out = c->values[static_cast<size_t>(i)].data();
    std::memset(out, 0, static_cast<size_t>(len) + 2);
    int k = 0;
    while (k < len && p + k < dataLen && d[static_cast<size_t>(p + k)]) {
      out[k] = static_cast<char>(d[static_cast<size_t>(p + k)]);
      ++k;
    }
    p += c->fixed ? len : k + 1;
  }
  c->live = !(h & 0x8000);
  c->curLength = static_cast<int16_t>(length);
  return 1;
}

void v3Close(V3Ctx* c) {
  if (!c) return;
  if (c->dataOpen && c->counted) openCountAdd(c, -1);
  if (c->posOpen && !fileClose(&c->pos)) show(V3M_POS_CLOSE);
  c->posOpen = 0;
  dataClose(c);
  std::memset(c->password, 0, sizeof c->password);
  delete c;
}

const V3Field* v3FieldDef(const V3Ctx* c, int i) {
  return i >= 1 && i <= static_cast<int>(c->fields.size()) ? &c->fields[static_cast<size_t>(i - 1)] : nullptr;
}
const char* v3FieldName(const V3Ctx* c, int i) {
  const V3Field* f = v3FieldDef(c, i);
  return f ? f->name : "";
}
int v3FieldLen(const V3Ctx* c, int i) {
  const V3Field* f = v3FieldDef(c, i);
  return f ? f->length : 0;
}
int dbV3FieldType(const V3Ctx* c, int i) {
  const V3Field* f = v3FieldDef(c, i);
  return f ? f->type : 0;
}
int v3FieldAttr(const V3Ctx* c, int i) {
  const V3Field* f = v3FieldDef(c, i);
  return f ? f->attr : 0;
}
const char* v3FieldValue(const V3Ctx* c, int i) {
  return i >= 1 && i <= static_cast<int>(c->values.size()) ? c->values[static_cast<size_t>(i - 1)].data() : "";
}
