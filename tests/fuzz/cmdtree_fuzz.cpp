// Command-word trees as overlays store them: the input is a stored tree,
// bound and walked, and a few lines are compiled against it.
#include <cstring>
#include <string>

#include "fuzz.h"
#include "lang/commands/cmd.h"
#include "lang/values/value.h"

KORVE_FUZZ_TARGET(cmdtree) {
  fuzzLangReady();
  std::vector<uint8_t> bytes(data, data + size);
  CmdTree tree{};
  if (!cmdTreeBind(&tree, bytes.data(), bytes.size())) return 0;
  for (unsigned n = 0; n < tree.nodes && n < 256; ++n) {
    cmdNodeFlags(&tree, n);
    cmdNodeLink(&tree, n);
    cmdTreeWord(&tree, cmdNodeWordField(&tree, n));
    cmdLevelSize(&tree, n);
  }
  for (unsigned p = 0; p < tree.prompts && p < 64; ++p) cmdTreePrompt(&tree, p);
  CalcValue* base = calcTop;
  CmdTree* saved = cmdCurrentTree;
  cmdCurrentTree = &tree;
  uint8_t out[CMD_OUT_MAX];
  for (const char* line : {"a", "file load x", "go 12", "set \"text\" 3,4", "x y z 1+2"})
    cmdCompile(line, out, sizeof out);
  // Lines of the tree's own words, so the walk goes past the first level.
  std::string line;
  for (unsigned w = 0; w < tree.words && w < 6; ++w) {
    line += cmdTreeWord(&tree, w);
    line += " ";
    cmdCompile(line.c_str(), out, sizeof out);
    cmdCompile((line + "1 \"t\"").c_str(), out, sizeof out);
  }
  cmdCurrentTree = saved;
  if (calcTop != base) std::abort();
  return 0;
}
