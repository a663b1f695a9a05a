// The font selection sheet. The sheet is an option list read from the file
// that message 33815 names; the fields are found by key. The edited
// description is a copy: the caller's is written only on F10. Every field is
// filled from font matching on a request built from the description, and a
// value the printer does not offer at that level is shown in parentheses;
// the first such field (the first failing level) stops the queries below it.
#include "print/setup/fontsel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "print/base/fontmatch.h"
#include "print/setup/hdwpref.h"
#include "print/base/printer.h"
#include "print/setup/keycodes.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

enum : int {
  K_F2 = 316,
  K_BKSP = 744,
};

// The removals prFontOptions asks for.
enum : uint16_t { FSEL_NO_COLOUR = 0x80, FSEL_NO_PITCH = 0x100, FSEL_NO_DECO = 0x200 };

// An attribute group: its field, its mask and, per choice, the bit and word.
struct FselGroup {
  int key;
  uint16_t mask;
  int count;
  uint16_t bits[5];
  int words[5];
};
const FselGroup kGroups[] = {
    {FSEL_KEY_WIDTH, FI_WIDTH_MASK, 4, {FI_NORMAL, FI_ELITE, FI_CONDENSED, FI_EXPANDED}, {9, 3, 2, 5}},
    {FSEL_KEY_POSTURE, FI_POSTURE_MASK, 2, {FI_UPRIGHT, FI_ITALIC}, {9, 7}},
    {FSEL_KEY_WEIGHT, FI_WEIGHT_MASK, 4, {FI_WEIGHT_NORMAL, FI_MEDIUM, FI_BOLD, FI_BLACK}, {9, 8, 1, 6}},
    {FSEL_KEY_DECO, FI_DECO_MASK, 5, {0, FI_STRIKE, FI_UNDERLINE, FI_DUNDERLINE, FI_DECO4}, {16, 10, 13, 4, 21}},
};

// The data-kind names by pf_kind, and the orientation words.
const int kKindNames[] = {32868, 32867, 32871, 32864, 32865, 32870, 32866, 32899, 32900};
enum : int { FSEL_ORIENT_UPRIGHT = 34093, FSEL_ORIENT_LANDSCAPE = 34094, FSEL_ORIENT_BOTH = 34095,
             FSEL_ORIENT_SIDEWAYS = 34096 };

struct FselState {
  FontId id{};
  PrFont req{};
  OptRec* list = nullptr;
  int level = 0;           // the first failing level
  bool noMemory = false;
  int16_t shown[12] = {};  // the choices as last filled, by key
  bool make = false;       // the make-font sheet: only offered values are taken
};
FselState fs;

const FselGroup* fselGroup(int key) {
  for (const FselGroup& g : kGroups)
    if (g.key == key) return &g;
  return nullptr;
}

void fselText(OptRec* r, const std::string& text) {
  if (r && !optSetLabel(&r->opt_text, text.c_str())) fs.noMemory = true;
}

// A number in tenths with one decimal and the configured separator.
std::string fselTenths(unsigned tenths) {
  char t[32];
  std::snprintf(t, sizeof t, "%3.1f", tenths / 10.0);
  for (char* p = t; *p; ++p)
    if (*p == '.') *p = mathDecimalSep;
  return t;
}

// A typed number times ten; false when the text is no number.
bool fselTypedTenths(const char* text, double* out) {
  std::string t;
  for (const char* p = text; *p; ++p) t += *p == mathDecimalSep ? '.' : *p;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  size_t start = t.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  char* end = nullptr;
  double x = std::strtod(t.c_str() + start, &end);
  if (end == t.c_str() + start || *end) return false;
  *out = x * 10.0;
  return true;
}

// The request for the queries, from the edited description.
void fselRequest() {
  prFontRelease(&fs.req);
  fs.req = PrFont{};
  fidToPrFont(&fs.id, &fs.req);
}

// The shown name of the description: the name or the built-in family's word.
std::string fselName() {
  char name[FID_NAME_MAX + 1];
  std::memcpy(name, fs.id.fi_name, sizeof name - 1);
  name[FID_NAME_MAX] = 0;
  return prFontDisplayName(name);
}

std::string fselSetText() {
  const unsigned n = fs.id.fi_symset;
  return n < SYMSET_ENTRIES ? symSetName(static_cast<int>(n)) : "";
}

// The choice of a group from the attribute word (1-based; decoration 1 when
// none is set).
int fselChoice(const FselGroup& g) {
  const uint16_t bits = fs.id.fi_flags & g.mask;
  for (int i = 0; i < g.count; ++i)
    if (g.bits[i] ? (bits & g.bits[i]) != 0 : bits == 0) return i + 1;
  return 1;
}

// Whether the sheet still queries the field of this key.
bool fselQuerying(int key) { return fs.level == 0 || fs.level >= key; }

void fselFillKey(OptRec* r) {
  const int key = r->opt_key;
  int count = 0;
  switch (key) {
    case FSEL_KEY_NAME:
    case FSEL_KEY_SET: {
      const bool name = key == FSEL_KEY_NAME;
      const std::string value = name ? fselName() : fselSetText();
      bool offered = false;
      if (fselQuerying(key)) {
        char** list = static_cast<char**>(fselQuery(name ? 0 : 1, &count));
        for (int i = 0; list && i < count && !offered; ++i) {
          const char* shownName = name ? prFontDisplayName(list[i]) : list[i];
          offered = strCompareNoCase(shownName, value.c_str()) == 0;
        }
        std::free(list);
      }
      if (!offered && fs.level == 0) fs.level = key;
      else if (offered && fs.level == key) fs.level = 0;
      fselText(r, offered ? value : "(" + value + ")");
      break;
    }
    case FSEL_KEY_SIZE: {
      bool offered = false;
      if (fselQuerying(key)) {
        uint16_t* sizes = static_cast<uint16_t*>(fselQuery(2, &count));
        for (int i = 0; sizes && i < count && !offered; ++i) offered = sizes[i] == fs.id.fi_size;
        std::free(sizes);
      }
      if (!offered && fs.level == 0) fs.level = key;
      const std::string value = fselTenths(fs.id.fi_size);
      fselText(r, offered ? value : "(" + value + ")");
      break;
    }
    case FSEL_KEY_WIDTH:
    case FSEL_KEY_POSTURE:
    case FSEL_KEY_WEIGHT:
    case FSEL_KEY_DECO: {
      const FselGroup& g = *fselGroup(key);
      uint16_t offered = 0;
      if (fselQuerying(key)) {
        uint16_t* bits = static_cast<uint16_t*>(fselQuery(key - 1, &count));
        if (bits) offered = *bits;
        std::free(bits);
      }
      const int choice = fselChoice(g);
      std::string words;
      for (int i = 0; i < g.count; ++i) {
        // "None" of the decoration needs nothing of the printer.
        const bool has = g.bits[i] ? (offered & g.bits[i]) != 0 : fselQuerying(key);
        std::string word = fidWord(g.words[i]);
        for (char& c : word)
          if (c == ' ') c = '_';
        if (!words.empty()) words += ' ';
        words += has ? word : "(" + word + ")";
        if (i + 1 == choice && !has && fs.level == 0) fs.level = key;
      }
      fselText(r, words);
      r->opt_value = static_cast<int16_t>(choice);
      fs.shown[key] = r->opt_value;
      break;
    }
    case FSEL_KEY_PITCHMODE: {
      r->opt_value = static_cast<int16_t>((fs.id.fi_pitchmode & 3) + 1);
      fs.shown[key] = r->opt_value;
      if (OptRec* p = optFind(fs.list, FSEL_KEY_PITCH)) {
        if (fs.id.fi_pitchmode & 3) p->opt_flags = static_cast<uint8_t>(p->opt_flags & ~OPTF_HIDDEN);
        else p->opt_flags |= OPTF_HIDDEN;
      }
      break;
    }
    case FSEL_KEY_PITCH:
      fselText(r, fs.id.fi_pitch ? fselTenths(fs.id.fi_pitch) : std::string(fidWord(FW_NO_PITCH)));
      break;
    case FSEL_KEY_COLOUR: {
      char t[16];
      std::snprintf(t, sizeof t, "%d,%d", fs.id.fi_colour & 15, (fs.id.fi_colour >> 4) & 15);
      fselText(r, t);
      break;
    }
    case FSEL_KEY_INFO: {
      int kind = 0;
      if (fs.level == 0 && fselQuery(8, &count)) kind = fs.req.pf_kind;
      std::string line = msgGetText(FSEL_MSG_INFO, nullptr);
      line += msgGetText(kind >= 0 && kind < 9 ? kKindNames[kind] : kKindNames[0], nullptr);
      line += msgGetText(FSEL_MSG_ORIENT, nullptr);
      const int o = fs.req.pf_orient;
      if (fs.make)  // the orientation of the font to be built
        line += msgGetText(fs.id.fi_rotation == 270 ? FSEL_ORIENT_SIDEWAYS : FSEL_ORIENT_UPRIGHT, nullptr);
      else
        line += msgGetText(o == 2 ? FSEL_ORIENT_LANDSCAPE : o == 3 ? FSEL_ORIENT_BOTH
                           : o == 5 ? FSEL_ORIENT_SIDEWAYS : FSEL_ORIENT_UPRIGHT, nullptr);
      if (!optSetLabel(&r->opt_label, line.c_str())) fs.noMemory = true;
      break;
    }
    default:
      break;
  }
}

// Fills the fields from the one of key `from` to the end, the request built
// again from the description. A failing level at or below the first field
// filled is found again.
void fselFill(int from) {
  if (fs.level >= from) fs.level = 0;
  fselRequest();
  for (OptRec* r = fs.list; r; r = r->opt_next)
    if (r->opt_key >= from && r->opt_key <= FSEL_KEY_INFO) fselFillKey(r);
}

void fselFieldSet(EdField* field, const std::string& text) {
  if (!field->ef_buf) return;
  const int cap = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : static_cast<int>(ED_TEXT_MAX);
  strCopyN(field->ef_buf, text.c_str(), cap);
}

bool fselCommitting(int k) { return k == K_F10 || k == K_UP || k == K_DOWN || k == K_ENTER; }

// A field's text without trailing blanks.
std::string fselTrimmed(const char* t) {
  std::string s = t ? t : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// F6 on the face name or symbol set: the printer's names, the current one (or
// the nearest by sorted position) under the cursor.
int fselPickName(EdField* field, bool name) {
  int count = 0;
  char** list = static_cast<char**>(fselQuery(name ? 0 : 1, &count));
  if (!list || count <= 0) {
    std::free(list);
    noiseError();
    return 1;
  }
  std::vector<std::string> shown;
  const std::string current = name ? fselName() : fselSetText();
  int initial = 0;
  for (int i = 0; i < count; ++i) {
    shown.push_back(name ? prFontDisplayName(list[i]) : list[i]);
    if (strCompareNoCase(shown.back().c_str(), current.c_str()) <= 0) initial = i;
  }
  std::free(list);
  const int pick = prSheetPick(shown, initial, name ? fidWord(FW_NAME_TITLE) : nullptr);
  if (pick < 0) {
    keyCurrent = K_ESCAPE;
    return 4;
  }
  fselFieldSet(field, shown[static_cast<size_t>(pick)]);
  keyCurrent = K_F10;
  return 3;
}

void fselStoreName(const std::string& text) {
  std::memset(fs.id.fi_name, 0, sizeof fs.id.fi_name);
  if (text == fidWord(FW_BUILTIN)) fs.id.fi_name[0] = 1;
  else strCopyN(fs.id.fi_name, text.c_str(), FID_NAME_MAX);
}

int fselSizeField(EdField* field) {
  const int k = keyCurrent;
  if (k == K_F6) {
    int count = 0;
    uint16_t* sizes = static_cast<uint16_t*>(fselQuery(2, &count));
    if (!sizes || count <= 0) {
      std::free(sizes);
      noiseError();
      return 1;
    }
    std::vector<std::string> shown;
    int initial = 0;
    for (int i = 0; i < count; ++i) {
      shown.push_back(fselTenths(sizes[i]));
      if (sizes[i] == fs.id.fi_size) initial = i;
    }
    std::free(sizes);
    const int pick = prSheetPick(shown, initial, fidWord(FW_SIZE_TITLE));
    if (pick < 0) {
      keyCurrent = K_ESCAPE;
      return 4;
    }
    fselFieldSet(field, shown[static_cast<size_t>(pick)]);
    keyCurrent = K_F10;
  }
  if (k >= 32 && k < 256 && !(k >= '0' && k <= '9') && k != mathDecimalSep && k != ' ') {
    noiseError();
    return 1;
  }
  if (!fselCommitting(keyCurrent)) return 3;
  double x = 0;
  const bool typed = fselTypedTenths(field->ef_buf ? field->ef_buf : "", &x);
  if (fs.make) {
    // Only a size the printer offers: the first offered one not below the
    // typed size.
    int count = 0;
    uint16_t* sizes = static_cast<uint16_t*>(fselQuery(2, &count));
    if (!sizes || count <= 0) {
      std::free(sizes);
      noiseError();
      return fs.noMemory ? 4 : 1;
    }
    unsigned low = sizes[0], high = sizes[0];
    for (int i = 1; i < count; ++i) {
      low = std::min<unsigned>(low, sizes[i]);
      high = std::max<unsigned>(high, sizes[i]);
    }
    int pick = -1;
    if (typed && x >= low && x <= high + 1.0) {
      const long want = std::lround(x);
      for (int i = 0; i < count; ++i)
        if (sizes[i] >= want && (pick < 0 || sizes[i] < pick)) pick = sizes[i];
      if (pick < 0) pick = static_cast<int>(high);  // within the last tenth
    }
    std::free(sizes);
    if (pick < 0) {
      msgErrorf(msgGetText(FSEL_MSG_SIZE_RANGE, nullptr), fselTenths(low).c_str(), fselTenths(high).c_str());
      return 1;
    }
    x = pick;
  } else if (!typed || x < 10 || x > 999.1) {
    msgErrorf(msgGetText(FSEL_MSG_SIZE_RANGE, nullptr), fselTenths(10).c_str(), fselTenths(999).c_str());
    return 1;
  }
  fs.id.fi_size = static_cast<uint16_t>(std::lround(x));
  fselFill(FSEL_KEY_SIZE);
  fselFieldSet(field, fselTrimmed(optFind(fs.list, FSEL_KEY_SIZE)->opt_text));
  optCurKey = 0;  // the sheet is drawn again
  return 3;
}

int fselPitchField(EdField* field) {
  if (!fselCommitting(keyCurrent)) return 3;
  const std::string text = fselTrimmed(field->ef_buf);
  double x = 0;
  if (strCompareNoCase(text.c_str(), fidWord(FW_NO_PITCH)) == 0) {
    x = 0;
  } else if (!fselTypedTenths(text.c_str(), &x) || x < 0 || x > 999.1) {
    msgErrorf(msgGetText(FSEL_MSG_SIZE_RANGE, nullptr), fselTenths(0).c_str(), fselTenths(999).c_str());
    return 1;
  }
  fs.id.fi_pitch = static_cast<uint16_t>(std::lround(x));
  fselFieldSet(field, fs.id.fi_pitch ? fselTenths(fs.id.fi_pitch) : std::string(fidWord(FW_NO_PITCH)));
  return 3;
}

// Two colour numbers from the chooser: the first becomes the second colour
// (bits 4-7), the second the colour. Escape leaves the colour as it was.
bool fselColourPick() {
  CellRect area = {1, 1, static_cast<int16_t>(scrScreenRows), static_cast<int16_t>(scrScreenCols)};
  void* saved = nullptr;
  popupSave(&area, &saved);
  bool done = false;
  if (colorPick(0, msgGetText(FSEL_MSG_BACKGROUND, nullptr))) {
    const int second = std::atoi(colorPickText) & 15;
    if (colorPick(1, msgGetText(FSEL_MSG_FOREGROUND, nullptr))) {
      const int first = std::atoi(colorPickText) & 15;
      fs.id.fi_colour = static_cast<uint16_t>((fs.id.fi_colour & ~0xFFu) | (second << 4) | first);
      done = true;
    }
  }
  if (saved) popupRestore(&area, &saved);
  optCurKey = 0;  // the sheet is drawn again
  return done;
}

int fselColourField(EdField* field) {
  const int k = keyCurrent;
  if (k != K_F6 && !fselCommitting(k)) return 3;
  int numbers[2] = {0, 0};
  int at = 0;
  for (const char* p = field->ef_buf ? field->ef_buf : ""; *p; ++p) {
    if (*p == ',') at = 1;
    else if (*p >= '0' && *p <= '9' && numbers[at] < 1000) numbers[at] = numbers[at] * 10 + (*p - '0');
  }
  if (k == K_F6 || numbers[0] > 15 || numbers[1] > 15) {
    const bool picked = fselColourPick();
    char t[16];
    std::snprintf(t, sizeof t, "%d,%d", fs.id.fi_colour & 15, (fs.id.fi_colour >> 4) & 15);
    fselFieldSet(field, t);
    if (!picked) {
      keyCurrent = K_ESCAPE;
      return 4;
    }
    keyCurrent = K_F10;
    return 3;
  }
  fs.id.fi_colour = static_cast<uint16_t>((fs.id.fi_colour & ~0xFFu) | (numbers[1] << 4) | numbers[0]);
  return 3;
}

// The field check: the value being edited, its key in optCurKey.
int fselFieldHook(void* arg) {
  if (fs.noMemory) return 4;
  if (optCurKey == 0 || !arg) return 3;  // not a field being edited
  EdField* field = static_cast<EdField*>(arg);
  const int key = optCurKey, k = keyCurrent;
  if (key == FSEL_KEY_NAME || key == FSEL_KEY_SET) {
    const bool name = key == FSEL_KEY_NAME;
    if (k == K_F6) {
      const int r = fselPickName(field, name);
      if (r != 3) return r;
    }
    if (!fselCommitting(keyCurrent)) return 3;
    const std::string text = fselTrimmed(field->ef_buf);
    if (text.empty()) {
      noiseError();
      return 1;
    }
    // A face the printer lacks is taken as typed: the fields show in
    // parentheses what the printer does not offer, and the cursor moves on.
    if (name) fselStoreName(text);
    else fs.id.fi_symset = symSetLookup(text.c_str());
    fselFill(key);
    fselFieldSet(field, fselTrimmed(optFind(fs.list, key)->opt_text));
    optCurKey = 0;  // the sheet is drawn again
    return 3;
  }
  if (key == FSEL_KEY_SIZE) return fselSizeField(field);
  if (key == FSEL_KEY_PITCH) return fselPitchField(field);
  if (key == FSEL_KEY_COLOUR) return fselColourField(field);
  return 3;
}

// A choice changed: the description follows, and the fields from the changed
// one on are filled again unless a field above it already fails.
void fselChoiceChanged(const OptRec* r) {
  const int key = r->opt_key, choice = r->opt_value;
  if (const FselGroup* g = fselGroup(key)) {
    if (choice < 1 || choice > g->count) return;
    fs.id.fi_flags = static_cast<uint16_t>((fs.id.fi_flags & ~g->mask) | g->bits[choice - 1]);
  } else if (key == FSEL_KEY_PITCHMODE) {
    if (choice < 1 || choice > 3) return;
    fs.id.fi_pitchmode = static_cast<uint16_t>((fs.id.fi_pitchmode & ~3u) | static_cast<unsigned>(choice - 1));
  } else {
    return;
  }
  fs.shown[key] = r->opt_value;
  if (fs.level == 0 || fs.level >= key) fselFill(key);
  else fselFillKey(const_cast<OptRec*>(r));
}

// Picks up choices the editor changed by itself (the mouse, typed words).
void fselSyncChoices() {
  for (OptRec* r = fs.list; r; r = r->opt_next)
    if (r->opt_key >= FSEL_KEY_WIDTH && r->opt_key <= FSEL_KEY_PITCHMODE && r->opt_value != fs.shown[r->opt_key] &&
        optKind(r->opt_type) == 'm')
      fselChoiceChanged(r);
}

// The raw value of the face name or size field, for an edit that starts from
// it (not from the parenthesised form shown).
std::string fselRawValue(int key) {
  return key == FSEL_KEY_NAME ? fselName() : key == FSEL_KEY_SET ? fselSetText() : fselTenths(fs.id.fi_size);
}

int fselKeyHook(OptRec** current) {
  if (fs.noMemory) {
    keyCurrent = K_ESCAPE;
    return 0;
  }
  OptRec* cur = current ? *current : nullptr;
  const int k = keyCurrent;
  if (k == KEY_WAKE) {
    fselSyncChoices();
    optCurKey = 0;  // the sheet is drawn again
    return 1;
  }
  fselSyncChoices();
  if (!cur) return 0;
  const int key = cur->opt_key;
  // A choice stepped here, so that the fields below follow at once.
  if (optKind(cur->opt_type) == 'm' && key >= FSEL_KEY_WIDTH && key <= FSEL_KEY_PITCHMODE) {
    const int count = optWordCount(cur);
    int v = cur->opt_value;
    const bool forward = k == ' ' || k == '+' || k == K_RIGHT;
    if (!forward && k != '-' && k != K_LEFT && k != K_BKSP) return 0;
    const FselGroup* g = fselGroup(key);
    uint16_t offered = 0xFFFF;
    if (fs.make && g) {  // the make-font sheet steps over what is not offered
      int n = 0;
      uint16_t* bits = static_cast<uint16_t*>(fselQuery(key - 1, &n));
      offered = bits ? *bits : 0;
      std::free(bits);
    }
    for (int i = 0; i < count; ++i) {
      v = forward ? v % count + 1 : (v - 1 < 1 ? count : v - 1);
      if (!g || v > g->count || (g->bits[v - 1] & offered)) break;
    }
    cur->opt_value = static_cast<int16_t>(v);
    cur->opt_changed = 1;
    fselChoiceChanged(cur);
    optCurKey = 0;  // the sheet is drawn again
    return 6;
  }
  if ((key == FSEL_KEY_NAME || key == FSEL_KEY_SIZE) && (k == K_F2 || k == K_F6 || k == K_RIGHT || k == K_F3)) {
    // The field starts from the value itself; F3 starts it empty.
    const std::string raw = k == K_F3 ? std::string() : fselRawValue(key);
    optEdSetEditText(raw.c_str());
    if (k == K_F3) keyCurrent = K_F2;
  }
  return 0;
}

}  // namespace

void* fselQuery(int type, int* count) {
  *count = 0;
  void* r = prFontFind(&fs.req, type, count);
  if (!r && *count) fs.noMemory = true;
  return r;
}

int fselFirstFailing() { return fs.level; }

namespace {

// The sheet on a copy of font; make: the make-font sheet (the request
// matched already, only the face name, size and the width, posture and
// weight editable).
int fselRun(FontId* font, const PrinterDesc* desc, bool make) {
  PrInfo info{};
  if (!font || !desc || !prGetInfo(&info)) return 0;
  fs = FselState{};
  fs.make = make;
  fs.id = *font;
  if (fs.id.fi_symset > 32) fs.id.fi_symset = 0;

  FileRec file{};
  file.handle = -1;
  char name[FILE_PATH_MAX];
  msgGetText(FSEL_MSG_SHEET, name, sizeof name);
  OptRec* list = optListLoad(name, &file, 1, FM_READ_SHARED);
  if (!list) return 0;
  fs.list = list;
  // The removals the options ask for: the decoration, the pitch fields, the
  // colour with the two records after it.
  auto remove = [&](int key, int after) {
    OptRec* r = optFind(list, key);
    for (int i = 0; r && r != list && i <= after; ++i) {
      OptRec* gone = optUnlink(&r);  // r moves on to the next record
      if (!gone) break;
      memFree(&gone->opt_label);
      memFree(&gone->opt_text);
      memFree(&gone);
    }
  };
  if (prFontOptions & FSEL_NO_DECO) remove(FSEL_KEY_DECO, 0);
  if (prFontOptions & FSEL_NO_PITCH) {
    remove(FSEL_KEY_PITCHMODE, 0);
    remove(FSEL_KEY_PITCH, 0);
  }
  // The make-font sheet keeps its information line.
  if (prFontOptions & FSEL_NO_COLOUR) remove(FSEL_KEY_COLOUR, make ? 0 : 2);
  for (OptRec* r = list; r; r = r->opt_next) {
    const int key = r->opt_key;
    if (key == FSEL_KEY_NAME || key == FSEL_KEY_SET || key == FSEL_KEY_COLOUR || key == FSEL_KEY_INFO)
      r->opt_flags = static_cast<uint8_t>((r->opt_flags & ~OPTF_PROMPT) | 1);
    if (key == FSEL_KEY_INFO) r->opt_type = 'h';
    // Shown but not editable in the make-font sheet.
    const bool fixed = key == FSEL_KEY_SET || (key >= FSEL_KEY_DECO && key <= FSEL_KEY_COLOUR);
    if (make && fixed && (r->opt_type == 'p' || r->opt_type == 'm'))
      r->opt_type = static_cast<uint8_t>(r->opt_type - 'a' + 'A');
  }
  fselFill(FSEL_KEY_NAME);

  optPromptText = msgGetText(FSEL_MSG_PROMPT, nullptr);
  const int16_t rect[4] = {2, 2, static_cast<int16_t>(scrScreenRows - 5), static_cast<int16_t>(scrScreenCols - 1)};
  CellRect area = {rect[0], rect[1], rect[2], rect[3]};
  void* saved = nullptr;
  popupSave(&area, &saved);
  superRepaint = 1;
  if (!fs.noMemory) {
    keyUnget(KEY_WAKE);
    optListEdit(list, rect, fselFieldHook, fselKeyHook, 0);
  }
  const bool kept = !fs.noMemory && keyCurrent == K_F10;
  optEdRelease();
  optListFree(list, &file);
  fs.list = nullptr;
  if (saved) popupRestore(&area, &saved);
  prFontRelease(&fs.req);
  fs.req = PrFont{};
  superRepaint = 1;
  if (kept) *font = fs.id;
  return kept ? 1 : 0;
}

}  // namespace

int prFontSelect(FontId* font, const PrinterDesc* desc) { return fselRun(font, desc, false); }

int prFontSelectLoaded(FontId* font) { return prFontSelect(font, prDesc); }

int mfsFontDialog(FontId* font, const PrinterDesc* desc) {
  if (!font) return 0;
  if (!desc || !prGraphicsOk || !desc->pd_hres || !desc->pd_vres) {
    msgError(FSEL_MSG_NO_GRAPHICS);
    return 0;
  }
  // The sheet starts on the font the request matches.
  PrFont req{};
  fidToPrFont(font, &req);
  int count = 0;
  if (!prFontFind(&req, 8, &count)) {
    prFontRelease(&req);
    msgError(FSEL_MSG_NO_MATCH);
    return 0;
  }
  FontId start{};
  fidFromPrFont(&start, &req);
  start.fi_rotation = font->fi_rotation;
  prFontRelease(&req);
  const int kept = fselRun(&start, desc, true);
  if (kept) *font = start;
  return kept;
}
