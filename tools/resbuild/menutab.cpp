// The menu tables of an overlay: the command-word trees its list names with
// "tree FILE" lines, each compiled by the tree writer into its stored bytes.
// A table's number is the one its tree source declares, without bit 15: that
// bit only tells a caller's number to look in the shared overlay.
#include <cstdio>

#include "resbuild.h"
#include "tree.h"

bool rbMenuTables(const RbSource& list, std::vector<RbMenuTable>& out) {
  out.clear();
  std::string dir = rbDirOf(list.path);
  bool ok = true;
  for (const RbLine& ln : list.lines) {
    if (ln.fields.empty() || ln.fields[0].text != "tree") continue;
    if (ln.fields.size() != 2) {
      rbError(list.path, ln.number, "a tree line names one tree source");
      ok = false;
      continue;
    }
    TreeBuilt built;
    std::vector<std::string> errors;
    if (!treeBuildFile(dir + ln.fields[1].text, built, errors)) {
      for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
      rbError(list.path, ln.number, "tree \"%s\" was refused", ln.fields[1].text.c_str());
      ok = false;
      continue;
    }
    if (built.number < 0 || built.number > 0xFFFF) {
      rbError(list.path, ln.number, "tree \"%s\" declares no table number", ln.fields[1].text.c_str());
      ok = false;
      continue;
    }
    uint32_t number = static_cast<uint32_t>(built.number) & 0x7FFF;
    for (const RbMenuTable& m : out)
      if (m.number == number) {
        rbError(list.path, ln.number, "menu table 0x%lX is given twice", built.number);
        ok = false;
      }
    out.push_back({number, std::move(built.bytes)});
  }
  return ok;
}
