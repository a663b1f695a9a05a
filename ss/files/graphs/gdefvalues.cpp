// The values a graph definition's option sheet takes while it is read: the
// read callbacks of a definition and of the quick definition, the values they
// hold for their options until the options are freed, the template's series
// attributes that a new definition's series take, and the quick definition's
// block turned into range texts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "graph/data.h"
#include "lang/functions/fn_text.h"
#include "ss/files/graphs/gdefshared.h"
#include "ss/files/graphs/graphdef.h"
#include "widgets/opsheet.h"

namespace {

enum : int {
  VAL_MSG_NO_MEMORY = 2125, MSG_QUICK_WHAT = 1122,
  QUICK_BYTES = 20, TEXTS_MAX = 256, TEXT_BYTES_MAX = 255,
  TEMPLATE_MAX = 1 << 20,  // bytes of a template read for its attributes
  ATTRS_MAX = 4096,        // attribute values kept from it
};
// Read flags: the value is the callback's own; reading failed; one more occurrence.
constexpr int HELD = OIF_CALLER | OIF_CALLERVAL, FAILED = OIF_FAIL, ONE_MORE = OIF_ADDONE;

// Gives an option n bytes as a value of its own (replacing one it held).
bool hold(OpItem* it, const void* bytes, int n) {
  void* p = memAllocZero(static_cast<size_t>(n > 0 ? n : 1));
  if (!p) return false;
  if (n > 0) std::memcpy(p, bytes, static_cast<size_t>(n));
  const OpDesc* d = it->oi_desc;
  const bool owned = d->od_kind == OPK_STRING || d->od_kind == OPK_DOUBLE || opIsList(d);
  if ((it->oi_flags & OIF_CALLER) || owned) memFreeRaw(&it->oi_value.p);
  it->oi_value.p = p;
  it->oi_flags |= HELD;
  return true;
}

// One value of the template's attribute groups (5100 and 5110).
struct TemplateValue {
  int group, occurrence, id;
  std::vector<uint8_t> bytes;
};

struct ReadState {
  int isNew = 0;
  char stem[FILE_PATH_MAX] = "";
  bool named = false;
  std::vector<TemplateValue> attrs;
} rs;

// The template's values of groups 5100 and 5110, occurrence by occurrence,
// read from its start; the file is left where it was.
void loadAttributes(FileRec* tpl) {
  rs.attrs.clear();
  if (!tpl) return;
  const long from = fileTell(tpl);
  if (from < 0 || !fileSeek(0, tpl)) return;
  std::vector<uint8_t> b;
  uint8_t chunk[1024];
  while (b.size() < TEMPLATE_MAX) {
    // A short read at the end still counts its bytes.
    fileRead(sizeof chunk, chunk, tpl);
    const int32_t got = fileCount;
    if (got <= 0) break;
    b.insert(b.end(), chunk, chunk + std::min<int32_t>(got, sizeof chunk));
    if (got < static_cast<int32_t>(sizeof chunk)) break;
  }
  fileSeek(from, tpl);
  gdefTemplateAttributes(b.data(), b.size());
}

// The start item of the group occurrence an item lies in (nested occurrences
// before it skipped whole), or null at the top level.
const OpItem* enclosingStart(const OpItem* it) {
  for (const OpItem* p = it->oi_prev; p; p = p->oi_prev) {
    if (p->oi_flags & OIF_END) {
      p = p->oi_partner;
      if (!p) return nullptr;
      continue;
    }
    if (p->oi_flags & OIF_START) return p;
  }
  return nullptr;
}

// A new series or text line takes the value of the same element in the same
// occurrence of the template's attribute group (5100 for 5400 and 5600, 5110
// for 5410); its ranges and line (elements 1, 10, 11) are its own. The read
// flags: 5 when a value was taken, 64 when memory ran out, else 0.
int fromTemplate(OpItem* it) {
  if (opIsGroup(it) || it->oi_desc->od_kind == OPK_NONE || opIsList(it->oi_desc)) return 0;
  const OpItem* st = enclosingStart(it);
  if (!st) return 0;
  const int g = st->oi_desc->od_id;
  const int from = g == 5410 ? 5110 : g == 5400 || g == 5600 ? 5100 : 0;
  const int element = it->oi_desc->od_id % 20;
  if (!from || element == 1 || element == 10 || element == 11) return 0;
  for (const TemplateValue& v : rs.attrs) {
    if (v.group != from || v.occurrence != st->oi_occurrence || v.id % 20 != element) continue;
    const uint8_t* b = v.bytes.data();
    const int n = static_cast<int>(v.bytes.size());
    const int kind = it->oi_desc->od_kind;
    bool ok = true;
    if (kind == OPK_STRING) {
      char text[TEXT_BYTES_MAX + 1];
      const int k = std::min(n, int(TEXT_BYTES_MAX));
      if (k > 0) std::memcpy(text, b, static_cast<size_t>(k));
      text[k] = 0;
      ok = gdefSetText(it, text);
    } else if (opIsChoiceKind(kind) || kind == OPK_SHORT || kind == OPK_USHORT) {
      if (n < 2) return 0;
      ok = gdefSetNumber(it, memGetShort(b));
    } else {
      const int size = opKindElemSize(it->oi_desc);
      if (n < size) return 0;
      ok = hold(it, b, size);
      if (ok) {
        it->oi_size = it->oi_capacity = static_cast<uint8_t>(size);
        it->oi_count = 1;
      }
    }
    return ok ? HELD : FAILED;
  }
  return 0;
}

// The chart type a quick definition's sheet offers: whether option 300 has it.
bool offers(const OpItem* it, int code) {
  const OpDesc* d = it->oi_desc;
  for (int k = 0; d->od_choices && k < d->od_choiceCount; ++k)
    if ((d->od_choices[k].oc_value & OPC_VALUE) == code) return true;
  return false;
}

// The quick definition as range texts, and where its filling stands.
struct QuickState {
  int type = 0, series = 0, next = 0;
  bool filling = false, cornerDone = false;
  char corner[RANGE_TEXT + 1] = "", names[RANGE_TEXT + 1] = "", cats[RANGE_TEXT + 1] = "";
  char first[RANGE_TEXT + 1] = "";
  char (*texts)[RANGE_TEXT + 1] = nullptr;
  int textCount = 0;
} qs;

// The reference text of a 0-based range ("" for none).
void rangeTextOf(const GrafRange& r, char* out) {
  out[0] = 0;
  if (r.kind == 0 || r.rowLast < r.rowFirst || r.colLast < r.colFirst) return;
  calcRefWords[0] = static_cast<int16_t>(r.rowFirst + 1);
  calcRefWords[1] = static_cast<int16_t>(r.rowLast + 1);
  calcRefWords[2] = static_cast<int16_t>(r.colFirst + 1);
  calcRefWords[3] = static_cast<int16_t>(r.colLast + 1);
  char text[96];
  calcRangeText(text);
  std::snprintf(out, RANGE_TEXT + 1, "%.20s", text);
}

void quickUnreadable() {
  char what[96];
  msgGetText(MSG_QUICK_WHAT, what, sizeof what);
  grafMessage(MSG_QUICK_UNREADABLE, what);
}

}  // namespace

int gdefSetNumber(OpItem* it, int value) {
  uint8_t b[2];
  memPutShort(b, value);
  if (!hold(it, b, 2)) {
    grafMessage(VAL_MSG_NO_MEMORY, nullptr);
    return 0;
  }
  // A choice holds the codes it chooses; a number its one value.
  if (opIsChoiceKind(it->oi_desc->od_kind)) {
    it->oi_size = 1;
    it->oi_capacity = 2;
  } else {
    it->oi_size = it->oi_capacity = 2;
    it->oi_count = 1;
  }
  return 1;
}

int gdefSetText(OpItem* it, const char* text) {
  const int n = static_cast<int>(strnlen(text, TEXT_BYTES_MAX - 1)) + 1;
  char copy[TEXT_BYTES_MAX];
  std::memcpy(copy, text, static_cast<size_t>(n - 1));
  copy[n - 1] = 0;
  if (!hold(it, copy, n)) return 0;
  it->oi_size = it->oi_capacity = static_cast<uint8_t>(n);
  return 1;
}

int gdefHeldValue(OpItem* it, int event) {
  if (!it || !(it->oi_flags & OIF_CALLER)) return event == OPR_GROW ? 2 : 0;
  if (event == OPR_FREE) {
    memFreeRaw(&it->oi_value.p);
    return 0;
  }
  if (event == OPR_GROW) {
    // The value's block at its new capacity, what it held kept.
    void* p = memAllocZero(it->oi_capacity ? it->oi_capacity : 1);
    if (!p) return 2;
    if (it->oi_value.p) std::memcpy(p, it->oi_value.p, std::min(it->oi_size, it->oi_capacity));
    memFreeRaw(&it->oi_value.p);
    it->oi_value.p = p;
    return 0;
  }
  return 0;
}

void gdefTemplateAttributes(const uint8_t* data, size_t size) {
  rs.attrs.clear();
  size_t at = 4;  // past the family record
  int depth = 0, group = 0, occurrence = 0;
  auto word = [&](int* v) {
    if (at + 2 > size) return false;
    *v = memGetUShort(data + at);
    at += 2;
    return true;
  };
  for (int id; word(&id);) {
    if (id == 0xFFFF) {
      if (depth > 0 && --depth == 0) group = 0;
      continue;
    }
    int v;
    if (!word(&v)) break;
    if (id >= OP_GROUP_ID) {
      if (++depth == 1) {
        group = id;
        occurrence = v;
      }
      continue;
    }
    const size_t n = std::min(static_cast<size_t>(v), size - at);
    if (depth == 1 && (group == 5100 || group == 5110) && rs.attrs.size() < ATTRS_MAX)
      rs.attrs.push_back({group, occurrence, id, std::vector<uint8_t>(data + at, data + at + n)});
    at += n;
  }
}

void gdefReadBegin(int isNew, const char* stem, FileRec* tpl) {
  rs.isNew = isNew;
  rs.named = stem != nullptr;
  std::snprintf(rs.stem, sizeof rs.stem, "%s", stem ? stem : "");
  rs.attrs.clear();
  if (isNew) loadAttributes(tpl);
}

void gdefReadEnd() {
  rs.attrs.clear();
  rs.attrs.shrink_to_fit();
  memFree(&qs.texts);
  qs.textCount = 0;
}

int gdefReadCallback(OpItem* it, int event) {
  if (event != OPR_INIT) return gdefHeldValue(it, event);
  if (!it || opIsGroup(it)) return 0;
  const OpDesc* d = it->oi_desc;
  const int id = d->od_id;
  if (gdefOptionFamily(id) == 1000 && (opIsChoiceKind(d->od_kind) || d->od_kind == OPK_SHORT))
    return gdefSetNumber(it, rs.isNew && id == 1003 ? 1 : 0) ? HELD : FAILED;
  if (id == 202 && d->od_kind == OPK_STRING && rs.named) return gdefSetText(it, rs.stem) ? HELD : FAILED;
  return rs.isNew ? fromTemplate(it) : 0;
}

int gdefQuickPrepare(FileRec* quick, int family) {
  uint8_t b[QUICK_BYTES];
  if (!fileRead(QUICK_BYTES, b, quick) || fileCount != QUICK_BYTES) {
    quickUnreadable();
    return 0;
  }
  GrafRange block{memGetShort(b), nullptr, memGetShort(b + 8), memGetShort(b + 10), memGetShort(b + 12),
                  memGetShort(b + 14)};
  const int type = memGetShort(b + 16), mode = memGetShort(b + 18);
  if (block.colFirst < 0 || block.rowFirst < 0 || block.colLast < block.colFirst || block.rowLast < block.rowFirst ||
      type < 0 || type > 22) {
    quickUnreadable();
    return 0;
  }
  if (block.kind == 0) block.kind = 3;
  // The headers as the quick graph finds them.
  GrafRange body = block, corner{}, names{}, cats{};
  if (family != GDEF_FAM_TEXT) {
    GraphRec* g = nullptr;
    if (!grafRecNew(&g, type)) return 0;
    g->dataBlock = block;
    g->seriesMode = static_cast<uint8_t>(mode);
    if (grafQuickSeries(g)) {
      body = g->dataBody;
      names = g->seriesNames;
      cats = g->categories;
      if (g->titleTop.text.kind && g->dataBody.rowFirst > block.rowFirst && g->dataBody.colFirst > block.colFirst)
        corner = GrafRange{3, nullptr, block.colFirst, block.rowFirst, block.colFirst, block.rowFirst};
    }
    grafRecFree(&g);
  }
  memFree(&qs.texts);
  qs = QuickState{};
  qs.type = type;
  rangeTextOf(corner, qs.corner);
  rangeTextOf(names, qs.names);
  rangeTextOf(cats, qs.cats);
  char bodyText[RANGE_TEXT + 1];
  rangeTextOf(body, bodyText);
  // Series along rows (2) or columns (3), or the whole block (0), and the
  // range texts a series takes.
  int direction = mode, per;
  if (gdefTypeFamily(type) == family) {
    per = gdefRangesPerSeries(type);
  } else {
    if (gdefTypeFamily(type) == GDEF_FAM_ELEVATION) direction = 2;
    per = family == GDEF_FAM_HILO ? 3 : family == GDEF_FAM_SCIENCE ? 2 : 1;
  }
  if (family == GDEF_FAM_ELEVATION) direction = 0;
  if (direction != 0 && direction != 2 && direction != 3) direction = 3;
  qs.texts = static_cast<char(*)[RANGE_TEXT + 1]>(memAllocZero(sizeof(char[RANGE_TEXT + 1]) * TEXTS_MAX));
  if (!qs.texts) {
    grafMessage(VAL_MSG_NO_MEMORY, nullptr);
    return 0;
  }
  if (!gdefSplitBlock(bodyText, direction, per, qs.texts, TEXTS_MAX, &qs.series)) {
    quickUnreadable();
    return 0;
  }
  qs.textCount = direction == 0 ? 1 : qs.series * per;
  std::snprintf(qs.first, sizeof qs.first, "%s", qs.series ? qs.texts[0] : bodyText);
  return 1;
}

int gdefQuickReadCallback(OpItem* it, int event) {
  if (event != OPR_INIT) return gdefHeldValue(it, event);
  if (!it) return 0;
  const OpDesc* d = it->oi_desc;
  const int id = d->od_id;
  if (opIsGroup(it)) {
    if (id != 5400 && id != 5410 && id != 5600) return 0;
    if (it->oi_flags & OIF_START) {
      // The first occurrence starts the series' range texts again.
      if (it->oi_occurrence <= 1) {
        qs.next = 0;
        qs.filling = true;
      }
      return 0;
    }
    // At an occurrence's end: one more while series are left.
    const OpItem* after = it->oi_next;
    const bool more = after && (after->oi_flags & OIF_START) && after->oi_desc == d->od_partner;
    if (qs.filling && it->oi_occurrence < qs.series) return more ? 0 : ONE_MORE;
    qs.filling = false;
    return 0;
  }
  const int family = gdefOptionFamily(id), element = id % 20;
  const bool text = d->od_kind == OPK_STRING;
  auto setText = [&](const char* t) { return gdefSetText(it, t) ? HELD : FAILED; };
  if (id == 202 && text) return setText(rs.stem);
  if (id == 300 && opIsChoiceKind(d->od_kind)) {
    // A type of another family leaves the template's.
    if (!offers(it, qs.type)) return 0;
    gdefCurrentType = qs.type;
    return gdefSetNumber(it, qs.type) ? HELD : FAILED;
  }
  if (id == 501 && text) return setText(qs.first);
  if (family == 1000 && (opIsChoiceKind(d->od_kind) || d->od_kind == OPK_SHORT))
    return gdefSetNumber(it, id == 1003 || id == 1026 || id == 1033 ? 1 : 0) ? HELD : FAILED;
  if (text && element == 1) {
    if (family == 2600 && qs.cats[0]) return setText(qs.cats);
    if (family == 3400 && qs.names[0]) return setText(qs.names);
    if (family == 3300 && qs.corner[0] && !qs.cornerDone) {
      qs.cornerDone = true;
      return setText(qs.corner);
    }
  }
  if (text && (family == 400 || family == 600) && (element == 1 || element == 10 || element == 11)) {
    if (qs.filling && qs.next < qs.textCount) return setText(qs.texts[qs.next++]);
    return 0;
  }
  return fromTemplate(it);
}

int gdefSheetType(OpSheet** var) {
  OpSheet** saved = opCurSheet;
  opSheetReset(var);
  OpItem* it = opItemFind(300, 0);
  if (it && opIsChoiceKind(it->oi_desc->od_kind) && it->oi_choices)
    for (int k = 0; k < it->oi_desc->od_choiceCount; ++k)
      if (it->oi_choices[k].oc_value & OPC_SELECTED) gdefCurrentType = it->oi_choices[k].oc_value & OPC_VALUE;
  opCurSheet = saved;
  return gdefCurrentType;
}
