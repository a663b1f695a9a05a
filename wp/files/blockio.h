// The write command (83), which writes the marked block to a file of its own
// in the current document's kind, and the read command (84), which loads a
// document or text file and inserts its text at the cursor. Neither leaves a
// half-written file behind: the write goes through the safe rewrite, and a
// target the command did not create keeps its contents on any failure.
#pragma once

#include "core/file.h"

struct WpDocRec;

void wpCmdWrite();  // 83
void wpCmdRead();   // 84

// Prepares the write command's target from the typed name: 0 go on (the
// record open for writing, created or opened), 1 stop (message shown, or
// the user declined to replace the file).
int wpWriteTarget(const char* name, FileRec* target);
// Closes the block document b for writing: a paragraph start on its first
// line and a last line holding the end of the document; for a column block
// a line format of its own. 1, or 0 when b has no line or memory ran out.
int wpWrBlockEnd(WpDocRec* b);
// The current document's settings (default line format, page, note,
// language, colour and option settings, kind and name) copied into b.
void wpDocCopySettings(WpDocRec* b);
// A loaded document made ready to run on into the text after the cursor:
// an empty one becomes one line end, else its end of document goes and its
// last line no longer ends a paragraph.
void wpReadTrimEnd(WpDocRec* doc);

enum {
  WP_CMD_WRITE = 83, WP_CMD_READ = 84,
  WP_COL_RIGHT_MIN = 80,  // a column block's written right edge, columns at least
};
