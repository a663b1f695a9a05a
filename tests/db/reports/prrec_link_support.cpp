// The recording printer driver of the printing tests (tests/print), built into
// this test program too: the report run's printer output is checked against
// the records it takes in slot 9.
#include "../../print/prrec_support.cpp"
