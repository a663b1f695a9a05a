// Calls out of the database storage layer: up into the database module (its
// message display), into the document header and cipher, into the B-tree
// index layer, and the bridge to the keyed-file kit. Each table starts at
// fallbacks (dbStorageCallsReset) that the program's wiring replaces; the
// fallbacks answer as the layer being absent would. The program's wiring
// fills dbIndex with the B-tree layer's ctIndexCalls (ctindex.h).
#pragma once
#include <cstdint>

#include "core/cipher.h"
#include "core/file.h"

struct CtIndexContext;
struct DbHandle;
struct DbFileState;
struct DbView;

// How a message is shown.
enum : int {
  DB_MSG_ERROR = 0,        // an error (waits for a key)
  DB_MSG_INFO = 1,         // information on the message row
  DB_MSG_INFO_BELOW = 2,   // information one row below the message row
  DB_MSG_CLEAR_BELOW = 3,  // clears that row again (number 0)
  DB_MSG_FETCH = 4,        // the text is fetched but not shown
};

struct DbUpcalls {
  // Shows message number (with arg for a "%s" text) as kind says.
  // Fallback: the supervisor's message row.
  void (*message)(int number, int kind, const char* arg);
  // Shows message number as an error whose text is a format with one
  // integer, value. Fallback: the supervisor's message row.
  void (*errorNumber)(int number, int value);
  // Ends the database module (leave command, Part of the module start).
  // Fallback: sets the supervisor's quit flag.
  void (*moduleQuit)();
  // Receives the file another module handed over (its path). Fallback:
  // nothing is loaded, so the file stays where it is.
  void (*receiveFile)(const char* path);
  // The database status-line painter with the status hook's two arguments.
  // Fallback: nothing drawn, 0.
  int (*statusLine)(int a, int b);
  // Shows message number, or a text, in the message box of the database
  // commands (an error that waits for a key, the rows put back). Fallback:
  // the supervisor's message row.
  void (*msgBox)(int number);
  void (*msgBoxText)(const char* text);
  // Repaints a view's contents and the status line after a move. Fallback:
  // nothing drawn.
  void (*repaint)(DbView* view);
};
extern DbUpcalls dbUp;

// The document header and cipher of a data file.
struct DbDocCalls {
  // Reads and checks the document header at the file's position: its length
  // (32 or more), or 0 to 3 when it is none of this module and kind.
  int (*headerRead)(int module, int kind, uint8_t* buf, FileRec* f, CipherCtx* ctx);
  // Builds a header of the kind into out (1024 bytes); its length, 0 on failure.
  int (*headerWrite)(const uint8_t* old, uint8_t* out, int pad, int kind, CipherCtx* ctx);
  // Reads a password after the prompt message without showing it; plain gets
  // the typed text (17 bytes), key the key of the document header's own
  // derivation. 1 when ended with Enter, 0 when cancelled.
  int (*passwordEntry)(uint8_t* key, int prompt, char* plain);
  int (*cipherOpen)(CipherCtx* ctx);  // 1, 0 when its work buffer cannot be had
  void (*cipherClose)(CipherCtx* ctx);
  CipherFn cipher;  // the built-in cipher routine
};
extern DbDocCalls dbDoc;

// The B-tree index layer as the definition read, save and close use it.
// Error numbers are the index layer's (0 none); errorMsg turns the current
// one into a message number.
struct DbIndexCalls {
  // The program's index context, creating it when there is none (node units);
  // null when it cannot be had.
  CtIndexContext* (*context)(int create, int nodeUnits);
  // Takes a key-file slot for h: sets the file state's keySlot and h->indexCtx;
  // the key-number base, 0 on failure.
  int (*slotOpen)(DbHandle* h);
  // Opens the key file named into the slot of base, in the data file's open
  // mode (and so in its sharing); the error number.
  int (*indexOpen)(int base, const char* name, unsigned mode);
  // Flushes (mode 1: and commits) or closes the key file of key number; the error number.
  int (*indexClose)(int keyNumber, int mode);
  // Gives the slot of base back (0: none).
  void (*slotClose)(int base);
  int (*errorMsg)();
  // The owner handle of the index numbered keyNumber (null when none exists), and its change.
  DbHandle* (*indexOwner)(int keyNumber);
  void (*indexOwnerSet)(int keyNumber, DbHandle* owner);
};
extern DbIndexCalls dbIndex;

// Puts the fallbacks back into dbUp, dbDoc and dbIndex.
void dbStorageCallsReset();

// The bridge to the keyed-file kit. No kit engine is part of the program yet:
// opening answers the kit's "cannot be opened" and closing has nothing to do.
// type: 0 create, 1 shared, 2 exclusive, 4 for deleting a server database.
int fcFilesOpen(DbFileState* fs, int type);  // 0 open, else the kit's error
int fcFilesClose(DbFileState* fs);           // 0, else the kit's error
// The kit's address of the record it read last (cleared when taken), and the
// value it reports for the data file: the suffix of a kit file's key values.
// Without an engine no kit record is ever read: both are 0.
uint32_t fcKitLastAddress(DbFileState* fs);
uint32_t fcKitFileValue(DbFileState* fs);
