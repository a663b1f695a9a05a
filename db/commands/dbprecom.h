// The database module's command dispatcher and the parameter fetch of the
// two commands that name database files.
#pragma once
#include <cstdint>

struct DbKeyFileParams {
  int16_t mode;       // 1 no names given, 2 names form
  int16_t namesFlag;  // names form: 1 when three names follow
  int16_t subOp;      // command 43: the byte after the command number
  char names[4][256];
};
extern DbKeyFileParams dbKeyParams;
extern const uint8_t dbWriteBackTable[68];

enum : int {
  DBM_TUTORIAL_MISSING = 34846,
  DBM_TUTORIAL_PAUSED = 35133,
  DBM_NAME_TOO_LONG = 34976,
};

void dbCommandDispatch(int command);
// Fills dbKeyParams from the command stream; 0 when a name is longer than 255
// characters (refused with its message).
int dbKeyParamsFetch();
