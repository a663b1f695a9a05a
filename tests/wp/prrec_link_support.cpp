// The recording printer driver of the printing tests (tests/print), built into
// this test program too: document printing is checked against the records it
// sends through slot 9.
#include "../print/prrec_support.cpp"
