// Configuration keys of the platform layer and the configuration dialog. The
// live table is read once at start; the dialog edits a working copy loaded
// from the file and writes every key of it back. A save that fails is said so:
// the user is never told that changes were saved when the file was not written.
#include "platform/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cp1252.h"
#include "core/mem.h"
#include "core/profile.h"
#include "host/dialog.h"
#include "platform/app.h"
#include "platform/later.h"

namespace {
const char* const cfgSection = "Configuration";
const char* const cfgFontsSection = "Korvelune Fonts";

// Texts by id in the language library, with the program's own as fallback.
enum CfgText {
  // The ids serve twice: as string numbers in the language library and as indexes into
  // cfgFallbackText, whose empty first entry makes index and id agree. Style font names start at
  // 10, so a new message must not run into that range.
  CT_TITLE = 1, CT_NO_MEMORY, CT_INVALID, CT_COLUMNS, CT_ROWS, CT_RESTART, CT_NOT_SAVED, CT_NO_DIALOG,
  CT_STYLE_FONT = 10
};
const char* const cfgFallbackText[] = {
    "",
    "Korvelune Configuration",
    "Insufficient memory for configuration",
    "Invalid entry:\n",
    "Columns must be at least %d",
    "Rows must be at least %d",
    "Changes will not be in effect until Korvelune is restarted",
    "The configuration could not be saved to %s.",
    "This dialog is missing from the language library.",
};
const char* const cfgStyleFontNames[CFG_STYLE_FONTS] = {
    "Base Font", "Italic Font", "Sub-script", "Super-script", "Strikeout Font", "Greek Font",
    "l-graphic Font", "b-graphic Font", "Gothic", "Script Font", "Small-caps Font",
};

// The built-in screen-font choices, used when the profile file names none.
struct CfgChoice {
  // The value has the form file,width,height, which cfgApplyScreenFont takes apart.
  std::string name, value;
};
const CfgChoice cfgBuiltinChoices[] = {
    {"6x8 DOS WYSIWYG", "kff6x8.fon,6,8"},    {"7x13 DOS WYSIWYG", "kff7x13.fon,7,13"},
    {"8x8 DOS WYSIWYG", "kff8x8.fon,8,8"},    {"8x10 DOS WYSIWYG", "kff8x10.fon,8,10"},
    {"8x14 DOS WYSIWYG", "kff8x14.fon,8,14"}, {"8x16 DOS WYSIWYG", "kff8x16.fon,8,16"},
};

// Dialog controls.
enum {
  // Control numbers of two dialogs share this list. CTL_RESTORE and CTL_SIZES are both 1005
  // without clashing, because the sizes list belongs to the font dialog, which runs without a
  // command handler.
  CTL_OK = 1, CTL_CANCEL = 2, CTL_TITLE = 100, CTL_ROWS = 101, CTL_COLUMNS = 102, CTL_OWN_FONTS = 104,
  CTL_MODERN = 105, CTL_FONT_LIST = 109, CTL_DEFINE = 1001, CTL_FONT = 1002, CTL_RESTORE = 1005, CTL_SAVE = 1015,
  CTL_CLEARTYPE = 1004, CTL_SIZES = 1005, CTL_FAMILIES = 1006
};
enum { DLG_FONT = 118, DLG_CONFIG = 205 };
// Positions in IniKeyTable, not ids. Inserting or moving a table row means changing these as well
// as the literal index 3 in cfgSaveFromDialog.
enum { KEY_KFF_NAME = 7, KEY_KFF_HEIGHT = 8, KEY_KFF_WIDTH = 9, KEY_FONT_BASE = 10, KEY_WINDOWS_FONT = 33 };

// The language library comes first; a negative result from hostResString leads to the built-in
// texts. An id known to neither gives an empty string, so callers need no check.
std::string cfgText(int id) {
  char buf[1100];
  if (hostResString(cfgLanguage(), id, buf, sizeof buf) >= 0) return buf;
  if (id >= CT_STYLE_FONT && id < static_cast<int>(CT_STYLE_FONT) + static_cast<int>(CFG_STYLE_FONTS)) return cfgStyleFontNames[id - CT_STYLE_FONT];
  if (id > 0 && id < static_cast<int>(sizeof cfgFallbackText / sizeof *cfgFallbackText)) return cfgFallbackText[id];
  return "";
}

int cfgBox(HostWnd owner, const std::string& text, uint32_t type) {
  return hostMessageBox(owner, text.c_str(), cfgText(CT_TITLE).c_str(), type);
}

// A null table stands for the live one. The comparison is case-sensitive, and the result points
// into the table itself, so writing through it changes that table.
IniKey* cfgFind(const char* key, const IniKey* table) {
  IniKey* t = const_cast<IniKey*>(table ? table : IniKeyTable);
  if (!key) return nullptr;
  for (int i = 0; i < CFG_KEYS; ++i)
    if (std::strcmp(t[i].name, key) == 0) return &t[i];
  return nullptr;
}

// Releases whatever the entry owns, whichever kind it is. Later code tests both pointers for null
// to see whether a value exists, so they must be null once this is done.
void cfgDropValue(IniKey& k) {
  memFree(&k.text);
  memFree(&k.font);
}

// The window layer's view of the live table.
int cfgHookInt(const char* key, int dflt) { return cfgInt(key, dflt, nullptr); }
// Gives an empty string, not null, for an unknown key or a missing value. A font key answers with
// its face name, kept in a static buffer per key, so asking for another font does not disturb an
// earlier answer. A text answer points into the live table and lasts until that value is released.
const char* cfgHookText(const char* key) {
  static char faces[CFG_KEYS][33];
  const IniKey* k = cfgFind(key, nullptr);
  if (!k) return "";
  if (k->kind == CFG_FONT) {
    size_t i = static_cast<size_t>(k - IniKeyTable);
    faces[i][0] = '\0';
    if (k->font) cfgFontFace(k->font, faces[i], sizeof faces[i]);
    return faces[i];
  }
  return k->text ? k->text : "";
}

}  // namespace

// Each row gives name, value kind, dialog control and control kind, followed by the empty values.
// Control -1 marks a key the configuration dialog does not show; its value passes from the file
// through the working copy and back. Row order matters because the KEY_ constants index it.
IniKey IniKeyTable[CFG_KEYS] = {
    {"Title", CFG_TEXT, 100, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"Rows", CFG_INT, 101, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"Columns", CFG_INT, 102, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"SaveOnExit", CFG_INT, 103, CFG_CTL_CHECK, 0, nullptr, nullptr},
    {"LastXPosition", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"LastYPosition", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"UseKorveluneFonts", CFG_INT, 104, CFG_CTL_CHECK, 0, nullptr, nullptr},
    {"KorveluneFontName", CFG_TEXT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"KorveluneFontHeight", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"KorveluneFontWidth", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"FontBase", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontItalic", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontSubScript", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontSuperScript", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontStrikeOut", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontGreek", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontL-graphic", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontB-graphic", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontGothic", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontScript", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"FontSmallCaps", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"OpeningBitmap", CFG_TEXT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"ProcessSYSCHAR", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorStandard", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorInvStandard", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorBackground", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorError", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorPleasing", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorInvPleasing", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorEditing", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorDimPleasing", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"ColorHiPleasing", CFG_INT, -1, CFG_CTL_NUMBER, 0, nullptr, nullptr},
    {"UseModernLook", CFG_INT, 105, CFG_CTL_CHECK, 0, nullptr, nullptr},
    {"WindowsFont", CFG_FONT, -1, CFG_CTL_TEXT, 0, nullptr, nullptr},
    {"ShowTaskBar", CFG_INT, 106, CFG_CTL_CHECK, 0, nullptr, nullptr},
};

// The bare name holds until iniConfigLoad finds the file; cfgWriteInt and the dialog then write to
// the path stored here.
char cfgProfileName[FILE_PATH_MAX] = "korve.ini";

HostRes* cfgLanguage() {
  // gioLoadLanguage sets resinstance apart from instance only to a loaded bundle.
  void* res = gioResInstance();
  return res && res != gioInstance() ? static_cast<HostRes*>(res) : nullptr;
}

// ---- Font descriptions ----

int cfgFontParse(const char* text, CfgFontDesc* d) {
  // Reads thirteen numbers and then a quoted face name. A number that is missing counts as 0,
  // because the scan stays put at any character that is neither blank, minus nor digit. Text of
  // any form is therefore accepted, and 0 comes back only for a null argument.
  if (!text || !d) return 0;
  *d = CfgFontDesc{};
  long v[13] = {};
  const char* p = text;
  for (long& n : v) {
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = *p == '-';
    if (neg) ++p;
    long x = 0;
    while (*p >= '0' && *p <= '9') {
      // Digits beyond the limit are skipped but not added, so the value stays at or below
      // 999999999 and fits the 32-bit fields.
      if (x < 100000000L) x = x * 10 + (*p - '0');
      ++p;
    }
    n = neg ? -x : x;
  }
  d->height = static_cast<int32_t>(v[0]);
  d->width = static_cast<int32_t>(v[1]);
  d->escapement = static_cast<int32_t>(v[2]);
  d->orientation = static_cast<int32_t>(v[3]);
  d->weight = static_cast<int32_t>(v[4]);
  uint8_t* bytes[8] = {&d->italic, &d->underline, &d->strikeout, &d->charset,
                       &d->outPrecision, &d->clipPrecision, &d->quality, &d->pitchFamily};
  // The order of these eight fields must match the one cfgFontFormat prints, or saved fonts would
  // come back with their attributes exchanged.
  for (int i = 0; i < 8; ++i) *bytes[i] = static_cast<uint8_t>(v[5 + i]);
  const char* q = std::strchr(p, '"');
  if (q) {
    ++q;
    // At most 31 characters are taken; the description was zeroed before, so the name stays
    // terminated. Bytes are code page 1252 and are stored as UTF-16 units.
    for (int i = 0; i < 31 && q[i] && q[i] != '"'; ++i) d->face[i] = static_cast<uint16_t>(cpToUnicode(static_cast<uint8_t>(q[i])));
  }
  return 1;
}

// The reverse of the face conversion in cfgFontParse. Characters without a code page 1252
// equivalent become a question mark, a null description gives an empty name, and the result is cut
// to fit and terminated.
void cfgFontFace(const CfgFontDesc* d, char* out, int cap) {
  if (!out || cap <= 0) return;
  int n = 0;
  for (int i = 0; d && i < 32 && d->face[i] && n < cap - 1; ++i) {
    int c = cpFromUnicode(d->face[i]);
    out[n++] = static_cast<char>(c < 0 ? '?' : c);
  }
  out[n] = '\0';
}

int cfgFontFormat(const CfgFontDesc* d, char* out, int cap) {
  if (!d || !out || cap <= 0) return 0;
  char face[33];
  cfgFontFace(d, face, sizeof face);
  int n = std::snprintf(out, static_cast<size_t>(cap), "%d %d %d %d %d %u %u %u %u %u %u %u %u \"%s\"", d->height,
                        d->width, d->escapement, d->orientation, d->weight, d->italic, d->underline, d->strikeout,
                        d->charset, d->outPrecision, d->clipPrecision, d->quality, d->pitchFamily, face);
  // snprintf reports the length it needed, so a value of cap or more means the text was cut. That
  // counts as failure, although the buffer then holds the cut text.
  return n < 0 || n >= cap ? 0 : n;
}

// ---- Tables ----

IniKey* cfgTableNew() {
  // Only the description of each key is copied, and the names are shared with the live table.
  // Values start as 0 or null, not as the -1 that marks a missing number, so cfgLoad has to follow
  // before the table is used.
  IniKey* t = static_cast<IniKey*>(memAllocZero(sizeof(IniKey) * CFG_KEYS));
  if (!t) return nullptr;
  for (int i = 0; i < CFG_KEYS; ++i) {
    t[i].name = IniKeyTable[i].name;
    t[i].kind = IniKeyTable[i].kind;
    t[i].control = IniKeyTable[i].control;
    t[i].ctlKind = IniKeyTable[i].ctlKind;
  }
  return t;
}

// Pointers handed out earlier by cfgString for this table are dead after this call. Numbers become
// 0, which cfgInt treats as a real value, unlike -1.
void cfgTableClear(IniKey* table) {
  if (!table) return;
  for (int i = 0; i < CFG_KEYS; ++i) {
    cfgDropValue(table[i]);
    table[i].ival = 0;
  }
}

// The values go first, since the table holds the only pointers to them.
void cfgTableFree(IniKey* table) {
  cfgTableClear(table);
  memFree(&table);
}

// With keep set, keys the file lacks retain their present value; otherwise they become -1 or
// empty. Running out of memory for one key does not stop the loop: the remaining keys are still
// read, and the result is 0.
int cfgLoad(IniKey* table, const char* file, int keep) {
  if (!table) return 0;
  int ok = 1;
  for (int i = 0; i < CFG_KEYS; ++i) {
    IniKey& k = table[i];
    if (k.kind == CFG_INT) {
      // -1 is both the default for a missing key and a possible stored number, so a key saved as
      // -1 counts as not set.
      int v = iniReadInt(cfgSection, k.name, -1, file);
      if (!keep || v != -1) k.ival = v;
      continue;
    }
    char text[CFG_TEXT_MAX];
    iniReadString(cfgSection, k.name, "", text, sizeof text, file);
    // This test has to come before the old value is dropped, or keep would lose it.
    if (keep && !text[0]) continue;
    cfgDropValue(k);
    if (!text[0]) continue;
    if (k.kind == CFG_TEXT) {
      k.text = memStrDup(text);
      if (!k.text) ok = 0;
    } else {
      k.font = static_cast<CfgFontDesc*>(memAllocZero(sizeof(CfgFontDesc)));
      if (k.font) cfgFontParse(text, k.font);
      else ok = 0;
    }
  }
  return ok;
}

// Keys without a value are written too, as -1 or as an empty text, which cfgLoad reads back as not
// set. A failed write does not end the loop, so after a result of 0 some keys may already be in
// the file.
int cfgSave(const IniKey* table, const char* file) {
  if (!table) return 0;
  int ok = 1;
  for (int i = 0; i < CFG_KEYS; ++i) {
    const IniKey& k = table[i];
    char value[CFG_TEXT_MAX + 32];
    value[0] = '\0';
    if (k.kind == CFG_INT) std::snprintf(value, sizeof value, "%d", k.ival);
    else if (k.kind == CFG_TEXT && k.text) std::snprintf(value, sizeof value, "%s", k.text);
    else if (k.kind == CFG_FONT && k.font) cfgFontFormat(k.font, value, sizeof value);
    if (!iniWriteString(cfgSection, k.name, value, file)) ok = 0;
  }
  return ok;
}

// The default covers an unknown key, a key of another kind and the -1 left by a missing entry. A
// stored 0 is returned as 0.
int cfgInt(const char* key, int dflt, const IniKey* table) {
  const IniKey* k = cfgFind(key, table);
  if (!k || k->kind != CFG_INT || k->ival == -1) return dflt;
  return k->ival;
}

// The result belongs to the table, or is the caller's own default, and must not be freed. An empty
// text counts as missing.
const char* cfgString(const char* key, const char* dflt, const IniKey* table) {
  const IniKey* k = cfgFind(key, table);
  if (!k || k->kind != CFG_TEXT || !k->text || !k->text[0]) return dflt;
  return k->text;
}

// Slot 0 is FontBase, slot 10 FontSmallCaps and slot 23 WindowsFont, because the slot is added to
// KEY_FONT_BASE. Slots that land on a key of another kind give 0. The destination is zeroed first,
// so it is defined even on failure.
int cfgFontDesc(int slot, CfgFontDesc* dst, const IniKey* table) {
  if (!dst) return 0;
  *dst = CfgFontDesc{};
  if (slot < 0 || slot + KEY_FONT_BASE >= CFG_KEYS) return 0;
  const IniKey& k = (table ? table : IniKeyTable)[slot + KEY_FONT_BASE];
  if (k.kind != CFG_FONT || !k.font) return 0;
  *dst = *k.font;
  return 1;
}

// Writes to the file only; the live table keeps its old number, and a failed write is not
// reported.
void cfgWriteInt(const char* key, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  iniWriteString(cfgSection, key, text, cfgProfileName);
}

int iniConfigLoad(int argc, char** argv) {
  (void)argv;
  // The file search for reading; a name without a folder part gets "./".
  FileRec f{};
  f.handle = -1;
  std::snprintf(cfgProfileName, sizeof cfgProfileName, "korve.ini");
  if (fileOpenSearch("korve.ini", "", &f) && f.path[0]) {
    std::string found = std::strchr(f.path, '/') ? std::string(f.path) : "./" + std::string(f.path);
    // A path too long for the buffer is not cut short; the plain file name set above stays in
    // force.
    if (found.size() < sizeof cfgProfileName) std::memcpy(cfgProfileName, found.c_str(), found.size() + 1);
  }
  // The search was needed only for the path. The record is closed before the profile functions use
  // the file by name.
  if (f.flags & FILE_OPEN) fileClose(&f);
  cfgTableClear(IniKeyTable);
  cfgLoad(IniKeyTable, cfgProfileName, 0);
  // From here on other layers reach the configuration through these hooks, so the table is filled
  // before they are installed.
  gioLater.configInt = cfgHookInt;
  gioLater.configText = cfgHookText;
  gioLater.configWriteInt = cfgWriteInt;
  gioLater.configDialog = cfgDialog;
  return argc;
}

// ---- Checks of a save ----

int cfgCheck(const IniKey* table, char* msg, int cap, int* control) {
  struct Rule {
    const char* key;
    int least, text, control;
  };
  static const Rule rules[] = {
      {"Columns", 80, CT_COLUMNS, CTL_COLUMNS},
      {"Rows", 25, CT_ROWS, CTL_ROWS},
  };
  // Rules are tried in order and the first failure is reported, so only one message and one
  // control come back. A 0 passes as not specified: 0 or 80 columns are accepted, 79 is refused.
  for (const Rule& r : rules) {
    const IniKey* k = cfgFind(r.key, table);
    if (!k || k->ival == 0 || k->ival >= r.least) continue;  // -1 (4294967295) fails
    // The text serves as the format string, so a translation has to keep its single %d for the
    // minimum.
    if (msg && cap > 0) std::snprintf(msg, static_cast<size_t>(cap), cfgText(r.text).c_str(), r.least);
    if (control) *control = r.control;
    return 0;
  }
  return 1;
}

// Splits file,width,height at the commas. "kff8x14.fon,8,14" sets name kff8x14.fon, width 8 and
// height 14; a name alone gets 7 by 13. The value has width first, while the table has the height
// key before the width key. A result of 0 means a null argument or no memory for the name.
int cfgApplyScreenFont(IniKey* table, const char* value) {
  if (!table || !value) return 0;
  std::string v = value;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = v.find(',', start);
    // At least one part is stored even for an empty value, which is why parts[0] can be used below
    // without a check.
    parts.push_back(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  IniKey& name = table[KEY_KFF_NAME];
  memFree(&name.text);
  if (!parts[0].empty()) {
    name.text = memStrDup(parts[0].c_str());
    if (!name.text) return 0;
  }
  table[KEY_KFF_WIDTH].ival = parts.size() > 1 && !parts[1].empty() ? std::atoi(parts[1].c_str()) : 7;
  table[KEY_KFF_HEIGHT].ival = parts.size() > 2 && !parts[2].empty() ? std::atoi(parts[2].c_str()) : 13;
  return 1;
}

// ---- The font dialog ----

namespace {

struct FontDlgState {
  std::vector<std::string> families;
};

// Keeps one entry per face name, since the enumeration may report a face more than once. The
// length is bounded because the name might fill its array without a terminator. The return value
// turns 0 when the list reaches 2000 names.
int cfgCollectFamily(const HostFontFamily* fam, void* ctx) {
  auto* list = static_cast<std::vector<std::string>*>(ctx);
  std::string face(fam->face, strnlen(fam->face, sizeof fam->face));
  for (const std::string& f : *list)
    if (f == face) return 1;
  list->push_back(face);
  return list->size() < 2000;
}

// The fallback of 96 also protects the point conversion, which divides by this number.
int cfgDpi() {
  int dpi = hostMetric(HOST_METRIC_DPI_Y);
  return dpi > 0 ? dpi : 96;
}

// The font dialog of the main dialog's button handlers.
int cfgFontDialogRun(HostWnd owner, CfgFontDesc* desc) {
  HostDlgTemplate t;
  if (!hostResDialog(cfgLanguage(), DLG_FONT, &t)) {
    cfgBox(owner, cfgText(CT_NO_DIALOG), HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    return 0;
  }
  HostDlg* dlg = hostDlgCreate(&t);
  if (!dlg) {
    cfgBox(owner, cfgText(CT_NO_MEMORY), HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    return 0;
  }
  std::vector<std::string> families;
  hostEnumFonts(cfgCollectFamily, &families);
  char face[33];
  cfgFontFace(desc, face, sizeof face);
  for (size_t i = 0; i < families.size(); ++i) {
    hostDlgListAdd(dlg, CTL_FAMILIES, families[i].c_str());
    if (face[0] && families[i] == face) hostDlgListSelect(dlg, CTL_FAMILIES, static_cast<int>(i));
  }
  // Sizes are added from 1 upward, so row and size differ by one; the selection code below depends
  // on that.
  for (int pt = 1; pt <= 127; ++pt) hostDlgListAdd(dlg, CTL_SIZES, std::to_string(pt).c_str());
  // Height in pixels to whole points: tenths of a point, rounded.
  long tenths = std::labs(static_cast<long>(desc->height)) * 10 * 72 / cfgDpi();
  // Adding 5 before dividing rounds tenths to whole points. At 96 dots per inch a height of -16
  // gives 120 tenths and so 12 points. Sizes outside the list leave no row selected.
  int points = static_cast<int>((tenths + 5) / 10);
  if (points >= 1 && points <= 127) hostDlgListSelect(dlg, CTL_SIZES, points - 1);
  hostDlgSetCheck(dlg, CTL_CLEARTYPE, (desc->quality & 5) == 5);
  int r = hostDlgRun(dlg, owner, nullptr, nullptr);
  int changed = 0;
  if (r == CTL_OK) {
    // The result is built afresh, so width, angles, italic and the other fields not set here
    // return to 0. The caller's description changes only after OK.
    CfgFontDesc n{};
    int sel = hostDlgListSel(dlg, CTL_SIZES);
    // With no row selected the size computed from the old height is used; if that is 0 as well,
    // the old height stays.
    int pts = sel >= 0 ? sel + 1 : points;
    n.height = pts > 0 ? -(pts * cfgDpi() / 72) : desc->height;
    n.weight = 400;
    n.charset = HOST_CHARSET_DEFAULT;
    n.quality = hostDlgCheck(dlg, CTL_CLEARTYPE) ? 5 : 0;
    char fam[64];
    int fsel = hostDlgListSel(dlg, CTL_FAMILIES);
    if (fsel >= 0 && hostDlgListText(dlg, CTL_FAMILIES, fsel, fam, sizeof fam) > 0) {
      for (int i = 0; i < 31 && fam[i]; ++i) n.face[i] = static_cast<uint16_t>(cpToUnicode(static_cast<uint8_t>(fam[i])));
    } else {
      // No family was chosen, so the whole old name is carried over.
      std::memcpy(n.face, desc->face, sizeof n.face);
    }
    *desc = n;
    changed = 1;
  }
  hostDlgFree(dlg);
  return changed;
}

// ---- The configuration dialog ----

struct CfgDlgState {
  // The dialog edits this table, not the live one, so cancelling needs no undo. It belongs to
  // cfgDialog, which frees it.
  IniKey* copy;
  std::vector<CfgChoice> choices;
  HostWnd owner;
  std::string file;
};

// The list has two meanings. With the program's own fonts checked, its rows index the screen-font
// choices; otherwise they are style fonts counted from FontBase. cfgReadControls and cfgDlgCommand
// look at the same check box before they interpret a row.
void cfgFillList(HostDlg* dlg, CfgDlgState& st) {
  hostDlgListClear(dlg, CTL_FONT_LIST);
  if (hostDlgCheck(dlg, CTL_OWN_FONTS)) {
    const char* name = st.copy[KEY_KFF_NAME].text ? st.copy[KEY_KFF_NAME].text : "";
    int sel = -1;
    for (size_t i = 0; i < st.choices.size(); ++i) {
      hostDlgListAdd(dlg, CTL_FONT_LIST, st.choices[i].name.c_str());
      // The stored name is compared with the start of the choice's value, so kff8x14.fon finds
      // "kff8x14.fon,8,14". The loop goes on after a match, which leaves the last one selected.
      if (st.choices[i].value.compare(0, std::strlen(name), name) == 0) sel = static_cast<int>(i);
    }
    hostDlgListSelect(dlg, CTL_FONT_LIST, sel);
  } else {
    for (int i = 0; i < CFG_STYLE_FONTS; ++i) hostDlgListAdd(dlg, CTL_FONT_LIST, cfgText(CT_STYLE_FONT + i).c_str());
    hostDlgListSelect(dlg, CTL_FONT_LIST, 0);
  }
}

// Defining style fonts makes sense only while the program's own fonts are off, and the separate
// font button only with the modern look on.
void cfgEnableButtons(HostDlg* dlg) {
  hostDlgEnable(dlg, CTL_DEFINE, !hostDlgCheck(dlg, CTL_OWN_FONTS));
  hostDlgEnable(dlg, CTL_FONT, hostDlgCheck(dlg, CTL_MODERN));
}

// Every entry whose control the dialog has shows its value.
void cfgFillControls(HostDlg* dlg, CfgDlgState& st) {
  for (int i = 0; i < CFG_KEYS; ++i) {
    const IniKey& k = st.copy[i];
    if (k.control < 0) continue;
    char num[16];
    switch (k.ctlKind) {
      case CFG_CTL_TEXT: hostDlgSetText(dlg, k.control, k.text ? k.text : ""); break;
      case CFG_CTL_NUMBER:
        // Numbers are shown unsigned, so a missing value of -1 appears as 4294967295;
        // cfgReadControls turns that text back into -1.
        std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(k.ival));
        hostDlgSetText(dlg, k.control, num);
        break;
      case CFG_CTL_CHECK: hostDlgSetCheck(dlg, k.control, k.ival != 0); break;
      default: break;
    }
  }
  // This and the next call read the check boxes, so they must follow the loop that sets them.
  cfgFillList(dlg, st);
  cfgEnableButtons(dlg);
  hostDlgSetFocus(dlg, CTL_TITLE);
}

// Reads the controls back into the copy. Entries whose control the dialog
// lacks keep their values. 0 when memory ran out.
int cfgReadControls(HostDlg* dlg, CfgDlgState& st) {
  int ok = 1;
  for (int i = 0; i < CFG_KEYS; ++i) {
    IniKey& k = st.copy[i];
    if (k.control < 0 || !hostDlgHasItem(dlg, k.control)) continue;
    char text[CFG_TEXT_MAX];
    hostDlgGetText(dlg, k.control, text, sizeof text);
    switch (k.ctlKind) {
      case CFG_CTL_TEXT:
        memFree(&k.text);
        if (text[0]) {
          k.text = memStrDup(text);
          if (!k.text) ok = 0;
        }
        break;
      case CFG_CTL_NUMBER: {
        // Reading stops at the first character that is not a digit, so "80x" gives 80 and an empty
        // field 0. The cap at 4294967295 prevents overflow, and that value becomes -1 in the
        // signed field.
        unsigned long long v = 0;
        for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
          if ((v = v * 10 + static_cast<unsigned>(*p - '0')) > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
        k.ival = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
      }
      case CFG_CTL_CHECK:
        k.ival = hostDlgCheck(dlg, k.control);
        break;
      default: break;
    }
  }
  // Only in this mode is the selected row a screen-font choice. Its name, width and height replace
  // those in the copy; with no selection they stay.
  if (hostDlgCheck(dlg, CTL_OWN_FONTS)) {
    int sel = hostDlgListSel(dlg, CTL_FONT_LIST);
    if (sel >= 0 && sel < static_cast<int>(st.choices.size()) &&
        !cfgApplyScreenFont(st.copy, st.choices[static_cast<size_t>(sel)].value.c_str()))
      ok = 0;
  }
  return ok;
}

// Works on a local description, so a cancelled font dialog leaves the entry untouched. An entry
// without a font gets its block only after OK.
void cfgEditFont(HostDlg* dlg, CfgDlgState& st, int entry) {
  IniKey& k = st.copy[entry];
  CfgFontDesc desc{};
  if (k.font) desc = *k.font;
  // Adding 36, half of 72, rounds the pixel height: at 96 dots per inch 804 / 72 gives 11, stored
  // as -11. The negative sign follows the convention for character height rather than cell height.
  if (entry == KEY_WINDOWS_FONT && !desc.face[0]) {
    // The modern look's fallback: Courier New at 8 points.
    desc.height = -(8 * cfgDpi() + 36) / 72;
    desc.weight = 400;
    desc.charset = HOST_CHARSET_DEFAULT;
    const char* cn = "Courier New";
    for (int i = 0; cn[i]; ++i) desc.face[i] = static_cast<uint16_t>(cn[i]);
  }
  if (!cfgFontDialogRun(hostDlgWindow(dlg), &desc)) return;
  if (!k.font) {
    k.font = static_cast<CfgFontDesc*>(memAllocZero(sizeof(CfgFontDesc)));
    if (!k.font) return;
  }
  *k.font = desc;
}

// Reads, checks and writes in that order, and stops with a message at the first step that fails. A
// 0 keeps the dialog open; what was typed is by then already in the working copy, but the live
// table is unchanged.
int cfgSaveFromDialog(HostDlg* dlg, CfgDlgState& st) {
  if (!cfgReadControls(dlg, st)) {
    cfgBox(hostDlgWindow(dlg), cfgText(CT_NO_MEMORY), HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    return 0;
  }
  char msg[256];
  int control = 0;
  if (!cfgCheck(st.copy, msg, sizeof msg, &control)) {
    cfgBox(hostDlgWindow(dlg), cfgText(CT_INVALID) + msg, HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    hostDlgSetFocus(dlg, control);
    return 0;
  }
  if (!cfgSave(st.copy, st.file.c_str())) {
    char text[FILE_PATH_MAX + 200];
    std::snprintf(text, sizeof text, cfgText(CT_NOT_SAVED).c_str(), st.file.c_str());
    cfgBox(hostDlgWindow(dlg), text, HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    return 0;
  }
  IniKeyTable[3].ival = st.copy[3].ival;  // "SaveOnExit" takes effect at once
  cfgBox(hostDlgWindow(dlg), cfgText(CT_RESTART), HOST_MB_OK | HOST_MB_ICONINFORMATION);
  return 1;
}

// Returns 1 for the events it handles and 0 for the rest, cancelling included. The context is the
// state that cfgDialog passed to hostDlgRun.
int cfgDlgCommand(HostDlg* dlg, int id, int code, void* ctx) {
  CfgDlgState& st = *static_cast<CfgDlgState*>(ctx);
  if (code == HOST_DLGN_INIT) return 1;
  if (code == HOST_DLGN_CANCEL) return 0;
  // Switching the box changes what the list rows mean, so the list has to be rebuilt along with
  // the buttons.
  if (id == CTL_OWN_FONTS && code == HOST_DLGN_CLICKED) {
    cfgEnableButtons(dlg);
    cfgFillList(dlg, st);
    return 1;
  }
  if (id == CTL_MODERN && code == HOST_DLGN_CLICKED) {
    cfgEnableButtons(dlg);
    return 1;
  }
  if ((id == CTL_FONT_LIST && code == HOST_DLGN_DBLCLK) || (id == CTL_DEFINE && code == HOST_DLGN_CLICKED)) {
    int row = hostDlgListSel(dlg, CTL_FONT_LIST);
    // Double-clicking a screen-font choice does nothing, since only style font rows have a
    // description to edit. Row 0 edits FontBase, row 1 FontItalic.
    if (!hostDlgCheck(dlg, CTL_OWN_FONTS) && row >= 0 && row < CFG_STYLE_FONTS) cfgEditFont(dlg, st, KEY_FONT_BASE + row);
    return 1;
  }
  if (id == CTL_FONT && code == HOST_DLGN_CLICKED) {
    cfgEditFont(dlg, st, KEY_WINDOWS_FONT);
    return 1;
  }
  // Restoring means going back to the file's contents, not to built-in defaults: unsaved edits are
  // dropped and the controls refilled.
  if (id == CTL_RESTORE && code == HOST_DLGN_CLICKED) {
    cfgTableClear(st.copy);
    if (!cfgLoad(st.copy, st.file.c_str(), 0))
      cfgBox(hostDlgWindow(dlg), cfgText(CT_NO_MEMORY), HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    cfgFillControls(dlg, st);
    return 1;
  }
  if ((id == CTL_SAVE || id == CTL_OK) && code == HOST_DLGN_CLICKED) {
    // OK and Save act alike, and the dialog ends only once the file has been written.
    if (cfgSaveFromDialog(dlg, st)) hostDlgEnd(dlg, CTL_SAVE);
    return 1;
  }
  return 0;
}

// The screen-font choices of the profile file, or the built-in ones (which
// are then written into the file for the user to edit).
void cfgReadChoices(CfgDlgState& st) {
  char names[1024];
  // A null key asks for the names of the section, each ended by a zero byte. The loop steps over
  // name and terminator, so names of 3 and 5 characters start at 0 and 4.
  int n = iniReadString(cfgFontsSection, nullptr, "", names, sizeof names, st.file.c_str());
  for (int at = 0; at < n;) {
    const char* name = names + at;
    size_t len = strnlen(name, static_cast<size_t>(n - at));
    char value[CFG_TEXT_MAX];
    iniReadString(cfgFontsSection, name, "", value, sizeof value, st.file.c_str());
    st.choices.push_back({name, value});
    at += static_cast<int>(len) + 1;
  }
  // One entry in the file is enough to replace the whole built-in list; the two are not merged.
  if (!st.choices.empty()) return;
  for (const CfgChoice& c : cfgBuiltinChoices) {
    st.choices.push_back(c);
    iniWriteString(cfgFontsSection, c.name.c_str(), c.value.c_str(), st.file.c_str());
  }
}

}  // namespace

int cfgFontDialog(HostWnd owner, CfgFontDesc* desc) { return desc ? cfgFontDialogRun(owner, desc) : 0; }

// Loads its copy from the file, so it shows what was saved last even where the running program
// still uses older values. Template, table, dialog and contents must all be there before the
// dialog runs; a failure shows a message and returns.
void cfgDialog(HostWnd owner) {
  HostDlgTemplate t;
  if (!hostResDialog(cfgLanguage(), DLG_CONFIG, &t)) {
    cfgBox(owner, cfgText(CT_NO_DIALOG), HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    return;
  }
  CfgDlgState st;
  st.owner = owner;
  st.file = cfgProfileName;
  st.copy = cfgTableNew();
  HostDlg* dlg = st.copy ? hostDlgCreate(&t) : nullptr;
  if (!st.copy || !dlg || !cfgLoad(st.copy, st.file.c_str(), 0)) {
    cfgBox(owner, cfgText(CT_NO_MEMORY), HOST_MB_OK | HOST_MB_ICONEXCLAMATION);
    cfgTableFree(st.copy);
    hostDlgFree(dlg);
    return;
  }
  cfgReadChoices(st);
  cfgFillControls(dlg, st);
  // The handler works on st, a local variable, so the dialog has to be finished and freed before
  // this function returns.
  hostDlgRun(dlg, owner, cfgDlgCommand, &st);
  hostDlgFree(dlg);
  cfgTableFree(st.copy);
}
