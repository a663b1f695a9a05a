// A private X server for the tests of the window backend: starts Xvfb on a
// free display number, takes screenshots of the whole screen with xwd, and
// counts the pixels of one colour in such a dump. Header only; the window part
// of a test runs in a child process, so the X libraries' own allocations never
// reach the test process's leak check.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

inline bool xvfbOnPath(const char* prog) {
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

// A display's lock file whose server is gone (its process number names no
// process).
// The server process a display's lock file names; 0 when there is none.
inline long xvfbLockOwner(const std::string& lock) {
  FILE* f = fopen(lock.c_str(), "r");
  if (!f) return 0;
  long pid = 0;
  if (fscanf(f, "%ld", &pid) != 1) pid = 0;
  fclose(f);
  return pid;
}

inline bool xvfbStaleLock(const std::string& lock) {
  const long pid = xvfbLockOwner(lock);
  return pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Whether the server on the socket serves a client: it answers the opening
// of a connection with success. Its socket and lock appear while it is still
// setting up (keyboard maps and all), and a client that comes then may be
// turned away, on a loaded machine for seconds.
inline bool xvfbServes(const std::string& sock) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", sock.c_str());
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    // Byte order 'l', protocol 11.0, no authorisation.
    const unsigned char hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    pollfd p{fd, POLLIN, 0};
    unsigned char reply = 0;
    ok = write(fd, hello, sizeof hello) == static_cast<ssize_t>(sizeof hello) && poll(&p, 1, 5000) > 0 &&
         read(fd, &reply, 1) == 1 && reply == 1;
  }
  close(fd);
  return ok;
}

struct Xvfb {
  pid_t pid = -1;
  int display = -1;
  // The screen's size and depth as Xvfb's -screen takes them; a test that
  // needs a larger desktop sets it before start().
  std::string screen = "640x480x24";
  // The density the server states (Xvfb's -dpi); empty: Xvfb's own.
  std::string dpi;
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
      if (xvfbStaleLock(lock)) {
        // A server killed without its clean-up left its lock and socket:
        // the number is free again.
        unlink(lock.c_str());
        unlink(sock.c_str());
      }
      if (access(lock.c_str(), F_OK) == 0 || access(sock.c_str(), F_OK) == 0) continue;
      pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string d = ":" + std::to_string(n);
        // -noreset: by default the server starts afresh each time its last
        // client leaves, and a client that connects while it does so is
        // turned away. A test's screenshots and window searches come and go
        // while the program is opening its display, and that program, turned
        // away, now and then found no display.
        if (dpi.empty())
          execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                 (char*)nullptr);
        else
          execlp("Xvfb", "Xvfb", d.c_str(), "-screen", "0", screen.c_str(), "-dpi", dpi.c_str(), "-nolisten", "tcp",
                 "-noreset", (char*)nullptr);
        _exit(127);
      }
      for (int i = 0; i < 1200; ++i) {  // a loaded machine is slow to start a server: 60 s at most
        // The display is ours once our server holds its lock: another test
        // may have started a server on the same number a moment before, and
        // its socket is no sign that ours is up.
        if (access(sock.c_str(), F_OK) == 0 && xvfbLockOwner(lock) == pid && xvfbServes(sock)) {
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

// The dump file of a screenshot taken by process `owner`.
inline std::string xvfbShotPath(pid_t owner) { return "/tmp/korve_x11_" + std::to_string(owner) + ".xwd"; }

// Takes a screenshot of the display into the owner's dump file.
inline bool xvfbScreenshot(int display, pid_t owner) {
  std::string cmd = "xwd -root -silent -display :" + std::to_string(display) + " > " + xvfbShotPath(owner);
  return system(cmd.c_str()) == 0;
}

// Reads the owner's dump file and removes it (KORVE_KEEP_XWD keeps it).
inline std::vector<uint8_t> xvfbReadShot(pid_t owner) {
  std::string file = xvfbShotPath(owner);
  std::vector<uint8_t> dump;
  if (FILE* f = fopen(file.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) dump.insert(dump.end(), buf, buf + n);
    fclose(f);
  }
  if (getenv("KORVE_KEEP_XWD") == nullptr) unlink(file.c_str());
  return dump;
}

inline uint32_t xwdBe32(const std::vector<uint8_t>& b, size_t off) {
  return (uint32_t(b[off]) << 24) | (uint32_t(b[off + 1]) << 16) | (uint32_t(b[off + 2]) << 8) | b[off + 3];
}

inline int xwdShiftOf(uint32_t mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Counts the pixels of an xwd dump (24-bit colour in 3 or 4 bytes a pixel)
// that have the colour; -1 when the dump has another form.
inline long xwdCountColour(const std::vector<uint8_t>& b, uint32_t rgb) {
  if (b.size() < 100) return -1;
  uint32_t headerSize = xwdBe32(b, 0), width = xwdBe32(b, 16), height = xwdBe32(b, 20), byteOrder = xwdBe32(b, 28);
  uint32_t bpp = xwdBe32(b, 44), bpl = xwdBe32(b, 48), rmask = xwdBe32(b, 56), gmask = xwdBe32(b, 60),
           bmask = xwdBe32(b, 64);
  uint32_t ncolors = xwdBe32(b, 76);
  if ((bpp != 24 && bpp != 32) || width == 0) return -1;
  uint32_t step = bpp / 8;
  size_t off = headerSize + size_t(ncolors) * 12;
  if (b.size() < off + size_t(bpl) * height) return -1;
  long n = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[off + size_t(y) * bpl + x * step];
      uint32_t v = 0;
      for (uint32_t i = 0; i < step; ++i)  // byte order 0: least significant first
        v |= uint32_t(p[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
      uint32_t r = (v & rmask) >> xwdShiftOf(rmask), g = (v & gmask) >> xwdShiftOf(gmask),
               bl = (v & bmask) >> xwdShiftOf(bmask);
      if (((r << 16) | (g << 8) | bl) == rgb) ++n;
    }
  return n;
}

// A screenshot decoded: width x height pixels, 0xRRGGBB, row by row.
struct XwdPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]
                                                       : 0;
  }
  bool operator==(const XwdPicture& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

// Decodes an xwd dump of 24-bit colour (3 or 4 bytes a pixel); an empty
// picture for any other form.
inline XwdPicture xwdDecode(const std::vector<uint8_t>& b) {
  XwdPicture p;
  if (b.size() < 100) return p;
  uint32_t headerSize = xwdBe32(b, 0), width = xwdBe32(b, 16), height = xwdBe32(b, 20), byteOrder = xwdBe32(b, 28);
  uint32_t bpp = xwdBe32(b, 44), bpl = xwdBe32(b, 48), rmask = xwdBe32(b, 56), gmask = xwdBe32(b, 60),
           bmask = xwdBe32(b, 64), ncolors = xwdBe32(b, 76);
  if ((bpp != 24 && bpp != 32) || width == 0 || width > 8192 || height > 8192) return p;
  uint32_t step = bpp / 8;
  size_t off = headerSize + size_t(ncolors) * 12;
  if (b.size() < off + size_t(bpl) * height || bpl < width * step) return p;
  p.width = static_cast<int>(width);
  p.height = static_cast<int>(height);
  p.rgb.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* q = &b[off + size_t(y) * bpl + x * step];
      uint32_t v = 0;
      for (uint32_t i = 0; i < step; ++i) v |= uint32_t(q[byteOrder == 0 ? i : step - 1 - i]) << (8 * i);
      p.rgb[size_t(y) * width + x] = (((v & rmask) >> xwdShiftOf(rmask)) << 16) | (((v & gmask) >> xwdShiftOf(gmask)) << 8) |
                                     ((v & bmask) >> xwdShiftOf(bmask));
    }
  return p;
}

// The pixels of the picture that have the colour.
inline long xwdCount(const XwdPicture& p, uint32_t rgb) {
  long n = 0;
  for (uint32_t v : p.rgb) n += v == rgb;
  return n;
}

// The character cells of a window on the screen: the window's place and
// each cell's size in pixels. Rows and columns count from 1.
struct XwdGrid {
  int x = 0, y = 0, cellW = 0, cellH = 0;
};

// A cell is blank when all its pixels have one colour: no letter, frame or
// caret is in it.
inline bool xwdCellBlank(const XwdPicture& p, const XwdGrid& g, int row, int col) {
  const int x0 = g.x + (col - 1) * g.cellW, y0 = g.y + (row - 1) * g.cellH;
  const uint32_t first = p.at(x0, y0);
  for (int y = y0; y < y0 + g.cellH; ++y)
    for (int x = x0; x < x0 + g.cellW; ++x)
      if (p.at(x, y) != first) return false;
  return true;
}

// Whether a cell's pixels differ between two pictures.
inline bool xwdCellChanged(const XwdPicture& a, const XwdPicture& b, const XwdGrid& g, int row, int col) {
  for (int y = g.y + (row - 1) * g.cellH; y < g.y + row * g.cellH; ++y)
    for (int x = g.x + (col - 1) * g.cellW; x < g.x + col * g.cellW; ++x)
      if (a.at(x, y) != b.at(x, y)) return true;
  return false;
}

// The whole screen of the display as it stands (empty when xwd failed).
inline XwdPicture xvfbPicture(int display) {
  std::vector<uint8_t> dump;
  const std::string cmd = "xwd -root -silent -display :" + std::to_string(display) + " 2>/dev/null";
  if (FILE* f = popen(cmd.c_str(), "r")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) dump.insert(dump.end(), buf, buf + n);
    pclose(f);
  }
  return xwdDecode(dump);
}

// Waiting in a window for the state the next step needs. A key typed with
// xdotool is taken when the program gets to it, which on a busy machine may
// be long after xdotool returns, and a picture that merely changed may show
// the key half done (or an earlier key). So a wait names a marker that only
// the new state draws: a colour that comes or goes with a screen, ink in the
// cell where the caret stands after the last typed letter.
//
// xvfbWaitPicture: waits until shows(picture) holds (at most limitMs), with
// no key before: for the program's start. *seen gets the picture.
inline bool xvfbWaitPicture(int display, const std::function<bool(const XwdPicture&)>& shows, int limitMs = 30000,
                            XwdPicture* seen = nullptr, const XwdPicture* before = nullptr) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    XwdPicture now = xvfbPicture(display);
    if (now.width > 0 && (!before || !(now == *before)) && shows(now)) {
      if (seen) *seen = std::move(now);
      return true;
    }
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    if ((t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1000000 >= limitMs) return false;
    usleep(20000);
  }
}

// xvfbPress: takes the picture, runs `xdotool <xdoArgs>` on the display
// ("key Escape", "type --delay 30 w"), and waits until the picture differs
// from the one before the keys and shows(picture) holds. As in a terminal,
// Escape and a letter typed close together may read as Alt and the letter:
// press the Escape alone, wait for its effect, then the letter.
inline bool xvfbPress(int display, const std::string& xdoArgs, const std::function<bool(const XwdPicture&)>& shows,
                      int limitMs = 30000, XwdPicture* seen = nullptr) {
  const XwdPicture before = xvfbPicture(display);
  const std::string cmd = "DISPLAY=:" + std::to_string(display) + " xdotool " + xdoArgs + " >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) return false;
  return xvfbWaitPicture(display, shows, limitMs, seen, &before);
}

// The end of a window child: pumps the host's messages as a program waiting
// for keys does (what it drew is shown on the way) until the X screen shows
// the window's framebuffer at its top left corner (there is no window
// manager to place it elsewhere), 30 s at most, takes the screenshot and
// ends the child: 0 when the shot was taken, 22 when the picture never came.
[[noreturn]] inline void xvfbShowAndShoot(int display) {
  for (int i = 0; i < 600; ++i) {
    hostWaitMessage(50, HOST_WAKE_ALL);
    HostMsg m;
    while (hostPeekMessage(&m, 1)) hostDispatchMessage(&m);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (!hostFramebuffer(&px, &w, &h) || !px) continue;
    const XwdPicture p = xvfbPicture(display);
    bool shown = p.width >= w && p.height >= h;
    for (int y = 0; shown && y < h; ++y) {
      const uint32_t* row = px + static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; shown && x < w; ++x) shown = p.at(x, y) == (row[x] & 0xFFFFFF);
    }
    if (shown) _exit(xvfbScreenshot(display, getpid()) ? 0 : 21);
  }
  _exit(22);
}

// Runs child(display) in a forked process on a fresh Xvfb; the child draws,
// lets its window show (xvfbPumpHost) and exits with xvfbScreenshot's result.
// Answers the screenshot, or an empty dump after a failure it reports.
inline std::vector<uint8_t> xvfbShootChild(void (*child)(int display)) {
  Xvfb x;
  if (!x.start()) {
    ADD_FAILURE() << "Xvfb did not start";
    return {};
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (pid == 0) {
    child(x.display);
    _exit(30);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  std::vector<uint8_t> dump = xvfbReadShot(pid);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    ADD_FAILURE() << "the window child ended with status " << st;
    return {};
  }
  return dump;
}
