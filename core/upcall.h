// Calls from the core services up into layers that are built on top of them
// (the message row, boxes). The core never includes those layers' headers: each
// slot starts at a plain fallback and the owning layer fills it at start-up.
#pragma once

struct CoreUpcalls {
  // Show an already formatted error text on the message row (fallback: stderr).
  void (*errorText)(const char* text);
  // Record the message state of an error: linked message number and help context.
  void (*msgState)(int linked, unsigned helpContext);
};

extern CoreUpcalls coreUp;

// Puts the fallbacks back into every slot.
void coreUpcallsReset();
