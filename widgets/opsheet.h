// Option sheets: settings read from a description file and up to two
// option-record files, walked along the branch path their values choose, shown
// and edited on the character screen. Callers reach the sheet only through
// their own OpSheet variable: the sheet stack replaces the record it holds.
#pragma once
#include <cstdint>

struct FileRec;
struct OpItem;
struct OpDesc;
struct OpSheet;

enum OpKind : uint8_t {
  OPK_NONE = 0, OPK_CHOICES = 1, OPK_CHOICE = 2, OPK_CHAR = 3, OPK_SHORT = 4,
  OPK_LONG = 5, OPK_DOUBLE = 6, OPK_STRING = 7, OPK_USHORT = 8,
};

// Descriptor flags (od_flags).
enum : uint16_t {
  ODF_HORIZ = 0x0001, ODF_VERT = 0x0002, ODF_LIST = 0x0004, ODF_HIDDEN = 0x0008,
  ODF_OPEN = 0x0010, ODF_CLOSE = 0x0020, ODF_SCROLL = 0x0100, ODF_WRAP = 0x0200,
  ODF_YESNO = 0x0400, ODF_SWITCH = 0x0800, ODF_MASTER = 0x1000, ODF_NODEFAULT = 0x2000,
};

// Item flags (oi_flags).
enum : uint16_t {
  OIF_CALLER = 0x0001, OIF_CALLERPTR = 0x0002, OIF_CALLERVAL = 0x0004, OIF_NOTIFY = 0x0008,
  OIF_START = 0x0010, OIF_END = 0x0020, OIF_FAIL = 0x0040, OIF_READONLY = 0x0080,
  OIF_HIDDEN = 0x0100, OIF_CHANGED = 0x0200, OIF_DIRTY = 0x0400, OIF_PRESET = 0x0800,
  OIF_NOVALUE = 0x2000, OIF_ADDONE = 0x4000, OIF_INIT = 0x8000,
};

enum : int { OP_GROUP_ID = 5000, OP_GROUP_DEPTH = 25, OP_BRANCH_LOW = 0x80, OP_BRANCH_HIGH = 0x40 };

// Callback reasons.
enum : int { OPR_INIT = 1, OPR_FREE = 2, OPR_ACCEPT = 3, OPR_GROW = 4, OPR_KEY = 5, OPR_EDITKEY = 6 };

// Message numbers the sheet shows.
enum : int { OPM_LEAVE = 33967, OPM_REJECTED = 35084, OPM_TOO_FEW = 35085, OPM_TOO_MANY = 35086 };

// A 4-byte value slot that may also hold a pointer (8 bytes on this host).
union OpSlot {
  int32_t l;
  int16_t s;
  uint16_t us;
  uint8_t c;
  void* p;
  char* text;
};

struct OpChoice {
  uint16_t oc_value;  // bits 0-14 the value, bit 15 selected
  char* oc_text;
};
enum : uint16_t { OPC_SELECTED = 0x8000, OPC_VALUE = 0x7FFF };

struct OpBranch {
  OpDesc* ob_target;
  OpSlot ob_high, ob_low;
  uint16_t ob_targetId;
  uint8_t ob_bounds;
};

struct OpDesc {
  OpDesc *od_next, *od_prev;
  uint16_t od_id;
  uint16_t od_flags;
  uint8_t od_kind;
  char* od_label;
  int16_t od_max, od_min;
  OpDesc* od_partner;    // group halves point at each other
  uint8_t od_editWidth;  // string options: edit width, 0 to the right edge
  OpChoice* od_choices;
  uint8_t od_choiceCount;
  char od_format[9];
  uint8_t od_width;
  OpSlot od_default;     // inline value, or owned block (double, string, list, choice texts)
  uint8_t od_defaultSize;
  int16_t od_lastBranch;
  OpBranch* od_branches;
};

typedef int (*OpCallback)(OpItem* item, int reason);
typedef void (*OpStatusHook)();

struct OpItem {
  OpItem *oi_next, *oi_prev;
  OpDesc* oi_from;
  OpDesc* oi_desc;
  uint16_t oi_flags;
  uint8_t oi_rows;
  uint8_t oi_occurrence;
  OpItem* oi_partner;    // group items: the other half of the occurrence
  OpChoice* oi_choices;  // choice items: own copy of the table (or the descriptor's)
  void* oi_aux;
  OpSlot oi_value;
  uint8_t oi_labelRows;
  uint8_t oi_capacity;
  uint8_t oi_count;
  uint8_t oi_index;
  uint8_t oi_labelWidth;
  uint8_t oi_size;
};

struct OpGroupEntry {
  OpDesc* desc;
  uint8_t occurrence;
};

struct OpSheet {
  OpSheet *os_newer, *os_older;
  char* os_title;
  OpItem* os_first;
  OpItem* os_cur;
  int16_t os_line, os_itemLine;
  OpGroupEntry os_groups[OP_GROUP_DEPTH];
  int16_t os_depth;
  int16_t os_row, os_valueCol, os_drawCol, os_markerRow, os_markerCol;
  int16_t os_indent, os_drawOn, os_relayout;
  int16_t os_top, os_bottom, os_left, os_right;
  int16_t os_editRefresh;
  OpCallback os_callback;
  int16_t os_modified;
  OpDesc* os_descs;      // first descriptor (owned)
};

// The current sheet: the address of the variable that holds it.
extern OpSheet** opCurSheet;
extern OpItem* opMaster;
extern OpStatusHook opStatusHook;

// Calls into layers above this one; each slot starts at a plain fallback.
struct OpUpcalls {
  double (*numParse)(char* text);          // fallback: strtod with '.'
  void (*decimalLocal)(char* text);        // '.' to the configured separator (fallback: none)
  void* (*cmdCursorSwap)(void* cursor);    // sets the command cursor, returns the old one (fallback: none)
  int (*error)(int number);                // fallback: msgError
  int (*errorNum)(int number, int value);  // fallback: msgErrorf on the text
  int (*ask)(int number);                  // fallback: askMsg
  void (*beep)();                          // fallback: noiseError
};
extern OpUpcalls opUp;
void opUpcallsReset();

// ---- sheet stack and group stack
OpSheet* opSheetPush();
int opSheetPop(int undo);
void opGroupEnter();
void opGroupLeave();

// ---- reading and releasing
OpSheet* roSheetRead(FileRec* desc, FileRec* rec1, FileRec* rec2, OpCallback callback);
void roSheetFree(OpSheet* sheet, OpCallback callback);
// The same reader over bytes in memory (a null record buffer is no file).
OpSheet* roSheetReadMem(const void* desc, long descLen, const void* rec1, long len1, const void* rec2, long len2,
                        OpCallback callback);

// ---- traversal and lookup
int opSheetReset(OpSheet** var);
OpItem* opItemNext();
OpItem* opItemPrev();
int opLineNext(int wholeRow);
int opLinePrev();
int opLinesBefore();
int opRowFirst();
int opRowLast();
int opRowNext();
OpItem* opItemFind(int id, int occurrence);
int opGroupLevel(int id, int occurrence);
OpDesc* opDescNext();
OpDesc* opDescPrev();
OpItem* opItemSeek(OpDesc* desc, int backwards);
int opBranchMatch(int i);

// ---- values
int opItemInit();
int opValueInit();
void* opValueGet(int id, int occurrence, void* out);
int opValueSize(int id, int occurrence);
int opElemSize();
void opValuePut(const void* src, int elementOnly);
int opStringResize(const char* text);
char* opStringAt(OpItem* item, int n);
void opListCount();
void opChoiceDefaults();
void opChoiceClamp();
void opChoiceFromValues();
void opChoiceCursor();

// ---- groups and nodes
int opGroupAdd(int id, int append);
int opGroupDelete(int id);
OpItem* opGroupPair(OpItem* after, OpDesc* opening);
OpItem* opGroupClone(OpItem* end);
OpItem* opNodeInsert(OpItem* after, int id);
void opNodeFree(OpItem* item);

// ---- display
void opFrameDraw();
void opSheetDraw();
void opRowsDraw(int first, int last);
int opItemDraw(int row, int firstLine, int lastLine);
int opItemRows();
void opValueFormat(char* out, const void* value);
int opItemWidth();
void opValueColumn();
int opCursorLines(int n);
void opChoiceShow();
void opMarkerBuild();  // the marker from the graphic character table
void opMarkerPlace();
void opMarkerErase();
int opPutText(int padded, const char* text, int colour, int row, int col);
long opEmptyStub(long x);

// ---- editing and the run loop
int opSheetRun(OpSheet** var, OpCallback callback, OpStatusHook status);
int opSheetKey();
int opCursorKey();
void opItemEdit();
int opItemValidate();
void opItemChanged();
void opChoiceNext(int count);
void opChoicePrev(int count);
void opValueText();
int opEditLimit(int col);

// Small helpers shared by the engine's files.
inline OpSheet* opS() { return *opCurSheet; }
inline bool opIsGroup(const OpItem* it) { return (it->oi_flags & (OIF_START | OIF_END)) != 0; }
inline bool opIsList(const OpDesc* d) { return (d->od_flags & ODF_LIST) != 0; }
inline bool opIsChoiceKind(int k) { return k == OPK_CHOICES || k == OPK_CHOICE; }
// 1 while the sheet is inside a group laid out as a row.
inline bool opInRowGroup() {
  OpSheet* s = opS();
  return s->os_depth >= 0 && (s->os_groups[s->os_depth].desc->od_flags & ODF_HORIZ);
}
int opKindElemSize(const OpDesc* d);
// The value storage of an item: caller storage, the owned block, or the slot.
uint8_t* opValueAddr(OpItem* it);
