// Text buttons: a clickable caption of one or more lines ("\n" or "~" break
// lines) that draws itself and registers a mouse region; a click inside turns
// the mouse event into the button's id, which callers read as a key code.
// A rectangle button has no caption and only catches clicks in pixel edges.
#pragma once
#include <cstdint>

struct GioEvent;

struct TextButton {
  int32_t tb_id;          // 0xFFFF none; 0 no region and no raised frame
  char* tb_caption;       // owned
  int32_t tb_textRow;     // rectangle button: top pixel edge
  int32_t tb_textCol;     // rectangle button: left pixel edge
  int32_t tb_width;       // rectangle button: right pixel edge
  int32_t tb_height;      // rectangle button: bottom pixel edge
  int32_t tb_row;         // placement, 1-based; 0 = not placed
  int32_t tb_col;
  int32_t tb_wantWidth;   // 0 or less: the longest caption line
  int32_t tb_wantHeight;  // 0 or less: all lines
  int32_t tb_attr;        // foreground bits 0-3, background bits 4-7
  int32_t tb_rect;
  int32_t tb_fit;         // laid-out size is the measured one
  int32_t tb_active;
  int32_t tb_laidOut;
  int32_t tb_pressed;
  char** tb_lines;        // null-terminated, owned
};

enum : int32_t { FBTN_NO_ID = 0xFFFF };

TextButton* fbtnNew();
void fbtnFree(TextButton* b);
int fbtnSetText(TextButton* b, int id, const char* caption, int attr, int fit);
int fbtnSetPlace(TextButton* b, int row, int col, int wantWidth, int wantHeight);
int fbtnSetRect(TextButton* b, int id, int left, int top, int right, int bottom);
int fbtnId(const TextButton* b);
int fbtnIsActive(const TextButton* b);
int fbtnIsLaidOut(const TextButton* b);
int fbtnWidth(TextButton* b);
void fbtnRelayout(TextButton* b);
int fbtnLayout(TextButton* b);
int fbtnActivate(TextButton* b);
int fbtnDeactivate(TextButton* b);
int fbtnDraw(TextButton* b);
int fbtnErase(TextButton* b);
int fbtnMouse(void* data, GioEvent* ev, int reason);

// Puts these operations into the button-row layer's widget hooks (start-up).
void fbtnInstall();
