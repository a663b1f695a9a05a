// Profile file access: values by section and key in a text of "[section]"
// lines and "key=value" lines. Every call reads the file anew. Matching ignores
// case; a key counts only at the start of a line of its own section, never as
// part of a longer key or a value. Rewrites keep the file's own line ends.
#include "core/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/sys.h"

namespace {

// One line of the text: [start, end) without its line end, next = start of
// the following line.
struct IniLine {
  size_t start, end, next;
};

// The whole file (at most INI_TEXT_MAX bytes); 0 when it cannot be read,
// -1 when it is longer than the limit.
int iniLoad(const char* file, std::string& text) {
  text.clear();
  if (!file || !file[0]) return 0;
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      close(fd);
      text.clear();
      return 0;
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > INI_TEXT_MAX) {
      close(fd);
      return -1;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return 1;
}

std::vector<IniLine> iniLines(const std::string& t) {
  std::vector<IniLine> lines;
  size_t i = 0, n = t.size();
  while (i < n) {
    size_t e = i;
    while (e < n && t[e] != '\n' && t[e] != '\r') ++e;
    size_t next = e;
    if (next < n && t[next] == '\r') ++next;
    if (next < n && t[next] == '\n' && (next == e || t[next - 1] == '\r')) ++next;
    lines.push_back({i, e, next});
    i = next;
  }
  return lines;
}

// The file's own line end: that of its first line, CR LF when it has none.
std::string iniLineEnd(const std::string& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n') return "\n";
    if (t[i] == '\r') return i + 1 < t.size() && t[i + 1] == '\n' ? "\r\n" : "\r";
  }
  return "\r\n";
}

bool iniSameNoCase(const char* a, size_t an, const char* b, size_t bn) {
  if (an != bn) return false;
  for (size_t i = 0; i < an; ++i)
    if (sysFoldChar(static_cast<uint8_t>(a[i])) != sysFoldChar(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

size_t iniSkipBlanks(const std::string& t, size_t i, size_t end) {
  while (i < end && (t[i] == ' ' || t[i] == '\t')) ++i;
  return i;
}

// A section header line: 1 and the name's span when it is one.
bool iniHeader(const std::string& t, const IniLine& l, size_t* ns, size_t* ne) {
  size_t i = iniSkipBlanks(t, l.start, l.end);
  if (i >= l.end || t[i] != '[') return false;
  size_t close = t.find(']', i + 1);
  if (close == std::string::npos || close >= l.end) return false;
  *ns = i + 1;
  *ne = close;
  return true;
}

// A key line: its key span and where its value starts (after "=").
bool iniKeyLine(const std::string& t, const IniLine& l, size_t* ks, size_t* ke, size_t* vs) {
  size_t i = iniSkipBlanks(t, l.start, l.end);
  if (i >= l.end || t[i] == '[' || t[i] == ';' || t[i] == '=') return false;
  size_t eq = t.find('=', i);
  if (eq == std::string::npos || eq >= l.end) return false;
  size_t e = eq;
  while (e > i && (t[e - 1] == ' ' || t[e - 1] == '\t')) --e;
  *ks = i;
  *ke = e;
  *vs = eq + 1;
  return true;
}

// Where a section and a key stand in the text. A null section matches every
// line (the first matching key of the file wins).
struct IniSpot {
  long header = -1;    // line index of the section's header, -1 none
  long lastLine = -1;  // last line of the section that is not blank
  long keyLine = -1;   // line index of the key, -1 none
  size_t valueStart = 0;
};

IniSpot iniFind(const std::string& t, const std::vector<IniLine>& lines, const char* section, const char* key) {
  IniSpot s;
  bool inside = section == nullptr;
  size_t secLen = section ? std::strlen(section) : 0;
  size_t keyLen = key ? std::strlen(key) : 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t a, b, c;
    if (iniHeader(t, lines[i], &a, &b)) {
      if (section) {
        if (inside) break;  // the section ended
        inside = iniSameNoCase(t.data() + a, b - a, section, secLen);
        if (inside) s.header = s.lastLine = static_cast<long>(i);
      }
      continue;
    }
    if (!inside) continue;
    if (iniSkipBlanks(t, lines[i].start, lines[i].end) < lines[i].end) s.lastLine = static_cast<long>(i);
    if (key && s.keyLine < 0 && iniKeyLine(t, lines[i], &a, &b, &c) &&
        iniSameNoCase(t.data() + a, b - a, key, keyLen)) {
      s.keyLine = static_cast<long>(i);
      s.valueStart = c;
      if (!section) break;
    }
  }
  return s;
}

// Writes the text under a temporary name beside the file, then renames it over
// the file: a failure leaves the old file whole.
int iniCommit(const char* file, const std::string& text) {
  std::string tmp = std::string(file) + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return 0;
  struct stat st;
  fchmod(fd, stat(file, &st) == 0 ? (st.st_mode & 07777) : 0644);
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), file) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok ? 1 : 0;
}

int iniCopyOut(const char* src, size_t n, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, src, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// The key names of a section, each ended by a zero, the list by one more.
int iniListKeys(const std::string& t, const std::vector<IniLine>& lines, const char* section, char* buffer,
                int size) {
  if (!buffer || size < 2) return 0;
  IniSpot s = iniFind(t, lines, section, nullptr);
  size_t out = 0, cap = static_cast<size_t>(size) - 1;  // room for the closing zero
  if (section && s.header < 0) {
    buffer[0] = buffer[1] = '\0';
    return 0;
  }
  size_t from = s.header < 0 ? 0 : static_cast<size_t>(s.header) + 1;
  for (size_t i = from; s.lastLine >= 0 && i <= static_cast<size_t>(s.lastLine); ++i) {
    size_t a, b, c;
    if (iniHeader(t, lines[i], &a, &b)) {
      if (section) break;
      continue;
    }
    if (!iniKeyLine(t, lines[i], &a, &b, &c)) continue;
    if (out + (b - a) + 1 > cap) break;  // only whole names
    std::memcpy(buffer + out, t.data() + a, b - a);
    out += b - a;
    buffer[out++] = '\0';
  }
  buffer[out] = '\0';
  if (out == 0 && size > 1) buffer[1] = '\0';
  return static_cast<int>(out);
}

}  // namespace

int iniReadString(const char* section, const char* key, const char* dflt, char* buffer, int size,
                  const char* file) {
  std::string text;
  int got = iniLoad(file, text);
  if (!key) {
    if (got != 1) {
      if (buffer && size >= 2) buffer[0] = buffer[1] = '\0';
      return 0;
    }
    return iniListKeys(text, iniLines(text), section, buffer, size);
  }
  const char* d = dflt ? dflt : "";
  if (got == 1) {
    std::vector<IniLine> lines = iniLines(text);
    IniSpot s = iniFind(text, lines, section, key);
    if (s.keyLine >= 0) {
      const IniLine& l = lines[static_cast<size_t>(s.keyLine)];
      return iniCopyOut(text.data() + s.valueStart, l.end - s.valueStart, buffer, size);
    }
  }
  return iniCopyOut(d, std::strlen(d), buffer, size);
}

int iniReadInt(const char* section, const char* key, int dflt, const char* file) {
  char value[32];
  if (iniReadString(section, key, "", value, sizeof value, file) == 0) return dflt;
  const char* p = value;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > 4294967295LL) v = 4294967295LL;  // the longest text an unsigned 32-bit value gives
  }
  if (neg) v = -v;
  // Values written from unsigned fields wrap to 32 bits as they did when stored.
  return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
}

int iniWriteString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !section[0] || !key || !key[0] || !file || !file[0]) return 0;
  if (std::strpbrk(key, "=\r\n[") || std::strpbrk(section, "]\r\n")) return 0;
  const char* v = value ? value : "";
  if (std::strpbrk(v, "\r\n")) return 0;  // one value, one line
  std::string text;
  if (iniLoad(file, text) < 0) return 0;  // never cut a file longer than the limit
  std::vector<IniLine> lines = iniLines(text);
  std::string eol = iniLineEnd(text);
  IniSpot s = iniFind(text, lines, section, key);
  std::string out;
  if (s.keyLine >= 0) {
    const IniLine& l = lines[static_cast<size_t>(s.keyLine)];
    out = text.substr(0, s.valueStart) + v + text.substr(l.end);
  } else if (s.header >= 0) {
    const IniLine& last = lines[static_cast<size_t>(s.lastLine)];
    std::string add = std::string(key) + "=" + v + eol;
    if (last.next == last.end) add = eol + add;  // the section's last line had no line end
    out = text.substr(0, last.next) + add + text.substr(last.next);
  } else {
    out = text;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
    out.append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(v).append(eol);
  }
  if (out.size() > INI_TEXT_MAX) return 0;
  return iniCommit(file, out);
}
