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
