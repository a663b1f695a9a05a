// What the report's page frame and its run share inside ss/files: the width
// of a character in a loaded report font.
#pragma once

// Width in dots of a character in the run's printer font number n (1 up);
// 0 for a font the run has not loaded.
long rptCharWidth(int n, int ch);
