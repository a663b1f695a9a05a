// The full-screen text editor: a caller describes the run in an EdParams
// record (where it stands, the text or the file, limits and hooks) and edEdit
// returns the edited text as a new block with "~" after every line, or null
// (left with Escape, a file, one-line mode). The caller frees it with memFree.
// Hooks get the working record; its text lives in the line array and, for the
// line under the cursor, in the padded line buffer: never read lines[line].
#pragma once
#include <cstdint>

struct EdWork;
struct EdRaw;
struct FileRec;
struct GioScrollBar;
// 1 key used up, 2 insert insbuf at the cursor, 4 end the editor (the
// current key tells how), anything else: the editor handles the current key.
typedef int (*EdEditHook)(EdWork* ed);
typedef void (*EdEditPreKey)(EdWork* ed);
// The view callback draws the view's rows top..bottom, columns left..right
// (0-based, relative to the view) around the text.
typedef void (*EdViewCb)(EdWork* ed, int top, int left, int bottom, int right);

struct EdParams {
  const char* ed_title;      // title on the top frame row; null none
  int16_t ed_frame;          // non-zero: a frame and scroll bars; the rectangle includes it
  int16_t ed_row, ed_col, ed_row2, ed_col2;  // screen rectangle, 1-based, inclusive
  int16_t ed_attr;           // colour of the text
  int32_t ed_maxlines;       // most lines; 1 one-line mode; 0 takes no limit
  int16_t ed_maxlen;         // longest line that can be typed (at most 255)
  int16_t ed_statusrow;      // row of the position line; 0 none
  const char* ed_file;       // file to edit; null edits ed_text
  const char* ed_exts;       // default extensions to find or build the file name
  const char* ed_saveext;    // backup rule of the saved file ("=btx" unless it starts with "=")
  const char* ed_text;       // starting text, "~" between lines
  const char* ed_f6label;    // caption of the caller's F6 button; null or empty none
  EdEditHook ed_keyhook;
  EdEditPreKey ed_prekey;
  int16_t ed_vline, ed_vcol;                    // view mode: the view's scroll position
  int16_t ed_vtop, ed_vleft, ed_vrows, ed_vcols;  // view mode: its screen rectangle
  int16_t ed_vline0, ed_vcol0;                  // view mode: area line and column of the text's start
  int16_t ed_vlines, ed_vwidth;                 // view mode: size of the scrollable area
  EdViewCb ed_viewcb;        // non-null turns on view mode
  int32_t ed_line0;          // line the cursor starts on (clamped)
  int16_t ed_col0;           // column the cursor starts on (clamped)
  uint8_t ed_interactive;    // button row, voice state, errors shown as messages (else only beeps)
  uint8_t ed_pad;            // pad character of the window; 0 is a blank
  int16_t ed_nlines;         // out: number of lines when the editor ended
  FileRec* ed_filerec;       // the caller's record for ed_file; null: the editor makes one
  int32_t ed_sel[4];         // selection: start column, end column, start line, end line
  const char* ed_help;       // help line on the menu row; null none
  int32_t ed_bufsize;        // most bytes of the text, a line end counting one; 0 no limit
  void* ed_hookdata;         // the key hook's own data
  uint8_t ed_new1252;        // a new file (or one of plain ASCII) is written in the program's
                             // code page, for files the program reads back byte for byte;
                             // otherwise in UTF-8
};

// The working record: the caller's record and the editor's state.
struct EdWork {
  EdParams p;
  int16_t cur;               // cursor position in the line, 1-based
  int32_t line;              // current line, 1-based
  int16_t wantcol;           // display column kept over vertical moves
  int16_t firstcol;          // first visible display column
  int32_t firstline;         // first visible line
  int16_t curcol, currow;    // the cursor's offsets inside the window, 0-based
  int16_t width, height;     // of the text window
  int32_t nlines;
  int32_t lastsearch;        // 1 find, 4 pattern find, 2 go to line, 3 replace, 5 pattern replace
  int32_t cap;               // slots of the line array
  int32_t blockfirst;        // first line of the block being marked; 0 none
  int32_t blocklast;         // its last line; while none is marked: lines in the block store
  int32_t nchars;            // characters of the text, line ends not counted
  int16_t nofill;            // the line buffer is not padded (during a replace)
  int16_t changed;
  int16_t created;           // this run created the file
  char* evalresult;          // the last evaluation result (status line)
  char** lines;              // slot n holds line n (slot 0 unused); null in one-line mode
  char** blockstore;         // the block store's line copies
  char* deleted;             // the last line deleted with F8
  char* ansFind;             // the prompts' answers: text to find, replacement,
  char* ansRepl;             //   file to read, line number, search options
  char* ansFile;
  char* ansLine;
  char* ansOpts;
  char* path;                // the file's full path
  char* insbuf;              // a hook's text for result 2 (and an evaluation's result)
  char* linebuf;             // the line under the cursor, padded to ed_maxlen
  FileRec* file;
  FileRec* tmpfile;          // the safe update's work file
  GioScrollBar* sbH;
  GioScrollBar* sbV;
  int16_t ownfile;           // the editor made the file record
  int16_t fileopened;        // the file was opened by this run
  int16_t readonly;          // the file could only be read
  int16_t bufsize;           // bytes of the line and insertion buffers
  EdWork* outer;             // the run this one runs inside (the calculator's box), or null
  int16_t barcols;           // columns inside the frame the vertical scroll bar takes (0 or 1)
  int16_t barrows;           // rows inside the frame the horizontal scroll bar takes (0 or 1)
  // The file as it was read, so that a save gives back every byte of the
  // lines nobody changed (edint.h).
  EdRaw** raws;              // slot n: line n's bytes where its text would not give them; null
  int32_t lostChanged;       // characters read as "?" whose lines were changed since
  int8_t coding;             // TC_UTF8 or TC_CP1252 as read; -1: no byte above 127, or new
  uint8_t nulMark;           // the byte standing for NUL in the text; 0 none
  uint8_t crlf;              // new lines end in CR LF (else LF), as the file's first line
  uint8_t finalEnd;          // the file's last line ended in a line end
  uint8_t bom;               // the file began with a UTF-8 byte-order mark
  uint8_t wasEmpty;          // the file was empty (or new): an untouched text writes nothing
};

enum : int { ED_LINE_MAX = 255 };

// Services of the layers above the widgets; each slot has a plain fallback.
struct EdUpcalls {
  // F5: evaluates text ("~" between lines) as a field expression into out
  // (size bytes). Returns the evaluator's result; *error gets its error code
  // (0 none) and *errAt the scan offset in text. Fallback: error 1.
  int (*evalText)(const char* text, char* out, int size, int* error, int* errAt);
  // Opens a plain-text print job: null when there is none (the reason shown).
  void* (*printOpen)();
  int (*printText)(void* job, const char* text);  // 1 when printed
  void (*printClose)(void* job);                  // the printer hook and the end of the job
};
extern EdUpcalls edUp;
void edUpcallsReset();

// The caption of the caller's F6 button that edDefaults hands on (null none).
extern const char* f6Label;
// Set by the procedure-source editor around its run.
extern int edSourceMode;
// Set by callers that draw the modern-look frame themselves.
extern int edDecorate;
// Set while an editor runs.
extern int edActiveFlag;

char* edEdit(EdParams* params);
// The scroll bars of a framed editor sit inside its frame: the vertical bar
// in the last column when the text can have more lines than the rows left
// for it, the horizontal bar in the last row when a line can be wider than
// the columns left for it (maxLines 0 takes no limit, maxLen is the longest
// line that can be typed). For a frame of rows x cols inside cells holding
// lines lines: *vbar and *hbar get 1 for each bar that is there.
void edFramedBars(int rows, int cols, int lines, int maxLines, int maxLen, int* vbar, int* hbar);
// The module's editor key hook (slot 4) as an editor key hook.
int edModuleKeyHook(EdWork* ed);
// The insertion buffer of the innermost running editor, where a key hook
// leaves the text of its result 2, with its size in bytes in *size; null
// while no editor runs. Module hooks that see only the key write there.
char* edInsertBuffer(int* size);
char* edDefaults();
// The full-screen editor's frame: the whole screen above the last rows, the
// editing colour, the status on the menu row, interactive, with this title
// and at most maxLines lines of the longest length.
void edScreenParams(EdParams* p, const char* title, int maxLines);
// The shutdown step of running editors: every editor whose file has unsaved
// changes writes its text to a recovery copy beside the file.
void edShutdownStep(int fromSignal);
// The current line's text as the editor holds it (the line buffer).
const char* edCurrentLine(const EdWork* ed);
// Redraws the frame, title and text of the running editor.
void edFrameRepaint();
// A read-only view: edButtonsShow, edEdit with the two hooks below, edButtonsHide.
void edButtonsShow();
void edButtonsHide();
int edViewOnlyKeyHook(EdWork* ed);
void edViewOnlyPreKey(EdWork* ed);
// The editor's sideways scroll step in columns (its tab width, 5 at start),
// which the word processor's page-left and page-right scroll events share.
int edHScrollStep();
