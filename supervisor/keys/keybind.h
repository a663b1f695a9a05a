// Key bindings: a procedure of the project language attached to a key code.
// A module's key loop offers each key to keyBindRun; a bound key counts as
// handled even when its procedure cannot be found. Keys compare as signed
// 16-bit values, so codes above 32767 bind and match too.
#pragma once
#include <cstdint>

struct KeyBinding {
  char name[32];  // procedure name, at most 31 characters
  int16_t key;
  KeyBinding* next;
  KeyBinding* prev;
};

enum : int { KEYBIND_NAME_MAX = 31 };

// The project language's side of running a bound procedure.
struct KeyBindUpcalls {
  // Looks the procedure up among the loaded modules: its index (> 0) and
  // symbol type (1 a procedure), or 0 when not found (fallback 0).
  int (*procFind)(const char* name, int* symType);
  // Runs the found procedure with the key pushed as its number argument.
  void (*procRun)(int index, int key);
};
extern KeyBindUpcalls keyBindUp;
void keyBindUpcallsReset();

extern KeyBinding* keyBindings;

int keyBindDefine(const char* name, int key);
int keyBindRemove(int key);
int keyBindRun(int key);
KeyBinding* keyBindFind(int key);
void keyBindFreeAll();
