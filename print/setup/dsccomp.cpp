// The printer description compiler: reading a compiled description member
// into item lists and writing the lists back through the stream writer the
// build shares. Reading bounds every item by the member's bytes and the read
// buffer; writing refuses any value a reader would refuse, so storing never
// replaces a loadable description by one that cannot load. The work file is
// a unique temporary file, removed on every path.
#include "print/setup/dsccomp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"
#include "core/reslib.h"
#include "core/str.h"
#include "print/setup/dscedit.h"
#include "print/base/dscread.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/startup.h"
#include "widgets/opsheet.h"

DscLists dscLists;
int dscIsPrinter = 1;
char dscName[262];
uint8_t dscFormatByte = DSC_FORMAT_BYTE;
const char* dscResPath;

namespace {

std::vector<DscForm> dscFormTable;
std::vector<uint16_t> dscOrder;

void dscMsgNumber(int number, int value) {
  char format[256];
  msgGetText(number, format, sizeof format);
  msgErrorf(format, value);
}

}  // namespace

void dscMsgText(int number, const char* value) {
  char format[256];
  msgGetText(number, format, sizeof format);
  msgErrorf(format, value);
}

const std::vector<DscForm>& dscForms() { return dscFormTable; }
const std::vector<uint16_t>& dscSlotOrder() { return dscOrder; }

int dscTablesLoad() {
  if (!dscFormTable.empty() && !dscOrder.empty()) return 1;
  const char* path = dscResPath ? dscResPath : superResPath;
  ResFile* rf = resOpen(path);
  if (!rf) {
    dscMsgText(DSC_MSG_NO_RESOURCE, path);
    return 0;
  }
  void* forms = nullptr;
  void* order = nullptr;
  int nForms = resGet(&forms, rf, DSC_RES_FORMS);
  int nOrder = resGet(&order, rf, DSC_RES_SLOTS);
  resClose(rf);
  bool ok = forms && order && nForms > 0 && nOrder > 0;
  if (ok) {
    // Item 3, 6 bytes a row: id, count, form letter, action.
    const uint8_t* p = static_cast<const uint8_t*>(forms);
    for (int i = 0; i < nForms; ++i, p += 6)
      dscFormTable.push_back(DscForm{memGetUShort(p), memGetUShort(p + 2), static_cast<char>(p[4]), p[5]});
    // Item 10: ids ended by 0.
    const uint8_t* q = static_cast<const uint8_t*>(order);
    for (int i = 0; i < nOrder && memGetUShort(q + 2 * i); ++i) dscOrder.push_back(memGetUShort(q + 2 * i));
    for (size_t i = 1; ok && i < dscFormTable.size(); ++i) ok = dscFormTable[i - 1].df_id < dscFormTable[i].df_id;
  }
  memFreeRaw(&forms);
  memFreeRaw(&order);
  if (!ok || dscOrder.empty()) {
    dscFormTable.clear();
    dscOrder.clear();
    dscMsgText(DSC_MSG_BAD_RESOURCE, path);
    return 0;
  }
  return 1;
}

void dscFreeAll() {
  dscLists.main.clear();
  for (auto& g : dscLists.groups) g.clear();
}

namespace {

bool dscRunHasValues(int group) {
  const DscGroupRange& r = dscGroupRanges[group];
  for (const DscSlot& s : dscLists.main)
    if (s.ds_id >= r.gr_from && s.ds_id <= r.gr_to && s.ds_set) return true;
  return false;
}

}  // namespace

int dscLoadBytes(const uint8_t* bytes, size_t size) {
  dscFreeAll();
  if (!dscTablesLoad()) return 0;
  dscLists.main = dscSlotsFromOrder(dscOrder);
  if (size < 1) {
    msgError(PR_MSG_BAD_DESC);
    return dscFreeAll(), 0;
  }
  dscFormatByte = bytes[0];
  size_t at = 1;
  bool paperOpen = false;
  for (;;) {
    if (at + 2 > size) {
      msgError(PR_MSG_BAD_DESC);
      return dscFreeAll(), 0;
    }
    const int id = memGetUShort(bytes + at);
    if (id == DSC_ID_END) break;
    const DscForm* form = dscFormFind(dscFormTable, id);
    if (form->df_action == 1) {
      dscMsgNumber(DSC_MSG_UNKNOWN, id);
      return dscFreeAll(), 0;
    }
    if (form->df_action == 2) dscCutGroup(dscLists, DSC_G_FONTS);
    if (form->df_action == 3) {
      if (paperOpen) dscCutGroup(dscLists, DSC_G_PAPERS);
      paperOpen = true;
    }
    // A bin without its texts is closed by the next bin.
    if (id == dscGroupRanges[DSC_G_BINS].gr_from && dscRunHasValues(DSC_G_BINS)) dscCutGroup(dscLists, DSC_G_BINS);
    at += 2;
    if (form->df_count) {
      const size_t avail = std::min(size - at, static_cast<size_t>(DSC_READ_BUFFER - 3));
      long n = dscFormSize(bytes + at, avail, form->df_letter, form->df_count);
      if (n < 0) {
        msgError(size - at > avail ? static_cast<int>(DSC_MSG_ITEM_SIZE) : static_cast<int>(PR_MSG_BAD_DESC));
        return dscFreeAll(), 0;
      }
      DscSlot* slot = dscSlotFind(dscLists.main, id);
      if (!slot) {
        dscMsgNumber(DSC_MSG_NO_SLOT, id);
        return dscFreeAll(), 0;
      }
      const size_t skip = id == DSC_ID_TEXT_LIST ? 2 : 0;
      slot->ds_set = static_cast<size_t>(n) > skip;
      slot->ds_value.assign(bytes + at + skip, bytes + at + n);
      at += static_cast<size_t>(n);
    }
    if (id == 302) dscCutGroup(dscLists, DSC_G_WIDTHS);
    if (id == 402) dscCutGroup(dscLists, DSC_G_XLATS);
    if (id == 502) dscCutGroup(dscLists, DSC_G_BINS);
  }
  if (paperOpen) dscCutGroup(dscLists, DSC_G_PAPERS);
  dscCutGroup(dscLists, DSC_G_BINS);
  return 1;
}

int dscLoad(const char* member) {
  msgInfo(DSC_MSG_READING);
  dscFreeAll();
  if (!dscTablesLoad()) return 0;
  const char* base = fileBaseName(member);
  const char* dot = std::strrchr(base, '.');
  size_t stem = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
  if (stem >= sizeof dscName) stem = sizeof dscName - 1;
  std::memcpy(dscName, base, stem);
  dscName[stem] = '\0';
  dscIsPrinter = dot && strCompareNoCase(dot + 1, "cpd") == 0;
  FileRec f;
  if (!prDescOpen(member, dscIsPrinter ? DSC_MEMBER_PRINTER : DSC_MEMBER_SUPPLEMENT, &f)) {
    msgError(DSC_MSG_NO_OPEN);
    return 0;
  }
  std::vector<uint8_t> bytes;
  bool ok = f.size >= 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(f.size));
    ok = f.size == 0 || fileRead(f.size, bytes.data(), &f) || fileCount == f.size;
  }
  fileClose(&f);
  if (!ok) {
    msgError(PR_MSG_BAD_DESC);
    return 0;
  }
  return dscLoadBytes(bytes.data(), bytes.size());
}

int dscValueAppend(std::vector<uint8_t>& value, int id, const void* bytes, size_t n, size_t limit) {
  if (value.size() + n > limit) {
    dscMsgNumber(DSC_MSG_TOO_LONG, id);
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  value.insert(value.end(), p, p + n);
  return 1;
}

int dscWriteCompiled(int format) {
  if (!dscTablesLoad()) return 0;
  std::vector<uint8_t> stream;
  if (int bad = dscStreamBytes(dscLists, dscFormTable, static_cast<uint8_t>(format), stream)) {
    dscMsgNumber(DSC_MSG_TOO_LONG, bad);
    return 0;
  }
  FileRec f{};
  int fd = fileTempCreate("dsc", ".tmp", f.path, sizeof f.path);
  if (fd < 0) {
    msgError(DSC_MSG_NOT_WRITTEN);
    return 0;
  }
  f.handle = fd;
  f.flags = FILE_OPEN;
  fileTempMark(&f, 1);
  const bool written = fileWrite(static_cast<long>(stream.size()), stream.data(), &f) != 0;
  const bool closed = fileClose(&f) != 0;
  if (!written || !closed) {
    msgError(written ? DSC_MSG_NOT_WRITTEN : DSC_MSG_WRITE);
    fileDelete(&f);
    return 0;
  }
  char member[sizeof dscName + 8];
  std::snprintf(member, sizeof member, "%s.%s", dscName, dscIsPrinter ? "cpd" : "ccd");
  // The store question keeps, adds or discards the file, and removes it.
  resLibStoreCompiled(f.path, member, dscIsPrinter ? DSC_MEMBER_PRINTER : DSC_MEMBER_SUPPLEMENT);
  if (fileExistsPlain(&f)) fileDelete(&f);
  return 1;
}

// ---------------------------------------------------------------------------
// Compiling the editor's sheet back into the lists.

namespace {

enum : size_t { DSC_RAW_LIMIT = 1997, DSC_DOUBLE_LIMIT = 1998 };

// The compiler's state while it walks the sheet: the value being built (and a
// second one), the compiled id they go to, and whether the walk is inside an
// occurrence of a repeated group that holds anything.
struct DscBuild {
  std::vector<uint8_t> value, second;
  int id = 0;
  DscSlot* slot = nullptr;
  bool inGroup = false;
  bool live = false;
  bool failed = false;
  bool stop = false;
  int pending = 0;         // the attribute word being built (kinds 31 to 36)
  int depth = 0;           // open groups of the sheet (an attribute list in a font)
  bool outerLive[4] = {};  // whether each enclosing occurrence holds anything
};
DscBuild dscBuild;
uint8_t dscCodeBuf[DSC_CODE_BUFFER];

const char* const dscDrivers[] = {"ascii_pr", "bx_laser", "colr_thm", "ink_mono", "dot_matr", "d_wheel", "esc_lasr",
                                  "pcl_lasr", "ink_colr", "pstscrpt", "lsr_2700", "gp_print", "pcl_orig"};

// Items written in every occurrence of a group that holds anything: those
// that open it and the tables a reader takes whole.
bool dscAlwaysWritten(int id) {
  return id == 201 || id == 500 || id == 550 || id == 551 || id == 301 || id == 302 || id == 401 || id == 402;
}

// A supplementary set holds fonts, width and translation tables and the
// editor's texts only.
bool dscSupplementItem(int id) {
  const int g = dscGroupOf(id);
  return g == DSC_G_FONTS || g == DSC_G_WIDTHS || g == DSC_G_XLATS || (id >= 9002 && id <= 9020);
}

bool dscHasValue(const OpItem* it) {
  if (it->oi_flags & (OIF_CALLERVAL | OIF_CHANGED)) return true;
  return dscBuild.inGroup && dscBuild.live && dscAlwaysWritten(dscBuild.id);
}

int dscNewValue(int id) {
  dscBuild.value.clear();
  dscBuild.id = id;
  dscBuild.slot = dscSlotFind(dscLists.main, id);
  if (!dscBuild.slot) {
    dscMsgNumber(DSC_MSG_NO_SLOT, id);
    return 0;
  }
  return 1;
}

void dscStore(std::vector<uint8_t>& value) {
  if (value.empty() || !dscBuild.slot) return;
  if (!dscIsPrinter && !dscSupplementItem(dscBuild.id)) return;
  // A value of a form whose length depends on its first word keeps only the
  // words the form gives it (a printer kind other than 3 has no second word).
  if (const DscForm* f = dscFormFind(dscForms(), dscBuild.id); f && f->df_id == dscBuild.id) {
    long n = dscFormSize(value.data(), value.size(), f->df_letter, f->df_count);
    if (n > 0 && static_cast<size_t>(n) < value.size()) value.resize(static_cast<size_t>(n));
  }
  dscBuild.slot->ds_value = value;
  dscBuild.slot->ds_set = true;
}

int dscAppend(std::vector<uint8_t>& value, const void* bytes, size_t n, size_t limit = DSC_VALUE_LIMIT) {
  return dscValueAppend(value, dscBuild.id, bytes, n, limit);
}

int dscAppendWord(std::vector<uint8_t>& value, int w) {
  uint8_t b[2];
  memPutShort(b, w);
  return dscAppend(value, b, 2);
}

int dscAppendCounted(std::vector<uint8_t>& value, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> block(2 + n);
  memPutShort(block.data(), static_cast<int>(n));
  if (n) std::memcpy(block.data() + 2, bytes, n);
  return dscAppend(value, block.data(), block.size());
}

const char* dscItemText(OpItem* it, int element) {
  if (it->oi_desc->od_kind != OPK_STRING) return "";
  const char* t = opStringAt(it, element);
  return t ? t : "";
}

// The code string of an item's text (or of the element of a list): its
// bytes in the code buffer and their count, or -1 when it does not parse.
int dscItemCodes(OpItem* it, int element) {
  const char* p = dscItemText(it, element);
  int len = 0;
  if (!dscParseCodes(&p, dscCodeBuf, sizeof dscCodeBuf, &len) || *p) return -1;
  return len;
}

int dscAppendCodes(std::vector<uint8_t>& value, OpItem* it, int element) {
  const int n = dscItemCodes(it, element);
  if (n < 0) {
    dscMsgNumber(DSC_MSG_TOO_LONG, dscBuild.id);
    return 0;
  }
  return dscAppendCounted(value, dscCodeBuf, static_cast<size_t>(n));
}

// The values of the selected choices of a choice item.
std::vector<int> dscChoices(OpItem* it) {
  std::vector<int> out;
  for (int k = 0; it->oi_choices && k < it->oi_desc->od_choiceCount; ++k)
    if (it->oi_choices[k].oc_value & OPC_SELECTED) out.push_back(it->oi_choices[k].oc_value & OPC_VALUE);
  return out;
}

long dscNumber(OpItem* it) {
  const uint8_t* v = opValueAddr(it);
  if (!v) return 0;
  switch (it->oi_desc->od_kind) {
    case OPK_CHAR: return *v;
    case OPK_SHORT: return memGetShort(v);
    case OPK_USHORT: return memGetUShort(v);
    case OPK_LONG: return memGetLong(v);
    case OPK_DOUBLE: return static_cast<long>(memGetDouble(v));
    default: return 0;
  }
}

double dscDouble(OpItem* it) {
  const uint8_t* v = opValueAddr(it);
  if (!v) return 0;
  return it->oi_desc->od_kind == OPK_DOUBLE ? memGetDouble(v) : static_cast<double>(dscNumber(it));
}

// n words of a list item (zeros past its elements).
int dscAppendWords(std::vector<uint8_t>& value, OpItem* it, int n) {
  const uint8_t* v = opValueAddr(it);
  const int have = opIsList(it->oi_desc) ? it->oi_count : 1;
  for (int i = 0; i < n; ++i)
    if (!dscAppendWord(value, v && i < have ? memGetShort(v + 2 * i) : 0)) return 0;
  return 1;
}

// The numbers written in a text, separated by blanks or commas.
bool dscTextNumbers(const char* text, std::vector<int>& out) {
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) return true;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 0);
    if (end == p || v < -32768 || v > 65535) return false;
    out.push_back(static_cast<int>(v));
    p = end;
  }
}

// The items of the pen table's 16 rows with the given fill kind (24 the
// inks, 25 the three words), by the row's fill parameter.
std::vector<OpItem*> dscPenRows(int fillKind) {
  std::vector<OpItem*> rows(DSC_PEN_ROWS, nullptr);
  if (!opCurSheet || !*opCurSheet) return rows;
  for (OpItem* it = (*opCurSheet)->os_first; it; it = it->oi_next) {
    if (!it->oi_desc || opIsGroup(it)) continue;
    const uint8_t* row = dscTableRow(DSC_RES_FILL, it->oi_desc->od_id);
    if (!row || memGetUShort(row + 4) != fillKind) continue;
    const int p = memGetUShort(row + 6);
    if (p < DSC_PEN_ROWS && !rows[static_cast<size_t>(p)]) rows[static_cast<size_t>(p)] = it;
  }
  return rows;
}

// Items 71 (first = 71: each row's inks, the low seven bits of its selected
// choices' values added) or 72 to 74 (first = 72: each row's three words)
// from the 16 rows; nothing when no row has a value.
int dscCompilePens(int first) {
  const std::vector<OpItem*> rows = dscPenRows(first == 71 ? 24 : 25);
  bool any = false;
  for (OpItem* it : rows) any = any || (it && (it->oi_flags & (OIF_CALLERVAL | OIF_CHANGED)));
  if (!any) return 1;
  const int last = first == 71 ? 71 : 74;
  for (int id = first; id <= last; ++id) {
    if (!dscNewValue(id)) return 0;
    std::vector<uint8_t>& v = dscBuild.value;
    for (OpItem* it : rows) {
      int w = 0;
      if (it && first == 71) {
        for (int c : dscChoices(it)) w += c & 0x7F;
      } else if (it) {
        const uint8_t* words = opValueAddr(it);
        const int k = id - 72;
        if (words && opIsList(it->oi_desc) && k < it->oi_count) w = memGetShort(words + 2 * k);
      }
      if (!dscAppendWord(v, w)) return 0;
    }
    dscStore(v);
  }
  return 1;
}

}  // namespace

int dscCompileItem(OpItem* it) {
  const uint8_t* row = dscTableRow(DSC_RES_COMPILE, it->oi_desc->od_id);
  if (!row) return dscBuild.failed ? 0 : 1;
  const int id = memGetUShort(row + 2), kind = memGetUShort(row + 4);
  if (id) dscBuild.id = id;
  std::vector<uint8_t>& v = dscBuild.value;
  const bool has = dscHasValue(it);
  auto choice = [&]() {
    std::vector<int> c = dscChoices(it);
    return c.empty() ? -1 : c[0];
  };
  switch (kind) {
    case 0:
    case 1: {
      if (!dscNewValue(id)) return 0;
      if (kind == 0) {
        const int n = dscItemCodes(it, 0);
        if (n < 0) return dscMsgNumber(DSC_MSG_TOO_LONG, id), 0;
        if (n && !dscAppendCounted(v, dscCodeBuf, static_cast<size_t>(n))) return 0;
      } else {
        const char* t = dscItemText(it, 0);
        if (t[0] && !dscAppendCounted(v, reinterpret_cast<const uint8_t*>(t), std::strlen(t))) return 0;
      }
      dscStore(v);
      return 1;
    }
    case 2:
    case 13: {
      if (!dscNewValue(id)) return 0;
      const int c = has ? choice() : -1;
      if (c >= 0) dscAppendWord(v, c);
      if (c >= 0 && (id == 250 || id == 260 || id == 270 || id == 280)) {
        dscStore(v);
        if (!dscNewValue(id + 2)) return 0;
        dscAppendWord(v, 0);
      }
      return 1;
    }
    case 3:
      if (!dscNewValue(id)) return 0;
      return dscAppendCodes(v, it, 0);
    case 4:
    case 7:
      if (!dscNewValue(id)) return 0;
      if (has && choice() >= 0) {
        dscAppendWord(v, choice());
        if (kind == 4 || choice() == 8) dscStore(v);
      }
      return 1;
    case 5: {
      if (!dscNewValue(id)) return 0;
      const int c = has ? choice() : -1;
      if (c < 0 || c >= static_cast<int>(sizeof dscDrivers / sizeof dscDrivers[0])) return 1;
      char name[32];
      std::snprintf(name, sizeof name, "%s.pdv", dscDrivers[c]);
      if (!dscAppendWord(v, c) || !dscAppendCounted(v, reinterpret_cast<const uint8_t*>(name), std::strlen(name)))
        return 0;
      dscStore(v);
      return 1;
    }
    case 6:
      if (!dscNewValue(id)) return 0;
      if (has) {
        dscAppendWord(v, static_cast<int>(dscNumber(it)));
        dscStore(v);
      }
      return 1;
    case 8:
    case 27: {
      if (kind == 8 && !dscNewValue(id)) return 0;
      if (!has || (kind == 27 && v.empty())) return 1;
      const uint8_t* raw = opValueAddr(it);
      uint8_t bytes[16] = {};
      if (raw) std::memcpy(bytes, raw, std::min<size_t>(sizeof bytes, it->oi_size));
      if (!dscAppend(v, bytes, sizeof bytes, DSC_RAW_LIMIT)) return 0;
      dscStore(v);
      return 1;
    }
    case 9:
      if (!dscNewValue(id)) return 0;
      return dscAppendCodes(v, it, 0);
    case 10:
      if (v.empty()) return 1;
      if (!dscAppendCodes(v, it, 0)) return 0;
      dscStore(v);
      return 1;
    case 11: {
      const int c = has ? choice() : -1;
      if (c < 0 || c == 4) return 1;
      if (!dscNewValue(id)) return 0;
      const uint8_t b = static_cast<uint8_t>(c);
      if (!dscAppendCounted(v, &b, 1)) return 0;
      dscStore(v);
      return 1;
    }
    case 12:
      if (!dscNewValue(id)) return 0;
      if (has) {
        dscAppendWord(v, 1);
        dscAppendWord(v, 1);
        dscAppendWord(v, static_cast<int>(dscNumber(it)));
        dscStore(v);
      }
      return 1;
    case 14: {
      // Item 204's sizes follow the rule word its rule item began (a list
      // when it is 1 or missing, else the lowest, highest and step).
      const int rule = id == 204 && v.size() == 2 && dscBuild.slot && dscBuild.slot->ds_id == 204 ? memGetShort(v.data()) : 1;
      if (!dscNewValue(id)) return 0;
      std::vector<int> numbers;
      if (!dscTextNumbers(dscItemText(it, 0), numbers)) return dscMsgNumber(DSC_MSG_TOO_LONG, id), 0;
      if (id == 204) {
        if (numbers.empty()) return 1;
        if (rule != 1 && numbers.size() != 3) return dscMsgNumber(DSC_MSG_TOO_LONG, id), 0;
        if (!dscAppendWord(v, rule) || (rule == 1 && !dscAppendWord(v, static_cast<int>(numbers.size())))) return 0;
        for (int n : numbers)
          if (!dscAppendWord(v, n)) return 0;
        dscStore(v);
        return 1;
      }
      // An empty list is written only where the group's reader needs it.
      if (numbers.empty() && !(dscBuild.inGroup && dscBuild.live && dscAlwaysWritten(id))) return 1;
      if (!dscAppendWord(v, static_cast<int>(numbers.size()))) return 0;
      for (int n : numbers)
        if (!dscAppendWord(v, n)) return 0;
      dscStore(v);
      return 1;
    }
    case 15:
    case 16:
    case 17:
      if (kind == 15) {
        if (!dscNewValue(id)) return 0;
        if (!has) return 1;
      } else if (v.empty()) {
        return 1;
      }
      if (!dscAppendWords(v, it, kind == 17 ? 6 : 10)) return 0;
      if (kind == 17) dscStore(v);
      return 1;
    case 18:
    case 19:
    case 20: {
      if (kind == 18) {
        if (!dscNewValue(id)) return 0;
        if (!has) return 1;
      } else if (v.empty()) {
        return 1;
      }
      const int n = kind == 20 ? 1 : 5;
      for (int i = 0; i < n; ++i)
        if (!dscAppendCodes(v, it, i)) return 0;
      if (kind == 20) dscStore(v);
      return 1;
    }
    case 21:
      dscBuild.second.clear();
      return dscAppendCodes(dscBuild.second, it, 0);
    case 22:
      if (!dscAppendCodes(dscBuild.second, it, 0)) return 0;
      dscStore(dscBuild.second);
      return 1;
    case 23: {
      if (!dscNewValue(id)) return 0;
      if (!has) return 1;
      const std::vector<int> c = dscChoices(it);
      dscAppendWord(v, static_cast<int>(c.size()));
      for (int x : c) dscAppendWord(v, x);
      dscStore(v);
      return 1;
    }
    case 24:
    case 29:
    case 30: {
      if (kind == 24 && !dscNewValue(id)) return 0;
      if (kind != 24 && v.empty()) return 1;
      uint8_t b[8];
      memPutDouble(b, dscDouble(it));
      if (!dscAppend(v, b, 8, DSC_DOUBLE_LIMIT)) return 0;
      if (kind == 30) dscStore(v);
      return 1;
    }
    case 25: {
      if (v.empty()) return 1;
      if (!dscAppendCodes(v, it, 0)) return 0;
      const bool bothEmpty = v.size() == 4 && memGetUShort(v.data()) == 0 && memGetUShort(v.data() + 2) == 0;
      if (!bothEmpty) dscStore(v);
      return 1;
    }
    case 26:
      // The second word of a form that may have one (the store keeps it only
      // where the first word asks for it).
      if (v.empty()) return 1;
      if (!dscAppendWord(v, std::max(choice(), 0))) return 0;
      dscStore(v);
      return 1;
    case 28: {
      if (!dscNewValue(id)) return 0;
      const char* p = dscItemText(it, 0);
      while (*p) {
        while (*p == ' ' || *p == ',') ++p;
        const char* e = p;
        while (*e && *e != ' ' && *e != ',') ++e;
        if (e > p && !dscAppendCounted(v, reinterpret_cast<const uint8_t*>(p), static_cast<size_t>(e - p))) return 0;
        p = e;
      }
      dscStore(v);
      return 1;
    }
    case 37: dscCutGroup(dscLists, DSC_G_WIDTHS); return 1;
    case 38: dscCutGroup(dscLists, DSC_G_XLATS); return 1;
    case 39: dscCutGroup(dscLists, DSC_G_BINS); return 1;
    case 40: dscCutGroup(dscLists, DSC_G_PAPERS); return 1;
    case 41:
      // Only the value its own row began (an attribute list after its words).
      if (dscBuild.slot && dscBuild.slot->ds_id == id) dscStore(v);
      return 1;
    case 42: dscCutGroup(dscLists, DSC_G_FONTS); return 1;
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36: {
      // An attribute word: the choices of its posture, weight and decoration
      // items (choice v is bit v - 1 of the group), then the width-mode bit of
      // its list; each word is counted in the list's first word.
      int bits = 0;
      for (int c : dscChoices(it))
        if (c >= 1 && c <= 4) bits |= 1 << (c - 1);
      const int shift = kind == 31 ? 4 : kind == 32 ? 8 : 12;
      if (kind == 31) dscBuild.pending = 0;
      dscBuild.pending |= bits << shift;
      if (kind < 33) return 1;
      if (v.empty() || !dscBuild.slot || dscBuild.slot->ds_id != id) {
        if (!dscNewValue(id) || !dscAppendWord(v, 0)) return 0;
      }
      if (!dscAppendWord(v, dscBuild.pending | (1 << (kind - 33)))) return 0;
      memPutShort(v.data(), memGetShort(v.data()) + 1);
      return 1;
    }
    case 43: return dscCompilePens(71);
    case 44: return dscCompilePens(72);
    case 45: dscBuild.stop = true; return 1;
    default: return 1;
  }
}

namespace {

// A numeric command run is read as six items in a row: one that has any of
// them gets the others (an empty text, the word 0); a pen item brings item 70.
void dscCompleteRuns() {
  for (int base = 1001; base <= 1071; base += 10) {
    static const int offsets[] = {0, 1, 2, 5, 6, 7};
    bool any = false;
    for (int o : offsets)
      if (DscSlot* s = dscSlotFind(dscLists.main, base + o)) any = any || s->ds_set;
    if (!any) continue;
    for (int o : offsets)
      if (DscSlot* s = dscSlotFind(dscLists.main, base + o); s && !s->ds_set) {
        s->ds_value.assign(2, 0);
        s->ds_set = true;
      }
  }
  bool pens = false;
  for (int id = 71; id <= 78; ++id)
    if (DscSlot* s = dscSlotFind(dscLists.main, id)) pens = pens || s->ds_set;
  DscSlot* head = dscSlotFind(dscLists.main, 70);
  if (pens && head && !head->ds_set) {
    head->ds_value.assign(2, 0);
    head->ds_set = true;
  }
}

}  // namespace

int dscCompileSheet() {
  dscFreeAll();
  if (!dscTablesLoad() || !opCurSheet || !*opCurSheet) return 0;
  dscLists.main = dscSlotsFromOrder(dscSlotOrder());
  dscBuild = DscBuild{};
  OpSheet* sheet = *opCurSheet;
  bool ok = true;
  for (OpItem* it = sheet->os_first; it && ok && !dscBuild.stop; it = it->oi_next) {
    if (!it->oi_desc) continue;
    if (it->oi_flags & OIF_START) {
      // An occurrence counts when any of its items was filled or typed; a
      // group within it (an attribute list of a font) keeps the outer state.
      if (dscBuild.depth < 4) dscBuild.outerLive[dscBuild.depth] = dscBuild.live;
      ++dscBuild.depth;
      dscBuild.inGroup = true;
      dscBuild.live = false;
      for (OpItem* p = it->oi_next; p && p != it->oi_partner; p = p->oi_next)
        dscBuild.live = dscBuild.live || (p->oi_flags & (OIF_CALLERVAL | OIF_CHANGED)) != 0;
      continue;
    }
    if (it->oi_flags & OIF_END) {
      ok = dscCompileItem(it);
      if (dscBuild.depth > 0) --dscBuild.depth;
      dscBuild.inGroup = dscBuild.depth > 0;
      dscBuild.live = dscBuild.depth > 0 && dscBuild.depth <= 4 && dscBuild.outerLive[dscBuild.depth];
      continue;
    }
    if (dscBuild.inGroup && !dscBuild.live) continue;
    // A text that did not fit the sheet is not written back cut short.
    if (it->oi_aux && !(it->oi_flags & OIF_CHANGED)) {
      const uint8_t* row = dscTableRow(DSC_RES_COMPILE, it->oi_desc->od_id);
      dscMsgNumber(DSC_MSG_TOO_LONG, row ? memGetUShort(row + 2) : it->oi_desc->od_id);
      ok = false;
      break;
    }
    ok = dscCompileItem(it);
  }
  if (ok) dscCompleteRuns();
  dscBuild = DscBuild{};
  if (!ok) dscFreeAll();
  return ok ? 1 : 0;
}

int dscCompile() {
  msgInfo(DSC_MSG_COMPILING);
  return dscCompileSheet() && dscWriteCompiled(DSC_FORMAT_BYTE) ? 1 : 0;
}
