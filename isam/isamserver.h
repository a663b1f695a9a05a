// The server kit engine: kit files kept in tables of a PostgreSQL database
// reached through libpq (the server name is the host, with the port after a
// colon; the database is the user's default one).
#pragma once
#include "isam/isamlocal.h"

extern const IsamEngine isamServerEngine;


// The folder requests of the server-file picker on a server session (see
// DbKitCalls::serverDir): folders are the paths of the catalog's kit files.
int isamServerDir(void* s, const char* request, char* out, int size);
