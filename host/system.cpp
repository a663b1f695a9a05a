// System services of the host layer: the program's own path, libraries and
// callable entries for outside code (libffi closures), the registry file,
// the clipboard and message boxes. The registry file is always replaced
// whole through a temporary file and a rename, never written in place.
#include "host/internal.h"
#include "core/cp1252.h"

#include <dlfcn.h>
#include <ffi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

std::string hostClipMemory;

void hostFree(void* p) { free(p); }

size_t hostExePath(char* out, size_t cap) {
  if (!out || cap < 2) return 0;
  ssize_t n = readlink("/proc/self/exe", out, cap - 1);
  if (n <= 0 || static_cast<size_t>(n) >= cap - 1) {
    out[0] = 0;
    return 0;
  }
  out[n] = 0;
  return static_cast<size_t>(n);
}

// ---------------------------------------------------------------------------
// Libraries

void* hostLibLoad(const char* path) {
  if (!path || !*path) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void hostLibFree(void* lib) {
  if (lib) dlclose(lib);
}

void* hostLibProc(void* lib, const char* name) {
  if (!lib || !name || !*name) return nullptr;
  return dlsym(lib, name);
}

// ---------------------------------------------------------------------------
// Callable entries

namespace {
struct HostCallback {
  ffi_closure* closure = nullptr;
  void* code = nullptr;
  ffi_cif cif;
  ffi_type* args[16];
  int argCount = 0;
  int32_t* argBlock = nullptr;
  HostCallbackFn fn = nullptr;
  void* data = nullptr;
};
std::map<void*, HostCallback*> hostCallbacks;

void hostCallbackRun(ffi_cif*, void* ret, void** args, void* user) {
  HostCallback* cb = static_cast<HostCallback*>(user);
  for (int i = 0; i < cb->argCount; ++i) cb->argBlock[i] = *static_cast<int32_t*>(args[i]);
  int32_t r = cb->fn ? cb->fn(cb->data) : 0;
  *static_cast<ffi_sarg*>(ret) = r;  // small integer results are widened to a register
}
}  // namespace

void* hostCallbackCreate(int argCount, int32_t* argBlock, HostCallbackFn fn, void* data) {
  if (argCount < 0 || argCount > 16 || (argCount > 0 && !argBlock) || !fn) return nullptr;
  HostCallback* cb = new (std::nothrow) HostCallback;
  if (!cb) return nullptr;
  cb->argCount = argCount;
  cb->argBlock = argBlock;
  cb->fn = fn;
  cb->data = data;
  for (int i = 0; i < argCount; ++i) cb->args[i] = &ffi_type_sint32;
  cb->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &cb->code));
  if (!cb->closure ||
      ffi_prep_cif(&cb->cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argCount), &ffi_type_sint32, cb->args) != FFI_OK ||
      ffi_prep_closure_loc(cb->closure, &cb->cif, hostCallbackRun, cb, cb->code) != FFI_OK) {
    if (cb->closure) ffi_closure_free(cb->closure);
    delete cb;
    return nullptr;
  }
  hostCallbacks[cb->code] = cb;
  return cb->code;
}

void hostCallbackFree(void* entry) {
  auto it = hostCallbacks.find(entry);
  if (it == hostCallbacks.end()) return;
  ffi_closure_free(it->second->closure);
  delete it->second;
  hostCallbacks.erase(it);
}

// ---------------------------------------------------------------------------
// Registry
//
// The file: a first line "# korvelune registry 1", then for each key a line
// "[key]" followed by its values, one a line: "s name=text" or "n name=number".
// In key, name and text, "\\" "\n" "\r" "=" "]" are escaped as \\ \n \r \= \].

namespace {
struct RegValue {
  int number = 0;  // 1: num holds the value
  std::string text;
  int64_t num = 0;
};
using RegKey = std::map<std::string, RegValue>;
std::map<std::string, RegKey> hostReg;
bool hostRegLoaded = false;
// While writes are held (hostRegHold) they change the copy in memory and mark
// it dirty; the last release writes the file once.
int hostRegHeld = 0;
bool hostRegDirty = false;

// The settings folder's host (UTF-8) path, "" when no variable names one.
std::string hostSettingsDir() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) base = xdg;
  else {
    const char* home = getenv("HOME");
    if (!home || !*home) return {};
    base = std::string(home) + "/.config";
  }
  return base + "/korvelune";
}

std::string hostRegPath() {
  const std::string dir = hostSettingsDir();
  return dir.empty() ? dir : dir + "/registry";
}

std::string hostRegEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '=': o += "\\="; break;
      case ']': o += "\\]"; break;
      default: o += c;
    }
  }
  return o;
}

// Reads an escaped field up to the first unescaped stop character.
std::string hostRegUnescape(const std::string& s, size_t* pos, char stop) {
  std::string o;
  size_t i = *pos;
  for (; i < s.size() && s[i] != stop; ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      o += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      o += s[i];
    }
  }
  *pos = i;
  return o;
}

// A key path with "\" or "/" separators, without empty parts; lower case is
// not forced: keys are compared as written.
std::string hostRegKeyName(const char* key) {
  std::string o;
  for (const char* p = key; p && *p; ++p) {
    char c = *p == '\\' ? '/' : *p;
    if (c == '/' && (o.empty() || o.back() == '/')) continue;
    o += c;
  }
  while (!o.empty() && o.back() == '/') o.pop_back();
  return o;
}

void hostRegLoad() {
  if (hostRegLoaded) return;
  hostRegLoaded = true;
  hostReg.clear();
  std::string path = hostRegPath();
  HostFile f(path.empty() ? nullptr : fopen(path.c_str(), "rb"));
  if (!f) return;
  std::string line, key;
  bool haveKey = false;
  int c;
  auto take = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    if (line.empty() || line[0] == '#') {
    } else if (line[0] == '[') {
      pos = 1;
      key = hostRegUnescape(line, &pos, ']');
      haveKey = pos < line.size();
      if (haveKey) hostReg[key];
    } else if (haveKey && line.size() > 2 && (line[0] == 's' || line[0] == 'n') && line[1] == ' ') {
      pos = 2;
      std::string name = hostRegUnescape(line, &pos, '=');
      if (pos < line.size()) {
        ++pos;
        RegValue v;
        if (line[0] == 'n') {
          v.number = 1;
          v.num = strtoll(line.c_str() + pos, nullptr, 10);
        } else {
          v.text = hostRegUnescape(line, &pos, '\n');
        }
        hostReg[key][name] = v;
      }
    }  // anything else: a damaged line, skipped
    line.clear();
  };
  while ((c = fgetc(f.get())) != EOF) {
    if (c == '\n') take();
    else if (line.size() < 65536) line += static_cast<char>(c);
  }
  take();
}

int hostMkdirs(const std::string& dir) {
  std::string p;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      p = dir.substr(0, i);
      if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    }
  }
  return 1;
}

// Replaces the file at path by data: written to a temporary file beside it,
// synced, then renamed over it, so a failure leaves the old file (or none).
int hostWriteWhole(const std::string& path, const std::string& data, mode_t mode) {
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  // The temporary file goes again unless it became the file.
  struct TempFile {
    std::string path;
    int fd = -1;
    bool keep = false;
    ~TempFile() {
      if (fd >= 0) close(fd);
      if (!keep) unlink(path.c_str());
    }
  } t{tmp};
  t.fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (t.fd < 0) return 0;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = write(t.fd, data.data() + done, data.size() - done);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  int fd = t.fd;
  t.fd = -1;
  if (fsync(fd) != 0) {
    close(fd);
    return 0;
  }
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) return 0;
  t.keep = true;
  return 1;
}

int hostRegWrite() {
  std::string path = hostRegPath();
  if (path.empty()) return 0;
  size_t slash = path.rfind('/');
  if (!hostMkdirs(path.substr(0, slash))) return 0;
  std::string out = "# korvelune registry 1\n";
  for (auto& [k, vals] : hostReg) {
    out.append("[").append(hostRegEscape(k)).append("]\n");
    for (auto& [n, v] : vals) {
      if (v.number) out += "n " + hostRegEscape(n) + "=" + std::to_string(v.num) + "\n";
      else out += "s " + hostRegEscape(n) + "=" + hostRegEscape(v.text) + "\n";
    }
  }
  return hostWriteWhole(path, out, 0600);
}

int hostRegSave() {
  if (hostRegHeld > 0) {
    hostRegDirty = true;
    return 1;
  }
  // A failed write leaves the copy dirty, so the next store tries again.
  hostRegDirty = !hostRegWrite();
  return hostRegDirty ? 0 : 1;
}

// Stores v under key/name; the file is rewritten only when the value changes.
int hostRegStore(const char* key, const char* name, const RegValue& v) {
  hostRegLoad();
  RegKey& values = hostReg[hostRegKeyName(key)];
  auto it = values.find(name);
  if (!hostRegDirty && it != values.end() && it->second.number == v.number &&
      it->second.num == v.num && it->second.text == v.text)
    return 1;
  values[name] = v;
  return hostRegSave();
}
}  // namespace

void hostRegHold(int on) {
  if (on) {
    ++hostRegHeld;
    return;
  }
  if (hostRegHeld > 0 && --hostRegHeld == 0 && hostRegDirty) hostRegSave();
}

void hostRegReload() {
  hostRegLoaded = false;
  hostReg.clear();
  hostRegDirty = false;
}

int hostRegSetString(const char* key, const char* name, const char* value) {
  if (!key || !name || !value) return 0;
  RegValue v;
  v.text = value;
  return hostRegStore(key, name, v);
}

int hostRegSetNumber(const char* key, const char* name, int64_t value) {
  if (!key || !name) return 0;
  RegValue v;
  v.number = 1;
  v.num = value;
  return hostRegStore(key, name, v);
}

static const RegValue* hostRegFind(const char* key, const char* name) {
  if (!key || !name) return nullptr;
  hostRegLoad();
  auto k = hostReg.find(hostRegKeyName(key));
  if (k == hostReg.end()) return nullptr;
  auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

int hostRegGetString(const char* key, const char* name, char* out, size_t cap) {
  const RegValue* v = hostRegFind(key, name);
  if (!v || !out || cap == 0) return 0;
  std::string s = v->number ? std::to_string(v->num) : v->text;
  size_t n = std::min(s.size(), cap - 1);
  std::memcpy(out, s.data(), n);
  out[n] = 0;
  return 1;
}

int hostRegGetNumber(const char* key, const char* name, int64_t* value) {
  const RegValue* v = hostRegFind(key, name);
  if (!v || !value) return 0;
  if (v->number) *value = v->num;
  else {
    char* end = nullptr;
    long long n = strtoll(v->text.c_str(), &end, 10);
    if (v->text.empty() || *end) return 0;
    *value = n;
  }
  return 1;
}

int hostRegDelete(const char* key, const char* name) {
  if (!key) return 0;
  hostRegLoad();
  std::string k = hostRegKeyName(key);
  if (!name) {
    // The key and every key below it, whether or not the key itself holds values.
    std::string prefix = k + "/";
    int gone = 0;
    for (auto it = hostReg.begin(); it != hostReg.end();) {
      if (it->first == k || it->first.compare(0, prefix.size(), prefix) == 0) {
        it = hostReg.erase(it);
        gone = 1;
      } else {
        ++it;
      }
    }
    return gone ? hostRegSave() : 0;
  }
  auto it = hostReg.find(k);
  if (it == hostReg.end() || !it->second.erase(name)) return 0;
  return hostRegSave();
}

// ---------------------------------------------------------------------------
// Clipboard

int hostClipSetText(const char* text, size_t n) {
  if (!text) return 0;
  hostClipDropPicture();
  if (hostS.backend && hostS.backend->clipSet) {
    std::unique_ptr<char[]> u(new (std::nothrow) char[n * 3 + 1]);
    if (!u) return 0;
    hostToUtf8(text, n, u.get(), n * 3 + 1);
    return hostS.backend->clipSet(u.get());
  }
  hostClipMemory.assign(text, n);
  return 1;
}

char* hostClipGetText() {
  std::string t;
  if (hostS.backend && hostS.backend->clipGet) {
    char* u = hostS.backend->clipGet();
    if (!u) return nullptr;
    size_t n = strlen(u);
    std::string b(n + 1, '\0');
    size_t len = hostFromUtf8(u, n, b.data(), n + 1);
    free(u);
    t.assign(b.data(), len);
  } else {
    t = hostClipMemory;
  }
  if (t.empty()) return nullptr;
  char* out = static_cast<char*>(malloc(t.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, t.data(), t.size());
  out[t.size()] = 0;
  return out;
}

int hostClipHasText() {
  char* t = hostClipGetText();
  int has = t ? 1 : 0;
  free(t);
  return has;
}

// ---------------------------------------------------------------------------
// Message boxes

// The answer a box gives when nothing is chosen: its default button.
static int hostMbDefault(uint32_t type) {
  static const int buttons[][3] = {
      {HOST_ID_OK, 0, 0},                       // OK
      {HOST_ID_OK, HOST_ID_CANCEL, 0},          // OK, Cancel
      {HOST_ID_OK, 0, 0},                       // (unused)
      {HOST_ID_YES, HOST_ID_NO, HOST_ID_CANCEL},  // Yes, No, Cancel
      {HOST_ID_YES, HOST_ID_NO, 0},             // Yes, No
      {HOST_ID_RETRY, HOST_ID_CANCEL, 0},       // Retry, Cancel
  };
  unsigned kind = type & 0x0F;
  if (kind > 5) kind = 0;
  unsigned def = (type & HOST_MB_DEFBUTTON3) ? 2 : (type & HOST_MB_DEFBUTTON2) ? 1 : 0;
  int b = buttons[kind][def];
  return b ? b : buttons[kind][0];
}

int hostMessageBox(HostWnd, const char* text, const char* title, uint32_t type) {
  int def = hostMbDefault(type);
  if (hostS.backend && hostS.backend->messageBox && !hostScriptActive())
    return hostS.backend->messageBox(text ? text : "", title ? title : "", type, def);
  // No display, or a scripted run: the line a headless run prints.
  char t[1024], x[4096];
  hostToUtf8(title ? title : "", title ? strlen(title) : 0, t, sizeof t);
  hostToUtf8(text ? text : "", text ? strlen(text) : 0, x, sizeof x);
  for (char* p = x; *p; ++p)  // one line, whatever the text holds
    if (*p == '\n' || *p == '\r') *p = ' ';
  fprintf(stderr, "%s: %s\n", t, x);
  fflush(stderr);
  return def;
}

// ---------------------------------------------------------------------------
// Shortcuts in the desktop's applications folder

namespace {
// A string value of a desktop entry: the escapes of the entry format.
std::string hostDesktopValue(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\') o += "\\\\";
    else o += c;
  }
  return o;
}

// One argument of an Exec line: always in double quotes, with the characters
// that quoting does not protect escaped, and "%" doubled (no field codes); then
// the value's own escapes, which double every backslash once more.
std::string hostExecArg(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
    if (c == '%') q += '%';
    q += c;
  }
  q += '"';
  return hostDesktopValue(q);
}

std::string hostUtf8(const char* text) {
  size_t n = strlen(text);
  std::string out(n * 3 + 1, '\0');
  out.resize(hostToUtf8(text, n, out.data(), out.size()));
  return out;
}
}  // namespace

int hostAppShortcut(const char* name, const char* argument) {
  if (!name || !*name || !argument || strpbrk(name, "/\\")) return 0;
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20) return 0;
  for (const char* p = argument; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20) return 0;
  char exe[4096];
  if (!hostExePath(exe, sizeof exe)) return 0;
  std::string base;
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return 0;
    base = std::string(home) + "/.local/share";
  }
  std::string dir = base + "/applications";
  if (!hostMkdirs(dir)) return 0;
  std::string title = hostUtf8(name);
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + hostDesktopValue(title) +
                      "\nExec=" + hostExecArg(exe) + " " + hostExecArg(hostUtf8(argument)) + "\nTerminal=false\n";
  return hostWriteWhole(dir + "/" + title + ".desktop", entry, 0644);
}

int hostSettingsPath(const char* name, char* out, int size, int make) {
  if (size > 0) out[0] = '\0';
  const std::string dir = hostSettingsDir();
  if (dir.empty() || !name || size <= 0) return 0;
  if (make) {
    // Each missing folder on the way, the last one closed to others.
    for (size_t at = dir.find('/', 1); ; at = dir.find('/', at + 1)) {
      const std::string part = at == std::string::npos ? dir : dir.substr(0, at);
      if (mkdir(part.c_str(), at == std::string::npos ? 0700 : 0755) != 0 && errno != EEXIST) return 0;
      if (at == std::string::npos) break;
    }
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  }
  const std::string host = dir + "/" + name;
  char narrow[4096], back[4 * 4096];
  const int n = cpFromUtf8(host.c_str(), narrow, sizeof narrow);
  if (n < 0 || n >= size || cpToUtf8(narrow, back, sizeof back) < 0 || host != back) return 0;
  std::memcpy(out, narrow, static_cast<size_t>(n) + 1);
  return 1;
}

int hostSettingsPrivate(const char* path) {
  char host[4 * 4096];
  if (!path || cpToUtf8(path, host, sizeof host) < 0) return 0;
  return chmod(host, 0600) == 0;
}

int hostPathInside(const char* path, const char* folder) {
  char file[4 * 4096], dir[4 * 4096];
  if (!path || !folder || !*folder || cpToUtf8(path, file, sizeof file) < 0 || cpToUtf8(folder, dir, sizeof dir) < 0)
    return 0;
  // The file's own folder is resolved, not the file: it may not exist yet.
  std::string parent = file;
  const size_t slash = parent.find_last_of('/');
  parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
  std::unique_ptr<char, decltype(&std::free)> where(realpath(parent.c_str(), nullptr), &std::free);
  std::unique_ptr<char, decltype(&std::free)> root(realpath(dir, nullptr), &std::free);
  if (!where || !root) return 0;
  const std::string w = where.get(), r = root.get();
  if (r == "/") return 1;
  return w == r || (w.size() > r.size() && w.compare(0, r.size(), r) == 0 && w[r.size()] == '/');
}
