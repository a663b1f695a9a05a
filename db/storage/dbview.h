// The view record that the database storage and the database views share: a
// screen form over one or more open databases, with its items, texts, boxes,
// repeating tables, relations, window and record order, and the list of open
// views. Storage reads and sets these fields and reaches the views' operations
// only through dbViewOps, which the views fill; nothing here draws or reads a
// view file. Pointer fields own their blocks unless a comment says otherwise.
#pragma once
#include <cstdint>

#include "core/cipher.h"
#include "core/file.h"

struct DbHandle;
struct DbView;
struct GioScrollBar;

// The record order of a view: natural, by key or by selection file.
struct DbViewOrder {
  int16_t kind;      // DB_ORDER_*
  int16_t keyField;  // by key: the field number that begins the order's key
  FileRec* selFile;  // by selection: the open selection file; views ordered by one selection share it
  int32_t ordinal;   // natural and key: record position of the current record; selection: entry number;
                     // record count + 1 after the last record
  int32_t count;     // natural and key: the database's record count; selection: its entry count
  uint8_t* buffer;   // key: the 500-byte order-key buffer; selection: the 516-byte block buffer
  char selName[16];  // selection: its file's name without folder and extension
};
enum : int16_t { DB_ORDER_NATURAL = 0, DB_ORDER_KEY = 1, DB_ORDER_SELECTION = 2 };

// The window that shows a view; the rectangle is inside the frame, inclusive.
struct DbViewWindow {
  int16_t ww_top, ww_bottom, ww_left, ww_right;
  int16_t ww_frame;  // 1 when a frame is drawn around it
  int32_t ww_statusMark, ww_statusRow, ww_statusCol;
  GioScrollBar* ww_hscroll;
  GioScrollBar* ww_vscroll;
};

// One placement on the canvas; kept sorted by vp_top, then vp_left.
struct DbViewPos {
  int16_t vp_top, vp_left, vp_bottom, vp_right;
  int16_t vp_index;  // item (kind 3), table (4) or vw_texts entry (1, 2)
  uint8_t vp_kind;   // low 3 bits DB_POS_*; bit 3 the designer's block mark
  uint8_t vp_attr;
};
enum : uint8_t { DB_POS_BOX = 1, DB_POS_TEXT = 2, DB_POS_ITEM = 3, DB_POS_TABLE = 4 };

// An item's expression: ten stored words, the source text and the compiled code.
struct DbItemExpr {
  uint16_t ie_words[10];  // 0 flags, 4 code length, 6 next item of the calculation chain (-1 end)
  char* ie_source;
  uint8_t* ie_code;  // ie_words[4] bytes of code, or a text when ie_words[0] has a 0x0030 bit
};

struct DbItemCond {
  int16_t ic_kind;  // 0 colour, 1 message text, 2 jump to an item
  int16_t ic_codelen;
  union {
    uint32_t colours;  // kind 0: a colour pair in the low 16 bits
    char* text;        // kind 1, or kind 2's "[%s]" name while the view is designed
    int32_t item;      // kind 2: the target item's index
  } ic_arg;
  uint8_t* ic_code;
};

// The value of an item that keeps its own (flag DB_ITEM_OWNVALUE).
struct DbItemValue {
  uint8_t iv_kind;  // value kind, 9 empty at creation
  union {
    double number;
    char* text;  // text-class types: vi_width + 1 bytes
  } iv;
};

struct DbItemCalc {
  DbItemExpr* ic_expr;
  int16_t ic_ncond;
  DbItemCond* ic_conds;
  DbItemValue* ic_value;
};

struct DbViewItem {
  int16_t vi_pos;          // table index for a table column, else the index of its DbViewPos
  uint8_t vi_colour;       // value colour; 0 takes vw_colitem
  uint8_t vi_curcolour;    // label colour; 0 takes vw_colcur
  uint16_t vi_label;       // display attributes: low byte value, high byte label
  uint16_t vi_flags;       // DB_ITEM_*
  int16_t vi_fieldno;      // database field: its number in its file (-1 not found)
  int16_t vi_width;        // display width; text-class types: also the stored length
  uint8_t vi_fileslot;     // 128 for items without a file
  char* vi_text;           // text block: name, field name, format, mask, prompt, initial-value code
  uint8_t vi_offfield;
  uint8_t vi_offformat;
  int16_t vi_offmask;
  int16_t vi_offhelp;
  int16_t vi_offvalid;
  int16_t vi_validlen;
  DbItemCalc* vi_calc;
};
enum : uint16_t {
  DB_ITEM_CALC = 0x0001,
  DB_ITEM_AID = 0x0002,
  DB_ITEM_ENTRY_MODE = 0x0018,
  DB_ITEM_LABEL = 0x0060,
  DB_ITEM_OWNVALUE = 0x0080,
  DB_ITEM_FIELD = 0x0100,
  DB_ITEM_OPTION8 = 0x0200,
  DB_ITEM_TYPE = 0x1C00,  // data type 0..7 in bits 10-12
  DB_ITEM_COLUMN = 0x4000,
  DB_ITEM_HIDDEN = 0x8000,
};

struct DbViewTable {
  char vt_name[16];
  int32_t vt_stored1;
  int32_t vt_keep;
  uint8_t* vt_key;   // link-key buffers of the relation's key length (none in table mode)
  uint8_t* vt_key2;
  int16_t* vt_colx;  // canvas columns where the shown columns start
  void* vt_aux;
  int32_t* vt_rowpos;  // record positions of the visible rows
  int16_t vt_pos;
  int16_t vt_currow;
  int16_t vt_curcol;
  int16_t vt_redraw;
  int16_t vt_fixfirst;
  int16_t vt_scrfirst;
  int16_t vt_lastvis;
  int16_t vt_fileslot;
  int16_t vt_rel;
  uint16_t vt_colcur;
  uint16_t vt_colrows;
  int16_t vt_nfixed;
  int16_t vt_lastcol;
  int16_t vt_firstcol;
  uint16_t vt_flags;
  int16_t vt_extra1, vt_extra2;
  int32_t vt_run[3];
  GioScrollBar* vt_scroll;
};

// A free text or a box.
struct DbViewText {
  uint16_t vx_colour;
  uint16_t vx_word;
  char* vx_text;  // lines separated by '~'; null for a box
  uint16_t vx_flags;
};

// How file slot i + 1 is linked to the files before it.
struct DbViewRelation {
  uint16_t vr_flags;  // 0x01 linked by field values, 0x04 records deferred, 0x08 has entry items
  char* vr_linklabel;
  int16_t* vr_linkitems;  // item indexes ended by -1
  char* vr_targetlabel;
  int16_t vr_targetfile;
  int16_t vr_targetfield;
};

// The link record of a view open as the linked detail view of another view.
struct DbViewLink {
  uint16_t vl_flags;
  DbView* vl_master;
  int16_t* vl_linkitems;  // master item numbers ended by -1
  DbView* vl_detail;
  int16_t vl_fileslot;
  int16_t vl_keyfield;
};

// A saved order state and record positions.
struct DbViewSave {
  DbViewOrder vs_order;    // selection-file and buffer pointers cleared
  int32_t* vs_recpos;      // one per table, then the primary file's
  int16_t* vs_tablerows;   // the tables' current rows
  char vs_selname[524];
};

struct DbView {
  char vw_name[522];
  int16_t vw_version;
  int16_t vw_toprow, vw_leftcol;
  int16_t vw_botrow, vw_rightcol;
  int16_t vw_prevtop, vw_prevbot;
  int16_t vw_currow, vw_curcol;
  uint16_t vw_flags;  // DB_VIEW_*
  DbViewOrder vw_order;
  DbViewWindow* vw_window;
  double vw_created;
  double vw_changed;
  uint16_t vw_colitem, vw_colcur, vw_coltext, vw_colback;
  int16_t vw_hasentry;
  uint8_t vw_nfiles;
  uint8_t vw_spare;
  int16_t vw_calcfirst;
  DbHandle** vw_files;   // slot 0 the primary file; references counted by the handles
  uint8_t* vw_filemarks; // per slot: DB_FILE_MODIFIED, 0x40 look-up source, DB_FILE_TABLE, designer bits
  int32_t* vw_recpos;    // vw_nfiles + 1 stored positions
  int16_t* vw_nameindex;
  DbViewPos* vw_pos;
  DbViewLink* vw_link;
  DbViewText* vw_texts;
  DbViewRelation* vw_rels;  // vw_nfiles - 1 entries
  DbViewItem* vw_items;
  DbViewTable* vw_tables;
  uint8_t vw_pwcheck[16];
  int16_t vw_nitems;
  int16_t vw_ntexts;
  uint8_t vw_ntables;
  int16_t vw_rows;
  int16_t vw_cols;
  int16_t vw_npos;
  CipherCtx* vw_cipher;
  DbView* vw_next;
  DbView* vw_twin;
  uint16_t vw_flags2;  // DB_VIEW2_*
  uint16_t vw_setcol[4];
  void* vw_objects[255];
  uint32_t vw_nobjects;
  char vw_procname[524];
  int32_t vw_event;
  int32_t* vw_itemevents;
  int32_t vw_nitemevents;
};

enum : uint16_t {
  DB_VIEW_FRAMED = 0x0001,
  DB_VIEW_PROTECTED = 0x0002,
  DB_VIEW_SEL_MARKS = 0x0010,
  DB_VIEW_TABLE_MODE = 0x0020,
  DB_VIEW_TABLE_INSET = 0x0040,
  DB_VIEW_MODIFIED = 0x0080,
  DB_VIEW_ENTRY = 0x0100,
  DB_VIEW_DEFCOPY = 0x0200,
  DB_VIEW_QUERY = 0x0400,
  DB_VIEW_ORDERING = 0x1000,
  DB_VIEW_SHARED = 0x2000,
  DB_VIEW_PLAIN_TABLE = 0x4000,
  DB_VIEW_CHANGED = 0x8000,
};
// Run-time flags (vw_flags2). LOCK_PRIMARY: the primary file has items that
// take entries, so its record is fetched and locked with the view's records.
enum : uint16_t { DB_VIEW2_CALC_STORE = 0x0002, DB_VIEW2_CALC_HELD = 0x0004, DB_VIEW2_LOCK_PRIMARY = 0x0010 };
enum : uint8_t { DB_FILE_TABLE = 0x08, DB_FILE_MODIFIED = 0x80 };

// The list of open views (newest first), the view of the active database
// window, and the repeating table of the current view in table mode.
extern DbView* dbViewList;
extern DbView* dbCurView;
extern DbViewTable* dbCurTable;

// The view operations that storage calls. The views fill the slots; each slot
// starts at a fallback that does nothing and answers failure (null or 0).
struct DbViewOps {
  DbView* (*alloc)(DbView* from);
  int (*free)(DbView* view);
  void (*freeLinks)(DbView* view);
  // Locates item n's value into the fetch state; with raw 0 also its edit text.
  char* (*getItemValue)(DbView* view, int n, int raw);
  void (*pushItemValue)();
  int (*putItemValue)(DbView* view, int n, int force);  // 1 stored, 2 unchanged, 0 refused
  char* (*setItemValue)(DbView* view, int n, const void* value, int kind);
  int (*itemType)(DbView* view, int n);
  int (*itemSize)(DbView* view, int n);
  int (*savePos)(DbView* view, DbViewSave* save);
  void (*restorePos)(DbView* view, DbViewSave* save);
  void (*freePos)(DbViewSave* save);
  int (*writeRecord)(DbView* view);
  void (*redraw)(DbView* view, int clear);
  int (*tableRows)(DbView* view, DbViewTable* table);
  int (*buildStandard)(DbView* view, DbHandle* h, FileRec* file, CipherCtx* cipher);
  void (*syncSameFile)();
  // Item n's name (null when there is none) and the item of a name (-1 none,
  // case ignored).
  const char* (*itemName)(DbView* view, int n);
  int (*findItem)(DbView* view, const char* name);
  // The item loop of data entry over the view from item, stopping on the last
  // item (the query form's walk); the entry action that ended it.
  int (*entryLoop)(DbView* view, int item);
  // Item n's display format text ("" when it has none).
  const char* (*itemFormat)(DbView* view, int n);
  // Shows the view in the current window as the current view; 1 on success.
  int (*showInWindow)(DbView* view);
};
extern DbViewOps dbViewOps;
void dbViewOpsReset();

// Where getItemValue leaves the value it located: its kind, the item's data
// type, the number of a kind-0 value, the value's bytes and the byte that
// holds its kind. Readers take them before the next value is located.
extern int16_t vwFetchKind;
extern int16_t vwFetchType;
extern double vwFetchNum;
extern void* vwFetchText;
extern uint8_t* vwFetchState;

// The view whose items the evaluator's database functions read while an
// item's expression runs; saved and restored around every run.
extern DbView* dbEvalView;
// The item whose own expression (calculation or check) runs, -1 none: what
// opcodes 251 and 252 and a compiled count 0 of opcode 38 read in the
// evaluation view. dbExprEvalItem sets it around a run.
extern int16_t dbCurItem;
