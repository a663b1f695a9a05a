// Where a stored query's selected records go: read from the command's
// parameters, or asked for in a small dialog (a menu of four destinations,
// the name, the server's names, the fields) whose answers are added to the
// command line being recorded, so that the recorded line, run again, makes
// the same output without asking.
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/views/dbfield.h"
#include "db/views/dbpick.h"
#include "db/query/dbqout.h"
#include "db/query/dbqrun.h"
#include "db/query/dbquery.h"
#include "db/storage/dbhelp.h"
#include "db/storage/dbnav.h"
#include "db/storage/dbview.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/menu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"

DbqDestination dbqDest;
DbFieldRef dbqOutList[DBQ_OUT_MAX];
int dbqOutCount;

namespace {

enum : int { KEY_ESC = 763, KEY_LEAVE = 300 };

// The extension rule of a destination kind.
const char* ruleOf(int byte) {
  if (byte == DBQ_DEST_SELECTION) return dbqResultRules[0][0] ? dbqResultRules[0] : "idx";
  if (byte == DBQ_DEST_OWN) return dbqResultRules[1][0] ? dbqResultRules[1] : "db";
  return dbqResultRules[2][0] ? dbqResultRules[2] : "fdb";
}

void setKind(int byte) {
  dbqDest.dd_byte = static_cast<int16_t>(byte);
  dbqDest.dd_kind = byte == DBQ_DEST_SELECTION ? 0 : byte == DBQ_DEST_OWN ? 1 : 2;
  dbqDest.dd_server = byte == DBQ_DEST_SERVER;
  dbqDest.dd_set = 1;
}

void clearNames() {
  std::memset(dbqDest.dd_names, 0, sizeof dbqDest.dd_names);
}

// The destination file from name with the kind's rule: its full path goes
// into dbqPath. 0 after 2317 (also for a name holding a double quote, which
// could not be recorded in a command line).
int buildDest(const char* name, int byte) {
  FileRec f{};
  f.handle = -1;
  dbqPath[0] = 0;
  if (!name[0] || std::strchr(name, '"') || !fileBuildName(name, 0, ruleOf(byte), &f)) {
    msgError(DBQ_BAD_DEST);
    return 0;
  }
  fileGetPath(dbqPath, &f);
  return 1;
}

// The checks of a destination whose path is built: a selection a view shows
// already (2084), a database file that exists (2226); a server's database
// is the server's to judge.
int checkDest(int byte) {
  if (byte == DBQ_DEST_SERVER) return 1;
  if (byte == DBQ_DEST_SELECTION) {
    char stem[FILE_PATH_MAX];
    dbNameStem(stem, dbqPath);
    if (dbFindViewSelection(stem)) {
      msgError(DBQ_SEL_SHOWN);
      return 0;
    }
    return 1;
  }
  FileRec f{};
  f.handle = -1;
  if (fileBuildName(dbqPath, 0, ruleOf(byte), &f) && fileExistsPlain(&f)) {
    msgError(DBQ_DATA_EXISTS);
    return 0;
  }
  return 1;
}

// Adds text to the command line being recorded; 0 when it would not fit.
int record(const char* text) {
  const size_t len = std::strlen(cmdLineBuffer);
  return strCopyBounded(cmdLineBuffer + len, sizeof cmdLineBuffer - len, text);
}

int defaultMenuChange = 0;
void menuChange(int item) {
  defaultMenuChange = item;
  helpContext = static_cast<uint16_t>(DBQ_MENU_HELP + item);
  msgDescNumber = static_cast<int16_t>(item == 0 ? DBQ_MENU_DESC0 : DBQ_MENU_DESC);
  msgDescLineDraw();
}

int menuKeys() {
  const int k = keyGet();
  return k == KEY_ESC || k == KEY_LEAVE ? 0 : 1;
}

int realMenu() {
  char items[256];
  msgGetText(DBQ_MENU_ITEMS, items, sizeof items);
  msgPromptLine(cmdLineBuffer);
  const char* head = msgGetText(DBQ_MENU_PROMPT, nullptr);
  const int row = ScreenLayout[LAY_MENU_ROW];
  const int normal = scrColorRoles[ROLE_STANDARD], high = scrColorRoles[ROLE_INV_STANDARD];
  scrFillRow(row, normal);
  scrPutString(head ? head : "", normal, row, 1);
  const int col = (head ? static_cast<int>(std::strlen(head)) : 0) + 2;
  menuChange(0);
  const int r = menuRun(items, 0, normal, high, row, col, row, ScreenLayout[LAY_LAST_COL], menuChange, menuKeys, 0);
  scrFillRow(row, normal);
  return r < 0 ? -1 : r;
}

int realLine(int msg, int hidden, char* out) {
  out[0] = 0;
  int r;
  if (hidden) {
    const int col = msgInfo(msg);
    r = edLineRun("", uiMessageRow(), col + 1, 255, uiColour(ROLE_STANDARD), nullptr, nullptr, 1);
  } else {
    r = edLineAsk(msg, "", 255);
  }
  if (!r || keyCurrent == KEY_ESC) {
    std::memset(edSharedText, 0, sizeof edSharedText);
    return 0;
  }
  strCopyN(out, edSharedText, 255);
  if (hidden) std::memset(edSharedText, 0, sizeof edSharedText);
  return 1;
}

int realFile(const char* chooser, char* out) {
  out[0] = 0;
  if (!filePrompt(chooser, 256)) return 0;
  strCopyN(out, filePromptUp.sharedText ? filePromptUp.sharedText : "", 255);
  return 1;
}

int realPick(char* text, DbFieldRef* list, int limit) {
  (void)limit;
  text[0] = 0;
  return dbPickField(nullptr, text, list, 0, 0, 0, 0);
}

int twiceIn(const DbFieldRef* list, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (list[i].view == list[j].view && list[i].item == list[j].item) return 1;
  return 0;
}

// The parameter-stream form: the first byte was given.
int fromParameters(int byte) {
  if (byte < DBQ_DEST_SELECTION || byte > DBQ_DEST_OWN) {
    msgError(DBQ_BAD_DEST);
    return 0;
  }
  setKind(byte);
  char name[FILE_PATH_MAX];
  std::snprintf(name, sizeof name, "%s", prmString());
  if (byte == DBQ_DEST_SERVER)
    for (auto& n : dbqDest.dd_names) std::snprintf(n, sizeof n, "%s", prmText());
  if (!buildDest(name, byte)) return 0;
  if (byte != DBQ_DEST_SELECTION) {
    char list[CMD_TEXT_BUF];
    std::snprintf(list, sizeof list, "%s", prmText());
    if (!dbqParseOutFields(list)) return 0;
  }
  return checkDest(byte);
}

// The dialog: the menu again until a destination is complete or it is left.
int ask() {
  if (superUp.pfRunning && superUp.pfRunning()) {
    msgError(DBQ_IN_PROCEDURE);
    return 0;
  }
  const uint16_t savedHelp = helpContext;
  const int16_t savedDesc = msgDescNumber;
  const size_t lineLen = std::strlen(cmdLineBuffer);
  int result = 0;
  for (int rounds = 0; rounds < 10000; ++rounds) {
    clearNames();
    cmdLineBuffer[lineLen] = 0;
    dbqOutCount = 0;
    const int choice = dbqDialog.menu();
    if (choice < 0 || choice > 3) break;
    const int byte = choice + 1;
    char name[256] = "";
    int got;
    if (choice == 0) {
      helpContext = DBQ_MENU_HELP;
      msgDescNumber = DBQ_SEL_DESC;
      msgDescLineDraw();
      char chooser[256];
      msgGetText(DBQ_SEL_CHOOSER, chooser, sizeof chooser);
      got = dbqDialog.file(chooser, name);
    } else {
      got = dbqDialog.line(DBQ_ASK_NAME, 0, name);
      if (got && choice == 2) {
        helpContext = DBQ_SERVER_HELP;
        for (int i = 0; i < 3 && got; ++i) got = dbqDialog.line(DBQ_ASK_SERVER + i, i == 2, dbqDest.dd_names[i]);
      }
    }
    if (!got || !name[0]) continue;
    setKind(byte);
    if (!buildDest(name, byte) || !checkDest(byte)) continue;
    if (choice == 0) {
      char text[256];
      msgGetText(DBQ_REC_SELECTION, text, sizeof text);
      if (!record(text) || !record(dbqPath) || !record("\"")) {
        cmdLineBuffer[lineLen] = 0;
        msgError(DBQ_LINE_TOO_LONG);
        continue;
      }
      result = 1;
      break;
    }
    if (dbqOutFields(dbqDest.dd_names[0], dbqDest.dd_names[1], dbqDest.dd_names[2], dbqDest.dd_kind,
                     dbqDest.dd_server) > 0) {
      result = 1;
      break;
    }
  }
  if (!result) {
    cmdLineBuffer[lineLen] = 0;
    dbqDest.dd_set = 0;
    dbqPath[0] = 0;
    clearNames();
  }
  helpContext = savedHelp;
  msgDescNumber = savedDesc;
  return result;
}

}  // namespace

DbqDialogIo dbqDialog = {realMenu, realLine, realFile, realPick};

void dbqDialogReset() { dbqDialog = {realMenu, realLine, realFile, realPick}; }

int dbqParseOutFields(const char* text) {
  DbFieldRef* list = dbqOutList;
  const int n = text && text[0] ? dbParseFieldRefs(text, &list, DBQ_OUT_MAX) : 0;
  if (n <= 0) {
    dbqOutCount = 0;
    msgError(DBQ_NO_FIELD);
    return 0;
  }
  if (twiceIn(dbqOutList, n)) {
    dbqOutCount = 0;
    msgError(DBQ_FIELD_TWICE);
    return 0;
  }
  dbqOutCount = n;
  return n;
}

int dbqOutFields(const char* name1, const char* name2, const char* name3, int kind, int server) {
  const size_t base = std::strlen(cmdLineBuffer);
  char text[256];
  int ok;
  if (kind == 1) {
    ok = record(msgGetText(DBQ_REC_OWN, text, sizeof text)) && record(dbqPath);
  } else if (server) {
    ok = record(msgGetText(DBQ_REC_SERVER, text, sizeof text)) && record(dbqPath);
    const char* names[3] = {name1, name2, name3};
    for (int i = 0; ok && i < 3; ++i) ok = record("\" \"") && record(names[i] ? names[i] : "");
    // The password is in the line: it goes to neither the history nor a recording.
    cmdLineSecret = 1;
  } else {
    ok = record(msgGetText(DBQ_REC_KIT, text, sizeof text)) && record(dbqPath);
  }
  ok = ok && record(msgGetText(DBQ_REC_FIELDS, text, sizeof text));
  if (!ok) {
    cmdLineBuffer[base] = 0;
    msgError(DBQ_LINE_TOO_LONG);
    return 0;
  }
  const uint16_t savedHelp = helpContext;
  const int16_t savedDesc = msgDescNumber;
  int count = 0;
  for (int rounds = 0; rounds < 10000; ++rounds) {
    helpContext = DBQ_FIELDS_HELP;
    msgDescNumber = DBQ_FIELDS_DESC;
    msgDescLineDraw();
    char list[256] = "";
    const int n = dbqDialog.pick(list, dbqOutList, DBQ_OUT_MAX);
    if (n <= 0) break;
    if (twiceIn(dbqOutList, n)) {
      msgError(DBQ_FIELD_TWICE);
      continue;
    }
    if (std::strlen(cmdLineBuffer) + std::strlen(list) + 3 > DBQ_RECORD_MAX) {
      msgError(DBQ_LINE_TOO_LONG);
      continue;
    }
    record(" \"");
    record(list);
    record("\"");
    count = n;
    break;
  }
  helpContext = savedHelp;
  msgDescNumber = savedDesc;
  dbqOutCount = count;
  if (!count) {
    // Back to the menu: what this destination added goes again.
    std::memset(cmdLineBuffer + base, 0, sizeof cmdLineBuffer - base);
    if (server) cmdLineSecret = 0;
  }
  return count;
}

int dbqDestination() {
  std::memset(&dbqDest, 0, sizeof dbqDest);
  dbqOutCount = 0;
  const int byte = cmdCursor ? *cmdCursor++ : 0;
  const int r = byte ? fromParameters(byte) : ask();
  if (!r) {
    dbqDest.dd_set = 0;
    dbqOutCount = 0;
  }
  return r;
}
