// The program's wiring: every upcall table of the lower folders is filled here,
// at start-up, before anything can call up. A lower folder's fallbacks serve
// only its own unit tests; in the running program each slot holds the
// program's handler, except the few that wait for a subsystem still to come.
#pragma once
#include <string>

// Records every slot's start value, then fills every upcall table.
void appWire();
// The terminal's print calls (part of appWire; benchmarks of the terminal
// fill them alone).
void appCommPrintWire();

// The program: appWire, then the program entry (returns only when the
// program cannot start).
int appMain(int argc, char** argv);

// ---- The check of the wiring --------------------------------------------

// One slot of an upcall table: pointer-sized, at `at`.
struct AppSlot {
  const char* table;
  const char* name;
  unsigned char* at;
  int own;  // its start value is the program's own handler (no fallback to replace)
};
int appSlotCount();
// 1 when the check's list names the table (the global's name).
int appTableListed(const char* name);
const AppSlot* appSlot(int i);
// The value the slot had when appWire started (its fallback), copied into
// out (pointer-sized); the slot itself is not touched.
void appSlotStartValue(int i, void* out);
// 1 when the slot still holds its start value.
int appSlotAtStart(int i);

// The subsystem that will fill a slot still at its fallback, or null when no
// row of the waiting table names the slot.
const char* appSlotWaitsFor(const char* table, const char* name);

// Checks every slot: one line in report for each slot still at its fallback
// that the waiting table does not list, and for each listed slot that is
// filled after all (its row is stale). Returns the number of such lines.
int appWiringFaults(std::string* report);
