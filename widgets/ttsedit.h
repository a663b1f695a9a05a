// Editing a speech definition in an option sheet: choices that switch whole
// sections of the sheet at once, pronunciation pairs added with F7, and a save
// that sorts the pairs and records their count. Also the option reader the
// speech output loads definitions through. A file created for an edit that
// is not saved is deleted again: no empty definition is left behind.
#pragma once

#include "core/file.h"
#include "widgets/optlist.h"

enum : int {
  TTSED_OPT_KIND = 1,     // output kind: sections 1001 / 2001
  TTSED_OPT_CUES = 40,    // cues: sections 1040 / 2040
  TTSED_OPT_FLAG80 = 80,  // voice commands: sections 1080 / 2080
  TTSED_OPT_COUNT = 199,  // number of pronunciation pairs (text)
  TTSED_OPT_WORD = 200,
  TTSED_OPT_SAY = 201,
  TTSED_PRON_FLAG = 0x40, // display flag of a pronunciation option
  TTSED_MSG_BUTTONS = 34262,  // and 34263
  TTSED_TEXT_WORD = 1492 | 0x8000,  // label of a new word (shared text)
  TTSED_TEXT_SAY = 1493 | 0x8000,   // label of a new replacement
};

// Edits the definition file f (create: made from the template "tts.def"; name
// is the name shown in messages). 1 when the sheet was saved.
int ttsDefEdit(FileRec* f, int create, const char* name);
// The sheet's key routine (the editor's key hook).
int ttsEditKey(OptRec** current);
// Sorts the pronunciation pairs of list by word (lower-cased, compared
// exactly, file order kept among equals) and sets option 199 to their count.
// 0 when memory ran short (the list is unchanged then).
int ttsEditSortPairs(OptRec* list);
// Reads the option list of a definition file and calls each for every option
// with its key and its value as text. 1 when read.
int ttsOptLoad(const char* path, void (*each)(void* ctx, int key, const char* value), void* ctx);

// Connects ttsDefEdit and ttsOptLoad to the speech output.
void ttsEditInstall();
