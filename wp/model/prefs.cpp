// The preferences of "wppref.def" applied at module start (and, option by
// changed option, by the parameters command): margins, spacing, tabs and
// switches, each checked and replaced by a safe default with its message.
// The automatic-save kind is never one of the document kinds, so an
// automatic save cannot overwrite a document.
#include "wp/model/prefs.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/fmt.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/find.h"
#include "core/str.h"
#include "core/sys.h"
#include "lang/values/number.h"
#include "lingo/spell.h"
#include "supervisor/keys/macro.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/model/fonts.h"
#include "wp/model/winsync.h"
#include "wp/model/vmove.h"
#include "wp/model/wpup.h"

int wpLingOpen() {
  return (lingState.spellReady ? 1 : 0) | (lingState.thReady ? 2 : 0) | (lingState.hyReady ? 4 : 0);
}

int16_t wpShowReturns, wpShowTabs, wpAutoPaginatePref;
int16_t wpAutoPaginate = 1;
int16_t wpAutosaveOn;
int32_t wpAutosaveEvery;
char wpAutosaveKind[16];
Timer wpAutosaveTimerRec;
int16_t wpLingAuto;

void wpPrefsReset() {
  wpShowReturns = wpShowTabs = wpAutoPaginatePref = 0;
  wpAutoPaginate = 1;
  wpAutosaveOn = 0;
  wpAutosaveEvery = 0;
  wpAutosaveKind[0] = '\0';
  timerRemove(&wpAutosaveTimerRec);
  wpAutosaveTimerRec = Timer{};
  wpLingAuto = 0;
}

// The pass runs at once while the word processor waits for input (its
// editing loop, a menu or the command line), so a user who leaves the program
// alone gets the automatic save one interval after the last change. Anywhere
// else a command is under way: the loop or the after-command hook runs it.
void wpAutosaveTimer(Timer*) {
  wpCtx.cx_autosaveDue = 1;
  if (superModule == 2 && wpCtx.cx_doc && (wpCtx.cx_waitingKey || superMenuWaiting)) wpUp.autosave();
}

static int wpIsDigit(int c) { return c >= '0' && c <= '9'; }

// ---- line spacing (option 17): half lines --------------------------------------
static int wpSpacingParse(const char* text) {
  const char sep = fmtPrefs.decimalSep ? fmtPrefs.decimalSep : '.';
  const char* p = text ? text : "";
  while (*p == ' ') ++p;
  auto endAt = [](const char* q) {  // only blanks left
    while (*q == ' ') ++q;
    return *q == '\0';
  };
  int result = 2, bad = 0;
  if (*p == '\0') {
    bad = 1;
  } else if (*p == '+' && endAt(p + 1)) {
    result = 1;
  } else if (wpIsDigit(*p)) {
    int d = *p - '0';
    const char* q = p + 1;
    if (endAt(q)) {
      result = 2 * d;
    } else if (*q == '+' && endAt(q + 1)) {
      result = 2 * d + 1;
    } else if (*q == sep) {
      char c = q[1];
      if (c == '5') result = 2 * d + 1;
      else if (c >= '1' && c <= '9') result = 2 * d, bad = 1;
      else result = 2 * d;
    } else {
      result = 2, bad = 1;
    }
    if (result == 0) result = 2, bad = 1;
  } else if (*p == sep && p[1] == '5') {
    result = 1;
  } else {
    bad = 1;
  }
  if (bad) wpMsgErrorf(WP_MSG_SPACING, result / 2, result % 2);
  return result;
}

// ---- tab stops -------------------------------------------------------------------
int wpTabPosParse(const char** cursor) {
  const char sep = fmtPrefs.decimalSep ? fmtPrefs.decimalSep : '.';
  const char* p = *cursor;
  char number[32];
  int n = 0;
  while ((wpIsDigit(*p) || *p == sep) && n < static_cast<int>(sizeof number) - 1) number[n++] = *p++;
  while (wpIsDigit(*p) || *p == sep) ++p;  // a number too long to keep is still passed
  number[n] = '\0';
  while (*p == ' ' || *p == ';' || (*p == ',' && sep != ',')) ++p;
  *cursor = p;
  if (n == 0) return 0;
  double inches = mathParseNumber(number);
  if (!(inches > 0.0 && inches < 30.0)) {
    wpMsgErrorf(WP_MSG_TAB_RANGE, number);
    return 0;
  }
  return wpInchesToTwips(number);
}

static int wpOptChoice(const OptRec* o) { return o ? o->opt_value : 0; }
static const char* wpOptText(const OptRec* o) { return o && o->opt_text ? o->opt_text : ""; }

// Reads one tab list into stops (sorted, no repeats): 1, or 0 after a bad character.
static int wpTabListRead(const char* text, int kind, int largest, WpRulerStop* stops, int* count, int cap) {
  const char sep = fmtPrefs.decimalSep ? fmtPrefs.decimalSep : '.';
  const char* p = text;
  while (*p == ' ' || *p == ';' || (*p == ',' && sep != ',')) ++p;
  while (*p) {
    if (!wpIsDigit(*p) && *p != sep) {
      char bad[2] = {*p, 0};
      wpMsgErrorf(WP_MSG_TAB_CHAR, bad);
      return 0;
    }
    int pos = wpTabPosParse(&p);
    if (pos <= 0 || pos > largest) continue;
    int at = 0;
    while (at < *count && stops[at].rs_pos < pos) ++at;
    if (at < *count && stops[at].rs_pos == pos) continue;  // the first kind given stays
    if (*count >= cap) continue;
    std::memmove(stops + at + 1, stops + at, sizeof(WpRulerStop) * static_cast<size_t>(*count - at));
    stops[at].rs_kind = static_cast<uint8_t>(kind);
    stops[at].rs_pos = static_cast<uint16_t>(pos);
    ++*count;
  }
  return 1;
}

enum { WP_TABS_MAX = 720 };

void wpPrefsRuler(OptRec* list, int pitchKnown) {
  WpPrefs* pf = wpCtx.cx_prefs;
  if (!pf) return;
  memFree(reinterpret_cast<void**>(&pf->pf_ruler));
  int pitch = 10;
  if (pitchKnown) pitch = pf->pf_pitch;
  else if (OptRec* o = optFind(list, 46)) pitch = wpOptChoice(o);
  if (pitch <= 0) pitch = 10;
  int largest = 1035360 / pitch;
  if (largest > 43200) largest = 43200;
  static WpRulerStop stops[WP_TABS_MAX];
  int count = 0;
  const int keys[2] = {18, 19};
  for (int k = 0; k < 2; ++k) {
    OptRec* o = optFind(list, keys[k]);
    if (!o) continue;
    if (!wpTabListRead(wpOptText(o), k + 1, largest, stops, &count, WP_TABS_MAX)) return;  // no ruler
  }
  auto* ruler = static_cast<WpRulerRec*>(memAllocZero(wpRulerSize(count)));
  if (!ruler) return;
  ruler->rl_count = static_cast<uint16_t>(count);
  for (int i = 0; i < count; ++i) ruler->rl_stops[i] = stops[i];
  pf->pf_ruler = ruler;
}

// ---- the automatic-save kind (option 2) --------------------------------------------
// The document kinds are refused: an automatic save must never write over a document.
static int wpAutosaveKindSet(const char* value) {
  static const char* const docKinds[] = {"doc", "txt", "bdc", "btx"};
  const char* v = value;
  while (*v == ' ' || *v == '.') ++v;
  char kind[16];
  std::snprintf(kind, sizeof kind, "=%s", v);
  FileRec rec{};
  int ok = *v && std::strlen(v) < 12 && fileBuildName("a", FOLDER_AS_TYPED, kind, &rec) != nullptr;
  for (const char* d : docKinds)
    if (strCompareNoCase(v, d) == 0) ok = 0;
  if (!ok) {
    msgError(WP_MSG_BAD_KIND);
    std::snprintf(wpAutosaveKind, sizeof wpAutosaveKind, "%s", msgGetText(WP_MSG_AUTOSAVE_KIND, nullptr));
    return 0;
  }
  std::snprintf(wpAutosaveKind, sizeof wpAutosaveKind, "%s", kind);
  return 1;
}

// ---- switches changed after the start --------------------------------------------
// Hidden text follows option 39: shown again or collapsed, the cursor row kept.
static void wpPrefsHiddenSwitch() {
  WpDocRec* d = wpCtx.cx_doc;
  if (!d || !wpCtx.cx_cur.cu_line) return;
  const int row = wpCtx.cx_cur.cu_row;
  const uint16_t changed = d->dc_changed;
  if (wpHiddenCollapsed) wpUp.hiddenCollapseAll();
  else wpUp.hiddenExpandAll();
  d->dc_hiddenMode = wpHiddenCollapsed;
  d->dc_changed = changed;
  wpCursorSetRow(row);
}

// The ruler row above the text (option 40): the first text row moves down or
// up by one when a row is free; the window record follows unless zoomed.
static void wpPrefsRulerRowSwitch(int on) {
  WpWinRec& w = wpCtx.cx_winCopy;
  if (!wpCtx.cx_doc || (on != 0) == (w.wr_rulerRows != 0)) return;
  const int step = on ? 1 : -1;
  if (on && w.wr_top >= w.wr_bottom) return;  // no row to give
  const int row = wpCtx.cx_cur.cu_row;
  w.wr_rulerRows = static_cast<int16_t>(on != 0);
  w.wr_top = static_cast<int16_t>(w.wr_top + step);
  if (!wpCtx.cx_zoomed && wpCtx.cx_win) wpWinStore(wpCtx.cx_win, w);
  if (wpCtx.cx_cur.cu_line) wpCursorSetRow(row < w.wr_top ? w.wr_top : row);
}

// Rulers inside the text (option 41): the text moves three columns right while
// they show, and the cursor row one down when the window starts at the top.
static void wpPrefsRulerInTextSwitch(int on) {
  if ((on != 0) == (wpCtx.cx_rulerInText != 0)) return;
  wpCtx.cx_rulerInText = static_cast<int16_t>(on != 0);
  if (!wpCtx.cx_doc || !wpCtx.cx_cur.cu_line) return;
  WpCursor& cu = wpCtx.cx_cur;
  int row = cu.cu_row;
  if (on) {
    cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol - 3);
    if (wpTopIsDocStart()) ++row;
  } else {
    cu.cu_leftCol = static_cast<int16_t>(cu.cu_leftCol + 3);
  }
  wpCursorSetRow(row > wpCtx.cx_winCopy.wr_bottom ? wpCtx.cx_winCopy.wr_bottom : row);
  wpWinHScroll();
}

// ---- the whole list ----------------------------------------------------------------
int wpPrefsApply(int atStart, OptRec* list) {
  WpPrefs* pf = wpCtx.cx_prefs;
  if (!pf || !list) return 0;
  int timerTouched = 0, tabsApplied = 0, pitchChanged = 0, marginBad = 0, indentBad = 0, indentNeg = 0;
  int indentApplied = 0, marginsApplied = 0;
  int ling = 0;
  if (atStart) std::snprintf(wpAutosaveKind, sizeof wpAutosaveKind, "%s", msgGetText(WP_MSG_AUTOSAVE_KIND, nullptr));
  for (OptRec* o = list->opt_next; o; o = o->opt_next) {
    const int key = o->opt_key;
    if (!key) continue;
    const int changed = o->opt_changed;
    if (!atStart && !changed) continue;
    const int on = wpOptChoice(o) == 1;
    const char* text = wpOptText(o);
    switch (key) {
      case 1: wpAutosaveOn = static_cast<int16_t>(on); timerTouched = 1; break;
      case 2: wpAutosaveKindSet(text); break;
      case 3: wpAutosaveEvery = wpOptChoice(o) * 6000; timerTouched = 1; break;
      case 4:
        if (atStart && *text) {
          FileRec rec{};
          char path[FILE_PATH_MAX];
          if (!fileBuildName(text, FOLDER_AS_TYPED, "rf2", &rec)) {
            msgError(WP_MSG_START_PROC);
          } else {
            memFree(reinterpret_cast<void**>(&wpCtx.cx_startProc));
            wpCtx.cx_startProc = wpStrDup(fileGetPath(path, &rec));
            if (!wpCtx.cx_startProc) msgError(WP_MSG_START_PROC_MEM);
          }
        }
        break;
      case 5:
        if (atStart && *text) macCommand(1, text);
        break;
      case 7:
        if ((atStart && !fileFolderTable[0][0]) || (!atStart && changed)) {
          if (*text) setdpath(text);
        }
        break;
      case 10: uiUp.settingSet(UI_SET_INSERT, on); break;
      case 11: wpShowPageBreaks = static_cast<int16_t>(on); break;
      case 12: wpShowReturns = static_cast<int16_t>(on); break;
      case 13: wpShowTabs = static_cast<int16_t>(on); break;
      case 14: pf->pf_align = static_cast<int16_t>(on ? 0 : 1); break;
      case 15:
      case 16: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", text);
        double inches = mathParseNumber(buf);
        marginsApplied = 1;
        if (!(inches >= 0.0 && inches < 30.0)) {
          marginBad = 1;
        } else if (key == 15) {
          pf->pf_left = static_cast<uint16_t>(wpInchesToTwips(buf));
        } else {
          pf->pf_right = static_cast<uint16_t>(wpInchesToTwips(buf));
        }
        break;
      }
      case 17: pf->pf_spacing = static_cast<uint8_t>(wpSpacingParse(text)); break;
      case 18:
      case 19: tabsApplied = 1; break;
      case 21: wpCtx.cx_fontSwitch = static_cast<int16_t>(on); break;
      case 22:
        if (on) {
          if (atStart || !(wpLingOpen() & 1)) ling |= 0x10;
          wpLingAuto = 1;
        } else if (changed && (wpLingOpen() & 1)) {
          OptRec* o26 = optFind(list, 26);
          if (!o26 || wpOptChoice(o26) != 1) ling |= 0x1;
          else if (!wpCtx.cx_doc || wpCtx.cx_doc->dc_lingWordA == 1 || wpCtx.cx_doc->dc_lingWordA == 2) wpLingAuto = 0;
          else ling |= 0x1;
        }
        break;
      case 25:
        if (on) {
          if (atStart || !(wpLingOpen() & 2)) ling |= 0x40;
        } else if (changed && (wpLingOpen() & 2)) {
          ling |= 0x4;
        }
        break;
      case 26:
        if (on) {
          if (atStart || !(wpLingOpen() & 4)) ling |= 0x20;
        } else if (changed && (wpLingOpen() & 4)) {
          ling |= 0x2;
          OptRec* o22 = optFind(list, 22);
          if (o22 && wpOptChoice(o22) == 2 && (wpLingOpen() & 1)) ling |= 0x1, wpLingAuto = 1;
        }
        break;
      case 24: wpCtx.cx_pref24 = static_cast<int16_t>(on); break;
      case 32: {
        const char* p = text;
        while (*p == ' ') ++p;
        indentNeg = *p == '-';
        if (indentNeg) ++p;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", p);
        double inches = mathParseNumber(buf);
        indentApplied = 1;
        if (!(inches >= 0.0 && inches < 10.0)) indentBad = 1;
        else pf->pf_indent = static_cast<int16_t>(wpInchesToTwips(buf));
        break;
      }
      case 34: {
        // Switched on later, the whole document is paginated; a change
        // finishes what pagination still owes.
        wpAutoPaginatePref = static_cast<int16_t>(on);
        const int was = wpAutoPaginate;
        wpAutoPaginate = static_cast<int16_t>(on != 0);
        if (!atStart && on && !was && wpCtx.cx_doc) wpFileUp.paginateAll();
        if (!atStart && was != wpAutoPaginate)
          for (int n = 0; n < 100000 && wpCtx.cx_pagePending && !wpCtx.cx_abort && wpCoreUp.paginateOne(); ++n) {}
        break;
      }
      case 35: case 36: case 37: case 38: {
        const uint16_t bit = static_cast<uint16_t>(1u << (key - 35));
        wpCtx.cx_view = static_cast<uint16_t>(on ? (wpCtx.cx_view | bit) : (wpCtx.cx_view & ~bit));
        break;
      }
      case 39:
        wpHiddenCollapsed = static_cast<int16_t>(!on);
        if (!atStart) wpPrefsHiddenSwitch();
        break;
      case 40:
        if (atStart) wpCtx.cx_winCopy.wr_rulerRows = static_cast<int16_t>(on);
        else wpPrefsRulerRowSwitch(on);
        break;
      case 41:
        if (atStart) wpCtx.cx_rulerInText = static_cast<int16_t>(on);
        else wpPrefsRulerInTextSwitch(on);
        break;
      case 46: {
        // A choice index of 0 (a hand-edited file) is the default pitch, so
        // nothing divides by it.
        int pitch = wpOptChoice(o);
        if (pitch <= 0) pitch = 10;
        if (pf->pf_pitch != pitch) pitchChanged = 1;
        pf->pf_pitch = static_cast<uint16_t>(pitch);
        break;
      }
      case 99: {
        const char* p = o->opt_label ? o->opt_label : "";
        unsigned v = 0;
        while (*p == ' ') ++p;
        for (; wpIsDigit(*p) && v < 65536; ++p) v = v * 10 + static_cast<unsigned>(*p - '0');
        wpCtx.cx_pref99 = static_cast<uint16_t>(v > 65535 ? 65535 : v);
        break;
      }
      default:
        if (key >= 100 && key <= 131 && atStart) wpPrefFontSet(key - 100, o->opt_label);
        break;
    }
  }
  if (!pf->pf_pitch) pf->pf_pitch = 10;
  // 1. The timer.
  if (timerTouched) {
    timerRemove(&wpAutosaveTimerRec);
    wpAutosaveTimerRec.interval = wpAutosaveEvery;
    wpAutosaveTimerRec.callback = wpAutosaveTimer;
    if (wpAutosaveOn) timerAdd(&wpAutosaveTimerRec);
    else wpCtx.cx_autosaveDue = 0;
  }
  // 2. The ruler.
  if (tabsApplied || (atStart && !pf->pf_ruler)) wpPrefsRuler(list, 1);
  else if (pitchChanged) wpPrefsRuler(list, 1);
  // 3. Margins.
  if (marginsApplied || atStart) {
    if (marginBad || pf->pf_left >= pf->pf_right || pf->pf_right - pf->pf_left < 1440) {
      pf->pf_left = 720;
      pf->pf_right = 9360;
      msgError(WP_MSG_MARGINS);
    }
  }
  // 4. The first-line offset.
  if (indentApplied) {
    int magnitude = pf->pf_indent < 0 ? -pf->pf_indent : pf->pf_indent;
    int ok = !indentBad && pf->pf_left + magnitude < pf->pf_right && (!indentNeg || magnitude <= pf->pf_left);
    if (ok) {
      pf->pf_indent = static_cast<int16_t>(indentNeg ? -magnitude : magnitude);
      if (pf->pf_align >= 2) pf->pf_indent = 0;
    } else {
      pf->pf_indent = 0;
      msgError(WP_MSG_INDENT);
    }
  }
  return ling;
}

int wpTopIsDocStart() {
  const WpWinRec& w = wpCtx.cx_winCopy;
  const WpDocRec* doc = wpCtx.cx_doc;
  const WpLineNode* line = wpCtx.cx_cur.cu_line;
  if (!doc || !doc->dc_head || !line) return 0;
  if (wpCtx.cx_cur.cu_row >= w.wr_bottom) return 0;
  // The window starts at the first line when no more lines lie above the
  // cursor line than rows above the cursor row.
  const int rows = wpCtx.cx_cur.cu_row - w.wr_top;
  int above = 0;
  for (; line->ln_prev != doc->dc_head && !(line->ln_prev->ln_kind & LK_HEAD); line = line->ln_prev)
    if (++above > rows) return 0;
  return 1;
}
