// The one-line edit field behind every prompt: the caller describes the field
// in an EdField, the loop edits a private copy of at most 255 characters and
// leaves the result in the shared reply buffer edSharedText (521 bytes, the
// supervisor's reply buffer), where every caller reads it; the caller's own
// text only supplies the starting text. Writers of the buffer copy through
// strCopyBounded: a text that does not fit is refused, never cut.
#pragma once
#include <cstdint>

struct EdField;
typedef int (*EdKeyHook)(EdField* field);     // 1 used, 2 insert ef_insbuf, 4 end, else go on
typedef void (*EdPreKeyHook)(EdField* field);

struct EdField {
  // ---- the caller's part (the words marked caller are free for the caller)
  int32_t ef_caller0;
  int16_t ef_caller1;
  int16_t ef_row, ef_col, ef_row2, ef_col2;
  int16_t ef_attr;
  int32_t ef_lines;        // caller word: the editor's line limit (1 here)
  int16_t ef_maxlen;
  int16_t ef_statusrow;    // row of the position line; 0 none
  int32_t ef_caller2[3];
  const char* ef_text;     // starting text; null starts empty
  void* ef_caller3;
  EdKeyHook ef_keyhook;
  EdPreKeyHook ef_prekey;
  int32_t ef_caller4[9];
  int16_t ef_cursor0;      // 0 first character, -1 after the last, n position n
  uint8_t ef_caller5[26];
  int32_t ef_hidden;       // a password field: shows "*" and copies nothing
  // ---- the working part, set by the loop
  int16_t ef_cur, ef_first, ef_curcol, ef_width;
  int32_t ef_len;
  char* ef_insbuf;         // 256 bytes; a hook writes text here for result 2
  char* ef_buf;            // 256 bytes: the text being edited
};

// The field edits at most 255 characters; the shared reply buffer holds 520,
// the longest answer a module leaves there (the word processor's requests).
enum : int { ED_TEXT_MAX = 255, ED_SHARED_SIZE = 521 };

extern char edSharedText[ED_SHARED_SIZE];  // the shared reply buffer
extern int edSelStart, edSelEnd;
// Whether clipboard text is being typed in as keys (the key layer's paste
// state); while it is, Enter, Escape and F10 do not end the field.
extern int (*edPasteActive)();

int edLineRun(const char* text, int row, int col, int maxlen, int attr, EdKeyHook keyhook, EdPreKeyHook prekey,
              int hidden);
int edLineInput(const char* text, int row, int col, int maxlen, int attr, EdKeyHook keyhook);
int edLineAsk(int msg, const char* text, int maxlen);
int edLineScratch(int row, int col, int maxlen, EdKeyHook keyhook);
int edLineEnter(const char* label, const char* text, int maxlen);
int edLineEnterEx(const char* label, const char* text, int maxlen);
char* edLineLoop(const EdField* field);
const char* edInsertWord(int mode);
// Forgets the cached insert words and the one-shot flag (tests).
void edLineReset();
