// Overlays: the shared "korve.qif" and one file per module, named by entry
// (module - 1) * 2 of the shared overlay's module-library table 0x8005. Each is
// the 72-byte header, the data block, text pool 1 and then the menu tables,
// which the directory in the block finds by file position.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/bytes.h"
#include "resbuild.h"
#include "supervisor/tables/overlay.h"

namespace {

struct RbOverlay {
  std::string ident;
  std::vector<RbOvMsg> msgs;
  struct Table {
    uint32_t first;             // table number
    std::vector<RbName> second; // its names
    std::string path;           // the names' source, for reports
  };
  std::vector<Table> tables;
  std::vector<RbMenuTable> menus;
  std::vector<uint8_t> expansion;  // stored expansion table, empty when none
  std::vector<uint8_t> help;       // stored help area, empty when none
};

// A help area without topics: its header alone, every part empty.
std::vector<uint8_t> rbEmptyHelp() {
  std::vector<uint8_t> h(144, 0);
  for (uint32_t at : {0u, 4u, 8u, 140u}) memPutLong(h.data() + at, 144);
  return h;
}

// Where a text begins: 2 skipped bytes, then the "{" prefix or the "}" that
// keeps a text starting with a brace from being read as a prefix.
std::string rbStoredText(const RbOvMsg& m) {
  std::string s;
  if (m.skip >= 0) s += static_cast<char>(m.skip & 0xFF), s += static_cast<char>((m.skip >> 8) & 0xFF);
  if (m.question >= 0) {
    s += '{';
    s += static_cast<char>(m.question & 0xFF);
    s += static_cast<char>((m.question >> 8) & 0xFF);
    s += static_cast<char>(m.reply);
  } else if (m.text[0] == '{' || m.text[0] == '}') {
    s += '}';
  }
  return s + m.text;
}

// Message table t: {count, count + 1 start offsets[, count links]}; the texts
// go to `pool`, whose size before them is the first offset.
bool rbMessageTable(const RbOverlay& ov, int t, std::vector<uint8_t>& pool, std::vector<uint8_t>& table,
                    const std::string& file) {
  std::vector<const RbOvMsg*> byEntry;
  for (const RbOvMsg& m : ov.msgs) {
    if (m.number / 1000 != t) continue;
    size_t e = m.number % 1000;
    if (byEntry.size() <= e) byEntry.resize(e + 1, nullptr);
    byEntry[e] = &m;
  }
  table.clear();
  if (byEntry.empty()) return true;
  size_t count = byEntry.size();
  uint32_t limit = t == 2 ? 0xFFFF : 0x7FFF;
  table.assign(2 + 2 * (count + 1) + (t == 2 ? 2 * count : 0), 0);
  memPutShort(table.data(), static_cast<int>(count));
  for (size_t e = 0; e <= count; ++e) {
    const RbOvMsg* m = e < count ? byEntry[e] : nullptr;
    if (pool.size() > limit) {
      rbError(file, m ? m->line : 0, "the texts of table %d pass the %u bytes its offsets reach", t, limit);
      return false;
    }
    uint32_t off = static_cast<uint32_t>(pool.size());
    if (m && m->skip >= 0) off |= 0x8000;
    memPutShort(table.data() + 2 + 2 * e, static_cast<int>(off));
    if (!m) continue;
    std::string s = rbStoredText(*m);
    pool.insert(pool.end(), s.begin(), s.end());
    pool.push_back(0);
    if (t == 2 && m->link > 0) memPutShort(table.data() + 2 + 2 * (count + 1) + 2 * e, static_cast<int>(m->link));
  }
  return true;
}

void rbPut(std::vector<uint8_t>& v, uint32_t at, uint32_t value) { memPutLong(v.data() + at, value); }

uint32_t rbAppend(std::vector<uint8_t>& block, const std::vector<uint8_t>& bytes) {
  uint32_t at = static_cast<uint32_t>(block.size());
  block.insert(block.end(), bytes.begin(), bytes.end());
  return at;
}

// Lays out one overlay file.
bool rbLayOverlay(const RbOverlay& ov, const std::vector<uint8_t>& perm, const std::string& listPath,
                  std::vector<uint8_t>& file) {
  std::vector<uint8_t> head(OV_HEADER_SIZE, 0), block(4, 0), pool0, pool1(2, 0), tab[3];
  std::memcpy(head.data(), ov.ident.data(), ov.ident.size());
  if (!rbMessageTable(ov, 0, pool0, tab[0], listPath)) return false;
  for (int t = 1; t < 3; ++t)
    if (!rbMessageTable(ov, t, pool1, tab[t], listPath)) return false;
  rbPut(head, OV_POOL0_OFF, rbAppend(block, pool0));
  for (int t = 0; t < 3; ++t)
    if (!tab[t].empty()) rbPut(head, OV_TABLE0_OFF + 4 * t, rbAppend(block, tab[t]));
  rbPut(head, OV_PERM_OFF, rbAppend(block, perm));
  if (!ov.expansion.empty()) rbPut(head, OV_EXPAND_OFF, rbAppend(block, ov.expansion));

  std::vector<uint8_t> dir(4 + OV_DIR_ENTRY * ov.tables.size(), 0);
  memPutLong(dir.data(), static_cast<int64_t>(ov.tables.size()));
  uint32_t dirAt = rbAppend(block, dir);
  rbPut(head, OV_STR_DIR_OFF, dirAt);
  for (size_t i = 0; i < ov.tables.size(); ++i) {
    std::vector<uint8_t> bytes;
    std::string why;
    int line = 0;
    if (!rbStrTableBytes(ov.tables[i].second, perm.data(), bytes, why, line)) {
      rbError(line ? ov.tables[i].path : listPath, line, "string table 0x%X: %s", ov.tables[i].first, why.c_str());
      return false;
    }
    uint32_t at = rbAppend(block, bytes);
    rbPut(block, dirAt + 4 + OV_DIR_ENTRY * i, at);
    rbPut(block, dirAt + 8 + OV_DIR_ENTRY * i, ov.tables[i].first);
  }
  uint32_t menuAt = static_cast<uint32_t>(block.size());
  block.resize(menuAt + 4 + OV_DIR_ENTRY * ov.menus.size(), 0);
  memPutLong(block.data() + menuAt, static_cast<int64_t>(ov.menus.size()));
  rbPut(head, OV_MENU_DIR_OFF, menuAt);

  if (pool1.size() > 0xFFFF) {
    rbError(listPath, 0, "text pool 1 has %zu bytes, at most 65535 fit", pool1.size());
    return false;
  }
  uint32_t blockPos = OV_HEADER_SIZE, pool1Pos = blockPos + static_cast<uint32_t>(block.size());
  uint32_t menuPos = pool1Pos + static_cast<uint32_t>(pool1.size());  // 2-byte length + pool
  for (size_t i = 0; i < ov.menus.size(); ++i) {
    rbPut(block, menuAt + 8 + OV_DIR_ENTRY * i, menuPos);
    rbPut(block, menuAt + 12 + OV_DIR_ENTRY * i, ov.menus[i].number);
    menuPos += static_cast<uint32_t>(ov.menus[i].bytes.size());
  }
  // The help area follows the menu tables; every overlay has one, if empty.
  const std::vector<uint8_t> help = ov.help.empty() ? rbEmptyHelp() : ov.help;
  rbPut(head, OV_HELP_POS, menuPos);
  rbPut(head, OV_BLOCK_POS, blockPos);
  rbPut(head, OV_BLOCK_SIZE, static_cast<uint32_t>(block.size()));
  rbPut(head, OV_POOL1_POS, pool1Pos);
  memPutShort(pool1.data(), static_cast<int>(pool1.size() - 2));  // the length word takes the 2 zero bytes' place

  file = head;
  file.insert(file.end(), block.begin(), block.end());
  file.insert(file.end(), pool1.begin(), pool1.end());
  for (const RbMenuTable& m : ov.menus) file.insert(file.end(), m.bytes.begin(), m.bytes.end());
  file.insert(file.end(), help.begin(), help.end());
  return true;
}

// Reads an overlay's list: ident "text", messages FILE, strings NUMBER FILE,
// names NUMBER FORM FILE, expand FILE, help FILE.
bool rbReadOverlayList(const std::string& listPath, bool shared, RbOverlay& ov) {
  RbSource list;
  if (!rbReadSource(listPath, list)) return false;
  std::string dir = rbDirOf(listPath);
  bool ok = true, haveIdent = false, haveMsgs = false;
  for (const RbLine& ln : list.lines) {
    const std::string& kind = ln.fields[0].text;
    size_t want = kind == "strings" ? 3 : kind == "names" ? 4 : 2;
    if (ln.fields.size() != want) {
      rbError(list.path, ln.number, "\"%s\" takes %zu field(s)", kind.c_str(), want - 1);
      ok = false;
    } else if (kind == "ident") {
      if (haveIdent) {
        rbError(list.path, ln.number, "the identifier is given twice");
        ok = false;
      } else if (rbFieldText(list, ln, 1, ov.ident)) {
        haveIdent = true;
        if (ov.ident.size() > OV_IDENT_SIZE) {
          rbError(list.path, ln.number, "the identifier has %zu bytes, at most %u fit", ov.ident.size(),
                  static_cast<unsigned>(OV_IDENT_SIZE));
          ok = false;
        }
      }
    } else if (kind == "messages") {
      if (haveMsgs) {
        rbError(list.path, ln.number, "the messages are given twice");
        ok = false;
      }
      haveMsgs = true;
      ok = rbReadOvMessages(dir + ln.fields[1].text, shared, ov.msgs) && ok;
    } else if (kind == "expand") {
      if (!ov.expansion.empty()) {
        rbError(list.path, ln.number, "the expansion table is given twice");
        ok = false;
      } else {
        ok = rbReadExpansion(dir + ln.fields[1].text, ov.expansion) && ok;
      }
    } else if (kind == "help") {
      if (!ov.help.empty()) {
        rbError(list.path, ln.number, "the help is given twice");
        ok = false;
      } else {
        ok = rbReadHelp(dir + ln.fields[1].text, ov.help) && ok;
      }
    } else if (kind == "strings" || kind == "names") {
      // strings NUMBER FILE: a plain name source; names NUMBER FORM FILE: a
      // tab-separated source of a fixed form (functions, keys ...).
      long number;
      std::vector<RbName> names;
      const std::string& file = ln.fields.back().text;
      if (!rbParseInt(ln.fields[1].text, 1, 0xFFFF, number)) {
        rbError(list.path, ln.number, "string table number \"%s\" is not 1..0xFFFF", ln.fields[1].text.c_str());
        ok = false;
        continue;
      }
      if (kind == "names" && !rbIsNameForm(ln.fields[2].text)) {
        rbError(list.path, ln.number, "\"%s\" is no form of name source (functions, constants, keywords, dates, keys, fontwords)",
                ln.fields[2].text.c_str());
        ok = false;
        continue;
      }
      for (const auto& t : ov.tables)
        if (t.first == static_cast<uint32_t>(number)) {
          rbError(list.path, ln.number, "string table 0x%lX is given twice", number);
          ok = false;
        }
      if (kind == "names")
        ok = rbReadNameForm(ln.fields[2].text, dir + file, names) && ok;
      else
        ok = rbReadNames(dir + file, names) && ok;
      ov.tables.push_back({static_cast<uint32_t>(number), std::move(names), dir + file});
    } else if (kind == "tree") {
      // command-word trees: read by rbMenuTables below
    } else {
      rbError(list.path, ln.number, "unknown line \"%s\" in an overlay list", kind.c_str());
      ok = false;
    }
  }
  if (!haveIdent) {
    rbError(list.path, list.lastLine, "the overlay has no identifier (ident \"...\")");
    ok = false;
  }
  return rbMenuTables(list, ov.menus) && ok;
}

}  // namespace

// The set file: "perm start=N" once, "shared LIST" once, "module N LIST" for
// modules 1 to 4. Module files take their names from the shared table 0x8005.
bool rbBuildOverlays(const std::string& setPath, const std::string& outDir) {
  RbSource set;
  if (!rbReadSource(setPath, set)) return false;
  std::string dir = rbDirOf(setPath), out = outDir.empty() || outDir.back() == '/' ? outDir : outDir + "/";
  std::vector<uint8_t> perm;
  RbOverlay shared;
  bool haveShared = false, sharedSeen = false;
  std::vector<std::pair<std::string, RbOverlay>> modules;  // output name, overlay
  for (const RbLine& ln : set.lines) {
    const std::string& kind = ln.fields[0].text;
    long start, module;
    if (kind == "perm") {
      if (ln.fields.size() != 2 || ln.fields[1].text.rfind("start=", 0) != 0 ||
          !rbParseInt(ln.fields[1].text.substr(6), 1, 0xFFFFFFFFL, start) || !perm.empty()) {
        rbError(set.path, ln.number, "\"perm\" takes start=N (1..0xFFFFFFFF), once");
        continue;
      }
      perm = rbPermutation(static_cast<uint32_t>(start));
    } else if (kind == "shared") {
      if (ln.fields.size() != 2 || sharedSeen) {
        rbError(set.path, ln.number, "\"shared\" takes one list file, once");
        continue;
      }
      sharedSeen = true;
      haveShared = rbReadOverlayList(dir + ln.fields[1].text, true, shared);
    } else if (kind == "module") {
      if (ln.fields.size() != 3 || !rbParseInt(ln.fields[1].text, 1, 4, module)) {
        rbError(set.path, ln.number, "\"module\" takes a module number 1..4 and a list file");
        continue;
      }
      if (!haveShared) {
        if (!sharedSeen) rbError(set.path, ln.number, "the shared overlay must come first: it names the module files");
        continue;  // a refused shared list was reported already
      }
      const RbName* name = nullptr;
      for (const auto& t : shared.tables)
        if (t.first == 0x8005 && t.second.size() > static_cast<size_t>(module - 1) * 2)
          name = &t.second[(module - 1) * 2];
      if (!name) {
        rbError(set.path, ln.number, "string table 0x8005 of the shared overlay has no entry %ld for module %ld",
                (module - 1) * 2, module);
        continue;
      }
      for (const auto& m : modules)
        if (m.first == name->name) rbError(set.path, ln.number, "two modules would both be \"%s\"", name->name.c_str());
      RbOverlay ov;
      if (rbReadOverlayList(dir + ln.fields[2].text, false, ov)) modules.emplace_back(name->name, std::move(ov));
    } else {
      rbError(set.path, ln.number, "unknown line \"%s\" in an overlay set", kind.c_str());
    }
  }
  if (perm.empty()) rbError(set.path, set.lastLine, "the set gives no permutation (perm start=N)");
  if (!haveShared && !rbErrorCount()) rbError(set.path, set.lastLine, "the set names no shared overlay");
  if (rbErrorCount()) return false;
  // Every overlay is laid out before any is written: a refusal writes nothing.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files(1);
  files[0].first = out + "korve.qif";
  if (!rbLayOverlay(shared, perm, setPath, files[0].second)) return false;
  for (const auto& [name, ov] : modules) {
    files.emplace_back(out + name, std::vector<uint8_t>());
    if (!rbLayOverlay(ov, perm, setPath, files.back().second)) return false;
  }
  for (const auto& [path, bytes] : files)
    if (!rbWriteFile(bytes, path)) return false;
  return true;
}

std::string rbDirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
