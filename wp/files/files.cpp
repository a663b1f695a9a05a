// The word processor's file commands: load and save, the save target with its
// refusals and questions, the new-name check the file type command shares,
// the file type and lock commands, the docket, the document request and the
// key that switches documents. A save always writes a work copy beside the
// file and puts it in place only when the writer succeeded, so the old file
// survives any failure; a failed load leaves the open documents as they were.
#include "wp/files/files.h"
#include "wp/files/fileslocal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/macro.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/update.h"
#include "widgets/editfield.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/files/docfile.h"
#include "wp/edit/gotocmd.h"
#include "wp/edit/hidden.h"
#include "wp/edit/status.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"
#include "wp/model/wpup.h"

namespace {

int byteParam() { return cmdCursor ? *cmdCursor++ : 0; }

int extIs(const FileRec* f, const char* ext) {
  char e[FILE_PATH_MAX];
  fileGetExt(e, f);
  return std::strcmp(e, ext) == 0;
}
int isBackupName(const FileRec* f) { return extIs(f, "bdc") || extIs(f, "btx"); }

// A document may be saved unless it carries a lock set before it was opened.
int mayBeSaved(const WpDocRec* d) { return d->dc_kind == 1 || d->dc_lock[0] == 0 || d->dc_lockSet; }

// Closes a document's open file; an empty file this run created goes again.
void closeOwnFile(WpDocRec* d) {
  if (!(d->dc_file.flags & FILE_OPEN)) return;
  const long size = fileSeekEnd(&d->dc_file);
  fileClose(&d->dc_file);
  if (size == 0 && (d->dc_file.flags & FILE_CREATED)) fileDelete(&d->dc_file);
}

int wpExitNoRefresh() { return 0; }

void docShow(WpDocRec* d) {
  wpCtx.cx_doc = d;
  wpCtx.cx_winCopy.wr_doc = d;
  if (wpCtx.cx_win) wpCtx.cx_win->wr_doc = d;
}

}  // namespace

// The docket's display characters: the current document's two marks, the
// heading's column mark, and the marks below the list (all shown, more below,
// more above, both).
const uint8_t wpDocketChars[7] = {'>', '>', '|', ' ', 'v', '^', ':'};

// ---- load ------------------------------------------------------------------------------------
void wpLoadAttach(WpDocRec* doc) {
  docShow(doc);
  WpWinRec& w = wpCtx.cx_winCopy;
  w.wr_attrText = doc->dc_attrText;
  w.wr_attrMark = doc->dc_attrMark;
  w.wr_attrFrame = doc->dc_attrFrame;
  wpWinStore(wpCtx.cx_win, w);
  if (wpCtx.cx_win && wpCtx.cx_win->wr_anchor) wpWinMarkDrop();
  if (doc->dc_defAlign > 1 && doc->dc_defIndent) doc->dc_defIndent = 0;
  wpCursorDocStart();
  wpCoreUp.redisplay(1, 1);
  wpUp.lingFollowDocument();
}

void wpCmdLoad() {
  wpStatusMsg(msgGetText(WP_MSG_LOADING, nullptr));
  while (wpCtx.cx_pagePending && wpCoreUp.paginateOne()) {
  }
  const WpCursor back = wpCtx.cx_cur;
  char name[FILE_PATH_MAX];
  textParam(name, sizeof name);
  FileRec rec{};
  WpDocRec* previous = wpCtx.cx_doc;
  if (!fileBuildName(name, FOLDER_DATA, nullptr, &rec)) {
    fileCreateError();
  } else if (isBackupName(&rec)) {
    msgError(WP_MSG_BACKUP_NAME);
  } else if (wpDocFindByName(name)) {
    msgError(WP_MSG_OPEN_ALREADY);
  } else if (!fileFindExt(name, FOLDER_DATA, "doctxt   ", &rec)) {
    msgError(WP_MSG_NOT_FOUND);
  } else {
    int readOnly = 0;
    if (!fileOpen(&rec, FM_RW_READERS)) {
      readOnly = 1;
      if (!fileOpen(&rec, FM_READ_SHARED)) readOnly = -1;
    }
    if (readOnly < 0) {
      msgError(WP_MSG_CANNOT_OPEN);
    } else {
      char path[FILE_PATH_MAX];
      WpDocRec* doc = wpDocNew(fileGetPath(path, &rec));
      if (!doc) {
        fileClose(&rec);
        msgError(WP_MSG_LOAD_MEMORY);
      } else {
        wpCtx.cx_doc = doc;
        const int flags = wpLoadFile(&rec, doc);
        if (!flags) {
          wpCtx.cx_doc = previous;
          wpDocFree(doc);
          fileClose(&rec);
          wpCtx.cx_cur = back;
        } else {
          if (readOnly) fileCloseKept(&rec, WP_MSG_READ_ONLY);
          else if (fileCloseDocsPref()) fileClose(&rec);
          doc->dc_file = rec;
          if (!(doc->dc_file.flags & FILE_OPEN)) doc->dc_file.handle = -1;
          int shownElsewhere = 0;
          for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
            if (w != wpCtx.cx_win && w->wr_doc == previous) shownElsewhere = 1;
          if (previous && previous == wpDocMade && previous->dc_changed == 0 && !shownElsewhere) wpDocFree(previous);
          doc->dc_next = wpDocList;
          wpDocList = doc;
          wpLoadAttach(doc);
          if (flags & WP_LOAD_HIDDEN) {
            // Hidden text loads in the lines; collapsed is how it is shown.
            doc->dc_optBits |= WP_OPT_HIDDEN;
            const uint16_t changed = doc->dc_changed;
            wpHiddenCollapseAll();
            doc->dc_changed = changed;
            wpCursorDocStart();
            wpCoreUp.redisplay(1, 1);
          }
          if (doc->dc_lock[0]) msgInfof("%s", msgGetText(WP_MSG_LOCKED_DOC, nullptr));
        }
      }
    }
  }
  wpCtx.cx_abort = 0;
  if (wpCtx.cx_doc) {
    wpWinSyncShow();
    wpStatusLine();
  }
}

// ---- save ------------------------------------------------------------------------------------
int wpNewNameCheck(FileRec* r) {
  WpDocRec* d = wpCtx.cx_doc;
  char name[FILE_PATH_MAX];
  fileGetName(name, r);
  if (std::strcmp(fileBaseName(r->path), r->path) == 0) {
    // No folder: the folder of the document's own file.
    char dir[FILE_PATH_MAX], stem[FILE_PATH_MAX], ext[FILE_PATH_MAX], full[FILE_PATH_MAX * 2];
    FileRec own{};
    fileBuildName(d && d != wpDocMade ? d->dc_name : "d", FOLDER_DATA, "", &own);
    fileGetDir(dir, &own);
    fileGetStem(stem, r);
    fileGetExt(ext, r);
    std::snprintf(full, sizeof full, "%s%s", dir, stem);
    if (!fileBuildName(full, FOLDER_AS_TYPED, ext, r)) {
      fileCreateError();
      return 0;
    }
  }
  if (isBackupName(r)) {
    msgError(WP_MSG_SAVE_BACKUP);
    return 0;
  }
  char stemName[FILE_PATH_MAX];
  WpDocRec* same = wpDocFindByName(fileGetName(stemName, r));
  if (same && same != d) {
    msgError(WP_MSG_SAME_NAME);
    return 0;
  }
  if (!fileExistsPlain(r)) {
    if (!fileCreate(r)) {
      msgError(WP_MSG_CANNOT_CREATE);
      return 0;
    }
    if (fileCloseDocsPref()) {
      fileClose(r);
      fileDelete(r);
    }
  } else {
    superUp.msgClear();
    if (askMsg(WP_MSG_NAME_EXISTS) != 1) return 0;
    if (!fileOpen(r, FM_RW_READERS)) {
      msgError(WP_MSG_CANNOT_WRITE);
      return 0;
    }
    if (fileCloseDocsPref()) fileClose(r);
  }
  if (d) closeOwnFile(d);
  return 1;
}

int wpSaveTarget(const char* typed) {
  WpDocRec* d = wpCtx.cx_doc;
  char name[FILE_PATH_MAX];
  strCopyN(name, typed ? typed : "", sizeof name - 1);
  if (!name[0]) {
    if (d == wpDocMade) {
      char label[256];
      std::snprintf(label, sizeof label, msgGetText(WP_MSG_ASK_NAME, nullptr),
                    msgGetText(d->dc_kind == 0 ? WP_MSG_WORD_DOC : WP_MSG_WORD_TEXT, nullptr));
      if (!edLineEnter(label, "", 520) || !edSharedText[0]) return 0;
      strCopyN(name, edSharedText, sizeof name - 1);
    } else {
      fileGetPath(name, &d->dc_file);
    }
  }
  FileRec r{};
  if (!fileBuildName(name, FOLDER_DATA, d->dc_kind ? "txt" : "doc", &r)) {
    fileCreateError();
    return 0;
  }
  if (isBackupName(&r)) {
    msgError(WP_MSG_SAVE_BACKUP);
    return 0;
  }
  WpDocRec* same = wpDocFindByName(name);
  if (same && same != d) {
    msgError(WP_MSG_SAME_NAME);
    return 0;
  }
  char mine[FILE_PATH_MAX], built[FILE_PATH_MAX];
  fileGetPath(mine, &d->dc_file);
  fileGetPath(built, &r);
  // The document's own file is the file itself, however the name reaches it.
  const int own = d != wpDocMade && fileSameFile(mine, built);
  const int exists = fileExistsPlain(&r);
  if (exists && own) {
    if (!(d->dc_file.mode & 0x8000) && !(d->dc_file.mode & 0x0002)) {
      msgError(WP_MSG_NOT_WRITABLE);
      return 0;
    }
  } else {
    superUp.msgClear();
    if (!exists) {
      if (!fileCreate(&r)) {
        msgError(WP_MSG_CANNOT_CREATE);
        return 0;
      }
    } else {
      if (askMsg(WP_MSG_OVERWRITE) != 1) return 0;
      if (!fileOpen(&r, FM_RW_READERS)) {
        msgError(WP_MSG_CANNOT_WRITE);
        return 0;
      }
    }
    closeOwnFile(d);
    d->dc_file = r;
    fileGetPath(d->dc_name, &d->dc_file);
    if (d == wpDocMade) wpDocMade = nullptr;
  }
  if (!(d->dc_file.flags & FILE_OPEN) && ((d->dc_file.mode & 0x8000) || (d->dc_file.mode & 0x0002))) {
    if (!fileReopen(&d->dc_file)) {
      msgError(WP_MSG_REOPEN);
      return 0;
    }
  }
  return 1;
}

// Steps 4 and 5: the safe rewrite of dc_file through the writer of the kind.
int wpSaveWrite(WpDocRec* d) {
  const char* rule = d->dc_kind ? "=btx" : "=bdc";
  FileRec work{};
  if (!updOpen(&d->dc_file, &work, rule, UPD_REWRITE)) return 0;
  WpDocRec* keep = wpCtx.cx_doc;
  // Collapsed hidden text is written in its place: expanded for the write,
  // collapsed again after it (the text writer has no reader of side lists).
  const int collapsed = d == keep && (d->dc_optBits & WP_OPT_HIDDEN) && d->dc_hiddenMode && d->dc_sideCount > 1;
  const uint16_t before = d->dc_changed;
  if (collapsed) {
    wpHiddenExpandAll();
    d->dc_hiddenMode = 1;
    d->dc_changed = before;
  }
  wpCtx.cx_doc = d;
  const uint16_t changed = d->dc_changed;
  const int ok = d->dc_kind ? wpTextWrite(&work) : wpDocWrite(&work);
  wpCtx.cx_doc = keep;
  if (collapsed) {
    const uint16_t now = d->dc_changed;
    wpHiddenCollapseAll();
    d->dc_changed = now;
  }
  if (ok && updCommit(&d->dc_file, &work, rule)) {
    if (superRefreshHook) superRefreshHook();
    wpCtx.cx_saved = 1;
    if (wpNoticePending) wpUp.tellUser();
    return 1;
  }
  // The writer marked the document saved, but the file still holds the old
  // contents: the document keeps its changes. The status row loses the
  // writer's notice.
  d->dc_changed = changed;
  if (!ok) updAbandon(&d->dc_file, &work, rule);
  wpStatusLine();
  msgError(WP_MSG_SAVE_FAILED);
  return 0;
}

int wpCmdSaveRun() {
  wpCtx.cx_saved = 0;
  WpDocRec* d = wpCtx.cx_doc;
  if (!d) return 0;
  scrCursorPush(0);
  int result;
  if (d->dc_kind == 0 && d->dc_lock[0] && !d->dc_lockSet) {
    msgError(WP_MSG_LOCKED_SAVE);
    result = -6;
  } else {
    char name[FILE_PATH_MAX] = "";
    if (byteParam()) {
      const char* t = prmString();
      strCopyN(name, t ? t : "", sizeof name - 1);
    }
    result = wpSaveTarget(name);
    if (result) {
      // A save refused before anything was written leaves no new file: the
      // empty file the target's preparation made goes again.
      if (!wpSaveWrite(d) && (d->dc_file.flags & (FILE_OPEN | FILE_CREATED)) == (FILE_OPEN | FILE_CREATED) &&
          fileSeekEnd(&d->dc_file) == 0)
        closeOwnFile(d);
      if (fileCloseDocsPref() && (d->dc_file.flags & FILE_OPEN)) fileClose(&d->dc_file);
    }
  }
  scrCursorPop();
  return result;
}

void wpCmdSave() { wpCmdSaveRun(); }

void wpSaveByCommand(const char* name) {
  // Room for a whole file name: a name cut short would save under another name.
  char line[static_cast<int>(SUPER_LINE) + FILE_PATH_MAX];
  std::snprintf(line, sizeof line, "%s \"%.*s\"", msgGetText(WP_MSG_SAVE_WORD, nullptr), FILE_PATH_MAX,
                name ? name : "");
  wpUp.runCmdText(line);
}

// The question about every changed document when the module is left: 1 when
// the exit may go on, 0 when the user cancelled it.
int wpExitAsk() {
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    if (d->dc_changed == 0 || !mayBeSaved(d)) continue;
    if (wpCtx.cx_winCopy.wr_doc != d) {
      docShow(d);
      wpCtx.cx_winCopy.wr_attrText = d->dc_attrText;
      wpCtx.cx_winCopy.wr_attrFrame = d->dc_attrFrame;
      wpPosMarkGoto();
      wpCoreUp.redisplay(0, 0);
      wpStatusLine();
    }
    for (;;) {
      superUp.msgClear();
      char question[600];
      if (d == wpDocMade) {
        std::snprintf(question, sizeof question, "%s", msgGetText(WP_MSG_ASK_UNTITLED, nullptr));
      } else {
        char stem[FILE_PATH_MAX];
        std::snprintf(question, sizeof question, msgGetText(WP_MSG_ASK_CHANGED, nullptr),
                      msgGetText(WP_MSG_WORD_DOC + (d->dc_kind ? 1 : 0), nullptr), fileGetStem(stem, &d->dc_file));
      }
      const int reply = askReplyDefault(question);
      if (reply == 0) return 0;
      if (reply != 1) break;
      if (!edLineAsk(WP_MSG_ASK_EXIT_NAME, d == wpDocMade ? "" : d->dc_name, 520)) continue;
      char name[FILE_PATH_MAX];
      strCopyN(name, edSharedText, sizeof name - 1);
      wpCtx.cx_saved = 0;
      docShow(d);
      // The status line stays as it is while the save runs.
      int (*refresh)() = superRefreshHook;
      superRefreshHook = wpExitNoRefresh;
      wpSaveByCommand(name);
      superRefreshHook = refresh;
      if (wpCtx.cx_saved) break;
    }
  }
  return 1;
}

// When the program ends with the module still running (a signal): every
// changed document is written in its own kind (document or text) to a
// recovery copy beside its file, the untitled one into the data folder. The
// documents and their files stay as they are; nothing is asked.
void wpShutdownStep(int) {
  if (!wpModuleActive) return;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    if (d->dc_changed == 0) continue;
    char doc[FILE_PATH_MAX];
    if (d != wpDocMade && d->dc_file.path[0]) {
      strCopyN(doc, d->dc_file.path, sizeof doc - 1);
    } else if (!superRecoveryUntitled(d->dc_name[0] ? d->dc_name : msgGetText(WP_MSG_UNTITLED, nullptr), doc,
                                      sizeof doc)) {
      superRecoveryReport(d->dc_name, nullptr);
      continue;
    }
    FileRec copy{};
    if (!superRecoveryBegin(doc, &copy)) continue;
    WpDocRec* keep = wpCtx.cx_doc;
    const uint16_t changed = d->dc_changed;
    wpCtx.cx_doc = d;
    const int ok = d->dc_kind ? wpTextWrite(&copy) : wpDocWrite(&copy);
    wpCtx.cx_doc = keep;
    d->dc_changed = changed;  // the document's own file still lacks the changes
    superRecoveryEnd(doc, &copy, ok);
  }
}

// ---- the list of documents ---------------------------------------------------------------------
void wpDocketLine(const WpDocRec* d, char* out, size_t cap) {
  char name[64];
  const char* full = d == wpDocMade ? msgGetText(WP_MSG_UNTITLED, nullptr) : d->dc_name;
  const size_t len = std::strlen(full);
  if (len < 36) {
    std::snprintf(name, sizeof name, "%-35.35s", full);
  } else {
    char dots[3] = {};
    std::memcpy(dots, msgGetText(WP_MSG_ELLIPSIS, nullptr), 2);
    std::snprintf(name, sizeof name, "%.2s%.2s%.31s", full, dots, full + len - 31);
  }
  char state[128] = "";
  if (d->dc_changed) strCopyN(state, msgGetText(WP_MSG_STATE_CHANGED, nullptr), sizeof state - 1);
  const char* extra[2] = {d->dc_lock[0] ? msgGetText(WP_MSG_STATE_LOCKED, nullptr) : nullptr,
                          d->dc_cipher.method ? msgGetText(WP_MSG_STATE_PASSWORD, nullptr) : nullptr};
  for (const char* e : extra) {
    if (!e) continue;
    if (state[0]) std::strncat(state, ", ", sizeof state - std::strlen(state) - 1);
    std::strncat(state, e, sizeof state - std::strlen(state) - 1);
  }
  const int current = d == wpCtx.cx_doc;
  const char marks[3] = {current ? static_cast<char>(wpDocketChars[0]) : ' ',
                         current ? static_cast<char>(wpDocketChars[1]) : ' ', 0};
  std::snprintf(out, cap, msgGetText(WP_MSG_DOCKET_LINE, nullptr), marks, name,
                msgGetText(d->dc_kind ? WP_MSG_KIND_TEXT : WP_MSG_WORD_DOC, nullptr), state);
}

void wpDocketCmd() {
  superUp.msgClear();
  enum { LINE = 82 };
  int count = 0;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) ++count;
  std::vector<std::string> lines;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    char buf[LINE + 40];
    wpDocketLine(d, buf, sizeof buf);
    lines.emplace_back(buf);
  }
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  int height = bottom - top + 1;
  if (height < 6) height = 6;
  int width = scrScreenCols;
  if (width < 80) width = 80;
  (void)width;
  int shown = height - 4;
  if (shown <= 0) shown = 1;
  int first = 0;
  const int attr = scrColorRoles[ROLE_STANDARD];
  for (;;) {
    for (int r = top; r < top + height; ++r) scrFillRow(r, attr);
    scrPutString(msgGetText(WP_MSG_DOCKET_TITLE, nullptr), attr, top, 1);
    std::string heading = msgGetText(WP_MSG_DOCKET_HEAD, nullptr);
    for (size_t at : {static_cast<size_t>(40), static_cast<size_t>(51)})
      if (heading.size() > at) heading[at] = static_cast<char>(wpDocketChars[2]);
    scrPutString(heading.c_str(), attr, top + 2, 1);
    for (int i = 0; i < shown && first + i < count; ++i)
      scrPutString(lines[static_cast<size_t>(first + i)].c_str(), attr, top + 4 + i, 2);
    int mark = wpDocketChars[3];
    if (count > shown) mark = first == 0 ? wpDocketChars[4] : first + shown >= count ? wpDocketChars[5] : wpDocketChars[6];
    const char m[2] = {static_cast<char>(mark), 0};
    const int below = top + 4 + (count < shown ? count : shown);
    if (below < top + height) scrPutString(m, attr, below, 2);
    msgInfof("%s", msgGetText(WP_MSG_DOCKET_KEYS, nullptr));
    const int key = keyGet();
    if (key == WP_KEY_ESC || key == WP_KEY_ENTER || key == WP_KEY_F10) break;
    if (key == SUPER_KEY_UP && first > 0) --first;
    else if (key == SUPER_KEY_DOWN && first + shown < count) ++first;
    else noiseNotify();
  }
  superRepaint = 1;
  wpCoreUp.redisplay(1, 1);
}

// ---- the document picker -----------------------------------------------------------------------
// The typed answer of the picker's edit line and where it is drawn.
static char pickAnswer[260];
static int pickRow, pickCol, pickWidth, pickEnded, pickHasList;

static void pickDrawAnswer() {
  scrPutPadded(pickAnswer, scrColorRoles[ROLE_STANDARD], pickRow, pickCol);
  if (pickWidth > 0) {
    const int n = static_cast<int>(std::strlen(pickAnswer));
    if (n < pickWidth) scrPutPadded(std::string(static_cast<size_t>(pickWidth - n), ' ').c_str(),
                                    scrColorRoles[ROLE_STANDARD], pickRow, pickCol + n);
  }
}

// 3 (the edit line keeps it) or 4 (the list takes it).
int wpDocPickKeyClass(int key, const char* answer) {
  if (key == ' ' && !answer[0]) return 4;
  if (key == WP_KEY_BACKSPACE || (key >= 32 && key < 256 && key != 127)) return 3;
  return 4;
}

// The edit line as the list's key source: 1 hands the key to the list,
// 0 ends the prompt (pickEnded tells how).
int wpDocPickKeys() {
  for (;;) {
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ESC) {
      pickAnswer[0] = '\0';
      pickEnded = 1;
      return 0;
    }
    if ((key == WP_KEY_ENTER || key == WP_KEY_F10) && pickAnswer[0]) {
      pickEnded = 2;
      return 0;
    }
    if (key != WP_KEY_ENTER && key != WP_KEY_F10 && wpDocPickKeyClass(key, pickAnswer) == 3) {
      const size_t n = std::strlen(pickAnswer);
      if (key == WP_KEY_BACKSPACE) {
        if (n) pickAnswer[n - 1] = '\0';
        else noiseNotify();
      } else if (n + 1 < sizeof pickAnswer) {
        pickAnswer[n] = static_cast<char>(key);
        pickAnswer[n + 1] = '\0';
      } else {
        noiseNotify();
      }
      pickDrawAnswer();
      continue;
    }
    // Everything else goes to the list; without one the answer stands.
    if (!wpDocList) noiseNotify();
    if (!pickHasList) {
      pickEnded = 2;
      return 0;
    }
    if (key == WP_KEY_ENTER || key == WP_KEY_F10) keyCurrent = WP_KEY_ENTER;
    return 1;
  }
}

int wpDocPick(int, char* text) {
  superReplyText()[0] = '\0';
  pickAnswer[0] = '\0';
  if (wpCtx.cx_pickDoc) {
    // The answer was typed ahead by the document-switch key.
    wpCtx.cx_pickDoc = 0;
    size_t n = 0;
    while (keyPeek() != KEY_NONE) {
      const int key = keyGet();
      if (key == WP_KEY_ENTER) break;
      if (key >= 32 && key < 256 && n + 1 < sizeof pickAnswer) pickAnswer[n++] = static_cast<char>(key);
    }
    pickAnswer[n] = '\0';
    superReplySet(pickAnswer);
    return 6;
  }
  WpDocRec* cur = wpCtx.cx_doc;
  int count = wpDocMade ? 0 : 1;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) ++count;
  std::vector<std::string> names;
  if (count >= 2) {
    char stem[FILE_PATH_MAX];
    for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
      if (d == cur) continue;
      names.push_back(d == wpDocMade ? msgGetText(WP_MSG_UNTITLED, nullptr) : fileGetStem(stem, &d->dc_file));
    }
    if (!wpDocMade) names.push_back(msgGetText(WP_MSG_UNTITLED, nullptr));
  }
  pickHasList = count >= 2 && !names.empty() ? 1 : 0;
  pickRow = ScreenLayout[LAY_PROMPT_ROW];
  pickCol = msgInfof("%s", text ? text : "");
  pickWidth = std::max(0, static_cast<int>(ScreenLayout[LAY_LAST_COL]) - pickCol);
  pickEnded = 0;
  scrCursorPush(1);
  if (pickHasList) {
    std::vector<char*> entries;
    size_t widest = 0;
    for (std::string& s : names) {
      entries.push_back(s.data());
      widest = std::max(widest, s.size());
    }
    const int n = static_cast<int>(entries.size());
    // Below the work area's text: the list's box ends on its last row.
    const int top = static_cast<int>(ScreenLayout[LAY_LAST_ROW]) - std::min(n, 6) - 1;
    const int width = std::min(static_cast<int>(widest) + 7, static_cast<int>(ScreenLayout[LAY_LAST_COL]) - 2);
    const int pick = promptList(entries.data(), 0, scrColorRoles[ROLE_STANDARD], std::max(1, top), 2,
                                static_cast<int>(ScreenLayout[LAY_LAST_ROW]), 2 + width, wpDocPickKeys, n,
                                msgGetText(WP_MSG_PICK_TITLE, nullptr), 0);
    if (!pickEnded && pick >= 0 && pick < n) strCopyN(pickAnswer, entries[static_cast<size_t>(pick)], sizeof pickAnswer - 1);
    superRepaint = 1;
  } else {
    while (!pickEnded) wpDocPickKeys();
  }
  scrCursorPop();
  superUp.msgClear();
  if (pickEnded == 1) {
    superReplyCancel = 1;
  } else {
    superReplySet(pickAnswer);
  }
  return 6;
}

void wpDocNextKey() {
  if (wpCtx.cx_abort || !wpDocList) return;
  WpDocRec* before = nullptr;
  for (WpDocRec* d = wpDocList; d; d = d->dc_next) {
    if (d == wpCtx.cx_doc) break;
    before = d;
  }
  if (!before) {
    // The current document heads the list: the last one is before it.
    for (WpDocRec* d = wpDocList; d; d = d->dc_next) before = d;
  }
  if (!before || before == wpCtx.cx_doc) {
    noiseNotify();
    return;
  }
  char stem[FILE_PATH_MAX];
  const char* name = before == wpDocMade ? msgGetText(WP_MSG_UNTITLED, nullptr) : fileGetStem(stem, &before->dc_file);
  // Queued text reads a byte of 0xFB or above as a key-page prefix: such a
  // character of the name goes in behind the prefix of page 0.
  char typed[2 * FILE_PATH_MAX];
  size_t t = 0;
  for (const char* c = name; *c && t + 2 < sizeof typed; ++c) {
    if (static_cast<uint8_t>(*c) >= 0xFB) typed[t++] = static_cast<char>(0xFB);
    typed[t++] = *c;
  }
  typed[t] = '\0';
  char text[SUPER_LINE];
  const int n = std::snprintf(text, sizeof text, msgGetText(WP_MSG_NEXT_DOC, nullptr), typed);
  if (n < 0 || n + 3 >= static_cast<int>(sizeof text)) {
    noiseNotify();  // too long for a command line: nothing is typed
    return;
  }
  // Enter, as the key of page 2 it is.
  text[n] = static_cast<char>(0xFD);
  text[n + 1] = static_cast<char>(WP_KEY_ENTER & 0xFF);
  text[n + 2] = '\0';
  // The keyboard's own typeahead entry holds 20 bytes, too few for a long
  // name: the command goes through an entry of a command line's size.
  static MacroNode entry;
  static uint8_t entryText[SUPER_LINE];
  std::memcpy(entryText, text, static_cast<size_t>(n) + 3);
  entry.text = entryText;
  if (!(entry.flags & MAC_PLAYING)) keyPlayPush(&entry);
  entry.pos = 0;
  entry.repeat = 0;
  entry.flags = MAC_PLAYING | MAC_LITERAL;
}

// ---- file type and lock --------------------------------------------------------------------------
void wpFileTypeCmd() {
  WpDocRec* d = wpCtx.cx_doc;
  byteParam();
  const int op = byteParam();
  if (!d) return;
  if ((op == 1 && d->dc_kind == 1) || (op == 2 && d->dc_kind == 0)) {
    wpStatusLine();
    return;
  }
  if (d->dc_lock[0]) {
    msgError(WP_MSG_LOCKED_TYPE);
    return;
  }
  if (d != wpDocMade && d->dc_file.path[0]) {
    const char* mine = msgGetText(d->dc_kind ? WP_MSG_EXT_TEXT : WP_MSG_EXT_DOC, nullptr);
    char ext[FILE_PATH_MAX];
    fileGetExt(ext, &d->dc_file);
    if (strCompareNoCase(ext, mine) == 0) {
      char path[FILE_PATH_MAX];
      fileGetPath(path, &d->dc_file);
      char* dot = std::strrchr(path, '.');
      if (dot) *dot = '\0';
      FileRec r{};
      if (!fileBuildName(path, FOLDER_AS_TYPED, msgGetText(d->dc_kind ? WP_MSG_EXT_DOC : WP_MSG_EXT_TEXT, nullptr), &r))
        return;
      if (!wpNewNameCheck(&r)) return;
      d->dc_file = r;
      fileGetPath(d->dc_name, &d->dc_file);
    }
  }
  d->dc_kind = d->dc_kind ? 0 : 1;
  d->dc_changed = WP_CHANGED;
  if (op == 0) {
    char stem[FILE_PATH_MAX];
    const char* name = d == wpDocMade ? msgGetText(WP_MSG_UNTITLED, nullptr) : fileGetStem(stem, &d->dc_file);
    char text[600];
    std::snprintf(text, sizeof text, msgGetText(WP_MSG_TYPE_NOW, nullptr), name,
                  msgGetText(d->dc_kind ? WP_MSG_WORD_TEXT : WP_MSG_WORD_DOC, nullptr));
    msgShowWait(text);
  }
  wpStatusLine();
}

// The lock's stored form: byte 0 a mark (never 0), then 8 bytes of salt and 8
// of a check value of the password padded with blanks to 16 characters.
static int lockPad(const char* password, char* padded) {
  const size_t n = std::strlen(password);
  if (n > 16) return 0;
  std::memset(padded, ' ', 16);
  std::memcpy(padded, password, n);
  padded[16] = '\0';
  return 1;
}

void wpLockCmd() {
  WpDocRec* d = wpCtx.cx_doc;
  const int op = byteParam();
  char password[FILE_PATH_MAX];
  textParam(password, sizeof password);
  if (prmTextBuf[0]) pwWipe(prmTextBuf, sizeof prmTextBuf);
  if (!d) return;
  char padded[17];
  if (d->dc_kind == 1) {
    msgError(WP_MSG_LOCK_TEXT);
  } else if (op) {
    const size_t n = std::strlen(password);
    if (d->dc_lock[0]) {
      msgError(WP_MSG_LOCKED_ALREADY);
    } else if (n == 0 || n > 16) {
      msgError(WP_MSG_LOCK_LENGTH);
    } else {
      char masked[17] = {};
      std::memset(masked, '*', n);
      char question[300];
      std::snprintf(question, sizeof question, msgGetText(WP_MSG_LOCK_ASK, nullptr), masked);
      if (askReplyDefault(question) == 1 && lockPad(password, padded)) {
        uint8_t field[16];
        if (pwCheckMake(padded, field, 16, nullptr)) {
          d->dc_lock[0] = WP_LOCK_MARK;
          std::memcpy(d->dc_lock + 1, field, 16);
          d->dc_changed = WP_CHANGED;
          d->dc_lockSet = 1;
        }
      }
    }
  } else if (!d->dc_lock[0]) {
    msgError(WP_MSG_NOT_LOCKED);
  } else if (d->dc_lock[0] == WP_LOCK_MARK && std::strlen(password) >= 1 && lockPad(password, padded) &&
             pwCheckVerify(padded, d->dc_lock + 1, 16, nullptr)) {
    std::memset(d->dc_lock, 0, sizeof d->dc_lock);
    d->dc_changed = WP_CHANGED;
    d->dc_lockSet = 0;
  } else {
    msgError(WP_MSG_PASSWORD);
  }
  pwWipe(password, sizeof password);
  pwWipe(padded, sizeof padded);
}

// ---- close and new name ------------------------------------------------------------------------

void wpCmdClose() {
  WpDocRec* d = wpCtx.cx_doc;
  if (!d) return;
  // 1. A changed document that may be saved is asked about.
  if (d->dc_changed && mayBeSaved(d)) {
    superUp.msgClear();
    char question[600];
    std::snprintf(question, sizeof question, msgGetText(WP_MSG_CLOSE_ASK, nullptr),
                  msgGetText(d->dc_kind == 0 ? WP_MSG_WORD_DOC : WP_MSG_WORD_TEXT, nullptr));
    const int reply = askReplyDefault(question);
    if (reply == 0) {
      wpStatusLine();
      return;
    }
    if (reply == 1) {
      wpCtx.cx_saved = 0;
      wpSaveByCommand("");
      if (!wpCtx.cx_saved) {
        wpStatusLine();
        return;
      }
    }
  }
  // 2. The document goes; the windows that showed it forget it first.
  WpWinRec* was = wpCtx.cx_win;
  wpWinStore(was, wpCtx.cx_winCopy);
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next)
    if (w->wr_doc == d) {
      w->wr_anchor = nullptr;
      w->wr_doc = nullptr;
    }
  if (wpCtx.cx_winCopy.wr_doc == d) {
    wpCtx.cx_winCopy.wr_anchor = nullptr;
    wpCtx.cx_winCopy.wr_doc = nullptr;
  }
  for (WpLineNode*& slot : wpMarkSlots)
    for (WpLineNode* l = d->dc_head->ln_next; slot && l != d->dc_head; l = l->ln_next)
      if (slot == l) slot = nullptr;
  wpDocFree(d);
  wpCtx.cx_pagePending = 0;
  wpCtx.cx_pageFrontier = nullptr;
  // 3. The first open document, else a new untitled one.
  WpDocRec* next = wpDocList;
  if (!next) {
    next = wpDocNewUntitled();
    if (!next) {
      wpUp.exitModule();
      superHandSet(HAND_TEXT, nullptr);
      superHandSet(HAND_FILE, nullptr);
      superExitCode = 0;
      return;
    }
    wpDocList = next;
  }
  // 4. Every window that showed the document shows the new one.
  docShow(next);
  wpPosMarkGoto();
  for (WpWinRec* w = wpCtx.cx_wins; w; w = w->wr_next) {
    if (w->wr_doc) continue;
    w->wr_doc = next;
    w->wr_attrText = next->dc_attrText;
    w->wr_attrFrame = next->dc_attrFrame;
    w->wr_attrMark = next->dc_attrMark;
    if (w == was) continue;
    wpCtx.cx_win = w;
    wpCtx.cx_winCopy = *w;
    wpWinMarkSet();
    if (!wpCtx.cx_zoomed) {
      wpHiddenSync();
      wpCoreUp.noteCacheClear();
      wpCoreUp.redisplay(1, 1);
    }
    wpWinStore(w, wpCtx.cx_winCopy);
  }
  // 5. The window that was current again.
  if (was) {
    wpCtx.cx_win = was;
    wpCtx.cx_winCopy = *was;
  }
  WpWinRec& cw = wpCtx.cx_winCopy;
  cw.wr_doc = next;
  cw.wr_attrText = next->dc_attrText;
  cw.wr_attrFrame = next->dc_attrFrame;
  cw.wr_attrMark = next->dc_attrMark;
  wpCtx.cx_doc = next;
  wpPosMarkGoto();
  wpPosMarkFind(next, 1);
  if (wpCtx.cx_zoomed) wpWinZoomArea(&cw);
  else wpWinStore(was, cw);
  // 6.
  wpCoreUp.noteCacheClear();
  wpHiddenSync();
  wpCoreUp.redisplay(1, 1);
  wpCtx.cx_cur.cu_cwStale = 1;
  wpCtx.cx_cur.cu_lineNo = 0;
  wpCtx.cx_cur.cu_lineCount = 0;
  wpUp.lingFollowDocument();
  wpStatusLine();
}

void wpCmdNewName() {
  WpDocRec* d = wpCtx.cx_doc;
  char name[FILE_PATH_MAX];
  textParam(name, sizeof name);
  if (!d) return;
  if (d->dc_lock[0] && !d->dc_lockSet) {
    msgError(WP_MSG_NEWNAME_LOCKED);
    return;
  }
  FileRec r{};
  if (!fileBuildName(name, FOLDER_AS_TYPED, msgGetText(d->dc_kind ? WP_MSG_EXT_TEXT : WP_MSG_EXT_DOC, nullptr), &r)) {
    fileCreateError();
    return;
  }
  if (!wpNewNameCheck(&r)) return;
  d->dc_file = r;
  if (d == wpDocMade) wpDocMade = nullptr;
  d->dc_changed = WP_CHANGED;
  fileGetPath(d->dc_name, &d->dc_file);
  wpStatusLine();
}

void wpFilesInstall() {
  wpCmdTable[61 - WP_CMD_FIRST] = wpCmdNewName;
  wpCmdTable[64 - WP_CMD_FIRST] = wpCmdClose;
  wpCmdTable[47 - WP_CMD_FIRST] = wpLockCmd;
  wpCmdTable[50 - WP_CMD_FIRST] = wpLockCmd;
  wpCmdTable[58 - WP_CMD_FIRST] = wpDocketCmd;
  wpCmdTable[59 - WP_CMD_FIRST] = wpFileTypeCmd;
  wpCmdTable[60 - WP_CMD_FIRST] = wpCmdLoad;
  wpCmdTable[63 - WP_CMD_FIRST] = wpCmdSave;
}
