// The word processor's start and end. The start runs its steps in a fixed
// order and every failure goes to one failure end that frees what was made,
// puts the supervisor's hooks back and leaves with exit code 0. A file handed
// over by another module is deleted only after it was loaded, and only when
// it lies in the temporary folder.
#include "wp/ui/start.h"
#include "wp/ui/params.h"
#include "wp/edit/hidden.h"

#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "core/timer.h"
#include "lingo/spell.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "platform/scrollbar.h"
#include "supervisor/keys/ask.h"
#include "supervisor/base/handover.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/loop/shutdown.h"
#include "supervisor/base/printcalls.h"
#include "supervisor/speech/tts.h"
#include "wp/ui/ling.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/optlist.h"
#include "lang/expr/eval.h"
#include "wp/edit/blockbuf.h"
#include "wp/edit/calcfns.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/dispatch.h"
#include "wp/ui/editloop.h"
#include "wp/files/docfile.h"
#include "wp/files/files.h"
#include "wp/model/fonts.h"
#include "wp/model/prefs.h"
#include "wp/edit/range.h"
#include "wp/layout/reformat.h"
#include "wp/edit/status.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/model/winsync.h"


// ---- calls out ----------------------------------------------------------------------
static int wpStartOne() { return 1; }
static int wpLoadDocFile(WpDocRec* doc, FileRec* file) { return wpLoadFile(file, doc) != 0; }
static void wpAutosaveNone() {}
static constexpr WpStartCalls wpStartFallbacks{wpStartOne, wpStartOne, wpLoadDocFile, nullptr, nullptr, wpAutosaveNone};
WpStartCalls wpStart = wpStartFallbacks;
void wpStartCallsReset() { wpStart = wpStartFallbacks; }

// ---- module blocks -------------------------------------------------------------------
enum { WP_PATTERN_SIZE = 256, WP_LING_WORD_SIZE = 521, WP_LINEBUF_SIZE = 1072, WP_LINEBUF_TEXT = 35,
       WP_WORK_SIZE = 1024 };
static char* wpFindPattern;   // find and replace
static char* wpLingWord;      // the linguistic engines' word
static uint8_t* wpLineBuf;    // the display's line layout
static int (*wpSavedEvalText)(char*, int);
static int wpHooksInstalled;

static void* wpBlock(size_t n) { return memAllocZero(n); }

// ---- hand-over texts -------------------------------------------------------------------
char* wpHandoverTake(char* text) {
  if (!text) return nullptr;
  // Blanks squeezed in place: none at either end, one between words.
  char* w = text;
  for (const char* r = text; *r; ++r) {
    if (*r == ' ' && (w == text || w[-1] == ' ')) continue;
    *w++ = *r;
  }
  while (w > text && w[-1] == ' ') --w;
  *w = '\0';
  char* copy = *text ? static_cast<char*>(memAllocZero(std::strlen(text) + 1)) : nullptr;
  if (copy) std::memcpy(copy, text, std::strlen(text) + 1);
  return copy;
}

static char* wpTakeSlot(int slot) {
  char* handed = superHandTake(slot);
  char* copy = wpHandoverTake(handed);
  memFree(&handed);
  return copy;
}

// ---- hook adapters ---------------------------------------------------------------------------
// The supervisor's repaint, after a service that had the screen (the editor,
// the calculator, a shell): the work area is cleared first, so nothing of the
// service stays beside the windows' frames.
static int wpRepaintSlot() {
  if (!wpCtx.cx_zoomed && wpCtx.cx_doc) scrClearRows(ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_LAST_ROW]);
  wpRepaintAll();
  return 0;
}

static int wpRefresh() {
  wpStatusLine();
  return 0;
}

static int wpCmdKeysSlot(int key) { return wpCmdModeKeys(key); }

static void wpHooksInstall() {
  superMenuHandler = wpStart.editLoop ? wpStart.editLoop : wpEditLoop;
  superCommandHandler = wpCommandDispatch;
  wpSavedEvalText = moduleHooks.evalText;
  moduleHooks.evalText = wpCurrentFiles;
  calcHooks.ext11 = wpCalcCallback;
  moduleHooks.info = wpModuleInfo;
  moduleHooks.repaint = wpRepaintSlot;
  moduleHooks.commandKeys = wpCmdKeysSlot;
  moduleHooks.request = wpRequestRoute;
  cmdArgHook = wpArgScan;
  superRefreshHook = wpRefresh;
  superPostCommand = wpPostCommand;
  fileInUseHook = wpFileInUse;
  keyIdleHook = wpIdleKeyPeek;
  msgDescNumber = WP_MSG_DESC;
  wpHooksInstalled = 1;
}

void wpHooksReset() {
  if (wpHooksInstalled && wpSavedEvalText) moduleHooks.evalText = wpSavedEvalText;
  if (calcHooks.ext11 == wpCalcCallback) calcHooks.ext11 = calcHooksDefaults.ext11;
  wpHooksInstalled = 0;
  wpSavedEvalText = nullptr;
  cmdArgHook = nullptr;
  superHookGlobalsReset();
  superHooksReset();
  ttsModuleHookSet(nullptr);
  msgDescNumber = 0;
}

void wpModuleDone() {
  // Every engine that is initialised stops with the module.
  wpLingEnginesStopAll();
  memFree(&wpFindPattern);
  lingSetWorkName(nullptr);
  memFree(&wpLingWord);
  memFree(&wpLineBuf);
  memFree(&wpCtx.cx_work1);
  memFree(&wpCtx.cx_work2);
  if (WpPrefs* pf = wpCtx.cx_prefs) {
    wpPageFmtFreeTexts(&pf->pf_pageFmt);
    memFree(reinterpret_cast<void**>(&pf->pf_ruler));
    for (char*& t : pf->pf_texts) memFree(&t);
  }
  wpPrefFontsFree();
  memFree(&wpCtx.cx_startProc);
  timerRemove(&wpAutosaveTimerRec);
  wpMenuLineFree();
  wpBufsFree();
  wpModuleActive = 0;
}

// ---- the start -------------------------------------------------------------------------------

// The failure end: a message when the step asks for one, then everything the
// start made is released and the module is left for the main menu.
static int wpStartFailed(int message, char** handed, int count) {
  if (message) msgError(message);
  WpDocRec* doc = wpCtx.cx_doc;
  if (doc) {
    if (wpDocList == doc) wpDocList = doc->dc_next;
    wpDocFree(doc);
  }
  wpCtx.cx_doc = nullptr;
  if (wpCtx.cx_win) wpWinRecFree(wpCtx.cx_win);
  wpCtx.cx_win = wpCtx.cx_wins = nullptr;
  wpModuleDone();
  wpHooksReset();
  for (int i = 0; i < count; ++i) memFree(&handed[i]);
  superExitCode = 0;
  superQuit = 1;
  return 0;
}

// The window's text rows: one below the work area's top (two with the ruler
// row), one above its bottom, one column in from each side.
static void wpWinPlace(WpWinRec* w) {
  const int top = ScreenLayout[LAY_FIRST_ROW], bottom = ScreenLayout[LAY_LAST_ROW];
  w->wr_top = static_cast<int16_t>(top + 1 + (w->wr_rulerRows ? 1 : 0));
  w->wr_bottom = static_cast<int16_t>(bottom - 1);
  w->wr_left = static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1);
  w->wr_right = static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1);
}

int wpModuleStart() {
  // 1.
  wpModuleActive = 1;
  WpPrefs* prefs = wpCtx.cx_prefs;
  wpCtxReset();
  wpCtx.cx_prefs = prefs;
  wpCtx.cx_doc = nullptr;
  wpCtx.cx_win = nullptr;
  // 2. The preferences record outlives the module.
  if (!wpCtx.cx_prefs) {
    wpCtx.cx_prefs = static_cast<WpPrefs*>(memAllocZero(sizeof(WpPrefs)));
    if (!wpCtx.cx_prefs) {
      msgError(WP_MSG_PREFS_MEMORY);
      wpModuleActive = 0;
      superExitCode = 0;
      superQuit = 1;
      return 0;
    }
  }
  WpPrefs* pf = wpCtx.cx_prefs;
  // 3.
  if (wpStart.speech) ttsModuleHookSet(wpStart.speech);
  PrInfo info{};
  if (!superPrint.getInfo(&info)) return wpStartFailed(WP_MSG_NO_PRINTER, nullptr, 0);
  // 4. The hooks; changed documents are kept when the program is ended.
  wpHooksInstall();
  superShutdownAdd(wpShutdownStep);
  // 5.
  wpWinCount = 1;
  // 6.
  wpFindPattern = static_cast<char*>(wpBlock(WP_PATTERN_SIZE));
  wpLingWord = static_cast<char*>(wpBlock(WP_LING_WORD_SIZE));
  if (!wpFindPattern || !wpLingWord) return wpStartFailed(WP_MSG_START_MEMORY, nullptr, 0);
  // 7.
  superQuit = 0;
  const char* markers = msgGetText(WP_MSG_MARGIN_MARKERS, nullptr);
  wpRulerMarks[0] = markers[0] ? markers[0] : '[';
  wpRulerMarks[1] = markers[0] && markers[1] ? markers[1] : ']';
  const char* indent = msgGetText(WP_MSG_INDENT_MARKER, nullptr);
  wpRulerMarks[2] = indent[0] ? indent[0] : '|';
  // 8. The preferences, the print defaults and the presets.
  FileRec prefFile{};
  OptRec* list = optListLoadOwn("wppref.def", &prefFile, 0, WP_MSG_PREFS_FILE_OPEN);
  if (!list) return wpStartFailed(0, nullptr, 0);
  const int ling = wpPrefsApply(1, list);
  optListFree(list, &prefFile);
  if (!wpStart.printDefaultsLoad()) superQuit = 1;
  if (superQuit) return wpStartFailed(0, nullptr, 0);
  if (!wpStart.presetsLoad()) superQuit = 1;
  if (superQuit) return wpStartFailed(0, nullptr, 0);
  // The linguistic engines take the work-file name buffer and the preset language.
  lingSetWorkName(wpLingWord);
  lingSetDefaultLanguage(wpCtx.cx_prefs ? wpCtx.cx_prefs->pf_lingA : 0);
  // 9.
  wpCtx.cx_zoomed = 0;
  std::snprintf(wpCtx.cx_findOpts, sizeof wpCtx.cx_findOpts, "%s", msgGetText(WP_MSG_FIND_OPTS, nullptr));
  std::memcpy(wpCtx.cx_replOpts, wpCtx.cx_findOpts, sizeof wpCtx.cx_replOpts);
  std::snprintf(wpCtx.cx_bufLabel, sizeof wpCtx.cx_bufLabel, "%s", msgGetText(WP_MSG_BUF_LABEL, nullptr));
  // 10.
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_leftCol = 0;
  cu.cu_fmtAlign = pf->pf_align;
  cu.cu_fmtIndent = pf->pf_indent;
  cu.cu_fmtRight = pf->pf_right;
  cu.cu_fmtLeft = pf->pf_left;
  cu.cu_fmtSpacing = pf->pf_spacing;
  cu.cu_fmtPitch = pf->pf_pitch ? pf->pf_pitch : 10;
  cu.cu_sectNum = static_cast<uint16_t>(pf->pf_firstSect);
  cu.cu_pageNum = cu.cu_pageLine = 1;
  // 11.-13. The block buffers start empty.
  wpBufsFree();
  wpCtx.cx_work1 = static_cast<char*>(wpBlock(WP_WORK_SIZE));
  wpCtx.cx_work2 = static_cast<char*>(wpBlock(WP_WORK_SIZE));
  wpLineBuf = static_cast<uint8_t*>(wpBlock(WP_LINEBUF_SIZE));
  if (!wpCtx.cx_work1 || !wpCtx.cx_work2 || !wpLineBuf) return wpStartFailed(WP_MSG_START_MEMORY, nullptr, 0);
  std::memset(wpLineBuf + WP_LINEBUF_TEXT - 3, ' ', 3);
  wpCtx.cx_lineBufLen = WP_LINEBUF_SIZE - WP_LINEBUF_TEXT;
  // 14. The untitled document and window 1.
  std::memset(wpMarkSlots, 0, sizeof wpMarkSlots);
  WpDocRec* doc = wpDocNewUntitled();
  if (!doc) return wpStartFailed(WP_MSG_START_MEMORY, nullptr, 0);
  doc->dc_next = nullptr;
  wpDocList = doc;
  wpCtx.cx_doc = doc;
  WpWinRec& w = wpCtx.cx_winCopy;
  wpWinPlace(&w);
  w.wr_number = 1;
  w.wr_frame = 1;
  w.wr_attrText = doc->dc_attrText;
  w.wr_attrFrame = doc->dc_attrFrame;
  w.wr_attrMark = doc->dc_attrMark;
  w.wr_doc = doc;
  w.wr_next = nullptr;
  WpWinRec* win = wpWinRecNew();
  if (!win) return wpStartFailed(WP_MSG_START_MEMORY, nullptr, 0);
  wpCtx.cx_wins = wpCtx.cx_win = win;
  // 15. The cursor at the document start; the screen drawn.
  wpLingEnginesRestart(ling);
  if (wpCtx.cx_rulerInText) cu.cu_leftCol = -3;
  cu.cu_row = w.wr_top;
  wpCursorDocStart();
  *win = w;
  wpCtx.cx_startName[0] = '\0';
  scrClearRows(ScreenLayout[LAY_FIRST_ROW], ScreenLayout[LAY_LAST_ROW] + 4);
  wpCoreUp.redisplay(1, 1);
  wpStatusLine();
  wpCursorShape(2);
  wpWinSyncShow();
  // 16. What was handed over.
  char* handed[3] = {wpTakeSlot(HAND_PROC), wpTakeSlot(HAND_FILE), wpTakeSlot(HAND_LINES)};
  const int sendMode = superHandTakeSendMode();
  if (wpCtx.cx_startProc && *wpCtx.cx_startProc) {
    wpRunProc(wpCtx.cx_startProc);
    wpRepaintAll();
  }
  if (!superQuit && handed[1]) {
    if (sendMode == 1) {
      std::snprintf(wpCtx.cx_startName, sizeof wpCtx.cx_startName, "%s", handed[1]);
    } else {
      FileRec rec{};
      int loaded = 0;
      if (fileBuildName(handed[1], FOLDER_AS_TYPED, nullptr, &rec)) {
        loaded = wpDocTakeStart(&rec);
        if (loaded && wpCtx.cx_doc) wpCtx.cx_doc->dc_changed = WP_CHANGED;
      } else {
        msgError(WP_MSG_CANNOT_OPEN);
      }
      superHandFileDone(handed[1], loaded);
    }
  }
  if (handed[0] && *handed[0]) {
    wpRunProc(handed[0]);
    wpRepaintAll();
  }
  if (!superQuit && handed[2]) wpRunCmdText(handed[2]);
  for (char*& t : handed) memFree(&t);
  wpCtx.cx_abort = 0;
  if (!superQuit) {
    superMenuMode = 1;
    superModeChanged();
  }
  return 1;
}

void wpModuleStartHook() { wpModuleStart(); }

// ---- taking a handed-over document in ---------------------------------------------------------
int wpDocTakeStart(FileRec* file) {
  WpDocRec* made = wpDocNew(msgGetText(WP_MSG_UNTITLED, nullptr));
  if (!made) {
    msgError(WP_MSG_START_MEMORY);
    return 0;
  }
  int loaded = 0;
  if (!fileOpen(file, 0x5000)) {
    msgError(WP_MSG_CANNOT_OPEN);
    wpDocFree(made);
  } else {
    WpDocRec* previous = wpCtx.cx_doc;
    wpCtx.cx_doc = made;
    loaded = wpStart.loadFile(made, file);
    WpDocRec* drop;
    if (loaded) {
      wpDocMade = made;
      drop = previous;
    } else {
      wpCtx.cx_doc = previous;
      drop = made;
    }
    fileClose(file);
    if (drop) {
      if (wpDocList == drop) wpDocList = drop->dc_next;
      wpDocFree(drop);
    }
    // No file name: the document is saved under a name the user gives.
    WpDocRec* doc = wpCtx.cx_doc;
    if (doc) {
      doc->dc_file = FileRec{};
      std::snprintf(doc->dc_name, sizeof doc->dc_name, "%s", msgGetText(WP_MSG_UNTITLED, nullptr));
    }
  }
  WpDocRec* doc = wpCtx.cx_doc;
  if (doc) {
    doc->dc_next = nullptr;
    wpDocList = doc;
    wpCtx.cx_winCopy.wr_doc = doc;
    if (wpCtx.cx_win) wpCtx.cx_win->wr_doc = doc;
    wpCursorDocStart();
    wpCoreUp.redisplay(1, 1);
    wpStatusLine();
    wpWinSyncShow();
  }
  return loaded;
}

// ---- small hooks ---------------------------------------------------------------------------

// Copies text into out only when all of it fits (SUPER_LINE bytes): a cut
// name would name another file.
static int wpInfoText(char* out, const char* text) {
  if (!out) return 0;
  if (std::strlen(text) >= SUPER_LINE) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text, std::strlen(text) + 1);
  return 1;
}

int wpModuleInfo(int kind, char* out) {
  const WpWinRec& w = wpCtx.cx_winCopy;
  switch (kind) {
    case 0: return wpCtx.cx_zoomed;
    case 1: return w.wr_frame;
    case 2: return w.wr_number;
    default: break;
  }
  char buf[FILE_PATH_MAX] = "";
  const WpDocRec* doc = wpCtx.cx_doc;
  const int named = doc && doc->dc_file.path[0];
  switch (kind) {
    case 3:
      if (named) fileGetStem(buf, &doc->dc_file);
      else if (doc) strCopyN(buf, doc->dc_name, sizeof buf - 1);
      break;
    case 4:
      if (named) fileGetName(buf, &doc->dc_file);
      else if (doc) strCopyN(buf, doc->dc_name, sizeof buf - 1);
      break;
    case 5:
      if (named) fileGetPath(buf, &doc->dc_file);
      else if (doc) strCopyN(buf, doc->dc_name, sizeof buf - 1);
      break;
    case 6:
      if (wpCtx.cx_cur.cu_sect && paperDispatch(4, &wpCtx.cx_cur.cu_sect->paper, nullptr))
        std::snprintf(buf, sizeof buf, "%s", superReplyText());
      break;
    default: return kind;
  }
  wpInfoText(out, buf);
  return kind;
}

int wpPostCommand() {
  if (!wpCtx.cx_doc) return 0;
  wpWinSyncShow();
  wpStatusPosition();
  if (wpCtx.cx_autosaveDue) wpStart.autosave();
  return 0;
}

void wpIdleKeyPeek() {
  // Bounded: each step settles part of the document; a key waiting stops it.
  for (int n = 0; n < 100000 && wpCtx.cx_pagePending; ++n) {
    if (keyPeek() != 0xFFFF) return;
    if (!wpCoreUp.paginateOne()) return;
  }
}

int wpFileInUse(const char* name) {
  if (!name) return 0;
  char buf[FILE_PATH_MAX];
  for (const WpDocRec* d = wpDocList; d; d = d->dc_next) {
    if (!d->dc_file.path[0]) continue;
    if (std::strcmp(fileGetName(buf, &d->dc_file), name) == 0) return 1;
  }
  return 0;
}

int wpCurrentFiles(char* out, int selector) {
  enum { OUT_MAX = 1023 };
  if (!out) return 0;
  out[0] = '\0';
  size_t len = 0;
  char buf[FILE_PATH_MAX];
  for (const WpDocRec* d = wpDocList; d; d = d->dc_next) {
    const char* name = d->dc_name;
    if (d->dc_file.path[0]) {
      name = selector == 0 ? fileGetStem(buf, &d->dc_file)
             : selector == 1 ? fileGetName(buf, &d->dc_file)
                             : fileGetPath(buf, &d->dc_file);
    }
    const size_t n = std::strlen(name);
    if (len + n + 1 > OUT_MAX) break;
    std::memcpy(out + len, name, n);
    out[len + n] = ' ';
    len += n + 1;
    out[len] = '\0';
  }
  strSqueeze(out);
  return 1;
}

// ---- leaving --------------------------------------------------------------------------------
void wpExit() {
  // 1. A text for the next module.
  if (cmdCursor && *cmdCursor) {
    ++cmdCursor;
    if (const char* text = prmText()) superHandSet(HAND_TEXT, text);
  }
  // 2. A recording of the procedure recorder ends with the module: the
  // procedure-file command finishes it when it sees the module-quit flag.
  superQuit = 1;
  if (superUp.pfRecording() && mnuUp.pfFileCommand) mnuUp.pfFileCommand();
  // 3. Every changed document that may be saved is asked about; Escape
  // cancels the exit and the module runs on.
  if (!wpExitAsk()) {
    superQuit = 0;
    wpHiddenSyncDoc();  // the document asked about last follows the hidden-text state
    wpLingFollowDocument();
    wpStatusLine();
    return;
  }
  // 4. Documents.
  timerRemove(&wpAutosaveTimerRec);
  superUp.msgClear();
  while (wpDocList) {
    WpDocRec* d = wpDocList;
    wpDocList = d->dc_next;
    if (wpDocMade == d) wpDocMade = nullptr;
    wpDocFree(d);
  }
  if (wpDocMade) {
    wpDocFree(wpDocMade);
    wpDocMade = nullptr;
  }
  wpCtx.cx_doc = nullptr;
  if (wpCtx.cx_startName[0]) {
    superHandFileDone(wpCtx.cx_startName, 1);
    wpCtx.cx_startName[0] = '\0';
  }
  scrCursorShape(0);
  // 5. Windows, then the module's blocks.
  for (WpWinRec* w = wpCtx.cx_wins; w;) {
    WpWinRec* next = w->wr_next;
    wpWinRecFree(w);
    w = next;
  }
  wpCtx.cx_wins = wpCtx.cx_win = nullptr;
  wpModuleDone();
  // 6.
  wpHooksReset();
  scrFillRow(ScreenLayout[LAY_PROMPT_ROW], scrColorRoles[ROLE_STANDARD]);
  WpWinRec& copy = wpCtx.cx_winCopy;
  sbFree(static_cast<GioScrollBar*>(copy.wr_hScroll));
  sbFree(static_cast<GioScrollBar*>(copy.wr_vScroll));
  copy.wr_hScroll = copy.wr_vScroll = nullptr;
}

void wpTellUser() {
  wpNoticePending = 0;
  wpCoreUp.redisplay(0, 0);
  askReply(msgGetText(WP_MSG_NOTICE, nullptr), nullptr);
}
