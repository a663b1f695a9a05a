// Linked into every test program, fuzz target and benchmark: the printer
// driver table holds the program's own entries (the preview, the system
// printer, the printer families) before anything runs, as the program's
// start-up leaves it. The entries' hooks live above the table, so the table
// stays empty until someone hands them in.
#include "print/printing.h"

namespace {

__attribute__((constructor)) void testPrintDrivers() { prDriversInstall(); }

}  // namespace
