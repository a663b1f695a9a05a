// Linked into every test program: the printer driver table holds the
// program's own entries (the preview, the system printer, the printer
// families) before anything runs, as the program's start-up leaves it. The
// entries' hooks live above the table, so the table starts empty until
// someone hands them in.
#include "print/printing.h"

namespace {

__attribute__((constructor)) void testPrintDrivers() { prDriversInstall(); }

}  // namespace
