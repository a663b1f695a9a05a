// The project-language compiler. A source is read as logical lines; the first
// word of each is looked up in the keyword table (id and token class); a state
// table indexed by class and the state of the innermost open block says whether
// the statement may stand there, opens or closes a block, or which error it is.
// Statements become records of the compiled procedure file; forward jumps wait
// in a pending list until their target is known. Nothing is written to the
// compiled file itself: the work file is renamed over it once it is complete.
#include "lang/proc/pfcomp.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/strtab.h"
#include "core/sys.h"
#include "lang/commands/cmd.h"
#include "lang/expr/eval.h"
#include "lang/values/langup.h"
#include "lang/values/lchars.h"
#include "lang/values/nametab.h"
#include "lang/expr/parse.h"
#include "lang/proc/pf.h"
#include "lang/proc/pfile.h"
#include "lang/proc/pflocal.h"
#include "lang/values/vars.h"
#include "supervisor/loop/super.h"

// Source line of the last failed compile: 0xFFFF until an error has a place in the source, as when
// the source could not be opened. pfCompile resets it on entry and pfcErrorPosition fills it.
uint16_t pfCompileLine;
uint16_t pfCompileCol;
int16_t pfCompiling;
// Stays 0 when the failure came from the expression compiler, whose own code is then in
// pfCompileEvalError. So 0 here does not mean success; the return value of pfCompile tells that.
int pfCompileMsg;
int pfCompileEvalError;

// ---- Upcalls -------------------------------------------------------------------

namespace {

// Holds the language hooks as they were before the compile. Three of its fields are put back
// afterwards, so a change made meanwhile to another field of langUp survives.
LangUpcalls pfcSavedLang;
int pfcLangClassify(int, VarRef*) { return pfcVarNameHook(); }
int pfcLangProc(const char* name, int count) { return pfcProcNameHook(name, count); }
int pfcLangCompiling() { return pfCompiling != 0; }

void upNameHooks(int install) {
  if (install) {
    pfcSavedLang = langUp;
    langUp.classifyName = pfcLangClassify;
    langUp.compilerProc = pfcLangProc;
    langUp.compiling = pfcLangCompiling;
  } else {
    langUp.classifyName = pfcSavedLang.classifyName;
    langUp.compilerProc = pfcSavedLang.compilerProc;
    langUp.compiling = pfcSavedLang.compiling;
  }
}
// The fallback answers -1, which pfcKeyList takes as a syntax error: until this slot is filled, a
// key list statement does not compile.
int upKeyList(const char*, uint8_t*, int) { return -1; }
void upInfo(int) {}
void upErrorLine(const char*) {}
// Expression errors are shown as a message number counted from MSG_EVAL_BASE, so calcLastError
// must still hold the error when this runs.
void upEvalError() { pfUp.message(MSG_EVAL_BASE + calcLastError, nullptr); }
void upAddedWords(int) {}

const PfcUpcalls pfcDefaults = {upNameHooks, upKeyList, upInfo, upErrorLine, upEvalError, upAddedWords};

}  // namespace

PfcUpcalls pfcUp = pfcDefaults;
void pfcUpcallsReset() { pfcUp = pfcDefaults; }

// ---- Messages -------------------------------------------------------------------

namespace {

// Several numbers are reached by adding the parameter of a 6/p table entry to M_STATE: 6/2 is
// 34990 (M_UNREACHABLE), 6/5 is 34993 (M_NO_SELECT), 6/7 is 34995 (M_NO_WHILE). Moving M_STATE or
// one of these breaks the match.
enum : int {
  M_OVERLAY = 34826, M_NO_PAREN = 34769, M_NO_CLOSE = 34770, M_SYNTAX = 34772, M_NO_NAME = 34788,
  M_PARAMS = 34795, M_UNKNOWN_VAR = 34802, M_NO_BRACKET = 34817, M_WORK_CREATE = 34882, M_WRITE = 34883,
  M_BAD_SOURCE = 34884, M_RENAME = 34888, M_CONTINUED = 34978,
  M_CROSSED = 34979, M_TEXT_LEFT = 34980, M_NO_LABEL = 34981, M_LABEL_TWICE = 34982, M_LABEL_MISSING = 34983,
  M_FOR_TARGET = 34984, M_FOR_EQ = 34985, M_FOR_TO = 34986, M_FOR_STEP = 34987, M_STATE = 34988,
  M_UNREACHABLE = 34990, M_NO_FOR = 34994, M_NO_WHILE = 34995, M_NO_SELECT = 34993, M_PROC_LOCAL = 35003,
  M_NAME_USED = 35004, M_NO_NUMBER = 35005, M_NUMBER = 35006, M_DIMS = 35007, M_COUNT = 35008,
  M_SCALAR_BRACKETS = 35009, M_ARRAY_BRACKETS = 35010, M_LIST_FULL = 35011, M_UNDEFINED = 35012,
  M_EXT_DEFINED = 35013, M_MAIN_RETURN = 35014, M_LIST_KIND = 35015, M_TOO_LONG = 35024, M_COMPILING = 33841,
};

// Keyword ids with a fixed role.
enum : int {
  // The block words 8 to 13 and the words 19 to 21 must stay consecutive and in this order. The
  // driver computes the class of a pair such as "end while" from their differences.
  KW_EOL = 0, KW_FOR = 8, KW_WHILE = 9, KW_SELECT = 10, KW_MAIN = 11, KW_PROC = 12, KW_IF = 13, KW_END = 19,
  KW_EXIT = 20, KW_NEXT = 21, KW_TO = 23, KW_STEP = 24, KW_ON = 25, KW_OFF = 26, KW_MARK = 27, KW_UNMARK = 28,
  KW_CLEAR = 29, KW_ATTR1 = 30, KW_ATTR3 = 32, KW_EOF = 254, KW_NONE = 255,
};
// Token classes.
enum : int {
  // Classes 0 to 35 are also the row numbers of pfcStateTable. The two values from 253 on have no
  // row and must be replaced before the table is read.
  C_EMPTY = 0, C_DIRECTIVE = 1, C_DECL_MOD = 2, C_DECL_LOCAL = 5, C_LABEL = 6, C_EOF = 7, C_GOTO = 8,
  C_STMT = 9, C_FOR = 10, C_WHILE = 11, C_SELECT = 12, C_DECL_END = 13, C_PROC = 14, C_IF = 15,
  C_ELSEIF = 16, C_ELSE = 17, C_CASE = 18, C_OTHERWISE = 19, C_RETURN = 20, C_END_FOR = 21,
  C_END_WHILE = 22, C_END_SELECT = 23, C_END_MAIN = 24, C_END_PROC = 25, C_END_IF = 26, C_EXIT_FOR = 27,
  C_EXIT_WHILE = 28, C_EXIT_SELECT = 29, C_EXIT_MAIN = 30, C_EXIT_PROC = 31, C_NEXT_FOR = 32,
  C_NEXT_WHILE = 33, C_KEYS = 34, C_VARLIST = 35, C_NOT_HERE = 253, C_COMPOUND = 254,
};

}  // namespace

// ---- The state table ----------------------------------------------------------------
// One row per token class, one column per block state; each byte is the action
// (high four bits) and its parameter p (low four bits):
//   0/p  a block of kind p open anywhere: 34979; else looked up as in state 1
//   1/p  process, then the innermost state becomes p
//   2/0  process             2/1  pending check        2/2  declaration (34989 once closed)
//   2/3  finish the file     2/4  selection: push state 10, process, pending check of group 8
//   2/5  process, patch both lists of the innermost block and pop it
//   2/6  end the current procedure, state 2, look the class up again
//   3/p  push a block in state p, process
//   4/p  the innermost state becomes p, look the class up again
//   5/p  process, push a pending check of group p
//   6/p  message 34988 + p
// States: 0 main part before statements, 1 main part, 2 between procedures,
// 3 procedure before statements, 4 procedure, 5 pending check, 6 counting loop,
// 7 conditional loop, 8/9 conditional before/after its alternative, 10/11
// selection before/after its remaining case.
#define A(a, p) static_cast<uint8_t>((a) << 4 | (p))
// Read as pfcStateTable[class][state]. A goto inside a counting loop is row 8, column 6, entry
// 5/2: the jump is written, then a pending check of group 2 goes on top. The next statement is
// looked up in column 5, and there a label or the end of the loop is accepted. A new class needs a
// row here, a new state a column in every row and an entry in pfcKindOfState.
const uint8_t pfcStateTable[36][12] = {
    // s0       s1       s2       s3       s4       s5       s6       s7       s8       s9       s10      s11
    {A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0)},        // 0 empty
    {A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0)},        // 1 directive
    {A(2, 2), A(6, 1), A(2, 0), A(6, 1), A(6, 1), A(6, 2), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1)},        // 2 module names
    {A(2, 2), A(6, 1), A(2, 0), A(6, 1), A(6, 1), A(6, 2), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1)},        // 3 global names
    {A(2, 2), A(6, 1), A(2, 0), A(6, 1), A(6, 1), A(6, 2), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1)},        // 4 external names
    {A(2, 0), A(6, 1), A(6, 0), A(2, 0), A(6, 1), A(6, 2), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1)},        // 5 locals
    {A(4, 1), A(2, 0), A(6, 0), A(4, 4), A(2, 0), A(2, 1), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0)},        // 6 label
    {A(2, 6), A(2, 6), A(2, 3), A(6, 10), A(6, 10), A(2, 1), A(6, 11), A(6, 12), A(6, 13), A(6, 13), A(6, 14), A(6, 14)}, // 7 end of file
    {A(4, 1), A(5, 0), A(6, 0), A(4, 4), A(5, 1), A(6, 2), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 8 goto
    {A(4, 1), A(2, 0), A(6, 0), A(4, 4), A(2, 0), A(6, 2), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0)},        // 9 statement
    {A(4, 1), A(3, 6), A(6, 0), A(4, 4), A(3, 6), A(6, 2), A(3, 6), A(3, 6), A(3, 6), A(3, 6), A(3, 6), A(3, 6)},        // 10 counting loop
    {A(4, 1), A(3, 7), A(6, 0), A(4, 4), A(3, 7), A(6, 2), A(3, 7), A(3, 7), A(3, 7), A(3, 7), A(3, 7), A(3, 7)},        // 11 conditional loop
    {A(4, 1), A(2, 4), A(6, 0), A(4, 4), A(2, 4), A(6, 2), A(2, 4), A(2, 4), A(2, 4), A(2, 4), A(2, 4), A(2, 4)},        // 12 selection
    {A(2, 0), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1), A(6, 1)},        // 13 declarations end
    {A(2, 6), A(2, 6), A(1, 3), A(6, 10), A(6, 10), A(2, 1), A(6, 11), A(6, 12), A(6, 13), A(6, 13), A(6, 14), A(6, 14)}, // 14 procedure
    {A(4, 1), A(3, 8), A(6, 0), A(4, 4), A(3, 8), A(6, 2), A(3, 8), A(3, 8), A(3, 8), A(3, 8), A(3, 8), A(3, 8)},        // 15 conditional
    {A(6, 4), A(6, 4), A(6, 0), A(6, 4), A(6, 4), A(2, 1), A(0, 5), A(0, 5), A(2, 0), A(6, 3), A(0, 5), A(0, 5)},        // 16 further condition
    {A(6, 4), A(6, 4), A(6, 0), A(6, 4), A(6, 4), A(2, 1), A(0, 5), A(0, 5), A(1, 9), A(6, 3), A(0, 5), A(0, 5)},        // 17 alternative
    {A(6, 5), A(6, 5), A(6, 0), A(6, 5), A(6, 5), A(2, 1), A(0, 4), A(0, 4), A(0, 4), A(0, 4), A(2, 0), A(6, 3)},        // 18 case
    {A(6, 5), A(6, 5), A(6, 0), A(6, 5), A(6, 5), A(2, 1), A(0, 4), A(0, 4), A(0, 4), A(0, 4), A(1, 11), A(6, 3)},       // 19 remaining case
    {A(4, 1), A(5, 0), A(6, 0), A(4, 4), A(5, 1), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 20 return
    {A(6, 6), A(6, 6), A(6, 0), A(6, 6), A(6, 6), A(2, 1), A(2, 5), A(0, 2), A(0, 2), A(0, 2), A(0, 2), A(0, 2)},        // 21 end counting loop
    {A(6, 7), A(6, 7), A(6, 0), A(6, 7), A(6, 7), A(2, 1), A(0, 3), A(2, 5), A(0, 3), A(0, 3), A(0, 3), A(0, 3)},        // 22 end conditional loop
    {A(6, 5), A(6, 5), A(6, 0), A(6, 5), A(6, 5), A(2, 1), A(0, 4), A(0, 4), A(0, 4), A(0, 4), A(2, 5), A(2, 5)},        // 23 end selection
    {A(1, 2), A(1, 2), A(6, 0), A(6, 9), A(6, 9), A(2, 1), A(6, 11), A(6, 12), A(6, 13), A(6, 13), A(6, 14), A(6, 14)}, // 24 end main part
    {A(6, 3), A(6, 3), A(6, 0), A(1, 2), A(1, 2), A(2, 1), A(6, 11), A(6, 12), A(6, 13), A(6, 13), A(6, 14), A(6, 14)}, // 25 end procedure
    {A(6, 4), A(6, 4), A(6, 0), A(6, 4), A(6, 4), A(2, 1), A(0, 5), A(0, 5), A(2, 5), A(2, 5), A(0, 5), A(0, 5)},        // 26 end conditional
    {A(6, 6), A(6, 6), A(6, 0), A(6, 6), A(6, 6), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 27 leave counting loop
    {A(6, 7), A(6, 7), A(6, 0), A(6, 7), A(6, 7), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 28 leave conditional loop
    {A(6, 5), A(6, 5), A(6, 0), A(6, 5), A(6, 5), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 29 leave selection
    {A(4, 1), A(5, 0), A(6, 0), A(6, 9), A(6, 9), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 30 leave main part
    {A(6, 8), A(6, 8), A(6, 0), A(4, 4), A(5, 1), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 31 leave procedure
    {A(6, 6), A(6, 6), A(6, 0), A(6, 6), A(6, 6), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 32 next counting pass
    {A(6, 7), A(6, 7), A(6, 0), A(6, 7), A(6, 7), A(2, 1), A(5, 2), A(5, 3), A(5, 4), A(5, 5), A(5, 6), A(5, 7)},        // 33 next conditional pass
    {A(4, 1), A(2, 0), A(6, 0), A(4, 4), A(2, 0), A(6, 2), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0)},        // 34 key list
    {A(4, 1), A(2, 0), A(6, 0), A(4, 4), A(2, 0), A(6, 2), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0), A(2, 0)},        // 35 variable list
};
#undef A

namespace {

// Block kind of each state.
const uint8_t pfcKindOfState[12] = {0, 0, 7, 1, 1, 6, 2, 3, 5, 5, 4, 4};
// State 2, between procedures, maps to a kind 7 that has no name here. The last column of
// pfcBareClass belongs to it.
enum : int { BK_MAIN = 0, BK_PROC = 1, BK_FOR = 2, BK_WHILE = 3, BK_SELECT = 4, BK_IF = 5, BK_CHECK = 6 };

// Classes that may follow a statement that cannot fall through, by group.
const std::vector<int> pfcGroups[9] = {
    {C_LABEL, C_END_MAIN, C_PROC, C_EOF}, {C_LABEL, C_END_PROC},  {C_LABEL, C_END_FOR},
    {C_LABEL, C_END_WHILE},                {C_LABEL, C_ELSEIF, C_ELSE, C_END_IF},
    {C_LABEL, C_END_IF},                   {C_LABEL, C_END_SELECT, C_CASE, C_OTHERWISE},
    {C_LABEL, C_END_SELECT},               {C_END_SELECT, C_CASE, C_OTHERWISE},
};

// Classes of the closing words used alone, by block kind (255: the next outer block).
const uint8_t pfcBareClass[3][8] = {
    {C_END_MAIN, C_END_PROC, C_END_FOR, C_END_WHILE, C_END_SELECT, C_END_IF, 255, C_END_MAIN},
    {C_EXIT_MAIN, C_EXIT_PROC, C_EXIT_FOR, C_EXIT_WHILE, C_EXIT_SELECT, 255, 255, C_EXIT_MAIN},
    {C_NEXT_FOR, C_NEXT_FOR, C_NEXT_FOR, C_NEXT_WHILE, 255, 255, 255, C_NEXT_FOR},
};

// A statement record that waits in the pending list: a forward jump whose
// distance is not known yet, or any record behind one.
struct PendRec {
  // The complete record. For a jump the distance is the last three bytes, whatever source text
  // stands before it, which is why a patch counts from the end.
  std::vector<uint8_t> bytes;
  uint32_t offset;  // statement offset of its first byte
  // True for a jump without a distance. A record that is merely queued behind such a jump has
  // false and leaves as soon as it reaches the front.
  bool waiting;
};
using JumpList = std::vector<PendRec*>;

// One open block. exits collects jumps to the place behind the block, nexts the jumps to its next
// alternative or case. Both must be patched before the block is popped, since the lists go with
// it.
struct Block {
  JumpList exits, nexts;
  // Statement offset that the closing word and a "next" jump back to. In a counting loop it lies
  // behind the start value, so the limit and step records run again on every pass.
  uint32_t top = 0;
  // 1 when the selection has a value of its own to compare. Without one each case is a condition,
  // tested with a plain jump on false.
  int selector = 0;
  int state = 0;
  int group = 0;  // pending check: the group of classes that may follow
};

// Labels live for one procedure. An entry may be made by a goto before the label is met; pending
// then holds the jumps that wait for its offset.
struct Label {
  std::string name;
  JumpList pending;
  uint32_t offset = 0;
  bool defined = false;
};

struct Proc {
  std::string name;
  // The meaning changes in pfcEndProcedure: code start before, position of the procedure's record
  // afterwards. The procedure table written at the end relies on the second meaning.
  uint32_t offset = 0;   // code start while compiled, then its record's offset
  uint16_t length = 0;   // its record's length in the procedure table
  unsigned line = 0;     // source line of its first mention
  bool defined = false;
  // The first call or the definition, whichever comes first, fixes an open count. Later uses must
  // agree with it.
  int params = 255;      // 255: still open
  int number = 0;
  int kind = 0;          // 0 private, 2 public, 3 external
};

struct Var {
  std::string name;
  uint16_t dims[3] = {0, 0, 0};
  // Counted from 1, separately for scalars and arrays, so a scalar and an array of one list can
  // have the same index.
  int index = 0;
  int ndims = 0;
  int byRef = 0;
};

struct VarList {
  std::vector<Var> vars;
  int scalars = 0, arrays = 0;
};

enum { LINE_MAX = 1024, PHYS_MAX = 50, OUT_BUF = 512 };

// Everything one compile keeps.
struct Pfc {
  // source
  std::vector<char> src;
  size_t srcAt = 0;
  bool srcEnd = false;
  unsigned lineNo = 0;
  char line[LINE_MAX + 1];
  // One element more than PHYS_MAX, because the physical line that is one too many is also
  // entered, to give the error its line number.
  unsigned physStart[PHYS_MAX + 1];
  unsigned physLine[PHYS_MAX + 1];
  int physCount = 0;
  // Points into line, so it must be set again whenever a new logical line is read.
  const char* pos = nullptr;   // scanning position
  const char* errPos = nullptr;
  int kwId = 0, kwClass = 0;
  char name[PF_NAME_MAX + 1];
  int nameLen = 0;
  // blocks, names
  std::vector<Block> blocks;   // innermost last
  std::vector<Label> labels;
  std::list<Proc> procs;
  Proc* cur = nullptr;         // the procedure being compiled
  VarList locals, mods[3];     // mods[k - 1]: file kinds 1, 2, 3
  int procCount = 0;
  // flags
  int sourceAllowed = 0, sourceOn = 0, declClosed = 0, moduleCmds = 0, cmd29 = 0, unreachable = 0;
  // Set when a pending check has just been removed, which means the statement before was a jump.
  // An alternative or case then needs no jump to the block's end in front of it.
  int noFallThrough = 0;
  int err = 0;
  // Kept apart from err because 0 is a real error there: it stands for the expression compiler's
  // own error.
  bool errSet = false;
  // output
  FileRec work;
  bool workOpen = false;
  // fileOff counts bytes handed to the output, including those still in the buffer. stmtOff counts
  // statement records, including those waiting in the pending list, and runs on from one procedure
  // to the next. Jump distances use stmtOff, places in the file use fileOff.
  uint32_t fileOff = 0, stmtOff = 0;
  uint8_t out[OUT_BUF];
  unsigned outUsed = 0;
  // A list and not a vector, because the jump lists keep pointers to its elements. Those pointers
  // must stay good while records are added behind them and taken from the front.
  std::list<PendRec> pending;
  unsigned largest = 0;
  std::string attach;          // source text for the next record
  bool attachWanted = false;
  ProcFileHeader header{};
};

Pfc* P;

// ---- Errors ------------------------------------------------------------------------

// Stops the compile with message n (0: the expression compiler's error) at the
// scanning position unless a position was set.
int fail(int n, const char* at = nullptr) {
  // The first error wins, so callers can go on returning 0 through several levels without hiding
  // the place where it began. The result is always 0 so that a caller can write "return
  // fail(...)".
  if (P->errSet) return 0;
  P->errSet = true;
  P->err = n;
  P->errPos = at ? at : P->pos;
  return 0;
}

// ---- Output -----------------------------------------------------------------------

int pfcOutput(unsigned n, const uint8_t* bytes) {
  // Counted before the bytes reach the file, so fileOff is right for the caller even while they
  // sit in the buffer.
  P->fileOff += n;
  while (n) {
    unsigned take = OUT_BUF - P->outUsed;
    if (take > n) take = n;
    std::memcpy(P->out + P->outUsed, bytes, take);
    P->outUsed += take;
    bytes += take;
    n -= take;
    if (P->outUsed == OUT_BUF) {
      if (!fileWrite(OUT_BUF, P->out, &P->work)) return fail(M_WRITE);
      P->outUsed = 0;
    }
  }
  return 1;
}

// Writes the partly filled buffer. It must run before the header is written over the start of the
// file, because the bytes left in the buffer belong at the current end.
int pfcFlush() {
  if (P->outUsed && !fileWrite(P->outUsed, P->out, &P->work)) return fail(M_WRITE);
  P->outUsed = 0;
  return 1;
}

// Writes the pending records from the front up to the first still waiting.
int pfcDrain() {
  // Stops at the first jump without a distance: what follows it is already complete but must stay
  // behind it in the file.
  while (!P->pending.empty() && !P->pending.front().waiting) {
    PendRec& r = P->pending.front();
    if (!pfcOutput(static_cast<unsigned>(r.bytes.size()), r.bytes.data())) return 0;
    P->pending.pop_front();
  }
  return 1;
}

// Builds one statement record (record[0] the type, then the payload) with the
// source text to attach; the record in the pending list when it waits there.
PendRec* pfcWriteStmt(const uint8_t* record, unsigned length, bool pend, unsigned* size = nullptr,
                      bool measure = false) {
  std::vector<uint8_t> body;
  uint8_t type = record[0];
  if (P->attachWanted) {
    // The text's length goes into one byte in front of it, and PFR_TEXT in the type tells a reader
    // that it is there.
    std::string t = P->attach.substr(0, PF_TEXT_MAX);
    body.push_back(static_cast<uint8_t>(t.size()));
    body.insert(body.end(), t.begin(), t.end());
    type |= PFR_TEXT;
  }
  body.insert(body.end(), record + 1, record + length);
  std::vector<uint8_t> r;
  r.push_back(type);
  // A body of up to 255 bytes has a one-byte length; a longer one sets PFR_LONG and has two, low
  // byte first. A body of 300 bytes gets the length bytes 44 and 1 and makes a record of 303
  // bytes.
  if (body.size() > 255) {
    r[0] |= PFR_LONG;
    r.push_back(static_cast<uint8_t>(body.size()));
    r.push_back(static_cast<uint8_t>(body.size() >> 8));
  } else {
    r.push_back(static_cast<uint8_t>(body.size()));
  }
  r.insert(r.end(), body.begin(), body.end());
  if (size) *size = static_cast<unsigned>(r.size());
  // Measuring leaves before anything is changed. The attached text stays wanted, so the real write
  // that follows has the same text in it.
  if (measure) return nullptr;
  if (r.size() > P->largest) P->largest = static_cast<unsigned>(r.size());
  PendRec* at = nullptr;
  uint32_t offset = P->stmtOff;
  P->stmtOff += static_cast<uint32_t>(r.size());
  P->attachWanted = false;
  // Once a record waits, everything after it has to queue too, or the file would hold the
  // statements in the wrong order.
  if (pend || !P->pending.empty()) {
    P->pending.push_back({std::move(r), offset, pend});
    at = &P->pending.back();
  } else if (!pfcOutput(static_cast<unsigned>(r.size()), r.data())) {
    return nullptr;
  }
  return at;
}

// Success is read from errSet and not from the pointer of pfcWriteStmt, because that is null for
// any record that went straight to the output.
int pfcWriteOp(int type) {
  uint8_t b = static_cast<uint8_t>(type);
  pfcWriteStmt(&b, 1, false);
  return !P->errSet;
}

// Three distance bytes are reserved whatever the distance turns out to be. The record's size is
// then fixed, and offsets counted behind it do not shift when it is patched.
int pfcJumpForward(int type, JumpList& list) {
  uint8_t rec[4] = {static_cast<uint8_t>(type), 0, 0, 0};
  PendRec* r = pfcWriteStmt(rec, 4, true);
  if (!r) return 0;
  list.push_back(r);
  return 1;
}

int pfcJumpBack(uint32_t target) {
  uint8_t rec[4] = {ST_BACK1, 0, 0, 0};
  unsigned s = 0;
  // Measures the one-byte form first, since the distance is counted from the end of the jump
  // record, whose size includes any attached text.
  pfcWriteStmt(rec, 2, false, &s, true);
  uint32_t d = P->stmtOff + s - target;
  int bytes = 1;
  // A wider distance makes the record longer and so adds to the distance itself. With stmtOff 400,
  // target 100 and no text the short record has 3 bytes, giving 303; two bytes are needed, so the
  // distance is 304, and the 4-byte record ending at 404 leads back to 100.
  if (d > 255) {
    ++d;
    bytes = 2;
    if (d > 65535) {
      ++d;
      bytes = 3;
    }
  }
  rec[0] = static_cast<uint8_t>(ST_BACK1 + bytes - 1);
  for (int i = 0; i < bytes; ++i) rec[1 + i] = static_cast<uint8_t>(d >> (8 * i));
  pfcWriteStmt(rec, static_cast<unsigned>(1 + bytes), false);
  return !P->errSet;
}

// Patches every jump of the list to the current statement offset.
int pfcResolveFixups(JumpList& list) {
  for (PendRec* r : list) {
    // The distance runs from the end of the jump record to the current offset. A 5-byte jump at
    // offset 100 that is resolved at offset 140 gets 35.
    uint32_t d = P->stmtOff - (r->offset + static_cast<uint32_t>(r->bytes.size()));
    size_t n = r->bytes.size();
    r->bytes[n - 3] = static_cast<uint8_t>(d);
    r->bytes[n - 2] = static_cast<uint8_t>(d >> 8);
    r->bytes[n - 1] = static_cast<uint8_t>(d >> 16);
    r->waiting = false;
  }
  // The pointers must be dropped before the drain, which removes the records they point to.
  list.clear();
  return pfcDrain();
}

// ---- Scanning -------------------------------------------------------------------------

void pfcSkipBlanks() {
  while (*P->pos == ' ' || *P->pos == '~') ++P->pos;
}

bool atEnd() {
  // Moves the scanning position over blanks even when the answer is no. An apostrophe starts a
  // comment and counts as the end.
  pfcSkipBlanks();
  return *P->pos == 0 || *P->pos == '\'';
}

int pfcReadName(int keepBlanks) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(P->pos);
  // A name cannot start with a digit; 0 is returned with the position unchanged, so the caller can
  // try something else.
  if (langIsDigit(*p) || !langIsNameChar(*p)) return 0;
  int n = 0;
  while (langIsNameChar(*p)) {
    // Names are compared in lower case and cut at PF_NAME_MAX, while the characters past that are
    // still consumed. Two names that differ only behind the cut are the same name.
    if (n < PF_NAME_MAX) P->name[n++] = static_cast<char>(langLower(*p));
    ++p;
  }
  P->name[n] = 0;
  P->nameLen = n;
  P->pos = reinterpret_cast<const char*>(p);
  if (!keepBlanks) pfcSkipBlanks();
  return 1;
}

// The next word as a keyword: 0 at the end of the line (or a comment).
int pfcNextToken() {
  pfcSkipBlanks();
  P->kwId = KW_NONE;
  // A word that is not in the table keeps the class of an ordinary statement, which pfcStatement
  // then tries as a command and as an expression.
  P->kwClass = C_STMT;
  if (*P->pos == 0 || *P->pos == '\'') {
    P->kwId = KW_EOL;
    P->kwClass = C_EMPTY;
    return 0;
  }
  const char* start = P->pos;
  // The blanks are kept here so that the character directly behind the word can be seen: a word
  // followed at once by "-" or "/" is not taken as a keyword.
  if (pfcReadName(1) && *P->pos != '-' && *P->pos != '/') {
    const uint8_t* e = strTabFind(&pfKeywords, P->name);
    if (e) {
      P->kwId = e[0];
      P->kwClass = e[1];
      pfcSkipBlanks();
      return 1;
    }
  }
  // Back to the start of the word, because the statement or expression compiler has to read it
  // again.
  P->pos = start;
  return 1;
}

int pfcExpectKeyword(std::initializer_list<int> ids, int msg = M_SYNTAX) {
  pfcSkipBlanks();
  const char* at = P->pos;
  pfcNextToken();
  for (int id : ids)
    if (P->kwId == id) return 1;
  // The position returns to the word that did not fit, so the error's column points at it and not
  // behind it.
  P->pos = at;
  return fail(msg);
}

// A decimal number from min to max, examined digit by digit: a leading 0 or a
// value past max gives 35006; no number gives 35005 when one is required, else -1.
long pfcReadNumber(long min, long max, int required) {
  // Two negative results: -1 when there is no number, -2 after a number that was refused. A caller
  // for which the number is optional must tell them apart.
  pfcSkipBlanks();
  if (!langIsDigit(static_cast<unsigned char>(*P->pos))) {
    if (required) fail(M_NO_NUMBER);
    return -1;
  }
  long v = 0;
  const char* start = P->pos;
  while (langIsDigit(static_cast<unsigned char>(*P->pos))) {
    // examined digit by digit: a leading 0 is refused, a lone 0 is the number 0
    if (P->pos > start && v == 0) return fail(M_NUMBER, start), -2;
    v = v * 10 + (*P->pos - '0');
    // Checked after every digit, so the value cannot grow far past max however long the number is.
    // With max 25 the text "300" stops at its second digit, at 30.
    if (v > max) return fail(M_NUMBER, start), -2;
    ++P->pos;
  }
  if (v < min) return fail(M_NUMBER, start), -2;
  pfcSkipBlanks();
  return v;
}

// ---- Blocks --------------------------------------------------------------------------

Block& top() { return P->blocks.back(); }
int kindOf(const Block& b) { return pfcKindOfState[b.state]; }

void pfcPushBlock(int state) {
  Block b;
  b.state = state;
  P->blocks.push_back(std::move(b));
}

void pfcPopBlock() { P->blocks.pop_back(); }

// Searches from the innermost block outwards, so an inner loop is found before an outer one of the
// same kind. Null when no block of the kind is open.
Block* pfcFindBlock(int kind) {
  for (size_t i = P->blocks.size(); i-- > 0;)
    if (kindOf(P->blocks[i]) == kind) return &P->blocks[i];
  return nullptr;
}

// ---- Names -----------------------------------------------------------------------

Proc* pfcFindProc(const char* name) {
  for (Proc& p : P->procs)
    if (p.name == name) return &p;
  return nullptr;
}

// The pointer is into a vector and is good only until another variable is added to the same list.
Var* pfcFindVar(VarList& list, const char* name) {
  for (Var& v : list.vars)
    if (v.name == name) return &v;
  return nullptr;
}

// The name buffer is in use by a module, global or external variable or a procedure.
bool pfcNameInUse() {
  for (VarList& l : P->mods)
    if (pfcFindVar(l, P->name)) return true;
  return pfcFindProc(P->name) != nullptr;
}

// Returns the new number, counted from 1, so 0 is free to mean failure. The limit is 255 because
// the counts are stored in single bytes of the file.
int pfcNextSlot(int& counter) {
  if (counter >= 255) return fail(M_COUNT);
  return ++counter;
}

// Procedures are kept in a list so that P->cur and other pointers stay good when more are added.
// The number comes from one counter for all kinds and is the place in the procedure table.
Proc* pfcNewProc(int kind) {
  if (P->procCount >= 255) return fail(M_COUNT), nullptr;
  Proc p;
  p.name = P->name;
  p.number = ++P->procCount;
  p.kind = kind;
  p.line = P->lineNo;
  P->procs.push_back(p);
  return &P->procs.back();
}

int pfcNewVar(VarList& list, int ndims, const uint16_t* dims, int byRef) {
  Var v;
  v.name = P->name;
  v.ndims = ndims;
  for (int i = 0; i < ndims; ++i) v.dims[i] = dims[i];
  v.byRef = byRef;
  int idx = pfcNextSlot(ndims ? list.arrays : list.scalars);
  if (!idx) return 0;
  v.index = idx;
  list.vars.push_back(v);
  return 1;
}

// A list of names after a declaration word: kind 1 to 3 the file kinds, 0 locals.
int pfcDeclare(int kind) {
  // Names are read until none follows. The comma between them is optional, and one behind the last
  // name is accepted.
  int count = 0;
  VarList& list = kind ? P->mods[kind - 1] : P->locals;
  while (pfcReadName(0)) {
    ++count;
    // A local name is checked against the locals alone, so it may equal a module, global or
    // external name and then hides it. The three file kinds share one set of names with the
    // procedures.
    if (kind ? pfcNameInUse() : pfcFindVar(P->locals, P->name) != nullptr) return fail(M_NAME_USED);
    if (*P->pos == '(') {
      if (!kind) return fail(M_PROC_LOCAL);
      ++P->pos;
      // Empty brackets give -1 and leave the parameter count open, to be fixed by the first call
      // or the definition.
      long n = pfcReadNumber(0, 25, 0);
      if (n == -2) return 0;
      pfcSkipBlanks();
      if (*P->pos != ')') return fail(M_NO_CLOSE);
      ++P->pos;
      // The declaration word decides the kind: module names give a private procedure (0), global
      // names a public one (2), external names an external one (3).
      Proc* p = pfcNewProc(kind == 1 ? 0 : kind == 2 ? 2 : 3);
      if (!p) return 0;
      p->params = n < 0 ? 255 : static_cast<int>(n);
    } else if (*P->pos == '[') {
      ++P->pos;
      uint16_t dims[3];
      int nd = 0;
      for (;;) {
        if (nd == 3) return fail(M_DIMS);
        // 65535 and 65536 elements cannot be stored: refused like 0
        long n = pfcReadNumber(1, 65534, 1);
        if (n < 0) return 0;
        dims[nd++] = static_cast<uint16_t>(n);
        if (*P->pos != ',') break;
        ++P->pos;
      }
      pfcSkipBlanks();
      if (*P->pos != ']') return fail(M_NO_BRACKET);
      ++P->pos;
      if (!pfcNewVar(list, nd, dims, 0)) return 0;
    } else if (!pfcNewVar(list, 0, nullptr, 0)) {
      return 0;
    }
    pfcSkipBlanks();
    if (*P->pos == ',') {
      ++P->pos;
      pfcSkipBlanks();
    }
  }
  if (!count) return fail(M_NO_NAME);
  return 1;
}

// ---- Expressions ----------------------------------------------------------------------

// Compiles the expression at the scanning position into a record of type.
int pfcWriteExpr(int type, int allowRest, int allowAssign) {
  pfcSkipBlanks();
  const char* start = P->pos;
  // The type byte goes first and the code is compiled directly behind it, so the buffer is the
  // finished record and needs no copying.
  calcCodeBuf[0] = static_cast<uint8_t>(type);
  int r = parseExprTo(start, calcCodeBuf + 1, CALC_CODE_BUF - 1, allowAssign);
  // The error's place is used when the expression compiler gives one at or behind the start;
  // otherwise the start of the expression is reported.
  if (!r) return fail(0, parseErrorPos && parseErrorPos >= start ? parseErrorPos : start);
  P->pos = tokPos;
  // A result of 2 means that a complete expression was followed by more text. The counting loop
  // allows this, because "to" or "step" comes next.
  if (r == 2 && !allowRest) {
    pfcSkipBlanks();
    return fail(M_TEXT_LEFT);
  }
  pfcWriteStmt(calcCodeBuf, static_cast<unsigned>(parseCodeLen + 1), false);
  return !P->errSet;
}

// Attaches the line to the next record while source text is on.
void pfcAttach() {
  if (!P->sourceOn) return;
  const char* p = P->line;
  while (*p == ' ') ++p;
  // For a statement continued over several lines the number is that of its last physical line,
  // since the whole logical line has been read by now.
  char head[16];
  std::snprintf(head, sizeof head, "%u: ", P->lineNo);
  P->attach = std::string(head) + p;
  if (P->attach.size() > PF_TEXT_MAX) P->attach.resize(PF_TEXT_MAX);
  P->attachWanted = true;
}

// ---- Procedures --------------------------------------------------------------------------

// Dimension part, by-reference pairs (locals), names; the size of each part.
void pfcWriteVarTable(const VarList& list, bool write, bool withNames, bool withPairs, uint16_t sizes[3]) {
  // The parts are gathered first so that their sizes are known before a byte is written. An array
  // of 10 by 300 adds the bytes 2, 10, 0, 44, 1 to the dimension part: the count, then every size
  // with its low byte first.
  std::vector<uint8_t> dims, pairs, sn, an;
  for (const Var& v : list.vars) {
    if (withPairs) {
      pairs.push_back(255);
      pairs.push_back(static_cast<uint8_t>(v.byRef));
    }
    std::vector<uint8_t>& names = v.ndims ? an : sn;
    names.push_back(static_cast<uint8_t>(v.name.size()));
    names.insert(names.end(), v.name.begin(), v.name.end());
    if (!v.ndims) continue;
    dims.push_back(static_cast<uint8_t>(v.ndims));
    for (int i = 0; i < v.ndims; ++i) {
      dims.push_back(static_cast<uint8_t>(v.dims[i]));
      dims.push_back(static_cast<uint8_t>(v.dims[i] >> 8));
    }
  }
  // The closing zero is added to a name part that has names; an empty part stays at size 0.
  if (!sn.empty()) sn.push_back(0);
  if (!an.empty()) an.push_back(0);
  if (!withNames) sn.clear(), an.clear();
  sizes[0] = static_cast<uint16_t>(dims.size());
  sizes[1] = static_cast<uint16_t>(sn.size());
  sizes[2] = static_cast<uint16_t>(an.size());
  // The sizes are filled in either way. A procedure's record stores them ahead of the data, so
  // pfcEndProcedure calls once for the sizes and again to write.
  if (!write) return;
  if (!withPairs) {
    pfcOutput(static_cast<unsigned>(dims.size()), dims.data());
  } else {
    // the dimension part belongs to the record, the pairs and names follow it
    pfcOutput(static_cast<unsigned>(dims.size()), dims.data());
    pfcOutput(static_cast<unsigned>(pairs.size()), pairs.data());
  }
  pfcOutput(static_cast<unsigned>(sn.size()), sn.data());
  pfcOutput(static_cast<unsigned>(an.size()), an.data());
}

int pfcEndProcedure() {
  for (Label& l : P->labels)
    if (!l.defined) {
      // The label's name replaces the source line, so the error display shows which label is
      // missing. The line it belonged to is not needed any more.
      std::snprintf(P->line, sizeof P->line, "%s", l.name.c_str());
      return fail(M_LABEL_MISSING, P->line);
    }
  P->labels.clear();
  // Written even if the last statement was a return. A procedure that runs to its end therefore
  // leaves without a value instead of running into the bytes behind its code.
  if (!pfcWriteOp(ST_NO_VALUE) || !pfcWriteOp(ST_RETURN)) return 0;
  if (!P->pending.empty()) return fail(M_STATE + 2);  // cannot happen: every block is closed here
  Proc* p = P->cur;
  uint16_t sizes[3];
  pfcWriteVarTable(P->locals, false, P->sourceAllowed, true, sizes);
  uint8_t h[PF_REC_FIXED];
  memPutLong(h, p->offset);
  // This is the code length, so it must be taken after the last statement has reached the output
  // and before the record itself is written.
  memPutLong(h + 4, P->fileOff - p->offset);
  memPutShort(h + 8, sizes[1]);
  memPutShort(h + 10, sizes[2]);
  memPutShort(h + 12, static_cast<uint16_t>(P->largest));
  h[14] = static_cast<uint8_t>(p->params == 255 ? 0 : p->params);
  h[15] = p->kind == 2 ? PFK_PUBLIC : PFK_PRIVATE;
  h[16] = static_cast<uint8_t>(P->locals.scalars);
  h[17] = static_cast<uint8_t>(P->locals.arrays);
  p->offset = P->fileOff;
  p->length = static_cast<uint16_t>(19 + p->name.size() + sizes[0]);
  pfcOutput(PF_REC_FIXED, h);
  pfcOutput(static_cast<unsigned>(p->name.size() + 1), reinterpret_cast<const uint8_t*>(p->name.c_str()));
  pfcWriteVarTable(P->locals, true, P->sourceAllowed, true, sizes);
  // The next procedure starts with no locals. pfcDefine counts on this, because it adds the
  // parameters to this list as its first entries.
  P->locals = VarList();
  P->largest = 0;
  P->cur = nullptr;
  return !P->errSet;
}

// "procedure name(ref a, b)"
int pfcDefine() {
  if (!pfcReadName(1)) return fail(M_NO_NAME);
  Proc* p = pfcFindProc(P->name);
  // A procedure already declared is completed here. One that was not is made private, provided no
  // module, global or external variable has the name.
  if (p) {
    if (p->defined) return fail(M_NAME_USED);
  } else {
    for (VarList& l : P->mods)
      if (pfcFindVar(l, P->name)) return fail(M_NAME_USED);
    if (!(p = pfcNewProc(0))) return 0;
  }
  p->defined = true;
  if (p->kind == 3) return fail(M_EXT_DEFINED);
  pfcSkipBlanks();
  if (*P->pos != '(') return fail(M_NO_PAREN);
  ++P->pos;
  int count = 0;
  pfcSkipBlanks();
  if (*P->pos != ')') {
    for (;;) {
      int byRef = 0;
      if (!pfcReadName(0)) return fail(M_NO_NAME);
      // "ref" marks the next name as passed by reference, so a parameter cannot itself be called
      // ref.
      if (P->name == std::string("ref")) {
        if (!pfcReadName(0)) break;  // "ref" alone ends the list
        byRef = 1;
      }
      if (pfcFindVar(P->locals, P->name)) return fail(M_NAME_USED);
      if (++count > 25) return fail(M_NUMBER);
      if (!pfcNewVar(P->locals, 0, nullptr, byRef)) return 0;
      if (*P->pos != ',') break;
      ++P->pos;
      pfcSkipBlanks();
    }
  }
  pfcSkipBlanks();
  if (*P->pos != ')') return fail(M_NO_CLOSE);
  ++P->pos;
  // A count given by the declaration or by an earlier call must match the definition; an open one
  // takes the definition's.
  if (p->params == 255) p->params = count;
  else if (p->params != count) return fail(M_PARAMS);
  P->cur = p;
  p->offset = P->fileOff;
  P->largest = 0;
  return 1;
}

// ---- Labels ---------------------------------------------------------------------------

int pfcLabel(bool define) {
  if (!pfcReadName(0)) return fail(M_NO_LABEL);
  Label* l = nullptr;
  for (Label& x : P->labels)
    if (x.name == P->name) l = &x;
  if (define) {
    if (l && l->defined) return fail(M_LABEL_TWICE);
    if (!l) {
      P->labels.push_back(Label{P->name, {}, 0, false});
      l = &P->labels.back();
    }
    // Marked as defined before its waiting jumps are patched to the current offset. A later goto
    // then finds the offset and becomes a backward jump.
    l->defined = true;
    l->offset = P->stmtOff;
    return pfcResolveFixups(l->pending);
  }
  if (l && l->defined) return pfcJumpBack(l->offset);
  if (!l) {
    P->labels.push_back(Label{P->name, {}, 0, false});
    l = &P->labels.back();
  }
  // The label is not known yet: the jump is queued in the label's list, and pfcEndProcedure
  // reports the label if it never comes.
  return pfcJumpForward(ST_JUMP, l->pending);
}

// ---- Statements -------------------------------------------------------------------------

// A command, or an expression statement when no command word starts the line.
int pfcStatement() {
  pfcSkipBlanks();
  const char* start = P->pos;
  uint8_t buf[CMD_OUT_MAX];
  // Cleared so that the value tested below comes from this statement: it decides whether an
  // expression error or a plain syntax error is reported.
  calcLastError = 0;
  int n = superUp.cmdCompile(start, buf, static_cast<int>(sizeof buf));
  if (n > 0) {
    const char* after = reinterpret_cast<const char*>(cmdCursor);
    while (*after == ' ' || *after == '~') ++after;
    if (*after && *after != '\'') return fail(M_SYNTAX, after);
    // Marks that the procedure uses commands bound to a module. pfcFinish then puts the active
    // module into the file's tag instead of PF_MODULE_ANY.
    if (buf[0] == ST_MODULE_CMD && (buf[1] == 0 || buf[1] > 17)) P->moduleCmds = 1;
    if (buf[0] == ST_SYSTEM_CMD && buf[1] == 29) P->cmd29 = 1;
    P->pos = after;
    pfcWriteStmt(buf, static_cast<unsigned>(n), false);
    return !P->errSet;
  }
  const char* cmdFail = cmdFailPos ? cmdFailPos : start;
  const char* firstWordEnd = start;
  while (langIsNameChar(static_cast<unsigned char>(*firstWordEnd))) ++firstWordEnd;
  // A failure behind the first word means that the command word was recognised and its parameters
  // are wrong, so trying an expression would only hide the real error. A failure at the first word
  // leaves the expression as the other reading.
  if (cmdFail > firstWordEnd || cmdOverflow) return fail(calcLastError ? 0 : M_SYNTAX, cmdFail);
  calcCodeBuf[0] = ST_EXPR;
  int r = parseExprTo(start, calcCodeBuf + 1, CALC_CODE_BUF - 1, 1);
  if (!r) {
    // Both readings failed; the place that got further into the text is the more useful one to
    // report.
    const char* at = parseErrorPos && parseErrorPos > cmdFail ? parseErrorPos : cmdFail;
    return fail(0, at);
  }
  P->pos = tokPos;
  if (r == 2) {
    pfcSkipBlanks();
    return fail(M_TEXT_LEFT);
  }
  pfcWriteStmt(calcCodeBuf, static_cast<unsigned>(parseCodeLen + 1), false);
  return !P->errSet;
}

// "for v = start to limit [step s]"
int pfcCountingLoop() {
  pfcSkipBlanks();
  const char* varText = P->pos;
  uint8_t ref[CALC_CODE_BUF];
  // This first compile serves to check the variable and to find where it ends. Its code is not
  // written; the record with the variable comes after the limit and the step.
  int n = parseTarget(varText, ref, sizeof ref);
  if (!n) return fail(M_FOR_TARGET, varText);
  P->pos = tokPos;
  pfcSkipBlanks();
  if (*P->pos != '=') return fail(M_FOR_EQ);
  ++P->pos;
  if (!pfcWriteExpr(ST_LOOP_START, 1, 0)) return 0;
  // Taken behind the start value and before the limit, so the jump at the loop's end does not run
  // the start value again.
  top().top = P->stmtOff;
  if (!pfcExpectKeyword({KW_TO}, M_FOR_TO)) return 0;
  if (!pfcWriteExpr(ST_PUSH, 1, 0)) return 0;
  if (!atEnd()) {
    if (!pfcExpectKeyword({KW_STEP}, M_FOR_STEP)) return 0;
    if (!pfcWriteExpr(ST_PUSH, 0, 0)) return 0;
  } else if (!pfcWriteOp(ST_DEFAULT_STEP)) {
    return 0;
  }
  // Compiled a second time from the same text, one byte further in, which leaves room for the
  // record type in front.
  n = parseTarget(varText, ref + 1, sizeof ref - 1);
  if (!n) return fail(M_FOR_TARGET, varText);
  ref[0] = ST_PUSH;
  pfcWriteStmt(ref, static_cast<unsigned>(n + 1), false);
  // The jump out of the loop goes on the block's exits and is patched when the loop is closed,
  // after the jump back has been written.
  return pfcJumpForward(ST_LOOP_STEP, top().exits);
}

// "mark keep a, b[]" / "clear local, x"
int pfcClearStmt() {
  int op = P->kwId == KW_CLEAR ? 3 : P->kwId == KW_MARK ? 1 : 2;
  if (op != 3) {
    if (!pfcExpectKeyword({KW_ATTR1, KW_ATTR1 + 1, KW_ATTR3})) return 0;
    // The low bits hold the operation, the high four bits the attribute 1 to 3. "mark" with the
    // third attribute gives 1 + 3 * 16 = 49.
    op |= (P->kwId - KW_ATTR1 + 1) << 4;
  }
  std::vector<uint8_t> rec = {ST_VAR_LIST, static_cast<uint8_t>(op)};
  bool any = false;
  for (;;) {
    pfcSkipBlanks();
    if (*P->pos == 0 || *P->pos == '\'') break;
    const char* at = P->pos;
    std::vector<uint8_t> item;
    pfcNextToken();
    // A declaration word in the list stands for the whole group of names and takes one byte with
    // the high bit set, without an index.
    if (P->kwClass >= C_DECL_MOD && P->kwClass <= C_DECL_LOCAL && P->kwId != KW_NONE) {
      int cls = P->kwClass;
      // Local and module names may be cleared but not marked or unmarked, whether given as a group
      // or singly.
      if ((cls == C_DECL_MOD || cls == C_DECL_LOCAL) && (op & 7) != 3) return fail(M_LIST_KIND, at);
      item.push_back(static_cast<uint8_t>(cls == C_DECL_LOCAL ? 0x80 : cls == C_DECL_MOD ? 0x82
                                          : cls == C_DECL_MOD + 1 ? 0x84 : 0x86));
    } else {
      P->pos = at;
      if (!pfcReadName(0)) return fail(M_SYNTAX);
      // The kind is 0 local, 2 module, 4 global, 6 external, and one more for an array. Locals are
      // searched first, so a local hides another variable of the same name.
      int kind = -1;
      Var* v = nullptr;
      if ((op & 7) == 3 && (v = pfcFindVar(P->locals, P->name))) kind = 0;
      else if ((op & 7) == 3 && (v = pfcFindVar(P->mods[0], P->name))) kind = 2;
      else if ((v = pfcFindVar(P->mods[1], P->name))) kind = 4;
      else if ((v = pfcFindVar(P->mods[2], P->name))) kind = 6;
      if (!v) {
        // The name exists but is of a kind this operation does not accept, which gets a different
        // message from an unknown name.
        if (pfcFindVar(P->locals, P->name) || pfcFindVar(P->mods[0], P->name)) return fail(M_LIST_KIND, at);
        return fail(M_UNKNOWN_VAR, at);
      }
      if (*P->pos == '[') {
        ++P->pos;
        pfcSkipBlanks();
        if (*P->pos != ']') return fail(M_NO_BRACKET);
        ++P->pos;
        if (!v->ndims) return fail(M_SCALAR_BRACKETS, at);
        ++kind;
      } else if (v->ndims) {
        return fail(M_ARRAY_BRACKETS, at);
      }
      // Two bytes for a variable: "clear x[]", with x the third array among the locals, adds 1 and
      // 3.
      item.push_back(static_cast<uint8_t>(kind));
      item.push_back(static_cast<uint8_t>(v->index));
    }
    // items fill the record up to its byte 254; the closing 255 follows
    if (rec.size() - 1 + item.size() > 254) return fail(M_LIST_FULL, at);
    rec.insert(rec.end(), item.begin(), item.end());
    any = true;
    pfcSkipBlanks();
    if (*P->pos != ',') break;
    ++P->pos;
  }
  if (!any) return fail(M_NO_NAME);
  rec.push_back(255);
  pfcWriteStmt(rec.data(), static_cast<unsigned>(rec.size()), false);
  return !P->errSet;
}

int pfcKeyList() {
  pfcSkipBlanks();
  uint8_t rec[1 + 2049];
  rec[0] = ST_KEYS;
  int n = pfcUp.keyList(P->pos, rec + 1, 2048);
  if (n < 0) return fail(M_SYNTAX);
  // The key list owns the rest of the line, so nothing is left for the driver to complain about.
  P->pos += std::strlen(P->pos);
  pfcWriteStmt(rec, static_cast<unsigned>(n + 2), false);
  return !P->errSet;
}

// The action of a statement's class.
int pfcAction(int cls) {
  // The reference stays good throughout because no action pushes or pops a block; pfcDispatch does
  // that before or after the call.
  Block& b = top();
  switch (cls) {
    case C_EMPTY: case C_EOF: case C_END_IF:
      return 1;
    case C_DECL_END:
      if (P->declClosed) return fail(M_STATE + 1);
      P->declClosed = 1;
      return 1;
    case C_DIRECTIVE:
      if (!pfcExpectKeyword({KW_ON, KW_OFF})) return 0;
      // The directive is accepted but has no effect when the compile was started without source
      // text.
      if (P->sourceAllowed) P->sourceOn = P->kwId == KW_ON;
      if (!atEnd()) return fail(M_TEXT_LEFT);
      return 1;
    case 2: case 3: case 4:
      return pfcDeclare(cls - 1);
    case C_DECL_LOCAL:
      // Locals in the main part end the module's declarations there: a later module, global or
      // external declaration in state 0 gets message 34989.
      if (kindOf(top()) == BK_MAIN) P->declClosed = 1;
      return pfcDeclare(0);
    case C_LABEL:
      return pfcLabel(true);
    case C_GOTO:
      pfcAttach();
      return pfcLabel(false);
    case C_STMT:
      pfcAttach();
      return pfcStatement();
    case C_FOR:
      pfcAttach();
      return pfcCountingLoop();
    case C_WHILE:
      pfcAttach();
      // Taken before the condition is written, so the jump back at the end evaluates it again.
      b.top = P->stmtOff;
      return pfcWriteExpr(ST_PUSH, 0, 0) && pfcJumpForward(ST_JUMP_FALSE, b.exits);
    case C_SELECT:
      pfcAttach();
      // A selection without a value writes nothing; its cases are then independent conditions.
      if (atEnd()) return 1;
      b.selector = 1;
      return pfcWriteExpr(ST_PUSH, 0, 0);
    case C_PROC:
      pfcAttach();
      return pfcDefine();
    case C_IF:
      pfcAttach();
      // A false condition jumps to the next alternative. That jump is patched at "else" or a
      // further condition, or at the end of the block when there is neither.
      return pfcWriteExpr(ST_PUSH, 0, 0) && pfcJumpForward(ST_JUMP_FALSE, b.nexts);
    case C_ELSEIF: case C_ELSE: case C_CASE: case C_OTHERWISE:
      pfcAttach();
      // The branch before must skip the rest of the block, so its jump is written first. The
      // failed condition's jump is patched after that and lands behind it. Patched the other way
      // round, a false condition would run into the jump and leave the block.
      if (!P->noFallThrough && !pfcJumpForward(ST_JUMP, b.exits)) return 0;
      if (!pfcResolveFixups(b.nexts)) return 0;
      if (cls == C_ELSEIF) return pfcWriteExpr(ST_PUSH, 0, 0) && pfcJumpForward(ST_JUMP_FALSE, b.nexts);
      if (cls == C_CASE)
        return pfcWriteExpr(ST_PUSH, 0, 0) && pfcJumpForward(b.selector ? ST_CASE : ST_JUMP_FALSE, b.nexts);
      if (cls == C_OTHERWISE && b.selector) return pfcWriteOp(ST_DROP);
      return 1;
    case C_RETURN:
      pfcAttach();
      if (!atEnd()) {
        if (b.state == 1) return fail(M_MAIN_RETURN);
        if (!pfcWriteExpr(ST_RETURN_VALUE, 0, 0)) return 0;
      } else if (!pfcWriteOp(ST_NO_VALUE)) {
        return 0;
      }
      return pfcWriteOp(ST_RETURN);
    case C_END_FOR: case C_END_WHILE:
      pfcAttach();
      return pfcJumpBack(b.top);
    case C_END_SELECT:
      // State 10 means there was no remaining case. If no case matched, control arrives here with
      // the selector still there, so it is dropped; the cases that ran jump past the drop through
      // exits.
      if (b.state == 10 && b.selector) {
        if (!P->noFallThrough && !pfcJumpForward(ST_JUMP, b.exits)) return 0;
        return pfcResolveFixups(b.nexts) && pfcWriteOp(ST_DROP);
      }
      return 1;
    case C_END_MAIN: case C_END_PROC:
      return pfcEndProcedure();
    case C_EXIT_FOR: case C_EXIT_WHILE: case C_EXIT_SELECT: {
      pfcAttach();
      static const int kinds[3] = {BK_FOR, BK_WHILE, BK_SELECT};
      static const int msgs[3] = {M_NO_FOR, M_NO_WHILE, M_NO_SELECT};
      // The innermost block of the kind is meant, even if other blocks lie between, so "exit
      // while" inside a selection leaves the loop around it.
      Block* t = pfcFindBlock(kinds[cls - C_EXIT_FOR]);
      if (!t) return fail(msgs[cls - C_EXIT_FOR]);
      return pfcJumpForward(ST_JUMP, t->exits);
    }
    case C_EXIT_MAIN: case C_EXIT_PROC:
      pfcAttach();
      return pfcWriteOp(ST_NO_VALUE) && pfcWriteOp(ST_RETURN);
    case C_NEXT_FOR: case C_NEXT_WHILE: {
      pfcAttach();
      Block* t = pfcFindBlock(cls == C_NEXT_FOR ? BK_FOR : BK_WHILE);
      if (!t) return fail(cls == C_NEXT_FOR ? M_NO_FOR : M_NO_WHILE);
      return pfcJumpBack(t->top);
    }
    case C_KEYS:
      pfcAttach();
      return pfcKeyList();
    case C_VARLIST:
      pfcAttach();
      return pfcClearStmt();
    default:
      return fail(M_SYNTAX);
  }
}

// Runs the state table for the statement's class.
int pfcDispatch(int cls) {
  int forced = -1;
  // The passes happen because an entry may change the state and ask for another look. The guard
  // ends the loop with a syntax error should a table entry keep asking.
  for (int guard = 0; guard < 16; ++guard) {
    int st = forced >= 0 ? forced : top().state;
    forced = -1;
    uint8_t e = pfcStateTable[cls][st];
    int a = e >> 4, p = e & 15;
    switch (a) {
      case 0:
        // A closing word that does not belong to the innermost block. If its block is open further
        // out, the blocks overlap; if not, column 1 of the row gives the message for a block that
        // was never opened.
        if (pfcFindBlock(p)) return fail(M_CROSSED);
        forced = 1;
        continue;
      case 1:
        // The action runs first because it still needs the old state: the end of a procedure, for
        // example, is written before the state becomes 2.
        if (!pfcAction(cls)) return 0;
        top().state = p;
        return 1;
      case 2:
        switch (p) {
          case 0:
            return pfcAction(cls);
          case 1: {
            bool inGroup = false;
            for (int c : pfcGroups[top().group])
              if (c == cls) inGroup = true;
            // The check has served its purpose whatever the answer. The class is then looked up
            // again in the state of the block beneath it.
            pfcPopBlock();
            P->noFallThrough = 1;
            if (!inGroup) {
              if (cls == C_EOF) return fail(M_CONTINUED);
              // Not reported here: the driver waits until the statement has been compiled and its
              // line is finished, so an error in the statement itself comes first.
              P->unreachable = 1;
            }
            continue;
          }
          case 2:
            if (P->declClosed) return fail(M_STATE + 1);
            return pfcAction(cls);
          case 3:
            return 1;  // the end of the file between procedures: the caller finishes
          case 4:
            // The selection goes on the stack before its action, which stores the selector flag in
            // it. The check above it then lets nothing but a case or the end follow.
            pfcPushBlock(10);
            if (!pfcAction(cls)) return 0;
            pfcPushBlock(5);
            top().group = 8;
            return 1;
          case 5: {
            // The closing action comes before the patching. For a loop this puts the jump back
            // into the code first, so the exits lead behind it.
            if (!pfcAction(cls)) return 0;
            Block& b = top();
            if (!pfcResolveFixups(b.exits) || !pfcResolveFixups(b.nexts)) return 0;
            pfcPopBlock();
            return 1;
          }
          case 6:
            // A procedure header, or the end of the file, closes a main part that had no closing
            // word. The same class is then looked up again between procedures.
            if (!pfcEndProcedure()) return 0;
            top().state = 2;
            continue;
        }
        return fail(M_SYNTAX);
      case 3:
        // Pushed before the action, which records its jumps and its start offset in the innermost
        // block.
        pfcPushBlock(p);
        return pfcAction(cls);
      case 4:
        top().state = p;
        continue;
      case 5:
        // The jump is written while its own block is still on top; the check is pushed afterwards
        // to judge the next statement.
        if (!pfcAction(cls)) return 0;
        pfcPushBlock(5);
        top().group = p;
        return 1;
      default:
        return fail(M_STATE + p);
    }
  }
  return fail(M_SYNTAX);
}

// ---- Source lines ---------------------------------------------------------------------

// One physical line from the source text; false at its end.
bool pfcPhysLine(std::string* out) {
  if (P->srcEnd || P->srcAt >= P->src.size()) return false;
  size_t i = P->srcAt;
  size_t e = i;
  while (e < P->src.size() && P->src[e] != '\n' && P->src[e] != 0x1A) ++e;
  // The character 0x1A ends the source, and whatever follows it is ignored.
  if (e < P->src.size() && P->src[e] == 0x1A) P->srcEnd = true;
  size_t end = e;
  if (end > i && P->src[end - 1] == '\r') --end;
  out->assign(P->src.data() + i, end - i);
  P->srcAt = e + 1;
  // An end character alone on its line does not produce an extra empty line.
  if (P->srcEnd && out->empty()) return false;
  return true;
}

// The next logical line into the line buffer: 1, 0 at the end, -1 after an error.
int pfcReadLogical() {
  P->physCount = 0;
  P->line[0] = 0;
  unsigned used = 0;
  for (;;) {
    std::string phys;
    if (!pfcPhysLine(&phys)) {
      // The source ended although the last line asked for a continuation.
      if (P->physCount) {
        P->pos = P->line + used;
        return fail(M_CONTINUED), -1;
      }
      return 0;
    }
    ++P->lineNo;
    if (P->physCount == PHYS_MAX) {
      // the line that is one too many holds the error
      P->physStart[P->physCount] = used;
      P->physLine[P->physCount] = P->lineNo;
      ++P->physCount;
      P->pos = P->line + used;
      return fail(M_TOO_LONG), -1;
    }
    P->physStart[P->physCount] = used;
    P->physLine[P->physCount] = P->lineNo;
    ++P->physCount;
    bool more = !phys.empty() && phys.back() == '\\';
    // The backslash is counted although it is not copied, so a continued line has to be one
    // character shorter to fit.
    if (used + phys.size() > LINE_MAX - 1) {
      P->pos = P->line + used;
      return fail(M_TOO_LONG), -1;
    }
    std::memcpy(P->line + used, phys.data(), phys.size() - (more ? 1 : 0));
    used += static_cast<unsigned>(phys.size() - (more ? 1 : 0));
    P->line[used] = 0;
    if (!more) break;
  }
  // Tabs become blanks one for one, which keeps every column where it was; this also changes tabs
  // inside quoted text.
  for (char* c = P->line; *c; ++c)
    if (*c == '\t') *c = ' ';
  return 1;
}

// The error's source line and column from its position in the logical line.
void pfcErrorPosition() {
  pfCompileLine = 0xFFFF;
  pfCompileCol = 1;
  if (!P->physCount && !P->lineNo) return;
  // An error found after the last line has a line number but no text position, so the column stays
  // 1.
  if (!P->physCount) {
    pfCompileLine = static_cast<uint16_t>(P->lineNo);
    return;
  }
  const char* at = P->errPos ? P->errPos : P->pos;
  // A position outside the line buffer counts as the start of the line, so the column can always
  // be computed.
  unsigned off = at && at >= P->line && at <= P->line + LINE_MAX ? static_cast<unsigned>(at - P->line) : 0;
  int k = 0;
  while (k + 1 < P->physCount && P->physStart[k + 1] <= off) ++k;
  pfCompileLine = static_cast<uint16_t>(P->physLine[k]);
  // With physical lines starting at 0 and 40, an error at offset 45 belongs to the second line,
  // column 6.
  pfCompileCol = static_cast<uint16_t>(off - P->physStart[k] + 1);
}

// ---- Finishing --------------------------------------------------------------------------

int pfcFinish() {
  for (Proc& p : P->procs)
    if (!p.defined && p.kind != 3) {
      // No logical line belongs to this error: the count is cleared so that the line of the
      // procedure's first mention is reported, and its name is shown in place of the source line.
      P->physCount = 0;
      P->lineNo = p.line;
      std::snprintf(P->line, sizeof P->line, "%s", p.name.c_str());
      return fail(M_UNDEFINED);
    }
  int publics = 0, externals = 0;
  for (Proc& p : P->procs) {
    if (p.kind == 2) ++publics;
    if (p.kind != 3) continue;
    ++externals;
    // An external procedure has no code here. Its record holds the parameter count and the name,
    // with zero for the code's place and length.
    uint8_t stub[PF_REC_FIXED] = {};
    stub[14] = static_cast<uint8_t>(p.params);
    stub[15] = PFK_EXTERNAL;
    p.offset = P->fileOff;
    p.length = static_cast<uint16_t>(p.name.size() + 19);
    pfcOutput(PF_REC_FIXED, stub);
    pfcOutput(static_cast<unsigned>(p.name.size() + 1), reinterpret_cast<const uint8_t*>(p.name.c_str()));
  }
  ProcFileHeader& h = P->header;
  for (int k = 0; k < 3; ++k) {
    h.offsets[k + 1] = P->fileOff;
    // Names of global and external variables are always written; those of module variables only
    // when source text is allowed.
    pfcWriteVarTable(P->mods[k], true, k > 0 || P->sourceAllowed, false, h.sizes[k]);
    h.counts[PFC_MOD_SCALARS + 2 * k] = static_cast<uint8_t>(P->mods[k].scalars);
    h.counts[PFC_MOD_ARRAYS + 2 * k] = static_cast<uint8_t>(P->mods[k].arrays);
  }
  h.counts[PFC_PROCS] = static_cast<uint8_t>(P->procCount);
  h.counts[PFC_PUBLIC] = static_cast<uint8_t>(publics);
  h.counts[PFC_EXTERNAL] = static_cast<uint8_t>(externals);
  h.flags = static_cast<uint8_t>((P->sourceAllowed ? PFH_SOURCE_TEXT : 0) | (P->cmd29 ? 0 : PFH_NO_CMDLINE));
  h.offsets[0] = P->fileOff;
  // The table is written by number, so the entries are gathered that way first. Every number from
  // 1 to procCount was given to exactly one procedure, so none of these is null.
  std::vector<const Proc*> byNumber(static_cast<size_t>(P->procCount) + 1, nullptr);
  for (const Proc& p : P->procs) byNumber[static_cast<size_t>(p.number)] = &p;
  for (int i = 1; i <= P->procCount; ++i) {
    uint8_t e[PF_PROC_ENTRY];
    memPutLong(e, byNumber[static_cast<size_t>(i)]->offset);
    memPutShort(e + 4, byNumber[static_cast<size_t>(i)]->length);
    pfcOutput(PF_PROC_ENTRY, e);
  }
  if (P->errSet || !pfcFlush()) return 0;
  std::memcpy(h.tag, "V17", 3);
  h.tag[3] = P->moduleCmds ? static_cast<uint8_t>(pfCompileModule()) : static_cast<uint8_t>(PF_MODULE_ANY);
  uint8_t image[PF_HEADER_SIZE] = {};
  structProcHeader(&h, image, 0);
  // Replaces the placeholder at the start. This is the last write, because the offsets and counts
  // in the header are not known before.
  if (!fileWriteAt(0, PF_HEADER_SIZE, image, &P->work)) return fail(M_WRITE);
  return 1;
}

// Creates the work file exclusively in the folder the record's path names.
char pfcWorkDir[FILE_PATH_MAX];
int pfcCreateWork(char* path, int) {
  for (int i = 0; i < 1000; ++i) {
    char name[FILE_PATH_MAX + 32];
    if (i) std::snprintf(name, sizeof name, "%scompiler%d.tmp", pfcWorkDir, i);
    else std::snprintf(name, sizeof name, "%scompiler.tmp", pfcWorkDir);
    if (std::strlen(name) >= FILE_PATH_MAX) return -1;
    // Exclusive creation makes the test for a free name and the taking of it one step, so two
    // compiles in one folder cannot share a work file.
    int fd = sysOpen(name, SYS_O_RDWR | SYS_O_CREAT | SYS_O_EXCL | SYS_O_NOINHERIT);
    if (fd >= 0) {
      std::memcpy(path, name, std::strlen(name) + 1);
      return fd;
    }
    if (sysLastError != 17) return -1;  // EEXIST: try the next name
  }
  return -1;
}

// The folder of the compiled file: folder-table entry 2 when it is set.
void pfcTargetName(const char* sourceName, const char* rule, FileRec* out, bool* ok) {
  char name[FILE_PATH_MAX * 2];
  if (fileFolderTable[2][0]) {
    FileRec s;
    fileBuildName(sourceName, FOLDER_AS_TYPED, "", &s);
    char stem[FILE_PATH_MAX];
    fileGetStem(stem, &s);
    std::snprintf(name, sizeof name, "%s%s", fileFolderTable[2], stem);
  } else {
    std::snprintf(name, sizeof name, "%s", sourceName);
  }
  *ok = fileBuildName(name, FOLDER_AS_TYPED, rule, out) != nullptr;
}

bool readSource(FileRec* f, std::vector<char>* out) {
  char buf[8192];
  for (;;) {
    int ok = fileRead(sizeof buf, buf, f);
    // The bytes are taken before the result is looked at, because the read that reports the end
    // may still have delivered some.
    if (fileCount > 0 && fileCount <= static_cast<long>(sizeof buf)) out->insert(out->end(), buf, buf + fileCount);
    if (!ok) return fileStatus == FST_END;
    if (fileCount < static_cast<long>(sizeof buf)) return true;
  }
}

}  // namespace

// ---- Name hooks --------------------------------------------------------------------------

int pfcVarNameHook() {
  if (!pfCompiling || !P) return 0;
  static const int kinds[4] = {VK_LOCAL, VK_MODULE, VK_GLOBALDECL, VK_EXTERN};
  VarList* lists[4] = {&P->locals, &P->mods[0], &P->mods[1], &P->mods[2]};
  // The order of the lists makes a local hide a module, global or external variable of the same
  // name.
  for (int i = 0; i < 4; ++i) {
    Var* v = pfcFindVar(*lists[i], calcRefSlot.name);
    if (!v) continue;
    // The array kind is the scalar kind plus one, so the VK constants must stay paired like that.
    calcRefSlot.kind = static_cast<uint16_t>(kinds[i] + (v->ndims ? 1 : 0));
    calcRefSlot.index = static_cast<uint16_t>(v->index);
    calcRefSlot.sub1 = v->dims[0];
    calcRefSlot.sub2 = v->dims[1];
    calcRefSlot.sub3 = v->dims[2];
    return 1;
  }
  return 0;
}

int pfcProcNameHook(const char* name, int count) {
  if (!pfCompiling || !P) return 0;
  Proc* p = pfcFindProc(name);
  if (!p) return 0;
  // With count 0xFFFF the number of arguments is not checked. The slot instead receives the
  // procedure's number and the least and greatest count allowed, 0 to 25 while the count is open.
  if (count == 0xFFFF) {
    calcRefSlot.kind = VK_PROCLOCAL;
    calcRefSlot.index = static_cast<uint16_t>(p->number);
    calcRefSlot.sub1 = static_cast<uint16_t>(p->params == 255 ? 0 : p->params);
    calcRefSlot.sub2 = static_cast<uint16_t>(p->params == 255 ? 25 : p->params);
    return 1;
  }
  if (p->params == 255) {
    // The first call fixes an open count; a later call or the definition with another count is an
    // error.
    p->params = count;
    return 1;
  }
  if (p->params != count) {
    calcLastError = 27;
    return 0;
  }
  return 1;
}

// ---- The driver ------------------------------------------------------------------------

int pfCompileModule() {
  int module = cmdHooks.activeModule ? cmdHooks.activeModule() : langUp.activeModule();
  // Anything outside 0 to 4 becomes 0, so the result is always one digit for the file rule.
  return module >= 0 && module <= 4 ? module : 0;
}

int pfCompile(const char* sourceName, const char* outputRule, int sourceText) {
  Pfc state;
  // The caller's pointer is kept and put back at the end, since state is gone when this function
  // returns.
  Pfc* outer = P;
  P = &state;
  pfCompileLine = 0xFFFF;
  pfCompileCol = 1;
  pfCompileMsg = 0;
  pfCompileEvalError = 0;
  P->sourceAllowed = P->sourceOn = sourceText ? 1 : 0;
  pfcUp.addedWords(1);
  pfcUp.info(M_COMPILING);
  // From here on there is no early return: the hooks, the two mode flags and the added words must
  // be undone at the bottom, so failures are carried in errSet.
  pfcUp.nameHooks(1);
  int16_t wasCompiling = pfCompiling;
  int wasSystem = cmdSystemMode;
  pfCompiling = 1;
  cmdSystemMode = 1;

  char rule[16];
  std::snprintf(rule, sizeof rule, "%s", outputRule ? outputRule : "=rf?");
  // The question mark in the rule becomes the module's digit: with module 2, "=rf?" turns into
  // "=rf2".
  for (char* c = rule; *c; ++c)
    if (*c == '?') *c = static_cast<char>('0' + pfCompileModule());

  // The main part is procedure number 1. It has no name and no parameters, and it counts as
  // defined, so pfcFinish does not ask for it.
  Proc main;
  main.defined = true;
  main.params = 0;
  main.number = ++P->procCount;
  P->procs.push_back(main);
  P->cur = &P->procs.back();

  FileRec src;
  std::memset(&src, 0, sizeof src);
  src.handle = -1;
  // Remains false while no source line can be blamed, so failures to open the source or create the
  // work file show neither a line nor a column.
  bool positioned = false;
  if (!fileBuildName(sourceName, FOLDER_AS_TYPED, "", &src)) {
    fail(M_BAD_SOURCE);
  } else if (!fileOpen(&src, FM_READ)) {
    fail(M_OPEN);
  } else {
    bool readOk = readSource(&src, &P->src);
    fileClose(&src);
    if (!readOk) fail(M_READ);
  }
  if (!P->errSet) {
    // the work file: the folder for compiled procedures, else the source's, else the data folder
    if (fileFolderTable[2][0]) std::snprintf(pfcWorkDir, sizeof pfcWorkDir, "%s", fileFolderTable[2]);
    else fileGetDir(pfcWorkDir, &src);
    if (!pfcWorkDir[0]) std::snprintf(pfcWorkDir, sizeof pfcWorkDir, "%s", fileFolderTable[0][0] ? fileFolderTable[0] : fileFolderTable[7]);
    std::memset(&P->work, 0, sizeof P->work);
    P->work.handle = -1;
    if (!fileCreateWith(&P->work, pfcCreateWork)) {
      fail(M_WORK_CREATE);
    } else {
      fileTempMark(&P->work, 1);
      P->workOpen = true;
    }
  }
  if (!P->errSet) {
    positioned = true;
    // Reserves the header's space so that every offset counted from here is already final;
    // pfcFinish writes the real header over it.
    uint8_t placeholder[PF_HEADER_SIZE] = {'V', '1', '7'};
    pfcOutput(PF_HEADER_SIZE, placeholder);
    P->cur->offset = P->fileOff;
    pfcPushBlock(0);
    for (;;) {
      int got = pfcReadLogical();
      if (got < 0) break;
      // Both flags describe one statement and must not carry over to the next line.
      P->noFallThrough = 0;
      P->unreachable = 0;
      P->pos = P->line;
      int cls;
      if (!got) {
        P->line[0] = 0;
        P->physCount = 0;
        // The end of the file goes through the state table like a statement, which catches open
        // blocks and closes a main part still running.
        cls = C_EOF;
      } else {
        pfcNextToken();
        cls = P->kwClass;
        if (cls == C_NOT_HERE) {
          cls = C_STMT;
          P->kwId = KW_NONE;
        }
        if (cls == C_COMPOUND) {
          int first = P->kwId;
          const char* at = P->pos;
          pfcNextToken();
          int b = P->kwId;
          static const int maxBlock[3] = {KW_IF, KW_PROC, KW_WHILE};
          int row = first - KW_END;
          // A closing word used alone refers to the nearest block it can apply to. "exit" in a
          // conditional inside a conditional loop finds 255 for the conditional, goes one block
          // out and becomes "exit while".
          if (b == KW_EOL) {
            cls = 255;
            for (size_t i = P->blocks.size(); i-- > 0 && cls == 255;)
              cls = pfcBareClass[row][kindOf(P->blocks[i])];
            if (cls == 255) {
              fail(M_SYNTAX, at);
              break;
            }
          } else if (b >= KW_FOR && b <= maxBlock[row]) {
            static const int base[3] = {21, 27, 32};
            // "end while" is 21 + (9 - 8) = 22, C_END_WHILE. The limit per row keeps out pairs
            // that do not exist, such as "next select".
            cls = base[row] + (b - KW_FOR);
          } else {
            fail(M_SYNTAX, at);
            break;
          }
        }
        // Keeps the class inside the state table, which has no row beyond C_VARLIST.
        if (cls > C_VARLIST) {
          fail(M_SYNTAX, P->line);
          break;
        }
      }
      if (!pfcDispatch(cls)) break;
      if (cls == C_EOF) {
        if (top().state == 2) pfcFinish();
        else fail(M_SYNTAX);
        break;
      }
      // The actions read as far as they understand; anything left but blanks or a comment is an
      // error.
      if (!atEnd()) {
        fail(M_TEXT_LEFT);
        break;
      }
      if (P->unreachable) {
        const char* first = P->line;
        while (*first == ' ') ++first;
        fail(M_UNREACHABLE, first);
        break;
      }
    }
  }

  int ok = !P->errSet;
  if (!ok) {
    pfCompileMsg = P->err;
    if (P->err) {
      pfUp.message(P->err, nullptr);
    } else {
      // Saved before the display, since calcLastError is shared with every other use of the
      // expression code.
      pfCompileEvalError = calcLastError;
      pfcUp.evalError();
    }
    const char* l = P->line;
    while (*l == ' ') ++l;
    if (positioned && *l) {
      char shown[80];
      std::snprintf(shown, sizeof shown, "%.78s", l);
      pfcUp.errorLine(shown);
    }
    // Worked out last, from the position recorded when the first error was noted, or from the
    // scanning position if there is none.
    if (positioned) pfcErrorPosition();
  }
  if (P->workOpen) {
    // Closed before it is renamed or deleted.
    fileClose(&P->work);
    if (ok) {
      FileRec target;
      bool named = false;
      pfcTargetName(sourceName, rule, &target, &named);
      // renamed over the old compiled file in one step: a failure keeps it
      fileTempMark(&P->work, 0);
      if (!named || sysRename(P->work.path, target.path) != 0) {
        pfUp.message(M_RENAME, nullptr);
        pfCompileMsg = M_RENAME;
        ok = 0;
        // The finished work file is of no use without its final name, so it is removed and the
        // compile counts as failed.
        fileDelete(&P->work);
      }
    } else {
      fileDelete(&P->work);
    }
  }
  pfcUp.nameHooks(0);
  pfCompiling = wasCompiling;
  cmdSystemMode = wasSystem;
  pfcUp.addedWords(0);
  P = outer;
  return ok;
}

#undef A
