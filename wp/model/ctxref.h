// The editing context's cursor and window copy, as the word processor's own
// files reach them.
#pragma once

#include "wp/model/ctx.h"

// Kept to each source that includes them: other folders use some of these names.
namespace {
inline WpCursor& cur() { return wpCtx.cx_cur; }
inline WpWinRec& win() { return wpCtx.cx_winCopy; }
}  // namespace
