// Key-range algebra of query execution: bounds, ranges, range lists and the
// group lists that hold the ranges allowed for each scan key. Every operation
// keeps a range list ascending, without overlapping or touching ranges. A
// failed text copy only ever widens a result: an AND keeps the wider ranges,
// an OR loses its constraint.
#include <cstring>

#include "core/mem.h"
#include "db/query/dbqrun.h"
#include "db/storage/db.h"
#include "db/storage/dbvalue.h"
#include "supervisor/keys/msgshow.h"

namespace {

// Order of two bound operators at equal values (9: does not arise).
const int16_t kBoundOrder[7][7] = {
    {9, 9, 9, 9, 9, 9, 9},    //
    {9, 0, -1, -1, -1, 9, -1},  // <
    {9, 1, 0, 0, -1, 9, 0},   // =
    {9, 1, 0, 0, -1, 9, 0},   // <=
    {9, 1, 1, 1, 0, 9, 1},    // >
    {9, 9, 9, 9, 9, 9, 9},    //
    {9, 1, 0, 0, -1, 9, 0},   // >=
};
// A finite operator of a descending key: < becomes >, <= becomes >= ...
const int16_t kReverse[8] = {0, 4, 2, 6, 1, 0, 3, 0};

bool isOpen(const DbRangeBound* b) { return (b->rb_ops & (OP_LOWINF | OP_HIGHINF)) != 0; }

// The comparison type of a group: numbers for record numbers, else the field's.
int groupType(const DbRangeGroup* g) {
  if (g->rg_kind == RG_ORDPOS || g->rg_kind == RG_RECPOS) return DB_T_NUMBER;
  const DbView* v = dbqRunState.qr_view ? dbqRunState.qr_view : dbCurView;
  DbHandle* h = v && v->vw_nfiles && v->vw_files ? v->vw_files[0] : nullptr;
  if (h && h->fields && g->rg_fieldno >= 0 && g->rg_fieldno < h->fileState->fieldCount)
    return h->fields[g->rg_fieldno].type;
  return DB_T_NUMBER;
}

const void* boundData(const DbRangeBound* b) {
  return b->rb_type == 1 ? static_cast<const void*>(b->rb_text ? b->rb_text : "") : &b->rb_num;
}

int valueCompare(const DbRangeGroup* g, const DbRangeBound* x, const DbRangeBound* y) {
  const int r = dbCompareValues(groupType(g), x->rb_type, boundData(x), y->rb_type, boundData(y), 1);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void boundClear(DbRangeBound* b) {
  if (b->rb_type == 1) memFree(&b->rb_text);
  std::memset(b, 0, sizeof *b);
}

// Two finite bounds of equal value, one with the equal bit: both get it.
bool touch(const DbRangeGroup* g, DbKeyRange* lower, DbKeyRange* upper) {
  DbRangeBound* h = &lower->kr_high;
  DbRangeBound* l = &upper->kr_low;
  if (isOpen(h) || isOpen(l) || valueCompare(g, h, l) != 0) return false;
  if (!((h->rb_ops | l->rb_ops) & OP_EQVAL)) return false;
  h->rb_ops |= OP_EQVAL;
  l->rb_ops |= OP_EQVAL;
  return true;
}

// Order for the union walk: touching ranges count as overlapping.
int unionOrder(const DbRangeGroup* g, DbKeyRange* a, DbKeyRange* b) {
  const int r = dbqRangeOrder(g, a, b);
  if (r < 0 && touch(g, a, b)) return 0;
  if (r > 0 && touch(g, b, a)) return 0;
  return r;
}

// The intersection of two overlapping ranges, or null without memory.
DbKeyRange* intersectTwo(const DbRangeGroup* g, const DbKeyRange* a, const DbKeyRange* b) {
  const DbRangeBound* low = dbqBoundCompare(g, &b->kr_low, &a->kr_low) > 0 ? &b->kr_low : &a->kr_low;
  const DbRangeBound* high = dbqBoundCompare(g, &b->kr_high, &a->kr_high) < 0 ? &b->kr_high : &a->kr_high;
  DbKeyRange* r = dbqRangeNew();
  if (!r) return nullptr;
  if (!dbqBoundCopy(low, &r->kr_low) || !dbqBoundCopy(high, &r->kr_high)) {
    dbqRangeFree(&r);
    return nullptr;
  }
  if (!isOpen(&r->kr_low) && !isOpen(&r->kr_high) && valueCompare(g, &r->kr_low, &r->kr_high) == 0)
    r->kr_low.rb_ops = r->kr_high.rb_ops = OP_EQVAL;
  return r;
}

bool sameKey(const DbRangeGroup* a, const DbRangeGroup* b) {
  if (a->rg_kind != b->rg_kind) return false;
  return (a->rg_kind != RG_KEY && a->rg_kind != RG_NOKEY) || a->rg_fieldno == b->rg_fieldno;
}

DbRangeGroup* takeMatching(DbRangeGroup** list, const DbRangeGroup* like, DbRangeGroup*** place) {
  for (DbRangeGroup** p = list; *p; p = &(*p)->rg_next)
    if (sameKey(*p, like)) {
      *place = p;
      return *p;
    }
  return nullptr;
}

void groupFree(DbRangeGroup* g) {
  dbqRangeFree(&g->rg_ranges);
  memFree(&g);
}

}  // namespace

DbKeyRange* dbqRangeNew() {
  auto* r = static_cast<DbKeyRange*>(memAllocZero(sizeof(DbKeyRange)));
  if (r) {
    r->kr_low.rb_ops = OP_LOWINF;
    r->kr_high.rb_ops = OP_HIGHINF;
  }
  return r;
}

DbRangeGroup* dbqGroupNew(int kind, int field, int item) {
  auto* g = static_cast<DbRangeGroup*>(memAllocZero(sizeof(DbRangeGroup)));
  if (!g) return nullptr;
  g->rg_kind = static_cast<int16_t>(kind);
  g->rg_fieldno = static_cast<int16_t>(field);
  g->rg_item = static_cast<int16_t>(item);
  return g;
}

void dbqRangeFree(DbKeyRange** list) {
  while (*list) {
    DbKeyRange* r = *list;
    *list = r->kr_next;
    boundClear(&r->kr_low);
    boundClear(&r->kr_high);
    memFree(&r);
  }
}

void dbqGroupsFree(DbRangeGroup** list) {
  while (*list) {
    DbRangeGroup* g = *list;
    *list = g->rg_next;
    groupFree(g);
  }
}

int dbqCopyFailAfter = -1;

int dbqBoundCopy(const DbRangeBound* from, DbRangeBound* to) {
  boundClear(to);
  *to = *from;
  if (from->rb_type == 1) {
    to->rb_text = nullptr;
    const bool refused = dbqCopyFailAfter == 0;
    if (dbqCopyFailAfter > 0) --dbqCopyFailAfter;
    auto* t = refused ? nullptr : static_cast<char*>(memAlloc(static_cast<size_t>(from->rb_len) + 1));
    if (!t) {
      std::memset(to, 0, sizeof *to);
      return 0;
    }
    std::memcpy(t, from->rb_text ? from->rb_text : "", from->rb_len);
    t[from->rb_len] = 0;
    to->rb_text = t;
  }
  return 1;
}

int dbqBoundCompare(const DbRangeGroup* g, const DbRangeBound* x, const DbRangeBound* y) {
  const unsigned xo = x->rb_ops, yo = y->rb_ops;
  if ((xo & yo) & (OP_LOWINF | OP_HIGHINF)) return 0;
  if ((xo | yo) & (OP_LOWINF | OP_HIGHINF)) return (xo & OP_LOWINF) || (yo & OP_HIGHINF) ? -1 : 1;
  const int r = valueCompare(g, x, y);
  if (r) return r;
  const int o = xo < 7 && yo < 7 ? kBoundOrder[xo][yo] : 9;
  return o == 9 ? 0 : o;
}

int dbqRangeOrder(const DbRangeGroup* g, const DbKeyRange* a, const DbKeyRange* b) {
  int r = dbqBoundCompare(g, &a->kr_low, &b->kr_high);
  if (r > 0) return r;
  r = dbqBoundCompare(g, &a->kr_high, &b->kr_low);
  return r >= 0 ? 0 : r;
}

int dbqRangeIntersect(DbRangeGroup* g, const DbKeyRange* list) {
  DbKeyRange* out = nullptr;
  DbKeyRange** tail = &out;
  for (const DbKeyRange* a = g->rg_ranges; a; a = a->kr_next) {
    for (const DbKeyRange* b = list; b; b = b->kr_next) {
      const int o = dbqRangeOrder(g, a, b);
      if (o < 0) break;  // a lies below b and all after it
      if (o > 0) continue;
      DbKeyRange* r = intersectTwo(g, a, b);
      if (!r) {
        // Keep the wider ranges the group had: reading more, never fewer.
        dbqRangeFree(&out);
        return 0;
      }
      *tail = r;
      tail = &r->kr_next;
    }
  }
  dbqRangeFree(&g->rg_ranges);
  g->rg_ranges = out;
  return 1;
}

int dbqRangeUnite(DbRangeGroup* g, DbKeyRange* list) {
  DbKeyRange** place = &g->rg_ranges;
  while (list) {
    DbKeyRange* taken = list;
    list = taken->kr_next;
    taken->kr_next = nullptr;
    for (;;) {
      DbKeyRange* cur = *place;
      // The range put in stays the first one the next taken range meets:
      // a union can reach past what followed it.
      if (!cur) {
        *place = taken;
        break;
      }
      const int o = unionOrder(g, cur, taken);
      if (o < 0) {
        place = &cur->kr_next;
        continue;
      }
      if (o > 0) {
        taken->kr_next = cur;
        *place = taken;
        break;
      }
      // Overlapping or touching: their union goes back to the front of list.
      *place = cur->kr_next;
      cur->kr_next = nullptr;
      const DbRangeBound* low = dbqBoundCompare(g, &taken->kr_low, &cur->kr_low) < 0 ? &taken->kr_low : &cur->kr_low;
      const DbRangeBound* high =
          dbqBoundCompare(g, &taken->kr_high, &cur->kr_high) > 0 ? &taken->kr_high : &cur->kr_high;
      DbKeyRange* u = nullptr;
      if (!((low->rb_ops & OP_LOWINF) && (high->rb_ops & OP_HIGHINF))) {
        u = dbqRangeNew();
        if (u && (!dbqBoundCopy(low, &u->kr_low) || !dbqBoundCopy(high, &u->kr_high))) dbqRangeFree(&u);
      }
      dbqRangeFree(&cur);
      dbqRangeFree(&taken);
      if (!u) {
        // Everything, or no memory: the group loses its constraint.
        dbqRangeFree(&list);
        dbqRangeFree(&g->rg_ranges);
        return 0;
      }
      u->kr_next = list;
      list = u;
      break;
    }
  }
  return 1;
}

int dbqRangeMerge(DbRangeGroup** list, DbRangeGroup* other, int op) {
  if (!list) {
    dbqGroupsFree(&other);
    msgError(DBQ_BAD_CRITERION);
    return 0;
  }
  DbRangeGroup* collection = nullptr;
  while (other) {
    DbRangeGroup* taken = other;
    other = taken->rg_next;
    taken->rg_next = nullptr;
    DbRangeGroup** place = nullptr;
    DbRangeGroup* mate = takeMatching(list, taken, &place);
    if (op == 1) {
      if (mate) {
        dbqRangeIntersect(mate, taken->rg_ranges);
        groupFree(taken);
        if (mate->rg_ranges) {
          *place = mate->rg_next;
          mate->rg_next = collection;
          collection = mate;
        }
      } else {
        taken->rg_next = collection;
        collection = taken;
      }
    } else {
      if (mate) {
        DbKeyRange* ranges = taken->rg_ranges;
        taken->rg_ranges = nullptr;
        groupFree(taken);
        if (dbqRangeUnite(mate, ranges)) {
          *place = mate->rg_next;
          mate->rg_next = collection;
          collection = mate;
        }
      } else {
        groupFree(taken);
      }
    }
  }
  if (op == 1) {
    DbRangeGroup** tail = list;
    while (*tail) tail = &(*tail)->rg_next;
    *tail = collection;
  } else {
    dbqGroupsFree(list);
    *list = collection;
  }
  return 1;
}

void dbqRangeReverse(DbRangeGroup* g) {
  auto map = [](uint16_t op) -> uint16_t {
    if (op & OP_HIGHINF) return OP_LOWINF;
    if (op & OP_LOWINF) return OP_HIGHINF;
    return static_cast<uint16_t>(kReverse[op & 7]);
  };
  DbKeyRange* reversed = nullptr;
  while (g->rg_ranges) {
    DbKeyRange* r = g->rg_ranges;
    g->rg_ranges = r->kr_next;
    DbRangeBound low = r->kr_low;
    r->kr_low = r->kr_high;
    r->kr_high = low;
    r->kr_low.rb_ops = map(r->kr_low.rb_ops);
    r->kr_high.rb_ops = map(r->kr_high.rb_ops);
    r->kr_next = reversed;
    reversed = r;
  }
  g->rg_ranges = reversed;
}
