// Option lists: the settings sheets of the modules, kept as a doubly linked
// list of OptRec read from a plain-text definition file and written back to it
// through the safe update. The first record (the sheet's title) owns the rest;
// callers find options by key. Masked values are never written in the clear.
#pragma once
#include <cstdint>

#include "core/file.h"

struct OptRec {
  uint8_t opt_type;    // type letter: h k u m M p P x X
  uint8_t opt_sub;     // kinds p and x: 'c' text, 'n' number; 0 otherwise
  int16_t opt_max;     // 'n': highest value; 'c': longest text
  int16_t opt_min;     // 'n': lowest value; kind m: number of words (0 = not counted)
  int16_t opt_value;   // 'n': the number; m: chosen word (1-based); u: leading integer of the label
  char* opt_label;     // owned
  char* opt_text;      // m: choice words; 'c': value text; owned, may be null
  OptRec* opt_prev;
  OptRec* opt_next;
  uint16_t opt_key;    // the caller's id of the option, 0 none
  uint8_t opt_changed; // the editor sets it when the user changed the option
  uint8_t opt_flags;   // OPTF_* bits
  int32_t opt_line;    // counted records before it; in the first record, of the whole list
};

enum : uint8_t {
  OPTF_PROMPT = 0x07,   // index into optPromptMsgs
  OPTF_HIDDEN = 0x20,   // not shown by the editor
  OPTF_TWO_LINE = 0x40, // two-part prompt
  OPTF_PROMPT_MSG = 0x80,
};

enum : int {
  OPT_MSG_NOT_FOUND = 35026,
  OPT_MSG_SHORT = 35027,    // a line missing where one is needed, or a read failure
  OPT_MSG_BAD_FORM = 35028, // unknown letter, missing "]", bad sub-kind, missing comma
  OPT_MSG_SHARING = 35029,
  OPT_MSG_OPEN_SYS = 35030,
  OPT_MSG_OPEN = 35031,
  OPT_MSG_RES_ITEM = 35092,
  OPT_MSG_RES_FILE = 35094,
  OPT_MSG_WRITE = 34850,
};

// Services reached outside this layer; every slot starts at a plain fallback.
struct OptUpcalls {
  // Shows error message number with the file name and the line count
  // (fallback: msgErrorf with the message text).
  void (*error)(int number, const char* fileName, int line);
  int (*sharedFolders)();  // the shared system-folders switch (fallback 0)
  void (*repaint)();       // raises the command loop's repaint counter (fallback nothing)
};
extern OptUpcalls optUp;
void optUpcallsReset();

extern int optLineCount;  // lines read by the last optListLoad
// Set when the last optListLoad read its section cleanly and found no record
// (it then answers null with the file closed).
extern int optListEmpty;

OptRec* optListLoad(const char* name, FileRec* file, int section, unsigned openMode);
// Writes the list back through the safe update, each line ended as the
// file's first line is (CR LF or LF).
int optListWrite(OptRec* list, FileRec* file);
void optListFree(OptRec* list, FileRec* file);
// Settings files the program rewrites (preferences, key and modem
// definitions) belong to the user: the installation's copy is only the
// default and is never written. optListLoadOwn reads the user's copy of name
// from the settings folder when there is one (opened with openMode), else the
// installation's, opened for reading only whatever openMode asks.
OptRec* optListLoadOwn(const char* name, FileRec* file, int section, unsigned openMode);
// Keeps list as the user's copy of name: into file when that is the user's
// copy open for writing, else into the copy in the settings folder (made
// when missing). The copy is closed to others (mode 0600). 1, or 0 with the
// write error shown.
int optListKeepOwn(OptRec* list, FileRec* file, const char* name);
// 1 when file is the user's copy of name opened only for reading (another
// session holds it): the sheet's answer cannot be kept.
int optListOwnHeld(const FileRec* file, const char* name);

OptRec* optFind(OptRec* list, int key);
OptRec* optLast(OptRec* list);
OptRec* optInsertBefore(OptRec* rec, OptRec* at);
OptRec* optInsertAfter(OptRec* rec, OptRec* at);
OptRec* optUnlink(OptRec** cursor);
int optSetLabel(char** label, const char* text);
// A record made in code: a heading ('h') or a text field ('p', at most maxLen
// characters) with its label and text; null without memory.
OptRec* optItemNew(const char* label, const char* text, int key, char type, int maxLen);
// Frees a list made in code (no definition file, no editor state to release).
void optItemsFree(OptRec* list);
int optChoiceStep(OptRec* rec, int* newValue, int* counted);
int optPendingChoice(OptRec* rec, int n);
int optSectionMask(OptRec* list, int key, int mode);

// The kind of a type letter (its lower-case form).
int optKind(int letter);
// 1 + the number of blanks in the choice words.
int optWordCount(const OptRec* rec);
