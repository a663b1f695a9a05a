// Empty registration functions of the function groups not yet written. When a
// group's file lang/fn_<group>.cpp lands, delete its stand-in here in the same
// commit, so the build never holds two definitions or none.
#include "lang/fnmap.h"
