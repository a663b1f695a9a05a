// Recalculation: bringing the values of formula cells up to date. This part
// holds the computation of one formula cell and of the current cell after an
// entry; the resumable worksheet recalculation is built on them.
#pragma once
#include <cstdint>

struct SheetRec;
struct CellRec;

// The error code a formula keeps when its result is a kind of value a cell
// cannot hold (a range value, a handle, a buffer, an object).
enum : int16_t { SS_RESULT_NOT_KEPT = 36 };

// Evaluates one formula cell of a worksheet and stores its result (number,
// text of at most 240 characters, not available, error); a void result
// leaves the old one. Counts one evaluation in ssFetchCount.
void ssRecalcEval(SheetRec* sheet, CellRec* cell);
// Computes the current cell once when it is a formula (after an entry on a
// worksheet without automatic recalculation).
void ssRecalcCell();
// Evaluations since the progress count was last shown.
extern int ssRecalcShownAgo;

// ---- The worksheet recalculation ------------------------------------------------
// Cell fetches and evaluations a slice of recalculation does before it looks
// at the keyboard again.
extern int ssWorkLimit;
// Runs the recalculation of every worksheet whose calcPhase is not 0. With
// runToEnd 0 it stops when a key is waiting (the idle hook then resumes it) or
// an error is pending; with 1 it runs to the end. Returns the command code it
// found on entry, which it restores.
int ssRecalc(int runToEnd);
// The key reader's idle hook while a recalculation is suspended.
void ssRecalcIdle();
// Evaluations done by ssRecalcEval since the counter was last reset (tests
// and the benchmark read it).
extern long ssRecalcEvalCount;
// Recalculation messages.
enum : int { SS_MSG_RECALC_FAILED = 2037, SS_MSG_RECALC_ERRORS = 2051 };
// The recalculation options command (command 20): one option byte, its high
// four bits the operation (show, automatic on or off, iteration, order).
int ssRecalcOptionsCommand();
