// Runs vttest on a pseudo-terminal for the emulation tests and keeps what it
// writes, screen by screen. A screen ends where vttest waits for Enter (its
// prompt is the last thing written); the main menu ends with its choice
// prompt.
#include "vttest_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

const char kPush[] = "Push <RETURN>";
const char kMenu[] = "Enter choice number";

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct VttestRun {
  int master = -1;
  pid_t pid = -1;

  ~VttestRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }

  // Reads into *out until done(*out) holds and nothing more came for a short
  // while (what vttest writes after its prompt stays with the screen), or
  // the time runs out.
  template <class Done>
  bool readUntil(std::string* out, Done done, int limitMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      bool finished = done(*out);
      pollfd p{master, POLLIN, 0};
      int ready = poll(&p, 1, finished ? 150 : 100);
      if (ready > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return finished;
        out->append(buf, static_cast<size_t>(n));
        continue;
      }
      if (finished) return true;
      if (std::chrono::steady_clock::now() > until) return false;
    }
  }

  void send(const std::string& s) const {
    if (write(master, s.data(), s.size()) != static_cast<ssize_t>(s.size())) {
    }
  }
};

}  // namespace

bool vttestInstalled() { return system("command -v vttest >/dev/null 2>&1") == 0; }

bool vttestScreens(int choice, std::vector<std::string>* screens, std::string* why) {
  VttestRun run;
  run.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run.master < 0 || grantpt(run.master) != 0 || unlockpt(run.master) != 0) {
    *why = "no pseudo-terminal";
    return false;
  }
  std::string slave = ptsname(run.master);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ioctl(run.master, TIOCSWINSZ, &size);
  // Everything the child needs is made before the fork.
  // Run plainly: its column-mode screens then ask for 132 columns, which a
  // terminal of 80 (ours, tmux) holds to its edge.
  const char* argv[] = {"vttest", nullptr};
  std::string term = "TERM=vt100", path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  const char* envp[] = {term.c_str(), path.c_str(), "LANG=C", nullptr};
  run.pid = fork();
  if (run.pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0) _exit(126);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    execvpe("vttest", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    _exit(127);
  }
  if (run.pid < 0) {
    *why = "no fork";
    return false;
  }
  // The start: vttest asks the terminal who it is, then shows its menu.
  std::string start;
  auto asked = [](const std::string& s) {
    return endsWith(s, "\033[0c") || endsWith(s, "\033[c") || s.find(kMenu) != std::string::npos;
  };
  if (!run.readUntil(&start, asked, 20000)) {
    *why = "vttest did not start: " + start;
    return false;
  }
  if (start.find(kMenu) == std::string::npos) {
    run.send("\033[?6c");
    auto menu = [](const std::string& s) { return s.find(kMenu) != std::string::npos; };
    if (!run.readUntil(&start, menu, 20000)) {
      *why = "no menu: " + start;
      return false;
    }
  }
  screens->push_back(start);
  run.send(std::to_string(choice) + "\r");
  for (int i = 0; i < 60; i++) {
    std::string screen;
    auto waits = [](const std::string& s) { return endsWith(s, kPush) || s.find(kMenu) != std::string::npos; };
    if (!run.readUntil(&screen, waits, 20000)) {
      *why = "screen " + std::to_string(i + 1) + " did not end: " + screen.substr(0, 200);
      return false;
    }
    screens->push_back(screen);
    if (screen.find(kMenu) != std::string::npos) {
      run.send("0\r");
      auto gone = [](const std::string&) { return false; };
      std::string rest;
      run.readUntil(&rest, gone, 3000);
      return screens->size() > 2;
    }
    run.send("\r");
  }
  *why = "the menu did not come back";
  return false;
}
