// Hooks for desktop features the program does without (automation objects, display
// objects on views, extra pick-list entries, printer lists from a system profile,
// region locks, a built-in speech engine). Each answers so that its caller carries
// on as if the feature were not there; none of them may start doing something.
#pragma once
#include <cstdint>

// An argument of an expression-language function as the evaluator hands it over:
// the evaluator's adapter fills these from its value cells. `kind` uses the
// evaluator's argument kinds.
enum {
  STUB_ARG_OTHER = -1,  // not available, error, blank, anything else
  STUB_ARG_NUMBER = 0,
  STUB_ARG_TEXT = 1,
  STUB_ARG_OBJECT = 10,
};
struct StubArg {
  int kind;
  double number;     // STUB_ARG_NUMBER
  const char* text;  // STUB_ARG_TEXT, zero-ended
};

// The result of such a function: a number, or a text.
enum { STUB_RESULT_NUMBER = 0, STUB_RESULT_TEXT = 1 };
constexpr int STUB_TEXT_SIZE = 256;
struct StubResult {
  int kind;
  double number;
  char text[STUB_TEXT_SIZE];
};

void stubSetNumber(StubResult* r, double v);
void stubSetText(StubResult* r, const char* text);

// Automation objects.
int oleInvoke(void* object, int kind, int* resultKind, void* result);  // 0, outs untouched
void* oleViewObject(void* tableDesc, int flag);                      // null: no object
void* oleCurrentObject();                                            // null
void* oleCreateObject(void* className);                              // its argument
void oleRelease(void* object);                                       // nothing

// Display objects on database views.
void* dispObjNew();                                                   // null: no window
int dispObjShow(void* object, void* window, intptr_t value, int position);  // 0
void* dispObjGetRect(void* object, void* rectOut);                   // object; rect untouched
void* dispObjSetRect(void* object, const void* rect);                // object
const char* dispObjGetField(void* object = nullptr);                 // "": no field
void* dispObjSetField(void* object, const char* fieldName);          // object
const char* dispObjName(void* object = nullptr);                     // ""
int dispObjId(void* object = nullptr);                               // 0
void* dispObjSetValue(void* object, intptr_t value);                 // object
void* dispObjWindow(void* object);                                   // object, as the key's window

// View hooks: each returns its (first) argument.
void* vwFreeHook(void* viewPart);
void* vwWriteHook(void* view);
void* vwReadHook(void* view, intptr_t value);
intptr_t vwDesignHook(intptr_t value);
intptr_t vwDesignName(intptr_t flag, const char* text);
const char* vwDesignText1(const char* text);
const char* vwDesignText2(const char* text);
void* vwFieldListHook(void* entry);
void* vwObjListHook(void* entry);
const char* vwItemTextHook(const char* text, char* buffer);

// Extra entries of the database fields' pick lists: there are none.
int lstfExtraCount();
void* lstfExtraGet(void* list, int index, void* entry);  // list
void* lstfExtraSet(void* list, int index, void* entry);  // list

// Evaluator, tokenizer, command line and project language.
int sysInputHook(int code);                 // code
intptr_t calcOp39Hook(intptr_t value);      // value
intptr_t calcObjValue(intptr_t value);      // value
void* calcObjFree(void* object);            // object
int tokObjMember();                         // 0: "." after a name is no member
const char* cmdBangHook(const char* text);  // text: a "!" line does nothing
intptr_t sysAssert(intptr_t condition);     // condition, no check
int gettrait(const char* name);             // 0: no trait is set
intptr_t pfStatementHook(intptr_t value);   // value
void* pfSpawnHook();                        // null: the statement does nothing
int superIdleHook(int flag);                // flag
int ttsEngineOpen();                        // 0: no built-in speech engine

// Access rights of a file for the project language's file-access check.
enum { SYS_ACCESS_EXEC = 1, SYS_ACCESS_WRITE = 2, SYS_ACCESS_READ = 4 };
struct SysAccessInfo {
  uint16_t mode;  // SYS_ACCESS_* bits this process has on the file
};
// 0xFFFF with the rights the system grants, or 0 with mode 0 when the file does
// not exist (or no name was given).
unsigned sysFileAccessInfo(const char* file, SysAccessInfo* info);

// Printer lists and settings of a system profile: there is none.
// `buffer` holds at least 2 bytes; its first 16-bit word becomes 0 (no printers).
int sysProfileDevices(const char* section, const char* key, const char* deflt, void* buffer);
int sysProfileInt(const char* section, const char* key, int deflt);  // deflt

// Display opening, text runs, palette and bitmaps.
void* gioMenuHook(void* menuBar);                                  // menuBar
intptr_t gioOpenHook(intptr_t value);                              // value
intptr_t gioCloseHook(intptr_t value);                             // value
int gioRunQuery();                                                 // 0
int gioRunSetting(void* device, int value);                        // 0
int gioPaletteRelease(void* palette);                              // 1
int gioDibColours(void* device, void* bitmap, int zero, int count);  // count

// Files: region locks succeed without locking (whole-file locks are the file
// layer's), the disk is never reported full, no file is in use elsewhere.
int sysFileTimeFix(void* fileTime);                                  // 1
int sysLockFile(intptr_t file, long offset, int zero, long length);    // 1
int sysUnlockFile(intptr_t file, long offset, int zero, long length);  // 1
intptr_t sysOsHandle(intptr_t file);                                 // file
int sysDiskFull();                                                   // 0
int sysInUseHook(const char* fileName);                              // 0
