// The two print option sheets over "wpprint.def": the section sheet edits the
// page format of the cursor's section (F6 on a value copies another
// section's values in), the defaults sheet edits the file itself and hands
// the new defaults to an untitled document nobody has changed. F10 keeps a
// sheet only when its values leave at least four body lines.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/mem.h"
#include "core/msg.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "widgets/editfield.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/model/cursor.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tables.h"
#include "wp/model/vmove.h"
#include "wp/output/outlocal.h"
#include "wp/output/paginate.h"
#include "wp/output/pagefmt.h"
#include "wp/output/presets.h"
#include "wp/output/print.h"

namespace {

// KEY_PAPER is an option key, compared with opt_key and optCurKey; the other two are keyboard
// codes that go through keyCurrent.
enum : int { KEY_PAPER = 42, K_F6 = 320, PO_K_ESC = 27 };

// Ties a sheet option to its slot in the texts array, so one loop in wpPrintOptFill serves the
// text options.
struct TextKey {
  uint16_t key;
  uint8_t index;  // into WpPageFmt::texts
};
// The option keys have gaps but the slots run 0 to 19 without one: key 27 goes to slot 3 and key
// 35 to slot 13.
const TextKey textKeys[] = {
    {2, 0},   {3, 1},   {4, 2},   {27, 3},  {28, 4},  {29, 5},  {30, 6},  {31, 7},  {32, 8},  {33, 9},
    {6, 10},  {7, 11},  {8, 12},  {35, 13}, {36, 14}, {37, 15}, {38, 16}, {39, 17}, {40, 18}, {41, 19},
};
// These options hold lengths that wpPrintOptFill writes as inch text, so leaving one of them runs
// the margin range check.
const uint16_t marginKeys[] = {19, 20, 21, 22, 48, 49};

int isMargin(int key) {
  for (uint16_t k : marginKeys)
    if (k == key) return 1;
  return 0;
}

// The copy is made before the old text is freed, so a failed allocation returns 0 and leaves the
// option with the text it had.
int printoptSetText(OptRec* o, const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(memAlloc(n + 1));
  if (!copy) return 0;
  std::memcpy(copy, text, n + 1);
  memFree(&o->opt_text);
  o->opt_text = copy;
  return 1;
}

// An option of subtype 'n' keeps its number in opt_value as 16 bits; another subtype gets it as
// decimal text. The result is 0 just when that text could not be allocated.
int setNumber(OptRec* o, int v) {
  if (o->opt_sub == 'n') {
    o->opt_value = static_cast<int16_t>(v);
    return 1;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d", v);
  return printoptSetText(o, text);
}

// The sheet's state while it runs.
struct Sheet {
  // Set for the defaults sheet, where F6 must not fetch a section's values.
  int defaults;
  int lines;          // body lines the values leave, taken on F10
  int switchFailed;   // an F6 refill failed: the sheet is left without applying
  int ownSection;
};
// The field hook and the sheet functions share this record; both sheets reset it before they run,
// so a failed refill does not carry over into the next sheet.
Sheet sheet;

}  // namespace

// Writes twips as inches, 1440 to the inch, without trailing zeros: 2160 gives "1.5" and 1440
// gives "1". The out buffer must have room for the text; wpPrintOptFill passes 32 bytes.
char* wpInchText(char* out, int twips) {
  char text[32];
  std::snprintf(text, sizeof text, "%-6.3f", twips / 1440.0);
  // The separator is swapped in before the trimming, which looks for it. It also stops the loss of
  // zeros, so "10.000" ends as "10" and not "1".
  for (char* p = text; *p; ++p)
    if (*p == '.') *p = mathDecimalSep;
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '0')) --n;
  if (n > 0 && text[n - 1] == mathDecimalSep) --n;
  text[n] = 0;
  std::memcpy(out, text, n + 1);
  return out;
}

// Loads the options after the list head from a page format. A failed allocation returns 0 at once,
// with the earlier options already holding new values, so the caller must give the sheet up.
int wpPrintOptFill(OptRec* list, const WpPageFmt* f, int markChanged) {
  for (OptRec* o = list ? list->opt_next : nullptr; o; o = o->opt_next) {
    const int key = o->opt_key;
    int ok = 1;
    char inch[32];
    switch (key) {
      case 5: ok = setNumber(o, f->hdrGap); break;
      case 9: ok = setNumber(o, f->ftrGap); break;
      case 10: ok = setNumber(o, f->dateStyle); break;
      case 12: ok = setNumber(o, f->pageNumStyle); break;
      case 13: ok = setNumber(o, f->startPage); break;
      case 50: ok = setNumber(o, f->ftrRuleGap); break;
      case 51: ok = setNumber(o, f->hdrRuleGap); break;
      // The format counts rule styles from 0 and the sheet's choices count from 1.
      case 11: o->opt_value = static_cast<int16_t>(f->ruleStyle + 1); break;
      case 15: o->opt_value = static_cast<int16_t>(f->lineDensity == 1 ? 1 : 2); break;
      case 19: ok = printoptSetText(o, wpInchText(inch, f->topMargin)); break;
      case 20: ok = printoptSetText(o, wpInchText(inch, f->bottomMargin)); break;
      case 21: ok = printoptSetText(o, wpInchText(inch, f->leftMargin)); break;
      case 22: ok = printoptSetText(o, wpInchText(inch, f->rightMargin)); break;
      case 48: ok = printoptSetText(o, wpInchText(inch, f->leftMarginEven)); break;
      case 49: ok = printoptSetText(o, wpInchText(inch, f->rightMarginEven)); break;
      // The mode packs two settings: the low four bits give this choice, the high bits the one
      // under key 26. A mode of 0x12 shows choice 3 here and choice 1 there.
      case 24: o->opt_value = static_cast<int16_t>((f->hdrMode & 0xF) + 1); break;
      case 25: o->opt_value = static_cast<int16_t>((f->ftrMode & 0xF) + 1); break;
      case 26: o->opt_value = static_cast<int16_t>((f->hdrMode >> 4) == 1 ? 1 : 2); break;
      case 34: o->opt_value = static_cast<int16_t>((f->ftrMode >> 4) == 1 ? 1 : 2); break;
      case 43: o->opt_value = static_cast<int16_t>(f->paper.pp_orient == PAPER_LANDSCAPE ? 2 : 1); break;
      // On these two-way options choice 1 means set and choice 2 means not set.
      case 44: o->opt_value = static_cast<int16_t>(f->paper.pp_duplex ? 1 : 2); break;
      case 45: o->opt_value = static_cast<int16_t>(f->mirrorMargins ? 1 : 2); break;
      case KEY_PAPER: {
        // Works on a copy because f is const and the dispatcher takes a writable record. A paper
        // that cannot be put into words brings a message, but the fill goes on and the option
        // keeps its old text.
        PaperRec p = f->paper;
        if (paperDispatch(4, &p, nullptr)) ok = printoptSetText(o, superReplyText());
        else msgError(WP_MSG_PAPER);
        break;
      }
      // A missing text is shown as an empty string; an option whose key is not in the table stays
      // as loaded.
      default:
        for (const TextKey& t : textKeys)
          if (t.key == key) ok = printoptSetText(o, f->texts[t.index] ? f->texts[t.index] : "");
        break;
    }
    if (!ok) return 0;
    // The flag is set but not cleared here, and options with key 0 are passed over.
    if (markChanged && key) o->opt_changed = 1;
  }
  return 1;
}

// Finds the format of section n: first the cursor's section, then the head line, which carries the
// first page data, then the page lines that begin a section. Null means no document, a number
// below 1 or no match.
WpPageFmt* wpPrintOptFindSection(int n) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || n <= 0) return nullptr;
  const WpCursor& cu = wpCtx.cx_cur;
  if (n == cu.cu_sectNum && cu.cu_sect) return cu.cu_sect;
  WpLineNode* head = doc->dc_head;
  if (wpPageWord(head, PB_SECT_NUM) == n) return wpSectGet(doc, wpPageWord(head, PB_SECT_INDEX));
  // The lines form a ring, so coming back to the head ends the search.
  for (WpLineNode* l = head->ln_next; l != head; l = l->ln_next)
    if ((l->ln_kind & LK_PAGE_ANY) && (wpPageWord(l, PB_FLAGS) & PB_F_SECTION) && wpPageWord(l, PB_SECT_NUM) == n)
      return wpSectGet(doc, wpPageWord(l, PB_SECT_INDEX));
  return nullptr;
}

// Brings the document in line with the section's new format. The caller passes the start page and
// line count from before the sheet was applied, since the record already holds the new ones.
void wpPrintOptSectionApply(int oldStart, int oldLines) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpCursor& cu = wpCtx.cx_cur;
  WpSectRec* s = cu.cu_sect;
  if (!doc || !s) return;
  doc->dc_changed = static_cast<uint16_t>(doc->dc_changed | WP_CHANGED);
  WpLineNode* head = doc->dc_head;
  WpLineNode* start = cu.cu_line;
  // Goes back to the line that opens the cursor's section, testing the cursor's own line first;
  // the first section is opened by the head.
  while (start != head && !((start->ln_kind & LK_PAGE_ANY) && (wpPageWord(start, PB_FLAGS) & PB_F_SECTION)))
    start = start->ln_prev;
  int repaginate = 0;
  if (s->startPage != oldStart) {
    int first = s->startPage;
    // A start page of 0 means the numbering runs on: after a page 7 this section begins with 8. At
    // the document's head, or with dc_pageWordA at 2, it begins with 1.
    if (!first) {
      if (start == head || doc->dc_pageWordA == 2) {
        first = 1;
      } else {
        WpLineNode* b = start->ln_prev;
        while (b != head && !(b->ln_kind & LK_PAGE_ANY)) b = b->ln_prev;
        first = wpPageWord(b, PB_PAGE) + 1;
      }
    }
    if (!wpCtx.cx_abort)
      if (uint8_t* d = wpPageData(start)) memPutShort(d + PB_PAGE, static_cast<int16_t>(first));
    // With automatic pagination the pages are built again below, so renumbering the following
    // lines is needed just when it is off.
    if (wpAutoPaginate) repaginate = 1;
    else if (start->ln_next != head) wpRenumber(start->ln_next, 2);
  }
  if (s->linesPerPage != oldLines && wpAutoPaginate) repaginate = 1;
  if (repaginate && !wpCtx.cx_abort && start->ln_next != head) {
    // Pages are rebuilt from the section's start as far as the cursor; the breaks may have moved,
    // so the cursor's line within its page is counted again.
    wpPaginateTo(start->ln_next, cu.cu_line);
    cu.cu_pageLine = static_cast<uint16_t>(wpPageLineCount(cu.cu_line, 1));
  }
}

// Returns 1 when the untitled document took the defaults, and 0 when there is none, it has been
// changed, or memory ran out.
int wpPrintOptDefaultsToUntitled(int saved) {
  (void)saved;
  WpDocRec* u = wpDocMade;
  WpPrefs* pf = wpCtx.cx_prefs;
  if (!u || !pf || (u->dc_changed & WP_CHANGED)) return 0;
  WpSectRec* s = wpSectGet(u, 1);
  if (!s) return 0;
  const WpPageFmt& d = pf->pf_pageFmt;
  // The texts are copied before the section is touched, so running out of memory leaves its format
  // whole.
  char* texts[WP_PAGEFMT_TEXTS] = {};
  for (int i = 0; i < WP_PAGEFMT_TEXTS; ++i) {
    if (!d.texts[i]) continue;
    const size_t n = std::strlen(d.texts[i]);
    texts[i] = static_cast<char*>(memAlloc(n + 1));
    if (!texts[i]) {
      for (char*& t : texts) memFree(&t);
      msgError(WP_MSG_OPT_UNTITLED);
      return 0;
    }
    std::memcpy(texts[i], d.texts[i], n + 1);
  }
  // The order matters: the old texts are freed while the section still points to them, the
  // assignment brings in the defaults' pointers, and the private copies then replace those.
  // Otherwise two records would own the same texts.
  wpPageFmtFreeTexts(s);
  *s = d;
  std::memcpy(s->texts, texts, sizeof texts);
  return 1;
}

namespace {

OptRec* sheetList;

// The section number typed after message 1123; 0 after Escape.
int askSection(char* out) {
  // The caller's buffer needs 8 bytes: seven are copied from the shared edit text and the last is
  // the terminator.
  out[0] = 0;
  const char* prompt = msgGetText(WP_MSG_OPT_SECTION_ASK, nullptr);
  const int col = msgInfof("%s", prompt ? prompt : "");
  edSharedText[0] = 0;
  const int answered = edLineInput("", ScreenLayout[LAY_MSG_ROW], col + 1, 5, scrColorRoles[ROLE_STANDARD], nullptr);
  scrClearRows(ScreenLayout[LAY_MSG_ROW], ScreenLayout[LAY_MSG_ROW]);
  if (!answered) return 0;
  std::memcpy(out, edSharedText, 7);
  out[7] = 0;
  return 1;
}

// Keys in a value field: F6 on the paper picks a paper, F6 elsewhere takes
// another section's values; leaving checks the paper and the margins. At
// the sheet's end (no field) F10 needs room for four lines.
int fieldHook(void* arg) {
  // Returns 3 to let the key take its course, 1 to stay in the sheet, and 4 where keyCurrent was
  // replaced by another key.
  const int key = optCurKey;
  const int k = keyCurrent;
  if (key == 0) {
    // The sheet is being left.
    if (k != K_F10) return 3;
    // A result of 0 refuses F10 and keeps the sheet open. Otherwise the count is kept for the
    // sheet function, which stores it in linesPerPage.
    const int lines = wpPrintOptLines(sheetList);
    if (!lines) return 1;
    sheet.lines = lines;
    return 3;
  }
  if (!arg) return 3;
  EdField* field = static_cast<EdField*>(arg);
  const char* value = field->ef_buf ? field->ef_buf : "";
  if (k == K_F6 && key == KEY_PAPER) {
    PaperRec p{};
    // The picker starts from what is typed in the field, not from the stored paper.
    paperParse(&p, value);
    const int chosen = paperDispatch(2, &p, value);
    optCurKey = 0;
    if (!chosen) return 1;
    if (field->ef_buf) {
      // The field's own limit counts if it lies between 1 and ED_TEXT_MAX; the extra byte below is
      // for the terminator.
      const int cap = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : static_cast<int>(ED_TEXT_MAX);
      std::snprintf(field->ef_buf, static_cast<size_t>(cap) + 1, "%s", superReplyText());
    }
    // The picked paper is in the buffer, and F10 takes the place of F6 as the key that ends the
    // field.
    keyCurrent = K_F10;
    return 4;
  }
  if (k == K_F6 && !sheet.defaults) {
    char text[8];
    if (!askSection(text) || !text[0]) return 1;
    int n = 0;
    // Reading stops at the first character that is no digit: "12a" asks for section 12, and "a"
    // gives 0, which counts as not found.
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) n = n * 10 + (*p - '0');
    WpPageFmt* f = n ? wpPrintOptFindSection(n) : nullptr;
    if (!f) {
      if (!wpCtx.cx_abort) msgError(WP_MSG_OPT_NO_SECTION);
      return 1;
    }
    // Values from another section are marked as changed so that they get applied. Naming the
    // cursor's own section loads its stored values back without marking them.
    if (!wpPrintOptFill(sheetList, f, n != wpCtx.cx_cur.cu_sectNum)) {
      msgError(WP_MSG_OPT_MEMORY);
      // The options may now be a mix of two sections, so the sheet is closed with Escape and
      // rectAndRun reports that nothing is to be applied.
      sheet.switchFailed = 1;
      keyCurrent = PO_K_ESC;
      return 4;
    }
    // The open field edits its own buffer: it takes the loaded value too, or
    // leaving the field would put the old value back.
    const OptRec* open = optFind(sheetList, key);
    char loaded[32 + ED_TEXT_MAX];
    // Reads the value from where setNumber put it: opt_value for subtype 'n', else opt_text.
    if (open && open->opt_sub == 'n') std::snprintf(loaded, sizeof loaded, "%d", open->opt_value);
    else std::snprintf(loaded, sizeof loaded, "%s", open && open->opt_text ? open->opt_text : "");
    optEdSetEditText(loaded);
    if (field->ef_buf) {
      const int cap = field->ef_maxlen > 0 && field->ef_maxlen < ED_TEXT_MAX ? field->ef_maxlen : static_cast<int>(ED_TEXT_MAX);
      const size_t n = std::min(std::strlen(loaded), static_cast<size_t>(cap));
      std::memcpy(field->ef_buf, loaded, n);
      field->ef_buf[n] = 0;
    }
    optCurKey = 0;  // the sheet is drawn again
    return 1;
  }
  // The checks run on the keys that leave the field for another or end the sheet; a wrong value
  // keeps the cursor in the field.
  if (k == K_F10 || k == K_UP || k == K_DOWN || k == K_ENTER) {
    if (key == KEY_PAPER) {
      PaperRec p{};
      if (!paperDispatch(3, &p, value)) {
        msgError(WP_MSG_PAPER);
        return 1;
      }
    } else if (isMargin(key)) {
      // The range check gets a copy, so the field's buffer stays as typed; a nonzero result
      // refuses the margin.
      char text[64];
      std::snprintf(text, sizeof text, "%s", value);
      if (wpMarginCheckRange(text)) {
        char format[256];
        std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_OPT_MARGIN, nullptr));
        msgErrorf(format, 0, 10);
        return 1;
      }
    }
  }
  return 3;
}

// Runs the editor on a loaded list and returns 1 when its values are to be applied. The list is
// reachable for the hook through sheetList only while the editor runs.
int rectAndRun(OptRec* list) {
  int16_t rect[4] = {2, 2, static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                     static_cast<int16_t>(ScreenLayout[LAY_COLUMNS] - 1)};
  sheetList = list;
  superRepaint = 1;
  // Static because optPromptText still points to it after this function has returned.
  static char prompt[256];
  std::snprintf(prompt, sizeof prompt, "%s", msgGetText(WP_MSG_OPT_SECTION_MSG, nullptr));
  optPromptText = prompt;
  optListEdit(list, rect, fieldHook, nullptr, 0);
  sheetList = nullptr;
  return keyCurrent != KEY_ESCAPE && !sheet.switchFailed;
}

int anyChanged(const OptRec* list) {
  for (const OptRec* o = list ? list->opt_next : nullptr; o; o = o->opt_next)
    if (o->opt_changed) return 1;
  return 0;
}

// Returns 0 when the sheet could not be shown, and 1 once it has run, even if it was left with
// Escape.
int sectionSheet() {
  WpCursor& cu = wpCtx.cx_cur;
  WpSectRec* s = cu.cu_sect;
  if (!wpCtx.cx_doc || !s) return 0;
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoadOwn("wpprint.def", &file, 0, FM_READ);
  if (!list) return 0;
  const int row = cu.cu_row;
  // Taken before wpPrintOptApply overwrites the record; wpPrintOptSectionApply compares against
  // them.
  const int oldStart = s->startPage, oldLines = s->linesPerPage;
  char title[256];
  std::snprintf(title, sizeof title, msgGetText(WP_MSG_OPT_SECTION_LABEL, nullptr), cu.cu_sectNum);
  optSetLabel(&list->opt_label, title);
  if (!wpPrintOptFill(list, s, 0)) {
    msgError(WP_MSG_OPT_MEMORY);
    optListFree(list, &file);
    return 0;
  }
  // Starting from clear flags, a flag found set afterwards comes from this run of the sheet.
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  sheet = Sheet{};
  sheet.lines = s->linesPerPage;
  if (rectAndRun(list)) {
    const int r = wpPrintOptApply(list, s, 0);
    // Bit 1 of the result reports trouble with the texts, bit 0 a change; the rest of the format
    // is still used after the message.
    if (r & 2) msgError(WP_MSG_OPT_TEXTS);
    s->linesPerPage = static_cast<uint16_t>(sheet.lines);
    if ((r & 1) || anyChanged(list)) {
      wpPrintOptSectionApply(oldStart, oldLines);
      // Repagination can shift the cursor on screen, so it is put back on the row it had.
      wpCursorSetRow(row);
    }
  }
  optListFree(list, &file);
  superRepaint = 1;
  return 1;
}

int defaultsSheet() {
  WpPrefs* pf = wpCtx.cx_prefs;
  if (!pf) return 0;
  FileRec file{};
  file.handle = -1;
  // The user's copy when there is one, else the installation's (only read);
  // the defaults are kept as the user's copy.
  OptRec* list = optListLoadOwn("wpprint.def", &file, 0, FM_RW_READERS);
  if (!list) return 0;
  if (optListOwnHeld(&file, "wpprint.def")) {
    msgError(WP_MSG_OPT_PREF_FILE);
    optListFree(list, &file);
    return 0;
  }
  // The sheet shows its own title; the file keeps the one it has.
  char* fileTitle = list->opt_label;
  // Detached before the new label is set, so the file's title stays owned by fileTitle and is not
  // replaced along with the label.
  list->opt_label = nullptr;
  const char* title = msgGetText(WP_MSG_OPT_DEFAULTS_TITLE, nullptr);
  optSetLabel(&list->opt_label, title ? title : "");
  sheet = Sheet{};
  sheet.defaults = 1;
  sheet.lines = pf->pf_pageFmt.linesPerPage;
  if (rectAndRun(list)) {
    WpPageFmt* f = &pf->pf_pageFmt;
    const int r = wpPrintOptApply(list, f, 0);
    f->linesPerPage = static_cast<uint16_t>(sheet.lines);
    if (r & 2) msgError(WP_MSG_OPT_TEXTS);
    if ((r & 1) || anyChanged(list)) {
      // The file's title goes back into the list before saving. Clearing fileTitle hands over the
      // ownership, so the free at the end does not hit a title the list still holds.
      memFree(&list->opt_label);
      list->opt_label = fileTitle;
      fileTitle = nullptr;
      optListKeepOwn(list, &file, "wpprint.def");
    }
    // Defaults whose texts could not be taken over completely are not passed on to the untitled
    // document.
    if (!(r & 2)) wpPrintOptDefaultsToUntitled(1);
  }
  memFree(&fileTitle);
  optListFree(list, &file);
  superRepaint = 1;
  return 1;
}

}  // namespace

int wpPrintOptions(int defaults) { return defaults ? defaultsSheet() : sectionSheet(); }
