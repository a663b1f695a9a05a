// Texts by number. Below 3000: the current module's overlay; bit 15 set with
// the low 15 bits below 3000: the shared overlay; 35768 on: the resource
// file's message records. Every lookup also sets MsgBoxState (question, reply,
// link, help) for the prompt and help code. A cached text stays valid only
// until its cache entry is replaced: callers that keep a text copy it.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
  MSG_SHARED = 0x8000,      // bit 15: the shared overlay
  MSG_OVERLAY_LIMIT = 3000, // overlay numbers are below this (tables 0, 1, 2)
  MSG_RES_FIRST = 35768,    // first message record of the resource file
  MSG_RES_ITEM = 11,        // the records' item in the resource file
  MSG_REC_SIZE = 100,       // bytes of a stored record
  MSG_REC_TEXT = 80,        // text field of a stored record, terminator included
  MSG_CACHE = 5,            // cache entries
  MSG_REPLACE_SIZE = 1000,  // buffer of a text whose maker's name was replaced
};

// The message kinds (byte 88 of a record): which box data it carries.
enum : uint8_t {
  MSG_KIND_QUESTION = 1,  // question number and default reply
  MSG_KIND_HELP = 4,      // help context only
  MSG_KIND_LINK = 6,      // linked message number and help context
  MSG_KIND_ALL = 7,
};

// A message record: a resource record (stored layout: number s16, length u16,
// text pointer u32, text 80 bytes, kind, reply, help u16, link u16, question
// u16, stamp s16, 2 reserved) or a cache entry.
struct MsgRec {
  int32_t number;     // the number asked for (bit 15 kept); 0 and stamp 0 = empty entry
  uint16_t length;
  const char* text;   // zero-ended
  char stored[MSG_REC_TEXT];  // resource records: the text itself
  uint8_t kind;
  uint8_t reply;
  uint16_t help;
  uint16_t link;
  uint16_t question;
  uint32_t stamp;     // load order of a cache entry (kept at 32 bits: no wrap)
};

// Set by every msgGetText.
struct MsgBoxState {
  int length;               // the text's length
  uint16_t link;            // linked message number
  uint16_t help;            // help context
  uint16_t question;        // question number
  uint16_t pendingQuestion; // copy cleared by the prompt code once asked
  uint8_t reply;            // default reply byte
  uint16_t number;          // the number of the text looked up last
};
extern MsgBoxState msgBox;

// The message tables of one overlay, as its loader sets them: each table is
// {u16 count c, c + 1 u16 start offsets[, c u16 linked numbers for table 2]};
// table 0's texts are in pool 0, tables 1 and 2 share pool 1. Sizes bound
// every read (the tables run to the end of the overlay's data block).
struct MsgTables {
  const uint8_t* table[3];
  uint32_t tableSize[3];
  const uint8_t* pool[2];
  uint32_t poolSize[2];
};

// The overlays the numbers below 3000 read, set by the supervisor. Changing
// the module's tables drops the cached texts of the module's numbers.
extern const MsgTables* msgShared;
extern const MsgTables* msgModule;
void msgSetShared(const MsgTables* t);
void msgSetModule(const MsgTables* t);
// Drops the cached texts read from these tables (shared or module ones) before
// their bytes are freed or reloaded.
void msgForgetTables(const MsgTables* t);

// Where the resource file lies; start-up finds it among the program's folders.
// Until the records load, they are tried again at every lookup.
void msgSetResFile(const char* path);

// Its address passed as the buffer asks msgGetText for a new block.
struct MsgNewCopy {};
extern MsgNewCopy msgNewCopy;

// The text that the next message shown inserts: the name of the file a
// picture, font or template message is about (set by the failing call).
enum : int { MSG_ARG_SIZE = 521 };
extern char msgArgText[MSG_ARG_SIZE];

// The text of a message: the cached text (valid until its entry is replaced).
const char* msgGetText(int number, std::nullptr_t);
// &msgNewCopy: a new block of length + 1 bytes (the caller frees it with
// memFree), null when memory ran out.
const char* msgGetText(int number, MsgNewCopy* newCopy);
// The text copied into a buffer of size bytes, cut to size - 1 characters and
// always ended; returns the buffer. Texts come from overlays a user can edit,
// so a caller's buffer never bounds them: there is no form without the size.
const char* msgGetText(int number, char* buffer, size_t size);
// The record of a number (the resource record, or a cache entry); null only
// when the cache cannot be allocated.
const MsgRec* msgLookup(int number);
int msgTextLength(int number);
// 1 when the number has a text, found without reporting its absence (for
// texts that are optional by design).
int msgPresent(int number);

// Where an absent message is reported (formatted text; fallback: stderr).
extern void (*msgReportHook)(const char* text);
void msgReportHookReset();

// Frees the cache and the resource records and forgets the overlays: back to
// the state before the first lookup (shutdown and tests).
void msgReset();
