// The spreadsheet's command dispatcher: every compiled spreadsheet command,
// from the menu line, a typed line, cell entry or a procedure, runs through
// ssCommandDispatch. It saves the current view into the worksheet, resets the
// current range to the whole worksheet, and runs the handler of the code from
// one table; a code without a row beeps and answers 0. Handlers whose part of
// the program is not built yet beep and answer 0 as well.
#include <cstring>
#include <string>

#include "core/file.h"
#include "core/mem.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "lang/proc/pfdebug.h"
#include "lang/proc/pffcmd.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "ss/core/commands.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/rangecmds.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "supervisor/fti.h"
#include "supervisor/base/handover.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/macro.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/mainmenu.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/speech/tts.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"
#include "supervisor/base/printcalls.h"

namespace {

enum : int {
  SS_CODE_LAST = 241,
  MSG_NO_TUTORIAL = 34846,
  MSG_PAUSED = 35133,
  LABEL_MAX = 50,        // characters of a label for a recorded cell
  ASK_TRIES = 100,       // a question answered by Escape is asked again, this often at most
  SS_WORD_PROMPTED = 21, // menu word of the prompted entry (code 202, sub-operation 0)
};

// 1: help, its context in the next two bytes (low byte first).
int cmdHelp() {
  unsigned context = static_cast<unsigned>(ssParamByte());
  context |= static_cast<unsigned>(ssParamByte()) << 8;
  helpShow(context, superMenuMode);
  return 1;
}

// 2: leave, with the exit code (255 ends the program) and perhaps a procedure
// for the module started next.
int cmdLeave() {
  int code = ssParamByte();
  superExitCode = static_cast<int16_t>(code == 255 ? SUPER_EXIT_END : code);
  if (ssParamByte()) {
    const char* proc = prmText();
    if (proc && !superHandSet(HAND_PROC, proc)) return 0;  // out of memory, shown: stay
  }
  return ssModuleLeave();
}

int cmdHardware() {
  hdwPrefsEdit(0);
  return 1;
}
int cmdFontMap() {
  superPrint.fontMapEdit();
  return 1;
}
int cmdDescEdit() {
  mnuCommand(243);
  return 1;
}
int cmdSystemPrefs() { return ftiUp.sysPrefEdit(0); }
int cmdMacros() { return macCommand(0, nullptr); }
// The services the main menu runs, run as it runs them: the file manager, the
// text editor, the calculator, procedure files and screen forms.
int cmdFiles() {
  mnuCommand(5);
  return 1;
}
int cmdEditor() {
  mnuCommand(8);
  return 1;
}
int cmdCalculator() {
  mnuCommand(9);
  return 1;
}
int cmdProcFiles() {
  mnuCommand(11);
  return 1;
}
int cmdForms() {
  mnuCommand(12);
  return 1;
}
int cmdShell() {
  sysShellEscape();
  superRepaint = 1;
  return 1;
}

// 14, 15, 16: run a procedure file. Code 14 while a procedure waits for the
// user in its pause loop only lets that procedure go on.
int runProcedure(int code) {
  if (code == 14 && pfPaused) {
    pfResume();
    return 1;
  }
  FileRec file{};
  file.handle = -1;
  if (!prmFileName(code == 16 ? "" : "rf1", &file)) return 0;
  int mode = code == 16 ? 4 : (code == 14 ? 0 : 2) + (ssParamByte() ? 1 : 0);
  return superUp.pfRunProcedure(file.path, mode);
}
int cmdRun14() { return runProcedure(14); }
int cmdRun15() { return runProcedure(15); }
int cmdRun16() { return runProcedure(16); }

// 200: go to the first cell of a range parameter, through the cursor routine
// with the target pseudo key (it scrolls as a move by keys does).
int cmdGoto() {
  if (!ssParamRange(0)) return 0;
  ssTargetRow = ssRangeRow1;
  ssTargetCol = ssRangeCol1;
  keyCurrent = 0xFFFF;
  return ssCursorKey();
}

// 202: cell entry and single-cell moves. An entry that ends with a command
// line typed instead runs that command at once.
int cmdEntryMove() {
  keyCurrent = 0xFFFF;
  ssTargetRow = ssCurRow;
  ssTargetCol = ssCurCol;
  int op = ssParamByte();
  switch (op) {
    case 3: --ssTargetRow; break;
    case 4: ++ssTargetRow; break;
    case 5: --ssTargetCol; break;
    case 6: ++ssTargetCol; break;
    case 0:
    case 1:
    case 2: {
      int mode = 0;
      if (op == 1) {
        keyUnget(ssParamByte());
      } else {
        const char* text = op == 0 ? prmText() : "";
        scrPutStringEol(text ? text : "", uiColour(ROLE_BACKGROUND), uiDescRow(), 1);
        if (op == 2) mode = 2;
      }
      cmdLineBuffer[0] = 0;
      int r = ssEntryLoop(mode);
      if (r == 2 && keyCurrent != KEY_ESCAPE && cmdLineBuffer[0]) {
        uint8_t code[SUPER_LINE];
        if (superUp.cmdCompile(cmdLineBuffer, code, sizeof code) > 0) {
          const uint8_t* saved = cmdCursor;
          *superUp.cmdCursor() = code;
          execCommandStep();
          *superUp.cmdCursor() = nullptr;  // the bytes lived on this stack
          cmdCursor = saved;
          return 1;
        }
      }
      ssStatusValid = 0;
      ssStatusLine();
      return 1;
    }
    default: break;
  }
  if (ssTargetRow < 1) ssTargetRow = 1;
  if (ssTargetCol < 1) ssTargetCol = 1;
  keyCurrent = 0xFFFF;
  return ssCursorKey();
}

// 203: recalculate the current worksheet; a running or paused procedure
// waits for the whole recalculation.
int cmdRecalc() {
  if (!ssCurSheet) return 0;
  ssCurSheet->recalcNeeded = 1;
  if (!ssCurSheet->calcPhase) ssCurSheet->calcPhase = 1;
  ssRecalc(superUp.pfRunning() || pfPaused ? 1 : 0);
  return 1;
}

// 205: the tutorial procedure from the program's own folders; refused while
// a procedure waits for the user.
int cmdTutorial() {
  if (pfPaused) return ssFail(MSG_PAUSED);
  FileRec file{};
  file.handle = -1;
  if (!fileFindSys("zuzidove.rfc", &file, 0x2000, nullptr)) return ssFail(MSG_NO_TUTORIAL);
  return superUp.pfRunProcedure(file.path, 1);
}

// 201: the store-value command. While a recording runs, the user is asked
// whether the entry is to be replayed with a label: the recorded line then
// shows that label on the status row and waits for an entry there instead
// (menu word 21, the prompted entry). Either way the cell's position goes in
// front of the recorded line. The key that ended the entry is set aside
// while asking, so that it still moves the cursor afterwards.
int cmdStore() {
  int stored = ssSetCellCommand();
  if (!stored || !superUp.pfRecording()) return stored;
  int aside = keyPushedBack() ? keyUngetTake() : 0;
  ++macPaused;  // the keys of the questions are not recorded
  for (int tries = 0; tries < ASK_TRIES && !superQuit; ++tries) {
    int reply = ssCoreCalls.ask(SS_MSG_RECORD_ASK, nullptr);
    if (reply == 0) continue;  // Escape: the question again
    if (reply != 2) break;  // the first reply: the entry as typed
    char label[LABEL_MAX + 1];
    if (!ssCoreCalls.editText(SS_MSG_LABEL_ASK, "", LABEL_MAX, label, sizeof label)) continue;
    char word[64];
    strMenuWord(SS_WORD_PROMPTED, word, sizeof word);
    char quoted[SUPER_LINE];
    strCopyN(quoted, label, sizeof quoted - 1);
    int room = 253 - static_cast<int>(std::strlen(word));
    strQuoteInPlace(quoted, room > 2 ? room : 2);
    std::string line = std::string(word) + " " + quoted;
    strCopyN(cmdLineBuffer, line.c_str(), sizeof cmdLineBuffer - 1);
    break;
  }
  --macPaused;
  ssRecordGoto();
  if (aside) keyUnget(aside);
  return stored;
}

// 207: the procedure of the menu word just chosen (an added command word),
// then a repaint.
int cmdMenuWordProc() {
  if (!mnuUp.runMenuEntryProc) {
    noiseError();
    return 0;
  }
  mnuUp.runMenuEntryProc(ftiOpts.procFlag);
  superRepaint = 1;
  return 1;
}

// 25 and 48 (matrices and regression, sort), 53, 68 to 71: the commands
// of the worksheet files' folder.
int cmdFiles25() { return ssModuleCalls.fileCommand(25); }
// Sending: once the request is prepared the module is left for the
// communications module, which takes it up.
int cmdSend() {
  if (!ssModuleCalls.fileCommand(22)) return 0;
  superExitCode = SUPER_MODULE_COMM;
  return ssModuleLeave();
}
int cmdFiles48() { return ssModuleCalls.fileCommand(48); }
int cmdFiles53() { return ssModuleCalls.fileCommand(53); }
int cmdFiles58() { return ssModuleCalls.fileCommand(58); }
int cmdFiles64() { return ssModuleCalls.fileCommand(64); }
int cmdFiles65() { return ssModuleCalls.fileCommand(65); }
int cmdFiles68() { return ssModuleCalls.fileCommand(68); }
int cmdFiles69() { return ssModuleCalls.fileCommand(69); }
int cmdFiles70() { return ssModuleCalls.fileCommand(70); }
int cmdFiles71() { return ssModuleCalls.fileCommand(71); }
int cmdFiles18() { return ssModuleCalls.fileCommand(18); }
int cmdFiles72() { return ssModuleCalls.fileCommand(72); }
int cmdFiles23() { return ssModuleCalls.fileCommand(23); }
int cmdFiles27() { return ssModuleCalls.fileCommand(27); }
int cmdFiles24() { return ssModuleCalls.fileCommand(24); }
int cmdFiles59() { return ssModuleCalls.fileCommand(59); }
int cmdFiles60() { return ssModuleCalls.fileCommand(60); }
int cmdFiles92() { return ssModuleCalls.fileCommand(92); }
int cmdFiles93() { return ssModuleCalls.fileCommand(93); }
int cmdFiles206() { return ssModuleCalls.fileCommand(206); }
int cmdFiles208() { return ssModuleCalls.fileCommand(208); }

int cmdSpeech() {
  ttsCommand();
  return 1;
}

using Handler = int (*)();
enum : uint8_t { RECALC_FIRST = 1 };
struct CommandRow {
  uint8_t code;
  uint8_t flags;
  Handler run;
};

// Every command code that has a command.
const CommandRow commandTable[] = {
    {1, 0, cmdHelp},                // help
    {2, 0, cmdLeave},               // leave the spreadsheet
    {3, 0, cmdHardware},            // hardware preferences
    {4, 0, cmdSystemPrefs},         // system preferences
    {5, 0, cmdFiles},               // file manager
    {6, 0, cmdFiles},               // file manager: list
    {7, 0, cmdMacros},              // macro services
    {8, 0, cmdEditor},              // text editor
    {9, 0, cmdCalculator},          // pop-up calculator
    {10, 0, cmdShell},              // shell command
    {11, 0, cmdProcFiles},          // procedure files
    {12, 0, cmdForms},              // screen forms
    {14, 0, cmdRun14},              // run a procedure
    {15, 0, cmdRun15},              // run a procedure, in memory or from its file
    {16, 0, cmdRun16},              // run a procedure by its full name
    {18, 0, cmdFiles18},            // show a graph file
    {19, 0, ssHighlightCommand},    // highlight, circular references
    {20, 0, ssRecalcOptionsCommand}, // recalculation options
    {21, RECALC_FIRST, ssFindCommand}, // find
    {22, RECALC_FIRST, cmdSend},    // send to another module
    {23, RECALC_FIRST, cmdFiles23},  // print
    {24, 0, cmdFiles24},            // report definition
    {25, RECALC_FIRST, cmdFiles25},  // matrix operations and regression
    {26, 0, ssNameCommand},              // range names
    {27, 0, cmdFiles27},            // fonts of cells
    {28, 0, ssJustifyCommand},              // justify
    {29, 0, ssLabelAlignCommand},   // default label alignment
    {30, 0, ssGotoCommand},         // go to cell, sheet or window
    {31, 0, ssLockCommand},              // lock or unlock cells
    {32, 0, ssReformatCommand},              // reformat
    {33, 0, ssWidthCommand},        // column widths
    {34, 0, ssFrameCommand},        // window frame
    {35, 0, ssWindowClose},         // close the window
    {36, 0, ssLinkCommand},         // link windows
    {37, 0, ssColNumbersCommand},   // column-number row
    {38, 0, ssRowNumbersCommand},   // row numbers on or off
    {39, 0, ssColorCommand},        // window colours
    {40, 0, ssTitlesCommand},       // frozen titles
    {41, 0, ssSplitCommand},        // split the window
    {42, 0, ssUnlinkCommand},       // unlink windows
    {43, 0, ssZoomCommand},         // zoom
    {48, RECALC_FIRST, cmdFiles48},  // sort
    {49, 0, ssBlankCommand},              // blank a range
    {50, 0, ssCopyCommand},              // copy
    {51, 0, ssInsDelCommand},              // insert and delete
    {53, 0, cmdFiles53},            // unload worksheets
    {54, 0, ssParamCommand},        // parameter set
    {55, 0, ssHideCommand},              // hide and show cells
    {56, 0, ssMoveCommand},              // move
    {57, 0, ssIndexCommand},        // worksheet index
    {58, RECALC_FIRST, cmdFiles58}, // write a foreign file
    {59, 0, cmdFiles59},            // delete a report definition
    {60, RECALC_FIRST, cmdFiles60},  // run a report
    {62, 0, ssFillCommand},              // fill
    {64, 0, cmdFiles64},            // import a Lotus worksheet
    {65, 0, cmdFiles65},            // read a foreign file
    {66, 0, ssLayoutCommand},       // layout options
    {68, 0, cmdFiles68},            // load
    {69, 0, cmdFiles69},            // rename
    {70, 0, cmdFiles70},            // password or shape
    {71, 0, cmdFiles71},            // save
    {72, 0, cmdFiles72},            // graph definition
    {92, 0, cmdFiles92},            // shape
    {93, 0, cmdFiles93},            // print options
    {200, 0, cmdGoto},              // go to the cell of a range
    {201, 0, cmdStore},             // store a value into the current cell
    {202, 0, cmdEntryMove},         // cell entry and single moves
    {203, 0, cmdRecalc},            // recalculate
    {204, 0, ssEntryCommand},       // cell entry in mode 3
    {205, 0, cmdTutorial},          // the tutorial
    {206, 0, cmdFiles206},          // the current graph again
    {207, 0, cmdMenuWordProc},      // the procedure of the chosen menu word
    {208, 0, cmdFiles208},          // picture conversion
    {240, 0, cmdSpeech},            // speech
    {241, 0, cmdFontMap},           // font map
    {243, 0, cmdDescEdit},          // printer descriptions
};

const CommandRow* commandFind(int code) {
  for (const CommandRow& r : commandTable)
    if (r.code == code) return &r;
  return nullptr;
}

}  // namespace

int ssParamByte() { return cmdCursor ? *cmdCursor++ : 0; }

void ssRecalcIfNeeded() {
  // A command that needs current values recalculates a worksheet marked for
  // it, or finishes a recalculation that is under way or suspended.
  SheetRec* s = ssCurSheet;
  bool suspended = keyIdleHook == ssRecalcIdle;
  bool under = false;
  for (SheetRec* t = ssSheetList; t; t = t->next)
    if (t->calcPhase) under = true;
  if (!(s && s->recalcNeeded) && !suspended && !under) return;
  if (s && s->recalcNeeded && !s->calcPhase) s->calcPhase = 1;
  ssRecalc(1);
  ssRangeAll(ssCurSheet);
}

int ssCommandDispatch(int code) {
  SsWindow& w = ssFirstWindow;
  w.v.curRow = ssCurRow;
  w.v.curCol = ssCurCol;
  if (ssCurSheet) ssCurSheet->view = w.v;
  ssRangeAll(ssCurSheet);
  ssCommandCode = static_cast<int16_t>(code);
  const CommandRow* row = code > 0 && code <= SS_CODE_LAST ? commandFind(code) : nullptr;
  int result = 0;
  if (!row) {
    noiseError();
  } else {
    if (row->flags & RECALC_FIRST) ssRecalcIfNeeded();
    result = row->run();
    // What a command asked or showed below the windows may have covered the
    // bottom frame row; a command that left the module has no windows.
    if (code != 2 && ssCurSheet && ssFirstWindow.sheet) ssFramesRedraw();
  }
  ssCommandCode = 0;
  return result;
}

void ssCommandHandler(int code) { ssCommandDispatch(code); }
