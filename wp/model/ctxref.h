// The editing context's cursor and window copy, as the word processor's own
// files reach them.
#pragma once

#include "wp/model/ctx.h"

inline WpCursor& cur() { return wpCtx.cx_cur; }
inline WpWinRec& win() { return wpCtx.cx_winCopy; }
