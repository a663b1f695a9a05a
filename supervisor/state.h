// Global state of the supervisor, in one place.
#pragma once
#include <cstdint>

extern int16_t superModule;  // 0 main menu, 1 spreadsheet, 2 word processor, 3 database, 4 communications
