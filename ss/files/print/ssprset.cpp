// Print settings of worksheets and of the module's defaults: the option
// sheet of the print command (paper, orientation, margins, spacing, pitch,
// headings) read from the print options file, checked and stored back, and
// the defaults loaded from that file when the module is entered. Margins are
// kept in 1/720 inch; a list left with Escape changes nothing at all.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/commands/cmd.h"
#include "platform/event.h"
#include "ss/core/module.h"
#include "ss/core/window.h"
#include "ss/files/print/ssprint.h"
#include "ss/files/print/ssprshared.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"

namespace {

enum : int {
  KEY_SPACING = 14, KEY_PITCH = 15, KEY_PAPER = 16, KEY_ORIENT = 17, KEY_TOP = 18, KEY_BOTTOM = 19,
  KEY_LEFT = 20, KEY_RIGHT = 21, KEY_COL_HEADS = 22, KEY_ROW_HEADS = 23,
};
enum : int { F10_KEY = 324, UP_KEY = 328, DOWN_KEY = 336, ENTER_KEY = 749 };
long roundAway(double v) { return v < 0 ? -static_cast<long>(-v + 0.5) : static_cast<long>(v + 0.5); }

const char* optionsFile() {
  const char* t = msgGetText(SSP_MSG_OPT_FILE, nullptr);
  return t ? t : "";
}

void prsetSetText(OptRec* r, const char* text) {
  char* copy = static_cast<char*>(memAlloc(std::strlen(text) + 1));
  if (!copy) return;
  std::strcpy(copy, text);
  memFree(&r->opt_text);
  r->opt_text = copy;
}

// The fourteen values: printSet 0..9, then paperSet 0..3.
struct Values {
  int16_t print[10];
  int16_t paper[4];
};

Values valuesOf(OptRec* list) {
  Values v{};
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next) {
    const char* text = r->opt_text ? r->opt_text : "";
    switch (r->opt_key) {
      case KEY_SPACING: v.print[SSP_LINE_SPACING] = r->opt_value; break;
      case KEY_PITCH: v.print[SSP_PITCH] = r->opt_value; break;
      case KEY_PAPER: {
        PaperRec p{};
        if (paperDispatch(3, &p, text)) {
          v.print[SSP_PAPER_WIDTH] = s16(roundAway(p.pp_width * 720));
          v.print[SSP_PAPER_HEIGHT] = s16(roundAway(p.pp_height * 720));
          v.paper[SSP_BIN] = s16(p.pp_bin);
          v.paper[SSP_CODE] = s16(p.pp_size);
          v.paper[SSP_CUSTOM] = p.pp_custom;
        }
        break;
      }
      case KEY_ORIENT: v.paper[SSP_LANDSCAPE] = r->opt_value == 2 ? 1 : 0; break;
      case KEY_TOP: v.print[SSP_TOP] = s16(roundAway(inchesOf(text) * 720)); break;
      case KEY_BOTTOM: v.print[SSP_BOTTOM] = s16(roundAway(inchesOf(text) * 720)); break;
      case KEY_LEFT: v.print[SSP_LEFT] = s16(roundAway(inchesOf(text) * 720)); break;
      case KEY_RIGHT: v.print[SSP_RIGHT] = s16(roundAway(inchesOf(text) * 720)); break;
      case KEY_COL_HEADS: v.print[SSP_COL_HEADINGS] = r->opt_value == 1 ? 1 : 0; break;
      case KEY_ROW_HEADS: v.print[SSP_ROW_HEADINGS] = r->opt_value == 1 ? 1 : 0; break;
      default: break;
    }
  }
  return v;
}

// Shows a set of values in the list.
void fill(OptRec* list, const int16_t* print, const int16_t* paper) {
  for (OptRec* r = list ? list->opt_next : nullptr; r; r = r->opt_next) {
    char text[64];
    switch (r->opt_key) {
      case KEY_SPACING: r->opt_value = print[SSP_LINE_SPACING]; break;
      case KEY_PITCH: r->opt_value = print[SSP_PITCH]; break;
      case KEY_PAPER: {
        PaperRec p{};
        p.pp_bin = static_cast<uint16_t>(paper[SSP_BIN]);
        p.pp_size = static_cast<uint16_t>(paper[SSP_CODE]);
        p.pp_custom = paper[SSP_CUSTOM];
        p.pp_width = print[SSP_PAPER_WIDTH] / 720.0;
        p.pp_height = print[SSP_PAPER_HEIGHT] / 720.0;
        if (paperDispatch(4, &p, nullptr)) prsetSetText(r, superReplyText());
        break;
      }
      case KEY_ORIENT: r->opt_value = s16(paper[SSP_LANDSCAPE] + 1); break;
      case KEY_TOP:
      case KEY_BOTTOM:
      case KEY_LEFT:
      case KEY_RIGHT: {
        static const int index[4] = {SSP_TOP, SSP_BOTTOM, SSP_LEFT, SSP_RIGHT};
        std::snprintf(text, sizeof text, "%5.2f", print[index[r->opt_key - KEY_TOP]] / 720.0);
        for (char* p = text; *p; ++p)
          if (*p == '.') *p = fmtPrefs.decimalSep;
        prsetSetText(r, text);
        break;
      }
      case KEY_COL_HEADS: r->opt_value = s16(2 - print[SSP_COL_HEADINGS]); break;
      case KEY_ROW_HEADS: r->opt_value = s16(2 - print[SSP_ROW_HEADINGS]); break;
      default: break;
    }
  }
}

// At least one printable inch each way: the height may be exactly an inch
// more than the top and bottom margins, the width must be more than that.
int marginsFit(const Values& v) {
  if (!v.paper[SSP_CUSTOM] && v.print[SSP_PAPER_HEIGHT] == 0 && v.print[SSP_PAPER_WIDTH] == 0) return 1;
  if (v.print[SSP_PAPER_HEIGHT] < v.print[SSP_TOP] + v.print[SSP_BOTTOM] + 720) return 0;
  if (v.print[SSP_PAPER_WIDTH] <= v.print[SSP_LEFT] + v.print[SSP_RIGHT] + 720) return 0;
  return 1;
}

// The paper option's keys: the pick key chooses a paper in the dialog (and
// ends the sheet as F10 would); leaving the option needs a paper text.
int paperFieldHook(void* arg) {
  if (optCurKey != KEY_PAPER || !arg) return 3;
  EdField* field = static_cast<EdField*>(arg);
  const char* value = field->ef_buf ? field->ef_buf : "";
  int k = keyCurrent;
  if (k == PICK_KEY) {
    PaperRec p{};
    paperParse(&p, value);
    int chosen = paperDispatch(2, &p, value);
    optCurKey = 0;  // the sheet is drawn again
    if (!chosen) return 1;
    if (field->ef_buf) {
      int cap = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : static_cast<int>(ED_TEXT_MAX);
      strCopyN(field->ef_buf, superReplyText(), cap);
    }
    // The field ends with the paper, and the pending F10 ends the sheet.
    keyUnget(F10_KEY);
    keyCurrent = F10_KEY;
    return 4;
  }
  if (k == F10_KEY || k == UP_KEY || k == DOWN_KEY || k == ENTER_KEY) {
    PaperRec p{};
    if (!paperDispatch(3, &p, value)) {
      ssCoreCalls.error(SSP_MSG_BAD_PAPER);
      return 1;
    }
  }
  return 3;
}


}  // namespace

int ssPrintSettingsApply(int mode, OptRec* list, FileRec* file) {
  FileRec own{};
  own.handle = -1;
  if (mode & 2) {
    file = &own;
    list = optListLoadOwn(optionsFile(), &own, 0, MODE_READ);
    if (!list) return 0;
  }
  Values v = valuesOf(list);
  bool defaults = (mode & 8) && (mode & 3);
  if (defaults) {
    std::memcpy(ssDefaults.printSet, v.print, sizeof v.print);
    std::memcpy(ssDefaults.paperSet, v.paper, sizeof v.paper);
  } else if (ssCurSheet) {
    std::memcpy(ssCurSheet->printSet, v.print, sizeof v.print);
    std::memcpy(ssCurSheet->paperSet, v.paper, sizeof v.paper);
  }
  optListFree(list, file);
  return 1;
}

int ssPrintOptions() {
  int selector = cmdCursor ? *cmdCursor++ : 0;
  bool defaults = selector == 1;
  SheetRec* s = ssCurSheet;
  if (!defaults && !s) return 0;
  FileRec file{};
  file.handle = -1;
  // The user's copy when there is one, else the installation's (only read);
  // the defaults are kept as the user's copy.
  OptRec* list = optListLoadOwn(optionsFile(), &file, 0, MODE_EDIT);
  if (!list) return 0;
  const bool canWrite = !optListOwnHeld(&file, optionsFile());
  if (!canWrite) ssCoreCalls.error(SSP_MSG_READ_ONLY);
  const char* title = msgGetText(defaults ? SSP_MSG_DEFAULTS_TITLE : SSP_MSG_SHEET_TITLE, nullptr);
  if (title) {
    char* copy = static_cast<char*>(memAlloc(std::strlen(title) + 1));
    if (copy) {
      std::strcpy(copy, title);
      memFree(&list->opt_label);
      list->opt_label = copy;
    }
  }
  if (defaults)
    fill(list, ssDefaults.printSet, ssDefaults.paperSet);
  else
    fill(list, s->printSet, s->paperSet);
  int16_t rect[4] = {2, 2, static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                     static_cast<int16_t>(ScreenLayout[LAY_COLUMNS] - 1)};
  superRepaint = 1;
  for (;;) {
    optPromptText = msgGetText(SSP_MSG_OPT_PROMPT, nullptr);
    optListEdit(list, rect, paperFieldHook, nullptr, 0);
    if (keyCurrent == KEY_ESCAPE) {
      optListFree(list, &file);
      return 0;
    }
    OptRec* paper = optFind(list, KEY_PAPER);
    PaperRec p{};
    if (paper && !paperDispatch(3, &p, paper->opt_text ? paper->opt_text : "")) {
      ssCoreCalls.error(SSP_MSG_BAD_PAPER);
      continue;
    }
    if (!marginsFit(valuesOf(list))) {
      ssCoreCalls.error(SSP_MSG_MARGINS);
      continue;
    }
    break;
  }
  if (!defaults) {
    for (OptRec* r = list; r; r = r->opt_next)
      if (r->opt_changed) s->changed = 1;
  } else if (canWrite) {
    optListKeepOwn(list, &file, optionsFile());
  }
  return ssPrintSettingsApply(selector | 8, list, &file);
}
