// Folder listings, the stack of open finds and the pattern matcher. Patterns and
// names are compared in one letter case; the name reported is the one on disk,
// so that a found file opens as itself even beside a name differing only in case.
// A "*" never reaches past a dot of the name unless it ends the pattern.
#include "core/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/chartab.h"
#include "core/cp1252.h"
#include "core/mem.h"
#include "core/sys.h"
#include "core/timer.h"

FileFindRec fileFindRec;
int findUserCount;

static void fhTraceNone(const char*) {}
static int fhStartupNo() { return 0; }
static constexpr FindHooks findHooksFallback = {fhTraceNone, fhStartupNo};
FindHooks findHooks = findHooksFallback;
void findHooksReset() { findHooks = findHooksFallback; }

enum { FIND_HOST_MAX = 4 * FILE_PATH_MAX };

// ---- Folder listing ----

struct FindDir {
  DIR* dir;
  FindDirEntry entry;
};

// Kind, size and local last-write time of a stat result into e.
static void findFillEntry(FindDirEntry* e, const struct stat& st) {
  e->attrib = S_ISDIR(st.st_mode) ? FIND_FOLDER : 0;
  e->size = S_ISDIR(st.st_mode) ? 0 : st.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_size);
  struct tm tm{};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  e->year = static_cast<int16_t>(tm.tm_year + 1900);
  e->month = static_cast<int16_t>(tm.tm_mon + 1);
  e->day = static_cast<int16_t>(tm.tm_mday);
  e->hour = static_cast<int16_t>(tm.tm_hour);
  e->minute = static_cast<int16_t>(tm.tm_min);
  e->second = static_cast<int16_t>(tm.tm_sec);
}

FindDir* findDirOpen(const char* folder) {
  char host[FIND_HOST_MAX];
  const char* name = folder && *folder ? folder : ".";
  DIR* d = nullptr;
  if (sysHostName(name, host, sizeof host, 1) == 0) d = opendir(host);
  if (!d) {
    fileUp.message(FIND_MSG_NO_FOLDER, FMSG_ERROR, folder ? folder : "");
    return nullptr;
  }
  FindDir* fd = static_cast<FindDir*>(memAllocZero(sizeof(FindDir)));
  if (!fd) {
    closedir(d);
    return nullptr;
  }
  fd->dir = d;
  return fd;
}

const FindDirEntry* findDirRead(FindDir* d) {
  if (!d) return nullptr;
  for (;;) {
    struct dirent* e = readdir(d->dir);
    if (!e) return nullptr;
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    FindDirEntry* out = &d->entry;
    int n = cpFromUtf8(e->d_name, out->name, sizeof out->name);
    if (n < 0) continue;  // longer than a name can be here
    struct stat st;
    if (fstatat(dirfd(d->dir), e->d_name, &st, 0) != 0 &&
        fstatat(dirfd(d->dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone since the listing was read
    findFillEntry(out, st);
    out->nameLen = n;
    return out;
  }
}

void findDirClose(FindDir* d) {
  if (!d) return;
  closedir(d->dir);
  memFree(&d);
}

// ---- Patterns ----

static uint8_t patUpper(uint8_t c) {
  if (chrUpperMap) return chrUpperMap[c];
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// Reads the bracket set at *pp (just past its "[") and steps past its "]".
// 0 when it is malformed; else 1 with *hit telling whether c is accepted (a
// negated set never accepts the end of the name, 0).
static int patSet(const uint8_t** pp, uint8_t c, int* hit) {
  const uint8_t* p = *pp;
  int negate = *p == '!';
  if (negate) ++p;
  int members = 0, in = 0, afterMember = 0;
  uint8_t last = 0;
  for (;;) {
    uint8_t ch = *p;
    if (!ch) return 0;
    if (ch == ']' && members) {
      ++p;
      break;
    }
    if (ch == '-' && afterMember) {  // a range from the member before
      uint8_t end = p[1];
      if (!end || end < last) return 0;
      if (c >= last && c <= end) in = 1;
      p += 2;
      afterMember = 0;
      continue;
    }
    if (c == ch) in = 1;
    last = ch;
    afterMember = 1;
    ++members;
    ++p;
  }
  *pp = p;
  *hit = negate ? !in && c : in;
  return 1;
}

int patcheck(const char* pattern) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pattern);
  if (!p || !*p) return 0;
  while (*p) {
    if (*p++ != '[') continue;
    int hit;
    if (!patSet(&p, 0, &hit)) return 0;
  }
  return 1;
}

int patHasWild(const char* text) { return text && std::strpbrk(text, "*?[") ? 1 : 0; }

// Matching keeps where it started, so that a "*" can remember the positions
// already tried without success: each (name, pattern) position pair is tried
// once, whatever the number of stars.
struct PatCtx {
  const uint8_t* name;
  const uint8_t* pattern;
  size_t patLen;
  uint8_t* failed;  // one byte per position pair; null until a star needs it
  int noMemo;       // the table could not be had: plain trying, still right
};

static int patFrom(PatCtx* cx, const uint8_t* n, const uint8_t* p) {
  for (;;) {
    uint8_t pc = *p;
    if (!pc) return !*n || *n == '.';  // a pattern without a dot takes any extension
    switch (pc) {
      case '*': {
        while (*p == '*') ++p;
        if (!*p) return 1;
        if (!cx->failed && !cx->noMemo) {
          size_t names = std::strlen(reinterpret_cast<const char*>(cx->name)) + 1;
          cx->failed = static_cast<uint8_t*>(memAllocZero(names * (cx->patLen + 1)));
          cx->noMemo = !cx->failed;
        }
        for (;;) {
          size_t at = static_cast<size_t>(n - cx->name) * (cx->patLen + 1) + static_cast<size_t>(p - cx->pattern);
          if (!cx->failed || !cx->failed[at]) {
            if (patFrom(cx, n, p)) return 1;
            if (cx->failed) cx->failed[at] = 1;
          }
          if (!*n || *n == '.') return 0;
          ++n;
        }
      }
      case '?':
        if (!*n) return 0;
        ++n, ++p;
        break;
      case '.':
        if (*n == '.') {
          ++n, ++p;
          break;
        }
        if (*n) return 0;
        ++p;  // the name ended: "abc." and "abc.*" still match "abc"
        return !*p || (p[0] == '*' && !p[1]);
      case '[': {
        const uint8_t* q = p + 1;
        int hit = 0;
        if (!patSet(&q, *n, &hit) || !hit) return 0;
        ++n;
        p = q;
        break;
      }
      default:
        if (!*n || (pc != *n && patUpper(pc) != patUpper(*n))) return 0;
        ++n, ++p;
    }
  }
}

int patMatch(const char* name, const char* pattern) {
  PatCtx cx = {reinterpret_cast<const uint8_t*>(name), reinterpret_cast<const uint8_t*>(pattern), std::strlen(pattern),
               nullptr, 0};
  int r = patFrom(&cx, cx.name, cx.pattern);
  memFree(&cx.failed);
  return r;
}

// ---- The find stack ----

struct FindNode {
  uint8_t foldersToo;
  FindDir* dir;  // null for a find without wildcards
  char pattern[FILE_DIR_MAX];
  char folder[FILE_DIR_MAX];
  FindNode* below;
};
static FindNode* findTop;
static int findOpen;

int findDepth() { return findOpen; }

// A debug-log line "<head><text>[ <a> <b>]"; formatted only when someone listens.
static void findTrace(const char* head, const char* text, int withNumbers, int a, int b) {
  if (findHooks.trace == fhTraceNone) return;
  char line[FILE_PATH_MAX + 64];
  if (withNumbers)
    std::snprintf(line, sizeof line, "%s%s %d %d", head, text, a, b);
  else
    std::snprintf(line, sizeof line, "%s%s", head, text);
  findHooks.trace(line);
}

static void findFailIfClear() {
  if (fileStatus == FST_OK) fileStatus = FST_FAIL;
}

static uint16_t findDateWord(int year, int month, int day) {
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

static void findRecord(const FindDirEntry& e) {
  std::memset(&fileFindRec, 0, sizeof fileFindRec);
  fileFindRec.attrib = e.attrib;
  fileFindRec.time = static_cast<uint16_t>(e.hour * 2048 + e.minute * 32);
  fileFindRec.date = findDateWord(e.year, e.month, e.day);
  fileFindRec.size = e.size;
  nstrncpy(fileFindRec.name, e.name, FILE_DIR_MAX - 1);
  sysDateTime.year = e.year;
  sysDateTime.month = e.month;
  sysDateTime.day = e.day;
}

// Splits path into its folder part and file part (each below FILE_DIR_MAX).
static int findSplit(const char* path, char* folder, char* name) {
  const char* base = fileBaseName(path);
  size_t dirLen = static_cast<size_t>(base - path), nameLen = std::strlen(base);
  if (dirLen >= FILE_DIR_MAX || nameLen >= FILE_DIR_MAX) return 0;
  std::memcpy(folder, path, dirLen);
  folder[dirLen] = '\0';
  std::memcpy(name, base, nameLen + 1);
  return 1;
}

// A find on a path without wildcards: the file itself, or a folder when
// folders are wanted. Fills e (the name as it is on disk).
static int findSingle(const char* path, int foldersToo, FindDirEntry* e) {
  char host[FIND_HOST_MAX];
  struct stat st;
  if (sysHostName(path, host, sizeof host, 1) != 0 || stat(host, &st) != 0) return 0;
  if (!(S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && foldersToo))) return 0;
  findFillEntry(e, st);
  const char* slash = std::strrchr(host, '/');
  int n = cpFromUtf8(slash && slash[1] ? slash + 1 : host, e->name, sizeof e->name);
  if (n < 0) return 0;
  e->nameLen = n;
  return 1;
}

int mdfirst(const char* path, int attrib) {
  findTrace("mdfirst: ", path, 1, attrib, findOpen);
  if (findOpen >= FIND_DEPTH) {
    fileUp.message(FIND_MSG_BAD_PATH, FMSG_ERROR, path);
    return 0;
  }
  char folder[FILE_DIR_MAX], typed[FILE_DIR_MAX];
  if (!findSplit(path, folder, typed)) {
    fileUp.message(FIND_MSG_BAD_PATH, FMSG_ERROR, path);
    return 0;
  }
  if (!patcheck(typed)) {
    fileUp.message(FIND_MSG_BAD_PATTERN, FMSG_ERROR, typed);
    return 0;
  }
  FindNode* node = static_cast<FindNode*>(memAllocZero(sizeof(FindNode)));
  if (!node) return 0;
  node->foldersToo = attrib ? 1 : 0;
  std::memcpy(node->pattern, typed, sizeof typed);
  sysStrCase(node->pattern);
  std::memcpy(node->folder, folder, sizeof folder);

  if (!patHasWild(path)) {
    FindDirEntry e;
    if (!findSingle(path, node->foldersToo, &e)) {
      memFree(&node);
      findFailIfClear();
      return 0;
    }
    node->below = findTop;
    findTop = node;
    ++findOpen;
    findRecord(e);
    findHooks.trace("mdfirst OK1 (needs mdlast)");
    return 1;
  }
  node->dir = findDirOpen(folder);
  if (!node->dir) {
    fileUp.message(FIND_MSG_BAD_PATH, FMSG_ERROR, folder[0] ? folder : ".");
    memFree(&node);
    return 0;
  }
  node->below = findTop;
  findTop = node;
  ++findOpen;
  if (mdnext()) {
    findHooks.trace("mdfirst OK2 (needs mdlast)");
    return 1;
  }
  mdlast();
  return 0;
}

int mdnext() {
  FindNode* node = findTop;
  if (!node || !node->dir) return 0;
  for (;;) {
    const FindDirEntry* e = findDirRead(node->dir);
    if (!e) {
      findFailIfClear();
      return 0;
    }
    if ((e->attrib & FIND_FOLDER) && !node->foldersToo) continue;
    char folded[FILE_DIR_MAX];
    std::memcpy(folded, e->name, static_cast<size_t>(e->nameLen) + 1);
    sysStrCase(folded);
    if (!patMatch(folded, node->pattern)) continue;
    findRecord(*e);
    findTrace("mdnext: ", e->name, 0, 0, 0);
    return 1;
  }
}

int mdlast() {
  findHooks.trace("mdlast");
  FindNode* node = findTop;
  if (!node) return 0;
  findDirClose(node->dir);
  findTop = node->below;
  --findOpen;
  memFree(&node);
  return 1;
}

// ---- The record layer ----

int fileFind(FileRec* f, int first, int attrib) {
  fileStatus = FST_OK;
  for (;;) {
    if (first ? mdfirst(f->path, attrib) : mdnext()) {
      char* base = const_cast<char*>(fileBaseName(f->path));
      size_t room = FILE_PATH_MAX - 1 - static_cast<size_t>(base - f->path);
      nstrncpy(base, fileFindRec.name, room);
      return 1;
    }
    findFailIfClear();
    if (!fileRetryBox(f, FOP_FIND)) return 0;
  }
}

int fileExists(FileRec* f) {
  if (!fileFind(f, 1, 0)) return 0;
  mdlast();
  return 1;
}

static FileRec findUserRec;

int fileFindFunction(int code, const StubArg* args, int count, StubResult* out) {
  switch (code) {
    case 216: {
      stubSetText(out, "");
      if (!args || count < 1 || args[0].kind != STUB_ARG_TEXT || !args[0].text) return 1;
      int attrib = count > 1 && args[1].kind == STUB_ARG_NUMBER ? static_cast<int>(args[1].number) : 0;
      if (!fileBuildName(args[0].text, 0, "+", &findUserRec)) return 1;
      if (fileFind(&findUserRec, 1, attrib)) {
        stubSetText(out, fileFindRec.name);
        ++findUserCount;
      }
      return 1;
    }
    case 217:
      stubSetText(out, findUserCount && fileFind(&findUserRec, 0, 0) ? fileFindRec.name : "");
      return 1;
    case 218:
      if (findUserCount > 0) --findUserCount;
      mdlast();
      stubSetNumber(out, 0);
      return 1;
  }
  return 0;
}

void fileFindCloseAll() {
  for (; findUserCount > 0; --findUserCount) mdlast();
}

// ---- Folder paths ----

enum { FIND_SHOWN_MAX = 30 };

static int pathFail(int message, const char* text, char* out) {
  out[0] = '\0';
  if (findHooks.startupPhase()) return 0;
  char shown[FIND_SHOWN_MAX + 8];
  std::snprintf(shown, sizeof shown, "%.*s%s", FIND_SHOWN_MAX, text,
                std::strlen(text) > FIND_SHOWN_MAX ? "..." : "");
  fileUp.message(message, FMSG_ERROR, shown);
  return 0;
}

int pathCheckDir(const char* text, char* out) {
  while (*text == ' ') ++text;
  char dir[FILE_DIR_MAX + 2];
  size_t n = strnlen(text, FILE_DIR_MAX - 1);
  std::memcpy(dir, text, n);
  while (n && dir[n - 1] == ' ') --n;
  dir[n] = '\0';
  for (char* q = dir; *q; ++q)
    if (*q == '\\') *q = '/';
  if (n && dir[n - 1] != '/') {
    dir[n++] = '/';
    dir[n] = '\0';
  }
  if (n >= FILE_DIR_MAX) return pathFail(FIND_MSG_BAD_PATH, dir, out);
  char probe[FILE_DIR_MAX + 8];
  std::snprintf(probe, sizeof probe, "%sx.y", dir);
  FileRec rec;
  const char* end = fileBuildName(probe, 3, nullptr, &rec);
  if (!end || *end) return pathFail(FIND_MSG_BAD_PATH, dir, out);
  if (!fileIsDir(dir)) return pathFail(FIND_MSG_NO_FOLDER, dir, out);
  std::memcpy(out, dir, n + 1);
  return 1;
}

int setdpath(const char* text) {
  char dir[FILE_DIR_MAX];
  if (!pathCheckDir(text, dir)) return 0;
  std::memmove(fileFolderTable[0], dir[0] ? dir : fileFolderTable[5], FILE_DIR_MAX);
  fileFolderTable[0][FILE_DIR_MAX - 1] = '\0';
  return 1;
}

// ---- Start-up ----

static void findEndCurrent() { mdlast(); }

void findInstall() {
  fileExistsHook = fileExists;
  sysExitHooks[SYSX_FIND_END] = findEndCurrent;
}
