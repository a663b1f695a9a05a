// The do-nothing answers of features the program does without, for the views, the
// evaluator, the display and the file layer. Only sysFileAccessInfo asks the
// system: it reports the rights a file really grants, never "everything allowed".
#include "core/stubs.h"

#include <unistd.h>

#include <cstring>

#include "core/bytes.h"

// Answers calls for absent desktop features with a constant or with the caller's own argument, so
// a value handed in usually comes straight back and the caller's flow goes on. The functions keep
// no state between calls and need no set-up or order. Results for the expression evaluator go
// through the two StubResult setters, which fill in kind, number and text together, so nothing
// from an earlier result shows through. The one function that asks the system turns the stored
// name into a path, tests that it exists, then gathers its rights bit by bit.
void stubSetNumber(StubResult* r, double v) {
  r->kind = STUB_RESULT_NUMBER;
  r->number = v;
  r->text[0] = 0;
}

// Null reads as an empty text. A text longer than the field is cut: of 300 characters the first
// 255 are kept, and the last byte holds the terminator.
void stubSetText(StubResult* r, const char* text) {
  r->kind = STUB_RESULT_TEXT;
  r->number = 0;
  size_t n = text ? std::strlen(text) : 0;
  if (n > STUB_TEXT_SIZE - 1) n = STUB_TEXT_SIZE - 1;
  // Skipped for length 0, because text may be null then and memcpy must not be given a null
  // pointer.
  if (n) std::memcpy(r->text, text, n);
  r->text[n] = 0;
}

int oleInvoke(void*, int, int*, void*) { return 0; }
void* oleViewObject(void*, int) { return nullptr; }
void* oleCurrentObject() { return nullptr; }
void* oleCreateObject(void* className) { return className; }
void oleRelease(void*) {}

void* dispObjNew() { return nullptr; }
int dispObjShow(void*, void*, intptr_t, int) { return 0; }
void* dispObjGetRect(void* object, void*) { return object; }
void* dispObjSetRect(void* object, const void*) { return object; }
const char* dispObjGetField(void*) { return ""; }
void* dispObjSetField(void* object, const char*) { return object; }
const char* dispObjName(void*) { return ""; }
int dispObjId(void*) { return 0; }
void* dispObjSetValue(void* object, intptr_t) { return object; }
void* dispObjWindow(void* object) { return object; }

void* vwFreeHook(void* viewPart) { return viewPart; }
void* vwWriteHook(void* view) { return view; }
void* vwReadHook(void* view, intptr_t) { return view; }
intptr_t vwDesignHook(intptr_t value) { return value; }
intptr_t vwDesignName(intptr_t flag, const char*) { return flag; }
const char* vwDesignText1(const char* text) { return text; }
const char* vwDesignText2(const char* text) { return text; }
void* vwFieldListHook(void* entry) { return entry; }
void* vwObjListHook(void* entry) { return entry; }
const char* vwItemTextHook(const char* text, char*) { return text; }

int lstfExtraCount() { return 0; }
void* lstfExtraGet(void* list, int, void*) { return list; }
void* lstfExtraSet(void* list, int, void*) { return list; }

int sysInputHook(int code) { return code; }
intptr_t calcOp39Hook(intptr_t value) { return value; }
intptr_t calcObjValue(intptr_t value) { return value; }
void* calcObjFree(void* object) { return object; }
int tokObjMember() { return 0; }
const char* cmdBangHook(const char* text) { return text; }
intptr_t sysAssert(intptr_t condition) { return condition; }
int gettrait(const char*) { return 0; }
intptr_t pfStatementHook(intptr_t value) { return value; }
void* pfSpawnHook() { return nullptr; }
int superIdleHook(int flag) { return flag; }
int ttsEngineOpen() { return 0; }

unsigned sysFileAccessInfo(const char* file, SysAccessInfo* info) {
  // Cleared before the first test, so each early return leaves mode 0. The caller may pass a null
  // info when only existence matters.
  if (info) info->mode = 0;
  if (!file || !*file) return 0;
  char path[4096];
  size_t n = std::strlen(file);
  if (n >= sizeof path) return 0;  // longer than any path the system takes
  // Runs up to and including n, so the terminator is copied with the name.
  for (size_t i = 0; i <= n; ++i) path[i] = file[i] == '\\' ? '/' : file[i];  // stored names may use a backslash
  if (access(path, F_OK) != 0) return 0;
  // Each right is asked for on its own, as one combined access call would fail if a single right
  // were missing. A file that can be read and written but not run gives 4 | 2 = 6.
  static const struct {
    int test;
    uint16_t bit;
  } rights[] = {{R_OK, SYS_ACCESS_READ}, {W_OK, SYS_ACCESS_WRITE}, {X_OK, SYS_ACCESS_EXEC}};
  uint16_t mode = 0;
  for (const auto& r : rights)
    if (access(path, r.test) == 0) mode |= r.bit;
  if (info) info->mode = mode;
  // Tells only that the file exists: one that grants nothing still returns 0xFFFF, with mode 0.
  return 0xFFFF;
}

int sysProfileDevices(const char*, const char*, const char*, void* buffer) {
  // The empty list is written as a 16-bit zero; a null buffer is passed over, and the answer is 1
  // either way.
  if (buffer) memPutShort(buffer, 0);
  return 1;
}
int sysProfileInt(const char*, const char*, int deflt) { return deflt; }

void* gioMenuHook(void* menuBar) { return menuBar; }
intptr_t gioOpenHook(intptr_t value) { return value; }
intptr_t gioCloseHook(intptr_t value) { return value; }
int gioRunQuery() { return 0; }
int gioRunSetting(void*, int) { return 0; }
int gioPaletteRelease(void*) { return 1; }
int gioDibColours(void*, void*, int, int count) { return count; }

int sysFileTimeFix(void*) { return 1; }
int sysLockFile(intptr_t, long, int, long) { return 1; }
int sysUnlockFile(intptr_t, long, int, long) { return 1; }
intptr_t sysOsHandle(intptr_t file) { return file; }
int sysDiskFull() { return 0; }
int sysInUseHook(const char*) { return 0; }
