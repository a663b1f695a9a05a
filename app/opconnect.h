// Connects the option sheets to the language's number reader and display
// decimals and to the command cursor that the sheet's edit hook swaps.
// Called once at start-up; until then the sheets read and show '.' decimals.
#pragma once

void opConnectInstall();
