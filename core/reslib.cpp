// The resource libraries for the file services and the description compilers:
// opening the pair, listing members by type and pattern, storing a compiled
// description. Every number read from a library is bounded before use; a
// rewrite builds the whole new library in a temporary file of its own and only
// a rename replaces the old one, so a failure never loses the old library.
#include "core/reslib.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/sys.h"

FileRec* resLibFiles[2];
uint8_t* resLibIndex[2];
int resLibSlots[2];
int16_t resLibError;
uint32_t resLibChanges;

const uint16_t resLibTypes[RESLIB_TYPES] = {7, 8, 9, 11, 12, 13, 14, 15};

static const char* const resLibNames[2] = {"resource.lrl", "resource.srl"};
enum { RESLIB_FOLDER_USER = 4, RESLIB_FOLDER_SYS = 0x1002 };
enum : uint32_t { RESLIB_DIR_WHOLE_MAX = 16u << 20 };
enum { RESLIB_REC_MAX = (RESLIB_REC_HEAD + RESLIB_NAME_MAX + 1 + 3) & ~3 };

// ---- Upcall fallbacks ----
static void rlError(int number, const char* arg) {
  std::fprintf(stderr, "message %d%s%s\n", number, arg ? ": " : "", arg ? arg : "");
}
static void rlProgress(int, int, int) {}
static int rlAsk(int, const char* replies) { return replies && *replies ? replies[0] : 0; }
static const char* rlFolder() { return ""; }
static int rlRename(const char* from, const char* to) { return sysRename(from, to); }
static void rlFatal() { sysExit(); }

static constexpr ResLibUpcalls resLibUpFallback = {rlError, rlProgress, rlAsk, rlFolder, rlRename, rlFatal};
ResLibUpcalls resLibUp = resLibUpFallback;
void resLibUpcallsReset() { resLibUp = resLibUpFallback; }

// ---- What the file services read ----
static FileRec* resLibFileServe(int lib) { return (lib == 0 || lib == 1) ? resLibFiles[lib] : nullptr; }
static const uint8_t* resLibIndexServe(int lib, int* slots) {
  if (lib != 0 && lib != 1) return nullptr;
  if (slots) *slots = resLibSlots[lib];
  return resLibIndex[lib];
}

static void resLibForget(int i) {
  memFree(&resLibIndex[i]);
  resLibSlots[i] = 0;
  if (resLibFiles[i]) fileClose(resLibFiles[i]);
}

// Header: 0 signature "150a" (4), 4 type slots n (4, read as 16 bits);
// then n slots of 16 bytes: count, directory offset, first record size,
// directory size (each u32).
static void resLibOpenOne(int i) {
  FileRec* f = resLibFiles[i];
  int ok = i == 0 ? fileOpenExt(resLibNames[0], RESLIB_FOLDER_USER, nullptr, f, FM_READ) != 0
                  : fileOpenSys(resLibNames[1], f, RESLIB_FOLDER_SYS, nullptr, FM_READ) != 0;
  if (!ok || !(f->flags & FILE_OPEN)) {
    resLibForget(i);
    return;
  }
  uint8_t head[RESLIB_HEAD_SIZE];
  int good = fileReadAt(0, RESLIB_HEAD_SIZE, head, f) && std::memcmp(head, "150a", RESLIB_SIG_SIZE) == 0;
  int slots = good ? memGetUShort(head + 4) : 0;
  if (good && slots > 0) {
    resLibIndex[i] = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(slots) * RESLIB_SLOT_SIZE));
    if (!resLibIndex[i]) {
      resLibForget(i);
      return;
    }
    good = fileRead(static_cast<long>(slots) * RESLIB_SLOT_SIZE, resLibIndex[i], f);
  }
  if (!good) {
    // A short index is as unusable as a wrong signature.
    resLibUp.error(RESLIB_MSG_BAD_SIGNATURE, f->path);
    resLibForget(i);
    return;
  }
  if (!resLibIndex[i]) {  // no slots: an empty library
    resLibIndex[i] = static_cast<uint8_t*>(memAllocZero(1));
    if (!resLibIndex[i]) {
      resLibForget(i);
      return;
    }
  }
  resLibSlots[i] = slots;
}

void resLibInstall() {
  fileUp.libFile = resLibFileServe;
  fileUp.libIndex = resLibIndexServe;
}

int resLibOpen() {
  ++resLibChanges;
  for (int i = 0; i < 2; ++i) {
    if (!resLibFiles[i]) {
      resLibFiles[i] = static_cast<FileRec*>(memAllocZero(sizeof(FileRec)));
      if (!resLibFiles[i]) {
        resLibUp.error(RESLIB_MSG_NO_MEMORY, nullptr);
        return 0;
      }
      resLibFiles[i]->handle = -1;
    }
  }
  resLibInstall();
  for (int i = 0; i < 2; ++i) {
    resLibForget(i);
    resLibOpenOne(i);
  }
  return resLibIndex[0] || resLibIndex[1] ? 1 : 0;
}

int resLibClose() {
  ++resLibChanges;
  int ok = 1;
  for (int i = 0; i < 2; ++i) {
    memFree(&resLibIndex[i]);
    resLibSlots[i] = 0;
    if (resLibFiles[i] && (resLibFiles[i]->flags & FILE_OPEN) && !fileClose(resLibFiles[i])) ok = 0;
  }
  return ok;
}

// ---- Listing ----

int resLibNameMatch(const char* name, const char* pattern) {
  const uint8_t* n = reinterpret_cast<const uint8_t*>(name);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
  for (; *p; ++p) {
    if (*p == '*') {
      while (*n && *n != '.') ++n;
    } else if (*p == '?') {
      if (*n && *n != '.') ++n;  // before a "." or the end it matches nothing
    } else {
      if (!*n || sysFoldChar(*p) != sysFoldChar(*n)) return 0;
      ++n;
    }
  }
  return 1;
}

void resLibFreeList(ResLibEntry* entry) {
  while (entry) {
    ResLibEntry* next = entry->next;
    memFree(&entry->folder);
    std::free(entry);
    entry = next;
  }
}

static int resLibListed(const ResLibEntry* list, const char* name) {
  for (; list; list = list->next)
    if (std::strcmp(list->name, name) == 0) return 1;
  return 0;
}

// Appends library lib's members of type that match pattern to *head (tail at
// *tail). dedupe leaves out names already listed. 0 on a read or memory failure.
//
// Directory record: 0 size of the next record (u32, low 16 bits used), 4 data
// offset, 8 data size, 12 origin, 16 zero-ended name; contiguous per type.
static int resLibWalk(int lib, int type, const char* pattern, int dedupe, ResLibEntry** head, ResLibEntry** tail) {
  FileRec* f = resLibFiles[lib];
  if (type < 1 || type > resLibSlots[lib]) return 1;
  const uint8_t* slot = resLibIndex[lib] + RESLIB_SLOT_SIZE * (type - 1);
  uint32_t count = memGetULong(slot), dirPos = memGetULong(slot + 4);
  uint32_t recSize = memGetULong(slot + 8), dirSize = memGetULong(slot + 12);
  if (count == 0) return 1;
  uint8_t* dir = nullptr;
  if (dirSize > 0 && dirSize <= RESLIB_DIR_WHOLE_MAX) dir = static_cast<uint8_t*>(std::malloc(dirSize));
  if (dir && !fileReadAt(dirPos, dirSize, dir, f)) {
    std::free(dir);
    return 0;
  }
  uint8_t small[RESLIB_REC_MAX];
  uint32_t pos = 0;  // from the directory's start
  int ok = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (recSize < RESLIB_REC_HEAD + 1 || recSize > RESLIB_REC_MAX) {
      ok = 0;
      break;
    }
    const uint8_t* rec;
    if (dir) {
      if (pos > dirSize || recSize > dirSize - pos) {
        ok = 0;
        break;
      }
      rec = dir + pos;
    } else {
      if (!fileReadAt(static_cast<long>(dirPos) + pos, recSize, small, f)) {
        ok = 0;
        break;
      }
      rec = small;
    }
    const char* name = reinterpret_cast<const char*>(rec + RESLIB_REC_HEAD);
    size_t len = strnlen(name, recSize - RESLIB_REC_HEAD);
    if (len == recSize - RESLIB_REC_HEAD || len > RESLIB_NAME_MAX) {
      ok = 0;
      break;
    }
    if (resLibNameMatch(name, pattern) && !(dedupe && resLibListed(*head, name))) {
      ResLibEntry* e = static_cast<ResLibEntry*>(std::calloc(1, sizeof(ResLibEntry)));
      if (!e) {
        resLibUp.error(RESLIB_MSG_NO_MEMORY, nullptr);
        ok = 0;
        break;
      }
      std::memcpy(e->name, name, len + 1);
      e->type = static_cast<uint16_t>(type);
      e->state = RESLIB_PRESENT;
      e->offset = memGetULong(rec + 4);
      e->size = memGetULong(rec + 8);
      if (*tail) (*tail)->next = e;
      else *head = e;
      *tail = e;
    }
    pos += recSize;
    recSize = memGetULong(rec) & 0xFFFF;
  }
  std::free(dir);
  return ok;
}

ResLibEntry* resLibFind(const char* pattern, int type, int which) {
  ResLibEntry *head = nullptr, *tail = nullptr;
  resLibError = 0;
  for (int lib = 0; lib < 2; ++lib) {
    if ((which == 0 && lib != 0) || (which == 1 && lib != 1)) continue;
    if (!resLibIndex[lib] || !resLibFiles[lib]) continue;
    if (!resLibWalk(lib, type, pattern, which == 2 && lib == 1, &head, &tail)) {
      resLibFreeList(head);
      resLibError = 1;
      return nullptr;
    }
  }
  return head;
}

// ---- Rewrite ----

// Creates a new file beside the path given (its folder), named
// "resource.<pid>-<n>.tmp"; never opens an existing file.
static int resLibTempCreate(char* path, int) {
  char dir[FILE_PATH_MAX], name[FILE_PATH_MAX + 40];
  nstrncpy(dir, path, FILE_PATH_MAX - 1);
  *const_cast<char*>(fileBaseName(dir)) = '\0';
  for (int i = 0; i < 1000; ++i) {
    int n = std::snprintf(name, sizeof name, "%sresource.%ld-%d.tmp", dir, static_cast<long>(getpid()), i);
    if (n >= FILE_PATH_MAX) {
      fileStatus = FST_BADNAME;
      return -1;
    }
    int fd = sysOpen(name, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL | SYS_O_BINARY);
    if (fd >= 0) {
      std::memcpy(path, name, static_cast<size_t>(n) + 1);
      return fd;
    }
    if (sysAccess(name, 0) != 0) return -1;  // failed for another reason than existing
  }
  return -1;
}

// The path library lib has, or would have: into out (FILE_PATH_MAX).
static int resLibTargetPath(int lib, char* out) {
  if (resLibFiles[lib] && resLibFiles[lib]->path[0] && (resLibFiles[lib]->flags & FILE_OPEN)) {
    nstrncpy(out, resLibFiles[lib]->path, FILE_PATH_MAX - 1);
    return 1;
  }
  FileRec tmp;
  if (lib == 0) {
    if (!fileBuildName(resLibNames[0], RESLIB_FOLDER_USER, nullptr, &tmp)) return 0;
  } else {
    const char* dir = fileSysDir(RESLIB_FOLDER_SYS);
    if (!dir) return 0;
    size_t n = std::strlen(dir);
    int sep = n && dir[n - 1] != '/';
    if (n + 1 + std::strlen(resLibNames[1]) >= sizeof tmp.path) return 0;
    std::snprintf(tmp.path, sizeof tmp.path, "%s%s%s", dir, sep ? "/" : "", resLibNames[1]);
  }
  nstrncpy(out, tmp.path, FILE_PATH_MAX - 1);
  return 1;
}

// The source of one member: its place in library lib, or its own file.
static int resLibCopy(const ResLibEntry* e, int lib, FileRec* out, uint32_t* size) {
  static uint8_t buf[RESLIB_COPY_BLOCK];
  *size = 0;
  if ((e->state & 7) == RESLIB_PRESENT) {
    FileRec* lf = resLibFiles[lib];
    uint32_t left = e->size;
    if (!lf || !(lf->flags & FILE_OPEN) || !fileSeek(e->offset, lf)) return 0;
    while (left) {
      uint32_t n = left < uint32_t{RESLIB_COPY_BLOCK} ? left : uint32_t{RESLIB_COPY_BLOCK};
      if (!fileRead(n, buf, lf) || !fileWrite(n, buf, out)) return 0;
      left -= n;
      *size += n;
    }
    return 1;
  }
  FileRec src;
  char path[int{FILE_PATH_MAX} + int{RESLIB_NAME_MAX} + 2];
  int n = std::snprintf(path, sizeof path, "%s%s", e->folder ? e->folder : "", e->name);
  if (n < 0 || n >= FILE_PATH_MAX || !fileBuildName(path, 3, nullptr, &src)) return 0;
  if (!fileOpen(&src, FM_READ)) return 0;
  int ok = 1;
  for (;;) {
    int more = fileRead(RESLIB_COPY_BLOCK, buf, &src);
    long got = fileCount > 0 ? fileCount : 0;
    if (!more && fileStatus != FST_END) ok = 0;
    if (!ok) break;
    if (got && !fileWrite(got, buf, out)) ok = 0;
    if (!ok) break;
    if (static_cast<uint64_t>(*size) + static_cast<uint64_t>(got) > 0xFFFFFFFFu) ok = 0;
    *size += static_cast<uint32_t>(got);
    if (!more) break;
  }
  fileClose(&src);
  return ok;
}

static int resLibKept(uint8_t state) {
  return (state & 7) == RESLIB_PRESENT || ((state & (RESLIB_NEW | RESLIB_REPLACE)) && !(state & RESLIB_DROP));
}

// Appends a directory record for name; the previous record of the type learns its size.
struct RlDir {
  uint8_t* bytes;
  size_t len, cap;
  size_t lastRec;  // offset of the type's last record, or SIZE_MAX
};

static int resLibDirAdd(RlDir* d, const char* name, uint32_t offset, uint32_t size, int fromLib) {
  size_t nameLen = std::strlen(name);
  size_t recSize = (nameLen + 23) & ~static_cast<size_t>(3);
  if (d->len + recSize > d->cap) {
    size_t cap = d->cap ? d->cap * 2 : 1024;
    while (cap < d->len + recSize) cap *= 2;
    uint8_t* p = static_cast<uint8_t*>(std::realloc(d->bytes, cap));
    if (!p) return 0;
    d->bytes = p;
    d->cap = cap;
  }
  uint8_t* r = d->bytes + d->len;
  std::memset(r, 0, recSize);
  memPutLong(r + 4, offset);
  memPutLong(r + 8, size);
  memPutLong(r + 12, fromLib ? 1 : 0);
  std::memcpy(r + RESLIB_REC_HEAD, name, nameLen);
  if (d->lastRec != SIZE_MAX) memPutLong(d->bytes + d->lastRec, static_cast<int64_t>(recSize));
  d->lastRec = d->len;
  d->len += recSize;
  return 1;
}

int resLibRewrite(int lib, ResLibEntry* const lists[RESLIB_TYPES], const char* newFrom, const char* newName) {
  char target[FILE_PATH_MAX];
  if (!resLibTargetPath(lib, target)) {
    resLibUp.error(RESLIB_MSG_REWRITE, nullptr);
    return 0;
  }
  FileRec tmp;
  std::memset(&tmp, 0, sizeof tmp);
  nstrncpy(tmp.path, target, FILE_PATH_MAX - 1);
  if (!fileCreateWith(&tmp, resLibTempCreate)) {
    resLibUp.error(RESLIB_MSG_REWRITE, nullptr);
    return 0;
  }
  uint8_t head[RESLIB_HEAD_SIZE + RESLIB_SLOTS_WRITTEN * RESLIB_SLOT_SIZE] = {};
  std::memcpy(head, "150a", 4);
  memPutLong(head + 4, RESLIB_SLOTS_WRITTEN);
  int count = 0;
  for (int k = 0; k < RESLIB_TYPES; ++k)
    for (const ResLibEntry* e = lists[k]; e; e = e->next)
      if (resLibKept(e->state)) ++count;

  RlDir dirs[RESLIB_TYPES] = {};
  uint32_t typeCount[RESLIB_TYPES] = {};
  int ok = fileWrite(sizeof head, head, &tmp);
  uint32_t at = sizeof head;
  int done = 0;
  for (int k = 0; ok && k < RESLIB_TYPES; ++k) {
    dirs[k].lastRec = SIZE_MAX;
    for (const ResLibEntry* e = lists[k]; ok && e; e = e->next) {
      if (!resLibKept(e->state)) continue;
      resLibUp.progress(RESLIB_MSG_COPYING, ++done, count);
      uint32_t size = 0;
      ok = resLibCopy(e, lib, &tmp, &size);
      const char* name = newFrom && newName && std::strcmp(e->name, newFrom) == 0 && !((e->state & 7) == RESLIB_PRESENT)
                             ? newName
                             : e->name;
      ok = ok && resLibDirAdd(&dirs[k], name, at, size, (e->state & 7) == RESLIB_PRESENT);
      if (ok && static_cast<uint64_t>(at) + size > 0x7FFFFFFFu) ok = 0;
      at += size;
      ++typeCount[k];
    }
  }
  // The directories after all data; each type's slot at 8 + 16 * (t - 1).
  for (int k = 0; ok && k < RESLIB_TYPES; ++k) {
    if (!typeCount[k]) continue;
    uint8_t* slot = head + RESLIB_HEAD_SIZE + RESLIB_SLOT_SIZE * (resLibTypes[k] - 1);
    memPutLong(slot, typeCount[k]);
    memPutLong(slot + 4, at);
    memPutLong(slot + 8, static_cast<int64_t>((std::strlen(reinterpret_cast<char*>(dirs[k].bytes + 16)) + 23) & ~3u));
    memPutLong(slot + 12, static_cast<int64_t>(dirs[k].len));
    ok = fileWrite(static_cast<long>(dirs[k].len), dirs[k].bytes, &tmp);
    at += static_cast<uint32_t>(dirs[k].len);
  }
  ok = ok && fileWriteAt(0, sizeof head, head, &tmp) && fileCommit(&tmp);
  for (int k = 0; k < RESLIB_TYPES; ++k) std::free(dirs[k].bytes);
  int closed = fileClose(&tmp);
  if (!ok || !closed) {
    resLibUp.error(RESLIB_MSG_REWRITE, nullptr);
    fileDelete(&tmp);
    return 0;
  }
  // The new library takes the old one's name in one step: the old one stays
  // whole until the rename has happened.
  int wasOpen = resLibIndex[0] || resLibIndex[1];
  resLibClose();
  int renamed = resLibUp.rename(tmp.path, target) == 0;
  if (!renamed) {
    resLibUp.error(RESLIB_MSG_RENAME, nullptr);
    fileDelete(&tmp);
  }
  if (!resLibOpen() && (renamed || wasOpen)) {
    resLibUp.error(RESLIB_MSG_REOPEN, nullptr);
    resLibUp.fatal();
  }
  return renamed;
}

// ---- Storing a compiled description ----

static int resLibStorable(int type) {
  for (uint16_t t : resLibTypes)
    if (t == type) return 1;
  return 0;
}

void resLibAddMember(const char* compiled, const char* member, int type, int lib) {
  resLibError = 0;
  if (!resLibStorable(type) || (lib != 0 && lib != 1)) {
    resLibUp.error(RESLIB_MSG_NOT_STORABLE, nullptr);
    return;
  }
  ResLibEntry* lists[RESLIB_TYPES] = {};
  int k0 = 0;
  for (int k = 0; k < RESLIB_TYPES; ++k) {
    if (resLibTypes[k] == type) k0 = k;
    // "*" takes every member, with or without an extension: each one listed
    // here is one the rewrite keeps.
    lists[k] = resLibFind("*", resLibTypes[k], lib);
    if (resLibError) {
      resLibUp.error(RESLIB_MSG_NOT_STORABLE, nullptr);
      for (int j = 0; j < k; ++j) resLibFreeList(lists[j]);
      resLibError = 1;
      return;
    }
  }
  const char* memberName = fileBaseName(member);
  ResLibEntry* found = nullptr;
  for (ResLibEntry* e = lists[k0]; e; e = e->next)
    if (sysStrICmp(e->name, memberName) == 0) found = e;
  int go = 1;
  if (std::strlen(compiled) > RESLIB_NAME_MAX || std::strlen(memberName) > RESLIB_NAME_MAX) {
    resLibUp.error(RESLIB_MSG_NOT_STORABLE, nullptr);
    resLibError = 1;
    go = 0;
  } else if (found) {
    if (resLibUp.ask(RESLIB_MSG_REPLACE, "yn") != 'y') {
      resLibError = 1;
      go = 0;
    } else {
      found->state = RESLIB_REPLACE;
      std::strcpy(found->name, compiled);
    }
  } else {
    ResLibEntry* e = static_cast<ResLibEntry*>(std::calloc(1, sizeof(ResLibEntry)));
    const char* folder = resLibUp.currentFolder();
    int hasDir = std::strchr(compiled, '/') || std::strchr(compiled, '\\');
    if (e && folder && *folder && !hasDir) e->folder = memStrDup(folder);
    if (!e || (folder && *folder && !hasDir && !e->folder)) {
      std::free(e);
      resLibUp.error(RESLIB_MSG_NOT_STORABLE, nullptr);
      resLibError = 1;
      go = 0;
    } else {
      std::strcpy(e->name, compiled);
      e->type = static_cast<uint16_t>(type);
      e->state = RESLIB_NEW;
      e->next = lists[k0];
      lists[k0] = e;
    }
  }
  if (go) {
    resLibRewrite(lib, lists, compiled, memberName);
    resLibError = 0;
  }
  for (int k = 0; k < RESLIB_TYPES; ++k) resLibFreeList(lists[k]);
}

// The path of name: as given when it holds a folder, else in the folder of
// path. Into out (FILE_PATH_MAX); 0 when it does not fit.
static int resLibBeside(const char* path, const char* name, char* out) {
  int hasDir = std::strchr(name, '/') || std::strchr(name, '\\');
  size_t dirLen = hasDir ? 0 : static_cast<size_t>(fileBaseName(path) - path);
  size_t n = std::strlen(name);
  if (dirLen + n >= FILE_PATH_MAX || n == 0) return 0;
  std::memcpy(out, path, dirLen);
  std::memcpy(out + dirLen, name, n + 1);
  for (char* q = out; *q; ++q)
    if (*q == '\\') *q = '/';
  return 1;
}

void resLibStoreCompiled(const char* compiled, const char* member, int type) {
  FileRec cf;
  for (;;) {
    int reply = resLibUp.ask(RESLIB_MSG_WHERE, "dls");
    if (reply == 0) {
      if (resLibUp.ask(RESLIB_MSG_ABANDON, "yn") == 'y') break;
      continue;
    }
    if (reply == 'd') {
      // The description file goes beside the compiled one unless member names
      // its folder. The rename replaces an existing file in one step, so the
      // old file is kept whenever the new one cannot take its place.
      char target[FILE_PATH_MAX];
      if (!fileBuildName(compiled, 3, nullptr, &cf) || !resLibBeside(cf.path, member, target)) {
        resLibUp.error(RESLIB_MSG_MOVE, nullptr);
        break;
      }
      SysStat st{};
      if (sysStat(target, &st) == 0 && resLibUp.ask(RESLIB_MSG_OVERWRITE, "yn") != 'y') continue;
      if (resLibUp.rename(cf.path, target) == 0) return;
      resLibUp.error(RESLIB_MSG_MOVE, nullptr);
      break;
    }
    if (reply == 'l' || reply == 's') {
      resLibAddMember(compiled, member, type, reply == 'l' ? 0 : 1);
      if (resLibError) continue;
      break;
    }
  }
  if (fileBuildName(compiled, 3, nullptr, &cf)) fileDelete(&cf);
}
