// The view tests' fixture and builders: the storage fixture with real key
// files, the database screen fixture for texts and prompts, the view
// operations as the program installs them, and record bytes for fixtures.
#include "view_support.h"

#include <cstring>

#include "../commands/screen_support.h"
#include "core/bytes.h"
#include "core/dochdr.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/sys.h"
#include "db/design/vwdesign.h"
#include "db/storage/db.h"
#include "db/views/view.h"
#include "lang/expr/eval.h"
#include "lang/values/vars.h"
#include "supervisor/keys/key.h"

namespace {

// The screen and overlays of the database command tests, run as a part of
// this fixture.
struct ScreenPart : DbScreenTest {
  void up() { SetUp(); }
  void down() { TearDown(); }
  // The test framework's base class leaves TestBody pure virtual, so it needs a body here before
  // ScreenPart can be created with new outside a TEST.
  void TestBody() override {}
};
ScreenPart* screen;

std::deque<int> fed;
// Pushed-back keys go first, then the queue in order. An empty queue answers 763, the code type()
// queues for Escape, so a prompt that reads too far is cancelled instead of waiting.
int fedKeys() {
  if (keyPushedBack()) return keyUngetTake();
  if (fed.empty()) return 763;
  int k = fed.front();
  fed.pop_front();
  return k;
}

int moduleThree() { return 3; }
const char* savedInstall;

}  // namespace

// The base fixture comes up first and the screen part second; TearDown takes them down in the
// opposite order. The calculation stacks and the shared text buffer are made only when missing and
// outlive the test.
void ViewTest::SetUp() {
  DbRecordTest::SetUp();
  screen = new ScreenPart;
  screen->up();
  keyModuleSource = fedKeys;
  fed.clear();
  docUpcallsReset();
  docUp.module = moduleThree;
  // Saved before the path is replaced, since TearDown puts this value back. The cipher is unloaded
  // after the switch, so a table loaded under the earlier path is not kept.
  savedInstall = sysInstallPath;
  sysInstallPath = KORVE_BUILD_ROOT "/";  // the cipher's table
  enCipherUnload();
  if (!calcStack) calcStacksInit(100, 2048);
  dbViewList = dbCurView = nullptr;
  dbCurTable = nullptr;
  dbViewOpsReset();
  vwOpsInstall();
  vwDesignInstall();
  vwAllocHook = memAllocZero;
  // The module's shared text buffer, as its start makes it (whatever test ran before).
  if (!dbFieldBuf || dbFieldCap <= 0) {
    memFree(&dbFieldBuf);
    dbFieldBuf = static_cast<char*>(memAllocZero(512));
    // The capacity is 16 bytes less than the allocation: 496 usable of 512.
    dbFieldCap = 512 - 16;
  }
}

// Views are freed first, while the storage and screen fixtures are still up; the base fixture goes
// last.
void ViewTest::TearDown() {
  freeAll();
  vwAllocHook = memAllocZero;
  keyModuleSource = keySourceDefault;
  enCipherUnload();
  sysInstallPath = savedInstall;
  docUpcallsReset();
  screen->down();
  delete screen;
  screen = nullptr;
  varFreeAll();
  DbRecordTest::TearDown();
}

std::deque<int>& ViewTest::keys() { return fed; }

void ViewTest::type(const std::string& text) {
  // The cast through unsigned char keeps characters above 127 from becoming negative key codes
  // where char is signed. "ab\r" queues 97, 98, 749.
  for (char c : text) fed.push_back(c == '\r' ? 749 : c == '\x1b' ? 763 : static_cast<unsigned char>(c));
}

DbView* ViewTest::view() { return vwAlloc(nullptr); }

// The loop takes the head of dbViewList each time and relies on vwFree to unlink it.
void ViewTest::freeAll() {
  dbCurView = nullptr;
  dbCurTable = nullptr;
  // A window belongs to a view and its twin: freed once.
  while (DbView* v = dbViewList) {
    if (DbViewWindow* w = v->vw_window) {
      // Clears the window from each listed view that shares it, v included, before vwFree sees any
      // of them. The twin is checked separately because it need not be on the list.
      for (DbView* o = dbViewList; o; o = o->vw_next)
        if (o->vw_window == w) o->vw_window = nullptr;
      if (v->vw_twin && v->vw_twin->vw_window == w) v->vw_twin->vw_window = nullptr;
      memFree(&w);
    }
    vwFree(v);
  }
}

std::string ViewTest::text(int number) {
  char buf[300];
  msgGetText(number, buf, sizeof buf);
  return buf;
}

// ---- Building views

void itemText(DbViewItem* it, const ItemText& t) {
  // The name always starts the block and takes at least its terminator, so no later piece can
  // start at 0, and offset 0 is free to mean "absent". Name "AB", field "CD" and mask "X" give
  // field offset 3, format offset 0 and mask offset 6.
  std::string block = t.name + '\0';
  auto piece = [&](const std::string& s) -> int {
    if (s.empty()) return 0;
    const int at = static_cast<int>(block.size());
    block += s + '\0';
    return at;
  };
  // Each call appends to the block, so the order of these calls fixes the layout. The field and
  // format offsets are stored in one byte and must stay below 256.
  it->vi_offfield = static_cast<uint8_t>(piece(t.field));
  it->vi_offformat = static_cast<uint8_t>(piece(t.format));
  it->vi_offmask = static_cast<int16_t>(piece(t.mask));
  it->vi_offhelp = static_cast<int16_t>(piece(t.prompt));
  it->vi_offvalid = it->vi_validlen = 0;
  if (!t.init.empty()) {
    // The initial value is raw bytes without a terminator and may contain zeros, so its length is
    // stored beside its offset.
    it->vi_offvalid = static_cast<int16_t>(block.size());
    it->vi_validlen = static_cast<int16_t>(t.init.size());
    block.append(reinterpret_cast<const char*>(t.init.data()), t.init.size());
  }
  // The item's earlier block is released here, so vi_text must be null or a block the item owns.
  memFree(&it->vi_text);
  it->vi_text = static_cast<char*>(memAllocZero(block.size()));
  std::memcpy(it->vi_text, block.data(), block.size());
}

// Returns the old count, which is the index of the first new entry: 3 entries grown by 2 answers
// 3. The array may move, so pointers from an earlier newItem or newTable must be fetched again
// after growing.
template <class T> static int grow(T** slot, int16_t* count, int n) {
  const int old = *count;
  vwPartGrow(slot, sizeof(T) * static_cast<size_t>(old + n), sizeof(T) * static_cast<size_t>(old));
  *count = static_cast<int16_t>(old + n);
  return old;
}

int addItems(DbView* v, int n) { return grow(&v->vw_items, &v->vw_nitems, n); }
int addTexts(DbView* v, int n) { return grow(&v->vw_texts, &v->vw_ntexts, n); }
int addPos(DbView* v, int n) { return grow(&v->vw_pos, &v->vw_npos, n); }
int addTable(DbView* v) {
  // The table count is one byte wide while grow() takes a 16-bit count, hence the copy out and
  // back.
  int16_t n = v->vw_ntables;
  const int at = grow(&v->vw_tables, &n, 1);
  v->vw_ntables = static_cast<uint8_t>(n);
  return at;
}

DbViewItem* newItem(DbView* v) {
  const int at = addItems(v, 1);
  return &v->vw_items[at];
}

DbViewTable* newTable(DbView* v) {
  const int at = addTable(v);
  return &v->vw_tables[at];
}

// The file slot must already hold an open handle, because type, width and name are read from its
// field definition.
DbViewItem* fieldItem(DbView* v, int slot, int field, int pos) {
  DbViewItem* it = newItem(v);
  const DbHandle* h = v->vw_files[slot];
  const DbFieldDef& d = h->fields[field];
  // The low three bits of the field type go to bits 10 to 12 of the flags; type 5 adds 0x1400.
  it->vi_flags = static_cast<uint16_t>(DB_ITEM_FIELD | ((d.type & 7) << 10));
  it->vi_fileslot = static_cast<uint8_t>(slot);
  it->vi_fieldno = static_cast<int16_t>(field);
  // Lengths 1 to 59 are used as they are; 0 or 60 and above give a width of 10.
  it->vi_width = static_cast<int16_t>(d.length > 0 && d.length < 60 ? d.length : 10);
  it->vi_pos = static_cast<int16_t>(pos);
  itemText(it, {d.name, d.name, "", "", "", {}});
  return it;
}

DbItemExpr* itemExpr(DbViewItem* it, const Bytes& code, const std::string& source) {
  if (!it->vi_calc) it->vi_calc = static_cast<DbItemCalc*>(memAllocZero(sizeof(DbItemCalc)));
  DbItemExpr* e = static_cast<DbItemExpr*>(memAllocZero(sizeof(DbItemExpr)));
  it->vi_calc->ic_expr = e;
  it->vi_flags |= DB_ITEM_CALC;
  e->ie_words[4] = static_cast<uint16_t>(code.size());
  e->ie_words[6] = 0xFFFF;
  e->ie_code = static_cast<uint8_t*>(memAlloc(code.size()));
  std::memcpy(e->ie_code, code.data(), code.size());
  // The extra zeroed byte terminates the source text, as only its characters are copied.
  e->ie_source = static_cast<char*>(memAllocZero(source.size() + 1));
  std::memcpy(e->ie_source, source.c_str(), source.size());
  return e;
}

// Needs vw_nfiles set. Three files give entries 0 and 1, targeting files 1 and 2 with field -1.
// With one file or none, a single entry is still allocated but not filled in.
void relations(DbView* v) {
  const size_t n = v->vw_nfiles > 1 ? v->vw_nfiles - 1u : 0;
  vwPartAlloc(&v->vw_rels, sizeof(DbViewRelation) * (n ? n : 1));
  for (size_t i = 0; i < n; ++i) {
    v->vw_rels[i].vr_targetfile = static_cast<int16_t>(i + 1);
    v->vw_rels[i].vr_targetfield = -1;
  }
}

// Call relations() first. Slot must be at least 1, since the relation of file slot n is entry n -
// 1. Items {4, 7} are stored as 4, 7, -1, the -1 marking the end.
void link(DbView* v, int slot, const std::vector<int>& items, int targetSlot, int targetField) {
  DbViewRelation& r = v->vw_rels[slot - 1];
  r.vr_flags |= 1;
  vwPartAlloc(&r.vr_linkitems, sizeof(int16_t) * (items.size() + 1));
  for (size_t i = 0; i < items.size(); ++i) r.vr_linkitems[i] = static_cast<int16_t>(items[i]);
  r.vr_linkitems[items.size()] = -1;
  r.vr_targetfile = static_cast<int16_t>(targetSlot);
  r.vr_targetfield = static_cast<int16_t>(targetField);
}

// ---- Record bytes

Rec& Rec::u8(unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  return *this;
}
Rec& Rec::u16(unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}
Rec& Rec::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}
Rec& Rec::f64(double v) {
  uint8_t d[8];
  memPutDouble(d, v);
  b.insert(b.end(), d, d + 8);
  return *this;
}
// The count includes the terminator: "AB" becomes 03 00 41 42 00. An empty string is just the zero
// count, with no terminator after it.
Rec& Rec::text(const std::string& t) {
  if (t.empty()) return u16(0);
  u16(static_cast<unsigned>(t.size() + 1));
  b.insert(b.end(), t.begin(), t.end());
  b.push_back(0);
  return *this;
}
Rec& Rec::bytes(const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return *this;
}
// The length covers the tag and fields but not its own two bytes, low byte first. Tag 10 with one
// byte 1 gives 02 00 0A 01. A record must stay below 65536 bytes.
Bytes Rec::done() const {
  Bytes out{static_cast<uint8_t>(b.size()), static_cast<uint8_t>(b.size() >> 8)};
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Rec headerRec(int nfiles, int version, int flags, int nitems, int ntexts, int ntables, int npos,
              const uint8_t* check) {
  Rec r(10);
  r.u8(static_cast<unsigned>(nfiles)).u16(static_cast<unsigned>(version)).f64(730000.0).f64(730001.0);
  for (int k = 0; k < 4; ++k) r.u16(0);
  r.u16(static_cast<unsigned>(flags)).u8(0).u16(0xFFFF);
  Bytes zero(16, 0);
  // A given check must point to at least 16 bytes.
  r.bytes(check ? Bytes(check, check + 16) : zero);
  r.u16(static_cast<unsigned>(nitems)).u16(static_cast<unsigned>(ntexts)).u8(static_cast<unsigned>(ntables));
  r.u16(24).u16(80).u16(static_cast<unsigned>(npos));
  return r;
}

Rec fileRec(const std::string& name) {
  Rec r(11);
  r.text(name).u8(0).bytes(Bytes(16, 0));
  return r;
}

Rec itemRec(int pos, int slot, int flags, int fieldno, int width, const ItemText& t, int calc, int conds) {
  DbViewItem it{};
  itemText(&it, t);
  // itemText() does not report the block's size, so it is counted again here and must follow the
  // same layout: each non-empty piece plus its terminator, the initial value without one. Name
  // "AB" and field "CD" give 6.
  int n = static_cast<int>(t.name.size()) + 1;
  for (const std::string* s : {&t.field, &t.format, &t.mask, &t.prompt})
    if (!s->empty()) n += static_cast<int>(s->size()) + 1;
  n += static_cast<int>(t.init.size());
  Rec r(12);
  r.u16(static_cast<unsigned>(pos)).u8(0).u8(0).u8(static_cast<unsigned>(slot)).u16(0);
  r.u16(static_cast<unsigned>(flags)).u16(static_cast<unsigned>(fieldno)).u16(static_cast<unsigned>(width));
  r.u8(it.vi_offfield).u8(it.vi_offformat).u16(static_cast<uint16_t>(it.vi_offmask));
  r.u16(static_cast<uint16_t>(it.vi_offhelp)).u16(static_cast<uint16_t>(it.vi_offvalid));
  r.u16(static_cast<uint16_t>(it.vi_validlen)).u16(static_cast<unsigned>(n));
  r.bytes(Bytes(it.vi_text, it.vi_text + n));
  r.u8(static_cast<unsigned>(calc));
  // Only calc 1 is followed by the condition count and one more byte.
  if (calc == 1) r.u8(static_cast<unsigned>(conds)).u8(0);
  memFree(&it.vi_text);
  return r;
}

Bytes viewFile(const std::vector<Bytes>& records, int module, int kind) {
  int (*saved)() = docUp.module;
  // Static because the lambda must capture nothing to convert to the plain function pointer
  // docUp.module.
  static int wanted;
  wanted = module;
  docUp.module = [] { return wanted; };
  uint8_t header[DOC_MAX];
  CipherCtx none{};
  const int n = enHeaderWrite(nullptr, header, 0, kind, &none);
  docUp.module = saved;
  Bytes out(header, header + n);
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  // A zero length word where the next record's length would stand ends the records.
  out.push_back(0);
  out.push_back(0);
  return out;
}

std::string streamOf(const std::string& bytes) {
  if (bytes.size() < 32) return "";
  // The 16-bit word at offset 4, low byte first, is the size of the area after the 32 fixed bytes.
  // Bytes 10 01 mean 272, so the stream starts at 304.
  const size_t area = static_cast<uint8_t>(bytes[4]) | (static_cast<size_t>(static_cast<uint8_t>(bytes[5])) << 8);
  // The clamp gives an empty result when the area runs past the end, where substr would otherwise
  // throw.
  return bytes.substr(std::min(bytes.size(), 32 + area));
}
