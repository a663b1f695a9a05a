// Connects the procedure compiler, the procedure-file command and the recorder
// to the program (module hook slots, the keyboard layer, the message row, the
// main menu, the supervisor). Installed once at start-up.
#pragma once

void pfConnectInstall();
