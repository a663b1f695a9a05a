// The spreadsheet's side of the graph engine's worksheet reads.
#pragma once

// Fills the graph engine's worksheet calls (grafSheet) with the spreadsheet's.
void ssGraphCellsInstall();
