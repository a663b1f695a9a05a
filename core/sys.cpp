// Linux form of the platform C-library replacements: descriptor calls over
// open(2), stat over stat(2), names converted from Windows-1252 to UTF-8 at this
// edge and looked up case-insensitively when not found as given. The open flags
// keep their classic meaning: only SYS_O_TRUNC empties an existing file.
#include "core/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/chartab.h"
#include "core/cp1252.h"
#include "core/mem.h"

// Puts a small C-library style interface over the system's file, path, mapping and memory calls. A
// call that takes a file name first has sysHost build the host path in a local buffer, then hands
// that path to the system; failures recorded by sysFail leave the system's code in sysLastError
// and 1 in sysErrno. The error pair, the wide-text buffer, the mapping handler's jump target, the
// kept temporary names and the exit hooks are shared by the whole process. A mapping must be
// opened before it is read, since opening also installs the signal handler the reads depend on.
int32_t sysErrno;
int sysLastError;
uint16_t* strWideBuf;

enum { SYS_HOST_MAX = 4 * 1024 };  // a converted name: 3 bytes per 8-bit character

// Must run directly after the failing call, before anything else can change errno. It returns -1
// so that callers can return its result as their own.
static int sysFail() {
  sysLastError = errno;
  sysErrno = 1;
  return -1;
}

uint8_t sysFoldChar(uint8_t c) {
  if (chrLowerMap) return chrLowerMap[c];
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 32);
  // In Windows-1252 the accented capitals lie 32 below their small forms, as 0xC4 and 0xE4 do.
  // 0xD7 is the multiplication sign and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<uint8_t>(c + 32);
  // These capitals are not 32 away from their small forms, so each is mapped by hand.
  switch (c) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return c;
  }
}

static int sysFoldEqual(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (sysFoldChar(static_cast<uint8_t>(*a)) != sysFoldChar(static_cast<uint8_t>(*b))) return 0;
  // Equal only if both texts ended together; a name that is merely the beginning of the other
  // differs here.
  return *a == *b;
}

// Appends the host form of one 8-bit component comp to out (at n), looking it up
// case-insensitively in the folder out[0..n) when it does not exist as given.
// Returns the new length, or -1 when out is full.
static int sysAppendComponent(char* out, int n, int size, const char* comp, int resolve) {
  char host[SYS_HOST_MAX];
  if (cpToUtf8(comp, host, sizeof host) < 0) return -1;
  int k = static_cast<int>(std::strlen(host));
  if (n + k >= size) return -1;
  std::memcpy(out + n, host, k + 1);
  struct stat st;
  // An empty component comes from a leading or doubled slash and is kept as it is. lstat does not
  // follow links, so a link whose target is gone still counts as found.
  if (!resolve || !*comp || !std::strcmp(comp, ".") || !std::strcmp(comp, "..") || lstat(out, &st) == 0)
    return n + k;
  // Cuts out back to the folder for opendir; host still holds the component. With n 0 the name is
  // relative and the current folder is searched.
  out[n] = '\0';
  DIR* d = opendir(n ? out : ".");
  const char* found = nullptr;
  struct dirent* e = nullptr;
  if (d) {
    while ((e = readdir(d)) != nullptr) {
      char narrow[SYS_HOST_MAX];
      // Entries that cannot be converted are passed over. If several differ only in case, the
      // first one the folder lists wins.
      if (cpFromUtf8(e->d_name, narrow, sizeof narrow) >= 0 && sysFoldEqual(narrow, comp)) {
        found = e->d_name;
        break;
      }
    }
  }
  // With no match the name stays as given, and the caller's system call then reports that it is
  // missing. found points into the directory entry, so closedir has to wait until the copy is
  // done.
  const char* use = found ? found : host;
  k = static_cast<int>(std::strlen(use));
  int ok = n + k < size;
  if (ok) std::memcpy(out + n, use, k + 1);
  if (d) closedir(d);
  return ok ? n + k : -1;
}

int sysHostName(const char* name, char* out, int size, int last) {
  if (!name || size <= 0) return -1;
  // Most names exist as given: one conversion and one lstat.
  char comp[SYS_HOST_MAX];
  if (cpToUtf8(name, out, size) < 0) return -1;
  for (char* q = out; *q; ++q)
    if (*q == '\\') *q = '/';
  struct stat st;
  // With last 0 the shortcut is not taken: the final component is to be kept as written, while the
  // folders before it are still looked up.
  if (last && lstat(out, &st) == 0) return 0;
  // Starts again from name and rebuilds out one component at a time. For "\Data\A.txt" the empty
  // first part gives "/", then Data is looked up in "/", then A.txt in the folder found, whatever
  // its case.
  int n = 0, c = 0;
  out[0] = '\0';
  for (const char* p = name;; ++p) {
    char ch = *p == '\\' ? '/' : *p;
    if (ch == '/' || ch == '\0') {
      comp[c] = '\0';
      n = sysAppendComponent(out, n, size, comp, ch == '/' || last);
      if (n < 0) return -1;
      if (ch == '\0') return 0;
      if (n + 1 >= size) return -1;
      out[n++] = '/';
      out[n] = '\0';
      c = 0;
    } else {
      if (c + 1 >= static_cast<int>(sizeof comp)) return -1;
      comp[c++] = ch;
    }
  }
}

// The host name of name in buf, or null (with sysErrno 1) when it is unusable.
static const char* sysHost(const char* name, char* buf, int last = 1) {
  if (sysHostName(name, buf, SYS_HOST_MAX, last) != 0) {
    // Each refusal by sysHostName, a null name included, is reported under this one code.
    errno = ENAMETOOLONG;
    sysFail();
    return nullptr;
  }
  return buf;
}

// Open flags: the classic values and their open(2) meaning, one row each.
static const struct {
  int classic;
  int host;
} sysOpenFlags[] = {
    {SYS_O_APPEND, O_APPEND},    {SYS_O_CREAT, O_CREAT}, {SYS_O_TRUNC, O_TRUNC},
    {SYS_O_EXCL, O_EXCL},        {SYS_O_NOINHERIT, O_CLOEXEC},
};

// The open(2) flags of classic flags.
static int sysHostOpenFlags(int flags) {
  // Read-write is tested before write-only, and read-only is what remains when neither bit is set.
  // Flags without a row in the table are dropped.
  int host = (flags & SYS_O_RDWR) ? O_RDWR : (flags & SYS_O_WRONLY) ? O_WRONLY : O_RDONLY;
  for (const auto& f : sysOpenFlags)
    if (flags & f.classic) host |= f.host;
  return host;
}

int sysSopen(const char* name, int flags, int, int perm) {
  char buf[SYS_HOST_MAX];
  const char* host = sysHost(name, buf);
  if (!host) return -1;
  int fd;
  // The mode counts only when the call creates the file, and the process's umask still takes bits
  // away from it. A call broken off by a signal is repeated.
  do fd = open(host, sysHostOpenFlags(flags), perm ? perm : 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return sysFail();
  return fd;
}

int sysOpen(const char* name, int flags) { return sysSopen(name, flags, 0, 0666); }

// Reads or writes until count bytes are through, at the descriptor's
// position (offset below 0) or at offset.
static int sysReadOn(int h, void* buf, int count, long offset) {
  int done = 0;
  while (done < count) {
    char* at = static_cast<char*>(buf) + done;
    size_t left = static_cast<size_t>(count - done);
    // pread leaves the descriptor's position alone, so the bytes already done are added to the
    // offset by hand.
    ssize_t r = offset < 0 ? read(h, at, left) : pread(h, at, left, offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sysFail();  // an error is never passed off as the end of the data
    // End of the data: the only way to return fewer bytes than asked for. An error after a partial
    // read still gives -1.
    if (r == 0) break;
    done += static_cast<int>(r);
  }
  return done;
}

static int sysWriteOn(int h, const void* buf, int count, long offset) {
  int done = 0;
  while (done < count) {
    const char* at = static_cast<const char*>(buf) + done;
    size_t left = static_cast<size_t>(count - done);
    ssize_t r = offset < 0 ? write(h, at, left) : pwrite(h, at, left, offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write that takes nothing sets no errno; it is reported as a full disk, which also keeps
      // the loop from running forever.
      if (r == 0) errno = ENOSPC;
      return sysFail();
    }
    done += static_cast<int>(r);
  }
  return done;
}

int sysRead(int h, void* buf, int count) { return sysReadOn(h, buf, count, -1); }
int sysWrite(int h, const void* buf, int count) { return sysWriteOn(h, buf, count, -1); }
int sysPread(int h, void* buf, int count, long offset) {
  // Refused here because sysReadOn takes a negative offset to mean the current position.
  if (offset < 0) {
    errno = EINVAL;
    return sysFail();
  }
  return sysReadOn(h, buf, count, offset);
}
int sysPwrite(int h, const void* buf, int count, long offset) {
  if (offset < 0) {
    errno = EINVAL;
    return sysFail();
  }
  return sysWriteOn(h, buf, count, offset);
}

// Not repeated after a signal: Linux has released the descriptor by then, and its number may
// already belong to another file.
int sysClose(int h) { return close(h) == 0 ? 0 : sysFail(); }

// ---- Mapped files
// A page of a view whose file was cut short raises SIGBUS when it is read.
// While sysMapRead copies, the handler jumps back to it, which answers 0; any
// other SIGBUS goes to the handler there was before (the terminal's, which
// gives the terminal back, or the default end). The handler is put in place
// again at every mapping, so a handler installed meanwhile stays behind it.

namespace {

// Set only while sysMapRead copies. The pointer itself is volatile because the handler reads it;
// otherwise the compiler could drop the stores around the copy.
sigjmp_buf* volatile sysMapJump;
struct sigaction sysMapPrev;

void sysMapOnBus(int sig, siginfo_t* info, void* context) {
  if (sysMapJump) siglongjmp(*sysMapJump, 1);
  // SA_SIGINFO tells which of the two handler fields of the saved action is valid.
  if (sysMapPrev.sa_flags & SA_SIGINFO) {
    if (sysMapPrev.sa_sigaction) {
      sysMapPrev.sa_sigaction(sig, info, context);
      return;
    }
  } else if (sysMapPrev.sa_handler != SIG_DFL && sysMapPrev.sa_handler != SIG_IGN) {
    sysMapPrev.sa_handler(sig);
    return;
  }
  // With no earlier handler to call, the default action is restored and the signal raised again,
  // so the process ends by SIGBUS.
  signal(sig, SIG_DFL);
  raise(sig);
}

void sysMapGuard() {
  struct sigaction now {};
  // Leaves early when the handler is already in place. Installing it again would store it in
  // sysMapPrev as its own predecessor, and it would call itself without end.
  if (sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == sysMapOnBus) return;
  struct sigaction sa {};
  sa.sa_sigaction = sysMapOnBus;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;  // not blocked in the handler: the jump leaves no mask behind
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &sysMapPrev);
}

}  // namespace

int sysMapOpen(SysMap* m, int h) {
  m->at = nullptr;
  m->size = 0;
  struct stat st;
  // An empty file counts as a failure, as mmap refuses length 0; m then stays empty and sysMapRead
  // answers 0.
  if (h < 0 || fstat(h, &st) != 0 || st.st_size <= 0) return 0;
  void* at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, h, 0);
  if (at == MAP_FAILED) return 0;
  sysMapGuard();
  m->at = static_cast<const uint8_t*>(at);
  m->size = static_cast<long>(st.st_size);
  return 1;
}

void sysMapClose(SysMap* m) {
  // at is cleared afterwards, so a second close does nothing.
  if (m->at) munmap(const_cast<uint8_t*>(m->at), static_cast<size_t>(m->size));
  m->at = nullptr;
  m->size = 0;
}

int sysMapRead(const SysMap* m, long pos, long n, void* out) {
  // Comparing with size - n avoids the overflow pos + n could have. With size 100 and n 20,
  // position 80 is accepted and 81 refused.
  if (!m->at || pos < 0 || n < 0 || pos > m->size - n) return 0;
  sigjmp_buf jump;
  // Returns 0 when first called and 1 when the handler jumps back. out may be partly filled in
  // that case.
  if (sigsetjmp(jump, 0)) {
    sysMapJump = nullptr;
    return 0;
  }
  // Set only after sigsetjmp has filled the buffer, and cleared before returning, because the
  // buffer lives in this call's stack frame.
  sysMapJump = &jump;
  std::memcpy(out, m->at + pos, static_cast<size_t>(n));
  sysMapJump = nullptr;
  return 1;
}

long sysLseek(int h, long offset, int whence) {
  static const int whences[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (whence < 0 || whence > 2) {
    errno = EINVAL;
    return sysFail();
  }
  off_t r = lseek(h, offset, whences[whence]);
  return r < 0 ? sysFail() : static_cast<long>(r);
}

int sysTruncate(int h, long size) {
  // The seek leaves the position at the new end and turns away a negative size before the file is
  // touched.
  if (sysLseek(h, size, 0) < 0) return -1;
  return ftruncate(h, size) == 0 ? 0 : sysFail();
}

int sysFdOpen(int h, const char*) { return h; }

int sysStat(const char* name, SysStat* st) {
  char buf[SYS_HOST_MAX];
  const char* host = sysHost(name, buf);
  struct stat s;
  if (!host || stat(host, &s) != 0) return -1;
  int dir = S_ISDIR(s.st_mode);
  st->st_mode = static_cast<uint16_t>((dir ? SYS_S_IFDIR : SYS_S_IFREG) | SYS_S_IREAD);
  if (s.st_mode & S_IWUSR) st->st_mode |= SYS_S_IWRITE;  // no owner write bit: read-only
  st->st_uid = 0;
  st->st_gid = 0;
  // Folders and special files report 0. Sizes beyond 32 bits are capped: a 3 GiB file reports
  // 2147483647.
  st->st_size = (dir || !S_ISREG(s.st_mode)) ? 0 : s.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s.st_size);
  st->st_modTime = 0;
  return 0;
}

int sysAccess(const char* name, int mode) {
  // Zeroed, so the mode bits are defined even when sysStat fails.
  SysStat st{};
  int r = sysStat(name, &st);
  switch (mode) {
    case 0: return r == 0 && (st.st_mode & (SYS_S_IFDIR | SYS_S_IFREG)) ? 0 : -1;
    case 2: return r == 0 && (st.st_mode & SYS_S_IWRITE) ? 0 : -1;
    case 4: return r == 0 && (st.st_mode & SYS_S_IREAD) ? 0 : -1;
    default: return r;
  }
}

int sysRemove(const char* name) {
  sysErrno = 0;
  char buf[SYS_HOST_MAX];
  const char* host = sysHost(name, buf);
  if (!host) return -1;
  return unlink(host) == 0 ? 0 : sysFail();
}

int sysMkdir(const char* name) {
  sysErrno = 0;
  char buf[SYS_HOST_MAX];
  // The new folder keeps the spelling given; only the folders above it are looked up without
  // regard to case.
  const char* host = sysHost(name, buf, 0);
  if (!host) return -1;
  return mkdir(host, 0777) == 0 ? 0 : sysFail();
}

int sysRmdir(const char* name) {
  sysErrno = 0;
  char buf[SYS_HOST_MAX];
  const char* host = sysHost(name, buf);
  if (!host) return -1;
  return rmdir(host) == 0 ? 0 : sysFail();
}

int sysRename(const char* oldName, const char* newName) {
  sysErrno = 0;
  char from[SYS_HOST_MAX], to[SYS_HOST_MAX];
  // The old name is matched in any case, but the last part of the new one is taken literally. So
  // "README" can become "readme" instead of resolving back to the existing file.
  if (!sysHost(oldName, from) || !sysHost(newName, to, 0)) return -1;
  return rename(from, to) == 0 ? 0 : sysFail();
}

char* sysGetCwd(char* buf, int size) {
  char host[SYS_HOST_MAX];
  if (size <= 0) return buf;
  // Falls back to "/" when the folder cannot be read or does not fit. A size of 1 has room for the
  // terminator only.
  if (!getcwd(host, sizeof host) || cpFromUtf8(host, buf, size) < 0) nstrncpy(buf, "/", size > 1 ? 1 : 0);
  return buf;
}

char* sysFullPath(char* out, const char* name, int size) {
  if (size <= 0) return out;
  if (name[0] == '/' || name[0] == '\\') {
    nstrncpy(out, name, static_cast<size_t>(size - 1));
    return out;
  }
  char cwd[SYS_HOST_MAX];
  sysGetCwd(cwd, sizeof cwd);
  // Adds a slash unless the folder already ends in one: "/" and "a.txt" give "/a.txt", not
  // "//a.txt". Parts such as ".." are not resolved.
  std::snprintf(out, static_cast<size_t>(size), "%s%s%s", cwd, cwd[0] && cwd[std::strlen(cwd) - 1] == '/' ? "" : "/",
                name);
  return out;
}

static void sysCopyPart(char* out, const char* from, size_t n) {
  if (!out) return;
  if (n > SYS_PATH_MAX - 1) n = SYS_PATH_MAX - 1;
  std::memcpy(out, from, n);
  out[n] = '\0';
}

void sysSplitPath(const char* path, char* drive, char* dir, char* name, char* ext) {
  if (drive) drive[0] = '\0';
  const char* file = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') file = p + 1;
  // Searched from the file part on, so a dot in a folder name is not taken for an extension.
  // "data\a.b.txt" splits into "data\", "a.b" and ".txt".
  const char* dot = std::strrchr(file, '.');
  if (!dot) dot = file + std::strlen(file);
  sysCopyPart(dir, path, static_cast<size_t>(file - path));
  sysCopyPart(name, file, static_cast<size_t>(dot - file));
  sysCopyPart(ext, dot, std::strlen(dot));
}

char* sysStrCase(char* text) {
  for (char* p = text; *p; ++p) *p = static_cast<char>(sysFoldChar(static_cast<uint8_t>(*p)));
  return text;
}

const char* sysGetEnv(const char* name) { return std::getenv(name); }

int strToWide(const char* text) {
  // The previous text is released first, so a pointer kept from an earlier call is no longer
  // valid.
  memFree(&strWideBuf);
  size_t n = std::strlen(text);
  strWideBuf = static_cast<uint16_t*>(memAlloc(2 * (n + 1)));
  if (!strWideBuf) return 0;
  for (size_t i = 0; i < n; ++i) strWideBuf[i] = static_cast<uint16_t>(cpToUnicode(static_cast<uint8_t>(text[i])));
  strWideBuf[n] = 0;
  // Counts the terminator: "abc" gives 4. That keeps 0 free to mean that memory ran out.
  return static_cast<int>(n + 1);
}

char* strWideToNarrow(uint16_t* wide) {
  size_t n = 0;
  while (wide[n]) ++n;
  uint16_t* copy = static_cast<uint16_t*>(memAlloc(2 * (n + 1)));
  // The narrow text overwrites the caller's block and needs at most half of it. Characters are
  // read from the copy, and those without a Windows-1252 form become '?'.
  char* out = reinterpret_cast<char*>(wide);
  if (!copy) {
    out[0] = '\0';
    return out;
  }
  std::memcpy(copy, wide, 2 * (n + 1));
  for (size_t i = 0; i < n; ++i) {
    int c = cpFromUnicode(copy[i]);
    out[i] = static_cast<char>(c < 0 ? '?' : c);
  }
  out[n] = '\0';
  memFree(&copy);
  return out;
}

char* strFromInt(long value, char* buf, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  char tmp[72];
  int n = 0;
  int neg = value < 0 && radix == 10;
  // Negating as unsigned also works for the smallest long, whose positive value does not fit. In
  // other radixes a negative value shows its bit pattern without a sign.
  unsigned long v = neg ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // Digits come out lowest first and are reversed below: 255 in radix 16 gives 15 and 15, so "ff".
  // The body runs at least once, so 0 gives "0".
  do {
    int d = static_cast<int>(v % static_cast<unsigned>(radix));
    tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
    v /= static_cast<unsigned>(radix);
  } while (v);
  char* p = buf;
  if (neg) *p++ = '-';
  while (n) *p++ = tmp[--n];
  *p = '\0';
  return buf;
}

int sysStrICmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int d = sysFoldChar(static_cast<uint8_t>(*a)) - sysFoldChar(static_cast<uint8_t>(*b));
    // A shorter text differs at its terminator, so the loop cannot run past either end.
    if (d || !*a) return d;
  }
}

int32_t sysMulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits, so 100000 * 100000 / 50000 gives 200000. The quotient is cut
  // toward zero; -1 may be a true result as well as the failure answer.
  int64_t q = static_cast<int64_t>(a) * b / c;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

int64_t sysFreeMemory() {
  // The kernel's estimate of memory available without swapping, plus free swap;
  // kernels without the estimate give their free memory instead.
  int64_t avail = -1, swap = -1;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      long long kb;
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) avail = kb * 1024;
      if (std::sscanf(line, "SwapFree: %lld kB", &kb) == 1) swap = kb * 1024;
    }
    std::fclose(f);
  }
  // Both figures must have been read; if one is missing, sysinfo supplies the pair instead.
  if (avail >= 0 && swap >= 0) return avail + swap;
  struct sysinfo si;
  if (sysinfo(&si) != 0) return 0;
  return (static_cast<int64_t>(si.freeram) + static_cast<int64_t>(si.freeswap)) * si.mem_unit;
}

void (*sysExitHooks[SYSX_COUNT])();

void sysExitHooksReset() {
  for (auto& h : sysExitHooks) h = nullptr;
}

namespace {
// An empty first character marks a free slot.
char sysTempNames[SYS_TEMP_KEPT][SYS_PATH_MAX * 4];
}

void sysTempKeep(const char* hostPath) {
  // A name too long for a slot is not kept, nor is one that arrives when all slots are taken; the
  // caller is not told.
  if (!hostPath || !*hostPath || std::strlen(hostPath) >= sizeof sysTempNames[0]) return;
  for (auto& slot : sysTempNames)
    if (!slot[0]) {
      std::memcpy(slot, hostPath, std::strlen(hostPath) + 1);
      return;
    }
}

void sysTempDrop(const char* hostPath) {
  if (!hostPath) return;
  // Only forgets the name; the file stays. The text must match exactly what was kept.
  for (auto& slot : sysTempNames)
    if (slot[0] && std::strcmp(slot, hostPath) == 0) slot[0] = '\0';
}

int sysTempRemoveAll() {
  int n = 0;
  for (auto& slot : sysTempNames)
    if (slot[0]) {
      // Counts only files really deleted, but the slot is freed either way, so a failed deletion
      // is not tried again.
      n += unlink(slot) == 0;
      slot[0] = '\0';
    }
  return n;
}

int sysTempCount() {
  int n = 0;
  for (auto& slot : sysTempNames) n += slot[0] != '\0';
  return n;
}

void sysExit() {
  // Hooks run in index order, before the streams are flushed, so anything they print still gets
  // out.
  for (auto h : sysExitHooks)
    if (h) h();
  std::fflush(nullptr);
  std::exit(0);
}
