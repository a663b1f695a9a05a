// Sorting the records of the current view into a selection file: the sort
// fields are view items (fields of linked files and calculated items too);
// records are read in runs of at most 65,536 that are sorted in memory,
// spilled to a work file when more than one run is needed and merged; the
// positions go to the selection file, which then orders the view. Records
// never move.
#pragma once
#include <cstdint>

#include "db/storage/db.h"

struct DbView;

enum : int {
  DB_SORT_FIELDS = 15,
  DB_SORT_RUN_MAX = 65536,
  DB_SORT_RUNS_MAX = 128,
  DB_SORT_BLOCK = 0x40000,
  DB_SORT_BLOCKS = 64,
  DB_SORT_WORK_BUF = 6144,
  DBM_SORT_ONE_RUN = 1093,
  DBM_SORT_RUN = 1094,     // run %d of %d
  DBM_SORT_MERGE = 1095,   // record %ld of %ld
  DBM_SORT_WORK = 2094,
  DBM_SORT_CREATE = 2321,
};

// A sort definition; up to the descending flags it has the layout of a key
// definition's stored part, so that the key editor edits it (dbSortDefToKey
// and dbSortDefFromKey carry it over).
struct DbSortDef {
  int16_t count;     // sort fields, 1 to 15
  int16_t collate;   // 1: texts by strCollate, 0: by dictcomp
  int16_t reserved;
  int16_t items[DB_KEY_SEGMENTS];
  uint8_t lengths[DB_KEY_SEGMENTS];
  uint8_t descending[DB_KEY_SEGMENTS];
  uint8_t spare[2];
  char* listText;    // the field list as written; owned
};
void dbSortDefToKey(const DbSortDef* s, DbKeyDef* k);
void dbSortDefFromKey(DbSortDef* s, const DbKeyDef* k);

// Sorts the current view's records (in its order) by the definition into the
// selection file name (extension "idx"); records whose sort fields are equal
// keep the view's order. The new file is written under a work
// name and takes the place of an older one only when complete. 1 when the
// view is now ordered by it, 0 on failure or abort (the view back at its record).
int dbSortRun(const DbSortDef* def, const char* name);

// Tests: the phases of the last sort (seconds) and whether it used the work file.
struct DbSortStats {
  double read, sort, write;
  int runs;
};
extern DbSortStats dbSortStats;
