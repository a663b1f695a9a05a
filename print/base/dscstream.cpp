// The writing side of the compiled printer description stream: value sizes
// by form letter, the item lists with their groups, and the writer that the
// description compiler and the resource tool share. Every size is bounded by
// the bytes there are; a value a reader would refuse is never written.
#include "print/base/dscstream.h"

#include <algorithm>

#include "core/bytes.h"

// Group ranges and the markers they are written at.
const DscGroupRange dscGroupRanges[DSC_GROUPS] = {
    {DSC_MARK_BINS, 500, 502},    // one paper bin
    {DSC_MARK_PAPERS, 550, 555},  // one paper size
    {DSC_MARK_FONTS, 201, 292},   // one font, closed by 5299
    {DSC_MARK_WIDTHS, 301, 302},  // one width table
    {DSC_MARK_XLATS, 401, 402},   // one translation table
};

int dscGroupOf(int id) {
  for (int g = 0; g < DSC_GROUPS; ++g)
    if (id >= dscGroupRanges[g].gr_from && id <= dscGroupRanges[g].gr_to) return g;
  return -1;
}

int dscGroupOfMarker(int id) {
  for (int g = 0; g < DSC_GROUPS; ++g)
    if (id == dscGroupRanges[g].gr_marker) return g;
  return -1;
}

namespace {

// Size of one value of a letter at p (avail bytes), or -1.
long dscOneSize(const uint8_t* p, size_t avail, char letter) {
  auto word = [&](size_t at) -> long { return at + 2 <= avail ? memGetUShort(p + at) : -1; };
  auto texts = [&](size_t at, long n) -> long {  // n counted texts from at
    size_t pos = at;
    for (long i = 0; i < n; ++i) {
      long len = word(pos);
      if (len < 0 || pos + 2 + static_cast<size_t>(len) > avail) return -1;
      pos += 2 + static_cast<size_t>(len);
    }
    return static_cast<long>(pos);
  };
  long size = -1;
  switch (letter) {
    case 'i': size = 2; break;
    case 'd': size = 8; break;
    case 's': case 'f': size = texts(0, 1); break;
    case 'r': { long k = word(0); size = k < 0 ? -1 : k == 3 ? 4 : 2; break; }
    case 'b': { long k = word(0); size = k < 0 ? -1 : k < 8 ? 4 : 2; break; }
    case 'v': size = word(0) < 0 ? -1 : texts(2, 1); break;
    case 'c': case 'm': { long n = word(0); size = n < 0 ? -1 : 2 + 2 * n; break; }
    case 'l': {
      long k = word(0);
      if (k < 0) break;
      if (k != 1) { size = 8; break; }
      long n = word(2);
      size = n < 0 ? -1 : 4 + 2 * n;
      break;
    }
    case 't': size = 512; break;
    case 'g': size = texts(0, 256); break;
    case '+': { long n = word(0); size = n < 0 ? -1 : texts(2, n); break; }
    default: break;
  }
  return size >= 0 && static_cast<size_t>(size) <= avail ? size : -1;
}

// The largest counted text within one value of a letter (the value is known
// to be whole); for 'v' the text after the choice word.
long dscLongestText(const uint8_t* p, char letter) {
  long longest = 0;
  auto run = [&](size_t at, long n) {
    for (long i = 0; i < n; ++i) {
      long len = memGetUShort(p + at);
      longest = std::max(longest, len);
      at += 2 + static_cast<size_t>(len);
    }
  };
  switch (letter) {
    case 's': case 'f': run(0, 1); break;
    case 'v': run(2, 1); break;
    case 'g': run(0, 256); break;
    case '+': run(2, memGetUShort(p)); break;
    default: break;
  }
  return longest;
}

}  // namespace

long dscFormSize(const uint8_t* p, size_t avail, char letter, int count) {
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    long n = dscOneSize(p + at, avail - at, letter);
    if (n < 0) return -1;
    at += static_cast<size_t>(n);
  }
  return static_cast<long>(at);
}

int dscValueCheck(int id, char letter, int count, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> v;
  const std::vector<uint8_t>* whole = &value;
  if (id == DSC_ID_TEXT_LIST) {  // held without its count: count the texts to check them
    v.assign(2, 0);
    long n = 0;
    for (size_t at = 0; at + 2 <= value.size(); ++n) at += 2 + memGetUShort(value.data() + at);
    memPutShort(v.data(), static_cast<int>(n));
    v.insert(v.end(), value.begin(), value.end());
    whole = &v;
  }
  const uint8_t* p = whole->data();
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    long n = dscOneSize(p + at, whole->size() - at, letter);
    if (n < 0) return 3;
    if (dscLongestText(p + at, letter) > (id == DSC_ID_DRIVER && letter == 'v' ? DSC_DRIVER_MAX : DSC_TEXT_MAX))
      return id == DSC_ID_DRIVER ? 2 : 1;
    at += static_cast<size_t>(n);
  }
  return at == whole->size() ? 0 : 3;
}

const DscForm* dscFormFind(const std::vector<DscForm>& forms, int id) {
  if (forms.empty()) return nullptr;
  auto it = std::lower_bound(forms.begin(), forms.end(), id,
                             [](const DscForm& f, int key) { return f.df_id < key; });
  return it != forms.end() && it->df_id == id ? &*it : &forms.front();
}

DscSlot* dscSlotFind(DscSlots& slots, int id) {
  for (DscSlot& s : slots)
    if (s.ds_id == id) return &s;
  return nullptr;
}

DscSlots dscSlotsFromOrder(const std::vector<uint16_t>& order) {
  DscSlots slots;
  for (uint16_t id : order) slots.push_back(DscSlot{id, false, {}});
  return slots;
}

void dscCutGroup(DscLists& lists, int group) {
  const DscGroupRange& r = dscGroupRanges[group];
  size_t at = 0;
  while (at < lists.main.size() && lists.main[at].ds_id != r.gr_from) ++at;
  if (at == lists.main.size()) return;
  DscSlots occurrence;
  bool any = false;
  for (; at < lists.main.size() && lists.main[at].ds_id >= r.gr_from && lists.main[at].ds_id <= r.gr_to; ++at) {
    DscSlot& s = lists.main[at];
    any = any || s.ds_set;
    occurrence.push_back(DscSlot{s.ds_id, s.ds_set, std::move(s.ds_value)});
    s.ds_set = false;
    s.ds_value.clear();
  }
  if (!occurrence.empty() && any) lists.groups[group].push_back(std::move(occurrence));
}

namespace {

void dscPut16(std::vector<uint8_t>& out, int v) {
  uint8_t b[2];
  memPutShort(b, v);
  out.insert(out.end(), b, b + 2);
}

// Writes one slot; the id of a refused value, else 0.
int dscWriteSlot(const DscSlot& s, const std::vector<DscForm>& forms, std::vector<uint8_t>& out) {
  if (!s.ds_set) return 0;
  const DscForm* f = dscFormFind(forms, s.ds_id);
  if (!f || f->df_id != s.ds_id || dscValueCheck(s.ds_id, f->df_letter, f->df_count, s.ds_value)) return s.ds_id;
  dscPut16(out, s.ds_id);
  if (s.ds_id == DSC_ID_TEXT_LIST) {
    int n = 0;
    for (size_t at = 0; at + 2 <= s.ds_value.size(); ++n) at += 2 + memGetUShort(s.ds_value.data() + at);
    dscPut16(out, n);
  }
  out.insert(out.end(), s.ds_value.begin(), s.ds_value.end());
  return 0;
}

}  // namespace

int dscStreamBytes(const DscLists& lists, const std::vector<DscForm>& forms, uint8_t format,
                   std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes{format};
  for (const DscSlot& s : lists.main) {
    int g = dscGroupOfMarker(s.ds_id);
    if (g < 0) {
      if (int bad = dscWriteSlot(s, forms, bytes)) return out.clear(), bad;
      continue;
    }
    for (const DscSlots& occurrence : lists.groups[g]) {
      for (const DscSlot& o : occurrence)
        if (int bad = dscWriteSlot(o, forms, bytes)) return out.clear(), bad;
      if (g == DSC_G_FONTS) dscPut16(bytes, DSC_ID_FONT_END);
    }
  }
  dscPut16(bytes, DSC_ID_END);
  out = std::move(bytes);
  return 0;
}
