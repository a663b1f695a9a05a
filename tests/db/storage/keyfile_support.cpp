// The fixture and helpers of the key-file tests (see keyfile_support.h).
#include "keyfile_support.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/timer.h"
#include "db/storage/dbup.h"

namespace {

// Kept at file scope because the recording hooks are plain functions with no argument for a test
// object. Both hooks append here, so the order of messages is kept across them.
std::vector<IndexShown> shownList;
// The -1 marks a message without an integer; a count that asks for a value of 0 or more never
// matches it.
void keyfileRecordMessage(int number, int, const char*) { shownList.push_back({number, -1}); }
void recordErrorNumber(int number, int value) { shownList.push_back({number, value}); }

}  // namespace

std::vector<IndexShown>& indexShown() { return shownList; }
// A negative value, the default, counts the number with any integer.
int indexShownCount(int number, int value) {
  int n = 0;
  for (const IndexShown& s : shownList)
    if (s.number == number && (value < 0 || s.value == value)) ++n;
  return n;
}

// The message list, hooks and index settings are globals that outlive a test, so each test starts
// by putting them into a known state.
void KeyFileTest::SetUp() {
  shownList.clear();
  dbStorageCallsReset();
  dbUp.message = keyfileRecordMessage;
  dbUp.errorNumber = recordErrorNumber;
  ctNodeMemoryAllocReset();
  ctConfiguredBuffers = CT_BUFFERS_DEFAULT;
  multiUserMode = 0;
}

// release() takes the handle out of handles_, which is what ends this loop.
void KeyFileTest::TearDown() {
  while (!handles_.empty()) release(handles_.back());
  ctSlotClose(&ctGlobalContext, 0);
  // A context still present here means a slot was not given back. The failure is non-fatal, so the
  // resets below still run and the next test is not affected.
  if (ctGlobalContext) ADD_FAILURE() << "the index context outlived every handle";
  dbStorageCallsReset();
  ctNodeMemoryAllocReset();
  ctConfiguredBuffers = CT_BUFFERS_DEFAULT;
  multiUserMode = 0;
  fileHooksReset();
}

// Returns null if the handle cannot be created. The fixture owns the result: TearDown releases it
// unless the test called release() itself.
DbHandle* KeyFileTest::handle(const std::string& name, const std::vector<FieldSpec>& fields,
                              const std::vector<KeyDefSpec>& keys, int32_t lockState) {
  DbHandle* h = dbHandleCreate(path(name).c_str(), DB_STORE_OWN, 0);
  if (!h) return nullptr;
  handles_.push_back(h);
  DbFileState* fs = h->fileState;
  int n = static_cast<int>(fields.size());
  fs->fieldCount = static_cast<int16_t>(n);
  fs->lockState = lockState;
  // At least one element is allocated, so a handle without fields still has an array.
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * (n ? n : 1)));
  int offset = 0;
  for (int i = 0; i < n; ++i) {
    DbFieldDef& f = h->fields[i];
    f.type = static_cast<uint8_t>(fields[i].type);
    f.length = static_cast<int16_t>(fields[i].length);
    f.offset = static_cast<uint16_t>(offset);
    std::snprintf(f.name, DB_FIELD_NAME, "%s", fields[i].name);
    // A text field takes one byte more than its length: a text of 10 followed by an 8-byte number
    // gives offsets 0 and 11, and the next field starts at 19.
    offset += f.length + (dbTypeIsText(f.type) ? 1 : 0);
  }
  // Key definitions in list order get members 0, 1, ...: build from the back.
  for (int m = static_cast<int>(keys.size()) - 1; m >= 0; --m) {
    DbKeyDef* d = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    const KeyDefSpec& k = keys[m];
    d->segCount = static_cast<int16_t>(k.segs.size());
    d->dupsAllowed = static_cast<int16_t>(k.dups);
    d->memberNumber = static_cast<int16_t>(m);
    // Set for keys without duplicates too, which is why createKeys and keyValueLength subtract it
    // again.
    d->suffixLength = 4;
    for (size_t s = 0; s < k.segs.size(); ++s) {
      // Fields count from 0 here: keyOf uses this number directly as an index into h->fields.
      d->segFields[s] = static_cast<int16_t>(k.segs[s].field);
      d->segLengths[s] = static_cast<uint8_t>(k.segs[s].length);
      d->segDescending[s] = static_cast<uint8_t>(k.segs[s].descending);
    }
    d->next = h->keyDefs;
    h->keyDefs = d;
  }
  fs->keyCount = static_cast<int16_t>(keys.size());
  return h;
}

// Counts from 0 in list order; null when there are fewer keys.
DbKeyDef* KeyFileTest::keyDef(DbHandle* h, int n) {
  DbKeyDef* k = h->keyDefs;
  while (k && n-- > 0) k = k->next;
  return k;
}

// Returns 0 on success, otherwise an index error code.
int KeyFileTest::createKeys(DbHandle* h, int members) {
  // The standard file is made as the KEY command makes it.
  if (members == 14) {
    // dbKeyFileCreate reports success as nonzero, the opposite of this method, so its failure is
    // turned into the context's error, or CTE_CREATE when there is none.
    if (dbKeyFileCreate(h)) return 0;
    return ctGlobalContext && ctGlobalContext->error ? ctGlobalContext->error : static_cast<int>(CTE_CREATE);
  }
  int base = ctSlotOpen(&ctGlobalContext, h);
  if (!base) return ctGlobalContext ? ctGlobalContext->error : static_cast<int>(CTE_MEMORY);
  CtIndexContext* ctx = ctGlobalContext;
  int m = 0;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next, ++m) {
    k->memberNumber = static_cast<int16_t>(m);
    // Key numbers follow the slot's base: with base 5, three keys get 5, 6 and 7.
    k->keyNumber = static_cast<int16_t>(base + m);
    // The index calls take the length without the suffix, which dbKeyLength includes.
    int length = dbKeyLength(k) - k->suffixLength;
    // The first key creates the file and must come first; later keys are added to it as members.
    // Without key definitions no file is made and the result is 0.
    int e = m == 0 ? ctIndexCreate(ctx, base, h->fileState->dataPath, length, k->dupsAllowed, members, 2048, 2)
                   : ctMemberCreate(ctx, base, length, k->dupsAllowed, m);
    if (e) return e;
  }
  return 0;
}

int KeyFileTest::openKeys(DbHandle* h, unsigned mode) {
  if (!ctCallContext(1, CT_UNITS_STD)) return CTE_MEMORY;
  int base = ctSlotOpen(&ctGlobalContext, h);
  if (!base) return ctGlobalContext->error;
  return ctIndexOpen(ctGlobalContext, base, h->fileState->dataPath, mode);
}

// Does nothing when no slot is held, so release() can call it at any time.
int KeyFileTest::closeKeys(DbHandle* h) {
  DbFileState* fs = h->fileState;
  if (!fs->keySlot || !ctGlobalContext) return 0;
  int e = 0;
  // The index is closed while its slot still exists. The slot is given back even if closing fails,
  // and that error is returned.
  if (fs->keyFile.flags & FILE_OPEN) e = ctIndexClose(ctGlobalContext, fs->keySlot, 0);
  ctSlotClose(&ctGlobalContext, fs->keySlot);
  fs->keySlot = 0;
  return e;
}

// The keys are closed while the handle is still whole; then it leaves the fixture's list and is
// unlinked before its memory goes. The caller's pointer must not be used afterwards.
void KeyFileTest::release(DbHandle* h) {
  closeKeys(h);
  fileClose(&h->fileState->keyFile);
  for (size_t i = 0; i < handles_.size(); ++i)
    if (handles_[i] == h) handles_.erase(handles_.begin() + static_cast<long>(i));
  dbHandleUnlink(h);
  memFree(&h->fields);
  while (h->keyDefs) {
    DbKeyDef* k = h->keyDefs;
    h->keyDefs = k->next;
    memFree(&k);
  }
  while (h->bufList) {
    DbRecBuf* b = h->bufList;
    h->bufList = b->next;
    memFree(&b->data);
    memFree(&b->states);
    memFree(&b);
  }
  memFree(&h->cipher);
  // Freed before the handle, which holds the only pointer used to reach it here.
  memFree(&h->fileState);
  memFree(&h);
}

// Needs an existing index context, so call it after createKeys or openKeys. If key n does not
// exist, the current key becomes null and the result is 0.
int KeyFileTest::use(DbHandle* h, int n) {
  DbKeyDef* k = keyDef(h, n);
  ctGlobalContext->curHandle = h;
  ctGlobalContext->curKeyDef = k;
  return k ? k->keyNumber : 0;
}

std::vector<uint8_t> keyOf(DbHandle* h, int n, const std::vector<KeyPart>& parts, int32_t position) {
  DbKeyDef* k = h->keyDefs;
  while (k && n-- > 0) k = k->next;
  // The 0xEE filling makes bytes that the key assembly did not write recognisable. If key n does
  // not exist, the whole filled buffer is returned.
  std::vector<uint8_t> out(CT_KEY_BUF, 0xEE);
  if (!k) return out;
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {}, states[DB_KEY_SEGMENTS] = {};
  double numbers[DB_KEY_SEGMENTS] = {};
  uint8_t numberBytes[DB_KEY_SEGMENTS][8];
  for (size_t s = 0; s < parts.size() && s < DB_KEY_SEGMENTS; ++s) {
    int type = h->fields[k->segFields[s]].type;
    types[s] = static_cast<uint8_t>(type);
    numbers[s] = parts[s].number;
    std::memcpy(numberBytes[s], &numbers[s], 8);
    // These pointers lead into parts and numberBytes, which both live until the key is assembled.
    values[s] = dbTypeIsText(type) ? static_cast<const void*>(parts[s].text.c_str()) : numberBytes[s];
    states[s] = static_cast<uint8_t>(parts[s].state >= 0 ? parts[s].state : (dbTypeIsText(type) ? DB_V_TEXT : DB_V_NUMBER));
  }
  ctKeyAssemble(values, types, states, h, k, out.data(), position);
  out.resize(static_cast<size_t>(keyValueLength(k)));
  return out;
}

// If dbKeyLength gives 14, the value is 10 bytes long without duplicates and 14 with them.
int keyValueLength(const DbKeyDef* k) { return dbKeyLength(k) - (k->dupsAllowed ? 0 : k->suffixLength); }

std::string hex(const uint8_t* p, int n) {
  std::string s;
  // Room for a space, two digits and the terminator. The space precedes all but the first byte: 1
  // and 255 give "01 FF".
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}
std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), static_cast<int>(v.size())); }
