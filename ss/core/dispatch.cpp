// The spreadsheet's command dispatcher: every compiled spreadsheet command,
// from the menu line, a typed line, cell entry or a procedure, runs through
// ssCommandDispatch. It saves the current view into the worksheet, resets the
// current range to the whole worksheet, and runs the handler of the code from
// one table; a code without a row beeps and answers 0. Handlers whose part of
// the program is not built yet beep and answer 0 as well.
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "lang/cmd.h"
#include "lang/proc/pfdebug.h"
#include "platform/dirs.h"
#include "platform/scr.h"
#include "supervisor/key.h"
#include "ss/core/entry.h"
#include "ss/core/module.h"
#include "ss/core/recalc.h"
#include "ss/core/ref.h"
#include "ss/core/window.h"
#include "supervisor/fti.h"
#include "supervisor/handover.h"
#include "supervisor/help.h"
#include "supervisor/macro.h"
#include "supervisor/mainmenu.h"
#include "supervisor/msgshow.h"
#include "supervisor/speech/tts.h"
#include "supervisor/state.h"
#include "supervisor/super.h"

namespace {

enum : int {
  SS_CODE_LAST = 241,
  MSG_NO_TUTORIAL = 34846,
};

int byteNext() { return cmdCursor ? *cmdCursor++ : 0; }

int notBuilt() {
  noiseError();
  return 0;
}

// 1: help, its context in the next two bytes (low byte first).
int cmdHelp() {
  unsigned context = static_cast<unsigned>(byteNext());
  context |= static_cast<unsigned>(byteNext()) << 8;
  helpShow(context, superMenuMode);
  return 1;
}

// 2: leave, with the exit code (255 ends the program) and perhaps a procedure
// for the module started next.
int cmdLeave() {
  int code = byteNext();
  superExitCode = static_cast<int16_t>(code == 255 ? SUPER_EXIT_END : code);
  if (byteNext()) {
    const char* proc = prmText();
    if (proc && !superHandSet(HAND_PROC, proc)) return 0;  // out of memory, shown: stay
  }
  return ssModuleLeave();
}

int cmdHardware() {
  if (!hdwPrefsEdit(0)) msgError(FTI_MSG_HDWPREF);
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

// 14, 15, 16: run a procedure file.
int runProcedure(int code) {
  FileRec file{};
  file.handle = -1;
  if (!prmFileName(code == 16 ? "" : "rf1", &file)) return 0;
  int mode = code == 16 ? 4 : (code == 14 ? 0 : 2) + (byteNext() ? 1 : 0);
  return superUp.pfRunProcedure(file.path, mode);
}
// 14 lets a procedure that is paused for the user go on; otherwise it runs one.
int cmdRun14() { return pfResume() ? 1 : runProcedure(14); }
int cmdRun15() { return runProcedure(15); }
int cmdRun16() { return runProcedure(16); }

// Puts the cursor on a cell of the current worksheet, moving the view of the
// current window when the cell lies outside it.
int gotoCell(int row, int col) {
  if (row < 1) row = 1;
  if (row > SS_ROWS) row = SS_ROWS;
  if (col < 1) col = 1;
  if (col > SS_COLS) col = SS_COLS;
  SsWindow& w = ssFirstWindow;
  int oldRow = ssCurRow, oldCol = ssCurCol;
  bool move = row < w.v.topRow || row > w.lastRow || col < w.v.leftCol || col > w.lastCol;
  ssCurRow = static_cast<int16_t>(row);
  ssCurCol = static_cast<int16_t>(col);
  if (move) {
    if (row < w.v.topRow || row > w.lastRow) w.v.topRow = static_cast<int16_t>(row);
    if (col < w.v.leftCol || col > w.lastCol) w.v.leftCol = static_cast<int16_t>(ssLeftColumnFor(col));
    ssWindowAttach(&w, nullptr, 0);
    ssCurRow = static_cast<int16_t>(row);
    ssCurCol = static_cast<int16_t>(col);
    ssPaintArea(&w, 0, 0, 0, 0, 1, 1, 0);
  } else {
    ssRepaintCell(w.sheet, oldRow, oldCol);
    ssRepaintCell(w.sheet, row, col);
  }
  ssStatusLine();
  return 1;
}

// 200: go to the first cell of a range parameter.
int cmdGoto() {
  if (!ssParamRange(0)) return 0;
  return gotoCell(ssRangeRow1, ssRangeCol1);
}

// 202: cell entry and single-cell moves. An entry that ends with a command
// line typed instead runs that command at once.
int cmdEntryMove() {
  keyCurrent = 0xFFFF;
  ssTargetRow = ssCurRow;
  ssTargetCol = ssCurCol;
  int op = byteNext();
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
        keyUnget(byteNext());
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

// 203: recalculate the current worksheet.
int cmdRecalc() {
  if (!ssCurSheet) return 0;
  ssCurSheet->recalcNeeded = 1;
  if (!ssCurSheet->calcPhase) ssCurSheet->calcPhase = 1;
  ssRecalc(superUp.pfRunning() ? 1 : 0);
  return 1;
}

// 205: the tutorial procedure from the program's own folders.
int cmdTutorial() {
  FileRec file{};
  file.handle = -1;
  if (!fileFindSys("zuzidove.rfc", &file, 0x2000, nullptr)) return ssFail(MSG_NO_TUTORIAL);
  return superUp.pfRunProcedure(file.path, 1);
}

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

// Every command code that has a command. Handlers shown as notBuilt belong to
// parts of the spreadsheet that come later (cell entry, recalculation, the
// commands on ranges, files, printing, graphs, reports, shapes, matrices).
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
    {18, 0, notBuilt},              // show a graph file
    {19, 0, notBuilt},              // highlight, circular references
    {20, 0, ssRecalcOptionsCommand}, // recalculation options
    {21, RECALC_FIRST, notBuilt},   // find
    {22, RECALC_FIRST, notBuilt},   // send to another module
    {23, RECALC_FIRST, notBuilt},   // print
    {24, 0, notBuilt},              // report definition
    {25, RECALC_FIRST, notBuilt},   // matrix operations
    {26, 0, notBuilt},              // range names
    {27, 0, notBuilt},              // fonts of cells
    {28, 0, notBuilt},              // justify
    {29, 0, notBuilt},              // default label alignment
    {30, 0, notBuilt},              // go to cell, sheet or window
    {31, 0, notBuilt},              // lock or unlock cells
    {32, 0, notBuilt},              // reformat
    {33, 0, notBuilt},              // column widths
    {34, 0, notBuilt},              // window frame
    {35, 0, notBuilt},              // close the window
    {36, 0, ssLinkCommand},         // link windows
    {37, 0, notBuilt},              // column-number row
    {38, 0, ssRowNumbersCommand},   // row numbers on or off
    {39, 0, notBuilt},              // window colours
    {40, 0, ssTitlesCommand},       // frozen titles
    {41, 0, ssSplitCommand},        // split the window
    {42, 0, ssUnlinkCommand},       // unlink windows
    {43, 0, ssZoomCommand},         // zoom
    {48, RECALC_FIRST, notBuilt},   // sort
    {49, 0, notBuilt},              // blank a range
    {50, 0, notBuilt},              // copy
    {51, 0, notBuilt},              // insert and delete
    {53, 0, notBuilt},              // unload worksheets
    {54, 0, ssParamCommand},        // parameter set
    {55, 0, notBuilt},              // hide and show cells
    {56, 0, notBuilt},              // move
    {57, 0, notBuilt},              // worksheet index
    {58, RECALC_FIRST, notBuilt},   // write a foreign file
    {59, 0, notBuilt},              // delete a report definition
    {60, RECALC_FIRST, notBuilt},   // run a report
    {62, 0, notBuilt},              // fill
    {64, 0, notBuilt},              // import a Lotus worksheet
    {65, 0, notBuilt},              // read a foreign file
    {66, 0, ssLayoutCommand},       // layout options
    {68, 0, notBuilt},              // load
    {69, 0, notBuilt},              // rename
    {70, 0, notBuilt},              // password or shape
    {71, 0, notBuilt},              // save
    {72, 0, notBuilt},              // graph definition
    {92, 0, notBuilt},              // shape
    {93, 0, notBuilt},              // print options
    {200, 0, cmdGoto},              // go to the cell of a range
    {201, 0, ssSetCellCommand},     // store a value into the current cell
    {202, 0, cmdEntryMove},         // cell entry and single moves
    {203, 0, cmdRecalc},            // recalculate
    {204, 0, ssEntryCommand},       // cell entry in mode 3
    {205, 0, cmdTutorial},          // the tutorial
    {206, 0, notBuilt},             // the current graph again
    {207, 0, notBuilt},             // the procedure of the chosen menu word
    {208, 0, notBuilt},             // picture conversion
    {240, 0, cmdSpeech},            // speech
    {241, 0, notBuilt},             // font map
};

const CommandRow* commandFind(int code) {
  for (const CommandRow& r : commandTable)
    if (r.code == code) return &r;
  return nullptr;
}

}  // namespace

void ssRecalcIfNeeded() {
  // A command that needs current values finishes a running or suspended
  // recalculation first.
  for (SheetRec* s = ssSheetList; s; s = s->next)
    if (s->calcPhase) {
      ssRecalc(1);
      return;
    }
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
  }
  ssCommandCode = 0;
  return result;
}

void ssCommandHandler(int code) { ssCommandDispatch(code); }
