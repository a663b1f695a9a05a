// The status line window: one line of text in a window docked at the bottom
// of the frame, drawn in its own two colours. Used by the description line in
// modern look, the project language and the print preview.
// The text is kept to 127 characters; a longer one is cut, never overrun.
#pragma once

struct GioWindow;

enum : int { STATUS_TEXT_MAX = 127 };

extern int gioStatusId;          // -1 while closed
extern int gioStatusWidth;       // pixels, as the frame gives it
extern long gioStatusPaints;     // repaints done (tests)
// Clears the description row of the character screen; asked once per run
// (fallback nothing).
extern void (*gioStatusDescClear)();

int gioStatusOpen(int foreground, int background, int value);
void gioStatusClose();
void gioStatusSetText(const char* text);
int gioStatusIsOpen();
const char* gioStatusText();
// The status window's size callback: keeps the width offered, answers one
// cell height.
int gioStatusLayout(GioWindow* w, int width, int height, int flags, int* outw, int* outh);
// Closes the window and forgets the text and the once-only clearing (tests).
void gioStatusReset();
