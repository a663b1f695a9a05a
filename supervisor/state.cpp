// Storage of the supervisor's global state.
#include "supervisor/state.h"

int16_t superModule;
