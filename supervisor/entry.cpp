// Program entry (filled in by the start-up work).
#include "supervisor/entry.h"

int korveMain(int, char**) { return 0; }
