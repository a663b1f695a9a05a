// The report subsystem's state in one place: the current definition and its
// page setup, the report command's file, the run state that report code
// counts its failures in, and the editors' shared globals. One report is
// current at a time; every routine of the subsystem works on these.
#pragma once
#include <cstdint>

#include "core/file.h"

struct RpReport;
struct RpPageSetup;

// The run state of a report print. Every failure adds to errors after its
// message; loops of a run test it and stop.
struct RpRun {
  int32_t errors;
};

extern RpReport* rpCur;        // the current definition, null while no report command runs
extern RpPageSetup* rpPage;    // its page setup (refreshed when the page editor makes one)
extern FileRec rpFile;         // the report command's current file
extern RpRun rpRun;
extern int16_t rpFontLastPicked;  // last font picked through rpFontPickLast
extern char* rpExprResult;        // result of the full expression editor in rpEditExpr
extern char* rpKeywords;          // copy of message 1170 split at its blanks (null before the command)

// Clears the state (the command's start and end, tests); frees nothing.
void rpStateReset();
