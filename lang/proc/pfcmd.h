// System commands: the statements that belong to no module (type 1 records and
// the command lines of the command-line command). pfCommandExec reads one
// compiled command at cmdCursor and carries it out; the families below keep
// their state here, one set for the program: twenty file slots, memory blocks
// and record layouts, prepared answers, the error procedure and timers.
// Addresses that procedures hand in are never trusted: a layout reads and
// writes only inside a memory block of the run or a variable's text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lang/system/fn_extended.h"

struct FileRec;
struct VarRef;
struct VarCell;

// ---- The interpreter ------------------------------------------------------------
// Runs the command whose opcode is at stream; the command's result code (the
// code an error report gave it, else the linked number of the last message it
// showed), 0 when it left none.
int pfCommandExec(const uint8_t* stream);
// The type-1 statement of the executor: pfCommandExec on the payload.
int pfSystemCommand(const uint8_t* payload, size_t len);
// The command-line command: the text parameter compiled in system mode and run,
// or evaluated as an expression when no command word matched. reportLeftover:
// text behind a complete expression is reported (message 34980).
void pfCmdLine(int reportLeftover);
// The next parameter as text (a number formatted with 12 digits) in the
// parameter buffer; the Opt form first takes a presence byte (0: empty text).
char* pfParamText();
char* pfParamTextOpt();
// The same into the 1024-byte text buffer.
char* pfValueText();
// The next parameter as a compiled procedure's name (the active module's
// extension rule) into f; 0 with message 34839.
int pfProcName(FileRec* f);
// Assigns the top value cell to the variable and pops it; 0 after showing the
// evaluation error.
int pfAssignTop(VarRef* ref);
// The variable's cell; with create, 0 is assigned first so that it exists.
// Null after showing why there is none.
VarCell* pfVarCell(VarRef* ref, int create);
// Gives the cell a new zero-filled buffer of size data bytes: its value becomes
// a text of that length (the byte behind the data stays the text's end zero).
// Null, with the memory message, when there is no room.
char* pfCellBuffer(VarCell* cell, size_t size);
// The shared work buffer of the commands (run flag bit 4 while taken).
enum { PF_WORK_SIZE = 6144 };
extern uint8_t pfWorkBuf[PF_WORK_SIZE];
int pfWorkLock();
void pfWorkUnlock();

// State the commands leave for the functions of the language and the modules.
extern double pfLastExprNumber;   // the last command line that was an expression, as a number
extern char* pfLastExprText;      // ... as a text (owned, null when none)

// Families of commands built with other parts of the program. Each reads its
// own parameters at cmdCursor; every slot starts at a fallback that shows
// message 34824 and does nothing more.
struct PfCmdUpcalls {
  void (*screen)(int opcode);       // 5 screen and input, 16/31 print, 17/18 printing on/off, 27/52 tones
  void (*pause)(int flags);         // 19 and 45: pauses the procedure for the user
  void (*breakpoints)(int b);       // 48: 0 off, 1 on, 2 the trace screen now
  void (*drawing)();                // 70: the drawing statements
  void (*buttons)();                // 72: procedure buttons
  void (*frameBar)(int opcode);     // 73 menu bar, 74 toolbar, 75 status line
  // After a statement while breakpoints are on: checks them and opens the
  // trace screen for one that holds (fallback: nothing).
  void (*breakStep)();
  // The configured device path of a name in the open command's device table,
  // or null (fallback: none, so every name is an ordinary file).
  const char* (*devicePath)(const char* name);
};
extern PfCmdUpcalls pfCmdUp;
void pfCmdUpcallsReset();

// 72: the procedure button statements, on the supervisor's button groups.
void pfButtonCommand();

// ---- File slots ----------------------------------------------------------------------
// The slots' end-of-file flags (pfSlotEof), the last read count (pfReadCount),
// the last result code (pfResultCode) and the last error text (pfErrorText)
// are the language's, which its functions read (lang/system/fn_extended.h).
enum { PF_SLOTS = PF_FILE_SLOTS };
extern FileRec* pfSlotFile[PF_SLOTS + 1];  // slots 1..20, null when free
// Closes and frees every slot.
void pfSlotsCloseAll();
// The file commands: 11 open, 12 close, 13 read, 14 write, 15 seek, 46 position,
// 57 temporary file, 58 truncate, 67 handle.
void pfFileCommand(int opcode);

// ---- Memory blocks and record layouts -------------------------------------------
// Frees every memory block of the run.
void pfFreeBlocks();
// The size the layout text describes (nothing transferred), or 0xFFFF after an
// error that was shown.
unsigned pfLayoutSize(const char* text);
// 35, 36, 64 at an address; 39, 40 in a variable's buffer; 41, 55, 63 allocation;
// 53, 54 in a block; 56 freeing; 81 libraries.
void pfMemCommand(int opcode);

// ---- Prepared answers, the error procedure, timers ---------------------------------
enum { PF_ANSWERS = 22 };
// The after-statement work of the executor: expires answers prepared for one
// command, runs the error procedure and the due timers, checks breakpoints.
void pfPostStatement();
// For the question routine: 1 while prepared answers apply; the reply byte
// prepared for a question (a letter, 255 Escape, 0 none) or -1.
int pfAutoReply();
int pfStoredReply(int question);
// Removes every timer (also at the program's end).
void pfTimersFree();
// Forgets the answers, the error procedure and the timers.
void pfAfterReset();
// 43 error procedure, 44 answers, 69 timers.
void pfAfterCommand(int opcode);

// What the commands leave behind at the end of a run: slots, answers, timers,
// memory blocks (the executor's reset calls it).
void pfCmdRuntimeReset(int keepStatus);
// Every piece of the commands' state back to its start (tests).
void pfCmdStateReset();
