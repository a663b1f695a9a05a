// Key definitions: the active copy the terminal runs with and the work copy
// that key files and the key sheet fill, the key file's two forms, the key
// texts of the key sheet and the key definitions command.
#include "comm/keys.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/helpers.h"
#include "comm/state.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "host/host.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "supervisor/base/update.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

// The set the terminal takes its special keys from. cmKeysAlloc creates both sets, and the
// functions below test for null before using them or leave that to their callers.
CmKeyDefs* cmKeysActive = nullptr;
// Key files are read into this set and written from it, and the key sheet is filled from it and
// checked into it. Loading any key file therefore destroys what it held.
CmKeyDefs* cmKeysWork = nullptr;

namespace {

const char kSeparators[] = " +,/-\\:;";

// strchr would also find the end mark, so a zero character is excluded first.
bool isSeparator(char c) { return c && strchr(kSeparators, c) != nullptr; }

// A mark's text compared upper-cased with the option text, blanks around it left out.
bool isMark(const char* text, int msg) {
  const char* mark = textOf(msg);
  while (*text == ' ') text++;
  size_t n = strlen(text);
  while (n && text[n - 1] == ' ') n--;
  // An empty mark matches nothing. Without this test a missing message text would turn every blank
  // key text into a mark.
  if (!*mark || strlen(mark) != n) return false;
  for (size_t i = 0; i < n; i++)
    if (toupper(static_cast<unsigned char>(text[i])) != toupper(static_cast<unsigned char>(mark[i]))) return false;
  return true;
}

// Values are stored low byte first and signed: the bytes FF FF give -1.
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// An older file's key value: a scan code in the high byte, or a named key.
int16_t olderKey(int16_t v) {
  // 0x4B00 has 75 in its high byte and becomes 331, the code of key 3; the small value 13 becomes
  // 749, the code of key 11.
  uint16_t u = static_cast<uint16_t>(v);
  return static_cast<int16_t>(u > 31 ? 256 + (u >> 8) : 736 + u);
}

}  // namespace

// Turns a key number of the sheet into a key code, or 0 for a number outside 1 to 121. Numbers
// within a run count up from its first code: key 28 lies in the run from 25, so it gives 376 + 3 =
// 379.
int cmKeyCode(int i) {
  static const uint16_t runs[][3] = {
      // first key number, last key number, key code of the first
      {1, 1, 328},   {2, 2, 336},   {3, 3, 331},   {4, 4, 333},   {5, 5, 329},   {6, 6, 337},   {7, 7, 327},
      {8, 8, 335},   {9, 9, 338},   {10, 10, 339}, {11, 11, 749}, {12, 12, 744}, {13, 13, 763}, {14, 14, 745},
      {15, 15, 271}, {16, 16, 371}, {17, 17, 372}, {18, 18, 388}, {19, 19, 374}, {20, 20, 375}, {21, 21, 373},
      {22, 22, 746}, {23, 23, 127}, {24, 24, 385}, {25, 33, 376}, {34, 34, 286}, {35, 35, 304}, {36, 36, 302},
      {37, 37, 288}, {38, 38, 274}, {39, 39, 289}, {40, 40, 290}, {41, 41, 291}, {42, 42, 279}, {43, 43, 292},
      {44, 44, 293}, {45, 45, 294}, {46, 46, 306}, {47, 47, 305}, {48, 48, 280}, {49, 49, 281}, {50, 50, 272},
      {51, 51, 275}, {52, 52, 287}, {53, 53, 276}, {54, 54, 278}, {55, 55, 303}, {56, 56, 273}, {57, 57, 301},
      {58, 58, 277}, {59, 59, 300}, {60, 66, 737}, {67, 67, 747}, {68, 68, 748}, {69, 69, 750}, {70, 81, 751},
      {82, 91, 315}, {92, 101, 350}, {102, 111, 340}, {112, 121, 360},
  };
  for (const auto& r : runs)
    if (i >= r[0] && i <= r[1]) return r[2] + (i - r[0]);
  return 0;
}

// Frees the texts only; the special keys and the file name stay. A null set is accepted, which
// cmKeysRelease relies on after a partial allocation.
void cmKeysFree(CmKeyDefs* kd) {
  if (!kd) return;
  for (auto& e : kd->kd_entries) {
    if (e.text) memFree(&e.text);
    e.len = 0;
  }
}

// Each special key is kept twice, as a key code for the terminal and as a key number for the
// sheet, and the two must be changed together. Texts and file name are not touched.
void cmKeysDefaults(CmKeyDefs* kd) {
  kd->kd_cmdkey = CM_KEY_COMMAND;
  kd->kd_cmdidx = 13;
  kd->kd_menukey = CM_KEY_MENU;
  kd->kd_menuidx = 84;
  kd->kd_breakkey = CM_KEY_BREAK;
  kd->kd_breakidx = 35;
}

// The terminal reads these three globals, not the set itself, so this must follow each change of
// the active set. cmKeysLoadInto leaves it to its caller.
void cmKeysTakeSpecial() {
  if (!cmKeysActive) return;
  cmKeyCommand = cmKeysActive->kd_cmdkey;
  cmKeyMenu = cmKeysActive->kd_menukey;
  cmKeyBreak = cmKeysActive->kd_breakkey;
}

// ---- Key files -----------------------------------------------------------------------

int cmKeysDecode(const uint8_t* data, size_t size, CmKeyDefs* kd) {
  // The old texts go first, so a refused file leaves the set without texts but with its special
  // keys unchanged.
  cmKeysFree(kd);
  size_t pos = 0;
  // The current form opens with the values -1 and 4; a file without them is read as the older
  // form, which starts directly with the six values.
  bool current = size >= 4 && get16(data) == -1 && get16(data + 2) == 4;
  if (current) pos = 4;
  if (size < pos + 12) return 0;
  int16_t v[6];
  for (int i = 0; i < 6; i++) v[i] = get16(data + pos + 2 * i);
  pos += 12;
  if (!current) {
    // The odd places hold key numbers and are checked in both forms, so a mark cannot point
    // outside the entries.
    for (int i = 1; i < 6; i += 2)
      if (v[i] < 1 || v[i] > CM_KEYS) return 0;
    // The even places hold key codes, which the older form writes differently.
    for (int i = 0; i < 6; i += 2) v[i] = olderKey(v[i]);
  } else {
    for (int i = 1; i < 6; i += 2)
      if (v[i] < 1 || v[i] > CM_KEYS) return 0;
  }
  // One length byte and that many text bytes follow for each key. Entry 0 is not in the file, as
  // keys count from 1.
  for (int k = 1; k <= CM_KEYS; k++) {
    if (pos >= size) {
      cmKeysFree(kd);
      return 0;
    }
    uint8_t len = data[pos++];
    // pos never exceeds size here, so the subtraction cannot wrap, and a text reaching past the
    // end is refused before it is copied.
    if (len > CM_KEY_TEXT_MAX || size - pos < len) {
      cmKeysFree(kd);
      return 0;
    }
    if (len) {
      uint8_t* t = static_cast<uint8_t*>(memAlloc(len));
      if (!t) {
        cmKeysFree(kd);
        return 0;
      }
      memcpy(t, data + pos, len);
      kd->kd_entries[k].text = t;
      kd->kd_entries[k].len = len;
    }
    pos += len;
  }
  // Left-over bytes mean the lengths did not fit the data, so the whole file is refused.
  if (pos != size) {
    cmKeysFree(kd);
    return 0;
  }
  // The special keys are taken only after everything else has been accepted.
  kd->kd_cmdkey = v[0];
  kd->kd_cmdidx = v[1];
  kd->kd_menukey = v[2];
  kd->kd_menuidx = v[3];
  kd->kd_breakkey = v[4];
  kd->kd_breakidx = v[5];
  return 1;
}

// Writes the current form only: two header values and six key values fill 16 bytes, then the texts
// follow. A missing or overlong text goes out with length 0, so cmKeysDecode accepts the lengths.
// out must have room for the longest key file.
size_t cmKeysEncode(const CmKeyDefs* kd, uint8_t* out) {
  put16(out, -1);
  put16(out + 2, 4);
  const int16_t v[6] = {kd->kd_cmdkey, kd->kd_cmdidx, kd->kd_menukey, kd->kd_menuidx, kd->kd_breakkey, kd->kd_breakidx};
  for (int i = 0; i < 6; i++) put16(out + 4 + 2 * i, v[i]);
  size_t pos = 16;
  for (int k = 1; k <= CM_KEYS; k++) {
    const CmKeyEntry& e = kd->kd_entries[k];
    uint8_t len = e.text && e.len <= CM_KEY_TEXT_MAX ? e.len : 0;
    out[pos++] = len;
    if (len) memcpy(out + pos, e.text, len);
    pos += len;
  }
  return pos;
}

// Reads into the work copy, which is left without texts on failure. A file the caller already had
// open stays open; one opened here is closed again.
int cmKeysRead(FileRec* file) {
  if (!cmKeysWork) return 0;
  cmKeysFree(cmKeysWork);
  bool opened = false;
  if (!(file->flags & FILE_OPEN)) {
    if (!fileOpen(file, FM_READ_SHARED)) return 0;
    opened = true;
  }
  // The whole file is read at once: nothing beyond its end is ever looked at,
  // and a file longer than the longest key file is rejected unread.
  long size = fileSeekEnd(file);
  int ok = 0;
  if (size >= 0 && size <= CM_KEY_FILE_MAX && fileSeek(0, file)) {
    uint8_t data[CM_KEY_FILE_MAX];
    // An empty file is not read at all; cmKeysDecode then refuses it for its size.
    if (size == 0 || fileRead(size, data, file)) ok = cmKeysDecode(data, static_cast<size_t>(size), cmKeysWork);
  }
  if (opened) fileClose(file);
  if (!ok) cmKeysFree(cmKeysWork);
  return ok;
}

// The data goes into a second file record and replaces the key file only through updCommit, after
// it was written whole; a failed write goes to updAbandonFile instead.
int cmKeysWrite(FileRec* file) {
  if (!cmKeysWork) return 0;
  uint8_t data[CM_KEY_FILE_MAX];
  size_t n = cmKeysEncode(cmKeysWork, data);
  if (file->flags & FILE_OPEN) fileClose(file);
  FileRec work{};
  work.handle = -1;
  int created = 0;
  if (!updOpenFile(file, &work, "=bky", UPD_REWRITE, &created)) return 0;
  if (!fileWrite(static_cast<long>(n), data, &work)) {
    updAbandonFile(file, &work, "=bky", created);
    return 0;
  }
  int ok = updCommit(file, &work, "=bky");
  if (file->flags & FILE_OPEN) fileClose(file);
  return ok;
}

namespace {

// Whether path lies in one of the installation's folders (the list of
// sysInstallPath, separated by ';').
bool cmInInstallation(const char* path) {
  const char* list = sysInstallPath ? sysInstallPath : "";
  while (*list) {
    const char* end = std::strchr(list, ';');
    const size_t n = end ? static_cast<size_t>(end - list) : std::strlen(list);
    char folder[FILE_PATH_MAX];
    // Empty parts of the list, and those too long for the buffer, are skipped and the search goes
    // on with the next one.
    if (n > 0 && n < sizeof folder) {
      std::memcpy(folder, list, n);
      folder[n] = 0;
      if (hostPathInside(path, folder)) return true;
    }
    // This lands on the ';' or on the end of the list, so the loop ends without reading past it.
    list += n;
    if (*list == ';') list++;
  }
  return false;
}

// The user's own copy of a key file in the settings folder: its path into
// own (made with the folder when make is set); 0 when there is no settings
// folder.
int cmKeysOwnPath(const char* path, FileRec* own, int make) {
  char name[FILE_PATH_MAX];
  own->handle = -1;
  // Only the base name is used: whatever folder a key file lies in, its own copy has the same name
  // directly under the settings path.
  return hostSettingsPath(fileBaseName(path), name, sizeof name, make) && fileBuildName(name, FOLDER_AS_TYPED, "", own);
}

// Whether path's folder is the data folder, that is whether the name was
// typed without a folder.
bool cmInDataFolder(const char* path) {
  const char* base = fileBaseName(path);
  // The length of the folder part, which is 0 for a bare name. It must equal the data folder in
  // full, so a subfolder of it does not count.
  const size_t n = static_cast<size_t>(base - path);
  const char* data = fileFolderTable[0];
  return data[0] ? std::strlen(data) == n && std::strncmp(data, path, n) == 0 : n == 0;
}

}  // namespace

// Tries the name as built first, then the user's own copy, which applies only to names in the data
// folder, and last the search of fileOpenSearch. On success file describes the file found but is
// not open.
int cmFindFile(const char* name, const char* rule, FileRec* file) {
  file->handle = -1;
  if (fileBuildName(name, 0, rule, file) && fileExistsPlain(file)) return 1;
  // The user's own copy of a key file of the installation comes before it.
  FileRec own{};
  if (fileBuildName(name, 0, rule, file) && cmInDataFolder(file->path) && cmKeysOwnPath(file->path, &own, 0) &&
      fileExistsPlain(&own)) {
    *file = own;
    return 1;
  }
  FileRec f{};
  f.handle = -1;
  if (!fileOpenSearch(name, rule, &f)) return 0;
  // Only the path is wanted. The file is closed, and the copied record gets handle -1 so that the
  // old descriptor is not used again.
  if (f.flags & FILE_OPEN) fileClose(&f);
  *file = f;
  file->handle = -1;
  return 1;
}

// Returns 1 when the set came from the file. Otherwise, and also for an empty name, it gets the
// default special keys and no texts, and the result is 0. The set's old texts are gone in either
// case.
int cmKeysLoadInto(const char* name, CmKeyDefs* to) {
  if (!to || !cmKeysWork) return 0;
  cmKeysFree(to);
  if (name && *name) {
    FileRec f{};
    if (cmFindFile(name, textOf(CM_MSG_KEY_RULE), &f) && cmKeysRead(&f)) {
      // The work copy's texts move into the other copy.
      for (int k = 0; k <= CM_KEYS; k++) {
        to->kd_entries[k] = cmKeysWork->kd_entries[k];
        // Both sets would otherwise own the same text and free it twice.
        cmKeysWork->kd_entries[k] = CmKeyEntry{0, nullptr};
      }
      to->kd_cmdkey = cmKeysWork->kd_cmdkey;
      to->kd_cmdidx = cmKeysWork->kd_cmdidx;
      to->kd_menukey = cmKeysWork->kd_menukey;
      to->kd_menuidx = cmKeysWork->kd_menuidx;
      to->kd_breakkey = cmKeysWork->kd_breakkey;
      to->kd_breakidx = cmKeysWork->kd_breakidx;
      strCopyBounded(to->kd_file, sizeof to->kd_file, name);
      return 1;
    }
  }
  cmKeysDefaults(to);
  to->kd_file[0] = 0;
  return 0;
}

int cmKeysLoad(const char* name) {
  if (!cmKeysActive || !cmKeysWork) return 0;
  int ok = cmKeysLoadInto(name, cmKeysActive);
  // An empty name asks for the defaults, so its 0 is no error worth a message.
  if (!ok && name && *name) cmError(CM_MSG_KEY_NOT_LOADED);
  // Needed after a failure too, as the active set then holds the defaults.
  cmKeysTakeSpecial();
  return ok;
}

// ---- Key texts ---------------------------------------------------------------------------

int cmKeyTextParse(const char* text, uint8_t* bytes, int* len) {
  *len = 0;
  // A mark must be the whole text, so it is tested before any parsing. The results are 6, 9 and 12
  // for the menu, command and break marks, 1 for a text and 5 for a faulty one; the length stays 0
  // except with 1.
  if (isMark(text, CM_MSG_MENU_MARK)) return 6;
  if (isMark(text, CM_MSG_COMMAND_MARK)) return 9;
  if (isMark(text, CM_MSG_BREAK_MARK)) return 12;
  int n = 0;
  const char* p = text;
  auto put = [&](unsigned v) {
    if (n >= CM_KEY_TEXT_MAX) return false;
    bytes[n++] = static_cast<uint8_t>(v);
    return true;
  };
  // The items are quoted runs, decimal numbers and hexadecimal ones with a leading H: "dir" 13,
  // H1B gives the bytes 100, 105, 114, 13 and 27.
  while (*p) {
    if (isSeparator(*p)) {
      p++;
      continue;
    }
    if (*p == '"') {
      const char* q = strchr(p + 1, '"');
      if (!q) return 5;
      for (const char* c = p + 1; c < q; c++)
        if (!put(static_cast<uint8_t>(*c))) return 5;
      p = q + 1;
    } else if (isdigit(static_cast<unsigned char>(*p))) {
      unsigned v = 0;
      while (isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<unsigned>(*p++ - '0');
        // Testing after each digit keeps v small, so a long row of digits is refused before it
        // could overflow.
        if (v > 255) return 5;
      }
      if (!put(v)) return 5;
    } else if (*p == 'H' || *p == 'h') {
      p++;
      if (!isxdigit(static_cast<unsigned char>(*p))) return 5;
      unsigned v = 0;
      while (isxdigit(static_cast<unsigned char>(*p))) {
        char c = *p++;
        v = v * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (toupper(c) - 'A' + 10));
        if (v > 255) return 5;
      }
      if (!put(v)) return 5;
    } else {
      return 5;
    }
    // Items must be set apart: "a"13 is refused, "a" 13 is accepted.
    if (*p && !isSeparator(*p)) return 5;
  }
  *len = n;
  return 1;
}

// The reverse of cmKeyTextParse: the bytes 65, 66 and 13 show as "AB" 13. Text that does not fit
// is cut at size - 1 characters.
void cmKeyTextShow(const uint8_t* bytes, int len, char* out, size_t size) {
  size_t o = 0;
  bool quoted = false;
  auto add = [&](const char* s) {
    for (; *s && o + 1 < size; s++) out[o++] = *s;
  };
  for (int i = 0; i < len; i++) {
    uint8_t b = bytes[i];
    // A double quote cannot stand inside a quoted run: it goes as its number.
    bool printable = b >= 32 && b < 127 && b != '"';
    if (printable) {
      if (!quoted) add("\"");
      quoted = true;
      char c[2] = {static_cast<char>(b), 0};
      add(c);
    } else {
      if (quoted) add("\" ");
      quoted = false;
      char num[8];
      snprintf(num, sizeof num, "%u ", b);
      add(num);
    }
  }
  if (quoted) add("\"");
  while (o && out[o - 1] == ' ') o--;
  if (size) out[o] = 0;
}

// ---- The key sheet -----------------------------------------------------------------------

int cmKeysFromSheet(OptRec* list, int* errorKey) {
  // Returns 1 when all is well, 2 without memory and 5 for a faulty text; 7, 10 and 13 mean a
  // second menu, command or break mark, and 8, 11 and 14 a missing one. The work copy is
  // overwritten on the way, so after a failure it is half filled, while the sheet keeps its texts
  // for the next check.
  CmKeyDefs* kd = cmKeysWork;
  *errorKey = 0;
  // Zero means "mark not seen yet", which finds both a second mark during the loop and a missing
  // one after it.
  kd->kd_cmdidx = kd->kd_menuidx = kd->kd_breakidx = 0;
  for (int k = 1; k <= CM_KEYS; k++) {
    OptRec* r = optFind(list, k);
    CmKeyEntry& e = kd->kd_entries[k];
    if (e.text) memFree(&e.text);
    e.len = 0;
    // A key the sheet does not list ends up without a text.
    if (!r) continue;
    *errorKey = k;
    uint8_t bytes[CM_KEY_TEXT_MAX];
    int len = 0;
    int got = cmKeyTextParse(r->opt_text ? r->opt_text : "", bytes, &len);
    switch (got) {
      case 5: return 5;
      case 6:
        if (kd->kd_menuidx) return 7;
        kd->kd_menuidx = s16(k);
        break;
      case 9:
        if (kd->kd_cmdidx) return 10;
        kd->kd_cmdidx = s16(k);
        break;
      case 12:
        if (kd->kd_breakidx) return 13;
        kd->kd_breakidx = s16(k);
        break;
      default:
        if (len) {
          e.text = static_cast<uint8_t*>(memAlloc(static_cast<size_t>(len)));
          if (!e.text) return 2;
          memcpy(e.text, bytes, static_cast<size_t>(len));
          e.len = static_cast<uint8_t>(len);
        }
        break;
    }
  }
  *errorKey = 0;
  if (!kd->kd_cmdidx) return 11;
  if (!kd->kd_breakidx) return 14;
  if (!kd->kd_menuidx) return 8;
  // The sheet knows only key numbers, so the codes are worked out from them: key 84 gives 317.
  kd->kd_cmdkey = s16(cmKeyCode(kd->kd_cmdidx));
  kd->kd_menukey = s16(cmKeyCode(kd->kd_menuidx));
  kd->kd_breakkey = s16(cmKeyCode(kd->kd_breakidx));
  return 1;
}

int cmKeysToSheet(OptRec* list) {
  CmKeyDefs* kd = cmKeysWork;
  for (int k = 1; k <= CM_KEYS; k++) {
    OptRec* r = optFind(list, k);
    if (!r) continue;
    char shown[256];
    // The marks go first, so a text stored under a special key is not shown.
    if (k == kd->kd_menuidx) strCopyBounded(shown, sizeof shown, textOf(CM_MSG_MENU_MARK));
    else if (k == kd->kd_cmdidx) strCopyBounded(shown, sizeof shown, textOf(CM_MSG_COMMAND_MARK));
    else if (k == kd->kd_breakidx) strCopyBounded(shown, sizeof shown, textOf(CM_MSG_BREAK_MARK));
    else cmKeyTextShow(kd->kd_entries[k].text, kd->kd_entries[k].len, shown, sizeof shown);
    // The new text is made before the old one is freed, so a failure leaves the entry with a valid
    // text.
    char* t = memStrDup(shown);
    if (!t) return 0;
    memFree(&r->opt_text);
    r->opt_text = t;
  }
  return 1;
}

namespace {

// Set by the hook and read by cmKeysEditFile after the editing, to decide whether the file is
// written.
int keysCancelled = 0;

// The key sheet's keys: F10 checks the definitions, Esc cancels.
int keySheetHook(OptRec** current) {
  if (keyCurrent == KEY_ESCAPE) {
    keysCancelled = 1;
    return 0;
  }
  if (keyCurrent != kF10) return 0;
  keysCancelled = 0;
  // The hook is given the current entry, but the check needs the whole sheet, so it goes back to
  // the first one.
  OptRec* list = *current;
  while (list && list->opt_prev) list = list->opt_prev;
  int at = 0;
  int r = cmKeysFromSheet(list, &at);
  switch (r) {
    case 1: return 0;
    case 2:
      // Without memory the work copy is incomplete; counting this as a cancel keeps it from being
      // written.
      keysCancelled = 1;
      return 0;
    case 5: case 7: case 10: case 13: {
      int msg = r == 5 ? 2030 : r == 7 ? 2078 : r == 10 ? 2079 : 2071;
      OptRec* o = optFind(list, at);
      cmErrorf("%s%s%s", textOf(msg), textOf(CM_MSG_KEY_SHEET_AT), o && o->opt_label ? o->opt_label : "");
      // For a fault in one particular key the number is put into optCurKey and the result is 2. A
      // missing mark belongs to no key, so that case returns 1 without it.
      optCurKey = static_cast<uint16_t>(at);
      return 2;
    }
    default:
      cmError(r == 8 ? 2076 : r == 11 ? 2077 : 2072);
      return 1;
  }
}

}  // namespace

// Returns 0 when the file is to be used as it stands, 1 when it was replaced by the user's own
// copy, and -1 for an installation file when there is no settings folder. With 1, from may name
// the installation's file that a first copy starts from.
int cmKeysUserFile(FileRec* file, FileRec* from) {
  from->handle = -1;
  from->path[0] = 0;
  const bool installed = cmInInstallation(file->path);
  // An existing file outside the installation, or a new one in a folder other than the data
  // folder, is the user's own business and stays as named.
  if (!installed && (fileExistsPlain(file) || !cmInDataFolder(file->path))) return 0;
  FileRec own{};
  if (!cmKeysOwnPath(file->path, &own, 0)) return installed ? -1 : 0;
  if (installed) {
    if (fileExistsPlain(file)) *from = *file;
  } else if (!fileExistsPlain(&own)) {
    // A name typed alone that only the installation has: its copy is made.
    FileRec found{};
    found.handle = -1;
    if (!fileOpenSearch(fileBaseName(file->path), "", &found)) return 0;
    if (found.flags & FILE_OPEN) fileClose(&found);
    // A file found elsewhere is not the installation's, so the typed name stays and stands for a
    // new file.
    if (!cmInInstallation(found.path)) return 0;
    *from = found;
    from->handle = -1;
  }
  *file = own;
  return 1;
}

int cmKeysEditFile(int sub, FileRec* file) {
  if (!cmKeysWork) return 0;
  superRepaint = 1;
  // The installation's key files are never written: the user's own copy in
  // the settings folder is edited or deleted in their place.
  FileRec from{};
  const int own = cmKeysUserFile(file, &from);
  if (own < 0) {
    cmError(2042);
    return 0;
  }
  // The file has already been replaced by the own copy where needed, so an installation file is
  // not deleted here.
  if (sub) {
    if (!fileDelete(file)) cmError(2012);
    return 1;
  }
  cmKeysFree(cmKeysWork);
  // Clearing has to follow cmKeysFree, or the pointers to the texts would be lost.
  memset(cmKeysWork, 0, sizeof *cmKeysWork);
  cmSettingsSnapshot();
  // Takes over only the special keys of the running session, so a sheet started this way shows the
  // marks and no texts.
  auto takeSession = [] {
    CmKeyDefs* a = cmKeysActive;
    cmKeysWork->kd_cmdkey = a->kd_cmdkey;
    cmKeysWork->kd_cmdidx = a->kd_cmdidx;
    cmKeysWork->kd_menukey = a->kd_menukey;
    cmKeysWork->kd_menuidx = a->kd_menuidx;
    cmKeysWork->kd_breakkey = a->kd_breakkey;
    cmKeysWork->kd_breakidx = a->kd_breakidx;
  };
  if (!fileExistsPlain(file) && from.path[0]) {
    // The user's first copy starts from the installation's file.
    if (!cmKeysRead(&from)) {
      cmError(CM_MSG_SETTINGS_UNREADABLE);
      return 0;
    }
  } else if (!fileExistsPlain(file)) {
    // A new file starts from the current emulation's key file.
    const char* start = cmEmulationKeyFile(CmSettings.emulation);
    FileRec f{};
    f.handle = -1;
    if (!*start || !cmFindFile(start, textOf(CM_MSG_KEY_RULE), &f) || !cmKeysRead(&f)) takeSession();
  } else if (!cmKeysRead(file)) {
    cmError(CM_MSG_SETTINGS_UNREADABLE);
    return 0;
  }
  FileRec def{};
  def.handle = -1;
  OptRec* list = optListLoad(textOf(CM_MSG_KEY_SHEET_DEF), &def, 1, FM_READ_SHARED);
  if (!list || !cmKeysToSheet(list)) {
    if (list) optListFree(list, &def);
    cmError(CM_MSG_SETTINGS_UNREADABLE);
    return 0;
  }
  // The sheet and its frame stay inside the work area: the rows below it
  // carry the editor's key row and messages, which a scroll of the list
  // must never move.
  int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                     static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  keysCancelled = 0;
  optListEdit(list, rect, nullptr, keySheetHook, 0);
  // Esc as the last key cancels, whatever an earlier F10 left in the flag.
  if (keyCurrent == KEY_ESCAPE) keysCancelled = 1;
  if (!keysCancelled) {
    FileRec made{};
    // The settings folder is made only now, so a cancelled edit does not create it. Only an own
    // copy that was written is passed to hostSettingsPrivate.
    if (own && !cmKeysOwnPath(file->path, &made, 1)) cmError(2042);
    else if (!cmKeysWrite(file)) cmError(2042);
    else if (own) hostSettingsPrivate(file->path);
  }
  optListFree(list, &def);
  cmKeysFree(cmKeysWork);
  return 1;
}

int cmKeysEdit() {
  int sub = cmCommandByte();
  FileRec file{};
  file.handle = -1;
  if (!prmFileName(textOf(CM_MSG_KEY_RULE), &file)) return 0;
  return cmKeysEditFile(sub, &file);
}

// Gives both sets or neither. The active one starts with the default special keys and no texts,
// and the terminal's globals are filled at once.
int cmKeysAlloc() {
  cmKeysActive = static_cast<CmKeyDefs*>(memAllocZero(sizeof(CmKeyDefs)));
  cmKeysWork = static_cast<CmKeyDefs*>(memAllocZero(sizeof(CmKeyDefs)));
  if (!cmKeysActive || !cmKeysWork) {
    cmKeysRelease();
    return 0;
  }
  cmKeysDefaults(cmKeysActive);
  cmKeysTakeSpecial();
  return 1;
}

void cmKeysRelease() {
  // The texts must go first, as they can be reached only through the sets.
  cmKeysFree(cmKeysActive);
  cmKeysFree(cmKeysWork);
  memFree(&cmKeysActive);
  memFree(&cmKeysWork);
}
