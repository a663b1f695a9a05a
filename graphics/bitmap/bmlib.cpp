// Bitmap libraries: numbered folder lists searched for BMP files by base name,
// and one process-wide cache of the images found, shared by procedures and the
// toolbar. Every caller gets its own reference; the cache holds one more, so an
// image lives until the cache lets go of it too. A folder path that would not
// fit 256 bytes is skipped, never cut.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/sys.h"
#include "graphics/bitmap/bitmap.h"
#include "platform/image.h"

namespace {
enum : int { BM_BUCKETS = 256, BM_PATH = 256 };

struct BmLibrary {
  char* pathList;  // right after the record
  int32_t id;
  int32_t checkTimes;
  BmLibrary* next;
};

struct BmCacheEntry {
  char* path;      // right after the record
  int32_t library;
  double time;     // the file's modification time when loaded (0 unknown)
  GioImage* image;
  BmCacheEntry* next;
};

BmLibrary* bmLibraries;
int32_t bmNextId = 1;
BmCacheEntry* bmCache[BM_BUCKETS];

const uint8_t* bmPerm() { return strHashPerm ? strHashPerm : strLangPerm; }

int bmBucket(const char* name) { return strhash(name, nullptr, bmPerm()) & (BM_BUCKETS - 1); }

BmLibrary* bmLibrary(int id) {
  for (BmLibrary* l = bmLibraries; l; l = l->next)
    if (l->id == id) return l;
  return nullptr;
}

// The base name of a path: after the last colon, slash or backslash, without a
// final ".bmp"; compared with the requested name exactly.
bool bmSameName(const char* path, const char* name) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == ':' || *p == '/' || *p == '\\') base = p + 1;
  size_t n = std::strlen(base);
  if (n >= 4 && std::strcmp(base + n - 4, ".bmp") == 0) n -= 4;
  return n == std::strlen(name) && std::memcmp(base, name, n) == 0;
}

BmCacheEntry* bmlibFind(int id, const char* name) {
  for (BmCacheEntry* e = bmCache[bmBucket(name)]; e; e = e->next)
    if (e->library == id && bmSameName(e->path, name)) return e;
  return nullptr;
}

// The file's modification time as the file services give it (0 unreadable).
double bmFileTime(const char* path) { return fileInfo(path, 0) ? fileInfo(path, 1) : 0; }

void bmDropImage(BmCacheEntry* e) {
  if (e->image) objRelease(&e->image->obj);
  e->image = nullptr;
}
}  // namespace

int bmlibRegister(const char* pathList, int checkTimes) {
  if (!pathList) pathList = "";
  for (BmLibrary* l = bmLibraries; l; l = l->next)
    if (std::strcmp(l->pathList, pathList) == 0) return l->id;
  size_t n = std::strlen(pathList);
  BmLibrary* l = static_cast<BmLibrary*>(memAlloc(sizeof(BmLibrary) + n + 1));
  if (!l) return -1;
  l->pathList = reinterpret_cast<char*>(l + 1);
  std::memcpy(l->pathList, pathList, n + 1);
  l->id = bmNextId++;
  l->checkTimes = checkTimes;
  l->next = bmLibraries;
  bmLibraries = l;
  return l->id;
}

GioImage* bmlibLoad(int id, const char* name, int) {
  BmLibrary* lib = bmLibrary(id);
  if (!lib || !name) return nullptr;
  BmCacheEntry* e = bmlibFind(id, name);
  if (e) {
    if (lib->checkTimes) {
      double t = bmFileTime(e->path);
      if (t != 0 && t > e->time) {
        e->time = t;
        bmDropImage(e);
        int status = 0;
        e->image = im_load(e->path, 0, &status);
      }
    }
  } else {
    char cwd[BM_PATH];
    char path[BM_PATH];
    GioImage* image = nullptr;
    const char* p = lib->pathList;
    while (*p && !image) {
      while (*p == ' ' || *p == '\t') ++p;
      const char* end = std::strchr(p, ';');
      if (!end) end = p + std::strlen(p);
      int len = static_cast<int>(end - p);
      const bool absolute = len > 0 && (p[0] == '/' || p[0] == '\\');
      int written;
      if (absolute) {
        written = std::snprintf(path, sizeof path, "%.*s/%s.bmp", len, p, name);
      } else {
        sysGetCwd(cwd, sizeof cwd);
        size_t c = std::strlen(cwd);
        const char* sep = c && cwd[c - 1] == '/' ? "" : "/";
        written = len ? std::snprintf(path, sizeof path, "%s%s%.*s/%s.bmp", cwd, sep, len, p, name)
                      : std::snprintf(path, sizeof path, "%s%s%s.bmp", cwd, sep, name);
      }
      if (written > 0 && written < static_cast<int>(sizeof path)) {
        int status = 0;
        image = im_load(path, 0, &status);
      }
      p = *end ? end + 1 : end;
    }
    if (!image) return nullptr;
    size_t n = std::strlen(path);
    e = static_cast<BmCacheEntry*>(memAlloc(sizeof(BmCacheEntry) + n + 1));
    if (!e) {
      objRelease(&image->obj);
      return nullptr;
    }
    e->path = reinterpret_cast<char*>(e + 1);
    std::memcpy(e->path, path, n + 1);
    e->library = id;
    e->time = bmFileTime(path);
    e->image = image;
    int b = bmBucket(name);
    e->next = bmCache[b];
    bmCache[b] = e;
  }
  if (!e->image) return nullptr;
  ++e->image->obj.refcount;
  return e->image;
}

void bmlibForget(int id, const char* name) {
  if (!name) return;
  for (BmCacheEntry** pp = &bmCache[bmBucket(name)]; *pp; pp = &(*pp)->next) {
    BmCacheEntry* e = *pp;
    if (e->library == id && bmSameName(e->path, name)) {
      *pp = e->next;
      bmDropImage(e);
      memFree(&e);
      return;
    }
  }
}

void bmlibRelease(int id) {
  for (BmLibrary** pp = &bmLibraries; *pp;) {
    BmLibrary* l = *pp;
    if (id < 0 || l->id == id) {
      *pp = l->next;
      memFree(&l);
    } else {
      pp = &l->next;
    }
  }
  for (auto& bucket : bmCache) {
    for (BmCacheEntry** pp = &bucket; *pp;) {
      BmCacheEntry* e = *pp;
      if (id < 0 || e->library == id) {
        *pp = e->next;
        bmDropImage(e);
        memFree(&e);
      } else {
        pp = &e->next;
      }
    }
  }
}

int bmlibCacheCount() {
  int n = 0;
  for (BmCacheEntry* e : bmCache)
    for (; e; e = e->next) ++n;
  return n;
}
