// The pseudo-terminal line of the communications tests.
#include "pty_support.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "host/host.h"

PtyLine::PtyLine() {
  // Non-blocking, so a write to a full line returns at once and send can wait for room with poll.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
  slave = ptsname(master);
  char templ[] = "/tmp/korve-comm-XXXXXX";
  if (mkdtemp(templ)) configDir = templ;
  // Must come before the reload, which then picks up the scratch folder, and before COM1 is
  // stored, so the entry lands there.
  setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
  hostRegReload();
  hostRegSetString("Serial", "COM1", slave.c_str());
}

PtyLine::~PtyLine() {
  if (master >= 0) close(master);
  unsetenv("XDG_CONFIG_HOME");
  hostRegReload();
  if (!configDir.empty()) std::filesystem::remove_all(configDir);
}

void PtyLine::send(const std::string& text) const {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(master, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      pollfd p{master, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

std::string PtyLine::receive(size_t want, int waitMs) const {
  std::string got;
  while (got.size() < want) {
    pollfd p{master, POLLIN, 0};
    // The wait starts anew for each piece, so waitMs limits a silence and not the whole call. A
    // piece may also carry the result past want.
    if (poll(&p, 1, waitMs) <= 0) break;
    char buf[256];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

termios ptyLastAsked;
int ptyRecordSetattr(int fd, int action, const termios* t) {
  // Copied before the call, because a pseudo-terminal need not keep all the flags asked for.
  ptyLastAsked = *t;
  return tcsetattr(fd, action, t);
}
