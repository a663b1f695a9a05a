// The database parameters: an option list installed with the program, read
// silently at module start and applied in list order. The settings they give
// stay until the next apply or the end of the program.
#pragma once
#include <cstdint>

#include "db/services/dbstate.h"  // dbDefaultFormat, option 1

struct OptRec;

enum : int {
  DBM_PARAM_FILE = 1242,     // the parameter list's file name
  DBM_START_COMMAND = 1062,  // the start-up command line, "%s" the option's text
  DBM_BAD_FORMAT = 2193,     // option 1 is not a display format
  DBM_PARAM_READ_ONLY = 2065,
  DBM_POOL_UNCHANGED = 2021,  // the index buffers could not be resized
};

extern int16_t dbServerPort;       // option 8: the port of the server search
extern int16_t dbServerSeconds;    // option 9: how long the server search runs
extern int16_t dbServerShare;      // option 10: 1 shares one connection per server
extern char dbServerDefault[256];  // option 11: server of kit databases that name none
extern int16_t dbServerLocal;      // option 12: 2 opens server databases from a local folder
extern char dbServerFolder[256];   // option 13: that folder

// Loads the list and applies it; start 1 at module start (silent), 0 for the
// command. 0 only when the list cannot be loaded at start.
int dbParamsRun(int start);
// Applies the options of list in order; 0 at the first that fails.
int dbParamsApply(OptRec* list, int start);
