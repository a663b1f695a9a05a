// The SYLK tables: the function names of SYLK formulas (item 14: for each a
// name, the index of the program's function entry and an extra byte; a
// single zero byte ends the list) and the escape codes of SYLK texts (item
// 15: 4-byte entries, entry n standing for character 128 + n; an empty entry
// ends the list).
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "resbuild.h"

namespace {

enum : int { RB_SYLK_FUNCS = 14, RB_SYLK_ESCAPES = 15, RB_ESCAPE_LEN = 3 };

// Function entry index by name from the function-name table's source: the
// opcode, or 256 + n for an extended code "254:n".
bool rbFunctionIndexes(const std::string& path, std::map<std::string, int>& out) {
  std::ifstream in(path);
  if (!in) {
    rbError(path, 0, "cannot read the function-name table");
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream cols(line);
    std::string code, name;
    if (!std::getline(cols, code, '\t') || !std::getline(cols, name, '\t')) continue;
    long n;
    bool ext = code.rfind("254:", 0) == 0;
    if (!rbParseInt(ext ? code.substr(4) : code, 0, 255, n)) continue;
    if (!out.count(name)) out[name] = static_cast<int>(ext ? 256 + n : n);
  }
  return true;
}

}  // namespace

// Lines "SYLKNAME OURNAME [EXTRA]"; the kind line names the function-name
// table's source as its second file.
bool rbBuildSylkFunctions(const RbKindCall& call, RbItems& items) {
  if (call.line.fields.size() != 3) {
    rbError(call.list.path, call.line.number, "\"sylkfunctions\" takes the names and the function-name table");
    return false;
  }
  RbSource src;
  if (!rbReadSource(call.dir + call.line.fields[1].text, src)) return false;
  std::map<std::string, int> index;
  if (!rbFunctionIndexes(call.dir + call.line.fields[2].text, index)) return false;
  std::vector<uint8_t> bytes;
  std::map<std::string, int> seen;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    long extra = 0;
    if (ln.fields.size() < 2 || ln.fields.size() > 3 ||
        (ln.fields.size() == 3 && !rbParseInt(ln.fields[2].text, 0, 255, extra))) {
      rbError(src.path, ln.number, "a line is a SYLK name, the program's function name and an extra byte 0..255");
      ok = false;
      continue;
    }
    const std::string& name = ln.fields[0].text;
    auto f = index.find(ln.fields[1].text);
    if (f == index.end()) {
      rbError(src.path, ln.number, "\"%s\" is no function of the program", ln.fields[1].text.c_str());
      ok = false;
      continue;
    }
    if (name.empty() || name.size() > 31 || seen.count(name)) {
      rbError(src.path, ln.number, "\"%s\" is empty, longer than 31 characters or given twice", name.c_str());
      ok = false;
      continue;
    }
    for (char c : name)
      if (c >= 'A' && c <= 'Z') {
        rbError(src.path, ln.number, "\"%s\": SYLK names are written in lower case here", name.c_str());
        ok = false;
        break;
      }
    seen[name] = ln.number;
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(f->second));
    bytes.push_back(static_cast<uint8_t>(f->second >> 8));
    bytes.push_back(static_cast<uint8_t>(extra));
  }
  bytes.push_back(0);
  return ok && rbAddItem(items, RB_SYLK_FUNCS, 1, std::move(bytes), call.list.path, call.line.number);
}

// Lines "CHAR CODE": the character 128..255 and the escape code (one to
// three characters) that stands for it. Characters without a line get a code
// that no escape sequence reads ("-").
bool rbBuildSylkEscapes(const RbKindCall& call, RbItems& items) {
  RbSource src;
  if (!rbReadNamedSource(call, src)) return false;
  std::vector<std::string> codes(128, "-");
  std::map<std::string, int> seen;
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    long ch;
    if (ln.fields.size() != 2 || !rbParseInt(ln.fields[0].text, 128, 255, ch)) {
      rbError(src.path, ln.number, "a line is a character 128..255 and its escape code");
      ok = false;
      continue;
    }
    const std::string& code = ln.fields[1].text;
    if (code.empty() || code.size() > RB_ESCAPE_LEN || seen.count(code)) {
      rbError(src.path, ln.number, "escape code \"%s\" is empty, longer than 3 or given twice", code.c_str());
      ok = false;
      continue;
    }
    seen[code] = ln.number;
    codes[static_cast<size_t>(ch - 128)] = code;
  }
  std::vector<uint8_t> bytes;
  for (const std::string& c : codes) {
    uint8_t e[4] = {};
    for (size_t i = 0; i < c.size(); ++i) e[i] = static_cast<uint8_t>(c[i]);
    bytes.insert(bytes.end(), e, e + 4);
  }
  bytes.insert(bytes.end(), 4, 0);
  return ok && rbAddItem(items, RB_SYLK_ESCAPES, 4, std::move(bytes), call.list.path, call.line.number);
}
