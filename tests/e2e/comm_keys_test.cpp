// The terminal as far-end programs meet it, from outside: what the cursor
// and editing keys send in each emulation with a new user's settings (read
// at the far end, typed in a text terminal and from the key script), bash's
// history and vim's cursor moved by them, the size a far-end program learns
// by asking for the cursor past the corner, and line drawing in a capture
// file as text.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comm_peer_support.h"
#include "run_support.h"
#include "tests/common/need_tool.h"
#include "tmux_support.h"

namespace commkeys_e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class Cond>
bool keysWithin(int limitMs, Cond cond) {
  auto until = Clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (cond()) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The far end of COM1, held by the test.
struct KeysFarEnd {
  CommPty pty;
  E2eDir config;
  KeysFarEnd() {
    fs::create_directories(config.path + "/korvelune");
    std::ofstream reg(config.path + "/korvelune/registry");
    reg << "# korvelune registry 1\n[Serial]\ns COM1=" << pty.slave << "\n";
  }
  std::map<std::string, std::string> env() const { return {{"KORVE", ""}, {"XDG_CONFIG_HOME", config.path}}; }
  bool held(int limitMs) const {
    return keysWithin(limitMs, [&] {
      termios t{};
      return tcgetattr(pty.master, &t) == 0 && !(t.c_lflag & ICANON);
    });
  }
  void send(const std::string& s) const {
    if (write(pty.master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) ADD_FAILURE() << "short write";
  }
  // Reads until done(got) holds or limitMs ran out; whether it held.
  template <class Done>
  bool readUntil(std::string* got, int limitMs, Done done) const {
    return keysWithin(limitMs, [&] {
      pollfd p{pty.master, POLLIN, 0};
      while (poll(&p, 1, 0) > 0) {
        char buf[4096];
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) break;
        got->append(buf, static_cast<size_t>(n));
      }
      return done(*got);
    });
  }
};

// The installed settings sheet with the terminal's emulation (option 12).
std::string keysSettingsFor(int emulation) {
  std::string defs = e2eSlurp(e2eBuildRoot() + "/zqsys/cmsetup.def");
  size_t at = defs.find("p[12]");
  if (at == std::string::npos) return defs;
  size_t typeEnd = defs.find('\n', defs.find('\n', at) + 1);
  size_t valueEnd = defs.find('\n', typeEnd + 1);
  defs.replace(typeEnd + 1, valueEnd - typeEnd - 1, std::to_string(emulation));
  return defs;
}

struct Emulation {
  int number;
  const char* name;
  std::string sent;   // what Up Down Right Left Home End PgUp PgDn Ins Del send
};
const Emulation kEmulations[] = {
    {2, "ANSI", "\033[A\033[B\033[C\033[D\033[1~\033[4~\033[5~\033[6~\033[2~\033[3~"},
    {3, "VT100", "\033[A\033[B\033[C\033[D\033[1~\033[4~\033[5~\033[6~\033[2~\033[3~"},
    {4, "VT52", "\033A\033B\033C\033D"},
};

// Into the module's terminal with the emulation's settings loaded, in tmux.
void keysIntoTerminal(TmuxRun& t, const std::string& settings) {
  ASSERT_TRUE(t.waitFor("MAIN MENU")) << t.text();
  ASSERT_TRUE(t.press("Down Down Down Enter", "9600")) << t.text();
  if (!settings.empty()) {
    ASSERT_TRUE(t.press("M-x", "Command:")) << t.text();
    t.keys("-l 'adjust load \"" + settings + "\"'");
    t.keys("Enter");
    ASSERT_TRUE(keysWithin(20000, [&] { return t.text().find("Command:") == std::string::npos; })) << t.text();
  }
  t.keys("F3");
  ASSERT_TRUE(keysWithin(20000, [&] { return t.text().find("9600") == std::string::npos; })) << t.text();
}

// With a new user's settings (and the emulation changed by a settings file),
// the keys typed in the terminal reach the far end as the emulation's
// sequences: in a text terminal (tmux) and from the key script.
TEST(CommKeys, CursorAndEditingKeysSendTheEmulationsSequences) {
  for (const Emulation& e : kEmulations) {
    SCOPED_TRACE(e.name);
    {
      SCOPED_TRACE("headless");
      KeysFarEnd far;
      E2eDir data;
      data.write("emu.ucp", keysSettingsFor(e.number));
      std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n{Alt+x}\n{idle}\nadjust load \"" +
                         data.file("emu.ucp") + "\"\n{Enter}\n{idle}\n{F3}\n{idle}\n" +
                         "{Up}{Down}{Right}{Left}{Home}{End}{PgUp}{PgDn}{Ins}{Del}\n{idle}\nx\n{idle}\n{quit}\n";
      std::string got;
      E2eResult r = e2eRunWith({}, far.env(), keys, 60, [&](int) {
        if (far.held(20000)) far.readUntil(&got, 20000, [](const std::string& g) { return g.find('x') != std::string::npos; });
      });
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(got, e.sent + "x");
    }
    if (!TmuxRun::available()) {
      needLeftOut("tmux (package tmux)", "the terminal run");
      continue;
    }
    SCOPED_TRACE("tmux");
    KeysFarEnd far;
    E2eDir data;
    data.write("emu.ucp", keysSettingsFor(e.number));
    TmuxRun t(far.env(), 80, 25);
    ASSERT_NO_FATAL_FAILURE(keysIntoTerminal(t, e.number == 2 ? "" : data.file("emu.ucp")));
    t.keys("Up Down Right Left Home End PPage NPage IC DC x");
    std::string got;
    far.readUntil(&got, 20000, [](const std::string& g) { return g.find('x') != std::string::npos; });
    EXPECT_EQ(got, e.sent + "x");
  }
}

// The far end asks where the cursor is after sending it past the corner:
// the answer is the last row and column of the 80 x 24 terminal area. The
// program shows what comes while it waits for the far end's "done".
TEST(CommKeys, ThePositionPastTheCornerAnswersTheTerminalsSize) {
  for (int emulation : {2, 3}) {
    SCOPED_TRACE(emulation);
    KeysFarEnd far;
    E2eDir data;
    data.write("emu.ucp", keysSettingsFor(emulation));
    std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
    for (const std::string& line : {"adjust load \"" + data.file("emu.ucp") + "\"", std::string("send line \"go\""),
                                    std::string("dialup wait-for \"done\"")})
      keys += "{Alt+x}\n{idle}\n" + line + "\n{Enter}\n{idle}\n";
    keys += "{quit}\n";
    std::string got;
    E2eResult r = e2eRunWith({}, far.env(), keys, 60, [&](int) {
      if (!far.held(20000)) return;
      std::string cue;
      if (!far.readUntil(&cue, 30000, [](const std::string& g) { return g.find("go") != std::string::npos; })) return;
      far.send("hello\033[999;999H\033[6n");
      far.readUntil(&got, 10000, [](const std::string& g) { return g.find('R') != std::string::npos; });
      far.send("done");
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, "\033[24;80R");
  }
}

// Bash and vim on the far end of a socat line, in the VT100 emulation in a
// text terminal: Up recalls the last command line; vim's cursor follows the
// arrows (the character it deletes after Down Down Right is the one there).
TEST(CommKeys, BashAndVimFollowTheArrows) {
  KORVE_NEED(TmuxRun::available() && commPeerOnPath("socat") && commPeerOnPath("bash") && commPeerOnPath("vim"),
             "tmux, socat, bash and vim (packages tmux, socat, bash, vim)");
  CommPeerLine line;
  ASSERT_TRUE(line.up());
  E2eDir data, far;
  data.write("vt100.ucp", keysSettingsFor(3));
  far.write("lines.txt", "first\nsecond\nthird\n");
  // A shell with line editing on the far terminal, as a login over a cable.
  pid_t shell = fork();
  if (shell == 0) {
    if (chdir(far.path.c_str()) != 0) _exit(126);
    setenv("TERM", "vt100", 1);
    setenv("PS1", "far$ ", 1);
    execlp("socat", "socat", ("OPEN:" + line.theirs + ",raw,echo=0").c_str(),
           "EXEC:bash --norc --noprofile -i,pty,setsid,ctty,stderr,sane", static_cast<char*>(nullptr));
    _exit(127);
  }
  TmuxRun t(line.env(), 80, 25);
  ASSERT_NO_FATAL_FAILURE(keysIntoTerminal(t, data.file("vt100.ucp")));
  // A fresh prompt: one more "far$" than the screen showed before Enter.
  auto prompts = [&] {
    std::string text = t.text();
    size_t n = 0;
    for (size_t at = 0; (at = text.find("far$", at)) != std::string::npos; at++) n++;
    return n;
  };
  const size_t promptsBefore = prompts();
  t.keys("Enter");
  ASSERT_TRUE(keysWithin(20000, [&] { return prompts() > promptsBefore; })) << t.text();
  t.keys("-l 'echo one$((1+1))'");
  ASSERT_TRUE(t.press("Enter", "one2")) << t.text();
  t.keys("Up");
  ASSERT_TRUE(keysWithin(10000, [&] {
    std::string s = t.text();
    size_t first = s.find("echo one$((1+1))");
    return first != std::string::npos && s.find("echo one$((1+1))", first + 1) != std::string::npos;
  })) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(keysWithin(10000, [&] {
    std::string s = t.text();
    size_t first = s.find("one2");
    return first != std::string::npos && s.find("\none2", first + 1) != std::string::npos;
  })) << t.text();
  t.keys("-l 'vim -u NONE -N lines.txt'");
  ASSERT_TRUE(t.press("Enter", "third")) << t.text();
  t.keys("Down Down Right x");
  t.keys("-l ':wq'");
  t.keys("Enter");
  ASSERT_TRUE(keysWithin(20000, [&] { return e2eSlurp(far.file("lines.txt")) != "first\nsecond\nthird\n"; })) << t.text();
  EXPECT_EQ(e2eSlurp(far.file("lines.txt")), "first\nsecond\ntird\n");
  t.keys("-l 'exit'");
  t.keys("Enter");
  kill(shell, SIGTERM);
  waitpid(shell, nullptr, 0);
}

// Capture on while the far end draws a box in the line-drawing set and a
// pound sign in the UK set: the capture file holds them as text (UTF-8 box
// characters), no control character but the line ends, and not the letters
// the far end sent for the box.
TEST(CommKeys, CaptureKeepsLineDrawingAsText) {
  KeysFarEnd far;
  E2eDir data, out;
  data.write("vt100.ucp", keysSettingsFor(3));
  const std::string cap = out.file("cap.txt");
  std::string keys = "{idle}\n{Down}{Down}{Down}{Enter}\n{idle}\n";
  for (const std::string& line : {"adjust load \"" + data.file("vt100.ucp") + "\"",
                                  "dialup outputs capture start \"" + cap + "\"", std::string("send line \"go\""),
                                  std::string("dialup wait-for \"end\""), std::string("dialup outputs capture end")})
    keys += "{Alt+x}\n{idle}\n" + line + "\n{Enter}\n{idle}\n";
  keys += "{quit}\n";
  E2eResult r = e2eRunWith({}, far.env(), keys, 60, [&](int) {
    if (!far.held(20000)) return;
    std::string got;
    if (!far.readUntil(&got, 30000, [](const std::string& g) { return g.find("go") != std::string::npos; })) return;
    far.send("\033(0lqqqqk\033(B\033)A\016#\017#\007\r\nend");
  });
  EXPECT_EQ(r.status, 0) << r.err;
  std::string c = e2eSlurp(cap);
  for (unsigned char b : c) EXPECT_TRUE(b >= 0x20 || b == '\n') << static_cast<int>(b);
  EXPECT_EQ(c.find("lqqqqk"), std::string::npos) << c;
  EXPECT_EQ(c, "┌────┐£#\nend");
}

}  // namespace commkeys_e2e
