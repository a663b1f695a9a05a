// The database parameters. Every option is found by its key; the apply runs
// the keys in the order of the list and stops at the first failure, so the
// options after it keep their old effect. The start reads the list only; the
// command shows it as a sheet, applies what was kept and writes it back.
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
#include "db/commands/dbsrvpick.h"
#include "db/services/dbstate.h"
#include "db/storage/ctindex.h"
#include "db/storage/dbhelp.h"
#include "platform/scr.h"
#include "supervisor/base/state.h"
#include "supervisor/files/fileprompt.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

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
      // A pool that cannot take the new count stays as it is and the apply
      // fails with the report; the program goes on.
      if (ctGlobalContext && ctGlobalContext->bufferCount != ctConfiguredBuffers &&
          ctBuffersAlloc(ctGlobalContext, ctConfiguredBuffers) != 0) {
        ctConfiguredBuffers = static_cast<int16_t>(ctGlobalContext->bufferCount);
        msgError(DBM_POOL_UNCHANGED);
        return 0;
      }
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

// ---- The sheet of the command ---------------------------------------------------

namespace {

enum : int {
  PRM_F6 = 320, PRM_F10 = 324, PRM_ENTER = 749, PRM_ESC = 763, PRM_UP = 328, PRM_DOWN = 336, PRM_RIGHT = 333,
  PRM_LEFT = 331, PRM_BKSP = 744, DBM_FORMAT_HELP_TITLE = 1215, DBM_FORMAT_HELP_FIRST = 1218,
  DBM_FORMAT_HELP_LINES = 8, DBM_PARAM_PROMPT = 1299,
};

OptRec* prmList;
void* prmHelpSave;  // the screen under the format help box while it shows
int prmHelpTop, prmHelpBottom, prmHelpLeft, prmHelpRight;

void prmHelpShow() {
  if (prmHelpSave) return;
  prmHelpBottom = ScreenLayout[LAY_LAST_ROW];
  prmHelpTop = prmHelpBottom - 10;
  prmHelpLeft = ScreenLayout[LAY_FIRST_COL];
  prmHelpRight = ScreenLayout[LAY_LAST_COL];
  prmHelpSave = dbScreenSave(prmHelpTop, prmHelpLeft, prmHelpBottom, prmHelpRight);
  if (!prmHelpSave) {
    msgError(DBM_NO_MEMORY);
    return;
  }
  const int attr = scrColorRoles[ROLE_PLEASING];
  CellRect r{static_cast<int16_t>(prmHelpTop), static_cast<int16_t>(prmHelpLeft), static_cast<int16_t>(prmHelpBottom),
             static_cast<int16_t>(prmHelpRight)};
  scrScrollUp(0, &r, attr);
  popupUp.boxDraw(prmHelpTop, prmHelpLeft, prmHelpBottom, prmHelpRight, attr, 0, 0);
  scrPutString(msgGetText(DBM_FORMAT_HELP_TITLE, nullptr), attr, prmHelpTop + 1, prmHelpLeft + 2);
  for (int i = 0; i < DBM_FORMAT_HELP_LINES; ++i)
    scrPutString(msgGetText(DBM_FORMAT_HELP_FIRST + i, nullptr), attr, prmHelpTop + 2 + i, prmHelpLeft + 3);
}

void prmHelpRemove() {
  if (!prmHelpSave) return;
  CellRect r{static_cast<int16_t>(prmHelpTop), static_cast<int16_t>(prmHelpLeft), static_cast<int16_t>(prmHelpBottom),
             static_cast<int16_t>(prmHelpRight)};
  scrRestore(prmHelpSave, &r);
  memFree(&prmHelpSave);
}

void prmFolderKind(int value) {
  if (OptRec* f = optFind(prmList, 13)) f->opt_type = value == 2 ? 'p' : 'u';
}

// The sheet's key hook: F6 on option 1 shows the format help, on option 13
// picks a folder; option 12's choice keys make option 13 editable or not.
int prmKeyHook(OptRec** current) {
  OptRec* r = current ? *current : nullptr;
  const int key = static_cast<int>(keyCurrent);
  const int opt = r ? r->opt_key : 0;
  int result = 0;
  if (key == PRM_F6) {
    result = 1;
    if (opt == 1) {
      prmHelpShow();
    } else if (opt == 11) {
      dbServerPick();
      if (keyCurrent != PRM_ESC) {
        optSetLabel(&r->opt_text, dbServerChoice);
        r->opt_changed = 1;
      }
    } else if (opt == 13) {
      if (filePrompt("<*:", 255)) {
        optSetLabel(&r->opt_text, filePromptUp.sharedText);
        r->opt_changed = 1;
      }
    }
  } else if (opt == 12 && r->opt_type == 'm' &&
             (key == ' ' || key == '+' || key == '-' || key == PRM_RIGHT || key == PRM_LEFT || key == PRM_BKSP)) {
    const int count = r->opt_min > 0 ? r->opt_min : optWordCount(r);
    int v = r->opt_value;
    v = key == '-' || key == PRM_LEFT || key == PRM_BKSP ? (v - 1 < 1 ? count : v - 1) : v % count + 1;
    prmFolderKind(v);
  }
  if (opt == 1 && prmHelpSave &&
      (key == PRM_F10 || key == PRM_ENTER || key == PRM_ESC || key == PRM_UP || key == PRM_DOWN))
    prmHelpRemove();
  return result;
}

}  // namespace

int dbParamsRun(int start) {
  FileRec file{};
  file.handle = -1;
  char name[FILE_PATH_MAX];
  msgGetText(DBM_PARAM_FILE, name, sizeof name);
  // The user's copy when there is one, else the installation's (only read);
  // the sheet is kept as the user's copy.
  OptRec* list = optListLoadOwn(name, &file, 0, start ? FM_READ_SHARED : FM_RW_READERS);
  if (!list) return start ? 0 : 1;
  if (start) {
    dbParamsApply(list, start);
    optListFree(list, &file);
    return 1;
  }
  const int writable = !optListOwnHeld(&file, name);
  if (!writable) msgError(DBM_PARAM_READ_ONLY);
  const char* savedPrompt = optPromptText;
  optPromptText = msgGetText(DBM_PARAM_PROMPT, nullptr);
  OptRec* savedList = prmList;
  prmList = list;
  const int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  for (;;) {
    superRepaint = 1;
    if (list->opt_next) list->opt_next->opt_flags |= 1;
    static const int marked[] = {11, 13};
    for (int k : marked)
      if (OptRec* o = optFind(list, k)) o->opt_flags |= 1;
    const OptRec* local = optFind(list, 12);
    prmFolderKind(local ? local->opt_value : 2);
    void* under = dbScreenSave(rect[0], rect[1], rect[2], rect[3]);
    optListEdit(list, rect, nullptr, prmKeyHook, 0);
    prmHelpRemove();
    if (under) {
      CellRect r{rect[0], rect[1], rect[2], rect[3]};
      scrRestore(under, &r);
      memFree(&under);
    }
    if (keyCurrent == PRM_ESC) break;
    if (!dbParamsApply(list, 0)) continue;
    if (writable) {
      // The file keeps option 13 editable whatever option 12 says.
      if (OptRec* f = optFind(list, 13)) f->opt_type = 'p';
      optListKeepOwn(list, &file, name);
    }
    break;
  }
  prmList = savedList;
  optPromptText = savedPrompt;
  optListFree(list, &file);
  return 1;
}
