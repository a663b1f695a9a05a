// Loading overlays and the menu-table stack. Every position, size and offset
// in an overlay is outside input: each is checked against the file or block
// it points into before anything is allocated or read, and a damaged overlay
// fails to load with its report instead of being read out of bounds.
#include "supervisor/tables/overlay.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/bytes.h"
#include "core/mem.h"
#include "supervisor/base/state.h"

Overlay* ovShared = nullptr;
Overlay* ovModule = nullptr;
MenuTable* ovTable = nullptr;
MenuTable ovBaseTable;
MenuTable ovCommandTable;
MenuTable ovCompanionTable;
int ovTableIsBase = 0;
int ovDescStale = 0;

static void ovReportStderr(const char* text) { std::fprintf(stderr, "%s\n", text); }
void (*ovReportHook)(const char* text) = ovReportStderr;
void ovReportHookReset() { ovReportHook = ovReportStderr; }

void ovSetShared(Overlay* ov) {
  ovShared = ov;
  msgSetShared(ov ? &ov->texts : nullptr);
}

void ovSetModule(Overlay* ov) {
  ovModule = ov;
  msgSetModule(ov ? &ov->texts : nullptr);
}

int ovOpen(Overlay* ov, const char* path) {
  std::snprintf(ov->fileName, sizeof ov->fileName, "%s", path);
  ov->file = std::fopen(path, "rb");
  return ov->file != nullptr;
}

void ovClose(Overlay* ov) {
  if (ov->file) std::fclose(ov->file);
  ov->file = nullptr;
}

static void ovRelease(Overlay* ov) {
  msgForgetTables(&ov->texts);  // cached texts point into the blocks freed here
  memFree(&ov->block);
  memFree(&ov->pool1);
  ov->blockSize = ov->pool1Size = 0;
  ov->expansion = ov->menuDir = ov->strDir = nullptr;
  std::memset(&ov->texts, 0, sizeof ov->texts);
}

void ovFree(Overlay* ov) {
  ovClose(ov);
  ovRelease(ov);
}

static long ovFileSize(FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  return std::ftell(f);
}

static int ovReadAt(FILE* f, long pos, void* dst, size_t n) {
  return std::fseek(f, pos, SEEK_SET) == 0 && std::fread(dst, 1, n, f) == n;
}

// An offset inside the block that leaves at least `need` bytes after it.
static int ovFits(const Overlay* ov, uint32_t off, uint32_t need) {
  return off < ov->blockSize && need <= ov->blockSize - off;
}

// Text dump for translators: the data block from pool 0 to its end, then the
// whole pool-1 block, into "<value>i.<first two identifier characters>".
static void ovTextDump(Overlay* ov, uint32_t pool0Off) {
  const char* dest = std::getenv("MTXTSNARF");
  if (!dest || !*dest) return;
  char name[600];
  std::snprintf(name, sizeof name, "%si.%.2s", dest, ov->ident);
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  ov->dumpSize[0] = pool0Off < ov->blockSize ? ov->blockSize - pool0Off : 0;
  ov->dumpSize[1] = ov->pool1Size;
  std::fwrite(ov->block + pool0Off, 1, ov->dumpSize[0], f);
  std::fwrite(ov->pool1, 1, ov->pool1Size, f);
  std::fclose(f);
}

// The steps of a load that can fail; the code names the cause.
static int ovLoadParts(Overlay* ov, int* code) {
  *code = OV_ERR_READ;
  uint8_t h[OV_HEADER_SIZE];
  if (!ov->file || !ovReadAt(ov->file, 0, h, sizeof h)) return 0;
  std::memcpy(ov->ident, h, OV_IDENT_SIZE);
  ov->ident[OV_IDENT_SIZE] = '\0';
  ov->helpPos = memGetULong(h + OV_HELP_POS);
  uint32_t size = memGetULong(h + OV_BLOCK_SIZE);
  if (size == 0) return 1;
  long fileSize = ovFileSize(ov->file);
  uint32_t blockPos = memGetULong(h + OV_BLOCK_POS);
  if (fileSize < 0 || blockPos > static_cast<uint64_t>(fileSize) || size > fileSize - blockPos) return 0;
  ov->block = static_cast<uint8_t*>(memAlloc(size));
  if (!ov->block) return *code = OV_ERR_MEMORY, 0;
  ov->blockSize = size;
  if (!ovReadAt(ov->file, blockPos, ov->block, size)) return 0;

  uint32_t expand = memGetULong(h + OV_EXPAND_OFF), menu = memGetULong(h + OV_MENU_DIR_OFF);
  uint32_t perm = memGetULong(h + OV_PERM_OFF), strs = memGetULong(h + OV_STR_DIR_OFF);
  uint32_t pool0 = memGetULong(h + OV_POOL0_OFF);
  if (expand) {
    if (!ovFits(ov, expand, 2)) return 0;
    ov->expansion = ov->block + expand + 2;
  }
  for (uint32_t dir : {menu, strs}) {
    if (dir && (!ovFits(ov, dir, 4) ||
                static_cast<uint64_t>(memGetULong(ov->block + dir)) * OV_DIR_ENTRY > ov->blockSize - dir - 4))
      return 0;
  }
  if (menu) ov->menuDir = ov->block + menu;
  if (strs) ov->strDir = ov->block + strs;
  if (perm) {
    if (!ovFits(ov, perm, 256)) return 0;
    if (!hashTableLoad(ov->block + perm)) return *code = OV_ERR_MEMORY, 0;
  }
  if (pool0) {
    if (!ovFits(ov, pool0, 1)) return 0;
    ov->texts.pool[0] = ov->block + pool0;
    ov->texts.poolSize[0] = size - pool0;
    for (int t = 0; t < 3; ++t) {
      uint32_t off = memGetULong(h + OV_TABLE0_OFF + 4 * t);
      if (!off) continue;
      if (!ovFits(ov, off, 2)) return 0;
      ov->texts.table[t] = ov->block + off;
      ov->texts.tableSize[t] = size - off;
    }
  }
  uint8_t len[2];
  if (!ovReadAt(ov->file, memGetULong(h + OV_POOL1_POS), len, 2)) return 0;
  uint32_t n = memGetUShort(len);
  ov->pool1 = static_cast<uint8_t*>(memAllocZero(n + 2));
  if (!ov->pool1) return *code = OV_ERR_MEMORY, 0;
  ov->pool1Size = n + 2;
  if (n && std::fread(ov->pool1 + 2, 1, n, ov->file) != n) return 0;
  ov->texts.pool[1] = ov->pool1;
  ov->texts.poolSize[1] = n + 2;
  ovTextDump(ov, pool0);
  return 1;
}

int ovLoad(Overlay* ov, int report) {
  ovRelease(ov);
  int code;
  if (ovLoadParts(ov, &code)) return 1;
  char what[300], text[700];
  std::snprintf(what, sizeof what, msgGetText(34899, nullptr), code, ov->fileName);
  if (report) {
    std::snprintf(text, sizeof text, "%s (%s)", what, msgGetText(34099 + code, nullptr));
    ovReportHook(text);
  }
  ovClose(ov);
  ovRelease(ov);
  return 0;
}

int ovStrTable(const Overlay* ov, int number, StrTable* out) {
  std::memset(out, 0, sizeof *out);
  if (!ov || !ov->strDir) return 0;
  uint32_t count = memGetULong(ov->strDir);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = ov->strDir + 4 + OV_DIR_ENTRY * i;
    if (memGetULong(e + 4) != static_cast<uint32_t>(number)) continue;
    uint32_t off = memGetULong(e);
    if (off >= ov->blockSize) return 0;
    uint32_t avail = ov->blockSize - off;
    return strTabBind(out, ov->block + off, avail > 0x10000 ? 0x10000 : avail);
  }
  return 0;
}

int ovBindStringTables(const Overlay* ov) {
  int found = 0;
  for (const StrTabSlot& s : strTabSlots) found += ovStrTable(ov, s.number, s.table);
  return found;
}

void ovMenuRelease(MenuTable* r) {
  for (int i = 0; i < MENU_ARRAYS; ++i) {
    memFree(&r->array[i]);
    r->arraySize[i] = 0;
  }
}

// Bytes of each stored array, from the header words, in reading order.
static uint64_t ovMenuArrayBytes(const uint32_t* head, int i) {
  static const struct {
    int word;
    int unit;
  } sizes[6] = {{0, 2}, {1, 1}, {2, 2}, {3, 1}, {5, 8}, {6, 2}};
  return static_cast<uint64_t>(head[sizes[i].word]) * sizes[i].unit;
}

static int ovMenuRead(Overlay* ov, uint32_t pos, MenuTable* r) {
  uint8_t h[OV_MENU_HEAD];
  long fileSize = ov->file ? ovFileSize(ov->file) : -1;
  if (fileSize < 0 || !ovReadAt(ov->file, pos, h, sizeof h)) return 0;
  uint64_t total = 0;
  for (int i = 0; i < 10; ++i) r->head[i] = memGetULong(h + 4 * i);
  for (int i = 0; i < 6; ++i) total += ovMenuArrayBytes(r->head, i);
  if (total > static_cast<uint64_t>(fileSize) - pos - OV_MENU_HEAD) return 0;
  for (int i = 0; i < 6; ++i) {
    uint32_t n = static_cast<uint32_t>(ovMenuArrayBytes(r->head, i));
    r->array[i] = static_cast<uint8_t*>(memAllocZero(n + 1));
    if (!r->array[i]) return 0;
    r->arraySize[i] = n;
    if (n && std::fread(r->array[i], 1, n, ov->file) != n) return 0;
  }
  r->endPos = pos + OV_MENU_HEAD + static_cast<uint32_t>(total);
  return 1;
}

int ovMenuLoad(int number, MenuTable* r) {
  Overlay* ov = (number & 0x8000) ? ovShared : ovModule;
  number &= 0x7FFF;
  if (!ov || !ov->menuDir) return 0;
  std::memset(r, 0, sizeof *r);
  if (r == &ovCommandTable) r->link = &ovBaseTable;
  uint32_t count = memGetULong(ov->menuDir);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = ov->menuDir + 4 + OV_DIR_ENTRY * i;
    if (memGetULong(e + 8) != static_cast<uint32_t>(number)) continue;
    if (!ovMenuRead(ov, memGetULong(e + 4), r)) {
      ovMenuRelease(r);
      ovReportHook(msgGetText(34900, nullptr));
      return 0;
    }
    r->overlay = ov;
    return 1;
  }
  return 0;
}

int ovPush(int number, MenuTable* r, HookCommandKeysFn keys, SuperCommandFn handler) {
  MenuTable* next;
  if (number == -1) {
    if (ovTable == &ovCommandTable) return 0;
    if (ovTable) {
      MenuTable* top = ovTable;
      next = top->prev;
      keys = top->savedKeys;
      handler = top->savedHandler;
      ovMenuRelease(top);
    } else {
      if (!r) return 0;  // nothing to re-establish
      next = r;
    }
  } else {
    int base = number == 0 || (number & 0x8000);
    if (base) {
      r = &ovBaseTable;
      ovMenuRelease(r);
    }
    if (!r || !ovMenuLoad(number, r)) return 0;
    if (superModule == 1) {
      ovMenuRelease(&ovCompanionTable);
      r->link = ovMenuLoad(number + 100, &ovCompanionTable) ? &ovCompanionTable : nullptr;
    }
    if (!base) {
      if (ovTable) ovTable->link = r;
      r->prev = ovTable;
      r->savedKeys = moduleHooks.commandKeys;
      r->savedHandler = superCommandHandler;
    }
    next = r;
  }
  ovTable = next;
  ovTableIsBase = ovTable == &ovBaseTable;
  moduleHooks.commandKeys = keys;
  superCommandHandler = handler;
  if (superModule != 1) {
    if (ovTable) ovTable->link = nullptr;
  } else {
    ovCompanionTable.link = nullptr;
  }
  ovDescStale = 1;
  return 1;
}

char* strMenuWord(int n, char* buffer, size_t size) {
  if (!buffer || !size) return buffer;
  buffer[0] = '\0';
  const MenuTable* t = ovTable;
  if (!t || n < 0 || static_cast<uint32_t>(n) >= t->head[6] || !t->array[MENU_WORD_INDEX]) return buffer;
  uint32_t w = memGetUShort(t->array[MENU_WORD_INDEX] + 2 * n);
  if (w >= t->head[0]) return buffer;
  uint32_t off = memGetUShort(t->array[MENU_WORD_OFFSETS] + 2 * w);
  uint32_t poolSize = t->arraySize[MENU_WORD_POOL];
  if (off >= poolSize) return buffer;
  const char* src = reinterpret_cast<const char*>(t->array[MENU_WORD_POOL] + off);
  size_t len = strnlen(src, poolSize - off);
  if (len > size - 1) len = size - 1;
  std::memcpy(buffer, src, len);
  buffer[len] = '\0';
  return buffer;
}

char* strMenuWord(int n, std::nullptr_t) {
  static char shared[64];
  return strMenuWord(n, shared, sizeof shared);
}
