// A writer of compiled procedure files for tests: statement records, an
// assembler of records with jumps by label, and whole files laid out as the
// compiler lays them out (header, statements and procedure records, variable
// tables, procedure table). The layout is the stored form byte for byte;
// nothing here is checked, so tests can also write what a compiler never would.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "lang/proc/pfile.h"

using Bytes = std::vector<uint8_t>;

// One statement record: the type byte (bit 6 with text, bit 7 with a two-byte
// length), the length, the text (cut to 70 characters) and the payload.
Bytes pfRecord(int type, const Bytes& payload, const std::string& text = "");

// Statement records with labels. Forward jumps (types 7, 8, 9, 17, 18) carry
// three distance bytes patched when finished; a backward jump takes the
// shortest of types 4 to 6.
struct PfAsm {
  Bytes code;
  unsigned largest = 0;
  std::map<std::string, size_t> labels;
  struct Fixup { size_t at, end; std::string label; };
  std::vector<Fixup> fixups;
  std::string text;  // attached to the next record, then cleared

  PfAsm& rec(int type, const Bytes& payload = {});
  PfAsm& say(const std::string& sourceLine) { text = sourceLine; return *this; }
  PfAsm& label(const std::string& name);
  PfAsm& jump(int type, const std::string& target);  // forward
  PfAsm& back(const std::string& target);
  // Common shapes.
  PfAsm& expr(const Bytes& code) { return rec(ST_EXPR, code); }
  PfAsm& push(const Bytes& code) { return rec(ST_PUSH, code); }
  PfAsm& ret(const Bytes& code) { return rec(ST_RETURN_VALUE, code).rec(ST_RETURN); }
  PfAsm& retNone() { return rec(ST_NO_VALUE).rec(ST_RETURN); }
  Bytes finish();
};

struct PfProcDef {
  std::string name;            // empty for the main procedure
  int kind = PFK_PRIVATE;      // PFK_*
  int params = 0;
  std::vector<int> byRef;      // by-reference flag of each local (missing: 0)
  int scalars = 0;             // local scalars, parameters included
  std::vector<std::vector<uint16_t>> arrays;  // local arrays' dimension sizes
  std::vector<std::string> scalarNames, arrayNames;  // written when the file keeps names
  Bytes code;
  unsigned largest = 0;        // 0: the largest record of code
};
struct PfVarTable {
  std::vector<std::string> scalars;
  std::vector<std::pair<std::string, std::vector<uint16_t>>> arrays;
};
struct PfFileDef {
  std::string version = "V17";
  int module = PF_MODULE_ANY;
  int flags = 0;
  std::vector<PfProcDef> procs;  // by procedure number; the first is the main procedure
  PfVarTable tables[3];          // file kinds 1, 2, 3
};
// The compiled file's bytes. Procedure records come in definition order (the
// procedures in table order, externals last), the tables follow.
Bytes pfBuild(const PfFileDef& def);
// A file with one main procedure of this code.
Bytes pfBuildMain(const Bytes& code, int flags = 0);
void pfWriteFile(const std::string& path, const Bytes& bytes);

inline Bytes pfRecord(int type, const Bytes& payload, const std::string& text) {
  Bytes body;
  int flags = 0;
  if (!text.empty()) {
    std::string t = text.substr(0, PF_TEXT_MAX);
    body.push_back(static_cast<uint8_t>(t.size()));
    body.insert(body.end(), t.begin(), t.end());
    flags |= PFR_TEXT;
  }
  body.insert(body.end(), payload.begin(), payload.end());
  Bytes r;
  if (body.size() > 255) {
    r = {static_cast<uint8_t>(type | flags | PFR_LONG), static_cast<uint8_t>(body.size()),
         static_cast<uint8_t>(body.size() >> 8)};
  } else {
    r = {static_cast<uint8_t>(type | flags), static_cast<uint8_t>(body.size())};
  }
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

inline PfAsm& PfAsm::rec(int type, const Bytes& payload) {
  Bytes r = pfRecord(type, payload, text);
  text.clear();
  if (r.size() > largest) largest = static_cast<unsigned>(r.size());
  code.insert(code.end(), r.begin(), r.end());
  return *this;
}

inline PfAsm& PfAsm::label(const std::string& name) {
  labels[name] = code.size();
  return *this;
}

inline PfAsm& PfAsm::jump(int type, const std::string& target) {
  rec(type, {0, 0, 0});
  fixups.push_back({code.size() - 3, code.size(), target});
  return *this;
}

inline PfAsm& PfAsm::back(const std::string& target) {
  size_t to = labels.at(target);
  for (int n = 1; n <= 3; ++n) {
    size_t distance = code.size() + 2 + n - to;
    if (distance < (1u << (8 * n))) {
      Bytes p;
      for (int i = 0; i < n; ++i) p.push_back(static_cast<uint8_t>(distance >> (8 * i)));
      return rec(ST_BACK1 + n - 1, p);
    }
  }
  std::fprintf(stderr, "pf_writer: jump back too far\n");
  std::abort();
}

inline Bytes PfAsm::finish() {
  for (const Fixup& f : fixups) {
    size_t to = labels.at(f.label);
    size_t d = to - f.end;
    code[f.at] = static_cast<uint8_t>(d);
    code[f.at + 1] = static_cast<uint8_t>(d >> 8);
    code[f.at + 2] = static_cast<uint8_t>(d >> 16);
  }
  fixups.clear();
  return code;
}

namespace pfw {

inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void putDims(Bytes& b, const std::vector<uint16_t>& dims) {
  b.push_back(static_cast<uint8_t>(dims.size()));
  for (uint16_t d : dims) put16(b, d);
}
inline Bytes namesPart(const std::vector<std::string>& names) {
  Bytes b;
  if (names.empty()) return b;
  for (const std::string& n : names) {
    b.push_back(static_cast<uint8_t>(n.size()));
    b.insert(b.end(), n.begin(), n.end());
  }
  b.push_back(0);
  return b;
}

inline unsigned largestRecord(const Bytes& code) {
  unsigned big = 0;
  for (size_t at = 0; at + 2 <= code.size();) {
    size_t head = (code[at] & PFR_LONG) ? 3 : 2;
    if (at + head > code.size()) break;
    size_t len = head == 3 ? (code[at + 1] | (code[at + 2] << 8)) : code[at + 1];
    if (head + len > big) big = static_cast<unsigned>(head + len);
    at += head + len;
  }
  return big;
}

}  // namespace pfw

inline Bytes pfBuild(const PfFileDef& def) {
  Bytes f(PF_HEADER_SIZE, 0);
  bool names = def.flags & PFH_SOURCE_TEXT;
  std::vector<std::pair<uint32_t, uint16_t>> table(def.procs.size());
  int publics = 0, externals = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < def.procs.size(); ++i) {
      const PfProcDef& p = def.procs[i];
      if ((p.kind == PFK_EXTERNAL) != (pass == 1)) continue;
      if (p.kind == PFK_EXTERNAL) {
        ++externals;
        table[i] = {static_cast<uint32_t>(f.size()), static_cast<uint16_t>(p.name.size() + 19)};
        Bytes stub(PF_REC_FIXED, 0);
        stub[14] = static_cast<uint8_t>(p.params);
        stub[15] = PFK_EXTERNAL;
        f.insert(f.end(), stub.begin(), stub.end());
        f.insert(f.end(), p.name.begin(), p.name.end());
        f.push_back(0);
        continue;
      }
      if (p.kind == PFK_PUBLIC) ++publics;
      uint32_t start = static_cast<uint32_t>(f.size());
      f.insert(f.end(), p.code.begin(), p.code.end());
      Bytes sn = names ? pfw::namesPart(p.scalarNames) : Bytes{};
      Bytes an = names ? pfw::namesPart(p.arrayNames) : Bytes{};
      Bytes h;
      pfw::put32(h, start);
      pfw::put32(h, static_cast<uint32_t>(p.code.size()));
      pfw::put16(h, static_cast<unsigned>(sn.size()));
      pfw::put16(h, static_cast<unsigned>(an.size()));
      pfw::put16(h, p.largest ? p.largest : pfw::largestRecord(p.code));
      h.push_back(static_cast<uint8_t>(p.params));
      h.push_back(static_cast<uint8_t>(p.kind));
      h.push_back(static_cast<uint8_t>(p.scalars));
      h.push_back(static_cast<uint8_t>(p.arrays.size()));
      h.insert(h.end(), p.name.begin(), p.name.end());
      h.push_back(0);
      for (const auto& d : p.arrays) pfw::putDims(h, d);
      table[i] = {static_cast<uint32_t>(f.size()), static_cast<uint16_t>(h.size())};
      f.insert(f.end(), h.begin(), h.end());
      int locals = p.scalars + static_cast<int>(p.arrays.size());
      for (int k = 0; k < locals; ++k) {
        f.push_back(0xFF);
        f.push_back(static_cast<uint8_t>(k < static_cast<int>(p.byRef.size()) ? p.byRef[k] : 0));
      }
      f.insert(f.end(), sn.begin(), sn.end());
      f.insert(f.end(), an.begin(), an.end());
    }
  }
  uint32_t tableOffsets[3];
  uint16_t sizes[3][3];
  for (int k = 0; k < 3; ++k) {
    const PfVarTable& t = def.tables[k];
    tableOffsets[k] = static_cast<uint32_t>(f.size());
    Bytes dims;
    for (const auto& a : t.arrays) pfw::putDims(dims, a.second);
    bool withNames = k > 0 || names;
    std::vector<std::string> an;
    for (const auto& a : t.arrays) an.push_back(a.first);
    Bytes sn = withNames ? pfw::namesPart(t.scalars) : Bytes{};
    Bytes anb = withNames ? pfw::namesPart(an) : Bytes{};
    f.insert(f.end(), dims.begin(), dims.end());
    f.insert(f.end(), sn.begin(), sn.end());
    f.insert(f.end(), anb.begin(), anb.end());
    sizes[k][0] = static_cast<uint16_t>(dims.size());
    sizes[k][1] = static_cast<uint16_t>(sn.size());
    sizes[k][2] = static_cast<uint16_t>(anb.size());
  }
  uint32_t procTable = static_cast<uint32_t>(f.size());
  for (const auto& e : table) {
    pfw::put32(f, e.first);
    pfw::put16(f, e.second);
  }
  Bytes h;
  h.insert(h.end(), def.version.begin(), def.version.begin() + 3);
  h.push_back(static_cast<uint8_t>(def.module));
  pfw::put32(h, procTable);
  for (uint32_t o : tableOffsets) pfw::put32(h, o);
  for (auto& k : sizes)
    for (uint16_t s : k) pfw::put16(h, s);
  h.push_back(static_cast<uint8_t>(def.procs.size()));
  h.push_back(static_cast<uint8_t>(publics));
  h.push_back(static_cast<uint8_t>(externals));
  for (const PfVarTable& t : def.tables) {
    h.push_back(static_cast<uint8_t>(t.scalars.size()));
    h.push_back(static_cast<uint8_t>(t.arrays.size()));
  }
  h.push_back(static_cast<uint8_t>(def.flags));
  std::copy(h.begin(), h.end(), f.begin());
  return f;
}

inline Bytes pfBuildMain(const Bytes& code, int flags) {
  PfFileDef def;
  def.flags = flags;
  PfProcDef main;
  main.code = code;
  def.procs.push_back(main);
  return pfBuild(def);
}

inline void pfWriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

