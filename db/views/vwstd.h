// The standard view of a database: one repeating table of all its fields.
#pragma once
#include "core/cipher.h"
#include "core/file.h"
#include "db/storage/dbview.h"

struct DbHandle;

// Fills the empty view as the standard view of the open database. With a
// file, the view file is written: an open file record is written in place; a
// record that is only named (not open) names the file written, or replaced,
// through the safe update. The file's size, 1 when nothing was written, or 0
// after message 2224 with the view cleared.
int vwBuildStandard(DbView* view, DbHandle* handle, FileRec* file, CipherCtx* cipher);
