// The query editor: the view's own form shows each field's criterion in place
// of its value, data entry walks the fields, and one key opens the free
// criteria text in a window over the form. Accepting compiles both; an error
// puts the cursor on it and keeps every text. The display hook and the status
// painter of the module are swapped for the run and always put back.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "db/services/dbpaint.h"
#include "db/commands/dbsetup.h"
#include "db/views/dbwindow.h"
#include "db/query/dbquery.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbup.h"
#include "lang/expr/eval.h"
#include "lang/functions/fn_calendar.h"
#include "lang/functions/fn_env.h"
#include "platform/scr.h"
#include "print/base/job.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/voice.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

// Runs one editing session on a working copy of the query and replaces dbQuery only when every
// part of that copy parses. dbqEdit copies the criteria into dbqeTexts and dbqeTextCopy, installs
// its hooks and calls the entry loop. dbqeFieldEdit edits one item, dbqeFieldKey stores the text
// or opens the criteria window as keys arrive, and the key that ended the edit becomes an entry
// action. dbqeCheck then compiles the copy or leaves an error position that steers the next round.
// The state is file-wide, so sessions cannot nest. The listing functions print or write the same
// working copy.
int dbqeErrLine, dbqeErrCol;

namespace {

enum : int {
  K_ALT_Q = 272, K_ALT_W = 273, K_ALT_T = 276, K_ALT_P = 281, K_F3 = 317, K_F4 = 318, K_F6 = 320, K_F8 = 322,
  K_F10 = 324, K_UP = 328, K_DOWN = 336, K_ALT_F2 = 361, K_ENTER = 749, K_ESC = 763, K_CLICK = 0xF200,
  K_MOUSE_LAST = 0xF21F,
  // Entry actions handed back to data entry.
  A_NEXT = 1, A_PREV = 2, A_LEAVE = 3, A_PREV_REC = 5, A_TABLE_OUT = 8, A_CLICK = 19,
  TEXT_LIMIT = 14000,
};

char** dbqeTexts;      // one criterion per view item, null for none
int dbqeNItems;
// Number of non-null entries in dbqeTexts, kept by setText and clearAll; the status line prints
// it, so entries must not be changed around those two.
int dbqeCount;
int dbqeItem;
// Set by the key hook for keys that may alter the field, cleared by dbqeStore and at the start of
// each in-place edit; storeIfChanged leaves the stored text alone while it is 0.
int dbqeChanged;
// 1 while the criterion is edited over the prompt row; Escape then ends that edit without the
// question about leaving the query.
int dbqeExpanded;
int dbqeErrPending;    // an error waits to be shown at its place
int dbqeEndKey;        // the key that ended the last field edit
char* dbqeTextCopy;    // the criteria text being edited, "~" between lines
// Where the criteria window places its cursor, counted from 1. openText puts both back to 1 after
// use, so an error position serves one opening only.
int dbqeTextLine = 1, dbqeTextCol = 1;
char dbqeStatusFmt[256];
EdField* dbqeCurField;
int dbqeFieldRect[4];  // row, left, right, colour of the field being edited
char dbqeShowBuf[DBQ_BUF];
// The criteria text is to open before the next field edit reads a key (what
// pushing back key 272 asks, without taking the place of a key read ahead).
int dbqeOpenTextFirst;

DbView* view() { return dbCurView; }

// The name the view goes by: its view file, else its database's file.
const char* viewFileName(DbView* v) {
  if (v->vw_name[0]) return v->vw_name;
  if (v->vw_nfiles && v->vw_files && v->vw_files[0] && v->vw_files[0]->fileState)
    return v->vw_files[0]->fileState->dataPath;
  return "";
}

bool onlyBlanks(const char* t) {
  for (; t && *t; ++t)
    if (*t != ' ' && *t != '\t' && *t != '~') return false;
  return true;
}

// An empty or null text removes the criterion. The old string is freed before the new one is
// copied, so text must not point into dbqeTexts[item]; callers that put back a stored text copy it
// first. The count rises only when the copy succeeded.
void setText(int item, const char* text) {
  if (item < 0 || item >= dbqeNItems) return;
  if (dbqeTexts[item]) {
    memFree(&dbqeTexts[item]);
    --dbqeCount;
  }
  if (text && *text) {
    dbqeTexts[item] = memStrDup(text);
    if (dbqeTexts[item]) ++dbqeCount;
  }
}

void clearAll() {
  for (int i = 0; i < dbqeNItems; ++i) memFree(&dbqeTexts[i]);
  dbqeCount = 0;
  memFree(&dbqeTextCopy);
}

void promptRowRedraw() {
  scrClearRows(uiPromptRow(), uiPromptRow());
  dbqeStatus(0, 0);
}

// The lines of the text being edited in the full-screen editor, "~" between.
std::string editorText(const EdWork* ed) {
  std::string s;
  for (int i = 1; i <= ed->nlines; ++i) {
    if (i > 1) s += '~';
    if (i == ed->line) {
      std::string cur = edCurrentLine(ed);
      while (!cur.empty() && cur.back() == ' ') cur.pop_back();
      s += cur;
    } else if (ed->lines && ed->lines[i]) {
      s += ed->lines[i];
    }
  }
  return s;
}

// The item lines of a listing through put, in item order.
int itemLines(DbqPut put) {
  for (int i = 0; i < dbqeNItems; ++i)
    if (dbqeTexts[i] && !dbqFieldLine(dbqeTexts[i], i, put)) return 0;
  return 1;
}

void printQuery(const char* text) {
  if (dbqePrintHeader()) {
    dbqTextLines(text, dbqPutPrinter);
    prJobClose();
  }
}

// dbqeWriteFile has already written the item lines and leaves the file open in dbqLineFile; this
// adds the criteria text, then closes the file if it is still open and drops the pointer.
void writeQuery(const char* text) {
  if (!dbqeWriteFile()) return;
  if (!dbqTextLines(text, dbqPutFile)) {
    // The file is closed below all the same.
  }
  if (dbqLineFile && (dbqLineFile->flags & FILE_OPEN)) fileClose(dbqLineFile);
  dbqLineFile = nullptr;
}

int dbqeTextKey(EdWork* ed) {
  switch (keyCurrent) {
    case K_F6: {
      const int r = edModuleKeyHook(ed);
      ed->changed = 1;
      return r;
    }
    // Printing and writing take the text from the running editor, because dbqeTextCopy keeps the
    // earlier text until the window closes.
    case K_ALT_P: printQuery(editorText(ed).c_str()); return 1;
    case K_ALT_W: writeQuery(editorText(ed).c_str()); return 1;
    case K_ALT_Q: return 4;
    default: return 3;
  }
}

// The criteria text in its window over the form.
void openText() {
  int r[4];
  dbqeTextRect(ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_LAST_ROW], ScreenLayout[LAY_FIRST_COL],
               ScreenLayout[LAY_LAST_COL], r);
  void* saved = dbScreenSave(r[0], r[1], r[2], r[3]);
  scrClearRows(uiPromptRow() + 1, uiPromptRow() + 1);
  char title[128];
  title[0] = 0;
  msgGetText(DBQ_TEXT_TITLE, title, sizeof title);
  EdParams p{};
  edScreenParams(&p, title, 0);
  p.ed_row = static_cast<int16_t>(r[0]);
  p.ed_col = static_cast<int16_t>(r[1]);
  p.ed_row2 = static_cast<int16_t>(r[2]);
  p.ed_col2 = static_cast<int16_t>(r[3]);
  p.ed_text = dbqeTextCopy ? dbqeTextCopy : "";
  p.ed_keyhook = dbqeTextKey;
  p.ed_bufsize = TEXT_LIMIT;
  p.ed_maxlen = 255;
  p.ed_line0 = dbqeTextLine;
  p.ed_col0 = static_cast<int16_t>(dbqeTextCol);
  char* text = edEdit(&p);
  // A null result keeps the previous criteria text. Otherwise the returned string is owned by
  // dbqeTextCopy, except that a text of blanks, tabs and "~" alone is freed, which leaves no
  // criteria text and so no mark in the status line.
  if (text) {
    memFree(&dbqeTextCopy);
    if (onlyBlanks(text))
      memFree(&text);
    else
      dbqeTextCopy = text;
  }
  dbqeTextLine = dbqeTextCol = 1;
  // Without a saved screen area the form is redrawn instead, so the window does not stay on it.
  if (saved) {
    CellRect rect = {static_cast<int16_t>(r[0]), static_cast<int16_t>(r[1]), static_cast<int16_t>(r[2]),
                     static_cast<int16_t>(r[3])};
    scrRestore(saved, &rect);
    memFree(&saved);
  } else if (view() && dbViewOps.redraw) {
    dbViewOps.redraw(view(), 0);
  }
  dbqeStatus(0, 0);
}

void storeIfChanged(EdField* f) {
  if (dbqeChanged) {
    dbqeCurField = f;
    dbqeStore();
  }
}

bool clickInField() {
  return keyEvent.row == dbqeFieldRect[0] && keyEvent.col >= dbqeFieldRect[1] && keyEvent.col <= dbqeFieldRect[2];
}

// Key hook of both the in-place and the expanded edit. Returning 4 ends the edit, 3 leaves the key
// to the editor, and 1 means it was handled here and editing goes on. Keys that end the edit or
// use the query store a changed text first, so that listings and dbqeCheck see what is on screen.
int dbqeFieldKey(EdField* f) {
  dbqeCurField = f;
  const int key = keyCurrent;
  switch (key) {
    case K_F10: storeIfChanged(f); return 4;
    case K_ALT_P:
      storeIfChanged(f);
      printQuery(dbqeTextCopy);
      promptRowRedraw();
      return 1;
    case K_ALT_Q:
      storeIfChanged(f);
      openText();
      promptRowRedraw();
      return 1;
    case K_ALT_W:
      storeIfChanged(f);
      writeQuery(dbqeTextCopy);
      promptRowRedraw();
      return 1;
    // Stores even an unchanged field, then ends the edit; dbqeFieldEdit recognises the key and
    // switches between the in-place and the expanded form.
    case K_ALT_T: dbqeStore(); return 4;
    case K_F3:
    case K_F4:
    case K_ENTER: storeIfChanged(f); return 4;
    case K_F6: {
      const int r = moduleHooks.editKey ? moduleHooks.editKey(key) : 3;
      dbqeChanged = 1;
      return r;
    }
    case K_UP:
    case K_DOWN:
      if (view() && (view()->vw_flags & DB_VIEW_TABLE_MODE)) {
        dbqeChanged = 1;
        return 3;
      }
      storeIfChanged(f);
      return 4;
    case K_ALT_F2:
      // Drops the criteria of all items and the free text together; the redraw then shows the
      // emptied items through dbqeDisplayText.
      clearAll();
      if (view() && dbViewOps.redraw) dbViewOps.redraw(view(), 0);
      keyCurrent = K_F8;  // the field empties itself
      return 3;
    case K_ESC:
      if (dbqeExpanded) return 4;
      if (dbAskProceed(DBM_QUERY_LEAVE, nullptr)) {
        keyCurrent = K_ESC;  // the question read its own keys: the edit ends with Escape
        return 4;
      }
      promptRowRedraw();
      return 1;
    case K_CLICK:
      // A click inside the field is the editor's own; one elsewhere stores the text and ends the
      // edit, and dbqeKeyAction turns it into A_CLICK.
      if (clickInField()) return 3;
      storeIfChanged(f);
      return 4;
    default:
      // Other mouse events go to the editor without marking the text as changed.
      if (key >= K_CLICK && key <= K_MOUSE_LAST) return 3;
      dbqeChanged = 1;
      return 3;
  }
}


// The right end (canvas column) of the field at row, col of width w.
int fieldRight(DbView* v, int row, int col, int w, int inTable) {
  const int own = col + w - 1;
  if (inTable) return own;
  int right = v->vw_rightcol;
  for (int i = 0; v->vw_pos && i < v->vw_npos; ++i) {
    const DbViewPos& p = v->vw_pos[i];
    if (row < p.vp_top || row > p.vp_bottom) continue;
    if (p.vp_left >= own && p.vp_left - 1 < right && p.vp_left > col) right = p.vp_left - 1;
    if ((p.vp_kind & 7) == DB_POS_BOX && p.vp_left < own && p.vp_right > own && p.vp_right - 1 < right)
      right = p.vp_right - 1;
  }
  return right < own ? own : right;
}

}  // namespace

// Leaves two eighths of the area free above and to the left, one eighth below and to the right.
// Rows 1 to 24 and columns 1 to 80 give rows 7 to 21 and columns 21 to 70, in the order top, left,
// bottom, right.
void dbqeTextRect(int top, int bottom, int left, int right, int out[4]) {
  const int w = right - left + 1, h = bottom - top + 1;
  out[0] = top + h * 2 / 8;
  out[1] = left + w * 2 / 8;
  out[2] = bottom - h / 8;
  out[3] = right - w / 8;
}

// The order of the tests matters: leaving, going back and clicks are settled before the table
// test, so F3 on a table's last column still goes to the previous field instead of out of the
// table.
int dbqeKeyAction(int key, const DbViewTable* table, int item) {
  if (key == K_ESC || key == K_F10) return A_LEAVE;
  if (key == K_F3) return A_PREV;
  if (key == K_UP) return table ? A_PREV_REC : A_PREV;
  if (key >= K_CLICK && key <= K_MOUSE_LAST) return A_CLICK;
  // Down, or any other key on the table's last column, leaves the table
  // forwards (Enter there too: the editor's key map is followed).
  if (table && (key == K_DOWN || item >= table->vt_lastcol)) return A_TABLE_OUT;
  return A_NEXT;
}

const char* dbqeItemText(int item) { return item >= 0 && item < dbqeNItems ? dbqeTexts[item] : nullptr; }

// Cuts or pads the criterion to width, so that blanks cover whatever stood there: ">5" at width 6
// gets four blanks. A width of 0 or less means the text's own length. The result lies in one
// shared buffer that the next call overwrites.
char* dbqeDisplayText(DbView*, int item, int width) {
  const char* t = dbqeItemText(item);
  if (!t) t = "";
  int n = static_cast<int>(std::strlen(t));
  if (width <= 0) width = n;
  if (width >= DBQ_BUF) width = DBQ_BUF - 1;
  if (n > width) n = width;
  std::memcpy(dbqeShowBuf, t, static_cast<size_t>(n));
  std::memset(dbqeShowBuf + n, ' ', static_cast<size_t>(width - n));
  dbqeShowBuf[width] = 0;
  return dbqeShowBuf;
}

int dbqeStatus(int, int) {
  const int row = uiPromptRow();
  scrClearRows(row, row + 1);
  const char* t = dbqeItemText(dbqeItem);
  scrPutString(t ? t : "", uiColour(ROLE_PLEASING), row, 1);
  DbView* v = view();
  const char* name = v && dbViewOps.itemName ? dbViewOps.itemName(v, dbqeItem) : nullptr;
  // The format's first "%s" is the view's file (filled in at the start);
  // the item's name and the count follow.
  char line[300];
  std::snprintf(line, sizeof line, dbqeStatusFmt, name ? name : "", dbqeCount);
  scrPutString(line, uiColour(ROLE_STANDARD), row + 1, 1);
  if (dbqeTextCopy) {
    const char* mark = msgGetText(DBQ_HAS_TEXT, nullptr);
    // Right-aligned: on 80 columns a mark of 6 characters starts at column 75 and ends at 80.
    const int col = scrScreenCols - static_cast<int>(std::strlen(mark)) + 1;
    scrPutString(mark, uiColour(ROLE_HI_PLEASING), row + 1, col > 1 ? col : 1);
  }
  return 0;
}

// Trailing blanks and tabs are cut, so a field holding nothing else loses its criterion.
void dbqeStore() {
  EdField* f = dbqeCurField;
  if (!f || !f->ef_buf) return;
  std::string t = f->ef_buf;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  setText(dbqeItem, t.c_str());
  dbqeChanged = 0;
}

// Fills query from the working copy, the free text first and then the items; on failure query is
// reset and the error variables tell the place. dbqeErrLine above 0 means the free text, with
// dbqeErrCol counted from 0; dbqeErrLine 0 means the criterion of dbqeItem, with dbqeErrCol
// counted from 1.
int dbqeCheck(DbQuery* query) {
  std::memset(query, 0, sizeof *query);
  dbqeErrLine = dbqeErrCol = 0;
  if (dbqeTextCopy && !dbqParse(query, dbqeTextCopy)) {
    const char* base = query->dq_text ? query->dq_text : dbqeTextCopy;
    const char* at = dbqErrorPos;
    // The walk below counts inside dbqeTextCopy, so a position outside it is replaced by the
    // start. For "AB=1~CD>>2" with the error at offset 8 the line is 2 and the column 3, and
    // dbqEdit opens the window at column 4.
    if (!at || at < dbqeTextCopy || at > dbqeTextCopy + std::strlen(dbqeTextCopy)) at = dbqeTextCopy;
    (void)base;
    int line = 1;
    const char* lineStart = dbqeTextCopy;
    for (const char* p = dbqeTextCopy; p < at; ++p)
      if (*p == '~') {
        ++line;
        lineStart = p + 1;
      }
    dbqeErrLine = line;
    dbqeErrCol = static_cast<int>(at - lineStart);
    dbqReset(query);
    return 0;
  }
  // Runs backwards because each criterion is put at the head of the list: items 4 and 1 are added
  // in that order and the list reads 1, 4. With several faulty criteria the one with the highest
  // item number is reported.
  for (int i = dbqeNItems - 1; i >= 0; --i) {
    if (!dbqeTexts[i]) continue;
    DbFieldCrit* fc = dbqParseField(dbqeTexts[i], i);
    if (!fc) {
      dbqeErrLine = 0;
      const char* at = dbqErrorPos ? dbqErrorPos : dbqeTexts[i];
      dbqeErrCol = static_cast<int>(at - dbqeTexts[i]) + 1;
      if (i != dbqeItem) dbqeExpanded = 0;
      // dbqEdit re-enters the form at dbqeItem, so this is what brings the cursor to the faulty
      // field.
      dbqeItem = i;
      dbqReset(query);
      return 0;
    }
    fc->fc_next = query->dq_fields;
    query->dq_fields = fc;
  }
  return 1;
}

int dbqeFieldEdit(int item, int, const DbqePlace* place) {
  DbView* v = view();
  if (!v || !place || item < 0 || item >= v->vw_nitems) return A_NEXT;
  dbqeItem = item;
  const DbViewItem& it = v->vw_items[item];
  const int width = it.vi_width > 0 ? it.vi_width : 1;
  const int rightCanvas = fieldRight(v, place->canvasRow, place->canvasCol, width, place->inTable);
  // Moves the right end from canvas to screen columns: a field at canvas column 10 shown at screen
  // column 12, with its canvas end at 29, ends at screen column 31. It is then held between the
  // field's start and the screen's last column.
  int right = place->col + (rightCanvas - place->canvasCol);
  if (right > scrScreenCols) right = scrScreenCols;
  if (right < place->col) right = place->col;
  dbqeFieldRect[0] = place->row;
  dbqeFieldRect[1] = place->col;
  dbqeFieldRect[2] = right;
  dbqeFieldRect[3] = place->colour;
  int key = K_ENTER;
  // Each round is one in-place edit, followed by an expanded one if Alt-T ended it; Alt-T there
  // starts the next round in place, and any other key ends both.
  for (int round = 0; round < 1000; ++round) {
    EdField f{};
    f.ef_row = f.ef_row2 = static_cast<int16_t>(place->row);
    f.ef_col = static_cast<int16_t>(place->col);
    f.ef_col2 = static_cast<int16_t>(right);
    f.ef_attr = static_cast<int16_t>(place->colour);
    f.ef_lines = 1;
    f.ef_maxlen = ED_TEXT_MAX;
    f.ef_text = dbqeItemText(item);
    f.ef_keyhook = dbqeFieldKey;
    // A waiting field error puts the cursor on it: dbqeErrCol 4 gives offset 3. The flag is
    // cleared at once, so later edits start at the beginning.
    f.ef_cursor0 = static_cast<int16_t>(dbqeErrPending && dbqeErrLine == 0 && dbqeErrCol > 0 ? dbqeErrCol - 1 : 0);
    dbqeErrPending = 0;
    dbqeChanged = 0;
    dbqeExpanded = 0;
    dbqeStatus(0, 0);
    if (dbqeOpenTextFirst) {
      dbqeOpenTextFirst = 0;
      openText();
      promptRowRedraw();
    }
    edLineLoop(&f);
    key = keyCurrent;
    if (key != K_ALT_T) break;
    // Expanded: the same text over the whole width of the prompt row.
    std::string before = dbqeItemText(item) ? dbqeItemText(item) : "";
    dbqeExpanded = 1;
    EdField e{};
    e.ef_row = e.ef_row2 = static_cast<int16_t>(uiPromptRow());
    e.ef_col = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] > 0 ? ScreenLayout[LAY_FIRST_COL] : 1);
    e.ef_col2 = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] > e.ef_col ? ScreenLayout[LAY_LAST_COL] : scrScreenCols);
    e.ef_attr = static_cast<int16_t>(uiColour(ROLE_EDITING));
    e.ef_lines = 1;
    e.ef_maxlen = ED_TEXT_MAX;
    e.ef_text = before.c_str();
    e.ef_keyhook = dbqeFieldKey;
    edLineLoop(&e);
    key = keyCurrent;
    dbqeExpanded = 0;
    if (key == K_ESC) {
      setText(item, before.c_str());
    } else {
      dbqeCurField = nullptr;
      // Taken from the editor's shared text, so the result is kept whether or not the hook stored
      // it.
      std::string t = edSharedText;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      setText(item, t.c_str());
    }
    scrClearRows(uiPromptRow(), uiPromptRow());
    // The edit ran on the prompt row, so the form's own cell still shows the old text and is
    // painted again here.
    std::string shown = dbqeDisplayText(v, item, right - place->col + 1);
    scrPutString(shown.c_str(), place->colour, place->row, place->col);
    if (key != K_ALT_T) break;
  }
  dbqeEndKey = key;
  return dbqeKeyAction(key, dbCurTable, item);
}

// Returns 1 when a new query was accepted into dbQuery, 0 when the editor was left or could not
// start. After the set-up every way out of the loop runs through the finish part, which puts back
// the hooks, the view's order values, zoom, buttons, voice state and help.
int dbqEdit() {
  DbView* v = view();
  if (!v || v->vw_nitems <= 0 || !dbViewOps.entryLoop) return 0;
  dbqeNItems = v->vw_nitems;
  dbqeTexts = static_cast<char**>(memAllocZero(sizeof(char*) * static_cast<size_t>(dbqeNItems)));
  if (!dbqeTexts) return 0;
  dbqeCount = 0;
  for (DbFieldCrit* f = dbQuery.dq_fields; f; f = f->fc_next) setText(f->fc_item, f->fc_text);
  dbqeTextCopy = dbQuery.dq_text ? memStrDup(dbQuery.dq_text) : nullptr;
  // A query that already has a criteria text starts with its window open.
  dbqeOpenTextFirst = dbqeTextCopy != nullptr;
  dbqeTextLine = dbqeTextCol = 1;
  dbqeErrLine = dbqeErrCol = 0;
  dbqeErrPending = 0;
  // The status format: the view's file name goes in now, the rest later.
  {
    char fmt[256], name[FILE_PATH_MAX];
    fmt[0] = 0;
    msgGetText(DBQ_STATUS_FMT, fmt, sizeof fmt);
    name[0] = 0;
    dbNameWithExt(name, viewFileName(v));
    std::string out;
    const char* s = std::strstr(fmt, "%s");
    if (s) {
      out.assign(fmt, static_cast<size_t>(s - fmt));
      for (const char* n = name; *n; ++n) {
        out += *n;
        // The finished string is used as a format again in dbqeStatus, so a percent sign in the
        // name is doubled: "A%B" becomes "A%%B" and prints as "A%B".
        if (*n == '%') out += '%';
      }
      out += s + 2;
    } else {
      out = fmt;
    }
    std::snprintf(dbqeStatusFmt, sizeof dbqeStatusFmt, "%s", out.c_str());
  }
  // 2. The screen.
  char* (*savedFormat)(DbView*, int, int) = dbItemFormatHook;
  int (*savedStatus)(int, int) = dbUp.statusLine;
  dbItemFormatHook = dbqeDisplayText;
  dbUp.statusLine = dbqeStatus;
  const int32_t savedOrdinal = v->vw_order.ordinal, savedCount = v->vw_order.count;
  v->vw_order.ordinal = 0;
  v->vw_order.count = 0;
  // Zooms only when there are several windows and none is zoomed yet, and remembers that it did,
  // so the finish undoes only its own zoom.
  const int zoomed = dbWinCount >= 2 && !dbZoomSave ? dbZoom(1) : 0;
  v->vw_flags |= DB_VIEW_QUERY;
  // The frame's drawing clears the window's cells: the form is drawn on them
  // without clearing them a second time.
  const int cleared = dbPaintFrame(v, 0, 1);
  if (dbViewOps.redraw) dbViewOps.redraw(v, cleared ? 0 : 1);
  BtnRow* buttons = mbtnBarNewMsg(DBQ_BUTTONS, 0, uiMessageRow(), uiColour(ROLE_STANDARD), nullptr);
  if (buttons) mbtnBarPush(buttons);
  const int voice = voiceStateCall(DBQ_VOICE_STATE, 0, 0);
  const int16_t savedDesc = msgDescNumber;
  const uint16_t savedHelp = helpContext;
  msgDescNumber = DBQ_EDIT_DESC;
  helpContext = DBQ_HELP;
  msgDescLineDraw();
  int item = dbCurTable ? dbCurTable->vt_curcol : 0;
  // 3. The loop.
  int result = 0;
  for (int round = 0; round < 100000; ++round) {
    // Cleared before each run, so that 0 afterwards shows that no field was edited; without this a
    // form with no field to enter would repeat the loop to its limit.
    dbqeEndKey = 0;
    const int r = dbViewOps.entryLoop(v, item);
    item = dbqeItem;
    // Escape, or a loop that could enter no item at all, leaves.
    if (dbqeEndKey == K_ESC || dbqeEndKey == 0) break;
    if (dbqeEndKey != K_F10 && r != A_LEAVE) continue;  // not a way out: go on editing
    // Compiled into a local query, so a failed check leaves dbQuery as it was. On success the
    // plain copy hands over the allocated parts, and local must not be reset afterwards.
    DbQuery local{};
    if (dbqeCheck(&local)) {
      dbqReset(&dbQuery);
      dbQuery = local;
      scrClearRows(uiMessageRow(), uiMessageRow());
      result = 1;
      break;
    }
    msgEvalError();
    item = dbqeItem;
    if (dbqeErrLine > 0) {
      dbqeTextLine = dbqeErrLine;
      dbqeTextCol = dbqeErrCol + 1;
      dbqeOpenTextFirst = 1;
    } else {
      dbqeErrPending = 1;
      if (buttons) mbtnBarRedraw();
    }
  }
  // 4. Finish.
  v->vw_flags = static_cast<uint16_t>(v->vw_flags & ~DB_VIEW_QUERY);
  dbItemFormatHook = savedFormat;
  dbUp.statusLine = savedStatus;
  v->vw_order.ordinal = savedOrdinal;
  v->vw_order.count = savedCount;
  if (zoomed && dbZoomSave) dbZoom(1);
  clearAll();
  dbqeOpenTextFirst = 0;
  memFree(&dbqeTexts);
  dbqeNItems = 0;
  if (voice) voiceStateReturn();
  if (buttons) {
    mbtnBarPop();
    mbtnBarFree(buttons);
  }
  msgDescNumber = savedDesc;
  helpContext = savedHelp;
  msgDescLineDraw();
  dbqeCurField = nullptr;
  // The caller draws the view again: its frame and rows, or the rows a run leaves.
  return result;
}

// ---- Listings

namespace {
int putLine(const char* prefix, const char* rest, DbqPut put) {
  std::string line = prefix;
  line += rest;
  return put(line.c_str());
}

// Unpacks a date and time in the DOS packed form, where seconds are stored halved: time 28079 is
// 13:45:30. The formatters work on the global calcDt, which is therefore saved and put back.
void stampText(uint16_t date, uint16_t time, char* out, size_t size) {
  DateTime saved = calcDt;
  calcDt.year = static_cast<int16_t>((date >> 9) + 1980);
  calcDt.month = static_cast<int16_t>(date >> 5 & 15);
  calcDt.day = static_cast<int16_t>(date & 31);
  calcDt.hour = static_cast<int16_t>(time >> 11);
  calcDt.minute = static_cast<int16_t>(time >> 5 & 63);
  calcDt.second = static_cast<int16_t>((time & 31) * 2);
  char d[CALC_DATE_TEXT_MAX], t[CALC_DATE_TEXT_MAX];
  calcFormatDatePref2(d);
  if (calcFnPrefs.timeForm == 1)
    calcFormatTime12(t);
  else
    calcFormatTime24(t);
  std::snprintf(out, size, "%s  %s", d, t);
  calcDt = saved;
}

}  // namespace

// Writes the heading, a blank line and the item criteria, and stops with 0 at the first line put
// refuses. The saved stamp is left out when dbqDate is 0. The free text is not included;
// printQuery adds it.
int dbqeListingLines(DbqPut put) {
  char buf[600];
  if (!putLine(msgGetText(DBQ_PRINT_NAME, nullptr), dbqPath, put)) return 0;
  if (dbqDate) {
    stampText(dbqDate, dbqTime, buf, sizeof buf);
    if (!putLine(msgGetText(DBQ_PRINT_SAVED, nullptr), buf, put)) return 0;
  }
  char d[CALC_DATE_TEXT_MAX], t[CALC_DATE_TEXT_MAX];
  calcTodayText(d);
  calcNowTimeText(t);
  std::snprintf(buf, sizeof buf, "%s  %s", d, t);
  if (!putLine(msgGetText(DBQ_PRINT_NOW, nullptr), buf, put)) return 0;
  if (!put("")) return 0;
  return itemLines(put);
}

// On 1 the print job stays open and the caller must close it; on 0 there is none left to close.
int dbqePrintHeader() {
  if (prJobOpenText(nullptr) < 0) return 0;
  if (!dbqeListingLines(dbqPutPrinter)) {
    prJobClose();
    return 0;
  }
  return 1;
}

int dbqeWriteFile() {
  // Static because dbqLineFile points to it after the return, while writeQuery adds the criteria
  // text. On success the caller closes the file; after a failed item line it is closed here.
  static FileRec listFile;
  DbView* v = view();
  char stem[FILE_PATH_MAX] = "";
  if (v) dbNameStem(stem, viewFileName(v));
  std::string proposal = std::string(stem) + ".txt";
  if (!edLineAsk(DBQ_WRITE_PROMPT, proposal.c_str(), 255) || keyCurrent == K_ESC) return 0;
  char name[ED_SHARED_SIZE];
  std::snprintf(name, sizeof name, "%s", edSharedText);
  std::memset(&listFile, 0, sizeof listFile);
  listFile.handle = -1;
  if (!name[0] || !fileBuildName(name, 0, "txt", &listFile)) {
    msgError(DBQ_BAD_LIST_NAME);
    return 0;
  }
  if (!fileCreate(&listFile)) {
    msgError(DBQ_LIST_CREATE);
    return 0;
  }
  dbqLineFile = &listFile;
  if (!itemLines(dbqPutFile)) {
    fileClose(&listFile);
    dbqLineFile = nullptr;
    return 0;
  }
  return 1;
}
