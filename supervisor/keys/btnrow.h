// The bottom stack (whatever owns the bottom screen rows; only its top entry
// shows), the button rows that prompts, messages and modules push on it, and
// the procedure button groups. A single button is a widget of the layer above,
// reached through btnWidget; without it no button can be made.
#pragma once
#include <cstdint>

struct TextButton;

// ---- the widget operations this layer calls (filled by fbtnInstall)
struct BtnWidgetOps {
  TextButton* (*create)();
  void (*destroy)(TextButton* b);
  int (*setText)(TextButton* b, int id, const char* caption, int attr, int fit);
  int (*setPlace)(TextButton* b, int row, int col, int wantWidth, int wantHeight);
  int (*setRect)(TextButton* b, int id, int left, int top, int right, int bottom);
  int (*width)(TextButton* b);
  int (*activate)(TextButton* b);
  int (*deactivate)(TextButton* b);
  int (*draw)(TextButton* b);
  int (*erase)(TextButton* b);
  int (*isActive)(const TextButton* b);
  int (*id)(const TextButton* b);
};
extern BtnWidgetOps btnWidget;
void btnWidgetReset();  // fallbacks: create gives null, the rest do nothing

// ---- the bottom stack
enum : int { BSTACK_KINDS = 5 };
struct BstackOps {
  int (*show)(void* object);
  int (*hide)(void* object);
  int (*draw)(void* object);
  int (*erase)(void* object);
};
struct BstackEntry {
  BstackEntry* next;
  int kind;
  int shown;
  void* object;  // the caller's
};
extern BstackEntry* bstackTopEntry;

int bstackKindNew();
int bstackKindSetOps(int kind, const BstackOps* ops);
int bstackKindInvalid(int kind);
int bstackPush(void* object, int kind);
void* bstackPop(int kind);
int bstackRemove(void* object);
void* bstackTop(int kind);
int bstackShow();
int bstackHide(int clear, int erase);
int bstackDrawTop();
int bstackEraseTop();

// ---- button rows
struct BtnNode {
  BtnNode* next;
  int enabled;
  TextButton* main;
  TextButton* alt;  // or null
};
struct BtnRow {
  BtnRow* last;       // newest member of the ring (every member points at it)
  BtnRow* displayed;  // the page shown (kept in the ring's first row)
  BtnRow* next;       // next in the ring; alone it points to itself
  BtnNode* line1;
  BtnNode* line2;
  int registered;     // the displayed page's regions are registered (first row)
};

BtnRow* mbtnBarNew(const char* line1, const char* line2, int row, int attr, BtnRow* ring);
BtnRow* mbtnBarNewMsg(int msg1, int msg2, int row, int attr, BtnRow* ring);
int mbtnBarPush(BtnRow* row);
BtnRow* mbtnBarPop();
int mbtnBarFree(BtnRow* row);
int mbtnBarRedraw();
int mbtnBarErase();
BtnRow* mbtnBarHide();
BtnRow* mbtnBarShow();
BtnRow* mbtnBarNextPage();
BtnRow* mbtnBarPrevPage();
int mbtnBarSetPage(BtnRow* ring, int n);
int mbtnBarPageNo(BtnRow* ring);
void mbtnAltCaptionsOn();
void mbtnAltCaptionsOff();
int mbtnAltCaptionsActive();
int mbtnEnable(BtnRow* ring, int key);
int mbtnDisable(BtnRow* ring, int key);
int mbtnSetEnabled(BtnRow* ring, int key, int enable);

// ---- procedure button groups (errors shown as messages 35160, 35161, 34932)
struct PbtnNode {
  PbtnNode* next;
  TextButton* button;
  int key;
  char* caption;  // owned
};
struct PbtnGroup {
  PbtnNode* first;  // newest first
  int attr;
};

int pbtnGroupPush(int attr);
int pbtnGroupPop();
int pbtnAdd(int key, const char* caption, int row, int col, int width, int height);
int pbtnAddRegion(int key, int left, int top, int right, int bottom);
int pbtnDelete(int key);
int pbtnRedraw(int key);
int pbtnSetColour(int attr);
int pbtnRecolour(int key, int attr);
int pbtnHide();
int pbtnShow();

// Forgets every stack entry and kind (tests; the objects stay the callers').
void bstackReset();
