// File records, the name builder and the look-up of files under alternative
// extensions and in the program's own folders. Every built path uses "/": a
// "\" in a typed or stored name is read as a folder separator too, ":" is an
// ordinary character. fileBuildName zeroes the record: close it first.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/cp1252.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"

// Turns a typed name, a folder number and a list of alternative extensions into the path of a file
// record. fileBuildName makes one path; fileTryExts repeats it for the alternatives and hands the
// record to an action; the install-folder searches feed complete candidate paths into the same
// route. fileStatus links the steps, as the loop over alternatives goes on only while it is
// FST_FAIL. The folder table, install path and language are read at call time, so they must be
// filled first.
int16_t fileWildcard;
const char* sysInstallPath;
char sysLanguage[32];
// An entry in use must end in "/", because the builder sets the name directly behind it: "/data/"
// and "a.txt" give "/data/a.txt". An empty entry leaves the name relative to the current folder.
char fileFolderTable[10][FILE_DIR_MAX];

const char* const fileMemberExts[] = {"SDV", "GDV", "PDV", "CDV", "HDV", "NDV", "MDV", "DSC", "LSC", "KFF", "PSC", ""};

// Program sub-folders by number; 0x01 stands for a nested level.
static const char* const fileSubdirs[] = {
    "zqsys", "tinfo", "resource", "nodes", "dicts", "bin", "tutorial", "apsys", "resource\001fonts",
};
enum { FILE_SUBDIRS = sizeof fileSubdirs / sizeof fileSubdirs[0], FILE_TUTOR_LANG = 0x2006 };

static int fileIsSep(char c) { return c == '/' || c == '\\'; }

FileRec* fileNew() {
  FileRec* f = static_cast<FileRec*>(memAllocZero(sizeof(FileRec)));
  fileStatus = f ? FST_OK : FST_FAIL;
  return f;
}

FileRec* fileNewMember() { return fileNew(); }

// Appends text (n bytes) to buf at *len, bounded by FILE_PATH_MAX; 0 when full.
static int fileAppend(char* buf, int* len, const char* text, size_t n) {
  // The ">=" keeps a byte for the terminator. A text that does not fit leaves buf and *len as they
  // were.
  if (*len + n >= FILE_PATH_MAX) return 0;
  std::memcpy(buf + *len, text, n);
  *len += static_cast<int>(n);
  buf[*len] = '\0';
  return 1;
}

const char* fileBuildName(const char* name, int folder, const char* ext, FileRec* f) {
  while (*name == ' ') ++name;
  size_t end = std::strlen(name);
  while (end && name[end - 1] == ' ') --end;
  // The result points into the caller's text just behind the trimmed name, so a caller can see
  // whether anything follows it, as pathCheckDir does.
  const char* ret = name + end;
  int wild = 0;
  if (ext && *ext == '+') {
    wild = 1;
    ++ext;
  }
  // The name and extensions may live in the record itself: copy both before zeroing it.
  char typed[FILE_PATH_MAX], alts[8] = "";
  int haveAlts = ext != nullptr;
  // Four characters hold a "=" and its three-character alternative. Without a "=" the fourth
  // belongs to the next alternative and is ignored below.
  if (haveAlts) nstrncpy(alts, ext, 4);
  if (end >= FILE_PATH_MAX) {
    std::memset(f, 0, sizeof *f);
    fileWildcard = 0;
    fileStatus = FST_BADNAME;
    return nullptr;
  }
  std::memcpy(typed, name, end);
  typed[end] = '\0';
  std::memset(f, 0, sizeof *f);
  fileWildcard = 0;

  size_t filePart = end, dot = end;
  int hasExt = 0;
  while (filePart > 0 && !fileIsSep(typed[filePart - 1])) {
    --filePart;
    if (typed[filePart] == '.' && !hasExt) {
      dot = filePart;
      hasExt = 1;
    }
  }
  // True for an empty name, for one ending in a separator ("dir/") and for one whose only dot
  // comes first (".abc"); ".a.b" passes, as the last dot counts.
  if (dot == filePart) {
    fileStatus = FST_BADNAME;
    return nullptr;
  }

  char* p = f->path;
  int len = 0;
  int ok = 1;
  // A folder typed with the name wins over the folder number. The searches below rely on this when
  // they pass a full path together with folder 3.
  if (filePart > 0) {
    ok = fileAppend(p, &len, typed, filePart);
  } else if (folder & 0x1000) {
    const char* dir = fileSysDir(folder & ~0x1000);
    if (!dir) return nullptr;
    ok = fileAppend(p, &len, dir, std::strlen(dir)) && fileAppend(p, &len, "/", 1);
  } else if (folder >= 0 && folder <= 9) {
    const char* dir = fileFolderTable[folder];
    ok = fileAppend(p, &len, dir, strnlen(dir, FILE_DIR_MAX - 1));
  }
  ok = ok && fileAppend(p, &len, typed + filePart, dot - filePart);
  // Only the stem has been appended after the folder so far, so "a*.txt" sets the flag and "a.t*"
  // does not.
  if (wild && std::strpbrk(p + len - (dot - filePart), "?*[")) fileWildcard = 1;

  // With "=" the alternative replaces a typed extension, without it it only fills a gap: "a.txt"
  // becomes "a.BAK" under "=BAK" but stays "a.txt" under "BAK".
  if (haveAlts && (alts[0] == '=' || (alts[0] && !hasExt))) {
    const char* s = alts[0] == '=' ? alts + 1 : alts;
    size_t n = 0;
    while (n < 3 && s[n] && s[n] != ' ') ++n;
    // An all-blank alternative is the name without an extension: Linux, unlike
    // the file systems that drop a final dot, would look for "name.".
    if (n) ok = ok && fileAppend(p, &len, ".", 1) && fileAppend(p, &len, s, n);
  } else if (hasExt) {
    ok = ok && fileAppend(p, &len, typed + dot, end - dot);
  }
  if (!ok) {
    std::memset(f, 0, sizeof *f);
    fileStatus = FST_BADNAME;
    return nullptr;
  }
  for (char* q = p; *q; ++q)
    if (*q == '\\') *q = '/';
  return ret;
}

// The next alternative of an extension list: past a "+", a "=" and three characters.
static const char* fileNextAlt(const char* alts) {
  // Alternatives have a fixed width, so a short one needs blanks before the next: "C  TXT" steps
  // from "C  " to "TXT".
  if (*alts == '+') ++alts;
  if (*alts == '=') ++alts;
  for (int i = 0; i < 3 && *alts; ++i) ++alts;
  return alts;
}

// Returns -1 once the action accepts a path, leaving that path in f, else 0. For "doc" and
// "SDVGDV" it tries doc.SDV, then doc.GDV, but the second only if the first left FST_FAIL; another
// status ends the loop.
int fileTryExts(const char* name, int folder, const char* ext, FileRec* f, FileAction action, long arg) {
  fileStatus = FST_OK;
  const char* alts = ext ? ext : "";
  const char* rest = alts;  // the alternatives left, in the caller's text
  char cur[8];              // the "+" check, then the next alternative
  for (;;) {
    if (!fileBuildName(name, folder, alts, f)) return 0;
    if (action(f, arg)) return -1;
    rest = fileNextAlt(rest);
    if (!*rest || fileStatus != FST_FAIL) return 0;
    // The "+" stands only at the head of the list, so it is put before each later alternative
    // again; otherwise the copy overwrites it.
    int wild = *ext == '+';
    cur[0] = '+';
    nstrncpy(cur + wild, rest, 3);
    alts = cur;
  }
}

int (*fileExistsHook)(FileRec* f) = fileExistsPlain;

int fileExistsPlain(FileRec* f) {
  SysStat st{};
  if (sysStat(f->path, &st) != 0) {
    // An error already recorded is kept, not replaced by the plain "not found".
    if (fileStatus == FST_OK) fileStatus = FST_FAIL;
    return 0;
  }
  // Put the name as found on disk (its letter case) into the record.
  char host[4 * FILE_PATH_MAX], narrow[FILE_PATH_MAX];
  if (sysHostName(f->path, host, sizeof host, 1) == 0) {
    if (cpFromUtf8(host, narrow, sizeof narrow) >= 0) std::memcpy(f->path, narrow, sizeof narrow);
  }
  return 1;
}

int fileSameFile(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return 0;
  // Equal texts count as the same file without a look at the disk, even if nothing of that name
  // exists.
  if (std::strcmp(a, b) == 0) return 1;
  // Each name as the file layer opens it: "\" as "/", a name not found as
  // given looked up without regard to case.
  char hostA[4 * FILE_PATH_MAX], hostB[4 * FILE_PATH_MAX];
  struct stat sa, sb;
  if (sysHostName(a, hostA, sizeof hostA, 1) != 0 || sysHostName(b, hostB, sizeof hostB, 1) != 0) return 0;
  if (stat(hostA, &sa) != 0 || stat(hostB, &sb) != 0) return 0;
  // Device and inode together identify a file, so hard links and symbolic links to one file
  // compare equal.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static int fileExistsAction(FileRec* f, long) { return fileExistsHook(f); }

int fileFindExt(const char* name, int folder, const char* ext, FileRec* f) {
  return fileTryExts(name, folder, ext, f, fileExistsAction, 0);
}

// Works on a record of its own and asks the disk directly, bypassing fileExistsHook; a folder of
// that name does not count.
int fileExistsExt(const char* name, const char* ext) {
  FileRec rec;
  const char* alts = ext ? ext : "";
  for (;;) {
    if (!fileBuildName(name, 0, alts, &rec)) return 0;
    SysStat st{};
    if (sysStat(rec.path, &st) == 0 && (st.st_mode & SYS_S_IFREG)) return 1;
    const char* rest = fileNextAlt(alts);
    if (!*rest) return 0;
    alts = rest;
  }
}

// ---- Parts of a path ----

const char* fileBaseName(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (fileIsSep(*p)) b = p + 1;
  return b;
}

// buf needs room for FILE_PATH_MAX bytes; longer text is cut. memmove allows buf to be the
// record's own path.
static char* fileCopyOut(char* buf, const char* from, size_t n) {
  if (n >= FILE_PATH_MAX) n = FILE_PATH_MAX - 1;
  std::memmove(buf, from, n);
  buf[n] = '\0';
  return buf;
}

char* fileGetPath(char* buf, const FileRec* f) { return fileCopyOut(buf, f->path, strnlen(f->path, FILE_PATH_MAX)); }

char* fileGetName(char* buf, const FileRec* f) {
  const char* b = fileBaseName(f->path);
  return fileCopyOut(buf, b, std::strlen(b));
}

// Only the last dot of the file part counts: "x.y/a.b.c" gives "a.b", and "x.y/ab" gives "ab".
char* fileGetStem(char* buf, const FileRec* f) {
  const char* b = fileBaseName(f->path);
  const char* dot = std::strrchr(b, '.');
  return fileCopyOut(buf, b, dot ? static_cast<size_t>(dot - b) : std::strlen(b));
}

char* fileGetExt(char* buf, const FileRec* f) {
  const char* dot = std::strrchr(fileBaseName(f->path), '.');
  return fileCopyOut(buf, dot ? dot + 1 : "", dot ? std::strlen(dot + 1) : 0);
}

char* fileGetDir(char* buf, const FileRec* f) {
  return fileCopyOut(buf, f->path, static_cast<size_t>(fileBaseName(f->path) - f->path));
}

char* fileGetPathStem(char* buf, const FileRec* f) {
  const char* b = fileBaseName(f->path);
  const char* dot = std::strrchr(b, '.');
  return fileCopyOut(buf, f->path, static_cast<size_t>((dot ? dot : b + std::strlen(b)) - f->path));
}

// ---- Folders ----

int fileIsDir(const char* path) {
  size_t n = std::strlen(path);
  // An empty path means the current folder.
  if (n == 0) return 1;
  if (n > 260) return 0;
  char tmp[FILE_DIR_MAX + 2], full[FILE_DIR_MAX];
  std::memcpy(tmp, path, n + 1);
  if (!fileIsSep(tmp[n - 1])) std::memcpy(tmp + n, "/", 2);
  sysFullPath(full, tmp, FILE_DIR_MAX);
  size_t m = std::strlen(full);
  if (m == 0 || m >= FILE_DIR_MAX - 1) return 0;
  // The closing separator goes before the stat, but a lone "/" must stay or the root would become
  // an empty name.
  if (m > 1 && fileIsSep(full[m - 1])) full[m - 1] = '\0';
  SysStat st{};
  return sysStat(full, &st) == 0 && (st.st_mode & SYS_S_IFDIR) ? 1 : 0;
}

// Extends path in place, so path must already end in "/". Returns its new end, or null with path
// unchanged when it does not fit. A number beyond the table adds no folder name.
char* fileSysSubdir(char* path, int n) {
  char sub[96];
  int idx = n & 0x0FFF;
  // Here the language belongs to the first folder: with language "xx", 0x2006 gives
  // "zqsysxx/tutorial", while 0x2005 gives "binxx".
  if (n == FILE_TUTOR_LANG) {
    std::snprintf(sub, sizeof sub, "%s%.31s\x01%s", fileSubdirs[0], sysLanguage, fileSubdirs[6]);
  } else {
    std::snprintf(sub, sizeof sub, "%s%.31s", idx < FILE_SUBDIRS ? fileSubdirs[idx] : "",
                  (n & 0x2000) ? sysLanguage : "");
  }
  int len = static_cast<int>(strnlen(path, FILE_PATH_MAX));
  if (!fileAppend(path, &len, sub, std::strlen(sub))) return nullptr;
  for (char* q = path; *q; ++q)
    if (*q == '\x01') *q = '/';
  return path + len;
}

// The next entry of the install path list into out (FILE_PATH_MAX, ending in
// "/"); returns the position after it, or null at the end of the list.
static const char* fileNextInstall(const char* list, char* out) {
  while (list && *list == ';') ++list;
  if (!list || !*list) return nullptr;
  const char* e = std::strchr(list, ';');
  size_t n = e ? static_cast<size_t>(e - list) : std::strlen(list);
  // Leaves room for the added "/" and the terminator.
  if (n > FILE_DIR_MAX - 2) n = FILE_DIR_MAX - 2;
  std::memcpy(out, list, n);
  if (!fileIsSep(out[n - 1])) out[n++] = '/';
  out[n] = '\0';
  return list + (e ? e - list : static_cast<long>(std::strlen(list)));
}

// The result lives in a static buffer that the next successful call overwrites.
char* fileSysDir(int n) {
  static char dirBuf[FILE_DIR_MAX];
  char cand[FILE_PATH_MAX];
  for (const char* l = fileNextInstall(sysInstallPath, cand); l; l = fileNextInstall(l, cand)) {
    // The 0x1000 flag must go first: 0x3006 would otherwise miss the comparison with
    // FILE_TUTOR_LANG.
    if (fileSysSubdir(cand, n & ~0x1000) && std::strlen(cand) < FILE_DIR_MAX && fileIsDir(cand)) {
      std::memcpy(dirBuf, cand, std::strlen(cand) + 1);
      return dirBuf;
    }
  }
  return nullptr;
}

// kind 1 opens and kind 2 looks up name in each install folder in turn, the first success winning.
// For kind 3 name is an output of at least FILE_DIR_MAX bytes that receives the first existing
// folder.
int fileSearchSys(char* name, FileRec* f, int n, const char* ext, unsigned mode, int kind) {
  char cand[FILE_PATH_MAX];
  for (const char* l = fileNextInstall(sysInstallPath, cand); l; l = fileNextInstall(l, cand)) {
    if (!fileSysSubdir(cand, n & ~0x1000)) continue;
    if (kind == 3) {
      if (fileIsDir(cand)) {
        nstrncpy(name, cand, FILE_DIR_MAX - 1);
        return 1;
      }
      continue;
    }
    int len = static_cast<int>(std::strlen(cand));
    if (!fileAppend(cand, &len, "/", 1) || !fileAppend(cand, &len, name, std::strlen(name))) continue;
    if (kind == 1 && fileOpenExt(cand, 3, ext, f, mode)) return 1;
    if (kind == 2 && fileFindExt(cand, 3, ext, f)) return 1;
  }
  return 0;
}

int fileOpenSys(const char* name, FileRec* f, int n, const char* ext, unsigned mode) {
  // The cast holds because name is written only for kind 3.
  return fileSearchSys(const_cast<char*>(name), f, n, ext, mode, 1);
}

int fileFindSys(const char* name, FileRec* f, int n, const char* ext) {
  return fileSearchSys(const_cast<char*>(name), f, n, ext, 0, 2);
}

// Search order: folder 3, folder 4 if set, then the language's "zqsys" folder under each install
// entry.
int fileOpenSearch(const char* name, const char* ext, FileRec* f) {
  if (fileFindExt(name, 3, ext, f)) return 1;
  if (fileFolderTable[4][0]) {
    char cand[FILE_PATH_MAX];
    int len = 0;
    cand[0] = '\0';
    if (fileAppend(cand, &len, fileFolderTable[4], strnlen(fileFolderTable[4], 260)) &&
        fileAppend(cand, &len, name, std::strlen(name)) && fileFindExt(cand, 3, ext, f))
      return 1;
  }
  return fileFindSys(name, f, 0x2000, ext);
}
