// Word-processor document files: the writer that turns a document into the
// program's own document format, the loader that reads it back, the plain-text
// loader and writer, and the load driver that tells the kinds of file apart.
// Every reader bounds each length by what it has read: damaged input ends the
// load with its message (2252 and kin) and leaves nothing of the new document;
// a writer failure leaves the caller to abandon its work copy.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "supervisor/tables/paper.h"
#include "wp/model/model.h"
#include "wp/model/prefs.h"
#include "wp/model/wpup.h"

// Load flags: added together; 0 means the load failed.
enum : int { WP_LOAD_OK = 1, WP_LOAD_HIDDEN = 4, WP_LOAD_REFORMAT = 8, WP_LOAD_PAGINATE = 16 };

enum : int {
  WP_HEAD_SIZE = 27,       // the file head block after the document header
  WP_READ_BUF = 3072,      // input block of the loaders
  WP_WRITE_BUF = 6144,     // output block of the writer
  WP_TEXT_CUT = 300,       // a plain-text line is cut after this many columns
  WP_TEXT_RIGHT = 43200,   // widest right edge of a plain-text document, twips
  WP_MARK_NAME = 12,       // bytes of a named mark's name field
  WP_PITCH_MIN = 1,        // the pitches a format may have, characters per inch
  WP_PITCH_MAX = 24,
};

enum : int {
  WP_MSG_DAMAGED = 2252,
  WP_MSG_EARLIER = 2253,
  WP_MSG_FONT_UNDEF = 2191,
  WP_MSG_FONT_SLOT = 2170,
  WP_MSG_LOAD_MEMORY = 34826,
  WP_MSG_READ = 34892,
  WP_MSG_WRITE = 34883,
  WP_MSG_PASSWORD = 34943,
  WP_MSG_RULER_COPY = 2261,
  WP_MSG_EARLY_PAGES = 2262,
  WP_MSG_NO_TEXT = 2145,
  WP_MSG_NO_GRAPH = 2144,
  WP_MSG_LIST_BROKEN = 34868,
  WP_MSG_SAVING = 110,
  WP_MSG_TEXT_KEPT = 2956,  // "%d": characters of a UTF-8 text the code page lacks, kept in marks
  WP_MSG_TEXT_LOST = 2958,  // "%d": characters a text save had to write as '?'
};



// Loads an opened file into doc (an empty document of wpDocNew): the program's
// document format, the earlier format (wp/files/docearly.h; the document stays
// changed after its reformat), or plain text; the load flags, 0 after a failure whose
// message was shown (or a cancelled password). doc is made current for the
// steps after the load and the previous current document is put back.
int wpLoadFile(FileRec* file, WpDocRec* doc);
// A document key held in memory (the merge's copy of a locked document): a
// file whose header proves this key loads without asking for the password.
// Null, the start value, always asks.
extern const CipherCtx* wpLoadKey;
// The two loaders behind it (the file positioned after the header, or at 0).
int wpLoadCurrent(FileRec* file, WpDocRec* doc);
int wpLoadText(FileRec* file, WpDocRec* doc);
// Font slot 0 of a document from the plain-text description; throws
// WpIoAbort (34826, 2170) when it cannot be made.
void wpLoadFontZero(WpDocRec* doc);

// Writes the current document to the open file from its position: 1, and
// dc_changed 0; 0 after a failure whose message was shown.
int wpDocWrite(FileRec* out);
int wpTextWrite(FileRec* out);

// The 27-byte head block: builds it from the document (blockFile: a marked
// block is written) or checks one read (1 sound, 0 damaged).
void wpFileHeadBuild(const WpDocRec* doc, int blockFile, uint8_t* out);
int wpFileHeadCheck(const uint8_t* head);
