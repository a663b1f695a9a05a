// Printing's start-up: the one place that knows every printing folder. It
// hands the driver table its own entries (the preview, the system printer and
// the printer families, whose hooks live above the table), binds no driver
// and fills the modules' printing table.
#pragma once

// Start-up: the driver table holds the program's own entries, slot 9 the
// no-printer hook, the modules' printing table is filled; prPrinterSetUp
// (after the hardware preferences) describes the preferred printer.
void prPrintingInstall();
void prPrinterSetUp();
// The driver table's own entries alone (part of prPrintingInstall; test
// programs and the fuzz targets, which print without the whole start-up).
void prDriversInstall();
