// The server kit engine: kit files kept in tables of a PostgreSQL database
// reached through libpq (the server name is the host, with the port after a
// colon; the database is the user's default one).
#pragma once
#include "isam/isamlocal.h"

extern const IsamEngine isamServerEngine;


// The folder requests of the server-file picker on a server session (see
// DbKitCalls::serverDir): folders are the paths of the catalog's kit files.
int isamServerDir(void* s, const char* request, char* out, int size);

// The catalog's rows as the engine reads them, checked: a field (its name cut
// to the entry, offset and length within 0..65535) and a user index (as
// isamIndexRead reads a stored description: one a key can be cut by). 0, or
// DB_KIT_BAD_FILE for a row that cannot be right.
int isamServerFieldRow(const uint8_t* name, int nameLength, int64_t offset, int64_t type, int64_t length,
                       DbKitField* out);
int isamServerIndexRow(int64_t keyLength, int64_t dups, const uint8_t* segs, int segBytes, int fieldCount,
                       DbKitIndex* out);
