// The event ring: one fixed block of 32 slots with a write and a read index.
// Readers that poll let the message pump handle one pending message, unless
// the ring is full, so that a poll never posts into a full ring.
#include "platform/event.h"

#include "core/mem.h"
#include "platform/pump.h"

#include <cstring>

namespace {
struct EventRing {
  GioEvent slots[EV_RING_SLOTS];
  int write;
  int read;
};
EventRing* evRing;

int evNext(int i) { return (i + 1) % EV_RING_SLOTS; }

// Lets the pump handle pending messages without waiting, unless the ring is full.
void evPumpOnce() {
  if (!evIsFull()) gioMessagePump(nullptr, 0);
}

void evTakeOldest(GioEvent* ev) {
  *ev = evRing->slots[evRing->read];
  evRing->read = evNext(evRing->read);
}
}  // namespace

uint8_t gioTypedCharTable[128];

void gioTypedCharTableReset() {
  for (int i = 0; i < 128; ++i) gioTypedCharTable[i] = static_cast<uint8_t>(128 + i);
}

int evQueueInit() {
  memFree(&evRing);
  evRing = static_cast<EventRing*>(memAllocZero(sizeof(EventRing)));
  return evRing != nullptr;
}

void evQueueFree() { memFree(&evRing); }

void evPost(const GioEvent* ev) {
  if (!ev || !evRing) return;
  int next = evNext(evRing->write);
  if (next == evRing->read) return;  // full: the event is lost
  evRing->slots[evRing->write] = *ev;
  evRing->write = next;
}

int evIsFull() { return evRing && evNext(evRing->write) == evRing->read; }

int evCount() {
  if (!evRing) return 0;
  return (evRing->write - evRing->read + EV_RING_SLOTS) % EV_RING_SLOTS;
}

void evGet(GioEvent* ev) {
  if (!evRing) return;
  if (evCount() == 0) {
    while (evCount() == 0) gioMessagePump(nullptr, 1);  // a quit message answers 0: keep waiting
  } else {
    evPumpOnce();
  }
  evTakeOldest(ev);
}

int evTake(GioEvent* ev) {
  if (!evRing) return 0;
  evPumpOnce();
  if (evCount() == 0) return 0;
  evTakeOldest(ev);
  return 1;
}

int evDropNewest(int code) {
  if (evCount() == 0) return 0;
  const int newest = (evRing->write + EV_RING_SLOTS - 1) % EV_RING_SLOTS;
  if (evRing->slots[newest].code != code) return 0;
  evRing->write = newest;
  return 1;
}

int evCountPumped() {
  evPumpOnce();
  return evCount();
}

int evPending(const GioEvent* ev) {
  if (!ev || !evRing) return 0;
  for (int i = evRing->read; i != evRing->write; i = evNext(i))
    if (evRing->slots[i].code == ev->code && evRing->slots[i].y == ev->y) return 1;
  return 0;
}

namespace {
int evTakeFound(int key) {
  for (int i = evRing->read; i != evRing->write; i = evNext(i)) {
    if (evRing->slots[i].code == key) {
      evRing->read = evNext(i);
      return 1;
    }
  }
  return 0;
}
}  // namespace

int evTakeThrough(int key) {
  if (!evRing) return 0;
  evPumpOnce();
  return evTakeFound(key);
}

int evTakeKey(int key) {
  if (!evRing) return 0;
  gioPumpKeys();
  return evTakeFound(key);
}

void evClear() {
  if (!evRing) return;
  evRing->write = 0;
  evRing->read = 0;
}
