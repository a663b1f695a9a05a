// Connects the keyboard macros' command parameters (keyUp) to the compiled
// command being executed. Installed once at start-up.
#pragma once

void macConnectInstall();
