// The system preferences: reads "korveprf.def", applies each option to the
// part of the program it governs, and runs the preference sheet with its
// collation-table list. Applying never fails half-way: an option whose target
// rejects it (work folder, collation table) is reported and the rest apply.
#include "widgets/syspref.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/find.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/reslib.h"
#include "core/str.h"
#include "core/sys.h"
#include "platform/scr.h"
#include "supervisor/keys/ask.h"
#include "supervisor/fti.h"
#include "supervisor/base/help.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"

namespace {
enum : int {
  KEY_F6_CODE = 320,
  KEY_LEFT_CODE = 331,
  KEY_RIGHT_CODE = 333,
  // sysPrefEdit marks the record with this number before the sheet opens, and sysPrefCollateKey
  // answers F6 only while this option is the current one.
  OPT_COLLATE = 24,
};
const char* const kPrefFile = "korveprf.def";
const char* const kDefaultCollate = "default.cct";
}  // namespace

int16_t sysPrefSheetActive;
// Set before the member is opened, so after a failed load it holds the name that was asked for.
char sysCollateName[SYSPREF_NAME_MAX + 1];
// Indexed by option number; element 0 stays unused. Options 17, 25 and 26 are recorded too when
// the list holds them, though applying them does nothing else.
int16_t sysPrefValue[SYSPREF_OPTIONS + 1];
int16_t prefDescLine;
int16_t prefClock12;
int16_t prefDateOrder;
int16_t sysPrefFolderOk;
int16_t sysPrefProcSwitch[2];
int16_t sysPrefDivZeroError;
int16_t sysPrefCloseDocs;
int16_t sysPrefEdTabExpand;
int16_t sysPrefEdTabWidth;
int16_t sysPrefEdScrollMinimal;
int16_t sysPrefPrinterValue;
int16_t sysPrefHelpNoSave;

// ---- Upcall fallbacks ----
namespace {
void spError(int number, const char* arg) {
  char text[256];
  std::snprintf(text, sizeof text, "%s", msgGetText(number, nullptr));
  msgErrorf(text, arg ? arg : "");
}
int spAsk(int number) { return askMsg(number) == 1 ? 1 : 0; }
void spNotice(int number) { msgInfoBelow(number); }
void spMenuRowClear() { scrClearRows(uiMenuRow(), uiMenuRow()); }
void spLangNothing() {}
}  // namespace

SysPrefUpcalls sysPrefUp;
void sysPrefUpcallsReset() { sysPrefUp = {spError, spAsk, spNotice, spMenuRowClear, spLangNothing}; }

// Also runs from the constructor of sysPrefInit during static initialisation, so the defaults
// stand without a call from the program.
void sysPrefReset() {
  sysPrefUpcallsReset();
  sysPrefSheetActive = 0;
  std::snprintf(sysCollateName, sizeof sysCollateName, "%s", kDefaultCollate);
  std::memset(sysPrefValue, 0, sizeof sysPrefValue);
  prefDescLine = 1;
  prefClock12 = 0;
  prefDateOrder = 2;
  sysPrefFolderOk = 1;
  sysPrefProcSwitch[0] = sysPrefProcSwitch[1] = 0;
  sysPrefDivZeroError = 0;
  sysPrefCloseDocs = 0;
  sysPrefEdTabExpand = 1;
  sysPrefEdTabWidth = 5;
  sysPrefEdScrollMinimal = 0;
  sysPrefPrinterValue = 1;
  sysPrefHelpNoSave = 1;
}

namespace {
struct SysPrefInit {
  SysPrefInit() { sysPrefReset(); }
} sysPrefInit;

// ---- Applying ----

int spYes(const OptRec* r) { return r->opt_value == 1; }
// Options answered yes or no (their byte is 1 or 0).
int spYesNo(int n) {
  // These are recorded as 1 or 0, the others as their raw value: an answer of 2 becomes 0 for
  // option 3 but stays 2 for option 7.
  static const int8_t yesNo[] = {2, 3, 4, 5, 6, 13, 21, 22, 23, 27, 29, 30};
  for (int y : yesNo)
    if (y == n) return 1;
  return 0;
}
const char* spText(const OptRec* r) { return r->opt_text ? r->opt_text : ""; }

int spBlank(const char* t) {
  for (; *t; ++t)
    if (*t != ' ' && *t != '\t') return 0;
  return 1;
}

// The old string is freed before the copy is made, so text must not point into it.
void spSetText(char** slot, const char* text) {
  memFree(slot);
  if (text) *slot = memStrDup(text);
}

// The work folder. An empty text is accepted as "no folder of its own": the
// folders it replaces become empty, as a blank option means.
void spWorkFolder(const OptRec* r, int first) {
  // At start a folder already in sysFolders[6] wins over the option; later the option counts only
  // when the user changed it. An untouched option leaves sysPrefFolderOk at the 1 that
  // sysPrefApply set.
  if (!((first && !sysFolders[6]) || r->opt_changed)) return;
  char dir[FILE_DIR_MAX + 2] = "";
  const char* text = spText(r);
  sysPrefFolderOk = static_cast<int16_t>(spBlank(text) ? 1 : pathCheckDir(text, dir));
  // Leaving before anything is freed keeps the folders in use when the new one is rejected.
  if (!sysPrefFolderOk) return;
  memFree(&sysFolders[6]);
  spSetText(&sysFolders[5], dir[0] ? dir : nullptr);
  strCopyN(fileFolderTable[5], dir, FILE_DIR_MAX - 1);
  if (first || superModule == 0) {
    spSetText(&sysFolders[0], dir[0] ? dir : nullptr);
    strCopyN(fileFolderTable[0], dir, FILE_DIR_MAX - 1);
  }
}

void spDescLine(const OptRec* r, int first) {
  int old = prefDescLine;
  // Choice 1 gives 2 - 1 = 1, so the line is shown; choice 2 gives 0 and hides it.
  prefDescLine = static_cast<int16_t>(2 - r->opt_value > 0 ? 1 : 0);
  // The screen is touched only when a line that was shown goes away, and not at start.
  if (!first && old && !prefDescLine) {
    msgDescLineClear();
    msgDescLineDraw();
  }
}

int spDescLineOn() { return prefDescLine; }
int spPreferenceByte(int n) { return n >= 1 && n <= SYSPREF_OPTIONS ? sysPrefValue[n] : 0; }
}  // namespace

int sysPrefCollateLoad(const char* text) {
  char name[SYSPREF_NAME_MAX + 1];
  std::snprintf(name, sizeof name, "%s", text ? text : "");
  strSqueeze(name);
  std::snprintf(sysCollateName, sizeof sysCollateName, "%s", name[0] ? name : kDefaultCollate);
  if (!strCollateTable) strCollateTable = static_cast<uint8_t*>(memAllocZero(COLL_SIZE));
  if (!strCollateTable) return 0;
  FileRec rec{};
  rec.handle = -1;
  std::snprintf(rec.path, sizeof rec.path, "%s", sysCollateName);
  int ok = fileOpenMember(&rec, SYSPREF_COLLATE_TYPE, 0);
  // Reaching the end of the member counts as success, so a member shorter than COLL_SIZE is
  // accepted.
  if (ok) ok = fileRead(COLL_SIZE, strCollateTable, &rec) || fileStatus == FST_END;
  if (!ok) {
    sysPrefUp.error(SYSPREF_MSG_COLLATE, sysCollateName);
    // A failed read may have overwritten part of the table, so both of its switch words are
    // cleared.
    memPutShort(strCollateTable + COLL_DICT_SWITCH, 0);
    memPutShort(strCollateTable + COLL_COLLATE_SWITCH, 0);
  }
  return ok;
}

// Options by number; 17, 25, 26 and unknown numbers are ignored.
void sysPrefApply(OptRec* list, int first) {
  if (!strCollateTable) strCollateTable = static_cast<uint8_t*>(memAllocZero(COLL_SIZE));
  // Cleared of an earlier rejection first, since option 18 may be absent or unchanged this time.
  sysPrefFolderOk = 1;
  for (OptRec* r = list; r; r = r->opt_next) {
    int n = r->opt_key;
    int kind = optKind(r->opt_type);
    // The range test also guards the index into sysPrefValue; headings carry no value to apply.
    if (n < 1 || n > SYSPREF_OPTIONS || kind == 'h' || kind == 'k') continue;
    int yes = spYes(r);
    const char* text = spText(r);
    sysPrefValue[n] = static_cast<int16_t>(spYesNo(n) ? yes : r->opt_value);
    switch (n) {
      case 1: spDescLine(r, first); break;
      case 2:
        SysSettings[SET_SOUND] = yes;
        uiUp.settingSet(UI_SET_SOUND, yes);
        break;
      case 3: case 4: case 21: case 22: {
        static const struct { int option; uint16_t bit; } bits[] = {
            {3, 0x4000}, {4, 0x8000}, {21, 0x20}, {22, 0x10}};
        // Yes sets the option's bit and no clears it; the other bits of sysPrefFlags keep their
        // state.
        for (const auto& b : bits)
          if (b.option == n) sysPrefFlags = static_cast<uint16_t>(yes ? sysPrefFlags | b.bit : sysPrefFlags & ~b.bit);
        break;
      }
      case 5: case 6: sysPrefProcSwitch[n - 5] = static_cast<int16_t>(yes); break;
      case 7: prefClock12 = static_cast<int16_t>(r->opt_value == 1); break;
      case 8: prefDateOrder = r->opt_value; break;
      case 9: case 10: case 11:
        std::snprintf(fmtPrefs.datePattern[n - 9], sizeof fmtPrefs.datePattern[0], "%s", text);
        break;
      case 12: std::snprintf(fmtPrefs.currency, sizeof fmtPrefs.currency, "%s", text); break;
      case 13: fmtPrefs.currencyAfter = static_cast<uint8_t>(yes); break;
      case 14: fmtPrefs.decimalSep = r->opt_value == 1 ? '.' : ','; break;
      case 15: fmtPrefs.thousandsSep = r->opt_value == 1 ? ',' : r->opt_value == 2 ? '.' : ' '; break;
      case 16: sysPrefDivZeroError = static_cast<int16_t>(r->opt_value == 2); break;
      case 18: spWorkFolder(r, first); break;
      case 19:
        // Taken at start only: a change made in the sheet leaves superStartProc as it is for this
        // session.
        if (first) spSetText(&superStartProc, spBlank(text) ? nullptr : text);
        break;
      case 20: spSetText(&superExitProc, spBlank(text) ? nullptr : text); break;
      case 23: sysPrefCloseDocs = static_cast<int16_t>(yes); break;
      case 24:
        if (first || r->opt_changed) sysPrefCollateLoad(text);
        break;
      case 27: sysPrefEdTabExpand = static_cast<int16_t>(yes); break;
      case 28:
        // The editor works with a width inside its range: any other value
        // leaves the width it has.
        if (r->opt_value > 0 && r->opt_value < SYSPREF_TAB_LIMIT) sysPrefEdTabWidth = r->opt_value;
        break;
      case 29: sysPrefEdScrollMinimal = static_cast<int16_t>(yes); break;
      case 30: sysPrefPrinterValue = static_cast<int16_t>(yes ? 1 : 4); break;
      case 31:
        // The option's presence is enough: both switches are cleared whatever its value.
        sysPrefHelpNoSave = 0;
        helpDisplayPref = 0;
        break;
      default: break;
    }
  }
  // Reported after the loop, so a rejected folder does not keep the later options from applying.
  if (ftiFolderQuiet && !sysPrefFolderOk) sysPrefUp.error(SYSPREF_MSG_FOLDER, nullptr);
  // Called last, when every option of the list has been applied, so the receiver sees one complete
  // set.
  sysPrefUp.langApply();
}

// ---- The collation list ----
namespace {
const char* spItemLabel;  // label of the current option (the list's title)

struct SpCollateList {
  // The pointers borrow the names inside entries, so both must be dropped together, as spListFree
  // does.
  std::vector<char*> names;  // member names (the list's)
  ResLibEntry* entries = nullptr;
};
SpCollateList spList;

void spListFree() {
  resLibFreeList(spList.entries);
  spList.entries = nullptr;
  spList.names.clear();
}

void spListBuild() {
  spListFree();
  spList.entries = resLibFind("*.cct", SYSPREF_COLLATE_TYPE, 2);
  for (ResLibEntry* e = spList.entries; e; e = e->next) spList.names.push_back(e->name);
}
}  // namespace

// Description record: 0 length of the text (16 bits), 2 language code, 5 text.
int sysPrefCollateTitle(const char* member, char* out, int cap) {
  if (cap < 1) return 0;
  // The member name goes in first, so every early way out below leaves a usable title.
  std::snprintf(out, static_cast<size_t>(cap), "%s", member);
  FileRec rec{};
  rec.handle = -1;
  std::snprintf(rec.path, sizeof rec.path, "%s", member);
  if (!fileOpenMember(&rec, SYSPREF_COLLATE_TYPE, 0) || rec.size <= COLL_SIZE) return static_cast<int>(std::strlen(out));
  char lang[8];
  std::snprintf(lang, sizeof lang, "%s", msgGetText(SYSPREF_MSG_LANGUAGE, nullptr));
  uint8_t d[SYSPREF_COLLATE_DESC];
  // An incomplete record at the end is ignored: 150 bytes after the table hold two records of 72,
  // and the last 6 bytes are not read.
  for (long at = COLL_SIZE; at + SYSPREF_COLLATE_DESC <= rec.size; at += SYSPREF_COLLATE_DESC) {
    if (!fileReadAt(at, SYSPREF_COLLATE_DESC, d, &rec)) break;
    char code[4] = {};
    std::memcpy(code, d + 2, 3);
    // A code starting with "*" fits any language. The first fitting record with a text wins, so
    // the order in the member matters.
    if (code[0] != '*' && std::strcmp(code, lang) != 0) continue;
    int len = memGetUShort(d);
    // The stored length is held to the 72 - 5 = 67 bytes the record can carry, and strnlen stops
    // earlier at a NUL.
    if (len > SYSPREF_COLLATE_DESC - 5) len = SYSPREF_COLLATE_DESC - 5;
    const char* t = reinterpret_cast<const char*>(d + 5);
    int n = static_cast<int>(strnlen(t, static_cast<size_t>(len)));
    if (n == 0) continue;
    if (n >= cap) n = cap - 1;
    std::memcpy(out, t, static_cast<size_t>(n));
    out[n] = '\0';
    break;
  }
  return static_cast<int>(std::strlen(out));
}

// Gives the list prompter other keys for the ones pressed: blank acts as Right, F10 as Enter and
// Backspace as Left.
int sysPrefListKey() {
  int k = keyGet();
  if (k == ' ') k = KEY_RIGHT_CODE;
  else if (k == KEY_F10) k = KEY_ENTER;
  else if (k == KEY_BACKSPACE) k = KEY_LEFT_CODE;
  keyCurrent = k;
  return 1;
}

int sysPrefItemHook(OptRec** current) {
  // Borrowed from the record; sysPrefEdit resets it before the list is freed.
  spItemLabel = current && *current ? (*current)->opt_label : nullptr;
  return 3;
}

// Field hook of the sheet: F6 in the field of option 24 offers the tables.
int sysPrefCollateKey(void* arg) {
  if (optCurKey != OPT_COLLATE || keyCurrent != KEY_F6_CODE || !arg) return 3;
  EdField* field = static_cast<EdField*>(arg);
  int count = static_cast<int>(spList.names.size());
  if (count == 0) return 1;
  // All title buffers are made before the loop, so the pointers collected in shown stay valid
  // while the list is open.
  std::vector<std::vector<char>> titles(static_cast<size_t>(count), std::vector<char>(SYSPREF_COLLATE_DESC));
  std::vector<char*> shown;
  int widest = 0, initial = 0;
  for (int i = 0; i < count; ++i) {
    int w = sysPrefCollateTitle(spList.names[static_cast<size_t>(i)], titles[static_cast<size_t>(i)].data(),
                                SYSPREF_COLLATE_DESC);
    if (w > widest) widest = w;
    shown.push_back(titles[static_cast<size_t>(i)].data());
    if (field->ef_buf && strCompareNoCase(field->ef_buf, spList.names[static_cast<size_t>(i)]) == 0) initial = i;
  }
  // Nine screen rows are left free: on 25 rows at most 16 tables show at once, and the top is then
  // (25 - 16 - 5) / 2 = 2.
  int rows = count < scrScreenRows - 9 ? count : scrScreenRows - 9;
  if (rows < 1) rows = 1;
  int width = widest + 5;
  int top = (scrScreenRows - rows - 5) / 2;
  int left = (scrScreenCols - width - 3) / 2 + 2;
  if (top < 1) top = 1;
  if (left < 1) left = 1;
  scrCursorPush(0);
  int pick = promptList(shown.data(), initial, uiColour(ROLE_INV_PLEASING), top, left, top + rows + 1, left + width + 2,
                        sysPrefListKey, count, spItemLabel ? spItemLabel : "", 0);
  scrCursorPop();
  optCurKey = 0;  // the sheet is drawn again around the field
  if (pick < 0 || pick >= count) {
    keyCurrent = KEY_ESCAPE;
    return 4;
  }
  if (field->ef_buf) {
    // The copy is limited by the field's own length when it has one below ED_TEXT_MAX, else by
    // ED_TEXT_MAX.
    int cap = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : static_cast<int>(ED_TEXT_MAX);
    strCopyN(field->ef_buf, spList.names[static_cast<size_t>(pick)], cap);
  }
  // A pick is handed on as F10 and a cancelled list as Escape, both with the answer 4.
  keyCurrent = KEY_F10;
  return 4;
}

// ---- The sheet ----
int sysPrefEdit(int apply) {
  int16_t rect[4] = {2, 2, static_cast<int16_t>(uiMessageRow() - 2), static_cast<int16_t>(scrScreenCols - 1)};
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoadOwn(kPrefFile, &file, 1, apply ? SYSPREF_FILE_MODE_APPLY : SYSPREF_FILE_MODE_EDIT);
  if (!list) {
    sysPrefUp.menuRowClear();
    return 0;
  }
  if (apply) {
    sysPrefApply(list, 1);
    optListFree(list, &file);
    return 1;
  }
  // The user's copy held by another session: the changes will not be kept.
  const int held = optListOwnHeld(&file, kPrefFile);
  if (held) sysPrefUp.notice(SYSPREF_MSG_NOT_KEPT);
  spListBuild();
  for (OptRec* r = list; r; r = r->opt_next)
    if (r->opt_key == OPT_COLLATE) r->opt_flags |= 1;
  superRepaint = 1;
  char hint[256];
  // optPromptText points into this local copy, so it must be reset before the function returns.
  std::snprintf(hint, sizeof hint, "%s", msgGetText(SYSPREF_MSG_HINT, nullptr));
  optPromptText = hint;
  sysPrefSheetActive = 1;
  optPrefsMode = 1;
  optListEdit(list, rect, sysPrefCollateKey, sysPrefItemHook, 0);
  sysPrefSheetActive = 0;
  optPrefsMode = 0;
  optPromptText = nullptr;
  spItemLabel = nullptr;
  // Escape drops the answers: they are neither applied nor written.
  if (keyCurrent != KEY_ESCAPE) {
    // Kept as the user's copy; the installation's file is never written.
    sysPrefApply(list, 0);
    // The options are already in force here, so a failed write costs only the saved copy, and the
    // function still answers 1.
    if (!held && !optListKeepOwn(list, &file, kPrefFile)) sysPrefUp.error(SYSPREF_MSG_NOT_SAVED, nullptr);
  }
  optListFree(list, &file);
  spListFree();
  sysPrefUp.menuRowClear();
  return 1;
}

// Until this has run, the start-up hook, the description-line switch and the file services do not
// reach the preferences.
void sysPrefInstall() {
  ftiUp.sysPrefEdit = sysPrefEdit;
  uiUp.descLineOn = spDescLineOn;
  fileUp.preference = spPreferenceByte;
}
