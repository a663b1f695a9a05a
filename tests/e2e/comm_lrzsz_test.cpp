// XMODEM from the communications menu against lrzsz's tools on the far end of
// a socat pseudo-terminal pair that the registry names as COM1: 1 MiB of
// random bytes each way, in both block checks (sx and sz -X send; rx, rx -c
// and rz -X receive). The files are compared whole.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm_peer_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/xmodem_peer.h"

namespace commlrzsz_e2e {

namespace fs = std::filesystem;

struct Case {
  const char* tool;  // run in the far folder
  bool toOurs;       // the tool sends, ours receives
};
const Case kCases[] = {
    {"sx send.bin", true},          // checksum or CRC, as ours asks: CRC
    {"sz -X send.bin", true},
    {"rx got-2.bin", false},        // asks with NAK: checksum blocks
    {"rx -c got-3.bin", false},     // asks with C: CRC blocks
    {"rz -X got-4.bin", false},
};

// The transfers run from a procedure compiled in the module, which then
// leaves the program: typed keys would reach a transfer while it runs (any
// key there switches the display), and the key script holds still until
// the program has left.
TEST(CommLrzsz, XmodemEachWayWithLrzszFromTheMenu) {
  KORVE_NEED(commPeerOnPath("sx") && commPeerOnPath("rx") && commPeerOnPath("sz") && commPeerOnPath("rz") &&
                 commPeerOnPath("socat"),
             "lrzsz (sx, rx, sz, rz) and socat (packages lrzsz, socat)");
  CommPeerLine line;
  ASSERT_TRUE(line.up());
  E2eDir ours, theirs;
  const std::string data = xmodemRandomBytes(size_t{1} << 20, 1789);
  ours.write("send.bin", data);
  theirs.write("send.bin", data);
  std::string source;
  for (size_t i = 0; i < std::size(kCases); i++)
    source += kCases[i].toOurs ? "transfer receive xmodem \"" + ours.file("got-" + std::to_string(i) + ".bin") + "\"\n"
                               : "transfer send xmodem \"" + ours.file("send.bin") + "\"\n";
  source += "leave program\n";
  ours.write("both.pf4", source);
  // From the main menu to communications; compile, then run (F8 empties the
  // command line, which offers the last command again).
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{Alt+x}\n{idle}\nprocedures compile \"" +
                     ours.file("both") + "\"\n{Enter}\n{idle}\n{Alt+x}\n{idle}\n{F8}\nrun \"" + ours.file("both") +
                     "\" in-memory\n{Enter}\n{wait 600000}\n";
  // The tools one after the other, each started once the one before ended.
  std::vector<bool> ended(std::size(kCases), false);
  std::thread far([&] {
    for (size_t i = 0; i < std::size(kCases); i++)
      ended[i] = xmodemToolEnded(line.spawn(kCases[i].tool, theirs.path), 120000);
  });
  E2eResult r = e2eRun({}, line.env(), keys, 600);
  far.join();
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::exists(ours.file("both.rf4")));
  for (size_t i = 0; i < std::size(kCases); i++) {
    SCOPED_TRACE(kCases[i].tool);
    EXPECT_TRUE(ended[i]);
    std::string name = "got-" + std::to_string(i) + ".bin";
    std::string got = e2eSlurp(kCases[i].toOurs ? ours.file(name) : theirs.file(name));
    std::string want = xmodemPadded(data, kCases[i].toOurs ? '\x1a' : '\0');
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

}  // namespace commlrzsz_e2e
