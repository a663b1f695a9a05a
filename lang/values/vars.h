// The variable store shared by the expression and project languages: variable
// references, 8-byte-meaning cells (a number or a tagged value), global scalars
// and arrays in two hash tables, array element trees created on first store.
// A reference names a cell; the cell's strings and objects are owned by the cell.
#pragma once
#include <cstdint>

struct CalcValue;

// Tags of a VarCell (0: the cell is a number).
enum : uint16_t {
  VT_HEAPSTR = 0x7FF1, VT_NA = 0x7FF2, VT_ERROR = 0x7FF3, VT_SHORTSTR = 0x7FF7,
  VT_BLANK = 0x7FF9, VT_OBJECT = 0x7FFA, VT_HANDLE11 = 0x7FFB, VT_HANDLE12 = 0x7FFC,
};

// A variable's value. In memory only; an all-zero cell is the number 0.0.
struct VarCell {
  uint16_t tag;
  uint16_t len;  // heap string: length with terminator; error: the code
  union {
    double num;
    char* heap;
    char text[8];  // short string: up to 5 characters and the terminator
    void* obj;
  } u;
};

enum { VAR_NAME_MAX = 31 };

struct VarRef {
  uint16_t kind;
  uint16_t index;
  uint16_t sub1, sub2, sub3;
  uint16_t charPos;
  char name[VAR_NAME_MAX + 1];
};

// Kinds of a reference.
enum : uint16_t {
  VK_LOCAL = 0, VK_LOCALARRAY = 1, VK_MODULE = 2, VK_MODULEARRAY = 3, VK_GLOBALDECL = 4,
  VK_GLOBALARRAYDECL = 5, VK_EXTERN = 6, VK_EXTERNARRAY = 7, VK_GLOBAL = 8, VK_GLOBALARRAY = 9,
  VK_MODREF = 10, VK_PROC = 11, VK_PROCLOCAL = 12,
};

struct VarArrayDesc {
  void** root;
  uint16_t dims;
  uint16_t size[3];
};

struct VarGlobalEntry {
  VarGlobalEntry* next;
  VarCell cell;
  uint8_t use;
  uint8_t attr;
  char name[VAR_NAME_MAX + 1];
};

struct VarArrayEntry {
  VarArrayEntry* next;
  VarArrayDesc desc;
  uint8_t use;
  uint8_t attr;
  char name[VAR_NAME_MAX + 1];
};

extern VarGlobalEntry* varGlobals[256];
extern VarArrayEntry* varGlobalArrays[256];
extern int varAttrLock;
extern VarRef calcRefSlot;
// The name of the last module reference (kind 10) as the code writes it, whole:
// the reference slot keeps 31 characters. Valid while that code is.
extern const char* varModRefText;

// Result globals of the last resolution.
extern int varFailReason;  // 0 no such variable, 1 bad subscript, 2 element never stored
extern int varStrState;    // 0 not a string, 1 a string (position inside), 2 position past its end
extern const char* varTextPtr;
extern int varTextLen;
extern VarArrayDesc* varFoundArray;
extern VarArrayEntry* varFoundArrayEntry;
extern VarGlobalEntry* varFoundGlobalEntry;

// Changes whenever what a name or index can find may change: a global scalar or
// array made or dropped, an array redimensioned, a procedure frame entered or
// left. Whoever keeps a found entry between evaluations checks it against this.
extern uint32_t varGeneration;
inline void varChanged() { ++varGeneration; }

// Mode 0: the cell; 1: stop at arrays (null, varFoundArray set); 2: the descriptor.
void* varResolve(VarRef* ref, int mode);
int varPush(VarRef* ref);
int varFetch(const VarCell* cell, int charPos);
int varStore(VarCell* cell);
int varAssign(VarRef* ref);
void varCellRelease(VarCell* cell);
VarGlobalEntry* varFindGlobalTab(const char* name);
VarArrayEntry* varFindGlobalArray(const char* name);
VarGlobalEntry* varNewGlobal(const char* name);
VarArrayEntry* varNewGlobalArray(const char* name);
// Makes the global scalar name (created when absent) hold a copy of text, kept
// while no procedure uses it; 0 when memory is short.
int varSetGlobalText(const char* name, const char* text);
void varRelease(VarRef* ref, int op);
void varFreeArrayTree(void** table, int depth, int dims, const uint16_t* sizes);
int varArrayRedim(VarRef* ref);
int varClassifyName(int which);
int varFindProcModule(void** moduleOut);
// Frees every global scalar and array (program end, tests).
void varFreeAll();
// Bucket of a name in the two hash tables.
int varHash(const char* name);
