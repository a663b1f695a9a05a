// The window backend on a real X server: starts Xvfb on a free display,
// opens a window through the host layer, fills it with a colour and finds
// that colour in a screenshot of the display (xwd, read here). Skipped when
// Xvfb or xwd is not installed. The window part runs in a child process, so
// the X libraries' own allocations never reach this process's leak check.
#include <string>
#include <vector>

#include "../common/xvfb.h"
#include "host/host.h"
#include <gtest/gtest.h>

namespace {

// The child: opens the window, paints it and waits for the picture to be shown.
[[noreturn]] void childShowWindow(int display) {
  setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  setenv("KORVE_DISPLAY", "window", 1);
  unsetenv("WAYLAND_DISPLAY");
  if (hostInit() != HOST_BACKEND_WINDOW) _exit(20);
  hostRegisterClass("x", 0, nullptr, 0);
  HostWnd w = hostCreateWindow("x", "Korvelune", HOST_WS_VISIBLE, 0, 0, 200, 120, 0);
  HostDc* dc = hostGetDc(w);
  HostBrush* b = hostCreateBrush(0x12AB34);
  HostRect r{0, 0, 200, 120};
  hostFillRect(dc, &r, b);
  xvfbShowAndShoot(display);
}

}  // namespace

TEST(HostWindowX11, ShowsTheFramebufferInARealWindow) {
  if (!xvfbOnPath("Xvfb") || !xvfbOnPath("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
  std::vector<uint8_t> dump = xvfbShootChild(childShowWindow);
  long found = xwdCountColour(dump, 0x12AB34);
  ASSERT_GE(found, 0) << "unexpected xwd form, " << dump.size() << " bytes";
  EXPECT_GE(found, 200L * 120L * 9 / 10);   // the whole client area, give or take a frame
}
