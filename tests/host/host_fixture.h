// A headless host for the host-layer tests: starts the headless backend with
// no key script, registers one class whose procedure records what it gets,
// and shuts the layer down after each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/host.h"

struct RecordedMsg {
  HostWnd wnd;
  uint32_t msg;
  uint64_t wparam;
  int64_t lparam;
};

extern std::vector<RecordedMsg> hostTestLog;
int64_t hostTestProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam);

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KORVE_INPUT");
    unsetenv("KORVE_SCREEN");
    ASSERT_EQ(hostInitBackend(HOST_BACKEND_HEADLESS), HOST_BACKEND_HEADLESS);
    hostTestLog.clear();
    hostRegisterClass("test", HOST_CS_DBLCLKS, hostTestProc, 0xFFFFFF);
  }
  void TearDown() override { hostShutdown(); }
  // A visible top-level window of the recording class.
  HostWnd top(int w = 320, int h = 200) { return hostCreateWindow("test", "t", HOST_WS_VISIBLE, 0, 0, w, h, 0); }
  // Takes every queued message, translating and dispatching as a pump does;
  // returns what was taken (paint requests and their erasing are answered).
  std::vector<HostMsg> drain();
};
