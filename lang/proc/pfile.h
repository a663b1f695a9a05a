// The stored form of compiled procedure files (".rf0" to ".rf4"): the 48-byte
// file header, the 18 fixed bytes of a procedure's record, their field lists
// for the stored-record conversion, and the statement-record types.
// Everything here is read from files we do not trust: a reader bounds every
// offset, size and name by what the file holds before it uses it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/conv.h"

struct FileRec;

// ---- The file header (48 bytes at offset 0) ------------------------------
//   0  3 bytes  version "V17" ("V16" and "VX2" are read the same way)
//   3  byte     module the file was compiled for, 255 for every module
//   4  u32      offset of the procedure table
//   8  3 x u32  offsets of the variable tables of kinds 1, 2, 3
//  20  9 x u16  per kind: dimension part, scalar names, array names (sizes)
//  38  9 bytes  counts (PFC_* below)
//  47  byte     flags (PFH_*)
struct ProcFileHeader {
  uint8_t tag[4];          // version and module byte
  uint32_t offsets[4];     // [0] procedure table, [k] variable table of kind k
  uint16_t sizes[3][3];    // [kind - 1][PFS_*]
  uint8_t counts[9];       // PFC_*
  uint8_t flags;
};
enum { PF_HEADER_SIZE = 48, PF_MODULE_ANY = 255 };
enum { PFS_DIMS = 0, PFS_SCALAR_NAMES = 1, PFS_ARRAY_NAMES = 2 };
enum {
  PFC_PROCS = 0, PFC_PUBLIC = 1, PFC_EXTERNAL = 2, PFC_MOD_SCALARS = 3, PFC_MOD_ARRAYS = 4,
  PFC_GLOB_SCALARS = 5, PFC_GLOB_ARRAYS = 6, PFC_EXT_SCALARS = 7, PFC_EXT_ARRAYS = 8,
};
enum : uint8_t {
  PFH_SOURCE_TEXT = 0x01,  // statement records may carry source text; local and module names stored
  PFH_NO_CMDLINE = 0x02,   // no run-time command line: the shared overlay need not be loaded
};

// ---- A procedure's record: ProcHeader, or ProcStub for an external ---------
//   0  u32  offset of the first statement record (stub: 0)
//   4  u32  size of the statement records (stub: 0)
//   8  u16  size of the local scalar names
//  10  u16  size of the local array names
//  12  u16  size of the largest statement record
//  14  byte parameters (stub: as declared, 255 when open)
//  15  byte kind: 0 private, 1 public, 2 external
//  16  byte local scalars, parameters included
//  17  byte local arrays
//  18  name, zero-terminated; then the dimension part of the local arrays
// Behind the record (not counted in its table length): one pair {255, by-reference
// flag} per local scalar and array, then the local names.
struct ProcRecHeader {
  uint32_t code;
  uint32_t codeSize;
  uint16_t scalarNames;
  uint16_t arrayNames;
  uint16_t largest;
  uint8_t params;
  uint8_t kind;
  uint8_t scalars;
  uint8_t arrays;
};
enum { PF_REC_FIXED = 18, PF_PROC_ENTRY = 6 };
enum : uint8_t { PFK_PRIVATE = 0, PFK_PUBLIC = 1, PFK_EXTERNAL = 2 };

// Field lists of the conversion: the 48-byte header and the 18 fixed bytes.
extern const StructDesc pfHeaderFields[];
extern const StructDesc pfRecordFields[];

// Pack (dir 0: image from structure) or unpack (dir 1: structure from image);
// the answer is the conversion's.
void* structProcHeader(ProcFileHeader* h, uint8_t* image, int unpack);
void* structProcEntry(ProcRecHeader* r, uint8_t* image, int unpack);

// Reads the 48 header bytes at the file's position: 1, or 0 when the read
// fails or comes up short.
int pfReadHeader(ProcFileHeader* h, FileRec* f);
// Reads a procedure record of `length` bytes at the file's position: the 18
// fixed bytes into *r, the other length - 18 bytes into out (room for them is
// the caller's). 0 when length is below 18 or a read fails.
int pfReadProcHeader(int length, ProcRecHeader* r, uint8_t* out, FileRec* f);
// Copies n 16-bit values from an address of any alignment.
void pfReadShorts(const void* source, uint16_t* target, int n);

// 1 when the three version characters are "V17" or occur in "V16VX2".
int pfVersionKnown(const uint8_t* tag);

// ---- Statement records ----------------------------------------------------
// Byte 0: type in bits 0-5, 0x40 a source text follows the length, 0x80 the
// length has two bytes (low first); then the length of what follows it.
enum : uint8_t { PFR_TEXT = 0x40, PFR_LONG = 0x80, PFR_TYPE = 0x3F };
enum {
  PF_TEXT_MAX = 70,  // longest source text a record carries
  ST_MODULE_CMD = 0, ST_SYSTEM_CMD = 1, ST_EXPR = 2, ST_KEYS = 3, ST_BACK1 = 4, ST_BACK2 = 5, ST_BACK3 = 6,
  ST_JUMP = 7, ST_JUMP_FALSE = 8, ST_JUMP_TRUE = 9, ST_LOOP_START = 10, ST_RETURN_VALUE = 11, ST_PUSH = 12,
  ST_NO_VALUE = 13, ST_DEFAULT_STEP = 14, ST_RETURN = 15, ST_DROP = 16, ST_CASE = 17, ST_LOOP_STEP = 18,
  ST_VAR_LIST = 19, ST_TYPES = 20,
};
