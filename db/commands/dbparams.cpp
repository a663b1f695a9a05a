// The database parameters. Every option is found by its key; the apply runs
// the keys in the order of the list and stops at the first failure, so the
// options after it keep their old effect. The editing sheet of the command
// comes with the navigation commands; the start reads the list only.
#include "db/commands/dbparams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/find.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "supervisor/macro.h"
#include "supervisor/msgshow.h"
#include "widgets/optlist.h"

char dbDefaultFormat[256];
int16_t dbServerPort;
int16_t dbServerSeconds;
int16_t dbServerShare;
char dbServerDefault[256];
int16_t dbServerLocal;
char dbServerFolder[256];

namespace {

// The chosen word of a choice option (1-based), copied into out.
const char* choiceWord(const OptRec* o, char* out, size_t size) {
  out[0] = '\0';
  if (!o || !o->opt_text) return out;
  const char* p = o->opt_text;
  for (int i = 1; i < o->opt_value && p; ++i) {
    p = std::strchr(p, ' ');
    if (p) ++p;
  }
  if (!p) return out;
  size_t n = std::strcspn(p, " ");
  if (n >= size) n = size - 1;
  std::memcpy(out, p, n);
  out[n] = '\0';
  return out;
}

const char* textOf(const OptRec* o) { return o && o->opt_text ? o->opt_text : ""; }

// Copies a text setting whole; a text longer than the setting is refused.
int setText(char* dest, size_t size, const char* text) {
  if (std::strlen(text) >= size) return 0;
  std::memcpy(dest, text, std::strlen(text) + 1);
  return 1;
}

int applyOne(OptRec* o, int start) {
  switch (o->opt_key) {
    case 1: {  // default display format
      const char* t = textOf(o);
      if (*t) {
        uint16_t word = 0;
        const char* rest = nullptr;
        if (fmtParseSpec(t, &word, &rest) == -1 || (rest && *rest == '\0')) {
          msgError(DBM_BAD_FORMAT);
          return 0;
        }
      }
      return setText(dbDefaultFormat, sizeof dbDefaultFormat, t);
    }
    case 2: {  // node buffers of the index
      char w[16];
      const int n = std::atoi(choiceWord(o, w, sizeof w));
      if (n >= CT_POOL_MIN && n <= CT_POOL_MAX) ctConfiguredBuffers = static_cast<int16_t>(n);
      if (ctGlobalContext && ctGlobalContext->bufferCount != ctConfiguredBuffers) ctBuffersFallback(ctGlobalContext);
      return 1;
    }
    case 3: {  // start-up command
      if (!start) return 1;
      const char* t = textOf(o);
      if (!*t) return 1;
      char line[600];
      std::snprintf(line, sizeof line, msgGetText(DBM_START_COMMAND, nullptr), t);
      char* copy = memStrDup(line);
      if (!copy) return 0;
      memFree(&dbStartCommand);
      dbStartCommand = copy;
      return 1;
    }
    case 4: {  // macro file
      if (!start) return 1;
      const char* t = textOf(o);
      while (*t == ' ') ++t;
      if (*t) macCommand(1, t);
      return 1;
    }
    case 5: {  // start-up procedure
      if (!start || !o->opt_text) return 1;
      strSqueeze(o->opt_text);
      if (!*o->opt_text) return 1;
      char* copy = memStrDup(o->opt_text);
      if (!copy) return 0;
      memFree(&dbStartProcName);
      dbStartProcName = copy;
      return 1;
    }
    case 6:  // data folder
      if (start ? fileFolderTable[0][0] != '\0' : !o->opt_changed) return 1;
      return setdpath(textOf(o));
    case 8: dbServerPort = o->opt_value; return 1;
    case 9: dbServerSeconds = o->opt_value; return 1;
    case 10: dbServerShare = o->opt_value == 1; return 1;
    case 11:
      if (*textOf(o)) return setText(dbServerDefault, sizeof dbServerDefault, textOf(o));
      return 1;
    case 12: dbServerLocal = o->opt_value; return 1;
    case 13:
      if (*textOf(o)) return setText(dbServerFolder, sizeof dbServerFolder, textOf(o));
      return 1;
    default: return 1;
  }
}

}  // namespace

int dbParamsApply(OptRec* list, int start) {
  for (OptRec* o = list; o; o = o->opt_next)
    if (o->opt_key && !applyOne(o, start)) return 0;
  return 1;
}

int dbParamsRun(int start) {
  FileRec file{};
  file.handle = -1;
  char name[FILE_PATH_MAX];
  msgGetText(DBM_PARAM_FILE, name, sizeof name);
  OptRec* list = optListLoad(name, &file, 0, start ? FM_READ_SHARED : FM_RW_READERS);
  if (!list) return start ? 0 : 1;
  dbParamsApply(list, start);
  optListFree(list, &file);
  return 1;
}
