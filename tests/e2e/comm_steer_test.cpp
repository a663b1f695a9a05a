// Transfers a user steers, from outside: Escape and the menu key during an
// XMODEM transfer against lrzsz's tools in a text terminal (tmux) and a
// window (Xvfb, keys from xdotool); XMODEM through a line that damages
// bytes; the text-transfer options of a settings file as the far end sees
// them; flow control that reaches the line; a text send whose line goes.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/xvfb.h"
#include "comm_peer_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tests/common/xmodem_peer.h"
#include "tmux_support.h"

namespace commsteer_e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Waits up to limitMs for cond; whether it held.
template <class Cond>
bool steerWithin(int limitMs, Cond cond) {
  auto until = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (cond()) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

long sizeOf(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long>(n);
}

const std::string kSteerIntoComm = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
std::string steerTyped(const std::string& line) { return "{Alt+x}\n{idle}\n" + line + "\n{Enter}\n{idle}\n"; }

// ---- Escape and the menu key during XMODEM ------------------------------------------------

struct SteerCase {
  const char* name;
  bool toOurs;        // the tool sends, ours receives
  const char* tool;   // run in the far folder
};
const SteerCase kSteerCases[] = {
    {"receive from sx", true, "sx big.bin"},
    {"send to rx -c", false, "rx -c got.bin"},
};

std::string steerCommandOf(const SteerCase& c, const E2eDir& ours) {
  return c.toOurs ? "transfer receive xmodem \"" + ours.file("got.bin") + "\""
                  : "transfer send xmodem \"" + ours.file("big.bin") + "\"";
}

// What a transfer has moved so far: the file ours receives, or the one the
// tool receives.
long steerMoved(const SteerCase& c, const E2eDir& ours, const E2eDir& theirs) {
  return sizeOf(c.toOurs ? ours.file("got.bin") : theirs.file("got.bin"));
}

// The number after "Block:" on the panel (the block received or sent), -1
// when the panel is not shown.
long steerPanelBlock(const std::string& screen) {
  size_t at = screen.find("Block:");
  if (at == std::string::npos) return -1;
  size_t end = screen.find('\n', at);
  std::string rest = screen.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
  size_t digit = rest.find_first_of("0123456789");
  return digit == std::string::npos ? -1 : std::atol(rest.c_str() + digit);
}

// The tmux run: the panel shows the blocks and the message row what goes on;
// F3 shows the terminal and F3 again the panel with more blocks; Escape ends
// the transfer within 2 seconds with the failure on the message row, the
// file ours received is gone and the tool ends within 5 seconds.
void steerInTmux(const SteerCase& c) {
  SCOPED_TRACE(std::string("tmux, ") + c.name);
  CommPeerLine line;
  ASSERT_TRUE(line.up());
  E2eDir ours, theirs;
  const std::string data = xmodemRandomBytes(size_t{8} << 20, 42);
  (c.toOurs ? theirs : ours).write("big.bin", data);
  TmuxRun t(line.env(), 80, 25);
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Down Down Enter", "9600")) << t.text();
  ASSERT_TRUE(t.press("M-x", "Command:")) << t.text();
  t.keys("-l '" + steerCommandOf(c, ours) + "'");
  pid_t tool = line.spawn(c.tool, theirs.path);
  ASSERT_TRUE(t.press("Enter", "XMODEM")) << t.text();
  ASSERT_TRUE(steerWithin(30000, [&] { return steerPanelBlock(t.text()) > 0; })) << t.text();
  const auto going = Clock::now();
  EXPECT_NE(t.text().find("Blocks are going through."), std::string::npos) << t.text();
  const long before = steerPanelBlock(t.text());
  t.keys("F3");
  ASSERT_TRUE(steerWithin(5000, [&] { return steerPanelBlock(t.text()) < 0; })) << t.text();
  t.keys("F3");
  ASSERT_TRUE(steerWithin(5000, [&] { return steerPanelBlock(t.text()) > before; })) << t.text();
  if (msSince(going) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(2000 - msSince(going)));
  ASSERT_GT(steerMoved(c, ours, theirs), 0);
  ASSERT_LT(steerMoved(c, ours, theirs), static_cast<long>(data.size())) << "the transfer ended before Escape";
  const auto escaped = Clock::now();
  EXPECT_TRUE(t.press("Escape", "The transfer failed.", 2000)) << t.text();
  EXPECT_LE(msSince(escaped), 2100);
  if (c.toOurs) {
    EXPECT_FALSE(fs::exists(ours.file("got.bin")));
  }
  EXPECT_TRUE(xmodemToolEnded(tool, 5000));
  EXPECT_LE(msSince(escaped), 5200);
}

// The same in a window, with Escape from the X server (xdotool) two seconds
// after the blocks began while the key script holds: the file is gone within
// 2 seconds, the tool ends within 5, and the failure shows on the message
// row (the screen is written while the message waits for its key). Headless
// the script feeds a key only when the program waits, which a receiver that
// keeps up never does: the unit tests type Escape into the key layer there.
void steerInWindow(const SteerCase& c, int display) {
  SCOPED_TRACE(std::string("window, ") + c.name);
  CommPeerLine line;
  ASSERT_TRUE(line.up());
  E2eDir ours, theirs, run;
  const std::string data = xmodemRandomBytes(size_t{8} << 20, 43);
  (c.toOurs ? theirs : ours).write("big.bin", data);
  const std::string shown = run.file("failed.txt");
  // The program holds the line until the far end has timed the tool's end,
  // so that the tool ends on what it heard, not on a line that went away.
  const std::string timed = run.file("timed");
  std::string keys = kSteerIntoComm + "{Alt+x}\n{idle}\n" + steerCommandOf(c, ours) + "\n{Enter}\n{until The transfer failed.}\n" +
                     "{dump " + shown + "}\n{gate " + timed + "}\n{Esc}\n{idle}\n{quit}\n";
  long movedAtEscape = -1, goneMs = -1, endedMs = -1;
  bool toolEnded = false;
  std::thread far([&] {
    struct Opens {
      std::string gate;
      ~Opens() { std::ofstream(gate) << ""; }
    } opens{timed};
    // sx gives up when nobody asks for a while, and the program in a window
    // may take long to start on a busy machine: the sender starts once the
    // receive has made its file, as a user starts it after typing the
    // command (the receiver's asks wait on the line meanwhile).
    if (c.toOurs && !steerWithin(60000, [&] { return fs::exists(ours.file("got.bin")); })) return;
    pid_t tool = line.spawn(c.tool, theirs.path);
    if (!steerWithin(60000, [&] { return steerMoved(c, ours, theirs) > 0; })) {
      xmodemToolEnded(tool, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    movedAtEscape = steerMoved(c, ours, theirs);
    std::string cmd = "DISPLAY=:" + std::to_string(display) +
                      " xdotool search --sync --name '^Korvelune$' windowfocus --sync key Escape >/dev/null 2>&1";
    // Timed from the moment xdotool has handed the key to the X server: on a
    // busy machine its own start and window search take seconds, which are
    // not the program's.
    if (std::system(cmd.c_str()) != 0) {
      xmodemToolEnded(tool, 0);
      return;
    }
    const auto escaped = Clock::now();
    if (c.toOurs && steerWithin(4000, [&] { return !fs::exists(ours.file("got.bin")); })) goneMs = msSince(escaped);
    toolEnded = xmodemToolEnded(tool, 6000);
    endedMs = msSince(escaped);
  });
  E2eResult r = e2eRunIn(WINDOW, display, run, line.env(), keys, 120);
  far.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(movedAtEscape, 0);
  EXPECT_LT(movedAtEscape, static_cast<long>(data.size())) << "the transfer ended before Escape";
  std::string failed = e2eSlurp(shown);
  EXPECT_NE(failed.find("The transfer failed."), std::string::npos) << failed;
  if (c.toOurs) {
    EXPECT_GE(goneMs, 0) << "the received file was kept";
    EXPECT_LE(goneMs, 2000);
    EXPECT_FALSE(fs::exists(ours.file("got.bin")));
  }
  EXPECT_TRUE(toolEnded);
  EXPECT_LE(endedMs, 5000);
}

TEST(CommSteer, EscapeAndTheMenuKeyDuringXmodemInEveryDisplay) {
  KORVE_NEED(commPeerOnPath("sx") && commPeerOnPath("rx") && commPeerOnPath("socat"),
             "lrzsz (sx, rx) and socat (packages lrzsz, socat)");
  if (TmuxRun::available()) {
    for (const SteerCase& c : kSteerCases) ASSERT_NO_FATAL_FAILURE(steerInTmux(c));
  } else {
    needLeftOut("tmux (package tmux)", "the terminal run");
  }
  Xvfb x;
  if (xvfbOnPath("Xvfb") && xvfbOnPath("xdotool") && x.start()) {
    for (const SteerCase& c : kSteerCases) ASSERT_NO_FATAL_FAILURE(steerInWindow(c, x.display));
  } else {
    needLeftOut("Xvfb and xdotool (packages xvfb, xdotool)", "the window run");
  }
}

// ---- XMODEM over a damaging line -------------------------------------------------------------

// One byte in 2000 changed each way: sx to ours and ours to rx -c still give
// the whole megabyte, though hundreds of blocks come damaged (far more than
// a limit on a whole file's errors would allow). Towards ours every byte
// takes its chance alone, so about one block in sixteen is damaged and ours
// asks again as soon as the block is in. rx sits out a second of silence
// after every bad block before it asks again, which over a megabyte with
// damage byte by byte would be ten minutes of waiting: towards rx the same
// share of bytes is changed in bursts of 16, as a crackle on a line does,
// some 35 bad blocks. The two directions run at once, each with a program
// of its own; cmp holds each received file against the sent one.
TEST(CommSteer, XmodemCarriesAFileThroughADamagingLine) {
  KORVE_NEED(commPeerOnPath("sx") && commPeerOnPath("rx") && commPeerOnPath("socat") && commPeerOnPath("cmp"),
             "lrzsz (sx, rx), socat and cmp (packages lrzsz, socat, diffutils)");
  const std::string data = xmodemRandomBytes(size_t{1} << 20, 2005);
  struct Way {
    bool toOurs;
    const char* tool;
    int burst;
    E2eDir ours, theirs;
    E2eResult run;
    bool ended = false;
    long damaged = 0;
  };
  Way ways[2];
  ways[0].toOurs = true;
  ways[0].tool = "sx send.bin";
  ways[0].burst = 1;
  ways[1].toOurs = false;
  ways[1].tool = "rx -c got.bin";
  ways[1].burst = 16;
  std::vector<std::thread> runs;
  for (Way& w : ways) {
    runs.emplace_back([&w, &data] {
      CommPeerLine line(0.0005, w.burst);
      if (!line.up()) return;
      (w.toOurs ? w.theirs : w.ours).write("send.bin", data);
      std::string source = (w.toOurs ? "transfer receive xmodem \"" + w.ours.file("got.bin") + "\"\n"
                                     : "transfer send xmodem \"" + w.ours.file("send.bin") + "\"\n") +
                           "leave program\n";
      w.ours.write("way.pf4", source);
      std::string keys = kSteerIntoComm + steerTyped("procedures compile \"" + w.ours.file("way") + "\"") +
                         "{Alt+x}\n{idle}\n{F8}\nrun \"" + w.ours.file("way") + "\" in-memory\n{Enter}\n{wait 400000}\n";
      std::thread far([&] { w.ended = xmodemToolEnded(line.spawn(w.tool, w.theirs.path), 450000); });
      w.run = e2eRun({}, line.env(), keys, 480);
      far.join();
      w.damaged = line.damaged;
    });
  }
  for (std::thread& t : runs) t.join();
  for (Way& w : ways) {
    SCOPED_TRACE(w.tool);
    EXPECT_EQ(w.run.status, 0) << w.run.err;
    EXPECT_TRUE(w.ended);
    EXPECT_GT(w.damaged, 400);   // some 0.05 % of the megabyte and its answers
    E2eDir& receiver = w.toOurs ? w.ours : w.theirs;
    receiver.write("want.bin", xmodemPadded(data, w.toOurs ? '\x1a' : '\0'));
    EXPECT_EQ(std::system(("cmp -s \"" + receiver.file("want.bin") + "\" \"" + receiver.file("got.bin") + "\"").c_str()), 0);
  }
}

// ---- Text options, flow control, a line that goes -------------------------------------------

// The installed settings sheet with some options' value lines replaced
// (the line after the option's own; after a type line for a plain value).
std::string steerSettings(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string defs = e2eSlurp(e2eBuildRoot() + "/zqsys/cmsetup.def");
  for (const auto& [label, value] : values) {
    size_t at = defs.find(label);
    if (at == std::string::npos) {
      ADD_FAILURE() << label;
      continue;
    }
    size_t lineEnd = defs.find('\n', at);
    if (label[0] == 'p' && (defs.compare(lineEnd + 1, 2, "c ") == 0 || defs.compare(lineEnd + 1, 2, "n ") == 0))
      lineEnd = defs.find('\n', lineEnd + 1);
    size_t valueEnd = defs.find('\n', lineEnd + 1);
    defs.replace(lineEnd + 1, valueEnd - lineEnd - 1, value);
  }
  return defs;
}

// The far end of COM1 held by the test.
struct SteerFarEnd {
  CommPty pty;
  E2eDir config;
  SteerFarEnd() {
    fs::create_directories(config.path + "/korvelune");
    std::ofstream reg(config.path + "/korvelune/registry");
    reg << "# korvelune registry 1\n[Serial]\ns COM1=" << pty.slave << "\n";
  }
  std::map<std::string, std::string> env() const { return {{"KORVE", ""}, {"XDG_CONFIG_HOME", config.path}}; }
  bool held(int limitMs) const {
    return steerWithin(limitMs, [&] {
      termios t{};
      return tcgetattr(pty.master, &t) == 0 && !(t.c_lflag & ICANON);
    });
  }
  void send(const std::string& s) const {
    if (write(pty.master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "short write";
  }
  // What arrives within limitMs, each byte with the time it came.
  void readFor(int limitMs, std::string* got, std::vector<long>* at = nullptr, Clock::time_point from = Clock::now()) const {
    auto until = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < until) {
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0) continue;
      got->append(buf, static_cast<size_t>(n));
      if (at) at->insert(at->end(), static_cast<size_t>(n), msSince(from));
    }
  }
};

// Each text option of a settings file alone, loaded by command: the far end
// gets exactly what its label says of "a TAB b LF LF c LF" (tab width 8), and
// a pause of 1/10 s after each line; no option holds the send for a key. The
// files are the sheet's definition with the option's value, and for two of
// them the sheet's own edit of a new settings file (the transfer options are
// the 36th to 40th below the first).
TEST(CommSteer, TextOptionsDoWhatTheirLabelsSay) {
  struct Option {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::string sheetKeys;   // typed in the sheet of a new file instead
    std::string sent;
    bool paced;
  } options[] = {
      {"none", {}, "", "a\tb\n\nc\n\x1a", false},
      {"expand tabs", {{"m[33]", "1"}}, "", "a       b\n\nc\n\x1a", false},
      {"a blank on empty lines", {{"m[34]", "1"}}, "", "a\tb\n \nc\n\x1a", false},
      {"strip line feeds", {{"m[35]", "1"}}, "", "a\tb\r\rc\r\x1a", false},
      {"pause 0.1 s a line", {{"m[36]", "5"}}, "", "a\tb\n\nc\n\x1a", true},
      {"strip line feeds, in the sheet", {}, e2eRepeat("{Down}", 38) + "{Left}\n", "a\tb\r\rc\r\x1a", false},
      {"pause 0.1 s a line, in the sheet", {}, e2eRepeat("{Down}", 39) + "{Right}{Right}{Right}{Right}\n",
       "a\tb\n\nc\n\x1a", true},
  };
  SteerFarEnd far;
  E2eDir data;
  data.write("t.txt", "a\tb\n\nc\n");
  std::string keys = kSteerIntoComm;
  for (size_t i = 0; i < std::size(options); i++) {
    std::string file = data.file("o" + std::to_string(i) + ".ucp");
    if (options[i].sheetKeys.empty())
      data.write("o" + std::to_string(i) + ".ucp", steerSettings(options[i].values));
    else
      keys += steerTyped("adjust file-edit \"" + file + "\"") + options[i].sheetKeys + "{F10}\n{idle}\n";
    keys += steerTyped("adjust load \"" + file + "\"") + steerTyped("transfer send text \"" + data.file("t.txt") + "\"");
  }
  keys += "{quit}\n";
  std::string heard;
  std::vector<long> at;
  std::atomic<bool> running{true};
  std::thread reader([&] {
    if (!far.held(20000)) return;
    auto from = Clock::now();
    while (running) far.readFor(100, &heard, &at, from);
  });
  E2eResult r = e2eRun({}, far.env(), keys, 120);
  running = false;
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  size_t pos = 0;
  for (const Option& o : options) {
    SCOPED_TRACE(o.name);
    ASSERT_EQ(heard.compare(pos, o.sent.size(), o.sent), 0) << heard.substr(pos);
    if (o.paced) {
      // Each line's end, then the next line 100 ms later (the last one's
      // pause comes before the end byte's own wait).
      for (size_t k = pos; k + 2 < pos + o.sent.size(); k++) {
        if (o.sent[k - pos] != '\n') continue;
        long gap = at[k + 1] - at[k];
        EXPECT_GE(gap, 50) << k - pos;
        EXPECT_LE(gap, 150) << k - pos;
      }
    }
    pos += o.sent.size();
  }
  EXPECT_EQ(pos, heard.size()) << heard.substr(pos);
}

// A settings file that changes only the flow control: XON/XOFF reaches the
// open line at once (the terminal's modes show IXON); a far end that says
// XOFF after 2 KB of a 340 KB text gets next to nothing more until it says
// XON, and then the rest. The sheet's own choice reaches the line too.
TEST(CommSteer, FlowControlReachesTheOpenLine) {
  SteerFarEnd far;
  E2eDir data;
  std::string text;
  for (int i = 0; text.size() < 340000; i++) text += "line " + std::to_string(i) + " of the text to send\n";
  data.write("big.txt", text);
  data.write("flow.ucp", steerSettings({{"m[40]", "2"}}));
  std::string keys = kSteerIntoComm + steerTyped("adjust load \"" + data.file("flow.ucp") + "\"") +
                     steerTyped("transfer send text \"" + data.file("big.txt") + "\"") + "{quit}\n";
  bool ixon = false;
  std::string before, during, rest;
  std::thread reader([&] {
    if (!far.held(20000)) return;
    ixon = steerWithin(20000, [&] {
      termios t{};
      return tcgetattr(far.pty.master, &t) == 0 && (t.c_iflag & IXON);
    });
    if (!ixon) return;
    // The first 2 KB, then XOFF.
    steerWithin(30000, [&] {
      far.readFor(10, &before);
      return before.size() >= 2048;
    });
    far.send("\x13");
    // What was on its way when XOFF went comes at once; then nothing more.
    std::string settled;
    steerWithin(3000, [&] {
      size_t had = settled.size();
      far.readFor(200, &settled);
      return settled.size() == had;
    });
    before += settled;
    far.readFor(2000, &during);
    far.send("\x11");
    steerWithin(60000, [&] {
      far.readFor(100, &rest);
      return !rest.empty() && rest.back() == '\x1a';
    });
  });
  E2eResult r = e2eRun({}, far.env(), keys, 120);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ixon);
  EXPECT_LT(during.size(), 64u);
  std::string all = before + during + rest;
  EXPECT_EQ(all, text + "\x1a");

  // The sheet: the tenth option is the flow control; Right picks XON/XOFF.
  SteerFarEnd sheetLine;
  // The program stays until the far end has looked at the line's modes.
  E2eDir sheetRun;
  const std::string looked = sheetRun.file("looked");
  std::string sheetKeys = kSteerIntoComm + steerTyped("adjust edit") + e2eRepeat("{Down}", 9) + "{Right}\n{F10}\n{idle}\n" +
                          "{gate " + looked + "}\n{quit}\n";
  bool sheetIxon = false;
  E2eResult r2 = e2eRunWith({}, sheetLine.env(), sheetKeys, 60, [&](int) {
    struct Opens {
      std::string gate;
      ~Opens() { std::ofstream(gate) << ""; }
    } opens{looked};
    if (!sheetLine.held(20000)) return;
    sheetIxon = steerWithin(20000, [&] {
      termios t{};
      return tcgetattr(sheetLine.pty.master, &t) == 0 && (t.c_iflag & IXON);
    });
  });
  EXPECT_EQ(r2.status, 0) << r2.err;
  EXPECT_TRUE(sheetIxon);
}

// A text send of 2.6 MB whose far end closes after a second: a message names
// the lost line within 3 seconds (in a text terminal), and a procedure reads
// the failure (0) in system variable 54.
TEST(CommSteer, ATextSendWhoseLineGoesSaysSo) {
  if (!TmuxRun::available()) KORVE_MISSING("tmux is not installed (package tmux)");
  E2eDir data;
  std::string text;
  for (int i = 0; text.size() < 2600000; i++) text += "a line of the long text, number " + std::to_string(i) + "\n";
  data.write("long.txt", text);
  const std::string result = data.file("result.txt");
  data.write("lost.pf4", "channel open \"" + result + "\" into 1\n" + "transfer send text \"" + data.file("long.txt") +
                             "\"\n" + "channel write 1 line str(sysvar(54))\n" + "channel close 1\n");
  auto far = std::make_unique<SteerFarEnd>();   // NOLINT: held apart from the run
  TmuxRun t(far->env(), 80, 25);
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Down Down Enter", "9600")) << t.text();
  ASSERT_TRUE(t.press("M-x", "Command:")) << t.text();
  t.keys("-l 'procedures compile \"" + data.file("lost") + "\"'");
  t.keys("Enter");
  ASSERT_TRUE(steerWithin(30000, [&] { return fs::exists(data.file("lost.rf4")); })) << t.text();
  ASSERT_TRUE(t.press("M-x", "Command:")) << t.text();
  t.keys("F8");
  t.keys("-l 'run \"" + data.file("lost") + "\" in-memory'");
  t.keys("Enter");
  std::string heard;
  ASSERT_TRUE(steerWithin(30000, [&] {
    far->readFor(50, &heard);
    return !heard.empty();
  }));
  far->readFor(1000, &heard);
  ASSERT_LT(heard.size(), text.size()) << "the whole text went within a second";
  close(far->pty.master);   // the far end closes the line
  far->pty.master = -1;
  const auto closed = Clock::now();
  EXPECT_TRUE(t.waitFor("The line was lost", 3000)) << t.text();
  EXPECT_LE(msSince(closed), 3100);
  t.keys("Space");
  ASSERT_TRUE(steerWithin(10000, [&] { return !e2eSlurp(result).empty(); })) << t.text();
  EXPECT_EQ(e2eSlurp(result), "0\r\n");
}

}  // namespace commsteer_e2e
