// The paper dialog: a box of two columns, the paper bins (with the two
// default entries below them) and the paper sizes, in which the user picks a
// paper choice; paperDispatch reaches it as operation 2.
#pragma once

struct PaperRec;

// Runs the dialog on the choice given as text (may be empty): 1 with the
// chosen paper text in the shared reply buffer, 0 when cancelled or out of
// memory. While paperPrefMode is set it runs for the hardware preferences:
// the bins and sizes are those of the lists prefPaper holds, the printer
// default is paperPrefPrinter's and the preference keyword is not offered.
int paperDialog(PaperRec* paper, const char* text);

// The availability the dialog shows, for the bin cursor on the bin with code
// bin (a table bin, PAPER_PREF_DEFAULT or PAPER_PRINTER_DEFAULT): bright[i]
// of the 11 bins in display order, then of the 18 sizes in table order.
void paperMarkAvailable(int bin, bool bright[11 + 18]);
