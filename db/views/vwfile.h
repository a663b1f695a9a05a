// View files (".vws", and ".vw" for definitions): a document header of module
// 3 and kind 50, then a stream of records (a 16-bit length, a tag byte and the
// tag's fields, little-endian), enciphered after the header when the view is
// protected. The writer replaces the file through the safe update; the reader
// opens every database the view names, checks each item against its file,
// resolves the links between the files and checks stored code before it keeps
// it. A damaged file ends the read with a message and leaves the view empty:
// every count, length, offset and index is held against what was read.
#pragma once
#include <cstdint>

#include "core/file.h"
#include "db/storage/dbview.h"

enum : int {
  VW_DOC_KIND = 50,        // the document kind of view files
  VW_VERSION_PLAIN = 102,  // every file own-format under a plain name
  VW_VERSION_FULL = 103,   // file references with kit fields and servers
  VW_LINK_ITEMS_MAX = 19,  // link items of one relation
};

// Record tags, in the order the writer emits them.
enum : uint8_t {
  VW_TAG_HEADER = 10,
  VW_TAG_FILE = 11,
  VW_TAG_ITEM = 12,
  VW_TAG_CONDITION = 13,
  VW_TAG_EXPRESSION = 14,
  VW_TAG_TEXT = 15,
  VW_TAG_TABLE = 16,
  VW_TAG_PLACEMENTS = 18,
  VW_TAG_RELATIONS = 19,
};

// Messages of the view files.
enum : int {
  VWM_FIELD_FAILS = 1201,   // "%s": a field missing from its file ends the read
  VWM_PROTECTED = 1207,     // "%s": the view is protected (above the password prompt)
  VWM_DATE_MASKS = 1313,    // + the date order (1 to 3): the date mask of old files
  VWM_LINK_FIELD = 2017,    // "%s": a link's target field is not in its file
  VWM_OPEN = 2022,          // the view file cannot be opened
  VWM_LINK_KEY = 2036,      // "%s": a link's target field begins no key
  VWM_OPEN_ELSEWHERE = 2063,// "%s": the database is open from another folder, or locked
  VWM_PASSWORD = 2070,      // a wrong password
  VWM_NEWER = 2100,         // a newer version of the file
  VWM_UPDATE = 2220,        // the safe update cannot start
  VWM_NO_FIELD = 2239,      // "%s": an item's field is not in its file
  VWM_DAMAGED = 2240,       // no view file, or a damaged one
  VWM_PROC_NAME = 2294,     // a variable item named like a procedure
  VWM_BAD_NAME = 2317,      // a bad database file name
  VWM_STD_VIEW = 2224,      // the standard view could not be made
  VWM_SERVER = 2440,        // the server shown when a file reference names none
};

// Writes view to the file vw_name names through the safe update. file is the
// caller's record of the view file (open, or null: it is opened or created
// here); when the update cannot even start, the caller's file is closed and,
// with deleteOnFailure, deleted. The file's new size, 0 on failure (its
// message shown; the old file intact).
long vwWriteFile(DbView* view, FileRec* file, int deleteOnFailure);
// Fills view (fresh from vwAlloc or vwClear) from the file vw_name names, or
// from file when the caller has it open; lock opens each database so that its
// records can be locked. 1, or 0 after the message, the view left empty.
int vwReadFile(DbView* view, FileRec* file, int lock);

// One file reference: the database named (plain, own or kit, local or on a
// server) found open or opened into the next file slot. 1, or 0 after its
// message with nothing added.
int vwOpenFileRef(const char* name, DbView* view, int slot, int lock, const uint8_t* check, int isProtected,
                  const char* datafile, const char* keyfile, const char* server, const char* user,
                  const char* password, int kind, int onServer, int login);
// The full path of a database the view names: a name without a folder lies in
// the view file's folder; the extension rule applies. 1, or 0 for a bad name.
int vwRefName(char* out, const char* name, const char* extensionRule, const DbView* view);
// Checks a database-field item against its file (the field found by number,
// else by name): 0, or 2239 with vi_fieldno -1. The item takes the field's type.
int vwCheckItemField(DbView* view, DbViewItem* item);
// Runs the view's cipher (CIPHER_ENCODE or CIPHER_DECODE) over n bytes of the
// record stream in place; *first marks the stream's first bytes (the chain
// starts there) and is cleared. 1, or 0 when the cipher cannot run.
int vwCipherStream(CipherCtx* cipher, uint8_t direction, bool* first, uint8_t* p, size_t n);
// The byte length of an item's text block: up to the furthest end of its
// pieces (the initial value, in a block laid out in order).
int vwItemTextLength(const DbViewItem* item);
