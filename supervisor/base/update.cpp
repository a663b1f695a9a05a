// Safe rewrite through a work file beside the file, text expansion by the
// overlay's word table, and user-error texts. The file is replaced only by the
// rename at commit, so a failure anywhere before it (a full disk, a refused
// lock, a crash) leaves the old contents where they were.
#include "supervisor/base/update.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "core/bytes.h"
#include "core/chartab.h"
#include "core/cp1252.h"
#include "core/mem.h"
#include "core/sys.h"
#include "platform/dirs.h"
#include "supervisor/base/state.h"

int16_t updKeepBackup;

// ---- Hooks ----

static const uint8_t* uhNoTable(uint32_t* size) {
  *size = 0;
  return nullptr;
}
static const uint8_t* uhNoLinks(int, uint32_t* size) {
  *size = 0;
  return nullptr;
}
static const char* uhNoText(int) { return nullptr; }
static void uhMessage(int number, const char* arg) {
  std::fprintf(stderr, "message %d%s%s\n", number, arg ? ": " : "", arg ? arg : "");
}
static int uhAskNo(int, const char*) { return 0; }

static constexpr UpdHooks updHooksFallback = {uhNoTable, uhNoLinks, uhNoText, uhMessage, uhAskNo};
UpdHooks updHooks = updHooksFallback;
void updHooksReset() { updHooks = updHooksFallback; }

// ---- Names ----

// The name of path as it is on disk (its letter case), so that the work file
// lies beside the real file and the rename lands on it.
static void updDiskName(const char* path, char* out) {
  char host[4 * FILE_PATH_MAX];
  if (sysHostName(path, host, sizeof host, 1) != 0 || cpFromUtf8(host, out, FILE_PATH_MAX) < 0)
    nstrncpy(out, path, FILE_PATH_MAX - 1);
}

// The work file of path: "a.ws" gives "a.%ws", "a" gives "a.%". 0 when too long.
static int updWorkName(const char* path, char* out) {
  size_t n = std::strlen(path);
  const char* base = fileBaseName(path);
  const char* dot = std::strrchr(base, '.');
  size_t at = dot ? static_cast<size_t>(dot - path) + 1 : n;
  if (n + 2 >= FILE_PATH_MAX) return 0;
  std::memcpy(out, path, at);
  size_t k = at;
  if (!dot) out[k++] = '.';
  out[k++] = '%';
  std::memcpy(out + k, path + at, n - at + 1);
  return 1;
}

int updWorkPath(const char* path, char* out) {
  char disk[FILE_PATH_MAX];
  updDiskName(path, disk);
  return updWorkName(disk, out);
}

static int updIsWork(const FileRec* w) {
  char ext[FILE_PATH_MAX];
  return w->path[0] && fileGetExt(ext, w)[0] == '%';
}

// Closes and deletes a work file; the record is left closed.
static void updDrop(FileRec* work) {
  fileClose(work);
  if (updIsWork(work)) fileDelete(work);
}

// The length of the file's data: from the open record, else from the disk.
static long updFileSize(FileRec* f, const char* disk) {
  if (f->flags & FILE_OPEN) {
    long pos = fileTell(f), end = fileSeekEnd(f);
    if (pos >= 0) fileSeek(pos, f);
    return end;
  }
  SysStat st{};
  return sysStat(disk, &st) == 0 ? st.st_size : 0;
}

// ---- Safe rewrite ----

int updCopy(FileRec* src, FileRec* dst, int mode) {
  if (!(src->flags & FILE_OPEN)) return 0;
  // The source's own lock never keeps its holder from reading it here, so it
  // stays as it is while the data is read.
  int created = 0, took = 0;
  if (dst->flags & FILE_OPEN) {
    if (multiUserMode && fileHooks.sharedCheck(dst) && !(dst->flags & FILE_LOCK_HELD)) {
      if (!fileLock(dst, 1, 100)) return 0;
      took = 1;
    }
  } else {
    SysStat st{};
    if (sysStat(dst->path, &st) == 0) {
      if (!fileOpen(dst, FM_RW_EXCL)) return 0;
    } else {
      if (!fileHooks.open(dst) || !fileCreate(dst)) return 0;
      created = 1;
    }
  }
  int ok = ndvCopyFile(src, dst, mode == UPD_APPEND_TEXT);
  if (!ok && created) {
    fileClose(dst);
    fileDelete(dst);
  }
  if (took) fileUnlock(dst);
  return ok;
}

int updOpen(FileRec* file, FileRec* work, const char*, int mode) {
  if (multiUserMode && fileHooks.sharedCheck(file) && !(file->flags & FILE_OPEN)) return 0;
  char disk[FILE_PATH_MAX], name[FILE_PATH_MAX];
  updDiskName(file->path, disk);
  fileGetName(name, file);
  std::memset(work, 0, sizeof *work);
  work->handle = -1;
  if (!updWorkName(disk, work->path)) {
    fileStatus = FST_BADNAME;
    fileCreateError();
    return 0;
  }
  if (!fileCreate(work)) {
    // Another copy of the program holds the work file: it is rewriting this file.
    if (fileStatus == FST_LOCK || fileStatus == fileSysStatus(FILE_SYS_SHARING))
      updHooks.message(UPD_MSG_NO_LOCK, name);
    else
      fileCreateError();
    work->path[0] = '\0';
    return 0;
  }
  sysKeepFileMode(disk, work->handle);
  fileTempMark(work, 1);
  if ((mode == UPD_APPEND || mode == UPD_APPEND_TEXT) && !updCopy(file, work, mode)) {
    updHooks.message(UPD_MSG_NO_APPEND, name);
    updDrop(work);
    return 0;
  }
  return 1;
}

int updOpenFile(FileRec* file, FileRec* work, const char* backupRule, int mode, int* created) {
  *created = 0;
  if (!(file->flags & FILE_OPEN)) {
    if (fileExistsPlain(file)) {
      if (!fileOpen(file, FM_RW_EXCL)) return 0;
    } else {
      if (!fileCreate(file)) return 0;
      *created = 1;
    }
  }
  if (updOpen(file, work, backupRule, mode)) return 1;
  fileClose(file);
  if (*created) fileDelete(file);
  *created = 0;
  return 0;
}

int updAbandonFile(FileRec* file, FileRec* work, const char* backupRule, int created) {
  updAbandon(file, work, backupRule);
  fileClose(file);
  if (created) fileDelete(file);
  return 1;
}

// With the keep-backup switch on and a file that is not empty, copies the old
// contents to the backup name ("=bdf" gives "<stem>.bdf"). 1 to go on (backed
// up, not wanted, or the user goes on without), 0 to give up.
static int updBackup(FileRec* file, const char* disk, const FileRec* work, const char* rule) {
  if (!updKeepBackup || !rule || !*rule || updFileSize(file, disk) <= 0) return 1;
  char forced[8] = "=";
  nstrncpy(forced + 1, rule[0] == '=' ? rule + 1 : rule, 3);
  FileRec bak;
  int ok = fileBuildName(disk, 3, forced, &bak) != nullptr && !fileSameFile(bak.path, disk) &&
           !fileSameFile(bak.path, work->path);
  FileRec reader;
  FileRec* src = file;
  int opened = 0;
  if (ok && !(file->flags & FILE_OPEN)) {
    std::memset(&reader, 0, sizeof reader);
    std::memcpy(reader.path, disk, FILE_PATH_MAX);
    ok = opened = fileOpen(&reader, FM_READ);
    src = &reader;
  }
  if (ok) {
    int created = fileCreate(&bak);
    if (created) sysKeepFileMode(disk, bak.handle);
    ok = created && ndvCopyFile(src, &bak, 0) && fileCommit(&bak);
    if (created) ok = fileClose(&bak) && ok;
    if (created && !ok) fileDelete(&bak);
  }
  if (opened) fileClose(&reader);
  if (ok) return 1;
  char name[FILE_PATH_MAX];
  return updHooks.ask(UPD_MSG_NO_BACKUP, fileGetName(name, file)) ? 1 : 0;
}

// The commit's end once the work file's contents are on the medium (synced
// says whether they are): the work file takes the file's name.
static int updCommitSynced(FileRec* file, FileRec* work, const char* backupRule, int synced) {
  char disk[FILE_PATH_MAX];
  updDiskName(file->path, disk);
  int ok = synced;
  ok = fileClose(work) && ok;
  if (!ok || !updBackup(file, disk, work, backupRule) || sysRename(work->path, disk) != 0) {
    updDrop(work);
    return 0;
  }
  fileTempMark(work, 0);
  std::memcpy(work->path, disk, FILE_PATH_MAX);
  fileClose(file);  // the old contents, now without a name
  return fileReopen(file);
}

int updCommit(FileRec* file, FileRec* work, const char* backupRule) {
  if (!updIsWork(work) || !(work->flags & FILE_OPEN)) return 0;
  // The new contents reach the medium before they take the file's name.
  return updCommitSynced(file, work, backupRule, fileCommit(work));
}

// ---- A commit whose wait overlaps other work ----
// The work file's data goes to the medium on a thread of its own; the record
// itself is not touched there, and a sync that failed is done again on the
// caller's side at the finish, with the usual retry.
namespace {
struct UpdPending {
  std::thread thread;
  const FileRec* work = nullptr;
  std::atomic<int> synced{0};
  // A program that ends with a commit begun (it never finishes one that
  // way) still lets the thread end first.
  ~UpdPending() {
    if (thread.joinable()) thread.join();
  }
};
UpdPending updPending;
}  // namespace

int updCommitStart(FileRec* work) {
  if (updPending.work || !updIsWork(work) || !(work->flags & FILE_OPEN)) return 0;
  updPending.synced = 0;
  const int fd = work->handle;
  try {
    updPending.thread = std::thread([fd] { updPending.synced = fdatasync(fd) == 0 ? 1 : 0; });
  } catch (const std::system_error&) {
    return 0;
  }
  updPending.work = work;
  return 1;
}

int updCommitFinish(FileRec* file, FileRec* work, const char* backupRule) {
  if (updPending.work == work) {
    updPending.thread.join();
    updPending.work = nullptr;
    if (updPending.synced) return updCommitSynced(file, work, backupRule, 1);
  }
  return updCommit(file, work, backupRule);
}

int updAbandon(FileRec*, FileRec* work, const char*) {
  updDrop(work);
  return 1;
}

// ---- Text expansion ----

namespace {

struct UpdOut {
  char* dst;
  int cap;  // characters that fit before the terminator
  int n;
};

void outChar(UpdOut* o, int c) {
  if (o->n < o->cap) o->dst[o->n++] = static_cast<char>(c);
}

void outText(UpdOut* o, const char* s) {
  for (; *s; ++s) outChar(o, static_cast<uint8_t>(*s));
}

uint8_t updUpper(uint8_t c) {
  if (chrUpperMap) return chrUpperMap[c];
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

enum { CASE_AS_IS, CASE_ALL, CASE_FIRST };

// Word k of the table; nothing for an index or offset outside it, or a word
// that does not end inside it.
void outWord(UpdOut* o, const uint8_t* table, uint32_t size, unsigned k, int kase) {
  if (2u * k + 2 > size) return;
  uint32_t off = memGetUShort(table + 2 * k);
  if (off >= size) return;
  const uint8_t* w = table + off;
  const void* end = std::memchr(w, 0, size - off);
  if (!end) return;
  for (int i = 0; w[i]; ++i)
    outChar(o, kase == CASE_ALL || (kase == CASE_FIRST && i == 0) ? updUpper(w[i]) : w[i]);
}

// Replaces the first "DRAVIX" (any letter case) by the program's name.
void outMakerName(UpdOut* o) {
  static const char maker[] = "DRAVIX", name[] = "Korvelune";
  const int m = 6, r = 9;
  for (int i = 0; i + m <= o->n; ++i) {
    int j = 0;
    while (j < m && updUpper(static_cast<uint8_t>(o->dst[i + j])) == static_cast<uint8_t>(maker[j])) ++j;
    if (j < m) continue;
    int tail = o->n - i - m;
    int keep = o->cap - i - r;  // tail characters that still fit
    if (keep > tail) keep = tail;
    if (keep > 0) std::memmove(o->dst + i + r, o->dst + i + m, static_cast<size_t>(keep));
    int put = o->cap - i < r ? o->cap - i : r;
    std::memcpy(o->dst + i, name, static_cast<size_t>(put));
    o->n = i + put + (keep > 0 ? keep : 0);
    return;
  }
}

}  // namespace

int txtExpand(char* dst, int dstSize, const char* src, int length) {
  if (!dst || dstSize <= 0) return 0;
  UpdOut o{dst, dstSize - 1, 0};
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  if (!s || length < 0) length = 0;
  uint32_t size = 0;
  const uint8_t* table = updHooks.expandTable(&size);
  if (!table || size < 2 || (length > 0 && s[0] == 0xFB)) {
    for (int i = length > 0 && s[0] == 0xFB ? 1 : 0; i < length; ++i) outChar(&o, s[i]);
    dst[o.n] = '\0';
    return o.n;
  }
  unsigned base = memGetUShort(table);
  for (int i = 0; i < length; ++i) {
    unsigned c = s[i];
    if (c <= 175) {
      outChar(&o, static_cast<int>(c));
      continue;
    }
    if (c <= 241) {
      outWord(&o, table, size, c - 176 + base, CASE_AS_IS);
      continue;
    }
    if (i + 1 >= length) break;  // a code without its argument
    unsigned d = s[++i];
    switch (c) {
      case 242: outWord(&o, table, size, d, CASE_AS_IS), outText(&o, ", "); break;
      case 243: outWord(&o, table, size, d, CASE_AS_IS), outText(&o, ","); break;
      case 244: outWord(&o, table, size, d, CASE_AS_IS), outText(&o, ".  "); break;
      case 245: outWord(&o, table, size, d, CASE_AS_IS), outText(&o, ". "); break;
      case 246: outWord(&o, table, size, d, CASE_AS_IS), outText(&o, "."); break;
      case 247:
        for (unsigned k = 0; k < d; ++k) outChar(&o, ' ');
        break;
      case 248: outWord(&o, table, size, d, CASE_ALL); break;
      case 249: outWord(&o, table, size, d, CASE_FIRST), outChar(&o, ' '); break;
      case 250: outWord(&o, table, size, d, CASE_FIRST); break;
      case 251:
      case 252: outChar(&o, ' '), outWord(&o, table, size, d, CASE_AS_IS), outChar(&o, ' '); break;
      case 253: outWord(&o, table, size, d, CASE_AS_IS), outChar(&o, ' '); break;
      case 254: outWord(&o, table, size, d, CASE_AS_IS); break;
      default: outChar(&o, static_cast<int>(d)); break;  // 255: the byte itself
    }
  }
  dst[o.n] = '\0';
  outMakerName(&o);
  dst[o.n] = '\0';
  return o.n;
}

// ---- User errors ----

// The text of message number into buf with the first "%d" (or "%i", "%u",
// "%ld") replaced by n; "%%" gives "%", any other "%" stays as it is.
static void updFormatNumber(const char* text, int n, char* buf, int size) {
  if (size <= 0) return;
  char num[16];
  std::snprintf(num, sizeof num, "%d", n);
  int k = 0, used = 0;
  auto put = [&](char c) {
    if (k < size - 1) buf[k++] = c;
  };
  for (const char* p = text; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
      continue;
    }
    const char* conv = p[0] == '%' ? (p[1] == 'l' ? p + 2 : p + 1) : nullptr;
    if (conv && !used && (*conv == 'd' || *conv == 'i' || *conv == 'u')) {
      for (const char* q = num; *q; ++q) put(*q);
      used = 1;
      p = conv;
      continue;
    }
    put(*p);
  }
  buf[k] = '\0';
}

const char* usrErrText(int n, char* buf, int size) {
  if (!buf || size <= 0) return buf;
  if (n < 1000 || superModule != 0) {
    int shared = n < 1000;
    uint32_t tsize = 0;
    const uint8_t* t = updHooks.errorLinks(shared, &tsize);
    if (t && tsize >= 2) {
      uint32_t count = memGetUShort(t), links = 2 + 2 * (count + 1);
      for (uint32_t i = 0; i < count && links + 2 * i + 2 <= tsize; ++i) {
        if (memGetUShort(t + links + 2 * i) != n) continue;
        const char* text = updHooks.msgText((shared ? 0x8000 : 0) | static_cast<int>(2000 + i));
        if (!text) break;
        nstrncpy(buf, text, static_cast<size_t>(size - 1));
        return buf;
      }
    }
  }
  const char* text = updHooks.msgText(UPD_MSG_USER_ERROR);
  updFormatNumber(text ? text : "%d", n, buf, size);
  return buf;
}
