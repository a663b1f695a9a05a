// The headless harness: the key-script parser, keys and mouse steps arriving
// through the normal message path, {dump}, {png}, {quit} and the end of a run
// whose script ran out.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/internal.h"
#include "host_fixture.h"

namespace {
struct StepWant {
  int kind;
  uint32_t vk, mods, ch;
};

// A fresh folder, removed with everything in it at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/korvehostXXXXXX";
    const char* d = mkdtemp(tmpl);
    path = d ? d : "";
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the program side of a headless run: waits and dispatches until the
// script has fed n input steps' messages; returns every message taken.
std::vector<HostMsg> pumpTaking(size_t n) {
  std::vector<HostMsg> got;
  HostMsg m;
  while (got.size() < n && hostGetMessage(&m)) {
    if (m.msg != HOST_MSG_PAINT) got.push_back(m);
    hostTranslateMessage(&m);
    hostDispatchMessage(&m);
  }
  return got;
}

size_t screenHook(char* out, size_t cap) {
  return static_cast<size_t>(snprintf(out, cap, "line one\nline two"));
}
}  // namespace

TEST(HostScript, ParserTurnsLinesIntoSteps) {
  const struct {
    const char* line;
    std::vector<StepWant> steps;
  } cases[] = {
      {"{F4}", {{0, HOST_KEY_F1 + 3, 0, 0}}},
      {"{Shift+Tab}", {{0, HOST_KEY_TAB, HOST_MOD_SHIFT, 0}}},
      {"{ctrl+enter}", {{0, HOST_KEY_RETURN, HOST_MOD_CTRL, 0}}},
      {"{Alt+A}{Alt+0}", {{0, 'A', HOST_MOD_ALT, 0}, {0, '0', HOST_MOD_ALT, 0}}},
      {"{Ctrl+Home}{Shift+F1}{F11}{Shift+Up}",
       {{0, HOST_KEY_HOME, HOST_MOD_CTRL, 0}, {0, HOST_KEY_F1, HOST_MOD_SHIFT, 0},
        {0, HOST_KEY_F1 + 10, 0, 0}, {0, HOST_KEY_UP, HOST_MOD_SHIFT, 0}}},
      {"{Esc}{Backspace}{PgDn}{Del}", {{0, 27, 0, 0}, {0, 8, 0, 0}, {0, 34, 0, 0}, {0, 46, 0, 0}}},
      {"a\xC3\xA9{Enter}", {{1, 0, 0, 'a'}, {1, 0, 0, 0xE9}, {0, HOST_KEY_RETURN, 0, 0}}},
      {"{{x", {{1, 0, 0, '{'}, {1, 0, 0, 'x'}}},
      {"{dump out.txt}{png shot.png}{idle}{wait 250}{quit}", {{2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {6, 0, 0, 0}, {5, 0, 0, 0}}},
      {"{Click 3,4}{Press right @10,20}{Double 1,1}", {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}}},
      {"{Enter}{ahead Esc}{ahead Ctrl+C}", {{0, HOST_KEY_RETURN, 0, 0}, {0, 27, 0, 0}, {0, 'C', HOST_MOD_CTRL, 0}}},
      {"{until Ready: 3 lines}{Until x}", {{9, 0, 0, 0}, {9, 0, 0, 0}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(hostScriptLoad(c.line, "."));
    ASSERT_EQ(hostScriptStep(999, nullptr, nullptr, nullptr, nullptr), static_cast<int>(c.steps.size()));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      int kind;
      uint32_t vk, mods, ch;
      hostScriptStep(i, &kind, &vk, &mods, &ch);
      EXPECT_EQ(kind, c.steps[i].kind) << i;
      if (kind == 0) {
        EXPECT_EQ(vk, c.steps[i].vk) << i;
        EXPECT_EQ(mods, c.steps[i].mods) << i;
      }
      if (kind == 1) {
        EXPECT_EQ(ch, c.steps[i].ch) << i;
      }
    }
  }
  hostScriptReset();
}

TEST(HostScript, ParserRefusesUnknownKeysAndBrokenCommands) {
  const char* bad[] = {"{Nope}", "{F13}", "{Shift+}", "abc{Enter", "{wait x}", "{Click 3}", "{dump }",
                       "{ahead idle}", "{ahead Click 3,4}", "{ahead ahead Esc}", "{ahead }", "{until }",
                       "{ahead until x}"};
  for (const char* line : bad) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(hostScriptLoad(line, ".")) << line;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("line 1"), std::string::npos) << line;
  }
  hostScriptReset();
}

TEST_F(HostTest, ScriptKeysArriveAsKeyDownCharacterAndKeyUp) {
  HostWnd t = top();
  hostSetFocus(t);
  ASSERT_TRUE(hostScriptLoad("{Alt+A}{Shift+Tab}\xC3\xA9\n{Ctrl+Enter}", "."));
  std::vector<HostMsg> got = pumpTaking(12);
  std::vector<std::pair<uint32_t, uint64_t>> seen;
  for (auto& m : got) seen.push_back({m.msg, m.wparam});
  std::vector<std::pair<uint32_t, uint64_t>> want = {
      {HOST_MSG_SYSKEYDOWN, 'A'},          {HOST_MSG_SYSCHAR, 'a'},   {HOST_MSG_SYSKEYUP, 'A'},
      {HOST_MSG_KEYDOWN, HOST_KEY_TAB},    {HOST_MSG_CHAR, 9},        {HOST_MSG_KEYUP, HOST_KEY_TAB},
      {HOST_MSG_KEYDOWN, HOST_KEY_PACKET}, {HOST_MSG_CHAR, 0xE9},     {HOST_MSG_KEYUP, HOST_KEY_PACKET},
      {HOST_MSG_KEYDOWN, HOST_KEY_RETURN}, {HOST_MSG_CHAR, 10},       {HOST_MSG_KEYUP, HOST_KEY_RETURN}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(got[4].mods, uint32_t{HOST_MOD_SHIFT});   // Shift+Tab keeps its Shift on the character
  hostScriptReset();
}

// A key typed ahead is queued with the step before it: the program finds it
// with a peek while it is still busy with that step, before it ever blocks.
TEST_F(HostTest, ScriptKeysTypedAheadAreQueuedWhileTheProgramIsBusy) {
  HostWnd t = top();
  hostSetFocus(t);
  ASSERT_TRUE(hostScriptLoad("{Enter}{ahead Esc}{F1}", "."));
  std::vector<HostMsg> got = pumpTaking(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, HOST_MSG_KEYDOWN);
  EXPECT_EQ(got[0].wparam, uint64_t{HOST_KEY_RETURN});
  // Busy with Enter: a break check peeks and finds Escape already waiting,
  // and nothing of the next step.
  std::vector<uint64_t> downs;
  HostMsg m;
  while (hostPeekMessage(&m, 1))
    if (m.msg == HOST_MSG_KEYDOWN) downs.push_back(m.wparam);
  EXPECT_EQ(downs, (std::vector<uint64_t>{HOST_KEY_ESCAPE}));
  // The next step waits for the program to block again.
  got = pumpTaking(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wparam, uint64_t{HOST_KEY_F1});
  hostScriptReset();
}

TEST_F(HostTest, ScriptMouseStepsGiveDoubleClicksAndHeldButtonsLetTimersRun) {
  HostWnd t = top();
  ASSERT_TRUE(hostScriptLoad("{Double @20,30}{Press @5,5}{wait 300}{Release @5,5}", "."));
  std::vector<HostMsg> got = pumpTaking(5);
  std::vector<uint32_t> k;
  for (auto& m : got) k.push_back(m.msg);
  EXPECT_EQ(k, (std::vector<uint32_t>{HOST_MSG_MOUSEMOVE, HOST_MSG_LBUTTONDOWN, HOST_MSG_LBUTTONUP,
                                      HOST_MSG_LBUTTONDBLCLK, HOST_MSG_LBUTTONUP}));
  EXPECT_EQ(got[1].lparam, 20 | (30 << 16));
  // Held: the press, then timer ticks while the script waits, then the release.
  got = pumpTaking(2);   // move, press
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].msg, HOST_MSG_LBUTTONDOWN);
  EXPECT_EQ(hostButtons(), uint32_t{HOST_MK_LBUTTON});
  hostSetTimer(t, 1, 50);
  int ticks = 0;
  HostMsg m;
  while (hostGetMessage(&m)) {
    if (m.msg == HOST_MSG_TIMER) ++ticks;
    if (m.msg == HOST_MSG_LBUTTONUP) break;
    hostDispatchMessage(&m);
  }
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(hostButtons(), 0u);
  hostScriptReset();
}

// {until}: the steps after it wait, while the program runs its timers, for
// a screen that is not the one the last key met and that holds the text; the
// text on the screen before that key does not count.
std::string hostUntilScreen;
size_t hostUntilHook(char* out, size_t cap) {
  return static_cast<size_t>(snprintf(out, cap, "%s", hostUntilScreen.c_str()));
}

TEST_F(HostTest, ScriptUntilWaitsForANewScreenWithTheText) {
  HostWnd t = top();
  hostSetFocus(t);
  hostSetScreenTextHook(hostUntilHook);
  hostUntilScreen = "3 lines came";
  ASSERT_TRUE(hostScriptLoad("{F1}{until 3 lines}{F2}{until caf\xC3\xA9 at 4}{F3}", "."));
  ASSERT_EQ(pumpTaking(1).at(0).wparam, uint64_t{HOST_KEY_F1});
  hostSetTimer(t, 1, 20);
  // The screen the F1 met still shows the text: F2 waits. A tick later the
  // screen changes without it (still waiting), then shows it.
  int ticks = 0;
  uint64_t next = 0;
  HostMsg m;
  while (hostGetMessage(&m)) {
    if (m.msg == HOST_MSG_TIMER && ++ticks == 3) hostUntilScreen = "nothing yet";
    if (m.msg == HOST_MSG_TIMER && ticks == 6) hostUntilScreen = "now 3 lines";
    if (m.msg == HOST_MSG_KEYDOWN) {
      next = m.wparam;
      break;
    }
    hostDispatchMessage(&m);
  }
  EXPECT_EQ(next, uint64_t{HOST_KEY_F1 + 1});
  EXPECT_GE(ticks, 6);
  // The text is matched as the screen shows it, in UTF-8.
  const int at = ticks;
  while (hostGetMessage(&m)) {
    if (m.msg == HOST_MSG_TIMER && ++ticks == at + 3) hostUntilScreen = "caf\xC3\xA9 at 4";
    if (m.msg == HOST_MSG_KEYDOWN && m.wparam != HOST_KEY_F1 + 1) {
      next = m.wparam;
      break;
    }
    hostDispatchMessage(&m);
  }
  EXPECT_EQ(next, uint64_t{HOST_KEY_F1 + 2});
  EXPECT_GE(ticks, at + 3);
  hostKillTimer(t, 1);
  hostSetScreenTextHook(nullptr);
  hostScriptReset();
}

TEST_F(HostTest, DumpAndPngWriteFilesBesideTheScript) {
  TempDir tmp;
  const std::string& dir = tmp.path;
  top();
  hostSetScreenTextHook(screenHook);
  ASSERT_TRUE(hostScriptLoad("{dump screen.txt}{png shot.png}{F1}", dir.c_str()));
  pumpTaking(1);
  EXPECT_EQ(readFile(dir + "/screen.txt"), "line one\nline two");
  std::string png = readFile(dir + "/shot.png");
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR: width and height of the framebuffer (320 x 200), 8-bit RGB.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(static_cast<uint8_t>(png[18]), 320 >> 8);
  EXPECT_EQ(static_cast<uint8_t>(png[19]), 320 & 255);
  EXPECT_EQ(static_cast<uint8_t>(png[23]), 200);
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 2);
  EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
  // A display that closes takes its hook away: its last text stays.
  hostSetScreenTextHook(nullptr);
  drain();
  ASSERT_TRUE(hostScriptLoad("{dump after.txt}{F1}", dir.c_str()));
  pumpTaking(1);
  EXPECT_EQ(readFile(dir + "/after.txt"), "line one\nline two");
  hostScriptReset();
}

TEST(HostScriptDeathTest, QuitWritesTheScreenFileAndExitsZero) {
  TempDir tmp;
  const std::string& dir = tmp.path;
  std::string script = dir + "/keys.txt";
  std::ofstream(script) << "{F1}\n{quit}\n";
  EXPECT_EXIT(
      {
        setenv("KORVE_INPUT", script.c_str(), 1);
        setenv("KORVE_SCREEN", (dir + "/screen.txt").c_str(), 1);
        hostInitBackend(HOST_BACKEND_HEADLESS);
        hostSetScreenTextHook(screenHook);
        hostRegisterClass("q", 0, nullptr, 0);
        hostCreateWindow("q", "", HOST_WS_VISIBLE, 0, 0, 10, 10, 0);
        HostMsg m;
        while (hostGetMessage(&m)) hostDispatchMessage(&m);
        exit(9);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(dir + "/screen.txt"), "line one\nline two");
}

TEST(HostScriptDeathTest, ScriptThatRunsOutWhileTheProgramWaitsEndsWithThree) {
  TempDir tmp;
  const std::string& dir = tmp.path;
  std::string script = dir + "/keys.txt";
  std::ofstream(script) << "{F1}\n";
  EXPECT_EXIT(
      {
        setenv("KORVE_INPUT", script.c_str(), 1);
        unsetenv("KORVE_SCREEN");
        hostInitBackend(HOST_BACKEND_HEADLESS);
        hostRegisterClass("q", 0, nullptr, 0);
        hostCreateWindow("q", "", HOST_WS_VISIBLE, 0, 0, 10, 10, 0);
        // The program's own pump: 10 ms waits, then a blocking take.
        for (;;) {
          hostWaitMessage(10, HOST_WAKE_ALL);
          HostMsg m;
          if (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
        }
      },
      testing::ExitedWithCode(3), "script ran out");
}
