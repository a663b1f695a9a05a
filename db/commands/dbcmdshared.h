// Small helpers that several of the database commands share: the next byte
// of the command's parameters and the error message of a refusal.
#pragma once
#include "db/storage/dbup.h"
#include "lang/commands/cmd.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

inline int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

inline void show(int n) {
  if (n > 0) dbUp.message(n, DB_MSG_ERROR, nullptr);
}

}  // namespace
