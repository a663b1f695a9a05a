// The document's growable tables and the tab-stop search. Each table is an
// array of record pointers with a capacity and a count (the next free index);
// records never move, so an index stays valid for the document's life. A
// table only grows at the append that finds it full, in whole steps of its own.
#include "wp/model/tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "wp/model/ctx.h"

// Makes room for the entry at index count: when the array is full it is
// replaced by one larger by half its size in whole steps (at least one step),
// so appending many entries copies the array a few times rather than once
// every step. 0 when that failed (nothing changed) or the 16-bit index would
// overflow: the capacity stays within the last whole step below 0x10000.
template <class T> static int wpTableRoom(T**& table, uint16_t& cap, uint16_t count, int step) {
  if (count < cap) return 1;
  const int limit = 0xFFFF / step * step;
  if (cap + step > limit) return 0;
  const int grow = std::max(step, cap / 2 / step * step);
  const int bigger = std::min(cap + grow, limit);
  T** table2 = static_cast<T**>(wpAlloc(static_cast<size_t>(bigger) * sizeof(T*)));
  if (!table2) return 0;
  std::memcpy(table2, table, cap * sizeof(T*));
  std::free(table);
  table = table2;
  cap = static_cast<uint16_t>(bigger);
  return 1;
}

// ---- line formats -------------------------------------------------------------

static int wpFmtEqual(const WpFmtRec* a, const WpFmtRec* b) {
  return a->fm_ruler == b->fm_ruler && a->fm_indent == b->fm_indent && a->fm_right == b->fm_right &&
         a->fm_left == b->fm_left && a->fm_pitch == b->fm_pitch && a->fm_align == b->fm_align &&
         a->fm_spacing == b->fm_spacing;
}

int wpFmtFind(const WpFmtRec* fmt, const WpDocRec* doc) {
  for (int i = 1; i < doc->dc_fmtCount; ++i)
    if (doc->dc_fmts[i] && wpFmtEqual(doc->dc_fmts[i], fmt)) return i;
  return 0;
}

int wpFmtAdd(const WpFmtRec* fmt, WpDocRec* doc) {
  if (!wpTableRoom(doc->dc_fmts, doc->dc_fmtCap, doc->dc_fmtCount, WP_FMT_STEP)) return 0;
  WpFmtRec* copy = static_cast<WpFmtRec*>(wpAlloc(sizeof(WpFmtRec)));
  if (!copy) return 0;
  *copy = *fmt;
  doc->dc_fmts[doc->dc_fmtCount] = copy;
  return doc->dc_fmtCount++;
}

WpFmtRec* wpFmtGet(int n) {
  const WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || n <= 0 || n >= doc->dc_fmtCount) return nullptr;
  return doc->dc_fmts[n];
}

// ---- rulers ---------------------------------------------------------------------

int wpRulerAdd(WpRulerRec* ruler, WpDocRec* doc, int copy) {
  if (!ruler) return 0;
  if (!wpTableRoom(doc->dc_rulers, doc->dc_rulerCap, doc->dc_rulerCount, WP_RULER_STEP)) return 0;
  WpRulerRec* r = copy ? wpRulerCopy(ruler) : ruler;
  if (!r) return 0;
  doc->dc_rulers[doc->dc_rulerCount] = r;
  return doc->dc_rulerCount++;
}

int wpRulerFind(const WpRulerRec* ruler, const WpDocRec* doc) {
  if (!ruler) return 0;
  for (int i = 1; i < doc->dc_rulerCount; ++i) {
    const WpRulerRec* r = doc->dc_rulers[i];
    if (!r || r->rl_count != ruler->rl_count) continue;
    int same = 1;
    for (int k = 0; k < r->rl_count && same; ++k)
      same = r->rl_stops[k].rs_kind == ruler->rl_stops[k].rs_kind && r->rl_stops[k].rs_pos == ruler->rl_stops[k].rs_pos;
    if (same) return i;
  }
  return 0;
}

int wpRulerNextTab(int x, int limit, int n, int mask, int* kind) {
  *kind = 0;
  const WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || n <= 0 || n >= doc->dc_rulerCount || !doc->dc_rulers[n]) return 0;
  const WpRulerStop* s = doc->dc_rulers[n]->rl_stops;
  for (; s->rs_pos && s->rs_pos <= x; ++s) {}
  for (; s->rs_pos; ++s) {
    if (!(s->rs_kind & mask)) continue;
    if (s->rs_pos > limit) return 0;
    *kind = s->rs_kind;
    return s->rs_pos;
  }
  return 0;
}

// ---- ruler names -------------------------------------------------------------------

int wpRulerNameAdd(const WpRulerName* name, WpDocRec* doc) {
  int slot = 0;
  for (int i = 1; i < doc->dc_rulerNameCount && !slot; ++i)
    if (!doc->dc_rulerNames[i]) slot = i;
  if (!slot && !wpTableRoom(doc->dc_rulerNames, doc->dc_rulerNameCap, doc->dc_rulerNameCount, WP_RNAME_STEP))
    return 0;
  WpRulerName* copy = static_cast<WpRulerName*>(wpAlloc(sizeof(WpRulerName)));
  if (!copy) return 0;
  *copy = *name;
  copy->rn_name[sizeof copy->rn_name - 1] = '\0';
  if (!slot) slot = doc->dc_rulerNameCount++;
  doc->dc_rulerNames[slot] = copy;
  return slot;
}

int wpRulerNameFindFmt(int fmt, const WpDocRec* doc, int start) {
  for (int i = start + 1; i < doc->dc_rulerNameCount; ++i)
    if (doc->dc_rulerNames[i] && doc->dc_rulerNames[i]->rn_fmt == fmt) return i;
  return 0;
}

// ---- sections ------------------------------------------------------------------------

WpSectRec* wpSectGet(const WpDocRec* doc, int n) {
  if (!doc || n <= 0 || n >= doc->dc_sectCount) return nullptr;
  return doc->dc_sects[n];
}

void wpPageFmtFreeTexts(WpPageFmt* fmt) {
  char** t = wpPageFmtTexts(fmt);
  for (int i = 0; i < WP_PAGEFMT_TEXTS; ++i) {
    std::free(t[i]);
    t[i] = nullptr;
  }
}

void wpSectDrop(int n, WpDocRec* doc) {
  WpSectRec* s = wpSectGet(doc, n);
  if (!s) return;
  wpPageFmtFreeTexts(s);
  std::free(s);
  doc->dc_sects[n] = nullptr;
}

int wpPageFmtAdd(const WpPageFmt* fmt, WpDocRec* doc) {
  int slot = 0;
  for (int i = 1; i < doc->dc_sectCount && !slot; ++i)
    if (!doc->dc_sects[i]) slot = i;
  if (!slot && !wpTableRoom(doc->dc_sects, doc->dc_sectCap, doc->dc_sectCount, WP_SECT_STEP)) return 0;
  WpPageFmt* copy = static_cast<WpPageFmt*>(wpAlloc(sizeof(WpPageFmt)));
  if (!copy) return 0;
  *copy = *fmt;
  char** to = wpPageFmtTexts(copy);
  for (int i = 0; i < WP_PAGEFMT_TEXTS; ++i) {
    if (!to[i]) continue;
    to[i] = wpStrDup(to[i]);
    if (!to[i]) {
      for (int k = i + 1; k < WP_PAGEFMT_TEXTS; ++k) to[k] = nullptr;  // still the caller's
      wpPageFmtFreeTexts(copy);
      std::free(copy);
      return 0;
    }
  }
  if (!slot) slot = doc->dc_sectCount++;
  doc->dc_sects[slot] = copy;
  return slot;
}

// ---- side lists ------------------------------------------------------------------------

int wpSideListAdd(WpLineNode* list, WpDocRec* doc) {
  if (!wpTableRoom(doc->dc_sides, doc->dc_sideCap, doc->dc_sideCount, WP_SIDE_STEP)) return 0;
  doc->dc_sides[doc->dc_sideCount] = list;
  return doc->dc_sideCount++;
}
