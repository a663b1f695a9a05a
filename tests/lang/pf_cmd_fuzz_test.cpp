// Damaged system commands: every command line of the system tree's own test
// list, compiled, then with a few bytes changed by a fixed pseudo-random
// sequence, runs through the interpreter as a procedure file would hand it
// (with the executor's zero padding behind it). Nothing may read or write
// outside what it owns (the sanitizers watch) and every command leaves the
// value stack as it found it. Commands that would start programs, run
// procedure files, create files or wait are left out; their parameters are
// read by the same fetchers as the rest. Slot 1 holds an open file throughout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/scratch.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/proc/pfcmd.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "pf_cmd_support.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/keybind.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/syspref.h"
#include "platform/scr.h"
#include "tools/resbuild/tree.h"

namespace {

int escapeSource(int wait) { return wait ? KEY_ESCAPE : KEY_NONE; }

TEST(PfCmdDamaged, DamagedCommandsStayInsideWhatTheyOwn) {
  Scratch dir;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  pfCmdFresh();
  keySource = escapeSource;
  TreeBuilt built;
  std::vector<std::string> errors;
  ASSERT_TRUE(treeBuildFile(KORVE_SOURCE_ROOT "/resources/trees/system.tree", built, errors));
  // Runs of procedures, file creation, programs, waits and the system
  // variables (globals of every part of the program) stay out.
  const std::vector<int> left = {2, 3, 10, 11, 49, 50, 51, 57, 62, 71, 80};
  // Settings the commands switch are put back afterwards.
  int32_t settings[SET_COUNT];
  std::memcpy(settings, SysSettings, sizeof settings);
  int16_t procSwitch[2];
  std::memcpy(procSwitch, sysPrefProcSwitch, sizeof procSwitch);
  int16_t descLine = prefDescLine;
  uint16_t helpOn = keyHelpOn;
  noiseSound = [](int) {};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // Slot 1, which the file commands' lines name, holds an open file before
  // each command, so that damaged reads, writes and seeks reach the file.
  {
    FILE* f = std::fopen("data.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("first line\r\nsecond\r\n\x01\x02\x00\xff tail", f);
    std::fclose(f);
  }
  Bytes open = pfSys("channel open \"data.bin\" into 1");
  open.resize(open.size() + 64, 0);
  int runs = 0;
  for (const TreeTest& t : built.tests) {
    if (t.bytes.size() < 2 || std::find(left.begin(), left.end(), t.bytes[1]) != left.end()) continue;
    for (int round = 0; round < 24; ++round) {
      std::vector<uint8_t> b(t.bytes.begin() + 1, t.bytes.end());
      int flips = 1 + static_cast<int>(next() % 3);
      for (int i = 0; i < flips && b.size() > 1; ++i) b[1 + next() % (b.size() - 1)] = static_cast<uint8_t>(next());
      b.resize(b.size() + 65536 + 4096, 0);
      if (!pfSlotFile[1]) pfCommandExec(open.data());
      ASSERT_NE(pfSlotFile[1], nullptr);
      CalcValue* top = calcTop;
      pfCommandExec(b.data());
      EXPECT_EQ(calcTop, top) << t.command << " round " << round;
      ++runs;
      pfCmdRuntimeReset(0);
    }
  }
  EXPECT_GT(runs, 2000);
  std::memcpy(SysSettings, settings, sizeof settings);
  std::memcpy(sysPrefProcSwitch, procSwitch, sizeof procSwitch);
  prefDescLine = descLine;
  keyHelpOn = helpOn;
  scrOutputOff = 0;
  uiUpcallsReset();
  keySource = keySourceEvents;
  macUndefineAll();
  keyBindFreeAll();
  pfCmdDone();
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
