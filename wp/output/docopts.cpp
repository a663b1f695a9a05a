// The document options sheet (command 82): the sheet of "wpdoc.def" filled
// from the current document, edited, and stored back by the same value rules
// as the presets; a changed paragraph-number style, widow count or first
// section number is carried out in the text.
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/ui/dispatch.h"
#include "wp/model/fonts.h"
#include "wp/ui/ling.h"
#include "wp/model/prefs.h"
#include "wp/layout/reformat.h"
#include "wp/model/tblcol.h"
#include "wp/model/vmove.h"
#include "wp/output/paginate.h"
#include "wp/output/presets.h"
#include "wp/output/print.h"

namespace {

// The copy is made before the old text is freed, so a failed allocation leaves the option's text
// as it was. The option owns the copy.
void setText(OptRec* o, const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(memAlloc(n));
  if (!copy) return;
  std::memcpy(copy, text, n);
  memFree(&o->opt_text);
  o->opt_text = copy;
}

// An inch option shows the stored value unless its text already reads as it.
void fillInch(OptRec* o, int twips) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s", o->opt_text ? o->opt_text : "");
  // Keeps the text's own way of writing a measure when it reads as the same number of twips. A
  // negative value is written out in any case.
  if (twips >= 0 && o->opt_text && wpInchesToTwips(buf) == twips) return;
  char shown[32];
  wpInchText(shown, twips);
  setText(o, shown);
}

// The document's options as a presets record, so that one set of value rules
// serves the sheet, the presets command and the load.
void docToPrefs(const WpDocRec* d, WpPrefs* p) {
  // The five names are handed over as pointers, not copied, so the document and the record share
  // them until prefsToDoc takes back what the store left.
  p->pf_pageWordA = d->dc_pageWordA;
  p->pf_pageWordB = d->dc_pageWordB;
  p->pf_lingA = d->dc_lingWordA;
  p->pf_lingB = d->dc_lingWordB;
  p->pf_firstSect = d->dc_firstSect;
  for (int i = 0; i < 5; ++i) p->pf_texts[i] = d->dc_opts.op_texts[i];
  p->pf_viewOpts = d->dc_opts.op_settings;
  p->pf_noteFont = d->dc_noteFont;
  p->pf_keepLines = d->dc_keepLines;
  p->pf_optA = d->dc_opts.op_paraNumRestart;
  p->pf_optB = d->dc_opts.op_paraNumStyle;
  p->pf_optC = d->dc_opts.op_paraNumSep;
  p->pf_tableGap = d->dc_tableGap;
}

// Must name the same fields as docToPrefs; a field missing here would lose its edit, and one
// missing there would take the preset's value into the document.
void prefsToDoc(const WpPrefs* p, WpDocRec* d) {
  d->dc_pageWordA = p->pf_pageWordA;
  d->dc_pageWordB = p->pf_pageWordB;
  d->dc_lingWordA = p->pf_lingA;
  d->dc_lingWordB = p->pf_lingB;
  d->dc_firstSect = p->pf_firstSect;
  for (int i = 0; i < 5; ++i) d->dc_opts.op_texts[i] = p->pf_texts[i];
  d->dc_opts.op_settings = p->pf_viewOpts;
  d->dc_noteFont = p->pf_noteFont;
  d->dc_keepLines = p->pf_keepLines;
  d->dc_opts.op_paraNumRestart = p->pf_optA;
  d->dc_opts.op_paraNumStyle = p->pf_optB;
  d->dc_opts.op_paraNumSep = p->pf_optC;
  d->dc_tableGap = p->pf_tableGap;
}

// The full path of a dictionary name with the dictionaries' extension.
int dictPath(const char* name, char* path) {
  FileRec f{};
  if (!name || !*name || !fileBuildName(name, 0, msgGetText(WP_MSG_DICT_EXT, nullptr), &f)) return 0;
  fileGetPath(path, &f);
  return 1;
}

// After the dictionary names of the document changed: while the spelling
// engine holds this document's dictionaries, a replaced one is let go and a
// new one opened; a name changed only in letter case keeps its dictionary.
void dictsFollow(WpDocRec* d, char* const before[5], const int changed[5], int langPending) {
  // Engine slots that belong to another document, or to an engine not yet ready, are left alone.
  if (!lingState.spellReady || wpSpell.dictDoc != d) return;
  for (int i = 0; i < 5; ++i) {
    if (!changed[i]) continue;
    char oldPath[FILE_PATH_MAX], newPath[FILE_PATH_MAX];
    const char* name = d->dc_opts.op_texts[i];
    const int hadOld = dictPath(before[i], oldPath), hasNew = dictPath(name, newPath);
    if (hadOld && hasNew && strCompareNoCase(oldPath, newPath) == 0) continue;
    // The old dictionary is let go before the new one is opened, because both use slot i. The
    // engine is asked to remove it just when the slot holds 0; the slot is set to 2 either way.
    if (hadOld) {
      if (wpSpell.slots[i] == 0) wpLingCalls.scRemoveUserDict(oldPath);
      wpSpell.slots[i] = 2;
    }
    if (name && *name) wpUserDictOpen(i, name, langPending);
  }
}

// Must list the same keys that wpDocOptFill fills through wpFontToText, since these are the
// options that F6 opens the font picker for.
int isFontOption(int key) { return key == 14 || key == 17 || key == 18 || (key >= 26 && key <= 30); }

}  // namespace

// Handles F6 itself and passes other keys, or F6 without a current option, to the presets'
// handler. On an option without a font it sounds the noise and answers 1.
int wpDocOptKey(OptRec** current) {
  OptRec* r = current ? *current : nullptr;
  enum { KEY_F6 = 320 };
  if (keyCurrent != KEY_F6 || !r) return wpPresetsKey(current);
  if (!isFontOption(r->opt_key)) {
    noiseNotify();
    return 1;
  }
  // The picker draws over the sheet; the sheet is drawn again after it.
  char reply[16];
  if (wpFontPickSlot(1, reply, sizeof reply)) {
    setText(r, reply);
    // A picked font counts as an edit, as wpDocOptApply marks the document changed just when some
    // option has this flag.
    r->opt_changed = 1;
  }
  // Names the option the sheet should come back to when it is drawn again.
  optCurKey = r->opt_key;
  return 2;
}

// Fills the sheet's options from the document, by option key. Many choices count from 1 where the
// document counts from 0, hence the + 1; yes and no are 1 and 2.
int wpDocOptFill(OptRec* list, const WpDocRec* d) {
  const WpGenSettings& s = d->dc_opts.op_settings;
  const OptRec* codesOpt = optFind(list, 55);
  const char* codes = codesOpt && codesOpt->opt_text ? codesOpt->opt_text : "";
  for (OptRec* o = list->opt_next; o; o = o->opt_next) {
    const int key = o->opt_key;
    char font[32];
    switch (key) {
      case 1: {
        const int where = d->dc_pageWordA, restart = d->dc_pageWordB;
        // Folds two fields into one choice: where 1 gives the restart value itself, or 3 when that
        // is 0; where 2 gives 4 with restart and 5 without; anything else gives 6.
        o->opt_value = static_cast<int16_t>(where == 1 ? (restart ? restart : 3) : where == 2 ? (restart ? 4 : 5) : 6);
        break;
      }
      case 3: {
        // The first choice stands when the document's language is not in the table or its code is
        // not in the list.
        o->opt_value = 1;
        for (int c = 1; c <= 13 && *codes; ++c) {
          if (wpLangTable[c] != d->dc_lingWordA) continue;
          char two[3];
          std::snprintf(two, sizeof two, "%02d", c);
          const char* at = std::strstr(codes, two);
          // Option 55 holds two-digit codes, each after one other character, so they start at
          // offsets 1, 4, 7. A code found at offset 4 gives (4 + 2) / 3 = 2, the second choice.
          if (at) o->opt_value = static_cast<int16_t>((at - codes + 1 + 1) / 3);
          break;
        }
        break;
      }
      case 4: o->opt_value = d->dc_lingWordB; break;
      case 5: case 6: case 7: case 8: case 9: {
        const char* name = d->dc_opts.op_texts[key - 5];
        setText(o, name ? name : "");
        break;
      }
      case 10: fillInch(o, s.idxLeft); break;
      case 11: fillInch(o, s.idxRight); break;
      case 24: fillInch(o, s.tocLeft); break;
      case 25: fillInch(o, s.tocRight); break;
      case 52: fillInch(o, d->dc_tableGap); break;
      case 20: fillInch(o, s.idxLevelIndent); break;
      // The contents levels run against the option keys: key 45 is index 0 and key 41 index 4. The
      // fonts and the two spacing groups below are reversed in the same way.
      case 41: case 42: case 43: case 44: case 45: fillInch(o, s.tocIndent[45 - key]); break;
      case 14: setText(o, wpFontToText(font, s.idxHeadFont)); break;
      case 17: setText(o, wpFontToText(font, s.idxMainFont)); break;
      case 18: setText(o, wpFontToText(font, s.idxSubFont)); break;
      case 26: case 27: case 28: case 29: case 30: setText(o, wpFontToText(font, s.tocFont[30 - key])); break;
      case 12: o->opt_value = static_cast<int16_t>(s.idxHeadCase + 1); break;
      // A stored 0 means not set, so the option keeps the value it was loaded with. The other
      // alignment and separator options do the same.
      case 13: if (s.idxHeadAlign) o->opt_value = s.idxHeadAlign; break;
      case 15: o->opt_value = static_cast<int16_t>(s.idxHeadBefore + 1); break;
      case 16: o->opt_value = static_cast<int16_t>(s.idxHeadAfter + 1); break;
      case 19: o->opt_value = static_cast<int16_t>(s.idxMainBefore + 1); break;
      case 21: if (s.idxNumAlign) o->opt_value = s.idxNumAlign; break;
      case 22: if (s.idxSeparator) o->opt_value = s.idxSeparator; break;
      case 23: o->opt_value = static_cast<int16_t>(s.idxSectNum ? 1 : 2); break;
      case 31: case 32: case 33: case 34: case 35: o->opt_value = static_cast<int16_t>(s.tocBeforeNew[35 - key] + 1); break;
      case 36: case 37: case 38: case 39: case 40: o->opt_value = static_cast<int16_t>(s.tocBeforeSame[40 - key] + 1); break;
      case 46: if (s.tocNumAlign) o->opt_value = s.tocNumAlign; break;
      case 47: if (s.tocSeparator) o->opt_value = s.tocSeparator; break;
      case 48: o->opt_value = static_cast<int16_t>(s.tocSectNum ? 1 : 2); break;
      case 49: o->opt_value = d->dc_opts.op_paraNumStyle; break;
      case 50: o->opt_value = static_cast<int16_t>(d->dc_opts.op_paraNumRestart ? 1 : 2); break;
      case 51: o->opt_value = d->dc_opts.op_paraNumSep; break;
      case 53: o->opt_value = d->dc_keepLines; break;
      case 54: o->opt_value = d->dc_firstSect; break;
      case 56: o->opt_value = d->dc_noteFont; break;
      default: break;
    }
    // A dictionary name is filled with at least an empty text, so a null here means that memory
    // ran out, and the sheet is not shown.
    if (key >= 5 && key <= 9 && !o->opt_text) return 0;
  }
  return 1;
}

// Stores the edited sheet in the document through the presets' rules and answers what the text now
// needs as a sum of bits. It does not repaginate or renumber itself; wpDocOptions does that from
// the answer.
int wpDocOptApply(OptRec* list, WpDocRec* d) {
  WpPrefs* kept = wpCtx.cx_prefs;
  if (!kept) return 0;
  // Starts from the presets, so fields that the document has no counterpart for still hold proper
  // values while the store runs.
  WpPrefs view = *kept;
  docToPrefs(d, &view);
  // A plain copy for comparing numbers. Its dictionary name pointers may be freed by the store, so
  // they must not be read afterwards.
  const WpDocRec before = *d;
  int changed = 0;
  for (OptRec* o = list->opt_next; o; o = o->opt_next) changed |= o->opt_changed;
  // The old names stay readable for the engine: the store frees a replaced
  // name, so copies are kept for the comparison.
  char* oldNames[5] = {};
  int dictChanged[5] = {};
  for (int i = 0; i < 5; ++i) {
    const OptRec* o = optFind(list, 5 + i);
    dictChanged[i] = o && o->opt_changed;
    if (dictChanged[i] && d->dc_opts.op_texts[i]) oldNames[i] = wpStrDup(d->dc_opts.op_texts[i]);
  }
  // The store works on the presets in the context, so the document's view takes their place for
  // this one call. The user's own presets must be back before anything else reads them.
  wpCtx.cx_prefs = &view;
  wpPresetsStore(list, 2);
  wpCtx.cx_prefs = kept;
  prefsToDoc(&view, d);
  // True when hyphenation is on and the engine still has another language. Worked out before
  // dictsFollow, which passes it on when it opens a dictionary.
  const int langPending = wpCtx.cx_hyphenate && d->dc_lingWordA != lingState.language;
  dictsFollow(d, oldNames, dictChanged, langPending);
  memFreeArray(5, reinterpret_cast<void**>(oldNames));
  if (d->dc_lingWordA != before.dc_lingWordA && langPending && !wpLingSetLanguage()) msgError(WP_MSG_LING_LANG_FAILED);
  int what = 0;  // 1 reformat numbered lines, 2 repaginate, 4 renumber
  if (d->dc_pageWordA != before.dc_pageWordA || d->dc_pageWordB != before.dc_pageWordB) what |= 2;
  // A new number style can change line widths and so the page breaks, hence both bits: the answer
  // is 3 when nothing else changed.
  if (d->dc_opts.op_paraNumStyle != before.dc_opts.op_paraNumStyle) what |= 1 | 2;
  if (d->dc_opts.op_paraNumRestart != before.dc_opts.op_paraNumRestart) what |= 4;
  if (d->dc_keepLines != before.dc_keepLines) what |= 2;
  if (d->dc_firstSect != before.dc_firstSect) {
    // The first section number also stands in the mark that opens the document's head line, and
    // must agree with the field.
    if (d->dc_head && d->dc_head->ln_text)
      memPutShort(d->dc_head->ln_text->ck_text + 3 + PB_SECT_NUM, static_cast<uint16_t>(d->dc_firstSect));
    what |= 4;
  }
  if (changed) d->dc_changed = 3;
  return what;
}

// Loads the sheet, fills it, lets the user edit it and carries out the changes. It answers 6 on
// every path, also when there is no document or the sheet cannot be loaded.
int wpDocOptions() {
  WpDocRec* d = wpCtx.cx_doc;
  if (!d || !wpCtx.cx_prefs) return 6;
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoadOwn("wpdoc.def", &file, 0, FM_READ);
  if (!list) return 6;
  optSetLabel(&list->opt_label, msgGetText(WP_MSG_DOCOPT_TITLE, nullptr));
  if (!wpDocOptFill(list, d)) {
    optListFree(list, &file);
    return 6;
  }
  // Cleared after the filling, so that the flags tell of the user's edits alone.
  for (OptRec* o = list->opt_next; o; o = o->opt_next) o->opt_changed = 0;
  superRepaint = 1;
  // Static because optPromptText keeps its address beyond this function's return.
  static char prompt[256];
  std::snprintf(prompt, sizeof prompt, "%s", msgGetText(WP_MSG_DOCOPT_PROMPT, nullptr));
  optPromptText = prompt;
  const int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  optListEdit(list, rect, nullptr, wpDocOptKey, 21);
  // Escape drops the edits: the list is freed without being stored, and the document stays as it
  // was.
  if (keyCurrent != KEY_ESCAPE) {
    const int what = wpDocOptApply(list, d);
    if (what & 1) {
      // Reformatting can move the cursor's row, so the row is noted first and set again
      // afterwards.
      const int row = wpCtx.cx_cur.cu_row;
      wpDocReformat(0, LK_PARANUM);
      wpCursorSetRow(row);
    }
    // With automatic pagination on, changes that affect pages repaginate the whole document.
    // Otherwise bit 2 or 4 leads to a renumbering from the line after the head; a changed restart
    // rule alone gives 4 and goes this way in both cases.
    if ((what & 2) && wpAutoPaginate) {
      wpPaginateAll(0);
    } else if (what & 6) {
      WpLineNode* line = d->dc_head;
      if (wpLayoutNext(&line) && line) wpRenumber(line, 0x8000);
    }
  }
  optListFree(list, &file);
  return 6;
}
