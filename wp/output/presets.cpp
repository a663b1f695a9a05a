// The print defaults and the document presets read at module start. Each
// option is found by its key and stored by the rule of its field; a value
// out of range is replaced by the safe default and reported, never stored
// as typed.
#include "wp/output/presets.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/mem.h"
#include "core/msg.h"
#include "core/str.h"
#include "lang/values/number.h"
#include "platform/scr.h"
#include "supervisor/prompts/hooks.h"
#include "supervisor/keys/key.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/tables/paper.h"
#include "supervisor/base/state.h"
#include "widgets/opted.h"
#include "widgets/optlist.h"
#include "wp/model/ctx.h"
#include "wp/model/fonts.h"
#include "wp/ui/ling.h"
#include "wp/edit/status.h"
#include "wp/output/fontcode.h"
#include "wp/output/pagefmt.h"
#include "wp/output/print.h"

// Copies option records into the preferences: page format values through wpPrintOptApply, and
// index, contents, language and dictionary values through wpPresetsStore. Both walk the list from
// the entry after its head and choose the field by opt_key. The load functions store everything
// from the option files, while wpPresets edits the sheet, keeps it as the user's copy, stores it
// and then hands the presets to the untitled document if that is current and unchanged. Inch texts
// become twips, 1440 to the inch, and margins are checked as pairs only after the whole list is
// stored.
const uint8_t wpLangTable[14] = {0, 1, 2, 3, 7, 6, 4, 5, 8, 9, 10, 11, 12, 13};

static void wpMsgNumf(int number, int value) {
  char format[256];
  // The message serves as the format, so its text must take exactly one int.
  std::snprintf(format, sizeof format, "%s", msgGetText(number, nullptr));
  msgErrorf(format, value);
}

// This and the two readers below accept a missing option, so results of optFind can be passed
// straight in: it reads as 0 or as empty text.
static int wpChoice(const OptRec* o) { return o ? o->opt_value : 0; }
static const char* wpText(const OptRec* o) { return o && o->opt_text ? o->opt_text : ""; }
static int wpNumber(const OptRec* o) {
  if (!o) return 0;
  // Options of sub-type n carry their number ready in opt_value; for others the typed text is
  // parsed.
  if (o->opt_sub == 'n') return o->opt_value;
  return static_cast<int>(mathParseNumber(const_cast<char*>(wpText(o))));
}
static int wpTwips(const OptRec* o) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s", wpText(o));
  return wpInchesToTwips(buf);
}

// ---- print defaults ---------------------------------------------------------------
static const struct {
  uint16_t key;
  uint8_t set, index;  // the text set (0 header, 1 even header, 2 footer, 3 even footer) and line
} wpTextKeys[] = {
    {2, 0, 0},  {3, 0, 1},  {4, 0, 2},  {27, 0, 3}, {28, 0, 4}, {29, 1, 0}, {30, 1, 1}, {31, 1, 2}, {32, 1, 3}, {33, 1, 4},
    {6, 2, 0},  {7, 2, 1},  {8, 2, 2},  {35, 2, 3}, {36, 2, 4}, {37, 3, 0}, {38, 3, 1}, {39, 3, 2}, {40, 3, 3}, {41, 3, 4},
};

static void wpLetterPaper(WpPageFmt* f) {
  f->paper = PaperRec{};
  f->paper.pp_width = 8.5;
  f->paper.pp_height = 11.0;
  f->paper.pp_orient = PAPER_PORTRAIT;
  // 8.5 and 11 inches times 1440.
  f->pageWidth = 12240;
  f->pageHeight = 15840;
}

// An inch option whose text still shows the stored value keeps that value:
// the three-decimal text read back would move it (1000 twips come back as 999).
static int wpInchKept(const OptRec* o, int twips, int all) {
  // When everything is stored, or the user changed the option, the typed text counts.
  if (all || o->opt_changed) return 0;
  char shown[32];
  return std::strcmp(wpInchText(shown, twips), wpText(o)) == 0;
}

// In the result, bit 1 says that a paper or a header or footer text was stored, and bit 2 that
// memory ran out. Changes to the plain number fields are not reported.
int wpPrintOptApply(OptRec* list, WpPageFmt* f, int all) {
  int result = 0, failed = 0;
  for (OptRec* o = list ? list->opt_next : nullptr; o; o = o->opt_next) {
    const int key = o->opt_key;
    const int choice = wpChoice(o);
    // Points at the stored margin of an inch option, so that one test covers all six keys.
    int16_t* inch = key == 19 ? &f->topMargin : key == 20 ? &f->bottomMargin : key == 21 ? &f->leftMargin
                  : key == 22 ? &f->rightMargin : key == 48 ? &f->leftMarginEven : key == 49 ? &f->rightMarginEven
                  : nullptr;
    if (inch && wpInchKept(o, *inch, all)) continue;
    switch (key) {
      case 5: f->hdrGap = static_cast<int16_t>(wpNumber(o)); break;
      case 9: f->ftrGap = static_cast<int16_t>(wpNumber(o)); break;
      case 10: f->dateStyle = static_cast<uint8_t>(wpNumber(o)); break;
      // Choices count from 1 and the stored style from 0; no choice also gives 0.
      case 11: f->ruleStyle = static_cast<uint8_t>(choice > 0 ? choice - 1 : 0); break;
      case 12: f->pageNumStyle = static_cast<int16_t>(wpNumber(o)); break;
      case 13: f->startPage = static_cast<uint16_t>(wpNumber(o)); break;
      case 15: f->lineDensity = static_cast<int16_t>(choice); break;
      case 19: f->topMargin = static_cast<int16_t>(wpTwips(o)); break;
      case 20: f->bottomMargin = static_cast<int16_t>(wpTwips(o)); break;
      case 21: f->leftMargin = static_cast<int16_t>(wpTwips(o)); break;
      case 22: f->rightMargin = static_cast<int16_t>(wpTwips(o)); break;
      case 48: f->leftMarginEven = static_cast<int16_t>(wpTwips(o)); break;
      case 49: f->rightMarginEven = static_cast<int16_t>(wpTwips(o)); break;
      // The low four bits hold the mode and bit 0x10 the even-page switch set by key 26. Each case
      // keeps the other's bits, so the two options may come in either order: choice 3 here and
      // choice 1 there give 0x12.
      case 24: f->hdrMode = static_cast<uint8_t>((f->hdrMode & 0xF0) | ((choice > 0 ? choice - 1 : 0) & 0xF)); break;
      case 25: f->ftrMode = static_cast<uint8_t>((f->ftrMode & 0xF0) | ((choice > 0 ? choice - 1 : 0) & 0xF)); break;
      case 26: f->hdrMode = static_cast<uint8_t>((f->hdrMode & 0x0F) | (choice == 1 ? 0x10 : 0)); break;
      case 34: f->ftrMode = static_cast<uint8_t>((f->ftrMode & 0x0F) | (choice == 1 ? 0x10 : 0)); break;
      case 43: f->paper.pp_orient = static_cast<uint16_t>(choice == 2 ? PAPER_LANDSCAPE : PAPER_PORTRAIT); break;
      case 44: f->paper.pp_duplex = static_cast<int16_t>(choice == 1 ? 1 : 0); break;
      case 45: f->mirrorMargins = static_cast<int16_t>(choice == 1 ? 1 : 0); break;
      case 50: f->ftrRuleGap = static_cast<uint8_t>(wpNumber(o)); break;
      case 51: f->hdrRuleGap = static_cast<uint8_t>(wpNumber(o)); break;
      case 42:
        if (all || o->opt_changed) {
          PaperRec paper{};
          // The looked-up paper replaces the whole record, so orientation and duplex, which have
          // their own options and may already be stored, are carried over.
          const uint16_t orient = f->paper.pp_orient;
          const int16_t duplex = f->paper.pp_duplex;
          if (paperDispatch(3, &paper, wpText(o))) {
            f->paper = paper;
            // Paper sizes are in inches: 11.0 becomes 15840.
            f->pageHeight = static_cast<uint16_t>(paper.pp_height * 1440);
            f->pageWidth = static_cast<uint16_t>(paper.pp_width * 1440);
          } else {
            msgError(WP_MSG_PAPER);
            // An unknown paper becomes letter size, and this too counts as a stored change.
            wpLetterPaper(f);
          }
          // An orientation of 0 means none was set, so the paper's own stays.
          if (orient) f->paper.pp_orient = orient;
          f->paper.pp_duplex = duplex;
          result |= 1;
        }
        break;
      default:
        for (const auto& t : wpTextKeys) {
          if (t.key != key || !(all || o->opt_changed)) continue;
          // After one failed allocation the remaining texts keep their old values.
          if (failed) break;
          char** slot = wpPageFmtTexts(f) + t.set * 5 + t.index;
          const char* text = wpText(o);
          char* copy = nullptr;
          // An empty text is stored as a null pointer.
          if (*text) {
            copy = static_cast<char*>(memAllocZero(std::strlen(text) + 1));
            if (!copy) {
              failed = 1;
              result |= 2;
              break;
            }
            std::memcpy(copy, text, std::strlen(text) + 1);
          }
          // The old text is freed only once the copy exists, so running out of memory does not
          // lose it.
          memFree(slot);
          *slot = copy;
          result |= 1;
        }
        break;
    }
  }
  return result;
}

// The last non-empty of five lines (1..5), 0 when all are empty.
static int wpLastLine(OptRec* list, const uint16_t keys[5]) {
  int last = 0;
  for (int i = 0; i < 5; ++i)
    if (*wpText(optFind(list, keys[i]))) last = i + 1;
  return last;
}

// Works out how many text lines fit on a page, from the options alone. With letter paper, one-inch
// margins, density choice 1, gaps of 4 lines in all and one line each of header and footer, 2880 +
// 6 * 240 = 4320 twips are used, which leaves (15840 - 4320) / 240 = 48 lines. Returns 0 after a
// message when the paper is unknown or the page too short.
int wpPrintOptLines(OptRec* list) {
  // Line height in twips: 240 is six lines to the inch, 180 is eight.
  const int T = wpChoice(optFind(list, 15)) == 1 ? 240 : 180;
  int G = wpNumber(optFind(list, 5)) + wpNumber(optFind(list, 9));
  // With rules chosen, two more lines and the gaps beside the rules are taken up.
  if (wpChoice(optFind(list, 11)) > 1) G += 2 + wpNumber(optFind(list, 50)) + wpNumber(optFind(list, 51));
  static const uint16_t hdr[5] = {2, 3, 4, 27, 28}, hdrEven[5] = {29, 30, 31, 32, 33};
  static const uint16_t ftr[5] = {6, 7, 8, 35, 36}, ftrEven[5] = {37, 38, 39, 40, 41};
  int H = wpLastLine(list, hdr), F = wpLastLine(list, ftr);
  // Even pages count only when switched on; the taller header then sets the space, so that both
  // kinds of page fit.
  if (wpChoice(optFind(list, 26)) == 1 && wpLastLine(list, hdrEven) > H) H = wpLastLine(list, hdrEven);
  if (wpChoice(optFind(list, 34)) == 1 && wpLastLine(list, ftrEven) > F) F = wpLastLine(list, ftrEven);
  const long M = wpTwips(optFind(list, 19)) + static_cast<long>(wpTwips(optFind(list, 20)));
  PaperRec paper{};
  if (!paperDispatch(3, &paper, wpText(optFind(list, 42)))) {
    msgError(WP_MSG_PAPER);
    return 0;
  }
  // On landscape paper the width is the side that runs down the page.
  const double side = wpChoice(optFind(list, 43)) == 2 ? paper.pp_width : paper.pp_height;
  const long P = static_cast<long>(side * 1440);
  const long U = M + static_cast<long>(G + H + F) * T;
  // At least four text lines must remain.
  if (P < 4L * T + U) {
    msgError(WP_MSG_SHORT_PAGE);
    return 0;
  }
  return static_cast<int>((P - U) / T);
}

int wpPrintDefaultsLoad() {
  WpPrefs* pf = wpCtx.cx_prefs;
  if (!pf) return 0;
  FileRec file{};
  OptRec* list = optListLoadOwn("wpprint.def", &file, 0, 0x6000);
  if (!list) return 0;
  WpPageFmt* f = &pf->pf_pageFmt;
  // wpPrintOptApply changes these fields half by half and keeps the rest, so bits of an earlier
  // load must be cleared first.
  f->hdrMode = f->ftrMode = 0;
  const int lines = wpPrintOptLines(list);
  // Four is the smallest count wpPrintOptLines accepts, and it stands in when that refuses the
  // page.
  f->linesPerPage = static_cast<uint16_t>(lines ? lines : 4);
  wpPrintOptApply(list, f, 1);
  optListFree(list, &file);
  return 1;
}

// ---- presets -------------------------------------------------------------------------
// A font code option: 0 with the option's message when it does not read.
static uint8_t wpFontOpt(const OptRec* o, int message, int level) {
  const int code = wpFontCodeRead(wpText(o));
  // 255 means the text could not be read as a font code. A level above 0 is put into the message;
  // 0 means the message takes no number.
  if (code == 255) {
    if (level) wpMsgNumf(message, level);
    else msgError(message);
    return 0;
  }
  return static_cast<uint8_t>(code);
}

// A signed inch option: negative when typed with '-'; over 10 inches 0 and the message.
static int16_t wpSignedInch(const OptRec* o, int* negative, int message, int level) {
  // The returned value is always without its sign: "-0.5" gives 720 with *negative set. The sign
  // has to travel separately to wpIndentCheck.
  const char* p = wpText(o);
  while (*p == ' ') ++p;
  *negative = *p == '-';
  if (*negative) ++p;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s", p);
  if (wpMarginCheck10(buf)) {
    if (level) wpMsgNumf(message, level);
    else msgError(message);
    return 0;
  }
  return static_cast<int16_t>(wpInchesToTwips(buf));
}

// A user dictionary name: a file name whose kind, when given, is the
// dictionaries' own. 1 stored (or emptied), 0 refused.
static void wpDictSet(char** slot, const char* text) {
  // An unchanged name is neither checked nor copied again.
  if (*slot && std::strcmp(*slot, text) == 0) return;
  // The old name goes before the new one is checked, so a refused name does not bring it back.
  memFree(slot);
  if (!*text) return;
  FileRec rec{};
  char ext[FILE_PATH_MAX];
  char want[32];
  std::snprintf(want, sizeof want, "%s", msgGetText(WP_MSG_DICT_EXT, nullptr));
  // A name without an extension passes. A given one is compared without its leading point and
  // without regard to case.
  if (!fileBuildName(text, FOLDER_AS_TYPED, nullptr, &rec) ||
      (fileGetExt(ext, &rec)[0] && strCompareNoCase(ext[0] == '.' ? ext + 1 : ext, want[0] == '.' ? want + 1 : want) != 0)) {
    msgError(WP_MSG_DICT_NAME);
    return;
  }
  *slot = static_cast<char*>(memAllocZero(std::strlen(text) + 1));
  if (!*slot) {
    msgError(WP_MSG_DICT_MEMORY);
    return;
  }
  // The name is stored as typed, not as the path built for the check.
  std::memcpy(*slot, text, std::strlen(text) + 1);
}

// The sheet's values into the presets, then the margin and indent checks.
// With all every option is stored; otherwise the language, the dictionaries
// and the settings block only when changed, and an inch option only when
// changed or when its text no longer reads as the stored value.
void wpPresetsStore(OptRec* list, int all) {
  // Needs a list and existing preferences; neither is tested here. A value of 1 for all is the
  // load from the file, 0 an edited sheet.
  WpPrefs* pf = wpCtx.cx_prefs;
  WpGenSettings& s = pf->pf_viewOpts;
  // Language choices are read through this text, so it is fetched before the walk.
  const char* codes = wpText(optFind(list, 55));
  // Refusals and minus signs are collected here because the checks that need them can run only
  // when both margins are known, wherever they stand in the list.
  int idxBad = 0, tocBad = 0, idxNeg = 0, tocNeg[5] = {};
  for (OptRec* o = list->opt_next; o; o = o->opt_next) {
    const int key = o->opt_key, choice = wpChoice(o);
    // The unchanged options that are skipped depend on all: for 2 they are keys 1, 3 and 5 to 9,
    // for 0 keys 3 and 5 to 48, for 1 none.
    const int onlyChanged = all == 2 ? key == 1 || key == 3 || (key >= 5 && key <= 9)
                            : all == 0 ? key == 3 || (key >= 5 && key <= 48) : 0;
    if (onlyChanged && !o->opt_changed) continue;
    // The contents levels run backwards through the keys: 45 is the first level, index 0, and 41
    // the fifth, index 4.
    const int16_t* inch = key == 10 ? &s.idxLeft : key == 11 ? &s.idxRight : key == 24 ? &s.tocLeft
                        : key == 25 ? &s.tocRight : key == 20 ? &s.idxLevelIndent
                        : key >= 41 && key <= 45 ? &s.tocIndent[45 - key] : nullptr;
    if (all != 1 && inch && wpInchKept(o, *inch, 0)) continue;  // a kept indent is checked as stored
    if (all != 1 && key == 52 && wpInchKept(o, pf->pf_tableGap, 0)) continue;
    switch (key) {
      case 1:
        // One choice is split over two words. Choices 1 to 3 give A as 1 with B as 1, 2 and 0;
        // choices 4 and 5 give A as 2 with B as 2 and 0; higher ones give 3 and 0.
        pf->pf_pageWordB = static_cast<int16_t>(choice == 1 ? 1 : (choice == 2 || choice == 4) ? 2 : 0);
        pf->pf_pageWordA = static_cast<int16_t>(choice <= 3 ? 1 : choice <= 5 ? 2 : 3);
        break;
      case 3: {
        int lang = 0;
        // Each choice takes three characters, the last two being its digits: choice 2 reads
        // positions 4 and 5. The length test below keeps both inside the text.
        const int at = (choice - 1) * 3 + 1;
        if (*codes && choice >= 1 && at + 1 < static_cast<int>(std::strlen(codes))) {
          int code = (codes[at] - '0') * 10 + (codes[at + 1] - '0');
          // Anything but two digits counts as code 0, which ends as language 0.
          if (codes[at] < '0' || codes[at] > '9' || codes[at + 1] < '0' || codes[at + 1] > '9') code = 0;
          // The table reorders some codes: 05 is stored as 6 and 06 as 4.
          lang = code >= 1 && code <= 13 ? wpLangTable[code] : 0;
        }
        pf->pf_lingA = static_cast<int16_t>(lang);
        break;
      }
      case 4: pf->pf_lingB = static_cast<int16_t>(choice); break;
      // Keys 5 to 9 are the dictionary entries 0 to 4.
      case 5: case 6: case 7: case 8: case 9: wpDictSet(&pf->pf_texts[key - 5], wpText(o)); break;
      case 10: case 11: case 24: case 25: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", wpText(o));
        const int bad = wpMarginCheck30(buf);
        // A refused margin is stored as 0 only until pairCheck below replaces both margins of its
        // pair.
        const int16_t twips = static_cast<int16_t>(bad ? 0 : wpInchesToTwips(buf));
        if (key == 10) s.idxLeft = twips, idxBad |= bad;
        if (key == 11) s.idxRight = twips, idxBad |= bad;
        if (key == 24) s.tocLeft = twips, tocBad |= bad;
        if (key == 25) s.tocRight = twips, tocBad |= bad;
        break;
      }
      case 12: s.idxHeadCase = static_cast<uint8_t>(choice > 0 ? choice - 1 : 0); break;
      case 13: s.idxHeadAlign = static_cast<uint8_t>(choice); break;
      case 14: s.idxHeadFont = wpFontOpt(o, WP_MSG_FONT_IDX_HEAD, 0); break;
      case 15: s.idxHeadBefore = static_cast<int16_t>(choice > 0 ? choice - 1 : 0); break;
      case 16: s.idxHeadAfter = static_cast<int16_t>(choice > 0 ? choice - 1 : 0); break;
      case 17: s.idxMainFont = wpFontOpt(o, WP_MSG_FONT_IDX_MAIN, 0); break;
      case 18: s.idxSubFont = wpFontOpt(o, WP_MSG_FONT_IDX_SUB, 0); break;
      case 19: s.idxMainBefore = static_cast<int16_t>(choice > 0 ? choice - 1 : 0); break;
      case 20: s.idxLevelIndent = wpSignedInch(o, &idxNeg, WP_MSG_IDX_INDENT, 0); break;
      case 21: s.idxNumAlign = static_cast<uint8_t>(choice); break;
      case 22: s.idxSeparator = static_cast<uint8_t>(choice); break;
      case 23: s.idxSectNum = static_cast<uint8_t>(choice == 1); break;
      case 26: case 27: case 28: case 29: case 30:
        // Key 27 is stored at index 3 and named as level 4 in the message.
        s.tocFont[30 - key] = wpFontOpt(o, WP_MSG_FONT_TOC, 31 - key);
        break;
      case 31: case 32: case 33: case 34: case 35:
        s.tocBeforeNew[35 - key] = static_cast<int16_t>(choice > 0 ? choice - 1 : 0);
        break;
      case 36: case 37: case 38: case 39: case 40:
        s.tocBeforeSame[40 - key] = static_cast<int16_t>(choice > 0 ? choice - 1 : 0);
        break;
      case 41: case 42: case 43: case 44: case 45:
        s.tocIndent[45 - key] = wpSignedInch(o, &tocNeg[45 - key], WP_MSG_TOC_INDENT, 46 - key);
        break;
      case 46: s.tocNumAlign = static_cast<uint8_t>(choice); break;
      case 47: s.tocSeparator = static_cast<uint8_t>(choice); break;
      case 48: s.tocSectNum = static_cast<uint8_t>(choice == 1); break;
      case 49: pf->pf_optB = static_cast<uint8_t>(choice); break;
      case 50: pf->pf_optA = static_cast<uint8_t>(choice == 1); break;
      case 51: pf->pf_optC = static_cast<uint8_t>(choice); break;
      case 52: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", wpText(o));
        // A refused gap becomes 720 twips, half an inch.
        if (wpMarginCheckRange(buf)) {
          msgError(WP_MSG_COL_GAP);
          pf->pf_tableGap = 720;
        } else {
          pf->pf_tableGap = static_cast<uint16_t>(wpInchesToTwips(buf));
        }
        break;
      }
      case 53: pf->pf_keepLines = static_cast<uint8_t>(choice); break;
      case 54: pf->pf_firstSect = static_cast<int16_t>(choice); break;
      case 56: pf->pf_noteFont = static_cast<uint8_t>(choice); break;
      default: break;
    }
  }
  // The checks, in order.
  auto pairCheck = [](int16_t* left, int16_t* right, int bad, int message) {
    uint16_t l = static_cast<uint16_t>(*left), r = static_cast<uint16_t>(*right);
    // One refused margin resets both, to 0.5 and 6.5 inches, since a default beside a typed value
    // might not make a usable pair.
    if (bad) l = 720, r = 9360;
    // The pair check stands first so that it runs even for the defaults, and one message covers
    // both causes.
    if (wpMarginPairCheck(&l, &r) || bad) msgError(message);
    *left = static_cast<int16_t>(l);
    *right = static_cast<int16_t>(r);
  };
  // Margins come before indents, because each indent is checked against the margins as they
  // finally stand.
  pairCheck(&s.idxLeft, &s.idxRight, idxBad, WP_MSG_IDX_MARGINS);
  if (wpIndentCheck(idxNeg, &s.idxLevelIndent, s.idxLeft, s.idxRight)) msgError(WP_MSG_IDX_INDENT);
  pairCheck(&s.tocLeft, &s.tocRight, tocBad, WP_MSG_TOC_MARGINS);
  for (int level = 0; level < 5; ++level)
    if (wpIndentCheck(tocNeg[level], &s.tocIndent[level], s.tocLeft, s.tocRight)) wpMsgNumf(WP_MSG_TOC_INDENT, level + 1);
}

int wpPresetsLoad() {
  if (!wpCtx.cx_prefs) return 0;
  FileRec file{};
  OptRec* list = optListLoadOwn("wpdoc.def", &file, 0, FM_READ);
  if (!list) return 0;
  // Loading stores every option, since there are no earlier values worth keeping.
  wpPresetsStore(list, 1);
  optListFree(list, &file);
  return 1;
}

// ---- the presets command -------------------------------------------------------------
int wpPresetsKey(OptRec**) {
  // Answers 0 for every other key. For the insert key the setting, the cursor shape and the mode
  // display are changed together so that they agree.
  if (keyCurrent != WP_KEY_INSERT) return 0;
  const int mode = uiUp.setting(UI_SET_INSERT) ? 0 : 1;
  uiUp.settingSet(UI_SET_INSERT, mode);
  scrCursorShape(mode ? 1 : 2);
  wpShowModes();
  return 1;
}

void wpUserDictOpen(int slot, const char* name, int langPending) {
  FileRec f{};
  if (!fileFindExt(name, 0, msgGetText(WP_MSG_LING_DICT_EXT_RULE, nullptr), &f)) {
    // The slot values: 1 when the file was not found, 0 when the engine took the dictionary, 2
    // when it refused it. wpPresetsApplyLing removes only dictionaries whose slot is 0.
    wpSpell.slots[slot] = 1;
  } else if (!wpLingCalls.scAddUserDict(name)) {
    wpSpell.slots[slot] = 0;
  } else {
    wpSpell.slots[slot] = 2;
    // While a language change is still to come, the refusal is recorded in the slot but not
    // reported.
    if (!langPending) {
      char format[200];
      std::snprintf(format, sizeof format, "%s", msgGetText(WP_MSG_LING_DICT_REFUSED, nullptr));
      msgErrorf(format, name);
    }
  }
}

int wpPresetsApplyLing() {
  WpPrefs* pf = wpCtx.cx_prefs;
  WpDocRec* doc = wpDocMade;
  if (!pf || !doc) return 0;
  // All names are copied before anything is changed, so a lack of memory leaves the document and
  // the engine as they were.
  char* copies[WP_LING_DICTS] = {};
  for (int i = 0; i < WP_LING_DICTS; ++i) {
    copies[i] = wpStrDup(pf->pf_texts[i]);
    // A preset without a name gives a null copy, which is no failure.
    if (pf->pf_texts[i] && !copies[i]) {
      msgError(WP_MSG_PRESET_MEMORY);
      memFreeArray(WP_LING_DICTS, reinterpret_cast<void**>(copies));
      return 0;
    }
  }
  // The engine lets go of the dictionaries of the untitled document and
  // takes the new ones when spelling is running.
  int open[WP_LING_DICTS] = {};
  // The engine is touched only when the dictionaries it holds belong to this document.
  if (wpSpell.dictDoc == doc) {
    for (int i = 0; i < WP_LING_DICTS; ++i) {
      const char* name = doc->dc_opts.op_texts[i];
      if (name && *name) {
        FileRec f{};
        // The old names are still needed to build the paths, so removal comes before the
        // document's texts are freed.
        if (wpSpell.slots[i] == 0 && fileBuildName(name, 0, msgGetText(WP_MSG_DICT_EXT, nullptr), &f)) {
          char path[FILE_PATH_MAX];
          wpLingCalls.scRemoveUserDict(fileGetPath(path, &f));
        }
        wpSpell.slots[i] = 2;
      }
      // Only noted here; the opening waits until the document holds the new names.
      if (lingState.spellReady && copies[i] && *copies[i]) open[i] = 1;
    }
  }
  memFreeArray(WP_LING_DICTS, reinterpret_cast<void**>(doc->dc_opts.op_texts));
  // The copies now belong to the document and must not be freed here.
  for (int i = 0; i < WP_LING_DICTS; ++i) doc->dc_opts.op_texts[i] = copies[i];
  doc->dc_lingWordA = pf->pf_lingA;
  // A switch is due only with hyphenation on and a language other than the engine's. It is worked
  // out before the dictionaries open because wpUserDictOpen needs it.
  const int langPending = wpCtx.cx_hyphenate && doc->dc_lingWordA != lingState.language;
  for (int i = 0; i < WP_LING_DICTS; ++i)
    if (open[i]) wpUserDictOpen(i, doc->dc_opts.op_texts[i], langPending);
  if (langPending && !wpLingSetLanguage()) msgError(WP_MSG_LING_LANG_FAILED);
  return 1;
}

// The untitled document, unchanged, takes the presets at once.
int wpPresetsToUntitled() {
  WpPrefs* pf = wpCtx.cx_prefs;
  WpDocRec* doc = wpDocMade;
  // The tests stand before wpPresetsApplyLing because that call already changes the document. If
  // it fails, the other presets are not taken either.
  if (!pf || !doc || doc != wpCtx.cx_doc || doc->dc_changed || !wpPresetsApplyLing()) return 0;
  wpDocTakeViewOpts(doc);
  wpDocTakePrefValues(doc, pf);  // the language word is the one wpPresetsApplyLing set
  return 1;
}

int wpPresets(int startup) {
  if (startup) {
    // At startup the presets are only read; no sheet is shown and a missing file is not reported.
    wpPresetsLoad();
    return 6;
  }
  if (!wpCtx.cx_prefs) return 6;
  FileRec file{};
  file.handle = -1;
  // The user's copy when there is one, else the installation's (only read);
  // the presets are kept as the user's copy.
  OptRec* list = optListLoadOwn("wpdoc.def", &file, 0, FM_RW_READERS);
  if (!list) return 6;
  superRepaint = 1;
  // When the user's copy is held, the message comes before editing. The changes then still apply
  // to the presets in memory but are not written to the file.
  const int held = optListOwnHeld(&file, "wpdoc.def");
  if (held) msgError(WP_MSG_PRESET_FILE);
  // The sheet leaves a border of one row and one column on each side of the screen area.
  const int16_t rect[4] = {static_cast<int16_t>(ScreenLayout[LAY_FIRST_ROW] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_FIRST_COL] + 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_ROW] - 1),
                           static_cast<int16_t>(ScreenLayout[LAY_LAST_COL] - 1)};
  optListEdit(list, rect, nullptr, wpPresetsKey, 0);
  // Escape drops the edits: neither the file, the presets nor the document changes.
  if (keyCurrent != KEY_ESCAPE) {
    if (!held) optListKeepOwn(list, &file, "wpdoc.def");
    // With all as 0 an inch value the user did not touch keeps its exact twips.
    wpPresetsStore(list, 0);
    wpPresetsToUntitled();
  }
  optListFree(list, &file);
  return 6;
}
