// Empty registration functions of the function groups not yet written. When a
// group's file lang/functions/fn_<group>.cpp (or lang/system/) lands, delete its stand-in here in the same
// commit, so the build never holds two definitions or none.
#include "lang/expr/fnmap.h"
