// Selection files: a stored list of record positions, made by the sort or a
// query and walked by a view ordered by it. Little-endian throughout:
//   0   entry count (signed 32)
//   4   the name stem of the database it belongs to (at most 14 characters, zero-padded to 15)
//   19  the tag "QRVSORT" and a zero byte
//   27  zero up to 64
//   64  one signed 32-bit record position per entry, then zero entries up to
//       a multiple of 1024 bytes.
// The file is read in 512-byte blocks of 128 entries; the header takes the
// first 16 entries of block 0, so entry k is entry (k + 15) mod 128 of block
// (k + 15) div 128.
#pragma once
#include <cstdint>

#include "core/file.h"

struct DbHandle;
struct DbViewOrder;

enum : int {
  DB_SEL_HEADER = 64,      // bytes of the header
  DB_SEL_BLOCK = 512,      // bytes of one block
  DB_SEL_PER_BLOCK = 128,  // entries of one block
  DB_SEL_BUFFER = 4 + DB_SEL_BLOCK,  // block tag (block number + 1, 0 none) and one block
  DB_SEL_STEM = 14,        // longest database name stem in the header
  DB_SEL_PAD = 1024,       // the file's length is a multiple of this
};

// Message numbers of selection files.
enum : int {
  DBM_SEL_BAD = 2067,    // unreadable header, or more entries than the database has records
  DBM_SEL_OTHER = 2068,  // the selection belongs to another database
  DBM_SEL_OPEN = 2095,   // the file could not be opened
  DBM_SEL_MISSING = 2316,  // no selection file of that name
};

// The block that holds entry k, and its index in that block (k of 1 or more).
inline int32_t dbSelBlockOf(int32_t k) { return (k + 15) / DB_SEL_PER_BLOCK; }
inline int dbSelIndexOf(int32_t k) { return (k + 15) % DB_SEL_PER_BLOCK; }

// Checks a header (DB_SEL_HEADER bytes) against the database it is to order:
// 0 with the entry count in count, DBM_SEL_BAD for a count below 0 or above
// recCount, DBM_SEL_OTHER when its name is not stem (letter case ignored).
int dbSelHeaderDecode(const uint8_t* bytes, int32_t recCount, const char* stem, int32_t* count);

// Reads the entry count and name stem (15 bytes) of a header; 0 when the
// header carries no zero-ended name of at most 14 characters.
int dbSelHeaderFields(const uint8_t* bytes, int32_t* count, char* stem);

// Opens the selection file of that name (default extension "idx") into a new
// file record in order->selFile. 1, or 0 after showing the message
// (DBM_NO_MEMORY, DBM_SEL_MISSING, DBM_SEL_OPEN) with nothing kept.
int dbSelOpen(DbViewOrder* order, const char* name);

// Reads and checks the header of order->selFile for the database of handle h,
// gives the order its own block buffer and sets its count. 1, or 0 after
// showing the message (the file stays open: the caller closes it).
int dbSelHeaderRead(DbViewOrder* order, DbHandle* h);

// The record position of entry k, reading its block when another one is
// loaded. 0 (no record) when the block cannot be read, when k lies outside 1
// to the order's count, and when the entry holds no position from 1 to
// recCount, so a damaged file can neither take a view to a row being entered
// nor past the stored records.
int32_t dbSelPosition(DbViewOrder* order, int32_t k, int32_t recCount);

// Closes and frees a selection file record (null allowed); clears the pointer.
void dbSelClose(FileRec** f);

// ---- Writing: the 64-byte header and the entries in whole 1024-byte blocks
// (the first holds the header and 240 entries, every further block 256).
enum : int { DB_SEL_FIRST_ENTRIES = (DB_SEL_PAD - DB_SEL_HEADER) / 4, DB_SEL_WRITE_ENTRIES = DB_SEL_PAD / 4 };
// The header of count entries for the database of that stem (cut to 14
// characters) into out (DB_SEL_HEADER bytes).
void dbSelHeaderEncode(uint8_t* out, int32_t count, const char* stem);
struct DbSelWriter {
  FileRec* file;
  uint8_t block[DB_SEL_PAD];
  int used;          // bytes of block filled
  long at;           // file offset of block
  int32_t count;     // entries put
  char stem[DB_SEL_STEM + 1];
  int failed;
};
// Starts a file (open, empty) with its header.
void dbSelWriteBegin(DbSelWriter* w, FileRec* f, const char* stem);
// One record position; a block that fills is written. 1, or 0 after a write failed.
int dbSelWritePut(DbSelWriter* w, int32_t position);
// Writes the last block whole (zeros after the last entry) and the final
// count into the header. 1, or 0 when a write failed.
int dbSelWriteEnd(DbSelWriter* w);

// ---- The hand-marked selection and the query outputs. Blocks are counted
// from 1 here: block 1 is the header and entries 1 to 112 (448 bytes at 64),
// block b > 1 holds entries 113 + 128 (b - 2) on (512 bytes at (b - 1) 512).
//   0   sh_count    entry count (signed 32)
//   4   sh_dbname   the database's stem, at most 14 characters, zero-ended
//   19  sh_creator  the run that wrote the file, zero-ended
//   28  sh_date     the date of the last write as text, zero-ended
struct DbSelHeader {
  int32_t sh_count;
  char sh_dbname[15];
  char sh_creator[9];
  char sh_date[36];
};
enum : int {
  DB_SEL_FIRST = 112,          // entries of block 1
  DBM_SEL_WRITE = 2040,        // a header or block could not be written
  DBM_SEL_IN_USE = 2084,       // an open view is ordered by a selection of that name
  DBM_SEL_QUERY_WRITE = 2105,  // a query's selection could not be written
};
void dbSelHeaderPack(const DbSelHeader* h, uint8_t* out);
void dbSelHeaderUnpack(const uint8_t* in, DbSelHeader* h);
// Today's date (the second date pattern) into sh_date.
void dbSelDateToday(DbSelHeader* h);
// The 64 header bytes at offset 0; 1, or 0 when the write failed.
int dbSelHeaderWrite(const DbSelHeader* h, FileRec* f);
// Every write of this group goes through here; tests put a failing one in.
extern int (*dbSelPwrite)(long pos, long n, const void* buf, FileRec* f);
// The block (from 1) that holds entry n (from 1), and the blocks in use for count entries.
int32_t dbSelBlockNo(int32_t n);
int32_t dbSelBlocksInUse(int32_t count);

// Query outputs. dbSelCreate: name holds the typed name (FILE_PATH_MAX bytes)
// and file the record named from it; DBM_SEL_IN_USE when an open view is
// ordered by a selection of that stem, DBM_SEL_OPEN when the file cannot be
// created (create 1) or opened or created (create 0), DBM_SEL_QUERY_WRITE when
// the header cannot be written (the file is deleted). 0 on success: the file
// is open at offset 64, header has count 0 and today's date, name holds the
// full path. The caller fills sh_dbname and writes the positions.
int dbSelCreate(int create, char* name, DbSelHeader* header, FileRec* file);
// Pads the file with zeros to the next multiple of 512 bytes (a whole block
// when its end is aligned), writes the header at 0 and closes it. 1, or 0
// after message DBM_SEL_QUERY_WRITE with the file deleted.
int dbSelFinish(DbSelHeader* header, FileRec* file);

// The marking run keeps the entries of the file in memory from the start of
// the run to its end, so drawing and look-ups read nothing; every change is
// written through at once, block by block, as the file would be changed.
// Starts the run over the open file whose header says count entries: 1, or 0
// after DBM_SEL_BAD (a count below 0, above recCount or past what the file
// holds, or a counted entry that is no position) with nothing written.
int dbSelRunBegin(FileRec* file, int32_t count, int32_t recCount, int created);
void dbSelRunEnd();
int dbSelRunActive();
int32_t dbSelRunCount();
int dbSelRunCreated();
// The index within its block of the entry that lists position (positive
// entries only), -1 when none: what vwSelectionIndex answers during the run.
int dbSelRunIndex(int32_t position);
// Adds position, or marks its entry for removal (-position) when listed; the
// block is written. 1, or 0 after DBM_SEL_WRITE.
int dbSelToggle(int32_t position, FileRec* file);
// Writes the positive entries contiguously from offset 64, zeros to the end
// of the block of the last one; their number (-1 after DBM_SEL_WRITE).
int32_t dbSelCompact(FileRec* file);
// Writes block b (from 1) from the run's entries; 1, or 0 after DBM_SEL_WRITE.
int dbSelWriteBlock(FileRec* file, int32_t b);
// Escape: entries marked for removal are listed again and those added by the
// run become 0; every block in use is written. 1, or 0 after DBM_SEL_WRITE.
int dbSelRunUndo(FileRec* file);
