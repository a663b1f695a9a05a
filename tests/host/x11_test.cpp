// The window backend on a real X server: starts Xvfb on a free display,
// opens a window through the host layer, fills it with a colour and finds
// that colour in a screenshot of the display (xwd, read here). Skipped when
// Xvfb or xwd is not installed. The window part runs in a child process, so
// the X libraries' own allocations never reach this process's leak check.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../common/shell_out.h"
#include "../common/xvfb.h"
#include "host/host.h"
#include "host/menu.h"
#include <gtest/gtest.h>
#include "tests/common/need_tool.h"

namespace {

// The child: opens the window, paints it and waits for the picture to be shown.
// In the child: the window backend on the display and a 200 x 120 window.
HostWnd childWindow(int display) {
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  setenv("KORVE_DISPLAY", "window", 1);
  unsetenv("WAYLAND_DISPLAY");
  if (hostInit() != HOST_BACKEND_WINDOW) _exit(20);
  hostRegisterClass("x", 0, nullptr, 0);
  return hostCreateWindow("x", "Korvelune", HOST_WS_VISIBLE, 0, 0, 200, 120, 0);
}

[[noreturn]] void childShowWindow(int display) {
  HostWnd w = childWindow(display);
  HostDc* dc = hostGetDc(w);
  HostBrush* b = hostCreateBrush(0x12AB34);
  HostRect r{0, 0, 200, 120};
  hostFillRect(dc, &r, b);
  xvfbShowAndShoot(display);
}

// The child: a window with a command bar above it is resized; the real
// window's own size change must not be taken for a new size of the window
// below the bar (which made the framebuffer grow by the bar on every round).
[[noreturn]] void childResizeWithBar(int display) {
  HostWnd w = childWindow(display);
  HostMenu* menu = hostMenuCreate();
  hostMenuAppendItem(menu, 1, "One", 0);
  if (!hostCmdBarCreate(w, menu)) _exit(22);
  hostMoveWindow(w, 0, 0, 200, 100, 1);
  for (int i = 0; i < 20; ++i) {
    hostWaitMessage(50, HOST_WAKE_ALL);
    HostMsg m;
    while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
  }
  int width = 0, height = 0;
  hostFramebuffer(nullptr, &width, &height);
  HostRect r{};
  hostClientRect(w, &r);
  _exit(height == 100 + hostCmdBarHeight() && r.bottom == 100 ? 0 : 23);
}

// Pumps the host's messages until the X screen satisfies `shows` (200 rounds
// of a 50 ms wait and a screenshot at most); a left button press met on the
// way is kept in *press.
bool x11PumpUntil(int display, const std::function<bool(const XwdPicture&)>& shows, HostPoint* press = nullptr) {
  for (int i = 0; i < 200; ++i) {
    hostWaitMessage(50, HOST_WAKE_ALL);
    HostMsg m;
    while (hostPeekMessage(&m, 1)) {
      if (press && m.msg == HOST_MSG_LBUTTONDOWN) *press = m.pt;
      hostDispatchMessage(&m);
    }
    if (shows(xvfbPicture(display))) return true;
  }
  return false;
}

// The child: a 200 x 120 picture of one colour with a 10 x 10 mark of
// another in its last corner (the colour the band around a scaled picture
// takes), at the scale KORVE_SCALE asks for, then the window made 500 x 300
// from outside: the picture at scale 2 (the largest that fits), centred, the
// band around it; a click is taken back to the picture's own pixels.
// Exit codes: 0 all held, 24 the first scale, 25 the resized picture, 26 the
// click.
[[noreturn]] void childScaledWindow(int display, int scale) {
  setenv("KORVE_SCALE", std::to_string(scale).c_str(), 1);
  HostWnd w = childWindow(display);
  HostDc* dc = hostGetDc(w);
  HostRect all{0, 0, 200, 120}, mark{190, 110, 200, 120};
  hostFillRect(dc, &all, hostCreateBrush(0x12AB34));
  hostFillRect(dc, &mark, hostCreateBrush(0xC01020));
  const uint32_t fill = 0x12AB34, band = 0xC01020;
  // At the asked scale: the picture fills scale times its size.
  if (!x11PumpUntil(display, [&](const XwdPicture& p) {
        return p.width >= 200 * scale + 1 && p.at(0, 0) == fill && p.at(189 * scale, 109 * scale) == fill &&
               p.at(200 * scale - 1, 120 * scale - 1) == band && p.at(200 * scale, 0) != fill;
      }))
    _exit(24);
  if (std::system("xdotool search --name Korvelune windowsize %@ 500 300 >/dev/null 2>&1") != 0) _exit(27);
  // 500 x 300: scale 2, the 400 x 240 picture at (50, 30).
  if (!x11PumpUntil(display, [&](const XwdPicture& p) {
        return p.at(50, 30) == fill && p.at(449 - 20, 269 - 20) == fill && p.at(449, 269) == band &&
               p.at(49, 29) == band && p.at(450, 150) == band && p.at(250, 29) == band && p.at(250, 270) == band;
      }))
    _exit(25);
  HostPoint press{-1, -1};
  if (std::system("xdotool mousemove 71 51 click 1 >/dev/null 2>&1") != 0) _exit(27);
  x11PumpUntil(display, [&](const XwdPicture&) { return press.x >= 0; }, &press);
  _exit(press.x == 10 && press.y == 10 ? 0 : 26);
}

// Runs a child on a fresh display and answers its exit code (-1: it never
// ended, or did not start).
int x11RunChild(const std::function<void(int)>& child) {
  Xvfb x;
  if (!x.start()) return -1;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("DISPLAY", (":" + std::to_string(x.display)).c_str(), 1);
    child(x.display);
    _exit(30);
  }
  int st = 0;
  pid_t done = 0;
  for (int i = 0; i < 1200 && done == 0; ++i) {
    done = waitpid(pid, &st, WNOHANG);
    if (done == 0) usleep(50000);
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

// The picture at a whole scale: the one asked for when the window opens, the
// largest that fits when the user makes the window larger, centred on the
// band's colour, with the pointer following.
TEST(HostWindowX11, ThePictureIsShownAtTheWholeScaleThatFitsAndClicksFollowIt) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwd")) KORVE_MISSING("Xvfb or xwd is not installed (packages xvfb, x11-apps)");
  KORVE_NEED(xvfbOnPath("xdotool"), "xdotool (package xdotool)");
  EXPECT_EQ(x11RunChild([](int display) { childScaledWindow(display, 1); }), 0);
  EXPECT_EQ(x11RunChild([](int display) { childScaledWindow(display, 2); }), 0);
}

TEST(HostWindowX11, ACommandBarKeepsItsWindowsSizeThroughAResize) {
  if (!xvfbOnPath("Xvfb")) KORVE_MISSING("Xvfb is not installed (package xvfb)");
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) childResizeWithBar(x.display);
  // A window that keeps growing never settles: give it 30 seconds.
  int st = 0;
  pid_t done = 0;
  for (int i = 0; i < 600 && done == 0; ++i) {
    done = waitpid(child, &st, WNOHANG);
    if (done == 0) usleep(50000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &st, 0);
    FAIL() << "the window did not settle after the resize";
  }
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(HostWindowX11, ShowsTheFramebufferInARealWindow) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwd")) KORVE_MISSING("Xvfb or xwd is not installed (packages xvfb, x11-apps)");
  std::vector<uint8_t> dump = xvfbShootChild(childShowWindow);
  long found = xwdCountColour(dump, 0x12AB34);
  ASSERT_GE(found, 0) << "unexpected xwd form, " << dump.size() << " bytes";
  EXPECT_GE(found, 200L * 120L * 9 / 10);   // the whole client area, give or take a frame
}

static std::string x11Slurp(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
    fclose(f);
  }
  return out;
}

// The program's character cells on the screen: its window's place, and the
// window split into 80 x 25 cells.
static XwdGrid x11Cells(const std::string& display, const std::string& wid) {
  std::string info = shellOut("DISPLAY=" + display + " xwininfo -id " + wid + " 2>/dev/null");
  auto field = [&](const std::string& name) {
    size_t at = info.find(name);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + name.size());
  };
  XwdGrid g;
  g.x = field("Absolute upper-left X:");
  g.y = field("Absolute upper-left Y:");
  g.cellW = field("Width:") / 80;
  g.cellH = field("Height:") / 25;
  return g;
}

// The real program in a window with no key script: the word processor with
// typed text (real X key events), then SIGTERM or SIGHUP. It ends in order
// (status 0, never the watchdog's 128 + signal), the untitled document's
// recovery copy named on stderr holds the typed text, and the program's
// temporary folder is gone.
TEST(HostWindowX11, ASignalEndsTheProgramInOrderAndKeepsTheTypedText) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwininfo") || !xvfbOnPath("xdotool") || !xvfbOnPath("xwd"))
    KORVE_MISSING("Xvfb, xwininfo, xwd or xdotool is not installed (packages xvfb, x11-apps, x11-utils, xdotool)");
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(testing::Message() << "signal " << sig);
    Xvfb x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    std::string display = ":" + std::to_string(x.display);
    char home[] = "/tmp/korve-x11-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    std::string run = std::string(home) + "/run", err = std::string(home) + "/err.txt";
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    pid_t prog = fork();
    ASSERT_GE(prog, 0);
    // A failed step leaves no program behind.
    struct Reaper {
      pid_t pid;
      bool reaped = false;
      ~Reaper() {
        if (reaped || pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    } reaper{prog};
    if (prog == 0) {
      int null = open("/dev/null", O_RDWR);
      int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(errFd, 2);
      if (chdir(home) != 0) _exit(126);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("KORVE_DISPLAY", "window", 1);
      setenv("HOME", home, 1);
      setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // its end is timed, not its leak check
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("KORVE_INPUT");
      std::string exe = std::string(KORVE_BUILD_ROOT) + "/bin/korvelune";
      execl(exe.c_str(), exe.c_str(), (char*)nullptr);
      _exit(127);
    }
    // The frame window appears once start-up is done; keys go to it. Only a
    // shown window counts: one that is not shown yet may still be replaced.
    std::string wid;
    for (int i = 0; i < 600 && wid.empty() && !reaper.reaped; ++i) {
      wid = shellOut("DISPLAY=" + display + " xdotool search --onlyvisible --name Korvelune 2>/dev/null | head -1");
      while (!wid.empty() && (wid.back() == '\n' || wid.back() == ' ')) wid.pop_back();
      if (wid.empty()) usleep(50000);
      reaper.reaped = waitpid(prog, nullptr, WNOHANG) == prog;
    }
    ASSERT_FALSE(wid.empty()) << (reaper.reaped ? "the program ended: " : "no window: ") << x11Slurp(err);
    std::string xdo = "DISPLAY=" + display + " xdotool ";
    // Keys reach the window only once it is mapped and holds the focus; a
    // focus asked for before the window is viewable is refused, and the
    // typed keys would go to the root window. The pointer is put on the
    // window too, for a server that gives the focus to the pointer's window.
    bool focused = false;
    for (int i = 0; i < 300 && !focused; ++i) {
      std::string map = shellOut("DISPLAY=" + display + " xwininfo -id " + wid + " 2>/dev/null");
      if (map.find("IsViewable") != std::string::npos) {
        shellOut(xdo + "mousemove --window " + wid + " 5 5 2>/dev/null");
        shellOut(xdo + "windowfocus --sync " + wid + " 2>/dev/null");
        std::string has = shellOut(xdo + "getwindowfocus 2>/dev/null");
        while (!has.empty() && (has.back() == '\n' || has.back() == ' ')) has.pop_back();
        focused = has == wid;
      }
      if (!focused) usleep(100000);
    }
    ASSERT_TRUE(focused) << "the window " << wid << " never took the focus";
    const XwdGrid cells = x11Cells(display, wid);
    ASSERT_GT(cells.cellW, 0);
    ASSERT_GT(cells.cellH, 0);
    // The main menu's grey title and description bars, a row each, come and
    // go with it; the word processor's white page comes with it.
    const long row = 80L * cells.cellW * cells.cellH;
    auto mainMenu = [&](const XwdPicture& p) { return xwdCount(p, 0x7F7F7F) >= row; };
    auto words = [&](const XwdPicture& p) { return xwdCount(p, 0x7F7F7F) < row / 2 && xwdCount(p, 0xFFFFFF) >= row; };
    ASSERT_TRUE(xvfbWaitPicture(x.display, mainMenu));
    ASSERT_TRUE(xvfbPress(x.display, "type w", words));
    // The first letter: the topmost, leftmost cell it changed is where the
    // text starts.
    XwdPicture empty = xvfbPicture(x.display), one;
    ASSERT_TRUE(xvfbPress(x.display, "type T", [](const XwdPicture&) { return true; }, 30000, &one));
    int textRow = 0, textCol = 0;
    for (int r = 2; r <= 22 && !textRow; ++r)
      for (int c = 2; c <= 79 && !textRow; ++c)
        if (xwdCellChanged(empty, one, cells, r, c)) textRow = r, textCol = c;
    ASSERT_GT(textRow, 0) << "the typed letter changed no cell";
    // The rest: every key is taken once the caret stands after the last
    // letter, 17 cells right of the first; that cell was blank before.
    const std::string typed = "Typed in a window";
    const int after = textCol + static_cast<int>(typed.size());
    ASSERT_TRUE(xwdCellBlank(one, cells, textRow, after));
    EXPECT_TRUE(xvfbPress(x.display, "type --delay 30 '" + typed.substr(1) + "'",
                          [&](const XwdPicture& p) { return !xwdCellBlank(p, cells, textRow, after); }));
    ASSERT_EQ(kill(prog, sig), 0);
    int st = 0;
    const auto sent = std::chrono::steady_clock::now();
    bool ended = false;
    // A loaded machine delays the end; a hang would never end: the bound is loose.
    while (!(ended = waitpid(prog, &st, WNOHANG) != 0) &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(15))
      usleep(10000);
    if (!ended) {
      kill(prog, SIGKILL);
      waitpid(prog, &st, 0);
    }
    reaper.reaped = true;
    EXPECT_TRUE(ended);
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    EXPECT_EQ(status, 0);
    std::string said = x11Slurp(err);
    const std::string mark = " are kept in ";
    size_t at = said.find(mark);
    ASSERT_NE(at, std::string::npos) << said;
    std::string copy = said.substr(at + mark.size(), said.find('\n', at) - at - mark.size());
    std::string kept = x11Slurp(copy);
    std::replace(kept.begin(), kept.end(), '\xE4', ' ');  // the document's blank code
    EXPECT_NE(kept.find("Typed in a window"), std::string::npos) << copy;
    EXPECT_NE(access((run + "/korvelune").c_str(), F_OK), 0);  // the temporary folder is gone
    unlink(copy.c_str());
    EXPECT_EQ(system((std::string("rm -rf ") + home).c_str()), 0);
  }
}
