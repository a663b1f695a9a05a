// The communications module's shared records and their initial values.
#include "comm/state.h"

CmSession* cmSession = nullptr;

CmDefaults CmSettings = {
    1, 1, 1, 1,
    "AT DT", "\r",
    45,
    {0, 1, 2, 3, 4, 5, 6, 7, 8},
    {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400},
    360, 360, 15, 1,
    1, 1,
    8,
    45,
    9,
    {4096, 256, 3072, 32},
    2,
    1,
    1,
};
