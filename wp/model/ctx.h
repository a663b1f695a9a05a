// The editing context of the word processor and the records it carries (the
// cursor block, the window record, the preferences, the marked block), with the
// small shared operations that work on the document model without moving the
// cursor: codes, marker and position-mark look-ups, window anchors, line and
// block flags, footnote, graph, mark and document look-ups, conversions.
// One context, one thread: the token details decoded by the walker live here
// and stay valid only until the next token of the same kind is read. The
// operations that insert at, move or restore the cursor (insertion at the
// cursor, the nine markers' save and restore, the window marks, setting and
// going to the position mark) are the cursor engine's (wp/model/cursor.h).
#pragma once
#include <cstdint>

#include "core/file.h"
#include "wp/model/model.h"

// ---- The cursor block (moved by the cursor engine; saved and restored whole) --
struct WpCursor {
  WpLineNode* cu_line;     // the line holding the cursor
  uint8_t* cu_pos;         // the code under the cursor, or a byte of wpEmptyText
  void* cu_graph;          // WpGraphRec in force on the current graph line
  WpTextChunk* cu_chunk;   // chunk of cu_pos; null when the line has no chunk
  WpSectRec* cu_sect;      // section record of cu_sectIndex
  int16_t cu_codeLen;      // length of the pending code (0: nothing pending)
  int32_t cu_bytesLeft;    // bytes of cu_chunk after cu_pos
  int16_t cu_row;          // screen row of the cursor line
  int16_t cu_screenCol;
  uint16_t cu_sectNum;
  uint16_t cu_pageNum;
  uint16_t cu_pageLine;    // line within the page
  int16_t cu_col;          // column in cells from the page's left edge
  uint16_t cu_x;           // twips from the page's left edge
  uint16_t cu_fmtIndex;    // format whose copies follow (0 none loaded)
  uint16_t cu_sectIndex;
  uint16_t cu_fmtRuler;
  uint16_t cu_fmtRight;
  uint16_t cu_fmtLeft;
  uint16_t cu_fmtPitch;
  uint8_t cu_fmtSpacing;
  int16_t cu_fmtAlign;
  int16_t cu_fmtIndent;
  int16_t cu_leftCol;      // horizontal scroll; -3 while in-text rulers show
  uint8_t cu_font;
  int16_t cu_shownCol, cu_shownTable, cu_shownRow, cu_shownXCol;
  int16_t cu_tblCol;       // table column kept while moving up and down
  int32_t cu_lineNo;
  int32_t cu_lineCount;
  uint16_t* cu_cwTable;    // width cache of wpCharWidth
  uint16_t cu_cwFixed;
  uint8_t cu_cwFont;
  int16_t cu_cwStale;      // 1 forces a reload (start value 1)
  uint16_t cu_cvTwips;     // one-entry conversion cache (start 720, 5, 10)
  int16_t cu_cvUnits;
  int16_t cu_cvPitch;
};

// ---- A document window --------------------------------------------------------
struct WpWinRec {
  int16_t wr_number;          // 1..; its low byte is the value of the window's anchor code
  int16_t wr_top, wr_bottom;  // first and last text row
  int16_t wr_left, wr_right;  // first and last text column
  int16_t wr_noteTop, wr_noteBottom;  // footnote area rows, 0 = none
  int16_t wr_frame;           // 1 framed
  int16_t wr_rulerRows;       // 1 a ruler row above wr_top
  int16_t wr_attrText, wr_attrFrame, wr_attrMark;
  int16_t wr_savedRow;        // cursor row restored when the window becomes current
  WpDocRec* wr_doc;
  WpLineNode* wr_anchor;      // line holding the window's anchor code 241/251
  void* wr_hScroll;
  void* wr_vScroll;
  WpWinRec* wr_next;
};
enum { WP_WINDOWS_MAX = 50 };

// ---- Preferences = the presets of new documents --------------------------------
// One record serves both: the preferences of "wppref.def" and the presets of
// the document option sheets. Both names of each field are given.
struct WpPrefs {
  WpRulerRec* pf_ruler;       // default ruler (owned)
  uint16_t pf_left;           // default left edge, twips
  uint16_t pf_right;          // default right edge, twips
  int16_t pf_align;           // default alignment
  uint8_t pf_spacing;         // default line spacing, half lines
  int16_t pf_indent;          // default first-line offset, twips
  int16_t pf_lingA;           // = language number (langNum)
  int16_t pf_lingB;           // = kept choice (keptChoice)
  int16_t pf_firstSect;       // = first section number (firstSectNum)
  char* pf_texts[5];          // = user dictionaries (userDicts)
  WpGenSettings pf_viewOpts;  // = the settings block
  WpPageFmt pf_pageFmt;       // = the default page format
  int16_t pf_pageWordA;       // = footnote placement (noteWhere)
  int16_t pf_pageWordB;       // = footnote restart (noteRestart)
  uint8_t pf_noteFont;        // = footnote reference font (noteRefFont)
  uint8_t pf_keepLines;       // = widow and orphan lines (widowLines)
  uint8_t pf_optA;            // = paragraph-number restart (paraNumRestart)
  uint8_t pf_optB;            // = paragraph-number style (paraNumStyle)
  uint8_t pf_optC;            // = paragraph-number separator (paraNumSep)
  uint16_t pf_tableGap;       // = table column gap (tblColGap), twips
  uint16_t pf_pitch;          // = columns per inch
};
using WpPresets = WpPrefs;

// ---- The marked block ------------------------------------------------------------
struct WpSelection {
  WpLineNode* sl_start;     // first line; null when nothing is marked
  WpLineNode* sl_end;       // last line
  WpLineNode* sl_drawLine;  // the line the painter is drawing
  int16_t sl_fromBuffer;
  int16_t sl_trim;
  uint8_t* sl_startPos;
  uint8_t* sl_endPos;
  uint16_t sl_unitKey;
  int16_t sl_startCol;      // page columns
  int16_t sl_endCol;
  int16_t sl_kindFixed;
  int16_t sl_noRepaint;
  int16_t sl_silent;
  int16_t sl_noFlag;
  int16_t sl_targetTyped;
};
enum { WP_SEL_CHAR = 1, WP_SEL_COLUMN = 2, WP_SEL_LINE = 3 };
extern WpSelection wpSel;
extern int16_t wpSelKind;   // 1 character, 2 column, 3 line block (start 1)
extern int16_t wpSelAtEnd;  // 1 when the cursor is at the block's end (start 1)

// ---- The editing context ----------------------------------------------------------
struct WpEditCtx {
  WpDocRec* cx_doc;           // current document
  WpWinRec* cx_wins;          // window list
  WpWinRec* cx_win;           // current window
  WpCursor cx_cur;
  WpPrefs* cx_prefs;
  WpWinRec cx_winCopy;        // working copy of the current window's record
  int16_t cx_cmdRunning;
  int16_t cx_autosaveDue;
  int16_t cx_waitingKey;
  uint16_t cx_busy;           // 0x1 a block command runs, 0x4 text is being pasted
  char* cx_work1;             // two 1,024-byte work buffers
  char* cx_work2;
  int16_t cx_spacingDelta;
  int16_t cx_rowShift;        // rows the lines below an edit moved since the last repaint
  uint16_t cx_state;          // WP_ST_* bits
  char cx_rulerName[10];
  int16_t cx_findMarker;      // marker slot the cursor engine watches, 0 none
  int16_t cx_scrollReq;
  int16_t cx_ctlWord;
  int16_t cx_rulerInText;
  int16_t cx_hyphenate;
  int16_t cx_pref24;
  int16_t cx_fontSwitch;
  uint16_t cx_view;           // WP_VIEW_* bits
  char cx_findOpts[11], cx_replOpts[11];
  char cx_findText[51], cx_replText[51];
  int16_t cx_lastSearch;
  int16_t cx_optBlock;
  char cx_bufLabel[85];
  int16_t cx_saved;
  int16_t cx_blockFile;
  char cx_startName[FILE_PATH_MAX];
  int16_t cx_quiet;
  int16_t cx_pagePending;     // 1 while pagination is pending
  WpLineNode* cx_pageFrontier;  // node where pending pagination stopped
  uint16_t cx_pref99;
  int16_t cx_pickDoc;
  int16_t cx_zoomed;
  int16_t cx_abort;           // set when a long operation is stopped or memory ran out
  uint8_t cx_c1Type, cx_c1Value;   // the 241 code at the cursor
  uint8_t cx_c3Len, cx_c3Type;     // the 243 mark at the cursor
  uint8_t* cx_c3Data;
  uint8_t cx_w1Type, cx_w1Value;   // the 241 code at the walker
  uint8_t cx_w3Type, cx_w3Len;     // the 243 mark at the walker
  uint8_t* cx_w3Data;
  int16_t cx_colKeep;
  uint16_t cx_lineBufLen;
  char* cx_startProc;
  char cx_graphName[FILE_PATH_MAX];
  int16_t cx_skipHCheck;      // one shot: the window sync leaves the horizontal check out once
  uint16_t cx_pageSettledSect;  // pagination: the last settled section number
  uint16_t cx_pageSettledPage;  // ... and page number
};
extern WpEditCtx wpCtx;

enum : uint16_t {
  WP_VIEW_HIDDEN = 0x1,  // hidden text and its codes
  WP_VIEW_INDEX = 0x2,   // index codes
  WP_VIEW_KEEP = 0x4,    // keep-together code lines
  WP_VIEW_TOC = 0x8,     // table-of-contents code pairs
};
// WP_ST_RENUMBERING: a renumbering or pagination walk is running; it keeps
// the cursor in a marker of its own, so the steps it calls do not take one.
enum : uint16_t {
  WP_ST_HOLD = 0x8000,
  WP_ST_RENUMBERING = 0x0002,
  WP_ST_DELETING = 0x0008,
  WP_ST_REFORMAT_ALL = 0x0010
};

// Marker slots 1..9 name the line holding the cursor marker 241/242 of that
// slot (slot 0 never used). A slot that is null while its marker is asked for
// lost its line (see wpLineDeleteKeep): restoring it is an invalid slot.
enum { WP_MARK_SLOTS = 10 };
extern WpLineNode* wpMarkSlots[WP_MARK_SLOTS];
extern int16_t wpWinCount;
extern int16_t wpHiddenCollapsed;  // preference option 39, start value 1

// Puts the context, the marked block, the marker slots, the window count, the
// document anchors and the cursor engine's, vertical movement's and fonts'
// words back to their start values (module start and tests).
void wpCtxReset();

// ---- Codes ---------------------------------------------------------------------------
int wpPutFontCode(uint8_t* buffer, int offset, int font);  // offset + 4
void wpCodeBlank(uint8_t* code);     // overwrites one code with filler; a zero byte stays
int wpCodeValue(const uint8_t* code);  // 0xF100 + type, 0xF300 + sub-type, else the byte
// Inserts n bytes at the walker's position in line (the walker's chunk is
// replaced, the walker stands after the inserted bytes); a line without text
// gets a first chunk of the n bytes and a 238. 1, or 0 when memory ran out.
int wpWalkInsert(const uint8_t* bytes, int n, WpLineNode* line);

// ---- Markers, window anchors and position marks ------------------------------------------
// Walks line for the 241 code of type and value (to the line end); with remove
// blanks it. The result is where the cursor is to stand: the first shown code
// after it, or the line end when the line holds no such code. With remove,
// LK_MARKER is cleared when nothing of its kind is left.
uint8_t* wpMarkFind(WpLineNode* line, int type, int value, int remove);
int wpLineHasMarker(WpLineNode* line);
void wpWinAnchorSet(int number, WpLineNode* line);
// Blanks the current window's anchor code, packs its line and clears the anchor.
void wpWinMarkDrop();
// The 243/248 code of doc in dc_posLine, or null; with remove it is blanked and
// dc_posLine cleared.
uint8_t* wpPosMarkFind(WpDocRec* doc, int remove);

// ---- Lines and blocks ---------------------------------------------------------------------
int wpIsTextLine(const WpLineNode* line);
void wpBlockFlag();
void wpBlockUnflag(WpLineNode* start, WpLineNode* end);

// ---- Records -----------------------------------------------------------------------------
WpNoteRec* wpNoteFind(int key);              // of the current document
int wpNoteNextNum(const WpDocRec* doc);      // one above the largest key (1 first); 0 once 65535 is used
int wpNoteAdd(WpNoteRec* note, WpDocRec* doc);  // the key given; pushed when not 0
int wpNoteRemove(int key);                   // current document; 1 when found
WpGraphRec* wpGraphFind(int number);         // current document
WpMarkRec* wpMarkFindByName(const char* name);  // current document, exact name
WpDocRec* wpDocFindByName(const char* name);
void wpDocTakeViewOpts(WpDocRec* doc);
int wpSectLinesPerPage(const WpSectRec* sect);
// Works out a section's body lines per page from its paper, margins, line
// density and header and footer lines (at least 4), as a new section gets
// them; Derive does it for every section of a document, so a loaded
// document's sections never keep a count from the file and none is left at 0.
void wpSectLinesSet(WpSectRec* sect);
void wpSectLinesDerive(WpDocRec* doc);

// ---- Window records ------------------------------------------------------------------------
// A window's record takes a copy's fields; its place in the list stays.
void wpWinStore(WpWinRec* rec, const WpWinRec& from);
WpWinRec* wpWinRecNew();          // a copy of cx_winCopy; the caller links it
void wpWinRecFree(WpWinRec* win);

// ---- Conversions ---------------------------------------------------------------------------
int wpParseUint();                 // digits at strScanCursor
int wpInchesToTwips(char* text);   // inches x 1440, rounded half up

// ---- Messages ------------------------------------------------------------------------------
// Shows message number as an error, its text a format filled with the values.
void wpMsgErrorf(int number, ...);
