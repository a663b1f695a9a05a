// Command mode of the database: movement keys go to the view, F5 and F6 step
// records (presses typed ahead taken together), other keys queue keystroke
// texts that walk the menu to their command or make a ready command line.
// Also the status row, the file-in-use check and commands 67 and 68.
#include "db/commands/dbkeys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbfind.h"
#include "db/commands/dbsetup.h"
#include "db/commands/dbsrvpick.h"
#include "db/services/dbcmdhelp.h"
#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbpick.h"
#include "db/views/dbwindow.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwfocus.h"
#include "db/views/vwscroll.h"
#include "db/views/vwtable.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/number.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/base/state.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/info.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/loop/super.h"
#include "widgets/textedit.h"

namespace {

// A key moved or scrolled the view: its status row shows, and the command
// menu does not draw the description row over it before the next key.
void viewMoved() {
  dbStatusPaint();
  superViewMoved = 1;
}

enum : int {
  K_SHIFT_TAB = 271, K_HOME = 327, K_UP = 328, K_PGUP = 329, K_LEFT = 331, K_RIGHT = 333, K_END = 335,
  K_DOWN = 336, K_PGDN = 337, K_CTRL_LEFT = 371, K_CTRL_RIGHT = 372, K_CTRL_END = 373, K_CTRL_HOME = 375,
  K_TAB_NAMED = 745, K_F2 = 316, K_F5 = 319, K_F6 = 320, K_F9 = 323, K_F10 = 324, K_ALT_X = 301, K_ALT_R = 275,
  K_ALT_Y = 277, K_ALT_I = 279, K_REPAINT = 751, K_ALT_B = 304, K_CTRL_F1 = 350, K_ALT_F4 = 363,
  K_ALT_F7 = 366, K_ALT_F8 = 367, K_ALT_LEFT = 411, K_ALT_RIGHT = 413, K_CLICK = 0xF200,
  K_MOUSE_FIRST = 0xF200, K_MOUSE_LAST = 0xF2FF,
  DB_COMPACT_COLS = 0x0008,  // second flag word: the columns are cut to 14
  DB_COMPACT_WIDTH = 14,
};

// The keys whose keystroke texts are messages 3 and on, in that order.
const int kKeyTexts[] = {317, 318, 321, 322, 286, 302, 288, 274, 289, 290, 291, 292, 293,
                         294, 306, 305, 280, 281, 272, 287, 276, 278, 303, 273, 300};

int hasFiles(const DbView* v) { return v && v->vw_nfiles && v->vw_files && v->vw_files[0]; }

// Queues a keystroke text: 3, or the error beep and 6 when it cannot be queued.
int queueText(int number) {
  if (keyStuffMsg(number)) return 3;
  noiseError();
  return 6;
}

// The line becomes the command line: 2.
int commandLine(const char* text) {
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", text ? text : "");
  return 2;
}

// F5 and F6: one record back or on, with the presses waiting in the
// typeahead taken at once.
int stepKeys(DbView* v, int key) {
  if (dbCurTable && (v->vw_flags & DB_VIEW_TABLE_MODE)) {
    vwScrollKey(v, key);
    viewMoved();
    return 6;
  }
  if (hasFiles(v)) {
    int32_t sum = 0;
    int last = key == K_F6 ? 1 : -1;
    for (int next = keyPeek(); next == K_F5 || next == K_F6; next = keyPeek()) {
      keyGet();
      sum += last;
      last = next == K_F6 ? 1 : -1;
    }
    if (sum == 0) {
      if (v->vw_order.count) dbRecSkipSync(v, 0, 0, 0);
    } else {
      dbRecSkipSync(v, sum, 0, 0);
    }
    dbRecPosSave(v);
    dbRecSkipSync(v, last, 1, 0);
  }
  viewMoved();
  return 6;
}

// Alt+F4 on a view with a zoom twin: the columns cut to 14, or given back
// the widths of the twin's items of the same names.
int compactKey(DbView* v) {
  DbView* twin = v->vw_twin;
  if (!twin) return 6;
  if (v->vw_flags2 & DB_COMPACT_COLS) {
    for (int i = 0; i < v->vw_nitems; ++i) {
      const char* name = vwItemName(v, i);
      for (int j = 0; j < twin->vw_nitems; ++j)
        if (strCompareNoCase(vwItemName(twin, j), name) == 0) {
          v->vw_items[i].vi_width = twin->vw_items[j].vi_width;
          break;
        }
    }
    v->vw_flags2 = static_cast<uint16_t>(v->vw_flags2 & ~DB_COMPACT_COLS);
  } else {
    for (int i = 0; i < v->vw_nitems; ++i)
      if (v->vw_items[i].vi_width > DB_COMPACT_WIDTH) v->vw_items[i].vi_width = DB_COMPACT_WIDTH;
    v->vw_flags2 |= DB_COMPACT_COLS;
  }
  if (v->vw_ntables) {
    vwTableFitCols(v, &v->vw_tables[0]);
    if (v->vw_window) dbDrawTable(v, &v->vw_tables[0]);
  }
  return 6;
}

// Alt+Left and Alt+Right: the current table's scrolling columns start at its
// first or last item.
int tableEndKey(DbView* v, int key) {
  DbViewTable* t = dbCurTable;
  if (!t) return 6;
  const int16_t to = key == K_ALT_LEFT ? t->vt_firstcol : t->vt_lastcol;
  t->vt_scrfirst = to;
  t->vt_fixfirst = to;
  vwTableFitCols(v, t);
  if (v->vw_window) dbDrawTable(v, t);
  return 6;
}

// Alt+F7 and Alt+F8: words 1 to 3 of the current menu table and word 5 or 4.
int menuWordsLine(int key) {
  char w[5][64];
  for (int i = 0; i < 3; ++i) strMenuWord(i + 1, w[i], sizeof w[i]);
  strMenuWord(key == K_ALT_F8 ? 4 : 5, w[3], sizeof w[3]);
  std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s %s %s %s", w[0], w[1], w[2], w[3]);
  return 2;
}

}  // namespace

// ---- The window switch by mouse -------------------------------------------------

int dbClickWindow(int key) {
  if (key != K_CLICK || dbWinCount <= 1 || dbZoomSave) return 0;
  DbView* found = nullptr;
  for (DbView* v = dbViewList; v && !found; v = v->vw_next) {
    const DbViewWindow* w = v->vw_window;
    if (!w) continue;
    const int f = (v->vw_flags & DB_VIEW_FRAMED) ? 1 : 0;
    if (keyEvent.row >= w->ww_top - f && keyEvent.row <= w->ww_bottom + f && keyEvent.col >= w->ww_left - f &&
        keyEvent.col <= w->ww_right + f)
      found = v;
  }
  DbView* cur = dbCurView;
  if (!found || found == cur || (cur && found->vw_window == cur->vw_window)) return 0;
  if (cur && cur->vw_window) {
    sbFree(cur->vw_window->ww_vscroll);
    sbFree(cur->vw_window->ww_hscroll);
    cur->vw_window->ww_vscroll = cur->vw_window->ww_hscroll = nullptr;
  }
  dbTableFocusClear();
  vwSetCurrent(found);
  dbPaintFrame(found, 1, 1);
  if (cur) dbPaintFrame(cur, 1, 1);
  DbHandle* h = dbViewHandle(found, 0);
  if (h && !(h->curBuf && h->curBuf->locked)) dbRecSkipSync(found, 0, 0, 0);
  dbViewTableFocus(found);
  dbStatusPaint();
  return 1;
}

// ---- The command-mode keys --------------------------------------------------------

int dbCommandKeys(int key) {
  DbView* v = dbCurView;
  switch (key) {
    case K_SHIFT_TAB: case K_HOME: case K_UP: case K_PGUP: case K_LEFT: case K_RIGHT: case K_END: case K_DOWN:
    case K_PGDN: case K_CTRL_LEFT: case K_CTRL_RIGHT: case K_CTRL_END: case K_CTRL_HOME: case K_TAB_NAMED:
      if (v) vwScrollKey(v, key);
      viewMoved();
      return 6;
    case K_F5:
    case K_F6:
      if (!v) return 6;
      return stepKeys(v, key);
    case K_F2:
      dbKeyHelp();
      return 3;
    case K_F10: return queueText(28);
    case K_F9: return commandLine(CmdHistory.last);
    case K_ALT_X: {
      scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
      char line[SUPER_LINE] = "";
      if (!superCommandPrompt(DBM_COMMAND_PROMPT, line, 255)) return 6;
      return commandLine(line);
    }
    case K_ALT_R: return commandLine(dbFindLastLine);  // the last FIND again
    case K_ALT_Y:
    case K_ALT_I: return commandLine(msgGetText(DBM_VIEW_COMMANDS, nullptr));
    case K_REPAINT:
      superRepaint = 1;
      return commandLine(msgGetText(DBM_REPAINT_COMMAND, nullptr));
    case K_ALT_B: return queueText(v && v->vw_twin ? 31 : 30);
    case K_CTRL_F1:
      infoBoxShow();
      if (superRepaint) moduleHooks.repaint();
      return 3;
    case K_ALT_F4: return v ? compactKey(v) : 6;
    case K_ALT_F7:
    case K_ALT_F8: return menuWordsLine(key);
    case K_ALT_LEFT:
    case K_ALT_RIGHT: return v ? tableEndKey(v, key) : 6;
    default: break;
  }
  if (key >= K_MOUSE_FIRST && key <= K_MOUSE_LAST) {
    if (v && !(v->vw_flags & DB_VIEW_DEFCOPY)) {
      if (dbClickWindow(key)) {
        keyUnget(key);
        return 6;
      }
    }
    if (!v || !vwScrollKey(v, key)) return 5;
    viewMoved();
    return 6;
  }
  for (size_t i = 0; i < sizeof kKeyTexts / sizeof kKeyTexts[0]; ++i)
    if (kKeyTexts[i] == key) return queueText(DB_KEYTEXT_FIRST + static_cast<int>(i));
  noiseError();
  return 6;
}

// ---- The status row -------------------------------------------------------------------

void dbStatusPaint() {
  DbView* v = dbCurView;
  if (!v || !uiUp.descLineOn()) return;
  const int row = ScreenLayout[LAY_DESC_ROW];
  const int width = ScreenLayout[LAY_COLUMNS];
  const int label = scrColorRoles[ROLE_BACKGROUND];
  const int value = scrColorRoles[ROLE_EDITING];
  // 1.
  const char* viewLabel = msgGetText(DBM_STATUS_VIEW, nullptr);
  scrPutStringEol(viewLabel, label, row, 1);
  int col = 1 + static_cast<int>(std::strlen(viewLabel));
  char name[FILE_PATH_MAX];
  dbNameWithExt(name, v->vw_name);
  if (!name[0]) strCopyBounded(name, sizeof name, v->vw_name);
  scrPutString(name, value, row, col);
  col += static_cast<int>(std::strlen(name)) + 3;
  // 2. The right part: the order's record number and the record's own.
  char ordinal[24] = "", recText[40] = "";
  int right = width + 1;
  DbHandle* h = dbViewHandle(v, 0);
  const bool files = h != nullptr;
  if (files) {
    std::snprintf(ordinal, sizeof ordinal, "%ld", static_cast<long>(v->vw_order.ordinal));
    if (h->noRecord || !h->curBuf || h->curBuf->recNumber <= 0)
      std::snprintf(recText, sizeof recText, "%s", msgGetText(DBM_STATUS_NEW, nullptr));
    else
      std::snprintf(recText, sizeof recText, "(%ld)", static_cast<long>(h->curBuf->recNumber));
    const int used = static_cast<int>(std::strlen(msgGetText(DBM_STATUS_RECORD, nullptr)) + std::strlen(ordinal) + 2 +
                                      std::strlen(recText));
    right = width - used - 8;
  }
  // 3. The order.
  const char* winLabel = msgGetText(DBM_STATUS_WINDOW, nullptr);
  const DbViewOrder& o = v->vw_order;
  if (o.kind == DB_ORDER_SELECTION || o.kind == DB_ORDER_KEY) {
    const char* orderLabel = msgGetText(o.kind == DB_ORDER_SELECTION ? DBM_STATUS_SELECTION : DBM_STATUS_KEY, nullptr);
    scrPutString(orderLabel, label, row, col);
    col += static_cast<int>(std::strlen(orderLabel));
    const char* what = o.kind == DB_ORDER_SELECTION ? o.selName : vwFileFieldName(v, o.keyField);
    // The name never runs into the window number and the right part.
    const int room = right - col - static_cast<int>(std::strlen(winLabel)) - 6;
    if (what && room > 0) {
      char cut[256];
      std::snprintf(cut, sizeof cut, "%.*s", room < 255 ? room : 255, what);
      scrPutString(cut, value, row, col);
      col += static_cast<int>(std::strlen(cut));
    }
    col += 3;
  }
  // 4.
  scrPutString(winLabel, label, row, col);
  col += static_cast<int>(std::strlen(winLabel));
  char number[16];
  std::snprintf(number, sizeof number, "%d", v->vw_window ? v->vw_window->ww_frame : 1);
  scrPutString(number, value, row, col);
  // 5.
  if (files && right > col) {
    const char* recLabel = msgGetText(DBM_STATUS_RECORD, nullptr);
    scrPutString(recLabel, label, row, right);
    int c = right + static_cast<int>(std::strlen(recLabel));
    scrPutString(ordinal, value, row, c);
    c += static_cast<int>(std::strlen(ordinal)) + 2;
    scrPutString(recText, value, row, c);
  }
  // 6. A deleted current record.
  if (files && h->fileState->recCount > 0 && h->curBuf && !h->noRecord && !h->curBuf->live)
    scrPutString(msgGetText(DBM_STATUS_DELETED, nullptr), scrColorRoles[ROLE_ERROR], row, width - 4);
}

int dbStatusLineHook(int, int) {
  dbStatusPaint();
  return 0;
}

// ---- The file-in-use check ---------------------------------------------------------------

int dbFileInUse(const char* name) {
  if (!name || !*name) return 0;
  for (DbView* v = dbViewList; v; v = v->vw_next) {
    if (strCompareNoCase(v->vw_name, name) == 0) return 1;
    const FileRec* sel = v->vw_order.kind == DB_ORDER_SELECTION ? v->vw_order.selFile : nullptr;
    if (sel && strCompareNoCase(sel->path, name) == 0) return 1;
    for (int i = 0; i < v->vw_nfiles && v->vw_files; ++i) {
      DbHandle* h = v->vw_files[i];
      if (!h || !h->fileState) continue;
      const DbFileState* fs = h->fileState;
      if (strCompareNoCase(fs->dataPath, name) == 0 || strCompareNoCase(fs->posFile.path, name) == 0 ||
          strCompareNoCase(fs->keyFile.path, name) == 0)
        return 1;
    }
  }
  return 0;
}

// ---- The name prompt's pick and commands 67 and 68 ------------------------------------

int dbNamePromptPick(char* text, int cap) {
  if (superModule != 3) {
    calcLastError = 4;
    return 0;
  }
  char picked[256] = "";
  if (!dbPickField(nullptr, picked, nullptr, 1, 0, 0, 0)) return 0;
  if (static_cast<int>(std::strlen(picked)) >= cap) {
    msgError(DBM_NAME_TOO_LONG_PICK);
    return 0;
  }
  std::memcpy(text, picked, std::strlen(picked) + 1);
  return 1;
}

// ---- F6 inside a text field ---------------------------------------------------------

// The picked field name into the running editor's insertion buffer: 2 when a
// name was taken (the editor inserts it at the cursor), 1 when the picker was
// left or the name does not fit the buffer, 3 for every key but F6, while
// no editor runs and outside the database (the field then handles F6 itself).
static int dbEditKeyPick(int key, int listField) {
  if (key != K_F6 || superModule != 3) return 3;
  int room = 0;
  char* out = edInsertBuffer(&room);
  if (!out || room < 1) return 3;
  out[0] = '\0';
  char picked[256] = "";
  const int taken = listField ? dbPickListField(nullptr, picked, nullptr, 1, 0, 0, 0)
                              : dbPickField(nullptr, picked, nullptr, 1, 0, 0, 0);
  if (!taken || !picked[0]) return 1;
  if (!strCopyBounded(out, static_cast<size_t>(room), picked)) {
    msgError(DBM_NAME_TOO_LONG_PICK);
    return 1;
  }
  return 2;
}

int dbEditKey(int key) { return dbEditKeyPick(key, edSourceMode ? 1 : 0); }
int dbEditKeyList(int key) { return dbEditKeyPick(key, 1); }

// The picked text into the variable; a failed assignment shows its error.
static int dbAssignPicked(VarRef* ref, const char* text) {
  if (!calcPushString(text)) return 0;
  const int ok = varAssign(ref);
  if (!ok) msgEvalError();
  calcPop();
  return ok;
}

int dbPickFieldCmd(int) {
  DbView* v = dbCurView;
  if (!v || v->vw_nitems == 0) {
    msgError(DBM_NO_DB);
    return 0;
  }
  const int mode = cmdCursor ? *cmdCursor++ : 0;
  VarRef ref{};
  if (!prmVarRef(&ref)) return 0;
  const int titled = cmdCursor ? *cmdCursor++ : 0;
  if (titled) {
    char title[CMD_TEXT_BUF] = "";
    const int kind = prmNext(title, sizeof title, 0);
    if (kind == PK_NUMBER) mathFormatGTo(prmNumberValue, title, sizeof title, 12);
    scrPutStringEol(title, scrColorRoles[ROLE_BACKGROUND], ScreenLayout[LAY_DESC_ROW], 1);
  }
  char text[256] = "";
  DbView* views[2] = {v, nullptr};
  if (!dbPickField(views, text, nullptr, mode, 0, 0, 0)) text[0] = '\0';
  return dbAssignPicked(&ref, text);
}

int dbPickFileCmd(int) {
  int sub = cmdCursor ? *cmdCursor++ : 0;
  int second = -1;
  char option[CMD_TEXT_BUF] = "";
  if (sub == 1) {
    second = cmdCursor ? *cmdCursor++ : 0;
    if (second == 0) {
      // The server, user name and password for the file picker, then the
      // extension and the title it is given.
      char* dest[3] = {dbServerChoice, dbServerUser, dbServerPassword};
      for (char* d : dest) {
        const char* s = prmText();
        strCopyN(d, s ? s : "", DB_SERVER_TEXT - 1);
      }
      const char* ext = prmText();
      std::string arg = std::string("$") + (ext ? ext : "") + ":";
      const char* title = prmText();
      arg += title ? title : "";
      std::snprintf(option, sizeof option, "%s", arg.c_str());
    } else if (second == 1 || second == 2) {
      const char* s = prmText();
      std::snprintf(option, sizeof option, "%s", s ? s : "");
    } else {
      return 0;
    }
  } else if (sub == 2) {
    const char* s = prmText();
    std::snprintf(option, sizeof option, "%s", s ? s : "");
  } else if (sub != 0) {
    return 0;
  }
  VarRef ref{};
  if (!prmVarRef(&ref)) return 0;
  char* reply = superReplyText();
  reply[0] = '\0';
  if (sub == 0) dbServerPick();
  else if (second == 0) dbServerFilePick(option);
  else dbFilePick(1, option, sub == 2 || second == 2, sub == 2, 0);
  char text[SUPER_REPLY_SIZE];
  std::snprintf(text, sizeof text, "%s", keyCurrent == 763 ? "" : reply);
  return dbAssignPicked(&ref, text);
}
