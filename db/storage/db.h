// Open databases: the handle a user of a database holds, the file state its
// handles share, record buffers, field and key definitions, the own data-file
// layout and the operations that create, open, read, save and close them.
// Storage operations answer 0 or a message number (DBM_*) that the caller
// shows, unless the operation says it showed it. Everything that goes to or
// comes from a file is read and written field by field, little-endian.
#pragma once
#include <cstdint>
#include <vector>

#include "core/cipher.h"
#include "core/file.h"
#include "core/sys.h"
#include "platform/dirs.h"

struct CtIndexContext;  // the B-tree index layer's context
struct DbView;

// ---- Sizes and limits
enum : int {
  DB_FIELDS_MAX = 1000,      // fields of a definition
  DB_FIELD_LENGTH_MAX = 31000,
  DB_DATA_MAX = 31004,       // 4 + the sum of the field lengths, at most
  DB_KEY_SLOTS = 15,         // key slots of a definition block (fewer with fewer fields)
  DB_KEY_SEGMENTS = 16,
  DB_FIELD_NAME = 22,        // bytes of a field name with its terminator
  DB_FIELD_STORED = 28,      // stored bytes of a DbFieldDef
  DB_KEY_STORED = 70,        // stored bytes of a DbKeyDef
  DB_HEADER_AT = 2048,       // the 40-byte file header
  DB_HEADER_SIZE = 40,
  DB_CHECK_AT = 2088,        // the 16-byte password check block
  DB_CHECK_SIZE = 16,
  DB_FIELDS_AT = 2104,       // the field definitions
  DB_DOC_AREA = 1024,        // document header, zero-padded
  DB_GATE_BYTE = 1024,       // lock bytes: the gate, then the sharer slots
  DB_SLOT_FIRST = 1025,
  DB_SLOT_LAST = 2047,
  DB_DOC_KIND = 49,          // document kind of a data file
  DB_POS_BLOCK = 512,        // bytes of a record-position block
  DB_POS_ENTRIES = 128,
  DB_FIELD_BUF_MIN = 3000,   // least capacity of the shared field buffer after a close
  DB_AUTONUM_MAX = 2000000000,
};

// Storage kinds, field types, value kinds (a field's state byte).
enum : int16_t { DB_STORE_OWN = 1, DB_STORE_KIT = 2 };
enum : uint8_t { DB_T_NAME = 1, DB_T_TEXT = 2, DB_T_NUMBER = 3, DB_T_AUTONUM = 4, DB_T_DATE = 5, DB_T_TIME = 6 };
enum : uint8_t { DB_V_NUMBER = 0, DB_V_TEXT = 1, DB_V_NA = 2, DB_V_ERROR = 3, DB_V_EMPTY = 9 };
// Protection of a data file: none, password check only, check and enciphered records.
enum : uint8_t { DB_PROT_NONE = 0, DB_PROT_CHECK = 1, DB_PROT_CIPHER = 2 };
// lockState values besides a sharer slot (1025..2047).
enum : int32_t { DB_LOCK_NONE = 0, DB_LOCK_EXCLUSIVE = -1, DB_LOCK_SINGLE = -2 };

// Message numbers of the storage layer.
enum : int {
  DBM_PROTECTED = 1048,   // "%s" is protected (shown above the password prompt)
  DBM_WAITING = 1059,     // the wait notice of a lock wait
  DBM_NO_MEMORY = 2001,   // also: a failure without a number of its own
  DBM_WRITE = 2009,
  DBM_READ = 2020,
  DBM_SNAPS_HELD = 2021,
  DBM_OPEN = 2028,
  DBM_POS_OPEN = 2029,
  DBM_POS_ENTRY = 2030,
  DBM_PW_CANCEL = 2035,
  DBM_BAD_DEF = 2050,
  DBM_NO_DB = 2066,
  DBM_NO_RECORD = 2071,
  DBM_POS_WRITE = 2074,
  DBM_LOCKED = 2098,
  DBM_POS_CLOSE = 2185,
  DBM_DATA_CLOSE = 2186,
  DBM_PW_WRONG = 2213,
  DBM_SHARE = 2321,
  DBM_DOC_HEADER = 2369,
  DBM_KIT = 2409,
  DBM_KIT_DELETE = 2420,
  DBM_KIT_KEY_TAKEN = 2273,   // a kit write would repeat a unique key
  DBM_KIT_INDEX_ANEW = 1475,  // information: the kit index file is made again
  DBM_KIT_SERVER_FULL = 2413, // a kit write on a server refused (42)
  DBM_TX_BEGIN = 2414,
  DBM_TX_COMMIT = 2415,
  DBM_TX_ABORT = 2416,
  DBM_TX_SAVEPOINT = 2418,
  DBM_TX_ROLLBACK = 2419,
  DBM_PW_PROMPT = 33838,  // shared overlay: the password prompt
  DBM_PW_BAD = 34943,     // shared overlay: a wrong password
};

// A field definition: the same 28 bytes in memory and in a data file.
struct DbFieldDef {
  int16_t length;   // text: characters without terminator; numeric types: 8
  uint16_t offset;  // in a record buffer's data area
  uint8_t type;     // DB_T_*
  uint8_t flags;    // DB_FIELD_KEYED
  char name[DB_FIELD_NAME];
};
enum : uint8_t { DB_FIELD_KEYED = 0x01 };  // the first segment of a key definition

// A key definition; its first DB_KEY_STORED bytes (up to segDescending) are
// what definition blocks store.
struct DbKeyDef {
  int16_t segCount;      // 1..16
  int16_t dupsAllowed;   // values then carry the record-position suffix
  int16_t memberNumber;  // 0..14 in the key file
  int16_t segFields[DB_KEY_SEGMENTS];  // a stored slot with -1 first is empty
  uint8_t segLengths[DB_KEY_SEGMENTS];
  uint8_t segDescending[DB_KEY_SEGMENTS];
  DbKeyDef* next;
  int16_t keyNumber;     // the index layer's key number: key-file base + memberNumber
  int16_t suffixLength;  // 4 own files, 8 kit files
};

// One record held in memory.
struct DbRecBuf {
  uint8_t* data;       // recLength - 4 bytes; each field at its offset
  uint8_t* states;     // fieldCount state bytes (DB_V_*)
  uint8_t** keySnaps;  // keyCount key values taken when read for update
  int32_t recNumber;   // 0 an empty new record; negative a pending one
  uint16_t storedLength;
  int16_t live;        // 1 when not deleted
  int16_t locked;      // 1 while key snapshots (and the record lock) are held
  DbRecBuf* next;
};

// The state of one open database, shared by its handles. The fields from
// version to hdrReserved are the image of the 40-byte file header.
struct DbFileState {
  double version;       // 4.0
  double stamp;         // day serial of the creation, renewed when a record is numbered
  int32_t recCount;     // highest record number given (own files)
  int32_t dataStart;    // where record data begins (own files)
  int32_t autoNumber;   // last automatic number given
  int32_t dataEnd;      // where the next record is appended (own files)
  int16_t fieldCount;
  int16_t fixedRecords; // 1 fixed-length records
  uint8_t defChanged;   // the definition is written at the next definition save
  uint8_t protection;   // DB_PROT_*
  int16_t hdrReserved;  // written back as read
  int32_t lockState;    // DB_LOCK_*, or this user's sharer slot 1025..2047
  int16_t refCount;     // handles sharing this state
  int16_t hdrLockDepth; // nesting of the header lock
  int32_t posBlockNo;   // block held in posBlock; -1 to be read again
  int16_t keyCount;
  int16_t keySlot;      // key-number base of the key file in the index layer; 0 none
  int16_t posBlockDirty;
  int16_t dataChanged;  // records changed since the last SAVE
  int16_t hdrMark;      // -1 after an exclusive lock read the header afresh
  int16_t hdrChanged;   // the header changed in memory; the header write clears it
  uint8_t checkBlock[DB_CHECK_SIZE];  // salt and check value of the password
  char stem[FILE_PATH_MAX];           // the data file's name without folder and extension
  char dataPath[FILE_PATH_MAX];
  FileRec dataFile;
  FileRec posFile;
  FileRec keyFile;
  FileRec kitDataFile;   // handle word: the kit data file number
  FileRec kitIndexFile;  // handle word: the kit index file number, 0 while closed
  int16_t storageKind;   // DB_STORE_*
  // The connection to the keyed-file kit (kit files only).
  int16_t onServer;
  char serverName[255];
  char userName[255];
  char password[255];
  char instanceName[255];
  uint8_t kitConfig[516];
  uint32_t kitFlag;
  int16_t logonQuiet;    // no user-name or password prompt
  int16_t instanceActive;
  uint32_t dbcResource;
  int32_t serialOffset, deletedOffset, statesOffset, dataOffset;
  int32_t txActive;
  void** cacheRecords;   // word 0 the count n, entries 1..n
  uint32_t batchCtl[260];
  void* kitDescription;
  void* cacheNext;
  void* cachePrev;
  uint32_t savePoints[256];
  int32_t batchFetched;
  int16_t batchFile;
  uint32_t batchSpare;
  void* cacheSlot;
  int32_t* fieldOrder;
  int32_t* kitFieldPos;
  int32_t* fieldOffsets;
  uint32_t denseLimit;
  uint8_t dbcValue[8];
  // Views of the data and position files, read without a system call while
  // no other user can change them (the exclusive lock, or no sharing);
  // kept while the database is shared, closed when it is closed or made anew.
  SysMap dataMap;
  SysMap posMap;
  SysMap keyMap;  // the key file's: the index layer reads its nodes through it
  // While a caller reads every record in turn (dbScanBegin to dbScanEnd),
  // the data file's bytes from scanAt come from this window, scanHave long.
  uint8_t* scanBuf;
  long scanAt;
  long scanHave;
  // A pass over a file others share reads a position block at a time under
  // one shared hold of its entries, with the records those entries name
  // (one read when they lie near): scanEntries holds block scanBlock's
  // entries as read then (-1: none), for records up to scanCount; the
  // window holds their records as they were under the hold.
  uint8_t* scanEntries;
  int32_t scanBlock;
  int32_t scanCount;
  // Records appended while no other user reads the data file wait here and
  // reach the file in one write: tailUsed bytes for the file from offset
  // tailAt on. Whatever else reads or writes that part of the file, writes
  // the header, commits, closes or shares the file writes them first.
  uint8_t* tail;
  int32_t tailAt;
  int32_t tailUsed;
  // The header and check block as the exclusive lock read them: a hand-back
  // that finds them unchanged (a query that only read) writes neither.
  uint8_t heldImage[DB_HEADER_SIZE + DB_CHECK_SIZE];
  // The sharer slot this user held when it took the file whole: the
  // whole-file lock of the data file was laid over it, and giving the file
  // back shrinks that lock to the slot again (0: no slot kept).
  int32_t heldSlot;
  // The key file was written since its last commit (or opened since): the
  // next commit must reach the medium; without it the commit is skipped.
  uint8_t keyUnsynced;
};

// One user's handle of an open database.
struct DbHandle {
  DbFileState* fileState;
  uint16_t recLength;   // largest record image: 4-byte head, state bytes, field data
  int16_t noRecord;     // the current buffer holds a record that is not stored
  DbRecBuf* curBuf;
  DbRecBuf* bufList;
  int16_t pendingLow;   // lowest position given to a pending new record
  DbFieldDef* fields;   // fieldCount entries; shared with the file state's other handles
  uint8_t* posBlock;    // 512 bytes: one record-position block (variable-length records)
  CtIndexContext* indexCtx;
  DbKeyDef* keyDefs;    // shared like fields
  CipherCtx* cipher;    // the data file's cipher; shared like fields
  DbHandle* next;
};

// One use of the 40-byte header with its nesting header lock.
struct DbHdrAccess {
  DbFileState* fileState;
  int16_t lockNeeded;  // multi-user mode and a shared database
  int16_t locked;      // this access holds the header lock
  FileRegion region;   // dataFile, 2048, 40
};

// The regions a record operation locks, released in the order entry, lock
// byte, moved region, record bytes.
struct DbIoCtx {
  int16_t keysTouched;
  int16_t movedHeld;
  FileRegion moved;
  int16_t lockByteHeld;
  FileRegion lockByte;  // dataFile, P, 1
  int16_t bytesHeld;
  FileRegion bytes;     // dataFile, P + 1, 3 (then L + 3)
  int16_t entryHeld;
  FileRegion entry;     // posFile, 4r, 4
};

// ---- Globals
extern DbHandle* dbHandleList;   // open handles, newest first
extern DbHandle* dbCurHandle;    // the handle commands act on
extern uint8_t* dbImageBuf;      // shared buffer for one record image
extern uint16_t dbImageSize;
extern char* dbFieldBuf;         // shared buffer for one field value, dbFieldCap + 16 bytes
extern int16_t dbFieldCap;
extern int16_t dbServerDelete;   // set around a deletion of a server database

// ---- Handles (dbmain.cpp)
DbHandle* dbHandleCreate(const char* name, int kind, int onServer);
// Gives a handle's file state its storage kind and the names of its files
// from name (own: data "=db" and position "=pix"; kit: "=fdb" and "=fky",
// on a server with no folder added); 0 when the name is not usable.
int dbHandleName(DbHandle* h, const char* name, int kind, int onServer);
DbHandle* dbHandleShare(DbHandle* h);
DbHandle* dbHandleFind(const char* name);
int dbHandleCurrent();
int dbRecBufNew(DbHandle* h);
int dbRecBufInit(DbHandle* h, DbRecBuf* b);
void dbHandleClose(DbHandle* h);
int dbFilesClose(DbHandle* h);
void dbFilesDelete(DbHandle* h);
void dbHandleDiscard(DbHandle* h);
void dbDefFree(DbHandle* h);
void dbKeyDefsFree(DbHandle* h);  // frees the key definitions; keyCount 0
int dbDefReread(DbHandle* h, unsigned mode, const uint8_t* password);
void dbKitCacheFree(DbHandle* h);
// The table display's cache of a kit database on a server: begins the batch
// read and makes the empty cache, one slot for each record number (1 when
// there is one; 0 when the file is not on a server, is closed, or the kit
// cannot begin). The cached image of record r into img: its length, -1 when
// the cache does not hold it. Slots hold a 4-byte length, then the image.
enum : uint32_t { DB_KIT_CACHE_MAX = 1u << 22 };
int dbKitBatchBegin(DbHandle* h);
int dbKitCacheRead(DbHandle* h, int32_t r, std::vector<uint8_t>* img);
int dbSharedBuffersFit(DbHandle* h);
void dbHandleUnlink(DbHandle* h);
typedef int (*DbHandlePredicate)(DbHandle* listed, DbHandle* given);
DbHandle* dbHandleSearch(DbHandlePredicate test, DbHandle* h);
int dbHandleIsPredecessor(DbHandle* listed, DbHandle* given);
int dbHandleIsTwin(DbHandle* listed, DbHandle* given);

// ---- Definitions (dbgetdef.cpp, dbsavdef.cpp)
// Opens the database's files in the open mode and reads its definition;
// password is a 16-byte key image or check block the caller already holds, or null.
int dbDefRead(DbHandle* h, unsigned mode, const uint8_t* password);
// Asks for the password of the data file up to three times (message 1048
// with the stem above the prompt) and proves it against the check block;
// headerKey is the carrier the document header read left (older files). c
// gets the key. 0, 2035 (left with Escape) or 2213.
int dbPasswordAsk(DbFileState* fs, CipherCtx* c, const uint8_t* headerKey);
// Set around a dbDefRead that opens the data file and definition alone: the
// key file and the position table are neither opened nor needed (a rewrite
// that makes both anew, also after either was lost or damaged).
extern int16_t dbDefDataOnly;
// The work names of a rewrite: the data file's stem with "kltmp" appended,
// in its folder and with its extension (FILE_PATH_MAX bytes); 0 when too long.
int dbWorkPath(char* out, const char* dataPath);
// Settles a rewrite that was cut short before a database opens. The work
// data file is renamed over the data file last: while it is there, the
// rewrite had not committed and its work files go; once it is gone, the
// work position table and key file that remain belong to the new data and
// take their places.
void dbWorkRecover(const char* dataPath);
int dbDefSave(DbHandle* h, int create);
int dbDefCreate(DbHandle* h);
int dbPosFileCreate(DbHandle* h);
int dbPosFileOpen(DbHandle* h, unsigned mode);
void dbSaveCommand();
// One database of SAVE: a changed position block, the records and the header
// that counts them committed to the medium in that order, the key file
// flushed and committed.
void dbHandleSave(DbHandle* h);
int dbKitTypeOf(int type, int fixed);
int dbTypeOfKit(int kitType);
int dbKitTypeSize(int type, int length, int fixed);
int dbTypeClassEqual(int a, int b);
int dbTypeIsText(int type);  // 1 for the text class (types 1 and 2)
// The definition block's size without the header: 28n + 70 min(n, 15).
int32_t dbDefBlockSize(int n);
// A field definition (28 bytes) and a key slot (70 bytes) to and from their stored form.
void dbFieldUnpack(DbFieldDef* f, const uint8_t* p);
void dbFieldPack(uint8_t* p, const DbFieldDef* f);
void dbKeyUnpack(DbKeyDef* k, const uint8_t* p);
void dbKeyPack(uint8_t* p, const DbKeyDef* k);

// ---- The 40-byte header, position blocks and record places (dbhdr.cpp)
void dbHdrCtxInit(DbHandle* h, DbHdrAccess* a);
int dbHdrRead(DbHandle* h, DbHdrAccess* a);
int dbHdrWrite(DbHandle* h, DbHdrAccess* a);
void dbHdrRelease(DbHdrAccess* a);
int dbPosBlockFlush(DbHandle* h);
uint32_t dbPosGet(const DbHandle* h, int slot);
void dbPosPut(DbHandle* h, int slot, uint32_t offset);
// Reads n bytes at pos of the data, position or key file (f is one of them):
// through its view while no other user can change it, else with a read.
// fileStatus and fileCount as filePread leaves them (a short read at the end).
int dbFileRead(DbFileState* fs, FileRec* f, long pos, long n, void* out);
// The same, never from the scan window: what the file itself holds now.
int dbFileViewRead(DbFileState* fs, FileRec* f, long pos, long n, void* out);
// Closes the views (the files are made anew or closed from now on).
void dbMapsClose(DbFileState* fs);
// A pass over the records in file order: data-file reads are served from a
// window filled by one large read. Nothing may write the data file between
// begin and end. Begin answers 0 (and reads go on as before) without memory.
constexpr long DB_SCAN_SIZE = 1L << 16;  // bytes of the scan window
// While others share the file, the pass reads each position block under one
// shared hold instead (dbRecRead without lock), and never a torn record.
int dbScanBegin(DbFileState* fs);
void dbScanEnd(DbFileState* fs);
// 1 when a record operation must lock: multi-user mode and a shared database.
int dbLockNeeded(const DbFileState* fs);
void dbIoCtxRelease(DbIoCtx* c);
// Finds record r's slot position P and fills the context's regions; 0 or a message number.
int dbRecPosition(DbHandle* h, DbIoCtx* c, int32_t r);
int dbRecRelease(DbHandle* h);
// Frees a buffer's key snapshots and clears its locked mark.
void dbKeySnapsDrop(DbHandle* h, DbRecBuf* b);
// Today's day serial (the stamp of a database).
double dbToday();

// ---- Records (dbwrtdat.cpp)
// The bulk-numbering switch: record copying sets it around its stores, which
// then give no automatic numbers and leave the stamp alone.
extern int16_t dbBatchFlag;
// Set by a posting run around its write-back: the write-back carries no link
// values into repeating-table records, and the calculation chain reads no
// table's detail records from the file, while it is set.
extern int16_t dbPostingFlag;
// Set to 2098 by a record read whose record lock was refused (the read then
// showed nothing and left fileStatus 8); cleared by every read.
extern int16_t dbLockRefused;
// Reads curBuf's record (recNumber); with lock it also locks the record and
// takes the key snapshots. 1, or 0 after the failure was shown (silent for a
// refused record lock).
int dbRecRead(DbHandle* h, int lock);
// Stores curBuf under the header lock, as a new record when isNew; 1, or 0
// after the failure was shown.
int dbRecWrite(DbHandle* h, int isNew);
// The store proper; 0 or a message number (an index message when a key
// change was refused: dbRecKeyRefused tells).
int dbRecStore(DbHandle* h, DbHdrAccess* a, int isNew);
extern int16_t dbRecKeyRefused;
// One field of record r into text (the characters, terminated, or the 8
// bytes of a number) and its state byte; 1, or 0 after the failure was shown.
int dbFieldFetch(DbHandle* h, int32_t r, int field, void* text, uint8_t* state);
// 1 live, 0 deleted, minus a message number on failure.
int dbRecIsLive(DbHandle* h, int32_t r);
// Whether a query takes a record whose live mark is live (1 live, 0
// deleted, below 0 a look that failed): a deleted record is no data the
// user sees, so it is left out of every selection, count, statistic and
// action unless the query restores deleted records (restoring). Every way a
// query reads a file, own or kit (natural order, the held walk, the key walk,
// the key alone), asks here: whether a record is selected never depends on
// whether the file has a key.
int dbRecQueryTakes(int live, int restoring);
// Makes the first buffer current and empty (a new record).
DbHandle* dbRecBufClear(DbHandle* h);
// Takes the key values of curBuf: 0, 2001, or 2021 when already held.
int dbKeySnapshot(DbHandle* h);
// Brings every index in step with curBuf (undo: takes back what a store
// changed); 0 or the index message.
int dbKeysUpdate(DbHandle* h, int isNew, DbIoCtx* c, int undo);
// A writer that looks up each unique key of h's current buffer by an equal
// search just before storing it as a new record may say so: the count
// before those searches from dbKeySearchCount, then dbKeysSearched with it.
// The store of that buffer then adds each such key (one without a counter
// field) where its search ended, while nothing in the key file changed
// since, instead of building and placing it again. The next store, or
// dbKeysSearchedDrop, forgets it; nothing may change the buffer meanwhile.
uint64_t dbKeySearchCount(const DbHandle* h);
void dbKeysSearched(DbHandle* h, uint64_t from);
void dbKeysSearchedDrop();
extern const DbRecBuf* dbKeysSearchedRecord;  // that buffer, null none
// Numbers a new record and fills its automatic numbers.
void dbRecNumberNew(DbHandle* h);
// Takes the database's counter one further (from 1 again past
// DB_AUTONUM_MAX) and puts it into every counter field of curBuf.
void dbCounterAssign(DbHandle* h);
// Takes out the keys that a new record's store cut short left naming record
// count + 1 (the number the next new record takes), as the image it left
// past the count tells them. Called with the header current (and, when
// shared, locked): at the open, at the exclusive lock and before appends.
void dbStrayKeysDrop(DbHandle* h);
// Writes the records waiting to be appended to the data file (DbFileState
// tail); 0 or 2009. dbTailFree writes them and frees the buffer.
int dbTailFlush(DbFileState* fs);
int dbTailFree(DbFileState* fs);
// Writes them first when [pos, pos + n) of the data file reaches their part.
int dbTailBefore(DbFileState* fs, long pos, long n);
// Record images in the shared image buffer (own files): the data length L
// of curBuf packed, and an image of data length L unpacked into curBuf.
int dbRecPack(DbHandle* h);
void dbRecUnpack(DbHandle* h, int length);
// Switches curBuf's stored record between live and deleted: only the flags
// byte of its head is written (under a lock of that byte when shared). 1, or
// 0 after the failure was shown (2098 lock, 2009 write, 2409 kit storage);
// the buffer's live mark changes only after the write. Sets dataChanged.
int dbRecDeleteToggle(DbHandle* h);
// The record image whose slot position is place in data file f (of size
// fileSize bytes), read in file order without the position table, into
// dbImageBuf and deciphered: its head's flags byte and data length. 0, -1
// at the end of the data (no whole image left), or 2020 for a damaged head.
// A moved-away mark (flags 0x40) answers 0 with only its head read.
// window, when given, reads the file ahead in large pieces: only for a file
// that nothing writes while the scan lasts (the old file of a rewrite).
struct DbScanWindow {
  long at = -1;  // file offset of buf[0]; -1 nothing read yet
  long len = 0;
  uint8_t buf[65536];
};
int dbRecImageScan(DbHandle* h, FileRec* f, long place, long fileSize, int* flags, int* length,
                   DbScanWindow* window = nullptr);
enum : uint8_t { DB_HEAD_DELETED = 0x80, DB_HEAD_MOVED = 0x40 };

// The index context's current key definition, handle and partial-key count,
// kept across nested index work.
struct DbKeyCtxSave {
  DbKeyDef* keyDef;
  DbHandle* handle;
  int16_t partialCount;
};
void dbKeyCtxSave(DbKeyCtxSave* save);
void dbKeyCtxRestore(const DbKeyCtxSave* save);
