// Name tables of the shared overlay from their tab-separated sources: the
// expression language's functions and constants, the project language's
// keywords, the month and weekday names and the key names. Each form lays out
// its entries' data bytes exactly as the program's readers take them; the
// entry number of a name is fixed by its form, never by the line it stands on.
#include <cstdio>
#include <set>

#include "resbuild.h"

namespace {

// One line of a name source: its number and its tab-separated columns.
struct RbTsvRow {
  int line;
  std::vector<std::string> cols;
};

// Columns are separated by one or more tabs; lines that are empty or start
// with "#" are notes. A carriage return before the line end is dropped.
bool rbReadTsv(const std::string& path, std::vector<RbTsvRow>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    rbError(path, 0, "cannot be read");
    return false;
  }
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    RbTsvRow row{number, {}};
    for (size_t p = 0; p < line.size();) {
      size_t tab = line.find('\t', p);
      if (tab == std::string::npos) tab = line.size();
      if (tab > p) row.cols.push_back(line.substr(p, tab - p));
      p = tab + 1;
    }
    if (!row.cols.empty()) out.push_back(std::move(row));
  }
  return true;
}

// The name column in the code page; false after the report.
bool rbRowName(const std::string& path, const RbTsvRow& row, size_t col, std::string& out) {
  std::string why;
  if (!rbToCodePage(row.cols[col], out, why)) {
    rbError(path, row.line, "%s", why.c_str());
    return false;
  }
  return true;
}

bool rbRowInt(const std::string& path, const RbTsvRow& row, size_t col, const char* what, long lo, long hi,
              long& out) {
  if (rbParseInt(row.cols[col], lo, hi, out)) return true;
  rbError(path, row.line, "%s \"%s\" is not %ld..%ld", what, row.cols[col].c_str(), lo, hi);
  return false;
}

bool rbColumns(const std::string& path, const RbTsvRow& row, size_t lo, size_t hi) {
  if (row.cols.size() >= lo && row.cols.size() <= hi) return true;
  if (lo == hi)
    rbError(path, row.line, "%zu columns, the line takes %zu", row.cols.size(), lo);
  else
    rbError(path, row.line, "%zu columns, the line takes %zu to %zu", row.cols.size(), lo, hi);
  return false;
}

// A name the tokenizer reads as a word: a letter or "_" first, then letters,
// digits and "_" (bytes from 0x80 on are the code page's letters).
bool rbIsNameChar(uint8_t c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) return true;
  return !first && c >= '0' && c <= '9';
}
bool rbStartsWord(const std::string& s) { return !s.empty() && rbIsNameChar(static_cast<uint8_t>(s[0]), true); }
bool rbIsWord(const std::string& s) {
  if (!rbStartsWord(s)) return false;
  for (char c : s)
    if (!rbIsNameChar(static_cast<uint8_t>(c), false)) return false;
  return true;
}

// Names longer than this are cut when read, so they could never be found.
enum { RB_WORD_MAX = 31 };

// A word-shaped name must be readable whole, or no lookup would ever reach it.
bool rbCheckWord(const std::string& path, int line, const std::string& name) {
  if (!rbIsWord(name)) {
    rbError(path, line, "\"%s\" is no word: a letter or \"_\" first, then letters, digits and \"_\"",
            name.c_str());
    return false;
  }
  if (name.size() > RB_WORD_MAX) {
    rbError(path, line, "\"%s\" has %zu characters, at most %d are read", name.c_str(), name.size(), RB_WORD_MAX);
    return false;
  }
  return true;
}

// ---- functions: code, name, flags, min, max, kind[, note]
// Data {code, flags, counts (min low nibble, max high nibble, 15 = no limit),
// operand kind}. Extended code n ("254:n") is entry 256 + n with flag 0x80.
bool rbFunctions(const std::string& path, const std::vector<RbTsvRow>& rows, std::vector<RbName>& out) {
  static const struct {
    char letter;
    uint8_t bit;
  } flagBits[] = {
      {'n', 0x01},  // with an at sign the next entry is meant
      {'a', 0x02},  // a modifier byte follows the call
      {'m', 0x04},  // a 255 marker follows the call
      {'c', 0x08},  // the count byte is always written
      {'s', 0x10},  // special argument parsing
      {'M', 0x40},  // only in the modules that list it
  };
  bool ok = true;
  for (const RbTsvRow& row : rows) {
    if (!rbColumns(path, row, 6, 7)) {
      ok = false;
      continue;
    }
    RbName n{row.line, "", {}};
    long code, mn, mx, kind;
    bool ext = row.cols[0].rfind("254:", 0) == 0;
    if (!rbParseInt(ext ? row.cols[0].substr(4) : row.cols[0], 0, 255, code)) {
      rbError(path, row.line, "code \"%s\" is neither 0..255 nor an extended code 254:0..254:255",
              row.cols[0].c_str());
      ok = false;
      continue;
    }
    uint8_t flags = ext ? 0x80 : 0;
    if (row.cols[2] != "-") {
      for (char c : row.cols[2]) {
        bool known = false;
        for (const auto& f : flagBits)
          if (f.letter == c) flags |= f.bit, known = true;
        if (!known) {
          rbError(path, row.line, "flag letter '%c' is none of n a m c s M", c);
          ok = false;
        }
      }
    }
    if (!rbRowInt(path, row, 3, "least count", 0, 14, mn)) {
      ok = false;
      continue;
    }
    if (row.cols[4] == "*") {
      mx = 15;
    } else if (!rbParseInt(row.cols[4], 0, 14, mx)) {
      rbError(path, row.line, "most count \"%s\" is not 0..14 or * (no limit)", row.cols[4].c_str());
      ok = false;
      continue;
    } else if (mx < mn) {
      rbError(path, row.line, "most count %ld is below least count %ld", mx, mn);
      ok = false;
      continue;
    }
    if (!rbRowInt(path, row, 5, "operand kind", 0, 255, kind) || !rbRowName(path, row, 1, n.name)) {
      ok = false;
      continue;
    }
    // Operators and layout entries (".text") are reached by number only.
    n.lookedUp = rbStartsWord(n.name);
    if (n.lookedUp && !rbCheckWord(path, row.line, n.name)) {
      ok = false;
      continue;
    }
    n.entry = static_cast<int>(ext ? 256 + code : code);
    n.data = {static_cast<uint8_t>(code), flags, static_cast<uint8_t>(mn | (mx << 4)), static_cast<uint8_t>(kind)};
    out.push_back(std::move(n));
  }
  return ok;
}

// ---- constants: entry, name, value. Data {flag byte = entry, i16 value}.
bool rbConstants(const std::string& path, const std::vector<RbTsvRow>& rows, std::vector<RbName>& out) {
  bool ok = true;
  for (const RbTsvRow& row : rows) {
    RbName n{row.line, "", {}};
    long entry, value;
    if (!rbColumns(path, row, 3, 3) || !rbRowInt(path, row, 0, "entry", 0, 255, entry) ||
        !rbRowName(path, row, 1, n.name) || !rbCheckWord(path, row.line, n.name) ||
        !rbRowInt(path, row, 2, "value", -32768, 32767, value)) {
      ok = false;
      continue;
    }
    n.entry = static_cast<int>(entry);
    n.data = {static_cast<uint8_t>(entry), static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    out.push_back(std::move(n));
  }
  return ok;
}

// ---- keywords: id, class, word. Data {keyword id, token class}.
// Ids 0, 254 and 255 are the compiler's own (end of line, end of file, no
// keyword); class 7 is its end of file; 253 and 254 are table values, the
// compound class 254 only for the ids 19 to 21.
bool rbKeywords(const std::string& path, const std::vector<RbTsvRow>& rows, std::vector<RbName>& out) {
  bool ok = true;
  for (const RbTsvRow& row : rows) {
    RbName n{row.line, "", {}};
    long id, cls;
    if (!rbColumns(path, row, 3, 3) || !rbRowInt(path, row, 0, "keyword id", 1, 253, id) ||
        !rbRowInt(path, row, 1, "token class", 0, 254, cls) || !rbRowName(path, row, 2, n.name) ||
        !rbCheckWord(path, row.line, n.name)) {
      ok = false;
      continue;
    }
    if (cls == 7 || (cls > 35 && cls < 253)) {
      rbError(path, row.line, "token class %ld is none of 0..35 but 7, 253 or 254", cls);
      ok = false;
      continue;
    }
    if (cls == 254 && (id < 19 || id > 21)) {
      rbError(path, row.line, "only the ids 19 to 21 may be compound (class 254), not %ld", id);
      ok = false;
      continue;
    }
    n.entry = static_cast<int>(id);
    n.data = {static_cast<uint8_t>(id), static_cast<uint8_t>(cls)};
    out.push_back(std::move(n));
  }
  return ok;
}

// ---- dates: entry, name. Entries 1..12 month names, 13..19 weekday names
// from Sunday, 21..32 short month names; no data. Read by entry only, so a
// name may stand in two groups ("May"), but not twice in one.
bool rbDates(const std::string& path, const std::vector<RbTsvRow>& rows, std::vector<RbName>& out) {
  static const struct {
    int first, last;
    const char* what;
  } groups[] = {{1, 12, "month name"}, {13, 19, "weekday name"}, {21, 32, "short month name"}};
  enum { RB_DATE_NAME_MAX = 99 };  // what the date formatter copies
  bool ok = true;
  std::set<int> given;
  std::set<std::string> seen[3];
  for (const RbTsvRow& row : rows) {
    RbName n{row.line, "", {}};
    long entry;
    if (!rbColumns(path, row, 2, 2) || !rbRowInt(path, row, 0, "entry", 1, 32, entry) ||
        !rbRowName(path, row, 1, n.name)) {
      ok = false;
      continue;
    }
    int g = entry <= 12 ? 0 : entry <= 19 ? 1 : entry >= 21 ? 2 : -1;
    if (g < 0) {
      rbError(path, row.line, "entry 20 holds no name");
      ok = false;
      continue;
    }
    if (n.name.size() > RB_DATE_NAME_MAX) {
      rbError(path, row.line, "the name has %zu characters, at most %d are written", n.name.size(), RB_DATE_NAME_MAX);
      ok = false;
      continue;
    }
    std::string folded = rbFoldName(n.name);
    if (!seen[g].insert(folded).second) {
      rbError(path, row.line, "%s \"%s\" is given twice (case is ignored)", groups[g].what, n.name.c_str());
      ok = false;
    }
    given.insert(static_cast<int>(entry));
    n.entry = static_cast<int>(entry);
    n.lookedUp = false;
    out.push_back(std::move(n));
  }
  for (const auto& grp : groups)
    for (int e = grp.first; e <= grp.last; ++e)
      if (ok && !given.count(e)) {
        rbError(path, rows.empty() ? 0 : rows.back().line, "%s entry %d is missing", grp.what, e);
        ok = false;
      }
  return ok;
}

// ---- fontwords: entry, word. Data {code = entry}. Entries 0..21, each given
// once: the font descriptions' words, read by entry (formatting) and by name
// (parsing), so no two may be one word when case is ignored, and a word has
// no blank (a description's words are split at blanks).
bool rbFontWords(const std::string& path, const std::vector<RbTsvRow>& rows, std::vector<RbName>& out) {
  enum { RB_FONT_WORDS = 22, RB_FONT_WORD_MAX = 31 };
  bool ok = true;
  std::set<int> given;
  for (const RbTsvRow& row : rows) {
    RbName n{row.line, "", {}};
    long entry;
    if (!rbColumns(path, row, 2, 2) || !rbRowInt(path, row, 0, "entry", 0, RB_FONT_WORDS - 1, entry) ||
        !rbRowName(path, row, 1, n.name)) {
      ok = false;
      continue;
    }
    if (n.name.empty() || n.name.size() > RB_FONT_WORD_MAX || n.name.find_first_of(" \t/") != std::string::npos ||
        (n.name[0] >= '0' && n.name[0] <= '9')) {
      rbError(path, row.line, "font word \"%s\": 1 to %d characters, no blank or slash, not a digit first",
              n.name.c_str(), RB_FONT_WORD_MAX);
      ok = false;
      continue;
    }
    if (!given.insert(static_cast<int>(entry)).second) {
      rbError(path, row.line, "entry %ld is given twice", entry);
      ok = false;
      continue;
    }
    n.entry = static_cast<int>(entry);
    n.data = {static_cast<uint8_t>(entry)};
    out.push_back(std::move(n));
  }
  for (int e = 0; ok && e < RB_FONT_WORDS; ++e)
    if (!given.count(e)) {
      rbError(path, rows.empty() ? 0 : rows.back().line, "font word %d is missing", e);
      ok = false;
    }
  return ok;
}

// ---- keys: name, code. Data {code, low byte first}. Entries in line order,
// which must rise by code: the key layer walks them to name a code, and the
// first name of a code is the one written.
bool rbKeys(const std::string& path, const std::vector<RbTsvRow>& rows, std::vector<RbName>& out) {
  enum { RB_KEY_NAME_MAX = 31 };
  bool ok = true;
  long prev = -1;
  for (const RbTsvRow& row : rows) {
    RbName n{row.line, "", {}};
    long code;
    if (!rbColumns(path, row, 2, 2) || !rbRowName(path, row, 0, n.name) ||
        !rbRowInt(path, row, 1, "key code", 0, 0xFFFF, code)) {
      ok = false;
      continue;
    }
    // One character is read as that character; a "#" first would start a
    // note line of this source, and a number where names are read.
    if (n.name.size() < 2 || n.name.size() > RB_KEY_NAME_MAX || n.name.find_first_of(" \t,\"'()") != std::string::npos) {
      rbError(path, row.line, "key name \"%s\": 2 to %d characters, no blank, comma, quote or parenthesis",
              n.name.c_str(), RB_KEY_NAME_MAX);
      ok = false;
      continue;
    }
    if (code < prev) {
      rbError(path, row.line, "code %ld comes after code %ld: the codes must rise", code, prev);
      ok = false;
    }
    prev = code;
    n.data = {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8)};
    out.push_back(std::move(n));
  }
  return ok;
}

}  // namespace

// The forms of name source, by the word an overlay list names them with.
static const struct {
  const char* form;
  bool (*read)(const std::string&, const std::vector<RbTsvRow>&, std::vector<RbName>&);
} rbNameForms[] = {
    {"functions", rbFunctions}, {"constants", rbConstants}, {"keywords", rbKeywords},
    {"dates", rbDates},         {"keys", rbKeys},          {"fontwords", rbFontWords},
};

bool rbIsNameForm(const std::string& form) {
  for (const auto& f : rbNameForms)
    if (form == f.form) return true;
  return false;
}

bool rbReadNameForm(const std::string& form, const std::string& path, std::vector<RbName>& out) {
  for (const auto& f : rbNameForms) {
    if (form != f.form) continue;
    std::vector<RbTsvRow> rows;
    return rbReadTsv(path, rows) && f.read(path, rows, out);
  }
  return false;
}
