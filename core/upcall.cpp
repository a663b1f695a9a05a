// Fallbacks of the core's upcalls: used until the supervisor installs its own.
#include "core/upcall.h"

#include <cstdio>

static void upErrorTextFallback(const char* text) { std::fprintf(stderr, "%s\n", text); }
static void upMsgStateFallback(int, unsigned) {}

CoreUpcalls coreUp = {upErrorTextFallback, upMsgStateFallback};

void coreUpcallsReset() { coreUp = {upErrorTextFallback, upMsgStateFallback}; }
