// The modem definition editor (command 38): the user picks or types a member
// of the modem libraries and a modem in it, edits the modem's entries in an
// option sheet (texts in their display form) and the member is stored again
// through the resource libraries' store step. The member is rewritten whole:
// the other modems it holds are kept as they were, only the edited record is
// replaced (or added at the end for a new modem).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "comm/helpers.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/str.h"
#include "platform/event.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

enum : int {
  MSG_SHEET_DEF = 1019,
  MSG_MEMBERS_TITLE = 1053,
  MSG_MEMBERS_PROMPT = 1054,
  MSG_MODEMS_PROMPT = 1055,  // with the count of modems
  MSG_CREATE_FAILED = 2082,
  MSG_BAD_TEXT = 2088,
  MSG_NO_MEMORY = 34826,
  kTypedMax = 12,            // characters of a name typed on the message row
  kShownMax = 600,           // a text's display form
  kRecordMax = 0xFFFF,       // a record's length fits four hexadecimal digits
};

// ---- Picking or typing a name ---------------------------------------------------------------

char typed[kTypedMax + 1];
int typedLen = 0;
bool typedDone = false;   // the typed field ended with a name
bool typedEscape = false;  // Esc ended the typed field
char promptText[160];

void showTyped() { msgInfof("%s %s", promptText, typed); }

// The list's key source: printable characters and Backspace go into the
// typed name; with a name typed, Esc, Enter, F10, the blank or any other key
// ends the field (and the list); with none, the list takes the key.
int typedKeys() {
  for (;;) {
    int k = keyGet();
    if (k == KEY_BACKSPACE) {
      if (typedLen > 0) typed[--typedLen] = 0;
      showTyped();
      continue;
    }
    if (k > ' ' && k < 256 && k != 127) {
      if (typedLen < kTypedMax) {
        typed[typedLen++] = static_cast<char>(k);
        typed[typedLen] = 0;
      } else {
        noiseError();
      }
      showTyped();
      continue;
    }
    if (typedLen > 0) {
      if (k == KEY_ESCAPE) typedEscape = true;
      else typedDone = true;
      return 0;
    }
    keyCurrent = k;
    return 1;
  }
}

// Offers entries (n of them) in a list over the work area titled title, the
// prompt on the message row. The typed name goes before a picked entry. 1
// with the name in out (size bytes); 0 when Esc ended it.
int pickOrType(char** entries, int n, const char* title, char* out, size_t size) {
  typed[0] = 0;
  typedLen = 0;
  typedDone = typedEscape = false;
  showTyped();
  int pick = -1;
  if (n > 0) {
    int top = static_cast<int>(ScreenLayout[LAY_FIRST_ROW]) + 1;
    int bottom = static_cast<int>(ScreenLayout[LAY_LAST_ROW]);
    pick = promptList(entries, 0, scrColorRoles[ROLE_STANDARD], top, 4, bottom, static_cast<int>(ScreenLayout[LAY_LAST_COL]) - 4,
                      typedKeys, n, title, 0);
  } else {
    // Nothing to pick from: only the typed field.
    while (!typedDone && !typedEscape) {
      if (typedKeys()) {
        if (keyCurrent == KEY_ESCAPE) typedEscape = true;
        else if (keyCurrent == KEY_ENTER || keyCurrent == KEY_F10) break;
      }
    }
  }
  msgInfof("%s", "");
  superRepaint = 1;
  if (typedEscape) return 0;
  if (typedDone) {
    strCopyBounded(out, size, typed);
    return 1;
  }
  if (n > 0 && pick >= 0 && pick < n && promptListCurrent >= 0) {
    strCopyBounded(out, size, entries[pick]);
    return 1;
  }
  return 0;
}

// ---- The record from the sheet -------------------------------------------------------------

bool isText(const OptRec* r) { return (r->opt_type == 'p' || r->opt_type == 'x') && r->opt_sub == 'c'; }
bool isNumber(const OptRec* r) { return (r->opt_type == 'p' || r->opt_type == 'x') && r->opt_sub == 'n'; }
bool isChoice(const OptRec* r) { return r->opt_type == 'm' || r->opt_type == 'M'; }

void putHex4(std::vector<uint8_t>* out, unsigned v) {
  char t[5];
  std::snprintf(t, sizeof t, "%04x", v & 0xFFFFu);
  out->insert(out->end(), t, t + 4);
}

void putEntry(std::vector<uint8_t>* out, const char* bytes, size_t n) {
  putHex4(out, static_cast<unsigned>(n));
  out->insert(out->end(), bytes, bytes + n);
}

// An entry's value as hexadecimal text; 0 when empty or not a number.
int hexValue(const char* t) {
  long v = 0;
  for (; t && *t; t++) {
    int d = *t >= '0' && *t <= '9' ? *t - '0' : *t >= 'a' && *t <= 'f' ? *t - 'a' + 10 : *t >= 'A' && *t <= 'F' ? *t - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + d;
    if (v > 0x7FFF) return 0x7FFF;
  }
  return static_cast<int>(v);
}

}  // namespace

int cmModemSheetFill(OptRec* list, const CmModemDef* def) {
  for (int k = 1; k <= CM_MODEM_ENTRIES; k++) {
    OptRec* r = optFind(list, k);
    if (!r) continue;
    const char* t = def->text[k] ? def->text[k] : "";
    if (isNumber(r)) {
      r->opt_value = static_cast<int16_t>(hexValue(t));
    } else if (isChoice(r)) {
      r->opt_value = static_cast<int16_t>(std::strncmp(t, "0001", 4) == 0 ? 1 : 2);
    } else if (isText(r)) {
      char shown[kShownMax];
      if (k == 1) strCopyBounded(shown, sizeof shown, t);
      else if (!cmModemShowText(t, def->len[k], shown, sizeof shown)) shown[0] = 0;
      memFree(&r->opt_text);
      r->opt_text = static_cast<char*>(memAlloc(std::strlen(shown) + 1));
      if (!r->opt_text) return 0;
      std::strcpy(r->opt_text, shown);
    }
  }
  return 1;
}

int cmModemSheetCheck(OptRec* list) {
  for (int k = 2; k <= CM_MODEM_ENTRIES; k++) {
    OptRec* r = optFind(list, k);
    if (!r || !isText(r)) continue;
    char bytes[kShownMax];
    size_t len = 0;
    if (!cmModemReadText(r->opt_text ? r->opt_text : "", bytes, sizeof bytes, &len)) return k;
  }
  return 0;
}

int cmModemRecordBuild(OptRec* list, const CmModemDef* old, const char* fallbackName, std::vector<uint8_t>* out) {
  out->clear();
  putHex4(out, 0);  // the record's length, set at the end
  for (int k = 1; k <= CM_MODEM_ENTRIES; k++) {
    OptRec* r = optFind(list, k);
    if (!r) {
      // An entry the sheet does not show keeps what the record held.
      const char* t = old && old->text[k] ? old->text[k] : "";
      putEntry(out, t, old && old->text[k] ? old->len[k] : 0);
    } else if (isNumber(r) || isChoice(r)) {
      putHex4(out, 4);
      putHex4(out, static_cast<unsigned>(r->opt_value));
    } else if (k == 1) {
      // A record without a name would hide the records after it.
      const char* name = r->opt_text && *r->opt_text ? r->opt_text : fallbackName;
      size_t n = std::strlen(name);
      if (n > CM_MODEM_NAME_MAX) n = CM_MODEM_NAME_MAX;
      putEntry(out, name, n);
    } else {
      char bytes[kShownMax];
      size_t len = 0;
      if (!cmModemReadText(r->opt_text ? r->opt_text : "", bytes, sizeof bytes, &len)) return -k;
      putEntry(out, bytes, len);
    }
  }
  if (out->size() > kRecordMax) return 0;
  char head[5];
  std::snprintf(head, sizeof head, "%04x", static_cast<unsigned>(out->size()));
  std::memcpy(out->data(), head, 4);
  return 1;
}

int cmModemMemberSplice(const uint8_t* data, size_t size, const char* modem, const std::vector<uint8_t>& record,
                        std::vector<uint8_t>* out) {
  out->clear();
  size_t at = size, end = size;
  if (data && size > 0 && modem && *modem) {
    int found = cmModemFind(modem, data, size, &at);
    if (found < 0) return 0;
    if (found == 1) {
      int len = cmHexNumber(data + at, size - at);
      if (len < 8 || at + static_cast<size_t>(len) > size) return 0;
      end = at + static_cast<size_t>(len);
    } else {
      at = end = size;
    }
  }
  if (data) out->insert(out->end(), data, data + at);
  out->insert(out->end(), record.begin(), record.end());
  if (data) out->insert(out->end(), data + end, data + size);
  return 1;
}

namespace {

bool editSheetCancelled = false;

// F10: the first text that cannot be read keeps the sheet open on it.
int sheetKeys(OptRec** current) {
  if (keyCurrent == KEY_ESCAPE) {
    editSheetCancelled = true;
    return 0;
  }
  if (keyCurrent != KEY_F10) return 0;
  editSheetCancelled = false;
  OptRec* list = *current;
  while (list && list->opt_prev) list = list->opt_prev;
  if (int bad = cmModemSheetCheck(list)) {
    cmError(MSG_BAD_TEXT);
    optCurKey = static_cast<uint16_t>(bad);
    return 2;
  }
  return 0;
}

// The member's bytes, empty when it does not open (a new member); 0 when it
// opens and cannot be read.
int memberBytes(const char* member, uint8_t** data, size_t* size) {
  *data = nullptr;
  *size = 0;
  FileRec f{};
  if (!cmModemOpen(member, &f, 0)) return 1;
  int ok = cmModemReadMember(&f, data, size);
  fileClose(&f);
  return ok;
}

// Writes bytes into a new temporary file beside where the member's own file
// would be and hands it to the store step; 0 after a failure (shown).
int storeMember(const char* member, const std::vector<uint8_t>& bytes) {
  FileRec target{};
  target.handle = -1;
  FileRec work{};
  work.handle = -1;
  if (!fileBuildName(member, 0, "=mdv", &target) || !updWorkPath(target.path, work.path) || !fileCreateTemp(&work)) {
    cmError(MSG_CREATE_FAILED);
    return 0;
  }
  bool ok = fileWrite(static_cast<long>(bytes.size()), bytes.data(), &work) && fileCount == static_cast<long>(bytes.size());
  if (!fileClose(&work)) ok = false;
  if (!ok) {
    cmError(MSG_CREATE_FAILED);
    fileDelete(&work);
    return 0;
  }
  resLibStoreCompiled(work.path, target.path, CM_MODEM_MEMBER_TYPE);
  return 1;
}

}  // namespace

int cmModemEditOne(const char* name) {
  FileRec def{};
  def.handle = -1;
  OptRec* list = optListLoad(textOf(MSG_SHEET_DEF), &def, 1, FM_READ_SHARED);
  if (def.flags & FILE_OPEN) fileClose(&def);
  if (!list) return 0;
  char member[FILE_PATH_MAX];
  strCopyBounded(member, sizeof member, name);
  if (char* b = std::strchr(member, ' ')) *b = 0;
  const char* modem = std::strchr(name, ' ');
  while (modem && *modem == ' ') modem++;
  if (!modem) modem = "";

  CmModemDef old{};
  cmModemLoad(&old, name, 0);
  if (!old.text[1] && *modem) {
    // A new modem: the sheet starts with the name it was given.
    size_t n = std::strlen(modem);
    old.text[1] = static_cast<char*>(memAlloc(n + 1));
    if (old.text[1]) {
      std::memcpy(old.text[1], modem, n + 1);
      old.len[1] = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
    }
  }
  int result = 0;
  if (!cmModemSheetFill(list, &old)) {
    cmError(MSG_NO_MEMORY);
  } else {
    int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                       static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
    editSheetCancelled = false;
    optListEdit(list, rect, nullptr, sheetKeys, 0);
    if (!editSheetCancelled && keyCurrent != KEY_ESCAPE) {
      std::vector<uint8_t> record, whole;
      uint8_t* data = nullptr;
      size_t size = 0;
      const char* stem = fileBaseName(member);
      int built = cmModemRecordBuild(list, &old, *modem ? modem : stem, &record);
      if (built <= 0) {
        cmError(built < 0 ? MSG_BAD_TEXT : MSG_CREATE_FAILED);
      } else if (!memberBytes(member, &data, &size)) {
        cmError(MSG_NO_MEMORY);
      } else if (!cmModemMemberSplice(data, size, modem, record, &whole)) {
        cmErrorf("%s%s", textOf(CM_MSG_DAMAGED_MEMBER), member);
      } else {
        result = storeMember(member, whole);
      }
      std::free(data);
    }
  }
  cmModemFree(&old);
  optListFree(list, nullptr);
  superRepaint = 1;
  return result;
}

int cmModemEdit() {
  // The members of both libraries.
  ResLibEntry* members = resLibFind("*", CM_MODEM_MEMBER_TYPE, 2);
  std::vector<char*> names;
  for (ResLibEntry* e = members; e; e = e->next) names.push_back(e->name);
  std::strncpy(promptText, textOf(MSG_MEMBERS_PROMPT), sizeof promptText - 1);
  char member[FILE_PATH_MAX] = {};
  int picked = pickOrType(names.data(), static_cast<int>(names.size()), textOf(MSG_MEMBERS_TITLE), member, sizeof member);
  resLibFreeList(members);
  if (!picked || !member[0]) return 0;

  char modem[CM_MODEM_NAME_MAX + 1] = {};
  uint8_t* data = nullptr;
  size_t size = 0;
  FileRec f{};
  if (cmModemOpen(member, &f, 0)) {
    int read = cmModemReadMember(&f, &data, &size);
    fileClose(&f);
    if (!read) {
      cmError(MSG_NO_MEMORY);
      return 0;
    }
    char* table[CM_MODEM_SLOTS] = {};
    int count = 0;
    cmModemList(member, data, size, 0, table, &count, 1);
    std::free(data);
    std::snprintf(promptText, sizeof promptText, textOf(MSG_MODEMS_PROMPT), count);
    int ok = pickOrType(table, count, textOf(CM_MSG_MODEM_TITLE), modem, sizeof modem);
    cmModemFreeList(table, CM_MODEM_SLOTS);
    if (!ok) return 0;
  }
  char name[static_cast<int>(FILE_PATH_MAX) + static_cast<int>(CM_MODEM_NAME_MAX) + 2];
  std::snprintf(name, sizeof name, "%s %s", member, modem);
  return cmModemEditOne(name);
}
