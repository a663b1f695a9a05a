// Builds a resource container from its list file: each line names a kind of
// table and its source, the kinds produce numbered items, and the container is
// written in the reader's layout (signature, 100-byte header, 100-entry index,
// item data). The output is written whole to a temporary name, then renamed.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "resbuild.h"

enum : uint32_t {
  RB_SIGNATURE = 0x4B040501,
  RB_HEADER = 100,
  RB_INDEX_AT = 104,
  RB_DATA_AT = 1304,
};

using RbKindFn = bool (*)(const RbKindCall&, RbItems&);

static const struct {
  const char* name;
  RbKindFn build;
} rbKinds[] = {
    {"chars", rbBuildChars},        // items 5-9: classes, digits, fold, upper, lower
    {"messages", rbBuildMessages},  // item 11: message records
    {"paper", rbBuildPaper},        // item 12: paper sizes
    {"symsets", rbBuildSymSets},    // item 16: printer symbol sets
    {"graphoptions", rbBuildGraphOptions},  // item 13: graph option classes and prompt kinds
    {"cipher", rbBuildCipher},      // item 4: cipher table (generated)
    {"sine", rbBuildSine},          // item 17: sines of whole degrees (generated)
    {"lotusin", rbBuildLotusIn},    // item 19: Lotus characters to the program's
    {"lotusout", rbBuildLotusOut},  // item 20: the program's characters to Lotus
    {"lotusformats", rbBuildLotusFormats},  // item 21: format words by Lotus format byte
    {"lotusolder", rbBuildLotusOlder},      // item 22: characters of older versions' Lotus files
    {"sylkfunctions", rbBuildSylkFunctions},  // item 14: function names of SYLK formulas
    {"sylkescapes", rbBuildSylkEscapes},      // item 15: escape codes of SYLK texts
    {"dscitems", rbBuildDscItems},  // items 3 and 10: printer description forms and slot order
    {"dscsheet", rbBuildDscSheet},  // items 0, 1, 2 and 18: the description editor's tables
};

bool rbReadNamedSource(const RbKindCall& call, RbSource& out) {
  if (call.line.fields.size() != 2) {
    rbError(call.list.path, call.line.number, "\"%s\" takes one source file",
            call.line.fields[0].text.c_str());
    return false;
  }
  return rbReadSource(call.dir + call.line.fields[1].text, out);
}

bool rbWriteFile(const std::vector<uint8_t>& file, const std::string& output) {
  std::string tmp = output + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    rbError(output, 0, "cannot create the file");
    return false;
  }
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), output.c_str()) != 0) {
    std::remove(tmp.c_str());
    rbError(output, 0, "cannot write the file");
    return false;
  }
  return true;
}

static bool rbWrite(const std::string& output, const std::string& header, const RbItems& items) {
  std::vector<uint8_t> file(RB_DATA_AT, 0);
  memPutLong(file.data(), RB_SIGNATURE);
  std::memcpy(file.data() + 4, header.data(), header.size());
  for (const auto& [number, item] : items) {
    uint8_t* e = file.data() + RB_INDEX_AT + number * 12;
    memPutLong(e, static_cast<int64_t>(file.size()));
    memPutLong(e + 4, item.size);
    memPutLong(e + 8, item.count);
    file.insert(file.end(), item.bytes.begin(), item.bytes.end());
  }
  return rbWriteFile(file, output);
}

bool rbBuildContainer(const std::string& listPath, const std::string& output) {
  RbSource list;
  if (!rbReadSource(listPath, list)) return false;
  size_t slash = listPath.rfind('/');
  std::string dir = slash == std::string::npos ? "" : listPath.substr(0, slash + 1);
  std::string header;
  bool haveHeader = false;
  RbItems items;
  for (const RbLine& ln : list.lines) {
    const std::string& kind = ln.fields[0].text;
    if (kind == "header") {
      if (haveHeader) {
        rbError(list.path, ln.number, "the header is given twice");
      } else if (ln.fields.size() != 2) {
        rbError(list.path, ln.number, "\"header\" takes one text");
      } else if (rbFieldText(list, ln, 1, header)) {
        haveHeader = true;
        if (header.size() > RB_HEADER) {
          rbError(list.path, ln.number, "the header text has %zu bytes, at most %u fit",
                  header.size(), static_cast<unsigned>(RB_HEADER));
          header.clear();
        }
      }
      continue;
    }
    RbKindFn build = nullptr;
    for (const auto& k : rbKinds)
      if (kind == k.name) build = k.build;
    if (!build) {
      rbError(list.path, ln.number, "unknown kind of table \"%s\"", kind.c_str());
      continue;
    }
    build(RbKindCall{list, ln, dir}, items);
  }
  if (rbErrorCount()) return false;
  return rbWrite(output, header, items);
}
