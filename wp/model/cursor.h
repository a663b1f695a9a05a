// The cursor engine: the one editing cursor (wpCtx.cx_cur) on a code of a
// line, with what that place means on the page and the screen (column, x in
// twips, font, line format). It steps over a line code by code, adding or
// taking off each code's width, and always comes to rest on a code the view
// shows (a character, a token with room on the screen, or the line end).
// Beside it: the width services every measurer uses, and the operations that
// insert at, save, restore and move the cursor (markers, window anchors, the
// position mark). Callers load a line (wpLineLoad or wpCursorLineStart)
// before stepping, and after changing its text they reload it or restore a
// saved cursor: a cursor block is valid only while its chunk lives.
#pragma once
#include <cstdint>

#include "wp/model/ctx.h"
#include "wp/model/model.h"

// Set when the cursor loads a line format, passes a graph reference, or a
// vertical move leaves a graph line: the ruler must be drawn again. The
// display reads and clears it (start value 1).
extern int16_t wpRulerStale;
// Set by the decoder when it passes the cursor marker of slot cx_findMarker
// (forward and backward); the commands that set cx_findMarker clear them.
extern int16_t wpMarkPassedFwd, wpMarkPassedBack;

// ---- Width services ---------------------------------------------------------------
// The slot of font code n in the current document; slot 0 for n of 128 or
// more or an empty slot (null when slot 0 is empty too).
WpFontSlot* wpFontSlot(int n);
// The width in twips of a character in a font code, through the cursor's
// one-font cache (cu_cw*); a slot with neither widths nor a fixed width is
// 10 twips wide. cu_cwStale = 1 forces a reload.
int wpCharWidth(int code, int font);
// Twips and units (cells, characters) at perInch, rounded half up, through a
// one-entry cache shared by both directions (cu_cv*). A perInch of 0, which
// only a damaged format carries, is taken as 10.
int wpTwipsToUnits(int twips, int perInch);
int wpUnitsToTwips(int units, int perInch);
int wpTwipsToCol(int twips);  // at the cursor format's cells per inch
// Width of a footnote number's digits in the document's footnote font ('0' for 0).
int wpNoteNumWidth(int number);
// Width of a paragraph-number mark's text (payload) in a font; 0 when aborted.
int wpMarkTextWidth(const uint8_t* payload, int font);
int wpNoteNumCols(const uint8_t* payload);  // columns of a footnote reference
int wpMarkTextCols(const uint8_t* payload); // columns of a paragraph-number mark

// ---- The engine -------------------------------------------------------------------
void wpLineLoad();              // cu_line into the cursor: format, font, x, column, first code
int wpCursorLineStart();        // wpLineLoad, then to the first shown code; 1 when cu_pos moved
int wpCursorLineEnd();          // on to the line end (0, 238 or 239); returns that code
int wpCursorNextChar();         // over the pending code and what the view hides; 1 when moved
// Forward over the characters and blanks of the cursor's chunk that
// wpCursorNextChar would pass one by one on its quick path, stopping on a
// code whose pass entry is 0 or where that path ends; the steps taken. With
// passFirst the code under the cursor is passed whatever its entry. stops,
// when given, lists (ended by 0, at most three) every character below the
// tokens whose pass entry is 0, so that the run can be looked over sixteen
// bytes at a time.
int wpCursorSkipQuick(const uint8_t* pass, int passFirst = 0, const uint8_t* stops = nullptr);
int wpCursorStep();             // passes cu_codeLen bytes, decodes the code reached (0 at the end)
int wpCursorByteFwd();          // one byte on, across chunks
void wpCursorDecode();          // decodes the token at cu_pos and sets cu_codeLen
int wpCursorPrevChar();         // back over one shown code and what the view hides before it
int wpCursorBackCode();         // one code back; 0 at the line start
int wpCursorByteBack();         // one byte back, across chunks
WpTextChunk* wpChunkBefore(WpLineNode* line, WpTextChunk* chunk);
void wpCursorChunkEnd();        // onto the last byte of cu_chunk
void wpCursorDecodeBack();      // from a token's last byte to its first, decoding it
// On the cursor line (in a table first to the column that holds col) to the
// first shown code at or right of column col; the line end when it is short.
void wpCursorToColumn(int col);
void wpCursorFmtLoad(int index);      // format copies of the cursor; a missing format changes nothing
void wpCursorPageLoad(WpLineNode* node);  // page data from a page-break node or the head

// ---- Insertion, markers, anchors, the position mark ------------------------------------
// Inserts n bytes before the cursor; the cursor stays on the code it was on
// (a line without text gets a chunk of the bytes and a 238, the cursor on the
// 238). 1, or 0 when memory ran out (the line unchanged).
int wpInsertAtCursor(const uint8_t* bytes, int n);
int wpCode241AtCursor(int type, int value);
void wpCodeBlankCur();          // a footnote reference's record goes first
void wpCodeBlankCurNext();      // wpCodeBlankCur, then on to the next shown code
// Saves the cursor's place in the first free marker slot 1..9 (a 241/242
// code before the cursor's code): the slot, 0 when none is free or memory ran
// out (callers then skip the restore).
int wpMarkSave();
// Back to a saved marker: the cursor on the code that followed it, the code
// removed and the slot freed; 1. A slot outside 1..9 or one whose line was
// lost shows message 2179 and puts the cursor at the document start; 0.
int wpMarkRestore(int slot);
void wpWinMarkSet();            // the current window's anchor at the cursor
void wpWinMarkGoto();           // the cursor to the window's anchor and saved row
void wpPosMarkSet();            // the document's position mark at the cursor
void wpPosMarkGoto();           // the cursor to the position mark and its row
void wpPosRestore(const WpCursor* saved);  // a saved cursor block back, its code re-read
// After cu_line was set directly: to the line start, with the page line
// recounted, the table display words cleared and the table column taken
// from the line.
void wpPosRecount();
// To the line start, then forward until the cursor stands on p or on the
// first shown code after it (the line end when p is not on the line).
void wpCursorToPtr(const uint8_t* p);
int wpCursorToWinTop();
void wpCursorDownToRow(int row);
void wpWinLoad(WpWinRec* win);
// A graph or table line first in the document gets an empty paragraph line
// before it; 1 when one was made.
int wpLeadParaEnsure();

// Messages shown here.
enum { WP_MSG_BAD_MARKER = 2179 };
