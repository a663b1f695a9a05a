// Storage of the shared character tables; filled by start-up.
#include "core/chartab.h"

uint16_t* chrClassTable;
uint8_t* chrDigitValue;
uint8_t* chrEquivTable;
uint8_t* chrUpperMap;
uint8_t* chrLowerMap;
uint8_t* symSetTable;
