// Small helpers that several sources of the database views share.
#pragma once
#include "db/storage/dbview.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

inline bool tableMode(const DbView* v) { return (v->vw_flags & DB_VIEW_TABLE_MODE) != 0; }

}  // namespace
