// The word processor's command dispatcher and request router. Whatever a
// command did, the mode indicators are redrawn and the block is cleared
// after it; whatever a picker did, the editing state it held is given back.
// Answers go into the shared reply buffer only when they fit.
#include "wp/ui/dispatch.h"

#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pfdebug.h"
#include "platform/scr.h"
#include "print/base/fontid.h"
#include "supervisor/keys/ask.h"
#include "supervisor/keys/btnrow.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "widgets/editfield.h"
#include "wp/edit/blockcmd.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/ui/editloop.h"
#include "wp/files/files.h"
#include "wp/edit/find.h"
#include "wp/model/fonts.h"
#include "wp/edit/gotocmd.h"
#include "wp/layout/graph.h"
#include "wp/ui/params.h"
#include "wp/ui/ling.h"
#include "wp/edit/hidden.h"
#include "wp/edit/ruler.h"
#include "wp/edit/textcmds.h"
#include "wp/ui/start.h"
#include "wp/edit/status.h"
#include "wp/edit/tblcmd.h"
#include "wp/model/winsync.h"
#include "supervisor/base/printcalls.h"

// Turns command codes and request types into calls of their handlers. wpDispatchReset fills the
// tables and must run before either router is used. wpCommandDispatch takes a code to its
// wpCmdTable slot or to wpSharedCommand, whose cases read their arguments byte by byte from
// cmdCursor. wpRequestRoute takes a request to a table slot, a wpRequests call or wpArgPick, which
// sets the selection words that the marking run works by. A picker's answer travels in the shared
// reply buffer and superReplyCancel, so the return value alone does not tell the whole result.
WpCmdFn wpPresetsCmd;
static void wpCmdsInstallNone() {}
// Starts out pointing at an empty function, so wpDispatchReset can call it without a null test.
void (*wpCmdsInstallHook)() = wpCmdsInstallNone;

void wpUpInstall() {
  wpUp.tellUser = wpTellUser;
  wpUp.exitModule = wpExit;
  wpUp.runCmdText = wpRunCmdText;
  wpUp.lingFollowDocument = wpLingFollowDocument;
  wpUp.argPick = wpArgPick;
  wpUp.hiddenCollapseAll = wpHiddenCollapseAll;
  wpUp.hiddenExpandAll = wpHiddenExpandAll;
  // The lambda goes through wpStart when it is called, not when the table is filled.
  wpUp.autosave = [] { wpStart.autosave(); };
  wpUp.statusLine = wpStatusLine;
  wpUp.statusMsg = wpStatusMsg;
  wpUp.showModes = wpShowModes;
}

// Both tables are emptied before anything is installed, so a slot that no installer fills stays
// null, and a second reset leaves nothing behind from the first.
void wpDispatchReset() {
  wpUpInstall();
  for (WpCmdFn& f : wpCmdTable) f = nullptr;
  for (WpRequestFn& f : wpRequestTable) f = nullptr;
  wpPresetsCmd = nullptr;
  // Slots are counted from WP_CMD_FIRST: with codes starting at 40, command 42 sits in slot 2 and
  // command 65 in slot 25.
  wpCmdTable[42 - WP_CMD_FIRST] = wpFontCommand;
  wpCmdTable[65 - WP_CMD_FIRST] = wpGraphCmd;
  wpFilesInstall();
  // This assignment wipes every request call, so anything that fills wpRequests has to come after
  // it.
  wpRequests = WpRequestCalls{};
  wpRequests.docPick = wpDocPick;
  wpSearchInstall();
  wpBlockCmdsInstall();
  wpTableInstall();
  wpGotoInstall();
  wpRulerInstall();
  wpTextCmdsInstall();
  wpDocCmdsInstall();
  wpLingCallsReset();
  wpLingInstall();
  wpRangeWord = 0;
  // Runs last, so the hook finds the tables filled and what it stores replaces an earlier entry.
  wpCmdsInstallHook();
}

// ---- the command stream ---------------------------------------------------------------
static int wpByte() { return cmdCursor ? *cmdCursor++ : 0; }

// ---- commands -----------------------------------------------------------------------------

// Runs a compiled procedure named on the command stream (default kind rf2).
static void wpRunProcCommand(int runMode) {
  FileRec rec{};
  if (!prmFileName("rf2", &rec)) return;
  const int flag = wpByte();
  char path[FILE_PATH_MAX];
  // The run mode adds the caller's base, 0 for command 14 and 2 for command 15, to one bit for the
  // flag byte. Command 15 with a flag byte of 5 gives 3, because every nonzero flag counts as 1.
  superUp.pfRunProcedure(fileGetPath(path, &rec), runMode + (flag ? 1 : 0));
  // A procedure shows its statements on the menu row; the menu line drawn
  // next covers only its own buttons.
  if (!superQuit) scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  // A one-shot request: it is cleared as it becomes superRepaint, so one procedure run uses it up.
  // When the program is quitting, it is left alone.
  if (!superQuit && wpRepaintAfterProc) {
    wpRepaintAfterProc = 0;
    superRepaint = 1;
  }
}

static void wpSharedCommand(int code) {
  switch (code) {
    case 1: {  // help of a 16-bit context
      // The context comes low byte first: 0x34 then 0x12 gives 0x1234. Two separate statements fix
      // the order of the two reads, which a single expression would not.
      unsigned context = static_cast<unsigned>(wpByte());
      context |= static_cast<unsigned>(wpByte()) << 8;
      helpShow(context, superMenuMode);
      return;
    }
    case 2: {  // leave: the exit code, 255 ends the program
      // The stream has one byte for the code, so 255 stands for SUPER_EXIT_END and 0 to 254 go
      // through unchanged. The code is stored before wpExit is called.
      const int exitCode = wpByte();
      superExitCode = static_cast<int16_t>(exitCode == 255 ? SUPER_EXIT_END : exitCode);
      wpExit();
      return;
    }
    case 3:
      // The hardware preferences: afterwards the documents follow the
      // printer; refreshing measures again and changes only what differs.
      mnuCommand(code);
      wpPrinterRefresh(wpPrintUp.resolution() > 0, 1);
      return;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 16: case 240: case 243:
      // The services the main menu runs, as it runs them: preferences, the
      // file manager, macros, the text editor, the calculator, the shell,
      // screen forms, procedures by name, speech and printer descriptions.
      mnuCommand(code);
      return;
    case 11:
      // wpOpenByName only looks ahead and puts cmdCursor back, so mnuCommand reads the same
      // argument bytes from their start. A result of 1 means that the message is already on show
      // and nothing is opened.
      if (!wpOpenByName()) mnuCommand(code);
      return;
    // Accepted without any action, and without the beep that an empty wpCmdTable slot gives.
    case 13: case 17:
      return;
    case 14:  // while a procedure is paused for the user it goes on; else as 15
      if (pfResume()) return;
      wpRunProcCommand(0);
      return;
    case 15:
      wpRunProcCommand(2);
      return;
    case 19:  // the procedure of the user's own command word just chosen
      if (mnuUp.runMenuEntryProc) mnuUp.runMenuEntryProc(ftiOpts.procFlag);
      // Outlives this command: the next procedure run through wpRunProcCommand asks for a repaint
      // as well.
      wpRepaintAfterProc = 1;
      if (!superQuit) superRepaint = 1;
      return;
    case 18: {  // the tutorial
      FileRec rec{};
      if (!fileFindSys("zuzidove.rfc", &rec, 0x2000, nullptr)) {
        msgError(WP_MSG_TUTORIAL_MISSING);
        return;
      }
      char path[FILE_PATH_MAX];
      superUp.pfRunProcedure(fileGetPath(path, &rec), 1);
      return;
    }
    default:
      if (code == 241) {
        superPrint.fontMapEdit();
        return;
      }
      if (code == 20) {
        if (wpPresetsCmd) wpPresetsCmd();
        else noiseError();
      }
      return;
  }
}

// Clears an abort left from earlier before the handler starts, and keeps cx_cmdRunning set until
// the clean-up is done. A handler needs no clean-up of the block or the mode indicators, but it
// must finish with sl_start and sl_end before it returns.
void wpCommandDispatch(int command) {
  wpCtx.cx_cmdRunning = 1;
  wpCtx.cx_abort = 0;
  if (command >= WP_CMD_FIRST && command < WP_CMD_FIRST + WP_CMD_COUNT) {
    WpCmdFn fn = wpCmdTable[command - WP_CMD_FIRST];
    if (fn) fn();
    else noiseError();
  } else {
    wpSharedCommand(command);
  }
  // Tested after the handler has run, so a command that makes the module inactive draws no
  // indicators.
  if (wpModuleActive) wpShowModes();
  wpSel.sl_start = wpSel.sl_end = nullptr;
  wpCtx.cx_cmdRunning = 0;
}

// Tells whether the open command on the stream names a file that is already open as a document: 1
// refuses it, with a message. The name is read only when the first byte is 4 and a nonzero byte
// follows. Every path ends at the line that restores cmdCursor, so the caller can read the command
// again.
int wpOpenByName() {
  const uint8_t* saved = cmdCursor;
  int refused = 0;
  if (wpByte() == 4 && cmdCursor && *cmdCursor) {
    FileRec rec{};
    if (prmFileName("pf2", &rec)) {
      char path[FILE_PATH_MAX], other[FILE_PATH_MAX];
      fileGetPath(path, &rec);
      // The loop ends at the first match. Documents with an empty path are skipped, as they have
      // no file to compare.
      for (const WpDocRec* d = wpDocList; d && !refused; d = d->dc_next)
        if (d->dc_file.path[0] && fileSameFile(fileGetPath(other, &d->dc_file), path)) refused = 1;
      if (refused) msgError(WP_MSG_PROC_OPEN);
    }
  }
  cmdCursor = saved;
  return refused;
}

int wpRunProc(const char* name) { return superUp.pfRunProcedure(name, superUp.procStartFlag()); }

// Returns 1 once the text has compiled and one step has run, whatever the command itself did, and
// 0 when compiling gives no bytes. The command cursor ends up null, not at its earlier value, so a
// caller must have finished with its own stream.
int wpRunCmdText(const char* text) {
  uint8_t code[static_cast<int>(SUPER_LINE) + FILE_PATH_MAX];  // a command naming a whole file name fits
  int len = superUp.cmdCompile(text, code, sizeof code);
  if (len <= 0) return 0;
  *superUp.cmdCursor() = code;
  execCommandStep();
  *superUp.cmdCursor() = nullptr;  // the compiled bytes lived on this stack
  return 1;
}

// ---- answers ----------------------------------------------------------------------------
// As Escape: an empty reply and the cancel word.
static int wpAnswerEscape() {
  // Returns 0 so that a picker can cancel and leave in one statement.
  superReplyText()[0] = '\0';
  superReplyCancel = 1;
  return 0;
}

// The edit field leaves its text in the shared buffer; where the reply buffer
// is another (a program without the widgets) the text is copied when it fits.
static int wpTakeEdited() {
  // Compares the buffers, not their texts: when they are the same buffer the answer is already in
  // place. A text that does not fit is answered as Escape, not cut short.
  if (superReplyText() != edSharedText && !superReplySet(edSharedText)) return wpAnswerEscape();
  return 1;
}

static int wpCall(WpRequestFn fn, int type, char* text) { return fn ? fn(type, text) : wpAnswerEscape(); }

// ---- the section-number prompt (request 12) ------------------------------------------------
int wpAskSectNum(char* text) {
  // The user may type a number or move through the document to the section wanted. Both ends
  // return 0: the answer is the text in the reply buffer, and superReplyCancel tells Escape from
  // Enter.
  scrCursorPush(2);
  superReplyCancel = 0;
  const int row = wpCtx.cx_cur.cu_row;
  const int slot = wpMarkSave();
  // Without a saved mark the cursor could not be brought back after the moves below, so the prompt
  // is cancelled before it starts.
  if (!slot) {
    superReplyCancel = 1;
    scrCursorPop();
    return 0;
  }
  const uint16_t savedState = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  const int menuRow = ScreenLayout[LAY_MENU_ROW];
  const int attr = scrColorRoles[ROLE_STANDARD];
  char prompt[128];
  std::snprintf(prompt, sizeof prompt, "%s", text ? text : "");
  // Leaves two blanks after the prompt: 10 characters fill columns 1 to 10 and the number starts
  // in column 13.
  const int numberCol = 1 + static_cast<int>(std::strlen(prompt)) + 2;
  char typed[6] = "";
  // Counts the typed digits. While it is 0, the prompt shows and answers with the section under
  // the cursor, so the number follows each cursor move.
  int n = 0;
  char shown[16];
  for (;;) {
    if (n) std::snprintf(shown, sizeof shown, "%s", typed);
    else std::snprintf(shown, sizeof shown, "%d", wpCtx.cx_cur.cu_sectNum);
    scrFillRow(menuRow, attr);
    scrPutString(prompt, attr, menuRow, 1);
    scrPutString(shown, attr, menuRow, numberCol);
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ESC) {
      superReplyCancel = 1;
      break;
    }
    if (key == WP_KEY_F10 || key == WP_KEY_ENTER) {
      if (n) std::snprintf(shown, sizeof shown, "%s", typed);
      else std::snprintf(shown, sizeof shown, "%d", wpCtx.cx_cur.cu_sectNum);
      superReplySet(shown);
      break;
    }
    if (key == WP_KEY_BACKSPACE) {
      if (n) typed[--n] = '\0';
      else noiseError();
    } else if (key == 322) {
      n = 0;
      typed[0] = '\0';
    } else if (key >= '0' && key <= '9') {
      // Five digits and the ending zero fill typed exactly; a sixth digit beeps and changes
      // nothing.
      if (n < 5) typed[n++] = static_cast<char>(key), typed[n] = '\0';
      else noiseError();
    } else if (wpCursorKeys()) {
      // A cursor move drops the typed digits, so the section reached is shown instead of a stale
      // number.
      n = 0;
      typed[0] = '\0';
    } else {
      noiseError();
    }
  }
  wpCtx.cx_state = savedState;
  wpMarkRestore(slot);
  // Set after wpMarkRestore, so the screen row from before the prompt holds whatever row the
  // restore left.
  wpCtx.cx_cur.cu_row = static_cast<int16_t>(row);
  wpWinSync();
  scrCursorPop();
  return 0;
}

// ---- marking (M) and the target position (T) ------------------------------------------------
static int wpPickMark() {
  // Cleared first because the marking run reports Escape only through this word, which is tested
  // right after it.
  superReplyCancel = 0;
  if (!wpRequests.markByKeys || !wpRequests.rangeKeyword) return wpAnswerEscape();
  wpRequests.markByKeys();
  if (superReplyCancel) return 0;
  char keyword[SUPER_REPLY_SIZE];
  // A block from the buffer has no range in the document to name, so the fixed reply "[]" is given
  // instead of a keyword.
  if (wpSel.sl_fromBuffer) {
    superReplySet("[]");
  } else if (wpRequests.rangeKeyword(keyword, sizeof keyword)) {
    if (!superReplySet(keyword)) return wpAnswerEscape();
  } else {
    return wpAnswerEscape();
  }
  return 1;
}

// A word (type 30): the cursor keys move to it; Enter or F10 queue the
// marking run's word unit, so the run that follows (silent) marks the word
// at the cursor. The unit ends the run by itself: an Enter queued after it
// would be left over for the document.
static int wpPickWord() {
  msgInfo(WP_MSG_PICK_WORD);
  for (;;) {
    const int key = keyGet();
    keyCurrent = key;
    if (key == WP_KEY_ESC) {
      // Takes back the three words that wpArgPick set for type 30. On Enter they stay set, since
      // the marking run started below needs them.
      wpSel.sl_kindFixed = wpSel.sl_noRepaint = wpSel.sl_silent = 0;
      scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
      return wpAnswerEscape();
    }
    if (key == WP_KEY_ENTER || key == WP_KEY_F10) break;
    // The whole range is handed to the cursor router as one code, so 0xF234 becomes 0xF200. The
    // local key keeps its own value.
    if (key >= 0xF200 && key <= 0xF2FF) keyCurrent = 0xF200;
    if (!wpCursorKeys()) noiseError();
    else wpWinSyncShow(), wpStatusPosition();
  }
  scrFillRow(ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD]);
  // Zeroed because wpKeyCodeAppend looks for the end of the text before adding to it. One key
  // takes at most three bytes and the ending zero.
  uint8_t keys[8] = {0};
  if (!wpKeyCodeAppend(keys, sizeof keys, WP_KEY_WORD_UNIT) || !keyStuffText(reinterpret_cast<const char*>(keys)))
    return wpAnswerEscape();
  return wpPickMark();
}

// Folds only A to Z, so 'A' (65) becomes 97. Key codes from 256 up pass unchanged and cannot be
// mistaken for letters.
static int wpFold(int key) { return key < 256 && key >= 'A' && key <= 'Z' ? key + 32 : key; }
// The cast keeps a letter above 127 positive where char is signed; a negative value would never
// equal a key.
static int wpFirstChar(int message) { return wpFold(static_cast<unsigned char>(msgGetText(message, nullptr)[0])); }

// The cursor's place is part of the answer. Enter and the position character leave it where the
// user moved it, while the buffer, the clipboard and Escape bring back the saved one. Returns 0
// only for Escape.
static int wpPickTarget(int type) {
  scrCursorPush(2);
  const WpCursor saved = wpCtx.cx_cur;
  const int16_t inLoop = wpInEditLoop;
  wpInEditLoop = 0;
  // The prompt is a button layout: Enter, Esc and (for copies) the buffer and
  // clipboard letters, each also a button to click.
  BtnRow* row = mbtnBarNewMsg(type == 31 ? WP_MSG_TARGET_PROMPT_A : WP_MSG_TARGET_PROMPT_B, 0, uiMessageRow(),
                              uiColour(ROLE_STANDARD), nullptr);
  if (row) mbtnBarPush(row);
  const int bufLetter = wpFirstChar(WP_MSG_TARGET_BUFFER);
  const int posChar = wpFirstChar(WP_MSG_TARGET_CURSOR);
  const int clipLetter = wpFirstChar(WP_MSG_TARGET_CLIP);
  wpWinSyncShow();
  wpStatusPosition();
  int key;
  for (;;) {
    key = wpFold(keyGet());
    keyCurrent = key;
    if (key == WP_KEY_ESC || key == WP_KEY_ENTER || key == posChar) break;
    // For type 32 these letters do not end the loop; they go on to the cursor router or beep.
    if (type == 31 && (key == bufLetter || key == clipLetter)) break;
    if (key >= 0xF200 && key <= 0xF2FF) keyCurrent = 0xF200;
    if (!wpCursorKeys()) noiseError();
    else wpWinSyncShow(), wpStatusPosition();
  }
  if (key == WP_KEY_ENTER) {
    superReplySet(msgGetText(WP_MSG_TARGET_ENTER, nullptr));
    wpSel.sl_targetTyped = 1;
  } else if (key == posChar) {
    char one[2] = {static_cast<char>(key), 0};
    superReplySet(one);
  } else if (key != WP_KEY_ESC) {
    // Buffer and clipboard give the same reply word; only superReplyClip tells them apart.
    superReplySet(msgGetText(WP_MSG_TARGET_BUF_WORD, nullptr));
    if (key == clipLetter) superReplyClip = 1;
  } else {
    superReplyCancel = 1;
  }
  if (row) {
    mbtnBarFree(row);
  }
  if (key != WP_KEY_ENTER && key != posChar) {
    wpPosRestore(&saved);
    if (key == WP_KEY_ESC) wpCoreUp.redisplay(0, 0);
  }
  wpInEditLoop = inLoop;
  scrCursorPop();
  return key == WP_KEY_ESC ? 0 : 1;
}

// ---- colours ---------------------------------------------------------------------------------
static int wpPickColour(int mode, int message) {
  // The picker leaves its choice in colorPickText, which becomes the reply. The status line is
  // redrawn after a choice and after a cancel alike.
  const int r = colorPick(mode, msgGetText(message, nullptr));
  if (!r) {
    wpAnswerEscape();
  } else {
    superReplySet(colorPickText);
  }
  wpStatusLine();
  return r ? 1 : 0;
}

// ---- short texts (45, 46, 47) --------------------------------------------------------------
static int wpPickShort(int type, char* text) {
  char layout[300];
  // At most 200 characters of the text are used, which with the 12 around them fit the 300 bytes
  // of layout.
  std::snprintf(layout, sizeof layout, "[[ENTER],\"%.200s\"]", text ? text : "");
  BtnRow* row = mbtnBarNew(layout, nullptr, ScreenLayout[LAY_MSG_ROW], scrColorRoles[ROLE_STANDARD], nullptr);
  if (row) mbtnBarPush(row);
  const int width = type == 47 ? 2 : 10;
  const int col = 1 + static_cast<int>(std::strlen(text ? text : "")) + 4;
  superReplyText()[0] = '\0';
  const int ok = edLineInput("", ScreenLayout[LAY_MSG_ROW], col, width, scrColorRoles[ROLE_STANDARD], nullptr);
  if (row) mbtnBarFree(row);
  if (!ok) return wpAnswerEscape();
  wpTakeEdited();
  // An empty entry is not a cancel: it stands for "*" in type 45 and for "1" in types 46 and 47.
  if (!superReplyText()[0]) superReplySet(type == 45 ? "*" : "1");
  return 1;
}

// Sets the selection words for the request, then runs its picker. The cases end in break, not
// return, so the state word with its hold bit is put back on the single way out.
int wpArgPick(int type, char* text) {
  const uint16_t savedState = wpCtx.cx_state;
  wpCtx.cx_state |= WP_ST_HOLD;
  wpSel.sl_kindFixed = 0;
  superReplyText()[0] = '\0';
  // Types from 101 are the same requests with trimming on: 124 runs as 24 with sl_trim set. Type
  // 100 is not shifted and ends in the default case.
  if (type >= 101) {
    type -= 100;
    wpSel.sl_trim = 1;
  } else {
    wpSel.sl_trim = 0;
  }
  static const int16_t blockKinds[5] = {1, 1, 1, 2, 3};
  char* reply = superReplyText();
  int result = 0;
  switch (type) {
    case 24: case 25: case 26: case 27: case 28:
      // Types 24 to 26 select kind 1, type 27 kind 2 and type 28 kind 3. Only type 25 leaves
      // sl_kindFixed at 0.
      wpSelKind = blockKinds[type - 24];
      wpSel.sl_kindFixed = type != 25;
      result = wpPickMark();
      break;
    case 29:
      wpSelKind = WP_SEL_CHAR;
      wpSel.sl_fromBuffer = 1;
      result = wpPickMark();
      break;
    case 30:
      wpSelKind = WP_SEL_CHAR;
      wpSel.sl_kindFixed = wpSel.sl_noRepaint = wpSel.sl_silent = 1;
      result = wpPickWord();
      break;
    case 31: case 32:
      result = wpPickTarget(type);
      break;
    case 33:
      // Type 33 starts from a cleared range word, while type 34 passes on the value it finds.
      wpRangeWord = 0;
      [[fallthrough]];
    case 34:
      result = wpRequests.tablePick ? wpRequests.tablePick(wpRangeWord) : wpAnswerEscape();
      break;
    case 35:
      // The null test comes first, since without a current line there is no ln_kind to read.
      if (!wpCtx.cx_cur.cu_line || !(wpCtx.cx_cur.cu_line->ln_kind & LK_TABLE)) {
        msgError(WP_MSG_TABLE_ONLY);
        result = wpAnswerEscape();
      } else {
        result = wpRequests.tablePick ? wpRequests.tablePick(1) : wpAnswerEscape();
      }
      break;
    case 36:
      // The background is the upper four bits of the attribute: 0x1F gives 1.
      colorPickBackground = static_cast<uint16_t>((wpCtx.cx_winCopy.wr_attrText >> 4) & 0xF);
      result = wpPickColour(1, WP_MSG_COLOUR_BACK);
      break;
    case 37: case 38:
      colorPickBackground =
          static_cast<uint16_t>(((type == 37 ? wpCtx.cx_winCopy.wr_attrText : wpCtx.cx_winCopy.wr_attrMark) >> 4) & 0xF);
      result = wpPickColour(0, WP_MSG_COLOUR_TEXT);
      break;
    case 49:
      // Like type 36, but colorPickBackground keeps the value it already has.
      result = wpPickColour(1, WP_MSG_COLOUR_BACK);
      break;
    case 39:
      wpSelKind = WP_SEL_CHAR;
      // With cx_optBlock off the reply is empty and the result 0, but the cancel word is not set,
      // unlike after Escape.
      result = wpCtx.cx_optBlock ? wpPickMark() : 0;
      break;
    case 40: case 42:
      result = wpFontPickSlot(type == 42, reply, SUPER_REPLY_SIZE);
      if (!result) wpAnswerEscape();
      break;
    case 41:
      result = wpFontPickPref(reply, SUPER_REPLY_SIZE);
      if (!result) wpAnswerEscape();
      break;
    case 43:
      if (!superReplySet(fidFormat(&wpFontCur))) wpAnswerEscape();
      result = 1;
      break;
    case 44:
      result = wpFontsNotInUse(1, reply, SUPER_REPLY_SIZE);
      if (!result) wpAnswerEscape();
      break;
    case 48:
      result = wpFontPickPrefs(reply, SUPER_REPLY_SIZE);
      if (!result) wpAnswerEscape();
      break;
    case 45: case 46: case 47:
      result = wpPickShort(type, text);
      break;
    default:
      result = 0;
      break;
  }
  wpCtx.cx_state = savedState;
  return result;
}

// ---- the router ------------------------------------------------------------------------------
int wpRequestRoute(int type, char* text) {
  // The table comes first, so a type below WP_REQ_TABLE never reaches the switch, even when its
  // slot is null.
  if (type >= 0 && type < WP_REQ_TABLE) return wpCall(wpRequestTable[type], type, text);
  switch (type) {
    case 9: case 10:
      // Empties the reply without setting the cancel word, so the asker sees an empty answer and
      // not an Escape.
      superReplyText()[0] = '\0';
      return 0;
    case 11: return wpCall(wpRequests.searchText, type, text);
    case 12: return wpAskSectNum(text);
    case 13: return wpCall(wpRequests.searchOptions, type, text);
    case 14: {
      superReplyText()[0] = '\0';
      // The column returned by the prompt call is where the input field starts.
      const int col = msgInfof("%s", text ? text : "");
      if (!edLineInput("", ScreenLayout[LAY_PROMPT_ROW], col, 80, scrColorRoles[ROLE_STANDARD], nullptr))
        return wpAnswerEscape();
      return wpTakeEdited();
    }
    case 15: case 16: case 17: case 18: case 19: case 20: case 21:
      return wpCall(wpRequests.rulerPrompt, type, text);
    case 22: return wpCall(wpRequests.formatName, type, text);
    case 23: return wpCall(wpRequests.docPick, type, text);
    default:
      // Also takes the types from 101, which wpArgPick reduces itself. Negative types fall through
      // to 0 with the reply untouched.
      if (type >= 24) return wpArgPick(type, text);
      return 0;
  }
}
