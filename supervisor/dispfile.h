// The text display of the start-up screens and of procedures: lines of a
// message file (or of an array of texts) written full-screen with a small
// command language for placement, colours, margins, pauses and clearing; and
// the reader of the added-word file, whose words extend each module's command
// words. A bad added-word line drops every added word, not just its own.
#pragma once
#include <cstdint>

// Flags of dispFileShow.
enum : int {
  DISP_SHOW_FILE = 0x0001,   // show the message file (or the texts)
  DISP_ADDED = 0x0002,       // first load the added words
  DISP_NO_PICTURE = 0x0004,  // leave out the opening picture
  DISP_PICTURE_ARG = 0x0008, // passed to the opening picture
  DISP_TEXTS = 0x8000,       // source is an array of texts, not a file name
};

enum : int {
  DISP_MSG_UNREADABLE = 35026,  // "%s": a named file cannot be found or read
  DISP_MSG_BAD_ADDED = 35047,   // "%s": a bad line of the added-word file
  DISP_ADDED_MODULES = 8,       // modules 0..7
  DISP_ADDED_SLOTS = 16,        // slots 1..16 per module
  DISP_ADDED_WORD_MAX = 31,
  DISP_ADDED_DESC_MAX = 80,
  DISP_WAIT_MAX = 1000,         // hundredths of a pause command
};

// Default names of the message file and the added-word file.
extern const char* const dispDefaultMessageFile;  // "start.msg"
extern const char* const dispDefaultAddedFile;    // "korve.mnu"

// Loads the added words (flag 2), shows the opening picture (unless 4 or
// 0x8000), and with flag 1 or 0x8000 shows the source: a file name ("" or null
// for the default message file) or, with 0x8000, a null-ended array of texts.
void dispFileShow(int flags, const char* addedFile, const void* source);

// One added word: module * 16 + n - 1 in slot, and its three texts.
struct DispAddedWord {
  DispAddedWord* next;
  uint8_t slot;
  char* word;         // lower case, 1..31 characters
  char* target;       // a full path, or as written after "="
  char* description;  // at most 80 characters
};
// Bit 15 - (n - 1) of word m: module m has an added word in slot n.
extern uint16_t cmdAddedMasks[DISP_ADDED_MODULES];
extern DispAddedWord* cmdAddedList;  // in file order

// Reads an added-word file (null or "" for the default one) and adds its words
// to the list. 1 when the file was read and closed (also after a bad line,
// which clears every added word with message 35047); 0 when the default file
// is missing, or a named one cannot be read (message 35026).
int cmdAddedLoad(const char* name);
// The added word of module m in slot n (1..16), or null.
const DispAddedWord* cmdAddedFind(int module, int n);
// Drops every added word and clears the masks.
void cmdAddedClear();
// Gives the command menu line the active module's added words; the target of
// the word last asked for becomes cmdMenuEntryProc (null when none).
void cmdAddedInstall();
extern const char* cmdMenuEntryProc;

// Reads a signed number at the scan cursor: negative n means n + def; the
// result when it lies in low..high (compared unsigned), else def.
void dispMarginArg(int* value, int low, int high, int def);
