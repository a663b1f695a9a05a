// The program's own B-tree key files: one index context with a pool of node
// buffers serves every open key file; a key file holds up to 15 indexes
// (members); key values are compared in their key definition's order; the
// tree is a B-link tree (right links and high keys), so a search that meets a
// node split by another user meanwhile moves right instead of failing.
// Public operations clear the context's error number when they start and
// leave it set when they end; searches answer a record position (0 none).
// Nothing read from a key file is trusted: header values are checked against
// the node-size formulas at open, and every node against its capacity when it
// is read, so no node byte outside a node buffer is ever touched.
#pragma once
#include <cstdint>

#include "core/bytes.h"
#include "core/file.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"

// ---- Sizes and limits
enum : int {
  CT_KEY_MAX = 500,         // bytes of a key value, its record-position suffix included
  CT_KEY_BUF = 512,         // a key buffer: a key, the terminator of a full last text segment, slack
  CT_MEMBERS = 15,          // indexes of one key-file slot
  CT_MEMBERS_MAX = 31,      // additional members a host header may count
  CT_HEADER_RECORD = 64,    // one member's header record
  CT_HEADER_LOCK = 960,     // the header region locked under shared access (15 records)
  CT_NODE_HEAD = 14,        // stored node head before the element area
  CT_NODE_SPARE = 504,      // room for one more element while an insertion overfills a node
  CT_PATH = 11,             // path stack: the sentinel and 10 interior levels
  CT_POOL_MIN = 3,
  CT_POOL_MAX = 1169,       // node memory of units x 128 + 504 stays within 65,500 bytes
  CT_UNITS_MAX = 507,
  CT_UNIT = 128,            // node size unit
  CT_UNITS_STD = 16,        // 2048-byte nodes
  CT_VERSION = 97,
  CT_ZERO_BLOCK = 6144,     // largest block of the zeroed header area written at creation
  CT_STEP_BACK_RETRIES = 10,
  CT_ESTIMATE_SPAN = 10000, // the position estimate counts ten-thousandths
};

// ---- Index error numbers (the context's error number)
enum : int16_t {
  CTE_PRESENT = 2,          // add: the key (with its suffix) is already present
  CTE_OTHER_RECORD = 3,     // delete: the key was found for another record
  CTE_MISSING = 4,          // delete: the key was not found
  CTE_MEMORY = 10,
  CTE_POOL = 11,            // bad pool parameters
  CTE_OPEN = 12,            // the key file cannot be opened
  CTE_KIND = 13,            // file kind outside 0..2
  CTE_MARKED = 14,          // update mark set: the file was not closed after a change
  CTE_MARK99 = 15,
  CTE_CREATE = 16,          // the key file cannot be created
  CTE_EXISTS = 18,          // a key file with contents exists
  CTE_SLOTS = 20,           // fewer than 3 interior slots per node
  CTE_NO_INDEX = 22,        // key number outside the slot table, or no such slot
  CTE_MEMBER = 23,          // member missing or out of range; no current key definition
  CTE_CLOSE = 24,
  CTE_POSITION0 = 28,       // add: record position 0
  CTE_STEP_BACK = 34,       // previous key: the left-link walk gave up
  CTE_READ = 36,
  CTE_WRITE = 37,
  CTE_SPACE = 39,           // file space past the 32-bit positions
  CTE_NODE_SIZE = 40,       // the file's nodes are larger than the pool's
  CTE_VERSION = 43,
  CTE_KEY_LONG = 45,        // key longer than 500 bytes (or empty)
  CTE_HEADER = 46,          // header values that break the node-size formulas
  CTE_LOCK = 50,            // node lock, unlock failed (returned only)
  CTE_UNLOCK = 51,
  CTE_COMPRESSED = 52,
  CTE_FIRST_ROOT = -1,      // another user created the first root meanwhile
  // Internal consistency errors, shown at once through message 2278.
  CTE_CHANGED_CLEAN = 206,  // close: a changed node of a file whose update mark is clear
  CTE_BOUNDS = 207,         // a damaged node: counts or links outside its capacity
  CTE_DIRTY_SHARED = 208,   // shared access: a buffered node is marked changed
  CTE_NO_CHILD = 209,
  CTE_LEFT_COUNT = 211,
  CTE_FIRST_NULL = 212,
  CTE_LAST_NULL = 213,
  CTE_NOT_COVERED = 214,
  CTE_SEARCH_NULL = 215,
  CTE_NEG_COUNT = 216,
  CTE_ADD_NOT_COVERED = 218,
  CTE_ADD_NULL = 219,
  CTE_DEL_NOT_COVERED = 220,
  CTE_DEL_NULL = 221,
  CTE_KIND2_NODE = 225,
  CTE_EXTEND = 227,
  CTE_WRITE_MEMBER = 230,
  CTE_READ_MEMBER = 231,
  CTE_INSERT_POINT = 235,
  CTE_NODE0 = 237,
  CTE_COMPRESSION = 239,
  CTE_DEPTH = 240,          // a descent deeper than the path stack
  CTE_CYCLE = 241,          // a walk longer than the file has nodes: a link loop
};

// Messages of the index layer.
enum : int {
  CTM_NOT_POSSIBLE = 2021,  // the node pool cannot be set up again
  CTM_GENERAL = 2272,       // an index error without a message of its own
  CTM_PRESENT = 2273,
  CTM_OPEN = 2274,
  CTM_CREATE = 2275,
  CTM_EXISTS = 2276,
  CTM_TOO_LONG = 2277,
  CTM_INTERNAL = 2278,      // a format: the error number
};

// ---- The 64-byte header record of a member (member 0, the host, also
// describes the file). Offsets; all values little-endian.
enum : int {
  CT_H_VERSION = 0,      // s16 97
  CT_H_NODE_SIZE = 2,    // u16 bytes per node
  CT_H_TOUCH_STEP = 4,   // u16 kind-0 files only
  CT_H_CHUNK = 6,        // u16 extension chunk (host)
  CT_H_OPEN_MODE = 8,    // s16 1 read-write, 0 read-only, +4 kind 2; 2 after creation
  CT_H_KIND = 10,        // s16 file kind 0..2 (1 as created)
  CT_H_MARK = 16,        // u8 update mark: 0 clean, 255 changed, 99 refused
  CT_H_COMPRESSION = 17, // u8
  CT_H_DUPS = 18,        // u8 1: keys end in a 4-byte record position
  CT_H_LOGICAL_END = 28, // u32 last byte in use (host)
  CT_H_ALLOC_END = 32,   // u32 last byte claimed (host)
  CT_H_ROOT = 40,        // u32 root node position, 0 empty
  CT_H_LEAF_CAP = 50,    // u16
  CT_H_INNER_CAP = 52,   // u16 node size - 14
  CT_H_LEAF_SLOTS = 54,  // s16
  CT_H_INNER_SLOTS = 56, // s16
  CT_H_KEY_LENGTH = 58,  // s16 suffix included
  CT_H_MEMBERS = 60,     // s16 host: additional members; members: -1
  CT_H_MEMBER_NO = 62,   // s16
};

// Element formats of a node buffer: bit 0 set means a 4-byte pointer
// (record position or child position) precedes the key.
enum : uint8_t { CT_FMT_KEY = 0, CT_FMT_PTR = 1, CT_FMT_CHILD_DUPS = 3 };

// ---- Records

// One index (member) of an open key file. Its first 64 bytes are the header
// record exactly as stored.
struct CtIndexContext;
struct CtIndex {
  uint8_t header[CT_HEADER_RECORD];
  char name[FILE_PATH_MAX];  // the key file's name as given at open or create
  FileRec* keyFile;          // the owner's file state's key file, shared by all members
  int16_t keyNumber;         // 16(slot + 1) + member
  int16_t lockCount;         // node locks held (counted on the host)
  uint32_t curNode;          // current position: node (0 none) and 1-based element
  int16_t curElement;
  CtIndexContext* ctx;
  DbHandle* owner;           // key definitions, cipher and lock state come from here
  // Changes made to the trees of this key file through this process (adds,
  // deletes, clears), counted on the host; a kept descent is good only while
  // the count stands.
  uint32_t changes;
  // The descent of the last equal search of this member: the key, the leaf
  // reached and the interior nodes passed, with the root and the host's
  // change count at the time. An add of the same key starts from there
  // instead of descending again (a unique key is checked, then stored).
  uint8_t memoValid;
  int16_t memoTop;
  uint32_t memoRoot, memoChanges, memoLeaf;
  uint32_t memoPath[CT_PATH];
  uint8_t memoKey[CT_KEY_BUF];
  // Where that search ended: the leaf holding the key's place (0 none) and
  // the in-node search's answer there, so the add need not search the leaf.
  uint32_t memoFound;
  int16_t memoElement, memoCompare, memoPassed;
  uint64_t memoSearch;  // the context's search count when that search was kept
};

// One buffer of the node pool.
struct CtNodeBuf {
  uint32_t nodePos;      // byte position of the node in its key file
  int16_t keyNumber;     // -1 free
  uint16_t stamp;        // last use; 0 never used
  int16_t keyLength;
  int16_t slots;         // element slots of the node's kind
  uint16_t capacity;     // element bytes before a split
  int16_t compression;   // header compression flags & 0x0C (0 in files written here)
  uint16_t curOffset;    // current element: offset and size in the element area
  int16_t curSize;
  char state;            // 'y' changed and not written, 'n' clean
  uint8_t* elements;     // memory + 14
  uint8_t* memory;       // node size + 504 bytes
  uint8_t format;        // CT_FMT_*
  int16_t curElement;    // 1-based, 0 none
  // The node head (a copy of the node's first bytes after a read).
  uint32_t right;
  uint32_t left;
  int16_t count;
  uint16_t used;
  uint8_t leaf;
  uint8_t member;
  // The pool's own bookkeeping: the use order (least recent first, which is
  // the order of the stamps) and the lookup by (key number, position).
  int32_t lruPrev, lruNext;
  int32_t hashNext;
};

// A slot of the slot table: up to 15 members of one key file.
struct CtSlot {
  int16_t capacity;  // 15
  CtIndex** members; // null while the slot is unused
};

// How keys of the current key definition compare, worked out once per
// operation from the definition and the field types.
struct CtSegPlan {
  uint16_t offset;
  uint8_t length;
  uint8_t type;
  uint8_t descending;
  uint8_t form;  // CT_SEG_*
};
enum : uint8_t { CT_SEG_TEXT, CT_SEG_NUMBER, CT_SEG_OTHER };
struct CtKeyPlan {
  int16_t segments;  // compared segments (the partial-key count when set)
  int16_t suffixAt;  // offset of the record-position suffix, -1 when not compared
  uint8_t collate;   // the collation ranks are switched on
  CtSegPlan seg[DB_KEY_SEGMENTS];
};

struct CtIndexContext {
  CtNodeBuf* buffers;
  int16_t slotCount;
  CtSlot* slots;
  uint32_t path[CT_PATH];       // entry 0 is the sentinel (0): the root's parent
  uint8_t foundKey[CT_KEY_BUF];
  uint8_t workKey[CT_KEY_BUF];  // the key being added or deleted, suffix included
  uint8_t separator[CT_KEY_BUF];
  uint8_t highWork[CT_KEY_BUF]; // a split leaf's old high key; the highest key for a new root
  int16_t elementIndex;         // element of the last in-node search
  int16_t compare;              // its last compare result; 0 also means "append after the current"
  int16_t lastPassed;           // compare result of the last element passed
  int16_t bufferCount;
  int16_t nodeUnits;            // node size / 128
  uint32_t descentNode;
  uint32_t foundNode;
  uint16_t lruCounter;
  uint32_t newNode;
  int16_t pathTop;
  uint8_t fillByte;
  int16_t expectedVersion;      // 97
  int16_t error;
  DbHandle* curHandle;          // set by callers before key work
  DbKeyDef* curKeyDef;
  int16_t partial;              // 0 whole keys; n: only the first n segments
  int16_t nodeCount;            // element count of the node last searched
  // Ours: the compare plan, the use order and the lookup table of the pool.
  CtKeyPlan plan;
  int32_t lruHead, lruTail;
  int32_t* hashHeads;
  uint32_t hashMask;
  uint32_t walkLeft;            // nodes a walk may still visit before it counts as a loop
  uint64_t searchCount;          // equal searches kept for an add, counted
};

// ---- Globals
extern CtIndexContext* ctGlobalContext;  // the program's context
// The configured count of node buffers (a database parameter; ours by default).
extern int16_t ctConfiguredBuffers;
enum : int16_t { CT_BUFFERS_DEFAULT = 256 };
// Allocation of node memory; tests replace it to run out of memory.
extern void* (*ctNodeMemoryAlloc)(size_t size);
void ctNodeMemoryAllocReset();

// ---- Header record access
inline uint16_t ctHdrU16(const CtIndex* I, int at) { return memGetUShort(I->header + at); }
inline int16_t ctHdrS16(const CtIndex* I, int at) { return memGetShort(I->header + at); }
inline uint32_t ctHdrU32(const CtIndex* I, int at) { return memGetULong(I->header + at); }
inline void ctHdrPut16(CtIndex* I, int at, int value) { memPutShort(I->header + at, value); }
inline void ctHdrPut32(CtIndex* I, int at, uint32_t value) { memPutLong(I->header + at, value); }
inline uint8_t ctHdrByte(const CtIndex* I, int at) { return I->header[at]; }
inline void ctHdrPutByte(CtIndex* I, int at, int v) { I->header[at] = static_cast<uint8_t>(v); }

// ---- Context, node pool and node I/O
int ctContextCreate(int bufferCount, int nodeUnits, CtIndexContext** ctxp);
int ctBuffersAlloc(CtIndexContext* ctx, int n);
int ctBuffersEnlarge(CtIndexContext* ctx);
// Back to the configured count, else 3 buffers; when neither can be had the
// old pool stays, message 2021 is shown and the answer is 10 (0 when set).
int ctBuffersFallback(CtIndexContext* ctx);
void ctBuffersFree(CtIndexContext* ctx);
void ctBufferStamp(CtIndexContext* ctx, CtNodeBuf* b);
CtNodeBuf* ctBufferVictim(CtIndexContext* ctx, CtNodeBuf* candidate);
CtNodeBuf* ctNodeGet(uint32_t pos, CtIndex* I);
CtNodeBuf* ctNodeGetBuffered(uint32_t pos, CtIndex* I);
CtNodeBuf* ctNodeFetch(uint32_t pos, CtIndex* I);
CtNodeBuf* ctNodeNew(CtIndex* I, uint32_t* pos, int firstRoot);
int ctNodeSetCount(CtIndexContext* ctx, CtNodeBuf* b, int n);
int ctNodeWrite(CtIndexContext* ctx, CtNodeBuf* b);
void ctKeyBuffersDrop(CtIndexContext* ctx, int keyNumber);
int ctNodeLock(uint32_t pos, CtIndex* I);
int ctNodeUnlock(uint32_t pos, CtIndex* I);
// Block I/O on the index's key file through its owner's cipher: 0, 36 or 37.
int ctFileIO(int write, CtIndex* I, uint32_t pos, uint8_t* buf, long n);
int ctSetError(CtIndexContext* ctx, int error);
// 1 when changes of I's file are written through and its nodes locked.
int ctShared(const CtIndex* I);
// The message of the program context's current error (10 without a context), 0 none.
int dbIndexErrorMsg();
// Shows that message; an error without a message of its own shows 2278 with its number.
void dbReportIndexError();

// ---- Key files: slots, creation, opening and closing
int ctSlotOpen(CtIndexContext** ctxp, DbHandle* h);
CtIndex* ctIndexAlloc(CtIndexContext* ctx, DbHandle* h, int member);
CtIndex* ctIndexFind(CtIndexContext* ctx, int keyNumber);
CtIndex* ctHostIndex(CtIndexContext* ctx, int keyNumber);
// Creates the key file name with its host index; mode is the header's open mode.
int ctIndexCreate(CtIndexContext* ctx, int base, const char* name, int keyLength, int dups, int members,
                  int chunk, int mode);
int ctMemberCreate(CtIndexContext* ctx, int base, int keyLength, int dups, int member);
// Opens an existing key file in the open-mode word of its data file (and so in its sharing).
int ctIndexOpen(CtIndexContext* ctx, int base, const char* name, unsigned mode);
// Mode 1 flushes and commits the file; any other flushes and closes it.
int ctIndexClose(CtIndexContext* ctx, int keyNumber, int mode);
void ctSlotClose(CtIndexContext** ctxp, int base);
int ctHeaderRead(CtIndex* host);
int ctHeaderWrite(CtIndex* I);
int ctMarkUpdating(CtIndex* I);
uint32_t ctSpaceAlloc(CtIndex* I, uint32_t n);
uint32_t ctRootGet(CtIndex* I);
int ctKeyFileOpen(CtIndex* I, unsigned mode);
int ctKeyFileMake(CtIndex* I);
// The header-area size of a file: the records of its members rounded up to nodes.
uint32_t ctHeaderArea(const CtIndex* host);

// ---- Key values
// The byte length of a key definition's values: segments and suffix.
int dbKeyLength(const DbKeyDef* k);
// Builds a key value from loose values: per segment a value (a terminated
// text for types 1 and 2, an 8-byte double otherwise, an error's code byte),
// the field type and the state byte; out needs dbKeyLength + 1 bytes.
void ctKeyAssemble(const void* const* values, const uint8_t* types, const uint8_t* states, DbHandle* h,
                   const DbKeyDef* k, uint8_t* out, int32_t position);
// The key value of h's current record buffer, all segments.
void ctKeyFromRecord(DbHandle* h, const DbKeyDef* k, uint8_t* out);
// Order of a against b under the context's current key definition, handle and
// partial-key count: < 0, 0, > 0.
int ctKeyCompare(CtIndexContext* ctx, const uint8_t* a, const uint8_t* b);
// The highest key value of the current key definition.
void ctMaxKey(CtIndexContext* ctx, uint8_t* out);
// Reorders a personal name (see the key values file); out holds strlen(name) + 1 bytes.
void dbInvertName(const char* name, char* out, int lastWord);
// Works out the compare plan of the context's current key definition; 0, or 23
// when there is no current key definition or handle.
int ctKeyPlanPrepare(CtIndexContext* ctx);
int ctKeyComparePlanned(const CtIndexContext* ctx, const uint8_t* a, const uint8_t* b);

// ---- Search and positioning (results are record positions, 0 none)
int32_t ctSearchEqual(CtIndexContext* ctx, int keyNumber, const uint8_t* key);
int32_t ctSearchGreaterEqual(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out);
int32_t ctSearchGreater(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out);
int32_t ctSearchLess(CtIndexContext* ctx, int keyNumber, const uint8_t* key, uint8_t* out);
int32_t ctSearchFirst(CtIndexContext* ctx, int keyNumber, uint8_t* out);
int32_t ctSearchLast(CtIndexContext* ctx, int keyNumber, uint8_t* out);
int32_t ctNext(CtIndexContext* ctx, int keyNumber, const uint8_t* current, uint8_t* out);
// The keys that follow the current position in its buffered leaf, as ctNext
// would give them one by one (up to max, each length bytes, with their record
// positions), while the position still stands on current in an index of this
// user alone; the position stays. 0 when the next key needs ctNext.
int ctLeafAhead(CtIndex* I, const uint8_t* current, int length, uint8_t* keys, int32_t* positions, int max);
// Moves the position on to the next of those keys.
void ctLeafTake(CtIndex* I);
int32_t ctPrevious(CtIndexContext* ctx, int keyNumber, const uint8_t* current, uint8_t* out);
int32_t ctStepBack(CtIndexContext* ctx, int keyNumber, uint8_t* out);
int32_t ctSearchEstimate();
// In-node search in mode 'L', 'S', 'E' or 'B': element >= 1, -1 go right,
// -2 not in this node, 0 on a damaged node.
int ctNodeSearch(CtIndexContext* ctx, CtNodeBuf* node, const uint8_t* key, int mode);
int32_t ctSearch(CtIndex* I, const uint8_t* key, int mode);
int32_t ctLeafScan(const uint8_t* key, CtIndex* I, CtNodeBuf* leaf, int mode);
CtNodeBuf* ctMoveRight(const uint8_t* key, CtIndex* I, CtNodeBuf* node);
uint8_t* ctElementAt(CtIndexContext* ctx, CtNodeBuf* node, int n);
uint8_t* ctHighKey(CtNodeBuf* node);
uint32_t ctChildAt(CtIndexContext* ctx, CtNodeBuf* node, int n);
int32_t ctRecPosAt(CtIndexContext* ctx, CtNodeBuf* node, int n);

// ---- Insertion and deletion. The caller sets the context's current handle
// and key definition (the key's); key is the key value's segments (a key of
// an index with duplicates gets position as its suffix here); the position
// of own files is the record number. Both work on whole keys whatever the
// partial-key count, and answer the error number: ctAddKey 0 added, 2 the
// key (with its suffix) is there already, 28 position 0; ctDeleteKey 0
// removed, 3 the key is there for another record, 4 no such key. The record
// layer shows the other answers with dbReportIndexError (or the message of
// dbIndexErrorMsg: 2 gives 2273, others 2272).
int ctAddKey(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position);
int ctDeleteKey(CtIndexContext* ctx, int keyNumber, const uint8_t* key, int32_t position);
// Adds, for position, the key that the last equal search of keyNumber looked
// for and did not find, at the place where it ended, without building,
// placing or comparing it again. Only for a search kept after the count
// from and up to the count to, an index without duplicates in an unshared
// file, and while nothing in the key file changed since that search; -1
// (nothing done) otherwise, and the caller adds the key the full way.
int ctAddSearchedKey(CtIndexContext* ctx, int keyNumber, int32_t position, uint64_t from, uint64_t to);
int ctNodeInsert(CtNodeBuf* node, CtIndex* I, const uint8_t* key, uint32_t pointer, uint8_t* work);
int ctRootCreate(CtIndex* I, uint32_t left, uint32_t right, const uint8_t* key, uint8_t* work);
int ctElementPut(CtIndexContext* ctx, CtNodeBuf* node, const uint8_t* key, uint32_t pointer);
void ctElementRemove(CtIndexContext* ctx, CtNodeBuf* node);

// Creates the database's key file afresh (emptied or made beside the data
// file, a new slot, every key definition in list order a member: the head
// member 0, the others 1, 2, ...). The database stays locked (callers release
// it). 1, or 0 after message 2275 (a lock failure shows its own message; kit
// databases answer 2409).
int dbKeyFileCreate(DbHandle* h);

// Makes h's key file afresh with the keys of every live record for every key
// definition: gathered, sorted in memory and written bottom-up into full
// nodes of a new file that replaces the old one by a rename only when it is
// whole and committed, so a process killed meanwhile leaves the old file.
// Each key keeps its member number (numbers that are not sound are given in
// list order). The database must be held whole (the exclusive lock or no
// sharing). step(i, total) comes before record i is read; 0 from it stops
// the build. 0 built and opened; -1 stopped or a record could not be read
// (the old file stays); else the index error, also in the context (a key
// without duplicates found twice is 2).
typedef int (*DbKeyBuildStep)(int32_t i, int32_t total);
int dbKeyFileBuild(DbHandle* h, DbKeyBuildStep step);
// Seconds of the last build's phases, for the benchmarks.
struct DbKeyBuildStats {
  double read, sort, write;
};
extern DbKeyBuildStats dbKeyBuildStats;

// The storage layer's dbIndex calls over the program's context; the
// program's wiring puts ctIndexCalls into dbIndex.
CtIndexContext* ctCallContext(int create, int nodeUnits);
int ctCallSlotOpen(DbHandle* h);
int ctCallIndexOpen(int base, const char* name, unsigned mode);
int ctCallIndexClose(int keyNumber, int mode);
void ctCallSlotClose(int base);
DbHandle* ctCallIndexOwner(int keyNumber);
void ctCallIndexOwnerSet(int keyNumber, DbHandle* owner);
extern const DbIndexCalls ctIndexCalls;
