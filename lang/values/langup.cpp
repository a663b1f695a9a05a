// Fallbacks of the upcalls of the expression core: what it does while no higher
// layer has filled a slot (tests, tools, start-up before the modules join).
#include "lang/values/langup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int upNoModule() { return 0; }

// A small stand-in for the supervisor's key-name table: a single character is
// its own code, "#n" is n, and a few names every keyboard has.
struct KeyName { const char* name; int code; };
const KeyName langKeyNames[] = {
  {"enter", 749}, {"esc", 763}, {"tab", 9}, {"space", 32}, {"f10", 324},
};

int upKeyName(const char* name) {
  size_t n = std::strlen(name);
  if (n == 1) return static_cast<unsigned char>(name[0]);
  if (name[0] == '#') {
    long v = 0;
    for (const char* p = name + 1; *p; ++p) {
      if (*p < '0' || *p > '9' || v >= 6553) return 0;
      v = v * 10 + (*p - '0');
    }
    return (v & 0xFF) ? static_cast<int>(v) : 0;
  }
  for (const KeyName& k : langKeyNames) {
    size_t i = 0;
    while (k.name[i] && name[i] && (name[i] | 0x20) == k.name[i]) ++i;
    if (!k.name[i] && !name[i]) return k.code;
  }
  return 0;
}

void upNoObject(void*) {}
void upAssert(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "assertion failed: %s (%s %d)\n", expr, file, line);
  std::abort();
}
int upStoreRef(const char*, int, VarRef*) { return 0; }
int upClassify(int, VarRef*) { return 0; }
int upCompilerProc(const char*, int) { return 0; }
VarCell* upLocalCell(const VarRef*) { return nullptr; }
VarArrayDesc* upLocalArray(const VarRef*) { return nullptr; }
void* upModuleEntry(const VarRef*) { return nullptr; }
void upMessage(int) {}
void upMessageTextNum(int n, const char*, long) { langUp.message(n); }
int upFindProc(const char*, void**, int*, int*) { return 0; }
int upRunProc(void*, int, int, int) { return 0; }

constexpr LangUpcalls langUpDefaults = {
  upNoModule, upKeyName, upNoObject, upNoObject, upAssert, upStoreRef, upClassify,
  upCompilerProc, upLocalCell, upLocalArray, upModuleEntry, upMessage, upMessageTextNum, upFindProc, upRunProc,
  upNoModule,
};
}  // namespace

LangUpcalls langUp = langUpDefaults;

void langUpcallsReset() { langUp = langUpDefaults; }
