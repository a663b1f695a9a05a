// Procedures for the end-to-end tests (see pf_lines_support.h).
#include "pf_lines_support.h"

#include <gtest/gtest.h>

#include "lang/commands/cmd.h"
#include "lang/values/value.h"
#include "tools/resbuild/tree.h"

// Builds the system tree from its source, compiles each line against it and gathers the results in
// one PfAsm; failures show up as test expectations.
Bytes e2eSystemStatements(const std::vector<std::string>& lines) {
  TreeBuilt built;
  std::vector<std::string> errors;
  EXPECT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/system.tree", built, errors));
  CmdTree tree{};
  EXPECT_EQ(cmdTreeBind(&tree, built.bytes.data(), built.bytes.size()), 1);
  if (!calcStack) calcStacksInit(100, 2048);
  cmdHooksReset();
  cmdSystemTree = &tree;
  cmdSystemMode = 1;
  PfAsm a;
  for (const std::string& line : lines) {
    uint8_t out[CMD_OUT_MAX];
    int n = cmdCompile(line.c_str(), out, sizeof out);
    EXPECT_GT(n, 1) << line;
    // The leading 1 is left out of the record: n = 5 stores out[1] to out[4].
    if (n > 1 && out[0] == 1) a.say("1: " + line).rec(ST_SYSTEM_CMD, Bytes(out + 1, out + n));
  }
  cmdSystemMode = 0;
  // The tree is local, so the global pointer must not outlive this call.
  cmdSystemTree = nullptr;
  return a.retNone().finish();
}
