// The window backend on a real X server: starts Xvfb on a free display,
// opens a window through the host layer, fills it with a colour and finds
// that colour in a screenshot of the display (xwd, read here). Skipped when
// Xvfb or xwd is not installed. The window part runs in a child process, so
// the X libraries' own allocations never reach this process's leak check.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/menu.h"
#include <gtest/gtest.h>

namespace {

bool onPath(const char* prog) {
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string file = p.substr(start, end - start) + "/" + prog;
    if (access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct Xvfb {
  pid_t pid = -1;
  int display = -1;
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  bool start() {
    for (int n = 90; n < 140; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
      pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string d = ":" + std::to_string(n);
        execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
      }
      for (int i = 0; i < 100; ++i) {
        if (access(sock.c_str(), F_OK) == 0) {
          display = n;
          return true;
        }
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
          pid = -1;
          break;  // taken meanwhile: try the next number
        }
        usleep(50000);
      }
      if (pid > 0) return false;
    }
    return false;
  }
};

uint32_t be32(const std::vector<uint8_t>& b, size_t off) {
  return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
}

int shiftOf(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Counts the pixels of an xwd dump (24-bit colour in 3 or 4 bytes a pixel)
// that have the colour; -1 when the dump has another form.
long countInXwd(const std::vector<uint8_t>& b, uint32_t rgb) {
  if (b.size() < 100) return -1;
  uint32_t headerSize = be32(b, 0), width = be32(b, 16), height = be32(b, 20), byteOrder = be32(b, 28);
  uint32_t bpp = be32(b, 44), bpl = be32(b, 48), rmask = be32(b, 56), gmask = be32(b, 60), bmask = be32(b, 64);
  uint32_t ncolors = be32(b, 76);
  if ((bpp != 24 && bpp != 32) || width == 0) return -1;
  uint32_t step = bpp / 8;
  size_t off = headerSize + size_t(ncolors) * 12;
  if (b.size() < off + size_t(bpl) * height) return -1;
  long n = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[off + size_t(y) * bpl + x * step];
      uint32_t v = 0;
      for (uint32_t i = 0; i < step; ++i)   // byte order 0: least significant first
        v |= uint32_t(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
      uint32_t r = (v & rmask) >> shiftOf(rmask), g = (v & gmask) >> shiftOf(gmask), bl = (v & bmask) >> shiftOf(bmask);
      if (((r << 16) | (g << 8) | bl) == rgb) ++n;
    }
  return n;
}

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
  // A program's pump: what it waits for is shown on the way.
  for (int i = 0; i < 20; ++i) {
    hostWaitMessage(50, HOST_WAKE_ALL);
    HostMsg m;
    while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
  }
  // Screenshot while the window is up.
  std::string cmd = "xwd -root -silent -display :" + std::to_string(display) + " > /tmp/korve_x11_" +
                    std::to_string(getpid()) + ".xwd";
  int rc = system(cmd.c_str());
  _exit(rc == 0 ? 0 : 21);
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
  if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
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
  if (!onPath("Xvfb") || !onPath("xwd")) GTEST_SKIP() << "Xvfb or xwd is not installed";
  Xvfb x;
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) childShowWindow(x.display);
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  ASSERT_EQ(WEXITSTATUS(st), 0);
  std::string file = "/tmp/korve_x11_" + std::to_string(child) + ".xwd";
  std::vector<uint8_t> dump;
  if (FILE* f = fopen(file.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) dump.insert(dump.end(), buf, buf + n);
    fclose(f);
  }
  if (getenv("KORVE_KEEP_XWD") == nullptr) unlink(file.c_str());
  long found = countInXwd(dump, 0x12AB34);
  ASSERT_GE(found, 0) << "unexpected xwd form, " << dump.size() << " bytes";
  EXPECT_GE(found, 200L * 120L * 9 / 10);   // the whole client area, give or take a frame
}
