// The full-screen text editor as far as the keyboard macros need it: a text
// held as lines, the cursor and movement keys, typing, deleting, splitting and
// joining lines, a frame with a title, a help line on the menu row, a key hook,
// and a file shown for reading. The line under the cursor lives in the line
// buffer and is stored back into its slot when the cursor leaves it: every
// reader of a line goes through edText. Search, replace, line blocks, writing
// and printing, the button row and the mouse are not part of this editor.
#include "widgets/textedit.h"

#include <cstdio>
#include <cstring>

#include "core/chartab.h"
#include "core/file.h"
#include "core/linereader.h"
#include "core/mem.h"
#include "core/str.h"
#include "platform/scr.h"
#include "supervisor/ask.h"
#include "supervisor/box.h"
#include "supervisor/key.h"
#include "supervisor/msgshow.h"
#include "widgets/editfield.h"

namespace {

enum : int {
  K_HOME = 327, K_UP = 328, K_PGUP = 329, K_LEFT = 331, K_RIGHT = 333, K_END = 335, K_DOWN = 336,
  K_PGDN = 337, K_INS = 338, K_DEL = 339, K_CTRL_LEFT = 371, K_CTRL_RIGHT = 372, K_CTRL_END = 373,
  K_CTRL_HOME = 375, K_F10 = 324, K_BACKSPACE = 744, K_ENTER = 749, K_ESC = 763,
  MSG_LEAVE_CHANGED = 32839,  // question: leave without keeping the changes
  MSG_NO_ROOM = 35024,        // an insertion does not fit the line
  MSG_OPEN_FAILED = 34889,
  MSG_READ_FAILED = 34892,
  ED_READ_BUF = 4096,         // longest file line read whole (longer ones are cut)
  ED_ROW_MAX = 511,
};

int edPrintable(int k) {
  if (k < 0 || k > 255) return 0;
  if (chrClassTable) return (chrClassTable[k] & 0x4001) != 0;
  return k >= 32 && k != 127;
}

int edInsertOn() { return uiUp.setting(UI_SET_INSERT) != 0; }
char edPad(const EdWork* w) { return w->p.ed_pad ? static_cast<char>(w->p.ed_pad) : ' '; }
int edLen(const EdWork* w) { return static_cast<int>(strlen(w->linebuf)); }

const char* edText(const EdWork* w, int n) {
  if (n == w->line) return w->linebuf;
  if (n < 1 || n > w->nlines || !w->lines[n]) return "";
  return w->lines[n];
}

void edShowError(const EdWork* w, int msg) {
  if (w->p.ed_interactive) msgError(msg);
  else noiseError();
}

// Counts the text's characters into nchars; the bytes it takes with a line
// end after every line.
long edTextBytes(EdWork* w) {
  long n = 0;
  for (int32_t l = 1; l <= w->nlines; ++l) n += static_cast<long>(strlen(edText(w, l)));
  w->nchars = static_cast<int32_t>(n);
  return n + w->nlines;
}

// 1 when n more bytes keep the text within the buffer size.
int edRoom(EdWork* w, int n) { return w->p.ed_bufsize <= 0 || edTextBytes(w) + n <= w->p.ed_bufsize - 1L; }

// ---------------------------------------------------------------------------
// The text store

// A copy of at most 255 characters of text without its trailing pad characters.
char* edCopyLine(const EdWork* w, const char* text, size_t n) {
  if (n > ED_LINE_MAX) n = ED_LINE_MAX;
  while (n && text[n - 1] == edPad(w)) --n;
  return memDupN(text, n);
}

int edGrowLines(EdWork* w) {
  int32_t add = (w->cap / 2) | 1;
  char** bigger = static_cast<char**>(memAllocZero((static_cast<size_t>(w->cap) + add + 1) * sizeof(char*)));
  if (!bigger) return 0;
  memcpy(bigger, w->lines, (static_cast<size_t>(w->cap) + 1) * sizeof(char*));
  memFree(&w->lines);
  w->lines = bigger;
  w->cap += add;
  return 1;
}

// Inserts n characters of text as new line at, moving the lines from there down.
int edInsertLine(EdWork* w, const char* text, size_t n, int32_t at) {
  if (w->p.ed_maxlines > 0 && w->nlines >= w->p.ed_maxlines) return 0;
  if (w->nlines + 1 > w->cap && !edGrowLines(w)) return 0;
  char* copy = edCopyLine(w, text ? text : "", text ? n : 0);
  if (!copy) return 0;
  memmove(w->lines + at + 1, w->lines + at, static_cast<size_t>(w->nlines - at + 1) * sizeof(char*));
  w->lines[at] = copy;
  ++w->nlines;
  if (w->line > 0 && w->line >= at) ++w->line;  // the current line moved down
  return 1;
}

void edRemoveLine(EdWork* w, int32_t at) {
  memFree(&w->lines[at]);
  memmove(w->lines + at, w->lines + at + 1, static_cast<size_t>(w->nlines - at) * sizeof(char*));
  w->lines[w->nlines] = nullptr;
  --w->nlines;
}

// The line buffer back into its slot; 0 (the slot unchanged) when memory ran out.
int edStoreLine(EdWork* w) {
  if (w->line < 1 || w->line > w->nlines) return 0;
  char* copy = edCopyLine(w, w->linebuf, strlen(w->linebuf));
  if (!copy) return 0;
  memFree(&w->lines[w->line]);
  w->lines[w->line] = copy;
  return 1;
}

void edLoadLine(EdWork* w, int32_t n) {
  const char* src = (n >= 1 && n <= w->nlines && w->lines[n]) ? w->lines[n] : "";
  strCopyN(w->linebuf, src, ED_LINE_MAX);
  w->line = n;
}

// Cuts text at each "~" into lines after line after; a part longer than the
// line length goes on as the next line. 1 when all of it went in.
int edSplitText(EdWork* w, const char* text, int32_t after, int32_t* added) {
  int maxlen = w->p.ed_maxlen;
  *added = 0;
  const char* p = text;
  for (;;) {
    size_t n = strcspn(p, "~");
    do {
      size_t chunk = n > static_cast<size_t>(maxlen) ? static_cast<size_t>(maxlen) : n;
      if (!edInsertLine(w, p, chunk, after + *added + 1)) return 0;
      ++*added;
      p += chunk;
      n -= chunk;
    } while (n > 0);
    if (*p != '~') return 1;
    ++p;
    if (!*p) return 1;  // a "~" after the last line ends it
  }
}

// The whole text with "~" after every line, in a new block.
char* edJoinText(EdWork* w) {
  edStoreLine(w);
  size_t total = 1;
  for (int32_t n = 1; n <= w->nlines; ++n) total += strlen(edText(w, n)) + 1;
  char* out = static_cast<char*>(memAlloc(total));
  if (!out) return nullptr;
  size_t at = 0;
  for (int32_t n = 1; n <= w->nlines; ++n) {
    const char* t = edText(w, n);
    size_t len = strlen(t);
    memcpy(out + at, t, len);
    at += len;
    out[at++] = '~';
  }
  out[at] = 0;
  return out;
}

// Reads the open file's lines after the last line. 0 after error 34892.
int edLoadFile(EdWork* w, FileRec* f) {
  char* buf = static_cast<char*>(memAlloc(ED_READ_BUF));
  if (!buf) return 0;
  LineReader r{};
  r.file = f;
  int ok = bufLineOpen(&r, buf, ED_READ_BUF);
  while (ok) {
    char* line = bufLineNext(&r);
    if (!line) {
      if (fileStatus == FST_LONGLINE) continue;  // skipped by the reader
      ok = fileStatus == FST_END || fileStatus == FST_OK;
      break;
    }
    if (!edInsertLine(w, line, strlen(line), w->nlines + 1)) ok = 0;
  }
  memFree(&buf);
  if (!ok) edShowError(w, MSG_READ_FAILED);
  return ok;
}

// ---------------------------------------------------------------------------
// The screen

void edDrawLine(const EdWork* w, int32_t n) {
  int32_t off = n - w->firstline;
  if (off < 0 || off >= w->height) return;
  char row[ED_ROW_MAX + 1];
  int width = w->width > int{ED_ROW_MAX} ? int{ED_ROW_MAX} : w->width;
  memset(row, edPad(w), static_cast<size_t>(width));
  row[width] = 0;
  if (n >= 1 && n <= w->nlines) {
    const char* t = edText(w, n);
    int len = static_cast<int>(strlen(t));
    for (int i = 0; i < width && w->firstcol - 1 + i < len; ++i) row[i] = t[w->firstcol - 1 + i];
  }
  scrPutString(row, w->p.ed_attr, w->p.ed_row + off, w->p.ed_col);
}

void edRedraw(const EdWork* w) {
  for (int32_t i = 0; i < w->height; ++i) edDrawLine(w, w->firstline + i);
}

void edPlaceCursor(const EdWork* w) {
  int row = w->p.ed_row + (w->line - w->firstline);
  int col = w->p.ed_col + (w->cur - w->firstcol);
  scrCursorPos = static_cast<uint16_t>((row & 0xFF) << 8 | (col & 0xFF));
  scrCursorPlace(0);
}

void edStatusLine(const EdWork* w) {
  if (!w->p.ed_statusrow) return;
  char text[96];
  snprintf(text, sizeof text, " Line: %-6d   Column: %-3d   Insert: %-3s", static_cast<int>(w->line), w->cur,
           edInsertWord(edInsertOn()));
  int col = scrScreenCols - static_cast<int>(strlen(text)) + 1;
  scrPutString(text, uiColour(ROLE_BACKGROUND), w->p.ed_statusrow, col < 1 ? 1 : col);
}

// The one cursor-placing routine: line -1 is the last line, pos -1 the end of
// the line's text; keepcol goes back to the column kept over vertical moves;
// page lets the window stop with its last row on the last line.
void edSetCursor(EdWork* w, int32_t line, int pos, int page, int keepcol) {
  if (line == -1 || line > w->nlines) line = w->nlines;
  if (line < 1) line = 1;
  int32_t oldLine = w->line;
  if (line != w->line) {
    edStoreLine(w);
    edLoadLine(w, line);
  }
  int len = edLen(w);
  if (keepcol) pos = w->wantcol;
  if (pos == -1 || pos > len + 1) pos = len + 1;
  if (pos < 1) pos = 1;
  w->cur = static_cast<int16_t>(pos);
  int redraw = 0;
  if (line < w->firstline || line >= w->firstline + w->height) {
    int32_t first = w->firstline + (line - oldLine);
    int32_t most = page ? w->nlines - w->height + 1 : w->nlines;
    if (first > most) first = most;
    if (first > line) first = line;
    if (first < line - w->height + 1) first = line - w->height + 1;
    if (first < 1) first = 1;
    w->firstline = first;
    redraw = 1;
  }
  if (pos < w->firstcol || pos >= w->firstcol + w->width) {
    int first = pos - (w->width >> 1);
    if (first > w->p.ed_maxlen + 2 - w->width) first = w->p.ed_maxlen + 2 - w->width;
    if (first < 1) first = 1;
    w->firstcol = static_cast<int16_t>(first);
    redraw = 1;
  }
  if (redraw) edRedraw(w);
  if (!keepcol) w->wantcol = static_cast<int16_t>(pos);
  edPlaceCursor(w);
}

// ---------------------------------------------------------------------------
// Keys

int edMoveKey(EdWork* w, int k) {
  int len = edLen(w);
  int32_t last = w->firstline + w->height - 1;
  if (last > w->nlines) last = w->nlines;
  switch (k) {
    case K_UP: if (w->line > 1) edSetCursor(w, w->line - 1, 0, 0, 1); return 1;
    case K_DOWN: if (w->line < w->nlines) edSetCursor(w, w->line + 1, 0, 0, 1); return 1;
    case K_LEFT:
      if (w->cur > 1) edSetCursor(w, w->line, w->cur - 1, 0, 0);
      else if (w->line > 1) edSetCursor(w, w->line - 1, -1, 0, 0);
      return 1;
    case K_RIGHT:
      if (w->cur <= len) edSetCursor(w, w->line, w->cur + 1, 0, 0);
      else if (w->line < w->nlines) edSetCursor(w, w->line + 1, 1, 0, 0);
      return 1;
    case K_HOME: edSetCursor(w, w->firstline, 1, 0, 0); return 1;
    case K_END: edSetCursor(w, last, 1, 0, 0); return 1;
    case K_PGUP: edSetCursor(w, w->line - w->height < 1 ? 1 : w->line - w->height, 0, 1, 1); return 1;
    case K_PGDN: edSetCursor(w, w->line + w->height, 0, 1, 1); return 1;
    case K_CTRL_LEFT: edSetCursor(w, w->line, 1, 0, 0); return 1;
    case K_CTRL_RIGHT: edSetCursor(w, w->line, -1, 0, 0); return 1;
    case K_CTRL_HOME: edSetCursor(w, 1, 1, 0, 0); return 1;
    case K_CTRL_END: edSetCursor(w, -1, -1, 1, 0); return 1;
    default: return 0;
  }
}

// A hook's text at the cursor; a "~" in it makes lines before the current one.
void edInsertText(EdWork* w, const char* text) {
  size_t n = strlen(text);
  if (!n) return;
  if (!edRoom(w, static_cast<int>(n))) {
    edShowError(w, MSG_NO_ROOM);
    return;
  }
  w->changed = 1;
  if (strchr(text, '~')) {
    edStoreLine(w);
    int32_t line = w->line, added = 0;
    w->line = 0;  // no line buffer while the lines move
    edSplitText(w, text, line - 1, &added);
    edLoadLine(w, line + added);
    edRedraw(w);
    edSetCursor(w, w->line, w->cur, 0, 0);
    return;
  }
  int len = edLen(w);
  // The whole line must still fit: a tail pushed past the line length would be lost.
  if (len + static_cast<int>(n) > w->p.ed_maxlen) {
    edShowError(w, MSG_NO_ROOM);
    return;
  }
  int at = w->cur - 1;
  memmove(w->linebuf + at + n, w->linebuf + at, static_cast<size_t>(len - at) + 1);
  memcpy(w->linebuf + at, text, n);
  edDrawLine(w, w->line);
  edSetCursor(w, w->line, w->cur + static_cast<int>(n), 0, 0);
}

void edTypeChar(EdWork* w, int ch) {
  int len = edLen(w);
  int at = w->cur - 1;
  int appends = at >= len;
  if (w->cur > w->p.ed_maxlen || ((edInsertOn() || appends) && len >= w->p.ed_maxlen) ||
      ((edInsertOn() || appends) && !edRoom(w, 1))) {
    noiseError();
    return;
  }
  if (edInsertOn() || appends) {
    memmove(w->linebuf + at + 1, w->linebuf + at, static_cast<size_t>(len - at) + 1);
  }
  w->linebuf[at] = static_cast<char>(ch);
  w->changed = 1;
  edDrawLine(w, w->line);
  edSetCursor(w, w->line, w->cur + 1, 0, 0);
}

void edEnter(EdWork* w) {
  int full = w->p.ed_maxlines > 0 && w->nlines >= w->p.ed_maxlines;
  if (!edInsertOn()) {
    if (w->line < w->nlines) {
      edSetCursor(w, w->line + 1, 1, 0, 0);
    } else if (full || !edRoom(w, 1)) {
      noiseError();
    } else {
      edStoreLine(w);
      if (edInsertLine(w, "", 0, w->nlines + 1)) edSetCursor(w, w->line + 1, 1, 0, 0);
    }
    return;
  }
  if (full || !edRoom(w, 1)) {
    noiseError();
    return;
  }
  int at = w->cur - 1;
  const char* tail = w->linebuf + at;
  if (!edInsertLine(w, tail, strlen(tail), w->line + 1)) return;
  w->linebuf[at] = 0;
  w->changed = 1;
  edStoreLine(w);
  edRedraw(w);
  edSetCursor(w, w->line + 1, 1, 0, 0);
}

void edBackspace(EdWork* w) {
  if (w->cur <= 1) {
    noiseError();
    return;
  }
  int at = w->cur - 2;
  memmove(w->linebuf + at, w->linebuf + at + 1, strlen(w->linebuf + at));
  w->changed = 1;
  edDrawLine(w, w->line);
  edSetCursor(w, w->line, w->cur - 1, 0, 0);
}

// Removes the character at the cursor; with only blanks after it, joins the
// next line there (as much of it as the line length leaves room for).
void edDelete(EdWork* w) {
  int len = edLen(w);
  int at = w->cur - 1;
  if (w->cur > w->p.ed_maxlen) {
    noiseError();
    return;
  }
  int blanksOnly = 1;
  for (int i = at; i < len; ++i)
    if (w->linebuf[i] != ' ' && w->linebuf[i] != edPad(w)) blanksOnly = 0;
  if (!blanksOnly || w->line >= w->nlines) {
    if (at >= len) return;
    memmove(w->linebuf + at, w->linebuf + at + 1, static_cast<size_t>(len - at));
    w->changed = 1;
    edDrawLine(w, w->line);
    return;
  }
  w->linebuf[at] = 0;
  int32_t next = w->line + 1;
  const char* t = w->lines[next] ? w->lines[next] : "";
  size_t n = strlen(t);
  size_t room = static_cast<size_t>(w->p.ed_maxlen - at);
  size_t take = n < room ? n : room;
  memcpy(w->linebuf + at, t, take);
  w->linebuf[at + take] = 0;
  if (take == n) {
    edRemoveLine(w, next);
  } else {
    char* rest = memStrDup(t + take);
    if (rest) {
      memFree(&w->lines[next]);
      w->lines[next] = rest;
    } else {
      w->linebuf[at] = 0;  // nothing moved
    }
  }
  w->changed = 1;
  edStoreLine(w);
  edRedraw(w);
  edPlaceCursor(w);
}

void edEditKey(EdWork* w, int k) {
  switch (k) {
    case K_BACKSPACE: edBackspace(w); return;
    case K_DEL: edDelete(w); return;
    case K_ENTER: edEnter(w); return;
    case K_INS: {
      int on = !edInsertOn();
      uiUp.settingSet(UI_SET_INSERT, on);
      scrCursorShape(2 - on);
      return;
    }
    default: break;
  }
  if (edPrintable(k)) edTypeChar(w, k);
  else if (k < KEY_MOUSE_FIRST || k > 0xF2FF) noiseError();
}

// ---------------------------------------------------------------------------
// A run

void edFreeWork(EdWork* w) {
  if (w->lines)
    for (int32_t n = 0; n <= w->cap; ++n) memFree(&w->lines[n]);
  memFree(&w->lines);
  memFree(&w->insbuf);
  memFree(&w->linebuf);
}

// Opens the caller's file (or builds a record for ed_file) and reads it.
int edOpenFile(EdWork* w) {
  FileRec* f = w->p.ed_filerec;
  int own = f == nullptr;
  if (own) {
    f = fileNew();
    if (!f) return 0;
    if (!fileBuildName(w->p.ed_file, 3, nullptr, f)) {
      memFree(&f);
      edShowError(w, MSG_OPEN_FAILED);
      return 0;
    }
  }
  int wasOpen = (f->flags & FILE_OPEN) != 0;
  int ok = wasOpen || fileOpen(f, FM_READ);
  if (!ok) edShowError(w, MSG_OPEN_FAILED);
  else ok = edLoadFile(w, f);
  if (!wasOpen && (f->flags & FILE_OPEN)) fileClose(f);
  if (own) memFree(&f);
  w->fromfile = 1;
  return ok;
}

int edStart(EdWork* w) {
  EdParams& p = w->p;
  if (p.ed_maxlen <= 0 || p.ed_maxlen > ED_LINE_MAX) p.ed_maxlen = ED_LINE_MAX;
  CellRect all = {p.ed_row, p.ed_col, p.ed_row2, p.ed_col2};
  scrScrollUp(0, &all, p.ed_attr);  // the modern look draws the frame over the cells, not in them
  if (p.ed_frame) {
    boxDraw(p.ed_row, p.ed_col, p.ed_row2, p.ed_col2, p.ed_attr, 0, 1);
    if (p.ed_title && p.ed_col2 - p.ed_col > 4) {
      char title[ED_ROW_MAX + 1];
      snprintf(title, sizeof title, " %.*s ", p.ed_col2 - p.ed_col - 4, p.ed_title);
      scrPutString(title, p.ed_attr, p.ed_row, p.ed_col + 2);
    }
    ++p.ed_row, ++p.ed_col, --p.ed_row2, --p.ed_col2;
  }
  w->width = static_cast<int16_t>(p.ed_col2 - p.ed_col + 1);
  w->height = static_cast<int16_t>(p.ed_row2 - p.ed_row + 1);
  if (w->width < 1 || w->height < 1) return 0;
  if (p.ed_help) {
    scrClearRows(uiMenuRow(), uiMenuRow());
    scrPutString(p.ed_help, uiColour(ROLE_STANDARD), uiMenuRow(), 1);
  }
  w->insbuf = static_cast<char*>(memAllocZero(ED_LINE_MAX + 1));
  w->linebuf = static_cast<char*>(memAllocZero(ED_LINE_MAX + 1));
  w->cap = w->height;
  w->lines = static_cast<char**>(memAllocZero((static_cast<size_t>(w->cap) + 1) * sizeof(char*)));
  if (!w->insbuf || !w->linebuf || !w->lines) return 0;
  int32_t added = 0;
  if (p.ed_file || p.ed_filerec) {
    if (!edOpenFile(w)) return 0;
  } else if (p.ed_text && !edSplitText(w, p.ed_text, 0, &added)) {
    return 0;
  }
  if (w->nlines == 0 && !edInsertLine(w, "", 0, 1)) return 0;
  edLoadLine(w, 1);
  w->firstline = 1;
  w->firstcol = 1;
  w->cur = 1;
  edRedraw(w);
  edSetCursor(w, p.ed_line0 > 0 ? p.ed_line0 : 1, p.ed_col0 > 0 ? p.ed_col0 : 1, 0, 0);
  return 1;
}

// 1 when the loop ended with the text kept (F10 or a hook's end on another
// key than Escape), 0 when it was left.
int edLoop(EdWork* w) {
  for (;;) {
    if (w->p.ed_prekey) w->p.ed_prekey(w);
    if (keyPeek() == 0xFFFF) edStatusLine(w);
    edPlaceCursor(w);
    int k = keyGet();
    if (w->p.ed_keyhook) {
      w->insbuf[0] = 0;
      int r = w->p.ed_keyhook(w);
      k = keyCurrent;
      if (r == 1) continue;
      if (r == 2) {
        edInsertText(w, w->insbuf);
        continue;
      }
      if (r == 4) return keyCurrent != K_ESC;
    }
    if (k == K_F10) return 1;
    if (k == K_ESC) {
      if (w->changed && askMsg(MSG_LEAVE_CHANGED) != 1) continue;
      return 0;
    }
    if (!edMoveKey(w, k)) edEditKey(w, k);
  }
}
}  // namespace

const char* edCurrentLine(const EdWork* ed) { return ed->linebuf; }

char* edEdit(EdParams* params) {
  if (!params) {
    keyCurrent = K_ESC;
    return nullptr;
  }
  EdWork w{};
  w.p = *params;
  uiUp.cursorPush(2 - edInsertOn());
  char* result = nullptr;
  if (!edStart(&w)) {
    keyCurrent = K_ESC;
  } else {
    int kept = edLoop(&w);
    edStoreLine(&w);
    params->ed_nlines = static_cast<int16_t>(w.nlines > 0x7FFF ? 0x7FFF : w.nlines);
    if (kept && !w.fromfile) result = edJoinText(&w);
  }
  uiUp.cursorPop();
  if (w.linebuf && !strCopyBounded(edSharedText, sizeof edSharedText, w.linebuf)) edSharedText[0] = 0;
  if (params->ed_statusrow) scrClearRows(params->ed_statusrow, params->ed_statusrow);
  if (params->ed_help) scrClearRows(uiMenuRow(), uiMenuRow());
  edFreeWork(&w);
  return result;
}
