#pragma once
// What the XMODEM tests against lrzsz share: the random payload, the padding a
// sender gives its last block, and the end of a peer tool's run.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>

// n bytes of pseudo-random data from a fixed start.
inline std::string xmodemRandomBytes(size_t n, unsigned start) {
  std::mt19937 gen(start);
  std::string data(n, '\0');
  for (char& c : data) c = static_cast<char>(gen() & 0xFF);
  return data;
}

// A sender's last block is filled up to 128 bytes: ^Z by lrzsz, NUL by ours.
inline std::string xmodemPadded(std::string data, char pad) {
  data.resize((data.size() + 127) / 128 * 128, pad);
  return data;
}

// Waits up to ms for a peer tool to end; one still running then is stopped.
// Whether it ended by itself.
inline bool xmodemToolEnded(pid_t pid, int ms) {
  for (int t = 0; t < ms; t += 10) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    usleep(10000);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return false;
}
