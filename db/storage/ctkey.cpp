// Key values: built from a record or from loose values, compared in the key
// definition's order, and the highest key a definition can hold. A key value
// is its segments, each exactly its segment length, then the 4-byte record
// position when the key allows duplicates. Texts end at their terminator or
// their segment's end; a full-length text's terminator falls into the next
// byte, so key buffers hold one byte more than the key.
#include <algorithm>
#include <cstring>

#include "core/str.h"
#include "db/storage/ctindex.h"
#include "db/storage/ctnode.h"
#include "db/storage/dbup.h"
#include "db/storage/dbvalue.h"

int dbKeyLength(const DbKeyDef* k) {
  if (!k) return 0;
  int n = 0;
  for (int i = 0; i < k->segCount && i < DB_KEY_SEGMENTS; ++i) n += k->segLengths[i];
  return n + k->suffixLength;
}

// ---- Name inversion

void dbInvertName(const char* name, char* out, int lastWord) {
  size_t len = std::strlen(name);
  const char* slash = std::strchr(name, '\\');
  long split = -1;
  if (slash) {
    split = slash - name;
  } else if (lastWord) {
    long e = static_cast<long>(len);
    while (e > 0 && name[e - 1] == ' ') --e;
    long j = e - 1;
    while (j >= 0 && name[j] != ' ') --j;
    split = j;
  } else {
    const char* blank = std::strchr(name, ' ');
    split = blank ? blank - name : -1;
  }
  // No blank, or one at the very start: the name stays as it is.
  if (!slash && split <= 0) {
    std::memmove(out, name, len + 1);
    return;
  }
  size_t tail = len - static_cast<size_t>(split) - 1;
  char sep = slash ? '\\' : ' ';
  // out may not overlap name: build it from the parts.
  std::memcpy(out, name + split + 1, tail);
  out[tail] = sep;
  std::memcpy(out + tail + 1, name, static_cast<size_t>(split));
  out[len] = '\0';
}

// ---- Assembly

namespace {

// Inverted names are built here: a text field holds at most 31000 characters.
char ctInvertBuf[DB_FIELD_LENGTH_MAX + 2];
char ctInvertSource[DB_FIELD_LENGTH_MAX + 2];

int ctIsSpecial(int state) { return state == DB_V_EMPTY || state == DB_V_NA || state == DB_V_ERROR; }

// The key value from per-segment values; limits (null: the texts are
// terminated) bound each text value's length.
void ctKeyBuild(const void* const* values, const uint8_t* types, const uint8_t* states, const int* limits,
                DbHandle* h, const DbKeyDef* k, uint8_t* out, int32_t position, int partial) {
  int kit = h && h->fileState && h->fileState->storageKind == DB_STORE_KIT;
  int count = std::clamp<int>(k->segCount, 0, DB_KEY_SEGMENTS);
  int segs = partial ? std::min(partial, count) : count;
  uint8_t* o = out;
  for (int i = 0; i < segs; ++i) {
    int len = k->segLengths[i];
    int type = types[i], state = states[i];
    const void* v = values[i];
    uint8_t work[CT_KEY_BUF];
    std::memset(work, 0, static_cast<size_t>(len) + 8);
    int special = ctIsSpecial(state);
    if (special) {
      dbPackSpecial(state, type, v, work, len);
    } else if (dbTypeIsText(type)) {
      const char* t = static_cast<const char*>(v);
      size_t limit = limits ? static_cast<size_t>(limits[i]) : static_cast<size_t>(DB_FIELD_LENGTH_MAX);
      size_t n = t ? strnlen(t, limit) : 0;
      if (type == DB_T_NAME && n) {
        // A personal name enters its key surname first.
        std::memcpy(ctInvertSource, t, n);
        ctInvertSource[n] = '\0';
        dbInvertName(ctInvertSource, ctInvertBuf, 1);
        t = ctInvertBuf;
      }
      std::memcpy(work, t, std::min(n, static_cast<size_t>(len)));
    } else if (v) {
      std::memcpy(work, v, static_cast<size_t>(std::min(len, 8)));
    }
    if (!dbTypeIsText(type)) {
      // A kit key keeps the marker of an empty value too: the kit orders it
      // before every number, never with 0.
      // A numeric value is 8 bytes; a shorter segment keeps its first bytes.
      std::memcpy(o, work, static_cast<size_t>(std::min(len, 8)));
      if (len > 8) std::memset(o + 8, 0, static_cast<size_t>(len - 8));
    } else {
      if (kit) {
        std::memset(o, 0, static_cast<size_t>(len) + 8);
        if (state == DB_V_EMPTY) std::memset(work, 0, static_cast<size_t>(len) + 1);
      }
      // The text and its terminator (in the byte after a full-length text).
      std::memcpy(o, work, static_cast<size_t>(len));
      if (strnlen(reinterpret_cast<const char*>(work), static_cast<size_t>(len)) == static_cast<size_t>(len)) o[len] = 0;
    }
    o += len;
  }
  if (!k->dupsAllowed) return;
  if (!partial) {
    if (!kit) {
      memPutLong(o, position);
      return;
    }
    // The kit's address of the record just read, then its value for the data
    // file, each most significant byte first.
    uint32_t parts[2] = {fcKitLastAddress(h->fileState), fcKitFileValue(h->fileState)};
    for (uint32_t part : parts) {
      for (int b = 3; b >= 0; --b) *o++ = static_cast<uint8_t>(part >> (8 * b));
    }
  } else if (kit) {
    std::memset(o, 0, 8);
  }
}

}  // namespace

void ctKeyAssemble(const void* const* values, const uint8_t* types, const uint8_t* states, DbHandle* h,
                   const DbKeyDef* k, uint8_t* out, int32_t position) {
  int partial = h && h->indexCtx ? h->indexCtx->partial : 0;
  ctKeyBuild(values, types, states, nullptr, h, k, out, position, partial);
}

void ctKeyFromRecord(DbHandle* h, const DbKeyDef* k, uint8_t* out) {
  const void* values[DB_KEY_SEGMENTS] = {};
  uint8_t types[DB_KEY_SEGMENTS] = {}, states[DB_KEY_SEGMENTS] = {};
  int limits[DB_KEY_SEGMENTS] = {};
  DbRecBuf* b = h->curBuf;
  int fields = h->fileState ? h->fileState->fieldCount : 0;
  int count = std::clamp<int>(k->segCount, 0, DB_KEY_SEGMENTS);
  for (int i = 0; i < count; ++i) {
    int f = k->segFields[i];
    if (f < 0 || f >= fields || !b || !b->data) {
      states[i] = DB_V_EMPTY;
      continue;
    }
    const DbFieldDef& d = h->fields[f];
    values[i] = b->data + d.offset;
    types[i] = d.type;
    states[i] = b->states ? b->states[f] : static_cast<uint8_t>(DB_V_NUMBER);
    limits[i] = d.length;
  }
  ctKeyBuild(values, types, states, limits, h, k, out, b ? b->recNumber : 0, 0);
}

// ---- Comparison

int ctKeyPlanPrepare(CtIndexContext* ctx) {
  const DbKeyDef* k = ctx->curKeyDef;
  const DbHandle* h = ctx->curHandle;
  if (!k || !h) return CTE_MEMBER;
  CtKeyPlan& pl = ctx->plan;
  int count = std::clamp<int>(k->segCount, 0, DB_KEY_SEGMENTS);
  int segs = ctx->partial > 0 ? std::min<int>(ctx->partial, count) : count;
  int fields = h->fileState ? h->fileState->fieldCount : 0;
  int off = 0;
  for (int i = 0; i < count; ++i) {
    int len = k->segLengths[i];
    if (i < segs) {
      int f = k->segFields[i];
      int type = h->fields && f >= 0 && f < fields ? h->fields[f].type : 0;
      CtSegPlan& s = pl.seg[i];
      s.offset = static_cast<uint16_t>(off);
      s.length = static_cast<uint8_t>(len);
      s.type = static_cast<uint8_t>(type);
      s.descending = k->segDescending[i] ? 1 : 0;
      s.form = dbTypeIsText(type) ? CT_SEG_TEXT : (len == 8 ? CT_SEG_NUMBER : CT_SEG_OTHER);
    }
    off += len;
  }
  pl.segments = static_cast<int16_t>(segs);
  pl.suffixAt = static_cast<int16_t>(ctx->partial == 0 && k->dupsAllowed ? off : -1);
  pl.collate = strCollateTable && memGetShort(strCollateTable + COLL_COLLATE_SWITCH) ? 1 : 0;
  return 0;
}

int ctSegCompareGeneral(const CtSegPlan& s, const uint8_t* a, const uint8_t* b) {
  uint8_t ca[264], cb[264];
  size_t clear = std::max<size_t>(static_cast<size_t>(s.length) + 1, 9);
  std::memset(ca, 0, clear);
  std::memset(cb, 0, clear);
  int ka = dbUnpackSpecial(s.type, a, ca, s.length);
  int kb = dbUnpackSpecial(s.type, b, cb, s.length);
  ca[s.length] = 0;
  cb[s.length] = 0;
  return dbCompareValues(s.type, ka, ca, kb, cb, 1);
}

int ctKeyComparePlanned(const CtIndexContext* ctx, const uint8_t* a, const uint8_t* b) {
  return ctPlanCompare(ctx->plan, a, b);
}

int ctKeyCompare(CtIndexContext* ctx, const uint8_t* a, const uint8_t* b) {
  if (ctKeyPlanPrepare(ctx) != 0) return 0;
  return ctPlanCompare(ctx->plan, a, b);
}

// ---- The highest key

void ctMaxKey(CtIndexContext* ctx, uint8_t* out) {
  static const uint8_t kTop[8] = {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0x7F};  // 1.797693134862315e308
  static const uint8_t kNaMark[8] = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x7F};
  const DbKeyDef* k = ctx->curKeyDef;
  const DbHandle* h = ctx->curHandle;
  if (!k) return;
  int fields = h && h->fileState ? h->fileState->fieldCount : 0;
  int count = std::clamp<int>(k->segCount, 0, DB_KEY_SEGMENTS);
  uint8_t* o = out;
  for (int i = 0; i < count; ++i) {
    int len = k->segLengths[i];
    int f = k->segFields[i];
    int type = h && h->fields && f >= 0 && f < fields ? h->fields[f].type : 0;
    int desc = k->segDescending[i];
    if (dbTypeIsText(type)) {
      if (!desc) {
        std::memset(o, 0xFF, static_cast<size_t>(len));
      } else if (len == 1) {
        o[0] = 0;
      } else if (len > 1) {
        o[0] = 0xFF;  // the not-available marker: above every text in a descending order
        o[1] = 0x01;
      }
    } else {
      std::memcpy(o, desc ? kNaMark : kTop, static_cast<size_t>(std::min(len, 8)));
    }
    o += len;
  }
  if (k->dupsAllowed) memPutLong(o, 0x7FFFFFFF);
}
