// Graph definition files (the families' templates) from a readable source:
// one record a line, written as the definition reader and the option sheet
// read them (16-bit little-endian words, groups ended by FF FF).
#include <cstring>

#include "tools/resbuild/resbuild.h"

namespace {

// Turns the source lines into a byte stream in memory, in one pass, and hands it to rbWriteFile
// only when no error was found. Words go out low byte first through put16, so a negative value
// keeps its two's complement bits. The family pair comes first, then options and groups, which may
// nest; depth ties each end line to an open group. A bad line clears ok but reading goes on, so
// one run can report several errors.
void put16(std::vector<uint8_t>& out, long v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}

}  // namespace

bool rbBuildGraphDef(const std::string& sourcePath, const std::string& output) {
  RbSource src;
  if (!rbReadSource(sourcePath, src)) return false;
  std::vector<uint8_t> out;
  bool ok = true, familySeen = false;
  int depth = 0;
  for (const RbLine& ln : src.lines) {
    const auto& f = ln.fields;
    const std::string& what = f[0].text;
    long id = 0, n = 0;
    if (what == "family") {
      // The test of out keeps the family pair at the very start: a group or option before it would
      // already have filled out.
      if (familySeen || !out.empty() || f.size() != 2 || !rbParseInt(f[1].text, 1, 6, n)) {
        rbError(src.path, ln.number, "expected once, first: family N (1-6)");
        ok = false;
        continue;
      }
      familySeen = true;
      put16(out, n);
      put16(out, 0);
    } else if (what == "group") {
      // 0xFFFF is left out because that word ends a group, and options stay below 5000, so the
      // first word of a record tells which kind it is.
      if (f.size() != 3 || !rbParseInt(f[1].text, 5000, 0xFFFE, id) || !rbParseInt(f[2].text, 0, 9999, n)) {
        rbError(src.path, ln.number, "expected: group ID (5000-65534) OCCURRENCE (0-9999)");
        ok = false;
        continue;
      }
      put16(out, id);
      put16(out, n);
      ++depth;
    } else if (what == "end") {
      if (depth == 0) {
        rbError(src.path, ln.number, "end without a group");
        ok = false;
        continue;
      }
      --depth;
      put16(out, 0xFFFF);
    } else if (what == "opt") {
      // opt ID KIND VALUES: - none, w 16-bit words, l 32-bit, r reals, t a text, b bytes.
      if (f.size() < 3 || !rbParseInt(f[1].text, 1, 4999, id) || f[2].text.size() != 1 ||
          !std::strchr("-wlrtb", f[2].text[0])) {
        rbError(src.path, ln.number, "expected: opt ID (1-4999) -|w|l|r|t|b VALUES");
        ok = false;
        continue;
      }
      // Collected apart from out because its length in bytes is written ahead of it.
      std::vector<uint8_t> value;
      const char kind = f[2].text[0];
      // ok covers the whole source, so after an earlier error values are no longer converted; the
      // output is dropped then anyway.
      for (size_t i = 3; i < f.size() && ok; ++i) {
        long v = 0;
        double d = 0;
        if (kind == 't') {
          std::string text;
          if (i != 3 || f.size() != 4 || !rbFieldText(src, ln, i, text)) {
            rbError(src.path, ln.number, "a text option takes one text");
            ok = false;
            break;
          }
          value.insert(value.end(), text.begin(), text.end());
        } else if (kind == 'r') {
          if (!rbParseDouble(f[i].text, d)) {
            rbError(src.path, ln.number, "not a number: %s", f[i].text.c_str());
            ok = false;
            break;
          }
          uint8_t b[8];
          std::memcpy(b, &d, 8);
          value.insert(value.end(), b, b + 8);
        } else if (!rbParseInt(f[i].text, kind == 'l' ? -0x7FFFFFFFL : kind == 'b' ? 0 : -32768,
                               kind == 'l' ? 0x7FFFFFFFL : kind == 'b' ? 255 : 65535, v)) {
          rbError(src.path, ln.number, "value out of range: %s", f[i].text.c_str());
          ok = false;
          break;
        } else if (kind == 'b') {
          value.push_back(uint8_t(v));
        } else {
          // The low word goes first: 70000 (0x11170) with kind l becomes 70 11 01 00.
          put16(value, v);
          if (kind == 'l') put16(value, v >> 16);
        }
      }
      // The zero counts in the length: "AB" gives 3, and an option without a text gives 1.
      if (kind == 't') value.push_back(0);
      if (kind == '-' && f.size() != 3) {
        rbError(src.path, ln.number, "a label option takes no value");
        ok = false;
      }
      // The length must fit its 16-bit word: 8191 reals make 65528 bytes and pass, 8192 make 65536
      // and do not.
      if (value.size() > 0xFFFF) {
        rbError(src.path, ln.number, "the value is too long");
        ok = false;
      }
      put16(out, id);
      put16(out, long(value.size()));
      out.insert(out.end(), value.begin(), value.end());
    } else {
      rbError(src.path, ln.number, "expected family, group, end or opt");
      ok = false;
    }
  }
  if (!familySeen) {
    rbError(src.path, src.lastLine, "no family line");
    ok = false;
  }
  if (depth != 0) {
    rbError(src.path, src.lastLine, "a group is not ended");
    ok = false;
  }
  return ok && rbErrorCount() == 0 && rbWriteFile(out, output);
}
