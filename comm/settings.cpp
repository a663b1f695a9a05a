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
#include "comm/keys.h"
#include "comm/module.h"
#include "comm/port.h"
#include "comm/screen.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/find.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/cmd.h"
#include "platform/scr.h"
#include "supervisor/key.h"
#include "supervisor/macro.h"
#include "supervisor/msgshow.h"
#include "supervisor/state.h"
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

namespace {

enum : unsigned { MODE_READ = FM_READ_SHARED, MODE_UPDATE = FM_RW_READERS };

// Values in force that a later apply compares against.
int16_t debugInForce = 0;
int16_t tabWidthInForce = -1;
int16_t carrierWaitInForce = 45;
int16_t breakInForce = 0;
char prefixInForce[16] = "AT DT";
char emuKeyFile[5][524];      // preference keys 21..24 by emulation 1..4 (index 0 unused)
uint16_t capFilter[16];
int16_t textFlags, lineWait, charWait, rxTimeout, xmRetry, rings, maxDial;
char textPrompt[82];
char passwords[4][9];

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

int16_t s16(int v) { return static_cast<int16_t>(v); }

const char* msgText(int n) {
  const char* t = msgGetText(n, nullptr);
  return t ? t : "";
}

void defaultColours() {
  CmScreen.termColour = CmScreen.textColour = 15;
  CmScreen.panelColour = CmScreen.valueColour = scrColorRoles[ROLE_PLEASING];
  CmScreen.frameColour = static_cast<uint16_t>((CmScreen.panelColour & 0xF0) | 15);
}

}  // namespace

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
        copyText(to, size, *text ? text : msgText(CM_MSG_EMPTY_TEXT));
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
      case 27: case 28: case 29: case 30:
        copyText(rec->cs_pass[r->opt_key - 27], sizeof rec->cs_pass[0], text);
        break;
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
      case 36: rec->cs_linewait = s16(c); break;
      case 37: rec->cs_charwait = s16(c); break;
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
  if (rec->cs_xmretry == 0) rec->cs_xmretry = 9;
  return result;
}

// ---- The record into the sheet -------------------------------------------------------

namespace {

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
      case 36: r->opt_value = rec->cs_linewait; break;
      case 37: r->opt_value = rec->cs_charwait; break;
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
    copyText(name, sizeof name, msgText(CM_MSG_SETTINGS_DEF));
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
  MSG_DELETE_FAILED = 2012,
  MSG_WRITE_FAILED = 2042,
  MSG_CANNOT_CREATE = 2082,
  MSG_CANNOT_OPEN = 2084,
  MSG_NO_CURRENT = 2092,
};

// The settings sheet's definition loaded read-only, filled from the values in
// force; null after its message.
OptRec* sheetInForce(FileRec* def) {
  def->handle = -1;
  OptRec* list = optListLoad(msgText(CM_MSG_SETTINGS_DEF), def, 1, MODE_READ);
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

int cmSettingsEdit(int sub) {
  superRepaint = 1;
  switch (sub) {
    case 55: return saveSettings();
    case 128: return deleteSettings();
    default:
      // Editing the settings in the sheet is not built yet.
      noiseError();
      return 0;
  }
}

int cmSettingsCommand(int entry) {
  static const int16_t subs[] = {17, 86, 55, 127, 128};
  if (entry < 0 || entry > 4) return 0;
  // The load's result is the start phase's.
  if (entry == 1) return cmSettingsLoad();
  cmSettingsEdit(subs[entry]);
  return 0;
}

// ---- Applying --------------------------------------------------------------------

void cmEmulationSetUp() {
  cmEmuHook = cmEmuTty;
  CmScreen.top = 1;
  CmScreen.bottom = s16(CmScreen.rows - 1);
  cmVtRegionSet = 0;
  cmEmuAnsiReset();
  CmSettings.emulation = cmSetRec ? cmSetRec->cs_emul : CmSettings.emulation;
  // VT100 and VT52 come with their own emulation; until then they run as TTY.
  if (CmSettings.emulation == 2) cmEmuHook = cmEmuAnsi;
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
  textFlags = r->cs_textflags;
  charWait = r->cs_charwait;
  lineWait = r->cs_linewait;
  rxTimeout = r->cs_rxtimeout;
  CmSettings.textTimeout = r->cs_rxtimeout;
  cmTerm.localEcho = r->cs_localecho;
  if (r->cs_xmretry == 0) r->cs_xmretry = 9;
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
  if (cmSession) cmSession->flow = static_cast<uint16_t>(r->cs_flow);
  memcpy(cmTerm.rxFilter, r->cs_rxfilter, sizeof cmTerm.rxFilter);
  memcpy(capFilter, r->cs_capfilter, sizeof capFilter);
  memcpy(passwords, r->cs_pass, sizeof passwords);
  copyText(cmPhone, sizeof cmPhone, r->cs_phone);
  copyText(cmTitle, sizeof cmTitle, r->cs_title);
  copyText(cmAnswerback, sizeof cmAnswerback, r->cs_answerback);
  copyText(prefixInForce, sizeof prefixInForce, r->cs_prefix);
  copyText(CmSettings.dialPrefix, sizeof CmSettings.dialPrefix, r->cs_prefix);
  copyText(textPrompt, sizeof textPrompt, r->cs_prompt);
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
  }
  if (r->cs_debug != debugInForce) {
    // The hexadecimal display comes with the debug display; switching it off
    // gives the emulation's own routine back.
    debugInForce = r->cs_debug;
    if (!debugInForce) cmEmuHook = CmSettings.emulation == 2 ? cmEmuAnsi : cmEmuTty;
  }
  if (cmReloadKeys) {
    cmReloadKeys = 0;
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
  }

  // The line and the modem.
  const char* direct = msgText(CM_MSG_DIRECT_LINE);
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
    cmSession->direct = strcasecmp(cmModemName, direct) == 0 ? 1 : 0;
    if (!cmSession->direct) {
      // Modem definitions come with the modem library: a modem that cannot be
      // loaded leaves the line direct.
      if (!cmStarting) {
        carrierWaitInForce = oldWait;
        CmSettings.carrierWait = oldWait;
        cmMode = oldMode;
      }
      copyText(cmModemName, 563, direct);
      cmSession->direct = 1;
    }
    result = cmPortOpen(cmSession->portNumber);
    if (cmStarting) result = 1;
  } else if (lineChanged && cmSession) {
    // New line parameters reach the port by opening it again.
    result = cmPortOpen(cmSession->portNumber);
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
  memcpy(r->cs_capfilter, capFilter, sizeof r->cs_capfilter);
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
  r->cs_textflags = textFlags;
  r->cs_charwait = charWait;
  r->cs_linewait = lineWait;
  r->cs_debug = debugInForce;
  r->cs_localecho = cmTerm.localEcho;
  r->cs_xmretry = xmRetry;
  r->cs_break = breakInForce;
  r->cs_rxtimeout = rxTimeout;
  r->cs_flow = cmSession ? static_cast<int16_t>(cmSession->flow) : 0;
  copyText(r->cs_prompt, sizeof r->cs_prompt, textPrompt);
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
            else cmErrorf(msgText(CM_MSG_NO_KEY_FILE), text);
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
  OptRec* list = optListLoad(name ? name : "", &file, 1, MODE_UPDATE);
  superRepaint = 1;
  if (!list) {
    cmError(CM_MSG_NO_PREFS);
    return 0;
  }
  bool writable = (file.flags & FILE_OPEN) && file.mode == MODE_UPDATE;
  if (!writable) cmError(CM_MSG_NOT_WRITABLE);
  int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW]), static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL]),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW]), static_cast<int16_t>(ScreenLayout[LAY_LAST_COL])};
  optListEdit(list, rect, nullptr, nullptr, 0);
  if (keyCurrent != KEY_ESCAPE) {
    cmApplyPreferences(0, list);
    if (writable) optListWrite(list, &file);
  }
  optListFree(list, &file);
  return 1;
}

void cmSessionReset() {
  memFree(&cmModemName);
  memFree(&cmStartProc);
  cmSettingsPath[0] = cmDefaultSettings[0] = cmKeyFileName[0] = 0;
  cmColoursInForce[0] = 0;
  tabWidthInForce = -1;
  debugInForce = 0;
  carrierWaitInForce = 45;
  cmMode = 0;
  cmEcho = 0;
  cmCapFilterOn = 0;
  cmPhone[0] = cmTitle[0] = cmAnswerback[0] = 0;
  for (auto& k : emuKeyFile) k[0] = 0;
  cmTerm = CmTermFlags{};
}
