#pragma once
// The far ends of the communications module's line for end-to-end tests: the
// program's COM1 is a pseudo-terminal the registry of its settings folder
// names, and a peer tool (lrzsz's sx and rx) runs on a terminal of its own,
// joined to ours by socat or by a relay that damages bytes on the way. Each
// side keeps its own terminal modes, as over a cable. Header only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "run_support.h"

// Whether a tool is on the PATH.
inline bool commPeerOnPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A pseudo-terminal whose slave a side opens by name; the master is the
// line's end here.
struct CommPty {
  int master = -1;
  std::string slave;
  CommPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    fcntl(master, F_SETFD, FD_CLOEXEC);  // no program may hold the far end open
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) return;
    slave = name;
  }
  ~CommPty() {
    if (master >= 0) close(master);
  }
  CommPty(const CommPty&) = delete;
  CommPty& operator=(const CommPty&) = delete;
};

// The line between the program and a peer tool. With a damage rate above 0
// the relay is ours: it copies both ways, a read at a time, and changes that
// share of each way's bytes (each to another value, from a fixed start); else
// socat joins the two. A burst above 1 changes that many bytes in a row on
// their way to the tool, as a crackle on a line does: as many bytes damaged,
// in fewer places.
struct CommPeerLine {
  E2eDir config;
  std::string ours, theirs;   // the terminals each side opens
  pid_t relay = -1;           // socat, when it joins the sides
  CommPty ourPty, theirPty;   // the relay's two terminals
  std::thread copier;
  std::atomic<bool> running{true};
  std::atomic<long> damaged{0};

  explicit CommPeerLine(double damage = 0.0, int burst = 1) {
    if (damage > 0) {
      ours = ourPty.slave;
      theirs = theirPty.slave;
      // Both sides are held open by the relay too, so the line never looks
      // hung up before the program or between two tools.
      int keepOurs = open(ours.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      int keepTheirs = open(theirs.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      copier = std::thread([this, damage, burst, keepOurs, keepTheirs] {
        copy(damage, burst);
        if (keepOurs >= 0) close(keepOurs);
        if (keepTheirs >= 0) close(keepTheirs);
      });
    } else {
      ours = config.file("ours.tty");
      theirs = config.file("theirs.tty");
      relay = fork();
      if (relay == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 2);
        execlp("socat", "socat", ("pty,raw,echo=0,link=" + ours).c_str(), ("pty,raw,echo=0,link=" + theirs).c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
      }
      e2eWaitUntil([this] { return std::filesystem::exists(ours) && std::filesystem::exists(theirs); });
    }
    std::filesystem::create_directories(config.path + "/korvelune");
    std::ofstream reg(config.path + "/korvelune/registry");
    reg << "# korvelune registry 1\n[Serial]\ns COM1=" << ours << "\n";
  }
  ~CommPeerLine() {
    running = false;
    if (copier.joinable()) copier.join();
    if (relay > 0) {
      kill(relay, SIGTERM);
      waitpid(relay, nullptr, 0);
    }
  }
  CommPeerLine(const CommPeerLine&) = delete;
  CommPeerLine& operator=(const CommPeerLine&) = delete;

  bool up() const {
    if (relay > 0) return std::filesystem::exists(ours) && std::filesystem::exists(theirs);
    return ourPty.master >= 0 && theirPty.master >= 0;
  }
  std::map<std::string, std::string> env() const { return {{"KORVE", ""}, {"XDG_CONFIG_HOME", config.path}}; }

  // Runs a tool's command line in cwd on the far terminal, through a socat
  // of its own over a socket pair (a tool's last reply is never lost with a
  // terminal it flushes as it ends).
  pid_t spawn(const std::string& command, const std::string& cwd) const {
    pid_t pid = fork();
    if (pid == 0) {
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execlp("socat", "socat", ("OPEN:" + theirs + ",raw,echo=0").c_str(), ("EXEC:" + command).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

 private:
  // One way of the relay: where its damage falls, counted in the bytes that
  // pass, so that a read is copied whole and only the damaged bytes cost
  // any work.
  struct Spoiler {
    std::mt19937 gen;
    std::geometric_distribution<long> gap;   // whole bytes before a burst
    std::uniform_int_distribution<int> flip{1, 255};
    int burst;
    long pass;      // bytes still to pass before the next burst
    int left = 0;   // bytes of the burst still to change
    Spoiler(unsigned start, double damage, int burst) : gen(start), gap(damage / burst), burst(burst) { pass = gap(gen); }
    // Changes the bytes of buf the damage falls on; how many.
    long spoil(unsigned char* buf, long n) {
      long changed = 0;
      for (long k = 0; k < n;) {
        if (left == 0 && pass > 0) {
          long skip = pass < n - k ? pass : n - k;
          pass -= skip;
          k += skip;
          continue;
        }
        if (left == 0) left = burst;
        buf[k++] ^= static_cast<unsigned char>(flip(gen));
        changed++;
        if (--left == 0) pass = gap(gen);
      }
      return changed;
    }
  };

  // Both ways at once; a burst falls only on the way to the tool, which
  // suits a tool that receives: the answers of a receiving program are
  // single bytes, one a block, and a burst there would spoil every answer
  // of one block.
  void copy(double damage, int burst) {
    Spoiler toTheirs(2718, damage, burst), toOurs(2719, damage, 1);
    Spoiler* way[2] = {&toTheirs, &toOurs};
    pollfd p[2] = {{ourPty.master, POLLIN, 0}, {theirPty.master, POLLIN, 0}};
    while (running) {
      if (poll(p, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; i++) {
        if (!(p[i].revents & POLLIN)) continue;
        unsigned char buf[4096];
        ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0) continue;
        damaged += way[i]->spoil(buf, n);
        int to = p[1 - i].fd;
        for (ssize_t done = 0; done < n && running;) {
          ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
          if (w > 0) done += w;
          else usleep(1000);
        }
      }
    }
  }
};
