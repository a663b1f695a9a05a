// The filter editor: the 256 character codes in a 16 x 16 grid, those in the
// filter marked; F2 toggles the code under the cursor, F3 changes how codes
// are shown, F10 keeps the changes and Esc leaves the filter as it was.
#include <cstdio>
#include <cstring>

#include "comm/ansi.h"
#include "comm/helpers.h"
#include "comm/module.h"
#include "core/msg.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"

namespace {

enum : int { MSG_HELP_ROW = 108, MSG_KEYS_IN = 109, MSG_KEYS_OUT = 110, MSG_RX_TITLE = 111, MSG_CAP_TITLE = 112 };

// All editing happens in this copy; the real filter is overwritten only when F10 ends the loop.
uint16_t work[16];
int mode = 0;

bool has(int i) { return cmFilterHas(work, static_cast<uint8_t>(i)) != 0; }

// Codes take five columns each, starting in row 3: code 65 stands at row 7, column 7, with its
// brackets in columns 6 and 10.
int rowOf(int i) { return i / 16 + 3; }
int colOf(int i) { return (i % 16) * 5 + 2; }

void drawCode(int i) {
  char text[8];
  // Each form fills exactly three cells: code 65 shows as " 65", " 41" or " A ". Code 0 becomes a
  // blank, as it would end the text early.
  if (mode == 0) snprintf(text, sizeof text, "%3d", i);
  else if (mode == 1) snprintf(text, sizeof text, " %02x", i);
  else snprintf(text, sizeof text, " %c ", i == 0 ? ' ' : static_cast<char>(i));
  int attr = scrColorRoles[has(i) ? ROLE_INV_PLEASING : ROLE_PLEASING];
  for (int k = 0; k < 3; k++) scrPutChar(static_cast<uint8_t>(text[k]), attr, rowOf(i), colOf(i) + k);
}

void drawCursor(int i, bool on) {
  // Brackets are inverse only around a code outside the filter, so they contrast with the code
  // they enclose.
  int attr = scrColorRoles[on && !has(i) ? ROLE_INV_PLEASING : ROLE_PLEASING];
  scrPutChar(on ? '[' : ' ', attr, rowOf(i), colOf(i) - 1);
  scrPutChar(on ? ']' : ' ', attr, rowOf(i), colOf(i) + 3);
}

}  // namespace

int cmFilterEdit() {
  int which = cmCommandByte();
  uint16_t* filter = which ? cmTerm.rxFilter : cmCapFilter;
  memcpy(work, filter, sizeof work);
  mode = 0;
  scrCursorPush(0);
  int bottom = ScreenLayout[LAY_LAST_ROW];
  int right = ScreenLayout[LAY_LAST_COL];
  for (int r = 1; r <= scrScreenRows; r++) scrFillRow(r, scrColorRoles[ROLE_STANDARD]);
  for (int r = 3; r <= bottom; r++)
    for (int c = 1; c <= right; c++) scrPutChar(' ', scrColorRoles[ROLE_PLEASING], r, c);
  const char* title = textOf(which ? MSG_RX_TITLE : MSG_CAP_TITLE);
  int col = 41 - static_cast<int>(strlen(title)) / 2;
  scrPutString(title, scrColorRoles[ROLE_STANDARD], 1, col < 1 ? 1 : col);
  scrPutString(textOf(MSG_HELP_ROW), scrColorRoles[ROLE_STANDARD], bottom + 2 <= scrScreenRows ? bottom + 2 : scrScreenRows, 1);
  scrPutString(textOf(MSG_KEYS_IN), scrColorRoles[ROLE_INV_PLEASING], bottom, 17);
  scrPutString(textOf(MSG_KEYS_OUT), scrColorRoles[ROLE_PLEASING], bottom, 52);
  for (int i = 0; i < 256; i++) drawCode(i);
  int at = 0;
  drawCursor(at, true);
  bool keep = false;
  for (;;) {
    int key = keyGet();
    int next = at;
    if (key == 316) {
      // The highest bit belongs to the first column: code 65 flips 0x4000 in work[4].
      work[at / 16] ^= static_cast<uint16_t>(0x8000u >> (at % 16));
      drawCode(at);
      // Moving on after a toggle lets a run of codes be switched by repeating the key.
      next = (at + 1) % 256;
    } else if (key == 333) {
      next = (at + 1) % 256;
    } else if (key == 331) {
      // Adding 255 steps back by one without going negative: 0 becomes 255.
      next = (at + 255) % 256;
    } else if (key == 328) {
      // Up and down wrap within the same column: 5 goes to 245 and back.
      next = at < 16 ? at + 240 : at - 16;
    } else if (key == 336) {
      next = at >= 240 ? at - 240 : at + 16;
    } else if (key == 317) {
      mode = (mode + 1) % 3;
      for (int i = 0; i < 256; i++) drawCode(i);
    } else if (key == 324) {
      keep = true;
      break;
    } else if (key == KEY_ESCAPE) {
      break;
    } else {
      noiseError();
      continue;
    }
    // The old brackets must go before at changes, or they would stay on the screen.
    drawCursor(at, false);
    at = next;
    drawCursor(at, true);
  }
  if (keep) memcpy(filter, work, sizeof work);
  scrCursorPop();
  // The editor has overwritten the whole screen, so a repaint is requested whether or not the
  // changes were kept.
  superRepaint = 1;
  return 1;
}
