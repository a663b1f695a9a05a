// Printer symbol sets (item 16): 33 records, code n at entry n, so the font
// code can look a set up by its number or by its name. Code 0 is the default
// set and code 1 the printer's own, which font matching treats alike.
#include "core/bytes.h"
#include "resbuild.h"

// Stored record, 22 bytes: 0 u16 code, 2 name (at most 19 bytes, zero-padded).
enum : int { RB_SYM_SIZE = 22, RB_SYMS = 33, RB_SYM_NAME = 19 };

bool rbBuildSymSets(const RbKindCall& call, RbItems& items) {
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  std::vector<uint8_t> bytes(RB_SYMS * RB_SYM_SIZE, 0);
  int lineOf[RB_SYMS] = {};
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    long code;
    std::string name;
    if (ln.fields.size() != 2 || !ln.fields[1].quoted) {
      rbError(src.path, ln.number, "a symbol-set line is a code and a quoted name");
      ok = false;
      continue;
    }
    if (!rbParseInt(ln.fields[0].text, 0, RB_SYMS - 1, code)) {
      rbError(src.path, ln.number, "code \"%s\" is not 0..%d", ln.fields[0].text.c_str(), RB_SYMS - 1);
      ok = false;
      continue;
    }
    if (lineOf[code]) {
      rbError(src.path, ln.number, "code %ld is given twice (first at line %d)", code, lineOf[code]);
      ok = false;
      continue;
    }
    lineOf[code] = ln.number;
    if (!rbFieldText(src, ln, 1, name)) {
      ok = false;
      continue;
    }
    if (name.empty() || name.size() > RB_SYM_NAME) {
      rbError(src.path, ln.number, "name \"%s\" has %zu bytes, 1..%d fit", ln.fields[1].text.c_str(),
              name.size(), RB_SYM_NAME);
      ok = false;
      continue;
    }
    if (name.find(' ') != std::string::npos) {
      rbError(src.path, ln.number, "name \"%s\" has a blank; font texts write \"face/set size\"",
              ln.fields[1].text.c_str());
      ok = false;
      continue;
    }
    uint8_t* r = bytes.data() + code * RB_SYM_SIZE;
    memPutShort(r, static_cast<int>(code));
    for (size_t i = 0; i < name.size(); ++i) r[2 + i] = static_cast<uint8_t>(name[i]);
  }
  for (int c = 0; c < RB_SYMS && ok; ++c) {
    if (!lineOf[c]) {
      rbError(src.path, src.lastLine, "symbol set %d has no line", c);
      ok = false;
    }
  }
  return ok && rbAddItem(items, 16, RB_SYM_SIZE, std::move(bytes), call.list.path, call.line.number);
}
