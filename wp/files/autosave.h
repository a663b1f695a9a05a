// The automatic save: every changed open document written, in the document
// format, to a file of its own named after it with the automatic-save kind,
// at the interval of the preferences. The pass runs only where the word
// processor waits for input and leaves the cursor, the screen, the command
// line and the history as it found them. It never writes over a user's
// file: a name that is an open document's file is passed by.
#pragma once

struct WpDocRec;

// One pass over the open documents; re-arms the timer and clears the request.
void wpAutosave();
// Writes one document to its automatic-save file: 1 when written. A failed
// write keeps the document's automatic-save bit, so the next pass tries again.
int wpAutosaveDoc(WpDocRec* doc);
