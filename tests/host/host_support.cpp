// The recording window procedure and queue drain of the host-layer tests.
#include "host_fixture.h"

std::vector<RecordedMsg> hostTestLog;

int64_t hostTestProc(HostWnd wnd, uint32_t msg, uint64_t wparam, int64_t lparam) {
  hostTestLog.push_back(RecordedMsg{wnd, msg, wparam, lparam});
  if (msg == HOST_MSG_PAINT) {
    HostPaint ps;
    hostBeginPaint(wnd, &ps);
    hostEndPaint(wnd, &ps);
  }
  return 0;
}

std::vector<HostMsg> HostTest::drain() {
  std::vector<HostMsg> got;
  HostMsg m;
  // Translating or dispatching may queue further messages; the loop takes those too and ends once
  // a peek finds nothing. Each message is saved before its dispatch, so the result keeps queue
  // order.
  while (hostPeekMessage(&m, 1)) {
    got.push_back(m);
    hostTranslateMessage(&m);
    hostDispatchMessage(&m);
  }
  return got;
}
