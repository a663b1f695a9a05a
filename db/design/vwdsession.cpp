// The view designer session (database command 55): a command loop of its own
// inside the database module, with the designer's menu table, key hook,
// command handler, status line and placeholder texts in place of the module's,
// each put back on every way out once the menu table was pushed. Commands are
// menu groups 70 to 78; vwDesignDispatch reads their sub-choices and hands
// them to the rows the designer's commands register in vwDesignRows.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/commands/dbcheck.h"
#include "db/commands/dbkeycmd.h"
#include "db/commands/dbsetup.h"
#include "db/design/vwdesign.h"
#include "db/design/vwdlayout.h"
#include "db/design/vwdshared.h"
#include "db/services/dbexpred.h"
#include "db/services/dbpaint.h"
#include "db/services/dbtabdraw.h"
#include "db/storage/db.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbup.h"
#include "db/views/dbpick.h"
#include "db/views/dbwindow.h"
#include "db/views/view.h"
#include "db/views/vwaccess.h"
#include "db/views/vwdraw.h"
#include "db/views/vwfile.h"
#include "db/views/vwscroll.h"
#include "db/views/vwvalue.h"
#include "lang/commands/cmd.h"
#include "platform/dirs.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/loop/cmdmenu.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/info.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/password.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/voice.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "widgets/textedit.h"

// Saves the hooks it replaces, loops on menu input until vwDsg.endFlag or superQuit is set, then
// restores the hooks and refits the view. Keys pass through vwDesignKey; compiled commands reach
// vwDesignDispatch, which takes sub-choices and parameters from the command stream in order,
// resolves them to an item, table or placement, and calls a row through runRow. The parts share
// vwDsg, dbCurView and dbCurTable. vwDesignInstall has to run before a session, because a command
// whose row is empty only beeps.
VwDesigner vwDsg;
// Indexed by group minus VW_DSG_FIRST, then by row key. Static storage starts each entry as null,
// which runRow takes as not registered.
VwDesignFn vwDesignRows[VW_DSG_LAST - VW_DSG_FIRST + 1][VW_DSG_SUBS];

void vwDesignInstall() {
  vwDesignPlacingInstall();
  vwDesignPropsInstall();
  vwDesignLayoutInstall();
  vwDesignEndInstall();
}

namespace {

// Reads edSharedText at the time of the call, so the constant table below can hold a function
// pointer and still give the current text.
const char* sharedReply() { return edSharedText; }
// Initialised by position, so the order here must follow the member order of VwDesignUpcalls.
constexpr VwDesignUpcalls kDesignUpcalls{enPasswordNew, edLineAsk, sharedReply, dbCompileItemExpr, dbKeyAdd, dbEditExpr,
                                          edEdit, dbPickField, askReplyDefault};

bool inTable() { return dbCurTable != nullptr; }

// The row registered for group and key, or the error beep when there is none.
int runRow(int group, int key, int arg) {
  // Only key is range-checked. The group must already lie between VW_DSG_FIRST and VW_DSG_LAST,
  // which vwDesignDispatch checks for commands. A missing row and a row that returns 0 look the
  // same to the caller.
  VwDesignFn fn = key >= 0 && key < VW_DSG_SUBS ? vwDesignRows[group - VW_DSG_FIRST][key] : nullptr;
  if (!fn) {
    noiseError();
    return 0;
  }
  return fn(key, arg);
}

// An item-name parameter, then the row with the item's index.
void itemRow(int group, int key) {
  int item;
  // The name is taken from the command stream even when it is unknown; vwItemParam has then shown
  // its message and the row is not called.
  if (vwItemParam(&item)) runRow(group, key, item);
}

// The placement at the cursor of a kind (boxes passed over with skipBoxes),
// -1 when the first one there is not of that kind.
int atCursor(int kind, bool skipBoxes) {
  DbView* view = dbCurView;
  // There are two negative results: -1 with no view or no placement at the cursor, -2 when the
  // placement found is of another kind. group72 shows its message for -1 only. The kind is the low
  // three bits of vp_kind.
  const int p = view ? vwPosAtCursor(view, 0, 0, skipBoxes ? 1 : 0) : -1;
  if (p < 0) return -1;
  return (view->vw_pos[p].vp_kind & 7) == kind ? p : -2;
}

// The first key or command of a session draws the status line here; vwDesignSession clears the
// flag at the start, so each session draws it afresh.
void paintOnce() {
  if (vwDsg.painted) return;
  vwDsg.painted = 1;
  vwDesignStatus(0, 0);
}

void group70(int sub) {
  DbView* view = dbCurView;
  switch (sub) {
    case 0:
      scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
      vwDesignStatus(0, 0);
      if (vwFileAdd()) {
        vwDesignStatus(0, 0);
        superRepaint = 1;  // the picker's rows over the window go
      }
      break;
    case 1: runRow(70, 1, -1); break;
    case 2: {
      // Read before the view is tested, so the parameter leaves the command stream even when there
      // is no view to store it in.
      const char* text = prmText();
      if (!view) break;
      std::snprintf(view->vw_procname, sizeof view->vw_procname, "%s", text ? text : "");
      vwMarkChanged();
      break;
    }
    default: break;
  }
}

void group71(int sub) {
  switch (sub) {
    case 0: runRow(71, 0, -1); break;  // inside a table it says so (2350)
    case 1: case 7:
      // Inside a table these two sub-choices do nothing, with no beep and no message.
      if (!inTable()) runRow(71, sub, -1);
      break;
    case 2: case 5: case 6: itemRow(71, sub); break;
    case 3: vwFileCreate(); break;
    case 4: runRow(71, 4, -1); break;
    default: break;  // 8: display objects, none on this platform
  }
}

void group72(int first) {
  if (first == 0) {
    runRow(72, 0, -1);
    return;
  }
  // A second byte gives the kind, and its row key is kind + 1, because key 0 belongs to the plain
  // form handled above. Kind 7, a text, therefore runs row 8.
  const int kind = nextByte();
  DbView* view = dbCurView;
  switch (kind) {
    case 0: {
      const char* name = prmText();
      // Row 1 of this group gets no name as an argument; it is left in prmParamBuf, as
      // vwLeaveTable also does before calling the same row.
      std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", name ? name : "");
      if (view && dbCurTable && strCompareNoCase(dbCurTable->vt_name, prmParamBuf) == 0 && view->vw_pos &&
          dbCurTable->vt_pos >= 0 && dbCurTable->vt_pos < view->vw_npos) {
        // When the named table is the current one, the view's cursor first moves to the table's
        // top left corner. The position index is checked against vw_npos before it is used.
        view->vw_currow = view->vw_pos[dbCurTable->vt_pos].vp_top;
        view->vw_curcol = view->vw_pos[dbCurTable->vt_pos].vp_left;
      }
      runRow(72, 1, -1);
      break;
    }
    case 1: case 7: {
      const int p = atCursor(kind == 1 ? DB_POS_BOX : DB_POS_TEXT, kind == 7);
      // Boxes are passed over only when a text is wanted, so a text inside a box can be reached.
      if (p == -1) {
        dbUp.message(kind == 1 ? VDM_NO_BOX : VDM_NO_TEXT, DB_MSG_ERROR, nullptr);
      } else if (p >= 0) {
        runRow(72, kind + 1, p);
      }
      break;
    }
    case 2: case 4: case 5: case 6: itemRow(72, kind + 1); break;
    case 3: runRow(72, 4, -1); break;
    case 8: prmText(); break;  // a display object: none on this platform
    case 9:
      if (view) {
        // Clears the name that group 70, sub-choice 2, stores.
        view->vw_procname[0] = '\0';
        vwMarkChanged();
      }
      break;
    default: break;
  }
}

void group73(int sub) {
  switch (sub) {
    case 0: case 4: runRow(73, sub, -1); break;
    case 1: case 7: {
      const int p = atCursor(sub == 1 ? DB_POS_BOX : DB_POS_TEXT, sub == 7);
      // Both negative results of atCursor end here silently, unlike group 72, which reports an
      // empty spot.
      if (p >= 0) runRow(73, sub, p);
      break;
    }
    case 2: case 3: case 5: case 6: itemRow(73, sub); break;
    case 8: case 9: prmText(); break;  // display objects: none on this platform
    default: break;
  }
}

void group74(int first) {
  if (first == 0) {
    runRow(74, 0, -1);
    return;
  }
  const int kind = nextByte();
  DbView* view = dbCurView;
  switch (kind) {
    case 0: {
      const char* name = prmText();
      // The name has been consumed by now; an empty one ends the command without the unknown-table
      // message.
      if (!view || !name || !*name) break;
      for (int t = 0; view->vw_tables && t < view->vw_ntables; ++t)
        if (strCompareNoCase(view->vw_tables[t].vt_name, name) == 0) {
          // The row gets the table's placement index, as it does for boxes and texts, and not its
          // index in vw_tables. The first name that matches, ignoring case, wins.
          runRow(74, 1, view->vw_tables[t].vt_pos);
          return;
        }
      dbUp.message(VDM_NO_TABLE, DB_MSG_ERROR, nullptr);
      break;
    }
    case 1: case 3: {
      const int p = atCursor(kind == 1 ? DB_POS_BOX : DB_POS_TEXT, kind == 3);
      if (p >= 0) runRow(74, kind + 1, p);
      break;
    }
    case 2: itemRow(74, 3); break;
    case 4: prmText(); break;  // a display object: none on this platform
    default: break;
  }
}

}  // namespace

// A modifiable copy of the constant table, so entries can be replaced and vwDesignUpcallsReset can
// put the whole set back.
VwDesignUpcalls vwDsgUp = kDesignUpcalls;
void vwDesignUpcallsReset() { vwDsgUp = kDesignUpcalls; }

// Called with KEY_F10 or KEY_ESCAPE. The result goes into vwDsg.endFlag, so 0 keeps the session
// running and any other value ends its loop.
int (*vwEndDefinition)(int key) = vwEndDefinitionRun;

void vwMarkChanged() {
  if (dbCurView) dbCurView->vw_flags |= DB_VIEW_CHANGED;
}

int vwItemParam(int* index) {
  const char* text = prmText();
  char name[256];
  std::snprintf(name, sizeof name, "%s", text ? text : "");
  // A bracketed name is the same name.
  char* s = name;
  while (*s == ' ') ++s;
  // The text is cut at the closing bracket, then trailing spaces go: "  [Net Price] " is looked up
  // as "Net Price". A missing closing bracket is accepted.
  if (*s == '[') {
    ++s;
    if (char* end = std::strchr(s, ']')) *end = '\0';
  }
  size_t len = std::strlen(s);
  while (len && s[len - 1] == ' ') s[--len] = '\0';
  *index = *s ? vwFindItem(dbCurView, s) : -1;
  // On success the result is 1 and the index is not negative. Otherwise the message is shown and
  // the result is 0, so callers need no message of their own.
  if (*index >= 0) return 1;
  dbUp.message(VDM_UNKNOWN_ITEM, DB_MSG_ERROR, nullptr);
  return 0;
}

char* vwDesignPlaceholder(DbView* view, int item, int width) {
  // The result lies in the shared work buffer, so it must be used before anything else writes
  // there.
  char* buf = superWorkBuffer();
  if (!buf) return nullptr;
  if (width < 0) width = 0;
  // Keeps one byte for the terminator within a buffer of SUPER_LINE bytes.
  if (width > SUPER_LINE - 1) width = SUPER_LINE - 1;
  const bool column = view && view->vw_items && item >= 0 && item < view->vw_nitems &&
                      (view->vw_items[item].vi_flags & DB_ITEM_COLUMN);
  // Table columns show as blanks and other items as underscores, so a form item of width 5 gives
  // "_____".
  std::memset(buf, column ? ' ' : '_', static_cast<size_t>(width));
  buf[width] = '\0';
  return buf;
}

int vwDesignStatus(int, int) {
  DbView* view = dbCurView;
  if (!view) return 0;
  int item = -1;
  // In the form, and in a table still being made (flag 0x20), the item is the one placed at the
  // cursor. In a finished table it is vt_curcol, used directly as an item index.
  if (!dbCurTable || (dbCurTable->vt_flags & 0x20)) {
    const int p = vwPosAtCursor(view, 0, 0, 1);
    if (p >= 0 && (view->vw_pos[p].vp_kind & 7) == DB_POS_ITEM) item = view->vw_pos[p].vp_index;
  } else {
    item = dbCurTable->vt_curcol;
  }
  char line[FILE_PATH_MAX + 512] = "";
  if (item >= 0 && view->vw_items && item < view->vw_nitems) {
    const DbViewItem& it = view->vw_items[item];
    char source[FILE_PATH_MAX] = "";
    if (it.vi_flags & DB_ITEM_FIELD) {
      DbHandle* h = dbViewHandle(view, it.vi_fileslot);
      if (h && h->fileState) std::snprintf(source, sizeof source, "%s", h->fileState->stem);
    } else {
      std::snprintf(source, sizeof source, "%s",
                    msgGetText((it.vi_flags & DB_ITEM_OWNVALUE) ? VDM_SRC_OWN : VDM_SRC_VARIABLE, nullptr));
    }
    // The type number starts at bit 10 of the flags, and its name is the message that many places
    // after VDM_TYPE_NAMES.
    const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
    char typeName[128];
    std::snprintf(typeName, sizeof typeName, "%s", msgGetText(VDM_TYPE_NAMES + type, nullptr));
    const bool textClass = type == DB_T_NAME || type == DB_T_TEXT;
    // Name and text fields of a database show the size vwItemSize gives; other items show their
    // display width.
    const int width = (it.vi_flags & DB_ITEM_FIELD) && textClass ? vwItemSize(view, item) : it.vi_width;
    char calc[128] = "", aid[128] = "", conds[64] = "";
    const DbItemExpr* e = it.vi_calc ? it.vi_calc->ic_expr : nullptr;
    if (e && (it.vi_flags & DB_ITEM_CALC)) {
      // The bits are tested in order, so an expression with both 0x0001 and 0x0002 set is shown as
      // the first kind.
      const int kind = (e->ie_words[0] & 0x0001) ? VDM_CALC_ALWAYS : (e->ie_words[0] & 0x0002) ? VDM_CALC_ENTRY : VDM_CALC_OTHER;
      std::snprintf(calc, sizeof calc, "%s%s", msgGetText(VDM_CALC, nullptr), msgGetText(kind, nullptr));
    }
    if (e && (it.vi_flags & DB_ITEM_AID)) {
      const int kind = (e->ie_words[0] & 0x0020) ? VDM_AID_LOOKUP : (e->ie_words[0] & 0x0008) ? VDM_AID_CHOICES : VDM_AID_LIST;
      std::snprintf(aid, sizeof aid, "%s%s", msgGetText(VDM_AID, nullptr), msgGetText(kind, nullptr));
    }
    if (it.vi_calc && it.vi_calc->ic_ncond > 0) std::snprintf(conds, sizeof conds, "%s", msgGetText(VDM_CONDITIONS, nullptr));
    // With a field from "orders", a type name "Number", width 8 and no extras, this starts
    // "(orders) Number:8".
    std::snprintf(line, sizeof line, "(%s) %s:%d %s%s %s", source, typeName, width, calc, aid, conds);
  }
  scrPutStringEol(line, uiColour(ROLE_EDITING), uiMenuRow(), 1);
  if (!dbCurTable) vwCursorStatus();
  // Drawn on the same row as the line above, so it has to come after it.
  vwDesignStatusRight();
  return 1;
}

void vwDesignStatusRight() {
  const DbView* view = dbCurView;
  if (!view) return;
  const int row = uiMenuRow();
  const char* right = msgGetText(!dbCurTable || (view->vw_flags & DB_VIEW_TABLE_MODE) ? VDM_MENU_FORM : VDM_MENU_TABLE,
                                 nullptr);
  const int len = static_cast<int>(std::strlen(right));
  // With a last column of 79 and a text of 10 characters, it starts at column 68 and ends at 77,
  // leaving two columns free.
  scrPutString(right, uiColour(ROLE_BACKGROUND), row, ScreenLayout[LAY_LAST_COL] - len - 1);
}

int vwLeaveTable() {
  DbView* view = dbCurView;
  DbViewTable* t = dbCurTable;
  // Returns 1 when no table is current afterwards or none was, so callers may go on; 0 means the
  // user declined or the delete row gave 0.
  if (!t || !view) return 1;
  if (view->vw_pos && t->vt_pos >= 0 && t->vt_pos < view->vw_npos) {
    view->vw_currow = view->vw_pos[t->vt_pos].vp_top;
    view->vw_curcol = view->vw_pos[t->vt_pos].vp_left;
  }
  if (t->vt_flags & 0x20) {
    // A table still being made: leaving it deletes it, when the user says so.
    if (askMsg(VDM_LEAVE_NEW_TABLE) != 1) return 0;
    std::snprintf(prmParamBuf, sizeof prmParamBuf, "%s", t->vt_name);
    return runRow(72, 1, -1) ? 1 : 0;
  }
  t->vt_flags = static_cast<uint16_t>(t->vt_flags & ~0x0008);
  // Cleared before the redraw, which would otherwise still find this table current; t keeps the
  // pointer for that call.
  dbCurTable = nullptr;
  dbDrawTable(view, t);  // its frame no longer shows it current
  return 1;
}

int vwDesignKey(int key) {
  DbView* view = dbCurView;
  paintOnce();
  switch (key) {
    case 271: case 327: case 328: case 329: case 331: case 333: case 335: case 336: case 337:
    case 371: case 372: case 373: case 375: case KEY_TAB:
      if (view) vwScrollKey(view, key);
      vwDesignStatus(0, 0);
      return 6;
    case 301: {  // Alt+X: a typed command line
      scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
      char line[SUPER_LINE];
      std::snprintf(line, sizeof line, "%s", CmdHistory.last);
      if (!superCommandPrompt(VDM_COMMAND_LINE, line, SUPER_LINE - 1)) {
        // The session's loop ends the definition when keyCurrent is KEY_ESCAPE, so an Escape that
        // only left this prompt must not stay there.
        keyCurrent = KEY_NONE;
        return 0;
      }
      std::snprintf(cmdLineBuffer, sizeof cmdLineBuffer, "%s", line);
      // The loop in vwDesignSession compiles cmdLineBuffer when cmdMenuInput gives 2, so the line
      // has to be in place before returning.
      return 2;
    }
    case 323:  // F9: the last command line again
      std::memcpy(cmdLineBuffer, CmdHistory.last, sizeof cmdLineBuffer);
      cmdLineBuffer[sizeof cmdLineBuffer - 1] = '\0';
      return 2;
    case KEY_F10:
      // F10 ends the definition from the form or in table mode; inside any other table it only
      // leaves that table.
      if (!dbCurTable || (view && (view->vw_flags & DB_VIEW_TABLE_MODE))) {
        vwDsg.endFlag = static_cast<int16_t>(vwEndDefinition(KEY_F10));
        return 3;
      }
      if (vwLeaveTable() == 1) {
        scrCursorShape(1);
        vwDesignStatus(0, 0);
      }
      keyCurrent = KEY_NONE;
      return 3;
    case 350:  // Ctrl+F1: the information box
      infoBoxShow();
      if (superRepaint) moduleHooks.repaint();
      return 6;
    case 751:  // the shell key
      cmdCursor = nullptr;
      sysShellEscape();
      moduleHooks.repaint();
      return 3;
    default: break;
  }
  // Keys with the high byte 0xF2, such as 0xF205, are offered to vwScrollKey; one it does not
  // take, or that comes with no view, returns 5.
  if ((key & 0xFF00) == 0xF200) {
    if (view && vwScrollKey(view, key)) {
      vwDesignStatus(0, 0);
      return 6;
    }
    return 5;
  }
  return 6;
}

void vwDesignDispatch(int group) {
  paintOnce();
  // Keeps the row index in runRow within the table.
  if (group < VW_DSG_FIRST || group > VW_DSG_LAST) return;
  switch (group) {
    case 70: group70(nextByte()); break;
    case 71: group71(nextByte()); break;
    case 72: group72(nextByte()); break;
    case 73: group73(nextByte()); break;
    case 74: group74(nextByte()); break;
    case 75: runRow(75, 0, -1); break;
    case 76:
      // An empty row leaves endFlag untouched. A registered one sets it, and a nonzero result ends
      // the loop once this command returns.
      if (vwDesignRows[76 - VW_DSG_FIRST][0])
        vwDsg.endFlag = static_cast<int16_t>(runRow(76, 0, -1));
      else
        noiseError();
      break;
    case 77: {
      const int sub = nextByte();
      int item = -1;
      // Only sub-choice 1 carries an item name; reading one for the others would take bytes that
      // belong to what follows in the command stream.
      if (sub == 1 && !vwItemParam(&item)) break;
      runRow(77, sub, item);
      break;
    }
    case 78:
      if (runRow(78, 0, -1)) vwMarkChanged();
      break;
    default: break;
  }
}

int vwDesignSession(int) {
  DbView* start = dbCurView;
  // Kept so the exit can restore the frame setting whatever the designer did to it. With no view
  // open at the start, a frame is assumed.
  vwDsg.frameBit = start ? static_cast<uint16_t>(start->vw_flags & DB_VIEW_FRAMED) : uint16_t{DB_VIEW_FRAMED};
  char savedLine[SUPER_LINE];
  std::memcpy(savedLine, cmdLineBuffer, sizeof savedLine);
  vwDsg.overlay = MenuTable{};
  vwDsg.created = 0;
  vwDsg.painted = 0;
  vwDsg.endFlag = 0;
  vwDsg.sources = nullptr;
  vwDsg.viewFiles = nullptr;
  vwDsg.tableCap = 0;
  vwDsg.curSlot = 0;
  vwDsg.voice = 0;
  vwDsg.wasZoomed = dbZoomSave != nullptr;
  scrFillRow(uiMessageRow(), uiColour(ROLE_STANDARD));
  scrFillRow(uiPromptRow(), uiColour(ROLE_STANDARD));
  // Fails before any hook has been replaced, so this early return has nothing to put back.
  if (!ovPush(VW_DESIGN_TABLE, &vwDsg.overlay, vwDesignKey, vwDesignDispatch)) {
    dbUp.message(VDM_NO_OVERLAY, DB_MSG_ERROR, nullptr);
    return 0;
  }
  vwDsg.voice = voiceStateCall(VW_DESIGN_VOICE, 1, 1) != 0;
  char* (*savedFormat)(DbView*, int, int) = dbItemFormatHook;
  dbItemFormatHook = vwDesignPlaceholder;
  int (*savedStatus)(int, int) = dbUp.statusLine;
  dbUp.statusLine = vwDesignStatus;

  DbView* view = nullptr;
  // A failed start goes on to the common exit below, after removing the file if one had been
  // created.
  if (!vwDefineStart()) {
    if (vwDsg.created) {
      fileClose(&vwDsg.file);
      fileDelete(&vwDsg.file);
    }
  } else {
    view = dbCurView;
    while (!vwDsg.endFlag && !superQuit) {
      scrCursorShape(dbCurTable ? scrCurShape : 1);
      const int r = cmdMenuInput();
      // Escape takes precedence over a finished line: with KEY_ESCAPE current, the line is not
      // compiled and the branch below asks to end the definition.
      if (r == 2 && keyCurrent != KEY_ESCAPE) {
        uint8_t code[SUPER_LINE];
        const int len = superUp.cmdCompile(cmdLineBuffer, code, sizeof code);
        if (superUp.cmdSecret()) cmdLineSecret = 1;
        if (len > 0) {
          *superUp.cmdCursor() = code;
          superUp.msgClear();
          superRepaint = 0;
          execCommandStep();
          *superUp.cmdCursor() = nullptr;  // the compiled bytes lived on this stack
          // Editors, sheets and pickers that a command opened may have
          // drawn over the window's frame and title: draw them again.
          if (!vwDsg.endFlag && dbCurView && dbCurView->vw_window) dbPaintFrame(dbCurView, 1, 0);
        } else if (cmdLineSecret) {
          // A secret line that gave no code is wiped here, so its text does not stay in the
          // buffer.
          std::memset(cmdLineBuffer, 0, sizeof cmdLineBuffer);
          cmdLineSecret = 0;
        }
        // Wiped on each pass, since the compiled bytes can hold the parameters of a secret line.
        std::memset(code, 0, sizeof code);
      } else if (cmdMenuEscaped || keyCurrent == KEY_ESCAPE) {
        vwDsg.endFlag = static_cast<int16_t>(vwEndDefinition(KEY_ESCAPE));
      }
    }
    view = dbCurView ? dbCurView : view;
    if (view) {
      view->vw_toprow = view->vw_leftcol = 1;
      if (DbViewWindow* w = view->vw_window) {
        // The rectangle as it was; the scroll bars are the window's own now.
        GioScrollBar* bars[2] = {w->ww_hscroll, w->ww_vscroll};
        *w = vwDsg.savedWindow;
        // The structure copy also brought back the saved scroll bar pointers, so the current ones
        // must replace them before vwFitWindow works on the window.
        w->ww_hscroll = bars[0];
        w->ww_vscroll = bars[1];
      }
      vwFitWindow(view);
    }
  }
  // Every way out after the push.
  ovPush(-1, nullptr, nullptr, nullptr);
  // Returned only when the call at the start succeeded, which keeps the two paired.
  if (vwDsg.voice) voiceStateReturn();
  vwDsg.voice = 0;
  scrCursorShape(0);
  // The designer's status and cursor display leave the menu row.
  scrFillRow(uiMenuRow(), uiColour(ROLE_STANDARD));
  dbUp.statusLine = savedStatus;
  dbItemFormatHook = savedFormat;
  view = dbCurView;
  if (view) {
    // Only the frame bit goes back to its starting value; the other flags, DB_VIEW_CHANGED among
    // them, stay as the session left them.
    view->vw_flags = static_cast<uint16_t>((view->vw_flags & ~DB_VIEW_FRAMED) | vwDsg.frameBit);
    vwSetCurrent(view);
    // Leaves the zoom only when the session began without it, it is on now and there is more than
    // one window.
    if (!vwDsg.wasZoomed && dbZoomSave && dbWinCount > 1) dbZoom(0);
    if (view->vw_nfiles && view->vw_files && view->vw_files[0]) dbRecRefresh(view, 1);
    dbRepaintWindows(dbViewList, dbWinCount, 0);
    DbView* target = view->vw_twin ? view->vw_twin : view;
    int entry = 0;
    for (int i = 0; view->vw_items && i < view->vw_nitems && !entry; ++i) {
      const DbViewItem& it = view->vw_items[i];
      const int type = (it.vi_flags & DB_ITEM_TYPE) >> 10;
      // An item counts as open to entry when its type is not 4, it is not calculated and bit
      // 0x0008 is clear. The first such item stops the search, and the answer is stored in the
      // twin view when there is one.
      entry = type != 4 && !(it.vi_flags & DB_ITEM_CALC) && !(it.vi_flags & 0x0008);
    }
    target->vw_hasentry = static_cast<int16_t>(entry);
  }
  std::memcpy(cmdLineBuffer, savedLine, sizeof cmdLineBuffer);
  return 1;
}
