// Test helpers of the system commands (see pf_cmd_support.h).
#include "pf_cmd_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "supervisor/base/keyhooks.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/super.h"
#include "tools/resbuild/tree.h"

namespace {

// Built and loaded once for the whole run: the tree and texts never change.
TreeBuilt pfSysBuilt;
// Bound once to the bytes of pfSysBuilt; pfCmdFresh installs it and pfCmdDone takes it out again
// without a rebuild.
CmdTree pfSysTree;
Overlay pfShared;

void pfLoadOnce() {
  // The built bytes serve as the mark that loading is done. Any failure below aborts the whole
  // run, so a later call cannot meet a built tree without its overlay.
  if (!pfSysBuilt.bytes.empty()) return;
  std::vector<std::string> errors;
  if (!treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/system.tree", pfSysBuilt, errors) ||
      !cmdTreeBind(&pfSysTree, pfSysBuilt.bytes.data(), pfSysBuilt.bytes.size())) {
    std::fprintf(stderr, "the system tree did not build: %s\n", errors.empty() ? "" : errors[0].c_str());
    std::abort();
  }
  if (!ovOpen(&pfShared, KORVE_BUILD_ROOT "/zqsys/korve.qif") || !ovLoad(&pfShared, 1)) {
    std::fprintf(stderr, "the shared overlay did not load\n");
    std::abort();
  }
  // The file is closed here; pfCmdFresh goes on installing the overlay loaded from it.
  ovClose(&pfShared);
}

// Adapts cmdCompile, which takes a size_t, to the int size of the superUp.cmdCompile hook.
int pfTestCompile(const char* text, uint8_t* out, int size) { return cmdCompile(text, out, static_cast<size_t>(size)); }

}  // namespace

Bytes pfSys(const std::string& line) {
  pfLoadOnce();
  // The caller's tree and mode are put back before the checks, so a line that fails to compile
  // does not leave them switched.
  CmdTree* saved = cmdSystemTree;
  cmdSystemTree = &pfSysTree;
  ++cmdSystemMode;
  uint8_t out[CMD_OUT_MAX];
  int n = cmdCompile(line.c_str(), out, sizeof out);
  --cmdSystemMode;
  cmdSystemTree = saved;
  EXPECT_GT(n, 1) << line;
  // A failed line yields no bytes. pfSysRun would then run only its zero padding, and opcode 0 is
  // refused with 34824.
  if (n < 2) return {};
  EXPECT_EQ(out[0], 1) << line;
  return Bytes(out + 1, out + n);
}

// The resets come first because they would clear the hooks that are set after them.
void pfCmdFresh() {
  pfFresh();
  pfLoadOnce();
  pfCmdUpcallsReset();
  pfCmdStateReset();
  ovSetShared(&pfShared);
  cmdSystemTree = &pfSysTree;
  cmdSystemMode = 0;
  // The language's own messages (system variables, variable parameters) too.
  langUp.message = [](int n) {
    pfMessages.push_back(n);
    // The empty entry keeps pfMessageArgs in step with pfMessages, so one index serves both.
    pfMessageArgs.push_back("");
  };
  keyUp.message = [](int n, const char* text, int, int) {
    pfMessages.push_back(n);
    pfMessageArgs.push_back(text ? text : "");
  };
  pfUp.systemCommand = pfSystemCommand;
  pfUp.runtimeReset = pfCmdRuntimeReset;
  pfUp.postStatement = pfPostStatement;
  cmdHooks.assignTop = pfAssignTop;
  uiUp.autoReply = pfAutoReply;
  uiUp.storedReply = pfStoredReply;
  superUp.cmdCompile = pfTestCompile;
  multiUserMode = 1;
  // Messages the commands show on the row wait for a key: tests read them from
  // pfMessages instead.
  msgEnabled = 0;
}

// The shared overlay and the system tree are only detached, not freed, since pfLoadOnce will not
// load them a second time.
void pfCmdDone() {
  pfCmdStateReset();
  pfCmdUpcallsReset();
  pfStateReset();
  varFreeAll();
  cmdHooksReset();
  uiUpcallsReset();
  superUpcallsReset();
  superHookGlobalsReset();
  superHooksInit();
  keyUpcallsReset();
  ovSetShared(nullptr);
  cmdSystemTree = nullptr;
  multiUserMode = 0;
  msgEnabled = 1;
}

int pfSysRun(const std::string& line) {
  Bytes b = pfSys(line);
  // A fetch that runs past the last parameter finds zeros in memory the vector owns.
  b.resize(b.size() + 64, 0);
  return pfCommandExec(b.data());
}

PfAsm& pfLines(PfAsm& a, const std::vector<std::string>& lines) {
  // Each line becomes one statement record, in the order given. The assembler is returned so that
  // rec and retNone can be chained behind it.
  for (const std::string& l : lines) a.rec(ST_SYSTEM_CMD, pfSys(l));
  return a;
}

int pfRunCode(const std::string& path, const Bytes& code) {
  // pfRunProcedure takes a path, so the code has to be in the file first.
  pfWriteFile(path, pfBuildMain(code));
  return pfRunProcedure(path.c_str(), 1);
}

int pfRunLines(const std::string& path, const std::vector<std::string>& lines) {
  PfAsm a;
  return pfRunCode(path, pfLines(a, lines).retNone().finish());
}
