// Kit databases in the storage layer: the definition kept in the kit's field
// list and its "KL!TYP" and "KL!KEY" resources, the header information
// ("KL!DBC", the serial counter, the record count), record images turned
// between the record buffer's packed form and the kit's record, record
// ordinals mapped onto serials, and kit transactions with save points. The
// kit indexes key a number segment with its field's kind byte (marked), so an
// empty value orders before every number and never shares the key of 0; a
// file keyed otherwise is keyed anew when it opens.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/sys.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"
#include "db/storage/dbkit.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbvalue.h"
#include "db/storage/dbview.h"
#include "lang/commands/cmd.h"

namespace {

constexpr int kResHead = 15;
constexpr int kKeyRes = 2185;
constexpr int kDbcRes = 23;
constexpr int kKeySlots = 31;

// Serials in kit keys: four bytes, most significant first.
uint32_t memGetBigLong(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void memPutBigLong(uint8_t* p, uint32_t v) {
  for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * (3 - b)));
}

void resHead(uint8_t* p, uint32_t type, const char* name) {
  memPutLong(p, static_cast<int32_t>(type));
  memPutLong(p + 4, -1);
  std::memset(p + 8, 0, 7);
  std::memcpy(p + 8, name, std::min<size_t>(std::strlen(name), 7));
}

int isNumber(int type) { return type >= DB_T_NUMBER && type <= DB_T_TIME; }

// The stored order: the fields that are not variable-length texts, then
// those, each group in field-number order.
std::vector<int> storedOrder(const DbHandle* h) {
  const DbFileState* fs = h->fileState;
  std::vector<int> order;
  for (int pass = 0; pass < 2; ++pass) {
    for (int f = 0; f < fs->fieldCount; ++f) {
      int var = dbKitTypeOf(h->fields[f].type, fs->fixedRecords) == 146;
      if (var == pass) order.push_back(f);
    }
  }
  return order;
}

}  // namespace

// ---- The definition

int dbKitFieldList(const DbHandle* h, std::vector<DbKitField>* list, std::vector<int>* order) {
  const DbFileState* fs = h->fileState;
  int n = fs->fieldCount;
  list->clear();
  list->push_back({"kldel", 0, 8, 1});
  list->push_back({"klpix", 1, 231, 8});
  DbKitField states{"kldta", 9, 144, n};
  list->push_back(states);
  int32_t size = 9 + n;
  *order = storedOrder(h);
  for (int f : *order) {
    const DbFieldDef& fd = h->fields[f];
    DbKitField k{};
    std::snprintf(k.name, sizeof k.name, "%.*s", static_cast<int>(DB_FIELD_NAME), fd.name);
    k.offset = size;
    k.kitType = dbKitTypeOf(fd.type, fs->fixedRecords);
    k.length = dbKitTypeSize(fd.type, fd.length, fs->fixedRecords);
    if (k.kitType != 146) size += k.length;
    list->push_back(k);
  }
  return size;
}

namespace {

// The kit indexes of h's keys, the serial index first, then one per key in
// slot order (keys gets that order; the list holds the last slot first).
// Every segment is marked with the place of its field's kind byte, so that
// the kit keys an empty number, date or time apart from 0 and before every
// value, as an own key file does.
void kitIndexList(const DbHandle* h, std::vector<DbKitIndex>* ix, std::vector<const DbKeyDef*>* keys) {
  int n = h->fileState->fieldCount;
  std::vector<DbKitField> list;
  std::vector<int> order;
  dbKitFieldList(h, &list, &order);
  std::vector<int> pos(static_cast<size_t>(n), 0);
  for (size_t i = 0; i < order.size(); ++i) pos[static_cast<size_t>(order[i])] = static_cast<int>(i);
  const int states = list[2].offset;  // "kldta": one kind byte a field, in field order
  ix->assign(1, DbKitIndex{});
  (*ix)[0].keyLength = 8;
  (*ix)[0].segCount = 1;
  (*ix)[0].segs[0] = {1, 8, 257, 0};
  keys->clear();
  for (const DbKeyDef* k = h->keyDefs; k; k = k->next) keys->push_back(k);
  std::reverse(keys->begin(), keys->end());
  if (keys->size() > DB_KIT_INDEXES_MAX - 1) keys->resize(DB_KIT_INDEXES_MAX - 1);
  for (const DbKeyDef* k : *keys) {
    DbKitIndex x{};
    int segs = std::clamp<int>(k->segCount, 0, DB_KEY_SEGMENTS);
    int len = 0;
    for (int s = 0; s < segs; ++s) {
      int f = std::clamp<int>(k->segFields[s], 0, n - 1);
      const int mode = (k->segDescending[s] ? 12 + 0x10 : 12) | DB_KIT_MODE_MARKED;
      x.segs[s] = {static_cast<int16_t>(pos[static_cast<size_t>(f)] + 3), k->segLengths[s], static_cast<int16_t>(mode),
                   static_cast<int16_t>(states + f)};
      len += k->segLengths[s];
    }
    x.segCount = static_cast<int16_t>(segs);
    x.keyLength = static_cast<int16_t>(len);
    x.dups = k->dupsAllowed ? 1 : 0;
    ix->push_back(x);
  }
}

// The "KL!KEY" resource of the keys (slot order) into key (kKeyRes bytes).
void kitKeyResource(const DbHandle* h, const std::vector<const DbKeyDef*>& keys, uint8_t* key) {
  std::memset(key, 0, kKeyRes);
  resHead(key, 0x10003, "KL!KEY");
  int slots = std::min<int>(h->fileState->fieldCount, static_cast<int>(DB_KEY_SLOTS));
  for (int i = 0; i < slots && i < kKeySlots; ++i) {
    DbKeyDef empty{};
    empty.segFields[0] = -1;
    dbKeyPack(key + kResHead + DB_KEY_STORED * i, static_cast<size_t>(i) < keys.size() ? keys[static_cast<size_t>(i)] : &empty);
  }
}

}  // namespace

int dbKitDefSave(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->kitIndexFile.handle > 0 && !dbLockHeld(h)) return 1;
  if (!fs->defChanged) return 1;
  int n = fs->fieldCount;
  std::vector<DbKitField> list;
  std::vector<int> order;
  dbKitFieldList(h, &list, &order);
  std::vector<int> pos(static_cast<size_t>(n), 0);
  for (size_t i = 0; i < order.size(); ++i) pos[static_cast<size_t>(order[i])] = static_cast<int>(i);
  // Indexes: the serial, then one per key definition in slot order.
  std::vector<DbKitIndex> ix;
  std::vector<const DbKeyDef*> keys;
  kitIndexList(h, &ix, &keys);
  // A database being made has no files to hold yet (asking would open them
  // and fail). The files are made again and reopened in the same session.
  int held = fs->kitIndexFile.handle > 0 && dbLockHeld(h);
  if (fcFilesReopen(fs, 0) != 0) {
    dbUp.message(DBM_KIT, DB_MSG_ERROR, nullptr);
    return 0;
  }
  void* s = fcSession(fs);
  DbKitDesc d{fs->fixedRecords, static_cast<int16_t>(list.size()), list.data(), static_cast<int16_t>(ix.size()),
              ix.data()};
  int r = s ? dbKit.create(s, fs->dataPath, fs->kitIndexFile.path, &d) : DB_KIT_UNAVAILABLE;
  if (!r) r = fcFilesReopen(fs, held ? 2 : 1);
  s = fcSession(fs);
  // The two resources in one transaction of their own (unless the caller
  // runs one): one commit instead of two.
  void* tx = !r && s && !fs->txActive && dbKit.txBegin(s) ? s : nullptr;
  if (!r && s) {
    std::vector<uint8_t> typ(static_cast<size_t>(kResHead + 9 * n), 0);
    resHead(typ.data(), 0x10002, "KL!TYP");
    for (int f = 0; f < n; ++f) typ[static_cast<size_t>(kResHead + f)] = h->fields[f].type;
    for (int i = 0; i < n; ++i) memPutLong(typ.data() + kResHead + n + 4 * i, order[static_cast<size_t>(i)]);
    for (int f = 0; f < n; ++f) memPutLong(typ.data() + kResHead + 5 * n + 4 * f, pos[static_cast<size_t>(f)]);
    r = dbKit.resAdd(s, fs->kitDataFile.handle, typ.data(), static_cast<int>(typ.size()));
    uint8_t key[kKeyRes];
    kitKeyResource(h, keys, key);
    if (!r) r = dbKit.resAdd(s, fs->kitDataFile.handle, key, kKeyRes);
  }
  if (tx && !r) r = dbKit.txCommit(tx);
  else if (tx) dbKit.txAbort(tx);
  if (r) {
    dbUp.message(r == DB_KIT_IN_USE ? DBM_SHARE : DBM_KIT, DB_MSG_ERROR, nullptr);
    return 0;
  }
  // Key numbers follow the indexes: the serial index is the index file's.
  int i = 1;
  for (const DbKeyDef* k : keys) const_cast<DbKeyDef*>(k)->keyNumber = static_cast<int16_t>(fs->kitIndexFile.handle + i++);
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) k->suffixLength = 8;
  fs->defChanged = 0;
  return 1;
}

// The field definitions from the kit: names, lengths and types from the
// field list and "KL!TYP", record-buffer offsets in field order (each field
// takes its own room: a double, or the text and its terminator).
int dbKitDefRead(DbHandle* h) {
  DbFileState* fs = h->fileState;
  void* s = fcSession(fs);
  if (!s) return DBM_KIT;
  std::vector<DbKitField> list(DB_KIT_FIELDS_MAX);
  int count = dbKit.fields(s, fs->kitDataFile.handle, list.data(), DB_KIT_FIELDS_MAX);
  if (count < 3 || count > DB_KIT_FIELDS_MAX) return DBM_BAD_DEF;
  int n = count - 3;
  if (n > DB_FIELDS_MAX) return DBM_BAD_DEF;
  std::vector<uint8_t> typ(static_cast<size_t>(kResHead + 9 * n), 0);
  int stored = 0;
  if (dbKit.resGet(s, fs->kitDataFile.handle, "KL!TYP", typ.data(), static_cast<int>(typ.size()), &stored) != 0 ||
      stored != kResHead + 9 * n)
    return DBM_BAD_DEF;
  fs->fieldCount = static_cast<int16_t>(n);
  fs->deletedOffset = list[0].offset;
  fs->serialOffset = list[1].offset;
  fs->statesOffset = list[2].offset;
  fs->dataOffset = n > 0 ? list[3].offset : list[2].offset + list[2].length;
  memFree(&fs->fieldOrder);
  memFree(&fs->kitFieldPos);
  memFree(&fs->fieldOffsets);
  size_t words = static_cast<size_t>(std::max(n, 1)) * sizeof(int32_t);
  fs->fieldOrder = static_cast<int32_t*>(memAllocZero(words));
  fs->kitFieldPos = static_cast<int32_t*>(memAllocZero(words));
  fs->fieldOffsets = static_cast<int32_t*>(memAllocZero(words));
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * static_cast<size_t>(std::max(n, 1))));
  if (!fs->fieldOrder || !fs->kitFieldPos || !fs->fieldOffsets || !h->fields) return DBM_NO_MEMORY;
  std::vector<int> seen(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    int32_t f = memGetLong(typ.data() + kResHead + n + 4 * i);
    int32_t p = memGetLong(typ.data() + kResHead + 5 * n + 4 * i);
    if (f < 0 || f >= n || p < 0 || p >= n || seen[static_cast<size_t>(f)]++) return DBM_BAD_DEF;
    fs->fieldOrder[i] = f;
    fs->kitFieldPos[i] = p;
  }
  int32_t offset = 0;
  for (int j = 0; j < n; ++j) {
    const DbKitField& k = list[static_cast<size_t>(3 + fs->kitFieldPos[j])];
    DbFieldDef& fd = h->fields[j];
    fd.type = typ[static_cast<size_t>(kResHead + j)];
    if (fd.type < DB_T_NAME || fd.type > DB_T_TIME) return DBM_BAD_DEF;
    fd.length = static_cast<int16_t>(isNumber(fd.type) ? 8 : k.length);
    if (fd.length < 0 || fd.length > DB_FIELD_LENGTH_MAX) return DBM_BAD_DEF;
    if (isNumber(fd.type) != (k.kitType == 103)) return DBM_BAD_DEF;
    std::memcpy(fd.name, k.name, DB_FIELD_NAME - 1);
    fd.name[DB_FIELD_NAME - 1] = 0;
    fd.offset = static_cast<uint16_t>(offset);
    fs->fieldOffsets[j] = k.offset - fs->dataOffset;
    offset += dbTypeIsText(fd.type) ? fd.length + 1 : 8;
    if (offset > DB_DATA_MAX) return DBM_BAD_DEF;
  }
  h->recLength = static_cast<uint16_t>(4 + n + offset);
  // The keys from "KL!KEY", numbered after the serial index in slot order.
  uint8_t key[kKeyRes] = {};
  if (dbKit.resGet(s, fs->kitDataFile.handle, "KL!KEY", key, kKeyRes, &stored) != 0 || stored != kKeyRes)
    return DBM_BAD_DEF;
  // The list holds the last slot's key first, as an own definition's does
  // (kitIndexList reads it back in slot order); the numbers go in slot order.
  int slots = std::min(n, static_cast<int>(DB_KEY_SLOTS));
  int keys = 0, index = 1;
  for (int i = 0; i < slots; ++i) {
    DbKeyDef slot{};
    dbKeyUnpack(&slot, key + kResHead + DB_KEY_STORED * i);
    if (slot.segFields[0] < 0) continue;
    if (slot.segCount < 1 || slot.segCount > DB_KEY_SEGMENTS) return DBM_BAD_DEF;
    for (int sg = 0; sg < slot.segCount; ++sg) {
      int f = slot.segFields[sg];
      if (f < 0 || f >= n || slot.segLengths[sg] > (dbTypeIsText(h->fields[f].type) ? h->fields[f].length : 8))
        return DBM_BAD_DEF;
    }
    auto* k = static_cast<DbKeyDef*>(memAlloc(sizeof(DbKeyDef)));
    if (!k) return DBM_NO_MEMORY;
    *k = slot;
    k->suffixLength = 8;
    k->keyNumber = static_cast<int16_t>(fs->kitIndexFile.handle + index++);
    k->next = h->keyDefs;
    h->keyDefs = k;
    h->fields[slot.segFields[0]].flags |= DB_FIELD_KEYED;
    ++keys;
  }
  fs->keyCount = static_cast<int16_t>(keys);
  return 0;
}

int dbKitKeysCreate(DbHandle* h) {
  DbFileState* fs = h->fileState;
  dbUp.message(DBM_KIT_INDEX_ANEW, DB_MSG_INFO, nullptr);
  int held = dbLockHeld(h);
  if (!held) {
    if (int m = dbLockFile(h)) {
      dbUp.message(m, DB_MSG_ERROR, nullptr);
      return 0;
    }
  }
  int ok = 0;
  void* s = fcFilesOpen(fs, 1) == 0 ? fcSession(fs) : nullptr;
  if (!s) {
    dbUp.message(DBM_KIT, DB_MSG_ERROR, nullptr);
  } else {
    fcSearchForget();
    std::vector<DbKitIndex> ix;
    std::vector<const DbKeyDef*> keys;
    kitIndexList(h, &ix, &keys);
    uint8_t key[kKeyRes];
    kitKeyResource(h, keys, key);
    int r = dbKit.indexSet(s, fs->kitDataFile.handle, ix.data(), static_cast<int>(ix.size()));
    if (!r) r = dbKit.resUpdate(s, fs->kitDataFile.handle, key, kKeyRes);
    if (r) {
      dbUp.message(CTM_CREATE, DB_MSG_ERROR, nullptr);
    } else {
      // Members in slot order, numbered from the index file's number; the
      // definition is written already, so no save remakes the files.
      int member = 1;
      for (const DbKeyDef* k : keys) {
        auto* d = const_cast<DbKeyDef*>(k);
        d->memberNumber = static_cast<int16_t>(member);
        d->keyNumber = static_cast<int16_t>(fs->kitIndexFile.handle + member++);
        d->suffixLength = 8;
      }
      fs->keyCount = static_cast<int16_t>(keys.size());
      fs->defChanged = 0;
      ok = 1;
    }
  }
  if (!held) dbUnlockFile(h);
  return ok;
}

namespace {

bool kitIndexSame(const DbKitIndex& a, const DbKitIndex& b) {
  if (a.keyLength != b.keyLength || a.dups != b.dups || a.segCount != b.segCount) return false;
  for (int i = 0; i < a.segCount && i < DB_KIT_SEGMENTS; ++i) {
    const DbKitSegment &x = a.segs[i], &y = b.segs[i];
    if (x.field != y.field || x.length != y.length || x.mode != y.mode || x.kind != y.kind) return false;
  }
  return true;
}

}  // namespace

int dbKitIndexesCheck(DbHandle* h, int exclusive) {
  DbFileState* fs = h->fileState;
  void* s = fcSession(fs);
  if (!s || !dbKit.indexes) return 0;
  std::vector<DbKitIndex> want;
  std::vector<const DbKeyDef*> keys;
  kitIndexList(h, &want, &keys);
  std::vector<DbKitIndex> have(DB_KIT_INDEXES_MAX);
  const int n = dbKit.indexes(s, fs->kitDataFile.handle, have.data(), DB_KIT_INDEXES_MAX);
  if (n < 0) return 0;  // an engine that cannot tell keeps its indexes as they are
  bool same = n == static_cast<int>(want.size());
  for (size_t j = 1; same && j < want.size(); ++j) same = kitIndexSame(want[j], have[j]);
  if (same) return 0;
  // Written by another rule (an older file) or out of step with "KL!KEY":
  // made anew from the records, which no other user may read meanwhile.
  if (!exclusive && fcFilesReopen(fs, 2) != 0) return DBM_SHARE;
  dbUp.message(DBM_KIT_INDEX_ANEW, DB_MSG_INFO, nullptr);
  fcSearchForget();
  s = fcSession(fs);
  int r = s ? dbKit.indexSet(s, fs->kitDataFile.handle, want.data(), static_cast<int>(want.size())) : DBM_KIT;
  if (!exclusive && fcFilesReopen(fs, 1) != 0 && !r) r = DBM_KIT;
  if (r == DB_KIT_DUPLICATE) return DBM_KIT_KEY_TAKEN;
  return r ? DBM_KIT : 0;
}

// ---- Header information

int dbKitHdrLoad(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fcFilesOpen(fs, 1) != 0) return DBM_KIT;
  void* s = fcSession(fs);
  uint8_t dbc[kDbcRes] = {};
  int stored = 0;
  if (dbKit.resGet(s, fs->kitDataFile.handle, "KL!DBC", dbc, kDbcRes, &stored) == 0 && stored == kDbcRes) {
    fs->dbcResource = memGetULong(dbc + 4);
    std::memcpy(fs->dbcValue, dbc + 15, 8);
  }
  double add = 0;
  std::memcpy(&add, fs->dbcValue, 8);
  if (!std::isfinite(add)) add = 0;
  double number = std::trunc(dbKit.serialValue(s, fs->kitDataFile.handle)) + add;
  fs->autoNumber = static_cast<int32_t>(std::clamp(number, -2147483648.0, 2147483647.0));
  fs->version = 4.0;
  fs->fixedRecords = (dbKit.fileMode(s, fs->kitDataFile.handle) & 0x4) ? 0 : 1;
  fs->recCount = dbKit.indexCount(s, fs->kitIndexFile.handle);
  return 0;
}

int dbDbcWrite(DbHandle* h) {
  DbFileState* fs = h->fileState;
  int taken = 0;
  if (!dbLockHeld(h)) {
    if (int m = dbLockFile(h)) {
      dbUp.message(m, DB_MSG_ERROR, nullptr);
      return m;
    }
    taken = 1;
  }
  int r = fcFilesOpen(fs, 1);
  void* s = r ? nullptr : fcSession(fs);
  if (s) {
    uint8_t dbc[kDbcRes] = {};
    if (!fs->dbcResource && dbKit.resGet(s, fs->kitDataFile.handle, "KL!DBC", dbc, kDbcRes, nullptr) == 0)
      fs->dbcResource = memGetULong(dbc + 4);
    resHead(dbc, 0x10004, "KL!DBC");
    std::memcpy(dbc + 15, fs->dbcValue, 8);
    r = DB_KIT_NO_RESOURCE;
    if (fs->dbcResource) {
      memPutLong(dbc + 4, static_cast<int32_t>(fs->dbcResource));
      r = dbKit.resUpdate(s, fs->kitDataFile.handle, dbc, kDbcRes);
    }
    if (r == DB_KIT_NO_RESOURCE) {
      memPutLong(dbc + 4, -1);
      r = dbKit.resAdd(s, fs->kitDataFile.handle, dbc, kDbcRes);
      if (!r) fs->dbcResource = memGetULong(dbc + 4);
    }
  }
  if (taken) dbUnlockFile(h);
  return r;
}

// ---- Ordinals and serials

int32_t dbKitSerialOf(DbHandle* h, int32_t r) {
  DbFileState* fs = h->fileState;
  if (r <= 0) return 0;
  if (static_cast<uint32_t>(r) <= fs->denseLimit) return r;
  void* s = fcSession(fs);
  if (!s) return 0;
  uint8_t first[8] = {}, nth[8] = {};
  int len = 0;
  if (dbKit.find(s, fs->kitIndexFile.handle, DB_KIT_FIRST, nullptr, nullptr, &len, first) != 0) return 0;
  if (dbKit.keyNth(s, fs->kitIndexFile.handle, first, r - 1, nth) != 0) return 0;
  auto serial = static_cast<int32_t>(memGetBigLong(nth));
  if (serial == r) fs->denseLimit = static_cast<uint32_t>(r);
  return serial;
}

int32_t dbKitOrdinalOf(DbHandle* h, int32_t serial) {
  DbFileState* fs = h->fileState;
  if (serial > 0 && static_cast<uint32_t>(serial) <= fs->denseLimit) return serial;
  void* s = fcSession(fs);
  if (!s) return 0;
  // Counted from serial 0 (below every serial), so no read moves the kit's
  // address of the record a search just found.
  uint8_t first[8] = {}, key[8] = {};
  memPutBigLong(key, static_cast<uint32_t>(serial));
  memPutBigLong(key + 4, static_cast<uint32_t>(serial));
  int32_t count = dbKit.keyCount(s, fs->kitIndexFile.handle, first, key);
  if (count == serial) fs->denseLimit = static_cast<uint32_t>(serial);
  return count;
}

void dbKitDenseLimit(DbHandle* h) {
  DbFileState* fs = h->fileState;
  fs->denseLimit = 0;
  if (fs->recCount > 0) {
    void* s = fcSession(fs);
    uint8_t first[8] = {}, nth[8] = {};
    int len = 0;
    if (s && dbKit.find(s, fs->kitIndexFile.handle, DB_KIT_FIRST, nullptr, nullptr, &len, first) == 0 &&
        dbKit.keyNth(s, fs->kitIndexFile.handle, first, fs->recCount - 1, nth) == 0 &&
        memGetBigLong(nth) == static_cast<uint32_t>(fs->recCount))
      fs->denseLimit = static_cast<uint32_t>(fs->recCount);
  }
}

// ---- Records

namespace {

// The kit image of the packed record in dbImageBuf (head, states, fields in
// field order); its length, -1 when it does not fit.
int kitFromPacked(DbHandle* h, const uint8_t* packed, int length, const uint8_t* serial, int deleted,
                  std::vector<uint8_t>* out) {
  DbFileState* fs = h->fileState;
  int n = fs->fieldCount;
  std::vector<const uint8_t*> at(static_cast<size_t>(n), nullptr);
  std::vector<int> len(static_cast<size_t>(n), 0);
  const uint8_t* p = packed + 4 + n;
  const uint8_t* end = packed + 4 + length;
  for (int i = 0; i < n && p <= end; ++i) {
    const DbFieldDef& f = h->fields[i];
    at[static_cast<size_t>(i)] = p;
    if (isNumber(f.type)) {
      len[static_cast<size_t>(i)] = 8;
      p += 8;
    } else if (dbTypeIsText(f.type)) {
      size_t room = static_cast<size_t>(std::max<ptrdiff_t>(0, end - p));
      size_t c = strnlen(reinterpret_cast<const char*>(p), std::min(room, static_cast<size_t>(f.length)));
      len[static_cast<size_t>(i)] = static_cast<int>(c);
      p += fs->fixedRecords ? f.length : static_cast<int>(c) + 1;
    }
  }
  out->assign(static_cast<size_t>(fs->dataOffset), 0);
  (*out)[static_cast<size_t>(fs->deletedOffset)] = static_cast<uint8_t>(deleted ? 1 : 0);
  std::memcpy(out->data() + fs->serialOffset, serial, 8);
  std::memcpy(out->data() + fs->statesOffset, packed + 4, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int f = fs->fieldOrder[i];
    const DbFieldDef& fd = h->fields[f];
    const uint8_t* src = at[static_cast<size_t>(f)];
    size_t o = out->size();
    if (isNumber(fd.type)) {
      out->resize(o + 8, 0);
      if (src && src + 8 <= end) std::memcpy(out->data() + o, src, 8);
    } else if (dbTypeIsText(fd.type)) {
      int c = len[static_cast<size_t>(f)];
      if (fs->fixedRecords) {
        out->resize(o + static_cast<size_t>(fd.length), 0);
      } else {
        out->resize(o + static_cast<size_t>(c) + 1, 0);
      }
      if (src && c) std::memcpy(out->data() + o, src, static_cast<size_t>(c));
    }
  }
  out->resize(out->size() + 8, 0);  // the kit's record-length convention
  return static_cast<int>(out->size());
}

// Where each field's value lies in a kit image (at, per field number) and
// the length of each text; false when the image is damaged.
bool kitFieldWalk(DbHandle* h, const uint8_t* img, int length, std::vector<const uint8_t*>* at,
                  std::vector<int>* len) {
  DbFileState* fs = h->fileState;
  int n = fs->fieldCount;
  if (fs->dataOffset > length || fs->statesOffset + n > length) return false;
  at->assign(static_cast<size_t>(n), nullptr);
  len->assign(static_cast<size_t>(n), 0);
  const uint8_t* p = img + fs->dataOffset;
  const uint8_t* end = img + length;
  for (int i = 0; i < n; ++i) {
    int f = fs->fieldOrder[i];
    const DbFieldDef& fd = h->fields[f];
    if (isNumber(fd.type)) {
      if (p + 8 > end) return false;
      (*at)[static_cast<size_t>(f)] = p;
      p += 8;
    } else if (dbTypeIsText(fd.type)) {
      size_t room = static_cast<size_t>(end - p);
      size_t c = strnlen(reinterpret_cast<const char*>(p), std::min(room, static_cast<size_t>(fd.length)));
      (*at)[static_cast<size_t>(f)] = p;
      (*len)[static_cast<size_t>(f)] = static_cast<int>(c);
      size_t step = fs->fixedRecords ? static_cast<size_t>(fd.length) : c + 1;
      if (step > room) return false;
      p += step;
    }
  }
  return true;
}

// The packed form (into dbImageBuf) of a kit image; its data length, -1
// when the image is damaged or too long for the buffer.
int packedFromKit(DbHandle* h, const uint8_t* img, int length) {
  DbFileState* fs = h->fileState;
  int n = fs->fieldCount;
  std::vector<const uint8_t*> at;
  std::vector<int> len;
  if (!kitFieldWalk(h, img, length, &at, &len)) return -1;
  uint8_t* o = dbImageBuf;
  uint8_t* oend = dbImageBuf + dbImageSize;
  if (4 + n > dbImageSize) return -1;
  o[0] = 0;
  o[1] = img[fs->deletedOffset] ? DB_HEAD_DELETED : 0;
  o[2] = o[3] = 0;
  std::memcpy(o + 4, img + fs->statesOffset, static_cast<size_t>(n));
  uint8_t* q = o + 4 + n;
  for (int f = 0; f < n; ++f) {
    const DbFieldDef& fd = h->fields[f];
    if (isNumber(fd.type)) {
      if (q + 8 > oend) return -1;
      std::memcpy(q, at[static_cast<size_t>(f)], 8);
      q += 8;
    } else if (dbTypeIsText(fd.type)) {
      int c = len[static_cast<size_t>(f)];
      size_t step = fs->fixedRecords ? static_cast<size_t>(fd.length) : static_cast<size_t>(c) + 1;
      if (q + step > oend) return -1;
      std::memset(q, 0, step);
      std::memcpy(q, at[static_cast<size_t>(f)], static_cast<size_t>(c));
      q += step;
    }
  }
  return static_cast<int>(q - o - 4);
}

// The kit image of serial into img; its length, or -1.
int readSerial(DbHandle* h, int32_t serial, std::vector<uint8_t>* img) {
  DbFileState* fs = h->fileState;
  void* s = fcSession(fs);
  if (!s || serial <= 0) return -1;
  uint8_t key[8];
  memPutBigLong(key, static_cast<uint32_t>(serial));
  memPutBigLong(key + 4, static_cast<uint32_t>(serial));
  img->assign(static_cast<size_t>(dbImageSize) + 64, 0);
  int len = static_cast<int>(img->size());
  if (dbKit.find(s, fs->kitIndexFile.handle, DB_KIT_EQ, key, img->data(), &len, nullptr) != 0) return -1;
  if (len > static_cast<int>(img->size())) return -1;  // longer than the record buffer: refused
  return len;
}

// ---- Searches

// The record image the last search found, kept for the read that follows it.
struct KitLastSearch {
  DbHandle* handle = nullptr;
  int32_t pos = 0;
  std::vector<uint8_t> image;
  int length = 0;
} kitLast;

void kitLastForget() {
  kitLast.handle = nullptr;
  kitLast.pos = 0;
  kitLast.image.clear();
  kitLast.length = 0;
}

const DbKeyDef* keyDefOf(const DbHandle* h, int keyNumber) {
  for (const DbKeyDef* k = h->keyDefs; k; k = k->next) {
    if (k->keyNumber == keyNumber) return k;
  }
  return nullptr;
}

// Turns a key value of k into the kit's form in place: the segments through
// the kit; bytes after the first segment that were all 0xFF (a search past
// every value) stay 0xFF; the suffix is put back, or filled with 0xFF.
void kitKeyPrepare(void* s, const DbKeyDef* k, int keyNumber, uint8_t* key, int length, int fill) {
  int first = std::min<int>(k->segLengths[0], length);
  int suffix = std::clamp<int>(k->suffixLength, 0, length);
  uint8_t saved[CT_KEY_BUF];
  std::memcpy(saved, key + length - suffix, static_cast<size_t>(suffix));
  bool allFF = first < length;
  for (int i = first; i < length && allFF; ++i) allFF = key[i] == 0xFF;
  dbKit.keyForm(s, keyNumber, key);
  if (allFF) std::memset(key + first, 0xFF, static_cast<size_t>(length - first));
  if (fill)
    std::memset(key + length - suffix, 0xFF, static_cast<size_t>(suffix));
  else
    std::memcpy(key + length - suffix, saved, static_cast<size_t>(suffix));
}

// Writes the segments of k's key value from the kit image over out (whose
// suffix came from the kit); the serial index writes only the serial.
void kitKeyFromImage(DbHandle* h, const DbKeyDef* k, const uint8_t* img, int length, uint8_t* out) {
  DbFileState* fs = h->fileState;
  if (!k) {
    std::memcpy(out, img + fs->serialOffset, 4);
    return;
  }
  std::vector<const uint8_t*> at;
  std::vector<int> len;
  if (!kitFieldWalk(h, img, length, &at, &len)) return;
  uint8_t* o = out;
  for (int i = 0; i < k->segCount && i < DB_KEY_SEGMENTS; ++i) {
    int f = k->segFields[i], n = k->segLengths[i];
    std::memset(o, 0, static_cast<size_t>(n));
    if (f >= 0 && f < fs->fieldCount && at[static_cast<size_t>(f)]) {
      const int text = dbTypeIsText(h->fields[f].type);
      const int state = img[fs->statesOffset + f];
      // A number that is empty, not available or an error is its marker,
      // as the key value of a search has it (the next search starts there).
      uint8_t value[8] = {};
      const uint8_t* from = at[static_cast<size_t>(f)];
      if (!text && n >= 8 && dbPackSpecial(state, h->fields[f].type, from, value, 8)) from = value;
      int c = text ? std::min(n, len[static_cast<size_t>(f)]) : std::min(n, 8);
      std::memcpy(o, from, static_cast<size_t>(c));
    }
    o += n;
  }
}

}  // namespace

int32_t fcSearch(DbHandle* h, int keyNumber, int relation, const uint8_t* value, uint8_t* out, int fill) {
  kitLastForget();
  DbFileState* fs = h ? h->fileState : nullptr;
  void* s = fs ? fcSession(fs) : nullptr;
  const DbKeyDef* k = h ? keyDefOf(h, keyNumber) : nullptr;
  int length = k ? dbKeyLength(k) : 8;
  int takesValue = relation != DB_KIT_FIRST && relation != DB_KIT_LAST && relation != DB_KIT_PREV;
  // The value first: out may be the value itself (the next key after it).
  uint8_t kitKey[CT_KEY_BUF] = {};
  if (takesValue && value && length > 0 && length <= CT_KEY_BUF - 16)
    std::memcpy(kitKey, value, static_cast<size_t>(length));
  if (out) out[0] = 0;
  if (!s || fs->kitIndexFile.handle <= 0) return 0;
  if (!k && keyNumber != fs->kitIndexFile.handle) return 0;
  if (length <= 0 || length > CT_KEY_BUF - 16) return 0;
  const uint8_t* probe = nullptr;
  if (takesValue) {
    if (!value) return 0;
    if (k) kitKeyPrepare(s, k, keyNumber, kitKey, length, fill);
    probe = kitKey;
  }
  std::vector<uint8_t> img(static_cast<size_t>(dbImageSize) + 64, 0);
  int len = static_cast<int>(img.size());
  uint8_t found[CT_KEY_BUF + 16] = {};
  if (dbKit.find(s, keyNumber, relation, probe, img.data(), &len, found) != 0) return 0;
  // A record longer than the record buffer, or too short to hold its serial, is refused.
  if (len > static_cast<int>(img.size()) || len < fs->dataOffset) return 0;
  int32_t ordinal = dbKitOrdinalOf(h, static_cast<int32_t>(memGetBigLong(img.data() + fs->serialOffset)));
  if (ordinal <= 0) return 0;
  if (out && relation != DB_KIT_EQ) {
    std::memcpy(out, found, static_cast<size_t>(length));
    kitKeyFromImage(h, k, img.data(), len, out);
  }
  kitLast.handle = h;
  kitLast.pos = ordinal;
  kitLast.image = std::move(img);
  kitLast.length = len;
  return ordinal;
}

int fcSearchFound(const DbHandle* h, double* pos) {
  if (pos) *pos = kitLast.handle ? kitLast.pos : 0;
  return kitLast.handle == h && h;
}

void fcSearchForget() { kitLastForget(); }

int32_t fcKeyShare(DbHandle* h, int keyNumber, const uint8_t* value) {
  DbFileState* fs = h ? h->fileState : nullptr;
  void* s = fs ? fcSession(fs) : nullptr;
  const DbKeyDef* k = h ? keyDefOf(h, keyNumber) : nullptr;
  if (!s || !k || !value || !dbKit.find || !dbKit.keyCount || !dbKit.indexCount) return -1;
  const int length = dbKeyLength(k);
  if (length <= 0 || length > CT_KEY_BUF - 16) return -1;
  const int32_t total = dbKit.indexCount(s, keyNumber);
  if (total <= 0) return -1;
  uint8_t probe[CT_KEY_BUF] = {};
  std::memcpy(probe, value, static_cast<size_t>(length));
  kitKeyPrepare(s, k, keyNumber, probe, length, 0);
  uint8_t first[CT_KEY_BUF + 16] = {};
  int len = 0;
  if (dbKit.find(s, keyNumber, DB_KIT_FIRST, nullptr, nullptr, &len, first) != 0) return 0;
  // Entries from the first to the probe, both included; the probe's suffix
  // of zeros lies below every entry of its value.
  const int32_t below = dbKit.keyCount(s, keyNumber, first, probe);
  if (below <= 0) return 0;
  if (below >= total) return 10000;
  return static_cast<int32_t>(static_cast<int64_t>(below) * 10000 / total);
}

// ---- Compress

int dbKitCompress(DbHandle* h, int drop, void (*progress)(long n, long total)) {
  DbFileState* fs = h->fileState;
  void* s = fcSession(fs);
  if (!s || fs->kitIndexFile.handle <= 0) return DBM_KIT;
  kitLastForget();
  const int file = fs->kitDataFile.handle;
  const std::string data = fs->dataPath, index = fs->kitIndexFile.path;
  const std::string workData = data + "kltmp", workIndex = index + "kltmp";
  sysRemove(workData.c_str());
  sysRemove(workIndex.c_str());
  // What the new files need: field list, indexes, resources, record kind.
  std::vector<DbKitField> fields(DB_KIT_FIELDS_MAX);
  int nf = dbKit.fields(s, file, fields.data(), DB_KIT_FIELDS_MAX);
  if (nf < 3 || nf > DB_KIT_FIELDS_MAX) return DBM_KIT;
  std::vector<DbKitIndex> ix;
  std::vector<const DbKeyDef*> keys;
  kitIndexList(h, &ix, &keys);
  std::vector<std::vector<uint8_t>> res;
  int dbcAt = -1;
  for (const char* name : {"KL!TYP", "KL!KEY", "KL!DBC"}) {
    std::vector<uint8_t> b(static_cast<size_t>(kResHead + 9 * DB_KIT_FIELDS_MAX), 0);
    int stored = 0;
    if (dbKit.resGet(s, file, name, b.data(), static_cast<int>(b.size()), &stored) != 0) continue;
    if (stored < kResHead || stored > static_cast<int>(b.size())) return DBM_BAD_DEF;
    b.resize(static_cast<size_t>(stored));
    if (std::strcmp(name, "KL!DBC") == 0) dbcAt = static_cast<int>(res.size());
    res.push_back(std::move(b));
  }
  const int16_t fixed = (dbKit.fileMode(s, file) & 0x4) ? 0 : 1;
  const double oldSerial = std::trunc(dbKit.serialValue(s, file));
  // The old files go to the work names (the kit closes them) and are opened there.
  if (dbKit.rename(s, file, workData.c_str(), workIndex.c_str()) != 0) return DBM_KIT;
  fs->kitDataFile.handle = -1;
  fs->kitIndexFile.handle = 0;
  int oldFile = 0, newFile = 0;
  if (dbKit.open(s, workData.c_str(), workIndex.c_str(), DB_KIT_OPEN_EXCLUSIVE, &oldFile) != 0) {
    sysRename(workData.c_str(), data.c_str());
    sysRename(workIndex.c_str(), index.c_str());
    return DBM_KIT;
  }
  DbKitDesc desc{fixed, static_cast<int16_t>(nf), fields.data(), static_cast<int16_t>(ix.size()), ix.data()};
  int r = dbKit.create(s, data.c_str(), index.c_str(), &desc);
  if (!r) r = dbKit.open(s, data.c_str(), index.c_str(), DB_KIT_OPEN_EXCLUSIVE, &newFile);
  const int tx = !r && dbKit.txBegin(s);
  for (size_t i = 0; !r && i < res.size(); ++i) {
    if (static_cast<int>(i) != dbcAt) r = dbKit.resAdd(s, newFile, res[i].data(), static_cast<int>(res[i].size()));
  }
  // Every record in serial order; the new file numbers them afresh.
  std::vector<uint8_t> img(static_cast<size_t>(dbImageSize) + 64, 0);
  uint8_t at[8] = {};
  long seen = 0, kept = 0;
  const long total = fs->recCount;
  while (!r) {
    int len = static_cast<int>(img.size());
    uint8_t found[16] = {};
    int e = dbKit.find(s, oldFile + 1, seen ? DB_KIT_GT : DB_KIT_FIRST, at, img.data(), &len, found);
    if (e == DB_KIT_NOT_FOUND) break;
    if (e) r = e;
    if (!r && (len > static_cast<int>(img.size()) || len <= fs->deletedOffset)) r = DBM_READ;
    if (r) break;
    std::memcpy(at, found, 8);
    ++seen;
    if (progress && (seen == 1 || seen % 64 == 0)) progress(seen, total);
    if (drop && img[static_cast<size_t>(fs->deletedOffset)]) continue;
    r = dbKit.add(s, newFile, img.data(), len);
    if (!r) ++kept;
  }
  if (!r) {
    // The last automatic number stays: the counter resource makes up for
    // the serials the new file no longer counts.
    double add = 0;
    if (dbcAt >= 0 && res[static_cast<size_t>(dbcAt)].size() >= kDbcRes)
      std::memcpy(&add, res[static_cast<size_t>(dbcAt)].data() + kResHead, 8);
    if (!std::isfinite(add)) add = 0;
    add += oldSerial - std::trunc(dbKit.serialValue(s, newFile));
    if (dbcAt >= 0 || add != 0) {
      uint8_t dbc[kDbcRes] = {};
      resHead(dbc, 0x10004, "KL!DBC");
      std::memcpy(dbc + kResHead, &add, 8);
      r = dbKit.resAdd(s, newFile, dbc, kDbcRes);
      if (!r) {
        fs->dbcResource = memGetULong(dbc + 4);
        std::memcpy(fs->dbcValue, &add, 8);
      }
    }
  }
  if (tx) {
    if (r)
      dbKit.txAbort(s);
    else if (dbKit.txCommit(s) != 0)
      r = DBM_WRITE;
  }
  if (r) {
    // The new files go and the old ones get their names back.
    if (newFile) {
      dbKit.remove(s, newFile);
    } else {
      sysRemove(data.c_str());
      sysRemove(index.c_str());
    }
    if (dbKit.rename(s, oldFile, data.c_str(), index.c_str()) != 0) {
      sysRename(workData.c_str(), data.c_str());
      sysRename(workIndex.c_str(), index.c_str());
    }
    return r == DBM_READ || r == DBM_WRITE ? r : DBM_KIT;
  }
  dbKit.remove(s, oldFile);
  dbKit.close(s, newFile);
  fs->recCount = static_cast<int32_t>(kept);
  return 0;
}

int dbKitRecWrite(DbHandle* h, int isNew) {
  DbFileState* fs = h->fileState;
  DbRecBuf* b = h->curBuf;
  if (!b) return DBM_NO_RECORD;
  kitLastForget();
  if (fcFilesOpen(fs, 1) != 0) return DBM_KIT;
  uint8_t serial[8] = {};
  if (!isNew) {
    std::vector<uint8_t> old;
    int32_t sv = dbKitSerialOf(h, b->recNumber);
    if (readSerial(h, sv, &old) < 0) return DBM_READ;
    std::memcpy(serial, old.data() + fs->serialOffset, 8);
  }
  int length = dbRecPack(h);
  std::vector<uint8_t> img;
  kitFromPacked(h, dbImageBuf, length, serial, b->live ? 0 : 1, &img);
  void* s = fcSession(fs);
  int r = isNew ? dbKit.add(s, fs->kitDataFile.handle, img.data(), static_cast<int>(img.size()))
                : dbKit.rewrite(s, fs->kitDataFile.handle, img.data(), static_cast<int>(img.size()));
  if (r == DB_KIT_DUPLICATE) return DBM_KIT_KEY_TAKEN;
  if (r == 42 && fs->onServer) return DBM_KIT_SERVER_FULL;
  if (r) return DBM_WRITE;
  if (isNew) {
    ++fs->recCount;
    uint32_t sv = memGetBigLong(img.data() + fs->serialOffset);
    if (sv == static_cast<uint32_t>(fs->recCount) && fs->denseLimit + 1 == sv) fs->denseLimit = sv;
    b->recNumber = fs->recCount;
  }
  fs->dataChanged = 1;
  h->noRecord = 0;
  dbKitCacheFree(h);  // the table display reads its records afresh
  return 0;
}

int dbKitImageRead(DbHandle* h, int32_t r, int* length, int* live) {
  DbFileState* fs = h->fileState;
  if (fcFilesOpen(fs, 1) != 0) return DBM_READ;
  if (r <= 0 || r > fs->recCount) return DBM_READ;
  std::vector<uint8_t> img;
  int len = -1;
  if (kitLast.handle == h && kitLast.pos == r) {
    // The record the last search found: taken without asking the kit again.
    img = std::move(kitLast.image);
    len = kitLast.length;
  }
  kitLastForget();
  if (len < 0) len = dbKitCacheRead(h, r, &img);
  if (len < 0) len = readSerial(h, dbKitSerialOf(h, r), &img);
  if (len < 0) return DBM_READ;
  int n = packedFromKit(h, img.data(), len);
  if (n < 0) return DBM_READ;
  *length = n;
  *live = dbImageBuf[1] & DB_HEAD_DELETED ? 0 : 1;
  return 0;
}

// ---- Transactions

int dbTxCommitKit(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fcFilesOpen(fs, 1) != 0) return DBM_KIT;
  if (dbKit.txCommit(fcSession(fs)) != 0)
    dbUp.message(DBM_TX_COMMIT, DB_MSG_ERROR, nullptr);
  else
    fs->txActive = 0;
  return 0;
}

namespace {

// After an abort or a roll-back: the header again, the record emptied, the
// views over the database at their first record and repainted.
void txRefresh(DbHandle* h) {
  DbFileState* fs = h->fileState;
  dbKitHdrLoad(h);
  dbKitCacheFree(h);
  dbRecBufClear(h);
  dbKitDenseLimit(h);
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    for (int i = 0; i < v->vw_nfiles && v->vw_files; ++i) {
      if (!v->vw_files[i] || v->vw_files[i]->fileState != fs) continue;
      v->vw_order.ordinal = 1;
      v->vw_order.count = fs->recCount;
      dbUp.repaint(v);
    }
  }
}

}  // namespace

void* dbKitBulkBegin(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (fs->storageKind != DB_STORE_KIT || fs->txActive || fcFilesOpen(fs, 1) != 0) return nullptr;
  void* s = fcSession(fs);
  return s && dbKit.txBegin(s) ? s : nullptr;
}

int dbKitBulkEnd(DbHandle* h, void* tx, int keep) {
  if (!tx) return 0;
  kitLastForget();
  if (keep && dbKit.txCommit(tx) == 0) {
    dbKitCacheFree(h);
    return 0;
  }
  dbKit.txAbort(tx);
  txRefresh(h);
  return keep ? DBM_WRITE : 0;
}

int dbTxRun(int sub, const char* text) {
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", text ? text : "");
  int n = 0;
  if (char* colon = std::strchr(name, ':')) {
    n = std::atoi(colon + 1);
    *colon = '\0';
  }
  DbHandle* h = nullptr;
  for (DbView* v = dbViewList; v && !h; v = v->vw_next) {
    for (int i = 0; i < v->vw_nfiles && v->vw_files && !h; ++i) {
      DbHandle* c = v->vw_files[i];
      if (!c || c->fileState->storageKind != DB_STORE_KIT || strcasecmp(c->fileState->stem, name) != 0) continue;
      if (sub == 0 || c->fileState->txActive) h = c;
    }
  }
  if (!h) return 1;
  DbFileState* fs = h->fileState;
  if (fcFilesOpen(fs, 1) != 0) {
    dbUp.message(DBM_KIT, DB_MSG_ERROR, nullptr);
    return 0;
  }
  void* s = fcSession(fs);
  kitLastForget();
  switch (sub) {
    case 0:
      if (dbKit.txBegin(s)) {
        fs->txActive = 1;
        for (uint32_t& p : fs->savePoints) p = 0xFFFFFFFFu;
      } else {
        dbUp.message(DBM_TX_BEGIN, DB_MSG_ERROR, nullptr);
      }
      break;
    case 1: dbTxCommitKit(h); break;
    case 2:
      if (dbKit.txAbort(s) != 0) {
        dbUp.message(DBM_TX_ABORT, DB_MSG_ERROR, nullptr);
      } else {
        fs->txActive = 0;
        txRefresh(h);
      }
      break;
    case 3: {
      int p = dbKit.txSavePoint(s);
      if (!p) {
        dbUp.message(DBM_TX_SAVEPOINT, DB_MSG_ERROR, nullptr);
        break;
      }
      for (uint32_t& e : fs->savePoints) {
        if (e == 0xFFFFFFFFu) {
          e = static_cast<uint32_t>(p);
          break;
        }
      }
      break;
    }
    case 4: {
      if (n > 256) n = 256;
      int target = n > 0 ? static_cast<int>(fs->savePoints[n - 1]) : n;
      if (n > 0 && fs->savePoints[n - 1] == 0xFFFFFFFFu) target = -1;
      if (target < 0 || dbKit.txRestore(s, target) != 0) {
        dbUp.message(DBM_TX_ROLLBACK, DB_MSG_ERROR, nullptr);
        break;
      }
      for (int i = std::max(n, 0); i < 256; ++i) fs->savePoints[i] = 0xFFFFFFFFu;
      txRefresh(h);
      break;
    }
    default: break;
  }
  return 1;
}

int dbTxCommand() {
  int sub = cmdCursor ? *cmdCursor++ : 0;
  const char* text = prmString();
  return dbTxRun(sub, text);
}
