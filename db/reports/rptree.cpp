// The report tree in memory: allocation counted in the run's errors, texts,
// freeing a tree or a part of it, the sorted font table and the numbering of
// band runs. The font table's entry at index 0 is the default font: its use
// count never changes.
#include <cstring>

#include "core/mem.h"
#include "db/reports/report.h"
#include "db/reports/rpstate.h"
#include "supervisor/keys/msgshow.h"

// Allocates, numbers and frees the parts of a report. A failed allocation or text copy is counted
// in rpRun.errors, returns 0 and leaves the caller's variable as it was. Freeing works down from
// the given node, so that children go before the block holding their pointers. The font functions
// share one binary search and rely on the table staying sorted by number. Reversing band runs
// reads levels from the sequence numbers, so rpBandRenumber must have set them first.
int rpAlloc(void** var, long size) {
  void* p = (var && size > 0) ? memAllocZero(static_cast<size_t>(size)) : nullptr;
  if (!p) {
    ++rpRun.errors;
    return 0;
  }
  *var = p;
  return 1;
}

int rpSetText(char** var, const char* text) {
  if (!text) return 1;
  if (text[0] == ' ' && text[1] == '\0') text = "";
  // Copying before freeing keeps the old text when memory runs out and lets text point into *var
  // itself.
  char* copy = memStrDup(text);
  if (!copy) {
    ++rpRun.errors;
    return 0;
  }
  memFree(var);
  *var = copy;
  return 1;
}

namespace {

// A list of lines owns only its element 0.
void rpFreeLines(char*** lines) {
  if (!*lines) return;
  memFree(&(*lines)[0]);
  memFree(lines);
}

// The links of neighbouring items are not repaired, so a single item must be unlinked by the
// caller.
void rpFreeItem(RpFormItem* item) {
  if (!item) return;
  memFree(&item->text);
  rpFreeLines(&item->lines);
  memFree(&item->lineArray);
  memFree(&item);
}

void rpFreeItems(RpItemList* head) {
  if (!head) return;
  for (RpFormItem* it = head->first; it;) {
    RpFormItem* next = it->next;
    rpFreeItem(it);
    it = next;
  }
  memFree(&head);
}

void rpFreeBands(RpBand* b) {
  while (b) {
    RpBand* next = b->next;
    memFree(&b->text);
    memFree(&b->valueBuf);
    memFree(&b->expanded);
    for (RpBandItem* it = b->items; it;) {
      RpBandItem* n = it->next;
      memFree(&it);
      it = n;
    }
    memFree(&b);
    b = next;
  }
}

void rpFreeTable(RpTable* t) {
  if (!t) return;
  memFree(&t->heading1);
  memFree(&t->heading2);
  if (RpTitles* ti = t->titles) {
    for (int i = 0; i < 3; ++i) {
      memFree(&ti->headings[i]);
      memFree(&ti->footings[i]);
    }
    memFree(&t->titles);
  }
  for (RpColumn* c = t->columns; c;) {
    RpColumn* next = c->next;
    memFree(&c->text);
    memFree(&c);
    c = next;
  }
  rpFreeBands(t->groups);
  rpFreeBands(t->totals);
  memFree(&t);
}

void rpFreeReport(RpReport* r) {
  if (!r) return;
  if (RpPageSetup* p = r->page) {
    rpFreeItems(p->items);
    rpFreeTable(p->table);
    memFree(&r->page);
  }
  memFree(&r->fonts);
  memFree(&r);
}

}  // namespace

// The pointer arrives by value, so the caller's own variable is not cleared here. An unknown kind
// frees nothing.
void rpFree(int kind, void* p) {
  if (!p) return;
  switch (kind) {
    case RP_FREE_REPORT: rpFreeReport(static_cast<RpReport*>(p)); break;
    case RP_FREE_ITEMS:  rpFreeItems(static_cast<RpItemList*>(p)); break;
    case RP_FREE_TABLE:  rpFreeTable(static_cast<RpTable*>(p)); break;
    case RP_FREE_ITEM:   rpFreeItem(static_cast<RpFormItem*>(p)); break;
    default: break;
  }
}

// ---- Font table ---------------------------------------------------------------

int rpFontFind(int number) {
  // A miss returns -1 minus the insertion place, which is negative even for place 0. Among 0, 5, 9
  // a search for 7 ends with lo at 2 and returns -3.
  int lo = 0, hi = rpCur ? rpCur->fontCount : 0;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int n = rpCur->fonts[mid].number;
    if (n == number) return mid;
    if (n < number) lo = mid + 1;
    else hi = mid;
  }
  return -1 - lo;
}

int rpFontAdd(const RpFontEntry* entry) {
  if (!rpCur || !entry) return -1;
  int count = rpCur->fontCount;
  if (count >= RP_FONTS_MAX) return -1;
  int at = rpFontFind(entry->number);
  if (at >= 0) return -1;
  at = -1 - at;
  // The capacity is not stored but follows from the count: at 0, 10 or 20 entries a new block is
  // due. Pointers to entries do not survive the move.
  if (count % 10 == 0) {
    // Full (or none yet): a block ten entries larger.
    RpFontEntry* grown = nullptr;
    if (!rpAllocT(&grown, static_cast<long>(sizeof(RpFontEntry)) * (count + 10))) return -1;
    if (count) std::memcpy(grown, rpCur->fonts, sizeof(RpFontEntry) * count);
    memFree(&rpCur->fonts);
    rpCur->fonts = grown;
  }
  RpFontEntry* f = rpCur->fonts;
  std::memmove(f + at + 1, f + at, sizeof(RpFontEntry) * (count - at));
  f[at] = *entry;
  rpCur->fontCount = static_cast<uint8_t>(count + 1);
  return at;
}

void rpFontRetain(int number) {
  int i = rpFontFind(number);
  // Testing above 0 leaves out both a missing font, whose result is negative, and the default at
  // index 0.
  if (i > 0) ++rpCur->fonts[i].uses;
}

void rpFontRelease(int number) {
  int i = rpFontFind(number);
  if (i > 0) --rpCur->fonts[i].uses;
}

// ---- Bands ----------------------------------------------------------------------

int rpBandRenumber(RpBand* first) {
  if (!first) return 0;
  // The hundreds are the level, the rest the place in a run of bands with equal breakItem. A lone
  // band gets 100; a second turns it into 101 and takes 102, a third gets 103, and another
  // breakItem then starts at 200.
  int s = first->prev ? first->prev->sequence : 100;
  for (RpBand* b = first; b; b = b->next) {
    RpBand* p = b->prev;
    if (p && p->breakItem == b->breakItem) {
      if (s % 100 == 0) {
        p->sequence = static_cast<int16_t>(s + 1);
        s += 2;
      } else {
        s += 1;
      }
    } else if (p) {
      // A run that ends at place 1 holds a single band, so its 101 goes back to 100.
      if (s % 100 == 1) --p->sequence;
      s = (s / 100 + 1) * 100;
    }
    // Past level 15 a band with breakItem -1 joins its predecessor's level instead: after 1500 it
    // gets 1502, after 1503 it gets 1504.
    if (s / 100 > 15 && b->breakItem == -1 && p) {
      s = p->sequence + 1;
      if (s % 100 == 1) s += 1;
    }
    // Levels end at 15 and places at 98. On failure the bands already passed keep their new
    // numbers.
    if (s / 100 > 15 || s % 100 == 99) {
      msgError(RPM_BAND_LEVELS);
      return 0;
    }
    b->sequence = static_cast<int16_t>(s);
  }
  int last = first->sequence;
  for (RpBand* b = first; b; b = b->next) last = b->sequence;
  return last;
}

void rpBandRunsReverse(RpTable* table) {
  if (!table) return;
  RpBand* b = table->groups;
  while (b) {
    // Lone bands stay put. Numbers move with their bands, so 101, 102, 103 becomes 103, 102, 101,
    // and a second call restores the order.
    if (b->sequence % 100 == 0) {
      b = b->next;
      continue;
    }
    // The run: b and the bands after it at the same level.
    RpBand* last = b;
    while (last->next && last->next->sequence / 100 == b->sequence / 100) last = last->next;
    RpBand* before = b->prev;
    RpBand* after = last->next;
    // Reverse the run in place.
    RpBand* cur = b;
    // Starting from after links the run's old first band, which ends up last, to the rest of the
    // list.
    RpBand* prevInRun = after;
    while (cur != after) {
      RpBand* next = cur->next;
      cur->next = prevInRun;
      if (prevInRun && prevInRun != after) prevInRun->prev = cur;
      prevInRun = cur;
      cur = next;
    }
    // prevInRun is now the old last, the run's new head.
    last->prev = before;
    if (after) after->prev = b;
    if (before) before->next = last;
    else table->groups = last;
    b = after;
  }
}
