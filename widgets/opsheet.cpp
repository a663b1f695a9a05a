// Option-sheet core: the sheet stack, the branch-path traversal, item values
// and repeatable groups. Everything works on the current sheet through
// opCurSheet; every move that may fail runs on a pushed copy of the sheet
// record and must be matched by exactly one pop of that copy.
#include "widgets/opsheet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/msgshow.h"

// Walks a linked list of items along a path that the entered values decide, and stores, resizes
// and repeats those items. Descriptors give the static order and the branches; items hold the live
// values, and each item reached by opDescNext remembers in oi_from where it was reached from, so
// that opDescPrev can go back the same way. Sheet records on the stack share one item list:
// undoing a push rewinds cursor, line and group stack, but not changes made to items. Items get
// their values and rows through opItemInit when opItemNext first reaches them. opSheetReset has to
// run before the rest, because it sets opCurSheet and the empty group stack.
OpSheet** opCurSheet = nullptr;
OpItem* opMaster = nullptr;
OpStatusHook opStatusHook = nullptr;

namespace {
// Text that does not start with a number gives 0, and anything after the number is ignored,
// because no end pointer is requested.
double opNumParseStd(char* text) { return strtod(text, nullptr); }
void opDecimalNone(char*) {}
void* opCmdCursorNone(void* c) { return c; }
int opErrorStd(int number) { return msgError(number); }
// The message text is copied into a local buffer first and cut at 255 characters.
int opErrorNumStd(int number, int value) {
  char buf[256];
  snprintf(buf, sizeof buf, "%s", msgGetText(number, nullptr));
  return msgErrorf(buf, value);
}
int opAskStd(int number) { return askMsg(number); }
void opBeepStd() { noiseError(); }
}  // namespace

namespace {
const OpUpcalls opUpPlain = {opNumParseStd, opDecimalNone, opCmdCursorNone, opErrorStd, opErrorNumStd, opAskStd, opBeepStd};
}  // namespace

// Callers may replace single entries of this table; opUpcallsReset puts the whole set of defaults
// back.
OpUpcalls opUp = opUpPlain;
void opUpcallsReset() { opUp = opUpPlain; }

// ---------------------------------------------------------------- stacks

OpSheet* opSheetPush() {
  // The copy is shallow, so both records point at the same items. The address of the current
  // record changes here, and an OpSheet pointer fetched before the push no longer refers to the
  // current sheet.
  OpSheet* cur = opS();
  auto* copy = static_cast<OpSheet*>(memAlloc(sizeof(OpSheet)));
  if (!copy) return nullptr;
  *copy = *cur;
  copy->os_older = cur;
  copy->os_newer = nullptr;
  cur->os_newer = copy;
  *opCurSheet = copy;
  return cur;
}

// With undo set, the copy is dropped and the older record is current again. Without it, the copy
// stays current and the record below it is freed, so pointers to that older record are dead
// afterwards. Pushes nest: an inner pop(0) replaces only the outer copy, and the outer pop can
// still return to the original.
int opSheetPop(int undo) {
  OpSheet* cur = opS();
  OpSheet* older = cur->os_older;
  // The bottom record has nothing beneath it and is kept.
  if (!older) return 0;
  if (undo) {
    older->os_newer = nullptr;
    *opCurSheet = older;
    memFree(&cur);
  } else {
    cur->os_older = older->os_older;
    if (cur->os_older) cur->os_older->os_newer = cur;
    memFree(&older);
  }
  return 1;
}

void opGroupEnter() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  // os_depth is the index of the innermost open group, with -1 for none, so the last usable index
  // is OP_GROUP_DEPTH - 1.
  if (!it || s->os_depth >= OP_GROUP_DEPTH - 1) return;
  // Walking backwards enters a group through its closing item. The stack stores the opening
  // descriptor in both directions, so that level lookups need only one comparison.
  OpDesc* open = (it->oi_flags & OIF_END) ? it->oi_desc->od_partner : it->oi_desc;
  ++s->os_depth;
  s->os_groups[s->os_depth].desc = open;
  s->os_groups[s->os_depth].occurrence = it->oi_occurrence;
}

void opGroupLeave() {
  OpSheet* s = opS();
  if (s->os_depth != -1) --s->os_depth;
}

// ---------------------------------------------------------------- helpers

int opKindElemSize(const OpDesc* d) {
  // A switch descriptor is compared with a 16-bit choice value of opMaster, so its own kind does
  // not matter here.
  if (d->od_flags & ODF_SWITCH) return 2;
  switch (d->od_kind) {
    case OPK_CHOICES: case OPK_CHOICE: case OPK_SHORT: case OPK_USHORT: return 2;
    case OPK_LONG: return 4;
    case OPK_DOUBLE: return 8;
    default: return 1;
  }
}

// Finds where the value bytes live. With OIF_CALLERPTR the slot points at the caller's pointer,
// which is read afresh each time so the caller may move its buffer; with OIF_CALLER it points at
// the data itself. Otherwise doubles, strings and lists sit in a heap block and small scalars
// inside the slot, so the result can be null for the pointer cases.
uint8_t* opValueAddr(OpItem* it) {
  if (it->oi_flags & OIF_CALLERPTR) return it->oi_value.p ? *static_cast<uint8_t**>(it->oi_value.p) : nullptr;
  if (it->oi_flags & OIF_CALLER) return static_cast<uint8_t*>(it->oi_value.p);
  const OpDesc* d = it->oi_desc;
  if (d->od_kind == OPK_DOUBLE || d->od_kind == OPK_STRING || opIsList(d)) return static_cast<uint8_t*>(it->oi_value.p);
  return reinterpret_cast<uint8_t*>(&it->oi_value);
}

namespace {
bool opPush() { return opSheetPush() != nullptr; }
bool opSameGroupStart(const OpItem* it, const OpDesc* open) {
  return it && (it->oi_flags & OIF_START) && it->oi_desc == open;
}
}  // namespace

// ---------------------------------------------------------------- traversal

int opSheetReset(OpSheet** var) {
  // The address of the caller's variable is kept, not its content, because push and pop rewrite
  // that variable.
  opCurSheet = var;
  OpSheet* s = *var;
  s->os_depth = -1;
  // A null cursor means "before the first item"; the next opDescNext then lands on os_first.
  s->os_cur = nullptr;
  s->os_line = 1;
  s->os_drawCol = static_cast<int16_t>(s->os_left + s->os_indent);
  s->os_valueCol = s->os_markerCol = static_cast<int16_t>(s->os_drawCol - 3);
  s->os_row = s->os_markerRow = s->os_top;
  s->os_drawOn = 1;
  return 1;
}

// The search begins at the current item itself and leaves the cursor alone when nothing matches.
// Repeated groups hold several items with the same descriptor, so the nearest one in the chosen
// direction wins.
OpItem* opItemSeek(OpDesc* desc, int backwards) {
  OpSheet* s = opS();
  for (OpItem* it = s->os_cur; it; it = backwards ? it->oi_prev : it->oi_next)
    if (it->oi_desc == desc) {
      s->os_cur = it;
      return it;
    }
  return nullptr;
}

namespace {
// Compares one element against a bound: <0, 0, >0.
int opCmpBound(const OpDesc* d, const uint8_t* v, const OpSlot& b) {
  if (d->od_flags & ODF_SWITCH) {
    int16_t x;
    memcpy(&x, v, 2);
    return x < b.l ? -1 : x > b.l;
  }
  switch (d->od_kind) {
    case OPK_CHAR: return *v < b.l ? -1 : *v > b.l;
    case OPK_CHOICES: case OPK_CHOICE: case OPK_SHORT: {
      int16_t x;
      memcpy(&x, v, 2);
      return x < b.l ? -1 : x > b.l;
    }
    case OPK_USHORT: {
      uint16_t x;
      memcpy(&x, v, 2);
      return x < b.l ? -1 : x > b.l;
    }
    case OPK_LONG: {
      int32_t x;
      memcpy(&x, v, 4);
      return x < b.l ? -1 : x > b.l;
    }
    case OPK_DOUBLE: {
      double x;
      memcpy(&x, v, 8);
      return x < b.l ? -1 : x > b.l;
    }
    case OPK_STRING: return strcmp(reinterpret_cast<const char*>(v), b.text ? b.text : "");
    default: return 0;
  }
}
}  // namespace

namespace {
// Both bounds are inclusive, and a side whose bit is not set in ob_bounds is open. A missing value
// lies in no range.
bool opInside(const OpDesc* d, const uint8_t* v, const OpBranch* b) {
  if (!v) return false;
  if ((b->ob_bounds & OP_BRANCH_HIGH) && opCmpBound(d, v, b->ob_high) > 0) return false;
  if ((b->ob_bounds & OP_BRANCH_LOW) && opCmpBound(d, v, b->ob_low) < 0) return false;
  return true;
}
}  // namespace

// Decides whether branch i applies to the current item. An item flagged OIF_NOVALUE takes no
// branch unless it is a switch, while an item of kind OPK_NONE takes its first branch without
// looking at bounds. A branch with no bounds matches any present value.
int opBranchMatch(int i) {
  OpItem* it = opS()->os_cur;
  OpDesc* d = it->oi_desc;
  const OpBranch* b = &d->od_branches[i];
  bool sw = (d->od_flags & ODF_SWITCH) != 0;
  bool hasValue = d->od_kind != OPK_NONE && !(it->oi_flags & OIF_NOVALUE);
  if (!hasValue && !sw) return d->od_kind == OPK_NONE && !(it->oi_flags & OIF_NOVALUE);
  if (!(b->ob_bounds & (OP_BRANCH_LOW | OP_BRANCH_HIGH))) return 1;
  uint8_t v[8];
  if (sw) {
    OpItem* m = opMaster;
    if (!m || !m->oi_choices) return 0;
    // For a switch, the first selected choice of opMaster decides; with no master or no selection
    // the branch does not apply.
    for (int k = 0; k < m->oi_desc->od_choiceCount; ++k)
      if (m->oi_choices[k].oc_value & OPC_SELECTED) {
        int16_t x = static_cast<int16_t>(m->oi_choices[k].oc_value & OPC_VALUE);
        memcpy(v, &x, 2);
        return opInside(d, v, b);
      }
    return 0;
  }
  if (opIsChoiceKind(d->od_kind)) {
    if (!it->oi_choices) return 0;
    int seen = 0;
    for (int k = 0; k < d->od_choiceCount; ++k) {
      if (!(it->oi_choices[k].oc_value & OPC_SELECTED)) continue;
      int16_t x = static_cast<int16_t>(it->oi_choices[k].oc_value & OPC_VALUE);
      memcpy(v, &x, 2);
      bool in = opInside(d, v, b);
      // OPK_CHOICES is decided by its first selected entry alone, whereas for OPK_CHOICE every
      // selected entry must lie in range and at least one must exist.
      if (d->od_kind == OPK_CHOICES) return in;
      if (!in) return 0;
      ++seen;
    }
    return seen > 0;
  }
  // Every element of a list has to be inside the range, so one outlier rejects the branch, and a
  // list with no elements matches.
  int n = opIsList(d) ? it->oi_count : 1;
  if (d->od_kind == OPK_STRING) {
    for (int k = 0; k < n; ++k)
      if (!opInside(d, reinterpret_cast<uint8_t*>(opStringAt(it, opIsList(d) ? k : 0)), b)) return 0;
    return 1;
  }
  uint8_t* base = opValueAddr(it);
  int e = opKindElemSize(d);
  for (int k = 0; k < n; ++k)
    if (!base || !opInside(d, base + k * e, b)) return 0;
  return 1;
}

// Moves along the path by descriptor: the first matching branch overrides od_next. Group marks
// skip the branch test. The target is searched forwards from the current item, so a branch can
// only lead further down the list.
OpDesc* opDescNext() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it) {
    s->os_cur = s->os_first;
    return s->os_first ? s->os_first->oi_desc : nullptr;
  }
  OpDesc* from = it->oi_desc;
  OpDesc* res = from->od_next;
  if (!opIsGroup(it))
    for (int i = 0; i <= from->od_lastBranch; ++i)
      if (opBranchMatch(i)) {
        res = from->od_branches[i].ob_target;
        break;
      }
  if (!res) return nullptr;
  if (!opItemSeek(res, 0)) return nullptr;
  // Leaves the trail for opDescPrev. It is written to the shared item and therefore stays even if
  // the sheet copy is undone.
  s->os_cur->oi_from = from;
  return res;
}

OpDesc* opDescPrev() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it) {
    s->os_cur = s->os_first;
    return s->os_first ? s->os_first->oi_desc : nullptr;
  }
  OpDesc* res = it->oi_from;
  if (!res) return nullptr;
  if (!opItemSeek(res, 1)) return nullptr;
  return res;
}

// Moves to the next item that can be shown, keeping line number and group stack in step. Opening
// marks without rows are passed over, and closing marks are handled inside the loop and not
// returned. If the path ends, the copy is undone and the cursor stays where it was.
OpItem* opItemNext() {
  if (!opPush()) return nullptr;
  for (;;) {
    OpSheet* s = opS();
    OpItem* it = s->os_cur;
    if (it) {
      bool add = !opInRowGroup() || ((it->oi_flags & OIF_START) && it->oi_rows) || (!opIsGroup(it) && opRowLast());
      if (add) s->os_line = static_cast<int16_t>(s->os_line + it->oi_rows);
    }
    if (!opDescNext()) {
      opSheetPop(1);
      return nullptr;
    }
    it = s->os_cur;
    if (!(it->oi_flags & OIF_INIT)) opItemInit();
    if (it->oi_flags & OIF_START) {
      opGroupEnter();
      if (!it->oi_rows) continue;
    } else if (it->oi_flags & OIF_END) {
      // The neighbour is read after opItemInit, because initialising a closing item can insert a
      // new occurrence directly behind it.
      OpItem* nx = it->oi_next;
      if (!nx) {
        opSheetPop(1);
        return nullptr;
      }
      // A closing descriptor's path leads out of the group, so a further occurrence has to be
      // entered through oi_next. Occurrence 0 marks a group that does not repeat.
      if (it->oi_occurrence == 0 || !opSameGroupStart(nx, it->oi_desc->od_partner)) {
        opGroupLeave();
        continue;
      }
      s->os_cur = nx;
      if (s->os_depth >= 0) s->os_groups[s->os_depth].occurrence = nx->oi_occurrence;
      if (!(nx->oi_flags & OIF_INIT)) opItemInit();
      if (!nx->oi_rows) continue;
    }
    break;
  }
  opSheetPop(0);
  opS()->os_itemLine = 1;
  return opS()->os_cur;
}

// Reverses opItemNext by following oi_from. It fails when there is no current item, when the
// current item is a closing mark, and at the start of the path; the sheet is then unchanged.
OpItem* opItemPrev() {
  if (!opS()->os_cur || !opPush()) return nullptr;
  for (;;) {
    OpSheet* s = opS();
    OpItem* it = s->os_cur;
    if (it->oi_flags & OIF_END) {
      opSheetPop(1);
      return nullptr;
    }
    if (it->oi_flags & OIF_START) {
      // Before the first occurrence the group is left. From a later one the cursor goes to the
      // previous occurrence's closing item, and the group stays open with the lower number.
      if (it->oi_occurrence < 2 || !it->oi_prev) {
        opGroupLeave();
      } else {
        s->os_cur = it->oi_prev;
        if (s->os_depth >= 0) s->os_groups[s->os_depth].occurrence = s->os_cur->oi_occurrence;
      }
    }
    if (!opDescPrev()) {
      opSheetPop(1);
      return nullptr;
    }
    bool ok = true;
    // Several groups may end at the same place, so closing marks are entered one after another
    // until a real item or an opening mark is reached.
    while (s->os_cur->oi_flags & OIF_END) {
      opGroupEnter();
      if (!opDescPrev()) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      opSheetPop(1);
      return nullptr;
    }
    it = s->os_cur;
    if (!opIsGroup(it) || ((it->oi_flags & OIF_START) && it->oi_rows)) break;
  }
  opSheetPop(0);
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  // The line drops by the rows of the item arrived at, except when it is a row member other than
  // the last, since that one shares the line just left.
  if (!(opInRowGroup() && !opIsGroup(it) && !opRowLast())) s->os_line = static_cast<int16_t>(s->os_line - it->oi_rows);
  s->os_itemLine = it->oi_rows;
  return it;
}

// Tells whether the current item ends its screen row. It steps ahead with opDescNext, checks that
// this hits the closing mark of the innermost group, and restores the cursor.
int opRowLast() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it || opIsGroup(it) || !opInRowGroup()) return 0;
  OpDesc* open = s->os_groups[s->os_depth].desc;
  OpItem* saved = it;
  OpDesc* d = opDescNext();
  OpItem* reached = s->os_cur;
  s->os_cur = saved;
  if (!d || !(reached->oi_flags & OIF_END) || reached->oi_desc != open->od_partner) return 0;
  int level;
  OpItem* nx = reached->oi_next;
  if (nx && !opSameGroupStart(nx, open)) {
    int k = 1;
    // Counts how many groups close together, to find the level that goes on afterwards. At depth
    // 1, with the outer closing mark right behind the inner one, k becomes 2 and level -1, so the
    // row ends. With an ordinary item behind it, k is 1 and level 0 decides: if that group is
    // horizontal, the row continues.
    for (OpItem* e = nx; e && (e->oi_flags & OIF_END); e = e->oi_next) ++k;
    level = s->os_depth - k;
  } else {
    level = s->os_depth - 1;
  }
  return level < 0 || !(s->os_groups[level].desc->od_flags & ODF_HORIZ);
}

int opRowFirst() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  if (!it || opIsGroup(it) || !opInRowGroup()) return 0;
  OpDesc* open = s->os_groups[s->os_depth].desc;
  // Only the item reached directly from the opening mark can be first in the row.
  if (it->oi_from != open) return 0;
  OpItem* st = it;
  while (st && !(st->oi_desc == open && (st->oi_flags & OIF_START))) st = st->oi_prev;
  if (!st) return 0;
  int level;
  OpItem* pv = st->oi_prev;
  if (pv && !((pv->oi_flags & OIF_END) && pv->oi_desc == open->od_partner)) {
    int k = 1;
    // Mirror of the count in opRowLast: opening marks directly before this one belong to enclosing
    // groups that begin at the same place.
    for (OpItem* e = pv; e && (e->oi_flags & OIF_START); e = e->oi_prev) ++k;
    level = s->os_depth - k;
  } else {
    level = s->os_depth - 1;
  }
  return level < 0 || !(s->os_groups[level].desc->od_flags & ODF_HORIZ);
}

// Runs to the end of the present row and then on to the next item with rows. A failure anywhere
// undoes all steps together, because the outer copy is dropped.
int opRowNext() {
  if (!opPush()) return 0;
  while (!opRowLast())
    if (!opItemNext()) return opSheetPop(1), 0;
  do {
    if (!opItemNext()) return opSheetPop(1), 0;
  } while (!opS()->os_cur->oi_rows);
  opSheetPop(0);
  return 1;
}

// Goes to the next item that has rows. With wholeRow set inside a row group, it first walks until
// the group occurrence it started in has been left.
int opLineNext(int wholeRow) {
  if (!opPush()) return 0;
  OpSheet* s = opS();
  if (wholeRow && opInRowGroup() && s->os_cur) {
    int level = s->os_depth;
    OpGroupEntry e = s->os_groups[level];
    for (;;) {
      if (!opItemNext()) return opSheetPop(1), 0;
      // opItemNext ends with a pop that frees the record used before, so the pointer is fetched
      // again on each round.
      s = opS();
      if (s->os_depth < level || s->os_groups[level].desc != e.desc || s->os_groups[level].occurrence != e.occurrence)
        break;
    }
    while (!opS()->os_cur->oi_rows)
      if (!opItemNext()) return opSheetPop(1), 0;
  } else {
    do {
      if (!opItemNext()) return opSheetPop(1), 0;
    } while (!opS()->os_cur->oi_rows);
  }
  opSheetPop(0);
  return 1;
}

int opLinePrev() {
  if (!opPush()) return 0;
  do {
    if (!opItemPrev()) return opSheetPop(1), 0;
  } while (!opS()->os_cur->oi_rows);
  opSheetPop(0);
  return 1;
}

// Sums the rows from the start of the path down to and including the current item. It walks
// backwards on a copy that is thrown away, so the cursor is not disturbed. A row of items counts
// once, through its first member.
int opLinesBefore() {
  if (!opS()->os_cur || !opPush()) return 0;
  int sum = 0;
  for (;;) {
    OpSheet* s = opS();
    OpItem* it = s->os_cur;
    if (it->oi_flags & OIF_START)
      sum += it->oi_rows;
    else if (!opIsGroup(it) && (!opInRowGroup() || opRowFirst()))
      sum += it->oi_rows;
    if (it->oi_flags & OIF_START) {
      if (it->oi_occurrence < 2 || !it->oi_prev) {
        opGroupLeave();
      } else {
        s->os_cur = it->oi_prev;
        if (s->os_depth >= 0) s->os_groups[s->os_depth].occurrence = s->os_cur->oi_occurrence;
      }
    }
    if (!opDescPrev()) break;
    if (s->os_cur->oi_flags & OIF_END) opGroupEnter();
  }
  opSheetPop(1);
  return sum;
}

// Searches the physical list, not the branch path, so it also finds items that the present values
// skip and items not yet initialised. Occurrence 0 accepts any; another number is compared with
// the innermost group around the item. The result outlives the pop because items are shared
// between records.
OpItem* opItemFind(int id, int occurrence) {
  if (!opPush()) return nullptr;
  OpSheet* s = opS();
  s->os_depth = -1;
  OpItem* found = nullptr;
  auto hit = [&](OpItem* it) {
    if (it->oi_desc->od_id != id || (it->oi_flags & OIF_END)) return false;
    return occurrence == 0 || (s->os_depth >= 0 && s->os_groups[s->os_depth].occurrence == occurrence);
  };
  for (OpItem* it = s->os_first; it && !found; it = it->oi_next) {
    s->os_cur = it;
    if (it->oi_flags & OIF_START) {
      opGroupEnter();
    } else if (it->oi_flags & OIF_END) {
      OpItem* nx = it->oi_next;
      if (it->oi_occurrence && opSameGroupStart(nx, it->oi_desc->od_partner)) {
        if (s->os_depth >= 0) s->os_groups[s->os_depth].occurrence = nx->oi_occurrence;
        if (hit(nx)) found = nx;
        // The opening mark of the next occurrence is consumed here; visiting it again would enter
        // the group a second time.
        it = nx;
        continue;
      }
      opGroupLeave();
      continue;
    }
    if (hit(it)) found = it;
  }
  opSheetPop(1);
  return found;
}

// Searches from the outermost group inwards and returns a stack index, or -1. A negative
// occurrence accepts any.
int opGroupLevel(int id, int occurrence) {
  OpSheet* s = opS();
  for (int i = 0; i <= s->os_depth; ++i)
    if (s->os_groups[i].desc->od_id == id && (occurrence < 0 || s->os_groups[i].occurrence == occurrence)) return i;
  return -1;
}

// ---------------------------------------------------------------- values

int opElemSize() { return opKindElemSize(opS()->os_cur->oi_desc); }

// String lists are stored as consecutive zero-terminated texts, so terminators are counted: the 5
// bytes of "ab" and "c" give 2. Other lists divide the byte size, so 12 bytes of OPK_LONG give 3.
void opListCount() {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!opIsList(d)) {
    it->oi_count = 0;
    return;
  }
  if (d->od_kind == OPK_STRING) {
    const uint8_t* p = opValueAddr(it);
    int n = 0;
    for (int i = 0; p && i < it->oi_size; ++i)
      if (!p[i]) ++n;
    it->oi_count = static_cast<uint8_t>(n);
  } else {
    it->oi_count = static_cast<uint8_t>(it->oi_size / opKindElemSize(d));
  }
}

// Skips n terminators from the start of the block. With "ab" and "c" stored, n = 1 stops at offset
// 3. It relies on oi_count being current, and returns null for an index outside the list; for a
// single string n is ignored.
char* opStringAt(OpItem* item, int n) {
  char* p = reinterpret_cast<char*>(opValueAddr(item));
  if (!p) return nullptr;
  if (!opIsList(item->oi_desc)) return p;
  if (n < 0 || n >= item->oi_count) return nullptr;
  int off = 0;
  for (int k = 0; k < n; ++k) {
    while (off < item->oi_size && p[off]) ++off;
    ++off;
  }
  return off < item->oi_size ? p + off : nullptr;
}

namespace {
// Returns 1 only when an entry changes to selected, so callers can add up the results and
// duplicates or unknown values do not inflate the count.
int opChoiceSelectValue(OpItem* it, int value) {
  const OpDesc* d = it->oi_desc;
  for (int k = 0; k < d->od_choiceCount; ++k)
    if ((it->oi_choices[k].oc_value & OPC_VALUE) == (value & OPC_VALUE)) {
      if (it->oi_choices[k].oc_value & OPC_SELECTED) return 0;
      it->oi_choices[k].oc_value |= OPC_SELECTED;
      return 1;
    }
  return 0;
}
// This also zeroes oi_size, so a caller that needs the old count has to save it first.
void opChoiceClear(OpItem* it) {
  for (int k = 0; k < it->oi_desc->od_choiceCount; ++k) it->oi_choices[k].oc_value &= OPC_VALUE;
  it->oi_size = 0;
}
// Without its own copy an item points at the descriptor's array, which is shared by all items of
// that descriptor.
bool opHasCopy(const OpItem* it) { return it->oi_choices && it->oi_choices != it->oi_desc->od_choices; }
}  // namespace

void opChoiceDefaults() {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!opHasCopy(it)) return;
  opChoiceClear(it);
  for (int k = 0; k < d->od_choiceCount && it->oi_size < d->od_defaultSize; ++k)
    if (d->od_choices[k].oc_value & OPC_SELECTED) it->oi_size += opChoiceSelectValue(it, d->od_choices[k].oc_value);
}

// Brings the number of selected entries within od_min and od_max, where a maximum of -1 means no
// limit. Surplus selections are dropped from the end: with a maximum of 2 and entries 0, 3 and 4
// selected, 0 and 3 remain. Missing ones are filled from the top of the list.
void opChoiceClamp() {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  if (!it->oi_choices) return;
  int n = 0;
  for (int k = 0; k < d->od_choiceCount; ++k) n += (it->oi_choices[k].oc_value & OPC_SELECTED) != 0;
  if (d->od_max != -1 && n > d->od_max) {
    int keep = 0;
    for (int k = 0; k < d->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) {
        if (keep < d->od_max) ++keep;
        else it->oi_choices[k].oc_value &= OPC_VALUE;
      }
    n = d->od_max;
  } else {
    for (int k = 0; k < d->od_choiceCount && n < d->od_min; ++k)
      if (!(it->oi_choices[k].oc_value & OPC_SELECTED)) {
        it->oi_choices[k].oc_value |= OPC_SELECTED;
        ++n;
      }
  }
  it->oi_size = static_cast<uint8_t>(n);
}

// Turns the caller's array of 16-bit values into selection marks. oi_size holds the number of
// values on entry and the number of entries selected on return.
void opChoiceFromValues() {
  OpItem* it = opS()->os_cur;
  const uint8_t* p = (it->oi_flags & OIF_CALLERPTR) ? (it->oi_value.p ? *static_cast<uint8_t**>(it->oi_value.p) : nullptr)
                                                    : static_cast<uint8_t*>(it->oi_value.p);
  int n = it->oi_size;
  opChoiceClear(it);
  int sel = 0;
  for (int k = 0; p && k < n; ++k) {
    uint16_t v;
    memcpy(&v, p + 2 * k, 2);
    sel += opChoiceSelectValue(it, v);
  }
  it->oi_size = static_cast<uint8_t>(sel);
}

void opChoiceCursor() {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  it->oi_index = 0;
  // Only a choice limited to one selection starts on the selected entry; the others start at the
  // top.
  if (d->od_kind == OPK_CHOICE || (d->od_max != -1 && d->od_max <= 1))
    for (int k = 0; it->oi_choices && k < d->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) {
        it->oi_index = static_cast<uint8_t>(k);
        break;
      }
}

// Gives the current item its starting value from the caller or the descriptor. It returns 0 only
// when there is no memory to hold the value; opItemInit then marks the item as having none.
int opValueInit() {
  OpItem* it = opS()->os_cur;
  OpDesc* d = it->oi_desc;
  if (opIsChoiceKind(d->od_kind)) {
    if (opHasCopy(it)) {
      if (!(it->oi_flags & OIF_CALLERVAL)) opChoiceDefaults();
      opChoiceClamp();
    } else {
      auto* copy = static_cast<OpChoice*>(memAlloc(sizeof(OpChoice) * (d->od_choiceCount ? d->od_choiceCount : 1)));
      if (copy) {
        for (int k = 0; k < d->od_choiceCount; ++k) {
          copy[k] = d->od_choices[k];
          // The descriptor's default marks are removed here so that only the caller's values
          // count; if none of them fits an entry, the defaults are restored below.
          if (it->oi_flags & OIF_CALLERVAL) copy[k].oc_value &= OPC_VALUE;
        }
        it->oi_choices = copy;
        if (it->oi_flags & OIF_CALLERVAL) {
          opChoiceFromValues();
          if (!it->oi_size) opChoiceDefaults();
          opChoiceClamp();
        } else {
          it->oi_size = d->od_defaultSize;
        }
      } else {
        it->oi_choices = d->od_choices;
        it->oi_size = d->od_defaultSize;
      }
    }
    opChoiceCursor();
    return 1;
  }
  if (it->oi_flags & OIF_CALLERVAL) return 1;
  if (d->od_flags & ODF_NODEFAULT) {
    // Without a value the item takes no bounded branch and the path follows od_next, unless it is
    // a switch.
    it->oi_flags |= OIF_NOVALUE;
    return 1;
  }
  int e = opKindElemSize(d);
  bool block = d->od_kind == OPK_STRING || opIsList(d);
  if (it->oi_flags & (OIF_CALLER | OIF_CALLERPTR)) {
    uint8_t* dst = opValueAddr(it);
    if (!dst) return 0;
    if (block) {
      if (d->od_default.p) memcpy(dst, d->od_default.p, it->oi_size);
    } else if (d->od_kind == OPK_DOUBLE) {
      if (d->od_default.p) memcpy(dst, d->od_default.p, 8);
    } else {
      // Only as many bytes as the element has are written, so a 2-byte variable of the caller does
      // not lose its neighbour.
      memcpy(dst, &d->od_default.l, e);
    }
    if (opIsList(d)) opListCount();
    return 1;
  }
  if (!block) {
    if (d->od_kind == OPK_DOUBLE) {
      void* p = memAllocZero(8);
      if (!p) return 0;
      if (d->od_default.p) memcpy(p, d->od_default.p, 8);
      // The old block is released only after the new one exists, so a failed allocation leaves the
      // previous number in place.
      memFreeRaw(&it->oi_value.p);
      it->oi_value.p = p;
    } else {
      it->oi_value.l = d->od_default.l;
    }
    return 1;
  }
  it->oi_size = it->oi_capacity = d->od_defaultSize;
  void* p = memAllocZero(it->oi_capacity);
  if (!p) return 0;
  if (d->od_default.p) memcpy(p, d->od_default.p, it->oi_size);
  memFreeRaw(&it->oi_value.p);
  it->oi_value.p = p;
  opListCount();
  it->oi_index = 0;
  return 1;
}

// Prepares an item once: callback flags, then value, then row count. OIF_PRESET skips the value
// setup, except for choices, which still need their own selection array. OIF_INIT is set even
// after a failure, so opItemNext does not try again.
int opItemInit() {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  OpDesc* d = it->oi_desc;
  bool group = opIsGroup(it);
  bool failed = false;
  if (!(it->oi_flags & OIF_PRESET) || (!group && opIsChoiceKind(d->od_kind))) {
    if (!group && !opIsChoiceKind(d->od_kind)) it->oi_size = it->oi_capacity = d->od_defaultSize;
    if (s->os_callback) it->oi_flags |= static_cast<uint16_t>(s->os_callback(it, OPR_INIT));
    if (it->oi_flags & OIF_END) {
      // OIF_ADDONE asks for one more occurrence and is cleared afterwards, so that each request is
      // served at most once. The number is kept in a byte, hence the stop at 255.
      if ((it->oi_flags & OIF_ADDONE) && it->oi_occurrence >= d->od_min &&
          (d->od_max == -1 || it->oi_occurrence < d->od_max) && it->oi_occurrence < 255)
        opGroupClone(it);
      it->oi_flags &= static_cast<uint16_t>(~OIF_ADDONE);
    }
    if (!group && d->od_kind != OPK_NONE && !opValueInit()) {
      it->oi_flags |= OIF_NOVALUE;
      failed = true;
    }
  }
  if (!failed) it->oi_rows = static_cast<uint8_t>(opItemRows());
  it->oi_flags = static_cast<uint16_t>((it->oi_flags & ~OIF_PRESET) | OIF_INIT);
  return !failed;
}

namespace {
// Makes item current for the length of a call.
struct OpWithItem {
  OpItem* saved;
  bool ok;
  OpWithItem(int id, int occurrence) : saved(opS()->os_cur), ok(true) {
    if (id) {
      OpItem* it = opItemFind(id, occurrence);
      if (it) opS()->os_cur = it;
      else ok = false;
    }
  }
  ~OpWithItem() { opS()->os_cur = saved; }
};
}  // namespace

// Gives the size in bytes: two per selected choice, the whole block with terminators for strings,
// and element size times count otherwise. Three OPK_LONG elements give 12; a scalar has count 0
// and is taken as one element.
int opValueSize(int id, int occurrence) {
  OpWithItem w(id, occurrence);
  OpItem* it = opS()->os_cur;
  if (!w.ok || !it || opIsGroup(it)) return 0;
  const OpDesc* d = it->oi_desc;
  if (d->od_kind == OPK_NONE) return 0;
  if (opIsChoiceKind(d->od_kind)) return 2 * it->oi_size;
  if (d->od_kind == OPK_STRING) return it->oi_size;
  int n = it->oi_count ? it->oi_count : 1;
  return opKindElemSize(d) * n;
}

// Without an out buffer the address of the live value is returned, except for choices, whose
// values exist only as marks and give null. Otherwise out must have room for opValueSize bytes,
// and selected choices are written as 16-bit values in list order.
void* opValueGet(int id, int occurrence, void* out) {
  OpWithItem w(id, occurrence);
  OpItem* it = opS()->os_cur;
  if (!w.ok || !it || opIsGroup(it) || it->oi_desc->od_kind == OPK_NONE) return out;
  const OpDesc* d = it->oi_desc;
  if (opIsChoiceKind(d->od_kind)) {
    if (!out) return nullptr;
    auto* o = static_cast<uint8_t*>(out);
    int n = 0;
    for (int k = 0; it->oi_choices && k < d->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) {
        uint16_t v = it->oi_choices[k].oc_value & OPC_VALUE;
        memcpy(o + 2 * n++, &v, 2);
      }
    return out;
  }
  uint8_t* addr = opValueAddr(it);
  if (!out) return addr;
  if (addr) memcpy(out, addr, opValueSize(0, 0));
  return out;
}

namespace {
// Narrowing keeps the low bits: 70000 stored as OPK_SHORT becomes 4464, and -1 stored as
// OPK_USHORT becomes 65535.
void opStoreNumber(const OpDesc* d, uint8_t* dst, double x) {
  switch (d->od_kind) {
    case OPK_CHAR: *dst = static_cast<uint8_t>(static_cast<int>(x)); break;
    case OPK_SHORT: { int16_t v = static_cast<int16_t>(static_cast<int32_t>(x)); memcpy(dst, &v, 2); break; }
    case OPK_USHORT: { uint16_t v = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int64_t>(x))); memcpy(dst, &v, 2); break; }
    case OPK_LONG: { int32_t v = static_cast<int32_t>(static_cast<int64_t>(x)); memcpy(dst, &v, 4); break; }
    case OPK_DOUBLE: memcpy(dst, &x, 8); break;
    default: break;
  }
}
// Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// the rest is held to the 32-bit range first.
double opClampToDouble(double x) {
  if (x != x) return 0;
  if (x > 2147483647.0) return 2147483647.0;
  if (x < -2147483648.0) return -2147483648.0;
  return x;
}
}  // namespace

// Stores into the current item. Single numbers arrive as an 8-byte double, while characters arrive
// as one byte. A whole block, which includes any scalar kept in caller memory, is copied in its
// stored layout unless elementOnly is set. For choices, src holds oi_size 16-bit values.
void opValuePut(const void* src, int elementOnly) {
  OpItem* it = opS()->os_cur;
  const OpDesc* d = it->oi_desc;
  if (d->od_kind == OPK_NONE || !src) return;
  if (opIsChoiceKind(d->od_kind)) {
    if (!it->oi_choices) return;
    // The count has to be read before opChoiceClear resets it.
    int n = it->oi_size;
    const auto* p = static_cast<const uint8_t*>(src);
    opChoiceClear(it);
    int sel = 0;
    for (int k = 0; k < n; ++k) {
      uint16_t v;
      memcpy(&v, p + 2 * k, 2);
      sel += opChoiceSelectValue(it, v);
    }
    it->oi_size = static_cast<uint8_t>(sel);
    return;
  }
  bool callerStore = (it->oi_flags & (OIF_CALLER | OIF_CALLERPTR)) != 0;
  bool block = d->od_kind == OPK_STRING || opIsList(d) || callerStore;
  auto num = [&]() {
    double x;
    memcpy(&x, src, 8);
    return d->od_kind == OPK_DOUBLE ? x : opClampToDouble(x);
  };
  if (!block) {
    if (d->od_kind == OPK_CHAR) it->oi_value.c = *static_cast<const uint8_t*>(src);
    else if (d->od_kind == OPK_DOUBLE) {
      if (it->oi_value.p) opStoreNumber(d, static_cast<uint8_t*>(it->oi_value.p), num());
    } else opStoreNumber(d, reinterpret_cast<uint8_t*>(&it->oi_value), num());
    return;
  }
  uint8_t* dst = opValueAddr(it);
  if (!dst) return;
  if (!elementOnly) {
    memcpy(dst, src, opValueSize(0, 0));
    return;
  }
  if (d->od_kind == OPK_STRING) {
    char* e = opStringAt(it, opIsList(d) ? it->oi_index : 0);
    // The element must already have the length of the new text, which opStringResize arranges; a
    // longer text would run over the strings behind it.
    if (e) memcpy(e, src, strlen(static_cast<const char*>(src)) + 1);
    return;
  }
  int idx = opIsList(d) ? it->oi_index : 0;
  if (d->od_kind == OPK_CHAR) dst[idx] = *static_cast<const uint8_t*>(src);
  else opStoreNumber(d, dst + idx * opKindElemSize(d), num());
}

// Makes the room for text in the current string element but does not copy the text; opValuePut
// does that afterwards. With "ab" and "c" stored in 5 bytes and "abcd" wanted, the tail at offset
// 3 moves to 5 and the size becomes 7. For "a" the tail moves to offset 2 and the size becomes 4.
int opStringResize(const char* text) {
  OpSheet* s = opS();
  OpItem* it = s->os_cur;
  const OpDesc* d = it->oi_desc;
  char* e = opStringAt(it, opIsList(d) ? it->oi_index : 0);
  if (!e) return 0;
  int d0 = static_cast<int>(strlen(text)) - static_cast<int>(strlen(e));
  if (d0 == 0) return 1;
  // The size and capacity fields hold at most 255 bytes.
  if (it->oi_size + d0 > 255) return 0;
  // Kept as an offset because growing may move the block, which would leave e pointing at the old
  // one.
  int off = static_cast<int>(e - reinterpret_cast<char*>(opValueAddr(it)));
  int elen = static_cast<int>(strlen(e));
  if (d0 > 0 && it->oi_capacity - it->oi_size < d0) {
    if (it->oi_capacity + d0 > 255) return 0;
    if (it->oi_flags & (OIF_CALLER | OIF_CALLERPTR)) {
      uint8_t old = it->oi_capacity;
      // The callback sees the wanted capacity in the item. The old figure is put back until the
      // answer is known, so a refusal, which is 2 or having no callback, leaves the item as it
      // was.
      it->oi_capacity = static_cast<uint8_t>(old + d0);
      int r = s->os_callback ? s->os_callback(it, OPR_GROW) : 2;
      it->oi_capacity = old;
      if (r == 2) return 0;
    } else {
      void* nb = memAllocZero(it->oi_capacity + d0);
      if (!nb) return 0;
      if (it->oi_value.p) memcpy(nb, it->oi_value.p, it->oi_capacity);
      memFreeRaw(&it->oi_value.p);
      it->oi_value.p = nb;
    }
    it->oi_capacity = static_cast<uint8_t>(it->oi_capacity + d0);
  }
  char* base = reinterpret_cast<char*>(opValueAddr(it));
  if (!base) return 0;
  e = base + off;
  int after = off + elen + 1;  // the string after the element
  if (d0 > 0) {
    if (after < it->oi_size) memmove(base + after + d0, base + after, it->oi_size - after);
  } else {
    if (after < it->oi_size) memmove(base + after + d0, base + after, it->oi_size - after);
    // When shrinking, the element is cut here, so the block is a well-formed list even before the
    // new text is written.
    e[elen + d0] = 0;
  }
  it->oi_size = static_cast<uint8_t>(it->oi_size + d0);
  return 1;
}

// ---------------------------------------------------------------- nodes and groups

OpItem* opNodeInsert(OpItem* after, int id) {
  (void)id;
  auto* n = static_cast<OpItem*>(memAllocZero(sizeof(OpItem)));
  if (!n) return nullptr;
  n->oi_prev = after;
  if (after) {
    if (after->oi_next) {
      n->oi_next = after->oi_next;
      after->oi_next->oi_prev = n;
      n->oi_from = after->oi_desc;
    }
    after->oi_next = n;
  }
  return n;
}

// Unlinks and releases one item. It does not look at os_cur or os_first, so the caller must move
// these away beforehand.
void opNodeFree(OpItem* item) {
  if (!item) return;
  if (item->oi_prev) item->oi_prev->oi_next = item->oi_next;
  if (item->oi_next) item->oi_next->oi_prev = item->oi_prev;
  OpSheet* s = opCurSheet ? *opCurSheet : nullptr;
  uint16_t f = item->oi_flags;
  // The callback runs before any storage is released, so it can still read the value. Caller
  // memory is not freed below.
  if ((f & OIF_INIT) && (f & (OIF_CALLER | OIF_CALLERPTR | OIF_NOTIFY)) && s && s->os_callback)
    s->os_callback(item, OPR_FREE);
  if (!opIsGroup(item) && item->oi_desc) {
    const OpDesc* d = item->oi_desc;
    if (!(f & (OIF_CALLER | OIF_CALLERPTR)) && (d->od_kind == OPK_DOUBLE || d->od_kind == OPK_STRING || opIsList(d)))
      memFreeRaw(&item->oi_value.p);
    if (opIsChoiceKind(d->od_kind) && item->oi_choices != d->od_choices) memFree(&item->oi_choices);
  }
  memFreeRaw(&item->oi_aux);
  memFree(&item);
}

// Inserts an opening and a closing item that point at each other. The occurrence is 0 for a group
// limited to one, otherwise one more than the occurrence directly before it, or 1.
OpItem* opGroupPair(OpItem* after, OpDesc* opening) {
  OpItem* st = opNodeInsert(after, opening->od_id);
  if (!st) return nullptr;
  OpItem* en = opNodeInsert(st, opening->od_id);
  if (!en) {
    // The first node has no descriptor or flags yet, so opNodeFree treats it as an empty node.
    opNodeFree(st);
    return nullptr;
  }
  bool prevOcc = after && (after->oi_flags & OIF_END) && after->oi_partner && after->oi_partner->oi_desc == opening;
  uint8_t occ = opening->od_max == 1 ? 0 : static_cast<uint8_t>(prevOcc ? after->oi_occurrence + 1 : 1);
  st->oi_flags = OIF_START;
  en->oi_flags = OIF_END;
  st->oi_desc = opening;
  en->oi_desc = opening->od_partner;
  st->oi_occurrence = en->oi_occurrence = occ;
  st->oi_partner = en;
  en->oi_partner = st;
  // A later occurrence inherits the way back from the one before it. If the first is deleted, the
  // second becomes number 1 and still leads out to the item before the group.
  st->oi_from = after ? (prevOcc ? after->oi_partner->oi_from : after->oi_desc) : nullptr;
  return st;
}

namespace {
void opFreeRange(OpItem* first, OpItem* last) {
  for (OpItem* it = first; it;) {
    // The successor is read before the node is freed; last itself is freed too.
    OpItem* nx = it->oi_next;
    bool end = it == last;
    opNodeFree(it);
    if (end) break;
    it = nx;
  }
}
}  // namespace

// Builds a fresh occurrence directly behind end and returns its closing item. It follows the
// descriptors, not the existing items, so items off the present branch path are included and
// values start anew. Following occurrences must have been renumbered already, since the new one
// takes the number of end plus 1.
OpItem* opGroupClone(OpItem* end) {
  OpDesc* closing = end->oi_desc;
  OpDesc* opening = closing->od_partner;
  OpItem* st = opGroupPair(end, opening);
  if (!st) return nullptr;
  OpItem* nend = st->oi_partner;
  OpItem* last = st;
  OpItem* nest[OP_GROUP_DEPTH];
  int counts[OP_GROUP_DEPTH];
  int depth = 0;
  for (OpDesc* d = opening->od_next; d && d != closing; d = d->od_next) {
    if (d->od_flags & ODF_OPEN) {
      if (depth >= OP_GROUP_DEPTH) goto fail;
      OpItem* s2 = opGroupPair(last, d);
      if (!s2) goto fail;
      nest[depth] = s2;
      counts[depth++] = 1;
      last = s2;
    } else if (d->od_flags & ODF_CLOSE) {
      if (depth == 0) goto fail;
      OpItem* s2 = nest[--depth];
      last = s2->oi_partner;
      OpDesc* op2 = d->od_partner;
      // A nested group is repeated until it has od_min occurrences. With a minimum of 3, its
      // closing descriptor is met with counts 1 and 2, each adding a pair, and the third time the
      // walk goes on.
      if (op2->od_max != 1 && counts[depth] < op2->od_min && counts[depth] < 255) {
        OpItem* s3 = opGroupPair(last, op2);
        if (!s3) goto fail;
        nest[depth] = s3;
        ++counts[depth++];
        last = s3;
        // Sets the walk back to the nested opening, so the loop step continues with the first
        // descriptor inside it.
        d = op2;
      }
    } else {
      OpItem* n = opNodeInsert(last, d->od_id);
      if (!n) goto fail;
      n->oi_desc = d;
      last = n;
    }
  }
  return nend;
fail:
  // The pair encloses everything built so far, so freeing this range takes the half-built
  // occurrence out of the list again.
  opFreeRange(st, nend);
  return nullptr;
}

namespace {
OpItem* opOccurrenceEnd(OpItem* from, OpDesc* closing, int occ) {
  for (OpItem* it = from; it; it = it->oi_next)
    if ((it->oi_flags & OIF_END) && it->oi_desc == closing && it->oi_occurrence == occ) return it;
  return nullptr;
}
// Hops from occurrence to occurrence through the partner links and keeps both marks of a pair on
// the same number. It stops at the first item that does not open the same group.
void opRenumber(OpItem* end, OpDesc* opening, int delta) {
  for (OpItem* it = end->oi_next; opSameGroupStart(it, opening); it = it->oi_partner->oi_next) {
    it->oi_occurrence = static_cast<uint8_t>(it->oi_occurrence + delta);
    it->oi_partner->oi_occurrence = it->oi_occurrence;
  }
}
}  // namespace

// Adds an occurrence behind the current one, or behind the last one with append. Id 0 means the
// innermost open group. Returns 0 when done, 1 when the cursor is not in such a group, 2 when the
// limit is reached and 4 when memory runs out.
int opGroupAdd(int id, int append) {
  if (!opPush()) return 4;
  OpSheet* s = opS();
  if (id == 0) {
    if (s->os_depth < 0) return opSheetPop(1), 1;
    id = s->os_groups[s->os_depth].desc->od_id;
  }
  int level = opGroupLevel(id, -1);
  if (level < 0 || !s->os_cur) return opSheetPop(1), 1;
  OpDesc* opening = s->os_groups[level].desc;
  OpItem* curEnd = opOccurrenceEnd(s->os_cur, opening->od_partner, s->os_groups[level].occurrence);
  if (!curEnd) return opSheetPop(1), 1;
  OpItem* last = curEnd;
  while (opSameGroupStart(last->oi_next, opening)) last = last->oi_next->oi_partner;
  // Occurrences are numbered without gaps, so the last number is also their count.
  if (last->oi_occurrence == 0 || (opening->od_max != -1 && last->oi_occurrence >= opening->od_max) ||
      last->oi_occurrence >= 255)
    return opSheetPop(1), 2;
  OpItem* made;
  if (!append) {
    // Later occurrences move up before the new one exists; afterwards the hop would include it.
    // With 1, 2, 3 and the cursor in 1, the old 2 and 3 become 3 and 4 and the new one is 2.
    opRenumber(curEnd, opening, 1);
    made = opGroupClone(curEnd);
    if (!made) opRenumber(curEnd, opening, -1);
  } else {
    made = opGroupClone(last);
  }
  opSheetPop(1);
  if (!made) return 4;
  // Set after the pop, because a mark on the copy would be lost with it.
  opS()->os_modified = 1;
  return 0;
}

// Removes the current occurrence, moving the cursor out of it first. Besides the codes of
// opGroupAdd, 3 means that it is the only occurrence left, which has to stay.
int opGroupDelete(int id) {
  OpSheet* s = opS();
  if (id == 0) {
    if (s->os_depth < 0) return 1;
    id = s->os_groups[s->os_depth].desc->od_id;
  }
  int level = opGroupLevel(id, -1);
  if (level < 0 || !s->os_cur) return 1;
  OpDesc* opening = s->os_groups[level].desc;
  int occ = s->os_groups[level].occurrence;
  OpItem* curEnd = opOccurrenceEnd(s->os_cur, opening->od_partner, occ);
  if (!curEnd) return 1;
  if (curEnd->oi_occurrence <= 1 && !opSameGroupStart(curEnd->oi_next, opening)) return 3;
  OpItem* start = curEnd->oi_partner;
  auto inside = [&]() {
    OpSheet* t = opS();
    return t->os_depth >= level && t->os_groups[level].desc == opening && t->os_groups[level].occurrence == occ;
  };
  // Leaving forwards is tried on a copy, so that a failed attempt can start backwards from the
  // original place.
  if (!opPush()) return 4;
  bool out = false;
  while (opLineNext(0))
    if (!inside()) {
      out = true;
      break;
    }
  if (out) {
    opSheetPop(0);
    s = opS();
    // The cursor has landed in the following occurrence, which is about to take over the deleted
    // number; the group stack has to say the same, or later level lookups would not find it.
    if (s->os_depth >= level && s->os_groups[level].desc == opening && s->os_groups[level].occurrence == occ + 1)
      s->os_groups[level].occurrence = static_cast<uint8_t>(occ);
  } else {
    opSheetPop(1);
    while (inside() && opLinePrev()) {
    }
  }
  // This must happen before the range is freed, because the hop starts at curEnd.
  opRenumber(curEnd, opening, -1);
  s = opS();
  if (s->os_first == start) s->os_first = curEnd->oi_next;
  // A cursor that could not leave the occurrence starts the sheet again.
  for (OpItem* it = start;; it = it->oi_next) {
    if (it == s->os_cur) {
      s->os_cur = nullptr;
      s->os_depth = -1;
      break;
    }
    if (it == curEnd) break;
  }
  opFreeRange(start, curEnd);
  if (!s->os_cur) {
    s->os_line = 1;
    opLineNext(0);
  }
  s = opS();
  if (s->os_cur) s->os_line = static_cast<int16_t>(opLinesBefore() - s->os_cur->oi_rows + 1);
  opSheetDraw();
  s->os_modified = 1;
  return 0;
}
