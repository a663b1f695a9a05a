// Text buttons for the button rows and the procedure buttons: layout of the
// caption into lines, drawing (inverted while pressed), the mouse region and
// the click that becomes the button's id. Setting the text or the place drops
// the layout and the region: the caller activates and draws again.
#include "widgets/fbtn.h"

#include <cstring>

#include "core/mem.h"
#include "platform/decor.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/mtrack.h"

namespace {
// Turns a caption and a place into owned lines and an extent, shows them and answers the mouse.
// The setters go through fbtnRelayout, so the path starts over: fbtnActivate runs fbtnLayout when
// needed and registers fbtnMouse with the button as its data, and fbtnDraw shows nothing before
// that. Press and release reports come back to fbtnMouse, which sets tb_pressed and redraws.
// fbtnInstall hands these operations to the button row through btnWidget.
enum : int { FBTN_BLANKS_MAX = 122 };

// The walk stops at the null entry, so fbtnLayout allocates one slot more than the lines it
// counted.
void fbtnFreeLines(TextButton* b) {
  if (!b->tb_lines) return;
  for (char** p = b->tb_lines; *p; ++p) memFree(p);
  memFree(&b->tb_lines);
}

// Blanks the wanted width, not the length of the line, in the unpressed colours; a width of 200 is
// cut to 122.
void fbtnBlankRow(const TextButton* b, int i) {
  int n = b->tb_wantWidth < FBTN_BLANKS_MAX ? b->tb_wantWidth : FBTN_BLANKS_MAX;
  if (n <= 0) return;
  char blanks[FBTN_BLANKS_MAX + 1];
  memset(blanks, ' ', n);
  blanks[n] = 0;
  scrPutString(blanks, b->tb_attr & 0xFF, b->tb_row + i, b->tb_col);
}
}  // namespace

TextButton* fbtnNew() {
  auto* b = static_cast<TextButton*>(memAllocZero(sizeof(TextButton)));
  if (b) b->tb_id = FBTN_NO_ID;
  return b;
}

// The region goes first, because it was registered with b as its data and would otherwise report
// to freed memory.
void fbtnFree(TextButton* b) {
  if (!b) return;
  fbtnDeactivate(b);
  fbtnFreeLines(b);
  memFree(&b->tb_caption);
  memFree(&b);
}

// The copy is made before the old caption is freed, so b's own caption may be passed in. When the
// copy fails the old text and id stay, but the button is already inactive and needs a new layout.
int fbtnSetText(TextButton* b, int id, const char* caption, int attr, int fit) {
  fbtnRelayout(b);
  char* copy = caption ? memStrDup(caption) : nullptr;
  if (caption && !copy) return 0;
  memFree(&b->tb_caption);
  b->tb_caption = copy;
  b->tb_id = id;
  b->tb_attr = attr;
  b->tb_fit = fit;
  b->tb_rect = 0;
  return 1;
}

int fbtnSetPlace(TextButton* b, int row, int col, int wantWidth, int wantHeight) {
  fbtnRelayout(b);
  b->tb_row = row;
  b->tb_col = col;
  b->tb_wantWidth = wantWidth;
  b->tb_wantHeight = wantHeight;
  return 1;
}

// tb_width and tb_height hold the right and bottom edges here, not sizes. Setting tb_laidOut lets
// fbtnLayout succeed without a caption or a row.
int fbtnSetRect(TextButton* b, int id, int left, int top, int right, int bottom) {
  fbtnRelayout(b);
  b->tb_id = id;
  b->tb_rect = 1;
  b->tb_textCol = left;
  b->tb_textRow = top;
  b->tb_width = right;
  b->tb_height = bottom;
  b->tb_laidOut = 1;
  return 1;
}

int fbtnId(const TextButton* b) { return b->tb_id; }
int fbtnIsActive(const TextButton* b) { return b->tb_active; }
int fbtnIsLaidOut(const TextButton* b) { return b->tb_laidOut; }

int fbtnWidth(TextButton* b) { return fbtnLayout(b) ? b->tb_wantWidth : 0; }

void fbtnRelayout(TextButton* b) {
  fbtnDeactivate(b);
  fbtnFreeLines(b);
  b->tb_laidOut = 0;
}

// Splits the caption into lines: a line ends at "\n" or "~" (dropped) or at
// the caption's end; past a positive wanted width it is cut and the rest up to
// the next break skipped; a positive wanted height stops the walk.
int fbtnLayout(TextButton* b) {
  if (b->tb_laidOut) return 1;
  if (!b->tb_caption || !b->tb_row) return 0;
  const char* s = b->tb_caption;
  int count = 0, longest = 0;
  // A break at the very end opens no further line: "A~" counts 1, "A~~B" counts 3 with an empty
  // line in the middle.
  for (const char* p = s;;) {  // count lines first
    ++count;
    const char* e = p + strcspn(p, "\n~");
    if (!*e || !e[1]) break;
    p = e + 1;
  }
  if (!*s) count = 0;
  auto** lines = static_cast<char**>(memAllocZero(sizeof(char*) * (count + 1)));
  if (!lines) return 0;
  int n = 0;
  for (const char* p = s; *p && (b->tb_wantHeight <= 0 || n < b->tb_wantHeight);) {
    int len = static_cast<int>(strcspn(p, "\n~"));
    int keep = (b->tb_wantWidth > 0 && len > b->tb_wantWidth) ? b->tb_wantWidth : len;
    lines[n] = memDupN(p, keep);
    if (!lines[n]) {
      for (int i = 0; i < n; ++i) memFree(&lines[i]);
      memFree(&lines);
      return 0;
    }
    if (keep > longest) longest = keep;
    ++n;
    p += len;
    if (*p) ++p;
  }
  b->tb_lines = lines;
  if (b->tb_wantWidth <= 0) b->tb_wantWidth = longest;
  if (b->tb_wantHeight <= 0) b->tb_wantHeight = n;
  b->tb_textRow = b->tb_row;
  b->tb_textCol = b->tb_col;
  // With tb_fit, lines of 4 and 8 characters in a wanted width of 12 give a region 8 wide; without
  // it the region is 12 wide.
  b->tb_width = b->tb_fit ? longest : b->tb_wantWidth;
  b->tb_height = b->tb_fit ? n : b->tb_wantHeight;
  b->tb_laidOut = 1;
  return 1;
}

int fbtnActivate(TextButton* b) {
  if (b->tb_active || !fbtnLayout(b)) return b->tb_active;
  if (b->tb_id != FBTN_NO_ID && b->tb_id != 0) {
    // The pixel call takes top, left, bottom, right, while the cell call takes row, column, width,
    // height.
    int ok = b->tb_rect
                 ? mtrackAddPixels(fbtnMouse, b, MTRACK_RELEASE, b->tb_textRow, b->tb_textCol, b->tb_height,
                                   b->tb_width)
                 : mtrackAddCells(fbtnMouse, b, MTRACK_PRESS | MTRACK_LEFT | MTRACK_RELEASE, b->tb_textRow,
                                  b->tb_textCol, b->tb_width, b->tb_height);
    if (!ok) return 0;
  }
  b->tb_active = 1;
  b->tb_pressed = 0;
  return 1;
}

int fbtnDeactivate(TextButton* b) {
  if (b->tb_active) mtrackRemove(fbtnMouse, b);
  b->tb_active = 0;
  return 1;
}

int fbtnDraw(TextButton* b) {
  if (!b->tb_active || b->tb_rect || !fbtnLayout(b)) return 1;
  // An attribute of 0x1F splits into foreground 15 and background 1; pressed, the two swap to
  // 0xF1.
  int fg = b->tb_attr & 15, bg = (b->tb_attr >> 4) & 15;
  int lineAttr = b->tb_pressed ? (fg << 4) | bg : (bg << 4) | fg;
  int w = 0, n = 0;
  for (char** p = b->tb_lines; *p; ++p, ++n) {
    fbtnBlankRow(b, n);
    scrPutString(*p, lineAttr, b->tb_textRow + n, b->tb_textCol);
    int len = static_cast<int>(strlen(*p));
    if (b->tb_wantWidth <= 30) w = b->tb_wantWidth;
    else w = len < 21 ? 20 : (len > w ? len : w);
  }
  if (b->tb_id != 0 && n > 0 && gioModernLook)
    gioDrawDecor(b->tb_textRow, b->tb_textCol, b->tb_textRow + n - 1, b->tb_textCol + w - 1, 'h', lineAttr, 0, 0);
  return 1;
}

int fbtnErase(TextButton* b) {
  if (!b->tb_active || b->tb_rect || !b->tb_lines) return 1;
  for (int i = 0; b->tb_lines[i]; ++i) fbtnBlankRow(b, i);
  return 1;
}

// A reason other than a press puts the normal colours back, so leaving the button with the mouse
// held restores it. A release stores the id in the event and returns 1; the other reasons return 0
// and leave the event alone.
int fbtnMouse(void* data, GioEvent* ev, int reason) {
  auto* b = static_cast<TextButton*>(data);
  b->tb_pressed = reason == MTRACK_PRESS;
  fbtnDraw(b);
  if (reason != MTRACK_RELEASE) return 0;
  ev->code = b->tb_id;
  return 1;
}

namespace {
int fbtnIsActiveOp(const TextButton* b) { return fbtnIsActive(b); }
int fbtnIdOp(const TextButton* b) { return fbtnId(b); }
}  // namespace

void fbtnInstall() {
  btnWidget.create = fbtnNew;
  btnWidget.destroy = fbtnFree;
  btnWidget.setText = fbtnSetText;
  btnWidget.setPlace = fbtnSetPlace;
  btnWidget.setRect = fbtnSetRect;
  btnWidget.width = fbtnWidth;
  btnWidget.activate = fbtnActivate;
  btnWidget.deactivate = fbtnDeactivate;
  btnWidget.draw = fbtnDraw;
  btnWidget.erase = fbtnErase;
  btnWidget.isActive = fbtnIsActiveOp;
  btnWidget.id = fbtnIdOp;
}
