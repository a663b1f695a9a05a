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
  // Whether the user asked to stop a long pass (a break key answered yes).
  // Fallback: 0, the pass goes on.
  int (*checkAbort)();
  // Repaints the frames and contents of the first n views that have a
  // window, writing back a changed record first when writeBack is set.
  // Fallback: nothing drawn.
  void (*repaintWindows)(DbView* first, int n, int writeBack);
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

// ---- The keyed-file kit (kit databases). The engines live in isam/; the
// program's wiring fills dbKit with one of them (isamKitCalls). A session is
// one kit instance: a set of local files or one server connection.

// One entry of a kit data file's field list.
struct DbKitField {
  char name[32];
  int32_t offset;  // in the record image; variable-length texts follow the fixed part
  int32_t kitType; // 8 mark, 231 serial, 144 fixed text, 146 variable text, 103 number
  int32_t length;
};
// One segment of a kit index: a field of the field list.
struct DbKitSegment {
  int16_t field;   // position in the field list
  int16_t length;
  int16_t mode;    // 257 the serial; 12 a value; + 0x10 descending; + DB_KIT_MODE_MARKED
  int16_t kind;    // marked: the record image's byte holding the value's kind (DB_V_*)
};
// A marked segment keys a number (a date, a time) by its kind as well: an
// empty, not-available or error value (kind byte 9, 2 or 3; an error's code
// is the value's first byte), and a key value whose segment holds the
// storage layer's special-value marker (0xFF, the code, four zeros, 0x03
// 0x7F), takes a mark that orders before every number: not available,
// then errors by code, then empty. A description of marked segments is
// stored with the kind's place after each segment's mode.
enum : int16_t { DB_KIT_MODE_MARKED = 0x40 };
enum : int { DB_KIT_SEGMENTS = 16, DB_KIT_FIELDS_MAX = 1024, DB_KIT_INDEXES_MAX = 16 };
// One index: index 0 is the serial index.
struct DbKitIndex {
  int16_t keyLength;  // the key bytes without the 8-byte position suffix
  int16_t dups;
  int16_t segCount;
  DbKitSegment segs[DB_KIT_SEGMENTS];
};
// What creating or rebuilding a data file needs.
struct DbKitDesc {
  int16_t fixed;       // fixed-length records
  int16_t fieldCount;
  const DbKitField* fields;
  int16_t indexCount;  // the serial index included
  const DbKitIndex* indexes;
};

// Relations of a kit search or read.
enum : int {
  DB_KIT_EQ = 0, DB_KIT_GE = 1, DB_KIT_LE = 2, DB_KIT_GT = 3, DB_KIT_LT = 4,
  DB_KIT_PREV = 5, DB_KIT_FIRST = 6, DB_KIT_LAST = 7,
};
// Kit answers the storage layer tests for (0 is success).
enum : int {
  DB_KIT_NO_MEMORY = 82,
  DB_KIT_MISSING = 12,       // a file is missing or cannot be opened
  DB_KIT_DUPLICATE = 2,      // a unique key already stored
  DB_KIT_NOT_FOUND = 101,    // no record or key answers the search
  DB_KIT_IN_USE = 47,        // another user holds the file in a mode that excludes this open
  DB_KIT_BAD_FILE = 14,      // the file is not a kit file or is damaged
  DB_KIT_NO_RESOURCE = 408,  // no resource of that name
  DB_KIT_LOGON_BAD = 450,    // 450..452: the log-on was refused (user or password)
  DB_KIT_NO_SERVER = 133,    // the server cannot be reached
  DB_KIT_NO_TX = 71,         // no transaction is open
  DB_KIT_UNAVAILABLE = 12,   // no engine: the files cannot be opened
  DB_KIT_LISTING = 555,      // the server lists its folders
};
// Folder requests of serverDir: the listing question (answered by
// DB_KIT_LISTING when the server lists folders); a listing, the file pattern,
// DB_KIT_DIR_LIST and the folder, answered by the folder after the byte 2
// and its entries (sub-folders with a final "/", then the files), each ended
// by a zero, an empty one last, or by the size needed when out is too small;
// a folder check, DB_KIT_DIR_CHECK and the name, 0 when it is a folder.
#define DB_KIT_DIR_QUESTION "ls?"
enum : char { DB_KIT_DIR_LIST = '\x02', DB_KIT_DIR_CHECK = '\x03' };
// Open modes.
enum : int { DB_KIT_OPEN_SHARED = 1, DB_KIT_OPEN_EXCLUSIVE = 2, DB_KIT_OPEN_REBUILD = 3 };

struct DbKitCalls {
  // Starts a session: local (server null) or on the server named (host, or
  // host:port), with the user and password. Null with err set on failure.
  void* (*logon)(const char* server, const char* user, const char* password, int* err);
  void (*logoff)(void* s);
  // Creates a data file and its index file (paths with their extensions);
  // an existing pair is replaced.
  int (*create)(void* s, const char* dataPath, const char* indexPath, const DbKitDesc* d);
  // Opens a data file with its index file in a DB_KIT_OPEN_* mode; *file gets
  // the data file number (the index file is number + 1).
  int (*open)(void* s, const char* dataPath, const char* indexPath, int mode, int* file);
  void (*close)(void* s, int file);
  // Deletes an open file pair (closing it); renames it (new paths).
  int (*remove)(void* s, int file);
  int (*rename)(void* s, int file, const char* dataPath, const char* indexPath);
  // The field list (into out, up to max entries): the count, -1 on failure.
  int (*fields)(void* s, int file, DbKitField* out, int max);
  int (*fileMode)(void* s, int file);  // 0x4 variable-length records
  // Adds a record (the engine fills its serial into the image); rewrites the
  // record whose serial the image holds.
  int (*add)(void* s, int file, uint8_t* image, int length);
  int (*rewrite)(void* s, int file, const uint8_t* image, int length);
  // Reads the record answering the relation on index key (a file's key
  // numbers: file + 1 the serial index, then its user indexes); image gets
  // at most *length bytes and *length the record's length; keyOut (when not
  // null) the index entry found with its 8-byte position suffix.
  int (*find)(void* s, int key, int relation, const uint8_t* value, uint8_t* image, int* length, uint8_t* keyOut);
  // Turns a key value (segments, then the suffix) into the engine's order.
  void (*keyForm)(void* s, int key, uint8_t* value);
  // Entries from first to last, both included; the entry n places after start.
  int32_t (*keyCount)(void* s, int key, const uint8_t* first, const uint8_t* last);
  int (*keyNth)(void* s, int key, const uint8_t* start, int32_t n, uint8_t* out);
  int32_t (*indexCount)(void* s, int key);
  double (*serialValue)(void* s, int file);  // the last serial given
  uint32_t (*lastAddress)(void* s);          // of the record read last; cleared
  // Resources: the whole record (15-byte head first). get copies at most
  // length bytes and gives the stored length in *stored (may be null).
  int (*resGet)(void* s, int file, const char* name, uint8_t* buf, int length, int* stored);
  int (*resAdd)(void* s, int file, uint8_t* buf, int length);  // fills the number in
  int (*resUpdate)(void* s, int file, const uint8_t* buf, int length);
  // Transactions: begin answers nonzero on success; a save point its number
  // (0 failure); restore to 0 returns to the transaction's start.
  int (*txBegin)(void* s);
  int (*txCommit)(void* s);
  int (*txAbort)(void* s);
  int (*txSavePoint)(void* s);
  int (*txRestore)(void* s, int point);
  // Servers answering a search (the next answer into out, "name|address|";
  // 0 with an empty text when none is left, 1 when the search is complete);
  // a folder request (listing question, listing, folder check) as the
  // server-file picker sends it.
  int (*serverSearch)(int port, char* out, int size);
  int (*serverDir)(void* s, const char* request, char* out, int size);
  // Replaces the user indexes of an open data file (indexes[0], the serial
  // index, stays as it is; count includes it) and fills the index file
  // afresh from the records; on failure the old indexes stay.
  int (*indexSet)(void* s, int file, const DbKitIndex* indexes, int count);
  // Reads a data file's records in serial order, a batch at a time, for the
  // table display. ctl is the file state's batch control: begin sets ctl[1]
  // to the record count and ctl[2] to the records one batch of size bytes
  // holds (the engine keeps its own state from ctl[3] on); next fills buf
  // with the next batch, each record as DB_KIT_BATCH_HEAD bytes (the serial
  // twice, 4 bytes each, most significant first; then the image's length,
  // 4 bytes little-endian) and the image; end lets the read go.
  int (*batchRead)(void* s, int file, uint32_t* ctl, uint8_t* buf, int size, int mode);
  // The index descriptions of an open data file, the serial index first, into
  // out (up to max): their count, -1 on failure.
  int (*indexes)(void* s, int file, DbKitIndex* out, int max);
};
extern DbKitCalls dbKit;
enum : int {
  DB_KIT_BATCH_END = 1, DB_KIT_BATCH_NEXT = 2, DB_KIT_BATCH_BEGIN = 3,
  DB_KIT_BATCH_HEAD = 12, DB_KIT_BATCH_BYTES = 31000,
};

// The database settings the bridge reads (the database parameters).
struct DbKitSettings {
  int share;                  // databases of one server and user share an instance
  const char* defaultServer;  // the server of a database named without one
  int serverLocal;            // server databases are taken from localFolder
  const char* localFolder;
};
struct DbKitUp {
  // Fallback: none set, no server, no folder.
  DbKitSettings (*settings)();
};
extern DbKitUp fcUp;

// The bridge to the keyed-file kit (dbkit.cpp).
// type: 0 log on only, 1 shared, 2 exclusive, 3 exclusive rebuilding a
// missing index file, 4 as 2 for deleting a server database.
int fcFilesOpen(DbFileState* fs, int type);  // 0 open, else the kit's error
int fcFilesClose(DbFileState* fs);           // 0, else the kit's error
// The files closed and opened again as type asks (0: left closed) within the
// kit session that serves fs, so no new log-on is needed (the password is
// gone once an open has used it). Refused, the files open as they were.
// The keys of the handles on fs follow the files' numbers. 0, else the
// kit's error.
int fcFilesReopen(DbFileState* fs, int type);
// The kit's address of the record it read last (cleared when taken), and the
// value it reports for the data file: the suffix of a kit file's key values.
uint32_t fcKitLastAddress(DbFileState* fs);
uint32_t fcKitFileValue(DbFileState* fs);
// The kit session serving fs (null when none is logged on).
void* fcSession(DbFileState* fs);
// The last serial the kit gave in the data file; renames the open kit files
// to the paths of newName (the data path, its index beside it).
double fcKitSerialValue(DbFileState* fs);
int fcKitRename(DbFileState* fs, const char* newDataPath);
// The batch read of the table display on the file state's batchFile (see
// DbKitCalls::batchRead); 0, else the kit's error.
int fcKitBatchRead(DbFileState* fs, uint8_t* buf, int size, int mode);
// The index layer's searches of a kit database (dbkitrec.cpp): the record
// answering relation (DB_KIT_*) on h's key keyNumber (the index file's number:
// the serial index) for value (a key value with its suffix; none for first,
// last and previous). Its ordinal, 0 when none; out (when given, not for
// equal) the key value found. fill: the suffix is searched as 0xFF bytes.
int32_t fcSearch(DbHandle* h, int keyNumber, int relation, const uint8_t* value, uint8_t* out, int fill);
// 1 when h made the last search and it found a record (its ordinal in *pos,
// 0 after a failed search); forgetting it (files closed, records rolled back).
int fcSearchFound(const DbHandle* h, double* pos);
void fcSearchForget();
// The share of h's key keyNumber whose entries lie below value (as fcSearch
// takes it), in ten-thousandths, for the query planner; -1 when the kit
// cannot tell. Counts the entries: meant for a few probes, not for a scan.
int32_t fcKeyShare(DbHandle* h, int keyNumber, const uint8_t* value);
// Forgets every instance (the counter back at 0); for tests and the end.
void fcBridgeReset();
