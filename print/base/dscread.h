// Reading compiled printer descriptions: the reading primitives over a
// member (or bytes in memory), the loader that makes a description the
// current printer (with its supplementary font sets and driver), and the quick
// scans: the directory of descriptions, the paper lists of the preference
// printer and the directory of supplementary sets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/file.h"
#include "print/base/printer.h"

struct ResLibEntry;

enum : int {
  DSC_WINDOW = 6044,           // bytes the reader sees at once
  DSC_MEMBER_PRINTER = 8,      // ".cpd"
  DSC_MEMBER_SUPPLEMENT = 9,   // ".ccd"
  DSC_SUPPLEMENTS = 4,
  DSC_NAME_MAX = 261,
  // Failure codes of the primitives.
  DSC_ERR_SHORT = -1,          // the member ended, a take too large, or the stream is out of order
  DSC_ERR_READ = -2,
  DSC_ERR_MEMORY = -3,
  DSC_ERR_TEXT = -4,           // a counted text of 256 bytes or more
  DSC_ERR_ORDER = -5,          // an item with no entry or table made before it
  PR_MSG_BAD_DESC = 34918,     // the description cannot be read
  PR_MSG_NO_SUPPLEMENT = 34916,
  PR_MSG_BAD_GRAPHICS = 34909,
  PR_MSG_NO_FONT_NUMBER = 34968,  // a width or translation table names a missing font (%d)
};

// ---- Reading primitives. A failure is kept in dscReadError (the first
// code); later calls then do nothing and give zeros.
extern int dscReadError;
void dscReadBegin(FileRec* member);
void dscReadBeginBytes(const uint8_t* bytes, size_t size);
const uint8_t* dscTake(int n);
int dscReadWord();
// The next counted text as a new CStr, or null when empty.
CStr* dscReadText();
// The next counted text as a new plain text (no length byte), or null.
char* dscTextPlain();
double dscReadDouble();
void* dscAlloc(size_t n);
void dscResetFont();
void dscFreeNames();

// ---- Loading
// The supplementary sets of the preference printer: member names, empty ones
// skipped.
extern char prSuppNames[DSC_SUPPLEMENTS][DSC_NAME_MAX + 1];
// The driver name of the description read last.
extern char dscDriverName[DSC_NAME_MAX + 1];
// The default paper size the system preferences give a description whose
// item 5 is 0.
extern uint16_t prSysDefaultPaper;

// Loads the opened member as the current printer: 1, or 0 (message 34918)
// with no description. The member is closed either way.
int prDescLoad(FileRec* member);
// The same from bytes (tests and the fuzz target).
int prDescLoadBytes(const uint8_t* bytes, size_t size);
// Reads items into prDesc until 9999 (1), an unknown id or a failure (0).
int prDescReadItems();
int prLoadSupplements();
// Fills the widths of codes 128 to 255 from the code each stands for in the
// translation kind.
void prWidthUpperFix(int kind, PrWidthTable* table);
// The upper-half table of translation kinds 2 to 6 (128 bytes: 0 the code
// itself, 1 a blank, else the code sent), or null.
const uint8_t* prXlateUpper(int kind);

// ---- Directories
struct PrTextNode {
  PrTextNode* tn_next;
  char* tn_text;
};
struct PrDescDirEntry {
  PrDescDirEntry* dd_next;
  char* dd_name;        // member name
  int16_t dd_flag;      // 0 for a plain-text printer, else 1
  char* dd_title;       // item 2, or null
  PrTextNode* dd_texts; // item 9010's texts, last first
  uint16_t dd_word;     // item 9020
};
struct PrSuppEntry {
  PrSuppEntry* se_next;
  char* se_name;
  char* se_title;  // item 9002
};
// The member of the preference printer's description (mode 1), "" for none.
extern char prPrefDescName[DSC_NAME_MAX + 1];
// Mode 0: every ".cpd" of both libraries into *holder. Mode 1: the paper and
// bin lists of the preference printer's description into prefPaper (and its
// default paper and bin into paperPrefPrinter): new lists the caller frees,
// the old pointers are not freed. 1, or 0.
int prDescDirectory(PrDescDirEntry** holder, int mode);
void prDescDirFree(PrDescDirEntry** holder);
// The supplementary sets matching any of the patterns (null-ended): 1, or 0.
int prSuppDirectory(PrSuppEntry** holder, const char* const* patterns);
void prSuppListFree(PrSuppEntry** holder);
// Calls back for every member of the type matching the pattern, in member
// order: 0 when a stop key is pending or the callback answers 0, else 1.
int prMemberScan(const char* pattern, int type, int (*callback)(const ResLibEntry* member, void* arg), void* arg);
// Halving search over records of two words sorted by their first (an i16
// key): the record with the key, or def.
const int16_t* prKeySearch(int key, const int16_t* records, int count, const int16_t* def);
// Opens a description member by name and type (8 or 9): 1 with f open.
int prDescOpen(const char* member, int type, FileRec* f);
