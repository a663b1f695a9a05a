// Moving views through their records: fetching a record position into a
// handle (with the wait for another user's record lock), making it current in
// a whole view and its related files, the key selections and link keys the
// searches need, the table cursors that walk a view's order or a repeating
// table's detail records, the calculated items kept up to date after every
// move, the record orders of a view (natural, by key, by selection file) and
// the moves themselves with the linked detail views brought along.
//
// Positions: above 0 a stored record, 0 the empty new record after the last
// one, below 0 a record being entered that is not stored yet (down to the
// handle's pendingLow).
#pragma once
#include <cstdint>

#include "db/storage/db.h"
#include "db/storage/dbview.h"

// ---- Flags used here besides those of dbview.h
enum : uint16_t {
  DB_REL_KEYED = 0x0001,     // relation and link: matched by key values
  DB_REL_DEFERRED = 0x0004,  // relation: its record is fetched later, on demand
  DB_REL_LOCK = 0x0008,      // relation: its record is locked when the master is
};
enum : uint16_t { DB_TABLE_HEADINGS = 0x0001, DB_TABLE_FRAMED = 0x0010 };
enum : uint16_t { DB_CALC_EXCLUDED = 0x0002 };  // expression flag: not recalculated
enum : uint16_t { DB_ITEM_PROTECTED = 0x0008 };
enum : int { DB_NO_FILE = 128 };                 // file slot of items and tables without a file
enum : int { DBM_LINK_TOO_LONG = 2238, DBM_DETAIL_SELECTION = 2375 };

// ---- Record fetch and the related files
// Makes position p h's current record: a buffer already holding p is used
// (unless a lock is wanted and it holds none), else the first buffer reads
// it. 1, or 0 when the read failed (the buffer is then an empty record).
int dbRecFetch(DbHandle* h, int32_t p, int lock);
// dbRecFetch, waiting while another user holds the record's lock; after
// giving up on a lock the record is read without lock and the answer is 0.
int dbRecFetchRetry(DbHandle* h, int32_t p, int lock);
// dbRecFetch(h, p, 0) for the next record of a pass in file order while the
// file is held whole and read through its scan window: the same record,
// buffer and answer, without the general read's steps when its bytes are
// already in the window.
int dbRecFetchWindow(DbHandle* h, int32_t p);
// A record's stored image read where it lies in the scan window, without
// copying it: the state byte of every field, the first field's bytes and
// the image's end, and whether the record is live.
struct DbRecImage {
  const uint8_t* states;
  const uint8_t* fields;
  const uint8_t* end;
  int live;
};
// 1 when record p can be read in the window (as dbRecFetchWindow would read
// it without the general read), its image in *out; 0 when it must be fetched.
int dbRecWindowImage(DbHandle* h, int32_t p, DbRecImage* out);
// The images of records p, p + 1, ... up to last, at most `most` of them, as
// dbRecWindowImage gives each, until the first that must be fetched: how
// many there are in out. They stay valid while nothing reads or changes
// the file.
int dbRecWindowImages(DbHandle* h, int32_t p, int32_t last, DbRecImage* out, int most);
// Where fields 0 to last lie in the image (at[i]; null for a field of no
// stored bytes), their states as the record's buffer would hold them after
// a fetch, and the length of each text (lengths[i]; 0 for other fields). 0
// when one of them cannot be read in place (the image ends first, or a text
// fills its whole length): the record is then fetched.
int dbRecImageFields(const DbHandle* h, const DbRecImage* r, int last, const uint8_t** at, uint8_t* states,
                     uint16_t* lengths);
// Makes p current in the view (its twin when it has one) and all its related
// files, waiting for locks; then recomputes the calculated items. 0 when it
// gave up (the primary buffer then holds an empty record).
int dbViewRecGoto(DbView* view, int32_t p, int lock);
// Fetches the record of one relation that matches the master's current one.
int dbRelRecFetch(DbView* view, DbViewRelation* r, int lock);
// Linked records read so far (not the deferred ones skipped): tests count them.
extern int32_t dbRelFetches;
// Keyed: the first record whose key begins with the master's link values
// (the key goes to key); unkeyed: the master's position.
int32_t dbRelPosFind(DbView* view, DbViewRelation* r, uint8_t* key);
// The first key >= key in the current key that equals it on the partial-key
// segments (into out, which may be key); 0 when none.
int32_t dbKeySeekEqual(uint8_t* key, uint8_t* out);
// The key after (dir != 0) or before (dir 0) key, comparing whole keys; with
// bit 1 of dir from the index's current position. out may be key: it then
// changes only when a key was found.
int32_t dbKeyAdjacent(int dir, uint8_t* key, uint8_t* out);
// The repeating table that shows the relation's file, or null.
DbViewTable* dbRelTable(DbView* view, DbViewRelation* r);
// The relation's file slot.
int dbRelSlot(DbView* view, const DbViewRelation* r);

// ---- Key selection and link keys
DbKeyDef* dbFindKeyDef(int field, DbHandle* h);
DbKeyDef* dbKeySelect(DbHandle* h, int field);
DbKeyDef* dbOrderKeySelect(DbView* view);
// Select the linked file and its key (null for an unkeyed link or a designer
// copy); the partial-key count becomes the number of link items.
DbKeyDef* dbLinkKeySelect(DbView* view, DbViewRelation* r);
DbKeyDef* dbLinkKeySelect(DbView* view, DbViewLink* link);
DbKeyDef* dbRelKeySelect(DbView* view, DbViewTable* t);
// The link key from the master's link items, for the key selected before.
int dbLinkKeyBuild(DbView* view, DbViewRelation* r, uint8_t* out);
int dbLinkKeyBuild(DbView* view, DbViewLink* link, uint8_t* out);
int dbRelKeyBuild(DbView* view, DbViewTable* t, uint8_t* out);
// The number of link items of a list ended by -1 (at most DB_KEY_SEGMENTS).
int dbLinkItemCount(const int16_t* items);
// The handle of a view's file slot; null when there is none.
inline DbHandle* dbViewHandle(const DbView* v, int slot) {
  return v && v->vw_files && slot >= 0 && slot < v->vw_nfiles ? v->vw_files[slot] : nullptr;
}

// ---- Table cursors
struct DbTableCursor;
typedef int32_t (*DbCursorMove)(DbTableCursor* c);
typedef int32_t (*DbCursorStep)(DbTableCursor* c, int dir);
typedef int (*DbCursorFetch)(DbTableCursor* c, int32_t p, int lock);
typedef void (*DbCursorFinish)(DbTableCursor* c);
struct DbTableCursor {
  DbView* view;
  DbViewTable* table;        // null for the view's primary file
  DbViewRelation* relation;  // a repeating table's relation
  DbHandle* handle;          // null: nothing to walk
  int32_t start;             // the position when synchronised; after finishing, the one reached
  int32_t position;
  int32_t ordinal;
  int16_t keyLength;         // 0 without key
  uint8_t* key;
  int16_t savedNoRecord;
  int16_t tableMode;
  int16_t lock;
  int16_t setAside;
  int16_t ownsKey;           // the key buffer is the cursor's own
  int16_t keyIndexed;        // key holds bytes the index handed out (at the cursor's last move)
  int32_t* rowPos;
  int16_t firstRow, lastRow, curRow;
  int16_t originRow, originCol;
  DbKeyCtxSave keySave;
  DbCursorMove first, last;
  DbCursorStep step;
  DbCursorFetch fetch;
  DbCursorFinish finish;
};
// A scan direction of the table drawing.
struct DbScanDir {
  int16_t direction;  // 0 backward, 1 forward
  int16_t increment;
  int16_t startRow;
};
enum : int { DB_STEP_FORWARD = 1, DB_STEP_FROM_INDEX = 2 };
int tblCursorPrepare(DbView* view, DbViewTable* table, DbTableCursor* c);
int tblCursorInit(DbView* view, DbViewTable* table, DbTableCursor* c);
int tblCursorOpen(DbView* view, DbViewTable* table, DbTableCursor* c);
void tblCursorSync(DbTableCursor* c);
int tblCursorCopy(const DbTableCursor* from, DbTableCursor* to);
void tblCursorClose(DbTableCursor* c);
int32_t tblCursorStep(DbTableCursor* c, int dir);
// Before a walk steps from the index's position (DB_STEP_FROM_INDEX): the
// key handed out at an earlier move is kept only while no other user can
// have changed the index since.
void tblCursorWalkBegin(DbTableCursor* c);
int32_t tblCursorFirst(DbTableCursor* c);
int32_t tblCursorLast(DbTableCursor* c);
void tblScanDirSet(DbTableCursor* c, DbScanDir* s, int dir);
int tblPendingKeep(DbTableCursor* c);
void tblRowEmit(DbTableCursor* c);
// 0 when the current row already held the position, else 1.
int tblRowPosStore(DbTableCursor* c);
// The current record's value of key k into buf (length bytes, 0: the key's).
void dbRecKeyCopy(DbHandle* h, const DbKeyDef* k, uint8_t* buf, int length);

// ---- Repeating-table records and calculated items
int32_t dbTableFindMatch(DbView* view, DbViewTable* t, int live, uint8_t* out);
int32_t dbTableFindLast(DbView* view, DbViewTable* t, uint8_t* out);
int32_t dbTableKeyStep(DbView* view, DbViewTable* t, int dir, int live, uint8_t* key);
int dbTableStep(DbView* view, DbViewTable* t, int dir, int lock);
int dbTableStepSync(DbView* view, DbViewTable* t, int dir, int lock);
int dbTableRecFetch(DbView* view, DbViewTable* t, int32_t p, int lock);
int dbTableRecFetchRetry(DbView* view, DbViewTable* t, int32_t p, int lock);
void dbTablesInvalidate(DbView* view);
void dbLinkFieldsInit(DbView* view, DbViewRelation* r);
// Stores the evaluator's top value into field f of h's current record: 1,
// or 0 for a kind it does not store.
int dbFieldStoreTop(DbHandle* h, int f);
void dbCalcFieldsUpdate(DbView* view, int all);
// One step of the calculation chain at item i; the next item, negative at the end.
int dbCalcChainStep(DbView* view, int i, int all);
DbViewTable* dbItemTable(DbView* view, int item);
struct CalcValue;
CalcValue* dbExprEvalView(const uint8_t* code, size_t len, DbView* view);
// The same with item as the current item (dbCurItem) while the code runs.
CalcValue* dbExprEvalItem(const uint8_t* code, size_t len, DbView* view, int item);

// ---- Record order
// Sets the view's order (kind 1 by the key that begins with keyField, kind 2
// by the selection file selName), falling back to natural order when that
// fails; copies it to the twin and goes to the first record.
void dbOrderSet(DbView* view, int kind, int keyField, const char* selName);
FileRec* dbFindViewSelection(const char* name);
void dbOrderClear(DbView* view);

// ---- Moving a view
int dbRecSkipSync(DbView* view, int32_t n, int repaint, int lock);
int dbRecSkip(DbView* view, int32_t n, int repaint, int lock);
int dbRecLoadSync(DbView* view, int lock);
int dbRecLoad(DbView* view, int lock);
void dbRecPosSave(DbView* view);
void dbRecPosClear(DbView* view);
void dbViewBlank(DbView* view);
int dbRecRefresh(DbView* view, int repaint);
void dbLinkFollow(DbView* view, int repaint);
void dbTableAnchor(DbView* view);
