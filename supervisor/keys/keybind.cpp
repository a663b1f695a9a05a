// Key bindings: one doubly linked list, newest first, one binding per key.
// Running a binding saves the triggering event for the event query and
// counts the depth of key-bound procedures that run (the spreadsheet reads it).
#include "supervisor/keys/keybind.h"

#include <cstring>

#include "core/mem.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/keyhooks.h"

KeyBinding* keyBindings;

namespace {
int findFallback(const char*, int*) { return 0; }
void runFallback(int, int) {}
constexpr KeyBindUpcalls keyBindFallbacks = {
    .procFind = findFallback,
    .procRun = runFallback,
};
}  // namespace

KeyBindUpcalls keyBindUp = keyBindFallbacks;

void keyBindUpcallsReset() { keyBindUp = keyBindFallbacks; }

KeyBinding* keyBindFind(int key) {
  int16_t k = static_cast<int16_t>(key);
  for (KeyBinding* b = keyBindings; b; b = b->next)
    if (b->key == k) return b;
  return nullptr;
}

int keyBindDefine(const char* name, int key) {
  if (!name || strlen(name) > KEYBIND_NAME_MAX) {
    keyUp.message(35210, name, 0, 0);
    return 0;
  }
  KeyBinding* b = keyBindFind(key);
  if (!b) {
    b = static_cast<KeyBinding*>(memAllocZero(sizeof(KeyBinding)));
    if (!b) return 0;
    b->key = static_cast<int16_t>(key);
    b->next = keyBindings;
    if (keyBindings) keyBindings->prev = b;
    keyBindings = b;
  }
  memset(b->name, 0, sizeof b->name);
  memcpy(b->name, name, strlen(name));
  return 1;
}

int keyBindRemove(int key) {
  KeyBinding* b = keyBindFind(key);
  if (!b) {
    keyUp.message(35211, nullptr, key, 0);
    return 0;
  }
  if (b->prev) b->prev->next = b->next;
  else keyBindings = b->next;
  if (b->next) b->next->prev = b->prev;
  memFree(&b);
  return 1;
}

int keyBindRun(int key) {
  KeyBinding* b = keyBindFind(key);
  if (!b) return 0;
  char name[sizeof b->name];
  memcpy(name, b->name, sizeof name);
  int type = 0;
  int index = keyBindUp.procFind(name, &type);
  if (index <= 0) {
    keyUp.message(35012, name, 0, 0);
    return 1;
  }
  if (type != 1) {
    keyUp.message(35212, name, 0, 0);
    return 1;
  }
  keyTriggerEvent = keyEvent;
  ++keyBindDepth;
  keyBindUp.procRun(index, key);
  --keyBindDepth;
  return 1;
}

void keyBindFreeAll() {
  while (keyBindings) {
    KeyBinding* next = keyBindings->next;
    memFree(&keyBindings);
    keyBindings = next;
  }
}
