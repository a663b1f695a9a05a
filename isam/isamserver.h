// The server kit engine: kit files kept in tables of a PostgreSQL database
// reached through libpq (the server name is the host, with the port after a
// colon; the database is the user's default one).
#pragma once
#include "isam/isamlocal.h"

extern const IsamEngine isamServerEngine;

