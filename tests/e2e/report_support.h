// Report definitions made for the end-to-end runs before the program starts:
// columns linked onto a table and the usual page of a test report.
#pragma once
#include <cstdint>

struct RpColumn;
struct RpTable;
struct RpPageSetup;

// A column of the field or text name over columns first..last, linked last.
RpColumn* e2eRpAddColumn(RpTable* t, const char* name, int first, int last, unsigned format = 0);

// The current report's new page: a form of lines 1 to 4 and a table of lines
// 8 to 50, both 60 wide, on Letter in portrait, and font 0 of 12 points;
// null when memory ran out.
RpPageSetup* e2eRpPageNew();
