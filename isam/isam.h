// The keyed-file kit behind kit databases: the call table the program's
// wiring puts into dbKit. A session logged on without a server name uses
// the local engine (SQLite files); one with a server name the server engine.
#pragma once
#include "db/storage/dbup.h"

extern const DbKitCalls isamKitCalls;
