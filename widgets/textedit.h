// The full-screen text editor: a caller describes the run in an EdParams
// record (where it stands, the text or the file, limits and a key hook) and
// edEdit returns the edited text as a new block with "~" after every line, or
// null when left with Escape. The caller frees the result with memFree.
// Hooks get the working record; its text lives in the line array and, for the
// line under the cursor, in the line buffer: never read lines[line] directly.
#pragma once
#include <cstdint>

struct EdWork;
struct FileRec;
// 1 key used up, 2 insert ed_insbuf at the cursor, 4 end the editor (the
// current key tells how), anything else: the editor handles the current key.
typedef int (*EdEditHook)(EdWork* ed);
typedef void (*EdEditPreKey)(EdWork* ed);

struct EdParams {
  const char* ed_title;      // title on the top frame row; null none
  int16_t ed_frame;          // non-zero: a frame; the rectangle includes it
  int16_t ed_row, ed_col, ed_row2, ed_col2;  // screen rectangle, 1-based, inclusive
  int16_t ed_attr;           // colour of the text
  int32_t ed_maxlines;       // most lines; 0 takes no limit
  int16_t ed_maxlen;         // longest line that can be typed (at most 255)
  int16_t ed_statusrow;      // row of the position line; 0 none
  const char* ed_file;       // file to show; null edits ed_text
  const char* ed_text;       // starting text, "~" between lines
  EdEditHook ed_keyhook;
  EdEditPreKey ed_prekey;
  int32_t ed_line0;          // line the cursor starts on (clamped)
  int16_t ed_col0;           // column the cursor starts on (clamped)
  uint8_t ed_interactive;    // errors shown as messages (else only beeps)
  uint8_t ed_pad;            // pad character of the window; 0 is a blank
  int16_t ed_nlines;         // out: number of lines when the editor ended
  FileRec* ed_filerec;       // the caller's record for ed_file; null: the editor makes one
  const char* ed_help;       // help line on the menu row; null none
  int32_t ed_bufsize;        // most bytes of the text, a line end counting one; 0 no limit
  void* ed_hookdata;         // the key hook's own data
};

// The working record: the caller's record and the editor's state.
struct EdWork {
  EdParams p;
  int16_t cur;               // cursor position in the line, 1-based
  int32_t line;              // current line, 1-based
  int16_t wantcol;           // column kept over vertical moves
  int16_t firstcol;          // first visible column
  int32_t firstline;         // first visible line
  int16_t width, height;     // of the text window
  int32_t nlines;
  int32_t nchars;            // characters of the text, line ends not counted
  int16_t changed;
  int16_t fromfile;          // the text came from a file (shown, never written)
  int32_t cap;               // slots of the line array
  char** lines;              // slot n holds line n (slot 0 unused)
  char* insbuf;              // 256 bytes: a hook's text for result 2
  char* linebuf;             // 256 bytes: the line under the cursor
};

enum : int { ED_LINE_MAX = 255 };

char* edEdit(EdParams* params);
// The current line's text as the editor holds it (the line buffer).
const char* edCurrentLine(const EdWork* ed);
