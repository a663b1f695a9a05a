// A typed text as a key value, converted as data entry converts it and
// assembled as stored keys are, so a search finds what the user sees. The
// caller's buffer bounds the key: a key longer than it is refused, not cut.
#include "db/services/dbkeytext.h"

#include <cstring>

#include "db/services/dbcmdhelp.h"
#include "db/storage/ctindex.h"
#include "db/storage/db.h"

int dbKeyFromText(DbHandle* h, const DbKeyDef* k, const char* text, int fieldType, int size, uint8_t* key) {
  if (!h || !k || !key || dbKeyLength(k) + 1 > size) return 0;
  char value[256] = {};
  int kind = DB_V_TEXT;
  dbValueConvert(DB_T_TEXT, text ? text : "", DB_V_TEXT, fieldType, static_cast<int>(sizeof value) - 1, value, &kind);
  const void* values[DB_KEY_SEGMENTS] = {value};
  uint8_t types[DB_KEY_SEGMENTS] = {static_cast<uint8_t>(fieldType)};
  uint8_t states[DB_KEY_SEGMENTS] = {static_cast<uint8_t>(kind)};
  std::memset(key, 0, static_cast<size_t>(size));
  ctKeyAssemble(values, types, states, h, k, key, 0);
  return 1;
}
