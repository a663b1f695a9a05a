// Absent features: the exchange functions' answers and argument checks, program
// start with separate arguments, real file access rights, and the neutral answers
// that callers rely on to carry on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dde.h"
#include "core/proc.h"
#include "core/stubs.h"

namespace {

StubArg N(double v) { return {STUB_ARG_NUMBER, v, nullptr}; }
StubArg T(const char* s) { return {STUB_ARG_TEXT, 0, s}; }

StubResult callDde(int code, std::vector<StubArg> args) {
  StubResult r;
  r.kind = 99;
  EXPECT_EQ(ddeExprFunc(code, args.data(), static_cast<int>(args.size()), &r), 1) << code;
  return r;
}

StubResult callProc(int code, std::vector<StubArg> args) {
  StubResult r;
  r.kind = 99;
  EXPECT_EQ(procExprFunc(code, args.data(), static_cast<int>(args.size()), &r), 1) << code;
  return r;
}

// Waits for a started program and gives its exit status (-1 when it did not exit).
int exitStatus(long pid) {
  int st = 0;
  if (waitpid(static_cast<pid_t>(pid), &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

}  // namespace

TEST(Dde, FunctionsFailWithTheirAnswerOrMinus7) {
  static const struct {
    int code;
    std::vector<StubArg> good, bad;
    double answer;
  } cases[] = {
      {192, {T("svc"), T("topic")}, {T("svc"), N(1)}, 0},
      {193, {N(1), T("item")}, {N(1), N(2)}, -3},
      {194, {N(1), T("item"), T("data")}, {N(1), T("item"), N(3)}, -3},
      {195, {N(1), T("item")}, {T("1"), T("item")}, -3},
      {196, {N(1)}, {T("1")}, -3},
      {197, {N(1), T("item")}, {N(1)}, -3},  // too few arguments
      {198, {N(1), T("item"), T("data")}, {N(1), T("item"), {STUB_ARG_OTHER, 0, nullptr}}, -3},
      {199, {N(1)}, {N(1), N(2)}, -3},        // too many
      {202, {N(1), N(5)}, {N(1), T("5")}, -3},
      {203, {N(1), T("item")}, {N(1), {STUB_ARG_OBJECT, 0, nullptr}}, -3},
      {204, {T("a"), T("b")}, {N(0), T("b")}, 0},
  };
  for (const auto& c : cases) {
    StubResult r = callDde(c.code, c.good);
    EXPECT_EQ(r.kind, STUB_RESULT_NUMBER) << c.code;
    EXPECT_EQ(r.number, c.answer) << c.code;
    r = callDde(c.code, c.bad);
    EXPECT_EQ(r.kind, STUB_RESULT_NUMBER) << c.code;
    EXPECT_EQ(r.number, -7) << c.code;
  }
  StubResult r = callDde(200, {});
  EXPECT_EQ(r.kind, STUB_RESULT_TEXT);
  EXPECT_STREQ(r.text, "");
  r = callDde(201, {});
  EXPECT_EQ(r.kind, STUB_RESULT_NUMBER);
  EXPECT_EQ(r.number, 0);

  r.kind = 99;
  EXPECT_EQ(ddeExprFunc(191, nullptr, 0, &r), 0);
  EXPECT_EQ(ddeExprFunc(205, nullptr, 0, &r), 0);
  EXPECT_EQ(r.kind, 99);
}

TEST(Dde, FunctionsPassTheirArgumentsToTheClient) {
  static long gotChannel, gotMs;
  static int gotLength;
  static std::string gotItem, gotData;
  ddeClient.request = [](DdeChannel ch, const char* item, char* buf, int size) {
    gotChannel = ch;
    gotItem = item;
    std::snprintf(buf, size, "value of %s", item);
    return 0;  // success: the function gives the text
  };
  ddeClient.poke = [](DdeChannel, const char*, const char* data, int len) {
    gotData = data;
    gotLength = len;
    return 5;
  };
  ddeClient.setTimeout = [](DdeChannel ch, long ms) {
    gotChannel = ch;
    gotMs = ms;
    return -3;
  };
  ddeClient.eventWord3 = [] { return int32_t{4711}; };

  StubResult r = callDde(193, {N(7), T("price")});
  EXPECT_EQ(gotChannel, 7);
  EXPECT_EQ(gotItem, "price");
  EXPECT_EQ(r.kind, STUB_RESULT_TEXT);
  EXPECT_STREQ(r.text, "value of price");

  r = callDde(198, {N(1), T("x"), T("abc")});
  EXPECT_EQ(gotData, "abc");
  EXPECT_EQ(gotLength, 4);  // with the terminator
  EXPECT_EQ(r.number, 5);

  callDde(202, {N(3.9), N(2.5)});
  EXPECT_EQ(gotChannel, 3);
  EXPECT_EQ(gotMs, 2500);
  callDde(202, {N(1e300), N(1e300)});  // clamped, never undefined
  EXPECT_EQ(gotMs, 2147483647);

  EXPECT_EQ(callDde(201, {}).number, 4711);
  ddeClientReset();
  EXPECT_EQ(callDde(193, {N(7), T("price")}).number, -3);
}

TEST(Proc, StartsAProgramAndReturnsItsId) {
  StubResult r = callProc(215, {T("/bin/true")});
  ASSERT_EQ(r.kind, STUB_RESULT_NUMBER);
  ASSERT_GT(r.number, 0);
  EXPECT_EQ(exitStatus(static_cast<long>(r.number)), 0);

  // Found on the PATH, like a name typed at a prompt.
  const char* byName[] = {"false"};
  long pid = procStart(byName, 1);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 1);
}

TEST(Proc, KeepsArgumentsApart) {
  // The script exits 0 only when it got exactly one argument, blanks and quote intact.
  const char* texts[] = {"/bin/sh", "-c", "[ $# -eq 1 ] && [ \"$1\" = \"a b 'c\" ]", "sh", "a b 'c"};
  long pid = procStart(texts, 5);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 0);
}

TEST(Proc, RefusesWhatItCannotStartAsAsked) {
  EXPECT_EQ(callProc(215, {N(1)}).number, -1);
  EXPECT_EQ(callProc(215, {T("/bin/true"), N(1)}).number, -1);
  EXPECT_EQ(callProc(215, {}).number, -1);
  EXPECT_EQ(callProc(215, {T("")}).number, -1);
  EXPECT_EQ(callProc(215, {T("/nonexistent/program")}).number, -1);
  for (int code : {212, 213, 214}) {
    EXPECT_EQ(callProc(code, {N(1)}).number, -1);
    EXPECT_EQ(callProc(code, {T("x")}).number, -1);
  }
  StubResult r;
  r.kind = 99;
  EXPECT_EQ(procExprFunc(216, nullptr, 0, &r), 0);
  EXPECT_EQ(r.kind, 99);

  // The command as one line is at most 1022 characters: longer is refused, not cut.
  std::string arg(PROC_LINE_MAX - 10, 'x');  // "/bin/true" + blank + arg = 1022
  const char* fits[] = {"/bin/true", arg.c_str()};
  long pid = procStart(fits, 2);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 0);
  arg += 'x';
  const char* tooLong[] = {"/bin/true", arg.c_str()};
  EXPECT_EQ(procStart(tooLong, 2), -1);
}

TEST(Proc, ReapsFinishedPrograms) {
  const char* texts[] = {"/bin/true"};
  long pid = procStart(texts, 1);
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 500 && procReap() > 0; ++i) usleep(10000);
  EXPECT_EQ(procReap(), 0);
  EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);  // no zombie left
}

TEST(Stubs, FileAccessComesFromTheSystem) {
  char path[] = "/tmp/korve_accessXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  SysAccessInfo info{99};
  ASSERT_EQ(chmod(path, 0600), 0);
  EXPECT_EQ(sysFileAccessInfo(path, &info), 0xFFFFu);
  EXPECT_EQ(info.mode, SYS_ACCESS_READ | SYS_ACCESS_WRITE);
  ASSERT_EQ(chmod(path, 0700), 0);
  EXPECT_EQ(sysFileAccessInfo(path, &info), 0xFFFFu);
  EXPECT_EQ(info.mode, SYS_ACCESS_READ | SYS_ACCESS_WRITE | SYS_ACCESS_EXEC);

  std::string stored = path;
  stored[4] = '\\';  // "/tmp\korve_access..." as a stored name may write it
  EXPECT_EQ(sysFileAccessInfo(stored.c_str(), &info), 0xFFFFu);
  unlink(path);
  EXPECT_EQ(sysFileAccessInfo(path, &info), 0u);
  EXPECT_EQ(info.mode, 0);
  EXPECT_EQ(sysFileAccessInfo(nullptr, &info), 0u);
}

TEST(Stubs, AbsentFeaturesGiveNeutralAnswers) {
  EXPECT_EQ(sysLockFile(3, 0, 0, 100), 1);  // region locks always succeed
  EXPECT_EQ(sysUnlockFile(3, 0, 0, 100), 1);
  EXPECT_EQ(sysDiskFull(), 0);              // so the disk-full message never shows
  EXPECT_STREQ(dispObjGetField(nullptr), "");  // a view shows no field for the object
  EXPECT_EQ(gettrait("NO_FPE_ON_DIV_0"), 0);
  EXPECT_EQ(sysProfileInt("intl", "iCountry", -1), -1);
  unsigned char list[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(sysProfileDevices("devices", nullptr, "", list), 1);
  EXPECT_EQ(list[0], 0);  // an empty printer list
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[2], 0xAA);
}
