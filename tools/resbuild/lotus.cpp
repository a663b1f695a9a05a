// The Lotus worksheet tables: the character set of Lotus files to the
// program's (item 19) and back (item 20), the characters of the files older
// versions of the program wrote (item 22), 256 bytes each, and the cell
// format word of each Lotus format byte 0..127 (item 21, 16 bits each).
#include <string>
#include <vector>

#include "core/bytes.h"
#include "resbuild.h"

namespace {

// Builds four lookup tables for Lotus files from readable sources and adds each to the caller's
// items under its own number. The three character tables share one parser, which starts from bytes
// that stand for themselves and applies the source's changes. The table back into Lotus files is
// checked against the one out of them, so that one must already be among the items. The format
// table has no defaults: each of its 128 bytes needs a line. A builder that finds an error adds
// nothing.
enum : int { RB_LOTUS_IN = 19, RB_LOTUS_OUT = 20, RB_LOTUS_FORMATS = 21, RB_LOTUS_OLDER = 22, RB_QUESTION = 0x3F };

// A character source: "FROM TO" lines, a byte not named stands for itself.
bool rbLotusChars(const RbKindCall& call, std::vector<uint8_t>& table, RbSource& src) {
  if (!rbReadNamedSource(call, src)) return false;
  table.resize(256);
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // Line that named each byte, 0 for none yet; it serves both to find repeats and to point at the
  // first one.
  std::vector<int> lineOf(256, 0);
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    long from, to;
    if (ln.fields.size() != 2 || !rbParseInt(ln.fields[0].text, 0, 255, from) ||
        !rbParseInt(ln.fields[1].text, 0, 255, to)) {
      rbError(src.path, ln.number, "a character line is two bytes 0..255: from, to");
      ok = false;
      continue;
    }
    if (lineOf[static_cast<size_t>(from)]) {
      rbError(src.path, ln.number, "byte %ld is given twice (first at line %d)", from,
              lineOf[static_cast<size_t>(from)]);
      ok = false;
      continue;
    }
    // Refuses "0 65" as well as "65 0", while "0 0" passes. Byte 0 therefore maps to 0 in every
    // table that loads, and no other byte does.
    if ((from == 0) != (to == 0)) {
      rbError(src.path, ln.number, "only byte 0 may stand for 0: it ends the text");
      ok = false;
      continue;
    }
    // Marked only after all checks, so a rejected line doesn't make a later correct one look like
    // a repeat.
    lineOf[static_cast<size_t>(from)] = ln.number;
    table[static_cast<size_t>(from)] = static_cast<uint8_t>(to);
  }
  return ok;
}

}  // namespace

// Doesn't ask whether two bytes are read as the same character; that comes out in rbBuildLotusOut,
// which compares both directions.
bool rbBuildLotusIn(const RbKindCall& call, RbItems& items) {
  std::vector<uint8_t> t;
  RbSource src;
  if (!rbLotusChars(call, t, src)) return false;
  return rbAddItem(items, RB_LOTUS_IN, 1, std::move(t), call.list.path, call.line.number);
}

bool rbBuildLotusOlder(const RbKindCall& call, RbItems& items) {
  std::vector<uint8_t> t;
  RbSource src;
  if (!rbLotusChars(call, t, src)) return false;
  return rbAddItem(items, RB_LOTUS_OLDER, 1, std::move(t), call.list.path, call.line.number);
}

// The way back must undo the way in: every byte read as something other than
// "?" is written as the byte it came from.
bool rbBuildLotusOut(const RbKindCall& call, RbItems& items) {
  std::vector<uint8_t> t;
  RbSource src;
  if (!rbLotusChars(call, t, src)) return false;
  // Item 19 has to be built first, so the order of the calls matters.
  auto in = items.find(RB_LOTUS_IN);
  if (in == items.end()) {
    rbError(call.list.path, call.line.number, "the table into Lotus files comes after the table out of them");
    return false;
  }
  bool ok = true;
  for (int x = 0; x < 256; ++x) {
    int y = in->second.bytes[static_cast<size_t>(x)];
    // Several bytes may be read as "?", and one "?" can't lead back to them all, so they are
    // passed over. Byte 0x3F itself is still checked.
    if (y == RB_QUESTION && x != RB_QUESTION) continue;
    // If 0x80 is read as 0xC7, then 0xC7 must be written as 0x80. Two bytes read as the same
    // character other than "?" fail here, since t holds one answer for each.
    if (t[static_cast<size_t>(y)] != x) {
      // The fault may lie in a line that isn't there, so the message points at the end of the
      // source.
      rbError(src.path, src.lastLine, "byte 0x%02X is read as 0x%02X but written back as 0x%02X", x, y,
              t[static_cast<size_t>(y)]);
      ok = false;
    }
  }
  return ok && rbAddItem(items, RB_LOTUS_OUT, 1, std::move(t), call.list.path, call.line.number);
}

// Format lines: "BYTE KIND PLACES [thousands] [paren]" or a range
// "FROM..TO KIND *" whose places are the low four bits of each byte.
bool rbBuildLotusFormats(const RbKindCall& call, RbItems& items) {
  // The numbers go into the format word from bit 6 up; 15, the largest, fills bits 6 to 9.
  static const struct {
    const char* name;
    int kind;
  } kinds[] = {{"general", 0}, {"fixed", 1},  {"scientific", 2}, {"currency", 3}, {"percent", 4},
               {"date1", 10},  {"date2", 11}, {"date3", 12},     {"bar", 13},     {"time12", 14},
               {"time24", 15}};
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  std::vector<uint8_t> bytes(2 * 128, 0);
  std::vector<int> lineOf(128, 0);
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    if (ln.fields.size() < 3) {
      rbError(src.path, ln.number, "a format line is a byte (or FROM..TO), a kind and the places");
      ok = false;
      continue;
    }
    const std::string& b = ln.fields[0].text;
    long from, to;
    size_t dots = b.find("..");
    bool range = dots != std::string::npos;
    // For a range, from <= to is tested only once both ends have parsed, so neither is read unset.
    if (range ? !(rbParseInt(b.substr(0, dots), 0, 127, from) && rbParseInt(b.substr(dots + 2), 0, 127, to) &&
                  from <= to)
              : !rbParseInt(b, 0, 127, from)) {
      rbError(src.path, ln.number, "\"%s\" is not a byte 0..127 or a range of them", b.c_str());
      ok = false;
      continue;
    }
    if (!range) to = from;
    int kind = -1;
    for (const auto& k : kinds)
      if (ln.fields[1].text == k.name) kind = k.kind;
    long places = 0;
    bool fromByte = ln.fields[2].text == "*";
    // A range must take "*", because one fixed number of places would apply to all its bytes; a
    // single byte may use either form.
    if (kind < 0 || (!fromByte && !rbParseInt(ln.fields[2].text, 0, 15, places)) || (range && !fromByte)) {
      rbError(src.path, ln.number, "kind \"%s\" or places \"%s\" unknown (a range takes \"*\")",
              ln.fields[1].text.c_str(), ln.fields[2].text.c_str());
      ok = false;
      continue;
    }
    int flags = 0;
    for (size_t f = 3; f < ln.fields.size(); ++f) {
      if (ln.fields[f].text == "thousands") flags |= 0x0400;
      else if (ln.fields[f].text == "paren") flags |= 0x6000;
      else {
        rbError(src.path, ln.number, "flag \"%s\" unknown (thousands, paren)", ln.fields[f].text.c_str());
        ok = false;
      }
    }
    // Repeats are checked byte by byte, so overlapping ranges report each shared byte.
    for (long v = from; v <= to; ++v) {
      if (lineOf[static_cast<size_t>(v)]) {
        rbError(src.path, ln.number, "byte %ld is given twice (first at line %d)", v, lineOf[static_cast<size_t>(v)]);
        ok = false;
        continue;
      }
      lineOf[static_cast<size_t>(v)] = ln.number;
      int p = fromByte ? static_cast<int>(v & 15) : static_cast<int>(places);
      // Places sit in bits 2 to 5, below the kind and clear of the flags at 0x0400 and 0x6000.
      // "fixed" with 2 places gives 64 + 8 = 0x48, and 0x448 with thousands. In "16..31 scientific
      // *", byte 18 has 18 & 15 = 2 places and gives 128 + 8 = 0x88.
      memPutShort(&bytes[static_cast<size_t>(2 * v)], (kind << 6) | (p << 2) | flags);
    }
  }
  // Runs only if all lines were good, since a rejected line would also show up as a gap; it stops
  // at the first byte without a line.
  for (int v = 0; v < 128 && ok; ++v)
    if (!lineOf[static_cast<size_t>(v)]) {
      rbError(src.path, src.lastLine, "format byte %d has no line", v);
      ok = false;
    }
  return ok && rbAddItem(items, RB_LOTUS_FORMATS, 2, std::move(bytes), call.list.path, call.line.number);
}
