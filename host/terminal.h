// The terminal backend's parts that tests and the benchmark reach: the input
// decoder (bytes from the terminal into keys, characters, mouse, paste and
// focus), the screen layout, and the screen writer on any terminal stream.
// The decoder never waits: it answers 0 when the bytes may still grow into a
// longer sequence, and the caller decides when to stop waiting (final).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum TermEvKind {
  TERM_EV_NONE = 0,
  TERM_EV_KEY,          // vk, mods, ch (the character the key types, 0 none)
  TERM_EV_CHAR,         // ch: a typed Windows-1252 character
  TERM_EV_MOUSE,        // button, action, row, col, mods
  TERM_EV_PASTE_BEGIN,
  TERM_EV_PASTE_END,
  TERM_EV_FOCUS,        // focus 1 gained, 0 lost
  TERM_EV_IGNORED       // a sequence that means nothing here (consumed)
};
enum TermMouseButton { TERM_MOUSE_LEFT = 0, TERM_MOUSE_MIDDLE = 1, TERM_MOUSE_RIGHT = 2, TERM_MOUSE_NONE = 3,
                       TERM_MOUSE_WHEEL_UP = 4, TERM_MOUSE_WHEEL_DOWN = 5 };
enum TermMouseAction { TERM_MOUSE_PRESS = 0, TERM_MOUSE_RELEASE = 1, TERM_MOUSE_MOVE = 2 };

struct TermEvent {
  int kind = TERM_EV_NONE;
  uint32_t vk = 0, mods = 0, ch = 0;
  int button = 0, action = 0, row = 0, col = 0;   // mouse: 1-based terminal cell
  int focus = 0;
};

// Decodes one event from the start of buf (n bytes). Answers the bytes used,
// or 0 when final is 0 and the bytes are the start of a sequence that may
// still complete. With final 1 something is always used (a lone Escape is the
// Escape key). *pasting is the bracketed-paste state: while set, bytes are
// pasted text and only the paste end is a sequence.
size_t termDecode(const uint8_t* buf, size_t n, int final, int* pasting, TermEvent* ev);

// Decodes every complete event of the bytes and posts it to the host queue
// as the other backends do; answers the bytes used (a tail that may still
// grow is left unless final).
size_t termFeed(const uint8_t* buf, size_t n, int final);
// Forgets the paste state and the last press (double clicks) of the input.
void termInputReset();

// Where the grid goes in a terminal of termRows x termCols.
struct TermLayout {
  int originRow, originCol;   // terminal cell of grid cell (0, 0)
  int shownRows, shownCols;   // grid cells that fit
  int statusRow;              // terminal row of the status line, -1 none
  int tooSmall;               // the grid does not fit: the bottom row says so
};
TermLayout termLayout(int termRows, int termCols, int gridRows, int gridCols, int statusShown);

// The Unicode character a cell shows: its frame lines when it has any (the
// box-drawing character), else its code: line graphics at the low codes,
// Windows-1252 for the rest; blanks for codes that show nothing.
uint32_t termCellGlyph(uint32_t cell);

// The screen writer on a terminal stream (the backend uses the process's
// terminal; the benchmark and tests a pseudo-terminal). termScreenOpen answers
// 1 or 0 with the reason on stderr.
int termScreenOpen(FILE* out, FILE* in, const char* termName);
void termScreenClose();
// Draws the grid of the cell hook (and the status line) into the terminal,
// sending only what changed. force 1 redraws everything (after a resize).
void termScreenRender(int force);
// The terminal's size as the screen writer knows it.
void termScreenSize(int* rows, int* cols);
// Takes a new terminal size (after SIGWINCH).
void termScreenResize(int rows, int cols);
