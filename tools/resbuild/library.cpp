// Builds a resource library ("150a" signature, 20 type slots, member data,
// then the directory records type by type) from a list of members, as the
// program's library rewrite lays it out. Collation tables are compiled from a
// small text form, metafile templates from a CGM element listing; other
// members are copied as they stand, from the source folder or, written
// "built:NAME", from the folder of files the build made (the stroke fonts).
// Record sizes and the slot fields must match the reader's walk exactly: it
// steps by them.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/bytes.h"
#include "resbuild.h"

enum : uint32_t {
  RB_LIB_SLOTS = 20,
  RB_LIB_HEAD = 8,
  RB_LIB_SLOT = 16,
  RB_LIB_REC_HEAD = 16,
  RB_LIB_NAME_MAX = 261,
  RB_COLL_SIZE = 1068,
  RB_COLL_DICT = 40,     // 16-bit word 20
  RB_COLL_COLLATE = 42,  // 16-bit word 21
  RB_COLL_DESC = 72,     // one description record
  RB_COLL_CODE_AT = 2,   // language code text ("*" for any)
  RB_COLL_TEXT_AT = 5,   // description text
};

// The types a library holds, in the order their directories are written.
static const int rbLibTypes[] = {7, 8, 9, 11, 12, 13, 14, 15};

struct RbMember {
  std::string name;
  int type;
  std::vector<uint8_t> bytes;
  int line;
  std::vector<std::string> fonts;  // the names of a template's FONT LIST
};

enum : size_t { RB_FONT_NAMES = 21, RB_FONT_NAME = 12, RB_FONT_POSTURE = 7 };
enum : int { RB_TYPE_STROKE_FONT = 12 };

// A template's font list names exactly 21 stroke fonts of 12 characters, each
// a font member of this library, or an italic ("2" as eighth character) whose
// upright member ("1") is one: the program slants that one in its place.
static bool rbCheckFontList(const RbSource& list, const RbMember& t, const std::vector<RbMember>& members) {
  auto isFont = [&members](const std::string& name) {
    for (const RbMember& m : members)
      if (m.type == RB_TYPE_STROKE_FONT && rbFoldName(m.name) == rbFoldName(name)) return true;
    return false;
  };
  bool ok = true;
  if (t.fonts.size() != RB_FONT_NAMES) {
    rbError(list.path, t.line, "the font list of %s names %zu fonts, not %zu", t.name.c_str(), t.fonts.size(),
            static_cast<size_t>(RB_FONT_NAMES));
    ok = false;
  }
  for (const std::string& f : t.fonts) {
    if (f.size() != RB_FONT_NAME) {
      rbError(list.path, t.line, "font name \"%s\" of %s is not 12 characters long", f.c_str(), t.name.c_str());
      ok = false;
      continue;
    }
    std::string upright = f;
    upright[RB_FONT_POSTURE] = '1';
    if (!isFont(f) && !(f[RB_FONT_POSTURE] == '2' && isFont(upright))) {
      rbError(list.path, t.line, "font \"%s\" of %s is not a stroke font of the library", f.c_str(), t.name.c_str());
      ok = false;
    }
  }
  return ok;
}

static bool rbOnOff(const std::string& text, int& out) {
  if (text == "on") out = 1;
  else if (text == "off") out = 0;
  else return false;
  return true;
}

// Collation source, one setting a line:
//   dictionary on|off          collation on|off
//   kind|second|rank CODE VALUE   a byte of table 1, 2 or 4 (CODE 0..255)
//   lists INDEX VALUE          a byte of table 3
//   describe CODE "text"       a description record (CODE "*" or a language code)
static bool rbCollation(const std::string& path, std::vector<uint8_t>& out) {
  RbSource src;
  if (!rbReadSource(path, src)) return false;
  static const struct {
    const char* word;
    uint32_t base;
  } tables[] = {
      {"kind", 44},     // table 1: primary weight or kind 0..3
      {"second", 300},  // table 2: secondary weight or table 3 index
      {"lists", 556},   // table 3: expansion lists and contraction nodes
      {"rank", 812},    // table 4: rank for plain collation
  };
  out.assign(RB_COLL_SIZE, 0);
  bool ok = true;
  for (const RbLine& ln : src.lines) {
    const std::string& word = ln.fields[0].text;
    size_t n = ln.fields.size();
    if (word == "dictionary" || word == "collation") {
      int on = 0;
      if (n != 2 || !rbOnOff(ln.fields[1].text, on)) {
        rbError(src.path, ln.number, "\"%s\" takes on or off", word.c_str());
        ok = false;
        continue;
      }
      memPutShort(out.data() + (word == "dictionary" ? RB_COLL_DICT : RB_COLL_COLLATE), on);
      continue;
    }
    if (word == "describe") {
      std::string code, text;
      if (n != 3 || !rbFieldText(src, ln, 1, code) || !rbFieldText(src, ln, 2, text)) {
        if (n != 3) rbError(src.path, ln.number, "\"describe\" takes a language code and a text");
        ok = false;
        continue;
      }
      if (code.empty() || code.size() > RB_COLL_TEXT_AT - RB_COLL_CODE_AT - 1 ||
          text.size() > RB_COLL_DESC - RB_COLL_TEXT_AT - 1) {
        rbError(src.path, ln.number, "language code of 1 or 2 characters and a text of at most %u",
                RB_COLL_DESC - RB_COLL_TEXT_AT - 1);
        ok = false;
        continue;
      }
      std::vector<uint8_t> rec(RB_COLL_DESC, 0);
      memPutShort(rec.data(), static_cast<int>(text.size()));
      std::memcpy(rec.data() + RB_COLL_CODE_AT, code.data(), code.size());
      std::memcpy(rec.data() + RB_COLL_TEXT_AT, text.data(), text.size());
      out.insert(out.end(), rec.begin(), rec.end());
      continue;
    }
    bool known = false;
    for (const auto& t : tables) {
      if (word != t.word) continue;
      known = true;
      long at = 0, value = 0;
      if (n != 3 || !rbParseInt(ln.fields[1].text, 0, 255, at) || !rbParseInt(ln.fields[2].text, 0, 255, value)) {
        rbError(src.path, ln.number, "\"%s\" takes a position and a value, each 0 to 255", word.c_str());
        ok = false;
        break;
      }
      out[t.base + static_cast<uint32_t>(at)] = static_cast<uint8_t>(value);
    }
    if (!known) {
      rbError(src.path, ln.number, "unknown setting \"%s\"", word.c_str());
      ok = false;
    }
  }
  return ok;
}

static bool rbCopyFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    rbError(path, 0, "cannot read the file");
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Header, slots, member data in list order within each type, then each type's
// directory records one after the other. A record is the 16-byte head and the
// name with its zero, brought to a multiple of 4: (name length + 23) & ~3.
static std::vector<uint8_t> rbLibraryBytes(const std::vector<RbMember>& members) {
  std::vector<uint8_t> file(RB_LIB_HEAD + RB_LIB_SLOTS * RB_LIB_SLOT, 0);
  std::memcpy(file.data(), "150a", 4);
  memPutLong(file.data() + 4, RB_LIB_SLOTS);
  std::vector<uint32_t> offsets(members.size());
  for (int type : rbLibTypes)
    for (size_t i = 0; i < members.size(); ++i) {
      if (members[i].type != type) continue;
      offsets[i] = static_cast<uint32_t>(file.size());
      file.insert(file.end(), members[i].bytes.begin(), members[i].bytes.end());
    }
  for (int type : rbLibTypes) {
    std::vector<size_t> of;
    for (size_t i = 0; i < members.size(); ++i)
      if (members[i].type == type) of.push_back(i);
    if (of.empty()) continue;
    uint32_t first = static_cast<uint32_t>(file.size());
    uint32_t firstSize = 0, total = 0;
    for (size_t k = 0; k < of.size(); ++k) {
      const RbMember& m = members[of[k]];
      uint32_t size = static_cast<uint32_t>(m.name.size() + 23) & ~3u;
      uint32_t next = k + 1 < of.size() ? static_cast<uint32_t>(members[of[k + 1]].name.size() + 23) & ~3u : 0;
      std::vector<uint8_t> rec(size, 0);
      memPutLong(rec.data(), next);
      memPutLong(rec.data() + 4, offsets[of[k]]);
      memPutLong(rec.data() + 8, static_cast<uint32_t>(m.bytes.size()));
      memPutLong(rec.data() + 12, 0);  // origin: a separate file
      std::memcpy(rec.data() + RB_LIB_REC_HEAD, m.name.data(), m.name.size());
      file.insert(file.end(), rec.begin(), rec.end());
      if (k == 0) firstSize = size;
      total += size;
    }
    uint8_t* slot = file.data() + RB_LIB_HEAD + RB_LIB_SLOT * (type - 1);
    memPutLong(slot, static_cast<uint32_t>(of.size()));
    memPutLong(slot + 4, first);
    memPutLong(slot + 8, firstSize);
    memPutLong(slot + 12, total);
  }
  return file;
}

// List lines: MEMBER TYPE KIND SOURCE, KIND "collation", "cgm", "copy" or "modems"; the
// source is relative to the list, or to `built` when written "built:NAME".
// Member names are unique per type, ignoring case.
bool rbBuildLibrary(const std::string& listPath, const std::string& output, const std::string& built) {
  RbSource list;
  if (!rbReadSource(listPath, list)) return false;
  std::string dir = rbDirOf(listPath);
  std::vector<RbMember> members;
  bool ok = true;
  for (const RbLine& ln : list.lines) {
    if (ln.fields.size() != 4) {
      rbError(list.path, ln.number, "a member line is: name type kind source");
      ok = false;
      continue;
    }
    RbMember m;
    long type = 0;
    bool storable = rbParseInt(ln.fields[1].text, 1, 20, type);
    if (storable) {
      storable = false;
      for (int t : rbLibTypes) storable = storable || t == type;
    }
    if (!storable) {
      rbError(list.path, ln.number, "type \"%s\" is not one a library holds", ln.fields[1].text.c_str());
      ok = false;
      continue;
    }
    m.type = static_cast<int>(type);
    if (!rbFieldText(list, ln, 0, m.name)) {
      ok = false;
      continue;
    }
    if (m.name.empty() || m.name.size() > RB_LIB_NAME_MAX) {
      rbError(list.path, ln.number, "a member name of 1 to %u characters", RB_LIB_NAME_MAX);
      ok = false;
      continue;
    }
    bool twice = false;
    for (const RbMember& o : members)
      twice = twice || (o.type == m.type && rbFoldName(o.name) == rbFoldName(m.name));
    if (twice) {
      rbError(list.path, ln.number, "member \"%s\" of type %d is listed twice", m.name.c_str(), m.type);
      ok = false;
      continue;
    }
    m.line = ln.number;
    const std::string& kind = ln.fields[2].text;
    std::string source = dir + ln.fields[3].text;
    if (ln.fields[3].text.rfind("built:", 0) == 0) {
      if (built.empty()) {
        rbError(list.path, ln.number, "\"%s\" needs the folder of built files", ln.fields[3].text.c_str());
        ok = false;
        continue;
      }
      source = built + "/" + ln.fields[3].text.substr(6);
    }
    if (kind == "collation") ok = rbCollation(source, m.bytes) && ok;
    else if (kind == "cgm") ok = rbCompileCgm(source, m.bytes, m.fonts) && ok;
    else if (kind == "copy") ok = rbCopyFile(source, m.bytes) && ok;
    else if (kind == "modems") ok = rbCompileModems(source, m.bytes) && ok;
    else if (kind == "printer") ok = rbCompilePrinter(source, dir + "../res/dsc_items.txt", m.bytes) && ok;
    else {
      rbError(list.path, ln.number, "unknown member kind \"%s\"", kind.c_str());
      ok = false;
    }
    members.push_back(std::move(m));
  }
  for (const RbMember& m : members)
    if (!m.fonts.empty()) ok = rbCheckFontList(list, m, members) && ok;
  if (!ok || rbErrorCount()) return false;
  return rbWriteFile(rbLibraryBytes(members), output);
}
