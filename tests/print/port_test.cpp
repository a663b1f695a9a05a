// The output port: a file destination gets the finished job and keeps its
// old content when a job is cancelled or fails; the spooler gets the file as
// separate arguments (a recording "lp" first on PATH) and its refusal is
// reported; a terminal gets the bytes as they come.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/msg.h"
#include "print/base/port.h"
#include "prrec_support.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/printcalls.h"

namespace prport_test {

std::string prportRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void prportSend(const std::string& bytes) {
  for (unsigned char c : bytes) prOutByte(c);
}

class PrPort : public PrintTest {
 protected:
  void SetUp() override {
    PrintTest::SetUp();
    dir = testing::TempDir() + "prport_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const char* path = std::getenv("PATH");
    oldPath = path ? path : "";
    // A temporary folder of the test's own, so job files that other programs
    // leave in the shared one cannot be taken for this test's.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    hadRuntime = runtime != nullptr;
    oldRuntime = runtime ? runtime : "";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    if (prOutIsOpen()) prOutClose(0);
    setenv("PATH", oldPath.c_str(), 1);
    if (hadRuntime)
      setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir);
    prAbortFlag = 0;
    PrintTest::TearDown();
  }
  // An "lp" that writes its arguments, one a line, and exits with status.
  void fakeSpooler(int status) {
    const std::string lp = dir + "/lp";
    std::ofstream(lp) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << dir << "/args\n"
                      << "for a; do last=$a; done\ncat \"$last\" > " << dir << "/job\nexit " << status << "\n";
    chmod(lp.c_str(), 0755);
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  }
  std::string dir, oldPath, oldRuntime;
  bool hadRuntime = false;
};

TEST_F(PrPort, AFileGetsTheJobOnlyWhenItIsDelivered) {
  const std::string out = dir + "/plot.hpgl";
  std::ofstream(out) << "old plot";
  ASSERT_EQ(prOutOpen(out.c_str(), 1), 1);
  prportSend("IN;SP1;");
  EXPECT_EQ(prportRead(out), "old plot");  // nothing replaces it before the end
  EXPECT_EQ(prOutClose(0), 1);
  EXPECT_EQ(prportRead(out), "old plot");
  ASSERT_EQ(prOutOpen(out.c_str(), 1), 1);
  std::string big(10000, 'x');  // more than the port's buffer
  prportSend("IN;" + big);
  chmod(out.c_str(), 0640);
  EXPECT_EQ(prOutClose(1), 1);
  EXPECT_EQ(prportRead(out), "IN;" + big);
  EXPECT_EQ(prAbortFlag, 0);
  // The delivered file keeps the mode of the one it replaced; a new file
  // takes a new file's mode, not the private one of the job's bytes.
  struct stat st{};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  const std::string fresh = dir + "/fresh.hpgl";
  ASSERT_EQ(prOutOpen(fresh.c_str(), 1), 1);
  prportSend("IN;");
  EXPECT_EQ(prOutClose(1), 1);
  const mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  // No temporary file is left behind in either case.
  char temp[FILE_PATH_MAX];
  ASSERT_EQ(fileTempDir(temp, sizeof temp), 1);
  for (const auto& e : std::filesystem::directory_iterator(temp))
    EXPECT_EQ(e.path().filename().string().rfind("job", 0), std::string::npos) << e.path();
  // A folder that is not there: the open works, the delivery fails and says so.
  const std::string nowhere = dir + "/none/plot.hpgl";
  ASSERT_EQ(prOutOpen(nowhere.c_str(), 1), 1);
  prportSend("IN;");
  msgLastError[0] = '\0';
  EXPECT_EQ(prOutClose(1), 0);
  EXPECT_NE(std::string(msgLastError).find(nowhere.substr(0, 40)), std::string::npos) << msgLastError;
  // Bytes without an open port cancel the job.
  prAbortFlag = 0;
  prOutByte('x');
  EXPECT_EQ(prAbortFlag, 1);
}

TEST_F(PrPort, TheSpoolerGetsSeparateArgumentsAndItsRefusalIsShown) {
  struct Case {
    const char* dest;
    int raw;
    const char* device;
    std::vector<std::string> args;
  } cases[] = {
      {"lp:Queue; x", 1, nullptr, {"-d", "Queue; x", "-o", "raw", "--"}},
      {"lp", 0, "Office $(echo hi)", {"-d", "Office $(echo hi)", "--"}},
      {"lp", 1, nullptr, {"-o", "raw", "--"}},
      // A queue's name is the spooler's own bytes: UTF-8 goes as it came.
      {"lp:caf\xC3\xA9 \xE2\x82\xAC", 0, nullptr, {"-d", "caf\xC3\xA9 \xE2\x82\xAC", "--"}},
  };
  fakeSpooler(0);
  for (const Case& c : cases) {
    ASSERT_EQ(prOutOpen(c.dest, c.raw, c.device), 1) << c.dest;
    prportSend("PU;");
    EXPECT_EQ(prOutClose(1), 1) << c.dest;
    std::istringstream lines(prportRead(dir + "/args"));
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    ASSERT_EQ(got.size(), c.args.size() + 1) << c.dest;
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(got[i], c.args[i]) << c.dest;
    EXPECT_FALSE(std::filesystem::exists(got.back())) << "the spooled file is removed";
    EXPECT_EQ(prportRead(dir + "/job"), "PU;");
  }
  fakeSpooler(1);
  ASSERT_EQ(prOutOpen("lp", 1, nullptr), 1);
  prportSend("PU;");
  msgLastError[0] = '\0';
  EXPECT_EQ(prOutClose(1), 0);
  char format[256], want[256];
  msgGetText(PR_MSG_SPOOLER, format, sizeof format);
  std::snprintf(want, sizeof want, format, 1);
  EXPECT_EQ(std::string(msgLastError), want);
}

// The job files in the private temporary folder.
int prportJobFiles() {
  char temp[FILE_PATH_MAX];
  if (!fileTempDir(temp, sizeof temp)) return -1;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(temp)) n += e.path().filename().string().rfind("job", 0) == 0;
  return n;
}

// A job's bytes reach the disk only when they outgrow the port's buffer or
// the job is delivered. Without an "lp" on the search path (none at all, one
// that cannot be run, a folder of that name) a spooler job is refused at its
// close with 35603, nothing is started and no file is left, small or big.
TEST_F(PrPort, WithoutASpoolerAJobIsRefusedAndLeavesNoFile) {
  fakeSpooler(0);
  ASSERT_EQ(prOutOpen("lp", 0, nullptr), 1);
  prportSend("small");
  EXPECT_EQ(prportJobFiles(), 0) << "a job that fits the buffer makes no file";
  prportSend(std::string(70000, 'x'));
  EXPECT_EQ(prportJobFiles(), 1);
  EXPECT_EQ(prOutClose(1), 1);
  EXPECT_EQ(prportRead(dir + "/job"), "small" + std::string(70000, 'x'));
  EXPECT_EQ(prportJobFiles(), 0);

  const std::string bare = dir + "/bare", notRun = dir + "/notrun", folder = dir + "/folder";
  std::filesystem::create_directories(bare);
  std::filesystem::create_directories(notRun);
  std::filesystem::create_directories(folder + "/lp");
  std::ofstream(notRun + "/lp") << "#!/bin/sh\ntouch " << dir << "/started\n";
  chmod((notRun + "/lp").c_str(), 0644);
  for (const std::string& path : {bare, notRun + ":" + bare, folder}) {
    SCOPED_TRACE(path);
    setenv("PATH", path.c_str(), 1);
    for (size_t size : {size_t{3}, size_t{70000}}) {
      std::filesystem::remove(dir + "/args");
      ASSERT_EQ(prOutOpen("lp", 0, nullptr), 1);
      prportSend(std::string(size, 'y'));
      msgLastError[0] = '\0';
      prAbortFlag = 0;
      EXPECT_EQ(prOutClose(1), 0);
      char want[256];
      msgGetText(PR_MSG_NO_SPOOLER, want, sizeof want);
      EXPECT_STREQ(msgLastError, want);
      EXPECT_EQ(prportJobFiles(), 0) << size;
      EXPECT_FALSE(std::filesystem::exists(dir + "/started"));
      EXPECT_FALSE(std::filesystem::exists(dir + "/args")) << "the recording lp is off the path";
    }
  }
}

// The spooler's queues as lpstat answers, the default first; a queue name
// with a control character is refused by its escaped name and nothing is
// spooled; without lpstat there are no queues.
TEST_F(PrPort, TheSpoolersQueuesAndTheirNames) {
  struct Case {
    const char* list;
    const char* def;
    std::vector<std::string> queues;
  } cases[] = {
      {"office\\nOffice 2\\n", "system default destination: Office 2", {"Office 2", "office"}},
      {"a\\nb\\n", "no system default destination", {"a", "b"}},
      {"", "", {}},
  };
  const std::string lpstat = dir + "/lpstat";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    std::ofstream(lpstat) << "#!/bin/sh\ncase \"$1\" in\n-e) printf '" << c.list << "' ;;\n-d) echo '" << c.def
                          << "' ;;\nesac\n";
    chmod(lpstat.c_str(), 0755);
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    EXPECT_EQ(prSpoolerQueues(), c.queues);
  }
  setenv("PATH", dir.c_str(), 1);  // no lpstat at all
  std::filesystem::remove(lpstat);
  EXPECT_TRUE(prSpoolerQueues().empty());

  // Names the spooler may get as they are, and those refused, shown with
  // every byte that is no printable or whole UTF-8 character escaped.
  struct Name {
    std::string name;
    bool sound;
    std::string shown;
  } names[] = {
      {"Office 2", true, "Office 2"},
      {"q[br]acket,q.dot", true, "q[br]acket,q.dot"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},                        // UTF-8
      {"bad\x1B[2Jname", false, "bad\\x1B[2Jname"},                // a control character
      {"c1\xC2\x85", false, "c1\\xC2\\x85"},                     // C1 control written in UTF-8
      {"caf\xE9", false, "caf\\xE9"},                               // not UTF-8
      {"cut\xE2\x82", false, "cut\\xE2\\x82"},                   // a character cut short
      {"del\x7F", false, "del\\x7F"},
      {"", false, ""},
  };
  for (const Name& n : names) {
    std::string shown;
    EXPECT_EQ(prQueueNameSound(n.name, &shown), n.sound) << n.shown;
    EXPECT_EQ(shown, n.shown);
  }
  fakeSpooler(0);
  msgLastError[0] = '\0';
  EXPECT_EQ(prOutOpen("lp:bad\x1B" "name", 0, nullptr), 0);
  EXPECT_FALSE(prOutIsOpen());
  EXPECT_NE(std::string(msgLastError).find("lp:bad\\x1Bname"), std::string::npos) << msgLastError;
  EXPECT_FALSE(std::filesystem::exists(dir + "/args"));
}

// Each queue once, whatever its name holds; a spooler that does not answer
// within the time limit is given up: no queue, the answer says so, and the
// wait ends at the limit, not when the spooler would have.
TEST_F(PrPort, TheSpoolersQueuesAreReadWithinATimeLimit) {
  const std::string lpstat = dir + "/lpstat";
  std::ofstream(lpstat) << "#!/bin/sh\ncase \"$1\" in\n-e) printf 'q,comma\\nq[br]acket\\nq,comma\\n' ;;\nesac\n";
  chmod(lpstat.c_str(), 0755);
  setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
  int answer = -1;
  EXPECT_EQ(prSpoolerQueues(&answer), (std::vector<std::string>{"q,comma", "q[br]acket"}));
  EXPECT_EQ(answer, PR_SPOOLER_ANSWERED);
  std::ofstream(lpstat) << "#!/bin/sh\nsleep 30\necho late\n";
  const int saved = prSpoolerWaitMs;
  prSpoolerWaitMs = 300;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(prSpoolerQueues(&answer).empty());
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  prSpoolerWaitMs = saved;
  EXPECT_EQ(answer, PR_SPOOLER_LATE);
  EXPECT_LT(took, 10.0) << "the wait ends at the limit";
}

TEST_F(PrPort, ATerminalReceivesTheBytesInOrder) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);  // raw, so no byte is changed on the way
  ASSERT_GE(keep, 0);
  termios t{};
  tcgetattr(keep, &t);
  cfmakeraw(&t);
  tcsetattr(keep, TCSANOW, &t);
  ASSERT_EQ(prOutOpen(slave.c_str(), 1), 1);
  const std::string sent = "IN;SP1;PU0,0;PD10,10;\n";
  prportSend(sent);
  std::string got;
  char buf[64];
  while (got.size() < sent.size()) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(prOutClose(1), 1);
  close(keep);
  close(master);
}

}  // namespace prport_test
