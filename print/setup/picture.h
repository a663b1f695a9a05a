// Printing one CGM picture alone on a page, and loading the printer the
// hardware preferences name.
#pragma once

enum : int {
  PR_MSG_PICTURE = 35600,     // the picture could not be printed
  PR_MSG_NO_SYSTEM = 34879,   // the preferred printer cannot be described
  PR_MSG_NO_GENERIC = 34880,  // no printer at all
};

// Prints the metafile in a box centred on the preference paper; turned turns
// the picture by 270 degrees, shape makes the box 4 by 3 (3 by 4 turned).
void prPrintCgm(const char* file, int turned, int shape);
// The message a picture the printer refuses shows (35600; the spreadsheet's
// graph print sets its own 2088 while it prints).
extern int prCgmMessage;
struct PaperRec;
// The picture's box on the paper (dots): centred within the margins, at least
// a thirty-second of the page from each edge; shaped to 4 by 3 (3 by 4 turned).
void prCgmBox(const PaperRec* paper, int turned, int shape, unsigned* width, unsigned* height);
// 1 when a hook result lets the job carry on; 0 stops it (35600 shown for
// 6, 9, -3, -4, -5).
int prCgmResult(int result);
// Replaces the loaded description by the preferred printer's (the default
// printer when none or an unknown one is named; the generic printer when it
// cannot be described). Returns its argument.
long prLoadPreferred(long value);

// The two description builders the loader uses (tests replace them).
struct PrLoadCalls {
  int (*systemDesc)(const char* name);
  int (*genericDesc)();
};
extern PrLoadCalls prLoadUp;
void prLoadUpReset();
// The system's default printer name, and whether the system knows a name.
const char* prDefaultName();
int prNameKnown(const char* name);
