// Footnotes: the footnote command (word processor command 53: insert a note
// at the cursor, edit the next note from the cursor) and the note box, a
// ten-line editor over the lower or upper half of the work area. A note is a
// reference code in the text and a record in the document's footnote list
// holding its lines; numbers are given by renumbering or pagination.
#pragma once
#include "wp/model/model.h"

enum { WP_NOTE_LINES = 10, WP_NOTE_LINE = 256, WP_NOTE_TEXT_MAX = 255 };

void wpNoteCommand();
void wpNoteInsert();
void wpNoteEdit();
// Edits lines (ten lines of WP_NOTE_LINE bytes, in and out) in the note box
// under title: 1 when accepted with F10, 0 after Escape (lines unchanged).
int wpNoteBoxEdit(char (*lines)[WP_NOTE_LINE], const char* title);
// Splits an editor text ("~" after each line) into the ten lines: text
// after a tenth line break stays in the tenth line.
void wpNoteSplit(const char* text, char (*lines)[WP_NOTE_LINE]);
// The number of lines to keep: up to the last one that is not empty (0 none).
int wpNoteLastLine(char (*lines)[WP_NOTE_LINE]);
// A footnote record holding lines 1..count; null when memory ran out.
WpNoteRec* wpNoteRecMake(char (*lines)[WP_NOTE_LINE], int count);

enum {
  WP_MSG_NOTE_TITLE = 95, WP_MSG_NOTE_ROW = 96, WP_MSG_NOTE_EDIT_TITLE = 172,
  WP_MSG_NOTE_NO_KEY = 2048, WP_MSG_NOTE_NONE = 2049, WP_MSG_NOTE_NO_FONT = 2263,
};
