// The window backend on a real X server: starts Xvfb on a free display,
// opens a window through the host layer, fills it with a colour and finds
// that colour in a screenshot of the display (xwd, read here). Skipped when
// Xvfb or xwd is not installed. The window part runs in a child process, so
// the X libraries' own allocations never reach this process's leak check.
#include <chrono>
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "host/host.h"
#include "host/menu.h"
#include <gtest/gtest.h>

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

}  // namespace

TEST(HostWindowX11, ACommandBarKeepsItsWindowsSizeThroughAResize) {
  if (!xvfbOnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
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
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
  std::vector<uint8_t> dump = xvfbShootChild(childShowWindow);
  long found = xwdCountColour(dump, 0x12AB34);
  ASSERT_GE(found, 0) << "unexpected xwd form, " << dump.size() << " bytes";
  EXPECT_GE(found, 200L * 120L * 9 / 10);   // the whole client area, give or take a frame
}

// The real program in a window: SIGTERM ends it in order, and never hangs.
TEST(HostWindowX11, TheProgramEndsInOrderOnSIGTERM) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwininfo")) GTEST_SKIP() << "Xvfb or xwininfo is not installed";
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  std::string display = ":" + std::to_string(x.display);
  char home[] = "/tmp/korve-x11-XXXXXX";
  ASSERT_NE(mkdtemp(home), nullptr);
  pid_t prog = fork();
  ASSERT_GE(prog, 0);
  if (prog == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("KORVE_DISPLAY", "window", 1);
    setenv("HOME", home, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // its end is timed, not its leak check
    unsetenv("WAYLAND_DISPLAY");
    std::string exe = std::string(KORVE_BUILD_ROOT) + "/bin/korvelune";
    execl(exe.c_str(), exe.c_str(), (char*)nullptr);
    _exit(127);
  }
  // The frame window appears once start-up is done.
  bool shown = false;
  std::string list = "xwininfo -root -tree -display " + display + " 2>/dev/null | grep -q Korvelune";
  for (int i = 0; i < 600 && !shown; ++i) {
    shown = system(list.c_str()) == 0;
    if (!shown) usleep(50000);
  }
  EXPECT_TRUE(shown);
  usleep(500000);  // the main menu is drawn after the frame appears
  ASSERT_EQ(kill(prog, SIGTERM), 0);
  // A loaded machine delays the end; a hang would never end: the bound is loose.
  int st = 0;
  const auto sent = std::chrono::steady_clock::now();
  bool ended = false;
  while (!(ended = waitpid(prog, &st, WNOHANG) != 0) && std::chrono::steady_clock::now() - sent < std::chrono::seconds(15))
    usleep(10000);
  if (!ended) {
    kill(prog, SIGKILL);
    waitpid(prog, &st, 0);
  }
  std::string cleanup = std::string("rm -rf ") + home;
  EXPECT_EQ(system(cleanup.c_str()), 0);
  EXPECT_TRUE(ended);
  int status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status;
}
