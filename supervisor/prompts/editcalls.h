// The line editor that prompts type their answers with: an edit field on the
// screen, the same for a password, and the shared reply buffer the answer is
// left in. The widgets fill the table with the edit field's own editor and
// buffer; until then the popups' small editor and a buffer of the supervisor
// stand in.
#pragma once

enum : int {
  FILEP_TEXT_MAX = 255,  // characters of the shared reply buffer
};

struct FilePromptUpcalls {
  // Edits a line at (row, col) that starts with `start`, at most maxlen
  // characters, in colour attr where the field has a choice. keyHook (may be null) is asked about each key
  // in keyCurrent, may change it, and answers 3 to go on or 4 to end the
  // edit. The text is left in sharedText; 0 when the edit was left by Escape.
  int (*lineEdit)(const char* start, int row, int col, int maxlen, int attr, int (*keyHook)());
  // As lineEdit from an empty text, for a password: the field shows "*" for
  // each character and no key typed in it is recorded anywhere.
  int (*secretEdit)(int row, int col, int maxlen, int attr, int (*keyHook)());
  // The shared reply buffer of SUPER_REPLY_SIZE bytes (fallback: one of the
  // supervisor's own); prompts here leave at most FILEP_TEXT_MAX characters.
  char* sharedText;
};
extern FilePromptUpcalls filePromptUp;
void filePromptUpcallsReset();
