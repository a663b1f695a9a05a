// The screen output interface the modules call: 1-based rows and columns,
// colour attributes (background high nibble, foreground low nibble), output
// hooks, the output switch, saving and restoring rectangles, the cursor, the
// colour roles, the graphic character table and the mouse record.
#pragma once
#include <cstddef>
#include <cstdint>

// A screen rectangle: top row, left column, bottom row, right column,
// 1-based and inclusive.
struct CellRect {
  int16_t top, left, bottom, right;
};

// Indexes of the graphic character table.
enum : int {
  GCH_VERT = 0, GCH_HORZ = 1, GCH_CROSS = 2, GCH_TOP_LEFT = 3, GCH_TOP_RIGHT = 4, GCH_BOTTOM_LEFT = 5,
  GCH_BOTTOM_RIGHT = 6, GCH_TEE_LEFT = 7, GCH_TEE_TOP = 8, GCH_TEE_RIGHT = 9, GCH_TEE_BOTTOM = 10,
  GCH_DOUBLE = 11,  // the same eleven in double lines: GCH_DOUBLE + single index
  GCH_ARROW_RIGHT = 38, GCH_ARROW_LEFT = 39, GCH_ARROW_UP = 44, GCH_ARROW_DOWN = 45,
};

// The nine colour roles, in this order.
enum : int {
  ROLE_STANDARD = 0, ROLE_INV_STANDARD, ROLE_BACKGROUND, ROLE_ERROR, ROLE_PLEASING, ROLE_INV_PLEASING,
  ROLE_EDITING, ROLE_DIM_PLEASING, ROLE_HI_PLEASING, ROLE_COUNT
};

struct ScrMouse {
  int32_t present;
  int32_t buttons;
  int32_t rightkey;   // the key code a right click stands for
};

typedef int (*ScrPutTextFn)(const char* text, int attr, int row, int col, int style);
typedef int (*ScrPutStringFn)(const char* text, int attr, int row, int col);
typedef int (*ScrPutCharFn)(int charword, int attr, int row, int col);

extern int16_t scrOutputOff;
extern ScrPutTextFn scrHookText;
extern ScrPutStringFn scrHookString;
extern ScrPutCharFn scrHookChar;
extern int scrHookActive;          // any of the three hooks is set
extern uint16_t scrCursorPos;      // column low byte, row high byte, 1-based
extern int scrCurShape;
extern const uint8_t* scrGraphChars;
extern const uint8_t scrGraphCharsFont[64];
extern const uint8_t scrGraphCharsCp437[64];
extern uint8_t scrColorRoles[ROLE_COUNT];
extern const char* const scrColorRoleKeys[ROLE_COUNT];
extern uint16_t scrHelpAttrs[5];
extern int scrKeepSavedPixels;
extern ScrMouse scrMouse;
// The screen's columns and rows, which every range check uses.
extern int scrScreenCols, scrScreenRows;

int scrInit();
void scrModernColors(int unused);
uint32_t scrCellAttr(int charword, int attr);
int scrPutChar(int charword, int attr, int row, int col);
int scrPutString(const char* text, int attr, int row, int col);
int scrPutStyled(const char* text, int attr, int row, int col, int style);
int scrPutStringEol(const char* text, int attr, int row, int col);
void scrFillRow(int row, int attr);
void scrClearRows(int first, int last);
void scrScroll(int direction, int n, const CellRect* r, int attr);
void scrScrollUp(int n, const CellRect* r, int attr);
void scrScrollDown(int n, const CellRect* r, int attr);
int scrSaveSize(const CellRect* r);
void scrSave(void* buffer, const CellRect* r);
void scrRestore(const void* buffer, const CellRect* r);
void scrFreeSavedPixels(const void* value);
void scrCursorPlace(int unused);
void scrCursorShape(int shape);
void scrCursorHome();
void scrReset();
void scrHookPutText(ScrPutTextFn fn);
void scrHookPutString(ScrPutStringFn fn);
void scrHookPutChar(ScrPutCharFn fn);
int scrUpdateBegin(int value);
int scrUpdateEnd(int value);
void scrSound(const void* tone, int duration);
int scrMacroKeys(int key);
int gioMouseShow(int how);
int gioMouseRows();
int gioMouseColumns();
int gioMouseGrab();
int gioMouseRelease(int token);
void gioMouseFree();

// Keystroke-file services of the key layer that scrMacroKeys starts
// (fallbacks: nothing open, nothing running, nothing done).
struct ScrKeyFileHooks {
  int (*promptOpen)();
  int (*recording)();
  int (*replaying)();
  void (*recordToggle)();
  void (*replayStart)();
};
extern ScrKeyFileHooks scrKeyFile;

// Display objects of the database views: the first view that holds display
// objects while the database module is active (fallback: none), and
// vwDispObjEach, which calls routine with each object from the last to the
// first and answers 1 when all were visited, 0 when routine stopped it.
typedef int (*VwDispObjFn)(void* object);
extern void* (*scrDispObjView)();
extern int (*vwDispObjEach)(void* view, VwDispObjFn routine);
// Asks the display objects over the cells to redraw (no effect on this
// platform) and, after a paint, each object of the first view to repaint.
void scrDispObjRedraw(int col0, int row0, int col1, int row1);
void scrDispObjRepaint();

// The main character window's cells as UTF-8 text, one line per row,
// trailing blanks cut (the headless harness's screen dump).
size_t scrScreenText(char* out, size_t cap);
// Puts the screen services into the window layer's and the host's hooks.
void scrHooksInstall();
struct GioWindow;
// The main character window (the screen), or null before the display opens.
GioWindow* scrMainWindow();
// Forgets saved pixels and mouse ownership (display reset, tests).
void scrResetState();
