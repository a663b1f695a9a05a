// The hand-over slots between modules and the helpers around a handed-over
// file. A handed-over file is the sender's temporary copy: the receiver's
// helper deletes it only after a good load and only inside the temporary
// folder, so a failed load never loses it and a user's own file is never
// deleted.
#include "supervisor/base/handover.h"

#include <unistd.h>

#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/sys.h"
#include "supervisor/base/state.h"

static char** superHandSlot(int slot) {
  switch (slot) {
    case HAND_FILE: return &sysInitialFile;
    case HAND_TEXT: return &sysHandText;
    case HAND_PROC: return &sysStartProcFile;
    case HAND_LINES: return &sysStartCommand;
    default: return nullptr;
  }
}

int superHandSet(int slot, const char* text) {
  char** p = superHandSlot(slot);
  if (!p) return 0;
  char* copy = nullptr;
  if (text && !(copy = memStrDup(text))) return 0;
  memFree(p);
  *p = copy;
  return 1;
}

int superHandAddLine(const char* line) {
  if (!line) return 1;
  if (!sysStartCommand) return superHandSet(HAND_LINES, line);
  size_t have = std::strlen(sysStartCommand), add = std::strlen(line);
  char* joined = static_cast<char*>(memAlloc(have + add + 2));
  if (!joined) return 0;
  std::memcpy(joined, sysStartCommand, have);
  joined[have] = ':';
  std::memcpy(joined + have + 1, line, add + 1);
  memFree(&sysStartCommand);
  sysStartCommand = joined;
  return 1;
}

char* superHandTake(int slot) {
  char** p = superHandSlot(slot);
  if (!p) return nullptr;
  char* text = *p;
  *p = nullptr;
  return text;
}

int superHandTakeSendMode() {
  int mode = sysSendMode;
  sysSendMode = 0;
  return mode;
}

void superHandClearAll() {
  for (int slot = 0; slot < HAND_SLOTS; ++slot) memFree(superHandSlot(slot));
  sysSendMode = 0;
}

int superHandFileNew(const char* ext, char* path, int size) {
  int fd = fileTempCreate("hand", ext, path, size);
  if (fd < 0) return 0;
  close(fd);
  if (!superHandSet(HAND_FILE, path)) {
    sysRemove(path);
    return 0;
  }
  return 1;
}

int superHandFileDone(const char* path, int loaded) {
  if (!loaded || !fileInTempDir(path)) return 0;
  return sysRemove(path) == 0;
}

SuperSendRequest superSendRequest;

void superSendRequestClear() {
  memFree(&superSendRequest.attachment);
  memFree(&superSendRequest.picture);
  memFree(&superSendRequest.subject);
  superSendRequest = SuperSendRequest{};
}
