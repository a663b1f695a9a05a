// Source reading for the resource builder: lines, fields, numbers and the
// conversion of UTF-8 text to the program's code page (Windows-1252). A
// character the code page lacks is an error, never a silent substitute.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "resbuild.h"

// Turns a source file into numbered lines of fields, and those fields into code-page bytes,
// numbers and container items. rbReadSource splits lines through rbSplit and leaves the text in
// UTF-8; a builder then calls rbFieldText or the number parsers and hands its finished bytes to
// rbAddItem. A raw-byte escape crosses between the two stages as a marker character, so rbSplit
// and rbCodeOf must agree on RB_RAW_BASE. The error counter is shared by all calls: rbError raises
// it and nothing here resets it.
static int rbErrors = 0;

void rbError(const std::string& file, int line, const char* fmt, ...) {
  std::fprintf(stderr, "%s:%d: ", file.c_str(), line);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  ++rbErrors;
}

int rbErrorCount() { return rbErrors; }

// A \xNN escape travels through the UTF-8 text as the private-use character
// U+F700 + NN, which the code-page conversion turns back into byte NN.
static const uint32_t RB_RAW_BASE = 0xF700;

// There is no four-byte form, so cp must stay below 0x10000. The one caller passes U+F700..U+F7FF,
// which takes the last branch: \x8A becomes U+F78A, stored as EF 9E 8A.
static void rbPutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

static int rbHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line into fields; false with a reason for a bad quoted field.
static bool rbSplit(const std::string& s, std::vector<RbField>& out, std::string& why) {
  size_t i = 0, n = s.size();
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    if (i >= n || s[i] == '#') return true;  // an unquoted "#" starts a comment
    RbField f{"", false};
    // A quote or "#" counts only at the start of a field: a"b and a#b are plain fields, and
    // backslashes in them stay as written.
    if (s[i] != '"') {
      while (i < n && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') f.text += s[i++];
      out.push_back(f);
      continue;
    }
    f.quoted = true;
    ++i;
    bool closed = false;
    while (i < n) {
      char c = s[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        f.text += c;
        continue;
      }
      // A backslash that ends the line leaves closed false, so the line is refused below as
      // unclosed.
      if (i >= n) break;
      char e = s[i++];
      switch (e) {
        case '"': f.text += '"'; break;
        case '\\': f.text += '\\'; break;
        case 't': f.text += '\t'; break;
        case 'n': f.text += '\n'; break;
        case 'x': {
          int hi = i < n ? rbHexDigit(s[i]) : -1;
          int lo = i + 1 < n ? rbHexDigit(s[i + 1]) : -1;
          if (hi < 0 || lo < 0) {
            why = "\\x needs two hexadecimal digits";
            return false;
          }
          i += 2;
          // The bare byte would be read as part of a UTF-8 sequence by rbToCodePage. As a marker
          // even \x00 stays non-zero until the conversion.
          rbPutUtf8(f.text, RB_RAW_BASE + static_cast<uint32_t>(hi * 16 + lo));
          break;
        }
        default:
          why = std::string("unknown escape \\") + e;
          return false;
      }
    }
    if (!closed) {
      why = "quoted text is not closed";
      return false;
    }
    // Without this test "a"b would quietly become two fields.
    if (i < n && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') {
      why = "a blank must follow a closing quote";
      return false;
    }
    out.push_back(f);
  }
}

bool rbReadSource(const std::string& path, RbSource& out) {
  out.path = path;
  out.lines.clear();
  out.lastLine = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    rbError(path, 0, "cannot read the file");
    return false;
  }
  std::string s;
  bool ok = true;
  while (std::getline(in, s)) {
    // Counted before the skip below, so blank and comment lines keep the numbering true to the
    // file.
    ++out.lastLine;
    size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos || s[first] == '#') continue;
    RbLine ln{out.lastLine, {}};
    std::string why;
    if (!rbSplit(s, ln.fields, why)) {
      // The reason may quote a character of the source, such as a percent sign after a backslash,
      // so it must not be the format string itself.
      rbError(path, ln.number, "%s", why.c_str());
      ok = false;
      // Reading goes on after a bad line so that one run reports them all; the line is left out of
      // out.lines.
      continue;
    }
    out.lines.push_back(std::move(ln));
  }
  return ok;
}

// Unicode characters of Windows-1252 positions 0x80-0x9F; 0 where the code
// page leaves the position undefined.
static const uint16_t rbCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// Returns -1 for no code, since 0 is a valid result. U+0080..U+009F are refused unless they come
// as raw escapes; U+20AC is found at index 0 and gives 0x80.
static int rbCodeOf(uint32_t cp) {
  if (cp >= RB_RAW_BASE && cp < RB_RAW_BASE + 256) return static_cast<int>(cp - RB_RAW_BASE);
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (rbCp1252High[i] && rbCp1252High[i] == cp) return 0x80 + i;
  return -1;
}

bool rbToCodePage(const std::string& utf8, std::string& out, std::string& why) {
  out.clear();
  size_t i = 0, n = utf8.size();
  while (i < n) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      why = "the text is not valid UTF-8";
      return false;
    }
    // The last continuation byte sits at i + extra, so this keeps the loop below inside the text.
    if (extra && i + extra >= n) {
      why = "the text is not valid UTF-8";
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = static_cast<uint8_t>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) {
        why = "the text is not valid UTF-8";
        return false;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    int code = rbCodeOf(cp);
    if (code < 0) {
      char buf[80];
      std::snprintf(buf, sizeof buf, "character U+%04X has no code in Windows-1252", cp);
      why = buf;
      return false;
    }
    out += static_cast<char>(code);
  }
  return true;
}

// field counts from 0, but the message counts from 1.
bool rbFieldText(const RbSource& src, const RbLine& ln, size_t field, std::string& out) {
  std::string why;
  if (field >= ln.fields.size()) {
    rbError(src.path, ln.number, "field %zu is missing", field + 1);
    return false;
  }
  if (!rbToCodePage(ln.fields[field].text, out, why)) {
    rbError(src.path, ln.number, "%s", why.c_str());
    return false;
  }
  return true;
}

// out is written only on success, so a caller's preset default survives a failure.
bool rbParseInt(const std::string& text, long lo, long hi, long& out) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  // The base is chosen here rather than by strtol, so "010" is ten, not octal eight. A lone "0x"
  // is read as decimal and fails at the "x".
  bool hex = text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  long v = std::strtol(hex ? s + 2 : s, &end, hex ? 16 : 10);
  // errno catches values too large for long; *end catches trailing characters.
  if (errno || *end || end == s || (hex && end == s + 2)) return false;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool rbParseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno || *end) return false;
  out = v;
  return true;
}

bool rbAddItem(RbItems& items, int number, uint32_t size, std::vector<uint8_t> bytes,
               const std::string& file, int line) {
  if (number < 0 || number > 99) {
    rbError(file, line, "item %d is outside 0..99", number);
    return false;
  }
  if (items.count(number)) {
    rbError(file, line, "item %d is built twice", number);
    return false;
  }
  // Taken before the bytes are moved away. The sine table's 180 bytes at size 2 give 90 elements;
  // size 0 gives count 0 instead of a division by zero.
  uint32_t count = size ? static_cast<uint32_t>(bytes.size() / size) : 0;
  items[number] = RbItem{size, count, std::move(bytes)};
  return true;
}
