// The layout options (calculation order, default format and alignments,
// widths, heights, units, default fonts) and the spreadsheet's parameter set
// (map letters, automatic recalculation, start-up files, data folder): each
// read from its option-list file at module start and edited in an option
// sheet by its command. Inches are 70 points here, not 72, as the worksheet
// files have always kept them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/find.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "print/base/fontid.h"
#include "ss/core/corelocal.h"
#include "ss/core/module.h"
#include "ss/core/window.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

// Format kind choices 1..8 and the format codes they stand for.
const int kKindCode[9] = {-1, 1, 3, 0, 10, 14, 2, 4, 13};
// Keys 4..9: "u" where the key is unavailable, by format kind choice 0..8.
const char* const kAvail[6] = {"ammuuummu", "ammuuuumu", "ammuuuumu", "ammuuummu", "auuumuuuu", "auuuumuuu"};

// Turns a format code back into its choice. Codes 10 to 12 share choice 4 and codes 14 and 15
// share choice 5, since options 8 and 9 tell them apart; code 3 is found in the table as choice 2.
// Codes without a choice give 0.
int kindChoiceOf(int code) {
  if (code >= 5 && code <= 9) return 0;
  if (code >= 10 && code <= 12) return 4;
  if (code == 14 || code == 15) return 5;
  for (int k = 1; k <= 8; ++k)
    if (kKindCode[k] == code) return k;
  return 0;
}
// An alignment that is neither centre nor left, an unset one included, shows as choice 3, right.
int alignChoice(int align) { return align == SK_CENTRE ? 2 : align == SK_LEFT ? 1 : 3; }
int alignOf(int choice) { return choice == 1 ? SK_LEFT : choice == 2 ? SK_CENTRE : SK_RIGHT; }

OptRec* opt(OptRec* list, int key) { return optFind(list, key); }
// The default stands in only for a missing option; a stored 0 is returned as it is.
int optValue(OptRec* list, int key, int dflt) {
  OptRec* r = opt(list, key);
  return r ? r->opt_value : dflt;
}
const char* optText(OptRec* list, int key) {
  OptRec* r = opt(list, key);
  return r && r->opt_text ? r->opt_text : "";
}
// The copy is made before the old text is freed, so when memory runs out the option keeps its
// text.
void optSetText(OptRec* r, const char* text) {
  if (!r) return;
  char* copy = static_cast<char*>(memAlloc(std::strlen(text) + 1));
  if (!copy) return;
  std::strcpy(copy, text);
  memFree(&r->opt_text);
  r->opt_text = copy;
}

// A number typed with the configured decimal separator.
double readNumber(const char* text) {
  // Works on a copy, so the option's own text keeps the configured separator. Text without a
  // leading number reads as 0, which ssLayoutCheck refuses for a width or a height.
  char buf[64];
  strCopyN(buf, text, sizeof buf - 1);
  for (char* p = buf; *p; ++p)
    if (*p == fmtPrefs.decimalSep) *p = '.';
  return std::strtod(buf, nullptr);
}
void writeNumber(char* out, size_t size, int value, bool inches) {
  if (!inches) {
    std::snprintf(out, size, "%d", value);
    return;
  }
  // 140 points are written as 2.000000, then the point is replaced by the configured separator.
  std::snprintf(out, size, "%f", value / static_cast<double>(SS_POINTS_PER_INCH));
  for (char* p = out; *p; ++p)
    if (*p == '.') *p = fmtPrefs.decimalSep;
}

// The default font entry 0: zero-filled, 12 points, the first built-in family.
int defaultFontZero() {
  // An existing entry is cleared in place rather than allocated again; ssLayoutApply therefore
  // frees the entries from 1 up only.
  if (!ssDefaultFonts[0]) ssDefaultFonts[0] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
  if (!ssDefaultFonts[0]) return 0;
  std::memset(ssDefaultFonts[0], 0, sizeof(SsFontEntry));
  FontId f{};
  f.fi_size = 120;
  f.fi_name[0] = 1;
  fidPack(&f, ssDefaultFonts[0]->fontId);
  return 1;
}

// The screen style word of a font description.
uint16_t screenWordOf(const FontId& f) {
  int word = ssFontScreenCode(",,,bogus");
  if (!word) {
    if (f.fi_pitchmode & 1)
      word = 0x300;
    else if (f.fi_pitchmode & 2)
      word = 0x200;
    else if (f.fi_flags & 0x1000)
      word = 0x400;
    else if (f.fi_flags & 0x40)
      word = 0x100;
    // These style bits are added only when the low byte of the colour is zero. They combine with
    // the pitch bits: 0x100 with both becomes 0x6100.
    if (!(f.fi_colour & 0xFF)) {
      if (f.fi_flags & (0x800 | 0x400)) word |= 0x2000;
      if (f.fi_flags & (0x4000 | 0x2000)) word |= 0x4000;
    }
  }
  return static_cast<uint16_t>(word);
}

enum : unsigned { MODE_READ = FM_READ_SHARED, MODE_UPDATE = FM_RW_READERS };

const char* fileNameOf(int message) {
  const char* t = msgGetText(message, nullptr);
  return t ? t : "";
}

// The list an apply routine reads itself at module start: the file named by
// the message, opened read-only, into own; file then points at own.
OptRec* loadOwn(int message, FileRec* own, FileRec** file) {
  // own belongs to the caller's stack frame, so file is valid only until that caller returns.
  // Pointing file at it lets the caller free the list the same way in every mode.
  own->handle = -1;
  *file = own;
  return optListLoadOwn(fileNameOf(message), own, 1, MODE_READ);
}


// The option sheet's rectangle: row 2, column 2 to two rows above the first
// row after the work area and the last column but one.
void sheetRect(int16_t* rect) {
  // The order is top, left, bottom, right. A last work row of 23 and 80 columns give 2, 2, 22, 79.
  rect[0] = 2;
  rect[1] = 2;
  rect[2] = s16(ScreenLayout[LAY_LAST_ROW] + 1 - 2);
  rect[3] = s16(ScreenLayout[LAY_COLUMNS] - 1);
}

// Keeps keys 4..9 available or not as the format kind choice says.
void markAvailability(OptRec* list, int kind) {
  // The kind indexes strings of nine letters, so a value outside 0..8 is treated as 0.
  if (kind < 0 || kind > 8) kind = 0;
  for (int key = 4; key <= 9; ++key) {
    OptRec* r = opt(list, key);
    if (!r) continue;
    // An option shown but not selectable has its type letter in capitals.
    int k = optKind(r->opt_type);
    // Only the types m and p are switched; other types keep their letter whatever the table says.
    // Key 4 under choice 3 reads u, so its m is stored as M.
    if (k != 'm' && k != 'p') continue;
    bool off = kAvail[key - 4][kind] == 'u';
    r->opt_type = static_cast<uint8_t>(off ? k - 'a' + 'A' : k);
  }
}

OptRec* layoutList;  // the list the layout sheet edits (its key hook reads it)

// Steps the choices of options 2 to 9 itself. The result is 3 when nothing was changed here, 2
// when the format kind changed and 1 for another changed option.
int layoutKeyHook(OptRec** current) {
  if (!current || !*current) return 3;
  OptRec* r = *current;
  if (r->opt_key < 2 || r->opt_key > 9) return 3;
  int value = 0, counted = 0;
  int stepped = optChoiceStep(r, &value, &counted);
  if (!stepped) return 3;
  // optChoiceStep only reports the new value, so it is stored here. ssLayoutCommand later looks at
  // opt_changed to mark the worksheet as changed.
  r->opt_value = static_cast<int16_t>(value);
  r->opt_changed = 1;
  if (r->opt_key == 2) {
    markAvailability(layoutList, value);
    optCurKey = r->opt_key;  // the sheet is drawn again around the option
    return 2;
  }
  return 1;
}

}  // namespace

// Compares with the six message names exactly, case included. The result is 0x500 for the first
// name and 0x100 more for each further one, so the third gives 0x700; 0 means no match.
int ssFontScreenCode(const char* name) {
  for (int k = 0; k < 6; ++k) {
    const char* t = msgGetText(SS_MSG_FONT_NAMES + k, nullptr);
    if (t && *t && name && std::strcmp(name, t) == 0) return 1280 + 256 * k;
  }
  return 0;
}

// ---- Layout ----------------------------------------------------------------------

int ssLayoutCheck(OptRec* list, int defaults) {
  if (!defaults) return 1;
  int unit = optValue(list, 12, 1);
  double width = readNumber(optText(list, 11));
  if (unit == 2) width *= SS_POINTS_PER_INCH;
  // Converts the width to screen columns at 7 points each for the limit test: 5 inches are 350
  // points, or 50 columns.
  double screen = unit == 1 ? width : width / 7;
  if (width <= 0 || screen > ScreenLayout[LAY_COLUMNS]) return ssFail(SS_MSG_WIDTH);
  double height = readNumber(optText(list, 13));
  // The limits apply in points, after conversion: 4.2 inches are 294 points and pass, 4.3 inches
  // are 301 and fail.
  if (optValue(list, 25, 2) == 1) height *= SS_POINTS_PER_INCH;
  if (height < 1 || height > 300) return ssFail(SS_MSG_HEIGHT);
  return 1;
}

// Mode 0 applies the worksheet's option sheet, mode 1 the edited defaults, and mode 2 loads the
// list itself at module start. The list is freed on every path, so a caller must not touch it
// afterwards.
int ssLayoutApply(int mode, OptRec* list, FileRec* file) {
  FileRec own{};
  if (mode == 2 && !(list = loadOwn(SS_MSG_LAYOUT_FILE, &own, &file))) return 0;
  if (mode >= 1) {
    for (int i = 1; i < SS_FONTS; ++i) memFree(&ssDefaultFonts[i]);
    if (!defaultFontZero()) {
      optListFree(list, file);
      return 0;
    }
  }
  SheetRec* s = ssCurSheet;
  // With no current worksheet, mode 0 takes the branches that write to the defaults.
  bool toSheet = mode == 0 && s;
  // The value format word from the kind and its switches.
  int kind = optValue(list, 2, 1);
  int code = kind >= 1 && kind <= 8 ? kKindCode[kind] : 0;
  // The word holds the format code from bit 6, the decimals from bit 2 and the switches in single
  // higher bits. Kind choice 1 with 2 decimals gives 0x40 + 0x08 = 0x48. layoutFill takes the word
  // apart the same way, so both must change together.
  int word = code << 6;
  bool decimals = code == 1 || code == 3 || code == 2 || code == 4;
  bool switches = code == 1 || code == 3 || code == 4;
  if (decimals) word |= (optValue(list, 4, 2) & 0x0F) << 2;
  if (switches && optValue(list, 5, 2) == 1) word |= 0x400;
  if (switches) {
    // Indexed by the choice of option 6; slot 0 serves values outside 1..4. layoutFill holds the
    // reverse mapping.
    static const int negative[5] = {0, 0, 0x6000, 0x2000, 0x4000};
    int n = optValue(list, 6, 1);
    word |= negative[n >= 1 && n <= 4 ? n : 0];
  }
  if (decimals && optValue(list, 7, 2) == 1) word |= 0x1000;
  if (code == 10) {
    int d = optValue(list, 8, 1);
    // Choices 2 and 3 become codes 11 and 12, while choice 1 keeps 10. Replacing the whole word
    // loses nothing, as code 10 takes no decimals or switches.
    if (d == 2 || d == 3) word = (9 + d) << 6;
  }
  if (code == 14 && optValue(list, 9, 1) == 2) word = 15 << 6;
  int valueAlign = alignOf(optValue(list, 3, 3));
  int labelAlign = alignOf(optValue(list, 10, 1));
  // Calculation order, the defaults for new worksheets, the units.
  int order = optValue(list, 1, 1) - 1;
  if (toSheet) s->calcOrder = s16(order);
  if (mode >= 1) ssDefaults.calcOrder = s16(order);
  bool inches = optValue(list, 12, 1) == 2;
  bool heightInches = optValue(list, 25, 2) == 1;
  double width = readNumber(optText(list, 11));
  double height = readNumber(optText(list, 13));
  // The half rounds away the loss from six printed decimals: 100 points show as 1.428571 inches,
  // which is 99.99997 points and would be cut to 99. A list without option 11 leaves the default
  // width alone.
  if (opt(list, 11)) ssDefaults.defaultWidth = s16(static_cast<int>(inches ? width * SS_POINTS_PER_INCH + 0.5 : width));
  if (opt(list, 13)) ssDefaults.rowHeight = s16(static_cast<int>(heightInches ? height * SS_POINTS_PER_INCH : height));
  if (toSheet)
    s->rowHeightInches = heightInches;
  else
    ssDefaults.rowHeightInches = heightInches;
  int unitChoice = optValue(list, 12, 1);
  // Unit 0 counts columns, 1 is points and 2 is inches. Widths under 1 and 2 are both stored in
  // points; only their display differs.
  int unit = unitChoice == 2 ? 2 : unitChoice == 3 ? 1 : 0;
  if (!toSheet) {
    ssDefaults.widthUnit = s16(unit);
  } else if ((s->widthUnit == 0) != (unit == 0)) {
    // Runs only when the change is between columns and points. 10 columns become 70 points; 50
    // points become 8 columns, rounded up so that a narrow column does not vanish. A width of 0
    // stays 0 both ways.
    auto convert = [&](int w) { return unit ? w * 7 : (w + 6) / 7; };
    s->defaultWidth = s16(convert(s->defaultWidth));
    // The column widths start at index 1.
    for (int c = 1; c < s->widthCount; ++c) s->widths[c] = s16(convert(s->widths[c]));
    s->widthUnit = static_cast<uint16_t>(unit);
  } else {
    s->widthUnit = static_cast<uint16_t>(unit);
  }
  // The default font entries, at module start only.
  if (mode == 2) {
    for (OptRec* r = list; r; r = r->opt_next) {
      // Key 100 + n describes default font n, and the description is the option's label, not its
      // text.
      if (r->opt_key < 100 || r->opt_key > 163 || !r->opt_label) continue;
      int n = r->opt_key - 100;
      FontId f{};
      if (!fidParse(r->opt_label, &f)) continue;
      // Entry 0 already exists by now, so key 100 overwrites it. A repeated key likewise reuses
      // its entry, and the last one wins.
      if (!ssDefaultFonts[n]) ssDefaultFonts[n] = static_cast<SsFontEntry*>(memAllocZero(sizeof(SsFontEntry)));
      if (!ssDefaultFonts[n]) {
        optListFree(list, file);
        return 0;
      }
      fidPack(&f, ssDefaultFonts[n]->fontId);
      ssDefaultFonts[n]->style = screenWordOf(f);
    }
  }
  uint16_t vKind = static_cast<uint16_t>(valueAlign), lKind = static_cast<uint16_t>(labelAlign);
  uint16_t vAttr = static_cast<uint16_t>(word & SA_FORMAT);
  if (toSheet) {
    // Only the alignment bits are replaced, because the kind word carries other properties, such
    // as the font number, that must survive.
    s->labelKind = static_cast<uint16_t>((s->labelKind & ~SK_ALIGN) | lKind);
    s->valueKind = static_cast<uint16_t>((s->valueKind & ~SK_ALIGN) | vKind);
    s->valueAttr = vAttr;
  } else {
    ssDefaults.labelKind = static_cast<uint16_t>((ssDefaults.labelKind & ~SK_ALIGN) | lKind);
    ssDefaults.valueKind = static_cast<uint16_t>((ssDefaults.valueKind & ~SK_ALIGN) | vKind);
    ssDefaults.valueAttr = vAttr;
  }
  optListFree(list, file);
  return 1;
}

namespace {

// Fills the options from the worksheet (or from the defaults).
void layoutFill(OptRec* list, bool defaults) {
  SheetRec* s = ssCurSheet;
  uint16_t attr = defaults || !s ? ssDefaults.valueAttr : s->valueAttr;
  int code = (attr >> 6) & 0x0F;
  // Undoes the packing in ssLayoutApply: 0x48 gives code 1, hence kind choice 1, and 2 decimals.
  int kind = kindChoiceOf(code);
  auto set = [&](int key, int value) {
    if (OptRec* r = opt(list, key)) r->opt_value = s16(value);
  };
  set(1, (defaults || !s ? ssDefaults.calcOrder : s->calcOrder) + 1);
  set(2, kind);
  set(3, alignChoice((defaults || !s ? ssDefaults.valueKind : s->valueKind) & SK_ALIGN));
  set(4, (attr >> 2) & 0x0F);
  set(5, attr & 0x400 ? 1 : 2);
  int neg = attr & 0x6000;
  set(6, neg == 0 ? 1 : neg == 0x2000 ? 3 : neg == 0x4000 ? 4 : 2);
  set(7, attr & 0x1000 ? 1 : 2);
  set(8, code == 10 ? 1 : code == 11 ? 2 : 3);
  set(9, code == 14 ? 1 : 2);
  // Follows the new kind, so that the sheet opens with the right options selectable before the key
  // hook first runs.
  markAvailability(list, kind);
  set(10, alignChoice((defaults || !s ? ssDefaults.labelKind : s->labelKind) & SK_ALIGN));
  int unit = defaults || !s ? ssDefaults.widthUnit : s->widthUnit;
  int width = defaults || !s ? ssDefaults.defaultWidth : s->defaultWidth;
  int height = defaults || !s ? ssDefaults.rowHeight : s->rowHeight;
  bool hInches = defaults || !s ? ssDefaults.rowHeightInches : s->rowHeightInches;
  char text[64];
  // Only unit 2 is written in inches; columns and points both appear as whole numbers.
  writeNumber(text, sizeof text, width, unit == 2);
  optSetText(opt(list, 11), text);
  writeNumber(text, sizeof text, height, hInches);
  optSetText(opt(list, 13), text);
  set(12, unit == 0 ? 1 : unit == 2 ? 2 : 3);
  set(25, hInches ? 1 : 2);
}

}  // namespace

int ssLayoutCommand() {
  // The byte at the command cursor is consumed: nonzero picks the defaults, while zero or a
  // missing cursor picks the current worksheet.
  int defaults = cmdCursor && *cmdCursor++ != 0;
  int16_t rect[4];
  sheetRect(rect);
  FileRec file{};
  file.handle = -1;
  // The defaults are the user's copy when there is one, else the
  // installation's (only read); they are kept as the user's copy.
  const char* name = fileNameOf(defaults ? SS_MSG_LAYOUT_FILE : SS_MSG_LAYOUT_SHEET_FILE);
  // The worksheet's list only supplies the form, as layoutFill puts in the values, so it is opened
  // for reading. The defaults are written back later and need update access.
  OptRec* list = defaults ? optListLoadOwn(name, &file, 1, MODE_UPDATE) : optListLoad(name, &file, 1, MODE_READ);
  if (!list) return 0;
  // Set before editing, so that leaving with Escape asks for a repaint too.
  superRepaint = 1;
  layoutFill(list, defaults);
  // The hook receives only the current option and finds the whole list through this pointer. It is
  // reset on both ways out before the list is freed.
  layoutList = list;
  for (;;) {
    // A failed check comes back here with the typed values still in the list; Escape leaves
    // without applying them.
    optListEdit(list, rect, nullptr, layoutKeyHook, 0);
    if (keyCurrent == KEY_ESCAPE) {
      layoutList = nullptr;
      optListFree(list, &file);
      return 0;
    }
    if (ssLayoutCheck(list, defaults)) break;
  }
  layoutList = nullptr;
  if (!defaults) {
    for (OptRec* r = list; r; r = r->opt_next)
      if (r->opt_changed && ssCurSheet) ssCurSheet->changed = 1;
  } else {
    // Saving must come before ssLayoutApply, which frees the list.
    optListKeepOwn(list, &file, name);
  }
  int r = ssLayoutApply(defaults ? 1 : 0, list, &file);
  // Attaches and paints the windows again once the new widths and units are in the worksheet.
  if (!defaults) ssRangeReattach();
  return r;
}

// ---- Parameters ------------------------------------------------------------------

int ssParamApply(int mode, OptRec* list, FileRec* file) {
  FileRec own{};
  if (mode == 1 && !(list = loadOwn(SS_MSG_PARAM_FILE, &own, &file))) return 0;
  // Collects what goes back into cmdLineBuffer at the end. An edit keeps the present command line;
  // the module start replaces it with the start-up worksheet's name, or with nothing.
  char line[SUPER_LINE];
  if (mode == 1)
    line[0] = 0;
  else
    strCopyN(line, cmdLineBuffer, sizeof line - 1);
  const char* builtin = msgGetText(SS_MSG_MAP_LETTERS, nullptr);
  for (int key = 1; key <= 16; ++key) {
    const char* t = optText(list, key);
    // Unsigned, so that characters above 0x7F do not turn negative and fail the test for printable
    // ones.
    unsigned char c = static_cast<unsigned char>(t[0]);
    bool printable = c > ' ' && c != 0x7F;
    if (printable)
      ssMapLetters[key - 1] = static_cast<char>(c);
    else if (builtin && std::strlen(builtin) >= static_cast<size_t>(key))
      ssMapLetters[key - 1] = builtin[key - 1];
  }
  // A missing option counts as choice 2, which turns automatic recalculation off.
  ssDefaults.autoRecalc = optValue(list, 18, 2) == 1 ? 1 : 0;
  if (mode == 1) {
    const char* macros = overspac(optText(list, 20));
    if (*macros) macCommand(1, macros);
    const char* start = overspac(optText(list, 21));
    size_t n = std::strlen(start);
    // A name as long as 521 characters or more is no start-up worksheet.
    if (n > 0 && n < 521 && n < sizeof line) strCopyN(line, start, sizeof line - 1);
  }
  OptRec* proc = opt(list, 22);
  // After an edit the name is touched only if its option was changed; at module start it is always
  // taken.
  if (proc && (mode == 1 || proc->opt_changed)) {
    memFree(&ssStartProc);
    char name[SS_NAME_MAX + 1];
    strCopyN(name, optText(list, 22), SS_NAME_MAX);
    strSqueeze(name);
    // A blank option stops here, with the old name freed and no new one stored.
    if (name[0]) {
      ssStartProc = static_cast<char*>(memAlloc(std::strlen(name) + 1));
      if (ssStartProc) std::strcpy(ssStartProc, name);
    }
  }
  OptRec* folder = opt(list, 24);
  // At module start the option's folder is used only while folder entries 0 and 5 are equal; after
  // an edit, only if the option was changed.
  if (folder && (mode == 1 ? std::strcmp(fileFolderTable[0], fileFolderTable[5]) == 0 : folder->opt_changed)) {
    const char* path = overspac(optText(list, 24));
    if (*path) setdpath(path);
  }
  strCopyN(cmdLineBuffer, line, sizeof cmdLineBuffer - 1);
  optListFree(list, file);
  return 1;
}

int ssParamCommand() {
  int16_t rect[4];
  sheetRect(rect);
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoadOwn(fileNameOf(SS_MSG_PARAM_FILE), &file, 1, MODE_UPDATE);
  if (!list) return 0;
  superRepaint = 1;
  optListEdit(list, rect, nullptr, nullptr, 0);
  if (keyCurrent == KEY_ESCAPE) {
    optListFree(list, &file);
    return 0;
  }
  // The list is saved first because ssParamApply frees it. Escape has already returned above, so a
  // cancelled edit is neither saved nor applied.
  optListKeepOwn(list, &file, fileNameOf(SS_MSG_PARAM_FILE));
  return ssParamApply(0, list, &file);
}
