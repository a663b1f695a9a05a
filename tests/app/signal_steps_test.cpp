// The modules' shutdown steps when the running program is ended by SIGTERM: a
// child starts the real program (headless, a key script that opens the macro
// list and stays there) with one step registered, and the parent sends the
// signal while the list is on the screen. The step asks whether to save, which
// nobody can answer, then keeps the unsaved changes beside its document.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/wiring.h"
#include "child_support.h"
#include "core/file.h"
#include "supervisor/keys/ask.h"
#include "supervisor/loop/shutdown.h"

namespace {

namespace fs = std::filesystem;

std::string stepDoc;  // the step's document
std::string stepLog;  // one line per run of the step

void documentStep(int fromSignal) {
  int answer = askReply("Save the changes? (Y/N)", "YN");
  char copy[FILE_PATH_MAX];
  int fd = superRecoveryOpen(stepDoc.c_str(), copy, sizeof copy);
  if (fd >= 0) {
    if (write(fd, "unsaved text", 12) != 12) copy[0] = '\0';
    close(fd);
  }
  superRecoveryReport(stepDoc.c_str(), fd >= 0 ? copy : nullptr);
  std::FILE* f = std::fopen(stepLog.c_str(), "ab");
  if (f) {
    std::fprintf(f, "step %d answer %d\n", fromSignal, answer);
    std::fclose(f);
  }
}

// Reached only through exit(): an end by the watchdog or by the signal itself
// skips it. Leaves the sanitizer's exit checks out of the child.
void orderlyEnd() { _exit(0); }

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int entries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

TEST(SignalSteps, ARegisteredStepRunsOnceAndNothingWaitsForAnAnswer) {
  char dir[] = "/tmp/korve-steps-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string base = dir;
  stepDoc = base + "/report.txt";
  stepLog = base + "/steps.log";
  std::ofstream(stepDoc) << "saved text";
  std::ofstream(base + "/keys.txt")
      << "{idle}\n{Down}{Down}{Down}{Down}{Enter}\n{idle}\nm\n{idle}\nv\n{idle}\n{wait 30000}\n";
  std::string own = base + "/korvelune";  // the program's temporary folder

  pid_t pid = fork();
  if (pid == 0) {
    appChildEnv(base);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    superShutdownReset();
    superShutdownAdd(documentStep);
    std::atexit(orderlyEnd);
    char name[] = "korvelune";
    char* argv[2] = {name, nullptr};
    appMain(1, argv);
    _exit(99);  // the program could not start
  }
  ASSERT_GT(pid, 0);
  // The macro list's file appears while the list is shown.
  bool shown = false;
  for (int i = 0; i < 1500 && !shown; ++i) {
    shown = entries(own) > 0;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(shown) << "the macro list never appeared";
  auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(10)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();

  // An orderly end: the watchdog (one second) would have ended it otherwise.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(took, 1.5);
  EXPECT_EQ(readAll(stepLog), "step 1 answer 0\n");  // once, from the signal, Escape
  EXPECT_EQ(readAll(stepDoc), "saved text");
  EXPECT_EQ(readAll(stepDoc + ".save"), "unsaved text");
  EXPECT_EQ(entries(own), 0);  // the list's file went with the program
  fs::remove_all(base);
}

}  // namespace
