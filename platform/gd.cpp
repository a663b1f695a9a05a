// The current graphics driver and the idle table it names before any device is
// chosen: a drawing road that forgets to pick a device meets slots that draw
// nothing, and a session refuses to open on it (no colour table).
#include "platform/gd.h"

namespace {
int idleNone() { return 0; }
int idleInt(int) { return 0; }
int idleInt2(int, int) { return 0; }
int idleInt3(int, int, int) { return 0; }
int idleInt4(int, int, int, int) { return 0; }
int idleClear(int, int, int, int, int, int) { return 0; }
int idlePoint(int, int, const ColourRec*) { return 0; }
int idleColours(int, int, ColourRec*) { return 0; }
int idleBlock(int16_t*) { return 0; }
}  // namespace

const GdDriver gdIdle = {
    idleClear,    idleNone,     idleInt4,     idlePoint,    nullptr,      idleColours,  idleBlock,
    idleBlock,    idleColours,  idleBlock,    idleNone,     idleInt3,     idleInt,      idleInt4,
    idleNone,     idleInt3,     idleInt,      idleInt,      idleInt2,     idleInt3,     idleInt3,
    idleInt,      idleInt,      idleInt,      idleNone,     idleNone,     nullptr,      nullptr,
    nullptr,      nullptr,      nullptr,      nullptr,      nullptr,      nullptr,
};

const GdDriver* gdCurrent = &gdIdle;
int16_t pvwOpening;
