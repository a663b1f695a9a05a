// Screen output for every module and the character user interface: 1-based
// positions checked against the screen size, colour attributes through the
// colour map (the identity) into cell attributes, then the cell layer. While
// scrOutputOff is set nothing is drawn, but text calls still answer columns.
#include "platform/scr.h"

#include "core/mem.h"
#include "platform/app.h"
#include "platform/cells.h"
#include "platform/colour.h"
#include "platform/damage.h"
#include "platform/later.h"
#include "platform/paint.h"
#include "platform/scrfont.h"
#include "platform/window.h"

#include <cstring>
#include <vector>

// Looked at after the output hooks: scrPutChar, scrPutString and scrPutStyled hand the call to an
// installed hook first, so a hook still receives output while this is set.
int16_t scrOutputOff;
ScrPutTextFn scrHookText;
ScrPutStringFn scrHookString;
ScrPutCharFn scrHookChar;
int scrHookActive;
uint16_t scrCursorPos;
int scrCurShape;
uint8_t scrColorRoles[ROLE_COUNT];
uint16_t scrHelpAttrs[5];
int scrKeepSavedPixels;
ScrMouse scrMouse;
int scrScreenCols = 80, scrScreenRows = 25;

const char* const scrColorRoleKeys[ROLE_COUNT] = {
    "ColorStandard", "ColorInvStandard", "ColorBackground", "ColorError",      "ColorPleasing",
    "ColorInvPleasing", "ColorEditing",  "ColorDimPleasing", "ColorHiPleasing"};

// The graphic character table by role. The line graphics sit at codes
// 0x01..0x1F, which no text uses, so they never collide with Windows-1252
// letters; the quotes and the pilcrow use their Windows-1252 codes.
const uint8_t scrGraphCharsFont[64] = {
    0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08, 0x0B, 0x0A, 0x0C, 0x09,  //  0-10 single lines
    0x15, 0x0F, 0x11, 0x1C, 0x1D, 0x1E, 0x1F, 0x13, 0x0D, 0x14, 0x0E,  // 11-21 double lines
    0x10, 0x0F, 0x17, 0x16, 0x7C, 0x17, 0x10, 0x7F, 0x06, 0xB6, 0x04,  // 22-32
    0x02, 0x16, 0x0F, 0xAB, 0xBB, 0x1A, 0x1B, 0x0B, 0x0C, 0x13, 0x14,  // 33-43
    0x18, 0x19, 0x12, 0x18, 0x19, 0x12, 0x7F, 0x04, 1,    1,    1,     // 44-54
    1,    0,    0,    0,    0,    0,    0,    0,    0};              // 55-63

// The same roles in code page 437 codes, for fonts of that code page.
const uint8_t scrGraphCharsCp437[64] = {
    0xB3, 0xC4, 0xC5, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xC2, 0xB4, 0xC1,  //  0-10
    0xBA, 0xCD, 0xCE, 0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xCB, 0xB9, 0xCA,  // 11-21
    0x10, 0xCD, 0xB0, 0x16, 0x7C, 0xB0, 0x10, 0x1D, 0xBF, 0x14, 0x04,  // 22-32
    0xC4, 0x16, 0xCD, 0xAE, 0xAF, 0x1A, 0x1B, 0xC3, 0xB4, 0xCC, 0xB9,  // 33-43
    0x18, 0x19, 0x12, 0x18, 0x19, 0x12, 0x1D, 0x04, 1,    1,    1,     // 44-54
    1,    1,    1,    1,    1,    1,    1,    1,    1};              // 55-63

const uint8_t* scrGraphChars = scrGraphCharsFont;
ScrKeyFileHooks scrKeyFile;
void* (*scrDispObjView)();
int (*vwDispObjEach)(void* view, VwDispObjFn routine);

namespace {
// Fallback attributes handed to configInt with each role's key: scrInit takes start,
// scrModernColors takes modern. 0xF4 is background 15, foreground 4.
struct RoleDefault {
  uint8_t start, modern;
};
const RoleDefault scrRoleDefaults[ROLE_COUNT] = {
    {0xF0, 0x70}, {0x70, 0x80}, {0xF0, 0x70}, {0xF4, 0xF4}, {0x70, 0x70},
    {0x80, 0x80}, {0xF0, 0x70}, {0x78, 0x78}, {0x70, 0xF0}};
const uint16_t scrHelpDefaults[5] = {0x8070, 0x807F, 0xE070, 0xA070, 0x8178};

// Saved pixels of the modern look, keyed by the buffer of the saved cells.
struct SavedPixels {
  // Address of the caller's cell buffer, compared as a pointer only. Null marks a free slot, so it
  // is set only once the bitmap and its context exist.
  const void* key;
  HostDc* dc;
  HostBitmap* bmp;
  HostBitmap* oldbmp;
  int x, y, w, h;
  std::vector<uint32_t> stamps;  // what had been drawn on its cells when saved
};
enum { SAVED_PIXELS = 255 };
SavedPixels scrSaved[SAVED_PIXELS];
// Token of the current mouse holder; 0 means nobody holds it.
int scrMouseOwner;
int scrMouseCounter;
int scrMacroBusy;

// First main window that already has a cell array. Null before the display is open, so callers
// test the result.
GioWindow* scrMain() {
  for (GioWindow* w = gioFirstWindow; w; w = w->next)
    if (w->kind == GIO_KIND_MAIN && w->cells) return w;
  return nullptr;
}

// Column where a text of n characters written at col ends (1-based).
int scrEndColumn(int col, int n) {
  // Clamps to 1..scrScreenCols + 1. With 80 columns, 5 characters at column 78 give 83, cut to 81;
  // a start left of the screen gives 1 whatever the length.
  if (col < 1) return 1;
  if (col > scrScreenCols) return scrScreenCols + 1;
  long end = static_cast<long>(col) + n;
  return end > scrScreenCols + 1 ? scrScreenCols + 1 : static_cast<int>(end);
}

int scrWrite(const char* text, int attr, int row, int col, int word) {
  int n = text ? static_cast<int>(std::strlen(text)) : 0;
  // Worked out before the early return, so the caller gets the same column whether or not anything
  // is drawn.
  int end = scrEndColumn(col, n);
  if (scrOutputOff || col < 1 || col > scrScreenCols || n == 0) return end;
  gioCellsWrite(col - 1, row - 1, text, n, scrCellAttr(word, attr));
  return end;
}

// Converts one screen-cell rectangle to the cell layer's form.
GioCellRect scrCells(const CellRect* r) {
  // From 1-based inclusive to 0-based with exclusive right and bottom: left and top drop by one,
  // while right and bottom keep their value. Columns 1..80 become 0..80, still 80 wide.
  return {r->left - 1, r->top - 1, r->right, r->bottom};
}

// Frees one slot, also a half-built one from a failed scrSave. The old bitmap goes back into the
// context first, because a bitmap must not be deleted while it is selected. The final reset clears
// the key, which makes the slot free again.
void scrSavedRelease(SavedPixels& s) {
  if (s.dc) {
    hostSelectBitmap(s.dc, s.oldbmp);
    hostDeleteDc(s.dc);
  }
  if (s.bmp) hostDeleteBitmap(s.bmp);
  s = SavedPixels{};
}

// The pixel area of a rectangle's cells, one pixel right and down.
void scrPixelArea(const GioWindow* w, const GioCellRect& c, int* x, int* y, int* wd, int* ht) {
  *x = w->gridx + c.left * w->cellwidth + 1;
  *y = w->gridy + c.top * w->cellheight + 1;
  *wd = (c.right - c.left) * w->cellwidth;
  *ht = (c.bottom - c.top) * w->cellheight;
}

// The pixels saved under cells: their area and the pixel column and row
// before it, where frames and fills drawn at the cells' grid lines begin.
void savedArea(const GioWindow* w, const GioCellRect& c, int* x, int* y, int* wd, int* ht) {
  scrPixelArea(w, c, x, y, wd, ht);
  // Moving the start back by one and widening by one leaves the right and bottom edges where they
  // were. An area starting at x 1 and 8 wide becomes x 0 and 9 wide; at 0 there is no pixel before
  // it to take.
  if (*x > 0) --*x, ++*wd;
  if (*y > 0) --*y, ++*ht;
}

// Answers 1 so that vwDispObjEach goes on to the next object; it draws nothing itself.
int scrDispObjRepaintOne(void*) { return 1; }

// Encodes one code up to 0xFFFF in one to three bytes: 0x2502 becomes E2 94 82. A character is
// appended whole or not at all, and the test against cap keeps one byte free for the terminator.
void scrAppendUtf8(char* out, size_t cap, size_t* o, uint32_t u) {
  char b[4];
  size_t len;
  if (u < 0x80) b[0] = static_cast<char>(u), len = 1;
  else if (u < 0x800) b[0] = static_cast<char>(0xC0 | (u >> 6)), b[1] = static_cast<char>(0x80 | (u & 63)), len = 2;
  else {
    b[0] = static_cast<char>(0xE0 | (u >> 12));
    b[1] = static_cast<char>(0x80 | ((u >> 6) & 63));
    b[2] = static_cast<char>(0x80 | (u & 63));
    len = 3;
  }
  if (*o + len >= cap) return;
  std::memcpy(out + *o, b, len);
  *o += len;
}

int scrCellToPixel(int row, int col, int* x, int* y) {
  GioWindow* w = scrMain();
  if (!w) return 0;
  // Aims at the middle of the cell, not its corner: with 8-pixel cells, column 1 gives an offset
  // of 4 from the grid. The point is in client coordinates until hostClientToScreen converts it.
  HostPoint p = {w->areax + w->gridx + (col - 1) * w->cellwidth + w->cellwidth / 2,
                 w->areay + w->gridy + (row - 1) * w->cellheight + w->cellheight / 2};
  hostClientToScreen(w->hwnd, &p);
  *x = p.x;
  *y = p.y;
  return 1;
}

int scrCursorShapeNow() { return scrCurShape; }
}  // namespace

// Packs the background into bits 8-11, the foreground into bits 16-19 and the high byte of
// charword into bits 24-31. Attribute 0xF4 with charword 0 gives 0x00040F00. The low byte stays 0,
// as that is where a cell holds its character.
uint32_t scrCellAttr(int charword, int attr) {
  uint32_t m = static_cast<uint32_t>(attr) & 0xFF;  // the colour map is the identity
  return ((m >> 4) & 15) << 8 | (m & 15) << 16 | ((static_cast<uint32_t>(charword) >> 8) & 0xFF) << 24;
}

size_t scrScreenText(char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  GioWindow* w = scrMain();
  if (!w) return 0;
  size_t o = 0;
  for (int r = 0; r < w->nrows; ++r) {
    size_t lineStart = o, lastSolid = o;
    for (int c = 0; c < w->ncols; ++c) {
      uint32_t cell = w->cells[r * w->ncols + c];
      uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
      uint32_t u = hostLineGlyph(cell);   // a frame of the modern look shows as its line
      if (u == 0)
        u = gioIsGraphicCode(ch) ? hostGlyphCode(HOST_CHARSET_OEM, ch) : hostGlyphCode(HOST_CHARSET_ANSI, ch);
      // A code with no glyph counts as a blank, so it is also cut at the end of a line.
      if (u == 0) u = ' ';
      scrAppendUtf8(out, cap, &o, u);
      if (u != ' ') lastSolid = o;
    }
    (void)lineStart;
    // Going back to the end of the last non-blank character cuts the trailing blanks; an empty row
    // leaves just its newline.
    o = lastSolid;
    if (o + 1 < cap) out[o++] = '\n';
  }
  out[o < cap ? o : cap - 1] = 0;
  return o;
}

GioWindow* scrMainWindow() { return scrMain(); }

void scrHooksInstall() {
  hostSetScreenTextHook(scrScreenText);
  hostSetCellToPixelHook(scrCellToPixel);
  gioLater.paint = gioPaint;
  gioLater.cursorShape = scrCursorShapeNow;
  gioLater.fontReleaseAll = fontReleaseAll;
  gioLater.colourDecode = gioColourToRgb;
}

int scrInit() {
  // The hooks go in before the display opens, so that whatever the open calls through gioLater
  // finds them set.
  scrHooksInstall();
  gioDisplayOpen("Korvelune", 80, 25);
  // The display open installs the window layer's own screen text; the cell
  // layer's reads line graphics and letters each by their own rule.
  hostSetScreenTextHook(scrScreenText);
  hostSetCellToPixelHook(scrCellToPixel);
  // The host gets the live cell array, not a copy. Without a main window the answer is null and
  // rows and cols are left untouched.
  hostSetCellGridHook([](int* rows, int* cols) -> const uint32_t* { GioWindow* w = scrMain(); return w ? (*rows = w->nrows, *cols = w->ncols, w->cells) : nullptr; });
  // The line graphics are drawn from the graphic font in every look, so the
  // low-code table serves with and without the program's own screen fonts.
  scrGraphChars = scrGraphCharsFont;
  scrMouse = ScrMouse{};
  scrMouse.present = hostMetric(HOST_METRIC_MOUSE_PRESENT) ? 1 : 0;
  scrMouse.buttons = 3;
  // Stays 0 when there is no mouse, from the reset above.
  if (scrMouse.present) scrMouse.rightkey = 763;
  GioWindow* w = scrMain();
  // Without a window the sizes keep their earlier values, 80 by 25 at program start. The range
  // checks use these copies, not the window's own counts.
  if (w) {
    scrScreenCols = w->ncols;
    scrScreenRows = w->nrows;
  }
  for (int i = 0; i < ROLE_COUNT; ++i)
    scrColorRoles[i] = static_cast<uint8_t>(gioLater.configInt(scrColorRoleKeys[i], scrRoleDefaults[i].start));
  std::memcpy(scrHelpAttrs, scrHelpDefaults, sizeof scrHelpAttrs);
  return 0;
}

// Replaces every role and help attribute, so values set since scrInit are lost; in the plain look
// it changes nothing.
void scrModernColors(int) {
  if (!gioModernLook) return;
  for (int i = 0; i < ROLE_COUNT; ++i)
    scrColorRoles[i] = static_cast<uint8_t>(gioLater.configInt(scrColorRoleKeys[i], scrRoleDefaults[i].modern));
  std::memcpy(scrHelpAttrs, scrHelpDefaults, sizeof scrHelpAttrs);
}

// Answers 1 when the character was written and 0 when output is off or the position is outside the
// screen. An installed hook replaces all of this, checks included, and its answer is returned.
int scrPutChar(int charword, int attr, int row, int col) {
  if (scrHookChar) return scrHookChar(charword, attr, row, col);
  if (scrOutputOff || col < 1 || col > scrScreenCols || row < 1 || row > scrScreenRows) return 0;
  char c = static_cast<char>(charword & 0xFF);
  gioCellsWrite(col - 1, row - 1, &c, 1, scrCellAttr(charword, attr));
  return 1;
}

int scrPutString(const char* text, int attr, int row, int col) {
  if (scrHookString) return scrHookString(text, attr, row, col);
  return scrWrite(text, attr, row, col, 0);
}

int scrPutStyled(const char* text, int attr, int row, int col, int style) {
  if (scrHookText) return scrHookText(text, attr, row, col, style);
  // Only the high byte of style counts; passed as the character word, it ends up in the top byte
  // of the cell attribute. Style 0x1234 gives 0x12 there.
  return scrWrite(text, attr, row, col, style & 0xFF00);
}

// Writes the text, then blanks to the right edge. The answer is the column after the text, not
// after the blanks. The blanks go through scrPutString too, so a string hook receives them as
// further calls.
int scrPutStringEol(const char* text, int attr, int row, int col) {
  int end = scrPutString(text, attr, row, col);
  if (!scrOutputOff && end <= scrScreenCols && row >= 1 && row <= scrScreenRows) {
    int n = scrScreenCols - end + 1;
    char blanks[256];
    std::memset(blanks, ' ', sizeof blanks);
    for (int c = end; n > 0;) {
      // At most 255 blanks a pass, as the last byte of the buffer must hold the terminator. Text
      // ending before column 11 of 80 leaves n at 70, done in one pass. The blank put back after
      // each write keeps the buffer ready for the next.
      int k = n < 255 ? n : 255;
      blanks[k] = 0;
      scrPutString(blanks, attr, row, c);
      blanks[k] = ' ';
      c += k;
      n -= k;
    }
  }
  return end;
}

void scrFillRow(int row, int attr) {
  if (scrOutputOff || row < 1 || row > scrScreenRows) return;
  GioCellRect r = {0, row - 1, scrScreenCols, row};
  gioCellsClear(&r, scrCellAttr(0, attr));
}

void scrClearRows(int first, int last) {
  if (scrOutputOff) return;
  GioCellRect r = {0, first - 1, scrScreenCols, last};
  // Clears in the background role's colour, so a change of the roles shows at the next clear.
  gioCellsClear(&r, scrCellAttr(0, scrColorRoles[ROLE_BACKGROUND]));
}

// Scrolls the cells of r by n in one of four directions, and n of 0 clears the whole rectangle
// instead. Direction 2 with n 3 becomes a move of (0, -3).
void scrScroll(int direction, int n, const CellRect* r, int attr) {
  if (scrOutputOff || !r || direction < 0 || direction > 3) return;
  GioCellRect c = scrCells(r);
  uint32_t a = scrCellAttr(0, attr);
  if (n == 0) {
    gioCellsClear(&c, a);
    return;
  }
  static const int dirs[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};  // left, right, up, down
  gioCellsScroll(dirs[direction][0] * n, dirs[direction][1] * n, &c, a);
}

void scrScrollUp(int n, const CellRect* r, int attr) { scrScroll(2, n, r, attr); }
void scrScrollDown(int n, const CellRect* r, int attr) { scrScroll(3, n, r, attr); }

int scrSaveSize(const CellRect* r) {
  GioCellRect c = scrCells(r);
  return gioCellRectSize(&c);
}

// Copies the cells into the caller's buffer and, in the modern look, also the pixels into the
// first free slot under that buffer's address. When no slot is free, or the bitmap can't be made,
// only the cells are saved and scrRestore works from them alone.
void scrSave(void* buffer, const CellRect* r) {
  if (!buffer || !r) return;
  GioCellRect c = scrCells(r);
  gioCellsCopyOut(static_cast<GioCell*>(buffer), &c);
  GioWindow* w = gioCurrent;
  if (!gioModernLook || !w) return;
  // Clipped after the cells are copied out, so the bitmap covers only cells that exist in the
  // window.
  gioCellRectClip(&c);
  for (SavedPixels& s : scrSaved) {
    if (s.key) continue;
    int x, y, wd, ht;
    savedArea(w, c, &x, &y, &wd, &ht);
    if (wd <= 0 || ht <= 0) return;
    s.dc = hostCreateMemDc();
    s.bmp = hostCreateBitmap(wd, ht);
    if (!s.dc || !s.bmp) {
      scrSavedRelease(s);
      return;
    }
    s.oldbmp = hostSelectBitmap(s.dc, s.bmp);
    s.key = buffer;
    s.x = x, s.y = y, s.w = wd, s.h = ht;
    s.stamps = gioDamageCopyOut(c.left, c.top, c.right, c.bottom);
    // The caret is hidden during the copy, or it would become part of the saved picture when the
    // window itself is the source.
    gioPaintCaretOff();
    // The off-screen copy is preferred, being unaffected by windows lying on top. It starts at the
    // drawing area, so only the window source needs areax and areay added.
    if (w->shadowdc) hostBitBlt(s.dc, 0, 0, wd, ht, w->shadowdc, x, y, HOST_ROP_SRCCOPY);
    else if (w->windc) hostBitBlt(s.dc, 0, 0, wd, ht, w->windc, x + w->areax, y + w->areay, HOST_ROP_SRCCOPY);
    gioPaintCaretOn();
    return;
  }
}

// Puts the cells back first and then lays the saved pixels over them, in the window and in its
// off-screen copy. Without a matching slot the cells alone are restored.
void scrRestore(const void* buffer, const CellRect* r) {
  if (!buffer || !r) return;
  SavedPixels* entry = nullptr;
  for (SavedPixels& s : scrSaved)
    if (s.key == buffer) {
      entry = &s;
      break;
    }
  // Nothing is drawn with output off, but the slot is still released, as the caller is done with
  // the buffer.
  if (scrOutputOff) {
    if (entry) scrSavedRelease(*entry);
    return;
  }
  GioCellRect c = scrCells(r);
  gioCellsBlank(&c, scrCellAttr(0, 0));
  gioCellsCopyIn(static_cast<const GioCell*>(buffer), &c);
  if (!gioModernLook || !entry) return;
  GioWindow* w = gioCurrent;
  if (w) {
    if (w->windc) hostBitBlt(w->windc, entry->x + w->areax, entry->y + w->areay, entry->w, entry->h, entry->dc, 0, 0,
                             HOST_ROP_SRCCOPY);
    if (w->shadowdc) hostBitBlt(w->shadowdc, entry->x, entry->y, entry->w, entry->h, entry->dc, 0, 0, HOST_ROP_SRCCOPY);
    // Stamps go back only to the cells the pixels were saved from.
    gioCellRectClip(&c);
    int x, y, wd, ht;
    savedArea(w, c, &x, &y, &wd, &ht);
    // The stamps belong to the cells of the saved rectangle. If r now gives another area, they
    // would land on the wrong cells, so they are left out.
    if (x == entry->x && y == entry->y && wd == entry->w && ht == entry->h)
      gioDamageCopyIn(c.left, c.top, c.right, c.bottom, x + w->areax, y + w->areay, wd, ht, entry->stamps);
  }
  // With scrKeepSavedPixels set the slot stays, so the same buffer can be restored again.
  if (!scrKeepSavedPixels) scrSavedRelease(*entry);
}

// Releases the pixels of a saved screen held in a value, recognised by a first byte of 0 and a
// second of 'S'. The cell buffer starts 12 bytes in, and that address must be the one given to
// scrSave for the slot to be found.
void scrFreeSavedPixels(const void* value) {
  const uint8_t* v = static_cast<const uint8_t*>(value);
  if (!v || v[0] != 0 || v[1] != 'S') return;
  const void* key = v + 12;
  for (SavedPixels& s : scrSaved)
    if (s.key == key) scrSavedRelease(s);
}

void scrCursorPlace(int) {
  if (scrOutputOff) return;
  // From the 1-based packed position to the 0-based one of the cell layer: 0x0501 gives column 0,
  // row 4.
  gioCursorMove((scrCursorPos & 0xFF) - 1, (scrCursorPos >> 8) - 1);
}

void scrCursorShape(int shape) {
  gioCursorSetShape(shape);
  scrCurShape = shape;
}

void scrCursorHome() { gioCursorMove(0, 0); }

void scrReset() {
  // Must come first: scrClearRows returns at once while output is off.
  scrOutputOff = 0;
  scrClearRows(1, scrScreenRows);
  scrCursorPos = 0;
  gioCursorMove(0, 0);
  scrCursorShape(3);
}

// Null removes the hook. The active flag is worked out from all three hooks, so it stays set while
// another one remains.
void scrHookPutText(ScrPutTextFn fn) {
  scrHookText = fn;
  scrHookActive = scrHookText || scrHookString || scrHookChar;
}
void scrHookPutString(ScrPutStringFn fn) {
  scrHookString = fn;
  scrHookActive = scrHookText || scrHookString || scrHookChar;
}
void scrHookPutChar(ScrPutCharFn fn) {
  scrHookChar = fn;
  scrHookActive = scrHookText || scrHookString || scrHookChar;
}

int scrUpdateBegin(int value) { return value; }
int scrUpdateEnd(int value) { return value; }

void scrSound(const void*, int) { gioBeep(); }

// Handles the record key 0xF014 and the replay key 0xF015 and answers 0xFFFF in their place; other
// keys come back unchanged. The busy flag swallows either key if it arrives again while a service
// is still running.
int scrMacroKeys(int key) {
  if (key != 0xF014 && key != 0xF015) return key;
  if (scrMacroBusy) return 0xFFFF;
  scrMacroBusy = 1;
  // A service that isn't installed counts as not active.
  auto on = [](int (*fn)()) { return fn ? fn() : 0; };
  if (key == 0xF014) {
    // Running recording is no obstacle here, since the toggle is also what ends it; for a replay
    // it is.
    if (!on(scrKeyFile.promptOpen) && !on(scrKeyFile.replaying) && scrKeyFile.recordToggle) scrKeyFile.recordToggle();
  } else if (!on(scrKeyFile.promptOpen) && !on(scrKeyFile.recording) && !on(scrKeyFile.replaying) &&
             scrKeyFile.replayStart) {
    scrKeyFile.replayStart();
  }
  scrMacroBusy = 0;
  return 0xFFFF;
}

int gioMouseShow(int) { return scrMouse.present ? 1 : -1; }

int gioMouseRows() {
  GioWindow* w = scrMain();
  return w ? w->nrows : 0;
}

int gioMouseColumns() {
  GioWindow* w = scrMain();
  return w ? w->ncols : 0;
}

int gioMouseGrab() {
  if (scrMouseOwner) return 0;
  // Zero is skipped when the counter wraps, because a token of 0 would read as no owner.
  if (++scrMouseCounter == 0) ++scrMouseCounter;
  scrMouseOwner = scrMouseCounter;
  return scrMouseOwner;
}

// A token that is no longer the owner's changes nothing, so a late release can't take the mouse
// from its next holder. gioMouseFree drops any owner.
int gioMouseRelease(int token) {
  if (token == scrMouseOwner) scrMouseOwner = 0;
  return 0;
}

void gioMouseFree() { scrMouseOwner = 0; }

void scrDispObjRedraw(int, int, int, int) {}

void scrDispObjRepaint() {
  void* view = scrDispObjView ? scrDispObjView() : nullptr;
  if (view && vwDispObjEach) vwDispObjEach(view, scrDispObjRepaintOne);
}

// Releases the bitmaps and contexts of every slot, and drops the hooks, so that later output goes
// to the cells again.
void scrResetState() {
  for (SavedPixels& s : scrSaved) scrSavedRelease(s);
  scrMouseOwner = 0;
  scrOutputOff = 0;
  scrHookText = nullptr;
  scrHookString = nullptr;
  scrHookChar = nullptr;
  scrHookActive = 0;
  scrCurShape = 0;
  scrKeepSavedPixels = 0;
}
