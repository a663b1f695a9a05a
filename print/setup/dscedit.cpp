// The printer description editor. Command strings are shown and typed in code
// notation; the parser bounds what it writes by the buffer it is given and
// refuses anything it cannot read whole, so a mistyped command never becomes
// part of a description. The editor's sheet (printer.def) is filled from the
// description's item lists through the fill table and checked through the
// check table; a value too long for the sheet is marked, so that it is never
// written back cut short.
#include "print/setup/dscedit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"
#include "core/reslib.h"
#include "platform/scr.h"
#include "print/setup/dsccomp.h"
#include "print/base/dscread.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/startup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opsheet.h"

namespace {

bool dscIsBlank(char c) { return c == ' ' || c == '\t'; }

int dscDigit(char c, int base) {
  int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
  return v < base ? v : -1;
}

}  // namespace

uint8_t* dscParseCodes(const char** pos, uint8_t* buf, int size, int* len) {
  const char* p = *pos;
  int n = 0;
  auto put = [&](int byte) {
    if (n >= size) return false;
    buf[n++] = static_cast<uint8_t>(byte);
    return true;
  };
  bool ok = true;
  while (ok) {
    while (dscIsBlank(*p)) ++p;
    if (!*p || *p == ',') break;
    if (*p == '"') {
      ++p;
      while (*p && *p != '"' && ok) ok = put(static_cast<uint8_t>(*p++));
      if (*p == '"') ++p;
      continue;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && dscDigit(p[2], 16) >= 0) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
    }
    if (dscDigit(*p, base) < 0) {
      ok = false;
      break;
    }
    unsigned value = 0;
    while (dscDigit(*p, base) >= 0) value = (value * static_cast<unsigned>(base) + static_cast<unsigned>(dscDigit(*p++, base))) & 0xFFFF;
    if (*p && !dscIsBlank(*p)) {  // a number must be followed by a blank or the end
      ok = false;
      break;
    }
    ok = put(static_cast<int>(value & 0xFF));
  }
  *pos = p;
  *len = ok ? n : 0;
  return ok ? buf : nullptr;
}

std::string dscShowCodes(const uint8_t* bytes, int n) {
  std::string out;
  for (int i = 0; i < n;) {
    if (!out.empty()) out += ' ';
    const uint8_t c = bytes[i];
    if (c >= 32 && c <= 126 && c != '"' && c != '\\') {
      out += '"';
      while (i < n && bytes[i] >= 32 && bytes[i] <= 126 && bytes[i] != '"' && bytes[i] != '\\') out += static_cast<char>(bytes[i++]);
      out += '"';
    } else {
      out += std::to_string(c);
      ++i;
    }
  }
  return out;
}

std::string dscShowCodesN(const uint8_t* value, size_t size, size_t* at, int n) {
  std::string out;
  for (int i = 0; i < n && *at + 2 <= size; ++i) {
    size_t len = memGetUShort(value + *at);
    if (*at + 2 + len > size) break;
    if (i) out += ", ";
    out += dscShowCodes(value + *at + 2, static_cast<int>(len));
    *at += 2 + len;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The editor's sheet: tables, fill, checks, keys and the help lines.

namespace {

enum : int { KEY_F7 = 321, KEY_F8 = 322, KEY_F9 = 323, KEY_F10 = 324, ASK_YES = 1, TEXT_ROOM = 254 };

// A table item of the resource file: rows of `width` 16-bit words.
struct DscTable {
  std::vector<uint8_t> bytes;
  int width = 0;
  int rows() const { return width ? static_cast<int>(bytes.size()) / (2 * width) : 0; }
};
DscTable dscFill, dscCheck, dscGroups, dscCompileTable;

struct DscFillState {
  bool started = false;  // the first call of a sheet has set the cursors
  bool stopped = false;  // fill kind 7 was met: later items keep their defaults
  bool running = false;  // the sheet runs: new items keep their defaults
  size_t cursor[DSC_GROUPS] = {};
  int element[4] = {};   // the current word of a font's four attribute lists
};
DscFillState dscFillState;

bool dscTableLoad(ResFile* rf, int item, int width, DscTable& out) {
  void* block = nullptr;
  int n = resGet(&block, rf, item);
  bool ok = block && n > 0;
  if (ok) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    out.bytes.assign(p, p + static_cast<size_t>(n) * 2 * width);
    out.width = width;
  }
  memFreeRaw(&block);
  return ok;
}

int dscWord(const DscTable& t, int row, int col) { return memGetUShort(t.bytes.data() + (row * t.width + col) * 2); }

// The compiled item's slot in the current occurrence of its group, or in the
// main list; null when it has no value.
const DscSlot* dscFillSlot(int id) {
  const int g = dscGroupOf(id);
  DscSlots* slots = &dscLists.main;
  if (g >= 0) {
    if (dscFillState.cursor[g] >= dscLists.groups[g].size()) return nullptr;
    slots = &dscLists.groups[g][dscFillState.cursor[g]];
  }
  const DscSlot* s = dscSlotFind(*slots, id);
  return s && s->ds_set ? s : nullptr;
}

int dscValueWord(const std::vector<uint8_t>& v, size_t k, int* out) {
  if (2 * k + 2 > v.size()) return 0;
  *out = memGetUShort(v.data() + 2 * k);
  return 1;
}

// The p-th counted text of a value: its offset and length, or 0.
int dscCounted(const std::vector<uint8_t>& v, int p, size_t* at, size_t* len) {
  size_t o = 0;
  for (int i = 0;; ++i) {
    if (o + 2 > v.size()) return 0;
    const size_t n = memGetUShort(v.data() + o);
    if (o + 2 + n > v.size()) return 0;
    if (i == p) {
      *at = o + 2;
      *len = n;
      return 1;
    }
    o += 2 + n;
  }
}

// Marks an item whose value did not fit the sheet's 254 characters: the
// compiler refuses to write it back unless the user typed it anew.
void dscMarkCut(OpItem* it) {
  if (!it->oi_aux) it->oi_aux = memAllocZero(1);
}

int dscSetText(OpItem* it, const std::string& text) {
  if (it->oi_desc->od_kind != OPK_STRING) return 0;
  size_t n = text.size();
  if (n > TEXT_ROOM) {
    n = TEXT_ROOM;
    dscMarkCut(it);
  }
  auto* block = static_cast<char*>(memAllocZero(n + 1));
  if (!block) return OIF_FAIL;
  std::memcpy(block, text.data(), n);
  memFreeRaw(&it->oi_value.p);
  it->oi_value.p = block;
  it->oi_size = it->oi_capacity = static_cast<uint8_t>(n + 1);
  it->oi_count = opIsList(it->oi_desc) ? 1 : 0;
  return OIF_CALLERVAL;
}

// Several texts of a list item, each ended by a zero byte.
int dscSetTexts(OpItem* it, const std::vector<std::string>& texts) {
  if (it->oi_desc->od_kind != OPK_STRING || !opIsList(it->oi_desc)) return texts.empty() ? 0 : dscSetText(it, texts[0]);
  std::string all;
  for (const std::string& t : texts) all += t + '\0';
  if (all.size() > TEXT_ROOM + 1) {
    dscMarkCut(it);
    all.resize(TEXT_ROOM);
    all += '\0';
  }
  auto* block = static_cast<char*>(memAllocZero(all.size()));
  if (!block) return OIF_FAIL;
  std::memcpy(block, all.data(), all.size());
  memFreeRaw(&it->oi_value.p);
  it->oi_value.p = block;
  it->oi_size = it->oi_capacity = static_cast<uint8_t>(all.size());
  int strings = 0;
  for (char c : all) strings += c == '\0';
  it->oi_count = static_cast<uint8_t>(strings);
  it->oi_index = 0;
  return OIF_CALLERVAL;
}

int dscSetNumber(OpItem* it, double x) {
  switch (it->oi_desc->od_kind) {
    case OPK_CHAR: it->oi_value.l = 0; it->oi_value.c = static_cast<uint8_t>(x); break;
    case OPK_SHORT: it->oi_value.l = 0; it->oi_value.s = static_cast<int16_t>(static_cast<int>(x)); break;
    case OPK_USHORT: it->oi_value.l = 0; it->oi_value.us = static_cast<uint16_t>(static_cast<int>(x)); break;
    case OPK_LONG: it->oi_value.l = static_cast<int32_t>(x); break;
    case OPK_DOUBLE: {
      void* p = memAllocZero(8);
      if (!p) return OIF_FAIL;
      memPutDouble(p, x);
      memFreeRaw(&it->oi_value.p);
      it->oi_value.p = p;
      break;
    }
    default: return 0;
  }
  return OIF_CALLERVAL;
}

// Words as the elements of a list item (as many as it holds).
int dscSetWords(OpItem* it, const std::vector<int>& words) {
  const OpDesc* d = it->oi_desc;
  if (!opIsList(d) || (d->od_kind != OPK_SHORT && d->od_kind != OPK_USHORT)) return 0;
  size_t n = words.size();
  if (d->od_max > 0 && n > static_cast<size_t>(d->od_max)) n = static_cast<size_t>(d->od_max);
  if (n > 127) n = 127;
  auto* block = static_cast<uint8_t*>(memAllocZero(n ? 2 * n : 1));
  if (!block) return OIF_FAIL;
  for (size_t i = 0; i < n; ++i) memPutShort(block + 2 * i, words[i]);
  memFreeRaw(&it->oi_value.p);
  it->oi_value.p = block;
  it->oi_size = it->oi_capacity = static_cast<uint8_t>(2 * n);
  it->oi_count = static_cast<uint8_t>(n);
  it->oi_index = 0;
  return OIF_CALLERVAL;
}

// The selected choices of a choice item, by value; read at once by the sheet.
// An empty list sets no choice only where none is a value (an attribute
// group without bits).
uint16_t dscChoiceValues[16];
int dscSetChoices(OpItem* it, const std::vector<int>& values, bool none = false) {
  if (!opIsChoiceKind(it->oi_desc->od_kind) || (values.empty() && !none)) return 0;
  size_t n = std::min(values.size(), sizeof dscChoiceValues / sizeof dscChoiceValues[0]);
  for (size_t i = 0; i < n; ++i) dscChoiceValues[i] = static_cast<uint16_t>(values[i] & OPC_VALUE);
  it->oi_value.p = dscChoiceValues;
  it->oi_size = static_cast<uint8_t>(n);
  return OIF_CALLERVAL;
}

std::vector<int> dscWordsFrom(const std::vector<uint8_t>& v, size_t first, size_t count) {
  std::vector<int> out;
  for (size_t k = first; k < first + count && 2 * k + 2 <= v.size(); ++k) out.push_back(memGetShort(v.data() + 2 * k));
  return out;
}

std::string dscNumbersText(const std::vector<int>& words) {
  std::string out;
  for (int w : words) {
    if (!out.empty()) out += ' ';
    out += std::to_string(static_cast<uint16_t>(w));
  }
  return out;
}

int dscFillGroupKind(int kind) {
  switch (kind) {
    case 0: return DSC_G_BINS;
    case 1: return DSC_G_PAPERS;
    case 2: return DSC_G_FONTS;
    case 4: return DSC_G_WIDTHS;
    case 5: return DSC_G_XLATS;
    default: return -1;
  }
}

int dscFillValue(OpItem* it, int id, int kind, int p) {
  if (kind == 6) {
    std::string name = dscName;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return dscSetText(it, name);
  }
  if (kind == 25) {
    // A pen row's three words: its word of items 72, 73 and 74.
    std::vector<int> words;
    bool any = false;
    for (int item = 72; item <= 74; ++item) {
      const DscSlot* s = dscFillSlot(item);
      int w = 0;
      if (s && dscValueWord(s->ds_value, static_cast<size_t>(p), &w)) any = true;
      words.push_back(w);
    }
    return any ? dscSetWords(it, words) : 0;
  }
  const DscSlot* slot = dscFillSlot(id);
  if (!slot) return 0;
  const std::vector<uint8_t>& v = slot->ds_value;
  size_t at = 0, len = 0;
  int w = 0;
  switch (kind) {
    case 8: return dscSetWords(it, dscWordsFrom(v, 250, 6));
    case 9:
      if (!dscCounted(v, 255, &at, &len)) return 0;
      return dscSetText(it, dscShowCodes(v.data() + at, static_cast<int>(len)));
    case 10: return dscSetChoices(it, {1});
    case 11:
    case 12:
      if (!dscCounted(v, p, &at, &len)) return 0;
      if (kind == 11) return dscSetText(it, dscShowCodes(v.data() + at, static_cast<int>(len)));
      return dscSetText(it, std::string(reinterpret_cast<const char*>(v.data() + at), len));
    case 13: return dscValueWord(v, static_cast<size_t>(p), &w) ? dscSetChoices(it, {w}) : 0;
    case 14: return dscValueWord(v, static_cast<size_t>(p), &w) ? dscSetNumber(it, w) : 0;
    case 15: {
      int first = 0, second = 0;
      if (!dscValueWord(v, 0, &first) || !dscValueWord(v, 1, &second)) return 0;
      const int low = second & 0xFF;
      return dscSetChoices(it, {first == 1 && low >= 1 && low <= 3 ? low : 4});
    }
    case 16: return dscValueWord(v, 1, &w) ? dscSetNumber(it, w) : 0;
    case 17: {
      // A list: its count, then the words (for item 204 after the rule word;
      // a rule other than 1 has the lowest size, the highest and the step).
      const size_t skip = id == 204 ? 1 : 0;
      int n = 0;
      if (id == 204 && dscValueWord(v, 0, &w) && w != 1) return dscSetText(it, dscNumbersText(dscWordsFrom(v, 1, 3)));
      if (!dscValueWord(v, skip, &n)) return 0;
      return dscSetText(it, dscNumbersText(dscWordsFrom(v, skip + 1, static_cast<size_t>(n))));
    }
    case 18: return dscSetWords(it, dscWordsFrom(v, 10 * static_cast<size_t>(p), 10));
    case 19: {
      std::vector<std::string> texts;
      for (int i = 0; i < 5 && dscCounted(v, 5 * p + i, &at, &len); ++i)
        texts.push_back(dscShowCodes(v.data() + at, static_cast<int>(len)));
      return dscSetTexts(it, texts);
    }
    case 20: {
      int n = 0;
      if (!dscValueWord(v, 0, &n)) return 0;
      return dscSetWords(it, dscWordsFrom(v, 1, static_cast<size_t>(n)));
    }
    case 21:
      if (v.size() < 8 * static_cast<size_t>(p) + 8) return 0;
      return dscSetNumber(it, memGetDouble(v.data() + 8 * p));
    case 22: {
      std::string all;
      for (int i = 0; dscCounted(v, i, &at, &len); ++i) {
        if (i) all += ", ";
        all.append(reinterpret_cast<const char*>(v.data() + at), len);
      }
      return dscSetText(it, all);
    }
    case 23: {
      // The current word of an attribute list: its four bits at shift p.
      const int list = (id - 252) / 10;
      int n = 0;
      if (list < 0 || list > 3 || !dscValueWord(v, 0, &n) || dscFillState.element[list] >= n ||
          !dscValueWord(v, 1 + static_cast<size_t>(dscFillState.element[list]), &w))
        return 0;
      std::vector<int> picked;
      for (int bit = 0; bit < 4; ++bit)
        if ((w >> p) & (1 << bit)) picked.push_back(bit + 1);
      return dscSetChoices(it, picked, true);
    }
    case 24: {
      if (!dscValueWord(v, static_cast<size_t>(p), &w)) return 0;
      std::vector<int> picked;
      for (int bit = 0; bit < 4; ++bit)
        if (w & (1 << bit)) picked.push_back(1 << bit);
      return dscSetChoices(it, picked);
    }
    default: return 0;
  }
}

}  // namespace

int dscSheetTablesLoad() {
  if (dscFill.width && dscCheck.width && dscGroups.width) return 1;
  const char* path = dscResPath ? dscResPath : superResPath;
  ResFile* rf = resOpen(path);
  if (!rf) {
    dscMsgText(DSC_MSG_NO_RESOURCE, path);
    return 0;
  }
  const bool ok = dscTableLoad(rf, DSC_RES_FILL, 4, dscFill) && dscTableLoad(rf, DSC_RES_CHECK, 2, dscCheck) &&
                  dscTableLoad(rf, DSC_RES_GROUPS, 3, dscGroups);
  resClose(rf);
  if (!ok) {
    dscFill = dscCheck = dscGroups = DscTable{};
    dscMsgText(DSC_MSG_BAD_RESOURCE, path);
    return 0;
  }
  return 1;
}

namespace {
const DscTable* dscTableOf(int table) {
  switch (table) {
    case DSC_RES_FILL: return &dscFill;
    case DSC_RES_CHECK: return &dscCheck;
    case DSC_RES_COMPILE: return &dscCompileTable;
    default: return nullptr;
  }
}
}  // namespace

const uint8_t* dscTableRow(int table, int option) {
  if (table == DSC_RES_COMPILE && !dscCompileTable.width) {
    const char* path = dscResPath ? dscResPath : superResPath;
    ResFile* rf = resOpen(path);
    if (!rf) {
      dscMsgText(DSC_MSG_NO_RESOURCE, path);
      return nullptr;
    }
    const bool ok = dscTableLoad(rf, DSC_RES_COMPILE, 3, dscCompileTable);
    resClose(rf);
    if (!ok) {
      dscMsgText(DSC_MSG_BAD_RESOURCE, path);
      return nullptr;
    }
  }
  const DscTable* t = dscTableOf(table);
  if (!t || !t->width) return nullptr;
  int lo = 0, hi = t->rows() - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int key = dscWord(*t, mid, 0);
    if (key == option) return t->bytes.data() + mid * t->width * 2;
    if (key < option) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

int dscGroupOfOption(int option) {
  for (int r = 0; r < dscGroups.rows(); ++r) {
    const int from = dscWord(dscGroups, r, 0), to = dscWord(dscGroups, r, 1), group = dscWord(dscGroups, r, 2);
    if (!group) break;
    if (option >= from && option <= to) return group;
  }
  return 0;
}

void dscFillReset() { dscFillState = DscFillState{}; }

int dscSheetFill(OpItem* it, int call) {
  if (call != OPR_INIT || !it || !it->oi_desc || dscFillState.running) return 0;
  if (!dscFillState.started) {
    if (!dscSheetTablesLoad()) return OIF_FAIL;
    dscFillState.started = true;
    for (size_t& c : dscFillState.cursor) c = 0;
  }
  if (dscFillState.stopped) return 0;
  const uint8_t* row = dscTableRow(DSC_RES_FILL, it->oi_desc->od_id);
  if (!row) return 0;
  const int id = memGetUShort(row + 2), kind = memGetUShort(row + 4), p = memGetUShort(row + 6);
  if (kind == 7) {
    dscFillState.stopped = true;
    return 0;
  }
  if (opIsGroup(it)) {
    if (kind == 3) {
      // An attribute list of a font: one occurrence a word of the list.
      const int list = (id - 252) / 10;
      if (list < 0 || list > 3 || !(it->oi_flags & OIF_END)) return 0;
      const DscSlot* s = dscFillSlot(id);
      int n = 0;
      if (!s || !dscValueWord(s->ds_value, 0, &n)) return 0;
      return ++dscFillState.element[list] < n ? OIF_ADDONE : 0;
    }
    // At the end of an occurrence the group's cursor moves on; another
    // occurrence follows while the list has one; a font's attribute lists
    // start again from their first word.
    if (kind == 2)
      for (int& e : dscFillState.element) e = 0;
    const int g = dscFillGroupKind(kind);
    if (g < 0 || !(it->oi_flags & OIF_END)) return 0;
    size_t& c = dscFillState.cursor[g];
    if (c < dscLists.groups[g].size()) ++c;
    return c < dscLists.groups[g].size() ? OIF_ADDONE : 0;
  }
  return dscFillValue(it, id, kind, p);
}

namespace {

uint8_t dscCheckBuf[ED_SHARED_SIZE];

// The number of an item (the current element of a list), or 0 when none.
bool dscItemNumber(OpItem* it, long* out) {
  const OpDesc* d = it->oi_desc;
  const uint8_t* v = opValueAddr(it);
  if (!v) return false;
  const int idx = opIsList(d) ? it->oi_index : 0;
  v += idx * opKindElemSize(d);
  switch (d->od_kind) {
    case OPK_CHAR: *out = *v; return true;
    case OPK_SHORT: *out = memGetShort(v); return true;
    case OPK_USHORT: *out = memGetUShort(v); return true;
    case OPK_LONG: *out = memGetLong(v); return true;
    case OPK_DOUBLE: *out = static_cast<long>(memGetDouble(v)); return true;
    default: return false;
  }
}

// The sheet's current text (the current element of a list).
const char* dsceditItemText(OpItem* it) {
  if (it->oi_desc->od_kind != OPK_STRING) return "";
  const char* t = opStringAt(it, opIsList(it->oi_desc) ? it->oi_index : 0);
  return t ? t : "";
}

bool dscCodesValid(const char* text) {
  const char* p = text;
  int len = 0;
  return dscParseCodes(&p, dscCheckBuf, sizeof dscCheckBuf, &len) != nullptr && *p == '\0';
}

// The name item: a file name (folder choice 3) whose stem is the text itself.
bool dscNameCheck(const char* text) {
  if (!text[0] || std::strlen(text) >= sizeof dscName) return false;
  FileRec f{};
  f.handle = -1;
  if (!fileBuildName(text, 3, dscIsPrinter ? "cpd" : "ccd", &f)) return false;
  char stem[FILE_PATH_MAX];
  fileGetStem(stem, &f);
  if (std::strcmp(stem, text) != 0) return false;
  std::snprintf(dscName, sizeof dscName, "%s", text);
  return true;
}

int dscCheckItem(OpItem* it) {
  if (opIsGroup(it)) return 0;
  const uint8_t* row = dscTableRow(DSC_RES_CHECK, it->oi_desc->od_id);
  if (!row) return 0;
  long n = 0;
  const bool number = dscItemNumber(it, &n);
  switch (memGetUShort(row + 2)) {
    case 0: return dscNameCheck(dsceditItemText(it)) ? 0 : 1;
    case 1: {
      // The first choice makes a printer description.
      dscIsPrinter = it->oi_choices && it->oi_desc->od_choiceCount && (it->oi_choices[0].oc_value & OPC_SELECTED) ? 1 : 0;
      return 0;
    }
    case 2: return number && n >= 1 ? 0 : 1;
    case 3: return number && n >= 0 ? 0 : 1;
    case 4:
    case 5: return dscCodesValid(dsceditItemText(it)) ? 0 : 1;
    case 6: return number && n >= 0 && n <= 255 ? 0 : 1;
    case 7: return number && n >= 0 && n <= 100 ? 0 : 1;
    default: return 0;
  }
}

// The key source of the pick lists.
int dscListKey() {
  int k = keyGet();
  if (k == KEY_F10) k = 749;  // F10 takes the entry as Enter does
  keyCurrent = k;
  return 1;
}

// The window of the sheet, for the section list.
int dscPickSection(const char* const* names, int count) {
  OpSheet* s = opS();
  std::vector<char*> items;
  size_t widest = 0;
  for (int i = 0; i < count; ++i) {
    items.push_back(const_cast<char*>(names[i]));
    widest = std::max(widest, std::strlen(names[i]));
  }
  char title[128];
  msgGetText(DSC_MSG_SECTION_TITLE, title, sizeof title);
  const int top = s->os_top, left = s->os_left + 2;
  const int width = std::min<int>(static_cast<int>(std::max(widest, std::strlen(title))) + 8, s->os_right - left - 1);
  scrCursorPush(0);
  const int pick = promptList(items.data(), 0, uiColour(ROLE_INV_PLEASING), top, left, top + count + 1, left + width,
                              dscListKey, count, title, 0);
  scrCursorPop();
  return pick;
}

// Moves the cursor from the top of the sheet to the first item with the
// option id and makes it the first row of the window.
void dscGoToOption(int option) {
  OpSheet** var = opCurSheet;
  OpSheet* s = *var;
  OpItem* found = nullptr;
  opSheetReset(var);
  s->os_drawOn = 0;
  while (OpItem* it = opItemNext())
    if (it->oi_desc->od_id == option && !opIsGroup(it)) {
      found = it;
      break;
    }
  s = *var;
  s->os_drawOn = 1;
  if (!found) {
    opSheetReset(var);
    opItemNext();
  }
  s = *var;
  s->os_row = s->os_top;
  s->os_itemLine = 1;
}

}  // namespace

// The section names of the two kinds of description (messages of the shared
// overlay), loaded by the editor.
namespace {
const int dscSectionIds[DSC_SECTIONS] = {0, 500, 550, 201, 301, 401, 700, 600, 660, 663};
const int dscSupplementSections[] = {0, 3, 4, 5, 7};
std::string dscSectionNames[DSC_SECTIONS];
}  // namespace

int dscSheetChange(OpItem* it, int call) {
  switch (call) {
    case OPR_INIT: return 0;  // items added while the sheet runs keep their defaults
    case OPR_ACCEPT: return it ? dscCheckItem(it) : 0;
    case OPR_GROW: return 0;  // the sheet owns every text block
    case OPR_EDITKEY: return 3;
    case OPR_KEY: break;
    default: return 0;
  }
  if (!it) return 0;
  const int key = keyCurrent;
  const int option = it->oi_desc->od_id;
  const int group = dscGroupOfOption(option);
  if ((key == KEY_F7 || key == KEY_F8) && group) {
    if (key == KEY_F7) {
      if (opGroupAdd(group, 0)) msgError(DSC_MSG_GROUP_FULL);
    } else {
      scrClearRow(uiPromptRow());
      if (askMsg(DSC_MSG_DELETE_ASK) == ASK_YES && opGroupDelete(group)) msgError(DSC_MSG_GROUP_LAST);
    }
    return 4;
  }
  if (key != KEY_F9) return 0;
  if (option == DSC_OPT_NAME && dscCheckItem(it)) {
    msgError(OPM_REJECTED);
    dscSheetDraw();
    return 8;
  }
  const char* names[DSC_SECTIONS];
  int ids[DSC_SECTIONS];
  int count = 0;
  if (dscIsPrinter) {
    for (int i = 0; i < DSC_SECTIONS; ++i, ++count) {
      names[count] = dscSectionNames[i].c_str();
      ids[count] = dscSectionIds[i];
    }
  } else {
    for (int i : dscSupplementSections) {
      names[count] = dscSectionNames[i].c_str();
      ids[count++] = dscSectionIds[i];
    }
  }
  const int pick = dscPickSection(names, count);
  if (pick >= 0 && pick < count) dscGoToOption(ids[pick]);
  return 4;
}

void dscSheetDraw() {
  OpSheet* s = opCurSheet ? *opCurSheet : nullptr;
  OpItem* it = s ? s->os_cur : nullptr;
  const bool inGroup = it && dscGroupOfOption(it->oi_desc->od_id);
  bool several = false;
  if (it && s->os_depth >= 0) {
    const OpDesc* open = s->os_groups[s->os_depth].desc;
    int n = 0;
    for (OpItem* p = s->os_first; p; p = p->oi_next) n += (p->oi_flags & OIF_START) && p->oi_desc == open;
    several = n > 1;
  }
  msgInfo(inGroup ? DSC_MSG_GROUP_HELP : DSC_MSG_HELP);
  msgInfoBelow(several ? (inGroup ? DSC_MSG_GROUP_SEVERAL : DSC_MSG_SEVERAL) : (inGroup ? DSC_MSG_GROUP_ONE : DSC_MSG_ONE));
  char format[128], name[sizeof dscName + 8], line[sizeof name + 160];
  msgGetText(DSC_MSG_DESC_NAME, format, sizeof format);
  std::snprintf(name, sizeof name, "%s", dscName);
  for (char* c = name; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  std::snprintf(line, sizeof line, format, name, dscIsPrinter ? ".cpd" : ".ccd");
  const int row = uiDescRow();
  scrClearRow(row);
  scrPutPadded(line, uiColour(ROLE_STANDARD), row, 1);
  char fmt[64];
  msgGetText(DSC_MSG_FORMAT, fmt, sizeof fmt);
  char tail[96];
  std::snprintf(tail, sizeof tail, "%s%d", fmt, dscFormatByte);
  scrPutPadded(tail, uiColour(ROLE_STANDARD), row, 1 + static_cast<int>(std::strlen(line)) + 3);
}

namespace {

// Lets the user pick a description of either library: the member name, or ""
// after Escape.
std::string dscPickMember() {
  std::vector<std::string> names;
  for (int type : {DSC_MEMBER_PRINTER, DSC_MEMBER_SUPPLEMENT}) {
    ResLibEntry* list = resLibFind("*.*", type, 2);
    for (ResLibEntry* e = list; e; e = e->next) names.push_back(e->name);
    resLibFreeList(list);
  }
  if (names.empty()) return "";
  std::sort(names.begin(), names.end());
  msgInfo(DSC_MSG_PICK_INFO);
  std::vector<char*> items;
  size_t widest = 0;
  for (std::string& n : names) {
    items.push_back(n.data());
    widest = std::max(widest, n.size());
  }
  char title[128];
  msgGetText(DSC_MSG_PICK_TITLE, title, sizeof title);
  const int top = ScreenLayout[LAY_FIRST_ROW] + 1, left = ScreenLayout[LAY_FIRST_COL] + 2;
  const int rows = std::max(1, std::min<int>(static_cast<int>(names.size()), uiMessageRow() - top - 3));
  const int width = std::min<int>(static_cast<int>(std::max(widest, std::strlen(title))) + 8, scrScreenCols - left - 2);
  scrCursorPush(0);
  const int pick = promptList(items.data(), 0, uiColour(ROLE_PLEASING), top, left, top + rows + 1, left + width,
                              dscListKey, static_cast<int>(items.size()), title, 0);
  scrCursorPop();
  return pick >= 0 && pick < static_cast<int>(names.size()) ? names[pick] : "";
}

}  // namespace

int dscEdit(int fromCommand) {
  std::string member;
  if (fromCommand) {
    const char* given = keyUp.prmText ? keyUp.prmText() : nullptr;
    if (!given || !given[0]) return 1;
    member = given;
    // A name without its extension is a printer description.
    if (!std::strchr(fileBaseName(member.c_str()), '.')) member += ".cpd";
  } else {
    member = dscPickMember();
    scrClearRow(uiMessageRow());
    if (member.empty()) return 1;
  }
  for (int i = 0; i < DSC_SECTIONS; ++i) {
    char text[128];
    msgGetText(DSC_MSG_SECTION + i, text, sizeof text);
    if (!text[0]) return 1;
    dscSectionNames[i] = text;
  }
  if (!dscSheetTablesLoad() || !dscLoad(member.c_str())) return 1;
  FileRec def{};
  def.handle = -1;
  if (!fileOpenSys("printer", &def, 0x2000, "def", FM_READ)) {
    msgError(DSC_MSG_NO_SHEET);
    dscFreeAll();
    return 1;
  }
  dscFillReset();
  OpSheet** saved = opCurSheet;
  OpSheet* sheet = roSheetRead(&def, nullptr, nullptr, dscSheetFill);
  dscFreeAll();  // the sheet holds the values now
  fileClose(&def);
  if (!sheet) {
    opCurSheet = saved;
    msgError(DSC_MSG_NO_SHEET);
    return 1;
  }
  dscFillState.running = true;
  const int ended = opSheetRun(&sheet, dscSheetChange, dscSheetDraw);
  if (ended && sheet->os_modified) {
    scrClearRows(uiMessageRow(), uiPromptRow());
    dscCompile();
    dscFreeAll();
  }
  dscFillState.running = false;
  scrClearRow(uiMenuRow());
  roSheetFree(sheet, nullptr);
  opCurSheet = saved;
  superRepaint = 1;
  return 1;
}
