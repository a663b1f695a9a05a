// Procedure modules and procedure runs: compiled procedure files loaded into
// memory, their variables linked to the global store, procedures run by name
// or called from expressions, and the statement executor behind every run.
// The run state is one set for the program; a nested run saves what belongs to
// its caller and puts it back. A compiled file is never trusted: every record,
// jump and table is checked against the file and the procedure's code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/file.h"
#include "lang/proc/pfile.h"

struct VarCell;
struct VarRef;
struct VarArrayDesc;
struct VarGlobalEntry;
struct VarArrayEntry;
struct ProcModule;

// ---- Command lines given as text ------------------------------------------
// Reads the next text parameter as a command line into the shared command-line
// buffer, compiles it and runs it: a system command (compiled with the system
// byte first, type 1) through the system-command interpreter (pfUp), any other
// through the supervisor's command step. -1 when it does not compile (or does
// not fit the buffer: message 34976), else the run's result (0 for a command
// step, the system command's message code).
int cmdRunParamText(int flag);
// Runs text as the one text parameter of a temporary stream through
// cmdRunParamText, then puts the command-line buffer and the parameter cursor
// back; 34976 without running when the text does not fit the buffer.
int cmdRunText(const char* text, int flag);

// ---- Loaded procedures ------------------------------------------------------

enum { PF_BYREF_MAX = 25, PF_NAME_MAX = 31 };

// A procedure defined in a module.
struct ProcEntry {
  ProcModule* module;
  char* scalarNames;      // local scalar names as stored, or null
  char* arrayNames;
  uint32_t code;          // file offset of the first statement record
  uint8_t* mem;           // the statement records in memory, or null (read from the file)
  uint32_t codeSize;
  uint16_t largest;       // largest statement record
  uint16_t scalarNamesSize, arrayNamesSize;
  uint8_t nameLen;        // name length + 1
  uint8_t params;
  uint8_t scalars;        // parameters included
  uint8_t arrays;
  uint8_t byRef[PF_BYREF_MAX];  // flags of parameters 1..25
  uint8_t* dims;          // dimension part of the local arrays (validated)
  char name[PF_NAME_MAX + 1];
};

// A procedure a module declares and another defines; resolved on its first call.
struct ProcExtEntry {
  ProcModule* resolved;   // the defining module (its use count raised), null until called
  uint8_t number;         // the procedure's number there
  uint8_t params;         // as declared (255 open)
  char name[PF_NAME_MAX + 1];
};

struct ProcModule {
  ProcModule* next;
  ProcModule* prev;
  VarCell* modScalars;            // kind 1 of the file: one cell each
  VarArrayDesc* modArrays;
  VarGlobalEntry** globScalars;   // kind 2, linked by name
  VarArrayEntry** globArrays;
  VarGlobalEntry** extScalars;    // kind 3, linked by name
  VarArrayEntry** extArrays;
  char* modScalarNames;           // stored names parts, or null
  char* modArrayNames;
  uint16_t modScalarNamesSize, modArrayNamesSize;
  uint8_t* kinds;                 // per procedure: PFK_*
  void** procs;                   // ProcEntry* or ProcExtEntry* by kind
  int16_t useCount;
  uint8_t resident;
  uint8_t counts[9];              // header bytes 38..46 (PFC_*)
  FileRec* file;                  // open while statements are read from it
  char name[FILE_PATH_MAX];      // the file's name with extension, without folder
};

// ---- Run-wide state -----------------------------------------------------------

// Run flags.
enum : uint16_t {
  PF_RUN_CHAIN = 0x01,    // a chained module runs next
  PF_RUN_CHAIN_MEM = 0x02,// read the chained module's statements into memory
  PF_RUN_ACTIVE = 0x04,   // a procedure runs
  PF_RUN_NESTED = 0x08,   // a procedure called from an expression or a module command runs
  PF_RUN_WORKBUF = 0x10,  // the system commands' work buffer is in use
};

extern ProcModule* pfModules;        // loaded modules, newest first
extern ProcModule* pfCurModule;      // the module whose variables kinds 2..7 name
extern uint16_t pfRunFlags;
extern int16_t pfStopFlag;           // set: every level ends at its next fetch
extern int16_t pfRunning;            // the program's procedure-running flag (outermost run)
extern int16_t pfPauseRequest;       // the break key asked the run to stop or pause
extern int16_t pfBreakAllowed;       // the break key may interrupt the running procedure
extern int16_t pfBreakpointsOn;
extern uint16_t pfAfterFlags;        // after-statement work (bit 0 breakpoints present)
extern int16_t pfTimersSet;          // procedure timers are armed (the timer command sets it)
extern uint16_t pfStmtMsg;           // message code of the statement just run
extern uint16_t pfModuleMsg;         // the module's last message code
extern int16_t pfLastError;          // the program's last error code
extern char pfErrorProc[PF_NAME_MAX + 1];
extern char pfNextName[FILE_PATH_MAX];  // the next procedure: chaining and the procedure picker
extern char pfStmtText[256];         // text of the last record that carried one
extern int16_t pfOverlayLoaded;      // procedures loaded the shared overlay

// Call globals of the executor: the module and procedure to run and how many
// arguments are on the value stack (first argument deepest).
struct PfCall {
  ProcModule* module;
  uint16_t number;
  uint16_t argc;
};
extern PfCall pfCall;

// The run position of the running procedure.
enum { PF_STATIC_BUF = 1024 };
struct PfRun {
  ProcEntry* proc;
  uint8_t* buf;             // statement buffer, shared by every level
  uint8_t* staticBuf;       // the outermost run's own PF_STATIC_BUF bytes
  uint32_t cap;             // its size
  int bufAlloc;             // it is a block of its own
  VarCell* locals;
  VarArrayDesc* arrays;
  const uint8_t* start;     // buffer start, or the code in memory
  const uint8_t* cur;       // the next record
  uint32_t left;            // bytes from cur to the end of what the buffer holds
  uint32_t content;         // bytes one refill reads
  long filePos;             // file offset of the buffer's first byte (0 in memory)
  long codeEnd;             // end of the procedure's code: a file offset, or its size in memory
  long codeStart;           // file offset of the code (0 in memory)
  int inMemory;
  int depth;                // nested runs, 0 when none
};
extern PfRun pfRun;

// The last fetched record.
extern uint16_t pfStmtType;
extern const uint8_t* pfPayload;
extern uint32_t pfPayloadLen;

// The by-reference table of the running frame: entry i (1..25) is the caller's
// variable that parameter i stands for, or null.
extern VarCell* pfByRef[PF_BYREF_MAX + 1];

// ---- Calls out of the run time ------------------------------------------------
// Services of parts built beside or above this one. Each slot starts at a plain
// fallback; the program fills them at start-up, pfUpcallsReset puts them back.
struct PfUpcalls {
  // Shows message n (arg for a "%s" in its text, or null). Fallback: remembers
  // the number in pfMsgLast.
  void (*message)(int n, const char* arg);
  // A system command (statement type 1) from its opcode on, len bytes, with at
  // least 64 KiB of zero bytes behind them; the command's message code.
  // Fallback: message 34824 (no such command), answers 0.
  int (*systemCommand)(const uint8_t* payload, size_t len);
  // The single-step question before a statement with text: 1 or -1 run it, 2
  // skip it, else the interrupt check. Fallback 1.
  int (*stepAsk)(int isCommand);
  // The interrupt check at every fetch (flags 0): the stop flag. Fallback: a
  // break request, or the break key waiting while breaking is allowed, stops.
  // Whatever it runs, it leaves calcRefSlot as it found it: a counting loop's
  // step takes its variable from there after the fetch.
  int (*pause)(int flags);
  // After-statement work (answers, error procedure, timers, breakpoints).
  void (*postStatement)();
  // What the system commands left behind: file slots, answers, print jobs,
  // memory blocks (fallback nothing).
  void (*runtimeReset)(int keepStatus);
  // Ends the drawing state of procedures (fallback nothing).
  void (*drawingEnd)();
};
extern PfUpcalls pfUp;
extern int pfMsgLast;
void pfUpcallsReset();

// ---- Modules ----------------------------------------------------------------------
// The loaded module that `name` names (extension rule "rf" + the active module's
// digit, compared without folder, ignoring case), or null.
ProcModule* pfFindModule(const char* name);
ProcModule* pfLoadModule(const char* name, int intoMemory);
// 1 when the module was freed, 0 when it is in use (its external links are
// dropped either way).
int pfUnloadModule(ProcModule* m, int atExit);
void pfUnloadUnused(ProcModule* m);
// Every module, last loaded first, with the exit flag (program end, module switch).
void pfUnloadAll();
// Applies varRelease with op to every variable of one table of the current
// frame or module: 0 local scalars (0x80: only those that are not parameters),
// 1 local arrays, 2/3 module scalars/arrays, 4/5 global, 6/7 external.
void pfReleaseVars(int table, int op);
// The same for one variable of reference kind 0..7 and its index.
void pfReleaseOne(int kind, int index, int op);
// The procedure of `number` (1-based) in the module, or null when it is no
// procedure defined there.
ProcEntry* pfProcEntry(ProcModule* m, int number);

// ---- Runs ---------------------------------------------------------------------------
int pfRunProcedure(const char* name, int flags);
int pfRunCommand(const char* text, int flags);
void pfRunTop();
void pfResetRuntime(int keepStatus);
void pfPickProcedure();

// ---- The executor --------------------------------------------------------------
// Runs the procedure of the call globals; leaves one cell in place of its arguments.
void pfExecLoop();
int pfNextStatement(int want);
// Moves the next-record position; 0 when the target lies outside the procedure.
int pfJump(uint32_t distance, int forward);
int pfKeepPayload(int padded);
// Frees the copied-payload blocks kept for the next run.
void pfKeptFree();

// ---- Hooks of the expression core and the keyboard layer ------------------------
VarCell* pfLocalCell(const VarRef* ref);
VarArrayDesc* pfLocalArray(const VarRef* ref);
void* pfModuleEntry(const VarRef* ref);
int pfFindProc(const char* name, void** module, int* number, int* params);
int pfRunProc(void* module, int number, int argc, int byIndex);
int pfKeystrokes(const uint8_t** start, const uint8_t** end);

// Leaving the active module: global variables go, up to the first of each
// bucket that is kept across module switches.
void pfVarsRelease();
// Program end: globals with attribute bits lose them and their values.
void pfNameTablesClear();

// Every piece of run state back to its start (tests, start-up).
void pfStateReset();
