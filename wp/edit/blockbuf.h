// Block buffers: a copied or cut block held as a document record of its own
// (its own fonts, formats, rulers, sections, side lists, footnotes and named
// marks), and its insertion into the current document at the cursor.
// What a reader must not get wrong: nothing inside a buffer refers to the
// document it came from (every index, font code, mark id and footnote key is
// the buffer's own), so a buffer outlives its source and pastes any number of
// times; the insertion maps everything back into the receiving document.
#pragma once
#include <cstdint>

#include "wp/model/model.h"

// The three buffer slots and their kind words (1 text, 2 column buffer); a
// null slot is an empty buffer. wpBufBuilding holds the buffer under
// construction while wpBlockToBuffer runs.
extern WpDocRec* wpPasteBuf;
extern WpDocRec* wpDeleteBuf;
extern WpDocRec* wpTempBuf;
extern int16_t wpPasteBufKind, wpDeleteBufKind, wpTempBufKind;
extern WpDocRec* wpBufBuilding;

// Copies the marked block (wpSel, wpSelKind: 1 a text buffer, else a column
// buffer) into a new buffer stored in *slot; the slot's previous buffer is
// released. 1 on success; 0 on memory or abort, the slot unchanged. The
// cursor is the same afterwards.
int wpBlockToBuffer(WpDocRec** slot);
// Inserts the buffer of *slot at the cursor of the current document; the
// buffer stays as it was. Neither marks the document changed nor repaints.
void wpBufferToText(WpDocRec** slot);
// Writes the preview of the paste or deletion slot into the description text.
void wpBufPreview(WpDocRec** slot);
// The preview field of a slot reset to ']' and 23 blanks.
void wpBufPreviewClear(WpDocRec** slot);
// Frees the paste and deletion buffers (module start and end).
void wpBufsFree();
// A new text line of line's table cell right after it (the band's spacing
// lines made as the format needs); null when it cannot be made.
WpLineNode* wpCellLineAfter(WpLineNode* line);
// 1 when a buffer that holds a table after ordinary text would be pasted on
// a table line.
int wpBufRefusedAtCursor(const WpDocRec* buf);

enum {
  WP_BUF_TEXT = 1, WP_BUF_COLUMN = 2,
  WP_PREVIEW_PASTE = 9, WP_PREVIEW_DELETE = 45, WP_PREVIEW_WIDTH = 24,
  WP_MSG_MARK_CLASH = 1020, WP_MSG_MARK_CLASH_COPY = 1021, WP_MSG_MARK_CLASH_DEL = 1022,
  WP_MSG_MARK_RENAME = 1023, WP_MSG_KEEP_BREAK = 1035, WP_MSG_TOO_MANY_FONTS = 1073,
  WP_MSG_MARK_NAME_BAD = 2056, WP_MSG_MARK_NAME_USED = 2057,
};
