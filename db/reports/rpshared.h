// Small helpers that the form and table printers of reports share.
#pragma once
#include "db/storage/db.h"
#include "db/storage/dbview.h"

// Internal to each source that includes them: other folders keep helpers of
// the same names.
namespace {

enum : int { RPM_NA_TEXT = 68, RPM_ERROR_TEXT = 69 };

// Whether the current view has no record left to print.
inline bool rpViewAtEnd() {
  DbView* v = dbCurView;
  return !v || !v->vw_nfiles || !v->vw_files || !v->vw_files[0] || v->vw_files[0]->noRecord;
}

}  // namespace
