// The word processor's file commands and what other parts reach of them: the
// load (60) and save (63) commands, the docket (58), file type (59) and lock
// (47, 50) commands, the new-name check, the save by command and the question
// about changed documents when the module is left, and the document switch key.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/file.h"
#include "wp/model/model.h"

void wpCmdLoad();
void wpCmdSave();
int wpCmdSaveRun();   // the save command: 1 target settled, 0 not, -6 locked
void wpDocketCmd();
void wpFileTypeCmd();
void wpLockCmd();
void wpCmdClose();     // 64: the current document closed, its windows show another
void wpCmdNewName();   // 61: the current document's file renamed
void wpDocNextKey();
// The document picker (request 23): a typed or picked name into the reply.
int wpDocPick(int type, char* text);
int wpDocPickKeyClass(int key, const char* answer);

// Shows a loaded document in the current window.
void wpLoadAttach(WpDocRec* doc);
// Settles where the current document is saved (typed name, prompted name or
// its own file): 1 when the save may go on.
int wpSaveTarget(const char* name);
// The safe rewrite of the document's file: 1 when written and committed.
int wpSaveWrite(WpDocRec* doc);
// Checks and prepares r as the current document's new file: 1 when it may take it.
int wpNewNameCheck(FileRec* r);
// Runs the save command with the name ("" for the document's own file); the
// caller reads cx_saved.
void wpSaveByCommand(const char* name);
// Asks about every changed document that may be saved: 0 when the user
// cancelled the exit.
int wpExitAsk();
// The module's shutdown step: recovery copies of the changed documents.
void wpShutdownStep(int fromSignal);
// One docket line for a document into out.
void wpDocketLine(const WpDocRec* d, char* out, size_t cap);
// Fills the command table's rows of the file commands.
void wpFilesInstall();

extern const uint8_t wpDocketChars[7];
enum : uint8_t { WP_LOCK_MARK = 0xA5 };  // byte 0 of a lock record of the salted form

enum {
  WP_MSG_LOADING = 85,
  WP_MSG_BACKUP_NAME = 2005,
  WP_MSG_OPEN_ALREADY = 2006,
  WP_MSG_NOT_FOUND = 2004,
  WP_MSG_READ_ONLY = 2180,
  WP_MSG_LOCKED_DOC = 2256,
  WP_MSG_SAVE_BACKUP = 2257,
  WP_MSG_SAME_NAME = 2008,
  WP_MSG_CANNOT_CREATE = 34882,
  WP_MSG_NAME_EXISTS = 1005,
  WP_MSG_CANNOT_WRITE = 2009,
  WP_MSG_ASK_NAME = 81,
  WP_MSG_WORD_DOC = 78,
  WP_MSG_WORD_TEXT = 79,
  WP_MSG_KIND_TEXT = 93,
  WP_MSG_NOT_WRITABLE = 2221,
  WP_MSG_OVERWRITE = 1004,
  WP_MSG_REOPEN = 35127,
  WP_MSG_SAVE_FAILED = 2007,
  WP_MSG_LOCKED_SAVE = 2125,
  WP_MSG_SAVE_WORD = 1122,
  WP_MSG_ASK_UNTITLED = 76,
  WP_MSG_ASK_CHANGED = 77,
  WP_MSG_ASK_EXIT_NAME = 34018,
  WP_MSG_ELLIPSIS = 1110,
  WP_MSG_STATE_CHANGED = 1111,
  WP_MSG_STATE_LOCKED = 1112,
  WP_MSG_STATE_PASSWORD = 1113,
  WP_MSG_DOCKET_LINE = 1114,
  WP_MSG_DOCKET_TITLE = 1103,
  WP_MSG_DOCKET_HEAD = 1104,
  WP_MSG_DOCKET_KEYS = 1115,
  WP_MSG_NEXT_DOC = 99,
  WP_MSG_PICK_TITLE = 42,
  WP_MSG_LOCKED_TYPE = 2241,
  WP_MSG_EXT_TEXT = 1143,
  WP_MSG_EXT_DOC = 1144,
  WP_MSG_TYPE_NOW = 1044,
  WP_MSG_LOCK_TEXT = 2019,
  WP_MSG_LOCKED_ALREADY = 2020,
  WP_MSG_LOCK_LENGTH = 2018,
  WP_MSG_LOCK_ASK = 1007,
  WP_MSG_NOT_LOCKED = 2021,
  WP_MSG_CLOSE_ASK = 97,
  WP_MSG_NEWNAME_LOCKED = 2122,
};
