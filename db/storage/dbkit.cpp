// The bridge to the keyed-file kit: named kit instances (one kit session
// each), shared among the databases of one server and user when the share
// setting asks for it; opening and closing a database's kit files; the log-on
// prompts for a server. Every kit call goes through dbKit.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/db.h"
#include "db/storage/dbup.h"
#include "supervisor/keys/key.h"
#include "widgets/editfield.h"

namespace {

constexpr int kInstanceNameMax = 31;

struct FcInstance {
  std::string name;
  void* session = nullptr;
};

std::vector<FcInstance> fcInstances;
int fcCurrent = -1;  // index of the current instance, -1 none
int fcInstanceCounter = 0;  // appended to the names of new instances

int fcFind(const char* name) {
  for (size_t i = 0; i < fcInstances.size(); ++i) {
    if (fcInstances[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// 0; 516 no instance exists; 517 not found.
int fcKitSwitch(const char* name) {
  if (fcInstances.empty()) return 516;
  int i = fcFind(name);
  if (i < 0) return 517;
  fcCurrent = i;
  return 0;
}

int fcKitRegister(const char* name) {
  if (fcFind(name) >= 0) return 518;
  fcInstances.push_back({name, nullptr});
  fcCurrent = static_cast<int>(fcInstances.size()) - 1;
  return 0;
}

void fcKitLogoff() {
  if (fcCurrent < 0) return;
  if (fcInstances[static_cast<size_t>(fcCurrent)].session) dbKit.logoff(fcInstances[static_cast<size_t>(fcCurrent)].session);
  fcInstances[static_cast<size_t>(fcCurrent)].session = nullptr;
}

int fcKitUnregister(const char* name) {
  if (fcInstances.empty()) return 516;
  int i = fcFind(name);
  if (i < 0) return 517;
  if (fcInstances[static_cast<size_t>(i)].session) dbKit.logoff(fcInstances[static_cast<size_t>(i)].session);
  fcInstances.erase(fcInstances.begin() + i);
  fcCurrent = fcInstances.empty() ? -1 : 0;
  return 0;
}

void* fcCurrentSession() { return fcCurrent < 0 ? nullptr : fcInstances[static_cast<size_t>(fcCurrent)].session; }

int fcInstanceSelect(DbFileState* fs) { return fcKitSwitch(fs->instanceName) == 0 ? 1 : 0; }

// The other open database that shares fs's instance, or one that could: the
// same place and log-on, an active instance.
DbFileState* fcSharer(DbFileState* fs, int byInstance) {
  for (DbHandle* h = dbHandleList; h; h = h->next) {
    DbFileState* o = h->fileState;
    if (!o || o == fs || o->storageKind != DB_STORE_KIT || !o->instanceActive) continue;
    if (byInstance) {
      if (std::strcmp(o->instanceName, fs->instanceName) == 0) return o;
    } else if (o->onServer == fs->onServer && std::strcmp(o->serverName, fs->serverName) == 0 &&
               std::strcmp(o->userName, fs->userName) == 0) {
      return o;
    }
  }
  return nullptr;
}

void fcInstanceRelease(DbFileState* fs) {
  if (!fcInstanceSelect(fs)) {
    fs->instanceName[0] = '\0';
    fs->instanceActive = 0;
    return;
  }
  if (fcUp.settings().share && fcSharer(fs, 1)) {
    fs->instanceActive = 0;
    return;
  }
  if (fs->instanceActive) {
    fcKitLogoff();
    fcKitUnregister(fs->instanceName);
    fs->instanceName[0] = '\0';
    fs->instanceActive = 0;
  }
}

// A prompt text with its "%s" places filled by a and b in turn.
void fcFormat(char* out, size_t size, const char* format, const char* a, const char* b) {
  size_t o = 0;
  const char* args[2] = {a, b};
  int next = 0;
  for (const char* p = format; *p && o + 1 < size; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      const char* t = next < 2 && args[next] ? args[next] : "";
      ++next;
      while (*t && o + 1 < size) out[o++] = *t++;
      ++p;
    } else {
      out[o++] = *p;
    }
  }
  out[o] = '\0';
}

// The user name and password prompts; 0 when Escape ended one. The password
// is typed hidden and kept only in the file state.
int fcLogonPrompts(DbFileState* fs) {
  char format[256], label[600];
  msgGetText(1459, format, sizeof format);
  fcFormat(label, sizeof label, format, fs->serverName, nullptr);
  if (edLineEnter(label, fs->userName, 255) == 0) return 0;  // Escape
  strCopyN(fs->userName, edSharedText, sizeof fs->userName - 1);
  msgGetText(1460, format, sizeof format);
  fcFormat(label, sizeof label, format, fs->userName, fs->serverName);
  keySetSecret(1);
  int key = edLineEnterEx(label, "", 255);
  keySetSecret(0);
  if (key == 0) {  // Escape
    std::memset(edSharedText, 0, 256);
    return 0;
  }
  strCopyN(fs->password, edSharedText, sizeof fs->password - 1);
  std::memset(edSharedText, 0, 256);
  return 1;
}

// Builds "prefix" + counter, the counter kept whole within 31 characters.
void fcInstanceName(DbFileState* fs) {
  char num[16];
  std::snprintf(num, sizeof num, "%d", fcInstanceCounter++);
  const char* prefix = fs->onServer ? fs->serverName : "LOCAL";
  size_t room = kInstanceNameMax - std::strlen(num);
  std::snprintf(fs->instanceName, sizeof fs->instanceName, "%.*s%s", static_cast<int>(room), prefix, num);
}

// Closes fs's kit files; its instance stays.
void fcFilesShut(DbFileState* fs) {
  if (fs->kitIndexFile.handle <= 0) return;
  fcSearchForget();
  if (fcInstanceSelect(fs) && fcCurrentSession()) dbKit.close(fcCurrentSession(), fs->kitDataFile.handle);
  fs->kitDataFile.handle = -1;
  fs->kitIndexFile.handle = 0;
}

}  // namespace

// ---- Instances and files

int fcFilesOpen(DbFileState* fs, int type) {
  if (!fs || fs->storageKind != DB_STORE_KIT) return 0;
  DbKitSettings set = fcUp.settings();
  if (set.serverLocal && fs->onServer) {
    // A server database taken from the local folder instead.
    fs->onServer = 0;
    char name[FILE_PATH_MAX];
    const char* slash = std::strrchr(fs->dataPath, '/');
    strCopyN(name, slash ? slash + 1 : fs->dataPath, sizeof name - 1);
    std::string path = set.localFolder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    strCopyN(fs->dataPath, path.c_str(), sizeof fs->dataPath - 1);
    strCopyN(fs->kitDataFile.path, fs->dataPath, sizeof fs->kitDataFile.path - 1);
  }
  int isNew = 0;
  if (!fs->instanceName[0]) {
    fcInstanceName(fs);
    isNew = 1;
  }
  if (!isNew && fs->kitIndexFile.handle != 0 && fs->kitIndexFile.handle != -1) {
    if (fcInstanceSelect(fs)) return 0;
  }
  // A session kept while the files were closed (fcFilesReopen) serves again.
  const int kept = !isNew && fs->instanceActive && fcInstanceSelect(fs) && fcCurrentSession();
  // The log-on is tried with the user and password held first; the prompts
  // come when the server refuses them, so an unreachable server or a missing
  // engine answers at once instead of asking for a log-on that cannot work.
  for (; !kept;) {
    DbFileState* sharer = set.share ? fcSharer(fs, 0) : nullptr;
    if (sharer) {
      strCopyN(fs->instanceName, sharer->instanceName, sizeof fs->instanceName - 1);
      break;
    }
    int r = fcKitRegister(fs->instanceName);
    if (r == 518) break;
    if (r) return r;
    int err = 0;
    const char* server = fs->onServer ? (fs->serverName[0] ? fs->serverName : set.defaultServer) : nullptr;
    void* session = dbKit.logon(server, fs->userName, fs->password, &err);
    fcInstances[static_cast<size_t>(fcCurrent)].session = session;
    if (session) break;
    fcKitLogoff();
    fcKitUnregister(fs->instanceName);
    if (err >= 450 && err <= 452 && fcLogonPrompts(fs)) continue;
    fs->instanceName[0] = '\0';
    return err ? err : DB_KIT_NO_SERVER;
  }
  fs->instanceActive = 1;
  if (!fcInstanceSelect(fs) || !fcCurrentSession()) {
    fcFilesClose(fs);
    return DB_KIT_LOGON_BAD + 2;
  }
  if (type == 0) return 0;
  int mode = type == 1 ? DB_KIT_OPEN_SHARED : type == 3 ? DB_KIT_OPEN_REBUILD : DB_KIT_OPEN_EXCLUSIVE;
  int file = 0;
  int r = dbKit.open(fcCurrentSession(), fs->dataPath, fs->kitIndexFile.path, mode, &file);
  if (r) {
    if (!kept) fcFilesClose(fs);
    return r;
  }
  fs->kitDataFile.handle = file;
  fs->kitIndexFile.handle = file + 1;
  fs->lockState = type >= 2 ? DB_LOCK_EXCLUSIVE : DB_LOCK_NONE;
  return 0;
}

int fcFilesClose(DbFileState* fs) {
  if (!fs || fs->storageKind != DB_STORE_KIT) return 0;
  fcFilesShut(fs);
  fcInstanceRelease(fs);
  return 0;
}

int fcFilesReopen(DbFileState* fs, int type) {
  if (!fs || fs->storageKind != DB_STORE_KIT) return 0;
  const int was = fs->kitIndexFile.handle;
  const int wasType = fs->lockState == DB_LOCK_EXCLUSIVE ? 2 : 1;
  fcFilesShut(fs);
  int r = fcFilesOpen(fs, type);
  // Refused (another user holds the file): open as before, so the caller
  // keeps what it had.
  if (r && was > 0 && type != 0) fcFilesOpen(fs, wasType);
  // The kit may give the files new numbers: the keys of every handle on
  // them follow, as they are numbered from the index file's number.
  const int now = fs->kitIndexFile.handle;
  if (was > 0 && now > 0 && now != was) {
    for (DbHandle* h = dbHandleList; h; h = h->next) {
      if (h->fileState != fs) continue;
      for (DbKeyDef* k = h->keyDefs; k; k = k->next)
        if (k->keyNumber > was && k->keyNumber <= was + DB_KIT_INDEXES_MAX)
          k->keyNumber = static_cast<int16_t>(k->keyNumber - was + now);
    }
  }
  return r;
}

void* fcSession(DbFileState* fs) {
  if (!fs || !fs->instanceName[0] || !fcInstanceSelect(fs)) return nullptr;
  return fcCurrentSession();
}

uint32_t fcKitLastAddress(DbFileState* fs) {
  void* s = fcSession(fs);
  return s ? dbKit.lastAddress(s) : 0;
}

uint32_t fcKitFileValue(DbFileState*) { return 0; }

double fcKitSerialValue(DbFileState* fs) {
  void* s = fcSession(fs);
  return s && fs->kitIndexFile.handle > 0 ? dbKit.serialValue(s, fs->kitDataFile.handle) : 0.0;
}

int fcKitRename(DbFileState* fs, const char* newDataPath) {
  void* s = fcSession(fs);
  if (!s || fs->kitIndexFile.handle <= 0) return DB_KIT_MISSING;
  char index[FILE_PATH_MAX];
  strCopyN(index, newDataPath, sizeof index - 5);
  char* dot = std::strrchr(index, '.');
  char* slash = std::strrchr(index, '/');
  if (dot && (!slash || dot > slash)) *dot = '\0';
  std::strcat(index, ".fky");
  int r = dbKit.rename(s, fs->kitDataFile.handle, newDataPath, index);
  fs->kitDataFile.handle = -1;
  fs->kitIndexFile.handle = 0;
  if (!r) {
    strCopyN(fs->dataPath, newDataPath, sizeof fs->dataPath - 1);
    strCopyN(fs->kitDataFile.path, newDataPath, sizeof fs->kitDataFile.path - 1);
    strCopyN(fs->kitIndexFile.path, index, sizeof fs->kitIndexFile.path - 1);
  }
  return r;
}

int fcKitBatchRead(DbFileState* fs, uint8_t* buf, int size, int mode) {
  void* s = fcSession(fs);
  if (!s || fs->kitIndexFile.handle <= 0) return DB_KIT_MISSING;
  return dbKit.batchRead(s, fs->batchFile, fs->batchCtl, buf, size, mode);
}

void fcBridgeReset() {
  for (FcInstance& i : fcInstances) {
    if (i.session) dbKit.logoff(i.session);
  }
  fcInstances.clear();
  fcCurrent = -1;
  fcInstanceCounter = 0;
}
