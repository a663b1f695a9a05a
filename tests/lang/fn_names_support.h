// Test-only function names for compiling formulas in the function tests: a
// small stored name table built in memory and loaded as the function-name
// table while a test runs (the installed tables are the resources' business).
#pragma once

// Loads the test names into calcFuncNames; fnTestNamesUnload puts back the
// table that was there.
void fnTestNamesLoad();
void fnTestNamesUnload();
