// Serial ports on termios. Ports are kept in a small table; the handle is the
// table index + 1. Opening takes the device for this program alone, so two
// copies never talk over one line; closing gives it back.
#include "host/serial.h"

#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kMaxPorts = 4;
int portFd[kMaxPorts] = {-1, -1, -1, -1};

int realTcsetattr(int fd, int action, const termios* t) { return tcsetattr(fd, action, t); }

int fdOf(int h) {
  if (h < 1 || h > kMaxPorts) return -1;
  return portFd[h - 1];
}

// Speeds the line settings may name, with their termios codes.
struct SpeedCode {
  uint32_t baud;
  speed_t code;
};
const SpeedCode kSpeeds[] = {
    {110, B110},   {300, B300},   {600, B600},     {1200, B1200},   {2400, B2400},
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
};

}  // namespace

int (*hostSerialTcsetattr)(int fd, int action, const termios* t) = realTcsetattr;

namespace {
int realModemLines(int fd, int* lines) { return ioctl(fd, TIOCMGET, lines); }
int realDtr(int fd, int on) {
  int dtr = TIOCM_DTR;
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &dtr);
}
}  // namespace

int (*hostSerialModemLines)(int fd, int* lines) = realModemLines;
int (*hostSerialDtr)(int fd, int on) = realDtr;

void hostSerialSeamReset() {
  hostSerialTcsetattr = realTcsetattr;
  hostSerialModemLines = realModemLines;
  hostSerialDtr = realDtr;
}

size_t hostSerialPath(int n, char* out, size_t cap) {
  if (n < 0 || !out || cap == 0) return 0;
  char name[16];
  snprintf(name, sizeof name, "COM%d", n + 1);
  char path[512];
  int len;
  if (hostRegGetString("Serial", name, path, sizeof path) && path[0])
    len = snprintf(out, cap, "%s", path);
  else
    len = snprintf(out, cap, "/dev/ttyS%d", n);
  if (len < 0 || static_cast<size_t>(len) >= cap) {
    out[0] = 0;
    return 0;
  }
  return static_cast<size_t>(len);
}

int hostSerialOpen(const char* path) {
  if (!path || !path[0]) return 0;
  int slot = -1;
  for (int i = 0; i < kMaxPorts; i++)
    if (portFd[i] < 0) {
      slot = i;
      break;
    }
  if (slot < 0) return 0;
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  termios t;
  // Not a terminal device, held by another program, or already held by us.
  if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0 ||
      tcgetattr(fd, &t) != 0) {
    close(fd);
    return 0;
  }
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (hostSerialTcsetattr(fd, TCSANOW, &t) != 0) {
    ioctl(fd, TIOCNXCL);
    close(fd);
    return 0;
  }
  portFd[slot] = fd;
  return slot + 1;
}

void hostSerialClose(int h) {
  int fd = fdOf(h);
  if (fd < 0) return;
  ioctl(fd, TIOCNXCL);
  close(fd);  // the lock goes with the descriptor
  portFd[h - 1] = -1;
}

int hostSerialSetLine(int h, const HostSerialLine* line) {
  int fd = fdOf(h);
  if (fd < 0 || !line) return 0;
  speed_t speed = 0;
  bool known = false;
  for (const SpeedCode& s : kSpeeds)
    if (s.baud == line->baud) {
      speed = s.code;
      known = true;
    }
  if (!known) return 0;
  termios t;
  if (tcgetattr(fd, &t) != 0) return 0;
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CLOCAL);
  t.c_cflag |= CREAD;
  static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
  int bits = line->dataBits < 5 ? 5 : line->dataBits > 8 ? 8 : line->dataBits;
  t.c_cflag |= kSize[bits - 5];
  switch (line->parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;            // odd
    case 2: t.c_cflag |= PARENB; break;                     // even
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;   // mark: the bit always 1
    case 4: t.c_cflag |= PARENB | CMSPAR; break;            // space: the bit always 0
    default: break;
  }
  // termios has no one and a half: the line sends it for two with 5 bits.
  if (line->stopBits == 2 || line->stopBits == 1) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line->flow == 1) t.c_iflag |= IXON | IXOFF;
  if (line->flow == 2) t.c_cflag |= CRTSCTS;
  if (line->direct) t.c_cflag |= CLOCAL;
  return hostSerialTcsetattr(fd, TCSANOW, &t) == 0 ? 1 : 0;
}

int hostSerialRead(int h, uint8_t* buf, size_t n) {
  int fd = fdOf(h);
  if (fd < 0 || !buf) return -1;
  if (n == 0) return 0;
  ssize_t got = read(fd, buf, n);
  if (got > 0) return static_cast<int>(got);
  if (got == 0) {
    // Nothing there yet, or a line that was hung up (a raw line reads nothing
    // in both cases; only the hang-up shows in poll).
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) ? HOST_SERIAL_HUNGUP : 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  // A pseudo-terminal whose other side closed, a device unplugged.
  if (errno == EIO || errno == ENXIO || errno == ENODEV) return HOST_SERIAL_HUNGUP;
  return -1;
}

int hostSerialWrite(int h, const uint8_t* buf, size_t n) {
  int fd = fdOf(h);
  if (fd < 0 || !buf) return -1;
  if (n == 0) return 0;
  ssize_t put = write(fd, buf, n);
  if (put >= 0) return static_cast<int>(put);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  if (errno == EIO || errno == ENXIO || errno == ENODEV) return HOST_SERIAL_HUNGUP;
  return -1;
}

int hostSerialModemStatus(int h, uint32_t* bits) {
  int fd = fdOf(h);
  if (fd < 0 || !bits) return 0;
  int lines = 0;
  if (hostSerialModemLines(fd, &lines) != 0) return 0;
  *bits = (lines & TIOCM_CD) ? uint32_t{HOST_SERIAL_CD} : 0u;
  return 1;
}

int hostSerialSetDtr(int h, int on) {
  int fd = fdOf(h);
  if (fd < 0) return 0;
  return hostSerialDtr(fd, on) == 0 ? 1 : 0;
}

int hostSerialSetBreak(int h, int on) {
  int fd = fdOf(h);
  if (fd < 0) return 0;
  return ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 1 : 0;
}

int hostSerialPurge(int h, int rx, int tx) {
  int fd = fdOf(h);
  if (fd < 0) return 0;
  if (rx && tx) return tcflush(fd, TCIOFLUSH) == 0 ? 1 : 0;
  if (rx) return tcflush(fd, TCIFLUSH) == 0 ? 1 : 0;
  if (tx) return tcflush(fd, TCOFLUSH) == 0 ? 1 : 0;
  return 1;
}

int hostSerialFd(int h) { return fdOf(h); }
