// The menu tables of an overlay. The command-word trees are compiled by the
// tree writer, which plugs in here and returns each table's stored bytes; until
// it does, every overlay is written with an empty menu-table directory.
#include "resbuild.h"

bool rbMenuTables(const RbSource&, std::vector<RbMenuTable>& out) {
  out.clear();
  return true;
}
