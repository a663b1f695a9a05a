// What the report's page frame and its run share inside ss/files: the width
// of a character in a loaded report font, the run's state and its page heights.
#pragma once
#include "ss/files/print/ssreport.h"

// Width in dots of a character in the run's printer font number n (1 up);
// 0 for a font the run has not loaded.
long rptCharWidth(int n, int ch);

// Internal to each source that includes them.
namespace {

ReportRunState& R = rptRun;

// Dots down the page in the run's printer of a height in 1/720 inch.
inline long dotsDown(long v) { return static_cast<long>(v * static_cast<double>(R.vertRes) / 720.0 + 0.5); }

}  // namespace
