// Overlays (the shared "korve.qif" and one per module) and the menu-table
// stack. An overlay is a 72-byte header, one data block (message tables, string
// tables, menu-table directory, expansion table, permutation) and text pool 1;
// menu tables stay in the file and are read when pushed. Each push remembers
// the command handler and hook slot 6, and the pop puts them back.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/msg.h"
#include "core/strtab.h"
#include "supervisor/prompts/hooks.h"

// Header: identifier, then 32-bit little-endian words at these positions.
enum : uint32_t {
  OV_HEADER_SIZE = 72,
  OV_IDENT_SIZE = 20,
  OV_HELP_POS = 20,       // position of the help area in the file
  OV_BLOCK_POS = 24,      // position of the data block
  OV_POOL1_POS = 28,      // position of text pool 1: u16 length, then the bytes
  OV_RESERVED = 32,
  OV_BLOCK_SIZE = 36,     // 0: no data block
  OV_POOL0_OFF = 40,      // offset of text pool 0 in the block; 0: no message tables
  OV_EXPAND_OFF = 44,     // offset of the expansion table (0 = none)
  OV_TABLE0_OFF = 48,     // offsets of message tables 0, 1, 2
  OV_TABLE1_OFF = 52,
  OV_TABLE2_OFF = 56,
  OV_MENU_DIR_OFF = 60,   // menu-table directory (0 = none)
  OV_PERM_OFF = 64,       // 256-byte hash permutation (0 = none)
  OV_STR_DIR_OFF = 68,    // string-table directory (0 = none)
  OV_DIR_ENTRY = 12,      // bytes per directory entry (both directories)
  OV_MENU_HEAD = 40,      // stored header of a menu table: ten 32-bit words
};

// Failure codes of ovLoad: message 34099 + code names the cause.
enum { OV_ERR_READ = 0, OV_ERR_MEMORY = 5 };

struct Overlay {
  FILE* file;                  // the open overlay file, null when closed
  char fileName[260];          // its name, for reports and reopening
  uint8_t* block;              // the data block, or null
  uint32_t blockSize;
  const uint8_t* expansion;    // block + offset + 2: text expansion of help texts
  const uint8_t* menuDir;      // {u32 count, entries {reserved, position, number}}
  const uint8_t* strDir;       // {u32 count, entries {offset, number, reserved}}
  MsgTables texts;             // message tables 0-2 with pool 0 and pool 1
  uint8_t* pool1;              // own block: 2 zero bytes, then the pool
  uint32_t pool1Size;
  uint32_t helpPos;            // position of the help area
  char ident[OV_IDENT_SIZE + 1];
  uint32_t dumpSize[2];        // sizes written by the text dump
};

// A menu table pushed on the stack. The six arrays are kept as read (stored
// little-endian words); each block is one byte longer than its size, zeroed.
enum { MENU_ARRAYS = 7 };
enum MenuArray { MENU_WORD_OFFSETS, MENU_WORD_POOL, MENU_ARRAY_B, MENU_POOL_B, MENU_ITEMS, MENU_WORD_INDEX, MENU_SPARE };
struct MenuTable {
  uint32_t head[10];  // word offsets, word-pool size, array B, pool B, reserved,
                      // items, word index, three reserved (the last: roots)
  uint8_t* array[MENU_ARRAYS];
  uint32_t arraySize[MENU_ARRAYS];
  Overlay* overlay;          // where it came from
  uint32_t endPos;           // file position just after its arrays
  HookCommandKeysFn savedKeys;     // slot 6 before this table was pushed
  SuperCommandFn savedHandler;     // command handler before it was pushed
  MenuTable* prev;           // the table below on the stack
  MenuTable* link;           // companion table, or the table pushed above
};

extern Overlay* ovShared;   // the shared overlay
extern Overlay* ovModule;   // the current module's overlay
// Make an overlay the shared or the current module's one (also for texts).
void ovSetShared(Overlay* ov);
void ovSetModule(Overlay* ov);

extern MenuTable* ovTable;         // current menu table, null when none
extern MenuTable ovBaseTable;      // every base load goes here
extern MenuTable ovCommandTable;   // the command words; its link is ovBaseTable
extern MenuTable ovCompanionTable; // the spreadsheet's companion of the base
extern int ovTableIsBase;          // ovTable is ovBaseTable
extern int ovDescStale;            // set by a push: the description line fetches its text again

// Where load errors are shown (formatted text; fallback: stderr).
extern void (*ovReportHook)(const char* text);
void ovReportHookReset();

// Opens the overlay file at path for reading: 1, 0 when it cannot be opened.
int ovOpen(Overlay* ov, const char* path);
// Loads an overlay whose file is open: 1, or 0 after releasing what was
// loaded and closing the file (with `report`, the error is shown).
int ovLoad(Overlay* ov, int report);
// Closes the file; the loaded data stays for the next visit.
void ovClose(Overlay* ov);
// Closes the file and releases everything loaded.
void ovFree(Overlay* ov);

// Binds stored string table `number` of the overlay: 1, 0 when absent or damaged.
int ovStrTable(const Overlay* ov, int number, StrTable* out);
// Binds the eight shared name tables from the overlay; returns how many were found.
int ovBindStringTables(const Overlay* ov);

// Loads menu table n (bit 15: of the shared overlay) into r: 1 or 0.
int ovMenuLoad(int number, MenuTable* r);
// Releases a table's arrays.
void ovMenuRelease(MenuTable* r);
// Pushes table `number` into `r` (0 or bit 15: the base table), or pops with -1.
// Slot 6 and the command handler become `keys` and `handler` (on a pop, the
// saved ones). 1, or 0 when the load fails or the command words would be popped.
int ovPush(int number, MenuTable* r, HookCommandKeysFn keys, SuperCommandFn handler);

// Copies word n of the current menu table into a shared 64-byte buffer, or
// into a buffer of size bytes, cut to fit and always ended, and returns it; an
// empty text when there is no such word.
char* strMenuWord(int n, std::nullptr_t);
char* strMenuWord(int n, char* buffer, size_t size);
