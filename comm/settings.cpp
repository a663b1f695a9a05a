// The session settings: the settings sheet's options into the work record,
// loading a settings file (at start the sheet's own definition gives the
// defaults), applying the record to the running session, the emulation it
// names, and the module's preferences.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/ansi.h"
#include "comm/helpers.h"
#include "comm/keys.h"
#include "comm/modem.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "comm/vt.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/pwkey.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

CmSettingsRec* cmSetRec = nullptr;
int16_t cmReloadEmulation = 0, cmReloadKeys = 0;
char cmColoursInForce[40];
char cmSettingsPath[521];
char cmDefaultSettings[521];
char cmKeyFileName[524];
char* cmModemName = nullptr;
char* cmStartProc = nullptr;
int16_t cmMode = 0;
int16_t cmEcho = 0;
int16_t cmCapFilterOn = 0;
char cmPhone[41];
char cmTitle[42];
int16_t cmModemDebug = 0;
int16_t cmDiagLevel = 0;
int16_t cmDebugDisplay = 0;
uint16_t cmCapFilter[16];
int16_t cmTextFlags = 0, cmLineWait = 0, cmCharWait = 0, cmRxTimeout = 360;
char cmTextPrompt[82];

namespace {

enum : unsigned { MODE_READ = FM_READ_SHARED, MODE_UPDATE = FM_RW_READERS };

// Values in force that a later apply compares against.
int16_t tabWidthInForce = -1;
int16_t carrierWaitInForce = 45;
int16_t breakInForce = 0;
char prefixInForce[16] = "AT DT";
char emuKeyFile[5][524];      // preference keys 21..24 by emulation 1..4 (index 0 unused)
int16_t xmRetry, rings, maxDial;
char passwords[4][CM_PASS_SIZE];

void copyText(char* to, size_t size, const char* from) { strCopyBounded(to, size, from ? from : ""); }

const char* optTextOf(const OptRec* r) { return r && r->opt_text ? r->opt_text : ""; }

// The first up to 32 numbers of a text: 16 into a, the next 16 into b.
void scanFilters(const char* text, uint16_t* a, uint16_t* b) {
  const char* p = text ? text : "";
  for (int i = 0; i < 32; i++) {
    while (*p && !isdigit(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    unsigned long v = strtoul(p, const_cast<char**>(&p), 10);
    (i < 16 ? a[i] : b[i - 16]) = static_cast<uint16_t>(v);
  }
}

void defaultColours() {
  CmScreen.termColour = CmScreen.textColour = 15;
  CmScreen.panelColour = CmScreen.valueColour = scrColorRoles[ROLE_PLEASING];
  CmScreen.frameColour = static_cast<uint16_t>((CmScreen.panelColour & 0xF0) | 15);
}

// A log-in password is kept as a check value, never in the clear: the mark
// followed by the check field in hexadecimal.
constexpr char kPassMark[] = "#chk:";
constexpr size_t kPassMarkLen = sizeof kPassMark - 1;
constexpr int kPassField = PW_FIELD_MAX;
static_assert(kPassMarkLen + 2 * kPassField < CM_PASS_SIZE, "a check text fits the password field");

// The stored check texts of the sheet being edited, by option 27 to 30.
char sheetPass[4][CM_PASS_SIZE];
constexpr char kPassShown[] = "********";

// A password text is a check text only in its full form.
bool passIsCheck(const char* t) {
  if (strncmp(t, kPassMark, kPassMarkLen) != 0 || strlen(t) != kPassMarkLen + 2 * kPassField) return false;
  for (const char* p = t + kPassMarkLen; *p; p++)
    if (!isxdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// The check text of a typed password into out; 0 when none could be made.
int passToCheck(const char* clear, char* out, size_t size) {
  uint8_t field[kPassField];
  if (!pwCheckMake(clear, field, kPassField, nullptr)) return 0;
  strCopyBounded(out, size, kPassMark);
  size_t n = kPassMarkLen;
  for (uint8_t b : field) n += static_cast<size_t>(snprintf(out + n, size - n, "%02x", b));
  pwWipe(field, sizeof field);
  return 1;
}

}  // namespace

char* cmPassInForce(int i) { return i >= 0 && i < 4 ? passwords[i] : nullptr; }

int cmPassAny() {
  for (const auto& p : passwords)
    if (p[0]) return 1;
  return 0;
}

int cmPassMatch(const char* typed) {
  for (int i = 0; i < 4; i++) {
    const char* p = passwords[i];
    if (!p[0]) continue;
    if (passIsCheck(p)) {
      uint8_t field[kPassField];
      for (int k = 0; k < kPassField; k++) {
        unsigned v = 0;
        sscanf(p + kPassMarkLen + 2 * k, "%2x", &v);
        field[k] = static_cast<uint8_t>(v);
      }
      if (pwCheckVerify(typed, field, kPassField, nullptr)) return i;
    } else if (strcmp(p, typed) == 0) {
      return i;
    }
  }
  return -1;
}

// ---- The sheet into the record --------------------------------------------------

int cmSettingsFromSheet(OptRec* list, CmSettingsRec* rec) {
  int result = 0;
  int16_t oldEmul = rec->cs_emul;
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next) {
    int c = r->opt_value;
    const char* text = optTextOf(r);
    switch (r->opt_key) {
      case 1:
      case 2: {
        char* to = r->opt_key == 1 ? rec->cs_title : rec->cs_phone;
        size_t size = r->opt_key == 1 ? sizeof rec->cs_title : sizeof rec->cs_phone;
        // A telephone number is checked as a dial would check it.
        if (r->opt_key == 2 && *text && !cmCheckNumber(text)) {
          if (!result) result = 2;
          break;
        }
        copyText(to, size, *text ? text : textOf(CM_MSG_EMPTY_TEXT));
        break;
      }
      case 3: rec->cs_mode = s16(c - 1); break;
      case 5: rec->cs_port = s16(c - 1); break;
      case 6: rec->cs_speed = s16(c - 1); break;
      case 9: rec->cs_stopbits = s16(c - 1); break;
      case 10: rec->cs_echo = s16(c - 1); break;
      case 38: rec->cs_debug = s16(c - 1); break;
      case 42: rec->cs_localecho = s16(c - 1); break;
      case 7: rec->cs_databits = s16(c + 4); break;
      case 8: {
        static const int16_t parity[] = {1, 3, 0, 7, 5};
        rec->cs_parity = c >= 1 && c <= 5 ? parity[c - 1] : 0;
        break;
      }
      case 4: copyText(rec->cs_modem, sizeof rec->cs_modem, text); break;
      case 16: copyText(rec->cs_answerback, sizeof rec->cs_answerback, text); break;
      case 25: copyText(rec->cs_prefix, sizeof rec->cs_prefix, text); break;
      case 26: copyText(rec->cs_suffix, sizeof rec->cs_suffix, text); break;
      case 27: case 28: case 29: case 30: {
        // A masked option the user left alone keeps its stored check.
        int i = r->opt_key - 27;
        if (r->opt_type == 'x' && !r->opt_changed) text = sheetPass[i];
        if (!*text || passIsCheck(text)) {
          copyText(rec->cs_pass[i], sizeof rec->cs_pass[0], text);
        } else if (!passToCheck(text, rec->cs_pass[i], sizeof rec->cs_pass[0])) {
          rec->cs_pass[i][0] = 0;
          cmError(CM_MSG_MEMORY);
          if (!result) result = 2;
        }
        break;
      }
      case 41: copyText(rec->cs_prompt, sizeof rec->cs_prompt, text); break;
      case 11: rec->cs_crnl = c == 1 ? 1 : 0; break;
      case 18: rec->cs_sevenbit = c == 1 ? 1 : 0; break;
      case 31: rec->cs_rxfilteron = c == 1 ? 1 : 0; break;
      case 32: rec->cs_capfilteron = c == 1 ? 1 : 0; break;
      case 40: rec->cs_flow = c != 1 ? 1 : 0; break;
      case 12: rec->cs_emul = s16(c); break;
      case 14: rec->cs_rings = s16(c); break;
      case 19: rec->cs_redialpause = s16(c); break;
      case 20: rec->cs_maxdial = s16(c); break;
      case 21: rec->cs_idle = s16(c); break;
      case 22: rec->cs_host = s16(c); break;
      case 23: rec->cs_carrierwait = s16(c); break;
      case 24: rec->cs_tabwidth = s16(c); break;
      // The waits are a choice in the sheet (none, echo, key, prompt, then
      // pauses in tenths), a plain number in files of the older form.
      case 36: rec->cs_linewait = s16(r->opt_type == 'm' ? c - 1 : c); break;
      case 37: rec->cs_charwait = s16(r->opt_type == 'm' ? c - 1 : c); break;
      case 39: rec->cs_rxtimeout = s16(c); break;
      case 43: rec->cs_xmretry = s16(c); break;
      case 44: rec->cs_break = s16(c); break;
      case 45: rec->cs_newline = s16(c); break;
      case 46: rec->cs_autowrap = s16(c); break;
      case 13: {
        if (*text) {
          FileRec f{};
          f.handle = -1;
          if (!fileBuildName(text, 0, "key", &f)) {
            if (!result) result = 13;
            break;
          }
        }
        if (cmKeysWork) {
          if (strcasecmp(cmKeysWork->kd_file, text) != 0) cmReloadKeys = 1;
          copyText(cmKeysWork->kd_file, sizeof cmKeysWork->kd_file, text);
        }
        break;
      }
      case 15: copyText(rec->cs_colours, sizeof rec->cs_colours, r->opt_label); break;
      case 17: scanFilters(r->opt_label, rec->cs_rxfilter, rec->cs_capfilter); break;
      case 33: case 34: case 35: {
        int bit = 1 << (r->opt_key - 33);
        if (c == 1) rec->cs_textflags = s16(rec->cs_textflags | bit);
        else rec->cs_textflags = s16(rec->cs_textflags & ~bit);
        break;
      }
      default: break;
    }
    if (r->opt_key == 9 && !result) {
      bool five = rec->cs_databits == 5;
      if ((rec->cs_stopbits == 0 && !five) || (rec->cs_stopbits == 2 && five)) result = 7;
      else if (rec->cs_databits == 8 && rec->cs_parity != 0) result = 8;
    }
  }
  if (rec->cs_emul != oldEmul) cmReloadEmulation = cmReloadKeys = 1;
  return result;
}

// ---- The record into the sheet -------------------------------------------------------

namespace {

// A wait as the sheet's option holds it: a choice counts from 1, and a value
// past the choices offered (a longer pause from a file of the older form)
// shows as the longest one.
int16_t waitToSheet(OptRec* r, int16_t v) {
  if (r->opt_type != 'm') return v;
  int words = optWordCount(r);
  int c = v < 0 ? 1 : v + 1;
  return s16(words > 0 && c > words ? words : c);
}

// A copy of text as an option's owned text; 0 when there is no memory.
int setText(char** slot, const char* text) {
  char* t = memStrDup(text ? text : "");
  if (!t) return 0;
  memFree(slot);
  *slot = t;
  return 1;
}

}  // namespace

int cmSettingsToSheet(OptRec* list, const CmSettingsRec* rec) {
  int ok = 1;
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next) {
    auto yes = [](int v) { return s16(v ? 1 : 2); };
    switch (r->opt_key) {
      case 1: ok &= setText(&r->opt_text, rec->cs_title); break;
      case 2: ok &= setText(&r->opt_text, rec->cs_phone); break;
      case 3: r->opt_value = s16(rec->cs_mode + 1); break;
      case 5: r->opt_value = s16(rec->cs_port + 1); break;
      case 6: r->opt_value = s16(rec->cs_speed + 1); break;
      case 9: r->opt_value = s16(rec->cs_stopbits + 1); break;
      case 10: r->opt_value = s16(rec->cs_echo + 1); break;
      case 38: r->opt_value = s16(rec->cs_debug + 1); break;
      case 42: r->opt_value = s16(rec->cs_localecho + 1); break;
      case 7: r->opt_value = s16(rec->cs_databits - 4); break;
      case 8: {
        int p = rec->cs_parity;
        r->opt_value = s16(p == 1 ? 1 : p == 3 ? 2 : p == 7 ? 4 : p == 5 ? 5 : 3);
        break;
      }
      case 4: ok &= setText(&r->opt_text, rec->cs_modem); break;
      case 16: ok &= setText(&r->opt_text, rec->cs_answerback); break;
      case 25: ok &= setText(&r->opt_text, rec->cs_prefix); break;
      case 26: ok &= setText(&r->opt_text, rec->cs_suffix); break;
      case 27: case 28: case 29: case 30: ok &= setText(&r->opt_text, rec->cs_pass[r->opt_key - 27]); break;
      case 41: ok &= setText(&r->opt_text, rec->cs_prompt); break;
      case 11: r->opt_value = yes(rec->cs_crnl); break;
      case 18: r->opt_value = yes(rec->cs_sevenbit); break;
      case 31: r->opt_value = yes(rec->cs_rxfilteron); break;
      case 32: r->opt_value = yes(rec->cs_capfilteron); break;
      case 40: r->opt_value = yes(!rec->cs_flow); break;
      case 33: case 34: case 35: r->opt_value = yes(rec->cs_textflags & (1 << (r->opt_key - 33))); break;
      case 12: r->opt_value = rec->cs_emul; break;
      case 14: r->opt_value = rec->cs_rings; break;
      case 19: r->opt_value = rec->cs_redialpause; break;
      case 20: r->opt_value = rec->cs_maxdial; break;
      case 21: r->opt_value = rec->cs_idle; break;
      case 22: r->opt_value = rec->cs_host; break;
      case 23: r->opt_value = rec->cs_carrierwait; break;
      case 24: r->opt_value = rec->cs_tabwidth; break;
      case 36: r->opt_value = waitToSheet(r, rec->cs_linewait); break;
      case 37: r->opt_value = waitToSheet(r, rec->cs_charwait); break;
      case 39: r->opt_value = rec->cs_rxtimeout; break;
      case 43: r->opt_value = rec->cs_xmretry; break;
      case 44: r->opt_value = rec->cs_break; break;
      case 45: r->opt_value = rec->cs_newline; break;
      case 46: r->opt_value = rec->cs_autowrap; break;
      case 13: ok &= setText(&r->opt_text, cmKeysWork ? cmKeysWork->kd_file : ""); break;
      case 15: ok &= setText(&r->opt_label, rec->cs_colours); break;
      case 17: {
        char text[32 * 8 + 1];  // one line: a label holds no line end
        size_t n = 0;
        for (int i = 0; i < 32; i++) {
          unsigned v = i < 16 ? rec->cs_rxfilter[i] : rec->cs_capfilter[i - 16];
          n += static_cast<size_t>(snprintf(text + n, sizeof text - n, " %u ", v));
        }
        ok &= setText(&r->opt_label, text);
        break;
      }
      default: break;
    }
  }
  return ok;
}

void cmPassMask(OptRec* list) {
  for (int i = 0; i < 4; i++) {
    OptRec* r = optFind(list, 27 + i);
    sheetPass[i][0] = 0;
    if (!r) continue;
    copyText(sheetPass[i], sizeof sheetPass[i], r->opt_text);
    r->opt_type = 'x';
    setText(&r->opt_text, sheetPass[i][0] ? kPassShown : "");
  }
}

void cmPassUnmask(OptRec* list, const CmSettingsRec* rec) {
  for (int i = 0; i < 4; i++) {
    OptRec* r = optFind(list, 27 + i);
    if (!r) continue;
    r->opt_type = 'p';
    if (r->opt_text) pwWipe(r->opt_text, strlen(r->opt_text));
    setText(&r->opt_text, rec ? rec->cs_pass[i] : sheetPass[i]);
  }
  pwWipe(sheetPass, sizeof sheetPass);
}

// ---- Loading ------------------------------------------------------------------------

namespace {

// Loads and converts one list; 1 when it was read.
int loadFrom(FileRec* file, const char* name, unsigned mode) {
  OptRec* list = optListLoad(name, file, 1, mode);
  if (!list) {
    cmError(CM_MSG_SETTINGS_UNREADABLE);
    return 0;
  }
  int r = cmSettingsFromSheet(list, cmSetRec);
  optListFree(list, nullptr);
  return r == 0 || r == 2 ? 1 : (cmError(CM_MSG_SETTINGS_UNREADABLE), 0);
}

int loadSettings(bool useDefaultFile, int* triedDefault) {
  *triedDefault = 0;
  memset(cmSetRec, 0, sizeof *cmSetRec);
  cmSetRec->cs_newline = cmTerm.newLineMode ? 1 : 2;
  cmSetRec->cs_autowrap = CmSettings.autoWrap ? 1 : 2;
  cmReloadEmulation = cmReloadKeys = 1;
  FileRec file{};
  file.handle = -1;
  char name[521];
  bool current = false;
  if (cmStarting) {
    copyText(name, sizeof name, textOf(CM_MSG_SETTINGS_DEF));
    if (useDefaultFile && cmDefaultSettings[0]) {
      FileRec probe{};
      probe.handle = -1;
      if (fileOpenSearch(cmDefaultSettings, "ucp", &probe)) {
        copyText(name, sizeof name, probe.path);
        current = true;
        *triedDefault = 1;
      } else {
        cmReport(CM_MSG_NO_DEFAULT_SETTINGS);
      }
    }
    if (!current) {
      FileRec probe{};
      probe.handle = -1;
      if (!fileOpenSearch(name, "def", &probe)) {
        cmError(CM_MSG_NO_SETTINGS_DEF);
        return 0;
      }
      copyText(name, sizeof name, probe.path);
    }
  } else {
    if (!prmFileName("ucp", &file) || !fileExistsPlain(&file)) {
      cmError(CM_MSG_NO_SETTINGS_FILE);
      return 0;
    }
    copyText(name, sizeof name, file.path);
    current = true;
  }
  // A settings file is opened for writing when it can be, so that it can
  // become the current one; the definition itself is only read.
  if (!loadFrom(&file, name, current ? MODE_UPDATE : MODE_READ)) {
    if (file.flags & FILE_OPEN) fileClose(&file);
    return 0;
  }
  if (current) {
    if ((file.flags & FILE_OPEN) && file.mode == MODE_UPDATE) {
      copyText(cmSettingsPath, sizeof cmSettingsPath, file.path);
    } else {
      cmError(CM_MSG_NOT_WRITABLE);
      cmSettingsPath[0] = 0;
    }
  }
  if (file.flags & FILE_OPEN) fileClose(&file);
  superRepaint = 1;
  return cmApplySettings();
}

}  // namespace

int cmSettingsLoad() {
  if (!cmSetRec) return 0;
  int triedDefault = 0;
  int r = loadSettings(true, &triedDefault);
  // A default settings file that fails at start is left aside once.
  if (!r && cmStarting && triedDefault) r = loadSettings(false, &triedDefault);
  return r;
}

namespace {

enum : int {
  MSG_WRITE_FAILED = 2042,
  MSG_CANNOT_CREATE = 2082,
  MSG_CANNOT_OPEN = 2084,
  MSG_NO_CURRENT = 2092,
  MSG_STOP_BITS = 2007,
  MSG_PARITY = 2041,
  MSG_BAD_KEY_FILE = 2081,
  MSG_READ_ONLY = 2091,
  MSG_NEW_NAME = 1,
};

// The settings sheet's definition loaded read-only, filled from the values in
// force; null after its message.
OptRec* sheetInForce(FileRec* def) {
  def->handle = -1;
  OptRec* list = optListLoad(textOf(CM_MSG_SETTINGS_DEF), def, 1, MODE_READ);
  if (!list) {
    cmError(CM_MSG_SETTINGS_UNREADABLE);
    return nullptr;
  }
  if (def->flags & FILE_OPEN) fileClose(def);
  memset(cmSetRec, 0, sizeof *cmSetRec);
  if (cmKeysWork) cmKeysWork->kd_file[0] = 0;
  cmSettingsSnapshot();
  if (!cmSettingsToSheet(list, cmSetRec)) {
    optListFree(list, nullptr);
    cmError(CM_MSG_MEMORY);
    return nullptr;
  }
  return list;
}

// Sub-command 55: the settings in force into the named file, or into the
// current settings file when no name is given.
int saveSettings() {
  FileRec file{};
  file.handle = -1;
  const char* named = prmFileName("ucp", &file) && file.path[0] ? file.path : nullptr;
  if (!named) {
    if (!cmSettingsPath[0] || !fileBuildName(cmSettingsPath, 0, nullptr, &file)) {
      cmError(MSG_NO_CURRENT);
      return 0;
    }
  }
  bool created = false;
  if (fileExistsPlain(&file)) {
    if (!fileOpen(&file, MODE_UPDATE)) {
      cmError(named ? MSG_CANNOT_OPEN : MSG_NO_CURRENT);
      return 0;
    }
  } else if (fileCreate(&file)) {
    created = true;
  } else {
    cmError(MSG_CANNOT_CREATE);
    return 0;
  }
  FileRec def{};
  OptRec* list = sheetInForce(&def);
  int ok = list && optListWrite(list, &file);
  if (list && !ok) cmError(MSG_WRITE_FAILED);
  optListFree(list, nullptr);
  if (file.flags & FILE_OPEN) fileClose(&file);
  // A file made for this save goes again when the save failed.
  if (!ok && created) fileDelete(&file);
  return ok;
}

// Sub-command 128: the named settings file is deleted.
int deleteSettings() {
  FileRec file{};
  file.handle = -1;
  if (!prmFileName("ucp", &file) || !file.path[0] || !fileExistsPlain(&file) || !fileDelete(&file)) {
    cmError(MSG_DELETE_FAILED);
    return 0;
  }
  return 1;
}

}  // namespace

namespace {

constexpr int kF6 = 320;
constexpr uint8_t kOptModemFlag = 1;   // option 4's flag byte while the sheet is edited
int sheetCancelled = 0;

// The sheet's keys: F10 takes the sheet into the record, a refusal keeps the
// sheet open on the option in error; Esc cancels.
int settingsSheetKeys(OptRec** current) {
  if (keyCurrent == KEY_ESCAPE) {
    sheetCancelled = 1;
    return 0;
  }
  if (keyCurrent == kF6 && *current && (*current)->opt_key == 4) {
    // The pick list of every modem, the direct line first.
    char name[563];
    copyText(name, sizeof name, optTextOf(*current));
    if (cmModemPick(name, sizeof name)) setText(&(*current)->opt_text, name);
    return 1;
  }
  if (keyCurrent != kF10) return 0;
  sheetCancelled = 0;
  OptRec* list = *current;
  while (list && list->opt_prev) list = list->opt_prev;
  int r = cmSettingsFromSheet(list, cmSetRec);
  if (r == 0) return 0;
  if (r == 7 || r == 8 || r == 13) {
    cmError(r == 7 ? MSG_STOP_BITS : r == 8 ? MSG_PARITY : MSG_BAD_KEY_FILE);
    optCurKey = static_cast<uint16_t>(r);
  }
  // A number refused by its check keeps the sheet open on it (shown by the check).
  if (r == 2) optCurKey = 2;
  return 2;
}

// Edits the sheet over the work area; 1 when it was accepted.
int editSheet(OptRec* list) {
  if (OptRec* modem = optFind(list, 4)) modem->opt_flags = static_cast<uint8_t>(modem->opt_flags | kOptModemFlag);
  cmPassMask(list);
  // The sheet's list inside its frame, and the frame on the work area's
  // edges: a scroll moves the list only, and the rows below keep the
  // editor's key row. Whatever the work area showed goes first.
  int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  for (int r = ScreenLayout[LAY_FIRST_ROW]; r <= ScreenLayout[LAY_LAST_ROW]; r++)
    scrFillRow(r, scrColorRoles[ROLE_STANDARD]);
  sheetCancelled = 0;
  optListEdit(list, rect, nullptr, settingsSheetKeys, 0);
  if (keyCurrent == KEY_ESCAPE) sheetCancelled = 1;
  int accepted = !sheetCancelled;
  // The sheet goes back to its stored form: the passwords as check values.
  cmPassUnmask(list, accepted ? cmSetRec : nullptr);
  if (OptRec* modem = optFind(list, 4)) modem->opt_flags = static_cast<uint8_t>(modem->opt_flags & ~kOptModemFlag);
  return accepted;
}

// Sub-command 17: the settings in force edited in the sheet.
int editInForce(int* apply) {
  FileRec def{};
  OptRec* list = sheetInForce(&def);
  if (!list) return 0;
  *apply = editSheet(list);
  optListFree(list, nullptr);
  return 1;
}

// Asks on the message row for another settings file name; 0 when left with Esc.
int askNewName(FileRec* file) {
  for (;;) {
    edLineAsk(MSG_NEW_NAME, "", 80);
    if (keyCurrent == KEY_ESCAPE) return 0;
    FileRec f{};
    f.handle = -1;
    if (edSharedText[0] && fileBuildName(edSharedText, 0, "ucp", &f)) {
      *file = f;
      return 1;
    }
    cmError(MSG_CANNOT_CREATE);
  }
}

// A list of the current form carries option 47 with the value 4.
bool currentForm(OptRec* list) {
  OptRec* r = optFind(list, 47);
  return r && r->opt_value == 4;
}

// Sub-command 127: a settings file edited in the sheet and written back.
int editFile() {
  FileRec file{};
  file.handle = -1;
  if (!prmFileName("ucp", &file) || !file.path[0]) {
    cmError(MSG_CANNOT_OPEN);
    return 0;
  }
  bool created = false, asked = false;
  OptRec* list = nullptr;
  for (;;) {
    if (!fileExistsPlain(&file)) {
      if (fileCreate(&file)) {
        fileClose(&file);
        created = true;
        break;
      }
      cmError(MSG_CANNOT_CREATE);
      if (!asked || !askNewName(&file)) return 0;
      continue;
    }
    FileRec probe = file;
    list = optListLoad(probe.path, &probe, 1, MODE_UPDATE);
    if (!list) {
      cmError(CM_MSG_SETTINGS_UNREADABLE);
      return 0;
    }
    bool writable = (probe.flags & FILE_OPEN) && probe.mode == MODE_UPDATE;
    if (probe.flags & FILE_OPEN) fileClose(&probe);
    if (writable) break;
    optListFree(list, nullptr);
    list = nullptr;
    cmError(MSG_READ_ONLY);
    asked = true;
    if (!askNewName(&file)) return 0;
  }
  bool fill = false;
  if (list && !currentForm(list)) {
    // An older form: its values through the record into the current sheet,
    // on the direct line.
    memset(cmSetRec, 0, sizeof *cmSetRec);
    cmSettingsFromSheet(list, cmSetRec);
    optListFree(list, nullptr);
    list = nullptr;
    copyText(cmSetRec->cs_modem, sizeof cmSetRec->cs_modem, textOf(CM_MSG_DIRECT_LINE));
    fill = true;
  }
  if (!list) {
    FileRec def{};
    def.handle = -1;
    list = optListLoad(textOf(CM_MSG_SETTINGS_DEF), &def, 1, MODE_READ);
    if (def.flags & FILE_OPEN) fileClose(&def);
    if (!list || (fill && !cmSettingsToSheet(list, cmSetRec))) {
      if (list) optListFree(list, nullptr);
      cmError(CM_MSG_SETTINGS_UNREADABLE);
      if (created && strcmp(file.path, cmSettingsPath) != 0) fileDelete(&file);
      return 0;
    }
  }
  int accepted = editSheet(list);
  int ok = 1;
  if (accepted) {
    FileRec out = file;
    out.handle = -1;
    out.flags = 0;
    ok = fileOpen(&out, MODE_UPDATE) && optListWrite(list, &out);
    if (out.flags & FILE_OPEN) fileClose(&out);
    if (!ok) cmError(MSG_WRITE_FAILED);
  } else if (created && strcmp(file.path, cmSettingsPath) != 0) {
    fileDelete(&file);
  }
  optListFree(list, nullptr);
  return ok;
}

}  // namespace

int cmSettingsEdit(int sub, int* apply) {
  superRepaint = 1;
  int dummy = 0;
  if (!apply) apply = &dummy;
  *apply = 0;
  if (!cmSetRec) return 0;
  switch (sub) {
    case 17: return editInForce(apply);
    case 55: return saveSettings();
    case 127: {
      // A file's settings are not the ones in force: the reload marks and the
      // key file name its sheet sets are put back.
      int16_t emulation = cmReloadEmulation, keys = cmReloadKeys;
      char keyFile[sizeof cmKeysWork->kd_file] = "";
      if (cmKeysWork) copyText(keyFile, sizeof keyFile, cmKeysWork->kd_file);
      int r = editFile();
      cmReloadEmulation = emulation;
      cmReloadKeys = keys;
      if (cmKeysWork) copyText(cmKeysWork->kd_file, sizeof cmKeysWork->kd_file, keyFile);
      return r;
    }
    case 128: return deleteSettings();
    default: return 0;
  }
}

int cmSettingsCommand(int entry) {
  static const int16_t subs[] = {17, 86, 55, 127, 128};
  if (entry < 0 || entry > 4) return 0;
  // The load's result is the start phase's.
  if (entry == 1) return cmSettingsLoad();
  int apply = 0;
  cmSettingsEdit(subs[entry], &apply);
  if (apply) cmApplySettings();
  return 0;
}

// ---- Applying --------------------------------------------------------------------

namespace {

// The routine that shows received bytes for emulation e.
void (*emulationRoutine(int e))(uint8_t) {
  return e == 2 ? cmEmuAnsi : e == 3 || e == 4 ? cmVtRoutine : cmEmuTty;
}

}  // namespace

void cmEmulationSetUp() {
  cmEmuHook = cmEmuTty;
  CmScreen.top = 1;
  CmScreen.bottom = s16(CmScreen.rows - 1);
  cmVtRegionSet = 0;
  if (cmVt && cmVt->cursorKeyMode) cmVtCursorKeys(0);
  // A print job only the terminal's printing held ends with the emulation.
  if ((cmTerm.printFlags & 3) && !(cmTerm.printFlags & 0x10)) cmPrintClose();
  cmTerm.printFlags = static_cast<int16_t>(cmTerm.printFlags & 0x10);
  cmEmuAnsiReset();
  cmEmuVt100Reset();
  CmSettings.emulation = cmSetRec ? cmSetRec->cs_emul : CmSettings.emulation;
  int e = CmSettings.emulation;
  if (e == 2) {
    cmEmuHook = cmEmuAnsi;
    return;
  }
  if (e != 3 && e != 4) return;
  if (!cmVtSetUp(e)) {
    CmSettings.emulation = 1;
    if (cmSetRec) cmSetRec->cs_emul = 1;
    return;
  }
  cmEmuHook = cmVtRoutine;
  // The key table of the mode not in use: the other emulation's key file.
  cmKeysLoadInto(emuKeyFile[e == 3 ? 4 : 3], &cmVt->otherKeys);
  cmVt->otherKeys.kd_file[0] = 0;
}

int cmApplySettings() {
  CmSettingsRec* r = cmSetRec;
  if (!r) return 0;
  if (!cmModemName) {
    cmModemName = static_cast<char*>(memAllocZero(563));
    if (!cmModemName) {
      msgError(34826);
      return 0;
    }
  }
  int result = 1;
  breakInForce = r->cs_break;
  cmBreakLength = r->cs_break;
  CmSettings.dialPause = r->cs_redialpause;
  cmTextFlags = r->cs_textflags;
  cmCharWait = r->cs_charwait;
  cmLineWait = r->cs_linewait;
  cmRxTimeout = r->cs_rxtimeout;
  CmSettings.textTimeout = r->cs_rxtimeout;
  cmTerm.localEcho = r->cs_localecho;
  // 0 is no limit on a whole file's errors (the retries of one block still
  // end a transfer over a dead line).
  xmRetry = r->cs_xmretry;
  CmSettings.xmodemErrors = r->cs_xmretry;
  cmEcho = r->cs_echo;
  cmTerm.crNewLine = r->cs_crnl;
  cmTerm.newLineMode = r->cs_newline == 1 ? 1 : 0;
  CmSettings.autoWrap = r->cs_autowrap == 1 ? 1 : 0;
  rings = r->cs_rings;
  CmSettings.rings = r->cs_rings;
  maxDial = r->cs_maxdial;
  CmSettings.dialAttempts = r->cs_maxdial;
  CmSettings.idleSeconds = r->cs_idle;
  cmIdleLimit = static_cast<int32_t>(r->cs_idle) * 100;
  cmHostLimit = static_cast<int32_t>(r->cs_host) * 6000;
  cmTerm.sevenBit = r->cs_sevenbit;
  cmTerm.rxFilterOn = r->cs_rxfilteron;
  cmCapFilterOn = r->cs_capfilteron;
  // Flow control is a line setting too: a change alone reaches the open line.
  const bool flowChanged = cmSession && cmSession->flow != static_cast<uint16_t>(r->cs_flow);
  if (cmSession) cmSession->flow = static_cast<uint16_t>(r->cs_flow);
  memcpy(cmTerm.rxFilter, r->cs_rxfilter, sizeof cmTerm.rxFilter);
  memcpy(cmCapFilter, r->cs_capfilter, sizeof cmCapFilter);
  memcpy(passwords, r->cs_pass, sizeof passwords);
  copyText(cmPhone, sizeof cmPhone, r->cs_phone);
  copyText(cmTitle, sizeof cmTitle, r->cs_title);
  copyText(cmAnswerback, sizeof cmAnswerback, r->cs_answerback);
  copyText(prefixInForce, sizeof prefixInForce, r->cs_prefix);
  copyText(CmSettings.dialPrefix, sizeof CmSettings.dialPrefix, r->cs_prefix);
  copyText(cmTextPrompt, sizeof cmTextPrompt, r->cs_prompt);
  {
    size_t i = 0;
    for (const char* p = r->cs_suffix; *p && i + 1 < sizeof CmSettings.dialSuffix; p++)
      CmSettings.dialSuffix[i++] = *p == '|' ? '\r' : *p;
    CmSettings.dialSuffix[i] = 0;
  }

  // Colours: seven numbers, or the defaults for any other text.
  if (cmStarting || strcmp(r->cs_colours, cmColoursInForce) != 0) {
    if (isdigit(static_cast<unsigned char>(r->cs_colours[0]))) {
      const char* p = r->cs_colours;
      unsigned v[7] = {15, 0, 0, 0, 0, 0, 0};
      for (unsigned& x : v) {
        while (*p == ' ') p++;
        x = static_cast<unsigned>(strtoul(p, const_cast<char**>(&p), 10));
      }
      CmScreen.termColour = CmScreen.textColour = static_cast<uint16_t>(v[0] & 0xFF);
      CmScreen.panelColour = static_cast<uint16_t>(v[2] & 0xFF);
      CmScreen.frameColour = static_cast<uint16_t>(v[3] & 0xFF);
      CmScreen.valueColour = static_cast<uint16_t>(v[4] & 0xFF);
    } else {
      defaultColours();
    }
    unsigned std = scrColorRoles[ROLE_STANDARD];
    snprintf(cmColoursInForce, sizeof cmColoursInForce, "%u %u %u %u %u %u %u", CmScreen.termColour, std,
             CmScreen.panelColour, CmScreen.frameColour, CmScreen.valueColour, std, std);
    copyText(r->cs_colours, sizeof r->cs_colours, cmColoursInForce);
  }

  // Tab stops.
  if (cmStarting || r->cs_tabwidth != tabWidthInForce) {
    tabWidthInForce = r->cs_tabwidth;
    CmSettings.tabWidth = r->cs_tabwidth;
    cmTabsSet(r->cs_tabwidth);
  }

  if (cmReloadEmulation) {
    cmReloadEmulation = 0;
    cmEmulationSetUp();
    if (cmDebugDisplay) cmEmuHook = cmEmuDebug;
  }
  if (r->cs_debug != cmDebugDisplay) {
    // The debug display stands in for the emulation while it is on.
    cmDebugDisplay = r->cs_debug;
    cmEmuHook = cmDebugDisplay ? cmEmuDebug : emulationRoutine(CmSettings.emulation);
  }
  if (cmReloadKeys) {
    cmReloadKeys = 0;
    // The VT100 cursor keys go back to normal around the reload.
    bool swapped = cmVt && cmVt->cursorKeyMode;
    if (swapped) cmVtCursorKeys(0);
    // The key file the settings name, else the current emulation's own.
    char name[524];
    copyText(name, sizeof name, cmKeysWork ? cmKeysWork->kd_file : "");
    if (*name && cmKeysLoad(name)) {
      copyText(cmKeyFileName, sizeof cmKeyFileName, name);
    } else {
      cmKeyFileName[0] = 0;
      if (cmKeysWork) cmKeysWork->kd_file[0] = 0;
      cmKeysLoad(cmEmulationKeyFile(CmSettings.emulation));
      if (cmKeysActive) cmKeysActive->kd_file[0] = 0;
    }
    if (swapped) cmVtCursorKeys(1);
  }

  // The line and the modem.
  const char* direct = textOf(CM_MSG_DIRECT_LINE);
  bool lineChanged = cmStarting || r->cs_port != (cmSession ? cmSession->portNumber : 0) ||
                     strcmp(r->cs_porttext, cmSession ? cmSession->portText : "") != 0 ||
                     r->cs_speed != cmSpeedIndex || r->cs_databits != cmDataBits ||
                     r->cs_stopbits != cmStopCode || r->cs_parity != cmParityCode;
  bool modemChanged = cmStarting || r->cs_carrierwait != carrierWaitInForce || r->cs_mode != cmMode ||
                      strcasecmp(r->cs_modem, cmModemName) != 0;
  cmSpeedIndex = r->cs_speed;
  cmDataBits = r->cs_databits;
  cmStopCode = r->cs_stopbits;
  cmParityCode = r->cs_parity;
  if (lineChanged && cmSession) {
    if (r->cs_port != cmSession->portNumber || strcmp(r->cs_porttext, cmSession->portText) != 0) {
      cmSession->modemWake = 1;
      cmPortClose();
    }
    cmSession->portNumber = static_cast<uint16_t>(r->cs_port);
    copyText(cmSession->portText, sizeof cmSession->portText, r->cs_porttext);
    cmPortParams(cmSpeedIndex, cmDataBits, cmParityCode, cmStopCode);
    if (cmSession->direct) modemChanged = true;
  }
  if (modemChanged && cmSession) {
    int16_t oldWait = carrierWaitInForce, oldMode = cmMode;
    carrierWaitInForce = r->cs_carrierwait;
    CmSettings.carrierWait = r->cs_carrierwait;
    cmMode = r->cs_mode;
    copyText(cmModemName, 563, r->cs_modem);
    cmHostMode = cmMode;
    cmSession->direct = strcasecmp(cmModemName, direct) == 0 ? 1 : 0;
    if (cmSession->direct) {
      cmModemFree(&cmModemDef);
      result = cmPortOpen(cmSession->portNumber);
    } else {
      cmModemFree(&cmModemDef);
      result = cmPortOpen(cmSession->portNumber) && cmModemLoad(&cmModemDef, cmModemName, 1) && cmWakeModem() == 0;
      if (!result) {
        // A modem that cannot be loaded or woken leaves the direct line (with
        // no file access for callers: that needs a log-in).
        if (!cmStarting) {
          carrierWaitInForce = oldWait;
          CmSettings.carrierWait = oldWait;
          cmMode = oldMode;
          cmHostMode = oldMode;
        }
        cmModemFree(&cmModemDef);
        copyText(cmModemName, 563, direct);
        cmSession->direct = 1;
        result = cmPortOpen(cmSession->portNumber);
      }
    }
    if (cmStarting) result = 1;
  } else if (lineChanged && cmSession) {
    // New line parameters reach the port by opening it again.
    result = cmPortOpen(cmSession->portNumber);
  } else if (flowChanged && cmPortIsOpen()) {
    result = cmPortApply();
  }
  return result;
}

void cmSettingsSnapshot() {
  CmSettingsRec* r = cmSetRec;
  if (!r) return;
  copyText(r->cs_modem, sizeof r->cs_modem, cmModemName);
  r->cs_speed = cmSpeedIndex;
  r->cs_rings = rings;
  r->cs_databits = cmDataBits;
  r->cs_stopbits = cmStopCode;
  r->cs_parity = cmParityCode;
  r->cs_port = cmSession ? static_cast<int16_t>(cmSession->portNumber) : 0;
  copyText(r->cs_porttext, sizeof r->cs_porttext, cmSession ? cmSession->portText : "");
  r->cs_echo = cmEcho;
  r->cs_mode = cmMode;
  r->cs_crnl = cmTerm.crNewLine;
  // The sheet's choices: 1 set, 2 clear.
  r->cs_newline = cmTerm.newLineMode ? 1 : 2;
  r->cs_autowrap = CmSettings.autoWrap ? 1 : 2;
  r->cs_emul = CmSettings.emulation;
  if (cmKeysWork && cmKeysActive) {
    cmKeysWork->kd_cmdkey = cmKeyCommand;
    cmKeysWork->kd_menukey = cmKeyMenu;
    cmKeysWork->kd_breakkey = cmKeyBreak;
    cmKeysWork->kd_cmdidx = s16(cmKeyIndex(cmKeyCommand));
    cmKeysWork->kd_menuidx = s16(cmKeyIndex(cmKeyMenu));
    cmKeysWork->kd_breakidx = s16(cmKeyIndex(cmKeyBreak));
    copyText(cmKeysWork->kd_file, sizeof cmKeysWork->kd_file, cmKeyFileName);
  }
  copyText(r->cs_phone, sizeof r->cs_phone, cmPhone);
  copyText(r->cs_title, sizeof r->cs_title, cmTitle);
  copyText(r->cs_colours, sizeof r->cs_colours, cmColoursInForce);
  copyText(r->cs_answerback, sizeof r->cs_answerback, cmAnswerback);
  memcpy(r->cs_capfilter, cmCapFilter, sizeof r->cs_capfilter);
  memcpy(r->cs_rxfilter, cmTerm.rxFilter, sizeof r->cs_rxfilter);
  r->cs_carrierwait = carrierWaitInForce;
  r->cs_tabwidth = tabWidthInForce < 0 ? CmSettings.tabWidth : tabWidthInForce;
  r->cs_maxdial = maxDial;
  r->cs_idle = CmSettings.idleSeconds;
  r->cs_host = static_cast<int16_t>(cmHostLimit / 6000);
  r->cs_redialpause = CmSettings.dialPause;
  {
    size_t i = 0;
    for (const char* p = CmSettings.dialSuffix; *p && i + 1 < sizeof r->cs_suffix; p++)
      r->cs_suffix[i++] = *p == '\r' ? '|' : *p;
    r->cs_suffix[i] = 0;
  }
  copyText(r->cs_prefix, sizeof r->cs_prefix, prefixInForce);
  r->cs_sevenbit = cmTerm.sevenBit;
  r->cs_rxfilteron = cmTerm.rxFilterOn;
  r->cs_capfilteron = cmCapFilterOn;
  memcpy(r->cs_pass, passwords, sizeof r->cs_pass);
  r->cs_textflags = cmTextFlags;
  r->cs_charwait = cmCharWait;
  r->cs_linewait = cmLineWait;
  r->cs_debug = cmDebugDisplay;
  r->cs_localecho = cmTerm.localEcho;
  r->cs_xmretry = xmRetry;
  r->cs_break = breakInForce;
  r->cs_rxtimeout = cmRxTimeout;
  r->cs_flow = cmSession ? static_cast<int16_t>(cmSession->flow) : 0;
  copyText(r->cs_prompt, sizeof r->cs_prompt, cmTextPrompt);
}

const char* cmEmulationKeyFile(int e) { return e >= 1 && e <= 4 ? emuKeyFile[e] : ""; }

// ---- Preferences --------------------------------------------------------------------

void cmApplyPreferences(int start, OptRec* list) {
  char saved[SUPER_LINE];
  copyText(saved, sizeof saved, cmdLineBuffer);
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next) {
    if (r->opt_text) strSqueeze(r->opt_text);
    const char* text = optTextOf(r);
    int c = r->opt_value;
    switch (r->opt_key) {
      case 8: CmSettings.clockFlag = c == 1 ? 1 : 0; break;
      case 20: cmModemDebug = c == 1 ? 1 : 0; break;
      case 74: cmDiagLevel = s16(c); break;
      case 9:
        if (start && *text) macCommand(1, text);
        break;
      case 15: copyText(cmDefaultSettings, sizeof cmDefaultSettings, text); break;
      case 21: case 22: case 23: case 24:
        if (start || r->opt_changed) {
          char* slot = emuKeyFile[r->opt_key - 20];
          slot[0] = 0;
          if (*text) {
            FileRec f{};
            f.handle = -1;
            if (fileOpenSearch(text, "key", &f)) copyText(slot, sizeof emuKeyFile[0], f.path);
            else cmErrorf(textOf(CM_MSG_NO_KEY_FILE), text);
          }
        }
        break;
      case 76: case 77: case 78: case 79:
        if (start && c != 0) CmSettings.areaSizes[r->opt_key - 76] = s16(c);
        break;
      case 401:
        memFree(&cmStartProc);
        if (*text) {
          FileRec f{};
          f.handle = -1;
          if (!fileBuildName(text, 0, "rf4", &f) || !fileExistsPlain(&f)) {
            cmError(CM_MSG_NO_START_PROC);
          } else {
            cmStartProc = static_cast<char*>(memAlloc(strlen(f.path) + 1));
            if (cmStartProc) strcpy(cmStartProc, f.path);
          }
        }
        break;
      case 403:
        if ((start && *text) || (!start && r->opt_changed)) setdpath(text);
        break;
      case 500:
        if (c > 0) cmRingSize = static_cast<uint16_t>(c);
        break;
      default: break;
    }
  }
  copyText(cmdLineBuffer, sizeof cmdLineBuffer, saved);
}

// The preferences command: the module's preferences sheet edited in the work
// area; unless left with Esc, applied and, when the file can be written, kept.
int cmPreferencesCommand() {
  scrFillRow(ScreenLayout[LAY_MENU_ROW], scrColorRoles[ROLE_STANDARD]);
  FileRec file{};
  file.handle = -1;
  const char* name = msgGetText(CM_MSG_PREFS_DEF, nullptr);
  // The user's copy when there is one, else the installation's (only read);
  // the answer is kept as the user's copy.
  OptRec* list = optListLoadOwn(name ? name : "", &file, 1, MODE_UPDATE);
  superRepaint = 1;
  if (!list) {
    cmError(CM_MSG_NO_PREFS);
    return 0;
  }
  int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW]), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL]),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW]), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL])};
  optListEdit(list, rect, nullptr, nullptr, 0);
  if (keyCurrent != KEY_ESCAPE) {
    cmApplyPreferences(0, list);
    optListKeepOwn(list, &file, name ? name : "");
  }
  optListFree(list, &file);
  return 1;
}

void cmSessionReset() {
  memFree(&cmModemName);
  cmModemFree(&cmModemDef);
  memFree(&cmStartProc);
  cmSettingsPath[0] = cmDefaultSettings[0] = cmKeyFileName[0] = 0;
  cmColoursInForce[0] = 0;
  tabWidthInForce = -1;
  cmDebugDisplay = 0;
  carrierWaitInForce = 45;
  cmMode = 0;
  cmEcho = 0;
  cmCapFilterOn = 0;
  cmModemDebug = cmDiagLevel = 0;
  cmPhone[0] = cmTitle[0] = cmAnswerback[0] = 0;
  for (auto& k : emuKeyFile) k[0] = 0;
  cmTerm = CmTermFlags{};
}
