// Import kinds 4 to 6: a whole database copied into a new database of
// another storage kind (own format, kit, kit on a server) with its fields,
// keys, records, counter and a standard view.
#pragma once

enum : int {
  DB_CONV_FROM_KIT = 4, DB_CONV_FROM_SERVER = 5, DB_CONV_FROM_OWN = 6,  // the kind byte
  DB_CONV_TO_OWN = 0, DB_CONV_TO_KIT = 1, DB_CONV_TO_SERVER = 2,        // the target byte
  DB_CONV_KEYS_MAX = 15,
};

// Reads the source (and server names), the target name and kind from the
// command stream and copies. 1 when the new database is shown (also after
// the user stopped the copy), 0 after a failure (reported, nothing left).
int dbConvertStorage(int kind);

struct DbHandle;
// The next new record of t continues src's numbering: 0 or a message number.
int dbConvCounterCopy(DbHandle* src, DbHandle* t);
// An own-format t of a protected own src gets its protection, check block
// and key: 0 or a message number.
int dbConvProtectionCopy(DbHandle* src, DbHandle* t);
