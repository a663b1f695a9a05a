// What the fuzz targets share: the registry the replay test reads, a scratch
// folder for readers that take a file name, and the start-up state (character
// tables, messages, the shared overlay's name tables, the value stacks) that
// most readers assume. Nothing here may depend on GoogleTest: the same file
// links into the libFuzzer binaries.
#include "fuzz.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/file.h"
#include "core/fmt.h"
#include "core/hash.h"
#include "core/msg.h"
#include "core/timer.h"
#include "core/upcall.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "lang/expr/eval.h"
#include "lang/system/fn_external.h"
#include "lang/functions/fn_env.h"
#include "lang/expr/fnmap.h"
#include "lang/values/langup.h"
#include "lang/values/nametab.h"
#include "lang/values/number.h"
#include "lang/system/sysvar.h"
#include "lang/expr/parse.h"
#include "lang/values/value.h"
#include "lang/values/vars.h"
#include "host/host.h"
#include "platform/app.h"
#include "platform/event.h"
#include "platform/later.h"
#include "platform/scr.h"
#include "platform/window.h"
#include "ss/core/grafcells.h"
#include "ss/core/names.h"
#include "ss/core/ref.h"
#include "ss/core/sheet.h"
#include "supervisor/fti.h"
#include "supervisor/keys/key.h"
#include "supervisor/tables/overlay.h"
#include "supervisor/base/state.h"
#include "supervisor/startup.h"

std::vector<FuzzTarget>& fuzzTargets() {
  static std::vector<FuzzTarget> targets;
  return targets;
}

namespace {

std::string fuzzDirPath;

void fuzzDirRemove() {
  std::error_code ec;
  if (!fuzzDirPath.empty()) std::filesystem::remove_all(fuzzDirPath, ec);
}

void fuzzNoText(const char*) {}
void fuzzNoState(int, unsigned) {}
// The process functions (212-215) start and stop programs: a long run of
// random code must not start real ones, so none is served.
int fuzzNoProcess(int, const StubArg*, int, StubResult*) { return 0; }

uint8_t fuzzPerm[256];  // the shared overlay's permutation
Overlay fuzzSheetOverlay;

// The shared overlay stays loaded and open for the whole run: the bound
// tables point into it and its menu tables are read from the file.
Overlay fuzzShared;

}  // namespace

const std::string& fuzzDir() {
  if (fuzzDirPath.empty()) {
    // In memory where there is such a folder: the writers under test sync
    // every file they write, which on a disk costs more than the reading.
    char shm[] = "/dev/shm/korve-fuzz-XXXXXX", tmp[] = "/tmp/korve-fuzz-XXXXXX";
    const char* d = mkdtemp(shm);
    if (!d) d = mkdtemp(tmp);
    if (!d) {
      std::perror("mkdtemp");
      std::abort();
    }
    fuzzDirPath = std::string(d) + "/";
    std::atexit(fuzzDirRemove);
  }
  return fuzzDirPath;
}

std::string fuzzFile(const char* name, const uint8_t* data, size_t size) {
  std::string path = fuzzDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

size_t fuzzSplit(const uint8_t* data, size_t size) {
  const void* z = std::memchr(data, 0, size);
  return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - data) : size;
}

const char* fuzzRoot() {
  const char* root = std::getenv("KORVE_ROOT");
  return root && root[0] ? root : KORVE_BUILD_ROOT;
}

void fuzzQuiet() {
  msgReportHook = fuzzNoText;
  coreUp.errorText = fuzzNoText;
  coreUp.msgState = fuzzNoState;
  ovReportHook = fuzzNoText;
}

void fuzzLangReady() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  setenv("KORVE_ROOT", fuzzRoot(), 0);
  fuzzQuiet();
  static std::string root = fuzzRoot();
  sysInstallPath = root.c_str();  // the installed files are looked up there
  if (superLoadTables() != SFATAL_NONE) {
    std::fprintf(stderr, "fuzz: the character tables of %s did not load\n", root.c_str());
    std::abort();
  }
  msgSetResFile((root + "/resource/kp_res.qrf").c_str());
  if (!ovOpen(&fuzzShared, (root + "/zqsys/korve.qif").c_str()) || !ovLoad(&fuzzShared, 1)) {
    std::fprintf(stderr, "fuzz: the shared overlay of %s did not load\n", root.c_str());
    std::abort();
  }
  std::memcpy(fuzzPerm, strHashPerm, sizeof fuzzPerm);
  ovSetShared(&fuzzShared);
  ovBindStringTables(&fuzzShared);
  ftiKeyNamesInstall();
  calcStacksInit(100, 1024);
  calcHooksReset();
  langUpcallsReset();
  tokHookReset();
  fnMapInit();
  fnOwners.procExprFunc = fuzzNoProcess;
}

namespace {

int fuzzEscape() { return KEY_ESCAPE; }
// The event source: nothing typed ahead, and Escape whenever a reader waits
// (there is no person, and no event ring to wait on).
int fuzzEscapeEvents(int wait) { return wait ? KEY_ESCAPE : KEY_NONE; }

}  // namespace

void fuzzKeysEscape() {
  keySource = fuzzEscapeEvents;
  keyModuleSource = fuzzEscape;
}

namespace {

// What random code may change, as it was before the first run.
struct FuzzSaved {
  int32_t settings[SET_COUNT];
  uint8_t roles[ROLE_COUNT];
  uint16_t helpAttrs[5];
  CalcFnPrefs prefs;
  FmtPrefs formats;
  int32_t seed;
  int divZero, attrLock;
  int16_t multiUser;
  char decimal;
} fuzzSaved;

}  // namespace

void fuzzEvalReady() {
  static bool ready = false;
  fuzzLangReady();
  if (ready) {
    fuzzKeysEscape();  // a target run before may have put the key sources back
    return;
  }
  ready = true;
  unsetenv("KORVE_INPUT");
  unsetenv("KORVE_SCREEN");
  setenv("XDG_DATA_HOME", fuzzDir().c_str(), 1);
  if (hostInitBackend(HOST_BACKEND_HEADLESS) != HOST_BACKEND_HEADLESS || gioAppCreate(nullptr, 1, nullptr) != 1) {
    std::fprintf(stderr, "fuzz: no headless screen\n");
    std::abort();
  }
  gioRegisterClasses(nullptr);
  evQueueInit();
  scrInit();
  keyReset();
  fuzzKeysEscape();
  std::memcpy(fuzzSaved.settings, SysSettings, sizeof fuzzSaved.settings);
  std::memcpy(fuzzSaved.roles, scrColorRoles, sizeof fuzzSaved.roles);
  std::memcpy(fuzzSaved.helpAttrs, scrHelpAttrs, sizeof fuzzSaved.helpAttrs);
  fuzzSaved.prefs = calcFnPrefs;
  fuzzSaved.formats = fmtPrefs;
  fuzzSaved.seed = calcRandomSeed;
  fuzzSaved.divZero = calcDivZeroError;
  fuzzSaved.attrLock = varAttrLock;
  fuzzSaved.multiUser = multiUserMode;
  fuzzSaved.decimal = mathDecimalSep;
}

void fuzzEval(const uint8_t* code, size_t len) {
  CalcValue* base = calcTop;
  calcEvalCompiled(code, len);
  if (calcTop - base != 1) {
    std::fprintf(stderr, "fuzz: the evaluator left %d cells\n", static_cast<int>(calcTop - base));
    std::abort();
  }
  while (calcTop > base) calcPop();
  if (strstkused || calcStrHeap) {
    std::fprintf(stderr, "fuzz: the evaluator kept string bytes\n");
    std::abort();
  }
}

void fuzzEvalEnd() {
  std::memcpy(SysSettings, fuzzSaved.settings, sizeof fuzzSaved.settings);
  std::memcpy(scrColorRoles, fuzzSaved.roles, sizeof fuzzSaved.roles);
  std::memcpy(scrHelpAttrs, fuzzSaved.helpAttrs, sizeof fuzzSaved.helpAttrs);
  calcFnPrefs = fuzzSaved.prefs;
  fmtPrefs = fuzzSaved.formats;
  calcRandomSeed = fuzzSaved.seed;
  calcDivZeroError = fuzzSaved.divZero;
  varAttrLock = fuzzSaved.attrLock;
  multiUserMode = fuzzSaved.multiUser;
  mathDecimalSep = fuzzSaved.decimal;
  sysVarReset();
  varFreeAll();
  calcStacksReset();
  calcLastError = 0;
  parseLayout = 0;
  keyReset();
  fuzzKeysEscape();
  fnOwners.procExprFunc = fuzzNoProcess;
}

namespace {
int fuzzSheetModule() { return 1; }
int fuzzSheetAsk(int, const char*) { return 0; }
int fuzzSheetEdit(int, const char*, int, char*, int) { return 0; }
void fuzzSheetError(int) {}
void fuzzSheetNothing() {}
void fuzzSheetErrorNumber(int, long) {}
void fuzzSheetErrorNumbers(int, long, long, long) {}
}  // namespace

void fuzzSheetReady(SheetRec** main, SheetRec** source) {
  fuzzLangReady();
  if (!fuzzSheetOverlay.block) {
    std::string path = std::string(fuzzRoot()) + "/zqsys/kvsheet.qov";
    if (!ovOpen(&fuzzSheetOverlay, path.c_str()) || !ovLoad(&fuzzSheetOverlay, 1)) {
      std::fprintf(stderr, "fuzz: the worksheet overlay did not load\n");
      std::abort();
    }
    ovClose(&fuzzSheetOverlay);
    hashTableLoad(fuzzPerm);
  }
  ovSetModule(&fuzzSheetOverlay);
  calcStacksReset();
  calcHooksReset();
  langUpcallsReset();
  langUp.activeModule = fuzzSheetModule;
  varFreeAll();
  calcLastError = 0;
  parseLayout = 0;
  tokHookReset();
  ssTokenHookInstall();
  ssGraphCellsInstall();
  ssCoreReset();
  ssRefLettersLoad();
  ssCoreCalls = SsCoreCalls{fuzzSheetAsk, fuzzSheetEdit, fuzzSheetError, fuzzSheetNothing, fuzzSheetNothing,
                            fuzzSheetErrorNumber, fuzzSheetErrorNumbers};
  *source = ssSheetNew("source", "");
  *main = ssSheetNew("main", "main.ws");
  if (!*main || !*source) std::abort();
  ssCurSheet = *main;
  ssRangeAll(*main);
  calcHooks.cellFetch = ssCalcFetch;
  calcSheet = *main;
}

void fuzzSheetEnd() {
  ssCommandCode = 0;
  ssCoreReset();
  ssCoreCallsReset();
  tokHookReset();
  calcHooksReset();
  calcSheet = nullptr;
  langUpcallsReset();
  varFreeAll();
  calcStacksReset();
  ovSetModule(nullptr);
}

namespace {

// ---- the database stand-ins (fuzzDbReady)

void dbQuiet(int, int, const char*) {}

int dbHeaderRead(int module, int kind, uint8_t* buf, FileRec* f, CipherCtx* c) {
  if (!fileRead(32, buf, f)) return 0;
  if (buf[0] != 0x4B || buf[1] != 4 || (module && buf[2] != module) || (kind && buf[3] != kind)) {
    fileSeek(0, f);
    return 1;
  }
  c->method = buf[10] & 3;
  c->routine = nullptr;
  std::memset(c->key, 0, 16);
  return 32;
}
int dbHeaderWrite(const uint8_t*, uint8_t* out, int, int kind, CipherCtx* c) {
  std::memset(out, 0, 32);
  out[0] = 0x4B;
  out[1] = 4;
  out[2] = static_cast<uint8_t>(superModule);
  out[3] = static_cast<uint8_t>(kind);
  out[10] = static_cast<uint8_t>(c->method & 3);
  return 32;
}
int dbNoPassword(uint8_t*, int, char*) { return 0; }
int dbCipherOpen(CipherCtx* c) {
  c->mode = 0;
  return 1;
}
void dbCipherClose(CipherCtx* c) { c->work = nullptr; }

char dbContextObject;
DbHandle* dbOwner;
CtIndexContext* dbContext(int, int) { return reinterpret_cast<CtIndexContext*>(&dbContextObject); }
int dbSlotOpen(DbHandle* h) {
  h->fileState->keySlot = 16;
  h->indexCtx = reinterpret_cast<CtIndexContext*>(&dbContextObject);
  dbOwner = h;
  return 16;
}
int dbIndexOpen(int, const char* name, unsigned mode) {
  return dbOwner && fileOpenExt(name, 0, "=key", &dbOwner->fileState->keyFile, mode) ? 0 : 12;
}
int dbIndexClose(int, int mode) {
  if (mode == 1 || !dbOwner) return 0;
  return fileClose(&dbOwner->fileState->keyFile) ? 0 : 24;
}
void dbSlotClose(int) {
  if (dbOwner) dbOwner->fileState->keySlot = 0;
}
int dbErrorMsg() { return 2274; }
DbHandle* dbIndexOwner(int key) { return key >= 16 && key < 32 ? dbOwner : nullptr; }
void dbIndexOwnerSet(int, DbHandle* h) { dbOwner = h; }

}  // namespace

void fuzzDbReady() {
  dbStorageCallsReset();
  dbUp.message = dbQuiet;
  dbDoc = {dbHeaderRead, dbHeaderWrite, dbNoPassword, dbCipherOpen, dbCipherClose, nullptr};
  dbIndex = {dbContext, dbSlotOpen, dbIndexOpen, dbIndexClose, dbSlotClose, dbErrorMsg, dbIndexOwner, dbIndexOwnerSet};
  superModule = 3;
  dbOwner = nullptr;
}

DbHandle* fuzzDbOpen(const char* path, unsigned mode, int* read) {
  dbOwner = nullptr;
  DbHandle* h = dbHandleCreate(path, DB_STORE_OWN, 0);
  int ok = h && dbDefRead(h, mode, nullptr) == 0;
  if (read) *read = ok;
  return h;
}

void fuzzDbEnd() {
  dbOwner = nullptr;
  dbCurView = nullptr;
  dbViewList = nullptr;
  dbStorageCallsReset();
  superModule = 0;
}

// Font configuration keeps its caches until the process ends; the leak check
// at exit is about our code (the font layer says the same when it is linked).
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
