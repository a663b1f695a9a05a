// The font command (code 42) and what it rests on: the font argument,
// setting the font of a block, finding and removing slots nothing uses, the
// preference fonts kept in "wppref.def", and the font pickers. Setting a
// block's font keeps each place's style bits and puts explicit font changes
// at both seams, so the text around the block keeps the font it had.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/file.h"
#include "core/msg.h"
#include "lang/commands/cmd.h"
#include "platform/scr.h"
#include "print/setup/fontpick.h"
#include "supervisor/keys/key.h"
#include "supervisor/prompts/list.h"
#include "supervisor/keys/msgshow.h"
#include "supervisor/prompts/popup.h"
#include "supervisor/base/printcalls.h"
#include "widgets/optlist.h"
#include "wp/model/cursor.h"
#include "wp/model/fonts.h"
#include "wp/edit/range.h"
#include "wp/model/vmove.h"
#include "wp/model/walk.h"

int16_t wpFontPickRan;

static const char* const kPrefFile = "wppref.def";
enum { WP_PREF_FONT_KEY = 100 };

static void wpMsgNumber(int message, int number) {
  char text[256];
  std::snprintf(text, sizeof text, "%s", msgGetText(message, nullptr));
  msgErrorf(text, number);
}

// ---- the font argument -----------------------------------------------------------------------

int wpFontArgRead(char* text, size_t cap, int* number) {
  text[0] = 0;
  int kind = prmNext(text, cap, 1);
  if (kind == PK_NUMBER) {
    *number = prmInteger;
    return 1;
  }
  return kind == PK_TEXT ? 2 : 0;
}

int wpFontArg() {
  WpDocRec* doc = wpCtx.cx_doc;
  char text[CMD_TEXT_BUF];
  int number = 0;
  int kind = wpFontArgRead(text, sizeof text, &number);
  if (!doc) return -1;
  if (kind == 1) {
    if (number < 0 || number >= WP_FONT_BASES || !doc->dc_fonts[number]) {
      wpMsgNumber(WP_MSG_NO_SUCH_FONT, number);
      return -1;
    }
    return number;
  }
  FontId d;
  if (kind != 2 || !fidParse(text, &d)) {
    msgError(WP_MSG_FONT_TEXT);
    return -1;
  }
  wpFontCur = d;
  int n;
  if (wpFontSlotFind(&d, &n)) return n;
  int r = wpFontSlotMake(&d, doc, -1, 0);
  if (r == -3) msgError(WP_MSG_FONTS_FULL);
  else if (r == -1) msgError(WP_MSG_NO_PRINTER_FONT);
  // -2: the allocator showed the out-of-memory report itself
  return r >= 0 ? r : -1;
}

// ---- applying a font ----------------------------------------------------------------------------

// The code for font number num with a place's style, its slot made when
// needed; the plain number when the styled slot cannot be made.
static int wpFontFor(int num, int style) {
  int c = wpFontStyled(num, style);
  return c || !(style & WP_FONT_STYLES) ? c : num;
}

static void wpTwoFonts(int a, int b) {
  const uint8_t pair[8] = {TK_CODE, C1_FONT, static_cast<uint8_t>(a), TK_CODE,
                           TK_CODE, C1_FONT, static_cast<uint8_t>(b), TK_CODE};
  wpInsertAtCursor(pair, 8);
}

// Sets font number num on the text from column fromCol of line first to
// column toCol (exclusive) of line last.
static void wpFontApplySpan(WpLineNode* first, int fromCol, WpLineNode* last, int toCol, int num) {
  WpCursor& cu = wpCtx.cx_cur;
  cu.cu_line = first;
  cu.cu_tblCol = 0;
  wpCursorToColumn(fromCol);
  const int before = cu.cu_font;
  const int here = wpFontFor(num, before & WP_FONT_STYLES);
  if (here != before) wpTwoFonts(before, here);
  first->ln_flags |= LN_REFORMAT;
  const WpCursor start = cu;
  cu.cu_line = last;
  cu.cu_tblCol = 0;
  wpCursorToColumn(toCol);
  const uint8_t* end = cu.cu_pos;
  wpPosRestore(&start);
  // The font changes inside take the new number, each keeping its style.
  int old = before;
  WpLineNode* line = first;
  wpWalkFromCursor();
  for (int guard = 0; guard < 1 << 24; ++guard) {
    if (line == last && wpWalker.wk_pos == end) break;
    int ch = wpWalkNext();
    uint8_t code = wpWalker.wk_code;
    if (!ch && code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) {
      old = wpCtx.cx_w1Value;
      wpWalker.wk_last[2] = static_cast<uint8_t>(wpFontFor(num, old & WP_FONT_STYLES));
      continue;
    }
    if (ch || !wpIsLineEnd(code)) continue;
    if (line == last || wpCtx.cx_abort) break;
    do {
      if (!wpNodeNext(&line)) line = last;
    } while (line != last && !wpIsTextLine(line));
    old = line->ln_font;
    line->ln_font = static_cast<uint8_t>(wpFontFor(num, old & WP_FONT_STYLES));
    line->ln_flags |= LN_REFORMAT;
    wpWalkStart(line);
  }
  cu.cu_line = last;
  wpCursorToPtr(end);
  if (cu.cu_font != old) {
    wpTwoFonts(cu.cu_font, old);
    last->ln_flags |= LN_REFORMAT;
  }
}

void wpFontApplyCol(WpLineNode* line, int code, int fromCol, int toCol) {
  wpFontApplySpan(line, fromCol, line, toCol + 1, code & ~WP_FONT_STYLES);
}

void wpFontApply(int code) {
  WpDocRec* doc = wpCtx.cx_doc;
  WpLineNode* first = wpSel.sl_start;
  WpLineNode* last = wpSel.sl_end ? wpSel.sl_end : first;
  if (!doc || !first) return;
  const int row = wpCtx.cx_cur.cu_row;
  const int slot = wpMarkSave();
  if (!slot) return;
  msgStatusNum(WP_MSG_FONT_BUSY);
  for (WpLineNode* l : {first, last})
    if (!l->ln_text)
      if (WpTextChunk* c = wpChunkNewFirst(l, 1)) c->ck_text[0] = TK_EOL;
  const int num = code & ~WP_FONT_STYLES;
  if (wpSelKind == WP_SEL_COLUMN) {
    const int from = std::min(wpSel.sl_startCol, wpSel.sl_endCol), to = std::max(wpSel.sl_startCol, wpSel.sl_endCol);
    const int table = first->ln_kind & LK_TABLE;
    for (WpLineNode* l = first;;) {
      if (wpIsTextLine(l)) wpFontApplyCol(l, code, from, to);
      if (l == last || wpCtx.cx_abort || !(table ? wpLineStep(&l, 0) : wpNodeStep(&l, 0))) break;
    }
  } else if (first != last || wpSel.sl_startCol < wpSel.sl_endCol) {
    wpFontApplySpan(first, wpSel.sl_startCol, last, wpSel.sl_endCol, num);
  }
  wpCtx.cx_cur.cu_line = first;
  wpCursorLineStart();
  wpCoreUp.reformatAtCursor(0);
  wpMarkRestore(slot);
  wpCursorSetRow(row);
  wpCoreUp.modeIndicators();
}

// ---- slots nothing uses ----------------------------------------------------------------------------

// Marks font code c as in use: its mark goes; the count of slots still to find drops.
static void wpFontUsed(int c, int* left) {
  if (c >= 0 && c < WP_FONT_SLOTS && wpFontMarks[c]) {
    wpFontMarks[c] = 0;
    --*left;
  }
}

// The font codes written after '%' in a text are in use.
static void wpFontTextUses(const char* text, int* left) {
  for (const char* p = text; p && *p;) {
    if (*p++ != '%') continue;
    int c = wpFontCodeParse(&p);
    if (c >= 0) wpFontUsed(c, left);
  }
}

static int wpFontPickMarked(int all, char* reply, size_t cap);

int wpFontsNotInUse(int pick, char* reply, size_t cap) {
  WpDocRec* doc = wpCtx.cx_doc;
  std::memset(wpFontMarks, 0, sizeof wpFontMarks);
  if (!doc || !doc->dc_fonts) return 0;
  int left = 0;
  for (int i = 0; i < WP_FONT_SLOTS; ++i)
    if (doc->dc_fonts[i]) wpFontMarks[i] = 1, ++left;
  for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head && left > 0; l = l->ln_next) {
    if (wpLineHidden(l)) continue;
    wpFontUsed(l->ln_font, &left);
    // A run of font changes with nothing between counts its first and last;
    // the ones between do nothing and are blanked.
    uint8_t* runLast = nullptr;
    int runLen = 0;
    wpWalkStart(l);
    for (;;) {
      int ch = wpWalkNext();
      uint8_t code = wpWalker.wk_code;
      if (!ch && code == TK_FILL) continue;
      if (!ch && code == TK_CODE && wpCtx.cx_w1Type == C1_FONT) {
        if (runLen == 0) wpFontUsed(wpCtx.cx_w1Value, &left);
        else if (runLen >= 2) wpCodeBlank(runLast);
        runLast = wpWalker.wk_last;
        ++runLen;
        continue;
      }
      if (runLen >= 2) wpFontUsed(runLast[2], &left);
      runLen = 0;
      if (!ch && code == 0) break;
    }
  }
  if (doc->dc_notes) wpFontUsed(doc->dc_noteFont, &left);
  for (const WpNoteRec* n = doc->dc_notes; n; n = n->nr_next) {
    const char* t = n->nr_texts;
    for (int i = 0; t && i < n->nr_count; ++i, t += std::strlen(t) + 1) wpFontTextUses(t, &left);
  }
  for (int s = 1; s < doc->dc_sectCount; ++s)
    if (WpSectRec* sect = doc->dc_sects[s])
      for (int i = 0; i < WP_PAGEFMT_TEXTS; ++i) wpFontTextUses(wpPageFmtTexts(sect)[i], &left);
  wpFontMarks[doc->dc_fontDefault & 0x7F] = 0;  // the base font is never offered
  if (!pick) return 1;
  return wpFontPickMarked(1, reply, cap);
}

void wpFontsRemove(const uint8_t flags[WP_FONT_SLOTS]) {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !doc->dc_fonts) return;
  for (int i = WP_FONT_SLOTS - 1; i >= 1; --i) {
    if (!flags[i] || !doc->dc_fonts[i]) continue;
    if (!wpFontMarks[i]) {
      wpMsgNumber(WP_MSG_FONT_IN_USE, i);
      continue;
    }
    if (i < WP_FONT_BASES && (doc->dc_fonts[i + 32] || doc->dc_fonts[i + 64] || doc->dc_fonts[i + 96])) {
      wpMsgNumber(WP_MSG_FONT_HAS_STYLES, i);
      continue;
    }
    wpFontSlotFree(doc->dc_fonts[i]);
    doc->dc_fonts[i] = nullptr;
    wpFontMarks[i] = 0;
    doc->dc_changed = WP_CHANGED;
    wpCtx.cx_cur.cu_cwStale = 1;
  }
}

// ---- the preference fonts ----------------------------------------------------------------------------

// Changes options 100 + n of the preference file: each number's text
// (null: blank). 1, 0 when the file cannot be changed (no message shown).
static int wpPrefFileSet(const int* numbers, const char* const* texts, int count) {
  FileRec file{};
  file.handle = -1;
  OptRec* list = optListLoadOwn(kPrefFile, &file, 1, FM_RW_READERS);
  if (!list) return 0;
  int ok = 1;
  for (int i = 0; ok && i < count; ++i) {
    OptRec* o = optFind(list, WP_PREF_FONT_KEY + numbers[i]);
    ok = o && optSetLabel(&o->opt_text, texts[i] ? texts[i] : "");
  }
  if (ok) ok = optListKeepOwn(list, &file, kPrefFile);
  optListFree(list, &file);
  return ok;
}

int wpFontPrefsClear(const int* numbers, int count) {
  std::vector<const char*> blanks(static_cast<size_t>(count), nullptr);
  for (int i = 0; i < count; ++i) wpPrefFontSet(numbers[i], nullptr);
  if (wpPrefFileSet(numbers, blanks.data(), count)) return 1;
  msgError(WP_MSG_FILE_IN_USE);
  return 0;
}

// ---- the command --------------------------------------------------------------------------------

// The presence byte of an optional parameter: 1 when one follows.
static int wpCmdMore() {
  if (!cmdCursor || *cmdCursor != 1) {
    if (cmdCursor && *cmdCursor == 0) ++cmdCursor;
    return 0;
  }
  ++cmdCursor;
  return 1;
}

static void wpFontDefine() {
  WpDocRec* doc = wpCtx.cx_doc;
  const int save = *cmdCursor++;
  const int n = static_cast<int16_t>(prmInt());
  const char* text = prmText();
  if (n < 0 || n >= WP_FONT_BASES) {
    msgError(WP_MSG_FONT_NUMBER);
    return;
  }
  FontId d;
  if (!fidParse(text, &d)) {
    msgError(WP_MSG_FONT_TEXT);
    return;
  }
  wpFontCur = d;
  if (save) {
    const char* texts[1] = {text};
    if (!wpPrefFontSet(n, text) || !wpPrefFileSet(&n, texts, 1)) msgError(WP_MSG_PREF_FILE);
    return;
  }
  if (!doc) return;
  const int existed = doc->dc_fonts[n] != nullptr;
  const int r = wpFontSlotRedefine(n);
  if (r < 0) {
    msgError(WP_MSG_FONT_REDEFINE);
    return;
  }
  wpCtx.cx_cur.cu_cwStale = 1;
  doc->dc_changed = WP_CHANGED;
  if (r) {
    // The widths changed: the whole document is laid out again.
    const int row = wpCtx.cx_cur.cu_row;
    const int slot = wpMarkSave();
    for (WpLineNode* l = doc->dc_head->ln_next; l != doc->dc_head; l = l->ln_next)
      if (wpIsTextLine(l)) l->ln_flags |= LN_REFORMAT;
    wpCtx.cx_state |= WP_ST_REFORMAT_ALL;
    wpCtx.cx_cur.cu_line = doc->dc_head->ln_next;
    wpCursorLineStart();
    wpCoreUp.reformatAtCursor(0);
    if (slot) {
      wpMarkRestore(slot);
      wpCursorSetRow(row);
    }
    wpCoreUp.redisplay(1, 0);
  } else if (existed || n == (doc->dc_noteFont & ~WP_FONT_STYLES)) {
    wpCoreUp.redisplay(1, 0);
  }
}

static void wpFontRemoveCmd() {
  WpDocRec* doc = wpCtx.cx_doc;
  const int flag = *cmdCursor++;
  if (flag) {
    std::vector<int> numbers;
    while (wpCmdMore()) {
      int n = prmInt() & 0x7F;
      if (n >= 1 && n < WP_FONT_BASES) numbers.push_back(n);
    }
    if (numbers.empty()) msgError(WP_MSG_NOTHING_GIVEN);
    else wpFontPrefsClear(numbers.data(), static_cast<int>(numbers.size()));
    return;
  }
  if (!doc) return;
  if (!wpFontPickRan) wpFontsNotInUse(0);
  wpFontPickRan = 0;
  uint8_t flags[WP_FONT_SLOTS] = {};
  int given = 0;
  while (wpCmdMore()) {
    int n = static_cast<int16_t>(prmInt());
    if (n < 0 || n >= WP_FONT_SLOTS) {
      msgError(WP_MSG_FONT_NUMBER);
      return;
    }
    flags[n] = 1;
    given = 1;
  }
  if (!given) std::memcpy(flags, wpFontMarks, sizeof flags);
  wpFontsRemove(flags);
}

static void wpFontSwitchCmd() {
  const int b = *cmdCursor++;
  if (b == 1) {
    wpCtx.cx_fontSwitch = 1;
  } else if (b) {
    wpCtx.cx_fontSwitch = 0;
  } else {
    wpCtx.cx_fontSwitch = !wpCtx.cx_fontSwitch;
    char word[64];
    std::snprintf(word, sizeof word, "%s", msgGetText(wpCtx.cx_fontSwitch ? WP_MSG_SWITCH_ON : WP_MSG_SWITCH_OFF, nullptr));
    char text[256];
    std::snprintf(text, sizeof text, "%s", msgGetText(WP_MSG_FONT_SWITCH, nullptr));
    msgInfof(text, word);
    keyGet();
  }
}

void wpFontCommand() {
  WpDocRec* doc = wpCtx.cx_doc;
  if (!cmdCursor) return;
  const int sub = *cmdCursor++;
  switch (sub) {
    case 0: {
      const int resolved = wpRangeResolve(WP_RANGE_TEXT, 0);
      // A unit taken while marking leaves its lines flagged: the block is
      // used by its ends from here on.
      if (wpSel.sl_start) wpBlockUnflag(wpSel.sl_start, wpSel.sl_end ? wpSel.sl_end : wpSel.sl_start);
      if (!resolved) {
        // the resolver has said why (or the marking was cancelled)
      } else if (wpSelKind == WP_SEL_LINE) {
        msgError(WP_MSG_FONT_LINE_BLOCK);
      } else if (!wpSel.sl_start) {
        msgError(WP_MSG_RANGE_BAD);  // the block buffer has no font to set
      } else if (int code = wpFontArg(); code >= 0 && doc) {
        wpFontApply(code);
        doc->dc_changed = WP_CHANGED;
        wpCoreUp.redisplay(0, 0);
      }
      wpSel.sl_start = wpSel.sl_end = nullptr;
      wpSel.sl_startCol = wpSel.sl_endCol = 0;
      wpSel.sl_kindFixed = 0;
      wpSelKind = WP_SEL_CHAR;
      break;
    }
    case 1: {
      int code = wpFontArg();
      if (code >= 0 && doc) {
        doc->dc_fontDefault = static_cast<uint8_t>(code);
        wpCtx.cx_fontSwitch = 0;
        wpCtx.cx_cur.cu_cwStale = 1;
        doc->dc_changed = WP_CHANGED;
      }
      break;
    }
    case 2: wpFontDefine(); break;
    case 3: wpFontRemoveCmd(); break;
    case 4: wpFontSwitchCmd(); break;
    default: break;
  }
  wpCoreUp.fontIndicator();
}

// ---- pickers --------------------------------------------------------------------------------------
// Every picker is the printer's font picker over a supplier of numbered fonts.

namespace {

// The fonts a supplier hands out: the document's slots or the parsed
// preference fonts, by number; null where there is none.
std::vector<FontId> wpPickFonts;
std::vector<uint8_t> wpPickHas;

const FontId* wpPickSupply(int* number) {
  for (int n = std::max(*number, 0); n < static_cast<int>(wpPickFonts.size()); ++n)
    if (wpPickHas[static_cast<size_t>(n)]) {
      *number = n;
      return &wpPickFonts[static_cast<size_t>(n)];
    }
  return nullptr;
}

void wpPickClear(int count) {
  wpPickFonts.assign(static_cast<size_t>(count), FontId{});
  wpPickHas.assign(static_cast<size_t>(count), 0);
}

void wpPickSet(int n, const FontId& f) {
  wpPickFonts[static_cast<size_t>(n)] = f;
  wpPickHas[static_cast<size_t>(n)] = 1;
}

// The document's slots below count.
void wpPickSlots(const WpDocRec* doc, int count) {
  wpPickClear(count);
  for (int i = 0; doc && doc->dc_fonts && i < count; ++i)
    if (doc->dc_fonts[i]) wpPickSet(i, doc->dc_fonts[i]->fs_desc);
}

// The marked numbers, each followed by a blank, while they fit in 256
// characters: 0 when none is marked.
int wpPickReplyMarks(const uint8_t* marks, int count, char* reply, size_t cap) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    if (!marks[n] || !wpPickHas[static_cast<size_t>(n)]) continue;
    std::string one = std::to_string(n) + " ";
    if (out.size() + one.size() >= 256) break;
    out += one;
  }
  if (out.empty() || !reply || cap <= out.size()) return 0;
  std::memcpy(reply, out.c_str(), out.size() + 1);
  return 1;
}

}  // namespace

// The slots not in use (wpFontMarks) are the only ones that may be marked.
static int wpFontPickMarked(int, char* reply, size_t cap) {
  const WpDocRec* doc = wpCtx.cx_doc;
  wpPickSlots(doc, WP_FONT_SLOTS);
  FontId buffer{};
  const int r = superPrint.fontPick(PR_PICK_MARK_SOME, WP_FONT_SLOTS, 0, wpPickSupply, &buffer, wpFontMarks);
  wpFontPickRan = 1;
  return r == PR_PICK_MARKED ? wpPickReplyMarks(wpFontMarks, WP_FONT_SLOTS, reply, cap) : 0;
}

int wpFontPickPref(char* reply, size_t cap) {
  wpPickClear(WP_FONT_BASES);
  for (int i = 0; i < WP_FONT_BASES; ++i) {
    FontId d;
    if (wpPrefFonts[i] && fidParse(wpPrefFonts[i], &d)) wpPickSet(i, d);
  }
  FontId buffer{};
  const int n = superPrint.fontPick(PR_PICK_NUMBER, WP_FONT_BASES, 0, wpPickSupply, &buffer, nullptr);
  if (n < 0 || n >= WP_FONT_BASES || !wpPickHas[static_cast<size_t>(n)]) return 0;
  std::snprintf(reply, cap, "%d", n);
  return 1;
}

int wpFontPickSlot(int mode, char* reply, size_t cap) {
  const WpDocRec* doc = wpCtx.cx_doc;
  if (!doc || !doc->dc_fonts) return 0;
  wpPickSlots(doc, WP_FONT_BASES);
  const int base = doc->dc_fontDefault & ~WP_FONT_STYLES;
  // F6 defines a new font in the font sheet: its number is the first free
  // one, and its description becomes the current font (what the define
  // command's description prompt then offers). A chosen slot's description
  // becomes the current font too.
  FontId buffer{};
  const int n = superPrint.fontPick(PR_PICK_CHOOSE, WP_FONT_BASES, base, wpPickSupply, &buffer, nullptr);
  if (n < 0 || n >= WP_FONT_BASES) return 0;
  const bool exists = wpPickHas[static_cast<size_t>(n)];
  wpFontCur = exists ? wpPickFonts[static_cast<size_t>(n)] : buffer;
  if (mode == 1) {
    std::snprintf(reply, cap, "%d", n);
  } else if (mode == 0) {
    std::snprintf(reply, cap, "\"%s\"", fidFormat(exists ? &wpPickFonts[static_cast<size_t>(n)] : &buffer));
  } else {
    reply[0] = 0;
  }
  return 1;
}

int wpFontPickPrefs(char* reply, size_t cap) {
  wpPickClear(WP_FONT_BASES);
  uint8_t marks[WP_FONT_BASES] = {};
  for (int i = 1; i < WP_FONT_BASES; ++i) {
    FontId d;
    if (!wpPrefFonts[i] || !*wpPrefFonts[i] || !fidParse(wpPrefFonts[i], &d)) continue;
    wpPickSet(i, d);
    marks[i] = 1;
  }
  FontId buffer{};
  const int r = superPrint.fontPick(PR_PICK_MARK_ANY, WP_FONT_BASES, 1, wpPickSupply, &buffer, marks);
  return r == PR_PICK_MARKED ? wpPickReplyMarks(marks, WP_FONT_BASES, reply, cap) : 0;
}
