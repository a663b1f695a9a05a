// The copy and move commands with the system clipboard, and the insertion of
// a plain string at the cursor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WpDocRec;

// The clipboard is the source (the key that ended marking was the clipboard
// letter) or the target (chosen while giving the target) of a copy or move.
extern int16_t wpClipFrom, wpClipTo;
// The clipboard's put and get (the platform's; tests put others there).
extern int (*wpClipPutHook)(const char* text);
extern char* (*wpClipGetHook)();

void wpCmdCopy();
void wpCmdMove();
// Fills the command table's copy, delete-block and move slots.
void wpBlockCmdsInstall();
// The marked block as clipboard text onto the clipboard: 1 when it is there.
int wpClipCopy();
// The clipboard's text inserted at the cursor.
void wpClipPaste();
// The marked block as plain text (a new block the caller frees), or null.
char* wpClipFromBlock();
// A buffer's lines as plain text (a new block the caller frees), or null.
char* wpClipTextOf(const WpDocRec* buf);
// Inserts a plain string at the cursor: blanks, tabs and line feeds become
// their codes, characters from 224 up literal-character codes; the cursor
// ends after the text. Marks the document changed and asks for a repaint.
void wpPutText(const char* text);
// One line of ready codes for wpPutLines: ended by 238 (a paragraph end) or
// by 247 238; font is the font in force at its start.
struct WpPutLine {
  std::string codes;
  int paraEnd;
  int font;
};
// Splits the cursor line at the cursor and puts the lines between its two
// halves; the cursor ends after them. Reformats, marks the document changed
// and asks for a repaint. 1 when every line was put, 0 when memory or the
// abort word stopped it.
int wpPutLines(const std::vector<WpPutLine>& lines);

enum {
  WP_CMD_COPY = 51, WP_CMD_DELETE_BLOCK = 52, WP_CMD_MOVE = 54,
  WP_MSG_TABLE_REFUSED = 2028, WP_MSG_TARGET_FAILED = 2138, WP_MSG_COPY_NO_TARGET = 2139,
  WP_MSG_NOTHING_TO_PASTE = 2140, WP_MSG_EMPTY_BLOCK = 2141, WP_MSG_MOVE_NO_TARGET = 2142,
};
