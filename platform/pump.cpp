// The message pump. A waiting call waits at most 10 ms for a message, gives
// the program's timers their turn, then blocks in the fetch until a message
// comes; while a timer is set it wakes every quarter second to give the
// timers their turn again, so a timer falls due with no key pressed. It
// returns once the window procedure has posted an event. A quit message ends
// the call with 0 and nothing else.
#include "platform/pump.h"

#include "platform/event.h"
#include "platform/later.h"
#include "platform/window.h"

namespace {
const HostMsg* pumpCurrent;

// Keys that go to the character window even when another control has the focus.
bool pumpRedirected(const HostMsg& m) {
  if (m.msg != HOST_MSG_KEYDOWN) return false;
  uint64_t vk = m.wparam;
  return vk == HOST_KEY_TAB || vk == HOST_KEY_ESCAPE || (vk >= 114 && vk <= 117);  // F3..F6
}

void pumpDispatch(HostMsg& m) {
  if (pumpRedirected(m) && gioCurrent) m.wnd = gioCurrent->hwnd;
  const HostMsg* outer = pumpCurrent;
  pumpCurrent = &m;
  hostTranslateMessage(&m);
  hostDispatchMessage(&m);
  pumpCurrent = outer;
}
}  // namespace

const HostMsg* gioPumpMessage() { return pumpCurrent; }

// An ending signal noted by the host is acted on here, between messages,
// once: every wait for input passes this point.
static void pumpEndCheck() {
  static int taken;
  int sig = hostSignalNoted();
  if (!sig || taken) return;
  taken = 1;
  gioLater.endRequest(sig);
}

int gioMessagePump(void*, int wait) {
  for (;;) {
    pumpEndCheck();
    HostMsg m{};
    if (wait) {
      int ready = hostWaitMessage(10, HOST_WAKE_ALL);
      for (;;) {
        if (gioLater.timersPending()) gioLater.timerPoll();
        if (ready || !gioLater.timersPending() || hostSignalNoted()) break;
        ready = hostWaitMessage(250, HOST_WAKE_ALL);
      }
      if (!hostGetMessage(&m)) return 0;
    } else {
      if (!hostPeekMessage(&m, 0)) return evCount() > 0;
      hostPeekMessage(&m, 1);
      if (m.msg == HOST_MSG_QUIT) return 0;
    }
    pumpDispatch(m);
    if (evCount() > 0) return 1;
  }
}

void gioPumpDrain() {
  HostMsg m{};
  while (hostPeekMessage(&m, 1)) {
    if (m.msg == HOST_MSG_QUIT) continue;
    pumpDispatch(m);
  }
}

void gioPumpKeys() {
  HostMsg m{};
  // Bounded: a translated key posts its character, which this loop takes too.
  for (int n = 0; n < 256 && !evIsFull() && hostTakeKeyMessage(&m); ++n) pumpDispatch(m);
}
