// The printer description compiler: reading a compiled description member
// into item lists and writing the lists back through the stream writer the
// build shares. Reading bounds every item by the member's bytes and the read
// buffer; writing refuses any value a reader would refuse, so storing never
// replaces a loadable description by one that cannot load. The work file is
// a unique temporary file, removed on every path.
#include "print/dsccomp.h"

#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/res.h"
#include "core/reslib.h"
#include "core/str.h"
#include "print/dscread.h"
#include "supervisor/msgshow.h"
#include "supervisor/startup.h"

DscLists dscLists;
int dscIsPrinter = 1;
char dscName[262];
uint8_t dscFormatByte = DSC_FORMAT_BYTE;
// A path set here takes the place of superResPath in dscTablesLoad; null means superResPath is
// used. It matters only until the tables have loaded, since later calls return before looking at
// it.
const char* dscResPath;

namespace {

std::vector<DscForm> dscFormTable;
std::vector<uint16_t> dscOrder;

// The message text itself is the format, so the number passed must name a text with an integer
// conversion; dscMsgText needs one with a string conversion.
void dscMsgNumber(int number, int value) {
  char format[256];
  msgGetText(number, format, sizeof format);
  msgErrorf(format, value);
}

void dscMsgText(int number, const char* value) {
  char format[256];
  msgGetText(number, format, sizeof format);
  msgErrorf(format, value);
}

}  // namespace

const std::vector<DscForm>& dscForms() { return dscFormTable; }
const std::vector<uint16_t>& dscSlotOrder() { return dscOrder; }

// Fills both tables once and returns 1 at once when they are already there. On failure both are
// emptied again, so a half-filled pair never passes the first test and the next call starts
// afresh.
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
    // Ids must rise strictly: a duplicate or an id out of order refuses the whole resource.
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

// Tells whether the main list holds a set value with an id in the group's range, both ends
// included.
bool dscRunHasValues(int group) {
  const DscGroupRange& r = dscGroupRanges[group];
  for (const DscSlot& s : dscLists.main)
    if (s.ds_id >= r.gr_from && s.ds_id <= r.gr_to && s.ds_set) return true;
  return false;
}

}  // namespace

// Walks the items after the format byte: a two-byte id, then a value whose size the id's form
// gives. Values land in the slots of the main list, and dscCutGroup closes a run at its boundary.
// The old lists are dropped first, and each failure empties them again and returns 0, so no
// partial description stays. dscFormatByte keeps the new byte even then.
int dscLoadBytes(const uint8_t* bytes, size_t size) {
  dscFreeAll();
  if (!dscTablesLoad()) return 0;
  // The main list was just emptied, so its slots must be rebuilt before dscSlotFind can find one.
  dscLists.main = dscSlotsFromOrder(dscOrder);
  if (size < 1) {
    msgError(PR_MSG_BAD_DESC);
    return dscFreeAll(), 0;
  }
  dscFormatByte = bytes[0];
  size_t at = 1;
  bool paperOpen = false;
  for (;;) {
    // The end id is required: a stream that runs out before it is refused, even right after a
    // complete item.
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
      // The first paper item only opens a run; each later one closes the run before it. With
      // three, the cuts come at the second, at the third and after the loop.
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
        // Bytes left beyond the window mean the item is too big for the read buffer; otherwise the
        // stream itself ends too early or is malformed.
        msgError(size - at > avail ? static_cast<int>(DSC_MSG_ITEM_SIZE) : static_cast<int>(PR_MSG_BAD_DESC));
        return dscFreeAll(), 0;
      }
      DscSlot* slot = dscSlotFind(dscLists.main, id);
      if (!slot) {
        dscMsgNumber(DSC_MSG_NO_SLOT, id);
        return dscFreeAll(), 0;
      }
      // The text list's first two bytes are not stored, but the position still moves past them.
      // With n 5 three bytes are kept; with n 2 the slot stays unset and empty.
      const size_t skip = id == DSC_ID_TEXT_LIST ? 2 : 0;
      slot->ds_set = static_cast<size_t>(n) > skip;
      slot->ds_value.assign(bytes + at + skip, bytes + at + n);
      at += static_cast<size_t>(n);
    }
    // These ids end their groups, so the cut must follow the storing of their own value.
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
  // A longer stem is cut to 261 bytes, leaving room for the terminator.
  if (stem >= sizeof dscName) stem = sizeof dscName - 1;
  std::memcpy(dscName, base, stem);
  dscName[stem] = '\0';
  // The extension alone decides, in either case: "laser.CPD" is a printer, while another extension
  // or none makes a supplement. dscWriteCompiled later builds the member name from this flag and
  // dscName.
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
    // An empty file skips the read and is refused by dscLoadBytes, which needs at least the format
    // byte.
    ok = f.size == 0 || fileRead(f.size, bytes.data(), &f) || fileCount == f.size;
  }
  fileClose(&f);
  if (!ok) {
    msgError(PR_MSG_BAD_DESC);
    return 0;
  }
  return dscLoadBytes(bytes.data(), bytes.size());
}

// Appends all n bytes or none. The limit itself is allowed: with 10 bytes held and a limit of 12,
// 2 more fit and 3 are refused. The bytes must not lie inside the value, whose storage may move.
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
  // The whole stream is built in memory first, so a refused value is reported by its id before any
  // file exists.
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
  // The close is tried even after a failed write, and its own failure also keeps the file from
  // being stored.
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
  // 1 means the file was written and handed over, not that the member was kept.
  return 1;
}
