// The message pump: lets the host deliver window messages while the program
// reads input. A waiting call blocks until the window procedure has posted an
// event; a non-waiting call handles what is pending and returns at once.
#pragma once

#include "host/host.h"

// 1 when the event ring holds an event on return, else 0 (also after a quit
// message). The buffer is not used.
int gioMessagePump(void* unused, int wait);

// The message being dispatched (its time, pointer position and modifiers), or
// none outside the pump's dispatch.
const HostMsg* gioPumpMessage();

// Handles every pending message without waiting and without looking at the
// ring (after a window is closed).
void gioPumpDrain();

// Handles the queued keyboard messages only, without waiting: paints, timers
// and pointer messages stay queued for the next pump. A break poll in the
// middle of a drawing uses it, so that no other window draws under it.
void gioPumpKeys();
