// Fakes of the layers under and beside the database storage, and the fixture
// that installs and removes them. The fakes keep to the contracts the storage
// layer calls: see db/storage/dbup.h.
#include "storage_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/pwkey.h"
#include "core/timer.h"
#include "db/storage/dblocks.h"
#include "db/storage/dbup.h"
#include "db/storage/dbview.h"
#include "supervisor/keys/key.h"
#include "supervisor/base/state.h"
#include "supervisor/loop/super.h"

extern char** environ;

namespace {

std::vector<ShownMessage> storageShown;
void recordMessage(int number, int kind, const char* arg) { storageShown.push_back({number, kind, arg ? arg : ""}); }

// ---- The document header: 32 bytes, signature 0x4B, version 4, module, kind;
// protection byte 0 (offset 10) carries the method.
void fakeCipher(CipherCtx* c) {
  // Without a direction bit the call is a set-up request: it reports the method's parameters and
  // touches no data.
  if (!(c->mode & (CIPHER_ENCODE | CIPHER_DECODE))) {
    c->method = 1;
    c->variant = 1;
    c->worksize = 2;
    return;
  }
  // XOR undoes itself, so one loop serves both directions. The key position restarts at 0 with
  // each call, so data must be decoded in the same pieces it was encoded in.
  for (unsigned i = 0; i < c->count; ++i) c->target[i] = static_cast<uint8_t>(c->source[i] ^ c->key[i % 16] ^ 0x5A);
}

int fakeHeaderWrite(const uint8_t*, uint8_t* out, int, int kind, CipherCtx* c) {
  std::memset(out, 0, 32);
  out[0] = 0x4B;
  out[1] = 4;
  out[2] = static_cast<uint8_t>(superModule);
  out[3] = static_cast<uint8_t>(kind);
  out[10] = static_cast<uint8_t>(c->method & 3);
  return 32;
}

// Answers 0 for a short read, 1 for a wrong signature or version, 2 for another module or kind,
// and 32 on success with the file left just behind the header. A module or kind of 0 accepts any.
int fakeHeaderRead(int module, int kind, uint8_t* buf, FileRec* f, CipherCtx* c) {
  if (!fileRead(32, buf, f)) return 0;
  int r = 32;
  if (buf[0] != 0x4B || buf[1] != 4)
    r = 1;
  else if ((module && buf[2] != module) || (kind && buf[3] != kind))
    r = 2;
  if (r < 32) {
    // A refused header is handed back unread, so the caller can try the file as another format
    // from its start.
    fileSeek(0, f);
    return r;
  }
  c->method = buf[10] & 3;
  c->routine = c->method ? fakeCipher : nullptr;
  std::memset(c->key, 0, 16);
  return r;
}

std::vector<PasswordAnswer> answers;
int prompts;
// An empty queue acts as a cancelled prompt, so a test that forgot an answer ends instead of
// hanging. The prompt is counted either way, and keyCurrent is set even when nothing was entered.
int fakePasswordEntry(uint8_t* key, int, char* plain) {
  ++prompts;
  if (answers.empty()) {
    keyCurrent = 763;
    return 0;
  }
  PasswordAnswer a = answers.front();
  answers.erase(answers.begin());
  keyCurrent = a.key;
  if (!a.entered) return 0;
  std::snprintf(plain, 17, "%s", a.text.c_str());
  // The header's own derivation: something of the text that is not the check block.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>((i < static_cast<int>(a.text.size()) ? a.text[i] : 0) ^ 0xA5);
  return 1;
}
int fakeCipherOpen(CipherCtx* c) {
  // Mode 0 sends fakeCipher into its set-up branch; a document without a method has no routine and
  // skips it.
  c->mode = 0;
  if (c->routine) c->routine(c);
  return 1;
}
void fakeCipherClose(CipherCtx* c) { c->work = nullptr; }

// ---- The index layer: one context, slots of 16 key numbers, key files opened
// into the owner's file state.
IndexLog ilog;
// Only its address matters: it serves as an opaque context pointer that the fakes never look into.
char fakeContextObject;
std::map<int, DbHandle*> owners;
int nextBase = 16;
CtIndexContext* fakeContext(int, int) {
  ++ilog.contexts;
  return reinterpret_cast<CtIndexContext*>(&fakeContextObject);
}
// Hands out bases 16, 32, 48 and so on, and registers the handle under the base and under base +
// memberNumber. Member numbers must stay below 16, or they would run into the next slot's range.
int fakeSlotOpen(DbHandle* h) {
  int base = nextBase;
  nextBase += 16;
  h->fileState->keySlot = static_cast<int16_t>(base);
  h->indexCtx = reinterpret_cast<CtIndexContext*>(&fakeContextObject);
  owners[base] = h;
  for (DbKeyDef* k = h->keyDefs; k; k = k->next) owners[base + k->memberNumber] = h;
  return base;
}
int fakeIndexOpen(int base, const char* name, unsigned mode) {
  // The file goes into the owner's file state, so fakeSlotOpen must have registered the base
  // first; an unknown base answers 22. The attempt is logged before its outcome is known, so
  // failed opens count too.
  auto o = owners.find(base);
  if (o == owners.end()) return 22;
  ++ilog.opens;
  ilog.openModes.push_back(mode);
  return fileOpenExt(name, 0, "=key", &o->second->fileState->keyFile, mode) ? 0 : 12;
}
int fakeIndexClose(int key, int mode) {
  auto o = owners.find(key);
  if (o == owners.end()) return 22;
  // Mode 1 is logged as a flush and leaves the key file open; other modes close it.
  if (mode == 1) {
    ++ilog.flushes;
    return 0;
  }
  ++ilog.closes;
  return fileClose(&o->second->fileState->keyFile) ? 0 : 24;
}
void fakeSlotClose(int base) {
  auto o = owners.find(base);
  // Reaches into the owner's file state, so a slot has to be closed before its handle is freed.
  // Then all 16 numbers of the slot are forgotten.
  if (o != owners.end()) o->second->fileState->keySlot = 0;
  for (int k = base; k < base + 16; ++k) owners.erase(k);
}
int fakeErrorMsg() { return 2274; }
DbHandle* fakeOwner(int key) {
  auto o = owners.find(key);
  return o == owners.end() ? nullptr : o->second;
}
void fakeOwnerSet(int key, DbHandle* h) { owners[key] = h; }

// ---- The clock: a day time in hundredths that waits advance.
int64_t now;
int cancelAt, cancelChecks;
void (*waitStepFn)(int);
int waitSteps;
void fakeClock(TimerClock* out) {
  int64_t s = now / 100;
  *out = {2024, 5, 6, static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60), 1};
}
int fakeKeyWait(int ms) {
  // Turns milliseconds into hundredths, at least one: 250 ms adds 25, 5 ms adds 1. Without that
  // minimum a loop of very short waits would never reach its time limit.
  now += ms / 10 > 0 ? ms / 10 : 1;
  // Runs after the clock has moved, so a callback that reads clockNow sees the time at the end of
  // the step.
  if (waitStepFn) waitStepFn(++waitSteps);
  return 0xFFFF;
}
// Says yes at exactly one check, the one numbered cancelAt; later checks answer 0 again. With
// cancelAt 0 nothing is counted.
int fakeCancelKey() { return cancelAt && ++cancelChecks == cancelAt ? 1 : 0; }
int noProcedure() { return 0; }
int32_t savedSettings[SET_COUNT];

}  // namespace

std::vector<ShownMessage>& messages() { return storageShown; }
void messagesClear() { storageShown.clear(); }
int messagesCount(int number, int kind) {
  int n = 0;
  for (const ShownMessage& m : storageShown)
    if (m.number == number && (kind < 0 || m.kind == kind)) ++n;
  return n;
}
std::vector<PasswordAnswer>& passwordAnswers() { return answers; }
int passwordPrompts() { return prompts; }
IndexLog& indexLog() { return ilog; }
int64_t clockNow() { return now; }
void cancelAfter(int checks) {
  cancelAt = checks;
  // Restarting the count makes checks relative to this call, not to the start of the test.
  cancelChecks = 0;
}
void onWaitStep(void (*fn)(int)) {
  waitStepFn = fn;
  // The next wait step is reported as 1, whatever was counted before.
  waitSteps = 0;
}

void DbStorageTest::SetUp() {
  pwRounds = 1000;  // derivations are slow under the sanitizers
  // Tests may change the settings freely, since TearDown copies this snapshot back.
  std::memcpy(savedSettings, SysSettings, sizeof savedSettings);
  storageShown.clear();
  answers.clear();
  prompts = 0;
  ilog = IndexLog{};
  owners.clear();
  nextBase = 16;
  // Ten hours in hundredths of a second, so each test begins at 10:00:00 on the fake clock.
  now = 10 * 360000;
  cancelAt = cancelChecks = 0;
  waitStepFn = nullptr;
  ndvInstall();
  superModule = 3;
  // The reset comes before the assignments below, which then lay the fakes over the default calls.
  dbStorageCallsReset();
  dbUp.message = recordMessage;
  dbDoc = {fakeHeaderRead, fakeHeaderWrite, fakePasswordEntry, fakeCipherOpen, fakeCipherClose, fakeCipher};
  // Filled by position, so the fakes must stand in the order of the table's members.
  dbIndex = {fakeContext, fakeSlotOpen, fakeIndexOpen, fakeIndexClose, fakeSlotClose, fakeErrorMsg, fakeOwner, fakeOwnerSet};
  sysClock.wall = fakeClock;
  timerKeyWaitHook = fakeKeyWait;
  fileUp.cancelKey = fakeCancelKey;
  superUp.pfRunning = noProcedure;
}

// Handles are closed first because closing still goes through the fakes; only then are the hooks
// and globals put back for the next test.
void DbStorageTest::TearDown() {
  while (dbHandleList) close(dbHandleList);
  dbCurView = nullptr;
  dbViewList = nullptr;
  dbStorageCallsReset();
  dbViewOpsReset();
  timerHooksReset();
  sysClockReset();
  fileUpcallsReset();
  superUpcallsReset();
  fileHooksReset();
  multiUserMode = 0;
  superModule = 0;
  pwRounds = PW_ROUNDS;
  std::memcpy(SysSettings, savedSettings, sizeof savedSettings);
}

// memFree gets the address of the local copy, so the caller's own pointer is stale afterwards and
// must not be used. The loops over dbHandleList end only because dbHandleClose takes the handle
// off that list.
void DbStorageTest::close(DbHandle* h) {
  dbHandleClose(h);
  memFree(&h);
}

DbHandle* DbStorageTest::create(const std::string& name, const std::vector<FieldSpec>& fields, int fixed,
                                const std::vector<KeySpec>& keys, unsigned mode, int* ok) {
  DbHandle* h = dbHandleCreate(path(name).c_str(), DB_STORE_OWN, 0);
  if (!h) return nullptr;
  DbFileState* fs = h->fileState;
  if (!fileCreate(&fs->dataFile)) ADD_FAILURE() << "cannot create " << fs->dataPath;
  int n = static_cast<int>(fields.size());
  fs->fieldCount = static_cast<int16_t>(n);
  fs->fixedRecords = static_cast<int16_t>(fixed);
  // Room for at least one field, so a definition without fields still gets a real allocation.
  h->fields = static_cast<DbFieldDef*>(memAllocZero(sizeof(DbFieldDef) * (n ? n : 1)));
  for (int i = 0; i < n; ++i) {
    h->fields[i].type = static_cast<uint8_t>(fields[i].type);
    h->fields[i].length = static_cast<int16_t>(fields[i].length);
    std::snprintf(h->fields[i].name, DB_FIELD_NAME, "%s", fields[i].name);
  }
  // Key definitions in list order go to slots 0, 1, ...: build the list from the back.
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    DbKeyDef* d = static_cast<DbKeyDef*>(memAllocZero(sizeof(DbKeyDef)));
    d->segCount = static_cast<int16_t>(k->segments.size());
    d->memberNumber = static_cast<int16_t>(k->member);
    d->dupsAllowed = static_cast<int16_t>(k->dups);
    for (size_t s = 0; s < k->segments.size(); ++s) {
      d->segFields[s] = static_cast<int16_t>(k->segments[s].first);
      d->segLengths[s] = static_cast<uint8_t>(k->segments[s].second);
    }
    d->next = h->keyDefs;
    h->keyDefs = d;
  }
  // The key file a key command would have made.
  if (!keys.empty()) put(path(name) + ".key", std::string(64, '\0'));
  int r = dbDefReread(h, mode, nullptr);
  if (ok) *ok = r;
  return h;
}

// r must not be null; it gets -1 when no handle could be made. After a failed read the handle is
// still returned, and TearDown closes it if it is still listed.
DbHandle* DbStorageTest::open(const std::string& name, unsigned mode, int* r, const uint8_t* password) {
  DbHandle* h = dbHandleCreate(path(name).c_str(), DB_STORE_OWN, 0);
  *r = h ? dbDefRead(h, mode, password) : -1;
  return h;
}

// A range that runs past the end comes back shorter, but a pos beyond the end of the file makes
// substr throw.
std::string fileBytes(const std::string& p, long pos, long n) { return get(p).substr(static_cast<size_t>(pos), static_cast<size_t>(n)); }

bool regionLockedElsewhere(const std::string& p, long pos, long n) {
  int fd = ::open(p.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl;
  // F_OFD_GETLK requires l_pid to be 0, which the clearing provides. The lock is asked about, not
  // taken: l_type comes back as F_UNLCK when nothing conflicts. Being tied to the open file
  // description, the question also sees locks this same process holds through another one.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = pos;
  fl.l_len = n;
  fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  return fl.l_type != F_UNLCK;
}

// The system's python3 when there is one (a wrapper on the PATH may be slow to start).
const char* pythonPath() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }
// The shell is started only when the fixed path has no interpreter.
bool havePython() { return access("/usr/bin/python3", X_OK) == 0 || system("python3 -c '' 2>/dev/null") == 0; }

bool LockHolder::start(const std::string& p, const std::vector<std::pair<long, long>>& ranges) {
  if (!havePython()) return false;
  std::string script =
      "import fcntl, os, sys\n"
      "fd = os.open(sys.argv[1], os.O_RDWR)\n"
      "for item in sys.argv[2:]:\n"
      "    start, length = map(int, item.split(','))\n"
      "    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, length, start)\n"
      "print('ready', flush=True)\n"
      "sys.stdin.read()\n";
  // With -c, Python's sys.argv[0] is "-c", so the path arrives as sys.argv[1] and the ranges as
  // "start,length" from sys.argv[2] on.
  std::vector<std::string> args = {"python3", "-c", script, p};
  for (auto& r : ranges) args.push_back(std::to_string(r.first) + "," + std::to_string(r.second));
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change until the process has been
  // spawned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
  // The child must not keep the write end of its own input, or it would never see the end of file
  // that release uses to stop it.
  posix_spawn_file_actions_addclose(&fa, toChild[1]);
  posix_spawn_file_actions_addclose(&fa, fromChild[0]);
  int e = posix_spawnp(&pid_, pythonPath(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (e != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    pid_ = -1;
    return false;
  }
  in_ = toChild[1];
  char line[16] = {};
  out_ = fromChild[0];
  ssize_t got = 0;
  while (got < 6) {  // "ready" and its line end may come in two writes
    ssize_t n = read(out_, line + got, sizeof line - 1 - static_cast<size_t>(got));
    if (n <= 0) break;
    got += n;
  }
  // Locks are requested without waiting, so a conflict ends the script before it prints and the
  // read finds the end of the pipe instead of "ready".
  if (got < 5 || std::strncmp(line, "ready", 5) != 0) {
    ADD_FAILURE() << "the lock holder did not take its locks";
    release();
    return false;
  }
  return true;
}

// Closing the input ends the script's read and so the process, and its locks go with it. Waiting
// afterwards ensures they are gone on return; waiting first would block forever. The members go
// back to -1, so the destructor may call this again.
void LockHolder::release() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  if (pid_ > 0) {
    int st;
    waitpid(pid_, &st, 0);
  }
  pid_ = -1;
}

std::string runPython(const std::string& script, const std::vector<std::string>& args, int* status) {
  // Script path and arguments are put in single quotes for the shell, so none may contain a single
  // quote. The status is pclose's wait status: an exit code of 1 arrives as 256.
  std::string cmd = std::string(pythonPath()) + " '" + script + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}
