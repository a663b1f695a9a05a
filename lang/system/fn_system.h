// System, input and module functions of the plain opcodes: predefined
// globals, the last command, an input line, the file test, keys, and the
// functions the active module supplies. The module services they read come
// through fnModUp; each slot answers as when its module is absent until the
// module fills it.
#pragma once
#include <cstdint>

struct FnModUpcalls {
  // The worksheet's current row and column (0 while there is no worksheet).
  int (*sheetRow)();
  int (*sheetCol)();
  // The modules' cursor routines: move to the position of the mouse key in
  // keyCurrent (worksheet, document) or of key (database view); fallback nothing.
  int (*sheetCursorKey)();
  int (*docCursorKey)();
  int (*viewScrollKey)(int key);
  // Record information k (0-4) of the current database view into *value: 1, or
  // 0 when there is no current view (fallback 0).
  int (*dbRecInfo)(int k, long* value);
};
extern FnModUpcalls fnModUp;
// The fallbacks: a slot still holding its fallback has no module behind it.
extern const FnModUpcalls fnModUpDefaults;
void fnModUpcallsReset();

// The evaluator's event-pending byte: 1 once the evaluator has read a key for
// a formula or procedure (opcodes 144 and 159) and copied its event into the
// saved event record; the mouse query's item 18 clears it again.
extern uint8_t calcEventPending;
void calcEventPendingClear();

// Names of the four predefined global variables (opcodes 73-76): messages
// 32857-32860, and the names used while no message text is loaded.
enum : int { FN_MSG_PRESET = 32857 };
extern const char* const fnPresetNames[4];
